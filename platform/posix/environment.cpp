// POSIX environment variables as paths (bytes as they are).
#include "platform/environment.hpp"

#include <cstdlib>

namespace platform {

std::filesystem::path environment_path(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::filesystem::path() : std::filesystem::path(value);
}

bool set_environment_variable(const char* name, const char* value) { return ::setenv(name, value, 1) == 0; }

} // namespace platform
