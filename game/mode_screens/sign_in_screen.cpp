// The user sign-in screen: four turning boards, one per controller port, on which each joined
// user plays as a guest, types a name kept in memory, picks or creates a pak entry, or types a
// series code; the screen runs its own frame loop until every user is ready or one backs out.
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "front_end/services.hpp"
#include "graphics/services.hpp"
#include "kernel/services.hpp"
#include "mode_screens/services.hpp"
#include "players/services.hpp"
#include "simulation/services.hpp"

using namespace brelk::game;
using namespace brelk::game::mode_screens;
namespace match = brelk::game::match_flow::match;
namespace pak_user = brelk::game::kernel::pak_user;
namespace sprite = brelk::game::graphics::screen_sprite;
namespace user_record = brelk::game::simulation::user_record;
namespace sound = brelk::game::front_end::audio;
using brelk::game::match_flow::match_state;
using brelk::game::players::team_table;
using brelk::game::simulation::user_table;

namespace {

// Game data: the turn step of a page change, the auto-repeat interval, texts and names.
constexpr Global<double> turn_step{0x800AEF78};
// Read from game data at each use and handed on as raw float bits, as is the delay below, because
// the repeat call takes its arguments in integer form.
constexpr Global<float> repeat_interval{0x800AEF74};
constexpr float repeat_delay = 0.5f;
// Added to the game clock to form one deadline shared by the four boards; input from any signed-in
// user moves it.
constexpr float idle_seconds = 25.0f;
constexpr Global<uint8_t> name_start_byte{0x800AEB3C};
// The order must match the sprite fields listed in func_80049D58, which pairs the two arrays by
// index.
constexpr uint32_t cursor_images[3] = {0x800AEB40, 0x800AEB4C, 0x800AEB58};  // menu, entry list, key
constexpr uint32_t end_key_image = 0x800AEEC4, key_image = 0x800AEED4;
constexpr uint32_t no_code_image = 0x800AEEE0, accepted_image = 0x800AEEEC, rejected_image = 0x800AEEF8;
constexpr uint32_t model_callbacks = 0x800AEB20;
constexpr uint32_t screen_resources = 0x800A5B90;
constexpr uint32_t screen_resource_count = 6;
constexpr uint32_t screen_sound_entry = 0x800AEDB4;
constexpr uint32_t slot_image = 0x800AEDBC;
// Slot 3 finds its names at +96 and +112. Each slot's picture is bound to both models.
constexpr uint32_t slot_models = 0x800AEDC4;  // two names per slot, 16 bytes apart, 32 per slot
// Two slots for each of the four boards: one is on show while the next page is drawn into the
// other.
constexpr uint32_t slot_count = 8;
constexpr uint32_t screen_asset = 2;
constexpr uint32_t keep_join_channels = 0x40404040;

// The series block's kind and its wins, losses and ties.
constexpr uint32_t series_kind_byte = 0x28;
// Counted from the start of the series block like the kind byte; ready_step adds the three bytes
// to see whether anything has been played.
constexpr uint32_t series_results = 0x2F;  // three bytes

// Series kinds of match_state +0x00.
constexpr int16_t kind_none = 0;
// This and the next kind are requests rather than a series: ready_step replaces them with the kind
// found in a series block, or with none.
constexpr int16_t continue_from_code = -1;
constexpr int16_t continue_from_pak = -2;

// Board states.
enum : int32_t { turn_to_menu, menu_set_up, menu, code_entry, name_entry, stored_series_question, ready };

// The actions of a user's pad record.
enum : uint32_t { action_left = 0, action_right = 1, action_up = 2, action_down = 3, action_key = 4,
                  // The values are indexes into the record's 16-bit channel numbers. 5 and 6 have
                  // no name here, yet the idle check still runs through them because it tests the
                  // whole range below action_count.
                  action_confirm = 7, action_back = 8, action_count = 14 };

// Interface sound events.
constexpr uint32_t event_accept = 61, event_back = 62, event_row = 63, event_column = 64;
constexpr uint32_t event_pad_gone = 65, event_pad_present = 66, event_user_chime = 30;

// Eight rows of four keys give the 32 symbols, and row 8 holds the delete and end keys. The limit
// of 42 characters fits the six lines of eight that func_80048770 draws.
constexpr int32_t code_rows = 9, end_row = 8, code_limit = 42, code_symbols = 32;
// Rows 0-6 are keys and rows 7-12 the six pak entries. Three characters and a terminator fill the
// four bytes of an entry's key.
constexpr int32_t key_rows = 7, entry_rows_start = 7, entry_rows_end = 12, name_limit = 3;
constexpr int32_t pak_full = 6;
constexpr uint32_t career_block_size = 32;

int16_t series_kind(const uint8_t* rdram) { return get(rdram, match_state, match::state); }
void set_series_kind(uint8_t* rdram, int32_t kind) { set(rdram, match_state, match::state, static_cast<int16_t>(kind)); }
float clock(const uint8_t* rdram) { return get(rdram, match_flow::game_clock); }

// A sprite placed and shown, hidden, or given an image; a sprite the pool could not make is 0
// and left alone.
void show_at(uint8_t* rdram, zirera_context* ctx, uint32_t s, int32_t x, int32_t y) {
    // Every helper of this group tests for 0 itself, so the steps below can pass on a sprite field
    // without checking whether its sprite was made.
    if (s == 0) return;
    set(rdram, s, sprite::x, static_cast<int16_t>(x));
    set(rdram, s, sprite::y, static_cast<int16_t>(y));
    call_with(rdram, ctx, graphics::show_sprite, s);
}
void hide(uint8_t* rdram, zirera_context* ctx, uint32_t s) {
    if (s != 0) call_with(rdram, ctx, graphics::hide_sprite, s);
}
void set_image(uint8_t* rdram, zirera_context* ctx, uint32_t s, uint32_t name) {
    if (s != 0) call_with(rdram, ctx, graphics::set_sprite_image, s, name, 1u);
}

// Calls func_80049D08 by address with its flag where it takes it, in s2.
void call_clear_board_models(uint8_t* rdram, zirera_context* ctx, uint32_t flag) {
    // s2 belongs to the caller under the calling convention, so it is saved before the flag is put
    // there and restored when this object goes out of scope.
    SavedRegisters saved(ctx);
    Regs{ctx}.s2() = flag;
    call_address(rdram, ctx, clear_board_models);
}

// One board and its user during a frame of the screen.
class Board {
public:
    // A Board only holds addresses worked out from its index. The state itself lives in game
    // memory, so making a new Board each frame is cheap and loses nothing.
    Board(uint8_t* rdram, zirera_context* ctx, int32_t index)
        : rdram_(rdram), ctx_(ctx), index_(index), panel_(sign_in_panels.at(static_cast<uint32_t>(index))),
          user_(user_table.at(static_cast<uint32_t>(index))) {}

    int32_t index() const { return index_; }
    uint32_t panel() const { return panel_; }
    uint32_t user() const { return user_; }
    // Computed at each call from the team stored in the user record, so it follows a change of
    // team. Users of one team share the record, and with it the series block pointer.
    uint32_t team() const {
        return team_table.base + team_table.stride * static_cast<uint32_t>(get(rdram_, user_, user_record::team));
    }

    int32_t field(Field<int32_t> f) const { return get(rdram_, panel_, f); }
    void put(Field<int32_t> f, int32_t v) { set(rdram_, panel_, f, v); }
    uint32_t name() const { return panel_ + sign_in_panel::name; }
    int8_t save_slot() const { return get(rdram_, user_, pak_user::save_slot); }
    // The comparison is exact, so the turning must end on the very value of the target. The steps
    // return early until then, which ignores input while a board turns.
    bool settled() const { return get(rdram_, panel_, sign_in_panel::angle) == get(rdram_, panel_, sign_in_panel::target); }

    uint32_t channel(uint32_t action) const {
        // Channel numbers are 16 bits wide and signed: action 7 is read at byte 14 of the pad
        // record and its sign is carried into the 32-bit argument.
        return static_cast<uint32_t>(static_cast<int32_t>(read_s16(rdram_, get(rdram_, user_, user_record::pad_record) + 2 * action)));
    }
    bool pressed(uint32_t action) {
        return call_with(rdram_, ctx_, kernel::channel_event_in_frame, channel(action), 1u) != 0;
    }
    // The result is used as a number of steps, 0 for none, which callers add to or subtract from a
    // row or column.
    int32_t repeated(uint32_t action) {
        return static_cast<int32_t>(call_with(rdram_, ctx_, kernel::channel_repeat, channel(action), float_to_bits(repeat_delay),
                                              float_to_bits(get(rdram_, repeat_interval))));
    }

    void sound(uint32_t event) { call_with(rdram_, ctx_, sound::interface_event, event); }
    void chime() { call_with(rdram_, ctx_, sound::event_with_argument, event_user_chime, 0u, static_cast<uint32_t>(index_)); }
    void step_target() {
        // The sum is formed in double precision and rounded once to single. Adding a step already
        // rounded to single could end on a slightly different angle.
        const float target = get(rdram_, panel_, sign_in_panel::target);
        set(rdram_, panel_, sign_in_panel::target, to_single(to_double(target) + get(rdram_, turn_step)));
    }
    void toggle() { put(sign_in_panel::toggle, field(sign_in_panel::toggle) ^ 1); }
    void draw_page(int32_t page) { call_with(rdram_, ctx_, draw_board_page, index_, page); }
    void unhighlight() { call_with(rdram_, ctx_, remove_highlight, index_); }
    // The page change: the highlight removed, the other slot drawn, the board turned on.
    void turn_to(int32_t page) {
        // The highlight has to go first, while the toggle still names the slot on show. The toggle
        // must flip before the drawing, or the new page would overwrite the picture the user is
        // looking at.
        unhighlight();
        toggle();
        draw_page(page);
        step_target();
    }
    uint32_t cursor_sprite(Field<uint32_t> f) const { return get(rdram_, panel_, f); }

    // Points the team at the shared default block; a user with a pak entry has this replaced by
    // the entry's own block in accept_name.
    void use_default_series() { set(rdram_, team(), team_choice::series_block, players::default_team_data); }
    void begin_name_entry() {
        put(sign_in_panel::row, 0);
        put(sign_in_panel::column, 0);
        // The length counts the character under the cursor as well, so an entry with nothing typed
        // yet has length 1 and already shows the 'A' of row 0, column 0.
        put(sign_in_panel::length, 1);
        write_u8(rdram_, name(), 'A');
    }
    void begin_code_entry() {
        put(sign_in_panel::row, 0);
        put(sign_in_panel::column, 0);
        put(sign_in_panel::length, 1);
        // The code text is one buffer for the whole screen, not one per board. code_step replaces
        // this first character with the glyph under the cursor as soon as the board has settled.
        write_u8(rdram_, entry_code_text, 'B');
    }

private:
    uint8_t* rdram_;
    zirera_context* ctx_;
    int32_t index_;
    uint32_t panel_, user_;
};

// How a board's step ended for the screen.
enum class Step { go_on, back_out };

Step menu_step(uint8_t* rdram, zirera_context* ctx, Board& b, bool timed_out) {
    // Until the turn is finished the menu is neither shown with its cursor nor open to input.
    if (!b.settled()) return Step::go_on;
    const uint32_t cursor_sprite = b.cursor_sprite(sign_in_panel::menu_cursor_sprite);
    const int32_t cursor = b.field(sign_in_panel::cursor);
    const int32_t count = b.field(sign_in_panel::menu_count);
    // Boards are 72 pixels apart. The sprite is 16 pixels below the entry's place in the picture:
    // on board 2 with cursor 1 it goes to x = 160, y = 103, and the entry's text is at 87.
    show_at(rdram, ctx, cursor_sprite, 72 * b.index() + 16, 20 * cursor + 83);
    const int16_t kind = series_kind(rdram);
    if (b.pressed(action_back)) {
        b.sound(event_back);
        // This ends the screen for all users, not just for this board.
        return Step::back_out;
    }
    if (b.pressed(action_key) || b.pressed(action_confirm) || timed_out) {
        hide(rdram, ctx, cursor_sprite);
        // A time-out takes the guest path wherever the cursor stands, so an idle user cannot hold
        // up the others.
        if (cursor == 0 || timed_out) {
            // A guest has no name and starts with zeroed records, so nothing from an earlier user
            // of this port is carried on.
            b.put(sign_in_panel::length, -1);
            write_u8(rdram, b.user() + pak_user::name, 0);
            fill_bytes(rdram, b.user() + pak_user::record_block, 0, career_block_size);
            b.turn_to(6);
            b.put(sign_in_panel::state, ready);
        } else if (cursor == 1) {
            b.put(sign_in_panel::state, name_entry);
            // The save slot is still -1 on this path, from the set-up or from cancel_name, so the
            // name is kept in memory and no entry rows are offered.
            b.begin_name_entry();
            b.turn_to(3);
        } else {
            // Cursor 2 is the first present port, the same mapping that the item drawing uses for
            // the digit in the text.
            const int32_t port = static_cast<int32_t>(call_with(rdram, ctx, kernel::nth_present_port, cursor - 1));
            set(rdram, b.user(), pak_user::save_slot, static_cast<int8_t>(port));
            b.put(sign_in_panel::state, name_entry);
            // On a full pak the cursor starts at the first entry row because the keys are not
            // offered; name_step moves it on if that entry is already held by a user.
            if (port >= 0 && static_cast<int32_t>(call_with(rdram, ctx, kernel::used_entry_count, port)) == pak_full) {
                b.put(sign_in_panel::row, entry_rows_start);
            } else {
                b.begin_name_entry();
            }
            b.turn_to(5);
        }
        b.chime();
        return Step::go_on;
    }
    if (b.pressed(action_up)) {
        int32_t next = cursor - 1;
        // Moving up wraps to the last entry. With four entries the cursor goes 0 to 3, or 2 to 3
        // when continuing from a pak, where entries 0 and 1 are not on the menu.
        if (cursor == 0 || (kind == continue_from_pak && next == 1)) next = count - 1;
        b.put(sign_in_panel::cursor, next);
        b.sound(event_row);
    } else if (b.pressed(action_down)) {
        int32_t next = cursor + 1;
        // The counterpart going down: the last entry is followed by the first one on offer, 2 or
        // 0.
        if (cursor == count - 1) next = kind == continue_from_pak ? 2 : 0;
        b.put(sign_in_panel::cursor, next);
        b.sound(event_column);
    }
    return Step::go_on;
}

// The series code typed on a board: accepted, rejected, or none (also on a time-out).
void confirm_code(uint8_t* rdram, zirera_context* ctx, Board& b, bool without_code = false) {
    const uint32_t key_sprite = b.cursor_sprite(sign_in_panel::key_cursor_sprite);
    // The team is put on the default block first, because that is the block whose kind is cleared
    // below when there is no code.
    b.use_default_series();
    const int32_t length = b.field(sign_in_panel::length);
    // A length of 1 is just the character under the cursor, so nothing has been typed. A time-out
    // comes here too and ignores whatever was typed.
    if (length < 2 || without_code) {
        // With the default block's kind at 0, ready_step later turns the request to continue from
        // a code into series kind 0.
        write_u8(rdram, players::default_team_data + series_kind_byte, 0);
        b.step_target();
        set_image(rdram, ctx, key_sprite, no_code_image);
        hide(rdram, ctx, key_sprite);
        // The same order as in turn_to: highlight, toggle, page. The target may be stepped earlier
        // because it touches neither slot nor toggle.
        b.unhighlight();
        b.toggle();
        b.draw_page(6);
        b.put(sign_in_panel::state, ready);
        b.chime();
        return;
    }
    set(rdram, players::progress_code_length, static_cast<uint8_t>(length));
    // The decoder gets positions in the key table instead of characters: a character that is glyph
    // 9, at row 2, column 1, is passed as 9. Just the 32 symbol keys are searched, so the two keys
    // of row 8 have no number.
    for (int32_t n = 0; n < length; ++n) {
        const uint8_t c = read_u8(rdram, entry_code_text + static_cast<uint32_t>(n));
        for (int32_t k = 0; k < code_symbols; ++k) {
            if (read_u8(rdram, code_key_glyphs + static_cast<uint32_t>(k)) == c) {
                write_u8(rdram, players::progress_code_symbols + static_cast<uint32_t>(n), static_cast<uint8_t>(k));
            }
        }
    }
    if (call_with(rdram, ctx, players::decode_progress_code, b.index()) != 0) {
        call_with(rdram, ctx, mode_screens::audio::code_accepted_sound);
        b.step_target();
        set_image(rdram, ctx, key_sprite, accepted_image);
        hide(rdram, ctx, key_sprite);
        // An accepted code does not sign the user in. The board goes on to the menu, where the
        // user still chooses a guest, a name or a pak.
        b.put(sign_in_panel::state, menu_set_up);
        b.unhighlight();
        b.toggle();
        b.draw_page(2);
        return;
    }
    set_image(rdram, ctx, key_sprite, rejected_image);
    hide(rdram, ctx, key_sprite);
    write_u8(rdram, entry_code_text + static_cast<uint32_t>(length), 0);
    b.step_target();
    // After a rejection the state stays at code entry and the user starts over: the length returns
    // to 1, and page 4 is drawn fresh on the other slot with just the first character.
    b.begin_code_entry();
    b.unhighlight();
    b.toggle();
    b.draw_page(4);
    call_with(rdram, ctx, mode_screens::audio::code_rejected_sound);
}

Step code_step(uint8_t* rdram, zirera_context* ctx, Board& b, bool timed_out) {
    // While the board turns, neither the cursor nor the code changes, so keys pressed then are not
    // added to the code.
    if (!b.settled()) return Step::go_on;
    const uint32_t key_sprite = b.cursor_sprite(sign_in_panel::key_cursor_sprite);
    int32_t row = b.field(sign_in_panel::row), column = b.field(sign_in_panel::column);
    set_image(rdram, ctx, key_sprite, row == end_row && column == 1 ? end_key_image : key_image);
    show_at(rdram, ctx, key_sprite, 72 * b.index() + 16 * column + 19, 10 * row + 60);
    if (b.pressed(action_confirm)) {
        // The confirm button counts the character under the cursor as part of the code, unlike the
        // end key, which takes one off first.
        confirm_code(rdram, ctx, b);
        return Step::go_on;
    }
    if (timed_out) {
        confirm_code(rdram, ctx, b, true);
        return Step::go_on;
    }
    if (b.pressed(action_back)) {
        b.sound(event_back);
        return Step::back_out;
    }
    bool redraw = false;
    if (b.pressed(action_key)) {
        write_u8(rdram, b.user() + pak_user::name, 0);
        const int32_t length = b.field(sign_in_panel::length);
        if (row == end_row && column == 0) {
            // The last character of the text is the key under the cursor, so deleting shortens the
            // length by one but stops at 1, where nothing typed is left.
            if (length >= 2) b.put(sign_in_panel::length, length - 1);
        } else if (row == end_row) {
            // The live character is the end key itself and must not be decoded. After three typed
            // symbols the length is 4 here, and 3 are passed on.
            b.put(sign_in_panel::length, length - 1);
            confirm_code(rdram, ctx, b);
            return Step::go_on;
        } else if (length == code_limit) {
            confirm_code(rdram, ctx, b);
            return Step::go_on;
        } else {
            // Typing only lengthens the text: the old last character becomes fixed, and the new
            // last one is filled in below from the cursor.
            b.put(sign_in_panel::length, length + 1);
        }
        redraw = true;
    }
    const int32_t old_row = row, old_column = column;
    // Adding the number of rows before the remainder keeps the value from going negative in the
    // upward case below; from row 8 one step down gives 18 % 9 = 0.
    row = (row + b.repeated(action_down) + code_rows) % code_rows;
    // Columns 2 and 3 have no key in row 8, so going down from row 7 there leads to row 0, and
    // going up from row 0 leads to row 7.
    if (row == end_row && row != old_row && column >= 2) row = 0;
    // Up is looked at only if down did not move the cursor, so the two do not cancel each other
    // within a frame.
    if (row == old_row) {
        row = (row - b.repeated(action_up) + code_rows) % code_rows;
        if (row == end_row && row != old_row && column >= 2) row = end_row - 1;
    }
    if (row != old_row) b.sound(event_row);
    // The + 4 and the mask wrap the four columns: one step left of column 0 is (0 - 1 + 4) & 3 =
    // 3.
    column = (column + b.repeated(action_right) - b.repeated(action_left) + 4) & 3;
    if (column != old_column) {
        b.sound(event_column);
        // Row 8 has two keys, so left and right both swap columns 0 and 1. The old column is 0 or
        // 1 here, as the row rules above keep the others out.
        if (row == end_row) column = old_column ^ 1;
    }
    b.put(sign_in_panel::row, row);
    b.put(sign_in_panel::column, column);
    const int32_t length = b.field(sign_in_panel::length);
    // Written each frame at length - 1, after the length may have changed, so the last character
    // follows the cursor. The drawing below is done just when something changed, as it waits for
    // the graphics tasks.
    write_u8(rdram, entry_code_text + static_cast<uint32_t>(length - 1), read_u8(rdram, code_key_glyphs + static_cast<uint32_t>(4 * row + column)));
    if (redraw || row != old_row || column != old_column) call_with(rdram, ctx, draw_code_lines, b.index());
    return Step::go_on;
}

uint32_t entry_of(int32_t port, int32_t entry) {
    return kernel::pak_game_files.at(static_cast<uint32_t>(port)) + kernel::pak_game_file::user_entries.at(static_cast<uint32_t>(entry));
}
bool claimed(uint8_t* rdram, zirera_context* ctx, int32_t port, int32_t entry) {
    return call_with(rdram, ctx, entry_claimed, port, entry) != 0;
}

// Accepts the typed or picked name; false when the pak has no entry left for a new name, and
// the user stays in name entry.
bool accept_name(uint8_t* rdram, zirera_context* ctx, Board& b) {
    const int32_t length = b.field(sign_in_panel::length);
    // The name is terminated first because the binding, the comparison and the copy below all read
    // it as a string.
    write_u8(rdram, b.name() + static_cast<uint32_t>(length), 0);
    const int32_t port = b.save_slot();
    uint32_t entry = 0;
    if (port >= 0) {
        // The entry is bound before anything on the board changes, so on a failure the state, the
        // page and the sprites stay as they were.
        entry = call_with(rdram, ctx, kernel::bind_user_entry, b.index(), b.name());
        if (entry == 0) return false;
    }
    hide(rdram, ctx, b.cursor_sprite(sign_in_panel::key_cursor_sprite));
    hide(rdram, ctx, b.cursor_sprite(sign_in_panel::list_cursor_sprite));
    const int16_t kind = series_kind(rdram);
    bool question = false;
    if (port >= 0) {
        set(rdram, b.user(), user_record::pak_block, entry);
        // The question comes up when a series kind is already chosen and the entry also stores one
        // of its own. With kind 0 or a continue-from-pak request there is nothing to decide.
        question = kind != kind_none && kind != continue_from_pak &&
                   read_u8(rdram, entry + kernel::pak_user_entry::series_block + series_kind_byte) != 0;
    }
    b.put(sign_in_panel::state, question ? stored_series_question : ready);
    b.turn_to(question ? 7 : 6);
    // The default is set for everyone and then replaced for a user with an entry, so a user
    // without a pak does not keep an earlier entry's block.
    b.use_default_series();
    if (port < 0) {
        // Without a pak, records live in the user's memory. Typing the same name as before keeps
        // them and another name clears them, so the comparison must come before the copy that
        // overwrites the old name.
        if (call_with(rdram, ctx, kernel::compare_strings, b.user() + pak_user::name, b.name()) != 0) {
            fill_bytes(rdram, b.user() + pak_user::record_block, 0, career_block_size);
        }
    } else {
        set(rdram, b.team(), team_choice::series_block, entry + kernel::pak_user_entry::series_block);
        // The question shares the cursor field with the menu, so the menu position has to be reset
        // to the first answer.
        if (question) b.put(sign_in_panel::cursor, 0);
    }
    call_with(rdram, ctx, kernel::copy_string, b.user() + pak_user::name, b.name());
    b.chime();
    return true;
}

void cancel_name(uint8_t* rdram, zirera_context* ctx, Board& b, bool timed_out) {
    hide(rdram, ctx, b.cursor_sprite(sign_in_panel::key_cursor_sprite));
    hide(rdram, ctx, b.cursor_sprite(sign_in_panel::list_cursor_sprite));
    b.put(sign_in_panel::state, menu);
    write_u8(rdram, b.name() + static_cast<uint32_t>(b.field(sign_in_panel::length)), 0);
    // The highlight is removed before the toggle flips, as in turn_to; the page itself is drawn
    // after the cursor has been set.
    b.unhighlight();
    b.toggle();
    // The cursor returns to the menu entry of the user's pak, so the save slot has to be read here
    // before it is cleared below. After a time-out it goes to 0, and the menu then takes the guest
    // path if the deadline is still past.
    b.put(sign_in_panel::cursor,
          timed_out ? 0 : static_cast<int32_t>(call_with(rdram, ctx, pak_port_rank, static_cast<int32_t>(b.save_slot()))) + 2);
    b.draw_page(2);
    set(rdram, b.user(), pak_user::save_slot, static_cast<int8_t>(-1));
    set(rdram, b.user(), user_record::pak_block, 0u);
    b.step_target();
    b.chime();
}

// Finishes the name: refused while a user holds its entry or the pak cannot take it.
void finish_name(uint8_t* rdram, zirera_context* ctx, Board& b, GuestFrame& frame) {
    const int32_t row = b.field(sign_in_panel::row);
    const int32_t port = b.save_slot();
    if (row < entry_rows_start) {
        // A word in the screen routine's own frame, because the search reports the matching entry
        // through an address in game memory and not through a host variable.
        const uint32_t index = frame.local(0x18);
        write_u32(rdram, index, 0);
        write_u8(rdram, b.name() + static_cast<uint32_t>(b.field(sign_in_panel::length)), 0);
        // A typed name may equal that of an entry on the pak. If a user already holds that entry
        // the call returns with nothing changed, and the warning of the name line stays up.
        if (call_with(rdram, ctx, kernel::find_user_entry, port, b.name(), index) != 0 &&
            claimed(rdram, ctx, port, static_cast<int32_t>(read_u32(rdram, index)))) {
            return;
        }
    } else if (claimed(rdram, ctx, port, row - entry_rows_start)) {
        return;
    }
    // The result can be ignored: when no entry is left the board is still in name entry and the
    // user can pick or change the name.
    accept_name(rdram, ctx, b);
}

Step name_step(uint8_t* rdram, zirera_context* ctx, Board& b, bool timed_out, GuestFrame& frame) {
    if (!b.settled()) return Step::go_on;
    const uint32_t key_sprite = b.cursor_sprite(sign_in_panel::key_cursor_sprite);
    const uint32_t list_sprite = b.cursor_sprite(sign_in_panel::list_cursor_sprite);
    int32_t row = b.field(sign_in_panel::row), column = b.field(sign_in_panel::column);
    // One of the two sprites is up at a time, the key cursor on rows 0-6 and the list cursor from
    // row 7, so the other is hidden whenever the cursor crosses over.
    if (row < entry_rows_start) {
        show_at(rdram, ctx, key_sprite, 72 * b.index() + 16 * column + 19, 10 * row + 76);
        hide(rdram, ctx, list_sprite);
    } else {
        show_at(rdram, ctx, list_sprite, 72 * b.index() + 35, 10 * row + 90);
        hide(rdram, ctx, key_sprite);
    }
    // Confirm cancels here just as back does, unlike on the code page. A time-out also passes
    // through the menu, which then signs the user in as a guest.
    if (b.pressed(action_back) || b.pressed(action_confirm) || timed_out) {
        cancel_name(rdram, ctx, b, timed_out);
        return Step::go_on;
    }
    const int32_t port = b.save_slot();
    if (b.pressed(action_key)) {
        b.sound(event_accept);
        const int32_t length = b.field(sign_in_panel::length);
        if (row >= entry_rows_start) {
            // A picked entry's name replaces the typed one, so both ways reach finish_name with
            // the name in the same place.
            call_with(rdram, ctx, kernel::copy_string, b.name(), entry_of(port, row - entry_rows_start));
            b.put(sign_in_panel::length, name_limit);
            finish_name(rdram, ctx, b, frame);
            return Step::go_on;
        }
        // Row 6, column 3 is the delete key. With "AB<" at length 3 the length becomes 2 and the
        // last two characters are blanked; the live '<' is then written over the second one below.
        if (row == key_rows - 1 && column == 3) {
            if (length >= 2) {
                b.put(sign_in_panel::length, length - 1);
                write_u8(rdram, b.name() + static_cast<uint32_t>(length - 1), ' ');
                write_u8(rdram, b.name() + static_cast<uint32_t>(length - 2), ' ');
            }
        } else if (length == name_limit) {
            finish_name(rdram, ctx, b, frame);
            return Step::go_on;
        } else {
            b.put(sign_in_panel::length, length + 1);
        }
    }
    // Both directions go into one signed step, so the search below knows which way to skip.
    int32_t delta = b.repeated(action_down) - b.repeated(action_up);
    int32_t low = 0, high = key_rows - 1;
    // Without a pak the cursor stays on the keys, rows 0-6. With one it may run on to row 12, and
    // a full pak leaves just the entry rows 7-12.
    if (port >= 0) {
        high = entry_rows_end;
        if (static_cast<int32_t>(call_with(rdram, ctx, kernel::used_entry_count, port)) == pak_full) low = entry_rows_start;
    }
    const int32_t old_row = row, old_column = column;
    row += delta;
    // At most one pass over the rows: a pak with no free entry row keeps the cursor where it is.
    for (int32_t tries = 0; tries <= entry_rows_end + 1; ++tries) {
        if (row < low) row = high;
        if (row > high) row = low;
        // Key rows are accepted at once; an entry row must be in use and not held by a user. Going
        // down from row 6 with entries 0 and 1 empty and entry 2 free to pick, the cursor lands on
        // row 9.
        if (row < entry_rows_start) break;
        if (read_u8(rdram, entry_of(port, row - entry_rows_start)) != 0 && !claimed(rdram, ctx, port, row - entry_rows_start)) break;
        // With no input the cursor may still rest on an entry that another board has just taken,
        // so it is pushed on downwards.
        if (delta == 0) delta = 1;
        row += delta;
        // The fourteenth pass gives up and puts the old row back, which also keeps the loop from
        // running on when no row qualifies.
        if (tries == entry_rows_end + 1) row = old_row;
    }
    if (row != old_row) b.sound(event_row);
    // The entry list has one column, so left and right have no effect there and the key column is
    // remembered for the way back.
    if (row < entry_rows_start) {
        column = (column + b.repeated(action_right) - b.repeated(action_left) + 4) & 3;
        if (column != old_column) b.sound(event_column);
    }
    b.put(sign_in_panel::row, row);
    b.put(sign_in_panel::column, column);
    const int32_t length = b.field(sign_in_panel::length);
    // The keys run from 'A', four per row: row 5, column 3 is 'A' + 23 = 'X'. Row 6 holds 'Y',
    // 'Z', the blank and the delete key, and the last two are set apart below.
    uint8_t live = static_cast<uint8_t>('A' + 4 * row + column);
    if (row == key_rows - 1 && column == 2) live = ' ';
    if (row == key_rows - 1 && column == 3) live = '<';
    // As on the code page, the last character follows the cursor. On an entry row the name line
    // shows the entry instead, and picking it copies its name over this one.
    write_u8(rdram, b.name() + static_cast<uint32_t>(length - 1), live);
    call_with(rdram, ctx, draw_name_line, b.index());
    return Step::go_on;
}

void question_step(uint8_t* rdram, zirera_context* ctx, Board& b, bool timed_out) {
    if (!b.settled()) return;
    const uint32_t cursor_sprite = b.cursor_sprite(sign_in_panel::menu_cursor_sprite);
    const int32_t cursor = b.field(sign_in_panel::cursor);
    // The first answer is at y = 87 in the picture and the sprite 16 below it, at 103; the second
    // follows 20 further down.
    show_at(rdram, ctx, cursor_sprite, 72 * b.index() + 16, 20 * cursor + 103);
    const bool back = b.pressed(action_back);
    if (!(back || b.pressed(action_confirm) || b.pressed(action_key) || timed_out)) {
        if (b.pressed(action_up) || b.pressed(action_down)) {
            // There are just two answers, so up and down both swap 0 and 1.
            b.put(sign_in_panel::cursor, cursor ^ 1);
            b.sound(event_column);
        }
        return;
    }
    hide(rdram, ctx, cursor_sprite);
    // Only an answer given on cursor 0 keeps the entry and its stored series. Back and a time-out
    // count as the second answer, which leads to name entry again.
    if (cursor == 0 && !back && !timed_out) {
        b.turn_to(6);
        b.put(sign_in_panel::state, ready);
        b.chime();
        return;
    }
    b.put(sign_in_panel::state, name_entry);
    b.begin_name_entry();
    b.unhighlight();
    b.toggle();
    set(rdram, b.user(), user_record::pak_block, 0u);
    // The save slot is kept, so page 3 still lists the entries of the same pak. Clearing the entry
    // link just before releases the user's hold on the entry that was picked.
    b.draw_page(3);
    b.step_target();
    b.chime();
    b.use_default_series();
    // Binding and name are undone together, so the board re-enters name entry as if nothing had
    // been accepted.
    write_u8(rdram, b.user() + pak_user::name, 0);
}

// A ready board resolves a continue request of the series kind from the user's series block.
void ready_step(uint8_t* rdram, Board& b) {
    const int16_t kind = series_kind(rdram);
    // This runs on every frame a settled board is ready. Once the kind is no longer a request,
    // both branches are skipped and repeated calls change nothing.
    const uint32_t block = get(rdram, b.team(), team_choice::series_block);
    if (kind == continue_from_code) {
        // The decoded series is copied into the user's own block, unless the team still points at
        // the default block itself. The kind is read afterwards, so it is that of the series just
        // copied.
        if (block != players::default_team_data) copy_bytes(rdram, block, players::default_team_data, front_end::series_block_size);
        set_series_kind(rdram, read_u8(rdram, block + series_kind_byte));
    } else if (kind == continue_from_pak) {
        // Without a pak there is no stored series to go on with, so the request falls back to no
        // series.
        if (b.save_slot() < 0) {
            set_series_kind(rdram, kind_none);
            return;
        }
        const uint8_t stored = read_u8(rdram, block + series_kind_byte);
        // Each byte is widened before the addition, so the sum, at most 765, cannot wrap to 0 and
        // hide a series that has results.
        const uint32_t results = read_u8(rdram, block + series_results) + read_u8(rdram, block + series_results + 1) +
                                 read_u8(rdram, block + series_results + 2);
        // A stored kind counts only if something was played, for example one win and no losses or
        // ties. Otherwise the request changes to the one for a code.
        set_series_kind(rdram, stored != 0 && results != 0 ? stored : continue_from_code);
    }
}

// The screen's end once every board is ready: pair records, then one write per port whose
// image, users' settings or options changed (outside a series).
void finish_screen(uint8_t* rdram, zirera_context* ctx) {
    call_with(rdram, ctx, link_pair_records, 0u);
    call_with(rdram, ctx, link_pair_records, 1u);
    call_with(rdram, ctx, kernel::flush_input, keep_join_channels);
    // The flags are gathered per port before anything is written, so two users on one pak cause a
    // single write.
    bool save_needed[4] = {false, false, false, false};
    for (uint32_t u = 0; u < user_table.count; ++u) {
        const int8_t port = get(rdram, user_table.at(u), pak_user::save_slot);
        if (port < 0) continue;
        // Every user of a port adds its own changes: one user's settings are not lost because
        // a later user of the same port changed nothing.
        save_needed[port & 3] = save_needed[port & 3] ||
                                read_u8(rdram, kernel::pak_slot_modified + static_cast<uint32_t>(port)) != 0 ||
                                read_u8(rdram, front_end::user_settings_changed.at(u)) != 0 ||
                                (get(rdram, kernel::options_modified) & 0xFF) != 0;
    }
    // The writes are held back while a series kind is set; the flags gathered above are then
    // dropped.
    for (uint32_t port = 0; port < 4; ++port) {
        if (save_needed[port] && series_kind(rdram) == kind_none) call_with(rdram, ctx, kernel::write_save_slot, port);
    }
}

} // namespace

extern "C" {

// The first page of each board: no controller, not joined, the code entry of a series continued
// from a code, or the menu.
void func_80049BD8(uint8_t* rdram, zirera_context* ctx) {
    for (int32_t i = 0; i < sign_in_boards; ++i) {
        Board b(rdram, ctx, i);
        // The controller is tested before the user, so a port without one shows its notice even if
        // the user record is still in use.
        if (read_s8(rdram, kernel::pad_port_map + static_cast<uint32_t>(i)) == -1) {
            b.draw_page(0);
        } else if (get(rdram, b.user(), user_record::state) == 0) {
            b.draw_page(1);
        } else if (series_kind(rdram) == continue_from_code) {
            // Only joined users get a state here. A board that has not been joined keeps the state
            // from the set-up, so a user joining later begins with the turn to the menu. The
            // set-up must therefore run before this.
            b.put(sign_in_panel::state, code_entry);
            b.begin_code_entry();
            b.draw_page(4);
        } else {
            b.put(sign_in_panel::state, menu_set_up);
            b.draw_page(2);
        }
    }
}

// Clears each board's attached model when the flag in s2 is set.
void func_80049D08(uint8_t* rdram, zirera_context* ctx) {
    // The flag comes in a register that is no normal argument, so this must be entered through
    // call_clear_board_models, which puts it there.
    const uint32_t flag = Regs{ctx}.s2();
    for (uint32_t i = 0; i < sign_in_panels.count; ++i) {
        call_with(rdram, ctx, simulation::clear_word_if, sign_in_panels.at(i) + sign_in_panel::placement, flag,
                  model_callbacks, i);
    }
}

// Sets up the boards: their states and cursors, the users' save slots and entry links, and the
// cursor sprites.
void func_80049D58(uint8_t* rdram, zirera_context* ctx) {
    for (int32_t i = 0; i < sign_in_boards; ++i) {
        Board b(rdram, ctx, i);
        b.put(sign_in_panel::state, turn_to_menu);
        b.put(sign_in_panel::cursor, -1);
        b.put(sign_in_panel::row, -1);
        b.put(sign_in_panel::column, -1);
        b.put(sign_in_panel::length, -1);
        // -1 equals no board state, so the first frame counts as a change of state and draws the
        // highlight regardless of the flashing.
        b.put(sign_in_panel::previous_state, -1);
        b.put(sign_in_panel::highlighted, -1);
        b.put(sign_in_panel::toggle, 0);
        // The guest and name entries plus one for each present pak: with two paks the count is 4
        // and the last cursor position is 3.
        b.put(sign_in_panel::menu_count, static_cast<int32_t>(get(rdram, kernel::pak_port_count)) + 2);
        write_u8(rdram, b.name(), get(rdram, name_start_byte));
        set(rdram, b.user(), pak_user::save_slot, static_cast<int8_t>(-1));
        // The entry link of the last sign-in goes with the save slot: left in place it would
        // claim the user's own entry (he could not pick it again) and stay with a guest, whose
        // records and series counters would then go to that entry.
        set(rdram, b.user(), user_record::pak_block, 0u);
        const Field<uint32_t> sprites[3] = {sign_in_panel::menu_cursor_sprite, sign_in_panel::list_cursor_sprite,
                                            sign_in_panel::key_cursor_sprite};
        for (int k = 0; k < 3; ++k) {
            // The images are taken in the order menu, entry list, key, like the fields above. The
            // sprites are made once and hidden; the steps later just move, show and hide them.
            const uint32_t s = call_with(rdram, ctx, graphics::create_sprite, cursor_images[k], 0u, 0u);
            set(rdram, b.panel(), sprites[k], s);
            hide(rdram, ctx, s);
        }
    }
    call_clear_board_models(rdram, ctx, 1);
}

// The sign-in screen: returns 1 when every signed-in user is ready, 0 when one backed out.
void func_80049E5C(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x40);
    // The deadline starts from the clock at entry and is pulled back in the loop if the clock
    // turns out to have gone down.
    float deadline = clock(rdram) + idle_seconds;
    call_with(rdram, ctx, kernel::free_assets, screen_resources, screen_resource_count);
    call_with(rdram, ctx, kernel::load_asset, screen_asset, 1u);
    call_with(rdram, ctx, graphics::reset_instances);
    call_with(rdram, ctx, players::reset_model_nodes);
    // The sprite pool must be emptied before the boards are set up, because the set-up creates the
    // cursor sprites in it.
    call_with(rdram, ctx, graphics::reset_sprite_pool);
    // The first two float arguments travel in f12 and f14 and the third in the integer register
    // a2, where the bits of 0.0 are simply 0.
    set_f12(ctx, 0.0f);
    set_f14(ctx, 0.0f);
    set_arg(ctx, 2, 0u);
    call_address(rdram, ctx, graphics::set_view_degrees);
    set_f12(ctx, 1.0f);
    call_address(rdram, ctx, graphics::set_ambient);
    call_with(rdram, ctx, graphics::place_camera_preset, 2u, 0u);

    call_with(rdram, ctx, set_up_boards);
    call_with(rdram, ctx, sound::start_named_entry, screen_sound_entry, static_cast<uint32_t>(-1));
    call_clear_board_models(rdram, ctx, 0);
    call_with(rdram, ctx, simulation::start_screen, 0u);

    call_with(rdram, ctx, graphics::set_up_picture_slots, slot_image, slot_count);
    // The pictures are bound to the board models before the first pages are drawn into the slots.
    for (uint32_t n = 0; n < slot_count; ++n) {
        call_with(rdram, ctx, graphics::bind_slot_to_model, slot_models + 32 * n, n);
        call_with(rdram, ctx, graphics::bind_slot_to_model, slot_models + 32 * n + 16, n);
    }
    for (uint32_t u = 0; u < user_table.count; ++u) {
        const int8_t state = get(rdram, user_table.at(u), user_record::state);
        // A state other than 0 or 1 left from earlier play is reset, so that user has to join
        // again. This comes before the first pages, which choose between the join notice and the
        // menu by this field.
        if (state != 0 && state != 1) set(rdram, user_table.at(u), user_record::state, static_cast<int8_t>(0));
    }
    call_with(rdram, ctx, first_board_pages);
    call_with(rdram, ctx, kernel::flush_input, keep_join_channels);
    call_with(rdram, ctx, match_flow::catch_up_clock);
    int8_t pads[4];
    // A snapshot of the controller map; the loop compares against it to notice a controller being
    // plugged in or pulled out.
    for (uint32_t p = 0; p < 4; ++p) pads[p] = read_s8(rdram, kernel::pad_port_map + p);
    call_with(rdram, ctx, sound::music_command, 0u, static_cast<uint32_t>(-1));

    for (;;) {
        // Assumed true until a joined board says otherwise. Boards without a user do not touch it,
        // so empty ports do not hold up the screen.
        bool all_ready = true;
        for (uint32_t p = 0; p < 4; ++p) {
            const int8_t pad = read_s8(rdram, kernel::pad_port_map + p);
            // Ports with a signed-in user are skipped, so pulling out a controller does not
            // replace the page that user is working on.
            if (pad == pads[p] || get(rdram, user_table.at(p), user_record::state) != 0) continue;
            Board b(rdram, ctx, static_cast<int32_t>(p));
            b.sound(pad == -1 ? event_pad_gone : event_pad_present);
            b.draw_page(pad == -1 ? 0 : 1);
            pads[p] = pad;
        }
        call_with(rdram, ctx, match_flow::check_clock_limit);
        // If the clock has been set back, the old deadline would lie too far ahead. With a
        // deadline of 1025 and a clock now at 0 it becomes 25.
        if (clock(rdram) + idle_seconds < deadline) deadline = clock(rdram) + idle_seconds;
        call_with(rdram, ctx, simulation::set_flash_factors);
        // Joining in is checked only with series kind 0, the same kind for which the notices on
        // the first two pages are drawn.
        if (series_kind(rdram) == kind_none) call_with(rdram, ctx, match_flow::join_in_check);

        for (int32_t i = 0; i < sign_in_boards; ++i) {
            Board b(rdram, ctx, i);
            if (get(rdram, b.user(), user_record::state) == 0) continue;
            const int32_t state = b.field(sign_in_panel::state);
            // The highlight flashes: it is removed while the flash factor is 0.5 or more and drawn
            // below that. Right after a change of state it is drawn in any case, so the new page
            // shows its cursor at once.
            if (state == b.field(sign_in_panel::previous_state) &&
                read_f32(rdram, simulation::screen_flash_factors.at(0)) >= 0.5f) {
                call_with(rdram, ctx, remove_highlight, i);
            } else {
                call_with(rdram, ctx, draw_highlight, i);
            }
            for (uint32_t action = 0; action < action_count; ++action) {
                if (b.pressed(action)) {
                    // The deadline is common to the boards, so one active user also keeps the
                    // others from timing out.
                    deadline = clock(rdram) + idle_seconds;
                    break;
                }
            }
            const bool timed_out = clock(rdram) > deadline;
            // Saved before the step may change the state, so a change made in this frame is seen
            // as one in the next.
            b.put(sign_in_panel::previous_state, state);
            Step step = Step::go_on;
            switch (state) {
            case turn_to_menu:
                all_ready = false;
                // The page is drawn into the hidden slot and the board then turns to it; there is
                // no highlight to remove on a board that has just been joined.
                b.toggle();
                b.step_target();
                b.draw_page(2);
                b.chime();
                b.put(sign_in_panel::state, menu_set_up);
                break;
            case menu_set_up: {
                all_ready = false;
                // This state lasts one frame and chooses the cursor and the sides before the menu
                // takes any input.
                b.put(sign_in_panel::state, menu);
                b.put(sign_in_panel::cursor, series_kind(rdram) == continue_from_pak ? 2 : 0);
                const uint32_t own = b.team();
                const uint32_t other = team_table.base + team_table.stride * (static_cast<uint32_t>(get(rdram, b.user(), user_record::team)) ^ 1u);
                // The user's team takes the side that the other team does not have: if the other
                // is on side 1 this one gets 0, otherwise 1. Both are written, so the two sides
                // always differ.
                const int8_t side = get(rdram, other, team_choice::side) != 1 ? 1 : 0;
                set(rdram, own, team_choice::side, side);
                set(rdram, other, team_choice::side, static_cast<int8_t>(side ^ 1));
                break;
            }
            case menu:
                all_ready = false;
                step = menu_step(rdram, ctx, b, timed_out);
                break;
            case code_entry:
                all_ready = false;
                step = code_step(rdram, ctx, b, timed_out);
                break;
            case name_entry:
                all_ready = false;
                step = name_step(rdram, ctx, b, timed_out, frame);
                break;
            case stored_series_question:
                all_ready = false;
                question_step(rdram, ctx, b, timed_out);
                break;
            case ready:
                // A board that is still turning holds the screen open, so the ready page comes
                // fully into view before the screen can end.
                if (!b.settled()) {
                    all_ready = false;
                } else {
                    ready_step(rdram, b);
                }
                break;
            default:
                break;
            }
            // One user backing out ends the screen at once. finish_screen is skipped, so no pak is
            // written on this way out, and the result is 0.
            if (step == Step::back_out) {
                call_with(rdram, ctx, sound::stop_song);
                set_result(ctx, 0u);
                return;
            }
        }
        // The frame is drawn and ended before the exit test, so the frame in which the last board
        // became ready is still shown.
        call_with(rdram, ctx, match_flow::render_frame, 0u);
        call_with(rdram, ctx, match_flow::end_frame);
        if (all_ready) break;
    }
    finish_screen(rdram, ctx);
    call_with(rdram, ctx, sound::stop_song);
    set_result(ctx, 1u);
}

} // extern "C"
