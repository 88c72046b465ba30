// Naming, prioritising and sleeping the calling thread.
#include "common/platform_utilities.hpp"

#include "platform/clock.hpp"
#include "platform/thread.hpp"

namespace Tessera {

// Passes requests about the calling thread on to the platform layer, so each method affects only
// the thread that calls it. The name goes through Utf8ToUtf16 first, and text that is not valid
// UTF-8 therefore throws before the thread is renamed.
void Thread::setCurrentThreadName(std::string_view name) { platform::set_current_thread_name(Utf8ToUtf16(name)); }

bool Thread::setCurrentThreadPriority(Priority priority) {
    switch (priority) {
    case Priority::Idle: return platform::set_current_thread_priority(platform::ThreadPriority::Idle);
    case Priority::Lowest: return platform::set_current_thread_priority(platform::ThreadPriority::Lowest);
    case Priority::Low: return platform::set_current_thread_priority(platform::ThreadPriority::Low);
    case Priority::High: return platform::set_current_thread_priority(platform::ThreadPriority::High);
    case Priority::Highest: return platform::set_current_thread_priority(platform::ThreadPriority::Highest);
    // Priority values without a case of their own end up at normal priority.
    default: return platform::set_current_thread_priority(platform::ThreadPriority::Normal);
    }
}

void Thread::sleepMilliseconds(uint32_t milliseconds) { platform::sleep_ms(milliseconds); }

} // namespace Tessera
