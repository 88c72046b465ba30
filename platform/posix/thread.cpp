// POSIX thread names, priorities (scheduling policy and per-thread nice value) and ids.
#include "platform/thread.hpp"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/crash_handler.hpp"
#include "platform/text.hpp"

namespace platform {

namespace {
// Linux keeps 15 bytes of a thread name plus the terminator.
constexpr std::size_t ThreadNameBytes = 15;

id_t thread_id() { return static_cast<id_t>(syscall(SYS_gettid)); }
} // namespace

void set_current_thread_name(std::string_view name) {
    std::string cut(name.substr(0, ThreadNameBytes));
    pthread_setname_np(pthread_self(), cut.c_str());
    // Every thread of the program names itself at its start: the moment to give it its own
    // signal stack for fault reports.
    prepare_thread_for_faults();
}

void set_current_thread_name(std::u16string_view name) {
    std::string text = utf16_to_utf8(name);
    if (text.size() > ThreadNameBytes) {
        std::size_t end = ThreadNameBytes;
        // Step back over continuation bytes so that the cut falls between two characters.
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
        text.resize(end);
    }
    set_current_thread_name(std::string_view(text));
}

std::uint64_t current_thread_id() {
    return static_cast<std::uint64_t>(syscall(SYS_gettid));
}

bool set_current_thread_priority(ThreadPriority priority) {
    sched_param parameters{};
    parameters.sched_priority = 0;
    if (priority == ThreadPriority::Idle) {
        return pthread_setschedparam(pthread_self(), SCHED_IDLE, &parameters) == 0;
    }
    int nice = 0;
    switch (priority) {
    case ThreadPriority::Lowest: nice = 10; break;
    case ThreadPriority::Low: nice = 5; break;
    case ThreadPriority::High: nice = -5; break;
    case ThreadPriority::Highest: nice = -10; break;
    default: nice = 0; break;
    }
    int policy = SCHED_OTHER;
    sched_param current{};
    if (pthread_getschedparam(pthread_self(), &policy, &current) != 0) return false;
    if (policy != SCHED_OTHER && pthread_setschedparam(pthread_self(), SCHED_OTHER, &parameters) != 0) {
        return false;
    }
    // Under Linux the nice value of PRIO_PROCESS with a thread id is that thread's own.
    return setpriority(PRIO_PROCESS, thread_id(), nice) == 0;
}

ThreadPriority current_thread_priority() {
    int policy = SCHED_OTHER;
    sched_param parameters{};
    if (pthread_getschedparam(pthread_self(), &policy, &parameters) == 0 && policy == SCHED_IDLE) {
        return ThreadPriority::Idle;
    }
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, thread_id());
    if (nice == -1 && errno != 0) return ThreadPriority::Normal;
    if (nice >= 8) return ThreadPriority::Lowest;
    if (nice >= 3) return ThreadPriority::Low;
    if (nice > -3) return ThreadPriority::Normal;
    if (nice > -8) return ThreadPriority::High;
    return ThreadPriority::Highest;
}

} // namespace platform
