// The backends that exist on one platform only: ImGui's Win32 platform backend and its
// Direct3D 12 renderer backend. Elsewhere each start answers false and the rest do nothing.
#pragma once
#include <cstdint>

struct ImDrawData;

namespace kiln {
class RenderCommandList;
}

namespace Tessera {

class Inspector;

namespace InspectorBackends {

bool startWin32(void* windowHandle);
void win32NewFrame();
void stopWin32();
// ImGui's Win32 message handler's answer; 0 where there is none.
int64_t win32Message(void* windowHandle, uint32_t message, uint64_t wParam, int64_t lParam);

// Creates the inspector's font descriptor set and starts the backend; false leaves nothing behind.
bool startD3D12(Inspector& inspector);
void d3d12NewFrame();
void d3d12Record(Inspector& inspector, kiln::RenderCommandList* commandList, ImDrawData* drawData);
void stopD3D12();

} // namespace InspectorBackends
} // namespace Tessera
