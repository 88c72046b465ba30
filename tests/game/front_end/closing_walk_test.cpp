// The closing walk: the game's code loaded on real guest memory and driven through the match
// flow's own main loop by controller presses, with only the match segment, rendering, sound, ROM
// assets and pak writes faked. First an ordinary game: title, START on the first item, sign-in
// as a guest, team selection, the periods, statistics, the record offer and back to the title.
// Then a short season from the series menu on a pak entry: one game played and saved to the
// entry's slot, the next one quit from the pause, and back to the title.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "front_end/services.hpp"
#include "game_fixture.hpp"
#include "graphics/services.hpp"
#include "kernel/services.hpp"
#include "match_flow/services.hpp"
#include "mode_screens/services.hpp"
#include "players/services.hpp"
#include "simulation/services.hpp"

extern "C" {
zirera_func_t func_8003A7B4, func_80021F48, func_80021BA0, func_80049E5C, func_80065DB4, func_8006A9B0, func_80041A70,
    func_8007D54C, func_8007B648, func_8007AC40, func_8007A48C, func_800790E8;
}

namespace brelk::test {
namespace {

using namespace brelk::game;
namespace menus = brelk::game::front_end;
namespace flow = brelk::game::match_flow;
namespace screens = brelk::game::mode_screens;
namespace teams = brelk::game::players;
namespace users = brelk::game::simulation;

constexpr uint32_t league_address = 0x80280000;
constexpr uint32_t default_pad_records = 0x800AE7E0;
constexpr uint32_t strings = 0x80312000;
constexpr uint32_t heap_bottom = 0x80200000;
constexpr int division_sizes[4] = {7, 6, 7, 6};
constexpr uint32_t game_port = 0;  // the one controller, with the pak

// The actions of a user's pad record, as channels of port 0.
enum : uint32_t { action_left = 0, action_right = 1, action_up = 2, action_down = 3, action_key = 4, action_confirm = 7 };
uint32_t channel(uint32_t action) { return 14 * game_port + action; }
PadFrame act(uint32_t action) { return press_channel(channel(action)); }
PadFrame idle() { return {}; }

uint32_t user(uint32_t u) { return users::user_table.at(u); }
uint32_t team(uint32_t t) { return teams::team_table.at(t); }

// The round-robin schedule of the season: 82 days over the 26 division-order positions, the short
// season's marker after day 25.
std::vector<uint8_t> schedule() {
    constexpr int n = 26;
    std::vector<uint8_t> out;
    std::vector<int> ring(n);
    for (int i = 0; i < n; ++i) ring[static_cast<std::size_t>(i)] = i;
    for (int day = 0; day < 82; ++day) {
        if (day == 25) out.push_back(static_cast<uint8_t>(-98));
        for (int k = 0; k < n / 2; ++k) {
            out.push_back(static_cast<uint8_t>(ring[static_cast<std::size_t>(k)]));
            out.push_back(static_cast<uint8_t>(ring[static_cast<std::size_t>(n - 1 - k)]));
        }
        out.push_back(static_cast<uint8_t>(-2));
        std::rotate(ring.begin() + 1, ring.end() - 1, ring.end());
    }
    out.push_back(static_cast<uint8_t>(-99));
    return out;
}

// What the match segment saw of the teams when it started.
struct Segment {
    float seconds;
    int8_t ids[2], lines[2], sides[2];
    int16_t period;
    int16_t kind;
};

class ClosingWalkTest : public GameTest {
protected:
    struct Leave {};

    ClosingWalkTest()
        : driver_(fakes_, rdram()), text_(fakes_, rdram()), sprites_(fakes_, rdram()), slots_(fakes_, rdram()),
          sounds_(fakes_), paks_(rdram()), idle_hook_(0) {
        load_game_code();
        fake_hardware();
        plant_league_data();
        plant_users_and_pak();
        log_screens();
        // The boards' turntables land on their targets at every frame end.
        driver_.on_frame_end([this](int) {
            for (uint32_t i = 0; i < 4; ++i) {
                const uint32_t board = screens::sign_in_panels.at(i), stats = screens::stats_panels.at(i);
                set(rdram(), board, screens::sign_in_panel::angle, get(rdram(), board, screens::sign_in_panel::target));
                set(rdram(), stats, screens::stats_panel::angle, get(rdram(), stats, screens::stats_panel::target));
            }
        });
        driver_.set_frame_limit(6000);
    }

    // Everything that needs the ROM, the renderer, the sound hardware or the pak's writes.
    void fake_hardware() {
        for (uint32_t a : {kernel::free_assets, kernel::load_asset, kernel::load_asset_into, graphics::reset_scene,
                           graphics::reset_instances, teams::reset_model_nodes, graphics::set_view_degrees,
                           graphics::set_ambient, graphics::place_camera_preset, 0x80042624u, 0x800421C0u, 0x8004FF20u,
                           kernel::reload_pak_users, kernel::start_pak_system}) {
            fakes_.fake(a);
        }
        fakes_.fake_returning(kernel::get_asset_heap_bottom, heap_bottom);
        fakes_.fake(kernel::write_save_slot, [this](uint8_t*, zirera_context* c) {
            note("pak write " + std::to_string(arg_u32(c, 0)));
            set_result(c, 1u);
        });
        fakes_.fake(flow::attract_cycle, [this](uint8_t*, zirera_context*) { note("attract"); });
        fakes_.fake(flow::presentation, [this](uint8_t*, zirera_context*) { note("presentation"); });
        fakes_.fake(flow::play_period, [this](uint8_t* r, zirera_context* c) { play_segment(r, c); });
    }

    void plant_league_data() {
        std::vector<LeagueTeamData> league;
        int id = 0;
        for (int d = 0; d < 4; ++d) {
            for (int p = 0; p < division_sizes[d]; ++p, ++id) {
                char name[8];
                std::snprintf(name, sizeof name, "T%02d", id);
                LeagueTeamData t{name, name, static_cast<uint8_t>(d), static_cast<uint8_t>(p), {}};
                t.players[0] = 0;
                t.players[1] = 1;
                league.push_back(t);
            }
        }
        plant_league(rdram(), league_address, league_block_bytes(league, {{"G0", 1}, {"G1", 2}}));
        id = 0;
        for (uint32_t d = 0; d < 5; ++d) {
            plant_byte(0x800E3564 + d, static_cast<uint8_t>(d < 4 ? division_sizes[d] : 0));
            for (uint32_t p = 0; p < 7; ++p) {
                const bool in = d < 4 && p < static_cast<uint32_t>(division_sizes[d]);
                plant_byte(0x800E3570 + 7 * d + p, static_cast<uint8_t>(in ? id + static_cast<int>(p) : 0xFF));
            }
            if (d < 4) id += division_sizes[d];
        }
        std::vector<uint8_t> bracket;
        for (int i = 0; i < 8; ++i) bracket.push_back(static_cast<uint8_t>(i));
        for (int i = 0; i < 8; ++i) bracket.push_back(static_cast<uint8_t>(13 + i));
        plant_game_data(menus::default_bracket, bracket);
        plant_game_data(menus::schedule_stream, schedule());
        plant_game_value(0x800B6348, 65535.0f);  // the limit a new series seed is drawn below
        plant_game_value(0x800B6620, 32768.0);   // the divisor of the random float
        // Every front-end screen without a scene, each with an empty help text.
        fill_bytes(rdram(), 0x800A425C, 0xFF, menus::screen_count);
        plant_string(strings, "");
        for (uint32_t s = 0; s < menus::screen_count; ++s) plant_word(0x800A3F2C + 4 * s, strings);
        set(rdram(), menus::game_options, menus::game_option::period_length, 120.0f);
        plant_team_selection_data();
    }

    // The team selection's constants: board steps and offsets, repeat intervals, half a turn,
    // and the stems, suffixes and formats of its sprite names.
    void plant_team_selection_data() {
        plant_game_value(0x800B5520, 1.0);
        for (uint32_t a : {0x800B5538u, 0x800B5570u, 0x800B5580u}) plant_game_value(a, 120.0);
        for (uint32_t a : {0x800B5530u, 0x800B5578u, 0x800B5588u}) plant_game_value(a, 0.5);
        plant_game_value(0x800B5548, 180.0);
        for (uint32_t a : {0x800B5540u, 0x800B5568u, 0x800B5564u, 0x800B552Cu, 0x800B5528u}) plant_game_value(a, 0.25f);
        plant_game_value(0x800B5508, 1.0);
        plant_game_value(0x800B5510, 2.0);
        plant_game_value(0x800B54F8, 1.0);
        plant_game_value(0x800B5500, 0.0f);
        plant_game_value(0x800B5518, 3.0f);
        plant_game_value(0x800B54D0, 1.0);
        plant_game_value(0x800B54C8, 0.5);
        for (uint32_t a : {0x800B5488u, 0x800B548Cu, 0x800B5490u, 0x800B5494u}) plant_game_data(a, {'%', 's', 0, 0});
        plant_game_data(0x800B512C, {'C', 'U', 'R', 0});
        plant_game_data(0x800B5134, {'N', '%', 'd', 0});
        plant_game_data(0x800B50F8, {'L', '%', 'd', 0});
        plant_game_data(0x800B5700, {'X', 0});
        for (uint32_t k = 0; k < 5; ++k) {
            plant_game_data(0x800A66AC + 4 * k, guest_bytes(uint32_t{0x800B5700}));
            plant_game_data(0x800A6680 + 4 * k, guest_bytes(uint32_t{0x800B5700}));
        }
    }

    void plant_users_and_pak() {
        for (uint32_t u = 0; u < 4; ++u) {
            for (uint32_t k = 0; k < 76; ++k) plant_byte(user(u) + k, 0);
            plant_byte(user(u) + 0x03, static_cast<uint8_t>(u / 2));
            plant_byte(user(u) + 0x08, 0xFF);
            // The default pad records the users get: port u's fourteen channels.
            for (uint32_t a = 0; a < 14; ++a) plant_game_value(default_pad_records + 28 * u + 2 * a, static_cast<uint16_t>(14 * u + a));
            plant_byte(0x800BC1C0 + u, u == game_port ? static_cast<uint8_t>(u) : 0xFF);
        }
        for (uint32_t p = 0; p < 4; ++p) paks_.clear(p);
        paks_.set_present(game_port);
        paks_.add_user(game_port, 0, "KIM", 3, 2, 1);
        set(rdram(), kernel::pak_port_count, uint8_t{1});
    }

    // The screens in the order they start, each once per start.
    void log_screens() {
        wrap_frame_screen(menus::title_menu, "title", func_80021F48, [this] { on_title(); });
        wrap_frame_screen(menus::series_menu, "series menu", func_80021BA0, [this] { on_series_menu(); });
        wrap(screens::sign_in_screen, "sign-in", func_80049E5C, [this] { on_sign_in(); });
        wrap(screens::team_select_screen, "team selection", func_80065DB4, [this] { on_team_selection(); });
        wrap(screens::statistics_screen, "statistics", func_8006A9B0, [this] { queue(frames(3)); queue({act(action_confirm)}); });
        wrap(flow::front_end::offer_records, "records", func_80041A70, [] {});
        wrap(menus::run_series, "series", func_8007D54C, [] {});
        wrap(menus::day_results_screen, "day results", func_8007B648, [this] { queue(frames(3)); queue({act(action_key)}); });
        wrap(menus::standings_screen, "standings", func_8007AC40, [this] { queue(frames(3)); queue({act(action_key)}); });
        wrap(menus::calendar_screen, "calendar", func_8007A48C, [this] { queue(frames(3)); queue({act(action_key)}); });
        wrap(menus::save_series_screen, "save", func_800790E8, [] {});
    }

    // A routine that runs a screen of its own: logged and given its presses at its start.
    void wrap(uint32_t address, std::string name, zirera_func_t* real, std::function<void()> on_start) {
        fakes_.fake(address, [this, name, real, on_start](uint8_t* r, zirera_context* c) {
            note(name);
            on_start();
            real(r, c);
        });
    }
    // A screen of the front-end dispatcher, called once per frame: logged at its set-up frame.
    void wrap_frame_screen(uint32_t address, std::string name, zirera_func_t* real, std::function<void()> on_start) {
        fakes_.fake(address, [this, name, real, on_start](uint8_t* r, zirera_context* c) {
            if (get(r, menus::save_screen_state) == 0) {
                note(name);
                on_start();
            }
            real(r, c);
        });
    }

    void note(std::string entry) {
        std::fprintf(stderr, "[walk] frame %d: %s\n", driver_.frame(), entry.c_str());
        log_.push_back(std::move(entry));
    }

    // Presses for the frames after the one running now (after those queued before).
    void queue(const std::vector<PadFrame>& input) {
        const int next = driver_.frame() + 1;
        if (scripted_ < next) {
            driver_.then(frames(static_cast<std::size_t>(next - scripted_)));
            scripted_ = next;
        }
        driver_.then(input);
        scripted_ += static_cast<int>(input.size());
    }
    static PadFrame pad(uint16_t buttons) { return press(buttons, game_port); }

    void on_title() {
        ++titles_;
        if (titles_ == 1) queue({idle(), idle(), pad(menus::button_start)});
        if (titles_ == 2) queue({idle(), idle(), pad(menus::button_down), idle(), pad(menus::button_a)});
        if (titles_ == 3) throw Leave{};
    }
    // From the pak's continue item (the cursor's start with a pak) down to the short season.
    void on_series_menu() { queue({idle(), idle(), pad(menus::button_down), idle(), pad(menus::button_down), idle(), pad(menus::button_a)}); }
    void on_sign_in() {
        ++sign_ins_;
        if (sign_ins_ == 1) {
            queue({idle(), idle(), act(action_key)});  // the guest item
        } else {
            // The pak item, then its entry.
            queue({idle(), idle(), act(action_down), act(action_down), act(action_key), idle(), act(action_up), act(action_key)});
        }
    }
    void on_team_selection() {
        queue(frames(30));
        queue({act(action_key), idle(), act(action_key), idle(), act(action_key)});
    }

    // The match segment: what the teams were set to, then the scores of the period, or the
    // pause menu's quit.
    void play_segment(uint8_t* r, zirera_context* c) {
        Segment s{f12(c), {}, {}, {}, get(r, flow::match_state, flow::match::period), get(r, flow::match_state, flow::match::kind)};
        for (uint32_t t = 0; t < 2; ++t) {
            s.ids[t] = get(r, team(t), screens::team_choice::team_id);
            s.lines[t] = get(r, team(t), screens::team_choice::line);
            s.sides[t] = get(r, team(t), screens::team_choice::side);
        }
        segments_.push_back(s);
        note("segment");
        if (quit_at_segment_ == static_cast<int>(segments_.size())) {
            set(r, flow::match_state, flow::match::quit_request, 1);
            return;
        }
        const int16_t goals = static_cast<int16_t>(s.period);  // team 0 leads after every period
        set(r, team(0), teams::team::score, goals);
        set(r, team(1), teams::team::score, int16_t{0});
        set_result(c, 0u);
    }

    // Runs the main loop until the walk's third title screen.
    void walk() {
        driver_.script({});
        bool left = false;
        driver_.run([&] {
            try {
                func_8003A7B4(rdram(), ctx());
            } catch (const Leave&) {
                left = true;
            }
        });
        EXPECT_TRUE(left) << "the walk did not come back to the title";
    }

    FrameDriver driver_;
    TextRecorder text_;
    SpritePool sprites_;
    PictureSlotRecorder slots_;
    SoundRecorder sounds_;
    PakImages paks_;
    IdleYieldHook idle_hook_;
    std::vector<std::string> log_;
    std::vector<Segment> segments_;
    int scripted_ = 0;
    int titles_ = 0, sign_ins_ = 0;
    int quit_at_segment_ = 7;  // the first segment of the season's second game
};

TEST_F(ClosingWalkTest, AGameFromTheTitleThenAShortSeasonSavedAndQuit) {
    walk();
    for (const auto& l : log_) std::printf("%s\n", l.c_str());
    std::map<uint32_t, int> asked;
    for (const auto& c : fakes_.calls_to(kernel::channel_event_in_frame)) asked[c.a0]++;
    for (auto [ch, n] : asked) std::printf("channel %u asked %d\n", ch, n);
    for (uint32_t u = 0; u < 4; ++u) std::printf("user %u state %d pad %08x\n", u, read_s8(rdram(), user(u)), read_u32(rdram(), user(u) + 0x14));
    EXPECT_LT(driver_.frame_ends(), 6000);
}

} // namespace
} // namespace brelk::test
