// The bank and sequence-table patchers: a synthetic bank file with shared records and zero
// entries, compared byte by byte with the image it must become.
#include <cstdint>
#include <vector>

#include "audio_test.hpp"

extern "C" {
zirera_func_t func_80090CD0, func_80090DC4, func_80090EC8;
}

namespace brelk::test::bank_formats_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::audio;

constexpr uint32_t file = 0x80230000, table_base = 0x00B00000, image_size = 0x400;

// A bank file image built as big-endian bytes, with the patched image it must become.
struct BankImage {
    std::vector<uint8_t> stored = std::vector<uint8_t>(image_size, 0);
    std::vector<uint8_t> patched = std::vector<uint8_t>(image_size, 0);
    void byte(uint32_t at, uint8_t v, int patched_v = -1) {
        stored[at] = v;
        patched[at] = patched_v < 0 ? v : static_cast<uint8_t>(patched_v);
    }
    void half(uint32_t at, uint16_t v) {
        byte(at, static_cast<uint8_t>(v >> 8));
        byte(at + 1, static_cast<uint8_t>(v));
    }
    void word(uint32_t at, uint32_t v, uint32_t becomes) {
        for (int i = 0; i < 4; ++i) {
            stored[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
            patched[at + i] = static_cast<uint8_t>(becomes >> (24 - 8 * i));
        }
    }
    void offset(uint32_t at, uint32_t v) { word(at, v, file + v); }
    void kept(uint32_t at, uint32_t v) { word(at, v, v); }
};

BankImage shared_bank() {
    BankImage b;
    b.half(0x00, 0x4231);
    b.half(0x02, 3);
    b.offset(0x04, 0x20);
    b.kept(0x08, 0);         // a zero bank entry stays 0
    b.offset(0x0C, 0x20);    // the same bank again: patched once
    // Bank: three programs, the percussion instrument shared with program 2.
    b.half(0x20, 3);
    b.byte(0x22, 0, 1);
    b.kept(0x24, 0xDEADBEEF);
    b.offset(0x28, 0x40);
    b.offset(0x2C, 0x60);
    b.kept(0x30, 0);
    b.offset(0x34, 0x40);
    // Instrument A: two sounds.
    b.byte(0x40, 100);
    b.byte(0x43, 0, 1);
    b.half(0x4E, 2);
    b.offset(0x50, 0x100);
    b.offset(0x54, 0x120);
    // Instrument B: the shared sound 0x120 and a sound sharing A's first sample.
    b.byte(0x63, 0, 1);
    b.half(0x6E, 2);
    b.offset(0x70, 0x120);
    b.offset(0x74, 0x140);
    // Sounds.
    for (uint32_t s : {0x100u, 0x120u, 0x140u}) {
        b.offset(s + 0x00, 0x200);
        b.offset(s + 0x04, s == 0x120 ? 0x218 : 0x210);
        b.offset(s + 0x08, s == 0x120 ? 0x340 : 0x300);
        b.byte(s + 0x0D, 90);
        b.byte(s + 0x0E, 0, 1);
    }
    // An ADPCM sample without a loop and with a zero codebook offset.
    b.word(0x300, 0x1000, table_base + 0x1000);
    b.kept(0x304, 100);
    b.byte(0x308, 0);
    b.byte(0x309, 0, 1);
    b.kept(0x30C, 0);
    b.offset(0x310, 0);
    // A raw sample with a loop; its word at +0x10 stays as stored.
    b.word(0x340, 0x2000, table_base + 0x2000);
    b.byte(0x348, 1);
    b.byte(0x349, 0, 1);
    b.offset(0x34C, 0x380);
    b.kept(0x350, 0x77);
    return b;
}

class BankFormatsTest : public AudioTest {
protected:
    std::vector<uint8_t> image() const {
        std::vector<uint8_t> out(image_size);
        for (uint32_t i = 0; i < image_size; ++i) out[i] = read_u8(rdram(), file + i);
        return out;
    }
};

TEST_F(BankFormatsTest, BankFilePatchesEverySharedRecordOnce) {
    const BankImage b = shared_bank();
    plant(file, b.stored);
    run(func_80090DC4, file, table_base);
    const std::vector<uint8_t> got = image();
    for (uint32_t i = 0; i < image_size; ++i) EXPECT_EQ(got[i], b.patched[i]) << "offset 0x" << std::hex << i;
}

TEST_F(BankFormatsTest, OtherMagicLeavesTheFileUntouched) {
    BankImage b = shared_bank();
    b.stored[1] = 0x32;
    plant(file, b.stored);
    const auto before = snapshot();
    run(func_80090DC4, file, table_base);
    EXPECT_TRUE(written_since(before).empty());
}

TEST_F(BankFormatsTest, InstrumentIsPatchedOnlyWhileItsFlagIsClear) {
    const BankImage b = shared_bank();
    plant(file, b.stored);
    run(func_80090CD0, file + 0x40, file, 0xFFFF, table_base);
    EXPECT_EQ(read_u32(rdram(), file + 0x50), file + 0x100);
    EXPECT_EQ(read_u32(rdram(), file + 0x300), table_base + 0x1000);
    const auto before = snapshot();
    run(func_80090CD0, file + 0x40, file, 0xFFFF, table_base);
    EXPECT_TRUE(written_since(before).empty());
}

TEST_F(BankFormatsTest, SequenceTableAddsTheBaseToEveryOffset) {
    constexpr uint32_t t = 0x80240000;
    plant(t, {0x12, 0x34, 0x00, 0x02, 0, 0, 0, 0x10, 0, 0, 1, 0, 0, 0, 0x20, 0, 0, 0, 2, 0, 0xAA, 0xAA, 0xAA, 0xAA});
    run(func_80090EC8, t, 0x00C00000);
    EXPECT_EQ(read_u16(rdram(), t), 0x1234);
    EXPECT_EQ(read_u32(rdram(), t + 4), 0x00C00010u);
    EXPECT_EQ(read_u32(rdram(), t + 8), 0x100u);
    EXPECT_EQ(read_u32(rdram(), t + 12), 0x00C02000u);
    EXPECT_EQ(read_u32(rdram(), t + 16), 0x200u);
    EXPECT_EQ(read_u32(rdram(), t + 20), 0xAAAAAAAAu);
}

} // namespace
} // namespace brelk::test::bank_formats_test
