// A shader library, a render worker and texture helpers on the shared lavapipe test device
// (validation layer on: any message fails the test).
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "gpu/render_worker.hpp"
#include "shader_library/shader_library.hpp"
#include "vulkan_test_device.hpp"

namespace library_test {

// Everything here is static, so the tests of a binary share one library and one worker on the
// device provided by the base class. State left behind in either is visible to later tests.
class LibraryTest : public kiln::test::VulkanTestDevice {
public:
    // One library for the binary, with single-sample multisampling entries.
    static Tessera::ShaderLibrary* library() {
        // The lambda runs once, on the first call, so a test that never asks for the library does
        // not pay for its setup. Both setup calls finish before any caller sees the pointer.
        static std::unique_ptr<Tessera::ShaderLibrary> instance = [] {
            auto made = std::make_unique<Tessera::ShaderLibrary>(false, false);
            made->setupCommonShaders(renderInterface(), device());
            made->setupMultisamplingShaders(renderInterface(), device(), kiln::RenderMultisampling());
            return made;
        }();
        return instance.get();
    }
    static Tessera::RenderWorker& worker() {
        // Created on first use, when device() must already be available, and kept until the
        // program ends.
        static Tessera::RenderWorker instance(device(), "Test Worker", kiln::RenderCommandListType::DIRECT);
        return instance;
    }

    // Runs `record` on the worker's list and waits for it.
    template <typename Record>
    static void run(Record&& record) {
        // All calls share the worker's single command list, so `record` must not call run itself.
        // Because of the wait, locals captured by reference and buffers used by the copy may be
        // destroyed as soon as this returns.
        Tessera::RenderWorker& w = worker();
        w.commandList->begin();
        record(*w.commandList);
        w.commandList->end();
        w.execute();
        w.wait();
    }

    // Creates a texture with one mip level, one array layer and a depth of 1, whatever the
    // dimension. Its contents are undefined until something writes them.
    static std::unique_ptr<kiln::RenderTexture> texture(kiln::RenderTextureDimension dimension, uint32_t width, uint32_t height,
                                                        kiln::RenderFormat format, kiln::RenderTextureFlags flags,
                                                        uint32_t samples = 1) {
        kiln::RenderTextureDesc desc;
        desc.dimension = dimension;
        desc.width = width;
        desc.height = height;
        desc.depth = 1;
        desc.mipLevels = 1;
        desc.arraySize = 1;
        desc.format = format;
        desc.flags = flags;
        desc.multisampling.sampleCount = samples;
        return device()->createTexture(desc);
    }

    // Copies bytes into a texture (row pitch = width texels) and leaves it shader-readable.
    static void upload(kiln::RenderTexture* target, const void* bytes, size_t size, kiln::RenderFormat format, uint32_t width,
                       uint32_t height) {
        // `size` must match width * height texels of the format, as the copy below reads the
        // buffer by those dimensions. The staging buffer can be a local because run waits for the
        // GPU.
        auto staging = makeBuffer(size, kiln::RenderHeapType::UPLOAD, kiln::RenderBufferFlag::NONE);
        std::memcpy(staging->map(), bytes, size);
        staging->unmap();
        run([&](kiln::RenderCommandList& list) {
            const kiln::RenderTextureBarrier toCopy{target, kiln::RenderTextureLayout::COPY_DEST};
            list.barriers(kiln::RenderBarrierStage::COPY, nullptr, 0, &toCopy, 1);
            list.copyTextureRegion(kiln::RenderTextureCopyLocation::Subresource(target),
                                   kiln::RenderTextureCopyLocation::PlacedFootprint(staging.get(), format, width, height, 1, width));
            // The next reader is not known here, so the barrier covers all stages and not just one
            // kind of shader.
            const kiln::RenderTextureBarrier toRead{target, kiln::RenderTextureLayout::SHADER_READ};
            list.barriers(kiln::RenderBarrierStage::ALL, nullptr, 0, &toRead, 1);
        });
    }

    // Reads a texture back (row pitch = width texels of texelBytes each).
    static std::vector<uint8_t> readback(kiln::RenderTexture* source, kiln::RenderFormat format, uint32_t width, uint32_t height,
                                         uint32_t texelBytes) {
        // Widening width first makes the whole product size_t, so it does not wrap at 32 bits. A 4
        // x 2 texture with 4-byte texels gives 32 bytes.
        const size_t size = size_t(width) * height * texelBytes;
        auto buffer = makeBuffer(size, kiln::RenderHeapType::READBACK, kiln::RenderBufferFlag::NONE);
        run([&](kiln::RenderCommandList& list) {
            const kiln::RenderTextureBarrier toCopy{source, kiln::RenderTextureLayout::COPY_SOURCE};
            list.barriers(kiln::RenderBarrierStage::COPY, nullptr, 0, &toCopy, 1);
            list.copyTextureRegion(kiln::RenderTextureCopyLocation::PlacedFootprint(buffer.get(), format, width, height, 1, width),
                                   kiln::RenderTextureCopyLocation::Subresource(source));
            // The texture ends up shader-readable whatever its layout was before, so a caller that
            // wants to render to it again needs its own barrier.
            const kiln::RenderTextureBarrier back{source, kiln::RenderTextureLayout::SHADER_READ};
            list.barriers(kiln::RenderBarrierStage::ALL, nullptr, 0, &back, 1);
        });
        // The bytes are copied out because the mapping ends with unmap and the buffer is released
        // on return.
        std::vector<uint8_t> bytes(size);
        std::memcpy(bytes.data(), buffer->map(), size);
        buffer->unmap();
        return bytes;
    }
};

} // namespace library_test
