// RSP triangles: culling and winding, vertex order, the draw areas they grow, the draw call they
// join, single-vertex draws of the vertex depth test, and the depth and w branches.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "draw_bench.hpp"
#include "rsp_reference.hpp"

namespace {

using harness::DrawBench;
using Tessera::DisplayListCommand;
using Tessera::FixedPointRect;
using Tessera::FlushReason;

constexpr uint32_t CullFront = 0x1000, CullBack = 0x2000, CullBoth = 0x3000; // the F3D family's bits
constexpr uint32_t Texel0InCycle1 = 1u << 5;

// Puts vertices straight into the workload's arrays, so a test can name exact screen positions, w
// and texture coordinates without matrices or the vertex loader.
struct TriangleBench : DrawBench {
    TriangleBench() {
        // A 320 x 240 viewport: the guard rectangle is the whole screen.
        rsp().viewports[0] = Tessera::RSPViewport{{160.0f, 120.0f, 0.5f}, {160.0f, 120.0f, 0.5f}};
    }
    // A vertex of this workload in a slot: screen position, clip w, texture coordinate, world
    // transform.
    void vertex(uint32_t slot, float x, float y, float z = 0.5f, float w = 1.0f, float s = 0, float t = 0, uint16_t world = 0) {
        Tessera::DrawData& d = drawData();
        // Has to come before the push below: the current size is the index the new vertex is about
        // to get. The per-vertex arrays must then grow together, texcoords by two floats and the
        // others by one entry, or later indices would point at another vertex's data.
        rsp().vertexIndices[slot] = uint32_t(d.worldIndices.size());
        d.worldIndices.push_back(world);
        d.texcoords.insert(d.texcoords.end(), {s, t});
        d.screenPositions.push_back(Tessera::Vector4{x, y, z, 0.0f});
        d.transformedPositions.push_back(Tessera::Vector4{0.0f, 0.0f, 0.0f, w});
        // The bounds come from the same position and texture coordinate stored above, so a test
        // that changes one of these arrays by hand has to keep the other in step.
        Tessera::VertexBounds bounds{Tessera::FixedPointRect::around(x, y), {}};
        Tessera::texelBounds(s, t, bounds.texcoords);
        d.vertexBounds.push_back(bounds);
    }
    // Slots 0-2 wound one way (negative cross product), 3-5 the other.
    void twoWindings() {
        // Slots 3 to 5 repeat these corners with the last two swapped. Both triangles therefore
        // cover the same area, 40 to 80 in quarter pixels, and differ in winding alone.
        vertex(0, 10, 10);
        vertex(1, 20, 10);
        vertex(2, 10, 20);
        vertex(3, 10, 10);
        vertex(4, 10, 20);
        vertex(5, 20, 10);
    }
    const std::vector<uint32_t>& faces() { return drawData().faceIndices; }
};

// With both bits set the triangle is dropped before it touches the workload: no face, no count,
// and not even a framebuffer pair is opened.
TEST(RSPTriangles, BothCullBitsRecordNothing) {
    TriangleBench bench;
    bench.twoWindings();
    bench.rsp().setGeometryMode(CullBoth);
    bench.rsp().drawTriangle(0, 1, 2);
    EXPECT_TRUE(bench.faces().empty());
    EXPECT_EQ(bench.state.drawCall.triangleCount, 0u);
    EXPECT_EQ(bench.workload().fbPairCount, 0u);
}

// A triangle culled by its winding still adds its indices and its count to the draw call. What it
// must not do is widen the colour area or the scissor of the framebuffer pair.
TEST(RSPTriangles, CulledWindingsAreRecordedButGrowNoArea) {
    struct Case {
        const char* name;
        uint32_t cull;
        uint32_t slots[3];
        std::vector<uint32_t> faces;
        bool counts;
    };
    const Case cases[] = {
        {"back culling, negative winding", CullBack, {0, 1, 2}, {0, 1, 2}, false},
        {"back culling, positive winding", CullBack, {3, 4, 5}, {3, 4, 5}, true},
        // Front faces culled: taken third, second, first, which also turns the winding.
        {"front culling reverses", CullFront, {0, 1, 2}, {2, 1, 0}, true},
        {"front culling, the other winding", CullFront, {3, 4, 5}, {5, 4, 3}, false},
        {"no culling", 0, {0, 1, 2}, {0, 1, 2}, true},
    };
    for (const Case& c : cases) {
        TriangleBench bench;
        bench.twoWindings();
        bench.rsp().setGeometryMode(c.cull);
        bench.rsp().drawTriangle(c.slots[0], c.slots[1], c.slots[2]);
        // Slots can be compared with vertex indices here because twoWindings fills slots 0 to 5 in
        // order in an empty workload.
        EXPECT_EQ(bench.faces(), c.faces) << c.name;
        EXPECT_EQ(bench.state.drawCall.triangleCount, 1u) << c.name;
        const Tessera::FramebufferPair& pair = bench.currentPair();
        // Rectangles are in quarter pixels: corners at 10 and 20 give 40 and 80, and the 320 x 240
        // screen gives 1280 x 960.
        EXPECT_EQ(pair.drawColorRect, c.counts ? FixedPointRect(40, 40, 80, 80) : FixedPointRect()) << c.name;
        EXPECT_EQ(pair.scissorRect, c.counts ? FixedPointRect(0, 0, 1280, 960) : FixedPointRect()) << c.name;
        // Slot k is bit k of the first word, as the slots used are below 64. A culled triangle
        // marks its vertices as used too.
        for (uint32_t slot : c.slots) EXPECT_TRUE(bench.rsp().vertexUsed[0] & (uint64_t(1) << slot)) << c.name;
    }
}

TEST(RSPTriangles, DrawAreasAreClippedToScissorAndGuardAndDepthNeedsDepthUpdate) {
    struct Case {
        const char* name;
        float x0, y0, x1, y1, x2, y2;
        FixedPointRect scissor;
        uint32_t otherModeL;
        FixedPointRect color, depth;
    };
    // Left and top keep quarter pixels, truncated: 10.5 gives 42 and 10.25 gives 41. Right and
    // bottom are raised to a whole pixel first: 20.2 becomes 21 and gives 84, 30.9 becomes 31 and
    // gives 124. The result is then cut to the guard and the scissor, so 30 pixels, or 120, ends
    // at 80 under an 80-wide scissor.
    const Case cases[] = {
        {"whole-pixel bounds", 10.5f, 10.25f, 10.5f, 30.9f, 20.2f, 10.25f, {0, 0, 1280, 960}, 0, {42, 41, 84, 124}, {}},
        {"with depth update", 10.5f, 10.25f, 10.5f, 30.9f, 20.2f, 10.25f, {0, 0, 1280, 960}, harness::OtherModeDepthUpdate,
         {42, 41, 84, 124}, {42, 41, 84, 124}},
        {"past the guard", -10, -10, -10, 30, 30, -10, {0, 0, 1280, 960}, 0, {0, 0, 120, 120}, {}},
        {"inside the scissor", 10, 10, 10, 30, 30, 10, {0, 0, 80, 80}, 0, {40, 40, 80, 80}, {}},
        {"outside the scissor", 100, 100, 100, 130, 130, 100, {0, 0, 80, 80}, 0, {}, {}},
    };
    for (const Case& c : cases) {
        TriangleBench bench;
        // The table's scissor is already in quarter pixels, the unit setScissor takes.
        bench.rdp().setScissor(0, c.scissor.ulx, c.scissor.uly, c.scissor.lrx, c.scissor.lry);
        bench.rsp().setOtherMode(0, c.otherModeL);
        bench.vertex(0, c.x0, c.y0);
        bench.vertex(1, c.x1, c.y1);
        bench.vertex(2, c.x2, c.y2);
        // The vertices run top left, bottom left, right, the winding that back culling keeps, so
        // culling does not stop the areas from growing.
        bench.rsp().setGeometryMode(CullBack);
        bench.rsp().drawTriangle(0, 1, 2);
        const Tessera::FramebufferPair& pair = bench.currentPair();
        // The pair records the scissor even in the row where the triangle lies wholly outside it
        // and the colour area stays empty.
        EXPECT_EQ(pair.scissorRect, c.scissor) << c.name;
        EXPECT_EQ(pair.drawColorRect, c.color) << c.name;
        // The depth area equals the colour area when the mode updates depth and stays empty
        // otherwise.
        EXPECT_EQ(pair.drawDepthRect, c.depth) << c.name;
    }
}

TEST(RSPTriangles, TrianglesJoinTheDrawCallWithTheirTextureStateAndWorldRange) {
    TriangleBench bench;
    bench.rdp().setCombine(0xFC000000 | Texel0InCycle1, 0);
    bench.rdp().setTile(2, 0, 2, 8, 0, 0, 0, 0, 0, 0, 0, 0);
    // The second argument is the highest level and not a count, so 1 leads to the two levels
    // expected below.
    bench.rsp().setTexture(2, 1, 1, 0xFFFF, 0xFFFF);
    // The world transforms come in the order 3, 5, 4, so the expected range of 3 to 5 has to be a
    // minimum and maximum, not the first and last vertex.
    bench.vertex(0, 10, 10, 0.5f, 1, 1.5f, 2.25f, 3);
    bench.vertex(1, 10, 20, 0.5f, 1, -0.5f, 7.0f, 5);
    bench.vertex(2, 20, 10, 0.5f, 1, 4.0f, 0.0f, 4);
    bench.rsp().drawTriangle(0, 1, 2);
    // The same vertices in reverse with the state unchanged: the triangle joins the open draw
    // call, which then counts two.
    bench.rsp().drawTriangle(2, 1, 0);
    const Tessera::DrawCall& d = bench.state.drawCall;
    EXPECT_EQ(d.textured, 1);
    EXPECT_EQ(d.textureTile, 2);
    EXPECT_EQ(d.textureLevels, 2);
    EXPECT_EQ(d.worldTransformStart, 3);
    EXPECT_EQ(d.worldTransformEnd, 5);
    EXPECT_EQ(d.triangleCount, 2u);
    // Each vertex's texture coordinate widens its tiles' bounds.
    const Tessera::DrawCallTile& tile = bench.workload().drawData.drawTiles.at(d.tileStart);
    // The low bound truncates towards zero, so the -0.5 of the second vertex gives 0 and not -1.
    EXPECT_EQ(tile.minTexcoord[0], 0);
    EXPECT_EQ(tile.minTexcoord[1], 0);
    EXPECT_EQ(tile.maxTexcoord[0], 4);
    EXPECT_EQ(tile.maxTexcoord[1], 7);
    // A viewport projection of the orthographic kind, opened by the first triangle.
    EXPECT_EQ(bench.currentPair().projectionCount, 1u);
    EXPECT_EQ(bench.currentPair().projections[0].type, 2u);
}

// A texel or 10.2 bound as the triangle path defines it: the value truncated or ceiled in double
// precision, saturated to the int32 range.
int32_t saturated(double value) {
    // The range is tested before the cast because converting a double outside int32 is undefined
    // in C++. A not-a-number passes both tests and would reach the cast, so callers have to leave
    // it out first.
    return value >= 2147483647.0 ? INT32_MAX : (value <= -2147483648.0 ? INT32_MIN : int32_t(value));
}

TEST(RSPTriangles, BoundsTruncateAndCeilEachVertexSaturatingAndSkipVerticesWithoutNumbers) {
    const float nan = std::nanf(""), inf = INFINITY;
    struct Case {
        const char* name;
        float s[3], t[3];
    };
    // Texture coordinates: fractions both ways, -0, the edges of the int32 range, infinities and
    // not-a-number (its vertex adds nothing).
    const Case cases[] = {
        {"fractions", {1.5f, -0.5f, 2.0f}, {2.25f, -1.5f, 7.0f}},
        {"negative zero and tiny values", {-0.0f, 1e-30f, -1e-30f}, {0.0f, -0.999f, 0.999f}},
        {"the int32 edges", {2147483520.0f, -2147483648.0f, 2147483648.0f}, {-2147483904.0f, 16777217.0f, -16777215.0f}},
        {"infinities", {inf, -inf, 3.0f}, {-inf, inf, -3.0f}},
        {"a vertex without a number", {nan, 5.5f, 6.5f}, {1.0f, 2.0f, 3.0f}},
        {"every vertex without a number", {nan, nan, 1.0f}, {1.0f, 2.0f, nan}},
    };
    // The expected bounds are worked out again here in double precision, to be compared with what
    // the triangle left in its tile.
    for (const Case& c : cases) {
        TriangleBench bench;
        bench.rdp().setCombine(0xFC000000 | Texel0InCycle1, 0);
        bench.rdp().setTile(0, 0, 2, 8, 0, 0, 0, 0, 0, 0, 0, 0);
        bench.rsp().setTexture(0, 0, 1, 0xFFFF, 0xFFFF);
        // The positions are the same in each case; just the texture coordinates vary.
        for (uint32_t k = 0; k < 3; k++) bench.vertex(k, 10.0f + 5 * k, 10.0f + 7 * (k % 2), 0.5f, 1, c.s[k], c.t[k]);
        bench.rsp().drawTriangle(0, 1, 2);
        // Starting from the opposite extremes means that a case with no usable vertex expects the
        // empty bounds, INT32_MAX below and INT32_MIN above.
        int32_t low[2] = {INT32_MAX, INT32_MAX}, high[2] = {INT32_MIN, INT32_MIN};
        for (uint32_t k = 0; k < 3; k++) {
            // One coordinate without a number drops the vertex from both axes: in the row {nan,
            // 5.5, 6.5} with t {1, 2, 3}, the lowest t is 2 and not 1.
            if (std::isnan(c.s[k]) || std::isnan(c.t[k])) continue;
            const float v[2] = {c.s[k], c.t[k]};
            for (int axis = 0; axis < 2; axis++) {
                // For s of 1.5, -0.5 and 2 the truncated values are 1, 0 and 2, so the low bound
                // is 0; the ceilings are 2, 0 and 2, so the high bound is 2.
                low[axis] = std::min(low[axis], saturated(std::trunc(double(v[axis]))));
                high[axis] = std::max(high[axis], saturated(std::ceil(double(v[axis]))));
            }
        }
        const Tessera::DrawCallTile& tile = bench.workload().drawData.drawTiles.at(bench.state.drawCall.tileStart);
        EXPECT_EQ(tile.minTexcoord[0], low[0]) << c.name;
        EXPECT_EQ(tile.minTexcoord[1], low[1]) << c.name;
        EXPECT_EQ(tile.maxTexcoord[0], high[0]) << c.name;
        EXPECT_EQ(tile.maxTexcoord[1], high[1]) << c.name;
    }

    // Screen positions: x and y times four truncated, their ceilings times four, clipped to the
    // scissor; beyond 2^29 pixels the bounds saturate, which the scissor then cuts.
    struct ScreenCase {
        const char* name;
        float x[3], y[3];
        FixedPointRect color;
    };
    // In the first row 10.3 * 4 truncates to 41, while 20.75 rises to 21 and gives 84. In the row
    // past 2^29 the product reaches 2^31, saturates, and is cut to the scissor's 1280. The vertex
    // without a number takes its finite y of 1 with it, so the top is 2 * 4 = 8.
    const ScreenCase screenCases[] = {
        {"fractions", {10.3f, 20.75f, 10.3f}, {5.5f, 5.5f, 30.01f}, {41, 22, 84, 124}},
        {"negative fractions", {-0.75f, 20.0f, 3.0f}, {-0.25f, 2.0f, 40.0f}, {0, 0, 80, 160}},
        {"a vertex without a number", {nan, 20.0f, 3.0f}, {1.0f, 2.0f, 40.25f}, {12, 8, 80, 164}},
        {"past 2^29", {536870912.0f, 10.0f, 10.0f}, {10.0f, 536870848.0f, 10.0f}, {40, 40, 1280, 960}},
        {"towards minus infinity", {-536870912.0f, 10.0f, -inf}, {20.0f, 10.0f, 10.0f}, {0, 40, 40, 80}},
        {"no vertex with numbers", {nan, 1.0f, nan}, {1.0f, nan, 2.0f}, {}},
    };
    for (const ScreenCase& c : screenCases) {
        TriangleBench bench;
        // A viewport this large keeps the guard rectangle out of the way, leaving the scissor as
        // the limit on the right and bottom.
        bench.rsp().viewports[0] = Tessera::RSPViewport{{1e9f, 1e9f, 0.5f}, {0.0f, 0.0f, 0.5f}};
        for (uint32_t k = 0; k < 3; k++) bench.vertex(k, c.x[k], c.y[k]);
        bench.rsp().drawTriangle(0, 1, 2);
        EXPECT_EQ(bench.currentPair().drawColorRect, c.color) << c.name;
    }
}

TEST(RSPTriangles, LoadedAndModifiedVerticesBoundTheTrianglesDrawnAfter) {
    // Three vertices through the loader (identity matrices, a 320 x 240 viewport), one triangle,
    // then a new texture coordinate and screen position for slot 1 and the triangle again: the
    // second triangle's bounds are those of the modified vertex.
    DrawBench bench;
    uint8_t* rdram = harness::guestMemory();
    reference::FixedMatrix identity = {};
    // Elements 0, 5, 10 and 15 are the diagonal of a row-major matrix.
    for (int k = 0; k < 4; k++) identity[k * 5] = reference::toFixed(1.0);
    reference::writeMatrix(rdram, 0x1000, identity);
    const int16_t scale[3] = {640, 480, 511}, translate[3] = {640, 480, 511};
    reference::writeViewport(rdram, 0x1100, scale, translate);
    for (uint32_t k = 0; k < 3; k++) {
        // The corners are (-1, 0), (0, 0) and (1, 1). For k = 0 the unsigned sum wraps to
        // 0xFFFFFFFF, which the int16_t cast turns into -1.
        const int16_t x = int16_t(k == 1 ? 0 : -1 + k), y = int16_t(k == 2 ? 1 : 0);
        reference::writeVertex(rdram, 0x1200 + 16 * k, {x, y, 0, int16_t(32 * k), 64, {1, 2, 3, 4}});
    }
    Tessera::RSP& rsp = bench.rsp();
    // Projection and model-view both load the same identity, so clip coordinates equal the
    // vertex's own and w is 1.
    rsp.loadFixedMatrix(0x1000, 0x1 | 0x2);
    rsp.loadFixedMatrix(0x1000, 0x2);
    rsp.setViewport(0x1100);
    bench.rdp().setCombine(0xFC000000 | Texel0InCycle1, 0);
    bench.rdp().setTile(0, 0, 2, 8, 0, 0, 0, 0, 0, 0, 0, 0);
    // A scale of 0x8000 is one half: a stored t of 64 is 2 texels and becomes 1, and s of 0, 32
    // and 64 becomes 0, 0.5 and 1.
    rsp.setTexture(0, 0, 1, 0x8000, 0x8000);
    rsp.setVertices(0x1200, 3, 0);
    rsp.drawTriangle(0, 1, 2);
    // This reference is read again after the second triangle, so it has to stay valid: that
    // triangle must join the same draw call and add no tiles that would move the storage.
    const Tessera::DrawCallTile& tile = bench.workload().drawData.drawTiles.at(bench.state.drawCall.tileStart);
    // s of 0, 0.5 and 1 texel, t of 1: screen x 0, 160 and 320 (quarter pixels 0..1280), y 120 and 0.
    EXPECT_EQ(tile.minTexcoord[0], 0);
    EXPECT_EQ(tile.maxTexcoord[0], 1);
    EXPECT_EQ(tile.minTexcoord[1], 1);
    EXPECT_EQ(tile.maxTexcoord[1], 1);
    EXPECT_EQ(bench.currentPair().drawColorRect, FixedPointRect(0, 0, 1280, 480));

    // The halves are 10.5 values: 0x0FF0 is 4080 / 32 = 127.5 and 0xFF10 is -240 / 32 = -7.5. The
    // texture scale of one half is not applied to them, as the bounds of 128 and -7 below show.
    rsp.modifyVertex(1, 0x14, 0x0FF0FF10);        // s 127.5, t -7.5
    // The position is in quarter pixels and lies beyond the 320 x 240 screen, so the area grows
    // downwards to the screen's edge at 960 and no further.
    rsp.modifyVertex(1, 0x18, (1400u << 16) | 1800u); // x 350, y 450 pixels
    rsp.drawTriangle(0, 1, 2);
    EXPECT_EQ(tile.maxTexcoord[0], 128);
    EXPECT_EQ(tile.minTexcoord[1], -7);
    EXPECT_EQ(bench.currentPair().drawColorRect, FixedPointRect(0, 0, 1280, 960));
}

// The new image arrives while the first triangle's draw call is open. That triangle has to stay in
// the pair of the old image, which records why it was closed, and the second triangle opens a pair
// with a projection and a triangle count of its own.
TEST(RSPTriangles, AColourImageChangeBetweenTwoTrianglesClosesThePair) {
    TriangleBench bench;
    bench.twoWindings();
    bench.rsp().drawTriangle(0, 1, 2);
    bench.rdp().setColorImage(0, 2, 320, 0x180000);
    bench.rsp().drawTriangle(3, 4, 5);
    ASSERT_EQ(bench.workload().fbPairCount, 2u);
    EXPECT_EQ(bench.pair(0).flushReason, uint32_t(FlushReason::ColorImageChanged));
    EXPECT_EQ(bench.pair(0).drawCallCount, 1u);
    EXPECT_EQ(bench.pair(1).colorAddress, 0x180000u);
    EXPECT_EQ(bench.pair(1).projectionCount, 1u);
    EXPECT_EQ(bench.state.drawCall.triangleCount, 1u);
}

TEST(RSPTriangles, SlotsPastTheTableAndVerticesOfEarlierFramesDrawNothing) {
    TriangleBench bench;
    bench.twoWindings();
    // The slot table has 256 entries, so 256 is the first number past it. One bad slot, in
    // whichever position, drops the whole triangle.
    bench.rsp().drawTriangle(0, 1, 256);
    bench.rsp().drawTriangle(2047, 0, 1);
    // Indexed triangles name vertices of the workload directly, not slots, so the limit here is
    // the vertex count and index 6 is one too many.
    bench.rsp().drawIndexedTriangle(0, 1, 6, true); // the workload holds six vertices
    bench.rsp().vertexIndices[7] = 40;              // loaded in an earlier frame
    bench.rsp().drawTriangle(0, 1, 7);
    EXPECT_TRUE(bench.faces().empty());
    EXPECT_EQ(bench.state.drawCall.triangleCount, 0u);
    EXPECT_EQ(bench.workload().fbPairCount, 0u);
    // Index 5 is the last vertex and draws, which shows that the refusals above do not come from
    // the setup.
    bench.rsp().drawIndexedTriangle(0, 1, 5, true);
    EXPECT_EQ(bench.faces(), (std::vector<uint32_t>{0, 1, 5}));
}

// A vertex drawn for the depth test is recorded as a triangle with its index three times, in a
// draw call apart from the ordinary triangles around it. Those return to a vertexTestZ of 0.
TEST(RSPTriangles, ExtendedVertexDrawsAreDrawCallsOfTheirOwn) {
    TriangleBench bench;
    bench.twoWindings();
    bench.rsp().drawTriangle(0, 1, 2);
    bench.rsp().drawExtendedVertex(0x104); // slot 4
    bench.rsp().drawTriangle(3, 4, 5);
    // Uses the vertex of the earlier extended draw, 4, although a triangle came in between, and is
    // marked 2 where the first draw was marked 1.
    bench.rsp().repeatExtendedVertex();
    // Closes the last draw call, so that it appears in the list read next.
    bench.state.flush();
    const auto calls = bench.drawCalls();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].vertexTestZ, 0);
    EXPECT_EQ(calls[1].vertexTestZ, 1);
    EXPECT_EQ(calls[1].vertexTestZIndex, 4u);
    EXPECT_EQ(calls[1].triangleCount, 1u);
    EXPECT_EQ(calls[2].vertexTestZ, 0);
    EXPECT_EQ(calls[3].vertexTestZ, 2);
    EXPECT_EQ(calls[3].vertexTestZIndex, 4u);
    EXPECT_EQ(bench.faces(), (std::vector<uint32_t>{0, 1, 2, 4, 4, 4, 3, 4, 5, 4, 4, 4}));
    EXPECT_EQ(bench.rsp().extendedType, 0);
}

TEST(RSPTriangles, DepthAndWBranchesCompareTheVertexOrAreForced) {
    struct Case {
        const char* name;
        bool depth;
        float z, w;
        uint32_t value;
        bool forced, forcedByConfiguration, taken;
    };
    // The comparison is strict. A depth of 0.25 corresponds to 256 << 16, as 0.25 * 1024 is 256:
    // that value does not branch and 257 << 16 does. For w the value is a plain integer, so 99.5
    // branches against 100 and 100.0 does not.
    const Case cases[] = {
        {"depth 0 against a negative depth", true, -0.001f, 1, 0, false, false, true},
        {"depth 0 against depth 0", true, 0.0f, 1, 0, false, false, false},
        {"depth above", true, 0.25f, 1, 256u << 16, false, false, false},
        {"depth below", true, 0.25f, 1, 257u << 16, false, false, true},
        {"forced by the command", true, 0.5f, 1, 0, true, false, true},
        {"forced by the configuration", true, 0.5f, 1, 0, false, true, true},
        {"w below the value", false, 0, 99.5f, 100, false, false, true},
        {"w at the value", false, 0, 100.0f, 100, false, false, false},
        {"w forced", false, 0, 1000.0f, 0, true, false, true},
    };
    for (const Case& c : cases) {
        TriangleBench bench;
        // Slot 9 holds vertex 0 of the workload, so a branch that used the slot number as a vertex
        // index would miss it.
        bench.vertex(9, 0, 0, c.z, c.w);
        bench.rsp().setForceBranch(c.forced);
        // The command's switch and the configuration's are set separately, since either one alone
        // has to force the branch.
        bench.enhancementConfig.forceBranch = c.forcedByConfiguration;
        bench.rsp().setSegment(3, 0x400000);
        DisplayListCommand* start = reinterpret_cast<DisplayListCommand*>(harness::guestMemory() + 0x1000);
        DisplayListCommand* cursor = start;
        if (c.depth) {
            bench.rsp().branchOnZ(0x03000100, 9, c.value, &cursor);
        } else {
            bench.rsp().branchOnW(0x03000100, 9, c.value, &cursor);
        }
        // Segment 3 turns 0x03000100 into 0x400100. A taken branch leaves the cursor one command
        // before that address, so that a step to the next command reaches the target; one not
        // taken leaves the cursor where it was.
        DisplayListCommand* target = reinterpret_cast<DisplayListCommand*>(harness::guestMemory() + 0x400100) - 1;
        EXPECT_EQ(cursor, c.taken ? target : start) << c.name;
    }
}

TEST(RSPTriangles, BranchesOnSlotsPastTheTableOrOutsideGuestMemoryAreNotTaken) {
    TriangleBench bench;
    bench.vertex(9, 0, 0, -1.0f, 0.0f);
    // Forcing the branch removes the comparison from the outcome, so the slot or the address is
    // what stops it.
    bench.rsp().setForceBranch(true);
    DisplayListCommand* start = reinterpret_cast<DisplayListCommand*>(harness::guestMemory() + 0x1000);
    DisplayListCommand* cursor = start;
    bench.rsp().branchOnZ(0x2000, 256, 0, &cursor);
    bench.rsp().branchOnW(0x2000, 0x7FF, 0, &cursor);
    EXPECT_EQ(cursor, start);
    bench.state.setRDRAMDirectAddressing(true);
    // Slot 9 is valid and the branch forced, which leaves the target as the reason to refuse: with
    // direct addressing the low 31 bits, 0x70000000, lie beyond guest memory.
    bench.rsp().branchOnZ(0xF0000000u, 9, 0, &cursor);
    EXPECT_EQ(cursor, start);
}

TEST(RSPTriangles, TheNearClippingSwitchClosesTheDrawCallOnlyWhenItChanges) {
    TriangleBench bench;
    bench.twoWindings();
    bench.rsp().drawTriangle(3, 4, 5);
    bench.rsp().setNoNearClipping(false); // unchanged
    EXPECT_EQ(bench.flushes(), 0u);
    // The open draw call is closed when the setting changes, so the triangle already drawn keeps
    // the old value and the next one starts a draw call with the new one.
    bench.rsp().setNoNearClipping(true);
    EXPECT_EQ(bench.flushes(), 1u);
    bench.rsp().drawTriangle(3, 4, 5);
    bench.state.flush();
    const auto calls = bench.drawCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].noNearClipping, 0);
    EXPECT_EQ(calls[1].noNearClipping, 1);
    EXPECT_EQ(calls[1].cullBothMask, CullBoth);
    EXPECT_EQ(calls[1].smoothShadingValue, 0x200u);
}

} // namespace
