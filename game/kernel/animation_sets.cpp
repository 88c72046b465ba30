// Animation set directories: a loaded set's header copied into its set record, the game's
// built-in clip-name lists resolved into clip indices per action state, and the set's named
// frame events bound to the game's event handlers.
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "kernel/services.hpp"

using namespace brelk::game;
using namespace brelk::game::kernel;

namespace {

// The header of an animation set asset: counts, then offsets from the asset's first byte.
namespace set_header {
constexpr Field<int32_t> clip_count{0x00};
constexpr Field<int32_t> second_count{0x04};
constexpr Field<int32_t> event_count{0x08};
constexpr Field<int32_t> first_event_slot{0x0C};
constexpr Field<uint32_t> clip_names{0x10};
constexpr Field<uint32_t> second_names{0x14};
constexpr Field<uint32_t> event_names{0x18};
constexpr Field<uint32_t> table_a{0x1C};
constexpr Field<uint32_t> table_b{0x20};
constexpr Field<uint32_t> table_c{0x24};
} // namespace set_header
constexpr uint32_t name_size = 32;

// Set records.
namespace set_record {
constexpr Field<int32_t> clip_count{0x00};
constexpr Field<int32_t> second_count{0x04};
constexpr Field<uint32_t> clip_names{0x08};
constexpr Field<uint32_t> second_names{0x0C};
constexpr Field<uint32_t> table_a{0x10};
constexpr Field<uint32_t> table_b{0x14};
constexpr Field<uint32_t> table_c{0x18};
constexpr Field<uint32_t> first_states{0x1C};
constexpr Field<uint32_t> second_states{0x20};
constexpr Field<uint32_t> clip_names_copy{0x24};
constexpr Field<uint32_t> second_names_copy{0x28};
} // namespace set_record
constexpr uint32_t player_set = skater_animation_set;
constexpr uint32_t second_set = goalie_animation_set;

// State tables: a clip index or -1 per entry.
constexpr uint32_t player_first_states = 0x800C64E0;
constexpr uint32_t player_second_states = 0x800C6700;
constexpr int32_t action_state_count = 136;
constexpr uint32_t second_set_states = 0x800C6950;
constexpr uint32_t second_set_state_count = 34;

// Built-in name lists of the game's data.
constexpr uint32_t action_state_list = 0x800B2420;  // {s32 id, first clip name, second clip name}
constexpr uint32_t action_state_record_size = 60;
constexpr uint32_t action_first_name = 0x04;
constexpr uint32_t action_second_name = 0x20;
constexpr uint32_t second_set_names = 0x800B4350;  // 34 names, 60 bytes apart
constexpr uint32_t second_set_name_stride = 60;

// The frame-event handlers of the player set, in binding order.
struct Binding {
    uint32_t event_name;
    uint32_t handler;
};
constexpr Binding player_bindings[] = {
    {0x800A9EBC, players::quiet_event}, {0x800A9EC4, players::quiet_event_b},
    {0x800A9ED0, players::clear_event_latch}, {0x800A9EDC, players::set_event_latch},
    {0x800A9EE4, players::latched_event_sound}, {0x800A9EEC, players::event_sound},
    {0x800A9EF4, players::clear_event_latch}, {0x800A9EFC, players::event_bits_forward},
    {0x800A9F04, players::event_bits_reverse}, {0x800A9F10, players::event_handler_380b0},
    {0x800A9F1C, players::event_handler_35d5c},
};
constexpr Binding second_set_binding{0x800A9F24, players::latched_event_sound_b};

} // namespace

extern "C" {

void func_8000C280(uint8_t* rdram, zirera_context* ctx);
void func_8000E1C0(uint8_t* rdram, zirera_context* ctx);
void func_8000E240(uint8_t* rdram, zirera_context* ctx);

} // extern "C"

namespace {

// The index of the first 32-byte name of a table equal to `name`, -1 when none.
int32_t find_name(uint8_t* rdram, zirera_context* ctx, uint32_t table, int32_t count, uint32_t name) {
    for (int32_t i = 0; i < count; ++i) {
        set_arg(ctx, 0, table + static_cast<uint32_t>(i) * name_size);
        set_arg(ctx, 1, name);
        set_arg(ctx, 2, name_size);
        func_8000C280(rdram, ctx);
        if (result_s32(ctx) == 0) return i;
    }
    return -1;
}

// Copies the header's counts and table addresses into a set record.
void fill_set_record(uint8_t* rdram, uint32_t asset, uint32_t record) {
    set(rdram, record, set_record::clip_count, get(rdram, asset, set_header::clip_count));
    set(rdram, record, set_record::second_count, get(rdram, asset, set_header::second_count));
    set(rdram, record, set_record::clip_names, asset + get(rdram, asset, set_header::clip_names));
    set(rdram, record, set_record::second_names, asset + get(rdram, asset, set_header::second_names));
    set(rdram, record, set_record::table_a, asset + get(rdram, asset, set_header::table_a));
    set(rdram, record, set_record::table_b, asset + get(rdram, asset, set_header::table_b));
    set(rdram, record, set_record::table_c, asset + get(rdram, asset, set_header::table_c));
}

void bind(uint8_t* rdram, zirera_context* ctx, uint32_t asset, const Binding& binding) {
    set_arg(ctx, 0, asset);
    set_arg(ctx, 1, binding.event_name);
    set_arg(ctx, 2, binding.handler);
    func_8000E240(rdram, ctx);
}

} // namespace

extern "C" {

// The index of an event name in an asset's event-name table, or -1.
void func_8000E1C0(uint8_t* rdram, zirera_context* ctx) {
    uint32_t asset = arg_u32(ctx, 0), name = arg_u32(ctx, 1);
    uint32_t table = asset + get(rdram, asset, set_header::event_names);
    set_result(ctx, find_name(rdram, ctx, table, get(rdram, asset, set_header::event_count), name));
}

// Binds a handler to a named frame event of an asset.
void func_8000E240(uint8_t* rdram, zirera_context* ctx) {
    uint32_t asset = arg_u32(ctx, 0), name = arg_u32(ctx, 1), handler = arg_u32(ctx, 2);
    set_arg(ctx, 0, asset);
    set_arg(ctx, 1, name);
    func_8000E1C0(rdram, ctx);
    int32_t i = result_s32(ctx);
    if (i == -1 || i >= static_cast<int32_t>(event_callback_count)) return;
    // The set's first slot comes with the asset: a slot outside the table is not bound.
    int32_t slot = get(rdram, asset, set_header::first_event_slot) + i;
    if (slot < 0 || slot >= static_cast<int32_t>(event_callback_count)) return;
    write_u32(rdram, event_callbacks + 4 * static_cast<uint32_t>(slot), handler);
}

// Sets up asset 23 as the second animation set.
void func_8000E298(uint8_t* rdram, zirera_context* ctx) {
    uint32_t asset = arg_u32(ctx, 0);
    fill_set_record(rdram, asset, second_set);
    set(rdram, second_set, set_record::first_states, second_set_states);
    set(rdram, second_set, set_record::second_states, second_set_states);
    uint32_t clips = get(rdram, second_set, set_record::clip_names);
    int32_t count = get(rdram, second_set, set_record::clip_count);
    for (uint32_t i = 0; i < second_set_state_count; ++i) {
        int32_t index = find_name(rdram, ctx, clips, count, second_set_names + i * second_set_name_stride);
        write_u32(rdram, second_set_states + 4 * i, static_cast<uint32_t>(index));
    }
    bind(rdram, ctx, asset, second_set_binding);
}

// Sets up asset 21 as the player animation set.
void func_8000E408(uint8_t* rdram, zirera_context* ctx) {
    uint32_t asset = arg_u32(ctx, 0);
    fill_set_record(rdram, asset, player_set);
    set(rdram, player_set, set_record::first_states, player_first_states);
    set(rdram, player_set, set_record::second_states, player_second_states);
    set(rdram, player_set, set_record::clip_names_copy, get(rdram, player_set, set_record::clip_names));
    set(rdram, player_set, set_record::second_names_copy, get(rdram, player_set, set_record::second_names));
    for (int32_t s = 0; s < action_state_count; ++s) write_u32(rdram, player_first_states + 4 * static_cast<uint32_t>(s), 0xFFFFFFFFu);

    uint32_t clips = get(rdram, player_set, set_record::clip_names);
    for (uint32_t record = action_state_list;; record += action_state_record_size) {
        int32_t id = read_s32(rdram, record);
        if (id == action_state_count) break;
        int32_t count = get(rdram, player_set, set_record::clip_count);
        if (count <= 0) continue;
        // The ids come with the ROM's list; only the 136 states have entries.
        bool in_table = id >= 0 && id < action_state_count;
        int32_t first = find_name(rdram, ctx, clips, count, record + action_first_name);
        if (first != -1 && in_table) write_u32(rdram, player_first_states + 4 * static_cast<uint32_t>(id), static_cast<uint32_t>(first));
        int32_t second = find_name(rdram, ctx, clips, count, record + action_second_name);
        if (second != -1 && in_table) write_u32(rdram, player_second_states + 4 * static_cast<uint32_t>(id), static_cast<uint32_t>(second));
    }
    for (const Binding& binding : player_bindings) bind(rdram, ctx, asset, binding);
}

// The index of a name in the player set's second name table, or -1.
void func_8000E6EC(uint8_t* rdram, zirera_context* ctx) {
    uint32_t name = arg_u32(ctx, 0);
    set_result(ctx, find_name(rdram, ctx, get(rdram, player_set, set_record::second_names),
                              get(rdram, player_set, set_record::second_count), name));
}

} // extern "C"
