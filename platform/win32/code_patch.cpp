// Win32 code rewriting through VirtualProtect, which hands back the previous rights.
#include "platform/code_patch.hpp"

#include <windows.h>

#include <cstring>

namespace platform {

bool write_code(void* address, const void* bytes, std::size_t size) {
    if (size == 0) return true;
    DWORD previous = 0;
    if (VirtualProtect(address, size, PAGE_EXECUTE_READWRITE, &previous) == 0) return false;
    std::memcpy(address, bytes, size);
    DWORD ignored = 0;
    const bool restored = VirtualProtect(address, size, previous, &ignored) != 0;
    FlushInstructionCache(GetCurrentProcess(), address, size);
    return restored;
}

const char* native_library_extension() { return ".dll"; }

} // namespace platform
