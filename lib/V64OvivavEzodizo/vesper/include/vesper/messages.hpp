// Posting messages from host threads into guest message queues.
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

// Posts a message for a guest queue from any thread; the running guest thread delivers it.
void enqueue_external_message(uint32_t queue, uint32_t message, bool jam, int kind);
// Posts the queue and message registered for the serial-interface event.
void send_si_message();

} // namespace vesper
