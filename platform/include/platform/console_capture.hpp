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
// Returns once every byte written to the captured streams before the call has reached their
// sinks and targets, so that an exit right after it loses nothing. A pump stuck on its target
// is waited for a moment only. The C streams' own buffers are the caller's to flush first.
void drain_captured_streams();

} // namespace platform
