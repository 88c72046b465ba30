// Counting semaphore on the OS primitive, with timed waits.
#pragma once
#include <cstdint>
#include <memory>

namespace platform {

class Semaphore {
public:
    explicit Semaphore(unsigned initial = 0);
    ~Semaphore();
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    void signal(unsigned count = 1);
    void wait();
    // Waits at most `microseconds`; true when a count was taken.
    bool wait_for(std::int64_t microseconds);
    bool try_wait();

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace platform
