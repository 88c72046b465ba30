// Team assignment and team data: the preparation before team selection, a user's partner, the
// final assignment of what the selection left unset, the team-by-name search, a team's control
// kind, the jersey-number image names and the series ladder's next opponent.
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "front_end/services.hpp"
#include "kernel/services.hpp"
#include "mode_screens/services.hpp"
#include "players/services.hpp"
#include "simulation/services.hpp"

using namespace brelk::game;
using namespace brelk::game::mode_screens;
namespace user_record = brelk::game::simulation::user_record;
namespace match = brelk::game::match_flow::match;
using brelk::game::match_flow::match_state;
using brelk::game::players::team_table;
using brelk::game::simulation::user_table;

namespace {

// Game data: the default team names, the jersey-number image formats and their texts, and the
// ladder's division per row and stage.
constexpr uint32_t owned_quick_start_team = 0x800B5498;
constexpr uint32_t first_default_team = 0x800B54A4;
constexpr uint32_t second_default_team = 0x800B54AC;
constexpr uint32_t one_digit_format = 0x800B51B4, one_digit_text = 0x800B51C0;
constexpr uint32_t two_digit_format = 0x800B51C4, two_digit_text = 0x800B51CC;
constexpr int16_t kind_ladder = 3;
constexpr float random_team_limit = 26.0f;

namespace ladder {
constexpr Field<uint8_t> row{0x29};
constexpr Field<uint8_t> stage{0x2A};
constexpr Field<uint8_t> beaten{0x2B};
constexpr Field<uint8_t> opponent{0x2C};
} // namespace ladder

// A user record by a signed index as the guest computes it (also for -1).
uint32_t user_at(int32_t user) { return user_table.base + user_table.stride * static_cast<uint32_t>(user); }
bool user_active(const uint8_t* rdram, int32_t user) { return get(rdram, user_at(user), user_record::state) != 0; }

int32_t team_id_by_name(uint8_t* rdram, zirera_context* ctx, uint32_t name) {
    return static_cast<int32_t>(call_with(rdram, ctx, team_by_name, name));
}

} // namespace

extern "C" {

// Preparation before team selection: no position has a line chosen, and a team whose owning
// user left passes to the partner when the partner plays, else to the computer.
void func_80062CE0(uint8_t* rdram, zirera_context*) {
    fill_bytes(rdram, position_line_choices, 0xFF, position_line_choices.stride * position_line_choices.count);
    for (uint32_t t = 0; t < team_table.count; ++t) {
        const uint32_t record = team_table.at(t);
        const int8_t owner = get(rdram, record, team_choice::owner);
        if (owner >= 0 && !user_active(rdram, owner)) {
            const int32_t partner = owner ^ 1;
            set(rdram, record, team_choice::owner, static_cast<int8_t>(user_active(rdram, partner) ? partner : -1));
        }
    }
}

// The other user of team a1's pair.
void func_80062DAC(uint8_t* rdram, zirera_context* ctx) {
    const int32_t user = arg_s32(ctx, 0);
    const uint32_t record = team_table.base + team_table.stride * arg_u32(ctx, 1);
    const int8_t first = get(rdram, record, team_choice::first_user);
    set_result(ctx, static_cast<int32_t>(user == first ? get(rdram, record, team_choice::second_user) : first));
}

// The partner's user record of a user record.
void func_80062E14(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t record = arg_u32(ctx, 0);
    const int32_t user = static_cast<int32_t>(record - user_table.base) / static_cast<int32_t>(user_table.stride);
    const int32_t side = get(rdram, record, user_record::team);
    const int32_t partner = static_cast<int32_t>(call_with(rdram, ctx, pair_partner, user, side));
    set_result(ctx, user_at(partner));
}

// Final team assignment: a team id for each team still without one, its line-up pointer, the
// side flags and the default line.
void func_80062E70(uint8_t* rdram, zirera_context* ctx) {
    for (uint32_t t = 0; t < team_table.count; ++t) {
        const uint32_t record = team_table.at(t), other = team_table.at(t ^ 1);
        if (get(rdram, record, team_choice::team_id) < 0) {
            const int32_t other_id = get(rdram, other, team_choice::team_id);
            int32_t id;
            if (get(rdram, match_state, match::quick_start) == 0) {
                id = team_id_by_name(rdram, ctx, first_default_team);
                if (id == other_id) id = team_id_by_name(rdram, ctx, second_default_team);
            } else if (get(rdram, record, team_choice::owner) == -1) {
                set_f12(ctx, random_team_limit);
                call_address(rdram, ctx, simulation::random_up_to);
                id = trunc_w(float_result(ctx));
                // The draw's scale is game data: keep the id on an ordinary team.
                if (id < 0) id = 0;
                if (id >= static_cast<int32_t>(ordinary_team_count)) id = ordinary_team_count - 1;
            } else {
                id = team_id_by_name(rdram, ctx, owned_quick_start_team);
            }
            // A default name the league data lacks: the lowest id the other team does not have.
            if (id < 0) id = other_id == 0 ? 1 : 0;
            set(rdram, record, team_choice::team_id, static_cast<int8_t>(id));
        }
        const int32_t id = get(rdram, record, team_choice::team_id);
        set(rdram, record, team_choice::line_up, get(rdram, league_teams) + league_team_size * static_cast<uint32_t>(id));
        if (get(rdram, record, team_choice::side) < 0) {
            set(rdram, record, team_choice::side, static_cast<int8_t>(get(rdram, other, team_choice::side) == 1 ? 0 : 1));
        }
        if (get(rdram, record, team_choice::line) < 0) set(rdram, record, team_choice::line, 0);
    }
}

// An empty routine nothing calls.
void func_800637C0(uint8_t*, zirera_context*) {}

// The name of a player's jersey-number image: the team's short name and the number, in the
// one-digit or the two-digit form.
void func_800650A0(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x18);
    const uint32_t buffer = arg_u32(ctx, 0), team_name = arg_u32(ctx, 1), profile = arg_u32(ctx, 2);
    const int32_t number = get(rdram, player_profile_at(rdram, profile), player_profile::jersey);
    if (number < 10) {
        call_with(rdram, ctx, kernel::print_text, buffer, one_digit_format, one_digit_text, team_name, number);
    } else {
        call_with(rdram, ctx, kernel::print_text, buffer, two_digit_format, two_digit_text, team_name, number);
    }
}

// Control kind of a team: 0 no user plays it, 2 a user in the series ladder, 3 a user otherwise.
void func_800652FC(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t record = arg_u32(ctx, 0);
    if (!user_active(rdram, get(rdram, record, team_choice::first_user)) &&
        !user_active(rdram, get(rdram, record, team_choice::second_user))) {
        set_result(ctx, 0u);
        return;
    }
    set_result(ctx, get(rdram, match_state, match::state) == kind_ladder ? 2u : 3u);
}

// 1 when a user plays the team; nothing calls it.
void func_80065378(uint8_t* rdram, zirera_context* ctx) {
    call_with(rdram, ctx, team_control_kind, arg_u32(ctx, 0));
    set_result(ctx, result_u32(ctx) != 0 ? 1u : 0u);
}

// An empty routine nothing calls.
void func_80065A44(uint8_t*, zirera_context*) {}

// An empty routine of the match-data start-up.
void func_80067B98(uint8_t*, zirera_context*) {}

// The series ladder's next opponent: the team as many places from the end of the stage's
// division as the user has beaten opponents in the stage.
void func_80067BA0(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t block = arg_u32(ctx, 0);
    const uint32_t division =
        read_u8(rdram, ladder_stage_divisions + 5u * get(rdram, block, ladder::row) + get(rdram, block, ladder::stage));
    const uint32_t count = read_u8(rdram, division_team_counts.at(division));
    const uint32_t beaten = get(rdram, block, ladder::beaten);
    set(rdram, block, ladder::opponent, read_u8(rdram, division_places.at(division) + count - 1 - beaten));
}

// An empty routine nothing calls; it keeps its arguments in their home slots.
void func_800680E8(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t sp = static_cast<uint32_t>(ctx->r29);
    for (int n = 0; n < 3; ++n) write_u32(rdram, sp + 4u * static_cast<uint32_t>(n), arg_u32(ctx, n));
}

// A team id by its name: the binary search of the league teams; -1 for an empty name or a name
// the league does not hold.
void func_8006BC00(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x38);
    const uint32_t name = arg_u32(ctx, 0);
    if (read_u8(rdram, name) == 0) {
        set_result(ctx, -1);
        return;
    }
    const uint32_t key = frame.local(0x18);
    call_with(rdram, ctx, kernel::copy_string_bounded, key, name, league_team::name_length);
    const uint32_t teams = get(rdram, league_teams);
    const uint32_t found = call_with(rdram, ctx, kernel::binary_search, key, teams, get(rdram, league_team_count),
                                     league_team_size, compare_team_name);
    set_result(ctx, found == 0 ? -1 : static_cast<int32_t>((found - teams) / league_team_size));
}

} // extern "C"
