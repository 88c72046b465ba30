// The penalty list: entries made from the calls of a stoppage, their clocks while play runs, the
// release of players whose penalty is over, the held third penalty of a team, the cut after a
// goal against a short-handed team, and the regroup per team for the HUD and the front end.
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "kernel/services.hpp"
#include "match_flow/services.hpp"
#include "players/services.hpp"
#include "simulation/services.hpp"
#include "front_end/services.hpp"

using namespace brelk::game;
using namespace brelk::game::match_flow;
namespace teams = brelk::game::players;
namespace users = brelk::game::simulation;
namespace menus = brelk::game::front_end;

namespace {

// Minutes of penalty by call class (ROM data); a class lasts minutes x period length / 20 seconds.
constexpr uint32_t class_two = 2;

// The user statistics record a user record names at +0x18.
namespace user_statistics {
constexpr Field<uint16_t> penalties{0x4A};
constexpr Field<float> penalty_seconds{0x5C};
} // namespace user_statistics

uint32_t head(const uint8_t* rdram) { return get(rdram, penalty_pool, penalty_list::head); }
uint32_t next_of(const uint8_t* rdram, uint32_t e) { return get(rdram, e, penalty_entry::next); }
uint32_t player_of(const uint8_t* rdram, uint32_t e) { return get(rdram, e, penalty_entry::player); }
int32_t team_of(const uint8_t* rdram, uint32_t e) { return get(rdram, player_of(rdram, e), teams::player::team); }
float seconds_of(const uint8_t* rdram, uint32_t e) { return get(rdram, e, penalty_entry::seconds); }
uint8_t flags_of(const uint8_t* rdram, uint32_t e) { return get(rdram, e, penalty_entry::flags); }
void set_flags(uint8_t* rdram, uint32_t e, uint8_t flags) { set(rdram, e, penalty_entry::flags, flags); }
bool counts(const uint8_t* rdram, uint32_t e) { return (flags_of(rdram, e) & penalty_coincidental) == 0; }
bool player_boxed(const uint8_t* rdram, uint32_t e) {
    return get(rdram, player_of(rdram, e), teams::player::control) == teams::control_boxed;
}
uint8_t player_flags(const uint8_t* rdram, uint32_t p) { return get(rdram, p, teams::player::penalty_flags); }
void set_player_flags(uint8_t* rdram, uint32_t p, uint8_t flags) { set(rdram, p, teams::player::penalty_flags, flags); }

// Seconds of one call of a class, as the game computes them in single precision.
float class_seconds(const uint8_t* rdram, uint32_t call_class) {
    const float minutes = static_cast<float>(read_u8(rdram, class_minutes + call_class));
    return minutes * get(rdram, menus::game_options, menus::game_option::period_length) / 20.0f;
}

} // namespace

extern "C" {

void func_800746D0(uint8_t* rdram, zirera_context* ctx);
void func_800747C4(uint8_t* rdram, zirera_context* ctx);
void func_800749BC(uint8_t* rdram, zirera_context* ctx);

// Face-off re-evaluation of a team's entries: with three or more counting penalties every entry
// withholds release; otherwise only the counting entries of players not in the box do.
void func_800745B8(uint8_t* rdram, zirera_context* ctx) {
    const int32_t team = arg_s32(ctx, 0);
    int32_t n = 0;
    for (uint32_t e = head(rdram); e != 0; e = next_of(rdram, e)) {
        if (team_of(rdram, e) == team && counts(rdram, e)) ++n;
    }
    if (n >= 3) {
        for (uint32_t e = head(rdram); e != 0; e = next_of(rdram, e)) {
            if (team_of(rdram, e) == team) set_flags(rdram, e, flags_of(rdram, e) | penalty_withheld);
        }
        return;
    }
    for (uint32_t e = head(rdram); e != 0; e = next_of(rdram, e)) {
        if (team_of(rdram, e) != team || !counts(rdram, e)) continue;
        if (player_boxed(rdram, e)) set_flags(rdram, e, flags_of(rdram, e) & ~penalty_withheld);
        else set_flags(rdram, e, flags_of(rdram, e) | penalty_withheld);
    }
}

// Release check of a team: once none of its counting penalties runs, its expired entries of
// players in the box may release them.
void func_800746D0(uint8_t* rdram, zirera_context* ctx) {
    const int32_t team = arg_s32(ctx, 0);
    for (uint32_t e = head(rdram); e != 0; e = next_of(rdram, e)) {
        if (team_of(rdram, e) == team && seconds_of(rdram, e) > 0.0f && counts(rdram, e)) return;
    }
    for (uint32_t e = head(rdram); e != 0; e = next_of(rdram, e)) {
        if (team_of(rdram, e) == team && seconds_of(rdram, e) <= 0.0f && player_boxed(rdram, e)) {
            set_flags(rdram, e, flags_of(rdram, e) & ~penalty_withheld);
        }
    }
}

// Starts the clock of the team's first held penalty.
void func_800747C4(uint8_t* rdram, zirera_context* ctx) {
    const int32_t team = arg_s32(ctx, 0);
    for (uint32_t e = head(rdram); e != 0; e = next_of(rdram, e)) {
        if (team_of(rdram, e) == team && (flags_of(rdram, e) & penalty_held) != 0) {
            set_flags(rdram, e, flags_of(rdram, e) & ~penalty_held);
            return;
        }
    }
}

// Expiry of an entry whose clock has run out: it stops at 0.0, the team's first held penalty
// starts and the team's releases are re-checked.
void func_800749BC(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t e = arg_u32(ctx, 0);
    if (seconds_of(rdram, e) > 0.0f) return;
    set(rdram, e, penalty_entry::seconds, 0.0f);
    const int32_t team = team_of(rdram, e);
    set_arg(ctx, 0, static_cast<uint32_t>(team));
    func_800747C4(rdram, ctx);
    set_arg(ctx, 0, static_cast<uint32_t>(team));
    func_800746D0(rdram, ctx);
}

// The penalty clocks of a frame of play; an expired entry whose release is not withheld frees
// its player (who then skates back) and leaves the list.
void func_80074F3C(uint8_t* rdram, zirera_context* ctx) {
    uint32_t kept = 0;
    uint32_t e = head(rdram);
    while (e != 0) {
        const uint32_t following = next_of(rdram, e);
        const uint32_t p = player_of(rdram, e);
        if (seconds_of(rdram, e) > 0.0f) {
            if ((flags_of(rdram, e) & penalty_held) == 0) {
                set(rdram, e, penalty_entry::seconds, seconds_of(rdram, e) - get(rdram, kernel::frame_time));
                set_arg(ctx, 0, e);
                func_800749BC(rdram, ctx);
            }
            kept = e;
        } else if ((flags_of(rdram, e) & penalty_withheld) != 0 || !player_boxed(rdram, e) ||
                   (player_flags(rdram, p) & player_released) != 0) {
            kept = e;
        } else {
            set_player_flags(rdram, p, player_flags(rdram, p) | player_released);
            if (kept == 0) set(rdram, penalty_pool, penalty_list::head, following);
            else set(rdram, kept, penalty_entry::next, following);
            if (following == 0) set(rdram, penalty_pool, penalty_list::tail, kept);
            set(rdram, e, penalty_entry::next, free_block);
        }
        e = following;
    }
}

// Goal cut: a goal against a team with fewer players in play takes one class-2 duration off its
// first cuttable penalty; otherwise the team's first delayed class-2 call is cancelled.
void func_800750A0(uint8_t* rdram, zirera_context* ctx) {
    const int32_t team = arg_s32(ctx, 0);
    const uint32_t other = team == 0 ? 1u : 0u;
    const int8_t own_count = get(rdram, teams::team_table.at(static_cast<uint32_t>(team)), teams::team::players_in_play);
    const int8_t other_count = get(rdram, teams::team_table.at(other), teams::team::players_in_play);
    if (own_count < other_count) {
        for (uint32_t e = head(rdram); e != 0; e = next_of(rdram, e)) {
            if (get(rdram, e, penalty_entry::class_two_calls) == 0 || team_of(rdram, e) != team) continue;
            if (!player_boxed(rdram, e) || (player_flags(rdram, player_of(rdram, e)) & player_released) != 0) continue;
            if (seconds_of(rdram, e) <= 0.0f) return;
            set(rdram, e, penalty_entry::class_two_calls,
                static_cast<uint8_t>(get(rdram, e, penalty_entry::class_two_calls) - 1));
            set(rdram, e, penalty_entry::seconds, seconds_of(rdram, e) - class_seconds(rdram, class_two));
            set_arg(ctx, 0, e);
            func_800749BC(rdram, ctx);
            return;
        }
        return;
    }
    const uint32_t delayed = get(rdram, delayed_call_count);
    for (uint32_t i = 0; i < delayed; ++i) {
        const uint32_t call = call_table.at(i);
        if (get(rdram, get(rdram, call, infraction_call::player), teams::player::team) == team &&
            get(rdram, call, infraction_call::call_class) == class_two) {
            set(rdram, call, infraction_call::call_class, uint8_t{0});
            return;
        }
    }
}

// Marks every entry of the team as withholding release.
void func_8007576C(uint8_t* rdram, zirera_context* ctx) {
    const int32_t team = arg_s32(ctx, 0);
    for (uint32_t e = head(rdram); e != 0; e = next_of(rdram, e)) {
        if (team_of(rdram, e) == team) set_flags(rdram, e, flags_of(rdram, e) | penalty_withheld);
    }
}

// Adds a call with penalty time: it extends the player's entry for the same roster place or makes
// a new one, held when two of the team's counting penalties already run.
void func_800757C0(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t call = arg_u32(ctx, 0);
    const uint16_t call_seconds = get(rdram, call, infraction_call::seconds);
    if (call_seconds == 0) return;
    const uint32_t p = get(rdram, call, infraction_call::player);
    const int32_t t = get(rdram, p, teams::player::team);
    const uint32_t team = teams::team_table.at(static_cast<uint32_t>(t));
    set(rdram, team, teams::team::half_3448, static_cast<int16_t>(get(rdram, team, teams::team::half_3448) + 1));

    const int32_t u = get(rdram, p, teams::player::user);
    if (u >= 0 && get(rdram, match_state, match::mode) == 0) {
        const uint32_t statistics = get(rdram, users::user_table.at(static_cast<uint32_t>(u)), users::user_record::pak_block);
        if (statistics != 0) {
            set(rdram, statistics, user_statistics::penalties,
                static_cast<uint16_t>(get(rdram, statistics, user_statistics::penalties) + 1));
            set(rdram, statistics, user_statistics::penalty_seconds,
                get(rdram, statistics, user_statistics::penalty_seconds) + static_cast<float>(call_seconds));
        }
    }

    const int8_t position = get(rdram, p, teams::player::position);
    const int8_t line = get(rdram, p, teams::player::line);
    const uint8_t call_class = get(rdram, call, infraction_call::call_class);
    const uint8_t coincidental = get(rdram, call, infraction_call::coincidental);
    for (uint32_t x = head(rdram); x != 0; x = next_of(rdram, x)) {
        if (player_of(rdram, x) != p || static_cast<int8_t>(get(rdram, x, penalty_entry::position)) != position ||
            (flags_of(rdram, x) >> penalty_line_shift) != line) {
            continue;
        }
        set(rdram, x, penalty_entry::seconds, seconds_of(rdram, x) + static_cast<float>(call_seconds));
        if (coincidental != 0) {
            set_flags(rdram, x, flags_of(rdram, x) | coincidental);
            if ((player_flags(rdram, p) & player_to_box) != 0) {
                set_player_flags(rdram, p, static_cast<uint8_t>((player_flags(rdram, p) & ~player_to_box) | player_substituted));
            }
        }
        if (call_class == class_two) {
            set(rdram, x, penalty_entry::class_two_calls, static_cast<uint8_t>(get(rdram, x, penalty_entry::class_two_calls) + 1));
        } else {
            set(rdram, x, penalty_entry::other_calls, static_cast<uint8_t>(get(rdram, x, penalty_entry::other_calls) + 1));
        }
        return;
    }

    const uint32_t e = call_with(rdram, ctx, kernel::take_block, penalty_pool);
    if (e == 0) return;
    set(rdram, e, penalty_entry::player, p);
    set(rdram, e, penalty_entry::seconds, static_cast<float>(call_seconds));
    set(rdram, e, penalty_entry::class_two_calls, static_cast<uint8_t>(call_class == class_two ? 1 : 0));
    set(rdram, e, penalty_entry::other_calls, static_cast<uint8_t>(call_class == class_two ? 0 : 1));
    set(rdram, e, penalty_entry::position, static_cast<uint8_t>(position));
    set_flags(rdram, e, static_cast<uint8_t>((static_cast<uint32_t>(line) << penalty_line_shift) | coincidental));

    int32_t running = 0;
    for (uint32_t x = head(rdram); x != 0; x = next_of(rdram, x)) {
        if (team_of(rdram, x) == t && seconds_of(rdram, x) > 0.0f && counts(rdram, x)) ++running;
    }
    if (running >= 2) {
        set_flags(rdram, e, flags_of(rdram, e) | penalty_held);
        write_u8(rdram, stacked_penalty_flags.at(static_cast<uint32_t>(t)), 1);
    }
    call_with(rdram, ctx, kernel::append_node, penalty_pool, e);

    if (get(rdram, team, teams::team::players_in_play) < 4 || (flags_of(rdram, e) & (penalty_coincidental | penalty_held)) != 0) {
        set_player_flags(rdram, p, player_flags(rdram, p) | player_substituted);
    } else {
        set_player_flags(rdram, p, player_flags(rdram, p) | player_to_box);
    }
}

// Regroups the list per team in display order: running entries before held ones, each group by
// ascending seconds, ties in list order. At most twelve entries a team are kept.
void func_80075CCC(uint8_t* rdram, zirera_context*) {
    fill_bytes(rdram, team_penalty_order.base, 0, 2 * team_penalty_order.stride);
    uint32_t count[2] = {0, 0};
    uint32_t arrival[2][team_penalty_order_length];
    for (uint32_t e = head(rdram); e != 0; e = next_of(rdram, e)) {
        const uint32_t t = static_cast<uint32_t>(team_of(rdram, e)) & 1u;
        if (count[t] == team_penalty_order_length) continue;
        write_u32(rdram, team_penalty_order.at(t) + 4 * count[t], e);
        arrival[t][count[t]] = count[t];
        ++count[t];
    }
    for (uint32_t t = 0; t < 2; ++t) {
        const uint32_t row = team_penalty_order.at(t);
        const uint32_t n = count[t];
        for (uint32_t i = 0; i + 1 < n; ++i) {
            for (uint32_t j = i + 1; j < n; ++j) {
                const uint32_t a = read_u32(rdram, row + 4 * i), b = read_u32(rdram, row + 4 * j);
                const bool a_held = (flags_of(rdram, a) & penalty_held) != 0;
                const bool b_held = (flags_of(rdram, b) & penalty_held) != 0;
                bool b_first;
                if (a_held && !b_held) {
                    b_first = true;
                } else if (a_held == b_held) {
                    const float difference = seconds_of(rdram, a) - seconds_of(rdram, b);
                    b_first = difference > 0.0f ||
                              (seconds_of(rdram, a) == seconds_of(rdram, b) && arrival[t][j] < arrival[t][i]);
                } else {
                    b_first = false;
                }
                if (!b_first) continue;
                write_u32(rdram, row + 4 * i, b);
                write_u32(rdram, row + 4 * j, a);
                const uint32_t k = arrival[t][i];
                arrival[t][i] = arrival[t][j];
                arrival[t][j] = k;
            }
        }
    }
}

} // extern "C"
