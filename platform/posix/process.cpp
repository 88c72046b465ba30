// POSIX immediate process exit and the wait status of a program run.
#include "platform/process.hpp"

#include <sys/wait.h>

#include <cstdlib>

namespace platform {

void quick_exit(int status) {
    std::quick_exit(status);
}

int system_exit_status(int result) {
    if (result == -1) return -1;
    if (WIFEXITED(result)) return WEXITSTATUS(result);
    return WIFSIGNALED(result) ? 128 + WTERMSIG(result) : -1;
}

} // namespace platform
