// The record list screens (their highlight from the new-entry marks, ten rows whatever the
// count, the texts and places of each table) and the record-list browser's pages and exits.
#include <array>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "game_fixture.hpp"
#include "front_end/services.hpp"

extern "C" {
// Plants tables, texts and marks in game memory, calls the game routines directly with rdram() and
// ctx(), and compares the recorded texts with the expected ones. func_8004047C, func_8003FF98 and
// func_8003FAE8 each draw one list page and reset the marks they used to 0xFF, so a mark has to be
// planted again before another direct draw. func_8001F7B8 runs one browser frame: it takes the
// page number and new presses from memory, draws the page, then turns it or leaves. The browser
// fixture derives from the list fixture and shares its planted formats and text recorder.
zirera_func_t func_8001F7B8, func_8003FAE8, func_8003FF98, func_8004047C;
}

namespace brelk::test::record_screens_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::front_end;

// User k's colour is 11 + k. These differ from the 1 of plain rows and the 8 of headers, so a
// row's colour tells which user's mark was applied.
constexpr int16_t highlight[4] = {11, 12, 13, 14};

class RecordScreensTest : public GameTest {
protected:
    // Each header text carries its index in list_headers as one hex digit, so a header drawn from
    // the wrong address shows up by name: 0x800AE1D0 reads "H0" and 0x800AE28C, the fifteenth,
    // reads "HE".
    RecordScreensTest() {
        load_game_code();
        for (uint32_t k = 0; k < 4; ++k) plant_game_value<int16_t>(record_highlight_colours.at(k), highlight[k]);
        // Headers and row formats: the headers name their column, the rows print their value.
        const uint32_t list_headers[] = {0x800AE1D0, 0x800AE1D4, 0x800AE1D8, 0x800AE1DC, 0x800AE1FC, 0x800AE200,
                                         0x800AE204, 0x800AE208, 0x800AE228, 0x800AE22C, 0x800AE230, 0x800AE234,
                                         0x800AE25C, 0x800AE274, 0x800AE28C};
        // Texts four bytes apart hold three characters at most.
        for (uint32_t h = 0; h < std::size(list_headers); ++h) plant_game_data(list_headers[h], text_bytes("H" + std::string(1, "0123456789ABCDE"[h])));
        // Two tables share this layout: row number at +0, name at +4 and four counts from +8 to
        // +20. The last format of the first table ends at 0x800AE1FB, right before the header at
        // 0x800AE1FC.
        for (uint32_t base : {0x800AE1E4u, 0x800AE210u}) {
            plant_game_data(base, text_bytes("%d"));
            plant_game_data(base + 4, text_bytes("%s"));  // the name's next byte is 0 here
            for (uint32_t c = 0; c < 4; ++c) plant_game_data(base + 8 + 4 * c, text_bytes("%u"));
        }
        plant_game_data(0x800AE23C, text_bytes("%d"));
        // The precision of 4 stops each name after its four bytes, as the two names lie next to
        // each other without a terminator when they are full. With its 0 the text takes 10 bytes,
        // padded to 12, which ends just before the formats at 0x800AE24C.
        plant_game_data(0x800AE240, text_bytes("%.4s+%.4s"));
        for (uint32_t c = 0; c < 4; ++c) plant_game_data(0x800AE24C + 4 * c, text_bytes("%u"));
        for (uint32_t a : {0x800AE268u, 0x800AE270u, 0x800AE288u, 0x800AE29Cu}) plant_game_data(a, text_bytes("%d"));
        for (uint32_t a : {0x800AE26Cu, 0x800AE284u, 0x800AE298u}) plant_game_data(a, text_bytes("%s"));
        clear_marks();
    }
    // Appends the terminator, then pads with zeros to whole words. "H0" becomes 4 bytes, while a
    // four-character text such as "T148" needs 5 and so becomes 8.
    static std::vector<uint8_t> text_bytes(const std::string& s) {
        std::vector<uint8_t> b(s.begin(), s.end());
        b.push_back(0);
        while (b.size() % 4 != 0) b.push_back(0);
        return b;
    }
    void clear_marks() {
        // 0xFF, which is -1 as a signed byte, means no new entry. Twenty bytes make four users on
        // each of five lists, numbered 0 to 4 in record_new_mark.
        for (uint32_t i = 0; i < 20; ++i) plant_byte(record_new_marks.at(i), 0xFF);
        for (uint32_t t = 0; t < 2; ++t) plant_byte(record_pair_marks.at(t), 0xFF);
    }
    // The colour each row's first text was drawn in, rows found by their y.
    std::vector<uint32_t> row_colours(int32_t x) {
        // A row that was not drawn stays 0, which no expected colour uses, so a missing row fails
        // the comparison instead of passing as a plain one.
        std::vector<uint32_t> colours(10, 0);
        for (const DrawnText& t : text_.texts()) {
            // Row r lies at y = 85 + 13 * r, so y 111 is row 2. The lower bound has to come first:
            // the headers at y 72 are also a multiple of 13 away, at -13, and would give index -1.
            if (t.x == x && t.y >= 85 && (t.y - 85) % 13 == 0) colours[static_cast<std::size_t>((t.y - 85) / 13)] = t.colour;
        }
        return colours;
    }
    // Keeps the order in which the texts were recorded, so the tests can index the result by
    // column.
    std::vector<DrawnText> row_texts(int32_t y) {
        std::vector<DrawnText> out;
        for (const DrawnText& t : text_.texts()) {
            if (t.y == y) out.push_back(t);
        }
        return out;
    }

    // As a member it is constructed after GameTest and before the constructor body, so it is
    // already in place when load_game_code runs.
    TextRecorder text_{fakes_, rdram()};
};

TEST_F(RecordScreensTest, HighlightFromTheMarksOfList1) {
    struct Case {
        const char* what;
        std::array<uint8_t, 4> marks;
        std::vector<uint32_t> colours;
    };
    // A mark counts when it is a row from 0 to 9. The third case takes 10, one past the end, and
    // the bytes 0xFE and 0x80, which are negative when read as signed. In the fourth, users 0 and
    // 3 both mark row 5 and the higher user's 14 replaces 11.
    const Case cases[] = {
        {"no marks", {0xFF, 0xFF, 0xFF, 0xFF}, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {"user 0 on row 3", {3, 0xFF, 0xFF, 0xFF}, {1, 1, 1, 11, 1, 1, 1, 1, 1, 1}},
        {"marks of 10, -2 and -128", {10, 0xFE, 0x80, 0xFF}, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {"user 3 over user 0", {5, 0xFF, 0xFF, 5}, {1, 1, 1, 1, 1, 14, 1, 1, 1, 1}},
        {"first and last rows", {0xFF, 0, 9, 0xFF}, {12, 1, 1, 1, 1, 1, 1, 1, 1, 13}},
    };
    for (const Case& c : cases) {
        text_.clear();
        // The four marks are planted for each case because the draw before has reset them to 0xFF,
        // as the check further down expects even of marks out of range.
        for (uint32_t u = 0; u < 4; ++u) plant_byte(record_new_mark(0, u), c.marks[u]);
        // Row 4 must not light up from this mark, and the mark must still be 4 after the draw: a
        // page that cleared other lists' marks would lose their highlight before they are shown.
        plant_byte(record_new_mark(1, 0), 4);  // list 2's marks are not this page's
        func_8004047C(rdram(), ctx());
        EXPECT_EQ(row_colours(20), c.colours) << c.what;
        for (uint32_t u = 0; u < 4; ++u) EXPECT_EQ(read_u8(rdram(), record_new_mark(0, u)), 0xFF) << c.what;
        EXPECT_EQ(read_u8(rdram(), record_new_mark(1, 0)), 4) << c.what;
    }
}

// Here a mark belongs to a team, not a user, and team t takes highlight[t]. Both teams mark row 2,
// so 12 shows that team 1 was applied after team 0, whose colour is 11.
TEST_F(RecordScreensTest, PairPageColoursByTeamTheLaterTeamWinning) {
    plant_byte(record_pair_marks.at(0), 2);
    plant_byte(record_pair_marks.at(1), 2);
    func_8003FF98(rdram(), ctx());
    EXPECT_EQ(row_colours(20), (std::vector<uint32_t>{1, 1, 12, 1, 1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(read_u8(rdram(), record_pair_marks.at(0)), 0xFF);
    EXPECT_EQ(read_u8(rdram(), record_pair_marks.at(1)), 0xFF);
}

TEST_F(RecordScreensTest, RecordTableDrawsTenStorageRowsWhateverTheCount) {
    // The list claims one entry, yet row 9 is planted and expected below, which proves that the
    // count does not limit the drawing.
    plant_word(record_list_headers.at(0) + 8, 1);
    plant_string(user_record_rows.at(0), "DEAN");  // four characters, no terminator of their own
    // The counts 3, 1 and 2 give 8 in the last column: two for each of the first and one for each
    // of the third, 2 * 3 + 2. The upper byte of this 3 is the 0 that ends "DEAN" for the %s
    // format.
    plant_halfword(user_record_rows.at(0) + 4, 3);
    plant_halfword(user_record_rows.at(0) + 6, 1);
    plant_halfword(user_record_rows.at(0) + 8, 2);
    plant_string(user_record_rows.at(9), "ZED");
    // 40000 does not fit a signed halfword and its double, 80000, does not fit an unsigned one, so
    // the row proves an unsigned read and a wider sum. Its upper byte is not 0, so the name beside
    // it must be shorter than four characters to end by itself.
    plant_halfword(user_record_rows.at(9) + 4, 40000);
    func_8004047C(rdram(), ctx());
    const std::vector<DrawnText> headers = row_texts(72);
    // The fatal form of the check stops the test here, before a short list would be indexed out of
    // range.
    ASSERT_EQ(headers.size(), 4u);
    EXPECT_EQ(headers[0], (DrawnText{160, 72, 8, 1, "H0"}));
    EXPECT_EQ(headers[3], (DrawnText{280, 72, 8, 1, "H3"}));
    EXPECT_EQ(row_texts(85), (std::vector<DrawnText>{{20, 85, 1, 1, "1"}, {60, 85, 1, 1, "DEAN"}, {160, 85, 1, 1, "3"},
                                                    {200, 85, 1, 1, "1"}, {240, 85, 1, 1, "2"}, {280, 85, 1, 1, "8"}}));
    const std::vector<DrawnText> last = row_texts(85 + 13 * 9);
    ASSERT_EQ(last.size(), 6u);
    EXPECT_EQ(last[0].text, "10");
    EXPECT_EQ(last[1].text, "ZED");
    EXPECT_EQ(last[2].text, "40000");
    EXPECT_EQ(last[5].text, "80000");
}

TEST_F(RecordScreensTest, PairRowShowsBothNames) {
    plant_string(pair_record_rows.at(1), "AL");
    plant_string(pair_record_rows.at(1) + 4, "BO");
    plant_halfword(pair_record_rows.at(1) + 8, 2);
    // Offset 12 is the third count, after the two names of four bytes and the halfwords at 8 and
    // 10. The last column is then 2 * 2 + 1 = 5.
    plant_halfword(pair_record_rows.at(1) + 12, 1);
    func_8003FF98(rdram(), ctx());
    const std::vector<DrawnText> row = row_texts(98);
    ASSERT_EQ(row.size(), 6u);
    EXPECT_EQ(row[0], (DrawnText{20, 98, 1, 1, "2"}));
    EXPECT_EQ(row[1], (DrawnText{60, 98, 1, 1, "AL+BO"}));
    EXPECT_EQ(row[5], (DrawnText{280, 98, 1, 1, "5"}));
}

TEST_F(RecordScreensTest, ValueListsSideBySideEachWithItsOwnMarks) {
    plant_string(goal_rows.at(0), "AL");
    plant_halfword(goal_rows.at(0) + 4, 7);
    plant_string(difference_rows.at(0), "BO");
    // Stored as 0xFFFB and expected as "-5", so this list's value must be read as signed, unlike
    // the counts of the record tables.
    plant_halfword(difference_rows.at(0) + 4, static_cast<uint16_t>(-5));
    plant_byte(record_new_mark(2, 1), 0);  // goals: user 1 on row 0
    plant_byte(record_new_mark(4, 2), 0);  // goal difference: user 2 on row 0
    func_8003FAE8(rdram(), ctx());
    // The row number stands once, at the left, and takes the colour of the first list. The middle
    // list has no mark and no entry, so it keeps colour 1 and prints an empty name and 0.
    EXPECT_EQ(row_texts(85), (std::vector<DrawnText>{{25, 85, 12, 1, "1"}, {45, 85, 12, 1, "AL"}, {80, 85, 12, 1, "7"},
                                                    {140, 85, 1, 1, ""}, {175, 85, 1, 1, "0"},
                                                    {235, 85, 13, 1, "BO"}, {270, 85, 13, 1, "-5"}}));
    EXPECT_EQ(row_texts(72), (std::vector<DrawnText>{{25, 72, 8, 1, "HC"}, {125, 72, 8, 1, "HD"},
                                                    {235, 72, 8, 1, "HE"}}));
    EXPECT_EQ(text_.fonts_selected(), (std::vector<uint32_t>{1, 1, 1}));
    for (uint32_t k = 2; k < 5; ++k) EXPECT_EQ(read_u8(rdram(), record_new_mark(k, 1)), 0xFF);
}

// ---------------------------------------------------------------------------------------------
// The browser.

class RecordBrowserTest : public RecordScreensTest {
protected:
    // The base constructor has already planted the list formats. Each title is named by the low
    // byte of its address in decimal, so 0x800ABD94 holds "T148". The half-second frame time keeps
    // the countdown sums exact in floating point: 50 becomes 49.5.
    RecordBrowserTest() {
        fakes_.fake(audio::interface_event);
        for (uint32_t a : {0x800ABD94u, 0x800ABDA4u, 0x800ABDBCu, 0x800ABDD0u}) {
            plant_game_data(a, text_bytes("T" + std::to_string(a & 0xFF)));
        }
        plant_float(kernel::frame_time, 0.5f);
        plant_halfword(frontend_screen_id, 14);
    }
    // Presses are replaced on each call, so a button from one frame does not carry over into the
    // next.
    void frame(uint16_t pressed) {
        plant_halfword(menu_new_presses, pressed);
        func_8001F7B8(rdram(), ctx());
    }
    // The first argument tells the actions apart: 64 for a page forward, 63 for a page back and 62
    // for leaving.
    std::vector<uint32_t> events() {
        std::vector<uint32_t> e;
        for (const RecordedCall& c : fakes_.calls_to(audio::interface_event)) e.push_back(c.a0);
        return e;
    }
};

TEST_F(RecordBrowserTest, SetUpFrameStartsTheCountdownAndDrawsNothing) {
    plant_halfword(save_screen_state, 0);
    // A is held down on purpose: the state ends at 1 and not 2, so the set-up frame does not act
    // on buttons.
    frame(button_a);
    EXPECT_EQ(read_u16(rdram(), save_screen_state), 1);
    EXPECT_EQ(read_f32(rdram(), screen_countdown), 180.0f);
    EXPECT_TRUE(text_.texts().empty());
    EXPECT_EQ(text_.fonts_selected(), (std::vector<uint32_t>{4}));
    // Pages run from 1 to 4. A state of 5 draws nothing and does not react to A.
    plant_halfword(save_screen_state, 5);
    frame(button_a);
    EXPECT_EQ(read_u16(rdram(), save_screen_state), 5);
    EXPECT_TRUE(text_.texts().empty());
}

TEST_F(RecordBrowserTest, PagesTurnAndLeave) {
    struct Case {
        uint16_t page, pressed;
        float countdown;
        uint16_t next_page, screen;
        std::vector<uint32_t> events;
        float countdown_after;
    };
    // A turn puts the countdown back to 180, while leaving keeps the value after this frame's 0.5
    // is taken off. Forward from page 4 wraps to 1 and back from page 1 wraps to 4, but A on page
    // 4 leaves. With A and B on page 2 the turn wins; with down and START on page 4 both happen,
    // the turn first, so the countdown reads 180 although the screen is left.
    const Case cases[] = {
        {1, button_a, 50, 2, 14, {64}, 180},
        {1, button_down, 50, 2, 14, {64}, 180},
        {3, button_right, 50, 4, 14, {64}, 180},
        {1, button_up, 50, 4, 14, {63}, 180},
        {2, button_left, 50, 1, 14, {63}, 180},
        {2, button_b, 50, 0, 3, {62}, 49.5f},
        {3, button_start, 50, 0, 3, {62}, 49.5f},
        {2, button_a | button_b, 50, 3, 14, {64}, 180},
        {1, 0, 0.25f, 0, 3, {62}, -0.25f},         // three minutes without a page turn
        {2, button_z, 0.25f, 0, 3, {62}, -0.25f},  // other buttons do not hold it
        {1, button_z, 50, 1, 14, {}, 49.5f},
        {4, button_a, 50, 0, 3, {62}, 49.5f},  // A leaves from the last page
        {4, button_down, 50, 1, 14, {64}, 180},
        {4, button_left, 50, 3, 14, {63}, 180},
        // Right and up together: page 1, then one back, so the next frame sets the browser up again.
        {4, button_right | button_up, 50, 0, 14, {64, 63}, 180},
        {4, button_down | button_start, 50, 0, 3, {64, 62}, 180},
        {4, 0, 0.25f, 0, 3, {62}, -0.25f},
    };
    for (const Case& c : cases) {
        fakes_.clear_calls();
        // Leaving changes the screen to 3 and the page to 0, so both are set again for each case.
        plant_halfword(frontend_screen_id, 14);
        plant_halfword(save_screen_state, c.page);
        plant_float(screen_countdown, c.countdown);
        frame(c.pressed);
        const std::string what = "page " + std::to_string(c.page) + " buttons " + std::to_string(c.pressed);
        EXPECT_EQ(read_u16(rdram(), save_screen_state), c.next_page) << what;
        EXPECT_EQ(read_u16(rdram(), frontend_screen_id), c.screen) << what;
        EXPECT_EQ(events(), c.events) << what;
        EXPECT_EQ(read_f32(rdram(), screen_countdown), c.countdown_after) << what;
    }
}

TEST_F(RecordBrowserTest, EachPageDrawsItsTitleAndList) {
    const uint32_t screens[4] = {draw_records, draw_records_vs_users, draw_pair_list, draw_value_lists};
    // With the list routines faked, the title is the one text left to record, and the calls show
    // which list the page chose. The order of screens is the page order.
    for (uint32_t s : screens) fakes_.fake(s);
    const DrawnText titles[4] = {{100, 52, 9, 4, "T148"}, {50, 52, 9, 4, "T164"}, {70, 52, 9, 4, "T188"},
                                 {90, 52, 9, 4, "T208"}};
    for (uint16_t page = 1; page <= 4; ++page) {
        fakes_.clear_calls();
        text_.clear();
        plant_halfword(save_screen_state, page);
        // A countdown well above one frame, together with no buttons, keeps the page from turning
        // or leaving.
        plant_float(screen_countdown, 50);
        frame(0);
        EXPECT_EQ(text_.texts(), (std::vector<DrawnText>{titles[page - 1]}));
        for (uint32_t s = 0; s < 4; ++s) EXPECT_EQ(fakes_.calls_to(screens[s]).size(), s + 1 == page ? 1u : 0u) << page;
    }
}

TEST_F(RecordBrowserTest, APageKeepsItsHighlightUntilItTurns) {
    plant_halfword(save_screen_state, 0);
    frame(0);
    // Planted after the set-up frame, so the first frame that draws page 1 is the one to pick the
    // mark up.
    plant_byte(record_new_mark(0, 1), 2);
    plant_byte(record_new_mark(1, 3), 4);  // list 2's, for the next page
    for (int f = 0; f < 3; ++f) {
        text_.clear();
        frame(0);
        // The colour outlasts the mark: the byte is back at 0xFF after the first of these frames,
        // yet user 1's 12 is still drawn on the second and third.
        EXPECT_EQ(row_colours(20)[2], 12u) << f;
        EXPECT_EQ(read_u8(rdram(), record_new_mark(0, 1)), 0xFF) << f;  // consumed on every frame
    }
    frame(button_down);  // draws page 1 once more, then turns
    // Drops the page 1 rows drawn by the turning frame. Both pages start their rows at x 20, so
    // row_colours could not tell them apart.
    text_.clear();
    frame(0);
    // User 3's mark for list 2 has survived the frames of page 1 and appears on the first frame of
    // page 2.
    EXPECT_EQ(row_colours(20)[4], 14u);
    frame(button_up);
    text_.clear();
    frame(0);
    EXPECT_EQ(row_colours(20)[2], 1u);  // back on page 1 its marks are gone
}

} // namespace
} // namespace brelk::test::record_screens_test
