// Display objects: creation and reuse of records, linking, moving, deletion, the link lookups,
// bounding boxes, the full table, the name lookup, the scene reset, and random runs against a
// small model of the forest.
#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "game_fixture.hpp"
#include "graphics/services.hpp"
#include "kernel/services.hpp"
#include "match_flow/services.hpp"

extern "C" {
// func_8008AA3C creates an object, func_8008A9F4 deletes one and func_8008A568 moves one to
// another parent; these three change the links that the lookups and the drawing order depend on.
// func_8008AC74 empties the tables for a new scene.
zirera_func_t func_800862F8, func_8008A238, func_8008A508, func_8008A568, func_8008A9F4, func_8008AA3C,
    func_8008ABA8, func_8008AC74, func_8008ADD4;
}

namespace brelk::test::display_objects_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::graphics;

// All objects share this one transform address. The tests check that it is stored, not what it
// points to.
constexpr uint32_t transform = 0x80320000;

class DisplayObjectsTest : public GameTest {
protected:
    DisplayObjectsTest() {
        load_game_code();
        set(rdram(), display_object_count, 0);
        set(rdram(), display_order, int16_t{-1});
    }
    // Returns the index of the new record, or -1 if none was made. A parent of -1 makes a root.
    // The flags, the fifth argument, go on the stack and are 0x40 for every object here, which is
    // why later flag checks expect that bit.
    int32_t create(int32_t parent = -1, int32_t handle = 0x1001, uint32_t mask = 1) {
        set_arg(ctx(), 0, static_cast<uint32_t>(handle));
        set_arg(ctx(), 1, transform);
        set_arg(ctx(), 2, mask);
        set_arg(ctx(), 3, static_cast<uint32_t>(parent));
        plant_word(static_cast<uint32_t>(ctx()->r29) + 0x10, 0x40);
        func_8008AA3C(rdram(), ctx());
        return result_s32(ctx());
    }
    // The arguments go into registers, so a call can take at most four. The return value means
    // something only for functions that give a result.
    int32_t call(zirera_func_t* f, std::vector<int32_t> args) {
        for (uint32_t i = 0; i < args.size(); ++i) set_arg(ctx(), i, static_cast<uint32_t>(args[i]));
        f(rdram(), ctx());
        return result_s32(ctx());
    }
    uint32_t at(int32_t i) const { return display_objects.at(static_cast<uint32_t>(i)); }
    int16_t next(int32_t i) const { return get(rdram(), at(i), display_object::next); }
    int16_t child(int32_t i) const { return get(rdram(), at(i), display_object::first_child); }
    // One past the highest index in play, not the number of live objects: freed records below it
    // are still counted.
    int32_t count() const { return get(rdram(), display_object_count); }
    // The objects reachable from the root chain, parents before their children.
    std::vector<int32_t> drawn() const {
        std::vector<int32_t> out;
        std::function<void(int32_t)> walk = [&](int32_t o) {
            // The limit is above the 800 records the table can hold, so it does not cut a sound
            // chain short, but a chain that loops through its next links still ends and fails the
            // comparison instead of hanging the test.
            for (int steps = 0; o >= 0 && steps < 1000; o = next(o), ++steps) {
                out.push_back(o);
                walk(child(o));
            }
        };
        walk(get(rdram(), display_order));
        return out;
    }
};

TEST_F(DisplayObjectsTest, RootsChainInOrderAndAFreedRecordIsReusedAtTheEnd) {
    int32_t r0 = create(), r1 = create(), r2 = create();
    EXPECT_EQ((std::vector<int32_t>{r0, r1, r2}), (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(get(rdram(), at(0), display_object::size), 1.0f);
    EXPECT_EQ(get(rdram(), at(0), display_object::flags), 0x40u);
    EXPECT_EQ(get(rdram(), at(0), display_object::transform), transform);
    EXPECT_EQ(drawn(), (std::vector<int32_t>{0, 1, 2}));
    // Freeing a middle record links 0 straight to 2 and marks 1 as free, but the count stays 3
    // because record 2 is still in use above it.
    call(func_8008A9F4, {1});
    EXPECT_EQ(next(0), 2);
    EXPECT_EQ(get(rdram(), at(1), display_object::mesh), display_free);
    EXPECT_EQ(count(), 3);
    // The index is reused but not the place in the chain: object 1 now comes after 2, so index
    // order and drawing order can differ.
    EXPECT_EQ(create(), 1);
    EXPECT_EQ(drawn(), (std::vector<int32_t>{0, 2, 1}));
    // The last record shrinks the table; deleting it again does nothing.
    call(func_8008A9F4, {2});
    EXPECT_EQ(count(), 2);
    auto before = snapshot();
    // Index 2 is now past the end of the table and -1 is no index; neither call may write a byte.
    call(func_8008A9F4, {2});
    call(func_8008A9F4, {-1});
    EXPECT_TRUE(written_since(before).empty());
    // A negative mesh handle creates nothing.
    EXPECT_EQ(create(-1, -5), -1);
    // The peak keeps the highest count reached, 3, although the count has dropped to 2.
    EXPECT_EQ(get(rdram(), display_object_peak), 3);
}

TEST_F(DisplayObjectsTest, DeletingAParentLeavesItsChildrenAllocatedButUnreachable) {
    int32_t root = create(), parent = create(root), kid = create(parent), grandchild = create(kid);
    EXPECT_EQ(drawn(), (std::vector<int32_t>{root, parent, kid, grandchild}));
    // Deletion frees one record and does not descend. The kid keeps its mesh and its own child but
    // loses its parent, so code that wants the whole subtree freed has to delete the children
    // itself.
    call(func_8008A9F4, {parent});
    EXPECT_EQ(drawn(), (std::vector<int32_t>{root}));
    EXPECT_EQ(call(func_8008A508, {kid}), -1);
    EXPECT_EQ(get(rdram(), at(kid), display_object::mesh), 0x1001);
    EXPECT_EQ(child(kid), grandchild);
}

TEST_F(DisplayObjectsTest, MovingToTheCurrentParent) {
    int32_t p = create(), a = create(p), b = create(p), c = create(p);
    auto before = snapshot();
    // The first child moved to the parent it already has is left alone without a write, while b,
    // further along the chain, is taken out and put at the end.
    call(func_8008A568, {a, p, 1});
    EXPECT_TRUE(written_since(before).empty());
    call(func_8008A568, {b, p, 1});
    EXPECT_EQ(drawn(), (std::vector<int32_t>{p, a, c, b}));
    // A parent of -1 makes a the last root, so it comes after p and the whole of p's subtree.
    call(func_8008A568, {a, -1, 1});
    EXPECT_EQ(drawn(), (std::vector<int32_t>{p, c, b, a}));
    // A root (no parent found) moved to the roots stays where it is.
    before = snapshot();
    call(func_8008A568, {p, -1, 1});
    EXPECT_TRUE(written_since(before).empty());
}

TEST_F(DisplayObjectsTest, ChainEndsStopAtTheStartAndAfterCountSteps) {
    for (int i = 0; i < 4; ++i) create();
    set(rdram(), at(3), display_object::next, int16_t{0});  // 0 -> 1 -> 2 -> 3 -> 0
    // The walk stops at the last record before it would return to its start, so in this ring the
    // answer depends on where it begins: 3 from 0, and 1 from 2 by way of 3 and 0.
    EXPECT_EQ(call(func_8008A238, {0, 0}), 3);
    EXPECT_EQ(call(func_8008A238, {2, 0}), 1);
    set(rdram(), at(3), display_object::next, int16_t{1});  // 0 -> 1 -> 2 -> 3 -> 1: never back at 0
    // Without a return to 0 the object count is what stops the walk. Which record it stops on is
    // left open; it only has to be one of the four.
    int32_t end = call(func_8008A238, {0, 0});
    EXPECT_GE(end, 0);
    EXPECT_LT(end, 4);
    // Link 1 is the second link at +0x12.
    set(rdram(), at(0), display_object::second_link, int16_t{2});
    set(rdram(), at(2), display_object::second_link, int16_t{-1});
    EXPECT_EQ(call(func_8008A238, {0, 1}), 2);
}

TEST_F(DisplayObjectsTest, BoundingBoxesTakeEightVerticesInGameUnitsTimesSixtyFour) {
    int32_t o = create();
    constexpr uint32_t low = 0x80321000, high = 0x80321010;
    for (uint32_t i = 0; i < 3; ++i) plant_float(low + 4 * i, 0.0f);
    plant_float(high, 1.0f);
    plant_float(high + 4, 0.5f);
    // Times 64 this is -0.64, which must become 0: the conversion cuts towards zero, where
    // rounding to nearest would give -1.
    plant_float(high + 8, -0.01f);
    set(rdram(), box_vertex_count, 3);
    call(func_8008ADD4, {int32_t(low), int32_t(high), o});
    // The creation flag 0x40 survives. The box starts at pool index 3, the count before the call,
    // and the 7 in bits 16 to 18 is the offset of its last vertex.
    EXPECT_EQ(get(rdram(), at(o), display_object::flags), 0x40u | 3u << 19 | 0x70000u);
    EXPECT_EQ(get(rdram(), box_vertex_count), 11);
    auto vertex = [&](uint32_t v) {
        uint32_t a = box_vertex_pool + 16 * (3 + v);
        return std::vector<int16_t>{read_s16(rdram(), a), read_s16(rdram(), a + 2), read_s16(rdram(), a + 4)};
    };
    // The bits of the vertex number pick the corner: 4 takes the high x and 2 the high y. So
    // vertex 4 is (64, 0, 0), vertex 2 is (0, 32, 0) and vertex 7 has both.
    EXPECT_EQ(vertex(7), (std::vector<int16_t>{64, 32, 0}));
    EXPECT_EQ(vertex(0), (std::vector<int16_t>{0, 0, 0}));
    EXPECT_EQ(vertex(4), (std::vector<int16_t>{64, 0, 0}));
    EXPECT_EQ(vertex(2), (std::vector<int16_t>{0, 32, 0}));
}

TEST_F(DisplayObjectsTest, TheTableHoldsEightHundredRecordsBelowTheStack) {
    set(rdram(), display_object_count, 799);
    // The 799 records below are counted but were not created. None of them may be marked free, or
    // creation would reuse it instead of taking index 799.
    EXPECT_EQ(create(-1, 0x1001, 0), 799);
    EXPECT_EQ(display_objects.at(800), 0x80400000u);
    EXPECT_EQ(create(-1, 0x1001, 0), -1);
    EXPECT_EQ(count(), 800);
}

TEST_F(DisplayObjectsTest, NamesAreLookedUpInRecordsInUseOnly) {
    constexpr uint32_t entries = 0x80322000, wanted = 0x80323000;
    write_u32(rdram(), kernel::object_name_tables.at(1), entries);
    // Name entries are 24 bytes apart, so this is entry 2 of table 1, the one that handle 0x1002
    // leads to.
    plant_string(entries + 24 * 2, "RINK");
    plant_string(wanted, "RINK");
    // Stands in for the string comparison on guest memory: 0 for equal, 1 otherwise, with no
    // ordering. Both strings must end in a zero byte.
    fakes_.fake(kernel::compare_strings, [](uint8_t* rdram, zirera_context* ctx) {
        std::string a, b;
        for (uint32_t p = arg_u32(ctx, 0); read_u8(rdram, p) != 0; ++p) a += static_cast<char>(read_u8(rdram, p));
        for (uint32_t p = arg_u32(ctx, 1); read_u8(rdram, p) != 0; ++p) b += static_cast<char>(read_u8(rdram, p));
        set_result(ctx, a == b ? 0 : 1);
    });
    create(-1, 0x1000);
    create(-1, 0x1002);
    create(-1, 0x1002);
    call(func_8008A9F4, {1});
    // Objects 1 and 2 had the same mesh, but 1 has been deleted, so the first match in use is 2.
    EXPECT_EQ(call(func_8008ABA8, {int32_t(wanted)}), 2);
    for (const auto& c : fakes_.calls_to(kernel::compare_strings)) EXPECT_NE(c.a0, entries + 24 * 0xFFE);
    plant_string(wanted, "NET");
    EXPECT_EQ(call(func_8008ABA8, {int32_t(wanted)}), -1);
}

TEST_F(DisplayObjectsTest, TheSceneResetEmptiesTheTablesAndSetsUpViewZero) {
    fakes_.fake(set_up_view);
    fakes_.fake(match_flow::reset_replay);
    // Nonzero values are planted first so that the zeros found afterwards must come from the
    // reset.
    for (auto g : {display_object_count, scene_light_count, box_vertex_count, screen_sprite_item_count, billboard_count}) {
        set(rdram(), g, 5);
    }
    set(rdram(), display_object_peak, 9);
    set(rdram(), kernel::default_fov_x, 45.0f);
    set(rdram(), kernel::default_fov_y, 33.0f);
    plant_game_value(0x800B67F0, 0.017453292519943295);
    func_8008AC74(rdram(), ctx());
    for (auto g : {display_object_count, scene_light_count, box_vertex_count, screen_sprite_item_count, billboard_count}) {
        EXPECT_EQ(get(rdram(), g), 0) << std::hex << g.address;
    }
    // The reset leaves the peak alone, so it spans scenes.
    EXPECT_EQ(get(rdram(), display_object_peak), 9);
    EXPECT_EQ(get(rdram(), display_order), -1);
    EXPECT_EQ(get(rdram(), camera_object_set), -1);
    for (uint32_t k = 0; k < 8; ++k) EXPECT_EQ(read_s16(rdram(), camera_object_sets + 2 * k), -1);
    auto views = fakes_.calls_to(set_up_view);
    ASSERT_EQ(views.size(), 1u);
    EXPECT_EQ(views[0].a0, 0u);
    // The product is formed in double and narrowed to float once; multiplying in float could
    // differ in the last bit and fail this exact comparison.
    EXPECT_EQ(views[0].a1, std::bit_cast<uint32_t>(static_cast<float>(45.0 * 0.017453292519943295)));
    EXPECT_EQ(views[0].a2, std::bit_cast<uint32_t>(static_cast<float>(33.0 * 0.017453292519943295)));
    EXPECT_EQ(fakes_.calls_to(match_flow::reset_replay).size(), 1u);

    call(func_800862F8, {0x12345});
    // The low 16 bits of the colour, 0x2345, fill both halves of the word; the higher bits are
    // dropped.
    EXPECT_EQ(get(rdram(), kernel::clear_colour), 0x23452345u);
}

TEST_F(DisplayObjectsTest, RandomRunsAgreeWithAModelForest) {
    // The fixed seed gives the same sequence on every run, so a failing step number can be
    // reproduced.
    std::mt19937 random(1215);
    struct Node {
        int32_t parent;
        std::vector<int32_t> children;
    };
    // The model keeps children in creation order, which is also their order in the game's chain. A
    // deleted object's children stay here because their records stay allocated.
    std::map<int32_t, Node> live;  // objects in use
    std::vector<int32_t> roots;
    std::map<int32_t, bool> orphan;  // in use but cut off from the roots
    for (int step = 0; step < 1500; ++step) {
        // Two steps in three create, so about 1000 creations against 500 deletions leave some 500
        // objects, well within the 800 records.
        if (live.empty() || random() % 3 != 0) {
            // A new object under a random reachable object, or a root.
            std::vector<int32_t> reachable;
            for (auto& [o, n] : live) {
                if (!orphan[o]) reachable.push_back(o);
            }
            int32_t parent = (reachable.empty() || random() % 4 == 0) ? -1 : reachable[random() % reachable.size()];
            int32_t want = 0;
            while (live.count(want)) ++want;  // the lowest free record
            int32_t o = create(parent);
            ASSERT_EQ(o, want);
            live[o] = Node{parent, {}};
            orphan[o] = parent >= 0 && orphan[parent];
            (parent >= 0 ? live[parent].children : roots).push_back(o);
        } else {
            auto it = live.begin();
            std::advance(it, random() % live.size());
            int32_t o = it->first;
            // A copy, because the entry is erased below while its parent and children are still
            // needed.
            Node n = it->second;
            call(func_8008A9F4, {o});
            // An orphan whose parent was deleted falls through to the roots, where it is not
            // listed, so the erase does nothing.
            auto& siblings = n.parent >= 0 && live.count(n.parent) ? live[n.parent].children : roots;
            siblings.erase(std::remove(siblings.begin(), siblings.end(), o), siblings.end());
            // Marks the whole subtree, so none of it is picked as a parent again.
            std::function<void(int32_t)> cut = [&](int32_t c) {
                orphan[c] = true;
                for (int32_t g : live[c].children) cut(g);
            };
            for (int32_t c : n.children) {
                cut(c);
                // The old parent's index can be reused by a later object; -2 keeps this child from
                // being taken for one of that object's children.
                live[c].parent = -2;  // its parent is gone
            }
            live.erase(o);
            orphan.erase(o);
        }
        std::vector<int32_t> want;
        // Visits a parent, then its subtree, then the next sibling, the same order as drawn(), so
        // the two lists can be compared directly.
        std::function<void(const std::vector<int32_t>&)> walk = [&](const std::vector<int32_t>& chain) {
            for (int32_t o : chain) {
                want.push_back(o);
                walk(live[o].children);
            }
        };
        walk(roots);
        ASSERT_EQ(drawn(), want) << "step " << step;
        int32_t highest = live.empty() ? -1 : live.rbegin()->first;
        // Not an equality: deleting the last record need not also drop free records just below it,
        // so the count may stay above the highest live index plus one.
        ASSERT_GE(count(), highest + 1);
    }
}

} // namespace
} // namespace brelk::test::display_objects_test
