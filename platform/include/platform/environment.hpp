// Environment variables: those that name folders, and setting one for the programs started.
#pragma once
#include <filesystem>

namespace platform {

// The value of the variable `name` as a path, read in the OS's own encoding (UTF-16 on
// Windows, so that no character of a folder name is lost); empty when unset or empty.
std::filesystem::path environment_path(const char* name);
// Sets the variable for this process and the programs it starts; false when the OS refuses.
bool set_environment_variable(const char* name, const char* value);

} // namespace platform
