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

// A slot holding one pointer per thread, with a cleanup that runs with a thread's value when
// that thread ends (a thread that never set a value, or set null, runs nothing). Slots are
// made once and never released; the OS keeps a limited number of them (over a thousand).
struct ThreadSlot {
    std::uintptr_t handle = 0;
};
using ThreadEndCleanup = void (*)(void* value);
// Throws std::runtime_error when the OS has no slot left.
ThreadSlot create_thread_slot(ThreadEndCleanup cleanup);
void* thread_slot_value(ThreadSlot slot);
void set_thread_slot_value(ThreadSlot slot, void* value);

// A scratch object per thread, made on a thread's first use and deleted when that thread
// ends. Declare one as a function-local static where a thread_local object with a
// destructor would go: the Windows build's emulated thread-local storage is released before
// such destructors run, so they would free memory twice when a thread ends.
template <class T>
class ThreadScratch {
public:
    ThreadScratch() : slot(create_thread_slot([](void* value) { delete static_cast<T*>(value); })) {}
    ThreadScratch(const ThreadScratch&) = delete;
    ThreadScratch& operator=(const ThreadScratch&) = delete;

    // The calling thread's object.
    T& get() {
        void* value = thread_slot_value(slot);
        if (value == nullptr) {
            value = new T();
            set_thread_slot_value(slot, value);
        }
        return *static_cast<T*>(value);
    }

private:
    ThreadSlot slot;
};

} // namespace platform
