// Series data on the fixture: the random generator against a shift register written from its
// description, its fixed point, the unbiased draw below n, team names (wrapped ids and a '%'
// text), the clipped string at both screen edges, and the clearing of series blocks.
#include <cstdint>
#include <string>
#include <vector>

#include "front_end/services.hpp"
#include "game_fixture.hpp"
#include "screen_recorders.hpp"

extern "C" {
// Each routine is called with the memory and a register context. Arguments go in through set_arg
// and a result comes back in r2, which the fixture's helpers wrap.
zirera_func_t func_80077CA0, func_80077D6C, func_80079A90, func_80079B04, func_80079D50, func_8007CFEC, func_8007D520;
}

namespace brelk::test::series_data_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::front_end;

constexpr uint32_t strings = 0x80300000;
constexpr uint32_t buffer = 0x80310000;

// The generator as a 16-bit register (l << 8) | h: shift left by one, feed in
// bit 14 ^ bit 7 ^ 1; the drawn byte is h ^ l ^ 0xFC of the new state.
struct ShiftRegister {
    // The low byte h mirrors series_rng.at(0) and the high byte l mirrors series_rng.at(1), the
    // reverse of how a seed word is split between them.
    uint16_t state;
    uint8_t next() {
        const uint16_t feed = static_cast<uint16_t>(((state >> 14) ^ (state >> 7) ^ 1u) & 1u);
        // The cast drops the old bit 15, so two states that differ only there share a successor.
        // From 0x1234 bits 14 and 7 are both 0, the feed is 1, the state becomes 0x2469 and the
        // byte is 0x69 ^ 0x24 ^ 0xFC = 0xB1.
        state = static_cast<uint16_t>((state << 1) | feed);
        return static_cast<uint8_t>((state & 0xFF) ^ (state >> 8) ^ 0xFC);
    }
};

class SeriesDataTest : public GameTest {
protected:
    SeriesDataTest() { load_game_code(); }

    // The first argument is the high half of a seed word but the low half of the ShiftRegister
    // state, so a caller that starts from a register state passes its halves swapped.
    void seed(uint8_t high, uint8_t low) {
        plant_byte(series_rng.at(0), high);
        plant_byte(series_rng.at(1), low);
    }
    uint32_t draw() {
        func_80079A90(rdram(), ctx());
        return static_cast<uint32_t>(ctx()->r2);
    }
    uint32_t below(int32_t n) {
        set_arg(ctx(), 0, static_cast<uint32_t>(n));
        func_80079B04(rdram(), ctx());
        return static_cast<uint32_t>(ctx()->r2);
    }
    std::string team_name(uint32_t team) {
        set_arg(ctx(), 0, team);
        set_arg(ctx(), 1, buffer);
        func_80077D6C(rdram(), ctx());
        return read_string(buffer);
    }
};

TEST_F(SeriesDataTest, TheGeneratorFollowsTheShiftRegisterOverLongRuns) {
    for (uint16_t start : {uint16_t{0x0000}, uint16_t{0x1234}, uint16_t{0x8001}, uint16_t{0xFFFE}, uint16_t{0x7F80}}) {
        ShiftRegister model{start};
        seed(static_cast<uint8_t>(start & 0xFF), static_cast<uint8_t>(start >> 8));
        for (int i = 0; i < 5000; ++i) {
            const uint8_t expected = model.next();
            // Model and routine each advance one step per pass. Once they disagree the later draws
            // mean nothing, so the first mismatch ends the test.
            ASSERT_EQ(draw(), expected) << "seed " << start << " draw " << i;
        }
        EXPECT_EQ(read_u8(rdram(), series_rng.at(0)), model.state & 0xFF);
        EXPECT_EQ(read_u8(rdram(), series_rng.at(1)), model.state >> 8);
    }
}

TEST_F(SeriesDataTest, BothBytesFullIsAFixedPointReachedOnlyFromLowByte7F) {
    seed(0xFF, 0xFF);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(draw(), 0xFCu);
    EXPECT_EQ(read_u8(rdram(), series_rng.at(0)), 0xFF);
    EXPECT_EQ(read_u8(rdram(), series_rng.at(1)), 0xFF);
    // Shifting in a 1 from 0x7FFF (bits 14 and 7 set) also gives 0xFFFF: the one other way in.
    std::vector<uint32_t> into_fixed_point;
    // Seeds count here as high byte then low byte, so register state 0x7FFF appears as 0xFF7F.
    // 0xFFFF is left out because it is its own successor. State 0x7FFF has no predecessor, as
    // 0x3FFF and 0xBFFF both feed in a 0, so no other seed can ever get stuck.
    for (uint32_t s = 0; s < 0xFFFF; ++s) {
        seed(static_cast<uint8_t>(s >> 8), static_cast<uint8_t>(s));
        draw();
        if (read_u8(rdram(), series_rng.at(0)) == 0xFF && read_u8(rdram(), series_rng.at(1)) == 0xFF) into_fixed_point.push_back(s);
    }
    EXPECT_EQ(into_fixed_point, (std::vector<uint32_t>{0xFF7F}));  // high byte 0xFF, low byte 0x7F
}

TEST_F(SeriesDataTest, TheSeedSplitsIntoHighAndLowByte) {
    set_arg(ctx(), 0, 0xABCD);
    func_8007CFEC(rdram(), ctx());
    EXPECT_EQ(read_u8(rdram(), series_rng.at(0)), 0xAB);
    EXPECT_EQ(read_u8(rdram(), series_rng.at(1)), 0xCD);
}

// The limit is the largest multiple of n up to 256: 36 * 7 = 252 for n = 7, so 251 still counts
// and gives 6. For n = 300 that multiple is 0 and no byte could ever be accepted, so the result
// must come without a draw.
TEST_F(SeriesDataTest, DrawsBelowNRejectOnlyTheBytesPastTheLastWholeMultiple) {
    struct Case {
        int32_t n;
        std::vector<uint32_t> bytes;
        uint32_t result;
        std::size_t draws;
    };
    const Case cases[] = {
        {1, {200}, 0, 1},             // one draw, always 0
        {7, {252, 255, 20}, 6, 3},    // 252 and above are drawn again
        {7, {251}, 251 % 7, 1},
        {256, {255}, 255, 1},         // every byte accepted
        {256, {0}, 0, 1},
        {0, {}, 0, 0},                // no multiple: 0 without a draw, never a division by zero
        {300, {}, 0, 0},
    };
    for (const Case& c : cases) {
        std::size_t next = 0;
        // The fake is installed anew for each case because it refers to this pass's counter and
        // byte list. A draw beyond the scripted bytes fails the assertion instead of reading past
        // the vector.
        fakes_.fake(series_random_byte, [&](uint8_t*, zirera_context* fake_ctx) {
            ASSERT_LT(next, c.bytes.size()) << "n = " << c.n;
            set_result(fake_ctx, c.bytes[next++]);
        });
        fakes_.clear_calls();
        EXPECT_EQ(below(c.n), c.result) << "n = " << c.n;
        EXPECT_EQ(fakes_.calls_to(series_random_byte).size(), c.draws) << "n = " << c.n;
    }
}

// Teams 14 and 15 pass their name through wrapper 0 or 1. The other names must never serve as a
// format themselves: "%s%d%n" would fetch arguments nobody passed, and %n would write through one
// of them.
TEST_F(SeriesDataTest, TeamNamesAreWrappedForFourteenAndFifteenAndCopiedLiterallyOtherwise) {
    const std::vector<std::string> texts = {"Alpha", "Bravo 100%", "%s%d%n", "Fourteen", "Fifteen"};
    for (uint32_t k = 0; k < texts.size(); ++k) plant_string(strings + 0x20 * k, texts[k]);
    plant_word(team_name_texts.at(0), strings);
    plant_word(team_name_texts.at(3), strings + 0x20);
    plant_word(team_name_texts.at(9), strings + 0x40);
    plant_word(team_name_texts.at(14), strings + 0x60);
    plant_word(team_name_texts.at(15), strings + 0x80);
    plant_string(strings + 0x100, "[%s]");
    plant_string(strings + 0x108, "<%s>");
    plant_word(team_name_wrappers.at(0), strings + 0x100);
    plant_word(team_name_wrappers.at(1), strings + 0x108);
    EXPECT_EQ(team_name(0), "Alpha");
    EXPECT_EQ(team_name(3), "Bravo 100%");
    EXPECT_EQ(team_name(9), "%s%d%n");
    EXPECT_EQ(team_name(14), "[Fourteen]");
    EXPECT_EQ(team_name(15), "<Fifteen>");
}

// Characters are 8 pixels wide. From x = -10 they start at -10, -2, 6, 14 and 22, so A and B are
// skipped but still advance the position. From x = 300 the fourth would start at 324, past 320, so
// drawing stops and 324 is returned.
TEST_F(SeriesDataTest, TheClippedStringSkipsCharactersAtOrLeftOfZeroAndStopsAtTheRightEdge) {
    TextRecorder text(fakes_, rdram());
    plant_string(strings, "ABCDE");
    struct Case {
        int32_t x;
        std::vector<DrawnText> drawn;
        int32_t end;
    };
    const Case cases[] = {
        {-10, {{6, 30, 7, 0, "C"}, {14, 30, 7, 0, "D"}, {22, 30, 7, 0, "E"}}, 30},
        {0, {{8, 30, 7, 0, "B"}, {16, 30, 7, 0, "C"}, {24, 30, 7, 0, "D"}, {32, 30, 7, 0, "E"}}, 40},
        {300, {{300, 30, 7, 0, "A"}, {308, 30, 7, 0, "B"}, {316, 30, 7, 0, "C"}}, 324},
        {320, {}, 320},
        {-60, {}, -20},  // the whole text lies left of the screen: a negative end
    };
    for (const Case& c : cases) {
        text.clear();
        set_arg(ctx(), 0, strings);
        set_arg(ctx(), 1, static_cast<uint32_t>(c.x));
        set_arg(ctx(), 2, 30);
        func_80077CA0(rdram(), ctx());
        EXPECT_EQ(static_cast<int32_t>(ctx()->r2), c.end) << "x = " << c.x;
        EXPECT_EQ(text.texts(), c.drawn) << "x = " << c.x;
    }
}

TEST_F(SeriesDataTest, ClearingEmptiesTheSeriesUsersBlockAndTheDefaultBlockAlone) {
    const uint32_t block = 0x80320000;
    // A block is 64 bytes. The 72-byte fill leaves four marked bytes on either side, so a clear
    // that starts early or runs long shows up.
    plant(block - 4, std::vector<uint8_t>(72, 0xAA));
    plant(series_default_block - 4, std::vector<uint8_t>(72, 0xBB));
    set(rdram(), series_user, uint16_t{2});
    set(rdram(), simulation::user_table.at(2), simulation::user_record::team, int8_t{1});
    set(rdram(), players::team_table.at(1), players::team::series_block, block);
    func_80079D50(rdram(), ctx());
    for (uint32_t i = 0; i < 64; ++i) ASSERT_EQ(read_u8(rdram(), block + i), 0) << i;
    EXPECT_EQ(read_u8(rdram(), block - 1), 0xAA);
    EXPECT_EQ(read_u8(rdram(), block + 64), 0xAA);
    // The default block still holds its own filler here, which proves that the first routine left
    // it alone before the second one clears it.
    EXPECT_EQ(read_u8(rdram(), series_default_block), 0xBB);
    func_8007D520(rdram(), ctx());
    for (uint32_t i = 0; i < 64; ++i) ASSERT_EQ(read_u8(rdram(), series_default_block + i), 0) << i;
    EXPECT_EQ(read_u8(rdram(), series_default_block + 64), 0xBB);
}

} // namespace
} // namespace brelk::test::series_data_test
