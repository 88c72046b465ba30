// The models of a match's players, goalies and referee: part tables composed by model variant,
// node trees built or refreshed with their animation state and display objects, the attached
// objects with team textures and sweater numbers, and the ground trail of a user's player.
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "graphics/services.hpp"
#include "kernel/services.hpp"
#include "match_flow/services.hpp"
#include "mode_screens/services.hpp"
#include "simulation/services.hpp"

using namespace brelk::game;
using namespace brelk::game::graphics;
namespace sim = brelk::game::simulation;
namespace players = brelk::game::simulation::players;
namespace league = brelk::game::mode_screens;

namespace {

// Neighbours: the players' collision volumes (player, 0) and the object instances' destroy (instance).
constexpr uint32_t set_up_collision_volumes = ::brelk::game::players::attach_player_volumes;
// The builders' own internal routines called by address.
constexpr uint32_t attach_tracks = 0x800584FC;   // func_800584FC (node, attachment array)
constexpr uint32_t refresh_meshes = 0x80058774;  // func_80058774 (node, part table)

// Part-name maps: pairs {mesh name, part name} ending with a zero mesh name.
constexpr uint32_t player_map_0 = 0x800A6320, player_map_1 = 0x800A63C0, goalie_map = 0x800A6460, referee_map = 0x800A6500;
// Both templates are arrays of model_part records. Record i is copied for as long as pair i of the
// name map is not the end mark, so a template needs at least as many records as the map has pairs.
constexpr uint32_t template_0 = 0x800B07C0, template_1 = 0x800B0C70;
// String addresses that go in front of a part's mesh name: up to 15 characters of s0, then one
// character of s1 and one of s2. They pick the mesh family, so the same part map could serve
// several sets of meshes.
struct Prefixes {
    uint32_t s0, s1, s2;
};
constexpr Prefixes player_prefixes_0{0x800B0754, 0x800B075C, 0x800B0760};
constexpr Prefixes player_prefixes_1{0x800B0744, 0x800B074C, 0x800B0750};
constexpr Prefixes goalie_prefixes{0x800B0764, 0x800B076C, 0x800B0770};
constexpr Prefixes referee_prefixes{0x800B0784, 0x800B0788, 0x800B078C};
// Names (ROM strings).
constexpr uint32_t override_test_name = 0x800B0608, override_mesh_name = 0x800B0610;
constexpr uint32_t holding_track = 0x800B061C, extra_track_1 = 0x800B0628, extra_track_2 = 0x800B0634;
constexpr uint32_t extra_mesh_1 = 0x800B0640, extra_mesh_2 = 0x800B064C;
constexpr uint32_t node_track_a = 0x800B0658, node_track_b = 0x800B0660, node_track_c = 0x800B0668, node_track_d = 0x800B0670;
constexpr uint32_t object_b_mesh = 0x800B0678, object_b_format = 0x800B0684;
constexpr uint32_t object_a_mesh_1 = 0x800B068C, object_a_mesh_0 = 0x800B0698;
constexpr uint32_t object_a_suffix_1 = 0x800B06A4, object_a_suffix_2 = 0x800B06AC, object_a_suffix_3 = 0x800B06B0;
constexpr uint32_t plate_tens_mesh_1 = 0x800B06DC, plate_tens_mesh_0 = 0x800B06E8;
constexpr uint32_t plate_units_mesh_1 = 0x800B06F4, plate_units_mesh_0 = 0x800B0700;
constexpr uint32_t plate_single_mesh_1 = 0x800B070C, plate_single_mesh_0 = 0x800B0718;
constexpr uint32_t colours_home_suffix = 0x800B073C, colours_away_suffix = 0x800B0740;
constexpr uint32_t goalie_suffix_1 = 0x800B0774, goalie_suffix_2 = 0x800B077C, goalie_suffix_3 = 0x800B0780;
constexpr uint32_t referee_colours = 0x800B0790, trail_image_name = 0x800B0798;
constexpr uint32_t digit_names = 0x800A65A0;   // ten name addresses
constexpr uint32_t trail_colours = 0x800A5800;  // RGBA words per user
// Constants (ROM).
constexpr uint32_t trail_length_scale = 0x800B07A0;  // double
constexpr uint32_t trail_min_speed = 0x800B07A8;     // double
constexpr uint32_t trail_longest = 0x800B07B0;       // double
constexpr uint32_t trail_time_cap = 0x800B07B8;      // float
constexpr uint32_t trail_first_time = 0x800B07BC;    // float
// Fixed words the builders store at +0x6C and +0x70.
constexpr uint32_t skater_word_6c = ::brelk::game::kernel::skater_animation_set, goalie_word_6c = ::brelk::game::kernel::goalie_animation_set;
// The word at +0x70 follows handedness for players: left for 0, right for any other value. The
// referee always gets the left word and goalies have one of their own.
constexpr uint32_t word_70_left = 0x800B1120, word_70_right = 0x800B15D0, goalie_word_70 = players::goalie_volumes;

// PlayerRecord fields of the models.
namespace entity {
constexpr Field<uint32_t> instance_record{0x2C8};  // a record whose +0x04 is an object instance
constexpr Field<uint32_t> carried_instance{0x1F0};
// First child of the root. Zero tells the referee and goalie builders that no model exists yet,
// and refreshes start here rather than at the root.
constexpr Field<uint32_t> top_node{0x34};
constexpr Field<uint32_t> node_d{0x38};
constexpr Field<uint32_t> extra_node_2{0x3C};
constexpr Field<uint32_t> extra_node_1{0x40};
constexpr Field<uint32_t> node_a{0x44};
constexpr Field<uint32_t> node_b{0x48};
constexpr Field<uint32_t> node_c{0x4C};
// Holds the address of the next field in extra_node_1, not a node, so it must be read as a pointer
// to a link word.
constexpr Field<uint32_t> extra_links{0x50};
constexpr Field<uint32_t> colours{0x58};
// The attached-object words hold a display handle in the low half, and a negative word means
// nothing is attached. Zero counts as a real handle, so an empty word must be -1.
constexpr Field<int32_t> object_a{0x5C};
constexpr Field<int32_t> object_b{0x60};
constexpr Field<int32_t> plate_first{0x64};
constexpr Field<int32_t> plate_second{0x68};
constexpr Field<uint32_t> word_6c{0x6C};
constexpr Field<uint32_t> word_70{0x70};
constexpr Field<float> speed{0xF0};
constexpr Field<int32_t> counter_154{0x154};
constexpr Field<int32_t> counter_158{0x158};
constexpr Field<float> value_168{0x168};
constexpr Field<uint32_t> trail{0x17C};
// Clock value at which the current burst of speed began. Zero or less means that no burst is
// running.
constexpr Field<float> trail_start{0x180};
constexpr Field<uint32_t> roster{0x294};
// The handedness the present tree was built with. The player builder compares it with the wanted
// one to choose between swapping meshes and rebuilding the tree.
constexpr Field<uint8_t> built_handedness{0x2BF};
} // namespace entity
namespace roster_entry {
constexpr Field<int8_t> sweater{0x16};
constexpr Field<int8_t> handedness{0x17};
} // namespace roster_entry
constexpr Field<uint8_t> team_id{0x344A};
constexpr Field<uint8_t> team_colour_set{0x344B};
constexpr Field<uint8_t> team_models_built{0x344D};
constexpr Field<int16_t> match_rules{0x20};

constexpr uint32_t map_pair_size = 8;
constexpr uint32_t name_buffer = 48;
// A team's block is six slots long: 6 * 76 = 456 bytes.
constexpr uint32_t entity_state_stride_team = 456, entity_state_stride_slot = 76;
// The sizes nest: 24 records of 72 bytes make a slot (1728), and six slots make a team (10368).
constexpr uint32_t attachment_stride_team = 10368, attachment_stride_slot = 1728, attachment_size = 72;

uint32_t entity_team(const uint8_t* rdram, uint32_t e) { return static_cast<uint32_t>(get(rdram, e, players::player::team)); }
uint32_t entity_slot(const uint8_t* rdram, uint32_t e) { return static_cast<uint32_t>(get(rdram, e, players::player::slot)); }
uint32_t team_record(const uint8_t* rdram, uint32_t e) { return players::team_table.at(entity_team(rdram, e)); }
// The team code: the short name of the team's league record.
uint32_t team_code(const uint8_t* rdram, uint32_t e) {
    // The result is the address of the text inside the league record, not a copy. It is the
    // table's base plus the team id times the record size, plus the offset of the short name.
    return get(rdram, league::league_teams) + league::league_team_size * get(rdram, team_record(rdram, e), team_id) +
           league::league_team::short_name;
}
int32_t display_of(const uint8_t* rdram, uint32_t n) { return get(rdram, n, node::display); }
// Sign-extends the low 16 bits, so 0x0001FFFF gives -1 and 0x00010005 gives 5.
int32_t low_half(int32_t v) { return static_cast<int16_t>(v); }

// Deletes an attached display object kept in a word whose low half is the handle; -1 is none.
void delete_attached(uint8_t* rdram, zirera_context* ctx, uint32_t e, Field<int32_t> f) {
    // The field keeps its old value after the deletion. The caller must store a new handle or -1
    // straight away, or the next build would delete the same handle again.
    if (get(rdram, e, f) >= 0) call_with(rdram, ctx, delete_display, low_half(get(rdram, e, f)));
}
int32_t attach(uint8_t* rdram, zirera_context* ctx, uint32_t mesh_name, int32_t parent_display) {
    // The looked-up mesh index is cut to a signed half-word before it is used. The new object then
    // hangs under the parent display with an identity matrix.
    int32_t mesh = static_cast<int16_t>(call_with(rdram, ctx, kernel::find_object, mesh_name));
    return static_cast<int32_t>(call_with(rdram, ctx, kernel::create_display_object, mesh, identity_matrix3, parent_display, 0u));
}
// Finds a second-kind resource and sets it on texture parameters first..last of a display object.
void set_textures(uint8_t* rdram, zirera_context* ctx, int32_t display, uint32_t name, uint32_t slot, uint32_t first,
                  uint32_t last) {
    // One lookup serves the whole range, and both ends are included: first 0 and last 3 give four
    // calls with the same entry.
    uint32_t entry = call_with(rdram, ctx, kernel::find_image, name, slot);
    for (uint32_t k = first; k <= last; ++k) call_with(rdram, ctx, set_display_parameter, low_half(display), entry, k);
}
// name = the team code followed by a suffix.
void code_and(uint8_t* rdram, zirera_context* ctx, uint32_t name, uint32_t e, uint32_t suffix) {
    call_with(rdram, ctx, kernel::copy_string_bounded, name, team_code(rdram, e), 15u);
    // Ends the code even if the copy stopped at its 15-byte bound, since the append below has to
    // find the end of the text. With up to 15 bytes from each string and a final zero, the buffer
    // needs 31 bytes.
    write_u8(rdram, name + 15, 0);
    call_with(rdram, ctx, kernel::append_string_bounded, name, suffix, 15u);
}

// Bytes from a mesh name's place to the end of the composed part table.
uint32_t room_in_table(uint32_t at) { return entity_part_table.at(entity_part_table.count) - at; }
uint32_t host_length(const uint8_t* rdram, uint32_t s) {
    // Counts up to the first zero byte with no bound, so the string must be terminated.
    uint32_t n = 0;
    while (read_u8(rdram, s + n) != 0) ++n;
    return n;
}

// Formats a name from a format, a string and a number into a name buffer: the text is formatted
// on the stack with room for the format, the string and the number, and cut to the buffer.
void format_name(uint8_t* rdram, zirera_context* ctx, uint32_t name, uint32_t format, uint32_t text, int32_t number) {
    // The extra 64 bytes cover the printed number and the final zero, and rounding down to a
    // multiple of 8 takes back 7 at most. A format of 6 and a text of 3 characters give 73,
    // rounded to 72.
    uint32_t room = (host_length(rdram, format) + host_length(rdram, text) + 64u) & ~7u;
    GuestFrame frame(rdram, ctx, 0x18 + room);
    uint32_t scratch = frame.local(0x18);
    call_with(rdram, ctx, kernel::print_text, scratch, format, text, number);
    uint32_t i = 0;
    // Copies at most 47 characters, which leaves the last of the 48 bytes for the zero written
    // after the loop.
    for (; i + 1 < name_buffer; ++i) {
        uint8_t c = read_u8(rdram, scratch + i);
        if (c == 0) break;
        write_u8(rdram, name + i, c);
    }
    write_u8(rdram, name + i, 0);
}

// Declared ahead because the builders below call these two helpers, whose bodies at the end of the
// file call back into the routines.
void compose(uint8_t* rdram, zirera_context* ctx, GuestFrame& frame, uint32_t map, Prefixes p, uint32_t templ);
uint32_t new_model(uint8_t* rdram, zirera_context* ctx, uint32_t e, uint32_t header, uint32_t state, uint32_t mirror,
                   uint32_t flags);

} // namespace

extern "C" {
void func_80058818(uint8_t* rdram, zirera_context* ctx);
void func_800585A0(uint8_t* rdram, zirera_context* ctx);
void func_80058774(uint8_t* rdram, zirera_context* ctx);
void func_80058B44(uint8_t* rdram, zirera_context* ctx);
void func_80058CD0(uint8_t* rdram, zirera_context* ctx);
void func_80058FC4(uint8_t* rdram, zirera_context* ctx);

// Rebuilds the trail quad of a player from his trail vector.
void func_80057FE0(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x70);
    uint32_t e = arg_u32(ctx, 0);
    uint32_t billboard = get(rdram, e, entity::trail);
    // A trail the billboards refused has nothing to show.
    if (billboard == 0) return;
    // The user number is used as an index without a check, so this must run only for a player with
    // a user. The updater returns early for a negative one.
    uint32_t user = static_cast<uint32_t>(static_cast<int32_t>(get(rdram, e, players::player::user)));
    Vec3 d = read_vec3(rdram, trail_vectors.at(user));
    // Only x and z count as length. A zero vector has no direction to normalise, so the quad is
    // hidden before that step; this is also how a reset trail disappears.
    if (d.x == 0.0f && d.z == 0.0f) {
        call_with(rdram, ctx, sim::graphics::hide_billboard, billboard);
        return;
    }
    uint32_t root = get(rdram, e, players::player::model_node);
    Vec3 r = read_vec3(rdram, root + node::translation);
    // The normalised copy goes to the stack while d keeps its full length, because the far edge of
    // the quad needs the whole vector.
    uint32_t n = frame.local(0x20);
    write_vec3(rdram, n, d);
    normalise_vector(rdram, n);
    double k = read_f64(rdram, trail_length_scale);
    Vec3 u = read_vec3(rdram, n);
    float nx = to_single(static_cast<double>(u.x) * k), nz = to_single(static_cast<double>(u.z) * k);
    uint32_t vertices = frame.local(0x30);
    // The near edge leans: its foot is under the player and its top lies k along the trail, while
    // the far edge is upright. With r at x 10, z 20 and d = (-6, 0, -8), the corners are (10, 0,
    // 20), (10 - 0.6k, 4.5, 20 - 0.8k), (4, 4.5, 12) and (4, 0, 12).
    write_vec3(rdram, vertices, {r.x, 0.0f, r.z});
    write_vec3(rdram, vertices + 12, {r.x + nx, 4.5f, r.z + nz});
    write_vec3(rdram, vertices + 24, {r.x + d.x, 4.5f, r.z + d.z});
    write_vec3(rdram, vertices + 36, {r.x + d.x, 0.0f, r.z + d.z});
    // The first four arguments travel in registers, and the fifth and sixth must already be on the
    // stack when the call is made.
    frame.set_outgoing_arg(4, 0u);
    frame.set_outgoing_arg(5, 0u);
    call_with(rdram, ctx, sim::graphics::build_billboard, billboard, 0u, vertices,
              static_cast<int32_t>(get(rdram, trail_image_handle)));
    // Undoes an earlier hide, so a trail that starts again becomes visible.
    call_with(rdram, ctx, sim::graphics::show_billboard, billboard);
}

// Updates the trail of a user's player: its billboard, its timer and its length by his speed.
void func_800581E4(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x28);
    uint32_t e = arg_u32(ctx, 0);
    int32_t user = get(rdram, e, players::player::user);
    // A negative user number means no user controls this player, so he gets neither a billboard
    // nor a slot in the vector table.
    if (user < 0) return;
    uint32_t vector = trail_vectors.at(static_cast<uint32_t>(user));
    // The first update only creates the billboard and clears the state; the quad is built from the
    // next update on. If creation gives 0, the field stays 0 and the next update tries again.
    if (get(rdram, e, entity::trail) == 0) {
        uint32_t colour = frame.local(0x18);
        // Keeps the user's red, green and blue and replaces the alpha byte: 0x112233FF becomes
        // 0x112233A0.
        write_u32(rdram, colour, (read_u32(rdram, trail_colours + 4u * static_cast<uint32_t>(user)) & 0xFFFFFF00u) | 0xA0u);
        frame.set_outgoing_arg(4, 0x8000u);
        set(rdram, e, entity::trail, call_with(rdram, ctx, sim::graphics::create_billboard, 4u, 0u, -1, colour));
        set(rdram, e, entity::trail_start, 0.0f);
        write_vec3(rdram, vector, {0.0f, 0.0f, 0.0f});
        return;
    }
    if (get(rdram, e, players::player::extra_effort) == 0 ||
        static_cast<double>(get(rdram, e, entity::speed)) < read_f64(rdram, trail_min_speed)) {
        set(rdram, e, entity::trail_start, 0.0f);
        // The reset does not return: the rebuild call at the end still has to run, and it hides
        // the quad when it sees the zero vector.
        write_vec3(rdram, vector, {0.0f, 0.0f, 0.0f});
    } else {
        float t;
        float clock = match_flow::now(rdram);
        if (get(rdram, e, entity::trail_start) <= 0.0f) {
            set(rdram, e, entity::trail_start, clock);
            // On the first update of a burst the elapsed time would be 0, giving a zero vector and
            // a hidden quad, so a fixed starting time is used instead.
            t = read_f32(rdram, trail_first_time);
        } else {
            t = clock - get(rdram, e, entity::trail_start);
            // Caps the length of the trail. The limit is tested as a double, but the value put in
            // its place is a separate float constant, so a change to one needs a look at the
            // other.
            if (static_cast<double>(t) > read_f64(rdram, trail_longest)) t = read_f32(rdram, trail_time_cap);
        }
        Vec3 v = read_vec3(rdram, e + players::player::velocity);
        // Points backwards, to where the player would have been t earlier at his present velocity.
        // With t = 0.5 and v = (8, 0, -4), x becomes -4 and z becomes 2. Turning therefore swings
        // the whole trail.
        write_vec3(rdram, vector, {-t * v.x, -t * v.y, -t * v.z});
    }
    call_with(rdram, ctx, rebuild_trail_quad, e);
}

// Clears the player's trail permission and its counters.
void func_80058428(uint8_t* rdram, zirera_context* ctx) {
    // The billboard itself is not touched here. With extra_effort at 0, the next trail update
    // resets the vector and hides the quad.
    uint32_t e = arg_u32(ctx, 0);
    set(rdram, e, players::player::extra_effort, 0);
    set(rdram, e, entity::counter_154, 0);
    set(rdram, e, entity::counter_158, 0);
    set(rdram, e, entity::value_168, 0.0f);
}

// Loads the trail image.
void func_800584D0(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x18);
    // The second argument is the address of the handle word the quad builder reads, so this has to
    // run before a trail is drawn.
    call_with(rdram, ctx, kernel::find_image, trail_image_name, static_cast<uint32_t>(trail_image_handle));
}

// Hangs the track attachment records of a tree's nodes (a0 node, a1 attachment array).
void func_800584FC(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x20);
    uint32_t n = arg_u32(ctx, 0), array = arg_u32(ctx, 1);
    if (get(rdram, n, node::mesh) == 0) {
        set(rdram, n, node::attachment, 0u);
    } else {
        // The node's track number picks the record: track 3 lies 216 bytes into the array. Track
        // numbers must stay below 24, or the record would fall in the next slot's block.
        uint32_t record = array + attachment_size * static_cast<uint32_t>(get(rdram, n, node::track));
        set(rdram, n, node::attachment, record);
        // Clears the last two words of the 72-byte record, at 0x40 and 0x44; the rest keeps its
        // contents.
        write_u32(rdram, record + 0x40, 0);
        write_u32(rdram, record + 0x44, 0);
    }
    // Siblings are followed as well as children, so a call on the root also reaches the extra
    // nodes linked after it. The order of the two walks does not matter, as each node touches only
    // its own record.
    if (get(rdram, n, node::next) != 0) call_with(rdram, ctx, attach_tracks, get(rdram, n, node::next), array);
    if (get(rdram, n, node::child) != 0) call_with(rdram, ctx, attach_tracks, get(rdram, n, node::child), array);
}

// Builds a new entity model (a0 part table, s1 header, s2 player, s3 animation state, s4 mirror,
// s5 display flags) -> root.
void func_800585A0(uint8_t* rdram, zirera_context* ctx) {
    SavedRegisters saved(ctx);
    GuestFrame frame(rdram, ctx, 0x30);
    Regs r{ctx};
    // All register inputs are taken before the first call, because calls reuse the argument
    // registers.
    uint32_t table = r.a0(), header = r.s1(), e = r.s2(), state = r.s3(), mirror = r.s4(), flags = r.s5();
    uint32_t root = call_with(rdram, ctx, build_model_tree, table, header);
    call_with(rdram, ctx, bind_animation, header, state, mirror);
    set(rdram, e, players::player::animation, state);
    set(rdram, e, players::player::holding_clip, static_cast<int16_t>(call_with(rdram, ctx, find_track, header, holding_track)));
    int32_t t1 = static_cast<int32_t>(call_with(rdram, ctx, find_track, header, extra_track_1));
    int32_t t2 = static_cast<int32_t>(call_with(rdram, ctx, find_track, header, extra_track_2));
    // The extra nodes are not part of the tree made from the table. They are chained behind the
    // root as siblings, root to n2 to n1, and their addresses are kept so that a rebuild can
    // release them.
    uint32_t n1 = call_with(rdram, ctx, allocate_model_node, extra_mesh_1, t1, header);
    uint32_t n2 = call_with(rdram, ctx, allocate_model_node, extra_mesh_2, t2, header);
    set(rdram, root, node::next, n2);
    set(rdram, n2, node::next, n1);
    set(rdram, e, entity::extra_links, n1 + node::next);
    set(rdram, e, entity::extra_node_2, n2);
    set(rdram, e, entity::extra_node_1, n1);
    set(rdram, e, entity::top_node, get(rdram, root, node::child));
    set(rdram, e, entity::node_a, call_with(rdram, ctx, find_node_by_track, header, root, node_track_a));
    set(rdram, e, entity::node_b, call_with(rdram, ctx, find_node_by_track, header, root, node_track_b));
    set(rdram, e, entity::node_c, call_with(rdram, ctx, find_node_by_track, header, root, node_track_c));
    set(rdram, e, entity::node_d, call_with(rdram, ctx, find_node_by_track, header, root, node_track_d));
    int32_t scene = get(rdram, get(rdram, root_instance), node::display);
    // Parents come first: the root's display must exist before the extra nodes and the children
    // can hang under it. The caller's flags are merged in, so 8 becomes 0x8108 and 0x2000 becomes
    // 0xA100.
    call_with(rdram, ctx, create_node_display, root, scene, flags | 0x8100u);
    // The extra nodes need their own calls because the tree-wide call below starts at the root's
    // child and so is not given them.
    call_with(rdram, ctx, create_node_display, n2, display_of(rdram, root), 0u);
    call_with(rdram, ctx, create_node_display, n1, display_of(rdram, root), 0u);
    call_with(rdram, ctx, create_node_displays, get(rdram, root, node::child), root, 0u, 0u);
    // Each player has his own block of records. Team 1, slot 2 starts at 10368 + 2 * 1728 = 13824.
    uint32_t array = track_attachments + attachment_stride_team * entity_team(rdram, e) + attachment_stride_slot * entity_slot(rdram, e);
    call_with(rdram, ctx, attach_tracks, root, array);
    call_with(rdram, ctx, set_up_collision_volumes, e, 0u);
    // The root is only returned. Each builder stores it in model_node itself, after this routine
    // has finished.
    set_result(ctx, root);
}

// Swaps the meshes of a tree for those the composed part table names (a0 node, a1 table).
void func_80058774(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x20);
    uint32_t n = arg_u32(ctx, 0), table = arg_u32(ctx, 1);
    // The track number indexes the composed table, so the table's order has to match the track
    // numbers of the tree.
    uint32_t part = table + model_part_size * static_cast<uint32_t>(get(rdram, n, node::track));
    int16_t mesh = static_cast<int16_t>(call_with(rdram, ctx, kernel::find_object, part + model_part::mesh_name));
    set(rdram, n, node::mesh, mesh);
    // The node and its display object each hold the mesh, so both are changed together. Node,
    // display and animation state stay in place, which is what makes a refresh cheaper than a
    // rebuild.
    call_with(rdram, ctx, set_display_mesh, display_of(rdram, n), static_cast<int32_t>(mesh));
    // Walks siblings and then children. The builders start it at top_node, below the root, so the
    // root and the two extra nodes keep their meshes.
    if (get(rdram, n, node::next) != 0) {
        set_arg(ctx, 0, get(rdram, n, node::next));
        set_arg(ctx, 1, table);
        func_80058774(rdram, ctx);
    }
    if (get(rdram, n, node::child) != 0) {
        set_arg(ctx, 0, get(rdram, n, node::child));
        set_arg(ctx, 1, table);
        func_80058774(rdram, ctx);
    }
}

// Nothing: kept empty.
void func_80058810(uint8_t*, zirera_context*) {}

// Composes the entity part table from a template and a part-name map (s4 map; the caller's stack
// words +0x00, +0x04, +0x08 the three name prefixes, +0x1C the template) -> the table.
void func_80058818(uint8_t* rdram, zirera_context* ctx) {
    // The caller's stack pointer must be read before the frame below is opened, because the
    // prefixes and the template address are found relative to it.
    uint32_t caller_sp = Regs{ctx}.sp();
    uint32_t map = Regs{ctx}.s4();
    uint32_t s0 = read_u32(rdram, caller_sp), s1 = read_u32(rdram, caller_sp + 4), s2 = read_u32(rdram, caller_sp + 8);
    uint32_t templ = read_u32(rdram, caller_sp + 0x1C);
    GuestFrame frame(rdram, ctx, 0x28);
    // The table is shared by all builders, so names from the last model are emptied first. Entries
    // beyond the end of the map then stay nameless instead of keeping old parts.
    for (uint32_t i = 0; i < entity_part_table.count; ++i) {
        uint32_t part = entity_part_table.at(i);
        write_u8(rdram, part + model_part::name, 0);
        write_u8(rdram, part + model_part::parent_name, 0);
        write_u8(rdram, part + model_part::mesh_name, 0);
    }
    // The map is used in two ways: here its length sets how many template records are copied, and
    // the inner loop searches it by part name. Pair i therefore need not describe record i.
    for (uint32_t i = 0; i < entity_part_table.count && read_u32(rdram, map + map_pair_size * i) != 0; ++i) {
        uint32_t part = entity_part_table.at(i), mesh = part + model_part::mesh_name;
        copy_words(rdram, part, templ + model_part_size * i, model_part_size / 4);
        uint32_t m = 0;
        // Linear search in which the first matching pair wins; m stays 0 if no pair names the
        // part.
        for (uint32_t j = 0; read_u32(rdram, map + map_pair_size * j) != 0; ++j) {
            uint32_t pair = map + map_pair_size * j;
            if (call_with(rdram, ctx, kernel::compare_strings_bounded, read_u32(rdram, pair + 4), part + model_part::name, 32u) == 0) {
                m = read_u32(rdram, pair);
                break;
            }
        }
        // A part the map does not name has no mesh.
        if (m == 0) {
            // Removes the mesh name that came with the template record, so an unmapped part does
            // not show the template's mesh.
            write_u8(rdram, mesh, 0);
            continue;
        }
        if (get(rdram, model_override_flag) != 0 && call_with(rdram, ctx, kernel::compare_strings, m, override_test_name) == 0) {
            // Replaces the name as a whole with 12 bytes of fixed text; no prefixes are added.
            copy_words(rdram, mesh, override_mesh_name, 3);
        } else if (read_u8(rdram, m) == '@') {
            // Long names may run on into the next entry, whose copy follows; never past the table.
            uint32_t limit = room_in_table(mesh) < 31u ? room_in_table(mesh) : 31u;
            // A leading @ marks a complete name: the sign is dropped and no prefixes are added, so
            // "@abc" gives "abc".
            call_with(rdram, ctx, kernel::copy_string_bounded, mesh, m + 1, limit);
        } else {
            // Ordinary names are put together from four pieces. With prefixes "ab", "c" and "d",
            // the map name "arm" becomes "abcdarm".
            call_with(rdram, ctx, kernel::copy_string_bounded, mesh, s0, 15u);
            for (auto [source, most] : {std::pair{s1, 1u}, std::pair{s2, 1u}, std::pair{m, 15u}}) {
                // The end is measured again on each pass because the text has grown. One byte of
                // the remaining room is kept for the final zero, so the last entry cannot run past
                // the table.
                uint32_t end = mesh + host_length(rdram, mesh);
                uint32_t room = room_in_table(end) - 1u;
                call_with(rdram, ctx, kernel::append_string_bounded, mesh, source, room < most ? room : most);
            }
        }
    }
    set_result(ctx, entity_part_table.base);
}

// Builds or refreshes the referee's model -> root.
void func_800589F4(uint8_t* rdram, zirera_context* ctx) {
    SavedRegisters saved(ctx);
    GuestFrame frame(rdram, ctx, 0x48);
    uint32_t e = arg_u32(ctx, 0);
    // Must come before the branch below, since both a new model and a refresh read the shared part
    // table.
    compose(rdram, ctx, frame, referee_map, referee_prefixes, template_0);
    set(rdram, e, entity::word_6c, skater_word_6c);
    set(rdram, e, entity::word_70, word_70_left);
    uint32_t root;
    if (get(rdram, e, entity::top_node) == 0) {
        root = new_model(rdram, ctx, e, referee_model_header, referee_anim_state, 0, 8);
        set(rdram, e, players::player::model_node, root);
    } else {
        // A refresh keeps the nodes, so the root is taken from the player record instead of from a
        // result.
        call_with(rdram, ctx, refresh_meshes, get(rdram, e, entity::top_node), entity_part_table.base);
        root = get(rdram, e, players::player::model_node);
    }
    uint32_t handle = frame.local(0x38);
    set(rdram, e, entity::colours, call_with(rdram, ctx, kernel::find_palette, referee_colours, handle));
    // The referee's palette has a fixed name with no team code, and he gets no plates or attached
    // object, so the work ends here.
    call_with(rdram, ctx, set_display_word, display_of(rdram, root), get(rdram, e, entity::colours));
    set(rdram, e, entity::built_handedness, uint8_t{0});
    set_result(ctx, root);
}

// Attached object A with the team's textures (s1 player, a0 variant).
void func_80058B44(uint8_t* rdram, zirera_context* ctx) {
    SavedRegisters saved(ctx);
    GuestFrame frame(rdram, ctx, 0x60);
    uint32_t e = Regs{ctx}.s1(), variant = arg_u32(ctx, 0);
    delete_attached(rdram, ctx, e, entity::object_a);
    // The object hangs on the first child of top_node, so the model must be built before this
    // routine is called.
    int32_t parent = display_of(rdram, get(rdram, get(rdram, e, entity::top_node), node::child));
    set(rdram, e, entity::object_a, attach(rdram, ctx, variant != 0 ? object_a_mesh_1 : object_a_mesh_0, parent));
    int32_t display = get(rdram, e, entity::object_a);
    uint32_t name = frame.local(0x18), slot = frame.local(0x50);
    code_and(rdram, ctx, name, e, object_a_suffix_1);
    // The three images share four parameters: the first fills 0 and 1, the second 2, and the third
    // 3.
    set_textures(rdram, ctx, display, name, slot, 0, 1);
    code_and(rdram, ctx, name, e, object_a_suffix_2);
    set_textures(rdram, ctx, display, name, slot, 2, 2);
    // The third name carries no team code, so both teams use the same image.
    call_with(rdram, ctx, kernel::place_string, name, object_a_suffix_3, 9u);
    set_textures(rdram, ctx, display, name, slot, 3, 3);
}

// The sweater-number plates (s1 player, s3 variant).
void func_80058CD0(uint8_t* rdram, zirera_context* ctx) {
    SavedRegisters saved(ctx);
    GuestFrame frame(rdram, ctx, 0x28);
    uint32_t e = Regs{ctx}.s1(), variant = Regs{ctx}.s3();
    uint32_t roster = get(rdram, e, entity::roster);
    // A player without a roster entry is shown as number 0, on the single plate.
    int32_t n = roster != 0 ? get(rdram, roster, roster_entry::sweater) : 0;
    delete_attached(rdram, ctx, e, entity::plate_first);
    // Both old plates go, whatever the new number, because it may have fewer digits than the last
    // one.
    delete_attached(rdram, ctx, e, entity::plate_second);
    int32_t parent = display_of(rdram, get(rdram, get(rdram, e, entity::top_node), node::child));
    uint32_t slot = frame.local(0x18);
    // Hangs one plate and puts the image of one digit on all four of its parameters. The digit
    // indexes a table of ten names, so the sweater number has to lie between 0 and 99.
    auto plate = [&](uint32_t mesh, int32_t digit) {
        int32_t display = attach(rdram, ctx, mesh, parent);
        set_textures(rdram, ctx, display, read_u32(rdram, digit_names + 4u * static_cast<uint32_t>(digit)), slot, 0, 3);
        return display;
    };
    // A number below 10 uses one plate with its own mesh, and the second word is set to -1 so that
    // the next deletion skips it. Number 27 gives a tens plate with 2 and a units plate with 7.
    if (n < 10) {
        set(rdram, e, entity::plate_first, plate(variant != 0 ? plate_single_mesh_1 : plate_single_mesh_0, n));
        set(rdram, e, entity::plate_second, -1);
    } else {
        set(rdram, e, entity::plate_first, plate(variant != 0 ? plate_tens_mesh_1 : plate_tens_mesh_0, n / 10));
        set(rdram, e, entity::plate_second, plate(variant != 0 ? plate_units_mesh_1 : plate_units_mesh_0, n % 10));
    }
}

// The team's colour resource into the player's record (s1 player).
void func_80058FC4(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x50);
    uint32_t e = Regs{ctx}.s1();
    uint32_t name = frame.local(0x18), slot = frame.local(0x48);
    // A colour set of 0 takes the away suffix and any higher value the home suffix. The palette is
    // only stored here; the builders then hand it to the root's display.
    code_and(rdram, ctx, name, e, get(rdram, team_record(rdram, e), team_colour_set) >= 1 ? colours_home_suffix : colours_away_suffix);
    set(rdram, e, entity::colours, call_with(rdram, ctx, kernel::find_palette, name, slot));
}

// Builds or refreshes a goalie's model -> root.
void func_80059080(uint8_t* rdram, zirera_context* ctx) {
    SavedRegisters saved(ctx);
    GuestFrame frame(rdram, ctx, 0x70);
    // The team index for the animation state comes from the second argument, not from the player
    // record, so the two have to agree.
    uint32_t e = arg_u32(ctx, 0), t = arg_u32(ctx, 1);
    set(rdram, model_override_flag, 0);
    // The override flag is cleared just above because composing reads it. It stays cleared for
    // players built afterwards.
    compose(rdram, ctx, frame, goalie_map, goalie_prefixes, template_0);
    set(rdram, e, entity::word_6c, goalie_word_6c);
    set(rdram, e, entity::word_70, goalie_word_70);
    uint32_t root;
    if (get(rdram, e, entity::top_node) == 0) {
        // Goalies use the last of the team's six states, at 5 * 76 = 380. For team 1 that is 456 +
        // 380 = 836 bytes into the array.
        uint32_t state = player_anim_states + entity_state_stride_team * t + 380u;
        root = new_model(rdram, ctx, e, goalie_model_header, state, 0, 0x2000);
        set(rdram, e, players::player::model_node, root);
    } else {
        call_with(rdram, ctx, refresh_meshes, get(rdram, e, entity::top_node), entity_part_table.base);
        root = get(rdram, e, players::player::model_node);
    }
    Regs r{ctx};
    // The helpers below take the player in s1 instead of as an ordinary argument, so the register
    // is loaded before each of them.
    r.s1() = e;
    func_80058FC4(rdram, ctx);
    call_with(rdram, ctx, set_display_word, display_of(rdram, root), get(rdram, e, entity::colours));
    // The goalie's textures go straight onto the display of node_d, whereas a player has a
    // separate object hung on that node.
    int32_t display = display_of(rdram, get(rdram, e, entity::node_d));
    uint32_t name = frame.local(0x20), slot = frame.local(0x58);
    code_and(rdram, ctx, name, e, goalie_suffix_1);
    set_textures(rdram, ctx, display, name, slot, 0, 1);
    code_and(rdram, ctx, name, e, goalie_suffix_2);
    set_textures(rdram, ctx, display, name, slot, 2, 2);
    call_with(rdram, ctx, kernel::place_string, name, goalie_suffix_3, 8u);
    set_textures(rdram, ctx, display, name, slot, 3, 3);
    set(rdram, e, entity::built_handedness, uint8_t{0});
    r.s1() = e;
    // Variant 1 selects the goalie's own plate and object meshes; the player builder passes 0.
    r.s3() = 1u;
    func_80058CD0(rdram, ctx);
    r.s1() = e;
    set_arg(ctx, 0, 1u);
    func_80058B44(rdram, ctx);
    // Set last, because the helper calls above can overwrite the result register.
    set_result(ctx, root);
}

// Nothing: kept empty.
void func_80059320(uint8_t*, zirera_context*) {}

// Builds, refreshes or rebuilds a player's model for his handedness -> root.
void func_80059328(uint8_t* rdram, zirera_context* ctx) {
    SavedRegisters saved(ctx);
    GuestFrame frame(rdram, ctx, 0xA0);
    uint32_t e = arg_u32(ctx, 0), options = arg_u32(ctx, 1);
    uint32_t team = team_record(rdram, e);
    set(rdram, team, team_models_built, static_cast<uint8_t>(get(rdram, team, team_models_built) + 1));
    uint32_t roster = get(rdram, e, entity::roster);
    int32_t h;
    // Bit 0 forces handedness 0 and bit 1 forces 1. Bit 0 is tested first, so options 3 gives 0;
    // with neither bit the roster decides.
    if ((options & 1u) != 0) {
        h = 0;
    } else if ((options & 2u) != 0) {
        h = 1;
    } else {
        h = roster != 0 ? get(rdram, roster, roster_entry::handedness) : 0;
    }
    // Comes after the options and so beats them: under these rules with the override flag set,
    // even a forced 1 turns into 0.
    if (get(rdram, sim::match_flow::match_state, match_rules) == 4 && get(rdram, model_override_flag) != 0) h = 0;
    if (h == 0) {
        compose(rdram, ctx, frame, player_map_0, player_prefixes_0, template_0);
    } else {
        compose(rdram, ctx, frame, player_map_1, player_prefixes_1, template_1);
    }
    set(rdram, e, entity::word_70, h == 0 ? word_70_left : word_70_right);
    set(rdram, e, entity::word_6c, skater_word_6c);
    // Team 1, slot 2 uses the state at 456 + 2 * 76 = 608 bytes.
    uint32_t state = player_anim_states + entity_state_stride_team * entity_team(rdram, e) +
                     entity_state_stride_slot * entity_slot(rdram, e);
    uint32_t root = get(rdram, e, players::player::model_node);
    if (root == 0) {
        root = new_model(rdram, ctx, e, skater_model_header, state, static_cast<uint32_t>(h), 8);
        set(rdram, e, players::player::model_node, root);
    } else if (h == static_cast<int32_t>(get(rdram, e, entity::built_handedness))) {
        // With the same handedness the tree still fits, and only its meshes are swapped.
        call_with(rdram, ctx, refresh_meshes, get(rdram, e, entity::top_node), entity_part_table.base);
    } else {
        // The other handedness has its own template and mirror setting, so swapping meshes is not
        // enough and the tree is replaced. What the player carries is dealt with before any node
        // is released.
        uint32_t record = get(rdram, e, entity::instance_record);
        // Picks the word that holds the carried instance: the one in the linked record if that
        // record exists and its word is set, otherwise the player's own.
        uint32_t slot_word = record != 0 && read_u32(rdram, record + 4) != 0 ? record + 4 : e + entity::carried_instance;
        if (read_u32(rdram, slot_word) != 0) call_with(rdram, ctx, destroy_instance, read_u32(rdram, slot_word));
        // Cleared at once so that the destroyed instance is not found and destroyed a second time.
        write_u32(rdram, slot_word, 0);
        if (get(rdram, e, players::player::has_puck) != 0) call_with(rdram, ctx, sim::give_puck, 0u);
        // The extra nodes were allocated separately from the tree, so they are released one by one
        // ahead of it.
        call_with(rdram, ctx, release_node, get(rdram, e, entity::extra_node_1));
        call_with(rdram, ctx, release_node, get(rdram, e, entity::extra_node_2));
        call_with(rdram, ctx, release_node_tree, root);
        // Also overwrites the saved node addresses in the player record, which until now still
        // pointed at released nodes.
        root = new_model(rdram, ctx, e, skater_model_header, state, static_cast<uint32_t>(h), 8);
        set(rdram, e, players::player::model_node, root);
        call_with(rdram, ctx, players::choose_marker, e);
    }
    Regs r{ctx};
    r.s1() = e;
    func_80058FC4(rdram, ctx);
    // Runs on all three paths, as do the plates and attached objects below, so a refreshed model
    // also picks up a changed team, colour set or number.
    call_with(rdram, ctx, set_display_word, display_of(rdram, root), get(rdram, e, entity::colours));
    set(rdram, e, entity::built_handedness, static_cast<uint8_t>(h));
    r.s1() = e;
    r.s3() = 0u;
    func_80058CD0(rdram, ctx);
    r.s1() = e;
    set_arg(ctx, 0, 0u);
    func_80058B44(rdram, ctx);

    // The parent is node_d of the current tree, so this has to follow any rebuild above.
    delete_attached(rdram, ctx, e, entity::object_b);
    set(rdram, e, entity::object_b, attach(rdram, ctx, object_b_mesh, display_of(rdram, get(rdram, e, entity::node_d))));
    // The texture name: team code and sweater number, cut to its buffer.
    uint32_t name = frame.local(0x20), slot = frame.local(0x50);
    int32_t number = roster != 0 ? get(rdram, roster, roster_entry::sweater) : 0;
    format_name(rdram, ctx, name, object_b_format, team_code(rdram, e), number);
    set_textures(rdram, ctx, get(rdram, e, entity::object_b), name, slot, 0, 3);
    set_result(ctx, root);
}

// Puts a player's model at the start of clip 0.
void func_8005984C(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x28);
    uint32_t e = arg_u32(ctx, 0);
    uint32_t state = get(rdram, e, players::player::animation);
    // The fifth argument goes on the stack, so it is written before the call that uses it.
    frame.set_outgoing_arg(4, play_forward);
    call_with(rdram, ctx, start_clip, state, 0u, 0u, 0.0f);
    frame.set_outgoing_arg(4, 0u);
    frame.set_outgoing_arg(5, 1u);
    frame.set_outgoing_arg(6, 1u);
    // Starting the clip is given only the animation state. This step also gets the model's root,
    // so the model must exist already and the clip must be started first.
    call_with(rdram, ctx, step_animation, state, get(rdram, e, players::player::model_node), 0u, 1u);
}

} // extern "C"

namespace {

void compose(uint8_t* rdram, zirera_context* ctx, GuestFrame& frame, uint32_t map, Prefixes p, uint32_t templ) {
    // The words go to the bottom of the builder's own frame, where the composer reads them through
    // the stack pointer. The frame must be the innermost one, and its locals must start at 0x20 or
    // above to stay clear of the word at 0x1C.
    write_u32(rdram, frame.sp(), p.s0);
    write_u32(rdram, frame.sp() + 4, p.s1);
    write_u32(rdram, frame.sp() + 8, p.s2);
    write_u32(rdram, frame.sp() + 0x1C, templ);
    Regs{ctx}.s4() = map;
    func_80058818(rdram, ctx);
}

uint32_t new_model(uint8_t* rdram, zirera_context* ctx, uint32_t e, uint32_t header, uint32_t state, uint32_t mirror,
                   uint32_t flags) {
    Regs r{ctx};
    // The build routine takes its inputs in these registers, and a0 is the table that compose has
    // just filled. No other model may be composed between the two calls.
    r.a0() = entity_part_table.base;
    r.s1() = header;
    r.s2() = e;
    r.s3() = state;
    r.s4() = mirror;
    r.s5() = flags;
    func_800585A0(rdram, ctx);
    // Read straight after the call, before anything else can replace the result register.
    return result_u32(ctx);
}

} // namespace
