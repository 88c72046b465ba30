// Cartridge DMA: byte placement, sizes, completion messages, the ROM's end and refused ranges.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "fakes.hpp"
#include "vesper/messages.hpp"
#include "zirera/pi.hpp"
#include "zirera/rom.hpp"

namespace pi_test {
namespace {

using zirera_test::guest_pointer;
using zirera_test::PostedMessage;

constexpr uint32_t rom_size = 0x400;
constexpr uint32_t queue = 0x80123450;

// Loads a small ROM with known bytes, clears the posted messages and turns SRAM off before each
// test. Transfers go into an area filled with 0xCC, so a test can check the bytes that should
// arrive as well as those around them that must stay.
class CartridgeDma : public ::testing::Test {
protected:
    void SetUp() override {
        rom.resize(rom_size);
        // Since 7 is odd, any 256 consecutive bytes all differ, so data copied from a slightly
        // wrong offset is noticed.
        for (uint32_t i = 0; i < rom_size; i++) rom[i] = static_cast<uint8_t>(i * 7 + 1);
        // The library receives its own copy, so a test that changes rom must hand it over again.
        zirera::set_rom_contents(std::vector<uint8_t>(rom));
        zirera_test::posted_messages.clear();
        zirera_test::fake_sram_allowed = false;
        std::memset(guest_pointer(area), 0xCC, area_size);
    }
    // Guest byte at guest address `address` (bytes live at address XOR 3).
    static uint8_t guest_byte(uint32_t address) { return *guest_pointer(address ^ 3); }

    static constexpr uint32_t area = 0x80200000;
    static constexpr uint32_t area_size = 0x1000;
    std::vector<uint8_t> rom;
};

TEST_F(CartridgeDma, ByteILandsAtAddressPlusIXor3) {
    // In the case {3, 2, 13}, ROM bytes 3 to 15 land at guest addresses area + 0x102 to area +
    // 0x10E. The first of them is stored at host offset 0x101 of the area, as 0x102 XOR 3 is
    // 0x101.
    const struct {
        uint32_t rom_offset, dram_offset, size;
    } cases[] = {
        {0, 0, 64}, {0, 0, 0}, {0, 0, 7}, {1, 0, 9}, {0, 1, 10}, {3, 2, 13}, {0x100, 0x40, 0x101},
    };
    for (const auto& c : cases) {
        std::memset(guest_pointer(area), 0xCC, area_size);
        zirera_test::posted_messages.clear();
        // Starting 0x100 bytes into the area leaves room on both sides where stray writes would
        // show.
        uint32_t dram = area + 0x100 + c.dram_offset;
        do_dma(zirera_test::guest_memory(), queue, dram, 0x10000000 + c.rom_offset, c.size, 0);
        for (uint32_t a = area; a < area + area_size; a++) {
            bool inside = a >= dram && a < dram + c.size;
            uint8_t expected = inside ? rom[c.rom_offset + (a - dram)] : 0xCC;
            ASSERT_EQ(guest_byte(a), expected) << "rom " << c.rom_offset << " dram " << c.dram_offset << " size "
                                               << c.size << " at 0x" << std::hex << a;
        }
        // A transfer of size 0 copies nothing but still posts its completion message.
        EXPECT_EQ(zirera_test::posted_messages, (std::vector<PostedMessage>{{queue, 0, false, vesper::kind_pi}}))
            << "size " << c.size;
    }
}

// Every vector form of the byte swap, at every alignment and across its step sizes.
TEST_F(CartridgeDma, EveryByteSwapFormPlacesEveryByte) {
    for (zirera::DmaKernels kernels : {zirera::DmaKernels::Sse2, zirera::DmaKernels::Avx2}) {
        // A form that cannot be selected is skipped, so the test also runs on processors without
        // it.
        if (!zirera::set_dma_kernels(kernels)) continue;
        for (uint32_t rom_offset : {0u, 1u, 3u})
            for (uint32_t dram_offset : {0u, 1u, 2u, 3u})
                for (uint32_t size : {15u, 16u, 31u, 63u, 64u, 65u, 127u, 128u, 129u, 200u, 0x3F0u}) {
                    std::memset(guest_pointer(area), 0xCC, area_size);
                    uint32_t dram = area + 0x100 + dram_offset;
                    do_dma(zirera_test::guest_memory(), queue, dram, 0x10000000 + rom_offset, size, 0);
                    for (uint32_t a = area; a < area + area_size; a++) {
                        bool inside = a >= dram && a < dram + size;
                        uint8_t expected = inside ? rom[rom_offset + (a - dram)] : 0xCC;
                        ASSERT_EQ(guest_byte(a), expected) << "kernels " << int(kernels) << " rom " << rom_offset
                                                           << " dram " << dram_offset << " size " << size;
                    }
                }
    }
    // The chosen form is global state, so later tests get the widest supported one back.
    zirera::set_dma_kernels(zirera::dma_kernels_supported(zirera::DmaKernels::Avx2) ? zirera::DmaKernels::Avx2
                                                                                     : zirera::DmaKernels::Sse2);
}

// The XOR 3 placement puts ROM byte 0 into the highest byte of a little-endian host word, so the
// host can load guest words without swapping them.
TEST_F(CartridgeDma, FirstRomWordReadsAsTheBigEndianWord) {
    rom[0] = 0x80, rom[1] = 0x37, rom[2] = 0x12, rom[3] = 0x40;
    zirera::set_rom_contents(std::vector<uint8_t>(rom));
    do_dma(zirera_test::guest_memory(), queue, area, 0x10000000, 4, 0);
    uint32_t word;
    std::memcpy(&word, guest_pointer(area), 4);
    EXPECT_EQ(word, 0x80371240u);
}

// Past the ROM's end the bus answers with the low half of the address in both halves of each
// word; nothing beyond the ROM buffer is read.
TEST_F(CartridgeDma, ReadsPastTheRomEndGiveOpenBusWords) {
    const struct {
        uint32_t rom_offset, size;
    } cases[] = {{rom_size - 8, 16}, {rom_size, 8}, {0x00FFB000, 12}, {rom_size - 2, 6}};
    for (const auto& c : cases) {
        std::memset(guest_pointer(area), 0xCC, area_size);
        zirera_test::posted_messages.clear();
        do_dma(zirera_test::guest_memory(), queue, area, 0x10000000 + c.rom_offset, c.size, 0);
        for (uint32_t i = 0; i < c.size; i++) {
            uint32_t offset = c.rom_offset + i;
            uint32_t pi = 0x10000000 + offset;
            uint32_t word_addr = pi & ~3u;
            uint32_t bus_word = (word_addr << 16) | ((word_addr + 2) & 0xFFFF);
            // Bytes come from the word's top end first: at 0x10FFB000 the word is 0xB000B002, so
            // byte 0 is 0xB0 and byte 3 is 0x02.
            uint8_t expected = offset < rom_size ? rom[offset] : static_cast<uint8_t>(bus_word >> (24 - 8 * (pi & 3)));
            ASSERT_EQ(guest_byte(area + i), expected) << "offset 0x" << std::hex << offset;
        }
        EXPECT_EQ(guest_byte(area + c.size), 0xCC);
        EXPECT_EQ(zirera_test::posted_messages.size(), 1u);
    }
    EXPECT_EQ(zirera::pi_open_bus_word(0x10FFB000), 0xB000B002u);
}

// An unknown device address is only logged, in either direction, and no completion message
// follows.
TEST_F(CartridgeDma, UnknownRegionCopiesNothingAndPostsNothing) {
    ::testing::internal::CaptureStderr();
    do_dma(zirera_test::guest_memory(), queue, area, 0x05000000, 16, 0);
    do_dma(zirera_test::guest_memory(), queue, area, 0x05000010, 16, 1);
    std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(errors,
              "[WARN] PI DMA read from unknown region, phys address 0x05000000\n"
              "[WARN] PI DMA write to unknown region, phys address 0x05000010\n");
    EXPECT_TRUE(zirera_test::posted_messages.empty());
    EXPECT_EQ(guest_byte(area), 0xCC);
}

TEST_F(CartridgeDma, RomWriteIsRefused) {
    // The refusal is an exception thrown before any message is posted, so the guest is never told
    // that the write completed.
    EXPECT_THROW(do_dma(zirera_test::guest_memory(), queue, area, 0x10000000, 4, 1), std::runtime_error);
    EXPECT_TRUE(zirera_test::posted_messages.empty());
}

TEST_F(CartridgeDma, SaveMemoryTransfersGoThroughTheSaveBuffer) {
    zirera_test::fake_sram_allowed = true;
    for (std::size_t i = 0; i < zirera_test::fake_save_memory.size(); i++) {
        zirera_test::fake_save_memory[i] = static_cast<uint8_t>(i ^ 0x5A);
    }
    // The device address 0x08000100 is offset 0x100 in save memory. The odd guest address checks
    // that bytes are placed one by one with XOR 3, not as whole words.
    do_dma(zirera_test::guest_memory(), queue, area + 1, 0x08000100, 10, 0);
    for (uint32_t i = 0; i < 10; i++) {
        EXPECT_EQ(guest_byte(area + 1 + i), static_cast<uint8_t>((0x100 + i) ^ 0x5A)) << i;
    }
    // The source bytes are stored with the same XOR 3, so save memory must receive them in plain
    // order.
    for (uint32_t i = 0; i < 6; i++) *guest_pointer((area + 0x200 + i) ^ 3) = static_cast<uint8_t>(0xA0 + i);
    do_dma(zirera_test::guest_memory(), queue, area + 0x200, 0x08000040, 6, 1);
    for (uint32_t i = 0; i < 6; i++) {
        EXPECT_EQ(zirera_test::fake_save_memory[0x40 + i], 0xA0 + i) << i;
    }
    EXPECT_EQ(zirera_test::posted_messages.size(), 2u);
}

TEST_F(CartridgeDma, StartDmaReplacementTakesItsArgumentsFromRegistersAndStack) {
    uint32_t sp = 0x80300000;
    // Whole aligned words lie in host order in guest memory, so they are copied without the XOR
    // that single bytes need.
    auto put_word = [](uint32_t address, uint32_t value) { std::memcpy(guest_pointer(address), &value, 4); };
    put_word(sp + 0x10, area);
    put_word(sp + 0x14, 8);
    put_word(sp + 0x18, queue);
    zirera_context ctx{};
    ctx.r6 = 0;
    ctx.r7 = 0xB0000100;  // any device address is a ROM offset
    // Guest registers hold addresses sign-extended to 64 bits, so the stack pointer becomes
    // 0xFFFFFFFF80300000.
    ctx.r29 = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(sp)));
    // A value other than 0 beforehand proves that the call itself sets the result to 0.
    ctx.r2 = 77;
    os_start_pi_dma(zirera_test::guest_memory(), &ctx);
    for (uint32_t i = 0; i < 8; i++) EXPECT_EQ(guest_byte(area + i), rom[0x100 + i]) << i;
    EXPECT_EQ(ctx.r2, 0u);
    EXPECT_EQ(zirera_test::posted_messages, (std::vector<PostedMessage>{{queue, 0, false, vesper::kind_pi}}));
}

TEST_F(CartridgeDma, CodeImageCopyPostsNoMessage) {
    // The guest address arrives sign-extended and means the same place as area.
    zirera::read_rom(zirera_test::guest_memory(), 0xFFFFFFFF80200000ull, 0x10000010, 32);
    for (uint32_t i = 0; i < 32; i++) EXPECT_EQ(guest_byte(area + i), rom[0x10 + i]) << i;
    EXPECT_TRUE(zirera_test::posted_messages.empty());
}

using CartridgeDmaDeathTest = CartridgeDma;

// Each call runs in a child process, because a refused range ends the program. The first range
// would end at 0xA0000010, 16 bytes past the window; the second starts 4 bytes below it; the third
// starts inside but is as long as the whole window.
TEST_F(CartridgeDmaDeathTest, GuestRangesOutsideTheWindowAreRefused) {
    uint8_t* rdram = zirera_test::guest_memory();
    EXPECT_EXIT(do_dma(rdram, queue, 0x9FFFFFF0, 0x10000000, 0x20, 0), ::testing::ExitedWithCode(1),
                "guest address 0x9FFFFFF0 lies outside guest memory");
    EXPECT_EXIT(do_dma(rdram, queue, 0x7FFFFFFC, 0x10000000, 4, 0), ::testing::ExitedWithCode(1),
                "guest address 0x7FFFFFFC lies outside guest memory");
    EXPECT_EXIT(zirera::read_rom(rdram, 0x80001C00ull, 0x10001000, 0x20000000), ::testing::ExitedWithCode(1),
                "guest address 0x80001C00 lies outside");
}

// Relies on SetUp having turned fake_sram_allowed off. The expected text covers both the reason
// and the exit line that follows it.
TEST_F(CartridgeDmaDeathTest, SaveMemoryWithoutSramSaveTypeEndsTheProgram) {
    EXPECT_EXIT(do_dma(zirera_test::guest_memory(), queue, area, 0x08000000, 4, 0), ::testing::ExitedWithCode(1),
                "Attempted to use SRAM saving with other save type\nExiting with exit status '1'. Function do_dma");
}

} // namespace
} // namespace pi_test
