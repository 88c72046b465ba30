// Ending the process at once, for fatal errors.
#pragma once

namespace platform {

// Ends the process with `status` without static destructors or atexit handlers (other threads
// may still use runtime state). The C streams are not flushed: the caller flushes first.
[[noreturn]] void quick_exit(int status);

} // namespace platform
