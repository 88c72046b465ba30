// The pak data screen, one call per frame: opening (and making) the note, the entry list, the
// statistics and pair pages, deleting an entry, the hidden sequence and leaving.
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "front_end/services.hpp"
#include "game_fixture.hpp"
#include "kernel/services.hpp"

extern "C" {
// func_8000AD68 runs one frame of the whole screen; func_8000A280 draws a single entry's page and
// is called directly where the menu does not matter.
zirera_func_t func_8000A280, func_8000AD68;
}

namespace brelk::test::pak_data_screen_test {
namespace {

using namespace brelk::game;
namespace kernel = brelk::game::kernel;

constexpr uint16_t A = 0x8000, B = 0x4000, Z = 0x2000, L = 0x0020, R = 0x0010, UP = 0x0800, DOWN = 0x0400, RIGHT = 0x0100;
// Ports count from 0, so this one appears as 2 in the drawn title.
constexpr uint32_t port = 1;
// The state is 0 while the screen is not entered, 1 to 6 on the entry rows and 7 on the pair row.
constexpr uint32_t state_word = 0x800C71C0, hidden_step = 0x800C645E;

class PakDataScreenTest : public GameTest {
protected:
    PakDataScreenTest() : texts_(fakes_, rdram()), sounds_(fakes_), images_(rdram()) {
        load_game_code();
        set(rdram(), kernel::frame_time, 1.0f / 60.0f);
        plant_byte(kernel::pak_screen_port, port);
        plant_string(0x800A9BAC, "DATA %d");
        plant_string(0x800A9860, "----");
        plant_string(0x800A986C, "PAIRS");
        plant_string(0x800A9B7C, "HEAD TO HEAD");
        plant_string(0x800A9B90, "%s-%s");
        plant_string(0x800A9B98, "%d %d %d %d");
        plant_string(0x800A9B64, "L+R DELETES");
        plant_string(0x800A98B8, "TIME");
        plant_string(0x800A98C8, "%d:%d");
        plant_string(0x800A9B5C, "NONE");
        plant_string(0x800A9A9C, "SERIES");
        plant_string(0x800A9AB0, "%d %d %d %d");
        // Records the stack word that asks for the note to be made, then reports through the
        // port's error code. Success also sets the port's bit in the present mask, which keeps
        // later frames from opening the note again.
        fakes_.fake(kernel::open_pak_file, [this](uint8_t* r, zirera_context* c) {
            opens_.push_back(read_u32(r, static_cast<uint32_t>(c->r29) + 4));
            write_u8(r, kernel::pak_error_codes + port, static_cast<uint8_t>(open_error_));
            if (open_error_ == 0) set(r, kernel::pak_present_mask, static_cast<uint8_t>(get(r, kernel::pak_present_mask) | (1u << port)));
        });
        // The port arrives in s7. Clearing both the error code and open_error_ makes the next open
        // succeed, as if the problem had been solved; a dialog_result_ of 1 means the player gave
        // up.
        fakes_.fake(kernel::pak_error_dialog, [this](uint8_t* r, zirera_context* c) {
            dialogs_.push_back(Regs{c}.s7());
            write_u8(r, kernel::pak_error_codes + port, 0);
            open_error_ = 0;
            set_result(c, dialog_result_);
        });
        fakes_.fake(kernel::write_save_slot, [this](uint8_t*, zirera_context* c) {
            writes_.push_back(arg_u32(c, 0));
            set_result(c, 1u);
        });
        // Has no behaviour of its own and is there so that its calls can be counted.
        fakes_.fake(kernel::publish_new_presses);
    }
    // Runs one frame. A newly pressed button is also reported as held, and the recorded texts are
    // cleared first, so checks afterwards see what this frame drew.
    void frame(uint16_t pressed = 0, uint16_t held = 0) {
        plant_halfword(kernel::pad_new_presses + 2 * port, pressed);
        plant_halfword(kernel::pad_held_buttons + 2 * port, static_cast<uint16_t>(held | pressed));
        texts_.clear();
        func_8000AD68(rdram(), ctx());
    }
    int16_t state() const { return read_s16(rdram(), state_word); }
    uint16_t screen() const { return read_u16(rdram(), brelk::game::front_end::frontend_screen_id); }
    // Looks for an exact text at any position among those recorded since the last clear.
    bool drew(const std::string& s) const {
        for (const auto& t : texts_.texts())
            if (t.text == s) return true;
        return false;
    }

    TextRecorder texts_;
    SoundRecorder sounds_;
    PakImages images_;
    int32_t open_error_ = 0;
    uint32_t dialog_result_ = 0;
    std::vector<uint32_t> opens_, dialogs_, writes_;
};

TEST_F(PakDataScreenTest, FirstFrameMakesTheNoteAndListsSixUnusedRows) {
    frame();
    // The recorded 1 is the flag that lets the open make a missing note.
    EXPECT_EQ(opens_, (std::vector<uint32_t>{1}));
    EXPECT_EQ(state(), 1);
    // A choice of -1 means that no delete question is open.
    EXPECT_EQ(read_s8(rdram(), kernel::pak_confirm_choice), -1);
    EXPECT_EQ(fakes_.calls_to(kernel::publish_new_presses).size(), 1u);
    // The entering frame draws nothing but the title, so tests that look at rows need a second
    // frame.
    EXPECT_EQ(texts_.texts(), (std::vector<DrawnText>{{20, 20, 17, 8, "DATA 2"}}));
    frame();
    // Index 0 is the title; the next seven texts are the six entries and the pair row.
    std::vector<DrawnText> rows(texts_.texts().begin() + 1, texts_.texts().begin() + 8);
    std::vector<DrawnText> expected;
    // The rows are 10 apart, from y 50 to 100, and the selected one has colour 7 instead of 1.
    for (int32_t i = 0; i < 6; ++i) expected.push_back({20, 50 + 10 * i, i == 0 ? 7u : 1u, 1, "----"});
    expected.push_back({20, 110, 1, 1, "PAIRS"});
    EXPECT_EQ(rows, expected);
    EXPECT_EQ(opens_.size(), 1u);
}

TEST_F(PakDataScreenTest, PakProblemsGoThroughTheDialog) {
    struct Case {
        int32_t code;
        uint32_t gives_up;
        uint16_t screen;
    };
    // Codes 7 and 8 lead to screen 15 once the dialog is resolved. Giving up leads to screen 3,
    // whatever the code.
    for (Case c : {Case{7, 0, 15}, Case{8, 0, 15}, Case{7, 1, 3}, Case{5, 1, 3}}) {
        open_error_ = c.code;
        dialog_result_ = c.gives_up;
        set(rdram(), kernel::pak_present_mask, 0);
        // Starting in the middle of the list shows that a missing pak is noticed there too and
        // that the state falls back to 0.
        plant_halfword(state_word, 3);
        frame();
        EXPECT_EQ(screen(), c.screen) << c.code;
        EXPECT_EQ(state(), 0);
    }
    // Another code resolved: opened again, then on with the screen.
    open_error_ = 5;
    dialog_result_ = 0;
    set(rdram(), kernel::pak_present_mask, 0);
    opens_.clear();
    frame();
    // The first open fails with code 5, the dialog fake clears the error, and the second open
    // succeeds within the same frame.
    EXPECT_EQ(opens_.size(), 2u);
    EXPECT_EQ(state(), 1);
}

TEST_F(PakDataScreenTest, RowsMoveAndLeave) {
    images_.set_present(port);
    frame();
    struct Step {
        uint16_t press;
        int16_t state;
        uint32_t sound;
    };
    // Both DOWN and A move to the next row with sound 63, and UP moves back with 64. The rows
    // wrap: UP from 1 gives 7 and DOWN from 7 gives 1.
    const Step steps[] = {{DOWN, 2, 63}, {A, 3, 63}, {UP, 2, 64}, {UP, 1, 64}, {UP, 7, 64}, {DOWN, 1, 63}, {UP, 7, 64}};
    for (const Step& s : steps) {
        frame(s.press);
        EXPECT_EQ(state(), s.state);
        EXPECT_EQ(sounds_.events().back(), s.sound);
    }
    frame(A);  // A on the pair row leaves
    EXPECT_EQ(state(), 0);
    EXPECT_EQ(screen(), 3);
    EXPECT_EQ(sounds_.events().back(), 62u);
}

TEST_F(PakDataScreenTest, DeletingAnEntry) {
    images_.set_present(port);
    images_.add_user(port, 0, "ABCD", 3, 2, 1);
    frame();
    // L and R are held here without a new press, and that opens the question with choice 0. RIGHT
    // moves to 1, and A on 1 deletes.
    frame(0, L | R);  // state 1: the used entry 0
    EXPECT_EQ(read_s8(rdram(), kernel::pak_confirm_choice), 0);
    EXPECT_EQ(sounds_.events().back(), 60u);
    frame(RIGHT);
    EXPECT_EQ(read_s8(rdram(), kernel::pak_confirm_choice), 1);
    frame(A);
    // Clearing the entry in memory is not enough; the image must also be written back to the pak,
    // once.
    EXPECT_EQ(writes_, (std::vector<uint32_t>{port}));
    for (uint32_t i = 0; i < 256; ++i) ASSERT_EQ(read_u8(rdram(), PakImages::user_entry(port, 0) + i), 0) << i;
    EXPECT_EQ(read_s8(rdram(), kernel::pak_confirm_choice), -1);
    // On an unused entry L and R do nothing.
    frame(0, L | R);
    EXPECT_EQ(read_s8(rdram(), kernel::pak_confirm_choice), -1);
}

TEST_F(PakDataScreenTest, EntryKeysAreDrawnAsTheyAre) {
    images_.set_present(port);
    // The key contains printf conversions. Used as a format, %s and %n would fetch arguments that
    // do not exist, and %n would write through one.
    images_.add_user(port, 2, "%s%n");
    frame();
    frame();
    // Entry 2 is the fourth text, after the title and rows 0 and 1. The length check keeps the
    // index valid.
    ASSERT_GE(texts_.texts().size(), 4u);
    EXPECT_EQ(texts_.texts()[3].text.substr(0, 4), "%s%n");
}

TEST_F(PakDataScreenTest, HiddenSequence) {
    const uint16_t sequence[5] = {UP, UP, DOWN, DOWN, L};
    // Plants the expected presses as five consecutive halfwords, from 0x800A3464 to 0x800A346C.
    for (uint32_t i = 0; i < 5; ++i) plant_game_value<uint16_t>(0x800A3464 + 2 * i, sequence[i]);
    images_.set_present(port);
    frame();
    frame(UP);
    frame(UP);
    frame(B | 0x0001);  // a wrong press restarts it (B also leaves; enter again)
    EXPECT_EQ(read_u8(rdram(), hidden_step), 0);
    frame();
    EXPECT_EQ(read_u8(rdram(), hidden_step), 0);  // reset on entering
    for (uint16_t press : sequence) frame(press);
    // Each matching press advances the step by one, so the full sequence ends at 5.
    EXPECT_EQ(read_u8(rdram(), hidden_step), 5);
}

TEST_F(PakDataScreenTest, PairPageMarksRecordsWithoutResultsUnused) {
    images_.set_present(port);
    images_.add_pair(port, 0, "ANN", "BOB", 2, 1, 3);
    images_.add_pair(port, 1, "CY", "DEE", 0, 0, 0);
    frame();
    frame(UP);  // state 7
    frame();
    // The second pair has no results, so drawing the page also clears the first byte of its record
    // in the image.
    EXPECT_EQ(read_u8(rdram(), PakImages::pair_record(port, 1)), 0);
    std::vector<std::string> page;
    bool from_title = false;
    // The menu is drawn before the page in the same frame, so collecting starts at the page title.
    for (const auto& t : texts_.texts()) {
        if (t.text == "HEAD TO HEAD") from_title = true;
        if (from_title) page.push_back(t.text);
    }
    ASSERT_GE(page.size(), 4u);
    EXPECT_EQ(page[0], "HEAD TO HEAD");
    EXPECT_EQ(page[1], "ANN-BOB");
    // The fourth number agrees with twice the first plus the third: 2 * 2 + 3 = 7.
    EXPECT_EQ(page[2], "2 1 3 7");
    EXPECT_EQ(page[3], "0 0 0 0");
    // One title, one line of names and 14 lines of numbers: a record without results gets its
    // zeros but no names.
    EXPECT_EQ(page.size(), 1u + 1u + 14u);
}

TEST_F(PakDataScreenTest, StatisticsPageGuardsItsTableLabels) {
    images_.set_present(port);
    const uint32_t entry = images_.add_user(port, 0, "ABCD");
    plant_byte(entry + 0x84, 1);
    plant_byte(entry + 0x88, 2);
    plant_byte(entry + 0x8F, 4);
    // This is word 2 of the label table, the same number as the byte planted at entry + 0x88. The
    // page has to leave the label out instead of reading through the pointer.
    plant_game_value<uint32_t>(0x800A3454 + 8, 0x12345678);  // not in guest memory
    plant_string(0x800A9A8C, "WINS");
    set_arg(ctx(), 1, 0);
    func_8000A280(rdram(), ctx());
    EXPECT_TRUE(drew("SERIES"));
    EXPECT_TRUE(drew("4 0 0 8"));
    EXPECT_TRUE(drew("L+R DELETES"));
    // A bad pointer has no known text, so the check goes by the label's position, x 20 and y 180.
    for (const auto& t : texts_.texts()) EXPECT_NE(t.y == 180 && t.x == 20, true) << t;
    // Inside the game's memory the label is drawn.
    plant_string(0x80300000, "SERIES NAME");
    // The entry is unchanged and just the pointer differs, so the label's appearance depends on
    // the address alone.
    plant_game_value<uint32_t>(0x800A3454 + 8, 0x80300000);
    texts_.clear();
    set_arg(ctx(), 1, 0);
    func_8000A280(rdram(), ctx());
    EXPECT_TRUE(drew("SERIES NAME"));
}

TEST_F(PakDataScreenTest, TimeOnTheAlternativePage) {
    images_.set_present(port);
    const uint32_t entry = images_.add_user(port, 0, "ABCD");
    // Holding Z selects the page that shows the time.
    plant_halfword(kernel::pad_held_buttons + 2 * port, Z);
    struct Case {
        float seconds;
        std::string shown;
    };
    // Seconds are cut to an integer and split by 60. 125.9 becomes 125, or 2:5 without a padding
    // zero; -61.5 becomes -61, and both parts keep the minus sign. NaN becomes 2147483647, which
    // is 35791394 * 60 + 7.
    for (Case c : {Case{125.9f, "2:5"}, Case{-61.5f, "-1:-1"}, Case{std::numeric_limits<float>::quiet_NaN(), "35791394:7"}}) {
        plant_float(entry + 0x5C, c.seconds);
        texts_.clear();
        set_arg(ctx(), 1, 0);
        func_8000A280(rdram(), ctx());
        EXPECT_TRUE(drew(c.shown)) << c.seconds;
    }
}

} // namespace
} // namespace brelk::test::pak_data_screen_test
