// A scripted fight, the players' code real: the qualifying hit, then match frames of the per-frame
// pass over both teams (the dispatcher with the fight input, frame and pose of both fighters, the
// animation driver on a small animation set, the player pair pass on the players' collision
// volumes) and the fight frame, through the fall of the beaten fighter and the winner to the end
// with the face-off set up. The clip player is a stand-in that poses a fist out in the attack
// clips; behaviour, movement and goalies of the match simulation are faked.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

#include "fight_fixture.hpp"

extern "C" {
zirera_func_t func_800369BC, func_80037A04, func_8006E5CC;
}

namespace brelk::test::fight_script_test {
namespace {

namespace anim = graphics::anim;
namespace segment = players::segment_volume;

// The animation set of a player (the driver's +0x6C).
constexpr Field<uint32_t> animation_set_of{0x6C};

class FightScriptTest : public FightTest {
protected:
    static constexpr uint32_t trees = 0x80230000;    // per player a root node and a fist node below it, 0x100 apart
    static constexpr uint32_t volumes = 0x80238000;  // per player the body and the fist volume, 0x80 apart
    static constexpr uint32_t puck_volume = 0x8023BF00;
    static constexpr uint32_t set_record = 0x8023C000;
    static constexpr uint32_t states = 0x8023C100;   // action state s plays clip s
    static constexpr uint32_t starts = 0x8023C400;
    static constexpr uint32_t clips = 0x8023C800;
    static constexpr uint32_t arm_slot = 5;          // the event slot of the stance's punch re-arm
    static constexpr uint32_t state_count = 128;
    static constexpr int16_t stance = 92;
    static constexpr uint32_t head_part = 2;         // its bit is the one a landing punch touches
    static constexpr uint32_t hand_part = 4;

    FightScriptTest() {
        plant_game_value(0x800AD660u, 0.25f);
        plant_game_value(0x800AD7E8u, 99.5);
        plant_game_value(0x800AD7B8u, 0.4);
        plant_game_value(0x800AD6E8u, 3.14159);
        plant_game_value(0x800AD6F8u, -3.14159);
        set(rdram(), rink_geometry, rink::goal_line, 40.0f);
        for (const auto scale : {option::player_part_scale_a, option::player_part_scale_b, option::player_part_scale_c})
            set(rdram(), front_end::game_options, scale, 1.0f);
        fakes_.fake(tuning_value, [](uint8_t*, zirera_context* c) { set_float_result(c, 1.0f); });
        fakes_.fake(graphics::rotate_about_y);
        fakes_.fake(graphics::copy_matrix);
        fakes_.fake_returning(graphics::find_track, 0);
        fakes_.fake(graphics::allocate_model_node, [this](uint8_t*, zirera_context* c) { set_result(c, 0x80260000u + 0x100 * allocated_++); });
        fakes_.fake(graphics::append_child_node);
        fakes_.fake(graphics::create_node_display);
        fakes_.fake(graphics::set_display_mesh);
        fakes_.fake(graphics::update_trail);
        fakes_.fake(kernel::place_display_object);
        fakes_.fake_returning(kernel::find_object, 1);
        for (const uint32_t a : {simulation::run_behaviour, simulation::movement_step, simulation::goalie_entry}) fakes_.fake(a);
        // The human fighter's controller: an attack every other frame.
        fakes_.fake(kernel::player_input, [this](uint8_t* rdram, zirera_context* c) {
            set(rdram, arg_u32(c, 0), sim_player::request_code, static_cast<int16_t>(frame_ % 2 == 0 ? 265 : 0));
        });
        fakes_.fake(match_flow::simulation::set_up_faceoff, [this](uint8_t*, zirera_context*) { faceoff_ = true; });
        fakes_.fake(graphics::step_animation, [this](uint8_t* rdram, zirera_context* c) { step_clip(rdram, c); });

        // One animation set for everybody: every state its own clip, started at once on request;
        // the stance re-arms the punch when it starts and each time it comes round.
        write_u32(rdram(), set_record + 0x10, starts);
        write_u32(rdram(), set_record + 0x14, clips);
        write_u32(rdram(), set_record + 0x1C, states);
        write_u32(rdram(), set_record + 0x20, states);
        for (uint32_t s = 0; s < state_count; ++s) {
            write_u16(rdram(), states + 4 * s + 2, static_cast<uint16_t>(s));
            set(rdram(), starts + clip_start_size * s, clip_start::clip_plus_one, static_cast<uint16_t>(s + 1));
            set(rdram(), starts + clip_start_size * s, clip_start::event, int16_t{-1});
        }
        set(rdram(), starts + clip_start_size * stance, clip_start::event, static_cast<int16_t>(arm_slot));
        write_u32(rdram(), kernel::event_callbacks + 4 * arm_slot, arm_punch);

        // The puck's model carries its volume, away from everybody.
        set(rdram(), puck_object, graphics::node::attachment, puck_volume);
        volume(puck_volume, 0.1f, 0);
        write_vec3(rdram(), puck_object + graphics::node::translation, {0.0f, 0.0f, 30.0f});
        for (uint32_t k = 0; k < 3; ++k) write_f32(rdram(), puck_object + graphics::node::orientation + 16 * k, 1.0f);

        // Every player: upright, with a model tree of a head and a fist that queries the others;
        // the ten who do not fight stand apart along the boards.
        for (uint32_t t = 0; t < 2; ++t) {
            for (uint32_t s = 0; s < 6; ++s) {
                const uint32_t p = player_at(t, s), i = 6 * t + s;
                const uint32_t root = trees + 0x200 * i, fist = root + 0x100;
                const uint32_t head = volumes + 0x100 * i, hand = head + 0x80;
                set(rdram(), p, animation_set_of, set_record);
                set(rdram(), p, player::root_node, root);
                set(rdram(), p, player::reach_radius, 1.0f);
                for (const uint32_t m : {p + player::orientation, root + graphics::node::orientation, fist + graphics::node::orientation})
                    for (uint32_t k = 0; k < 3; ++k) write_f32(rdram(), m + 16 * k, 1.0f);
                set(rdram(), root, graphics::node::child, fist);
                set(rdram(), root, graphics::node::attachment, head);
                set(rdram(), fist, graphics::node::attachment, hand);
                volume(head, 0.6f, head_part);
                volume(hand, 0.3f, hand_part | volume_queries_players | volume_queries_all);
                place(t, s, -20.0f + 4.0f * static_cast<float>(s), t == 0 ? -15.0f : 15.0f);
            }
        }
    }

    // A sphere volume at its node's origin.
    void volume(uint32_t v, float radius, uint32_t part) {
        write_vec3(rdram(), v + segment::local_axis, {0.0f, 1.0f, 0.0f});
        set(rdram(), v, segment::radius, radius);
        set(rdram(), v, segment::reach, radius);
        set(rdram(), v, segment::active, 1u);
        set(rdram(), v, segment::part, part);
    }

    static bool attack_clip(int16_t clip) { return clip >= 94 && clip <= 104 && clip % 2 == 0; }
    static bool holds_at_end(int16_t clip) { return clip == 108 || clip == 110 || clip == 112 || clip == 113; }
    static uint32_t clip_length(int16_t clip) { return attack_clip(clip) ? 6 : clip == stance ? 10 : 8; }

    // The clip player in brief: a started clip runs from its first frame, a clip at its end stops
    // (0xFF) for one step and comes round again unless it is a fall; the fighters' fists are out
    // toward the opponent in the attack clips.
    void step_clip(uint8_t* rdram, zirera_context* c) {
        const uint32_t st = arg_u32(c, 0);
        const int32_t started = arg_s32(c, 2);
        const int16_t running = get(rdram, st, anim::clip);
        uint32_t& frame = clip_frames_[(st - animations) / 0x80];
        uint32_t result = 0;
        set(rdram, st, anim::previous_clip, running);
        if (started != -1 && started != running) {
            set(rdram, st, anim::clip, static_cast<int16_t>(started));
            set(rdram, st, anim::status, uint16_t{0});
            frame = 0;
            result = graphics::step_started;
        } else if ((get(rdram, st, anim::status) & 0xFF) == 0xFF) {
            if (!holds_at_end(running)) {
                set(rdram, st, anim::status, uint16_t{0});
                frame = 0;
            }
        } else if (++frame >= clip_length(running)) {
            set(rdram, st, anim::status, uint16_t{0xFF});
        }
        const uint32_t i = (st - animations) / 0x80;
        const uint32_t p = player_at(i / 6, i % 6), a = get(rdram, fighter_a), b = get(rdram, fighter_b);
        float reach = 0.0f, dx = 1.0f, dz = 0.0f;
        if (p == a || p == b) {
            const uint32_t other = p == a ? b : a;
            dx = get(rdram, other, sim_player::x) - get(rdram, p, sim_player::x);
            dz = get(rdram, other, sim_player::z) - get(rdram, p, sim_player::z);
            const float d = std::hypot(dx, dz);
            if (d > 0.0f) dx /= d, dz /= d;
            reach = attack_clip(get(rdram, st, anim::clip)) ? 2.2f : 0.5f;
        }
        write_vec3(rdram, trees + 0x200 * i + 0x100 + graphics::node::translation, {dx * reach, 0.0f, dz * reach});
        set_result(c, result);
    }

    // One match frame of the fight: the players' pass, then the fight frame.
    void run_frame() {
        ++frame_;
        set(rdram(), match_flow::game_clock, get(rdram(), match_flow::game_clock) + dt);
        set(rdram(), kernel::input_clock, get(rdram(), kernel::input_clock) + dt);
        set(rdram(), kernel::frame_time, dt);
        set(rdram(), match_flow::clock_ticks, static_cast<uint32_t>(frame_));
        func_8006E5CC(rdram(), ctx());
        if (match_flow::game_state(rdram()) == match_flow::state_fight) func_800369BC(rdram(), ctx());
    }

    static constexpr float dt = 1.0f / 30.0f;
    int frame_ = 0;
    uint32_t allocated_ = 0;
    uint32_t clip_frames_[12] = {};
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

    int decided_at = -1, first_landed = -1;
    while (!faceoff_ && frame_ < 30 * 60) {
        run_frame();
        if (first_landed < 0 && get(rdram(), fighter_table.at(0), fighter::landed) >= 0) first_landed = frame_;
        if (decided_at < 0 && get(rdram(), fight_winner) != 0) decided_at = frame_;
    }
    ASSERT_TRUE(faceoff_);
    // No punch lands before both fighters are past the drop of their equipment (five seconds).
    ASSERT_GT(first_landed, 0);
    EXPECT_GT(first_landed * dt, 5.0f);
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
    // The others went on with their own behaviour while the two fought.
    EXPECT_GT(count(simulation::run_behaviour), 0u);
    for (const auto& c : fakes_.calls_to(simulation::run_behaviour)) {
        EXPECT_NE(c.a0, hitter);
        EXPECT_NE(c.a0, victim);
    }
}

} // namespace
} // namespace brelk::test::fight_script_test
