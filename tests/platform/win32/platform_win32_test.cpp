// Windows-only behaviour of the platform layer: guest memory reservation, code patching, thread
// descriptions, the multimedia timer, UTF-16 environment values and named-pipe stream capture.
#include "platform/clock.hpp"
#include "platform/code_patch.hpp"
#include "platform/console_capture.hpp"
#include "platform/crash_handler.hpp"
#include "platform/dialogs.hpp"
#include "platform/environment.hpp"
#include "platform/memory.hpp"
#include "platform/semaphore.hpp"
#include "platform/text.hpp"
#include "platform/thread.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

namespace platform_win32_test {
namespace {

TEST(Win32Memory, GuestWindowIsReservedAndCommittedInPart) {
    void* base = platform::reserve_address_space(4ull << 30);
    ASSERT_NE(base, nullptr);
    ASSERT_TRUE(platform::protect(base, 512ull << 20, platform::Protection::ReadWrite));
    // The last byte of the window; volatile keeps the store although nothing reads it back.
    static_cast<volatile unsigned char*>(base)[(512ull << 20) - 1] = 7;
    MEMORY_BASIC_INFORMATION info{};
    // Asks about the first address past the window. It must still be only reserved, which shows
    // that the protect call committed 512 MiB and not the whole 4 GiB.
    ASSERT_NE(VirtualQuery(static_cast<char*>(base) + (512ull << 20), &info, sizeof info), 0u);
    EXPECT_EQ(info.State, static_cast<DWORD>(MEM_RESERVE));
    EXPECT_TRUE(platform::release_address_space(base, 4ull << 30));
}

// Kept out of line so that there is a body to overwrite and a real call to reach it.
__attribute__((noinline, aligned(16))) int answer() { return 1; }

TEST(Win32CodePatch, WrittenCodeRunsAndLibrariesAreDlls) {
    // mov eax, 2; ret: written over a function, then called.
    const unsigned char returns_two[] = {0xB8, 0x02, 0x00, 0x00, 0x00, 0xC3};
    // The volatile pointer makes the compiler load the address and call it, instead of assuming
    // that the result is still 1.
    int (*volatile call_answer)() = answer;
    ASSERT_TRUE(platform::write_code(reinterpret_cast<void*>(answer), returns_two, sizeof returns_two));
    EXPECT_EQ(call_answer(), 2);
    EXPECT_STREQ(platform::native_library_extension(), ".dll");
}

TEST(Win32Semaphore, WaitTimesOutUntilSignalled) {
    platform::Semaphore semaphore;
    EXPECT_FALSE(semaphore.wait_for(50));
    // Given before the second wait starts, so that wait succeeds only if the semaphore remembers
    // the signal.
    semaphore.signal();
    EXPECT_TRUE(semaphore.wait_for(1000));
}

TEST(Win32Text, Utf16RoundTripKeepsEveryCharacter) {
    // Mixes characters of one to four bytes: 17 bytes become 9 UTF-16 units, the last character
    // taking two of them.
    const std::string text = "\xC3\xA9t\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8E\xAE";
    EXPECT_EQ(platform::utf8_to_utf16(text), std::u16string(u"\u00E9t\u00E9 \u65E5\u672C \U0001F3AE"));
    EXPECT_EQ(platform::utf16_to_utf8(platform::utf8_to_utf16(text)), text);
}

TEST(Win32Thread, DescriptionIsWhatTheDebuggerAndCrashReportRead) {
    using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);
    // Looked up at run time because older Windows versions lack the function; linking to it
    // directly would keep the program from starting there.
    const auto get_description = reinterpret_cast<GetDescription>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
    if (get_description == nullptr) GTEST_SKIP() << "this Windows has no thread descriptions";
    // Runs on a thread of its own, so the test runner's thread keeps its name. A failed ASSERT
    // leaves only this lambda, and the join still follows.
    std::thread([&] {
        platform::set_current_thread_name("Log pump (stdout)");
        PWSTR description = nullptr;
        ASSERT_TRUE(SUCCEEDED(get_description(GetCurrentThread(), &description)));
        EXPECT_EQ(std::wstring(description), L"Log pump (stdout)");
        // Windows allocates the description for the caller, who has to free it with LocalFree.
        LocalFree(description);
        EXPECT_EQ(platform::current_thread_name(), "Log pump (stdout)");
        EXPECT_EQ(platform::current_thread_id(), GetCurrentThreadId());
    }).join();
}

TEST(Win32Timer, ResolutionIsOneMillisecondWhileHeld) {
    using QueryResolution = LONG(WINAPI*)(ULONG*, ULONG*, ULONG*);
    const auto query = reinterpret_cast<QueryResolution>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryTimerResolution")));
    // ntdll is loaded in every Windows process, so a missing function counts as a failure here and
    // not as a reason to skip.
    ASSERT_NE(query, nullptr);
    platform::begin_timer_resolution();
    ULONG coarsest = 0, finest = 0, current = 0;  // in 100 ns units
    ASSERT_EQ(query(&coarsest, &finest, &current), 0);
    // 10000 units of 100 ns are 1 ms. A smaller value passes too, since another program may have
    // asked for a finer timer.
    EXPECT_LE(current, 10000u);
    platform::end_timer_resolution();
}

TEST(Win32Environment, FolderVariablesKeepNonAsciiCharacters) {
    // Mixes Japanese characters with an accented letter, which few narrow code pages hold
    // together, so reading the variable through one would damage the path.
    const std::wstring folder = L"C:\\Users\\\u7530\u4E2D \u00E9\\AppData\\Roaming";
    ASSERT_TRUE(SetEnvironmentVariableW(L"BRELK_TEST_FOLDER", folder.c_str()));
    EXPECT_EQ(platform::environment_path("BRELK_TEST_FOLDER").wstring(), folder);
    // A null value deletes the variable; a missing variable must then read as an empty path.
    ASSERT_TRUE(SetEnvironmentVariableW(L"BRELK_TEST_FOLDER", nullptr));
    EXPECT_TRUE(platform::environment_path("BRELK_TEST_FOLDER").empty());
}

// Guards `captured`, which the sink may extend while the test is polling it.
std::mutex captured_mutex;
std::string captured;
// Data comes as a pointer and a length, with no terminator promised, and may come in pieces, so it
// is appended. Only stream 1, the one captured below, is kept.
void collect(int stream, const char* data, std::size_t size) {
    std::lock_guard lock{captured_mutex};
    if (stream == 1) captured.append(data, size);
}
// Returns a copy made under the lock, so callers can search it while more output arrives.
std::string captured_so_far() {
    std::lock_guard lock{captured_mutex};
    return captured;
}

TEST(Win32Capture, StandardErrorReachesTheSinkThroughItsNamedPipe) {
    ASSERT_TRUE(platform::capture_standard_stream(1, false, collect));
    // The pipe carries the process id and the stream's index in its name, one instance only.
    const std::wstring name = L"\\\\.\\pipe\\brelk-log-" + std::to_wstring(GetCurrentProcessId()) + L"-1";
    // Asking to be the first instance of a pipe name fails when the name is taken, so the invalid
    // handle shows that the capture already owns this pipe.
    EXPECT_EQ(CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_FIRST_PIPE_INSTANCE, PIPE_TYPE_BYTE, 1, 0,
                               0, 0, nullptr),
              INVALID_HANDLE_VALUE);

    // Output reaches standard error by two routes, the C runtime's stream and the Win32 handle,
    // and the capture has to redirect both.
    std::fprintf(stderr, "through the C stream\n");
    const char native[] = "through the standard handle\n";
    DWORD written = 0;
    // One byte less than the array, to leave out the terminating nul.
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), native, sizeof native - 1, &written, nullptr);
    // Waits up to 500 times 10 ms, or 5 s. The word looked for is only in the second message, so
    // the loop does not stop at the first.
    for (int i = 0; i < 500 && captured_so_far().find("handle") == std::string::npos; ++i) Sleep(10);
    const std::string text = captured_so_far();
    EXPECT_NE(text.find("through the C stream"), std::string::npos) << text;
    EXPECT_NE(text.find("through the standard handle\n"), std::string::npos) << text;
}

// Switched off (as in every test run), the system's error box is reported and returns at once:
// under wine, where such boxes draw, it would otherwise wait for a click.
TEST(Win32ErrorBox, SwitchedOffItReportsAndReturnsAtOnce) {
    // Fatal on purpose: with dialogs allowed, the call below could open a real box and wait for a
    // click.
    ASSERT_FALSE(platform::dialogs_allowed()) << "the test runner sets " << platform::no_dialogs_variable;
    ::testing::internal::CaptureStderr();
    // Reports success although no box was drawn; the line on standard error is the only trace.
    EXPECT_TRUE(platform::show_system_error_box("Box test", "A box that must not wait"));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[Box test] error box not shown (BRELK_NO_DIALOGS is set)\n");
}

} // namespace
} // namespace platform_win32_test
