// Vulkan buffers, memory pools, textures, views, samplers, descriptor sets and pipelines.
#include <cstdint>
#include <cstring>

#include "texture_array_comp.h"
#include "vulkan_test_device.hpp"

namespace vulkan_resources_test {
using namespace kiln;
using kiln::test::VulkanTestDevice;

using VulkanResourcesTest = VulkanTestDevice;

namespace {

// Exercises Vulkan resource objects through the backend-neutral interface, then casts down to the
// Vulkan classes to check what the interface hides, such as an allocation's memory type, offset
// and owner. The two helpers here do that for buffers. Pool tests compare offsets before and after
// a buffer is freed, while the data tests record copies or a dispatch, wait for the submission and
// read the mapped results. Each test creates its own objects, and the device is shared through the
// fixture.
VulkanAllocation* allocationOf(RenderBuffer* buffer) { return static_cast<VulkanBuffer*>(buffer)->allocation; }

// An allocation keeps the index of its memory type, so the flags are looked up in the device's
// memory table. The fixture's device() is called through the class because this is a free
// function.
VkMemoryPropertyFlags memoryFlagsOf(RenderBuffer* buffer) {
    const VulkanAllocation* allocation = allocationOf(buffer);
    return VulkanTestDevice::device()->allocator->memoryProperties().memoryTypes[allocation->memoryType].propertyFlags;
}

} // namespace

// Data goes from upload memory to device memory and on to readback memory, with the last copy
// shifted at both ends so that an ignored offset shows up.
TEST_F(VulkanResourcesTest, UploadAndReadbackMemoryIsMappedAndCoherent) {
    auto upload = makeBuffer(256, RenderHeapType::UPLOAD, RenderBufferFlag::NONE);
    auto readback = makeBuffer(256, RenderHeapType::READBACK, RenderBufferFlag::NONE);
    auto onDevice = makeBuffer(256, RenderHeapType::DEFAULT, RenderBufferFlag::STORAGE);
    ASSERT_NE(upload, nullptr);
    ASSERT_NE(readback, nullptr);
    ASSERT_NE(onDevice, nullptr);
    // Coherent memory needs no flush after CPU writes and no invalidate before CPU reads, which
    // the plain pointer accesses below rely on.
    const VkMemoryPropertyFlags hostCoherent = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    EXPECT_EQ(memoryFlagsOf(upload.get()) & hostCoherent, hostCoherent);
    EXPECT_EQ(memoryFlagsOf(readback.get()) & hostCoherent, hostCoherent);

    // Persistent mapping: the same address every time.
    uint8_t* data = static_cast<uint8_t*>(upload->map());
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(upload->map(), data);
    for (int i = 0; i < 256; i++) {
        // Since 7 is odd, the 256 products cut to a byte are all different, so each value
        // identifies its position.
        data[i] = uint8_t(i * 7);
    }
    upload->unmap();

    submitAndWait([&](RenderCommandList& list) {
        // A barrier declares the stages that use a buffer next; the following one waits for them.
        const RenderBufferBarrier barrier = {onDevice.get(), RenderBufferAccess::WRITE};
        list.barriers(RenderBarrierStage::COPY, &barrier, 1, nullptr, 0);
        list.copyBuffer(onDevice.get(), upload.get());
        // The same barrier again: the first copy wrote the buffer the next one reads, so the next
        // has to wait for it.
        list.barriers(RenderBarrierStage::COPY, &barrier, 1, nullptr, 0);
        // The destination comes first: 64 bytes from offset 32 of the device buffer land at offset
        // 16 of the readback buffer.
        list.copyBufferRegion({readback.get(), 16}, {onDevice.get(), 32}, 64);
    });
    const uint8_t* result = static_cast<const uint8_t*>(readback->map());
    ASSERT_NE(result, nullptr);
    // For i = 5, byte 21 came from byte 37 of the upload, and 37 * 7 = 259 is cut to 3.
    for (int i = 0; i < 64; i++) {
        ASSERT_EQ(result[16 + i], uint8_t((32 + i) * 7)) << i;
    }
    readback->unmap();
}

TEST_F(VulkanResourcesTest, BufferAddressesAndFormattedViews) {
    auto buffer = makeBuffer(1024, RenderHeapType::DEFAULT,
                             RenderBufferFlag::STORAGE | RenderBufferFlag::FORMATTED | RenderBufferFlag::CONSTANT);
    ASSERT_NE(buffer, nullptr);
    EXPECT_NE(buffer->getDeviceAddress(), 0u);
    // Vulkan allows a typed view only on a buffer created with texel usage, which is why FORMATTED
    // is among the flags. Declared after the buffer, the view is also destroyed before it.
    auto view = buffer->createBufferFormattedView(RenderFormat::R32_UINT);
    EXPECT_NE(view, nullptr);
}

TEST_F(VulkanResourcesTest, DedicatedBuffersGetTheirOwnMemory) {
    RenderBufferDesc desc;
    desc.size = 4096;
    desc.heapType = RenderHeapType::DEFAULT;
    desc.flags = RenderBufferFlag::VERTEX;
    desc.committed = true;
    auto dedicated = device()->createBuffer(desc);
    desc.committed = false;
    auto shared = device()->createBuffer(desc);
    ASSERT_NE(dedicated, nullptr);
    ASSERT_NE(shared, nullptr);
    // An allocation with no owner has its memory to itself and therefore starts at 0; the other
    // one is a piece of memory that its owner manages.
    EXPECT_EQ(allocationOf(dedicated.get())->owner, nullptr);
    EXPECT_EQ(allocationOf(dedicated.get())->offset, 0u);
    EXPECT_NE(allocationOf(shared.get())->owner, nullptr);
}

TEST_F(VulkanResourcesTest, ShaderBindingTableBuffersStartOnTheGroupAlignment) {
    const uint32_t alignment = device()->rtPipelineProperties.shaderGroupBaseAlignment;
    ASSERT_NE(alignment, 0u);
    RenderPoolDesc poolDesc;
    poolDesc.heapType = RenderHeapType::UPLOAD;
    poolDesc.useLinearAlgorithm = true;
    auto pool = device()->createPool(poolDesc);
    ASSERT_NE(pool, nullptr);
    RenderBufferDesc desc;
    // Three bytes leave the next free position off any useful alignment. With an alignment of 64
    // and this buffer at 0, the table has to move from 3 up to 64.
    desc.size = 3;
    desc.heapType = RenderHeapType::UPLOAD;
    auto small = pool->createBuffer(desc);
    desc.flags = RenderBufferFlag::SHADER_BINDING_TABLE;
    auto table = pool->createBuffer(desc);
    ASSERT_NE(small, nullptr);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(allocationOf(table.get())->offset % alignment, 0u);
    // Rules out an aligned result that comes merely from the table lying at the start of the
    // memory.
    EXPECT_GT(allocationOf(table.get())->offset, allocationOf(small.get())->offset);
}

TEST_F(VulkanResourcesTest, LinearPoolReusesTheTopOfItsStack) {
    RenderPoolDesc poolDesc;
    poolDesc.heapType = RenderHeapType::UPLOAD;
    poolDesc.useLinearAlgorithm = true;
    // With a single block the offsets are positions in the same memory and can be compared.
    poolDesc.maxBlockCount = 1;
    auto pool = device()->createPool(poolDesc);
    ASSERT_NE(pool, nullptr);
    RenderBufferDesc desc;
    desc.size = 1000;
    desc.heapType = RenderHeapType::UPLOAD;
    auto first = pool->createBuffer(desc);
    auto second = pool->createBuffer(desc);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    const uint64_t secondOffset = allocationOf(second.get())->offset;
    EXPECT_GT(secondOffset, allocationOf(first.get())->offset);
    // Frees the last allocation made, so the linear pool can step back to where it began; a buffer
    // of the same size must then get the same offset.
    second.reset();
    auto third = pool->createBuffer(desc);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(allocationOf(third.get())->offset, secondOffset);
}

TEST_F(VulkanResourcesTest, PoolBlockLimitMakesCreationFailWithNull) {
    RenderPoolDesc poolDesc;
    poolDesc.heapType = RenderHeapType::DEFAULT;
    // A minimum of one makes the pool allocate its block at creation, which is why the count is 1
    // before any buffer exists.
    poolDesc.minBlockCount = 1;
    poolDesc.maxBlockCount = 1;
    auto pool = device()->createPool(poolDesc);
    ASSERT_NE(pool, nullptr);
    VulkanPool* vulkanPool = static_cast<VulkanPool*>(pool.get());
    EXPECT_EQ(device()->allocator->poolBlockCount(vulkanPool->vk), 1u);
    RenderBufferDesc desc;
    desc.size = 16;
    desc.heapType = RenderHeapType::DEFAULT;
    desc.flags = RenderBufferFlag::STORAGE;
    uint64_t blockSize = 0;
    {
        // The block size depends on the memory type, which is read from an actual allocation. The
        // inner scope frees the probe so that it takes no room from the large buffers.
        auto probe = pool->createBuffer(desc);
        ASSERT_NE(probe, nullptr);
        blockSize = device()->allocator->defaultBlockSize(allocationOf(probe.get())->memoryType);
    }
    // Slightly over half a block: one fits, two do not. For a 64 MiB block each would take
    // 33,558,528 bytes, and two exceed the block by 8192.
    desc.size = blockSize / 2 + 4096;
    auto first = pool->createBuffer(desc);
    ASSERT_NE(first, nullptr);
    // A second one does not fit the only block the pool may have.
    auto second = pool->createBuffer(desc);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(device()->allocator->poolBlockCount(vulkanPool->vk), 1u);
    // The failed creation must leave the pool usable, so once the first buffer is gone the same
    // request has to succeed.
    first.reset();
    auto third = pool->createBuffer(desc);
    EXPECT_NE(third, nullptr);
}

TEST_F(VulkanResourcesTest, GeneralPoolMergesFreedNeighbours) {
    RenderPoolDesc poolDesc;
    poolDesc.heapType = RenderHeapType::READBACK;
    auto pool = device()->createPool(poolDesc);
    ASSERT_NE(pool, nullptr);
    RenderBufferDesc desc;
    desc.size = 4096;
    desc.heapType = RenderHeapType::READBACK;
    auto a = pool->createBuffer(desc);
    auto b = pool->createBuffer(desc);
    // Stays alive so that the memory freed from the other two does not simply run into the pool's
    // unused rest.
    auto c = pool->createBuffer(desc);
    ASSERT_TRUE(a && b && c);
    const uint64_t start = allocationOf(a.get())->offset;
    a.reset();
    b.reset();
    // The two freed neighbours form one range large enough for a double-size buffer.
    desc.size = 8192;
    // Neither 4096-byte hole could hold this alone, so landing at the old start shows that they
    // were joined.
    auto merged = pool->createBuffer(desc);
    ASSERT_NE(merged, nullptr);
    EXPECT_EQ(allocationOf(merged.get())->offset, start);
}

TEST_F(VulkanResourcesTest, TextureViewsCoverTheRequestedLevelsAndLayers) {
    auto cube = makeTexture2D(16, 16, RenderFormat::R8G8B8A8_UNORM, RenderTextureFlag::CUBE, 4, 12);
    ASSERT_NE(cube, nullptr);
    RenderTextureViewDesc viewDesc;
    viewDesc.format = RenderFormat::R8G8B8A8_UNORM;
    viewDesc.dimension = RenderTextureViewDimension::TEXTURE_CUBE;
    viewDesc.arraySize = 6;
    EXPECT_NE(cube->createTextureView(viewDesc), nullptr);  // one cube
    viewDesc.arraySize = 0xFFFFFFFFu;
    EXPECT_NE(cube->createTextureView(viewDesc), nullptr);  // a cube array of two
    viewDesc.dimension = RenderTextureViewDimension::TEXTURE_2D;
    viewDesc.mipSlice = 3;
    // The array size still asks for the remaining layers, so index 11 of 12 leaves one layer, and
    // mip slice 3 of 4 leaves one level.
    viewDesc.arrayIndex = 11;
    auto lastLevel = cube->createTextureView(viewDesc);
    ASSERT_NE(lastLevel, nullptr);
    const RenderSubresourceRange range = resolveViewRange(static_cast<VulkanTexture*>(cube.get())->desc,
                                                          static_cast<VulkanTextureView*>(lastLevel.get())->desc);
    EXPECT_EQ(range.mipLevelCount, 1u);
    EXPECT_EQ(range.arrayLayerCount, 1u);
    viewDesc = RenderTextureViewDesc();
    viewDesc.format = RenderFormat::R8G8B8A8_UNORM;
    viewDesc.dimension = RenderTextureViewDimension::TEXTURE_2D;
    viewDesc.componentMapping = {RenderSwizzle::A, RenderSwizzle::B, RenderSwizzle::ONE, RenderSwizzle::ZERO};
    EXPECT_NE(cube->createTextureView(viewDesc), nullptr);

    auto depth = makeTexture2D(8, 8, RenderFormat::D32_FLOAT, RenderTextureFlag::DEPTH_TARGET);
    ASSERT_NE(depth, nullptr);
    // D32_FLOAT has no stencil part, so depth must be the only aspect.
    EXPECT_EQ(static_cast<VulkanTexture*>(depth.get())->imageSubresourceRange.aspectMask,
              VkImageAspectFlags(VK_IMAGE_ASPECT_DEPTH_BIT));
}

TEST_F(VulkanResourcesTest, TextureThatDoesNotOwnItsImageLeavesItAlive) {
    auto owner = makeTexture2D(4, 4, RenderFormat::R8G8B8A8_UNORM, RenderTextureFlag::RENDER_TARGET);
    ASSERT_NE(owner, nullptr);
    const VulkanTexture* owning = static_cast<VulkanTexture*>(owner.get());
    {
        VulkanTexture wrapper;
        // The wrapper borrows the image handle; what it makes itself is the default view, which
        // needs the device, format and range filled in first. Leaving the scope destroys the
        // wrapper while `owner` still holds the image.
        wrapper.vk = owning->vk;
        wrapper.device = device();
        wrapper.desc = owning->desc;
        wrapper.imageFormat = owning->imageFormat;
        wrapper.imageSubresourceRange = owning->imageSubresourceRange;
        ASSERT_TRUE(wrapper.createDefaultView());
    }
    // Using the image after the wrapper is gone must be valid.
    submitAndWait([&](RenderCommandList& list) {
        const RenderTextureBarrier barrier = {owner.get(), RenderTextureLayout::COPY_DEST};
        list.barriers(RenderBarrierStage::COPY, nullptr, 0, &barrier, 1);
    });
}

TEST_F(VulkanResourcesTest, SamplersAcceptEveryAddressMode) {
    for (RenderTextureAddressMode mode : {RenderTextureAddressMode::WRAP, RenderTextureAddressMode::MIRROR,
                                          RenderTextureAddressMode::CLAMP, RenderTextureAddressMode::BORDER,
                                          RenderTextureAddressMode::MIRROR_ONCE}) {
        RenderSamplerDesc desc;
        desc.addressU = desc.addressV = desc.addressW = mode;
        desc.minFilter = RenderFilter::NEAREST;
        desc.comparisonEnabled = true;
        EXPECT_NE(device()->createSampler(desc), nullptr);
    }
}

TEST_F(VulkanResourcesTest, DescriptorSetsWithImmutableSamplersAndBoundlessRanges) {
    RenderSamplerDesc samplerDesc;
    auto sampler = device()->createSampler(samplerDesc);
    ASSERT_NE(sampler, nullptr);
    // One pointer per descriptor in the range of two, here the same sampler twice. Vulkan needs
    // immutable samplers to outlive the layouts built with them, and `sampler` is declared before
    // both the set and the pipeline layout.
    const RenderSampler* immutable[] = {sampler.get(), sampler.get()};
    const RenderDescriptorRange ranges[] = {
        {RenderDescriptorRangeType::CONSTANT_BUFFER, 1, 0, nullptr},
        {RenderDescriptorRangeType::STRUCTURED_BUFFER, 1, 1, nullptr},
        {RenderDescriptorRangeType::BYTE_ADDRESS_BUFFER, 1, 2, nullptr},
        {RenderDescriptorRangeType::SAMPLER, 2, 3, immutable},
        {RenderDescriptorRangeType::FORMATTED_BUFFER, 1, 4, nullptr},
        {RenderDescriptorRangeType::TEXTURE, 64, 5, nullptr},
    };
    RenderDescriptorSetDesc desc;
    desc.descriptorRanges = ranges;
    desc.descriptorRangesCount = 6;
    desc.lastRangeIsBoundless = true;
    desc.boundlessRangeSize = 0;  // allocates a single texture
    auto set = device()->createDescriptorSet(desc);
    ASSERT_NE(set, nullptr);

    auto constants = makeBuffer(256, RenderHeapType::UPLOAD, RenderBufferFlag::CONSTANT);
    auto structured = makeBuffer(256, RenderHeapType::DEFAULT, RenderBufferFlag::STORAGE | RenderBufferFlag::FORMATTED);
    ASSERT_TRUE(constants && structured);
    auto formatted = structured->createBufferFormattedView(RenderFormat::R32_FLOAT);
    ASSERT_NE(formatted, nullptr);
    auto texture = makeTexture2D(4, 4, RenderFormat::R8G8B8A8_UNORM, RenderTextureFlag::NONE);
    ASSERT_NE(texture, nullptr);
    // Indices count descriptors, not bindings: the two samplers take 3 and 4, so the formatted
    // buffer at binding 4 is index 5 and the texture at binding 5 is index 6.
    set->setBuffer(0, constants.get());
    const RenderBufferStructuredView view = {16, 4};
    set->setBuffer(1, structured.get(), 64, &view);
    set->setBuffer(2, structured.get());
    // Vulkan writes a texel buffer descriptor from a view, so the formatted view must come along.
    set->setBuffer(5, structured.get(), 0, &view, formatted.get());
    set->setTexture(6, texture.get(), RenderTextureLayout::SHADER_READ);
    set->setTexture(6, nullptr, RenderTextureLayout::SHADER_READ);  // nothing happens

    // The pipeline layout builds an equal set layout of its own.
    const RenderPushConstantRange push = {0, 0, 0, 16, RenderShaderStageFlag::COMPUTE | RenderShaderStageFlag::VERTEX};
    RenderPipelineLayoutDesc layoutDesc;
    layoutDesc.descriptorSetDescs = &desc;
    layoutDesc.descriptorSetDescsCount = 1;
    layoutDesc.pushConstantRanges = &push;
    layoutDesc.pushConstantRangesCount = 1;
    auto layout = device()->createPipelineLayout(layoutDesc);
    ASSERT_NE(layout, nullptr);
    const VulkanPipelineLayout* vulkanLayout = static_cast<VulkanPipelineLayout*>(layout.get());
    EXPECT_EQ(vulkanLayout->pushConstantRanges[0].stageFlags,
              VkShaderStageFlags(VK_SHADER_STAGE_COMPUTE_BIT | VK_SHADER_STAGE_VERTEX_BIT));
    // Two handles, yet a set made from one can be bound with the other, because Vulkan compares
    // set layouts by definition.
    EXPECT_NE(vulkanLayout->descriptorSetLayouts[0]->vk, static_cast<VulkanDescriptorSet*>(set.get())->setLayout->vk);

    EXPECT_NE(device()->createPipelineLayout(RenderPipelineLayoutDesc()), nullptr);
}

TEST_F(VulkanResourcesTest, LargePartiallyBoundTextureArrayReadsTheBoundTextures) {
    constexpr uint32_t declared = 16384;
    constexpr uint32_t real = 4096;
    const RenderDescriptorRange ranges[] = {
        {RenderDescriptorRangeType::STRUCTURED_BUFFER, 1, 0, nullptr},
        {RenderDescriptorRangeType::READ_WRITE_STRUCTURED_BUFFER, 1, 1, nullptr},
        {RenderDescriptorRangeType::TEXTURE, declared, 2, nullptr},
    };
    RenderDescriptorSetDesc setDesc;
    setDesc.descriptorRanges = ranges;
    setDesc.descriptorRangesCount = 3;
    setDesc.lastRangeIsBoundless = true;
    // The layout declares 16384 textures, but this set reserves 4096, so its last usable slot is
    // 4095.
    setDesc.boundlessRangeSize = real;
    auto set = device()->createDescriptorSet(setDesc);
    ASSERT_NE(set, nullptr);
    RenderPipelineLayoutDesc layoutDesc;
    layoutDesc.descriptorSetDescs = &setDesc;
    layoutDesc.descriptorSetDescsCount = 1;
    auto layout = device()->createPipelineLayout(layoutDesc);
    ASSERT_NE(layout, nullptr);
    auto shader = device()->createShader(texture_array_comp, sizeof(texture_array_comp), "main", RenderShaderFormat::SPIRV);
    ASSERT_NE(shader, nullptr);
    RenderComputePipelineDesc pipelineDesc;
    pipelineDesc.pipelineLayout = layout.get();
    pipelineDesc.computeShader = shader.get();
    auto pipeline = device()->createComputePipeline(pipelineDesc);
    ASSERT_NE(pipeline, nullptr);
    EXPECT_EQ(pipeline->getProgram("anything"), 0u);

    // Four 1x1 textures of distinct colours at scattered slots; every other slot stays unbound.
    const uint32_t slots[4] = {0, 100, 2047, real - 1};
    const uint8_t colours[4][4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 0}};
    // Each texel starts at a multiple of 256, the last one at 768.
    auto upload = makeBuffer(4 * 256 + 16, RenderHeapType::UPLOAD, RenderBufferFlag::NONE);
    auto indices = makeBuffer(16, RenderHeapType::UPLOAD, RenderBufferFlag::STORAGE);
    // Four colours of four floats: 4 * 4 * 4 = 64 bytes.
    auto results = makeBuffer(64, RenderHeapType::READBACK, RenderBufferFlag::STORAGE);
    ASSERT_TRUE(upload && indices && results);
    uint8_t* texels = static_cast<uint8_t*>(upload->map());
    std::memcpy(indices->map(), slots, sizeof(slots));
    std::vector<std::unique_ptr<RenderTexture>> textures;
    for (int i = 0; i < 4; i++) {
        std::memcpy(texels + 256 * i, colours[i], 4);
        textures.push_back(makeTexture2D(1, 1, RenderFormat::R8G8B8A8_UNORM, RenderTextureFlag::NONE));
        ASSERT_NE(textures.back(), nullptr);
    }
    set->setBuffer(0, indices.get());
    set->setBuffer(1, results.get());
    for (int i = 0; i < 4; i++) {
        // The first two descriptors are the buffers, so slot 4095 is written at index 4097.
        set->setTexture(2 + slots[i], textures[i].get(), RenderTextureLayout::SHADER_READ);
    }
    submitAndWait([&](RenderCommandList& list) {
        std::vector<RenderTextureBarrier> barriers;
        for (auto& texture : textures) {
            barriers.push_back({texture.get(), RenderTextureLayout::COPY_DEST});
        }
        list.barriers(RenderBarrierStage::COPY, nullptr, 0, barriers.data(), 4);
        for (int i = 0; i < 4; i++) {
            list.copyTextureRegion(RenderTextureCopyLocation::Subresource(textures[i].get()),
                                   RenderTextureCopyLocation::PlacedFootprint(upload.get(), RenderFormat::R8G8B8A8_UNORM,
                                                                              1, 1, 1, 1, 256 * i));
        }
        // Same barriers, new layout: the copies must finish, and the images reach the layout that
        // the descriptors were written with, before the shader reads them.
        for (auto& barrier : barriers) {
            barrier.layout = RenderTextureLayout::SHADER_READ;
        }
        const RenderBufferBarrier resultBarrier = {results.get(), RenderBufferAccess::WRITE};
        list.barriers(RenderBarrierStage::COMPUTE, &resultBarrier, 1, barriers.data(), 4);
        list.setPipeline(pipeline.get());
        list.setComputePipelineLayout(layout.get());
        list.setComputeDescriptorSet(set.get(), 0);
        list.dispatch(1, 1, 1);
        list.barriers(RenderBarrierStage::COPY, &resultBarrier, 1, nullptr, 0);
    });
    // UNORM maps 0 to 255 onto 0.0 to 1.0, so for the green channel of texture 1, values[5] must
    // be 1.0.
    const float* values = static_cast<const float*>(results->map());
    for (int i = 0; i < 4; i++) {
        for (int c = 0; c < 4; c++) {
            EXPECT_FLOAT_EQ(values[i * 4 + c], colours[i][c] / 255.0f) << "texture " << i << " channel " << c;
        }
    }
}

} // namespace vulkan_resources_test
