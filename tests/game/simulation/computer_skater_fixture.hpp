// Fixture of the computer-skater tests: a rink of half width 40 and half length 100 with boards
// that push a point back to the nearest point inside, goal lines at +-90, working maths and
// segment geometry, and helpers to place skaters and read their stick input.
#pragma once
#include <cmath>
#include <cstdint>

#include "front_end/services.hpp"
#include "simulation_fixture.hpp"

namespace brelk::test {

class ComputerSkaterTest : public SimulationTest {
public:
    static constexpr float half_width = 40.0f;
    static constexpr float half_length = 100.0f;
    static constexpr float goal_line = 90.0f;
    static constexpr float zone_line = 30.0f;
    static constexpr float zone_depth = 60.0f;
    static constexpr float corner_radius = 20.0f;

protected:
    ComputerSkaterTest() {
        using namespace game;
        using namespace game::simulation::players;
        namespace gfx = ::brelk::game::graphics;
        fake_matrix_maths();
        fake_angle_maths();
        fakes_.fake(gfx::arc_cosine, [](uint8_t*, zirera_context* c) { set_float_result(c, std::acos(f12(c))); });
        fakes_.fake(game::kernel::cosine, [](uint8_t*, zirera_context* c) { set_float_result(c, std::cos(f12(c))); });
        plant_rink(half_width, half_length);
        set(rdram(), rink_geometry, rink::goal_line, goal_line);
        set(rdram(), rink_geometry, rink::zone_line, zone_line);
        set(rdram(), rink_geometry, rink::reach_distance, zone_depth);
        set(rdram(), rink_geometry, rink::corner_radius, corner_radius);
        // Boards: code 1 for a point beyond the rectangle; the contact is the nearest point inside
        // with an identity frame.
        fakes_.fake(boundary_code, [](uint8_t* r, zirera_context* c) {
            const Vec3 p = read_vec3(r, arg_u32(c, 0));
            set_result(c, std::fabs(p.x) > half_width || std::fabs(p.z) > half_length ? 1u : 0u);
        });
        fakes_.fake(push_off_boards, [](uint8_t* r, zirera_context* c) {
            const Vec3 p = read_vec3(r, arg_u32(c, 2));
            const uint32_t contact = arg_u32(c, 3);
            const float m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
            for (uint32_t i = 0; i < 9; ++i) write_f32(r, contact + board_contact::frame + 4 * i, m[i]);
            write_vec3(r, contact + board_contact::point,
                       {std::fmax(-half_width, std::fmin(half_width, p.x)), 0.0f,
                        std::fmax(-half_length, std::fmin(half_length, p.z))});
        });
        fakes_.fake(nearest_on_segment, [](uint8_t* r, zirera_context* c) {
            const Vec3 p = read_vec3(r, arg_u32(c, 0));
            const Vec3 a = read_vec3(r, arg_u32(c, 1));
            const Vec3 b = read_vec3(r, arg_u32(c, 2));
            const float ex = b.x - a.x, ez = b.z - a.z;
            const float len2 = ex * ex + ez * ez;
            float t = len2 > 0.0f ? ((p.x - a.x) * ex + (p.z - a.z) * ez) / len2 : 0.0f;
            Vec3 n = t <= 0.0f ? a : (t >= 1.0f ? b : Vec3{a.x + t * ex, a.y + t * (b.y - a.y), a.z + t * ez});
            write_vec3(r, arg_u32(c, 3), n);
            set_float_result(c, std::sqrt((p.x - n.x) * (p.x - n.x) + (p.z - n.z) * (p.z - n.z)));
        });
        plant_tuning();
    }

    // A skater in its slot at (x, z), standing still, radius 2.
    uint32_t skater(uint32_t team, uint32_t slot, uint8_t control, float x, float z) {
        using namespace game;
        using namespace game::simulation::players;
        const uint32_t p = plant_player(team, slot, control);
        set(rdram(), p, player::x, x);
        set(rdram(), p, player::z, z);
        set(rdram(), p, player::reach_radius, 2.0f);
        return p;
    }
    void place(uint32_t p, float x, float z) {
        using namespace game::simulation::players;
        game::set(rdram(), p, player::x, x);
        game::set(rdram(), p, player::z, z);
    }
    game::Vec3 stick(uint32_t p) const { return vec3(p + game::simulation::players::player::stick); }
    int16_t stick_active(uint32_t p) const { return game::get(rdram(), p, game::simulation::players::player::stick_active); }
    // A net record at `at` whose box (at box_at) spans lo..hi, net-local, with the identity frame.
    void plant_net(uint32_t record, uint32_t box_at, game::Vec3 position, game::Vec3 lo, game::Vec3 hi, float size) {
        using namespace game::simulation::players;
        plant_identity(record + net::orientation);
        plant_vec3(record + net::front_point, position);
        game::set(rdram(), record, net::box, box_at);
        plant_float(box_at, size);
        plant_vec3(box_at + 4, lo);
        plant_vec3(box_at + 0x10, hi);
    }
};

} // namespace brelk::test
