// The fixture's own tools, where they can fail: any number of fakes, what a recorded call
// carries, the scripted random source, the write set, the callee-saved register check and the
// planting helpers.
#include <gtest/gtest-spi.h>

#include <cstdint>
#include <vector>

#include "game_fixture.hpp"
#include "kernel/services.hpp"
#include "zirera/rom.hpp"

namespace brelk::test::fixture_test {
namespace {

using namespace brelk::game;

using FixtureTest = GameTest;

TEST_F(FixtureTest, AThousandFakesEachReachTheirOwnScript) {
    constexpr uint32_t count = 1000, first = 0x80200000;
    // The lambda captures i by value, so a call that landed on a neighbour's script would give a
    // different result: fake 5 called with 1 answers 5 * 3 + 1 = 16.
    for (uint32_t i = 0; i < count; ++i) {
        fakes_.fake(first + 4 * i, [i](uint8_t*, zirera_context* c) { set_result(c, i * 3 + arg_u32(c, 0)); });
    }
    EXPECT_EQ(fakes_.fake_count(), count);
    // Calling in the reverse of registration order lets the checks below tell a log kept in call
    // order from one kept in registration order: the front is fake 999, the back fake 0.
    for (uint32_t i = count; i-- > 0;) {
        EXPECT_EQ(call_with(rdram(), ctx(), first + 4 * i, 1u), i * 3 + 1) << i;
    }
    ASSERT_EQ(fakes_.calls().size(), count);
    EXPECT_EQ(fakes_.calls().front().address, first + 4 * (count - 1));
    EXPECT_EQ(fakes_.calls().back().address, first);
    // Faking an address again replaces its script and keeps its place.
    fakes_.fake_returning(first + 8, 5);
    EXPECT_EQ(call_with(rdram(), ctx(), first + 8), 5u);
    EXPECT_EQ(fakes_.fake_count(), count);
}

// Replacing the entry must not disturb the call in progress: the first call still returns the 1
// set after the replacement, and only the next one reaches the new fake.
TEST_F(FixtureTest, AScriptMayReplaceItsOwnFakeWhileItRuns) {
    fakes_.fake(0x80200000, [this](uint8_t*, zirera_context* c) {
        fakes_.fake_returning(0x80200000, 2);
        set_result(c, 1);
    });
    EXPECT_EQ(call_with(rdram(), ctx(), 0x80200000), 1u);
    EXPECT_EQ(call_with(rdram(), ctx(), 0x80200000), 2u);
}

TEST_F(FixtureTest, RecordedCallsCarryStackWordsSavedRegistersAndFloatRegisters) {
    fakes_.fake(0x80200000);
    // The frame gives arguments five to seven a place on the guest stack, since only the first
    // four travel in registers.
    GuestFrame frame(rdram(), ctx(), 0x40);
    // Indexing from r16 relies on r16 to r23 (s0 to s7) being eight adjacent fields of the
    // context.
    for (int i = 0; i < 8; ++i) (&ctx()->r16)[i] = sign_extend(0x100u + static_cast<uint32_t>(i));
    ctx()->f12.fl = 1.5f;
    ctx()->f14.d = -2.25;
    // f20 is filled by halves with different values, so a record that kept only the low half would
    // fail.
    ctx()->f20.fl = 20.0f;
    ctx()->f20.fh = 21.0f;
    ctx()->f22.d = 22.5;
    ctx()->f24.fl = 24.0f;
    call_with(rdram(), ctx(), 0x80200000, 1u, 2u, 3u, 4u, 5u, 6u, 7u);
    const RecordedCall call = fakes_.calls().at(0);
    EXPECT_EQ(call.address, 0x80200000u);
    for (int n = 0; n < 7; ++n) EXPECT_EQ(call.arg(n), static_cast<uint32_t>(n + 1)) << n;
    // Stack words count from the fifth argument, so arg(6), the seventh, is stack[2].
    EXPECT_EQ(call.stack[2], 7u);
    for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(call.s[i], 0x100u + i) << "s" << i;
    EXPECT_EQ(call.f12.fl, 1.5f);
    EXPECT_EQ(call.f14.d, -2.25);
    EXPECT_EQ(call.f20.fl, 20.0f);
    EXPECT_EQ(call.f20.fh, 21.0f);
    EXPECT_EQ(call.f22.d, 22.5);
    EXPECT_EQ(call.f24.fl, 24.0f);
}

// Integers and floats have separate scripts and counters but share one log of draws, which keeps
// the order in which the two kinds were mixed.
TEST_F(FixtureTest, TheRandomSourceHandsOutItsScriptInOrderAndCountsTheDraws) {
    RandomSource random(fakes_);
    random.script_numbers({7, 32767});
    random.script_floats({0.25f, 99.5f});
    EXPECT_EQ(call_with(rdram(), ctx(), kernel::random_number), 7u);
    // The limit is passed in f12, so it has to be set before the call; the log keeps it with the
    // draw, 1.0 and then 100.0.
    set_f12(ctx(), 1.0f);
    call_address(rdram(), ctx(), RandomSource::random_float);
    EXPECT_EQ(float_result(ctx()), 0.25f);
    set_f12(ctx(), 100.0f);
    call_address(rdram(), ctx(), RandomSource::random_float);
    EXPECT_EQ(float_result(ctx()), 99.5f);
    EXPECT_EQ(call_with(rdram(), ctx(), kernel::random_number), 32767u);
    EXPECT_EQ(random.number_draws(), 2u);
    EXPECT_EQ(random.float_draws(), 2u);
    EXPECT_EQ(random.numbers_left() + random.floats_left(), 0u);
    const auto& draws = random.draws();
    ASSERT_EQ(draws.size(), 4u);
    const uint32_t order[] = {kernel::random_number, RandomSource::random_float, RandomSource::random_float,
                              kernel::random_number};
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(draws[i].routine, order[i]) << i;
    EXPECT_EQ(draws[1].limit, 1.0f);
    EXPECT_EQ(draws[2].limit, 100.0f);
}

TEST_F(FixtureTest, ADrawBeyondTheScriptFailsTheTest) {
    RandomSource random(fakes_);
    random.script_numbers({1});
    call_with(rdram(), ctx(), kernel::random_number);
    // The expected failure is caught here and must contain this text. Draws are numbered per
    // routine: the integer source fails on its second draw, the float source, which has no script,
    // on its first.
    EXPECT_NONFATAL_FAILURE(call_with(rdram(), ctx(), kernel::random_number), "draw 2 of func_8000C97C");
    EXPECT_NONFATAL_FAILURE(call_address(rdram(), ctx(), RandomSource::random_float), "draw 1 of func_80083068");
}

TEST_F(FixtureTest, TheWriteSetReportsEveryChangedGuestByteByItsAddress) {
    // Planted before the snapshot, so the word belongs to the baseline and only later changes to
    // it count.
    plant_word(0x80100000, 0x11223344);
    const GuestSnapshot before = snapshot();
    write_u8(rdram(), 0x80100001, 0x99);      // one stray byte: host offset 2 of its word
    write_u16(rdram(), 0x80200006, 0xABCD);   // a halfword: two guest bytes
    write_u8(rdram(), 0x80100003, 0x44);      // its own value: not a change
    // Only the outcome is compared, not the number of writes: byte 1 becomes FF here and 01 on the
    // next line, and together with byte 2 it forms one range of length 2.
    write_u32(rdram(), 0x80280000, 0x00FF0000);  // one byte of the word differs
    write_u8(rdram(), 0x80280001, 0x01);
    write_u8(rdram(), 0x80280002, 0x02);
    {
        GuestFrame frame(rdram(), ctx(), 0x20);
        write_u32(rdram(), frame.local(0x10), 0xFFFFFFFF);  // a routine's own frame: left out
        write_u32(rdram(), frame.home_slot(1), 5);           // the caller's home slot: reported
    }
    // Read after the frame's scope has closed, so r29 is the caller's stack pointer again and slot
    // 1 lies 4 bytes above it. The big-endian word 5 over zero changes only its last byte, hence
    // home + 3.
    const uint32_t home = static_cast<uint32_t>(ctx()->r29) + 4;
    const std::vector<ByteRange> expected = {
        {0x80100001, 1}, {0x80200006, 2}, {0x80280001, 2}, {home + 3, 1},
    };
    EXPECT_EQ(written_since(before), expected);
}

// Routines for the register check: one that clobbers s3, one that keeps everything, one that
// changes f26 behind a save of the integer registers only.
void clobbers_s3(uint8_t*, zirera_context* c) { c->r19 = 7; }
// Both guards restore their registers when they go out of scope, after the writes below, so the
// caller sees none of these changes, r30 included.
void keeps_all(uint8_t*, zirera_context* c) {
    SavedRegisters saved(c);
    SavedFloatRegisters saved_floats(c);
    for (int i = 0; i < 8; ++i) (&c->r16)[i] = 0;
    c->f26.d = 1.0;
    c->r30 = 0;
}
void clobbers_f26(uint8_t*, zirera_context* c) {
    SavedRegisters saved(c);
    c->f26.d = 1.0;
}

TEST_F(FixtureTest, TheRegisterCheckFailsOnARoutineThatClobbersASavedRegister) {
    // The check returns its verdict instead of failing the test, which is what lets a failure be
    // examined here. The message shows the pattern s3 held before the call, ending in the
    // register's number, and the 7 the routine left.
    const ::testing::AssertionResult s3 = keeps_callee_saved(ctx(), [&] { clobbers_s3(rdram(), ctx()); });
    EXPECT_FALSE(s3);
    EXPECT_NE(std::string(s3.message()).find("s3 changed from 0xFFFFFFFFDEAD0003 to 0x0000000000000007"),
              std::string::npos)
        << s3.message();
    const ::testing::AssertionResult f26 = keeps_callee_saved(ctx(), [&] { clobbers_f26(rdram(), ctx()); });
    EXPECT_FALSE(f26);
    EXPECT_NE(std::string(f26.message()).find("f26 changed"), std::string::npos) << f26.message();
    EXPECT_TRUE(keeps_callee_saved(ctx(), [&] { keeps_all(rdram(), ctx()); }));
    // The third argument lists registers the routine is allowed to change, so the same clobber of
    // s3 now passes.
    EXPECT_TRUE(keeps_callee_saved(ctx(), [&] { clobbers_s3(rdram(), ctx()); }, {SavedRegister::s3}));
}

TEST_F(FixtureTest, TheRegisterCheckLeavesInputRegistersToTheTest) {
    ctx()->r16 = 0x1234;
    uint64_t seen = 0;
    // The fourth argument lists registers that carry inputs: s0 keeps the test's 0x1234 rather
    // than being filled with a pattern, and the routine can read it.
    EXPECT_TRUE(keeps_callee_saved(ctx(), [&] { seen = ctx()->r16; }, {}, {SavedRegister::s0}));
    EXPECT_EQ(seen, 0x1234u);
    // The stack pointer is checked as well; a routine returning with it 8 bytes low fails.
    EXPECT_FALSE(keeps_callee_saved(ctx(), [&] { ctx()->r29 -= 8; }));
}

TEST_F(FixtureTest, PlantedValuesLieAtTheirSwizzledAddresses) {
    plant_byte(0x80100001, 0xAB);
    plant_halfword(0x80100002, 0x1234);
    plant_float(0x80100004, 1.5f);
    plant_double(0x80100008, -2.0);
    // The byte at +1 and the halfword at +2 join in one big-endian word: 00, AB, 12 34. The double
    // further down has its high word, C0000000, at the lower address.
    EXPECT_EQ(read_u32(rdram(), 0x80100000), 0x00AB1234u);
    EXPECT_EQ(read_u32(rdram(), 0x80100004), 0x3FC00000u);
    EXPECT_EQ(read_u32(rdram(), 0x80100008), 0xC0000000u);
    EXPECT_EQ(read_u32(rdram(), 0x8010000C), 0u);
    EXPECT_EQ(guest_bytes(int16_t{-2}), (std::vector<uint8_t>{0xFF, 0xFE}));
    EXPECT_EQ(guest_bytes(0.5), (std::vector<uint8_t>{0x3F, 0xE0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(FixtureTest, GameDataGoesToItsGuestAddressAndToItsPlaceInTheRom) {
    plant_game_value(0x800A9D38, 0.125);
    plant_game_data(0x80001C04, {0xDE, 0xAD});
    EXPECT_EQ(read_f64(rdram(), 0x800A9D38), 0.125);
    const auto rom = zirera::get_rom();
    // The image starts at guest address 0x80001C00 and ROM offset 0x1000, so 0x80001C04 maps to
    // 0x1004 and 0x800A9D38 to 0xA9138.
    const uint32_t offset = 0x1000 + (0x800A9D38 - 0x80001C00);
    // Stops the test before the indexing below could run past the end of the ROM.
    ASSERT_GE(rom.size(), offset + 8);
    EXPECT_EQ(rom[offset], 0x3F);
    EXPECT_EQ(rom[offset + 1], 0xC0);
    EXPECT_EQ(rom[0x1004], 0xDE);
    EXPECT_EQ(rom[0x1005], 0xAD);
    // This takes a ROM offset, not a guest address. The ROM is fetched anew afterwards to show
    // that data planted earlier survives a write far beyond it.
    plant_rom(0x00B00000, {1, 2});
    EXPECT_EQ(zirera::get_rom()[0x00B00001], 2);
    EXPECT_EQ(zirera::get_rom()[offset], 0x3F);
    // 0x800B8390 is the first address past the image. The second case starts on the last valid
    // byte and runs one over, so the end of the range is tested as well as its start.
    EXPECT_NONFATAL_FAILURE(plant_game_data(0x800B8390, {1}), "outside the game image");
    EXPECT_NONFATAL_FAILURE(plant_game_data(0x800B838F, {1, 2}), "outside the game image");
}

} // namespace
} // namespace brelk::test::fixture_test
