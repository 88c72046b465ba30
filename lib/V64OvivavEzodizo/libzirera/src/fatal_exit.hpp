// Ends the process from a fatal trap once everything printed so far has left the C streams.
#pragma once
#include <cstdio>

#include "platform/process.hpp"

namespace zirera {

// The quick exit skips static destructors (other threads may still hold runtime state) and
// does not flush the C streams, so they are flushed first.
[[noreturn]] inline void exit_after_flush(int status) {
    std::fflush(stdout);
    std::fflush(stderr);
    platform::quick_exit(status);
}

} // namespace zirera
