// Crash reports: a deliberate fault in a child process writes a report naming the thread and
// address, with a stack for every thread; two faults in the same second keep both reports.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <regex>
#include <sstream>
#include <thread>

#include "brelk/crash.hpp"
#include "brelk/log.hpp"
#include "platform/thread.hpp"
#include "test_support.hpp"

// Known places for the child's extra threads to wait in; exported, so the report names them.
namespace crash_test {
extern "C" {
// Checks crash reports by letting forked children die and reading the files they leave. A child
// sets up logging and the crash filter, then faults either through the crash timer or by writing
// to a chosen address, while the parent waits and gets the raw wait status. The extern "C"
// functions hold extra threads in places whose names the tests look for in the stacks. Those
// threads and the environment variables are set up after the fork, so the test process itself
// stays unchanged.
__attribute__((noinline)) void brelk_test_wait_on_pipe(int fd, std::atomic<int>* ready) {
    ready->fetch_add(1);
    char byte = 0;
    // Only end of file (0) ends the loop; a read interrupted by a signal returns -1 and is tried
    // again. The write end stays open in this same process and nothing is written, so the thread
    // remains here after it has answered a signal.
    while (::read(fd, &byte, 1) != 0) {
    }
}

__attribute__((noinline)) void brelk_test_wait_deaf(std::atomic<int>* ready) {
    sigset_t all;
    sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, nullptr);
    // The count rises only after the mask is in place. Counting earlier would let the crash start
    // while this thread could still answer, and the report would then hold a stack for it.
    ready->fetch_add(1);
    // pause returns after a signal handler has run, so it needs the loop to stay.
    for (;;) ::pause();
}

__attribute__((noinline)) void brelk_test_wait_on_condition(std::atomic<int>* ready) {
    static std::mutex mutex;
    static std::condition_variable never;
    std::unique_lock lock(mutex);
    ready->fetch_add(1);
    // Nothing notifies this condition, and the loop takes care of spurious wakeups. The wait
    // releases the mutex, so the thread sleeps without holding it.
    for (;;) never.wait(lock);
}
}

namespace {

// Starts two named threads that block in the functions above (and, when `deaf`, a third that
// blocks every signal), and returns once all of them wait there.
void start_waiters(bool deaf) {
    // Static, because the detached threads go on using the counter and the pipe after this
    // function has returned. It also lets the lambdas reach them without a capture.
    static std::atomic<int> ready{0};
    static int pipe_ends[2];
    // An ordinary exit makes WIFSIGNALED false in the parent, so a failed setup shows up as a test
    // failure.
    if (::pipe(pipe_ends) != 0) ::_exit(3);
    std::thread([] {
        platform::set_current_thread_name("Pipe waiter");
        brelk_test_wait_on_pipe(pipe_ends[0], &ready);
    }).detach();
    std::thread([] {
        // Linux keeps at most 15 characters of a thread name; this one has 14, so the report can
        // show it whole.
        platform::set_current_thread_name("Condition wait");
        brelk_test_wait_on_condition(&ready);
    }).detach();
    if (deaf) {
        std::thread([] {
            platform::set_current_thread_name("Deaf thread");
            brelk_test_wait_deaf(&ready);
        }).detach();
    }
    while (ready.load() < (deaf ? 3 : 2)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Forks a child that installs the crash filter with BRELK_CRASH_AFTER=0 and waits to be faulted.
enum class Waiters { none, answering, with_deaf };

// `variables` are set in the child before the trace variables are read.
using Variables = std::vector<std::pair<std::string, std::string>>;

// Returns the raw status from waitpid, to be read with WIFSIGNALED. The logs and reports stay
// under data_folder for the caller to inspect.
int crash_child(const std::filesystem::path& data_folder, Waiters waiters = Waiters::none,
                const Variables& variables = {}) {
    const pid_t child = ::fork();
    if (child == 0) {
        // The threads must start on this side of the fork, since a forked child has only a copy of
        // the thread that called fork.
        if (waiters != Waiters::none) start_waiters(waiters == Waiters::with_deaf);
        for (const auto& [name, value] : variables) ::setenv(name.c_str(), value.c_str(), 1);
        ::setenv("BRELK_CRASH_AFTER", "0", 1);
        brelk::log::init(data_folder, false);
        brelk::crash::init_trace();
        brelk::crash::install();
        // The fault comes from another thread, the crash timer, while this one sleeps. If it fails
        // to come, the child exits with 0 after 30 seconds and the test fails instead of hanging.
        std::this_thread::sleep_for(std::chrono::seconds(30));
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return status;
}

// The order of the result is unspecified, as it follows the directory iterator. The prefix keeps
// brelk.log out, and a missing logs folder throws.
std::vector<std::filesystem::path> reports(const std::filesystem::path& logs) {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(logs)) {
        if (entry.path().filename().string().rfind("crash-", 0) == 0) found.push_back(entry.path());
    }
    return found;
}

TEST(CrashReport, DeliberateFaultWritesAReportNamingThreadAndAddress) {
    const std::filesystem::path folder = brelk_test::make_temp_folder();
    const int status = crash_child(folder);
    EXPECT_TRUE(WIFSIGNALED(status));
    const auto found = reports(folder / "logs");
    // Fatal on purpose: found[0] below would be out of range if no report had been written.
    ASSERT_EQ(found.size(), 1u);
    // regex_match must cover the whole name, so a lone report has to carry the plain name of 8 and
    // 6 digits with nothing added.
    EXPECT_TRUE(std::regex_match(found[0].filename().string(), std::regex(R"(crash-\d{8}-\d{6}\.txt)")));
    const std::string report = brelk_test::read_file(found[0]);
    EXPECT_NE(report.find("(ACCESS_VIOLATION) on thread "), std::string::npos) << report;
    EXPECT_NE(report.find("\"Crash timer\""), std::string::npos) << report;
    // The deliberate fault writes through a null pointer, hence sixteen zeros for the address.
    EXPECT_NE(report.find("[brelk] write of 0x0000000000000000"), std::string::npos) << report;
    EXPECT_NE(report.find("[brelk] rax="), std::string::npos);
    EXPECT_NE(report.find("[brelk] stack:\n  #00 "), std::string::npos);
    const std::string log = brelk_test::read_file(folder / "logs" / "brelk.log");
    EXPECT_NE(log.find("[brelk] BRELK_CRASH_AFTER: crashing on purpose"), std::string::npos);
    EXPECT_NE(log.find("[brelk] crash report saved to "), std::string::npos);
}

// The frame lines ("  #NN ...") that follow the first line matching `header`.
std::vector<std::string> frames_under(const std::string& report, const std::regex& header) {
    std::vector<std::string> frames;
    std::istringstream lines(report);
    std::string line;
    bool inside = false;
    while (std::getline(lines, line)) {
        if (inside) {
            // The first line that is not a frame closes the block, so frames of the next thread
            // are not counted for this one.
            if (line.rfind("  #", 0) != 0) break;
            frames.push_back(line);
        } else {
            // The header has to match as a whole line and is not collected itself. An empty result
            // means either that no header matched or that no frame followed it.
            inside = std::regex_match(line, header);
        }
    }
    return frames;
}

// A substring is enough, since a frame line holds more than the function's name.
bool any_names(const std::vector<std::string>& frames, const std::string& function) {
    for (const std::string& frame : frames) {
        if (frame.find(function) != std::string::npos) return true;
    }
    return false;
}

TEST(CrashReport, EveryThreadGetsItsStack) {
    const std::filesystem::path folder = brelk_test::make_temp_folder();
    EXPECT_TRUE(WIFSIGNALED(crash_child(folder, Waiters::answering)));
    const auto found = reports(folder / "logs");
    ASSERT_EQ(found.size(), 1u);
    const std::string report = brelk_test::read_file(found[0]);
    // The block under the plain "stack:" header belongs to the faulting thread, so it must name
    // the function that raised the fault. The waiters have headers of their own.
    EXPECT_TRUE(any_names(frames_under(report, std::regex(R"(\[brelk\] stack:)")), "raise_access_violation")) << report;
    const struct {
        const char* name;
        const char* function;
    } waiters[] = {{"Pipe waiter", "brelk_test_wait_on_pipe"}, {"Condition wait", "brelk_test_wait_on_condition"}};
    for (const auto& waiter : waiters) {
        // The closing quote belongs to the pattern, so a longer thread name that merely starts the
        // same way does not match.
        const auto frames = frames_under(report, std::regex(std::string(R"(\[brelk\] thread \d+ ")") + waiter.name + "\""));
        EXPECT_FALSE(frames.empty()) << waiter.name << "\n" << report;
        EXPECT_TRUE(any_names(frames, waiter.function)) << waiter.name << "\n" << report;
    }
    // Every other thread (the main thread and the log pumps too) answered with its stack.
    EXPECT_EQ(report.find("(no stack"), std::string::npos) << report;
    std::istringstream lines(report);
    std::string line, header;
    int threads = 0;
    while (std::getline(lines, line)) {
        // A non-empty header means the previous line introduced a thread, so this line has to be
        // its frame #00. Two headers in a row fail here, because the first has no stack.
        if (!header.empty()) {
            EXPECT_EQ(line.rfind("  #00 ", 0), 0u) << header;
        }
        header = line.rfind("[brelk] thread ", 0) == 0 ? line : std::string();
        // The comparison adds 1 for a header line and 0 for any other.
        threads += !header.empty();
    }
    // The two waiters and the main thread make three; further threads may add to that.
    EXPECT_GE(threads, 3);
}

TEST(CrashReport, ThreadThatDoesNotAnswerIsReportedWithoutStack) {
    const std::filesystem::path folder = brelk_test::make_temp_folder();
    EXPECT_TRUE(WIFSIGNALED(crash_child(folder, Waiters::with_deaf)));
    const auto found = reports(folder / "logs");
    ASSERT_EQ(found.size(), 1u);
    const std::string report = brelk_test::read_file(found[0]);
    // The pattern spans two lines, tying the missing stack to this thread's header and not to some
    // other thread.
    EXPECT_TRUE(std::regex_search(report, std::regex(R"(\[brelk\] thread \d+ "Deaf thread"\n  \(no stack: the thread did not answer\)\n)")))
        << report;
    // The others still answer.
    EXPECT_TRUE(any_names(frames_under(report, std::regex(R"(\[brelk\] thread \d+ "Pipe waiter")")), "brelk_test_wait_on_pipe"))
        << report;
}

TEST(CrashReport, TraceSectionFollowsTheTraceVariablesAndItsFileStaysInTheLogsFolder) {
    // The rows show that "1" switches tracing on and "yes" does not, and that an accepted trace
    // file name switches it on without BRELK_TRACE. A refused file name leaves it off.
    const struct {
        Variables variables;
        bool traced;
        const char* trace_file;  // expected under the logs folder, or null
    } cases[] = {
        {{{"BRELK_TRACE", "1"}}, true, nullptr},
        {{{"BRELK_TRACE", "yes"}}, false, nullptr},
        {{{"BRELK_TRACE_FILE", "trace.txt"}}, true, "trace.txt"},
        {{{"BRELK_TRACE_FILE", "../trace.txt"}, {"BRELK_COVERAGE_FILE", "/coverage.txt"}}, false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variables[0].first + "=" + c.variables[0].second);
        const std::filesystem::path folder = brelk_test::make_temp_folder();
        EXPECT_TRUE(WIFSIGNALED(crash_child(folder, Waiters::none, c.variables)));
        const auto found = reports(folder / "logs");
        ASSERT_EQ(found.size(), 1u);
        const std::string report = brelk_test::read_file(found[0]);
        // The search text joins the trace line to the end marker, so it also proves that the
        // section comes last and is empty. Comparing the result with the flag checks presence and
        // absence in one step.
        EXPECT_EQ(report.find("[brelk] last 0 trace events on this thread (oldest first):\n[brelk] ==== END CRASH ====") !=
                      std::string::npos,
                  c.traced)
            << report;
        if (c.trace_file) {
            EXPECT_TRUE(std::filesystem::exists(folder / "logs" / c.trace_file));
        }
        if (c.variables[0].second == "../trace.txt") {
            // Resolved from the logs folder, "../trace.txt" would land exactly here.
            EXPECT_FALSE(std::filesystem::exists(folder / "trace.txt"));
            const std::string log = brelk_test::read_file(folder / "logs" / "brelk.log");
            EXPECT_NE(log.find("[brelk] BRELK_TRACE_FILE refused: \"../trace.txt\""), std::string::npos) << log;
            EXPECT_NE(log.find("[brelk] BRELK_COVERAGE_FILE refused: \"/coverage.txt\""), std::string::npos)
                << log;
        }
    }
}

// Forks a child that installs the crash filter, takes `base` as the guest memory's base and
// writes to `target`.
int fault_child(const std::filesystem::path& data_folder, uintptr_t base, uintptr_t target) {
    const pid_t child = ::fork();
    if (child == 0) {
        brelk::log::init(data_folder, false);
        brelk::crash::install();
        // The base is only recorded for address arithmetic; no memory is mapped there, so the test
        // may pass a made-up value.
        brelk::crash::set_rdram_base(reinterpret_cast<const uint8_t*>(base));
        *reinterpret_cast<volatile uint8_t*>(target) = 1;
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return status;
}

TEST(CrashReport, FaultInsideGuestMemoryNamesTheN64Address) {
    // A page nobody may touch stands for the faulting byte of guest memory.
    void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // mmap reports failure with MAP_FAILED, which is not null. The child inherits this mapping
    // through fork, so the same address faults there too.
    ASSERT_NE(page, MAP_FAILED);
    const uintptr_t target = reinterpret_cast<uintptr_t>(page);
    char address[32];
    std::snprintf(address, sizeof address, "0x%016llx", static_cast<unsigned long long>(target));
    // In the first row the base lies 0x123454 below the target, so the offset is 0x123454 and the
    // N64 address 0x80000000 + 0x123454 = 0x80123454. In the second the base lies one page above
    // the target, the offset would be -4096, and no N64 address may be printed.
    const struct {
        uintptr_t base;
        std::string access_line;
    } cases[] = {
        {target - 0x123454, std::string("[brelk] write of ") + address +
                                "  = N64 address 0x80123454 (rdram offset 0x123454)\n"},
        // Below the base, outside the reservation: the host address alone.
        {target + 4096, std::string("[brelk] write of ") + address + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.access_line);
        const std::filesystem::path folder = brelk_test::make_temp_folder();
        EXPECT_TRUE(WIFSIGNALED(fault_child(folder, c.base, target)));
        const auto found = reports(folder / "logs");
        ASSERT_EQ(found.size(), 1u);
        const std::string report = brelk_test::read_file(found[0]);
        // The expected text ends with the newline, so in the second row an N64 address added after
        // the host address would fail the test.
        EXPECT_NE(report.find(c.access_line), std::string::npos) << report;
        char base_line[64];
        std::snprintf(base_line, sizeof base_line, "[brelk] rdram base=%p\n", reinterpret_cast<void*>(c.base));
        EXPECT_NE(report.find(base_line), std::string::npos) << report;
    }
    ::munmap(page, 4096);
}

// The children run one after the other, as crash_child waits for its child to end. When both fall
// in one second the time in the name is the same, so the second report needs a different name or
// it would replace the first.
TEST(CrashReport, TwoFaultsInOneSecondKeepBothReports) {
    const std::filesystem::path folder = brelk_test::make_temp_folder();
    crash_child(folder);
    crash_child(folder);
    EXPECT_EQ(reports(folder / "logs").size(), 2u);
}

} // namespace
} // namespace crash_test
