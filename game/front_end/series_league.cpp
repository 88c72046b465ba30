// The league engine of the series: the user's next opponent and home team, the user's result,
// the simulated games of the other teams with the series random generator, the rankings, the
// end of a season and its playoff seeding, the best-of-seven playoff rounds and the end of a
// series. Everything here follows from the seed, the schedule stream and the user's results.
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "front_end/services.hpp"
#include "kernel/services.hpp"
#include "mode_screens/services.hpp"

using namespace brelk::game;
using namespace brelk::game::front_end;
namespace block_field = brelk::game::front_end::series_block_field;
namespace league = brelk::game::mode_screens;
namespace choice = brelk::game::mode_screens::team_choice;

namespace {

// These values are compared with match::state. The update after a game has a branch for each, and
// recording a result skips state 0 and the ladder.
constexpr int16_t kind_short_season = 1, kind_long_season = 2, kind_ladder = 3, kind_playoffs = 4;
// Games the user's team must have on the books, with wins, losses and ties added up, before
// season_update closes the season.
constexpr uint32_t short_season_games = 25, long_season_games = 82;
constexpr int32_t regulation_draws = 15, season_overtime_draws = 2;
// Limits for one random draw. With equal places, 0-41 is a visitor goal and 42-93 a home goal, so
// the home team has 52 values against 42. In overtime its range grows to 42-103.
constexpr uint32_t visitor_threshold = 42, home_threshold = 94, overtime_home_threshold = 104;
constexpr uint32_t bracket_group = 8;
constexpr uint8_t series_won = 4;
// Added to the schedule cursor to push it past the rest of the season, so that the simulation
// stops at the season's end marker and not at a user game.
constexpr uint32_t skip_to_season_end = 99;
constexpr uint32_t rank_list_size = 32;

namespace entry_counter {
constexpr Field<uint16_t> completed{0x42};
constexpr Field<uint16_t> division_firsts{0x44};
constexpr Field<uint16_t> group_titles{0x46};
constexpr Field<uint16_t> championships{0x48};
} // namespace entry_counter

int16_t series_kind(const uint8_t* rdram) { return get(rdram, match_flow::match_state, match_flow::match::state); }
uint32_t team_record(uint32_t t) { return players::team_table.at(t & 1u); }
// The mask keeps the result 0 or 1, so it can index the two team records and s ^ 1 is the other
// team.
uint32_t user_side(const uint8_t* rdram) {
    return static_cast<uint32_t>(get(rdram, simulation::user_table.at(get(rdram, series_user)), simulation::user_record::team)) & 1u;
}
uint32_t user_entry(const uint8_t* rdram) {
    return get(rdram, simulation::user_table.at(get(rdram, series_user)), simulation::user_record::pak_block);
}
int32_t team_id(const uint8_t* rdram, uint32_t t) { return get(rdram, team_record(t), choice::team_id); }
int16_t score(const uint8_t* rdram, uint32_t t) { return get(rdram, team_record(t), players::team::score); }

// A standings record starts with three bytes in the order wins, losses, ties. The column values
// used by book() are offsets into the same record and must keep that order.
uint8_t wins(const uint8_t* rdram, int32_t team) { return read_u8(rdram, team_standings.at(static_cast<uint32_t>(team))); }
uint8_t losses(const uint8_t* rdram, int32_t team) { return read_u8(rdram, team_standings.at(static_cast<uint32_t>(team)) + 1); }
uint8_t ties(const uint8_t* rdram, int32_t team) { return read_u8(rdram, team_standings.at(static_cast<uint32_t>(team)) + 2); }
void book(uint8_t* rdram, int32_t team, uint32_t column) {
    const uint32_t a = team_standings.at(static_cast<uint32_t>(team)) + column;
    write_u8(rdram, a, static_cast<uint8_t>(read_u8(rdram, a) + 1));
}
enum : uint32_t { column_win = 0, column_loss = 1, column_tie = 2 };

// The sum is cast back to the field's own type, so it wraps at that width. The amount may be
// negative, as it is for the goal difference after a defeat.
template <typename T>
void add(uint8_t* rdram, uint32_t record, Field<T> field, int32_t amount) {
    set(rdram, record, field, static_cast<T>(get(rdram, record, field) + amount));
}
// A user record whose pak_block is 0 has no entry to count in, and the call then does nothing.
void count_in_entry(uint8_t* rdram, Field<uint16_t> field) {
    const uint32_t entry = user_entry(rdram);
    if (entry != 0) add(rdram, entry, field, 1);
}

// Stream bytes are signed: zero and above are schedule positions, which come in pairs, and
// negative values are single-byte markers.
int8_t stream_at(const uint8_t* rdram, uint32_t position) { return read_s8(rdram, schedule_stream + position); }
// Turns a schedule position into a team id. The stream and series_user_slot hold positions, while
// the standings and the bracket use team ids.
uint8_t order_at(const uint8_t* rdram, int32_t position) { return read_u8(rdram, division_order + static_cast<uint32_t>(position)); }
uint8_t bracket_at(const uint8_t* rdram, uint32_t i) { return read_u8(rdram, playoff_bracket + i); }

uint32_t place_of(const uint8_t* rdram, int32_t team) {
    return get(rdram, league::league_team_at(rdram, static_cast<uint32_t>(team)), league::league_team::place);
}

// Kind 0 is a season without a bracket place, 1 a lost playoff round, 2 a reached goal and 3 a
// title. For kind 2 the detail is 1 for first in the division, 2 for first in the group or a
// ladder milestone, and 0 for another bracket place.
void set_end(uint8_t* rdram, int32_t kind, int32_t detail) {
    set(rdram, series_end_kind, kind);
    set(rdram, series_end_detail, detail);
}

// Ranks division d (or d and d + 1) into a list of words in the frame, returns the count.
uint32_t rank_into(uint8_t* rdram, zirera_context* ctx, uint32_t list, uint32_t division, uint32_t both) {
    // Places past the last ranked team keep this value. It reads as -1 in the comparisons with a
    // team id and becomes 0xFF when seed_group stores it as a byte.
    for (uint32_t k = 0; k < rank_list_size; ++k) write_u32(rdram, list + 4 * k, 0xFFFFFFFFu);
    call_with(rdram, ctx, rank_teams, division, both, list);
    uint32_t n = read_u8(rdram, league::division_team_counts.at(division));
    if (both != 0) n += read_u8(rdram, league::division_team_counts.at(division + 1));
    return n;
}

// The first eight teams of a ranked group become that group's bracket in the block.
void seed_group(uint8_t* rdram, uint32_t block, uint32_t group, uint32_t list) {
    // Writes only the block's copy of the bracket. Group 0 takes bytes 0-7 and group 1 bytes 8-15,
    // so the best team of group 1 lands at byte 8.
    for (uint32_t i = 0; i < bracket_group; ++i) {
        write_u8(rdram, block + block_field::bracket + bracket_group * group + i, static_cast<uint8_t>(read_u32(rdram, list + 4 * i)));
    }
}

// The standings are cleared after each completed round, so during the playoffs these counts belong
// to the current pair alone, and four of either ends it.
bool decided(const uint8_t* rdram, int32_t team) { return wins(rdram, team) == series_won || losses(rdram, team) == series_won; }

// One playoff game of team t's pair, at the home ice of the pair's pattern.
void play_pair_game(uint8_t* rdram, zirera_context* ctx, int32_t t, int32_t o) {
    // Home ice depends on the games already booked for the pair, so it has to be asked again
    // before each game.
    const bool home = call_with(rdram, ctx, playoff_home_ice, t) != 0;
    call_with(rdram, ctx, simulate_game, home ? t : o, home ? o : t);
    set(rdram, day_game_count, static_cast<uint8_t>(get(rdram, day_game_count) + 1));
}

int32_t season_update(uint8_t* rdram, zirera_context* ctx, GuestFrame& frame, int16_t kind, int32_t user) {
    const uint32_t block = current_series_block(rdram);
    const uint32_t length = kind == kind_short_season ? short_season_games : long_season_games;
    // Returns 0 after every game but the last. A short season goes on only when, for example, 14
    // wins, 8 losses and 3 ties make 25.
    if (static_cast<uint32_t>(wins(rdram, user) + losses(rdram, user) + ties(rdram, user)) != length) return 0;
    count_in_entry(rdram, entry_counter::completed);
    set(rdram, schedule_cursor, static_cast<uint16_t>(get(rdram, schedule_cursor) + skip_to_season_end));
    // The other teams' remaining games must be booked before any ranking below, or the seeding
    // would rest on unfinished standings.
    call_with(rdram, ctx, simulate_other_games);
    // The list starts right after the 0x18 bytes kept free in the caller's frame, whose size
    // allows for exactly 32 words here.
    const uint32_t list = frame.local(0x18);
    const uint32_t division = get(rdram, league::league_team_at(rdram, static_cast<uint32_t>(user)), league::league_team::division);
    int outcome = 0;
    rank_into(rdram, ctx, list, division, 0);
    if (static_cast<int32_t>(read_u32(rdram, list)) == user) {
        outcome = 1;
        count_in_entry(rdram, entry_counter::division_firsts);
    }
    // Divisions 0 and 1 form group 0, and 2 and 3 form group 1. For division 3 the calls below
    // rank 2 and 3 together as group 1, then 0 and 1 as group 0.
    const uint32_t group = division >> 1;
    rank_into(rdram, ctx, list, division & ~1u, 1);
    seed_group(rdram, block, group, list);
    // First in the group replaces first in the division as the outcome, though the division title
    // has already been counted.
    if (static_cast<int32_t>(read_u32(rdram, list)) == user) outcome = 2;
    // Must run before the next ranking, which overwrites the same list with the other group's
    // teams.
    if (outcome == 0) {
        for (uint32_t i = 0; i < bracket_group; ++i) {
            if (static_cast<int32_t>(read_u32(rdram, list + 4 * i)) == user) outcome = 3;
        }
    }
    rank_into(rdram, ctx, list, 2 * (group ^ 1u), 1);
    seed_group(rdram, block, group ^ 1u, list);
    switch (outcome) {
    case 1: set_end(rdram, 2, 1); return 1;
    case 2: set_end(rdram, 2, 2); return 1;
    case 3: set_end(rdram, 2, 0); return 1;
    default: set_end(rdram, 0, 0); return -1;
    }
}

int32_t ladder_update(uint8_t* rdram) {
    const uint32_t block = current_series_block(rdram);
    const uint32_t side = user_side(rdram);
    const int8_t opponent = get(rdram, block, block_field::opponent);
    // A milestone only: it sets the end kind but the function still returns 0, unless the opponent
    // is also 30, in which case the title below replaces it.
    if (((get(rdram, block, block_field::round) == 2 && get(rdram, block, block_field::stage_wins) == 0) || opponent == 26) &&
        score(rdram, side) > score(rdram, side ^ 1u)) {
        set_end(rdram, 2, 2);
    }
    if (opponent == 30) {
        count_in_entry(rdram, entry_counter::completed);
        count_in_entry(rdram, entry_counter::championships);
        set_end(rdram, 3, 0);
        set(rdram, series_title_flag, static_cast<uint8_t>(0));
        return -1;
    }
    return 0;
}

int32_t playoff_update(uint8_t* rdram, zirera_context* ctx, int32_t user) {
    const uint32_t block = current_series_block(rdram);
    const uint32_t round = get(rdram, block, block_field::round);
    // Teams left in each group: 8, 4, 2 and 1 for rounds 0 to 3. In the final per_group / 2 is 0,
    // so the loop below simulates nothing and only the user's pair plays.
    const uint32_t per_group = round <= 3 ? 1u << (3 - round) : 1u;
    const bool user_decided = decided(rdram, user);
    set(rdram, day_game_count, static_cast<uint8_t>(0));
    for (uint32_t g = 0; g < 2; ++g) {
        for (uint32_t i = 0; i < per_group / 2; ++i) {
            // Walking the first half of the places meets each pair once, because the opponent sits
            // in the mirrored second half.
            const int32_t t = bracket_at(rdram, bracket_group * g + i);
            const int32_t o = static_cast<int32_t>(call_with(rdram, ctx, playoff_opponent, t));
            // The user's pair is booked by func_8007DE4C from the real score, so it must not be
            // simulated here as well.
            if (t == user || o == user || decided(rdram, t)) continue;
            // Normally each pair plays one game for each user game. Once the user's pair is
            // decided, the loop below plays the others to the end, since the next bracket needs
            // every winner. A pair standing 2-2 then gets two or three more games.
            play_pair_game(rdram, ctx, t, o);
            while (user_decided && !decided(rdram, t)) play_pair_game(rdram, ctx, t, o);
        }
    }
    if (!user_decided) return 0;
    if (losses(rdram, user) == series_won) {
        set_end(rdram, 1, 0);
        return -1;
    }
    // Winning the final ends the series. The title flag is bit 7 of playoff_lost, above the low
    // bits where the lost games are counted.
    if (round == 3) {
        count_in_entry(rdram, entry_counter::championships);
        set_end(rdram, 3, 0);
        set(rdram, series_title_flag, static_cast<uint8_t>((get(rdram, block, block_field::playoff_lost) >> 7) & 1));
        return -1;
    }
    if (round == 2) count_in_entry(rdram, entry_counter::group_titles);
    // The round's winners move to the front of their groups, in their order.
    for (uint32_t g = 0; g < 2; ++g) {
        uint8_t moved[bracket_group];
        uint32_t n = 0;
        // Pass 0 collects the winners and pass 1 the losers, each in bracket order. If places 0,
        // 2, 3 and 6 win round 0, the new order is 0, 2, 3, 6, 1, 4, 5, 7, and old place 0 meets
        // old place 6 next.
        for (uint32_t pass = 0; pass < 2; ++pass) {
            for (uint32_t i = 0; i < per_group; ++i) {
                const uint8_t t = bracket_at(rdram, bracket_group * g + i);
                if ((wins(rdram, t) == series_won) == (pass == 0)) moved[n++] = t;
            }
        }
        for (uint32_t i = 0; i < per_group; ++i) {
            // The working bracket is the one playoff_opponent reads, and the block holds a second
            // copy. Both must change together to stay in step.
            write_u8(rdram, playoff_bracket + bracket_group * g + i, moved[i]);
            write_u8(rdram, block + block_field::bracket + bracket_group * g + i, moved[i]);
        }
    }
    set(rdram, block, block_field::seed,
        static_cast<uint16_t>((read_u8(rdram, series_rng.at(0)) << 8) | read_u8(rdram, series_rng.at(1))));
    call_with(rdram, ctx, build_division_order);
    // Must come after the sorting above, which reads the wins, and before the next round's first
    // game, since decided() and home ice count from zero in each round.
    fill_bytes(rdram, team_standings, 0, team_standings.stride * team_standings.count);
    set(rdram, block, block_field::round_won, static_cast<uint8_t>(0));
    set(rdram, block, block_field::round_lost, static_cast<uint8_t>(0));
    set(rdram, block, block_field::round, static_cast<uint8_t>(round + 1));
    return 0;
}

} // namespace

extern "C" {

// Team t's opponent in the current playoff round: places 0-7 of a group meet as 0-7, 1-6, 2-5,
// 3-4 in round 0, then 0-3, 1-2, then 0-1; the final pairs the two groups' first teams.
void func_80077E04(uint8_t* rdram, zirera_context* ctx) {
    const uint8_t team = static_cast<uint8_t>(arg_u32(ctx, 0));
    const uint32_t round = get(rdram, current_series_block(rdram), block_field::round);
    // The bracket is searched by team id across both groups; the position gives the group and the
    // place within it.
    for (uint32_t k = 0; k < 2 * bracket_group; ++k) {
        if (bracket_at(rdram, k) != team) continue;
        const uint32_t g = k / bracket_group, i = k % bracket_group;
        if (round >= 3) {
            set_result(ctx, static_cast<uint32_t>(bracket_at(rdram, bracket_group * (g ^ 1u))));
        } else {
            // Mirrors the place within the teams still in the round, so i must be below that
            // number. In round 1, position 9 is group 1, place 1, and 3 - 1 gives place 2,
            // position 10.
            set_result(ctx, static_cast<uint32_t>(bracket_at(rdram, bracket_group * g + ((1u << (3 - round)) - 1 - i))));
        }
        return;
    }
    // A team outside the bracket has no opponent.
    set_result(ctx, -1);
}

// Ranks a division (or the two divisions of a group) by points, then wins, then the user's team,
// then fewer losses; equal teams keep their order.
void func_8007AA1C(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t division = arg_u32(ctx, 0), both = arg_u32(ctx, 1), list = arg_u32(ctx, 2);
    uint32_t n = read_u8(rdram, league::division_team_counts.at(division));
    if (both == 1) n += read_u8(rdram, league::division_team_counts.at(division + 1));
    // With no teams to rank the caller's list is left untouched.
    if (n == 0) return;
    const int32_t user = team_id(rdram, user_side(rdram));
    // The start offsets point into one packed list of team ids. Ranking two divisions reads
    // straight on, so the second division's teams must directly follow the first's.
    const uint32_t first = division_ordered_teams + read_u32(rdram, division_starts + 4 * division);
    // A win is worth two points and a tie one, so 10 wins and 3 ties make 23.
    auto points = [&](int32_t t) { return 2 * wins(rdram, t) + ties(rdram, t); };
    // Insertion sort on the output list: a team that ranks ahead takes the slot, and the displaced
    // one is carried on down. If t falls between 5 and 9 in the list 5, 9, it is written over 9,
    // and 9 goes into the new last slot.
    for (uint32_t i = 0; i < n; ++i) {
        int32_t t = read_s8(rdram, first + i);
        for (uint32_t j = 0; j < i; ++j) {
            const int32_t e = static_cast<int32_t>(read_u32(rdram, list + 4 * j));
            const int kt = points(t), ke = points(e);
            // Equal points and equal wins also mean equal ties, so losses can differ only between
            // teams that have played different numbers of games.
            const bool before = ke < kt || (ke == kt && wins(rdram, e) < wins(rdram, t)) ||
                                (ke == kt && wins(rdram, e) == wins(rdram, t) &&
                                 (t == user || losses(rdram, t) < losses(rdram, e)));
            if (before) {
                write_u32(rdram, list + 4 * j, static_cast<uint32_t>(t));
                t = e;
            }
        }
        write_u32(rdram, list + 4 * i, static_cast<uint32_t>(t));
    }
}

// Simulates one game of home team h against visiting team v and books it.
void func_8007B1F4(uint8_t* rdram, zirera_context* ctx) {
    const int32_t home = arg_s32(ctx, 0), visitor = arg_s32(ctx, 1);
    // A home team with the larger place number gives the visitor a wider goal range. Places 10 at
    // home and 4 away give d = 6 and a limit of 60, leaving the home team 60-93. d must be at
    // least -14, because the limit is stored unsigned.
    const int32_t d = static_cast<int32_t>(place_of(rdram, home)) - static_cast<int32_t>(place_of(rdram, visitor));
    const uint16_t a = static_cast<uint16_t>(visitor_threshold + 3 * d);
    const uint16_t b = home_threshold, b_overtime = overtime_home_threshold;
    int32_t visitor_goals = 0, home_goals = 0;
    // Each draw is at most one goal. The number and order of draws fix the state of the series
    // generator for every later game, so changing either changes all results that follow.
    for (int32_t k = 0; k < regulation_draws; ++k) {
        const uint16_t r = static_cast<uint16_t>(call_with(rdram, ctx, series_random_byte));
        if (r < a) ++visitor_goals;
        else if (r < b) ++home_goals;
    }
    const bool playoffs = series_kind(rdram) == kind_playoffs;
    // The first goal ends overtime. A season game gets two draws and may stay tied, while a
    // playoff game draws until someone scores, so it can't book a tie.
    for (int32_t k = 0; visitor_goals == home_goals && (playoffs || k < season_overtime_draws); ++k) {
        const uint16_t r = static_cast<uint16_t>(call_with(rdram, ctx, series_random_byte));
        if (r < a) ++visitor_goals;
        else if (r < b_overtime) ++home_goals;
    }
    // The day's table holds 13 games; further games of a day are booked but not shown.
    const uint32_t game = get(rdram, day_game_count);
    // The visitor's goals come first in an entry. This function doesn't advance day_game_count;
    // the caller does so after each game.
    if (game < day_scores.count) {
        write_u8(rdram, day_scores.at(game), static_cast<uint8_t>(visitor_goals));
        write_u8(rdram, day_scores.at(game) + 1, static_cast<uint8_t>(home_goals));
    }
    if (visitor_goals > home_goals) {
        book(rdram, visitor, column_win);
        book(rdram, home, column_loss);
    } else if (home_goals > visitor_goals) {
        book(rdram, home, column_win);
        book(rdram, visitor, column_loss);
    } else {
        book(rdram, home, column_tie);
        book(rdram, visitor, column_tie);
    }
}

// Simulates the other teams' scheduled games day by day up to the user's game, or up to the
// season's end marker.
void func_8007B460(uint8_t* rdram, zirera_context* ctx) {
    const int16_t kind = series_kind(rdram);
    const uint8_t user_slot = get(rdram, series_user_slot);
    // Each pass plays one whole day. The schedule cursor stands just after the user's pair, so the
    // other games later on that day are played too.
    while (get(rdram, sim_cursor) < get(rdram, schedule_cursor)) {
        set(rdram, day_game_count, static_cast<uint8_t>(0));
        // 0xFF marks the entries of games not played on this day.
        fill_bytes(rdram, day_scores, 0xFF, day_scores.stride * day_scores.count);
        set(rdram, day_start, get(rdram, sim_cursor));
        for (;;) {
            uint16_t cursor = get(rdram, sim_cursor);
            const int8_t x = stream_at(rdram, cursor++);
            set(rdram, sim_cursor, cursor);
            if (x >= 0) {
                const int8_t y = stream_at(rdram, cursor++);
                set(rdram, sim_cursor, cursor);
                // The user's own game is stepped over, with both bytes already consumed; its
                // result is booked from the real score.
                if (x != user_slot && y != user_slot) {
                    // The second position of a pair is the home team, the first the visitor, while
                    // simulate_game takes the home team first.
                    call_with(rdram, ctx, simulate_game, static_cast<uint32_t>(order_at(rdram, y)), static_cast<uint32_t>(order_at(rdram, x)));
                    set(rdram, day_game_count, static_cast<uint8_t>(get(rdram, day_game_count) + 1));
                }
                continue;
            }
            // The cursor goes back onto the marker, so a later call reads it again and stops at
            // once. A long season passes over the short season's marker and keeps reading.
            if ((x == short_season_end && kind == kind_short_season) || (x == long_season_end && kind == kind_long_season)) {
                set(rdram, sim_cursor, static_cast<uint16_t>(cursor - 1));
                return;
            }
            if (x == schedule_day_end) break;
        }
    }
}

// 1 when team t plays at home in its next playoff game: the team met first in the bracket has
// home ice in games 1, 2, 5 and 7.
void func_8007BAFC(uint8_t* rdram, zirera_context* ctx) {
    const int32_t team = arg_s32(ctx, 0);
    const int32_t opponent = static_cast<int32_t>(call_with(rdram, ctx, playoff_opponent, team));
    uint32_t first = 0;
    // The lower bracket position wins the advantage. In the final this is always the team from
    // group 0, whose places are searched first.
    for (uint32_t k = 0; k < 2 * bracket_group; ++k) {
        const int32_t t = bracket_at(rdram, k);
        if (t == team) {
            first = 1;
            break;
        }
        if (t == opponent) break;
    }
    const uint32_t games = wins(rdram, team) + losses(rdram, team);
    uint32_t home = first;
    // The count is of games already played, so 2, 3 and 5 stand for games 3, 4 and 6. At 2-1 the
    // favored team gets 0 for game 4 and its opponent gets 1.
    if (games < 7 && (games == 2 || games == 3 || games == 5)) home = 1 - first;
    set_result(ctx, home);
}

// The update after each of the user's games: the end of a season and its playoff seeding, the
// ladder's milestones and title, and the other playoff pairs with the end of a round.
void func_8007BBE8(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x18 + 4 * rank_list_size);
    set(rdram, series_end_kind, -1);
    // The end kind starts at -1 for each update, so it keeps that value when the game just played
    // brings no milestone and no end.
    const int32_t user = team_id(rdram, user_side(rdram));
    const int16_t kind = series_kind(rdram);
    int32_t result = 0;
    switch (kind) {
    case kind_short_season:
    case kind_long_season: result = season_update(rdram, ctx, frame, kind, user); break;
    case kind_ladder: result = ladder_update(rdram); break;
    case kind_playoffs: result = playoff_update(rdram, ctx, user); break;
    default: break;
    }
    set_result(ctx, result);
}

// Sets up the user's next game: the opponent and who is at home.
void func_8007CA7C(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t s = user_side(rdram);
    const uint32_t own = team_record(s), other = team_record(s ^ 1u);
    set(rdram, own, choice::goalie_shown, 0);
    set(rdram, other, choice::goalie_shown, 0);
    const int16_t kind = series_kind(rdram);
    if (kind == kind_short_season || kind == kind_long_season) {
        const uint8_t slot = get(rdram, series_user_slot);
        uint16_t cursor = get(rdram, schedule_cursor);
        int8_t x, y = -1;
        for (;;) {
            x = stream_at(rdram, cursor++);
            // A marker takes one byte and has no partner, so only the cursor moves on. Reading a
            // second byte here would shift every pair after it.
            if (x < 0) continue;
            y = stream_at(rdram, cursor++);
            // The cursor is left just after the pair, which makes the next call find the following
            // game and gives func_8007B460 its limit.
            if (x == slot || y == slot) break;
        }
        set(rdram, schedule_cursor, cursor);
        set(rdram, other, choice::line, 0);
        int32_t user_position = x, other_position = y;
        // Position x is the visitor and plays on side 0, y is at home on side 1. The user's team
        // keeps its record and takes the side the schedule gives it.
        if (order_at(rdram, x) == static_cast<uint8_t>(get(rdram, own, choice::team_id))) {
            set(rdram, own, choice::side, 0);
            set(rdram, other, choice::side, 1);
            set(rdram, other, choice::team_id, static_cast<int8_t>(order_at(rdram, y)));
        } else {
            set(rdram, own, choice::side, 1);
            set(rdram, other, choice::side, 0);
            set(rdram, other, choice::team_id, static_cast<int8_t>(order_at(rdram, x)));
            user_position = y;
            other_position = x;
        }
        // Schedule positions are stored here, not team ids, indexed by team record and not by
        // side.
        write_u8(rdram, series_pair.at(s), static_cast<uint8_t>(user_position));
        write_u8(rdram, series_pair.at(s ^ 1u), static_cast<uint8_t>(other_position));
    } else if (kind == kind_ladder) {
        set(rdram, own, choice::side, 1);
        set(rdram, other, choice::line, 0);
        set(rdram, other, choice::side, 0);
        set(rdram, other, choice::team_id, get(rdram, current_series_block(rdram), block_field::opponent));
    } else if (kind == kind_playoffs) {
        const int32_t user = get(rdram, own, choice::team_id);
        set(rdram, other, choice::team_id, static_cast<int8_t>(call_with(rdram, ctx, playoff_opponent, user)));
        set(rdram, other, choice::line, 0);
        const bool home = call_with(rdram, ctx, playoff_home_ice, user) != 0;
        set(rdram, own, choice::side, static_cast<int8_t>(home ? 1 : 0));
        set(rdram, other, choice::side, static_cast<int8_t>(home ? 0 : 1));
    }
}

// Records the finished game of the user's team: the result history, the block's counters and
// the standings.
void func_8007DE4C(uint8_t* rdram, zirera_context*) {
    const int16_t kind = series_kind(rdram);
    if (kind == 0 || kind == kind_ladder) return;
    const uint32_t block = current_series_block(rdram);
    const uint32_t s = user_side(rdram);
    const int16_t g0 = score(rdram, 0), g1 = score(rdram, 1);
    // t names the winning team record, or 2 for a tie. q is the same seen by the user: 0 won, 1
    // lost, 2 tied. With the user on record 1 and a score of 2 to 3, t is 1 and q is 0.
    const uint32_t t = g1 < g0 ? 0 : g1 > g0 ? 1 : 2;
    uint32_t q = t;
    if (s == 1 && q < 2) q ^= 1;
    if (kind == kind_short_season || kind == kind_long_season) {
        // n must be taken before the counters below are raised. Each byte holds four games, the
        // earliest in the top bits. For n = 5 the code is written to byte 1 with shift 4, so a
        // loss sets those two bits to 01.
        const uint32_t n = get(rdram, block, block_field::won) + get(rdram, block, block_field::lost) + get(rdram, block, block_field::tied);
        const uint32_t shift = (3 - n % 4) * 2;
        const uint32_t at = block + n / 4;
        write_u8(rdram, at, static_cast<uint8_t>((read_u8(rdram, at) & ~(3u << shift)) | (q << shift)));
    }
    add(rdram, block, block_field::goal_difference, score(rdram, s) - score(rdram, s ^ 1u));
    if (q == 0) {
        add(rdram, block, block_field::won, 1);
        add(rdram, block, block_field::wins_in_a_row, 1);
        set(rdram, block, block_field::games_without_win, static_cast<uint8_t>(0));
        if (kind == kind_playoffs) {
            add(rdram, block, block_field::playoff_won, 1);
            add(rdram, block, block_field::round_won, 1);
        }
    } else if (q == 1) {
        add(rdram, block, block_field::lost, 1);
        if (kind == kind_playoffs) {
            add(rdram, block, block_field::playoff_lost, 1);
            add(rdram, block, block_field::round_lost, 1);
        }
        set(rdram, block, block_field::wins_in_a_row, static_cast<uint8_t>(0));
        // A tie also extends the run without a win and ends the winning streak, just as a loss
        // does.
        add(rdram, block, block_field::games_without_win, 1);
    } else {
        add(rdram, block, block_field::tied, 1);
        set(rdram, block, block_field::wins_in_a_row, static_cast<uint8_t>(0));
        add(rdram, block, block_field::games_without_win, 1);
    }
    // The standings are booked for both teams by id, from t and not q. The season length check and
    // decided() read these counts, so this must run before func_8007BBE8.
    const int32_t a = team_id(rdram, 0), b = team_id(rdram, 1);
    if (t == 0) {
        book(rdram, a, column_win);
        book(rdram, b, column_loss);
    } else if (t == 1) {
        book(rdram, a, column_loss);
        book(rdram, b, column_win);
    } else if (kind != kind_playoffs) {
        book(rdram, a, column_tie);
        book(rdram, b, column_tie);
    }
}

} // extern "C"
