// Staging reused between upload batches: aligned slices, reuse after a reset, growth folded
// into one buffer, the one-off form handing its buffer over, and failures of the device.
#include <gtest/gtest.h>

#include "fake_render_device.hpp"
#include "textures/upload_staging.hpp"

namespace upload_staging_test {
namespace {

using Tessera::StagingSlice;
using Tessera::UploadStaging;

// Drives UploadStaging against a fake device that counts the buffers made, the buffers alive and
// the unmaps, and that can be told to refuse a buffer or a map. Each test allocates slices, then
// checks both the slices and the device's counters, because reuse, growth and release show up only
// in the latter. The device is declared before the staging that points to it, so it is destroyed
// after it.
TEST(UploadStaging, SlicesAreAlignedAndTheNextBatchReusesTheSameMemory) {
    tessera_test::FakeRenderDevice device;
    {
        // The inner scope destroys the staging before the counters below are read, since the
        // buffer is freed and unmapped at that point and not at reset.
        UploadStaging staging(&device, 4096);
        StagingSlice first, second;
        ASSERT_TRUE(staging.allocate(100, 512, first));
        ASSERT_TRUE(staging.allocate(100, 512, second));
        EXPECT_EQ(first.buffer, second.buffer);
        EXPECT_EQ(first.offset, 0u);
        // The first slice ends at byte 100, and the next multiple of 512 is 512.
        EXPECT_EQ(second.offset, 512u);
        EXPECT_EQ(second.data, first.data + 512);
        // Counts the bytes asked for, 100 + 100, without the 412 bytes of padding between the
        // slices.
        EXPECT_EQ(staging.usedBytes(), 200u);
        staging.reset();
        EXPECT_EQ(staging.usedBytes(), 0u);
        StagingSlice again;
        ASSERT_TRUE(staging.allocate(100, 512, again));
        EXPECT_EQ(again.buffer, first.buffer);
        EXPECT_EQ(again.offset, 0u);
        EXPECT_EQ(device.buffersMade, 1);
        EXPECT_EQ(static_cast<tessera_test::FakeBuffer*>(again.buffer)->mapCount, 1) << "mapped once, kept mapped";
    }
    EXPECT_EQ(device.liveBuffers, 0);
    EXPECT_EQ(device.unmaps, 1);
}

TEST(UploadStaging, ABatchLargerThanTheBuffersIsFoldedIntoOneBufferAtReset) {
    tessera_test::FakeRenderDevice device;
    UploadStaging staging(&device, 1024);
    StagingSlice slices[3];
    for (StagingSlice& slice : slices) ASSERT_TRUE(staging.allocate(1000, 512, slice));
    // After 1000 bytes the next aligned offset is 1024, already the end of the buffer, so each
    // slice needs a buffer of its own.
    EXPECT_NE(slices[0].buffer, slices[1].buffer);
    EXPECT_EQ(device.buffersMade, 3);
    // A slice larger than a buffer gets a buffer of its own size.
    StagingSlice large;
    ASSERT_TRUE(staging.allocate(5000, 512, large));
    EXPECT_EQ(static_cast<tessera_test::FakeBuffer*>(large.buffer)->desc.size, 5000u);
    staging.reset();
    EXPECT_EQ(device.liveBuffers, 0) << "the smaller buffers go at the reset";
    for (StagingSlice& slice : slices) ASSERT_TRUE(staging.allocate(1000, 512, slice));
    ASSERT_TRUE(staging.allocate(5000, 512, large));
    EXPECT_EQ(device.liveBuffers, 1) << "the same batch now fits in one buffer";
    // In one buffer the slices start at 0, 1024, 2048 and 3072, and the last ends at 8072. The
    // plain sum of the sizes, 8000, would be too small, so the growth has to count the padding.
    EXPECT_EQ(slices[0].buffer, large.buffer);
}

TEST(UploadStaging, TheOneOffFormHandsItsOnlyBufferOverUnmapped) {
    tessera_test::FakeRenderDevice device;
    // With a minimum size of 0 the buffer is made exactly as large as the request, 300 bytes here.
    UploadStaging staging(&device, 0);
    EXPECT_EQ(staging.releaseSingleBuffer(), nullptr) << "nothing staged yet";
    StagingSlice slice;
    ASSERT_TRUE(staging.allocate(300, 512, slice));
    EXPECT_EQ(static_cast<tessera_test::FakeBuffer*>(slice.buffer)->desc.size, 300u);
    std::unique_ptr<kiln::RenderBuffer> buffer = staging.releaseSingleBuffer();
    // Ownership moves to the caller, while slice.buffer still points to the same object and stays
    // valid as long as the returned pointer lives.
    ASSERT_EQ(buffer.get(), slice.buffer);
    EXPECT_EQ(static_cast<tessera_test::FakeBuffer*>(buffer.get())->mapCount, 0);
    EXPECT_EQ(staging.releaseSingleBuffer(), nullptr) << "handed over once";
}

TEST(UploadStaging, RefusedRequestsAndDeviceFailuresReturnFalse) {
    struct Case {
        const char* label;
        uint64_t size, alignment;
        int failBuffer, failMap;
    };
    const Case cases[] = {
        {"no bytes", 0, 512, 0, 0},
        {"no alignment", 16, 0, 0, 0},
        {"alignment not a power of two", 16, 384, 0, 0},
        {"buffer refused", 16, 512, 1, 0},
        {"map refused", 16, 512, 0, 1},
    };
    for (const Case& c : cases) {
        tessera_test::FakeRenderDevice device;
        // A countdown of 1 refuses the next call and lets the one after it through; 0 refuses
        // none.
        device.failBufferCountdown = c.failBuffer;
        device.failMapCountdown = c.failMap;
        {
            UploadStaging staging(&device, 4096);
            StagingSlice slice;
            EXPECT_FALSE(staging.allocate(c.size, c.alignment, slice)) << c.label;
            EXPECT_EQ(staging.usedBytes(), 0u) << c.label;
            // The staging still works once the device does.
            EXPECT_TRUE(staging.allocate(16, 512, slice)) << c.label;
        }
        // A map is refused after its buffer was made, so this also shows that the failed attempt
        // leaves no buffer behind.
        EXPECT_EQ(device.liveBuffers, 0) << c.label;
    }
}

} // namespace
} // namespace upload_staging_test
