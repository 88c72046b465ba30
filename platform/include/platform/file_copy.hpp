// Copying a file over another one (the backup step of the safe write).
#pragma once
#include <filesystem>
#include <system_error>

namespace platform {

// Copies `from` to `to`, replacing `to` if it exists (CopyFileW on Windows, where the C++
// library's overwriting copy refuses every existing target).
bool copy_file_over(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& error);

} // namespace platform
