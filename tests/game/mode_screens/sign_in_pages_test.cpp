// The sign-in boards' pages in their picture slots: pages by series kind, the menu entries with
// the port digit, the entry list with gaps, the name line's warning, the code lines and the
// highlight that redraws only what changed.
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "game_fixture.hpp"
#include "mode_screens/services.hpp"

extern "C" {
zirera_func_t func_80048770, func_80048964, func_80048CBC, func_80048F98, func_800491CC, func_800499C0, func_80049AC8;
}

namespace brelk::test::sign_in_pages_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::mode_screens;

// One record per user, 76 bytes apart: user(2) is 0x800CA100 + 152 = 0x800CA198. The tests use the
// state byte at +0, the pak number at +8 (0xFF for none) and the address of the held entry at
// +0x18.
constexpr uint32_t user_table = 0x800CA100, user_size = 76;
// The halfword at the start is the signed series kind; the tests plant negative kinds too.
constexpr uint32_t match_state = 0x800C9A20;
uint32_t user(uint32_t u) { return user_table + user_size * u; }
uint32_t panel(uint32_t i) { return sign_in_panels.at(i); }

// A drawn text: slot, x, y, colour and the text.
using Draw = std::tuple<int32_t, int32_t, int32_t, int32_t, std::string>;

// Starts each test with no user playing, no pak chosen and empty pak images, so a test plants only
// what its page depends on.
class SignInPagesTest : public GameTest {
protected:
    SignInPagesTest() : text_(fakes_, rdram()), slots_(fakes_, rdram()), images_(rdram()), idle_(0) {
        load_game_code();
        // By default no pak is found for the menu, and the count from 0x8000B53C is 0; the full
        // pak test raises that count to 6.
        fakes_.fake_returning(0x8000B6FC, static_cast<uint32_t>(-1));
        fakes_.fake_returning(0x8000B53C, 0);
        for (uint32_t p = 0; p < 4; ++p) images_.clear(p);
        for (uint32_t u = 0; u < 4; ++u) {
            plant_byte(user(u), 0);
            plant_byte(user(u) + 0x08, 0xFF);
        }
        // Every text of the pages is named after its address.
        for (uint32_t a = 0x800AEB64; a < 0x800AEDB4; a += 4) plant_game_data(a, {0});
        // Texts left out of this list keep the zero byte planted above and are drawn as empty
        // strings. A name is three hex digits and a terminator, so it fits the four bytes between
        // neighbours such as 0x800AECA0 and 0x800AECA4.
        for (uint32_t a : {0x800AEC7Cu, 0x800AEC84u, 0x800AEC90u, 0x800AEC98u, 0x800AECA0u, 0x800AECA4u, 0x800AECACu,
                           0x800AECB8u, 0x800AECC4u, 0x800AECC8u, 0x800AECCCu, 0x800AECD4u, 0x800AECDCu, 0x800AECE4u,
                           0x800AECECu, 0x800AECF8u, 0x800AECFCu, 0x800AED04u, 0x800AED08u, 0x800AED14u, 0x800AED1Cu,
                           0x800AED24u, 0x800AEB64u, 0x800AEB6Cu, 0x800AEC50u, 0x800AEC58u, 0x800AEC64u, 0x800AED40u,
                           0x800AED48u}) {
            plant_text(a, name_of(a));
        }
        // The final X marks the place of the port digit, which is the pak number plus one: pak 2
        // is drawn as "PAK ....3".
        plant_text(0x800AEB78, "PAK ....X");
        plant_text(0x800AEB84, "PAK ....X");
        plant_text(0x800AEC70, "PORT ...X");
        plant_halfword(0x8009F38C, 0);
    }
    // Keeps the low twelve bits in hex, so 0x800AEC7C becomes "C7C" and an expected list shows
    // directly which address was drawn.
    static std::string name_of(uint32_t a) {
        char text[8];
        std::snprintf(text, sizeof text, "%X", a & 0xFFF);
        return text;
    }
    void plant_text(uint32_t address, const std::string& s) {
        std::vector<uint8_t> bytes(s.begin(), s.end());
        bytes.push_back(0);
        plant_game_data(address, bytes);
    }
    void run(zirera_func_t* f, uint32_t a0, uint32_t a1 = 0, uint32_t a2 = 0) {
        set_arg(ctx(), 0, a0);
        set_arg(ctx(), 1, a1);
        set_arg(ctx(), 2, a2);
        f(rdram(), ctx());
    }
    // Keeps the order of drawing but drops the other slot calls, such as restore, so the first
    // page test checks those on slots_ itself.
    std::vector<Draw> draws() const {
        std::vector<Draw> out;
        for (const auto& c : slots_.calls()) {
            if (c.kind == SlotCall::draw_text) out.emplace_back(c.args[0], c.args[1], c.args[2], c.args[3], c.text);
        }
        return out;
    }
    std::vector<std::string> drawn_texts() const {
        std::vector<std::string> out;
        for (const auto& d : draws()) out.push_back(std::get<4>(d));
        return out;
    }
    // x of a text centred on the board: its screen-centred x less 124.
    static int32_t centred(const std::string& s) { return (320 - 8 * static_cast<int32_t>(s.size())) / 2 - 124; }

    TextRecorder text_;
    PictureSlotRecorder slots_;
    PakImages images_;
    IdleYieldHook idle_;
};

TEST_F(SignInPagesTest, ControllerPagesShowOnlyOutsideASeries) {
    const struct {
        int16_t kind;
        int32_t page;
        std::vector<std::string> expected;
    } cases[] = {
        {0, 0, {"C7C", "C84"}},
        {0, 1, {"C90", "C98", "CA0", "CA4"}},
        {-1, 0, {}},
        {-2, 1, {}},
        {2, 1, {}},
        {0, 8, {}},
    };
    // Each board has two picture slots and the toggle at +0x14 picks one: 2 * 1 + 1 = 3 here. With
    // toggle 0, board 2 draws into slot 4.
    plant_word(panel(1) + 0x14, 1);
    for (const auto& c : cases) {
        slots_.clear();
        plant_halfword(match_state, static_cast<uint16_t>(c.kind));
        run(func_800491CC, 1, static_cast<uint32_t>(c.page));
        ASSERT_FALSE(slots_.calls().empty());
        // The restore comes first even when the page then draws no text, as with a series kind or
        // page 8.
        EXPECT_EQ(slots_.calls()[0].kind, SlotCall::restore);
        EXPECT_EQ(slots_.calls()[0].args[0], 3) << "board 1 with toggle 1 draws into slot 3";
        EXPECT_EQ(drawn_texts(), c.expected) << c.kind << " page " << c.page;
    }
}

TEST_F(SignInPagesTest, MenuTitlesFollowTheSeriesKindAndPakEntriesCarryTheirPort) {
    // The argument counts paks from 1 and the result is the pak number: the first is pak 2, the
    // second pak 0, and -1 means there are no more. The menu therefore ends with digits 3 and 1,
    // in that order.
    fakes_.fake(0x8000B6FC, [](uint8_t*, zirera_context* ctx) {
        const uint32_t n = arg_u32(ctx, 0);
        set_result(ctx, n == 1 ? 2u : n == 2 ? 0u : static_cast<uint32_t>(-1));
    });
    const struct {
        int16_t kind;
        std::vector<std::string> expected;
    } cases[] = {
        {0, {"CC8", "CF8", "D04", "B64", "B6C", "PAK ....3", "PAK ....1"}},
        {-2, {"CAC", "CCC", "D04", "PAK ....3", "PAK ....1"}},
        {3, {"CC4", "CE4", "CFC", "B64", "B6C", "PAK ....3", "PAK ....1"}},
        {9, {"CC8", "CF8", "D04", "B64", "B6C", "PAK ....3", "PAK ....1"}},
    };
    for (const auto& c : cases) {
        slots_.clear();
        plant_halfword(match_state, static_cast<uint16_t>(c.kind));
        run(func_800491CC, 0, 2);
        EXPECT_EQ(drawn_texts(), c.expected) << c.kind;
    }
    // These are the draws of the last case, kind 9, which gets the same titles as kind 0. Its two
    // pak entries are 20 lines apart and in colour 7, the plain one.
    const auto d = draws();
    ASSERT_EQ(d.size(), 7u);
    EXPECT_EQ(std::get<2>(d[5]), 107);
    EXPECT_EQ(std::get<2>(d[6]), 127);
    EXPECT_EQ(std::get<3>(d[5]), 7);
}

TEST_F(SignInPagesTest, EntryListLeavesGapsForUnusedEntries) {
    // User 2 has pak 1 chosen, so the heading reads port 2 and the entries come from that pak's
    // image.
    plant_byte(user(2) + 0x08, 1);
    images_.add_user(1, 0, "ABC");
    images_.add_user(1, 3, "XYZ");
    run(func_80048CBC, 2);
    // Entry n has its line at 140 + 10 * n, so entry 3 stays at 170 while 150 and 160 are blank.
    // Nine characters centre at (320 - 72) / 2 - 124 = 0, three at 24.
    EXPECT_EQ(draws(), (std::vector<Draw>{{4, centred("PORT ...2"), 130, 8, "PORT ...2"},
                                          {4, centred("ABC"), 140, 7, "ABC"},
                                          {4, centred("XYZ"), 170, 7, "XYZ"}}));
    slots_.clear();
    // Without a pak the list is replaced by three notice texts in colour 5.
    plant_byte(user(2) + 0x08, 0xFF);
    run(func_80048CBC, 2);
    EXPECT_EQ(drawn_texts(), (std::vector<std::string>{"C50", "C58", "C64"}));
    EXPECT_EQ(std::get<3>(draws()[0]), 5);
}

TEST_F(SignInPagesTest, NameLineWarnsWhenTheTypedEntryIsHeld) {
    for (uint32_t a : {0x800AEC08u, 0x800AEC18u, 0x800AEC28u, 0x800AEC40u, 0x800AEC48u}) plant_text(a, name_of(a));
    plant_byte(user(0) + 0x08, 2);
    const uint32_t entry = images_.add_user(2, 4, "KIM");
    // The buffer holds one character more than the length at +0x10, so "KIMZ" with length 3 has to
    // be cut to "KIM" to match the entry in pak 2.
    plant_string(panel(0) + 0x24, "KIMZ");
    plant_word(panel(0) + 0x10, 3);
    plant_word(panel(0) + 0x08, 2);
    // User 1 holds that same entry on the same pak, which brings up the two extra texts C40 and
    // C48.
    plant_word(user(1) + 0x18, entry);
    plant_byte(user(1) + 0x08, 2);
    run(func_80048F98, 0);
    EXPECT_EQ(drawn_texts(), (std::vector<std::string>{"C08", "C18", "C28", "C40", "C48", "KIM"}));
    EXPECT_EQ(read_u8(rdram(), panel(0) + 0x24 + 3), 0) << "the name is cut at its length";

    slots_.clear();
    // With the entry no longer held by anyone, the same typed name draws no warning.
    plant_word(user(1) + 0x18, 0);
    run(func_80048F98, 0);
    EXPECT_EQ(drawn_texts(), (std::vector<std::string>{"C08", "C18", "C28", "KIM"}));

    slots_.clear();
    images_.add_user(2, 1, "BOB");
    // The cursor value 8 stands for entry 1, so BOB is shown although the typed name is still KIM.
    plant_word(panel(0) + 0x08, 8);
    run(func_80048F98, 0);
    EXPECT_EQ(drawn_texts().back(), "BOB") << "an entry row shows that entry's key";
}

TEST_F(SignInPagesTest, CodeLinesShowEightCharactersEach) {
    // Six fixed texts, 16 bytes apart, take draws 0 to 5; the code lines follow from draw 6.
    for (uint32_t k = 0; k < 6; ++k) plant_text(0x800AEBA8 + 16 * k, "-");
    plant_string(entry_code_text, "ABCDEFGHJ");
    // Nine characters fill the first line with eight and leave "J" for the second, ten lines
    // lower. The other four lines are still drawn, as empty strings.
    plant_word(panel(3) + 0x10, 9);
    run(func_80048770, 3);
    const auto d = draws();
    ASSERT_EQ(d.size(), 12u);
    EXPECT_EQ(std::get<4>(d[6]), "ABCDEFGH");
    EXPECT_EQ(std::get<2>(d[6]), 140);
    EXPECT_EQ(std::get<4>(d[7]), "J");
    EXPECT_EQ(std::get<2>(d[7]), 150);
    for (std::size_t k = 8; k < 12; ++k) EXPECT_EQ(std::get<4>(d[k]), "") << k;
}

TEST_F(SignInPagesTest, KeysAreOneGlyphAtTheirGridPlace) {
    std::vector<uint8_t> glyphs(34);
    // Letters repeat after 26 glyphs, so glyph 27 is 'b' and glyph 33 is 'h'.
    for (uint8_t k = 0; k < 34; ++k) glyphs[k] = static_cast<uint8_t>('a' + k % 26);
    plant_game_data(code_key_glyphs, glyphs);
    plant_game_data(name_key_glyphs, std::vector<uint8_t>(glyphs.begin(), glyphs.begin() + 28));
    // The low byte of an item holds the row in its high digit and the column in its low one, four
    // keys to a row: row 6, column 3 is glyph 4 * 6 + 3 = 27. x is 8 + 16 * column, giving 56
    // there. Kind 0x300 has rows ten lines apart, with row 2 at 61 and row 8 at 121.
    const struct {
        int32_t item;
        Draw expected;
    } cases[] = {
        {0x200 + 16 * 6 + 3, {0, 56, 116, 7, std::string(1, static_cast<char>('a' + 27 % 26))}},
        {0x300 + 16 * 8 + 1, {0, 24, 121, 7, std::string(1, static_cast<char>('a' + 33 % 26))}},
        {0x300 + 16 * 2 + 0, {0, 8, 61, 7, "i"}},
    };
    for (const auto& c : cases) {
        slots_.clear();
        run(func_80048964, 0, static_cast<uint32_t>(c.item), 7);
        EXPECT_EQ(draws(), std::vector<Draw>{c.expected}) << std::hex << c.item;
    }
    slots_.clear();
    run(func_80048964, 0, 0x400, 7);
    run(func_80048964, 0, 0x106, 7);
    EXPECT_TRUE(draws().empty()) << "other kinds and entries draw nothing";
}

TEST_F(SignInPagesTest, HighlightRedrawsTheOldItemPlainAndTheNewOneHighlighted) {
    // Here the paks are numbered in order, so the first menu pak is 0 and the second is 1.
    fakes_.fake(0x8000B6FC, [](uint8_t*, zirera_context* ctx) { set_result(ctx, arg_u32(ctx, 0) - 1); });
    plant_word(panel(0) + 0x00, 2);
    plant_word(panel(0) + 0x04, 3);
    plant_word(panel(0) + 0x08, -1);
    // The word at +0x20 remembers the highlighted item. On menu page 2 the item is 0x100 plus the
    // cursor at +4, so 0x102 must give way to 0x103.
    plant_word(panel(0) + 0x20, 0x102);
    run(func_80049AC8, 0);
    const auto d = draws();
    ASSERT_EQ(d.size(), 2u);
    // The old item is drawn first in colour 7 and the new one after it in colour 8. Items 0x102
    // and 0x103 are the first and second pak entries.
    EXPECT_EQ(std::get<4>(d[0]), "PAK ....1");
    EXPECT_EQ(std::get<3>(d[0]), 7);
    EXPECT_EQ(std::get<4>(d[1]), "PAK ....2");
    EXPECT_EQ(std::get<3>(d[1]), 8);
    EXPECT_EQ(read_s32(rdram(), panel(0) + 0x20), 0x103);

    slots_.clear();
    run(func_80049AC8, 0);
    EXPECT_TRUE(draws().empty()) << "an unchanged highlight draws nothing";
    // func_800499C0 draws the remembered item once and sets +0x20 to -1, so a second call finds
    // nothing to undo.
    run(func_800499C0, 0);
    EXPECT_EQ(draws().size(), 1u);
    EXPECT_EQ(read_s32(rdram(), panel(0) + 0x20), -1);
    slots_.clear();
    run(func_800499C0, 0);
    EXPECT_TRUE(draws().empty());

    // On page 4 with the cursor at 9 there is no item to redraw, and the remembered one stays -1.
    plant_word(panel(0) + 0x00, 4);
    plant_word(panel(0) + 0x08, 9);
    plant_word(panel(0) + 0x0C, 0);
    run(func_80049AC8, 0);
    EXPECT_TRUE(draws().empty()) << "the entry rows are shown by the cursor sprites";
    EXPECT_EQ(read_s32(rdram(), panel(0) + 0x20), -1);
}

TEST_F(SignInPagesTest, NamePageOfAFullPakShowsTheFullPakTexts) {
    // A count of 6 makes the pak full, and the page then begins with its four notice texts in
    // colour 6.
    fakes_.fake_returning(0x8000B53C, 6);
    plant_byte(user(1) + 0x08, 0);
    plant_word(panel(1) + 0x08, 7);
    plant_word(panel(1) + 0x10, 3);
    run(func_800491CC, 1, 5);
    auto texts = drawn_texts();
    ASSERT_GE(texts.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(texts.begin(), texts.begin() + 4), (std::vector<std::string>{"D08", "D14", "D1C", "D24"}));
    EXPECT_EQ(std::get<3>(draws()[0]), 6);

    slots_.clear();
    plant_byte(user(1) + 0x08, 0xFF);
    run(func_800491CC, 1, 3);
    // The keys are seven rows of four. The name line is three fixed texts and the name, and the
    // notice is the same three texts the entry list uses; texts without a planted name are drawn
    // empty but still counted.
    EXPECT_EQ(draws().size(), 28u + 4u + 3u) << "28 keys, the name line and the no-pak notice";
}

TEST_F(SignInPagesTest, ReadyPageSaysWhetherOthersPlay) {
    for (uint32_t a : {0x800AED54u, 0x800AED60u, 0x800AED68u, 0x800AED70u, 0x800AED7Cu}) plant_text(a, name_of(a));
    // User 2 is the board's own user, so its nonzero state does not count as another player.
    plant_byte(user(2), 1);
    run(func_800491CC, 2, 6);
    EXPECT_EQ(drawn_texts(), (std::vector<std::string>{"D48", "D60"}));
    slots_.clear();
    // Any other user with a nonzero state byte switches the page to the longer set of texts.
    plant_byte(user(0), 2);
    run(func_800491CC, 2, 6);
    EXPECT_EQ(drawn_texts(), (std::vector<std::string>{"D40", "D54", "D68", "D70", "D7C"}));
}

} // namespace
} // namespace brelk::test::sign_in_pages_test
