// The inspector's Windows backends: ImGui's Win32 platform backend over the swap chain's window,
// and its Direct3D 12 renderer backend with the font in a descriptor set of the device's
// shader-visible view heap.
#include <imgui.h>
#include <imgui_impl_dx12.h>
#include <imgui_impl_win32.h>

#include <cstdio>

#include "../inspector_backends.hpp"
#include "inspector/inspector.hpp"
#include "inspector/inspector_faults.hpp"
#include "kiln/d3d12/d3d12_backend.hpp"

// ImGui declares its window-message handler only for those who ask for it.
extern IMGUI_IMPL_API LRESULT ImGui_ImplWin32_WndProcHandler(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);

namespace Tessera::InspectorBackends {

// Connects ImGui to a Win32 window and to a Direct3D 12 device, as thin calls into ImGui's two
// stock backends. Each backend has its own start, new-frame and stop call, and its start must have
// returned true before the others are used. The real work is in the Direct3D 12 start, which
// reserves a descriptor for the font, and in recording. A null window handle fails before ImGui
// sees it.
bool startWin32(void* windowHandle) { return windowHandle != nullptr && ImGui_ImplWin32_Init(windowHandle); }

void win32NewFrame() { ImGui_ImplWin32_NewFrame(); }

void stopWin32() { ImGui_ImplWin32_Shutdown(); }

int64_t win32Message(void* windowHandle, uint32_t message, uint64_t wParam, int64_t lParam) {
    return int64_t(ImGui_ImplWin32_WndProcHandler(static_cast<HWND>(windowHandle), UINT(message), WPARAM(wParam), LPARAM(lParam)));
}

bool startD3D12(Inspector& inspector) {
    auto* device = dynamic_cast<kiln::D3D12Device*>(inspector.device);
    auto* swapChain = dynamic_cast<kiln::D3D12SwapChain*>(inspector.swapChain);
    // Shared exit of the failing paths: it drops the font's set, so a failed start holds no
    // descriptor.
    auto fail = [&](const char* why) {
        std::fprintf(stderr, "The inspector runs without its Direct3D 12 renderer backend: %s.\n", why);
        inspector.fontDescriptorSet.reset();
        return false;
    };
    if (device == nullptr || swapChain == nullptr) return fail("the device or swap chain is not a Direct3D 12 one");
    kiln::RenderDescriptorRange range;
    range.type = kiln::RenderDescriptorRangeType::TEXTURE;
    range.count = 1;
    range.binding = 0;
    kiln::RenderDescriptorSetDesc desc;
    desc.descriptorRanges = &range;
    desc.descriptorRangesCount = 1;
    desc.lastRangeIsBoundless = false;
    // When the fault is taken no set is created, so a font set that was empty beforehand reaches
    // the next check as null.
    if (!InspectorFaults::take(InspectorFaults::Step::DescriptorSet)) inspector.fontDescriptorSet = device->createDescriptorSet(desc);
    auto* set = dynamic_cast<kiln::D3D12DescriptorSet*>(inspector.fontDescriptorSet.get());
    if (set == nullptr || set->viewAllocation.count == 0) return fail("no descriptor set for its font");
    // Both handles must name the same slot: ImGui writes the font's view through the CPU one and
    // binds it through the GPU one. It keeps them, so the set has to outlive the backend.
    const uint32_t slot = set->viewAllocation.offset;
    const D3D12_CPU_DESCRIPTOR_HANDLE cpu = device->viewHeapAllocator->getCPUHandleAt(slot);
    const D3D12_GPU_DESCRIPTOR_HANDLE gpu = device->viewHeapAllocator->getGPUHandleAt(slot);
    // A taken fault short-circuits, so ImGui's backend is then not initialised at all.
    if (InspectorFaults::take(InspectorFaults::Step::BackendStart) ||
        !ImGui_ImplDX12_Init(device->d3d, 2, swapChain->nativeFormat, device->viewHeapAllocator->heap, cpu, gpu)) {
        return fail("ImGui's backend did not start");
    }
    return true;
}

void d3d12NewFrame() { ImGui_ImplDX12_NewFrame(); }

void d3d12Record(Inspector&, kiln::RenderCommandList* commandList, ImDrawData* drawData) {
    auto* list = dynamic_cast<kiln::D3D12CommandList*>(commandList);
    if (list == nullptr) return;
    // ImGui binds its font table but leaves setting the descriptor heap to the caller, so this
    // must precede the draw.
    list->setDescriptorHeaps();
    ImGui_ImplDX12_RenderDrawData(drawData, list->d3d);
}

void stopD3D12() { ImGui_ImplDX12_Shutdown(); }

} // namespace Tessera::InspectorBackends
