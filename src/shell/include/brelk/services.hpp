// What the shell uses of the launcher, the input layer, the renderer, the screen capture and
// the audio output.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "brelk/audio/audio.hpp"
#include "brelk/input/game_clock.hpp"
#include "brelk/input/input.hpp"
#include "brelk/ui/ui.hpp"
#include "rsp/rsp.hpp"
#include "vesper/vesper.hpp"
#include "zirera/zirera.hpp"

union SDL_Event;
struct SDL_Window;

namespace brelk::renderer {
// render_context_factory.cpp: the runtime's renderer, a Tessera context fed by the shell's
// instruments. Alone in its file, so that a test program can link its own in its place.
std::unique_ptr<vesper::renderer::RendererContext> create_render_context(uint8_t* rdram, vesper::WindowHandle window,
                                                                          bool developer_mode);
} // namespace brelk::renderer

namespace brelk::capture {
// capture.cpp: screenshots at moments of game time (BRELK_CAPTURE, BRELK_CAPTURE_DIR)
struct CaptureEntry {
    double time;       // seconds of game time
    std::string name;  // the file name without ".bmp"
    bool done;
};
// The entries of a BRELK_CAPTURE value, time:name separated by commas, in time order.
std::vector<CaptureEntry> parse_schedule(const char* value);
void load_schedule();
// With a schedule, asks the system to keep the window's whole picture, parts off the screen
// included, so that every screenshot has all of it; called once the window exists.
void keep_window_picture(SDL_Window* window);
void set_pacing(bool pacing);
void take_due_screenshots(SDL_Window* window);
void wait_at_capture_point();
// False while capture pacing skips rendering between capture points.
bool should_render();
// For tests: no schedule, no pacing, the folder back to ".".
void reset_for_tests();
} // namespace brelk::capture
