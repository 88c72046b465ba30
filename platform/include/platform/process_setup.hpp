// Process-wide settings made once at start-up.
#pragma once

namespace platform {

// Console output in UTF-8 (Windows code page 65001; POSIX terminals need nothing).
void set_console_utf8();
// Chooses the audio driver the program is tested with: WASAPI on Windows. Elsewhere the
// driver SDL picks, or the one the user set in SDL_AUDIODRIVER, is left alone.
void prefer_default_audio_driver();

} // namespace platform
