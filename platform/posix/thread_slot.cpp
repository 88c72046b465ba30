// POSIX thread slots: keys whose destructor runs with a thread's value when it ends.
#include "platform/thread.hpp"

#include <pthread.h>

#include <stdexcept>

namespace platform {

ThreadSlot create_thread_slot(ThreadEndCleanup cleanup) {
    pthread_key_t key;
    if (pthread_key_create(&key, cleanup) != 0) {
        throw std::runtime_error("no thread slot is left");
    }
    return ThreadSlot{static_cast<std::uintptr_t>(key)};
}

void* thread_slot_value(ThreadSlot slot) { return pthread_getspecific(static_cast<pthread_key_t>(slot.handle)); }

void set_thread_slot_value(ThreadSlot slot, void* value) {
    pthread_setspecific(static_cast<pthread_key_t>(slot.handle), value);
}

} // namespace platform
