// The graphics-task scheduler: thread 4 keeps the graphics and audio task lists, starts tasks on
// the RSP and RDP as they free up, replies to each task's owner, swaps finished frames at most
// every second vertical blank and forwards every vertical blank to its clients.
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "kernel/services.hpp"

using namespace brelk::game;
using namespace brelk::game::kernel;

namespace {

// GameScheduler fields.
using namespace brelk::game::kernel::scheduler;

// SchedulerClient fields.
constexpr uint32_t client_next = scheduler_client::next;
constexpr uint32_t client_queue = scheduler_client::queue;

// SchedulerTask fields; the OSTask begins at +0x10, its type word first.
constexpr uint32_t task_next = scheduler_task::next;
constexpr uint32_t task_state = scheduler_task::state;
constexpr uint32_t task_flags = scheduler_task::flags;
constexpr uint32_t task_framebuffer = scheduler_task::framebuffer;
constexpr uint32_t task_os_task = scheduler_task::os_task;
constexpr uint32_t task_type = scheduler_task::type;
constexpr uint32_t task_output_buffer = scheduler_task::output_buffer;
constexpr uint32_t task_output_size = scheduler_task::output_size;
constexpr uint32_t task_reply_queue = scheduler_task::reply_queue;
constexpr uint32_t task_reply_message = scheduler_task::reply_message;

// Task state bits and flags.
constexpr uint32_t needs_rdp = 0x01;
constexpr uint32_t needs_rsp = 0x02;
constexpr uint32_t yield_requested = 0x10;
constexpr uint32_t yielded = 0x20;
constexpr uint32_t kind_mask = 0x07;
constexpr uint32_t kind_together = 3;
constexpr uint32_t flag_ahead_of_audio = 0x10;
constexpr uint32_t flag_last_of_frame = 0x20;
constexpr uint32_t flag_show_framebuffer = 0x40;

constexpr uint32_t type_graphics = scheduler_task::type_graphics;
constexpr uint32_t type_audio = scheduler_task::type_audio;

// Free units: bit 1 the RSP, bit 0 the RDP.
constexpr uint32_t rsp_free = 2;
constexpr uint32_t rdp_free = 1;


uint32_t field(const uint8_t* rdram, uint32_t record, uint32_t offset) { return read_u32(rdram, record + offset); }
void set_field(uint8_t* rdram, uint32_t record, uint32_t offset, uint32_t value) {
    write_u32(rdram, record + offset, value);
}

bool pipelined(const uint8_t* rdram) { return read_u32(rdram, pipeline_mode) != 0; }

// Vertical blanks since the last framebuffer swap, as an unsigned difference.
uint32_t vblanks_since_swap(const uint8_t* rdram, uint32_t scheduler) {
    return field(rdram, scheduler, vblank_count) - read_u32(rdram, last_swap_vblank);
}

// Takes the head off a task list, clearing the tail when the list empties.
void pop_head(uint8_t* rdram, uint32_t scheduler, uint32_t head, uint32_t tail) {
    uint32_t next = field(rdram, field(rdram, scheduler, head), task_next);
    set_field(rdram, scheduler, head, next);
    if (next == 0) set_field(rdram, scheduler, tail, 0);
}

} // namespace

extern "C" {
void func_80003530(uint8_t* rdram, zirera_context* ctx);
void func_800035C0(uint8_t* rdram, zirera_context* ctx);
void func_8000369C(uint8_t* rdram, zirera_context* ctx);
void func_80003898(uint8_t* rdram, zirera_context* ctx);
void func_8000392C(uint8_t* rdram, zirera_context* ctx);
void func_80003A18(uint8_t* rdram, zirera_context* ctx);
}

namespace {

// Appends every task waiting in the command queue to its list.
void take_submitted_tasks(uint8_t* rdram, zirera_context* ctx, uint32_t scheduler, uint32_t slot) {
    while (os::receive(rdram, ctx, scheduler + command_queue, slot, os::no_block) != os::queue_empty) {
        set_arg(ctx, 0, read_u32(rdram, slot));
        set_arg(ctx, 1, scheduler);
        func_80003898(rdram, ctx);
    }
}

// Chooses what the free units can take and starts it.
void schedule_and_start(uint8_t* rdram, zirera_context* ctx, uint32_t scheduler) {
    GuestFrame frame(rdram, ctx, 0x20);
    uint32_t chosen_rsp = frame.local(0x18), chosen_rdp = frame.local(0x1C);
    uint32_t free = (field(rdram, scheduler, rsp_task) == 0 ? rsp_free : 0) +
                    (field(rdram, scheduler, rdp_task) == 0 ? rdp_free : 0);
    write_u32(rdram, chosen_rsp, 0);
    write_u32(rdram, chosen_rdp, 0);
    set_arg(ctx, 0, scheduler);
    set_arg(ctx, 1, chosen_rsp);
    set_arg(ctx, 2, chosen_rdp);
    set_arg(ctx, 3, free);
    func_8000369C(rdram, ctx);
    if (result_u32(ctx) != free) {
        SavedRegisters saved(ctx);
        Regs r{ctx};
        r.s3() = scheduler;
        r.s1() = read_u32(rdram, chosen_rsp);
        r.s2() = read_u32(rdram, chosen_rdp);
        func_800035C0(rdram, ctx);
    }
}

// Runs the completion test on a task (s0 task, s1 scheduler).
void complete(uint8_t* rdram, zirera_context* ctx, uint32_t task, uint32_t scheduler) {
    SavedRegisters saved(ctx);
    Regs r{ctx};
    r.s0() = task;
    r.s1() = scheduler;
    func_8000392C(rdram, ctx);
}

} // namespace

extern "C" {

// Readiness of a graphics task: none while a swap waits for the video emulation or for the
// second vertical blank after the previous swap.
void func_80003530(uint8_t* rdram, zirera_context* ctx) {
    uint32_t scheduler = arg_u32(ctx, 0), task = arg_u32(ctx, 1);
    if (task == 0) {
        set_result(ctx, 0u);
        return;
    }
    uint32_t next = call_with(rdram, ctx, os::vi_get_next_framebuffer);
    uint32_t current = call_with(rdram, ctx, os::vi_get_current_framebuffer);
    if (next != current) {
        set_result(ctx, 0u);
        return;
    }
    if (read_u32(rdram, pending_swap_framebuffer) != 0 && vblanks_since_swap(rdram, scheduler) < 2) {
        set_result(ctx, 0u);
        return;
    }
    set_result(ctx, task);
}

// Starts the chosen tasks: s3 scheduler, s1 the RSP task, s2 the RDP task.
void func_800035C0(uint8_t* rdram, zirera_context* ctx) {
    Regs r{ctx};
    uint32_t scheduler = r.s3(), rsp = r.s1(), rdp = r.s2();
    if (rsp != 0) {
        if (field(rdram, rsp, task_type) == type_audio || !pipelined(rdram)) {
            call_address(rdram, ctx, os::writeback_data_cache_all);
        }
        set_field(rdram, rsp, task_state, field(rdram, rsp, task_state) & ~(yield_requested | yielded));
        call_with(rdram, ctx, os::sp_task_load, rsp + task_os_task);
        call_with(rdram, ctx, os::sp_task_start, rsp + task_os_task);
        set_field(rdram, scheduler, rsp_task, rsp);
        if (rsp == rdp) set_field(rdram, scheduler, rdp_task, rdp);
    }
    if (rdp != 0 && rdp != rsp) {
        // The size word is read through the task's pointer; a task without one passes 0.
        uint32_t size_address = field(rdram, rdp, task_output_size);
        uint64_t size = is_guest_range(size_address, 8) ? read_u64(rdram, size_address) : 0;
        set_arg(ctx, 2, static_cast<uint32_t>(size >> 32));
        set_arg(ctx, 3, static_cast<uint32_t>(size));
        set_arg(ctx, 0, field(rdram, rdp, task_output_buffer));
        call_address(rdram, ctx, os::dp_set_next_buffer);
        set_field(rdram, scheduler, rdp_task, rdp);
    }
}

// Chooses the tasks for the free units (a3) into the words at a1 (RSP) and a2 (RDP); returns
// the units left free.
void func_8000369C(uint8_t* rdram, zirera_context* ctx) {
    uint32_t scheduler = arg_u32(ctx, 0), out_rsp = arg_u32(ctx, 1), out_rdp = arg_u32(ctx, 2);
    uint32_t free = arg_u32(ctx, 3);
    uint32_t before;
    do {
        before = free;
        uint32_t graphics = field(rdram, scheduler, graphics_head);
        if (field(rdram, scheduler, audio_pending) != 0 && (free & rsp_free) != 0) {
            if (graphics != 0 && (field(rdram, graphics, task_flags) & flag_ahead_of_audio) != 0) {
                write_u32(rdram, out_rsp, graphics);
            } else {
                uint32_t audio = field(rdram, scheduler, audio_head);
                write_u32(rdram, out_rsp, audio);
                // An empty audio list with audio pending would make the unlink read guest 0.
                if (audio != 0) pop_head(rdram, scheduler, audio_head, audio_tail);
                set_field(rdram, scheduler, audio_pending, 0);
            }
            free &= ~rsp_free;
            continue;
        }
        set_arg(ctx, 0, scheduler);
        set_arg(ctx, 1, graphics);
        func_80003530(rdram, ctx);
        uint32_t g = result_u32(ctx);
        if (g == 0) continue;
        uint32_t state = field(rdram, g, task_state);
        uint32_t kind = field(rdram, g, task_flags) & kind_mask;
        if (kind == kind_together) {
            if ((state & yielded) == 0) {
                if (free == (rsp_free | rdp_free)) {
                    write_u32(rdram, out_rsp, g);
                    write_u32(rdram, out_rdp, g);
                    free = 0;
                    pop_head(rdram, scheduler, graphics_head, graphics_tail);
                }
            } else if ((free & rsp_free) != 0) {
                write_u32(rdram, out_rsp, g);
                free &= ~rsp_free;
                if ((state & needs_rdp) != 0) {
                    write_u32(rdram, out_rdp, g);
                    free &= ~rdp_free;
                }
                pop_head(rdram, scheduler, graphics_head, graphics_tail);
            }
        } else if (kind == 2 || kind == 6 || kind == 7) {
            if ((state & needs_rsp) != 0) {
                if ((free & rsp_free) != 0) {
                    write_u32(rdram, out_rsp, g);
                    free &= ~rsp_free;
                }
            } else if ((state & needs_rdp) != 0 && (free & rdp_free) != 0) {
                write_u32(rdram, out_rdp, g);
                free &= ~rdp_free;
                pop_head(rdram, scheduler, graphics_head, graphics_tail);
            }
        }
    } while (free != before);
    set_result(ctx, free);
}

// Appends a task (a0) to its list of the scheduler (a1).
void func_80003898(uint8_t* rdram, zirera_context* ctx) {
    uint32_t task = arg_u32(ctx, 0), scheduler = arg_u32(ctx, 1);
    uint32_t head = graphics_head, tail = graphics_tail;
    if (field(rdram, task, task_type) == type_audio) {
        head = audio_head;
        tail = audio_tail;
        if (pipelined(rdram)) set_field(rdram, scheduler, audio_pending, 1);
    } else {
        write_u16(rdram, gfx_tasks_queued, static_cast<uint16_t>(read_s16(rdram, gfx_tasks_queued) + 1));
    }
    uint32_t last = field(rdram, scheduler, tail);
    if (last != 0) {
        set_field(rdram, last, task_next, task);
    } else {
        set_field(rdram, scheduler, head, task);
    }
    set_field(rdram, scheduler, tail, task);
    set_field(rdram, task, task_next, 0);
    set_field(rdram, task, task_state, field(rdram, task, task_flags) & (needs_rdp | needs_rsp));
}

// Completion of a task (s0) of the scheduler (s1): when neither unit is still needed, replies to
// the owner and, for a frame's last task, shows its framebuffer now or at a later vertical blank.
void func_8000392C(uint8_t* rdram, zirera_context* ctx) {
    Regs r{ctx};
    uint32_t task = r.s0(), scheduler = r.s1();
    if ((field(rdram, task, task_state) & (needs_rdp | needs_rsp)) != 0) {
        set_result(ctx, 0u);
        return;
    }
    os::send(rdram, ctx, field(rdram, task, task_reply_queue), field(rdram, task, task_reply_message), os::block);
    if (field(rdram, task, task_type) == type_graphics) {
        write_u16(rdram, gfx_tasks_queued, static_cast<uint16_t>(read_s16(rdram, gfx_tasks_queued) - 1));
        uint32_t show = flag_show_framebuffer | flag_last_of_frame;
        if ((field(rdram, task, task_flags) & show) == show) {
            uint32_t framebuffer = field(rdram, task, task_framebuffer);
            if (vblanks_since_swap(rdram, scheduler) < 2) {
                write_u32(rdram, pending_swap_framebuffer, framebuffer);
            } else {
                write_u32(rdram, last_swap_vblank, field(rdram, scheduler, vblank_count));
                call_with(rdram, ctx, os::vi_swap_buffer, framebuffer);
            }
        }
    }
    set_result(ctx, 1u);
}

// Vertical blank (s4 scheduler): takes the submitted tasks, shows a waiting frame once two
// vertical blanks have passed, starts work or asks a graphics task to yield to audio, and
// forwards the vertical blank to every client.
void func_80003A18(uint8_t* rdram, zirera_context* ctx) {
    Regs r{ctx};
    uint32_t scheduler = r.s4();
    GuestFrame frame(rdram, ctx, 0x20);
    uint32_t slot = frame.local(0x1C);
    set_field(rdram, scheduler, vblank_count, field(rdram, scheduler, vblank_count) + 1);
    take_submitted_tasks(rdram, ctx, scheduler, slot);
    uint32_t pending = read_u32(rdram, pending_swap_framebuffer);
    if (pending != 0 && vblanks_since_swap(rdram, scheduler) >= 2) {
        call_with(rdram, ctx, os::vi_swap_buffer, pending);
        write_u32(rdram, pending_swap_framebuffer, 0);
        write_u32(rdram, last_swap_vblank, field(rdram, scheduler, vblank_count));
    }
    if (field(rdram, scheduler, audio_head) != 0 && !pipelined(rdram)) {
        set_field(rdram, scheduler, audio_pending, 1);
    }
    uint32_t running = field(rdram, scheduler, rsp_task);
    if (field(rdram, scheduler, audio_pending) != 0 && running != 0) {
        if (field(rdram, running, task_type) == type_graphics) {
            set_field(rdram, running, task_state, field(rdram, running, task_state) | yield_requested);
            call_address(rdram, ctx, os::sp_task_yield);
        }
    } else {
        schedule_and_start(rdram, ctx, scheduler);
    }
    for (uint32_t client = field(rdram, scheduler, client_list); client != 0;
         client = field(rdram, client, client_next)) {
        os::send(rdram, ctx, field(rdram, client, client_queue), scheduler + vblank_message, os::no_block);
    }
}

// Thread 4: handles the vertical blanks, task completions and new-task messages of its
// interrupt queue for ever.
void func_80003BB4(uint8_t* rdram, zirera_context* ctx) {
    uint32_t scheduler = arg_u32(ctx, 0);
    GuestFrame frame(rdram, ctx, 0x30);
    SavedRegisters saved(ctx);
    uint32_t slot = frame.local(0x2C);
    for (;;) {
        os::receive(rdram, ctx, scheduler + interrupt_queue, slot, os::block);
        uint32_t message = read_u32(rdram, slot);
        switch (message) {
        case interrupt_vblank: {
            Regs{ctx}.s4() = scheduler;
            func_80003A18(rdram, ctx);
            break;
        }
        case interrupt_rsp_done: {
            uint32_t task = field(rdram, scheduler, rsp_task);
            set_field(rdram, scheduler, rsp_task, 0);
            // A completion with nothing running has nothing to finish.
            if (task != 0) {
                uint32_t state = field(rdram, task, task_state);
                if ((state & yield_requested) != 0 &&
                    call_with(rdram, ctx, os::sp_task_yielded, task + task_os_task) != 0) {
                    set_field(rdram, task, task_state, state | yielded);
                    if ((field(rdram, task, task_flags) & kind_mask) == kind_together) {
                        set_field(rdram, task, task_next, field(rdram, scheduler, graphics_head));
                        set_field(rdram, scheduler, graphics_head, task);
                        if (field(rdram, scheduler, graphics_tail) == 0) {
                            set_field(rdram, scheduler, graphics_tail, task);
                        }
                    }
                } else {
                    set_field(rdram, task, task_state, state & ~needs_rsp);
                    complete(rdram, ctx, task, scheduler);
                }
            }
            schedule_and_start(rdram, ctx, scheduler);
            break;
        }
        case interrupt_rdp_done: {
            uint32_t task = field(rdram, scheduler, rdp_task);
            set_field(rdram, scheduler, rdp_task, 0);
            if (task != 0) {
                set_field(rdram, task, task_state, field(rdram, task, task_state) & ~needs_rdp);
                complete(rdram, ctx, task, scheduler);
            }
            schedule_and_start(rdram, ctx, scheduler);
            break;
        }
        case interrupt_prenmi:
            for (uint32_t client = field(rdram, scheduler, client_list); client != 0;
                 client = field(rdram, client, client_next)) {
                os::jam(rdram, ctx, field(rdram, client, client_queue), scheduler + prenmi_message, os::block);
            }
            break;
        case interrupt_new_task:
            take_submitted_tasks(rdram, ctx, scheduler, slot);
            if (!pipelined(rdram)) set_field(rdram, scheduler, audio_pending, 0);
            schedule_and_start(rdram, ctx, scheduler);
            break;
        default:
            break;
        }
    }
}

// The scheduler's command queue, to which tasks are sent.
void func_80003F00(uint8_t*, zirera_context* ctx) { set_result(ctx, arg_u32(ctx, 0) + command_queue); }

// Adds a client queue (a2) with its node (a1) at the head of the scheduler's (a0) client list.
void func_80003F08(uint8_t* rdram, zirera_context* ctx) {
    uint32_t scheduler = arg_u32(ctx, 0), node = arg_u32(ctx, 1), queue = arg_u32(ctx, 2);
    uint32_t mask = call_with(rdram, ctx, os::set_interrupt_mask, 1u);
    set_field(rdram, node, client_queue, queue);
    set_field(rdram, node, client_next, field(rdram, scheduler, client_list));
    set_field(rdram, scheduler, client_list, node);
    call_with(rdram, ctx, os::set_interrupt_mask, mask);
}

// Creates the scheduler (a0) with its thread's stack top (a1) and priority (a2), video mode
// index (a3) and vertical blanks per message (sp+0x10), and starts its thread.
void func_80003F5C(uint8_t* rdram, zirera_context* ctx) {
    uint32_t scheduler = arg_u32(ctx, 0), stack_top = arg_u32(ctx, 1), priority = arg_u32(ctx, 2);
    uint32_t mode = arg_u32(ctx, 3);
    uint32_t vblanks_per_message = stack_arg(rdram, ctx, 4);
    GuestFrame frame(rdram, ctx, 0x28);
    for (uint32_t offset = client_list; offset <= vblank_count; offset += 4) set_field(rdram, scheduler, offset, 0);
    write_u16(rdram, scheduler + vblank_message, 1);
    write_u16(rdram, scheduler + prenmi_message, 4);
    call_with(rdram, ctx, os::create_message_queue, scheduler + interrupt_queue, scheduler + interrupt_messages, 8u);
    call_with(rdram, ctx, os::create_message_queue, scheduler + command_queue, scheduler + command_messages, 8u);
    call_with(rdram, ctx, os::create_vi_manager, 254u);
    call_with(rdram, ctx, os::vi_set_mode, video_modes.at(mode));
    call_with(rdram, ctx, os::vi_black, 1u);
    uint32_t queue = scheduler + interrupt_queue;
    call_with(rdram, ctx, os::set_event_message, os::event_sp, queue, interrupt_rsp_done);
    call_with(rdram, ctx, os::set_event_message, os::event_dp, queue, interrupt_rdp_done);
    call_with(rdram, ctx, os::set_event_message, os::event_prenmi, queue, interrupt_prenmi);
    call_with(rdram, ctx, os::set_event_message, os::event_sw1, queue, interrupt_new_task);
    call_with(rdram, ctx, os::vi_set_event, queue, interrupt_vblank, vblanks_per_message);
    os::create_thread_in(rdram, ctx, frame, scheduler + thread, 4, scheduler_thread_entry, scheduler, stack_top,
                         priority);
    call_with(rdram, ctx, os::start_thread, scheduler + thread);
}

} // extern "C"
