// The emulated count register, the game-speed multiplier and guest timers.
#pragma once
#include <cstdint>

namespace vesper {

// The count register runs at 46.875 MHz; one VI at 60 Hz is 781250 counts.
constexpr uint64_t counts_per_vi = 781250;

// Fields of the guest OSTimer record (64-bit fields in host word order).
struct TimerLayout {
    static constexpr uint32_t interval = 0x08;
    static constexpr uint32_t fire_time = 0x10;
    static constexpr uint32_t queue = 0x18;
    static constexpr uint32_t message = 0x1C;
    static constexpr uint32_t record_size = 0x20;
};

// clock.cpp: the count register and sleeping
void set_speed_multiplier(uint32_t multiplier);
uint32_t get_speed_multiplier();
uint64_t compute_count();
uint32_t get_count();
uint64_t get_time();
int64_t time_since_start();
// Host time (monotonic ns) at which the OS emulation started.
uint64_t start_time();
void sleep_until(uint64_t host_time_ns);
void sleep_milliseconds(uint32_t milliseconds);
void record_vi();

// timers.cpp: the Timer Thread
int32_t set_timer(uint8_t* rdram, int32_t timer, uint64_t countdown, uint64_t interval, int32_t queue, uint32_t message);
void start_timer_thread(uint8_t* rdram);
// Stops and joins the Timer Thread when it runs (shutdown).
void join_timer_thread();

} // namespace vesper
