// The match simulation's test fixture.
#include "simulation_fixture.hpp"

#include <cmath>
#include <cstdint>

#include "brelk/game/function_table.hpp"
#include "zirera/sections.hpp"

namespace brelk::test {

using namespace brelk::game;
using namespace brelk::game::simulation;

// Plants no player, puck, rink or tuning record itself: a test adds the ones its routine reads
// through the plant methods.
SimulationTest::SimulationTest() {
    register_sections();
    zirera::init_function_map();
    // The address has its top bit set, so it is cast to the negative int32_t with the same bits.
    zirera::load_overlays(0x1000, static_cast<int32_t>(0x80001C00u), 0x9A050);
    fakes_.install();
    set_game_state(simulation::match_flow::state_play);
    // Well clear of zero: plant_player sets the possession time to -100.0, so a new player's last
    // change lies 200 s back.
    set_clock(100.0f);
    // The identity matrix of the game's data.
    for (uint32_t i = 0; i < 9; ++i) plant_game_value(simulation::graphics::identity_matrix3 + 4 * i, i % 4 == 0 ? 1.0f : 0.0f);
    set(rdram(), simulation::graphics::root_instance, root_record);
    set(rdram(), root_record, simulation::graphics::object_instance::display, int16_t{0x7F});
}

void SimulationTest::set_game_state(int32_t state) {
    set(rdram(), simulation::match_flow::match_state, simulation::match_flow::match::game_state, state);
}
void SimulationTest::set_match_mode(int16_t mode) { set(rdram(), simulation::match_flow::match_state, simulation::match_flow::match::mode, mode); }
void SimulationTest::set_clock(float seconds) { set(rdram(), simulation::match_flow::game_clock, seconds); }
float SimulationTest::clock() const { return get(rdram(), simulation::match_flow::game_clock); }

// Team must be 0 or 1, since the opposing team is 1 - team, and slot must stay below 6, or the
// index 6 * team + slot runs into the next team's entries. Team 1, slot 2 has index 8: its node is
// at 0x80200800, its held word at 0x80210020 and its display handle is 0x108. Only the fields set
// here are written; the rest of the record keeps what it had.
uint32_t SimulationTest::plant_player(uint32_t team, uint32_t slot, uint8_t control) {
    using namespace players;
    const uint32_t p = player(team, slot);
    set(rdram(), p, player::team, static_cast<int8_t>(team));
    set(rdram(), p, player::slot, static_cast<int8_t>(slot));
    set(rdram(), p, player::opposing_team, static_cast<int8_t>(1 - team));
    set(rdram(), p, player::control, control);
    set(rdram(), p, player::user, -1);
    set(rdram(), p, player::pass_receiver, -1);
    const uint32_t node = model_node_of(team, slot);
    set(rdram(), node, simulation::graphics::model_node::display, static_cast<int16_t>(0x100 + 6 * team + slot));
    // The node and the player record each hold their own nine floats, so a later change to one
    // orientation does not reach the other.
    plant_identity(node + simulation::graphics::model_node::orientation);
    plant_identity(p + player::orientation);
    set(rdram(), p, player::model_node, node);
    set(rdram(), p, player::held_object, held_word_of(team, slot));
    set(rdram(), p, player::animation, 0);
    set(rdram(), p, player::possession_time, -100.0f);
    return p;
}

void SimulationTest::plant_puck_model() {
    set(rdram(), puck_node, simulation::graphics::model_node::display, int16_t{0x50});
    set(rdram(), puck_node, simulation::graphics::model_node::mesh, int16_t{0x51});
    plant_identity(puck_node + simulation::graphics::model_node::orientation);
    set(rdram(), puck, puck_record::model_node, puck_node);
}

// The holder must come from plant_player first, because its held_object field supplies the address
// written below.
void SimulationTest::plant_holder(uint32_t holder) {
    using namespace players;
    set(rdram(), puck, puck_record::holder, holder);
    set(rdram(), holder, player::has_puck, 1);
    set(rdram(), holder, player::puck_attached, 1);
    // held_object is a pointer, so the node's address goes into the word it points to and the
    // field itself stays as it was.
    write_u32(rdram(), get(rdram(), holder, player::held_object), puck_node);
}

void SimulationTest::plant_rink(float half_width, float half_length) {
    set(rdram(), players::rink_geometry, players::rink::half_width, half_width);
    set(rdram(), players::rink_geometry, players::rink::half_length, half_length);
}

// Sets only the pointer; the values in the area stay as they are. set_tuning writes to the area
// directly, so the two may be called in either order.
uint32_t SimulationTest::plant_tuning() {
    set(rdram(), players::tuning_record, tuning_area);
    return tuning_area;
}
void SimulationTest::set_tuning(Field<float> field, float value) { set(rdram(), tuning_area, field, value); }

void SimulationTest::plant_vec3(uint32_t address, Vec3 v) { write_vec3(rdram(), address, v); }
Vec3 SimulationTest::vec3(uint32_t address) const { return read_vec3(rdram(), address); }
void SimulationTest::plant_matrix(uint32_t address, const std::array<float, 9>& m) {
    for (uint32_t i = 0; i < 9; ++i) write_f32(rdram(), address + 4 * i, m[i]);
}
void SimulationTest::plant_identity(uint32_t address) { plant_matrix(address, {1, 0, 0, 0, 1, 0, 0, 0, 1}); }
std::array<float, 9> SimulationTest::matrix(uint32_t address) const {
    std::array<float, 9> m{};
    for (uint32_t i = 0; i < 9; ++i) m[i] = read_f32(rdram(), address + 4 * i);
    return m;
}

// Checks each written byte against the allowed fields and joins the leftovers into runs. With 8
// bytes written at 0x100 and a field of 4 bytes at 0x104 allowed, the result is one range of 4
// bytes at 0x100.
std::vector<ByteRange> SimulationTest::writes_outside(const GuestSnapshot& before,
                                                      const std::vector<ByteRange>& allowed) const {
    std::vector<ByteRange> outside;
    for (const ByteRange& range : written_since(before)) {
        // Comparing with != rather than < still covers a range whose end wraps past the top of the
        // 32-bit address space.
        for (uint32_t a = range.address; a != range.address + range.size; ++a) {
            bool inside = false;
            // One unsigned comparison tests both ends. For 4 bytes at 0x104, 0x107 gives 3 and is
            // inside, 0x108 gives 4 and is outside, and 0x103 wraps to a huge value and is outside
            // too.
            for (const ByteRange& field : allowed) inside = inside || (a - field.address < field.size);
            if (inside) continue;
            // Extends the last run when this byte directly follows it, even across two written
            // ranges that touch.
            if (!outside.empty() && outside.back().address + outside.back().size == a) {
                ++outside.back().size;
            } else {
                outside.push_back({a, 1});
            }
        }
    }
    return outside;
}

namespace {
// Brings an angle into (-pi, pi]: 3.2 becomes about -3.083, and -pi itself becomes pi. It moves
// one full turn at a time, so it expects a finite angle of moderate size.
float wrapped(float a) {
    constexpr float pi = 3.14159265358979f;
    while (a > pi) a -= 2.0f * pi;
    while (a <= -pi) a += 2.0f * pi;
    return a;
}
} // namespace

// The alias starts from the global namespace because plain graphics would be ambiguous here
// between game::graphics and simulation::graphics.
void SimulationTest::fake_angle_maths() {
    namespace gfx = ::brelk::game::graphics;
    // With x as the first argument and z as the second, +z is heading 0, and a stick of (sin 0.2,
    // 0, cos 0.2) gives 0.2.
    fakes_.fake(gfx::arc_tangent2, [](uint8_t*, zirera_context* c) { set_float_result(c, std::atan2(f12(c), f14(c))); });
    // First minus second, so the order sets the turn's sign; 3.0 and -3.0 differ by 6.0, which
    // wraps to about -0.283.
    fakes_.fake(gfx::angle_difference, [](uint8_t*, zirera_context* c) { set_float_result(c, wrapped(f12(c) - f14(c))); });
    fakes_.fake(gfx::angle_sum, [](uint8_t*, zirera_context* c) { set_float_result(c, wrapped(f12(c) + f14(c))); });
    fakes_.fake(gfx::wrap_angle, [](uint8_t*, zirera_context* c) { set_float_result(c, wrapped(f12(c))); });
    fakes_.fake(gfx::dot, [](uint8_t* r, zirera_context* c) {
        const Vec3 a = read_vec3(r, arg_u32(c, 0)), b = read_vec3(r, arg_u32(c, 1));
        set_float_result(c, a.x * b.x + a.y * b.y + a.z * b.z);
    });
    fakes_.fake(gfx::dot_row_2, [](uint8_t* r, zirera_context* c) {
        // The second argument is a matrix; 24 bytes skip its first two rows of three floats.
        const Vec3 a = read_vec3(r, arg_u32(c, 0)), b = read_vec3(r, arg_u32(c, 1) + 24);
        set_float_result(c, a.x * b.x + a.y * b.y + a.z * b.z);
    });
    fakes_.fake(kernel::sine, [](uint8_t*, zirera_context* c) { set_float_result(c, std::sin(f12(c))); });
    fakes_.fake(kernel::square_root, [](uint8_t*, zirera_context* c) { set_float_result(c, std::sqrt(f12(c))); });
    fakes_.fake(gfx::arc_sine, [](uint8_t*, zirera_context* c) { set_float_result(c, std::asin(f12(c))); });
    fakes_.fake(gfx::tangent, [](uint8_t*, zirera_context* c) { set_float_result(c, std::tan(f12(c))); });
}

void SimulationTest::fake_matrix_maths() {
    fakes_.fake(simulation::graphics::copy_matrix, [](uint8_t* r, zirera_context* c) {
        copy_words(r, arg_u32(c, 1), arg_u32(c, 0), 9);
    });
    // Takes the vector, the output and the matrix, and dots each row with the vector. The result
    // is gathered in a local before it is written, so the output may be the input vector's own
    // address.
    fakes_.fake(simulation::graphics::matrix_times_vector, [](uint8_t* r, zirera_context* c) {
        const Vec3 v = read_vec3(r, arg_u32(c, 0));
        const uint32_t m = arg_u32(c, 2);
        Vec3 out{};
        float* o[3] = {&out.x, &out.y, &out.z};
        for (uint32_t i = 0; i < 3; ++i) {
            const Vec3 row = read_vec3(r, m + 12 * i);
            *o[i] = row.x * v.x + row.y * v.y + row.z * v.z;
        }
        write_vec3(r, arg_u32(c, 1), out);
    });
    // The vector multiplies from the left, which equals using the transposed matrix: (1, 0, 0)
    // yields row 0 here but column 0 in matrix_times_vector.
    fakes_.fake(simulation::graphics::row_times_matrix, [](uint8_t* r, zirera_context* c) {
        const Vec3 v = read_vec3(r, arg_u32(c, 0));
        const uint32_t m = arg_u32(c, 2);
        const Vec3 r0 = read_vec3(r, m), r1 = read_vec3(r, m + 12), r2 = read_vec3(r, m + 24);
        write_vec3(r, arg_u32(c, 1),
                   {v.x * r0.x + v.y * r1.x + v.z * r2.x, v.x * r0.y + v.y * r1.y + v.z * r2.y,
                    v.x * r0.z + v.y * r1.z + v.z * r2.z});
    });
    fakes_.fake(simulation::graphics::scale_matrix, [](uint8_t* r, zirera_context* c) {
        // The factor arrives as raw float bits in an integer argument, not in f12, so it must be
        // reinterpreted rather than converted.
        const float s = bits_to_float(arg_u32(c, 2));
        for (uint32_t i = 0; i < 9; ++i) write_f32(r, arg_u32(c, 1) + 4 * i, read_f32(r, arg_u32(c, 0) + 4 * i) * s);
    });
    fakes_.fake(simulation::graphics::approximate_length, [](uint8_t*, zirera_context* c) {
        set_float_result(c, std::sqrt(f12(c) * f12(c) + f14(c) * f14(c)));
    });
    // Works in place and returns the horizontal length from before the scaling: (3, 7, 4) becomes
    // (0.6, 0, 0.8) and returns 5.
    fakes_.fake(simulation::graphics::flatten_normalise, [](uint8_t* r, zirera_context* c) {
        Vec3 v = read_vec3(r, arg_u32(c, 0));
        const float len = std::sqrt(v.x * v.x + v.z * v.z);
        v.y = 0.0f;
        // A vertical or zero vector has no horizontal direction; skipping the division keeps NaN
        // out, leaving a zero vector and a length of 0.
        if (len > 0.0f) {
            v.x /= len;
            v.z /= len;
        }
        write_vec3(r, arg_u32(c, 0), v);
        set_float_result(c, len);
    });
    // Unlike flatten_normalise, y counts towards the length and is kept: (2, 3, 6) is divided by
    // 7. A zero vector is written back unchanged and returns 0.
    fakes_.fake(simulation::graphics::normalise, [](uint8_t* r, zirera_context* c) {
        Vec3 v = read_vec3(r, arg_u32(c, 0));
        const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        if (len > 0.0f) v = {v.x / len, v.y / len, v.z / len};
        write_vec3(r, arg_u32(c, 0), v);
        set_float_result(c, len);
    });
}

} // namespace brelk::test
