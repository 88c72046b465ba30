// The roster pass before a face-off: penalties served and ended, set-aside players back, line and
// goalie changes by the shift values, team positions and tactic roles, users moved to their
// chosen slots and the chosen taker put at position 4; and the period start's slot lines.
#include <cstdint>
#include <utility>

#include "brelk/game/kit.hpp"
#include "front_end/services.hpp"
#include "graphics/services.hpp"
#include "mode_screens/services.hpp"
#include "simulation/services.hpp"

using namespace brelk::game;
using namespace brelk::game::simulation;
using namespace brelk::game::simulation::players;
namespace gfx = ::brelk::game::graphics;
namespace mf = ::brelk::game::match_flow;
namespace ms = ::brelk::game::mode_screens;
namespace options = ::brelk::game::front_end;

namespace {

// Game data: the position orders by skaters in play and the change thresholds.
constexpr uint32_t five_skater_order = 0x800AD518;  // its first three are the variant's three-skater order
constexpr uint32_t four_skater_order = 0x800AD520;
constexpr uint32_t three_skater_order = 0x800AD524;
constexpr uint32_t goalie_change_threshold = 0x800AD564;
constexpr uint32_t line_change_threshold = 0x800AD568;

constexpr uint32_t line_change_requests = options::game_options + options::game_option::pause_team_flag_b;
constexpr uint32_t goalie_change_requests = options::game_options + options::game_option::pause_team_flag_a;
constexpr uint32_t automatic_change_settings = options::game_options + options::game_option::option_row8_team;

// Shift values: per team 3 lines x 5 positions, and one per goalie.
constexpr uint32_t line_values_size = 60;
constexpr uint32_t shift_value(uint32_t t, int32_t line, int32_t position) {
    return gfx::line_fatigue + line_values_size * t + static_cast<uint32_t>(20 * line + 4 * position);
}
constexpr uint32_t goalie_value(uint32_t t, uint32_t g) { return gfx::goalie_fatigue + 8 * t + 4 * g; }

constexpr uint8_t penalty_state = 0x20;  // flags byte +0x2C0: serving a penalty
constexpr uint32_t goalie_slot = 5;
constexpr uint32_t taker_position = 4;
constexpr uint32_t line_count = 3;

// A penalty entry of the HUD's list.
namespace penalty {
constexpr Field<uint32_t> next{0x0};
using namespace mf::hud_indicator;
} // namespace penalty
constexpr uint8_t penalty_flag_bits = 0x03;
int8_t penalty_line(const uint8_t* rdram, uint32_t e) { return static_cast<int8_t>(get(rdram, e, penalty::line) >> 3); }

uint8_t control_of(const uint8_t* rdram, uint32_t p) { return get(rdram, p, player::control); }
bool in_play(uint8_t c) { return c == control_human || c == control_computer; }

void add_to_count(uint8_t* rdram, uint32_t t, int32_t d) {
    const uint32_t r = team_table.at(t);
    set(rdram, r, team::players_in_play, static_cast<int8_t>(get(rdram, r, team::players_in_play) + d));
}
uint32_t team_of(const uint8_t* rdram, uint32_t p) {
    return static_cast<uint32_t>(static_cast<int32_t>(get(rdram, p, player::team)));
}
int8_t slot_line(const uint8_t* rdram, uint32_t t, uint32_t s) { return read_s8(rdram, team_table.at(t) + team::slot_lines + s); }

// Users and slots read from records name something only inside these ranges.
bool is_user(int32_t u) { return u >= 0 && u < static_cast<int32_t>(user_table.count); }
bool is_slot(int32_t s) { return s >= 0 && s < static_cast<int32_t>(slots_per_team); }

// Automatic changes are off, or off for a human team that did not ask for them.
bool automatic_changes(const uint8_t* rdram, uint32_t t) {
    if (get(rdram, options::game_options, options::game_option::option_row11) == 0) return false;
    return !(read_u8(rdram, automatic_change_settings + t) == 0 && get(rdram, team_table.at(t), team::human_team) != 0);
}

uint32_t position_entry(uint32_t t, uint32_t pos) { return team_table.at(t) + team::role_list + team::role_entry_size * pos; }

void swap_positions(uint8_t* rdram, uint32_t t, uint32_t a, uint32_t b) {
    const uint32_t pa = read_u32(rdram, position_entry(t, a));
    write_u32(rdram, position_entry(t, a), read_u32(rdram, position_entry(t, b)));
    write_u32(rdram, position_entry(t, b), pa);
}

void seat(uint8_t* rdram, zirera_context* ctx, uint32_t p, uint32_t e) {
    call_with(rdram, ctx, mf::seat_player, p, static_cast<uint32_t>(get(rdram, e, penalty::index)),
              static_cast<int32_t>(penalty_line(rdram, e)));
}

// The players' users move to the slots their users chose.
void move_users_to_chosen_slots(uint8_t* rdram, zirera_context* ctx, uint32_t t) {
    const auto chosen_slot = [&](uint32_t p) -> int32_t {
        const int32_t u = get(rdram, p, player::user);
        if (!is_user(u)) return -1;
        const int32_t s = get(rdram, user_table.at(static_cast<uint32_t>(u)), user_record::slot);
        return is_slot(s) ? s : -1;
    };
    for (uint32_t j = 0; j < skater_slots; ++j) {
        const uint32_t p = player_at(t, j);
        if (control_of(rdram, p) != control_human) continue;
        const int32_t s = chosen_slot(p);
        if (s < 0 || static_cast<uint32_t>(s) == j) continue;
        const uint32_t q = player_at(t, static_cast<uint32_t>(s));
        if (control_of(rdram, q) == control_computer) {
            call_with(rdram, ctx, move_user_control, p, q);
        } else if (control_of(rdram, q) == control_human) {
            const int32_t rs = chosen_slot(q);
            if (rs < 0) continue;
            const uint32_t r = player_at(t, static_cast<uint32_t>(rs));
            if (control_of(rdram, r) == control_computer) {
                call_with(rdram, ctx, move_user_control, q, r);
                call_with(rdram, ctx, move_user_control, p, q);
            } else if (r == p) {
                call_with(rdram, ctx, swap_identities, p, q);
            }
        }
    }
}

// The player the team's user chose as taker goes to position 4, the others make room.
void put_chosen_taker_at_position_4(uint8_t* rdram, uint32_t t, int8_t count) {
    const uint32_t r = team_table.at(t);
    int32_t u = get(rdram, r, team::owner);
    if (get(rdram, r, team::human_team) != 1) {
        u = get(rdram, r, team::byte_3454);
        if (u < 0) u = get(rdram, r, team::owner);
    }
    if (!is_user(u)) return;
    const int32_t s = get(rdram, user_table.at(static_cast<uint32_t>(u)), user_record::first_selection);
    if (!is_slot(s)) return;
    const uint32_t w = player_at(t, static_cast<uint32_t>(s));
    if (w == read_u32(rdram, position_entry(t, taker_position))) return;
    const auto at = [&](uint32_t pos) { return read_u32(rdram, position_entry(t, pos)) == w; };
    if (at(0)) {
        swap_positions(rdram, t, 0, 4);
    } else if (at(2)) {
        swap_positions(rdram, t, 2, 4);
    } else if (at(1)) {
        swap_positions(rdram, t, 1, 4);
        if (count >= 4) swap_positions(rdram, t, 0, 1);
    } else {
        swap_positions(rdram, t, 3, 4);
        if (count == 4) swap_positions(rdram, t, 0, 3);
        else if (count == 5) swap_positions(rdram, t, 2, 3);
    }
}

} // namespace

extern "C" {

// Whether a team (a0) should change goalies: the goalie in net is tired past the threshold
// compared with the other.
void func_8003327C(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t t = arg_u32(ctx, 0);
    if (!automatic_changes(rdram, t)) {
        set_result(ctx, 0u);
        return;
    }
    const uint32_t g = get(rdram, team_table.at(t), team::goalie_in_net) != 0 ? 1u : 0u;
    const float f = read_f32(rdram, goalie_value(t, g));
    const float other = read_f32(rdram, goalie_value(t, g != 0 ? 0u : 1u));
    set_result(ctx, f > 0.25f && f - other > read_f32(rdram, goalie_change_threshold) ? 1u : 0u);
}

// The mean nonzero shift value of the line k steps ahead of each slot's line (a0 team, a1 k).
void func_8003337C(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t t = arg_u32(ctx, 0);
    const int32_t k = arg_s32(ctx, 1);
    float sum = 0.0f;
    int32_t n = 0;
    for (uint32_t j = 0; j < skater_slots; ++j) {
        const int32_t l = (slot_line(rdram, t, j) + k) % static_cast<int32_t>(line_count);
        const float v = read_f32(rdram, shift_value(t, l, static_cast<int32_t>(j)));
        if (v != 0.0f) {
            sum += v;
            ++n;
        }
    }
    set_float_result(ctx, n == 0 ? 0.0f : sum / static_cast<float>(n));
}

// Whether a team (a0) should change lines: its skaters in play are tired past a quarter and
// more than the threshold above the next line.
void func_80033620(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t t = arg_u32(ctx, 0);
    GuestFrame frame(rdram, ctx, 0x20);
    if (!automatic_changes(rdram, t)) {
        set_result(ctx, 0u);
        return;
    }
    float sum = 0.0f;
    int32_t n = 0;
    for (uint32_t s = 0; s < skater_slots; ++s) {
        const uint32_t p = player_at(t, s);
        const uint8_t c = control_of(rdram, p);
        if (c == control_none || c == control_boxed) continue;
        sum += read_f32(rdram, shift_value(t, get(rdram, p, player::line), get(rdram, p, player::position)));
        ++n;
    }
    const float a = n == 0 ? 0.0f : sum / static_cast<float>(n);
    if (a <= 0.25f) {
        set_result(ctx, 0u);
        return;
    }
    call_with(rdram, ctx, line_mean_ahead, t, 1u);
    set_result(ctx, read_f32(rdram, line_change_threshold) < a - float_result(ctx) ? 1u : 0u);
}

// Line and goalie changes of both teams, asked for or due.
void func_800337A8(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x28);
    for (uint32_t t = 0; t < 2; ++t) {
        const uint32_t r = team_table.at(t);
        call_with(rdram, ctx, line_change_due, t);
        if (Regs{ctx}.v0().u() == 1) write_u8(rdram, line_change_requests + t, 1);
        if (read_u8(rdram, line_change_requests + t) != 0) {
            for (uint32_t s = 0; s < skater_slots; ++s) {
                const uint32_t p = player_at(t, s);
                uint8_t l = static_cast<uint8_t>(slot_line(rdram, t, s) + 1);
                if (l == line_count) l = 0;
                write_u8(rdram, r + team::slot_lines + s, l);
                const uint8_t c = control_of(rdram, p);
                if (c == control_none || c == control_boxed) continue;
                call_with(rdram, ctx, mf::player_in_seat, t, s, static_cast<uint32_t>(l));
                if (Regs{ctx}.v0().u() != 0) call_with(rdram, ctx, mf::seat_player, p, s, static_cast<uint32_t>(l));
            }
        }
        bool change = read_u8(rdram, goalie_change_requests + t) != 0;
        if (!change) {
            call_with(rdram, ctx, goalie_change_due, t);
            change = Regs{ctx}.v0().u() == 1;
        }
        if (change) {
            const int8_t g = static_cast<int8_t>(get(rdram, r, team::goalie_in_net) ^ 1);
            set(rdram, r, team::goalie_in_net, g);
            const uint32_t goalie = player_at(t, goalie_slot);
            const uint32_t line_up = ms::league_team_at(rdram, static_cast<uint32_t>(static_cast<int32_t>(get(rdram, r, team::team_id))));
            const int16_t h = get(rdram, line_up, g == 0 ? ms::league_team::first_goalie : ms::league_team::second_goalie);
            set(rdram, goalie, player::profile,
                get(rdram, ms::player_profiles) + ms::player_profile_size * static_cast<uint32_t>(static_cast<int32_t>(h)));
            call_with(rdram, ctx, gfx::build_goalie_model, goalie, t);
            set(rdram, goalie, player::model_node, Regs{ctx}.v0().u());
            write_u8(rdram, goalie_change_requests + t, 0);
        }
    }
}

// The roster pass before a face-off placement.
void func_800339F8(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x30);
    for (uint32_t t = 0; t < 2; ++t) {
        for (uint32_t s = 0; s < skater_slots; ++s) {
            const uint32_t p = player_at(t, s);
            if ((get(rdram, p, tactics_player::flags) & penalty_state) != 0) call_with(rdram, ctx, mf::return_to_play, p, 0u);
        }
    }

    // Penalties: served while their time runs (if the team can spare the skater), ended after.
    uint32_t kept = 0;
    for (uint32_t e = get(rdram, mf::hud_indicator_list); e != 0;) {
        const uint32_t next = get(rdram, e, penalty::next);
        const uint32_t p = get(rdram, e, penalty::player);
        const uint32_t t = team_of(rdram, p);
        if (get(rdram, e, penalty::time) > 0.0f) {
            if (get(rdram, team_table.at(t), team::players_in_play) >= 4 &&
                (get(rdram, e, penalty::line) & penalty_flag_bits) == 0 && control_of(rdram, p) != control_boxed) {
                seat(rdram, ctx, p, e);
                if (control_of(rdram, p) == control_human) call_with(rdram, ctx, mf::hand_role_to_teammate, p);
                set(rdram, p, player::control, control_boxed);
                add_to_count(rdram, t, -1);
            }
            kept = e;
        } else {
            if (control_of(rdram, p) == control_boxed) {
                set(rdram, p, player::control, control_computer);
                add_to_count(rdram, t, 1);
                seat(rdram, ctx, p, e);
            } else {
                const int8_t s = get(rdram, p, player::slot);
                if (s != get(rdram, p, player::position) ||
                    (is_slot(s) && get(rdram, p, player::line) != slot_line(rdram, t, static_cast<uint32_t>(s)))) {
                    seat(rdram, ctx, p, e);
                }
            }
            if (kept != 0) set(rdram, kept, penalty::next, next);
            else set(rdram, mf::hud_indicator_list, next);
            if (next == 0) set(rdram, mf::penalty_list_tail, kept);
            set(rdram, e, penalty::next, 0xFFFFFFFFu);
        }
        e = next;
    }
    call_with(rdram, ctx, mf::count_penalty_marks, 0u);
    call_with(rdram, ctx, mf::count_penalty_marks, 1u);

    // Set-aside players that no penalty holds come back.
    const int16_t examined = get(rdram, options::game_options, options::game_option::skaters_per_side);
    for (uint32_t t = 0; t < 2; ++t) {
        for (int32_t s = 0; s < examined && s < static_cast<int32_t>(slots_per_team); ++s) {
            const uint32_t p = player_at(t, static_cast<uint32_t>(s));
            if (control_of(rdram, p) != control_boxed) continue;
            bool held = false;
            for (uint32_t e = get(rdram, mf::hud_indicator_list); e != 0 && !held; e = get(rdram, e, penalty::next)) {
                held = get(rdram, e, penalty::player) == p &&
                       get(rdram, p, player::position) == static_cast<int8_t>(get(rdram, e, penalty::index)) &&
                       get(rdram, p, player::line) == penalty_line(rdram, e);
            }
            if (held) continue;
            set(rdram, p, player::control, control_computer);
            add_to_count(rdram, t, 1);
        }
    }

    call_with(rdram, ctx, change_lines);

    for (uint32_t t = 0; t < 2; ++t) {
        const uint32_t r = team_table.at(t);
        int8_t count = 0;
        for (uint32_t s = 0; s < skater_slots; ++s) count = static_cast<int8_t>(count + (in_play(control_of(rdram, player_at(t, s))) ? 1 : 0));
        set(rdram, r, team::players_in_play, count);

        uint8_t order[5] = {};
        uint32_t order_source = three_skater_order, order_length = 3;
        if (count == 4) order_source = four_skater_order, order_length = 4;
        else if (count == 5) order_source = five_skater_order, order_length = 5;
        else if (get(rdram, options::game_options, options::game_option::play_style_option) != 0) order_source = five_skater_order;
        for (uint32_t i = 0; i < order_length; ++i) order[i] = read_u8(rdram, order_source + i);

        // With a skater of the last examined slot set aside, the last two positions change places.
        const int32_t v = examined;
        if (count >= 3 && count < v && v - 1 < static_cast<int32_t>(slots_per_team) &&
            control_of(rdram, player_at(t, static_cast<uint32_t>(v - 1))) == control_boxed &&
            control_of(rdram, player_at(t, static_cast<uint32_t>(v - 3))) != control_boxed) {
            std::swap(order[count - 1], order[count - 2]);
        }

        for (uint32_t pos = 0; pos < 5; ++pos) {
            write_u32(rdram, position_entry(t, pos), 0);
            write_u32(rdram, position_entry(t, pos) + 4, 0);
        }
        int32_t j = 0;
        for (uint32_t s = 0; s < skater_slots && j < count; ++s) {
            const uint32_t p = player_at(t, s);
            if (!in_play(control_of(rdram, p))) continue;
            const uint8_t pos = order[j++];
            set(rdram, p, player::half_8a0, static_cast<int16_t>(pos));
            write_u32(rdram, position_entry(t, pos), p);
        }

        if (get(rdram, r, team::human_team) == 0) continue;
        move_users_to_chosen_slots(rdram, ctx, t);
        put_chosen_taker_at_position_4(rdram, t, count);
    }
}

// The period start: every slot's line from its skater, and each human user's slot.
void func_80034F9C(uint8_t* rdram, zirera_context*) {
    for (uint32_t t = 0; t < 2; ++t) {
        for (uint32_t s = 0; s < skater_slots; ++s) {
            const uint32_t p = player_at(t, s);
            write_u8(rdram, team_table.at(t) + team::slot_lines + s, static_cast<uint8_t>(get(rdram, p, player::line)));
            const int32_t u = get(rdram, p, player::user);
            if (control_of(rdram, p) == control_human && get(rdram, user_slot_lock) == 0 && is_user(u)) {
                set(rdram, user_table.at(static_cast<uint32_t>(u)), user_record::slot, static_cast<int8_t>(s));
            }
        }
    }
}

} // extern "C"
