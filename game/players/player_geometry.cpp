// Player geometry routines: the span test, an orientation from a direction, the world position of
// a player's marked model node and the depth window along the attacking direction.
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "graphics/services.hpp"
#include "players/services.hpp"
#include "simulation/services.hpp"

using namespace brelk::game;
using namespace brelk::game::players;
namespace model_node = brelk::game::simulation::graphics::model_node;
namespace object_instance = brelk::game::simulation::graphics::object_instance;

namespace {

// Game data (double): below this on both x and z a direction counts as vertical.
constexpr uint32_t vertical_direction_limit = 0x800B5C30;
constexpr double cross_scale = 100.0;

struct Vector {
    float x, y, z;
};
Vector read_vector(const uint8_t* rdram, uint32_t v) { return {read_f32(rdram, v), read_f32(rdram, v + 4), read_f32(rdram, v + 8)}; }
void write_vector(uint8_t* rdram, uint32_t v, Vector value) {
    write_f32(rdram, v, value.x);
    write_f32(rdram, v + 4, value.y);
    write_f32(rdram, v + 8, value.z);
}
Vector cross(Vector a, Vector b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float magnitude(float v) { return v < 0.0f ? -v : v; }

// One axis of the span test: equal ends pass, else the point lies between them.
bool within_axis(float point, float a, float b) { return a == b || (a <= point && point <= b); }

} // namespace

extern "C" {

// Span test: the point lies between A and B on x, z and y (an axis where they agree passes).
void func_8006BF40(uint8_t* rdram, zirera_context* ctx) {
    const Vector point = read_vector(rdram, arg_u32(ctx, 0));
    const Vector a = read_vector(rdram, arg_u32(ctx, 1));
    const Vector b = read_vector(rdram, arg_u32(ctx, 2));
    const bool inside = within_axis(point.x, a.x, b.x) && within_axis(point.z, a.z, b.z) && within_axis(point.y, a.y, b.y);
    set_result(ctx, inside ? 1u : 0u);
}

// Builds a 3x3 orientation whose third row is the (normalised) direction.
void func_8006C044(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x28);
    SavedRegisters saved(ctx);
    const uint32_t direction = arg_u32(ctx, 0);
    const uint32_t out = arg_u32(ctx, 1);
    const uint32_t row0 = out, row1 = out + 12, row2 = out + 24;
    write_vector(rdram, row2, read_vector(rdram, direction));
    call_with(rdram, ctx, graphics::exact_normalise, row2);
    const Vector forward = read_vector(rdram, row2);
    const double limit = read_f64(rdram, vertical_direction_limit);
    if (to_double(magnitude(forward.z)) < limit && to_double(magnitude(forward.x)) < limit)
        write_vector(rdram, row0, {forward.y, 0.0f, 0.0f});
    else
        write_vector(rdram, row0, {forward.z, 0.0f, -forward.x});
    const Vector up = cross(forward, read_vector(rdram, row0));
    write_vector(rdram, row1, {to_single(to_double(up.x) * cross_scale), to_single(to_double(up.y) * cross_scale),
                               to_single(to_double(up.z) * cross_scale)});
    call_with(rdram, ctx, graphics::exact_normalise, row1);
    write_vector(rdram, row0, cross(read_vector(rdram, row1), read_vector(rdram, row2)));
}

// World position of the player's marked model node (+0x40), when it has one.
void func_8006C240(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x20);
    SavedRegisters saved(ctx);
    const uint32_t p = arg_u32(ctx, 0);
    const uint32_t out = arg_u32(ctx, 1);
    const uint32_t node = get(rdram, p, player::position_node);
    if (node == 0) return;
    const uint32_t model = get(rdram, p, player::model_node);
    call_with(rdram, ctx, graphics::row_times_matrix, node + model_node::position, out, model + object_instance::orientation);
    const Vector local = read_vector(rdram, out);
    const Vector origin = read_vector(rdram, model + object_instance::position);
    write_vector(rdram, out, {local.x + origin.x, local.y + origin.y, local.z + origin.z});
}

// Depth window: the point lies less than `ahead` in front of the player along its attacking
// direction, or less than `behind` behind it.
void func_8006D384(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t point = arg_u32(ctx, 0);
    const uint32_t p = arg_u32(ctx, 1);
    const float ahead = bits_to_float(arg_u32(ctx, 2));
    const float behind = bits_to_float(arg_u32(ctx, 3));
    float d = read_f32(rdram, point + 8) - read_f32(rdram, p + player::body_position + 8);
    const uint32_t net = get(rdram, team_table.at(static_cast<uint32_t>(get(rdram, p, player::team))), team::net);
    if (get(rdram, net, net::front_z) > 0.0f) d = to_single(-to_double(d));
    const bool inside = (0.0f <= d && d < ahead) || (-behind < d && d <= 0.0f);
    set_result(ctx, inside ? 1u : 0u);
}

} // extern "C"
