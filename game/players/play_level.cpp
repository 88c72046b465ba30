// Play level balancing and tuning lookups: the level of each team's skaters chosen from the users'
// statistics and the base level, its adjustment after goals, the per-level table lookup, and the
// game options' defaults with the tuning record.
#include <algorithm>
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "front_end/services.hpp"
#include "players/services.hpp"
#include "simulation/services.hpp"

using namespace brelk::game;
using namespace brelk::game::players;
namespace match = brelk::game::simulation::match_flow;
namespace option = brelk::game::front_end::game_option;
using brelk::game::front_end::game_options;

namespace {

// Game data: the level factors c1, c2 (floats) of the first modes, the trailing shot-ratio bound
// (double), the tuning record that func_80070A8C installs.
constexpr uint32_t level_factor_1 = 0x800B5D40;
constexpr uint32_t level_factor_2 = 0x800B5D44;
constexpr uint32_t trailing_ratio = 0x800B5D48;
constexpr uint32_t default_tuning = 0x800A6780;
// The statistics block begins this far into a user's saved record.
constexpr uint32_t statistics_offset = 96;

// The match-state words the level rules read.
constexpr Field<int16_t> game_mode{0x00};
constexpr Field<int32_t> match_mode{0x18};

// The tuning record's level weights, thresholds and caps.
namespace tuning_level {
constexpr Field<float> base_weight{0x4A0};
constexpr Field<float> weight_2f{0x4A4};
constexpr Field<float> weight_2e{0x4A8};
constexpr Field<float> weight_2d{0x4AC};
constexpr uint32_t thresholds = 0x4B0;
constexpr Field<float> cap_2d{0x4C8};
constexpr Field<float> cap_2f{0x4CC};
} // namespace tuning_level

constexpr int32_t level_with_both = 6;
constexpr int32_t level_without_users = 1;

int16_t base_level(const uint8_t* rdram) { return get(rdram, game_options, option::computer_level_option); }
uint32_t statistic(const uint8_t* rdram, uint32_t block, uint32_t k) { return read_u8(rdram, block + k); }

void store_level(uint8_t* rdram, uint32_t team, int32_t level) {
    for (uint32_t s = 0; s < skater_slots; ++s) set(rdram, player_at(team, s), player::play_level, level);
}

// The game options' defaults, in the record's order (period length and the chosen level aside).
struct OptionDefault {
    uint32_t offset;
    uint32_t size;
    uint32_t value;
};
constexpr uint32_t one = 0x3F800000;  // 1.0f
constexpr OptionDefault option_defaults[] = {
    {0x00, 2, 1}, {0x02, 2, 3}, {0x04, 2, 0}, {0x06, 2, 1}, {0x08, 2, 0}, {0x0A, 2, 3}, {0x0C, 2, 1}, {0x10, 2, 1},
    {0x18, 2, 1}, {0x1A, 2, 0}, {0x1C, 2, 0}, {0x1E, 1, 0}, {0x1F, 1, 0}, {0x20, 2, 0}, {0x22, 2, 0}, {0x24, 2, 0},
    {0x26, 1, 0}, {0x27, 1, 0}, {0x28, 1, 0}, {0x29, 1, 0}, {0x2C, 4, one}, {0x30, 4, one}, {0x34, 4, one},
};

} // namespace

extern "C" {

void func_80070080(uint8_t* rdram, zirera_context* ctx);
void func_80070454(uint8_t* rdram, zirera_context* ctx);
void func_8007095C(uint8_t* rdram, zirera_context* ctx);

// Sets the level of a team's skaters, or (a negative level) chooses it from a statistics block by
// the game mode, never below the base level.
void func_80070080(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t team = arg_u32(ctx, 0);
    const uint32_t block = arg_u32(ctx, 1);
    int32_t level = arg_s32(ctx, 2);
    if (level >= 0) {
        store_level(rdram, team, level);
        return;
    }
    const int32_t b = base_level(rdram);
    const int16_t k = get(rdram, match::match_state, game_mode);
    if (k == 1 || k == 2) {
        const uint32_t n = statistic(rdram, block, 0x2F) + statistic(rdram, block, 0x30) + statistic(rdram, block, 0x31);
        if (n < 10) {
            level = static_cast<int32_t>(statistic(rdram, block, 0x2D) / 2) + b;
        } else {
            const float ratio = static_cast<float>(statistic(rdram, block, 0x2F)) / static_cast<float>(n);
            const float scale = read_f32(rdram, level_factor_2) - read_f32(rdram, level_factor_1) * static_cast<float>(b);
            level = trunc_w(ratio / scale + 1.0f);
        }
        if (level > 4) level = 5;
    } else if (k == 3) {
        const uint32_t t = get(rdram, tuning_record);
        const float x = static_cast<float>(b) * get(rdram, t, tuning_level::base_weight) +
                        std::min(static_cast<float>(statistic(rdram, block, 0x2F)) * get(rdram, t, tuning_level::weight_2f),
                                 get(rdram, t, tuning_level::cap_2f)) +
                        std::min(static_cast<float>(statistic(rdram, block, 0x2D)) * get(rdram, t, tuning_level::weight_2d),
                                 get(rdram, t, tuning_level::cap_2d)) -
                        static_cast<float>(statistic(rdram, block, 0x2E)) * get(rdram, t, tuning_level::weight_2e);
        level = 6;
        for (int32_t i = 0; i < 6; ++i) {
            if (read_f32(rdram, t + tuning_level::thresholds + 4 * static_cast<uint32_t>(i)) > x) {
                level = i;
                break;
            }
        }
    } else if (k == 4) {
        const int32_t a = static_cast<int32_t>(statistic(rdram, block, 0x2A));
        const int32_t m = a + static_cast<int32_t>(statistic(rdram, block, 0x3C) + statistic(rdram, block, 0x2D)) + 1;
        if ((statistic(rdram, block, 0x3B) & 0x80) == 0)
            level = std::min(m / 2, 5);
        else if (a < 3)
            level = m < 2 ? 2 : (m >= 8 ? 5 : m / 2 + 1);
        else
            level = m >= 10 ? 5 : m / 2;
    } else {
        level = b;
    }
    level = std::max(level, b);
    set(rdram, chosen_play_level, static_cast<int16_t>(level));
    store_level(rdram, team, level);
}

// The statistics block of the team's first user that has one, else the default block.
void func_80070454(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t t = team_table.at(arg_u32(ctx, 0));
    for (Field<int8_t> user : {team::first_user, team::second_user}) {
        const int32_t u = get(rdram, t, user);
        const uint32_t record = get(rdram, simulation::user_table.at(static_cast<uint32_t>(u)), simulation::user_record::pak_block);
        if (record != 0) {
            set_result(ctx, record + statistics_offset);
            return;
        }
    }
    set_result(ctx, default_team_data);
}

// Re-balances both teams: level 1 with no users (or computer against computer), 6 with users on
// both sides, else both from the users' statistics while no goal has been scored.
void func_800704E4(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x20);
    SavedRegisters saved(ctx);
    const uint32_t t0 = team_table.at(0), t1 = team_table.at(1);
    const bool users0 = get(rdram, t0, team::user_count) != 0, users1 = get(rdram, t1, team::user_count) != 0;
    int32_t both = -1;
    if (get(rdram, match::match_state, match_mode) != 0 || (!users0 && !users1))
        both = level_without_users;
    else if (users0 && users1)
        both = level_with_both;
    if (both >= 0) {
        for (uint32_t t = 0; t < 2; ++t) call_with(rdram, ctx, set_team_level, t, 0u, static_cast<uint32_t>(both));
        return;
    }
    if (get(rdram, t0, team::score) != 0 || get(rdram, t1, team::score) != 0) return;
    const uint32_t block = call_with(rdram, ctx, statistics_block, users0 ? 0u : 1u);
    for (uint32_t t = 0; t < 2; ++t) call_with(rdram, ctx, set_team_level, t, block, static_cast<uint32_t>(-1));
}

// The per-level table entry for the player: table A for a team a user drives, else table B when
// given (v0, and f0 for float tables).
void func_80070628(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t p = arg_u32(ctx, 0);
    const uint32_t a = arg_u32(ctx, 1);
    const uint32_t b = arg_u32(ctx, 2);
    const uint32_t t = team_table.at(static_cast<uint32_t>(get(rdram, p, player::team)));
    const uint32_t table = get(rdram, t, team::tuning_flag) == 0 && b != 0 ? b : a;
    const uint32_t entry = read_u32(rdram, table + 4 * static_cast<uint32_t>(get(rdram, p, player::play_level)));
    set_result(ctx, entry);
    set_float_result(ctx, bits_to_float(entry));
}

// After a goal with users on one side only: a leading side with the better shots (or a trailing
// one) moves a level on its scoring run, within bounds around the chosen level.
void func_800706D0(uint8_t* rdram, zirera_context* ctx) {
    if (get(rdram, game_options, option::play_style_option) == 0) return;
    const uint32_t t0 = team_table.at(0), t1 = team_table.at(1);
    const bool users0 = get(rdram, t0, team::user_count) != 0, users1 = get(rdram, t1, team::user_count) != 0;
    if (users0 == users1) return;
    const uint32_t h = users0 ? t0 : t1, k = users0 ? t1 : t0;
    int32_t level = get(rdram, h, player::play_level);
    const int32_t hs = get(rdram, h, team::shot_counter), ks = get(rdram, k, team::shot_counter);
    float r = 0.0f;
    if (hs + ks >= 4) r = static_cast<float>(trunc_w(static_cast<float>(hs + 1) / static_cast<float>(ks + 1)));
    const int16_t hscore = get(rdram, h, team::score), kscore = get(rdram, k, team::score);
    const int16_t run = get(rdram, h, team::goal_run);
    if (kscore < hscore) {
        const int32_t need = r <= 1.5f ? 1 : 0;
        if (run > need) {
            ++level;
            set(rdram, h, team::goal_run, int16_t{0});
        } else if (run < 0) {
            set(rdram, h, team::goal_run, int16_t{0});
        }
    } else if (hscore < kscore) {
        const int32_t need = r > 0.0f && to_double(r) < read_f64(rdram, trailing_ratio) ? 0 : -1;
        if (run < need) {
            --level;
            set(rdram, h, team::goal_run, int16_t{0});
        } else if (run > 0) {
            set(rdram, h, team::goal_run, int16_t{0});
        }
    }
    const int32_t q = get(rdram, chosen_play_level);
    level = std::min(level, q < 3 ? q + 2 : 5);
    level = std::max(level, q - 1);
    if (level < 1) level = 0;
    store_level(rdram, 0, level);
    store_level(rdram, 1, level);
}

// Resets the game options to their defaults (the period length from its table) and rebuilds the
// rink record.
void func_8007095C(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x18);
    SavedRegisters saved(ctx);
    for (const OptionDefault& d : option_defaults) {
        const uint32_t at = game_options + d.offset;
        if (d.size == 1)
            write_u8(rdram, at, static_cast<uint8_t>(d.value));
        else if (d.size == 2)
            write_u16(rdram, at, static_cast<uint16_t>(d.value));
        else
            write_u32(rdram, at, d.value);
        if (d.offset == option::period_length_option.offset) {
            const uint32_t entry = front_end::period_length_entry(get(rdram, game_options, option::play_style_option),
                                                                  get(rdram, game_options, option::period_length_option));
            set(rdram, game_options, option::period_length, read_f32(rdram, entry));
        }
    }
    call_address(rdram, ctx, rebuild_rink);
}

// The option defaults, then the default tuning record.
void func_80070A8C(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x18);
    SavedRegisters saved(ctx);
    call_address(rdram, ctx, reset_game_options);
    set(rdram, tuning_record, default_tuning);
}

} // extern "C"
