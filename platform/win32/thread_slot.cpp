// Win32 thread slots: fiber-local slots, whose callbacks run when a thread ends (thread-local
// slots have none).
#include "platform/thread.hpp"

#include <windows.h>

#include <stdexcept>

namespace platform {

ThreadSlot create_thread_slot(ThreadEndCleanup cleanup) {
    // x86-64 Windows has one calling convention, so the cleanup is the callback as it stands.
    const DWORD index = FlsAlloc(reinterpret_cast<PFLS_CALLBACK_FUNCTION>(cleanup));
    if (index == FLS_OUT_OF_INDEXES) {
        throw std::runtime_error("no thread slot is left");
    }
    return ThreadSlot{static_cast<std::uintptr_t>(index)};
}

void* thread_slot_value(ThreadSlot slot) { return FlsGetValue(static_cast<DWORD>(slot.handle)); }

void set_thread_slot_value(ThreadSlot slot, void* value) { FlsSetValue(static_cast<DWORD>(slot.handle), value); }

} // namespace platform
