// POSIX executable folder through the /proc link of the running process.
#include "platform/executable_path.hpp"

namespace platform {

std::filesystem::path executable_folder() {
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : executable.parent_path();
}

} // namespace platform
