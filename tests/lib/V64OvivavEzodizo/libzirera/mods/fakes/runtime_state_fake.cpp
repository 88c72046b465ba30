// Stand-in for the runtime's data folder while the runtime start is not part of the build.
#include "zirera/runtime_state.hpp"

namespace zirera {

namespace {
std::filesystem::path app_folder;
} // namespace

void set_app_folder_path(const std::filesystem::path& path) { app_folder = path; }
std::filesystem::path get_app_folder_path() { return app_folder; }

} // namespace zirera
