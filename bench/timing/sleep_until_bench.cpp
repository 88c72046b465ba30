// Lateness of sleepUntil at deadlines 1/60 s apart, and the time it spends spinning, against
// std::this_thread::sleep_until on the same deadlines in the same run. Usage: bench_timing [frames]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "common/timer.hpp"
#include "platform/clock.hpp"

namespace {

// Integer division: 16,666,666 ns, slightly less than a sixtieth of a second.
constexpr uint64_t FrameNanoseconds = 1'000'000'000ull / 60;

// The platform's clock and sleep, noting when the latest sleep ended: what follows is spinning.
class RecordingSource : public Tessera::TimeSource {
public:
    // Zero means that no sleep has ended since main last reset it. If the timer sleeps several
    // times for one deadline, the last sleep wins.
    uint64_t lastSleepEnd = 0;
    uint64_t now() override { return platform::monotonic_ns(); }
    void sleepFor(uint64_t nanoseconds) override {
        std::this_thread::sleep_for(std::chrono::nanoseconds(nanoseconds));
        lastSleepEnd = platform::monotonic_ns();
    }
};

// Sorts its own copy, so the caller's order is kept. The list must not be empty. For 180 values,
// 0.50 picks index 90 and 0.99 picks index 178; min holds a fraction of 1 to the last element.
double percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, static_cast<size_t>(fraction * static_cast<double>(values.size())));
    return values[index];
}

struct Result {
    std::vector<double> lateness;  // microseconds after the deadline
    std::vector<double> spinning;  // microseconds spent spinning
};

// Calls sleep(deadline) once per frame; the callable must return the time, on the platform's
// monotonic clock, at which spinning began.
template <typename Sleep>
Result measure(int frames, Sleep sleep) {
    Result result;
    // Start on a fresh frame, with one frame of margin.
    const uint64_t start = platform::monotonic_ns() + FrameNanoseconds;
    for (int i = 1; i <= frames; i++) {
        // Computed from the common start, not from the last wake-up, so lateness in one frame does
        // not move the later deadlines.
        const uint64_t deadline = start + static_cast<uint64_t>(i) * FrameNanoseconds;
        const uint64_t spinStart = sleep(deadline);
        const uint64_t woke = platform::monotonic_ns();
        // The signed cast keeps early wake-ups meaningful: 500 ns too soon wraps around in
        // unsigned arithmetic, but comes out as -0.5 microseconds.
        result.lateness.push_back(static_cast<double>(static_cast<int64_t>(woke - deadline)) / 1000.0);
        result.spinning.push_back(static_cast<double>(woke - spinStart) / 1000.0);
    }
    return result;
}

} // namespace

int main(int argc, char** argv) {
    // At least 10 frames, also for text that atoi turns into 0. The default of 180 takes about
    // three seconds for each of the two measurements.
    const int frames = argc > 1 ? std::max(10, std::atoi(argv[1])) : 180;
    RecordingSource source;
    Tessera::Timer::setTimeSource(&source);
    const Result precise = measure(frames, [&](uint64_t deadline) {
        const uint64_t called = platform::monotonic_ns();
        // Reset for each deadline, so a sleep from the previous frame is not mistaken for one in
        // this call. If the timer does not sleep at all, the whole call counts as spinning.
        source.lastSleepEnd = 0;
        Tessera::Timer::sleepUntil(deadline);
        return source.lastSleepEnd != 0 ? source.lastSleepEnd : called;
    });
    // The source is a local object, so its pointer is taken back once the measurement that needs
    // it is over.
    Tessera::Timer::setTimeSource(nullptr);
    const Result plain = measure(frames, [](uint64_t deadline) {
        // The deadline is on the platform's clock, while sleep_until gets a steady_clock time
        // here. Carrying over the remaining time avoids assuming that both clocks count from the
        // same origin; a deadline already past gives a negative remainder.
        const auto target = std::chrono::steady_clock::now() +
                            std::chrono::nanoseconds(static_cast<int64_t>(deadline - platform::monotonic_ns()));
        std::this_thread::sleep_until(target);
        // This sleep has no spinning phase to record, so the time of return is reported and the
        // spin time comes out near zero.
        return platform::monotonic_ns();
    });

    const double preciseP50 = percentile(precise.lateness, 0.50);
    const double preciseP99 = percentile(precise.lateness, 0.99);
    const double plainP50 = percentile(plain.lateness, 0.50);
    const double plainP99 = percentile(plain.lateness, 0.99);
    std::printf("%d deadlines 1/60 s apart\n", frames);
    std::printf("%-34s %10s %10s\n", "lateness (us)", "p50", "p99");
    std::printf("%-34s %10.1f %10.1f\n", "std::this_thread::sleep_until", plainP50, plainP99);
    std::printf("%-34s %10.1f %10.1f\n", "Tessera::Timer::sleepUntil", preciseP50, preciseP99);
    std::printf("%-34s %10.1f %10.1f\n", "sleepUntil spin time (us)", percentile(precise.spinning, 0.50),
                percentile(precise.spinning, 0.99));
    // Guards against dividing by zero or by a negative lateness. With 60 microseconds for the
    // plain sleep and 5 for sleepUntil, the ratio is 0.083, below the goal of 0.1.
    const double ratio = plainP99 > 0.0 ? preciseP99 / plainP99 : 0.0;
    std::printf("p99 lateness ratio sleepUntil / sleep_until: %.3f (goal: below 0.1)\n", ratio);
    std::printf("p50 lateness ratio sleepUntil / sleep_until: %.3f\n", plainP50 > 0.0 ? preciseP50 / plainP50 : 0.0);
    return 0;
}
