// The action-state pass: the frame's requested state becomes the queued state, through the
// board and net contact check, the mirror of a backwards skater, the referee's and the puck
// holder's variants, the cancels of puck actions and the team reactions.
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

// Game data of the contact check: the look-ahead time (double), the test point's offset in the
// skater's frame (three floats) and the angle window of the state-30 reaction (doubles).
constexpr uint32_t look_ahead = 0x800AE348;
// Rotated by the skater's orientation before use, so the test point stays in the same place
// relative to the body whichever way it faces.
constexpr uint32_t test_offset = 0x800AE330;
constexpr uint32_t reaction_angle_base = 0x800AE3C8;
constexpr uint32_t reaction_angle_low = 0x800AE3D0;
constexpr uint32_t reaction_angle_high = 0x800AE3D8;
// Covers states 1 to 30, which is why the lookup is guarded by that range.
constexpr JumpTable contact_reactions{board_contact_check, 0x800AE350, 30, 1};

constexpr int16_t state_cancelled = 76;

// What the cancels share: state 76 queued unless the skater is falling, the release flag at 2.
void cancel(uint8_t* rdram, uint32_t p, Field<int16_t> request) {
    // The fall test looks at the requested state, not the queued one. A falling skater keeps its
    // queued state, but the request is still cleared and the release flag still set.
    if (!is_fall_state(get(rdram, p, player::requested_state))) set(rdram, p, player::queued_state, state_cancelled);
    set(rdram, p, request, int16_t{0});
    set(rdram, p, player::release_flag, uint8_t{2});
}

// States 5 to 8 swap in pairs, while 21, 22 and 30 map one way only. Applying this twice would
// therefore not bring 21 back: it becomes 23 and stays there.
int16_t mirrored(int16_t q) {
    switch (q) {
    case 5: return 6;
    case 6: return 5;
    case 7: return 8;
    case 8: return 7;
    case 21: return 23;
    case 22: return 24;
    case 30: return 31;
    default: return q;
    }
}

// Standing and moving states fold into 86 and stopping ones into 91; a state outside both groups
// passes unchanged.
int16_t referee_state(int16_t q) {
    switch (q) {
    case 0: case 1: case 15: case 16: case 17: case 18: case 82: case 83: case 86: return 86;
    case 3: case 4: case 11: case 91: return 91;
    default: return q;
    }
}

// Applied after the mirror, so the two combine: a request of 7 becomes 6 for a forward skater, but
// 8 and then 5 for one in reverse.
int16_t holder_state(int16_t q) {
    switch (q) {
    case 1: return 0;
    case 4: return 3;
    case 7: return 6;
    case 8: return 5;
    case 11: return 10;
    case 15: return 13;
    case 16: return 14;
    case 21: return 20;
    case 22: return 19;
    case 30: return 29;
    default: return q;
    }
}

// The check takes its skater in s0 and writes the queued state itself, so callers here ignore its
// result.
void call_contact_check(uint8_t* rdram, zirera_context* ctx, uint32_t p) {
    Regs{ctx}.s0() = p;
    call_address(rdram, ctx, board_contact_check);
}

} // namespace

extern "C" {

// Cancels a pass or draw: state 76 queued unless falling, request B cleared.
void func_80042710(uint8_t* rdram, zirera_context* ctx) { cancel(rdram, arg_u32(ctx, 0), player::request_b); }

// Cancels a shot: state 76 queued unless falling, request A cleared.
void func_8004277C(uint8_t* rdram, zirera_context* ctx) { cancel(rdram, arg_u32(ctx, 0), player::request_a); }

// Board and goal-net contact check (s0 the skater): a point ahead of the skater's motion tested
// against the boards and the nets; a contact pushes the skater back and picks a reaction state.
void func_8004292C(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x90);
    const uint32_t p = Regs{ctx}.s0();
    const uint32_t ahead = frame.local(0x10);
    const uint32_t offset = frame.local(0x20);
    const uint32_t test = frame.local(0x30);
    const uint32_t depth = frame.local(0x3C);
    const uint32_t contact = frame.local(0x40);  // contact record: +0x04 frame, +0x28 point
    const uint32_t turned = frame.local(0x78);

    // A skater whose check is switched off keeps code 0 and takes the same path as one who touches
    // nothing.
    uint32_t code = 0;
    if (get(rdram, p, player::contact_check) != 0) {
        const double t = read_f64(rdram, look_ahead);
        // Position plus velocity times the look-ahead time: x = 10 at speed 20 with a time of 0.5
        // would give 20. The height is set to 0, so the test is made in the plane of the ice.
        write_vec3(rdram, ahead,
                   {to_single(to_double(get(rdram, p, player::x)) + to_double(get(rdram, p, player::velocity_x)) * t), 0.0f,
                    to_single(to_double(get(rdram, p, player::z)) + to_double(get(rdram, p, player::velocity_z)) * t)});
        call_with(rdram, ctx, gfx::row_times_matrix, test_offset, offset, p + player::orientation);
        const Vec3 o = read_vec3(rdram, offset);
        const Vec3 a = read_vec3(rdram, ahead);
        write_vec3(rdram, test, {o.x + a.x, 0.0f, o.z + a.z});
        code = call_with(rdram, ctx, boundary_code, test, depth);
        // The nets are tried only when the boards report nothing, so a board contact takes
        // precedence.
        if (code == 0) code = call_with(rdram, ctx, net_part_hit, ahead, test, 3.0f);
    }
    // Without a contact the request is queued unchanged and the contact bit is cleared.
    if (code == 0) {
        set(rdram, p, player::contact_bits, get(rdram, p, player::contact_bits) & ~1u);
        set(rdram, p, player::queued_state, get(rdram, p, player::requested_state));
        set_result(ctx, 0u);
        return;
    }

    // Has to come before the reaction is chosen, because state 30 reads the wall's frame from the
    // contact record passed here.
    call_with(rdram, ctx, push_off_boards, code, p + player::body_position, test, contact);
    set(rdram, p, player::contact_bits, get(rdram, p, player::contact_bits) | 1u);
    const int16_t r = get(rdram, p, player::requested_state);
    // On a contact, a request outside this range, such as 56 or 57, leaves the queued state as it
    // was, so the requested move does not start.
    if (r >= 1 && r <= 30) {
        switch (jump_table_case(contact_reactions, r)) {
        case 1: set(rdram, p, player::queued_state, int16_t{2}); break;
        case 11: set(rdram, p, player::queued_state, int16_t{12}); break;
        case 15: set(rdram, p, player::queued_state, int16_t{17}); break;
        case 16: set(rdram, p, player::queued_state, int16_t{18}); break;
        case 30: {
            // The facing seen in the wall's frame chooses a glancing or a head-on reaction.
            call_with(rdram, ctx, gfx::matrix_times_vector, p + player::facing, turned, contact + 0x04);
            const Vec3 v = read_vec3(rdram, turned);
            const float a = float_call(rdram, ctx, gfx::arc_tangent2, v.y, v.x);
            const float x = to_single(std::fabs(to_double(a)) - read_f64(rdram, reaction_angle_base));
            int16_t q;
            // The low edge is excluded and the high edge included. Outside the window the sign
            // decides: above zero gives 34, zero or below gives 33.
            if (to_double(x) > read_f64(rdram, reaction_angle_low) && to_double(x) <= read_f64(rdram, reaction_angle_high)) {
                q = 32;
            } else {
                q = x > 0.0f ? 34 : 33;
            }
            set(rdram, p, player::queued_state, q);
            break;
        }
        default: break;
        }
    }
    set_result(ctx, 1u);
}

// The action-state pass (s2 the skater, s3 the face-off flag).
void func_80042B70(uint8_t* rdram, zirera_context* ctx) {
    SavedRegisters saved(ctx);
    SavedFloatRegisters saved_floats(ctx);
    Regs regs{ctx};
    // The skater and the face-off flag arrive in s2 and s3 rather than as arguments, so a caller
    // must load both registers first.
    const uint32_t p = regs.s2();
    const uint32_t faceoff = regs.s3();

    const int16_t r = get(rdram, p, player::requested_state);
    if (r >= 1 && r <= 30) {
        // These five are the states that have a reaction of their own in the contact check; the
        // rest of the range is queued directly.
        if (r == 1 || r == 11 || r == 15 || r == 16 || r == 30) {
            call_contact_check(rdram, ctx, p);
        } else {
            set(rdram, p, player::queued_state, r);
        }
    } else if (r == 56 || r == 57) {
        call_contact_check(rdram, ctx, p);
    } else if (r >= 77 && r <= 81) {
        // During a shot these requests are not queued; the shot is cancelled instead.
        if (is_shot_state(get(rdram, p, player::action_state))) {
            call_with(rdram, ctx, cancel_shot_action, p);
        } else {
            set(rdram, p, player::queued_state, r);
        }
    } else {
        set(rdram, p, player::queued_state, r);
    }

    // The mirror comes before the referee and holder mappings, which therefore see the already
    // mirrored state.
    if (get(rdram, p, player::reverse) != 0) set(rdram, p, player::queued_state, mirrored(get(rdram, p, player::queued_state)));

    // A referee gets only this mapping and skips the cancels and team reactions below.
    if (get(rdram, p, player::control) == control_referee) {
        set(rdram, p, player::queued_state, referee_state(get(rdram, p, player::queued_state)));
    } else {
        if (get(rdram, p, player::has_puck) != 0) {
            set(rdram, p, player::queued_state, holder_state(get(rdram, p, player::queued_state)));
        } else if (get(rdram, p, player::one_timer) == 0) {
            const int16_t active = get(rdram, p, player::action_state);
            // The empty branch is deliberate in effect: a skater in the release state is kept out
            // of both cancels.
            if (active == state_release) {
            } else if (is_windup_state(active)) {
                call_with(rdram, ctx, cancel_shot_action, p);
            } else if (is_pass_state(active)) {
                // A set face-off flag lets a skater stay in a pass state without the puck.
                if (faceoff == 0) call_with(rdram, ctx, cancel_pass_action, p);
            }
        }

        const uint8_t control = get(rdram, p, player::control);
        if (control != control_none && control != control_boxed) {
            const int8_t slot = get(rdram, p, player::slot);
            const uint32_t own = team_table.at(static_cast<uint32_t>(get(rdram, p, player::team)));
            const uint32_t other = team_table.at(static_cast<uint32_t>(get(rdram, p, player::opposing_team)));
            int16_t v = 0;
            // The order gives the priority: the own team's reaction, then the other team's, then a
            // fight, which affects only skaters whose stick is idle.
            if (get(rdram, own, team::reaction) != 0) {
                v = 71;
            } else if (get(rdram, other, team::reaction) != 0) {
                // Slots 1 and 2 have their own variants and the remaining slots share 119.
                v = slot == 1 ? 120 : (slot == 2 ? 121 : 119);
            } else if (simulation::match_flow::game_state(rdram) == simulation::match_flow::state_fight &&
                       get(rdram, p, player::stick_active) == 0) {
                v = (slot & 1) != 0 ? 115 : 116;
            }
            if (v != 0) {
                const int16_t active = get(rdram, p, player::action_state);
                // A skater who is down keeps the state queued so far. One in a shot has it
                // cancelled and does not get the reaction in this pass.
                if (is_down_state(active)) {
                } else if (is_shot_state(active)) {
                    call_with(rdram, ctx, cancel_shot_action, p);
                } else {
                    set(rdram, p, player::queued_state, v);
                    regs.s0() = p;
                    call_address(rdram, ctx, fast_turn);
                    if (v == 71) {
                        // The skater who released the puck is tested first, so he gets 74 whatever
                        // his slot; otherwise slot 1 gets 72, slot 2 gets 73 and the others keep
                        // 71.
                        if (p == get(rdram, puck, puck_record::releaser)) {
                            set(rdram, p, player::queued_state, int16_t{74});
                        } else if (slot == 1) {
                            set(rdram, p, player::queued_state, int16_t{72});
                        } else if (slot == 2) {
                            set(rdram, p, player::queued_state, int16_t{73});
                        }
                    }
                }
            }
        }
    }

    // Left until the end because the queued state is final only here. The window survives while
    // either the current or the queued state is a turn-around.
    if (get(rdram, p, player::reverse_window) != 0 && !is_turn_around_state(get(rdram, p, player::action_state)) &&
        !is_turn_around_state(get(rdram, p, player::queued_state))) {
        set(rdram, p, player::reverse_window, int8_t{0});
    }
    set(rdram, p, player::skip_step, int8_t{0});
}

} // extern "C"
