// Framebuffer memory on lavapipe with validation: guest bytes through upload, render target and
// write back, clears, change counts and the quarter rule, tile copies against a CPU crop, and
// reinterpretations against encoding and decoding on the CPU.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <unordered_set>
#include <vector>

#include "framebuffers/framebuffer_manager.hpp"
#include "framebuffers/render_target.hpp"
#include "framebuffers/temporary_texture_pool.hpp"
#include "library_fixture.hpp"

namespace framebuffer_gpu_test {
namespace {

using library_test::LibraryTest;
using Tessera::FramebufferManager;
using Tessera::GPUFramebuffer;
using Tessera::RenderTarget;
using Tessera::TemporaryTexture;
using Tessera::TemporaryTexturePool;

// One mebibyte of guest memory. The highest image in these tests, 256 by 256 pixels of two bytes
// at 0x10000, ends at 0x30000, so new cases have plenty of room but must still end below this
// size.
constexpr uint32_t GuestSize = 0x100000;

// Fixture for the tests below. It builds guest memory in N64 byte order, reads it back the same
// way, and can drive one framebuffer through the whole path from guest bytes to a render target
// and back to guest bytes.
class FramebufferMemory : public LibraryTest {
public:
    // A library for four samples (built directly, without sample locations).
    static Tessera::ShaderLibrary* library4() {
        // A function-local static, so the library is set up once, on the first four-sample use,
        // and shared by the later tests instead of being rebuilt for each case.
        static std::unique_ptr<Tessera::ShaderLibrary> instance = [] {
            auto made = std::make_unique<Tessera::ShaderLibrary>(false, false);
            made->setupCommonShaders(renderInterface(), device());
            kiln::RenderMultisampling four;
            four.sampleCount = 4;
            made->setupMultisamplingShaders(renderInterface(), device(), four);
            return made;
        }();
        return instance.get();
    }

    // Guest memory with N64-order bytes placed at an address.
    static std::vector<uint8_t> guest(uint32_t address, const std::vector<uint8_t>& n64Bytes) {
        std::vector<uint8_t> rdram(GuestSize, 0);
        // EXPECT rather than ASSERT, because a fatal gtest assertion returns without a value and
        // does not compile in a function that returns one. The same holds for the other helpers
        // here that return a vector.
        EXPECT_TRUE(Tessera::writeGuestBytes(rdram.data(), address, uint32_t(n64Bytes.size()), n64Bytes.data()));
        return rdram;
    }
    static std::vector<uint8_t> n64Bytes(const std::vector<uint8_t>& rdram, uint32_t address, uint32_t length) {
        std::vector<uint8_t> out(length);
        EXPECT_TRUE(Tessera::readGuestBytes(rdram.data(), address, length, out.data()));
        return out;
    }

    // Uploads the framebuffer's rows from guest memory into its target, writes the target back
    // into a second guest memory (no dither) and returns that memory.
    static std::vector<uint8_t> roundTrip(GPUFramebuffer* fb, const std::vector<uint8_t>& rdram, uint32_t fmt, uint32_t samples) {
        // The library has to be set up for the same sample count as the target, since it is passed
        // to every upload, copy and readback below.
        Tessera::ShaderLibrary* l = samples == 1 ? library() : library4();
        Tessera::RenderWorker& w = worker();
        kiln::RenderMultisampling multisampling;
        multisampling.sampleCount = samples;
        // Format 5 means depth throughout these tests. It selects the depth kind of temporary
        // texture, target usage 2 instead of 1, and the depth clear.
        const bool depth = fmt == 5;
        RenderTarget target(fb->addressStart, depth ? 2 : 1, multisampling, false);
        TemporaryTexturePool pool;
        fb->ditherPatternCounts[3] = 1; // no dither
        std::vector<uint8_t> written(GuestSize, 0);
        w.commandList->begin();
        TemporaryTexture* texture = pool.get(&w, depth, fb->width, fb->height, false);
        // The first upload has no earlier one to compare with, so all pixels are reported as
        // changed. The count is in pixels, not bytes: the 64 by 8 case with 4-bit pixels expects
        // 512.
        EXPECT_EQ(fb->uploadRAMChanges(&w, texture, rdram.data(), fb->height, fmt, false, l), fb->width * fb->height);
        target.resize(&w, fb->width, fb->height);
        // Clearing first makes a gap in the copy visible: in a 16-bit image, a pixel the copy
        // missed would read back as the clear word, 0x0001 for colour or 0xFFFC for depth, not as
        // undefined contents.
        if (depth) {
            target.clearDepth(&w);
        } else {
            target.clearColor(&w);
        }
        target.copyFromChanges(&w, *texture, fb->width, fb->height, 0, l);
        // Only records the transfer. The bytes exist once the list has been executed and waited
        // for, which is why copyReadbackToRAM comes after the wait.
        fb->queueReadback(&w, &target, fb->width, 0, fb->height, fmt, 0, l);
        w.commandList->end();
        w.execute();
        w.wait();
        fb->copyReadbackToRAM(written.data(), fb->width, 0, fb->height);
        return written;
    }
};

// One image format for the round trip. The pixel size code counts up from 4 bits, so 0, 1, 2 and 3
// stand for 4, 8, 16 and 32 bits, and the generator is given a length in bytes rather than pixels.
struct RoundTripCase {
    const char* name;
    uint8_t siz;
    uint32_t fmt;
    uint32_t width, height;
    // Makes the N64-order bytes of the image.
    std::vector<uint8_t> (*bytes)(uint32_t count);
};

// Counts upwards in big-endian halfwords: offset 0x246 holds word 0x0123 as bytes 01 and 23. With
// 0x20000 bytes each 16-bit value appears exactly once. An odd count leaves the last byte zero.
std::vector<uint8_t> everyHalfword(uint32_t count) {
    std::vector<uint8_t> b(count);
    for (uint32_t i = 0; i + 1 < count; i += 2) {
        b[i] = uint8_t((i / 2) >> 8);
        b[i + 1] = uint8_t(i / 2);
    }
    return b;
}
std::vector<uint8_t> everyByte(uint32_t count) {
    std::vector<uint8_t> b(count);
    // Seven is odd, so every full run of 256 bytes contains each value once. The i / 256 term
    // shifts the next run by one: byte 0 is 0 and byte 256 is 1. Without it, rows 256 bytes apart
    // would be identical and a misplaced row could pass.
    for (uint32_t i = 0; i < count; i++) b[i] = uint8_t(i * 7 + i / 256);
    return b;
}
std::vector<uint8_t> randomBytes(uint32_t count) {
    // Seeded with the length, so an image of a given size has the same bytes on every run and a
    // failure can be reproduced.
    std::mt19937 random(count);
    std::vector<uint8_t> b(count);
    for (uint8_t& v : b) v = uint8_t(random());
    return b;
}
// Every depth word the encoder can make: exponent and mantissa, the two low bits clear.
std::vector<uint8_t> everyDepthWord(uint32_t count) {
    // There are 16384 such words, from 0 to 0xFFFC in steps of 4, so a 128 by 128 image holds each
    // once. Smaller images hold only the low end: 64 by 32 pixels stop at 0x1FFC.
    std::vector<uint8_t> b(count);
    for (uint32_t i = 0; i + 1 < count; i += 2) {
        const uint32_t word = ((i / 2) << 2) & 0xFFFF;
        b[i] = uint8_t(word >> 8);
        b[i + 1] = uint8_t(word);
    }
    return b;
}

// Each format must come back byte for byte, with one sample and with four. The 16-bit cases are
// large enough to go through every word their generator can produce, so one wrong rounding in
// encoding or decoding is found.
TEST_F(FramebufferMemory, GuestBytesSurviveUploadTargetAndWriteBack) {
    const RoundTripCase cases[] = {
        {"every RGBA 5551 word", 2, 0, 256, 256, everyHalfword},
        {"every IA 16 word", 2, 3, 256, 256, everyHalfword},
        {"I 8", 1, 4, 64, 16, everyByte},
        {"IA 8", 1, 3, 64, 16, everyByte},
        {"CI 8", 1, 2, 64, 16, everyByte},
        {"I 4", 0, 4, 64, 8, everyByte},
        {"RGBA 32", 3, 0, 64, 32, randomBytes},
        {"every depth word", 2, 5, 128, 128, everyDepthWord},
    };
    for (uint32_t samples : {1u, 4u}) {
        for (const RoundTripCase& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << samples << " samples");
            const uint32_t address = 0x10000;
            FramebufferManager manager;
            GPUFramebuffer* fb = manager.get(address, c.siz, c.width, c.height);
            // The length comes from the framebuffer's own address range, so the same code serves
            // pixels of half a byte and of four bytes.
            const std::vector<uint8_t> image = c.bytes(fb->addressEnd - fb->addressStart);
            const std::vector<uint8_t> rdram = guest(address, image);
            const std::vector<uint8_t> written = roundTrip(fb, rdram, c.fmt, samples);
            const std::vector<uint8_t> back = n64Bytes(written, address, uint32_t(image.size()));
            int shown = 0;
            for (size_t i = 0; i < image.size(); i++) {
                // The counter moves only on a mismatch, because && stops early. It therefore
                // counts all the wrong bytes while just the first four are printed. The later
                // pixel comparisons use the same pattern.
                if (back[i] != image[i] && shown++ < 4) ADD_FAILURE() << "byte " << i << ": " << int(back[i]) << " != " << int(image[i]);
            }
            ASSERT_EQ(shown, 0);
        }
    }
}

// Rows that do not fill whole 32-bit words must not disturb their neighbours. The test checks the
// image bytes and also the memory on both sides of them.
TEST_F(FramebufferMemory, OddLengthsAndUnalignedStartsWriteExactlyTheirBytes) {
    struct Case {
        uint32_t address, width, height;
    };
    // The four cases start at each of the possible offsets in a 32-bit word and have 9, 5, 2 and 7
    // bytes. The third is the tightest: its two bytes, 0x2003 and 0x2004, lie in different words.
    for (const Case c : {Case{0x2001, 3, 3}, Case{0x2002, 5, 1}, Case{0x2003, 1, 2}, Case{0x2000, 7, 1}}) {
        SCOPED_TRACE(testing::Message() << "address " << c.address << " width " << c.width << " rows " << c.height);
        FramebufferManager manager;
        GPUFramebuffer* fb = manager.get(c.address, 1, c.width, c.height);
        const std::vector<uint8_t> image = everyByte(c.width * c.height);
        std::vector<uint8_t> rdram = guest(c.address, image);
        const std::vector<uint8_t> written = roundTrip(fb, rdram, 4, 1);
        // The window starts 16 bytes before the lowest address used and runs past the end of the
        // longest image, which is 0x2009. The written memory began as zeros, so any stray byte
        // shows up.
        for (uint32_t a = 0x1FF0; a < 0x2020; a++) {
            const bool inside = a >= c.address && a < c.address + image.size();
            // Guest memory keeps the bytes of each 32-bit word in reverse order, so the N64
            // address is flipped in its low two bits to get the host index: N64 byte 0x2001 is
            // found at index 0x2002.
            ASSERT_EQ(written[a ^ 3], inside ? image[a - c.address] : 0) << "address " << a;
        }
    }
}

// No upload takes place here. The words read back come from the clear alone, which fixes the
// values that cleared but undrawn areas leave in guest memory.
TEST_F(FramebufferMemory, ClearsWriteExactFillWords) {
    for (uint32_t fmt : {0u, 5u}) {
        SCOPED_TRACE(fmt == 5 ? "depth" : "colour");
        Tessera::RenderWorker& w = worker();
        FramebufferManager manager;
        GPUFramebuffer* fb = manager.get(0x4000, 2, 16, 4);
        fb->ditherPatternCounts[3] = 1;
        RenderTarget target(0x4000, fmt == 5 ? 2 : 1, kiln::RenderMultisampling(), false);
        w.commandList->begin();
        target.resize(&w, 16, 4);
        if (fmt == 5) {
            target.clearDepth(&w);
        } else {
            target.clearColor(&w);
        }
        fb->queueReadback(&w, &target, 16, 0, 4, fmt, 0, library());
        w.commandList->end();
        w.execute();
        w.wait();
        std::vector<uint8_t> written(GuestSize, 0);
        fb->copyReadbackToRAM(written.data(), 16, 0, 4);
        const std::vector<uint8_t> back = n64Bytes(written, 0x4000, 16 * 4 * 2);
        // 0xFFFC is the farthest depth with its two low bits clear. 0x0001 is black in RGBA 5551
        // with just the alpha bit set.
        const uint32_t fill = fmt == 5 ? 0xFFFC : 0x0001;
        for (size_t i = 0; i < back.size(); i += 2) ASSERT_EQ(uint32_t(back[i] << 8 | back[i + 1]), fill) << "pixel " << i / 2;
    }
}

TEST_F(FramebufferMemory, CopiesBetweenColourAndDepthCarryTheWordsOverTheRectangleOnly) {
    // Depth words are exactly what both representations hold: the source's words land inside the
    // rectangle, the destination keeps its own outside it.
    constexpr uint32_t Width = 64, Height = 32, SourceAt = 0x10000, DestinationAt = 0x20000;
    // The rectangle is in pixels and half open: x = 5 with width 20 covers columns 5 to 24.
    struct Case {
        const char* name;
        bool toDepth;
        uint32_t samples;
        int32_t x, y, width, height;
    };
    // The third rectangle ends exactly on the target's edges, 40 + 24 = 64 and 10 + 22 = 32, so an
    // error of one at the right or bottom is noticed. The four-sample cases repeat both directions
    // with the other library.
    const Case cases[] = {
        {"depth into colour, whole target", false, 1, 0, 0, 64, 32},
        {"depth into colour, inner rectangle", false, 1, 5, 3, 20, 9},
        {"colour into depth, rectangle at the far edges", true, 1, 40, 10, 24, 22},
        {"depth into colour, four samples", false, 4, 5, 3, 20, 9},
        {"colour into depth, four samples", true, 4, 1, 17, 30, 15},
    };
    const std::vector<uint8_t> sourceImage = everyDepthWord(Width * Height * 2);
    // Other valid depth words for the destination, so that both kinds read back exactly.
    std::vector<uint8_t> destinationImage = everyDepthWord(Width * Height * 2);
    // Rotating by 1000 bytes moves the image by 500 whole words, so pixel 0 holds 0x07D0 where the
    // source has 0. No pixel has the same word in both images, so one taken from the wrong side
    // cannot pass by chance.
    std::rotate(destinationImage.begin(), destinationImage.begin() + 1000, destinationImage.end());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tessera::ShaderLibrary* l = c.samples == 1 ? library() : library4();
        Tessera::RenderWorker& w = worker();
        kiln::RenderMultisampling multisampling;
        multisampling.sampleCount = c.samples;
        FramebufferManager manager;
        GPUFramebuffer* sourceFb = manager.get(SourceAt, 2, Width, Height);
        GPUFramebuffer* destinationFb = manager.get(DestinationAt, 2, Width, Height);
        destinationFb->ditherPatternCounts[3] = 1; // no dither
        // The two targets always have opposite usages, so each case goes through a conversion
        // between colour and depth and not a plain copy.
        const uint32_t sourceUsage = c.toDepth ? 1 : 2, destinationUsage = c.toDepth ? 2 : 1;
        RenderTarget source(SourceAt, sourceUsage, multisampling, false);
        RenderTarget destination(DestinationAt, destinationUsage, multisampling, false);
        std::vector<uint8_t> rdram = guest(SourceAt, sourceImage);
        ASSERT_TRUE(Tessera::writeGuestBytes(rdram.data(), DestinationAt, uint32_t(destinationImage.size()), destinationImage.data()));
        TemporaryTexturePool pool;
        std::vector<uint8_t> written(GuestSize, 0);

        w.commandList->begin();
        // Records the upload of one framebuffer and its copy into a target. Both loads have to be
        // recorded before copyFromTarget, which reads the source and must keep the destination's
        // words outside the rectangle.
        const auto load = [&](GPUFramebuffer* fb, RenderTarget& target, uint32_t usage) {
            const bool depth = usage == 2;
            TemporaryTexture* texture = pool.get(&w, depth, Width, Height, false);
            fb->uploadRAMChanges(&w, texture, rdram.data(), Height, depth ? 5 : 0, false, l);
            target.resize(&w, Width, Height);
            target.copyFromChanges(&w, *texture, Width, Height, 0, l);
        };
        load(sourceFb, source, sourceUsage);
        load(destinationFb, destination, destinationUsage);
        destination.copyFromTarget(&w, &source, c.x, c.y, c.width, c.height, l);
        // Expected after the one-sample cases as well as the four-sample ones: a copy into a
        // target marks it as needing a resolve.
        EXPECT_TRUE(destination.resolvePending);
        destinationFb->queueReadback(&w, &destination, Width, 0, Height, c.toDepth ? 5 : 0, 0, l);
        w.commandList->end();
        w.execute();
        w.wait();
        destinationFb->copyReadbackToRAM(written.data(), Width, 0, Height);

        const std::vector<uint8_t> back = n64Bytes(written, DestinationAt, Width * Height * 2);
        int shown = 0;
        for (uint32_t y = 0; y < Height; y++) {
            for (uint32_t x = 0; x < Width; x++) {
                // The loop counters are unsigned and the rectangle is signed, so they are cast
                // before the comparison.
                const bool inside = int32_t(x) >= c.x && int32_t(x) < c.x + c.width && int32_t(y) >= c.y && int32_t(y) < c.y + c.height;
                const size_t i = (y * Width + x) * 2;
                const std::vector<uint8_t>& expected = inside ? sourceImage : destinationImage;
                const uint32_t got = uint32_t(back[i] << 8 | back[i + 1]), want = uint32_t(expected[i] << 8 | expected[i + 1]);
                if (got != want && shown++ < 4) ADD_FAILURE() << "pixel " << x << ", " << y << ": " << got << " != " << want;
            }
        }
    }
}

// Runs three uploads on one command list. The counts are checked as soon as each call returns in
// the first two, before anything is executed, so they must be known while recording.
TEST_F(FramebufferMemory, ChangedPixelCountsMatchACpuDiffAndAQuarterDiscards) {
    Tessera::RenderWorker& w = worker();
    std::mt19937 random(5);
    FramebufferManager manager;
    TemporaryTexturePool pool;
    // Two 8-bit framebuffers of 1024 drawn bytes: a quarter is 256 bytes.
    GPUFramebuffer* exact = manager.get(0x1000, 1, 64, 16);
    GPUFramebuffer* under = manager.get(0x3000, 1, 64, 16);
    std::vector<uint8_t> rdram(GuestSize, 0);
    // Fills the range holding both framebuffers, 0x1000 to 0x13FF and 0x3000 to 0x33FF. The bytes
    // are written in host order, which does not matter for counting since both ranges consist of
    // whole words.
    for (uint32_t a = 0; a < 0x4000; a++) rdram[a] = uint8_t(random());
    for (GPUFramebuffer* fb : {exact, under}) {
        fb->maxDrawnBytes = 1024;
        fb->fmt = 4;
    }
    std::vector<Tessera::FramebufferOperation> operations;
    std::vector<uint32_t> discards;
    std::vector<Tessera::Framebuffer*> list = {exact, under};
    w.commandList->begin();
    // The first upload has nothing to compare with: every pixel counts.
    manager.uploadRAM(&w, list, &pool, rdram.data(), false, operations, discards, library());
    EXPECT_EQ(exact->ramChangedBytes, 1024u);
    // One operation for each framebuffer, although everything changed. The flag before the
    // operations list is false in this call, so no framebuffer is dropped for having changed too
    // much.
    ASSERT_EQ(operations.size(), 2u);
    EXPECT_EQ(operations[0].type, uint32_t(Tessera::FramebufferOperation::WriteChanges));

    // Random edits counted against a CPU diff of the pixels.
    const std::vector<uint8_t> before(rdram.begin() + 0x1000, rdram.begin() + 0x1400);
    // The 300 edits can hit a byte twice or write the value it already had, so the expected count
    // is taken from a comparison with the saved copy and not assumed to be 300.
    for (int i = 0; i < 300; i++) rdram[0x1000 + random() % 1024] = uint8_t(random());
    uint32_t differing = 0;
    for (uint32_t i = 0; i < 1024; i++) differing += rdram[0x1000 + i] != before[i];
    // Set to zero by hand so that the value checked next can only come from this upload.
    exact->ramChangedBytes = 0;
    list = {exact};
    manager.uploadRAM(&w, list, &pool, rdram.data(), false, operations, discards, library());
    EXPECT_EQ(exact->ramChangedBytes, differing);

    // Exactly a quarter discards; one byte less is patched.
    exact->ramChangedBytes = under->ramChangedBytes = 0;
    // Flipping all bits is certain to change a byte, unlike a random write, so exactly 256 bytes
    // differ in one framebuffer and 255 in the other, on either side of the limit.
    for (uint32_t i = 0; i < 256; i++) rdram[0x1000 + i] ^= 0xFF;
    for (uint32_t i = 0; i < 255; i++) rdram[0x3000 + i] ^= 0xFF;
    list = {exact, under};
    discards.clear();
    // Now the flag is true, which lets the quarter rule act. The discards list receives start
    // addresses of framebuffers to drop, and the framebuffer that stays gets an operation instead.
    manager.uploadRAM(&w, list, &pool, rdram.data(), true, operations, discards, library());
    w.commandList->end();
    w.execute();
    w.wait();
    EXPECT_EQ(exact->ramChangedBytes, 256u);
    EXPECT_EQ(under->ramChangedBytes, 255u);
    EXPECT_EQ(discards, std::vector<uint32_t>{0x1000});
    // The operations vector was not emptied between the calls, so a count of one also requires
    // uploadRAM to start the list afresh. Only the discards are cleared by the test.
    ASSERT_EQ(operations.size(), 1u);
    EXPECT_EQ(operations[0].writeChanges.address, 0x3000u);
    // The upload merely names what to discard; this call does the removal. It comes after the
    // wait, when the recorded commands no longer need the framebuffer's buffers.
    manager.discardFramebuffers(discards);
    EXPECT_EQ(manager.find(0x1000), nullptr);
}

// Upload slots pile up within a frame, and the reset must keep the newest one, as it is the
// reference for the next comparison. Keeping an older slot would report old changes again.
TEST_F(FramebufferMemory, StagingResetKeepsTheLastUploadAsSlotZero) {
    Tessera::RenderWorker& w = worker();
    FramebufferManager manager;
    TemporaryTexturePool pool;
    GPUFramebuffer* fb = manager.get(0x1000, 1, 32, 4);
    std::vector<uint8_t> rdram(GuestSize, 0);
    w.commandList->begin();
    TemporaryTexture* texture = pool.get(&w, false, 32, 4, false);
    EXPECT_EQ(fb->uploadRAMChanges(&w, texture, rdram.data(), 4, 4, true, library()), 128u);
    // Nothing was edited since the first upload, so the comparison finds no changed pixel. The
    // upload still takes a slot, which is why the one after it ends up at index 2.
    EXPECT_EQ(fb->uploadRAMChanges(&w, texture, rdram.data(), 4, 4, true, library()), 0u);
    rdram[0x1005] = 9;
    EXPECT_EQ(fb->uploadRAMChanges(&w, texture, rdram.data(), 4, 4, true, library()), 1u);
    const kiln::RenderBuffer* third = fb->storage.uploadSlots[2].deviceBuffer.get();
    fb->storage.resetStagingBuffers();
    EXPECT_EQ(fb->storage.uploadSlotCount, 1u);
    // Comparing the buffer's address shows that the last slot itself was moved to the front, and
    // not that its contents were copied into another buffer.
    EXPECT_EQ(fb->storage.uploadSlots[0].deviceBuffer.get(), third);
    // The next frame's first compared upload compares with the last one of this frame.
    EXPECT_EQ(fb->uploadRAMChanges(&w, texture, rdram.data(), 4, 4, true, library()), 0u);
    w.commandList->end();
    w.execute();
    w.wait();
}

// Requests are matched by kind and rounded size, and a texture in use is not handed out twice.
TEST_F(FramebufferMemory, TemporaryTexturesAreReusedByKindAndRoundedSize) {
    Tessera::RenderWorker& w = worker();
    TemporaryTexturePool pool;
    TemporaryTexture* first = pool.get(&w, false, 320, 240, false);
    EXPECT_EQ(first->width, 320u);
    // 240 rows are rounded up to 256. A request for 310 by 230 rounds to the same 320 by 256, so
    // it can share this entry once the entry is free.
    EXPECT_EQ(first->height, 256u);
    TemporaryTexture* second = pool.get(&w, false, 310, 230, false);
    // The sizes match after rounding, but the first texture is still in use, so a second one has
    // to be made.
    EXPECT_NE(second, first);
    TemporaryTexture* depth = pool.get(&w, true, 320, 240, false);
    EXPECT_NE(depth, first);
    pool.resetUsed();
    EXPECT_EQ(pool.get(&w, false, 310, 230, false), first);
    pool.release(second->id);
    // The first texture is taken again by the request above, so this one gets the second, which
    // release left in the pool for reuse.
    EXPECT_EQ(pool.get(&w, false, 320, 240, false), second);
    EXPECT_EQ(pool.find(999), nullptr);
}

TEST_F(FramebufferMemory, TheFramebufferCacheKeepsOneEntryPerWholeKeyAndForgetsRemovedTargets) {
    Tessera::RenderWorker& w = worker();
    Tessera::RenderTargetManager targets;
    // The fields are address, width, pixel size code and usage, with 1 for colour and 2 for depth.
    const Tessera::RenderTargetKey colorKey{0x1000, 32, 2, 1}, depthKey{0x9000, 32, 2, 2};
    RenderTarget* color = targets.get(colorKey);
    RenderTarget* depth = targets.get(depthKey);
    // Never resized, so it has no texture. It stands for a target that was requested but not drawn
    // to.
    RenderTarget* empty = targets.get({0x5000, 32, 2, 1});
    run([&](kiln::RenderCommandList&) {
        color->resize(&w, 32, 16);
        depth->resize(&w, 32, 16);
    });
    Tessera::RenderFramebufferCache cache(device());
    // The reference is kept while more entries are added, and its address is compared afterwards.
    // The container in the cache must therefore not move existing entries when it grows.
    auto& both = cache.get({colorKey, depthKey, 0}, color, depth);
    EXPECT_NE(both.framebuffer, nullptr);
    EXPECT_NE(both.readOnlyDepthFramebuffer, nullptr);
    EXPECT_EQ(both.colorGeneration, color->generation);
    EXPECT_EQ(&cache.get({colorKey, depthKey, 0}, color, depth), &both);
    // Another discriminator is another entry; a target without a texture gets no framebuffer.
    EXPECT_NE(&cache.get({colorKey, depthKey, 1}, color, depth), &both);
    auto& undrawn = cache.get({{0x5000, 32, 2, 1}, {}, 0}, empty, nullptr);
    EXPECT_EQ(undrawn.framebuffer, nullptr);
    EXPECT_TRUE(empty->isEmpty());
    // Two entries for the colour and depth pair, one per discriminator, and one for the target
    // without a texture, which is stored even though its framebuffer is null.
    EXPECT_EQ(cache.entries.size(), 3u);
    // Drops both entries that use the depth target and leaves the one that does not. An entry kept
    // here would refer to a target that is gone.
    cache.removeTarget(depth);
    EXPECT_EQ(cache.entries.size(), 1u);
    cache.clear();
    EXPECT_TRUE(cache.entries.empty());
}

// A 16-bit RGBA framebuffer drawn from guest memory through the change log, then copied into a
// tile copy by the framebuffer operations.
class TileCopies : public FramebufferMemory {
public:
    // The image takes 64 * 40 * 2 = 0x1400 bytes, from 0x8000 up to 0x9400.
    static constexpr uint32_t Address = 0x8000, Width = 64, Height = 40;

    FramebufferManager manager;
    Tessera::RenderTargetManager targets;
    Tessera::RDRAMChangeLog log;
    TemporaryTexturePool operationPool;
    std::vector<uint8_t> image;
    // Owned by the manager. After discardFramebuffers for this address the pointer must not be
    // used any more.
    GPUFramebuffer* fb = nullptr;

    void SetUp() override {
        FramebufferMemory::SetUp();
        // A skip in the base SetUp only returns from that function, so without this check the code
        // would go on without a usable device.
        if (IsSkipped()) return;
        image = randomBytes(Width * Height * 2);
        std::vector<uint8_t> rdram = guest(Address, image);
        fb = manager.get(Address, 2, Width, Height);
        fb->maxDrawnBytes = Width * Height * 2;
        fb->lastWriteType = 1;
        // The guest memory is local to this function, while perform() runs later and is given just
        // the log. The log must therefore hold its own copy of the changed bytes.
        manager.logRAMChanges(log, rdram.data(), 0);
    }

    // The RGBA 16 pixel at (x, y) of the image as bytes of an 8-bit target.
    std::array<uint8_t, 4> pixel(uint32_t x, uint32_t y) const {
        const uint32_t i = (y * Width + x) * 2;
        const uint32_t word = uint32_t(image[i]) << 8 | image[i + 1];
        // Widens 5 bits to 8 by repeating the top three bits at the bottom, so that the full range
        // is reached: 31 becomes 255, 16 becomes 132 and 0 stays 0.
        auto expand = [](uint32_t c) { return uint8_t((c << 3) | (c >> 2)); };
        return {expand((word >> 11) & 31), expand((word >> 6) & 31), expand((word >> 1) & 31), uint8_t((word & 1) ? 255 : 0)};
    }

    // Runs the operations in a command list of their own and waits, so the results can be read
    // back on return. No palette source is passed, so operations that look up a palette need their
    // own call.
    void perform(const std::vector<Tessera::FramebufferOperation>& operations, const float scale[2]) {
        Tessera::RenderWorker& w = worker();
        std::unordered_set<RenderTarget*> resized;
        w.commandList->begin();
        manager.prepareAndPerformOperations(&w, &operationPool, &log, library(), nullptr, operations, &targets, scale, 0, 0, resized);
        w.commandList->end();
        w.execute();
        w.wait();
    }

    // The right and bottom edges are exclusive: 0, 0, 64, 40 is the whole image.
    Tessera::FramebufferTile tile(uint32_t left, uint32_t top, uint32_t right, uint32_t bottom) const {
        Tessera::FramebufferTile t;
        t.address = Address;
        t.siz = 2;
        t.left = left;
        t.top = top;
        t.right = right;
        t.bottom = bottom;
        t.lineWidth = right - left;
        t.ditherPattern = 3; // none: reinterpretations encode without dither
        return t;
    }
};

TEST_F(TileCopies, ATileCopyHoldsTheCroppedRectangle) {
    struct Case {
        uint32_t left, top, right, bottom;
    };
    const float one[2] = {1.0f, 1.0f};
    // The last reaches past the image: only the part inside the target is copied.
    for (const Case c : {Case{0, 0, 64, 40}, Case{5, 3, 37, 20}, Case{48, 30, 80, 50}}) {
        SCOPED_TRACE(testing::Message() << c.left << ", " << c.top << " to " << c.right << ", " << c.bottom);
        const uint64_t id = manager.findTileCopyId(c.right - c.left, c.bottom - c.top);
        perform({Tessera::FramebufferOperation::makeCreateTileCopy(id, tile(c.left, c.top, c.right, c.bottom))}, one);
        const Tessera::TileCopy& copy = manager.tileCopies.at(id);
        ASSERT_NE(copy.texture, nullptr);
        // Copies are allocated in steps of 32 pixels, so the texture can be larger than the tile.
        // Rows in the read back data are therefore textureWidth apart and not the tile's width.
        EXPECT_EQ(copy.textureWidth % 32, 0u);
        EXPECT_EQ(copy.textureHeight % 32, 0u);
        const std::vector<uint8_t> texels = readback(copy.texture.get(), kiln::RenderFormat::R8G8B8A8_UNORM, copy.textureWidth,
                                                     copy.textureHeight, 4);
        // For the tile from 48, 30 to 80, 50 this leaves columns 48 to 63 and rows 30 to 39.
        // Texels beyond them are not compared.
        const uint32_t right = std::min(c.right, Width), bottom = std::min(c.bottom, Height);
        int shown = 0;
        for (uint32_t y = c.top; y < bottom; y++) {
            for (uint32_t x = c.left; x < right; x++) {
                const std::array<uint8_t, 4> expected = pixel(x, y);
                const uint8_t* got = &texels[((y - c.top) * copy.textureWidth + (x - c.left)) * 4];
                for (int k = 0; k < 4; k++) {
                    if (got[k] != expected[k] && shown++ < 4) ADD_FAILURE() << "pixel " << x << ", " << y << " channel " << k;
                }
            }
        }
        manager.advanceGeneration();
    }
}

TEST_F(TileCopies, ACopyOfADiscardedFramebufferIsIgnoredAndSoIsItsReinterpretation) {
    const float one[2] = {1.0f, 1.0f};
    const uint64_t id = manager.findTileCopyId(16, 16);
    // The id was taken before the discard, as happens when a framebuffer disappears between
    // planning a copy and performing it.
    manager.discardFramebuffers({Address});
    const uint32_t shift[2] = {0, 0}, mask[2] = {~0u, ~0u};
    const uint64_t destination = manager.findTileCopyId(32, 16);
    perform({Tessera::FramebufferOperation::makeCreateTileCopy(id, tile(0, 0, 16, 16)),
             Tessera::FramebufferOperation::makeReinterpretTile(id, 2, 0, destination, 1, 4, 1, 2, shift, mask, 0, 0)},
            one);
    // The copy is marked instead of raising an error, and the reinterpretation that reads it then
    // leaves its destination without a texture.
    EXPECT_TRUE(manager.tileCopies.at(id).ignore);
    EXPECT_EQ(manager.tileCopies.at(destination).texture, nullptr);
}

// The RGBA 16 bits of a pixel reread as two 8-bit intensities, high byte first.
TEST_F(TileCopies, ReinterpretingAsEightBitSplitsEachWordIntoTwoIntensities) {
    const float one[2] = {1.0f, 1.0f};
    const uint64_t id = manager.findTileCopyId(32, 8);
    // Twice as wide as the source, because each 16-bit pixel yields two 8-bit ones: 32 become 64
    // per row.
    const uint64_t destination = manager.findTileCopyId(64, 8);
    const uint32_t shift[2] = {0, 0}, mask[2] = {~0u, ~0u};
    perform({Tessera::FramebufferOperation::makeCreateTileCopy(id, tile(0, 0, 32, 8)),
             Tessera::FramebufferOperation::makeReinterpretTile(id, 2, 0, destination, 1, 4, 2, 3, shift, mask, 0, 0)},
            one);
    const Tessera::TileCopy& result = manager.tileCopies.at(destination);
    EXPECT_EQ(result.width, 64u);
    EXPECT_EQ(result.height, 8u);
    // 32 source pixels spread over 64 result pixels give a scale of one half across.
    EXPECT_FLOAT_EQ(result.sampleScale, 0.5f);
    EXPECT_EQ(result.ulScaleS, 2);
    EXPECT_EQ(result.ulScaleT, 3);
    ASSERT_NE(result.texture, nullptr);
    const std::vector<uint8_t> texels =
        readback(result.texture.get(), kiln::RenderFormat::R8G8B8A8_UNORM, result.textureWidth, result.textureHeight, 4);
    int shown = 0;
    for (uint32_t y = 0; y < 8; y++) {
        for (uint32_t x = 0; x < 64; x++) {
            // Encode the source pixel back into its word as the GPU would, then take a byte.
            const std::array<uint8_t, 4> source = pixel(x / 2, y);
            // Shifting right by 3 undoes the widening in pixel() without loss, as the original 5
            // bits are the top ones of each channel.
            const uint32_t word = (uint32_t(source[0] >> 3) << 11) | (uint32_t(source[1] >> 3) << 6) |
                                  (uint32_t(source[2] >> 3) << 1) | (source[3] >= 128 ? 1u : 0u);
            // Even columns take the high byte and odd ones the low byte: word 0x1234 gives 0x12,
            // then 0x34. The cast drops the upper bits.
            const uint8_t intensity = uint8_t((x & 1) ? word : word >> 8);
            const uint8_t* got = &texels[(y * result.textureWidth + x) * 4];
            for (int k = 0; k < 4; k++) {
                if (got[k] != intensity && shown++ < 4) ADD_FAILURE() << "pixel " << x << ", " << y << " channel " << k;
            }
        }
    }
}

TEST_F(TileCopies, AFramebufferLastDrawnAsDepthIsConvertedBeforeItsCopy) {
    // Drawn as depth: the colour target receives the depth target's words decoded as RGBA 16.
    std::vector<uint8_t> depthImage = everyDepthWord(Width * Height * 2);
    std::vector<uint8_t> rdram = guest(Address, depthImage);
    // Drops the random image logged in SetUp, so the operations load the depth words alone.
    log.reset();
    manager.logRAMChanges(log, rdram.data(), 0);
    // Puts the framebuffer in the state it has after being drawn as depth: last write type 2
    // instead of 1, and format 5.
    fb->usedAsDepth = true;
    fb->lastWriteType = 2;
    fb->fmt = 5;
    // The rectangle has two fractional bits, hence the shifts: a width of 64 pixels is stored as
    // 256.
    fb->drawnRect = Tessera::FixedPointRect(0, 0, Width << 2, Height << 2);
    const float one[2] = {1.0f, 1.0f};
    const uint64_t id = manager.findTileCopyId(Width, Height);
    perform({Tessera::FramebufferOperation::makeCreateTileCopy(id, tile(0, 0, Width, Height))}, one);
    // The conversion resets the type to 0, neither colour nor depth, once the words have reached
    // the colour target.
    EXPECT_EQ(fb->lastWriteType, 0u);
    const Tessera::TileCopy& copy = manager.tileCopies.at(id);
    ASSERT_NE(copy.texture, nullptr);
    const std::vector<uint8_t> texels =
        readback(copy.texture.get(), kiln::RenderFormat::R8G8B8A8_UNORM, copy.textureWidth, copy.textureHeight, 4);
    // pixel() reads from this member, so the expected values now come from the depth words.
    image = depthImage;
    int shown = 0;
    for (uint32_t y = 0; y < Height; y++) {
        for (uint32_t x = 0; x < Width; x++) {
            const std::array<uint8_t, 4> expected = pixel(x, y);
            const uint8_t* got = &texels[(y * copy.textureWidth + x) * 4];
            for (int k = 0; k < 4; k++) {
                if (got[k] != expected[k] && shown++ < 4) ADD_FAILURE() << "pixel " << x << ", " << y << " channel " << k;
            }
        }
    }
}

// At scale 2 the drawn area is already in target pixels: only the left half of the framebuffer,
// drawn as depth since the last conversion, takes the depth target's words.
TEST_F(TileCopies, AtScaleTwoTheDepthConversionCoversTheDrawnAreaOnly) {
    std::vector<uint8_t> depthImage = everyDepthWord(Width * Height * 2);
    std::vector<uint8_t> rdram = guest(Address, depthImage);
    log.reset();
    manager.logRAMChanges(log, rdram.data(), 0);
    const float two[2] = {2.0f, 2.0f};
    fb->usedAsDepth = true;
    fb->lastWriteType = 2;
    fb->fmt = 5;
    // In target pixels at scale 2 this is 128 by 80, the whole framebuffer, so the first
    // conversion fills the colour target completely.
    fb->drawnRect = Tessera::FixedPointRect(0, 0, (2 * Width) << 2, (2 * Height) << 2);
    const uint64_t id = manager.findTileCopyId(Width, Height);
    perform({Tessera::FramebufferOperation::makeCreateTileCopy(id, tile(0, 0, Width, Height))}, two);

    // The depth target now holds the farthest depth everywhere; the game drew the left half.
    RenderTarget* depth = targets.get(Tessera::RenderTargetKey{Address, Width, 2, RenderTarget::UsageDepth});
    ASSERT_FALSE(depth->isEmpty());
    ASSERT_EQ(depth->resolutionScale[0], 2.0f);
    Tessera::RenderWorker& w = worker();
    w.commandList->begin();
    // From here the depth target differs from the colour target everywhere, since the image's
    // words go no higher than 0x27FC and the clear gives 0xFFFC. This makes it visible which
    // pixels a second conversion touches.
    depth->clearDepth(&w);
    w.commandList->end();
    w.execute();
    w.wait();
    fb->lastWriteType = 2;
    // 64 of the 128 target columns, so the left half. Scaling this rectangle again would cover the
    // full width and overwrite the right half too.
    fb->drawnRect = Tessera::FixedPointRect(0, 0, Width << 2, (2 * Height) << 2);
    perform({Tessera::FramebufferOperation::makeCreateTileCopy(id, tile(0, 0, Width, Height))}, two);

    const Tessera::TileCopy& copy = manager.tileCopies.at(id);
    ASSERT_NE(copy.texture, nullptr);
    ASSERT_GE(copy.textureWidth, 2 * Width);
    const std::vector<uint8_t> texels =
        readback(copy.texture.get(), kiln::RenderFormat::R8G8B8A8_UNORM, copy.textureWidth, copy.textureHeight, 4);
    image = depthImage;
    // The bits are 11111 11111 11110 0, so blue is 30, which widens to 240 + 7 = 247, and alpha is
    // 0.
    const std::array<uint8_t, 4> farthest{255, 255, 247, 0}; // 0xFFFC read as RGBA 5551
    int shown = 0;
    for (uint32_t y = 0; y < Height; y++) {
        for (uint32_t x = 0; x < Width; x++) {
            // The left half must have the cleared depth, while the right half must still hold the
            // words of the first conversion.
            const std::array<uint8_t, 4> expected = x < Width / 2 ? farthest : pixel(x, y);
            // Each guest pixel covers 2 by 2 texels, and the top left one is compared: pixel 3, 5
            // is read at texel 6, 10.
            const uint8_t* got = &texels[(2 * y * copy.textureWidth + 2 * x) * 4];
            for (int k = 0; k < 4; k++) {
                if (got[k] != expected[k] && shown++ < 4) ADD_FAILURE() << "pixel " << x << ", " << y << " channel " << k;
            }
        }
    }
}

// One TMEM texture standing in for the texture cache's palettes.
class OnePalette : public Tessera::TLUTTextureSource {
public:
    // The second argument is ignored. Any hash other than the held one gives null, which is how
    // the test brings about the missing palette.
    kiln::RenderTexture* findTLUT(uint64_t hash, uint64_t) override { return hash == heldHash ? texture : nullptr; }
    uint64_t heldHash = 0;
    // Not owned. The texture has to outlive every operation that looks it up.
    kiln::RenderTexture* texture = nullptr;
};

// 16-bit RGBA pixels reread as 8-bit indices into a palette of RGBA 16 entries; a palette the
// source lacks falls back to the dummy and the indices read as intensities.
TEST_F(TileCopies, ReinterpretationsLookIndicesUpInThePaletteOrFallBackWithoutOne) {
    // TMEM with the palette in its upper half: entry i is bytes 0x800 + 8i (high) and the next.
    std::vector<uint8_t> tmem(4096, 0);
    std::mt19937 random(21);
    std::vector<uint32_t> entries(256);
    for (uint32_t i = 0; i < 256; i++) {
        entries[i] = random() & 0xFFFF;
        // Entries are 8 bytes apart with the high byte first, so entry 1 is at 0x808 and 0x809,
        // and entry 255, at 0xFF8, still fits in the 4096 bytes.
        tmem[0x800 + 8 * i] = uint8_t(entries[i] >> 8);
        tmem[0x801 + 8 * i] = uint8_t(entries[i]);
    }
    auto tmemTexture = texture(kiln::RenderTextureDimension::TEXTURE_1D, 1024, 1, kiln::RenderFormat::R32_UINT,
                               kiln::RenderTextureFlag::NONE);
    upload(tmemTexture.get(), tmem.data(), tmem.size(), kiln::RenderFormat::R32_UINT, 1024, 1);
    OnePalette palettes;
    palettes.heldHash = 0x1234;
    palettes.texture = tmemTexture.get();

    // The held palette has to go first: both passes share one manager, and the first expects that
    // no dummy texture has been made yet.
    for (uint64_t hash : {uint64_t(0x1234), uint64_t(0x9999)}) {
        SCOPED_TRACE(hash == 0x1234 ? "held palette" : "missing palette");
        const float one[2] = {1.0f, 1.0f};
        const uint64_t id = manager.findTileCopyId(16, 4);
        const uint64_t destination = manager.findTileCopyId(32, 4);
        const uint32_t shift[2] = {0, 0}, mask[2] = {~0u, ~0u};
        Tessera::RenderWorker& w = worker();
        std::unordered_set<RenderTarget*> resized;
        const std::vector<Tessera::FramebufferOperation> operations = {
            Tessera::FramebufferOperation::makeCreateTileCopy(id, tile(0, 0, 16, 4)),
            Tessera::FramebufferOperation::makeReinterpretTile(id, 2, 0, destination, 1, 2, 1, 1, shift, mask, hash, 2)};
        w.commandList->begin();
        manager.prepareAndPerformOperations(&w, &operationPool, &log, library(), &palettes, operations, &targets, one, 0, 0,
                                            resized);
        w.commandList->end();
        w.execute();
        w.wait();
        EXPECT_EQ(manager.dummyTLUTTexture != nullptr, hash != 0x1234);
        const Tessera::TileCopy& result = manager.tileCopies.at(destination);
        ASSERT_NE(result.texture, nullptr);
        const std::vector<uint8_t> texels =
            readback(result.texture.get(), kiln::RenderFormat::R8G8B8A8_UNORM, result.textureWidth, result.textureHeight, 4);
        int shown = 0;
        for (uint32_t y = 0; y < 4; y++) {
            for (uint32_t x = 0; x < 32; x++) {
                const std::array<uint8_t, 4> source = pixel(x / 2, y);
                const uint32_t word = (uint32_t(source[0] >> 3) << 11) | (uint32_t(source[1] >> 3) << 6) |
                                      (uint32_t(source[2] >> 3) << 1) | (source[3] >= 128 ? 1u : 0u);
                const uint8_t index = uint8_t((x & 1) ? word : word >> 8);
                // Without a palette the index itself is expected in all four channels, alpha
                // included.
                std::array<uint8_t, 4> expected = {index, index, index, index};
                if (hash == 0x1234) {
                    const uint32_t e = entries[index];
                    auto expand = [](uint32_t c) { return uint8_t((c << 3) | (c >> 2)); };
                    expected = {expand((e >> 11) & 31), expand((e >> 6) & 31), expand((e >> 1) & 31), uint8_t((e & 1) ? 255 : 0)};
                }
                const uint8_t* got = &texels[(y * result.textureWidth + x) * 4];
                for (int k = 0; k < 4; k++) {
                    if (got[k] != expected[k] && shown++ < 4) {
                        ADD_FAILURE() << "pixel " << x << ", " << y << " channel " << k << ": " << int(got[k]) << " vs "
                                      << int(expected[k]);
                    }
                }
            }
        }
        manager.advanceGeneration();
    }
}

TEST_F(TileCopies, OperationsWithoutTheirTextureOrOutsideTheTargetDrawNothing) {
    const float one[2] = {1.0f, 1.0f};
    // A WriteChanges whose temporary texture is not in the pool, and a tile left of which the
    // whole target lies (nothing of it inside): both are skipped without recording a draw.
    const uint64_t id = manager.findTileCopyId(8, 8);
    perform({Tessera::FramebufferOperation::makeWriteChanges(Address, 4242),
             Tessera::FramebufferOperation::makeCreateTileCopy(id, tile(Width + 8, 0, Width + 16, 8))},
            one);
    // The copy's texture is created all the same; only the drawing into it is left out.
    EXPECT_NE(manager.tileCopies.at(id).texture, nullptr);
}

} // namespace
} // namespace framebuffer_gpu_test
