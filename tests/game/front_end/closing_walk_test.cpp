// The closing walk: the game's code loaded on real guest memory and driven through the match
// flow's own main loop by controller presses, with only the match segment, rendering, sound, ROM
// assets and pak writes faked. First an ordinary game: title, START on the first item, sign-in
// as a guest, team selection, the periods, statistics, the record offer and back to the title.
// Then a short season from the series menu on a pak entry: one game played and saved to the
// entry's slot, the next one quit from the pause, and back to the title; and the saved season
// continued from the pak. The game data the walk reads (league, schedule, attract table, texts,
// constants) is planted, as the ROM would hold it.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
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
zirera_func_t func_8000F634, func_80022920, func_8003A7B4, func_80021F48, func_80021BA0, func_80049E5C, func_80065DB4,
    func_8006A9B0, func_80041A70, func_8007D54C, func_8007B648, func_8007AC40, func_8007A48C, func_800790E8;
}

namespace brelk::test::closing_walk_test {
namespace {

using namespace brelk::game;
namespace menus = brelk::game::front_end;
namespace flow = brelk::game::match_flow;
namespace screens = brelk::game::mode_screens;
namespace teams = brelk::game::players;
namespace users = brelk::game::simulation;

constexpr uint32_t league_address = 0x80280000;
constexpr uint32_t default_pad_records = 0x800AE7E0;
constexpr uint32_t attract_table = 0x800A3480, attract_front_end_entry = 0x8000F3F0;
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
    std::string user_name;  // user 0's
    int8_t user_slot;
    uint32_t series_block;  // the block of the user's team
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
        for (uint32_t a : {kernel::free_assets, kernel::load_asset, kernel::load_asset_into, kernel::start_pak_system}) {
            fakes_.fake(a);
        }
        fakes_.fake(kernel::reload_pak_users, [this](uint8_t*, zirera_context*) { note("pak reload"); });
        fakes_.fake_returning(kernel::get_asset_heap_bottom, heap_bottom);
        fakes_.fake(kernel::write_save_slot, [this](uint8_t* r, zirera_context* c) {
            note("pak write " + std::to_string(arg_u32(c, 0)));
            std::vector<uint8_t> block(menus::series_block_size);
            for (uint32_t k = 0; k < block.size(); ++k) block[k] = read_u8(r, entry_block() + k);
            written_blocks_.push_back(block);
            set_result(c, 1u);
        });
        fakes_.fake(flow::presentation, [this](uint8_t*, zirera_context*) { note("presentation"); });
        fakes_.fake(flow::play_period, [this](uint8_t* r, zirera_context* c) { play_segment(r, c); });
    }

    void plant_league_data() {
        std::vector<LeagueTeamData> league;
        int id = 0;
        for (int d = 0; d < 4; ++d) {
            for (int p = 0; p < division_sizes[d]; ++p, ++id) {
                char name[16];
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
        // The period lengths by play style and length option, and the attract sequence: every
        // entry of its table runs the front end's attract page.
        for (uint32_t style = 0; style < 2; ++style) {
            for (uint32_t option = 0; option < 4; ++option) {
                const uint32_t entry = menus::period_length_entry(static_cast<int32_t>(style), static_cast<int32_t>(option));
                plant_game_value(entry, 60.0f * static_cast<float>(2 + option - style));
            }
        }
        for (uint32_t k = 0; k < 48; ++k) plant_game_value(attract_table + 4 * k, attract_front_end_entry);
        plant_team_selection_data();
        plant_season_texts();
    }

    // The season screens' texts: team names, the result line's formats and gaps.
    void plant_season_texts() {
        for (uint32_t t = 0; t < 26; ++t) {
            const uint32_t name = strings + 0x100 + 8 * t;
            plant_string(name, std::string("N") + static_cast<char>('A' + t));
            plant_game_value(0x800A3C24 + 4 * t, name);
        }
        for (uint32_t a : {0x800B60F8u, 0x800B60FCu, 0x800B6100u, 0x800B6104u, 0x800B6134u, 0x800B6138u, 0x800B6144u}) {
            plant_game_data(a, {'%', 'd', 0, 0});
        }
        plant_game_data(0x800B6120, {'%', 's', ' ', '%', 'd', ' ', '-', ' ', '%', 's', ' ', '%', 'd', 0, 0, 0});
        plant_game_data(0x800B6130, {' ', 0, 0, 0});
        plant_game_data(0x800B613C, {'-', 0, 0, 0});
        plant_game_data(0x800B6140, {' ', 0, 0, 0});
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
            for (uint32_t a = 0; a < 14; ++a) {
                plant_game_value(default_pad_records + 28 * u + 2 * a, static_cast<uint16_t>(14 * u + a));
            }
            plant_byte(0x800BC1C0 + u, u == game_port ? static_cast<uint8_t>(u) : 0xFF);
        }
        for (uint32_t p = 0; p < 4; ++p) paks_.clear(p);
        paks_.set_present(game_port);
        paks_.add_user(game_port, 0, "KIM", 3, 2, 1);
        set(rdram(), kernel::pak_port_count, uint8_t{1});
    }

    // The screens in the order they start, each once per start.
    void log_screens() {
        wrap(flow::attract_cycle, "attract", func_8000F634, [this] {
            demonstration_at_attract_.push_back(get(rdram(), flow::match_state, flow::match::demonstration));
        });
        wrap_frame_screen(menus::attract_page_a, "attract page", func_80022920, [this] { on_attract_page(); });
        wrap_frame_screen(menus::title_menu, "title", func_80021F48, [this] { on_title(); });
        wrap_frame_screen(menus::series_menu, "series menu", func_80021BA0, [this] { on_series_menu(); });
        wrap(screens::sign_in_screen, "sign-in", func_80049E5C, [this] { on_sign_in(); });
        wrap(screens::team_select_screen, "team selection", func_80065DB4, [this] { on_team_selection(); });
        wrap(screens::statistics_screen, "statistics", func_8006A9B0, [this] {
            queue(frames(3));
            queue({act(action_confirm)});
        });
        wrap(flow::front_end::offer_records, "records", func_80041A70, [] {});
        wrap(menus::run_series, "series", func_8007D54C, [] {});
        // The season screens are confirmed when they show; while a continued season replays they
        // return at once and take no presses.
        auto confirm_season_screen = [this] {
            if (get(rdram(), menus::series_replay) != 0) return;
            queue(frames(3));
            queue({act(action_key)});
        };
        wrap(menus::day_results_screen, "day results", func_8007B648, confirm_season_screen);
        wrap(menus::standings_screen, "standings", func_8007AC40, confirm_season_screen);
        wrap(menus::calendar_screen, "calendar", func_8007A48C, confirm_season_screen);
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
        log_.push_back(std::move(entry));
        log_frames_.push_back(driver_.frame());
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
    // The series block of the pak entry the season is played on.
    static uint32_t entry_block() { return PakImages::user_entry(game_port, 0) + kernel::pak_user_entry::series_block; }
    static PadFrame pad(uint16_t buttons) { return press(buttons, game_port); }

    // The first page after a reset of the front end shows its full time; later ones START cuts.
    void on_attract_page() {
        if (get(rdram(), menus::frontend_intro_seen) != 0) queue({idle(), idle(), pad(menus::button_start)});
    }
    void on_title() {
        ++titles_;
        if (titles_ == 1) queue({idle(), idle(), pad(menus::button_start)});
        if (titles_ == last_title_) throw Leave{};
        if (titles_ >= 2) queue({idle(), idle(), pad(menus::button_down), idle(), pad(menus::button_a)});
    }
    // The cursor starts on the pak's continue item: first down to the short season, later the
    // season is continued.
    void on_series_menu() {
        if (++series_menus_ == 1) {
            queue({idle(), idle(), pad(menus::button_down), idle(), pad(menus::button_down), idle(), pad(menus::button_a)});
        } else {
            queue({idle(), idle(), pad(menus::button_a)});
        }
    }
    void on_sign_in() {
        ++sign_ins_;
        if (sign_ins_ == 1) {
            queue({idle(), idle(), act(action_key)});  // the guest item
        } else if (sign_ins_ == 3) {
            // Continuing from the pak the cursor starts on the pak item.
            queue({idle(), idle(), act(action_key), idle(), act(action_up), act(action_key)});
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
        Segment s{f12(c), {}, {}, {}, get(r, flow::match_state, flow::match::period), get(r, flow::match_state, flow::match::kind),
                  read_string(user(0) + kernel::pak_user::name), get(r, user(0), kernel::pak_user::save_slot),
                  get(r, team(0), screens::team_choice::series_block)};
        for (uint32_t t = 0; t < 2; ++t) {
            s.ids[t] = get(r, team(t), screens::team_choice::team_id);
            s.lines[t] = get(r, team(t), screens::team_choice::line);
            s.sides[t] = get(r, team(t), screens::team_choice::side);
        }
        segments_.push_back(s);
        note("segment");
        const int number = static_cast<int>(segments_.size());
        if (std::find(quit_segments_.begin(), quit_segments_.end(), number) != quit_segments_.end()) {
            set(r, flow::match_state, flow::match::quit_request, 1);
            return;
        }
        const int16_t goals = static_cast<int16_t>(s.period);  // team 0 leads after every period
        set(r, team(0), teams::team::score, goals);
        set(r, team(1), teams::team::score, int16_t{0});
        set_result(c, 0u);
    }

    // Runs the main loop until the walk's last title screen.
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
    std::vector<int> log_frames_;  // the frame of each entry
    std::vector<Segment> segments_;
    std::vector<int32_t> demonstration_at_attract_;
    std::vector<std::vector<uint8_t>> written_blocks_;  // the entry's series block at each pak write
    int scripted_ = 0;
    int titles_ = 0, sign_ins_ = 0;
    int last_title_ = 3;  // the walk ends when this title screen starts
    // The first segment of the season's second game, and of its third after the continue.
    std::vector<int> quit_segments_{7, 11};
    int series_menus_ = 0;
};

TEST_F(ClosingWalkTest, AGameFromTheTitleBackToTheTitle) {
    last_title_ = 2;
    walk();
    // The first attract page runs its full time (the intro is not seen yet), the later ones START cuts.
    EXPECT_EQ(log_, (std::vector<std::string>{"attract", "attract page", "attract page", "title", "sign-in", "team selection",
                                              "presentation", "segment", "statistics", "segment", "statistics", "segment",
                                              "statistics", "records", "attract", "attract page", "title"}));
    EXPECT_LT(driver_.frame_ends(), 400);
    ASSERT_EQ(segments_.size(), 3u);
    EXPECT_EQ(get(rdram(), flow::match_state, flow::match::game_over), 1);
    EXPECT_EQ(demonstration_at_attract_, (std::vector<int32_t>{0, 1})) << "an ordinary game ends as a demonstration";
    EXPECT_EQ(get(rdram(), menus::record_offer_flag), 0) << "a guest offers no records";
}

TEST_F(ClosingWalkTest, AGameFromTheTitleThenAShortSeasonSavedAndQuit) {
    walk();  // a table stop would have ended the program here

    EXPECT_EQ(log_, (std::vector<std::string>{
                        // The ordinary game.
                        "attract", "attract page", "attract page", "title", "sign-in", "team selection", "presentation",
                        "segment", "statistics", "segment", "statistics", "segment", "statistics", "records",
                        // The season: one game played and saved, the next quit.
                        "attract", "attract page", "title", "series menu", "series", "sign-in", "team selection",
                        "presentation", "segment", "statistics", "segment", "statistics", "segment", "statistics", "records",
                        "day results", "standings", "calendar", "save", "pak write 0", "presentation", "segment",
                        "pak reload",
                        // Back to the title.
                        "attract", "attract page", "title"}));
    EXPECT_LT(driver_.frame_ends(), 600);

    // Every segment starts with both teams, their lines and their sides set.
    ASSERT_EQ(segments_.size(), 7u);
    const int16_t periods[7] = {1, 2, 3, 1, 2, 3, 1};
    const int16_t kinds[7] = {0, 0, 0, 1, 1, 1, 1};
    for (std::size_t k = 0; k < segments_.size(); ++k) {
        const Segment& s = segments_[k];
        SCOPED_TRACE("segment " + std::to_string(k + 1));
        EXPECT_EQ(s.period, periods[k]);
        EXPECT_EQ(s.kind, kinds[k]);
        EXPECT_EQ(s.seconds, 120.0f);
        for (uint32_t t = 0; t < 2; ++t) {
            EXPECT_GE(s.ids[t], 0);
            EXPECT_LT(s.ids[t], 26);
            EXPECT_GE(s.lines[t], 0);
            EXPECT_LE(s.lines[t], 2);
        }
        EXPECT_NE(s.ids[0], s.ids[1]);
        EXPECT_EQ(s.sides[0] + s.sides[1], 1) << "one team on each side";
    }
    // The guest plays without a name or a pak entry; the season on the entry picked, its block.
    EXPECT_EQ(segments_[0].user_name, "");
    EXPECT_EQ(segments_[0].user_slot, -1);
    for (std::size_t k = 3; k < 7; ++k) {
        EXPECT_EQ(segments_[k].user_name, "KIM");
        EXPECT_EQ(segments_[k].user_slot, 0);
        EXPECT_EQ(segments_[k].series_block, entry_block());
        EXPECT_EQ(segments_[k].ids[0], segments_[3].ids[0]) << "the user's team stays";
    }
    EXPECT_NE(segments_[6].ids[1], segments_[3].ids[1]) << "the next game of the schedule";

    // The save wrote the won game into the entry's block; the quit game left it as it was.
    namespace block = menus::series_block_field;
    ASSERT_EQ(written_blocks_.size(), 1u);
    const std::vector<uint8_t>& saved = written_blocks_[0];
    EXPECT_EQ(saved[block::kind.offset], 1);
    EXPECT_EQ(saved[block::won.offset], 1);
    EXPECT_EQ(saved[block::lost.offset], 0);
    EXPECT_EQ(saved[block::tied.offset], 0);
    for (uint32_t k = 0; k < menus::series_block_size; ++k) EXPECT_EQ(read_u8(rdram(), entry_block() + k), saved[k]) << k;
    EXPECT_EQ(demonstration_at_attract_, (std::vector<int32_t>{0, 1, 1})) << "the series ends as a demonstration too";
    EXPECT_EQ(get(rdram(), menus::record_offer_flag), menus::offered_users) << "the named user's records were offered";
}

// After the walk the saved season is continued from the pak: the saved game replays without a
// screen, the next game of the schedule is played against the same opponent as before the
// quit, saved, and the one after it quit again.
TEST_F(ClosingWalkTest, TheSavedSeasonContinuesWithTheGameThatWasQuit) {
    last_title_ = 4;
    walk();
    const auto first = std::find(log_.begin(), log_.end(), "pak reload") + 1;
    const std::vector<std::string> continued(first, log_.end());
    EXPECT_EQ(continued, (std::vector<std::string>{"attract", "attract page", "title", "series menu", "series", "sign-in",
                                                   // The saved game replays.
                                                   "day results", "standings", "calendar", "save",
                                                   // The game that was quit.
                                                   "presentation", "segment", "statistics", "segment", "statistics",
                                                   "segment", "statistics", "records", "day results", "standings",
                                                   "calendar", "save", "pak write 0", "presentation", "segment",
                                                   "pak reload", "attract", "attract page", "title"}))
        << "no team selection when continuing";
    // The replay's screens return at once: no frame passes from its first to the next game.
    const std::size_t replayed = static_cast<std::size_t>(first - log_.begin()) + 6;
    EXPECT_EQ(log_frames_.at(replayed), log_frames_.at(replayed + 4));
    EXPECT_LT(driver_.frame_ends(), 900);
    ASSERT_EQ(segments_.size(), 11u);
    for (std::size_t k = 7; k < 11; ++k) {
        SCOPED_TRACE("segment " + std::to_string(k + 1));
        EXPECT_EQ(segments_[k].kind, 1);
        EXPECT_EQ(segments_[k].ids[0], segments_[3].ids[0]) << "the user's team";
        EXPECT_EQ(segments_[k].series_block, entry_block());
    }
    EXPECT_EQ(segments_[7].ids[1], segments_[6].ids[1]) << "the replay repeats the schedule and the division order";
    namespace block = menus::series_block_field;
    ASSERT_EQ(written_blocks_.size(), 2u);
    EXPECT_EQ(written_blocks_[1][block::won.offset], 2);
    EXPECT_EQ(written_blocks_[1][block::lost.offset], 0);
    EXPECT_EQ(written_blocks_[1][block::seed.offset], written_blocks_[0][block::seed.offset]);
    EXPECT_EQ(written_blocks_[1][block::seed.offset + 1], written_blocks_[0][block::seed.offset + 1]);
}

} // namespace
} // namespace brelk::test::closing_walk_test
