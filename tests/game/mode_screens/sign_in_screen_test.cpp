// The sign-in screen in its own frame loop, driven by per-user channel scripts: guests, typed
// names, pak entries picked or created, series codes, backing out, time-outs and the pak writes
// at the end.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "game_fixture.hpp"
#include "mode_screens/services.hpp"

extern "C" {
// Runs func_80049E5C, the sign-in loop, against faked services and a scripted pad, then checks
// guest memory. The fixture plants four inactive users with a pad table each and empty pak images;
// a test joins users, adds paks and hands over one PadFrame a frame. Users have to join before
// run, because the loop ends on its first frame when nobody has. Results are read back from the
// users, teams and boards and from the recorded fake calls and sounds.
zirera_func_t func_80049E5C;
}

namespace brelk::test::sign_in_screen_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::mode_screens;

// Records lie one after another, so user(1) is 0x800CA100 + 76 = 0x800CA14C.
constexpr uint32_t user_table = 0x800CA100, user_size = 76;
constexpr uint32_t team_table = 0x800E3670, team_size = 13532;
constexpr uint32_t match_state = 0x800C9A20;
constexpr uint32_t pad_records = 0x80310000;
constexpr uint32_t write_save_slot = 0x8000ABD4, decode_code = 0x80051578;
constexpr uint32_t default_block = 0x800A66F0;
uint32_t user(uint32_t u) { return user_table + user_size * u; }
uint32_t team(uint32_t t) { return team_table + team_size * t; }
uint32_t panel(uint32_t i) { return sign_in_panels.at(i); }

// Offsets into the fourteen channels of one user, in the order in which the fixture fills the pad
// tables.
enum : uint32_t { left = 0, right = 1, up = 2, down = 3, key = 4, confirm = 7, back = 8 };
// User 1's key press is channel 14 * 1 + 4 = 18.
uint32_t channel(uint32_t u, uint32_t action) { return 14 * u + action; }
// Puts the presses of several users into one frame, which the tests of simultaneous choices depend
// on.
PadFrame presses(std::vector<std::pair<uint32_t, uint32_t>> user_actions) {
    PadFrame f;
    for (auto [u, a] : user_actions) f.channel_presses.push_back(channel(u, a));
    return f;
}
PadFrame press_of(uint32_t u, uint32_t a) { return presses({{u, a}}); }
PadFrame idle() { return {}; }

class SignInScreenTest : public GameTest {
protected:
    SignInScreenTest()
        : driver_(fakes_, rdram()), text_(fakes_, rdram()), sprites_(fakes_, rdram()), slots_(fakes_, rdram()),
          sounds_(fakes_), images_(rdram()), idle_hook_(0) {
        load_game_code();
        for (uint32_t a : {0x8002C6DCu, 0x8002C0A4u, 0x8002CCCCu, 0x8000F3CCu, 0x8008668Cu, 0x800858FCu, 0x80018AC0u,
                           0x80042624u, 0x800421C0u}) {
            fakes_.fake(a);
        }
        fakes_.fake_returning(0x8000FE20, 0);
        fakes_.fake_returning(write_save_slot, 1);
        // Codes are accepted by default; run_code replaces this result.
        fakes_.fake_returning(decode_code, 1);
        for (uint32_t p = 0; p < 4; ++p) {
            images_.clear(p);
            plant_byte(0x800C6028 + p, 0);
            plant_byte(0x800C9FA4 + p, 0);
            // Port p starts as connected; the unplugging test overwrites the byte with 0xFF.
            plant_byte(0x800BC1C0 + p, static_cast<uint8_t>(p));
        }
        plant_byte(0x800C6230, 0);
        plant_byte(0x800C6021, 0);
        plant_halfword(0x800C7140, 0);
        // Kind 0 asks for no continue; -1 asks for a series code and -2 for a pak.
        plant_halfword(match_state, 0);
        plant_game_value(0x800AEF78, 1.0);
        plant_game_value(0x800AEF74, 0.25f);
        std::vector<uint8_t> glyphs(34);
        // Symbols 0 to 25 show as A to Z, so symbol 1 reads as B in the code text.
        for (uint8_t k = 0; k < 34; ++k) glyphs[k] = static_cast<uint8_t>(k < 32 ? 'A' + k % 26 : k == 32 ? '<' : '!');
        glyphs[26] = '2';  // two symbols share no glyph
        plant_game_data(code_key_glyphs, glyphs);
        for (uint32_t u = 0; u < 4; ++u) {
            plant_byte(user(u), 0);
            // Users 0 and 1 belong to team 0, users 2 and 3 to team 1.
            plant_byte(user(u) + 0x03, static_cast<uint8_t>(u / 2));
            plant_word(user(u) + 0x14, pad_records + 28 * u);
            // A table is fourteen halfwords, 28 bytes. It holds plain channel numbers, so looking
            // up action a of user u ends at the channel that presses fills in.
            for (uint32_t a = 0; a < 14; ++a) plant_halfword(pad_records + 28 * u + 2 * a, static_cast<uint16_t>(channel(u, a)));
            // A leftover name shows whether the screen took a new one, cleared it or left it
            // alone.
            plant_string(user(u) + 0x09, "OLD");
            plant_word(user(u) + 0x18, 0);
        }
        // 0xFF cannot pass for a user count, so a later 1 or 0 was written by the screen.
        for (uint32_t t = 0; t < 2; ++t) plant_byte(team(t) + 0x344B, 0xFF);
        // The boards' turntables land on their targets at every frame end.
        driver_.on_frame_end([this](int) {
            // Copies the target at +0x2C over the current value at +0x28, so a script need not
            // allow for frames of turning.
            for (uint32_t i = 0; i < 4; ++i) plant_float(panel(i) + 0x28, read_f32(rdram(), panel(i) + 0x2C));
        });
        driver_.set_frame_limit(400);
    }
    void join(uint32_t u) { plant_byte(user(u), 1); }
    void add_pak(uint32_t port) {
        // The present flag and the count byte have to change together. Call this once for a port,
        // or the count goes up twice.
        images_.set_present(port);
        plant_byte(0x800C6021, static_cast<uint8_t>(read_u8(rdram(), 0x800C6021) + 1));
    }
    // Runs the screen with a script; returns its result, or -1 when the run was stopped.
    int32_t run(std::vector<PadFrame> script) {
        driver_.script(std::move(script));
        bool finished = driver_.run([&] { func_80049E5C(rdram(), ctx()); });
        // The result register means something only once the function has returned; -1 differs from
        // both real results, 1 and 0.
        return finished ? result_s32(ctx()) : -1;
    }
    // The first word of a board is its state. The tests meet 1 for the menu, 3 for code entry, 4
    // for name entry and 6 for ready.
    int32_t state(uint32_t i) const { return read_s32(rdram(), panel(i)); }
    // Runs the code entry of a continued series to the end of its script.
    void run_code(std::vector<PadFrame> script, uint32_t decoded) {
        fakes_.fake_returning(decode_code, decoded);
        plant_halfword(match_state, static_cast<uint16_t>(-1));
        join(0);
        // Stops with the last scripted frame, while the board still shows what the code led to.
        driver_.stop_after(static_cast<int>(script.size()));
        run(std::move(script));
        // A failed ASSERT_EQ leaves this helper but not the test that called it, whose own checks
        // still run.
        ASSERT_EQ(fakes_.calls_to(decode_code).size(), 1u);
    }
    // Reads the code as handed to the decoder: a length byte, then symbol numbers instead of
    // glyphs. Symbols 0 and 1 become AB; from 26 on the letters repeat.
    std::string handed_code() const {
        std::string code;
        for (uint32_t n = 0; n < read_u8(rdram(), 0x800CC520); ++n) {
            code.push_back(static_cast<char>('A' + read_u8(rdram(), 0x800CC528 + n) % 26));
        }
        return code;
    }
    bool logged(const std::string& entry) const {
        return std::find(sounds_.log().begin(), sounds_.log().end(), entry) != sounds_.log().end();
    }
    // The first argument of a save call is the port. Order and repeats are kept, so a second write
    // of one port would show.
    std::vector<uint32_t> writes() const {
        std::vector<uint32_t> out;
        for (const auto& c : fakes_.calls_to(write_save_slot)) out.push_back(c.a0);
        return out;
    }

    FrameDriver driver_;
    TextRecorder text_;
    SpritePool sprites_;
    PictureSlotRecorder slots_;
    SoundRecorder sounds_;
    PakImages images_;
    IdleYieldHook idle_hook_;
};

TEST_F(SignInScreenTest, WithoutUsersTheFirstFrameEndsTheScreenWritingNothing) {
    // Result 1 means going on, 0 is what backing out gives.
    EXPECT_EQ(run({}), 1);
    EXPECT_EQ(driver_.frame_ends(), 1);
    EXPECT_TRUE(writes().empty());
    EXPECT_EQ(sounds_.music(), (std::vector<uint32_t>{0xFFFF, 0x40000000}));
}

TEST_F(SignInScreenTest, AGuestIsReadyWithAnEmptyNameAndClearedRecord) {
    join(0);
    // Old bytes in the 32-byte record make its clearing visible.
    for (uint32_t k = 0; k < 32; ++k) plant_byte(user(0) + 0x1C + k, 9);
    // The cursor starts on entry 0, the guest, so one key press is enough.
    EXPECT_EQ(run({idle(), press_of(0, key)}), 1);
    EXPECT_EQ(state(0), 6);
    EXPECT_EQ(read_s32(rdram(), panel(0) + 0x10), -1);
    EXPECT_EQ(read_u8(rdram(), user(0) + 0x09), 0);
    for (uint32_t k = 0; k < 32; k += 4) EXPECT_EQ(read_u32(rdram(), user(0) + 0x1C + k), 0u);
    EXPECT_EQ(read_s8(rdram(), team(0) + 0x344B), 1);
    EXPECT_EQ(read_s8(rdram(), team(1) + 0x344B), 0);
    EXPECT_EQ(read_u32(rdram(), team(0) + 0x346C), 0u) << "a lone user links no pair";
    EXPECT_TRUE(writes().empty());
}

TEST_F(SignInScreenTest, BackOnTheMenuEndsTheScreenAtOnce) {
    join(0);
    join(1);
    EXPECT_EQ(run({idle(), press_of(0, back)}), 0);
    // The idle frame is the one frame end; the press in the next frame returns before another.
    EXPECT_EQ(driver_.frame_ends(), 1);
    EXPECT_EQ(sounds_.events().back(), 62u);
    EXPECT_EQ(sounds_.music().back(), 0x40000000u);
    EXPECT_TRUE(writes().empty());
}

TEST_F(SignInScreenTest, ThreeKeyPressesTypeANameKeptInMemory) {
    join(1);
    for (uint32_t k = 0; k < 32; ++k) plant_byte(user(1) + 0x1C + k, 9);
    // Menu entry 1, then B (column 1), A (column 0), then the third press finishes.
    EXPECT_EQ(run({idle(), press_of(1, down), press_of(1, key), idle(), press_of(1, right), press_of(1, key),
                   press_of(1, left), press_of(1, key), press_of(1, key)}),
              1);
    EXPECT_EQ(state(1), 6);
    EXPECT_EQ(read_string(user(1) + 0x09), "BAA");
    EXPECT_EQ(read_u32(rdram(), user(1) + 0x1C), 0u) << "a new name starts a new record";
}

TEST_F(SignInScreenTest, MenuCursorWrapsOverItsEntries) {
    // A pak adds menu entry 2 after the guest and the typed name.
    add_pak(2);
    join(0);
    driver_.stop_after(2);
    run({idle(), press_of(0, up)});
    EXPECT_EQ(read_s32(rdram(), panel(0) + 0x04), 2) << "up from entry 0 wraps to the last of three";
}

TEST_F(SignInScreenTest, ContinuingFromAPakTheMenuCursorNeverLeavesThePakEntries) {
    add_pak(2);
    join(0);
    // This request bars entries 0 and 1. One pak leaves entry 2 alone, so both directions have to
    // come back to it.
    plant_halfword(match_state, static_cast<uint16_t>(-2));
    driver_.stop_after(3);
    run({idle(), press_of(0, down), press_of(0, up)});
    EXPECT_EQ(read_s32(rdram(), panel(0) + 0x04), 2) << "it starts on entry 2, wraps to 2 and from 1 back to the last";
}

TEST_F(SignInScreenTest, TwoUsersOfOnePakCreateEntriesAndThePortIsWrittenOnce) {
    add_pak(3);
    join(0);
    join(1);
    const PadFrame both_down = presses({{0, down}, {1, down}});
    const PadFrame both_key = presses({{0, key}, {1, key}});
    // Counting frames from 0, both open the pak in frame 3. User 0 presses key in frames 5, 6 and
    // 7; user 1 moves to B in frame 5 and presses in 6, 7 and 8. User 0 therefore finishes first
    // and takes entry 0, and user 1 gets entry 1.
    EXPECT_EQ(run({idle(), both_down, both_down, both_key, idle(), presses({{0, key}, {1, right}}),
                   presses({{0, key}, {1, key}}), presses({{0, key}, {1, key}}), press_of(1, key)}),
              1);
    EXPECT_EQ(read_string(user(0) + 0x09), "AAA");
    EXPECT_EQ(read_string(user(1) + 0x09), "BBB") << "the live character follows the cursor";
    EXPECT_EQ(read_u32(rdram(), user(0) + 0x18), PakImages::user_entry(3, 0));
    EXPECT_EQ(read_u32(rdram(), user(1) + 0x18), PakImages::user_entry(3, 1));
    EXPECT_EQ(read_u32(rdram(), team(0) + 0x3468), PakImages::user_entry(3, 1) + 0x60) << "the team's series block is the last user's";
    // Saving once per user would list port 3 twice.
    EXPECT_EQ(writes(), std::vector<uint32_t>{3});
    EXPECT_EQ(read_u32(rdram(), team(0) + 0x346C), PakImages::pair_record(3, 0));
}

TEST_F(SignInScreenTest, ANameWhoseEntryAnotherUserHoldsIsRefused) {
    add_pak(0);
    images_.add_user(0, 0, "KIM");
    join(0);
    join(1);
    const PadFrame both_down = presses({{0, down}, {1, down}});
    // User 1 picks entry KIM from the list; user 0 types K, I, M and is refused.
    driver_.stop_after(16);
    // The letters stand four to a row. Two down and two right reach 2 * 4 + 2 = 10, K; two left
    // give 8, I; one down gives 12, M. User 1 goes up from the letters to the list and takes KIM
    // in frame 6, before user 0 has fixed a letter.
    run({idle(), both_down, both_down, presses({{0, key}, {1, key}}), idle(), presses({{0, down}, {1, up}}),
         presses({{0, down}, {1, key}}), press_of(0, right), press_of(0, right), press_of(0, key), press_of(0, left),
         press_of(0, left), press_of(0, key), press_of(0, down), press_of(0, key), idle()});
    EXPECT_EQ(state(1), 6);
    EXPECT_EQ(read_u32(rdram(), user(1) + 0x18), PakImages::user_entry(0, 0));
    EXPECT_EQ(read_string(panel(0) + 0x24), "KIM");
    EXPECT_EQ(state(0), 4);
    EXPECT_EQ(read_u32(rdram(), user(0) + 0x18), 0u);
}

TEST_F(SignInScreenTest, ANewNameOnAPakThatFilledInTheSameFrameStaysInNameEntry) {
    add_pak(1);
    // PPP to TPP fill entries 0 to 4 and leave entry 5 free.
    for (uint32_t e = 0; e < 5; ++e) images_.add_user(1, e, std::string(1, static_cast<char>('P' + e)) + "PP");
    join(0);
    join(1);
    const PadFrame both_down = presses({{0, down}, {1, down}});
    const PadFrame both_key = presses({{0, key}, {1, key}});
    // Both pick the pak while one entry is free and finish in the same frame: user 0 takes it.
    driver_.stop_after(8);
    // User 1 moves to B first, so the names are AAA and BBB and the refusal comes from the full
    // pak, not from an equal name.
    run({idle(), both_down, both_down, both_key, press_of(1, right), both_key, both_key, both_key});
    EXPECT_EQ(state(0), 6);
    EXPECT_EQ(read_u32(rdram(), user(0) + 0x18), PakImages::user_entry(1, 5));
    EXPECT_EQ(state(1), 4);
    EXPECT_EQ(read_u32(rdram(), user(1) + 0x18), 0u);
    EXPECT_EQ(read_string(user(1) + 0x09), "OLD") << "the refused name is not taken";
}

TEST_F(SignInScreenTest, TimeOutsBringEveryBoardToReady) {
    // A frame time of 1.0 lets the time-outs run down within the limit of 400 frames.
    driver_.set_frame_time(1.0f);
    add_pak(0);
    join(0);
    join(2);
    // User 2 waits in name entry; user 0 in the menu.
    EXPECT_EQ(run({idle(), press_of(2, down), press_of(2, key)}), 1);
    EXPECT_EQ(state(0), 6);
    EXPECT_EQ(state(2), 6);
    EXPECT_EQ(read_s32(rdram(), panel(0) + 0x10), -1);
    EXPECT_EQ(read_s32(rdram(), panel(2) + 0x10), -1) << "the name board went back to the menu and became a guest";
    // User 2 waits twice, in name entry and again in the menu, so the screen has to last this long
    // at least.
    EXPECT_GE(driver_.frame_ends(), 26);
}

TEST_F(SignInScreenTest, ConfirmKeepsTheLiveCharacterOfAnAcceptedCode) {
    // One key press fixes A and confirm adds the live A, so two symbols are handed over.
    run_code({idle(), press_of(0, key), press_of(0, confirm)}, 1);
    EXPECT_EQ(state(0), 1) << "back to the menu";
    EXPECT_EQ(handed_code(), "AA");
    EXPECT_TRUE(logged("sound 214"));
}

TEST_F(SignInScreenTest, TheEndKeyDropsItsLiveGlyph) {
    // Up from B reaches the end key. Pressing it hands over the fixed A and B without a third
    // symbol, unlike confirm.
    run_code({idle(), press_of(0, key), press_of(0, right), press_of(0, key), press_of(0, up), press_of(0, key)}, 1);
    EXPECT_EQ(state(0), 1);
    EXPECT_EQ(handed_code(), "AB");
}

TEST_F(SignInScreenTest, ARejectedCodeStartsAgain) {
    run_code({idle(), press_of(0, key), press_of(0, confirm)}, 0);
    // A decoder result of 0 keeps the board in code entry instead of returning it to the menu. The
    // text began with the typed A and now begins with B, so the old code is gone.
    EXPECT_EQ(state(0), 3);
    EXPECT_EQ(read_s32(rdram(), panel(0) + 0x10), 1);
    EXPECT_EQ(read_u8(rdram(), entry_code_text), 'B');
    EXPECT_TRUE(logged("sound 213"));
}

TEST_F(SignInScreenTest, AtFortyTwoCharactersAKeyPressConfirms) {
    plant_halfword(match_state, static_cast<uint16_t>(-1));
    join(0);
    std::vector<PadFrame> script{idle()};
    // After 41 presses there are 41 fixed characters and a live one, 42 together, so the next
    // press hands the code over instead of adding to it.
    for (int k = 0; k < 42; ++k) script.push_back(press_of(0, key));
    driver_.stop_after(static_cast<int>(script.size()));
    run(script);
    ASSERT_EQ(fakes_.calls_to(decode_code).size(), 1u);
    EXPECT_EQ(read_u8(rdram(), 0x800CC520), 42);
}

TEST_F(SignInScreenTest, ConfirmingWithoutACodeContinuesWithNoSeries) {
    plant_halfword(match_state, static_cast<uint16_t>(-1));
    // A value other than 0 shows that the screen clears this byte of the default block.
    plant_byte(default_block + 0x28, 2);
    join(0);
    EXPECT_EQ(run({idle(), press_of(0, confirm)}), 1);
    EXPECT_TRUE(fakes_.calls_to(decode_code).empty());
    EXPECT_EQ(read_u8(rdram(), default_block + 0x28), 0);
    EXPECT_EQ(read_s16(rdram(), match_state), 0) << "the continue request resolves to the cleared kind";
    EXPECT_TRUE(writes().empty());
}

TEST_F(SignInScreenTest, UnpluggingTheControllerOfAnInactiveUserRedrawsItsBoard) {
    join(0);
    driver_.on_frame_end([this](int frame) {
        // This callback takes the place of the fixture's, so the turntable copy is repeated here.
        for (uint32_t i = 0; i < 4; ++i) plant_float(panel(i) + 0x28, read_f32(rdram(), panel(i) + 0x2C));
        if (frame == 1) {
            // User 3 has not joined and user 0 has. Both ports go in the same frame, so the single
            // sound 65 stands for port 3.
            plant_byte(0x800BC1C0 + 3, 0xFF);
            plant_byte(0x800BC1C0 + 0, 0xFF);
        }
    });
    driver_.stop_after(4);
    run({});
    const auto& events = sounds_.events();
    EXPECT_EQ(std::count(events.begin(), events.end(), 65u), 1) << "only the inactive user's port, once";
}

// A user keeps the link to his pak entry after a game; the next sign-in starts him without one,
// so that he can pick the entry again and a guest plays on no one's entry.
class StaleLinkSignInTest : public SignInScreenTest {
protected:
    // The base constructor has cleared the link by now; port and entry address are set again as a
    // claimed entry has them.
    StaleLinkSignInTest() {
        add_pak(0);
        images_.add_user(0, 0, "KIM");
        join(0);
        plant_byte(user(0) + 0x08, 0);
        plant_word(user(0) + 0x18, PakImages::user_entry(0, 0));
    }
};

TEST_F(StaleLinkSignInTest, TheUserPicksHisEntryAgain) {
    // The pak board opens on the letters, and up leads to the list with KIM. Were the old link
    // still counted, the entry would pass for taken.
    EXPECT_EQ(run({idle(), press_of(0, down), press_of(0, down), press_of(0, key), idle(), press_of(0, up), press_of(0, key)}), 1);
    EXPECT_EQ(state(0), 6);
    EXPECT_EQ(read_u32(rdram(), user(0) + 0x18), PakImages::user_entry(0, 0));
    EXPECT_EQ(read_s8(rdram(), user(0) + 0x08), 0);
}

TEST_F(StaleLinkSignInTest, AGuestKeepsNoLink) {
    EXPECT_EQ(run({idle(), press_of(0, key)}), 1);
    EXPECT_EQ(state(0), 6);
    EXPECT_EQ(read_u32(rdram(), user(0) + 0x18), 0u);
    // The port has to go together with the entry address, or the guest would still name pak 0.
    EXPECT_EQ(read_s8(rdram(), user(0) + 0x08), -1);
}

} // namespace
} // namespace brelk::test::sign_in_screen_test
