// Face-off placement: the spot and its zone from the stoppage, each team's formation by its
// skaters in play, rink size and variant, every skater's place and heading, the takers and the
// face-off camera.
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "front_end/services.hpp"
#include "graphics/services.hpp"
#include "kernel/services.hpp"
#include "simulation/services.hpp"

using namespace brelk::game;
using namespace brelk::game::simulation;
using namespace brelk::game::simulation::players;
namespace gfx = ::brelk::game::graphics;
namespace krn = ::brelk::game::kernel;
namespace mf = ::brelk::game::match_flow;
namespace options = ::brelk::game::front_end;

namespace {

// Game data: five zone descriptors along the rink (camera record, formation count, formations),
// the two fixed row lists of match mode 4, the position masks and placing order, the eye offset
// of a period's first face-off and the end-spot z used after fights on the large rink.
constexpr RecordArray faceoff_zones{0x800A4D58, 12, 5};
namespace zone_descriptor {
constexpr Field<uint32_t> camera_record{0x0};
constexpr Field<int32_t> formation_count{0x4};
constexpr Field<uint32_t> formations{0x8};
} // namespace zone_descriptor
constexpr uint32_t formation_entry_size = 16;
namespace formation {
constexpr Field<uint32_t> flags{0x0};
constexpr Field<uint32_t> rows{0xC};
} // namespace formation
constexpr uint32_t row_size = 12;
namespace formation_row {
constexpr Field<float> x{0x0};
constexpr Field<float> z{0x4};
constexpr Field<uint32_t> flags{0x8};
} // namespace formation_row
constexpr uint32_t side_bits = 0x18;
constexpr uint32_t owned_team_rows = 0x800A4D1C;
constexpr uint32_t unowned_team_rows = 0x800A4CE0;
constexpr RecordArray position_masks{0x800AD528, 2, 5};
constexpr RecordArray position_order{0x800AD534, 1, 5};
constexpr uint32_t period_start_eye_offset = 0x800A4DBC;
constexpr uint32_t large_rink_end_spot_z = 0x800AD56C;
namespace camera_record {
constexpr uint32_t target_offset = 0x54;
} // namespace camera_record

constexpr uint32_t restart_without_faceoffs = 0x40;  // bit of the play-rule flags
constexpr uint32_t centre_zone = 2;
constexpr uint32_t taker_position = 4;
constexpr uint32_t mark_count = 5;

int8_t skaters_in_play(const uint8_t* rdram, uint32_t t) { return get(rdram, team_table.at(t), team::players_in_play); }

Vec3 add(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }

// The row a position takes: the first free row whose (side-mirrored) flags hold every bit of the
// position's mask, else the first free unsided row sharing a bit, else the row past those searched.
uint32_t choose_row(const uint8_t* rdram, uint32_t rows, uint32_t n, uint32_t k, bool mirror, const bool* used) {
    const auto free = [&](uint32_t j) { return j >= mark_count || !used[j]; };
    for (uint32_t j = 0; j < n; ++j) {
        uint32_t f = get(rdram, rows + row_size * j, formation_row::flags);
        if (mirror) f = (f & side_bits) == 0 ? f | side_bits : f ^ side_bits;
        if (free(j) && (f & k) == k) return j;
    }
    for (uint32_t j = 0; j < n; ++j) {
        const uint32_t f = get(rdram, rows + row_size * j, formation_row::flags);
        if (free(j) && (f & side_bits) == 0 && (f & k) != 0) return j;
    }
    return n;
}

} // namespace

extern "C" {

// The first formation of a zone descriptor (a0 mask, a1 descriptor) holding the mask's bits with
// the same skater count; 0 when none does.
void func_800330D4(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t m = arg_u32(ctx, 0);
    const uint32_t d = arg_u32(ctx, 1);
    const int32_t n = get(rdram, d, zone_descriptor::formation_count);
    const uint32_t entries = get(rdram, d, zone_descriptor::formations);
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t e = entries + formation_entry_size * static_cast<uint32_t>(i);
        const uint32_t f = get(rdram, e, formation::flags);
        if ((f & m) == m && (f & 0x0Fu) == (m & 0x0Fu)) {
            set_result(ctx, e);
            return;
        }
    }
    set_result(ctx, 0u);
}

// The formation mask of a team (a0): its skater count (at least 3), the rink size and the
// variant, or the three-a-side pairing.
void func_800331D4(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t t = arg_u32(ctx, 0);
    const int8_t n = skaters_in_play(rdram, t);
    uint32_t v = static_cast<uint32_t>(static_cast<int32_t>(n)) < 3u ? 3u : static_cast<uint32_t>(static_cast<int32_t>(n));
    if (get(rdram, options::game_options, options::game_option::rink_size_option) != 0) v |= 0x08u;
    if (get(rdram, options::game_options, options::game_option::play_style_option) != 0) {
        set_result(ctx, v | 0x10u);
        return;
    }
    if (n == 3 && skaters_in_play(rdram, t ^ 1u) == 3) {
        set_result(ctx, v | 0x10u);
        return;
    }
    set_result(ctx, v | 0x20u);
}

// Lines both teams up for a restart (a0 0 at the stoppage's spot, nonzero at the centre): the
// roster pass, the spot and zone, every skater's place and heading, the takers and the camera.
void func_80034274(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t centre = arg_u32(ctx, 0);
    GuestFrame frame(rdram, ctx, 0x70);
    const uint32_t eye = frame.local(0x30), target = frame.local(0x40);
    const Vec3 v = read_vec3(rdram, period_start_eye_offset);
    call_with(rdram, ctx, roster_pass);

    uint32_t zone = centre_zone;
    float x = 0.0f, z = 0.0f;
    if (centre == 0) {
        const uint32_t fighter = get(rdram, fight_player);
        if (get(rdram, mf::stoppage_caption) != 0) {
            x = read_f32(rdram, mf::chosen_faceoff_spot);
            z = read_f32(rdram, mf::chosen_faceoff_spot + 8);
            set(rdram, mf::stoppage_caption, uint8_t{0});
            write_vec3(rdram, mf::chosen_faceoff_spot, {0.0f, 0.0f, 0.0f});
            const float l = get(rdram, rink_geometry, rink::zone_line);
            if (x == 0.0f && z == 0.0f) zone = centre_zone;
            else if (z < -l) zone = 0;
            else if (z < 0.0f) zone = 1;
            else if (z <= l) zone = 3;
            else zone = 4;
        } else if (mf::game_state(rdram) == mf::state_fight && fighter != 0) {
            float other_x;
            if (get(rdram, options::game_options, options::game_option::rink_size_option) == 0) {
                x = 18.0f, z = 39.5f, other_x = -18.0f;
            } else {
                x = 22.0f, z = read_f32(rdram, large_rink_end_spot_z), other_x = -22.0f;
            }
            if (get(rdram, fighter, player::team) != 0) z = -z;
            if (get(rdram, fighter, player::x) < 0.0f) x = other_x;
            zone = z >= 0.0f ? 4u : 0u;
        }
    }
    set(rdram, faceoff_camera_record, get(rdram, faceoff_zones.at(zone), zone_descriptor::camera_record));
    write_vec3(rdram, faceoff_spot, {x, 0.0f, z});

    const bool mode_4 = get(rdram, mf::match_state, mf::match::mode) == mf::mode_direct_steering;
    for (uint32_t t = 0; t < 2; ++t) {
        const uint32_t team_record = team_table.at(t);
        set(rdram, team_record, tactics_team::plan_word, 0u);
        set(rdram, team_record, team::faceoff_taker, 0u);
        call_with(rdram, ctx, formation_mask, t);
        const uint32_t m = Regs{ctx}.v0().u();
        const uint32_t i = t == 0 ? zone : 4 - zone;
        call_with(rdram, ctx, find_formation, m, faceoff_zones.at(i));
        const uint32_t e = Regs{ctx}.v0().u();
        // A mask no formation of the zone holds leaves the team without places.
        uint32_t rows = e == 0 ? 0u : get(rdram, e, formation::rows);
        if (mode_4) rows = get(rdram, team_record, team::owner) >= 0 ? owned_team_rows : unowned_team_rows;

        bool used[mark_count] = {};
        const bool mirror = (t == 0 && x < 0.0f) || (t == 1 && x >= 0.0f);
        for (uint32_t o = 0; o < position_order.count; ++o) {
            const uint32_t pos = read_u8(rdram, position_order.at(o));
            const uint32_t p = read_u32(rdram, team_record + team::role_list + team::role_entry_size * pos);
            if (p == 0) continue;
            if (pos == taker_position) set(rdram, team_record, team::faceoff_taker, p);
            if (rows == 0) continue;
            const int8_t count = skaters_in_play(rdram, t);
            const uint32_t n = mode_4 ? 5u : (count < 4 ? 3u : static_cast<uint32_t>(count));
            const uint32_t k = read_u16(rdram, position_masks.at(pos));
            const uint32_t j = choose_row(rdram, rows, n, k, mirror, used);
            if (j < mark_count) used[j] = true;
            const uint32_t row = rows + row_size * j;

            set(rdram, p, faceoff_place::y, 0.0f);
            set(rdram, p, faceoff_place::x, get(rdram, row, formation_row::x));
            set(rdram, p, faceoff_place::z, get(rdram, row, formation_row::z));
            if (x < 0.0f) set(rdram, p, faceoff_place::x, get(rdram, p, faceoff_place::x) * -1.0f);
            if (t == 1) set(rdram, p, faceoff_place::z, get(rdram, p, faceoff_place::z) * -1.0f);

            const float a = get(rdram, p, faceoff_place::x), b = get(rdram, p, faceoff_place::z);
            const float length = float_call(rdram, ctx, krn::square_root, a * a + b * b);
            // A row on the spot itself faces as a row straight behind it would.
            const float c = length == 0.0f ? (t == 0 ? 1.0f : -1.0f) : -b / length;
            float h = float_call(rdram, ctx, gfx::arc_cosine, c);
            if (a > 0.0f) h = -h;
            set(rdram, p, faceoff_place::heading, h);
            set(rdram, p, faceoff_place::y, 0.0f);
            set(rdram, p, faceoff_place::x, get(rdram, p, faceoff_place::x) + x);
            set(rdram, p, faceoff_place::z, z + get(rdram, p, faceoff_place::z));
        }
    }

    const uint32_t q = get(rdram, faceoff_camera_record);
    const Vec3 s = read_vec3(rdram, faceoff_spot);
    const double left = to_double(get(rdram, mf::match_state, mf::match::time_left));
    const double length = to_double(get(rdram, options::game_options, options::game_option::period_length));
    write_vec3(rdram, target, add(s, read_vec3(rdram, q + camera_record::target_offset)));
    if ((get(rdram, mf::game_flags) & restart_without_faceoffs) != 0 || get(rdram, faceoff_skip) != 0 ||
        get(rdram, options::game_options, options::game_option::option_row9) != 0 || length - 1.0 > left) {
        const uint32_t view = static_cast<uint32_t>(static_cast<int32_t>(get(rdram, gfx::camera_view)));
        write_vec3(rdram, eye, add(s, read_vec3(rdram, q + 12u * view)));
        call_with(rdram, ctx, gfx::place_camera, eye, target, gfx::faceoff_settle_view);
    } else {
        write_vec3(rdram, eye, add(s, v));
        call_with(rdram, ctx, gfx::place_camera, eye, target, gfx::faceoff_view);
    }
}

} // extern "C"
