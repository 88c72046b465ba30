// The team roster screen (screen 16): one league team at a time on four pages, one per
// position group, each player with a card picture, name, number and two lines of statistics
// under the team's logo and title; ten C-up presses open the player trade once it is unlocked.
#include <cstdint>
#include <initializer_list>

#include "brelk/game/kit.hpp"
#include "brelk/game/printing.hpp"
#include "front_end/services.hpp"
#include "kernel/services.hpp"

using namespace brelk::game;
using namespace brelk::game::front_end;
namespace sprite = brelk::game::front_end::graphics::screen_sprite;
namespace league = brelk::game::mode_screens;

namespace {

// Pages run from 0 to 3: 0 to 2 show skaters and 3 the goalies. Stepping past either end wraps
// round.
constexpr int32_t page_count = 4;
// Signed 16-bit counts, one per page; entry_count reads them and bounds the result before it is
// used as a loop limit.
constexpr RecordArray page_entry_counts{0x800A40EC, 2, page_count};
constexpr RecordArray page_titles{0x800A3C14, 4, page_count};
constexpr uint32_t goalie_page = 3;

// Card picture names: the goalies' two formats, the skaters' by one- or two-digit numbers.
constexpr uint32_t first_goalie_card_format = 0x800AC250, second_goalie_card_format = 0x800AC258;
constexpr uint32_t card_format_one_digit = 0x800AC260, card_format_two_digits = 0x800AC26C;

// The title: teams 14 and 15 have their own format; a byte of game data per team.
constexpr uint32_t wrapped_title_format = 0x800AC328, title_format = 0x800AC330;
// Indexed by team number; the byte is widened to a word and passed as the title format's third
// argument.
constexpr uint32_t title_team_bytes = 0x800A3C9C;
constexpr uint32_t logo_suffix = 0x800AC320;

// The entries' texts.
constexpr uint32_t number_format = 0x800AC338;
constexpr uint32_t role_format = 0x800AC33C;
// Indexed by the result of a comparison with zero, so a role byte of 5 picks the second text just
// as 1 does.
constexpr uint32_t role_texts[2] = {0x800AC348, 0x800AC340};  // byte +0x17 zero, nonzero
constexpr uint32_t save_format_short = 0x800AC358, save_format_long = 0x800AC364;
constexpr uint32_t average_format = 0x800AC370;
constexpr uint32_t counts_format = 0x800AC380, totals_format = 0x800AC38C;

// PlayerProfile fields shown here.
constexpr Field<uint8_t> role_flag{0x17};
// Shown in thousandths split before the last digit: 0.125 becomes 125, passed to the format as 12
// and 5.
constexpr Field<float> average{0x0C};
// Shown in hundredths split into whole part and remainder: 0.75 becomes 75, passed as 0 and 75.
constexpr Field<float> save_share{0x10};
// The first two counts are printed as a pair on one line, and their sum goes beside the third
// count on the next.
constexpr Field<uint8_t> first_count{0x1F};
constexpr Field<uint8_t> second_count{0x20};
constexpr Field<uint8_t> third_count{0x21};

// Assets reloaded for the team at two marks of the front end's asset heap.
constexpr uint32_t team_asset_first = 27, team_asset_second = 57;
// Indices into the mark position and mark count arrays: mark 0 receives the assets numbered from
// 27, mark 2 those numbered from 57.
constexpr uint32_t first_mark = 0, second_mark = 2;

// The presses are counted in trade_side, which set-up clears; changing team or page goes through
// state_build instead, so the count survives it.
constexpr uint32_t trade_presses = 10;
constexpr uint16_t button_c_up = 0x0008;
constexpr uint16_t state_set_up = 0, state_build = 1, state_running = 2;

// The frame: the argument list of a format and two text buffers.
constexpr uint32_t frame_size = 0x20 + 0x10 + 0x40 + 0x40;
// This area is 0x10 bytes long and ends where the name buffer starts, so a format can take at most
// four word arguments.
constexpr uint32_t arguments_offset = 0x20;
constexpr uint32_t name_offset = 0x30;
constexpr uint32_t text_offset = 0x70;
constexpr uint32_t buffer_size = 0x40;

// Guest address of func_8001E60C below. Both build and draw_page call it, the first for the
// picture name, the second for the returned player.
constexpr uint32_t card_for_entry = 0x8001E60C;

// Gives the number of entries on a page, held between 0 and the size of roster_card_sprites, so
// that loops over the result stay inside that array whatever the game data says.
uint32_t entry_count(const uint8_t* rdram, int32_t page) {
    const int32_t count = read_s16(rdram, page_entry_counts.at(static_cast<uint32_t>(page)));
    // The cards of one page have six sprite words.
    if (count < 0) return 0;
    return static_cast<uint32_t>(count) > roster_card_sprites.count ? roster_card_sprites.count : static_cast<uint32_t>(count);
}

// Pages 1 and 2 place entries in pairs, two to a row; pages 0 and 3 put one on each row. Card
// positions in build and text positions in draw_page both depend on this choice.
bool two_columns(int32_t page) { return page == 1 || page == 2; }

// Formats into a buffer of the frame, cut to its size.
uint32_t format_into(uint8_t* rdram, zirera_context* ctx, const GuestFrame& frame, uint32_t buffer, uint32_t format,
                     std::initializer_list<uint32_t> arguments) {
    // Arguments are stored as consecutive 32-bit words in the frame, and the formatter receives
    // the address of the first. Returning the buffer lets a caller pass the result straight on for
    // drawing.
    uint32_t k = 0;
    for (uint32_t a : arguments) write_u32(rdram, frame.local(arguments_offset) + 4 * k++, a);
    format_guest_text(rdram, ctx, buffer, buffer_size, format, frame.local(arguments_offset));
    return buffer;
}

// No font is passed, so the font the text will be drawn in has to be selected before measuring.
int32_t width_of(uint8_t* rdram, zirera_context* ctx, uint32_t text) {
    return static_cast<int32_t>(call_with(rdram, ctx, graphics::text_width, text));
}

void event31(uint8_t* rdram, zirera_context* ctx, uint32_t id) { call_with(rdram, ctx, audio::event_with_argument, id, 0u, 0u); }

// The page passed must be the one whose cards are on screen, because its count decides how many
// handles are deleted. The slots are not cleared; build then writes new handles for the next
// page's entries.
void delete_cards(uint8_t* rdram, zirera_context* ctx, int32_t page) {
    const uint32_t count = entry_count(rdram, page);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t s = read_u32(rdram, roster_card_sprites.at(i));
        if (s != 0) call_with(rdram, ctx, graphics::delete_sprite_chain, s);
    }
}

// Builds the screen for the team and the next page: the team's assets, the logo and the cards.
void build(uint8_t* rdram, zirera_context* ctx, const GuestFrame& frame, bool first) {
    while (get(rdram, kernel::gfx_tasks_queued) != 0) idle_yield(rdram, ctx);
    const uint32_t team = get(rdram, roster_team);
    // Both loads write at fixed mark positions, over the previous team's assets, which is why the
    // wait above first lets the queued graphics tasks drain. Asset numbers are offset by team:
    // team 3 loads 60 here and 30 below. A page change repeats the loads even though the team is
    // the same.
    call_with(rdram, ctx, kernel::load_asset_into, team_asset_second + team, read_u32(rdram, asset_mark_positions.at(second_mark)),
              read_u32(rdram, asset_mark_counts.at(second_mark)));
    call_with(rdram, ctx, kernel::load_asset_into, team_asset_first + team, read_u32(rdram, asset_mark_positions.at(first_mark)),
              read_u32(rdram, asset_mark_counts.at(first_mark)));
    set(rdram, screen_countdown, menu_idle_seconds);
    const uint32_t name = frame.local(name_offset);
    // The logo's picture: the team's short name and the suffix.
    uint32_t n = 0;
    const uint32_t short_name = league::league_team_at(rdram, team) + league::league_team::short_name;
    // The limit n + 1 < buffer_size keeps one byte free for the terminator, so at most 63
    // characters are copied. The suffix loop continues with the same n and therefore shares that
    // limit.
    for (uint32_t i = 0; n + 1 < buffer_size && read_u8(rdram, short_name + i) != 0; ++i) write_u8(rdram, name + n++, read_u8(rdram, short_name + i));
    for (uint32_t i = 0; n + 1 < buffer_size && read_u8(rdram, logo_suffix + i) != 0; ++i) write_u8(rdram, name + n++, read_u8(rdram, logo_suffix + i));
    write_u8(rdram, name + n, 0);
    if (first) {
        set(rdram, roster_logo_sprite, call_with(rdram, ctx, graphics::create_sprite, name, 20u, 38u));
    } else {
        // roster_page still holds the old page here. It must not be replaced by the next page
        // before this call, or the wrong number of cards would be deleted.
        delete_cards(rdram, ctx, get(rdram, roster_page));
        const uint32_t logo = get(rdram, roster_logo_sprite);
        // The logo sprite is kept across rebuilds and just gets a new picture. This has to happen
        // before the card loop, which reuses the name buffer.
        if (logo != 0) call_with(rdram, ctx, graphics::set_sprite_image, logo, name, 1u);
    }
    const int32_t page = get(rdram, roster_next_page);
    set(rdram, roster_page, page);
    const uint32_t count = entry_count(rdram, page);
    for (uint32_t i = 0; i < count; ++i) {
        // Fills the name buffer with the entry's card picture name; the returned player is not
        // needed here.
        call_with(rdram, ctx, card_for_entry, name, page, i);
        // One-column pages put entry 2 at x 80, y 178. On a two-column page entry 3 is in the
        // right column of the second row, at x 260, y 128.
        int32_t x = 80, y = 78 + 50 * static_cast<int32_t>(i);
        if (two_columns(page)) {
            x = i % 2 == 0 ? 20 : 260;
            y = 78 + 50 * static_cast<int32_t>(i / 2);
        }
        // A zero handle is stored as it is, and delete_cards skips it later.
        write_u32(rdram, roster_card_sprites.at(i), call_with(rdram, ctx, graphics::create_sprite, name, x, y));
    }
    set(rdram, save_screen_state, state_running);
}

// The title, the page title and every entry's texts.
void draw_page(uint8_t* rdram, zirera_context* ctx, const GuestFrame& frame) {
    const uint32_t team = get(rdram, roster_team);
    const int32_t page = get(rdram, roster_page);
    const uint32_t record = league::league_team_at(rdram, team);
    const uint32_t text = frame.local(text_offset), name = frame.local(name_offset);
    call_with(rdram, ctx, graphics::select_font, 8u);
    format_into(rdram, ctx, frame, text, team == first_wrapped_team || team == first_wrapped_team + 1 ? wrapped_title_format : title_format,
                {record + league::league_team::name, read_u32(rdram, team_name_texts.at(team)),
                 static_cast<uint32_t>(read_u8(rdram, title_team_bytes + team))});
    const int32_t title_width = width_of(rdram, ctx, text);
    // Centres the logo and title together on x 160, counting 50 units for the logo. A title 110
    // wide gives logo_x 80, so the text starts at 130 and ends at 240.
    const int32_t logo_x = 160 - (title_width + 50) / 2;
    const int32_t logo_y = 38 + get(rdram, menu_list_offset_y);
    const uint32_t logo = get(rdram, roster_logo_sprite);
    if (logo != 0) {
        set(rdram, logo, sprite::x, static_cast<int16_t>(logo_x));
        set(rdram, logo, sprite::y, static_cast<int16_t>(logo_y));
        call_with(rdram, ctx, graphics::apply_sprite, logo);
    }
    call_with(rdram, ctx, graphics::draw_text, logo_x + 50, 48, 9u, text);
    const uint32_t page_title = read_u32(rdram, page_titles.at(static_cast<uint32_t>(page)));
    // Centres the page title under the team title rather than on the screen. With a title 110 wide
    // and a page title 60 wide, x is 80 + 50 + 55 - 30 = 155.
    call_with(rdram, ctx, graphics::draw_text, logo_x + 50 + title_width / 2 - width_of(rdram, ctx, page_title) / 2, 64, 6u,
              page_title);

    const uint32_t count = entry_count(rdram, page);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t id = call_with(rdram, ctx, card_for_entry, name, page, i);
        // The player number is a signed 16-bit value, so the low half of the result is
        // sign-extended before the lookup.
        const uint32_t profile = league::player_profile_at(rdram, static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(id))));
        const bool odd = two_columns(page) && i % 2 == 1;
        const int32_t y0 = two_columns(page) ? 80 + 50 * static_cast<int32_t>(i / 2) : 80 + 50 * static_cast<int32_t>(i);
        // In the right column this is the right edge of the text, just left of the card at 260;
        // elsewhere it is the left edge, to the right of the card.
        const int32_t column = two_columns(page) ? (odd ? 256 : 64) : 124;
        const int32_t card_x = two_columns(page) ? (i % 2 == 0 ? 20 : 260) : 80;
        // Right-aligns text in the right column: a text 40 wide starts at 256 - 40 = 216. The
        // width depends on the text, so x is worked out afresh for each line.
        auto at_column = [&](uint32_t s) { return odd ? column - width_of(rdram, ctx, s) : column; };
        auto line = [&](uint32_t s, int32_t y, uint32_t colour) { call_with(rdram, ctx, graphics::draw_text, at_column(s), y, colour, s); };
        call_with(rdram, ctx, graphics::select_font, 1u);
        line(profile + league::player_profile::name, y0, 7u);
        call_with(rdram, ctx, graphics::select_font, 6u);
        const int32_t jersey = get(rdram, profile, league::player_profile::jersey);
        // The number, role and statistics share one text buffer, so each is drawn before the next
        // is formatted.
        format_into(rdram, ctx, frame, text, number_format, {static_cast<uint32_t>(jersey)});
        // The jersey number is centred 20 units in from the card's left edge, not aligned with the
        // text column.
        call_with(rdram, ctx, graphics::draw_text, card_x + 20 - width_of(rdram, ctx, text) / 2, y0 + 36, 8u, text);
        line(format_into(rdram, ctx, frame, text, role_format, {role_texts[get(rdram, profile, role_flag) != 0]}), y0 + 8, 8u);
        if (page == static_cast<int32_t>(goalie_page)) {
            const int32_t v = trunc_w(get(rdram, profile, save_share) * 100.0f);
            // The short format is chosen when the remainder is below 10. A share of 1.0 gives v =
            // 100, hence arguments 1 and 0 and the short format.
            line(format_into(rdram, ctx, frame, text, v % 100 < 10 ? save_format_short : save_format_long,
                             {static_cast<uint32_t>(v / 100), static_cast<uint32_t>(v % 100)}),
                 y0 + 16, 8u);
            const int32_t w = trunc_w(get(rdram, profile, average) * 1000.0f);
            line(format_into(rdram, ctx, frame, text, average_format, {static_cast<uint32_t>(w / 10), static_cast<uint32_t>(w % 10)}),
                 y0 + 24, 8u);
        } else {
            // The bytes are widened to 32 bits first, so the sum below cannot wrap: 200 and 100
            // give 300.
            const uint32_t a = get(rdram, profile, first_count), b = get(rdram, profile, second_count);
            line(format_into(rdram, ctx, frame, text, counts_format, {a, b}), y0 + 16, 8u);
            line(format_into(rdram, ctx, frame, text, totals_format, {a + b, static_cast<uint32_t>(get(rdram, profile, third_count))}),
                 y0 + 24, 8u);
        }
    }
}

} // namespace

extern "C" {

// The card picture name of a page entry into the buffer; returns the entry's player.
void func_8001E60C(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x20);
    const uint32_t buffer = arg_u32(ctx, 0);
    const int32_t page = arg_s32(ctx, 1);
    const uint32_t entry = arg_u32(ctx, 2);
    const uint32_t record = league::league_team_at(rdram, get(rdram, roster_team));
    const uint32_t short_name = record + league::league_team::short_name;
    if (page == static_cast<int32_t>(goalie_page)) {
        // Entry 0 is the first goalie, and any other entry gives the second. The goalie's picture
        // name is built from the team's short name alone, without a jersey number.
        const int16_t player = entry == 0 ? get(rdram, record, league::league_team::first_goalie)
                                          : get(rdram, record, league::league_team::second_goalie);
        call_with(rdram, ctx, kernel::print_text, buffer, entry == 0 ? first_goalie_card_format : second_goalie_card_format, short_name);
        set_result(ctx, static_cast<int32_t>(player));
        return;
    }
    // Skater numbers are stored in lines of five 16-bit values. Page 0 takes column 0 of
    // successive lines, page 1 columns 1 and 2, and page 2 columns 3 and 4, with two entries to a
    // line.
    uint32_t line = entry, column = 0;
    if (page == 1) {
        line = entry / 2;
        column = 1 + entry % 2;
    } else if (page == 2) {
        line = entry / 2;
        column = 3 + entry % 2;
    }
    const int16_t player = read_s16(rdram, record + league::league_team::skaters + 10 * line + 2 * column);
    const int32_t jersey = get(rdram, league::player_profile_at(rdram, static_cast<uint32_t>(static_cast<int32_t>(player))),
                               league::player_profile::jersey);
    // Jersey 7 takes the one-digit format and 23 the two-digit one. No size is passed, so the
    // caller's buffer must have room for the whole name.
    call_with(rdram, ctx, kernel::print_text, buffer, jersey < 10 ? card_format_one_digit : card_format_two_digits, short_name, jersey);
    set_result(ctx, static_cast<int32_t>(player));
}

// One frame of the team roster screen.
void func_8001E7B8(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, frame_size);
    bool first = false;
    // Entering the screen starts again at team 0, page 0 with no presses counted. The state moves
    // on to state_build, so the build and the first drawing happen in this same call.
    if (get(rdram, save_screen_state) == state_set_up) {
        set(rdram, trade_side, int16_t{0});
        set(rdram, roster_team, 0u);
        set(rdram, roster_page, 0);
        set(rdram, roster_next_page, 0);
        set(rdram, save_screen_state, state_build);
        // Tells build to create the logo sprite and not to delete cards, as this visit has made
        // none yet.
        first = true;
    }
    if (get(rdram, save_screen_state) == state_build) build(rdram, ctx, frame, first);
    if (get(rdram, save_screen_state) != state_running) return;

    draw_page(rdram, ctx, frame);
    const uint16_t pressed = get(rdram, menu_new_presses);
    set(rdram, screen_countdown, pressed != 0 ? menu_idle_seconds : get(rdram, screen_countdown) - get(rdram, kernel::frame_time));

    // Page and team changes are accepted only in a normal frame. A rebuild request sets the flag
    // to frame_set_up, while the C-up and back checks further down do not depend on it.
    if (get(rdram, frontend_frame_flag) == frame_normal) {
        const int32_t page = get(rdram, roster_page);
        const int32_t team = static_cast<int32_t>(get(rdram, roster_team));
        const int32_t last_team = last_league_team(rdram);
        auto rebuild = [&] {
            set(rdram, save_screen_state, state_build);
            set(rdram, frontend_frame_flag, frame_set_up);
        };
        // The directions form one chain, so a frame makes at most one change: left wins over A or
        // right, then up, then down.
        if ((pressed & button_left) != 0) {
            event31(rdram, ctx, audio::event_option_changed);
            set(rdram, roster_next_page, page == 0 ? page_count - 1 : page - 1);
            rebuild();
        } else if ((pressed & (button_a | button_right)) != 0) {
            event31(rdram, ctx, audio::event_option_changed);
            set(rdram, roster_next_page, page >= page_count - 1 ? 0 : page + 1);
            // Only roster_next_page has changed so far; roster_page keeps naming the page on
            // screen until build has deleted its cards.
            rebuild();
        } else if ((pressed & button_up) != 0) {
            event31(rdram, ctx, audio::event_team_changed);
            set(rdram, roster_team, static_cast<uint32_t>(team <= 0 ? last_team : team - 1));
            // The team number is replaced at once, but the page is kept, so the same position
            // group appears for the new team. Up from team 0 wraps to last_team, which is itself a
            // valid team.
            rebuild();
        } else if ((pressed & button_down) != 0) {
            event31(rdram, ctx, audio::event_team_changed);
            set(rdram, roster_team, static_cast<uint32_t>(team >= last_team ? 0 : team + 1));
            rebuild();
        }
    }
    if ((pressed & button_c_up) != 0 && get(rdram, trade_unlocked) != 0) {
        set(rdram, trade_side, static_cast<int16_t>(get(rdram, trade_side) + 1));
        // The tenth press leaves for the trade screen and resets the state, so returning here runs
        // set-up again.
        if (get(rdram, trade_side) == static_cast<int16_t>(trade_presses)) {
            set(rdram, save_screen_state, state_set_up);
            set(rdram, frontend_screen_id, screen_player_trade);
        }
    }
    // This comes last, so its state and screen number replace those of a rebuild or trade request
    // made in the same frame. An expired countdown leaves just as the buttons do.
    if ((pressed & buttons_back_or_start) != 0 || get(rdram, screen_countdown) < 0.0f) {
        call_with(rdram, ctx, audio::interface_event, event_back);
        set(rdram, save_screen_state, state_set_up);
        set(rdram, frontend_screen_id, screen_data_menu);
    }
}

} // extern "C"
