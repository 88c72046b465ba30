// The ring of frame-time samples of one measured piece of work.
#include "common/profiling_timer.hpp"

#include "common/timer.hpp"

namespace Tessera {

// Measures work in milliseconds and keeps the latest samples in a ring. start and end add one
// stretch to a running total that log stores, while logAndRestart stores the time since its
// previous call plus that total. The ring begins as zeros and average divides by its full size, so
// the average reads low until the ring has filled. sampleCount must be at least 1.
ProfilingTimer::ProfilingTimer(uint32_t sampleCount)
    : history(std::make_unique<std::atomic<double>[]>(sampleCount)), historySize(sampleCount) {
    for (uint32_t i = 0; i < historySize; i++) history[i].store(0.0, std::memory_order_relaxed);
}

void ProfilingTimer::start() { startTime = Timer::current(); }

uint64_t ProfilingTimer::end() {
    // Whole microseconds are kept and the rest is cut off: 1234567 ns returns 1234 and adds 1.234
    // ms.
    const uint64_t elapsed = (Timer::current() - startTime) / 1000;
    accumulated += static_cast<double>(elapsed) / 1000.0;
    startTime = 0;
    return elapsed;
}

void ProfilingTimer::clearAccumulated() { accumulated = 0.0; }

void ProfilingTimer::log() { store(accumulated); }

void ProfilingTimer::logValue(double milliseconds) { store(milliseconds); }

void ProfilingTimer::logAndRestart() {
    const uint64_t now = Timer::current();
    // A start time of 0 means that no measurement is running, as after end; the total is then
    // dropped and the sample stored is 0.
    if (startTime == 0) {
        accumulated = 0.0;
        startTime = now;
    }
    const uint64_t elapsed = (now - startTime) / 1000;
    store(static_cast<double>(elapsed) / 1000.0 + accumulated);
    accumulated = 0.0;
    startTime = now;
}

double ProfilingTimer::average() const {
    double sum = 0.0;
    for (uint32_t i = 0; i < historySize; i++) sum += history[i].load(std::memory_order_relaxed);
    return sum / static_cast<double>(historySize);
}

void ProfilingTimer::store(double milliseconds) {
    const uint32_t slot = historyIndex.load(std::memory_order_relaxed);
    history[slot].store(milliseconds, std::memory_order_relaxed);
    uint32_t next = slot + 1;
    if (next >= historySize) next %= historySize;
    historyIndex.store(next, std::memory_order_relaxed);
}

} // namespace Tessera
