// Win32 file copy over an existing file.
#include "platform/file_copy.hpp"

#include <windows.h>

namespace platform {

bool copy_file_over(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& error) {
    if (!CopyFileW(from.c_str(), to.c_str(), FALSE)) {
        error.assign(static_cast<int>(GetLastError()), std::system_category());
        return false;
    }
    error.clear();
    return true;
}

} // namespace platform
