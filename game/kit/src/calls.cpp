// The kit's fatal stops: an entry of the function table not built yet, a call through a guest
// word that names no function, and a jump-table index outside its table. A stop comes on a guest
// thread while the runtime's threads run: it ends the process at once, without the static
// destructors that would meet those threads still joinable, once its message has left the
// streams (as the runtime's own traps do).
#include "brelk/game/calls.hpp"

#include <cstdio>

#include "platform/process.hpp"

namespace brelk::game {

namespace {

[[noreturn]] void stop() { platform::quick_exit(1); }

} // namespace

void missing_function(uint32_t address) {
    std::fprintf(stderr, "Translated function at 0x%08X is not built\n", address);
    stop();
}

void unregistered_table_word(uint32_t word_address, uint32_t value) {
    std::fprintf(stderr, "Call through the guest word at 0x%08X: 0x%08X is not a registered function\n", word_address,
                 value);
    stop();
}

void jump_table_miss(const JumpTable& table) {
    char name[16];
    std::snprintf(name, sizeof name, "func_%08X", table.routine);
    switch_error(name, table.routine, table.table);
}

} // namespace brelk::game
