// Developer instruments driven by environment variables: display-list statistics, the list
// viewer, the frame log and guest-memory poke, dump and watch. The renderer context calls them
// for every display list and screen update, on the Gfx Thread; each costs one test when its
// variable is unset.
#pragma once
#include <cstdint>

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

} // namespace brelk::devtools
