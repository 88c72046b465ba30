// Player panels on the fixture: the four sprites of a user's column and their fields, the name
// label rendered into its image (a save-file name kept to its field), the rebuild that replaces
// the old sprites, the cases that leave the screen alone, and the second image's blink callback.
#include <cstdint>
#include <string>
#include <vector>

#include "front_end/services.hpp"
#include "game_fixture.hpp"
#include "graphics/services.hpp"
#include "match_flow/services.hpp"
#include "players/services.hpp"
#include "simulation/services.hpp"

extern "C" {
// func_8004FB8C takes a player in a0 and builds the panel of the user who controls him.
// func_8004FAB8 takes the second image's sprite in a0 and shows or hides it.
zirera_func_t func_8004FB8C, func_8004FAB8;
}

namespace brelk::test::player_panels_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::match_flow;
namespace teams = brelk::game::players;
namespace users = brelk::game::simulation;
namespace menus = brelk::game::front_end;
namespace sprite = brelk::game::graphics::screen_sprite;
namespace panel = brelk::game::players::marker_panel;

// Test memory for one panel record, shared by whichever player player_of_user() sets up. The two
// image names below are plain addresses too, compared but not read as images by the faked sprite
// routines.
constexpr uint32_t record = 0x80320000;       // the player's panel record
constexpr uint32_t first_sprite = 0x80321000;  // sprites handed out 0x40 apart
constexpr uint32_t image_a = 0x80322000, image_b = 0x80322100, bar_image = 0x800AFB60;
// Both tables are indexed by user: a label takes 32 bytes and its pixels take 512, which is 32 x 8
// pixels at two bytes each. User 2 therefore has its label at labels + 64 and its pixels at pixels
// + 1024.
constexpr uint32_t labels = 0x800CC300, pixels = 0x800CBB00;

// Name and position passed to one create_sprite call, kept in call order.
struct Made {
    uint32_t name;
    int32_t x, y;
};

// Runs the real panel code against a faked sprite pool and text renderer. The fakes hand out
// predictable sprite addresses, so a test can name a sprite by its place in the order of creation.
class PlayerPanelTest : public GameTest {
protected:
    PlayerPanelTest() {
        load_game_code();
        for (uint32_t a : {graphics::delete_sprite_chain, graphics::apply_sprite, match_flow::players::refresh_fight_bar,
                           graphics::select_font}) {
            fakes_.fake(a);
        }
        // Returns the current address before moving on by 0x40. A next_sprite_ of 0 means an empty
        // pool and stays 0, so every further request fails as well.
        fakes_.fake(graphics::create_sprite, [this](uint8_t*, zirera_context* ctx) {
            made_.push_back({arg_u32(ctx, 0), arg_s32(ctx, 1), arg_s32(ctx, 2)});
            set_result(ctx, next_sprite_ == 0 ? 0u : next_sprite_);
            if (next_sprite_ != 0) next_sprite_ += 0x40;
        });
        fakes_.fake(graphics::render_text_into, [this](uint8_t* rdram, zirera_context* ctx) {
            // The text pointer is the eighth argument. The first four travel in registers and the
            // fifth lies at sp + 0x10, which puts the eighth at sp + 0x1C. The string is copied
            // now, as it stands when the renderer is called.
            rendered_ = read_string(read_u32(rdram, static_cast<uint32_t>(ctx->r29) + 0x1C));
        });
        set(rdram(), record, panel::first_image_name, image_a);
        set(rdram(), record, panel::second_image_name, image_b);
        set(rdram(), menus::game_options, menus::game_option::fights_option, int16_t{1});
    }
    // Links user and player both ways: the player names his user and panel record, and the user
    // names the team and the selected player. Users 0 and 1 get players 1 and 2 of team 0, users 2
    // and 3 get players 3 and 4 of team 1.
    uint32_t player_of_user(uint32_t u) {
        const uint32_t p = teams::player_at(u / 2, 1 + u);
        set(rdram(), p, teams::player::user, static_cast<int8_t>(u));
        set(rdram(), p, teams::player::user_marker, record);
        set(rdram(), users::user_table.at(u), users::user_record::team, static_cast<int8_t>(u / 2));
        set(rdram(), users::user_table.at(u), users::user_record::first_selection, static_cast<int8_t>(1 + u));
        return p;
    }
    void rebuild(uint32_t p) {
        set_arg(ctx(), 0, p);
        func_8004FB8C(rdram(), ctx());
    }
    // Address of the k-th sprite created since the start of the test, counted across rebuilds, as
    // long as the pool was not emptied.
    uint32_t sprite_at(uint32_t k) const { return first_sprite + 0x40 * k; }
    uint32_t next_sprite_ = first_sprite;
    std::vector<Made> made_;
    std::string rendered_;
};

TEST_F(PlayerPanelTest, EachUserColumnGetsItsFourSprites) {
    struct Case {
        uint32_t user;
        int32_t x;
    };
    // Within a team the two columns are 54 apart: 23 and 77, 195 and 249. The other sprites are
    // placed relative to the column's x.
    for (const Case& c : std::vector<Case>{{0, 23}, {1, 77}, {2, 195}, {3, 249}}) {
        made_.clear();
        // The users share one record, so the sprite pointers the last pass left in these 16 bytes
        // are cleared before the next user's panel is built.
        fill_bytes(rdram(), record + panel::second_image, 0, 16);
        const uint32_t p = player_of_user(c.user);
        rebuild(p);
        ASSERT_EQ(made_.size(), 4u);
        // The label sprite is created with no image name, because its image is the one rendered in
        // memory and is attached afterwards.
        const std::vector<std::vector<int32_t>> expected = {{static_cast<int32_t>(image_a), c.x, 10},
                                                           {static_cast<int32_t>(image_b), c.x + 6, 12},
                                                           {static_cast<int32_t>(bar_image), c.x, 23},
                                                           {0, c.x + 20, 13}};
        for (size_t k = 0; k < 4; ++k) {
            EXPECT_EQ((std::vector<int32_t>{static_cast<int32_t>(made_[k].name), made_[k].x, made_[k].y}), expected[k])
                << "user " << c.user << " sprite " << k;
        }
    }
}

TEST_F(PlayerPanelTest, TheSpritesCarryTheirFieldsAndTheLabelItsName) {
    const uint32_t p = player_of_user(2);
    plant_string(users::user_table.at(2) + 0x09, "ANNA");
    // Dirty pixels beforehand, so that the zeros checked below prove the panel clears the label
    // image. The text renderer is faked and writes nothing there.
    fill_bytes(rdram(), pixels + 512 * 2, 0x5A, 512);
    set(rdram(), p, teams::player::power_check_ready, 1);
    rebuild(p);
    const uint32_t a = sprite_at(0), b = sprite_at(1), bar = sprite_at(2), label = sprite_at(3);
    EXPECT_EQ(get(rdram(), record, panel::first_image), a);
    EXPECT_EQ(get(rdram(), record, panel::second_image), b);
    EXPECT_EQ(get(rdram(), record, panel::fight_bar), bar);
    EXPECT_EQ(get(rdram(), record, panel::name_label), label);
    for (uint32_t s : {a, b, bar, label}) EXPECT_EQ(get(rdram(), s, sprite::alpha), 192u);
    EXPECT_EQ(get(rdram(), b, sprite::update), panel_blink);
    // The callback receives just the sprite, so the user record stored here is its way to the
    // controlled player.
    EXPECT_EQ(static_cast<uint32_t>(get(rdram(), b, sprite::update_argument)), users::user_table.at(2));
    EXPECT_EQ(get(rdram(), b, sprite::hidden), 0);  // the callback ran once: the effect is on
    EXPECT_EQ(get(rdram(), bar, sprite::hidden), 0);

    // User 2's label starts with the name; the image fields follow at 0x10, beginning with the
    // width of 32 and height of 8 and including the pixel address at 0x18.
    const uint32_t l = labels + 32 * 2;
    EXPECT_EQ(read_string(l), "ANNA");
    EXPECT_EQ(read_u16(rdram(), l + 0x10), 32u);
    EXPECT_EQ(read_u16(rdram(), l + 0x12), 8u);
    EXPECT_EQ(read_u16(rdram(), l + 0x14), 2u);
    EXPECT_EQ(read_u16(rdram(), l + 0x16), 0u);
    EXPECT_EQ(read_u32(rdram(), l + 0x18), pixels + 512 * 2);
    EXPECT_EQ(read_u16(rdram(), l + 0x1C), 0xFFFFu);
    for (uint32_t k = 0; k < 512; ++k) ASSERT_EQ(read_u8(rdram(), pixels + 512 * 2 + k), 0u) << k;
    EXPECT_EQ(get(rdram(), label, sprite::width), 32);
    EXPECT_EQ(get(rdram(), label, sprite::height), 8);
    // Both the name and the image field of the sprite point at the label, so label and pixels must
    // stay in place while the sprite is in use.
    EXPECT_EQ(get(rdram(), label, sprite::image_name), l);
    EXPECT_EQ(get(rdram(), label, sprite::image), l);

    EXPECT_EQ(fakes_.calls_to(graphics::select_font)[0].a0, 1u);
    const auto text = fakes_.calls_to(graphics::render_text_into);
    ASSERT_EQ(text.size(), 1u);
    EXPECT_EQ((std::vector<uint32_t>{text[0].a0, text[0].a1, text[0].a2, text[0].a3, text[0].arg(4), text[0].arg(5),
                                     text[0].arg(6), text[0].arg(7)}),
              (std::vector<uint32_t>{0, pixels + 512 * 2, 32, 8, 0, 0, 8, l}));
    EXPECT_EQ(rendered_, "ANNA");
    const auto fight = fakes_.calls_to(match_flow::players::refresh_fight_bar);
    ASSERT_EQ(fight.size(), 1u);
    EXPECT_EQ((std::vector<uint32_t>{fight[0].a0, fight[0].a1, fight[0].a2, fight[0].a3}),
              (std::vector<uint32_t>{p, 0, 0xFFFFFFFEu, 0}));
}

// The name field is the 16 bytes before the width at 0x10. Of the 20 letters 15 fit, with the last
// byte left for the terminator; a longer copy would run into the image fields.
TEST_F(PlayerPanelTest, ASaveFileNameIsCutToItsField) {
    const uint32_t p = player_of_user(1);
    plant_string(users::user_table.at(1) + 0x09, "ABCDEFGHIJKLMNOPQRST");
    // Marks the next user's label, so a copy running past its own 32 bytes would show.
    plant_string(labels + 32 * 2, "NEXT");
    rebuild(p);
    EXPECT_EQ(read_string(labels + 32), "ABCDEFGHIJKLMNO");
    EXPECT_EQ(rendered_, "ABCDEFGHIJKLMNO");
    EXPECT_EQ(read_string(labels + 32 * 2), "NEXT");
}

TEST_F(PlayerPanelTest, ARebuildReplacesTheOldSpritesAndHidesTheBarWithoutFights) {
    const uint32_t p = player_of_user(0);
    rebuild(p);
    set(rdram(), menus::game_options, menus::game_option::fights_option, int16_t{0});
    rebuild(p);
    std::vector<uint32_t> deleted;
    for (const RecordedCall& c : fakes_.calls_to(graphics::delete_sprite_chain)) deleted.push_back(c.a0);
    // Just the first build's four sprites are deleted, in order of creation. The first rebuild
    // found an empty record and made no delete call.
    EXPECT_EQ(deleted, (std::vector<uint32_t>{sprite_at(0), sprite_at(1), sprite_at(2), sprite_at(3)}));
    // The second build made sprites 4 to 7 and the bar is the third of each build. With the fights
    // option off the bar is still created, but hidden.
    EXPECT_EQ(get(rdram(), record, panel::fight_bar), sprite_at(6));
    EXPECT_EQ(get(rdram(), sprite_at(6), sprite::hidden), 1);
}

// Each call meets one reason to refuse: mode 4, a null player, then a player with no user. The
// mode goes back to 0 after the first so that it cannot mask the other two.
TEST_F(PlayerPanelTest, NoPanelWithoutAUserOrInTheSpecialMode) {
    const uint32_t p = player_of_user(3);
    set(rdram(), match_state, match::mode, int16_t{4});
    rebuild(p);
    set(rdram(), match_state, match::mode, int16_t{0});
    rebuild(0);
    set(rdram(), p, teams::player::user, int8_t{-1});
    rebuild(p);
    // Refusing has to come before any sprite is deleted or created, so the panel already on screen
    // stays.
    EXPECT_TRUE(fakes_.calls().empty());
}

TEST_F(PlayerPanelTest, AnExhaustedSpritePoolLeavesThePanelWithoutThem) {
    const uint32_t p = player_of_user(0);
    next_sprite_ = 0;
    rebuild(p);
    // All four sprites are still requested after the first failure. None is applied, since a zero
    // result must not be used as a sprite address.
    EXPECT_EQ(made_.size(), 4u);
    EXPECT_TRUE(fakes_.calls_to(graphics::apply_sprite).empty());
    EXPECT_EQ(get(rdram(), record, panel::name_label), 0u);
}

// The sprite is shown while the controlled player's power_check_ready is nonzero and hidden
// otherwise. It is applied just when that changes: effects 1 with hidden 1 gives one call, effects
// 1 with hidden 0 gives none. The result is 1 in both situations.
TEST_F(PlayerPanelTest, TheSecondImageFollowsTheControlledPlayersEffects) {
    const uint32_t p = player_of_user(1);
    const uint32_t s = sprite_at(0);
    set(rdram(), s, sprite::update_argument, static_cast<int32_t>(users::user_table.at(1)));
    struct Case {
        int32_t effects;
        int8_t hidden, after;
        size_t applied;
    };
    for (const Case& c : std::vector<Case>{{1, 1, 0, 1}, {1, 0, 0, 0}, {0, 0, 1, 1}, {0, 1, 1, 0}}) {
        fakes_.clear_calls();
        set(rdram(), p, teams::player::power_check_ready, c.effects);
        set(rdram(), s, sprite::hidden, c.hidden);
        set_arg(ctx(), 0, s);
        func_8004FAB8(rdram(), ctx());
        EXPECT_EQ(result_u32(ctx()), 1u);
        EXPECT_EQ(get(rdram(), s, sprite::hidden), c.after) << c.effects << int(c.hidden);
        EXPECT_EQ(fakes_.calls_to(graphics::apply_sprite).size(), c.applied);
    }
}

} // namespace
} // namespace brelk::test::player_panels_test
