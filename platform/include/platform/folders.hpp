// Folders the system keeps for each user.
#pragma once
#include <filesystem>

namespace platform {

// The user's folder for local application data: the Local AppData known folder on Windows;
// elsewhere $XDG_DATA_HOME when it is an absolute path, else ~/.local/share. Empty when the
// system cannot tell.
std::filesystem::path local_data_folder();

} // namespace platform
