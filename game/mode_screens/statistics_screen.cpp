// The statistics screen after every period: a finished game is recorded first (careers, pairs,
// the series record, the pak saves of an ordinary game), then each user pages through his
// statistics on a turning board until every board stands on the final page.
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
namespace instance = brelk::game::graphics::object_instance;
namespace user_record = brelk::game::simulation::user_record;
namespace sound = brelk::game::front_end::audio;
using brelk::game::match_flow::match_state;
using brelk::game::players::team_table;
using brelk::game::simulation::user_table;

namespace {

// Game data.
constexpr Global<double> step_a{0x800B5B08};
// Added to a board's target when a turn leaves the summary or card page in the short sequence; the
// other turns add step_a.
constexpr Global<double> step_b{0x800B5B00};
constexpr Global<float> board_rate{0x800B5C24};
constexpr uint32_t screen_resources = 0x800A6730, screen_resource_count = 6;
constexpr uint32_t screen_asset = 4;
constexpr uint32_t roster_asset_first = 57, logo_asset_first = 27;
constexpr uint32_t screen_sound_entry = 0x800B59E0;
constexpr uint32_t slot_image = 0x800B59E8;
// Row n holds the two models that share picture slot n. Panel i builds its pages into slots 2i and
// 2i + 1, so panel 1 uses rows 2 and 3.
constexpr uint32_t slot_models[8][2] = {{0x800B59F0, 0x800B5A00}, {0x800B5A10, 0x800B5A1C}, {0x800B5A2C, 0x800B5A3C},
                                        {0x800B5A4C, 0x800B5A58}, {0x800B5A68, 0x800B5A78}, {0x800B5A88, 0x800B5A94},
                                        {0x800B5AA4, 0x800B5AB4}, {0x800B5AC4, 0x800B5AD0}};
constexpr uint32_t keep_join_channels = 0x40404040;

constexpr Field<int16_t> game_over{0x1E};
constexpr Field<int16_t> practice_mode{0x22};
constexpr Field<uint8_t> users_playing{0x3455};
constexpr int16_t kind_ordinary = 0, kind_ladder = 3;

// The page number is kept in the panel and handed to the page builder. page_idle marks a panel
// whose user was absent on entry; page_final is where a panel stops taking input, although it is
// not the highest number.
enum : int32_t { page_idle = 0, page_summary = 1, page_card = 2, page_career = 3, page_series = 4, page_ladder = 5,
                 page_against_users = 6, page_final = 7, page_practice = 8 };
// Indices into the pad record's table of halfwords, not channel numbers; channel_of makes the
// translation.
enum : uint32_t { action_next = 4, action_finish = 7 };
constexpr uint32_t other_actions[8] = {8, 5, 8, 9, 10, 13, 11, 12};
constexpr uint32_t event_page_turn = 30, event_leave = 62;

// The entry is a signed halfword at two bytes per action, so action 7 is read at pad + 14. Sign
// extension keeps a negative entry negative in the 32-bit argument.
uint32_t channel_of(const uint8_t* rdram, uint32_t pad, uint32_t action) {
    return static_cast<uint32_t>(static_cast<int32_t>(read_s16(rdram, pad + 2 * action)));
}
bool pressed(uint8_t* rdram, zirera_context* ctx, uint32_t pad, uint32_t action) {
    return call_with(rdram, ctx, kernel::channel_event_in_frame, channel_of(rdram, pad, action), 1u) != 0;
}

// Calls the page builder with its page in s3 and its slot in fp.
void build_page(uint8_t* rdram, zirera_context* ctx, uint32_t user, uint32_t panel, int32_t page, int32_t slot) {
    // s3 and fp belong to the caller under the MIPS calling convention, so they are saved before
    // they serve as extra inputs to the builder.
    SavedRegisters saved(ctx);
    Regs regs{ctx};
    regs.s3() = static_cast<uint32_t>(page);
    regs.fp() = static_cast<uint32_t>(slot);
    call_with(rdram, ctx, build_stats_page, 0u, user, panel);
}
// The flag travels in s2 because func_8006A958 reads it there and not from an argument register.
void call_clear_boards(uint8_t* rdram, zirera_context* ctx, uint32_t flag) {
    SavedRegisters saved(ctx);
    Regs{ctx}.s2() = flag;
    call_address(rdram, ctx, clear_stats_boards);
}

void render_and_end(uint8_t* rdram, zirera_context* ctx) {
    call_with(rdram, ctx, match_flow::render_frame, 0u);
    call_with(rdram, ctx, match_flow::end_frame);
}

// Exact float equality, so whatever moves the angle must land on the target and not merely come
// near it. Otherwise input would stay locked and the closing loop would not end.
bool standing(const uint8_t* rdram, uint32_t panel) {
    return get(rdram, panel, stats_panel::angle) == get(rdram, panel, stats_panel::target);
}

// The page change of a standing board: a step, the page-turn sound and the page built into the
// panel's other slot.
void turn_to(uint8_t* rdram, zirera_context* ctx, uint32_t user_index, int32_t page, double step) {
    const uint32_t panel = stats_panels.at(user_index);
    set(rdram, panel, stats_panel::target, to_single(to_double(get(rdram, panel, stats_panel::target)) + step));
    call_with(rdram, ctx, sound::event_with_argument, event_page_turn, 0u, 0u);
    set(rdram, panel, stats_panel::page, page);
    // Flipping the lowest bit stays within the panel's pair: panel 1 starts in slot 2, goes to 3,
    // then back to 2. The old page thus stays on its own slot while the new one is built. Nothing
    // here stores the new slot, so the alternation relies on the slot field being updated during
    // the build.
    build_page(rdram, ctx, user_index, panel, page, get(rdram, panel, stats_panel::slot) ^ 1);
}

} // namespace

extern "C" {

// The other-button test: a press of any of the paging screen's other actions this frame.
void func_8006A2E8(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t pad = arg_u32(ctx, 0);
    for (uint32_t action : other_actions) {
        if (pressed(rdram, ctx, pad, action)) {
            set_result(ctx, 1u);
            return;
        }
    }
    set_result(ctx, 0u);
}

// Empty routines nothing calls.
void func_8006A754(uint8_t*, zirera_context*) {}
void func_8006A75C(uint8_t*, zirera_context*) {}

// Clears the four panels' board objects when the flag in s2 is set.
void func_8006A958(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t flag = Regs{ctx}.s2();
    for (uint32_t i = 0; i < stats_panels.count; ++i) {
        call_with(rdram, ctx, simulation::clear_word_if, stats_panels.at(i) + stats_panel::board.offset, flag, 0u, i);
    }
}

// The statistics screen.
void func_8006A9B0(uint8_t* rdram, zirera_context* ctx) {
    set(rdram, stats_logo_pending, 1u);
    // Counts passes of the frame loop: the first lowers it to 1, the second to 0 and sends the
    // music command, and from then on the zero test skips it. With no user paging, the loop ends
    // after one pass and the command is not sent.
    int32_t music_countdown = 2;
    call_with(rdram, ctx, kernel::free_assets, screen_resources, screen_resource_count);
    call_with(rdram, ctx, kernel::load_asset, screen_asset, 1u);
    // Team ids index the asset runs directly: id 3 loads roster asset 60 and logo asset 30.
    const uint32_t id0 = static_cast<uint32_t>(static_cast<int32_t>(get(rdram, team_table.at(0), team_choice::team_id)));
    const uint32_t id1 = static_cast<uint32_t>(static_cast<int32_t>(get(rdram, team_table.at(1), team_choice::team_id)));
    call_with(rdram, ctx, kernel::load_asset, roster_asset_first + id0, 0u);
    call_with(rdram, ctx, kernel::load_asset, roster_asset_first + id1, 0u);
    call_with(rdram, ctx, kernel::load_asset, logo_asset_first + id0, 0u);
    call_with(rdram, ctx, kernel::load_asset, logo_asset_first + id1, 0u);
    call_with(rdram, ctx, graphics::reset_instances);
    call_with(rdram, ctx, players::reset_model_nodes);
    call_with(rdram, ctx, graphics::reset_sprite_pool);
    // Two leading float arguments go in f12 and f14, but the third goes in a general register,
    // hence argument index 2. Zero has the same bits as an integer and as a float.
    set_f12(ctx, 0.0f);
    set_f14(ctx, 0.0f);
    set_arg(ctx, 2, 0u);
    call_address(rdram, ctx, graphics::set_view_degrees);
    set_f12(ctx, 1.0f);
    call_address(rdram, ctx, graphics::set_ambient);
    call_with(rdram, ctx, graphics::place_camera_preset, 8u, 0u);
    for (uint32_t i = 0; i < stats_panels.count; ++i) set(rdram, stats_panels.at(i), stats_panel::page, page_idle);
    // The boards are cleared before the entry starts, and the second call passes 0 so that a board
    // pointer stored in between by the creation callback survives.
    call_clear_boards(rdram, ctx, 1);
    call_with(rdram, ctx, sound::start_named_entry, screen_sound_entry, static_cast<uint32_t>(-1));
    call_clear_boards(rdram, ctx, 0);
    call_with(rdram, ctx, graphics::set_up_picture_slots, slot_image, 8u);
    for (uint32_t n = 0; n < 8; ++n) {
        call_with(rdram, ctx, graphics::bind_slot_to_model, slot_models[n][0], n);
        call_with(rdram, ctx, graphics::bind_slot_to_model, slot_models[n][1], n);
    }
    call_with(rdram, ctx, simulation::start_screen, 1u);
    call_with(rdram, ctx, ::brelk::game::match_flow::bind_hud, 1u);
    // Team 0 is passed when it has at least one user, even if both teams do; team 1 is passed
    // otherwise.
    call_with(rdram, ctx, update_series_record, 0u, get(rdram, team_table.at(0), users_playing) >= 1 ? team_table.at(0) : team_table.at(1));

    const bool over = get(rdram, match_state, game_over) != 0;
    // Save slots are only marked while results are added and are written later in one go. Users
    // sharing a slot therefore cause one write, made after the last result is in.
    bool write_slot[4] = {false, false, false, false};
    auto flag_slot = [&](uint32_t u) {
        // A slot outside 0-3 marks nothing, which also keeps the array index in range.
        const int8_t slot = get(rdram, user_table.at(u), kernel::pak_user::save_slot);
        if (slot >= 0 && slot < 4) write_slot[slot] = true;
    };
    if (over) {
        // Team k owns users 2k and 2k + 1. For team 1 the first pair marks the slots of users 2
        // and 3, the second pair only that of user 3. A zero pair is skipped.
        for (uint32_t k = 0; k < 2; ++k) {
            const uint32_t team = team_table.at(k);
            const uint32_t first = get(rdram, team, team_choice::first_pair), second = get(rdram, team, team_choice::second_pair);
            if (first != 0) {
                call_with(rdram, ctx, add_pair_result, k, 0u, first);
                flag_slot(2 * k);
                flag_slot(2 * k + 1);
            }
            if (second != 0) {
                call_with(rdram, ctx, add_pair_result, k, 0u, second);
                flag_slot(2 * k + 1);
            }
        }
    }
    for (uint32_t i = 0; i < stats_panels.count; ++i) {
        const uint32_t panel = stats_panels.at(i), user = user_table.at(i);
        if (get(rdram, user, user_record::state) == 0) {
            set(rdram, panel, stats_panel::page, page_idle);
            continue;
        }
        // Practice adds nothing to a career and has a single page of its own. In a finished game
        // the result is added before the page is built, so the builder runs on the updated record.
        if (get(rdram, match_state, practice_mode) == 0) {
            if (over) {
                call_with(rdram, ctx, add_user_result, 0u, 0u, 0u, user);
                flag_slot(i);
            }
            set(rdram, panel, stats_panel::page, page_summary);
            build_page(rdram, ctx, i, panel, page_summary, static_cast<int32_t>(2 * i));
        } else {
            set(rdram, panel, stats_panel::page, page_practice);
            build_page(rdram, ctx, i, panel, page_practice, static_cast<int32_t>(2 * i));
        }
    }
    const int16_t kind = get(rdram, match_state, brelk::game::match_flow::match::state);
    // Other kinds may have marked slots above, but they are not written here.
    if (kind == kind_ordinary) {
        for (uint32_t s = 0; s < 4; ++s) {
            if (write_slot[s]) call_with(rdram, ctx, kernel::write_save_slot, s);
        }
    }
    // Input left from before the screen is flushed ahead of the first frame, so that it does not
    // turn a page at once.
    call_with(rdram, ctx, kernel::flush_input, keep_join_channels);
    call_with(rdram, ctx, match_flow::catch_up_clock);
    const double a = get(rdram, step_a), b = get(rdram, step_b);

    for (;;) {
        bool all_finished = true;
        if (music_countdown != 0 && --music_countdown == 0) call_with(rdram, ctx, sound::music_command, 3u, static_cast<uint32_t>(-1));
        call_with(rdram, ctx, match_flow::check_clock_limit);
        call_with(rdram, ctx, simulation::set_flash_factors);
        // Read again in each frame, unlike the copy taken on entry that decided the recording.
        const bool game_is_over = get(rdram, match_state, game_over) != 0;
        const bool both_user_teams = get(rdram, team_table.at(0), users_playing) > 0 && get(rdram, team_table.at(1), users_playing) > 0;
        for (uint32_t i = 0; i < stats_panels.count; ++i) {
            const uint32_t user = user_table.at(i), panel = stats_panels.at(i);
            const int8_t state = get(rdram, user, user_record::state);
            // Setup built a page for any nonzero state, but only states 1 and 3 page here. Users
            // in other states do not hold the screen open.
            if (state != 1 && state != 3) continue;
            const int32_t page = get(rdram, panel, stats_panel::page);
            // Reached by a user who was absent at setup and has become active since. No page was
            // built for him, so he goes straight to the final page without a turn.
            if (page == page_idle) {
                set(rdram, panel, stats_panel::page, page_final);
                continue;
            }
            // The final page takes no input, but its board must finish turning before the screen
            // may end.
            if (page == page_final) {
                if (!standing(rdram, panel)) all_finished = false;
                continue;
            }
            all_finished = false;
            // Buttons are not read while the board turns, so a press made during a turn is dropped
            // and not queued.
            if (!standing(rdram, panel)) continue;
            const uint32_t pad = get(rdram, user, user_record::pad_record);
            const bool finish = pressed(rdram, ctx, pad, action_finish);
            const bool next = pressed(rdram, ctx, pad, action_next);
            const bool other = call_with(rdram, ctx, other_button_pressed, pad) != 0;
            const bool named = read_u8(rdram, user + kernel::pak_user::name) != 0;
            // The short sequence has just summary and card. It applies between periods, and after
            // an ordinary game to a user whose name is empty.
            const bool short_step = !game_is_over || (kind == kind_ordinary && !named);
            const double page_one_step = short_step ? b : a;
            switch (page) {
            // The two tests are independent: when finish and next arrive in the same frame both
            // turns run in this order, and the panel ends on the card page.
            case page_summary:
                if (finish) turn_to(rdram, ctx, i, page_final, page_one_step);
                if (next || other) turn_to(rdram, ctx, i, page_card, page_one_step);
                break;
            case page_practice:
                // The other buttons do nothing on the practice page.
                if (next || finish) turn_to(rdram, ctx, i, page_final, a);
                break;
            default: {
                // The last true key of finish, next and other decides.
                const int key = other ? 2 : next ? 1 : finish ? 0 : -1;
                if (key < 0) break;
                // Finish keeps this default on the pages below, so it leads to the final page from
                // each of them. Pressing next after a ladder game, a named user with users on one
                // team only sees summary, card, series, ladder, career, final.
                int32_t to = page_final;
                double step = a;
                switch (page) {
                case page_card:
                    // In the short sequence next leaves for the final page and an other button
                    // returns to the summary. In the long one both go forward, to the career page
                    // in an ordinary game and to the series page in the rest.
                    if (short_step) {
                        step = b;
                        to = key == 0 ? page_final : key == 1 ? page_final : page_summary;
                    } else if (key != 0) {
                        to = kind == kind_ordinary ? page_career : page_series;
                    }
                    break;
                case page_career:
                    // With users on both teams, next and other both go forward. Without them this
                    // is the last page, so next ends and other starts again at the summary.
                    if (key != 0) to = both_user_teams ? page_against_users : key == 1 ? page_final : page_summary;
                    break;
                case page_series:
                    // The order of the tests matters: a ladder game shows its ladder page first,
                    // and the name is then tested on that page.
                    if (key != 0) to = kind == kind_ladder ? page_ladder : named ? page_career : key == 1 ? page_final : page_summary;
                    break;
                case page_ladder:
                    if (key != 0) to = named ? page_career : key == 1 ? page_final : page_summary;
                    break;
                case page_against_users:
                    to = key == 2 ? page_summary : page_final;
                    break;
                default:
                    // This continue belongs to the loop over the panels, so an unlisted page is
                    // left alone. A break would fall through to turn_to and send the panel to the
                    // final page.
                    continue;
                }
                turn_to(rdram, ctx, i, to, step);
                break;
            }
            }
        }
        render_and_end(rdram, ctx);
        if (all_finished) break;
    }
    // Covers all four panels, including those of users the paging loop skipped. The angles have to
    // advance inside the frame calls, since nothing else runs between the tests.
    for (uint32_t i = 0; i < stats_panels.count; ++i) {
        while (!standing(rdram, stats_panels.at(i))) render_and_end(rdram, ctx);
    }
    render_and_end(rdram, ctx);
    call_with(rdram, ctx, sound::interface_event, event_leave);
    // Flushed again so that the presses that closed the screen do not carry over into what
    // follows.
    call_with(rdram, ctx, kernel::flush_input, keep_join_channels);
    call_with(rdram, ctx, sound::stop_song);
}

// Turntable callback of a statistics board: reset when created, turned every frame.
void func_8006BA78(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t object = arg_u32(ctx, 0);
    // Only the low 16 bits of the argument decide between reset and turn.
    const int16_t flag = static_cast<int16_t>(arg_u32(ctx, 1));
    set_result(ctx, object);
    if (object == 0) return;
    const int32_t n = static_cast<int32_t>(get(rdram, object, instance::user));
    // An object whose user value names no panel is returned untouched; the test also guards the
    // panel index.
    if (n < 0 || n > 3) return;
    const uint32_t panel = stats_panels.at(static_cast<uint32_t>(n));
    // Angle and target are both set to zero, so a new board counts as standing and accepts input
    // at once.
    if (flag != 0) {
        set(rdram, panel, stats_panel::angle, 0.0f);
        set(rdram, panel, stats_panel::target, 0.0f);
        set(rdram, panel, stats_panel::rate, get(rdram, board_rate));
        set(rdram, panel, stats_panel::rotate, graphics::rotate_about_x);
        call_with(rdram, ctx, graphics::copy_matrix, graphics::identity_matrix3, object + instance::orientation);
    } else {
        call_with(rdram, ctx, simulation::advance_turntable, panel + stats_panel::turntable, object + instance::orientation);
    }
    // Set again because the calls above may have overwritten the result register.
    set_result(ctx, object);
}

// Creation callback of a statistics board model: a board of panel 0-3 gets its turntable.
void func_8006BB3C(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t object = arg_u32(ctx, 0);
    const int16_t event = static_cast<int16_t>(arg_u32(ctx, 1));
    // Other events pass through and just return the object. On creation the idle callback is
    // installed first, so a model without a panel keeps it.
    if (event == 1) {
        set(rdram, object, instance::callback, players::idle_instance_callback);
        const int32_t n = static_cast<int32_t>(get(rdram, object, instance::user));
        if (n >= 0 && n <= 3) {
            set(rdram, object, instance::callback, stats_board_turntable);
            // Called directly with flag 1 so that the panel's turntable is reset before any frame
            // turns it.
            call_with(rdram, ctx, stats_board_turntable, object, 1u);
            set(rdram, stats_panels.at(static_cast<uint32_t>(n)), stats_panel::board, object);
        }
    }
    set_result(ctx, object);
}

// An empty routine nothing calls.
void func_8006BF2C(uint8_t*, zirera_context*) {}

} // extern "C"
