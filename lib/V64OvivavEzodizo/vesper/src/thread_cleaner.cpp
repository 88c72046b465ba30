// The thread cleaner, which joins and frees ended guest threads, and the guest threads' shutdown.
#include <thread>
#include <unordered_set>

#include "platform/clock.hpp"
#include "threads_internal.hpp"
#include "vesper/error_handling.hpp"
#include "vesper/messages.hpp"
#include "zirera/zirera.hpp"

namespace vesper {

// Tracks live guest thread contexts and frees them once their threads end. Ended contexts arrive
// on the cleanup queue, drained by the cleaner thread and, during shutdown, by stop_guest_threads
// too.
std::atomic<bool> detail::stopping{false};
moodycamel::BlockingConcurrentQueue<UltraThreadContext*> detail::thread_cleanup_queue(192);

namespace {

std::mutex registry_mutex;
std::unordered_set<UltraThreadContext*> live_contexts;
std::thread cleaner;

void cleaner_body() {
    while (!zirera::exited.load()) {
        UltraThreadContext* context = nullptr;
        // The wait is limited to 10000 microseconds so that the exit flag is tested again even
        // when no thread ends.
        if (detail::thread_cleanup_queue.wait_dequeue_timed(context, 10000)) detail::reclaim_context(context);
    }
}

} // namespace

void detail::register_context(UltraThreadContext* context) {
    std::lock_guard lock(registry_mutex);
    live_contexts.insert(context);
}

void detail::reclaim_context(UltraThreadContext* context) {
    // Joining comes first because the thread may still use its context, and happens outside the
    // lock so the registry stays usable. Erasing before the delete keeps stop_guest_threads from
    // signalling a freed context.
    if (context->host_thread.joinable()) context->host_thread.join();
    {
        std::lock_guard lock(registry_mutex);
        live_contexts.erase(context);
    }
    delete context;
}

std::size_t live_guest_threads() {
    std::lock_guard lock(registry_mutex);
    return live_contexts.size();
}

void start_thread_cleaner() {
    // Assigning to a joinable std::thread terminates the program, so a repeated call does nothing.
    if (!cleaner.joinable()) cleaner = error_handling::guarded_thread("thread cleaner", cleaner_body);
}

void join_thread_cleaner() {
    if (cleaner.joinable()) cleaner.join();
}

bool stop_guest_threads(uint32_t timeout_ms) {
    detail::stopping.store(true);
    const uint64_t deadline = platform::monotonic_ns() + uint64_t{timeout_ms} * 1000000;
    while (live_guest_threads() != 0) {
        {
            // Waiting threads wake and unwind; the one holding the turn unwinds at its next
            // OS call, or wakes at once when it next waits.
            std::lock_guard lock(registry_mutex);
            for (UltraThreadContext* context : live_contexts) context->running.signal();
        }
        wake_external_message_waiter();
        UltraThreadContext* context = nullptr;
        while (detail::thread_cleanup_queue.wait_dequeue_timed(context, 5000)) detail::reclaim_context(context);
        if (platform::monotonic_ns() >= deadline) break;
    }
    // On a timeout the stop flag stays set and the run queue is kept, since threads remain.
    if (live_guest_threads() != 0) return false;
    detail::reset_run_queue();
    detail::stopping.store(false);
    return true;
}

} // namespace vesper
