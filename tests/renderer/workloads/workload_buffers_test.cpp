/*
 * Checks how a workload's draw data is reset, tracked in ranges and copied to GPU buffers, and how
 * its output buffers are sized, all against a fake render device. The first group of tests works
 * on a bare Workload. The fixture adds a worker and an uploader that share one fake device, so
 * buffers, flags and copies can be inspected. Data goes from the CPU lists through the draw ranges
 * to the uploader and then to a run command list. Marking data as uploaded is a separate step, and
 * until it happens the same range is sent again.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "common/workload.hpp"
#include "fake_render_device.hpp"
#include "gpu/buffer_uploader.hpp"
#include "gpu/render_worker.hpp"
#include "upload_frame.hpp"

namespace workload_buffers_test {
namespace {

using Tessera::BufferUploader;
using Tessera::Matrix4x4;
using Tessera::RenderWorker;
using Tessera::Workload;
using tessera_test::FakeBuffer;
using tessera_test::FakeRenderDevice;

// Appends three floats to the positions and one entry to the world indices per vertex, so the two
// lists stay in step. World indices cycle through 0 to 3 and restart at 0 on each call; base makes
// the coordinates of separate batches differ.
void addVertices(Workload& w, uint32_t count, float base) {
    for (uint32_t i = 0; i < count; i++) {
        w.drawData.positions.insert(w.drawData.positions.end(), {base + i, base - i, 1.0f});
        w.drawData.worldIndices.push_back(uint16_t(i & 3));
    }
}

TEST(WorkloadRecord, ResetLeavesOneDefaultAtIndexZero) {
    Workload w;
    addVertices(w, 5, 0.0f);
    // The lists are grown past one entry and the counters moved off their defaults, so a reset
    // that skipped one of them would show.
    w.drawData.viewProjTransforms.resize(4);
    w.drawData.transformGroups.resize(3);
    w.drawData.rspViewports.resize(2);
    w.fbPairCount = 3;
    w.drawCallCount = 9;
    w.ditherNoiseStrength = 0.25f;
    w.outputBuffers[0].usedSize = 64;
    w.outputBuffers[5].usedSize = 64;
    w.outputBuffers[6].usedSize = 64;
    // Gives the ranges non-zero ends before the reset; otherwise the zero checks on them below
    // would prove nothing.
    w.updateDrawRanges();
    w.start(42);

    const auto& d = w.drawData;
    EXPECT_EQ(w.textureUseFrame, 42u);
    EXPECT_EQ(w.fbPairCount, 0u);
    EXPECT_EQ(w.drawCallCount, 0u);
    EXPECT_EQ(w.ditherNoiseStrength, 1.0f);
    EXPECT_TRUE(d.positions.empty());
    EXPECT_TRUE(d.worldIndices.empty());
    for (const auto* list : {&d.viewProjTransforms, &d.viewTransforms, &d.projTransforms, &d.worldTransforms}) {
        // A fatal assertion, because the next line indexes the list and must not run on an empty
        // one.
        ASSERT_EQ(list->size(), 1u);
        EXPECT_EQ((*list)[0], Matrix4x4::identity());
    }
    ASSERT_EQ(d.rspViewports.size(), 1u);
    EXPECT_EQ(d.rspViewports[0].scale[0], 1.0f);
    EXPECT_EQ(d.rspViewports[0].translate[2], 0.0f);
    ASSERT_EQ(d.viewportClipRatios.size(), 1u);
    EXPECT_EQ(d.viewportClipRatios[0], (std::array<int16_t, 4>{1, 1, -1, -1}));
    ASSERT_EQ(d.viewportOrigins.size(), 1u);
    ASSERT_EQ(d.transformGroups.size(), 1u);
    EXPECT_EQ(d.transformGroups[0], Tessera::TransformGroup());
    EXPECT_EQ(d.transformGroups[0].id, 0xFFFFFFFFu);
    EXPECT_EQ(d.worldTransformVertexStarts, std::vector<uint32_t>{0});
    for (const auto& range : w.drawRanges.ranges) {
        EXPECT_EQ(range.begin, 0u);
        EXPECT_EQ(range.end, 0u);
    }
    // Output buffer 6 keeps its claim; the vertex outputs start over.
    EXPECT_EQ(w.outputBuffers[0].usedSize, 0u);
    EXPECT_EQ(w.outputBuffers[5].usedSize, 0u);
    EXPECT_EQ(w.outputBuffers[6].usedSize, 64u);
    // With no pairs the index is still 0; a plain count minus one would wrap around in unsigned
    // arithmetic.
    EXPECT_EQ(w.currentFramebufferPairIndex(), 0u);
}

TEST(WorkloadRecord, AnEmptyLastPairIsReused) {
    Workload w;
    w.addFramebufferPair(0x100000, 0, 2, 320, 0x200000);
    // Nothing was drawn into the first pair, so this call overwrites it instead of adding a second
    // one: the count stays 1 and pair 0 takes the new addresses and width.
    w.addFramebufferPair(0x300000, 0, 3, 640, 0x400000);
    EXPECT_EQ(w.fbPairCount, 1u);
    EXPECT_EQ(w.currentFramebufferPairIndex(), 0u);
    EXPECT_EQ(w.fbPairs[0].colorAddress, 0x300000u);
    EXPECT_EQ(w.fbPairs[0].colorWidth, 640u);
    EXPECT_EQ(w.fbPairs[0].depthAddress, 0x400000u);
}

TEST(WorkloadRecord, RangesFollowTheListsAndUploadedPartsAreSkipped) {
    Workload w;
    addVertices(w, 3, 0.0f);
    w.updateDrawRanges();
    // Ranges count list elements, not vertices or bytes: 3 vertices give 9 floats here but 3 world
    // indices.
    EXPECT_EQ(w.drawRanges.ranges[0].end, 9u);  // floats
    EXPECT_EQ(w.drawRanges.ranges[6].end, 3u);  // world indices
    EXPECT_EQ(w.drawRanges.ranges[16].end, 1u); // the default view-projection
    EXPECT_EQ(w.drawRanges.ranges[17].end, 1u);
    EXPECT_EQ(w.drawRanges.ranges[21].end, 1u);
    w.markDrawDataUploaded();
    addVertices(w, 2, 10.0f);
    w.updateDrawRanges();
    // Marking moved the begin up to the old end, 9, and two more vertices add 6 floats, giving 9
    // to 15.
    EXPECT_EQ(w.drawRanges.ranges[0].begin, 9u);
    EXPECT_EQ(w.drawRanges.ranges[0].end, 15u);
    EXPECT_EQ(w.drawRanges.ranges[6].begin, 3u);
    EXPECT_EQ(w.drawRanges.ranges[6].end, 5u);
}

class WorkloadBuffers : public testing::Test {
protected:
    // Declared first because the worker and uploader take its address. Members are destroyed in
    // reverse order, so the device outlives them and the workload's buffers.
    FakeRenderDevice device;
    RenderWorker worker{&device, "Workload Graphics", kiln::RenderCommandListType::DIRECT};
    BufferUploader uploader{&device};
    Workload workload;

    // The unchecked cast holds because the worker gets its command list from the fake device.
    tessera_test::FakeCommandList& list() { return *static_cast<tessera_test::FakeCommandList*>(worker.commandList.get()); }

    // The order matters: ranges are refreshed from the lists, then handed to the uploader, then
    // the copies are recorded and run. Vertices added after the refresh would be left out. It does
    // not mark the data as uploaded; tests do that themselves.
    void upload() {
        workload.updateDrawRanges();
        workload.uploadDrawData(&worker, &uploader);
        tessera_test::recordUploadsAndRun(uploader, worker);
    }

    // The slot must already have a buffer, since the pointer is not checked. The reference points
    // into that buffer and lasts no longer than it does.
    const std::vector<uint8_t>& slotBytes(uint32_t slot) {
        return static_cast<FakeBuffer*>(workload.drawBuffers.slots[slot].defaultBuffer.get())->bytes;
    }
};

TEST_F(WorkloadBuffers, UploadsFillTheirSlotsWithTheirViewsAndFlags) {
    addVertices(workload, 4, 1.0f);
    workload.drawData.colors = {1, 2, 3, 4, 0xFF, 0x80, 0x7F, 0};
    workload.drawData.faceIndices = {0, 1, 2};
    upload();
    // The uploaded slots all exist, the others not.
    for (uint32_t slot = 0; slot < Tessera::DrawBufferCount; slot++) {
        // Slots 14, 15, 18 and 23 to 26 stay empty here. The workload harness fills 18, 23 and 24
        // through uploaders of its own.
        const bool uploaded = slot <= 13 || slot == 16 || slot == 17 || (slot >= 19 && slot <= 22) || slot >= 27;
        EXPECT_EQ(workload.drawBuffers.slots[slot].defaultBuffer != nullptr, uploaded) << slot;
    }
    const auto& colors = workload.drawBuffers.slots[4];
    // Two views read the same bytes, one unsigned and one signed: 0xFF is 255 through the first
    // and -1 through the second.
    ASSERT_EQ(colors.formattedViews.size(), 2u);
    EXPECT_EQ(static_cast<tessera_test::FakeFormattedView*>(colors.formattedViews[0].get())->format, kiln::RenderFormat::R8_UINT);
    EXPECT_EQ(static_cast<tessera_test::FakeFormattedView*>(colors.formattedViews[1].get())->format, kiln::RenderFormat::R8_SINT);
    EXPECT_TRUE(workload.drawBuffers.slots[11].formattedViews.empty());
    EXPECT_EQ(static_cast<FakeBuffer*>(workload.drawBuffers.slots[11].defaultBuffer.get())->desc.flags, 0x6u);
    EXPECT_EQ(static_cast<FakeBuffer*>(workload.drawBuffers.slots[27].defaultBuffer.get())->desc.flags, 0x1u);
    EXPECT_EQ(std::memcmp(slotBytes(0).data(), workload.drawData.positions.data(), 12 * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(slotBytes(4).data(), workload.drawData.colors.data(), 8), 0);
}

TEST_F(WorkloadBuffers, OnlyNewElementsAreCopiedAfterMarking) {
    addVertices(workload, 4, 1.0f);
    upload();
    upload(); // not marked: the same range again
    size_t positionsCopied = 0;
    for (const auto& copy : list().copies) {
        if (copy.destination == workload.drawBuffers.slots[0].defaultBuffer.get()) positionsCopied += copy.size;
    }
    // Four vertices of three 4-byte floats make 48 bytes. The copy log covers the latest run
    // alone, or the two uploads would add up to 96.
    EXPECT_EQ(positionsCopied, 48u);

    workload.markDrawDataUploaded();
    upload();
    EXPECT_TRUE(list().copies.empty());

    workload.markDrawDataUploaded();
    addVertices(workload, 2, 20.0f);
    upload();
    // Without this flag the loop would pass even if no copy reached the position buffer.
    bool found = false;
    for (const auto& copy : list().copies) {
        if (copy.destination != workload.drawBuffers.slots[0].defaultBuffer.get()) continue;
        found = true;
        // The copy starts after the 12 floats already there (48 bytes) and carries 6 new ones (24
        // bytes).
        EXPECT_EQ(copy.destinationOffset, 48u);
        EXPECT_EQ(copy.size, 24u);
    }
    EXPECT_TRUE(found);
    // Compares all 18 floats, so the first 12 must have survived although they were not sent
    // again.
    EXPECT_EQ(std::memcmp(slotBytes(0).data(), workload.drawData.positions.data(), 18 * sizeof(float)), 0);
}

TEST_F(WorkloadBuffers, OutputBuffersGrowByHalfInStepsOf256AndNeverForNothing) {
    workload.resizeOutputBuffers(&worker);
    for (const auto& output : workload.outputBuffers) {
        EXPECT_EQ(output.buffer, nullptr);
        EXPECT_EQ(output.allocatedSize, 0u);
    }

    // Expected sizes are in bytes, by output buffer index. The cases share one workload and run in
    // order, so each starts from the buffers the previous one left.
    struct Case {
        uint32_t vertices;
        uint32_t extraIndices;
        uint64_t sizes[7];
    };
    // The numbers fit 16 bytes per vertex, 8 for buffer 1, and 4 per extra index in buffer 6. For
    // 1000 vertices, 16000 bytes plus half is 24000, rounded up to 24064. That holds exactly 1504
    // vertices; 1505 need 24080, which grows to 36120 and rounds to 36352.
    const Case cases[] = {
        {1000, 0, {24064, 12032, 24064, 24064, 24064, 24064, 0}},
        {1000, 10, {24064, 12032, 24064, 24064, 24064, 24064, 256}},
        // Smaller frames keep the buffers.
        {10, 0, {24064, 12032, 24064, 24064, 24064, 24064, 256}},
        // Exactly full stays; one vertex or index more grows.
        {1504, 64, {24064, 12032, 24064, 24064, 24064, 24064, 256}},
        {1505, 65, {36352, 18176, 36352, 36352, 36352, 36352, 512}},
    };
    for (const Case& c : cases) {
        // The vertex count comes from the length of the world index list, so positions can stay
        // empty.
        workload.drawData.worldIndices.assign(c.vertices, 0);
        workload.extraIndexCount = c.extraIndices;
        workload.resizeOutputBuffers(&worker);
        for (uint32_t i = 0; i < Tessera::OutputBufferCount; i++) {
            EXPECT_EQ(workload.outputBuffers[i].allocatedSize, c.sizes[i]) << c.vertices << " buffer " << i;
            EXPECT_EQ(workload.outputBuffers[i].buffer != nullptr, c.sizes[i] != 0) << c.vertices << " buffer " << i;
        }
    }
    const uint32_t flags[7] = {0x205, 0x205, 0x205, 0x204, 0x204, 0x204, 0x206};
    for (uint32_t i = 0; i < Tessera::OutputBufferCount; i++) {
        EXPECT_EQ(static_cast<FakeBuffer*>(workload.outputBuffers[i].buffer.get())->desc.flags, flags[i]) << i;
    }
}

TEST_F(WorkloadBuffers, RayTracingAddsTheAccelerationInputs) {
    // Set before any buffer exists, because the flags checked below are those the buffers were
    // created with. Both gain the bit 0x40: 0x6 becomes 0x46 and 0x204 becomes 0x244.
    device.capabilities.raytracing = true;
    addVertices(workload, 8, 0.0f);
    workload.drawData.faceIndices = {0, 1, 2};
    upload();
    workload.resizeOutputBuffers(&worker);
    EXPECT_EQ(static_cast<FakeBuffer*>(workload.drawBuffers.slots[11].defaultBuffer.get())->desc.flags, 0x46u);
    EXPECT_EQ(static_cast<FakeBuffer*>(workload.outputBuffers[3].buffer.get())->desc.flags, 0x244u);
}

TEST_F(WorkloadBuffers, AnOutputBufferThatCannotBeMadeIsTriedAgain) {
    addVertices(workload, 100, 0.0f);
    // Makes the next buffer creation fail and no later one, so buffer 0 is missing while buffer 1
    // is made.
    device.failBufferCountdown = 1;
    workload.resizeOutputBuffers(&worker);
    EXPECT_EQ(workload.outputBuffers[0].buffer, nullptr);
    // The size must stay 0 after a failure; a recorded size would make the next call treat the
    // missing buffer as large enough.
    EXPECT_EQ(workload.outputBuffers[0].allocatedSize, 0u);
    EXPECT_NE(workload.outputBuffers[1].buffer, nullptr);
    workload.resizeOutputBuffers(&worker);
    EXPECT_NE(workload.outputBuffers[0].buffer, nullptr);
    // 100 vertices take 1600 bytes, plus half is 2400, rounded up to 2560.
    EXPECT_EQ(workload.outputBuffers[0].allocatedSize, 2560u);
}

} // namespace
} // namespace workload_buffers_test
