// What the shell uses of the launcher, input, audio output and renderer. These are stand-ins
// until those units exist: they keep the program running without drawing or playing anything.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "rsp/rsp.hpp"
#include "vesper/vesper.hpp"
#include "zirera/zirera.hpp"

union SDL_Event;
struct SDL_Window;

namespace brelk {
struct LauncherHooks;
RspUcodeFunc* get_rsp_microcode(const OSTask* task);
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

namespace brelk::audio {
void queue_samples(int16_t* samples, std::size_t count);
uint32_t get_frames_remaining();
void set_frequency(uint32_t rate);
uint32_t build_converter();
uint32_t current_rate();
} // namespace brelk::audio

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
