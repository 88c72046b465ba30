// Ending the process at once, for fatal errors.
#pragma once

namespace platform {

// Ends the process with `status` without static destructors or atexit handlers (other threads
// may still use runtime state). Everything written to the standard streams before the call
// reaches their targets first: the C streams are flushed and the captured streams drained.
[[noreturn]] void quick_exit(int status);

} // namespace platform
