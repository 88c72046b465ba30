// Win32 thread names (SetThreadDescription, looked up at run time) and ids.
#include "platform/thread.hpp"

#include <windows.h>

#include <string>

namespace platform {

void set_current_thread_name(std::string_view name) {
    using SetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    static const auto set_description = reinterpret_cast<SetThreadDescriptionFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
    if (set_description == nullptr) return;
    // Each byte widened to one UTF-16 unit: thread names accept any text.
    std::wstring wide;
    wide.reserve(name.size());
    for (char c : name) wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    set_description(GetCurrentThread(), wide.c_str());
}

std::uint64_t current_thread_id() { return GetCurrentThreadId(); }

} // namespace platform
