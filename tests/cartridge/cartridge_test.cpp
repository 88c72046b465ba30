// The cartridge builder's core: spans that refuse to overlap, allocation around fixed spans, the
// writers' bounds, the asset's sorted name tables, and the whole description building.
#include <gtest/gtest.h>

#include "cartridge/assets.hpp"
#include "cartridge/cartridge.hpp"
#include "cartridge/game_cartridge.hpp"

namespace {

using namespace brelk::cartridge;

// Runs the action and turns its outcome into a string a test can compare: the message of a
// CartridgeError, or an empty string when nothing was thrown. Any other exception passes through
// and fails the test.
std::string error_of(auto&& action) {
    try {
        action();
    } catch (const CartridgeError& error) {
        return error.what();
    }
    return {};
}

uint32_t word_at(const std::vector<uint8_t>& bytes, uint32_t at) {
    // Each shifted byte is widened to uint32_t first, so a top byte of 0x80 or more never lands in
    // a signed int's sign bit. The indexing is unchecked: at + 3 must lie inside the vector.
    return (uint32_t{bytes[at]} << 24) | (uint32_t{bytes[at + 1]} << 16) | (uint32_t{bytes[at + 2]} << 8) | bytes[at + 3];
}

TEST(Cartridge, AnOverlappingSpanIsRefusedNamingBoth) {
    Cartridge cartridge(0x10000, 0x8000);
    cartridge.place(0x1000, 0x100, "first table");
    const struct {
        // Against [0x1000, 0x1100), in order: a start on its last byte, an end one byte inside it,
        // a span enclosing it, and the same span again.
        uint32_t offset, size;
    } overlaps[] = {{0x10FF, 4}, {0x0FFF, 2}, {0x0F00, 0x300}, {0x1000, 0x100}};
    for (const auto& o : overlaps) {
        const std::string message = error_of([&] { cartridge.place(o.offset, o.size, "second table"); });
        EXPECT_NE(message.find("'second table'"), std::string::npos) << message;
        EXPECT_NE(message.find("'first table' [0x1000, 0x1100)"), std::string::npos) << message;
    }
    // Ends are exclusive, so touching spans are allowed: 0x0FFC + 4 is exactly 0x1000. These two
    // also show that a refused span leaves no claim, since the refused [0x0F00, 0x1200) covers
    // both.
    EXPECT_EQ(error_of([&] { cartridge.place(0x1100, 4, "just after"); }), "");
    EXPECT_EQ(error_of([&] { cartridge.place(0x0FFC, 4, "just before"); }), "");
}

TEST(Cartridge, AllocationSkipsFixedSpansAndAligns) {
    Cartridge cartridge(0x10000, 0x8000);
    cartridge.place(0x8010, 0x20, "fixed");
    EXPECT_EQ(cartridge.allocate(0x10, "a").offset(), 0x8000u);
    // "a" ends at 0x8010, where the fixed span begins, so "b" has to start past that span's end,
    // 0x8010 + 0x20.
    EXPECT_EQ(cartridge.allocate(0x10, "b").offset(), 0x8030u);
    EXPECT_EQ(cartridge.allocate(3, "c", 64).offset(), 0x8040u);
    EXPECT_NE(error_of([&] { cartridge.allocate(0x10000, "too big"); }).find("no room"), std::string::npos);
}

TEST(Cartridge, WritesAreBigEndianAndBoundedByTheirSpan) {
    Cartridge cartridge(0x1000, 0x800);
    Region region = cartridge.place(0x100, 8, "record");
    region.u32(0, 0x11223344).u16(4, 0x5566).u8(6, 0x77);
    EXPECT_EQ(word_at(cartridge.bytes(), 0x100), 0x11223344u);
    EXPECT_EQ(cartridge.bytes()[0x104], 0x55);
    EXPECT_EQ(cartridge.bytes()[0x106], 0x77);
    // Offsets count from the region's start: four bytes at 6 would reach 10 in a span of 8.
    EXPECT_NE(error_of([&] { region.u32(6, 0); }).find("passes the end of 'record'"), std::string::npos);
    EXPECT_NE(error_of([&] { region.text(0, "far too long", 8); }).find("does not fit"), std::string::npos);
}

TEST(Cartridge, AnAssetsNameTablesAreSortedAndItsAddressesCarryTheSegment) {
    AssetBuilder asset("test", 6, 2);
    const uint32_t texels = asset.add_blob(std::vector<uint8_t>(32, 0xAB));
    EXPECT_EQ(texels >> 24, 6u);
    // Names go in against alphabetical order, so the checks below hold only if build() sorts them.
    asset.add_image({"ZETA", 4, 4, 2, ImageFormat::Rgba5551, texels, ""});
    asset.add_image({"ALPHA", 4, 4, 2, ImageFormat::Rgba5551, texels, ""});
    asset.add_object({"PUCK", 1.0f, {3}, {}});
    asset.add_object({"NET", 2.0f, {}, {}});
    const std::vector<uint8_t> bytes = asset.build();
    for (uint32_t header = 0; header < 0x20; header += 8) EXPECT_EQ(word_at(bytes, header) >> 24, 6u) << header;
    // The low 24 bits are the offset within the asset, which indexes the built bytes once the
    // segment is masked off.
    const uint32_t images = word_at(bytes, 0x10) & 0xFFFFFF, names = word_at(bytes, 0x00) & 0xFFFFFF;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[images])), "ALPHA");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[images + 32])), "ZETA");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[names])), "NET");
    EXPECT_EQ(word_at(bytes, images + 0x18), texels);
    EXPECT_NE(error_of([&] { AssetBuilder("short", 6, 3).build(); }).find("0 of its 3 objects"), std::string::npos);
}

TEST(Cartridge, TheGamesDescriptionBuildsWithoutOverlaps) {
    const Cartridge cartridge = build_game_cartridge();
    EXPECT_EQ(word_at(cartridge.bytes(), 0), 0x80371240u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&cartridge.bytes()[0x20]), 13), "BRELK 64 GAME");
    // Table entries are four bytes wide, so asset 21's is 84 bytes in.
    EXPECT_NE(word_at(cartridge.bytes(), rom_offset_of(asset_offsets) + 4 * 21), 0u) << "asset 21 has no stream";
}

} // namespace
