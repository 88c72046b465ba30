// The Direct3D 12 side of the render hooks, built on Windows only (elsewhere every call
// reports that the command list is not a Direct3D 12 one). Called under ui_mutex.
#pragma once

struct ImDrawData;

namespace kiln {
class RenderCommandList;
class RenderFramebuffer;
} // namespace kiln

namespace brelk::ui {

enum class D3D12Start { not_d3d12, started, failed };

// Starts ImGui's Direct3D 12 backend when the command list is a Direct3D 12 one; a failure
// has logged and cleaned up.
D3D12Start start_d3d12_overlay(kiln::RenderCommandList* list, kiln::RenderFramebuffer* framebuffer);
void record_d3d12_overlay(kiln::RenderCommandList* list, ImDrawData* draw_data);
// Shuts the backend down and gives its font descriptor back.
void stop_d3d12_overlay();

} // namespace brelk::ui
