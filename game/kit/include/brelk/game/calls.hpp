// Calls between translated functions: direct calls by symbol, calls through a guest function
// address, and the stop for an entry of the function table whose function is not built yet.
#pragma once
#include <cstdint>

#include "brelk/game/registers.hpp"
#include "zirera/abi.h"
#include "zirera/traps.hpp"

extern "C" zirera_func_t* get_function(uint32_t address);

namespace brelk::game {

// Calls the function registered at a guest address (callbacks, routine tables, and neighbours
// reached by address). An address with no function ends the program in get_function.
inline void call_address(uint8_t* rdram, zirera_context* ctx, uint32_t address) {
    get_function(address)(rdram, ctx);
}

// Calls with integer arguments in a0..a3 and returns v0.
template <typename... Args>
inline uint32_t call_with(uint8_t* rdram, zirera_context* ctx, uint32_t address, Args... args) {
    static_assert(sizeof...(Args) <= 4, "further arguments travel on the guest stack");
    int n = 0;
    ((set_arg(ctx, n++, static_cast<uint32_t>(args))), ...);
    call_address(rdram, ctx, address);
    return result_u32(ctx);
}

// Ends the program naming the guest address of a function-table entry not built yet.
[[noreturn]] void missing_function(uint32_t address);

// One stop per guest address, so that the table can point every unbuilt entry at its own stub.
template <uint32_t Address>
void missing_function_stub(uint8_t*, zirera_context*) {
    missing_function(Address);
}

} // namespace brelk::game
