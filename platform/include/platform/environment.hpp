// Environment variables that name folders.
#pragma once
#include <filesystem>

namespace platform {

// The value of the variable `name` as a path, read in the OS's own encoding (UTF-16 on
// Windows, so that no character of a folder name is lost); empty when unset or empty.
std::filesystem::path environment_path(const char* name);

} // namespace platform
