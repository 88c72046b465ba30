// The career statistics pages on the fixture: the book opening at the title page, the ring of
// page turns with A closing only on page 12, the picture reloaded and renamed on a turn, and the
// season rows that print no label.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "front_end/services.hpp"
#include "game_fixture.hpp"
#include "kernel/services.hpp"
#include "screen_recorders.hpp"

extern "C" {
zirera_func_t func_8001FCA0;
}

namespace brelk::test::career_pages_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::front_end;

constexpr uint32_t strings = 0x80300000;
constexpr Global<int8_t> current_page{0x800C7165};

class CareerPagesTest : public GameTest {
protected:
    CareerPagesTest() : sprites_(fakes_, rdram()), text_(fakes_, rdram()), sounds_(fakes_) {
        load_game_code();
        fakes_.fake(kernel::load_asset_into);
        for (uint32_t p = 0; p <= 13; ++p) {
            plant_byte(0x800A3E24 + p, static_cast<uint8_t>(p + 1));
            plant_byte(0x800A3E34 + p, static_cast<uint8_t>(p));
            plant_byte(0x800A3E44 + p, static_cast<uint8_t>(-static_cast<int8_t>(p)));
        }
        plant_string(0x800ABC44, "FIRST%d");
        plant_string(0x800ABC4C, "PAGE%d");
        plant_string(0x800ABC68, "%d-%d");
        plant_string(0x800ABC70, "V%s");
        plant_string(0x800ABC8C, "W%s");
        plant_string(0x800ABC90, "Y");
        plant_string(strings, "X");
        plant_word(0x800A3D48, strings);  // every season row names team entry 0
        // The texts of the small tables and the four lists.
        plant_string(strings + 0x10, "item");
        for (uint32_t a = 0x800A3E04; a < 0x800A3E1C; a += 4) plant_word(a, strings + 0x10);
        for (uint32_t a = 0x800A3E54; a <= 0x800A3F1C; a += 4) plant_word(a, strings + 0x10);
        set(rdram(), kernel::frame_time, 1.0f / 60.0f);
    }
    void frame(uint16_t pressed = 0) {
        set(rdram(), menu_new_presses, pressed);
        set(rdram(), frontend_frame_flag, frame_normal);
        text_.clear();
        func_8001FCA0(rdram(), ctx());
    }
    // Turns to a page through the ring (set-up done), ending on its first drawn frame.
    void go_to(int8_t page) {
        set(rdram(), current_page, page);
        set(rdram(), save_screen_state, uint16_t{1});
        frame();
        frame();
    }
    std::vector<std::string> texts_starting(char c) const {
        std::vector<std::string> out;
        for (const auto& t : text_.texts()) {
            if (!t.text.empty() && t.text[0] == c) out.push_back(t.text);
        }
        return out;
    }
    std::vector<std::string> labels() const {
        std::vector<std::string> out;
        for (const auto& t : text_.texts()) {
            if (t.text.size() > 4 && t.text[0] == '1' && t.text.find('-') != std::string::npos) out.push_back(t.text);
        }
        return out;
    }
    uint32_t picture() const { return read_u32(rdram(), title_sprites.at(0)); }

    SpritePool sprites_;
    TextRecorder text_;
    SoundRecorder sounds_;
};

TEST_F(CareerPagesTest, TheBookOpensAtTheTitlePageWithItsPicture) {
    frame();
    EXPECT_EQ(get(rdram(), current_page), 13);
    EXPECT_EQ(sprites_.name_of(picture()), "FIRST14");
    EXPECT_EQ(sprites_.x(picture()), 20 + 13);
    EXPECT_EQ(sprites_.y(picture()), 60 - 13);
    ASSERT_EQ(fakes_.calls_to(kernel::load_asset_into).size(), 1u);
    EXPECT_EQ(fakes_.calls_to(kernel::load_asset_into)[0].a0, 86u + 14u);
}

TEST_F(CareerPagesTest, PagesTurnInARingAndAClosesTheBookOnlyOnPageTwelve) {
    frame();
    struct Case {
        int8_t from;
        uint16_t press;
        int8_t to;
        uint32_t sound;
    };
    const Case cases[] = {{13, button_right, 1, 64}, {1, button_left, 13, 63}, {5, button_a, 6, 64},
                          {13, button_down, 1, 64},  {7, button_up, 6, 63},    {11, button_a, 12, 64}};
    for (const Case& c : cases) {
        go_to(c.from);
        sounds_.clear();
        frame(c.press);
        EXPECT_EQ(get(rdram(), current_page), c.to) << int(c.from);
        EXPECT_EQ(get(rdram(), frontend_frame_flag), frame_set_up);
        EXPECT_EQ(sounds_.events(), (std::vector<uint32_t>{c.sound}));
        EXPECT_EQ(get(rdram(), save_screen_state), 1);
    }
    go_to(12);
    frame(button_a);
    EXPECT_EQ(get(rdram(), frontend_screen_id), screen_data_menu);
    EXPECT_EQ(get(rdram(), save_screen_state), 0);
    EXPECT_EQ(sounds_.events().back(), 62u);
}

TEST_F(CareerPagesTest, ATurnReloadsAndRenamesThePictureOnAFrameOfItsOwn) {
    frame();
    frame(button_right);
    fakes_.clear_calls();
    frame();
    EXPECT_EQ(get(rdram(), save_screen_state), 2);
    EXPECT_EQ(sprites_.name_of(picture()), "PAGE2");
    EXPECT_EQ(sprites_.x(picture()), 20 + 1);
    EXPECT_EQ(sprites_.y(picture()), 60 - 1);
    ASSERT_EQ(fakes_.calls_to(kernel::load_asset_into).size(), 1u);
    EXPECT_EQ(fakes_.calls_to(kernel::load_asset_into)[0].a0, 86u + 2u);
    EXPECT_TRUE(text_.texts().empty());  // nothing drawn on the frame that is not shown
}

TEST_F(CareerPagesTest, SeasonRowsThreeAndTwentyOnePrintNoLabel) {
    frame();
    plant_byte(0x800A3D64 + 1, 1);  // row 1 has a second line
    go_to(1);
    EXPECT_EQ(labels(), (std::vector<std::string>{"1976-77", "1977-78", "1978-79"}));
    EXPECT_EQ(texts_starting('V').size(), 4u);
    EXPECT_EQ(texts_starting('W'), (std::vector<std::string>{"WY"}));
    go_to(7);
    EXPECT_EQ(labels(), (std::vector<std::string>{"1994-95", "1995-96"}));
    EXPECT_EQ(texts_starting('V').size(), 3u);
    go_to(2);
    EXPECT_EQ(labels(), (std::vector<std::string>{"1979-80", "1980-81", "1981-82"}));  // rows 4-6
}

} // namespace
} // namespace brelk::test::career_pages_test
