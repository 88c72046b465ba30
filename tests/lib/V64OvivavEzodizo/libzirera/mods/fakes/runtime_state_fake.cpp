// Stand-in for the runtime's shared state while the runtime start is not part of the build.
#include "zirera/runtime_state.hpp"

namespace zirera {

std::atomic<bool> exited{false};

namespace {
std::filesystem::path app_folder;
Version project_version{1, 0, 0, {}};
} // namespace

void set_app_folder_path(const std::filesystem::path& path) { app_folder = path; }
std::filesystem::path get_app_folder_path() { return app_folder; }
Version& get_project_version() { return project_version; }

} // namespace zirera
