// Threads: names, priorities, ids and the current thread's identity.
#pragma once
#include <cstdint>
#include <string_view>

namespace platform {

// Names the calling thread for debuggers and crash reports. Each byte of `name` is taken
// as one character, so any text is accepted; long names are cut to what the OS allows.
void set_current_thread_name(std::string_view name);
// Names the calling thread with well-formed UTF-16 text: the thread description on Windows;
// elsewhere its UTF-8 form, cut to the 15 bytes Linux keeps without splitting a character.
void set_current_thread_name(std::u16string_view name);
// The OS id of the calling thread (gettid / GetCurrentThreadId).
std::uint64_t current_thread_id();

// Scheduling levels of a thread, lowest first.
enum class ThreadPriority { Idle, Lowest, Low, Normal, High, Highest };

// Gives the calling thread a scheduling level: the thread priorities of Windows (idle, lowest,
// below normal, normal, above normal, highest); on POSIX the idle policy for Idle and nice
// values 10, 5, 0, -5, -10 under the normal policy for the others. False when the OS refused,
// as POSIX does when an unprivileged thread asks for more than it has.
bool set_current_thread_priority(ThreadPriority priority);
// The calling thread's level as the OS reports it (the nearest level for values set elsewhere).
ThreadPriority current_thread_priority();

} // namespace platform
