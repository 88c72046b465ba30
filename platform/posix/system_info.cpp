// POSIX system facts: no Wine, no Direct3D 12.
#include "platform/system_info.hpp"

namespace platform {

bool running_under_wine() { return false; }
bool has_direct3d12() { return false; }

} // namespace platform
