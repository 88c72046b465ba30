// The whole-program test's driver: runs of the test program and the checks they share.
#include "whole_program_run.hpp"

#include <xxhash.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "cartridge/game_cartridge.hpp"
#include "display_list_check.hpp"
#include "platform/environment.hpp"
#include "platform/process.hpp"
#include "remove_tree.hpp"

namespace brelk::whole_program {

namespace fs = std::filesystem;

// A file that can't be opened gives an empty string, not an error. The callers rely on this: a
// missing dump, capture or pak note shows up as a wrong size in their checks. Binary mode keeps
// the bytes of dumps and pictures unchanged.
std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A closing newline adds no empty last line: "a\nb\n" gives two lines, and empty text gives none.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The order is part of the contract. Samples hold their values by position, so field 0 is the
// screen and field 1 the attract entry, and longer watch lists must append after these two.
std::vector<Watched> front_end_watch() {
    return {{frontend_screen_id_address, 'h', "front-end screen"}, {attract_index_address, 'w', "attract entry"}};
}

fs::path WholeProgram::folder_;
uint64_t WholeProgram::digest_ = 0;
std::vector<bool> WholeProgram::placed_;
std::string WholeProgram::setup_error_;

void WholeProgram::SetUpTestSuite() {
    // The random suffix keeps test processes that run at the same time out of each other's files.
    folder_ = fs::temp_directory_path() / ("brelk-whole-program-" + std::to_string(std::random_device{}()));
    fs::create_directories(folder_);
    // A failure here would only mark the suite's tests skipped, which CTest counts as passed: the
    // error is kept for each test's own set-up to fail on.
    try {
        const brelk::cartridge::Cartridge cartridge = brelk::cartridge::build_game_cartridge();
        // This early return leaves digest_ at 0 and placed_ empty, so cartridge_places then
        // answers false for every address.
        if (!cartridge.write_z64((folder_ / "brelk.z64").string(), setup_error_)) return;
        digest_ = XXH3_64bits(cartridge.bytes().data(), cartridge.bytes().size());
        placed_.assign(cartridge.bytes().size(), false);
        for (const auto& [offset, span] : cartridge.spans()) {
            // The second bound clips a span that reaches past the end of the image, so the flags
            // are never written out of range.
            for (uint32_t k = 0; k < span.size && offset + k < placed_.size(); ++k) placed_[offset + k] = true;
        }
    } catch (const std::exception& e) {
        setup_error_ = std::string("the cartridge was not built: ") + e.what();
    }
}

// A fatal failure here keeps the test's body from running, so no run starts without a cartridge.
void WholeProgram::SetUp() { ASSERT_TRUE(setup_error_.empty()) << setup_error_; }

bool WholeProgram::cartridge_places(uint32_t guest_address) {
    const uint32_t offset = brelk::cartridge::rom_offset_of(guest_address);
    return offset < placed_.size() && placed_[offset];
}
void WholeProgram::TearDownTestSuite() {
    const ::testing::TestSuite* suite = ::testing::UnitTest::GetInstance()->current_test_suite();
    if (suite != nullptr && suite->failed_test_count() > 0) {
        std::fprintf(stderr, "the runs' files are kept in %s\n", folder_.string().c_str());
        return;
    }
    remove_tree(folder_);
}

RunResult WholeProgram::run(const std::string& name, const Timeline& timeline, const std::string& data) {
    RunResult result;
    result.folder = folder_ / name;
    result.data = folder_ / data;
    // Files left by an earlier run of the same name would otherwise be read below as this run's
    // results. The data folder is deliberately not cleared: the short timeline's second run reads
    // the note its first run saved there.
    remove_tree(result.folder);
    fs::create_directories(result.folder);
    char digest[32];
    std::snprintf(digest, sizeof digest, "0x%016" PRIX64, digest_);
    std::string watch, captures;
    // Builds a comma-separated list such as "800C71B4:h,800C6BC8:w". The order given here is the
    // one the parser below relies on to give each printed value its type.
    for (const Watched& w : timeline.watch) {
        char entry[32];
        std::snprintf(entry, sizeof entry, "%s%08X:%c", watch.empty() ? "" : ",", w.address, w.type);
        watch += entry;
    }
    // Times are written with six decimals, so a capture at 13.0 becomes "13.000000:title-menu".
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
        {"BRELK_RDRAM_DUMP", timeline.dump_time > 0 ? std::to_string(timeline.dump_time) + ":" + (result.folder / "rdram.bin").string() : ""},
        {"BRELK_AUDIO_DUMP", (result.folder / "audio.wav").string()},
        {"VK_INSTANCE_LAYERS", "VK_LAYER_KHRONOS_validation"},
    };
    // The variables are set in this process and inherited by the program that std::system starts.
    // They outlast the run, so every entry is set again each time, even when its value is empty,
    // to replace what the previous timeline left.
    for (const auto& [variable, value] : environment) platform::set_environment_variable(variable, value.c_str());
    // A driver chosen by the caller is respected; the dummy one is only the default.
    if (std::getenv("SDL_AUDIODRIVER") == nullptr) platform::set_environment_variable("SDL_AUDIODRIVER", "dummy");
    // The test program lies beside this test, which runs in its own folder.
    const std::string program = (fs::current_path() / BRELK_TEST_PROGRAM).string();
    // Game time becomes a frame count at 60 per second, whatever the speed: 36.0 seconds gives
    // 2160 frames. The two output streams go to separate files because the watch and figures lines
    // are parsed from the error stream alone.
    const std::string command = program + " --data-dir " + (folder_ / data).string() +
                                " --speed " + std::to_string(timeline.speed) + " --frames " +
                                std::to_string(static_cast<long>(timeline.seconds * 60)) + " " +
                                (folder_ / "brelk.z64").string() + " >" + (result.folder / "out.txt").string() +
                                " 2>" + (result.folder / "err.txt").string();
    result.status = platform::system_exit_status(std::system(command.c_str()));
    result.out = read_text(result.folder / "out.txt");
    result.err = read_text(result.folder / "err.txt");
    result.frame_log = lines_of(read_text(result.folder / "frames.log"));
    const std::string dump = read_text(result.folder / "rdram.bin");
    result.dump.assign(dump.begin(), dump.end());
    for (const std::string& line : lines_of(result.err)) {
        double time = 0;
        int used = 0;
        // %n doesn't count towards sscanf's result, so 1 means the time was read, and `used` is
        // then the offset of the first item.
        if (std::sscanf(line.c_str(), "[brelk] watch t=%lf%n", &time, &used) != 1) continue;
        WatchSample sample{time, {}};
        std::istringstream rest(line.substr(static_cast<std::size_t>(used)));
        // Items are matched to the watch list by position; the text before '=' is ignored. A line
        // with fewer items gives a shorter sample, which is why sequence_of checks the field
        // against the sample's size.
        for (std::string item; rest >> item && sample.values.size() < timeline.watch.size();) {
            const std::size_t equals = item.find('=');
            const std::string value = item.substr(equals + 1);
            // Words are printed in hexadecimal, the other types in decimal. "424F4200" for a word
            // becomes 1112490496, and a double holds any 32-bit value exactly.
            const bool word = timeline.watch[sample.values.size()].type == 'w';
            sample.values.push_back(word ? static_cast<double>(std::strtoull(value.c_str(), nullptr, 16))
                                         : std::strtod(value.c_str(), nullptr));
        }
        result.watch.push_back(sample);
    }
    for (const std::string& line : lines_of(result.err)) {
        FigureSample sample{};
        unsigned long long peak = 0;
        int used = 0;
        // sscanf already returns 2 once time and peak are read, even if " cpu=" doesn't follow.
        // Only a nonzero `used` shows that the whole prefix matched.
        if (std::sscanf(line.c_str(), "[brelk] figures t=%lf peak=%llu cpu=%n", &sample.time, &peak, &used) != 2 || used == 0) continue;
        sample.peak_bytes = peak;
        std::istringstream entries(line.substr(static_cast<std::size_t>(used)));
        for (std::string entry; std::getline(entries, entry, ';');) {
            // An entry is name|id|seconds: in "main|12|3.5" the bars are at 4 and 7. An entry
            // without two separate bars is skipped.
            const std::size_t bar = entry.find('|'), last = entry.rfind('|');
            if (bar == std::string::npos || last == bar) continue;
            sample.threads.push_back({entry.substr(0, bar), std::strtoull(entry.c_str() + bar + 1, nullptr, 10),
                                      std::strtod(entry.c_str() + last + 1, nullptr)});
        }
        result.figures.push_back(std::move(sample));
    }
    return result;
}

void expect_clean_run(const RunResult& run) {
    EXPECT_EQ(run.status, 0) << run.err;
    // An exit status of 0 isn't enough, since these messages can appear in a run that still ends
    // normally; both streams are searched.
    const std::string both = run.out + run.err;
    for (const char* failure : {"==== CRASH ====", "Exiting with exit status", "Failed to find function",
                                "is not built", "is not a registered function", "Switch-case out of bounds",
                                "Unable to find a matching GBI", "Unable to find a GBI", "Validation Error",
                                "Validation Warning", "VUID-", "[brelk] fatal"}) {
        EXPECT_EQ(both.find(failure), std::string::npos) << "the run printed \"" << failure << "\":\n" << run.err;
    }
    // With the error code, a missing logs folder gives an empty loop instead of an exception. As
    // the data folder is shared between runs, a crash file from an earlier run on it fails this
    // check too.
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(run.data / "logs", ignored)) {
        EXPECT_NE(entry.path().filename().string().rfind("crash-", 0), 0u) << entry.path();
    }
}

void expect_steady_frames(const RunResult& run, double from, double to) {
    std::map<char, std::vector<double>> times;
    for (const std::string& line : run.frame_log) {
        double time = 0;
        // The first character is the kind of line and the time starts at the third. Lines before
        // `from` are dropped, which leaves start-up out of the check.
        if (line.size() > 2 && std::sscanf(line.c_str() + 2, "%lf", &time) == 1 && time >= from) {
            times[line[0]].push_back(time);
        }
    }
    for (char kind : {'D', 'S'}) {
        const std::vector<double>& t = times[kind];
        // This leaves the function, so a run without display lists is not checked for screen
        // updates.
        ASSERT_FALSE(t.empty()) << "no " << (kind == 'D' ? "display list" : "screen update") << " after " << from << " s";
        EXPECT_GE(static_cast<double>(t.size()), 20.0 * (to - from)) << kind << " lines from " << from << " to " << to << " s";
        // Starting at `from` makes the wait for the first line count as a gap; the check after the
        // loop does the same for the end. From 4 to 35.5 s, at least 630 lines of each kind are
        // needed.
        double last = from;
        for (double time : t) {
            EXPECT_LT(time - last, 1.0) << "no " << kind << " line from " << last << " s to " << time << " s";
            last = time;
        }
        EXPECT_LT(to - last, 1.0) << "the last " << kind << " line came at " << last << " s";
    }
}

void expect_distinct_captures(const RunResult& run, const Timeline& timeline) {
    std::vector<std::string> pictures;
    for (const Checkpoint& c : timeline.captures) {
        const std::string bmp = read_text(run.folder / "captures" / (c.name + ".bmp"));
        // A BMP's two headers take 54 bytes, so a larger file has pixel data. Leaving the function
        // on a missing capture also keeps pictures[k] in step with captures[k] for the message
        // below.
        ASSERT_GT(bmp.size(), 54u) << c.name << " was not captured";
        const std::string pixels = bmp.substr(54);
        bool uniform = true;
        // Compares each three-byte pixel with the first and stops at the first that differs.
        for (std::size_t i = 3; i + 3 <= pixels.size() && uniform; i += 3) uniform = pixels.compare(i, 3, pixels, 0, 3) == 0;
        EXPECT_FALSE(uniform) << c.name << " at " << c.time << " s is one colour";
        for (std::size_t k = 0; k < pictures.size(); ++k) {
            EXPECT_FALSE(pictures[k] == pixels) << c.name << " equals " << timeline.captures[k].name;
        }
        pictures.push_back(pixels);
    }
}

void expect_known_display_list_commands(const RunResult& run, const Timeline& timeline) {
    ASSERT_EQ(run.dump.size(), 8u << 20) << "no guest-memory dump at " << timeline.dump_time << " s";
    // The frame log's line of that list is written just before the dump, by the same list's
    // inspection: the last D line before the dump's time (the dump prints it to 0.01 s).
    double dumped = 0;
    for (const std::string& line : lines_of(run.err)) {
        const std::size_t at = line.rfind(" at t=");
        if (line.rfind("[brelk] RDRAM dumped to ", 0) == 0 && at != std::string::npos) {
            // The 6 is the length of " at t=". Searching from the right finds the time even if the
            // dump's path contains the same text. Without such a line `dumped` stays 0 and the
            // next check fails.
            dumped = std::strtod(line.c_str() + at + 6, nullptr);
            break;
        }
    }
    ASSERT_GE(dumped, timeline.dump_time - 0.01) << "the dump's line is missing";
    uint32_t list = 0;
    for (const std::string& line : run.frame_log) {
        double time = 0;
        unsigned address = 0;
        // Each match overwrites the one before, so the last list logged up to the dump remains.
        if (std::sscanf(line.c_str(), "D %lf %x", &time, &address) == 2 && time <= dumped + 0.01) list = address;
    }
    ASSERT_NE(list, 0u) << "no display list before the dump";
    // The top bit turns the logged address into the guest address the walk expects: 0x1000 becomes
    // 0x80001000.
    const brelk::whole_program::ListWalkResult walk = brelk::whole_program::walk_display_list(run.dump, 0x80000000u | list);
    EXPECT_TRUE(walk.ended) << "the list at " << std::hex << list << " did not end (" << std::dec << walk.commands << " commands)";
    EXPECT_GT(walk.commands, 20) << "the list at " << std::hex << list;
    std::string unknown;
    for (const std::string& line : walk.unknown) unknown += "\n  " + line;
    EXPECT_TRUE(walk.unknown.empty()) << "commands without a handler in the list at " << std::hex << list << ":" << unknown;
}

std::vector<int64_t> sequence_of(const RunResult& run, std::size_t field) {
    std::vector<int64_t> values;
    for (const WatchSample& sample : run.watch) {
        // Only neighbouring repeats are dropped: 0, 0, 1, 1, 0 gives 0, 1, 0. Fractions are cut
        // before comparing, so 1.2 and 1.9 count as one value.
        if (field < sample.values.size() && (values.empty() || values.back() != static_cast<int64_t>(sample.values[field]))) {
            values.push_back(static_cast<int64_t>(sample.values[field]));
        }
    }
    return values;
}

::testing::AssertionResult took_in_order(const RunResult& run, std::size_t field, const std::vector<int64_t>& expected) {
    const std::vector<int64_t> seen = sequence_of(run, field);
    auto at = seen.begin();
    for (int64_t value : expected) {
        at = std::find(at, seen.end(), value);
        if (at == seen.end()) {
            return ::testing::AssertionFailure() << "seen " << ::testing::PrintToString(seen) << ", expected in this order "
                                                 << ::testing::PrintToString(expected);
        }
        // Stepping past the match makes each expected value use up its own sighting. With 0, 1,
        // 99, 1, 5 seen, {1, 99, 5} passes but {99, 1, 1} fails.
        ++at;
    }
    return ::testing::AssertionSuccess();
}

int64_t last_value(const RunResult& run, std::size_t field) {
    const std::vector<int64_t> seen = sequence_of(run, field);
    return seen.empty() ? -1 : seen.back();
}

uint32_t big_endian_word(const std::string& bytes, std::size_t at) {
    uint32_t value = 0;
    // The cast to an unsigned byte stops values from 0x80 up from spreading sign bits over the
    // word. The caller must make sure that four bytes exist from `at`.
    for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
    return value;
}

std::string saved_pak_note(const std::filesystem::path& data) {
    return read_text(data / "saves" / "controllerpak_port1" / "controllerpak_file_0.bin");
}

uint32_t pak_note_checksum(const std::string& note) {
    uint32_t sum = 0;
    // Starting at 0x0C leaves out the stored checksum at 0x08. A full 1792-byte note adds 445
    // words, wrapping at 32 bits; a shorter one stops at its last whole word, and an empty one
    // gives 0.
    for (std::size_t at = 0x0C; at + 4 <= note.size() && at < 0x700; at += 4) sum += big_endian_word(note, at);
    return sum;
}

} // namespace brelk::whole_program
