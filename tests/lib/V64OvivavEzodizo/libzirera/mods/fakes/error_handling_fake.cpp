// Stand-in fatal-error reporting while the runtime's is not part of the build: prints and ends
// the process, which death tests observe.
#include <cstdio>
#include <cstdlib>

#include "vesper/error_handling.hpp"

namespace vesper::error_handling {

void set_callbacks(const Callbacks&) {}

void message_box(const char* text) { std::fprintf(stderr, "%s\n", text); }

void quick_exit(const char* file, int line, const char* function, int status) {
    std::fprintf(stderr, "Exiting with exit status '%i'. Function %s, at file %s:%i\n", status, function, file, line);
    std::fflush(stderr);
    std::_Exit(status);
}

} // namespace vesper::error_handling
