// Ray tracing on the Vulkan backend: acceleration structures, a ray-tracing pipeline with a
// shader binding table, rays traced and their results read back.
#include <cstdint>
#include <cstring>

#include "trace_rchit.h"
#include "trace_rgen.h"
#include "trace_rmiss.h"
#include "vulkan_test_device.hpp"

namespace vulkan_raytracing_test {
using namespace kiln;
using kiln::test::VulkanTestDevice;

namespace {

// Builds a quad into a bottom-level structure, places it in a top-level one through a single
// instance, and traces an 8 by 8 grid of rays against it, checking which shader answered each ray.
// The fixture adds a ray-tracing capability check to the shared Vulkan device. The CPU side comes
// first: build infos give the buffer sizes, the pipeline gives the program numbers, and those give
// the shader binding table. One submission then builds the bottom level, builds the top level and
// traces, in that order, since each step reads what the one before wrote.
class VulkanRaytracingTest : public VulkanTestDevice {
protected:
    void SetUp() override {
        VulkanTestDevice::SetUp();
        // A skip in the base set-up returns only from that function, so it is tested here before
        // the device is asked for its capabilities.
        if (!IsSkipped() && !device()->getCapabilities().raytracing) {
            GTEST_SKIP() << "no ray tracing on this device";
        }
    }
};

TEST_F(VulkanRaytracingTest, RaysThroughAnAccelerationStructureHitTheLeftHalf) {
    // A quad over the left half of the [-1, 1] square at z = 0, as two indexed triangles.
    const float vertices[] = {-1, -1, 0, 0, -1, 0, 0, 1, 0, -1, 1, 0};
    // The triangles share the diagonal from (-1, -1) to (0, 1), so together they cover x from -1
    // to 0 without a gap.
    const uint32_t indices[] = {0, 1, 2, 0, 2, 3};
    const RenderBufferFlags inputFlags = RenderBufferFlag::ACCELERATION_STRUCTURE_INPUT;
    auto vertexBuffer = makeBuffer(sizeof(vertices), RenderHeapType::UPLOAD, inputFlags);
    auto indexBuffer = makeBuffer(sizeof(indices), RenderHeapType::UPLOAD, inputFlags);
    ASSERT_TRUE(vertexBuffer && indexBuffer);
    std::memcpy(vertexBuffer->map(), vertices, sizeof(vertices));
    std::memcpy(indexBuffer->map(), indices, sizeof(indices));

    RenderBottomLevelASMesh mesh;
    mesh.vertexBuffer = {vertexBuffer.get(), 0};
    mesh.indexBuffer = {indexBuffer.get(), 0};
    mesh.vertexFormat = RenderFormat::R32G32B32_FLOAT;
    mesh.indexFormat = RenderFormat::R32_UINT;
    mesh.vertexCount = 4;
    mesh.indexCount = 6;
    mesh.vertexStride = 12;
    mesh.isOpaque = true;
    RenderBottomLevelASBuildInfo bottomInfo;
    device()->setBottomLevelASBuildInfo(bottomInfo, &mesh, 1, false, true);
    EXPECT_EQ(bottomInfo.meshCount, 1u);
    EXPECT_EQ(bottomInfo.primitiveCount, 2u);
    // Vulkan requires an acceleration structure to start at a multiple of 256 in its buffer, so
    // sizes rounded to 256 let structures be packed one after another.
    EXPECT_EQ(bottomInfo.accelerationStructureSize % 256, 0u);
    EXPECT_EQ(bottomInfo.scratchSize % 256, 0u);
    ASSERT_GT(bottomInfo.accelerationStructureSize, 0u);

    auto bottomBuffer = makeBuffer(bottomInfo.accelerationStructureSize, RenderHeapType::DEFAULT,
                                   RenderBufferFlag::ACCELERATION_STRUCTURE);
    auto bottomScratch = makeBuffer(bottomInfo.scratchSize, RenderHeapType::DEFAULT,
                                    RenderBufferFlag::ACCELERATION_STRUCTURE_SCRATCH);
    ASSERT_TRUE(bottomBuffer && bottomScratch);
    RenderAccelerationStructureDesc bottomDesc;
    bottomDesc.type = RenderAccelerationStructureType::BOTTOM_LEVEL;
    bottomDesc.buffer = {bottomBuffer.get(), 0};
    bottomDesc.size = bottomInfo.accelerationStructureSize;
    auto bottom = device()->createAccelerationStructure(bottomDesc);
    ASSERT_NE(bottom, nullptr);

    RenderTopLevelASInstance instance;
    // The instance names the bottom level by its buffer and offset, which must be the same pair as
    // in `bottomDesc`, not by the object created from it.
    instance.bottomLevelAS = {bottomBuffer.get(), 0};
    // A nonzero ID lets the result show that the instance's own value reached the hit shader: 2 +
    // 5 gives the 7 expected at the end.
    instance.instanceID = 5;
    // Vulkan skips an instance when its mask and the ray's cull mask share no bit; with all eight
    // set, any nonzero cull mask reaches it.
    instance.instanceMask = 0xFF;
    instance.transform[0][0] = instance.transform[1][1] = instance.transform[2][2] = 1.0f;
    RenderTopLevelASBuildInfo topInfo;
    device()->setTopLevelASBuildInfo(topInfo, &instance, 1, true, false);
    EXPECT_EQ(topInfo.instanceCount, 1u);
    // One instance record in Vulkan's layout takes 64 bytes. The size must hold before going on,
    // because the copy below reads exactly that many.
    ASSERT_EQ(topInfo.instancesBufferData.size(), 64u);
    auto instancesBuffer = makeBuffer(64, RenderHeapType::UPLOAD, inputFlags);
    auto topBuffer = makeBuffer(topInfo.accelerationStructureSize, RenderHeapType::DEFAULT,
                                RenderBufferFlag::ACCELERATION_STRUCTURE);
    auto topScratch = makeBuffer(topInfo.scratchSize, RenderHeapType::DEFAULT,
                                 RenderBufferFlag::ACCELERATION_STRUCTURE_SCRATCH);
    ASSERT_TRUE(instancesBuffer && topBuffer && topScratch);
    std::memcpy(instancesBuffer->map(), topInfo.instancesBufferData.data(), 64);
    RenderAccelerationStructureDesc topDesc;
    topDesc.type = RenderAccelerationStructureType::TOP_LEVEL;
    topDesc.buffer = {topBuffer.get(), 0};
    topDesc.size = topInfo.accelerationStructureSize;
    auto top = device()->createAccelerationStructure(topDesc);
    ASSERT_NE(top, nullptr);

    // Pipeline: one library per shader, each exporting its "main" under its own name.
    const RenderDescriptorRange ranges[] = {
        {RenderDescriptorRangeType::ACCELERATION_STRUCTURE, 1, 0, nullptr},
        {RenderDescriptorRangeType::READ_WRITE_STRUCTURED_BUFFER, 1, 1, nullptr},
    };
    RenderDescriptorSetDesc setDesc;
    setDesc.descriptorRanges = ranges;
    setDesc.descriptorRangesCount = 2;
    RenderPipelineLayoutDesc layoutDesc;
    layoutDesc.descriptorSetDescs = &setDesc;
    layoutDesc.descriptorSetDescsCount = 1;
    auto layout = device()->createPipelineLayout(layoutDesc);
    auto set = device()->createDescriptorSet(setDesc);
    auto rayGenShader = device()->createShader(trace_rgen, sizeof(trace_rgen), nullptr, RenderShaderFormat::SPIRV);
    auto missShader = device()->createShader(trace_rmiss, sizeof(trace_rmiss), nullptr, RenderShaderFormat::SPIRV);
    auto hitShader = device()->createShader(trace_rchit, sizeof(trace_rchit), nullptr, RenderShaderFormat::SPIRV);
    ASSERT_TRUE(layout && set && rayGenShader && missShader && hitShader);
    using Type = RenderRaytracingPipelineLibrarySymbolType;
    const RenderRaytracingPipelineLibrarySymbol rayGenSymbol = {"main", Type::RAYGEN, "gen", nullptr, 0};
    const RenderRaytracingPipelineLibrarySymbol missSymbol = {"main", Type::MISS, "sky", nullptr, 0};
    const RenderRaytracingPipelineLibrarySymbol hitSymbol = {"main", Type::CLOSEST_HIT, "hit", nullptr, 0};
    const RenderRaytracingPipelineLibrary libraries[] = {
        {rayGenShader.get(), &rayGenSymbol, 1},
        {missShader.get(), &missSymbol, 1},
        {hitShader.get(), &hitSymbol, 1},
    };
    const RenderRaytracingPipelineHitGroup hitGroup = {"grp", "hit", nullptr, nullptr};
    RenderRaytracingPipelineDesc pipelineDesc;
    pipelineDesc.libraries = libraries;
    pipelineDesc.librariesCount = 3;
    pipelineDesc.hitGroups = &hitGroup;
    pipelineDesc.hitGroupsCount = 1;
    pipelineDesc.pipelineLayout = layout.get();
    // Four bytes leave room for a single 32-bit value per ray. A depth of 1 lets the ray
    // generation shader trace, but not a hit or miss shader trace again.
    pipelineDesc.maxPayloadSize = 4;
    pipelineDesc.maxRecursionDepth = 1;
    auto pipeline = device()->createRaytracingPipeline(pipelineDesc, nullptr);
    ASSERT_NE(pipeline, nullptr);
    // The closest-hit shader gets no number of its own: it is counted within "grp", so three
    // symbols and one hit group make three groups, not four.
    EXPECT_EQ(pipeline->getProgram("gen"), 0u);
    EXPECT_EQ(pipeline->getProgram("sky"), 1u);
    EXPECT_EQ(pipeline->getProgram("grp"), 2u);
    EXPECT_EQ(static_cast<VulkanRaytracingPipeline*>(pipeline.get())->groupCount, 3u);

    const RenderPipelineProgram rayGenPrograms[] = {pipeline->getProgram("gen")};
    const RenderPipelineProgram missPrograms[] = {pipeline->getProgram("sky")};
    const RenderPipelineProgram hitPrograms[] = {pipeline->getProgram("grp")};
    RenderShaderBindingGroups groups;
    groups.rayGen = {rayGenPrograms, 1};
    groups.miss = {missPrograms, 1};
    groups.hitGroup = {hitPrograms, 1};
    RenderShaderBindingTableInfo tableInfo;
    // The table's bytes and the layout in `tableInfo.groups` belong together: the bytes go into
    // the buffer, and traceRays needs the same layout to find each group's records in it.
    device()->setShaderBindingTableInfo(tableInfo, groups, pipeline.get(), nullptr, 0);
    ASSERT_FALSE(tableInfo.tableBufferData.empty());
    EXPECT_EQ(tableInfo.groups.callable.size, 0u);
    auto tableBuffer = makeBuffer(tableInfo.tableBufferData.size(), RenderHeapType::UPLOAD,
                                  RenderBufferFlag::SHADER_BINDING_TABLE);
    ASSERT_NE(tableBuffer, nullptr);
    std::memcpy(tableBuffer->map(), tableInfo.tableBufferData.data(), tableInfo.tableBufferData.size());

    constexpr uint32_t grid = 8;
    // 8 * 8 rays of 4 bytes make 256 bytes. Storage in readback memory lets the shader write where
    // the CPU reads, without a copy.
    auto results = makeBuffer(grid * grid * 4, RenderHeapType::READBACK, RenderBufferFlag::STORAGE);
    ASSERT_NE(results, nullptr);
    set->setAccelerationStructure(0, top.get());
    set->setBuffer(1, results.get());

    submitAndWait([&](RenderCommandList& list) {
        // The order matters: later barriers pick entries by position, 0 for the bottom level, 2
        // for the top level and 4 for the results.
        RenderBufferBarrier building[] = {{bottomBuffer.get(), RenderBufferAccess::WRITE},
                                          {bottomScratch.get(), RenderBufferAccess::WRITE},
                                          {topBuffer.get(), RenderBufferAccess::WRITE},
                                          {topScratch.get(), RenderBufferAccess::WRITE},
                                          {results.get(), RenderBufferAccess::WRITE}};
        list.barriers(RenderBarrierStage::COMPUTE, building, 5, nullptr, 0);
        list.buildBottomLevelAS(bottom.get(), {bottomScratch.get(), 0}, bottomInfo);
        // Just the bottom level this time, so that the top-level build, which reads it, waits for
        // its build to finish.
        list.barriers(RenderBarrierStage::COMPUTE, building, 1, nullptr, 0);
        list.buildTopLevelAS(top.get(), {topScratch.get(), 0}, {instancesBuffer.get(), 0}, topInfo);
        // Likewise for the top level, before the rays read it.
        list.barriers(RenderBarrierStage::COMPUTE, building + 2, 1, nullptr, 0);
        list.setPipeline(pipeline.get());
        list.setRaytracingPipelineLayout(layout.get());
        list.setRaytracingDescriptorSet(set.get(), 0);
        list.traceRays(grid, grid, 1, {tableBuffer.get(), 0}, tableInfo.groups);
        // Orders the shader's writes to the results before whatever uses them next.
        list.barriers(RenderBarrierStage::COPY, building + 4, 1, nullptr, 0);
    });
    const uint32_t* payloads = static_cast<const uint32_t*>(results->map());
    for (uint32_t y = 0; y < grid; y++) {
        // With the grid at 8, columns 0 to 3 must hit and 4 to 7 must miss; the ray at x = 3, y =
        // 2 is element 19 and expects 7.
        for (uint32_t x = 0; x < grid; x++) {
            // Hits report 2 plus the instance's custom index; misses report 1.
            ASSERT_EQ(payloads[y * grid + x], x < grid / 2 ? 7u : 1u) << x << "," << y;
        }
    }
}

} // namespace
} // namespace vulkan_raytracing_test
