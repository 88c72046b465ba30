// Fatal-error reporting shared by the runtime, the OS emulation and the mod system.
#pragma once
#include <functional>
#include <string>

namespace vesper::error_handling {

struct Callbacks {
    std::function<void(const char* text)> message_box;
};

void set_callbacks(const Callbacks& callbacks);
// Prints the text on standard error, then shows it through the frontend when it can.
void message_box(const char* text);
// Reports the place and ends the process with `status` without running static destructors.
[[noreturn]] void quick_exit(const char* file, int line, const char* function, int status);

} // namespace vesper::error_handling
