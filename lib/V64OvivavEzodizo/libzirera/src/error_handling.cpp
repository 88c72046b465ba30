// Fatal-error reporting: the message box path and the quick exit.
#include "vesper/error_handling.hpp"

#include <cstdio>
#include <mutex>

#include "platform/process.hpp"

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

void quick_exit(const char* file, int line, const char* function, int status) {
    std::fprintf(stderr, "Exiting with exit status '%i'. Function %s, at file %s:%i\n", status, function, file, line);
    // The quick exit does not flush the C streams: do it here so no message is lost.
    std::fflush(stdout);
    std::fflush(stderr);
    platform::quick_exit(status);
}

} // namespace vesper::error_handling
