// The overlay on Direct3D 12: ImGui's backend with one descriptor of the device's shader-visible
// view heap for its font texture, recorded into the renderer's command list.
#include "d3d12_overlay.hpp"

#include <imgui.h>
#include <imgui_impl_dx12.h>

#include <cstdio>

#include "kiln/d3d12/d3d12_backend.hpp"

namespace brelk::ui {

namespace {

// Destroyed in stop_d3d12_overlay, never by a static destructor: at exit the device may be gone.
kiln::D3D12DescriptorSet* font_descriptor_set = nullptr;

// Deleting null does nothing and the pointer is cleared afterwards, so a repeated call is
// harmless.
void destroy_font_descriptor_set() {
    delete font_descriptor_set;
    font_descriptor_set = nullptr;
}

} // namespace

// The type of the command list decides first: for another API the function returns before anything
// is created or released. Later failures undo the finished steps in reverse order.
D3D12Start start_d3d12_overlay(kiln::RenderCommandList* list, kiln::RenderFramebuffer* framebuffer) {
    auto* d3d12_list = dynamic_cast<kiln::D3D12CommandList*>(list);
    if (d3d12_list == nullptr) return D3D12Start::not_d3d12;
    auto* d3d12_framebuffer = dynamic_cast<kiln::D3D12Framebuffer*>(framebuffer);
    if (d3d12_framebuffer == nullptr || d3d12_framebuffer->colorTargets.empty()) {
        std::fprintf(stderr, "[brelk] ui: the Direct3D 12 framebuffer has no colour target, no menus\n");
        return D3D12Start::failed;
    }
    kiln::D3D12Device* device = d3d12_framebuffer->device;
    kiln::RenderDescriptorRange range;
    range.type = kiln::RenderDescriptorRangeType::TEXTURE;
    range.count = 1;
    range.binding = 0;
    kiln::RenderDescriptorSetDesc desc;
    desc.descriptorRanges = &range;
    desc.descriptorRangesCount = 1;
    desc.lastRangeIsBoundless = false;
    // Releases the set of an earlier start before the pointer is overwritten, since nothing else
    // owns it.
    destroy_font_descriptor_set();
    std::unique_ptr<kiln::RenderDescriptorSet> created = device->createDescriptorSet(desc);
    auto* set = dynamic_cast<kiln::D3D12DescriptorSet*>(created.get());
    if (set == nullptr || set->viewAllocation.count == 0) {
        std::fprintf(stderr, "[brelk] ui: no descriptor for the overlay's font, no menus\n");
        return D3D12Start::failed;
    }
    // Ownership moves from the unique_ptr to the file's pointer only here, so the failure return
    // above still frees the set. The dynamic_cast has already proved the type, which makes the
    // static_cast sufficient.
    font_descriptor_set = static_cast<kiln::D3D12DescriptorSet*>(created.release());
    // One offset gives both handles: ImGui writes the font's view through the CPU handle, and the
    // shader finds it through the GPU handle.
    const uint32_t slot = font_descriptor_set->viewAllocation.offset;
    const D3D12_CPU_DESCRIPTOR_HANDLE cpu = device->viewHeapAllocator->getCPUHandleAt(slot);
    const D3D12_GPU_DESCRIPTOR_HANDLE gpu = device->viewHeapAllocator->getGPUHandleAt(slot);
    // A Direct3D 12 pipeline is built for a fixed render target format, so it is taken from the
    // first colour target.
    const auto format = static_cast<DXGI_FORMAT>(kiln::toDXGI(d3d12_framebuffer->colorTargets[0]->desc.format));
    if (!ImGui_ImplDX12_Init(device->d3d, 2, format, device->viewHeapAllocator->heap, cpu, gpu)) {
        std::fprintf(stderr, "[brelk] ui: ImGui's Direct3D 12 backend did not start\n");
        destroy_font_descriptor_set();
        return D3D12Start::failed;
    }
    // Makes the pipeline and font texture now instead of leaving them to ImGui's first new frame,
    // so a failure can still be reported as a failed start. The backend is already initialised
    // here and has to be shut down too.
    if (!ImGui_ImplDX12_CreateDeviceObjects()) {
        std::fprintf(stderr, "[brelk] ui: the overlay's Direct3D 12 pipeline or fonts could not be made\n");
        ImGui_ImplDX12_Shutdown();
        destroy_font_descriptor_set();
        return D3D12Start::failed;
    }
    return D3D12Start::started;
}

// The cast is unchecked: the list must be a Direct3D 12 one and the backend must have started.
void record_d3d12_overlay(kiln::RenderCommandList* list, ImDrawData* draw_data) {
    auto* d3d12_list = static_cast<kiln::D3D12CommandList*>(list);
    // ImGui binds the font's descriptor table but leaves setting the heaps to its caller, so this
    // must come before the draw.
    d3d12_list->setDescriptorHeaps();
    ImGui_ImplDX12_RenderDrawData(draw_data, d3d12_list->d3d);
}

void stop_d3d12_overlay() {
    // The backend goes first because it still holds the handles of the descriptor released next.
    ImGui_ImplDX12_Shutdown();
    destroy_font_descriptor_set();
}

} // namespace brelk::ui
