// The end-of-series presentation: the championship's celebration in the arena, or a 3D screen
// for the other endings (the season's scrolling ticker, the elimination with its sliding scores,
// the milestones with their turning banner), and the object callbacks that drive the screen's
// two turntables.
#include <cmath>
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
using namespace brelk::game::front_end;
namespace choice = brelk::game::mode_screens::team_choice;
namespace flow = brelk::game::match_flow;
namespace instance = brelk::game::graphics::object_instance;
namespace league = brelk::game::mode_screens;
namespace sprite = brelk::game::graphics::screen_sprite;
namespace turntable = brelk::game::simulation::turntable;
namespace users = brelk::game::simulation;

namespace {

// The screen's two turntables (the trophy or banner, and the second model) and its animated sprite.
constexpr uint32_t first_turntable = 0x8012B690;
constexpr uint32_t second_turntable = 0x8012B6A0;
constexpr Global<uint32_t> series_end_sprite{0x8012B6B4};
// The trophy's logos, and the object callbacks the asset's model definitions name.
constexpr uint32_t trophy_logos = 0x80077EFC;
constexpr uint32_t trophy_turner = 0x80078DD8;
constexpr uint32_t banner_turner = 0x80078EAC;
// Game data: the turntables' rates and targets.
constexpr Global<float> trophy_rate{0x800B6318};
constexpr Global<float> first_banner_target{0x800B631C};
constexpr Global<float> second_banner_target{0x800B6320};
constexpr Global<float> banner_rate{0x800B6324};
constexpr Global<double> exit_swing_first{0x800B62F8};
constexpr Global<double> exit_swing_second{0x800B6300};
constexpr Global<double> banner_settled{0x800B6308};
constexpr Global<double> banner_step{0x800B6310};

// The trophy's logos: the placeholder resources and the two model parts that carry them.
constexpr uint32_t logo_placeholder_image = 0x800B61CC, logo_placeholder_palette = 0x800B61D4;
constexpr uint32_t logo_part_image = 0x800B61DC, logo_part_palette = 0x800B61EC;
constexpr uint32_t image_of_second_kind = 0x18, image_of_first_kind = 0x14;

// The presentation kinds.
constexpr int32_t kind_season_over = 0, kind_eliminated = 1, kind_milestone = 2, kind_title = 3;
constexpr int32_t detail_qualified = 0, detail_division_first = 1, detail_group_first = 2;

// The celebration: a 30-second segment of the match engine in its own match mode.
constexpr int16_t celebration_mode = 4;
constexpr float celebration_seconds = 30.0f;
constexpr int32_t arena_all = -1;
constexpr float arena_stop_value = -1.0f;

// Set-up of the 3D screen.
constexpr uint32_t presentation_asset = 15, asset_bound = 1;
constexpr float ambient = 0.25f;
constexpr uint32_t light_direction = 0x800A7AF8, light_colour = 0x800A7B04, light_value = 1;
constexpr uint16_t backdrop_depth = 0xFC00;  // behind the models
struct Placed {
    uint32_t image;
    int32_t x, y;
};
constexpr Placed season_over_sprites[2] = {{0x800B6224, 16, 16}, {0x800B6230, 272, 16}};
constexpr Placed season_over_trophy{0x800B623C, 138, 99};
constexpr Placed eliminated_sprites[2] = {{0x800B6244, 16, 16}, {0x800B624C, 272, 16}};
constexpr uint32_t eliminated_scene = 0x800B6254, milestone_scene = 0x800B6260;
constexpr uint32_t eliminated_camera = 0x800B619C, eliminated_camera_target = 0x800B61A8;
constexpr uint32_t milestone_camera = 0x800B61B4, milestone_camera_target = 0x800B61C0;
constexpr uint32_t milestone_backdrop_colour = 0x800A7B28;
struct Rectangle {
    int32_t x, y, width, height;
};
constexpr Rectangle milestone_backdrop[2] = {{0, 0, 256, 240}, {256, 0, 64, 240}};
constexpr Placed division_first_sprites[2] = {{0x800B6280, 96, 13}, {0x800B6288, 68, 186}};
constexpr uint32_t division_images = 0x800A7B10, division_image_widths = 0x800A7B20;
constexpr int32_t division_image_y = 31;
constexpr uint32_t division_first_logos = 0x800B6294;
constexpr Placed qualified_sprites[2] = {{0x800B626C, 96, 24}, {0x800B6274, 96, 186}};
constexpr Placed group_first_sprites[3] = {{0x800B629C, 32, 14}, {0x800B62A8, 96, 40}, {0x800B62B0, 68, 186}};
constexpr uint32_t group_first_logos = 0x800B62BC;
constexpr uint8_t second_group_bit = 0x02;
constexpr uint32_t season_over_song = 6, eliminated_song = 13, milestone_song = 1, qualified_song = 11;
constexpr int32_t song_loops = -1;
constexpr int32_t screen_width = 320;

// The clock: keys count only 8 seconds after the start, the screen gives up 20 seconds after
// the start or the last extension.
constexpr float key_lock_seconds = 8.0f, stay_seconds = 20.0f;
constexpr uint32_t press_event = 1;
constexpr uint32_t ports = 4, channels_per_port = 14;
constexpr uint32_t eliminated_leave_actions[3] = {8, 7, 4};
constexpr uint32_t milestone_leave_actions[3] = {7, 4, 5};
constexpr uint32_t stay_actions[2] = {11, 12};

// The elimination: its title and the two teams' lines sliding in.
constexpr uint32_t eliminated_title = 0x800B62D8, eliminated_title_length = 9;
constexpr uint32_t title_font = 4, title_colour = 8;
constexpr int32_t title_column = 160, title_drop = 8, title_y = 20;
constexpr uint32_t team_font = 8;
constexpr uint32_t user_line_format = 0x800B62E4, opponent_line_format = 0x800B62EC;
constexpr int32_t user_column = 80, opponent_column = 240, team_line_y = 36;
constexpr int32_t slide_speed = 16, user_slide_start = -70, opponent_slide_start = 520;
constexpr int32_t exit_frames = 100;

// The season's end: the trophy's images in a cycle and the ticker.
constexpr uint32_t trophy_image_format = 0x800B62CC;
constexpr uint32_t ticker_text = 0x800A7A34;
constexpr uint32_t ticker_font = 4;
constexpr int32_t ticker_y = 24, ticker_speed = 2, ticker_hurry = 4;
constexpr uint32_t hurry_channels[3] = {0x08, 0x10, 0x0E};  // pad-record fields: confirm and back
constexpr uint8_t counting_down = 0x80, top_image_step = 4;
constexpr int32_t banner_first_frame = 5;

uint32_t series_user_record(const uint8_t* rdram) { return users::user_table.at(get(rdram, series_user)); }
int32_t user_team(const uint8_t* rdram) {
    const uint32_t side = static_cast<uint32_t>(get(rdram, series_user_record(rdram), users::user_record::team)) & 1u;
    return get(rdram, players::team_table.at(side), choice::team_id);
}
uint32_t division_of(const uint8_t* rdram, int32_t team) {
    return get(rdram, league::league_team_at(rdram, static_cast<uint32_t>(team)), league::league_team::division);
}
uint32_t wins_of(const uint8_t* rdram, int32_t team) { return read_u8(rdram, team_standings.at(static_cast<uint32_t>(team))); }
float clock(const uint8_t* rdram) { return get(rdram, flow::game_clock); }

uint32_t create(uint8_t* rdram, zirera_context* ctx, const Placed& p) {
    return call_with(rdram, ctx, graphics::create_sprite, p.image, p.x, p.y);
}
// Puts a sprite behind the scene's models.
void send_behind(uint8_t* rdram, zirera_context* ctx, uint32_t s) {
    if (s == 0) return;
    set(rdram, s, sprite::depth, backdrop_depth);
    call_with(rdram, ctx, graphics::apply_sprite, s);
}
void play_song(uint8_t* rdram, zirera_context* ctx, uint32_t song) {
    call_with(rdram, ctx, audio::play_music_looped, song, song_loops);
}
void scene_light_and_camera(uint8_t* rdram, zirera_context* ctx, uint32_t scene, uint32_t camera, uint32_t target) {
    call_with(rdram, ctx, audio::instantiate_scene, scene, -1);
    call_with(rdram, ctx, graphics::orbit_camera, camera, target, 0u);
    set_f12(ctx, ambient);
    call_address(rdram, ctx, graphics::set_ambient);
    call_with(rdram, ctx, graphics::add_light, light_direction, light_colour, light_value);
}

// A press of one of the actions on any of the four ports, tested port by port per action.
template <std::size_t N>
bool any_port_pressed(uint8_t* rdram, zirera_context* ctx, const uint32_t (&actions)[N]) {
    for (const uint32_t action : actions) {
        for (uint32_t port = 0; port < ports; ++port) {
            if (call_with(rdram, ctx, kernel::channel_event_in_frame, channels_per_port * port + action, press_event) != 0) {
                return true;
            }
        }
    }
    return false;
}

void add_to_target(uint8_t* rdram, uint32_t record, double amount) {
    set(rdram, record, turntable::target, static_cast<float>(static_cast<double>(get(rdram, record, turntable::target)) + amount));
}

// The set-up of the 3D screen by kind; returns the banner flag.
bool set_up_screen(uint8_t* rdram, zirera_context* ctx, GuestFrame& frame, int32_t kind, int32_t detail) {
    call_with(rdram, ctx, kernel::free_assets, 0u, 0u);
    call_with(rdram, ctx, graphics::reset_scene);
    call_with(rdram, ctx, kernel::load_asset, presentation_asset, asset_bound);
    call_with(rdram, ctx, graphics::reset_instances);
    call_with(rdram, ctx, players::reset_model_nodes);
    call_with(rdram, ctx, graphics::reset_sprite_pool);
    bool banner = false;
    if (kind == kind_season_over) {
        for (const Placed& p : season_over_sprites) create(rdram, ctx, p);
        set(rdram, series_end_sprite, create(rdram, ctx, season_over_trophy));
        play_song(rdram, ctx, season_over_song);
    } else if (kind == kind_eliminated) {
        for (const Placed& p : eliminated_sprites) send_behind(rdram, ctx, create(rdram, ctx, p));
        scene_light_and_camera(rdram, ctx, eliminated_scene, eliminated_camera, eliminated_camera_target);
        play_song(rdram, ctx, eliminated_song);
    } else if (kind == kind_milestone) {
        scene_light_and_camera(rdram, ctx, milestone_scene, milestone_camera, milestone_camera_target);
        for (const Rectangle& r : milestone_backdrop) {
            frame.set_outgoing_arg(4, milestone_backdrop_colour);
            send_behind(rdram, ctx, call_with(rdram, ctx, graphics::create_placed_rectangle, r.x, r.y, r.width, r.height));
        }
        const int32_t team = user_team(rdram);
        if (detail == detail_division_first) {
            // The tables hold one division image and its width per division.
            const uint32_t d = division_of(rdram, team) & 3u;
            create(rdram, ctx, division_first_sprites[0]);
            const int32_t width = read_u16(rdram, division_image_widths + 2 * d);
            create(rdram, ctx, Placed{read_u32(rdram, division_images + 4 * d), (screen_width - width) / 2, division_image_y});
            create(rdram, ctx, division_first_sprites[1]);
            call_with(rdram, ctx, trophy_logos, division_first_logos);
            banner = true;
            play_song(rdram, ctx, milestone_song);
        } else if (detail == detail_qualified) {
            for (const Placed& p : qualified_sprites) create(rdram, ctx, p);
            play_song(rdram, ctx, qualified_song);
        } else if (detail == detail_group_first) {
            for (const Placed& p : group_first_sprites) create(rdram, ctx, p);
            if ((division_of(rdram, team) & second_group_bit) != 0) call_with(rdram, ctx, trophy_logos, group_first_logos);
            banner = true;
            play_song(rdram, ctx, milestone_song);
        }
    }
    call_with(rdram, ctx, kernel::flush_input, 0u);
    return banner;
}

// The locals of the screen's frame loop.
struct Presentation {
    int32_t frame = 0;    // f: 1 in the first frame
    float start = 0.0f;   // S
    float end = 0.0f;     // E
    int32_t exit = 0;     // x: the frame of the exit, 0 before it
    int32_t ticker = screen_width;
    uint8_t image_step = 0;
    bool banner = false;
};

// The elimination's frame: the title drops in, the two lines slide in from the sides; after the
// key lock a leave key, or the end time, swings the models away for the exit's 100 frames.
bool eliminated_frame(uint8_t* rdram, zirera_context* ctx, Presentation& p, const GuestFrame& frame) {
    const uint32_t title = frame.local(0x18), name = frame.local(0x28), text = frame.local(0x48);
    call_with(rdram, ctx, graphics::select_font, title_font);
    copy_bytes(rdram, title, eliminated_title, eliminated_title_length);
    const int32_t title_x = static_cast<int32_t>(call_with(rdram, ctx, league::centred_on_column, title, title_column));
    const int32_t drop = title_drop * p.frame;
    call_with(rdram, ctx, graphics::draw_text, title_x, drop < title_y ? drop : title_y, title_colour, title);

    call_with(rdram, ctx, graphics::select_font, team_font);
    const int32_t team = user_team(rdram);
    call_with(rdram, ctx, format_team_name, team, name);
    call_with(rdram, ctx, kernel::print_text, text, user_line_format, name, wins_of(rdram, team));
    int32_t width = static_cast<int32_t>(call_with(rdram, ctx, graphics::text_width, text));
    const int32_t user_rest = static_cast<int32_t>(call_with(rdram, ctx, league::centred_on_column, text, user_column));
    const int32_t user_x = slide_speed * p.frame - width + user_slide_start;
    call_with(rdram, ctx, draw_clipped_string, text, user_x < user_rest ? user_x : user_rest, team_line_y);
    // A team outside the bracket has no opponent to show.
    const int32_t opponent = static_cast<int32_t>(call_with(rdram, ctx, playoff_opponent, team));
    if (opponent >= 0 && static_cast<uint32_t>(opponent) < team_standings.count) {
        call_with(rdram, ctx, format_team_name, opponent, name);
        call_with(rdram, ctx, kernel::print_text, text, opponent_line_format, name, wins_of(rdram, opponent));
        const int32_t opponent_rest = static_cast<int32_t>(call_with(rdram, ctx, league::centred_on_column, text, opponent_column));
        const int32_t opponent_x = opponent_slide_start - slide_speed * p.frame;
        call_with(rdram, ctx, draw_clipped_string, text, opponent_x > opponent_rest ? opponent_x : opponent_rest, team_line_y);
    }

    if (p.exit == 0) {
        const bool keys = clock(rdram) > p.start + key_lock_seconds && any_port_pressed(rdram, ctx, eliminated_leave_actions);
        if (keys || clock(rdram) > p.end) {
            add_to_target(rdram, first_turntable, -get(rdram, exit_swing_first));
            add_to_target(rdram, second_turntable, get(rdram, exit_swing_second));
            p.exit = 1;
            return false;
        }
        if (any_port_pressed(rdram, ctx, stay_actions)) p.end = clock(rdram) + stay_seconds;
        return false;
    }
    return ++p.exit >= exit_frames;
}

// The season's end: the trophy's image steps every eighth frame, up to image 5 and down to 1,
// the ticker scrolls left, three times as fast while confirm or back is held, and ends the
// screen once it has left the screen.
bool season_over_frame(uint8_t* rdram, zirera_context* ctx, Presentation& p, const GuestFrame& frame) {
    if (p.frame % 8 == 0) {
        uint8_t& s = p.image_step;
        if (s == top_image_step) s = counting_down | (top_image_step - 1);
        else if (s == counting_down) s = 1;
        else if ((s & counting_down) != 0) --s;
        else ++s;
        const uint32_t image = frame.local(0x88);
        call_with(rdram, ctx, kernel::print_text, image, trophy_image_format, static_cast<uint32_t>((s & 0x7F) + 1));
        const uint32_t trophy = get(rdram, series_end_sprite);
        if (trophy != 0) call_with(rdram, ctx, graphics::set_sprite_image, trophy, image, 1u);
    }
    call_with(rdram, ctx, graphics::select_font, ticker_font);
    const int32_t after = static_cast<int32_t>(call_with(rdram, ctx, draw_clipped_string, ticker_text, p.ticker, ticker_y));
    const bool done = after < 0;
    p.ticker -= ticker_speed;
    const uint32_t pad = get(rdram, series_user_record(rdram), users::user_record::pad_record);
    for (const uint32_t field : hurry_channels) {
        const uint32_t channel = static_cast<uint32_t>(static_cast<int32_t>(read_s16(rdram, pad + field)));
        if (call_with(rdram, ctx, kernel::channel_held, channel) != 0) {
            p.ticker -= ticker_hurry;
            break;
        }
    }
    return done;
}

// A milestone: the banner keeps turning once it has settled; after the key lock a leave key
// ends the screen, as does the end time.
bool milestone_frame(uint8_t* rdram, zirera_context* ctx, Presentation& p) {
    if (p.frame >= banner_first_frame && p.banner) {
        const float gap = get(rdram, first_turntable, turntable::target) - get(rdram, first_turntable, turntable::angle);
        if (std::fabs(static_cast<double>(gap)) < get(rdram, banner_settled)) add_to_target(rdram, first_turntable, get(rdram, banner_step));
    }
    bool done = clock(rdram) > p.start + key_lock_seconds && any_port_pressed(rdram, ctx, milestone_leave_actions);
    if (clock(rdram) > p.end) done = true;
    if (any_port_pressed(rdram, ctx, stay_actions)) p.end = clock(rdram) + stay_seconds;
    return done;
}

// Resets a turntable and the object's orientation.
void reset_turntable(uint8_t* rdram, zirera_context* ctx, uint32_t object, uint32_t record, float target, float rate) {
    set(rdram, record, turntable::angle, 0.0f);
    set(rdram, record, turntable::target, target);
    set(rdram, record, turntable::rate, rate);
    set(rdram, record, turntable::rotate, graphics::rotate_about_y);
    call_with(rdram, ctx, graphics::copy_matrix, graphics::identity_matrix3, object + instance::orientation);
}

// The creation side of the two set-up callbacks: install the turner and run its set-up.
void install_turner(uint8_t* rdram, zirera_context* ctx, uint32_t turner) {
    const uint32_t object = arg_u32(ctx, 0);
    const int16_t event = static_cast<int16_t>(arg_u32(ctx, 1));
    if (event != 0) {
        set(rdram, object, instance::callback, turner);
        call_with(rdram, ctx, turner, object, 1u);
    }
    set_result(ctx, object);
}

} // namespace

extern "C" {

// Puts the images of a name on the trophy's two logo parts, in place of the placeholders.
void func_80077EFC(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x28);
    const uint32_t name = arg_u32(ctx, 0);
    const uint32_t handle = frame.local(0x18);
    const uint32_t image = call_with(rdram, ctx, kernel::find_image, name, handle);
    const uint32_t placeholder_image = call_with(rdram, ctx, kernel::find_image, logo_placeholder_image, handle);
    const uint32_t palette = call_with(rdram, ctx, kernel::find_palette, name, handle);
    const uint32_t placeholder_palette = call_with(rdram, ctx, kernel::find_palette, logo_placeholder_palette, handle);
    // A part or a resource the asset lacks leaves that part as it is.
    const uint32_t first = call_with(rdram, ctx, kernel::find_object, logo_part_image);
    if (first != 0 && image != 0 && placeholder_image != 0) {
        frame.set_outgoing_arg(4, 0u);
        call_with(rdram, ctx, graphics::replace_part_image, first, read_u32(rdram, image + image_of_second_kind),
                  read_u32(rdram, placeholder_image + image_of_second_kind), 0u);
    }
    const uint32_t second = call_with(rdram, ctx, kernel::find_object, logo_part_palette);
    if (second != 0 && palette != 0 && placeholder_palette != 0) {
        frame.set_outgoing_arg(4, 0u);
        call_with(rdram, ctx, graphics::replace_part_image, second, read_u32(rdram, palette + image_of_first_kind),
                  read_u32(rdram, placeholder_palette + image_of_first_kind), 0u);
    }
}

// The end-of-series presentation of kind 0-3 (with its detail for kind 2): the championship's
// arena celebration, or a 3D screen until its own ending.
void func_80077FB4(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0xA0);
    const int32_t kind = arg_s32(ctx, 0), detail = arg_s32(ctx, 1);
    if (kind == kind_title) {
        set(rdram, flow::match_state, flow::match::mode, celebration_mode);
        set_f12(ctx, celebration_seconds);
        call_address(rdram, ctx, flow::play_period);
        set(rdram, flow::match_state, flow::match::mode, int16_t{0});
        call_with(rdram, ctx, flow::users_back_to_waiting);
        call_with(rdram, ctx, audio::arena_sound_control, arena_all, arena_all, arena_stop_value);
        return;
    }
    // Only kinds 0-2 have a screen that ends; any other kind shows nothing rather than a screen
    // that never would.
    if (kind < kind_season_over || kind > kind_milestone) return;
    Presentation p;
    p.start = clock(rdram);
    p.end = p.start + stay_seconds;
    p.banner = set_up_screen(rdram, ctx, frame, kind, detail);
    for (bool done = false; !done;) {
        ++p.frame;
        call_with(rdram, ctx, flow::check_clock_limit);
        // A clock moved back by its limit takes the start and the end time along.
        const float now = clock(rdram);
        if (now < p.start) p.start = now;
        if (p.end > now + stay_seconds) p.end = now + stay_seconds;
        call_with(rdram, ctx, flow::render_frame, 0u);
        if (kind == kind_eliminated) done = eliminated_frame(rdram, ctx, p, frame);
        else if (kind == kind_season_over) done = season_over_frame(rdram, ctx, p, frame);
        else done = milestone_frame(rdram, ctx, p);
        call_with(rdram, ctx, flow::end_frame);
    }
    call_with(rdram, ctx, audio::stop_music_command);
}

// Turner of the trophy: reset on creation, turned toward its target every frame.
void func_80078DD8(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t object = arg_u32(ctx, 0);
    const int16_t event = static_cast<int16_t>(arg_u32(ctx, 1));
    if (event == 1) {
        reset_turntable(rdram, ctx, object, first_turntable, 0.0f, get(rdram, trophy_rate));
    } else {
        call_with(rdram, ctx, simulation::advance_turntable, first_turntable, object + instance::orientation);
    }
    set_result(ctx, object);
}

// Set-up callback of the trophy model: installs its turner.
void func_80078E64(uint8_t* rdram, zirera_context* ctx) { install_turner(rdram, ctx, trophy_turner); }

// Turner of a banner: the object's user word 1 takes the first turntable, any other the second.
void func_80078EAC(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t object = arg_u32(ctx, 0);
    const int16_t event = static_cast<int16_t>(arg_u32(ctx, 1));
    const bool first = get(rdram, object, instance::user) == 1;
    const uint32_t record = first ? first_turntable : second_turntable;
    if (event == 1) {
        reset_turntable(rdram, ctx, object, record, get(rdram, first ? first_banner_target : second_banner_target),
                        get(rdram, banner_rate));
    } else {
        call_with(rdram, ctx, simulation::advance_turntable, record, object + instance::orientation);
    }
    set_result(ctx, object);
}

// Set-up callback of a banner model: installs its turner.
void func_80078F68(uint8_t* rdram, zirera_context* ctx) { install_turner(rdram, ctx, banner_turner); }

} // extern "C"
