// Process set-up on Windows: UTF-8 console output and the WASAPI audio driver.
#include "platform/process_setup.hpp"

#include <windows.h>

#include <cstdlib>

namespace platform {
void set_console_utf8() { SetConsoleOutputCP(65001); }
void prefer_default_audio_driver() { _putenv_s("SDL_AUDIODRIVER", "wasapi"); }
// Windows has no fork: message boxes run in the process itself.
void end_forked_copies_with_the_process() {}
} // namespace platform
