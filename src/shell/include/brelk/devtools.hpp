// Developer instruments driven by environment variables: display-list statistics, the list
// viewer, the frame log and guest-memory poke, dump and watch. The renderer context calls them
// for every display list and screen update, on the Gfx Thread; each costs one test when its
// variable is unset.
#pragma once
#include <cstdint>
#include <vector>

namespace brelk::devtools {

// `address` is the display list's physical address (the task's data pointer & 0x3FFFFFF).
void print_dl_stats(const uint8_t* rdram, uint32_t address);
void view_dl(const uint8_t* rdram, uint32_t address);
// The colour image that received most of the list's drawing; 0 when it draws nothing.
uint32_t dominant_color_image(const uint8_t* rdram, uint32_t address);
// The row-major projection in force at the list's first perspective vertex load.
bool find_camera_matrix(const uint8_t* rdram, uint32_t address, double matrix[4][4]);

// Frame-log lines, written when BRELK_FRAME_LOG names a file.
void log_dl_frame(const uint8_t* rdram, uint32_t address);
void log_screen_frame(uint32_t origin);

// Poke, dump and watch, in that order.
void on_display_list(uint8_t* rdram);

// devtools_memory.cpp: the entries of BRELK_POKE and BRELK_WATCH. Types: 'h' 16-bit, 'b' 8-bit,
// for a watch also 'f' a float; anything else a 32-bit word.
struct PokeEntry {
    double start;  // seconds of game time, inclusive
    double end;    // exclusive
    uint32_t address;
    char type;
    int32_t value;
};
struct WatchEntry {
    uint32_t address;
    char type;
};
// The variables' entries in order; an entry that would touch memory outside the guest memory is
// dropped with a line that says so.
std::vector<PokeEntry> load_poke_list();
std::vector<WatchEntry> load_watch_list();

// For tests: each instrument reads its variables again at its next use and starts afresh (list
// counters, the dump, the last watch line; the frame log is closed).
void reset_for_tests();
// Times the instruments, the screen capture too, by `clock` instead of the game clock; null
// gives the game clock back.
void set_clock_for_tests(double (*clock)());

} // namespace brelk::devtools
