// The asset heap and loader on a synthetic ROM of LZSS assets: caching, relocation,
// registration and segments, the secondary area, resets and frees, sound-name tables, the
// special assets, the roster trade (cyclic records included) and the refused requests.
#include <cstdint>
#include <string>
#include <vector>

#include "game_fixture.hpp"
#include "front_end/services.hpp"
#include "kernel/services.hpp"

extern "C" {
// Exercises the heap and loader on assets built in memory and put into a synthetic ROM as
// compressed streams. asset_bytes makes an asset whose pointers carry a segment number,
// plant_asset gives it a ROM offset, load requests it by number, and the tests then read slots,
// segment table, registry count and heap bounds. The fixture ends its set-up with the heap
// initialisation that the loads depend on. TradeTest adds a league, two team assets and trade
// records, so that loading one team can also draw on another's asset.
zirera_func_t func_8002BBA0, func_8002BFF0, func_8002C0A4, func_8002C554, func_8002C6DC, func_8002C87C, func_8002C9A4,
    func_8002C9B8;
}

namespace brelk::test::asset_loader_test {
namespace {

using namespace brelk::game;
namespace kernel = brelk::game::kernel;

constexpr uint32_t asset_offsets = 0x800A44B4, sound_offsets = 0x800A4470;
constexpr uint32_t asset_slots = 0x800C8388, sound_slots = 0x800C8340;
// The main heap is used upwards from bottom and downwards from top; base is where a reset puts
// bottom back to. The cursor belongs to the separate secondary area, which lies below the main
// heap.
constexpr uint32_t bottom = 0x800C85E0, base = 0x800C85E4, top = 0x800C85E8, cursor = 0x800C85EC;
constexpr uint32_t directory_count = 0x801393E0;
constexpr uint32_t image_tables = 0x801392E0;
constexpr uint32_t league_address = 0x80700000;

struct Image {
    std::string name;
    uint16_t width, height;
    uint8_t fill;
};

void put_u32(std::vector<uint8_t>& out, std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
void put_u16(std::vector<uint8_t>& out, std::size_t at, uint16_t v) {
    out[at] = static_cast<uint8_t>(v >> 8);
    out[at + 1] = static_cast<uint8_t>(v);
}

// An asset of segment `segment`: one object (its first pointer at the image table, the others 0),
// the images sorted by name with their pixel bytes, no events or data records.
std::vector<uint8_t> asset_bytes(uint32_t segment, std::vector<Image> images) {
    // The header ends at 0x20, so the object's name lies at 0x54, the image records at 0x6C and,
    // with one image, the pixels at 0x8C. A 4 by 2 image has 8 bytes and takes 16.
    const uint32_t objects = 0x20, names = objects + 52, image_records = names + 24, pixels = image_records + 32 * static_cast<uint32_t>(images.size());
    uint32_t size = pixels;
    for (const Image& i : images) size += (uint32_t{i.width} * i.height + 15) & ~15u;
    std::vector<uint8_t> out(size + 16, 0);
    // A pointer has the segment in its top byte and the offset in the low 24 bits. A word of 0
    // means no table and must stay 0 when the loader relocates.
    const uint32_t s = segment << 24;
    put_u32(out, 0x00, s | names);
    put_u32(out, 0x04, 1);
    put_u32(out, 0x08, 0);
    put_u32(out, 0x10, s | image_records);
    put_u32(out, 0x14, static_cast<uint32_t>(images.size()));
    put_u32(out, 0x18, 0);
    put_u32(out, objects + 0x0C, s | image_records);
    out[names] = 'o';
    uint32_t at = pixels;
    for (std::size_t k = 0; k < images.size(); ++k) {
        const uint32_t r = image_records + 32 * static_cast<uint32_t>(k);
        // Images are written in the order given, so callers list them by name. A name must stay
        // under 16 characters or it would run into the width.
        for (std::size_t c = 0; c < images[k].name.size(); ++c) out[r + c] = static_cast<uint8_t>(images[k].name[c]);
        put_u16(out, r + 0x10, images[k].width);
        put_u16(out, r + 0x12, images[k].height);
        put_u32(out, r + 0x18, s | at);
        for (uint32_t b = 0; b < uint32_t{images[k].width} * images[k].height; ++b) out[at + b] = images[k].fill;
        at += (uint32_t{images[k].width} * images[k].height + 15) & ~15u;
    }
    return out;
}

class AssetLoaderTest : public GameTest {
protected:
    AssetLoaderTest() : stream_(fakes_, rom_) {
        load_game_code();
        fakes_.fake(kernel::graphics::set_up_model);
        fakes_.fake(kernel::load_animation_set);
        fakes_.fake(kernel::load_animation_set_b);
        func_8002C9B8(rdram(), ctx());
    }
    // Asset n as a literal-only stream at its own ROM offset.
    void plant_asset(uint32_t n, const std::vector<uint8_t>& bytes, uint32_t offsets = asset_offsets) {
        const uint32_t rom = next_rom_;
        // The step is more than twice the data's size and a multiple of 0x1000: 172 bytes give 344
        // + 0x1000, cut to 0x1000. That leaves room for what the stream adds to its literals.
        next_rom_ += (static_cast<uint32_t>(bytes.size()) * 2 + 0x1000) & ~0xFFFu;
        plant_rom(rom, literal_stream(bytes));
        plant_game_value<uint32_t>(offsets + 4 * n, rom);
    }
    void load(int32_t n, int32_t mode) {
        set_arg(ctx(), 0, static_cast<uint32_t>(n));
        set_arg(ctx(), 1, static_cast<uint32_t>(mode));
        func_8002C0A4(rdram(), ctx());
    }
    uint32_t slot(uint32_t n) const { return read_u32(rdram(), asset_slots + 4 * n); }
    uint32_t word(uint32_t a) const { return read_u32(rdram(), a); }
    // The pixel bytes of the image named `name` in a loaded asset.
    uint32_t pixels_of(uint32_t asset, const std::string& name) const {
        // The header still holds the segment form after a load, so the offset is masked out and
        // added to the asset, while the record's own pixel pointer is already an address. A
        // missing name gives 0.
        const uint32_t records = (word(asset + 0x10) & 0xFFFFFF) + asset;
        for (uint32_t k = 0; k < word(asset + 0x14); ++k) {
            if (read_string(records + 32 * k, 24) == name) return word(records + 32 * k + 0x18);
        }
        return 0;
    }

    RomStreamFakes stream_;
    uint32_t next_rom_ = 0x10000;
};

TEST_F(AssetLoaderTest, LoadRelocatesRegistersAndPublishesItsSegment) {
    plant_asset(30, asset_bytes(5, {{"img", 4, 2, 0xAA}}));
    load(30, 0);
    const uint32_t asset = slot(30);
    ASSERT_EQ(asset, 0x80200000u);  // team assets never go to the secondary area
    EXPECT_EQ(word(kernel::segment_table + 4 * 5), asset);
    EXPECT_EQ(read_u16(rdram(), 0x800C8518 + 60), 5);
    const uint32_t images = asset + 0x20 + 52 + 24, pixels = images + 32;
    EXPECT_EQ(word(image_tables), images);
    EXPECT_EQ(word(image_tables + 4), 1u);
    EXPECT_EQ(word(0x80139400), asset + 0x20);  // object records
    EXPECT_EQ(word(0x80139260), 0u);            // no events: 0 stays 0
    EXPECT_EQ(word(images + 0x18), pixels);
    EXPECT_EQ(read_u8(rdram(), word(images + 0x18)), 0xAA);
    EXPECT_EQ(word(asset + 0x20 + 0x0C), images);
    EXPECT_EQ(word(asset + 0x20 + 0x18), 0u);
    EXPECT_EQ(word(asset + 0x10) >> 24, 5u);  // the header keeps its segment form
    EXPECT_EQ(read_s32(rdram(), directory_count), 1);

    // Asked again: nothing is decompressed, it is registered once more, its segment republished.
    const int transfers = stream_.transfers();
    // Clearing the entry first proves that the cached request publishes the segment again.
    write_u32(rdram(), kernel::segment_table + 4 * 5, 0);
    load(30, 0);
    EXPECT_EQ(stream_.transfers(), transfers);
    EXPECT_EQ(read_s32(rdram(), directory_count), 2);
    EXPECT_EQ(word(kernel::segment_table + 4 * 5), asset);
    EXPECT_EQ(word(images + 0x18), pixels);  // not relocated twice
}

TEST_F(AssetLoaderTest, SecondaryAreaKeepsSmallAssetsAcrossResets) {
    plant_asset(3, asset_bytes(3, {{"a", 2, 2, 1}}));
    plant_asset(4, asset_bytes(4, {{"b", 2, 2, 2}}));
    load(3, 0);
    EXPECT_GE(slot(3), 0x80162900u);
    EXPECT_LT(slot(3), 0x801B2000u);
    EXPECT_EQ(word(bottom), 0x80200000u);
    // With the secondary area full the next one lands in the main area.
    write_u32(rdram(), cursor, 0x801B2000 - 0x20);
    load(4, 0);
    EXPECT_EQ(slot(4), 0x80200000u);
    write_u32(rdram(), kernel::segment_table + 4 * 9, 0x80100000);  // below the base: kept
    // The reset drops what lies in the main heap: asset 4 and its segment go, while asset 3 in the
    // secondary area and the planted 0x80100000 are below 0x80200000 and stay.
    func_8002C554(rdram(), ctx());
    EXPECT_NE(slot(3), 0u);
    EXPECT_EQ(slot(4), 0u);
    EXPECT_EQ(word(kernel::segment_table + 4 * 4), 0u);
    EXPECT_NE(word(kernel::segment_table + 4 * 3), 0u);
    EXPECT_EQ(word(kernel::segment_table + 4 * 9), 0x80100000u);
    EXPECT_EQ(word(bottom), 0x80200000u);
    EXPECT_EQ(word(top), 0x803D1E80u);
}

TEST_F(AssetLoaderTest, PinnedAssetsSurviveResets) {
    plant_asset(40, asset_bytes(6, {{"p", 2, 2, 1}}));
    plant_asset(41, asset_bytes(7, {{"q", 2, 2, 1}}));
    load(40, 0);
    // This moves the base up to the current bottom, so the reset stops above asset 40 and drops
    // asset 41.
    func_8002C9A4(rdram(), ctx());
    load(41, 0);
    func_8002C554(rdram(), ctx());
    EXPECT_NE(slot(40), 0u);
    EXPECT_EQ(slot(41), 0u);
    EXPECT_EQ(word(bottom), word(base));
}

TEST_F(AssetLoaderTest, SpecialAssetsAreDecompressedOnEveryRequest) {
    plant_asset(22, std::vector<uint8_t>(64, 0x22));
    plant_asset(20, std::vector<uint8_t>(64, 0x20));
    plant_asset(21, std::vector<uint8_t>(64, 0x21));
    plant_asset(23, std::vector<uint8_t>(64, 0x23));
    load(22, 0);
    load(22, 1);
    auto models = fakes_.calls_to(kernel::graphics::set_up_model);
    ASSERT_EQ(models.size(), 2u);
    // Two requests give two different blocks: the asset gets no slot, so there is nothing to
    // reuse.
    EXPECT_NE(models[0].a0, models[1].a0);
    EXPECT_EQ(models[0].a1, 0x800CC5A0u);
    EXPECT_EQ(slot(22), 0u);
    EXPECT_EQ(read_s32(rdram(), directory_count), 0);
    fakes_.clear_calls();
    load(20, 0);
    models = fakes_.calls_to(kernel::graphics::set_up_model);
    ASSERT_EQ(models.size(), 2u);
    EXPECT_EQ(models[0].a1, 0x800CC570u);
    EXPECT_EQ(models[1].a1, 0x800CC5D0u);
    load(21, 0);
    load(23, 0);
    EXPECT_EQ(fakes_.calls_to(kernel::load_animation_set_b).size(), 1u);
    EXPECT_EQ(fakes_.calls_to(kernel::load_animation_set).size(), 1u);
}

TEST_F(AssetLoaderTest, SoundNameTables) {
    std::vector<uint8_t> table(4 + 2 * 20, 0);
    // The table is a count followed by records of 20 bytes, whose first word is an offset from the
    // table's start.
    put_u32(table, 0, 2);
    put_u32(table, 4, 0x30);
    put_u32(table, 24, 0x40);
    plant_asset(6, table, sound_offsets);
    plant_asset(6, asset_bytes(2, {{"s", 2, 2, 1}}));
    load(6, -1);  // the table alone
    const uint32_t t = read_u32(rdram(), sound_slots + 24);
    ASSERT_NE(t, 0u);
    EXPECT_EQ(slot(6), 0u);
    EXPECT_EQ(word(0x800EA0FC), t);
    EXPECT_EQ(word(0x800EA0F8), t + 4);
    EXPECT_EQ(word(t + 4), t + 0x30);
    EXPECT_EQ(word(t + 24), t + 0x40);
    load(6, 1);  // the asset, then the table again (cached)
    EXPECT_NE(slot(6), 0u);
    EXPECT_EQ(read_u32(rdram(), sound_slots + 24), t);
    // A second relocation would have added the table's address twice.
    EXPECT_EQ(word(t + 4), t + 0x30);
}

TEST_F(AssetLoaderTest, RequestsOutsideTheTablesAreRefused) {
    // The asset slots run from 0x800C8388 to the segment halfwords at 0x800C8518, which makes 100
    // words, and the sound offsets from 0x800A4470 to 0x800A44B4, which makes 17. So 100 and 17
    // are the first numbers past the ends; 17 is refused here because mode -1 asks for the sound
    // table alone.
    for (auto [n, mode] : {std::pair{100, 0}, std::pair{-1, 0}, std::pair{17, -1}, std::pair{200, 1}}) {
        auto before = snapshot();
        testing::internal::CaptureStderr();
        load(n, mode);
        std::string line = testing::internal::GetCapturedStderr();
        EXPECT_NE(line.find("outside the loader's table"), std::string::npos) << n;
        EXPECT_TRUE(written_since(before).empty()) << n;
    }
}

TEST_F(AssetLoaderTest, HeapOverrunAndAFullRegistryEndTheProgram) {
    plant_asset(30, asset_bytes(5, {{"img", 4, 2, 0xAA}}));
    // EXPECT_EXIT runs its statement in a child process, so the altered bounds do not reach the
    // later statements. From the bottom, 0x80200000 + 0x100 passes top; from the top, 0x80200080 -
    // 0x100 falls under bottom.
    EXPECT_EXIT(
        {
            write_u32(rdram(), top, 0x80200080);
            set_arg(ctx(), 0, 0x100);
            set_arg(ctx(), 1, 0);
            set_arg(ctx(), 2, 0);
            func_8002BFF0(rdram(), ctx());
        },
        ::testing::ExitedWithCode(1), "bottom 0x80200100 above top 0x80200080");
    EXPECT_EXIT(
        {
            write_u32(rdram(), top, 0x80200080);
            set_arg(ctx(), 0, 0x100);
            set_arg(ctx(), 1, 1);
            func_8002BFF0(rdram(), ctx());
        },
        ::testing::ExitedWithCode(1), "bottom 0x80200000 above top 0x801FFF80");
    EXPECT_EXIT(
        {
            write_u32(rdram(), directory_count, 16);
            load(30, 0);
        },
        ::testing::ExitedWithCode(1), "Registry full: directory 16");
}

TEST_F(AssetLoaderTest, AllocationRoundsAndPicksItsArea) {
    // Sizes round up to 16: 1 takes 0x10 and 0x11 takes 0x20. A block from the top returns the
    // lowered top, 0x803D1E80 - 0x20 = 0x803D1E60; the other two return the old position and move
    // it up.
    struct Case {
        uint32_t size, from_top, secondary;
        uint32_t result, bottom_after, top_after, cursor_after;
    };
    const Case cases[] = {
        {1, 0, 0, 0x80200000, 0x80200010, 0x803D1E80, 0x80162900},
        {0x20, 1, 0, 0x803D1E60, 0x80200000, 0x803D1E60, 0x80162900},
        {0x11, 0, 1, 0x80162900, 0x80200000, 0x803D1E80, 0x80162920},
    };
    for (const Case& c : cases) {
        func_8002C9B8(rdram(), ctx());
        set_arg(ctx(), 0, c.size);
        set_arg(ctx(), 1, c.from_top);
        set_arg(ctx(), 2, c.secondary);
        func_8002BFF0(rdram(), ctx());
        EXPECT_EQ(result_u32(ctx()), c.result) << c.size;
        EXPECT_EQ(word(bottom), c.bottom_after);
        EXPECT_EQ(word(top), c.top_after);
        EXPECT_EQ(word(cursor), c.cursor_after);
    }
    // A block exactly as large as what is left of the secondary area goes to the bottom.
    func_8002C9B8(rdram(), ctx());
    write_u32(rdram(), cursor, 0x801B2000 - 0x40);
    set_arg(ctx(), 0, 0x40);
    set_arg(ctx(), 1, 0);
    set_arg(ctx(), 2, 1);
    func_8002BFF0(rdram(), ctx());
    EXPECT_EQ(result_u32(ctx()), 0x80200000u);
}

TEST_F(AssetLoaderTest, FreeAllWaitsForTheGraphicsTasksThenResets) {
    fakes_.fake(brelk::game::graphics::reset_scene);
    plant_asset(30, asset_bytes(5, {{"img", 4, 2, 0xAA}}));
    load(30, 0);
    // With tasks queued the routine has to yield; the hook counts three yields by the time it
    // returns.
    write_u16(rdram(), kernel::gfx_tasks_queued, 2);
    IdleYieldHook hook(3);
    set_arg(ctx(), 0, 0x80123450);
    set_arg(ctx(), 1, 7);
    func_8002C6DC(rdram(), ctx());
    EXPECT_EQ(hook.calls(), 3);
    EXPECT_EQ(read_s32(rdram(), directory_count), 0);
    EXPECT_EQ(word(0x801393E4), 0x80123450u);
    EXPECT_EQ(word(0x801393E8), 7u);
    EXPECT_EQ(fakes_.calls_to(brelk::game::graphics::reset_scene).size(), 1u);
    EXPECT_EQ(slot(30), 0u);
}

TEST_F(AssetLoaderTest, ReloadIntoABufferRelocatesAgainstIt) {
    plant_asset(30, asset_bytes(5, {{"img", 4, 2, 0xAA}}));
    load(30, 0);
    const uint32_t buffer = slot(30);
    // Both assets have the same size, so 31 fits the buffer of 30, and its pointers must be
    // relocated against that buffer. The old owner loses its slot, and the count stays at 1
    // instead of rising to 2.
    plant_asset(31, asset_bytes(5, {{"img", 4, 2, 0xBB}}));
    set_arg(ctx(), 0, 31);
    set_arg(ctx(), 1, buffer);
    set_arg(ctx(), 2, 0);
    func_8002C87C(rdram(), ctx());
    EXPECT_EQ(slot(30), 0u);
    EXPECT_EQ(slot(31), buffer);
    EXPECT_EQ(read_u8(rdram(), pixels_of(buffer, "img")), 0xBB);
    EXPECT_EQ(read_s32(rdram(), directory_count), 1);
}

TEST_F(AssetLoaderTest, UndoOfTheLatestLoad) {
    write_u32(rdram(), asset_slots + 4 * 8, 0x80201000);
    write_u32(rdram(), directory_count, 3);
    write_u32(rdram(), bottom, 0x80202000);
    set_arg(ctx(), 0, 8);
    set_arg(ctx(), 1, 0x80201000);
    set_arg(ctx(), 2, 0x80170000);
    func_8002BBA0(rdram(), ctx());
    EXPECT_EQ(slot(8), 0u);
    // Bottom goes back to the start of the undone asset. That suits the latest load alone, as
    // undoing an earlier one would also give up the blocks after it.
    EXPECT_EQ(word(bottom), 0x80201000u);
    EXPECT_EQ(read_s32(rdram(), directory_count), 2);
}

// The roster trade: team 2's images take the traded players' images from team 3 and back.
class TradeTest : public AssetLoaderTest {
protected:
    TradeTest() {
        // Profiles: 10 (shirt 5) and 11 (shirt 6) play for team 2, 12 (shirt 8) and 20 (shirt 7) for team 3.
        std::vector<PlayerProfileData> profiles(21);
        profiles[10].jersey = 5;
        profiles[11].jersey = 6;
        profiles[12].jersey = 8;
        profiles[20].jersey = 7;
        std::vector<LeagueTeamData> teams(4);
        teams[2].short_name = "TB";
        teams[3].short_name = "TC";
        teams[2].players[2] = 10;  // skater slot 0
        teams[3].players[2] = 12;
        plant_league(rdram(), league_address, league_block_bytes(teams, profiles));
        // The format joins a team's short name and a shirt number into an image name: "TB" and 5
        // give "TB5".
        plant_game_data(0x800ACB70, {'%', 's', '%', 'd', 0});
        plant_game_data(0x800ACB78, {'%', 's', '%', 'd', 0});
        // 0xFFFF marks a trade record without a team and 0xFF a slot without a source, so both
        // records begin empty and trade fills slot 0 alone.
        for (uint32_t r = 0; r < 2; ++r) {
            plant_halfword(0x800E3598 + 2 * r, 0xFFFF);
            for (uint32_t k = 0; k < 15; ++k) plant_byte(0x800E35E0 + 15 * r + k, 0xFF);
        }
        plant_asset(29, asset_bytes(4, {{"TB5", 2, 2, 0x25}, {"TB6", 2, 2, 0x26}}));
        plant_asset(30, asset_bytes(5, {{"TC7", 2, 2, 0x37}, {"TC8", 2, 2, 0x38}}));
    }
    // Record r: team t's skater slot 0 comes from team s, player p.
    void trade(uint32_t r, int16_t t, int8_t s, int16_t p) {
        // A record is spread over separate arrays: a halfword for the team, 15 bytes for the
        // source teams and 15 halfwords for the players, hence the steps of 2, 15 and 30.
        plant_halfword(0x800E3598 + 2 * r, static_cast<uint16_t>(t));
        plant_byte(0x800E35E0 + 15 * r, static_cast<uint8_t>(s));
        plant_halfword(0x800E35A0 + 30 * r, static_cast<uint16_t>(p));
    }
};

TEST_F(TradeTest, NothingIsCopiedWithTheOptionClear) {
    trade(0, 2, 3, 20);
    plant_byte(0x800C7206, 0);
    load(29, 0);
    EXPECT_EQ(read_u8(rdram(), pixels_of(slot(29), "TB5")), 0x25);
    EXPECT_EQ(slot(30), 0u);
}

TEST_F(TradeTest, TradedImagesAreCopiedAndTheHeapIsAsBefore) {
    trade(0, 2, 3, 20);
    plant_byte(0x800C7206, 1);
    load(29, 0);
    const uint32_t asset = slot(29);
    // Slot 0 of team 2 is player 10 with shirt 5, so "TB5" is the destination; player 20 of team 3
    // wears 7, so "TC7" with 0x37 is the source. Offset 3 is the last pixel of the 2 by 2 image.
    EXPECT_EQ(read_u8(rdram(), pixels_of(asset, "TB5")), 0x37);
    EXPECT_EQ(read_u8(rdram(), pixels_of(asset, "TB5") + 3), 0x37);
    EXPECT_EQ(read_u8(rdram(), pixels_of(asset, "TB6")), 0x26);
    EXPECT_EQ(slot(30), 0u);
    EXPECT_EQ(read_s32(rdram(), directory_count), 1);
    // The asset's 220 bytes round up to 224, so bottom ends at asset + 0xE0: the other team's
    // asset was needed just for the copy, and its space was given back.
    EXPECT_EQ(word(bottom), asset + ((static_cast<uint32_t>(asset_bytes(4, {{"TB5", 2, 2, 0}, {"TB6", 2, 2, 0}}).size()) + 15) & ~15u));
}

TEST_F(TradeTest, CyclicRecordsEnd) {
    trade(0, 2, 3, 20);  // team 2's slot 0 from team 3 (shirt 7)
    trade(1, 3, 2, 11);  // team 3's slot 0 from team 2 (shirt 6)
    plant_byte(0x800C7206, 1);
    const uint32_t bottom_before = word(bottom);
    load(29, 0);
    EXPECT_EQ(read_s32(rdram(), directory_count), 1);
    EXPECT_EQ(word(bottom), bottom_before + ((static_cast<uint32_t>(asset_bytes(4, {{"TB5", 2, 2, 0}, {"TB6", 2, 2, 0}}).size()) + 15) & ~15u));
    // Team 3's own trade would replace "TC8", the image of player 12, so "TC7" supplies 0x37
    // wherever the cycle is cut.
    EXPECT_EQ(read_u8(rdram(), pixels_of(0x80200000, "TB5")), 0x37);
}

TEST_F(TradeTest, RecordSourcedFromItsOwnTeamEnds) {
    trade(0, 2, 2, 11);  // team 2's slot 0 from team 2's own player 11 (shirt 6)
    plant_byte(0x800C7206, 1);
    load(29, 0);
    EXPECT_EQ(read_u8(rdram(), pixels_of(0x80200000, "TB5")), 0x26);
}

TEST_F(TradeTest, MissingTradeNameSkipsTheSlot) {
    trade(0, 2, 3, 12);  // shirt 8: "TC8" exists; destination "TB5"
    trade(1, 2, 3, 10);  // shirt 5: "TC5" does not exist
    // This blanks record 1 again, so the first load applies record 0 alone.
    plant_halfword(0x800E3598 + 2, 0xFFFF);
    plant_byte(0x800C7206, 1);
    load(29, 0);
    EXPECT_EQ(read_u8(rdram(), pixels_of(0x80200000, "TB5")), 0x38);
    trade(0, 2, 3, 10);
    // The reset drops asset 29; without it the load would reuse the cached copy, whose "TB5"
    // already holds 0x38.
    func_8002C554(rdram(), ctx());
    load(29, 0);
    EXPECT_EQ(read_u8(rdram(), pixels_of(0x80200000, "TB5")), 0x25);
    EXPECT_EQ(read_s32(rdram(), directory_count), 2);
}

} // namespace
} // namespace brelk::test::asset_loader_test
