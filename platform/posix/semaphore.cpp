// POSIX counting semaphore (sem_t) with timed waits on the monotonic clock.
#include "platform/semaphore.hpp"

#include <semaphore.h>
#include <cerrno>
#include <ctime>
#include <stdexcept>

namespace platform {

// Wraps an unnamed sem_t, private to this process, behind a State that keeps the system header's
// type in this file. Signals raise the count and the three waits lower it, retrying when a signal
// handler interrupts them.
struct Semaphore::State {
    sem_t semaphore;
};

Semaphore::Semaphore(unsigned initial) : state_(std::make_unique<State>()) {
    if (sem_init(&state_->semaphore, 0, initial) != 0) {
        throw std::runtime_error("sem_init failed");
    }
}

Semaphore::~Semaphore() { sem_destroy(&state_->semaphore); }

void Semaphore::signal(unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
        sem_post(&state_->semaphore);
    }
}

void Semaphore::wait() {
    while (sem_wait(&state_->semaphore) != 0 && errno == EINTR) {
    }
}

bool Semaphore::try_wait() {
    while (sem_trywait(&state_->semaphore) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

bool Semaphore::wait_for(std::int64_t microseconds) {
    if (microseconds <= 0) return try_wait();
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    // From 900000000 ns, a wait of 1500000 us gives ns = 1400000000, so 2 seconds are added and
    // 400000000 ns remain, below the limit of one second.
    std::int64_t ns = deadline.tv_nsec + (microseconds % 1000000) * 1000;
    deadline.tv_sec += static_cast<time_t>(microseconds / 1000000 + ns / 1000000000);
    deadline.tv_nsec = static_cast<long>(ns % 1000000000);
    // The deadline is absolute, so a retry does not lengthen the wait.
    while (sem_clockwait(&state_->semaphore, CLOCK_MONOTONIC, &deadline) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

} // namespace platform
