// The fight tests' common ground: two teams of skaters with root nodes and profiles, the fight's
// game data, and host stand-ins for the maths, sound, camera, sprite and node neighbours.
#pragma once
#include <cmath>
#include <numbers>
#include <cstdint>
#include <vector>

#include "audio/services.hpp"
#include "front_end/services.hpp"
#include "game_fixture.hpp"
#include "graphics/services.hpp"
#include "kernel/services.hpp"
#include "match_flow/services.hpp"
#include "players/services.hpp"
#include "simulation/services.hpp"

namespace brelk::test {

using namespace brelk::game;
using namespace brelk::game::players;
namespace sim_player = brelk::game::simulation::players::player;
namespace match = brelk::game::match_flow::match;
namespace option = brelk::game::front_end::game_option;

class FightTest : public GameTest {
protected:
    // Each block is indexed by 6 * team + slot, so twelve nodes fill 0x80250000 to 0x80250BFF and
    // stay clear of the profiles. A larger spacing or more players must keep the blocks apart.
    static constexpr uint32_t nodes = 0x80250000;      // a root node per player, 0x100 apart
    static constexpr uint32_t profiles = 0x80252000;   // a profile per player, 0x40 apart
    static constexpr uint32_t panels = 0x80253000;     // a panel per user, 0x40 apart
    static constexpr uint32_t sprites = 0x80254000;    // the sprites handed out, 0x40 apart
    // The puck's model node, whose display number 77 is what the hide and show calls receive.
    static constexpr uint32_t puck_object = 0x80256000;
    static constexpr uint32_t tuning = 0x80257000;
    static constexpr uint32_t animations = 0x80258000;  // an animation record per player, 0x80 apart

    FightTest() {
        load_game_code();
        plant_game_value(0x800A7B60u, 0.0f);  // the vertical axis (0, 1, 0)
        plant_game_value(0x800A7B64u, 1.0f);
        plant_game_value(0x800A7B68u, 0.0f);
        // There is no f suffix here: this value is a double, unlike the floats around it, and the
        // type must match what the game code loads.
        plant_game_value(0x800AD7C0u, 1.5);   // spot distance from the centre
        // Sixteen steps of pi / 8 make a full circle, one for each place in the ring.
        plant_game_value(0x800AD7D0u, static_cast<float>(std::numbers::pi / 8.0));  // ring angle step
        plant_game_value(0x800AD7F0u, 30.0f);  // reach of a free place
        set(rdram(), tuning_record, tuning);
        set(rdram(), front_end::game_options, option::fights_option, int16_t{1});
        set(rdram(), front_end::game_options, option::period_length, 120.0f);
        // Play is the state in which hits are counted; tests of other states set their own
        // afterwards.
        match_flow::set_game_state(rdram(), match_flow::state_play);
        set(rdram(), match_flow::match_state, match::time_left, 60.0f);
        set(rdram(), match_flow::match_state, match::period, int16_t{1});
        set(rdram(), simulation::puck, simulation::puck_record::model_node, puck_object);
        set(rdram(), puck_object, graphics::node::display, int16_t{77});
        for (uint32_t t = 0; t < 2; ++t) {
            for (uint32_t s = 0; s < 6; ++s) {
                // i numbers the players across both teams: team 1's slot 2 is 6 * 1 + 2 = 8, with
                // its node at nodes + 0x800 and display object 108.
                const uint32_t p = player_at(t, s), i = 6 * t + s;
                set(rdram(), p, player::team, static_cast<int8_t>(t));
                set(rdram(), p, player::slot, static_cast<int8_t>(s));
                set(rdram(), p, player::control, s == 5 ? control_goalie : control_computer);
                set(rdram(), p, player::user, int8_t{-1});
                set(rdram(), p, sim_player::model_node, nodes + 0x100 * i);
                set(rdram(), nodes + 0x100 * i, graphics::node::display, static_cast<int16_t>(100 + i));
                set(rdram(), p, sim_player::profile, profiles + 0x40 * i);
                set(rdram(), p, sim_player::animation, animations + 0x80 * i);
                set(rdram(), p, player::fight_meter, 10.0f);
            }
        }
        fakes_.fake(audio::fight_event);
        fakes_.fake(graphics::fight_end_view);
        fakes_.fake(graphics::place_camera);
        fakes_.fake(simulation::reset_puck);
        fakes_.fake(kernel::hide_display_object);
        fakes_.fake(kernel::show_display_object);
        fakes_.fake(kernel::flush_all_input);
        fakes_.fake(kernel::reset_player_input_timing);
        fakes_.fake(graphics::apply_sprite);
        fakes_.fake(graphics::delete_sprite_chain);
        fakes_.fake(graphics::destroy_instance);
        fakes_.fake(graphics::release_node);
        fakes_.fake(choose_marker);
        fakes_.fake(place_in_slot);
        fakes_.fake(match_flow::player_panel);
        fakes_.fake(match_flow::simulation::set_up_faceoff);
        // Sprites are handed out in order, 0x40 apart, so a test can tell from an address which
        // creation made it. A full pool answers 0 and uses up no number.
        fakes_.fake(graphics::create_sprite, [this](uint8_t*, zirera_context* c) {
            set_result(c, sprite_pool_full_ ? 0u : sprites + 0x40 * sprites_made_++);
        });
        // Register 0 holds the address of a point, whose first float is x. With outside_x_ at 0
        // the whole plane counts as inside.
        fakes_.fake(boundary_code, [this](uint8_t* rdram, zirera_context* c) {
            set_result(c, outside_x_ > 0.0f && read_f32(rdram, arg_u32(c, 0)) > outside_x_ ? 1u : 0u);
        });
        fakes_.fake(push_off_boards);
        // Offset 8 is the point's z. The test is one-sided: a point far on the negative side is
        // not near a net.
        fakes_.fake(near_net, [this](uint8_t* rdram, zirera_context* c) {
            set_result(c, near_net_z_ > 0.0f && read_f32(rdram, arg_u32(c, 0) + 8) > near_net_z_ ? 1u : 0u);
        });
        // The threshold is negative here, so net and crease can be set up at opposite ends without
        // overlapping.
        fakes_.fake(simulation::in_crease, [this](uint8_t* rdram, zirera_context* c) {
            set_result(c, crease_z_ < 0.0f && read_f32(rdram, arg_u32(c, 0) + 8) < crease_z_ ? 1u : 0u);
        });
        fakes_.fake(kernel::sine, [](uint8_t*, zirera_context* c) { set_float_result(c, std::sin(f12(c))); });
        fakes_.fake(kernel::cosine, [](uint8_t*, zirera_context* c) { set_float_result(c, std::cos(f12(c))); });
        // Float arguments arrive in f12 and f14, and f12 is the first argument of atan2.
        fakes_.fake(graphics::arc_tangent2, [](uint8_t*, zirera_context* c) { set_float_result(c, std::atan2(f12(c), f14(c))); });
        // The exact length stands in for the approximation, so distances in the tests can be
        // worked out by hand.
        fakes_.fake(graphics::approximate_length, [](uint8_t*, zirera_context* c) { set_float_result(c, std::hypot(f12(c), f14(c))); });
        for (const uint32_t normalise : {graphics::normalise, graphics::exact_normalise}) {
            fakes_.fake(normalise, [](uint8_t* rdram, zirera_context* c) {
                const uint32_t v = arg_u32(c, 0);
                const Vec3 d = read_vec3(rdram, v);
                const float l = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
                // A zero vector is left as it is, since dividing by its length would fill it with
                // NaN.
                if (l > 0.0f) write_vec3(rdram, v, {d.x / l, d.y / l, d.z / l});
                set_float_result(c, l);
            });
        }
    }

    uint32_t root(uint32_t t, uint32_t s) const { return nodes + 0x100 * (6 * t + s); }
    // The position is kept in two places, the root node's translation and the player's own x and
    // z. They are written together so that code reading either one sees the same spot.
    void place(uint32_t t, uint32_t s, float x, float z) {
        write_vec3(rdram(), root(t, s) + graphics::node::translation, {x, 0.0f, z});
        set(rdram(), player_at(t, s), sim_player::x, x);
        set(rdram(), player_at(t, s), sim_player::z, z);
    }
    // Gives user u (with its panel) to the player.
    void give_user(uint32_t p, int8_t u) {
        set(rdram(), p, player::control, control_human);
        set(rdram(), p, player::user, u);
        set(rdram(), p, sim_player::user_marker, panels + 0x40 * static_cast<uint32_t>(u));
    }
    // Counts since the last clear_calls(), or since the start of the test if there was none.
    std::size_t count(uint32_t address) const { return fakes_.calls_to(address).size(); }
    std::vector<uint32_t> events() const {
        std::vector<uint32_t> out;
        for (const auto& c : fakes_.calls_to(audio::fight_event)) out.push_back(c.a0);
        return out;
    }

    bool sprite_pool_full_ = false;
    // Clearing the recorded calls does not reset this, so sprite addresses keep rising through a
    // test.
    uint32_t sprites_made_ = 0;
    float outside_x_ = 0.0f;   // points beyond this x lie outside the rink (0: none)
    float near_net_z_ = 0.0f;  // points beyond this z are near a net (0: none)
    float crease_z_ = 0.0f;    // points below this z lie in a crease (0: none)
};

} // namespace brelk::test
