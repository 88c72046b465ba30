// Guest message queues, event registrations, and messages posted from host threads.
#pragma once
#include <cstdint>

namespace vesper {

// Event kinds: the index into the requeue-if-full mask.
enum EventKind : int {
    kind_timer = 0,
    kind_sp = 1,
    kind_si = 2,
    kind_ai = 3,
    kind_vi = 4,
    kind_pi = 5,
    kind_dp = 6,
};
constexpr int event_kind_count = 7;

// Event numbers of set_event_message that have a registration.
constexpr uint32_t event_sp = 4;
constexpr uint32_t event_si = 5;
constexpr uint32_t event_ai = 6;
constexpr uint32_t event_dp = 9;

// Fields of the guest OSMessageQueue record.
struct MessageQueueLayout {
    static constexpr uint32_t waiting_receivers = 0x00;
    static constexpr uint32_t waiting_senders = 0x04;
    static constexpr uint32_t valid_count = 0x08;
    static constexpr uint32_t first = 0x0C;
    static constexpr uint32_t capacity = 0x10;
    static constexpr uint32_t messages = 0x14;
    static constexpr uint32_t record_size = 0x18;
};

// Flag value of send, jam and receive that blocks; any other value does not block.
constexpr int32_t message_block = 1;

// A guest queue and message registered for an event.
struct EventRegistration {
    uint32_t queue = 0;
    uint32_t message = 0;
};

// message_queue.cpp: guest-side queue operations (game threads)
void create_message_queue(uint8_t* rdram, int32_t queue, int32_t messages, int32_t capacity);
int32_t send_message(uint8_t* rdram, int32_t queue, int32_t message, int32_t flags);
int32_t jam_message(uint8_t* rdram, int32_t queue, int32_t message, int32_t flags);
int32_t receive_message(uint8_t* rdram, int32_t queue, int32_t message_out, int32_t flags);

// external_messages.cpp: messages posted by host threads, delivered by game threads
// Posts a message for a guest queue from any thread; the running guest thread delivers it.
void enqueue_external_message(uint32_t queue, uint32_t message, bool jam, int kind);
void deliver_external_messages(uint8_t* rdram);
void wait_for_external_message(uint8_t* rdram);
void wait_for_external_message_timeout(uint8_t* rdram, uint32_t milliseconds);
bool is_game_idle();
void set_requeue_flags(const bool flags[event_kind_count]);
// Wakes a game thread blocked for a posted message without delivering anything (shutdown).
void wake_external_message_waiter();

// event_messages.cpp: registrations for the SP, SI, AI and DP events (events mutex)
void set_event_message(uint32_t event, uint32_t queue, uint32_t message);
EventRegistration get_event_message(uint32_t event);
void send_si_message();

} // namespace vesper
