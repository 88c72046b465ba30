// Messages posted by host threads into the one external queue, delivered by game threads.
#include <vector>

#include <concurrentqueue/blockingconcurrentqueue.h>

#include "message_queues_internal.hpp"
#include "threads_internal.hpp"
#include "vesper/messages.hpp"
#include "vesper/vesper.hpp"
#include "platform/thread.hpp"

namespace vesper {

namespace {

struct QueuedMessage {
    uint32_t queue;
    uint32_t message;
    bool jam;
    // Fixed when the message is posted; a later set_requeue_flags does not affect messages already
    // queued.
    bool requeue_if_full;
};

// A message for a full queue is held back if it may be requeued and dropped otherwise. Queue 0 is
// dropped in either case.
enum class Delivery { delivered, held_back, dropped };

moodycamel::BlockingConcurrentQueue<QueuedMessage> external_message_queue;
// One bit for each event kind: with mask 5, kinds 0 and 2 are requeued when their queue is full.
std::atomic<uint32_t> requeue_mask{0};
std::atomic<bool> waiting_for_message{false};
std::atomic<bool> requeued_pending{false};
// Messages posted and not yet delivered or dropped, the one a waiter holds included: the queue's
// own size misses a message between its dequeue and its delivery, and the game is not idle then.
std::atomic<uint32_t> undelivered{0};

void enqueue_counted(const QueuedMessage& posted) {
    // Raised first, because a game thread could otherwise deliver the message and lower the
    // unsigned count below 0.
    undelivered.fetch_add(1);
    external_message_queue.enqueue(posted);
}

Delivery deliver(uint8_t* rdram, const QueuedMessage& posted) {
    // Tested before the pointer check, which lets unregistered events and the wake-up message pass
    // through without a fatal error.
    if (posted.queue == 0) return Delivery::dropped;
    check_guest_pointer("deliver_external_messages", posted.queue, MessageQueueLayout::record_size);
    if (!detail::queue_has_room(rdram, posted.queue)) {
        return posted.requeue_if_full ? Delivery::held_back : Delivery::dropped;
    }
    detail::store_message(rdram, posted.queue, posted.message, posted.jam);
    return Delivery::delivered;
}

// Settles the count for one dequeued message. Only the wait without a timeout tracks
// requeued_pending, since only that wait can make the game count as idle.
void after_wait(uint8_t* rdram, const QueuedMessage& posted, bool track_idle) {
    switch (deliver(rdram, posted)) {
    case Delivery::delivered:
        if (track_idle) requeued_pending.store(false);
        undelivered.fetch_sub(1);
        break;
    case Delivery::held_back:
        if (track_idle) requeued_pending.store(true);
        external_message_queue.enqueue(posted); // still counted as undelivered
        break;
    case Delivery::dropped:
        undelivered.fetch_sub(1);
        break;
    }
}

} // namespace

void enqueue_external_message(uint32_t queue, uint32_t message, bool jam, int kind) {
    // Kinds outside the range, such as the -1 of host sends, are never requeued. The range check
    // also keeps the shift valid.
    const bool requeue = kind >= 0 && kind < event_kind_count && ((requeue_mask.load() >> kind) & 1u) != 0;
    enqueue_counted(QueuedMessage{queue, message, jam, requeue});
}

void deliver_external_messages(uint8_t* rdram) {
    detail::unwind_if_stopping();
    static platform::ThreadScratch<std::vector<QueuedMessage>> held_back_per_thread;
    std::vector<QueuedMessage>& held_back = held_back_per_thread.get();
    QueuedMessage posted;
    while (external_message_queue.try_dequeue(posted)) {
        if (deliver(rdram, posted) == Delivery::held_back) {
            held_back.push_back(posted);
        } else {
            undelivered.fetch_sub(1);
        }
    }
    // Put back only after the loop has drained the queue. Requeued inside it, a message for a full
    // queue would be dequeued again and again without end.
    for (const QueuedMessage& message : held_back) external_message_queue.enqueue(message);
    held_back.clear();
}

void wait_for_external_message(uint8_t* rdram) {
    waiting_for_message.store(true);
    QueuedMessage posted;
    // Timed waits, so that shutdown reaches a game that idles with nothing to deliver.
    while (!external_message_queue.wait_dequeue_timed(posted, 10000)) {
        if (detail::stopping.load()) {
            // Cleared before unwinding, which may leave this function without reaching the store
            // below.
            waiting_for_message.store(false);
            detail::unwind_if_stopping();
        }
    }
    waiting_for_message.store(false);
    after_wait(rdram, posted, true);
}

void wait_for_external_message_timeout(uint8_t* rdram, uint32_t milliseconds) {
    QueuedMessage posted;
    if (!external_message_queue.wait_dequeue_timed(posted, int64_t{milliseconds} * 1000)) return;
    after_wait(rdram, posted, false);
}

// A message held back by a full queue would keep the undelivered count above 0 for good, so a
// waiting game whose last message was put back also counts as idle.
bool is_game_idle() {
    if (!waiting_for_message.load()) return false;
    if (undelivered.load() == 0) return true;
    return requeued_pending.load();
}

void set_requeue_flags(const bool flags[event_kind_count]) {
    // Built locally and stored once, so posting threads never see a half-updated mask.
    uint32_t mask = 0;
    for (int kind = 0; kind < event_kind_count; ++kind) {
        if (flags[kind]) mask |= 1u << kind;
    }
    requeue_mask.store(mask);
}

// Addressed to queue 0, so it ends a wait and is then dropped without touching guest memory.
void wake_external_message_waiter() { enqueue_counted(QueuedMessage{0, 0, false, false}); }

} // namespace vesper
