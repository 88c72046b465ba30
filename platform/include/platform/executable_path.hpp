// Where the running program's executable lives (libraries shipped beside it load from there).
#pragma once
#include <filesystem>

namespace platform {

// The folder of the running executable; empty when the OS cannot tell.
std::filesystem::path executable_folder();

} // namespace platform
