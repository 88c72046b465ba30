// POSIX thread names and ids.
#include "platform/thread.hpp"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>

#include "platform/crash_handler.hpp"

namespace platform {

void set_current_thread_name(std::string_view name) {
    // Linux allows 15 bytes plus the terminator.
    std::string cut(name.substr(0, 15));
    pthread_setname_np(pthread_self(), cut.c_str());
    // Every thread of the program names itself at its start: the moment to give it its own
    // signal stack for fault reports.
    prepare_thread_for_faults();
}

std::uint64_t current_thread_id() {
    return static_cast<std::uint64_t>(syscall(SYS_gettid));
}

} // namespace platform
