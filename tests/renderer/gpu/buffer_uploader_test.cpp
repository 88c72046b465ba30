/*
 * Checks how array ranges get from CPU memory into GPU buffers through BufferUploader. Typically a
 * test describes a range in a BufferUpload, passes it to submit() with a worker, and lets
 * recordUploadsAndRun() carry out the copies; the BufferPair that the upload points to keeps its
 * buffers and views between frames. On the fake device the tests read recorded copies, barriers,
 * object counts and bytes, and make chosen calls fail. The last fixture repeats the transfer on a
 * Vulkan device and reads the GPU buffer back. Source arrays and pairs are shared with the
 * uploader, so they must outlive its work.
 */
#include "gpu/buffer_uploader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>

#include "fake_render_device.hpp"
#include "gpu/render_worker.hpp"
#include "upload_frame.hpp"
#include "vulkan_test_device.hpp"

namespace buffer_uploader_test {
namespace {

using Tessera::BufferPair;
using Tessera::BufferUpload;
using Tessera::BufferUploader;
using Tessera::RenderWorker;
using tessera_test::FakeCommandList;
using tessera_test::FakeRenderDevice;

// The size is bytes x 3 / 2 with the fraction cut off, rounded up to a multiple of 256 and never
// below 256. 171 bytes give 513 / 2 = 256 and stay in the first step; 172 give 258 and move to
// 512.
TEST(BufferUploaderSizes, BuffersGrowToOneAndAHalfTimesInStepsOf256) {
    const std::pair<uint64_t, uint64_t> cases[] = {
        {0, 256}, {1, 256}, {171, 256}, {172, 512}, {256, 512}, {341, 512}, {342, 768}, {1000, 1536}, {4096, 6144},
        {UINT64_MAX / 3, 0x8000000000000000ull},
    };
    for (const auto& [bytes, size] : cases) {
        uint64_t allocated = 0;
        ASSERT_TRUE(BufferUploader::allocationSize(bytes, allocated)) << bytes;
        EXPECT_EQ(allocated, size) << bytes;
        EXPECT_EQ(allocated % 256, 0u) << bytes;
    }
    uint64_t allocated = 0;
    // UINT64_MAX / 3 is the largest input whose product with three still fits in 64 bits, and its
    // size rounds up to 2^63. One byte more overflows, which the function reports by returning
    // false.
    EXPECT_FALSE(BufferUploader::allocationSize(UINT64_MAX / 3 + 1, allocated));
    EXPECT_FALSE(BufferUploader::allocationSize(UINT64_MAX, allocated));
}

// An uploader, a worker and an array of 32-bit elements on the fake device.
class BufferUploaderFake : public testing::Test {
protected:
    // The device comes first because the worker and the uploader receive its address: members are
    // built in this order and destroyed in reverse, so it outlives them and the buffers in pair.
    FakeRenderDevice device;
    RenderWorker worker{&device, "Workload Graphics", kiln::RenderCommandListType::DIRECT};
    BufferUploader uploader{&device};
    std::vector<uint32_t> source = std::vector<uint32_t>(1024);
    BufferPair pair;

    // Element i holds 0x1000 + i, so all elements differ and a copy shifted by even one element
    // fails the comparison.
    BufferUploaderFake() { std::iota(source.begin(), source.end(), 0x1000u); }

    // begin and end count elements, and the stride turns them into bytes. Each upload made here
    // points to the fixture's one pair, so successive frames act on the same buffers.
    BufferUpload upload(uint64_t begin, uint64_t end, const void* data) {
        BufferUpload u;
        u.data = data;
        u.begin = begin;
        u.end = end;
        u.stride = sizeof(uint32_t);
        u.bufferFlags = kiln::RenderBufferFlag::FORMATTED | kiln::RenderBufferFlag::STORAGE;
        u.formats = {kiln::RenderFormat::R32_UINT, kiln::RenderFormat::R32_FLOAT};
        u.bufferPair = &pair;
        return u;
    }

    FakeCommandList& list() { return *static_cast<FakeCommandList*>(worker.commandList.get()); }

    // One frame in the calling order of every user; returns what was written to standard error.
    std::string frame(const std::vector<BufferUpload>& uploads) {
        testing::internal::CaptureStderr();
        uploader.submit(&worker, uploads);
        tessera_test::recordUploadsAndRun(uploader, worker);
        return testing::internal::GetCapturedStderr();
    }

    // The elements [begin, end) of the GPU buffer equal the source.
    void expectGpuCopy(uint64_t begin, uint64_t end) {
        ASSERT_NE(pair.defaultBuffer, nullptr);
        const auto& bytes = static_cast<tessera_test::FakeBuffer*>(pair.defaultBuffer.get())->bytes;
        ASSERT_GE(bytes.size(), end * 4);
        EXPECT_EQ(std::memcmp(bytes.data() + begin * 4, source.data() + begin, (end - begin) * 4), 0);
    }
};

TEST_F(BufferUploaderFake, FirstSubmissionMakesBuffersEvenWithNothingToCopy) {
    struct Case {
        const char* label;
        BufferUpload upload;
        uint64_t copiedBytes;  // 0: nothing recorded
    };
    const Case cases[] = {
        {"no elements", upload(0, 0, source.data()), 0},
        {"no data", upload(3, 40, nullptr), 0},
        // Fresh buffers hold nothing: the whole array before `end` is copied.
        {"empty range at 7", upload(7, 7, source.data()), 7 * 4},
        {"range from 5", upload(5, 9, source.data()), 9 * 4},
    };
    for (const Case& c : cases) {
        BufferPair fresh;
        // Moving an empty pair in releases the buffers of the previous case but leaves the address
        // of pair unchanged, which the uploads in cases already hold.
        pair = std::move(fresh);
        EXPECT_EQ(frame({c.upload}), "") << c.label;
        ASSERT_NE(pair.uploadBuffer, nullptr) << c.label;
        ASSERT_NE(pair.defaultBuffer, nullptr) << c.label;
        uint64_t expected = 0;
        // The size follows end even when nothing is copied: end 40 without data still gives 160
        // bytes, hence 240, rounded up to 256.
        BufferUploader::allocationSize(c.upload.end * 4, expected);
        EXPECT_EQ(pair.allocatedSize, expected) << c.label;
        EXPECT_EQ(pair.formattedViews.size(), 2u) << c.label;
        EXPECT_EQ(list().barrierCalls.size(), c.copiedBytes == 0 ? 0u : 2u) << c.label;
        ASSERT_EQ(list().copies.size(), c.copiedBytes == 0 ? 0u : 1u) << c.label;
        if (c.copiedBytes != 0) {
            EXPECT_EQ(list().copies[0].destinationOffset, 0u) << c.label;
            EXPECT_EQ(list().copies[0].size, c.copiedBytes) << c.label;
            expectGpuCopy(0, c.upload.end);
        }
    }
    // Only the two views of the last pair are left, so each replaced pair gave up its own.
    EXPECT_EQ(device.liveViews, 2);
}

TEST_F(BufferUploaderFake, EqualSizeKeepsTheBuffersAndOneByteMoreRemakesThem) {
    // 96 elements = 384 bytes give 768 bytes: 192 elements fill them exactly.
    EXPECT_EQ(frame({upload(0, 96, source.data())}), "");
    expectGpuCopy(0, 96);
    ASSERT_EQ(pair.allocatedSize, 768u);
    const kiln::RenderBuffer* kept = pair.defaultBuffer.get();
    const kiln::RenderBufferFormattedView* keptView = pair.formattedViews[0].get();

    // End 192 needs 768 bytes, exactly what is allocated, so the buffers stay and only the new
    // half is copied, at byte 384 in both buffers.
    EXPECT_EQ(frame({upload(96, 192, source.data())}), "");
    EXPECT_EQ(pair.defaultBuffer.get(), kept);
    EXPECT_EQ(pair.formattedViews[0].get(), keptView);
    ASSERT_EQ(list().copies.size(), 1u);
    EXPECT_EQ(list().copies[0].destinationOffset, 96u * 4);
    EXPECT_EQ(list().copies[0].sourceOffset, 96u * 4);
    EXPECT_EQ(list().copies[0].size, 96u * 4);
    expectGpuCopy(0, 192);

    // 772 bytes: both buffers and all views are new, and the copy starts at element 0.
    const int buffersBefore = device.buffersMade;
    EXPECT_EQ(frame({upload(192, 193, source.data())}), "");
    EXPECT_EQ(device.buffersMade - buffersBefore, 2);
    // 193 x 4 = 772 bytes, times 1.5 is 1158, rounded up to 1280. The new GPU buffer has none of
    // the earlier elements, so copying element 192 alone would lose them.
    EXPECT_EQ(pair.allocatedSize, 1280u);
    EXPECT_EQ(device.liveBuffers, 2);
    EXPECT_EQ(device.liveViews, 2);
    ASSERT_EQ(list().copies.size(), 1u);
    EXPECT_EQ(list().copies[0].destinationOffset, 0u);
    EXPECT_EQ(list().copies[0].size, 193u * 4);
    expectGpuCopy(0, 193);
}

TEST_F(BufferUploaderFake, BarriersMakeTheBufferACopyTargetThenReadableEverywhere) {
    frame({upload(0, 10, source.data())});
    ASSERT_EQ(list().barrierCalls.size(), 2u);
    const tessera_test::RecordedBarrier& before = list().barrierCalls[0];
    const tessera_test::RecordedBarrier& after = list().barrierCalls[1];
    EXPECT_EQ(before.stages, kiln::RenderBarrierStage::COPY);
    ASSERT_EQ(before.buffers.size(), 1u);
    EXPECT_EQ(before.buffers[0].buffer, pair.defaultBuffer.get());
    EXPECT_EQ(before.buffers[0].access, kiln::RenderBufferAccess::WRITE);
    // COPY is in the second mask as well, so a later copy may read from this buffer, as readBack()
    // does on the real device without a barrier of its own.
    EXPECT_EQ(after.stages, kiln::RenderBarrierStage::GRAPHICS | kiln::RenderBarrierStage::COMPUTE |
                                kiln::RenderBarrierStage::COPY);
    ASSERT_EQ(after.buffers.size(), 1u);
    EXPECT_EQ(after.buffers[0].access, kiln::RenderBufferAccess::READ);
    // Staging and GPU offsets are always equal; every mapping was released.
    EXPECT_EQ(static_cast<tessera_test::FakeBuffer*>(pair.uploadBuffer.get())->mapCount, 0);
}

TEST_F(BufferUploaderFake, OverflowingSizesRejectTheUpload) {
    frame({upload(0, 8, source.data())});
    const kiln::RenderBuffer* kept = pair.defaultBuffer.get();
    struct Case {
        const char* label;
        uint64_t end;
        uint64_t stride;
    };
    // The first case overflows in end x stride. In the second that product fits, but tripling it
    // for the allocation size does not, so both steps need a check.
    const Case cases[] = {
        {"end times stride", UINT64_MAX / 2, 4},
        {"three times the bytes", 1, UINT64_MAX / 3 + 1},
    };
    for (const Case& c : cases) {
        BufferUpload u = upload(0, c.end, source.data());
        u.stride = c.stride;
        const std::string errors = frame({u});
        EXPECT_NE(errors.find("Buffer upload dropped"), std::string::npos) << c.label;
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << c.label;
        // A rejected size leaves the existing buffers in place, unlike a failed creation or
        // mapping, which empties the pair.
        EXPECT_EQ(pair.defaultBuffer.get(), kept) << c.label;
        EXPECT_TRUE(list().copies.empty()) << c.label;
        EXPECT_TRUE(list().barrierCalls.empty()) << c.label;
    }
}

TEST_F(BufferUploaderFake, FailedBufferViewOrMappingLeavesThePairEmptyUntilTheNextSubmit) {
    struct Case {
        const char* label;
        // Points to the counter to arm. A value of n makes the nth call of that kind fail, so 2 on
        // buffers hits the GPU buffer, which is made after the staging buffer.
        std::atomic<int> FakeRenderDevice::*countdown;
        int which;
    };
    const Case cases[] = {
        {"staging buffer", &FakeRenderDevice::failBufferCountdown, 1},
        {"GPU buffer", &FakeRenderDevice::failBufferCountdown, 2},
        {"second view", &FakeRenderDevice::failViewCountdown, 2},
        {"mapping", &FakeRenderDevice::failMapCountdown, 1},
    };
    for (const Case& c : cases) {
        BufferPair fresh;
        pair = std::move(fresh);
        (device.*c.countdown) = c.which;
        // The failure happens once, so the second frame below succeeds without the counter being
        // reset.
        const std::string errors = frame({upload(0, 64, source.data())});
        EXPECT_NE(errors.find("Buffer upload dropped"), std::string::npos) << c.label;
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << c.label;
        EXPECT_EQ(pair.uploadBuffer, nullptr) << c.label;
        EXPECT_EQ(pair.defaultBuffer, nullptr) << c.label;
        EXPECT_TRUE(pair.formattedViews.empty()) << c.label;
        EXPECT_EQ(pair.allocatedSize, 0u) << c.label;
        EXPECT_TRUE(list().copies.empty()) << c.label;
        EXPECT_EQ(device.liveViews, 0) << c.label;
        // The next submit makes the pair and copies the whole array, even from a later begin.
        EXPECT_EQ(frame({upload(10, 64, source.data())}), "") << c.label;
        ASSERT_EQ(list().copies.size(), 1u) << c.label;
        EXPECT_EQ(list().copies[0].destinationOffset, 0u) << c.label;
        expectGpuCopy(0, 64);
    }
}

TEST_F(BufferUploaderFake, SubmissionWithoutParticipantsRecordsNothingAndWaitReturns) {
    uploader.wait();
    frame({upload(0, 16, source.data())});
    // On a pair that already has buffers an empty range copies nothing; on a fresh pair the same
    // range would have copied the elements before end.
    EXPECT_EQ(frame({upload(5, 5, source.data()), upload(2, 9, nullptr)}), "");
    EXPECT_TRUE(list().barrierCalls.empty());
    EXPECT_TRUE(list().copies.empty());
    frame({});
    EXPECT_TRUE(list().copies.empty());
}

// Destruction may come before the thread has begun to wait for work, and the thread must still end
// then. Repeating both loops lets the timing differ between passes.
TEST(BufferUploaderLifetime, DestructionRightAfterConstructionEndsTheThread) {
    FakeRenderDevice device;
    for (int i = 0; i < 50; i++) {
        BufferUploader uploader(&device);
    }
    // Also with a submission the thread may not have taken yet.
    RenderWorker worker(&device, "Framebuffer Graphics", kiln::RenderCommandListType::DIRECT);
    // data and pair are declared outside the loop, so they outlive each uploader, whose thread may
    // still be using them when the destructor starts.
    std::vector<uint8_t> data(300, 1);
    BufferPair pair;
    for (int i = 0; i < 50; i++) {
        BufferUploader uploader(&device);
        BufferUpload u;
        u.data = data.data();
        u.end = data.size();
        u.stride = 1;
        u.bufferPair = &pair;
        uploader.submit(&worker, {u});
    }
    // Whether or not the thread took a submission, no mapping may stay open once the uploader is
    // gone.
    EXPECT_EQ(static_cast<tessera_test::FakeBuffer*>(pair.uploadBuffer.get())->mapCount, 0);
}

// Many frames of several arrays with changing ranges and sizes; run under ThreadSanitizer too.
TEST(BufferUploaderThreads, ManySubmitAndWaitRoundsCopyEveryRange) {
    FakeRenderDevice device;
    RenderWorker worker(&device, "Workload Graphics", kiln::RenderCommandListType::DIRECT);
    BufferUploader uploader(&device);
    constexpr int Arrays = 4;
    std::vector<std::vector<uint32_t>> sources(Arrays);
    BufferPair pairs[Arrays];
    std::mt19937 random(140);
    std::vector<BufferUpload> uploads(Arrays);
    for (int round = 0; round < 400; round++) {
        for (int a = 0; a < Arrays; a++) {
            std::vector<uint32_t>& array = sources[a];
            // The old size becomes begin, so only the appended elements are announced. Growth of 0
            // gives an empty range, and about one time in ten the array is cleared, which gives a
            // null pointer with begin and end at 0.
            const uint64_t begin = array.size();
            // resize() may move the array, so the uploader must have finished reading the last
            // round's data by now.
            array.resize(array.size() + random() % 40);
            for (uint64_t i = begin; i < array.size(); i++) array[i] = static_cast<uint32_t>(random());
            if (random() % 10 == 0) array.clear();
            uploads[a].data = array.empty() ? nullptr : array.data();
            uploads[a].begin = std::min<uint64_t>(begin, array.size());
            uploads[a].end = array.size();
            uploads[a].stride = 4;
            uploads[a].bufferFlags = kiln::RenderBufferFlag::STORAGE;
            uploads[a].bufferPair = &pairs[a];
        }
        uploader.submit(&worker, uploads);
        tessera_test::recordUploadsAndRun(uploader, worker);
        for (int a = 0; a < Arrays; a++) {
            const auto& bytes = static_cast<tessera_test::FakeBuffer*>(pairs[a].defaultBuffer.get())->bytes;
            // The whole array is compared, not just the new range, so elements of earlier rounds
            // must survive each growth of the buffer.
            ASSERT_EQ(std::memcmp(bytes.data(), sources[a].data(), sources[a].size() * 4), 0) << round << " " << a;
        }
    }
}

// ---- on lavapipe, with synchronization validation ---------------------------------------------

class BufferUploaderOnDevice : public kiln::test::VulkanTestDevice {
protected:
    // The bytes of a pair's GPU buffer, copied into a readback buffer by the worker.
    std::vector<uint8_t> readBack(RenderWorker& worker, const BufferPair& pair, uint64_t size) {
        auto readback = makeBuffer(size, kiln::RenderHeapType::READBACK, kiln::RenderBufferFlag::NONE);
        {
            // The block ends the execution before map() is called; mapping earlier could read the
            // buffer before the copy has run.
            Tessera::RenderWorkerExecution execution(&worker);
            worker.commandList->copyBufferRegion(kiln::RenderBufferReference(readback.get()),
                                                 kiln::RenderBufferReference(pair.defaultBuffer.get()), size);
        }
        const auto* bytes = static_cast<const uint8_t*>(readback->map());
        std::vector<uint8_t> copy(bytes, bytes + size);
        readback->unmap();
        return copy;
    }
};

TEST_F(BufferUploaderOnDevice, UploadedRangesReadBackEqualToTheirSource) {
    RenderWorker worker(device(), "Workload Graphics", kiln::RenderCommandListType::DIRECT);
    ASSERT_TRUE(worker.isValid());
    BufferUploader uploader(device());
    std::vector<uint32_t> words(3000);
    std::vector<float> floats(700);
    std::mt19937 random(9140);
    for (uint32_t& word : words) word = static_cast<uint32_t>(random());
    for (float& value : floats) value = static_cast<float>(random() % 1000) / 8.0f;
    BufferPair wordPair;
    BufferPair floatPair;
    struct Round {
        uint64_t wordBegin, wordEnd, floatBegin, floatEnd;
    };
    // Growth, appended ranges, a range inside what is there, and a round without copies.
    const Round rounds[] = {{0, 100, 0, 10}, {100, 250, 10, 700}, {250, 3000, 0, 0}, {20, 40, 600, 650}, {0, 0, 5, 5}};
    for (const Round& round : rounds) {
        // Changing the words of each range means that bytes left from an earlier upload cannot
        // pass, which matters for 20 to 40, a range already on the GPU.
        for (uint64_t i = round.wordBegin; i < round.wordEnd; i++) words[i] ^= 0x5A5A5A5Au;
        BufferUpload wordUpload;
        wordUpload.data = words.data();
        wordUpload.begin = round.wordBegin;
        wordUpload.end = round.wordEnd;
        wordUpload.stride = 4;
        wordUpload.bufferFlags = kiln::RenderBufferFlag::FORMATTED | kiln::RenderBufferFlag::STORAGE;
        wordUpload.formats = {kiln::RenderFormat::R32_UINT};
        wordUpload.bufferPair = &wordPair;
        BufferUpload floatUpload;
        floatUpload.data = floats.data();
        floatUpload.begin = round.floatBegin;
        floatUpload.end = round.floatEnd;
        floatUpload.stride = 4;
        floatUpload.bufferFlags = kiln::RenderBufferFlag::STORAGE;
        floatUpload.bufferPair = &floatPair;
        uploader.submit(&worker, {wordUpload, floatUpload});
        tessera_test::recordUploadsAndRun(uploader, worker);

        if (round.wordEnd > round.wordBegin) {
            const std::vector<uint8_t> bytes = readBack(worker, wordPair, round.wordEnd * 4);
            EXPECT_EQ(std::memcmp(bytes.data() + round.wordBegin * 4, words.data() + round.wordBegin,
                                  (round.wordEnd - round.wordBegin) * 4), 0);
        }
        if (round.floatEnd > round.floatBegin) {
            const std::vector<uint8_t> bytes = readBack(worker, floatPair, round.floatEnd * 4);
            EXPECT_EQ(std::memcmp(bytes.data() + round.floatBegin * 4, floats.data() + round.floatBegin,
                                  (round.floatEnd - round.floatBegin) * 4), 0);
        }
    }
    // Later, shorter rounds do not shrink a buffer: the word size stems from end 3000 in the third
    // round, the float size from end 700 in the second.
    EXPECT_EQ(wordPair.allocatedSize, 18176u);  // 12000 bytes × 1.5, in steps of 256
    EXPECT_EQ(wordPair.formattedViews.size(), 1u);
    EXPECT_EQ(floatPair.allocatedSize, 4352u);  // 2800 bytes × 1.5
}

} // namespace
} // namespace buffer_uploader_test
