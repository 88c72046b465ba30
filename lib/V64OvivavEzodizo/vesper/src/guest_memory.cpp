// The fatal end of an OS call that was handed a pointer outside guest memory.
#include "vesper/guest_memory.hpp"

#include <cstdio>

#include "vesper/error_handling.hpp"

namespace vesper {

void bad_guest_pointer(const char* function, uint32_t address) {
    char text[160];
    std::snprintf(text, sizeof(text), "%s was given the guest pointer 0x%08X, which lies outside guest memory",
                  function, address);
    error_handling::message_box(text);
    error_handling::quick_exit(__FILE__, __LINE__, function, 1);
}

} // namespace vesper
