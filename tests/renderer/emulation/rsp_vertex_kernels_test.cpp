// The vertex pass gives the same bits vertex by vertex and several vertices at a time: every
// per-vertex list after the same loads, over matrices that send vertices behind the eye and past
// the float range, lights, fog, texture generation, texture scales, clip ratios, overrides, the
// three vertex formats and load sizes around the vector widths.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "emulation_harness.hpp"
#include "rsp_reference.hpp"

namespace {

using harness::Bench;
using Tessera::RSP;

// Without the Projection bit a load goes to the model-view matrix, as the second load in runLoads
// does.
constexpr uint8_t Projection = 0x1, Load = 0x2;
// Records here must not overlap: a matrix takes 64 bytes, so the forced matrix fits at ModelViewAt
// + 0x40, and lights, ambient light and look-at lie 16 bytes apart from LightsAt.
constexpr uint32_t ProjectionAt = 0x1000, ModelViewAt = 0x1100, ViewportAt = 0x1200, LightsAt = 0x1300;
constexpr uint32_t ColorsAt = 0x1400, OverridesAt = 0x2000, VerticesAt = 0x10000;
constexpr uint32_t GeometryFog = 0x00010000, GeometryLighting = 0x00020000, GeometryTextureGen = 0x00040000;
constexpr uint32_t GeometryTextureGenLinear = 0x00080000, GeometryPointLighting = 0x00400000;

// A generator of the test's guest data, the same sequence for every kernel.
struct Numbers {
    uint32_t state;
    uint32_t next() {
        state = state * 1664525u + 1013904223u;
        // The low bits of a power-of-two generator repeat after short periods, so the lowest eight
        // are dropped and 24 bits remain.
        return state >> 8;
    }
    int16_t half() { return int16_t(next()); }
    // Both ends can occur: 0 gives low and 65535 gives high.
    float between(float low, float high) { return low + (high - low) * float(next() & 0xFFFF) / 65535.0f; }
};

void storeFloatMatrix(uint32_t address, const float (&m)[16]) {
    for (int k = 0; k < 16; k++) harness::storeFloat(address + 4 * k, m[k]);
}

// Forced shares the perspective projection, then replaces the combined matrix with one that is not
// the product of the two loaded.
enum class MatrixKind { Perspective, Affine, Overflowing, Forced };

struct Case {
    MatrixKind matrices;
    uint32_t geometryMode;
    uint16_t scaleS, scaleT;
    bool overrides;
};

std::string describe(const Case& c) {
    return "matrices " + std::to_string(int(c.matrices)) + " geometry " + std::to_string(c.geometryMode) + " scales " +
           std::to_string(c.scaleS) + "/" + std::to_string(c.scaleT) + (c.overrides ? " with overrides" : "");
}

// Writes the case's guest records and runs its loads on a fresh bench with the chosen kernels.
void runLoads(Bench& bench, const Case& c) {
    // The texture scales are left out of the seed, so cases that differ only in scale load the
    // same vertices.
    Numbers numbers{0x1234567u + uint32_t(c.matrices) * 977u + c.geometryMode};
    uint8_t* rdram = harness::guestMemory();
    RSP& rsp = bench.rsp();

    // A perspective projection whose w is -z, so that vertices on both sides of the eye occur.
    const float perspective[16] = {1.5f, 0, 0, 0, 0, 2.0f, 0, 0, 0, 0, -1.01f, -1.0f, 0, 0, -2.0f, 0};
    float modelView[16] = {};
    for (float& element : modelView) element = numbers.between(-3.0f, 3.0f);
    modelView[15] = 1.0f;
    switch (c.matrices) {
    case MatrixKind::Perspective:
    case MatrixKind::Forced:
        storeFloatMatrix(ProjectionAt, perspective);
        break;
    case MatrixKind::Affine: {
        float orthographic[16] = {0.01f, 0, 0, 0, 0, 0.01f, 0, 0, 0, 0, 0.001f, 0, 0, 0, 0, 1.0f};
        // These three elements feed w. With them at zero and element 15 at 1, w stays 1 for every
        // vertex; the random values would make it vary.
        modelView[3] = modelView[7] = modelView[11] = 0.0f;
        storeFloatMatrix(ProjectionAt, orthographic);
        break;
    }
    case MatrixKind::Overflowing: {
        // Products beyond the float range: infinities, and not-a-number where they cancel.
        float huge[16] = {3e37f, 0, 0, 0, 0, -3e37f, 0, 0, 0, 0, 1e38f, 1e38f, 0, 1e38f, 0, 1.0f};
        storeFloatMatrix(ProjectionAt, huge);
        break;
    }
    }
    storeFloatMatrix(ModelViewAt, modelView);
    rsp.loadFloatMatrix(ProjectionAt, Projection | Load);
    rsp.loadFloatMatrix(ModelViewAt, Load);
    if (c.matrices == MatrixKind::Forced) {
        reference::FixedMatrix forced;
        // Elements 0, 5, 10 and 15 are the diagonal and are doubled; the others are halved.
        for (int k = 0; k < 16; k++) forced[k] = reference::toFixed(modelView[k] * (k % 5 == 0 ? 2.0 : 0.5));
        reference::writeMatrix(rdram, ModelViewAt + 0x40, forced);
        rsp.loadForcedMatrix(ModelViewAt + 0x40);
    }

    // 641 and 483 are not multiples of 4, so in quarter pixels they leave fractions, 160.25 and
    // 120.75. The negative y scale flips the picture.
    const int16_t scale[3] = {640, -480, 511}, translate[3] = {641, 483, 509};
    reference::writeViewport(rdram, ViewportAt, scale, translate);
    rsp.setViewport(ViewportAt);
    rsp.setClipRatio(2);

    reference::Light light = {{200, 100, 50}, {200, 100, 50}, {-40, 90, 17}};
    reference::writeLight(rdram, LightsAt, light);
    reference::Light ambient = {{20, 30, 40}, {20, 30, 40}, {0, 0, 0}};
    reference::writeLight(rdram, LightsAt + 16, ambient);
    rsp.setLight(0, LightsAt);
    // The ambient light sits right after the counted lights: with a count of 1 it is slot 1.
    rsp.setLight(1, LightsAt + 16);
    rsp.setLightCount(1);
    // Both values are read as signed 16-bit numbers: a multiplier of 256 and an offset of -256.
    rsp.setFog(0x0100, 0xFF00);
    const int8_t lookAt[3] = {3, -100, 20};
    reference::writeLookAt(rdram, LightsAt + 32, lookAt);
    rsp.setLookAt(0, LightsAt + 32);
    rsp.setLookAt(1, LightsAt + 32);
    rsp.clearGeometryMode(0xFFFFFFFF);
    rsp.setGeometryMode(c.geometryMode);
    rsp.setTexture(0, 0, 1, c.scaleS, c.scaleT);

    // Vertices over the whole 16-bit range, and small ones that land on the screen.
    for (uint32_t k = 0; k < 64 * 24; k += 2) {
        const int16_t value = (k / 2) % 3 == 0 ? numbers.half() : int16_t(int32_t(numbers.next() % 200) - 100);
        harness::storeHalf(VerticesAt + k, uint16_t(value));
    }
    for (uint32_t k = 0; k < 256; k++) harness::storeByte(ColorsAt + k, uint8_t(numbers.next()));
    for (uint32_t k = 0; k < 64 * 3; k++) harness::storeFloat(OverridesAt + 4 * k, numbers.between(-500.0f, 500.0f));
    // Byte 7 of a 12-byte record is its colour index. It is at most 4 * 59 = 236, so the four
    // colour bytes end at 239, inside the 256-byte table. This must follow the halfword loop,
    // which would overwrite it.
    for (uint32_t k = 0; k < 64; k++) harness::storeByte(VerticesAt + 4 + 12 * k + 7, uint8_t(4 * (numbers.next() % 60)));
    if (c.overrides) {
        rsp.setVertexOverride(true, 0, OverridesAt, VerticesAt);
        // Starting one position (12 bytes) later gives each vertex velocities that differ from its
        // position.
        rsp.setVertexOverride(true, 1, OverridesAt + 12, VerticesAt);
    }

    // Loads of every size from 1 to 17 and around 32, at slots that leave room.
    const uint32_t counts[] = {1, 2, 3, 4, 5, 7, 8, 9, 12, 15, 16, 17, 31, 32};
    uint32_t first = 0;
    for (uint32_t count : counts) {
        rsp.setVertices(VerticesAt + 16 * (count % 5), count, first);
        // A start of at most 199 keeps even a load of 32 within slot 230, so none is refused for
        // lack of slots.
        first = (first + count) % 200;
    }
    rsp.setVertexColorBase(ColorsAt);
    for (uint32_t count : {3u, 8u, 13u}) rsp.setColorIndexedVertices(VerticesAt + 4, count, 40);
    for (uint32_t count : {5u, 16u, 21u}) rsp.setExtendedVertices(VerticesAt + 8, count, 100);
}

template <class List>
bool sameBits(const List& a, const List& b) {
    // Comparing bytes lets equal not-a-number results match and tells -0 from 0, which == would
    // not. The sizes come first because memcmp reads the same length from both lists.
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(a[0])) == 0;
}

// The lists one kernel wrote that differ from the scalar ones, by name.
std::vector<std::string> differences(const Tessera::DrawData& scalar, const Tessera::DrawData& other) {
    std::vector<std::string> names;
    auto compare = [&](const char* name, const auto& a, const auto& b) {
        if (!sameBits(a, b)) names.push_back(name);
    };
    compare("positions", scalar.positions, other.positions);
    compare("positionDeltas", scalar.positionDeltas, other.positionDeltas);
    compare("texcoords", scalar.texcoords, other.texcoords);
    compare("texcoordDeltas", scalar.texcoordDeltas, other.texcoordDeltas);
    compare("colors", scalar.colors, other.colors);
    compare("viewProjIndices", scalar.viewProjIndices, other.viewProjIndices);
    compare("worldIndices", scalar.worldIndices, other.worldIndices);
    compare("fogIndices", scalar.fogIndices, other.fogIndices);
    compare("lightIndices", scalar.lightIndices, other.lightIndices);
    compare("lightCounts", scalar.lightCounts, other.lightCounts);
    compare("lookAtIndices", scalar.lookAtIndices, other.lookAtIndices);
    compare("transformedPositions", scalar.transformedPositions, other.transformedPositions);
    compare("screenPositions", scalar.screenPositions, other.screenPositions);
    compare("vertexBounds", scalar.vertexBounds, other.vertexBounds);
    compare("worldTransforms", scalar.worldTransforms, other.worldTransforms);
    return names;
}

TEST(RSPVertexKernels, EveryKernelWritesTheScalarKernelsBits) {
    // The choice outlives this test, so it is kept here and put back at the end.
    const RSP::VertexKernels fastest = RSP::vertexKernels();
    std::vector<RSP::VertexKernels> vectorKernels = {RSP::VertexKernels::Sse2};
    if (RSP::vertexKernelsSupported(RSP::VertexKernels::Avx2)) vectorKernels.push_back(RSP::VertexKernels::Avx2);

    std::vector<Case> cases;
    // Texture generation appears both with and without lighting, since it takes effect only with
    // it.
    const uint32_t modes[] = {0,
                              GeometryLighting,
                              GeometryLighting | GeometryTextureGen,
                              GeometryLighting | GeometryTextureGen | GeometryTextureGenLinear,
                              GeometryTextureGen | GeometryFog,
                              GeometryFog | GeometryLighting | GeometryPointLighting};
    // The extremes of an unsigned scale: 0x8000 and above would turn negative if a kernel widened
    // them as signed.
    const uint16_t scales[][2] = {{0x8000, 0x8000}, {0xFFFF, 0x0001}, {0x0000, 0xFFFF}};
    for (MatrixKind matrices : {MatrixKind::Perspective, MatrixKind::Affine, MatrixKind::Overflowing, MatrixKind::Forced}) {
        for (uint32_t mode : modes) {
            for (const auto& scale : scales) cases.push_back({matrices, mode, scale[0], scale[1], false});
        }
        // Overrides run once per matrix kind, which makes 4 * (6 * 3 + 1) = 76 cases.
        cases.push_back({matrices, GeometryFog, 0x4000, 0xC000, true});
    }

    for (const Case& c : cases) {
        ASSERT_TRUE(RSP::setVertexKernels(RSP::VertexKernels::Scalar));
        Bench scalar;
        runLoads(scalar, c);
        // The plain loads give 162 vertices, the colour-indexed ones 24 and the extended ones 42,
        // 228 in all. The check stops two nearly empty runs from passing as equal.
        ASSERT_GT(scalar.drawData().vertexCount(), 200u);
        for (RSP::VertexKernels kernels : vectorKernels) {
            ASSERT_TRUE(RSP::setVertexKernels(kernels));
            Bench bench;
            runLoads(bench, c);
            EXPECT_EQ(differences(scalar.drawData(), bench.drawData()), std::vector<std::string>())
                << describe(c) << " with kernels " << int(kernels);
            EXPECT_EQ(std::memcmp(scalar.rsp().vertexIndices, bench.rsp().vertexIndices, sizeof(bench.rsp().vertexIndices)), 0)
                << describe(c);
        }
    }
    RSP::setVertexKernels(fastest);
}

TEST(RSPVertexKernels, TheChoiceFollowsTheCPU) {
    EXPECT_TRUE(RSP::vertexKernelsSupported(RSP::VertexKernels::Scalar));
    EXPECT_TRUE(RSP::vertexKernelsSupported(RSP::VertexKernels::Sse2));
    const RSP::VertexKernels fastest = RSP::vertexKernels();
    // This holds only while nothing has left another choice in place, hence the restoring at the
    // end of both tests.
    EXPECT_EQ(fastest, RSP::vertexKernelsSupported(RSP::VertexKernels::Avx2) ? RSP::VertexKernels::Avx2 : RSP::VertexKernels::Sse2);
    EXPECT_EQ(RSP::setVertexKernels(RSP::VertexKernels::Avx2), RSP::vertexKernelsSupported(RSP::VertexKernels::Avx2));
    RSP::setVertexKernels(fastest);
}

} // namespace
