// Win32 virtual memory: VirtualAlloc reservations, VirtualProtect windows.
#include "platform/memory.hpp"

#include <windows.h>

namespace platform {

namespace {
// Manages address space in two stages: a range is first reserved with no memory behind it, then
// protect() commits pages inside it with the wanted rights or gives them back. Both of its calls
// take their rights from to_protect(), which falls back to no access. Release ends the whole
// reservation, so it needs the base address that the reservation returned.
DWORD to_protect(Protection protection) {
    switch (protection) {
    case Protection::None: return PAGE_NOACCESS;
    case Protection::Read: return PAGE_READONLY;
    case Protection::ReadWrite: return PAGE_READWRITE;
    case Protection::ReadExecute: return PAGE_EXECUTE_READ;
    case Protection::ReadWriteExecute: return PAGE_EXECUTE_READWRITE;
    }
    return PAGE_NOACCESS;
}
} // namespace

void* reserve_address_space(std::size_t size) {
    return VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_NOACCESS);
}

bool protect(void* address, std::size_t size, Protection protection) {
    if (protection == Protection::None) {
        // Decommitting drops the contents: pages made accessible again later read as zero.
        return VirtualFree(address, size, MEM_DECOMMIT) != 0;
    }
    // Committing is idempotent; then set the requested rights.
    if (VirtualAlloc(address, size, MEM_COMMIT, to_protect(protection)) == nullptr) {
        return false;
    }
    // VirtualProtect fails without a place to store the old rights.
    DWORD old = 0;
    return VirtualProtect(address, size, to_protect(protection), &old) != 0;
}

bool release_address_space(void* address, std::size_t) {
    return VirtualFree(address, 0, MEM_RELEASE) != 0;
}

std::size_t page_size() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
}

void flush_instruction_cache(void* address, std::size_t size) {
    FlushInstructionCache(GetCurrentProcess(), address, size);
}

} // namespace platform
