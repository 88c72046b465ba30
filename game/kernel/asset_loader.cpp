// The asset heap and loader: numbered LZSS assets decompressed from the ROM into the heap on
// demand, their addresses relocated, their tables registered and their segment published, the
// bulk frees between screens, and the roster-trade step that copies traded players' images.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "brelk/game/kit.hpp"
#include "front_end/services.hpp"
#include "kernel/services.hpp"
#include "mode_screens/services.hpp"
#include "graphics/services.hpp"

using namespace brelk::game;
using namespace brelk::game::kernel;
namespace league = brelk::game::mode_screens;
namespace teams = brelk::game::simulation::players;
namespace menus = brelk::game::front_end;
namespace scene = brelk::game::graphics;

namespace {

// Loader tables.
constexpr uint32_t sound_table_offsets = 0x800A4470;  // 17 ROM offsets (game data)
constexpr uint32_t asset_offsets = 0x800A44B4;        // ROM offsets by asset number (game data)
constexpr uint32_t sound_table_slots = 0x800C8340;    // 17 addresses, 0 = not loaded
constexpr uint32_t asset_slots = 0x800C8388;          // 100 addresses, 0 = not loaded
constexpr uint32_t asset_segments = 0x800C8518;       // 100 halfwords
constexpr uint32_t sound_table_count = 17;
constexpr uint32_t asset_count = 100;
constexpr uint32_t segment_count = 16;
constexpr uint32_t sound_entry_size = 20;

// Asset header.
namespace asset_header {
constexpr Field<uint32_t> object_names{0x00};
constexpr Field<int32_t> object_count{0x04};
constexpr Field<uint32_t> events{0x08};
constexpr Field<int32_t> event_count{0x0C};
constexpr Field<uint32_t> images{0x10};
constexpr Field<int32_t> image_count{0x14};
constexpr Field<uint32_t> data{0x18};
constexpr Field<int32_t> data_count{0x1C};
constexpr uint32_t objects = 0x20;
} // namespace asset_header
constexpr uint32_t object_pointer_offsets[4] = {0x0C, 0x18, 0x24, 0x30};
constexpr uint32_t segment_offset_mask = 0xFFFFFF;

// Special assets, loaded afresh on every request.
constexpr int32_t model_asset = 20, player_animation_asset = 21, second_model_asset = 22, second_animation_asset = 23;
constexpr uint32_t model_records[2] = {::brelk::game::graphics::skater_model_header, ::brelk::game::graphics::referee_model_header};
constexpr uint32_t second_model_record = ::brelk::game::graphics::goalie_model_header;
// Team assets: images at 27 + team id, data records at 57 + team id; the secondary area takes
// only the assets below the first.
constexpr int32_t team_image_assets = 27, team_data_assets = 57;

// Trade records.
constexpr uint32_t trade_records = 2;
constexpr uint32_t trade_slots = 15;
constexpr uint32_t destination_image_format = 0x800ACB70;
constexpr uint32_t source_image_format = 0x800ACB78;
constexpr uint32_t data_record_copy_size = 512;
constexpr uint32_t name_buffer_size = 32;  // room for any name the formats make

// The match assets.
constexpr uint32_t first_team_index = 0x800E9F97;  // byte: 0 or 1
constexpr Field<int8_t> team_id{0x344A};
constexpr uint32_t match_image_name = 0x800ACB80;
constexpr Global<uint32_t> match_image_pixels{0x800C85F4};
constexpr int32_t match_asset_a = 1, match_asset_b = 18;

// A record being applied is not applied again by the nested trade steps of its own loads, so
// records that source from each other's teams (or their own) end.
bool trade_record_active[trade_records] = {};

uint32_t relocate(uint32_t value, uint32_t asset) { return value == 0 ? 0 : (value & segment_offset_mask) + asset; }
void relocate_word(uint8_t* rdram, uint32_t address, uint32_t asset) { write_u32(rdram, address, relocate(read_u32(rdram, address), asset)); }

[[noreturn]] void heap_overrun(const uint8_t* rdram) {
    std::fprintf(stderr, "Asset heap overrun: bottom 0x%08X above top 0x%08X\n", get(rdram, asset_heap::bottom),
                 get(rdram, asset_heap::top));
    std::fflush(stderr);
    std::exit(1);
}

uint32_t decompress(uint8_t* rdram, zirera_context* ctx, uint32_t offset_word, uint32_t destination) {
    return call_with(rdram, ctx, decompress_rom, read_u32(rdram, offset_word), destination);
}

} // namespace

extern "C" {

void func_8002BBF0(uint8_t* rdram, zirera_context* ctx);
void func_8002BC00(uint8_t* rdram, zirera_context* ctx);
void func_8002BF24(uint8_t* rdram, zirera_context* ctx);
void func_8002BFF0(uint8_t* rdram, zirera_context* ctx);
void func_8002C0A4(uint8_t* rdram, zirera_context* ctx);
void func_8002C554(uint8_t* rdram, zirera_context* ctx);
void func_8002C6DC(uint8_t* rdram, zirera_context* ctx);

} // extern "C"

namespace {

uint32_t allocate(uint8_t* rdram, zirera_context* ctx, uint32_t size, uint32_t from_top, uint32_t secondary) {
    set_arg(ctx, 0, size);
    set_arg(ctx, 1, from_top);
    set_arg(ctx, 2, secondary);
    func_8002BFF0(rdram, ctx);
    return result_u32(ctx);
}
void load(uint8_t* rdram, zirera_context* ctx, int32_t n, int32_t mode) {
    set_arg(ctx, 0, static_cast<uint32_t>(n));
    set_arg(ctx, 1, static_cast<uint32_t>(mode));
    func_8002C0A4(rdram, ctx);
}
void trade_step(uint8_t* rdram, zirera_context* ctx, int32_t n) {
    set_arg(ctx, 0, static_cast<uint32_t>(n));
    func_8002BF24(rdram, ctx);
}

// Registers a loaded asset's tables as the next directory.
void register_asset(uint8_t* rdram, uint32_t asset) {
    int32_t d = get(rdram, directory_count);
    if (d < 0 || d >= static_cast<int32_t>(max_directories)) {
        std::fprintf(stderr, "Registry full: directory %d for the asset at 0x%08X (heap bottom 0x%08X, top 0x%08X)\n", d,
                     asset, get(rdram, asset_heap::bottom), get(rdram, asset_heap::top));
        std::fflush(stderr);
        std::exit(1);
    }
    uint32_t i = static_cast<uint32_t>(d);
    auto put = [&](const RecordArray& tables, uint32_t records, int32_t count) {
        set(rdram, tables.at(i), directory::records, records);
        set(rdram, tables.at(i), directory::count, count);
    };
    put(object_name_tables, relocate(get(rdram, asset, asset_header::object_names), asset), get(rdram, asset, asset_header::object_count));
    put(event_tables, relocate(get(rdram, asset, asset_header::events), asset), get(rdram, asset, asset_header::event_count));
    put(image_tables, relocate(get(rdram, asset, asset_header::images), asset), get(rdram, asset, asset_header::image_count));
    put(data_tables, relocate(get(rdram, asset, asset_header::data), asset), get(rdram, asset, asset_header::data_count));
    put(object_tables, asset + asset_header::objects, get(rdram, asset, asset_header::object_count));
    set(rdram, directory_count, d + 1);
}

void relocate_records(uint8_t* rdram, uint32_t records, int32_t count, uint32_t stride, uint32_t field, uint32_t asset) {
    for (int32_t i = 0; i < count; ++i) relocate_word(rdram, records + static_cast<uint32_t>(i) * stride + field, asset);
}

// Sound-name table n: loaded once, then selected.
void load_sound_table(uint8_t* rdram, zirera_context* ctx, int32_t n) {
    if (n < 0 || n >= static_cast<int32_t>(sound_table_count)) {
        std::fprintf(stderr, "Sound-name table %d is outside the loader's table (0-16); not loaded\n", n);
        return;
    }
    uint32_t slot = sound_table_slots + 4 * static_cast<uint32_t>(n);
    uint32_t table = read_u32(rdram, slot);
    if (table == 0) {
        uint32_t length = decompress(rdram, ctx, sound_table_offsets + 4 * static_cast<uint32_t>(n), get(rdram, asset_heap::bottom));
        table = allocate(rdram, ctx, length, 0, 1);
        write_u32(rdram, slot, table);
        // Each entry's first word is an offset from the table's first byte.
        int32_t count = read_s32(rdram, table);
        for (int32_t i = 0; i < count; ++i) {
            uint32_t entry = table + 4 + static_cast<uint32_t>(i) * sound_entry_size;
            write_u32(rdram, entry, read_u32(rdram, entry) + table);
        }
    }
    set(rdram, selected_sound_table, table);
    set(rdram, selected_sound_entries, table + 4);
    trade_step(rdram, ctx, n);
}

} // namespace

extern "C" {

// Undoes the most recent load: forgets the asset, gives its memory back and drops its directory.
void func_8002BBA0(uint8_t* rdram, zirera_context* ctx) {
    uint32_t n = arg_u32(ctx, 0), saved_bottom = arg_u32(ctx, 1), saved_cursor = arg_u32(ctx, 2);
    if (n < asset_count) write_u32(rdram, asset_slots + 4 * n, 0);
    if (get(rdram, asset_heap::bottom) == saved_bottom) set(rdram, asset_heap::secondary_cursor, saved_cursor);
    else set(rdram, asset_heap::bottom, saved_bottom);
    set(rdram, directory_count, get(rdram, directory_count) - 1);
}

// The heap's current bottom, where the next stream is decompressed.
void func_8002BBF0(uint8_t* rdram, zirera_context* ctx) { set_result(ctx, get(rdram, asset_heap::bottom)); }

// Applies trade record r to its team's asset: the images (v = 0) or data records (v = 1) of the
// traded players are copied from their source teams' assets.
void func_8002BC00(uint8_t* rdram, zirera_context* ctx) {
    uint32_t r = arg_u32(ctx, 0), v = arg_u32(ctx, 1);
    SavedRegisters saved(ctx);
    GuestFrame frame(rdram, ctx, 0x70);
    uint32_t destination_name = frame.local(0x20), source_name = frame.local(0x20 + name_buffer_size);
    uint32_t handle = frame.local(0x60);
    int32_t t = read_s16(rdram, league::trade_team_ids.at(r));
    trade_record_active[r] = true;
    for (uint32_t k = 0; k < trade_slots; ++k) {
        int32_t s = read_s8(rdram, league::trade_source_teams.at(r) + k);
        if (s < 0) continue;
        uint32_t saved_bottom = get(rdram, asset_heap::bottom), saved_cursor = get(rdram, asset_heap::secondary_cursor);
        int32_t source_asset = s + (v == 0 ? team_image_assets : team_data_assets);
        load(rdram, ctx, source_asset, 0);

        uint32_t team_t = league::league_team_at(rdram, static_cast<uint32_t>(t));
        uint32_t team_s = league::league_team_at(rdram, static_cast<uint32_t>(s));
        int32_t destination_player = read_s16(rdram, team_t + league::league_team::skaters + 2 * k);
        int32_t source_player = read_s16(rdram, league::trade_players.at(r) + 2 * k);
        if (v == 0) {
            auto shirt = [&](int32_t player) {
                return static_cast<uint32_t>(static_cast<int32_t>(
                    get(rdram, league::player_profile_at(rdram, static_cast<uint32_t>(player)), league::player_profile::jersey)));
            };
            call_with(rdram, ctx, print_text, destination_name, destination_image_format,
                      team_t + league::league_team::short_name, shirt(destination_player));
            call_with(rdram, ctx, print_text, source_name, source_image_format, team_s + league::league_team::short_name,
                      shirt(source_player));
            uint32_t destination = call_with(rdram, ctx, find_image, destination_name, handle);
            uint32_t source = call_with(rdram, ctx, find_image, source_name, handle);
            // A name the game's data does not hold leaves the slot as it is.
            if (destination != 0 && source != 0) {
                uint32_t size = uint32_t{get(rdram, destination, image_record::width)} * get(rdram, destination, image_record::height);
                call_with(rdram, ctx, copy_memory, get(rdram, destination, image_record::texels),
                          get(rdram, source, image_record::texels), size);
            }
        } else {
            call_with(rdram, ctx, kernel::mode_screens::player_record_name, destination_name,
                      team_t + league::league_team::short_name, static_cast<uint32_t>(destination_player));
            call_with(rdram, ctx, kernel::mode_screens::player_record_name, source_name,
                      team_s + league::league_team::short_name, static_cast<uint32_t>(source_player));
            uint32_t destination = call_with(rdram, ctx, find_palette, destination_name, handle);
            uint32_t source = call_with(rdram, ctx, find_palette, source_name, handle);
            if (destination != 0 && source != 0) {
                call_with(rdram, ctx, copy_memory, get(rdram, destination, data_record::colours),
                          get(rdram, source, data_record::colours), data_record_copy_size);
            }
        }

        write_u32(rdram, asset_slots + 4 * static_cast<uint32_t>(source_asset), 0);
        if (get(rdram, asset_heap::bottom) == saved_bottom) set(rdram, asset_heap::secondary_cursor, saved_cursor);
        else set(rdram, asset_heap::bottom, saved_bottom);
        set(rdram, directory_count, get(rdram, directory_count) - 1);
    }
    trade_record_active[r] = false;
}

// The trade step after asset n was loaded: each trade record of the asset's team is applied.
void func_8002BF24(uint8_t* rdram, zirera_context* ctx) {
    int32_t n = arg_s32(ctx, 0);
    if (get(rdram, menus::trade_unlocked) == 0) return;
    for (uint32_t r = 0; r < trade_records; ++r) {
        int32_t t = read_s16(rdram, league::trade_team_ids.at(r));
        if (t < 0 || trade_record_active[r]) continue;
        if (n == t + team_image_assets) {
            set_arg(ctx, 0, r);
            set_arg(ctx, 1, 0u);
            func_8002BC00(rdram, ctx);
        }
        if (n == t + team_data_assets) {
            set_arg(ctx, 0, r);
            set_arg(ctx, 1, 1u);
            func_8002BC00(rdram, ctx);
        }
    }
}

// Takes a block of the size rounded up to 16: from the top, moved into the secondary area, or
// from the bottom.
void func_8002BFF0(uint8_t* rdram, zirera_context* ctx) {
    uint32_t size = (arg_u32(ctx, 0) + 15) & ~15u;
    uint32_t from_top = arg_u32(ctx, 1), secondary = arg_u32(ctx, 2);
    if (from_top != 0) {
        uint32_t top = get(rdram, asset_heap::top) - size;
        set(rdram, asset_heap::top, top);
        if (top < get(rdram, asset_heap::bottom)) heap_overrun(rdram);
        set_result(ctx, top);
        return;
    }
    uint32_t cursor = get(rdram, asset_heap::secondary_cursor);
    if (secondary != 0 && size < get(rdram, asset_heap::secondary_end) - cursor) {
        call_with(rdram, ctx, copy_memory, cursor, get(rdram, asset_heap::bottom), size);
        set(rdram, asset_heap::secondary_cursor, cursor + size);
        set_result(ctx, cursor);
        return;
    }
    uint32_t bottom = get(rdram, asset_heap::bottom);
    set(rdram, asset_heap::bottom, bottom + size);
    if (bottom + size > get(rdram, asset_heap::top)) heap_overrun(rdram);
    set_result(ctx, bottom);
}

// Loads asset n (mode 0), sound-name table n (mode -1) or both (any other mode).
void func_8002C0A4(uint8_t* rdram, zirera_context* ctx) {
    int32_t n = arg_s32(ctx, 0), mode = arg_s32(ctx, 1);
    SavedRegisters saved(ctx);
    GuestFrame frame(rdram, ctx, 0x20);
    if (mode == -1) {
        load_sound_table(rdram, ctx, n);
        return;
    }
    if (n < 0 || n >= static_cast<int32_t>(asset_count)) {
        std::fprintf(stderr, "Asset %d is outside the loader's table (0-99); not loaded\n", n);
        return;
    }
    uint32_t offset_word = asset_offsets + 4 * static_cast<uint32_t>(n);
    if (n >= model_asset && n <= second_animation_asset) {
        uint32_t length = decompress(rdram, ctx, offset_word, get(rdram, asset_heap::bottom));
        uint32_t asset = allocate(rdram, ctx, length, 0, 1);
        switch (n) {
        case model_asset:
            for (uint32_t record : model_records) call_with(rdram, ctx, kernel::graphics::set_up_model, asset, record);
            break;
        case player_animation_asset: call_with(rdram, ctx, load_animation_set_b, asset); break;
        case second_model_asset: call_with(rdram, ctx, kernel::graphics::set_up_model, asset, second_model_record); break;
        default: call_with(rdram, ctx, load_animation_set, asset); break;
        }
        return;
    }
    uint32_t slot = asset_slots + 4 * static_cast<uint32_t>(n);
    uint32_t asset = read_u32(rdram, slot);
    if (asset != 0) {
        uint32_t segment = read_u16(rdram, asset_segments + 2 * static_cast<uint32_t>(n));
        if (segment < segment_count) write_u32(rdram, segment_table + 4 * segment, asset);
    } else {
        uint32_t length = decompress(rdram, ctx, offset_word, get(rdram, asset_heap::bottom));
        asset = allocate(rdram, ctx, length, 0, n < team_image_assets ? 1u : 0u);
        uint32_t segment = ((get(rdram, asset, asset_header::object_names) | get(rdram, asset, asset_header::events) |
                             get(rdram, asset, asset_header::images) | get(rdram, asset, asset_header::data)) &
                            0x0F000000) >> 24;
        write_u32(rdram, segment_table + 4 * segment, asset);
        write_u16(rdram, asset_segments + 2 * static_cast<uint32_t>(n), static_cast<uint16_t>(segment));
        write_u32(rdram, slot, asset);
        relocate_records(rdram, relocate(get(rdram, asset, asset_header::images), asset), get(rdram, asset, asset_header::image_count),
                         image_record_size, image_record::texels, asset);
        relocate_records(rdram, relocate(get(rdram, asset, asset_header::data), asset), get(rdram, asset, asset_header::data_count),
                         data_record_size, data_record::colours, asset);
        int32_t objects = get(rdram, asset, asset_header::object_count);
        for (int32_t i = 0; i < objects; ++i) {
            uint32_t object = asset + asset_header::objects + static_cast<uint32_t>(i) * object_record_size;
            for (uint32_t field : object_pointer_offsets) relocate_word(rdram, object + field, asset);
        }
    }
    register_asset(rdram, asset);
    if (mode != 0) load_sound_table(rdram, ctx, n);
    else trade_step(rdram, ctx, n);
}

// Frees everything above the base: the pointers go back and every table entry that pointed
// into the freed range is forgotten.
void func_8002C554(uint8_t* rdram, zirera_context*) {
    uint32_t bottom = get(rdram, asset_heap::base), top = asset_heap::main_end;
    set(rdram, asset_heap::bottom, bottom);
    set(rdram, asset_heap::top, top);
    auto forget = [&](uint32_t table, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t value = read_u32(rdram, table + 4 * i);
            if (value >= bottom && value < top) write_u32(rdram, table + 4 * i, 0);
        }
    };
    forget(sound_table_slots, sound_table_count);
    forget(asset_slots, asset_count);
    forget(segment_table, segment_count);
}

// Frees everything for a new screen once no graphics task still reads the old assets, and
// installs the screen's event callbacks.
void func_8002C6DC(uint8_t* rdram, zirera_context* ctx) {
    uint32_t table = arg_u32(ctx, 0);
    int32_t count = arg_s32(ctx, 1);
    while (get(rdram, gfx_tasks_queued) != 0) idle_yield(rdram, ctx);
    set(rdram, directory_count, 0);
    set(rdram, callback_count, count);
    set(rdram, callback_table, table);
    call_address(rdram, ctx, scene::reset_scene);
    func_8002C554(rdram, ctx);
}

// Frees everything and loads the match's assets: the shared ones, then both teams' images.
void func_8002C738(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x20);
    uint32_t first = read_u8(rdram, first_team_index) & 1;
    set_arg(ctx, 0, 0u);
    set_arg(ctx, 1, 0u);
    func_8002C6DC(rdram, ctx);
    load(rdram, ctx, match_asset_a, 1);
    load(rdram, ctx, match_asset_b, 0);
    call_address(rdram, ctx, kernel::graphics::keep_match_image);
    load(rdram, ctx, team_image_assets + get(rdram, teams::team_table.at(first), team_id), 0);
    load(rdram, ctx, team_image_assets + get(rdram, teams::team_table.at(first ^ 1), team_id), 0);
    uint32_t record = call_with(rdram, ctx, find_image, match_image_name, frame.local(0x18));
    // Without the image in the game's data there is no pixel data to keep.
    set(rdram, match_image_pixels, record != 0 ? get(rdram, record, image_record::texels) : 0u);
}

// Reloads asset n into a buffer that holds a registered asset of the same layout (directory d).
void func_8002C87C(uint8_t* rdram, zirera_context* ctx) {
    int32_t n = arg_s32(ctx, 0);
    uint32_t buffer = arg_u32(ctx, 1), d = arg_u32(ctx, 2);
    SavedRegisters saved(ctx);
    GuestFrame frame(rdram, ctx, 0x20);
    if (n < 0 || n >= static_cast<int32_t>(asset_count) || d >= max_directories) {
        std::fprintf(stderr, "Asset %d into directory %u is outside the loader's tables; not reloaded\n", n, d);
        return;
    }
    for (uint32_t i = 0; i < asset_count; ++i) {
        if (read_u32(rdram, asset_slots + 4 * i) == buffer) write_u32(rdram, asset_slots + 4 * i, 0);
    }
    write_u32(rdram, asset_slots + 4 * static_cast<uint32_t>(n), buffer);
    decompress(rdram, ctx, asset_offsets + 4 * static_cast<uint32_t>(n), buffer);
    relocate_records(rdram, get(rdram, image_tables.at(d), directory::records), get(rdram, buffer, asset_header::image_count),
                     image_record_size, image_record::texels, buffer);
    relocate_records(rdram, get(rdram, data_tables.at(d), directory::records), get(rdram, buffer, asset_header::data_count),
                     data_record_size, data_record::colours, buffer);
    trade_step(rdram, ctx, n);
}

// Keeps everything loaded so far below every later reset.
void func_8002C9A4(uint8_t* rdram, zirera_context*) { set(rdram, asset_heap::base, get(rdram, asset_heap::bottom)); }

// Initialises the heap and forgets every loaded asset and sound-name table.
void func_8002C9B8(uint8_t* rdram, zirera_context*) {
    set(rdram, asset_heap::base, asset_heap::main_start);
    set(rdram, asset_heap::bottom, asset_heap::main_start);
    set(rdram, asset_heap::top, asset_heap::main_end);
    set(rdram, asset_heap::secondary_cursor, (asset_heap::secondary_start + 15) & ~15u);
    set(rdram, asset_heap::secondary_end, rom_stream_buffers);
    fill_bytes(rdram, sound_table_slots, 0, 4 * sound_table_count);
    fill_bytes(rdram, asset_slots, 0, 4 * asset_count);
}

} // extern "C"
