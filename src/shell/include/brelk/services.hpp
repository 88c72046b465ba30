// What the shell uses of the launcher, the input layer and the renderer, of the screen capture (a
// stand-in until that unit exists) and of the audio output.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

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
// The runtime's renderer: a Tessera context fed by the shell's instruments (render_context.cpp).
std::unique_ptr<vesper::renderer::RendererContext> create_render_context(uint8_t* rdram, vesper::WindowHandle window,
                                                                          bool developer_mode);
} // namespace brelk::renderer

namespace brelk::capture {
void load_schedule();
void set_pacing(bool pacing);
void take_due_screenshots(SDL_Window* window);
void wait_at_capture_point();
// False while capture pacing skips rendering between capture points.
bool should_render();
} // namespace brelk::capture
