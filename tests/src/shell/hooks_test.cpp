// Game hooks that need no running game: raw reads past the ROM and the widescreen hooks.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "brelk/config.hpp"
#include "brelk/hooks.hpp"
#include "vesper/guest_memory.hpp"
#include "zirera/rom.hpp"
#include "zirera/runtime_state.hpp"

namespace hooks_test {
namespace {

// Calls the hooks directly on a small byte vector standing for guest memory and a zeroed register
// context, then reads back the memory and registers they changed. Raw reads are served from a tiny
// ROM set by the test, or from the open bus pattern beyond it. The widescreen hooks depend on
// process-wide state, the loaded aspect setting and the last output size, so their tests set both
// as needed before each group of checks.
TEST(GameHooks, RawReadPastTheRomGivesTheOpenBusPattern) {
    // The low 16 bits of the address fill the upper half, and the same plus 2 the lower half. The
    // last case shows the wrap: FFFE plus 2 is 0000, with no carry into the upper half.
    const struct {
        uint32_t address;
        uint32_t value;
    } cases[] = {{0x00FFB000u, 0xB000B002u}, {0x00FFB03Cu, 0xB03CB03Eu}, {0x0000FFFEu, 0xFFFE0000u}};
    for (const auto& c : cases) EXPECT_EQ(brelk::hooks::open_bus_value(c.address), c.value) << std::hex << c.address;
}

// Sign-extends the address as a 32-bit load does on a 64-bit MIPS: 0x80000010 becomes
// 0xFFFFFFFF80000010.
gpr guest_pointer(uint32_t address) { return static_cast<gpr>(static_cast<int64_t>(static_cast<int32_t>(address))); }

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

TEST(GameHooks, RawReadsGiveBigEndianRomWordsAndWarnAtMostSixteenTimesPastTheEnd) {
    zirera::set_rom_contents({0x80, 0x37, 0x12, 0x40, 0x00, 0x00, 0x00, 0x0F, 0xDE, 0xAD, 0xBE, 0xEF});
    std::vector<uint8_t> memory(0x100);
    zirera_context ctx{};
    const auto read = [&](uint32_t device_address) {
        ctx.r4 = device_address;
        ctx.r5 = guest_pointer(0x80000010u);
        // r4 carries the device address and r5 the guest address that receives the word. r2 starts
        // at 7 so that the 0 checked below must have been written by the hook.
        ctx.r2 = 7;
        osPiRawReadIo(memory.data(), &ctx);
        EXPECT_EQ(ctx.r2, 0u);
        return vesper::read_u32(memory.data(), 0x80000010u);
    };
    // Device address 0x10000000 is offset 0 of the ROM. The second read starts at offset 8 and
    // ends exactly at the 12 bytes set above.
    EXPECT_EQ(read(0x10000000u), 0x80371240u);
    EXPECT_EQ(read(0x10000008u), 0xDEADBEEFu);
    // The last whole word ends at the ROM's end; one byte further is past it.
    EXPECT_EQ(read(0x10000009u), brelk::hooks::open_bus_value(0x10000009u));

    testing::internal::CaptureStderr();
    // The warning count lasts across calls. Reads 0 to 14 use up the fifteen warnings left, and
    // read 15, at 00FFB000 + 60 = 00FFB03C, is the first silent one; its value must still be
    // right.
    for (uint32_t i = 0; i < 17; ++i) EXPECT_EQ(read(0x00FFB000u + 4 * i), brelk::hooks::open_bus_value(0x00FFB000u + 4 * i));
    const std::string log = testing::internal::GetCapturedStderr();
    // One warning went to the read above; fifteen more, then silence.
    EXPECT_EQ(count_of(log, "[brelk] osPiRawReadIo past ROM end: devAddr "), 15u) << log;
    EXPECT_NE(log.find("devAddr 00FFB000 -> open bus B000B002\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("devAddr 00FFB03C"), std::string::npos) << log;
}

// Loads the settings from a fresh folder whose graphics file selects the aspect ratio.
void load_settings_with_aspect(const char* aspect_ratio) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() /
        ("brelk-hooks-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::filesystem::create_directories(folder);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before load() reads it.
    std::ofstream(folder / "graphics.json") << "{\"aspect_ratio\": \"" << aspect_ratio << "\"}";
    zirera::set_app_folder_path(folder);
    brelk::config::load();
}

constexpr uint32_t scissor_address = 0x80000040u;
constexpr uint32_t frame_address = 0x80000080u;  // r29 of the caller; its x lies at +0xFC

struct ScissorCase {
    uint32_t x0, x1;          // quarter pixels before
    uint32_t wide_x0, wide_x1;  // after, with Expand
};

TEST(GameHooks, WidenScissorOpensTheFrameToTheFullWidthOnlyWhenExpanding) {
    // Each edge moves outwards by 48 quarter pixels, 12 pixels, and stops at 0 and 1280. So
    // 100..1000 becomes 52..1048, while 20..1240 would reach -28..1288 and is held to 0..1280.
    const ScissorCase cases[] = {{48, 1232, 0, 1280}, {0, 1280, 0, 1280}, {20, 1240, 0, 1280}, {100, 1000, 52, 1048}};
    for (const char* aspect : {"Original", "Expand"}) {
        load_settings_with_aspect(aspect);
        const bool expand = std::string(aspect) == "Expand";
        ASSERT_EQ(brelk::config::aspect_ratio_is_expand(), expand);
        for (const ScissorCase& c : cases) {
            SCOPED_TRACE(std::string(aspect) + " " + std::to_string(c.x0) + ".." + std::to_string(c.x1));
            std::vector<uint8_t> memory(0x200);
            // The set-scissor command with its y bounds and mode bits, which must stay.
            vesper::write_u32(memory.data(), scissor_address, 0xED000000u | (c.x0 << 12) | 0x028u);
            vesper::write_u32(memory.data(), scissor_address + 4, 0x02000000u | (c.x1 << 12) | 0x3B8u);
            zirera_context ctx{};
            ctx.r3 = guest_pointer(scissor_address);
            brelk::hooks::widen_scissor(memory.data(), &ctx);
            const uint32_t x0 = expand ? c.wide_x0 : c.x0;
            const uint32_t x1 = expand ? c.wide_x1 : c.x1;
            EXPECT_EQ(vesper::read_u32(memory.data(), scissor_address), 0xED000000u | (x0 << 12) | 0x028u);
            EXPECT_EQ(vesper::read_u32(memory.data(), scissor_address + 4), 0x02000000u | (x1 << 12) | 0x3B8u);
        }
    }
}

// Runs the hook on one x and returns the result. The casts through uint16_t carry negative
// positions unchanged, and the marker stored just after x shows a write that is too wide.
int16_t rescaled(int16_t x) {
    std::vector<uint8_t> memory(0x200);
    vesper::write_u16(memory.data(), frame_address + 0xFC, static_cast<uint16_t>(x));
    vesper::write_u16(memory.data(), frame_address + 0xFE, 0x1234);
    zirera_context ctx{};
    ctx.r29 = guest_pointer(frame_address);
    brelk::hooks::rescale_screen_x(memory.data(), &ctx);
    EXPECT_EQ(vesper::read_u16(memory.data(), frame_address + 0xFE), 0x1234) << "y is not the hook's";
    return static_cast<int16_t>(vesper::read_u16(memory.data(), frame_address + 0xFC));
}

TEST(GameHooks, RescaleScreenXPullsPositionsTowardsTheMiddleOfAWideOutput) {
    // At 16:9 the distance from the middle, 160, shrinks to (4/3) / (16/9) = 0.75 of itself: -200
    // gives 160 - 270 = -110. For 161 the result 160.75 loses its fraction and gives 160. The two
    // extremes check that the arithmetic does not overflow 16 bits.
    const struct {
        int16_t x, wide;
    } cases[] = {{0, 40}, {320, 280}, {160, 160}, {-200, -110}, {161, 160}, {32767, 24615}, {-32768, -24536}};

    load_settings_with_aspect("Expand");
    brelk::hooks::set_output_aspect(1920, 1080);
    for (const auto& c : cases) EXPECT_EQ(rescaled(c.x), c.wide) << c.x;
    // A zero-size swap chain keeps the last ratio.
    brelk::hooks::set_output_aspect(0, 1080);
    brelk::hooks::set_output_aspect(1920, 0);
    EXPECT_EQ(rescaled(0), 40);
    // No wider than 4:3, or the Original aspect: untouched.
    brelk::hooks::set_output_aspect(640, 480);
    for (const auto& c : cases) EXPECT_EQ(rescaled(c.x), c.x) << c.x;
    // The output is made wide again first, so that only the Original setting can be what leaves
    // the positions alone.
    brelk::hooks::set_output_aspect(1920, 1080);
    load_settings_with_aspect("Original");
    for (const auto& c : cases) EXPECT_EQ(rescaled(c.x), c.x) << c.x;
}

} // namespace
} // namespace hooks_test
