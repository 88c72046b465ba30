// Fight frame and fight end: the winner and the end timer by outcomes, the damage bars, the
// spectator places from frame to frame, the release of borrowed users and the send-off by line,
// and an end run twice that frees each node and sprite once.
#include <cstdint>
#include <vector>

#include "fight_fixture.hpp"

extern "C" {
// func_800369BC runs one fight frame, func_8003678C ends the fight, func_80036908 frees the
// spectator places taken last frame, and func_80037FA8 finds a place and marks it. Arguments and
// results pass through the context's registers.
zirera_func_t func_8003678C, func_80036908, func_800369BC, func_80037FA8;
}

namespace brelk::test::fight_end_test {
namespace {

class FightEndTest : public FightTest {
protected:
    FightEndTest() {
        a_ = player_at(0, 1);
        b_ = player_at(1, 3);
        set(rdram(), fighter_a, a_);
        set(rdram(), fighter_b, b_);
        set(rdram(), fighter_table.at(0), fighter::player, a_);
        set(rdram(), fighter_table.at(1), fighter::player, b_);
        set(rdram(), kernel::frame_time, 0.25f);
    }
    void frame() { func_800369BC(rdram(), ctx()); }
    void end(uint32_t send_off) {
        set_arg(ctx(), 0, send_off);
        func_8003678C(rdram(), ctx());
    }
    // Returns the address of the place found. The search changes the ring by marking what it hands
    // out, so the results of successive calls depend on their order.
    uint32_t nearest(float x, float z) {
        constexpr uint32_t point = 0x8025C000;
        write_vec3(rdram(), point, {x, 0.0f, z});
        set_arg(ctx(), 0, point);
        func_80037FA8(rdram(), ctx());
        // r2 is the MIPS result register; the cast keeps the 32 bits that make up the address.
        return static_cast<uint32_t>(ctx()->r2);
    }
    uint32_t a_ = 0, b_ = 0;
};

TEST_F(FightEndTest, TheFirstFighterDownNamesTheOtherTheWinner) {
    struct Case {
        int32_t outcome0, outcome1;
        uint32_t winner;  // 0 none, 1 team 0's fighter, 2 team 1's
        int32_t arena;
    };
    // Outcome 3 is the one that decides: it names the other fighter and starts the timer. Outcome
    // 1 only moves the arena state from 5 to 3. With {3, 3} team 0's fighter counts as down first,
    // so team 1's wins.
    const Case cases[] = {{0, 0, 0, 5}, {1, 0, 0, 3}, {0, 1, 0, 3}, {3, 0, 2, 3}, {0, 3, 1, 3}, {3, 3, 2, 3}};
    for (const Case& c : cases) {
        set(rdram(), fight_end_timer, 0.0f);
        set(rdram(), fight_winner, 0u);
        set(rdram(), kernel::arena_sound_state, 5);
        set(rdram(), fighter_table.at(0), fighter::outcome, c.outcome0);
        set(rdram(), fighter_table.at(1), fighter::outcome, c.outcome1);
        frame();
        const uint32_t expected = c.winner == 0 ? 0u : c.winner == 1 ? a_ : b_;
        EXPECT_EQ(get(rdram(), fight_winner), expected) << c.outcome0 << c.outcome1;
        // The timer still reads the full 1.0 after the deciding frame; it is not run down by 0.25
        // in the frame that sets it.
        EXPECT_EQ(get(rdram(), fight_end_timer), c.winner == 0 ? 0.0f : 1.0f);
        EXPECT_EQ(get(rdram(), kernel::arena_sound_state), c.arena);
    }
    // The timer was put back to 0 before each case, so a timer at rest must not count as one that
    // has just run out.
    EXPECT_EQ(count(match_flow::simulation::set_up_faceoff), 0u);
}

TEST_F(FightEndTest, DamageBarsShrinkBySixteenthsToTheirEnds) {
    // The width is 124 * damage / 16 with the fraction dropped, and damage stops counting at 16: 1
    // gives 7.75, so 7; 15 gives 116.25, so 116; 40 gives the same 124 as 16.
    const std::pair<int32_t, int16_t> cases[] = {{0, 0}, {1, 7}, {8, 62}, {15, 116}, {16, 124}, {40, 124}};
    write_u32(rdram(), fight_sprites.at(left_bar_sprite), sprites);
    write_u32(rdram(), fight_sprites.at(right_bar_sprite), sprites + 0x40);
    for (const auto& [damage, width] : cases) {
        set(rdram(), fighter_table.at(0), fighter::damage, damage);
        set(rdram(), fighter_table.at(1), fighter::damage, damage);
        fakes_.clear_calls();
        frame();
        EXPECT_EQ(get(rdram(), sprites, graphics::screen_sprite::clip_left), width) << damage;
        // The right bar shrinks from its other edge, so its clip mirrors the left one within 128
        // units: damage 1 leaves 128 - 7 = 121.
        EXPECT_EQ(get(rdram(), sprites + 0x40, graphics::screen_sprite::clip_right), 128 - width) << damage;
        EXPECT_EQ(count(graphics::apply_sprite), 2u);
    }
    // Without the bar sprites (a full pool at the start) nothing is drawn.
    write_u32(rdram(), fight_sprites.at(left_bar_sprite), 0);
    write_u32(rdram(), fight_sprites.at(right_bar_sprite), 0);
    fakes_.clear_calls();
    frame();
    EXPECT_EQ(count(graphics::apply_sprite), 0u);
}

TEST_F(FightEndTest, TheEndTimerRunsDownThenEndsTheFightAndSetsUpAFaceOff) {
    set(rdram(), fight_end_timer, 0.5f);
    // 0.5 - 0.25 leaves 0.25, so nothing may end yet; the next frame brings the timer to 0 and
    // must do the whole ending at once.
    frame();
    EXPECT_EQ(get(rdram(), fight_end_timer), 0.25f);
    EXPECT_EQ(count(graphics::fight_end_view), 0u);
    frame();
    EXPECT_EQ(count(graphics::fight_end_view), 1u);
    EXPECT_EQ(count(place_in_slot), 2u);  // both sent off
    const auto order = fakes_.call_order();
    ASSERT_FALSE(order.empty());
    // The face-off has to be set up after the fighters are sent off, so it must be the last call
    // recorded.
    EXPECT_EQ(order.back(), match_flow::simulation::set_up_faceoff);
    EXPECT_EQ(fakes_.calls_to(match_flow::simulation::set_up_faceoff)[0].a0, 0u);
}

TEST_F(FightEndTest, SpectatorPlacesAreTakenOnceAFrame) {
    // A place's y is its state: 0 is free, -1 unusable, -2 taken. Only places 1, 2 and 3 can be
    // handed out here, and place 2 starts as taken.
    const float ys[16] = {-1.0f, 0.0f, -2.0f, 0.0f, -1.0f, -1.0f, -1.0f, -1.0f,
                          -1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f};
    // Place i stands at x = i, so from 2.2 the distances are 0.2 to place 2, 0.8 to place 3 and
    // 1.2 to place 1, the order in which the searches below receive them.
    for (uint32_t i = 0; i < 16; ++i) write_vec3(rdram(), fight_ring.at(i), {static_cast<float>(i), ys[i], 0.0f});
    func_80036908(rdram(), ctx());
    EXPECT_EQ(read_f32(rdram(), fight_ring.at(2) + 4), 0.0f);   // taken last frame: free again
    EXPECT_EQ(read_f32(rdram(), fight_ring.at(0) + 4), -1.0f);  // unusable stays so
    EXPECT_EQ(nearest(2.2f, 0.0f), fight_ring.at(2));
    EXPECT_EQ(read_f32(rdram(), fight_ring.at(2) + 4), -2.0f);
    EXPECT_EQ(nearest(2.2f, 0.0f), fight_ring.at(3));
    EXPECT_EQ(nearest(2.2f, 0.0f), fight_ring.at(1));
    // None free: the first place, unmarked because it is unusable; a usable first place is marked.
    EXPECT_EQ(nearest(2.2f, 0.0f), fight_ring.at(0));
    EXPECT_EQ(read_f32(rdram(), fight_ring.at(0) + 4), -1.0f);
    func_80036908(rdram(), ctx());
    // The call before this freed places 1 to 3 but left place 0 at -1, so it is made usable by
    // hand.
    write_f32(rdram(), fight_ring.at(0) + 4, 0.0f);
    // The reach is 30 and the nearest place, number 3, is 97 away. The search falls back to place
    // 0 although other places are free.
    EXPECT_EQ(nearest(100.0f, 0.0f), fight_ring.at(0));  // beyond the reach of every place
    EXPECT_EQ(read_f32(rdram(), fight_ring.at(0) + 4), -2.0f);
}

TEST_F(FightEndTest, TheEndPutsBackWhatTheFightChanged) {
    // b_ borrowed user 1 from its team-mate; a_ plays for user 0 and is on line 2.
    const uint32_t lender = player_at(1, 0);
    set(rdram(), fighter_table.at(1), fighter::lender, lender);
    give_user(a_, 0);
    give_user(b_, 1);
    set(rdram(), panels + 0x40, marker_panel::marker, 0x8025D000u);
    set(rdram(), a_, player::line, int8_t{2});
    set(rdram(), a_, player::position, int8_t{3});
    set(rdram(), b_, player::line, int8_t{0});
    set(rdram(), b_, player::position, int8_t{1});
    set(rdram(), team_table.at(0), team::players_in_play, int8_t{5});
    set(rdram(), team_table.at(1), team::players_in_play, int8_t{5});
    // Goalies get a full meter as well, so that the check below can tell a skipped goalie from an
    // emptied skater.
    for (uint32_t t = 0; t < 2; ++t)
        for (uint32_t s = 0; s < 6; ++s) set(rdram(), player_at(t, s), player::fight_meter, 80.0f);
    set(rdram(), simulation::user_table.at(0), simulation::user_record::fight_meter, 80.0f);
    set(rdram(), graphics::display_objects.at(100 + 1), graphics::display_object::flags, 0x4100u);
    set(rdram(), kernel::arena_sound_state, 3);
    write_u32(rdram(), fight_sprites.at(0), sprites);
    end(1);

    EXPECT_EQ(get(rdram(), kernel::arena_sound_state), 0);
    // Comparing the whole list also shows that no other sound event was raised.
    EXPECT_EQ(events(), (std::vector<uint32_t>{27}));
    // The user goes back to the team-mate.
    EXPECT_EQ(get(rdram(), lender, player::control), control_human);
    EXPECT_EQ(get(rdram(), b_, player::control), control_computer);
    EXPECT_EQ(get(rdram(), b_, player::user), -1);
    EXPECT_EQ(get(rdram(), b_, sim_player::user_marker), 0u);
    EXPECT_EQ(get(rdram(), panels + 0x40, marker_panel::marker), 0u);
    // Line 2 gives way to line 0, line 0 to line 1, each in its own position.
    const auto placed = fakes_.calls_to(place_in_slot);
    ASSERT_EQ(placed.size(), 2u);
    // The arguments are the player, 0, its position and its new line; the fifth is read with
    // arg(4).
    EXPECT_EQ((std::vector<uint32_t>{placed[0].a0, placed[0].a1, placed[0].a2, placed[0].a3, placed[0].arg(4)}),
              (std::vector<uint32_t>{a_, 0, 3, 0, 0}));
    EXPECT_EQ((std::vector<uint32_t>{placed[1].a0, placed[1].a1, placed[1].a2, placed[1].a3}), (std::vector<uint32_t>{b_, 0, 1, 1}));
    EXPECT_EQ(get(rdram(), team_table.at(0), team::players_in_play), 4);
    EXPECT_EQ(get(rdram(), team_table.at(1), team::players_in_play), 4);
    ASSERT_EQ(count(match_flow::player_panel), 1u);  // only a_ still has a user
    EXPECT_EQ(fakes_.calls_to(match_flow::player_panel)[0].a0, a_);
    EXPECT_EQ(get(rdram(), a_, player::fight_flags), 0x10);  // both had a panel as they were released
    EXPECT_EQ(get(rdram(), b_, player::fight_flags), 0x10);
    // Object 101 belongs to a_'s root node, 100 + 6 * 0 + 1. Only bit 0x4000 goes; 0x100 has to
    // survive.
    EXPECT_EQ(get(rdram(), graphics::display_objects.at(100 + 1), graphics::display_object::flags), 0x100u);
    // Skaters' meters emptied, goalies' kept; the user's copy too.
    for (uint32_t t = 0; t < 2; ++t) {
        for (uint32_t s = 0; s < 6; ++s)
            EXPECT_EQ(get(rdram(), player_at(t, s), player::fight_meter), s == 5 ? 80.0f : 0.0f) << t << s;
    }
    EXPECT_EQ(get(rdram(), simulation::user_table.at(0), simulation::user_record::fight_meter), 0.0f);
    // 77 is the puck's display object, and showing it is the last such call.
    EXPECT_EQ(fakes_.calls_to(kernel::show_display_object).back().a0, 77u);
    EXPECT_EQ(get(rdram(), match_flow::play_released), 1u);
    EXPECT_EQ(count(kernel::flush_all_input), 1u);
}

TEST_F(FightEndTest, AnEndRunTwiceFreesEachNodeAndSpriteOnce) {
    for (uint32_t n = 0; n < 3; ++n) {
        write_u32(rdram(), equipment_node(n, 0), 0x8025E000u + 0x100 * n);
        write_u32(rdram(), equipment_node(n, 1), 0x8025F000u + 0x100 * n);
    }
    for (uint32_t i = 0; i < 4; ++i) write_u32(rdram(), fight_sprites.at(i), sprites + 0x40 * i);
    end(0);
    end(1);
    // Calls are not cleared between the two ends, so these lists cover both runs and a second
    // release would appear as an extra entry.
    std::vector<uint32_t> released, deleted;
    for (const auto& c : fakes_.calls_to(graphics::release_node)) released.push_back(c.a0);
    for (const auto& c : fakes_.calls_to(graphics::delete_sprite_chain)) deleted.push_back(c.a0);
    // The nodes go one fighter at a time, three for the first index and then three for the second.
    EXPECT_EQ(released, (std::vector<uint32_t>{0x8025E000u, 0x8025E100u, 0x8025E200u, 0x8025F000u, 0x8025F100u, 0x8025F200u}));
    // Left image, right image, left bar, right bar.
    EXPECT_EQ(deleted, (std::vector<uint32_t>{sprites, sprites + 0x80, sprites + 0x40, sprites + 0xC0}));
    // The zeroed words are what lets a second end pass over sprites already deleted.
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(read_u32(rdram(), fight_sprites.at(i)), 0u);
}

} // namespace
} // namespace brelk::test::fight_end_test
