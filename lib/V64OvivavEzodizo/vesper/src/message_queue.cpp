// Guest message queues: send, jam and receive on the game thread that holds the turn.
#include "message_queues_internal.hpp"
#include "threads_internal.hpp"
#include "vesper/messages.hpp"
#include "vesper/vesper.hpp"

namespace vesper {

namespace {

using Layout = MessageQueueLayout;

int32_t field(uint8_t* rdram, uint32_t queue, uint32_t offset) { return read_s32(rdram, queue + offset); }
void set_field(uint8_t* rdram, uint32_t queue, uint32_t offset, int32_t value) { write_s32(rdram, queue + offset, value); }

// Index into the slot array, kept inside [0, capacity) whatever the record holds.
int32_t wrap(int64_t index, int32_t capacity) {
    // The remainder takes the sign of the index: -1 with capacity 8 gives -1 and then 7. The
    // capacity must not be 0.
    int64_t slot = index % capacity;
    if (slot < 0) slot += capacity;
    return static_cast<int32_t>(slot);
}

uint32_t slot_address(uint8_t* rdram, uint32_t queue, int32_t slot) {
    const uint32_t address = read_u32(rdram, queue + Layout::messages) + static_cast<uint32_t>(slot) * 4;
    // The array address comes from guest memory and is not checked when the queue is created, so
    // each slot is checked on use.
    check_guest_pointer("message queue", address);
    return address;
}

void ready_first_waiter(uint8_t* rdram, uint32_t waiting_list) {
    // This only makes the thread runnable. The switch happens later, in check_preemption or when
    // the current thread blocks.
    if (!thread_queue_empty(rdram, waiting_list)) add_to_run_queue(rdram, thread_queue_pop(rdram, waiting_list));
}

bool push(uint8_t* rdram, uint32_t queue, uint32_t message, bool jam, bool block) {
    // Tested again after each wake-up, because another thread may have filled the free slot before
    // this one got its turn.
    while (!detail::queue_has_room(rdram, queue)) {
        if (!block) return false;
        // The thread must be on the waiting list before it gives up its turn, or no receiver could
        // find it to wake it.
        thread_queue_insert(rdram, queue + Layout::waiting_senders, this_thread());
        run_next_thread_and_wait(rdram);
    }
    detail::store_message(rdram, queue, message, jam);
    return true;
}

bool pop(uint8_t* rdram, uint32_t queue, uint32_t message_out, bool block) {
    // A queue without slots holds nothing that could be taken out.
    auto holds_message = [&] {
        return field(rdram, queue, Layout::capacity) > 0 && field(rdram, queue, Layout::valid_count) > 0;
    };
    while (!holds_message()) {
        if (!block) return false;
        thread_queue_insert(rdram, queue + Layout::waiting_receivers, this_thread());
        run_next_thread_and_wait(rdram);
    }
    // Read after the wait, since other threads ran in the meantime. The loop has ensured that it
    // is above 0, as wrap requires.
    const int32_t capacity = field(rdram, queue, Layout::capacity);
    const int32_t first = wrap(field(rdram, queue, Layout::first), capacity);
    // With a null destination the message is still removed, but its value is discarded.
    if (message_out != 0) {
        check_guest_pointer("receive_message", message_out);
        write_u32(rdram, message_out, read_u32(rdram, slot_address(rdram, queue, first)));
    }
    // Moves on to the next slot and wraps at the end: from slot 7 of 8 to slot 0.
    set_field(rdram, queue, Layout::first, wrap(int64_t{first} + 1, capacity));
    set_field(rdram, queue, Layout::valid_count, field(rdram, queue, Layout::valid_count) - 1);
    // One slot has become free, so one blocked sender is made ready.
    ready_first_waiter(rdram, queue + Layout::waiting_senders);
    return true;
}

// From a host thread the flags are ignored and the result is 0 at once: it means the message was
// posted, not that it reached the guest queue.
int32_t send_or_jam(uint8_t* rdram, int32_t queue, int32_t message, int32_t flags, bool jam, const char* function) {
    const uint32_t address = static_cast<uint32_t>(queue);
    if (!is_game_thread()) {
        // Host threads never touch guest queues: the running game thread delivers it.
        enqueue_external_message(address, static_cast<uint32_t>(message), jam, -1);
        return 0;
    }
    check_guest_pointer(function, address, Layout::record_size);
    // Earlier messages from host threads go in first, so they are not overtaken and the test for
    // room sees the current count.
    deliver_external_messages(rdram);
    const bool pushed = push(rdram, address, static_cast<uint32_t>(message), jam, flags == message_block);
    // Storing the message may have readied a receiver. The check comes last, when the queue record
    // is consistent again for whichever thread runs next.
    check_preemption(rdram);
    return pushed ? 0 : -1;
}

} // namespace

bool detail::queue_has_room(uint8_t* rdram, uint32_t queue) {
    return field(rdram, queue, Layout::valid_count) < field(rdram, queue, Layout::capacity);
}

// The caller must have checked for room, as nothing here stops an overwrite.
void detail::store_message(uint8_t* rdram, uint32_t queue, uint32_t message, bool jam) {
    const int32_t capacity = field(rdram, queue, Layout::capacity);
    const int32_t count = field(rdram, queue, Layout::valid_count);
    int32_t slot;
    if (jam) {
        // A jammed message goes in front of the oldest one: with first at 0 and capacity 8, slot 0
        // + 8 - 1 = 7 is written and becomes the new first.
        slot = wrap(int64_t{field(rdram, queue, Layout::first)} + capacity - 1, capacity);
        set_field(rdram, queue, Layout::first, slot);
    } else {
        // A normal message goes behind the newest one: first 6, count 3 and capacity 8 give 9,
        // which wraps to slot 1.
        slot = wrap(int64_t{field(rdram, queue, Layout::first)} + count, capacity);
    }
    write_u32(rdram, slot_address(rdram, queue, slot), message);
    set_field(rdram, queue, Layout::valid_count, count + 1);
    ready_first_waiter(rdram, queue + Layout::waiting_receivers);
}

// Overwrites the whole record, waiting lists included, so threads still blocked on an old queue at
// this address would no longer be found. The slot contents are left as they are.
void create_message_queue(uint8_t* rdram, int32_t queue, int32_t messages, int32_t capacity) {
    const uint32_t address = static_cast<uint32_t>(queue);
    check_guest_pointer("create_message_queue", address, Layout::record_size);
    write_u32(rdram, address + Layout::waiting_receivers, 0);
    write_u32(rdram, address + Layout::waiting_senders, 0);
    set_field(rdram, address, Layout::valid_count, 0);
    set_field(rdram, address, Layout::first, 0);
    set_field(rdram, address, Layout::capacity, capacity);
    write_u32(rdram, address + Layout::messages, static_cast<uint32_t>(messages));
}

int32_t send_message(uint8_t* rdram, int32_t queue, int32_t message, int32_t flags) {
    return send_or_jam(rdram, queue, message, flags, false, "send_message");
}

int32_t jam_message(uint8_t* rdram, int32_t queue, int32_t message, int32_t flags) {
    return send_or_jam(rdram, queue, message, flags, true, "jam_message");
}

int32_t receive_message(uint8_t* rdram, int32_t queue, int32_t message_out, int32_t flags) {
    const uint32_t address = static_cast<uint32_t>(queue);
    check_guest_pointer("receive_message", address, Layout::record_size);
    // Delivering first lets even a non-blocking receive find a message that a host thread has just
    // posted.
    deliver_external_messages(rdram);
    const bool received = pop(rdram, address, static_cast<uint32_t>(message_out), flags == message_block);
    check_preemption(rdram);
    return received ? 0 : -1;
}

} // namespace vesper
