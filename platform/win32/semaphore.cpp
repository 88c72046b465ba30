// Win32 counting semaphore.
#include "platform/semaphore.hpp"

#include <windows.h>

#include <stdexcept>

namespace platform {

// Wraps a kernel semaphore whose count starts at `initial`, rises with signal() and drops by one
// for each successful wait. The constructor throws if the handle cannot be created, so the other
// methods use it untested.
struct Semaphore::State {
    HANDLE handle;
};

Semaphore::Semaphore(unsigned initial) : state_(std::make_unique<State>()) {
    state_->handle = CreateSemaphoreW(nullptr, static_cast<LONG>(initial), MAXLONG, nullptr);
    if (state_->handle == nullptr) throw std::runtime_error("CreateSemaphoreW failed");
}

Semaphore::~Semaphore() { CloseHandle(state_->handle); }

void Semaphore::signal(unsigned count) {
    if (count > 0) ReleaseSemaphore(state_->handle, static_cast<LONG>(count), nullptr);
}

void Semaphore::wait() { WaitForSingleObject(state_->handle, INFINITE); }

bool Semaphore::try_wait() { return WaitForSingleObject(state_->handle, 0) == WAIT_OBJECT_0; }

bool Semaphore::wait_for(std::int64_t microseconds) {
    if (microseconds <= 0) return try_wait();
    // Rounds up to whole milliseconds so that a short wait does not become a poll: 1 microsecond
    // gives 1 ms, 1500 give 2 ms.
    DWORD ms = static_cast<DWORD>((microseconds + 999) / 1000);
    return WaitForSingleObject(state_->handle, ms) == WAIT_OBJECT_0;
}

} // namespace platform
