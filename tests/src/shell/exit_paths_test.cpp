// Whichever way the program ends, every line written before the end reaches the caller's stream
// and the log file: the runtime's quick exit, the end of a shut-down that a game thread did not
// follow, a trap of translated code and a normal exit, each right after a burst of output from
// another thread that fills the capture's pipe. Each case writes to one stream, the one its way
// out reports on: the log interleaves the two streams by the chunk, which may split lines.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "brelk/log.hpp"
#include "platform/process.hpp"
#include "vesper/error_handling.hpp"
#include "zirera/traps.hpp"

namespace {

// More than a pipe holds, so that the pump is behind when the end comes.
constexpr int burst_lines = 3000;

std::string burst_line(int i) { return "line " + std::to_string(i) + " of the game thread's burst"; }

struct ExitPath {
    const char* name;
    void (*end)();
    int status;
    // The last line of the run, written by the way out itself.
    const char* last_line;
    // Standard output instead of standard error, where the trap reports.
    bool on_output = false;
};

const ExitPath exit_paths[] = {
    {"RuntimeQuickExit", [] { vesper::error_handling::quick_exit("audio_heap.cpp", 42, "alHeapAlloc", 1); }, 1,
     "Exiting with exit status '1'. Function alHeapAlloc, at file audio_heap.cpp:42"},
    {"ShutdownWithoutCleanup",
     [] {
         std::fprintf(stderr, "A game thread did not stop at shutdown; ending without cleanup\n");
         platform::quick_exit(0);
     },
     0, "A game thread did not stop at shutdown; ending without cleanup"},
    {"TrapOfTranslatedCode", [] { do_break(0x80001234u); }, 1, "Encountered break at original vram 0x80001234", true},
    {"NormalExit",
     [] {
         std::fprintf(stderr, "the last line before a normal exit\n");
         std::exit(3);
     },
     3, "the last line before a normal exit"},
};

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every line of the burst and the last line are in `text`.
bool holds_everything(std::string text, const ExitPath& path) {
    // Windows writes the streams in text mode: the log holds their line ends as \r\n.
    for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) text.erase(at, 1);
    if (text.find(std::string(path.last_line) + "\n") == std::string::npos) return false;
    for (int i = 0; i < burst_lines; ++i) {
        if (text.find(burst_line(i) + "\n") == std::string::npos) return false;
    }
    return true;
}

// The child: its log in `folder`, a burst from a game-like thread, then the way out.
[[noreturn]] void run_and_end(const std::filesystem::path& folder, const ExitPath& path) {
    brelk::log::init(folder, false);
    // One write of the whole burst: it returns with the pipe still full.
    std::thread burst([&] {
        std::string text;
        for (int i = 0; i < burst_lines; ++i) text += burst_line(i) + "\n";
        std::fwrite(text.data(), 1, text.size(), path.on_output ? stdout : stderr);
    });
    burst.join();
    path.end();
    std::abort();
}

void PrintTo(const ExitPath& path, std::ostream* out) { *out << path.name; }

class ExitPathsDeathTest : public ::testing::TestWithParam<ExitPath> {};

TEST_P(ExitPathsDeathTest, EveryLineWrittenBeforeTheEndReachesTheCallersStreamAndTheLog) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const ExitPath& path = GetParam();
    // The death test runs this body again in a child process, which finds the same folder.
    const std::filesystem::path folder = std::filesystem::current_path() / (std::string("exit-paths-") + path.name);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    // The death test sees standard error only; standard output goes on to the test's own.
    EXPECT_EXIT(run_and_end(folder, path), ::testing::ExitedWithCode(path.status),
                ::testing::Truly([&](const std::string& err) { return path.on_output || holds_everything(err, path); }));
    const std::string log = read_file(folder / "logs" / "brelk.log");
    EXPECT_TRUE(holds_everything(log, path)) << log.size() << " bytes in the log, ending: "
                                             << log.substr(log.size() > 300 ? log.size() - 300 : 0);
    std::filesystem::remove_all(folder, ignored);
}

INSTANTIATE_TEST_SUITE_P(Ends, ExitPathsDeathTest, ::testing::ValuesIn(exit_paths),
                         [](const ::testing::TestParamInfo<ExitPath>& info) { return std::string(info.param.name); });

} // namespace
