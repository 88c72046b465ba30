// Model node trees: the pool, building trees from small part tables, display objects and pivots,
// unlinking, detaching and release, and the track and part lookups.
#include <map>
#include <string>
#include <vector>

#include "game_fixture.hpp"
#include "graphics/services.hpp"
#include "kernel/services.hpp"

extern "C" {
// Each of these takes the emulated memory and a context; arguments and results travel in the
// context's registers, which the fixture's `call` fills and reads.
zirera_func_t func_8007ED1C, func_8007ED80, func_8007EE34, func_8007EEC8, func_8007EF6C, func_8007F0F4, func_8007F26C,
    func_8007F500, func_8007F614, func_8007F680, func_8007F744, func_8007F788, func_8007F814;
}

namespace brelk::test::model_nodes_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::graphics;

// The pool holds 350 nodes of 148 bytes, 51800 (0xCA58) in all, so it ends at 0x80138258, exactly
// where the live node count is stored.
constexpr uint32_t pool = 0x8012B800, stride = 148;
// Scratch addresses for the input tables, placed apart so that planting one table does not
// overwrite another.
constexpr uint32_t header = 0x80210000, tracks = 0x80211000, track_clips = 0x80212000;
constexpr uint32_t parts = 0x80220000, names = 0x80230000;
// A track owns one 8-byte entry per clip, so with 3 clips the row of track 1 starts 24 bytes into
// the clip table.
constexpr int32_t clip_count = 3;

// Source form of one 60-byte part record. Pivots are given as absolute positions, and each string
// has a 16-byte field, so a name longer than 15 characters would run into the next field.
struct Part {
    std::string name, parent, mesh;
    float pivot[3];
};

class ModelNodesTest : public GameTest {
protected:
    // The order matters: game code and its constants must be in memory and the kernel calls faked
    // before `func_8007F814` sets up the pool, because that call already runs game code against
    // them.
    ModelNodesTest() {
        load_game_code();
        plant_game_data(0x800B6428, {'r', 'o', 'o', 't', 0, 0, 0, 0});
        plant_game_value(0x800B6468, 1.0f / 30.0f);
        // Indices 0, 4 and 8 are the diagonal of a 3x3 matrix, so this plants the identity that
        // new nodes are expected to start with.
        for (uint32_t k = 0; k < 9; ++k) plant_game_value(0x800A7B30 + 4 * k, k % 4 == 0 ? 1.0f : 0.0f);
        // Mesh handles: the length of the name, or -3 for "none".
        fakes_.fake(kernel::find_object, [this](uint8_t*, zirera_context* c) {
            std::string n = read_string(arg_u32(c, 0));
            set_result(c, n == "none" ? -3 : static_cast<int32_t>(n.size()));
        });
        // Ids count up from 100, so every display object a test creates can be told apart, and a
        // child's parent id can be matched to the node that holds it.
        fakes_.fake(kernel::create_display_object, [this](uint8_t*, zirera_context* c) { set_result(c, next_display_++); });
        fakes_.fake(delete_display);
        fakes_.fake(reparent_display);
        // The position in this list is the track index that tests expect: Hips 0, Chest 1, Head 2,
        // ArmL 3.
        set_header({"Hips", "Chest", "Head", "ArmL"});
        call(func_8007F814);
    }
    // Track names lie 32 bytes apart, so track 3 is at `tracks` + 96. The count at +0x24 bounds
    // the lookups; names beyond it stay in memory but are not found.
    void set_header(const std::vector<std::string>& track_names) {
        plant_word(header + 0x1C, tracks);
        plant_word(header + 0x10, track_clips);
        plant_word(header + 0x20, clip_count);
        plant_word(header + 0x24, static_cast<uint32_t>(track_names.size()));
        for (size_t i = 0; i < track_names.size(); ++i) plant_string(tracks + 32 * static_cast<uint32_t>(i), track_names[i]);
    }
    // The loop runs one step past the table to leave an all-zero record, which ends it: the code
    // under test gets the table's address but no count. Each record is cleared first so that no
    // bytes of a longer earlier string survive.
    void set_parts(const std::vector<Part>& table) {
        for (size_t i = 0; i <= table.size(); ++i) {
            uint32_t p = parts + 60 * static_cast<uint32_t>(i);
            for (uint32_t k = 0; k < 60; k += 4) plant_word(p + k, 0);
            if (i == table.size()) break;
            plant_string(p + 0x0C, table[i].name);
            plant_string(p + 0x1C, table[i].parent);
            plant_string(p + 0x2C, table[i].mesh);
            for (uint32_t k = 0; k < 3; ++k) plant_float(p + 4 * k, table[i].pivot[k]);
        }
    }
    // Only the arguments given are set; other argument registers keep what the previous call left
    // there. The value returned means something only for functions that produce a result.
    uint32_t call(zirera_func_t* f, std::vector<uint32_t> args = {}) {
        for (size_t i = 0; i < args.size(); ++i) set_arg(ctx(), static_cast<int>(i), args[i]);
        f(rdram(), ctx());
        return result_u32(ctx());
    }
    // The mesh name goes through the shared `names` slot, so a string planted there before is
    // lost. With the defaults the node has no track and no header, and is therefore not animated.
    uint32_t allocate(const std::string& mesh, int32_t track = -1, uint32_t h = 0) {
        plant_string(names, mesh);
        return call(func_8007F0F4, {names, static_cast<uint32_t>(track), h});
    }
    uint32_t word(uint32_t a) const { return read_u32(rdram(), a); }
    int16_t count() const { return read_s16(rdram(), 0x80138258); }
    int32_t next_display_ = 100;
};

// Slot 0 is released and taken again before slot 1 is touched. The release and the new allocation
// cancel out in the live count, which is why it is 1 both before and after.
TEST_F(ModelNodesTest, ThePoolHandsOutFreedSlotsFirstAndKeepsItsHighWater) {
    EXPECT_EQ(read_f32(rdram(), 0x8013825C), 1.0f / 30.0f);
    uint32_t a = allocate("Body", 1, header);
    EXPECT_EQ(a, pool);
    EXPECT_EQ(count(), 1);
    // The mesh handle sits at offset 0, and 4 is simply the length of "Body" as the fake reports
    // it.
    EXPECT_EQ(read_s16(rdram(), a), 4);
    EXPECT_EQ(read_s16(rdram(), a + 0x50), -1);
    EXPECT_EQ(word(a + 0x4C), track_clips + 1 * clip_count * 8);
    EXPECT_EQ(read_f32(rdram(), a + 0x04), 1.0f);  // the identity orientation
    EXPECT_EQ(read_f32(rdram(), a + 0x08), 0.0f);
    // These two offsets are 16 bytes apart, one diagonal step in a 3x3 float matrix, so they check
    // a second identity beside the orientation at +0x04.
    EXPECT_EQ(read_f32(rdram(), a + 0x60), 1.0f);
    EXPECT_EQ(read_f32(rdram(), a + 0x70), 1.0f);
    call(func_8007F680, {a});
    // A handle of -1 marks a free slot. The fake's failure value is -3, so a node with an unknown
    // mesh is not mistaken for a free one.
    EXPECT_EQ(read_s16(rdram(), a), -1);
    EXPECT_EQ(allocate("Body"), pool);
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(word(pool + 0x4C), 0u);  // no track: not animated
    EXPECT_EQ(allocate("x"), pool + stride);
    EXPECT_EQ(read_s16(rdram(), 0x8013825A), 2);
}

// A node whose mesh is known holds -1 at +2 until its display object is made, so 0 sets the
// unknown mesh apart from a display still to be created.
TEST_F(ModelNodesTest, TheNodeOfAnUnknownMeshHasDisplayZero) {
    uint32_t n = allocate("none");
    EXPECT_EQ(read_s16(rdram(), n), -3);
    EXPECT_EQ(read_s16(rdram(), n + 2), 0);
}

// Refusal is a zero address, and the live count stays at 350 rather than counting the failed
// request.
TEST_F(ModelNodesTest, TheThreeHundredAndFiftyFirstNodeIsRefused) {
    for (uint32_t i = 0; i < 350; ++i) ASSERT_EQ(allocate("m"), pool + stride * i);
    EXPECT_EQ(allocate("m"), 0u);
    EXPECT_EQ(count(), 350);
}

TEST_F(ModelNodesTest, ATreeFollowsTheParentNames) {
    set_parts({{"Hips", "", "hips", {0, 1, 0}},
               {"Chest", "Hips", "chest", {0, 2, 0}},
               {"Head", "Chest", "head", {0, 3, 0}},
               {"ArmL", "Chest", "arm", {1, 2, 0}}});
    uint32_t root = call(func_8007F26C, {parts, header});
    // The builder records each part's node in a table at 0x8012B7A0, four bytes per part in table
    // order. Its 24 entries end at 0x8012B800, where the pool begins.
    uint32_t hips = word(0x8012B7A0), chest = word(0x8012B7A4), head = word(0x8012B7A8), arm = word(0x8012B7AC);
    EXPECT_EQ(root, pool);
    EXPECT_EQ(read_s32(rdram(), root + 0x8C), -1);
    // Links are plain addresses: +0x44 is the first child, +0x40 the next sibling and +0x48 the
    // parent, with 0 for none.
    EXPECT_EQ(word(root + 0x44), hips);
    EXPECT_EQ(word(hips + 0x48), 0u);  // the root's child keeps no parent link
    EXPECT_EQ(word(hips + 0x44), chest);
    EXPECT_EQ(word(chest + 0x44), head);
    EXPECT_EQ(word(head + 0x40), arm);  // appended at the end of the chain
    EXPECT_EQ(word(arm + 0x48), chest);
    EXPECT_EQ(read_s32(rdram(), arm + 0x8C), 3);
    // Right after building, the pivot at +0x34 to +0x3C is still the absolute one from the part
    // table; it changes only when the display objects are made.
    EXPECT_EQ(read_f32(rdram(), head + 0x38), 3.0f);

    // Display objects: pivots become offsets from the parent's absolute pivot.
    call(func_8007F500, {hips, root, 0, 0});
    // In y, Hips gives 1 - 0, Chest 2 - 1 and Head 3 - 2. Stored pivots are overwritten by
    // offsets, so a child must be measured against its parent's original value: using Chest's new
    // offset, Head would get 3 - 1 = 2.
    EXPECT_EQ(read_f32(rdram(), hips + 0x38), 1.0f);
    EXPECT_EQ(read_f32(rdram(), chest + 0x38), 1.0f);
    EXPECT_EQ(read_f32(rdram(), head + 0x38), 1.0f);
    EXPECT_EQ(read_f32(rdram(), arm + 0x34), 1.0f);
    EXPECT_EQ(read_f32(rdram(), arm + 0x38), 0.0f);
    auto displays = fakes_.calls_to(kernel::create_display_object);
    ASSERT_EQ(displays.size(), 4u);
    EXPECT_EQ(displays[0].a2, 0xFFFFFFFFu);  // the root has no display object of its own here
    // Objects are made parent first, here Hips, Chest, Head, ArmL, because a child's creation call
    // needs the parent's display id in its third argument.
    EXPECT_EQ(displays[2].a2, static_cast<uint32_t>(read_s16(rdram(), chest + 2)));

    // The depth-first track search.
    plant_string(names, "ArmL");
    EXPECT_EQ(call(func_8007ED80, {header, root, names}), arm);
    plant_string(names, "Tail");
    EXPECT_EQ(call(func_8007ED80, {header, root, names}), 0u);
}

// Thirty parts give 25 nodes, the root plus 24. P0 names P27, which is past the limit, so it is
// treated like a part with an unknown parent, while P1 still links to P0.
TEST_F(ModelNodesTest, OnlyTwentyFourPartsAreBuiltAndLaterParentsCountAsNone) {
    std::vector<Part> table;
    for (int i = 0; i < 30; ++i) table.push_back({"P" + std::to_string(i), i == 0 ? "P27" : "P0", "m", {0, 0, 0}});
    set_parts(table);
    uint32_t root = call(func_8007F26C, {parts, header});
    EXPECT_EQ(count(), 25);
    uint32_t first = word(0x8012B7A0);
    EXPECT_EQ(word(root + 0x44), first);  // P27 has no node: P0 hangs under the root
    EXPECT_EQ(word(first + 0x48), 0u);
    EXPECT_EQ(word(word(0x8012B7A4) + 0x48), first);
}

TEST_F(ModelNodesTest, AFullPoolLeavesOutThePartsItCannotHold) {
    // This leaves two slots: the root takes number 348 and Hips 349, so the table entries of Chest
    // and Head stay 0.
    for (uint32_t i = 0; i < 348; ++i) allocate("m");
    set_parts({{"Hips", "", "a", {1, 1, 1}}, {"Chest", "Hips", "b", {2, 2, 2}}, {"Head", "Chest", "c", {3, 3, 3}}});
    uint32_t root = call(func_8007F26C, {parts, header});
    EXPECT_EQ(root, pool + 348 * stride);
    EXPECT_EQ(word(0x8012B7A4), 0u);
    EXPECT_EQ(word(0x8012B7A8), 0u);
    EXPECT_EQ(word(root + 0x44), word(0x8012B7A0));
}

// The first part without a known parent becomes the root's child. A second one is neither its
// sibling nor linked to the root, so walking the tree never reaches it.
TEST_F(ModelNodesTest, UnknownParentsMakeOneRootChildAndLeaveTheRestUnlinked) {
    set_parts({{"A", "Nobody", "a", {0, 0, 0}}, {"B", "Nobody", "b", {0, 0, 0}}});
    uint32_t root = call(func_8007F26C, {parts, header});
    uint32_t a = word(0x8012B7A0), b = word(0x8012B7A4);
    EXPECT_EQ(word(root + 0x44), a);
    EXPECT_EQ(word(a + 0x40), 0u);
    EXPECT_EQ(word(b + 0x48), 0u);
    EXPECT_EQ(read_s32(rdram(), a + 0x8C), -1);  // no track of that name
    EXPECT_EQ(word(a + 0x4C), 0u);
    call(func_8007F500, {root, 0, 0, 0});
    // Starting at the root itself makes two objects, for the root and A. B is outside the tree and
    // keeps display id -1.
    EXPECT_EQ(fakes_.calls_to(kernel::create_display_object).size(), 2u);
    EXPECT_EQ(read_s16(rdram(), b + 2), -1);
}

TEST_F(ModelNodesTest, UnlinkingAndDetaching) {
    uint32_t p = allocate("p"), a = allocate("a"), b = allocate("b"), c = allocate("c"), stray = allocate("s");
    for (uint32_t n : {a, b, c}) {
        plant_word(n + 0x48, p);
    }
    // The chain is linked by hand as p with children a, b, c, so unlinking can be checked in the
    // middle first and then at the head.
    plant_word(p + 0x44, a);
    plant_word(a + 0x40, b);
    plant_word(b + 0x40, c);
    call(func_8007F614, {b});
    EXPECT_EQ(word(a + 0x40), c);
    EXPECT_EQ(word(b + 0x40), 0u);
    EXPECT_EQ(word(b + 0x48), 0u);
    call(func_8007F614, {a});
    EXPECT_EQ(word(p + 0x44), c);
    plant_word(stray + 0x48, p);
    plant_word(stray + 0x40, a);
    call(func_8007F614, {stray});  // its parent does not list it
    // The parent link is cleared even when the search through the parent's children fails, but the
    // sibling link is left as it was.
    EXPECT_EQ(word(stray + 0x48), 0u);
    EXPECT_EQ(word(stray + 0x40), a);

    // Detaching: orientation = own x parent's, translation and pivot kept.
    const float rz[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};
    for (uint32_t k = 0; k < 9; ++k) plant_float(p + 4 + 4 * k, rz[k]);
    plant_float(c + 0x28, 5.0f);
    plant_float(c + 0x34, 6.0f);
    plant_float(p + 0x28, 100.0f);
    call(func_8007F788, {c, 0x0000FFFF});
    // This is element 1 of the orientation: 0 in the identity, 1 in the parent's rotation. The
    // translation stays 5, so the parent's 100 is not added in.
    EXPECT_EQ(read_f32(rdram(), c + 0x04 + 4), 1.0f);  // identity x rz
    EXPECT_EQ(read_f32(rdram(), c + 0x28), 5.0f);
    EXPECT_EQ(read_f32(rdram(), c + 0x34), 6.0f);
    EXPECT_EQ(word(p + 0x44), 0u);
    auto moves = fakes_.calls_to(reparent_display);
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].a1, 0xFFFFFFFFu);  // the key as 16-bit signed
    // A node without a parent is left alone.
    auto before = snapshot();
    call(func_8007F788, {p, 3});
    EXPECT_TRUE(written_since(before).empty());
}

TEST_F(ModelNodesTest, ReleasingATreeFreesEveryNode) {
    set_parts({{"Hips", "", "a", {0, 0, 0}}, {"Chest", "Hips", "b", {0, 0, 0}}, {"Head", "Chest", "c", {0, 0, 0}},
               {"ArmL", "Hips", "d", {0, 0, 0}}});
    uint32_t root = call(func_8007F26C, {parts, header});
    call(func_8007F744, {root});
    // The root and four parts fill slots 0 to 4, and each must carry the free mark again.
    for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(read_s16(rdram(), pool + stride * i), -1) << i;
    // Deletion is requested once per node, even though no display objects were made in this test.
    EXPECT_EQ(fakes_.calls_to(delete_display).size(), 5u);
    EXPECT_NE(word(root + 0x44), 0u);  // the root keeps its old child address
    EXPECT_EQ(word(word(0x8012B7A0) + 0x44), 0u);
}

TEST_F(ModelNodesTest, TrackAndPartLookups) {
    plant_string(names, "Head");
    // A zero header answers 0, the same value as the index of the first track; a name that is not
    // found answers -1.
    EXPECT_EQ(call(func_8007EEC8, {0, names}), 0u);
    EXPECT_EQ(call(func_8007EEC8, {header, names}), 2u);
    plant_string(names, "Knee");
    EXPECT_EQ(static_cast<int32_t>(call(func_8007EEC8, {header, names})), -1);
    // "Hips" is still stored as the first name, so -1 here shows that the count is tested before a
    // name is compared.
    plant_word(header + 0x24, 0);
    plant_string(names, "Hips");
    EXPECT_EQ(static_cast<int32_t>(call(func_8007EEC8, {header, names})), -1);

    set_parts({{"A", "", "a", {0, 0, 0}}, {"B", "", "b", {0, 0, 0}}});
    plant_string(names, "B");
    EXPECT_EQ(call(func_8007EE34, {parts, names}), 1u);
    plant_string(names, "C");
    EXPECT_EQ(static_cast<int32_t>(call(func_8007EE34, {parts, names})), -1);
}

TEST_F(ModelNodesTest, ABadTrackIndexGivesTheErrorTextWithinItsBuffer) {
    EXPECT_EQ(call(func_8007ED1C, {0, 1}), 0u);
    // With four tracks, index 3 is the last valid one and 4 the first that yields the error text.
    EXPECT_EQ(call(func_8007ED1C, {header, 3}), tracks + 96);
    plant_string(0x800B643C, "bad track %d");
    EXPECT_EQ(call(func_8007ED1C, {header, 4}), 0x80138268u);
    EXPECT_EQ(read_string(0x80138268), "bad track 4");
    EXPECT_EQ(call(func_8007ED1C, {header, static_cast<uint32_t>(-1)}), 0x80138268u);
    EXPECT_EQ(read_string(0x80138268), "bad track -1");
    // A long message is cut before the contact vector that follows the buffer.
    // (built in place: GCC 12 warns falsely of the bounds of a temporary's move here)
    std::string long_format(100, 'x');
    long_format += "%d";
    plant_string(0x800B643C, long_format);
    plant_word(0x801382C0, 0x12345678);
    call(func_8007ED1C, {header, 1000000000});
    // The buffer runs from 0x80138268 to 0x801382C0, 88 bytes. The full message would be 100 + 10
    // = 110 characters, so 87 remain plus the terminator.
    EXPECT_EQ(read_string(0x80138268).size(), 87u);
    EXPECT_EQ(word(0x801382C0), 0x12345678u);
}

TEST_F(ModelNodesTest, RelocationAddsTheFileAddressToTheOffsets) {
    constexpr uint32_t file = 0x80240000, out = 0x80250000;
    // Each word gets a different value, so one copied to the wrong place or left unrelocated shows
    // up.
    for (uint32_t i = 0; i < 12; ++i) plant_word(file + 4 * i, 0x100 * i + 4);
    call(func_8007EF6C, {file, out});
    EXPECT_EQ(word(out), file + 4);
    EXPECT_EQ(word(out + 0x1C), file + 0x704);
    // The boundary lies between words 7 and 8: 0x704 gains the file address, while 0x804 and the
    // last word are copied unchanged.
    EXPECT_EQ(word(out + 0x20), 0x804u);
    EXPECT_EQ(word(out + 0x2C), 0xB04u);
    auto before = snapshot();
    // A zero file or a zero output address makes the call do nothing.
    call(func_8007EF6C, {0, out});
    call(func_8007EF6C, {file, 0});
    EXPECT_TRUE(written_since(before).empty());
}

} // namespace
} // namespace brelk::test::model_nodes_test
