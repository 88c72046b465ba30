// Win32 resource figures: the process's threads from a Toolhelp snapshot with their times and
// descriptions (GetThreadDescription, looked up at run time), the peak working set.
#define PSAPI_VERSION 2
#include "platform/resource_usage.hpp"

#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>

#include "platform/text.hpp"

namespace platform {

namespace {
using GetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PWSTR*);

GetThreadDescriptionFn thread_description_getter() {
    // The lookup runs once, on the first call, and its result is kept. It is null where kernel32
    // does not export the function, so callers must test it.
    static const auto get_description = reinterpret_cast<GetThreadDescriptionFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
    return get_description;
}

double seconds_of(const FILETIME& time) {
    // A FILETIME counts 100-nanosecond units in two 32-bit halves. With a high half of 0 and a low
    // half of 25,000,000 the result is 2.5 seconds.
    const ULONGLONG hundreds = (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    return static_cast<double>(hundreds) / 1e7;
}
} // namespace

std::vector<ThreadTime> thread_cpu_times() {
    std::vector<ThreadTime> threads;
    // A thread snapshot covers the whole system whatever process id is passed, hence the owner
    // test in the loop.
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return threads;
    const DWORD process = GetCurrentProcessId();
    THREADENTRY32 entry{};
    // Thread32First fails unless the size is set beforehand.
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID != process) continue;
        const HANDLE handle = OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ThreadID);
        // A thread may have ended since the snapshot was taken; it is left out of the result.
        if (handle == nullptr) continue;
        ThreadTime thread;
        thread.id = entry.th32ThreadID;
        FILETIME created{}, ended{}, kernel{}, user{};
        if (GetThreadTimes(handle, &created, &ended, &kernel, &user)) thread.cpu_seconds = seconds_of(kernel) + seconds_of(user);
        if (const GetThreadDescriptionFn get_description = thread_description_getter()) {
            PWSTR description = nullptr;
            if (SUCCEEDED(get_description(handle, &description)) && description != nullptr) {
                const std::wstring wide(description);
                // wchar_t has 16 bits on Windows, so copying unit by unit keeps surrogate pairs
                // intact.
                thread.name = utf16_to_utf8(std::u16string(wide.begin(), wide.end()));
                // The description was allocated for the caller, who must free it with LocalFree.
                LocalFree(description);
            }
        }
        CloseHandle(handle);
        threads.push_back(std::move(thread));
    }
    CloseHandle(snapshot);
    return threads;
}

std::uint64_t peak_memory_bytes() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    // A result of 0 means that the query failed.
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
    return counters.PeakWorkingSetSize;
}

} // namespace platform
