// RSP triangles: culling and winding, vertex order, the draw areas they grow, the draw call they
// join, single-vertex draws of the vertex depth test, and the depth and w branches.
#include <gtest/gtest.h>

#include "draw_bench.hpp"

namespace rsp_triangles_test {
namespace {

using harness::DrawBench;
using Tessera::DisplayListCommand;
using Tessera::FixedPointRect;
using Tessera::FlushReason;

constexpr uint32_t CullFront = 0x1000, CullBack = 0x2000, CullBoth = 0x3000; // the F3D family's bits
constexpr uint32_t Texel0InCycle1 = 1u << 5;

struct TriangleBench : DrawBench {
    TriangleBench() {
        // A 320 x 240 viewport: the guard rectangle is the whole screen.
        rsp().viewports[0] = Tessera::RSPViewport{{160.0f, 120.0f, 0.5f}, {160.0f, 120.0f, 0.5f}};
    }
    // A vertex of this workload in a slot: screen position, clip w, texture coordinate, world
    // transform.
    void vertex(uint32_t slot, float x, float y, float z = 0.5f, float w = 1.0f, float s = 0, float t = 0, uint16_t world = 0) {
        Tessera::DrawData& d = drawData();
        rsp().vertexIndices[slot] = uint32_t(d.worldIndices.size());
        d.worldIndices.push_back(world);
        d.texcoords.insert(d.texcoords.end(), {s, t});
        d.screenPositions.push_back(Tessera::Vector4{x, y, z, 0.0f});
        d.transformedPositions.push_back(Tessera::Vector4{0.0f, 0.0f, 0.0f, w});
    }
    // Slots 0-2 wound one way (negative cross product), 3-5 the other.
    void twoWindings() {
        vertex(0, 10, 10);
        vertex(1, 20, 10);
        vertex(2, 10, 20);
        vertex(3, 10, 10);
        vertex(4, 10, 20);
        vertex(5, 20, 10);
    }
    const std::vector<uint32_t>& faces() { return drawData().faceIndices; }
};

TEST(RSPTriangles, BothCullBitsRecordNothing) {
    TriangleBench bench;
    bench.twoWindings();
    bench.rsp().setGeometryMode(CullBoth);
    bench.rsp().drawTriangle(0, 1, 2);
    EXPECT_TRUE(bench.faces().empty());
    EXPECT_EQ(bench.state.drawCall.triangleCount, 0u);
    EXPECT_EQ(bench.workload().fbPairCount, 0u);
}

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
        EXPECT_EQ(bench.faces(), c.faces) << c.name;
        EXPECT_EQ(bench.state.drawCall.triangleCount, 1u) << c.name;
        const Tessera::FramebufferPair& pair = bench.currentPair();
        EXPECT_EQ(pair.drawColorRect, c.counts ? FixedPointRect(40, 40, 80, 80) : FixedPointRect()) << c.name;
        EXPECT_EQ(pair.scissorRect, c.counts ? FixedPointRect(0, 0, 1280, 960) : FixedPointRect()) << c.name;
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
        bench.rdp().setScissor(0, c.scissor.ulx, c.scissor.uly, c.scissor.lrx, c.scissor.lry);
        bench.rsp().setOtherMode(0, c.otherModeL);
        bench.vertex(0, c.x0, c.y0);
        bench.vertex(1, c.x1, c.y1);
        bench.vertex(2, c.x2, c.y2);
        bench.rsp().setGeometryMode(CullBack);
        bench.rsp().drawTriangle(0, 1, 2);
        const Tessera::FramebufferPair& pair = bench.currentPair();
        EXPECT_EQ(pair.scissorRect, c.scissor) << c.name;
        EXPECT_EQ(pair.drawColorRect, c.color) << c.name;
        EXPECT_EQ(pair.drawDepthRect, c.depth) << c.name;
    }
}

TEST(RSPTriangles, TrianglesJoinTheDrawCallWithTheirTextureStateAndWorldRange) {
    TriangleBench bench;
    bench.rdp().setCombine(0xFC000000 | Texel0InCycle1, 0);
    bench.rdp().setTile(2, 0, 2, 8, 0, 0, 0, 0, 0, 0, 0, 0);
    bench.rsp().setTexture(2, 1, 1, 0xFFFF, 0xFFFF);
    bench.vertex(0, 10, 10, 0.5f, 1, 1.5f, 2.25f, 3);
    bench.vertex(1, 10, 20, 0.5f, 1, -0.5f, 7.0f, 5);
    bench.vertex(2, 20, 10, 0.5f, 1, 4.0f, 0.0f, 4);
    bench.rsp().drawTriangle(0, 1, 2);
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
    EXPECT_EQ(tile.minTexcoord[0], 0);
    EXPECT_EQ(tile.minTexcoord[1], 0);
    EXPECT_EQ(tile.maxTexcoord[0], 4);
    EXPECT_EQ(tile.maxTexcoord[1], 7);
    // A viewport projection of the orthographic kind, opened by the first triangle.
    EXPECT_EQ(bench.currentPair().projectionCount, 1u);
    EXPECT_EQ(bench.currentPair().projections[0].type, 2u);
}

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
    bench.rsp().drawTriangle(0, 1, 256);
    bench.rsp().drawTriangle(2047, 0, 1);
    bench.rsp().drawIndexedTriangle(0, 1, 6, true); // the workload holds six vertices
    bench.rsp().vertexIndices[7] = 40;              // loaded in an earlier frame
    bench.rsp().drawTriangle(0, 1, 7);
    EXPECT_TRUE(bench.faces().empty());
    EXPECT_EQ(bench.state.drawCall.triangleCount, 0u);
    EXPECT_EQ(bench.workload().fbPairCount, 0u);
    bench.rsp().drawIndexedTriangle(0, 1, 5, true);
    EXPECT_EQ(bench.faces(), (std::vector<uint32_t>{0, 1, 5}));
}

TEST(RSPTriangles, ExtendedVertexDrawsAreDrawCallsOfTheirOwn) {
    TriangleBench bench;
    bench.twoWindings();
    bench.rsp().drawTriangle(0, 1, 2);
    bench.rsp().drawExtendedVertex(0x104); // slot 4
    bench.rsp().drawTriangle(3, 4, 5);
    bench.rsp().repeatExtendedVertex();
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
        bench.vertex(9, 0, 0, c.z, c.w);
        bench.rsp().setForceBranch(c.forced);
        bench.enhancementConfig.forceBranch = c.forcedByConfiguration;
        bench.rsp().setSegment(3, 0x400000);
        DisplayListCommand* start = reinterpret_cast<DisplayListCommand*>(harness::guestMemory() + 0x1000);
        DisplayListCommand* cursor = start;
        if (c.depth) {
            bench.rsp().branchOnZ(0x03000100, 9, c.value, &cursor);
        } else {
            bench.rsp().branchOnW(0x03000100, 9, c.value, &cursor);
        }
        DisplayListCommand* target = reinterpret_cast<DisplayListCommand*>(harness::guestMemory() + 0x400100) - 1;
        EXPECT_EQ(cursor, c.taken ? target : start) << c.name;
    }
}

TEST(RSPTriangles, BranchesOnSlotsPastTheTableOrOutsideGuestMemoryAreNotTaken) {
    TriangleBench bench;
    bench.vertex(9, 0, 0, -1.0f, 0.0f);
    bench.rsp().setForceBranch(true);
    DisplayListCommand* start = reinterpret_cast<DisplayListCommand*>(harness::guestMemory() + 0x1000);
    DisplayListCommand* cursor = start;
    bench.rsp().branchOnZ(0x2000, 256, 0, &cursor);
    bench.rsp().branchOnW(0x2000, 0x7FF, 0, &cursor);
    EXPECT_EQ(cursor, start);
    bench.state.setRDRAMDirectAddressing(true);
    bench.rsp().branchOnZ(0xF0000000u, 9, 0, &cursor);
    EXPECT_EQ(cursor, start);
}

TEST(RSPTriangles, TheNearClippingSwitchClosesTheDrawCallOnlyWhenItChanges) {
    TriangleBench bench;
    bench.twoWindings();
    bench.rsp().drawTriangle(3, 4, 5);
    bench.rsp().setNoNearClipping(false); // unchanged
    EXPECT_EQ(bench.flushes(), 0u);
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
} // namespace rsp_triangles_test
