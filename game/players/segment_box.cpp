// Segment and box tests: outcodes against a box, the box's corners moved apart, a segment through
// a box, a path against one plate of a collision object and against the whole object, and the
// reset of the crossing record.
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "graphics/services.hpp"
#include "kernel/services.hpp"
#include "players/services.hpp"

using namespace brelk::game;
using namespace brelk::game::players;

namespace {

// Game data: the plate's height band (doubles), the first best distance and the turn of a
// contact hit from behind (floats).
constexpr uint32_t height_above = 0x800B5D20;
constexpr uint32_t height_below = 0x800B5D28;
constexpr uint32_t farthest_contact = 0x800B5D30;
constexpr uint32_t from_behind_turn = 0x800B5D34;

// Each direction has a bit of its own, so adding an x code to a z code works like an OR, and
// ANDing the codes of two points shows whether both lie beyond the same side. A point past the
// high x and low z sides gets 0x2 + 0x8 = 0xA.
constexpr uint32_t outside_low_x = 0x1;
constexpr uint32_t outside_high_x = 0x2;
constexpr uint32_t outside_high_z = 0x4;
constexpr uint32_t outside_low_z = 0x8;

constexpr float crossing_cleared = 100.0f;
constexpr int16_t crossing_record_count = 10;

// A host copy of three consecutive guest floats at +0, +4 and +8. Changing it leaves guest memory
// alone until write_vector stores it.
struct Vector {
    float x, y, z;
};
Vector read_vector(const uint8_t* rdram, uint32_t v) { return {read_f32(rdram, v), read_f32(rdram, v + 4), read_f32(rdram, v + 8)}; }
void write_vector(uint8_t* rdram, uint32_t v, Vector value) {
    write_f32(rdram, v, value.x);
    write_f32(rdram, v + 4, value.y);
    write_f32(rdram, v + 8, value.z);
}
Vector minus(Vector a, Vector b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vector plus(Vector a, Vector b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
float magnitude(float v) { return v < 0.0f ? -v : v; }

uint32_t outcode(uint8_t* rdram, zirera_context* ctx, Vector point, uint32_t low, uint32_t high);

} // namespace

extern "C" {

void func_8006BF40(uint8_t* rdram, zirera_context* ctx);
void func_8006F360(uint8_t* rdram, zirera_context* ctx);
void func_8006F3F4(uint8_t* rdram, zirera_context* ctx);
void func_8006F4F4(uint8_t* rdram, zirera_context* ctx);
void func_8006F8B8(uint8_t* rdram, zirera_context* ctx);

// Outcode of the point (x, z) against the box of a minimum and a maximum corner.
void func_8006F360(uint8_t* rdram, zirera_context* ctx) {
    const float x = f12(ctx);
    const float z = f14(ctx);
    const Vector a = read_vector(rdram, arg_u32(ctx, 2));
    const Vector b = read_vector(rdram, arg_u32(ctx, 3));
    // The comparisons are strict, so a point exactly on a side counts as inside. The clipping in
    // func_8006F4F4 depends on this: it sets the clipped coordinate to the bound itself, and that
    // side's bit must then come out clear. The first corner must hold the minima.
    uint32_t code = x > b.x ? outside_high_x : (x < a.x ? outside_low_x : 0u);
    if (z > b.z) {
        set_result(ctx, code + outside_high_z);
        return;
    }
    if (z < a.z) code += outside_low_z;
    set_result(ctx, code);
}

// The box's two corners moved apart along their diagonal by the factor (1.0 keeps them).
void func_8006F3F4(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t box = arg_u32(ctx, 0);
    const uint32_t out1 = arg_u32(ctx, 1);
    const uint32_t out2 = arg_u32(ctx, 2);
    const float factor = bits_to_float(arg_u32(ctx, 3));
    const Vector p1 = read_vector(rdram, box + collision_box::first_corner);
    const Vector p2 = read_vector(rdram, box + collision_box::second_corner);
    const Vector d = minus(p2, p1);
    // Both corners move by g times the diagonal, so the extent grows by 2g, not g. With corners at
    // 0 and 10 and a factor of 1.5, g is 0.5 and the corners become -5 and 15. The subtraction is
    // done in double and rounded to single afterwards.
    const float g = to_single(to_double(factor) - 1.0);
    write_vector(rdram, out1, {p1.x - g * d.x, p1.y - g * d.y, p1.z - g * d.z});
    write_vector(rdram, out2, {p2.x + g * d.x, p2.y + g * d.y, p2.z + g * d.z});
}

// Does the segment P-Q pass through the box (its corners moved apart by the factor)? Either end
// inside answers at once; otherwise the segment is clipped to the box in x and z.
void func_8006F4F4(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x60);
    SavedRegisters saved(ctx);
    const uint32_t box = arg_u32(ctx, 0);
    const uint32_t p = arg_u32(ctx, 1);
    const uint32_t q = arg_u32(ctx, 2);
    const uint32_t factor = arg_u32(ctx, 3);
    const uint32_t c1 = frame.local(0x20), c2 = frame.local(0x2C);
    set_arg(ctx, 0, box);
    set_arg(ctx, 1, c1);
    set_arg(ctx, 2, c2);
    set_arg(ctx, 3, factor);
    func_8006F3F4(rdram, ctx);
    // The argument registers are filled again for each end because the called routine may have
    // changed them.
    for (uint32_t end : {p, q}) {
        set_arg(ctx, 0, end);
        set_arg(ctx, 1, c1);
        set_arg(ctx, 2, c2);
        func_8006BF40(rdram, ctx);
        if (result_u32(ctx) != 0) {
            set_result(ctx, 1u);
            return;
        }
    }
    Vector start = read_vector(rdram, p), end = read_vector(rdram, q);
    uint32_t k0 = outcode(rdram, ctx, start, c1, c2);
    uint32_t k1 = outcode(rdram, ctx, end, c1, c2);
    const Vector low = read_vector(rdram, c1), high = read_vector(rdram, c2);
    for (;;) {
        if (k0 == 0 && k1 == 0) break;
        // Both ends lie beyond the same side, so no point between them can reach the box. Passing
        // this test also guarantees that the divisions below have a nonzero divisor: one end is
        // outside the chosen bound and the other is not beyond that same bound.
        if ((k0 & k1) != 0) {
            set_result(ctx, 0u);
            return;
        }
        // One end is moved per pass, the start first for as long as it is outside. The z sides are
        // handled before the x sides, so a corner code such as 0x9 is cut at low z first and its
        // new code decides whether x still needs a cut.
        const uint32_t code = k0 != 0 ? k0 : k1;
        Vector moved;
        if ((code & (outside_low_z | outside_high_z)) != 0) {
            const float bound = (code & outside_low_z) != 0 ? low.z : high.z;
            // t is measured from the start whichever end is being moved, since both ends lie on
            // the same line. For z running from -4 to 4 and a bound of 0, t is 4 / 8 = 0.5, the
            // midpoint.
            const float t = (bound - start.z) / (end.z - start.z);
            moved = {start.x + t * (end.x - start.x), start.y + t * (end.y - start.y), bound};
        } else {
            const float bound = (code & outside_high_x) != 0 ? high.x : low.x;
            const float t = (bound - start.x) / (end.x - start.x);
            moved = {bound, start.y + t * (end.y - start.y), start.z + t * (end.z - start.z)};
        }
        // The choice must match the one that picked the code above. The moved end needs a new
        // outcode because cutting in z also changes x, and the other way round.
        if (k0 != 0) {
            start = moved;
            k0 = outcode(rdram, ctx, start, c1, c2);
        } else {
            end = moved;
            k1 = outcode(rdram, ctx, end, c1, c2);
        }
    }
    const bool height = start.y >= low.y || start.y <= high.y || end.y >= low.y || end.y <= high.y;
    set_result(ctx, height ? 1u : 0u);
}

// Where a path first meets a plate: 0 no hit, 1 from behind, 2 from the front; the hit point in
// the box frame and its distance from the start go to the outputs.
void func_8006F8B8(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x70);
    SavedRegisters saved(ctx);
    const uint32_t part = arg_u32(ctx, 0);
    const uint32_t s = arg_u32(ctx, 1);
    const uint32_t e = arg_u32(ctx, 2);
    const uint32_t out = arg_u32(ctx, 3);
    const uint32_t distance = frame.incoming_arg(4);
    const uint32_t offset = frame.local(0x20), local_start = frame.local(0x2C), local_end = frame.local(0x38);
    const uint32_t hit_point = frame.local(0x44);
    const Vector origin = read_vector(rdram, part + collision_part::origin);
    const uint32_t rotation = part + collision_part::rotation;
    // Subtracting the plate's origin and multiplying by its rotation rows gives coordinates in
    // which the plate lies at y = 0 and the sign of y tells front from back.
    write_vector(rdram, offset, minus(read_vector(rdram, s), origin));
    call_with(rdram, ctx, graphics::matrix_times_vector, offset, local_start, rotation);
    write_vector(rdram, offset, minus(read_vector(rdram, e), origin));
    call_with(rdram, ctx, graphics::matrix_times_vector, offset, local_end, rotation);
    const Vector sl = read_vector(rdram, local_start), el = read_vector(rdram, local_end);

    // A one-sided plate ignores a path that starts behind it. A start at exactly y = 0 still
    // counts as in front.
    if (sl.y < 0.0f && (get(rdram, part, collision_part::flags) & collision_part::two_sided) == 0) {
        set_result(ctx, 0u);
        return;
    }
    const double above = read_f64(rdram, height_above), below = read_f64(rdram, height_below);
    // The path is dropped when both ends lie beyond the same limit of the band. A path with one
    // end inside the band goes on even if it does not cross y = 0.
    if ((to_double(sl.y) > above && to_double(el.y) > above) || (to_double(sl.y) < below && to_double(el.y) < below)) {
        set_result(ctx, 0u);
        return;
    }
    // Heights are recorded for paths going from front to back, before the outline is tested, so a
    // plate that is later missed can still leave its heights here. A later plate overwrites an
    // earlier one.
    if (get(rdram, crossing_record_on) == 1 && sl.y >= 0.0f && el.y <= 0.0f) {
        set(rdram, crossing_start_height, sl.y);
        set(rdram, crossing_end_height, el.y);
    }

    const float dx = el.x - sl.x, dz = el.z - sl.z;
    const float length = graphics::call_float2(rdram, ctx, graphics::approximate_length, dx, dz);
    Vector hit;
    // A path straight along the normal has no extent in x and z. Taking the start's x and z avoids
    // dividing by zero.
    if (length <= 0.0f) {
        hit = {sl.x, 0.0f, sl.z};
    } else {
        const float ux = dx / length, uz = dz / length;
        // The crossing splits the path in proportion to the two heights. Starting at y = 3 and
        // ending at y = -1 gives 3 / 4 of the way, so a dx of 8 moves the hit by 6. The length is
        // divided out in ux and uz and multiplied back in here, so its approximation cancels apart
        // from rounding.
        const float along = length * magnitude(sl.y) / (magnitude(sl.y) + magnitude(el.y));
        hit = {sl.x + ux * along, 0.0f, sl.z + uz * along};
    }

    // This stands in for the edge from the origin to the first listed corner, which the loop below
    // does not test. The negated form also rejects a NaN, which arises when both heights are 0 and
    // the path has length along the plate.
    if (!(hit.x >= 0.0f)) {
        set_result(ctx, 0u);
        return;
    }
    const int32_t corners = get(rdram, part, collision_part::corner_count);
    const uint32_t list = get(rdram, part, collision_part::corner_list);
    // The list omits the corner at the origin, so corner_count 4 means three stored pairs and
    // three edges tested here, the last one running back to (0, 0).
    for (int32_t i = 0; i < corners - 1; ++i) {
        const uint32_t a = list + 8u * static_cast<uint32_t>(i);
        const float ax = read_f32(rdram, a), az = read_f32(rdram, a + 4);
        float bx = 0.0f, bz = 0.0f;  // the last edge closes back to the origin
        if (i + 1 < corners - 1) {
            bx = read_f32(rdram, a + 8);
            bz = read_f32(rdram, a + 12);
        }
        // A positive cross product puts the hit outside this edge, and a hit on the edge counts as
        // inside. This fixes the order of the corners: for (0, 2), (3, 2), (3, 0) and the origin,
        // a hit at (1, 1) gives -3, -4 and -3 and is accepted.
        if ((hit.z - az) * (bx - ax) - (bz - az) * (hit.x - ax) > 0.0f) {
            set_result(ctx, 0u);
            return;
        }
    }

    write_vector(rdram, hit_point, hit);
    // Multiplying the row vector by the same rotation undoes the earlier turn, and adding the
    // origin puts the point back in the frame of the start and end that were passed in.
    call_with(rdram, ctx, graphics::row_times_matrix, hit_point, out, rotation);
    const Vector placed = plus(read_vector(rdram, out), origin);
    write_vector(rdram, out, placed);
    const Vector d = minus(placed, read_vector(rdram, s));
    write_f32(rdram, distance, graphics::square_root_of(rdram, ctx, (d.x * d.x + d.y * d.y) + d.z * d.z));
    // A path that rises in plate coordinates came from behind. Equal heights count as from the
    // front.
    set_result(ctx, sl.y < el.y ? 1u : 2u);
}

// Path against a collision object at a position and orientation: the nearest plate hit fills
// the contact (point, frame and kind); 1 when any plate is hit.
void func_8006FD98(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x98);
    SavedRegisters saved(ctx);
    const uint32_t box = arg_u32(ctx, 0);
    const uint32_t o = arg_u32(ctx, 1);
    const uint32_t m = arg_u32(ctx, 2);
    const uint32_t s = arg_u32(ctx, 3);
    const uint32_t e = frame.incoming_arg(4);
    const uint32_t contact = frame.incoming_arg(5);
    const int16_t record = static_cast<int16_t>(frame.incoming_arg(6));
    // A null box returns before the crossing record's switch is touched, so the switch keeps its
    // previous value.
    if (box == 0) {
        set_result(ctx, 0u);
        return;
    }
    if (record != 0) {
        set(rdram, crossing_record_on, 1);
        set(rdram, crossing_record_count_left, crossing_record_count);
    } else {
        set(rdram, crossing_record_on, 0);
    }
    const uint32_t offset = frame.local(0x20), local_start = frame.local(0x2C), local_end = frame.local(0x38);
    const uint32_t point = frame.local(0x44), distance = frame.local(0x50), row = frame.local(0x54);
    const Vector origin = read_vector(rdram, o);
    // The path is brought into the object's frame once, because the box corners and the plates are
    // stored in that frame. Each plate then applies its own origin and rotation on top.
    write_vector(rdram, offset, minus(read_vector(rdram, s), origin));
    call_with(rdram, ctx, graphics::matrix_times_vector, offset, local_start, m);
    write_vector(rdram, offset, minus(read_vector(rdram, e), origin));
    call_with(rdram, ctx, graphics::matrix_times_vector, offset, local_end, m);

    set_arg(ctx, 0, box);
    set_arg(ctx, 1, local_start);
    set_arg(ctx, 2, local_end);
    // A factor of 1.0 leaves the box corners where they are. This test skips the plate loop for
    // paths that miss the box.
    set_arg(ctx, 3, float_to_bits(1.0f));
    func_8006F4F4(rdram, ctx);
    if (result_u32(ctx) == 0) {
        set_result(ctx, 0u);
        return;
    }

    float best = read_f32(rdram, farthest_contact);
    uint32_t hit = 0;
    const int32_t plates = get(rdram, box, collision_box::part_count);
    const uint32_t parts = get(rdram, box, collision_box::parts);
    for (int32_t i = 0; i < plates; ++i) {
        const uint32_t part = parts + collision_part_size * static_cast<uint32_t>(i);
        // The fifth argument goes on the stack, where func_8006F8B8 reads it as its incoming
        // argument 4.
        frame.set_outgoing_arg(4, distance);
        set_arg(ctx, 0, part);
        set_arg(ctx, 1, local_start);
        set_arg(ctx, 2, local_end);
        set_arg(ctx, 3, point);
        func_8006F8B8(rdram, ctx);
        const uint32_t side = result_u32(ctx);
        // The strict comparison keeps the earlier plate when two are equally far, and ignores hits
        // at or beyond the starting limit. The contact is written only past this line, so it stays
        // untouched when nothing is accepted.
        if (side == 0 || !(read_f32(rdram, distance) < best)) continue;
        hit = 1;
        // The hit point is in the object's frame. The orientation and then the object's position
        // take it to the frame of the caller's path.
        call_with(rdram, ctx, graphics::row_times_matrix, point, contact + board_contact::point, m);
        write_vector(rdram, contact + board_contact::point, plus(read_vector(rdram, contact + board_contact::point), origin));
        // The plate's three axes are directions, so they are turned by the object's orientation
        // without adding its position. The middle row, the normal, lands in the middle row of the
        // contact frame.
        for (uint32_t r = 0; r < 3; ++r) {
            write_vector(rdram, row, read_vector(rdram, part + collision_part::rotation + 12 * r));
            call_with(rdram, ctx, graphics::row_times_matrix, row, contact + board_contact::frame + 12 * r, m);
        }
        // The frame is turned after its rows have been written, since the rotation works on the
        // contact's own copy and leaves the plate's data unchanged.
        if (side == 1) {
            set_f12(ctx, read_f32(rdram, from_behind_turn));
            set_arg(ctx, 1, contact + board_contact::frame);
            call_address(rdram, ctx, graphics::rotate_about_x);
        }
        set(rdram, contact, board_contact::kind, static_cast<uint32_t>(get(rdram, part, collision_part::kind)));
        // Later plates must now beat this distance, so the contact ends up describing the nearest
        // hit whatever the order of the plates.
        best = read_f32(rdram, distance);
    }
    set_result(ctx, hit);
}

// Clears the crossing record: both heights 100.0.
void func_80070058(uint8_t* rdram, zirera_context* ctx) {
    set(rdram, crossing_start_height, crossing_cleared);
    set(rdram, crossing_end_height, crossing_cleared);
}

} // extern "C"

namespace {

// Passes the point and corners through the registers func_8006F360 reads: x in f12, z in f14 and
// the corner addresses as arguments 2 and 3. The height is not used, and a caller's own values in
// those registers are overwritten.
uint32_t outcode(uint8_t* rdram, zirera_context* ctx, Vector point, uint32_t low, uint32_t high) {
    set_f12(ctx, point.x);
    set_f14(ctx, point.z);
    set_arg(ctx, 2, low);
    set_arg(ctx, 3, high);
    func_8006F360(rdram, ctx);
    return result_u32(ctx);
}

} // namespace
