// POSIX immediate process exit and the wait status of a program run.
#include "platform/process.hpp"

#include <sys/wait.h>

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

int system_exit_status(int result) {
    if (result == -1) return -1;
    if (WIFEXITED(result)) return WEXITSTATUS(result);
    return WIFSIGNALED(result) ? 128 + WTERMSIG(result) : -1;
}

} // namespace platform
