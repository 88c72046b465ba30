// Where there is no Win32 or Direct3D 12: the backends are absent.
#include "../inspector_backends.hpp"

namespace Tessera::InspectorBackends {

bool startWin32(void*) { return false; }
void win32NewFrame() {}
void stopWin32() {}
int64_t win32Message(void*, uint32_t, uint64_t, int64_t) { return 0; }
bool startD3D12(Inspector&) { return false; }
void d3d12NewFrame() {}
void d3d12Record(Inspector&, kiln::RenderCommandList*, ImDrawData*) {}
void stopD3D12() {}

} // namespace Tessera::InspectorBackends
