// Team and player records: the initialisation of a player, the team reset before a game, the
// record and table clears and the series reset.
#include <array>
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "kernel/services.hpp"
#include "players/services.hpp"
#include "simulation/services.hpp"

using namespace brelk::game;
using namespace brelk::game::players;

namespace {

// The zero fill cannot stand for "none" in fields such as user, slot or line, because 0 is a real
// index there: team 0's first user is 0 and slots count from 0.
constexpr int8_t unassigned = -1;
// Starting value for three float fields that the zero fill would otherwise leave at 0.0.
constexpr float long_ago = -100.0f;

// Fills the record of `size` bytes at `record` with 0 through the kernel's memory fill.
void zero_record(uint8_t* rdram, zirera_context* ctx, uint32_t record, uint32_t size) {
    call_with(rdram, ctx, kernel::fill_memory, record, 0u, size);
}

// The copy lives in host memory, outside the guest record, so it survives the fill of the whole
// record. Bytes are read one at a time, so the block may hold any mix of field types.
std::array<uint8_t, player::statistics_size> save_block(const uint8_t* rdram, uint32_t address) {
    std::array<uint8_t, player::statistics_size> block{};
    for (uint32_t i = 0; i < player::statistics_size; ++i) block[i] = read_u8(rdram, address + i);
    return block;
}

// Counterpart of save_block: the same byte order and addressing, so the round trip is exact. It
// has to run after the fill, which would otherwise wipe the restored bytes.
void restore_block(uint8_t* rdram, uint32_t address, const std::array<uint8_t, player::statistics_size>& block) {
    for (uint32_t i = 0; i < player::statistics_size; ++i) write_u8(rdram, address + i, block[i]);
}

// Calls a routine of this group directly, passing its arguments through the guest registers. They
// are loaded again for each call, since the routine may itself make calls that overwrite them.
// Only the first three are set; a fourth must be set by the caller.
void run_player_routine(uint8_t* rdram, zirera_context* ctx, void (*routine)(uint8_t*, zirera_context*),
                        uint32_t player, uint32_t team, uint32_t slot) {
    set_arg(ctx, 0, player);
    set_arg(ctx, 1, team);
    set_arg(ctx, 2, slot);
    routine(rdram, ctx);
}

} // namespace

extern "C" {

void func_8006EA18(uint8_t* rdram, zirera_context* ctx);
void func_8006EB8C(uint8_t* rdram, zirera_context* ctx);
void func_8006ECC4(uint8_t* rdram, zirera_context* ctx);

// Clears a player's game statistics: shots, goals and assists of the current game.
void func_8006EA08(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t p = arg_u32(ctx, 0);
    set(rdram, p, player::game_shots, 0);
    set(rdram, p, player::game_goals, 0);
    set(rdram, p, player::game_assists, 0);
}

// Initialises a player for a team and slot, keeping its identity, statistics and fight meter.
void func_8006EA18(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x30);
    // All three arguments are taken into locals before anything is called, because the fill below
    // loads the same argument registers with its own values.
    const uint32_t p = arg_u32(ctx, 0);
    // Team and slot are later stored narrowed to int8_t. The opposing team is derived from this
    // value: team 0 gives 1, and any other value gives 0.
    const int32_t team = arg_s32(ctx, 1);
    const int32_t slot = arg_s32(ctx, 2);
    // Whatever must outlive the fill is collected from here on: two statistics blocks and five
    // single fields. A new field that should survive needs both a save here and a write after the
    // fill.
    const auto series = save_block(rdram, p + player::series_statistics);
    const auto game = save_block(rdram, p + player::game_statistics);
    // These five are carried over unchanged, so a caller that wants them reset must write them
    // after this routine returns, as func_8006ECC4 does for position and the lines.
    const int32_t play_level = get(rdram, p, player::play_level);
    const float fight_meter = get(rdram, p, player::fight_meter);
    const int8_t position = get(rdram, p, player::position);
    const int8_t line = get(rdram, p, player::line);
    const int8_t home_line = get(rdram, p, player::home_line);

    zero_record(rdram, ctx, p, player_record_size);

    restore_block(rdram, p + player::series_statistics, series);
    // The three game counters are zeroed after this restore, so they end at 0 whatever the block
    // brought back, while the series block stays as it was saved.
    restore_block(rdram, p + player::game_statistics, game);
    set(rdram, p, player::game_shots, 0);
    set(rdram, p, player::game_goals, 0);
    set(rdram, p, player::game_assists, 0);
    set(rdram, p, player::play_level, play_level);
    set(rdram, p, player::fight_meter, fight_meter);
    set(rdram, p, player::position, position);
    set(rdram, p, player::line, line);
    set(rdram, p, player::home_line, home_line);

    set(rdram, p, player::user, unassigned);
    set(rdram, p, player::control, control_none);
    set(rdram, p, player::contact_flag, 1);
    set(rdram, p, player::team, static_cast<int8_t>(team));
    set(rdram, p, player::slot, static_cast<int8_t>(slot));
    set(rdram, p, player::opposing_team, static_cast<int8_t>(team == 0 ? 1 : 0));
    set(rdram, p, player::pass_receiver, unassigned);
    set(rdram, p, player::half_8a0, -1);
    set(rdram, p, player::word_5c, -1);
    set(rdram, p, player::display_key, -1);
    set(rdram, p, player::word_64, -1);
    set(rdram, p, player::word_68, -1);
    set(rdram, p, player::float_150, long_ago);
    set(rdram, p, player::burst_mark, long_ago);
    set(rdram, p, player::power_check_end, long_ago);
    set(rdram, p, player::power_check_ready, 1);
    set(rdram, p, player::step_scale, 1.0f);
    set(rdram, p, player::reach_radius, 2.0f);
}

// Team reset for a new game: every player initialised, the team counters and nets set.
void func_8006EB8C(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x30);
    SavedRegisters saved(ctx);
    // Passed on as the fourth argument of each player initialisation, which reads only three. It
    // is set again inside the loop because calls made by the previous pass may have changed the
    // register.
    const uint32_t ignored = arg_u32(ctx, 0);
    // Each team gets two consecutive user numbers, 2t and 2t + 1: team 0 gets 0 and 1, team 1 gets
    // 2 and 3. Fields not written here, such as owner, team id and score, keep their values, and
    // the callers below depend on that.
    for (uint32_t t = 0; t < team_table.count; ++t) {
        const uint32_t team_record = team_table.at(t);
        for (uint32_t s = 0; s < slots_per_team; ++s) {
            set_arg(ctx, 3, ignored);
            run_player_routine(rdram, ctx, func_8006EA18, player_at(t, s), t, s);
        }
        set(rdram, team_record, team::first_user, static_cast<int8_t>(2 * t));
        set(rdram, team_record, team::second_user, static_cast<int8_t>(2 * t + 1));
        set(rdram, team_record, team::puck_player_slot, -1);
        set(rdram, team_record, team::goal_flag, 0);
        set(rdram, team_record, team::human_team, 0);
        set(rdram, team_record, team::players_in_play, 0);
        set(rdram, team_record, team::net, goal_nets.at(t));
        set(rdram, team_record, team::half_3444, 0);
        set(rdram, team_record, team::goal_time, 0.0f);
    }
    set(rdram, after_team_table, 0u);
}

// Clears a player's series statistics: shots, goals and assists of the series.
void func_8006ECB4(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t p = arg_u32(ctx, 0);
    set(rdram, p, player::series_shots, 0);
    set(rdram, p, player::series_goals, 0);
    set(rdram, p, player::series_assists, 0);
}

// Clears a player's record completely and marks it unassigned to any line or position.
void func_8006ECC4(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x20);
    SavedRegisters saved(ctx);
    const uint32_t p = arg_u32(ctx, 0);
    const uint32_t team = arg_u32(ctx, 1);
    const uint32_t slot = arg_u32(ctx, 2);
    // Clearing before func_8006EA18 matters: that routine saves and restores statistics, fight
    // meter and play level, so it now carries over zeros instead of the old values.
    zero_record(rdram, ctx, p, player_record_size);
    set(rdram, p, player::series_shots, 0);
    set(rdram, p, player::series_goals, 0);
    set(rdram, p, player::series_assists, 0);
    // The unassigned marks must follow this call. It puts back the position and lines it found,
    // which are 0 after the fill, and 0 is not the unassigned value.
    run_player_routine(rdram, ctx, func_8006EA18, p, team, slot);
    set(rdram, p, player::position, unassigned);
    set(rdram, p, player::line, unassigned);
    set(rdram, p, player::home_line, unassigned);
    set(rdram, p, player::play_level, 0);
}

// Clears both teams but keeps each team's owning user, then resets the teams.
void func_8006ED30(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x28);
    SavedRegisters saved(ctx);
    for (uint32_t t = 0; t < team_table.count; ++t) {
        const uint32_t team_record = team_table.at(t);
        // Held across the fill, which covers the whole team record, and written back straight
        // after it.
        const int8_t owner = get(rdram, team_record, team::owner);
        // Comes before the players are set up, so this fill cannot undo what func_8006ECC4 writes
        // for the same team.
        zero_record(rdram, ctx, team_record, team_record_size);
        set(rdram, team_record, team::owner, owner);
        for (uint32_t s = 0; s < slots_per_team; ++s) run_player_routine(rdram, ctx, func_8006ECC4, player_at(t, s), t, s);
        set(rdram, team_record, team::team_id, unassigned);
        set(rdram, team_record, team::byte_344b, unassigned);
        set(rdram, team_record, team::default_line, unassigned);
        set(rdram, team_record, team::byte_3454, unassigned);
        set(rdram, team_record, team::team_data, default_team_data);
    }
    // Initialises every player a second time, but the unassigned position and lines survive
    // because func_8006EA18 carries them over. The team id, default line and team data set above
    // are not touched by it either.
    func_8006EB8C(rdram, ctx);
}

// Clears the whole team table, owners included, then resets the teams.
void func_8006EE10(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x28);
    SavedRegisters saved(ctx);
    // One fill covers all teams, which relies on their records lying back to back from the table
    // base. No owner is saved, so the loop marks each team as unowned.
    zero_record(rdram, ctx, team_table.base, team_record_size * team_table.count);
    for (uint32_t t = 0; t < team_table.count; ++t) {
        const uint32_t team_record = team_table.at(t);
        for (uint32_t s = 0; s < slots_per_team; ++s) run_player_routine(rdram, ctx, func_8006ECC4, player_at(t, s), t, s);
        set(rdram, team_record, team::team_id, unassigned);
        set(rdram, team_record, team::byte_344b, unassigned);
        set(rdram, team_record, team::default_line, unassigned);
        set(rdram, team_record, team::byte_3454, unassigned);
        set(rdram, team_record, team::owner, unassigned);
        set(rdram, team_record, team::goal_run, 0);
        set(rdram, team_record, team::team_data, default_team_data);
    }
    // Does not write the owner, so the teams remain unowned afterwards.
    func_8006EB8C(rdram, ctx);
}

// Series reset: the team reset, then series statistics, scores, fight meters and the users'
// series records cleared.
void func_8006EEEC(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x28);
    SavedRegisters saved(ctx);
    // Keeps each player's series statistics, play level and fight meter, which is why the loop
    // below clears them explicitly. Position and lines are also kept and stay so: unlike the two
    // clears above, a series reset leaves the line-up in place.
    func_8006EB8C(rdram, ctx);
    for (uint32_t t = 0; t < team_table.count; ++t) {
        for (uint32_t s = 0; s < slots_per_team; ++s) {
            const uint32_t p = player_at(t, s);
            set(rdram, p, player::series_shots, 0);
            set(rdram, p, player::series_goals, 0);
            set(rdram, p, player::series_assists, 0);
            set(rdram, p, player::play_level, 0);
            set(rdram, p, player::fight_meter, 0.0f);
        }
    }
    // Score, shot counter and goal run are cleared here because the team reset leaves them alone;
    // a new game without a series reset therefore keeps them. Owner, team id and team data are
    // left as they are.
    for (uint32_t t = 0; t < team_table.count; ++t) {
        const uint32_t team_record = team_table.at(t);
        set(rdram, team_record, team::score, 0);
        set(rdram, team_record, team::shot_counter, 0);
        set(rdram, team_record, team::half_3444, 0);
        set(rdram, team_record, team::fights_started, 0);
        set(rdram, team_record, team::half_3448, 0);
        set(rdram, team_record, team::byte_3454, unassigned);
        set(rdram, team_record, team::goal_run, 0);
    }
    // Runs over the user table with its own count, independent of teams. The meter is written
    // after the call, so it ends at 0 whatever the call does to the record.
    for (uint32_t u = 0; u < simulation::user_table.count; ++u) {
        const uint32_t user = simulation::user_table.at(u);
        call_with(rdram, ctx, simulation::halve_user_counters, user);
        set(rdram, user, simulation::user_record::fight_meter, 0.0f);
    }
}

} // extern "C"
