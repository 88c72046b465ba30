// On-screen messages on the fixture: which requests show a message, where each kind starts and
// how it slides, the animation frames and display time, a second message on the same state,
// the slot pool, and the resets before a match.
#include <cstdint>
#include <vector>

#include "front_end/services.hpp"
#include "game_fixture.hpp"
#include "graphics/services.hpp"
#include "kernel/services.hpp"
#include "match_flow/services.hpp"
#include "match_flow_fakes.hpp"
#include "players/services.hpp"

extern "C" {
zirera_func_t func_8004F41C, func_80050C1C, func_800507D8, func_8004F274, func_80051418, func_8004F3D0;
}

namespace brelk::test::messages_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::match_flow;
namespace teams = brelk::game::players;
namespace menus = brelk::game::front_end;
namespace sprite = brelk::game::graphics::screen_sprite;

constexpr uint32_t sprite_base = 0x80370000;
constexpr uint32_t kind_names[6] = {0x800A6294, 0x800A62A4, 0x800A62B8, 0x800A62D4, 0x800A62E4, 0x800A62EC};
constexpr uint32_t kind_frames[6] = {4, 5, 7, 4, 2, 2};

class MessagesTest : public GameTest {
protected:
    MessagesTest() {
        load_game_code();
        fake_quietly(fakes_, {menus::audio::interface_event, graphics::apply_sprite});
        fakes_.fake(graphics::move_sprite_chain, [this](uint8_t* rdram, zirera_context* ctx) {
            const uint32_t s = arg_u32(ctx, 0);
            set(rdram, s, sprite::x, static_cast<int16_t>(get(rdram, s, sprite::x) + arg_s32(ctx, 1)));
            set(rdram, s, sprite::y, static_cast<int16_t>(get(rdram, s, sprite::y) + arg_s32(ctx, 2)));
        });
        fakes_.fake(graphics::create_sprite, [this](uint8_t* rdram, zirera_context* ctx) {
            const uint32_t s = sprite_base + 0x40 * created_++;
            fill_bytes(rdram, s, 0, 0x40);
            set(rdram, s, sprite::x, static_cast<int16_t>(arg_s32(ctx, 1)));
            set(rdram, s, sprite::y, static_cast<int16_t>(arg_s32(ctx, 2)));
            set_result(ctx, s);
        });
        // Image k of a kind's name table is named 0x80360000 + 0x100 * kind + k; its record and
        // handle follow from the name.
        for (uint32_t kind = 0; kind < 6; ++kind)
            for (uint32_t k = 0; k < kind_frames[kind]; ++k) plant_game_value(kind_names[kind] + 4 * k, 0x80360000u + 0x100 * kind + k);
        fakes_.fake(kernel::find_image, [](uint8_t* rdram, zirera_context* ctx) {
            write_u16(rdram, arg_u32(ctx, 1), static_cast<uint16_t>(arg_u32(ctx, 0) & 0xFFFF));
            set_result(ctx, arg_u32(ctx, 0) + 0x10000);
        });
        set(rdram(), menus::game_options, menus::game_option::play_style_option, int16_t{1});
        set(rdram(), kernel::frame_time, 1.0f / 60.0f);
        set(rdram(), game_clock, 50.0f);
        func_80051418(rdram(), ctx());
        set(rdram(), player_, teams::player::user, int8_t{2});
    }
    void show(uint32_t player, uint32_t kind) {
        set_arg(ctx(), 0, player);
        set_arg(ctx(), 1, kind);
        func_8004F41C(rdram(), ctx());
    }
    // One frame of the screen sprite pass for sprite s; the callback's result.
    uint32_t frame(uint32_t s, float dt = 1.0f / 60.0f) {
        set(rdram(), game_clock, get(rdram(), game_clock) + dt);
        set_arg(ctx(), 0, s);
        func_80050C1C(rdram(), ctx());
        return result_u32(ctx());
    }
    uint32_t player_ = teams::player_at(1, 2);
    uint32_t created_ = 0;
};

TEST_F(MessagesTest, RequestsThatShowNothing) {
    struct Case {
        int32_t demo;
        int16_t option;
        uint32_t player;
        int8_t user;
        uint32_t kind;
    };
    for (const Case& c : std::vector<Case>{{1, 1, 0, 0, 4},                // the attract sequence
                                           {0, 0, 0, 0, 4},                // messages switched off
                                           {0, 1, player_, -1, 1},         // no controlling user
                                           {0, 1, 0, 0, 2},                // a player's kind without a player
                                           {0, 1, player_, 1, 6}}) {       // no such kind
        set(rdram(), match_state, match::demonstration, c.demo);
        set(rdram(), menus::game_options, menus::game_option::play_style_option, c.option);
        if (c.player != 0) set(rdram(), c.player, teams::player::user, c.user);
        show(c.player, c.kind);
        EXPECT_EQ(created_, 0u) << c.kind;
        EXPECT_TRUE(fakes_.calls_to(menus::audio::interface_event).empty());
    }
}

TEST_F(MessagesTest, KindsStartWhereTheirTableSaysAndSlideTheirDistance) {
    struct Case {
        uint32_t player;
        uint32_t kind;
        int16_t x0, y0, x1, y1;
        std::vector<uint32_t> sounds;
        int frames;  // frames of sliding
    };
    // At 30 frames a second: 4 px a frame down 42 px, 5 px a frame across 384 and 416 px.
    set(rdram(), kernel::frame_time, 1.0f / 30.0f);
    for (const Case& c : std::vector<Case>{{player_, 0, 219 - 24, -22, 219 - 24, 20, {}, 11},
                                           {player_, 2, 219 - 24, -22, 219 - 24, 20, {}, 11},
                                           {0, 4, -64, 22, 320, 22, {53}, 77},
                                           {0, 5, -96, 22, 320, 22, {54}, 84}}) {
        fakes_.clear_calls();
        func_80051418(rdram(), ctx());
        show(c.player, c.kind);
        const uint32_t s = sprite_base + 0x40 * (created_ - 1);
        EXPECT_EQ(get(rdram(), s, sprite::x), c.x0);
        EXPECT_EQ(get(rdram(), s, sprite::y), c.y0);
        EXPECT_EQ(get(rdram(), s, sprite::update), 0x80050C1Cu);
        EXPECT_EQ(first_arguments(fakes_, menus::audio::interface_event), c.sounds);
        EXPECT_EQ(fakes_.calls_to(graphics::create_sprite)[0].a0, 0x80360000u + 0x100 * c.kind);
        int moving = 0;
        for (int f = 0; f < 170 && get(rdram(), s, sprite::user_pointer) != 0; ++f) {
            const int16_t before = get(rdram(), s, sprite::x) + get(rdram(), s, sprite::y);
            ASSERT_EQ(frame(s, 1.0f / 30.0f), 1u);
            if (get(rdram(), s, sprite::x) + get(rdram(), s, sprite::y) != before) ++moving;
        }
        EXPECT_EQ(get(rdram(), s, sprite::x), c.x1) << c.kind;
        EXPECT_EQ(get(rdram(), s, sprite::y), c.y1) << c.kind;
        EXPECT_EQ(moving, c.frames) << c.kind;  // the last step only what is left
    }
}

TEST_F(MessagesTest, FramesStepByTheirTimeWrapAndTheMessageEndsAfterThreeSeconds) {
    show(player_, 2);  // seven frames of 1/20 s
    const uint32_t s = sprite_base;
    std::vector<uint16_t> handles;
    uint32_t result = 1;
    int frames = 0;
    while (result == 1 && frames < 400) {
        result = frame(s, 0.07f);
        handles.push_back(get(rdram(), s, sprite::handle));
        ++frames;
    }
    EXPECT_EQ(frames, 43);  // 3.0 s in steps of 0.07 s
    ASSERT_GE(handles.size(), 9u);
    EXPECT_EQ(handles[0], 0x0201);
    EXPECT_EQ(handles[5], 0x0206);
    EXPECT_EQ(handles[6], 0x0200);  // wrapped
    EXPECT_EQ(get(rdram(), s, sprite::user_pointer), 0u);
    EXPECT_EQ(get(rdram(), message_states.at(2) + 0x10, Field<int32_t>{0}), 0);
}

TEST_F(MessagesTest, ASecondMessageKeepsTheSpriteAndSwapsTheAnimation) {
    show(player_, 0);
    const uint32_t s = sprite_base;
    for (int f = 0; f < 50; ++f) frame(s, 0.028f);  // 1.4 s
    show(player_, 1);
    EXPECT_EQ(created_, 1u);
    int frames = 0;
    while (frame(s, 0.028f) == 1 && frames < 400) ++frames;
    EXPECT_EQ(frames, 107);  // another 3.0 s from the second request
    EXPECT_EQ(read_u32(rdram(), message_states.at(2)), 0x800CC3D8u);
}

TEST_F(MessagesTest, WithEverySlotTakenAMessageStaysAtItsStart) {
    for (uint32_t i = 0; i < 5; ++i) {
        set(rdram(), slide_slots.at(i), slide_slot::in_use, 1);
    }
    show(0, 4);
    const uint32_t s = sprite_base;
    EXPECT_EQ(get(rdram(), s, sprite::user_pointer), 0u);
    frame(s);
    EXPECT_EQ(get(rdram(), s, sprite::x), -64);
}

TEST_F(MessagesTest, TheResetBeforeAMatchClearsEveryOnScreenWordAndLookupAgain) {
    show(0, 4);
    show(player_, 0);
    func_80051418(rdram(), ctx());  // the sprites went with the scene reset
    show(0, 5);
    EXPECT_EQ(created_, 3u);  // the general message is not blocked by the one the reset dropped
    EXPECT_EQ(get(rdram(), hud_blink_enable), 1);
    for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(get(rdram(), slide_slots.at(i), slide_slot::in_use), i == 0 ? 1 : 0);
}

TEST_F(MessagesTest, PanelPositionsOfTheFourUsers) {
    const int32_t expected[4] = {47, 101, 219, 273};
    for (uint32_t u = 0; u < 4; ++u) {
        set_arg(ctx(), 0, u);
        func_8004F3D0(rdram(), ctx());
        EXPECT_EQ(result_s32(ctx()), expected[u]);
    }
}

} // namespace
} // namespace brelk::test::messages_test
