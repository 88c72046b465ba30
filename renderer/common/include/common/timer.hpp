// The renderer's steady clock and its precise sleep. The clock and the sleep that both use can
// be replaced per thread by a time source of one's own (a test's fake clock).
#pragma once
#include <cstdint>

namespace Tessera {

// A clock in nanoseconds and a sleep that waits on it.
class TimeSource {
public:
    virtual ~TimeSource() = default;
    virtual uint64_t now() = 0;
    virtual void sleepFor(uint64_t nanoseconds) = 0;
};

struct Timer {
    // The calling thread's clock: the platform's monotonic clock in nanoseconds unless a time
    // source was installed on the thread.
    static uint64_t current();
    // (current() - start) in microseconds, truncated toward zero; negative for a start ahead.
    static int64_t deltaMicroseconds(uint64_t startNanoseconds);
    // Returns once the clock has reached the deadline: sleeps in 100-microsecond steps while
    // the time left exceeds what such a step has been seen to take on this thread (mean plus
    // two standard deviations), then spins.
    static void sleepUntil(uint64_t deadlineNanoseconds);

    // What sleepUntil has learned about 100-microsecond sleeps on one thread (in seconds).
    struct SleepStatistics {
        double estimate = 0.0001;
        double mean = 0.0001;
        double m2 = 0.0;
        uint64_t count = 1;
    };
    // The calling thread's statistics.
    static SleepStatistics& sleepStatistics();

    // Installs a time source for the calling thread; null returns to the platform's clock. The
    // source must outlive its use on the thread.
    static void setTimeSource(TimeSource* source);
};

} // namespace Tessera
