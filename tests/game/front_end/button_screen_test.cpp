// The button configuration screen on the fixture: the cursor ring, single buttons and
// combinations with the rows that refuse them, four buttons held, the clearing of rows bound to
// the same buttons on release, the derived lists, the reset row, the refused and the allowed
// leave, and binding texts read from damaged lists.
#include <cstdint>
#include <string>
#include <vector>

#include "front_end/services.hpp"
#include "game_fixture.hpp"
#include "kernel/services.hpp"
#include "screen_recorders.hpp"

extern "C" {
zirera_func_t func_8001AD2C, func_8001B0DC;
}

namespace brelk::test::button_screen_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::front_end;
namespace sim = brelk::game::simulation;

constexpr uint32_t strings = 0x80300000;
constexpr uint32_t text_buffer = 0x80310000;
constexpr uint32_t pad = 1;
// Button indices of the buttons used here.
constexpr uint8_t index_a = 4, index_b = 8, index_z = 13;

// The list of row r of the pad: rows 0 and 2-9 use tables 0-8 of the eleven control tables.
uint32_t list_of(int32_t row, uint32_t p = pad) {
    const uint32_t k = static_cast<uint32_t>(row < 2 ? row : row - 1);
    return sim::user_control_tables.at(k) + 8 * p;
}

class ButtonScreenTest : public GameTest {
protected:
    ButtonScreenTest() : sprites_(fakes_, rdram()), text_(fakes_, rdram()), sounds_(fakes_) {
        load_game_code();
        fakes_.fake(sim::restore_user_controls);
        for (uint32_t k = 0; k < 9; ++k) plant_word(0x800A5818 + 4 * k, sim::user_control_tables.at(k));
        const char* names[14] = {"0", "1", "2", "3", "A", "CD", "CR", "7", "B", "CL", "CU", "L", "R", "Z"};
        for (uint32_t k = 0; k < 14; ++k) {
            plant_string(strings + 8 * k, names[k]);
            plant_word(0x800A40A4 + 4 * k, strings + 8 * k);
        }
        plant_string(0x800AC18C, "+");
        plant_string(0x800AC190, "NONE");
        plant_string(0x800AC19C, "NONE");
        plant_string(0x800AC1A8, "A");
        plant_string(0x800AC1B4, "!");
        plant_string(0x800AC1C4, "%s");
        plant_string(0x800AC1C8, "%s");
        plant_string(0x800AC218, "PAD %d");
        // Every row unbound to start with, the required ones bound for the leave.
        for (int32_t r = 0; r < 10; ++r) {
            if (r != 1) write_pair(list_of(r), 0xFF, 0);
        }
        write_u16(rdram(), sim::user_first_buttons.at(pad), 0xFFFF);
        write_u16(rdram(), sim::user_second_buttons.at(pad), 0xFFFF);
        write_u16(rdram(), sim::user_third_buttons.at(pad), 0xFFFF);
        set(rdram(), menu_next_screen, static_cast<int16_t>(pad));
        set(rdram(), kernel::frame_time, 1.0f / 60.0f);
        frame();  // set-up
    }

    void write_pair(uint32_t at, uint8_t button, uint8_t flag) {
        write_u8(rdram(), at, button);
        write_u8(rdram(), at + 1, flag);
    }
    std::vector<uint8_t> list_bytes(uint32_t list) const {
        std::vector<uint8_t> out;
        for (uint32_t i = 0; i < 8; ++i) {
            out.push_back(read_u8(rdram(), list + i));
            if (i % 2 == 1 && out[i - 1] == 0xFF) break;
        }
        return out;
    }
    int16_t slot_of(const RecordArray& slots) const { return static_cast<int16_t>(read_u16(rdram(), slots.at(pad))); }

    void frame(uint16_t pressed = 0, uint16_t held = 0) {
        set(rdram(), menu_new_presses, pressed);
        set(rdram(), menu_held_buttons, static_cast<uint16_t>(held | pressed));
        func_8001B0DC(rdram(), ctx());
    }
    void on_row(int32_t row) { set(rdram(), menu_cursor, static_cast<int16_t>(9 + row)); }
    // Presses the buttons one after the other, each added to those held, then lets go of all.
    void bind(int32_t row, std::vector<uint16_t> buttons) {
        on_row(row);
        uint16_t held = 0;
        for (uint16_t b : buttons) {
            frame(b, held);
            held = static_cast<uint16_t>(held | b);
        }
        frame(0, 0);
    }
    std::string binding_text(int32_t row) {
        set_arg(ctx(), 0, pad);
        set_arg(ctx(), 1, static_cast<uint32_t>(row));
        set_arg(ctx(), 2, text_buffer);
        func_8001AD2C(rdram(), ctx());
        return read_string(text_buffer);
    }

    SpritePool sprites_;
    TextRecorder text_;
    SoundRecorder sounds_;
};

TEST_F(ButtonScreenTest, TheCursorStartsOnDoneAndRingsThroughTheRows) {
    EXPECT_EQ(get(rdram(), menu_cursor), 20);
    EXPECT_EQ(get(rdram(), menu_owner_pad), static_cast<int16_t>(pad));
    frame(button_down);
    EXPECT_EQ(get(rdram(), menu_cursor), 9);
    frame(button_up);
    EXPECT_EQ(get(rdram(), menu_cursor), 20);
    frame(button_up);
    EXPECT_EQ(get(rdram(), menu_cursor), 19);
}

TEST_F(ButtonScreenTest, RowsTakeSinglesAndCombinationsExceptTheRequiredRows) {
    struct Case {
        int32_t row;
        std::vector<uint16_t> buttons;
        std::vector<uint8_t> list;
    };
    const Case cases[] = {
        {5, {button_a}, {index_a, 1, 0xFF, 0}},
        {5, {button_a, button_b}, {index_a, 4, index_b, 4, 0xFF, 0}},
        {6, {button_b, button_z, button_a}, {index_a, 4, index_b, 4, index_z, 4, 0xFF, 0}},  // collected in fixed order
        {2, {button_a, button_b}, {index_a, 0x80, 0xFF, 0}},   // the combination is refused, A alone stays
        {3, {button_z, button_a}, {index_z, 1, 0xFF, 0}},
        {8, {button_a, button_b, button_z, 0x0020}, {index_a, 4, index_b, 4, index_z, 4, 0xFF, 0}},  // a fourth changes nothing
    };
    for (const Case& c : cases) {
        bind(c.row, c.buttons);
        EXPECT_EQ(list_bytes(list_of(c.row)), c.list) << "row " << c.row;
        EXPECT_EQ(read_u8(rdram(), user_settings_changed.at(pad)), 1);
        EXPECT_EQ(get(rdram(), menu_second_value), 0);  // the edit ended with the release
    }
    EXPECT_EQ(slot_of(sim::user_third_buttons), index_a);
    // Row 1 is its halfword slot alone.
    bind(1, {button_z});
    EXPECT_EQ(slot_of(sim::user_second_buttons), index_z);
    EXPECT_EQ(binding_text(1), "Z");
    EXPECT_EQ(binding_text(5), "A+B");
}

TEST_F(ButtonScreenTest, ReleasingClearsOtherRowsWithExactlyTheSameButtons) {
    bind(6, {button_a});
    bind(7, {button_a, button_b});
    bind(1, {button_b});
    bind(4, {button_a});
    EXPECT_EQ(list_bytes(list_of(4)), (std::vector<uint8_t>{index_a, 1, 0xFF, 0}));
    EXPECT_EQ(list_bytes(list_of(6)), (std::vector<uint8_t>{0xFF, 0}));
    EXPECT_EQ(list_bytes(list_of(7)), (std::vector<uint8_t>{index_a, 4, index_b, 4, 0xFF, 0}));
    EXPECT_EQ(slot_of(sim::user_second_buttons), index_b);
    // A single B on another row clears the row-1 slot bound to B.
    bind(9, {button_b});
    EXPECT_EQ(slot_of(sim::user_second_buttons), -1);
}

TEST_F(ButtonScreenTest, TheDerivedListsFollowRowsSevenZeroAndThree) {
    const uint32_t mirror = sim::user_control_tables.at(9) + 8 * pad;
    const uint32_t combined = sim::user_control_tables.at(10) + 8 * pad;
    bind(7, {button_z, button_b});
    EXPECT_EQ(list_bytes(mirror), (std::vector<uint8_t>{index_b, 4, index_z, 4, 0xFF, 0}));
    bind(0, {button_a});
    EXPECT_EQ(list_bytes(combined), (std::vector<uint8_t>{0xFF, 0x80}));  // row 3 still empty
    EXPECT_EQ(read_u8(rdram(), combined + 2), 0xFF);
    bind(3, {button_b});
    EXPECT_EQ(list_bytes(combined), (std::vector<uint8_t>{index_a, 0x80, index_b, 0x80, 0xFF, 0}));
}

TEST_F(ButtonScreenTest, DoneRefusesToLeaveWhileARequiredRowIsUnboundAndLeavesOnceBound) {
    bind(0, {button_a});
    bind(3, {button_b});
    set(rdram(), menu_cursor, int16_t{20});
    sounds_.clear();
    frame(button_a);
    EXPECT_EQ(sounds_.events(), (std::vector<uint32_t>{60}));
    EXPECT_EQ(get(rdram(), screen_countdown), 60.0f);
    EXPECT_EQ(get(rdram(), save_screen_state), 1);
    bind(2, {button_z});
    set(rdram(), menu_cursor, int16_t{20});
    sounds_.clear();
    frame(button_b);
    EXPECT_EQ(sounds_.events(), (std::vector<uint32_t>{62}));
    EXPECT_EQ(get(rdram(), frontend_screen_id), screen_options_menu);
    EXPECT_EQ(get(rdram(), save_screen_state), 0);
}

TEST_F(ButtonScreenTest, TheResetRowRestoresTheDefaultsAndMarksThePad) {
    set(rdram(), menu_cursor, int16_t{19});
    frame(button_a);
    ASSERT_EQ(fakes_.calls_to(sim::restore_user_controls).size(), 1u);
    EXPECT_EQ(fakes_.calls_to(sim::restore_user_controls)[0].a0, pad);
    EXPECT_EQ(read_u8(rdram(), user_settings_changed.at(pad)), 1);
}

TEST_F(ButtonScreenTest, AOneButtonRowZeroOfPadZeroKeepsTheChangeFlagsBesideIt) {
    set(rdram(), menu_next_screen, int16_t{0});
    set(rdram(), save_screen_state, uint16_t{0});
    frame();
    for (uint32_t p = 0; p < 4; ++p) write_u8(rdram(), user_settings_changed.at(p), static_cast<uint8_t>(0x10 + p));
    bind(0, {button_a});
    EXPECT_EQ(read_u8(rdram(), sim::user_control_tables.at(0)), index_a);
    EXPECT_EQ(read_u8(rdram(), user_settings_changed.at(0)), 1);
    for (uint32_t p = 1; p < 4; ++p) EXPECT_EQ(read_u8(rdram(), user_settings_changed.at(p)), 0x10 + p);
}

TEST_F(ButtonScreenTest, ARowTableGivingTheChangeFlagsListToAnotherRowIsLoggedOnce) {
    set(rdram(), menu_next_screen, int16_t{0});
    set(rdram(), save_screen_state, uint16_t{0});
    frame();
    plant_word(0x800A5818 + 4 * 4, sim::user_control_tables.at(0));  // row 5 given pad 0's first list
    ::testing::internal::CaptureStderr();
    bind(5, {button_a});
    bind(5, {button_b});
    const std::string logged = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(logged.find("Button row 5 uses the list that holds the pads' change flags"), std::string::npos);
    EXPECT_EQ(logged.find("Button row 5", logged.find("Button row 5") + 1), std::string::npos);
}

TEST_F(ButtonScreenTest, BindingTextsStopAtTheListsLastPairAndSkipUnknownButtons) {
    struct Case {
        std::vector<uint8_t> bytes;
        std::string text;
    };
    const Case cases[] = {
        {{0xFF, 0, 0, 0, 0, 0, 0, 0}, "NONE"},
        {{index_a, 1, 0xFF, 0, index_b, 1, 0, 0}, "A"},
        {{40, 4, index_b, 4, 0xFF, 0, 0, 0}, "B"},                          // index 40 names no button
        {{index_a, 4, index_b, 4, index_z, 4, index_a, 4}, "A+B+Z+A"},     // no end pair: four pairs at most
        {{99, 1, 0xFF, 0, 0, 0, 0, 0}, "NONE"},
    };
    const uint32_t next_table = list_of(5) + 8;  // the next pad's list, read past a missing end
    plant(next_table, {index_b, 1, 0xFF, 0});
    for (const Case& c : cases) {
        plant(list_of(5), c.bytes);
        EXPECT_EQ(binding_text(5), c.text);
    }
    // A row-1 slot beyond the names shows as unbound.
    write_u16(rdram(), sim::user_second_buttons.at(pad), 200);
    EXPECT_EQ(binding_text(1), "NONE");
}

TEST_F(ButtonScreenTest, RowsAreDrawnWithTheirColoursAndTheMarker) {
    bind(0, {button_a});
    on_row(5);
    text_.clear();
    frame();
    std::vector<DrawnText> values;
    for (const auto& t : text_.texts()) {
        if (t.x == 132) values.push_back(t);
    }
    ASSERT_EQ(values.size(), 10u);
    EXPECT_EQ(values[0].text, "A!");   // row 0 bound to the marked text
    EXPECT_EQ(values[2].colour, 17u);  // required and unbound
    EXPECT_EQ(values[4].colour, 6u);   // unbound
    EXPECT_EQ(values[5].colour, 7u);   // the cursor's row
}

} // namespace
} // namespace brelk::test::button_screen_test
