// Display object drawing: matrices and their pops, dropped pushes, hidden subtrees, the level of
// detail, fixed levels, culling sub-lists that end and balance, and the fixed-point transform.
#include <utility>
#include <vector>

#include "game_fixture.hpp"
#include "graphics/services.hpp"
#include "kernel/services.hpp"

extern "C" {
// func_8008AA3C creates the object records, func_80087BE8 walks them and writes display list
// commands, and func_800878A4 turns a float transform into a fixed-point matrix.
zirera_func_t func_800878A4, func_80087BE8, func_8008AA3C;
}

namespace brelk::test::display_drawing_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::graphics;
using Command = std::pair<uint32_t, uint32_t>;
using Commands = std::vector<Command>;

// Matrices are taken from frame + 0xC0 upwards, 0x40 bytes apiece, so the second one made in a
// test is at frame + 0x100.
constexpr uint32_t frame = 0x80380000, meshes = 0x803A0000, transforms = 0x803B0000;
constexpr uint32_t main_list = frame + 0x64C0, sub_lists = frame + 0x6E20;
constexpr uint32_t lod_distance = 0x8013AD80, render_mode_class = 0x800A7EC8;

class DisplayDrawingTest : public GameTest {
protected:
    DisplayDrawingTest() {
        load_game_code();
        set(rdram(), kernel::frame_dl_base, frame);
        set(rdram(), kernel::frame_dl_low_pointer, frame + 0xC0);
        set(rdram(), kernel::frame_upper_pointer, sub_lists);
        set(rdram(), kernel::gfx_dl_cursor, main_list);
        set(rdram(), display_object_count, 0);
        set(rdram(), display_order, int16_t{-1});
        set(rdram(), tlut_mode, 0);
        plant_word(render_mode_class, 0);
        write_u32(rdram(), 0x80139400 + 8, meshes);
        // Mesh 0x1000: three levels switching at 10 and 20. Mesh 0x1001: no list. Mesh 0x1002: two levels.
        mesh(0, {{10, 0x80500000}, {20, 0x80500100}, {0, 0x80500200}});
        mesh(1, {{0, 0}});
        mesh(2, {{10, 0x80500300}, {0, 0x80500400}});
    }
    // Writes a 52-byte mesh record: the level count, then from +0x08 a switching distance and a
    // display list address every 12 bytes. Four levels are the most that fit, as the fourth list
    // address ends at byte 52. A list address of 0 means there is nothing to draw.
    void mesh(uint32_t i, std::vector<std::pair<float, uint32_t>> levels) {
        uint32_t r = meshes + 52 * i;
        plant_word(r, static_cast<uint32_t>(levels.size()));
        for (uint32_t k = 0; k < levels.size(); ++k) {
            plant_float(r + 0x08 + 12 * k, levels[k].first);
            plant_word(r + 0x0C + 12 * k, levels[k].second);
        }
    }
    // An object at a position (the origin with a unit diagonal is the identity).
    int32_t object(int32_t mesh_handle, int32_t parent, uint32_t flags, Vec3 at) {
        // The slot is picked by the object count before creation, so objects get separate
        // transforms as long as a test deletes none.
        uint32_t t = transforms + 0x40 * static_cast<uint32_t>(get(rdram(), display_object_count));
        const float unit[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        for (uint32_t i = 0; i < 9; ++i) plant_float(t + 4 * i, unit[i]);
        write_vec3(rdram(), t + 0x24, at);
        set_arg(ctx(), 0, static_cast<uint32_t>(mesh_handle));
        set_arg(ctx(), 1, t);
        set_arg(ctx(), 2, 1);
        set_arg(ctx(), 3, static_cast<uint32_t>(parent));
        // The flags are the fifth argument, which goes on the stack at +0x10, past the space kept
        // for the four register arguments.
        plant_word(static_cast<uint32_t>(ctx()->r29) + 0x10, flags);
        func_8008AA3C(rdram(), ctx());
        return result_s32(ctx());
    }
    // Draws from the first root on and returns how many mesh lists were called. At least one
    // object must exist, because an empty order holds -1, which is no record index. The main list
    // cursor moves on with every call, so a test that draws again has to reset it to start afresh.
    int32_t draw(uint32_t inherited = 1) {
        uint32_t sp = static_cast<uint32_t>(ctx()->r29);
        set_arg(ctx(), 0, kernel::gfx_dl_cursor.address);
        set_arg(ctx(), 1, display_objects.at(static_cast<uint32_t>(get(rdram(), display_order))));
        set_arg(ctx(), 2, 0);
        set_arg(ctx(), 3, 0);
        plant_word(sp + 0x10, 0);
        plant_word(sp + 0x14, inherited);  // a nonzero distance flag keeps lod_distance as planted
        plant_word(sp + 0x18, 0);
        func_80087BE8(rdram(), ctx());
        return result_s32(ctx());
    }
    // Reads commands as pairs of words, 8 bytes each, with the end address excluded.
    Commands list(uint32_t from, uint32_t to) const {
        Commands out;
        for (uint32_t a = from; a < to; a += 8) out.emplace_back(read_u32(rdram(), a), read_u32(rdram(), a + 4));
        return out;
    }
    Commands main() const { return list(main_list, get(rdram(), kernel::gfx_dl_cursor)); }
    // Drawing writes the chosen level back into the low two bits of the flags, which is where the
    // tests read it.
    uint32_t level_of(int32_t o) const { return get(rdram(), display_objects.at(static_cast<uint32_t>(o)), display_object::flags) & 3; }
};

TEST_F(DisplayDrawingTest, IdentityObjectsPushNothingAndUndrawnPushesAreDropped) {
    object(0x1001, -1, 0, {1, 0, 0});   // its own matrix and nothing to draw, before anything was drawn
    object(0x1000, -1, 0, {0, 0, 0});   // identity, with a next sibling
    object(0x1000, -1, 0, {2, 0, 0});   // the last root: no push
    plant_float(lod_distance, 5.0f);
    EXPECT_EQ(draw(), 2);
    // The first object's push is gone, yet its matrix still used up frame + 0xC0, so the third
    // object's is at frame + 0x100. At distance 5, below 10, both drawn meshes use their first
    // list.
    EXPECT_EQ(main(), (Commands{{0x06000000, 0x80500000}, {0x01000040, frame + 0x100}, {0x06000000, 0x80500000}}));
}

TEST_F(DisplayDrawingTest, HiddenSubtreesAreSkippedAndLevelsFollowTheDistance) {
    int32_t hidden = object(0x1000, -1, 0x200, {0, 0, 0});
    // Level 3 does not exist in this three-level mesh, so finding it unchanged after a draw shows
    // that the child was not visited.
    int32_t child = object(0x1000, hidden, 0x3, {0, 0, 0});
    int32_t far = object(0x1000, -1, 0, {0, 0, 0});
    // This mesh has two levels, so the requested level 3 is brought down to the last one, 1.
    int32_t fixed = object(0x1002, -1, 0x4 | 0x3, {0, 0, 0});
    set(rdram(), display_objects.at(static_cast<uint32_t>(far)), display_object::size, 2.0f);
    // The size of 2 halves the distance that counts: 15, 25 and 45 act as 7.5, 12.5 and 22.5
    // against the limits 10 and 20, giving levels 0, 1 and 2. At size 1, 15 would already give
    // level 1.
    for (auto [distance, level] : {std::pair{15.0f, 0u}, std::pair{25.0f, 1u}, std::pair{45.0f, 2u}}) {
        set(rdram(), kernel::gfx_dl_cursor, main_list);
        plant_float(lod_distance, distance);
        draw();
        EXPECT_EQ(level_of(far), level) << distance;
        EXPECT_EQ(level_of(child), 3u);
        EXPECT_EQ(level_of(fixed), 1u);
    }
}

TEST_F(DisplayDrawingTest, CullingSubListsEndAndTheMatrixStackStaysEven) {
    // Bits 16 to 18 hold the last vertex's offset, here 1 for two vertices, and the bits from 19
    // up hold the index of the first vertex in the pool, here 1.
    int32_t culled = object(0x1001, -1, 0x10000 | 1u << 19, {1, 0, 0});  // a 2-vertex box, nothing drawn
    object(0x1000, -1, 0, {2, 0, 0});
    plant_float(lod_distance, 5.0f);
    EXPECT_EQ(draw(), 1);
    EXPECT_EQ(level_of(culled), 0u);
    // The push stays this time because the call to the culling sub-list follows it, and the pop
    // matches it before the next root. That root is the last, so it loads its matrix without a
    // push and needs no pop.
    EXPECT_EQ(main(), (Commands{{0x01040040, frame + 0xC0}, {0x06000000, sub_lists}, {0xBD000000, 0},
                                {0x01000040, frame + 0x100}, {0x06000000, 0x80500000}}));
    // The sub-list loads 2 vertices (32 bytes) from pool index 1, tests them for culling and ends.
    // The 80 is 40 per vertex.
    EXPECT_EQ(list(sub_lists, get(rdram(), kernel::frame_upper_pointer)),
              (Commands{{0x04100020, box_vertex_pool + 16}, {0xBE000000, 80}, {0xB8000000, 0}}));
}

TEST_F(DisplayDrawingTest, TransformsMirrorXAndScaleTheTranslation) {
    constexpr uint32_t t = 0x803C0000, m = 0x803C1000;
    const float v[12] = {1, 0.5f, 0, 0, 1, 0, 0, 0, 1, 1.0f, 0.5f, -2.0f};
    for (uint32_t i = 0; i < 12; ++i) plant_float(t + 4 * i, v[i]);
    set_arg(ctx(), 0, t);
    set_arg(ctx(), 1, m);
    func_800878A4(rdram(), ctx());
    // A matrix keeps the 16 integer halves first and the 16 fractions 0x20 bytes later. Mirroring
    // x turns the 0.5 into -0.5, stored as -1 (0xFFFF) plus a fraction of 0x8000; the leading 1 is
    // mirrored twice and stays.
    EXPECT_EQ(read_u32(rdram(), m), 0x0001FFFFu);        // 1 | -0.5
    EXPECT_EQ(read_u32(rdram(), m + 0x20), 0x00008000u);
    // The translation is scaled by 64, and x is negated as well: 1, 0.5 and -2 become -64, 32 and
    // -128.
    EXPECT_EQ(read_u32(rdram(), m + 24), 0xFFC00020u);   // -64 | 32
    EXPECT_EQ(read_u32(rdram(), m + 28), 0xFF800001u);   // -128 | 1
}

} // namespace
} // namespace brelk::test::display_drawing_test
