// A ring of millisecond samples of the CPU time spent in one stage of the renderer.
#pragma once
#include <chrono>
#include <cstdint>
#include <vector>

namespace Tessera {

class ProfilingTimer {
public:
    explicit ProfilingTimer(uint32_t sampleCount) : samples(sampleCount == 0 ? 1 : sampleCount, 0.0) {}

    void start() {
        startTime = std::chrono::steady_clock::now();
        started = true;
    }
    // Adds the time since start to the accumulated time; returns it in microseconds.
    uint64_t end() {
        if (!started) return 0;
        const auto elapsed = std::chrono::steady_clock::now() - startTime;
        started = false;
        accumulatedMilliseconds += std::chrono::duration<double, std::milli>(elapsed).count();
        return uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count());
    }
    void log() {
        samples[index] = accumulatedMilliseconds;
        index = (index + 1) % uint32_t(samples.size());
    }
    void clearAccumulated() { accumulatedMilliseconds = 0.0; }
    void logAndRestart() {
        end();
        log();
        clearAccumulated();
        start();
    }

    const std::vector<double>& sampleRing() const { return samples; }
    uint32_t sampleIndex() const { return index; }

private:
    std::vector<double> samples;
    uint32_t index = 0;
    double accumulatedMilliseconds = 0.0;
    std::chrono::steady_clock::time_point startTime;
    bool started = false;
};

} // namespace Tessera
