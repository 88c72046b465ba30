// Guest-memory byte order, register access, guest frames, calls, jump tables, records, host
// hooks and the MIPS conversions of the kit.
#include <cfenv>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "game_fixture.hpp"

namespace brelk::test {
namespace {

using namespace brelk::game;

using KitTest = GameTest;

// The unaligned read starts one byte in and crosses a word boundary, taking 34 56 78 from the
// first word and 9A from the second. The signed read of 0x9A gives -102.
TEST_F(KitTest, GuestBytesHalfwordsAndWordsShareOneBigEndianView) {
    plant(0x80100000, {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0});
    EXPECT_EQ(read_u32(rdram(), 0x80100000), 0x12345678u);
    EXPECT_EQ(read_u16(rdram(), 0x80100000), 0x1234u);
    EXPECT_EQ(read_u16(rdram(), 0x80100002), 0x5678u);
    EXPECT_EQ(read_u8(rdram(), 0x80100001), 0x34u);
    EXPECT_EQ(read_s8(rdram(), 0x80100004), static_cast<int8_t>(0x9A));
    EXPECT_EQ(read_u64(rdram(), 0x80100000), 0x123456789ABCDEF0ull);
    EXPECT_EQ(read_u32_unaligned(rdram(), 0x80100001), 0x3456789Au);
}

// 1.5 has the bits 0x3FF8000000000000, and its high word belongs at the lower address. Guest code
// that loads a double as two words depends on this order.
TEST_F(KitTest, DoublesLieHighWordFirst) {
    write_f64(rdram(), 0x80100010, 1.5);
    EXPECT_EQ(read_u32(rdram(), 0x80100010), 0x3FF80000u);
    EXPECT_EQ(read_u32(rdram(), 0x80100014), 0u);
    EXPECT_EQ(read_f64(rdram(), 0x80100010), 1.5);
    write_f32(rdram(), 0x80100020, -2.0f);
    EXPECT_EQ(read_u32(rdram(), 0x80100020), 0xC0000000u);
}

// Bit 31 of 0x80001234 is set, so the upper half of the 64-bit register must fill with ones. The
// u() accessor gives back the plain 32-bit address.
TEST_F(KitTest, RegistersHoldSignExtendedWords) {
    Regs r{ctx()};
    r.a0() = 0x80001234u;
    EXPECT_EQ(ctx()->r4, 0xFFFFFFFF80001234ull);
    EXPECT_EQ(r.a0().u(), 0x80001234u);
    set_result(ctx(), -1);
    EXPECT_EQ(result_s32(ctx()), -1);
}

// Incoming arguments are found relative to the caller's sp, outgoing ones relative to the lowered
// sp. Argument 4 therefore lies at caller_sp + 0x10 on the way in and at caller_sp - 0x28 + 0x10
// on the way out. The closing brace ends the frame, which must restore sp.
TEST_F(KitTest, GuestFrameGivesAddressableLocalsAndRestoresSp) {
    uint32_t caller_sp = static_cast<uint32_t>(ctx()->r29);
    write_u32(rdram(), caller_sp + 0x10, 77);
    {
        GuestFrame frame(rdram(), ctx(), 0x28);
        EXPECT_EQ(static_cast<uint32_t>(ctx()->r29), caller_sp - 0x28);
        EXPECT_EQ(frame.incoming_arg(4), 77u);
        EXPECT_EQ(frame.home_slot(1), caller_sp + 4);
        frame.set_outgoing_arg(4, 5);
        EXPECT_EQ(read_u32(rdram(), caller_sp - 0x28 + 0x10), 5u);
    }
    EXPECT_EQ(static_cast<uint32_t>(ctx()->r29), caller_sp);
}

TEST_F(KitTest, CallsThroughAnAddressReachTheFakeAndRecordArguments) {
    fakes_.fake_returning(0x80012340, 9);
    EXPECT_EQ(call_with(rdram(), ctx(), 0x80012340, 1u, 2u), 9u);
    auto calls = fakes_.calls_to(0x80012340);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].a0, 1u);
    EXPECT_EQ(calls[0].a1, 2u);
}

TEST_F(KitTest, FloatRegistersNameSinglesAndDoublesInBothFloatModes) {
    FloatRegs fr{ctx()};
    fr.f20() = 1.5f;
    fr.f21() = -2.0f;  // FR clear: the high half of f20's slot
    EXPECT_EQ(ctx()->f20.fl, 1.5f);
    EXPECT_EQ(ctx()->f20.fh, -2.0f);
    EXPECT_EQ(fr.f21().s(), -2.0f);
    // Assigning one register to another must copy the single it holds, not make both names refer
    // to the same register. The bits of 1.5f are 0x3FC00000.
    fr.f22() = fr.f20();
    EXPECT_EQ(ctx()->f22.u32l, 0x3FC00000u);
    fr.f24().set_d(2.5);
    EXPECT_EQ(ctx()->f24.d, 2.5);
    EXPECT_EQ(fr.f24().d_bits(), 0x4004000000000000ull);
    ctx()->f_odd = zirera::odd_float_pointer(ctx(), true);  // FR set: every register its own slot
    fr.f21() = 3.0f;
    EXPECT_EQ(ctx()->f21.fl, 3.0f);
    // With its own slot, f21 no longer touches the high half of f20, which still holds the earlier
    // -2.
    EXPECT_EQ(ctx()->f20.fh, -2.0f);
    EXPECT_EQ(static_cast<float>(fr.f21()), 3.0f);
}

TEST_F(KitTest, SavedFloatRegistersBringBackF20ToF30AfterACalleeChangesThem) {
    fakes_.fake(0x80012340, [](uint8_t*, zirera_context* c) {
        // Indexing from f0 relies on the float registers lying one after another in the context.
        // The register number added to the pattern makes each value distinct: f20 gets the ending
        // 0x14 and f18 the ending 0x12.
        for (int n = 18; n < 32; ++n) (&c->f0)[n].u64 = 0xBADBADBADBAD0000ull + static_cast<uint64_t>(n);
    });
    for (int n = 18; n < 32; ++n) (&ctx()->f0)[n].d = 100.0 + n;
    {
        SavedFloatRegisters saved(ctx());
        call_address(rdram(), ctx(), 0x80012340);
        // Inside the scope the callee's value is still visible; the saved registers come back when
        // the scope ends.
        EXPECT_EQ(ctx()->f20.u64, 0xBADBADBADBAD0014ull);
    }
    for (int n = 20; n <= 30; ++n) EXPECT_EQ((&ctx()->f0)[n].d, 100.0 + n) << "f" << n;
    EXPECT_EQ(ctx()->f18.u64, 0xBADBADBADBAD0012ull);  // not callee-saved: left as the callee made it
}

// The first call shows the plain conversions: 2.5f goes as 0x40200000, and the 16-bit -3 is
// sign-extended to 0xFFFFFFFD. Words five and six go to the stack.
TEST_F(KitTest, CallsPassFurtherArgumentsOnTheCallersStackAndFloatsAsBits) {
    fakes_.fake_returning(0x80012340, 9);
    // The frame reserves stack space for the outgoing words, which reach up to sp + 0x1C, so they
    // do not overwrite what the caller keeps above its sp.
    GuestFrame frame(rdram(), ctx(), 0x30);
    EXPECT_EQ(call_with(rdram(), ctx(), 0x80012340, 1u, 2.5f, int16_t{-3}, 4u, 5u, -6), 9u);
    EXPECT_EQ(call_with(rdram(), ctx(), 0x80012340, 7u, 1.5), 9u);
    // Three words fill a0 to a2. The double may not start at the odd word 3, so a3 is skipped and
    // words 4 and 5 hold it; the last argument then becomes word 6.
    EXPECT_EQ(call_with(rdram(), ctx(), 0x80012340, 1u, 2u, 3u, -0.5, 8u), 9u);
    const auto calls = fakes_.calls_to(0x80012340);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].a0, 1u);
    EXPECT_EQ(calls[0].a1, 0x40200000u);
    EXPECT_EQ(calls[0].a2, 0xFFFFFFFDu);
    EXPECT_EQ(calls[0].a3, 4u);
    EXPECT_EQ(calls[0].stack[0], 5u);
    EXPECT_EQ(calls[0].stack[1], 0xFFFFFFFAu);
    // A double takes an even pair of words: a2/a3, or the stack after a third word.
    EXPECT_EQ(calls[1].a2, 0x3FF80000u);
    EXPECT_EQ(calls[1].a3, 0u);
    EXPECT_EQ(calls[2].arg(4), 0xBFE00000u);
    EXPECT_EQ(calls[2].arg(5), 0u);
    EXPECT_EQ(calls[2].arg(6), 8u);
    EXPECT_EQ(read_u32(rdram(), frame.sp() + 0x18), 8u);  // argument 7 at the caller's sp + 0x18
}

// The address is taken from guest memory at the time of the call, so the planted word alone
// decides which function runs.
TEST_F(KitTest, ACallThroughATableWordReachesTheFunctionTheWordNames) {
    fakes_.fake(0x80012340, [](uint8_t*, zirera_context* c) { set_result(c, arg_u32(c, 0) + arg_u32(c, 1)); });
    plant_word(0x80100010, 0x80012340);
    EXPECT_EQ(call_table_word(rdram(), ctx(), 0x80100010, 40u, 2u), 42u);
    EXPECT_EQ(fakes_.calls_to(0x80012340).size(), 1u);
}

TEST_F(KitTest, ACallThroughATableWordNamingNoFunctionEndsTheProgramNamingTheWord) {
    const struct {
        uint32_t value;
        const char* message;
    } cases[] = {
        {0, "Call through the guest word at 0x80100010: 0x00000000 is not a registered function"},
        {0x80012344, "Call through the guest word at 0x80100010: 0x80012344 is not a registered function"},
    };
    // A function is registered at 0x80012340, yet the word 0x80012344 must still be refused: an
    // address inside or near a routine does not count as its entry.
    fakes_.fake(0x80012340);
    for (const auto& c : cases) {
        plant_word(0x80100010, c.value);
        EXPECT_EXIT(call_table_word(rdram(), ctx(), 0x80100010), ::testing::ExitedWithCode(1), c.message);
    }
}

TEST_F(KitTest, AStopOnAGuestThreadEndsWithItsStatusWhileOtherThreadsRun) {
    // A static object that owns a running thread: the static destructors of an ordinary exit
    // would end the process with std::terminate instead of status 1, and lose the message.
    plant_word(0x80100010, 0);
    // The thread is started inside the tested statement, so it belongs to the child process that
    // is meant to end. Its 30-second sleep keeps it running when the stop comes.
    EXPECT_EXIT(
        {
            static std::thread running([] { std::this_thread::sleep_for(std::chrono::seconds(30)); });
            call_table_word(rdram(), ctx(), 0x80100010);
        },
        ::testing::ExitedWithCode(1), "is not a registered function");
}

// A routine with a jump table over the cases 3..6 at 0x800A1230.
constexpr JumpTable test_table{0x80012340, 0x800A1230, 4, 3};
// The labels are the values themselves, 3 to 6, not indices counted from zero. A value outside the
// table ends the program inside jump_table_case, so the default is not reached for it.
int32_t switch_on(int32_t value) {
    switch (jump_table_case(test_table, value)) {
    case 3: return 30;
    case 4: return 40;
    case 5: return 50;
    case 6: return 60;
    default: return -1;
    }
}

TEST(KitJumpTable, AnIndexInsideTheTableDispatchesToItsCase) {
    EXPECT_EQ(switch_on(3), 30);
    EXPECT_EQ(switch_on(6), 60);
}

TEST(KitJumpTable, AnIndexOutsideTheTableReachesSwitchErrorWithTheRoutineAndTheTable) {
    // 2 and 7 lie just outside either end. INT32_MIN is included because subtracting the first
    // case, 3, from it does not fit a signed word, so a careless index calculation could wrap.
    for (int32_t value : {2, 7, -1, INT32_MIN, INT32_MAX}) {
        // The exit check matches what the child writes to stderr, so the message printed on stdout
        // has to be redirected. The ^ and $ demand that nothing else is printed.
        EXPECT_EXIT(with_stdout_on_stderr([value] { switch_on(value); }), ::testing::ExitedWithCode(1),
                    "^Switch-case out of bounds in func_80012340 at 0x80012340 for jump table at 0x800A1230\n$")
            << value;
    }
}

// Record 2 starts at 0x80100100 + 2 * 0x20 = 0x80100140. Bytes are planted raw and read back
// through the typed fields, and the other way round, so a wrong width or sign cannot cancel itself
// out.
TEST_F(KitTest, GuestRecordsAreReadAtTheirWidthAndSignedness) {
    constexpr RecordArray records{0x80100100, 0x20, 4};
    constexpr Field<int16_t> offset_x{0x06};
    constexpr Field<uint8_t> flag{0x09};
    constexpr Field<float> speed{0x0C};
    constexpr Field<double> distance{0x10};
    constexpr Global<int8_t> mode{0x80100003};
    const uint32_t record = records.at(2);
    EXPECT_EQ(record, 0x80100140u);
    plant(record + offset_x, {0xFF, 0xFE});
    plant(record + flag, {0x81});
    set(rdram(), record, speed, -1.25f);
    set(rdram(), record, distance, 3.0);
    plant(mode, {0xF0});
    EXPECT_EQ(get(rdram(), record, offset_x), -2);
    EXPECT_EQ(read_u16(rdram(), 0x80100146), 0xFFFEu);
    // The same kind of byte reads differently by type: the unsigned 0x81 stays 129, while the
    // signed 0xF0 of the global below becomes -16.
    EXPECT_EQ(get(rdram(), record, flag), 0x81u);
    EXPECT_EQ(read_u32(rdram(), record + 0x0C), 0xBFA00000u);
    EXPECT_EQ(read_u32(rdram(), record + 0x10), 0x40080000u);
    EXPECT_EQ(get(rdram(), record, distance), 3.0);
    EXPECT_EQ(get(rdram(), mode), -16);
    set(rdram(), mode, int8_t{5});
    EXPECT_EQ(read_u8(rdram(), 0x80100003), 5u);
}

int idle_yields = 0;
// The result of 77 shows that the hook was given the caller's own register context.
void count_idle_yield(uint8_t*, zirera_context* ctx) {
    ++idle_yields;
    set_result(ctx, 77);
}

TEST_F(KitTest, TheIdleYieldRunsTheShellsHookAndNothingWithoutOne) {
    idle_yields = 0;
    // With no hook set, yielding must simply return.
    set_host_hooks({});
    idle_yield(rdram(), ctx());
    EXPECT_EQ(idle_yields, 0);
    set_host_hooks({.idle_yield = count_idle_yield});
    idle_yield(rdram(), ctx());
    idle_yield(rdram(), ctx());
    // The hooks are shared by the whole process, so this one is removed before other tests run.
    set_host_hooks({});
    EXPECT_EQ(idle_yields, 2);
    EXPECT_EQ(result_u32(ctx()), 77u);
}

struct WordCase {
    double value;
    RoundingMode mode;
    int32_t expected;
};

// Ties go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. NaN, both infinities and values out
// of range all give 0x7FFFFFFF, even the negative ones, where a C++ cast would be undefined. The
// range applies after rounding, so 2147483647.9 cut toward zero still fits.
TEST(KitConversions, FloatToWordGivesMipsResultsForEveryInput) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const WordCase cases[] = {
        {2.5, RoundingMode::Nearest, 2},       {3.5, RoundingMode::Nearest, 4},
        {-2.5, RoundingMode::Nearest, -2},     {-1.7, RoundingMode::TowardZero, -1},
        {-1.2, RoundingMode::Down, -2},        {1.2, RoundingMode::Up, 2},
        {nan, RoundingMode::Nearest, 0x7FFFFFFF}, {inf, RoundingMode::TowardZero, 0x7FFFFFFF},
        {-inf, RoundingMode::TowardZero, 0x7FFFFFFF}, {3e9, RoundingMode::TowardZero, 0x7FFFFFFF},
        {-2147483648.0, RoundingMode::TowardZero, INT32_MIN}, {2147483647.9, RoundingMode::TowardZero, INT32_MAX},
        {-2147483649.0, RoundingMode::TowardZero, 0x7FFFFFFF},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_word(c.value, c.mode), c.expected) << c.value;
    }
}

TEST(KitConversions, CvtFollowsTheFcsrRoundingMode) {
    // set_fcsr returns the previous control word, which has to be put back because the rounding
    // mode outlasts the call. 2.9 then rounds to 3 again.
    uint32_t old = set_fcsr(static_cast<uint32_t>(RoundingMode::TowardZero));
    EXPECT_EQ(cvt_w(2.9f), 2);
    set_fcsr(old);
    EXPECT_EQ(cvt_w(2.9f), 3);
}

// A negative result is not wrapped: -2.0 gives all ones rather than 0xFFFFFFFE, while -0.5 is cut
// to 0 first and stays valid. 4294967295.9 gives the same bits as a legitimate result, so a caller
// cannot tell it from a failed conversion.
TEST(KitConversions, UnsignedCastTruncatesAndWhatNeitherPathTakesBecomesAllOnes) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double value;
        uint32_t expected;
    } cases[] = {
        {3.9, 3u},          {-2.0, 0xFFFFFFFFu},          {-0.5, 0u},
        {3000000000.0, 3000000000u}, {2147483648.0, 0x80000000u}, {4294967295.9, 0xFFFFFFFFu},
        {4294967296.0, 0xFFFFFFFFu}, {-2147483649.0, 0xFFFFFFFFu}, {-3e9, 0xFFFFFFFFu},
        {nan, 0xFFFFFFFFu},  {inf, 0xFFFFFFFFu},            {-inf, 0xFFFFFFFFu},
    };
    for (const auto& c : cases) EXPECT_EQ(trunc_unsigned(c.value), c.expected) << c.value;
    EXPECT_EQ(trunc_unsigned(-1.0e10f), 0xFFFFFFFFu);
    // The 64-bit conversion answers NaN in the same way, with its own largest value.
    EXPECT_EQ(to_long(nan, RoundingMode::Nearest), INT64_MAX);
}

TEST(KitConversions, DoubleToSingleOverflowFollowsTheRoundingMode) {
    const float inf = std::numeric_limits<float>::infinity();
    const float big = std::numeric_limits<float>::max();
    // This excess is far less than half a step of a single at that size, so rounding to nearest
    // must return the largest single, not infinity.
    const double just_above = static_cast<double>(big) * (1.0 + 1e-9);
    const struct {
        RoundingMode mode;
        double value;
        float expected;
    } cases[] = {
        {RoundingMode::Nearest, 1e300, inf},       {RoundingMode::Nearest, -1e300, -inf},
        {RoundingMode::Nearest, just_above, big},   {RoundingMode::TowardZero, 1e300, big},
        {RoundingMode::TowardZero, -1e300, -big},   {RoundingMode::Up, -1e300, -big},
        {RoundingMode::Up, 1e300, inf},             {RoundingMode::Down, 1e300, big},
        {RoundingMode::Down, -1e300, -inf},
    };
    // A directed mode reaches infinity just on the side it rounds toward: Up turns 1e300 into
    // infinity but stops -1e300 at the lowest finite single. The old mode is restored after each
    // case, so the checks after the loop run in the original one.
    for (const auto& c : cases) {
        uint32_t old = set_fcsr(static_cast<uint32_t>(c.mode));
        EXPECT_EQ(to_single(c.value), c.expected) << c.value << " mode " << static_cast<int>(c.mode);
        set_fcsr(old);
    }
    EXPECT_EQ(to_single(0.1), 0.1f);
    EXPECT_TRUE(std::isnan(to_single(std::numeric_limits<double>::quiet_NaN())));
}

TEST(KitConversions, TheControlWordSetsTheHostRoundingOfFloatArithmetic) {
    // volatile keeps the compiler from working out the quotient in advance or reusing an earlier
    // one; each division has to run under the mode set just before it.
    volatile float one = 1.0f, three = 3.0f;
    const float nearest = one / three;
    // Further control bits are set along with the mode, and they must not disturb the rounding
    // taken from the low two bits.
    uint32_t old = set_fcsr(0x01000E00u | static_cast<uint32_t>(RoundingMode::TowardZero));
    EXPECT_EQ(std::fegetround(), FE_TOWARDZERO);
    const float toward_zero = one / three;
    // The returned word is ignored here, since it would be the toward-zero setting; old still
    // holds the one to restore.
    set_fcsr(static_cast<uint32_t>(RoundingMode::Up));
    const float up = one / three;
    set_fcsr(old);
    EXPECT_EQ(std::fegetround(), FE_TONEAREST);
    // 1/3 has no exact single, so the two directed results differ, and the nearest one must equal
    // one of them.
    EXPECT_LT(toward_zero, up);
    EXPECT_TRUE(nearest == toward_zero || nearest == up);
}

TEST_F(KitTest, CommandsAppendUpToTheEndOfTheirListAndNoFurther) {
    constexpr uint32_t cursor = 0x80100100, list = 0x80100200;
    struct Case {
        uint32_t at, end;
        bool appended;
    };
    // A command takes 8 bytes. At list + 8 it just fits; at list + 12 just 4 bytes remain. A
    // cursor past the end must not be mistaken for a huge unsigned remainder, and 0xFFFFFFFC + 8
    // wraps to 4, which a plain comparison with the end would accept.
    for (const Case& c : {Case{list, list + 16, true}, Case{list + 8, list + 16, true}, Case{list + 16, list + 16, false},
                          Case{list + 12, list + 16, false}, Case{list + 24, list + 16, false},
                          Case{0xFFFFFFFC, 0xFFFFFFFF, false}}) {
        write_u32(rdram(), cursor, c.at);
        EXPECT_EQ(append_command(rdram(), cursor, c.end, 0xE7000000, 0x12345678), c.appended) << std::hex << c.at;
        // The cursor is a word in guest memory and moves by one command on success; after a
        // refusal it must be unchanged.
        EXPECT_EQ(read_u32(rdram(), cursor), c.appended ? c.at + 8 : c.at);
        if (c.appended) {
            EXPECT_EQ(read_u32(rdram(), c.at), 0xE7000000u);
            EXPECT_EQ(read_u32(rdram(), c.at + 4), 0x12345678u);
        }
    }
}

} // namespace
} // namespace brelk::test
