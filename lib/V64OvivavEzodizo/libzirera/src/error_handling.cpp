// Fatal-error reporting: the message box path (the exits are in error_exit.cpp).
#include "vesper/error_handling.hpp"

#include <cstdio>
#include <mutex>

namespace vesper::error_handling {

namespace {

std::mutex callbacks_mutex;
Callbacks callbacks;

} // namespace

void set_callbacks(const Callbacks& new_callbacks) {
    std::lock_guard lock(callbacks_mutex);
    callbacks = new_callbacks;
}

void message_box(const char* text) {
    std::fprintf(stderr, "%s\n", text);
    std::fflush(stderr);
    std::function<void(const char*)> show;
    {
        std::lock_guard lock(callbacks_mutex);
        show = callbacks.message_box;
    }
    if (show) {
        show(text);
    }
}

} // namespace vesper::error_handling
