// User entries and pair records inside a port's image of the game's pak note: counting and
// finding entries by key, binding a user to an entry, the users' personal settings, and the
// head-to-head record of two users.
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "kernel/services.hpp"
#include "simulation/services.hpp"
#include "front_end/services.hpp"

using namespace brelk::game;
using namespace brelk::game::kernel;
namespace users = brelk::game::simulation;

namespace {

constexpr uint32_t entry_count = 6;
constexpr uint32_t entry_size = 256;
constexpr uint32_t key_size = 4;
constexpr uint32_t record_block_size = 32;
constexpr uint32_t pair_count = 14;
constexpr uint16_t age_limit = 0xFFFF;

// A user's settings. The byte settings_flags + u says whether user u's settings may be loaded
// from an entry; the four flags lie inside the first 8-byte string of user 0, so that string
// goes out with them.
constexpr uint32_t settings_flags = ::brelk::game::front_end::user_settings_changed;
// Eleven tables of four 8-byte strings (one per user), 32 bytes apart, the first holding the
// flags above.
constexpr uint32_t settings_tables = settings_flags - 4;
constexpr uint32_t settings_table_stride = 32;
constexpr uint32_t settings_string_size = 8;
// The table of each string of an entry, from +0xA8 on.
constexpr uint32_t entry_string_tables[11] = {0, 1, 9, 2, 3, 5, 4, 6, 10, 7, 8};
constexpr uint32_t entry_small_settings = 0xA0;
constexpr uint32_t entry_strings = 0xA8;

uint32_t image_of(uint32_t port) { return pak_game_files.at(port); }
uint32_t entry_of(uint32_t port, uint32_t i) { return image_of(port) + pak_game_file::user_entries.at(i); }
bool entry_used(const uint8_t* rdram, uint32_t entry) { return read_u8(rdram, entry) != 0; }
uint32_t settings_string(uint32_t table, uint32_t user) {
    return settings_tables + table * settings_table_stride + user * settings_string_size;
}
uint32_t small_setting(uint32_t k, uint32_t user) {
    const RecordArray tables[3] = {users::user_first_buttons, users::user_second_buttons, users::user_third_buttons};
    return tables[k].at(user);
}

bool keys_equal(uint8_t* rdram, zirera_context* ctx, uint32_t a, uint32_t b) {
    return call_with(rdram, ctx, compare_strings_bounded, a, b, key_size) == 0;
}

bool pair_used(const uint8_t* rdram, uint32_t record) {
    uint32_t sum = uint32_t{get(rdram, record, pair_record::won)} + get(rdram, record, pair_record::lost) +
                   get(rdram, record, pair_record::tied);
    return read_u8(rdram, record) != 0 && sum != 0;
}

} // namespace

extern "C" {

void func_8000BA10(uint8_t* rdram, zirera_context* ctx);
void func_8000BB84(uint8_t* rdram, zirera_context* ctx);

// The number of used user entries in a port's image.
void func_8000B53C(uint8_t* rdram, zirera_context* ctx) {
    uint32_t port = arg_u32(ctx, 0), count = 0;
    for (uint32_t i = 0; i < entry_count; ++i) count += entry_used(rdram, entry_of(port, i)) ? 1 : 0;
    set_result(ctx, count);
}

// Copies a user's settings into an entry.
void func_8000BA10(uint8_t* rdram, zirera_context* ctx) {
    uint32_t entry = arg_u32(ctx, 0), user = arg_u32(ctx, 1);
    write_u8(rdram, settings_flags + user, 0);
    for (uint32_t k = 0; k < 3; ++k) {
        write_u8(rdram, entry + entry_small_settings + k, static_cast<uint8_t>(read_u16(rdram, small_setting(k, user))));
    }
    for (uint32_t s = 0; s < 11; ++s) {
        call_with(rdram, ctx, copy_memory, entry + entry_strings + s * settings_string_size,
                  settings_string(entry_string_tables[s], user), settings_string_size);
    }
}

// Copies an entry's settings back to a user whose settings may be loaded.
void func_8000BB84(uint8_t* rdram, zirera_context* ctx) {
    uint32_t entry = arg_u32(ctx, 0), user = arg_u32(ctx, 1);
    if (read_u8(rdram, settings_flags + user) != 0) return;
    for (uint32_t k = 0; k < 3; ++k) {
        write_u16(rdram, small_setting(k, user), static_cast<uint16_t>(read_s8(rdram, entry + entry_small_settings + k)));
    }
    for (uint32_t s = 0; s < 11; ++s) {
        call_with(rdram, ctx, copy_memory, settings_string(entry_string_tables[s], user),
                  entry + entry_strings + s * settings_string_size, settings_string_size);
    }
}

// Finds or creates the entry of a user's key in the image of the user's save slot.
void func_8000BCFC(uint8_t* rdram, zirera_context* ctx) {
    uint32_t user = arg_u32(ctx, 0), key = arg_u32(ctx, 1);
    uint32_t record = users::user_table.at(user);
    int8_t slot = get(rdram, record, pak_user::save_slot);
    if (slot < 0) {
        set_result(ctx, 0u);
        return;
    }
    int32_t unused = -1;
    for (uint32_t i = 0; i < entry_count; ++i) {
        uint32_t entry = entry_of(static_cast<uint32_t>(slot), i);
        if (!entry_used(rdram, entry)) {
            if (unused < 0) unused = static_cast<int32_t>(i);
            continue;
        }
        if (!keys_equal(rdram, ctx, entry, key)) continue;
        call_with(rdram, ctx, copy_memory, record + pak_user::record_block, entry + pak_user_entry::record_block,
                  record_block_size);
        call_with(rdram, ctx, load_user_settings, entry, user);
        set_result(ctx, entry);
        return;
    }
    // Every entry in use: there is no seventh one to create (the image's next bytes belong to
    // the next port), so nothing is bound.
    if (unused < 0) {
        set_result(ctx, 0u);
        return;
    }
    uint32_t entry = entry_of(static_cast<uint32_t>(slot), static_cast<uint32_t>(unused));
    call_with(rdram, ctx, fill_memory, entry, 0u, entry_size);
    call_with(rdram, ctx, fill_memory, record + pak_user::record_block, 0u, record_block_size);
    call_with(rdram, ctx, copy_string_bounded, entry, key, key_size);
    call_with(rdram, ctx, store_user_settings, entry, user);
    write_u8(rdram, pak_slot_modified + static_cast<uint32_t>(slot), 1);
    set_result(ctx, entry);
}

// Finds or creates the head-to-head record of users A and B; every other record in use ages.
void func_8000BE84(uint8_t* rdram, zirera_context* ctx) {
    int32_t port = arg_s32(ctx, 0);
    uint32_t a = arg_u32(ctx, 1), b = arg_u32(ctx, 2);
    if (port < 0) {
        set_result(ctx, 0u);
        return;
    }
    uint32_t name_a = users::user_table.at(a) + pak_user::name, name_b = users::user_table.at(b) + pak_user::name;
    uint32_t first_unused = 0, match = 0, oldest = 0;
    for (uint32_t k = 0; k < pair_count; ++k) {
        uint32_t record = image_of(static_cast<uint32_t>(port)) + pak_game_file::pair_records.at(k);
        if (!pair_used(rdram, record)) {
            if (first_unused == 0) first_unused = record;
            continue;
        }
        if (call_with(rdram, ctx, compare_strings, record + pair_record::first_name, name_a) == 0 &&
            call_with(rdram, ctx, compare_strings, record + pair_record::second_name, name_b) == 0) {
            match = record;
            set(rdram, record, pair_record::age, 0);
            continue;
        }
        uint16_t age = get(rdram, record, pair_record::age);
        if (age < age_limit) set(rdram, record, pair_record::age, ++age);
        if (oldest == 0 || age > get(rdram, oldest, pair_record::age)) oldest = record;
    }
    if (match != 0) {
        set_result(ctx, match);
        return;
    }
    uint32_t record = first_unused != 0 ? first_unused : oldest;
    call_with(rdram, ctx, copy_string, record + pair_record::first_name, name_a);
    call_with(rdram, ctx, copy_string, record + pair_record::second_name, name_b);
    set(rdram, record, pair_record::won, 0);
    set(rdram, record, pair_record::lost, 0);
    set(rdram, record, pair_record::tied, 0);
    set(rdram, record, pair_record::age, 0);
    set_result(ctx, record);
}

// Finds the used entry of a key in a port's image; its index goes to the third argument.
void func_8000C090(uint8_t* rdram, zirera_context* ctx) {
    int32_t port = arg_s32(ctx, 0);
    uint32_t key = arg_u32(ctx, 1), index_out = arg_u32(ctx, 2);
    write_u32(rdram, index_out, 0);
    if (port < 0) {
        set_result(ctx, 0u);
        return;
    }
    for (uint32_t i = 0; i < entry_count; ++i) {
        uint32_t entry = entry_of(static_cast<uint32_t>(port), i);
        if (!entry_used(rdram, entry) || !keys_equal(rdram, ctx, entry, key)) continue;
        write_u32(rdram, index_out, i);
        set_result(ctx, entry);
        return;
    }
    set_result(ctx, 0u);
}

} // extern "C"
