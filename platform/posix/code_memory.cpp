// POSIX dual-mapped code memory: an anonymous shared-memory object mapped read-write and
// read-execute at two addresses.
#include "platform/code_memory.hpp"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace platform {

namespace {

// A file descriptor of `size` bytes that no other process can name.
int open_anonymous_memory(std::size_t size) {
    int fd = -1;
#if defined(__linux__)
    fd = memfd_create("brelk-code", MFD_CLOEXEC);
#endif
    if (fd < 0) {
        // Exclusive creation under a name made of the process and a counter, unlinked at once.
        static std::atomic<unsigned> counter{0};
        for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
            char name[64];
            std::snprintf(name, sizeof name, "/brelk-code-%ld-%u", static_cast<long>(getpid()), counter++);
            fd = shm_open(name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd >= 0) shm_unlink(name);
            else if (errno != EEXIST) break;
        }
    }
    if (fd < 0) return -1;
    if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

} // namespace

std::size_t dual_code_granularity() {
    static const std::size_t size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return size;
}

bool map_dual_code_memory(std::size_t size, DualCodeMapping& mapping) {
    mapping = {};
    if (size == 0) return false;
    const std::size_t granularity = dual_code_granularity();
    if (size > SIZE_MAX - granularity) return false;
    size = (size + granularity - 1) / granularity * granularity;
    const int fd = open_anonymous_memory(size);
    if (fd < 0) return false;
    void* writable = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    void* executable = writable == MAP_FAILED ? MAP_FAILED : mmap(nullptr, size, PROT_READ | PROT_EXEC, MAP_SHARED, fd, 0);
    // The mappings keep the memory alive.
    close(fd);
    if (writable == MAP_FAILED || executable == MAP_FAILED) {
        if (writable != MAP_FAILED) munmap(writable, size);
        return false;
    }
    mapping.writable = static_cast<std::uint8_t*>(writable);
    mapping.executable = static_cast<std::uint8_t*>(executable);
    mapping.size = size;
    return true;
}

void unmap_dual_code_memory(DualCodeMapping& mapping) {
    if (mapping.writable != nullptr) munmap(mapping.writable, mapping.size);
    if (mapping.executable != nullptr) munmap(mapping.executable, mapping.size);
    mapping = {};
}

} // namespace platform
