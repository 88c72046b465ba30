// The test program's figures about itself: once a second of game time, the processor time of
// each thread so far and the peak memory, as lines the whole-program test reads.
#pragma once
#include <atomic>
#include <thread>

namespace brelk::whole_program {

// Prints "[brelk] figures t=<game seconds> peak=<bytes> cpu=<name>|<id>|<seconds>;..." on
// standard error at each whole second of game time, from its own thread, until destroyed.
class FigureSampler {
public:
    FigureSampler();
    ~FigureSampler();
    FigureSampler(const FigureSampler&) = delete;
    FigureSampler& operator=(const FigureSampler&) = delete;

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace brelk::whole_program
