// The playoff bracket screen: the round's title, the pairs of each group with their series wins
// and losses, the user's team highlighted, and connector lines made once as rectangle sprites.
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "front_end/services.hpp"
#include "graphics/services.hpp"
#include "kernel/services.hpp"
#include "mode_screens/services.hpp"
#include "simulation/services.hpp"

using namespace brelk::game;
using namespace brelk::game::front_end;
namespace block_field = brelk::game::front_end::series_block_field;
namespace choice = brelk::game::mode_screens::team_choice;
namespace users = brelk::game::simulation;

namespace {

constexpr uint16_t bracket_screen_id = 21;
constexpr uint32_t bracket_asset = 7, bracket_second_asset = 16;
constexpr uint32_t backdrop_left = 0x800B6008, backdrop_right = 0x800B6010, backdrop_resource = 0x800B6018;
constexpr int32_t backdrop_right_x = 256;
constexpr uint32_t sprite_image_resource = 0x04, resource_image = 0x14;
constexpr uint32_t bracket_song = 14;
// Game data: the score format and the lines' colour.
constexpr uint32_t score_format = 0x800B6020;
constexpr uint32_t line_colour = 0x800A7A30;

// Rounds run from 0 to 3, and the number of pairs, the title height and the column layout all
// derive from this last value.
constexpr uint8_t final_round = 3;
constexpr uint32_t small_title_font = 1, large_title_font = 8, pair_font = 1;
constexpr uint32_t title_colour = 7, final_title_colour = 17, user_colour = 7, team_colour = 8, score_colour = 7;
constexpr int32_t title_top = 48, title_step = 3;
constexpr int32_t left_column = 30, right_column = 290, final_column = 97;
// A pair takes 24 units from its first name to its second, then 18 more to the next pair's first
// name, so pairs repeat every 42.
constexpr int32_t pair_base = 80, pair_spread = 6, opponent_below = 24, pair_step = 24 + 18;
constexpr int32_t score_offset_x = 90, right_score_gap = 89, score_below = 12;
constexpr uint32_t bracket_group = 8;
// Offsets of signed halfwords in the user's pad record; each halfword holds a channel id, not a
// button state.
constexpr uint32_t leave_channels[3] = {0x0E, 0x08, 0x10};
constexpr uint32_t press_event = 1;
constexpr uint32_t leave_sound = 62;

// The connector rectangles of a pair, (left, top, width, height) from the column and the pair's
// second line; the right column's open to the left.
struct Line {
    // dx and dy may be negative, since they are measured from the second name's row, 24 below the
    // first.
    int32_t dx, dy, width, height;
};
// The bars at dy 8 and -16 sit 8 below the second and first names. The upright spans -16 to 10,
// ending flush with the lower bar's bottom edge, and the 40-wide stub leaves it near mid-height.
// In column 30 the upright is at x 116 and the stub reaches 156.
constexpr Line left_lines[4] = {{0, 8, 86, 2}, {0, -16, 86, 2}, {86, -16, 2, 26}, {86, -4, 40, 2}};
constexpr Line right_lines[4] = {{-86, 8, 86, 2}, {-86, -16, 86, 2}, {-86, -16, 2, 26}, {-126, -4, 40, 2}};

uint32_t user_team_id(const uint8_t* rdram) {
    const uint32_t user = users::user_table.at(get(rdram, series_user));
    // The mask keeps the side at 0 or 1, so it selects one of two team records.
    const uint32_t side = static_cast<uint32_t>(get(rdram, user, users::user_record::team)) & 1u;
    return static_cast<uint32_t>(static_cast<int32_t>(get(rdram, players::team_table.at(side), choice::team_id)));
}

int32_t width_of(uint8_t* rdram, zirera_context* ctx, uint32_t string) {
    return static_cast<int32_t>(call_with(rdram, ctx, graphics::text_width, string));
}

void draw(uint8_t* rdram, zirera_context* ctx, int32_t x, int32_t y, uint32_t colour, uint32_t string) {
    call_with(rdram, ctx, graphics::draw_text, static_cast<uint32_t>(x), static_cast<uint32_t>(y), colour, string);
}

// A team's name at (x, y), right-aligned in the right column.
void draw_team(uint8_t* rdram, zirera_context* ctx, uint32_t buffer, uint32_t team, int32_t x, int32_t y, uint32_t user) {
    call_with(rdram, ctx, format_team_name, team, buffer);
    // The column value doubles as the alignment flag, so x must be exactly right_column to
    // right-align. The name has to be in the buffer before it is measured: one 50 wide starts at
    // 240 and ends at 290.
    const int32_t at = x == right_column ? x - width_of(rdram, ctx, buffer) : x;
    draw(rdram, ctx, at, y, team == user ? user_colour : team_colour, buffer);
}

} // namespace

extern "C" {

// Creates the four connector rectangles of the pair whose second line is at y in column x.
void func_80079488(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x20);
    const int32_t x = arg_s32(ctx, 0), y = arg_s32(ctx, 1);
    // Any x other than right_column gets the left shape, which is how the final's column 97 is
    // served.
    const Line* lines = x == right_column ? right_lines : left_lines;
    for (uint32_t k = 0; k < 4; ++k) {
        call_with(rdram, ctx, graphics::create_rectangle, static_cast<uint32_t>(x + lines[k].dx),
                  static_cast<uint32_t>(y + lines[k].dy), static_cast<uint32_t>(lines[k].width),
                  static_cast<uint32_t>(lines[k].height), line_colour);
    }
}

// The bracket of the current round until a confirm or back press; nothing while replaying.
void func_800795A8(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x80);
    // Returning here leaves the scene, assets and music untouched during a replay.
    if (get(rdram, series_replay) != 0) return;
    call_with(rdram, ctx, kernel::free_assets, 0u, 0u);
    call_with(rdram, ctx, graphics::reset_scene);
    call_with(rdram, ctx, kernel::load_asset, bracket_asset, 0u);
    call_with(rdram, ctx, kernel::load_asset, bracket_second_asset, 0u);
    call_with(rdram, ctx, graphics::reset_instances);
    call_with(rdram, ctx, players::reset_model_nodes);
    // The pool reset has to come before the first create_sprite, as the backdrop and connector
    // sprites are made only once and must last for the whole screen.
    call_with(rdram, ctx, graphics::reset_sprite_pool);
    call_with(rdram, ctx, graphics::create_sprite, backdrop_left, 0u, 0u);
    const uint32_t right = call_with(rdram, ctx, graphics::create_sprite, backdrop_right, backdrop_right_x, 0u);
    const uint32_t resource = call_with(rdram, ctx, kernel::find_palette, backdrop_resource, frame.local(0x18));
    // Only the right backdrop half has its image word replaced from the resource. If either lookup
    // gives 0 the copy is skipped, as it would otherwise go through a null address.
    if (right != 0 && resource != 0) write_u32(rdram, right + sprite_image_resource, read_u32(rdram, resource + resource_image));
    set(rdram, frontend_screen_id, bracket_screen_id);
    write_u32(rdram, help_bar_sprites.at(0), 0);
    call_with(rdram, ctx, update_help_bar, 0u);
    call_with(rdram, ctx, kernel::flush_input, 0u);
    call_with(rdram, ctx, audio::play_music_looped, bracket_song, -1);

    const uint32_t block = current_series_block(rdram);
    const uint32_t pad = get(rdram, users::user_table.at(get(rdram, series_user)), users::user_record::pad_record);
    // The name buffer has 0x30 bytes before the score buffer begins, and the score has 0x30 up to
    // the frame's end.
    const uint32_t name = frame.local(0x20), score = frame.local(0x50);
    // A round past the final (a block from outside) is shown as the final.
    uint8_t r = get(rdram, block, block_field::round);
    // Without the clamp, round 4 would make the shift count below negative and index the title
    // table past the final's entry.
    if (r > final_round) r = final_round;
    const uint32_t n = 1u << (final_round - r);
    // Pairs per group: round 0 gives n = 8 and 4 pairs, round 1 gives 2, round 2 gives 1. In the
    // final n is 1 and n / 2 is 0, hence the explicit 1.
    const uint32_t pairs = r == final_round ? 1u : n / 2;
    bool lines_made = false;
    for (bool leave = false; !leave;) {
        call_with(rdram, ctx, match_flow::check_clock_limit);
        call_with(rdram, ctx, match_flow::render_frame, 0u);
        call_with(rdram, ctx, update_help_bar, 1u);
        call_with(rdram, ctx, graphics::select_font, r <= 1 ? small_title_font : large_title_font);
        const uint32_t title = read_u32(rdram, playoff_round_titles + 4u * r);
        draw(rdram, ctx, static_cast<int32_t>(call_with(rdram, ctx, graphics::centred_text_x, title)),
             title_top + title_step * r, r == final_round ? final_title_colour : title_colour, title);
        call_with(rdram, ctx, graphics::select_font, pair_font);
        const uint32_t user = user_team_id(rdram);
        for (uint32_t g = 0; g < 2; ++g) {
            const int32_t x = r == final_round ? final_column : g == 0 ? left_column : right_column;
            // Fuller rounds start higher: the first name is at 56, 68, 74 and 80 for rounds 0 to
            // 3. In round 0 the pairs start at 56, 98, 140 and 182.
            int32_t y = pair_base - pair_spread * static_cast<int32_t>(n / 2);
            for (uint32_t i = 0; i < pairs; ++i) {
                // The bracket supplies just one team of each pair; the other comes from
                // playoff_opponent.
                const uint32_t t = read_u8(rdram, playoff_bracket + bracket_group * g + i);
                draw_team(rdram, ctx, name, t, x, y, user);
                const uint32_t standing = team_standings.at(t);
                call_with(rdram, ctx, kernel::print_text, score, score_format, static_cast<uint32_t>(read_u8(rdram, standing)),
                          static_cast<uint32_t>(read_u8(rdram, standing + 1)));
                // Right scores end at 290 - 89 = 201, just left of the upright at 204, while left
                // scores start at 120, just past the upright at 116. A right score 30 wide starts
                // at 171.
                const int32_t sx = x == right_column ? right_column - width_of(rdram, ctx, score) - right_score_gap
                                                     : x + score_offset_x;
                draw(rdram, ctx, sx, y + score_below, score_colour, score);
                const uint32_t o = call_with(rdram, ctx, playoff_opponent, t);
                draw_team(rdram, ctx, name, o, x, y + opponent_below, user);
                // Text is redrawn each frame but the rectangles persist, so repeating this call
                // would add up to 32 sprites per frame in round 0. It takes the second name's row,
                // not the first.
                if (!lines_made) call_with(rdram, ctx, draw_pair_lines, static_cast<uint32_t>(x), static_cast<uint32_t>(y + opponent_below));
                y += pair_step;
            }
            // The final has a single pair, taken from group 0, so group 1 is not visited.
            if (r == final_round) break;
        }
        lines_made = true;
        for (const uint32_t channel : leave_channels) {
            // The id is sign-extended, so a stored -1 is passed as 0xFFFFFFFF rather than 0xFFFF.
            const uint32_t id = static_cast<uint32_t>(static_cast<int32_t>(read_s16(rdram, pad + channel)));
            if (call_with(rdram, ctx, kernel::channel_event_in_frame, id, press_event) != 0) {
                call_with(rdram, ctx, audio::interface_event, leave_sound);
                leave = true;
                // Stopping at the first match plays the sound once even if several channels fire
                // together; end_frame still runs before the loop exits.
                break;
            }
        }
        call_with(rdram, ctx, match_flow::end_frame);
    }
    call_with(rdram, ctx, audio::stop_music_command);
}

} // extern "C"
