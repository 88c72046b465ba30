// The program's log file: open for the whole run while other processes read it or move it aside.
#pragma once
#include <cstdio>
#include <filesystem>

namespace platform {

// Creates `path` (truncating it) for writing. Other processes may read, rename and delete it
// while it is open, so a second run can rotate the logs of a first one still running.
// Null when it cannot be created.
std::FILE* create_log_file(const std::filesystem::path& path);

} // namespace platform
