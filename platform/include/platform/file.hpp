// File operations that the safe write and the data folder need beyond std::filesystem.
#pragma once
#include <filesystem>
#include <system_error>

namespace platform {

// Forces the file's data to the disk (fsync / FlushFileBuffers).
bool flush_file_to_disk(const std::filesystem::path& path, std::error_code& error);
// Puts `from` in place of `to` in one step, replacing `to` if it exists (rename /
// MoveFileExW with replace and write-through).
bool replace_file(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& error);

} // namespace platform
