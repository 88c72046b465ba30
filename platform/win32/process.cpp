// Win32 immediate process exit (the C runtime used by mingw has no quick_exit).
#include "platform/process.hpp"

#include <cstdlib>

namespace platform {

void quick_exit(int status) {
    std::_Exit(status);
}

} // namespace platform
