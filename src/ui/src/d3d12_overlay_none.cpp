// Builds without Direct3D 12: no command list is a Direct3D 12 one.
#include "d3d12_overlay.hpp"

namespace brelk::ui {

D3D12Start start_d3d12_overlay(kiln::RenderCommandList*, kiln::RenderFramebuffer*) { return D3D12Start::not_d3d12; }
void record_d3d12_overlay(kiln::RenderCommandList*, ImDrawData*) {}
void stop_d3d12_overlay() {}

} // namespace brelk::ui
