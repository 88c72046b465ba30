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
#include <sstream>
#include <string>
#include <vector>

#include "cartridge/game_cartridge.hpp"
#include "front_end/services.hpp"
#include "match_flow/services.hpp"
#include "platform/environment.hpp"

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
        folder_ = fs::temp_directory_path() / ("brelk-whole-program-" + std::to_string(std::rand()) + "-" +
                                               std::to_string(XXH3_64bits(&folder_, sizeof folder_) & 0xFFFF));
        fs::create_directories(folder_);
        const brelk::cartridge::Cartridge cartridge = brelk::cartridge::build_game_cartridge();
        std::string error;
        ASSERT_TRUE(cartridge.write_z64((folder_ / "brelk.z64").string(), error)) << error;
        digest_ = XXH3_64bits(cartridge.bytes().data(), cartridge.bytes().size());
    }
    static void TearDownTestSuite() {
        std::error_code ignored;
        if (!::testing::Test::HasFailure()) fs::remove_all(folder_, ignored);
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
        const std::string command = std::string(BRELK_TEST_PROGRAM) + " --data-dir " + (folder_ / data).string() +
                                    " --speed " + std::to_string(timeline.speed) + " --frames " +
                                    std::to_string(static_cast<long>(timeline.seconds * 60)) + " " +
                                    (folder_ / "brelk.z64").string() + " >" + (result.folder / "out.txt").string() +
                                    " 2>" + (result.folder / "err.txt").string();
        const int raw = std::system(command.c_str());
        // The C library's status: the exit code itself on Windows, a wait status elsewhere.
        result.status = raw;
#ifdef WEXITSTATUS
        if (raw != -1) result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
#endif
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
                                "Unable to find a matching GBI", "Unable to find a GBI", "Validation Error",
                                "Validation Warning", "VUID-", "[brelk] fatal", "switch_error"}) {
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
            EXPECT_NE(pictures[k], pixels) << c.name << " equals " << timeline.captures[k].name;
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

// The short timeline, in `make test`: boot, the title screen (attract entry 1) and the credits
// (entry 2), at eight times real time with only the captures' half seconds drawn.
const Timeline short_timeline = {
    24.0,
    8,
    "",
    {{8.0, "title"}, {20.0, "credits"}},
};
// The long timeline, in its own make target: the attract cycle through its first ten entries.
const Timeline long_timeline = {
    150.0,
    8,
    "",
    {{8.0, "title"}, {20.0, "credits"}, {40.0, "entry3"}, {70.0, "entry4"}, {100.0, "entry5"}, {140.0, "entry6"}},
};

TEST_F(WholeProgram, ShortTimeline) {
    const RunResult result = run("short", short_timeline, "data-short");
    expect_clean_run(result);
    expect_steady_frames(result, 4.0, short_timeline.seconds - 0.5);
    EXPECT_EQ(sequence_of(result, 1), (std::vector<int64_t>{0, 1, 2})) << "attract entries seen";
    expect_distinct_captures(result, short_timeline);
}

TEST_F(WholeProgram, LongTimeline) {
    if (std::getenv("BRELK_LONG_TIMELINE") == nullptr) GTEST_SKIP() << "the long timeline runs in `make whole-program-long`";
    const RunResult result = run("long", long_timeline, "data-long");
    expect_clean_run(result);
    expect_steady_frames(result, 4.0, long_timeline.seconds - 0.5);
    const std::vector<int64_t> entries = sequence_of(result, 1);
    EXPECT_GE(entries.size(), 6u) << "attract entries seen: " << ::testing::PrintToString(entries);
    for (std::size_t i = 1; i < entries.size(); ++i) EXPECT_EQ(entries[i], entries[i - 1] + 1) << "entry " << i;
    expect_distinct_captures(result, long_timeline);
}

} // namespace
