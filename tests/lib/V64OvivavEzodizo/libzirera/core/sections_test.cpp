// Function lookup: the map built from the section table, section queries and export registries.
#include <gtest/gtest.h>

#include "zirera/sections.hpp"

namespace sections_test {
namespace {

// The three stubs tell callers which of them ran by the marker they leave in r2, the register in
// which MIPS code returns its result. They ignore memory, so call() can pass a null pointer for
// it.
void func_a0(uint8_t*, zirera_context* ctx) { ctx->r2 = 0xA0; }
void func_a1(uint8_t*, zirera_context* ctx) { ctx->r2 = 0xA1; }
void func_b0(uint8_t*, zirera_context* ctx) { ctx->r2 = 0xB0; }

// Two sections registered out of ROM order, as the lookup must sort them.
class FunctionLookup : public ::testing::Test {
protected:
    // The tables must be registered before init_function_map, which builds the lookup from them.
    // They are members because the library is handed pointers into them.
    void SetUp() override {
        funcs_a[0] = {func_a0, 0x00, 0x40};
        funcs_a[1] = {func_a1, 0x40, 0xC0};
        funcs_b[0] = {func_b0, 0x10, 0x20};
        // The fields are ROM address, link address, size, functions with their count, relocations
        // with their count, and index. This section sits first in the array but has the higher ROM
        // address, so after sorting it is position 1 and the next one position 0.
        sections[0] = {0x2000, 0x80100000, 0x80, funcs_b, 1, nullptr, 0, 1};
        sections[1] = {0x1000, 0x80001C00, 0x100, funcs_a, 2, relocs, 1, 0};
        zirera::register_overlays({sections, 2, 2}, {index_entries, 1});
        zirera::init_function_map();
    }
    static int32_t call(uint32_t address) {
        zirera_context ctx{};
        get_function(address)(nullptr, &ctx);
        return static_cast<int32_t>(ctx.r2);
    }

    zirera::FuncEntry funcs_a[2];
    zirera::FuncEntry funcs_b[1];
    zirera::RelocEntry relocs[1] = {{0x10, 4, 0, 0x20}};
    zirera::SectionTableEntry sections[2];
    int32_t index_entries[1] = {-1};
};

TEST_F(FunctionLookup, LoadedSectionsAreFoundAtTheirLoadAddress) {
    // The range covers both sections, and each keeps its distance from the range start: section
    // 0x2000 lies 0x1000 after 0x1000, so it lands at 0x80002C00 and func_b0, at offset 0x10, at
    // 0x80002C10.
    zirera::load_overlays(0x1000, static_cast<int32_t>(0x80001C00), 0x100000);
    EXPECT_EQ(call(0x80001C00), 0xA0);
    EXPECT_EQ(call(0x80001C40), 0xA1);
    EXPECT_EQ(call(0x80002C10), 0xB0);
    EXPECT_EQ(zirera::get_code_sections_by_rom().at(0x1000), 0);
    EXPECT_EQ(zirera::get_code_sections_by_rom().at(0x2000), 1);
}

TEST_F(FunctionLookup, RangeThatOnlyPartlyCoversASectionLoadsNothingOfIt) {
    // The range ends at ROM 0x2040. The section at 0x1000 with 0x100 bytes fits; the one at 0x2000
    // needs 0x2080, so it keeps its link address 0x80100000.
    zirera::load_overlays(0x1000, static_cast<int32_t>(0x90000000), 0x1040);
    EXPECT_EQ(call(0x90000040), 0xA1);
    EXPECT_EQ(zirera::get_section_ram_addr(0), 0x90000000u);
    EXPECT_EQ(zirera::get_section_ram_addr(1), 0x80100000u);
}

TEST_F(FunctionLookup, SectionQueriesStayInsideTheSection) {
    // Lookup wants the exact start of a function: offset 0x20 lies inside func_a0 and gives null.
    // 0x100 and 0x80 are the first offsets past their sections, and position 2 is past the
    // two-entry table.
    const struct {
        uint16_t position;
        uint32_t offset;
        zirera_func_t* expected;
    } cases[] = {
        {0, 0x00, func_a0}, {0, 0x40, func_a1}, {0, 0x20, nullptr},  {0, 0x100, nullptr},
        {1, 0x10, func_b0}, {1, 0x80, nullptr}, {2, 0x00, nullptr},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(zirera::get_section_function(c.position, c.offset), c.expected)
            << c.position << " 0x" << std::hex << c.offset;
    }
    zirera::FuncEntry entry{};
    ASSERT_TRUE(zirera::get_func_entry(0, 0x40, entry));
    EXPECT_EQ(entry.size, 0xC0u);
    // This query takes an address, not an offset: 0x80100010 minus the link address 0x80100000 is
    // 0x10, the start of func_b0.
    EXPECT_EQ(zirera::get_function_by_section_rom(0x2000, 0x80100010), func_b0);
    EXPECT_EQ(zirera::get_function_by_section_rom(0x3000, 0x80100010), nullptr);
    EXPECT_EQ(zirera::get_section_relocs(0).count, 1u);
    EXPECT_EQ(zirera::get_section_relocs(0).relocs, relocs);
    EXPECT_EQ(zirera::get_section_relocs(5).relocs, nullptr);
    EXPECT_EQ(zirera::get_section_relocs(5).count, 0u);
}

TEST_F(FunctionLookup, SetFunctionReplacesAnEntry) {
    zirera::load_overlays(0x1000, static_cast<int32_t>(0x80001C00), 0x100000);
    zirera::set_function(0x80001C00, func_b0);
    EXPECT_EQ(call(0x80001C00), 0xB0);
}

TEST_F(FunctionLookup, FindFunctionGivesNullWhereNoFunctionIsRegistered) {
    zirera::load_overlays(0x1000, static_cast<int32_t>(0x80001C00), 0x100000);
    // No section covers this address, so set_function can add an entry as well as replace one.
    zirera::set_function(0x80300000, func_b0);
    EXPECT_EQ(zirera::find_function(0x80001C40), func_a1);
    EXPECT_EQ(zirera::find_function(0x80300000), func_b0);
    // Four bytes into func_a0. Where get_function would end the program, find_function answers
    // null, so callers can use it to probe.
    EXPECT_EQ(zirera::find_function(0x80001C04), nullptr);
    EXPECT_EQ(zirera::find_function(0), nullptr);
}

// The pointers serve as numbers for sorting and comparing; calling one would jump to an arbitrary
// address.
zirera_func_t* host_at(uintptr_t address) { return reinterpret_cast<zirera_func_t*>(address); }

// Host functions at made-up addresses (never called); entries out of offset and address order.
TEST(FunctionIndex, PatchabilityNeedsOneRegistrationAndRoomBeforeTheNextFunction) {
    zirera::FuncEntry first[] = {{host_at(0x20000), 0x80, 4}, {host_at(0x10010), 0x40, 4}, {host_at(0x10000), 0x00, 4}};
    zirera::FuncEntry second[] = {{host_at(0x20000), 0x10, 4}, {host_at(0x30008), 0x20, 4}};
    zirera::SectionTableEntry sections[2] = {{0x1000, 0x80001000, 0x100, first, 3, nullptr, 0, 0},
                                             {0x2000, 0x80002000, 0x100, second, 2, nullptr, 0, 1}};
    zirera::register_overlays({sections, 2, 2}, {nullptr, 0});
    // Sorted, the addresses are 0x10000, 0x10010, 0x20000 and 0x30008. From 0x10000 to the next
    // there are 16 bytes, so 16 fit and 17 do not. 0x20000 is registered by both sections and is
    // refused even for size 0. 0x30008 has no registered function after it to bound its room.
    // 0x40000 and null are not registered.
    const struct {
        uintptr_t address;
        std::size_t size;
        bool patchable;
    } cases[] = {
        {0x10000, 16, true},  {0x10000, 17, false}, {0x10010, 0x100, true}, {0x20000, 4, false},
        {0x20000, 0, false},  {0x30008, 4, false},  {0x40000, 4, false},    {0, 4, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(zirera::host_function_patchable(host_at(c.address), c.size), c.patchable)
            << std::hex << c.address << " + " << c.size;
    }
    zirera::FuncEntry entry{};
    // The entries stand in the order 0x80, 0x40, 0x00, so finding each by offset shows that the
    // lookup does not rely on the table's order.
    ASSERT_TRUE(zirera::get_func_entry(0, 0x40, entry));
    EXPECT_EQ(entry.func, host_at(0x10010));
    ASSERT_TRUE(zirera::get_func_entry(0, 0x80, entry));
    EXPECT_EQ(entry.func, host_at(0x20000));
    EXPECT_FALSE(zirera::get_func_entry(0, 0x10, entry));
    ASSERT_TRUE(zirera::get_func_entry(1, 0x20, entry));
    EXPECT_EQ(entry.func, host_at(0x30008));
    // The tables are locals of this test; they are unregistered before they go out of scope so
    // that the library keeps no pointer to them.
    zirera::register_overlays({nullptr, 0, 0}, {nullptr, 0});
}

TEST(FunctionIndex, OfFunctionsSharingAnOffsetTheFirstInTheTableIsFound) {
    // Two entries share offset 0x40, and the one listed earlier, at 0x10000, has to win. An index
    // that sorts by offset must therefore keep the table order among equals.
    zirera::FuncEntry funcs[] = {{host_at(0x30000), 0x20, 4}, {host_at(0x10000), 0x40, 4}, {host_at(0x20000), 0x40, 8}};
    zirera::SectionTableEntry sections[1] = {{0x1000, 0x80001000, 0x100, funcs, 3, nullptr, 0, 0}};
    zirera::register_overlays({sections, 1, 1}, {nullptr, 0});
    zirera::init_function_map();
    zirera::FuncEntry entry{};
    ASSERT_TRUE(zirera::get_func_entry(0, 0x40, entry));
    EXPECT_EQ(entry.func, host_at(0x10000));
    zirera::register_overlays({nullptr, 0, 0}, {nullptr, 0});
    // The map was built from the made-up addresses, so it is rebuilt from the empty table as well.
    zirera::init_function_map();
}

using FunctionLookupDeathTest = FunctionLookup;

TEST_F(FunctionLookupDeathTest, MissEndsTheProgramWithTheAddress) {
    zirera::load_overlays(0x1000, static_cast<int32_t>(0x80001C00), 0x100000);
    // The address is inside func_a0 but not its start. The anchors demand that this line is the
    // whole error output.
    EXPECT_EXIT(get_function(0x80001C04), ::testing::ExitedWithCode(1), "^Failed to find function at 0x80001C04\n$");
}

TEST(BaseExports, FirstRegistrationOfANameWins) {
    // Both calls use one name; the second is ignored and the first function stays. The two export
    // registries are queried separately, and an unknown name gives null, or -1 for an event.
    zirera::register_base_export("test_export", func_a0);
    zirera::register_base_export("test_export", func_a1);
    EXPECT_EQ(zirera::get_base_export("test_export"), func_a0);
    EXPECT_EQ(zirera::get_base_export("test_missing"), nullptr);
    EXPECT_EQ(zirera::get_ext_base_export("test_missing"), nullptr);
    EXPECT_EQ(zirera::num_base_events(), 0u);
    EXPECT_EQ(zirera::get_base_event_index("anything"), -1);
    EXPECT_TRUE(zirera::get_patched_functions().empty());
}

} // namespace
} // namespace sections_test
