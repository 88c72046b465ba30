// Frame-time measurements for the inspector's plots: a ring of the last N samples in
// milliseconds, written by one thread and read by the inspector without a lock.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>

namespace Tessera {

class ProfilingTimer {
public:
    explicit ProfilingTimer(uint32_t sampleCount);

    // Owner thread only.
    void start();
    // Adds the time since start to the accumulated milliseconds and returns it in whole
    // microseconds.
    uint64_t end();
    void clearAccumulated();
    // Stores the accumulated milliseconds as the next sample.
    void log();
    void logValue(double milliseconds);
    // Stores the time since the previous call (about 0 for the first) plus what was accumulated,
    // and restarts.
    void logAndRestart();

    // Any thread: the plot's view of the ring. A sample being replaced may read as either value.
    uint32_t index() const { return historyIndex.load(std::memory_order_relaxed); }
    uint32_t size() const { return historySize; }
    const std::atomic<double>* data() const { return history.get(); }
    double sample(uint32_t slot) const { return history[slot].load(std::memory_order_relaxed); }
    // The sum of all N samples over N; slots never written count as zeros.
    double average() const;

private:
    void store(double milliseconds);

    std::unique_ptr<std::atomic<double>[]> history;
    uint32_t historySize;
    std::atomic<uint32_t> historyIndex{0};
    double accumulated = 0.0;
    // 0 while not started.
    uint64_t startTime = 0;
};

} // namespace Tessera
