// What the shell uses of the launcher, input and renderer (stand-ins until those units exist:
// they keep the program running without drawing anything) and of the audio output.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "brelk/audio/audio.hpp"
#include "rsp/rsp.hpp"
#include "vesper/vesper.hpp"
#include "zirera/zirera.hpp"

union SDL_Event;
struct SDL_Window;

namespace brelk {
struct LauncherHooks;
void advance_game_clock();
double game_time();
} // namespace brelk

namespace brelk::ui {
void init(SDL_Window* window, const LauncherHooks* hooks);
void register_render_hooks();
void handle_event(const SDL_Event& event);
void update();
bool is_visible();
} // namespace brelk::ui

namespace brelk::input {
void init();
void apply_pak_ports();
void poll();
void handle_controller_event(const SDL_Event& event);
void poll_input();
bool get_input(int port, uint16_t* buttons, float* x, float* y);
void unused_input_callback();
uint64_t get_connected_device_info(int port);
} // namespace brelk::input

namespace brelk::renderer {
std::unique_ptr<vesper::renderer::RendererContext> create_render_context(uint8_t* rdram, vesper::WindowHandle window,
                                                                          bool developer_mode);
} // namespace brelk::renderer

namespace brelk::capture {
void load_schedule();
void set_pacing(bool pacing);
void take_due_screenshots(SDL_Window* window);
void wait_at_capture_point();
} // namespace brelk::capture
