// Hook and event dispatch: order across mods, context restoring, return values and bounds.
#include "zirera/mods/hooks.hpp"

#include <cstring>

#include "test_support.hpp"
#include "zirera/mods/context.hpp"
#include "zirera/runtime_state.hpp"
#include "zirera/sections.hpp"

namespace hooks_test {
using namespace zirera::mods;
using namespace mods_test;

namespace {

// Runs hooks and event callbacks through the dispatch tables and checks their order, the registers
// they see and the results they can read. The tables are process-wide, so a test sets the slot or
// event count, adds callbacks by mod index, sorts them by a context's mod order, dispatches, and
// clears up afterwards. Callbacks are plain function pointers that cannot capture anything, so
// they report through globals such as this one.
std::vector<std::string> calls;
uint64_t seen_r2 = 0;

// Logs r4 as it arrives and then spoils it. If the dispatcher did not restore the registers, the
// next callback would log 999 in place of the original value.
void mod_a_hook(uint8_t*, zirera_context* ctx) {
    calls.push_back("A:" + std::to_string(ctx->r4));
    ctx->r4 = 999;
}
void mod_b_hook(uint8_t*, zirera_context* ctx) {
    calls.push_back("B:" + std::to_string(ctx->r4));
    ctx->r4 = 555;
}
void read_s32(uint8_t* rdram, zirera_context* ctx) {
    zirerahook_get_return_s32(rdram, ctx);
    seen_r2 = ctx->r2;
}
// A hook that reaches another hooked function before reading its own result.
void nested_then_read(uint8_t* rdram, zirera_context* ctx) {
    zirera_context inner = *ctx;
    // Differs from the outer function's result, so a mix-up of the two shows: slot 1 reads 7, and
    // the read after it must give the outer value again.
    inner.r2 = 7;
    run_hook(rdram, &inner, 1);
    read_s32(rdram, ctx);
}

struct HookTables : ::testing::Test {
    ScratchFolder scratch;
    std::unique_ptr<ModContext> context;
    uint8_t rdram[16] = {};

    void SetUp() override {
        zirera::set_app_folder_path(scratch.path());
        context = std::make_unique<ModContext>();
        context->register_game("brelk64");
        context->set_mods_config_path(scratch / "mods.json");
        // A is opened first and gets index 0, B gets 1; the tests pass these numbers when they add
        // callbacks.
        for (const char* id : {"A", "B"}) {
            write_file(scratch / "mods" / id / "mod.json", manifest_json(id));
            std::string error_param;
            ASSERT_EQ(context->open_mod_from_folder(scratch / "mods" / id, error_param, {}, true), ModOpenError::Good);
        }
        // Sorting works from the context's mod order, so the order is set up before a test adds
        // callbacks.
        context->load_mods_config();
        calls.clear();
    }
    // The tables outlive the context, so without this the callbacks would still be there for the
    // next test.
    void TearDown() override {
        clear_hooks();
        clear_event_callbacks();
    }
};

TEST_F(HookTables, EntryHooksRunInModOrderAndReturnHooksInReverse) {
    set_hook_slot_count(2);
    set_hook_slot_return(1, true);
    // Slot 0 gets its callbacks as B, A, against the mod order, so the expected A, B can only come
    // from sorting. Slot 1 is a return slot and gets them as A, B but must run them as B, A.
    add_hook(0, 1, mod_b_hook);
    add_hook(0, 0, mod_a_hook);
    add_hook(1, 0, mod_a_hook);
    add_hook(1, 1, mod_b_hook);
    sort_hooks(*context);

    zirera_context ctx{};
    ctx.r4 = 1;
    run_hook(rdram, &ctx, 0);
    run_hook(rdram, &ctx, 1);
    // Each callback starts from the hooked function's registers, and they are restored after.
    EXPECT_EQ(calls, (std::vector<std::string>{"A:1", "B:1", "B:1", "A:1"}));
    EXPECT_EQ(ctx.r4, 1u);
}

TEST_F(HookTables, EventCallbacksRunInModOrderFromTheTriggerContext) {
    set_event_count(3);
    add_event_callback(2, 1, mod_b_hook);
    add_event_callback(2, 0, mod_a_hook);
    sort_event_callbacks(*context);
    zirera_context ctx{};
    ctx.r4 = 3;
    zirera_trigger_event(rdram, &ctx, 2);
    EXPECT_EQ(calls, (std::vector<std::string>{"A:3", "B:3"}));
    EXPECT_EQ(ctx.r4, 3u);

    zirera_context untouched{};
    // Event 0 has no callbacks. With a pattern in each byte, the comparison shows that triggering
    // it leaves the whole context alone.
    std::memset(&untouched, 0x5A, sizeof(untouched));
    zirera_context copy = untouched;
    zirera_trigger_event(rdram, &copy, 0);
    EXPECT_EQ(std::memcmp(&copy, &untouched, sizeof(copy)), 0);
}

TEST_F(HookTables, ReturnValueExportsReadTheHookedFunctionsResult) {
    zirera_context result{};
    // The low 32 bits are all ones, so each width shows how it is extended: s16 gives -1 and u16
    // gives 0xFFFF. Even u32 gives -1, because a 32-bit value is kept sign-extended in the 64-bit
    // register.
    result.r2 = 0xFFFFFFFFull;
    result.r3 = 0x80000001ull;
    double value = 1.5;
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    // A double is spread over two registers, the low word in f0 and the high word in f1. For 1.5
    // these are 0 and 0x3FF80000.
    result.f0.u32l = uint32_t(bits);
    result.f1.u32l = uint32_t(bits >> 32);

    struct Case {
        const char* name;
        zirera_func_t* read;
        int64_t r2;
    };
    // The exports write into the calling mod's context, so each is read inside the hook.
    static zirera_context seen;
    static zirera_func_t* current;
    set_hook_slot_count(1);
    set_hook_slot_return(0, true);
    add_hook(0, 0, +[](uint8_t* r, zirera_context* inner) {
        // Cleared first, so that the value has to come from the stored result and not from what
        // the register already held.
        inner->r2 = 0;
        current(r, inner);
        seen = *inner;
    });
    for (const Case& c : {Case{"s32", zirerahook_get_return_s32, -1}, Case{"u32", zirerahook_get_return_u32, -1},
                          Case{"ptr", zirerahook_get_return_ptr, -1}, Case{"u16", zirerahook_get_return_u16, 0xFFFF},
                          Case{"s16", zirerahook_get_return_s16, -1}, Case{"s8", zirerahook_get_return_s8, -1},
                          Case{"u8", zirerahook_get_return_u8, 0xFF}}) {
        SCOPED_TRACE(c.name);
        current = c.read;
        zirera_context ctx = result;
        run_hook(rdram, &ctx, 0);
        EXPECT_EQ(int64_t(seen.r2), c.r2);
    }

    // Replaces the callback in the existing entry. One run covers both exports, since the double
    // lands in f0 and f1 and the 64-bit integer in r2 and r3.
    hook_slots[0].entries[0].callback = +[](uint8_t* r, zirera_context* inner) {
        inner->f0.u64 = 0;
        inner->f1.u64 = 0;
        inner->r2 = inner->r3 = 0;
        zirerahook_get_return_double(r, inner);
        zirerahook_get_return_u64(r, inner);
        seen = *inner;
    };
    zirera_context ctx = result;
    run_hook(rdram, &ctx, 0);
    uint64_t read_bits = uint64_t(seen.f0.u32l) | (uint64_t(seen.f1.u32l) << 32);
    double read_value;
    std::memcpy(&read_value, &read_bits, sizeof(read_value));
    EXPECT_EQ(read_value, 1.5);
    EXPECT_EQ(int64_t(seen.r2), -1);
    EXPECT_EQ(int64_t(seen.r3), int64_t(int32_t(0x80000001u)));
}

TEST_F(HookTables, NestedHookDoesNotDisturbTheOuterResult) {
    set_hook_slot_count(2);
    add_hook(0, 0, nested_then_read);
    add_hook(1, 0, read_s32);
    zirera_context ctx{};
    ctx.r2 = 42;
    run_hook(rdram, &ctx, 0);
    EXPECT_EQ(seen_r2, 42u);
}

// With no hook running, the exports write zero instead of leaving the caller's 5 and 9 in place.
TEST(HookReturnValues, OutsideAnyHookReadZeros) {
    zirera_context ctx{};
    ctx.r2 = 5;
    ctx.f0.u32l = 9;
    zirerahook_get_return_u32(nullptr, &ctx);
    zirerahook_get_return_float(nullptr, &ctx);
    EXPECT_EQ(ctx.r2, 0u);
    EXPECT_EQ(ctx.f0.u32l, 0u);
}

TEST(HookBounds, SlotOrEventOutOfRangeEndsTheProgram) {
    // In this style the child process starts the test program anew and runs this test up to the
    // checked statement, so the setup lines before it are repeated there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    uint8_t rdram[4] = {};
    zirera_context ctx{};
    set_hook_slot_count(1);
    // One slot is registered, so index 1, equal to the count, is the first one out of range.
    EXPECT_EXIT(run_hook(rdram, &ctx, 1), ::testing::ExitedWithCode(1),
                "Hook slot 1 triggered, but only 1 hook slots have been registered!\n"
                "Encountered an error with loaded mods: hook slot out of bounds");
    clear_hooks();
    // Clearing the hooks also resets the count to 0, so even slot 0 is now out of range.
    EXPECT_EXIT(run_hook(rdram, &ctx, 0), ::testing::ExitedWithCode(1), "only 0 hook slots");
    set_event_count(2);
    EXPECT_EXIT(zirera_trigger_event(rdram, &ctx, 2), ::testing::ExitedWithCode(1),
                "Event 2 triggered, but only 2 events have been registered!\n"
                "Encountered an error with loaded mods: event index out of bounds");
    clear_event_callbacks();
}

// Mods import these functions by string, so the lookup checks that each name leads to the function
// of the same name.
TEST(HookReturnValues, RegisteredUnderTheirNames) {
    register_hook_return_api();
    EXPECT_EQ(zirera::get_base_export("zirerahook_get_return_double"), &zirerahook_get_return_double);
    EXPECT_EQ(zirera::get_base_export("zirerahook_get_return_s8"), &zirerahook_get_return_s8);
}

} // namespace
} // namespace hooks_test
