// The sequences that frame the play: the cut-scene loader that builds animated models from a
// compressed block of the ROM, the end-of-period scene, and the pre-match presentation of the
// two teams' presented players.
#include <bit>
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "front_end/services.hpp"
#include "graphics/services.hpp"
#include "kernel/services.hpp"
#include "match_flow/services.hpp"
#include "players/services.hpp"
#include "simulation/services.hpp"

using namespace brelk::game;
using namespace brelk::game::match_flow;
namespace teams = brelk::game::players;
namespace users = brelk::game::simulation;
namespace menus = brelk::game::front_end;

namespace {

constexpr uint32_t cut_scene_offsets = 0x800A5B80;  // ROM offset per cut-scene (ROM data)
// The cut-scene block: the entry count, then entries each giving the next one's offset.
constexpr Field<int32_t> block_entry_count{0x20};
constexpr uint32_t first_entry = 0x24;
namespace entry {
// Counted from the start of the block, whereas key_times and key_values below are counted from the
// entry itself.
constexpr Field<uint32_t> next{0x00};
constexpr uint32_t mesh_name = 0x04;
// Index of an entry earlier in the same block, or -1 to hang the model under the parent the caller
// passed.
constexpr Field<int16_t> parent{0x24};
constexpr Field<uint16_t> flags{0x26};
constexpr uint32_t start = 0x28;
constexpr uint32_t animation = 0x34;
constexpr uint32_t clip = 0x3C;
constexpr Field<int32_t> key_times{0x40};
constexpr Field<int32_t> key_values{0x44};
constexpr uint32_t size = 0x48;
} // namespace entry
// The animation of the entry with this flag becomes cut_scene_lead, whose stopping makes
// func_80048048 return 1. The same entry also supplies the first follow target.
constexpr uint16_t lead_flag = 0x02;
constexpr uint16_t second_target_flag = 0x04;
constexpr uint32_t node_start_copy = 0x34;
constexpr uint32_t node_extra = 0x5C;

// The end-of-period scene's objects and names (ROM data).
constexpr uint32_t scene_camera_name = 0x800ADE08, scene_camera_model = 0x800ADE0C;
constexpr uint32_t scene_set_name = 0x800ADE14, scene_set_model = 0x800ADE18;
constexpr uint32_t scene_orientation = base_orientation;
constexpr uint32_t second_period_meshes[2] = {0x800ADE24, 0x800ADE2C};
constexpr float scene_seconds = 6.0f;

// The presentation (ROM data).
constexpr uint32_t presented_block_offset = 0x21B860;
constexpr RecordArray presented_models{0x800C9A70, 48, 2};
constexpr RecordArray presented_animations{0x800C9AD0, 76, 2};
constexpr uint32_t presented_mesh_name = 0x800ADAF8;
constexpr uint32_t presented_resources[3] = {0x800ADDC8, 0x800ADDD8, 0x800ADDE8};
constexpr RecordArray presented_starts{0x800A5150, 12, 2};
constexpr uint32_t presentation_stage = 0x800ADDF8;
constexpr uint32_t presentation_ambient = 0x800ADE3C;
constexpr uint32_t light_vectors[4] = {0x800A5168, 0x800A5180, 0x800A5174, 0x800A518C};
constexpr uint32_t presentation_eye = screen_eye, presentation_target = 0x800A7B9C;
constexpr uint32_t second_model_delay = 0x800ADE50;  // seconds (ROM double)
constexpr Global<int16_t> presenting_user{menus::series_user.address};
// Two runs of four channels, each in steps of 14: 7, 21, 35, 49 and 4, 18, 32, 46. A press on any
// one of the eight counts.
constexpr uint32_t presentation_channels[] = {7, 21, 35, 49, 4, 18, 32, 46};
constexpr uint32_t presentation_action = 118;
constexpr uint32_t stop_effect_0x85 = 0x85;

// Subtracts instead of adding, so a huge address or size cannot wrap round and pass. With a block
// at 0x1000 of 0x100 bytes, 0x20 bytes at 0x10F0 fail because only 0x10 are left. A size of 0
// tests the address alone and accepts the block's very end.
bool inside(uint32_t a, uint32_t size, uint32_t block, uint32_t block_size) {
    return a >= block && a - block <= block_size && size <= block_size - (a - block);
}

// Decompresses a ROM stream onto the asset heap's bottom and keeps it there; its address.
uint32_t load_block(uint8_t* rdram, zirera_context* ctx, uint32_t rom_offset, uint32_t* size_out) {
    // The stream is unpacked at the bottom first and claimed afterwards, because its size is known
    // only once decompress_rom returns. Nothing else may allocate from the asset heap between
    // these calls.
    const uint32_t bottom = call_with(rdram, ctx, kernel::get_asset_heap_bottom);
    const uint32_t size = call_with(rdram, ctx, kernel::decompress_rom, rom_offset, bottom);
    // Rounds the claim up to 16 bytes, so 0x123 becomes 0x130. The caller still gets the unrounded
    // size, which keeps its bounds checks from accepting the padding.
    call_with(rdram, ctx, kernel::allocate_asset_memory, (size + 15u) & ~15u, 0, 0);
    if (size_out != nullptr) *size_out = size;
    return bottom;
}

void step_with_clip(uint8_t* rdram, zirera_context* ctx, uint32_t state, uint32_t root) {
    call_with(rdram, ctx, graphics::step_animation, state, root, 0, 0, 0.0f, 0, 1);
}

} // namespace

extern "C" {

// The end-of-period scene: a cut-scene of animated models under a camera-fixed set for six
// seconds, with the banner.
void func_80038444(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x20);
    call_with(rdram, ctx, close_period);
    set(rdram, play_released, 0u);
    // func_80047A30 calls place_camera_model only in this state, so it has to hold throughout the
    // loop below. The instance and the models it works on are all set up before the first frame is
    // rendered.
    set_game_state(rdram, state_five);
    set(rdram, kernel::arena_sound_state, 3);
    call_with(rdram, ctx, kernel::audio::arena_sound, 24, 255, 0);
    const uint32_t c = call_with(rdram, ctx, graphics::take_instance, scene_camera_name, scene_camera_model, 0, 0);
    set(rdram, camera_fixed_instance, c);
    call_with(rdram, ctx, graphics::create_instance_display, c, -1, 0);
    const uint32_t d = call_with(rdram, ctx, graphics::take_instance, scene_set_name, scene_set_model, 0, 0);
    // Without a camera instance the set falls back to -1, the same parent argument the camera
    // instance itself was given.
    const int32_t c_display = c != 0 ? get(rdram, c, graphics::object_instance::display) : -1;
    call_with(rdram, ctx, graphics::create_instance_display, d, c_display, 0);
    // Both addresses are computed even when d is 0, so each use of them has to stay behind a check
    // of d.
    const uint32_t m = d + graphics::object_instance::orientation;
    const uint32_t position = d + graphics::object_instance::position;
    if (d != 0) {
        for (uint32_t i = 0; i < 9; ++i) write_f32(rdram, m + 4 * i, read_f32(rdram, scene_orientation + 4 * i));
        for (uint32_t i = 0; i < 3; ++i) write_f32(rdram, position + 4 * i, 0.0f);
    }
    // The period's result, as the bookkeeping settled it.
    const int16_t a = get(rdram, teams::team_table.at(0), teams::team::score);
    const int16_t b = get(rdram, teams::team_table.at(1), teams::team::score);
    const int16_t p = get(rdram, match_state, match::period);
    const bool level = a == b;
    set(rdram, match_state, match::tied, static_cast<int16_t>(level ? 1 : 0));
    // Period 3 ends the match unless the score is level. From period 4 on it ends regardless,
    // except in kind 4, where a level score keeps it going. So 2-2 after period 4 is over in kind
    // 1 but not in kind 4, and 2-1 after period 2 is never over.
    const bool over = p >= 4 ? (get(rdram, match_state, match::kind) != 4 ? true : !level) : (p == 3 ? !level : false);
    set(rdram, match_state, match::game_over, static_cast<int16_t>(over ? 1 : 0));
    // Scene 2 serves a finished match or any nonzero mode, 1 a match that goes on after period 3
    // or later, and 0 the end of periods 1 and 2. A 1-1 score after period 3 in mode 0 gives scene
    // 1.
    const int32_t scene = over || get(rdram, match_state, match::mode) != 0 ? 2 : (p > 2 ? 1 : 0);
    const int32_t d_display = d != 0 ? get(rdram, d, graphics::object_instance::display) : -1;
    call_with(rdram, ctx, load_cut_scene, scene, d_display, 0);
    // Has to follow load_cut_scene, since the switch walks the models that call has just built.
    // The handles are cut to 16 bits because func_80047F80 compares them as signed 16-bit values.
    if (scene == 0 && p == 2) {
        const int16_t h1 = static_cast<int16_t>(call_with(rdram, ctx, kernel::find_object, second_period_meshes[0]));
        const int16_t h2 = static_cast<int16_t>(call_with(rdram, ctx, kernel::find_object, second_period_meshes[1]));
        call_with(rdram, ctx, switch_cut_scene_mesh, static_cast<int32_t>(h1), static_cast<int32_t>(h2));
    }
    // The cut-scene models hang under this set's display object, so moving the set and shrinking
    // it to an eighth is meant for the whole scene. Only x and z are written here; y keeps the 0
    // stored earlier.
    if (d != 0) {
        write_f32(rdram, position, scene == 0 ? -0.5f : 0.0f);
        write_f32(rdram, position + 8, scene == 0 ? -10.0f : -8.0f);
        call_with(rdram, ctx, graphics::scale_matrix, m, m, 0.125f);
        call_with(rdram, ctx, kernel::place_display_object, d_display, m);
    }
    call_with(rdram, ctx, catch_up_clock);
    // The nonzero a1 makes the banner a managed one, and its 15 seconds outlast the six of the
    // scene. Its callback therefore goes on after the loop: it reaches the face-off step about
    // 13.5 seconds in, slides out from 14.5 and is deleted at 15.
    set_f12(ctx, 15.0f);
    set_arg(ctx, 1, 1);
    set_arg(ctx, 2, 0);
    set_arg(ctx, 3, 0);
    call_address(rdram, ctx, show_banner);
    const float end = to_single(static_cast<double>(now(rdram)) + scene_seconds);
    // The loop ends because func_80047B00, which closes each frame, steps the clock. It stays
    // inside its own loop while the pause menu or the replay viewer is open and steps no clock
    // there, so a pause does not use up the scene's time.
    while (end > now(rdram)) {
        call_with(rdram, ctx, join_in_check);
        call_with(rdram, ctx, users::admit_users);
        call_with(rdram, ctx, match_flow::players::update_players);
        call_with(rdram, ctx, users::puck_frame);
        call_with(rdram, ctx, render_frame, 1);
        call_with(rdram, ctx, end_frame);
    }
    // Leaving state_five also stops func_80047A30 from placing the camera model in later frames.
    set_game_state(rdram, state_after_period);
    call_with(rdram, ctx, kernel::stop_arena_sounds);
}

// Builds a presented player's model of slot 0 or 1 under a display handle; its root node.
void func_800387A0(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x20);
    const int32_t parent = arg_s32(ctx, 0);
    const uint32_t slot = arg_u32(ctx, 1) & 1u;
    // Each call unpacks its own copy of the block, so the two slots do not share model data and
    // the asset heap pays for it twice.
    const uint32_t block = load_block(rdram, ctx, presented_block_offset, nullptr);
    const uint32_t record = presented_models.at(slot);
    call_with(rdram, ctx, graphics::relocate_model_header, block, record);
    const uint32_t root = call_with(rdram, ctx, graphics::build_model_tree, presented_mesh_name, record);
    call_with(rdram, ctx, graphics::bind_animation, record, presented_animations.at(slot), 0);
    call_with(rdram, ctx, graphics::create_node_displays, root, 0, 0, 0);
    if (root != 0) {
        call_with(rdram, ctx, graphics::reparent_display, static_cast<int32_t>(get(rdram, root, graphics::node::display)),
                  parent, 1);
    }
    // Runs on every call, even when no model was built, so building both slots creates these three
    // objects twice.
    for (uint32_t name : presented_resources) {
        const uint32_t handle = call_with(rdram, ctx, kernel::find_object, name) & 0xFFFFu;
        call_with(rdram, ctx, kernel::create_display_object, handle, scene_orientation, -1, 0);
    }
    if (root != 0) {
        for (uint32_t i = 0; i < 3; ++i) {
            write_f32(rdram, root + graphics::node::translation + 4 * i, read_f32(rdram, presented_starts.at(slot) + 4 * i));
        }
    }
    set_result(ctx, root);
}

// An empty routine of the presentation.
void func_80038798(uint8_t*, zirera_context*) {}

// Builds the presentation scene: pools, view and lights, the camera, the two presented players
// (written to the words at a0 and a1) and their models.
void func_80038A18(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x20);
    const uint32_t out0 = arg_u32(ctx, 0), out1 = arg_u32(ctx, 1);
    // The resets come before anything is built, since the lights, players, stage and models set up
    // below must not be swept away by them.
    call_with(rdram, ctx, graphics::reset_instances);
    call_with(rdram, ctx, teams::reset_model_nodes);
    call_with(rdram, ctx, graphics::reset_sprite_pool);
    set_f12(ctx, get(rdram, kernel::default_fov_x));
    set_f14(ctx, get(rdram, kernel::default_fov_y));
    set_arg(ctx, 2, 0);
    call_address(rdram, ctx, graphics::set_view_degrees);
    set_f12(ctx, read_f32(rdram, presentation_ambient));
    call_address(rdram, ctx, graphics::set_ambient);
    call_with(rdram, ctx, graphics::add_light, light_vectors[0], light_vectors[1], 1);
    call_with(rdram, ctx, graphics::add_light, light_vectors[2], light_vectors[3], 1);
    call_with(rdram, ctx, graphics::place_camera, presentation_eye, presentation_target, graphics::dolly_view);
    uint32_t presented[2];
    for (uint32_t t = 0; t < 2; ++t) {
        presented[t] = call_with(rdram, ctx, match_flow::simulation::return_to_computer, t, 0, 0);
        // A player can be missing, and a player can lack a root node. The two cases are tested
        // apart, so a player without a node still gets its requested action.
        const uint32_t root = presented[t] != 0 ? read_u32(rdram, presented[t] + 0x30) : 0;
        if (root != 0) {
            write_f32(rdram, root + graphics::node::translation, t == 0 ? 4.0f : -4.0f);
            write_f32(rdram, root + graphics::node::translation + 8, 0.0f);
        }
        if (presented[t] != 0) set(rdram, presented[t], teams::player::requested_action, int16_t{presentation_action});
    }
    // Written even when a player is missing, in which case the word is 0. func_80038C1C reads both
    // words back in each frame.
    write_u32(rdram, out0, presented[0]);
    write_u32(rdram, out1, presented[1]);
    const uint32_t handle = call_with(rdram, ctx, kernel::find_object, presentation_stage) & 0xFFFFu;
    // Cutting to 16 bits and widening with the sign keeps a failed handle recognisable: 0xFFFF
    // becomes -1 when it is passed on as the parent.
    const int16_t stage = static_cast<int16_t>(call_with(rdram, ctx, kernel::create_display_object, handle, scene_orientation, -1, 0));
    for (uint32_t slot = 0; slot < 2; ++slot) {
        // The arguments are set again on each pass because the call is free to overwrite the
        // registers. Its result must likewise be stored before any other call replaces it.
        set_arg(ctx, 0, static_cast<uint32_t>(static_cast<int32_t>(stage)));
        set_arg(ctx, 1, slot);
        func_800387A0(rdram, ctx);
        set(rdram, match_state, slot == 0 ? match::presented_model_0 : match::presented_model_1, result_u32(ctx));
    }
}

// The pre-match presentation: the two presented players with the announcer's introduction for
// five seconds (seven in one special case), left early by A or START after half a second.
void func_80038C1C(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x28);
    call_with(rdram, ctx, kernel::reload_match_assets);
    call_with(rdram, ctx, kernel::load_asset, 17, 0);
    const uint32_t slot_a = frame.local(0x20), slot_b = frame.local(0x24);
    set_arg(ctx, 0, slot_a);
    set_arg(ctx, 1, slot_b);
    func_80038A18(rdram, ctx);
    call_with(rdram, ctx, catch_up_clock);
    const float start = now(rdram);
    call_with(rdram, ctx, menus::audio::start_song, 8);
    set_game_state(rdram, state_presentation);
    float duration = 5.0f;
    if (get(rdram, match_state, match::kind) == 4) {
        const int32_t u = get(rdram, presenting_user);
        // The masks keep both indices inside their tables of four users and two teams; a user of
        // -1, for example, reads record 3.
        const int32_t t = get(rdram, users::user_table.at(static_cast<uint32_t>(u) & 3u), users::user_record::team);
        const uint32_t data = get(rdram, teams::team_table.at(static_cast<uint32_t>(t) & 1u), teams::team::team_data);
        if (data != 0 && read_u8(rdram, data + 0x2A) == 3) duration = 7.0f;
    }
    const float end = start + duration;
    bool first_introduction = true;
    while (end > now(rdram)) {
        call_with(rdram, ctx, join_in_check);
        bool pressed = false;
        for (uint32_t channel : presentation_channels) {
            if (call_with(rdram, ctx, kernel::channel_event_in_frame, channel, 1) != 0) {
                pressed = true;
                break;
            }
        }
        const float elapsed = now(rdram) - start;
        // A press in the first half second is dropped, not remembered, because pressed starts as
        // false in every frame. A press at 0.3 seconds does nothing and has to be repeated.
        if (pressed && elapsed > 0.5f) break;
        if (elapsed >= 1.0f) {
            // The first call passes exactly 0 however late the frame falls, so the introduction
            // sees its beginning. If frames land at 1.02 and 1.05 seconds, it gets 0 and then
            // about 0.05.
            const float t = first_introduction ? 0.0f : elapsed - 1.0f;
            first_introduction = false;
            call_with(rdram, ctx, match_flow::audio::introduce_teams,
                      static_cast<int32_t>(get(rdram, teams::team_table.at(0), teams::team::team_id)),
                      static_cast<int32_t>(get(rdram, teams::team_table.at(1), teams::team::team_id)), t);
        }
        call_with(rdram, ctx, match_flow::players::drive_animation, read_u32(rdram, slot_a));
        call_with(rdram, ctx, match_flow::players::drive_animation, read_u32(rdram, slot_b));
        step_with_clip(rdram, ctx, presented_animations.at(0), get(rdram, match_state, match::presented_model_0));
        // Until the delay has passed, the second model's clip is started afresh in every frame
        // instead of being stepped, which holds it at its beginning while the first model already
        // moves.
        if (static_cast<double>(elapsed) > read_f64(rdram, second_model_delay)) {
            step_with_clip(rdram, ctx, presented_animations.at(1), get(rdram, match_state, match::presented_model_1));
        } else {
            call_with(rdram, ctx, graphics::start_clip, presented_animations.at(1), 0, 0, 0, 1);
        }
        call_with(rdram, ctx, graphics::camera_director);
        call_with(rdram, ctx, render_frame, 0);
        call_with(rdram, ctx, end_frame);
    }
    // Reached both when the time runs out and when a button cuts the scene short, so this closing
    // work applies to either way out.
    call_with(rdram, ctx, menus::audio::stop_song);
    call_with(rdram, ctx, menus::audio::queue_effect_stop, stop_effect_0x85);
    call_with(rdram, ctx, menus::audio::interface_event, menus::event_accept);
    call_with(rdram, ctx, menus::audio::clear_announcer_timers);
    call_with(rdram, ctx, teams::reset_teams, 0);
}

// Loads cut-scene `scene` and builds its models under `parent`, with `flags` for their display
// objects. A block whose entries reach outside it, name a parent not built before them or number
// more than the model list holds is built only up to its first such entry.
void func_80048124(uint8_t* rdram, zirera_context* ctx) {
    SavedRegisters saved(ctx);
    GuestFrame frame(rdram, ctx, 0x28);
    const uint32_t scene = arg_u32(ctx, 0);
    const int32_t parent = arg_s32(ctx, 1);
    const uint32_t flags = arg_u32(ctx, 2);
    uint32_t size = 0;
    // The scene number is used directly as a table index, so callers must pass an existing one;
    // the end-of-period scene passes 0 to 2.
    const uint32_t block = load_block(rdram, ctx, read_u32(rdram, cut_scene_offsets + 4 * scene), &size);
    set(rdram, cut_scene_block, block);
    // The count is the word at 0x20, so a block shorter than 0x24 bytes does not contain it and is
    // treated as having no entries.
    int32_t count = size >= first_entry ? get(rdram, block, block_entry_count) : 0;
    if (count < 0) count = 0;
    if (count > static_cast<int32_t>(cut_scene_models.count)) count = static_cast<int32_t>(cut_scene_models.count);
    uint32_t first_target = 0, second_target = 0, third = 0;
    uint32_t e = block + first_entry;
    // Counts completed entries only. Every early exit leaves it at the index of the entry that
    // failed, and the loops that later step or switch models rely on it to stay within the filled
    // part of the list.
    int32_t built = 0;
    for (; built < count; ++built) {
        const uint32_t i = static_cast<uint32_t>(built);
        // Comes first because all reads below go through e, and the offset that led here was not
        // checked when it was followed.
        if (!inside(e, entry::size, block, size)) break;
        const uint32_t values = e + static_cast<uint32_t>(get(rdram, e, entry::key_values));
        const uint32_t times = e + static_cast<uint32_t>(get(rdram, e, entry::key_times));
        const int16_t parent_index = get(rdram, e, entry::parent);
        // A parent must already be in the model list, so entry 0 can only have -1 and entry 3 can
        // name 0 to 2. This order also ensures the parent's display object exists when its handle
        // is read.
        if (!inside(values, 0, block, size) || !inside(times, 0, block, size) || parent_index >= built ||
            parent_index < -1)
            break;
        const uint32_t a = cut_scene_animations.at(i);
        // Bound without a model header, so the clip and key pointers are filled in by hand. That
        // has to happen after the binding and before start_clip starts the clip.
        call_with(rdram, ctx, graphics::bind_animation, 0, a, 0);
        set(rdram, a, graphics::anim::key_values, values);
        set(rdram, a, graphics::anim::clips, e + entry::clip);
        set(rdram, a, graphics::anim::header, 0u);
        set(rdram, a, graphics::anim::key_times, times);
        frame.set_outgoing_arg(4, 1);
        call_with(rdram, ctx, graphics::start_clip, a, 0, 0, 0);
        const uint32_t n = call_with(rdram, ctx, graphics::allocate_model_node, e + entry::mesh_name, 0, 0);
        if (n == 0) break;
        for (uint32_t c = 0; c < 3; ++c) {
            const float v = read_f32(rdram, e + entry::start + 4 * c);
            write_f32(rdram, n + graphics::node::translation + 4 * c, v);
            write_f32(rdram, n + node_start_copy + 4 * c, v);
        }
        const int32_t parent_handle =
            parent_index >= 0
                ? get(rdram, read_u32(rdram, cut_scene_models.at(static_cast<uint32_t>(parent_index))), graphics::node::display)
                : parent;
        call_with(rdram, ctx, graphics::create_node_display, n, parent_handle, flags);
        const uint16_t entry_flags = get(rdram, e, entry::flags);
        // One entry may carry both flags, and a later entry with the same flag replaces an earlier
        // one.
        if ((entry_flags & lead_flag) != 0) {
            set(rdram, cut_scene_lead, a);
            first_target = n + graphics::node::translation;
            third = n + node_extra;
        }
        if ((entry_flags & second_target_flag) != 0) second_target = n + graphics::node::translation;
        set(rdram, n, graphics::node::track_clips, e + entry::animation);
        // Stored last, so the list receives a node only after its display object has been created.
        write_u32(rdram, cut_scene_models.at(i), n);
        e = block + get(rdram, e, entry::next);
    }
    set(rdram, cut_scene_model_count, built);
    // The camera follow needs both targets; third needs no test because it is set together with
    // first_target.
    if (first_target != 0 && second_target != 0) {
        call_with(rdram, ctx, graphics::set_up_follow, first_target, second_target, third, 1);
    }
}

} // extern "C"
