// Ending the process at once, for fatal errors, and the exit status of a program that
// std::system ran.
#pragma once

namespace platform {

// Ends the process with `status` without static destructors or atexit handlers (other threads
// may still use runtime state). Everything written to the standard streams before the call
// reaches their targets first: the C streams are flushed and the captured streams drained.
[[noreturn]] void quick_exit(int status);

// The exit status of the program behind std::system's result: its exit code, or 128 plus the
// signal that ended it where signals exist; -1 when no program could be run.
int system_exit_status(int result);

} // namespace platform
