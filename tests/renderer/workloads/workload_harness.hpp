// Drives one workload through the framebuffer renderer in the order the workload queue uses:
// the texture-cache copy, the pairs recorded once, the GPU tiles uploaded, then per output frame
// (the game's frame and its in-between frames) the RSP pass, the uploads, the setup and every
// pair's pass on one command list, executed and waited for; finally the frame counter.
#pragma once
#include <functional>
#include <vector>

#include "common/workload.hpp"
#include "framebuffers/framebuffer_manager.hpp"
#include "gpu/buffer_uploader.hpp"
#include "gpu/render_worker.hpp"
#include "textures/texture_cache.hpp"
#include "workloads/framebuffer_renderer.hpp"
#include "workloads/rsp_processor.hpp"

namespace workload_test {

struct HarnessFrame {
    float prevFrameWeight = 0.0f;
    float curFrameWeight = 1.0f;
};

class WorkloadHarness {
public:
    Tessera::RenderWorker* worker = nullptr;
    Tessera::FramebufferRenderer* renderer = nullptr;
    Tessera::TextureCache* textureCache = nullptr;
    Tessera::FramebufferManager* framebufferManager = nullptr;
    Tessera::RSPProcessor* rspProcessor = nullptr; // null: no RSP pass
    kiln::RenderMultisampling multisampling;
    // One per pair that has something to draw, in pair order.
    std::vector<Tessera::FramebufferRenderer::DrawParams> pairs;
    // Recorded on the frame's list after every pass, before it ends (reading targets back).
    std::function<void(uint32_t frame, kiln::RenderCommandList& list)> afterPasses;
    // Called once each frame's list has run.
    std::function<void(uint32_t frame)> afterFrame;

    explicit WorkloadHarness(Tessera::RenderWorker* worker)
        : worker(worker), drawDataUploader(worker->device), transformUploader(worker->device), tileUploader(worker->device) {}

    // What the display-list thread does when it submits the workload: the draw data and the
    // transform lists handed to their uploaders and the output buffers grown.
    void submit(Tessera::Workload& w) {
        w.updateDrawRanges();
        w.uploadDrawData(worker, &drawDataUploader);
        std::vector<Tessera::BufferUpload> list(2);
        list[0] = {w.drawData.viewProjTransforms.data(), 0, w.drawData.viewProjTransforms.size(), 64, kiln::RenderBufferFlag::STORAGE,
                   {}, &w.drawBuffers.slots[24]};
        list[1] = {w.drawData.worldTransforms.data(), 0, w.drawData.worldTransforms.size(), 64, kiln::RenderBufferFlag::STORAGE, {},
                   &w.drawBuffers.slots[23]};
        transformUploader.submit(worker, list);
        w.resizeOutputBuffers(worker);
        submitted = true;
    }

    void render(Tessera::Workload& w, const std::vector<HarnessFrame>& frames, bool ubershadersVisible = false) {
        textureCache->incrementLock();
        renderer->updateTextureCache(textureCache);
        renderer->resetFramebuffers(worker, ubershadersVisible, w.ditherNoiseStrength, multisampling);
        for (Tessera::FramebufferRenderer::DrawParams params : pairs) {
            params.worker = worker;
            params.workload = &w;
            renderer->addFramebuffer(params);
        }
        std::vector<Tessera::BufferUploader*> waitList;
        if (submitted) waitList = {&drawDataUploader, &transformUploader};
        if (!w.drawData.drawTiles.empty()) {
            renderer->updateGPUTiles(w.drawData.drawTiles.data(), uint32_t(w.drawData.drawTiles.size()), w.drawData.gpuTiles.data(),
                                     framebufferManager, textureCache, w.textureUseFrame);
            const std::vector<Tessera::BufferUpload> tiles = {{w.drawData.gpuTiles.data(), 0, w.drawData.gpuTiles.size(), 52,
                                                               kiln::RenderBufferFlag::STORAGE, {}, &w.drawBuffers.slots[18]}};
            tileUploader.submit(worker, tiles);
            waitList.push_back(&tileUploader);
        }
        for (uint32_t f = 0; f < frames.size(); f++) {
            if (rspProcessor != nullptr) {
                w.clearProcessOutputs();
                rspProcessor->prepare(worker, w.drawData, w.drawBuffers, w.outputBuffers, frames[f].prevFrameWeight,
                                      frames[f].curFrameWeight);
            }
            worker->commandList->begin();
            renderer->upload(worker, w.drawBuffers, w.outputBuffers);
            renderer->recordSetup(worker, waitList, rspProcessor, nullptr, w.outputBuffers);
            for (uint32_t r = 0; r < pairs.size(); r++) renderer->recordFramebuffer(worker, r);
            if (afterPasses) afterPasses(f, *worker->commandList);
            worker->commandList->end();
            renderer->waitForUploaders();
            worker->execute();
            worker->wait();
            if (afterFrame) afterFrame(f);
            waitList.clear(); // the workload's own uploads are copied once
        }
        renderer->nextFrame();
        textureCache->decrementLock();
        submitted = false;
    }

private:
    Tessera::BufferUploader drawDataUploader;
    Tessera::BufferUploader transformUploader;
    Tessera::BufferUploader tileUploader;
    bool submitted = false;
};

} // namespace workload_test
