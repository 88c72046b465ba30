// Game hooks that need no running game: the open-bus value of raw reads past the ROM.
#include <gtest/gtest.h>

#include "brelk/hooks.hpp"

namespace {

TEST(GameHooks, RawReadPastTheRomGivesTheOpenBusPattern) {
    const struct {
        uint32_t address;
        uint32_t value;
    } cases[] = {{0x00FFB000u, 0xB000B002u}, {0x00FFB03Cu, 0xB03CB03Eu}, {0x0000FFFEu, 0xFFFE0000u}};
    for (const auto& c : cases) EXPECT_EQ(brelk::hooks::open_bus_value(c.address), c.value) << std::hex << c.address;
}

} // namespace
