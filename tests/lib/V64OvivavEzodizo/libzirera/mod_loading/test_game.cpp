// The test game's host functions and their section, built like translated game code.
#include "test_game.hpp"

#include "zirera/sections.hpp"
#include "zirera/types.hpp"

namespace mod_loading_test {

namespace {

uint64_t word_result(uint64_t value) { return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(value))); }

__attribute__((noinline)) void base_add(uint8_t*, zirera_context* ctx) { ctx->r2 = word_result(ctx->r4 + ctx->r5); }
__attribute__((noinline)) void base_mul(uint8_t*, zirera_context* ctx) {
    const uint64_t product = static_cast<uint64_t>(int64_t(int32_t(ctx->r4)) * int64_t(int32_t(ctx->r5)));
    ctx->lo = word_result(product);
    ctx->hi = word_result(product >> 32);
    ctx->r2 = ctx->lo;
}
__attribute__((noinline)) void base_sub(uint8_t*, zirera_context* ctx) { ctx->r2 = word_result(ctx->r4 - ctx->r5); }
// Calls base_add directly, as translated code calls a function it links to.
__attribute__((noinline)) void base_call(uint8_t* rdram, zirera_context* ctx) {
    base_add(rdram, ctx);
    ctx->r2 = word_result(ctx->r2 + 1);
}
__attribute__((noinline)) void os_routine(uint8_t*, zirera_context* ctx) { ctx->r2 = 0x5A; }

zirera::FuncEntry functions[] = {
    {base_add, 0x00, 0x10},
    {base_mul, 0x10, 0x10},
    {base_sub, 0x20, 0x10},
    {os_routine, 0x30, 0},
    {base_call, 0x40, 0x20},
};
zirera::SectionTableEntry sections[] = {
    {section_rom, section_ram, 0x60, functions, 5, nullptr, 0, 0},
};

constexpr uint32_t words[] = {
    0x00851021, 0x03E00008, 0x00000000, 0x00000000,  // addu v0,a0,a1; jr ra
    0x00850018, 0x00001012, 0x03E00008, 0x00000000,  // mult a0,a1; mflo v0; jr ra
    0x00851023, 0x03E00008, 0x00000000, 0x00000000,  // subu v0,a0,a1; jr ra
    0x03E00008, 0x00000000, 0x00000000, 0x00000000,
    0x27BDFFE8, 0xAFBF0014, 0x0C000400, 0x00000000,  // addiu sp,-24; sw ra; jal base_add; nop
    0x8FBF0014, 0x24420001, 0x03E00008, 0x27BD0018,  // lw ra; addiu v0,v0,1; jr ra; addiu sp,24
};

} // namespace

void register_test_game() {
    zirera::register_overlays({sections, 1, 1}, {nullptr, 0});
    zirera::init_function_map();
    zirera::load_overlays(section_rom, static_cast<int32_t>(section_ram), 0x60);
}

std::vector<uint8_t> test_game_rom() {
    std::vector<uint8_t> rom(0x2000, 0);
    for (std::size_t i = 0; i < sizeof words / sizeof words[0]; i++) {
        for (int b = 0; b < 4; b++) rom[section_rom + 4 * i + b] = static_cast<uint8_t>(words[i] >> (24 - 8 * b));
    }
    return rom;
}

zirera_func_t* base_add_host() { return base_add; }
zirera_func_t* base_mul_host() { return base_mul; }
zirera_func_t* base_sub_host() { return base_sub; }
zirera_func_t* base_call_host() { return base_call; }

} // namespace mod_loading_test
