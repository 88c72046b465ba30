// The program's Windows-only behaviour: the data folder under %APPDATA% on a UTF-16 path, the
// log file fed through the named pipes of the captured streams, and the crash filter's report.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "brelk/crash.hpp"
#include "brelk/log.hpp"

namespace program_win32_test {
namespace {

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A fresh folder whose name no single-byte code page holds ("Brelk 田中 é <n>").
std::filesystem::path make_non_ascii_folder() {
    static int counter = 0;
    const std::wstring name = L"Brelk \u7530\u4E2D \u00E9 " + std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(++counter);
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / name;
    std::filesystem::create_directories(folder);
    return folder;
}

// Removes a test folder. Under wine a program that has ended may keep its standard streams' files
// open for a moment longer (wineserver closes them after the process is reported gone), and
// removing the folder meanwhile fails with a sharing violation: it is tried again for a while.
void remove_folder(const std::filesystem::path& folder) {
    std::error_code error;
    for (int attempt = 0; attempt < 50; ++attempt) {
        std::filesystem::remove_all(folder, error);
        if (!error) return;
        Sleep(100);
    }
    ADD_FAILURE() << "the test folder could not be removed: " << error.message();
}

struct RunResult {
    DWORD status = 0;
    std::string err;
};

// Runs the program with `arguments` and the environment variables `variables` set, its standard
// output and error sent to files; the test fails if it does not end within a minute.
RunResult run_program(const std::filesystem::path& folder, const std::wstring& arguments,
                      const std::vector<std::pair<std::wstring, std::wstring>>& variables) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const std::filesystem::path out_path = folder / "stdout.txt";
    const std::filesystem::path err_path = folder / "stderr.txt";
    HANDLE out = CreateFileW(out_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    HANDLE err = CreateFileW(err_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    for (const auto& [name, value] : variables) SetEnvironmentVariableW(name.c_str(), value.c_str());

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out;
    startup.hStdError = err;
    std::wstring command = L"\"" + std::filesystem::path(BRELK_BINARY).wstring() + L"\" " + arguments;
    PROCESS_INFORMATION process{};
    RunResult result;
    const BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                        folder.c_str(), &startup, &process);
    for (const auto& variable : variables) SetEnvironmentVariableW(variable.first.c_str(), nullptr);
    CloseHandle(out);
    CloseHandle(err);
    EXPECT_TRUE(started) << "CreateProcessW failed with " << GetLastError();
    if (!started) return result;
    if (WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0) {
        TerminateProcess(process.hProcess, 1);
        ADD_FAILURE() << "the program did not end";
    }
    GetExitCodeProcess(process.hProcess, &result.status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    result.err = read_file(err_path);
    return result;
}

TEST(WindowsProgram, DataFolderIsUnderAppDataAndTheLogFileGetsWhatStandardErrorShows) {
    const std::filesystem::path appdata = make_non_ascii_folder();
    const std::filesystem::path logs = appdata / L"BrelkZirera" / L"logs";
    const std::vector<std::pair<std::wstring, std::wstring>> variables = {{L"APPDATA", appdata.wstring()}};
    // Smoke mode without a stored ROM ends at once with status 1 and no message box.
    const RunResult first = run_program(appdata, L"--frames 1", variables);
    EXPECT_EQ(first.status, 1u);
    EXPECT_NE(first.err.find("[brelk] Brelk 64: Rekindled "), std::string::npos) << first.err;
    EXPECT_NE(first.err.find("No ROM stored yet."), std::string::npos) << first.err;

    ASSERT_TRUE(std::filesystem::is_directory(logs));
    EXPECT_TRUE(std::filesystem::exists(appdata / L"BrelkZirera" / L"general.json"));
    const std::string log = read_file(logs / L"brelk.log");
    EXPECT_NE(log.find("[brelk] Brelk 64: Rekindled "), std::string::npos) << log;
    EXPECT_NE(log.find("No ROM stored yet."), std::string::npos) << log;

    // Each run moves the previous logs one place on.
    run_program(appdata, L"--frames 1", variables);
    run_program(appdata, L"--frames 1", variables);
    EXPECT_TRUE(std::filesystem::exists(logs / L"brelk.1.log"));
    EXPECT_TRUE(std::filesystem::exists(logs / L"brelk.2.log"));
    EXPECT_EQ(read_file(logs / L"brelk.2.log"), log);
    remove_folder(appdata);
}

// Outside smoke mode a fatal error shows an error box, which under wine draws and waits for a
// click; with the switch every test run sets, it is reported and the program ends at once.
TEST(WindowsProgram, FatalErrorOutsideSmokeModeReportsItsBoxInsteadOfWaiting) {
    const std::filesystem::path folder = make_non_ascii_folder();
    const RunResult result = run_program(folder, L"--data-dir data --bogus", {});
    EXPECT_EQ(result.status, 1u);
    EXPECT_NE(result.err.find("Unknown option: --bogus"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("[brelk] error box not shown (BRELK_NO_DIALOGS is set)"), std::string::npos) << result.err;
    remove_folder(folder);
}

// The crash child of the test below: the same test program, run again by the death test, finds
// its folder in the environment that the parent set.
std::filesystem::path crash_folder() {
    wchar_t buffer[MAX_PATH * 2] = {};
    if (GetEnvironmentVariableW(L"BRELK_TEST_CRASH_FOLDER", buffer, MAX_PATH * 2) > 0) return buffer;
    const std::filesystem::path folder = make_non_ascii_folder();
    SetEnvironmentVariableW(L"BRELK_TEST_CRASH_FOLDER", folder.c_str());
    return folder;
}

[[noreturn]] void crash_child(const std::filesystem::path& folder) {
    _wputenv_s(L"BRELK_CRASH_AFTER", L"0");  // the C library's copy, which getenv reads
    brelk::log::init(folder, false);
    brelk::crash::install();
    Sleep(30000);
    ExitProcess(0);
}

TEST(WindowsCrashDeathTest, FilterWritesItsReportIntoTheLogsFolder) {
    const std::filesystem::path folder = crash_folder();
    EXPECT_EXIT(crash_child(folder), ::testing::ExitedWithCode(static_cast<int>(0xC0000005u)),
                "\\(ACCESS_VIOLATION\\) on thread");
    SetEnvironmentVariableW(L"BRELK_TEST_CRASH_FOLDER", nullptr);

    std::vector<std::filesystem::path> reports;
    for (const auto& entry : std::filesystem::directory_iterator(folder / L"logs")) {
        if (entry.path().filename().wstring().rfind(L"crash-", 0) == 0) reports.push_back(entry.path());
    }
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(std::regex_match(reports[0].filename().string(), std::regex(R"(crash-\d{8}-\d{6}\.txt)")));
    const std::string report = read_file(reports[0]);
    EXPECT_NE(report.find("[brelk] exception 0xC0000005 (ACCESS_VIOLATION) on thread "), std::string::npos) << report;
    EXPECT_NE(report.find("\"Crash timer\""), std::string::npos) << report;
    EXPECT_NE(report.find("[brelk] write of 0x0000000000000000"), std::string::npos) << report;
    EXPECT_NE(report.find("[brelk] r12="), std::string::npos) << report;
    EXPECT_NE(report.find("[brelk] stack:"), std::string::npos) << report;
    EXPECT_NE(report.find("[brelk] ==== END CRASH ===="), std::string::npos) << report;
    const std::string log = read_file(folder / L"logs" / L"brelk.log");
    EXPECT_NE(log.find("[brelk] BRELK_CRASH_AFTER: crashing on purpose"), std::string::npos) << log;
    EXPECT_NE(log.find("[brelk] crash report saved to "), std::string::npos) << log;
    remove_folder(folder);
}

} // namespace
} // namespace program_win32_test
