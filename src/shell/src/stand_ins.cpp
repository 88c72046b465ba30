// Stand-ins for the screen capture and the developer instruments, until those units exist. They
// keep the program running without capturing.
#include <SDL.h>

#include <cstdio>

#include "brelk/devtools.hpp"
#include "brelk/log.hpp"
#include "brelk/services.hpp"
#include "platform/process.hpp"

namespace brelk::capture {
void load_schedule() {}
void set_pacing(bool) {}
void take_due_screenshots(SDL_Window*) {}
void wait_at_capture_point() {}
bool should_render() { return true; }
} // namespace brelk::capture

namespace brelk::devtools {
void print_dl_stats(const uint8_t*, uint32_t) {}
void view_dl(const uint8_t*, uint32_t) {}
uint32_t dominant_color_image(const uint8_t*, uint32_t) { return 0; }
bool find_camera_matrix(const uint8_t*, uint32_t, double[4][4]) { return false; }
void log_dl_frame(const uint8_t*, uint32_t) {}
void log_screen_frame(uint32_t) {}
void on_display_list(uint8_t*) {}
} // namespace brelk::devtools
