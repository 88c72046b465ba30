// The log file on POSIX, where an open file can always be renamed and deleted.
#include "platform/log_file.hpp"

#include <fcntl.h>
#include <unistd.h>

namespace platform {

std::FILE* create_log_file(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return nullptr;
    std::FILE* file = ::fdopen(fd, "wb");
    if (file == nullptr) ::close(fd);
    return file;
}

} // namespace platform
