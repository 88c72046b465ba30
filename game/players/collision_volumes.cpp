// Model node trees and collision volumes: volumes attached to model nodes by name, brought to rink
// coordinates by walking the tree, the puck's contact with a player's body, the player pair pass,
// and two small horizontal helpers (distance, closest point on a segment).
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "graphics/services.hpp"
#include "kernel/services.hpp"
#include "match_flow/services.hpp"
#include "players/services.hpp"
#include "simulation/services.hpp"

using namespace brelk::game;
using namespace brelk::game::players;
namespace model_node = brelk::game::simulation::graphics::model_node;
namespace object_instance = brelk::game::graphics::object_instance;
namespace puck_record = brelk::game::simulation::puck_record;
using brelk::game::simulation::puck;

namespace {

// Game data: the time (double) after which the puck may touch the player it last touched again.
constexpr uint32_t retouch_time = 0x800AC810;
// Where the segment pair test leaves the contact point.
constexpr uint32_t pair_contact_point = ::brelk::game::graphics::contact_vector;

constexpr uint32_t name_compare_length = 32;
constexpr float reach_margin = 3.0f;
constexpr uint32_t players_per_team = slots_per_team;
constexpr uint32_t teams = 2;
// The last part index that part_contacts has a group for.
constexpr uint32_t last_contact_part = 18;

namespace node {
constexpr Field<uint32_t> next_sibling{0x40};
constexpr Field<uint32_t> first_child{0x44};
constexpr Field<int32_t> mesh_index{0x8C};
} // namespace node

Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

uint32_t volume_of(const uint8_t* rdram, uint32_t n) { return get(rdram, n, model_node::volume); }

// The group of a ContactEntry that collects part k of the querying player, 0 for parts 15, 17
// and 18, which count in the union only.
uint32_t group_for_part(uint32_t entry, uint32_t k) {
    uint32_t group;
    if (k <= 8)
        group = k / 3;
    else if (k <= 14)
        group = 4;
    else if (k == 16)
        group = 3;
    else
        return 0;
    return entry + contact_entry_groups + contact_group_size * group;
}

// Sets a volume up from a NamedVolume entry; the caller decides about the debug markers.
void set_up_from_entry(uint8_t* rdram, zirera_context* ctx, uint32_t v, uint32_t entry) {
    const float radius = get(rdram, entry, named_volume::radius);
    call_with(rdram, ctx, graphics::set_up_volume, v, entry + named_volume::first_end, entry + named_volume::second_end, radius);
    set(rdram, v, segment_volume::part, get(rdram, entry, named_volume::part));
    set(rdram, v, segment_volume::active, radius > 0.0f ? 1u : 0u);
}

// The player in s0 of func_800246B8.
void volumes_current_for(uint8_t* rdram, zirera_context* ctx, uint32_t p) {
    ctx->r16 = sign_extend(p);
    call_address(rdram, ctx, player_volumes_current);
}

// Puts a debug marker at a point and refreshes its display object.
void place_marker(uint8_t* rdram, zirera_context* ctx, uint32_t marker, Vec3 at) {
    if (marker == 0) return;
    write_vec3(rdram, marker + object_instance::position, at);
    call_with(rdram, ctx, kernel::place_display_object, static_cast<uint32_t>(get(rdram, marker, object_instance::display)),
              marker + object_instance::orientation);
}

} // namespace

extern "C" {

void func_80023AE4(uint8_t* rdram, zirera_context* ctx);
void func_80023C8C(uint8_t* rdram, zirera_context* ctx);
void func_80023F68(uint8_t* rdram, zirera_context* ctx);
void func_80024050(uint8_t* rdram, zirera_context* ctx);
void func_80024570(uint8_t* rdram, zirera_context* ctx);
void func_80024A48(uint8_t* rdram, zirera_context* ctx);

// A volume's local axis along a vector, its bound stretched by the vector's length.
void func_800239C0(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x20);
    SavedRegisters saved(ctx);
    const uint32_t v = arg_u32(ctx, 0);
    const uint32_t d = arg_u32(ctx, 1);
    write_vec3(rdram, v + segment_volume::local_axis, read_vec3(rdram, d));
    call_with(rdram, ctx, graphics::normalise, v + segment_volume::local_axis);
    set(rdram, v, segment_volume::reach, get(rdram, v, segment_volume::radius) + float_result(ctx));
}

// Brings the volumes of a node, its siblings and their subtrees to rink coordinates under the
// parent transform (0: the node's own transform is the world transform).
void func_80023A1C(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x50);
    SavedRegisters saved(ctx);
    const uint32_t parent = arg_u32(ctx, 0);
    const uint32_t n = arg_u32(ctx, 1);
    uint32_t world = n + model_node::orientation;
    if (parent != 0) {
        world = frame.local(0x18);
        call_with(rdram, ctx, graphics::multiply_transforms, parent, n + model_node::orientation, world);
    }
    const uint32_t v = volume_of(rdram, n);
    if (v != 0) call_with(rdram, ctx, graphics::move_volume, v, world);
    const uint32_t sibling = get(rdram, n, node::next_sibling);
    if (sibling != 0) call_with(rdram, ctx, update_volumes, parent, sibling);
    const uint32_t child = get(rdram, n, node::first_child);
    if (child != 0) call_with(rdram, ctx, update_volumes, world, child);
}

// Part mask of the active volumes of the tree that the query volume touches; the deepest contact
// goes to best_contact.
void func_80023AE4(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x28);
    SavedRegisters saved(ctx);
    const uint32_t n = arg_u32(ctx, 0);
    const uint32_t q = arg_u32(ctx, 1);
    uint32_t mask = 0;
    const uint32_t v = volume_of(rdram, n);
    if (v != 0 && get(rdram, v, segment_volume::active) != 0 &&
        ((get(rdram, q, segment_volume::part) & volume_queries_all) != 0 ||
         (get(rdram, v, segment_volume::part) & volume_hit_by_any) != 0)) {
        call_with(rdram, ctx, graphics::volume_contact, v, q);
        const float depth = float_result(ctx);
        if (depth != 0.0f) {
            const uint32_t bit = part_bit(get(rdram, v, segment_volume::part));
            mask |= bit;
            if (depth > get(rdram, best_contact, deepest_contact::depth)) {
                set(rdram, best_contact, deepest_contact::depth, depth);
                set(rdram, best_contact, deepest_contact::bit, bit);
                write_vec3(rdram, best_contact, read_vec3(rdram, pair_contact_point));
            }
        }
    }
    const uint32_t child = get(rdram, n, node::first_child);
    if (child != 0) mask |= call_with(rdram, ctx, query_tree, child, q);
    const uint32_t sibling = get(rdram, n, node::next_sibling);
    if (sibling != 0) mask |= call_with(rdram, ctx, query_tree, sibling, q);
    set_result(ctx, mask);
}

// Part mask of the player's volumes that the query node's volume touches; 0xF0000000 for a query
// node without an active volume.
void func_80023C14(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x20);
    SavedRegisters saved(ctx);
    const uint32_t p = arg_u32(ctx, 0);
    const uint32_t qn = arg_u32(ctx, 1);
    const uint32_t q = volume_of(rdram, qn);
    if (q == 0 || get(rdram, q, segment_volume::active) == 0) {
        set_result(ctx, 0xF0000000u);
        return;
    }
    write_vec3(rdram, best_contact, {0.0f, 0.0f, 0.0f});
    set(rdram, best_contact, deepest_contact::depth, 0.0f);
    set(rdram, best_contact, deepest_contact::bit, 0u);
    call_with(rdram, ctx, query_tree, get(rdram, p, player::root_node), q);
}

// Debug markers at the two ends of every active volume of the tree, or parked at the far point.
void func_80023C8C(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x28);
    SavedRegisters saved(ctx);
    const uint32_t n = arg_u32(ctx, 0);
    const uint32_t show = arg_u32(ctx, 1);
    const uint32_t v = volume_of(rdram, n);
    if (v != 0 && get(rdram, v, segment_volume::active) != 0) {
        const Vec3 c = read_vec3(rdram, v + segment_volume::world_centre);
        const Vec3 a = read_vec3(rdram, v + segment_volume::world_axis);
        const float h = get(rdram, v, segment_volume::reach) - get(rdram, v, segment_volume::radius);
        const Vec3 park = read_vec3(rdram, far_point);
        place_marker(rdram, ctx, get(rdram, v, segment_volume::end_marker),
                     show != 0 ? Vec3{c.x + a.x * h, c.y + a.y * h, c.z + a.z * h} : park);
        place_marker(rdram, ctx, get(rdram, v, segment_volume::other_end_marker),
                     show != 0 ? Vec3{c.x - a.x * h, c.y - a.y * h, c.z - a.z * h} : park);
    }
    const uint32_t child = get(rdram, n, node::first_child);
    if (child != 0) call_with(rdram, ctx, show_volume_markers, child, show);
    const uint32_t sibling = get(rdram, n, node::next_sibling);
    if (sibling != 0) call_with(rdram, ctx, show_volume_markers, sibling, show);
}

// Parks the debug markers of every volume of the tree at the far point.
void func_80023F68(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x20);
    SavedRegisters saved(ctx);
    const uint32_t n = arg_u32(ctx, 0);
    const uint32_t v = volume_of(rdram, n);
    if (v != 0) {
        const Vec3 park = read_vec3(rdram, far_point);
        place_marker(rdram, ctx, get(rdram, v, segment_volume::end_marker), park);
        place_marker(rdram, ctx, get(rdram, v, segment_volume::other_end_marker), park);
    }
    const uint32_t child = get(rdram, n, node::first_child);
    if (child != 0) call_with(rdram, ctx, park_volume_markers, child);
    const uint32_t sibling = get(rdram, n, node::next_sibling);
    if (sibling != 0) call_with(rdram, ctx, park_volume_markers, sibling);
}

// Attaches volumes to the nodes of a tree by the names of their meshes; a node whose name has no
// entry keeps an inactive volume.
void func_80024050(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x30);
    SavedRegisters saved(ctx);
    const uint32_t animation = arg_u32(ctx, 0);
    const uint32_t n = arg_u32(ctx, 1);
    const uint32_t table = arg_u32(ctx, 2);
    const uint32_t v = volume_of(rdram, n);
    if (v != 0) {
        set(rdram, v, segment_volume::active, 0u);
        const uint32_t clips = get(rdram, animation, simulation::graphics::animation_state::animation);
        const uint32_t name = call_with(rdram, ctx, graphics::track_record_of, clips, static_cast<uint32_t>(get(rdram, n, node::mesh_index)));
        uint32_t entry = table;
        while (read_u8(rdram, entry + named_volume::name) != 0 &&
               call_with(rdram, ctx, kernel::compare_strings_bounded, entry + named_volume::name, name, name_compare_length) != 0)
            entry += named_volume_size;
        if (read_u8(rdram, entry + named_volume::name) != 0) {
            set_up_from_entry(rdram, ctx, v, entry);
            set(rdram, v, segment_volume::end_marker, 0u);
            set(rdram, v, segment_volume::other_end_marker, 0u);
        }
    }
    const uint32_t sibling = get(rdram, n, node::next_sibling);
    if (sibling != 0) call_with(rdram, ctx, attach_volumes, animation, sibling, table);
    const uint32_t child = get(rdram, n, node::first_child);
    if (child != 0) call_with(rdram, ctx, attach_volumes, animation, child, table);
}

// Attaches the player's volumes from its model's NamedVolume table.
void func_800241D4(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x18);
    SavedRegisters saved(ctx);
    const uint32_t p = arg_u32(ctx, 0);
    call_with(rdram, ctx, attach_volumes, get(rdram, p, player::animation), get(rdram, p, player::root_node),
              get(rdram, p, player::volume_table));
}

// Sets the node's volume up from one NamedVolume entry (nothing for a node without a volume).
void func_80024208(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x18);
    SavedRegisters saved(ctx);
    const uint32_t v = volume_of(rdram, arg_u32(ctx, 0));
    const uint32_t entry = arg_u32(ctx, 1);
    if (v != 0) set_up_from_entry(rdram, ctx, v, entry);
}

// Closest point to P on the horizontal segment A-B (its height A's); returns the approximate
// horizontal distance from P.
void func_80024290(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x30);
    SavedRegisters saved(ctx);
    const Vec3 p = read_vec3(rdram, arg_u32(ctx, 0));
    const Vec3 a = read_vec3(rdram, arg_u32(ctx, 1));
    const Vec3 b = read_vec3(rdram, arg_u32(ctx, 2));
    const uint32_t out = arg_u32(ctx, 3);
    const uint32_t d = frame.local(0x18);
    write_vec3(rdram, d, {b.x - a.x, 0.0f, b.z - a.z});
    call_with(rdram, ctx, graphics::flatten_normalise, d);
    const float length = float_result(ctx);
    const Vec3 u = read_vec3(rdram, d);
    const float t = (p.x - a.x) * u.x + (p.z - a.z) * u.z;
    Vec3 closest;
    if (t <= 0.0f)
        closest = a;
    else if (t >= length)
        closest = b;
    else
        closest = {a.x + u.x * t, a.y + u.y * t, a.z + u.z * t};
    write_vec3(rdram, out, closest);
    set_f12(ctx, p.x - closest.x);
    set_f14(ctx, p.z - closest.z);
    call_address(rdram, ctx, graphics::approximate_length);
}

// Merges one ContactGroup into another: the masks join, the deeper contact wins.
void func_80024494(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t s = arg_u32(ctx, 0);
    const uint32_t t = arg_u32(ctx, 1);
    if (get(rdram, t, contact_group::mask) == 0) {
        for (uint32_t w = 0; w < contact_group_size; w += 4) write_u32(rdram, t + w, read_u32(rdram, s + w));
        return;
    }
    set(rdram, t, contact_group::mask, get(rdram, t, contact_group::mask) | get(rdram, s, contact_group::mask));
    if (get(rdram, s, contact_group::depth) > get(rdram, t, contact_group::depth)) {
        set(rdram, t, contact_group::bit, get(rdram, s, contact_group::bit));
        set(rdram, t, contact_group::depth, get(rdram, s, contact_group::depth));
        write_vec3(rdram, t + contact_group::point, read_vec3(rdram, s + contact_group::point));
    }
}

// Clears the masks of a ContactEntry's five groups.
void func_80024558(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t e = arg_u32(ctx, 0);
    for (uint32_t g = 0; g < contact_entry_group_count; ++g)
        set(rdram, e + contact_entry_groups + contact_group_size * g, contact_group::mask, 0u);
}

// Fills part_contacts for the querying volumes of A's tree against player B. A volume whose part
// index has no group (above 18) queries nothing and writes nothing.
void func_80024570(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x28);
    SavedRegisters saved(ctx);
    const uint32_t b = arg_u32(ctx, 0);
    const uint32_t n = arg_u32(ctx, 1);
    const uint32_t contacts = arg_u32(ctx, 2);
    const uint32_t v = volume_of(rdram, n);
    if (v == 0) {
        set(rdram, contacts, contact_group::mask, 0u);
    } else {
        const uint32_t word = get(rdram, v, segment_volume::part);
        const uint32_t k = part_index(word);
        if (k <= last_contact_part) {
            const uint32_t group = contacts + contact_group_size * k;
            if ((word & volume_queries_players) != 0) {
                const uint32_t m = call_with(rdram, ctx, query_player, b, n);
                set(rdram, group, contact_group::mask, m);
                if (m != 0) {
                    set(rdram, group, contact_group::bit, get(rdram, best_contact, deepest_contact::bit));
                    set(rdram, group, contact_group::depth, get(rdram, best_contact, deepest_contact::depth));
                    write_vec3(rdram, group + contact_group::point, read_vec3(rdram, best_contact));
                }
            } else {
                set(rdram, group, contact_group::mask, 0u);
            }
        }
    }
    const uint32_t child = get(rdram, n, node::first_child);
    if (child != 0) call_with(rdram, ctx, query_pair, b, child, contacts);
    const uint32_t sibling = get(rdram, n, node::next_sibling);
    if (sibling != 0) call_with(rdram, ctx, query_pair, b, sibling, contacts);
}

// Brings the volumes of the player in s0 to rink coordinates, once per pass; players out of play,
// and off-screen players other than goalies, are left alone.
void func_800246B8(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x18);
    SavedRegisters saved(ctx);
    const uint32_t p = Regs{ctx}.s0();
    const uint8_t control = get(rdram, p, player::control);
    if (control == control_none || control == control_boxed) return;
    if (get(rdram, p, player::screen_side) != 0 && control != control_goalie) return;
    call_with(rdram, ctx, update_volumes, get(rdram, p, player::model_node) + object_instance::orientation, get(rdram, p, player::root_node));
    set(rdram, p, player::volumes_current, uint8_t{1});
}

// Approximate horizontal distance of two points.
void func_80024718(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x18);
    SavedRegisters saved(ctx);
    const Vec3 a = read_vec3(rdram, arg_u32(ctx, 0));
    const Vec3 b = read_vec3(rdram, arg_u32(ctx, 1));
    set_f12(ctx, b.x - a.x);
    set_f14(ctx, b.z - a.z);
    call_address(rdram, ctx, graphics::approximate_length);
}

// The player pair pass: for every pair of players in play and on screen, which parts of the
// other player each part of the first touches.
void func_80024780(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x40);
    SavedRegisters saved(ctx);
    for (uint32_t at = 0; at < teams; ++at) {
        for (uint32_t as = 0; as < players_per_team; ++as) {
            const uint32_t a = player_at(at, as);
            const uint8_t ac = get(rdram, a, player::control);
            if (ac == control_none || ac == control_boxed) continue;
            for (uint32_t bt = 0; bt < teams; ++bt) {
                for (uint32_t bs = 0; bs < players_per_team; ++bs) {
                    const uint32_t b = player_at(bt, bs);
                    if (b == a) continue;
                    const uint8_t bc = get(rdram, b, player::control);
                    if (bc == control_none || bc == control_boxed) continue;
                    if (get(rdram, a, player::screen_side) != 0 || get(rdram, b, player::screen_side) != 0) continue;
                    const uint32_t e = a + player::contact_entries + contact_entry_size * (players_per_team * bt + bs);
                    call_with(rdram, ctx, flat_distance, a + player::body_position, b + player::body_position);
                    const float gap = float_result(ctx) - (get(rdram, a, player::reach_radius) + get(rdram, b, player::reach_radius));
                    if (gap >= reach_margin) {
                        write_u32(rdram, e, 0);
                        continue;
                    }
                    if (get(rdram, a, player::volumes_current) == 0) volumes_current_for(rdram, ctx, a);
                    if (get(rdram, b, player::volumes_current) == 0) volumes_current_for(rdram, ctx, b);
                    call_with(rdram, ctx, query_pair, b, get(rdram, a, player::root_node), part_contacts.base);
                    call_with(rdram, ctx, clear_contact_entry, e);
                    uint32_t all = 0;
                    for (uint32_t k = 0; k < part_contacts.count; ++k) {
                        all |= get(rdram, part_contacts.at(k), contact_group::mask);
                        const uint32_t group = group_for_part(e, k);
                        if (group != 0) call_with(rdram, ctx, merge_contact_group, part_contacts.at(k), group);
                    }
                    write_u32(rdram, e, all);
                }
            }
        }
    }
}

// Empty.
void func_80024A40(uint8_t*, zirera_context*) {}

// The first node of the tree (children first, then siblings, then the node) whose volume's part
// bit lies in the mask, or 0.
void func_80024A48(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x20);
    SavedRegisters saved(ctx);
    const uint32_t n = arg_u32(ctx, 0);
    const uint32_t mask = arg_u32(ctx, 1);
    const uint32_t child = get(rdram, n, node::first_child);
    if (child != 0 && call_with(rdram, ctx, find_part_node, child, mask) != 0) return;
    const uint32_t sibling = get(rdram, n, node::next_sibling);
    if (sibling != 0 && call_with(rdram, ctx, find_part_node, sibling, mask) != 0) return;
    const uint32_t v = volume_of(rdram, n);
    set_result(ctx, v != 0 && (part_bit(get(rdram, v, segment_volume::part)) & mask) != 0 ? n : 0u);
}

// The loose puck against a player's body: the touched parts' mask, and for the first touched
// part the contact frame the puck bounces off.
void func_80024AF4(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x58);
    SavedRegisters saved(ctx);
    const uint32_t p = arg_u32(ctx, 0);
    if (get(rdram, p, player::has_puck) != 0) {
        set_result(ctx, 0u);
        return;
    }
    const uint32_t puck_position = puck + puck_record::position;
    call_with(rdram, ctx, flat_distance, p + player::body_position, puck_position);
    const float dist = float_result(ctx);
    const uint32_t contact = puck + puck_record::contact;
    set(rdram, contact, board_contact::kind, 0u);
    const float clock = match_flow::now(rdram);
    if (get(rdram, puck, puck_record::cleared_word) == p &&
        to_double(clock - get(rdram, puck, puck_record::contact_time)) < read_f64(rdram, retouch_time)) {
        set_result(ctx, 0u);
        return;
    }
    if (get(rdram, p, player::reach_radius) + reach_margin < dist) {
        set_result(ctx, 0u);
        return;
    }
    if (get(rdram, p, player::volumes_current) == 0) volumes_current_for(rdram, ctx, p);
    const uint32_t m = call_with(rdram, ctx, query_player, p, get(rdram, puck, puck_record::model_node));
    if (m == 0) {
        set_result(ctx, 0u);
        return;
    }
    const uint32_t n = call_with(rdram, ctx, find_part_node, get(rdram, p, player::root_node), m);
    if (n != 0) {
        const uint32_t v = volume_of(rdram, n);
        const Vec3 w = read_vec3(rdram, puck + puck_record::velocity);
        const Vec3 u{-w.x, -w.y, -w.z};
        const Vec3 a = read_vec3(rdram, v + segment_volume::world_axis);
        const uint32_t r0 = frame.local(0x18);
        write_vec3(rdram, r0, cross(u, a));
        call_with(rdram, ctx, graphics::normalise, r0);
        const Vec3 row0 = read_vec3(rdram, r0);
        const uint32_t contact_m = contact + board_contact::frame;
        set(rdram, contact, board_contact::kind, part_bit(get(rdram, v, segment_volume::part)));
        write_vec3(rdram, contact_m, row0);
        write_vec3(rdram, contact_m + 12, cross(a, row0));
        write_vec3(rdram, contact_m + 24, a);
        write_vec3(rdram, contact + board_contact::point, read_vec3(rdram, puck_position));
        set(rdram, puck, puck_record::cleared_word, p);
        set(rdram, puck, puck_record::contact_time, match_flow::now(rdram));
    }
    set(rdram, puck, puck_record::flags, get(rdram, puck, puck_record::flags) & ~simulation::puck_scoring_shot);
    set_result(ctx, m);
}

// The puck's volume swept along this frame's motion.
void func_80024E6C(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x28);
    SavedRegisters saved(ctx);
    const Vec3 v = read_vec3(rdram, puck + puck_record::body_velocity);
    const float dt = get(rdram, kernel::frame_time);
    const uint32_t d = frame.local(0x18);
    write_vec3(rdram, d, {v.x * dt, v.y * dt, v.z * dt});
    call_with(rdram, ctx, set_volume_reach, volume_of(rdram, get(rdram, puck, puck_record::model_node)), d);
}

// Opens the player contact pass: no player's volumes are current, the puck's volume is swept and
// brought to rink coordinates.
void func_80024ED0(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x18);
    SavedRegisters saved(ctx);
    for (uint32_t t = 0; t < teams; ++t)
        for (uint32_t s = 0; s < players_per_team; ++s) set(rdram, player_at(t, s), player::volumes_current, uint8_t{0});
    call_address(rdram, ctx, sweep_puck_volume);
    call_with(rdram, ctx, update_volumes, 0u, get(rdram, puck, puck_record::model_node));
}

} // extern "C"
