// A clock that moves only when read or slept on, with scripted sleep lengths.
#pragma once
#include <cstdint>
#include <deque>

#include "common/timer.hpp"

namespace tessera_test {

class FakeTimeSource : public Tessera::TimeSource {
public:
    uint64_t time = 1'000'000'000;
    // How far each read moves the clock (the cost of a spin step).
    uint64_t readStep = 1'000;
    // Lengths of the coming sleeps; once used up, every sleep lasts `defaultSleep`.
    std::deque<uint64_t> sleepLengths;
    uint64_t defaultSleep = 150'000;
    int sleeps = 0;
    uint64_t reads = 0;

    uint64_t now() override {
        const uint64_t value = time;
        time += readStep;
        reads++;
        return value;
    }
    void sleepFor(uint64_t) override {
        sleeps++;
        if (sleepLengths.empty()) {
            time += defaultSleep;
        } else {
            time += sleepLengths.front();
            sleepLengths.pop_front();
        }
    }
};

// Installs a fake time source on the calling thread for one scope.
class ScopedTimeSource {
public:
    explicit ScopedTimeSource(Tessera::TimeSource* source) { Tessera::Timer::setTimeSource(source); }
    ~ScopedTimeSource() { Tessera::Timer::setTimeSource(nullptr); }
};

} // namespace tessera_test
