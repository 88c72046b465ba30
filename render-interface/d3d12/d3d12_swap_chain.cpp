// Direct3D 12 swap chains (flip model over DXGI) and framebuffers (render-target and depth-stencil descriptors).
#include "kiln/d3d12/d3d12_backend.hpp"

#include <cstdio>

namespace kiln {

// Presents rendered images to a window and turns sets of attachments into render-target and
// depth-stencil descriptors. The swap chain constructor builds the DXGI chain first and the
// texture wrappers last, so a failure on the way leaves the chain pointer null, which present,
// resize and acquireTexture test before touching it. The usual frame order is wait,
// acquireTexture, recording and submission, then present, with needsResize and resize in between
// when the window changes. A window whose extent can't be read counts as 0 by 0, which resize
// refuses. Framebuffers share the device's descriptor heaps, taking slots when constructed and
// returning them when destroyed.
static bool clientExtent(HWND window, uint32_t& width, uint32_t& height) {
    RECT rect = {};
    if (window == nullptr || !GetClientRect(window, &rect)) {
        width = height = 0;
        return false;
    }
    width = uint32_t(rect.right - rect.left);
    height = uint32_t(rect.bottom - rect.top);
    return true;
}

// ---- Swap chains ------------------------------------------------------------------------------

D3D12SwapChain::D3D12SwapChain(D3D12CommandQueue* queue, const RenderSwapChainDesc& swapChainDesc)
    : desc(swapChainDesc), commandQueue(queue) {
    D3D12Device* device = commandQueue->device;
    nativeFormat = DXGI_FORMAT(toDXGI(desc.format));
    // The result is ignored because a failed query leaves both extents at 0, and the null window
    // itself is caught a few lines further down.
    clientExtent(windowHandle(), width, height);
    swapChainFlags = d3d12SwapChainFlags(device->renderInterface->tearingSupported);
    // The adjusted count is written back to the desc, so the DXGI buffer count and the number of
    // texture wrappers created below come from the same value.
    desc.textureCount = d3d12SwapChainBufferCount(desc.textureCount);
    // An early return leaves the chain pointer null and the texture list empty, so the object
    // still exists but present, resize and acquireTexture report false and getTexture gives null.
    if (windowHandle() == nullptr || commandQueue->d3d == nullptr) {
        std::fprintf(stderr, "CreateSwapChainForHwnd failed with error code 0x%lX.\n", E_INVALIDARG);
        return;
    }
    if (!d3d12SwapChainFormatSupported(desc.format)) {
        std::fprintf(stderr, "CreateSwapChainForHwnd failed with error code 0x%lX.\n", DXGI_ERROR_INVALID_CALL);
        return;
    }

    DXGI_SWAP_CHAIN_DESC1 chainDesc = {};
    chainDesc.Width = width;
    chainDesc.Height = height;
    chainDesc.Format = nativeFormat;
    chainDesc.Stereo = FALSE;
    chainDesc.SampleDesc = {1, 0};
    chainDesc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    chainDesc.BufferCount = desc.textureCount;
    chainDesc.Scaling = DXGI_SCALING_STRETCH;
    chainDesc.SwapEffect = DXGI_SWAP_EFFECT_FLIP_DISCARD;
    chainDesc.AlphaMode = DXGI_ALPHA_MODE_UNSPECIFIED;
    chainDesc.Flags = swapChainFlags;
    IDXGIFactory4* factory = device->renderInterface->dxgiFactory;
    IDXGISwapChain1* chain = nullptr;
    // Direct3D 12 ties a swap chain to a command queue rather than to a device, so the queue is
    // passed here and presents are ordered after the work submitted to it.
    HRESULT res = factory->CreateSwapChainForHwnd(commandQueue->d3d, windowHandle(), &chainDesc, nullptr, nullptr, &chain);
    if (FAILED(res)) {
        std::fprintf(stderr, "CreateSwapChainForHwnd failed with error code 0x%lX.\n", res);
        return;
    }
    res = chain->QueryInterface(IID_PPV_ARGS(&d3d));
    // QueryInterface took a reference of its own when it succeeded, so the first interface is
    // given up on both outcomes, before the result is checked.
    chain->Release();
    if (FAILED(res)) {
        std::fprintf(stderr, "QueryInterface failed with error code 0x%lX.\n", res);
        d3d = nullptr;
        return;
    }
    // Alt+Enter is left to the application.
    res = factory->MakeWindowAssociation(windowHandle(), DXGI_MWA_NO_ALT_ENTER);
    // Failure here undoes the creation, so the object ends in the same state as when the chain
    // could not be created at all.
    if (FAILED(res)) {
        std::fprintf(stderr, "MakeWindowAssociation failed with error code 0x%lX.\n", res);
        d3d->Release();
        d3d = nullptr;
        return;
    }
    const uint32_t latency = d3d12SwapChainFrameLatency(desc.maxFrameLatency);
    // A latency of 0 leaves DXGI's own setting in place. Failing to set it is only logged, since
    // the chain can still present.
    if (latency != 0) {
        res = d3d->SetMaximumFrameLatency(latency);
        if (FAILED(res)) {
            std::fprintf(stderr, "SetMaximumFrameLatency failed with error code 0x%lX.\n", res);
        }
    }
    waitableObject = d3d->GetFrameLatencyWaitableObject();

    RenderTextureDesc textureDesc;
    textureDesc.dimension = RenderTextureDimension::TEXTURE_2D;
    textureDesc.width = width;
    textureDesc.height = height;
    textureDesc.depth = 1;
    textureDesc.mipLevels = 1;
    textureDesc.arraySize = 1;
    textureDesc.format = desc.format;
    textureDesc.flags = RenderTextureFlag::RENDER_TARGET;
    for (uint32_t i = 0; i < desc.textureCount; ++i) {
        // The cast selects the constructor that wraps an existing resource; a bare nullptr would
        // match the pool overload equally well and not compile. The wrappers start without a
        // resource and get theirs from fetchBackBuffers.
        textures.push_back(std::make_unique<D3D12Texture>(device, static_cast<ID3D12Resource*>(nullptr), textureDesc));
    }
    fetchBackBuffers();
}

D3D12SwapChain::~D3D12SwapChain() {
    // Back-buffer references are dropped before the chain's own, and the pointers are nulled so
    // that the wrappers hold nothing when they are cleared below.
    releaseBackBuffers();
    if (d3d != nullptr) {
        d3d->Release();
    }
    textures.clear();
    if (waitableObject != nullptr) {
        // The handle belongs to the application rather than to the chain, so releasing the chain
        // doesn't close it.
        CloseHandle(waitableObject);
    }
}

// Refills the existing wrappers in buffer order, so texture i matches DXGI buffer i, the index
// that acquireTexture returns. Old references must already be released, because the pointers are
// simply overwritten. One failing buffer doesn't stop the loop; its texture gets null and the
// result becomes false.
bool D3D12SwapChain::fetchBackBuffers() {
    bool fetched = true;
    for (uint32_t i = 0; i < textures.size(); ++i) {
        D3D12Texture& texture = *textures[i];
        ID3D12Resource* resource = nullptr;
        const HRESULT res = d3d->GetBuffer(i, IID_PPV_ARGS(&resource));
        if (FAILED(res)) {
            std::fprintf(stderr, "GetBuffer failed with error code 0x%lX.\n", res);
            resource = nullptr;
            fetched = false;
        }
        // GetBuffer adds a reference, which the texture now holds until releaseBackBuffers gives
        // it up.
        texture.d3d = resource;
        texture.desc.width = width;
        texture.desc.height = height;
        // The tracked state restarts with the new resource, because whatever was recorded for the
        // old buffer no longer applies. COMMON and PRESENT are the same state value in Direct3D
        // 12, so state and layout agree.
        texture.resourceStates = D3D12StateValue::COMMON;
        texture.layout = RenderTextureLayout::PRESENT;
    }
    return fetched;
}

void D3D12SwapChain::releaseBackBuffers() {
    for (auto& texture : textures) {
        if (texture->d3d != nullptr) {
            texture->d3d->Release();
            texture->d3d = nullptr;
        }
    }
}

// The texture index and semaphores are unused: DXGI presents its current back buffer, and the
// present is ordered on the queue the chain was created with.
bool D3D12SwapChain::present(uint32_t, RenderCommandSemaphore**, uint32_t) {
    if (d3d == nullptr) {
        return false;
    }
    // Sync interval and flags are worked out together from the vsync setting and the chain's
    // creation flags, since DXGI accepts a tearing present only with interval 0 on a chain created
    // to allow tearing.
    const D3D12PresentValues values = d3d12PresentValues(vsyncEnabled, desc.presentWait, swapChainFlags);
    const HRESULT res = d3d->Present(values.syncInterval, values.flags);
    if (FAILED(res)) {
        std::fprintf(stderr, "Present failed with error code 0x%lX.\n", res);
        return false;
    }
    return true;
}

// Blocks the CPU until DXGI is ready for another frame. Call it before recording the frame, so
// that input is read as late as possible.
void D3D12SwapChain::wait() {
    if (waitableObject != nullptr) {
        commandQueue->device->waitForSignal(waitableObject);
    }
}

bool D3D12SwapChain::resize() {
    uint32_t clientWidth = 0;
    uint32_t clientHeight = 0;
    clientExtent(windowHandle(), clientWidth, clientHeight);
    // A minimised window has an empty client area. Returning before the release keeps the old
    // buffers and size, and a later call can try again.
    if (clientWidth == 0 || clientHeight == 0 || d3d == nullptr) {
        return false;
    }
    // ResizeBuffers fails while references to the old buffers remain. Nothing here waits for the
    // GPU, so the caller must let work that uses these buffers finish first.
    releaseBackBuffers();
    // A count of 0 and an unknown format keep the current ones, but flags aren't inherited, so the
    // creation flags are passed again.
    const HRESULT res = d3d->ResizeBuffers(0, clientWidth, clientHeight, DXGI_FORMAT_UNKNOWN, swapChainFlags);
    if (FAILED(res)) {
        std::fprintf(stderr, "ResizeBuffers failed with error code 0x%lX.\n", res);
        return false;
    }
    // The size is stored before fetching because fetchBackBuffers copies it into each texture's
    // desc. With a change from 800x600 to 1024x768, the textures report 1024x768 only if this
    // comes first.
    width = clientWidth;
    height = clientHeight;
    return fetchBackBuffers();
}

bool D3D12SwapChain::needsResize() const {
    uint32_t clientWidth = 0;
    uint32_t clientHeight = 0;
    clientExtent(windowHandle(), clientWidth, clientHeight);
    return d3d12SwapChainNeedsResize(d3d != nullptr, width, height, clientWidth, clientHeight);
}

RenderTexture* D3D12SwapChain::getTexture(uint32_t textureIndex) {
    return textureIndex < textures.size() ? textures[textureIndex].get() : nullptr;
}

// DXGI decides which buffer comes next, so the index is asked for rather than counted. It moves on
// after a present, and acquiring twice without one gives the same index. The semaphore is not
// signalled.
bool D3D12SwapChain::acquireTexture(RenderCommandSemaphore*, uint32_t* textureIndex) {
    if (d3d == nullptr || textureIndex == nullptr) {
        return false;
    }
    *textureIndex = d3d->GetCurrentBackBufferIndex();
    return true;
}

bool D3D12SwapChain::isEmpty() const { return d3d12SwapChainIsEmpty(d3d != nullptr, width, height); }

// ---- Framebuffers -----------------------------------------------------------------------------

static void fillRenderTargetView(const D3D12TargetViewValues& values, D3D12_RENDER_TARGET_VIEW_DESC& view) {
    view = {};
    view.Format = DXGI_FORMAT(values.format);
    view.ViewDimension = D3D12_RTV_DIMENSION(values.dimension);
    switch (view.ViewDimension) {
    case D3D12_RTV_DIMENSION_TEXTURE1D: view.Texture1D.MipSlice = values.mipSlice; break;
    case D3D12_RTV_DIMENSION_TEXTURE1DARRAY:
        view.Texture1DArray = {values.mipSlice, values.firstArraySlice, values.arraySize};
        break;
    case D3D12_RTV_DIMENSION_TEXTURE2D: view.Texture2D.MipSlice = values.mipSlice; break;
    case D3D12_RTV_DIMENSION_TEXTURE2DARRAY:
        view.Texture2DArray.MipSlice = values.mipSlice;
        view.Texture2DArray.FirstArraySlice = values.firstArraySlice;
        view.Texture2DArray.ArraySize = values.arraySize;
        break;
    case D3D12_RTV_DIMENSION_TEXTURE2DMSARRAY:
        // Multisampled textures have no mip chain, so this view takes slices only and the mip
        // slice is dropped.
        view.Texture2DMSArray = {values.firstArraySlice, values.arraySize};
        break;
    case D3D12_RTV_DIMENSION_TEXTURE3D: view.Texture3D = {values.mipSlice, values.firstWSlice, values.wSize}; break;
    // A plain multisampled 2D view needs nothing beyond format and dimension, so it ends up here
    // too.
    default: break;
    }
}

static void fillDepthStencilView(const D3D12TargetViewValues& values, bool readOnly, D3D12_DEPTH_STENCIL_VIEW_DESC& view) {
    view = {};
    view.Format = DXGI_FORMAT(values.format);
    view.ViewDimension = D3D12_DSV_DIMENSION(values.dimension);
    // Only the depth plane is marked read-only; the stencil plane has a separate flag in Direct3D
    // 12, which is not set here.
    view.Flags = readOnly ? D3D12_DSV_FLAG_READ_ONLY_DEPTH : D3D12_DSV_FLAG_NONE;
    switch (view.ViewDimension) {
    case D3D12_DSV_DIMENSION_TEXTURE1D: view.Texture1D.MipSlice = values.mipSlice; break;
    case D3D12_DSV_DIMENSION_TEXTURE1DARRAY:
        view.Texture1DArray = {values.mipSlice, values.firstArraySlice, values.arraySize};
        break;
    case D3D12_DSV_DIMENSION_TEXTURE2D: view.Texture2D.MipSlice = values.mipSlice; break;
    case D3D12_DSV_DIMENSION_TEXTURE2DARRAY:
        view.Texture2DArray = {values.mipSlice, values.firstArraySlice, values.arraySize};
        break;
    case D3D12_DSV_DIMENSION_TEXTURE2DMSARRAY:
        view.Texture2DMSArray = {values.firstArraySlice, values.arraySize};
        break;
    default: break;
    }
}

// For each attachment a view takes precedence over a plain texture, and the plain texture is used
// when the view entry is null. An attachment with no texture, no usable view dimension or no free
// heap slot is skipped while the rest go on, so the constructor itself doesn't report failure.
D3D12Framebuffer::D3D12Framebuffer(D3D12Device* owner, const RenderFramebufferDesc& desc) : device(owner) {
    const RenderTextureDesc* firstColor = nullptr;
    for (uint32_t i = 0; i < desc.colorAttachmentsCount; ++i) {
        const auto* view = desc.colorAttachmentViews != nullptr
                               ? static_cast<const D3D12TextureView*>(desc.colorAttachmentViews[i])
                               : nullptr;
        const D3D12Texture* texture = view != nullptr ? view->texture
                                      : desc.colorAttachments != nullptr
                                          ? static_cast<const D3D12Texture*>(desc.colorAttachments[i])
                                          : nullptr;
        if (texture == nullptr) {
            continue;
        }
        // Taken before the checks below, so a colour texture counts towards the framebuffer's
        // extent even if no descriptor can be made for it.
        if (firstColor == nullptr) {
            firstColor = &texture->desc;
        }
        const D3D12TargetViewValues values = d3d12RenderTargetView(texture->desc, view != nullptr ? &view->desc : nullptr);
        if (values.dimension == D3D12ViewDimensionValue::RTV_UNKNOWN) {
            continue;
        }
        const uint32_t slot = device->colorTargetHeapAllocator->allocate(1);
        if (slot == D3D12DescriptorHeapAllocator::INVALID_OFFSET) {
            std::fprintf(stderr, "Allocator was unable to find free space for the set.");
            continue;
        }
        D3D12_RENDER_TARGET_VIEW_DESC viewDesc;
        fillRenderTargetView(values, viewDesc);
        const D3D12_CPU_DESCRIPTOR_HANDLE handle = device->colorTargetHeapAllocator->getCPUHandleAt(slot);
        device->d3d->CreateRenderTargetView(texture->d3d, &viewDesc, handle);
        // The three vectors grow together and stay parallel, without gaps for skipped attachments.
        // Given attachments A, null and B, B lands at index 1 rather than 2.
        colorTargets.push_back(texture);
        colorHandles.push_back(handle);
        colorHeapIndices.push_back(slot);
    }

    const auto* depthView = static_cast<const D3D12TextureView*>(desc.depthAttachmentView);
    const D3D12Texture* depthTexture =
        depthView != nullptr ? depthView->texture : static_cast<const D3D12Texture*>(desc.depthAttachment);
    if (depthTexture != nullptr) {
        const D3D12TargetViewValues values =
            d3d12DepthStencilView(depthTexture->desc, depthView != nullptr ? &depthView->desc : nullptr);
        if (values.dimension != D3D12ViewDimensionValue::DSV_UNKNOWN) {
            const uint32_t slot = device->depthTargetHeapAllocator->allocate(1);
            if (slot == D3D12DescriptorHeapAllocator::INVALID_OFFSET) {
                std::fprintf(stderr, "Allocator was unable to find free space for the set.");
            } else {
                D3D12_DEPTH_STENCIL_VIEW_DESC viewDesc;
                fillDepthStencilView(values, desc.depthAttachmentReadOnly, viewDesc);
                depthHandle = device->depthTargetHeapAllocator->getCPUHandleAt(slot);
                device->d3d->CreateDepthStencilView(depthTexture->d3d, &viewDesc, depthHandle);
                depthTarget = depthTexture;
                // Set only once a slot has been taken. Otherwise it keeps INVALID_OFFSET, which
                // tells the destructor that there is nothing to free.
                depthHeapIndex = slot;
            }
        }
    }
    const D3D12Extent extent = d3d12FramebufferExtent(firstColor, depthTexture != nullptr ? &depthTexture->desc : nullptr);
    width = extent.width;
    height = extent.height;
}

// Each slot goes back with the count of 1 it was allocated with. The device is reached through a
// raw pointer, so it must outlive its framebuffers.
D3D12Framebuffer::~D3D12Framebuffer() {
    for (uint32_t slot : colorHeapIndices) {
        device->colorTargetHeapAllocator->free(slot, 1);
    }
    if (depthHeapIndex != D3D12DescriptorHeapAllocator::INVALID_OFFSET) {
        device->depthTargetHeapAllocator->free(depthHeapIndex, 1);
    }
}

} // namespace kiln
