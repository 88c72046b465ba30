// Vulkan command lists: clears, draws, dispatches, copies, barriers and timestamps, read back.
#include <cstdint>
#include <cstring>

#include "depth_vert.h"
#include "scale_comp.h"
#include "scene_frag.h"
#include "scene_vert.h"
#include "vulkan_test_device.hpp"

namespace vulkan_commands_test {
using namespace kiln;
using kiln::test::VulkanTestDevice;

namespace {

// Records command lists through the render interface, runs them on a Vulkan device and compares
// what the GPU wrote, or the state the backend tracks, with exact values. The usual path is to
// create resources, record inside submitAndWait and map a readback buffer once that call has
// returned. Textures need a barrier into the layout of their next use, so the recordings alternate
// barriers and commands. The fixture holds a 16x16 colour target, its framebuffer and a readback
// buffer for tests that draw; makeTarget has to run before its other helpers. The last test
// records into a raw Vulkan command buffer through submitOnce.
struct Rgba {
    uint8_t r, g, b, a;
    bool operator==(const Rgba& other) const { return std::memcmp(this, &other, 4) == 0; }
};

// GoogleTest prints mismatching pixels through this operator, which it finds because it stands in
// the same namespace as Rgba. The casts to int are needed: a uint8_t would be written as a
// character.
std::ostream& operator<<(std::ostream& out, const Rgba& c) {
    return out << "(" << int(c.r) << "," << int(c.g) << "," << int(c.b) << "," << int(c.a) << ")";
}

// Uploaded as raw bytes, so the layout has to agree with the input elements of the pipeline:
// position at offset 0, colour at offset 8, stride 24.
struct Vertex {
    float x, y;
    float r, g, b, a;
};

// Adds a colour target and a way to look at its pixels to the shared device fixture. The usual
// order is makeTarget, then beginDrawing, draws and copyTargetToReadback in one list, then pixel.
class VulkanCommandsTest : public VulkanTestDevice {
protected:
    static constexpr uint32_t size = 16;

    // Creates the target, a framebuffer over it and a readback buffer of 16 * 16 * 4 = 1024 bytes.
    void makeTarget() {
        target = makeTexture2D(size, size, RenderFormat::R8G8B8A8_UNORM, RenderTextureFlag::RENDER_TARGET);
        ASSERT_NE(target, nullptr);
        const RenderTexture* attachments[] = {target.get()};
        RenderFramebufferDesc desc;
        desc.colorAttachments = attachments;
        desc.colorAttachmentsCount = 1;
        framebuffer = device()->createFramebuffer(desc);
        ASSERT_NE(framebuffer, nullptr);
        EXPECT_EQ(framebuffer->getWidth(), size);
        readback = makeBuffer(size * size * 4, RenderHeapType::READBACK, RenderBufferFlag::NONE);
        ASSERT_NE(readback, nullptr);
    }

    // The barrier comes first because the target has to be in the colour layout when a render pass
    // starts on it. Viewport and scissor cover the whole target, so clip space -1 to 1 maps to
    // pixels 0 to 16.
    void beginDrawing(RenderCommandList& list) {
        const RenderTextureBarrier barrier = {target.get(), RenderTextureLayout::COLOR_WRITE};
        list.barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &barrier, 1);
        list.setFramebuffer(framebuffer.get());
        const RenderViewport viewport = {0, 0, float(size), float(size), 0, 1};
        const RenderRect scissor = {0, 0, int32_t(size), int32_t(size)};
        list.setViewports(&viewport, 1);
        list.setScissors(&scissor, 1);
    }

    // Moves the target to the copy source layout and copies it without padding between rows: the
    // footprint's row length equals the width, which the offsets in pixel depend on. The call also
    // ends a render pass that is still open.
    void copyTargetToReadback(RenderCommandList& list) {
        const RenderTextureBarrier barrier = {target.get(), RenderTextureLayout::COPY_SOURCE};
        list.barriers(RenderBarrierStage::COPY, nullptr, 0, &barrier, 1);
        list.copyTextureRegion(
            RenderTextureCopyLocation::PlacedFootprint(readback.get(), RenderFormat::R8G8B8A8_UNORM, size, size, 1, size),
            RenderTextureCopyLocation::Subresource(target.get()));
    }

    // Reads four bytes at (y * 16 + x) * 4, so pixel (3, 2) is at byte 140. The contents mean
    // something only after a list with copyTargetToReadback has run to its end.
    Rgba pixel(uint32_t x, uint32_t y) {
        Rgba c;
        std::memcpy(&c, static_cast<const uint8_t*>(readback->map()) + (y * size + x) * 4, 4);
        return c;
    }

    // Members are destroyed in reverse order, so the framebuffer goes before the target it refers
    // to.
    std::unique_ptr<RenderTexture> target;
    std::unique_ptr<RenderFramebuffer> framebuffer;
    std::unique_ptr<RenderBuffer> readback;
};

TEST_F(VulkanCommandsTest, ClearWritesExactColoursIntoTheWholeTargetAndIntoRectangles) {
    makeTarget();
    submitAndWait([&](RenderCommandList& list) {
        beginDrawing(list);
        // 0.2, 0.4 and 0.6 times 255 are 51, 102 and 153, so the comparison needs no tolerance for
        // rounding.
        list.clearColor(0, {0.2f, 0.4f, 0.6f, 1.0f});
        // Rectangles are left, top, right, bottom with the last two exclusive: the first covers x
        // 2 to 5 and y 3 to 4, the second reaches the bottom edge at 16. This clear has to come
        // after the full one, or its colour would be overwritten.
        const RenderRect rects[] = {{2, 3, 6, 5}, {10, 10, 12, 16}};
        list.clearColor(0, {1.0f, 0.0f, 0.0f, 0.0f}, rects, 2);
        copyTargetToReadback(list);
    });
    const Rgba background = {51, 102, 153, 255};
    const Rgba marked = {255, 0, 0, 0};
    for (uint32_t y = 0; y < size; y++) {
        for (uint32_t x = 0; x < size; x++) {
            const bool inside = (x >= 2 && x < 6 && y >= 3 && y < 5) || (x >= 10 && x < 12 && y >= 10);
            ASSERT_EQ(pixel(x, y), inside ? marked : background) << x << "," << y;
        }
    }
}

TEST_F(VulkanCommandsTest, DrawnSceneHasExactPixels) {
    makeTarget();
    // Left half red (drawn), top-right quarter green (indexed, moved by the push constant).
    const Vertex vertices[] = {
        {-1, -1, 1, 0, 0, 1}, {0, -1, 1, 0, 0, 1}, {0, 1, 1, 0, 0, 1},
        {-1, -1, 1, 0, 0, 1}, {0, 1, 1, 0, 0, 1}, {-1, 1, 1, 0, 0, 1},
        {-1, -1, 0, 1, 0, 1}, {0, -1, 0, 1, 0, 1}, {0, 0, 0, 1, 0, 1}, {-1, 0, 0, 1, 0, 1},
    };
    // Vertices 6 to 9 are the corners of the green quad, split into two triangles along the
    // diagonal from 6 to 8. Its positions lie in the top-left quarter; only the push constant
    // brings it to the right.
    const uint16_t indices[] = {6, 7, 8, 6, 8, 9};
    auto vertexBuffer = makeBuffer(sizeof(vertices), RenderHeapType::UPLOAD, RenderBufferFlag::VERTEX);
    auto indexBuffer = makeBuffer(sizeof(indices), RenderHeapType::UPLOAD, RenderBufferFlag::INDEX);
    ASSERT_TRUE(vertexBuffer && indexBuffer);
    std::memcpy(vertexBuffer->map(), vertices, sizeof(vertices));
    std::memcpy(indexBuffer->map(), indices, sizeof(indices));

    const RenderPushConstantRange push = {0, 0, 0, 8, RenderShaderStageFlag::VERTEX};
    RenderPipelineLayoutDesc layoutDesc;
    layoutDesc.pushConstantRanges = &push;
    layoutDesc.pushConstantRangesCount = 1;
    auto layout = device()->createPipelineLayout(layoutDesc);
    auto vertexShader = device()->createShader(scene_vert, sizeof(scene_vert), "main", RenderShaderFormat::SPIRV);
    auto pixelShader = device()->createShader(scene_frag, sizeof(scene_frag), "main", RenderShaderFormat::SPIRV);
    ASSERT_TRUE(layout && vertexShader && pixelShader);
    const RenderInputSlot slot = {0, sizeof(Vertex), RenderInputSlotClassification::PER_VERTEX_DATA};
    const RenderInputElement elements[] = {
        {"POSITION", 0, 0, RenderFormat::R32G32_FLOAT, 0, 0},
        {"COLOR", 0, 1, RenderFormat::R32G32B32A32_FLOAT, 0, 8},
    };
    RenderGraphicsPipelineDesc pipelineDesc;
    pipelineDesc.pipelineLayout = layout.get();
    pipelineDesc.vertexShader = vertexShader.get();
    pipelineDesc.pixelShader = pixelShader.get();
    pipelineDesc.renderTargetFormat[0] = RenderFormat::R8G8B8A8_UNORM;
    pipelineDesc.renderTargetCount = 1;
    pipelineDesc.inputSlots = &slot;
    pipelineDesc.inputSlotsCount = 1;
    pipelineDesc.inputElements = elements;
    pipelineDesc.inputElementsCount = 2;
    // With a dynamic depth bias the pipeline holds no bias of its own, so the list has to call
    // setDepthBias before the first draw.
    pipelineDesc.dynamicDepthBiasEnabled = true;
    auto pipeline = device()->createGraphicsPipeline(pipelineDesc);
    ASSERT_NE(pipeline, nullptr);

    submitAndWait([&](RenderCommandList& list) {
        beginDrawing(list);
        list.clearColor(0, {0.0f, 0.0f, 1.0f, 1.0f});
        list.setPipeline(pipeline.get());
        list.setGraphicsPipelineLayout(layout.get());
        list.setDepthBias(0.0f, 0.0f, 0.0f);
        const RenderVertexBufferView view = {{vertexBuffer.get(), 0}, uint32_t(sizeof(vertices))};
        // A view without a buffer binds a null buffer, which null descriptors allow.
        const RenderVertexBufferView empty = {};
        list.setVertexBuffers(1, &empty, 1, &slot);
        list.setVertexBuffers(0, &view, 1, &slot);
        list.setIndexBuffer(nullptr);  // records nothing
        const float noOffset[2] = {0.0f, 0.0f};
        list.setGraphicsPushConstants(0, noOffset);
        list.drawInstanced(6, 1, 0, 0);
        const RenderIndexBufferView indexView = {{indexBuffer.get(), 0}, uint32_t(sizeof(indices)), RenderFormat::R16_UINT};
        list.setIndexBuffer(&indexView);
        const float shiftRight = 1.0f;
        // The two halves of the constants are written separately, by offset and size: x becomes 1
        // and y stays 0. A shift of 1 in clip space is half the target, so the quad moves from
        // columns 0-7 to 8-15.
        list.setGraphicsPushConstants(0, &shiftRight, 0, 4);
        list.setGraphicsPushConstants(0, noOffset, 4, 4);
        list.drawIndexedInstanced(6, 1, 0, 0, 0);
        // An empty barrier call leaves the render pass open.
        list.barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, nullptr, 0);
        // The cast reaches the backend's own record of the open pass, which shows that the empty
        // barrier call did not end it. The copy that follows has to end it, because Vulkan allows
        // no copy from an image to a buffer inside a render pass.
        EXPECT_NE(static_cast<VulkanCommandList&>(list).activeRenderPass, VkRenderPass(VK_NULL_HANDLE));
        copyTargetToReadback(list);
        EXPECT_EQ(static_cast<VulkanCommandList&>(list).activeRenderPass, VkRenderPass(VK_NULL_HANDLE));
    });
    const Rgba red = {255, 0, 0, 255};
    const Rgba green = {0, 255, 0, 255};
    const Rgba blue = {0, 0, 255, 255};
    for (uint32_t y = 0; y < size; y++) {
        for (uint32_t x = 0; x < size; x++) {
            // Clip space y points down in Vulkan, so the green quad with y from -1 to 0 lands in
            // rows 0 to 7. The rest of the right half still has the clear colour.
            const Rgba expected = x < size / 2 ? red : (y < size / 2 ? green : blue);
            ASSERT_EQ(pixel(x, y), expected) << x << "," << y;
        }
    }
}

// Without a colour attachment the framebuffer can take its size only from the depth texture, here
// 8 by 4. Unequal sides make swapped width and height visible.
TEST_F(VulkanCommandsTest, DepthOnlyFramebufferClearsDepthAndTakesTheDepthSize) {
    auto depth = makeTexture2D(8, 4, RenderFormat::D32_FLOAT, RenderTextureFlag::DEPTH_TARGET);
    ASSERT_NE(depth, nullptr);
    RenderFramebufferDesc desc;
    desc.depthAttachment = depth.get();
    auto framebuffer = device()->createFramebuffer(desc);
    ASSERT_NE(framebuffer, nullptr);
    EXPECT_EQ(framebuffer->getWidth(), 8u);
    EXPECT_EQ(framebuffer->getHeight(), 4u);
    auto readback = makeBuffer(8 * 4 * 4, RenderHeapType::READBACK, RenderBufferFlag::NONE);
    ASSERT_NE(readback, nullptr);
    submitAndWait([&](RenderCommandList& list) {
        const RenderTextureBarrier toWrite = {depth.get(), RenderTextureLayout::DEPTH_WRITE};
        list.barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toWrite, 1);
        list.setFramebuffer(framebuffer.get());
        list.clearDepth(false, false, 0.5f, 0);  // clears nothing
        // The full clear to 0.25 comes before the corner clear to 1.0; in the other order the
        // corner would be lost. The 0.5 above must not show up in the values read back, and 0.25
        // and 1.0 are exact in a float.
        list.clearDepth(true, false, 0.25f, 0);
        const RenderRect corner = {0, 0, 2, 2};
        list.clearDepth(true, false, 1.0f, 0, &corner, 1);
        const RenderTextureBarrier toCopy = {depth.get(), RenderTextureLayout::COPY_SOURCE};
        list.barriers(RenderBarrierStage::COPY, nullptr, 0, &toCopy, 1);
        list.copyTextureRegion(RenderTextureCopyLocation::PlacedFootprint(readback.get(), RenderFormat::D32_FLOAT, 8, 4, 1, 8),
                               RenderTextureCopyLocation::Subresource(depth.get()));
    });
    const float* values = static_cast<const float*>(readback->map());
    // The index is y * 8 + x. Entries 0 and 9 are inside the 2x2 corner, entry 2 is the first
    // texel right of it and entry 31 is the last of the texture.
    EXPECT_EQ(values[0], 1.0f);
    EXPECT_EQ(values[1 * 8 + 1], 1.0f);
    EXPECT_EQ(values[2], 0.25f);
    EXPECT_EQ(values[3 * 8 + 7], 0.25f);
}

// A combined format has a depth and a stencil aspect. The test looks at the framebuffer's own
// depthView and then clears both aspects in one call, stencil to 7; it reads no texels back.
TEST_F(VulkanCommandsTest, CombinedDepthStencilFramebufferOwnsItsDepthView) {
    auto depth = makeTexture2D(4, 4, RenderFormat::D32_FLOAT_S8_UINT, RenderTextureFlag::DEPTH_TARGET);
    ASSERT_NE(depth, nullptr);
    RenderFramebufferDesc desc;
    desc.depthAttachment = depth.get();
    auto framebuffer = device()->createFramebuffer(desc);
    ASSERT_NE(framebuffer, nullptr);
    EXPECT_NE(static_cast<VulkanFramebuffer*>(framebuffer.get())->depthView, nullptr);
    submitAndWait([&](RenderCommandList& list) {
        const RenderTextureBarrier toWrite = {depth.get(), RenderTextureLayout::DEPTH_WRITE};
        list.barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toWrite, 1);
        list.setFramebuffer(framebuffer.get());
        list.clearDepth(true, true, 1.0f, 7);
    });
}

// Input i is copied into the storage buffer, the shader rewrites it in place and the CPU reads i *
// 3 + 7: 3 comes from the specialisation constant, 7 from the push constants. Element 10, for
// example, has to end as 37.
TEST_F(VulkanCommandsTest, DispatchRunsSpecialisedComputeWithPushConstants) {
    constexpr uint32_t count = 100;
    // The storage buffer lives on the readback heap, so the results can be mapped directly without
    // another copy.
    auto values = makeBuffer(count * 4, RenderHeapType::READBACK, RenderBufferFlag::STORAGE);
    auto upload = makeBuffer(count * 4, RenderHeapType::UPLOAD, RenderBufferFlag::NONE);
    ASSERT_TRUE(values && upload);
    uint32_t* input = static_cast<uint32_t*>(upload->map());
    for (uint32_t i = 0; i < count; i++) {
        input[i] = i;
    }
    const RenderDescriptorRange range = {RenderDescriptorRangeType::READ_WRITE_STRUCTURED_BUFFER, 1, 0, nullptr};
    RenderDescriptorSetDesc setDesc;
    setDesc.descriptorRanges = &range;
    setDesc.descriptorRangesCount = 1;
    const RenderPushConstantRange push = {0, 0, 0, 8, RenderShaderStageFlag::COMPUTE};
    RenderPipelineLayoutDesc layoutDesc;
    layoutDesc.descriptorSetDescs = &setDesc;
    layoutDesc.descriptorSetDescsCount = 1;
    layoutDesc.pushConstantRanges = &push;
    layoutDesc.pushConstantRangesCount = 1;
    auto layout = device()->createPipelineLayout(layoutDesc);
    auto set = device()->createDescriptorSet(setDesc);
    auto shader = device()->createShader(scale_comp, sizeof(scale_comp), "main", RenderShaderFormat::SPIRV);
    ASSERT_TRUE(layout && set && shader);
    const RenderSpecConstant factor = {0, 3};
    RenderComputePipelineDesc pipelineDesc;
    pipelineDesc.pipelineLayout = layout.get();
    pipelineDesc.computeShader = shader.get();
    pipelineDesc.specConstants = &factor;
    pipelineDesc.specConstantsCount = 1;
    auto pipeline = device()->createComputePipeline(pipelineDesc);
    ASSERT_NE(pipeline, nullptr);
    // The descriptor is written before the set is bound in a list, because by Vulkan's default
    // rules a set must not change between its binding and the end of the work that uses it.
    set->setBuffer(0, values.get());

    auto timestamps = device()->createQueryPool(2);
    ASSERT_NE(timestamps, nullptr);
    EXPECT_EQ(timestamps->getCount(), 2u);
    submitAndWait([&](RenderCommandList& list) {
        // Vulkan requires a query to be reset before it is written, and the reset is part of the
        // list.
        list.resetQueryPool(timestamps.get(), 0, 2);
        list.writeTimestamp(timestamps.get(), 0);
        // One barrier description serves three times with a different stage or position: before
        // the copy, between copy and dispatch so that the shader sees the copied input, and after
        // the dispatch. Leaving out the middle one would let the shader read while the copy still
        // writes.
        const RenderBufferBarrier barrier = {values.get(), RenderBufferAccess::WRITE};
        list.barriers(RenderBarrierStage::COPY, &barrier, 1, nullptr, 0);
        list.copyBuffer(values.get(), upload.get());
        list.barriers(RenderBarrierStage::COMPUTE, &barrier, 1, nullptr, 0);
        list.setPipeline(pipeline.get());
        list.setComputePipelineLayout(layout.get());
        list.setComputeDescriptorSet(set.get(), 0);
        const uint32_t constants[2] = {7, count};
        list.setComputePushConstants(0, constants);
        // Rounds up to whole groups of 64: (100 + 63) / 64 = 2. Two groups cover 128 items, more
        // than the buffer holds, so the shader also gets count.
        list.dispatch((count + 63) / 64, 1, 1);
        list.barriers(RenderBarrierStage::COPY, &barrier, 1, nullptr, 0);
        list.writeTimestamp(timestamps.get(), 1);
    });
    const uint32_t* output = static_cast<const uint32_t*>(values->map());
    for (uint32_t i = 0; i < count; i++) {
        ASSERT_EQ(output[i], i * 3 + 7) << i;
    }
    // The results are fetched only after the submission has finished. The second stamp may equal
    // the first if the clock did not tick in between, but must not be smaller.
    timestamps->queryResults();
    const uint64_t* results = timestamps->getResults();
    EXPECT_GT(results[0], 0u);
    EXPECT_GE(results[1], results[0]);
}

// The tracked layout and stages change while the list is being recorded, not when the GPU runs it:
// the checks inside the recording already see the new state. Lists therefore have to be submitted
// in the order they were recorded.
TEST_F(VulkanCommandsTest, BarriersTrackLayoutsAndStagesOfTextures) {
    auto texture = makeTexture2D(4, 4, RenderFormat::R8G8B8A8_UNORM, RenderTextureFlag::NONE);
    ASSERT_NE(texture, nullptr);
    const VulkanTexture* tracked = static_cast<VulkanTexture*>(texture.get());
    EXPECT_EQ(tracked->textureLayout, RenderTextureLayout::UNKNOWN);
    EXPECT_EQ(tracked->barrierStages, RenderBarrierStage::NONE);
    submitAndWait([&](RenderCommandList& list) {
        const RenderTextureBarrier barrier = {texture.get(), RenderTextureLayout::COPY_DEST};
        list.barriers(RenderBarrierStage::COPY, nullptr, 0, &barrier, 1);
        EXPECT_EQ(tracked->textureLayout, RenderTextureLayout::COPY_DEST);
        EXPECT_EQ(tracked->barrierStages, RenderBarrierStage::COPY);
        // The same layout again still orders the work.
        list.barriers(RenderBarrierStage::COPY, nullptr, 0, &barrier, 1);
        const RenderTextureBarrier toRead = {texture.get(), RenderTextureLayout::SHADER_READ};
        list.barriers(RenderBarrierStage::GRAPHICS | RenderBarrierStage::COMPUTE, nullptr, 0, &toRead, 1);
    });
    EXPECT_EQ(tracked->textureLayout, RenderTextureLayout::SHADER_READ);
    EXPECT_EQ(tracked->barrierStages, RenderBarrierStage::GRAPHICS | RenderBarrierStage::COMPUTE);
}

TEST_F(VulkanCommandsTest, MipChainCopiesLevelByLevelAndBackThroughBuffers) {
    auto source = makeTexture2D(8, 8, RenderFormat::R8_UNORM, RenderTextureFlag::NONE, 3);
    auto copy = makeTexture2D(8, 8, RenderFormat::R8_UNORM, RenderTextureFlag::NONE, 3);
    auto region = makeTexture2D(8, 8, RenderFormat::R8_UNORM, RenderTextureFlag::NONE, 1);
    auto upload = makeBuffer(3 * 256, RenderHeapType::UPLOAD, RenderBufferFlag::NONE);
    // 20 bytes: the 2x2 level goes to bytes 0 to 3, the single texel to byte 8.
    auto readback = makeBuffer(2 * 2 + 16, RenderHeapType::READBACK, RenderBufferFlag::NONE);
    ASSERT_TRUE(source && copy && region && upload && readback);
    uint8_t* texels = static_cast<uint8_t*>(upload->map());
    // Each level gets its own 256-byte section and its own value, 10, 20 or 30, so a byte read
    // back tells which level it came from. The fill of 64 bytes fits level 0; levels 1 and 2 use
    // only the first 16 and 4.
    for (uint32_t level = 0; level < 3; level++) {
        std::memset(texels + 256 * level, int(10 * (level + 1)), 64);
    }
    submitAndWait([&](RenderCommandList& list) {
        RenderTextureBarrier barriers[] = {{source.get(), RenderTextureLayout::COPY_DEST},
                                           {copy.get(), RenderTextureLayout::COPY_DEST},
                                           {region.get(), RenderTextureLayout::COPY_DEST}};
        list.barriers(RenderBarrierStage::COPY, nullptr, 0, barriers, 3);
        for (uint32_t level = 0; level < 3; level++) {
            const uint32_t extent = 8 >> level;
            list.copyTextureRegion(RenderTextureCopyLocation::Subresource(source.get(), level),
                                   RenderTextureCopyLocation::PlacedFootprint(upload.get(), RenderFormat::R8_UNORM, extent,
                                                                              extent, 1, extent, 256 * level));
        }
        barriers[0].layout = RenderTextureLayout::COPY_SOURCE;
        list.barriers(RenderBarrierStage::COPY, nullptr, 0, barriers, 1);
        list.copyTexture(copy.get(), source.get());
        // Takes the top-left 4x4 texels of level 0 and puts them at (4, 4), the bottom-right
        // quarter of region. The rest of region is never written, so its contents are undefined
        // and the check may read only that quarter.
        const RenderBox box = {0, 0, 0, 4, 4, 1};
        list.copyTextureRegion(RenderTextureCopyLocation::Subresource(region.get()),
                               RenderTextureCopyLocation::Subresource(source.get(), 0), 4, 4, 0, &box);
        RenderTextureBarrier toSource[] = {{copy.get(), RenderTextureLayout::COPY_SOURCE},
                                           {region.get(), RenderTextureLayout::COPY_SOURCE}};
        list.barriers(RenderBarrierStage::COPY, nullptr, 0, toSource, 2);
        list.copyTextureRegion(RenderTextureCopyLocation::PlacedFootprint(readback.get(), RenderFormat::R8_UNORM, 2, 2, 1, 2),
                               RenderTextureCopyLocation::Subresource(copy.get(), 2));
        // Texel (7, 7) of region is texel (3, 3) of the source box; the footprint's final argument
        // 8 is the byte offset in the buffer.
        const RenderBox last = {7, 7, 0, 8, 8, 1};
        list.copyTextureRegion(RenderTextureCopyLocation::PlacedFootprint(readback.get(), RenderFormat::R8_UNORM, 1, 1, 1, 1, 8),
                               RenderTextureCopyLocation::Subresource(region.get()), 0, 0, 0, &last);
    });
    const uint8_t* result = static_cast<const uint8_t*>(readback->map());
    EXPECT_EQ(result[0], 30);
    EXPECT_EQ(result[3], 30);
    EXPECT_EQ(result[8], 10);  // bottom-right texel of the region copy came from level 0
}

// A multisampled image cannot be copied into a buffer, so it is first resolved into a
// single-sample texture. After the clear the four samples of a texel are equal, and their average
// is the clear colour exactly.
TEST_F(VulkanCommandsTest, MultisampledClearResolvesToTheSameColour) {
    RenderTextureDesc desc;
    desc.dimension = RenderTextureDimension::TEXTURE_2D;
    desc.width = desc.height = 8;
    desc.depth = desc.mipLevels = desc.arraySize = 1;
    desc.format = RenderFormat::R8G8B8A8_UNORM;
    desc.flags = RenderTextureFlag::RENDER_TARGET;
    desc.multisampling.sampleCount = 4;
    auto samples = device()->createTexture(desc);
    auto resolved = makeTexture2D(8, 8, RenderFormat::R8G8B8A8_UNORM, RenderTextureFlag::NONE);
    auto readback = makeBuffer(8 * 8 * 4, RenderHeapType::READBACK, RenderBufferFlag::NONE);
    ASSERT_TRUE(samples && resolved && readback);
    const RenderTexture* attachments[] = {samples.get()};
    RenderFramebufferDesc framebufferDesc;
    framebufferDesc.colorAttachments = attachments;
    framebufferDesc.colorAttachmentsCount = 1;
    auto framebuffer = device()->createFramebuffer(framebufferDesc);
    ASSERT_NE(framebuffer, nullptr);
    submitAndWait([&](RenderCommandList& list) {
        const RenderTextureBarrier toWrite = {samples.get(), RenderTextureLayout::COLOR_WRITE};
        list.barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toWrite, 1);
        list.setFramebuffer(framebuffer.get());
        list.clearColor(0, {0.0f, 1.0f, 0.0f, 1.0f});
        const RenderTextureBarrier toResolve[] = {{samples.get(), RenderTextureLayout::RESOLVE_SOURCE},
                                                  {resolved.get(), RenderTextureLayout::RESOLVE_DEST}};
        list.barriers(RenderBarrierStage::COPY, nullptr, 0, toResolve, 2);
        list.resolveTexture(resolved.get(), samples.get());
        const RenderTextureBarrier toCopy = {resolved.get(), RenderTextureLayout::COPY_SOURCE};
        list.barriers(RenderBarrierStage::COPY, nullptr, 0, &toCopy, 1);
        list.copyTextureRegion(RenderTextureCopyLocation::PlacedFootprint(readback.get(), RenderFormat::R8G8B8A8_UNORM, 8, 8, 1, 8),
                               RenderTextureCopyLocation::Subresource(resolved.get()));
    });
    const uint8_t* texels = static_cast<const uint8_t*>(readback->map());
    for (int i = 0; i < 64; i++) {
        ASSERT_EQ(texels[i * 4 + 0], 0) << i;
        ASSERT_EQ(texels[i * 4 + 1], 255) << i;
        ASSERT_EQ(texels[i * 4 + 3], 255) << i;
    }
}

TEST_F(VulkanCommandsTest, BlockCompressedUploadReadsWholeBlocksOfItsFootprint) {
    // A 5x5 BC1 texture is two by two blocks; its footprint rows are read as 8 texels wide.
    auto texture = makeTexture2D(5, 5, RenderFormat::BC1_UNORM, RenderTextureFlag::NONE);
    auto upload = makeBuffer(4 * 8, RenderHeapType::UPLOAD, RenderBufferFlag::NONE);
    auto copy = makeTexture2D(5, 5, RenderFormat::BC1_UNORM, RenderTextureFlag::NONE);
    auto readback = makeBuffer(4 * 8, RenderHeapType::READBACK, RenderBufferFlag::NONE);
    ASSERT_TRUE(texture && upload && copy && readback);
    uint8_t* blocks = static_cast<uint8_t*>(upload->map());
    for (int i = 0; i < 32; i++) {
        // Bytes 1 to 32 are all different, so a swapped, missing or shifted block would show in
        // the final comparison.
        blocks[i] = uint8_t(i + 1);
    }
    submitAndWait([&](RenderCommandList& list) {
        const RenderTextureBarrier toDest[] = {{texture.get(), RenderTextureLayout::COPY_DEST},
                                               {copy.get(), RenderTextureLayout::COPY_DEST}};
        list.barriers(RenderBarrierStage::COPY, nullptr, 0, toDest, 2);
        list.copyTextureRegion(RenderTextureCopyLocation::Subresource(texture.get()),
                               RenderTextureCopyLocation::PlacedFootprint(upload.get(), RenderFormat::BC1_UNORM, 5, 5, 1, 5));
        const RenderTextureBarrier toSource = {texture.get(), RenderTextureLayout::COPY_SOURCE};
        list.barriers(RenderBarrierStage::COPY, nullptr, 0, &toSource, 1);
        list.copyTexture(copy.get(), texture.get());
        const RenderTextureBarrier copyToSource = {copy.get(), RenderTextureLayout::COPY_SOURCE};
        list.barriers(RenderBarrierStage::COPY, nullptr, 0, &copyToSource, 1);
        list.copyTextureRegion(RenderTextureCopyLocation::PlacedFootprint(readback.get(), RenderFormat::BC1_UNORM, 5, 5, 1, 5),
                               RenderTextureCopyLocation::Subresource(copy.get()));
    });
    EXPECT_EQ(std::memcmp(readback->map(), blocks, 32), 0);
}

TEST_F(VulkanCommandsTest, DepthTestKeepsTheNearerOfTwoOverlappingQuads) {
    makeTarget();
    auto depth = makeTexture2D(size, size, RenderFormat::D32_FLOAT, RenderTextureFlag::DEPTH_TARGET);
    ASSERT_NE(depth, nullptr);
    const RenderTexture* attachments[] = {target.get()};
    // makeTarget built a framebuffer with colour only, so this test needs another one with depth
    // and does not use beginDrawing, which would bind the first.
    RenderFramebufferDesc framebufferDesc;
    framebufferDesc.colorAttachments = attachments;
    framebufferDesc.colorAttachmentsCount = 1;
    framebufferDesc.depthAttachment = depth.get();
    auto depthFramebuffer = device()->createFramebuffer(framebufferDesc);
    ASSERT_NE(depthFramebuffer, nullptr);

    // Has z as well, so the colour starts at offset 12 and the stride is 28.
    struct DepthVertex {
        float x, y, z;
        float r, g, b, a;
    };
    // Near green quad over the whole target drawn first, then a far red one over the left half.
    const DepthVertex vertices[] = {
        {-1, -1, 0.25f, 0, 1, 0, 1}, {1, -1, 0.25f, 0, 1, 0, 1}, {1, 1, 0.25f, 0, 1, 0, 1},
        {-1, -1, 0.25f, 0, 1, 0, 1}, {1, 1, 0.25f, 0, 1, 0, 1}, {-1, 1, 0.25f, 0, 1, 0, 1},
        {-1, -1, 0.75f, 1, 0, 0, 1}, {0, -1, 0.75f, 1, 0, 0, 1}, {0, 1, 0.75f, 1, 0, 0, 1},
        {-1, -1, 0.75f, 1, 0, 0, 1}, {0, 1, 0.75f, 1, 0, 0, 1}, {-1, 1, 0.75f, 1, 0, 0, 1},
        // Nearer still, bottom-right quarter, blue.
        {0, 0, 0.1f, 0, 0, 1, 1}, {1, 0, 0.1f, 0, 0, 1, 1}, {1, 1, 0.1f, 0, 0, 1, 1},
        {0, 0, 0.1f, 0, 0, 1, 1}, {1, 1, 0.1f, 0, 0, 1, 1}, {0, 1, 0.1f, 0, 0, 1, 1},
    };
    auto vertexBuffer = makeBuffer(sizeof(vertices), RenderHeapType::UPLOAD, RenderBufferFlag::VERTEX);
    ASSERT_NE(vertexBuffer, nullptr);
    std::memcpy(vertexBuffer->map(), vertices, sizeof(vertices));
    auto layout = device()->createPipelineLayout(RenderPipelineLayoutDesc());
    auto vertexShader = device()->createShader(depth_vert, sizeof(depth_vert), "main", RenderShaderFormat::SPIRV);
    auto pixelShader = device()->createShader(scene_frag, sizeof(scene_frag), "main", RenderShaderFormat::SPIRV);
    ASSERT_TRUE(layout && vertexShader && pixelShader);
    const RenderInputSlot slot = {0, sizeof(DepthVertex), RenderInputSlotClassification::PER_VERTEX_DATA};
    const RenderInputElement elements[] = {
        {"POSITION", 0, 0, RenderFormat::R32G32B32_FLOAT, 0, 0},
        {"COLOR", 0, 1, RenderFormat::R32G32B32A32_FLOAT, 0, 12},
    };
    RenderGraphicsPipelineDesc pipelineDesc;
    pipelineDesc.pipelineLayout = layout.get();
    pipelineDesc.vertexShader = vertexShader.get();
    pipelineDesc.pixelShader = pixelShader.get();
    pipelineDesc.renderTargetFormat[0] = RenderFormat::R8G8B8A8_UNORM;
    pipelineDesc.renderTargetCount = 1;
    pipelineDesc.depthTargetFormat = RenderFormat::D32_FLOAT;
    // LESS compares with the stored depth: red at 0.75 fails against green's 0.25, blue at 0.1
    // passes. Without depth writes the stored value would stay 1.0 and red would cover the left
    // half.
    pipelineDesc.depthEnabled = true;
    pipelineDesc.depthWriteEnabled = true;
    pipelineDesc.depthFunction = RenderComparisonFunction::LESS;
    pipelineDesc.depthClipEnabled = true;
    pipelineDesc.cullMode = RenderCullMode::NONE;
    pipelineDesc.inputSlots = &slot;
    pipelineDesc.inputSlotsCount = 1;
    pipelineDesc.inputElements = elements;
    pipelineDesc.inputElementsCount = 2;
    auto pipeline = device()->createGraphicsPipeline(pipelineDesc);
    ASSERT_NE(pipeline, nullptr);

    submitAndWait([&](RenderCommandList& list) {
        const RenderTextureBarrier barriers[] = {{target.get(), RenderTextureLayout::COLOR_WRITE},
                                                 {depth.get(), RenderTextureLayout::DEPTH_WRITE}};
        list.barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, barriers, 2);
        list.setFramebuffer(depthFramebuffer.get());
        const RenderViewport viewport = {0, 0, float(size), float(size), 0, 1};
        const RenderRect scissor = {0, 0, int32_t(size), int32_t(size)};
        list.setViewports(&viewport, 1);
        list.setScissors(&scissor, 1);
        list.clearColor(0, {0, 0, 0, 1});
        // Cleared to 1.0, the farthest value, so that the first quad passes the LESS test.
        list.clearDepth(true, false, 1.0f, 0);
        list.setPipeline(pipeline.get());
        list.setGraphicsPipelineLayout(layout.get());
        const RenderVertexBufferView view = {{vertexBuffer.get(), 0}, uint32_t(sizeof(vertices))};
        list.setVertexBuffers(0, &view, 1, &slot);
        // 18 vertices are three quads in one draw; primitives take effect in the order of their
        // vertices, so red comes after green.
        list.drawInstanced(18, 1, 0, 0);
        copyTargetToReadback(list);
    });
    const Rgba green = {0, 255, 0, 255};
    const Rgba blue = {0, 0, 255, 255};
    for (uint32_t y = 0; y < size; y++) {
        for (uint32_t x = 0; x < size; x++) {
            const bool nearest = x >= size / 2 && y >= size / 2;
            ASSERT_EQ(pixel(x, y), nearest ? blue : green) << x << "," << y;
        }
    }
}

// submitOnce hands a raw command buffer to the callback, and the callback's return value decides
// whether it is submitted. Both cases record the same copy, so an unchanged target in the second
// shows that the commands did not run.
TEST_F(VulkanCommandsTest, SubmitOnceRunsWhatWasRecordedAndSubmitsNothingWhenRecordingDeclines) {
    struct Case {
        const char* name;
        bool recordAccepted;
    };
    for (const Case& c : {Case{"recorded copy runs", true}, Case{"declined recording submits nothing", false}}) {
        SCOPED_TRACE(c.name);
        constexpr uint32_t Size = 64;
        auto source = makeBuffer(Size, RenderHeapType::UPLOAD, RenderBufferFlag::NONE);
        auto target = makeBuffer(Size, RenderHeapType::READBACK, RenderBufferFlag::NONE);
        ASSERT_NE(source, nullptr);
        ASSERT_NE(target, nullptr);
        std::memset(source->map(), 0x5A, Size);
        source->unmap();
        std::memset(target->map(), 0, Size);
        target->unmap();

        const VkBuffer from = static_cast<VulkanBuffer*>(source.get())->vk, to = static_cast<VulkanBuffer*>(target.get())->vk;
        const bool submitted = submitOnce(device(), static_cast<VulkanCommandQueue*>(queue()), [&](VkCommandBuffer buffer) {
            const VkBufferCopy region = {0, 0, Size};
            device()->fn.vkCmdCopyBuffer(buffer, from, to, 1, &region);
            return c.recordAccepted;
        });
        EXPECT_EQ(submitted, c.recordAccepted);
        const auto* bytes = static_cast<const uint8_t*>(target->map());
        // Read right after submitOnce returns, with no wait here, so the copy has to be finished
        // by then.
        for (uint32_t k = 0; k < Size; k++) ASSERT_EQ(bytes[k], c.recordAccepted ? 0x5A : 0) << "byte " << k;
        target->unmap();
    }
}

} // namespace
} // namespace vulkan_commands_test
