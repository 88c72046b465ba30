// POSIX immediate process exit.
#include "platform/process.hpp"

#include <cstdio>
#include <cstdlib>

#include "platform/console_capture.hpp"

namespace platform {

void quick_exit(int status) {
    std::fflush(stdout);
    std::fflush(stderr);
    drain_captured_streams();
    std::quick_exit(status);
}

} // namespace platform
