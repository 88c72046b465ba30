// POSIX code rewriting through mprotect, with the previous rights read from the mappings list.
#include "platform/code_patch.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace platform {

namespace {

// The rights of the mapping that holds `page`; read and execute when the list cannot be read
// (code pages carry those rights).
int current_rights(uintptr_t page) {
    int rights = PROT_READ | PROT_EXEC;
    FILE* maps = std::fopen("/proc/self/maps", "r");
    if (maps == nullptr) return rights;
    char line[512];
    while (std::fgets(line, sizeof line, maps) != nullptr) {
        unsigned long begin = 0, end = 0;
        char perms[5] = {};
        if (std::sscanf(line, "%lx-%lx %4s", &begin, &end, perms) != 3) continue;
        if (page >= begin && page < end) {
            rights = (perms[0] == 'r' ? PROT_READ : 0) | (perms[1] == 'w' ? PROT_WRITE : 0) |
                     (perms[2] == 'x' ? PROT_EXEC : 0);
            break;
        }
    }
    std::fclose(maps);
    return rights;
}

} // namespace

bool write_code(void* address, const void* bytes, std::size_t size) {
    if (size == 0) return true;
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t first = reinterpret_cast<uintptr_t>(address) & ~(page - 1);
    const uintptr_t last = (reinterpret_cast<uintptr_t>(address) + size - 1) & ~(page - 1);
    std::vector<int> rights;
    for (uintptr_t p = first; p <= last; p += page) rights.push_back(current_rights(p));
    if (mprotect(reinterpret_cast<void*>(first), last - first + page, PROT_READ | PROT_WRITE | PROT_EXEC) != 0) {
        return false;
    }
    std::memcpy(address, bytes, size);
    char* begin = static_cast<char*>(address);
    __builtin___clear_cache(begin, begin + size);
    bool restored = true;
    for (std::size_t i = 0; i < rights.size(); ++i) {
        restored = mprotect(reinterpret_cast<void*>(first + i * page), page, rights[i]) == 0 && restored;
    }
    return restored;
}

const char* native_library_extension() { return ".so"; }

} // namespace platform
