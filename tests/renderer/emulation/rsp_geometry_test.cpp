// The RSP's transforms, screen positions, viewport, light, fog and look-at records for a small
// scene, against the double-precision reference written from the formulas alone.
#include <gtest/gtest.h>

#include <cmath>

#include "emulation_harness.hpp"
#include "rsp_reference.hpp"

namespace rsp_geometry_test {
namespace {

using harness::Bench;

// Compares what the RSP records for one small scene with values computed separately in double
// precision. Each test builds the same scene, has the reference compute its results, and lets load
// write the scene to guest memory and issue the RSP commands, with the geometry mode as the only
// difference. The commands fetch their data through segment 3, so the constants below are offsets
// from that segment's base. The tests then read the per-vertex arrays and the shared light, fog,
// look-at and viewport records in the draw data.
constexpr uint32_t SegmentBase = 0x00200000;
// A fixed-point matrix takes 0x40 bytes, so the projection ends exactly where the model-view
// begins. Lights, look-at vectors and vertices advance in steps of 16 bytes, and moving an offset
// must keep these ranges apart.
constexpr uint32_t ProjectionAt = 0x100;
constexpr uint32_t ModelViewAt = 0x140;
constexpr uint32_t ViewportAt = 0x180;
constexpr uint32_t LightsAt = 0x200;
constexpr uint32_t LookAtAt = 0x300;
constexpr uint32_t VerticesAt = 0x400;
constexpr uint32_t Segmented = 0x03000000; // segment 3

reference::Scene scene() {
    reference::Scene s = {};
    // A scaled rotation about y with a translation, and a perspective projection (w = -z).
    const double translation[3] = {12.5, -30.25, -400.0};
    reference::placeCamera(s, 0.6, 1.25, translation, 10.0, 4000.0, 0.5);
    s.vertices = {
        {-100, 50, 20, 0, 0, {255, 0, 0, 255}},        {100, 50, -20, 1024, 0, {0, 255, 0, 128}},
        {0, -80, 60, 512, 2047, {0, 0, 255, 0}},       {300, 200, -150, -64, 320, {10, 20, 30, 40}},
        {-250, -120, 90, 32767, -32768, {127, 129, 200, 1}}, {7, 3, -1, 33, 65, {90, 91, 92, 93}},
    };
    // Scales are fractions of 65536: 0x8000 halves s, and 0xFFFF is just below one for t.
    s.textureScaleS = 0x8000;
    s.textureScaleT = 0xFFFF;
    s.lights = {{{200, 150, 100}, {201, 151, 101}, {40, -90, 25}}, {{10, 250, 5}, {11, 249, 6}, {-127, 0, 127}}};
    s.ambient = {{30, 40, 50}, {31, 41, 51}, {0, 0, 0}};
    s.fogMultiplier = -1300;
    s.fogOffset = 2000;
    s.lookAtX[0] = 0, s.lookAtX[1] = -100, s.lookAtX[2] = 100;
    s.lookAtY[0] = 3, s.lookAtY[1] = 4, s.lookAtY[2] = 0;
    return s;
}

// Writes the scene into guest memory behind segment 3 and runs its commands through the RSP.
void load(Bench& bench, const reference::Scene& s, uint32_t geometryMode) {
    uint8_t* rdram = harness::guestMemory();
    reference::writeMatrix(rdram, SegmentBase + ProjectionAt, s.projection);
    reference::writeMatrix(rdram, SegmentBase + ModelViewAt, s.modelView);
    reference::writeViewport(rdram, SegmentBase + ViewportAt, s.viewportScale, s.viewportTranslate);
    for (size_t k = 0; k < s.lights.size(); k++) reference::writeLight(rdram, SegmentBase + LightsAt + 16 * uint32_t(k), s.lights[k]);
    // The ambient light goes into the slot right after the directional ones, here the third.
    reference::writeLight(rdram, SegmentBase + LightsAt + 16 * uint32_t(s.lights.size()), s.ambient);
    reference::writeLookAt(rdram, SegmentBase + LookAtAt, s.lookAtX);
    reference::writeLookAt(rdram, SegmentBase + LookAtAt + 16, s.lookAtY);
    for (size_t k = 0; k < s.vertices.size(); k++) reference::writeVertex(rdram, SegmentBase + VerticesAt + 16 * uint32_t(k), s.vertices[k]);

    Tessera::RSP& rsp = bench.rsp();
    // Has to come before the commands that use the segment: 0x03000100 then resolves to 0x00200000
    // + 0x100.
    rsp.setSegment(3, SegmentBase);
    rsp.loadFixedMatrix(Segmented + ProjectionAt, 0x1 | 0x2); // projection, load
    rsp.loadFixedMatrix(Segmented + ModelViewAt, 0x2);        // model-view, load
    rsp.setViewport(Segmented + ViewportAt);
    rsp.setTexture(0, 0, 1, s.textureScaleS, s.textureScaleT);
    // Runs one past the directional lights to send the ambient one too, while the count set next
    // leaves it out.
    for (size_t k = 0; k <= s.lights.size(); k++) rsp.setLight(uint8_t(k), Segmented + LightsAt + 16 * uint32_t(k));
    rsp.setLightCount(uint32_t(s.lights.size()));
    // The multiplier is negative and travels as its 16-bit pattern: -1300 is sent as 0xFAEC.
    rsp.setFog(uint16_t(s.fogMultiplier), uint16_t(s.fogOffset));
    rsp.setLookAt(0, Segmented + LookAtAt);
    rsp.setLookAt(1, Segmented + LookAtAt + 16);
    rsp.setGeometryMode(geometryMode);
    // Comes last because the vertices are recorded with the matrices, lights, fog and mode in
    // force at this point. They load from slot 4 on, so a slot number and an index into the draw
    // data differ.
    rsp.setVertices(Segmented + VerticesAt, uint32_t(s.vertices.size()), 4);
}

// Within a few float steps of the value's magnitude, or of 1 near zero.
void expectClose(double expected, float actual, double scale, const char* what, size_t index) {
    // Scale is for results that nearly cancel: a clip x close to 0 may come from terms as large as
    // w, so w sets the allowance. At a magnitude of 400 the tolerance is 0.0016.
    const double tolerance = 4e-6 * std::max({1.0, std::fabs(expected), scale});
    EXPECT_NEAR(expected, double(actual), tolerance) << what << " " << index;
}

TEST(RSPGeometry, TransformsAndScreenPositionsMatchTheReference) {
    Bench bench;
    const reference::Scene s = scene();
    const reference::Result expected = reference::compute(s);
    load(bench, s, Tessera::RSP::GeometryLighting | Tessera::RSP::GeometryFog);

    const Tessera::RSP& rsp = bench.rsp();
    for (int k = 0; k < 16; k++) expectClose(expected.modelViewProjection[k], rsp.modelViewProj[k], 1.0, "combined matrix", size_t(k));

    const Tessera::DrawData& d = bench.drawData();
    // The arrays are indexed by vertex below, so a wrong size must end the test here.
    ASSERT_EQ(d.worldIndices.size(), s.vertices.size());
    ASSERT_EQ(d.screenPositions.size(), s.vertices.size());
    for (size_t v = 0; v < s.vertices.size(); v++) {
        const reference::VertexResult& e = expected.vertices[v];
        const double clipScale = std::fabs(e.clip[3]);
        for (int lane = 0; lane < 4; lane++) expectClose(e.clip[lane], d.transformedPositions[v][lane], clipScale, "clip", v);
        // Screen positions are a quotient: allow for the clip-space rounding over w.
        for (int lane = 0; lane < 3; lane++) {
            // The smaller w is, the more a clip-space error grows in the division, so the
            // allowance widens below w = 1000. For w = 400 and a screen value of 160 it is 2e-5 x
            // 160 x 2.5 = 0.008.
            const double tolerance = 2e-5 * std::max(1.0, std::fabs(e.screen[lane])) * std::max(1.0, 1000.0 / clipScale);
            EXPECT_NEAR(e.screen[lane], double(d.screenPositions[v][lane]), tolerance) << "screen " << v << " lane " << lane;
        }
        EXPECT_EQ(d.screenPositions[v].w, 0.0f);
        for (int lane = 0; lane < 2; lane++) expectClose(e.texcoord[lane], d.texcoords[v * 2 + lane], 1.0, "texcoord", v);
        // Positions and colours are stored as received, even with lighting on, so they are
        // compared exactly.
        EXPECT_EQ(d.positions[v * 3], float(s.vertices[v].x));
        for (int c = 0; c < 4; c++) EXPECT_EQ(d.colors[v * 4 + c], s.vertices[v].rgba[c]) << "colour " << v;
        // Slots 4 to 9 refer to draw data entries 0 to 5.
        EXPECT_EQ(bench.rsp().vertexIndices[4 + v], uint32_t(v));
    }

    const Tessera::RSPViewport& viewport = d.rspViewports.back();
    for (int k = 0; k < 3; k++) {
        expectClose(expected.viewportScale[k], viewport.scale[k], 1.0, "viewport scale", size_t(k));
        expectClose(expected.viewportTranslate[k], viewport.translate[k], 1.0, "viewport translate", size_t(k));
    }
    // The world transform is the model-view itself with the extended matrices at identity.
    const Tessera::Matrix4x4& world = d.worldTransforms[d.worldIndices[0]];
    for (int k = 0; k < 16; k++) expectClose(double(s.modelView[k]) / 65536.0, world[k], 1.0, "world", size_t(k));
}

TEST(RSPGeometry, LightAndFogRecordsMatchTheReference) {
    Bench bench;
    const reference::Scene s = scene();
    const reference::Result expected = reference::compute(s);
    load(bench, s, Tessera::RSP::GeometryLighting | Tessera::RSP::GeometryFog);

    const Tessera::DrawData& d = bench.drawData();
    ASSERT_EQ(d.rspLights.size(), expected.lights.size());
    for (size_t k = 0; k < expected.lights.size(); k++) {
        for (int c = 0; c < 3; c++) {
            expectClose(expected.lights[k].direction[c], d.rspLights[k].posDir[c], 1.0, "light direction", k);
            expectClose(expected.lights[k].color[c], d.rspLights[k].col[c], 1.0, "light colour", k);
            expectClose(expected.lights[k].colorCopy[c], d.rspLights[k].colc[c], 1.0, "light colour copy", k);
        }
        EXPECT_EQ(d.rspLights[k].kc, 0u);
    }
    for (size_t v = 0; v < s.vertices.size(); v++) {
        EXPECT_EQ(d.lightCounts[v], uint8_t(expected.lights.size()));
        EXPECT_EQ(d.lightIndices[v], 0);
        // Fog indices start from one: 1 means the first record in rspFog, and 0, as in the last
        // test, means no fog.
        EXPECT_EQ(d.fogIndices[v], 1);
        EXPECT_EQ(d.lookAtIndices[v], 0);
    }
    // All six vertices share one record because the fog did not change between them.
    ASSERT_EQ(d.rspFog.size(), 1u);
    EXPECT_EQ(d.rspFog[0].mul, float(expected.fog[0]));
    EXPECT_EQ(d.rspFog[0].offset, float(expected.fog[1]));
    // The look-at vectors were loaded, but without texture generation no record is made of them.
    EXPECT_TRUE(d.rspLookAts.empty());
}

TEST(RSPGeometry, LookAtRecordAndGeneratedTexcoordsMatchTheReference) {
    Bench bench;
    const reference::Scene s = scene();
    const reference::Result expected = reference::compute(s);
    load(bench, s, Tessera::RSP::GeometryLighting | Tessera::RSP::GeometryTextureGen | Tessera::RSP::GeometryTextureGenLinear);

    const Tessera::DrawData& d = bench.drawData();
    ASSERT_EQ(d.rspLookAts.size(), 1u);
    for (int c = 0; c < 3; c++) {
        expectClose(expected.lookAtX[c], d.rspLookAts[0].x[c], 1.0, "look-at x", size_t(c));
        expectClose(expected.lookAtY[c], d.rspLookAts[0].y[c], 1.0, "look-at y", size_t(c));
    }
    for (size_t v = 0; v < s.vertices.size(); v++) {
        // The record's index sits above two flag bits, both set because generation and its linear
        // form are on: record 0 gives 0 x 4 + 1 + 2 = 3.
        EXPECT_EQ(d.lookAtIndices[v], 0 * 4 + 1 + 2) << v;
        // With generation on, the texture coordinate slots hold the scale itself, 32768 and 65535,
        // and the vertex's own s and t do not appear.
        EXPECT_EQ(d.texcoords[v * 2], float(s.textureScaleS));
        EXPECT_EQ(d.texcoords[v * 2 + 1], float(s.textureScaleT));
        EXPECT_EQ(d.fogIndices[v], 0);
    }
}

} // namespace
} // namespace rsp_geometry_test
