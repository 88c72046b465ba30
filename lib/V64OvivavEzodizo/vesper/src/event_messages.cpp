// The queues and messages the game registered for the SP, SI, AI and DP events.
#include "threads_internal.hpp"
#include "vesper/messages.hpp"

namespace vesper {

namespace {

// Guarded by the events mutex. A registration whose queue is 0 leads to no message: delivery drops
// queue 0.
EventRegistration sp_event, si_event, ai_event, dp_event;

EventRegistration* registration(uint32_t event) {
    switch (event) {
    case event_sp: return &sp_event;
    case event_si: return &si_event;
    case event_ai: return &ai_event;
    case event_dp: return &dp_event;
    default: return nullptr;
    }
}

} // namespace

// The same mutex also guards the VI states and the screen registers in events.cpp. It is not
// recursive, so a holder must not call set_event_message or get_event_message.
std::mutex& detail::events_mutex() {
    static std::mutex mutex;
    return mutex;
}

void set_event_message(uint32_t event, uint32_t queue, uint32_t message) {
    std::lock_guard lock(detail::events_mutex());
    if (EventRegistration* slot = registration(event)) *slot = EventRegistration{queue, message};
}

// For callers that already hold the events mutex, such as the VI thread when it posts the AI
// message. An unknown event yields an empty registration.
EventRegistration detail::event_registration_locked(uint32_t event) {
    if (EventRegistration* slot = registration(event)) return *slot;
    return {};
}

EventRegistration get_event_message(uint32_t event) {
    std::lock_guard lock(detail::events_mutex());
    return detail::event_registration_locked(event);
}

void send_si_message() {
    const EventRegistration si = get_event_message(event_si);
    enqueue_external_message(si.queue, si.message, false, kind_si);
}

} // namespace vesper
