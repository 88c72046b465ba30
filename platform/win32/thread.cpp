// Win32 thread names (SetThreadDescription, looked up at run time), priorities and ids.
#include "platform/thread.hpp"

#include <windows.h>

#include <string>

namespace platform {

namespace {
using SetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PCWSTR);

SetThreadDescriptionFn thread_description_setter() {
    // Looked up once and kept; null where kernel32 lacks the export, in which case both naming
    // functions return without doing anything.
    static const auto set_description = reinterpret_cast<SetThreadDescriptionFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
    return set_description;
}
} // namespace

void set_current_thread_name(std::string_view name) {
    const SetThreadDescriptionFn set_description = thread_description_setter();
    if (set_description == nullptr) return;
    // Each byte widened to one UTF-16 unit: thread names accept any text.
    std::wstring wide;
    wide.reserve(name.size());
    // The step through unsigned char prevents sign extension: byte 0xE9 becomes 0x00E9, not
    // 0xFFE9.
    for (char c : name) wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    set_description(GetCurrentThread(), wide.c_str());
}

void set_current_thread_name(std::u16string_view name) {
    const SetThreadDescriptionFn set_description = thread_description_setter();
    if (set_description == nullptr) return;
    // A view need not end in a null character, which the system call requires, so the text is
    // copied into a string that does.
    std::wstring wide(name.begin(), name.end());
    set_description(GetCurrentThread(), wide.c_str());
}

std::uint64_t current_thread_id() { return GetCurrentThreadId(); }

bool set_current_thread_priority(ThreadPriority priority) {
    int value = THREAD_PRIORITY_NORMAL;
    switch (priority) {
    case ThreadPriority::Idle: value = THREAD_PRIORITY_IDLE; break;
    case ThreadPriority::Lowest: value = THREAD_PRIORITY_LOWEST; break;
    case ThreadPriority::Low: value = THREAD_PRIORITY_BELOW_NORMAL; break;
    case ThreadPriority::High: value = THREAD_PRIORITY_ABOVE_NORMAL; break;
    case ThreadPriority::Highest: value = THREAD_PRIORITY_HIGHEST; break;
    // Covers Normal as well as values outside the enumeration.
    default: value = THREAD_PRIORITY_NORMAL; break;
    }
    return SetThreadPriority(GetCurrentThread(), value) != 0;
}

ThreadPriority current_thread_priority() {
    const int value = GetThreadPriority(GetCurrentThread());
    // The error value is the largest LONG, so it must be tested first; the comparisons below would
    // let it fall through to Highest.
    if (value == THREAD_PRIORITY_ERROR_RETURN) return ThreadPriority::Normal;
    if (value <= THREAD_PRIORITY_IDLE) return ThreadPriority::Idle;
    // The ranges also catch values between the named ones: idle is -15 and lowest is -2, so -5
    // reads as Lowest.
    if (value <= THREAD_PRIORITY_LOWEST) return ThreadPriority::Lowest;
    if (value == THREAD_PRIORITY_BELOW_NORMAL) return ThreadPriority::Low;
    if (value == THREAD_PRIORITY_NORMAL) return ThreadPriority::Normal;
    if (value == THREAD_PRIORITY_ABOVE_NORMAL) return ThreadPriority::High;
    // Reached by everything above ABOVE_NORMAL, so a time-critical thread also reads as Highest.
    return ThreadPriority::Highest;
}

} // namespace platform
