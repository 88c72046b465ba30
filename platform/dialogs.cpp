// The switch that turns every message box and dialog into a report, shared by every platform.
#include "platform/dialogs.hpp"

#include <cstdlib>

namespace platform {

bool dialogs_allowed_by(const char* value) {
    return value == nullptr || value[0] == '\0' || (value[0] == '0' && value[1] == '\0');
}

bool dialogs_allowed() { return dialogs_allowed_by(std::getenv(no_dialogs_variable)); }

} // namespace platform
