// Process set-up on POSIX: forked copies are tied to the life of the process.
#include "platform/process_setup.hpp"

#include <pthread.h>
#include <unistd.h>

#ifdef __linux__
#include <signal.h>
#include <sys/prctl.h>
#endif

namespace platform {
namespace {

pid_t forking_process = 0;

void before_fork() { forking_process = ::getpid(); }

// Runs in the new copy, where only async-signal-safe calls are allowed.
void in_forked_copy() {
#ifdef __linux__
    // The signal comes when the thread that forked ends; a process ends all its threads. The
    // process may have ended before the request took hold: the parent is then no longer ours.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != forking_process) ::_exit(1);
#endif
}

} // namespace

void set_console_utf8() {}
void prefer_default_audio_driver() {}

void end_forked_copies_with_the_process() {
    static const bool installed = ::pthread_atfork(before_fork, nullptr, in_forked_copy) == 0;
    (void)installed;
}

} // namespace platform
