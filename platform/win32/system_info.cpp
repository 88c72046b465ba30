// Win32 system facts: the Wine export of ntdll, Direct3D 12.
#include "platform/system_info.hpp"

#include <windows.h>

namespace platform {

bool running_under_wine() {
    static const bool under_wine = [] {
        const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
    }();
    return under_wine;
}

bool has_direct3d12() { return true; }

} // namespace platform
