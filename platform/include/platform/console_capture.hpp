// Capture of the standard output and error streams: each stream is redirected into a pipe
// whose pump thread hands every chunk to a sink and on to the stream's original target.
#pragma once
#include <cstddef>

namespace platform {

// Receives each chunk read from a captured stream (0 standard output, 1 standard error).
using CaptureSink = void (*)(int stream, const char* data, std::size_t size);

// Redirects one stream (0 or 1). With `console` set and no original target, the process
// attaches to its parent's console or opens one (Windows; a POSIX process keeps its terminal).
// False when the pipe cannot be set up; the stream then writes where it wrote before.
bool capture_standard_stream(int stream, bool console, CaptureSink sink);
// Bytes written to the captured streams that their pumps have not read yet.
std::size_t captured_bytes_pending();

} // namespace platform
