// Process-wide settings made once at start-up.
#pragma once

namespace platform {

// Console output in UTF-8 (Windows code page 65001; POSIX terminals need nothing).
void set_console_utf8();
// Chooses the audio driver the program is tested with: WASAPI on Windows. Elsewhere the
// driver SDL picks, or the one the user set in SDL_AUDIODRIVER, is left alone.
void prefer_default_audio_driver();
// Makes every copy of the process that a library forks (SDL shows its X11 message boxes from
// one) end when the process ends, so that no copy outlives the program, showing its box and
// holding the caller's pipes. Call once, early. Windows makes no such copies.
void end_forked_copies_with_the_process();

} // namespace platform
