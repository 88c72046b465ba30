// A texture cache on the shared lavapipe test device (validation on: any message fails the
// test), with the shader library, the two render workers and texture read-back.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "gpu/render_worker.hpp"
#include "shader_library/shader_library.hpp"
#include "textures/texture_cache.hpp"
#include "vulkan_test_device.hpp"

namespace cache_test {

class CacheTest : public kiln::test::VulkanTestDevice {
public:
    static Tessera::ShaderLibrary* library() {
        static std::unique_ptr<Tessera::ShaderLibrary> instance = [] {
            auto made = std::make_unique<Tessera::ShaderLibrary>(false, false);
            made->setupCommonShaders(renderInterface(), device());
            return made;
        }();
        return instance.get();
    }
    static Tessera::RenderWorker& directWorker() {
        static Tessera::RenderWorker instance(device(), "Texture Direct", kiln::RenderCommandListType::DIRECT);
        return instance;
    }
    static Tessera::RenderWorker& copyWorker() {
        static Tessera::RenderWorker instance(device(), "Texture Copy", kiln::RenderCommandListType::COPY);
        return instance;
    }
    static Tessera::RenderWorker& testWorker() {
        static Tessera::RenderWorker instance(device(), "Test Worker", kiln::RenderCommandListType::DIRECT);
        return instance;
    }
    static std::unique_ptr<Tessera::TextureCache> makeCache(uint32_t streamThreads = 1) {
        return std::make_unique<Tessera::TextureCache>(&directWorker(), &copyWorker(), streamThreads, library());
    }

    // Runs `record` on the test worker's list and waits for it.
    static void run(const std::function<void(kiln::RenderCommandList&)>& record) {
        Tessera::RenderWorker& w = testWorker();
        w.commandList->begin();
        record(*w.commandList);
        w.commandList->end();
        w.execute();
        w.wait();
    }

    // Bytes of one mip of a texture that is in the shader-read layout, rows packed to
    // rowWidth texels (blocks of four for block-compressed formats).
    static std::vector<uint8_t> readback(kiln::RenderTexture* source, kiln::RenderFormat format, uint32_t width, uint32_t height,
                                         uint32_t mip, uint64_t size, uint32_t rowWidth, bool fromCopyDest = false) {
        kiln::RenderBufferDesc desc;
        desc.size = size;
        desc.heapType = kiln::RenderHeapType::READBACK;
        auto buffer = device()->createBuffer(desc);
        run([&](kiln::RenderCommandList& list) {
            const kiln::RenderTextureBarrier toCopy{source, kiln::RenderTextureLayout::COPY_SOURCE};
            list.barriers(kiln::RenderBarrierStage::COPY, nullptr, 0, &toCopy, 1);
            list.copyTextureRegion(kiln::RenderTextureCopyLocation::PlacedFootprint(buffer.get(), format, width, height, 1, rowWidth),
                                   kiln::RenderTextureCopyLocation::Subresource(source, mip));
            const kiln::RenderTextureBarrier back{source, fromCopyDest ? kiln::RenderTextureLayout::COPY_DEST
                                                                       : kiln::RenderTextureLayout::SHADER_READ};
            list.barriers(kiln::RenderBarrierStage::ALL, nullptr, 0, &back, 1);
        });
        std::vector<uint8_t> bytes(size);
        std::memcpy(bytes.data(), buffer->map(), size);
        buffer->unmap();
        return bytes;
    }

    // Records through `record` on a copy list of its own, then runs and waits for it.
    static void upload(const std::function<void(kiln::RenderCommandList&)>& record) {
        Tessera::RenderWorker& w = copyWorker();
        w.commandList->begin();
        record(*w.commandList);
        w.commandList->end();
        w.execute();
        w.wait();
    }

    // Polls a condition for up to ten seconds.
    static bool eventually(const std::function<bool()>& condition) {
        for (int i = 0; i < 10000; i++) {
            if (condition()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return condition();
    }
};

} // namespace cache_test
