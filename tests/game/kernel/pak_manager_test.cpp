// The Controller Pak manager screen, one call per frame: the list and its cursor, the delete
// question, leaving (with the game's note made when missing), start-up ports in turn, the
// countdown and the error dialog.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "front_end/services.hpp"
#include "game_fixture.hpp"
#include "kernel/services.hpp"

extern "C" {
zirera_func_t func_800096CC, func_8000972C, func_800097C4;
}

namespace brelk::test::pak_manager_test {
namespace {

using namespace brelk::game;
namespace kernel = brelk::game::kernel;

constexpr uint16_t A = 0x8000, B = 0x4000, L = 0x0020, R = 0x0010, UP = 0x0800, DOWN = 0x0400, RIGHT = 0x0100;
// The state word is read back as a signed halfword. In these tests 4 is the list, 5 the delete
// question, 10 the error dialog, 2 a pak that is to be opened again, 1 a move to the next port and
// 0 the screen left.
constexpr uint32_t state_word = 0x800C71C0, countdown = 0x800C71C4, return_screen = 0x800C6024;
constexpr uint32_t file_count = 0x800C643C, confirm_choice = 0x800C6231;

struct Note {
    uint32_t size;
    std::string name, extension;
};

class PakManagerTest : public GameTest {
protected:
    PakManagerTest() : texts_(fakes_, rdram()), sounds_(fakes_) {
        set(rdram(), kernel::frame_time, 1.0f / 60.0f);
        // The name conversion looks character codes up in the table at 0x800A3344. Mapping 0x20 to
        // 0x7F onto themselves makes ASCII note names come out unchanged, so the expected rows can
        // be written as plain text.
        for (uint32_t c = 0x20; c < 0x80; ++c) plant_game_value<uint8_t>(0x800A3344 + c, static_cast<uint8_t>(c));
        const std::vector<std::pair<uint32_t, std::string>> strings = {
            {0x800A9BD8, "PAK %d"}, {0x800A9BE4, "%d NOTE%c %d FREE"}, {0x800A9C0C, "%d"}, {0x800A9C10, "PROMPT"},
            {0x800A9C28, "DELETE?"}, {0x800A9C38, "no"}, {0x800A9C3C, "YES"}, {0x800A9C40, "NO"}, {0x800A9C44, "yes"}};
        for (const auto& [address, text] : strings) plant_string(address, text);
        fakes_.fake(kernel::os::send_message, [](uint8_t*, zirera_context* c) { set_result(c, 0u); });
        fakes_.fake(kernel::acquire_serial_bus);
        // The port arrives in s6, not in an argument register. The present bit is set even when
        // open_error_ is not zero, so the failure test can see the screen take it away again after
        // giving up. A negative own_note_ leaves the cursor and the file number as they were, as
        // for a pak without the game's note.
        fakes_.fake(kernel::open_pak_file, [this](uint8_t* r, zirera_context* c) {
            const uint32_t port = Regs{c}.s6();
            opens_.push_back(port);
            write_u8(r, kernel::pak_error_codes + port, static_cast<uint8_t>(open_error_));
            if (own_note_ >= 0) {
                set(r, kernel::pak_file_cursor, own_note_);
                write_u8(r, kernel::pak_file_numbers + port, static_cast<uint8_t>(own_note_));
            }
            set(r, kernel::pak_present_mask, static_cast<uint8_t>(get(r, kernel::pak_present_mask) | (1u << port)));
        });
        // a1 is the note number and a2 the address of a 32-byte description: size at 0, extension
        // at 0x0A, name at 0x0E. Clearing it first pads short names with zeros and keeps letters
        // of the previous note from showing through. A number absent from notes_ answers 5, which
        // is how the tests make gaps in the numbering.
        fakes_.fake(kernel::os::pfs_file_state, [this](uint8_t* r, zirera_context* c) {
            const uint32_t n = arg_u32(c, 1), state = arg_u32(c, 2);
            auto note = notes_.find(n);
            if (note == notes_.end()) {
                set_result(c, 5u);
                return;
            }
            fill_bytes(r, state, 0, 32);
            write_u32(r, state, note->second.size);
            for (std::size_t i = 0; i < note->second.name.size(); ++i) write_u8(r, state + 0x0E + static_cast<uint32_t>(i), static_cast<uint8_t>(note->second.name[i]));
            for (std::size_t i = 0; i < note->second.extension.size(); ++i) write_u8(r, state + 0x0A + static_cast<uint32_t>(i), static_cast<uint8_t>(note->second.extension[i]));
            set_result(c, 0u);
        });
        fakes_.fake(kernel::os::pfs_free_blocks, [this](uint8_t* r, zirera_context* c) {
            write_u32(r, arg_u32(c, 1), free_bytes_);
            set_result(c, 0u);
        });
        fakes_.fake(kernel::create_pak_file, [this](uint8_t*, zirera_context* c) {
            creates_.push_back(Regs{c}.s1());
            set_result(c, static_cast<uint32_t>(create_result_));
        });
        // The port comes in s0 and the note number in t0. The call is just recorded: notes_ keeps
        // the note, so a list read again after a delete would still show it.
        fakes_.fake(kernel::delete_pak_file, [this](uint8_t*, zirera_context* c) {
            deletes_.push_back({Regs{c}.s0(), Regs{c}.t0()});
            set_result(c, 0u);
        });
        fakes_.fake(kernel::pak_error_dialog, [this](uint8_t*, zirera_context* c) {
            dialogs_.push_back(Regs{c}.s7());
            set_result(c, dialog_result_);
        });
        plant_byte(kernel::pak_screen_port, 1);
        for (uint32_t p = 0; p < 4; ++p) plant_byte(kernel::pak_file_numbers + p, 0xFF);
    }
    // One frame with these buttons newly pressed (and held) and these held.
    void frame(uint16_t pressed = 0, uint16_t held = 0) {
        // The buttons go to the pad of the port on screen as the frame starts, and the other pads
        // are zeroed. When the start-up test moves from port 0 to port 2 within a frame, the
        // following B therefore reaches pad 2.
        const uint32_t port = read_u8(rdram(), kernel::pak_screen_port);
        for (uint32_t p = 0; p < 4; ++p) {
            plant_halfword(kernel::pad_new_presses + 2 * p, p == port ? pressed : 0);
            plant_halfword(kernel::pad_held_buttons + 2 * p, p == port ? static_cast<uint16_t>(held | pressed) : 0);
        }
        // Texts are dropped before the call so that a test sees one frame's drawing. sounds_ runs
        // on through the whole test, hence the checks of its last event.
        texts_.clear();
        func_800097C4(rdram(), ctx());
    }
    int16_t state() const { return read_s16(rdram(), state_word); }
    int32_t cursor() const { return get(rdram(), kernel::pak_file_cursor); }
    uint16_t screen() const { return read_u16(rdram(), brelk::game::front_end::frontend_screen_id); }

    TextRecorder texts_;
    SoundRecorder sounds_;
    std::map<uint32_t, Note> notes_;
    uint32_t free_bytes_ = 123 * 256;
    int32_t open_error_ = 0, own_note_ = -1, create_result_ = 0;
    uint32_t dialog_result_ = 0;
    std::vector<uint32_t> opens_, creates_, dialogs_;
    std::vector<std::pair<uint32_t, uint32_t>> deletes_;
};

TEST_F(PakManagerTest, EmptyPakFromTheMenu) {
    frame();
    EXPECT_EQ(state(), 4);
    EXPECT_EQ(opens_, (std::vector<uint32_t>{1}));
    EXPECT_EQ(read_s16(rdram(), return_screen), 3);
    frame();
    // Port numbers are drawn from one, so port 1 is PAK 2, and the default 123 * 256 free bytes
    // are shown as 123 pages.
    EXPECT_EQ(texts_.texts(), (std::vector<DrawnText>{{20, 20, 17, 0, "PAK 2"}, {62, 50, 3, 1, "0 NOTEs 123 FREE"}}));
    frame(B);
    EXPECT_EQ(creates_, (std::vector<uint32_t>{1}));
    EXPECT_EQ(state(), 0);
    EXPECT_EQ(screen(), 3);
    EXPECT_EQ(sounds_.events().back(), 62u);
}

TEST_F(PakManagerTest, ListRowsAndPrompt) {
    // Sizes are drawn in pages of 256 bytes, rounded up: 300 bytes give 2, 1792 give 7, and the
    // 25601 free bytes set below give 101. Rows start at y 60 and are 9 apart, and the cursor's
    // row carries a 7 where the others have 1. The dot is drawn even before an empty extension, as
    // in BRELK.
    notes_ = {{0, {300, "GAME", "A"}}, {3, {1792, "BRELK", ""}}, {7, {256, "X", "EXT"}}};
    free_bytes_ = 100 * 256 + 1;
    own_note_ = 3;
    frame();
    EXPECT_EQ(cursor(), 3);
    EXPECT_EQ(read_s16(rdram(), file_count), 3);
    frame();
    EXPECT_EQ(texts_.texts(), (std::vector<DrawnText>{{20, 20, 17, 0, "PAK 2"},
                                                      {62, 50, 3, 1, "3 NOTEs 101 FREE"},
                                                      {62, 60, 1, 1, "2"},
                                                      {100, 60, 1, 1, "GAME.A"},
                                                      {62, 69, 7, 1, "7"},
                                                      {100, 69, 7, 1, "BRELK."},
                                                      {62, 78, 1, 1, "1"},
                                                      {100, 78, 1, 1, "X.EXT"},
                                                      {60, 153, 11, 8, "PROMPT"}}));
}

TEST_F(PakManagerTest, CursorWrapsOverTheNotes) {
    notes_ = {{0, {256, "A", ""}}, {3, {256, "B", ""}}, {7, {256, "C", ""}}};
    frame();
    EXPECT_EQ(cursor(), 0);  // no note of this game: note 0
    struct Step {
        uint16_t press;
        int32_t cursor;
        uint32_t sound;
    };
    // The cursor holds a note number, not a row, and steps over the gaps: down from 3 goes to 7,
    // down from 7 wraps to 0, and up from 0 wraps to 7. Each direction has its own sound, 64 down
    // and 63 up.
    const Step steps[] = {{DOWN, 3, 64}, {DOWN, 7, 64}, {DOWN, 0, 64}, {UP, 7, 63}, {UP, 3, 63}, {UP, 0, 63}};
    for (const Step& s : steps) {
        frame(s.press);
        EXPECT_EQ(cursor(), s.cursor);
        EXPECT_EQ(sounds_.events().back(), s.sound);
        EXPECT_EQ(state(), 4);
    }
}

TEST_F(PakManagerTest, DeleteQuestion) {
    notes_ = {{2, {256, "A", ""}}, {5, {256, "B", ""}}};
    frame();
    // L and R are given as held, not newly pressed, and that is enough to open the question. It
    // starts on choice 0, the answer that deletes nothing.
    frame(0, L | R);
    EXPECT_EQ(state(), 5);
    EXPECT_EQ(read_s8(rdram(), confirm_choice), 0);
    EXPECT_EQ(sounds_.events().back(), 60u);
    frame();
    EXPECT_EQ(texts_.strings().back(), "yes");
    frame(A);  // the left answer: back to the list, nothing deleted
    EXPECT_EQ(state(), 4);
    EXPECT_TRUE(deletes_.empty());
    EXPECT_EQ(sounds_.events().back(), 62u);
    frame(0, L | R);
    frame(RIGHT);
    EXPECT_EQ(read_s8(rdram(), confirm_choice), 1);
    frame(DOWN);  // moving closes the question
    EXPECT_EQ(state(), 4);
    EXPECT_EQ(cursor(), 5);
    frame(0, L | R);
    frame(RIGHT);
    frame(A);
    EXPECT_EQ(deletes_, (std::vector<std::pair<uint32_t, uint32_t>>{{1, 5}}));
    EXPECT_EQ(state(), 2);
    // The delete fake leaves both notes in place, so the move from note 5 to note 2 is the
    // screen's own work in the frame of the delete.
    EXPECT_EQ(cursor(), 2);
}

TEST_F(PakManagerTest, StartUpPortsInTurnEndAtNinetyNine) {
    // Bits 0 and 2 ask for those ports, and the lower one is taken first in place of the planted
    // port 1. A port's bit goes when its turn comes, so the mask is 0 once port 2 is shown.
    // Leaving port 0 gives state 1 because port 2 still waits; leaving port 2 ends the screen at
    // 99 instead of 3.
    plant_byte(kernel::pak_manager_ports, 0x05);
    own_note_ = 0;
    notes_ = {{0, {1792, "BRELK", ""}}};
    frame();
    EXPECT_EQ(read_u8(rdram(), kernel::pak_screen_port), 0);
    EXPECT_EQ(read_s16(rdram(), return_screen), 99);
    frame(B);
    EXPECT_EQ(state(), 1);
    frame();
    EXPECT_EQ(read_u8(rdram(), kernel::pak_screen_port), 2);
    EXPECT_EQ(read_u8(rdram(), kernel::pak_manager_ports), 0);
    frame(B);
    EXPECT_EQ(state(), 0);
    EXPECT_EQ(screen(), 99);
    EXPECT_TRUE(creates_.empty());
    EXPECT_EQ(opens_, (std::vector<uint32_t>{0, 2}));
}

TEST_F(PakManagerTest, CountdownLeavesAsBDoes) {
    own_note_ = 0;
    notes_ = {{0, {1792, "BRELK", ""}}};
    frame();
    set(rdram(), kernel::frame_time, 450.0f);
    // One frame of 450 s is still inside the limit and the list stays; the second brings the total
    // to 900 s.
    frame();
    EXPECT_EQ(state(), 4);
    frame();  // 900 s without a key
    EXPECT_EQ(state(), 0);
    EXPECT_EQ(screen(), 3);
    EXPECT_EQ(read_f32(rdram(), countdown), 0.0f);
}

TEST_F(PakManagerTest, FailuresGoThroughTheDialog) {
    open_error_ = -1;  // a damaged note: the dialog after every retry until given up
    frame();
    EXPECT_EQ(state(), 10);
    frame();
    EXPECT_EQ(dialogs_, (std::vector<uint32_t>{1}));
    EXPECT_EQ(state(), 2);
    // open_error_ is still -1, so the retry puts the error back after this clearing and the dialog
    // state returns. The non-zero dialog result set next then means giving up, which leaves the
    // screen and clears port 1's bit in both the failed and the present mask.
    plant_byte(kernel::pak_error_codes + 1, 0);
    frame();
    EXPECT_EQ(state(), 10);
    dialog_result_ = 1;
    plant_byte(kernel::pak_failed_ports, 0x02);
    frame();
    EXPECT_EQ(state(), 0);
    EXPECT_EQ(screen(), 3);
    EXPECT_EQ(read_u8(rdram(), kernel::pak_failed_ports), 0);
    EXPECT_EQ(read_u8(rdram(), kernel::pak_present_mask) & 0x02, 0);
    // No room for the game's note when leaving: the dialog shows the code, A brings the list back.
    open_error_ = 0;
    // own_note_ is still -1, so leaving with B tries to create the note. The result 7 must land in
    // the port's error code and hold the screen back in state 10 instead of letting it leave.
    create_result_ = 7;
    dialog_result_ = 0;
    plant_byte(kernel::pak_error_codes + 1, 0);
    frame();
    frame(B);
    EXPECT_EQ(read_s8(rdram(), kernel::pak_error_codes + 1), 7);
    EXPECT_EQ(state(), 10);
    frame();
    EXPECT_EQ(state(), 2);
}

TEST_F(PakManagerTest, NoteNamesAreConvertedAndBlanked) {
    plant_game_value<uint8_t>(0x800A3344 + 0x0F, 'Z');
    // A zero between characters becomes a blank while the zeros at the end are dropped, and the
    // result is the length that remains. Here A, 0 and 0x0F give "A Z" and 3, with 0x0F going
    // through the table entry planted above.
    plant(0x80300000, {'A', 0, 0x0F, 0, 0, 0});
    set_arg(ctx(), 0, 0x80310000);
    set_arg(ctx(), 1, 0x80300000);
    set_arg(ctx(), 2, 6);
    func_8000972C(rdram(), ctx());
    EXPECT_EQ(result_u32(ctx()), 3u);
    EXPECT_EQ(read_string(0x80310000, 3), "A Z");
    // With nothing but zeros the whole name counts as padding, so the length is 0 and not three
    // blanks.
    plant(0x80300000, {0, 0, 0});
    set_arg(ctx(), 0, 0x80310000);
    set_arg(ctx(), 1, 0x80300000);
    set_arg(ctx(), 2, 3);
    func_8000972C(rdram(), ctx());
    EXPECT_EQ(result_u32(ctx()), 0u);
}

} // namespace
} // namespace brelk::test::pak_manager_test
