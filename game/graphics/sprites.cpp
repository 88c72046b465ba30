// Screen sprites: the retained 2D images and rectangles of menus, the HUD and messages, their
// chains and per-frame callbacks, and the render items the scene renderer draws them from.
#include <cstdio>

#include "front_end/services.hpp"
#include "graphics/services.hpp"
#include "kernel/services.hpp"

namespace brelk::game::graphics {
namespace {

constexpr uint32_t item_capacity = 60;

uint32_t sprite_ptr(const uint8_t* rdram, int32_t slot) {
    return read_u32(rdram, screen_sprite_ptrs + 4 * static_cast<uint32_t>(slot));
}
void set_sprite_ptr(uint8_t* rdram, int32_t slot, uint32_t sprite) {
    write_u32(rdram, screen_sprite_ptrs + 4 * static_cast<uint32_t>(slot), sprite);
}
uint32_t item_at(int32_t i) { return screen_sprite_items.at(static_cast<uint32_t>(i)); }
uint32_t u(int32_t v) { return static_cast<uint32_t>(v); }

// Takes the next free record, or 0 when all 60 are in use.
uint32_t take_sprite(uint8_t* rdram) {
    int32_t count = get(rdram, screen_sprite_count);
    if (count >= static_cast<int32_t>(screen_sprite_capacity)) return 0;
    uint32_t s = sprite_ptr(rdram, count);
    set(rdram, screen_sprite_count, count + 1);
    return s;
}
void set_default_clip(uint8_t* rdram, uint32_t s) {
    set(rdram, s, screen_sprite::clip_top, int16_t{-1});
    set(rdram, s, screen_sprite::clip_bottom, int16_t{-1});
    set(rdram, s, screen_sprite::clip_left, int16_t{-1});
    set(rdram, s, screen_sprite::clip_right, int16_t{-1});
    set(rdram, s, screen_sprite::rgba, uint16_t{0xFFFF});
}
void start_record(uint8_t* rdram, uint32_t s, uint32_t name, int32_t x, int32_t y) {
    set(rdram, s, screen_sprite::image_name, name);
    set(rdram, s, screen_sprite::x, static_cast<int16_t>(x));
    set(rdram, s, screen_sprite::y, static_cast<int16_t>(y));
    set(rdram, s, screen_sprite::hidden, int8_t{0});
    set(rdram, s, screen_sprite::next, 0u);
    set(rdram, s, screen_sprite::update, 0u);
    set(rdram, s, screen_sprite::update_argument, -1);
    set(rdram, s, screen_sprite::user, -1);
}

} // namespace
} // namespace brelk::game::graphics

using namespace brelk::game;
using namespace brelk::game::graphics;

extern "C" {
void func_80082490(uint8_t* rdram, zirera_context* ctx);
void func_8008260C(uint8_t* rdram, zirera_context* ctx);
void func_800826D8(uint8_t* rdram, zirera_context* ctx);
void func_80082758(uint8_t* rdram, zirera_context* ctx);
void func_80082A74(uint8_t* rdram, zirera_context* ctx);

// Copies a sprite's place, image, clip box, colour, visibility, alpha and depth to its render item.
void func_80082490(uint8_t* rdram, zirera_context* ctx) {
    uint32_t s = arg_u32(ctx, 0);
    uint32_t item = get(rdram, s, screen_sprite::item);
    // A sprite whose item allocation failed keeps 0xFFFF: it has no item to change.
    if (item >= item_capacity) return;
    GuestFrame frame(rdram, ctx, 0x28);
    auto s16 = [&](Field<int16_t> f) { return u(get(rdram, s, f)); };
    call_with(rdram, ctx, place_sprite_item, item, u(get(rdram, s, screen_sprite::handle)),
              get(rdram, s, screen_sprite::image), get(rdram, s, screen_sprite::colour), s16(screen_sprite::x),
              s16(screen_sprite::y), s16(screen_sprite::width), s16(screen_sprite::height));
    call_with(rdram, ctx, set_sprite_item_clip, item, s16(screen_sprite::clip_top), s16(screen_sprite::clip_bottom),
              s16(screen_sprite::clip_left), s16(screen_sprite::clip_right), u(get(rdram, s, screen_sprite::rgba)));
    call_with(rdram, ctx, set_sprite_item_state, item, u(get(rdram, s, screen_sprite::hidden)),
              u(get(rdram, s, screen_sprite::alpha)), u(get(rdram, s, screen_sprite::depth)));
}

// Shows a sprite.
void func_80082538(uint8_t* rdram, zirera_context* ctx) {
    set(rdram, arg_u32(ctx, 0), screen_sprite::hidden, int8_t{0});
    GuestFrame frame(rdram, ctx, 0x18);
    func_80082490(rdram, ctx);
}

// Hides a sprite.
void func_80082558(uint8_t* rdram, zirera_context* ctx) {
    set(rdram, arg_u32(ctx, 0), screen_sprite::hidden, int8_t{1});
    GuestFrame frame(rdram, ctx, 0x18);
    func_80082490(rdram, ctx);
}

// Moves every sprite of a chain by (dx, dy).
void func_8008257C(uint8_t* rdram, zirera_context* ctx) {
    uint32_t s = arg_u32(ctx, 0);
    int32_t dx = arg_s32(ctx, 1), dy = arg_s32(ctx, 2);
    GuestFrame frame(rdram, ctx, 0x28);
    for (; s != 0; s = get(rdram, s, screen_sprite::next)) {
        set(rdram, s, screen_sprite::x, static_cast<int16_t>(get(rdram, s, screen_sprite::x) + dx));
        set(rdram, s, screen_sprite::y, static_cast<int16_t>(get(rdram, s, screen_sprite::y) + dy));
        set_arg(ctx, 0, s);
        func_80082490(rdram, ctx);
    }
}

// Deletes a chain: each sprite's item is freed and its record goes back to the free part of the
// pointer table.
void func_8008260C(uint8_t* rdram, zirera_context* ctx) {
    uint32_t s = arg_u32(ctx, 0);
    GuestFrame frame(rdram, ctx, 0x28);
    for (; s != 0; s = get(rdram, s, screen_sprite::next)) {
        int32_t count = get(rdram, screen_sprite_count);
        int32_t i = 0;
        while (i < count && sprite_ptr(rdram, i) != s) ++i;
        // A sprite that is not in use (deleted already) would swap a free record into the used
        // part of the table: the walk stops there.
        if (i == count) break;
        call_with(rdram, ctx, free_sprite_item, u(get(rdram, s, screen_sprite::item)));
        count -= 1;
        set(rdram, screen_sprite_count, count);
        set_sprite_ptr(rdram, i, sprite_ptr(rdram, count));
        set_sprite_ptr(rdram, count, s);
    }
}

// Looks a sprite's image up and resets its size, depth, alpha, clip box and colour.
void func_800826D8(uint8_t* rdram, zirera_context* ctx) {
    uint32_t s = arg_u32(ctx, 0);
    GuestFrame frame(rdram, ctx, 0x18);
    uint32_t name = get(rdram, s, screen_sprite::image_name);
    if (name != 0) {
        uint32_t e = call_with(rdram, ctx, kernel::find_image, name, s + screen_sprite::handle.offset);
        set(rdram, s, screen_sprite::image, e);
        // An image that is not registered leaves the sprite without size instead of reading
        // below guest memory.
        set(rdram, s, screen_sprite::width, e != 0 ? static_cast<int16_t>(read_u16(rdram, e + 0x10)) : int16_t{0});
        set(rdram, s, screen_sprite::height, e != 0 ? static_cast<int16_t>(read_u16(rdram, e + 0x12)) : int16_t{0});
    }
    set(rdram, s, screen_sprite::depth, uint16_t{0});
    set(rdram, s, screen_sprite::alpha, uint8_t{255});
    set(rdram, s, screen_sprite::colour, 0u);
    set_default_clip(rdram, s);
}

// Creates an image sprite at (x, y); 0 when all sprites are in use.
void func_80082758(uint8_t* rdram, zirera_context* ctx) {
    uint32_t name = arg_u32(ctx, 0);
    int32_t x = arg_s32(ctx, 1), y = arg_s32(ctx, 2);
    uint32_t s = take_sprite(rdram);
    if (s == 0) {
        set_result(ctx, 0u);
        return;
    }
    GuestFrame frame(rdram, ctx, 0x28);
    start_record(rdram, s, name, x, y);
    set(rdram, s, screen_sprite::user_pointer, 0u);
    set_arg(ctx, 0, s);
    func_800826D8(rdram, ctx);
    uint32_t item = call_with(rdram, ctx, allocate_sprite_item, u(get(rdram, s, screen_sprite::handle)),
                              get(rdram, s, screen_sprite::image), get(rdram, s, screen_sprite::colour), u(x), u(y),
                              0xFFFFFFFFu, 0xFFFFFFFFu);
    set(rdram, s, screen_sprite::item, static_cast<uint16_t>(item));
    set_arg(ctx, 0, s);
    func_80082490(rdram, ctx);
    set_result(ctx, s);
}

// Creates a chain of sprites from a table of definitions placed from (x0, y0); the first sprite,
// or 0 for an empty table.
void func_8008282C(uint8_t* rdram, zirera_context* ctx) {
    int32_t x0 = static_cast<int16_t>(arg_u32(ctx, 0)), y0 = static_cast<int16_t>(arg_u32(ctx, 1));
    uint32_t table = arg_u32(ctx, 2);
    int32_t n = static_cast<int16_t>(arg_u32(ctx, 3));
    GuestFrame frame(rdram, ctx, 0x30);
    uint32_t head = 0, previous = 0;
    for (int32_t k = 0; k < n; ++k) {
        uint32_t e = table + sprite_def_size * static_cast<uint32_t>(k);
        set_arg(ctx, 0, get(rdram, e, sprite_def::image_name));
        set_arg(ctx, 1, u(x0 + get(rdram, e, sprite_def::x)));
        set_arg(ctx, 2, u(y0 + get(rdram, e, sprite_def::y)));
        func_80082758(rdram, ctx);
        uint32_t s = result_u32(ctx);
        // A full pool ends the chain where it is.
        if (s == 0) break;
        set(rdram, s, screen_sprite::alpha, get(rdram, e, sprite_def::alpha));
        set(rdram, s, screen_sprite::depth, get(rdram, e, sprite_def::depth));
        if ((get(rdram, e, sprite_def::flags) & 1) == 0) {
            set(rdram, s, screen_sprite::clip_top, get(rdram, e, sprite_def::clip_top));
            set(rdram, s, screen_sprite::clip_bottom, get(rdram, e, sprite_def::clip_bottom));
            set(rdram, s, screen_sprite::clip_left, get(rdram, e, sprite_def::clip_left));
            set(rdram, s, screen_sprite::clip_right, get(rdram, e, sprite_def::clip_right));
            if (get(rdram, e, sprite_def::width) >= 0) set(rdram, s, screen_sprite::width, get(rdram, e, sprite_def::width));
            if (get(rdram, e, sprite_def::height) >= 0) {
                set(rdram, s, screen_sprite::height, get(rdram, e, sprite_def::height));
            }
        } else {
            int32_t r = get(rdram, e, sprite_def::clip_top), g = get(rdram, e, sprite_def::clip_bottom);
            int32_t b = get(rdram, e, sprite_def::clip_left), a = get(rdram, e, sprite_def::clip_right);
            int32_t colour = ((r & 0xF8) << 8) | ((g << 3) & 0x7C0) | ((b >> 2) & 0x3E) | (a & 1);
            set(rdram, s, screen_sprite::rgba, static_cast<uint16_t>(colour));
        }
        set_arg(ctx, 0, s);
        func_80082490(rdram, ctx);
        uint32_t update = get(rdram, e, sprite_def::update);
        if (update != 0) {
            set(rdram, s, screen_sprite::update, update);
            set(rdram, s, screen_sprite::update_argument, static_cast<int32_t>(get(rdram, e, sprite_def::update_argument)));
            if (call_table_word(rdram, ctx, s + screen_sprite::update.offset, s) == 0) {
                set_arg(ctx, 0, s);
                func_8008260C(rdram, ctx);
                set_result(ctx, head);
                return;
            }
        }
        if (head == 0) {
            head = s;
        } else {
            set(rdram, previous, screen_sprite::next, s);
        }
        previous = s;
    }
    set_result(ctx, head);
}

// Gives a sprite another image: resolved afresh (keep 0) or only looked up (keep nonzero).
void func_80082A18(uint8_t* rdram, zirera_context* ctx) {
    uint32_t s = arg_u32(ctx, 0), name = arg_u32(ctx, 1), keep = arg_u32(ctx, 2);
    GuestFrame frame(rdram, ctx, 0x18);
    set(rdram, s, screen_sprite::image_name, name);
    if (keep == 0) {
        set_arg(ctx, 0, s);
        func_800826D8(rdram, ctx);
    } else {
        set(rdram, s, screen_sprite::image,
            call_with(rdram, ctx, kernel::find_image, name, s + screen_sprite::handle.offset));
    }
    set_arg(ctx, 0, s);
    func_80082490(rdram, ctx);
}

// Creates a coloured rectangle sprite, cut at the safe area's top-left corner; 0 when full.
void func_80082A74(uint8_t* rdram, zirera_context* ctx) {
    int32_t x = arg_s32(ctx, 0), y = arg_s32(ctx, 1), w = arg_s32(ctx, 2), h = arg_s32(ctx, 3);
    uint32_t colour = stack_arg(rdram, ctx, 4);
    uint32_t s = take_sprite(rdram);
    if (s == 0) {
        set_result(ctx, 0u);
        return;
    }
    GuestFrame frame(rdram, ctx, 0x28);
    if (x < 12) w = x + w - 12, x = 12;
    if (y < 10) h = y + h - 10, y = 10;
    start_record(rdram, s, rectangle_image_name, x, y);
    set(rdram, s, screen_sprite::image, 0u);
    set(rdram, s, screen_sprite::width, static_cast<int16_t>(w));
    set(rdram, s, screen_sprite::height, static_cast<int16_t>(h));
    set(rdram, s, screen_sprite::depth, uint16_t{0});
    set_default_clip(rdram, s);
    set(rdram, s, screen_sprite::colour, colour);
    set(rdram, s, screen_sprite::alpha, read_u8(rdram, colour + 3));
    uint32_t item = call_with(rdram, ctx, allocate_sprite_item, u(get(rdram, s, screen_sprite::handle)), 0u, colour,
                              0u, 0u, 0xFFFFFFFFu, 0xFFFFFFFFu);
    set(rdram, s, screen_sprite::item, static_cast<uint16_t>(item));
    set_arg(ctx, 0, s);
    func_80082490(rdram, ctx);
    set_result(ctx, s);
}

// Creates a rectangle sprite at (x, y) as given, even outside the safe area.
void func_80082B84(uint8_t* rdram, zirera_context* ctx) {
    int32_t x = arg_s32(ctx, 0), y = arg_s32(ctx, 1);
    GuestFrame frame(rdram, ctx, 0x20);
    uint32_t s = call_with(rdram, ctx, create_rectangle, 12u, 10u, arg_u32(ctx, 2), arg_u32(ctx, 3),
                           frame.incoming_arg(4));
    if (s == 0) {
        set_result(ctx, 0u);
        return;
    }
    set(rdram, s, screen_sprite::x, static_cast<int16_t>(x));
    set(rdram, s, screen_sprite::y, static_cast<int16_t>(y));
    set_arg(ctx, 0, s);
    func_80082490(rdram, ctx);
    set_result(ctx, s);
}

// Runs every sprite's per-frame function; one that returns 0 deletes its chain, and its slot is
// looked at again since another sprite has moved into it.
void func_80082BD4(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x20);
    for (int32_t i = 0; i < get(rdram, screen_sprite_count);) {
        uint32_t s = sprite_ptr(rdram, i);
        if (get(rdram, s, screen_sprite::update) != 0 &&
            call_table_word(rdram, ctx, s + screen_sprite::update.offset, s) == 0) {
            set_arg(ctx, 0, s);
            func_8008260C(rdram, ctx);
            continue;
        }
        ++i;
    }
}

// Renumbers the sprite that owns item `old` after compaction.
void func_80082C84(uint8_t* rdram, zirera_context* ctx) {
    uint32_t old_item = arg_u32(ctx, 0) & 0xFFFF;
    uint16_t new_item = static_cast<uint16_t>(arg_u32(ctx, 1));
    int32_t count = get(rdram, screen_sprite_count);
    for (int32_t i = 0; i < count; ++i) {
        uint32_t s = sprite_ptr(rdram, i);
        if (get(rdram, s, screen_sprite::item) == old_item) {
            set(rdram, s, screen_sprite::item, new_item);
            return;
        }
    }
    // No sprite in use owns it: the next record to be handed out takes it (none past the table).
    if (count < static_cast<int32_t>(screen_sprite_capacity)) {
        set(rdram, sprite_ptr(rdram, count), screen_sprite::item, new_item);
    }
}

// Empties the sprite pool.
void func_80082CE0(uint8_t* rdram, zirera_context*) {
    for (uint32_t i = 0; i < screen_sprite_capacity; ++i) set_sprite_ptr(rdram, static_cast<int32_t>(i), screen_sprites.at(i));
    set(rdram, screen_sprite_count, 0);
    write_u32(rdram, front_end::help_bar_sprites.base, 0);
}

// Mirrors a render item horizontally, or not.
void func_80085EE4(uint8_t* rdram, zirera_context* ctx) {
    uint32_t item = item_at(arg_s32(ctx, 0));
    uint8_t flags = get(rdram, item, sprite_item::flags);
    set(rdram, item, sprite_item::flags,
        static_cast<uint8_t>(arg_u32(ctx, 1) != 0 ? flags | item_mirrored : flags & ~item_mirrored));
}

// Removes the free render items, moving the others down and renumbering their sprites.
void func_80085F44(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x28);
    int32_t count = get(rdram, screen_sprite_item_count);
    int32_t k = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (get(rdram, item_at(i), sprite_item::state) == item_free) continue;
        if (i != k) {
            call_with(rdram, ctx, renumber_sprite_item, u(i), u(k));
            copy_words(rdram, item_at(k), item_at(i), screen_sprite_items.stride / 4);
        }
        ++k;
    }
    set(rdram, screen_sprite_item_count, k);
}

// Marks a render item free.
void func_80086030(uint8_t* rdram, zirera_context* ctx) {
    int32_t item = arg_s32(ctx, 0);
    if (item >= 0 && item < get(rdram, screen_sprite_item_count)) set(rdram, item_at(item), sprite_item::state, item_free);
}

// Stores a render item's image, colour word, place and size.
void func_80086068(uint8_t* rdram, zirera_context* ctx) {
    uint32_t item = item_at(arg_s32(ctx, 0));
    set(rdram, item, sprite_item::handle, static_cast<uint16_t>(arg_u32(ctx, 1)));
    set(rdram, item, sprite_item::image, arg_u32(ctx, 2));
    set(rdram, item, sprite_item::colour, arg_u32(ctx, 3));
    set(rdram, item, sprite_item::x, static_cast<int16_t>(stack_arg(rdram, ctx, 4)));
    set(rdram, item, sprite_item::y, static_cast<int16_t>(stack_arg(rdram, ctx, 5)));
    set(rdram, item, sprite_item::width, static_cast<int16_t>(stack_arg(rdram, ctx, 6)));
    set(rdram, item, sprite_item::height, static_cast<int16_t>(stack_arg(rdram, ctx, 7)));
}

// Allocates a render item, reusing the lowest free one; -1 when all 60 are in use.
void func_800860B0(uint8_t* rdram, zirera_context* ctx) {
    int32_t count = get(rdram, screen_sprite_item_count);
    int32_t i = 0;
    while (i < count && get(rdram, item_at(i), sprite_item::state) != item_free) ++i;
    if (i >= static_cast<int32_t>(item_capacity)) {
        set_result(ctx, -1);
        return;
    }
    if (i == count) {
        set(rdram, screen_sprite_item_count, count + 1);
        if (count + 1 > get(rdram, screen_sprite_item_peak)) set(rdram, screen_sprite_item_peak, count + 1);
    }
    uint32_t item = item_at(i);
    set(rdram, item, sprite_item::image, arg_u32(ctx, 1));
    set(rdram, item, sprite_item::colour, arg_u32(ctx, 2));
    set(rdram, item, sprite_item::handle, static_cast<uint16_t>(arg_u32(ctx, 0)));
    set(rdram, item, sprite_item::x, static_cast<int16_t>(arg_u32(ctx, 3)));
    set(rdram, item, sprite_item::y, static_cast<int16_t>(stack_arg(rdram, ctx, 4)));
    set(rdram, item, sprite_item::depth, uint16_t{0});
    set(rdram, item, sprite_item::alpha, uint8_t{0});
    set(rdram, item, sprite_item::clip_top, int16_t{-1});
    set(rdram, item, sprite_item::clip_bottom, int16_t{-1});
    set(rdram, item, sprite_item::clip_left, int16_t{-1});
    set(rdram, item, sprite_item::clip_right, int16_t{-1});
    set(rdram, item, sprite_item::state, item_drawn);
    set(rdram, item, sprite_item::flags, uint8_t{0});
    set(rdram, item, sprite_item::rgba, uint16_t{0xFFFF});
    set(rdram, item, sprite_item::width, static_cast<int16_t>(stack_arg(rdram, ctx, 5)));
    set(rdram, item, sprite_item::height, static_cast<int16_t>(stack_arg(rdram, ctx, 6)));
    set_result(ctx, i);
}

// Sets a render item's visibility, alpha (when not negative) and depth (when not 0xFFFF).
void func_800861AC(uint8_t* rdram, zirera_context* ctx) {
    uint32_t item = item_at(arg_s32(ctx, 0));
    if (get(rdram, item, sprite_item::state) == item_free) return;
    set(rdram, item, sprite_item::state, arg_u32(ctx, 1) != 0 ? item_hidden : item_drawn);
    if (arg_s32(ctx, 2) >= 0) set(rdram, item, sprite_item::alpha, static_cast<uint8_t>(arg_u32(ctx, 2)));
    if ((arg_u32(ctx, 3) & 0xFFFF) != 0xFFFF) set(rdram, item, sprite_item::depth, static_cast<uint16_t>(arg_u32(ctx, 3)));
}

// Sets a render item's clip box (negative sides take the screen's edges) and colour.
void func_80086214(uint8_t* rdram, zirera_context* ctx) {
    uint32_t item = item_at(arg_s32(ctx, 0));
    int32_t top = arg_s32(ctx, 1), bottom = arg_s32(ctx, 2), left = arg_s32(ctx, 3);
    int32_t right = static_cast<int32_t>(stack_arg(rdram, ctx, 4));
    set(rdram, item, sprite_item::clip_top, static_cast<int16_t>(top < 0 ? 0 : top));
    set(rdram, item, sprite_item::clip_bottom, static_cast<int16_t>(bottom < 0 ? 239 : bottom));
    set(rdram, item, sprite_item::clip_left, static_cast<int16_t>(left < 0 ? 0 : left));
    set(rdram, item, sprite_item::clip_right, static_cast<int16_t>(right < 0 ? 319 : right));
    set(rdram, item, sprite_item::rgba, static_cast<uint16_t>(stack_arg(rdram, ctx, 5)));
}

} // extern "C"
