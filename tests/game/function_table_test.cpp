// The game's function table: its entries, the replacements at their addresses and the stop for an
// address without a function.
#include <set>

#include "brelk/game/function_table.hpp"
#include "game_fixture.hpp"
#include "vesper/replacements.hpp"
#include "zirera/sections.hpp"

extern "C" {
// C linkage and the type zirera_func_t let the tests compare these addresses directly with the
// pointers the table hands out.
zirera_func_t func_80001D04, func_8008B280, func_80090100, func_8000D474, func_80007B40, func_800849CC,
    func_800028D0, func_80003F00, func_8000CB08, func_8000C9B0;
}

namespace brelk::test::function_table_test {
namespace {

// The constructor registers the sections, sets up the function map and then loads the code, in
// that order, so lookups in the tests find a filled table. The loaded range is 0x9A050 bytes from
// 0x80001C00, ending at 0x8009BC50.
class FunctionTableTest : public GameTest {
protected:
    FunctionTableTest() {
        register_sections();
        zirera::init_function_map();
        zirera::load_overlays(0x1000, static_cast<int32_t>(0x80001C00u), 0x9A050);
    }
};

TEST_F(FunctionTableTest, EveryReplacementSitsAtItsGuestAddress) {
    for (const auto& replacement : vesper::replacement_table()) {
        EXPECT_EQ(get_function(replacement.guest_address), replacement.function) << replacement.name;
    }
}

TEST_F(FunctionTableTest, HoldsEveryNamedFunctionAndReplacement) {
    // The count is exact, so adding or removing a table entry means changing this number. Offset 0
    // below stands for the section's base address 0x80001C00.
    EXPECT_EQ(function_count(), 1361u);
    zirera::FuncEntry entry{};
    EXPECT_TRUE(zirera::get_func_entry(0, 0, entry));
    EXPECT_EQ(entry.offset, 0u);
}

TEST_F(FunctionTableTest, BuiltFunctionsSitAtTheirEntriesWhateverTheirParameterNames) {
    struct Case {
        uint32_t address;
        zirera_func_t* function;
    };
    const Case cases[] = {
        {0x80001D04, func_80001D04}, {0x8008B280, func_8008B280}, {0x80090100, func_80090100},
        {0x8000D474, func_8000D474}, {0x80007B40, func_80007B40}, {0x800849CC, func_800849CC},
        {0x800028D0, func_800028D0}, {0x80003F00, func_80003F00}, {0x8000CB08, func_8000CB08},
        {0x8000C9B0, func_8000C9B0},
    };
    for (const auto& c : cases) EXPECT_EQ(get_function(c.address), c.function) << std::hex << c.address;
}

TEST_F(FunctionTableTest, EntriesLieInAddressOrderEachEndingBeforeTheNext) {
    constexpr uint32_t section_size = 0x9A050;
    const auto entries = brelk::function_entries();
    ASSERT_EQ(entries.size(), function_count());
    std::set<zirera_func_t*> functions;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& e = entries[i];
        // The last entry has no successor, so the section's size bounds it instead.
        const uint32_t end = i + 1 < entries.size() ? entries[i + 1].offset : section_size;
        EXPECT_LT(e.offset, end) << "entry " << i << " at offset 0x" << std::hex << e.offset;
        // Gaps between entries are allowed, overlaps are not. The strict comparison above also
        // rejects two entries at the same offset.
        EXPECT_LE(e.offset + e.size, end) << "entry at offset 0x" << std::hex << e.offset << " overlaps the next";
        EXPECT_TRUE(functions.insert(e.func).second)
            << "entry at offset 0x" << std::hex << e.offset << " repeats a function";
    }
}

TEST_F(FunctionTableTest, EntriesCarryTheGuestSizesOfTheirParts) {
    // Sizes given in decimal, as one size for several functions, and as a list of sizes.
    const struct {
        // Two of the cases touch: 0x80040D2C plus 0x10C is 0x80040E38, the address of its
        // neighbour in the list.
        uint32_t address;
        uint32_t size;
    } cases[] = {
        {0x80059F50, 384}, {0x8005A474, 12},  {0x80040E38, 0x10C}, {0x80040D2C, 0x10C},
        {0x800637C0, 8},   {0x80065A44, 24},  {0x800680E8, 16},    {0x80018F20, 0x124},
    };
    zirera::FuncEntry entry{};
    for (const auto& c : cases) {
        // Entries are looked up by section offset, so 0x80059F50 becomes 0x58350. The assertion
        // ends the test on a failed lookup, before the size left from the previous case could be
        // compared.
        ASSERT_TRUE(zirera::get_func_entry(0, c.address - 0x80001C00u, entry)) << std::hex << c.address;
        EXPECT_EQ(entry.size, c.size) << std::hex << c.address;
    }
}

// Every entry is built now: an address between two entries has no function, and asking for one
// stops naming it.
TEST_F(FunctionTableTest, AnAddressOutsideTheTableStopsNamingIt) {
    // The call ends the process, so it runs as a death test in a child process. The address lies
    // inside the loaded range, which shows that being loaded is not enough: an entry must start
    // exactly there.
    EXPECT_EXIT(get_function(0x80077F00), ::testing::ExitedWithCode(1), "Failed to find function at 0x80077F00");
}

} // namespace
} // namespace brelk::test::function_table_test
