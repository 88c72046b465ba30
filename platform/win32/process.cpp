// Win32 immediate process exit (the C runtime used by mingw has no quick_exit).
#include "platform/process.hpp"

#include <cstdio>
#include <cstdlib>

#include "platform/console_capture.hpp"

namespace platform {

void quick_exit(int status) {
    std::fflush(stdout);
    std::fflush(stderr);
    drain_captured_streams();
    std::_Exit(status);
}

// The C runtime's std::system returns the program's exit code itself.
int system_exit_status(int result) { return result; }

} // namespace platform
