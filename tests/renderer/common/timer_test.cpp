/*
 * Checks the wait of Timer::sleepUntil, which sleeps while enough time is left and spins for the
 * rest, and the rounding of time differences. Most tests install a fake clock with scripted sleep
 * lengths, so the number of sleeps and the learned statistics can be predicted. Those statistics
 * belong to the calling thread and outlive a call, which is why tests that look at sleeps reset
 * them before and after.
 */
#include "common/timer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "fake_time_source.hpp"

namespace timer_test {
namespace {

using Tessera::Timer;
using tessera_test::FakeTimeSource;
using tessera_test::ScopedTimeSource;

void resetStatistics() { Timer::sleepStatistics() = Timer::SleepStatistics(); }

TEST(SleepUntil, SleepsWhileTheTimeLeftExceedsTheEstimateThenSpins) {
    struct Case {
        const char* label;
        int64_t ahead;                   // deadline relative to the clock at the call
        std::deque<uint64_t> lengths;    // scripted sleeps
        int sleeps;
        Timer::SleepStatistics statistics;  // after the call
    };
    // One observation of 150 us: count 2, mean 125 us, m2 = 50 us × 25 us, by the same steps.
    Timer::SleepStatistics learned;
    // Repeats the update step by step in the same order, so that the results agree within the few
    // last bits that EXPECT_DOUBLE_EQ allows.
    const double observed = 150'000 / 1e9;
    const double delta = observed - learned.mean;
    learned.count = 2;
    learned.mean += delta / 2.0;
    learned.m2 += delta * (observed - learned.mean);
    // The square root of 50 × 25 is about 35.4 µs, so the estimate rises to about 125 + 2 × 35.4 =
    // 195.7 µs.
    learned.estimate = learned.mean + 2.0 * std::sqrt(learned.m2 / 1.0);
    const Case cases[] = {
        {"deadline already passed", -5'000, {}, 0, Timer::SleepStatistics()},
        {"50 us ahead only spins", 50'000, {}, 0, Timer::SleepStatistics()},
        {"a 2 ms sleep leaves the statistics alone", 2'550'000, {2'500'000}, 1, Timer::SleepStatistics()},
        // 149 us of sleep and 1 us for the clock read after it.
        {"a 150 us sleep is learned", 200'000, {149'000}, 1, learned},
    };
    for (const Case& c : cases) {
        resetStatistics();
        FakeTimeSource clock;
        clock.sleepLengths = c.lengths;
        // A negative offset wraps when made unsigned, and the sum wraps back: -5'000 gives a
        // deadline 5 µs before the clock.
        const uint64_t deadline = clock.time + static_cast<uint64_t>(c.ahead);
        {
            ScopedTimeSource scope(&clock);
            Timer::sleepUntil(deadline);
        }
        EXPECT_EQ(clock.sleeps, c.sleeps) << c.label;
        if (c.ahead >= 0) {
            EXPECT_GE(clock.time, deadline) << c.label;
        } else {
            // A passed deadline costs a single look at the clock, with no sleep and no spinning.
            EXPECT_EQ(clock.reads, 1u) << c.label;
        }
        const Timer::SleepStatistics& statistics = Timer::sleepStatistics();
        EXPECT_EQ(statistics.count, c.statistics.count) << c.label;
        EXPECT_DOUBLE_EQ(statistics.mean, c.statistics.mean) << c.label;
        EXPECT_DOUBLE_EQ(statistics.m2, c.statistics.m2) << c.label;
        EXPECT_DOUBLE_EQ(statistics.estimate, c.statistics.estimate) << c.label;
    }
    resetStatistics();
}

TEST(SleepUntil, LongSleepIsSubtractedFromTheTimeLeft) {
    resetStatistics();
    FakeTimeSource clock;
    // 2.5 ms of a 3 ms wait pass in the first sleep; the remaining 0.5 ms take a few more.
    clock.sleepLengths = {2'500'000};
    const uint64_t deadline = clock.time + 3'000'000;
    {
        ScopedTimeSource scope(&clock);
        Timer::sleepUntil(deadline);
    }
    // The 0.5 ms left after the first sleep still exceed the estimate, so at least one more sleep
    // follows. The upper bound catches a wait that fails to subtract the long one.
    EXPECT_GT(clock.sleeps, 1);
    EXPECT_LT(clock.sleeps, 6);
    EXPECT_GE(clock.time, deadline);
    resetStatistics();
}

TEST(SleepUntil, StatisticsAreKeptPerThread) {
    resetStatistics();
    FakeTimeSource clock;
    {
        ScopedTimeSource scope(&clock);
        Timer::sleepUntil(clock.time + 1'000'000);
    }
    EXPECT_GT(Timer::sleepStatistics().count, 1u);
    uint64_t otherCount = 0;
    std::thread([&] { otherCount = Timer::sleepStatistics().count; }).join();
    // A thread's statistics begin with a count of 1, so the waits on the main thread have not
    // reached this one.
    EXPECT_EQ(otherCount, 1u);
    resetStatistics();
}

TEST(SleepUntil, ReturnsOnlyOnceThePlatformClockReachedTheDeadline) {
    const uint64_t deadline = Timer::current() + 1'000'000;
    Timer::sleepUntil(deadline);
    // This runs on the real clock, where a late wake-up is normal, so only the lower bound is
    // checked.
    EXPECT_GE(Timer::current(), deadline);
}

TEST(TimerDelta, MicrosecondsTruncateTowardZero) {
    FakeTimeSource clock;
    clock.readStep = 0;
    ScopedTimeSource scope(&clock);
    const std::pair<int64_t, int64_t> cases[] = {{1999, 1}, {999, 0}, {2000, 2}, {-1999, -1}, {0, 0}};
    for (const auto& [ago, micros] : cases) {
        // A negative value puts the timestamp in the future: -1999 ns gives -1 µs, where rounding
        // down would give -2.
        EXPECT_EQ(Timer::deltaMicroseconds(clock.time - static_cast<uint64_t>(ago)), micros) << ago;
    }
}

} // namespace
} // namespace timer_test
