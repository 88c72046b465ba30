// POSIX read-only file mapping (open, fstat, mmap).
#include "platform/mapped_file.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

namespace platform {

// Maps a whole regular file read-only and holds the view, its size and the descriptor until close.
// Opening first drops any earlier mapping, then runs open, fstat and mmap in turn; a step that
// fails records itself in failure, with an error number in errorCode, and leaves nothing mapped.
// Pointers into the view are valid only until the next open, close or destruction.
MappedFile::~MappedFile() { close(); }

bool MappedFile::open(const std::filesystem::path& path) {
    close();
    failure = MapStep::None;
    errorCode = 0;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        failure = MapStep::Open;
        errorCode = static_cast<unsigned long>(errno);
        return false;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        failure = MapStep::Size;
        // Read before ::close, which may overwrite errno.
        errorCode = static_cast<unsigned long>(errno);
        ::close(fd);
        return false;
    }
    // An empty file, or anything that is not a regular file, cannot be mapped.
    if (!S_ISREG(status.st_mode) || status.st_size <= 0) {
        failure = MapStep::Mapping;
        errorCode = static_cast<unsigned long>(EINVAL);
        ::close(fd);
        return false;
    }
    void* address = ::mmap(nullptr, static_cast<size_t>(status.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (address == MAP_FAILED) {
        failure = MapStep::View;
        errorCode = static_cast<unsigned long>(errno);
        ::close(fd);
        return false;
    }
    // Stored one higher so that 0 can mean no descriptor: descriptor 0, itself valid, is kept as
    // 1.
    fileHandle = static_cast<std::uintptr_t>(fd) + 1;
    view = static_cast<const std::uint8_t*>(address);
    fileSize = status.st_size;
    return true;
}

// May be called repeatedly; fileSize is cleared last because munmap needs it.
void MappedFile::close() {
    if (view != nullptr) {
        ::munmap(const_cast<std::uint8_t*>(view), static_cast<size_t>(fileSize));
        view = nullptr;
    }
    if (fileHandle != 0) {
        ::close(static_cast<int>(fileHandle - 1));
        fileHandle = 0;
    }
    mappingHandle = 0;
    fileSize = 0;
}

} // namespace platform
