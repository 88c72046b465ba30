// Event threads: the Gfx Thread, the SP Task Thread and the VI Thread, and the video state.
#pragma once
#include <array>
#include <cstdint>

#include "vesper/renderer_context.hpp"

namespace vesper {

// Fields of the guest OSVideoMode record (32-bit words).
struct VideoModeLayout {
    static constexpr uint32_t control = 0x04;
    static constexpr uint32_t width = 0x08;
    static constexpr uint32_t burst = 0x0C;
    static constexpr uint32_t v_sync = 0x10;
    static constexpr uint32_t h_sync = 0x14;
    static constexpr uint32_t leap = 0x18;
    static constexpr uint32_t h_start = 0x1C;
    static constexpr uint32_t x_scale = 0x20;
    static constexpr uint32_t field_origin = 0x28;
    static constexpr uint32_t field_y_scale = 0x2C;
    static constexpr uint32_t field_v_start = 0x30;
    static constexpr uint32_t field_v_burst = 0x34;
    static constexpr uint32_t field_v_intr = 0x38;
    static constexpr uint32_t record_size = 0x50;
};

// The VI registers as one screen update sees them, in register order.
struct ViRegisters {
    uint32_t status;
    uint32_t origin;
    uint32_t width;
    uint32_t v_intr;
    uint32_t v_current;
    uint32_t burst;
    uint32_t v_sync;
    uint32_t h_sync;
    uint32_t leap;
    uint32_t h_start;
    uint32_t v_start;
    uint32_t v_burst;
    uint32_t x_scale;
    uint32_t y_scale;
};
static_assert(sizeof(ViRegisters) == 14 * 4, "14 register words");

// Framebuffers the VI Thread shows before the game starts.
constexpr uint32_t default_framebuffer_a = 0x80700000u;
constexpr uint32_t default_framebuffer_b = 0x80725800u;
// VI state flag: the screen is black (h start forced to 0).
constexpr uint32_t vi_flag_black = 0x20;

// events.cpp: event threads and task routing
// Starts the Gfx and SP Task Threads, waits for the renderer, then starts the VI Thread. A
// renderer that fails set-up raises "Failed to initialize the renderer".
void init_events(uint8_t* rdram, WindowHandle window_handle);
// Joins those event threads that were started, and the Timer Thread.
void join_event_threads();
void submit_rsp_task(uint8_t* rdram, int32_t task);
void set_paused(bool paused);
// The snapshot of the last screen update; the storage stays in place for the whole run, and
// its words are written under the events mutex.
const ViRegisters& get_vi_registers();
ViRegisters copy_vi_registers();
void queue_update_config();
// Counters of tasks in flight, for the lockstep VI and for tests.
int32_t graphics_tasks_in_flight();
int32_t sp_tasks_in_flight();
uint64_t total_vis();

// vi_state.cpp: the double-buffered video state edited by the game
void vi_swap_buffer(uint32_t framebuffer);
void vi_set_mode(uint8_t* rdram, int32_t mode);
void vi_set_special_features(uint32_t features);
void vi_black(uint8_t flag);
void vi_set_event(uint32_t queue, uint32_t message, uint32_t vis_per_message);
uint32_t vi_get_next_framebuffer();
uint32_t vi_get_current_framebuffer();

} // namespace vesper
