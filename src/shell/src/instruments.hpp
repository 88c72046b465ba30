// What the diagnostic instruments share: settings read from the environment once, on first use
// and from any thread, that tests can have read again; and the clock they time their work by.
#pragma once
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <utility>

namespace brelk::instruments {

// A value made from the environment at its first use. After that a use costs one load.
template <typename T>
class LazySetting {
public:
    explicit LazySetting(T (*read)()) : read_(read) {}

    const T& get() {
        if (ready_.load(std::memory_order_acquire)) return value_;
        std::lock_guard lock(mutex_);
        if (!ready_.load(std::memory_order_relaxed)) {
            value_ = read_();
            ready_.store(true, std::memory_order_release);
        }
        return value_;
    }

    // Tests only, with no other thread using the setting: the next use reads it again.
    void reset() {
        std::lock_guard lock(mutex_);
        value_ = T{};
        ready_.store(false, std::memory_order_release);
    }

private:
    T (*read_)();
    std::atomic<bool> ready_{false};
    std::mutex mutex_;
    T value_{};
};

// Seconds of game time, or the test's clock when one is set.
double now();

} // namespace brelk::instruments

// Each unit's part of the reset for tests.
namespace brelk::devtools::detail {
void reset_display_list_instruments();
void reset_memory_instruments();
void reset_frame_log();
} // namespace brelk::devtools::detail
