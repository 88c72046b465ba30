// The named-resource registry: the tables of every loaded asset, found by name across the
// registered directories and kept as 16-bit handles, and the event callbacks of objects.
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "kernel/services.hpp"

using namespace brelk::game;
using namespace brelk::game::kernel;

namespace {

// Built-in object names of the game's data.
constexpr uint32_t default_object_name = 0x800B6710;
constexpr uint32_t fallback_object_name = 0x800B671C;

constexpr uint32_t compare_record_name = 0x80084860;
constexpr uint32_t compare_object_name = 0x80084880;

uint32_t table_address(const uint8_t* rdram, uint32_t tables, uint32_t d) { return read_u32(rdram, tables + 8 * d); }
int32_t table_count(const uint8_t* rdram, uint32_t tables, uint32_t d) { return read_s32(rdram, tables + 8 * d + 4); }

// Directories a search may visit: the registered ones, never more than the tables hold.
uint32_t searchable_directories(const uint8_t* rdram) {
    int32_t count = read_s32(rdram, directory_count);
    if (count <= 0) return 0;
    return static_cast<uint32_t>(count) < max_directories ? static_cast<uint32_t>(count) : max_directories;
}

struct Hit {
    uint32_t record;
    uint32_t handle;
};

// Searches the directories in order; the first one that holds the key wins.
Hit find(uint8_t* rdram, zirera_context* ctx, uint32_t key, uint32_t tables, uint32_t record_size, uint32_t compare) {
    GuestFrame frame(rdram, ctx, 0x20);
    uint32_t directories = searchable_directories(rdram);
    for (uint32_t d = 0; d < directories; ++d) {
        uint32_t base = table_address(rdram, tables, d);
        int32_t count = table_count(rdram, tables, d);
        if (count <= 0) continue;
        frame.set_outgoing_arg(4, compare);
        uint32_t record = call_with(rdram, ctx, binary_search, key, base, static_cast<uint32_t>(count), record_size);
        if (record != 0) return {record, (d << 12) | ((record - base) / record_size)};
    }
    return {0, 0};
}

// Finds a named record and stores its handle (0 when nothing is found).
void find_record(uint8_t* rdram, zirera_context* ctx, uint32_t tables, uint32_t record_size) {
    uint32_t name = arg_u32(ctx, 0), handle_destination = arg_u32(ctx, 1);
    Hit hit = find(rdram, ctx, name, tables, record_size, compare_record_name);
    if (is_guest_range(handle_destination, 2) && (handle_destination & 1) == 0) {
        write_u16(rdram, handle_destination, static_cast<uint16_t>(hit.handle));
    }
    set_result(ctx, hit.record);
}

// A handle's directory and index, taken from its 16 bits so that a handle kept in a signed
// halfword names the same directory; `valid` says whether both lie inside the registry.
struct Handle {
    uint32_t directory;
    uint32_t index;
    bool valid;
};
Handle split_handle(const uint8_t* rdram, uint32_t handle) {
    Handle h{(handle & 0xFFFF) >> 12, handle & 0xFFF, false};
    h.valid = h.directory < searchable_directories(rdram) &&
              static_cast<int32_t>(h.index) < table_count(rdram, object_name_tables, h.directory);
    return h;
}

} // namespace

extern "C" {

void func_8000C230(uint8_t* rdram, zirera_context* ctx);
void func_8000C280(uint8_t* rdram, zirera_context* ctx);

// Finds a data record by name.
void func_80084670(uint8_t* rdram, zirera_context* ctx) { find_record(rdram, ctx, data_tables, data_record_size); }

// Finds an image record by name.
void func_8008476C(uint8_t* rdram, zirera_context* ctx) { find_record(rdram, ctx, image_tables, image_record_size); }

// Name comparison of data and image records: the string compare.
void func_80084860(uint8_t* rdram, zirera_context* ctx) { func_8000C230(rdram, ctx); }

// Object-name comparison: -1 for a missing string, else the first 15 bytes compared.
void func_80084880(uint8_t* rdram, zirera_context* ctx) {
    if (arg_u32(ctx, 0) == 0 || arg_u32(ctx, 1) == 0) {
        set_result(ctx, -1);
        return;
    }
    set_arg(ctx, 2, 15);
    func_8000C280(rdram, ctx);
}

// Fires the events of an object for a display object made from it, in record order.
void func_800848B4(uint8_t* rdram, zirera_context* ctx) {
    uint32_t handle = arg_u32(ctx, 0), object = arg_u32(ctx, 1);
    uint32_t callbacks = read_u32(rdram, callback_table);
    if (callbacks == 0) return;
    Handle h = split_handle(rdram, handle);
    if (!h.valid) return;
    uint32_t record = table_address(rdram, object_name_tables, h.directory) + h.index * object_name_record_size;
    int32_t n = read_s16(rdram, record + 0x14);
    int32_t first = read_s16(rdram, record + 0x16);
    uint32_t events = table_address(rdram, event_tables, h.directory);
    int32_t event_count = table_count(rdram, event_tables, h.directory);
    for (int32_t j = first; j < first + n; ++j) {
        if (j < 0 || j >= event_count) continue;
        int32_t k = read_s16(rdram, events + static_cast<uint32_t>(j) * event_record_size + 6);
        if (k < 0 || k >= read_s32(rdram, callback_count)) continue;
        call_with(rdram, ctx, read_u32(rdram, callbacks + 4 * static_cast<uint32_t>(k)), handle, object);
    }
}

// Finds an object by name; an empty name means the default object and an unknown one the
// fallback object. Returns 0 when even the fallback is in no directory.
void func_800849CC(uint8_t* rdram, zirera_context* ctx) {
    uint32_t name = arg_u32(ctx, 0);
    GuestFrame frame(rdram, ctx, 0x30);
    uint32_t key = frame.local(0x18);
    if (name == 0 || read_u8(rdram, name) == 0) {
        key = default_object_name;
    } else {
        fill_bytes(rdram, key, 0, 16);
        call_with(rdram, ctx, copy_string_bounded, key, name, 16u);
    }
    Hit hit = find(rdram, ctx, key, object_name_tables, object_name_record_size, compare_object_name);
    if (hit.record == 0) {
        hit = find(rdram, ctx, fallback_object_name, object_name_tables, object_name_record_size, compare_object_name);
    }
    set_result(ctx, hit.handle);
}

// The float of an object-name record, or 0.0 for a handle outside the registry.
void func_80084BA8(uint8_t* rdram, zirera_context* ctx) {
    Handle h = split_handle(rdram, arg_u32(ctx, 0));
    float value = 0.0f;
    if (h.valid) {
        value = read_f32(rdram, table_address(rdram, object_name_tables, h.directory) + h.index * object_name_record_size + 0x10);
    }
    set_float_result(ctx, value);
}

} // extern "C"
