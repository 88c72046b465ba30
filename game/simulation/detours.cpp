// Detours of a steered skater round the two goal nets (a way-point from the table of regions
// round the net's box) and round the two goalies (the goal point pushed aside).
#include <cmath>
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "graphics/services.hpp"
#include "simulation/services.hpp"

using namespace brelk::game;
using namespace brelk::game::simulation;
using namespace brelk::game::simulation::players;
namespace gfx = ::brelk::game::graphics;

namespace {

// Game data: the size multiplier of the nets in a fight (double), the box scale of the region
// codes (float), the fixed velocity the way-points are rated against (3 floats).
constexpr uint32_t fight_size_factor = 0x800ACD58;
constexpr uint32_t region_box_scale = 0x800ACD54;
constexpr uint32_t way_point_velocity = 0x800A7B54;

// The detour table: an entry per skater region and goal region (8 x 8, 16 bytes each).
constexpr uint32_t detour_table = 0x800A46A0;
namespace detour_entry {
constexpr Field<uint32_t> kind{0x00};       // 0 none, 2 the better of two way-points, else the first
constexpr Field<float> choice_limit{0x04};  // squared distance within which kind 2 chooses
constexpr Field<uint32_t> first{0x08};
constexpr Field<uint32_t> second{0x0C};
} // namespace detour_entry
uint32_t detour_entry_at(int32_t skater_region, int32_t goal_region) {
    return detour_table + 0x80u * static_cast<uint32_t>(skater_region) + 0x10u * static_cast<uint32_t>(goal_region);
}

// Box record: its size value, then the two corners (net-local).
constexpr Field<float> box_size{0x00};

bool same_point(Vec3 a, Vec3 b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

} // namespace

extern "C" {

// Region code of a net-local point against a scaled box (a0 box, f12 scale, s0 point) -> 0-7.
void func_8002E6EC(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t box = arg_u32(ctx, 0);
    const float scale = f12(ctx);
    const uint32_t point = Regs{ctx}.s0();
    GuestFrame frame(rdram, ctx, 0x38);
    const uint32_t lo = frame.local(0x18);
    const uint32_t hi = frame.local(0x24);
    call_with(rdram, ctx, moved_corners, box, lo, hi, scale);
    const float x = read_f32(rdram, point);
    const float z = read_f32(rdram, point + 8);
    const Vec3 l = read_vec3(rdram, lo);
    const Vec3 h = read_vec3(rdram, hi);
    uint32_t code;
    if (x >= h.x) {
        code = z >= h.z ? 5 : (z <= l.z ? 0 : 3);
    } else if (x <= l.x) {
        code = z >= h.z ? 7 : (z <= l.z ? 2 : 4);
    } else {
        code = z >= h.z ? 6 : 1;
    }
    set_result(ctx, code);
}

// Way-point round a net (s1 way-point out, s2 net, s4 velocity, s5 skater, s6 facing, s7 goal,
// all net-local) -> 1 when the way-point was written, 0 when the table gives none.
void func_8002E7F8(uint8_t* rdram, zirera_context* ctx) {
    SavedRegisters saved(ctx);
    Regs regs{ctx};
    const uint32_t w = regs.s1();
    const uint32_t n = regs.s2();
    const uint32_t lv = regs.s4();
    const uint32_t lp = regs.s5();
    const uint32_t lf = regs.s6();
    const uint32_t lt = regs.s7();
    GuestFrame frame(rdram, ctx, 0x48);
    const uint32_t direction = frame.local(0x18);
    const uint32_t distance = frame.local(0x24);
    const uint32_t heading = frame.local(0x28);

    const uint32_t box = get(rdram, n, net::box);
    const float m = read_f32(rdram, region_box_scale);
    auto region = [&](uint32_t point) {
        regs.s0() = point;
        set_arg(ctx, 0, box);
        set_f12(ctx, m);
        call_address(rdram, ctx, box_region);
        return result_s32(ctx);
    };
    const int32_t rt = region(lt);
    const int32_t rp = region(lp);
    const uint32_t e = detour_entry_at(rp, rt);
    const uint32_t kind = get(rdram, e, detour_entry::kind);
    if (kind == 0) {
        set_result(ctx, 0u);
        return;
    }
    const Vec3 p = read_vec3(rdram, lp);
    uint32_t chosen = get(rdram, e, detour_entry::first);
    if (kind == 2 && p.x * p.x + p.z * p.z <= get(rdram, e, detour_entry::choice_limit)) {
        const Vec3 v = read_vec3(rdram, lv);
        copy_words(rdram, heading, to_double(v.x * v.x + v.z * v.z) >= 16.0 ? lv : lf, 3);
        const uint32_t second = get(rdram, e, detour_entry::second);
        const float a = call_for_float(rdram, ctx, closing_speed, lp, heading, chosen, way_point_velocity, direction, distance);
        const float b = call_for_float(rdram, ctx, closing_speed, lp, heading, second, way_point_velocity, direction, distance);
        if (!(a >= b)) chosen = second;
    }
    copy_words(rdram, w, chosen, 3);
    // The way-point is not let reach across more than an eighth of the way to the goal point.
    const float wx = read_f32(rdram, w);
    const float q = to_single(to_double(p.x) + to_double(read_f32(rdram, lt) - p.x) * 0.125);
    if ((0.0f <= wx && wx < q) || (q < wx && wx <= 0.0f)) write_f32(rdram, w, q);
    set_result(ctx, 1u);
}

// Detours (a3 player; the goal point's address in the caller's a1 slot) -> 1 when a net or a
// goalie was in the way; the goal point may be moved.
void func_8002EB08(uint8_t* rdram, zirera_context* ctx) {
    SavedRegisters saved(ctx);
    Regs regs{ctx};
    const uint32_t p = arg_u32(ctx, 3);
    GuestFrame frame(rdram, ctx, 0x98);
    write_u32(rdram, frame.home_slot(0), p);
    const uint32_t goal = read_u32(rdram, frame.home_slot(1));
    const uint32_t offset = frame.local(0x18);
    const uint32_t lp = frame.local(0x24);
    const uint32_t lt = frame.local(0x30);
    const uint32_t lv = frame.local(0x3C);
    const uint32_t lf = frame.local(0x48);
    const uint32_t way_point = frame.local(0x54);
    const uint32_t nearest = frame.local(0x60);

    const bool fight = simulation::match_flow::game_state(rdram) == simulation::match_flow::state_fight;
    uint32_t res = 0;
    for (uint32_t i = 0; i < net_obstacles.count; ++i) {
        const uint32_t n = read_u32(rdram, net_obstacles.at(i));
        const uint32_t box = get(rdram, n, net::box);
        const double m = fight ? read_f64(rdram, fight_size_factor) : 16.0;
        const float lim = to_single(to_double(get(rdram, box, box_size)) * m);
        const Vec3 np = read_vec3(rdram, n + net::front_point);
        const uint32_t orientation = n + net::orientation;

        Vec3 o{get(rdram, p, player::x) - np.x, 0.0f, get(rdram, p, player::z) - np.z};
        write_vec3(rdram, offset, o);
        call_with(rdram, ctx, gfx::matrix_times_vector, offset, lp, orientation);
        int cnt = o.x * o.x + o.z * o.z < lim ? 1 : 0;
        const Vec3 t = read_vec3(rdram, goal);
        o = {t.x - np.x, 0.0f, t.z - np.z};
        write_vec3(rdram, offset, o);
        call_with(rdram, ctx, gfx::matrix_times_vector, offset, lt, orientation);
        if (o.x * o.x + o.z * o.z < lim) ++cnt;
        if (cnt == 0 && call_with(rdram, ctx, segment_through_box, box, lp, lt, 1.0f) == 0) continue;

        res = 1;
        call_with(rdram, ctx, gfx::matrix_times_vector, p + player::velocity, lv, orientation);
        call_with(rdram, ctx, gfx::matrix_times_vector, p + player::facing, lf, orientation);
        regs.s1() = way_point;
        regs.s2() = n;
        regs.s4() = lv;
        regs.s5() = lp;
        regs.s6() = lf;
        regs.s7() = lt;
        call_address(rdram, ctx, choose_way_point);
        if (result_u32(ctx) != 0) {
            call_with(rdram, ctx, gfx::row_times_matrix, way_point, goal, orientation);
            const Vec3 g = read_vec3(rdram, goal);
            write_vec3(rdram, goal, {g.x + np.x, 0.0f, g.z + np.z});
        }
    }

    // Goalies: a path passing one closer than the push distance is pushed aside of it.
    const float push = fight ? 5.0f : 10.0f;
    const float pz = get(rdram, p, player::z);
    if (to_double(std::fabs(pz)) < to_double(get(rdram, rink_geometry, rink::goal_line)) - 5.0) {
        for (uint32_t u = 0; u < 2; ++u) {
            const uint32_t g = player_at(u, 5);
            const Vec3 gp = read_vec3(rdram, g + player::body_position);
            if (!(to_double(std::fabs(get(rdram, p, player::z) - gp.z)) < 30.0)) continue;
            const float d = call_for_float(rdram, ctx, nearest_on_segment, g + player::body_position,
                                           p + player::body_position, goal, nearest);
            if (!(d < push)) continue;
            const Vec3 n = read_vec3(rdram, nearest);
            if (same_point(n, read_vec3(rdram, p + player::body_position))) continue;
            float dx = n.x - gp.x;
            float dz = n.z - gp.z;
            res = 1;
            if (std::fabs(dx) <= std::fabs(dz)) {
                dx = dx < 0.0f ? dx - push : dx + push;
            } else {
                dz = dz < 0.0f ? dz - push : dz + push;
            }
            write_vec3(rdram, goal, {gp.x + dx, 0.0f, gp.z + dz});
            break;
        }
    }
    set_result(ctx, res);
}

} // extern "C"
