// Scenery objects and object callbacks: the penalty-box doors and their scenery groups, the
// beacons, the front end's handle recorder, the callback that does nothing and the callback of
// each object type.
#include <cstdint>
#include <string>

#include "brelk/game/kit.hpp"
#include "front_end/services.hpp"
#include "graphics/services.hpp"
#include "kernel/services.hpp"
#include "match_flow/services.hpp"
#include "players/services.hpp"
#include "simulation/services.hpp"

using namespace brelk::game;
using namespace brelk::game::players;
namespace object_instance = brelk::game::graphics::object_instance;
namespace match = brelk::game::simulation::match_flow;

namespace {

// Door state per team: angle (0.0 closed) and motion (0 still, 1 opening, 2 closing).
constexpr RecordArray door_motions{0x800EA0E0, 1, 2};
// Scenery groups per door: four display objects shown with the door open, two with it closed.
constexpr RecordArray group_list_a{0x800EA0B0, 16, 2};
constexpr RecordArray group_list_b{0x800EA0D0, 8, 2};
constexpr uint32_t list_a_size = 4;
constexpr uint32_t list_b_size = 2;
constexpr uint8_t still = 0, opening = 1, closing = 2;

// Game data: door places, start turn (float), drawn turn, opening rate and door 0's open limit
// (doubles), the open rests (floats); the scenery name parts.
constexpr RecordArray door_places{0x800A7088, 12, 2};
constexpr uint32_t door_start_turn = 0x800B5DB8;
constexpr uint32_t door_drawn_turn = 0x800B5DC0;
constexpr uint32_t door_rate = 0x800B5DB0;
constexpr uint32_t door_0_limit = 0x800B5DA0;
constexpr uint32_t door_0_rest = 0x800B5D98;
constexpr uint32_t door_1_rest = 0x800B5DA8;
constexpr RecordArray scenery_prefixes{0x800A7070, 4, 2};
constexpr RecordArray scenery_name_parts{0x800A7078, 8, 2};
constexpr uint32_t scenery_suffix = 0x800B5D94;
constexpr uint32_t small_rink_scale = 0x3F540000;  // 0.828125
constexpr float small_rink_factor = 0.828125f;

// Beacons: the leading one, up to three more, the angle turned since they were lit; the looks and
// the turning rate (double).
constexpr uint32_t beacons = ::brelk::game::match_flow::replay_overlay_state;
constexpr uint32_t beacon_slots = 4;
constexpr Global<float> beacon_angle = ::brelk::game::match_flow::spinner_angle;
constexpr uint32_t lit_look = 0x800B5D50;
constexpr uint32_t dark_look = 0x800B5D58;
constexpr uint32_t beacon_rate = 0x800B5DF0;
constexpr int16_t demonstration_mode = 4;

// Game data: ten callbacks, each with its object-type key.
constexpr RecordArray object_callbacks{0x800A6FF0, 8, 10};

constexpr uint32_t state_word = 0x38;
constexpr uint32_t flag_hidden = 0x100;
constexpr uint32_t flag_open_scenery = 0x200;
constexpr uint32_t flag_placed = 0x8000;
constexpr uint32_t longest_name = 63;

namespace display_object = brelk::game::graphics::display_object;

uint32_t as_word(int16_t v) { return static_cast<uint32_t>(static_cast<int32_t>(v)); }

// Sets or clears flags of a display object by its handle.
void change_display_flags(uint8_t* rdram, zirera_context* ctx, uint32_t display, uint32_t flags, bool on) {
    const uint32_t now = call_with(rdram, ctx, graphics::display_flags, display);
    call_with(rdram, ctx, graphics::set_display_flags, display, on ? now | flags : now & ~flags);
}
// Sets or clears flags of a display object by its record's address (the scenery lists).
void change_record_flags(uint8_t* rdram, uint32_t record, uint32_t flags, bool on) {
    const uint32_t now = get(rdram, record, display_object::flags);
    set(rdram, record, display_object::flags, on ? now | flags : now & ~flags);
}

// The door's orientation: the identity turned about the vertical, shrunk on the smaller rink.
void turn_door(uint8_t* rdram, zirera_context* ctx, uint32_t instance, float angle, bool small) {
    const uint32_t m = instance + object_instance::orientation;
    call_with(rdram, ctx, graphics::copy_matrix, graphics::identity_matrix3, m);
    set_f12(ctx, angle);
    set_arg(ctx, 1, m);
    call_address(rdram, ctx, graphics::rotate_about_y);
    if (small) call_with(rdram, ctx, graphics::scale_matrix, m, m, small_rink_scale);
}

bool small_rink(const uint8_t* rdram) { return get(rdram, front_end::game_options, front_end::game_option::rink_size_option) == 0; }

std::string guest_string(const uint8_t* rdram, uint32_t address) {
    std::string s;
    for (uint32_t i = 0; i < longest_name; ++i) {
        const char c = static_cast<char>(read_u8(rdram, address + i));
        if (c == 0) break;
        s.push_back(c);
    }
    return s;
}

// The name of a display object's resource: its directory entry, named by its resource handle.
std::string resource_name(const uint8_t* rdram, uint32_t record) {
    const uint16_t handle = static_cast<uint16_t>(get(rdram, record, display_object::mesh));
    const uint32_t entries = read_u32(rdram, kernel::object_name_tables.at(handle >> 12));
    return guest_string(rdram, entries + 24 * (handle & 0xFFFu));
}

void give_look(uint8_t* rdram, zirera_context* ctx, GuestFrame& frame, uint32_t instance, uint32_t look) {
    const uint32_t slot = frame.local(0x18);
    const uint32_t entry = call_with(rdram, ctx, kernel::find_image, look, slot);
    const uint32_t image = entry != 0 ? get(rdram, entry, simulation::graphics::image_entry::image) : 0u;
    frame.set_outgoing_arg(4, 0u);
    call_with(rdram, ctx, graphics::replace_part_image, as_word(get(rdram, instance, object_instance::resource)), image, 0u, 0u);
}

} // namespace

extern "C" {

// Runs the doors' motion: opening towards their rest, closing back to 0.0.
void func_80070AC0(uint8_t* rdram, zirera_context* ctx) {
    (void)ctx;
    const double dt = to_double(get(rdram, kernel::frame_time));
    const double rate = read_f64(rdram, door_rate);
    for (uint32_t n = 0; n < 2; ++n) {
        const uint32_t a = door_angles.at(n), m = door_motions.at(n);
        float angle = read_f32(rdram, a);
        const uint8_t motion = read_u8(rdram, m);
        const double sign = (motion == opening) == (n == 0) ? -1.0 : 1.0;
        bool done = false;
        float rest = 0.0f;
        if (motion == opening && n == 0) {
            const double limit = read_f64(rdram, door_0_limit);
            if (to_double(angle) > limit) angle = to_single(to_double(angle) + sign * dt * rate);
            done = !(to_double(angle) > limit);
            rest = read_f32(rdram, door_0_rest);
        } else if (motion == opening) {
            if (to_double(angle) < rate) angle = to_single(to_double(angle) + sign * dt * rate);
            done = !(to_double(angle) < rate);
            rest = read_f32(rdram, door_1_rest);
        } else if (motion == closing && n == 0) {
            if (angle < 0.0f) angle = to_single(to_double(angle) + sign * dt * rate);
            done = !(angle < 0.0f);
        } else if (motion == closing) {
            if (angle > 0.0f) angle = to_single(to_double(angle) + sign * dt * rate);
            done = !(angle > 0.0f);
        } else {
            continue;
        }
        if (done) {
            angle = rest;
            write_u8(rdram, m, still);
        }
        write_f32(rdram, a, angle);
    }
}

// Shuts door n at once.
void func_80070CC4(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t n = arg_u32(ctx, 0);
    write_f32(rdram, door_angles.at(n), 0.0f);
    write_u8(rdram, door_motions.at(n), still);
}

// Starts closing door n.
void func_80070CE8(uint8_t* rdram, zirera_context* ctx) { write_u8(rdram, door_motions.at(arg_u32(ctx, 0)), closing); }

// Starts opening door n.
void func_80070CFC(uint8_t* rdram, zirera_context* ctx) { write_u8(rdram, door_motions.at(arg_u32(ctx, 0)), opening); }

// Callback of a penalty-box door: placed on creation, then each frame turned to its angle with the
// scenery of an open or a closed door shown (list words never bound are passed over).
void func_80070D10(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x28);
    SavedRegisters saved(ctx);
    const uint32_t instance = arg_u32(ctx, 0);
    const bool creating = static_cast<int16_t>(arg_u32(ctx, 1)) != 0;
    const uint32_t n = get(rdram, instance, object_instance::user);
    const bool small = small_rink(rdram);
    if (creating) {
        write_u8(rdram, door_motions.at(n), still);
        write_f32(rdram, door_angles.at(n), 0.0f);
        turn_door(rdram, ctx, instance, read_f32(rdram, door_start_turn), false);
        Vec3 p = read_vec3(rdram, door_places.at(n));
        if (small) {
            call_with(rdram, ctx, graphics::scale_matrix, instance + object_instance::orientation,
                      instance + object_instance::orientation, small_rink_scale);
            p = {p.x * small_rink_factor, 0.0f, p.z * small_rink_factor};
        }
        write_vec3(rdram, instance + object_instance::position, p);
    } else {
        const float angle = read_f32(rdram, door_angles.at(n));
        const bool closed = angle == 0.0f;
        change_display_flags(rdram, ctx, as_word(get(rdram, instance, object_instance::display)), flag_open_scenery, closed);
        for (uint32_t k = 0; k < list_a_size; ++k) {
            const uint32_t record = read_u32(rdram, group_list_a.at(n) + 4 * k);
            if (record != 0) change_record_flags(rdram, record, flag_open_scenery, !closed);
        }
        for (uint32_t k = 0; k < list_b_size; ++k) {
            const uint32_t record = read_u32(rdram, group_list_b.at(n) + 4 * k);
            if (record != 0) change_record_flags(rdram, record, flag_hidden, closed);
        }
        if (!closed) turn_door(rdram, ctx, instance, to_single(to_double(angle) + read_f64(rdram, door_drawn_turn)), small);
    }
    set_result(ctx, instance);
}

// Binds each door's scenery groups by name: list A the open-door parts, list B the closed-door
// ones; a group takes at most four and two, and an unfilled word stays 0.
void func_8007101C(uint8_t* rdram, zirera_context* ctx) {
    const bool large = !small_rink(rdram);
    const int32_t count = get(rdram, graphics::display_object_count);
    for (uint32_t n = 0; n < 2; ++n) {
        const uint32_t list_a = group_list_a.at(n), list_b = group_list_b.at(n);
        for (uint32_t k = 0; k < list_a_size; ++k) write_u32(rdram, list_a + 4 * k, 0);
        for (uint32_t k = 0; k < list_b_size; ++k) write_u32(rdram, list_b + 4 * k, 0);
        uint32_t in_a = 0, in_b = 0;
        for (uint32_t k = 0; k < 2; ++k) {
            std::string name = guest_string(rdram, read_u32(rdram, scenery_prefixes.at(k))) +
                               guest_string(rdram, read_u32(rdram, scenery_name_parts.at(n) + 4 * k));
            if (large && !name.empty()) name[0] = 'L';
            const std::string name2 = name + guest_string(rdram, scenery_suffix);
            for (int32_t i = 0; i < count; ++i) {
                const uint32_t record = graphics::display_objects.at(static_cast<uint32_t>(i));
                const std::string own = resource_name(rdram, record);
                if (own == name) {
                    const int32_t j = static_cast<int32_t>(call_with(rdram, ctx, graphics::display_parent, static_cast<uint32_t>(i)));
                    if (j < 0) continue;
                    const uint32_t parent = graphics::display_objects.at(static_cast<uint32_t>(j));
                    if (get(rdram, parent, display_object::mesh) != 0 || (get(rdram, parent, display_object::flags) & flag_placed) != 0)
                        continue;
                    if (in_a < list_a_size) write_u32(rdram, list_a + 4 * in_a++, parent);
                    change_record_flags(rdram, parent, flag_open_scenery, false);
                } else if (k == 0 && own == name2) {
                    if (in_b < list_b_size) write_u32(rdram, list_b + 4 * in_b++, record);
                    change_record_flags(rdram, record, flag_hidden, true);
                }
            }
        }
    }
}

// Callback of the front end's handle recorder: on creation a column 0 object opens the next row,
// and each object leaves its display handle (plus 1 past column 0) in its column; only the
// table's rows are written.
void func_800717FC(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t instance = arg_u32(ctx, 0);
    const bool creating = static_cast<int16_t>(arg_u32(ctx, 1)) != 0;
    if (creating) {
        const uint32_t column = get(rdram, instance, object_instance::user);
        if (column == 0) set(rdram, front_end::backdrop_model_index, static_cast<int16_t>(get(rdram, front_end::backdrop_model_index) + 1));
        const int16_t row = get(rdram, front_end::backdrop_model_index);
        if (row >= 0 && static_cast<uint32_t>(row) < front_end::backdrop_models.count && column < 6) {
            const int16_t handle = get(rdram, instance, object_instance::display);
            write_u16(rdram, front_end::backdrop_models.at(static_cast<uint32_t>(row)) + 2 * column,
                      static_cast<uint16_t>(handle + (column != 0 ? 1 : 0)));
        }
    }
    set_result(ctx, instance);
}

// Callback of a beacon: lit (and turning) while either team's goal flag calls for it outside the
// demonstration, dark otherwise; the first beacon keeps the angle turned.
void func_80071AC0(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x28);
    SavedRegisters saved(ctx);
    const uint32_t instance = arg_u32(ctx, 0);
    const bool creating = static_cast<int16_t>(arg_u32(ctx, 1)) != 0;
    if (creating) {
        write_u32(rdram, instance + state_word, 0);
        for (uint32_t k = 0; k < beacon_slots; ++k) {
            if (read_u32(rdram, beacons + 4 * k) == 0) {
                write_u32(rdram, beacons + 4 * k, instance);
                break;
            }
        }
    }
    const bool flag = get(rdram, team_table.at(0), team::goal_flag) != 0 || get(rdram, team_table.at(1), team::goal_flag) != 0;
    const bool lit = flag && get(rdram, match::match_state, match::match::mode) != demonstration_mode;
    const uint32_t display = as_word(get(rdram, instance, object_instance::display));
    if (lit) {
        if (read_u32(rdram, instance + state_word) == 0) {
            give_look(rdram, ctx, frame, instance, lit_look);
            call_with(rdram, ctx, kernel::show_display_object, display, 0u);
            call_with(rdram, ctx, graphics::copy_matrix, graphics::identity_matrix3, instance + object_instance::orientation);
            set(rdram, beacon_angle, 0.0f);
            write_u32(rdram, instance + state_word, 1);
        }
        const float step = to_single(to_double(get(rdram, kernel::frame_time)) * read_f64(rdram, beacon_rate));
        if (read_u32(rdram, beacons) == instance) set(rdram, beacon_angle, get(rdram, beacon_angle) + step);
        set_f12(ctx, step);
        set_arg(ctx, 1, instance + object_instance::orientation);
        call_address(rdram, ctx, graphics::rotate_about_y);
    } else if (read_u32(rdram, instance + state_word) != 0) {
        give_look(rdram, ctx, frame, instance, dark_look);
        call_with(rdram, ctx, kernel::hide_display_object, display, 0u);
        write_u32(rdram, instance + state_word, 0);
        set(rdram, beacon_angle, 0.0f);
    }
    set_result(ctx, instance);
}

// The callback that does nothing.
void func_80071D48(uint8_t* rdram, zirera_context* ctx) {
    (void)rdram;
    set_result(ctx, arg_u32(ctx, 0));
}

// The callback of an object type: the first entry with the key, else entry 0's.
void func_80071D54(uint8_t* rdram, zirera_context* ctx) {
    const int32_t key = static_cast<int16_t>(arg_u32(ctx, 0));
    uint32_t callback = read_u32(rdram, object_callbacks.at(0));
    for (uint32_t k = 0; k < object_callbacks.count; ++k) {
        if (read_s32(rdram, object_callbacks.at(k) + 4) == key) {
            callback = read_u32(rdram, object_callbacks.at(k));
            break;
        }
    }
    set_result(ctx, callback);
}

} // extern "C"
