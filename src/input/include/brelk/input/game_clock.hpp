// The game clock: video interrupts counted since the game started, the timeline of the input
// script and of the frontend's timed diagnostics. Lock-free; any thread may read it.
#pragma once
#include <cstdint>

namespace brelk {

// On every video interrupt (the VI thread): counts one while the game has started.
void advance_game_clock();
// Seconds of game time: the count / 60.
double game_time();
// The steady-clock time, in nanoseconds, at which the window opened (set by the input start-up).
void set_window_open_time(int64_t steady_ns);

} // namespace brelk
