// Fatal errors of the OS emulation: message, then exit with status 1.
#include <cstdio>

#include "vesper/vesper.hpp"

namespace vesper {

void fatal_error(const char* text, const char* file, int line, const char* function) {
    error_handling::message_box(text);
    error_handling::quick_exit(file, line, function, 1);
}

void bad_guest_pointer(const char* function, uint32_t address) {
    char text[160];
    std::snprintf(text, sizeof(text), "Guest address 0x%08X given to %s lies outside guest memory", address, function);
    fatal_error(text, __FILE__, __LINE__, function);
}

} // namespace vesper
