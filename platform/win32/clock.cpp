// Win32 monotonic clock, sleeping and the multimedia timer resolution.
#include "platform/clock.hpp"

#include <windows.h>
#include <timeapi.h>

namespace platform {

// Turns the performance counter into nanoseconds and wraps sleeping and timer resolution. The
// counter's frequency is fixed at boot, so it is queried once.
std::uint64_t monotonic_ns() {
    static const LONGLONG frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f.QuadPart;
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    // Splitting off whole seconds keeps the multiplication from overflowing: 25000000 ticks at
    // 10000000 per second give 2000000000 + 500000000.
    return static_cast<std::uint64_t>(now.QuadPart / frequency) * 1000000000ull +
           static_cast<std::uint64_t>(now.QuadPart % frequency) * 1000000000ull / static_cast<std::uint64_t>(frequency);
}

// Sleep works in whole milliseconds.
void sleep_ms(unsigned milliseconds) { Sleep(milliseconds); }
// Rounds up, so 1 us sleeps 1 ms and 1001 us sleeps 2.
void sleep_us(std::uint64_t microseconds) { Sleep(static_cast<DWORD>((microseconds + 999) / 1000)); }

void begin_timer_resolution() { timeBeginPeriod(1); }
void end_timer_resolution() { timeEndPeriod(1); }

} // namespace platform
