// Guest threads: one host thread each, taking turns through their semaphores.
#include <stdexcept>

#include "threads_internal.hpp"
#include "vesper/error_handling.hpp"
#include "vesper/vesper.hpp"
#include "zirera/zirera.hpp"

namespace vesper {

namespace {

// Lets guest threads take turns on host threads: a thread gets the turn when its context's running
// semaphore is signalled, and gives it up by signalling another context and then waiting on its
// own. A new thread parks before it enters guest code; starting it queues it, or wakes it directly
// when the caller is no guest thread. The blocking, yielding and preempting calls take their
// successor from the run queue. A thread ends by thread_terminated unwinding to guest_thread_body,
// which passes its context to the cleanup queue.
thread_local uint32_t current_thread = 0;
thread_local bool game_thread = false;

constexpr uint16_t state_queued = 1;

GuestThread self(uint8_t* rdram) { return GuestThread(rdram, current_thread); }

// The guest thread's address, with 0 standing for the calling thread.
uint32_t resolve(int32_t thread) { return thread == 0 ? current_thread : static_cast<uint32_t>(thread); }

// The exception is no thread_terminated, so it passes the inner handler of guest_thread_body and
// ends in fatal_error.
[[noreturn]] void no_threads_left() { throw std::runtime_error("No threads left to run!\n"); }

void guest_thread_body(uint8_t* rdram, uint32_t thread, int32_t entry, int32_t arg, UltraThreadContext* context) {
    current_thread = thread;
    game_thread = true;
    GuestThread record(rdram, thread);
    set_native_thread_name(get_game_thread_name(record.host_pointer()));
    // create_thread is blocked on this signal, so the thread-local identity and the name are in
    // place before it returns.
    context->initialized.signal();
    try {
        try {
            wait_for_resumed(rdram, context);
            if (record.context() == context) {
                zirera::game_thread_trampoline(rdram, entry, static_cast<int32_t>(record.sp()), arg);
            }
        } catch (const thread_terminated&) {
        }
        // A thread that returned or destroyed itself hands the turn on; one destroyed by another
        // thread leaves the turn with the destroyer. At shutdown nobody takes the turn.
        if (!detail::stopping.load() && record.context() == context) {
            // Cleared before the turn is handed on, so the next thread cannot reach through the
            // record a context that is about to be freed.
            record.set_context(nullptr);
            if (run_queue_head() == 0) no_threads_left();
            GuestThread next(rdram, thread_queue_pop(rdram, run_queue_id));
            next.context()->running.signal();
        }
    } catch (const std::exception& error) {
        fatal_error(error.what(), __FILE__, __LINE__, "guest_thread_body");
    }
    // This comes last because reclaiming a context joins its host thread, which a thread cannot do
    // for itself.
    detail::thread_cleanup_queue.enqueue(context);
}

} // namespace

uint32_t this_thread() { return current_thread; }

void mark_game_thread() { game_thread = true; }

bool is_game_thread() { return game_thread; }

// Host threads not marked as game threads pass through even at shutdown, as only marked ones are
// meant to unwind by this exception.
void detail::unwind_if_stopping() {
    if (game_thread && stopping.load()) throw thread_terminated();
}

void create_thread(uint8_t* rdram, int32_t thread, int32_t id, int32_t entry, int32_t arg, int32_t sp, int32_t priority) {
    const uint32_t address = static_cast<uint32_t>(thread);
    check_guest_pointer("create_thread", address, GuestThread::record_size);
    GuestThread record(rdram, address);
    record.set_next(0);
    record.set_queue(0);
    record.set_priority(priority);
    record.set_id(id);
    record.set_state(0);
    // The thread starts 16 bytes below the given stack pointer: 0x80200000 becomes 0x801FFFF0.
    record.set_sp(static_cast<uint32_t>(sp) - 16);

    auto* context = new UltraThreadContext();
    record.set_context(context);
    detail::register_context(context);
    try {
        context->host_thread = error_handling::guarded_thread("game", guest_thread_body, rdram, address, entry, arg, context);
    } catch (...) {
        // The record stays filled; the context that never got a thread is taken back.
        record.set_context(nullptr);
        detail::reclaim_context(context);
        throw;
    }
    // On return the host thread exists but has entered no guest code; it waits for its running
    // signal while the record's state is 0 and it is in no queue.
    context->initialized.wait();
}

void start_thread(uint8_t* rdram, int32_t thread) {
    const uint32_t address = static_cast<uint32_t>(thread);
    check_guest_pointer("start_thread", address, GuestThread::record_size);
    if (current_thread != 0) {
        // The new thread may run before this call returns, but only if its priority is strictly
        // higher than the caller's.
        add_to_run_queue(rdram, address);
        check_preemption(rdram);
        return;
    }
    // From a host thread that is no guest thread (the game's first thread): run it at once.
    GuestThread record(rdram, address);
    record.set_state(state_queued);
    // A record whose thread has ended or been destroyed has a null context, and then there is
    // nothing to wake.
    if (UltraThreadContext* context = record.context()) context->running.signal();
}

void destroy_thread(uint8_t* rdram, int32_t thread) {
    const uint32_t address = resolve(thread);
    // Self-destruction unwinds the caller's own stack; guest_thread_body then clears the record
    // and hands the turn on.
    if (address == current_thread) throw thread_terminated();
    check_guest_pointer("destroy_thread", address, GuestThread::record_size);
    GuestThread record(rdram, address);
    if (record.state() != 0) thread_queue_remove(rdram, record.queue(), address);
    if (UltraThreadContext* context = record.context()) {
        // The order matters: the woken thread compares the record's context with its own and
        // unwinds on the mismatch. Signalled first, it could still find a match and run on beside
        // the destroyer.
        record.set_context(nullptr);
        context->running.signal();
    }
}

void set_thread_priority(uint8_t* rdram, int32_t thread, int32_t priority) {
    const uint32_t address = resolve(thread);
    check_guest_pointer("set_thread_priority", address, GuestThread::record_size);
    GuestThread record(rdram, address);
    if (record.priority() == priority) return;
    record.set_priority(priority);
    const uint32_t queue = record.queue();
    if (address != current_thread && record.state() != 0 && queue != 0) {
        // Move it to its new place; a thread that is not really in that queue stays out of it.
        if (thread_queue_remove(rdram, queue, address)) thread_queue_insert(rdram, queue, address);
    }
    // Either lowering the caller's own priority or raising a queued thread's can cost the caller
    // its turn here.
    check_preemption(rdram);
}

int32_t get_thread_priority(uint8_t* rdram, int32_t thread) {
    const uint32_t address = resolve(thread);
    check_guest_pointer("get_thread_priority", address, GuestThread::record_size);
    return GuestThread(rdram, address).priority();
}

void add_to_run_queue(uint8_t* rdram, uint32_t thread) {
    thread_queue_insert(rdram, run_queue_id, thread);
    GuestThread(rdram, thread).set_state(state_queued);
}

void check_preemption(uint8_t* rdram) {
    detail::unwind_if_stopping();
    const uint32_t head = run_queue_head();
    if (head == 0 || current_thread == 0) return;
    GuestThread me = self(rdram);
    // Equal priorities do not preempt: a caller at 10 gives way to a head at 12, but a caller at
    // 12 keeps the turn.
    if (me.priority() >= GuestThread(rdram, head).priority()) return;
    thread_queue_pop(rdram, run_queue_id);
    add_to_run_queue(rdram, current_thread);
    swap_to_thread(rdram, head);
}

void yield_to_ready_thread(uint8_t* rdram) {
    detail::unwind_if_stopping();
    const uint32_t head = run_queue_head();
    if (head == 0 || current_thread == 0) return;
    // No priorities are compared, so even a lower one gets the turn. The head is popped before the
    // caller is queued; otherwise a caller of higher priority could be the one popped.
    thread_queue_pop(rdram, run_queue_id);
    add_to_run_queue(rdram, current_thread);
    swap_to_thread(rdram, head);
}

// The caller is not put in the run queue here, so it must already be somewhere another thread will
// find and wake it.
void run_next_thread_and_wait(uint8_t* rdram) {
    if (current_thread == 0) {
        fatal_error("A blocking OS call was made outside a guest thread", __FILE__, __LINE__, "run_next_thread_and_wait");
    }
    UltraThreadContext* context = self(rdram).context();
    if (run_queue_head() == 0) no_threads_left();
    GuestThread next(rdram, thread_queue_pop(rdram, run_queue_id));
    next.context()->running.signal();
    wait_for_resumed(rdram, context);
}

void idle_loop(uint8_t* rdram) {
    for (;;) {
        detail::unwind_if_stopping();
        wait_for_external_message(rdram);
        const uint32_t head = run_queue_head();
        // The idle thread gives way only to a strictly higher priority, and queues itself so that
        // it gets the turn back later.
        if (head != 0 && GuestThread(rdram, head).priority() > self(rdram).priority()) {
            thread_queue_pop(rdram, run_queue_id);
            add_to_run_queue(rdram, current_thread);
            swap_to_thread(rdram, head);
        }
    }
}

void swap_to_thread(uint8_t* rdram, uint32_t thread) {
    // Read before the signal, since the next thread may clear or replace the record's context; the
    // saved pointer is what the wake-up check compares.
    UltraThreadContext* context = self(rdram).context();
    GuestThread(rdram, thread).context()->running.signal();
    wait_for_resumed(rdram, context);
}

void wait_for_resumed(uint8_t* rdram, UltraThreadContext* context) {
    context->running.wait();
    // Tested first, because at shutdown a wake-up means unwinding and not a turn.
    if (detail::stopping.load()) throw thread_terminated();
    if (self(rdram).context() != context) throw thread_terminated();
}

int32_t thread_id_of(const OSThread* thread) {
    // The record lies in guest memory in host word order; the id is the word at +0x14.
    return *reinterpret_cast<const int32_t*>(reinterpret_cast<const uint8_t*>(thread) + GuestThread::offset_id);
}

} // namespace vesper
