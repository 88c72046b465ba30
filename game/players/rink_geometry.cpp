// Rink geometry and boards: where a path meets a board, a corner arc or a part of a goal net, the
// contact frame of a board, the boundary code of a point, the rink record and the small lookups of
// the match simulation (aim points, nearness to a net, the zone grid cell).
#include <algorithm>
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "front_end/services.hpp"
#include "graphics/services.hpp"
#include "kernel/services.hpp"
#include "players/services.hpp"

using namespace brelk::game;
using namespace brelk::game::players;

namespace {

// Game data: the smaller rink's length, width and corner radius.
constexpr uint32_t small_rink_length = 0x800B4FC8;
constexpr uint32_t small_rink_width = 0x800B4FCC;
constexpr uint32_t small_rink_radius = 0x800B4FD0;
// Game data: the inward board normals, which double as the outward normals of the net faces.
constexpr RecordArray wall_normals{0x800A7B78, 12, 4};
// Game data: the third row of every contact frame.
constexpr uint32_t contact_up = 0x800A7B6C;
// Game data: 18 contact codes, 1-8 for the regions around net 0, 9 + k around net 1.
constexpr RecordArray net_part_codes{0x800B4F80, 4, 18};
// Game data: the aim points of shots.
constexpr RecordArray aim_points{0x800B4FE0, 12, 5};
// Game data: the zone grid factors (large rink column, small column, large row twice, small row).
constexpr uint32_t large_column_factor = 0x800B501C;
constexpr uint32_t small_column_factor = 0x800B5020;
constexpr uint32_t large_row_factor = 0x800B5024;
constexpr uint32_t large_row_scale = 0x800B5028;
constexpr uint32_t small_row_factor = 0x800B502C;

// The box corners of a NetRecord's CollisionBox, in the net's frame.
constexpr uint32_t box_xmin = 0x04;
constexpr uint32_t box_zmin = 0x0C;
constexpr uint32_t box_xmax = 0x10;
constexpr uint32_t box_zmax = 0x18;

constexpr uint32_t first_net_code = 9;
constexpr uint32_t last_net_code = 24;
constexpr uint32_t net_codes_per_net = 8;
constexpr uint32_t first_post_code = 13;
constexpr uint32_t arc_halvings = 15;
constexpr double arc_tolerance = 1.0 / 1024.0;

Vec3 minus(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 plus(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float squared_horizontal(float dx, float dz) { return dx * dx + dz * dz; }
float rink_value(const uint8_t* rdram, Field<float> field) { return get(rdram, rink_geometry, field); }

} // namespace

extern "C" {

void func_80060C64(uint8_t* rdram, zirera_context* ctx);
void func_80060DE4(uint8_t* rdram, zirera_context* ctx);
void func_80060EA0(uint8_t* rdram, zirera_context* ctx);
void func_80061930(uint8_t* rdram, zirera_context* ctx);
void func_80061FDC(uint8_t* rdram, zirera_context* ctx);

// Where the path A-B meets the plane through P whose normal is row 1 of the frame M (the fifth
// argument); a start already behind the plane drops the end onto it.
void func_80060C64(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x58);
    SavedRegisters saved(ctx);
    const uint32_t a = arg_u32(ctx, 0);
    const uint32_t b = arg_u32(ctx, 1);
    const uint32_t p = arg_u32(ctx, 2);
    const uint32_t out = arg_u32(ctx, 3);
    const uint32_t m = frame.incoming_arg(4);
    const uint32_t offset = frame.local(0x18), start = frame.local(0x24), end = frame.local(0x30);
    const Vec3 plane = read_vec3(rdram, p);
    write_vec3(rdram, offset, minus(read_vec3(rdram, a), plane));
    call_with(rdram, ctx, graphics::matrix_times_vector, offset, start, m);
    write_vec3(rdram, offset, minus(read_vec3(rdram, b), plane));
    call_with(rdram, ctx, graphics::matrix_times_vector, offset, end, m);
    const Vec3 s = read_vec3(rdram, start), e = read_vec3(rdram, end);
    Vec3 q;
    if (s.y < 0.0f) {
        q = {e.x, 0.0f, e.z};
    } else {
        const float span = e.y - s.y;
        const float t = s.y / (span < 0.0f ? -span : span);
        q = {s.x + (e.x - s.x) * t, 0.0f, s.z + (e.z - s.z) * t};
    }
    write_vec3(rdram, offset, q);
    call_with(rdram, ctx, graphics::row_times_matrix, offset, out, m);
    write_vec3(rdram, out, plus(read_vec3(rdram, out), plane));
}

// The contact frame of a normal n: rows n x U, n and U.
void func_80060DE4(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t n = arg_u32(ctx, 0);
    const uint32_t m = arg_u32(ctx, 1);
    const Vec3 normal = read_vec3(rdram, n);
    const Vec3 up = read_vec3(rdram, contact_up);
    write_vec3(rdram, m, cross(normal, up));
    write_vec3(rdram, m + 12, normal);
    write_vec3(rdram, m + 24, up);
}

// The plane of a net part (codes 9-16 net 0, 17-24 net 1): a face's own normal, or for a post
// the horizontal direction from the post towards the path's start.
void func_80060EA0(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x38);
    SavedRegisters saved(ctx);
    uint32_t code = arg_u32(ctx, 0);
    const uint32_t a = arg_u32(ctx, 1);
    const uint32_t out_normal = arg_u32(ctx, 2);
    const uint32_t out_point = arg_u32(ctx, 3);
    const uint32_t net = goal_nets.at(code > first_net_code + net_codes_per_net - 1 ? 1 : 0);
    if (code > first_net_code + net_codes_per_net - 1) code -= net_codes_per_net;
    const uint32_t box = get(rdram, net, net::box);
    const uint32_t m = net + net::orientation;
    const float xmin = read_f32(rdram, box + box_xmin), zmin = read_f32(rdram, box + box_zmin);
    const float xmax = read_f32(rdram, box + box_xmax), zmax = read_f32(rdram, box + box_zmax);
    const uint32_t local = frame.local(0x18);
    Vec3 point{};
    uint32_t normal = 0;
    switch (code) {
    case 9: point = {0.0f, 0.0f, zmax}, normal = wall_normals.at(2); break;
    case 10: point = {0.0f, 0.0f, zmin}, normal = wall_normals.at(3); break;
    case 11: point = {xmin, 0.0f, 0.0f}, normal = wall_normals.at(1); break;
    case 12: point = {xmax, 0.0f, 0.0f}, normal = wall_normals.at(0); break;
    case 13: point = {xmin, 0.0f, zmax}; break;
    case 14: point = {xmax, 0.0f, zmax}; break;
    case 15: point = {xmin, 0.0f, zmin}; break;
    default: point = {xmax, 0.0f, zmin}; break;
    }
    write_vec3(rdram, local, point);
    call_with(rdram, ctx, graphics::row_times_matrix, local, out_point, m);
    const Vec3 world = plus(read_vec3(rdram, out_point), read_vec3(rdram, net + net::front_point));
    write_vec3(rdram, out_point, world);
    if (code < first_post_code) {
        call_with(rdram, ctx, graphics::row_times_matrix, normal, out_normal, m);
        return;
    }
    const Vec3 start = read_vec3(rdram, a);
    write_vec3(rdram, out_normal, {start.x - world.x, 0.0f, start.z - world.z});
    call_with(rdram, ctx, graphics::exact_normalise, out_normal);
}

// Where the path A-B meets the corner arc around K: a start on or beyond the arc is put on it
// along its own direction from K; otherwise the path is bisected until it lies on the arc.
void func_80061930(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x40);
    SavedRegisters saved(ctx);
    const uint32_t a = arg_u32(ctx, 0);
    const uint32_t b = arg_u32(ctx, 1);
    const uint32_t k = arg_u32(ctx, 2);
    const uint32_t out = arg_u32(ctx, 3);
    const Vec3 centre = read_vec3(rdram, k);
    const float radius = rink_value(rdram, rink::corner_radius);
    const float radius2 = rink_value(rdram, rink::corner_radius_squared);
    Vec3 lo = minus(read_vec3(rdram, a), centre);
    if (squared_horizontal(lo.x, lo.z) >= radius2) {
        const uint32_t d = frame.local(0x18);
        write_vec3(rdram, d, lo);
        call_with(rdram, ctx, graphics::normalise, d);
        const Vec3 u = read_vec3(rdram, d);
        write_vec3(rdram, out, {centre.x + radius * u.x, centre.y + radius * u.y, centre.z + radius * u.z});
        return;
    }
    Vec3 hi = minus(read_vec3(rdram, b), centre);
    Vec3 mid = lo;
    const double upper = to_double(radius2) + arc_tolerance;
    const double lower = to_double(radius2) - arc_tolerance;
    auto halfway = [](float l, float h) { return to_single(to_double(l) + (to_double(h) - to_double(l)) * 0.5); };
    for (uint32_t i = 0; i < arc_halvings; ++i) {
        mid = {halfway(lo.x, hi.x), halfway(lo.y, hi.y), halfway(lo.z, hi.z)};
        const double s = to_double(squared_horizontal(mid.x, mid.z));
        if (s >= upper)
            hi = mid;
        else if (s <= lower)
            lo = mid;
        else
            break;
    }
    write_vec3(rdram, out, plus(centre, mid));
}

// Writes the contact frame and point of a path A-B that ended beyond a board, a corner arc or a
// part of a net (code 0: nothing).
void func_80061C00(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x48);
    SavedRegisters saved(ctx);
    const uint32_t code = arg_u32(ctx, 0);
    const uint32_t a = arg_u32(ctx, 1);
    const uint32_t b = arg_u32(ctx, 2);
    const uint32_t contact = arg_u32(ctx, 3);
    const uint32_t contact_m = contact + board_contact::frame;
    const uint32_t contact_p = contact + board_contact::point;
    const uint32_t plane = frame.local(0x20), normal = frame.local(0x2C);
    if (code == 0 || code > last_net_code) return;
    uint32_t n = 0;
    if (code >= 5 && code <= 8) {
        const uint32_t centre = rink_points.at(code - 3);
        call_with(rdram, ctx, path_meets_arc, a, b, centre, contact_p);
        const Vec3 k = read_vec3(rdram, centre), p = read_vec3(rdram, contact_p);
        write_vec3(rdram, normal, {k.x - p.x, 0.0f, k.z - p.z});
        call_with(rdram, ctx, graphics::normalise, normal);
        call_with(rdram, ctx, contact_frame, normal, contact_m);
        return;
    }
    if (code <= 4) {
        const float hw = rink_value(rdram, rink::half_width), hl = rink_value(rdram, rink::half_length);
        switch (code) {
        case 1: write_vec3(rdram, plane, {-hw, 0.0f, 0.0f}), n = wall_normals.at(0); break;
        case 2: write_vec3(rdram, plane, {hw, 0.0f, 0.0f}), n = wall_normals.at(1); break;
        case 3: write_vec3(rdram, plane, {0.0f, 0.0f, hl}), n = wall_normals.at(3); break;
        default: write_vec3(rdram, plane, {0.0f, 0.0f, -hl}), n = wall_normals.at(2); break;
        }
    } else {
        call_with(rdram, ctx, net_part_plane, code, a, normal, plane);
        n = normal;
    }
    call_with(rdram, ctx, contact_frame, n, contact_m);
    frame.set_outgoing_arg(4, contact_m);
    call_with(rdram, ctx, path_meets_plane, a, b, plane, contact_p);
}

// Region 1-8 of the path's start around the net's box, for a path that comes within the radius of
// the net and runs through its box; 0 otherwise (and for a net without a box).
void func_80061FDC(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x48);
    SavedRegisters saved(ctx);
    const uint32_t net = arg_u32(ctx, 0);
    const uint32_t a = arg_u32(ctx, 1);
    const uint32_t b = arg_u32(ctx, 2);
    const float radius2 = bits_to_float(arg_u32(ctx, 3));
    const uint32_t box = get(rdram, net, net::box);
    if (box == 0) {
        set_result(ctx, 0u);
        return;
    }
    const Vec3 q = read_vec3(rdram, net + net::front_point);
    const Vec3 pa = read_vec3(rdram, a), pb = read_vec3(rdram, b);
    if (squared_horizontal(pa.x - q.x, pa.z - q.z) > radius2 && squared_horizontal(pb.x - q.x, pb.z - q.z) > radius2) {
        set_result(ctx, 0u);
        return;
    }
    const uint32_t offset = frame.local(0x18), start = frame.local(0x24), end = frame.local(0x30);
    write_vec3(rdram, offset, minus(pa, q));
    call_with(rdram, ctx, graphics::matrix_times_vector, offset, start, net + net::orientation);
    write_vec3(rdram, offset, minus(pb, q));
    call_with(rdram, ctx, graphics::matrix_times_vector, offset, end, net + net::orientation);
    if (call_with(rdram, ctx, segment_through_box, box, start, end, 1.0f) == 0) {
        set_result(ctx, 0u);
        return;
    }
    const Vec3 s = read_vec3(rdram, start);
    const float xmin = read_f32(rdram, box + box_xmin), zmin = read_f32(rdram, box + box_zmin);
    const float xmax = read_f32(rdram, box + box_xmax), zmax = read_f32(rdram, box + box_zmax);
    uint32_t region;
    if (s.x > xmax)
        region = s.z > zmax ? 1u : (s.z < zmin ? 2u : 3u);
    else if (s.x < xmin)
        region = s.z > zmax ? 4u : (s.z < zmin ? 5u : 6u);
    else
        region = s.z > zmax ? 7u : (s.z < zmax ? 8u : 0u);
    set_result(ctx, region);
}

// Contact code of the net part that the path A-B runs into within the radius, or 0.
void func_8006227C(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x28);
    SavedRegisters saved(ctx);
    const uint32_t a = arg_u32(ctx, 0);
    const uint32_t b = arg_u32(ctx, 1);
    const float r = bits_to_float(arg_u32(ctx, 2));
    const float r2 = r * r;
    uint32_t index = call_with(rdram, ctx, net_region, goal_nets.at(0), a, b, r2);
    if (index == 0) index = call_with(rdram, ctx, net_region, goal_nets.at(1), a, b, r2) + first_net_code;
    set_result(ctx, index < net_part_codes.count ? read_s32(rdram, net_part_codes.at(index)) : 0);
}

// 1 when the point lies horizontally within the radius of either net's position.
void func_8006231C(uint8_t* rdram, zirera_context* ctx) {
    const Vec3 p = read_vec3(rdram, arg_u32(ctx, 0));
    const float r = bits_to_float(arg_u32(ctx, 1));
    const float r2 = r * r;
    uint32_t near = 0;
    for (uint32_t n = 0; n < goal_nets.count && near == 0; ++n) {
        const Vec3 q = read_vec3(rdram, goal_nets.at(n) + net::front_point);
        if (squared_horizontal(p.x - q.x, p.z - q.z) < r2) near = 1;
    }
    set_result(ctx, near);
}

// Boundary code of a point: 1-4 beyond a straight board, 5-8 beyond a corner arc, 0 inside; the
// depth beyond (or, inside, minus the distance to the nearest board) goes to the float given.
void func_800623F0(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x28);
    SavedRegisters saved(ctx);
    const Vec3 p = read_vec3(rdram, arg_u32(ctx, 0));
    const uint32_t depth_out = arg_u32(ctx, 1);
    const float hl = rink_value(rdram, rink::half_length), hw = rink_value(rdram, rink::half_width);
    const float radius = rink_value(rdram, rink::corner_radius);
    uint32_t corner = 0;
    if (p.z > hl - radius) {
        if (p.x > read_f32(rdram, rink_points.at(2)))
            corner = 5;
        else if (p.x < read_f32(rdram, rink_points.at(3)))
            corner = 6;
    } else if (p.z < radius - hl) {
        if (p.x > read_f32(rdram, rink_points.at(4)))
            corner = 7;
        else if (p.x < read_f32(rdram, rink_points.at(5)))
            corner = 8;
    }
    if (corner != 0) {
        const Vec3 c = read_vec3(rdram, rink_points.at(corner - 3));
        set_f12(ctx, squared_horizontal(p.x - c.x, p.z - c.z));
        call_address(rdram, ctx, kernel::square_root);
        const float depth = float_result(ctx) - radius;
        write_f32(rdram, depth_out, depth);
        set_result(ctx, depth > 0.0f ? corner : 0u);
        return;
    }
    float depth = p.z - hl;
    write_f32(rdram, depth_out, depth);
    if (depth > 0.0f) return set_result(ctx, 3u);
    depth = std::max(depth, -hl - p.z);
    write_f32(rdram, depth_out, depth);
    if (depth > 0.0f) return set_result(ctx, 4u);
    depth = std::max(depth, p.x - hw);
    write_f32(rdram, depth_out, depth);
    if (depth > 0.0f) return set_result(ctx, 2u);
    depth = std::max(depth, -hw - p.x);
    write_f32(rdram, depth_out, depth);
    set_result(ctx, depth > 0.0f ? 1u : 0u);
}

// Rebuilds the rink record and the written rink points for the current rink-size option.
void func_80062758(uint8_t* rdram, zirera_context* ctx) {
    (void)ctx;
    const bool large = get(rdram, front_end::game_options, front_end::game_option::rink_size_option) != 0;
    const float length = large ? 199.0f : read_f32(rdram, small_rink_length);
    const float width = large ? 84.0f : read_f32(rdram, small_rink_width);
    const float zone = large ? 29.5f : 17.0f;
    const float goal = large ? 89.0f : 55.25f;
    const float radius = large ? 27.0f : read_f32(rdram, small_rink_radius);
    const float hl = length * 0.5f, hw = width * 0.5f;
    set(rdram, rink_geometry, rink::length, length);
    set(rdram, rink_geometry, rink::width, width);
    set(rdram, rink_geometry, rink::half_length, hl);
    set(rdram, rink_geometry, rink::half_width, hw);
    set(rdram, rink_geometry, rink::zone_line, zone);
    set(rdram, rink_geometry, rink::goal_line, goal);
    set(rdram, rink_geometry, rink::reach_distance, goal - zone);
    set(rdram, rink_geometry, rink::corner_radius, radius);
    set(rdram, rink_geometry, rink::corner_radius_squared, radius * radius);
    write_f32(rdram, rink_points.at(0) + 8, -goal);
    write_f32(rdram, rink_points.at(1) + 8, goal);
    const float cx = hw - radius, cz = hl - radius;
    const float corners[4][2] = {{cx, cz}, {-cx, cz}, {cx, -cz}, {-cx, -cz}};
    for (uint32_t k = 0; k < 4; ++k) {
        write_f32(rdram, rink_points.at(2 + k), corners[k][0]);
        write_f32(rdram, rink_points.at(2 + k) + 8, corners[k][1]);
    }
}

// The aim point of a shot plan: the special point when asked for, else by its aim code; the
// mirror flag turns it to the other end.
void func_80062920(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t plan = arg_u32(ctx, 0);
    const uint32_t out = arg_u32(ctx, 1);
    const uint32_t mirror = arg_u32(ctx, 2);
    const uint32_t special = arg_u32(ctx, 3);
    uint32_t entry = 4;
    if (special == 0) {
        const int32_t code = read_s32(rdram, plan + 4);
        if (code >= 7 && code <= 10) entry = static_cast<uint32_t>(code - 7);
    }
    Vec3 point = read_vec3(rdram, aim_points.at(entry));
    if (mirror != 0) point = {-point.x, point.y, -point.z};
    write_vec3(rdram, out, point);
}

// The zone grid cell of a position (seen from the other end with the mirror flag), clamped into
// the grid.
void func_80062A78(uint8_t* rdram, zirera_context* ctx) {
    const Vec3 p = read_vec3(rdram, arg_u32(ctx, 0));
    const bool mirror = static_cast<int16_t>(arg_u32(ctx, 1)) != 0;
    const float x = mirror ? -p.x : p.x;
    const float z = mirror ? -p.z : p.z;
    const float half_width = to_single(to_double(rink_value(rdram, rink::width)) * 0.5);
    const float half_length = to_single((to_double(rink_value(rdram, rink::length)) + 1.0) * 0.5);
    const float u = half_width + x;
    const float v = half_length + z;
    int32_t column, row;
    if (get(rdram, front_end::game_options, front_end::game_option::rink_size_option) != 0) {
        column = static_cast<int16_t>(trunc_w(u * read_f32(rdram, large_column_factor)));
        row = static_cast<int16_t>(trunc_w(v * read_f32(rdram, large_row_factor) * read_f32(rdram, large_row_scale)));
    } else {
        column = static_cast<int16_t>(trunc_w(u * read_f32(rdram, small_column_factor)));
        row = static_cast<int16_t>(trunc_w(v * read_f32(rdram, small_row_factor)));
    }
    column = std::clamp(column, 0, zone_columns - 1);
    row = std::clamp(row, 0, zone_rows - 1);
    set_result(ctx, rink_zone_grid + static_cast<uint32_t>(column) * zone_cell_size + static_cast<uint32_t>(row) * zone_row_size);
}

} // extern "C"
