// Threads: names, ids and the current thread's identity.
#pragma once
#include <cstdint>
#include <string_view>

namespace platform {

// Names the calling thread for debuggers and crash reports. Each byte of `name` is taken
// as one character, so any text is accepted; long names are cut to what the OS allows.
void set_current_thread_name(std::string_view name);
// The OS id of the calling thread (gettid / GetCurrentThreadId).
std::uint64_t current_thread_id();

} // namespace platform
