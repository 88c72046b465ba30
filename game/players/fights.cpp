// Fight control: which attacks landed, the attack choice of human and computer fighters, the
// fighter's phases, damage and reactions, the drop of the equipment nodes and the fighter's pose.
#include <algorithm>
#include <cstdint>

#include "audio/services.hpp"
#include "brelk/game/kit.hpp"
#include "graphics/services.hpp"
#include "kernel/services.hpp"
#include "match_flow/services.hpp"
#include "players/services.hpp"
#include "simulation/services.hpp"

using namespace brelk::game;
using namespace brelk::game::players;
namespace match = brelk::game::match_flow::match;
namespace node = brelk::game::graphics::node;
namespace sim_player = brelk::game::simulation::players::player;

namespace {

// Game data (doubles): the turn's wrap bounds and corrections, its dead zone, the turn rates (the
// second negative) and the computer fighter's attack interval.
constexpr uint32_t turn_wrap_high = 0x800AD6E8;
constexpr uint32_t turn_wrap_high_fix = 0x800AD6F0;
constexpr uint32_t turn_wrap_low = 0x800AD6F8;
constexpr uint32_t turn_wrap_low_fix = 0x800AD700;
constexpr uint32_t turn_dead_high = 0x800AD708;
constexpr uint32_t turn_dead_low = 0x800AD710;
constexpr uint32_t turn_rate_left = 0x800AD750;
constexpr uint32_t turn_rate_right = 0x800AD758;
constexpr uint32_t attack_interval = 0x800AD7B8;
// Game data: the fight meshes, the clips and meshes of the equipment nodes, the meshes of a
// fighter whose user changed.
constexpr uint32_t fight_mesh_prefix = 0x800AD580;
// The order matches the node list in swap_fight_meshes: first mesh node, its parent, second mesh
// node, its parent. Reordering one without the other puts meshes on the wrong nodes.
constexpr uint32_t fight_mesh_suffixes[4] = {0x800AD588, 0x800AD590, 0x800AD598, 0x800AD5A0};
constexpr uint32_t equipment_clip_names[3] = {0x800AD5A8, 0x800AD5B4, 0x800AD5C0};
constexpr uint32_t equipment_mesh_names[3] = {0x800AD5CC, 0x800AD5D8, 0x800AD5E4};
constexpr uint32_t user_mesh_prefix = 0x800AD66C;
constexpr uint32_t user_mesh_suffixes[4] = {0x800AD674, 0x800AD67C, 0x800AD684, 0x800AD68C};

// Fight action states.
constexpr int16_t glide_state = 1, stance = 92, drop_action = 93, beaten_standing = 111, beaten_falling = 112,
                  beaten_hit = 113, opponent_down = 117;
constexpr int16_t big_punch = 104, big_punch_follow_up = 105;
// Attack codes run from 265 to 268. func_80036B94 builds them as this base plus a bit number, and
// func_800357D4 subtracts the base again to get cases 0 to 3, so the two must change together.
constexpr int32_t attack_code_first = 265;
constexpr uint32_t landing_part_bit = 0x4;
constexpr int32_t beaten_fall_event = 41, beaten_hit_event = 42;
// Stored as the outcome once a fall clip has ended. func_80035178 returns at once for an outcome
// above 1, so a fighter that is down gets no more damage or reactions, while outcome 1 still lets
// it run.
constexpr int32_t down = 3;

struct Hit {
    int32_t incoming;
    int16_t reaction;
    int32_t event;
    int32_t damage;
};
// Keyed by the opponent's action state at the moment its attack landed. The reaction is usually
// the next state number, but 104 leads to 106 because 105 is the attacker's own follow-up. An
// incoming value without a row, such as the -1 for no hit, gives no reaction, event or damage.
constexpr Hit hit_table[] = {{94, 95, 35, 1},  {96, 97, 35, 1},  {98, 99, 36, 2},   {100, 101, 36, 2},
                             {102, 103, 37, 3}, {104, 106, 38, 4}, {112, 112, 41, 0}, {113, 113, 42, 0}};

float now(const uint8_t* rdram) { return get(rdram, match_flow::game_clock); }
float fight_time(const uint8_t* rdram) { return now(rdram) - get(rdram, fight_start_time); }
uint32_t team_of(const uint8_t* rdram, uint32_t p) { return static_cast<uint32_t>(get(rdram, p, player::team)); }
uint32_t own_record(const uint8_t* rdram, uint32_t p) { return fighter_table.at(team_of(rdram, p)); }
// Relies on the team being 0 or 1, and on each team having a single fighter record.
uint32_t other_record(const uint8_t* rdram, uint32_t p) { return fighter_table.at(1 - team_of(rdram, p)); }
void request(uint8_t* rdram, uint32_t p, int16_t state) { set(rdram, p, player::next_action, state); }

float arc_tangent2(uint8_t* rdram, zirera_context* ctx, float y, float x) {
    set_f12(ctx, y);
    set_f14(ctx, x);
    call_address(rdram, ctx, graphics::arc_tangent2);
    return float_result(ctx);
}

void rotate_body(uint8_t* rdram, zirera_context* ctx, uint32_t p, float angle) {
    set_f12(ctx, angle);
    set_arg(ctx, 1, p + player::orientation);
    call_address(rdram, ctx, graphics::rotate_about_y);
}

bool clip_ended(const uint8_t* rdram, uint32_t p) {
    return (get(rdram, get(rdram, p, sim_player::animation), animation_record::clip_state) & 0xFFu) == 0xFFu;
}

// Counts a decided fight in the users' statistics: the lending teammate stands for a fighter
// that borrowed a user.
void count_fight(uint8_t* rdram, uint32_t f, uint32_t other) {
    auto side = [&](uint32_t r) {
        const uint32_t lender = get(rdram, r, fighter::lender);
        return lender != 0 ? lender : get(rdram, r, fighter::player);
    };
    // Gives 0 for a fighter without a user or with one outside the user table. The add step skips
    // a zero record, so a computer fighter is left out of the count without a separate test.
    auto statistics = [&](uint32_t p) -> uint32_t {
        const int8_t user = get(rdram, p, player::user);
        if (user < 0 || static_cast<uint32_t>(user) >= simulation::user_table.count) return 0;
        return get(rdram, simulation::user_table.at(static_cast<uint32_t>(user)), simulation::user_record::pak_block);
    };
    auto add = [&](uint32_t record, Field<int16_t> field) {
        if (record != 0) set(rdram, record, field, static_cast<int16_t>(get(rdram, record, field) + 1));
    };
    const uint32_t loser = side(f), winner = side(other);
    const bool loser_user = get(rdram, loser, player::user) >= 0, winner_user = get(rdram, winner, player::user) >= 0;
    const uint32_t ls = statistics(loser), ws = statistics(winner);
    add(ls, fight_statistics::lost);
    add(ws, fight_statistics::won);
    // A user who beats a computer fighter gets only the plain win. When both sides have users, the
    // same fight is counted a second time in the against-human fields.
    if (loser_user && winner_user) {
        add(ls, fight_statistics::lost_against_human);
        add(ws, fight_statistics::won_against_human);
    }
}

void react(uint8_t* rdram, zirera_context* ctx, uint32_t p, uint32_t f, int16_t s, int32_t e) {
    // Being hit takes priority: a fighter that lands the big punch while taking a hit goes into
    // its reaction, not the follow-up. When neither applies, the action requested earlier in the
    // frame stands.
    if (s != 0) {
        if (e != 0) call_with(rdram, ctx, audio::fight_event, e, p + player::body_position);
        request(rdram, p, s);
    } else if (get(rdram, f, fighter::landed) == big_punch) {
        request(rdram, p, big_punch_follow_up);
    }
}

} // namespace

// Loads s0, s2 and a1 for the mesh call without saving them itself, so the caller has to hold the
// registers, as both callers here do with SavedRegisters.
void brelk::game::players::swap_fight_meshes(uint8_t* rdram, zirera_context* ctx, uint32_t p, uint32_t prefix,
                                             const uint32_t (&suffixes)[4]) {
    const uint32_t first = get(rdram, p, player::first_mesh_node), second = get(rdram, p, player::second_mesh_node);
    // A parent is read only when its node exists, so a missing node gives two zero entries and the
    // loop passes over both.
    const uint32_t nodes[4] = {first, first != 0 ? get(rdram, first, node::parent) : 0u, second,
                               second != 0 ? get(rdram, second, node::parent) : 0u};
    for (int i = 0; i < 4; ++i) {
        if (nodes[i] == 0) continue;
        Regs{ctx}.s0() = nodes[i];
        Regs{ctx}.s2() = suffixes[i];
        Regs{ctx}.a1() = prefix;
        call_address(rdram, ctx, set_mesh_by_name);
    }
}

extern "C" {

zirera_func_t func_80035D90, func_80035E1C, func_80035F4C;

// Sets the node in s0 to the mesh named by the prefix in a1 and the suffix in s2.
void func_80035120(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x38);
    SavedRegisters saved(ctx);
    const uint32_t n = Regs{ctx}.s0(), suffix = Regs{ctx}.s2(), prefix = Regs{ctx}.a1();
    // The joined name is built in the guest frame from offset 0x10, so prefix, suffix and
    // terminator have to fit in what remains of its 0x38 bytes.
    const uint32_t name = frame.local(0x10);
    call_with(rdram, ctx, kernel::copy_string, name, prefix);
    call_with(rdram, ctx, kernel::append_string, name, suffix);
    const int16_t handle = static_cast<int16_t>(call_with(rdram, ctx, kernel::find_object, name));
    set(rdram, n, node::mesh, handle);
    call_with(rdram, ctx, graphics::set_display_mesh, static_cast<int32_t>(get(rdram, n, node::display)), static_cast<int32_t>(handle));
}

// Damage and reaction of the fighter in s3: the landed attack's damage, the 15-second rule, the
// moment it is beaten (counted in the users' statistics) and its fall.
void func_80035178(uint8_t* rdram, zirera_context* ctx) {
    SavedRegisters saved(ctx);
    const uint32_t p = Regs{ctx}.s3();
    const uint32_t f = own_record(rdram, p), other = other_record(rdram, p);
    if (get(rdram, f, fighter::outcome) > 1) return;
    const int32_t incoming = get(rdram, f, fighter::incoming);
    int16_t s = 0;
    int32_t e = 0, k = 0;
    for (const Hit& hit : hit_table) {
        if (hit.incoming == incoming) {
            s = hit.reaction;
            e = hit.event;
            k = hit.damage;
            break;
        }
    }
    set(rdram, f, fighter::damage, get(rdram, f, fighter::damage) + k);
    // Past 15 seconds the fighter with more damage is beaten, and equal damage beats both. Only
    // the worse-off fighter's own call changes anything: with 4 against 2 this fighter is raised
    // to the limit, while the call for the other sees 2 against 4 and leaves it alone.
    if (fight_time(rdram) > 15.0f) {
        const int32_t mine = get(rdram, f, fighter::damage), theirs = get(rdram, other, fighter::damage);
        if (mine == theirs) {
            set(rdram, f, fighter::damage, beaten_damage);
            set(rdram, other, fighter::damage, beaten_damage);
        } else if (theirs < mine) {
            set(rdram, f, fighter::damage, beaten_damage);
        }
    }
    if (get(rdram, f, fighter::damage) < beaten_damage) {
        react(rdram, ctx, p, f, s, e);
        return;
    }
    // A beaten_time of zero means not yet beaten. The first frame at the damage limit stamps the
    // clock, so the fight is counted only once, and the blow that decided it still gets its normal
    // reaction. Later frames go on to the steps below.
    if (get(rdram, f, fighter::beaten_time) == 0.0f) {
        set(rdram, f, fighter::beaten_time, now(rdram));
        if (get(rdram, match_flow::match_state, match::mode) == 0) count_fight(rdram, f, other);
        react(rdram, ctx, p, f, s, e);
        return;
    }
    // A beaten fighter goes down on the next hit, or by itself after 3 seconds. Beaten at 12.0 and
    // not hit again, it stands in the beaten state until the clock reaches 15.0 and then falls.
    if (s != 0) {
        // When the reaction is already beaten_hit, its table row supplies event 42, so playing it
        // here as well would sound it twice.
        if (s != beaten_hit) call_with(rdram, ctx, audio::fight_event, beaten_hit_event, 0);
        set(rdram, f, fighter::outcome, 1);
        call_with(rdram, ctx, audio::fight_event, e, p + player::body_position);
        request(rdram, p, beaten_hit);
    } else if (now(rdram) - get(rdram, f, fighter::beaten_time) >= 3.0f) {
        call_with(rdram, ctx, audio::fight_event, beaten_fall_event, 0);
        set(rdram, f, fighter::outcome, 1);
        request(rdram, p, beaten_falling);
    } else {
        request(rdram, p, beaten_standing);
    }
}

// Drop set-up: the fight meshes on, the hidden node with its siblings hidden, and the three
// equipment nodes made and attached under the player's root node.
void func_800355A4(uint8_t* rdram, zirera_context* ctx) {
    SavedRegisters saved(ctx);
    const uint32_t p = arg_u32(ctx, 0);
    const uint32_t team = team_of(rdram, p);
    swap_fight_meshes(rdram, ctx, p, fight_mesh_prefix, fight_mesh_suffixes);
    const uint32_t hidden = get(rdram, p, player::hidden_node);
    if (hidden != 0) call_with(rdram, ctx, kernel::hide_display_object, static_cast<int32_t>(get(rdram, hidden, node::display)), 1);
    const uint32_t model = get(rdram, get(rdram, p, sim_player::animation), animation_record::model);
    int32_t clips[3];
    // The track numbers are looked up in the fighter's own model, and the new nodes are allocated
    // against that same model, so each number stays paired with the model it came from.
    for (int i = 0; i < 3; ++i) clips[i] = static_cast<int32_t>(call_with(rdram, ctx, graphics::find_track, model, equipment_clip_names[i]));
    for (uint32_t i = 0; i < 3; ++i) {
        const uint32_t n = call_with(rdram, ctx, graphics::allocate_model_node, equipment_mesh_names[i],
                                     static_cast<int32_t>(static_cast<int16_t>(clips[i])), model);
        write_u32(rdram, equipment_node(i, team), n);
    }
    const uint32_t root = get(rdram, p, sim_player::model_node);
    for (uint32_t i = 0; i < 3; ++i) {
        const uint32_t n = read_u32(rdram, equipment_node(i, team));
        // A node that could not be made leaves a zero in its slot. The redraw and the drop make
        // the same test, so the fighter carries on with the pieces it has.
        if (n == 0) continue;
        call_with(rdram, ctx, graphics::append_child_node, n, root);
        call_with(rdram, ctx, graphics::create_node_display, n, static_cast<int32_t>(get(rdram, root, node::display)), 0);
    }
    set(rdram, own_record(rdram, p), fighter::equipment_stage, 1);
}

// The fighter frame: turned toward the centre, its phase advanced, its next attack requested, its
// damage and reaction counted, and its meshes matched to its user.
void func_800357D4(uint8_t* rdram, zirera_context* ctx) {
    SavedRegisters saved(ctx);
    const uint32_t p = arg_u32(ctx, 0);
    const uint32_t f = own_record(rdram, p), other = other_record(rdram, p);
    const float t = fight_time(rdram);
    // With x given as the first argument and z as the second, angle 0 points along +z: a facing of
    // (0, 1) gives 0 and one of (1, 0) gives a quarter turn. The heading to the centre is measured
    // the same way, so the two can be subtracted.
    const float yaw = arc_tangent2(rdram, ctx, get(rdram, p, sim_player::facing_x), get(rdram, p, sim_player::facing_z));
    const Vec3 root = read_vec3(rdram, get(rdram, p, sim_player::model_node) + node::translation);
    const Vec3 c = read_vec3(rdram, fight_centre);
    const float heading = arc_tangent2(rdram, ctx, c.x - root.x, c.z - root.z);
    float turn = heading - yaw;
    double wide = to_double(turn);
    // Both angles come from an arc tangent, so their difference can approach a full turn either
    // way. At most one correction is applied. The upper bound itself is left alone, while the
    // lower bound itself is corrected.
    if (wide > read_f64(rdram, turn_wrap_high))
        wide = wide - read_f64(rdram, turn_wrap_high_fix);
    else if (wide <= read_f64(rdram, turn_wrap_low))
        wide = wide + read_f64(rdram, turn_wrap_low_fix);
    turn = to_single(wide);
    // Both ends of the dead zone count as inside it. A turn of exactly zero makes func_80035F4C do
    // nothing, so a fighter that is nearly lined up holds its direction.
    if (read_f64(rdram, turn_dead_low) <= to_double(turn) && to_double(turn) <= read_f64(rdram, turn_dead_high)) turn = 0.0f;
    set(rdram, p, sim_player::wanted_heading, arc_tangent2(rdram, ctx, get(rdram, p, sim_player::stick_x), get(rdram, p, sim_player::stick_z)));
    set(rdram, p, sim_player::turn_amount, turn);
    set(rdram, p, sim_player::facing_angle, yaw);

    const int16_t current = get(rdram, p, player::action_state);
    // For the first second the fighter only glides, and its phase does not advance whatever state
    // it is in.
    if (t < 1.0f) {
        request(rdram, p, glide_state);
    } else {
        const int32_t phase = get(rdram, f, fighter::phase);
        if (phase == 0) {
            // Stance is requested until the fighter is really in it, and only then is the drop
            // requested. The phase therefore moves to 1 in the same frame as the drop request, not
            // when the drop begins.
            if (current == stance) {
                request(rdram, p, drop_action);
                set(rdram, f, fighter::phase, 1);
            } else {
                request(rdram, p, stance);
            }
        } else if (phase == 1) {
            // The equipment nodes are made when the drop action has begun, or after 5 seconds if
            // it never does. Phase 2 then lasts until the animation event in func_800380B0 sets
            // phase 3, with a standing fighter after 5 seconds as the fallback.
            if (current == drop_action || t > 5.0f) {
                set(rdram, f, fighter::phase, 2);
                set_arg(ctx, 0, p);
                func_800355A4(rdram, ctx);
                request(rdram, p, stance);
            }
        } else if (phase > 2 && get(rdram, other, fighter::phase) > 2) {
            // Deliberately requests nothing: a beaten fighter gets its state from func_80035178
            // further down, which runs after this choice.
            if (get(rdram, f, fighter::outcome) != 0 || current == beaten_standing) {
            } else if (get(rdram, other, fighter::outcome) != 0) {
                request(rdram, p, opponent_down);
            } else if (get(rdram, other, fighter::beaten_time) != 0.0f && now(rdram) - get(rdram, other, fighter::beaten_time) < 0.5f) {
                request(rdram, p, stance);
            } else {
                const bool hand = get(rdram, f, fighter::hand) != 0;
                // Codes outside 265 to 268 fall to the default, so a cleared code of 0 means
                // stance. The first two attacks have a variant for each hand, and func_80035D5C
                // switches the hand.
                switch (get(rdram, p, sim_player::request_code) - attack_code_first) {
                case 0: request(rdram, p, hand ? 96 : 94); break;
                case 1: request(rdram, p, hand ? 100 : 98); break;
                case 2: request(rdram, p, 102); break;
                // The big punch is kept for an opponent still below the damage limit; against one
                // already beaten the same code gives attack 100.
                case 3: request(rdram, p, get(rdram, other, fighter::damage) < beaten_damage ? big_punch : 100); break;
                default: request(rdram, p, stance); break;
                }
            }
        } else if (phase < 3 && t > 5.0f && current == stance) {
            set(rdram, f, fighter::phase, 3);
        }
    }
    // func_80035178 takes the fighter in s3. It has to run after the attack choice and before
    // next_action is copied to requested_action, because a reaction must replace the chosen attack
    // in the same frame.
    Regs{ctx}.s3() = p;
    func_80035178(rdram, ctx);
    set(rdram, p, player::requested_action, get(rdram, p, player::next_action));
    set(rdram, p, sim_player::skip_step, int8_t{0});
    const int32_t user = get(rdram, p, player::user);
    // Nothing is matched until the drop set-up has put the fight meshes on. Remembering the user
    // in mesh_user makes the swap run once per change instead of every frame.
    if (get(rdram, f, fighter::equipment_stage) > 0 && user != get(rdram, f, fighter::mesh_user)) {
        set(rdram, f, fighter::mesh_user, user);
        swap_fight_meshes(rdram, ctx, p, user_mesh_prefix, user_mesh_suffixes);
    }
}

// Animation event: arms the next punch and switches hands.
void func_80035D5C(uint8_t* rdram, zirera_context* ctx) {
    // func_800361EC marks a punch as spent when it lands, so one swing cannot land again on later
    // frames until this event clears the mark. The exclusive-or flips the hand between 0 and 1.
    const uint32_t f = own_record(rdram, arg_u32(ctx, 0));
    set(rdram, f, fighter::punch_spent, 0);
    set(rdram, f, fighter::hand, get(rdram, f, fighter::hand) ^ 1);
    set_result(ctx, 0u);
}

// Redraws the player's team's equipment nodes from their transforms.
void func_80035D90(uint8_t* rdram, zirera_context* ctx) {
    SavedRegisters saved(ctx);
    const uint32_t team = team_of(rdram, arg_u32(ctx, 0));
    // The slots keep their nodes after the drop, so pieces already lying under the scene root are
    // still placed here.
    for (uint32_t i = 0; i < fight_equipment_nodes.count; ++i) {
        const uint32_t n = read_u32(rdram, equipment_node(i, team));
        if (n != 0) call_with(rdram, ctx, kernel::place_display_object, static_cast<int32_t>(get(rdram, n, node::display)), n + node::orientation);
    }
}

// Glides the fighter in s0 toward its spot by up to 2 units a second (f20 the seconds).
void func_80035E1C(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x28);
    SavedRegisters saved(ctx);
    const uint32_t p = Regs{ctx}.s0();
    const float dt = FloatRegs{ctx}.f20();
    uint32_t target = 0;
    // Each of the two fighters has its own spot; any other player is left where it is.
    if (p == get(rdram, fighter_a))
        target = fight_spot_a;
    else if (p == get(rdram, fighter_b))
        target = fight_spot_b;
    else
        return;
    const Vec3 spot = read_vec3(rdram, target), at = read_vec3(rdram, p + player::body_position);
    const uint32_t v = frame.local(0x18);
    write_vec3(rdram, v, {spot.x - at.x, spot.y - at.y, spot.z - at.z});
    const float length = call_for_float(rdram, ctx, graphics::exact_normalise, v);
    // Closer than half a unit counts as arrived, which stops small corrections around the spot.
    if (length <= 0.5f) return;
    // At a 60th of a second the step is about 0.033 units. As the length is above 0.5 here, the
    // limit only takes effect when more than a quarter of a second has passed. Height counts in
    // the length, but only x and z are moved.
    const float step = std::min(to_single(2.0 * to_double(dt)), length);
    const Vec3 u = read_vec3(rdram, v);
    set(rdram, p, sim_player::x, at.x + u.x * step);
    set(rdram, p, sim_player::z, at.z + u.z * step);
}

// Turns the fighter toward the centre by the turn still to make, at the turn rate (f14 the seconds).
void func_80035F4C(uint8_t* rdram, zirera_context* ctx) {
    SavedRegisters saved(ctx);
    const uint32_t p = arg_u32(ctx, 0);
    const float dt = f14(ctx);
    const float turn = get(rdram, p, sim_player::turn_amount);
    // The smaller of the step and the remaining turn is used, so the fighter does not swing past
    // the centre. The other direction takes the larger value because both numbers are negative
    // there. A zero turn enters neither branch.
    if (turn > 0.0f)
        rotate_body(rdram, ctx, p, std::min(to_single(to_double(dt) * read_f64(rdram, turn_rate_left)), turn));
    else if (turn < 0.0f)
        rotate_body(rdram, ctx, p, std::max(to_single(to_double(dt) * read_f64(rdram, turn_rate_right)), turn));
}

// The fighter's pose by its state: glide and turn while standing, down when a fall clip ends; now
// and then the orientation is rebuilt from its yaw.
void func_80036010(uint8_t* rdram, zirera_context* ctx) {
    SavedRegisters saved(ctx);
    // The glide passes its seconds in f20, so the float registers are saved as well as the general
    // ones.
    SavedFloatRegisters saved_floats(ctx);
    const uint32_t p = arg_u32(ctx, 0);
    const float dt = now(rdram) - get(rdram, p, player::body_time);
    const uint32_t f = own_record(rdram, p);
    auto redraw = [&] {
        set_arg(ctx, 0, p);
        func_80035D90(rdram, ctx);
    };
    auto turn = [&] {
        set_arg(ctx, 0, p);
        set_f14(ctx, dt);
        func_80035F4C(rdram, ctx);
    };
    auto glide = [&] {
        Regs{ctx}.s0() = p;
        FloatRegs{ctx}.f20() = dt;
        func_80035E1C(rdram, ctx);
    };
    switch (get(rdram, p, player::action_state)) {
    case glide_state: turn(); glide(); break;
    case stance: redraw(); turn(); glide(); break;
    case drop_action: turn(); glide(); break;
    case 108:
    case beaten_falling:
    case beaten_hit:
        redraw();
        // The fall states reach outcome 3 only when their clip has finished; until then the
        // fighter counts as falling, not down.
        if (clip_ended(rdram, p)) set(rdram, f, fighter::outcome, down);
        break;
    case 110:
        set(rdram, p, player::fight_flags, uint8_t{2});
        redraw();
        if (clip_ended(rdram, p)) set(rdram, f, fighter::outcome, down);
        break;
    default: redraw(); break;
    }
    // True for one tick in every 2048, at 1920, 3968 and so on. The turns are small rotations
    // applied on top of one another, so starting again from the identity matrix and the yaw clears
    // the rounding error they build up.
    if ((get(rdram, match_flow::clock_ticks) & 0x7FFu) == 0x780u) {
        const float yaw = arc_tangent2(rdram, ctx, get(rdram, p, sim_player::facing_x), get(rdram, p, sim_player::facing_z));
        call_with(rdram, ctx, graphics::copy_matrix, graphics::identity_matrix3, p + player::orientation);
        rotate_body(rdram, ctx, p, yaw);
    }
}

// The fight hit test: which of the two fighters' armed attacks landed this frame; ties go to the
// fighter that did not land last.
void func_800361EC(uint8_t* rdram, zirera_context*) {
    const uint32_t a = get(rdram, fighter_a), b = get(rdram, fighter_b);
    const uint32_t fa = own_record(rdram, a), fb = own_record(rdram, b);
    // Once either fighter has an outcome, the test stops and the landed and incoming values keep
    // what the last full test wrote.
    if (get(rdram, fa, fighter::outcome) != 0 || get(rdram, fb, fighter::outcome) != 0) return;
    // Finds the attacker's contact entry for its opponent, with six entries per team: an opponent
    // on team 1 in slot 2 has entry 6 + 2 = 8.
    auto entry = [&](uint32_t from, uint32_t to) {
        return from + player::contact_entries + 6 * contact_entry_size * team_of(rdram, to) +
               contact_entry_size * static_cast<uint32_t>(get(rdram, to, player::slot));
    };
    auto landed = [&](uint32_t p, uint32_t f, uint32_t e) {
        // A result of -1 means no hit; otherwise it is the attacker's action state, which the hit
        // table uses as its key. The punch is marked as spent here, before ties are settled, so a
        // blow that loses the tie is used up too.
        if (read_u32(rdram, e) == 0 || get(rdram, f, fighter::punch_spent) != 0) return -1;
        if (((read_u32(rdram, e + 0x1C) | read_u32(rdram, e + 0x34)) & landing_part_bit) == 0) return -1;
        set(rdram, f, fighter::punch_spent, 1);
        return static_cast<int32_t>(get(rdram, p, player::action_state));
    };
    int32_t ha = landed(a, fa, entry(a, b));
    int32_t hb = landed(b, fb, entry(b, a));
    int32_t flag = get(rdram, fight_tie_flag);
    if (ha >= 0 && hb < 0) {
        flag = 2;
    } else if (hb >= 0 && ha < 0) {
        flag = 1;
    } else if (ha >= 0 && hb >= 0) {
        // States 98 and 100 are the two hand variants of one attack, so they tie although their
        // numbers differ. Outside a tie the lower number wins: 94 against 104 lands and the 104 is
        // dropped.
        const bool tie = ha == hb || (std::min(ha, hb) == 98 && std::max(ha, hb) == 100);
        if (tie) {
            // The flag is 2 when fighter a landed last and 1 when fighter b did. With any value
            // but 2 the tie goes to a, so two ties in a row go to different fighters. Single hits
            // set the flag too.
            if (flag != 2) {
                hb = -1;
                flag = 2;
            } else {
                ha = -1;
                flag = 1;
            }
        } else if (ha < hb) {
            hb = -1;
            flag = 2;
        } else {
            ha = -1;
            flag = 1;
        }
    }
    set(rdram, fight_tie_flag, flag);
    set(rdram, fa, fighter::landed, ha);
    set(rdram, fa, fighter::incoming, hb);
    set(rdram, fb, fighter::landed, hb);
    set(rdram, fb, fighter::incoming, ha);
}

// A human fighter's input: the controller's reading leaves the attack code in +0x1A6.
void func_80036B74(uint8_t* rdram, zirera_context* ctx) {
    SavedRegisters saved(ctx);
    call_with(rdram, ctx, kernel::player_input, arg_u32(ctx, 0), 0);
}

// A computer fighter's attack choice: one attack per interval, picked by the tick counter's bits.
void func_80036B94(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t p = arg_u32(ctx, 0);
    set(rdram, p, sim_player::stick_active, int16_t{0});
    // The stick is cleared before the checks below, so a computer fighter gives no steering input
    // even on frames when it may not attack.
    write_vec3(rdram, p + sim_player::stick, {0.0f, 0.0f, 0.0f});
    // Returning here leaves the request fields as they were. Past this point they are cleared each
    // frame, so a chosen code lasts for one frame and the next one asks for stance again.
    if ((get(rdram, p, player::fight_flags) & 0x0Fu) == 0) return;
    set(rdram, p, sim_player::request_a, int16_t{0});
    set(rdram, p, sim_player::request_b, int16_t{0});
    set(rdram, p, sim_player::request_code, int16_t{0});
    const float clock = get(rdram, kernel::input_clock);
    if (!(to_double(clock - get(rdram, p, sim_player::input_time)) > read_f64(rdram, attack_interval))) return;
    set(rdram, p, sim_player::input_time, clock);
    const uint32_t n = get(rdram, match_flow::clock_ticks);
    int16_t code = 0;
    // The lowest set bit decides: a count of 6 (binary 0110) has bit 1 lowest and gives 266. Half
    // of all counts give 265, a quarter 266, an eighth 267 and a sixteenth 268. The remaining
    // sixteenth, such as 16, gives no attack but still uses up the interval.
    for (int16_t bit = 0; bit < 4 && code == 0; ++bit)
        if ((n & (1u << bit)) != 0) code = static_cast<int16_t>(attack_code_first + bit);
    set(rdram, p, sim_player::request_code, code);
}

// Animation event: the equipment nodes fall to the ice, re-parented under the scene root.
void func_800380B0(uint8_t* rdram, zirera_context* ctx) {
    SavedRegisters saved(ctx);
    const uint32_t p = arg_u32(ctx, 0);
    const uint32_t team = team_of(rdram, p);
    const int16_t scene = get(rdram, get(rdram, graphics::root_instance), graphics::object_instance::display);
    for (uint32_t i = 0; i < fight_equipment_nodes.count; ++i) {
        const uint32_t n = read_u32(rdram, equipment_node(i, team));
        if (n == 0) continue;
        call_with(rdram, ctx, graphics::detach_node, n, static_cast<int32_t>(scene));
        set(rdram, n, node::track_clips, 0u);
    }
    // Phase 3 lets this fighter attack as soon as the opponent is in phase 3 too. Stage 2 is still
    // above zero, so the meshes go on following changes of user.
    const uint32_t f = own_record(rdram, p);
    set(rdram, f, fighter::phase, 3);
    set(rdram, f, fighter::equipment_stage, 2);
    set_result(ctx, 1u);
}

} // extern "C"
