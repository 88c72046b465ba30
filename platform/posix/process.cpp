// POSIX immediate process exit.
#include "platform/process.hpp"

#include <cstdlib>

namespace platform {

void quick_exit(int status) {
    std::quick_exit(status);
}

} // namespace platform
