// The frame pair that ends every frame of every frame loop: the frame render fills the frame's
// display list and records the replay frame, the frame sync hands the list to the graphics thread
// and waits for it, running the pause menu and the replay viewer while they are open; with the
// camera-fixed model and the cut-scene stepping of the end-of-period scene.
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "front_end/services.hpp"
#include "graphics/services.hpp"
#include "kernel/services.hpp"
#include "match_flow/services.hpp"
#include "simulation/services.hpp"

using namespace brelk::game;
using namespace brelk::game::match_flow;
namespace os = brelk::game::kernel::os;
namespace menus = brelk::game::front_end;
namespace users = brelk::game::simulation;

namespace {

constexpr Global<int16_t> frame_request{0x800CA378};  // the message body the request points at
constexpr int16_t frame_request_code = 2750;
constexpr uint32_t menu_font = 1;
constexpr uint8_t lead_stopped = 0xFF;

// The replay viewer's channels, as offsets into the viewing user's pad record.
constexpr uint32_t viewer_forward_held = 0x08;
constexpr uint32_t viewer_forward_press = 0x0A;
constexpr uint32_t viewer_leave_press = 0x0E;
constexpr uint32_t viewer_back_held = 0x10;
constexpr uint32_t viewer_back_press = 0x12;

bool pressed(uint8_t* rdram, zirera_context* ctx, uint32_t pad, uint32_t entry) {
    const int32_t channel = read_s16(rdram, pad + entry);
    return call_with(rdram, ctx, kernel::channel_event_in_frame, channel, 1) != 0;
}
bool held(uint8_t* rdram, zirera_context* ctx, uint32_t pad, uint32_t entry) {
    const int32_t channel = read_s16(rdram, pad + entry);
    return call_with(rdram, ctx, kernel::channel_held, channel) != 0;
}

} // namespace

extern "C" {

// Renders the frame: camera, markers, the camera-fixed model, sprites, the scene, the replay frame.
void func_80047A30(uint8_t* rdram, zirera_context* ctx) {
    const int16_t draw_markers = static_cast<int16_t>(arg_u32(ctx, 0));
    if (get(rdram, menus::pause_flag) == 0 || get(rdram, menus::paused_camera_update) != 0) {
        call_with(rdram, ctx, graphics::update_camera);
    }
    if (draw_markers != 0) call_with(rdram, ctx, match_flow::players::draw_markers);
    if (game_state(rdram) == state_five) call_with(rdram, ctx, place_camera_model);
    call_with(rdram, ctx, graphics::update_sprites);
    call_with(rdram, ctx, graphics::draw_scene);
    if ((get(rdram, menus::pausing_user) == 0 && get(rdram, menus::pause_flag) == 0) ||
        get(rdram, replay_record_request) != 0) {
        call_with(rdram, ctx, record_replay_frame);
    }
    set(rdram, replay_record_request, uint8_t{0});
}

// Ends the frame: requests it from the graphics thread, waits until it has started, steps the
// input and, unless paused or in the replay viewer (whose frames it runs itself), the clock.
void func_80047B00(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x20);
    const uint32_t slot = frame.local(0x1C);
    bool menu_opened = false;
    if (get(rdram, menus::pause_flag) != 0) {
        call_with(rdram, ctx, menus::open_pause_menu, 0);
        menu_opened = true;
    }
    for (;;) {
        set(rdram, frame_request, frame_request_code);
        call_with(rdram, ctx, os::send_message, kernel::gfx_request_queue, frame_request.address, os::block);
        set(rdram, kernel::game_thread_busy, uint8_t{0});
        os::receive(rdram, ctx, kernel::frame_done_queue, slot, os::no_block);
        os::receive(rdram, ctx, kernel::frame_done_queue, slot, os::block);
        while (os::receive(rdram, ctx, kernel::frame_done_queue, slot, os::no_block) != os::queue_empty) {
        }
        set(rdram, kernel::game_thread_busy, uint8_t{1});
        set(rdram, kernel::frame_go_pending, uint8_t{0});
        call_with(rdram, ctx, graphics::select_font, menu_font);
        call_with(rdram, ctx, kernel::input_frame_step);
        if (get(rdram, menus::pause_flag) != 0) {
            call_with(rdram, ctx, render_frame, 0);
            call_with(rdram, ctx, menus::pause_driver);
            continue;
        }
        const uint32_t viewer = get(rdram, menus::pausing_user);
        if (viewer == 0) break;
        call_with(rdram, ctx, users::step_puck_colour);
        call_with(rdram, ctx, menus::slide_viewer_label);
        if (menu_opened) {
            menu_opened = false;
            call_with(rdram, ctx, enter_replay_viewer);
        }
        const uint32_t pad = get(rdram, users::user_table.at(viewer - 1), users::user_record::pad_record);
        if (pressed(rdram, ctx, pad, viewer_leave_press)) {
            menu_opened = true;
            call_with(rdram, ctx, leave_replay_viewer);
            continue;
        }
        int step = 0;  // -1 back, +1 forward
        if (pressed(rdram, ctx, pad, viewer_back_press)) step = -1;
        else if (pressed(rdram, ctx, pad, viewer_forward_press)) step = 1;
        else if (held(rdram, ctx, pad, viewer_back_held)) step = -1;
        else if (held(rdram, ctx, pad, viewer_forward_held)) step = 1;
        if (step != 0) {
            call_with(rdram, ctx, step < 0 ? replay_step_back : replay_step_forward);
            call_with(rdram, ctx, apply_replay_frame, get(rdram, replay_cursor));
        }
        call_with(rdram, ctx, render_frame, 0);
    }
    call_with(rdram, ctx, step_clock);
    call_with(rdram, ctx, graphics::step_instances);
    if (menu_opened) call_with(rdram, ctx, menus::close_pause_menu, 0);
}

// Switches every cut-scene model drawn with one mesh to another.
void func_80047F80(uint8_t* rdram, zirera_context* ctx) {
    SavedRegisters saved(ctx);
    const int16_t old_mesh = static_cast<int16_t>(arg_u32(ctx, 0));
    const int16_t new_mesh = static_cast<int16_t>(arg_u32(ctx, 1));
    for (int32_t i = 0; i < get(rdram, cut_scene_model_count); ++i) {
        const uint32_t node = read_u32(rdram, cut_scene_models.at(static_cast<uint32_t>(i)));
        const int32_t display = get(rdram, node, graphics::node::display);
        const int16_t mesh = static_cast<int16_t>(call_with(rdram, ctx, kernel::display_object_mesh, display));
        if (mesh == old_mesh) call_with(rdram, ctx, graphics::set_display_mesh, display, new_mesh);
    }
}

// Steps every cut-scene model's animation; 1 once the leading animation has stopped.
void func_80048048(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x28);
    const int32_t count = get(rdram, cut_scene_model_count);
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t k = static_cast<uint32_t>(i);
        call_with(rdram, ctx, graphics::step_animation, cut_scene_animations.at(k), read_u32(rdram, cut_scene_models.at(k)),
                  -1, 0, 0.0f, 0, 1);
    }
    const uint32_t lead = get(rdram, cut_scene_lead);
    const bool ended = lead != 0 && (get(rdram, lead, graphics::anim::status) & 0xFFu) == lead_stopped;
    set_result(ctx, ended ? 1u : 0u);
}

// Fixes the end-of-period scene's model to the camera, then steps the cut-scene models.
void func_800381A0(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t p = get(rdram, camera_fixed_instance);
    const uint32_t m = p + graphics::object_instance::orientation;
    call_with(rdram, ctx, graphics::copy_matrix, graphics::main_camera + graphics::camera::rows, m);
    for (uint32_t c = 0; c < 3; ++c) {
        const uint32_t a = m + 0x18 + 4 * c;
        write_f32(rdram, a, to_single(static_cast<double>(read_f32(rdram, a)) * -1.0));
    }
    call_with(rdram, ctx, graphics::normalise, m + 0x18);
    call_with(rdram, ctx, graphics::normalise, m + 0x0C);
    auto at = [&](uint32_t row, uint32_t c) { return read_f32(rdram, m + 12 * row + 4 * c); };
    const float x = at(1, 1) * at(2, 2) - at(1, 2) * at(2, 1);
    const float y = at(1, 2) * at(2, 0) - at(1, 0) * at(2, 2);
    const float z = at(1, 0) * at(2, 1) - at(1, 1) * at(2, 0);
    write_f32(rdram, m + 0, x);
    write_f32(rdram, m + 4, y);
    write_f32(rdram, m + 8, z);
    for (uint32_t c = 0; c < 3; ++c) {
        write_f32(rdram, p + graphics::object_instance::position + 4 * c,
                  read_f32(rdram, graphics::main_camera + graphics::camera::eye + 4 * c));
    }
    call_with(rdram, ctx, kernel::place_display_object,
              static_cast<int32_t>(get(rdram, p, graphics::object_instance::display)), m);
    func_80048048(rdram, ctx);
}

} // extern "C"
