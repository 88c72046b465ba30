// The sample DMA cache: the pool set-up, hits and misses by ROM address, ageing between frame
// builds, the reuse of the oldest line when none is free, and random requests against a model
// of the lines whose returned bytes must equal the ROM's.
#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "audio_test.hpp"

extern "C" {
zirera_func_t func_80072230, func_80072268, func_80073594;
}

namespace brelk::test {
namespace {

using namespace brelk::game;
using namespace brelk::game::audio;

constexpr uint32_t heap_block = 0x80140000, state_out = 0x80200000;
constexpr uint32_t rom_size = 0x40000;

class SampleDmaTest : public AudioTest {
protected:
    SampleDmaTest() {
        std::vector<uint8_t> image(rom_size);
        for (uint32_t i = 0; i < rom_size; ++i) image[i] = static_cast<uint8_t>((i * 7) ^ (i >> 8));
        set_rom(image);
        // The cartridge read completes at once: the bytes land in RAM and the message is posted.
        fakes_.fake(kernel::os::start_pi_dma, [this](uint8_t* r, zirera_context* c) {
            const uint32_t sp = static_cast<uint32_t>(c->r29);
            const uint32_t rom = arg_u32(c, 3), ram = read_u32(r, sp + 0x10), n = read_u32(r, sp + 0x14);
            for (uint32_t i = 0; i < n; ++i) write_u8(r, ram + i, rom + i < rom_.size() ? rom_[rom + i] : 0);
            set_result(c, 0u);
        });
        fakes_.fake_returning(kernel::os::receive_message, 0);
        run(heap_init_fn(), audio_heap, heap_block, 0x20000);
        EXPECT_EQ(run(func_80072268, state_out), sample_dma_request);
    }
    static zirera_func_t* heap_init_fn() { return get_function(heap_init); }

    uint32_t request(uint32_t a, uint32_t length) { return run(func_80073594, a, length, sample_dma_state); }
    // The end of one frame build and the bookkeeping before the next.
    void next_frame() {
        set(rdram(), audio_frame_counter, get(rdram(), audio_frame_counter) + 1);
        prepare_sample_dma_for_frame(rdram(), ctx());
    }
    std::vector<uint32_t> starts(Field<uint32_t> head) const {
        std::vector<uint32_t> out;
        for (uint32_t l = get(rdram(), sample_dma_state, head); l != 0; l = get(rdram(), l, dma_line::next))
            out.push_back(get(rdram(), l, dma_line::rom_start));
        return out;
    }
    std::size_t free_lines() const { return starts(dma_state::free_head).size(); }
    bool reads_rom(uint32_t physical, uint32_t a, uint32_t length) const {
        for (uint32_t i = 0; i < length; ++i)
            if (read_u8(rdram(), physical + 0x80000000u + i) != rom_[a + i]) return false;
        return true;
    }
};

// The state at 0x8012AC48 and its 20-byte lines from 0x8012AC58, read at their own offsets.
TEST_F(SampleDmaTest, SetUpBuildsThePoolOnceInLineOrder) {
    constexpr uint32_t state = 0x8012AC48, lines = 0x8012AC58;
    EXPECT_EQ(read_u32(rdram(), state_out), state);
    EXPECT_EQ(read_u8(rdram(), state + 0x00), 1);
    EXPECT_EQ(read_u32(rdram(), state + 0x04), 0u);
    EXPECT_EQ(read_u32(rdram(), state + 0x08), lines);
    for (uint32_t i = 0; i < 32; ++i) {
        EXPECT_EQ(read_u32(rdram(), lines + 20 * i + 0x10), heap_block + i * 0x800);
        EXPECT_EQ(read_u32(rdram(), lines + 20 * i + 0x00), i < 31 ? lines + 20 * (i + 1) : 0u);
    }
    const uint32_t cur = get(rdram(), audio_heap, heap::cur);
    plant_word(state_out, 0);
    EXPECT_EQ(run(func_80072268, state_out), sample_dma_request);
    EXPECT_EQ(read_u32(rdram(), state_out), sample_dma_state);
    EXPECT_EQ(get(rdram(), audio_heap, heap::cur), cur);
}

TEST_F(SampleDmaTest, RequestsHitInsideALineAndMissAcrossItsEnd) {
    struct Case {
        uint32_t a, length;
        bool loads;
        uint32_t line_start;
    } cases[] = {
        {0x1000, 16, true, 0x1000},
        {0x1010, 0x7F0, false, 0x1000},  // ends exactly at the line's end
        {0x1011, 0x7F0, true, 0x1010},   // crosses it: a new line from the even address below
        {0x1001, 8, false, 0x1000},
        {0x0FFF, 4, true, 0x0FFE},       // below every line: a new head
    };
    for (const Case& c : cases) {
        const uint32_t before = get(rdram(), sample_dma_requests);
        const uint32_t p = request(c.a, c.length);
        EXPECT_EQ(get(rdram(), sample_dma_requests) - before, c.loads ? 1u : 0u) << std::hex << c.a;
        EXPECT_TRUE(reads_rom(p, c.a, c.length)) << std::hex << c.a;
        EXPECT_EQ(p < 0x80000000u, true);
    }
    EXPECT_EQ(starts(dma_state::used_head), (std::vector<uint32_t>{0x0FFE, 0x1000, 0x1010}));
    const auto dma = fakes_.calls_to(kernel::os::start_pi_dma);
    ASSERT_EQ(dma.size(), 3u);
    for (std::size_t n = 0; n < dma.size(); ++n) {
        EXPECT_EQ(dma[n].a0, sample_dma_io_messages.at(static_cast<uint32_t>(n)));
        EXPECT_EQ(dma[n].a1, 0u);
        EXPECT_EQ(dma[n].a2, 0u);
        EXPECT_EQ(dma[n].arg(5), 0x800u);
        EXPECT_EQ(dma[n].arg(6), sample_dma_completions);
    }
}

TEST_F(SampleDmaTest, OddAddressReadsFromTheByteAfterTheEvenLineStart) {
    const uint32_t p = request(0x2345, 3);
    const uint32_t line = get(rdram(), sample_dma_state, dma_state::used_head);
    EXPECT_EQ(get(rdram(), line, dma_line::rom_start), 0x2344u);
    EXPECT_EQ(p, (get(rdram(), line, dma_line::buffer) & 0x1FFFFFFFu) + 1);
}

TEST_F(SampleDmaTest, LineLivesOneBuildPastItsLastUse) {
    request(0x4000, 8);                      // build k
    next_frame();
    EXPECT_EQ(starts(dma_state::used_head).size(), 1u);  // kept for build k + 1
    next_frame();
    EXPECT_TRUE(starts(dma_state::used_head).empty());   // released at build k + 2
    EXPECT_EQ(free_lines(), 32u);
    EXPECT_EQ(get(rdram(), sample_dma_requests), 0u);
}

TEST_F(SampleDmaTest, BookkeepingTakesOneCompletionPerRequestWithoutWaiting) {
    request(0x100, 8);
    request(0x3000, 8);
    prepare_sample_dma_for_frame(rdram(), ctx());
    const auto received = fakes_.calls_to(kernel::os::receive_message);
    ASSERT_EQ(received.size(), 2u);
    for (const auto& r : received) {
        EXPECT_EQ(r.a0, sample_dma_completions);
        EXPECT_EQ(r.a2, 0u);
    }
}

TEST_F(SampleDmaTest, ReleasedLinesGoBehindTheFreeListHead) {
    for (uint32_t i = 0; i < 32; ++i) request(i * 0x800, 8);
    EXPECT_EQ(free_lines(), 0u);
    next_frame();
    next_frame();
    next_frame();
    const auto free = starts(dma_state::free_head);
    ASSERT_EQ(free.size(), 32u);
    // The first released line became the head; each later one went right behind it.
    EXPECT_EQ(free.front(), 0u);
    EXPECT_EQ(free[1], 31u * 0x800);
    EXPECT_EQ(free.back(), 0x800u);
}

TEST_F(SampleDmaTest, MissWithNoFreeLineReusesTheOldestUsedLine) {
    for (uint32_t i = 0; i < 32; ++i) {
        request(i * 0x800, 8);
        set(rdram(), audio_frame_counter, get(rdram(), audio_frame_counter) + (i == 4 ? 0 : 1));
    }
    // Line 0 has the oldest stamp; the new line goes into order by ROM start.
    const uint32_t p = request(0x30000, 16);
    EXPECT_TRUE(reads_rom(p, 0x30000, 16));
    const auto used = starts(dma_state::used_head);
    ASSERT_EQ(used.size(), 32u);
    EXPECT_EQ(used.front(), 0x800u);
    EXPECT_EQ(used.back(), 0x30000u);
    EXPECT_TRUE(std::is_sorted(used.begin(), used.end()));
    const uint32_t q = request(0x10, 8);  // the oldest is now line 1's data
    EXPECT_TRUE(reads_rom(q, 0x10, 8));
    EXPECT_EQ(starts(dma_state::used_head).front(), 0x10u);
    EXPECT_EQ(starts(dma_state::used_head).size(), 32u);
}

TEST_F(SampleDmaTest, HeapArrayAllocatesCountTimesSize) {
    const uint32_t cur = get(rdram(), audio_heap, heap::cur);
    EXPECT_EQ(run(func_80072230, audio_heap, 3, 10), cur);
    EXPECT_EQ(get(rdram(), audio_heap, heap::cur), cur + 32);
}

// Random requests over a few frames against a model of which lines exist: every returned
// address reads the ROM's bytes, a request reloads only when no modelled line covers it, and
// the used list stays sorted.
TEST_F(SampleDmaTest, RandomRequestsReturnTheRomBytes) {
    std::mt19937 rng(13);
    struct ModelLine {
        uint32_t start, stamp;
    };
    std::vector<ModelLine> model;
    for (int frame = 0; frame < 40; ++frame) {
        const uint32_t counter = get(rdram(), audio_frame_counter);
        std::erase_if(model, [&](const ModelLine& l) { return l.stamp + 1 < counter; });
        for (int k = 0; k < 10; ++k) {
            const uint32_t a = (rng() % 24) * 0x300 + rng() % 0x40;
            const uint32_t length = 1 + rng() % 0x200;
            // The first line in ROM order starting at or below A that holds the request.
            std::stable_sort(model.begin(), model.end(), [](auto& x, auto& y) { return x.start < y.start; });
            ModelLine* hit = nullptr;
            for (auto& l : model) {
                if (l.start > a) break;
                if (a + length <= l.start + 0x800) {
                    hit = &l;
                    break;
                }
            }
            const uint32_t before = get(rdram(), sample_dma_requests);
            const uint32_t p = request(a, length);
            ASSERT_TRUE(reads_rom(p, a, length)) << "frame " << frame << " a " << a;
            EXPECT_EQ(get(rdram(), sample_dma_requests) - before, hit ? 0u : 1u);
            if (hit) hit->stamp = counter;
            else model.push_back({a & ~1u, counter});
        }
        const auto used = starts(dma_state::used_head);
        EXPECT_EQ(used.size(), model.size());
        EXPECT_TRUE(std::is_sorted(used.begin(), used.end()));
        EXPECT_EQ(used.size() + free_lines(), 32u);
        next_frame();
    }
}

} // namespace
} // namespace brelk::test
