// The OS emulation's callback sets and its start-up; the units' own headers hold the rest.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "vesper/error_handling.hpp"
#include "vesper/events.hpp"
#include "vesper/messages.hpp"
#include "vesper/os_records.hpp"
#include "vesper/renderer_context.hpp"
#include "vesper/threads.hpp"
#include "vesper/timers.hpp"

namespace vesper::rsp {
struct Callbacks {
    void (*init)() = nullptr;
    bool (*run_task)(uint8_t* rdram, const OSTask* task) = nullptr;
};
void set_callbacks(const Callbacks& callbacks);
} // namespace vesper::rsp

namespace vesper::renderer {
struct Callbacks {
    std::unique_ptr<RendererContext> (*create_render_context)(uint8_t* rdram, WindowHandle window_handle, bool developer_mode) = nullptr;
    std::string (*get_graphics_api_name)(GraphicsApi api) = nullptr;
};
void set_callbacks(const Callbacks& callbacks);
std::string get_graphics_api_name(GraphicsApi api);
void set_graphics_config(const GraphicsConfig& config);
GraphicsConfig get_graphics_config();
} // namespace vesper::renderer

namespace vesper::audio {
struct Callbacks {
    void (*queue_samples)(int16_t* samples, std::size_t count) = nullptr;
    uint32_t (*get_frames_remaining)() = nullptr;
    void (*set_frequency)(uint32_t rate) = nullptr;
};
// Implemented by the audio interface unit.
void set_callbacks(const Callbacks& callbacks);
} // namespace vesper::audio

namespace vesper::input {
struct Callbacks {
    void (*poll_input)() = nullptr;
    bool (*get_input)(int port, uint16_t* buttons, float* x, float* y) = nullptr;
    void (*unused)() = nullptr;
    // Low 32 bits: device type (0 none, 1 standard controller); high 32 bits: accessory (2 pak).
    uint64_t (*get_connected_device_info)(int port) = nullptr;
};
// Implemented by the controller unit.
void set_callbacks(const Callbacks& callbacks);
} // namespace vesper::input

namespace vesper::gfx {
// Kept by the runtime's start, not by the OS emulation.
struct Callbacks {
    void* (*create_gfx)() = nullptr;
    WindowHandle (*create_window)(void* gfx) = nullptr;
    void (*update_gfx)(void* gfx) = nullptr;
};
} // namespace vesper::gfx

namespace vesper::events {
struct Callbacks {
    void (*vi_callback)() = nullptr;
    void (*gfx_init_callback)() = nullptr;
};
void set_callbacks(const Callbacks& callbacks);
const Callbacks& get_callbacks();
} // namespace vesper::events

namespace vesper::threads {
struct Callbacks {
    std::string (*get_game_thread_name)(const OSThread* thread) = nullptr;
};
void set_callbacks(const Callbacks& callbacks);
const Callbacks& get_callbacks();
} // namespace vesper::threads

namespace vesper {

// renderer_context.cpp: the stored callback sets, the graphics configuration, start-up
void set_callbacks(const rsp::Callbacks& rsp, const renderer::Callbacks& renderer, const audio::Callbacks& audio,
                   const input::Callbacks& input, const gfx::Callbacks& gfx, const events::Callbacks& events,
                   const error_handling::Callbacks& error_handling, const threads::Callbacks& threads);
// On the "Game Start Thread": event threads, Timer Thread, audio interface, thread cleaner.
void preinit(uint8_t* rdram, WindowHandle window_handle);
std::unique_ptr<renderer::RendererContext> create_render_context(uint8_t* rdram, WindowHandle window_handle, bool developer_mode);
void rsp_init();
bool run_rsp_task(uint8_t* rdram, const OSTask* task);

// fatal.cpp: how the OS emulation ends the program on what it cannot go on from
// Shows the text, then exits with status 1 naming the reporting function.
[[noreturn]] void fatal_error(const char* text, const char* file, int line, const char* function);

// Provided by the controller and audio interface unit.
void init_audio();
uint32_t virtual_to_physical(uint32_t address);

} // namespace vesper
