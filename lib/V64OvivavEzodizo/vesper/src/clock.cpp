// The emulated count register (46.875 MHz), scaled by the game speed, and sleeping.
#include <algorithm>
#include <atomic>

#include "platform/clock.hpp"
#include "vesper/timers.hpp"

namespace vesper {

namespace {

uint64_t program_start() {
    static const uint64_t time = platform::monotonic_ns();
    return time;
}
// Fixed at static initialisation, before anything of the OS emulation runs.
[[maybe_unused]] const uint64_t program_start_at_load = program_start();

std::atomic<uint32_t> speed_multiplier{1};
std::atomic<uint64_t> last_vi_time{program_start()};
std::atomic<uint64_t> vi_count{0};

} // namespace

uint64_t start_time() { return program_start(); }

void set_speed_multiplier(uint32_t multiplier) { speed_multiplier.store(std::max<uint32_t>(multiplier, 1)); }

uint32_t get_speed_multiplier() { return speed_multiplier.load(); }

uint64_t compute_count() {
    const uint64_t speed = speed_multiplier.load();
    const uint64_t now = platform::monotonic_ns();
    if (speed < 2) {
        const uint64_t elapsed_us = (now - program_start()) / 1000;
        return speed * 46875 * elapsed_us / 1000;
    }
    // Lockstep: the count follows the VIs and never reaches the next VI's value early.
    const uint64_t last = last_vi_time.load();
    const uint64_t since = now > last ? std::min<uint64_t>(now - last, 1000000000) : 0;
    const uint64_t progress = std::min<uint64_t>(speed * since * 46875 / 1000000, counts_per_vi - 1);
    return vi_count.load() * counts_per_vi + progress;
}

uint32_t get_count() { return static_cast<uint32_t>(compute_count()); }

uint64_t get_time() { return compute_count(); }

int64_t time_since_start() { return static_cast<int64_t>(platform::monotonic_ns() - program_start()); }

void sleep_until(uint64_t host_time_ns) {
    const uint64_t now = platform::monotonic_ns();
    if (now >= host_time_ns) return;
    const uint64_t milliseconds = (host_time_ns - now + 999999) / 1000000;
    platform::sleep_ms(static_cast<unsigned>(milliseconds));
}

void sleep_milliseconds(uint32_t milliseconds) { platform::sleep_ms(milliseconds); }

void record_vi() {
    last_vi_time.store(platform::monotonic_ns());
    vi_count.fetch_add(1);
}

} // namespace vesper
