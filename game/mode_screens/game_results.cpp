// Game result records: a finished game added to a user's career statistics (the copy in the
// user record and the user's pak entry), to a pair record of two users of one team, and to a
// team's series record with the progress of the ladder.
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "front_end/services.hpp"
#include "kernel/services.hpp"
#include "mode_screens/services.hpp"
#include "players/services.hpp"
#include "simulation/services.hpp"

using namespace brelk::game;
using namespace brelk::game::mode_screens;
namespace entry = brelk::game::kernel::pak_user_entry;
namespace pair = brelk::game::kernel::pair_record;
namespace block_field = brelk::game::front_end::series_block_field;
namespace user_record = brelk::game::simulation::user_record;
using brelk::game::match_flow::match_state;
using brelk::game::players::team_table;
using brelk::game::simulation::user_table;

namespace {

constexpr Field<int16_t> game_over{0x1E};
constexpr Field<int16_t> period{0x04};
constexpr Field<uint8_t> users_playing{0x3455};
constexpr int16_t kind_ladder = 3;
// Both caps guard 8-bit fields. At 127 one more step would wrap opponent to -128, which compares
// below 26 and would put a finished ladder back in play.
constexpr int8_t ladder_finished = 26, opponent_cap = 127;
constexpr uint8_t streak_cap = 255;
// Opponents 0 to 25 map to consecutive assets, so opponent 0 loads asset 27 and opponent 25 loads
// asset 52.
constexpr uint32_t logo_asset_first = 27;

// The user record's copy of the career statistics.
namespace career {
constexpr Field<uint16_t> won{0x1C};
constexpr Field<uint16_t> lost{0x1E};
constexpr Field<uint16_t> tied{0x20};
constexpr Field<uint16_t> won_against_users{0x22};
constexpr Field<uint16_t> lost_against_users{0x24};
constexpr Field<uint16_t> tied_against_users{0x26};
constexpr Field<int16_t> goal_difference{0x28};
constexpr Field<int32_t> shots{0x30};
constexpr Field<int32_t> goals{0x34};
constexpr Field<int32_t> assists{0x38};
} // namespace career
constexpr Field<uint32_t> entry_shots{0x18};

enum class Result { win, loss, tie };
// Compares scores from the first argument's side: 3 and 2 give a win, 2 and 3 a loss, 2 and 2 a
// tie.
Result result_of(int32_t own, int32_t other) { return other < own ? Result::win : own < other ? Result::loss : Result::tie; }
int16_t goals_of(const uint8_t* rdram, uint32_t team) { return get(rdram, team, players::team::score); }

// Read, add, then narrow back to the field's own width. The amount may be negative, as a goal
// difference is after a loss, and nothing saturates here, so callers that need a ceiling test it
// first.
template <typename T>
void add(uint8_t* rdram, uint32_t record, Field<T> field, int32_t amount) {
    set(rdram, record, field, static_cast<T>(get(rdram, record, field) + amount));
}
// One of three counters by the result.
void count(uint8_t* rdram, uint32_t record, Result r, Field<uint16_t> won, Field<uint16_t> lost, Field<uint16_t> tied) {
    add(rdram, record, r == Result::win ? won : r == Result::loss ? lost : tied, 1);
}

} // namespace

extern "C" {

// Adds the finished game to one user's career statistics, the team's series totals and the
// user's pak entry.
void func_8006A3B4(uint8_t* rdram, zirera_context* ctx) {
    // Every total below is incremented, not recomputed, so a second call for the same user and
    // game would count that game twice.
    const uint32_t user = arg_u32(ctx, 3);
    // The mask keeps the index at 0 or 1, and flipping that bit gives the opposing team.
    const uint32_t side = static_cast<uint32_t>(get(rdram, user, user_record::team)) & 1u;
    const uint32_t own_team = team_table.at(side), other_team = team_table.at(side ^ 1u);
    const int32_t own = goals_of(rdram, own_team), other = goals_of(rdram, other_team);
    const int32_t difference = own - other;
    const Result r = result_of(own, other);
    // Decided by the opposing team alone: a nonzero user count there makes this game count in the
    // against-users counters as well as in the plain ones.
    const bool against_users = get(rdram, other_team, users_playing) != 0;
    count(rdram, user, r, career::won, career::lost, career::tied);
    if (against_users) count(rdram, user, r, career::won_against_users, career::lost_against_users, career::tied_against_users);
    const int32_t shots = get(rdram, user, user_record::counter_a);
    const int32_t goals = get(rdram, user, user_record::counter_b);
    const int32_t assists = get(rdram, user, user_record::counter_c);
    add(rdram, user, career::shots, shots);
    add(rdram, user, career::goals, goals);
    add(rdram, user, career::assists, assists);
    add(rdram, user, career::goal_difference, difference);
    // A zero series block means the team has no series totals to update. What is added is this
    // user's own goals and assists, not the team score, so calls for several users of one team
    // accumulate.
    const uint32_t block = get(rdram, own_team, team_choice::series_block);
    if (block != 0) {
        add(rdram, block, block_field::goals, goals);
        add(rdram, block, block_field::assists, assists);
    }
    // Without a pak entry the work ends here, with the user record and series block already
    // updated.
    const uint32_t e = get(rdram, user, user_record::pak_block);
    if (e == 0) return;
    count(rdram, e, r, entry::won, entry::lost, entry::tied);
    if (against_users) count(rdram, e, r, entry::won_against_users, entry::lost_against_users, entry::tied_against_users);
    // An extra tally, not a separate one: a win in period 4 raises both won and overtime_won.
    if (get(rdram, match_state, period) >= 4) count(rdram, e, r, entry::overtime_won, entry::overtime_lost, entry::overtime_tied);
    add(rdram, e, entry_shots, shots);
    add(rdram, e, entry::goals, goals);
    add(rdram, e, entry::assists, assists);
    add(rdram, e, entry::goal_difference, difference);
    // The store comes last so that it sees the updated entry. The user's index is recovered from
    // its address, so the pointer must be the start of a user_table record; the third record gives
    // 2.
    call_with(rdram, ctx, kernel::store_user_settings, e, (user - user_table.base) / user_table.stride);
}

// Adds team k's result to a pair record.
void func_8006A6B0(uint8_t* rdram, zirera_context* ctx) {
    // The result is seen from this side: a 4-2 score counts as won for the side with 4 and as lost
    // for the other.
    const uint32_t side = arg_u32(ctx, 0) & 1u, record = arg_u32(ctx, 2);
    const Result r = result_of(goals_of(rdram, team_table.at(side)), goals_of(rdram, team_table.at(side ^ 1u)));
    count(rdram, record, r, pair::won, pair::lost, pair::tied);
}

// The series record of a team after a finished game: the season and playoff record through the
// league engine, or the ladder's results, streaks and stages, and the next opponent's logo.
void func_8006A764(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t team = arg_u32(ctx, 1);
    const uint32_t block = get(rdram, team, team_choice::series_block);
    // Leaving here, or through the non-ladder branch below, keeps stats_logo_pending as it was.
    if (get(rdram, match_state, game_over) == 0 || block == 0) return;
    if (get(rdram, match_state, brelk::game::match_flow::match::state) != kind_ladder) {
        call_with(rdram, ctx, front_end::record_user_game);
        return;
    }
    const uint32_t other_team = team == team_table.at(0) ? team_table.at(1) : team_table.at(0);
    const int32_t own = goals_of(rdram, team), other = goals_of(rdram, other_team);
    // A zero kind skips all result keeping, but the logo step at the end still runs.
    if (get(rdram, block, block_field::kind) != 0) {
        const Result r = result_of(own, other);
        add(rdram, block, block_field::goal_difference, own - other);
        add(rdram, block, r == Result::win ? block_field::won : r == Result::loss ? block_field::lost : block_field::tied, 1);
        // The two streaks exclude each other: each result clears one and lengthens the other. A
        // tie counts as a game without a win, so it also ends a winning streak. Both stop at 255
        // rather than wrap to 0.
        if (r == Result::win) {
            set(rdram, block, block_field::games_without_win, static_cast<uint8_t>(0));
            if (get(rdram, block, block_field::wins_in_a_row) != streak_cap) add(rdram, block, block_field::wins_in_a_row, 1);
        } else {
            set(rdram, block, block_field::wins_in_a_row, static_cast<uint8_t>(0));
            if (get(rdram, block, block_field::games_without_win) != streak_cap) add(rdram, block, block_field::games_without_win, 1);
        }
        if (r == Result::win) {
            // The division table has five bytes per row, indexed by stage: row 2 at stage 3 reads
            // byte 13. The stage is read before it can advance, so the division is the one just
            // played in.
            const uint32_t row = read_u8(rdram, block + 0x29);
            const uint32_t stage = get(rdram, block, block_field::round);
            const uint32_t division = read_u8(rdram, ladder_stage_divisions + 5 * row + stage);
            const int8_t opponent = get(rdram, block, block_field::opponent);
            // Below 26 the opponent field names a team still to be faced. From 26 on it means the
            // ladder is finished.
            if (opponent < ladder_finished) {
                add(rdram, block, block_field::stage_wins, 1);
                // A stage is complete when its wins reach the division's team count. With a count
                // of 6, the sixth win at stage 1 resets stage_wins to 0 and moves round to 2. At
                // stage 3 there is no further stage, so opponent becomes 26 instead.
                if (get(rdram, block, block_field::stage_wins) >= read_u8(rdram, division_team_counts.at(division))) {
                    if (stage == 3) {
                        set(rdram, block, block_field::opponent, ladder_finished);
                    } else {
                        set(rdram, block, block_field::stage_wins, static_cast<uint8_t>(0));
                        set(rdram, block, block_field::round, static_cast<uint8_t>(stage + 1));
                    }
                }
            } else if (opponent < opponent_cap) {
                // After the finish each further win raises the field by one, so three more wins
                // take it from 26 to 29.
                add(rdram, block, block_field::opponent, 1);
            }
            // Reads the field again because the step above may have just set it to 26. The call
            // follows the stage update, so it works from the new round and stage_wins.
            if (get(rdram, block, block_field::opponent) < ladder_finished) call_with(rdram, ctx, ladder_opponent, block);
        }
    }
    // The opponent is read afresh, after any ladder_opponent call. A negative value or a finished
    // ladder loads no logo, yet the pending flag is cleared either way.
    if (get(rdram, stats_logo_pending) != 0) {
        const int8_t opponent = get(rdram, block, block_field::opponent);
        if (opponent >= 0 && opponent < ladder_finished) {
            call_with(rdram, ctx, kernel::load_asset, logo_asset_first + static_cast<uint32_t>(static_cast<int32_t>(opponent)), 0u);
        }
        set(rdram, stats_logo_pending, 0u);
    }
}

} // extern "C"
