// The graphics thread: its start-up, which brings up the other threads of the game, and the frame
// loop that paces the main game thread, writes each frame's display-list prologue and submits
// the finished frame to the scheduler.
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "front_end/services.hpp"
#include "graphics/services.hpp"
#include "kernel/services.hpp"

using namespace brelk::game;
using namespace brelk::game::kernel;

namespace {

// The scheduler's fields are reached through fixed addresses inside its guest record: the frame
// loop reads the blank count from it, and frame submission posts to its two queues.
constexpr uint32_t scheduler_vblank_count = game_scheduler + scheduler::vblank_count;
constexpr uint32_t scheduler_interrupt_queue = game_scheduler + scheduler::interrupt_queue;
constexpr uint32_t scheduler_command_queue = game_scheduler + scheduler::command_queue;

// Frame-loop words.
constexpr uint32_t gfx_tasks_in_flight = 0x8009F360;
// Flips between 0 and 1 at each finished task, as gfx_build_index does at each submitted one.
constexpr uint32_t gfx_done_index = 0x8009F364;
constexpr uint32_t force_blank = 0x8009F370;
constexpr uint32_t viewport = 0x8009F350;
// The two translation halfwords lie at bytes 8 and 10 of the viewport record, so the frame
// prologue can move the picture by rewriting them and leave the rest of the record alone.
constexpr uint32_t viewport_translate_x = 0x8009F358;
constexpr uint32_t viewport_translate_y = 0x8009F35A;

// What the frame submission reads of the match, the pause and the pads.
constexpr uint32_t match_game_state = 0x800C9A34;
constexpr uint32_t match_flags = 0x800C9A38;

// The game's data.
constexpr uint32_t degrees_to_radians = 0x800A9520;
constexpr uint32_t radians_to_degrees = 0x800A9528;
constexpr uint32_t rink_cell_table = 0x800E13D0;

// Fixed buffers of the frame task.
constexpr uint32_t depth_image = asset_heap::main_end;
constexpr uint32_t static_list_a = 0x800B8358;
constexpr uint32_t static_list_b = 0x800B8300;

// Neighbours: 2D overlay lists and audio start-up.
using graphics::open_overlay_list;
constexpr uint32_t end_overlay_list = graphics::close_overlay_list;
using graphics::close_frame_overlay;
using graphics::start_frame_2d;
constexpr uint32_t audio_start_up = audio::start_up;

bool ntsc(const uint8_t* rdram) { return read_u32(rdram, tv_type) != 0; }
// The same choice between mode 2 and mode 16 is passed to the scheduler at start-up, so the two
// must stay in step.
uint32_t video_mode(const uint8_t* rdram) { return video_modes.at(ntsc(rdram) ? 2u : 16u); }

// Appends one command to the frame's main display list, which ends where the sub-lists begin.
void append(uint8_t* rdram, uint32_t w0, uint32_t w1) {
    // The limit is worked out from frame_dl_base on each call, so point_display_list_at must have
    // run for the current buffer before anything is appended.
    append_command(rdram, gfx_dl_cursor, read_u32(rdram, frame_dl_base) + dl_upper_offset, w0, w1);
}

// Display-list commands that name memory take physical addresses, while the game's tables and
// FrameTask fields hold virtual ones.
uint32_t physical(uint8_t* rdram, zirera_context* ctx, uint32_t address) {
    return call_with(rdram, ctx, os::virtual_to_physical, address);
}

// Points the display-list words at a frame's buffer.
void point_display_list_at(uint8_t* rdram, uint32_t buffer) {
    // All four words must move together: the append limit and the task length come from the base,
    // and a cursor left in the other buffer would write into a frame that may still be drawing.
    write_u32(rdram, frame_dl_base, buffer);
    write_u32(rdram, frame_dl_low_pointer, buffer + dl_low_offset);
    write_u32(rdram, gfx_dl_cursor, buffer + dl_start_offset);
    write_u32(rdram, frame_upper_pointer, buffer + dl_upper_offset);
}

void toggle(uint8_t* rdram, uint32_t address) { write_u32(rdram, address, read_u32(rdram, address) ^ 1u); }
void add(uint8_t* rdram, uint32_t address, int32_t delta) {
    // A negative delta is added as its unsigned equivalent and wraps to the right result: 2 plus
    // 0xFFFFFFFF is 1.
    write_u32(rdram, address, read_u32(rdram, address) + static_cast<uint32_t>(delta));
}

} // namespace

extern "C" {
void func_80001C50(uint8_t* rdram, zirera_context* ctx);
void func_80001D0C(uint8_t* rdram, zirera_context* ctx);
void func_80001FE4(uint8_t* rdram, zirera_context* ctx);
void func_80002854(uint8_t* rdram, zirera_context* ctx);
void func_80003F08(uint8_t* rdram, zirera_context* ctx);
void func_80003F5C(uint8_t* rdram, zirera_context* ctx);
void func_8008B280(uint8_t* rdram, zirera_context* ctx);
}

namespace {

// Passes its arguments through the guest registers, so a0, a1 and the result register are
// overwritten; a caller must have copied its own arguments first.
int32_t scale_stick(uint8_t* rdram, zirera_context* ctx, int8_t value, int32_t limit) {
    set_arg(ctx, 0, static_cast<uint32_t>(static_cast<int32_t>(value)));
    set_arg(ctx, 1, static_cast<uint32_t>(limit));
    func_80001C50(rdram, ctx);
    return result_s32(ctx);
}

// The frame loop of thread 6, after its start-up; `slot` receives the messages.
[[noreturn]] void run_frame_loop(uint8_t* rdram, zirera_context* ctx, uint32_t slot) {
    // Restarts the interval here, so the first frame's time does not include the blanks that
    // passed during start-up.
    write_u32(rdram, last_frame_vblank, read_u32(rdram, scheduler_vblank_count));
    for (;;) {
        os::receive(rdram, ctx, gfx_request_queue, slot, os::block);
        switch (os::message_type(rdram, slot)) {
        case message_vblank: {
            // Equal pointers mean the last requested swap has reached the screen. Until then the
            // framebuffer about to be cleared could still be the one on display.
            bool swap_taken_over = call_with(rdram, ctx, os::vi_get_next_framebuffer) ==
                                   call_with(rdram, ctx, os::vi_get_current_framebuffer);
            uint32_t in_flight = read_u32(rdram, gfx_tasks_in_flight);
            // Pipelined mode lets one frame be built while another is drawing, which uses both
            // FrameTasks; otherwise the earlier task must have finished first.
            bool room = read_u32(rdram, pipeline_mode) != 0 ? in_flight < 2 : in_flight == 0;
            // A blank that fails one of these tests starts nothing and is not lost:
            // last_frame_vblank stays as it was, so the next frame that starts counts the skipped
            // blanks in its time.
            if (swap_taken_over && read_u8(rdram, game_thread_busy) == 0 && read_u8(rdram, frame_go_pending) == 0 &&
                read_u8(rdram, frame_request_pending) == 0 && room) {
                uint32_t count = read_u32(rdram, scheduler_vblank_count);
                // The unsigned difference stays right when the blank counter wraps. With a count
                // of 1003 and a last frame at 1000, vis is 3 and the frame time is 3 / 60 = 0.05
                // seconds, or 3 / 50 = 0.06 at the 50 Hz rate.
                uint32_t vis = count - read_u32(rdram, last_frame_vblank);
                write_u32(rdram, frame_vi_count, vis);
                write_u32(rdram, last_frame_vblank, count);
                write_f32(rdram, frame_time, to_single(cvt_d_uw(vis) / (ntsc(rdram) ? 60.0 : 50.0)));
                // The prologue is written before the go message is sent, so whatever the main game
                // thread draws lands behind the clears, scissor and render modes.
                set_arg(ctx, 0, frame_tasks.at(read_u32(rdram, gfx_build_index)));
                func_80001FE4(rdram, ctx);
                // Raised before the send, because the send can let a waiting thread run at once;
                // while it is set, later blanks start no further frame.
                write_u8(rdram, frame_go_pending, 1);
                os::send(rdram, ctx, frame_done_queue, frame_go_message, os::block);
                add(rdram, frame_counter, 1);
            }
            break;
        }
        case message_task_done:
            // Completion frees one place for the room test above and turns the picture back on,
            // undoing the blanking that the prologue asks for when no task is in flight.
            toggle(rdram, gfx_done_index);
            add(rdram, gfx_tasks_in_flight, -1);
            call_with(rdram, ctx, os::vi_black, 0u);
            break;
        case message_prenmi:
            call_with(rdram, ctx, os::vi_black, 1u);
            // Does not return: enter_idle_loop aborts if its loop ever ends, so control cannot run
            // on into the next case.
            enter_idle_loop(rdram);
        case message_frame_request: {
            write_u8(rdram, frame_request_pending, 0);
            // The build index has not changed since the prologue, so the same FrameTask is closed
            // and sent. It is toggled only after submission, which hands the other task to the
            // next frame.
            set_arg(ctx, 0, frame_tasks.at(read_u32(rdram, gfx_build_index)));
            func_80001D0C(rdram, ctx);
            int32_t state = read_s32(rdram, match_game_state);
            bool rescan_state = read_u32(rdram, match_flags) != 0 || state == 2 || state == 3;
            // True for one frame in 32, at counts 16, 48, 80 and so on. The controller thread
            // answers the request with a status query and then clears it.
            if (rescan_state && (read_u32(rdram, frame_counter) & 0x1F) == 0x10) {
                write_u8(rdram, controller_rescan_request, 1);
            }
            toggle(rdram, gfx_build_index);
            add(rdram, gfx_tasks_in_flight, 1);
            break;
        }
        default:
            break;
        }
    }
}

} // namespace

extern "C" {

// Stick-to-offset scaling of the screen adjustment: a0 stick value, a1 limit.
void func_80001C50(uint8_t*, zirera_context* ctx) {
    // With limit 12, stick 40 gives 480 / 80 = 6, while stick -40 is first raised by 80 / 12 = 6
    // to -34, giving -408 / 80 = -5.1, cut to -5. Stick 127 gives 19 and is clamped to 12. A zero
    // limit yields 0.
    int32_t value = static_cast<int8_t>(arg_u32(ctx, 0));
    int32_t limit = arg_s32(ctx, 1);
    // The callers pass 12 and 10; a zero limit gives no bias instead of a host division fault.
    if (value < 0 && limit != 0) value += 80 / limit;
    // Multiplied as unsigned so that a large limit wraps instead of overflowing a signed integer;
    // the negated limit below is formed the same way.
    uint32_t product = static_cast<uint32_t>(value) * static_cast<uint32_t>(limit);
    int32_t r = trunc_w(cvt_s_w(static_cast<int32_t>(product)) / 80.0f);
    if (r > limit) r = limit;
    int32_t low = static_cast<int32_t>(0u - static_cast<uint32_t>(limit));
    if (r < low) r = low;
    set_result(ctx, r);
}

// Frame submission (a0 FrameTask): closes the display list, fills the graphics task, sends it to
// the scheduler and applies the L+R+stick screen adjustment.
void func_80001D0C(uint8_t* rdram, zirera_context* ctx) {
    uint32_t f = arg_u32(ctx, 0);
    GuestFrame frame(rdram, ctx, 0x28);
    // The overlay list has to be closed before it is linked into the main list, and the two
    // closing commands must come after that link.
    uint32_t overlay = call_with(rdram, ctx, close_frame_overlay);
    append(rdram, 0x06000000, overlay);
    append(rdram, 0xE9000000, 0);
    append(rdram, 0xB8000000, 0);
    uint32_t base = read_u32(rdram, frame_dl_base);
    // Measured after the closing commands so that they are counted. The list starts
    // dl_start_offset bytes into the buffer, hence the subtraction, and the mask keeps whole
    // 8-byte commands.
    uint32_t length = ((read_u32(rdram, gfx_dl_cursor) - base) & ~7u) - dl_start_offset;
    write_u32(rdram, f + 0x10, 1);
    // The loop adds this task to the counter only after this routine returns, so a nonzero count
    // here means an earlier task is still running.
    write_u32(rdram, f + 0x14, read_u32(rdram, gfx_tasks_in_flight) != 0 ? 2u : 0u);
    write_u32(rdram, f + 0x18, rsp_boot_microcode);
    write_u32(rdram, f + 0x1C, rsp_boot_microcode_size);
    write_u32(rdram, f + 0x20, 0x8009D130);
    write_u32(rdram, f + 0x28, 0x800B7840);
    write_u32(rdram, f + 0x2C, 2048);
    // These 1024 bytes end at 0x80151A80, exactly where the 2304-byte area given below begins, so
    // neither address nor size can be changed alone.
    write_u32(rdram, f + 0x30, 0x80151680);
    write_u32(rdram, f + 0x34, 1024);
    write_u32(rdram, f + 0x38, 0x80154900);
    write_u32(rdram, f + 0x3C, lzss_ring);  // the output buffer ends where the ROM stream's ring begins
    write_u32(rdram, f + 0x40, base + dl_start_offset);
    write_u32(rdram, f + 0x44, length);
    write_u32(rdram, f + 0x48, 0x80151A80);
    write_u32(rdram, f + 0x4C, 2304);
    write_u32(rdram, f + 0x00, 0);
    write_u32(rdram, f + 0x08, 0x63);
    // The queue and message for the reply: the record holds message_task_done, written at
    // start-up, and the frame loop waits on this queue, so completion comes back as an ordinary
    // loop message.
    write_u32(rdram, f + 0x50, gfx_request_queue);
    write_u32(rdram, f + 0x54, f + frame_task::reply_record);
    write_u32(rdram, f + 0x0C, read_u32(rdram, f + frame_task::framebuffer));
    // Sent once every field is filled, since the scheduler may read the task at once. The task and
    // its buffers must then stay untouched until the reply arrives.
    os::send(rdram, ctx, scheduler_command_queue, f, os::block);
    // Without pipelining the scheduler also gets a message at the front of its interrupt queue,
    // and only after the task is waiting in the command queue.
    if (read_u32(rdram, pipeline_mode) == 0) os::jam(rdram, ctx, scheduler_interrupt_queue, 670, os::block);

    // In game state 1 with no match flags, the adjustment works only while the game is paused by
    // user 0. The frame has already been sent, so a new offset shows from the next prologue.
    bool adjustment_blocked = read_u32(rdram, match_flags) == 0 && read_s32(rdram, match_game_state) == 1 &&
                             (get(rdram, ::brelk::game::front_end::pause_flag) == 0 || get(rdram, ::brelk::game::front_end::pausing_user) != 0);
    if (adjustment_blocked) return;
    for (uint32_t p = 0; p < 4; ++p) {
        // Both button bits must be held. If several pads hold them, the highest port wins, and a
        // centred stick on that pad puts the offset back to zero.
        if ((read_u16(rdram, pad_held_buttons + 2 * p) & 0x30) != 0x30) continue;
        int32_t x = scale_stick(rdram, ctx, read_s8(rdram, pad_sticks + 2 * p), 12);
        write_u16(rdram, screen_offset_x, static_cast<uint16_t>(-x));
        int32_t y = scale_stick(rdram, ctx, read_s8(rdram, pad_sticks + 2 * p + 1), 10);
        write_u16(rdram, screen_offset_y, static_cast<uint16_t>(y));
    }
}

// Frame prologue (a0 FrameTask): points the display list at the frame's buffer, clears the depth
// and colour images, sets the scissor, the video state and the render modes of the settings.
void func_80001FE4(uint8_t* rdram, zirera_context* ctx) {
    uint32_t f = arg_u32(ctx, 0);
    GuestFrame frame(rdram, ctx, 0x28);
    point_display_list_at(rdram, read_u32(rdram, f + frame_task::dl_buffer));
    append(rdram, 0xBC000006, 0);
    // Nonzero skips the clears, the viewport update and the video mode call, while the scissor
    // below still follows the screen offset. Start-up stores zero here, so clearing is the
    // default.
    bool clear = read_u32(rdram, display_settings + 0x20) == 0;
    int16_t offset_x = read_s16(rdram, screen_offset_x), offset_y = read_s16(rdram, screen_offset_y);
    if (clear) {
        append(rdram, 0x06000000, static_list_a);
        append(rdram, 0x06000000, static_list_b);
        // Screen positions are in quarter pixels: 640 is column 160 and 480 is row 120. An offset
        // of 12 gives 688, which is column 172.
        write_u16(rdram, viewport_translate_x, static_cast<uint16_t>(4 * offset_x + 640));
        write_u16(rdram, viewport_translate_y, static_cast<uint16_t>(4 * offset_y + 480));
        append(rdram, 0x03800010, viewport);
        append(rdram, 0xFE000000, physical(rdram, ctx, depth_image));
        append(rdram, 0xE7000000, 0);
        append(rdram, 0xBA001402, 0x00300000);
        // The depth image is bound as the drawing target and filled, then the framebuffer is bound
        // by the same command and filled by the same rectangle. Each fill value must be set before
        // its rectangle.
        append(rdram, 0xFF10013F, physical(rdram, ctx, depth_image));
        append(rdram, 0xF7000000, 0xFFFCFFFC);
        append(rdram, 0xF64FC3BC, 0);
        append(rdram, 0xE7000000, 0);
        append(rdram, 0xFF10013F, physical(rdram, ctx, read_u32(rdram, f + frame_task::framebuffer)));
        append(rdram, 0xF7000000, read_u32(rdram, clear_colour));
        append(rdram, 0xF64FC3BC, 0);
        append(rdram, 0xB7000000, 1);
        append(rdram, 0xE7000000, 0);
    }
    auto quarter_pixels = [](int32_t pixels) {
        // The mask keeps each coordinate within its 12-bit field, so it cannot spill into its
        // neighbour in the packed word.
        return static_cast<uint32_t>(trunc_w(cvt_s_w(pixels) * 4.0f)) & 0xFFFu;
    };
    // With no offset the corners are 48, 40 and 1232, 920, so the words are 0xED030028 and
    // 0x004D0398. The margins of 12 and 10 pixels equal the limits of the stick adjustment, so at
    // full deflection an edge just reaches 0, 320 or 240.
    uint32_t x0 = quarter_pixels(12 + offset_x), y0 = quarter_pixels(10 + offset_y);
    uint32_t x1 = quarter_pixels(308 + offset_x), y1 = quarter_pixels(230 + offset_y);
    // The cursor is taken before the append, so it is the address of the scissor command itself.
    // The host hook receives it in v1 once the command is in place.
    uint32_t scissor = read_u32(rdram, gfx_dl_cursor);
    append(rdram, 0xED000000 | (x0 << 12) | y0, (x1 << 12) | y1);
    Regs{ctx}.v1() = scissor;
    call_hook(host_hooks().widen_scissor, rdram, ctx);
    // Setting a mode brings back that mode's own defaults, so the blanking and special-feature
    // calls have to follow it.
    if (clear) call_with(rdram, ctx, os::vi_set_mode, video_mode(rdram));
    // With nothing in flight there is no finished picture on its way, so the screen is blanked
    // until a task completes.
    if (read_u32(rdram, gfx_tasks_in_flight) == 0 || read_u32(rdram, force_blank) != 0) {
        call_with(rdram, ctx, os::vi_black, 1u);
    }

    // Start-up stores 0, 1, 1, 1 in the first four settings, which selects the first case here,
    // the second case in each of the next two switches and the first in the fourth. A value
    // without a case adds nothing to the list.
    switch (read_u32(rdram, display_settings + 0x00)) {
    case 0: append(rdram, 0xBA000C02, 0x00002000); break;
    case 1: append(rdram, 0xBA000C02, 0x00003000); break;
    case 2: append(rdram, 0xBA000C02, 0); break;
    default: break;
    }
    switch (read_u32(rdram, display_settings + 0x04)) {
    case 0: append(rdram, 0xBA000602, 0x80); break;
    case 1: append(rdram, 0xBA000602, 0x40); break;
    case 2: append(rdram, 0xBA000602, 0); break;
    default: break;
    }
    switch (read_u32(rdram, display_settings + 0x08)) {
    case 0: call_with(rdram, ctx, os::vi_set_special_features, 0x80u); break;
    case 1: call_with(rdram, ctx, os::vi_set_special_features, 0x40u); break;
    default: break;
    }
    switch (read_u32(rdram, display_settings + 0x0C)) {
    case 1: append(rdram, 0xB7000000, 0x2000); break;
    case 2: append(rdram, 0xB7000000, 0x1000); break;
    case 3: append(rdram, 0xB7000000, 0x3000); break;
    default: break;
    }
    // Each of these three settings picks one of a pair of feature bits, so a setting that was
    // turned off is actively switched off and does not linger from an earlier frame.
    call_with(rdram, ctx, os::vi_set_special_features, read_u32(rdram, display_settings + 0x14) != 0 ? 0x01u : 0x02u);
    call_with(rdram, ctx, os::vi_set_special_features, read_u32(rdram, display_settings + 0x18) != 0 ? 0x04u : 0x08u);
    call_with(rdram, ctx, os::vi_set_special_features, read_u32(rdram, display_settings + 0x1C) != 0 ? 0x10u : 0x20u);
    // Puts back the field that the clear branch set for its fills, before any ordinary drawing is
    // appended.
    append(rdram, 0xBA001402, 0);
    append(rdram, 0xBA001301, 0x00080000);
    // Comes last so that 2D drawing follows the frame's modes; frame submission makes the matching
    // close_frame_overlay call.
    call_address(rdram, ctx, start_frame_2d);
}

// Appends the segment commands of segments 3 to 7 from the game's segment table.
void func_80002734(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x20);
    for (uint32_t segment = 3; segment <= 7; ++segment) {
        uint32_t base = physical(rdram, ctx, read_u32(rdram, segment_table + 4 * segment));
        // The segment number times 4 goes in bits 8 and up: segment 3 gives 0xBC000C06 and segment
        // 7 gives 0xBC001C06. The prologue sets segment 0 to address 0 with the same command.
        append(rdram, 0xBC000006 | (segment * 4) << 8, base);
    }
}

// Thread 6: brings up the scheduler, audio, the controller thread and the main game thread, then
// runs the frame loop for ever.
void func_800028D0(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x40);
    uint32_t client_node = frame.local(0x28), slot = frame.local(0x34);
    // The low two bits are zero, which is round-to-nearest. Set first, so the field-of-view
    // arithmetic below already uses it.
    set_arg(ctx, 0, 0x01000E00);
    func_8008B280(rdram, ctx);

    write_f32(rdram, default_fov_y, 33.0f);
    double c1 = read_f64(rdram, degrees_to_radians), c2 = read_f64(rdram, radians_to_degrees);
    // The horizontal angle follows from the vertical one and the 320 by 240 screen: half of 33
    // degrees is 16.5, its tangent of about 0.296 times 4 / 3 is 0.395, and twice the arc tangent
    // of that is about 43.1 degrees.
    set_f12(ctx, to_single(to_double(read_f32(rdram, default_fov_y) / 2.0f) * c1));
    call_address(rdram, ctx, ::brelk::game::graphics::tangent);
    set_f12(ctx, float_result(ctx) * 320.0f / 240.0f);
    call_address(rdram, ctx, ::brelk::game::graphics::arc_tangent);
    write_f32(rdram, default_fov_x, to_single(to_double(2.0f * float_result(ctx)) * c2));

    // The queues must exist before their first use: the ROM read below blocks on the first, and
    // the scheduler and main game thread post to the second.
    call_with(rdram, ctx, os::create_message_queue, rom_dma_queue, 0x800BC178u, 8u);
    call_with(rdram, ctx, os::create_message_queue, gfx_request_queue, 0x800B83E0u, 60u);
    call_with(rdram, ctx, os::create_message_queue, frame_done_queue, 0x800B83A8u, 8u);

    set_arg(ctx, 0, 0xB7790);
    set_arg(ctx, 1, rink_cell_table);
    set_arg(ctx, 2, 0x1F80);
    func_80002854(rdram, ctx);

    // The fifth argument goes in the outgoing area of the guest stack; the first four go in
    // registers.
    frame.set_outgoing_arg(4, 1);
    set_arg(ctx, 0, game_scheduler);
    set_arg(ctx, 1, scheduler_stack_top);
    set_arg(ctx, 2, 20);
    set_arg(ctx, 3, ntsc(rdram) ? 2u : 16u);
    func_80003F5C(rdram, ctx);
    set_arg(ctx, 0, game_scheduler);
    // The client node lives in this thread's stack frame. That holds only because the frame loop
    // never returns and the frame is never released.
    set_arg(ctx, 1, client_node);
    set_arg(ctx, 2, gfx_request_queue);
    func_80003F08(rdram, ctx);

    // The framebuffers are 0x25800 bytes apart, exactly 320 x 240 pixels of two bytes, so they
    // touch with no gap.
    const uint32_t framebuffers[2] = {0x801B5000, 0x801DA800};
    const uint32_t buffers[2] = {0x8013D640, 0x80147660};
    for (uint32_t i = 0; i < 2; ++i) {
        uint32_t f = frame_tasks.at(i);
        write_u16(rdram, f + frame_task::reply_record, static_cast<uint16_t>(message_task_done));
        write_u32(rdram, f + frame_task::framebuffer, framebuffers[i]);
        write_u32(rdram, f + frame_task::dl_buffer, buffers[i]);
    }
    // Gives the overlay list opened below a valid buffer to work in, as no prologue has run yet.
    point_display_list_at(rdram, buffers[0]);

    if (read_u32(rdram, sound_disabled) == 0) call_address(rdram, ctx, audio_start_up);
    os::create_thread_in(rdram, ctx, frame, controller_thread, 5, controller_thread_entry, 0, 0x800BB458, 14);
    call_with(rdram, ctx, os::start_thread, controller_thread);

    const uint32_t settings[9] = {0, 1, 1, 1, 3, 0, 0, 0, 0};
    for (uint32_t i = 0; i < 9; ++i) write_u32(rdram, display_settings + 4 * i, settings[i]);
    call_address(rdram, ctx, open_overlay_list);
    write_u16(rdram, frame_go_message, static_cast<uint16_t>(message_frame_go));
    // When the thread is held back, the wait below goes on until something else starts it and a
    // frame request arrives.
    if (read_u32(rdram, hold_main_game_thread) == 0) call_with(rdram, ctx, os::start_thread, main_game_thread);

    // The main game thread's first request only says it waits for its first frame.
    do {
        // Other messages that arrive meanwhile, such as vertical blanks, are dropped; nothing is
        // submitted for this first request.
        os::receive(rdram, ctx, gfx_request_queue, slot, os::block);
    } while (os::message_type(rdram, slot) != message_frame_request);
    write_u8(rdram, frame_request_pending, 0);
    // Closes the list opened before the main game thread was started, so the first prologue begins
    // with no overlay list open.
    call_address(rdram, ctx, end_overlay_list);
    run_frame_loop(rdram, ctx, slot);
}

} // extern "C"
