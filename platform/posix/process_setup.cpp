// Process set-up on POSIX: nothing to change.
#include "platform/process_setup.hpp"

namespace platform {
void set_console_utf8() {}
void prefer_default_audio_driver() {}
} // namespace platform
