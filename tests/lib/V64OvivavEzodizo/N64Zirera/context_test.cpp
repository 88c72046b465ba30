// Function lookup by guest address and the link tables of the recompiler context.
#include <gtest/gtest.h>

#include "n64zirera/context.hpp"

namespace N64Zirera::context_test {
namespace {

// Sections and functions built below are placed at this one address, so that several candidates
// compete for the same lookup.
constexpr uint32_t kTarget = 0x80400000;

// Section 0 (relocatable, current) spans [0x80400000, 0x80400100) unless moved.
Context make_sections(bool current_covers_target, int fixed_sections_with_function, bool current_has_function) {
    Context context;
    Section current;
    // When moved, section 0 spans [0x80000000, 0x80000100), which leaves the target outside it,
    // and any match must then come from another section.
    current.ram_addr = current_covers_target ? kTarget : 0x80000000;
    current.size = 0x100;
    current.relocatable = true;
    context.sections.push_back(current);
    auto add_function = [&](uint16_t section) {
        Function function;
        function.vram = kTarget;
        // One word is enough to give the function a body; a later test empties this vector to see
        // what a lookup does without one.
        function.words = {0};
        function.section_index = section;
        // The index is taken before the push below, when functions.size() is still the position
        // the new function will get. Swapping the two lines would register an index one too high.
        context.functions_by_vram[kTarget].push_back(context.functions.size());
        context.functions.push_back(function);
    };
    for (int i = 0; i < fixed_sections_with_function; ++i) {
        Section fixed;
        fixed.ram_addr = kTarget;
        fixed.size = 0x100;
        context.sections.push_back(fixed);
        add_function(static_cast<uint16_t>(context.sections.size() - 1));
    }
    // Added after the fixed sections' functions, so its index equals their count: with two fixed
    // functions at 0 and 1 it is 2, the index the first case below expects.
    if (current_has_function) add_function(0);
    return context;
}

TEST(ContextLookup, FindFunctionByVramAnswers) {
    struct Case {
        const char* name;
        bool covers;
        int fixed;
        bool in_current;
        FindFunctionResult expected;
        size_t expected_index;
    };
    const Case cases[] = {
        {"start in the current section wins over others", true, 2, true, FindFunctionResult::Found, 2},
        {"inside the current section without a start", true, 1, false, FindFunctionResult::InCurrentSectionNoStart, 0},
        {"two fixed sections", false, 2, false, FindFunctionResult::Ambiguous, 0},
        {"one fixed section", false, 1, false, FindFunctionResult::Found, 0},
        {"nothing anywhere", false, 0, false, FindFunctionResult::NotFound, 0},
    };
    for (const Case& c : cases) {
        const Context context = make_sections(c.covers, c.fixed, c.in_current);
        // 99 is no valid index here, so a lookup that reports Found without writing the index
        // fails the check.
        size_t index = 99;
        EXPECT_EQ(context.find_function_by_vram(0, kTarget, index), c.expected) << c.name;
        if (c.expected == FindFunctionResult::Found) {
            EXPECT_EQ(index, c.expected_index) << c.name;
        }
    }
}

TEST(ContextLookup, FunctionWithoutWordsMatchesOnlyInThe8FRegion) {
    Context context = make_sections(false, 1, false);
    context.functions[0].words.clear();
    size_t index = 0;
    EXPECT_EQ(context.find_function_by_vram(0, kTarget, index), FindFunctionResult::NotFound);

    // The function still has no words; only its address changes. The map needs its own entry for
    // the new address, since the lookup by address starts from that map and not from the
    // function's vram.
    context.functions[0].vram = 0x8F000000;
    context.functions_by_vram[0x8F000000].push_back(0);
    EXPECT_EQ(context.find_function_by_vram(0, 0x8F000000, index), FindFunctionResult::Found);
}

TEST(ContextLookup, LookupForAllCallsIsAlwaysAmbiguous) {
    // Section 0 covers the target and holds a function starting there, which is otherwise the
    // winning arrangement, so the Ambiguous answer comes from the flag alone.
    Context context = make_sections(true, 0, true);
    context.use_lookup_for_all_calls = true;
    size_t index = 0;
    EXPECT_EQ(context.find_function_by_vram(0, kTarget, index), FindFunctionResult::Ambiguous);
}

TEST(ContextLinks, DependenciesEventsAndImports) {
    Context context;
    EXPECT_TRUE(context.add_dependency("base"));
    // A repeated name is refused and must leave all three tables at one entry.
    EXPECT_FALSE(context.add_dependency("base"));
    EXPECT_EQ(context.dependencies.size(), 1u);
    EXPECT_EQ(context.dependency_events_by_name.size(), 1u);
    EXPECT_EQ(context.dependency_imports_by_name.size(), 1u);

    size_t first = 9, again = 9, other = 9;
    EXPECT_TRUE(context.add_dependency_event("on_frame", 0, first));
    EXPECT_TRUE(context.add_dependency_event("on_frame", 0, again));
    EXPECT_TRUE(context.add_dependency_event("on_start", 0, other));
    // Only dependency 0 exists, so index 1 is refused, and the check of `other` below also shows
    // that the refused call left its output at 1.
    EXPECT_FALSE(context.add_dependency_event("on_frame", 1, other));
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(again, 0u);
    EXPECT_EQ(other, 1u);

    EXPECT_TRUE(context.add_import_symbol("draw", 0));
    EXPECT_FALSE(context.add_import_symbol("draw", 1));
    EXPECT_EQ(context.dependency_imports_by_name[0].at("draw"), 0u);

    context.add_event_symbol("my_event");
    EXPECT_EQ(context.reference_symbols_by_name.at("my_event").section_index, SectionEvent);
    EXPECT_EQ(context.reference_symbols_by_name.at("my_event").symbol_index, 0u);
}

}  // namespace
} // namespace N64Zirera::context_test
