// Vertex loading and the per-vertex draw data: slot limits, the forced matrix, overrides,
// colour-indexed and extended vertices, vertex modification, lights, fog, look-at and viewports.
#include <gtest/gtest.h>

#include <cmath>

#include "emulation/matrix_math.hpp"
#include "emulation_harness.hpp"
#include "rsp_reference.hpp"

namespace {

using harness::Bench;
using Tessera::Matrix4x4;
using Tessera::RSP;

constexpr uint8_t Projection = 0x1, Load = 0x2;
constexpr uint32_t VerticesAt = 0x10000;

// Values that are multiples of 1/65536 survive the fixed-point format exactly, which is why some
// tests below can compare whole matrices with ==.
void storeMatrix(uint32_t address, const Matrix4x4& m) {
    reference::FixedMatrix fixed;
    for (int k = 0; k < 16; k++) fixed[k] = reference::toFixed(m[k]);
    reference::writeMatrix(harness::guestMemory(), address, fixed);
}

void storeVertices(uint32_t address, uint32_t count) {
    for (uint32_t k = 0; k < count; k++) {
        // The index can be read back from most fields: vertex 3 is at (3, 6, -3) with s = 96, t =
        // 64 and a first colour byte of 3. That byte wraps to 0 at vertex 256.
        reference::Vertex v = {int16_t(k), int16_t(2 * k), int16_t(-int32_t(k)), int16_t(32 * k), 64, {uint8_t(k), 1, 2, 3}};
        reference::writeVertex(harness::guestMemory(), address + 16 * k, v);
    }
}

// Identity projection and model-view, loaded from guest memory.
void loadIdentityMatrices(Bench& bench) {
    storeMatrix(0x1000, Matrix4x4::identity());
    bench.rsp().loadFixedMatrix(0x1000, Projection | Load);
    bench.rsp().loadFixedMatrix(0x1000, Load);
}

TEST(RSPVertices, LoadsMustFitTheTwoHundredFiftySixSlots) {
    struct Case {
        uint32_t count, first;
        bool accepted;
    };
    // The rule is first + count <= 256: 224 + 32 fits and 224 + 33 does not. A load that does not
    // fit is dropped whole, not cut short.
    const Case cases[] = {{32, 224, true}, {33, 224, false}, {1, 255, true}, {1, 256, false}, {256, 0, true}, {257, 0, false}};
    for (const Case& c : cases) {
        Bench bench;
        // One vertex more than there are slots, so that the load of 257 has real source data too.
        storeVertices(VerticesAt, 257);
        bench.rsp().setVertices(VerticesAt, c.count, c.first);
        EXPECT_EQ(bench.drawData().worldIndices.size(), c.accepted ? c.count : 0u) << c.count << " at " << c.first;
    }
}

TEST(RSPVertices, ALoadClearsTheUsedBitsOfItsSlotsOnly) {
    struct Case {
        uint32_t count, first;
    };
    // The bits lie in 64-bit words, and the ranges try their edges: 30 to 99 crosses from word 0
    // to word 1, 64 to 127 is exactly one word, 100 to 227 has a full word between two partial
    // ones, and 253 to 255 ends at the last bit.
    const Case cases[] = {{1, 0}, {70, 30}, {64, 64}, {128, 100}, {256, 0}, {3, 253}};
    for (const Case& c : cases) {
        Bench bench;
        loadIdentityMatrices(bench);
        storeVertices(VerticesAt, 256);
        RSP& rsp = bench.rsp();
        // With every bit set beforehand, both a missed clear and one outside the range show up.
        for (uint64_t& word : rsp.vertexUsed) word = ~uint64_t(0);
        rsp.setVertices(VerticesAt, c.count, c.first);
        for (uint32_t slot = 0; slot < RSP::SlotCount; slot++) {
            const bool loaded = slot >= c.first && slot < c.first + c.count;
            // Slot 99, for example, is bit 35 of word 1.
            EXPECT_EQ((rsp.vertexUsed[slot / 64] >> (slot % 64)) & 1, loaded ? 0u : 1u) << c.count << " at " << c.first << ", slot " << slot;
        }
    }
}

TEST(RSPVertices, EveryPerVertexListGrowsByOneRecordPerVertex) {
    Bench bench;
    loadIdentityMatrices(bench);
    storeVertices(VerticesAt, 5);
    // The first load closes the waiting draw call before its projection; the second needs none.
    bench.pendTriangles(1);
    bench.rsp().setVertices(VerticesAt, 5, 10);
    bench.pendTriangles(1);
    bench.rsp().setVertices(VerticesAt, 3, 0);
    const Tessera::DrawData& d = bench.drawData();
    // Five vertices and three; the factors below are the values per vertex, such as three for a
    // position and four for a colour.
    const size_t n = 8;
    EXPECT_EQ(d.positions.size(), 3 * n);
    EXPECT_EQ(d.positionDeltas.size(), 3 * n);
    EXPECT_EQ(d.texcoords.size(), 2 * n);
    EXPECT_EQ(d.texcoordDeltas.size(), 2 * n);
    EXPECT_EQ(d.colors.size(), 4 * n);
    for (size_t size : {d.viewProjIndices.size(), d.worldIndices.size(), d.fogIndices.size(), d.lightIndices.size(),
                        d.lightCounts.size(), d.lookAtIndices.size(), d.transformedPositions.size(), d.screenPositions.size()}) {
        EXPECT_EQ(size, n);
    }
    // Slots and records are numbered apart: slot 10 holds record 0, and slot 0, loaded second,
    // holds record 5.
    EXPECT_EQ(bench.rsp().vertexIndices[10], 0u);
    EXPECT_EQ(bench.rsp().vertexIndices[14], 4u);
    EXPECT_EQ(bench.rsp().vertexIndices[0], 5u);
    // One world transform and one projection for both loads.
    EXPECT_EQ(d.worldTransforms.size(), 2u);
    EXPECT_EQ(d.viewProjTransforms.size(), 2u);
    EXPECT_EQ(bench.workload().fbPairs[0].projectionCount, 1u);
    // Only the first load flushes; the triangle pended after it is still waiting.
    EXPECT_EQ(bench.flushes(), 1u);
}

TEST(RSPVertices, AForcedMatrixRecordsTheModelViewItImplies) {
    Bench bench;
    RSP& rsp = bench.rsp();
    Matrix4x4 projection = Matrix4x4::identity();
    projection.m[0][0] = 2.0f;
    projection.m[3][1] = 3.0f;
    Matrix4x4 forced = Matrix4x4::identity();
    forced.m[1][1] = 4.0f;
    forced.m[3][0] = 6.0f;
    storeMatrix(0x1000, projection);
    storeMatrix(0x1040, forced);
    storeVertices(VerticesAt, 1);
    rsp.loadFixedMatrix(0x1000, Projection | Load);
    rsp.setVertices(VerticesAt, 1, 0);
    rsp.loadForcedMatrix(0x1040);
    rsp.setVertices(VerticesAt, 1, 1);
    const Tessera::DrawData& d = bench.drawData();
    // Multiplying the implied model-view by the projection must give the forced matrix back. Here
    // the forced x translation of 6 becomes 3, because the projection doubles x, and y becomes -3,
    // to cancel the 3 the projection adds.
    const Matrix4x4 implied = Tessera::multiply(forced, Tessera::inverse(projection));
    EXPECT_LT(Tessera::matrixDifference(d.worldTransforms[d.worldIndices[1]], implied), 1e-5f);
    EXPECT_EQ(rsp.modelViewProj, forced);
    EXPECT_TRUE(rsp.projectionInverseValid);

    // The inverse is kept until the projection changes.
    rsp.projectionInverseStack[0] = Matrix4x4::identity();
    rsp.loadForcedMatrix(0x1040);
    rsp.setVertices(VerticesAt, 1, 2);
    EXPECT_EQ(d.worldTransforms[d.worldIndices[2]], forced);
    // The same projection loaded again still drops the kept inverse, so the right result returns.
    rsp.loadFixedMatrix(0x1000, Projection | Load);
    rsp.loadForcedMatrix(0x1040);
    rsp.setVertices(VerticesAt, 1, 3);
    EXPECT_LT(Tessera::matrixDifference(d.worldTransforms[d.worldIndices[3]], implied), 1e-5f);
}

// A slot whose used bit is set gets a new record at the end, and the slot then points to it;
// otherwise its record is changed in place. Triangles already recorded keep what they drew with.
TEST(RSPVertices, ModifyingAVertexATriangleUsesChangesACopy) {
    struct Case {
        uint32_t where;
        uint32_t value;
    };
    // The first four are colour, texture coordinates, screen x and y, and screen z. The last,
    // 0x20, changes no value, though a used vertex is still copied for it.
    const Case cases[] = {{0x10, 0x11223344}, {0x14, 0xFFE00040}, {0x18, 0xFFFC0010}, {0x1C, 0x80000000}, {0x20, 1}};
    for (const Case& c : cases) {
        for (bool used : {false, true}) {
            Bench bench;
            loadIdentityMatrices(bench);
            storeVertices(VerticesAt, 3);
            // Lighting and fog are on so that the colour case can show them being turned off for
            // the vertex.
            bench.rsp().setGeometryMode(RSP::GeometryLighting | RSP::GeometryFog);
            bench.rsp().setVertices(VerticesAt, 3, 0);
            if (used) bench.rsp().vertexUsed[0] |= 0x2; // a triangle referenced slot 1
            // A full copy, because the lists themselves change in the next call.
            const Tessera::DrawData before = bench.drawData();
            bench.rsp().modifyVertex(1, c.where, c.value);

            const Tessera::DrawData& d = bench.drawData();
            // Three vertices fill records 0 to 2, so a copy becomes record 3, while a change in
            // place stays in record 1.
            const size_t n = used ? 3 : 1;
            EXPECT_EQ(bench.rsp().vertexIndices[1], uint32_t(n)) << c.where;
            EXPECT_EQ(d.worldIndices.size(), used ? 4u : 3u);
            // No triangle refers to the new copy yet, so a second change can be made in place.
            EXPECT_EQ(bench.rsp().vertexUsed[0] & 0x2, 0u);
            if (used) {
                // The record the triangle holds is untouched.
                EXPECT_EQ(d.colors[4], before.colors[4]);
                EXPECT_EQ(d.screenPositions[1], before.screenPositions[1]);
                EXPECT_EQ(d.texcoords[2], before.texcoords[2]);
            }
            switch (c.where) {
            case 0x10:
                EXPECT_EQ(d.colors[n * 4], 0x11);
                EXPECT_EQ(d.colors[n * 4 + 3], 0x44);
                // The new colour is final: with fog and light count at zero, neither is applied
                // over it.
                EXPECT_EQ(d.fogIndices[n], 0);
                EXPECT_EQ(d.lightCounts[n], 0);
                break;
            case 0x14:
                // The halves are signed with 32 steps to the unit: 0xFFE0 is -32, giving -1, and
                // 0x0040 is 64, giving 2.
                EXPECT_EQ(d.texcoords[n * 2], -1.0f);
                EXPECT_EQ(d.texcoords[n * 2 + 1], 2.0f);
                break;
            case 0x18:
                // Screen positions are signed quarter pixels: 0xFFFC is -4, giving -1, and 0x0010
                // is 16, giving 4.
                EXPECT_EQ(d.screenPositions[n].x, -1.0f);
                EXPECT_EQ(d.screenPositions[n].y, 4.0f);
                ASSERT_EQ(d.modifyPositions.size(), 2u);
                // Each change adds a pair: twice the record number, plus one for z, and then the
                // raw word. Record 3 gives 6 for x and y and 7 for z.
                EXPECT_EQ(d.modifyPositions[0], uint32_t(2 * n));
                EXPECT_EQ(d.modifyPositions[1], c.value);
                break;
            case 0x1C:
                // The word is unsigned with 16 fraction bits; read as signed it would give -32768.
                EXPECT_EQ(d.screenPositions[n].z, 32768.0f);
                ASSERT_EQ(d.modifyPositions.size(), 2u);
                EXPECT_EQ(d.modifyPositions[0], uint32_t(2 * n + 1));
                break;
            default:
                EXPECT_TRUE(d.modifyPositions.empty());
                EXPECT_EQ(d.colors[n * 4], before.colors[4]);
            }
        }
    }
}

TEST(RSPVertices, ModifyingASlotWithNoRecordInTheWorkloadDoesNothing) {
    Bench bench;
    // The slot points to record 40 while the lists are empty, so using it would go past their
    // ends. Slot 300 below is outside the slots themselves.
    bench.rsp().vertexIndices[7] = 40;
    bench.rsp().modifyVertex(7, 0x10, 0xFFFFFFFF);
    bench.rsp().modifyVertex(300, 0x10, 0xFFFFFFFF);
    EXPECT_TRUE(bench.drawData().colors.empty());
}

TEST(RSPVertices, LightSetsAreRecordedOncePerChange) {
    Bench bench;
    loadIdentityMatrices(bench);
    storeVertices(VerticesAt, 2);
    RSP& rsp = bench.rsp();
    rsp.setLightCount(2);
    rsp.setGeometryMode(RSP::GeometryLighting);
    rsp.setVertices(VerticesAt, 1, 0);
    rsp.setVertices(VerticesAt, 1, 1); // no change: the same set
    const Tessera::DrawData& d = bench.drawData();
    // A set is the counted lights plus the ambient one, hence three for a count of 2.
    EXPECT_EQ(d.rspLights.size(), 3u);
    EXPECT_EQ(d.lightCounts[0], 3);
    EXPECT_EQ(d.lightCounts[1], 3);
    EXPECT_EQ(d.lightIndices[1], 0);
    rsp.setLightColor(1, 0x80402000);
    rsp.setVertices(VerticesAt, 1, 0);
    EXPECT_EQ(d.rspLights.size(), 6u);
    // The second set starts after the first, at 3, so light 1 of it is entry 4. Its colour word
    // gives red 0x80 = 128 and blue 0x20 = 32.
    EXPECT_EQ(d.lightIndices[2], 3);
    EXPECT_FLOAT_EQ(d.rspLights[4].col[0], 128.0f / 255.0f);
    EXPECT_FLOAT_EQ(d.rspLights[4].colc[2], 32.0f / 255.0f);
    rsp.clearGeometryMode(RSP::GeometryLighting);
    rsp.setVertices(VerticesAt, 1, 0);
    // Without lighting the count is zero, whatever lights are set.
    EXPECT_EQ(d.lightCounts[3], 0);
}

TEST(RSPVertices, LightSlotsAndCountsStayInsideTheEightRecords) {
    Bench bench;
    RSP& rsp = bench.rsp();
    harness::storeWord(0x2000, 0xFFFFFFFF);
    rsp.setLight(8, 0x2000);
    rsp.setLightColor(200, 0x12345678);
    // Slots end at 7, so neither call may change a light or mark the set as changed.
    EXPECT_FALSE(rsp.lightsChanged);
    rsp.setLightCount(9);
    // A count that is too large is lowered to the limit, not ignored; with the ambient light
    // added, the set fills all eight records.
    EXPECT_EQ(rsp.lightCount, RSP::MaxLights);
    loadIdentityMatrices(bench);
    storeVertices(VerticesAt, 1);
    rsp.setGeometryMode(RSP::GeometryLighting);
    rsp.setVertices(VerticesAt, 1, 0);
    EXPECT_EQ(bench.drawData().rspLights.size(), 8u);
    EXPECT_EQ(bench.drawData().lightCounts[0], 8);
}

TEST(RSPVertices, PointLightsNeedTheFamilyAndTheGeometryBit) {
    struct Case {
        bool familyPointLighting;
        bool geometryBit;
        bool point;
    };
    for (const Case c : {Case{false, true, false}, Case{true, false, false}, Case{true, true, true}}) {
        Bench bench;
        bench.gbi.pointLighting = c.familyPointLighting ? 1 : 0;
        // Colour, kc 5, second colour, kl 6, position (100, -200, 300), kq 7.
        const uint8_t light[16] = {10, 20, 30, 5, 11, 21, 31, 6, 0, 100, 0xFF, 0x38, 0x01, 0x2C, 7, 0};
        for (uint32_t k = 0; k < 16; k++) harness::storeByte(0x2000 + k, light[k]);
        RSP& rsp = bench.rsp();
        rsp.setLight(0, 0x2000);
        rsp.setLightCount(1);
        loadIdentityMatrices(bench);
        storeVertices(VerticesAt, 1);
        rsp.setGeometryMode(RSP::GeometryLighting | (c.geometryBit ? RSP::GeometryPointLighting : 0));
        rsp.setVertices(VerticesAt, 1, 0);
        const Tessera::RSPLight& recorded = bench.drawData().rspLights[0];
        if (c.point) {
            EXPECT_EQ(recorded.posDir[0], 100.0f);
            EXPECT_EQ(recorded.posDir[1], -200.0f);
            EXPECT_EQ(recorded.posDir[2], 300.0f);
            EXPECT_EQ(recorded.kc, 5u);
            EXPECT_EQ(recorded.kl, 6u);
            EXPECT_EQ(recorded.kq, 7u);
        } else {
            // The direction bytes 8-10 as signed values, no attenuation.
            EXPECT_EQ(recorded.posDir[0], 0.0f);
            EXPECT_EQ(recorded.posDir[1], 100.0f);
            EXPECT_EQ(recorded.posDir[2], -1.0f);
            EXPECT_EQ(recorded.kc, 0u);
            EXPECT_EQ(recorded.kq, 0u);
        }
    }
}

TEST(RSPVertices, LookAtAndFogSettersStoreTheirValues) {
    Bench bench;
    RSP& rsp = bench.rsp();
    harness::storeByte(0x2000 + 10, uint8_t(-5));
    rsp.setLookAt(0, 0x2000);
    // The direction (0, 0, -5) is scaled to length one.
    EXPECT_EQ(rsp.lookAtX[2], -1.0f);
    EXPECT_EQ(rsp.lookAtX[0], 0.0f);
    rsp.setLookAt(1, 0x2100);
    // A zero direction has no length to divide by and stays zero instead of becoming not-a-number.
    EXPECT_EQ(rsp.lookAtY[0], 0.0f);
    EXPECT_EQ(rsp.lookAtY[2], 0.0f);
    // Only the low 16 bits count, as signed values: 0xFFFF is -1, and 0x12340100 leaves 0x0100 =
    // 256.
    rsp.setFog(0xFFFF, 0x12340100);
    EXPECT_EQ(rsp.fogMultiplier, -1.0f);
    EXPECT_EQ(rsp.fogOffset, 256.0f);
}

TEST(RSPVertices, TextureGenerationNeedsLighting) {
    Bench bench;
    loadIdentityMatrices(bench);
    storeVertices(VerticesAt, 2);
    RSP& rsp = bench.rsp();
    rsp.setTexture(0, 0, 1, 0x8000, 0x4000);
    rsp.setGeometryMode(RSP::GeometryTextureGen);
    rsp.setVertices(VerticesAt, 2, 0);
    const Tessera::DrawData& d = bench.drawData();
    EXPECT_EQ(d.lookAtIndices[1], 0);
    // The divisor is 65536 * 32: the scale is a fraction of 65536 and coordinates have 32 steps
    // per texel. Vertex 1 has s = 32 at half scale, which gives 0.5.
    EXPECT_FLOAT_EQ(d.texcoords[2], 32.0f * 0x8000 / 2097152.0f);
    EXPECT_FLOAT_EQ(d.texcoords[3], 64.0f * 0x4000 / 2097152.0f);
    EXPECT_TRUE(d.rspLookAts.empty());
}

TEST(RSPVertices, OverridesReplacePositionsAndVelocitiesFromFloatBuffers) {
    Bench bench;
    loadIdentityMatrices(bench);
    storeVertices(VerticesAt, 4);
    // Floats for the vertex buffer starting at VerticesAt; the load starts at its third vertex.
    for (uint32_t k = 0; k < 12; k++) {
        harness::storeFloat(0x20000 + 4 * k, 100.0f + float(k));
        harness::storeFloat(0x30000 + 4 * k, -float(k));
    }
    RSP& rsp = bench.rsp();
    rsp.setVertexOverride(true, 0, 0x20000, VerticesAt);
    rsp.setVertexOverride(true, 1, 0x30000, VerticesAt);
    rsp.setVertexOverride(true, 2, 0x40000, VerticesAt); // only two override slots
    rsp.setVertices(VerticesAt + 32, 2, 0);
    const Tessera::DrawData& d = bench.drawData();
    // The load starts 32 bytes, or two vertices, after the base, so it reads from float 6: x is
    // 106, and z of the next vertex is float 11.
    EXPECT_EQ(d.positions[0], 106.0f);
    EXPECT_EQ(d.positions[5], 111.0f);
    EXPECT_EQ(d.positionDeltas[0], -6.0f);
    // The overridden positions are what is transformed.
    EXPECT_EQ(d.transformedPositions[1].x, 109.0f);

    // A base above the load would wrap the index: that load keeps its own values.
    rsp.setVertexOverride(true, 0, 0x20000, VerticesAt + 64);
    rsp.setVertexOverride(false, 1, 0, 0);
    rsp.setVertices(VerticesAt, 1, 2);
    EXPECT_EQ(d.positions[6], 0.0f);
    // Floats that would leave guest memory: the same.
    bench.state.setRDRAMDirectAddressing(true);
    // Eight bytes before the end of the window cannot hold a 12-byte position.
    rsp.setVertexOverride(true, 0, 0x80000000u | (Tessera::RDRAMWindowSize - 8), VerticesAt);
    rsp.setVertices(VerticesAt + 16, 1, 3);
    EXPECT_EQ(d.positions[9], 1.0f);
}

TEST(RSPVertices, ColourIndexedVerticesTakeTheirColourWordAsGuestBytes) {
    Bench bench;
    loadIdentityMatrices(bench);
    RSP& rsp = bench.rsp();
    EXPECT_EQ(rsp.setVertexColorBase(0x5000), 0x5000u);
    for (uint32_t k = 0; k < 8; k++) harness::storeByte(0x5000 + k, uint8_t(0xA0 + k));
    // x, y, z, flag, colour index 3 (not a word boundary), s, t.
    const uint8_t vertex[12] = {0, 1, 0, 2, 0, 3, 0, 3, 0, 64, 0, 32};
    for (uint32_t k = 0; k < 12; k++) harness::storeByte(0x6004 + k, vertex[k]);
    rsp.setTexture(0, 0, 1, 0xFFFF, 0xFFFF);
    rsp.setColorIndexedVertices(0x6004, 1, 0); // masked with 0xFFFFFC: stays at 0x6004
    const Tessera::DrawData& d = bench.drawData();
    ASSERT_EQ(d.colors.size(), 4u);
    // Index 3 is a byte offset, so the colour is bytes 0x5003 to 0x5006, across two words.
    EXPECT_EQ(d.colors[0], 0xA3);
    EXPECT_EQ(d.colors[3], 0xA6);
    EXPECT_EQ(d.positions[1], 2.0f);
    // A colour table that would leave guest memory skips the load.
    bench.state.setRDRAMDirectAddressing(true);
    rsp.setVertexColorBase(0x80000000u | (Tessera::RDRAMWindowSize - 4));
    rsp.setColorIndexedVertices(0x6004, 1, 0);
    // The size stays at the first load's four bytes: the skipped load appends nothing.
    EXPECT_EQ(d.colors.size(), 4u);
}

TEST(RSPVertices, ExtendedVerticesCarryTheirMotion) {
    Bench bench;
    loadIdentityMatrices(bench);
    // Halves 0 to 2 are the position and halves 8 to 10 the previous one. The motion is current
    // minus previous: 10 - 4 = 6, 20 - 25 = -5 and 30 - 33 = -3.
    const int16_t halves[12] = {10, 20, 30, 0, 0, 0, 0, 0, 4, 25, 33, 0};
    for (uint32_t k = 0; k < 12; k++) harness::storeHalf(0x7000 + 2 * k, uint16_t(halves[k]));
    bench.rsp().setExtendedVertices(0x7000, 1, 0);
    const Tessera::DrawData& d = bench.drawData();
    ASSERT_EQ(d.positionDeltas.size(), 3u);
    EXPECT_EQ(d.positionDeltas[0], 6.0f);
    EXPECT_EQ(d.positionDeltas[1], -5.0f);
    EXPECT_EQ(d.positionDeltas[2], -3.0f);
    EXPECT_EQ(d.texcoordDeltas.size(), 2u);
}

TEST(RSPViewports, GuestViewportsBecomeScaleAndTranslate) {
    struct Case {
        uint16_t origin;
        float translateX;
    };
    // An origin shifts x by that many 1024ths of the colour image width: 1024 adds 320 to 160. The
    // value 0x800 is the exception and leaves x alone; as a fraction it would add 640.
    for (const Case c : {Case{0x800, 160.0f}, Case{0, 160.0f}, Case{1024, 480.0f}}) {
        Bench bench;
        // The width of 320 must be known before the viewport is set, since the origin is measured
        // against it.
        bench.rsp().setColorImage(0, 2, 320, 0x100000);
        const int16_t scale[3] = {640, 480, 511}, translate[3] = {640, 480, 511};
        reference::writeViewport(harness::guestMemory(), 0x3000, scale, translate);
        bench.rsp().setViewportAligned(0x3000, c.origin, 0, 0);
        const Tessera::RSPViewport& v = bench.rsp().viewportTop();
        // Guest x and y are quarter pixels, so 640 becomes 160 and 480 becomes 120; z is divided
        // by 1024.
        EXPECT_EQ(v.scale[0], 160.0f);
        EXPECT_EQ(v.scale[1], 120.0f);
        EXPECT_FLOAT_EQ(v.scale[2], 511.0f / 1024.0f);
        EXPECT_EQ(v.translate[0], c.translateX) << c.origin;
        EXPECT_EQ(v.translate[1], 120.0f);
        EXPECT_EQ(bench.rsp().viewportOrigins[0], c.origin);
    }
}

TEST(RSPViewports, ClipRatiosKeepToTheirFourEntries) {
    Bench bench;
    RSP& rsp = bench.rsp();
    rsp.setClipRatio(2);
    EXPECT_EQ(rsp.clipRatios[0], 2);
    EXPECT_EQ(rsp.clipRatios[1], 2);
    EXPECT_EQ(rsp.clipRatios[2], -2);
    EXPECT_EQ(rsp.clipRatios[3], -2);
    // Lowered by hand, so that the refused index 4 can be seen to leave it alone.
    rsp.viewportChanged = false;
    rsp.setClipRatioComponent(4, 9);
    EXPECT_FALSE(rsp.viewportChanged);
    for (int16_t ratio : rsp.clipRatios) EXPECT_NE(ratio, 9);
    rsp.setClipRatioComponent(0x103, 9); // the index is taken modulo 256: 3
    EXPECT_EQ(rsp.clipRatios[3], 9);
    rsp.setClipRatioComponent(3, 0xFFF9);
    // The ratio is a signed 16-bit value: 0xFFF9 is -7.
    EXPECT_EQ(rsp.clipRatios[3], -7);
    EXPECT_TRUE(rsp.viewportChanged);
}

TEST(RSPViewports, ProjectionsAreRecordedOncePerChange) {
    Bench bench;
    loadIdentityMatrices(bench);
    storeVertices(VerticesAt, 1);
    RSP& rsp = bench.rsp();
    rsp.setVertices(VerticesAt, 1, 0);
    rsp.setVertices(VerticesAt, 1, 0);
    Tessera::DrawData& d = bench.drawData();
    // Index 0 is taken before the first load, so the one projection of both loads is entry 1, with
    // its clip ratios beside it.
    EXPECT_EQ(d.viewProjTransforms.size(), 2u);
    EXPECT_EQ(d.viewProjIndices[1], 1);
    EXPECT_EQ(d.viewportClipRatios.size(), 2u);
    // The address map names the projection's matrix for its transform.
    EXPECT_EQ(bench.workload().transformAddressMap.count(0x1000), 2u); // the projection and the model-view
    // A pushed viewport equals the old one: nothing new; a pop records again.
    rsp.pushViewport();
    rsp.setVertices(VerticesAt, 1, 0);
    EXPECT_EQ(d.viewProjTransforms.size(), 2u);
    rsp.popViewport();
    rsp.setVertices(VerticesAt, 1, 0);
    // The pop counts as a change even though the values are equal, so the next load records entry
    // 2 and a second projection that points to it.
    EXPECT_EQ(d.viewProjTransforms.size(), 3u);
    EXPECT_EQ(bench.workload().fbPairs[0].projectionCount, 2u);
    EXPECT_EQ(bench.workload().fbPairs[0].projections[1].transformIndex, 2u);
    EXPECT_EQ(bench.workload().fbPairs[0].projections[1].type, 2u);
}

} // namespace
