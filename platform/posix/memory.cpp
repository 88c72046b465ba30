// POSIX virtual memory: mmap reservations, mprotect windows.
#include "platform/memory.hpp"

#include <sys/mman.h>
#include <unistd.h>

namespace platform {

namespace {
// Reserves address ranges without access, then changes the rights of windows inside them through
// protect, which translates its request here. A reserved range faults on any touch until rights
// are granted, and a value outside the enum yields no access.
int to_prot(Protection protection) {
    switch (protection) {
    case Protection::None: return PROT_NONE;
    case Protection::Read: return PROT_READ;
    case Protection::ReadWrite: return PROT_READ | PROT_WRITE;
    case Protection::ReadExecute: return PROT_READ | PROT_EXEC;
    case Protection::ReadWriteExecute: return PROT_READ | PROT_WRITE | PROT_EXEC;
    }
    return PROT_NONE;
}
} // namespace

void* reserve_address_space(std::size_t size) {
    // MAP_NORESERVE sets no swap space aside, so a large range can be reserved and used sparsely.
    void* address = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return address == MAP_FAILED ? nullptr : address;
}

// mprotect needs a page-aligned address and changes whole pages, so a partial last page changes
// entirely.
bool protect(void* address, std::size_t size, Protection protection) {
    return mprotect(address, size, to_prot(protection)) == 0;
}

bool release_address_space(void* address, std::size_t size) {
    return munmap(address, size) == 0;
}

std::size_t page_size() {
    static const std::size_t size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return size;
}

void flush_instruction_cache(void* address, std::size_t size) {
    char* begin = static_cast<char*>(address);
    __builtin___clear_cache(begin, begin + size);
}

} // namespace platform
