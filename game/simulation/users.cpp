// The users of a match: the input-trigger scan of the controller code, the default control
// settings, the pad records' input channels, the admission of users who press in, and the
// resets of the user records.
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "kernel/services.hpp"
#include "simulation/services.hpp"

using namespace brelk::game;
using namespace brelk::game::simulation;

namespace {

// Game data: the four default pad records, the users' marker resource names (eleven name
// addresses per user) and the default pair list of each control table.
constexpr uint32_t default_pad_records = 0x800AE7E0;
constexpr RecordArray user_marker_names{0x800A5750, 44, 4};

struct PairListTable {
    uint32_t table;         // four 8-byte entries, one per user
    uint32_t default_list;  // read-only, ends with a pair whose first byte is -1
};
// In the order the defaults are restored.
constexpr PairListTable user_control_lists[11] = {
    {user_control_tables.at(0), 0x800AEA8C}, {user_control_tables.at(1), 0x800AEA98}, {user_control_tables.at(2), 0x800AEA80},
    {user_control_tables.at(6), 0x800AEA60}, {user_control_tables.at(9), 0x800AEAA4}, {user_control_tables.at(3), 0x800AEA48},
    {user_control_tables.at(5), 0x800AEA74}, {user_control_tables.at(4), 0x800AEA54}, {user_control_tables.at(7), 0x800A5A90},
    {user_control_tables.at(10), 0x800AEAB4}, {user_control_tables.at(8), 0x800A5AC0},
};
constexpr int16_t default_first_button = 4;
constexpr int16_t default_second_button = 13;
constexpr int16_t default_third_button = 8;

// An entry holds four pairs: at most three copied pairs and the end pair.
constexpr uint32_t pair_list_most_pairs = pair_list_entry_size / 2 - 1;
constexpr int8_t pair_list_end = -1;

// Marker record fields filled from the user's names: {record offset, name-entry offset}.
struct MarkerLookup {
    uint32_t field;
    uint32_t name;
};
constexpr MarkerLookup first_kind_lookups[4] = {{0x1C, 0x14}, {0x20, 0x18}, {0x24, 0x1C}, {0x28, 0x20}};
constexpr MarkerLookup second_kind_lookups[5] = {{0x30, 0x00}, {0x38, 0x08}, {0x3C, 0x0C}, {0x40, 0x24}, {0x44, 0x28}};
constexpr MarkerLookup handle_lookup{0x34, 0x04};
constexpr uint32_t marker_cleared_first = 0x04;
constexpr uint32_t marker_cleared_after[5] = {0x08, 0x0C, 0x14, 0x10, 0x18};

// Input-trigger record: the delay added to the time a trigger reports.
constexpr uint32_t trigger_delay = 0x08;

} // namespace

extern "C" {

// Input-trigger scan: the first trigger of the list that fires at least the least interval after
// the time it reports; its time plus the trigger's delay goes to the float out.
void func_80047060(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x28);
    const uint32_t value = arg_u32(ctx, 0);
    const uint32_t list = arg_u32(ctx, 1);
    const int32_t count = arg_s32(ctx, 2);
    const uint32_t out = arg_u32(ctx, 3);
    const uint32_t index = frame.incoming_arg(4);
    const uint32_t reported = frame.local(0x20);
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t trigger = read_u32(rdram, list + 4u * static_cast<uint32_t>(i));
        const uint32_t fired = call_with(rdram, ctx, kernel::input_trigger, trigger, value, reported, index);
        if (fired == 0) continue;
        const float now = get(rdram, kernel::input_clock);
        const float interval = get(rdram, get(rdram, players::tuning_record), players::tuning::trigger_interval);
        if (now - read_f32(rdram, reported) >= interval) {
            write_f32(rdram, out, now + read_f32(rdram, trigger + trigger_delay));
            set_result(ctx, fired);
            return;
        }
    }
    set_result(ctx, 0u);
}

// Copies a pair list with its end pair into a user's 8-byte entry. The entry has room for three
// pairs and the end pair; a longer list is cut after three pairs, so that it never runs into the
// next entry.
void func_80047158(uint8_t* rdram, zirera_context* ctx) {
    uint32_t dst = arg_u32(ctx, 0);
    uint32_t src = arg_u32(ctx, 1);
    for (uint32_t copied = 0; copied < pair_list_most_pairs; ++copied) {
        const int8_t first = read_s8(rdram, src);
        if (first == pair_list_end) break;
        write_u8(rdram, dst, static_cast<uint8_t>(first));
        write_u8(rdram, dst + 1, read_u8(rdram, src + 1));
        dst += 2;
        src += 2;
    }
    write_u8(rdram, dst, static_cast<uint8_t>(pair_list_end));
    write_u8(rdram, dst + 1, read_u8(rdram, src + 1));
}

// Restores a user's button choices and control lists to the defaults.
void func_80047198(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t n = arg_u32(ctx, 0);
    write_u16(rdram, user_first_buttons.at(n), static_cast<uint16_t>(default_first_button));
    write_u16(rdram, user_second_buttons.at(n), static_cast<uint16_t>(default_second_button));
    write_u16(rdram, user_third_buttons.at(n), static_cast<uint16_t>(default_third_button));
    for (const PairListTable& list : user_control_lists) {
        call_with(rdram, ctx, copy_pair_list, list.table + pair_list_entry_size * n, list.default_list);
    }
}

// Restores the controls of all four users.
void func_800472F4(uint8_t* rdram, zirera_context* ctx) {
    for (uint32_t n = 0; n < 4; ++n) call_with(rdram, ctx, restore_user_controls, n);
}

// Resets the history of the fourteen input channels a pad record names.
void func_80047334(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t pad = arg_u32(ctx, 0);
    for (uint32_t i = 0; i < pad_record_entries; ++i) {
        call_with(rdram, ctx, kernel::reset_channel, read_s16(rdram, pad + 2 * i));
    }
}

// An empty routine of the players' user hand-over.
void func_800473FC(uint8_t*, zirera_context*) {}

// Binds a player to its user's marker resources, found by name.
void func_80047404(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x28);
    const uint32_t handle = frame.local(0x20);
    const uint32_t p = arg_u32(ctx, 0);
    const uint32_t user = static_cast<uint32_t>(static_cast<int32_t>(get(rdram, p, players::player::user)));
    const uint32_t record = user_marker_records.at(user);
    set(rdram, p, players::player::user_marker, record);
    const uint32_t names = user_marker_names.at(user);
    set(rdram, record, user_marker_record::names, names);
    for (const MarkerLookup& l : first_kind_lookups) {
        write_u32(rdram, record + l.field, call_with(rdram, ctx, kernel::find_palette, read_u32(rdram, names + l.name), handle));
    }
    write_u32(rdram, record + handle_lookup.field,
              call_with(rdram, ctx, kernel::find_image, read_u32(rdram, names + handle_lookup.name),
                        record + user_marker_record::image_handle));
    for (const MarkerLookup& l : second_kind_lookups) {
        write_u32(rdram, record + l.field, call_with(rdram, ctx, kernel::find_image, read_u32(rdram, names + l.name), handle));
    }
    call_with(rdram, ctx, user_player_hook, p);
    write_u32(rdram, record + marker_cleared_first, 0);
    call_with(rdram, ctx, players::choose_marker, p);
    for (uint32_t field : marker_cleared_after) write_u32(rdram, record + field, 0);
}

// Admits every user waiting to join: a skater of its team, its markers, its panel and fresh input.
void func_8004756C(uint8_t* rdram, zirera_context* ctx) {
    for (uint32_t n = 0; n < user_table.count; ++n) {
        const uint32_t u = user_table.at(n);
        if (get(rdram, u, user_record::state) != user_waiting) continue;
        set(rdram, u, user_record::state, user_admitted);
        const uint32_t p = call_with(rdram, ctx, players::choose_user_player, u, get(rdram, u, user_record::team), 0);
        call_with(rdram, ctx, bind_user_markers, p);
        call_with(rdram, ctx, simulation::match_flow::player_panel, p);
        call_with(rdram, ctx, kernel::player_input, p, 1);
        call_with(rdram, ctx, players::rebalance_teams);
    }
}

// Clears a user's second group of counters.
void func_80047620(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t u = arg_u32(ctx, 0);
    set(rdram, u, user_record::second_counter_a, 0);
    set(rdram, u, user_record::second_counter_b, 0);
    set(rdram, u, user_record::second_counter_c, 0);
}

// Default teams (users 0 and 1 on team 0, 2 and 3 on team 1) and pad records.
void func_80047630(uint8_t* rdram, zirera_context* ctx) {
    for (uint32_t n = 0; n < user_table.count; ++n) {
        const uint32_t u = user_table.at(n);
        set(rdram, u, user_record::pad_record, 0);
        set(rdram, u, user_record::second_counter_a, 0);
        set(rdram, u, user_record::second_counter_b, 0);
        set(rdram, u, user_record::second_counter_c, 0);
    }
    for (uint32_t n = 0; n < user_table.count; ++n) {
        const uint32_t u = user_table.at(n);
        set(rdram, u, user_record::team, static_cast<int8_t>(n / 2));
        set(rdram, u, user_record::pad_record, default_pad_records + pad_record_size * n);
    }
}

// Clears a user's counter byte and halves of the first group.
void func_8004777C(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t u = arg_u32(ctx, 0);
    set(rdram, u, user_record::counter, 0);
    set(rdram, u, user_record::counter_a, 0);
    set(rdram, u, user_record::counter_b, 0);
    set(rdram, u, user_record::counter_c, 0);
}

// Clears a user's two selection bytes.
void func_80047790(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t u = arg_u32(ctx, 0);
    set(rdram, u, user_record::first_selection, -1);
    set(rdram, u, user_record::second_selection, -1);
}

// Start-up reset of the four user records, then their default teams and pads.
void func_800477A0(uint8_t* rdram, zirera_context* ctx) {
    for (uint32_t n = 0; n < user_table.count; ++n) {
        const uint32_t u = user_table.at(n);
        set(rdram, u, user_record::state, 0);
        set(rdram, u, user_record::first_selection, -1);
        set(rdram, u, user_record::team, -1);
        set(rdram, u, user_record::second_selection, -1);
        set(rdram, u, user_record::counter, 0);
        set(rdram, u, user_record::counter_a, 0);
        set(rdram, u, user_record::counter_b, 0);
        set(rdram, u, user_record::counter_c, 0);
        set(rdram, u, user_record::fight_meter, 0.0f);
    }
    call_with(rdram, ctx, set_default_user_teams, 0);
}

} // extern "C"
