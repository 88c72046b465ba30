// State shared by the thread units: the registry of live guest threads and the shutdown flag.
#pragma once
#include <atomic>
#include <mutex>

#include <concurrentqueue/blockingconcurrentqueue.h>

#include "vesper/messages.hpp"
#include "vesper/threads.hpp"

namespace vesper::detail {

// Raised by stop_guest_threads: every guest thread unwinds at its next OS call.
extern std::atomic<bool> stopping;
// Contexts of ended guest threads waiting to be joined and freed.
extern moodycamel::BlockingConcurrentQueue<UltraThreadContext*> thread_cleanup_queue;

void register_context(UltraThreadContext* context);
// Joins the context's host thread, forgets and frees the context.
void reclaim_context(UltraThreadContext* context);
// Unwinds the calling game thread when shutdown has begun.
void unwind_if_stopping();
// Clears the run queue after every guest thread has ended.
void reset_run_queue();

// The events mutex: the VI states and the event registrations.
std::mutex& events_mutex();
// An event registration read by a caller that holds the events mutex.
EventRegistration event_registration_locked(uint32_t event);

} // namespace vesper::detail
