// The sign-in boards' model callbacks: which user words attach a model to a board, the
// turntable reset and turn, and the recorded items.
#include <cstdint>

#include "game_fixture.hpp"
#include "graphics/services.hpp"
#include "mode_screens/services.hpp"
#include "simulation/services.hpp"

extern "C" {
// These are called with the emulated memory and a register context instead of C parameters, so
// arguments go in through set_arg and results come back through result_u32.
zirera_func_t func_8004BABC, func_8004BB9C, func_8004BCD0, func_8004BD50;
}

namespace brelk::test::sign_in_models_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::mode_screens;

// Scratch model object for the tests: the matrix handed to the turntable sits at +4, the user word
// at +0x34 and the callback at +0x40.
constexpr uint32_t object = 0x80320000;
constexpr uint32_t rate_address = 0x800AEF9C;

class SignInModelsTest : public GameTest {
protected:
    // The three callees are replaced by recorders, so the tests check which arguments they
    // receive. The planted rate, 2.5, is what a reset has to store at panel + 0x30.
    SignInModelsTest() {
        load_game_code();
        fakes_.fake(graphics::copy_matrix);
        fakes_.fake(simulation::advance_turntable);
        fakes_.fake(simulation::copy_placement);
        plant_game_value(rate_address, 2.5f);
    }
    uint32_t run(zirera_func_t* f, uint32_t mode) {
        set_arg(ctx(), 0, object);
        set_arg(ctx(), 1, mode);
        f(rdram(), ctx());
        return result_u32(ctx());
    }
};

TEST_F(SignInModelsTest, CreationAttachesModelsWhoseUserWordNamesABoard) {
    // In each accepted word the hundreds digit is the board and the units digit is one more: 203
    // gives board 2, 304 gives 3 and 1 gives 0. The refused words have units outside 1 to 4 (200,
    // 205), hundreds past board 3 (401) or a negative value.
    const struct {
        uint32_t word;
        int32_t board;  // -1 attached to none
    } cases[] = {{203, 2}, {1, 0}, {304, 3}, {200, -1}, {205, -1}, {401, -1}, {0xFFFFFF9D /* -99 */, -1}};
    for (const auto& c : cases) {
        fakes_.clear_calls();
        plant_word(object + 0x34, c.word);
        // Starting the callback at zero means both outcomes must write it: the turntable for a
        // board, the idle callback otherwise.
        plant_word(object + 0x40, 0);
        EXPECT_EQ(run(func_8004BB9C, 1), object);
        const auto placed = fakes_.calls_to(simulation::copy_placement);
        if (c.board < 0) {
            EXPECT_EQ(read_u32(rdram(), object + 0x40), players::idle_instance_callback) << c.word;
            EXPECT_EQ(read_u32(rdram(), object + 0x34), c.word) << c.word;
            EXPECT_TRUE(placed.empty()) << c.word;
            continue;
        }
        const uint32_t panel = sign_in_panels.at(static_cast<uint32_t>(c.board));
        EXPECT_EQ(read_u32(rdram(), object + 0x40), board_turntable) << c.word;
        // The raw word is replaced by the bare board index, the form in which func_8004BABC reads
        // it in the turntable test.
        EXPECT_EQ(read_u32(rdram(), object + 0x34), static_cast<uint32_t>(c.board)) << c.word;
        ASSERT_EQ(placed.size(), 1u) << c.word;
        EXPECT_EQ(placed[0].a0, panel + 0x38);
        EXPECT_EQ(placed[0].a1, object);
        // The accepted cases use three different boards, so no earlier case can have left this 2.5
        // behind.
        EXPECT_EQ(read_f32(rdram(), panel + 0x30), 2.5f) << "the turntable is reset on attaching";
    }
}

TEST_F(SignInModelsTest, CreationIgnoresOtherModes) {
    // 203 would attach to board 2 in mode 1, so only the mode can keep the word and the marker
    // callback unchanged.
    plant_word(object + 0x34, 203);
    plant_word(object + 0x40, 0x1234);
    EXPECT_EQ(run(func_8004BB9C, 0), object);
    EXPECT_EQ(read_u32(rdram(), object + 0x40), 0x1234u);
    EXPECT_EQ(read_u32(rdram(), object + 0x34), 203u);
}

TEST_F(SignInModelsTest, TurntableResetsWhenCreatedAndTurnsEveryFrame) {
    const uint32_t panel = sign_in_panels.at(1);
    plant_word(object + 0x34, 1);
    // Nonzero angles make the zeros checked below proof of a write.
    plant_float(panel + 0x28, 3.0f);
    plant_float(panel + 0x2C, 4.0f);
    // The low half of 0x10001 is 1, which means creation; 0x10000 below has low half 0, a frame
    // turn. A comparison of the whole word would recognise neither.
    EXPECT_EQ(run(func_8004BABC, 0x10001), object) << "the mode is a halfword";
    EXPECT_EQ(read_f32(rdram(), panel + 0x28), 0.0f);
    EXPECT_EQ(read_f32(rdram(), panel + 0x2C), 0.0f);
    EXPECT_EQ(read_f32(rdram(), panel + 0x30), 2.5f);
    EXPECT_EQ(read_u32(rdram(), panel + 0x34), graphics::rotate_about_y);
    const auto copies = fakes_.calls_to(graphics::copy_matrix);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].a0, graphics::identity_matrix3);
    EXPECT_EQ(copies[0].a1, object + 4);

    EXPECT_EQ(run(func_8004BABC, 0x10000), object);
    const auto turns = fakes_.calls_to(simulation::advance_turntable);
    ASSERT_EQ(turns.size(), 1u);
    EXPECT_EQ(turns[0].a0, panel + 0x28);
    EXPECT_EQ(turns[0].a1, object + 4);

    fakes_.clear_calls();
    // 4 is one past the last board and 0xFFFFFFFF is -1, so both ends of the range are tried, in
    // both modes.
    for (uint32_t word : {4u, 0xFFFFFFFFu}) {
        plant_word(object + 0x34, word);
        EXPECT_EQ(run(func_8004BABC, 0), object);
        EXPECT_EQ(run(func_8004BABC, 1), object);
    }
    EXPECT_TRUE(fakes_.calls().empty()) << "a user word naming no board does nothing";
}

TEST_F(SignInModelsTest, OnlyItems100And101OfKindZeroAreRecorded) {
    constexpr uint32_t item = 0x80321000;
    const struct {
        int16_t kind, id;
        uint32_t expected;
    } cases[] = {{0, 100, 1}, {0, 101, 1}, {1, 100, 0}, {0, 102, 0}, {0, 99, 0}};
    for (const auto& c : cases) {
        // The 24 bytes hold two entries of three words, and zeroing them for each case makes a
        // refused item show up as a zero at entry + 8.
        fill_bytes(rdram(), sign_in_items, 0, 24);
        plant_halfword(item + 8, static_cast<uint16_t>(c.kind));
        plant_halfword(item + 0xA, static_cast<uint16_t>(c.id));
        set_arg(ctx(), 0, 0x11);
        set_arg(ctx(), 1, 0x22);
        set_arg(ctx(), 2, item);
        func_8004BCD0(rdram(), ctx());
        EXPECT_EQ(result_u32(ctx()), c.expected) << c.kind << " " << c.id;
        // Item 101 goes to entry 1 and item 100 to entry 0; refused ids are checked against entry
        // 0.
        const uint32_t entry = sign_in_items.at(c.id == 101 ? 1 : 0);
        EXPECT_EQ(read_u32(rdram(), entry + 8), c.expected ? item : 0u) << c.kind << " " << c.id;
        if (c.expected) {
            EXPECT_EQ(read_u32(rdram(), entry), 0x11u);
            EXPECT_EQ(read_u32(rdram(), entry + 4), 0x22u);
        }
    }
    // Comparing memory before and after shows that func_8004BD50 stores nothing.
    const auto before = snapshot();
    func_8004BD50(rdram(), ctx());
    EXPECT_TRUE(written_since(before).empty());
}

} // namespace
} // namespace brelk::test::sign_in_models_test
