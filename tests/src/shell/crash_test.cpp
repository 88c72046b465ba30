// Crash reports: a deliberate fault in a child process writes a report naming the thread and
// address; two faults in the same second keep both reports.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <thread>

#include "brelk/crash.hpp"
#include "brelk/log.hpp"
#include "test_support.hpp"

namespace {

// Forks a child that installs the crash filter with BRELK_CRASH_AFTER=0 and waits to be faulted.
int crash_child(const std::filesystem::path& data_folder) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::setenv("BRELK_CRASH_AFTER", "0", 1);
        brelk::log::init(data_folder, false);
        brelk::crash::install();
        std::this_thread::sleep_for(std::chrono::seconds(30));
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return status;
}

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
    ASSERT_EQ(found.size(), 1u);
    EXPECT_TRUE(std::regex_match(found[0].filename().string(), std::regex(R"(crash-\d{8}-\d{6}\.txt)")));
    const std::string report = brelk_test::read_file(found[0]);
    EXPECT_NE(report.find("(ACCESS_VIOLATION) on thread "), std::string::npos) << report;
    EXPECT_NE(report.find("\"Crash timer\""), std::string::npos) << report;
    EXPECT_NE(report.find("[brelk] write of 0x0000000000000000"), std::string::npos) << report;
    EXPECT_NE(report.find("[brelk] rax="), std::string::npos);
    EXPECT_NE(report.find("[brelk] stack:\n  #00 "), std::string::npos);
    const std::string log = brelk_test::read_file(folder / "logs" / "brelk.log");
    EXPECT_NE(log.find("[brelk] BRELK_CRASH_AFTER: crashing on purpose"), std::string::npos);
    EXPECT_NE(log.find("[brelk] crash report saved to "), std::string::npos);
}

TEST(CrashReport, TwoFaultsInOneSecondKeepBothReports) {
    const std::filesystem::path folder = brelk_test::make_temp_folder();
    crash_child(folder);
    crash_child(folder);
    EXPECT_EQ(reports(folder / "logs").size(), 2u);
}

} // namespace
