// The periods of a game: the period clock, the rules that decide a period, the bookkeeping at its
// end, computer control by the rule flags, the match resources, and one whole period of play.
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "front_end/services.hpp"
#include "graphics/services.hpp"
#include "kernel/services.hpp"
#include "match_flow/services.hpp"
#include "mode_screens/services.hpp"
#include "players/services.hpp"
#include "simulation/services.hpp"

using namespace brelk::game;
using namespace brelk::game::match_flow;
namespace teams = brelk::game::players;
namespace users = brelk::game::simulation;
namespace menus = brelk::game::front_end;
namespace league = brelk::game::mode_screens;

namespace {

// Names of the period's scene objects, instances and resources (ROM strings).
constexpr uint32_t large_rink_first_objects[2] = {0x800AD9AC, 0x800AD9B4};
// The names fill the camera object sets in func_800396B8: the small rink uses sets 0 and 1, the
// large rink sets 2 and 3. First objects go into half 0 of a set, second objects into half 1.
constexpr uint32_t small_rink_first_objects[2] = {0x800AD9BC, 0x800AD9C4};
constexpr uint32_t large_rink_second_objects[2] = {0x800ADAA0, 0x800ADAA8};
constexpr uint32_t small_rink_second_objects[2] = {0x800ADAB4, 0x800ADABC};
// Both members are guest addresses of strings, handed to take_instance in this order by
// place_instance.
struct InstanceNames {
    uint32_t name, model;
};
constexpr InstanceNames rink_object_b_names[2] = {{0x800AD9CC, 0x800AD9D8}, {0x800AD9E0, 0x800AD9EC}};
constexpr InstanceNames rink_object_a_names[2] = {{0x800AD9F4, 0x800ADA04}, {0x800ADA0C, 0x800ADA1C}};
// The index is also the slot in scenery_instances: entries 0 and 1 are placed early in a period's
// set-up, 2 and 3 after the carried penalties are handled.
constexpr InstanceNames scenery_names[4] = {
    {0x800ADA24, 0x800ADA34}, {0x800ADA3C, 0x800ADA4C}, {0x800ADAC8, 0x800ADAD8}, {0x800ADAE0, 0x800ADAF0}};
constexpr uint32_t scenery_flags = 0x200;
constexpr uint32_t logo_format = 0x800ADA54;
constexpr uint32_t logo_parts[2] = {0x800ADA5C, 0x800ADA6C};
constexpr uint32_t period_image_names[2] = {0x800ADA7C, 0x800ADA84};
constexpr uint32_t period_palette_names[2] = {0x800ADA8C, 0x800ADA94};
// This is another module's global under a local name, so a write here also changes what the users
// of uneven_pending read; the next constant shares faceoff_skip in the same way.
constexpr Global<uint8_t> announcer_situation = ::brelk::game::audio::uneven_pending;
constexpr Global<uint8_t> period_clock_byte = ::brelk::game::simulation::faceoff_skip;
constexpr uint32_t fatigue_lines = graphics::line_fatigue;    // 120 bytes, cleared at the first period
constexpr uint32_t fatigue_marks = graphics::goalie_fatigue;  // 16 bytes
constexpr uint32_t keep_channel_7 = 0x40404040;
constexpr uint32_t skaters_per_team = 5;
// With the name at 0x20 (32) in an 82-byte entry, the name field has 50 bytes: 49 characters and a
// terminator.
constexpr uint32_t league_entry_size = 82;
constexpr uint32_t league_entry_name = 0x20;

// The match resources: per table entry two images named in ROM tables, and the rink's patched
// model parts.
constexpr uint32_t first_image_names = 0x800A50B0;   // 20 name addresses
constexpr uint32_t second_image_names = 0x800A5100;  // 20 name addresses
// The tables lie back to back: the 20 words from 0x800C9B70 end at 0x800C9BC0, and the 20
// halfwords from there end at 0x800C9BE8, where the second entries start. A larger count would run
// into the next table.
constexpr RecordArray first_image_handles{0x800C9BC0, 2, 20};
constexpr RecordArray first_image_entries{0x800C9B70, 4, 20};
constexpr RecordArray second_image_entries{0x800C9BE8, 4, 20};
constexpr uint32_t base_image_name = 0x800AD994;
constexpr uint32_t base_second_image_name = 0x800AD9A0;
// Each 20-byte record starts with the object's name in the 16 bytes before table_index. Its first
// letter is rewritten in place for the rink size, so the table must stay writable.
constexpr RecordArray rink_parts{0x800A4DE0, 20, 36};
namespace rink_part {
constexpr Field<int16_t> table_index{0x10};
constexpr Field<int16_t> flags{0x12};
} // namespace rink_part

constexpr Field<int16_t> rink_size = menus::game_option::rink_size_option;
constexpr Field<int16_t> skaters_option = menus::game_option::skaters_per_side;

float time_left(const uint8_t* rdram) { return get(rdram, match_state, match::time_left); }
int16_t period(const uint8_t* rdram) { return get(rdram, match_state, match::period); }
int16_t mode(const uint8_t* rdram) { return get(rdram, match_state, match::mode); }
int16_t score_of(const uint8_t* rdram, uint32_t t) { return get(rdram, teams::team_table.at(t), teams::team::score); }
// Accepts only addresses in an 8 MB window from 0x80000000, which also rejects null.
bool guest_pointer(uint32_t a) { return a >= 0x80000000u && a < 0x80800000u; }

// The colours of a palette entry of the first kind, 0 when the registry has no such entry.
uint32_t palette_colours(const uint8_t* rdram, uint32_t image_handle, int32_t index) {
    // Bits 12 to 15 of the handle choose the directory: a handle of 0x3012 gives 3. The caller
    // supplies the record index separately, from the image's palette field.
    const uint32_t directory = kernel::data_tables.at((image_handle & 0xFFFFu) >> 12);
    const uint32_t records = get(rdram, directory, kernel::directory::records);
    if (!guest_pointer(records)) return 0;
    const uint32_t entry = records + static_cast<uint32_t>(index) * kernel::data_record_size;
    // The address is tested again after the index is added, because a large or negative index can
    // carry it out of the window even when the table's start was good.
    return guest_pointer(entry) ? get(rdram, entry, kernel::data_record::colours) : 0;
}

// Reads through the entry without a null test, so callers must check that the image was found
// first.
uint32_t texels(const uint8_t* rdram, uint32_t image_entry) {
    return get(rdram, image_entry, kernel::image_record::texels);
}

// Replaces one image of a mesh's display list; nothing when either image is missing.
void replace_image(uint8_t* rdram, zirera_context* ctx, uint32_t mesh, uint32_t new_image, uint32_t old_image,
                   uint32_t level) {
    if (new_image == 0 || old_image == 0) return;
    call_with(rdram, ctx, graphics::replace_part_image, mesh, new_image, old_image, level, 0);
}

// The result is cut to 16 bits because the camera object sets store halfwords, with -1 marking an
// unused half.
int16_t named_object(uint8_t* rdram, zirera_context* ctx, uint32_t name, int32_t parent) {
    return static_cast<int16_t>(call_with(rdram, ctx, menus::audio::start_named_entry, name, parent));
}

// Returns 0 when no instance could be taken, and in that case creates no display. The scenery
// callers store the result as it is, so a slot in scenery_instances can be 0.
uint32_t place_instance(uint8_t* rdram, zirera_context* ctx, const InstanceNames& n, uint32_t routine, uint32_t side,
                        uint32_t flags) {
    const uint32_t instance = call_with(rdram, ctx, graphics::take_instance, n.name, n.model, routine, side);
    if (instance != 0) call_with(rdram, ctx, graphics::create_instance_display, instance, -1, flags);
    return instance;
}

// The rink's centre logo: the image named after the chosen team, patched into the logo parts.
void patch_centre_logo(uint8_t* rdram, zirera_context* ctx, GuestFrame& frame, uint32_t name_buffer,
                       uint32_t name_size, uint32_t team_name_copy) {
    // The low bit of a byte in team 1's record picks which of the two teams supplies the logo.
    // That team's id then indexes the league table: id 3 gives offset 3 * 82 + 32 = 278.
    const int32_t k = get(rdram, teams::team_table.at(1), teams::team::byte_344b);
    const int32_t id = get(rdram, teams::team_table.at(static_cast<uint32_t>(k) & 1u), teams::team::team_id);
    const uint32_t name = get(rdram, league::league_teams) + league_entry_size * static_cast<uint32_t>(id) + league_entry_name;
    // The team's name, bounded by its field, and the format, bounded so that the result stays in
    // the buffer whatever the ROM's texts hold.
    uint32_t length = 0;
    while (length + 1 < league_entry_size - league_entry_name && read_u8(rdram, name + length) != 0) ++length;
    // The copy gets its own terminator, so print_text has a bounded string even if the name fills
    // its whole field. At most 50 bytes are written.
    for (uint32_t i = 0; i < length; ++i) write_u8(rdram, team_name_copy + i, read_u8(rdram, name + i));
    write_u8(rdram, team_name_copy + length, 0);
    uint32_t format_length = 0, conversions = 0;
    // Stopping at name_size also covers a format with no terminator in reach: format_length then
    // equals name_size and the test below gives up before anything is printed.
    while (format_length < name_size && read_u8(rdram, logo_format + format_length) != 0) {
        if (read_u8(rdram, logo_format + format_length) == '%') ++conversions;
        ++format_length;
    }
    // Counts a full name for every percent sign on top of the whole format, which is more than one
    // string conversion per sign needs. A format of 8 characters with one sign and a name of 10
    // gives 18, well under 192; the equal case is refused to leave room for the terminator.
    if (format_length + conversions * length >= name_size) return;
    call_with(rdram, ctx, kernel::print_text, name_buffer, logo_format, team_name_copy);
    const uint32_t image = call_with(rdram, ctx, kernel::find_image, name_buffer, frame.local(0x18));
    if (image == 0) return;
    const uint32_t new_image = texels(rdram, image);
    for (uint32_t part : logo_parts) {
        const uint32_t mesh = call_with(rdram, ctx, kernel::find_object, part);
        // The image to look for is the one put in last time, kept in logo_image. It is updated
        // only after the loop, so that both parts search for the same old image. While logo_image
        // is 0 nothing is replaced, but the new image is still remembered.
        replace_image(rdram, ctx, mesh, new_image, get(rdram, logo_image), 0);
    }
    set(rdram, logo_image, new_image);
}

// Penalties carried over into a later period: each skater still serving one sits out, unless
// the team is down to three or the penalty has run out. A removal can free the entry at the
// head, so every skater's walk starts from the list as it is then.
void carry_penalties_over(uint8_t* rdram, zirera_context* ctx) {
    if (get(rdram, penalty_list_head) == 0) return;
    for (uint32_t t = 0; t < 2; ++t) {
        const uint32_t team = teams::team_table.at(t);
        for (uint32_t k = 0; k < skaters_per_team; ++k) {
            const uint32_t p = teams::player_at(t, k);
            bool matches = false;
            uint32_t last = 0;
            // The link to the next entry is read as the first word of the node. The walk does not
            // stop at a match, so last ends as the player's final entry in list order, while one
            // entry with the right position and line is enough to set matches.
            for (uint32_t node = get(rdram, penalty_list_head); node != 0; node = read_u32(rdram, node)) {
                if (get(rdram, node, penalty_entry::player) != p) continue;
                last = node;
                const uint8_t line_byte = get(rdram, node, penalty_entry::flags);
                // The line sits above the low three flag bits: flags of 0x13 give 0x13 >> 3 = 2.
                // The shifted value is at most 31, so a negative line, which becomes 128 or more
                // as a byte, cannot match.
                if (static_cast<int8_t>(get(rdram, node, penalty_entry::position)) == get(rdram, p, teams::player::position) &&
                    (line_byte >> 3) == static_cast<uint8_t>(get(rdram, p, teams::player::line))) {
                    matches = true;
                }
            }
            if (!matches) continue;
            // The decision rests on the player count and the flags of the last entry; the
            // penalty's seconds are not read here. The count falls as skaters are boxed: from 5
            // the first two matching skaters bring it to 3, and a third has his entry removed and
            // stays in play.
            if (get(rdram, team, teams::team::players_in_play) == 3 || (get(rdram, last, penalty_entry::flags) & (penalty_coincidental | penalty_held)) != 0) {
                call_with(rdram, ctx, remove_penalty, last);
                continue;
            }
            // The handover must come before control is overwritten with control_boxed, since this
            // test is what tells that a user was steering the skater.
            if (get(rdram, p, teams::player::control) == teams::control_human) {
                call_with(rdram, ctx, hand_role_to_teammate, p);
            }
            set(rdram, p, teams::player::control, teams::control_boxed);
            set(rdram, team, teams::team::players_in_play,
                static_cast<int8_t>(get(rdram, team, teams::team::players_in_play) - 1));
        }
    }
}

} // namespace

extern "C" {

// Ends the period's business: player values, stoppage or fight, the result words, the announcer.
void func_80038324(uint8_t* rdram, zirera_context* ctx) {
    call_with(rdram, ctx, match_flow::players::reset_player_values);
    // The state is read once, so a change made by process_calls does not lead on into end_fight.
    // Pending fight calls take precedence over a fight still in progress.
    const int32_t state = game_state(rdram);
    if (state == state_after_fight || get(rdram, fight_calls_pending) != 0) {
        call_with(rdram, ctx, process_calls);
    } else if (state == state_fight) {
        call_with(rdram, ctx, match_flow::players::end_fight, 1);
    }
    const bool level = score_of(rdram, 0) == score_of(rdram, 1);
    set(rdram, match_state, match::tied, static_cast<int16_t>(level ? 1 : 0));
    const int16_t p = period(rdram);
    // Periods 1 and 2 do not end the game. Period 3 ends it unless the score is level, and from
    // period 4 on it is over unless the kind is 4 and the score is level. At 2-2 after period 4,
    // kind 4 plays on and any other kind stops.
    const bool over = p >= 4 ? (get(rdram, match_state, match::kind) != 4 ? true : !level) : (p == 3 ? !level : false);
    set(rdram, match_state, match::game_over, static_cast<int16_t>(over ? 1 : 0));
    if (get(rdram, match_state, match::demonstration) == 0) {
        call_with(rdram, ctx, match_flow::audio::period_end_reaction, static_cast<int32_t>(over ? 1 : 0));
    }
    call_with(rdram, ctx, kernel::stop_arena_sounds);
    call_with(rdram, ctx, delete_hud_texts);
}

// 1 when the period is decided by its time or, in overtime of an ordinary game, by a goal.
void func_80039020(uint8_t* rdram, zirera_context* ctx) {
    // The time is clamped to 0.0 before returning, so that later readers of time_left do not see
    // the small negative value a frame's subtraction can leave.
    if (time_left(rdram) <= 0.0f) {
        set(rdram, match_state, match::time_left, 0.0f);
        set_result(ctx, 1u);
        return;
    }
    const int32_t state = game_state(rdram);
    // In these two states a period can end with time on the clock. A decided score from period 4
    // on ends it in mode 0; otherwise the period ends when less than a second is left, so a goal
    // at 0.6 seconds ends it and one at 1.4 does not.
    if (state == state_goal || state == state_after_fight) {
        if (period(rdram) >= 4 && score_of(rdram, 0) != score_of(rdram, 1) && mode(rdram) == 0) {
            set_result(ctx, 1u);
        } else {
            set_result(ctx, time_left(rdram) < 1.0f ? 1u : 0u);
        }
        return;
    }
    set_result(ctx, 0u);
}

// Steps the period clock; 1 while the period goes on, 0 to end it.
void func_800390E4(uint8_t* rdram, zirera_context* ctx) {
    // An abort is tested first and ends the period without stepping the clock or waiting for a
    // banner.
    if (get(rdram, match_state, match::abort) != 0) {
        set_result(ctx, 0u);
        return;
    }
    const float clock = now(rdram);
    // Only the time since the last mark is taken off: 30.0 left, a mark of 100.0 and a clock of
    // 100.5 give 29.5. The mark is renewed below even while the clock is stopped, so stopped time
    // is not charged when it runs again.
    if (get(rdram, match_state, match::clock_running) != 0) {
        set(rdram, match_state, match::time_left, time_left(rdram) - (clock - get(rdram, match_state, match::clock_mark)));
    }
    set(rdram, match_state, match::clock_mark, clock);
    func_80039020(rdram, ctx);
    // The two results have opposite senses: func_80039020 gives 1 for a decided period, while this
    // routine gives 1 to go on.
    if (result_u32(ctx) == 0) {
        set_result(ctx, 1u);
        return;
    }
    // A decided period is held open until one second before the banner ends. With banner_end at
    // 50.0, play continues up to and including 49.0.
    if (static_cast<double>(now(rdram)) <= static_cast<double>(get(rdram, banner_end)) - 1.0) {
        set_result(ctx, 1u);
        return;
    }
    // After a fight the period also stays open while the summary timer is above zero, even though
    // its time is up.
    if (game_state(rdram) == state_after_fight && get(rdram, summary_timer) > 0.0f) {
        set_result(ctx, 1u);
        return;
    }
    set_result(ctx, 0u);
}

// 1 with less than a second left, never during a demonstration.
void func_800391DC(uint8_t* rdram, zirera_context* ctx) {
    const bool last = get(rdram, match_state, match::demonstration) == 0 && time_left(rdram) < 1.0f;
    set_result(ctx, last ? 1u : 0u);
}

// Stops the period clock.
void func_8003922C(uint8_t* rdram, zirera_context*) { set(rdram, match_state, match::clock_running, int16_t{0}); }

// A nonzero time sets the time left; zero starts the clock (never in mode 4).
void func_80039238(uint8_t* rdram, zirera_context* ctx) {
    const float time = f12(ctx);
    // Setting the time neither starts nor stops the clock, so setting and starting take two calls.
    // The negated comparison sends a NaN down this path too.
    if (!(time == 0.0f)) {
        set(rdram, match_state, match::time_left, time);
        return;
    }
    // A clock that already runs is left alone: renewing its mark here would drop the time passed
    // since the last step.
    if (get(rdram, match_state, match::clock_running) != 0 || mode(rdram) == mode_direct_steering) return;
    set(rdram, match_state, match::clock_running, int16_t{1});
    set(rdram, match_state, match::clock_mark, now(rdram));
    call_with(rdram, ctx, match_flow::simulation::stamp_goal_records);
}

// Hands players of each team to computer control as the rule flags ask.
void func_800392B4(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t flags = get(rdram, game_flags);
    const int32_t skaters = get(rdram, menus::game_options, skaters_option);
    // Count asked for by the "many" bit. Outside mode 0 it is all skaters but one; in mode 0 it is
    // 2, and skaters - 3 is added further down. Either way both bits together ask for every
    // skater: with five, 4 + 1 or 2 + 1 + 2.
    const int32_t n = mode(rdram) != 0 ? skaters - 1 : 2;
    for (uint32_t t = 0; t < 2; ++t) {
        const uint32_t team = teams::team_table.at(t);
        int32_t j = 0;
        // Admitted users already count towards the number asked for. The range test drops an empty
        // slot, held as a negative number, before it can index the user table.
        for (int32_t u : {int32_t{get(rdram, team, teams::team::first_user)}, int32_t{get(rdram, team, teams::team::second_user)}}) {
            if (u >= 0 && u < 4 &&
                get(rdram, users::user_table.at(static_cast<uint32_t>(u)), users::user_record::state) == users::user_admitted) {
                ++j;
            }
        }
        const uint32_t many = t == 0 ? 0x04u : 0x10u, one = t == 0 ? 0x02u : 0x08u;
        int32_t c = ((flags & many) != 0 ? n : 0) + ((flags & one) != 0 ? 1 : 0);
        if (mode(rdram) == 0) c += skaters - 3;
        // With five skaters in mode 0, the "one" bit alone gives c = 1 + 2 = 3, so a team with one
        // admitted user gets two calls. The loop counts calls and does not look at their results.
        while (j < c) {
            call_with(rdram, ctx, match_flow::simulation::return_to_computer, t, 0, 0);
            ++j;
        }
    }
}

// Binds the match's named images into the rink's model parts for the rink size in use.
void func_80039440(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x28);
    // Scratch halfword for lookups whose handle is not needed. The handles of the first images are
    // kept in their own table, because their palettes are looked up from them below.
    const uint32_t slot = frame.local(0x18);
    for (uint32_t i = 0; i < 20; ++i) {
        write_u32(rdram, first_image_entries.at(i),
                  call_with(rdram, ctx, kernel::find_image, read_u32(rdram, first_image_names + 4 * i), first_image_handles.at(i)));
        write_u32(rdram, second_image_entries.at(i),
                  call_with(rdram, ctx, kernel::find_image, read_u32(rdram, second_image_names + 4 * i), slot));
    }
    const uint32_t x = call_with(rdram, ctx, kernel::find_image, base_image_name, frame.local(0x1C));
    const uint32_t x_handle = read_u16(rdram, frame.local(0x1C));
    const uint32_t y = call_with(rdram, ctx, kernel::find_image, base_second_image_name, slot);
    // Stays 0 when the base image or its palette is not found; replace_image then skips each
    // palette swap below.
    const uint32_t px = x != 0 ? palette_colours(rdram, x_handle, get(rdram, x, kernel::image_record::palette)) : 0;
    const bool large = get(rdram, menus::game_options, rink_size) != 0;
    for (uint32_t e = 0; e < rink_parts.count; ++e) {
        const uint32_t part = rink_parts.at(e);
        const int16_t flags = get(rdram, part, rink_part::flags);
        // Bit 2 marks a part of the large rink and bit 1 a part of the small one, so a part with
        // flags 3 is patched for both sizes.
        if ((flags & (large ? 2 : 1)) == 0) continue;
        // The first letter selects the object for the rink size and must be written before
        // find_object reads the name. It is written for both sizes, since an earlier match may
        // have left the other letter in the table.
        write_u8(rdram, part, large ? 'L' : 'A');
        const uint32_t mesh = call_with(rdram, ctx, kernel::find_object, part);
        // Used directly as an index into the image tables, so each record must hold 0 to 19.
        const uint32_t i = static_cast<uint32_t>(get(rdram, part, rink_part::table_index));
        const uint32_t a = read_u32(rdram, first_image_entries.at(i));
        const uint32_t b = read_u32(rdram, second_image_entries.at(i));
        // Both entries are tested here, ahead of replace_image's own check, because texels would
        // otherwise read through a null entry.
        if (a != 0 && x != 0) replace_image(rdram, ctx, mesh, texels(rdram, a), texels(rdram, x), 0);
        if (a != 0) {
            const uint32_t colours = palette_colours(rdram, read_u16(rdram, first_image_handles.at(i)),
                                                     get(rdram, a, kernel::image_record::palette));
            replace_image(rdram, ctx, mesh, colours, px, 0);
        }
        // The second images replace the part's level 1, the first images its level 0. No palette
        // is swapped for them.
        if (b != 0 && y != 0) replace_image(rdram, ctx, mesh, texels(rdram, b), texels(rdram, y), 1);
    }
}

// Plays one period of length f12 seconds: set-up, the frame loop of play, the period's end.
// 1 when a user joined in during a demonstration period.
void func_800396B8(uint8_t* rdram, zirera_context* ctx) {
    SavedRegisters saved(ctx);
    SavedFloatRegisters saved_floats(ctx);
    GuestFrame frame(rdram, ctx, 0x120);
    // The length must be read before the calls below, which load f12 with other arguments.
    const float length = f12(ctx);
    // Used for the set-up only. The frame loop reads the demonstration field anew, as it can
    // change during play.
    const bool demo = get(rdram, match_state, match::demonstration) != 0;
    call_with(rdram, ctx, teams::rebalance_teams);
    call_with(rdram, ctx, demo ? match_flow::audio::reset_announcer : match_flow::audio::announcer_pause);
    call_with(rdram, ctx, match_flow::audio::reset_announcer_phrase);
    call_with(rdram, ctx, kernel::reload_match_assets);
    call_with(rdram, ctx, kernel::load_asset, 6, 0);
    if (mode(rdram) == mode_direct_steering) call_with(rdram, ctx, kernel::load_asset, 24, 0);
    call_with(rdram, ctx, graphics::reset_instances);
    call_with(rdram, ctx, teams::reset_model_nodes);
    call_with(rdram, ctx, graphics::reset_sprite_pool);
    set_f12(ctx, get(rdram, kernel::default_fov_x));
    set_f14(ctx, get(rdram, kernel::default_fov_y));
    // The two floats take the first two argument places of the MIPS calling convention, so the
    // integer that follows is argument 2.
    set_arg(ctx, 2, 0);
    call_address(rdram, ctx, graphics::set_view_degrees);
    set_f12(ctx, 1.0f);
    call_address(rdram, ctx, graphics::set_ambient);
    call_with(rdram, ctx, reset_messages);
    call_with(rdram, ctx, match_flow::players::rebuild_rink);

    // The camera's object sets for the rink size.
    const bool large = get(rdram, menus::game_options, rink_size) != 0;
    const int32_t root = get(rdram, get(rdram, graphics::root_instance), graphics::object_instance::display);
    // A camera object set is addressed here as two halfwords, selected by half.
    auto set_entry = [&](uint32_t set_index, uint32_t half, int16_t v) {
        write_u16(rdram, graphics::camera_object_sets.at(set_index) + 2 * half, static_cast<uint16_t>(v));
    };
    // The two sets of the other rink size are filled with -1 in both halves, so no object numbers
    // from an earlier period remain in them. The current set starts at the first one of the size
    // in use.
    if (large) {
        for (uint32_t e = 0; e < 2; ++e) {
            set_entry(e, 0, -1);
            set_entry(e, 1, -1);
        }
        set_entry(2, 0, named_object(rdram, ctx, large_rink_first_objects[0], root));
        set(rdram, graphics::camera_object_set, int16_t{2});
        set_entry(3, 0, named_object(rdram, ctx, large_rink_first_objects[1], root));
    } else {
        set_entry(0, 0, named_object(rdram, ctx, small_rink_first_objects[0], root));
        set(rdram, graphics::camera_object_set, int16_t{0});
        set_entry(1, 0, named_object(rdram, ctx, small_rink_first_objects[1], root));
        for (uint32_t e = 2; e < 4; ++e) {
            set_entry(e, 0, -1);
            set_entry(e, 1, -1);
        }
    }
    for (uint32_t side = 0; side < 2; ++side) place_instance(rdram, ctx, rink_object_b_names[side], match_flow::players::rink_object_b, side, 0);
    for (uint32_t side = 0; side < 2; ++side) place_instance(rdram, ctx, rink_object_a_names[side], match_flow::players::rink_object_a, side, 0);
    for (uint32_t side = 0; side < 2; ++side) {
        write_u32(rdram, scenery_instances.at(side),
                  place_instance(rdram, ctx, scenery_names[side], match_flow::players::scenery_group, side, scenery_flags));
    }
    // The printed name has the 192 bytes from 0x20 up to 0xE0, and the team name the 64 bytes from
    // there to the end of the 0x120 frame, enough for its 50. Moving either buffer means changing
    // the sizes with it.
    patch_centre_logo(rdram, ctx, frame, frame.local(0x20), 0xC0, frame.local(0xE0));

    call_with(rdram, ctx, bind_match_resources, 0);
    call_with(rdram, ctx, kernel::flush_input, keep_channel_7);
    // The result is ignored during set-up; only the check inside the frame loop can end a
    // demonstration.
    call_with(rdram, ctx, join_in_check);
    call_with(rdram, ctx, kernel::flush_input, keep_channel_7);
    set(rdram, match_state, match::resource_a, call_with(rdram, ctx, kernel::find_image, period_image_names[0], frame.local(0x18)));
    set(rdram, match_state, match::resource_b, call_with(rdram, ctx, kernel::find_image, period_image_names[1], frame.local(0x18)));
    set(rdram, match_state, match::resource_c, call_with(rdram, ctx, kernel::find_palette, period_palette_names[0], frame.local(0x18)));
    set(rdram, match_state, match::resource_d, call_with(rdram, ctx, kernel::find_palette, period_palette_names[1], frame.local(0x18)));
    call_with(rdram, ctx, users::admit_users);
    // Must follow admit_users, because it counts the users whose state is user_admitted.
    func_800392B4(rdram, ctx);
    call_with(rdram, ctx, match_flow::simulation::period_goal_step, 1);
    call_with(rdram, ctx, users::set_up_puck);
    call_with(rdram, ctx, kernel::arena_period_start);
    for (uint32_t c = 0; c < 3; ++c) write_f32(rdram, chosen_faceoff_spot + 4 * c, 0.0f);
    call_with(rdram, ctx, forget_countdown_boxes);
    set(rdram, announcer_situation, uint8_t{1});

    const bool fatigue_option = get(rdram, menus::game_options, menus::game_option::option_row11) != 0;
    if (period(rdram) == 1) {
        call_with(rdram, ctx, match_flow::simulation::first_period_step);
        call_with(rdram, ctx, start_match_referee);
        if (fatigue_option) {
            // Fatigue is cleared for a new match only. Later periods go through rest_line_fatigue
            // instead, so the values carry over from one period to the next.
            fill_bytes(rdram, fatigue_lines, 0, 120);
            fill_bytes(rdram, fatigue_marks, 0, 16);
        }
    } else {
        carry_penalties_over(rdram, ctx);
        if (fatigue_option) call_with(rdram, ctx, graphics::rest_line_fatigue);
    }
    if (large) {
        // The second objects are started with parent -1, not under the root display as the first
        // ones were.
        set_entry(2, 1, named_object(rdram, ctx, large_rink_second_objects[0], -1));
        set_entry(3, 1, named_object(rdram, ctx, large_rink_second_objects[1], -1));
    } else {
        set_entry(0, 1, named_object(rdram, ctx, small_rink_second_objects[0], -1));
        set_entry(1, 1, named_object(rdram, ctx, small_rink_second_objects[1], -1));
    }
    for (uint32_t side = 0; side < 2; ++side) {
        write_u32(rdram, scenery_instances.at(2 + side),
                  place_instance(rdram, ctx, scenery_names[2 + side], match_flow::players::scenery_group, side, scenery_flags));
    }
    call_with(rdram, ctx, users::create_ice_marker);
    call_with(rdram, ctx, match_flow::players::period_placement_step);
    call_with(rdram, ctx, check_clock_limit);
    call_with(rdram, ctx, catch_up_clock);

    set_f12(ctx, length);
    // A nonzero length takes the branch that sets the time left; 0.0 would try to start the clock
    // instead. The clock is then marked as stopped, so set-up time does not count as play.
    func_80039238(rdram, ctx);
    set(rdram, match_state, match::clock_running, int16_t{0});
    set(rdram, period_clock_byte, uint8_t{0});
    call_with(rdram, ctx, match_flow::simulation::set_up_faceoff, 1);
    call_with(rdram, ctx, bind_hud, 1);
    set_f12(ctx, 4.0f);
    // The float in f12 takes the first argument place, so the integers start at argument 1.
    set_arg(ctx, 1, 1);
    set_arg(ctx, 2, 0);
    set_arg(ctx, 3, 0);
    call_address(rdram, ctx, show_banner);
    if (mode(rdram) == mode_direct_steering) {
        set(rdram, match_state, match::clock_running, int16_t{0});
        // Starting in state_goal does not end the period at once: the rule that ends overtime on a
        // goal needs mode 0, and otherwise time must be below one second. The clock stays stopped,
        // since func_80039238 refuses to start it in this mode.
        set_game_state(rdram, state_goal);
        // Team 0 is taken when it has an owner, a value of zero or more; otherwise team 1 is
        // assumed.
        const uint32_t human = get(rdram, teams::team_table.at(0), teams::team::owner) >= 0 ? 0 : 1;
        set(rdram, teams::team_table.at(human), teams::team::goal_flag, uint8_t{1});
        call_with(rdram, ctx, graphics::player_view, 1);
        call_with(rdram, ctx, menus::audio::music_command, 7, -1);
        set(rdram, match_state, match::special_start, now(rdram));
    }

    const float start = now(rdram);
    bool arena_sound = false;
    uint32_t result = 0;
    bool demo_end = false;
    // Stepping once before the loop means that a period already aborted plays no frame at all.
    func_800390E4(rdram, ctx);
    bool going_on = result_u32(ctx) != 0;
    while (going_on) {
        const int32_t joined = static_cast<int32_t>(call_with(rdram, ctx, join_in_check));
        const bool demonstration = get(rdram, match_state, match::demonstration) != 0;
        if (demonstration && joined != 0) {
            result = 1;
            demo_end = true;
            break;
        }
        // Outside a demonstration the time left picks the arena sound state ahead of the game
        // state: 3 at zero, 0 in the last half second, and 1 at a face-off only with more time
        // than that. In other cases the state is left as it was.
        const float left = time_left(rdram);
        if (demonstration) {
            const float elapsed = length - left;
            if (call_with(rdram, ctx, leave_on_button) != 0) {
                demo_end = true;
                break;
            }
            // Elapsed time here is game clock, not real time. With a length of 300 seconds, a
            // demonstration stops at the first face-off seen after 288 is passed, or in any state
            // once 280 is passed. With 6 seconds or less left this test no longer cuts it short.
            if (elapsed > 12.0f && left > 6.0f && (game_state(rdram) == state_faceoff || elapsed > 20.0f)) {
                demo_end = true;
                break;
            }
        } else if (left <= 0.0f) {
            set(rdram, kernel::arena_sound_state, 3);
        } else if (left <= 0.5f) {
            set(rdram, kernel::arena_sound_state, 0);
        } else if (game_state(rdram) == state_faceoff) {
            set(rdram, kernel::arena_sound_state, 1);
        }
        call_with(rdram, ctx, match_flow::simulation::faceoff_frame);
        // The flag is set in the first frame later than the start time, so sound steps begin one
        // frame after that. A demonstration value of 2 does not wait for the flag.
        if (arena_sound || get(rdram, match_state, match::demonstration) == 2) {
            set_f12(ctx, time_left(rdram));
            call_address(rdram, ctx, kernel::arena_sound_step);
        } else if (now(rdram) > start) {
            arena_sound = true;
        }
        call_with(rdram, ctx, users::admit_users);
        call_with(rdram, ctx, match_flow::players::update_players);
        // The state is read after update_players, so a fight begun there gets its fight_frame in
        // the same frame.
        if (game_state(rdram) == state_fight) call_with(rdram, ctx, match_flow::players::fight_frame);
        call_with(rdram, ctx, users::puck_frame);
        call_with(rdram, ctx, match_flow::players::frame_step);
        call_with(rdram, ctx, graphics::camera_director);
        call_with(rdram, ctx, render_frame, 1);
        call_with(rdram, ctx, referee_frame);
        call_with(rdram, ctx, update_countdown_boxes);
        call_with(rdram, ctx, end_frame);
        // The clock is stepped after the frame has been drawn and ended, so the next pass works
        // from the new time left. Leaving by break skips this step.
        func_800390E4(rdram, ctx);
        going_on = result_u32(ctx) != 0;
    }
    // A demonstration that is cut short gets the full bookkeeping of func_80038324. An abort
    // settles pending calls or a fight and clears sounds and texts, but does not write the tied
    // and game_over fields. An ordinary period goes on to end_of_period_scene.
    if (demo_end) {
        func_80038324(rdram, ctx);
    } else if (get(rdram, match_state, match::abort) != 0) {
        const int32_t state = game_state(rdram);
        if (state == state_after_fight || get(rdram, fight_calls_pending) != 0) {
            call_with(rdram, ctx, process_calls);
        } else if (state == state_fight) {
            call_with(rdram, ctx, match_flow::players::end_fight, 1);
        }
        call_with(rdram, ctx, kernel::stop_arena_sounds);
        call_with(rdram, ctx, delete_hud_texts);
        set_game_state(rdram, state_after_period);
    } else if (get(rdram, match_state, match::demonstration) == 0) {
        call_with(rdram, ctx, end_of_period_scene);
    }
    call_with(rdram, ctx, menus::audio::stop_all_effects);
    call_with(rdram, ctx, menus::audio::stop_song);
    // The result is set last because the calls above pass their own results through the same
    // context.
    set_result(ctx, result);
}

} // extern "C"
