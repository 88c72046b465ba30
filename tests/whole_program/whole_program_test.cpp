// The whole program on the synthetic cartridge: the test program runs from its entry (command
// line, data folder, settings, ROM intake, runtime, guest threads, the renderer on the test
// display with the validation layer, SDL's dummy audio, scripted input) along a timeline of game
// time, and the test reads what it printed, logged, captured and saved.
#include <gtest/gtest.h>
#include <xxhash.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cartridge/audio_check.hpp"
#include "cartridge/game_cartridge.hpp"
#include "front_end/services.hpp"
#include "match_flow/services.hpp"
#include "platform/environment.hpp"
#include "platform/process.hpp"

namespace {

namespace fs = std::filesystem;
using namespace brelk::game;

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A moment of the timeline: a capture taken then, and the screen the game must show by then.
struct Checkpoint {
    double time;
    std::string name;
};

struct Timeline {
    double seconds;       // game time the run lasts
    uint32_t speed;       // --speed
    std::string input;    // BRELK_INPUT_SCRIPT
    std::vector<Checkpoint> captures;
};

// The values the run watches, as BRELK_WATCH lists them.
struct Watched {
    uint32_t address;
    char type;
    const char* name;
};
constexpr uint32_t frontend_screen_id_address = 0x800C71B4;
constexpr uint32_t attract_index_address = 0x800C6BC8;
const Watched watched[] = {
    {frontend_screen_id_address, 'h', "front-end screen"},
    {attract_index_address, 'w', "attract entry"},
};

// One watch line: the game time and each watched value, in the order above.
struct WatchSample {
    double time;
    std::vector<int64_t> values;
};

struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
    std::vector<std::string> frame_log;
    std::vector<WatchSample> watch;
    fs::path folder;  // the run's own files
    fs::path data;    // the program's data folder
};

class WholeProgram : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = fs::temp_directory_path() / ("brelk-whole-program-" + std::to_string(std::random_device{}()));
        fs::create_directories(folder_);
        const brelk::cartridge::Cartridge cartridge = brelk::cartridge::build_game_cartridge();
        std::string error;
        ASSERT_TRUE(cartridge.write_z64((folder_ / "brelk.z64").string(), error)) << error;
        digest_ = XXH3_64bits(cartridge.bytes().data(), cartridge.bytes().size());
    }
    // A failed run keeps its folder (output, frame log, captures, data folder) for a look.
    static void TearDownTestSuite() {
        const ::testing::TestSuite* suite = ::testing::UnitTest::GetInstance()->current_test_suite();
        if (suite != nullptr && suite->failed_test_count() > 0) {
            std::fprintf(stderr, "the runs' files are kept in %s\n", folder_.string().c_str());
            return;
        }
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

public:
    // Runs the program along the timeline on the data folder `data` (kept between runs).
    static RunResult run(const std::string& name, const Timeline& timeline, const std::string& data = "data") {
        RunResult result;
        result.folder = folder_ / name;
        result.data = folder_ / data;
        fs::remove_all(result.folder);
        fs::create_directories(result.folder);
        char digest[32];
        std::snprintf(digest, sizeof digest, "0x%016" PRIX64, digest_);
        std::string watch, captures;
        for (const Watched& w : watched) {
            char entry[32];
            std::snprintf(entry, sizeof entry, "%s%08X:%c", watch.empty() ? "" : ",", w.address, w.type);
            watch += entry;
        }
        for (const Checkpoint& c : timeline.captures) {
            captures += (captures.empty() ? "" : ",") + std::to_string(c.time) + ":" + c.name;
        }
        const std::vector<std::pair<const char*, std::string>> environment = {
            {"BRELK_TEST_ROM_XXH3", digest},
            {"BRELK_NO_DIALOGS", "1"},
            {"BRELK_INPUT_SCRIPT", timeline.input},
            {"BRELK_PAKS", "1"},
            {"BRELK_WATCH", watch},
            {"BRELK_FRAME_LOG", (result.folder / "frames.log").string()},
            {"BRELK_CAPTURE", captures},
            {"BRELK_CAPTURE_DIR", (result.folder / "captures").string()},
            {"VK_INSTANCE_LAYERS", "VK_LAYER_KHRONOS_validation"},
        };
        for (const auto& [variable, value] : environment) platform::set_environment_variable(variable, value.c_str());
        if (std::getenv("SDL_AUDIODRIVER") == nullptr) platform::set_environment_variable("SDL_AUDIODRIVER", "dummy");
        // The test program lies beside this test, which runs in its own folder.
        const std::string program = (fs::current_path() / BRELK_TEST_PROGRAM).string();
        const std::string command = program + " --data-dir " + (folder_ / data).string() +
                                    " --speed " + std::to_string(timeline.speed) + " --frames " +
                                    std::to_string(static_cast<long>(timeline.seconds * 60)) + " " +
                                    (folder_ / "brelk.z64").string() + " >" + (result.folder / "out.txt").string() +
                                    " 2>" + (result.folder / "err.txt").string();
        result.status = platform::system_exit_status(std::system(command.c_str()));
        result.out = read_text(result.folder / "out.txt");
        result.err = read_text(result.folder / "err.txt");
        result.frame_log = lines_of(read_text(result.folder / "frames.log"));
        for (const std::string& line : lines_of(result.err)) {
            double time = 0;
            int used = 0;
            if (std::sscanf(line.c_str(), "[brelk] watch t=%lf%n", &time, &used) != 1) continue;
            WatchSample sample{time, {}};
            std::istringstream rest(line.substr(static_cast<std::size_t>(used)));
            for (std::string item; rest >> item;) {
                const std::size_t equals = item.find('=');
                const std::string value = item.substr(equals + 1);
                const bool word = watched[sample.values.size() % std::size(watched)].type == 'w';
                sample.values.push_back(word ? static_cast<int64_t>(std::strtoull(value.c_str(), nullptr, 16))
                                             : std::strtoll(value.c_str(), nullptr, 10));
            }
            result.watch.push_back(sample);
        }
        return result;
    }

protected:
    static fs::path folder_;
    static uint64_t digest_;
};

fs::path WholeProgram::folder_;
uint64_t WholeProgram::digest_ = 0;

// The failures any run must be free of: its exit status, fatal and crash reports, calls of
// addresses without a routine, unknown microcode, validation messages.
void expect_clean_run(const RunResult& run) {
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string both = run.out + run.err;
    for (const char* failure : {"==== CRASH ====", "Exiting with exit status", "Failed to find function",
                                "is not built", "is not a registered function", "Switch-case out of bounds",
                                "Unable to find a matching GBI", "Unable to find a GBI", "Validation Error",
                                "Validation Warning", "VUID-", "[brelk] fatal"}) {
        EXPECT_EQ(both.find(failure), std::string::npos) << "the run printed \"" << failure << "\":\n" << run.err;
    }
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(run.data / "logs", ignored)) {
        EXPECT_NE(entry.path().filename().string().rfind("crash-", 0), 0u) << entry.path();
    }
}

// Display lists and screen updates keep coming at the game's rate from `from` on: no gap of a
// second of game time, and at least 20 of each per second.
void expect_steady_frames(const RunResult& run, double from, double to) {
    std::map<char, std::vector<double>> times;
    for (const std::string& line : run.frame_log) {
        double time = 0;
        if (line.size() > 2 && std::sscanf(line.c_str() + 2, "%lf", &time) == 1 && time >= from) {
            times[line[0]].push_back(time);
        }
    }
    for (char kind : {'D', 'S'}) {
        const std::vector<double>& t = times[kind];
        ASSERT_FALSE(t.empty()) << "no " << (kind == 'D' ? "display list" : "screen update") << " after " << from << " s";
        EXPECT_GE(static_cast<double>(t.size()), 20.0 * (to - from)) << kind << " lines from " << from << " to " << to << " s";
        double last = from;
        for (double time : t) {
            EXPECT_LT(time - last, 1.0) << "no " << kind << " line from " << last << " s to " << time << " s";
            last = time;
        }
        EXPECT_LT(to - last, 1.0) << "the last " << kind << " line came at " << last << " s";
    }
}

// The captures: each a BMP whose pixels are not all one colour, and no two alike.
void expect_distinct_captures(const RunResult& run, const Timeline& timeline) {
    std::vector<std::string> pictures;
    for (const Checkpoint& c : timeline.captures) {
        const std::string bmp = read_text(run.folder / "captures" / (c.name + ".bmp"));
        ASSERT_GT(bmp.size(), 54u) << c.name << " was not captured";
        const std::string pixels = bmp.substr(54);
        bool uniform = true;
        for (std::size_t i = 3; i + 3 <= pixels.size() && uniform; i += 3) uniform = pixels.compare(i, 3, pixels, 0, 3) == 0;
        EXPECT_FALSE(uniform) << c.name << " at " << c.time << " s is one colour";
        for (std::size_t k = 0; k < pictures.size(); ++k) {
            EXPECT_FALSE(pictures[k] == pixels) << c.name << " equals " << timeline.captures[k].name;
        }
        pictures.push_back(pixels);
    }
}

// The values a watched field took, in order, with repeats dropped.
std::vector<int64_t> sequence_of(const RunResult& run, std::size_t field) {
    std::vector<int64_t> values;
    for (const WatchSample& sample : run.watch) {
        if (field < sample.values.size() && (values.empty() || values.back() != sample.values[field])) {
            values.push_back(sample.values[field]);
        }
    }
    return values;
}

// The short timeline, in `make test`, at eight times real time with only the captures' half
// seconds drawn: boot, the title screen (attract entry 1) and the credits (entry 2), START into
// the front end's title menu (screen 5), and A on its first item, an exhibition game, which
// leaves the front end (99).
const Timeline short_timeline = {
    32.0,
    8,
    "22:START;28:A",
    {{20.0, "credits"}, {26.0, "title-menu"}},
};
// The long timeline, in its own make target: the attract cycle's first six entries (the title,
// the credits, text page A, the intro, text page B, the title card), then START into the title
// menu, up twice to the data menu (3) and down three times to the Controller Pak screen (15),
// back twice, up three times to the first item and into an exhibition game.
const Timeline long_timeline = {
    150.0,
    8,
    "116:START;119:DU;120:DU;121:A;124:DD;125:DD;126:DD;127:A;134:B;138:B;140:DU;141:DU;142:DU;144:A",
    {{20.0, "credits"}, {101.0, "page-a"}, {109.0, "page-b"}, {118.0, "title-menu"}, {123.0, "data-menu"},
     {131.0, "pak-screen"}},
};

// The front-end screens the game must pass through, in order, from the watch.
constexpr int64_t title_menu_screen = 5;
constexpr int64_t data_menu_screen = 3;
constexpr int64_t pak_screen = 15;
constexpr int64_t leave_screen = 99;

TEST_F(WholeProgram, ShortTimeline) {
    const RunResult result = run("short", short_timeline, "data-short");
    expect_clean_run(result);
    expect_steady_frames(result, 4.0, short_timeline.seconds - 0.5);
    std::vector<int64_t> entries = sequence_of(result, 1);
    // The cleared 0 of boot may already be gone when the watch takes its first sample.
    if (!entries.empty() && entries.front() == 0) entries.erase(entries.begin());
    EXPECT_EQ(entries, (std::vector<int64_t>{1, 2, 3})) << "attract entries seen";
    EXPECT_EQ(sequence_of(result, 0), (std::vector<int64_t>{0, title_menu_screen, leave_screen})) << "front-end screens seen";
    expect_distinct_captures(result, short_timeline);
}

TEST_F(WholeProgram, LongTimeline) {
    if (std::getenv("BRELK_LONG_TIMELINE") == nullptr) GTEST_SKIP() << "the long timeline runs in `make whole-program-long`";
    const RunResult result = run("long", long_timeline, "data-long");
    expect_clean_run(result);
    expect_steady_frames(result, 4.0, long_timeline.seconds - 0.5);
    const std::vector<int64_t> entries = sequence_of(result, 1);
    EXPECT_GE(entries.size(), 7u) << "attract entries seen: " << ::testing::PrintToString(entries);
    for (std::size_t i = 1; i < entries.size(); ++i) EXPECT_EQ(entries[i], entries[i - 1] + 1) << "entry " << i;
    const std::vector<int64_t> screens = sequence_of(result, 0);
    const std::vector<int64_t> expected = {title_menu_screen, data_menu_screen, pak_screen, data_menu_screen,
                                           title_menu_screen, leave_screen};
    EXPECT_TRUE(std::search(screens.begin(), screens.end(), expected.begin(), expected.end()) != screens.end())
        << "front-end screens seen: " << ::testing::PrintToString(screens);
    expect_distinct_captures(result, long_timeline);
}

} // namespace

namespace {

// At the speed a player uses, every frame drawn, in the long make target: boot, whose first
// display list waits for the renderer's pipelines (more than a second on the test's software
// GPU), the title screen and the credits. Display lists, screen updates and the sound go on at
// the game's rate past that frame. (The software GPU must keep up with real time: on two cores
// the credits' first frames take seconds to draw.)
const Timeline real_time_timeline = {32.0, 1, "", {}};

TEST_F(WholeProgram, RealTimeTimeline) {
    if (std::getenv("BRELK_LONG_TIMELINE") == nullptr) GTEST_SKIP() << "the real-time run is in `make whole-program-long`";
    const fs::path dump = folder_ / "real-time" / "audio.wav";
    platform::set_environment_variable("BRELK_AUDIO_DUMP", dump.string().c_str());
    const RunResult result = run("real-time", real_time_timeline, "data-real-time");
    platform::set_environment_variable("BRELK_AUDIO_DUMP", "");
    expect_clean_run(result);
    expect_steady_frames(result, 4.0, real_time_timeline.seconds - 0.5);
    // The boot's entry may be over before the first watch line, which waits for that frame.
    std::vector<int64_t> entries = sequence_of(result, 1);
    if (!entries.empty() && entries.front() == 0) entries.erase(entries.begin());
    ASSERT_GE(entries.size(), 2u) << "attract entries seen: " << ::testing::PrintToString(entries);
    for (std::size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(entries[i], static_cast<int64_t>(i) + 1) << "entry " << i;
    EXPECT_EQ(brelk::cartridge::audio_dump_problems(dump.string(), 4, 31), "");
}

} // namespace
