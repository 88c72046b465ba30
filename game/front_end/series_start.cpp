// Series start, saving and replay: a new series block, the division order drawn from the series
// generator, the continuation of a saved block (checked first, then replayed result by result
// through the league engine until the working block has caught up) and the save screen after
// each game. A saved series is only its 64-byte block: everything else is rebuilt by the replay.
#include <cstdint>
#include <cstdio>

#include "brelk/game/kit.hpp"
#include "front_end/services.hpp"
#include "graphics/services.hpp"
#include "kernel/services.hpp"
#include "mode_screens/services.hpp"
#include "simulation/services.hpp"

using namespace brelk::game;
using namespace brelk::game::front_end;
namespace block_field = brelk::game::front_end::series_block_field;
namespace league = brelk::game::mode_screens;
namespace choice = brelk::game::mode_screens::team_choice;
namespace users = brelk::game::simulation;

namespace {

constexpr uint8_t kind_short_season = 1, kind_long_season = 2, kind_ladder = 3, kind_playoffs = 4;
constexpr uint32_t history_bytes = 24, history_games = 82;
constexpr uint32_t short_season_games = 25;
constexpr uint32_t bracket_bytes = 16, bracket_group = 8;
constexpr uint8_t league_team_ids = 26;
constexpr int8_t ladder_complete = 30;
constexpr uint8_t last_ladder_division_row = 4;
constexpr uint8_t last_playoff_round = 3;
constexpr uint8_t code_win = 0, code_loss = 1, code_tie = 2, code_none = 3;
constexpr uint16_t constant_seed = 0xFFFF;
constexpr uint8_t round_wins_per_series = 4;
constexpr uint8_t playoff_losses_mask = 0x7F, play_style_bit = 0x80;
constexpr uint32_t division_order_length = 26;

int16_t series_kind(const uint8_t* rdram) { return get(rdram, match_flow::match_state, match_flow::match::state); }
uint32_t user_record(const uint8_t* rdram) { return users::user_table.at(get(rdram, series_user)); }
uint32_t user_side(const uint8_t* rdram) {
    return static_cast<uint32_t>(get(rdram, user_record(rdram), users::user_record::team)) & 1u;
}
uint32_t own_team(const uint8_t* rdram) { return players::team_table.at(user_side(rdram)); }
uint32_t other_team(const uint8_t* rdram) { return players::team_table.at(user_side(rdram) ^ 1u); }

// Result code g of a block's history: two bits a game, the first game in the top bits.
uint8_t history_code(const uint8_t* rdram, uint32_t block, uint32_t g) {
    return static_cast<uint8_t>((read_u8(rdram, block + g / 4) >> ((3 - g % 4) * 2)) & 3u);
}
uint32_t recorded_games(const uint8_t* rdram, uint32_t block) {
    uint32_t g = 0;
    while (g < history_games && history_code(rdram, block, g) != code_none) ++g;
    return g;
}

void bump(uint8_t* rdram, uint32_t address, int32_t amount = 1) {
    write_u8(rdram, address, static_cast<uint8_t>(read_u8(rdram, address) + amount));
}
template <typename T>
void bump(uint8_t* rdram, uint32_t record, Field<T> field) {
    set(rdram, record, field, static_cast<T>(get(rdram, record, field) + 1));
}
template <typename T>
void clear(uint8_t* rdram, uint32_t record, Field<T> field) {
    set(rdram, record, field, static_cast<T>(0));
}
uint32_t standing(int32_t team, uint32_t column) { return team_standings.at(static_cast<uint32_t>(team)) + column; }
enum : uint32_t { column_win = 0, column_loss = 1, column_tie = 2 };

// The user whose series runs: the last user signed in for it keeps the index.
void find_series_user(uint8_t* rdram) {
    for (uint32_t i = 0; i < users::user_table.count; ++i) {
        if (get(rdram, users::user_table.at(i), users::user_record::state) == users::user_waiting) {
            set(rdram, series_user, static_cast<uint16_t>(i));
        }
    }
}

// Whether a block read back from a pak or a code can be replayed: every field that later indexes
// a table (the kind, the playoff round, the bracket's team ids, the number of recorded games, the
// ladder's division row, opponent and stage count) must lie in its range. The team id and the
// user settings have their own fall-backs and are not checked here.
const char* block_fault(const uint8_t* rdram, uint32_t block) {
    const uint8_t kind = get(rdram, block, block_field::kind);
    if (kind < kind_short_season || kind > kind_playoffs) return "kind";
    if (get(rdram, block, block_field::round) > last_playoff_round) return "playoff round";
    for (uint32_t i = 0; i < bracket_bytes; ++i) {
        if (read_u8(rdram, block + block_field::bracket + i) >= league_team_ids) return "bracket team";
    }
    const uint32_t games = recorded_games(rdram, block);
    if (kind == kind_short_season && games > short_season_games) return "game count";
    if (kind == kind_ladder) {
        if (read_u8(rdram, block + series_block_start_division) > last_ladder_division_row) return "ladder division";
        const int8_t opponent = get(rdram, block, block_field::opponent);
        if (opponent < 0 || opponent > ladder_complete) return "ladder opponent";
        if (opponent < static_cast<int8_t>(league_team_ids)) {
            const uint32_t division = get(rdram, league::league_team_at(rdram, static_cast<uint32_t>(opponent)),
                                          league::league_team::division);
            if (division >= league::division_count) return "ladder opponent";
            if (get(rdram, block, block_field::stage_wins) >= read_u8(rdram, league::division_team_counts.at(division))) {
                return "ladder stage";
            }
        }
    }
    return nullptr;
}

// The save screen's game data: its backdrop images and resource, and its texts.
constexpr uint32_t save_backdrop_left = 0x800B6148, save_backdrop_right = 0x800B6150;
constexpr uint32_t save_backdrop_resource = 0x800B6158;
constexpr uint32_t code_title_text = 0x800B6160;
constexpr uint32_t saving_texts[3] = {0x800B6170, 0x800B6180, 0x800B618C};
constexpr uint32_t save_screen_asset = 7;
constexpr int32_t backdrop_right_x = 256;
constexpr uint32_t screen_text_font = 4, code_font = 8;
constexpr uint32_t title_colour = 7, code_colour = 8;
constexpr int32_t title_y = 60, code_top = 80, code_line_step = 16, saving_line_step = 20;
constexpr uint32_t code_lines = 6, code_line_length = 8;
constexpr uint32_t leave_sound = 62;
constexpr uint32_t press_event = 1;
// Pad-record channels that leave the code screen: START, A and B.
constexpr uint32_t leave_channels[3] = {0x0E, 0x08, 0x10};
constexpr uint32_t sprite_image_resource = 0x04;
constexpr uint32_t resource_image = 0x14;

void draw_centred(uint8_t* rdram, zirera_context* ctx, uint32_t string, int32_t y, uint32_t colour) {
    const uint32_t x = call_with(rdram, ctx, graphics::centred_text_x, string);
    call_with(rdram, ctx, graphics::draw_text, x, static_cast<uint32_t>(y), colour, string);
}

} // namespace

extern "C" {

// The save screen after each series step: with a pak slot the block is written to it; without
// one the series code is shown until the player leaves. Nothing is shown during a replay, nor
// without a slot once the series has ended.
void func_800790E8(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x60);
    const uint32_t ended = arg_u32(ctx, 0);
    const uint32_t user = user_record(rdram);
    const int8_t slot = get(rdram, user, kernel::pak_user::save_slot);
    const uint32_t pad = get(rdram, user, users::user_record::pad_record);
    if ((slot < 0 && ended != 0) || get(rdram, series_replay) != 0) return;
    call_with(rdram, ctx, kernel::free_assets, 0u, 0u);
    call_with(rdram, ctx, graphics::reset_scene);
    call_with(rdram, ctx, kernel::load_asset, save_screen_asset, 0u);
    call_with(rdram, ctx, graphics::reset_instances);
    call_with(rdram, ctx, players::reset_model_nodes);
    call_with(rdram, ctx, graphics::reset_sprite_pool);
    call_with(rdram, ctx, graphics::create_sprite, save_backdrop_left, 0u, 0u);
    const uint32_t right = call_with(rdram, ctx, graphics::create_sprite, save_backdrop_right, backdrop_right_x, 0u);
    const uint32_t resource = call_with(rdram, ctx, kernel::find_palette, save_backdrop_resource, frame.local(0x18));
    if (right != 0 && resource != 0) write_u32(rdram, right + sprite_image_resource, read_u32(rdram, resource + resource_image));
    call_with(rdram, ctx, players::build_series_code);
    const uint32_t line = frame.local(0x20);
    for (bool leave = false; !leave;) {
        call_with(rdram, ctx, match_flow::check_clock_limit);
        call_with(rdram, ctx, match_flow::render_frame, 0u);
        call_with(rdram, ctx, graphics::select_font, screen_text_font);
        if (slot < 0) {
            draw_centred(rdram, ctx, code_title_text, title_y, title_colour);
            call_with(rdram, ctx, graphics::select_font, code_font);
            const uint32_t count = get(rdram, players::progress_code_length);
            for (uint32_t l = 0; l < code_lines; ++l) {
                uint32_t n = 0;
                for (uint32_t i = code_line_length * l; i < count && n < code_line_length; ++i, ++n) {
                    const uint8_t symbol = read_u8(rdram, players::progress_code_symbols + i);
                    write_u8(rdram, line + n, read_u8(rdram, league::code_key_glyphs + symbol));
                }
                write_u8(rdram, line + n, 0);
                draw_centred(rdram, ctx, line, code_top + code_line_step * static_cast<int32_t>(l), code_colour);
            }
            for (const uint32_t channel : leave_channels) {
                const uint32_t id = static_cast<uint32_t>(static_cast<int32_t>(read_s16(rdram, pad + channel)));
                if (call_with(rdram, ctx, kernel::channel_event_in_frame, id, press_event) != 0) {
                    call_with(rdram, ctx, audio::interface_event, leave_sound);
                    leave = true;
                    break;
                }
            }
        } else {
            for (uint32_t i = 0; i < 3; ++i) {
                draw_centred(rdram, ctx, saving_texts[i], title_y + saving_line_step * static_cast<int32_t>(i), title_colour);
            }
            call_with(rdram, ctx, kernel::write_save_slot, static_cast<uint32_t>(static_cast<int32_t>(slot)));
            leave = true;
        }
        call_with(rdram, ctx, match_flow::end_frame);
    }
}

// Draws the division order: every division's teams in a random order, divisions 0-3 one after
// the other, one draw per team so that a replay from the same seed gives the same order; notes
// where the user's team lands.
void func_80079BBC(uint8_t* rdram, zirera_context* ctx) {
    const int8_t user_team = get(rdram, own_team(rdram), choice::team_id);
    uint32_t out = 0;
    for (uint32_t d = 0; d < 4; ++d) {
        uint32_t n = read_u8(rdram, league::division_team_counts.at(d));
        if (n == 0) continue;
        // League data with more teams than a division row holds, or than the order holds in
        // all, is cut to fit: the rows and the order are fixed-size.
        if (n > league::places_per_division) n = league::places_per_division;
        uint8_t scratch[league::places_per_division];
        for (uint32_t i = 0; i < n; ++i) scratch[i] = read_u8(rdram, league::division_places.at(d) + i);
        for (uint32_t k = n; k >= 1; --k) {
            const uint32_t r = call_with(rdram, ctx, series_random_below, k);
            const uint8_t t = scratch[r % k];
            if (static_cast<int8_t>(t) == user_team) set(rdram, series_user_slot, static_cast<uint8_t>(out));
            if (out < division_order_length) write_u8(rdram, division_order + out, t);
            ++out;
            scratch[r % k] = scratch[k - 1];
        }
    }
}

// Replays the next stored result of a continued series in place of a played game: the standings
// and the block's counters as the game would have left them.
void func_8007C6AC(uint8_t* rdram, zirera_context* ctx) {
    (void)ctx;
    const uint32_t block = current_series_block(rdram), target = series_replay_target;
    const int32_t u = get(rdram, own_team(rdram), choice::team_id);
    const int32_t o = get(rdram, other_team(rdram), choice::team_id);
    const int16_t kind = series_kind(rdram);
    if (kind == kind_short_season || kind == kind_long_season) {
        const uint16_t game = get(rdram, series_replay_game);
        switch (history_code(rdram, target, game)) {
        case code_win:
            bump(rdram, standing(u, column_win));
            bump(rdram, standing(o, column_loss));
            bump(rdram, block, block_field::wins_in_a_row);
            clear(rdram, block, block_field::games_without_win);
            bump(rdram, block, block_field::won);
            break;
        case code_loss:
            bump(rdram, standing(u, column_loss));
            bump(rdram, standing(o, column_win));
            clear(rdram, block, block_field::wins_in_a_row);
            bump(rdram, block, block_field::games_without_win);
            bump(rdram, block, block_field::lost);
            break;
        case code_tie:
            bump(rdram, standing(u, column_tie));
            bump(rdram, standing(o, column_tie));
            clear(rdram, block, block_field::wins_in_a_row);
            bump(rdram, block, block_field::games_without_win);
            bump(rdram, block, block_field::tied);
            break;
        default: break;
        }
        set(rdram, series_replay_game, static_cast<uint16_t>(game + 1));
    } else if (kind == kind_playoffs) {
        if (get(rdram, block, block_field::round) < get(rdram, target, block_field::round)) {
            // A round already won: the whole series at once.
            bump(rdram, standing(u, column_win), round_wins_per_series);
            bump(rdram, standing(o, column_loss), round_wins_per_series);
        } else if (read_u8(rdram, standing(u, column_win)) < get(rdram, target, block_field::round_won)) {
            bump(rdram, standing(u, column_win));
            bump(rdram, standing(o, column_loss));
            bump(rdram, block, block_field::round_won);
        } else {
            bump(rdram, standing(u, column_loss));
            bump(rdram, standing(o, column_win));
            bump(rdram, block, block_field::round_lost);
        }
    }
}

// Takes the block to continue as the replay's target and winds the working block back to where
// the replay starts: a playoff block to the start of its round, a season block to no game played
// (its history stays: the replay reads it).
void func_8007CCE4(uint8_t* rdram, zirera_context* ctx) {
    (void)ctx;
    const uint32_t block = arg_u32(ctx, 0), target = series_replay_target;
    copy_bytes(rdram, target, block, series_block_size);
    if (get(rdram, target, block_field::kind) == kind_playoffs) {
        const uint8_t v = static_cast<uint8_t>(4 * get(rdram, block, block_field::round) + get(rdram, block, block_field::round_won));
        set(rdram, block, block_field::playoff_won, v);
        clear(rdram, block, block_field::round_won);
        clear(rdram, block, block_field::round_lost);
        if (get(rdram, block, block_field::won) < v) set(rdram, block, block_field::won, v);
        const uint8_t losses = static_cast<uint8_t>(get(rdram, block, block_field::playoff_lost) & playoff_losses_mask);
        if (get(rdram, block, block_field::lost) < losses) set(rdram, block, block_field::lost, losses);
        return;
    }
    clear(rdram, target, block_field::won);
    clear(rdram, target, block_field::lost);
    clear(rdram, target, block_field::tied);
    for (uint32_t g = 0; g < history_games; ++g) {
        const uint8_t code = history_code(rdram, block, g);
        if (code == code_none) break;
        if (code == code_win) bump(rdram, target, block_field::won);
        else if (code == code_loss) bump(rdram, target, block_field::lost);
        else bump(rdram, target, block_field::tied);
    }
    clear(rdram, block, block_field::round);
    clear(rdram, block, block_field::wins_in_a_row);
    clear(rdram, block, block_field::games_without_win);
    clear(rdram, block, block_field::won);
    clear(rdram, block, block_field::lost);
    clear(rdram, block, block_field::tied);
}

// Resets the series tables from the current block: the series user, the schedule cursors, the
// day's results, the bracket and the standings.
void func_8007CE64(uint8_t* rdram, zirera_context* ctx) {
    (void)ctx;
    find_series_user(rdram);
    set(rdram, day_game_count, static_cast<uint8_t>(0));
    set(rdram, schedule_cursor, static_cast<uint16_t>(0));
    set(rdram, day_start, static_cast<uint16_t>(0));
    set(rdram, sim_cursor, static_cast<uint16_t>(0));
    copy_bytes(rdram, playoff_bracket, current_series_block(rdram) + block_field::bracket, bracket_bytes);
    fill_bytes(rdram, team_standings.base, 0, team_standings.stride * team_standings.count);
}

// Continues the saved series of the series user's block: its kind, team, settings and seed, and
// the replay of its results. A block that cannot be replayed is left alone and the kind is put
// back to "no saved series", so that the driver starts a new series in its place.
void func_8007D008(uint8_t* rdram, zirera_context* ctx) {
    find_series_user(rdram);
    set(rdram, series_replay_game, static_cast<uint16_t>(0));
    const uint32_t block = current_series_block(rdram);
    if (const char* fault = block_fault(rdram, block)) {
        std::fprintf(stderr, "Saved series block at 0x%08X has a bad %s; a new series starts instead\n", block, fault);
        set(rdram, match_flow::match_state, match_flow::match::state, static_cast<int16_t>(-1));
        return;
    }
    const uint32_t user = user_record(rdram), own = own_team(rdram);
    const uint8_t kind = get(rdram, block, block_field::kind);
    set(rdram, match_flow::match_state, match_flow::match::state, static_cast<int16_t>(kind));
    set(rdram, own, choice::team_id, static_cast<int8_t>(get(rdram, block, series_block_team)));
    if (get(rdram, block, series_block_team) >= league_team_ids) {
        set(rdram, own, choice::team_id, static_cast<int8_t>(0));
        set(rdram, block, series_block_team, static_cast<uint8_t>(0));
    }
    const uint8_t settings = get(rdram, block, series_block_settings);
    set(rdram, user, users::user_record::second_selection, static_cast<int8_t>(settings & 3u));
    set(rdram, own, choice::line, static_cast<int8_t>(settings & 3u));
    set(rdram, user, users::user_record::first_selection, static_cast<int8_t>(settings >> 2));
    if ((settings & 3u) == 3u || (settings >> 2) > 4u) {
        set(rdram, block, series_block_settings, static_cast<uint8_t>(0));
        set(rdram, own, choice::line, static_cast<int8_t>(0));
        set(rdram, user, users::user_record::second_selection, static_cast<int8_t>(0));
        set(rdram, user, users::user_record::first_selection, static_cast<int8_t>(0));
    }
    // The all-ones state is the generator's fixed point: every draw below a small n would then
    // be rejected for ever. The game never saves it; a block carrying it starts from 0 instead.
    uint16_t seed = get(rdram, block, block_field::seed);
    if (seed == constant_seed) seed = 0;
    write_u8(rdram, series_rng.at(0), static_cast<uint8_t>(seed >> 8));
    write_u8(rdram, series_rng.at(1), static_cast<uint8_t>(seed));
    if (kind == kind_short_season || kind == kind_long_season) {
        func_8007CE64(rdram, ctx);
        call_with(rdram, ctx, set_replay_target, block);
        // A season block without a recorded game has nothing to replay; replaying it would let
        // the first scheduled game pass unplayed.
        set(rdram, series_replay, static_cast<uint16_t>(history_code(rdram, series_replay_target, 0) != code_none ? 1 : 0));
    } else if (kind == kind_playoffs) {
        func_8007CE64(rdram, ctx);
        call_with(rdram, ctx, set_replay_target, block);
        const uint32_t played = get(rdram, series_replay_target, block_field::round_won) +
                                get(rdram, series_replay_target, block_field::round_lost);
        set(rdram, series_replay, static_cast<uint16_t>(played != 0 ? 1 : 0));
        if ((get(rdram, block, block_field::playoff_lost) & play_style_bit) != 0) {
            set(rdram, game_options, game_option::play_style_option, static_cast<int16_t>(1));
        }
    }
    call_with(rdram, ctx, build_division_order);
}

// Starts the series user's block for a new series of the kind in the match state: no results,
// the default bracket (with the user's team in it), the opponent's division and team, the seed
// and the user's settings; every counter cleared.
void func_8007D24C(uint8_t* rdram, zirera_context* ctx) {
    (void)ctx;
    const uint32_t block = current_series_block(rdram), user = user_record(rdram);
    const uint32_t own = own_team(rdram), other = other_team(rdram);
    const uint8_t u = static_cast<uint8_t>(get(rdram, own, choice::team_id));
    fill_bytes(rdram, block, 0xFF, history_bytes);
    copy_bytes(rdram, block + block_field::bracket, default_bracket, bracket_bytes);
    bool in_bracket = false;
    for (uint32_t i = 0; i < bracket_bytes; ++i) in_bracket |= read_u8(rdram, block + block_field::bracket + i) == u;
    if (!in_bracket) {
        const uint8_t division = get(rdram, league::league_team_at(rdram, u), league::league_team::division);
        const uint32_t group = (division & 2u) != 0 ? 1u : 0u;
        write_u8(rdram, block + block_field::bracket + bracket_group * group + bracket_group - 1, u);
    }
    set(rdram, block, block_field::kind, static_cast<uint8_t>(series_kind(rdram)));
    write_u8(rdram, block + series_block_start_division,
             get(rdram, get(rdram, other, choice::line_up), league::league_team::division));
    set(rdram, block, block_field::opponent, get(rdram, other, choice::team_id));
    set(rdram, block, block_field::seed,
        static_cast<uint16_t>((read_u8(rdram, series_rng.at(0)) << 8) + read_u8(rdram, series_rng.at(1))));
    set(rdram, block, series_block_team, u);
    set(rdram, block, series_block_settings,
        static_cast<uint8_t>(get(rdram, user, users::user_record::second_selection) +
                             4 * get(rdram, user, users::user_record::first_selection)));
    clear(rdram, block, block_field::goals);
    clear(rdram, block, block_field::assists);
    clear(rdram, block, block_field::goal_difference);
    clear(rdram, block, block_field::round);
    clear(rdram, block, block_field::stage_wins);
    clear(rdram, block, block_field::wins_in_a_row);
    clear(rdram, block, block_field::games_without_win);
    clear(rdram, block, block_field::won);
    clear(rdram, block, block_field::lost);
    clear(rdram, block, block_field::tied);
    clear(rdram, block, block_field::playoff_won);
    clear(rdram, block, block_field::playoff_lost);
    clear(rdram, block, block_field::round_won);
    clear(rdram, block, block_field::round_lost);
}

// A fresh seed from the game's random float, then a new block and its tables.
void func_8007D450(uint8_t* rdram, zirera_context* ctx) {
    set(rdram, series_replay, static_cast<uint16_t>(0));
    set_f12(ctx, read_f32(rdram, reseed_limit));
    call_address(rdram, ctx, graphics::random_float);
    const uint32_t v = static_cast<uint32_t>(trunc_w(float_result(ctx)));
    write_u8(rdram, series_rng.at(0), static_cast<uint8_t>(v >> 8));
    write_u8(rdram, series_rng.at(1), static_cast<uint8_t>(v));
    func_8007D24C(rdram, ctx);
    func_8007CE64(rdram, ctx);
}

} // extern "C"
