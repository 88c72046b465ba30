// The Controller Pak error dialog on scripted frames: the lines of each code, A resolving (with
// the pak check and the remake of a damaged note), giving up with L and R, and the data kept
// alive when a pak is given up.
#include <cstdint>
#include <string>
#include <vector>

#include "game_fixture.hpp"
#include "kernel/services.hpp"

extern "C" {
// Takes the port in s7 and runs its own frames until the player decides. It returns 0 when the
// error is resolved and 1 when the pak is given up.
zirera_func_t func_80008DB8;
}

namespace brelk::test {
namespace {

using namespace brelk::game;
namespace kernel = brelk::game::kernel;

constexpr uint16_t A = 0x8000, L = 0x0020, R = 0x0010;
// Counted from 0: the dialog's title shows 3, and the present mask uses bit 2.
constexpr uint32_t port = 2;
// Guest arrays of records with a fixed size in bytes, so user n starts at user_table + 76 * n.
// Teams are reached the same way with their own size.
constexpr uint32_t user_table = 0x800CA100, user_size = 76;
constexpr uint32_t team_table = 0x800E3670, team_size = 13532;

// Every text of the dialog, planted as its own address ("%d" where it is formatted).
const std::vector<std::pair<uint32_t, std::string>> dialog_texts = {
    {0x800A9570, "PAK %d"}, {0x800A97B8, "FOOT1"},   {0x800A97D0, "FOOT2"},   {0x800A9670, "DAMAGED"},
    {0x800A967C, "DMG2"},   {0x800A9580, "E1A"},     {0x800A9594, "E1B"},     {0x800A95AC, "E2A"},
    {0x800A95C8, "E2B"},    {0x800A95E8, "E3A"},     {0x800A9604, "E3B"},     {0x800A961C, "E4A"},
    {0x800A9630, "E4B"},    {0x800A9648, "E5A"},     {0x800A9658, "E5B"},     {0x800A9698, "E7A"},
    {0x800A96B0, "NEEDS %d"}, {0x800A96C0, "E7C"},   {0x800A96D8, "E7D"},     {0x800A96E8, "E8A"},
    {0x800A9700, "E8B"},    {0x800A9714, "E8C"},     {0x800A972C, "E8D"},     {0x800A973C, "E10A"},
    {0x800A9754, "E10B"},   {0x800A976C, "E11A"},    {0x800A977C, "E11B"},    {0x800A9794, "CODE %d"},
    {0x800A97A0, "GENB"},
};

// Drives the dialog with scripted pad frames while fakes answer its pak calls. The tests set the
// results of opening, deleting and creating through members, and read the recorded arguments back.
class PakDialogTest : public GameTest {
protected:
    PakDialogTest() : driver_(fakes_, rdram()), texts_(fakes_, rdram()), sounds_(fakes_) {
        for (const auto& [address, text] : dialog_texts) plant_string(address, text);
        // Messages succeed at once and taking the serial bus does nothing, so the dialog never
        // waits for another thread here.
        fakes_.fake(kernel::os::send_message, [](uint8_t*, zirera_context* c) { set_result(c, 0u); });
        fakes_.fake(kernel::acquire_serial_bus);
        // Records the port from s6 and the creation flag from the stack. The outcome goes into the
        // port's error code and not into a result register, unlike the two fakes below.
        fakes_.fake(kernel::open_pak_file, [this](uint8_t* r, zirera_context* c) {
            opens_.push_back({Regs{c}.s6(), read_u32(r, static_cast<uint32_t>(c->r29) + 4)});
            write_u8(r, kernel::pak_error_codes + port, static_cast<uint8_t>(open_result_));
        });
        // The port is in s0 and the file number in t0; a result other than 0 is the error code of
        // a failed delete.
        fakes_.fake(kernel::delete_pak_file, [this](uint8_t*, zirera_context* c) {
            deletes_.push_back({Regs{c}.s0(), Regs{c}.t0()});
            set_result(c, static_cast<uint32_t>(delete_result_));
        });
        fakes_.fake(kernel::create_pak_file, [this](uint8_t*, zirera_context* c) {
            creates_.push_back(Regs{c}.s1());
            set_result(c, static_cast<uint32_t>(create_result_));
        });
    }
    // The script of the next frames, counted from the frames already run.
    void script(std::vector<PadFrame> frames) {
        std::vector<PadFrame> all(static_cast<std::size_t>(driver_.frame_ends()), PadFrame{});
        all.insert(all.end(), frames.begin(), frames.end());
        driver_.script(all);
    }
    // Runs the dialog for the port with error `code`; returns its result.
    uint32_t run_dialog(int32_t code) {
        // The code is stored as one byte, so -1 becomes 0xFF and has to be read back as signed.
        plant_byte(kernel::pak_error_codes + port, static_cast<uint8_t>(code));
        Regs{ctx()}.s7() = port;
        // This value is neither of the dialog's results, so it shows when the call did not return.
        uint32_t result = 0xDEAD;
        // Taken before the run, so that frames_run counts this dialog alone.
        frames_before_ = driver_.frame_ends();
        driver_.run([&] {
            func_80008DB8(rdram(), ctx());
            result = result_u32(ctx());
        });
        return result;
    }
    // The texts drawn in the frame after frame end n (1 = the first).
    std::vector<std::string> frame_texts(std::size_t first, std::size_t count) const {
        std::vector<std::string> out;
        for (std::size_t i = first; i < first + count && i < texts_.texts().size(); ++i) out.push_back(texts_.texts()[i].text);
        return out;
    }

    FrameDriver driver_;
    TextRecorder texts_;
    SoundRecorder sounds_;
    std::vector<std::pair<uint32_t, uint32_t>> opens_, deletes_;
    std::vector<uint32_t> creates_;
    int32_t open_result_ = 0, delete_result_ = 0, create_result_ = 0;
    int frames_before_ = 0;
    int frames_run() const { return driver_.frame_ends() - frames_before_; }
};

TEST_F(PakDialogTest, NoErrorReturnsAtOnce) {
    // With no error the dialog must neither draw nor end a frame, so callers may run it without
    // checking the code first.
    EXPECT_EQ(run_dialog(0), 0u);
    EXPECT_EQ(frames_run(), 0);
    EXPECT_TRUE(texts_.texts().empty());
}

TEST_F(PakDialogTest, LinesOfEachCode) {
    struct Case {
        int32_t code;
        std::vector<DrawnText> lines;
    };
    // Codes -1 and 6 share the text for a damaged note. Codes 9 and 12 have no text of their own
    // and fall back to the general one with the number filled in. Codes 7 and 8 use four lines and
    // start higher, at y 60.
    const Case cases[] = {
        {-1, {{40, 80, 8, 8, "DAMAGED"}, {40, 120, 12, 8, "DMG2"}}},
        {6, {{40, 80, 8, 8, "DAMAGED"}, {40, 120, 12, 8, "DMG2"}}},
        {1, {{40, 80, 8, 8, "E1A"}, {40, 120, 12, 8, "E1B"}}},
        {2, {{30, 80, 8, 8, "E2A"}, {30, 120, 12, 8, "E2B"}}},
        {3, {{40, 80, 8, 8, "E3A"}, {40, 120, 12, 8, "E3B"}}},
        {4, {{40, 80, 8, 8, "E4A"}, {40, 120, 12, 8, "E4B"}}},
        {5, {{40, 80, 8, 8, "E5A"}, {40, 120, 12, 8, "E5B"}}},
        {7, {{40, 60, 8, 8, "E7A"}, {40, 80, 8, 8, "NEEDS 7"}, {40, 100, 12, 8, "E7C"}, {40, 120, 12, 8, "E7D"}}},
        {8, {{40, 60, 8, 8, "E8A"}, {40, 80, 8, 8, "E8B"}, {40, 100, 12, 8, "E8C"}, {40, 120, 12, 8, "E8D"}}},
        {10, {{40, 80, 8, 8, "E10A"}, {40, 120, 12, 8, "E10B"}}},
        {11, {{40, 80, 8, 8, "E11A"}, {40, 120, 12, 8, "E11B"}}},
        {9, {{40, 80, 8, 8, "CODE 9"}, {40, 120, 12, 8, "GENB"}}},
        {12, {{40, 80, 8, 8, "CODE 12"}, {40, 120, 12, 8, "GENB"}}},
    };
    for (const Case& c : cases) {
        texts_.clear();
        // Without an ending press the dialog would go on waiting. The two blank frames before it
        // leave time for the lines to be drawn.
        script({{}, {}, press(L | R, port)});  // the give-up ends every run
        run_dialog(c.code);
        std::vector<DrawnText> expected = {{80, 40, 17, 8, "PAK 3"}};
        expected.insert(expected.end(), c.lines.begin(), c.lines.end());
        expected.push_back({40, 150, 11, 8, "FOOT1"});
        expected.push_back({40, 170, 11, 8, "FOOT2"});
        // Text recorded after the expected lines is ignored. This check must stop the test when
        // there are too few, or the iterator range below would run past the end.
        ASSERT_GE(texts_.texts().size(), expected.size()) << c.code;
        EXPECT_EQ(std::vector<DrawnText>(texts_.texts().begin(), texts_.texts().begin() + static_cast<long>(expected.size())), expected)
            << c.code;
    }
}

TEST_F(PakDialogTest, AResolvesAndTheCallerRetries) {
    // The press is in the third frame, so two frames end before the dialog returns.
    script({{}, {}, press(A, port)});
    EXPECT_EQ(run_dialog(5), 0u);
    EXPECT_EQ(frames_run(), 2);
    // Sound 61 goes with resolving by A and 62 with giving up.
    EXPECT_EQ(sounds_.events(), (std::vector<uint32_t>{61}));
    // Resolving clears the port's error code and sets the dialog's own port back to -1, so nothing
    // is left pending for the caller's retry.
    EXPECT_EQ(read_s8(rdram(), kernel::pak_error_codes + port), 0);
    EXPECT_EQ(read_s8(rdram(), kernel::pak_error_port), -1);
    EXPECT_EQ(driver_.input_flushes(), (std::vector<uint32_t>{0}));
    // Another port's A does nothing.
    script({{}, press(A, 1), press(A, port)});
    EXPECT_EQ(run_dialog(5), 0u);
    EXPECT_EQ(frames_run(), 2);
}

TEST_F(PakDialogTest, GivingUpTakesLWithR) {
    struct Case {
        PadFrame frame;
        bool gives_up;
    };
    // R is already down when L is newly pressed; the next case is the reverse. Giving up needs
    // both buttons down and at least one of them newly pressed in that frame.
    PadFrame r_then_l = press(L, port);
    r_then_l.held[port] = L | R;
    PadFrame l_then_r = press(R, port);
    l_then_r.held[port] = L | R;
    // L alone is not enough, and neither are both held without a new press, so buttons still down
    // from an earlier screen do not give up the pak.
    const Case cases[] = {{r_then_l, true}, {l_then_r, true}, {press(L | R, port), true}, {press(L, port), false},
                          {hold(L | R, port), false}};
    for (const Case& c : cases) {
        // The late A ends the runs that did not give up, which then return 0 with sound 61.
        script({{}, c.frame, {}, press(A, port)});
        sounds_.clear();
        EXPECT_EQ(run_dialog(4), c.gives_up ? 1u : 0u);
        EXPECT_EQ(sounds_.events(), (std::vector<uint32_t>{c.gives_up ? 62u : 61u}));
    }
}

TEST_F(PakDialogTest, PakCheckThenOpenWithCreation) {
    open_result_ = 0;
    script({{}, press(A, port)});
    EXPECT_EQ(run_dialog(3), 0u);
    ASSERT_EQ(opens_.size(), 1u);
    // For code 3, A does not merely close the dialog: it opens the note again on the same port,
    // with the creation flag set.
    EXPECT_EQ(opens_[0], (std::pair<uint32_t, uint32_t>{port, 1}));
    // An open that fails again shows its own code, then A resolves it.
    opens_.clear();
    texts_.clear();
    // The fake stores 8 as the port's new error, so the dialog stays and draws the lines for 8.
    // The second A resolves that code without another open, which keeps the count at 1.
    open_result_ = 8;
    script({{}, press(A, port), {}, press(A, port)});
    EXPECT_EQ(run_dialog(3), 0u);
    EXPECT_EQ(opens_.size(), 1u);
    EXPECT_EQ(driver_.input_flushes().size(), 3u);  // one in the first run, two in this one
    bool shows_8 = false;
    for (const auto& t : texts_.texts()) shows_8 = shows_8 || t.text == "E8A";
    EXPECT_TRUE(shows_8);
}

TEST_F(PakDialogTest, DamagedNoteIsRemade) {
    // The file cursor names the note to delete, and the same 4 must arrive as the file number.
    plant_word(kernel::pak_file_cursor, 4);
    script({{}, press(A, port)});
    EXPECT_EQ(run_dialog(6), 0u);
    EXPECT_EQ(deletes_, (std::vector<std::pair<uint32_t, uint32_t>>{{port, 4}}));
    // Creation follows on the same port once the delete has returned 0.
    EXPECT_EQ(creates_, (std::vector<uint32_t>{port}));
    // A failed delete shows its code and waits.
    deletes_.clear();
    creates_.clear();
    texts_.clear();
    // A failed delete must stop the remake: nothing is created, code 4 replaces code 6 on the
    // screen, and the next A closes the dialog.
    delete_result_ = 4;
    script({{}, press(A, port), {}, press(A, port)});
    EXPECT_EQ(run_dialog(6), 0u);
    EXPECT_EQ(deletes_.size(), 1u);
    EXPECT_TRUE(creates_.empty());
    bool shows_4 = false;
    for (const auto& t : texts_.texts()) shows_4 = shows_4 || t.text == "E4A";
    EXPECT_TRUE(shows_4);
}

TEST_F(PakDialogTest, GivingUpKeepsWhatTheTeamsPointAt) {
    load_game_code();
    // Pointers into this image become useless when the port is given up, so the data behind them
    // must be copied out or the pointers cleared.
    const uint32_t image = kernel::pak_game_files.at(port);
    plant_byte(kernel::pak_present_mask, 0x0F);
    plant_byte(kernel::pak_file_numbers + port, 3);
    // User 1 on this port, user 2 on another; user 1's team 1 points at its series block.
    const uint32_t entry = image + 0x100 + 256 * 4;
    // Each byte has its own value, so a copy that is shifted or too short is noticed.
    for (uint32_t i = 0; i < 64; ++i) plant_byte(entry + 0x60 + i, static_cast<uint8_t>(0x80 + i));
    plant_byte(user_table + user_size * 1 + 0x08, port);
    plant_byte(user_table + user_size * 1 + 0x03, 1);
    plant_word(user_table + user_size * 1 + 0x18, entry);
    // User 2 belongs to port 0 and serves as the control: giving up port 2 must leave it alone.
    plant_byte(user_table + user_size * 2 + 0x08, 0);
    plant_word(user_table + user_size * 2 + 0x18, kernel::pak_game_files.at(0) + 0x100);
    plant_word(team_table + team_size * 1 + 0x3468, entry + 0x60);
    // Team 0 points at pair records 1 and 2 of the image; team 1 only with its second pointer.
    for (uint32_t i = 0; i < 16; ++i) {
        // The two 16-byte records get different values, so the checks can tell which of them
        // reached a fallback.
        plant_byte(image + 0x30 + i, static_cast<uint8_t>(0x10 + i));
        plant_byte(image + 0x40 + i, static_cast<uint8_t>(0x20 + i));
    }
    // Both of team 0's pointers lead into the image, so two records compete for the team's one
    // fallback.
    plant_word(team_table + 0x346C, image + 0x30);
    plant_word(team_table + 0x3470, image + 0x40);
    // With its first pointer 0, team 1 shows that the second one can take the fallback as well.
    plant_word(team_table + team_size + 0x346C, 0);
    plant_word(team_table + team_size + 0x3470, image + 0x40);

    script({{}, press(L | R, port)});
    EXPECT_EQ(run_dialog(1), 1u);
    // Clearing bit 2 of 0x0F leaves 0x0B. Three bits are still set, and the port count must agree
    // with that.
    EXPECT_EQ(read_u8(rdram(), kernel::pak_present_mask), 0x0B);
    EXPECT_EQ(read_u8(rdram(), kernel::pak_port_count), 3);
    EXPECT_EQ(read_s8(rdram(), kernel::pak_file_numbers + port), -1);
    // User 1 is detached from the pak: its port becomes -1 and its entry pointer 0, so it no
    // longer refers to the image.
    EXPECT_EQ(read_s8(rdram(), user_table + user_size + 0x08), -1);
    EXPECT_EQ(read_u32(rdram(), user_table + user_size + 0x18), 0u);
    EXPECT_EQ(read_s8(rdram(), user_table + user_size * 2 + 0x08), 0);
    // Team 1's pointer is moved to a 64-byte block outside the image, which must hold the series
    // data copied from the entry.
    EXPECT_EQ(read_u32(rdram(), team_table + team_size + 0x3468), 0x800A66F0u);
    for (uint32_t i = 0; i < 64; ++i) ASSERT_EQ(read_u8(rdram(), 0x800A66F0 + i), 0x80 + i) << i;
    // Team 0: the first record is kept in its fallback; the second pointer no longer points
    // into the image and does not overwrite it.
    EXPECT_EQ(read_u32(rdram(), team_table + 0x346C), 0x800CB7F0u);
    EXPECT_EQ(read_u32(rdram(), team_table + 0x3470), 0u);
    for (uint32_t i = 0; i < 16; ++i) ASSERT_EQ(read_u8(rdram(), 0x800CB7F0 + i), 0x10 + i) << i;
    // Team 1: its second pointer takes its own fallback.
    EXPECT_EQ(read_u32(rdram(), team_table + team_size + 0x3470), 0x800CB800u);
    for (uint32_t i = 0; i < 16; ++i) ASSERT_EQ(read_u8(rdram(), 0x800CB800 + i), 0x20 + i) << i;
}

} // namespace
} // namespace brelk::test
