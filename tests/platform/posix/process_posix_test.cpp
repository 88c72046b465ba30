// A copy of the process forked by a library (as SDL does for its message boxes) must not
// outlive the process: it would stay, showing its box and holding the caller's pipes.
#include "platform/process_setup.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace process_posix_test {
namespace {

TEST(ProcessSetup, ForkedCopyEndsWhenTheProcessEnds) {
    int pids[2];
    int held[2];
    ASSERT_EQ(::pipe(pids), 0);
    ASSERT_EQ(::pipe(held), 0);
    const pid_t program = ::fork();
    ASSERT_GE(program, 0);
    if (program == 0) {
        // The program: sets up, forks a copy that would wait for ever, then ends at once.
        platform::end_forked_copies_with_the_process();
        const pid_t copy = ::fork();
        if (copy == 0) {
            ::signal(SIGTERM, SIG_IGN);
            for (;;) ::pause();
        }
        (void)!::write(pids[1], &copy, sizeof copy);
        ::_exit(0);
    }
    ::close(pids[1]);
    ::close(held[1]);
    pid_t copy = -1;
    ASSERT_EQ(::read(pids[0], &copy, sizeof copy), static_cast<ssize_t>(sizeof copy));
    int status = 0;
    ASSERT_EQ(::waitpid(program, &status, 0), program);
    // The copy holds the write end of `held`: the read end sees its end once the copy is gone.
    pollfd gone{held[0], POLLIN, 0};
    const int ready = ::poll(&gone, 1, 20000);
    char byte;
    const bool ended = ready == 1 && ::read(held[0], &byte, 1) == 0;
    if (!ended) ::kill(copy, SIGKILL);  // no test leaves a process behind
    EXPECT_TRUE(ended);
    ::close(pids[0]);
    ::close(held[0]);
}

} // namespace
} // namespace process_posix_test
