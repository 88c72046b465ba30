// Facts about the system the program runs on.
#pragma once

namespace platform {

// Whether the program runs under Wine: its ntdll exports "wine_get_version". Asked once per
// process; always false outside Windows builds.
bool running_under_wine();
// Whether the system's own graphics API Direct3D 12 belongs to this platform (Windows builds).
bool has_direct3d12();

} // namespace platform
