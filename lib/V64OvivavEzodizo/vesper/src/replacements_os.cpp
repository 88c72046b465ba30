// Replacements of the thread, message, time, video and RSP-task routines: arguments out of the
// guest registers and stack, handed to the OS emulation, results into r2 (and r3).
#include "replacement_args.hpp"
#include "vesper/events.hpp"
#include "vesper/messages.hpp"
#include "vesper/replacements.hpp"
#include "vesper/threads.hpp"
#include "vesper/timers.hpp"

using namespace vesper;
using namespace vesper::replacement;

namespace {

// A thread argument: 0 names the calling thread, anything else must be a guest record.
int32_t thread_arg(const zirera_context* ctx, int n, const char* routine) {
    uint32_t thread = arg_u32(ctx, n);
    if (thread != 0) {
        check_guest_pointer(routine, thread, GuestThread::record_size);
    }
    return static_cast<int32_t>(thread);
}

// A queue is mandatory here: unlike in optional_queue_arg, 0 gets no exemption and goes through
// the pointer check.
int32_t queue_arg(const zirera_context* ctx, int n, const char* routine) {
    uint32_t queue = arg_u32(ctx, n);
    check_guest_pointer(routine, queue, MessageQueueLayout::record_size);
    return static_cast<int32_t>(queue);
}

// A queue that may be 0 (no queue registered).
uint32_t optional_queue_arg(const zirera_context* ctx, int n, const char* routine) {
    uint32_t queue = arg_u32(ctx, n);
    if (queue != 0) {
        check_guest_pointer(routine, queue, MessageQueueLayout::record_size);
    }
    return queue;
}

} // namespace

extern "C" {

void os_create_thread(uint8_t* rdram, zirera_context* ctx) {
    // The argument is read directly and not through thread_arg, since 0 cannot stand for the
    // calling thread when a record is being set up.
    uint32_t thread = arg_u32(ctx, 0);
    check_guest_pointer(__func__, thread, GuestThread::record_size);
    // The stack pointer and priority are the fifth and sixth arguments, so they come from the
    // caller's stack. No result is set, and r2 keeps its value.
    int32_t sp = static_cast<int32_t>(stack_arg(rdram, ctx, 0x10, __func__));
    int32_t priority = static_cast<int32_t>(stack_arg(rdram, ctx, 0x14, __func__));
    create_thread(rdram, static_cast<int32_t>(thread), arg(ctx, 1), arg(ctx, 2), arg(ctx, 3), sp, priority);
}

void os_start_thread(uint8_t* rdram, zirera_context* ctx) {
    uint32_t thread = arg_u32(ctx, 0);
    check_guest_pointer(__func__, thread, GuestThread::record_size);
    start_thread(rdram, static_cast<int32_t>(thread));
}

void os_destroy_thread(uint8_t* rdram, zirera_context* ctx) {
    destroy_thread(rdram, thread_arg(ctx, 0, __func__));
}

void os_set_thread_priority(uint8_t* rdram, zirera_context* ctx) {
    set_thread_priority(rdram, thread_arg(ctx, 0, __func__), arg(ctx, 1));
}

void os_get_thread_priority(uint8_t* rdram, zirera_context* ctx) {
    set_result(ctx, get_thread_priority(rdram, thread_arg(ctx, 0, __func__)));
}

void os_create_message_queue(uint8_t* rdram, zirera_context* ctx) {
    int32_t queue = queue_arg(ctx, 0, __func__);
    int32_t capacity = arg(ctx, 2);
    // Each slot takes 4 bytes, so a capacity of 8 needs 32 bytes checked. With 0 or less there is
    // no storage to check, and the test also keeps a negative count from being cast to a huge
    // size. Such a queue never has room for a message.
    if (capacity > 0) {
        check_guest_pointer(__func__, arg_u32(ctx, 1), static_cast<uint32_t>(capacity) * 4);
    }
    create_message_queue(rdram, queue, arg(ctx, 1), capacity);
}

void os_receive_message(uint8_t* rdram, zirera_context* ctx) {
    int32_t queue = queue_arg(ctx, 0, __func__);
    uint32_t message_out = arg_u32(ctx, 1);
    // An output address of 0 is accepted and passed on, for a caller that does not want the
    // message itself.
    if (message_out != 0) {
        check_guest_pointer(__func__, message_out, 4);
    }
    set_result(ctx, receive_message(rdram, queue, static_cast<int32_t>(message_out), arg(ctx, 2)));
}

void os_send_message(uint8_t* rdram, zirera_context* ctx) {
    set_result(ctx, send_message(rdram, queue_arg(ctx, 0, __func__), arg(ctx, 1), arg(ctx, 2)));
}

void os_jam_message(uint8_t* rdram, zirera_context* ctx) {
    set_result(ctx, jam_message(rdram, queue_arg(ctx, 0, __func__), arg(ctx, 1), arg(ctx, 2)));
}

void os_set_event_message(uint8_t* rdram, zirera_context* ctx) {
    // Queue 0 passes unchecked, so an event can be set with no queue.
    set_event_message(arg_u32(ctx, 0), optional_queue_arg(ctx, 1, __func__), arg_u32(ctx, 2));
}

void os_vi_set_event(uint8_t* rdram, zirera_context* ctx) {
    vi_set_event(optional_queue_arg(ctx, 0, __func__), arg_u32(ctx, 1), arg_u32(ctx, 2));
}

void os_get_count(uint8_t* rdram, zirera_context* ctx) {
    // The count is an unsigned 32-bit value; zero extension keeps 0x80000000 from turning into a
    // negative 64-bit number.
    set_result_zero_extended(ctx, get_count());
}

void os_get_time(uint8_t* rdram, zirera_context* ctx) {
    // Each half is sign-extended by itself: a time of 0x180000000 puts 1 in r2 and
    // 0xFFFFFFFF80000000 in r3.
    set_result_pair(ctx, get_time());
}

void os_set_timer(uint8_t* rdram, zirera_context* ctx) {
    uint32_t timer = arg_u32(ctx, 0);
    check_guest_pointer(__func__, timer, TimerLayout::record_size);
    // A 64-bit argument starts at an even register, so a1 is skipped and the countdown sits in a2
    // and a3. The interval follows at stack offsets 0x10 and 0x14, the queue at 0x18 and the
    // message at 0x1C.
    uint64_t countdown = arg_pair(ctx, 2);
    uint64_t interval = stack_arg_pair(rdram, ctx, 0x10, __func__);
    uint32_t queue = stack_arg(rdram, ctx, 0x18, __func__);
    if (queue != 0) {
        check_guest_pointer(__func__, queue, MessageQueueLayout::record_size);
    }
    uint32_t message = stack_arg(rdram, ctx, 0x1C, __func__);
    set_result(ctx, set_timer(rdram, static_cast<int32_t>(timer), countdown, interval, static_cast<int32_t>(queue), message));
}

void os_sp_task_start(uint8_t* rdram, zirera_context* ctx) {
    uint32_t task = arg_u32(ctx, 0);
    // The host size of OSTask serves as the guest record size, so the struct must keep the guest
    // layout.
    check_guest_pointer(__func__, task, sizeof(OSTask));
    submit_rsp_task(rdram, static_cast<int32_t>(task));
}

void os_vi_black(uint8_t* rdram, zirera_context* ctx) {
    // Only the low byte counts: 0x100 arrives as 0.
    vi_black(static_cast<uint8_t>(arg_u32(ctx, 0)));
}

void os_vi_set_special_features(uint8_t* rdram, zirera_context* ctx) {
    vi_set_special_features(arg_u32(ctx, 0));
}

void os_vi_get_current_framebuffer(uint8_t* rdram, zirera_context* ctx) {
    // A framebuffer address is sign-extended, so 0x80200000 becomes 0xFFFFFFFF80200000, the form
    // in which a 64-bit MIPS register holds a 32-bit address.
    set_result(ctx, static_cast<int32_t>(vi_get_current_framebuffer()));
}

void os_vi_get_next_framebuffer(uint8_t* rdram, zirera_context* ctx) {
    set_result(ctx, static_cast<int32_t>(vi_get_next_framebuffer()));
}

void os_vi_swap_buffer(uint8_t* rdram, zirera_context* ctx) {
    vi_swap_buffer(arg_u32(ctx, 0));
}

void os_vi_set_mode(uint8_t* rdram, zirera_context* ctx) {
    uint32_t mode = arg_u32(ctx, 0);
    // The whole mode record is checked, since vi_set_mode gets its guest address and not a copy.
    check_guest_pointer(__func__, mode, VideoModeLayout::record_size);
    vi_set_mode(rdram, static_cast<int32_t>(mode));
}

} // extern "C"
