// The emulation state's components seen as the GPU classes the application makes them with;
// shared by the state's members that this unit defines.
#pragma once
#include "emulation/emulation_state.hpp"
#include "framebuffers/framebuffer_manager.hpp"
#include "framebuffers/render_target.hpp"
#include "framebuffers/temporary_texture_pool.hpp"
#include "gpu/render_worker.hpp"
#include "workloads/framebuffer_renderer.hpp"
#include "workloads/rsp_processor.hpp"

namespace Tessera {

// The state's components as the GPU classes they are when the application made them.
struct GPUSide {
    FramebufferManager* framebuffers = nullptr;
    RenderTargetManager* targets = nullptr;
    RenderFramebufferCache* cache = nullptr;
    FramebufferRenderer* renderer = nullptr;
    RSPProcessor* rsp = nullptr;
    TemporaryTexturePool* pool = nullptr;
    RenderWorker* worker = nullptr;

    explicit GPUSide(EmulationState& state)
        : framebuffers(dynamic_cast<FramebufferManager*>(state.framebufferManager.get())),
          targets(dynamic_cast<RenderTargetManager*>(state.renderTargetManager.get())),
          cache(dynamic_cast<RenderFramebufferCache*>(state.renderFramebufferCache.get())),
          renderer(dynamic_cast<FramebufferRenderer*>(state.framebufferRenderer.get())),
          rsp(dynamic_cast<RSPProcessor*>(state.rspProcessor.get())),
          pool(dynamic_cast<TemporaryTexturePool*>(state.temporaryTexturePool.get())),
          worker(state.ext.framebufferGraphicsWorker) {}

    bool complete() const {
        return framebuffers != nullptr && targets != nullptr && cache != nullptr && renderer != nullptr && pool != nullptr &&
               worker != nullptr && worker->isValid();
    }
};

} // namespace Tessera
