// Screen sprites: creation and the full pool, rectangles, visibility, chains with colours and
// callbacks, deletion and the pointer table, the per-frame callbacks, and render items with
// reuse and compaction, checked also by random runs against a small model.
#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include "game_fixture.hpp"
#include "graphics/services.hpp"
#include "kernel/services.hpp"

extern "C" {
// Exercises the sprite pool through creation, chains, moving, visibility, deletion, the per-frame
// update and compaction. A sprite record names its render item by index, and changes to the sprite
// are checked in that item. The pointer table keeps the sprites in use in its first
// screen_sprite_count entries and the free records after them, so creating and deleting only move
// that border and swap pointers. func_80082CE0 prepares the pool and has to run before the first
// creation. Compaction gives items new indexes, so the tests look an item up again each time.
zirera_func_t func_80082538, func_80082558, func_8008257C, func_8008260C, func_80082758, func_8008282C, func_80082A74,
    func_80082B84, func_80082BD4, func_80082CE0, func_80085F44, func_800860B0;
}

namespace brelk::test {
namespace {

using namespace brelk::game;
using namespace brelk::game::graphics;

constexpr uint32_t image_entry = 0x80310000, name = 0x80311000, colour = 0x80312000, table = 0x80313000;
constexpr uint32_t keep_callback = 0x80370000, drop_callback = 0x80370100;

class SpritesTest : public GameTest {
protected:
    SpritesTest() {
        load_game_code();
        plant_halfword(image_entry + 0x10, 32);
        plant_halfword(image_entry + 0x12, 16);
        plant_string(name, "PICTURE");
        plant(colour, {0x10, 0x20, 0x30, 0x80});
        // The image handle goes out through the pointer in the second argument and the record's
        // address is the result, so both halves have to be faked.
        fakes_.fake(kernel::find_image, [](uint8_t* rdram, zirera_context* ctx) {
            write_u16(rdram, arg_u32(ctx, 1), 0x2003);
            set_result(ctx, image_entry);
        });
        // A callback's result decides what happens to its sprite: 1 keeps it and 0 has it deleted.
        fakes_.fake_returning(keep_callback, 1);
        fakes_.fake_returning(drop_callback, 0);
        func_80082CE0(rdram(), ctx());
        set(rdram(), screen_sprite_item_count, 0);
    }
    uint32_t create(int32_t x = 40, int32_t y = 50) {
        set_arg(ctx(), 0, name);
        set_arg(ctx(), 1, static_cast<uint32_t>(x));
        set_arg(ctx(), 2, static_cast<uint32_t>(y));
        func_80082758(rdram(), ctx());
        return result_u32(ctx());
    }
    // Shared by both rectangle functions, which take the same arguments. The fifth, the address of
    // the colour, goes on the stack at r29 + 0x10.
    uint32_t rectangle(zirera_func_t* f, int32_t x, int32_t y, int32_t w, int32_t h) {
        set_arg(ctx(), 0, static_cast<uint32_t>(x));
        set_arg(ctx(), 1, static_cast<uint32_t>(y));
        set_arg(ctx(), 2, static_cast<uint32_t>(w));
        set_arg(ctx(), 3, static_cast<uint32_t>(h));
        plant_word(static_cast<uint32_t>(ctx()->r29) + 0x10, colour);
        f(rdram(), ctx());
        return result_u32(ctx());
    }
    void call(zirera_func_t* f, uint32_t s) {
        set_arg(ctx(), 0, s);
        f(rdram(), ctx());
    }
    int32_t count() const { return get(rdram(), screen_sprite_count); }
    // Also works for indexes past the count, where the free records are found.
    uint32_t ptr(uint32_t i) const { return read_u32(rdram(), screen_sprite_ptrs + 4 * i); }
    // The index is read from the sprite at each call. An item address kept across a compaction
    // could belong to another sprite.
    uint32_t item_of(uint32_t s) const { return screen_sprite_items.at(get(rdram(), s, screen_sprite::item)); }
    int8_t state_of(uint32_t s) const { return get(rdram(), item_of(s), sprite_item::state); }
};

// The sprite and its render item read at their records' own offsets.
TEST_F(SpritesTest, ACreatedSpriteIsDrawnWithItsImageAndTheDefaultClip) {
    uint32_t s = create();
    EXPECT_EQ(s, 0x801382D0u);
    EXPECT_EQ(read_u16(rdram(), s + 0x0C), 0x2003);  // handle
    EXPECT_EQ(read_s16(rdram(), s + 0x14), 32);  // width
    EXPECT_EQ(read_u8(rdram(), s + 0x18), 255);  // alpha
    EXPECT_EQ(read_u16(rdram(), s + 0x22), 0xFFFF);  // no colour
    uint32_t item = item_of(s);
    EXPECT_EQ(item, 0x801394A8u);
    EXPECT_EQ(read_u32(rdram(), item + 0x04), image_entry);
    EXPECT_EQ(read_u16(rdram(), item + 0x08), 0x2003);
    std::vector<int32_t> place;
    for (uint32_t at : {0x0Au, 0x0Cu, 0x10u, 0x12u, 0x18u, 0x1Au, 0x1Cu, 0x1Eu}) place.push_back(read_s16(rdram(), item + at));
    // The clip box is ordered top, bottom, left, right with inclusive edges, so the default takes
    // in the whole 320 x 240 screen.
    EXPECT_EQ(place, (std::vector<int32_t>{40, 50, 32, 16, 0, 239, 0, 319}));  // x, y, size, clip box
    EXPECT_EQ(read_u16(rdram(), item + 0x20), 0xFFFF);
    EXPECT_EQ(read_u8(rdram(), item + 0x14), 255);
    EXPECT_EQ(state_of(s), item_drawn);
    call(func_80082558, s);
    EXPECT_EQ(state_of(s), item_hidden);
    call(func_80082538, s);
    EXPECT_EQ(state_of(s), item_drawn);
}

TEST_F(SpritesTest, TheSixtyFirstSpriteIsRefused) {
    for (int i = 0; i < 60; ++i) ASSERT_NE(create(), 0u);
    EXPECT_EQ(create(), 0u);
    EXPECT_EQ(rectangle(func_80082A74, 0, 0, 5, 5), 0u);
    EXPECT_EQ(rectangle(func_80082B84, 0, 0, 5, 5), 0u);
    // The refused calls must leave both counts at 60; a higher item count would mean that an item
    // was taken for a sprite that was never made.
    EXPECT_EQ(count(), 60);
    EXPECT_EQ(get(rdram(), screen_sprite_item_count), 60);
}

TEST_F(SpritesTest, RectanglesAreCutAtTheSafeCornerUnlessPlaced) {
    // The corner (5, 8) moves to (12, 10) and the size shrinks by the same 7 and 2, to 93 x 48.
    // The right and bottom edges stay at 105 and 58.
    uint32_t cut = rectangle(func_80082A74, 5, 8, 100, 50);
    EXPECT_EQ((std::vector<int32_t>{get(rdram(), cut, screen_sprite::x), get(rdram(), cut, screen_sprite::y),
                                    get(rdram(), cut, screen_sprite::width), get(rdram(), cut, screen_sprite::height)}),
              (std::vector<int32_t>{12, 10, 93, 48}));
    // The alpha is the fourth byte of the planted colour.
    EXPECT_EQ(get(rdram(), cut, screen_sprite::alpha), 0x80);
    EXPECT_EQ(get(rdram(), item_of(cut), sprite_item::colour), colour);
    EXPECT_EQ(get(rdram(), item_of(cut), sprite_item::alpha), 0x80);
    uint32_t placed = rectangle(func_80082B84, 5, 8, 100, 50);
    uint32_t item = item_of(placed);
    EXPECT_EQ((std::vector<int32_t>{get(rdram(), item, sprite_item::x), get(rdram(), item, sprite_item::y),
                                    get(rdram(), item, sprite_item::width), get(rdram(), item, sprite_item::height)}),
              (std::vector<int32_t>{5, 8, 100, 50}));
}

TEST_F(SpritesTest, DeletingMovesTheLastPointerIntoTheSlotAndADoubleDeleteChangesNothing) {
    uint32_t a = create(), b = create(), c = create();
    call(func_8008260C, b);
    EXPECT_EQ(count(), 2);
    // With a, b, c in the table, deleting b puts c in slot 1 and b in slot 2, just past the new
    // count of 2. The next creation therefore gets b back.
    EXPECT_EQ((std::vector<uint32_t>{ptr(0), ptr(1), ptr(2)}), (std::vector<uint32_t>{a, c, b}));
    EXPECT_EQ(state_of(b), item_free);
    auto before = snapshot();
    call(func_8008260C, b);
    // A second delete that still ran would lower the count again and push a live sprite out of the
    // used part, so not a single byte may change.
    EXPECT_TRUE(written_since(before).empty());
    // The freed item is the next one handed out.
    uint32_t d = create();
    EXPECT_EQ(d, b);
    EXPECT_EQ(get(rdram(), d, screen_sprite::item), 1);
}

TEST_F(SpritesTest, ChainsTakeColoursAndClipsAndStopWhereACallbackSaysSo) {
    // Definitions are 32 bytes apart. The width of -1 asks for the image's own width, 32, while
    // the height of 20 is taken as given.
    auto entry = [&](uint32_t k, int16_t x, uint8_t flags, std::vector<int16_t> box, uint32_t callback) {
        uint32_t e = table + 32 * k;
        set(rdram(), e, sprite_def::image_name, name);
        set(rdram(), e, sprite_def::x, x);
        set(rdram(), e, sprite_def::y, int16_t{3});
        set(rdram(), e, sprite_def::width, int16_t{-1});
        set(rdram(), e, sprite_def::height, int16_t{20});
        set(rdram(), e, sprite_def::clip_top, box[0]);
        set(rdram(), e, sprite_def::clip_bottom, box[1]);
        set(rdram(), e, sprite_def::clip_left, box[2]);
        set(rdram(), e, sprite_def::clip_right, box[3]);
        set(rdram(), e, sprite_def::depth, uint16_t{7});
        set(rdram(), e, sprite_def::alpha, uint8_t{200});
        set(rdram(), e, sprite_def::flags, flags);
        set(rdram(), e, sprite_def::update, callback);
        set(rdram(), e, sprite_def::update_argument, 99u);
    };
    entry(0, 10, 0, {1, 2, 3, 4}, 0);
    // With flag 1 the four box values are a colour instead of a clip: 255, 128, 0, 1 become 31,
    // 16, 0, 1 in five-bit channels and one alpha bit, which is 0xFC01. The clip then keeps its
    // default, bottom 239.
    entry(1, 20, 1, {255, 128, 0, 1}, keep_callback);
    entry(2, 30, 0, {-1, -1, -1, -1}, drop_callback);
    entry(3, 40, 0, {-1, -1, -1, -1}, 0);
    auto chain = [&](uint32_t n) {
        // Only the low halfword counts: 0x10064 is taken as 100, and the first definition's x of
        // 10 makes 110.
        set_arg(ctx(), 0, 0x10064);  // x 100 as a halfword
        set_arg(ctx(), 1, 200);
        set_arg(ctx(), 2, table);
        set_arg(ctx(), 3, n);
        func_8008282C(rdram(), ctx());
        return result_u32(ctx());
    };
    EXPECT_EQ(chain(0), 0u);
    uint32_t head = chain(4);
    ASSERT_NE(head, 0u);
    uint32_t second = get(rdram(), head, screen_sprite::next);
    ASSERT_NE(second, 0u);
    EXPECT_EQ(get(rdram(), second, screen_sprite::next), 0u);  // the third was deleted, the fourth never made
    EXPECT_EQ(count(), 2);
    EXPECT_EQ(get(rdram(), head, screen_sprite::x), 110);
    EXPECT_EQ(get(rdram(), head, screen_sprite::width), 32);
    EXPECT_EQ(get(rdram(), head, screen_sprite::height), 20);
    EXPECT_EQ(get(rdram(), item_of(head), sprite_item::clip_right), 4);
    EXPECT_EQ(get(rdram(), item_of(head), sprite_item::depth), 7);
    EXPECT_EQ(get(rdram(), item_of(head), sprite_item::alpha), 200);
    EXPECT_EQ(get(rdram(), item_of(second), sprite_item::rgba), 0xFC01);
    EXPECT_EQ(get(rdram(), item_of(second), sprite_item::clip_bottom), 239);
    EXPECT_EQ(get(rdram(), second, screen_sprite::update_argument), 99);
    // The callback already runs while the chain is being built, with the new sprite as its
    // argument. That is how the third definition can end the chain.
    EXPECT_EQ(fakes_.calls_to(keep_callback).at(0).a0, second);

    // Moving the chain moves both.
    set_arg(ctx(), 0, head);
    // The move is relative and is passed along the next links from the head: the second sprite
    // goes from (120, 203) to (115, 205).
    set_arg(ctx(), 1, static_cast<uint32_t>(-5));
    set_arg(ctx(), 2, 2);
    func_8008257C(rdram(), ctx());
    EXPECT_EQ(get(rdram(), item_of(second), sprite_item::x), 115);
    EXPECT_EQ(get(rdram(), item_of(second), sprite_item::y), 205);
}

TEST_F(SpritesTest, TheFrameUpdateLooksAgainAtASlotWhoseSpriteWasDeleted) {
    uint32_t a = create(), b = create(), c = create();
    set(rdram(), a, screen_sprite::update, drop_callback);
    set(rdram(), b, screen_sprite::update, keep_callback);
    set(rdram(), c, screen_sprite::update, drop_callback);
    // After a deletion the same slot has to be visited again, because the last pointer has just
    // moved into it. Stepping on at once would leave c without its call this frame.
    func_80082BD4(rdram(), ctx());
    // a goes; c moves into slot 0 and goes too; b stays and was called once.
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(ptr(0), b);
    EXPECT_EQ(fakes_.calls_to(keep_callback).size(), 1u);
    std::vector<uint32_t> dropped;
    for (const auto& call : fakes_.calls_to(drop_callback)) dropped.push_back(call.a0);
    EXPECT_EQ(dropped, (std::vector<uint32_t>{a, c}));
}

TEST_F(SpritesTest, CompactionRenumbersTheSpritesItems) {
    std::vector<uint32_t> s;
    for (int i = 0; i < 5; ++i) s.push_back(create(10 * i, 0));
    call(func_8008260C, s[1]);
    call(func_8008260C, s[3]);
    func_80085F44(rdram(), ctx());
    EXPECT_EQ(get(rdram(), screen_sprite_item_count), 3);
    EXPECT_EQ(get(rdram(), screen_sprite_item_peak), 5);
    // The x values 0, 20 and 40 identify the items. They must still be found through the
    // renumbered indexes, which shows that contents and indexes moved together.
    for (int i : {0, 2, 4}) {
        EXPECT_EQ(get(rdram(), item_of(s[i]), sprite_item::x), 10 * i) << i;
    }
    // Items 0, 2 and 4 close up to 0, 1 and 2, so the last sprite goes from item 4 to item 2. The
    // peak keeps the 5 reached before.
    EXPECT_EQ(get(rdram(), s[4], screen_sprite::item), 2);
}

TEST_F(SpritesTest, RandomCreateDeleteAndCompactRunsKeepThePoolConsistent) {
    // The fixed seed makes each run take the same steps, so a failure can be repeated.
    std::mt19937 random(20261215);
    std::vector<uint32_t> model;  // sprites in use
    for (int step = 0; step < 2000; ++step) {
        // Half of the steps create, four in ten delete and one in ten compacts. A delete drawn
        // while the model is empty falls through to compaction.
        int what = static_cast<int>(random() % 10);
        if (what < 5) {
            uint32_t s = create(static_cast<int32_t>(random() % 300), 0);
            // With 60 sprites in use creation has to fail; below that it has to succeed, however
            // many freed items still lie between the used ones.
            if (model.size() == 60) {
                ASSERT_EQ(s, 0u);
            } else {
                ASSERT_NE(s, 0u);
                ASSERT_EQ(std::count(model.begin(), model.end(), s), 0);
                model.push_back(s);
            }
        } else if (what < 9 && !model.empty()) {
            uint32_t s = model[random() % model.size()];
            call(func_8008260C, s);
            model.erase(std::find(model.begin(), model.end(), s));
        } else {
            func_80085F44(rdram(), ctx());
        }
        ASSERT_EQ(count(), static_cast<int32_t>(model.size()));
        std::set<uint32_t> used, all, items;
        for (uint32_t i = 0; i < 60; ++i) all.insert(ptr(i));
        ASSERT_EQ(all.size(), 60u);  // the table stays a permutation of the records
        for (int32_t i = 0; i < count(); ++i) used.insert(ptr(static_cast<uint32_t>(i)));
        // The used part of the table is compared as a set, because deletion changes the order of
        // the pointers.
        ASSERT_EQ(used, std::set<uint32_t>(model.begin(), model.end()));
        for (uint32_t s : model) {
            // The item count may be larger than the number of sprites, as freed items stay as gaps
            // until they are reused or compacted. An index at or above it would point outside the
            // items.
            ASSERT_LT(get(rdram(), s, screen_sprite::item), get(rdram(), screen_sprite_item_count));
            ASSERT_EQ(state_of(s), item_drawn);
            items.insert(get(rdram(), s, screen_sprite::item));
        }
        ASSERT_EQ(items.size(), model.size());  // no two sprites share an item
    }
}

} // namespace
} // namespace brelk::test
