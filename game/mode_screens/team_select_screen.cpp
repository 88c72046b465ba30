// The team selection screen: each side's owning user picks a team from the league's divisions,
// then every user of the team picks a position and the line for it on turning line boards;
// computer sides get a team at random. The screen runs its own frame loop until every user is
// done, then writes the choices into the team records.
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
namespace user_record = brelk::game::simulation::user_record;
namespace sound = brelk::game::front_end::audio;
using brelk::game::match_flow::match_state;
using brelk::game::players::team_table;
using brelk::game::simulation::user_table;

namespace {

// Game data: the line boards' step K and offset R (first frame, later frames, exit), half a turn
// for the goalie card, the repeat intervals, and the names of the screen's assets and sprites.
constexpr Global<double> board_step[3] = {{0x800B5538}, {0x800B5570}, {0x800B5580}};
constexpr Global<double> board_offset[3] = {{0x800B5530}, {0x800B5578}, {0x800B5588}};
constexpr Global<double> half_turn{0x800B5548};
// Entry 2 differs in meaning from entry 2 of the two tables above: user_step takes it in a frame
// where an owning user has already run the team cursor step, not on exit.
constexpr Global<float> line_repeat[3] = {{0x800B5540}, {0x800B5568}, {0x800B5564}};
constexpr Global<float> cursor_repeat_plain{0x800B552C};
constexpr Global<float> cursor_repeat_unlocked{0x800B5528};
constexpr Global<double> face_angle_unit{0x800B5520};
constexpr uint32_t screen_resources = 0x800A6694, screen_resource_count = 6;
constexpr uint32_t screen_asset = 3;
// Indexed by side, then by kind. Kind 0 goes with the logo marks and kind 1 with the roster marks
// taken in func_80065DB4, which loads both sides' kind 0 first, so the load order is 27, 28, 57,
// 58.
constexpr uint32_t side_assets[2][2] = {{27, 57}, {28, 58}};
constexpr uint32_t title_bar_colour = 0x800A66E0, panel_colour = 0x800A66DC;
constexpr uint32_t logo_images[2] = {0x800B527C, 0x800B5288};
constexpr int32_t logo_x[2] = {13, 268};
constexpr uint32_t scene_entry = 0x800B5294;
constexpr uint32_t card_image = 0x800B52A0, card_models = 0x800B52A8;
constexpr uint32_t card_slot_count = 30;
constexpr uint32_t keep_join_channels = 0x40404040;

constexpr float idle_seconds = 25.0f;
constexpr float confirm_guard = 0.25f;
// Scroll distance for one list row: 46 / 64 = 0.71875 in the units of the board object's scroll
// field.
constexpr float scroll_per_row = 46.0f * 0.015625f;
constexpr int32_t mirror_presses = 3;

// Each number indexes a table of 16-bit channel numbers at the start of the user's pad record, so
// action_confirm is read at pad + 14. The gaps are entries this screen gives no job of their own,
// but the idle check still scans all of 0 to action_count - 1.
enum : uint32_t { action_left = 0, action_right = 1, action_up = 2, action_down = 3, action_key = 4,
                  action_mirror = 6, action_confirm = 7, action_turn = 8, action_goalie_a = 11,
                  action_goalie_b = 12, action_count = 14 };
constexpr uint32_t event_cursor_moved = 28, event_team_confirmed = 29, event_board_turned = 30, event_line_confirmed = 31;
constexpr uint32_t event_back = 63, event_forward = 64;

uint32_t side_at(uint32_t s) { return team_select_sides.at(s & 1u); }
uint32_t select_user_at(int32_t u) { return team_select_users.base + team_select_users.stride * static_cast<uint32_t>(u); }
bool valid_user(int32_t u) { return u >= 0 && u < 4; }
// An invalid user reads as state 0, the same as a user who has not joined. Callers rely on this to
// pass pair_partner's result straight in; the setter below has no such check, so they test the
// partner's state for 0 before they write it.
uint8_t select_state(const uint8_t* rdram, int32_t u) { return valid_user(u) ? get(rdram, select_user_at(u), select_user::state) : 0; }
void set_select_state(uint8_t* rdram, int32_t u, uint8_t v) { set(rdram, select_user_at(u), select_user::state, v); }
uint32_t user_of(int32_t u) { return user_table.base + user_table.stride * static_cast<uint32_t>(u); }
int8_t slot_of(const uint8_t* rdram, int32_t u) { return get(rdram, user_of(u), user_record::first_selection); }
uint32_t team_side(const uint8_t* rdram, int32_t u) { return static_cast<uint32_t>(get(rdram, user_of(u), user_record::team)) & 1u; }
// A division outside the table counts as having no teams, so cursor_step steps over it just as it
// does over an empty one.
uint32_t division_count_of(const uint8_t* rdram, int32_t division) {
    return division >= 0 && division < static_cast<int32_t>(division_count) ? read_u8(rdram, division_team_counts.at(static_cast<uint32_t>(division))) : 0;
}
// The team under a side's cursor; -1 while the side has no division.
int32_t team_under_cursor(const uint8_t* rdram, uint32_t side) {
    // The division is range-checked but the place is not, so code that sets a division must also
    // store a place that fits it before the team is looked up.
    const int32_t division = get(rdram, side, select_side::division);
    if (division < 0 || division >= static_cast<int32_t>(division_count)) return -1;
    return read_u8(rdram, division_places.at(static_cast<uint32_t>(division)) + static_cast<uint32_t>(get(rdram, side, select_side::place)));
}
float random_below(uint8_t* rdram, zirera_context* ctx, float limit) {
    set_f12(ctx, limit);
    call_address(rdram, ctx, simulation::random_up_to);
    return float_result(ctx);
}
// A random draw truncated to 0 .. count - 1: the draw's scale is game data.
int32_t random_index(uint8_t* rdram, zirera_context* ctx, float limit, int32_t count) {
    int32_t v = trunc_w(random_below(rdram, ctx, limit));
    // A draw equal to the limit would land one past the end: with limit 4.0 and count 4, a draw of
    // 4.0 truncates to 4 and becomes 3. With count 0 the clamp gives -1, which the next line turns
    // into 0.
    if (v >= count) v = count - 1;
    return v < 0 ? 0 : v;
}
void event(uint8_t* rdram, zirera_context* ctx, uint32_t e, uint32_t side, int32_t user) {
    call_with(rdram, ctx, sound::event_with_argument, e, side, static_cast<uint32_t>(user));
}
int32_t line_of_angle(float angle, double k, double r) { return trunc_w(static_cast<double>(angle) / k + r) % 3; }

// Calls of the routines that take their inputs in the caller's saved registers.
uint32_t call_cursor_step(uint8_t* rdram, zirera_context* ctx, int32_t user) {
    SavedRegisters saved(ctx);
    // The user travels in s6 because func_80065558 reads it there and not from an argument
    // register. The helpers below do the same for fp and s7, s0 and s1, and s2, each matching what
    // its routine reads.
    Regs{ctx}.s6() = static_cast<uint32_t>(user);
    return call_with(rdram, ctx, team_cursor_step);
}
void call_position_cursor(uint8_t* rdram, zirera_context* ctx, int32_t user, int32_t step) {
    SavedRegisters saved(ctx);
    Regs regs{ctx};
    regs.fp() = static_cast<uint32_t>(user);
    regs.s7() = static_cast<uint32_t>(step);
    call_address(rdram, ctx, place_position_cursor);
}
void call_random_team(uint8_t* rdram, zirera_context* ctx, uint32_t side, uint32_t team) {
    SavedRegisters saved(ctx);
    Regs regs{ctx};
    regs.s0() = side;
    regs.s1() = team;
    call_address(rdram, ctx, random_side_team);
}
void call_clear_boards(uint8_t* rdram, zirera_context* ctx, uint32_t flag) {
    SavedRegisters saved(ctx);
    Regs{ctx}.s2() = flag;
    call_address(rdram, ctx, clear_team_boards);
}
void call_side_label(uint8_t* rdram, zirera_context* ctx, uint32_t side, int32_t user) {
    SavedRegisters saved(ctx);
    Regs{ctx}.s0() = side;
    set_arg(ctx, 3, static_cast<uint32_t>(user));
    call_address(rdram, ctx, create_side_label);
}

// Moves the list on the side's team board by whole rows, negative towards the top. Without a board
// object nothing moves, yet position_cursor still records the new first row.
void scroll(uint8_t* rdram, uint32_t side, float rows) {
    const uint32_t board = get(rdram, side, select_side::team_board_object);
    if (board != 0) set(rdram, board, board_scroll, get(rdram, board, board_scroll) + rows * scroll_per_row);
}

// Computes the user's new position from step d, where 0 means placing without moving. A list of
// three wraps round; other lengths stop at the ends and keep a three-row window, first_row to
// first_row + 2, over the rows in use. The partner's slot is avoided while the partner is in state
// 2, 3 or 4, and the result is stored in first_selection.
void position_cursor(uint8_t* rdram, zirera_context* ctx, int32_t u, int32_t d) {
    const int32_t n = get(rdram, front_end::game_options, front_end::game_option::skaters_per_side);
    const uint32_t s = team_side(rdram, u);
    const uint32_t side = side_at(s);
    const int32_t cur = slot_of(rdram, u);
    const int32_t p = static_cast<int32_t>(call_with(rdram, ctx, pair_partner, u, s));
    const int32_t pp = valid_user(p) ? slot_of(rdram, p) : -1;
    const int32_t ps = select_state(rdram, p);
    // The direction used to step off the partner's slot. Placing with d = 0 has no direction of
    // its own, so it goes forward.
    const int32_t j = d != 0 ? d : 1;
    // Steps once more past an occupied slot and turns back at the ends. With six slots and the
    // partner on 0, moving up from 1 gives 0, then -1, which becomes 1, so the cursor stays put.
    // At the bottom, 6 becomes 4.
    auto jump = [&](int32_t v) {
        int32_t t = v + j;
        if (t < 0) t = n < 2 ? n - 2 : 1;
        if (t >= n) t = n - 2;
        return t;
    };
    int32_t next;
    if (n == 3) {
        // Adding 3 keeps the remainder non-negative: up from 0 gives (0 - 1 + 3) % 3 = 2. If the
        // partner holds 2, the next line goes on in the same direction to 1. All three rows fit
        // the window, so first_row and the scroll are left alone.
        next = cur < 0 ? 0 : (cur + d + 3) % 3;
        if ((ps == 2 || ps == 3 || ps == 4) && next == pp) next = (next + j + 3) % 3;
    } else {
        int32_t first = get(rdram, side, select_side::first_row);
        next = cur < 0 ? 0 : cur + d;
        if (next < 0) next = 0;
        if (next > n - 1) next = n - 1;
        // Moves the window by the least amount that brings lo and hi into it, scrolling the board
        // and first together. With first 3 and lo 1 it scrolls back 2 rows; with first 1 and hi 5
        // it scrolls on 2 rows to first 3. The hi test comes second, so it wins if the range is
        // longer than three rows.
        auto follow = [&](int32_t lo, int32_t hi) {
            if (first > lo) {
                scroll(rdram, side, -static_cast<float>(first - lo));
                first = lo;
            }
            if (hi - first > 2) {
                scroll(rdram, side, -static_cast<float>(first - hi + 2));
                first = hi - 2;
            }
        };
        // While the partner is still choosing, one window has to show both cursors, so they may be
        // at most two rows apart. A user who moves further is put back next to the partner: with
        // the partner on 1, a step from 3 to 4 ends on 2.
        if (ps == 2 || ps == 3) {
            if (next == pp) next = jump(next);
            if (next - pp > 2) next = pp + 1;
            if (pp - next > 2) next = pp - 1;
            follow(std::max(0, std::min(next, pp)), std::max(next, pp));
        } else if (ps == 4) {
            // A partner who is done no longer holds the window back. More than two rows away, the
            // window leaves the partner and puts the cursor on its edge: partner on 0 and cursor
            // on 3 gives first 1, rows 1 to 3. Nearer than that, the window keeps the partner in
            // view, with the row above too where there is room.
            if (next == pp) next = jump(next);
            const int32_t e = next - pp;
            if (e > 2 || e < -2) {
                const int32_t moved = e < 0 ? next : next - 2;
                scroll(rdram, side, static_cast<float>(moved - first));
                first = moved;
            } else {
                follow(std::max(0, std::min(next, pp - 1)), std::max(next, pp));
            }
        } else {
            follow(next, next);
        }
        set(rdram, side, select_side::first_row, static_cast<int8_t>(first));
    }
    const uint8_t state = select_state(rdram, u);
    // The sound is for users in the two choosing states whose slot really changed, so a step
    // blocked at the end of the list is silent.
    if (next != cur && (state == 2 || state == 3)) {
        call_with(rdram, ctx, sound::interface_event, d < 0 ? event_back : event_forward);
    }
    set(rdram, user_of(u), user_record::first_selection, static_cast<int8_t>(next));
}

// The random team of a side whose division is unset: one of divisions 0-3.
void random_team(uint8_t* rdram, zirera_context* ctx, uint32_t side, uint32_t team) {
    // A side that already has a division is left alone. To force a new draw, the caller has to
    // write -1 to the division first, as func_80065A5C does for each retry.
    if (get(rdram, side, select_side::division) != -1) return;
    const int32_t division = random_index(rdram, ctx, 4.0f, 4);
    set(rdram, side, select_side::division, static_cast<int8_t>(division));
    const int32_t count = static_cast<int32_t>(division_count_of(rdram, division));
    set(rdram, side, select_side::place, static_cast<int8_t>(random_index(rdram, ctx, static_cast<float>(count), count)));
    set(rdram, team, team_choice::line, 0);
}

// Moves the owning user's cursor over divisions (left and right) and places (up and down), then
// refreshes and reloads the side if the team changed. The return value tells user_step whether the
// turn button may still act in this frame.
uint32_t cursor_step(uint8_t* rdram, zirera_context* ctx, int32_t u) {
    const uint32_t s = team_side(rdram, u);
    const uint32_t side = side_at(s);
    const uint32_t pad = get(rdram, user_of(u), user_record::pad_record);
    const bool unlocked = get(rdram, front_end::trade_unlocked) != 0;
    const float delay = unlocked ? 5.0f : 0.5f;
    const float interval = unlocked ? get(rdram, cursor_repeat_unlocked) : get(rdram, cursor_repeat_plain);
    // Gives 1 or 0, so the subtractions below yield a step of -1, 0 or 1, and opposite directions
    // held together cancel out.
    auto repeats = [&](uint32_t action) {
        const uint32_t channel = static_cast<uint32_t>(static_cast<int32_t>(read_s16(rdram, pad + 2 * action)));
        return call_with(rdram, ctx, kernel::channel_repeat, channel, float_to_bits(delay), float_to_bits(interval)) != 0 ? 1 : 0;
    };
    const int32_t place_step = repeats(action_down) - repeats(action_up);
    const int32_t division_step = repeats(action_right) - repeats(action_left);
    const int32_t old_division = get(rdram, side, select_side::division), old_place = get(rdram, side, select_side::place);
    int32_t division = old_division, place = old_place;
    if (division_step != 0) {
        // Division 4 can be reached only when the extra groups are on and the match state is 0;
        // otherwise the cursor stays within 0 to 3.
        const bool four = get(rdram, front_end::extra_team_groups) == 0 || get(rdram, match_state, match::state) != 0;
        // Divisions without teams are stepped over.
        for (int tries = 0; tries < 5; ++tries) {
            // Steps are one at a time, so one correction at each end is enough: left from 0 gives
            // -1 & 3 = 3, or 4 when there are five divisions. Five tries cover a full round, so if
            // the other divisions are empty the search comes back to the one it began with.
            division += division_step;
            if (four) {
                division &= 3;
            } else {
                if (division == -1) division = 4;
                if (division == 5) division = 0;
            }
            if (division_count_of(rdram, division) != 0) break;
        }
    }
    const int32_t count = static_cast<int32_t>(division_count_of(rdram, division));
    // Changing division keeps the row where it can and otherwise takes the new division's last
    // one: place 5 in a division of five teams becomes 4. A place step wraps instead, so down from
    // the last place goes to 0.
    if (place_step == 0) {
        if (place > count - 1) place = count - 1;
    } else {
        place += place_step;
        if (place < 0) place = count - 1;
        if (place >= count) place = 0;
    }
    // An empty division gives count - 1 = -1 above, and an unset place is -1 as well; both end up
    // at 0, so the place stored below is a usable index.
    if (place < 0) place = 0;
    if (division == old_division && place == old_place) return 0;
    set(rdram, side, select_side::division, static_cast<int8_t>(division));
    set(rdram, side, select_side::place, static_cast<int8_t>(place));
    event(rdram, ctx, event_cursor_moved, s, u);
    set(rdram, team_table.at(s), team_choice::line, 0);
    // The order matters: refresh_side works out the team id from the division and place and the
    // board angle from the line, so all three must be stored before it runs.
    call_with(rdram, ctx, refresh_side, s);
    write_u32(rdram, cursor_team_ids.at(s), static_cast<uint32_t>(team_under_cursor(rdram, side)));
    call_with(rdram, ctx, load_side, s);
    return 1;
}

// The screen's values while it runs.
struct Screen {
    // Clock time after which user_step treats confirm as pressed for every user. Any action by an
    // active user moves it to 25 seconds from then.
    float deadline = 0.0f;
    // Clock time at which the screen became ready; confirming a team is refused until
    // confirm_guard has passed since then.
    float start = 0.0f;
    // Presses counted over the whole stay on the screen: other input between them does not reset
    // the count, reaching mirror_presses does.
    int32_t mirror_count = 0;
    // Team to give the computer's side on exit, or -1 for none. It is held here because the exit
    // loop rewrites both team ids from the cursors.
    int32_t mirror_team = -1;
    // The side the panel covers. It stays 0 when no panel was made, which is why the frame loop
    // also checks the panel handle.
    int32_t panel_team = 0;
    int frame = 0;
    // Cleared at the start of each frame and set when an owner's cursor step runs. Users handled
    // later in that frame then take line_repeat[2], so the order of the users matters.
    bool owner_stepped = false;
};

// One active user with the addresses that go with their side, built anew each frame in
// func_80065DB4, so a change of team or pad in the user's record takes effect on the next frame.
class User {
public:
    User(uint8_t* rdram, zirera_context* ctx, int32_t u)
        : u_(u), rdram_(rdram), ctx_(ctx), s_(team_side(rdram, u)), side_(side_at(s_)), team_(team_table.at(s_)),
          other_team_(team_table.at(s_ ^ 1u)), pad_(get(rdram, user_of(u), user_record::pad_record)) {}
    uint32_t channel(uint32_t action) const { return static_cast<uint32_t>(static_cast<int32_t>(read_s16(rdram_, pad_ + 2 * action))); }
    bool pressed(uint32_t action) const { return call_with(rdram_, ctx_, kernel::channel_event_in_frame, channel(action), 1u) != 0; }
    int32_t repeats(uint32_t action, float delay, float interval) const {
        return call_with(rdram_, ctx_, kernel::channel_repeat, channel(action), float_to_bits(delay), float_to_bits(interval)) != 0 ? 1 : 0;
    }
    int32_t u_;
    uint8_t* rdram_;
    zirera_context* ctx_;
    // Members are initialised in declaration order, and side_, team_ and other_team_ are computed
    // from s_, so s_ must stay ahead of them.
    uint32_t s_, side_, team_, other_team_, pad_;
};

// One user's step of the frame; returns false when the user is still choosing.
bool user_step(uint8_t* rdram, zirera_context* ctx, Screen& screen, User& user) {
    const int32_t u = user.u_;
    const uint32_t s = user.s_, side = user.side_, team = user.team_;
    const float clock = get(rdram, match_flow::game_clock);
    const int k_index = screen.frame == 0 ? 0 : 1;
    const double k = get(rdram, board_step[k_index]), r = get(rdram, board_offset[k_index]);
    const float line_interval = get(rdram, line_repeat[screen.owner_stepped ? 2 : k_index]);
    // Once the deadline has passed, confirm holds in every frame, so an idle user is carried
    // through the team choice and then the line choice without a press.
    const bool confirm = user.pressed(action_key) || user.pressed(action_confirm) || clock > screen.deadline;
    const int32_t partner = static_cast<int32_t>(call_with(rdram, ctx, pair_partner, u, s));
    auto line_delta = [&] {
        // Left and the turn button both mean one step forward and do not add up; right takes one
        // away. The result is -1, 0 or 1.
        const int32_t forward = user.repeats(action_left, 1.0f, line_interval) ? 1 : user.pressed(action_turn) ? 1 : 0;
        return forward - user.repeats(action_right, 1.0f, line_interval);
    };
    auto position_step = [&] {
        const int32_t step = user.repeats(action_down, 1.0f, 0.5f) - user.repeats(action_up, 1.0f, 0.5f);
        call_position_cursor(rdram, ctx, u, step);
    };
    uint8_t state = select_state(rdram, u);
    // A user in state 0 has not joined yet and enters at the stage the side has reached: 1 while
    // the team is being picked, 2 while the team board is turned for everyone, 3 once a line has
    // been fixed and each position has its own board.
    if (state == 0) {
        switch (get(rdram, side, select_side::state)) {
        case 0: {
            if (get(rdram, team, team_choice::owner) == u) call_side_label(rdram, ctx, side, u);
            // The two teams' side flags are kept opposite: this team takes 0 if the other has 1,
            // and 1 otherwise, and the other team is then given the reverse.
            const int8_t flag = get(rdram, user.other_team_, team_choice::side) == 1 ? 0 : 1;
            set(rdram, team, team_choice::side, flag);
            set(rdram, user.other_team_, team_choice::side, static_cast<int8_t>(flag ^ 1));
            set_select_state(rdram, u, 1);
            set(rdram, side, select_side::state, static_cast<uint8_t>(1));
            call_with(rdram, ctx, refresh_side, s);
            break;
        }
        case 1:
            set_select_state(rdram, u, 1);
            if (get(rdram, side, select_side::label) == 0) call_side_label(rdram, ctx, side, u);
            break;
        case 2:
            call_with(rdram, ctx, show_side_numbers, s);
            set_select_state(rdram, u, 2);
            set(rdram, user_of(u), user_record::first_selection, static_cast<int8_t>(0));
            // The slot has just been set to 0, so a step of 0 keeps it there unless the partner
            // holds it, in which case the user goes to slot 1. The state is written first because
            // position_cursor reads it.
            call_position_cursor(rdram, ctx, u, 0);
            break;
        case 3:
        case 4:
            // A late user reopens a side that was finished: state 4 goes back to 3, and the frame
            // loop goes on until this user has confirmed too.
            if (get(rdram, side, select_side::state) == 3) call_with(rdram, ctx, show_side_numbers, s);
            set(rdram, side, select_side::state, static_cast<uint8_t>(3));
            set_select_state(rdram, u, 3);
            set(rdram, user_of(u), user_record::first_selection, static_cast<int8_t>(0));
            call_position_cursor(rdram, ctx, u, 0);
            break;
        default:
            break;
        }
        // Read again so that a user who has just joined is handled in the same frame.
        state = select_state(rdram, u);
    }
    switch (state) {
    case 1: {
        // The owner alone picks the team. Another user of the side waits here in state 1 until the
        // owner's confirmation moves both to state 2.
        if (get(rdram, team, team_choice::owner) != u) return false;
        // The third press keeps the owner's current team for the opposing side, provided nobody
        // owns that side. Moving the cursor afterwards does not change the kept team; three more
        // presses replace it.
        if (user.pressed(action_mirror) && get(rdram, user.other_team_, team_choice::owner) == -1) {
            if (++screen.mirror_count == mirror_presses) {
                event(rdram, ctx, event_team_confirmed, s ^ 1u, u);
                screen.mirror_count = 0;
                screen.mirror_team = get(rdram, team, team_choice::team_id);
            }
        }
        if (confirm && clock - screen.start > confirm_guard) {
            event(rdram, ctx, event_team_confirmed, s, u);
            const uint32_t label = get(rdram, side, select_side::label);
            if (label != 0) call_with(rdram, ctx, graphics::hide_sprite, label);
            call_with(rdram, ctx, show_side_numbers, s);
            set(rdram, side, select_side::state, static_cast<uint8_t>(2));
            set_select_state(rdram, u, 2);
            // The partner's state has to change before either cursor is placed, because
            // position_cursor ignores a partner below state 2. The owner is placed first, and the
            // partner then steps off the owner's slot if they coincide.
            if (select_state(rdram, partner) != 0) set_select_state(rdram, partner, 2);
            call_position_cursor(rdram, ctx, u, 0);
            if (select_state(rdram, partner) != 0) call_position_cursor(rdram, ctx, partner, 0);
            const int32_t id = team_under_cursor(rdram, side);
            set(rdram, team, team_choice::team_id, static_cast<int8_t>(id));
            set(rdram, team, team_choice::line_up, get(rdram, league_teams) + league_team_size * static_cast<uint32_t>(id));
        }
        // Equal angle and target mean the board is at rest, and only then is team input taken. The
        // turn button counts only if the cursor did not move. After a move, both angles go to 0 to
        // match the line, which cursor_step has reset to 0.
        if (get(rdram, side, select_side::team_board_angle) == get(rdram, side, select_side::team_board_target)) {
            screen.owner_stepped = true;
            const uint32_t moved = call_cursor_step(rdram, ctx, u);
            if (moved == 0 && user.pressed(action_turn)) {
                set(rdram, side, select_side::team_board_target,
                    to_single(to_double(get(rdram, side, select_side::team_board_target)) + k));
                event(rdram, ctx, event_board_turned, s, u);
            } else if (moved != 0) {
                set(rdram, side, select_side::team_board_angle, 0.0f);
                set(rdram, side, select_side::team_board_target, 0.0f);
            }
        }
        return false;
    }
    case 2: {
        // While the board is turning, all input is ignored, even an expired deadline, so the line
        // confirmed below is read from a settled angle.
        if (get(rdram, side, select_side::team_board_angle) != get(rdram, side, select_side::team_board_target)) return false;
        if (!confirm) {
            const int32_t d = line_delta();
            if (d != 0) {
                set(rdram, side, select_side::team_board_target,
                    to_single(to_double(get(rdram, side, select_side::team_board_target)) + d * k));
                event(rdram, ctx, event_board_turned, s, u);
            }
            position_step();
            return false;
        }
        event(rdram, ctx, event_line_confirmed, s, u);
        // The first user to confirm sets the line for the whole team. It is stored as the team's
        // line, as the user's own choice and as the choice for the user's position.
        const int32_t line = line_of_angle(get(rdram, side, select_side::team_board_angle), k, r);
        set(rdram, team, team_choice::line, static_cast<int8_t>(line));
        set(rdram, user_of(u), user_record::second_selection, static_cast<int8_t>(line));
        write_u8(rdram, position_line_choices.at(s) + static_cast<uint32_t>(slot_of(rdram, u)), static_cast<uint8_t>(line));
        set_select_state(rdram, u, 4);
        if (select_state(rdram, partner) == 0) {
            set(rdram, side, select_side::state, static_cast<uint8_t>(4));
            return true;
        }
        // From here the partner picks a line for their own position on that slot's board, relative
        // to the team line just stored. The cursor is placed again only if both are on the same
        // slot; this user is already in state 4, so position_cursor treats the slot as taken.
        set_select_state(rdram, partner, 3);
        set(rdram, side, select_side::state, static_cast<uint8_t>(3));
        if (slot_of(rdram, partner) == slot_of(rdram, u)) call_position_cursor(rdram, ctx, partner, 0);
        return false;
    }
    case 3: {
        const int32_t slot = slot_of(rdram, u);
        // Each slot's board takes 16 bytes, with the angle at 0 and the target at 4, so slot 2
        // starts 32 bytes in. The slot is used as an index and must not be negative.
        const uint32_t board = side + select_side::slot_boards + 16 * static_cast<uint32_t>(slot);
        const float angle = read_f32(rdram, board), target = read_f32(rdram, board + 4);
        if (angle != target) return false;
        const int32_t team_line = get(rdram, team, team_choice::line);
        if (!confirm) {
            const int32_t d = line_delta();
            if (d != 0) {
                const float next = to_single(to_double(target) + d * k);
                write_f32(rdram, board + 4, next);
                // The stored target keeps its full value; only the copy used to work out the line
                // is wrapped to one turn.
                set_f12(ctx, next);
                call_address(rdram, ctx, graphics::wrap_turn);
                const int32_t line = (team_line + trunc_w(static_cast<double>(float_result(ctx)) / k + r)) % 3;
                write_u8(rdram, position_line_choices.at(s) + static_cast<uint32_t>(slot), static_cast<uint8_t>(line));
                event(rdram, ctx, event_board_turned, s, u);
            }
            position_step();
            return false;
        }
        const int32_t line = (team_line + trunc_w(static_cast<double>(angle) / k + r)) % 3;
        set(rdram, user_of(u), user_record::second_selection, static_cast<int8_t>(line));
        write_u8(rdram, position_line_choices.at(s) + static_cast<uint32_t>(slot), static_cast<uint8_t>(line));
        event(rdram, ctx, event_line_confirmed, s, u);
        set_select_state(rdram, u, 4);
        // The side is finished when there is no partner or the partner has confirmed as well.
        // Otherwise it stays in state 3, and a partner on the slot just taken is moved off it.
        const uint8_t partner_state = select_state(rdram, partner);
        if (partner_state == 0 || partner_state == 4) {
            set(rdram, side, select_side::state, static_cast<uint8_t>(4));
            return true;
        }
        if (slot_of(rdram, partner) == slot) call_position_cursor(rdram, ctx, partner, 0);
        return false;
    }
    default:
        return true;
    }
}

} // namespace

extern "C" {

// Places or moves a user's position cursor (user in fp, step in s7), stepping over the partner's
// slot and scrolling the three-row window of a longer list.
void func_80063048(uint8_t* rdram, zirera_context* ctx) {
    Regs regs{ctx};
    position_cursor(rdram, ctx, regs.fp().s(), regs.s7().s());
}

// Refreshes a side after its team changed: the team id, and the team's line board set at once
// to the team's line.
void func_8006539C(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t s = static_cast<uint32_t>(static_cast<int16_t>(arg_u32(ctx, 0))) & 1u;
    const uint32_t side = side_at(s), team = team_table.at(s);
    write_u8(rdram, grid_dirty.at(s), 1);
    set(rdram, team, team_choice::team_id, static_cast<int8_t>(team_under_cursor(rdram, side)));
    const float angle = to_single(static_cast<double>(get(rdram, team, team_choice::line)) * 120.0 * get(rdram, face_angle_unit));
    const uint32_t board = get(rdram, side, select_side::team_board_object);
    // With no board object there is nothing to turn, so angle and target are set equal, which
    // leaves the board at rest and user_step free to take input.
    if (board == 0) {
        set(rdram, side, select_side::team_board_angle, angle);
        set(rdram, side, select_side::team_board_target, angle);
        return;
    }
    call_with(rdram, ctx, simulation::start_turntable, side + select_side::team_board, board + graphics::object_instance::orientation,
              float_to_bits(angle));
}

// The owning user's team cursor step (user in s6): v0 1 when the cursor moved.
void func_80065558(uint8_t* rdram, zirera_context* ctx) {
    set_result(ctx, cursor_step(rdram, ctx, Regs{ctx}.s6().s()));
}

// A random team for a side whose division is unset (side record in s0, team record in s1).
void func_80065950(uint8_t* rdram, zirera_context* ctx) {
    Regs regs{ctx};
    random_team(rdram, ctx, regs.s0(), regs.s1());
}

// The initial team choice of both sides: random teams that differ, or in the ladder the last
// team of the human side's division for the computer.
void func_80065A5C(uint8_t* rdram, zirera_context* ctx) {
    for (uint32_t t = 0; t < team_table.count; ++t) {
        const uint32_t side = side_at(t), team = team_table.at(t);
        const uint32_t other_side = side_at(t ^ 1u), other_team = team_table.at(t ^ 1u);
        const uint32_t kind = call_with(rdram, ctx, team_control_kind, team);
        if (kind == 2) {
            // The draw's limit is count - 1, which leaves the last place for the other side: in a
            // division of six, a draw below 5.0 gives places 0 to 4, and the opponent gets 5.
            const int32_t division = random_index(rdram, ctx, 4.0f, 4);
            set(rdram, side, select_side::division, static_cast<int8_t>(division));
            const int32_t count = static_cast<int32_t>(division_count_of(rdram, division));
            set(rdram, side, select_side::place, static_cast<int8_t>(random_index(rdram, ctx, static_cast<float>(count - 1), count)));
            set(rdram, team, team_choice::line, 0);
            if (call_with(rdram, ctx, team_control_kind, other_team) == 0) {
                set(rdram, other_side, select_side::division, static_cast<int8_t>(division));
                set(rdram, other_side, select_side::place, static_cast<int8_t>(count > 0 ? count - 1 : 0));
                set(rdram, other_team, team_choice::line, 0);
            }
        } else if (kind == 3) {
            // Has no effect if the side already got a division in the other side's pass, so that
            // team stands and the opponent is drawn against it.
            call_random_team(rdram, ctx, side, team);
            // A league whose divisions hold one team each would never give two teams.
            for (int tries = 0; tries < 1000; ++tries) {
                set(rdram, other_side, select_side::division, static_cast<int8_t>(-1));
                // The division was set to -1 just above because random_team leaves a side with a
                // division alone. A draw that matches in both division and place is repeated.
                call_random_team(rdram, ctx, other_side, other_team);
                if (get(rdram, other_side, select_side::division) != get(rdram, side, select_side::division) ||
                    get(rdram, other_side, select_side::place) != get(rdram, side, select_side::place)) {
                    break;
                }
            }
        }
    }
}

// Clears both sides' team board words when the flag in s2 is set.
void func_80065C80(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t flag = Regs{ctx}.s2();
    for (uint32_t s = 0; s < team_select_sides.count; ++s) {
        call_with(rdram, ctx, simulation::clear_word_if, side_at(s) + select_side::team_board_object.offset, flag, 0u, s);
    }
}

// The team selection screen.
void func_80065DB4(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x28);
    Screen screen;
    screen.deadline = get(rdram, match_flow::game_clock) + idle_seconds;
    call_with(rdram, ctx, kernel::free_assets, screen_resources, screen_resource_count);
    call_with(rdram, ctx, kernel::load_asset, screen_asset, 1u);
    for (uint32_t kind = 0; kind < 2; ++kind) {
        for (uint32_t s = 0; s < 2; ++s) {
            const uint32_t side = side_at(s);
            // The heap bottom and directory count are taken before each load, so the marks
            // describe the state just below that asset. Taken after the load, they would already
            // include it.
            const uint32_t heap = call_with(rdram, ctx, kernel::get_asset_heap_bottom);
            const uint32_t count = static_cast<uint32_t>(get(rdram, kernel::directory_count));
            set(rdram, side, kind == 0 ? select_side::logo_heap_mark : select_side::roster_heap_mark, heap);
            set(rdram, side, kind == 0 ? select_side::logo_registry_mark : select_side::roster_registry_mark, count);
            call_with(rdram, ctx, kernel::load_asset, side_assets[s][kind], 0u);
        }
    }
    call_with(rdram, ctx, graphics::reset_instances);
    call_with(rdram, ctx, players::reset_model_nodes);
    call_with(rdram, ctx, graphics::reset_sprite_pool);
    // The rectangle's colour is its fifth argument, which the MIPS calling convention passes on
    // the stack, so it has to be in the frame before the call.
    frame.set_outgoing_arg(4, title_bar_colour);
    set(rdram, select_title_bar, call_with(rdram, ctx, graphics::create_rectangle, 56u, 16u, 256u, 48u));
    call_with(rdram, ctx, simulation::create_extra_sprites);
    set_f12(ctx, 0.0f);
    set_f14(ctx, 0.0f);
    set_arg(ctx, 2, 0u);
    call_address(rdram, ctx, graphics::set_view_degrees);
    set_f12(ctx, 1.0f);
    call_address(rdram, ctx, graphics::set_ambient);
    call_with(rdram, ctx, graphics::place_camera_preset, 3u, 0u);
    call_with(rdram, ctx, create_user_sprites);
    for (uint32_t s = 0; s < 2; ++s) {
        set(rdram, team_table.at(s), team_choice::line, 0);
        const uint32_t side = side_at(s);
        set(rdram, side, select_side::state, static_cast<uint8_t>(0));
        set(rdram, side, select_side::division, static_cast<int8_t>(-1));
        set(rdram, side, select_side::place, static_cast<int8_t>(-1));
        set(rdram, side, select_side::colour_user, static_cast<int8_t>(-1));
        set(rdram, side, select_side::first_row, static_cast<int8_t>(0));
        set(rdram, side, select_side::label, 0u);
        set(rdram, side, select_side::logo, 0u);
        set(rdram, side, select_side::division_label, 0u);
    }
    call_clear_boards(rdram, ctx, 1);
    for (uint32_t s = 0; s < 2; ++s) {
        set(rdram, side_at(s), select_side::logo,
            call_with(rdram, ctx, graphics::create_sprite, logo_images[s], static_cast<uint32_t>(logo_x[s]), 21u));
    }
    for (uint32_t s = 0; s < 2; ++s) {
        set(rdram, side_at(s), select_side::division_label,
            call_with(rdram, ctx, graphics::create_sprite, read_u32(rdram, division_label_names), 0u, 0u));
    }
    call_with(rdram, ctx, sound::start_named_entry, scene_entry, static_cast<uint32_t>(-1));
    call_clear_boards(rdram, ctx, 0);
    call_with(rdram, ctx, place_goalie_cards);
    // The division must be -1 at this point, or random_team would keep what is there and draw no
    // team.
    for (uint32_t s = 0; s < 2; ++s) set(rdram, side_at(s), select_side::division, static_cast<int8_t>(-1));
    call_with(rdram, ctx, initial_team_choice);
    // Both refreshes need the division and place chosen just before. They also fill in the team
    // ids that are copied to cursor_team_ids below.
    call_with(rdram, ctx, refresh_side, 0u);
    call_with(rdram, ctx, refresh_side, 1u);
    for (uint32_t t = 0; t < 2; ++t) set(rdram, team_table.at(t), team_choice::goalie_shown, 0);
    call_with(rdram, ctx, update_cursor_pulses);
    for (uint32_t t = 0; t < 2; ++t) {
        write_u32(rdram, cursor_team_ids.at(t), static_cast<uint32_t>(static_cast<int32_t>(get(rdram, team_table.at(t), team_choice::team_id))));
    }
    call_with(rdram, ctx, graphics::set_up_picture_slots, card_image, card_slot_count);
    for (uint32_t k = 0; k < card_slot_count; ++k) call_with(rdram, ctx, graphics::bind_slot_to_model, card_models + 16 * k, k);
    call_with(rdram, ctx, load_both_sides);
    call_with(rdram, ctx, kernel::flush_input, keep_join_channels);
    call_with(rdram, ctx, match_flow::catch_up_clock);
    // Taken after the loading and the clock's catch-up, so the time spent on them does not use up
    // confirm_guard.
    screen.start = get(rdram, match_flow::game_clock);
    set(rdram, computer_side_panel, 0u);
    // A side without an owner gets a 102-wide panel at the left edge or at x = 218, which ends at
    // 320. If neither side has an owner, the second panel's handle replaces the first.
    for (uint32_t t = 0; t < 2; ++t) {
        if (get(rdram, team_table.at(t), team_choice::owner) != -1) continue;
        frame.set_outgoing_arg(4, panel_colour);
        set(rdram, computer_side_panel, call_with(rdram, ctx, graphics::create_rectangle, t == 0 ? 0u : 218u, 10u, 102u, 230u));
        screen.panel_team = static_cast<int32_t>(t);
    }
    call_with(rdram, ctx, sound::music_command, 5u, static_cast<uint32_t>(-1));

    for (bool all_done = false; !all_done; ++screen.frame) {
        // Assumed true each frame until an active user reports otherwise; with no active users,
        // the loop ends after one frame.
        all_done = true;
        screen.owner_stepped = false;
        call_with(rdram, ctx, match_flow::check_clock_limit);
        const float clock = get(rdram, match_flow::game_clock);
        // Limits the wait if the clock has gone back. With the deadline at 125 and a clock now at
        // 0, the deadline becomes 25 instead of lying more than two minutes ahead.
        if (clock + idle_seconds < screen.deadline) screen.deadline = clock + idle_seconds;
        call_with(rdram, ctx, simulation::set_flash_factors);
        call_with(rdram, ctx, match_flow::join_in_check);
        const uint32_t panel = get(rdram, computer_side_panel);
        if (get(rdram, team_table.at(static_cast<uint32_t>(screen.panel_team)), team_choice::owner) >= 0 && panel != 0) {
            call_with(rdram, ctx, graphics::hide_sprite, panel);
        }
        for (int32_t u = 0; u < 4; ++u) {
            if (get(rdram, user_of(u), user_record::state) == 0) continue;
            User user(rdram, ctx, u);
            for (uint32_t action = 0; action < action_count; ++action) {
                // One press by any active user puts off the deadline for all of them, since the
                // screen has a single one.
                if (user.pressed(action)) {
                    screen.deadline = get(rdram, match_flow::game_clock) + idle_seconds;
                    break;
                }
            }
            // Any user of the side may turn the goalie card, once it is at rest. The card's target
            // and goalie_shown change together so that the flag keeps matching the face; a press
            // during the turn is dropped.
            if ((user.pressed(action_goalie_a) || user.pressed(action_goalie_b)) &&
                get(rdram, user.side_, select_side::goalie_card_angle) == get(rdram, user.side_, select_side::goalie_card_target)) {
                set(rdram, user.side_, select_side::goalie_card_target,
                    to_single(to_double(get(rdram, user.side_, select_side::goalie_card_target)) + get(rdram, half_turn)));
                set(rdram, user.team_, team_choice::goalie_shown, static_cast<int8_t>(get(rdram, user.team_, team_choice::goalie_shown) ^ 1));
                call_with(rdram, ctx, sound::interface_event, event_back);
            }
            // The step runs for every active user even after one has returned false; stopping at
            // the first would leave the later users' input unhandled in that frame.
            if (!user_step(rdram, ctx, screen, user)) all_done = false;
        }
        call_with(rdram, ctx, track_shared_cursor);
        call_with(rdram, ctx, place_side_labels);
        call_with(rdram, ctx, place_division_labels);
        call_with(rdram, ctx, match_flow::render_frame, 0u);
        call_with(rdram, ctx, draw_side_texts);
        call_with(rdram, ctx, place_user_cursors);
        call_with(rdram, ctx, graphics::select_font, 6u);
        draw_goalie_figures(rdram, ctx);
        call_with(rdram, ctx, match_flow::end_frame);
    }

    const double k = get(rdram, board_step[2]), r = get(rdram, board_offset[2]);
    for (uint32_t t = 0; t < 2; ++t) {
        const uint32_t side = side_at(t), team = team_table.at(t);
        const int8_t pair[2] = {get(rdram, team, team_choice::first_user), get(rdram, team, team_choice::second_user)};
        for (int8_t v : pair) {
            if (!valid_user(v) || get(rdram, user_of(v), user_record::state) != 1) continue;
            // Makes sure each such user leaves with a position, including one who never got past
            // the team choice. The state is raised first because position_cursor takes a partner's
            // slot into account only from state 2 on.
            if (select_state(rdram, v) < 2) set_select_state(rdram, v, 2);
            if (slot_of(rdram, v) < 0) call_position_cursor(rdram, ctx, v, 0);
        }
        // A side that never had a division keeps its team unset for the final assignment.
        const int32_t id = team_under_cursor(rdram, side);
        set(rdram, team, team_choice::team_id, static_cast<int8_t>(id));
        set(rdram, team, team_choice::line, static_cast<int8_t>(line_of_angle(get(rdram, side, select_side::team_board_angle), k, r)));
        // Without a team the id is -1, which would point one record before the league's table, so
        // the line-up is left as it was.
        if (id >= 0) set(rdram, team, team_choice::line_up, get(rdram, league_teams) + league_team_size * static_cast<uint32_t>(id));
    }
    if (screen.mirror_team != -1) {
        // The computer's side is side 1 if side 0 has an owner, and side 0 otherwise. This has to
        // follow the loop above, which would overwrite the id, and come before assign_teams.
        const uint32_t computer = get(rdram, team_table.at(0), team_choice::owner) >= 0 ? 1u : 0u;
        set(rdram, team_table.at(computer), team_choice::team_id, static_cast<int8_t>(screen.mirror_team));
    }
    call_with(rdram, ctx, kernel::flush_input, keep_join_channels);
    call_with(rdram, ctx, assign_teams);
    call_with(rdram, ctx, sound::stop_song);
}

} // extern "C"
