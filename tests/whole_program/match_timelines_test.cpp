// Matches in the whole program: the front end leads into a game that the match flow, the players,
// the simulation, the game's audio and the HUD play together with no routine faked. The run
// watches the match's state in guest memory (state, period, clock, puck, scores, skaters), and
// the test checks that play happens, that the HUD shows it and that the game is heard, then
// prints the run's figures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "cartridge/audio_check.hpp"
#include "whole_program_run.hpp"

namespace brelk::test::match_timelines_test {
namespace {

using namespace brelk::whole_program;

// What a match run watches, in this order (the front end's two values first).
enum Field : std::size_t {
    screen, attract_entry, game_state, period, time_left, puck_x, puck_z, score_0, score_1, pause, first_skater
};
constexpr uint32_t team_table = 0x800E3670, team_size = 13532, player_size = 2228, body_position = 0x118;
constexpr uint32_t skaters_per_team = 3;  // the places a three-a-side game fills
// Watched after the skaters: the user in the replay viewer (0 none).
constexpr std::size_t replay_user = first_skater + 4 * skaters_per_team;
std::vector<Watched> match_watch() {
    std::vector<Watched> w = front_end_watch();
    w.push_back({0x800C9A34, 'w', "game state"});
    w.push_back({0x800C9A24, 'h', "period"});
    w.push_back({0x800C9A2C, 'f', "time left"});
    w.push_back({0x800D21A4, 'f', "puck x"});
    w.push_back({0x800D21AC, 'f', "puck z"});
    w.push_back({team_table + 0x3440, 'h', "score 0"});
    w.push_back({team_table + team_size + 0x3440, 'h', "score 1"});
    w.push_back({0x800CA398, 'b', "pause"});
    for (uint32_t t = 0; t < 2; ++t) {
        for (uint32_t s = 0; s < skaters_per_team; ++s) {
            const uint32_t p = team_table + team_size * t + player_size * s + body_position;
            w.push_back({p, 'f', "skater x"});
            w.push_back({p + 8, 'f', "skater z"});
        }
    }
    w.push_back({0x800A5B70, 'b', "replay user"});
    return w;
}
constexpr int64_t state_play = 1, state_faceoff = 6, state_goal = 7;

// The samples from the match's first face-off on.
std::vector<WatchSample> match_samples(const RunResult& run) {
    std::vector<WatchSample> samples;
    bool started = false;
    for (const WatchSample& s : run.watch) {
        if (s.values.size() <= first_skater) continue;
        started = started || static_cast<int64_t>(s.values[game_state]) == state_faceoff;
        if (started) samples.push_back(s);
    }
    return samples;
}

// The value of a field at game time t (the last sample at or before it).
double value_at(const RunResult& run, std::size_t field, double t) {
    double value = 0;
    for (const WatchSample& s : run.watch) {
        if (s.time > t) break;
        if (field < s.values.size()) value = s.values[field];
    }
    return value;
}

// Play happens from the first face-off on: the clock runs down by `clock_drop` seconds at least,
// the puck crosses the ice, every skater of both teams moves and each team skates, and the state
// reaches play.
void expect_match_played(const RunResult& run, double clock_drop) {
    const std::vector<WatchSample> samples = match_samples(run);
    ASSERT_FALSE(samples.empty()) << "no face-off in the run";
    double most_left = 0, least_left = 1e9;
    bool played = false;
    double puck_min_x = 1e9, puck_max_x = -1e9, puck_min_z = 1e9, puck_max_z = -1e9;
    std::vector<double> travelled(2 * skaters_per_team, 0.0);
    for (std::size_t k = 0; k < samples.size(); ++k) {
        const std::vector<double>& v = samples[k].values;
        played = played || static_cast<int64_t>(v[game_state]) == state_play;
        if (v[period] >= 1) {
            most_left = std::max(most_left, v[time_left]);
            least_left = std::min(least_left, v[time_left]);
        }
        puck_min_x = std::min(puck_min_x, v[puck_x]), puck_max_x = std::max(puck_max_x, v[puck_x]);
        puck_min_z = std::min(puck_min_z, v[puck_z]), puck_max_z = std::max(puck_max_z, v[puck_z]);
        if (k == 0) continue;
        const std::vector<double>& before = samples[k - 1].values;
        for (std::size_t p = 0; p < travelled.size(); ++p) {
            const std::size_t x = first_skater + 2 * p;
            travelled[p] += std::hypot(v[x] - before[x], v[x + 1] - before[x + 1]);
        }
    }
    EXPECT_TRUE(played) << "the face-off never gave way to play";
    EXPECT_GE(most_left - least_left, clock_drop) << "the clock ran from " << most_left << " s only to " << least_left << " s";
    EXPECT_GE(std::max(puck_max_x - puck_min_x, puck_max_z - puck_min_z), 20.0)
        << "the puck stayed within x " << puck_min_x << ".." << puck_max_x << ", z " << puck_min_z << ".." << puck_max_z;
    // Every skater moves; a defender may hold its place for most of a short segment, so the
    // distance skated is asked of each team's skaters together.
    for (std::size_t p = 0; p < travelled.size(); ++p) {
        EXPECT_GE(travelled[p], 2.0) << "skater " << p % skaters_per_team << " of team " << p / skaters_per_team
                                     << " skated " << travelled[p] << " units";
    }
    for (std::size_t t = 0; t < 2; ++t) {
        double team = 0;
        for (std::size_t s = 0; s < skaters_per_team; ++s) team += travelled[t * skaters_per_team + s];
        EXPECT_GE(team, 60.0) << "the skaters of team " << t << " skated " << team << " units together";
    }
}

// The period ends: the state leaves play for the end of the period (5 or 8) or the period counter
// moves on.
void expect_period_ended(const RunResult& run) {
    bool ended = false;
    for (const WatchSample& s : match_samples(run)) {
        const int64_t state = static_cast<int64_t>(s.values[game_state]);
        ended = ended || state == 5 || state == 8 || s.values[period] >= 2;
    }
    EXPECT_TRUE(ended) << "the first period did not end";
}

// A window of a capture in the game's own 320 x 240 pixels: the HUD's clock, the banner's scores.
struct ScreenBox {
    int x, y, w, h;
};
constexpr ScreenBox hud_clock{120, 8, 48, 16};
constexpr ScreenBox banner_scores{100, 176, 100, 24};

// The pixels of a box of a capture (a 24-bit BMP of the window, the game's picture scaled to
// fill its height and centred), as bytes.
std::string box_of(const RunResult& run, const std::string& name, ScreenBox box) {
    const std::string bmp = read_text(run.folder / "captures" / (name + ".bmp"));
    if (bmp.size() < 54) return {};
    auto u32 = [&](std::size_t at) {
        return static_cast<uint32_t>(static_cast<uint8_t>(bmp[at])) | static_cast<uint32_t>(static_cast<uint8_t>(bmp[at + 1])) << 8 |
               static_cast<uint32_t>(static_cast<uint8_t>(bmp[at + 2])) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(bmp[at + 3])) << 24;
    };
    const uint32_t offset = u32(10), width = u32(18);
    const int32_t height = static_cast<int32_t>(u32(22));
    const uint32_t rows = static_cast<uint32_t>(std::abs(height));
    const uint32_t stride = (width * 3 + 3) & ~3u;
    const double scale = rows / 240.0;
    const double left = (width - 320.0 * scale) / 2.0;
    std::string pixels;
    for (int y = box.y; y < box.y + box.h; ++y) {
        for (int x = box.x; x < box.x + box.w; ++x) {
            const uint32_t px = static_cast<uint32_t>(left + (x + 0.5) * scale);
            const uint32_t row = static_cast<uint32_t>((y + 0.5) * scale);
            const uint32_t file_row = height > 0 ? rows - 1 - row : row;
            const std::size_t at = offset + static_cast<std::size_t>(file_row) * stride + 3u * px;
            if (at + 3 <= bmp.size()) pixels.append(bmp, at, 3);
        }
    }
    return pixels;
}

// The clock the HUD shows at time t: minutes and seconds of the time left.
int shown_clock(const RunResult& run, double t) { return static_cast<int>(std::ceil(value_at(run, time_left, t))); }

// The HUD follows the game: two captures in play whose clocks differ differ in the clock's
// box; two captures of the banner whose scores differ differ in the scores' box.
void expect_hud_follows_game(const RunResult& run, const Timeline& timeline, const std::vector<std::string>& clock_captures,
                             const std::vector<std::string>& banner_captures) {
    auto time_of = [&](const std::string& name) {
        for (const Checkpoint& c : timeline.captures) {
            if (c.name == name) return c.time;
        }
        return -1.0;
    };
    for (std::size_t a = 0; a + 1 < clock_captures.size(); ++a) {
        const std::string& first = clock_captures[a];
        const std::string& second = clock_captures[a + 1];
        if (shown_clock(run, time_of(first)) == shown_clock(run, time_of(second))) continue;
        EXPECT_NE(box_of(run, first, hud_clock), box_of(run, second, hud_clock))
            << "the HUD's clock looks the same on " << first << " (" << shown_clock(run, time_of(first)) << " s) and " << second
            << " (" << shown_clock(run, time_of(second)) << " s)";
    }
    for (std::size_t a = 0; a + 1 < banner_captures.size(); ++a) {
        const std::string& first = banner_captures[a];
        const std::string& second = banner_captures[a + 1];
        const double t1 = time_of(first), t2 = time_of(second);
        if (value_at(run, score_0, t1) == value_at(run, score_0, t2) && value_at(run, score_1, t1) == value_at(run, score_1, t2)) continue;
        EXPECT_NE(box_of(run, first, banner_scores), box_of(run, second, banner_scores))
            << "the banner's scores look the same on " << first << " and " << second;
    }
}

// The game is heard through the match: each second of the audio dump from `from` to `to` of
// game time (the dump holds the first minute) reaches the audible level.
void expect_audible(const RunResult& run, double from, double to) {
    const std::string problems =
        brelk::cartridge::audio_dump_problems((run.folder / "audio.wav").string(), static_cast<std::size_t>(from), static_cast<std::size_t>(to));
    EXPECT_TRUE(problems.empty()) << problems;
}

// The run's figures over [from, to) of game time: frames per second, processor time per second
// of the game's threads, the display-list thread, the renderer's workload and present threads and
// the audio path, and the peak memory. Printed, not asserted.
void print_figures(const RunResult& run, const std::string& title, double from, double to) {
    double frames = 0;
    for (const std::string& line : run.frame_log) {
        double t = 0;
        if (line.size() > 2 && line[0] == 'D' && std::sscanf(line.c_str() + 2, "%lf", &t) == 1 && t >= from && t < to) ++frames;
    }
    const FigureSample* first = nullptr;
    const FigureSample* last = nullptr;
    for (const FigureSample& f : run.figures) {
        if (f.time >= from && first == nullptr) first = &f;
        if (f.time <= to) last = &f;
    }
    std::printf("[figures] %s, game time %.0f-%.0f s: %.1f frames per second\n", title.c_str(), from, to, frames / (to - from));
    if (first == nullptr || last == nullptr || last->time <= first->time) {
        std::printf("[figures] %s: no figures lines in the run\n", title.c_str());
        return;
    }
    // Each thread's processor time between the two samples, in groups by name. The runtime's
    // display-list thread is the first "Gfx Thread" (threads the GPU driver starts from it take
    // its name); the audio path is the game's audio thread (3), the RSP task thread and SDL's.
    std::map<uint64_t, double> start;
    for (const ThreadFigure& t : first->threads) start[t.id] = t.cpu_seconds;
    uint64_t display_list_thread = ~0ull;
    for (const ThreadFigure& t : last->threads) {
        if (t.name == "Gfx Thread") display_list_thread = std::min(display_list_thread, t.id);
    }
    std::map<std::string, double> groups;
    for (const ThreadFigure& t : last->threads) {
        const double used = t.cpu_seconds - (start.count(t.id) ? start[t.id] : 0.0);
        std::string group = "other";
        if (t.name.rfind("Game Thread ", 0) == 0) group = "game thread " + t.name.substr(12);
        if (t.id == display_list_thread) group = "display-list thread";
        else if (t.name == "Gfx Thread" || t.name.rfind("llvmpipe", 0) == 0 || t.name.rfind("WSI", 0) == 0) group = "GPU driver";
        if (t.name.rfind("Tessera Workload", 0) == 0 || t.name == "Tessera Workloa") group = "workload thread";
        if (t.name == "Tessera Present") group = "present threads";
        if (t.name == "Game Thread 3" || t.name == "SP Task Thread" || t.name.rfind("SDLAudio", 0) == 0) group = "audio path";
        groups[group] += used;
    }
    const double seconds = last->time - first->time;
    std::string line;
    for (const auto& [group, used] : groups) {
        char entry[96];
        std::snprintf(entry, sizeof entry, "%s%s %.3f", line.empty() ? "" : ", ", group.c_str(), used / seconds);
        line += entry;
    }
    std::printf("[figures] %s: processor seconds per game second: %s\n", title.c_str(), line.c_str());
    std::printf("[figures] %s: peak memory %.0f MiB\n", title.c_str(), static_cast<double>(last->peak_bytes) / (1 << 20));
}

// The time of the first sample from which the game state is `state`, or -1.
double first_time_in_state(const RunResult& run, int64_t state) {
    for (const WatchSample& s : run.watch) {
        if (s.values.size() > game_state && static_cast<int64_t>(s.values[game_state]) == state) return s.time;
    }
    return -1;
}

} // namespace

namespace {

// The way into an exhibition game of two computer teams: START at the title into the title
// menu, A on its first item (an exhibition game), the sign-in with the joined user as a guest,
// team selection left to the computer, the presentation skipped.
const std::string to_exhibition = "22:START;28:A;32:A;36:START;40:START";
// The game time by which the opening face-off has come.
constexpr double match_by = 48.0;

// The short match segment, in `make test`: about half a minute of play from the opening face-off
// at eight times real time, the human port pressing its buttons and steering now and then (the
// joined user may have a skater of its own: it skates only when steered); captures of the HUD a
// few seconds apart.
Timeline exhibition_segment() {
    Timeline t{match_by + 32.0, 8, to_exhibition + ";52:X=0.8+Y=0.5:3;60:A;63:X=-0.8+Y=-0.6:3;66:B;69:X=0.6+Y=-0.8:3;72:Z", {},
               match_by + 20.0, match_watch()};
    for (int k = 0; k < 4; ++k) t.captures.push_back({match_by + 8.0 + 6.0 * k, "play-" + std::to_string(k)});
    return t;
}

// A match needs the art and motion of its figures and the team selection's data, which other
// domains of the builder add: a build without them (marked by the identity orientation of the
// graphics' constants and the team selection's cursor names) has no way into a match.
bool cartridge_has_match_art() {
    return WholeProgram::cartridge_places(0x800A7B30) && WholeProgram::cartridge_places(0x800A66AC);
}

// Runs a match's timeline and checks what every match run shows: a clean run, the opening
// face-off, and (when `steady`) frames at the game's rate from it on. Gives the face-off's time,
// -1 without one.
double run_match(const std::string& name, const Timeline& timeline, const std::string& data, RunResult& result, bool steady = true) {
    result = WholeProgram::run(name, timeline, data);
    expect_clean_run(result);
    const double faceoff = first_time_in_state(result, state_faceoff);
    EXPECT_GE(faceoff, 0.0) << "the game never reached its opening face-off";
    if (steady && faceoff >= 0.0) expect_steady_frames(result, faceoff, timeline.seconds - 0.5);
    return faceoff;
}

TEST_F(WholeProgram, ExhibitionMatchSegment) {
    if (!cartridge_has_match_art()) GTEST_SKIP() << "the cartridge holds no match art or no team selection";
    const Timeline timeline = exhibition_segment();
    RunResult result;
    const double faceoff = run_match("exhibition-segment", timeline, "data-exhibition", result);
    ASSERT_GE(faceoff, 0.0);
    EXPECT_LE(faceoff, match_by) << "the opening face-off came late";
    expect_match_played(result, 12.0);
    expect_hud_follows_game(result, timeline, {"play-0", "play-1", "play-2", "play-3"}, {});
    expect_distinct_captures(result, timeline);
    expect_known_display_list_commands(result, timeline);
    expect_audible(result, faceoff + 1.0, std::min(60.0, timeline.seconds - 1.0));
    print_figures(result, "exhibition segment at speed 8", faceoff, timeline.seconds - 1.0);
}

// The first period of the exhibition game, in `make whole-program-long`: from the opening
// face-off to the end of the period at eight times real time, the human port pressing its buttons
// and steering now and then, the pause menu opened, its action replay watched and play resumed;
// captures of the HUD every half minute of play, of the pause menu and of the replay.
constexpr double period_pause_at = match_by + 80.0;
Timeline exhibition_period() {
    std::string input = to_exhibition;
    for (int k = 0; k < 12; ++k) {
        const double at = match_by + 12.0 + 25.0 * k;
        if (at + 10.0 > period_pause_at && at < period_pause_at + 12.0) continue;
        char presses[96];
        std::snprintf(presses, sizeof presses, ";%.0f:A;%.0f:X=0.8+Y=0.5:1.5;%.0f:B;%.0f:Z", at, at + 3.0, at + 6.0, at + 9.0);
        input += presses;
    }
    char menu[96];
    // Pause; down twice to the replay and into it; out of the viewer back to the menu; resume.
    std::snprintf(menu, sizeof menu, ";%.0f:START;%.1f:DD;%.1f:DD;%.1f:A;%.0f:START;%.0f:START", period_pause_at, period_pause_at + 1.5,
                  period_pause_at + 2.5, period_pause_at + 3.5, period_pause_at + 8.0, period_pause_at + 10.0);
    input += menu;
    Timeline t{match_by + 300.0, 8, input, {}, match_by + 60.0, match_watch()};
    for (int k = 0; k < 6; ++k) t.captures.push_back({match_by + 15.0 + 30.0 * k, "period-" + std::to_string(k)});
    t.captures.push_back({period_pause_at + 1.0, "pause-menu"});
    t.captures.push_back({period_pause_at + 6.0, "replay"});
    return t;
}

// The pause menu came up at `at`, its replay was watched, and play went on after both.
void expect_paused_replayed_and_resumed(const RunResult& run, double at) {
    bool paused = false, replayed = false, resumed = false;
    for (const WatchSample& s : match_samples(run)) {
        if (s.time < at) continue;
        if (s.values[pause] != 0) paused = true;
        if (s.values[replay_user] != 0) replayed = true;
        if (paused && s.values[pause] == 0 && s.values[replay_user] == 0 && static_cast<int64_t>(s.values[game_state]) == state_play)
            resumed = true;
    }
    EXPECT_TRUE(paused) << "the pause menu did not come up at " << at << " s";
    EXPECT_TRUE(replayed) << "the replay viewer did not start from the pause menu";
    EXPECT_TRUE(resumed) << "play did not go on after the pause";
}

TEST_F(WholeProgram, ExhibitionMatchPeriod) {
    if (std::getenv("BRELK_LONG_TIMELINE") == nullptr) GTEST_SKIP() << "the match's first period runs in `make whole-program-long`";
    if (!cartridge_has_match_art()) GTEST_SKIP() << "the cartridge holds no match art or no team selection";
    const Timeline timeline = exhibition_period();
    RunResult result;
    const double faceoff = run_match("exhibition-period", timeline, "data-exhibition-period", result);
    ASSERT_GE(faceoff, 0.0);
    expect_match_played(result, 150.0);
    expect_period_ended(result);
    expect_paused_replayed_and_resumed(result, period_pause_at);
    std::vector<std::string> captures;
    for (const Checkpoint& c : timeline.captures) {
        if (c.name.rfind("period-", 0) == 0) captures.push_back(c.name);
    }
    expect_hud_follows_game(result, timeline, captures, {});
    expect_distinct_captures(result, timeline);
    expect_known_display_list_commands(result, timeline);
    expect_audible(result, faceoff + 1.0, 59.0);
    std::printf("[match] scores %g - %g, game states seen: %s\n", value_at(result, score_0, timeline.seconds), value_at(result, score_1, timeline.seconds),
                ::testing::PrintToString(sequence_of(result, game_state)).c_str());
    print_figures(result, "first period at speed 8", faceoff, timeline.seconds - 1.0);
}

// A match at the speed a player uses, every frame drawn and the sound played to the device, in
// `make whole-program-long`: the way into the game and half a minute of play from the opening
// face-off, for the sound of the match and the run's figures at speed 1.
TEST_F(WholeProgram, ExhibitionMatchRealTime) {
    if (std::getenv("BRELK_LONG_TIMELINE") == nullptr) GTEST_SKIP() << "the real-time match runs in `make whole-program-long`";
    if (!cartridge_has_match_art()) GTEST_SKIP() << "the cartridge holds no match art or no team selection";
    Timeline timeline{match_by + 30.0, 1, to_exhibition + ";60:A;66:B", {}, 0, match_watch()};
    for (int k = 0; k < 3; ++k) timeline.captures.push_back({match_by + 6.0 + 8.0 * k, "real-time-" + std::to_string(k)});
    RunResult result;
    // Every frame of a match drawn on the test's software GPU takes the game below its own frame
    // rate on a busy machine: the rate is a figure here, and checked in the runs at speed.
    const double faceoff = run_match("exhibition-real-time", timeline, "data-exhibition-real-time", result, false);
    ASSERT_GE(faceoff, 0.0);
    expect_match_played(result, 15.0);
    expect_hud_follows_game(result, timeline, {"real-time-0", "real-time-1", "real-time-2"}, {});
    expect_distinct_captures(result, timeline);
    expect_audible(result, faceoff + 1.0, 59.0);
    print_figures(result, "match at speed 1", faceoff, timeline.seconds - 1.0);
}

} // namespace

namespace {

// A game of user 0's team against the computer, in `make whole-program-long`: the title menu's
// EXHIBITION, the short timeline's sign-in and team selection, the line confirmed and the
// presentation skipped; then, at eight times real time, the stick held one way and then the
// other, passes (B), a shot (A) and a check (Z) through the script, over and over. The run
// watches the puck's holder and the player that last launched it, and the control byte of each
// skater (1 the user's).
constexpr uint32_t user_table = 0x800CA100, puck_record = 0x800D20E8, control_offset = 0x2B4;
constexpr int64_t control_human = 1;
// Watched after the replay user.
constexpr std::size_t user_team = replay_user + 1, puck_holder = user_team + 1, puck_releaser = puck_holder + 1,
                      first_control = puck_releaser + 1;
std::vector<Watched> human_match_watch() {
    std::vector<Watched> w = match_watch();
    w.push_back({user_table + 0x03, 'b', "user 0's team"});
    w.push_back({puck_record + 0x04, 'w', "puck holder"});
    w.push_back({puck_record + 0x08, 'w', "puck releaser"});
    for (uint32_t t = 0; t < 2; ++t) {
        for (uint32_t s = 0; s < skaters_per_team; ++s) {
            w.push_back({team_table + team_size * t + player_size * s + control_offset, 'b', "control"});
        }
    }
    return w;
}

struct StickHold {
    double at, seconds, x;
};
struct Press {
    double at;
    std::string button;
};
struct HumanScript {
    std::vector<StickHold> holds;
    std::vector<Press> presses;
};
// Each step: the stick right and then left for a second and a half each, four passes, a shot
// and a check. A pass asked for while a computer team-mate holds the puck is relayed to it, so
// the user's skater gets the puck now and then; without the puck, A switches the skater and B
// pokes.
constexpr double human_play_from = 50.0, human_step = 8.0;
constexpr int human_steps = 10;
HumanScript human_script() {
    HumanScript script;
    for (int k = 0; k < human_steps; ++k) {
        const double at = human_play_from + human_step * k;
        script.holds.push_back({at, 1.5, 0.8});
        script.holds.push_back({at + 2.0, 1.5, -0.8});
        for (double pass : {4.0, 4.7, 5.4, 6.1}) script.presses.push_back({at + pass, "B"});
        script.presses.push_back({at + 6.8, "A"});
        script.presses.push_back({at + 7.5, "Z"});
    }
    return script;
}
Timeline human_match() {
    std::string input = "12:START;21:A;" + sign_in_as_bob_and_confirm_team + ";36:A;38:START";
    const HumanScript script = human_script();
    for (const StickHold& h : script.holds) {
        char entry[64];
        std::snprintf(entry, sizeof entry, ";%.1f:X=%.1f:%.1f", h.at, h.x, h.seconds);
        input += entry;
    }
    for (const Press& p : script.presses) {
        char entry[32];
        std::snprintf(entry, sizeof entry, ";%.1f:%s", p.at, p.button.c_str());
        input += entry;
    }
    Timeline t{human_play_from + human_step * human_steps + 2.0, 8, input, {}, human_play_from + 20.0, human_match_watch()};
    for (int k = 0; k < 4; ++k) t.captures.push_back({human_play_from + 4.5 + 16.0 * k, "human-" + std::to_string(k)});
    return t;
}

// The player record of the skater a sample shows under the user's control (0 none).
uint32_t human_skater(const WatchSample& s) {
    for (uint32_t t = 0; t < 2; ++t) {
        for (uint32_t k = 0; k < skaters_per_team; ++k) {
            if (static_cast<int64_t>(s.values[first_control + t * skaters_per_team + k]) == control_human)
                return team_table + team_size * t + player_size * k;
        }
    }
    return 0;
}
uint32_t watched_word(const WatchSample& s, std::size_t field) { return static_cast<uint32_t>(s.values[field]); }

// User 0 controls one skater of its own team through play: a skater of that team carries the
// human control byte, and no skater of the other team ever does.
void expect_human_team(const RunResult& run) {
    std::size_t human_samples = 0, samples = 0;
    for (const WatchSample& s : match_samples(run)) {
        if (static_cast<int64_t>(s.values[game_state]) != state_play) continue;
        ++samples;
        const int64_t team = static_cast<int64_t>(s.values[user_team]);
        for (uint32_t t = 0; t < 2; ++t) {
            for (uint32_t k = 0; k < skaters_per_team; ++k) {
                if (static_cast<int64_t>(s.values[first_control + t * skaters_per_team + k]) != control_human) continue;
                EXPECT_EQ(static_cast<int64_t>(t), team) << "skater " << k << " of team " << t << " is the user's at " << s.time << " s";
                if (static_cast<int64_t>(t) == team) ++human_samples;
            }
        }
    }
    ASSERT_GT(samples, 0u) << "no play in the run";
    EXPECT_GE(human_samples, samples * 9 / 10) << "the user controlled a skater in " << human_samples << " of " << samples
                                               << " samples of play";
}

// The sample at or before t.
const WatchSample* sample_at(const std::vector<WatchSample>& samples, double t) {
    const WatchSample* found = nullptr;
    for (const WatchSample& s : samples) {
        if (s.time > t) break;
        found = &s;
    }
    return found;
}

// The user's skater skates as the stick says: over the holds in play (the same skater under
// control throughout), it moves along the stick's direction on the rink, in the default view
// the stick's x along the rink's z. The game reads the stick a few frames late: a hold is
// measured a quarter second on. A check or the skater's own speed the other way may spoil a
// hold; three in four must go the stick's way.
void expect_skater_follows_stick(const RunResult& run, const std::vector<StickHold>& holds) {
    const std::vector<WatchSample> samples = match_samples(run);
    int measured = 0, followed = 0;
    std::string missed;
    for (const StickHold& h : holds) {
        const WatchSample* from = sample_at(samples, h.at + 0.25);
        const WatchSample* to = sample_at(samples, h.at + h.seconds + 0.25);
        if (from == nullptr || to == nullptr || human_skater(*from) == 0 || human_skater(*from) != human_skater(*to)) continue;
        bool in_play = true;
        for (const WatchSample& s : samples) {
            if (s.time >= from->time && s.time <= to->time)
                in_play = in_play && static_cast<int64_t>(s.values[game_state]) == state_play && human_skater(s) == human_skater(*from);
        }
        if (!in_play) continue;
        ++measured;
        const uint32_t skater = human_skater(*from);
        const std::size_t t = (skater - team_table) / team_size, k = (skater - team_table) % team_size / player_size;
        const std::size_t z = first_skater + 2 * (t * skaters_per_team + k) + 1;
        const double along = (to->values[z] - from->values[z]) * (h.x > 0 ? 1.0 : -1.0);
        if (along >= 2.0) {
            ++followed;
        } else {
            missed += "\n  the stick at x " + std::to_string(h.x) + " from " + std::to_string(h.at) + " s: skater " + std::to_string(k) +
                      " of team " + std::to_string(t) + " went from z " + std::to_string(from->values[z]) + " to " + std::to_string(to->values[z]);
        }
    }
    EXPECT_GE(measured, 6) << "only " << measured << " of the " << holds.size() << " stick holds came in play";
    EXPECT_GE(4 * followed, 3 * measured) << followed << " of " << measured << " stick holds moved the user's skater their way:" << missed;
}

// A press of a pass or shot button while the user's skater has held the puck for a moment makes
// the puck leave it, launched by it, within a second; at least one press finds the puck there.
void expect_presses_release_puck(const RunResult& run, const std::vector<Press>& presses) {
    const std::vector<WatchSample> samples = match_samples(run);
    int held = 0;
    for (const Press& p : presses) {
        const WatchSample* before = sample_at(samples, p.at - 0.1);
        const WatchSample* at = sample_at(samples, p.at);
        if (before == nullptr || at == nullptr) continue;
        const uint32_t skater = human_skater(*at);
        if (skater == 0 || watched_word(*before, puck_holder) != skater || watched_word(*at, puck_holder) != skater) continue;
        ++held;
        bool left = false;
        for (const WatchSample& s : samples) {
            if (s.time > p.at && s.time <= p.at + 1.0 && watched_word(s, puck_holder) != skater && watched_word(s, puck_releaser) == skater)
                left = true;
        }
        EXPECT_TRUE(left) << p.button << " at " << p.at << " s: the puck did not leave the user's skater " << std::hex << skater;
    }
    EXPECT_GE(held, 1) << "no pass or shot press found the puck on the user's skater";
}

TEST_F(WholeProgram, HumanTeamMatch) {
    if (std::getenv("BRELK_LONG_TIMELINE") == nullptr) GTEST_SKIP() << "the match with a human team runs in `make whole-program-long`";
    if (!cartridge_has_match_art()) GTEST_SKIP() << "the cartridge holds no match art or no team selection";
    const Timeline timeline = human_match();
    const HumanScript script = human_script();
    RunResult result;
    const double faceoff = run_match("human-team", timeline, "data-human-team", result);
    ASSERT_GE(faceoff, 0.0);
    expect_match_played(result, 30.0);
    expect_human_team(result);
    expect_skater_follows_stick(result, script.holds);
    // Z is the check, not a pass or a shot: what it does with the puck on the stick is not this check's.
    std::vector<Press> passes_and_shots;
    for (const Press& p : script.presses) {
        if (p.button != "Z") passes_and_shots.push_back(p);
    }
    expect_presses_release_puck(result, passes_and_shots);
    std::vector<std::string> captures;
    for (const Checkpoint& c : timeline.captures) captures.push_back(c.name);
    expect_hud_follows_game(result, timeline, captures, {});
    expect_distinct_captures(result, timeline);
    expect_known_display_list_commands(result, timeline);
    expect_audible(result, faceoff + 1.0, 59.0);
    std::printf("[match] scores %g - %g\n", value_at(result, score_0, timeline.seconds), value_at(result, score_1, timeline.seconds));
    print_figures(result, "match with a human team at speed 8", faceoff, timeline.seconds - 1.0);
}

} // namespace
} // namespace brelk::test::match_timelines_test
