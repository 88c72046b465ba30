// A scripted fight, the fight code real: the qualifying hit, the fight frames of both fighters as
// the per-frame pass runs them (a stand-in animation driver and contact pass between them), the
// fall of the beaten fighter, the winner, and the end with the face-off set up.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

#include "fight_fixture.hpp"

extern "C" {
zirera_func_t func_80035D5C, func_800357D4, func_80036010, func_800361EC, func_800369BC, func_80036B74, func_80036B94,
    func_80037A04;
}

namespace brelk::test {
namespace {

class FightScriptTest : public FightTest {
protected:
    FightScriptTest() {
        plant_game_value(0x800AD660u, 0.25f);
        plant_game_value(0x800AD7E8u, 99.5);
        plant_game_value(0x800AD7B8u, 0.4);
        plant_game_value(0x800AD6E8u, 3.14159);
        plant_game_value(0x800AD6F8u, -3.14159);
        set(rdram(), rink_geometry, rink::goal_line, 40.0f);
        fakes_.fake(tuning_value, [](uint8_t*, zirera_context* c) { set_float_result(c, 1.0f); });
        fakes_.fake(graphics::rotate_about_y);
        fakes_.fake(graphics::copy_matrix);
        fakes_.fake_returning(graphics::find_track, 0);
        fakes_.fake(graphics::allocate_model_node, [this](uint8_t*, zirera_context* c) { set_result(c, 0x80260000u + 0x100 * allocated_++); });
        fakes_.fake(graphics::append_child_node);
        fakes_.fake(graphics::create_node_display);
        fakes_.fake(graphics::set_display_mesh);
        fakes_.fake(kernel::place_display_object);
        fakes_.fake_returning(kernel::find_object, 1);
        // The human fighter's controller: an attack every other frame.
        fakes_.fake(kernel::player_input, [this](uint8_t* rdram, zirera_context* c) {
            set(rdram, arg_u32(c, 0), sim_player::request_code, static_cast<int16_t>(frame_ % 2 == 0 ? 265 : 0));
        });
        fakes_.fake(match_flow::simulation::set_up_faceoff, [this](uint8_t*, zirera_context*) { faceoff_ = true; });
    }

    // One match frame of the fight: the hit test, each fighter's input, frame and pose with the
    // animation and contacts between, then the fight frame.
    void run_frame() {
        ++frame_;
        set(rdram(), match_flow::game_clock, get(rdram(), match_flow::game_clock) + dt);
        set(rdram(), kernel::input_clock, get(rdram(), kernel::input_clock) + dt);
        set(rdram(), kernel::frame_time, dt);
        set(rdram(), match_flow::clock_ticks, static_cast<uint32_t>(frame_));
        func_800361EC(rdram(), ctx());
        for (const uint32_t p : {get(rdram(), fighter_a), get(rdram(), fighter_b)}) {
            for (uint32_t e = 0; e < 12; ++e) write_u32(rdram(), p + player::contact_entries + contact_entry_size * e, 0);
            set_arg(ctx(), 0, p);
            if (get(rdram(), p, player::control) == control_human)
                func_80036B74(rdram(), ctx());
            else
                func_80036B94(rdram(), ctx());
            set_arg(ctx(), 0, p);
            func_800357D4(rdram(), ctx());
            animate(p);
            set_arg(ctx(), 0, p);
            func_80036010(rdram(), ctx());
        }
        func_800369BC(rdram(), ctx());
    }
    // The animation driver and the contact pass in brief: the requested state becomes current, an
    // attack touches the opponent, the stance re-arms the punch, a fall clip ends in a frame.
    void animate(uint32_t p) {
        const int16_t state = get(rdram(), p, player::requested_action);
        set(rdram(), p, player::action_state, state);
        set(rdram(), get(rdram(), p, sim_player::animation), animation_record::clip_state,
                     static_cast<uint16_t>(state == 112 || state == 113 ? 0xFF : 0));
        const uint32_t other = p == get(rdram(), fighter_a) ? get(rdram(), fighter_b) : get(rdram(), fighter_a);
        if (state >= 94 && state <= 104 && state % 2 == 0) {
            const uint32_t e = p + player::contact_entries + 6 * contact_entry_size * static_cast<uint32_t>(get(rdram(), other, player::team)) +
                               contact_entry_size * static_cast<uint32_t>(get(rdram(), other, player::slot));
            write_u32(rdram(), e, 1);
            write_u32(rdram(), e + 0x1C, 0x4);
        }
        if (state == 92) {
            set_arg(ctx(), 0, p);
            func_80035D5C(rdram(), ctx());
        }
    }

    static constexpr float dt = 1.0f / 30.0f;
    int frame_ = 0;
    uint32_t allocated_ = 0;
    bool faceoff_ = false;
};

TEST_F(FightScriptTest, FromTheQualifyingHitToTheFaceOff) {
    const uint32_t hitter = player_at(0, 1), victim = player_at(1, 2);
    give_user(hitter, 0);
    set(rdram(), panels, marker_panel::meter_bar, sprites + 0x800);
    place(0, 1, 0.0f, 0.0f);
    place(1, 2, 2.0f, 0.0f);
    set(rdram(), victim, player::fight_meter, 95.0f);
    set(rdram(), match_flow::game_clock, 50.0f);
    plant_byte(profiles + 0x40 * 8 + 0x1E, 50);
    set_arg(ctx(), 0, hitter);
    set_arg(ctx(), 1, victim);
    set_arg(ctx(), 2, 0);
    set_arg(ctx(), 3, std::bit_cast<uint32_t>(1.0f));
    func_80037A04(rdram(), ctx());
    ASSERT_EQ(match_flow::game_state(rdram()), match_flow::state_fight);
    ASSERT_EQ(get(rdram(), victim, player::fight_meter), 100.0f);

    int decided_at = -1;
    while (!faceoff_ && frame_ < 30 * 60) {
        run_frame();
        if (decided_at < 0 && get(rdram(), fight_winner) != 0) decided_at = frame_;
    }
    ASSERT_TRUE(faceoff_);
    // The human fighter's quicker punches win; the loser fell and went down.
    EXPECT_EQ(get(rdram(), fight_winner), hitter);
    EXPECT_EQ(get(rdram(), fighter_table.at(1), fighter::outcome), 3);
    EXPECT_GE(get(rdram(), fighter_table.at(1), fighter::damage), beaten_damage);
    EXPECT_EQ(get(rdram(), fighter_table.at(0), fighter::phase), 3);
    EXPECT_EQ(get(rdram(), fighter_table.at(1), fighter::equipment_stage), 1);
    // The end came a second after the winner was named.
    EXPECT_NEAR((frame_ - decided_at) * dt, 1.0f, 2 * dt);
    const std::vector<uint32_t> heard = events();
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.front(), 26u);
    EXPECT_EQ(heard.back(), 27u);
    EXPECT_NE(std::find(heard.begin(), heard.end(), 42u), heard.end());  // the beaten fighter hit again
    // Both sent off, meters emptied, equipment released once, the display removed.
    EXPECT_EQ(count(place_in_slot), 2u);
    EXPECT_EQ(count(graphics::release_node), 6u);
    EXPECT_EQ(count(graphics::delete_sprite_chain), 4u);
    EXPECT_EQ(get(rdram(), victim, player::fight_meter), 0.0f);
    EXPECT_EQ(get(rdram(), kernel::arena_sound_state), 0);
    EXPECT_EQ(get(rdram(), match_flow::play_released), 1u);
    EXPECT_EQ(get(rdram(), hitter, player::fight_flags), 0x10);
    EXPECT_EQ(get(rdram(), victim, player::fight_flags), 0);
}

} // namespace
} // namespace brelk::test
