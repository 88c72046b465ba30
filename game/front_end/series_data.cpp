// Series data and shared formatting: the clipped string of the scrolling texts, a team's name,
// the series random generator and the clearing of series blocks.
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "front_end/services.hpp"
#include "kernel/services.hpp"

using namespace brelk::game;
using namespace brelk::game::front_end;

namespace {

constexpr int32_t screen_width = 320;
constexpr uint32_t clipped_text_colour = 7;

} // namespace

extern "C" {

// Draws a string one character at a time from x, leaving out the characters at x <= 0 and
// stopping at the right edge; returns the x after the last character passed.
void func_80077CA0(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x20);
    const uint32_t string = arg_u32(ctx, 0);
    int32_t x = arg_s32(ctx, 1);
    const int32_t y = arg_s32(ctx, 2);
    const uint32_t character = frame.local(0x18);
    const uint32_t length = call_with(rdram, ctx, kernel::string_length, string);
    for (uint32_t i = 0; i < length && x < screen_width; ++i) {
        write_u8(rdram, character, read_u8(rdram, string + i));
        write_u8(rdram, character + 1, 0);
        if (x > 0) call_with(rdram, ctx, graphics::draw_text, x, y, clipped_text_colour, character);
        x += static_cast<int32_t>(call_with(rdram, ctx, graphics::text_width, character));
    }
    set_result(ctx, x);
}

// A team's name into the buffer: teams 14 and 15 through their wrapper formats, every other
// team's text as it stands. The texts are game data that mods patch, so a '%' in one is copied
// like any other character rather than read as a format.
void func_80077D6C(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t team = arg_u32(ctx, 0), buffer = arg_u32(ctx, 1);
    const uint32_t text = read_u32(rdram, team_name_texts.at(team));
    if (team == first_wrapped_team || team == first_wrapped_team + 1) {
        const uint32_t format = read_u32(rdram, team_name_wrappers.at(team - first_wrapped_team));
        call_with(rdram, ctx, kernel::print_text, buffer, format, text);
    } else {
        call_with(rdram, ctx, kernel::copy_string, buffer, text);
    }
}

// One step of the series random generator, a 16-bit shift register (low byte on top) that
// shifts left and feeds in bit 14 ^ bit 7 ^ 1; returns a byte of the new state.
void func_80079A90(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t high = read_u8(rdram, series_rng.at(0)), low = read_u8(rdram, series_rng.at(1));
    const uint32_t feed = (((low << 1) ^ high ^ 0x80u) >> 7) & 1u;
    const uint8_t new_high = static_cast<uint8_t>((high << 1) + feed);
    const uint8_t new_low = static_cast<uint8_t>((low << 1) + (high >> 7));
    write_u8(rdram, series_rng.at(0), new_high);
    write_u8(rdram, series_rng.at(1), new_low);
    set_result(ctx, static_cast<uint32_t>(new_high ^ new_low ^ 0xFCu));
}

// A random value below n without bias: draws bytes until one falls below the largest multiple
// of n that fits in a byte. An n with no such multiple (0, or above 256) gives 0 without a draw.
void func_80079B04(uint8_t* rdram, zirera_context* ctx) {
    const int32_t n = arg_s32(ctx, 0);
    if (n == 0) {
        set_result(ctx, 0u);
        return;
    }
    const int32_t limit = (256 / n) * n;
    if (limit <= 0) {
        set_result(ctx, 0u);
        return;
    }
    int32_t value;
    do {
        value = static_cast<int32_t>(call_with(rdram, ctx, series_random_byte));
    } while (value >= limit);
    set_result(ctx, value % n);
}

// Clears the series block of the team the series user plays: the saved series is gone.
void func_80079D50(uint8_t* rdram, zirera_context* ctx) {
    (void)ctx;
    fill_bytes(rdram, current_series_block(rdram), 0, series_block_size);
}

// Seeds the series random generator: high byte of the seed to byte 0, low byte to byte 1.
void func_8007CFEC(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t seed = arg_u32(ctx, 0);
    write_u8(rdram, series_rng.at(0), static_cast<uint8_t>(seed >> 8));
    write_u8(rdram, series_rng.at(1), static_cast<uint8_t>(seed));
}

// Clears the default series block of users without a pak entry.
void func_8007D520(uint8_t* rdram, zirera_context* ctx) {
    (void)ctx;
    fill_bytes(rdram, series_default_block, 0, series_block_size);
}

} // extern "C"
