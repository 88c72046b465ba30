// Win32 dual-mapped code memory: a pagefile-backed section mapped read-write and read-execute at
// two addresses.
#include "platform/code_memory.hpp"

#include <windows.h>

namespace platform {

std::size_t dual_code_granularity() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwAllocationGranularity;
}

bool map_dual_code_memory(std::size_t size, DualCodeMapping& mapping) {
    mapping = {};
    if (size == 0) return false;
    const std::size_t granularity = dual_code_granularity();
    if (size > SIZE_MAX - granularity) return false;
    size = (size + granularity - 1) / granularity * granularity;
    const auto size64 = static_cast<unsigned long long>(size);
    // The section allows both rights; each view takes only one of them.
    HANDLE section = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_EXECUTE_READWRITE, DWORD(size64 >> 32),
                                        DWORD(size64 & 0xFFFFFFFFu), nullptr);
    if (section == nullptr) return false;
    void* writable = MapViewOfFile(section, FILE_MAP_WRITE, 0, 0, size);
    void* executable = writable == nullptr ? nullptr : MapViewOfFile(section, FILE_MAP_READ | FILE_MAP_EXECUTE, 0, 0, size);
    // The views keep the section alive.
    CloseHandle(section);
    if (writable == nullptr || executable == nullptr) {
        if (writable != nullptr) UnmapViewOfFile(writable);
        return false;
    }
    mapping.writable = static_cast<std::uint8_t*>(writable);
    mapping.executable = static_cast<std::uint8_t*>(executable);
    mapping.size = size;
    return true;
}

void unmap_dual_code_memory(DualCodeMapping& mapping) {
    if (mapping.writable != nullptr) UnmapViewOfFile(mapping.writable);
    if (mapping.executable != nullptr) UnmapViewOfFile(mapping.executable);
    mapping = {};
}

} // namespace platform
