// Thread queues: singly linked through the guest records, ordered by descending priority.
#include "threads_internal.hpp"

namespace vesper {

namespace {

// Keeps the run queue and the queues in guest memory with the same code: queue_head picks the host
// variable for run_queue_id and a guest word otherwise. Nothing here locks, so callers must not
// change a queue concurrently.
uint32_t run_queue = 0;

uint32_t* queue_head(uint8_t* rdram, uint32_t queue) {
    return queue == run_queue_id ? &run_queue : guest_word(rdram, queue);
}

uint32_t* next_link(uint8_t* rdram, uint32_t thread) { return guest_word(rdram, thread + GuestThread::offset_next); }

} // namespace

uint32_t run_queue_head() { return run_queue; }

void detail::reset_run_queue() { run_queue = 0; }

void thread_queue_insert(uint8_t* rdram, uint32_t queue, uint32_t thread) {
    GuestThread inserted(rdram, thread);
    const int32_t priority = inserted.priority();
    // The pointer names the link to rewrite, so head and middle need no separate cases. Inserting
    // priority 10 into 20, 10 stops at the second link and gives 20, new 10, old 10.
    uint32_t* link = queue_head(rdram, queue);
    // A thread goes ahead of threads of equal priority.
    while (*link != 0 && GuestThread(rdram, *link).priority() > priority) {
        link = next_link(rdram, *link);
    }
    inserted.set_next(*link);
    inserted.set_queue(queue);
    *link = thread;
}

uint32_t thread_queue_pop(uint8_t* rdram, uint32_t queue) {
    uint32_t* head = queue_head(rdram, queue);
    const uint32_t thread = *head;
    if (thread == 0) return 0;
    GuestThread popped(rdram, thread);
    *head = popped.next();
    popped.set_queue(0);
    return thread;
}

bool thread_queue_remove(uint8_t* rdram, uint32_t queue, uint32_t thread) {
    // Queue 0 means the thread is in no queue, so there is no head to read.
    if (queue == 0) return false;
    uint32_t* link = queue_head(rdram, queue);
    while (*link != 0) {
        if (*link == thread) {
            *link = GuestThread(rdram, thread).next();
            return true;
        }
        link = next_link(rdram, *link);
    }
    return false;
}

bool thread_queue_empty(uint8_t* rdram, uint32_t queue) { return *queue_head(rdram, queue) == 0; }

uint32_t thread_queue_peek(uint8_t* rdram, uint32_t queue) { return *queue_head(rdram, queue); }

} // namespace vesper
