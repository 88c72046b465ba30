// The steady clock, its per-thread stand-in and the precise sleep that learns how long a short
// system sleep lasts on its thread.
#include "common/timer.hpp"

#include <chrono>
#include <cmath>
#include <thread>

#include "platform/clock.hpp"

namespace Tessera {

namespace {

thread_local TimeSource* threadSource = nullptr;
thread_local Timer::SleepStatistics threadStatistics;

constexpr uint64_t SleepStepNanoseconds = 100000;
// Sleeps that took this long or longer say nothing about the usual length of a step.
constexpr double OutlierSeconds = 0.002;

void sleepStep() {
    if (threadSource != nullptr) {
        threadSource->sleepFor(SleepStepNanoseconds);
    } else {
        std::this_thread::sleep_for(std::chrono::nanoseconds(SleepStepNanoseconds));
    }
}

} // namespace

uint64_t Timer::current() { return threadSource != nullptr ? threadSource->now() : platform::monotonic_ns(); }

int64_t Timer::deltaMicroseconds(uint64_t startNanoseconds) {
    return static_cast<int64_t>(current() - startNanoseconds) / 1000;
}

void Timer::sleepUntil(uint64_t deadlineNanoseconds) {
    SleepStatistics& statistics = threadStatistics;
    uint64_t t0 = current();
    // The time left is signed: a deadline already passed returns at once.
    const int64_t remaining = static_cast<int64_t>(deadlineNanoseconds - t0);
    if (remaining < 0) return;
    double seconds = static_cast<double>(remaining) / 1e9;
    while (seconds > statistics.estimate) {
        sleepStep();
        const uint64_t t1 = current();
        const double observed = static_cast<double>(static_cast<int64_t>(t1 - t0)) / 1e9;
        if (observed < OutlierSeconds) {
            statistics.count += 1;
            const double delta = observed - statistics.mean;
            statistics.mean += delta / static_cast<double>(statistics.count);
            statistics.m2 += delta * (observed - statistics.mean);
            statistics.estimate =
                statistics.mean + 2.0 * std::sqrt(statistics.m2 / static_cast<double>(statistics.count - 1));
        }
        seconds -= observed;
        t0 = t1;
    }
    while (static_cast<int64_t>(deadlineNanoseconds - current()) > 0) {
    }
}

Timer::SleepStatistics& Timer::sleepStatistics() { return threadStatistics; }

void Timer::setTimeSource(TimeSource* source) { threadSource = source; }

} // namespace Tessera
