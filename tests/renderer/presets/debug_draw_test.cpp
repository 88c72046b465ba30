// The debug draw context: frame start and end, keys, planes, layers and the depth sort.
#include <gtest/gtest.h>

#include <cmath>

#include "presets/debug_draw.hpp"

namespace debug_draw_test {
namespace {

using Tessera::DebugDrawContext;
using Tessera::DebugDrawVertex;

// A primitive of g vertices, all at (x, 0, 0), each vertex's word its number.
void addSorted(DebugDrawContext& context, uint32_t layerIndex, uint32_t kind, float x, uint32_t number) {
    // Writes straight into the list for this layer and kind, three lists to a layer: 0 for
    // triangles, 1 for lines, 2 for points. Call it between beginFrame, which empties the lists,
    // and endFrame, which sorts them.
    for (uint32_t v = 0; v < Tessera::debugDrawVerticesPerPrimitive(kind); v++) {
        context.sortedLists[layerIndex * 3 + kind].push(DebugDrawVertex{x, 0, 0, 1, number});
    }
}

// Each draw-list entry as its kind and the numbers of its vertices' primitives.
std::vector<std::pair<uint32_t, std::vector<uint32_t>>> entries(const DebugDrawContext& context) {
    // Meaningful after endFrame, which fills the draw list. The first vertex of each primitive is
    // enough, since addSorted gives all its vertices the same number; an entry of nine triangle
    // vertices thus becomes three numbers.
    std::vector<std::pair<uint32_t, std::vector<uint32_t>>> result;
    for (const auto& entry : context.primitiveDrawList) {
        std::vector<uint32_t> numbers;
        const uint32_t perPrimitive = Tessera::debugDrawVerticesPerPrimitive(entry.kind);
        for (uint32_t v = 0; v < entry.vertexCount; v += perPrimitive) numbers.push_back(entry.vertices[v].word);
        result.push_back({entry.kind, numbers});
    }
    return result;
}

TEST(DebugDrawContext, StartsWithItsInitialStacksAndLayerZero) {
    DebugDrawContext context;
    ASSERT_EQ(context.wordStack.size(), 1u);
    EXPECT_EQ(context.wordStack[0], 0xFFFFFFFFu);
    EXPECT_EQ(context.firstFloatStack[0], 1.0f);
    EXPECT_EQ(context.secondFloatStack[0], 1.0f);
    EXPECT_EQ(context.switchStack[0], 0);
    EXPECT_EQ(context.matrixStack[0].m, Tessera::DebugDrawMatrix().m);
    EXPECT_EQ(context.identifierStack[0], 0x811C9DC5u);
    ASSERT_EQ(context.layerIds.size(), 1u);
    EXPECT_EQ(context.layerIds[0], 0u);
    EXPECT_EQ(context.layerStack.size(), 1u);
    // One layer has a list for each of the three kinds, but a single record list.
    EXPECT_EQ(context.unsortedLists.size(), 3u);
    EXPECT_EQ(context.recordLists.size(), 1u);
    EXPECT_EQ(context.hoveredDistance, FLT_MAX);
    EXPECT_EQ(DebugDrawContext::current->layerIds.size(), 1u);
}

TEST(DebugDrawContext, AFrameWithNoPrimitivesYieldsEmptyDrawLists) {
    DebugDrawContext context;
    // A direction of zero length would become not a number when beginFrame normalises it.
    context.input.direction = {0, 0, 1};
    // Repeating the frame shows that the flags are reset by beginFrame and that nothing is left
    // over from the frame before.
    for (int frame = 0; frame < 3; frame++) {
        context.beginFrame();
        EXPECT_FALSE(context.frameEnded);
        context.endFrame();
        EXPECT_TRUE(context.frameEnded);
        EXPECT_TRUE(context.sortedThisFrame);
        EXPECT_TRUE(context.primitiveDrawList.empty());
        EXPECT_TRUE(context.recordDrawList.empty());
    }
    // Kinds run from 0 to 2, so 3 matches none of them.
    EXPECT_EQ(context.openKind, 3u);
}

TEST(DebugDrawContext, SortedTrianglesComeFarthestFirstInOneEntry) {
    DebugDrawContext context;
    context.beginFrame();
    // Each number is the square of x, the sort key, and the triangles are added out of order so
    // that the expected 9, 4, 1 can come only from sorting.
    addSorted(context, 0, 0, 3, 9);  // squared distance 9
    addSorted(context, 0, 0, 1, 1);
    addSorted(context, 0, 0, 2, 4);
    context.endFrame();
    ASSERT_EQ(context.primitiveDrawList.size(), 1u);
    EXPECT_EQ(context.primitiveDrawList[0].vertexCount, 9u);
    EXPECT_EQ(entries(context), (std::vector<std::pair<uint32_t, std::vector<uint32_t>>>{{0, {9, 4, 1}}}));
    // The sorted list itself was rewritten in that order.
    EXPECT_EQ(context.sortedLists[0][0].word, 9u);
    // The entry points into the list's own storage instead of holding a copy. A push after
    // endFrame could reallocate the list and leave the pointer dangling.
    EXPECT_EQ(context.primitiveDrawList[0].vertices, context.sortedLists[0].data());
}

TEST(DebugDrawContext, KindsMergeFarthestFirstIntoJoinedEntries) {
    DebugDrawContext context;
    context.beginFrame();
    addSorted(context, 0, 1, 10, 100);  // a line farther than every triangle
    addSorted(context, 0, 0, 3, 9);
    addSorted(context, 0, 0, 2, 4);
    addSorted(context, 0, 1, 1.5f, 2);  // a line between the triangles at 4 and 1
    addSorted(context, 0, 0, 1, 1);
    context.endFrame();
    EXPECT_EQ(entries(context), (std::vector<std::pair<uint32_t, std::vector<uint32_t>>>{
                                    {1, {100}}, {0, {9, 4}}, {1, {2}}, {0, {1}}}));
}

TEST(DebugDrawContext, TiesKeepTheKindTakenLast) {
    DebugDrawContext context;
    context.beginFrame();
    // Triangles start a layer, so at a tie the triangle is taken; then the point keeps the turn.
    addSorted(context, 0, 0, 2, 1);
    addSorted(context, 0, 2, 2, 2);
    addSorted(context, 0, 2, 1, 3);
    addSorted(context, 0, 1, 1, 4);
    context.endFrame();
    // The triangle and the first point tie at 4, and the triangle goes first. The second point and
    // the line then tie at 1; the point wins although its kind number is higher, because a point
    // was taken last, and so both points fit in one entry.
    EXPECT_EQ(entries(context), (std::vector<std::pair<uint32_t, std::vector<uint32_t>>>{
                                    {0, {1}}, {2, {2, 3}}, {1, {4}}}));
}

TEST(DebugDrawContext, UnsortedPrimitivesComeBeforeSortedOnesInLayerAndKindOrder) {
    DebugDrawContext context;
    // A new id adds a layer at index 1. Pushing 0 afterwards selects the existing layer at index 0
    // and leaves the count at two. From here on, lists are addressed by index, while draw entries
    // report the id.
    context.pushLayer(7);
    ASSERT_EQ(context.currentLayerIndex, 1u);
    context.pushLayer(0);
    EXPECT_EQ(context.currentLayerIndex, 0u);
    EXPECT_EQ(context.layerIds.size(), 2u);
    context.beginFrame();
    addSorted(context, 0, 0, 5, 50);
    // The index is layer * 3 + kind, here layer index 1 and points. It is filled before the lists
    // of layer 0, so the expected order cannot come from the order of the pushes.
    context.unsortedLists[3 + 2].push(DebugDrawVertex{0, 0, 0, 0, 72});
    // Two vertices are needed for one line, hence the repeated push.
    context.unsortedLists[0 + 1].push(DebugDrawVertex{0, 0, 0, 0, 1});
    context.unsortedLists[0 + 1].push(DebugDrawVertex{0, 0, 0, 0, 1});
    context.unsortedLists[0 + 2].push(DebugDrawVertex{0, 0, 0, 0, 2});
    addSorted(context, 1, 1, 5, 71);
    context.recordLists[1].push({0, 4});
    context.sharedBuffer.push(1);
    context.endFrame();
    ASSERT_EQ(context.primitiveDrawList.size(), 5u);
    // Pairs of layer id and kind. The unsorted entries of both layers come first, so the point of
    // layer 7 precedes the sorted triangle of layer 0.
    const std::pair<uint32_t, uint32_t> order[] = {{0, 1}, {0, 2}, {7, 2}, {0, 0}, {7, 1}};
    for (size_t i = 0; i < std::size(order); i++) {
        EXPECT_EQ(context.primitiveDrawList[i].layerId, order[i].first) << i;
        EXPECT_EQ(context.primitiveDrawList[i].kind, order[i].second) << i;
    }
    ASSERT_EQ(context.recordDrawList.size(), 1u);
    EXPECT_EQ(context.recordDrawList[0].layerId, 7u);
    EXPECT_EQ(context.recordDrawList[0].recordCount, 1u);
    EXPECT_EQ(context.recordDrawList[0].buffer, context.sharedBuffer.data());

    // The next frame starts empty, with the lists' storage kept.
    const size_t capacity = context.unsortedLists[1].capacity();
    context.beginFrame();
    EXPECT_TRUE(context.unsortedLists[1].empty());
    EXPECT_EQ(context.unsortedLists[1].capacity(), capacity);
    EXPECT_TRUE(context.recordLists[1].empty());
    EXPECT_TRUE(context.primitiveDrawList.empty());
    EXPECT_TRUE(context.sharedBuffer.empty());
}

TEST(DebugDrawContext, PlanesWithAFiniteFourthComponentAreSet) {
    const float infinity = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        std::vector<std::pair<int, float>> planes;  // plane index, fourth component
        bool excludeFirst;
        uint32_t count;
    };
    const Case cases[] = {
        {"none", {}, false, 0},
        {"second only", {{1, 2.0f}}, false, 1},
        {"first excluded", {{0, 2.0f}}, true, 0},
        {"first kept", {{0, 2.0f}}, false, 1},
        {"not a number counts as set", {{3, std::nanf("")}}, false, 1},
        {"minus infinity is unset", {{2, -infinity}, {5, 0.0f}}, false, 1},
        {"all six", {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}}, false, 6},
    };
    for (const Case& c : cases) {
        DebugDrawContext context;
        // The index doubles as the plane's first component, which marks the plane so that it can
        // be recognised after beginFrame has copied it.
        for (const auto& [index, w] : c.planes) context.input.planes[index] = {static_cast<float>(index), 0, 0, w};
        context.input.excludeFirstPlane = c.excludeFirst;
        context.beginFrame();
        EXPECT_EQ(context.planeCount, c.count) << c.name;
        if (c.name == std::string("second only")) {
            // Set planes are packed to the front: input plane 1 is the only one set, so it lands
            // in slot 0 and brings its marker 1 along.
            EXPECT_EQ(context.planes[0][0], 1.0f);
        }
    }
}

TEST(DebugDrawContext, KeysActOnceWhenTheyBecomePressed) {
    DebugDrawContext context;
    // Runs a whole frame, because a press is recognised by comparing with the keys of the frame
    // before. A key held over two calls therefore acts in the first one only.
    auto frame = [&](std::array<bool, 5> keys) {
        context.input.keys = keys;
        context.beginFrame();
        context.endFrame();
    };
    // Set by hand to show that the change of mode clears it. Further down it is set again and
    // survives, because the held key changes nothing.
    context.hoveredId = 5;
    frame({false, false, true, false, false});
    EXPECT_EQ(context.mode, 1);
    EXPECT_EQ(context.hoveredId, 0u);
    context.hoveredId = 5;
    frame({false, false, true, false, false});
    frame({false, false, true, false, false});
    EXPECT_EQ(context.mode, 1);
    EXPECT_EQ(context.hoveredId, 5u);
    frame({false, false, false, true, false});
    EXPECT_EQ(context.mode, 2);
    frame({});
    // Keys 4 and 2 in the same frame: key 4 wins.
    frame({false, false, true, false, true});
    EXPECT_EQ(context.mode, 0);
    EXPECT_FALSE(context.toggle);
    frame({false, true, false, false, false});
    EXPECT_TRUE(context.toggle);
    frame({false, true, false, false, false});
    EXPECT_TRUE(context.toggle);
    // Releases key 1, so that it counts as newly pressed in the next frame.
    frame({});
    frame({true, true, false, false, false});
    EXPECT_FALSE(context.toggle);
    EXPECT_EQ(context.mode, 0);
}

TEST(DebugDrawContext, DirectionIsNormalisedAndAZeroOneBecomesNotANumber) {
    DebugDrawContext context;
    context.input.direction = {3, 0, 4};
    context.beginFrame();
    // The length of (3, 0, 4) is 5, giving 0.6 and 0.8. The result is written back into the input,
    // so a caller that keeps its direction there sees the normalised one.
    EXPECT_EQ(context.input.direction, (std::array<float, 3>{0.6f, 0, 0.8f}));
    context.input.direction = {0, 0, 0};
    context.beginFrame();
    // Uses isnan because a value that is not a number is unequal even to itself, so an equality
    // check could not pass.
    for (float component : context.input.direction) EXPECT_TRUE(std::isnan(component));
}

TEST(DebugDrawContext, NotANumberKeysCompareEqualToEverything) {
    DebugDrawContext context;
    context.beginFrame();
    addSorted(context, 0, 0, std::nanf(""), 1);
    addSorted(context, 0, 0, 2, 2);
    addSorted(context, 0, 1, 3, 3);
    context.endFrame();
    // Whatever the order within the kind, every primitive is drawn exactly once.
    std::vector<uint32_t> all;
    // Joins the entries and sorts the numbers, which removes the undetermined order but still
    // reveals a primitive that was lost or drawn twice.
    for (const auto& [kind, numbers] : entries(context)) all.insert(all.end(), numbers.begin(), numbers.end());
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, (std::vector<uint32_t>{1, 2, 3}));
}

TEST(DebugDrawList, GrowsToEightThenByHalf) {
    Tessera::DebugDrawList<uint32_t> list;
    std::vector<size_t> capacities;
    for (uint32_t i = 0; i < 40; i++) {
        list.push(i);
        // Records a capacity when it differs from the last one, so the vector holds one element
        // per growth step.
        if (capacities.empty() || capacities.back() != list.capacity()) capacities.push_back(list.capacity());
    }
    // Each step adds half, rounded down: 8 + 4 = 12, 12 + 6 = 18, 18 + 9 = 27, 27 + 13 = 40. The
    // 40 pushes fill the last one exactly.
    EXPECT_EQ(capacities, (std::vector<size_t>{8, 12, 18, 27, 40}));
    // The last element sits at the end of the storage, so this also covers the final slot before
    // another growth.
    EXPECT_EQ(list[39], 39u);
}

} // namespace
} // namespace debug_draw_test
