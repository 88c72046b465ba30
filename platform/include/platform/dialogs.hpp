// Whether the program may show message boxes and dialogs that wait for a person.
#pragma once

namespace platform {

// The environment variable that switches every box and dialog off. Test runs set it, so that
// a box reports on standard error and returns at once instead of waiting for a click, however
// the display of the run draws boxes.
inline constexpr const char* no_dialogs_variable = "BRELK_NO_DIALOGS";

// False when `no_dialogs_variable` is set to anything but "" or "0"; read at every call.
bool dialogs_allowed();
// The same verdict for a given value of the variable (null: not set).
bool dialogs_allowed_by(const char* value);

} // namespace platform
