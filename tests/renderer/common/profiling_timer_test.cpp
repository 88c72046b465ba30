/*
 * Checks how ProfilingTimer turns measured intervals into milliseconds and keeps them in a ring of
 * samples. The fixture puts a fake clock in place that moves only when a test adds to it, so the
 * results are exact. Time gathered between start and end stays accumulated until it is cleared,
 * and log copies it into the next slot. The concurrency test runs on two threads without the fake
 * clock.
 */
#include "common/profiling_timer.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "fake_time_source.hpp"

namespace profiling_timer_test {
namespace {

using Tessera::ProfilingTimer;
using tessera_test::FakeTimeSource;
using tessera_test::ScopedTimeSource;

class ProfilingTimerTest : public testing::Test {
protected:
    ProfilingTimerTest() { clock.readStep = 0; }
    FakeTimeSource clock;
    // Refers to clock, so it must be declared after it and is destroyed first.
    ScopedTimeSource scope{&clock};
};

TEST_F(ProfilingTimerTest, EndAccumulatesWholeMicrosecondsUntilLogged) {
    ProfilingTimer timer(120);
    timer.start();
    clock.time += 2'500'999;
    EXPECT_EQ(timer.end(), 2500u);
    timer.start();
    clock.time += 1'000'000;
    EXPECT_EQ(timer.end(), 1000u);
    timer.log();
    // The first interval of 2,500,999 ns counts as 2500 µs, and 2500 + 1000 µs make 3.5 ms.
    EXPECT_DOUBLE_EQ(timer.sample(0), 3.5);
    EXPECT_EQ(timer.index(), 1u);
    timer.clearAccumulated();
    timer.log();
    EXPECT_DOUBLE_EQ(timer.sample(1), 0.0);
    timer.logValue(7.25);
    EXPECT_DOUBLE_EQ(timer.sample(2), 7.25);
    // The divisor is the full ring of 120, slots not yet written included.
    EXPECT_DOUBLE_EQ(timer.average(), (3.5 + 7.25) / 120.0);
}

TEST_F(ProfilingTimerTest, SampleAfterTheLastSlotOverwritesTheFirst) {
    ProfilingTimer timer(120);
    EXPECT_EQ(timer.size(), 120u);
    for (int i = 0; i < 120; i++) timer.logValue(1.0);
    EXPECT_EQ(timer.index(), 0u);
    EXPECT_DOUBLE_EQ(timer.average(), 1.0);
    timer.logValue(61.0);
    EXPECT_DOUBLE_EQ(timer.data()[0].load(), 61.0);
    EXPECT_EQ(timer.index(), 1u);
    // One slot of 61 and 119 of 1 add up to 180, and 180 / 120 is 1.5.
    EXPECT_DOUBLE_EQ(timer.average(), 1.5);
}

TEST_F(ProfilingTimerTest, LogAndRestartLogsTheIntervalSinceThePreviousCall) {
    ProfilingTimer timer(4);
    clock.time += 5'000'000;
    timer.logAndRestart();
    // Without an earlier start there is no interval, so the first call logs zero and merely starts
    // the timer.
    EXPECT_DOUBLE_EQ(timer.sample(0), 0.0);
    clock.time += 16'667'000;
    timer.logAndRestart();
    EXPECT_DOUBLE_EQ(timer.sample(1), 16.667);
    // What end accumulated is added to the interval since the last start.
    timer.start();
    clock.time += 2'000'000;
    timer.end();
    timer.start();
    clock.time += 1'000'000;
    timer.logAndRestart();
    EXPECT_NEAR(timer.sample(2), 1.0 + 2.0, 1e-9);
    // After end the timer counts as not started: the accumulated time is dropped.
    timer.start();
    clock.time += 2'000'000;
    timer.end();
    clock.time += 1'000'000;
    timer.logAndRestart();
    EXPECT_DOUBLE_EQ(timer.sample(3), 0.0);
}

TEST(ProfilingTimerConcurrency, InspectorReadsWhileTheOwnerLogs) {
    ProfilingTimer timer(120);
    std::atomic<bool> done{false};
    std::thread owner([&] {
        for (int i = 0; i < 20000; i++) timer.logValue(static_cast<double>(i % 7));
        done = true;
    });
    double seen = 0.0;
    while (!done) {
        seen += timer.average();
        // The modulo keeps the slot inside the ring whatever index the owner has reached by now.
        seen += timer.sample(timer.index() % timer.size());
    }
    owner.join();
    EXPECT_GE(seen, 0.0);
}

} // namespace
} // namespace profiling_timer_test
