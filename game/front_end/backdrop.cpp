// The front end's backdrop scene: per screen a camera orbit, an ambient light and a scene
// light, and one or two player models in team uniforms with jersey numbers, brought in by the
// named entries of the scene's sound-name table and dressed with the team's pictures.
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "brelk/game/printing.hpp"
#include "front_end/services.hpp"
#include "kernel/services.hpp"
#include "mode_screens/services.hpp"

using namespace brelk::game;
using namespace brelk::game::front_end;
namespace league = brelk::game::mode_screens;
namespace model = brelk::game::front_end::backdrop_model;

namespace {

// Per-screen tables (signed bytes indexed by screen id): scene number (negative: no scene) and
// the two league teams of the scene.
constexpr uint32_t screen_scenes = 0x800A425C;
constexpr uint32_t screen_teams_a = 0x800A4274;
constexpr uint32_t screen_teams_b = 0x800A428C;

// Per-scene records, eight scenes.
constexpr RecordArray camera_orbit_records{0x800AC3C4, 12, 8};
constexpr RecordArray camera_orbit_targets{0x800AC424, 12, 8};
constexpr RecordArray ambient_intensities{0x800A4304, 4, 8};
constexpr RecordArray ambient_colours{0x800A413C, 12, 8};
constexpr RecordArray light_records{0x800A419C, 12, 8};
constexpr RecordArray light_targets{0x800A41FC, 12, 8};
constexpr RecordArray first_entry_names{0x800A42A4, 4, 8};
constexpr RecordArray second_entry_names{0x800A42C4, 4, 8};
constexpr RecordArray third_entry_names{0x800A42E4, 4, 8};

// Picture-name formats and suffixes of the game's data.
constexpr uint32_t single_digit_format = 0x800AC3A0;
constexpr uint32_t tens_digit_format = 0x800AC398;
constexpr uint32_t units_digit_format = 0x800AC39C;
constexpr uint32_t team_number_format = 0x800AC3B4;
constexpr uint32_t second_uniform_suffix = 0x800AC3A4;
constexpr uint32_t first_uniform_suffix = 0x800AC3A8;
constexpr uint32_t team_picture_suffix = 0x800AC3AC;
constexpr uint32_t second_entry_picture_suffix = 0x800AC3BC;

constexpr uint32_t team_asset_first = 27;
constexpr uint32_t scene_sound_tables_first = 8;
constexpr uint32_t dressed_slot = 2;  // the first skater of the team's first line
constexpr uint32_t goalie_slot = 0;

// The frame of the dressing routines: a picture name, the found image's handle and the
// argument list of a name format.
constexpr uint32_t dressing_frame_size = 0x50;
constexpr uint32_t name_buffer_offset = 0x18;
constexpr uint32_t name_buffer_size = 32;
constexpr uint32_t handle_slot_offset = 0x38;
constexpr uint32_t format_arguments_offset = 0x40;

// A picture name in the frame's buffer, cut to the buffer's size.
class PictureName {
public:
    PictureName(uint8_t* rdram, zirera_context* ctx, const GuestFrame& frame)
        : rdram_(rdram), ctx_(ctx), buffer_(frame.local(name_buffer_offset)),
          handle_slot_(frame.local(handle_slot_offset)), arguments_(frame.local(format_arguments_offset)) {}

    uint32_t address() const { return buffer_; }

    // Formats one or two word arguments with a format of the game's data.
    void format(uint32_t format_text, uint32_t first, uint32_t second = 0) {
        write_u32(rdram_, arguments_, first);
        write_u32(rdram_, arguments_ + 4, second);
        format_guest_text(rdram_, ctx_, buffer_, name_buffer_size, format_text, arguments_);
    }

    // A team's short name followed by a suffix of the game's data.
    void compose(uint32_t team, uint32_t suffix) {
        const uint32_t stem = league::league_team_at(rdram_, team) + league::league_team::short_name;
        uint32_t n = 0;
        for (uint32_t from : {stem, suffix}) {
            for (uint32_t i = 0; n + 1 < name_buffer_size; ++i, ++n) {
                const uint8_t c = read_u8(rdram_, from + i);
                if (c == 0) break;
                write_u8(rdram_, buffer_ + n, c);
            }
        }
        write_u8(rdram_, buffer_ + n, 0);
    }

    // The image of that name (a second-kind resource) becomes parameter 0 of a display object.
    void give_picture_to(int16_t display) {
        const uint32_t image = call_with(rdram_, ctx_, kernel::find_image, buffer_, handle_slot_);
        call_with(rdram_, ctx_, graphics::set_display_parameter, static_cast<int32_t>(display), image, 0u);
    }

private:
    uint8_t* rdram_;
    zirera_context* ctx_;
    uint32_t buffer_, handle_slot_, arguments_;
};

// The jersey number of the player in roster slot k of team t.
int32_t jersey_of(const uint8_t* rdram, uint32_t team, uint32_t slot) {
    const uint32_t record = league::league_team_at(rdram, team);
    const int32_t profile = read_s16(rdram, record + league::league_team::players + 2 * slot);
    return get(rdram, league::player_profile_at(rdram, static_cast<uint32_t>(profile)), league::player_profile::jersey);
}

int16_t handle(const uint8_t* rdram, uint32_t record, Field<int16_t> field) { return get(rdram, record, field); }

void delete_display(uint8_t* rdram, zirera_context* ctx, int16_t display) {
    call_with(rdram, ctx, graphics::delete_display, static_cast<int32_t>(display));
}

// Number digits, uniform and team picture of a model record.
void dress_pictures(uint8_t* rdram, zirera_context* ctx, uint32_t slot, uint32_t record, uint32_t team, uint32_t flag) {
    GuestFrame frame(rdram, ctx, dressing_frame_size);
    PictureName name(rdram, ctx, frame);
    const int32_t jersey = jersey_of(rdram, team, slot);
    if (jersey < 10) {
        delete_display(rdram, ctx, handle(rdram, record, model::tens_digit));
        delete_display(rdram, ctx, handle(rdram, record, model::units_digit));
        name.format(single_digit_format, static_cast<uint32_t>(jersey));
        name.give_picture_to(handle(rdram, record, model::single_digit));
    } else {
        delete_display(rdram, ctx, handle(rdram, record, model::single_digit));
        name.format(tens_digit_format, static_cast<uint32_t>(jersey / 10));
        name.give_picture_to(handle(rdram, record, model::tens_digit));
        name.format(units_digit_format, static_cast<uint32_t>(jersey % 10));
        name.give_picture_to(handle(rdram, record, model::units_digit));
    }
    const int16_t uniform = handle(rdram, record, model::uniform);
    name.compose(team, flag == 0 ? first_uniform_suffix : second_uniform_suffix);
    const uint32_t palette = call_with(rdram, ctx, kernel::find_palette, name.address(), frame.local(handle_slot_offset));
    call_with(rdram, ctx, graphics::set_display_word, static_cast<int32_t>(uniform), palette);
    call_with(rdram, ctx, graphics::set_display_type, static_cast<int32_t>(uniform), 0u);
    name.compose(team, team_picture_suffix);
    name.give_picture_to(handle(rdram, record, model::team_picture));
}

// Calls func_80022BB8 by address with its inputs where it takes them: a0 slot, a1 record,
// s5 team, s7 flag.
void call_dress_pictures(uint8_t* rdram, zirera_context* ctx, uint32_t slot, uint32_t record, uint32_t team,
                         uint32_t flag) {
    SavedRegisters saved(ctx);
    Regs regs{ctx};
    regs.s5() = team;
    regs.s7() = flag;
    call_with(rdram, ctx, dress_model_pictures, slot, record);
}

// func_80022BB8, then the team-and-number picture of the model record.
void dress(uint8_t* rdram, zirera_context* ctx, uint32_t record, uint32_t flag, uint32_t team, uint32_t slot) {
    call_dress_pictures(rdram, ctx, slot, record, team, flag);
    GuestFrame frame(rdram, ctx, dressing_frame_size);
    PictureName name(rdram, ctx, frame);
    const int32_t jersey = jersey_of(rdram, team, slot);
    name.format(team_number_format, league::league_team_at(rdram, team) + league::league_team::short_name,
                static_cast<uint32_t>(jersey));
    name.give_picture_to(handle(rdram, record, model::numbered_picture));
}

// Calls func_80022E34 by address with its inputs where it takes them: fp record, s7 flag, and
// team and slot in the words at this caller's sp+4 and sp+8.
void call_dress(uint8_t* rdram, zirera_context* ctx, const GuestFrame& frame, uint32_t record, uint32_t flag,
                int32_t team, uint32_t slot) {
    SavedRegisters saved(ctx);
    Regs regs{ctx};
    regs.fp() = record;
    regs.s7() = flag;
    write_u32(rdram, frame.sp() + 4, static_cast<uint32_t>(team));
    write_u32(rdram, frame.sp() + 8, slot);
    call_address(rdram, ctx, dress_model);
}

bool named(const uint8_t* rdram, uint32_t name) { return read_u8(rdram, name) != 0; }

} // namespace

namespace brelk::game::front_end {

void build_backdrop(uint8_t* rdram, zirera_context* ctx, uint32_t screen) {
    GuestFrame frame(rdram, ctx, 0x20);
    set(rdram, backdrop_model_index, -1);
    for (uint32_t r = 0; r < backdrop_models.count; ++r) {
        for (uint32_t h = 0; h < backdrop_models.stride; h += 2) write_u16(rdram, backdrop_models.at(r) + h, 0xFFFF);
    }
    // Ids beyond the 23-entry tables have no scene.
    const bool listed = screen < screen_count;
    const int32_t scene = listed ? read_s8(rdram, screen_scenes + screen) : -1;
    const int32_t team_a = listed ? read_s8(rdram, screen_teams_a + screen) : 0;
    const int32_t team_b = listed ? read_s8(rdram, screen_teams_b + screen) : 0;
    while (get(rdram, kernel::gfx_tasks_queued) != 0) idle_yield(rdram, ctx);
    call_with(rdram, ctx, graphics::reset_scene);
    call_with(rdram, ctx, graphics::reset_instances);
    call_with(rdram, ctx, players::reset_model_nodes);
    call_with(rdram, ctx, graphics::reset_sprite_pool);
    set(rdram, ticker_next_picture, 0);
    set(rdram, ticker_sprite_count, 0);
    if (scene < 0) return;
    const uint32_t s = static_cast<uint32_t>(scene);
    call_with(rdram, ctx, graphics::orbit_camera, camera_orbit_records.at(s), camera_orbit_targets.at(s), 0u);
    const float intensity = read_f32(rdram, ambient_intensities.at(s));
    set_f12(ctx, intensity);
    call_address(rdram, ctx, graphics::set_ambient);
    call_with(rdram, ctx, graphics::set_view_ambient, 0u, intensity, ambient_colours.at(s));
    call_with(rdram, ctx, graphics::add_light, light_records.at(s), light_targets.at(s), 1u);
    call_with(rdram, ctx, kernel::load_asset_into, team_asset_first + static_cast<uint32_t>(team_a),
              read_u32(rdram, asset_mark_positions.at(0)), read_u32(rdram, asset_mark_counts.at(0)));
    call_with(rdram, ctx, kernel::load_asset_into, team_asset_first + static_cast<uint32_t>(team_b),
              read_u32(rdram, asset_mark_positions.at(1)), read_u32(rdram, asset_mark_counts.at(1)));
    call_with(rdram, ctx, kernel::load_asset, scene_sound_tables_first + s, -1);
    const uint32_t first = read_u32(rdram, first_entry_names.at(s));
    if (named(rdram, first)) {
        call_with(rdram, ctx, audio::start_named_entry, first, -1);
        call_dress(rdram, ctx, frame, backdrop_models.at(0), 0, team_a, dressed_slot);
        if (get(rdram, backdrop_model_index) == 1) {
            call_dress(rdram, ctx, frame, backdrop_models.at(1), 1, team_b, dressed_slot);
        }
    }
    const uint32_t second = read_u32(rdram, second_entry_names.at(s));
    if (named(rdram, second)) {
        call_with(rdram, ctx, audio::start_named_entry, second, -1);
        const int32_t n = get(rdram, backdrop_model_index);
        const uint32_t record = backdrop_models.base + backdrop_models.stride * static_cast<uint32_t>(n);
        call_dress_pictures(rdram, ctx, goalie_slot, record, static_cast<uint32_t>(team_b), 1);
        GuestFrame naming(rdram, ctx, dressing_frame_size);
        PictureName name(rdram, ctx, naming);
        name.compose(static_cast<uint32_t>(team_b), second_entry_picture_suffix);
        name.give_picture_to(handle(rdram, record, model::numbered_picture));
    }
    const uint32_t third = read_u32(rdram, third_entry_names.at(s));
    if (named(rdram, third)) call_with(rdram, ctx, audio::start_named_entry, third, -1);
}

} // namespace brelk::game::front_end

extern "C" {

// Dresses a backdrop model record: its jersey-number digits, its uniform and its team picture
// (a0 roster slot, a1 model record, s5 team, s7 0 for the first model, else the second).
void func_80022BB8(uint8_t* rdram, zirera_context* ctx) {
    Regs regs{ctx};
    dress_pictures(rdram, ctx, arg_u32(ctx, 0), arg_u32(ctx, 1), regs.s5(), regs.s7());
}

// Dresses a backdrop model record as func_80022BB8 does, then gives it the team-and-number
// picture (fp model record, s7 flag, team and slot in the caller's words at sp+4 and sp+8).
void func_80022E34(uint8_t* rdram, zirera_context* ctx) {
    Regs regs{ctx};
    const uint32_t record = regs.fp(), flag = regs.s7();
    const uint32_t team = stack_arg(rdram, ctx, 1), slot = stack_arg(rdram, ctx, 2);
    dress(rdram, ctx, record, flag, team, slot);
}

} // extern "C"
