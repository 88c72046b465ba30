// The fatal exits: the quick exit that names the place, and the end for an exception that left
// a runtime thread. Apart from the message box, so that a test's stand-in box links with them.
#include <cstdio>
#include <string>

#include "platform/process.hpp"
#include "vesper/error_handling.hpp"

namespace vesper::error_handling {

void quick_exit(const char* file, int line, const char* function, int status) {
    std::fprintf(stderr, "Exiting with exit status '%i'. Function %s, at file %s:%i\n", status, function, file, line);
    platform::quick_exit(status);
}

void uncaught_exception(const char* thread, const char* what) {
    const std::string text = std::string("Unexpected error on the ") + thread + " thread: " +
                             (what != nullptr ? what : "an exception of unknown type");
    message_box(text.c_str());
    quick_exit(__FILE__, __LINE__, thread, 1);
}

} // namespace vesper::error_handling
