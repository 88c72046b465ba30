// Button glyphs and the hint bar: controller families by SDL type, glyph sizes and colours per
// style, and where the hint bar puts its labels.
#include "input_test_support.hpp"
#include "overlay_test_support.hpp"

namespace glyphs_test {
namespace {

using brelk::ui::detail::state;
using overlay_test::bounds;
using overlay_test::frame_vertices;
using overlay_test::OverlayTest;

TEST_F(OverlayTest, ControllersAreClassifiedByTheirSdlType) {
    struct Case {
        uint16_t vendor;
        uint16_t product;
        const char* name;
        brelk::ui::GlyphStyle style;
    };
    const Case cases[] = {
        {0x054C, 0x0CE6, "DualSense", brelk::ui::playstation_style},
        {0x054C, 0x05C4, "DualShock 4", brelk::ui::playstation_style},
        {0x057E, 0x2009, "Pro Controller", brelk::ui::nintendo_style},
        {0x1234, 0x0099, "Unknown Pad", brelk::ui::xbox_style},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        input_test::VirtualPad pad(c.vendor, c.product, c.name);
        input_test::drain_events();
        EXPECT_EQ(brelk::ui::glyph_style_of(pad.instance()), c.style);
        // The family of the device that sent an event becomes the glyph style.
        send(pad_button(SDL_CONTROLLER_BUTTON_DPAD_UP, true, pad.instance()));
        EXPECT_EQ(state().glyph_style, c.style);
        send(pad_button(SDL_CONTROLLER_BUTTON_DPAD_UP, false, pad.instance()));
    }
    EXPECT_EQ(brelk::ui::glyph_style_of(123456), brelk::ui::xbox_style);
}

TEST_F(OverlayTest, KeyCapsAreAtLeastSquareAndWidenForLongLabels) {
    const float h = 36.0f;
    float q = 0.0f;
    float e = 0.0f;
    float enter = 0.0f;
    float rb = 0.0f;
    float button = 0.0f;
    overlay_test::in_frame([&](ImDrawList* list) {
        state().glyph_style = brelk::ui::keyboard_style;
        q = brelk::ui::draw_glyph(list, ImVec2(10, 10), h, brelk::ui::glyph_prev_tab);
        e = brelk::ui::draw_glyph(list, ImVec2(10, 60), h, brelk::ui::glyph_next_tab);
        enter = brelk::ui::draw_glyph(list, ImVec2(10, 110), h, brelk::ui::glyph_confirm);
        state().glyph_style = brelk::ui::xbox_style;
        rb = brelk::ui::draw_glyph(list, ImVec2(10, 160), h, brelk::ui::glyph_next_tab);
        button = brelk::ui::draw_glyph(list, ImVec2(10, 210), h, brelk::ui::glyph_back);
    });
    EXPECT_FLOAT_EQ(q, h);
    EXPECT_FLOAT_EQ(e, h);
    EXPECT_GT(enter, h);
    EXPECT_GT(rb, h);
    EXPECT_FLOAT_EQ(button, h);
}

TEST_F(OverlayTest, FaceButtonsTakeTheColoursOfTheirStyle) {
    struct Case {
        brelk::ui::GlyphStyle style;
        brelk::ui::Glyph glyph;
        ImU32 colour;
    };
    const Case cases[] = {
        {brelk::ui::xbox_style, brelk::ui::glyph_confirm, IM_COL32(108, 194, 74, 255)},
        {brelk::ui::xbox_style, brelk::ui::glyph_back, IM_COL32(224, 71, 63, 255)},
        {brelk::ui::xbox_style, brelk::ui::glyph_clear, IM_COL32(61, 139, 224, 255)},
        {brelk::ui::playstation_style, brelk::ui::glyph_confirm, IM_COL32(124, 178, 232, 255)},
        {brelk::ui::playstation_style, brelk::ui::glyph_back, IM_COL32(255, 102, 102, 255)},
        {brelk::ui::playstation_style, brelk::ui::glyph_clear, IM_COL32(231, 159, 196, 255)},
        {brelk::ui::nintendo_style, brelk::ui::glyph_confirm, IM_COL32(70, 74, 82, 255)},
        {brelk::ui::keyboard_style, brelk::ui::glyph_confirm, IM_COL32(58, 66, 80, 255)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.style << " " << c.glyph);
        overlay_test::in_frame([&](ImDrawList* list) {
            state().glyph_style = c.style;
            brelk::ui::draw_glyph(list, ImVec2(100, 100), 40.0f, c.glyph);
        });
        const overlay_test::Box box = bounds(frame_vertices(), c.colour);
        ASSERT_GT(box.count, 0);
        EXPECT_GE(box.min_x, 99.0f);
        EXPECT_LE(box.max_x, 100.0f + 40.0f * (c.style == brelk::ui::keyboard_style ? 3.0f : 1.0f) + 1.0f);
        EXPECT_GE(box.min_y, 99.0f);
        EXPECT_LE(box.max_y, 141.0f);
    }
}

TEST_F(OverlayTest, HintBarEndsItsLastLabelAtTheRightEdge) {
    // The launcher's one hint at 1440x1080: right edge W - 36 = 1404.
    tick();
    const std::vector<overlay_test::Vertex> vertices = frame_vertices();
    const float top = 1080.0f - 36.0f - 28.0f;
    const overlay_test::Box label = bounds(vertices, IM_COL32(138, 150, 168, 255), top, top + 36.0f);
    ASSERT_GT(label.count, 0);
    // The label starts at 1404 less its width, which ImGui draws from the whole pixel below.
    ImFont* font = state().font_regular;
    const ImFontGlyph* last = font->FindGlyph('t');
    const float size = 0.7f * 36.0f;
    const float scale = size / font->FontSize;
    const float width = font->CalcTextSizeA(size, FLT_MAX, 0.0f, "Select").x;
    const float start = 1404.0f - width;
    EXPECT_NEAR(label.max_x, std::floor(start) + width - (last->AdvanceX - last->X1) * scale, 0.01f);
    EXPECT_NEAR(start + width, 1404.0f, 1e-3f);
    // The glyph in front of it: the Enter key cap in keyboard style.
    const overlay_test::Box cap = bounds(vertices, IM_COL32(58, 66, 80, 255), top - 1.0f, top + 37.0f);
    ASSERT_GT(cap.count, 0);
    EXPECT_LT(cap.max_x, label.min_x);
}

TEST_F(OverlayTest, TabsHintShowsBothTabKeysSideBySide) {
    brelk::ui::detail::open_settings(true);
    tick();
    const std::vector<overlay_test::Vertex> vertices = frame_vertices();
    // Settings at 1440x1080 (s = 1): panel 1320 x 940 at (60, 70); hints from y = 950.
    const overlay_test::Box caps = bounds(vertices, IM_COL32(58, 66, 80, 255), 949.0f, 987.0f);
    ASSERT_GT(caps.count, 0);
    // Four key caps in keyboard style: Enter, Q, E and Esc, all within the panel's right margin.
    EXPECT_LE(caps.max_x, 60.0f + 1320.0f - 36.0f + 0.5f);
}

} // namespace
} // namespace glyphs_test
