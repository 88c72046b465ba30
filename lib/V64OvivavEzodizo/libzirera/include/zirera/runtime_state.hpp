// Process-wide runtime state that the runtime's units share: the data folder, the exit
// flag and the project version.
#pragma once
#include <atomic>
#include <filesystem>

#include "zirera/types.hpp"

namespace zirera {

// Raised once when the runtime shuts down; the runtime's threads end their loops on it.
extern std::atomic<bool> exited;

// The data folder in which settings, saves and the stored ROM live.
void set_app_folder_path(const std::filesystem::path& path);
std::filesystem::path get_app_folder_path();

// The version of the running program (written into mod configuration files).
Version& get_project_version();

} // namespace zirera
