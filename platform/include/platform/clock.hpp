// Monotonic time and sleeping.
#pragma once
#include <cstdint>

namespace platform {

// Nanoseconds on a monotonic clock with an arbitrary origin.
std::uint64_t monotonic_ns();
void sleep_ms(unsigned milliseconds);
void sleep_us(std::uint64_t microseconds);
// Asks the OS for 1 ms scheduler granularity (timeBeginPeriod); nothing to do on POSIX.
void begin_timer_resolution();
void end_timer_resolution();

} // namespace platform
