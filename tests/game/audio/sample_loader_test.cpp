// The sample loader: the fetch and decode commands of ADPCM and raw pulls, partial frames, the
// sample's end, loops and their counts, and the descriptor and reset bookkeeping.
#include <cstdint>
#include <vector>

#include "audio_test.hpp"

extern "C" {
zirera_func_t func_80098244, func_80098A40;
}

namespace brelk::test {
namespace {

using namespace brelk::game;
using namespace brelk::game::audio;

constexpr uint32_t heap_record = 0x80240000, heap_block = 0x80241000;
constexpr uint32_t l = 0x80250000, d = 0x80250100, book = 0x80250140, loop = 0x80250200;
// The addresses dma_setup and request_routine hold no code; the fakes below answer for them. The
// halfword at position is read and moved by a pull.
constexpr uint32_t list = 0x80260000, position = 0x80250300, dma_setup = 0x80700200, request_routine = 0x80700210;
constexpr uint32_t rom = 0x00100000, buffer = 0x00300000;

class LoaderTest : public AudioTest {
protected:
    LoaderTest() {
        make_heap(heap_record, heap_block, 0x1000);
        // The set-up routine gives back two things: the state through its first argument and the
        // request routine as its result. It is faked before the loader is constructed because
        // construction calls it.
        fakes_.fake(dma_setup, [](uint8_t* rd, zirera_context* c) {
            write_u32(rd, arg_u32(c, 0), 0xD0D0);
            set_result(c, request_routine);
        });
        // The stand-in cache: every request is served at `buffer` plus the skew asked for.
        fakes_.fake(request_routine, [this](uint8_t*, zirera_context* c) { set_result(c, buffer + skew_); });
        run(func_80098244, l, dma_setup, heap_record);
        set(rdram(), book, codebook::order, 2);
        set(rdram(), book, codebook::predictors, 2);
        set(rdram(), d, sample_descriptor::data, rom);
        set(rdram(), d, sample_descriptor::codebook, book);
        write_u16(rdram(), position, 0x140);
    }
    // The descriptor is filled before the sample command runs, since that command already reads
    // it: it picks the pull routine by type and cuts an ADPCM length to whole frames. A loop
    // record of 0 means no loop.
    void use_sample(uint8_t kind, int32_t length, uint32_t loop_record = 0) {
        set(rdram(), d, sample_descriptor::type, kind);
        set(rdram(), d, sample_descriptor::length, length);
        set(rdram(), d, sample_descriptor::loop, loop_record);
        run(func_80098A40, l, param::sample, d);
    }
    void plant_loop(uint32_t start, uint32_t end, int32_t count) {
        set(rdram(), loop, sample_loop::start, start);
        set(rdram(), loop, sample_loop::end, end);
        set(rdram(), loop, sample_loop::count, count);
        for (uint32_t i = 0; i < 32; ++i) write_u8(rdram(), loop + sample_loop::state + i, static_cast<uint8_t>(i + 1));
    }
    // Commands are written from list again on every pull, so a test has to look at them before it
    // pulls once more. The result is the address just past the last command.
    uint32_t pull(uint32_t n) {
        GuestFrame frame(rdram(), ctx(), 0x20);
        return pull_from(rdram(), ctx(), l, position, n, 0, list);
    }
    uint32_t state() const { return get(rdram(), l, loader::state) & 0x1FFFFFFF; }
    // Pairs of sample address and byte length. Calls made since the last clear are all returned,
    // so a test that loops over cases clears them first.
    std::vector<std::pair<uint32_t, uint32_t>> requests() {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (const auto& c : fakes_.calls_to(request_routine)) {
            EXPECT_EQ(c.a2, 0xD0D0u);  // the state the set-up routine stored
            out.emplace_back(c.a0, c.a1);
        }
        return out;
    }
    uint32_t skew_ = 0;
};

// The loader record read at its own offsets: header pull +0x04, set-param +0x08, type +0x10;
// decoder states +0x14 and +0x18, request routine +0x30, its DMA state +0x34, first flag +0x40.
TEST_F(LoaderTest, ConstructorTakesStatesAndTheRequestRoutine) {
    EXPECT_EQ(read_u32(rdram(), l + 0x04), adpcm_loader_pull);
    EXPECT_EQ(read_u32(rdram(), l + 0x08), loader_param);
    EXPECT_EQ(read_s32(rdram(), l + 0x10), 0);
    EXPECT_EQ(read_u32(rdram(), l + 0x30), request_routine);
    EXPECT_EQ(read_u32(rdram(), l + 0x34), 0xD0D0u);
    EXPECT_EQ(read_u32(rdram(), l + 0x18), read_u32(rdram(), l + 0x14) + 32);
    EXPECT_EQ(read_s32(rdram(), l + 0x40), 1);
}

TEST_F(LoaderTest, AdpcmPullOfWholeAndPartFrames) {
    struct Case {
        int32_t consumed;
        uint32_t skew;
        uint16_t position_after;
        int32_t consumed_after;
    };
    // Each case takes 10 frames of 16 samples. The output position moves past the 16 samples (32
    // bytes) of the frame before, 0x140 to 0x160, or with 5 of them used only past those, 0x140 +
    // 10 = 0x14A; then (160 + 5) mod 16 leaves 5 consumed again.
    for (const Case& c : {Case{0, 0, 0x160, 0}, Case{5, 0, 0x14A, 5}, Case{0, 5, 0x160, 0}}) {
        SCOPED_TRACE(c.consumed * 10 + c.skew);
        use_sample(adpcm_sample, 9000);
        set(rdram(), l, loader::consumed, c.consumed);
        set(rdram(), l, loader::first, 1);
        write_u16(rdram(), position, 0x140);
        skew_ = c.skew;
        const uint32_t end = pull(160);
        // The codebook is 2 * 2 entries of 16 bytes, 0x40 in all, after an 8-byte header. Ten
        // frames of 9 bytes are 90, and the load goes up to the next multiple of 8: 96 with skew
        // 0, and 96 again for 90 + 5. The load address stays aligned and the skew becomes the
        // decoder's input offset instead. Decoding writes 0x140 bytes, 160 samples.
        EXPECT_EQ(command_words(rdram(), list, end),
                  (std::vector<uint32_t>{0x0B000040, book + 8 - 0x80000000, 0x08000000, 96, 0x04000000, buffer,
                                         0x08000000 | c.skew, 0x01400140, 0x01010000, state()}));
        EXPECT_EQ(read_u16(rdram(), position), c.position_after);
        EXPECT_EQ(get(rdram(), l, loader::consumed), c.consumed_after);
        EXPECT_EQ(get(rdram(), l, loader::position), 160);
        EXPECT_EQ(get(rdram(), l, loader::read_position), rom + 90);
        EXPECT_EQ(get(rdram(), l, loader::first), 0);
    }
}

TEST_F(LoaderTest, AdpcmLengthIsCutToWholeFramesAndTheEndIsSilence) {
    use_sample(adpcm_sample, 49);
    EXPECT_EQ(get(rdram(), d, sample_descriptor::length), 45);
    const uint32_t end = pull(160);
    // Five frames are left: 80 samples decoded, the 80 after them cleared.
    EXPECT_EQ(requests(), (std::vector<std::pair<uint32_t, uint32_t>>{{rom, 45}}));
    // Five commands of 8 bytes come before the clear. It begins at 0x140 + 32 carried over + 160
    // decoded = 0x200 and covers 80 samples, 160 bytes.
    EXPECT_EQ(command_words(rdram(), list + 40, end), (std::vector<uint32_t>{0x02000200, 160}));
    EXPECT_EQ(read_u32(rdram(), list + 28), 0x014000A0u);
    EXPECT_EQ(get(rdram(), l, loader::consumed), 0);
    // Past the end a pull only clears.
    const uint32_t after = pull(32);
    EXPECT_EQ(command_words(rdram(), list + 8, after), (std::vector<uint32_t>{0x02000160, 64}));
}

TEST_F(LoaderTest, RawPullLoadsTwoBytesPerSample) {
    use_sample(raw_sample, 10000);
    EXPECT_EQ(get(rdram(), l, filter::pull), raw_loader_pull);
    const uint32_t end = pull(160);
    // 320 bytes are already a multiple of 8 and still grow by 8 to 328. The data goes straight to
    // the position 0x140, with no codebook and no decode command.
    EXPECT_EQ(command_words(rdram(), list, end), (std::vector<uint32_t>{0x08000140, 328, 0x04000000, buffer}));
    EXPECT_EQ(get(rdram(), l, loader::read_position), rom + 320);
    EXPECT_EQ(get(rdram(), l, loader::position), 160);
}

TEST_F(LoaderTest, RawLoopWithCountZeroPlaysThroughThenPads) {
    plant_loop(0, 50, 0);
    use_sample(raw_sample, 100, loop);
    const uint32_t end = pull(160);
    // The sample has 50 samples, so its 100 bytes are loaded as 104; the clear starts at 0x140 +
    // 100 = 0x1A4 and covers the other 110 samples, 220 bytes.
    EXPECT_EQ(command_words(rdram(), list, end),
              (std::vector<uint32_t>{0x08000140, 104, 0x04000000, buffer, 0x020001A4, 220}));
}

TEST_F(LoaderTest, LoopCountsDropOncePerPassAndEndlessStaysEndless) {
    // Three passes follow the first 50 samples, so 5 drops to 2. A count of 2 stops at 0 and the
    // third pass is still made within the same pull: the requests are the same for all three
    // counts.
    for (const auto& [count, count_after] : {std::pair{-1, -1}, std::pair{5, 2}, std::pair{2, 0}}) {
        SCOPED_TRACE(count);
        fakes_.clear_calls();
        plant_loop(0, 50, count);
        use_sample(raw_sample, 1000, loop);
        pull(160);  // 50 samples, then passes of 50, 50 and 10 from the loop start
        EXPECT_EQ(get(rdram(), l, loader::loop_count), count_after);
        EXPECT_EQ(requests(), (std::vector<std::pair<uint32_t, uint32_t>>{{rom, 100}, {rom, 100}, {rom, 100}, {rom, 20}}));
        EXPECT_EQ(get(rdram(), l, loader::position), 10);
        EXPECT_EQ(get(rdram(), l, loader::read_position), rom + 20);
    }
}

TEST_F(LoaderTest, AdpcmLoopRestartsFromTheLoopState) {
    plant_loop(32, 64, -1);
    use_sample(adpcm_sample, 900, loop);
    EXPECT_EQ(command_words(rdram(), get(rdram(), l, loader::loop_state), get(rdram(), l, loader::loop_state) + 8),
              (std::vector<uint32_t>{0x01020304, 0x05060708}));
    const uint32_t end = pull(100);
    std::vector<uint32_t> setloops;
    for (uint32_t a = list; a < end; a += 8) {
        if (read_u32(rdram(), a) >> 24 == cmd::setloop) setloops.push_back(read_u32(rdram(), a + 4));
    }
    const uint32_t loop_state = get(rdram(), l, loader::loop_state) & 0x1FFFFFFF;
    // Two restarts fall within this one pull, and both need the saved state because ADPCM decoding
    // builds on the samples before the frame.
    EXPECT_EQ(setloops, (std::vector<uint32_t>{loop_state, loop_state}));
    // 64 samples to the loop end, 32 from the loop start, then the last 4.
    EXPECT_EQ(get(rdram(), l, loader::position), 36);
    EXPECT_EQ(get(rdram(), l, loader::consumed), 4);
    // The loop start, sample 32, opens the third frame at bytes 18 to 26; four of its samples are
    // used and the next read is at 27.
    EXPECT_EQ(get(rdram(), l, loader::read_position), rom + 27);  // the frame after the one partly used
}

TEST_F(LoaderTest, ResetReturnsToTheStartAndRestoresTheLoopCount) {
    plant_loop(0, 50, 3);
    use_sample(raw_sample, 1000, loop);
    // Three passes bring the count from 3 to 0, so the reset has something to restore.
    pull(160);
    set(rdram(), l, loader::consumed, 7);
    run(func_80098A40, l, param::reset, 0);
    EXPECT_EQ(get(rdram(), l, loader::position), 0);
    EXPECT_EQ(get(rdram(), l, loader::consumed), 0);
    EXPECT_EQ(get(rdram(), l, loader::first), 1);
    EXPECT_EQ(get(rdram(), l, loader::read_position), rom);
    EXPECT_EQ(get(rdram(), l, loader::loop_count), 3);
    // A sample of another kind leaves the pull routine as it was.
    set(rdram(), d, sample_descriptor::type, uint8_t{7});
    run(func_80098A40, l, param::sample, d);
    EXPECT_EQ(get(rdram(), l, filter::pull), raw_loader_pull);
}

TEST_F(LoaderTest, NothingForNoSamples) {
    use_sample(adpcm_sample, 900);
    // The end equals list, so not even the codebook load is written.
    EXPECT_EQ(pull(0), list);
    use_sample(raw_sample, 900);
    EXPECT_EQ(pull(0), list);
}

} // namespace
} // namespace brelk::test
