// POSIX file copy over an existing file.
#include "platform/file_copy.hpp"

namespace platform {

bool copy_file_over(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& error) {
    return std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, error);
}

} // namespace platform
