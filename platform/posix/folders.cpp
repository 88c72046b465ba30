// POSIX per-user folders after the XDG base-directory rules.
#include "platform/folders.hpp"

#include <pwd.h>
#include <unistd.h>

#include "platform/environment.hpp"

namespace platform {

std::filesystem::path local_data_folder() {
    const std::filesystem::path data_home = environment_path("XDG_DATA_HOME");
    // A relative value is invalid by the rules and is ignored.
    if (data_home.is_absolute()) return data_home;
    std::filesystem::path home = environment_path("HOME");
    if (!home.is_absolute()) {
        const passwd* entry = getpwuid(getuid());
        home = entry != nullptr && entry->pw_dir != nullptr ? std::filesystem::path(entry->pw_dir) : std::filesystem::path();
    }
    if (!home.is_absolute()) return {};
    return home / ".local" / "share";
}

} // namespace platform
