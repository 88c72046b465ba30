// Calls between translated functions: calls through a guest function address with their
// arguments, calls through a word of a guest table, jump-table switches, and the stop for an
// entry of the function table whose function is not built yet.
#pragma once
#include <bit>
#include <cstdint>
#include <tuple>
#include <type_traits>

#include "brelk/game/memory.hpp"
#include "brelk/game/registers.hpp"
#include "zirera/abi.h"
#include "zirera/sections.hpp"
#include "zirera/traps.hpp"

namespace brelk::game {

// Calls the function registered at a guest address (callbacks, routine tables, and neighbours
// reached by address). An address with no function ends the program in get_function.
inline void call_address(uint8_t* rdram, zirera_context* ctx, uint32_t address) {
    get_function(address)(rdram, ctx);
}

namespace detail {

// Argument word n: a0..a3, then the caller's outgoing argument area at sp + 4n (sp + 0x10 on).
inline void put_argument_word(uint8_t* rdram, zirera_context* ctx, int& n, uint32_t word) {
    if (n < 4) {
        set_arg(ctx, n, word);
    } else {
        write_u32(rdram, static_cast<uint32_t>(ctx->r29) + 4u * static_cast<uint32_t>(n), word);
    }
    ++n;
}

// One argument as the guest compiler passes it after an integer first argument: integers and
// addresses as one word, a float as its bits in one word, a double as two words (high word
// first) starting at an even word.
template <typename T>
inline void put_argument(uint8_t* rdram, zirera_context* ctx, int& n, T value) {
    if constexpr (std::is_same_v<T, float>) {
        put_argument_word(rdram, ctx, n, std::bit_cast<uint32_t>(value));
    } else if constexpr (std::is_same_v<T, double>) {
        n += n & 1;
        const uint64_t bits = std::bit_cast<uint64_t>(value);
        put_argument_word(rdram, ctx, n, static_cast<uint32_t>(bits >> 32));
        put_argument_word(rdram, ctx, n, static_cast<uint32_t>(bits));
    } else {
        put_argument_word(rdram, ctx, n, static_cast<uint32_t>(value));
    }
}

template <typename... Args>
inline void put_arguments([[maybe_unused]] uint8_t* rdram, [[maybe_unused]] zirera_context* ctx, Args... args) {
    if constexpr (sizeof...(Args) > 0) {
        using First = std::tuple_element_t<0, std::tuple<Args...>>;
        static_assert(!std::is_floating_point_v<First>,
                      "a float first argument travels in f12 (and a second in f14): set them, then call_address");
        int n = 0;
        (put_argument(rdram, ctx, n, args), ...);
    }
}

} // namespace detail

// Calls with integer (or address) arguments and returns v0. Arguments five and later go to the
// caller's outgoing argument area from sp + 0x10, which the caller's GuestFrame must hold; floats
// after the first argument travel as their bits, doubles as two words at an even position.
template <typename... Args>
inline uint32_t call_with(uint8_t* rdram, zirera_context* ctx, uint32_t address, Args... args) {
    detail::put_arguments(rdram, ctx, args...);
    call_address(rdram, ctx, address);
    return result_u32(ctx);
}

// Calls with integer (or address) arguments and returns f0, for routines with a float result.
template <typename... Args>
inline float call_for_float(uint8_t* rdram, zirera_context* ctx, uint32_t address, Args... args) {
    call_with(rdram, ctx, address, args...);
    return float_result(ctx);
}

// Ends the program naming a guest word that was called through but names no function.
[[noreturn]] void unregistered_table_word(uint32_t word_address, uint32_t value);

// Calls the routine whose guest address is the word at `word_address` (routine tables, callbacks
// kept in records), with arguments as call_with takes them; returns v0. A word that names no
// registered function ends the program naming the word's address and its value.
template <typename... Args>
inline uint32_t call_table_word(uint8_t* rdram, zirera_context* ctx, uint32_t word_address, Args... args) {
    const uint32_t target = read_u32(rdram, word_address);
    zirera_func_t* function = zirera::find_function(target);
    if (function == nullptr) [[unlikely]] unregistered_table_word(word_address, target);
    detail::put_arguments(rdram, ctx, args...);
    function(rdram, ctx);
    return result_u32(ctx);
}

// A jump table of a translated routine: the routine's guest address, the table's guest address,
// and the case values it covers, first .. first + count - 1.
struct JumpTable {
    uint32_t routine;
    uint32_t table;
    uint32_t count;
    int32_t first = 0;
};

// Ends the program through switch_error, naming the routine and the table.
[[noreturn]] void jump_table_miss(const JumpTable& table);

// The case of a jump-table switch: `value` when the table covers it; any other value ends the
// program through switch_error. Use as `switch (jump_table_case(table, value)) { case ...: }`.
inline int32_t jump_table_case(const JumpTable& table, int32_t value) {
    if (static_cast<uint32_t>(value) - static_cast<uint32_t>(table.first) >= table.count) [[unlikely]] {
        jump_table_miss(table);
    }
    return value;
}

// Ends the program naming the guest address of a function-table entry not built yet.
[[noreturn]] void missing_function(uint32_t address);

// One stop per guest address, so that the table can point every unbuilt entry at its own stub.
template <uint32_t Address>
void missing_function_stub(uint8_t*, zirera_context*) {
    missing_function(Address);
}

} // namespace brelk::game
