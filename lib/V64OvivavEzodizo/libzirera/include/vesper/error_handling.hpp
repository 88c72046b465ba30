// Fatal-error reporting shared by the runtime, the OS emulation and the mod system.
#pragma once
#include <exception>
#include <functional>
#include <string>
#include <thread>

namespace vesper::error_handling {

struct Callbacks {
    std::function<void(const char* text)> message_box;
};

void set_callbacks(const Callbacks& callbacks);
// Prints the text on standard error, then shows it through the frontend when it can.
void message_box(const char* text);
// Reports the place and ends the process with `status` without running static destructors.
[[noreturn]] void quick_exit(const char* file, int line, const char* function, int status);

// Ends the process through the fatal path (message box, then quick exit with status 1) for an
// exception that left the body of the thread `thread`; `what` is its text, null when it was no
// std::exception.
[[noreturn]] void uncaught_exception(const char* thread, const char* what);

// Every thread the runtime starts: `function(arguments...)` on a new thread, which no exception
// leaves; one that would ends the process through uncaught_exception, never through terminate.
template <typename Function, typename... Arguments>
std::thread guarded_thread(const char* thread, Function function, Arguments... arguments) {
    return std::thread([thread, function, arguments...]() noexcept {
        try {
            function(arguments...);
        } catch (const std::exception& error) {
            uncaught_exception(thread, error.what());
        } catch (...) {
            uncaught_exception(thread, nullptr);
        }
    });
}

} // namespace vesper::error_handling
