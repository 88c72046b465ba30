// The season screens after each game of a season: the day's other results (where those games
// are simulated), the division standings and the calendar of the user's games. Each runs its own frame loop until a confirm (1) or
// back (0) press, and returns 1 at once while a continued series is replayed.
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "front_end/services.hpp"
#include "graphics/services.hpp"
#include "kernel/services.hpp"
#include "mode_screens/services.hpp"
#include "simulation/services.hpp"

using namespace brelk::game;
using namespace brelk::game::front_end;
namespace choice = brelk::game::mode_screens::team_choice;
namespace league = brelk::game::mode_screens;
namespace users = brelk::game::simulation;

namespace {

// A screen's id, backdrop images (left, right, the right one's resource), second asset and music.
struct SeasonScreen {
    // Goes into frontend_screen_id during set-up. The dispatcher has no routine for 18, 19 or 20,
    // because these screens draw and read keys in loops of their own.
    uint16_t id;
    // All three are game-data addresses: two image names for create_sprite, and the name that
    // find_palette looks up to supply the right half's image.
    uint32_t left, right, resource;
    uint32_t second_asset;  // 0 none
    uint32_t song;
};
constexpr SeasonScreen day_results_data{19, 0x800B6108, 0x800B6110, 0x800B6118, 0, 12};
constexpr SeasonScreen standings_data{18, 0x800B60B8, 0x800B60C0, 0x800B60C8, 16, 14};
constexpr uint32_t season_asset = 7;
constexpr int32_t backdrop_right_x = 256;
constexpr uint32_t sprite_image_resource = 0x04, resource_image = 0x14;

// Pad-record channels: division left and right, confirm (A, START) and back (B).
constexpr uint32_t channel_left = 0x00, channel_right = 0x02;
// Either channel confirms. These values are byte offsets into the user's pad record, where a
// 16-bit channel id is stored; they are not the ids themselves.
constexpr uint32_t confirm_channels[2] = {0x08, 0x0E};
constexpr uint32_t channel_back = 0x10;
constexpr uint32_t press_event = 1;
constexpr uint32_t event_leave = 62, event_left = 63, event_right = 64;
// A frame yields at most one key, so the screens can switch on it without handling combinations.
enum class Key { none, confirm, back, left, right };

// The day's results: layout and game data.
constexpr uint32_t results_font = 1;
constexpr int32_t results_top = 64, results_step = 12, results_column = 160;
constexpr uint32_t winner_colour = 7, loser_colour = 1, tie_colour = 8, separator_colour = 8;
constexpr uint32_t line_format = 0x800B6120, gap_text = 0x800B6130;
constexpr uint32_t first_goals_format = 0x800B6134, first_goals_gap_format = 0x800B6138;
constexpr uint32_t separator_text = 0x800B613C, separator_gap_text = 0x800B6140;
constexpr uint32_t second_goals_format = 0x800B6144;

// The standings: layout and game data.
constexpr uint32_t standings_font = 8;
constexpr uint32_t division_names = league::division_label_names;  // a text pointer per division
constexpr int32_t division_name_column = 80, division_name_y = 20;
constexpr uint32_t division_name_colour = 3, head_colour = 7, user_row_colour = 7, row_colour = 8;
struct Placed {
    // Address of a string in the game data. The column heads draw it as text, while the arrows and
    // calendar sprites pass it to create_sprite as the image name.
    uint32_t text;
    int32_t x, y;
};
constexpr Placed column_heads[5] = {{0x800B60E0, 40, 60}, {0x800B60E8, 160, 60}, {0x800B60EC, 196, 60},
                                    {0x800B60F0, 232, 60}, {0x800B60F4, 268, 60}};
constexpr Placed standings_arrows[2] = {{0x800B60D0, 10, 74}, {0x800B60D8, 266, 74}};
constexpr uint32_t value_formats[4] = {0x800B60F8, 0x800B60FC, 0x800B6100, 0x800B6104};
constexpr int32_t value_columns[4] = {160, 200, 240, 280};
constexpr int32_t row_top = 80, row_step = 16, name_column = 40;
// Size in words of the ranking buffer on the guest stack. It takes 0x80 bytes from local 0x20,
// which ends at 0xA0 and so stays clear of the name buffer at 0xE0.
constexpr uint32_t rank_list_words = 32;

// The calendar: three weeks of six days a page, up to nine of the user's games.
constexpr SeasonScreen calendar_data{20, 0x800B605C, 0x800B6064, 0x800B606C, 16, 8};
constexpr Placed calendar_sprites[4] = {{0x800B6074, 10, 64}, {0x800B607C, 266, 64}, {0x800B6084, 18, 70}, {0x800B6090, 274, 70}};
constexpr uint32_t cell_image = 0x800B609C, opponent_image = 0x800B60A4;
constexpr uint8_t cell_shade = 192, opponent_shade = 102;
// Length of the two sprite tables as well as the most games a page can show. The tables sit in the
// caller's frame at 0x20 and 0x48, so nine words (0x24 bytes) fit before the next local; raising
// this means moving the locals too.
constexpr uint32_t page_cells = 9;
constexpr uint32_t channel_page_back = 0x04, channel_page_forward = 0x06;
constexpr int32_t days_per_week = 6, weeks_per_page = 3, cell_size = 43, cell_left = 56, cell_top = 86;
constexpr uint32_t visiting_cell = 0x800B6028, home_cell = 0x800B6030, opponent_logo_format = 0x800B6038;
// Indexed directly by the two-bit result code of a game. The fourth code, 3, has no text here and
// selects the opponent's name with home or away instead.
constexpr uint32_t result_texts[3] = {0x800B603C, 0x800B6040, 0x800B6048};  // won, lost, tied
constexpr uint32_t visiting_text = 0x800B6054, home_text = 0x800B604C;
constexpr uint32_t visiting_colour = 7, home_colour = 3, opponent_colour = 8, result_colour = 7;
constexpr uint32_t opponent_font = 6, result_font = 1, label_font = 1, team_font = 8;
constexpr uint32_t week_label = 0x800B60AC, week_number_format = 0x800B60B4;
constexpr int32_t label_column = 33, label_top = 98, number_top = 106, team_column = 80, team_y = 20;
constexpr uint32_t label_colour = 8, team_colour = 3;
// Highest first week, counted from 0. A page covers three weeks, so page 7 shows the weeks
// numbered 8 to 10 and page 29 those numbered 30 to 32.
constexpr uint32_t short_season_last_page = 7, long_season_last_page = 29;
// Number of two-bit codes that may be read from a series block: 96 codes at four to a byte occupy
// its first 24 bytes.
constexpr uint32_t history_codes = 96;
constexpr int8_t day_end_a = -1, day_end_b = -2;

// Both markers close a day in the schedule stream. Every count of days or weeks here goes through
// this test, so the calendar's first page and its cells agree on where a week starts.
bool day_end(int8_t v) { return v == day_end_a || v == day_end_b; }
int16_t series_kind(const uint8_t* rdram) { return get(rdram, match_flow::match_state, match_flow::match::state); }
// The long season's marker ends the stream for any series, but the short season's marker counts as
// an end only when the series kind is 1. Otherwise the reader passes over it and goes on.
bool stream_end(const uint8_t* rdram, int8_t v) {
    return v == long_season_end || (v == short_season_end && series_kind(rdram) == 1);
}

// Looks the user up again at each call rather than keeping an address, so the pad and team helpers
// built on it follow the current value of series_user.
uint32_t series_user_record(const uint8_t* rdram) { return users::user_table.at(get(rdram, series_user)); }
uint32_t pad_record(const uint8_t* rdram) { return get(rdram, series_user_record(rdram), users::user_record::pad_record); }
// Goes from the user's record to a side, then from that side's entry in the team table to the team
// id. Masking with 1 keeps the index within two sides whatever the stored value is.
int32_t user_team(const uint8_t* rdram) {
    const uint32_t side = static_cast<uint32_t>(get(rdram, series_user_record(rdram), users::user_record::team)) & 1u;
    return get(rdram, players::team_table.at(side), choice::team_id);
}

int32_t width_of(uint8_t* rdram, zirera_context* ctx, uint32_t string) {
    return static_cast<int32_t>(call_with(rdram, ctx, graphics::text_width, string));
}
void draw(uint8_t* rdram, zirera_context* ctx, int32_t x, int32_t y, uint32_t colour, uint32_t string) {
    call_with(rdram, ctx, graphics::draw_text, static_cast<uint32_t>(x), static_cast<uint32_t>(y), colour, string);
}

// A zero handle means that the sprite was not made, and is passed over. With show false the
// position is still written but the sprite's visibility is left as it was.
void move_and_show(uint8_t* rdram, zirera_context* ctx, uint32_t sprite, int32_t x, int32_t y, bool show) {
    if (sprite == 0) return;
    set(rdram, sprite, graphics::screen_sprite::x, static_cast<int16_t>(x));
    set(rdram, sprite, graphics::screen_sprite::y, static_cast<int16_t>(y));
    if (show) call_with(rdram, ctx, graphics::show_sprite, sprite);
}

// centred_on_column measures the string to find its left edge, so the font it will be drawn in
// must already be selected.
void draw_centred_on(uint8_t* rdram, zirera_context* ctx, uint32_t string, int32_t column, int32_t y, uint32_t colour) {
    draw(rdram, ctx, static_cast<int32_t>(call_with(rdram, ctx, league::centred_on_column, string, static_cast<uint32_t>(column))),
         y, colour, string);
}

// The set-up the season screens share: a fresh scene, the backdrop, the screen id, no help bar,
// flushed input and the screen's music.
void set_up(uint8_t* rdram, zirera_context* ctx, const SeasonScreen& screen, uint32_t handle) {
    // The order matters: old assets go before the new ones are loaded, and the sprite pool is
    // reset before the backdrop is made, since a later reset would discard it. Callers create
    // their own sprites after this returns for the same reason.
    call_with(rdram, ctx, kernel::free_assets, 0u, 0u);
    call_with(rdram, ctx, graphics::reset_scene);
    call_with(rdram, ctx, kernel::load_asset, season_asset, 0u);
    if (screen.second_asset != 0) call_with(rdram, ctx, kernel::load_asset, screen.second_asset, 0u);
    call_with(rdram, ctx, graphics::reset_instances);
    call_with(rdram, ctx, players::reset_model_nodes);
    call_with(rdram, ctx, graphics::reset_sprite_pool);
    call_with(rdram, ctx, graphics::create_sprite, screen.left, 0u, 0u);
    const uint32_t right = call_with(rdram, ctx, graphics::create_sprite, screen.right, backdrop_right_x, 0u);
    const uint32_t resource = call_with(rdram, ctx, kernel::find_palette, screen.resource, handle);
    // The right half shows the image word of the resource just found, not the one its own name
    // gave it. If either the sprite or the resource is missing, the sprite keeps what
    // create_sprite set.
    if (right != 0 && resource != 0) write_u32(rdram, right + sprite_image_resource, read_u32(rdram, resource + resource_image));
    set(rdram, frontend_screen_id, screen.id);
    // The pool was reset above, so a help bar handle kept from the previous screen would be stale.
    // It has to be cleared before update_help_bar runs.
    write_u32(rdram, help_bar_sprites.at(0), 0);
    call_with(rdram, ctx, update_help_bar, 0u);
    call_with(rdram, ctx, kernel::flush_input, 0u);
    call_with(rdram, ctx, audio::play_music_looped, screen.song, -1);
}

// Opens a frame whose text is drawn after render_frame and which the caller must close with
// end_frame. The calendar spells these calls out itself because it has to place its sprites
// between the clock check and the render.
void begin_frame(uint8_t* rdram, zirera_context* ctx) {
    call_with(rdram, ctx, match_flow::check_clock_limit);
    call_with(rdram, ctx, match_flow::render_frame, 0u);
    call_with(rdram, ctx, update_help_bar, 1u);
}

bool pressed(uint8_t* rdram, zirera_context* ctx, uint32_t pad, uint32_t channel) {
    // The id is stored as a signed halfword and is sign-extended before the call, so a negative id
    // stays negative in the 32-bit argument.
    const uint32_t id = static_cast<uint32_t>(static_cast<int32_t>(read_s16(rdram, pad + channel)));
    return call_with(rdram, ctx, kernel::channel_event_in_frame, id, press_event) != 0;
}

// The key of this frame, with its sound; division keys only where the screen has them.
Key read_key(uint8_t* rdram, zirera_context* ctx, bool divisions) {
    // The pad record is fetched every frame. The tests below run in order of priority: confirm
    // beats back, back beats right, and right beats left when several are pressed in the same
    // frame.
    const uint32_t pad = pad_record(rdram);
    Key key = Key::none;
    if (pressed(rdram, ctx, pad, confirm_channels[0]) || pressed(rdram, ctx, pad, confirm_channels[1])) key = Key::confirm;
    else if (pressed(rdram, ctx, pad, channel_back)) key = Key::back;
    else if (divisions && pressed(rdram, ctx, pad, channel_right)) key = Key::right;
    else if (divisions && pressed(rdram, ctx, pad, channel_left)) key = Key::left;
    // Confirm and back share the leaving sound. The value also falls to event_leave when there is
    // no key, which is harmless because the next line then plays nothing.
    const uint32_t sound = key == Key::right ? event_right : key == Key::left ? event_left : event_leave;
    if (key != Key::none) call_with(rdram, ctx, audio::interface_event, sound);
    return key;
}

// One line of the day's results: the two names and scores in the winner's and loser's colours,
// the whole line centred on its column.
void draw_result(uint8_t* rdram, zirera_context* ctx, const GuestFrame& frame, uint32_t first, uint32_t second,
                 uint32_t g1, uint32_t g2, int32_t y) {
    // These offsets belong to the frame of the caller, which must reserve room for them: 0x40
    // bytes for each name, then the shared text buffer up to the frame's end at 0x100.
    const uint32_t name1 = frame.local(0x20), name2 = frame.local(0x60), text = frame.local(0xA0);
    // A 3 to 1 result gives the first team colour 7 and the second colour 1; at 2 to 2 both get
    // colour 8. The second team's test mirrors this one, so the two must be changed together.
    const uint32_t c1 = g1 > g2 ? winner_colour : g1 < g2 ? loser_colour : tie_colour;
    const uint32_t c2 = g1 < g2 ? winner_colour : g1 > g2 ? loser_colour : tie_colour;
    call_with(rdram, ctx, format_team_name, first, name1);
    call_with(rdram, ctx, format_team_name, second, name2);
    // The complete line is printed just to find its centred left edge. It is then drawn in pieces,
    // since a single draw takes one colour, and the buffer is reused for those pieces; the formats
    // must therefore add up to the same line or it will sit off centre.
    call_with(rdram, ctx, kernel::print_text, text, line_format, name1, g1, name2, g2);
    int32_t x = static_cast<int32_t>(call_with(rdram, ctx, league::centred_on_column, text, results_column));
    const int32_t gap = width_of(rdram, ctx, gap_text);
    draw(rdram, ctx, x, y, c1, name1);
    x += width_of(rdram, ctx, name1) + gap;
    call_with(rdram, ctx, kernel::print_text, text, first_goals_format, g1);
    draw(rdram, ctx, x, y, c1, text);
    // This width has to be taken before the next print overwrites the buffer. The position then
    // advances by both widths, that of the goals drawn and that of the gap format, which is
    // measured but not drawn.
    const int32_t drawn = width_of(rdram, ctx, text);
    call_with(rdram, ctx, kernel::print_text, text, first_goals_gap_format, g1);
    x += drawn + width_of(rdram, ctx, text);
    draw(rdram, ctx, x, y, separator_colour, separator_text);
    x += width_of(rdram, ctx, separator_text) + width_of(rdram, ctx, separator_gap_text);
    draw(rdram, ctx, x, y, c2, name2);
    x += width_of(rdram, ctx, name2) + gap;
    call_with(rdram, ctx, kernel::print_text, text, second_goals_format, g2);
    draw(rdram, ctx, x, y, c2, text);
}

} // namespace

extern "C" {

// Fills the calendar cells of page p (first week p): pass 0 before the frame render sets the
// cells' and opponents' images and places them, hiding the unused ones; pass 1 after it places
// them again and writes each game's text (its result, or the opponent and home or away).
void func_80079DD4(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x60);
    const uint32_t pass = arg_u32(ctx, 0);
    const int32_t page = arg_s32(ctx, 1);
    const uint32_t logos = arg_u32(ctx, 2), cells = arg_u32(ctx, 3);
    const uint32_t name = frame.local(0x18), text = frame.local(0x40);
    // The slot is narrowed to a signed byte to compare directly with stream entries, which are
    // read as signed so that markers come out negative.
    const int8_t slot = static_cast<int8_t>(get(rdram, series_user_slot));
    const uint32_t block = current_series_block(rdram);
    uint32_t at = 0, g0 = 0;
    int32_t day = 0, week = 0;
    bool ended = false;
    // Turns day ends into a day and week position. Six of them make a week: after 14 calls the
    // position is day 2 of week 2, both counted from 0.
    auto count_day = [&] {
        if (++day == days_per_week) {
            day = 0;
            ++week;
        }
    };
    // The user's games before the page. The stream's end marker stops the scan: pages past the
    // season's end have no games.
    while (week < page) {
        // Entries are taken one byte at a time here, not in pairs. A game of the user's holds the
        // slot in one of its two bytes, so it adds one to g0 whichever side the user is on.
        const int8_t v = read_s8(rdram, schedule_stream + at++);
        if (v == long_season_end) {
            ended = true;
            break;
        }
        if (day_end(v)) count_day();
        else if (v == slot) ++g0;
    }
    // Number of the user's games met so far on this page. It picks the cell and logo sprites, and
    // added to g0 it gives the game's place in the result history.
    uint32_t j = 0;
    while (!ended && week < page + weeks_per_page) {
        const int8_t x = read_s8(rdram, schedule_stream + at++);
        if (day_end(x)) {
            count_day();
            continue;
        }
        // Negative entries that are neither day ends nor the end of this season stand alone,
        // without a second byte, so they are skipped before a pair is read.
        if (x < 0) {
            if (stream_end(rdram, x)) break;
            continue;
        }
        // The second team is read before the slot test, even for games of other teams. Skipping it
        // would leave the scan in the middle of a pair and misread everything after.
        const int8_t y = read_s8(rdram, schedule_stream + at++);
        if (x != slot && y != slot) continue;
        // A tenth game has no sprites to go in, so it is dropped, but the scan still runs on to
        // the end of the page's weeks.
        if (j >= page_cells) continue;
        // The first team of a pair is the visitor. The stream holds slots, not team ids, so the
        // opponent's slot goes through division_order to become a team.
        const bool visiting = x == slot;
        const uint32_t opponent = read_u8(rdram, division_order + static_cast<uint32_t>(visiting ? y : x));
        // Day picks the column and week the row. Day 4 in the page's second week gives x = 56 + 43
        // * 4 = 228 and y = 86 + 43 = 129.
        const int32_t cx = cell_left + cell_size * day, cy = cell_top + cell_size * (week - page);
        const uint32_t cell = read_u32(rdram, cells + 4 * j), logo = read_u32(rdram, logos + 4 * j);
        if (pass == 0) {
            if (cell != 0) call_with(rdram, ctx, graphics::set_sprite_image, cell, visiting ? visiting_cell : home_cell, 1u);
            if (logo != 0) {
                call_with(rdram, ctx, kernel::print_text, name, opponent_logo_format,
                          league::league_team_at(rdram, opponent) + league::league_team::short_name);
                call_with(rdram, ctx, graphics::set_sprite_image, logo, name, 1u);
            }
            move_and_show(rdram, ctx, cell, cx, cy, true);
            move_and_show(rdram, ctx, logo, cx, cy, true);
        } else {
            move_and_show(rdram, ctx, cell, cx, cy, false);
            move_and_show(rdram, ctx, logo, cx, cy, false);
            const uint32_t g = g0 + j;
            // Codes are packed four to a byte with the earliest in the top bits. Game 6 is in byte
            // 1, shifted right by (3 - 2) * 2 = 2. Games from 96 on count as code 3, so bytes
            // beyond the history are not read as results.
            const uint32_t q = g < history_codes ? (read_u8(rdram, block + g / 4) >> ((3 - g % 4) * 2)) & 3u : 3u;
            if (q == 3) {
                call_with(rdram, ctx, graphics::select_font, opponent_font);
                call_with(rdram, ctx, format_team_name, opponent, name);
                uint32_t n = 0;
                // Keeps the first four letters of the name and leaves out spaces, digits and
                // punctuation. A shorter name stops at its terminator, so text needs at most five
                // bytes.
                for (uint32_t i = 0; n < 4; ++i) {
                    const uint8_t c = read_u8(rdram, name + i);
                    if (c == 0) break;
                    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) write_u8(rdram, text + n++, c);
                }
                write_u8(rdram, text + n, 0);
                draw_centred_on(rdram, ctx, text, cx + 20, cy + 2, opponent_colour);
                draw_centred_on(rdram, ctx, visiting ? visiting_text : home_text, cx + 20, cy + 32,
                                visiting ? visiting_colour : home_colour);
            } else {
                call_with(rdram, ctx, graphics::select_font, result_font);
                draw_centred_on(rdram, ctx, result_texts[q], cx + 20, cy + 16, result_colour);
            }
        }
        // Advances in both passes, so that a game meets the same pair of sprites in each. That
        // holds as long as the caller gives both passes the same page.
        ++j;
    }
    // Sprites left over from a fuller page would otherwise stay visible. Hiding them in pass 0
    // takes effect before the render, and a later page that needs them shows them again through
    // move_and_show.
    if (pass == 0) {
        for (; j < page_cells; ++j) {
            for (const uint32_t table : {cells, logos}) {
                const uint32_t sprite = read_u32(rdram, table + 4 * j);
                if (sprite != 0) call_with(rdram, ctx, graphics::hide_sprite, sprite);
            }
        }
    }
}

// The calendar of the user's games, three weeks a page, starting on the week before the next
// game; page keys turn the pages.
void func_8007A48C(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0xA0);
    // Leaves before set_up, so a replayed series loads no assets, changes no screen id and starts
    // no music that would have to be stopped.
    if (get(rdram, series_replay) != 0) {
        set_result(ctx, 1u);
        return;
    }
    set_up(rdram, ctx, calendar_data, frame.local(0x18));
    for (const Placed& p : calendar_sprites) call_with(rdram, ctx, graphics::create_sprite, p.text, p.x, p.y);
    const uint32_t logos = frame.local(0x20), cells = frame.local(0x48);
    for (uint32_t k = 0; k < page_cells; ++k) {
        const uint32_t cell = call_with(rdram, ctx, graphics::create_sprite, cell_image, 0u, 0u);
        if (cell != 0) set(rdram, cell, graphics::screen_sprite::alpha, cell_shade);
        // A zero handle is stored too, keeping the tables indexed by cell; the filling routine
        // tests for zero before it uses one.
        write_u32(rdram, cells + 4 * k, cell);
        // Just a starting place. Pass 0 runs before the first render, and it moves every sprite
        // that gets a game and hides the others.
        const int32_t x = static_cast<int32_t>((2 * k) % 3) * cell_size + cell_left;
        const int32_t y = static_cast<int32_t>(k / 3) * cell_size + cell_top;
        const uint32_t logo = call_with(rdram, ctx, graphics::create_sprite, opponent_image, static_cast<uint32_t>(x),
                                        static_cast<uint32_t>(y));
        if (logo != 0) set(rdram, logo, graphics::screen_sprite::alpha, opponent_shade);
        write_u32(rdram, logos + 4 * k, logo);
    }
    // The first page: the week before the one of the next game.
    uint32_t days = 0;
    // Counts the day ends before the next game. With 14 of them the game is in week 2 counted from
    // 0, so the page starts at week 1; with 3 the result is -1 and is raised to 0.
    for (uint32_t at = 0; at < get(rdram, schedule_cursor); ++at) {
        if (day_end(read_s8(rdram, schedule_stream + at))) ++days;
    }
    const int32_t last = static_cast<int32_t>(series_kind(rdram) == 1 ? short_season_last_page : long_season_last_page);
    int32_t page = static_cast<int32_t>(days / days_per_week) - 1;
    if (page < 0) page = 0;
    if (page > last) page = last;
    const uint32_t label = frame.local(0x70), number = frame.local(0x80), name = frame.local(0x88);
    uint32_t result = 1;
    for (bool leave = false; !leave;) {
        call_with(rdram, ctx, match_flow::check_clock_limit);
        // Images and visibility must be set before the render and text written after it, hence the
        // two calls. The page changes further down, after both, so sprites and text of one frame
        // describe the same weeks.
        call_with(rdram, ctx, fill_calendar_cells, 0u, static_cast<uint32_t>(page), logos, cells);
        call_with(rdram, ctx, match_flow::render_frame, 0u);
        call_with(rdram, ctx, fill_calendar_cells, 1u, static_cast<uint32_t>(page), logos, cells);
        call_with(rdram, ctx, graphics::select_font, label_font);
        for (int32_t r = 0; r < weeks_per_page; ++r) {
            copy_bytes(rdram, label, week_label, 5);
            draw_centred_on(rdram, ctx, label, label_column, label_top + cell_size * r, label_colour);
            // Weeks are counted from 0 in the code and from 1 on screen: page 0 is labelled 1, 2
            // and 3.
            call_with(rdram, ctx, kernel::print_text, number, week_number_format, static_cast<uint32_t>(page + 1 + r));
            draw_centred_on(rdram, ctx, number, label_column, number_top + cell_size * r, label_colour);
        }
        call_with(rdram, ctx, graphics::select_font, team_font);
        call_with(rdram, ctx, format_team_name, static_cast<uint32_t>(user_team(rdram)), name);
        draw_centred_on(rdram, ctx, name, team_column, team_y, team_colour);
        call_with(rdram, ctx, update_help_bar, 1u);
        const uint32_t pad = pad_record(rdram);
        if (pressed(rdram, ctx, pad, confirm_channels[0]) || pressed(rdram, ctx, pad, confirm_channels[1])) {
            call_with(rdram, ctx, audio::interface_event, event_leave);
            leave = true;
        } else if (pressed(rdram, ctx, pad, channel_back)) {
            call_with(rdram, ctx, audio::interface_event, event_leave);
            result = 0;
            leave = true;
        } else if (pressed(rdram, ctx, pad, channel_page_forward)) {
            call_with(rdram, ctx, audio::interface_event, event_right);
            // At the last page the sound still plays but the page stays, and the same goes for
            // page 0 below. The pages do not wrap, unlike the divisions in the standings.
            if (page < last) ++page;
        } else if (pressed(rdram, ctx, pad, channel_page_back)) {
            call_with(rdram, ctx, audio::interface_event, event_left);
            if (page > 0) --page;
        }
        call_with(rdram, ctx, match_flow::end_frame);
    }
    call_with(rdram, ctx, audio::stop_music_command);
    set_result(ctx, result);
}

// Division standings: the user's division first; left and right change the division and re-rank.
void func_8007AC40(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x120);
    if (get(rdram, series_replay) != 0) {
        set_result(ctx, 1u);
        return;
    }
    set_up(rdram, ctx, standings_data, frame.local(0x18));
    for (const Placed& p : standings_arrows) call_with(rdram, ctx, graphics::create_sprite, p.text, p.x, p.y);
    const int32_t user = user_team(rdram);
    // The mask keeps the division within 0 to 3, the range that the name and team count tables are
    // indexed with and that the left and right keys wrap in.
    uint32_t d = get(rdram, league::league_team_at(rdram, static_cast<uint32_t>(user)), league::league_team::division) & 3u;
    const uint32_t list = frame.local(0x20), name = frame.local(0xE0);
    uint32_t result = 1;
    for (bool leave = false; !leave;) {
        // Every entry starts as -1 so that places rank_teams does not fill are recognised below.
        // The list is refilled for each division, otherwise teams of the previous one could
        // remain.
        for (uint32_t k = 0; k < rank_list_words; ++k) write_u32(rdram, list + 4 * k, 0xFFFFFFFFu);
        call_with(rdram, ctx, rank_teams, d, 0u, list);
        uint32_t count = read_u8(rdram, league::division_team_counts.at(d));
        // The count comes from game data, so it is capped to the list's size before it bounds the
        // loop over the rows.
        if (count > rank_list_words) count = rank_list_words;
        // Draws the same ranking every frame until a key ends the loop. Changing division sets
        // changed alone, which returns to the outer loop to rank again; leaving sets both flags.
        for (bool changed = false; !changed;) {
            begin_frame(rdram, ctx);
            call_with(rdram, ctx, graphics::select_font, standings_font);
            const uint32_t title = read_u32(rdram, division_names + 4 * d);
            draw(rdram, ctx, static_cast<int32_t>(call_with(rdram, ctx, league::centred_on_column, title, division_name_column)),
                 division_name_y, division_name_colour, title);
            for (const Placed& p : column_heads) draw(rdram, ctx, p.x, p.y, head_colour, p.text);
            for (uint32_t i = 0; i < count; ++i) {
                const int32_t t = static_cast<int32_t>(read_u32(rdram, list + 4 * i));
                // An unfilled place leaves its row blank rather than moving later teams up, since
                // the row's height comes from i.
                if (t < 0) continue;
                const int32_t y = row_top + row_step * static_cast<int32_t>(i);
                const uint32_t colour = t == user ? user_row_colour : row_colour;
                call_with(rdram, ctx, format_team_name, static_cast<uint32_t>(t), name);
                draw(rdram, ctx, name_column, y, colour, name);
                const uint32_t s = team_standings.at(static_cast<uint32_t>(t));
                const uint32_t w = read_u8(rdram, s), l = read_u8(rdram, s + 1), ti = read_u8(rdram, s + 2);
                // The last column is points, two for a win and one for a tie: 10 wins, 5 losses
                // and 3 ties give 23.
                const uint32_t values[4] = {w, l, ti, 2 * w + ti};
                for (uint32_t v = 0; v < 4; ++v) {
                    call_with(rdram, ctx, graphics::draw_formatted_text, static_cast<uint32_t>(value_columns[v]),
                              static_cast<uint32_t>(y), colour, value_formats[v], values[v]);
                }
            }
            switch (read_key(rdram, ctx, true)) {
            case Key::confirm: result = 1; leave = changed = true; break;
            case Key::back: result = 0; leave = changed = true; break;
            case Key::right: d = (d + 1) & 3u; changed = true; break;
            // Adding 3 and masking steps back by one without going below zero: division 0 becomes
            // 3, and 3 becomes 2.
            case Key::left: d = (d + 3) & 3u; changed = true; break;
            case Key::none: break;
            }
            call_with(rdram, ctx, match_flow::end_frame);
        }
    }
    call_with(rdram, ctx, audio::stop_music_command);
    set_result(ctx, result);
}

// The day's other results: first the other games up to the user's are simulated, then every
// result of the day is shown, one line each, until a key.
void func_8007B648(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x100);
    // Comes before the replay test so that a replayed series still gets the other games' results,
    // even though it shows no screen.
    call_with(rdram, ctx, simulate_other_games);
    if (get(rdram, series_replay) != 0) {
        set_result(ctx, 1u);
        return;
    }
    set_up(rdram, ctx, day_results_data, frame.local(0x18));
    const uint8_t slot = get(rdram, series_user_slot);
    uint32_t result = 1;
    uint16_t end = get(rdram, day_start);
    for (bool leave = false; !leave;) {
        begin_frame(rdram, ctx);
        call_with(rdram, ctx, graphics::select_font, results_font);
        // Each frame walks the day again from its start, so day_start must not move while the
        // screen is up.
        uint16_t p = get(rdram, day_start);
        uint32_t k = 0;
        while (p < get(rdram, sim_cursor)) {
            const int8_t x = read_s8(rdram, schedule_stream + p++);
            if (x < 0) continue;
            const int8_t y = read_s8(rdram, schedule_stream + p++);
            // The user's own game is passed over without advancing k. The scores therefore have to
            // lie in stream order with that game left out, or the lines after it would show the
            // wrong goals.
            if (x == static_cast<int8_t>(slot) || y == static_cast<int8_t>(slot)) continue;
            // The day's scores hold at most a full day of games.
            if (k < day_scores.count) {
                const uint32_t scores = day_scores.at(k);
                draw_result(rdram, ctx, frame, read_u8(rdram, division_order + static_cast<uint32_t>(x)),
                            read_u8(rdram, division_order + static_cast<uint32_t>(y)), read_u8(rdram, scores),
                            read_u8(rdram, scores + 1), results_top + results_step * static_cast<int32_t>(k));
            }
            // Counts games beyond the score table too, but those are not drawn. The walk still
            // goes on to sim_cursor, so the end position does not depend on how many lines fitted.
            ++k;
        }
        // Remembers where the walk stopped. It is written to day_start once the loop is left, so
        // the next day's list begins after the games shown here.
        end = p;
        switch (read_key(rdram, ctx, false)) {
        case Key::confirm: result = 1; leave = true; break;
        case Key::back: result = 0; leave = true; break;
        default: break;
        }
        // Runs in the leaving frame as well, so every begin_frame is matched before the music
        // stops.
        call_with(rdram, ctx, match_flow::end_frame);
    }
    set(rdram, day_start, end);
    call_with(rdram, ctx, audio::stop_music_command);
    set_result(ctx, result);
}

} // extern "C"
