// ROM streams on the fixture: the LZSS items and ring rules, the double-buffered transfers, the
// bound on the output, and a round trip through an encoder of the stream format.
#include <cstdint>
#include <vector>

#include "game_fixture.hpp"

extern "C" {
// Decodes compressed streams through func_80007B40 and compares the bytes left in guest memory.
// Each run puts the stream at a fixed offset in a fake ROM; the fake transfer copies a block at
// once and counts it as pending, and the fake receive takes one off again. A test can therefore
// see which blocks were fetched, in what order, and whether a transfer was left uncollected at the
// return. Output also passes through a ring of 4096 bytes in guest memory, which one test seeds
// beforehand.
zirera_func_t func_80007B40;
}

namespace brelk::test::rom_stream_test {
namespace {

using namespace brelk::game;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t receive = 0x8008BE90, invalidate = 0x8008C5F0, start_pi_dma = 0x8008C6A0;
constexpr uint32_t queue = 0x800CA3A0, ring = 0x80160900, stream_rom = 0x2000;
constexpr uint32_t destination = 0x80250000;

class RomStreamTest : public GameTest {
protected:
    RomStreamTest() {
        fakes_.fake(invalidate);
        fakes_.fake(start_pi_dma, [this](uint8_t* rdram, zirera_context* c) {
            uint32_t sp = static_cast<uint32_t>(c->r29);
            uint32_t ram = read_u32(rdram, sp + 0x10), size = read_u32(rdram, sp + 0x14);
            uint32_t rom = arg_u32(c, 3);
            for (uint32_t i = 0; i < size; ++i) {
                // Transfers ask for whole blocks even when the stream ends inside one, so ROM past
                // its end reads as zero.
                write_u8(rdram, ram + i, rom + i < rom_.size() ? rom_[rom + i] : 0);
            }
            transfers_.push_back({rom, ram, size, read_u32(rdram, sp + 0x18)});
            ++pending_;
            set_result(c, 0u);
        });
        fakes_.fake(receive, [this](uint8_t* rdram, zirera_context* c) {
            if (arg_u32(c, 2) != 0) ++blocking_receives_;
            if (arg_u32(c, 0) != queue || pending_ == 0) {
                set_result(c, -1);
                return;
            }
            --pending_;
            write_u32(rdram, arg_u32(c, 1), 0);
            set_result(c, 0u);
        });
    }

    uint32_t run(const Bytes& stream, uint32_t dst = destination) {
        rom_.assign(stream_rom, 0xEE);
        rom_.insert(rom_.end(), stream.begin(), stream.end());
        set_arg(ctx(), 0, stream_rom);
        set_arg(ctx(), 1, dst);
        uint32_t sp = static_cast<uint32_t>(ctx()->r29);
        func_80007B40(rdram(), ctx());
        EXPECT_EQ(static_cast<uint32_t>(ctx()->r29), sp);
        return result_u32(ctx());
    }
    Bytes output(uint32_t count, uint32_t dst = destination) const {
        Bytes out;
        for (uint32_t i = 0; i < count; ++i) out.push_back(read_u8(rdram(), dst + i));
        return out;
    }
    void plant_ring(uint32_t position, const Bytes& bytes) { plant(ring + position, bytes); }

    struct Transfer {
        uint32_t rom, ram, size, queue;
    };
    Bytes rom_;
    std::vector<Transfer> transfers_;
    int pending_ = 0;
    int blocking_receives_ = 0;
};

struct ItemCase {
    const char* name;
    Bytes stream;
    Bytes expected;
};

TEST_F(RomStreamTest, ItemsFollowTheFlagBitsAndTheRingRules) {
    plant_ring(0x310, {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'});
    plant_ring(4095, {'Z'});
    // Flag bits are taken from the lowest up: 1 is a literal, 0 a two-byte reference. The first
    // byte holds the top four position bits and the length less two, the second the low eight
    // position bits, so 0x3F 0x10 copies 15 + 2 = 17 bytes from 0x310. Two zero bytes end the
    // stream, while 0x01 0x00 copies three bytes from position 0. The first output byte goes to
    // ring position 1, so 0x00 0x01 repeats it.
    const ItemCase cases[] = {
        {"end marker only", {0x00, 0x00, 0x00}, {}},
        {"eight literals then a fresh flag byte", {0xFF, 1, 2, 3, 4, 5, 6, 7, 8, 0x01, 9, 0x00, 0x00},
         {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"longest copy from an absolute position", {0x00, 0x3F, 0x10, 0x00, 0x00},
         {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e', 'f', 'g'}},
        {"copy just behind the write position repeats", {0x01, 'q', 0x00, 0x01, 0x00, 0x00}, {'q', 'q', 'q'}},
        {"copy from position zero reads what it stores", {0x00, 0x01, 0x00, 0x00, 0x00}, {0, 0, 0}},
        {"copy wraps from the last position to the first", {0x01, 'A', 0xF1, 0xFF, 0x00, 0x00}, {'A', 'Z', 0, 'A'}},
    };
    for (const auto& c : cases) {
        // Decoding overwrites these positions, so they are planted again for each case. A copy
        // that read ahead of its own stores would bring out 0x55.
        plant_ring(1, {0x55, 0x55, 0x55});
        fill_bytes(rdram(), destination, 0xCC, 32);
        uint32_t count = run(c.stream);
        EXPECT_EQ(output(count), c.expected) << c.name;
        EXPECT_EQ(read_u8(rdram(), destination + count), 0xCC) << c.name;
        EXPECT_EQ(pending_, 0) << c.name;
    }
    EXPECT_EQ(blocking_receives_, 0);
}

TEST_F(RomStreamTest, TransfersRunOneBlockAheadOfTheDecoder) {
    run({0x00, 0x00, 0x00});
    // Even a three-byte stream starts two transfers, since the second buffer is requested before
    // the first is used up. The buffers lie 2560 = 0xA00 bytes apart.
    ASSERT_EQ(transfers_.size(), 2u);
    EXPECT_EQ(transfers_[0].rom, stream_rom);
    EXPECT_EQ(transfers_[0].ram, 0x801B2000u);
    EXPECT_EQ(transfers_[0].size, 2560u);
    EXPECT_EQ(transfers_[0].queue, queue);
    EXPECT_EQ(transfers_[1].rom, stream_rom + 2560);
    EXPECT_EQ(transfers_[1].ram, 0x801B2A00u);
    auto dma = fakes_.calls_to(start_pi_dma)[0];
    EXPECT_EQ(dma.a0, 0x800C5FE0u);
    EXPECT_EQ(dma.a1, 0u);
    EXPECT_EQ(dma.a2, 0u);
    auto flush = fakes_.calls_to(invalidate);
    ASSERT_EQ(flush.size(), 2u);
    EXPECT_EQ(flush[0].a0, 0x801B2000u);
    EXPECT_EQ(flush[0].a1, 2560u);
    // The cache must be invalidated before the transfer starts, or stale lines could hide the new
    // bytes.
    EXPECT_EQ(fakes_.call_order()[0], invalidate);
}

TEST_F(RomStreamTest, ReferenceStraddlingTheBlockBoundaryIsReadWhole) {
    // 284 groups of eight literals fill bytes 0..2555; the next group's two literals take 2557
    // and 2558, so the reference lies at 2559 and 2560.
    Bytes stream, expected;
    for (int g = 0; g < 284; ++g) {
        stream.push_back(0xFF);
        for (int i = 0; i < 8; ++i) {
            uint8_t b = static_cast<uint8_t>('a' + (g + i) % 26);
            stream.push_back(b);
            expected.push_back(b);
        }
    }
    // Flag 0x03 gives two literals and then references. 0x03 0x01 copies 3 + 2 = 5 bytes from ring
    // position 1, where the first output byte went; after 2274 bytes the ring has not yet wrapped
    // over it.
    stream.insert(stream.end(), {0x03, 'X', 'Y', 0x03, 0x01, 0x00, 0x00});
    ASSERT_EQ(stream.size(), 2563u);
    expected.insert(expected.end(), {'X', 'Y'});
    for (int i = 0; i < 5; ++i) expected.push_back(expected[static_cast<std::size_t>(i)]);
    uint32_t count = run(stream);
    EXPECT_EQ(output(count), expected);
    EXPECT_EQ(transfers_.size(), 3u);
    EXPECT_EQ(pending_, 0);
}

TEST_F(RomStreamTest, EncodedDataRoundTripsAcrossManyBlocks) {
    Bytes input;
    uint32_t seed = 12345;
    const char* words[] = {"skate", "puck", "goal", "ice", "brelk", "team", "shirt", "net"};
    // The fixed seed makes the input the same on each run. At 30000 bytes it is over seven times
    // the ring size, so positions wrap repeatedly.
    while (input.size() < 30000) {
        seed = seed * 1103515245u + 12345u;
        const char* word = words[(seed >> 16) % 8];
        for (const char* p = word; *p; ++p) input.push_back(static_cast<uint8_t>(*p));
        if ((seed >> 24) % 2 == 0) input.push_back(static_cast<uint8_t>(seed >> 8));
        input.push_back(' ');
    }
    Bytes stream = lzss_stream(input);
    ASSERT_GT(stream.size(), 3u * 2560u);
    uint32_t count = run(stream);
    ASSERT_EQ(count, input.size());
    EXPECT_EQ(output(count), input);
    EXPECT_EQ(pending_, 0);
    // One transfer for each block the stream touches plus the one begun ahead: the 2563 bytes of
    // the straddling test give 2 + 1 = 3.
    EXPECT_EQ(transfers_.size(), (stream.size() + 2559) / 2560 + 1);
}

TEST_F(RomStreamTest, OutputStopsAtTheAssetHeapTop) {
    // The word holds the first address the output may not reach, so 8 of the 40 bytes are written
    // and the ninth stays zero. A transfer still outstanding at the early stop must be collected
    // too.
    write_u32(rdram(), 0x800C85E8, destination + 8);
    fill_bytes(rdram(), destination, 0, 16);
    Bytes input(40, 'k');
    input[0] = 'a';
    uint32_t count = run(lzss_stream(input));
    EXPECT_EQ(count, 8u);
    EXPECT_EQ(output(8), Bytes({'a', 'k', 'k', 'k', 'k', 'k', 'k', 'k'}));
    EXPECT_EQ(read_u8(rdram(), destination + 8), 0u);
    EXPECT_EQ(pending_, 0);
}

TEST_F(RomStreamTest, OverlongStreamStopsAtTheSecondaryAreaEnd) {
    // 320 literals into 100 bytes of room: the input buffers at 0x801B2000 bound the output.
    Bytes stream;
    // No end marker is added. The zeros read past the end would act as one, but not before 320
    // bytes, so a count of 100 can come from the bound alone.
    for (int g = 0; g < 40; ++g) {
        stream.push_back(0xFF);
        for (int i = 0; i < 8; ++i) stream.push_back('m');
    }
    uint32_t dst = 0x801B2000 - 100;
    uint32_t count = run(stream, dst);
    EXPECT_EQ(count, 100u);
    EXPECT_EQ(pending_, 0);
}

TEST_F(RomStreamTest, DestinationOutsideGuestMemoryReceivesNothing) {
    for (uint32_t dst : {0x00001000u, 0x7FFFFFF0u, 0xA0000000u}) {
        EXPECT_EQ(run({0x01, 'x', 0x00, 0x00}, dst), 0u) << std::hex << dst;
        EXPECT_EQ(pending_, 0);
    }
}

} // namespace
} // namespace brelk::test::rom_stream_test
