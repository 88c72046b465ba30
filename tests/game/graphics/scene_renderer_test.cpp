// The scene pass: projection, view and lights commands, the fixed-point matrix format, the screen
// sprites' items into the overlay list in strips, the display-object call and the billboards.
#include <utility>
#include <vector>

#include "front_end/services.hpp"
#include "game_fixture.hpp"
#include "graphics/services.hpp"
#include "kernel/services.hpp"
#include "simulation/services.hpp"

extern "C" {
// Runs the scene pass func_800884DC on a display list in emulated memory and compares the commands
// it writes, word pair by word pair. The fixture empties the sprite, billboard and display-object
// inputs and fakes the helpers that would draw, so a test adds just the input it is about and sees
// what the pass itself emits. The pass appends at the display-list cursor and moves it on, and
// pass() uses the moved cursor as the end of the list. The matrix conversion func_80088238 is
// tested on its own.
zirera_func_t func_80088238, func_800884DC, func_800078A0;
}

namespace brelk::test::scene_renderer_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::graphics;
using Command = std::pair<uint32_t, uint32_t>;
using Commands = std::vector<Command>;

constexpr uint32_t frame = 0x80380000, image = 0x803A0000;

class SceneRendererTest : public GameTest {
protected:
    SceneRendererTest() {
        load_game_code();
        set(rdram(), kernel::frame_dl_base, frame);
        set(rdram(), kernel::gfx_dl_cursor, frame + kernel::dl_start_offset);
        // These fakes write no commands, so the expected lists below hold just the pass's own
        // output.
        for (uint32_t a : {kernel::emit_segment_commands, kernel::orthographic, kernel::fixed_identity, draw_display_tree,
                           fixed_point_matrix}) {
            fakes_.fake(a);
        }
        // The value written through the second argument is a marker: it must come back as the low
        // word of the first command in matrices.
        fakes_.fake(kernel::perspective, [](uint8_t* rdram, zirera_context* ctx) { write_u16(rdram, arg_u32(ctx, 1), 0x1234); });
        set(rdram(), scene_views, scene_view::type, 0);
        set(rdram(), scene_views, scene_view::screen_width, 320.0f);
        set(rdram(), scene_views, scene_view::screen_height, 240.0f);
        set(rdram(), scene_views, scene_view::ambient, 0.5f);
        for (uint32_t c = 0; c < 3; ++c) plant_float(scene_views + scene_view::ambient_colour + 4 * c, 1.0f);
        set(rdram(), display_order, int16_t{-1});
        set(rdram(), screen_sprite_item_count, 0);
        set(rdram(), billboard_count, 0);
        set(rdram(), scene_light_count, 5);
        func_800078A0(rdram(), ctx());
    }
    // Reading starts at the fixed beginning of the list, not where the cursor stood before the
    // call. A test that compares several passes has to reset the cursor first, or the older
    // commands are returned as well.
    Commands pass() {
        func_800884DC(rdram(), ctx());
        Commands out;
        uint32_t end = get(rdram(), kernel::gfx_dl_cursor);
        for (uint32_t a = frame + kernel::dl_start_offset; a < end; a += 8) {
            out.emplace_back(read_u32(rdram(), a), read_u32(rdram(), a + 4));
        }
        return out;
    }
};

// The matrices are stored at the start of the frame buffer, 64 bytes apart, ahead of the commands.
const Commands matrices = {{0xB4000000, 0x1234}, {0x01030040, frame}, {0x01010040, frame + 0x40}, {0x01020040, frame + 0x80}};
// The same geometry mode bits are cleared and then set again. Billboards are drawn between the two
// commands.
const Commands tail = {{0xB6000000, 0x00020200}, {0xB7000000, 0x00020200}};

Commands joined(std::initializer_list<Commands> parts) {
    Commands out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST_F(SceneRendererTest, LightCountsChooseTheLightCommands) {
    plant_float(scene_lights + scene_light::direction, 0.5f);
    plant_float(scene_lights + scene_light::colour, 1.0f);
    struct Case {
        int32_t lights;
        Commands want;
    };
    // A count of -1 turns lighting off, and 3 writes no light commands. Otherwise the number word
    // is 0x80000000 + 32 * (lights + 1), so two lights give 0x60, and the ambient light at
    // 0x8013AD50 comes last. A count of 0 gives the same list as 1.
    const Case cases[] = {
        {-1, {{0xB6000000, 0x00020000}}},
        {0, {{0xB7000000, 0x00020000}, {0xBC000002, 0x80000040}, {0x03860010, 0x8013AD58}, {0x03880010, 0x8013AD50}}},
        {1, {{0xB7000000, 0x00020000}, {0xBC000002, 0x80000040}, {0x03860010, 0x8013AD58}, {0x03880010, 0x8013AD50}}},
        {2, {{0xB7000000, 0x00020000}, {0xBC000002, 0x80000060}, {0x03860010, 0x8013AD58}, {0x03880010, 0x8013AD68},
             {0x038A0010, 0x8013AD50}}},
        {3, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lights);
        set(rdram(), kernel::gfx_dl_cursor, frame + kernel::dl_start_offset);
        set(rdram(), scene_light_count, c.lights);
        EXPECT_EQ(pass(), joined({matrices, c.want, tail}));
    }
    EXPECT_EQ(read_u8(rdram(), scene_light_buffer), 127);      // 255 x 0.5, truncated
    // The first light follows the ambient one: its colour is at 0x08, where 1.0 becomes 255, and
    // its direction at 0x10.
    EXPECT_EQ(read_u8(rdram(), scene_light_buffer + 0x08), 255);
    EXPECT_EQ(read_u8(rdram(), scene_light_buffer + 0x10), 50);  // direction x 100
    EXPECT_EQ(get(rdram(), tlut_mode), 1);
}

TEST_F(SceneRendererTest, MatricesBecomeFixedPointWithTheTranslationInSceneUnits) {
    constexpr uint32_t from = 0x80390000, to = 0x80391000;
    // The fourth element of each row is 9, a value that must not reach the result: the format's
    // last column is written as 0, 0, 0, 1.
    const float m[16] = {1.5f, -0.25f, 0, 9, 0, 1, 0, 9, 0, 0, 1, 9, 1.0f, -0.5f, 2, 9};
    for (uint32_t i = 0; i < 16; ++i) plant_float(from + 4 * i, m[i]);
    set_arg(ctx(), 0, from);
    set_arg(ctx(), 1, to);
    func_80088238(rdram(), ctx());
    // The integer halves of the sixteen elements come first and the fractions 32 bytes later. A
    // negative number is rounded down in the integer half: -0.25 is -1 + 0.75, stored as 0xFFFF
    // and 0xC000.
    EXPECT_EQ(read_u32(rdram(), to), 0x0001FFFFu);           // 1.5 | -0.25 integer halves
    EXPECT_EQ(read_u32(rdram(), to + 0x20), 0x8000C000u);    // their fractions
    EXPECT_EQ(read_u32(rdram(), to + 4), 0u);                // 0 | 0 (element 3 ignored)
    EXPECT_EQ(read_u32(rdram(), to + 24), 0x0040FFE0u);      // 64 | -32: translation x 64
    EXPECT_EQ(read_u32(rdram(), to + 28), 0x00800001u);      // 128 | 1.0
    EXPECT_EQ(read_u32(rdram(), to + 0x3C), 0u);
}

TEST_F(SceneRendererTest, FlatBillboardsShareOneStateAndQuadsAreFans) {
    auto billboard_at = [&](uint32_t i, int16_t n, uint16_t flags, int16_t image_handle) {
        uint32_t q = billboards.at(i);
        set(rdram(), q, billboard::vertex_count, n);
        set(rdram(), q, billboard::flags, flags);
        set(rdram(), q, billboard::image, image_handle);
        // Vertices are 16 bytes apart, with the position first and the colour at 12. A flat
        // billboard uses the first two as opposite corners, here (10, 20) and (30, 40), and takes
        // its colour from the first.
        plant(q + billboard::vertices + 12, {1, 2, 3, 4});
        plant_halfword(q + billboard::vertices, 10), plant_halfword(q + billboard::vertices + 2, 20);
        plant_halfword(q + billboard::vertices + 16, 30), plant_halfword(q + billboard::vertices + 18, 40);
    };
    billboard_at(0, 4, billboard_flat, -1);
    billboard_at(1, 4, billboard_flat, -1);
    billboard_at(2, 4, 0x0001, -1);
    billboard_at(3, 4, 0, -1);
    billboard_at(4, 4, billboard_flat, -1);
    set(rdram(), billboard_count, 5);
    set(rdram(), kernel::gfx_build_index, 0);
    set(rdram(), scene_light_count, 3);
    // The corners of the fill rectangle are in quarter pixels, hence the shifts by 14 and 2, with
    // the lower right corner in the first word.
    const Commands flat = {{0xE7000000, 0}, {0xB900031D, 0x00504240}, {0xFA000000, 0x01020304},
                           {0xFCFFFFFF, 0xFFFDF6FB}, {0xF6000000 | 30 << 14 | 40 << 2, 10 << 14 | 20 << 2},
                           {0xE7000000, 0}};
    // Four vertices, 0x40 bytes, are loaded, and triangle corners are vertex numbers times ten.
    // The triangles 0-1-2 and 0-2-3 fan out from vertex 0, each drawn in both windings so that the
    // quad shows from either side.
    const Commands quad = {{0xE7000000, 0}, {0xB900031D, 0x00504A50}, {0xFCFFFFFF, 0xFFFE793C},
                           {0x04300040, billboard_vertex_buffers},
                           {0xBF000000, 20 << 8 | 10}, {0xBF000000, 10 << 8 | 20},
                           {0xBF000000, 30 << 8 | 20}, {0xBF000000, 20 << 8 | 30}};
    // The five records give three groups, flat, quad and flat. A flat group holds one rectangle,
    // even though the first two records are both flat.
    EXPECT_EQ(pass(), joined({matrices, {{0xB6000000, 0x00020200}}, flat, quad, flat, {{0xB7000000, 0x00020200}}}));
    EXPECT_EQ(read_u32(rdram(), billboard_vertex_buffers + 12), 0x01020304u);
}

TEST_F(SceneRendererTest, SpriteItemsDrawInStripsAndTheTreeIsDrawnUnlessPaused) {
    fakes_.fake(load_image);
    fakes_.fake(texture_rectangle);
    fakes_.fake(load_colour_source);
    set(rdram(), scene_light_count, 3);
    // The strip height for a width is looked up by width / 4. Widths 40 and 41 both come to entry
    // 10.
    plant_game_value(0x800A7BC0 + 2 * (40 >> 2), uint16_t{8});
    plant_game_value(0x800A7BC0 + 2 * (41 >> 2), uint16_t{8});
    auto item_at = [&](uint32_t i, uint32_t img, int16_t w, int16_t h) {
        uint32_t it = screen_sprite_items.at(i);
        set(rdram(), it, sprite_item::image, img);
        set(rdram(), it, sprite_item::width, w);
        set(rdram(), it, sprite_item::height, h);
        set(rdram(), it, sprite_item::x, int16_t{50});
        set(rdram(), it, sprite_item::y, int16_t{60});
        set(rdram(), it, sprite_item::alpha, uint8_t{255});
        set(rdram(), it, sprite_item::state, item_drawn);
    };
    auto image_of = [&](uint32_t a, uint16_t w, uint16_t h) {
        plant_halfword(a + 0x10, w), plant_halfword(a + 0x12, h);
        plant_halfword(a + 0x14, 2), plant_halfword(a + 0x16, 0);
        plant_halfword(a + 0x1C, 0xFFFF);
    };
    image_of(image, 40, 20);
    image_of(image + 0x40, 41, 60);
    image_of(image + 0x80, 0, 60);
    item_at(0, image, 40, 20);
    item_at(1, image + 0x40, 41, 60);
    item_at(2, image + 0x80, 5, 5);  // a record of width 0 draws nothing
    set(rdram(), screen_sprite_item_count, 3);
    set(rdram(), display_order, int16_t{2});
    set(rdram(), front_end::pause_menu_mode, int8_t{0});
    pass();
    std::vector<std::vector<uint32_t>> loads;
    for (const auto& c : fakes_.calls_to(load_image)) loads.push_back({c.a3, c.arg(6), c.arg(8), c.arg(10)});
    // Strips are taken from the last image row backwards, so 20 rows in strips of 8 load as 12-19,
    // 4-11 and 0-3. The 41-wide image does not use the planted 8 but gets 49 rows: at two bytes a
    // texel that is 4018 bytes, and a fiftieth row would exceed the 4096 bytes of texture memory.
    EXPECT_EQ(loads, (std::vector<std::vector<uint32_t>>{{40, 12, 19, 0}, {40, 4, 11, 0}, {40, 0, 3, 0},
                                                          {41, 11, 59, 1}, {41, 0, 10, 1}}));
    std::vector<uint32_t> rows;
    for (const auto& c : fakes_.calls_to(texture_rectangle)) rows.push_back(c.a1);
    // Each strip is placed below the one before it: 60, 68 and 76 for the first image, then 60 and
    // 60 + 49 = 109 for the second.
    EXPECT_EQ(rows, (std::vector<uint32_t>{60, 68, 76, 60, 109}));
    auto trees = fakes_.calls_to(draw_display_tree);
    ASSERT_EQ(trees.size(), 1u);
    // The first argument is the address of the cursor variable, not its value, so the callee can
    // move the cursor on.
    EXPECT_EQ((std::vector<uint32_t>{trees[0].a0, trees[0].a1, trees[0].arg(4)}),
              (std::vector<uint32_t>{kernel::gfx_dl_cursor.address, display_objects.at(2), 1}));
    // Forgets the tree call of the first pass, which would otherwise hide whether the paused pass
    // made one.
    fakes_.clear_calls();
    set(rdram(), front_end::pause_menu_mode, int8_t{1});
    set(rdram(), screen_sprite_item_count, 0);
    pass();
    EXPECT_TRUE(fakes_.calls_to(draw_display_tree).empty());
}

} // namespace
} // namespace brelk::test::scene_renderer_test
