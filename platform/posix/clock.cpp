// POSIX monotonic clock and sleeping.
#include "platform/clock.hpp"

#include <cerrno>
#include <ctime>

namespace platform {

// Reads the monotonic clock as one nanosecond count and sleeps through nanosleep, milliseconds by
// way of microseconds.
std::uint64_t monotonic_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000000ull + static_cast<std::uint64_t>(now.tv_nsec);
}

void sleep_us(std::uint64_t microseconds) {
    timespec remaining{static_cast<time_t>(microseconds / 1000000), static_cast<long>((microseconds % 1000000) * 1000)};
    // A signal ends the sleep early with EINTR and leaves the unslept time in `remaining`, so the
    // loop sleeps only that rest.
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

// Widened before multiplying, so 5000000 ms does not wrap in 32 bits.
void sleep_ms(unsigned milliseconds) { sleep_us(static_cast<std::uint64_t>(milliseconds) * 1000); }

void begin_timer_resolution() {}
void end_timer_resolution() {}

} // namespace platform
