// The interpolation stages on the CPU: blended tiles and look-ats at the end weights, world
// transforms with and without a valid match, normal matrices against numpy, and the
// view-projection stage's aspect handling.
#include "workloads/interpolation_stages.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>

namespace interpolation_stages_test {
namespace {

using Tessera::FrameMatcher;
using Tessera::InterpolationInput;
using Tessera::Matrix4x4;
using Tessera::Workload;

// Holds the ring and both matchers as members because the input built below only points at them,
// so they have to outlive each stage call.
struct StageFixture : testing::Test {
    Workload ring[Tessera::WorkloadRingSize];
    FrameMatcher cur, prev;

    // Slot 1 matched with slot 0.
    InterpolationInput input(float weight, bool valid = true) {
        // Only slot 1 is listed for the current frame. Reassigning the match table wipes any
        // tiles, look-ats or transforms filled in earlier, so a test must call this first and fill
        // in its match afterwards.
        cur.workloadIndices = {1};
        cur.workloadMatches.assign(4, FrameMatcher::WorkloadMatch());
        cur.workloadMatches[1].valid = valid;
        cur.workloadMatches[1].prevWorkloadIndex = 0;
        InterpolationInput in;
        in.workloads = ring;
        in.curMatcher = &cur;
        in.prevMatcher = &prev;
        in.curFrameWeight = weight;
        // A previous-frame weight of zero makes the "previous" output equal the older frame
        // itself, while curFrameWeight places the current output between the two frames.
        in.prevFrameWeight = 0.0f;
        return in;
    }
};

TEST_F(StageFixture, TilesAndLookAtsAtTheEndWeights) {
    Tessera::RDPTile tile{};
    tile.uls = 10.0f;
    tile.lrt = 20.0f;
    ring[1].drawData.rdpTiles = {tile, tile};
    Tessera::RSPLookAt look{{1, 0, 0}, {0, 1, 0}};
    ring[1].drawData.rspLookAts = {look};
    for (float weight : {0.0f, 0.5f, 1.0f}) {
        InterpolationInput in = input(weight);
        auto& m = cur.workloadMatches[1];
        m.tiles.resize(2);
        m.tiles[0].valid = true;
        // The entries of previous line up with the tile's fields: index 0 is the old uls and index
        // 3 the old lrt. At weight 0.5, uls goes from 6 towards 10 and gives 8, while lrt goes
        // from 24 towards 20 and gives 22.
        m.tiles[0].previous[0] = 6.0f;
        m.tiles[0].previous[3] = 24.0f;
        m.lookAts.resize(1);
        m.lookAts[0].valid = true;
        // The delta is current minus previous, so the older x is 1 - 0.5 = 0.5. Weight 0 yields
        // 0.5, weight 0.5 yields 0.75 and weight 1 yields 1. The result is not renormalised, and
        // y, with a zero delta, stays at 1.
        m.lookAts[0].deltaX = {0.5f, 0, 0, 0};
        Tessera::TileInterpolator tiles;
        tiles.interpolate(in);
        Tessera::LookAtInterpolator lookAts;
        lookAts.interpolate(in);
        const auto& t = ring[1].drawData.rdpTilesInterpolated;
        EXPECT_EQ(t[0].uls, 6.0f + 4.0f * weight) << weight;
        EXPECT_EQ(t[0].lrt, 24.0f - 4.0f * weight) << weight;
        EXPECT_EQ(t[1].uls, 10.0f) << "an unmatched tile keeps its values";
        EXPECT_EQ(ring[1].drawData.rspLookAtsInterpolated[0].x[0], 1.0f - 0.5f * (1.0f - weight)) << weight;
        EXPECT_EQ(ring[1].drawData.rspLookAtsInterpolated[0].y[1], 1.0f);
        // No uploader yet: nothing is submitted, but the list is built.
        tiles.upload(in);
        ASSERT_EQ(tiles.uploads.size(), 1u);
        // The upload covers both tiles, including the unmatched one.
        EXPECT_EQ(tiles.uploads[0].end, 2u);
        EXPECT_EQ(tiles.uploads[0].bufferPair, &ring[1].drawBuffers.slots[17]);
    }
}

TEST_F(StageFixture, AWorkloadWithoutAValidMatchUploadsItsOwnTransforms) {
    Matrix4x4 scaled = Matrix4x4::identity();
    // Scaling x by 2 makes the inverse transpose differ from the matrix itself: the normal matrix
    // must hold 0.5 here, so returning the transform unchanged would fail.
    scaled.m[0][0] = 2.0f;
    ring[1].drawData.worldTransforms = {Matrix4x4::identity(), scaled};
    InterpolationInput in = input(0.5f, false);
    Tessera::WorldTransformInterpolator world;
    world.interpolate(in);
    world.upload(in);
    const auto& d = ring[1].drawData;
    // With no valid match no blended copy is made. The first two uploads then both read the
    // workload's own transforms, so the current and previous matrices are identical and the
    // objects show no motion.
    EXPECT_TRUE(d.worldTransformsCur.empty());
    ASSERT_EQ(d.normalTransforms.size(), 2u);
    EXPECT_EQ(d.normalTransforms[1].m[0][0], 0.5f);
    ASSERT_EQ(world.uploads.size(), 3u);
    EXPECT_EQ(world.uploads[0].data, d.worldTransforms.data());
    EXPECT_EQ(world.uploads[1].data, d.worldTransforms.data());
    EXPECT_EQ(world.uploads[2].data, d.normalTransforms.data());
    EXPECT_EQ(world.uploads[1].bufferPair, &ring[1].drawBuffers.slots[25]);

    // Matched: blended between the two frames.
    ring[0].drawData.worldTransforms = {Matrix4x4::identity()};
    // The older frame sits at x = 10 and the current one at 0, so weight 0.5 lands on 5. The
    // previous output stays at 10 because its weight is 0.
    ring[0].drawData.worldTransforms[0].m[3][0] = 10.0f;
    InterpolationInput valid = input(0.5f);
    auto& m = cur.workloadMatches[1];
    // The second entry stays unmatched, so its transform must come through unblended, still equal
    // to scaled.
    m.worldTransforms.resize(2);
    m.worldTransforms[0].matched = true;
    m.worldTransforms[0].prevIndex = 0;
    m.worldTransforms[0].interpolatePosition = true;
    m.worldTransforms[0].decompose = false;
    world.interpolate(valid);
    ASSERT_EQ(d.worldTransformsCur.size(), 2u);
    EXPECT_EQ(d.worldTransformsCur[0].m[3][0], 5.0f);
    EXPECT_EQ(d.worldTransformsPrev[0].m[3][0], 10.0f);
    EXPECT_EQ(d.worldTransformsCur[1], scaled);
    world.upload(valid);
    // The same stage object has already uploaded once, so this also shows that the list starts
    // afresh on each upload instead of growing behind the old entries.
    EXPECT_EQ(world.uploads[0].data, d.worldTransformsCur.data());
}

TEST(NormalMatrices, NearSingularTransformsGetTheIdentity) {
    Matrix4x4 flat = Matrix4x4::identity();
    flat.m[2][2] = 0.0f;
    EXPECT_EQ(Tessera::normalMatrix(flat), Matrix4x4::identity());
    Matrix4x4 tiny = Matrix4x4::identity();
    // This matrix can be inverted, but its 3x3 determinant is about 1e-15 and its inverse would
    // hold 1e5 on the diagonal. The identity is expected in place of such huge values.
    for (int r = 0; r < 3; r++) tiny.m[r][r] = 1e-5f;
    EXPECT_EQ(Tessera::normalMatrix(tiny), Matrix4x4::identity());
}

#ifdef SCIPY_PYTHON
TEST(NormalMatrices, MatchNumpysTransposedInverse) {
    std::mt19937 random(23);
    std::uniform_real_distribution<float> element(-3.0f, 3.0f);
    std::vector<Matrix4x4> matrices;
    while (matrices.size() < 200) {
        Matrix4x4 m;
        for (int k = 0; k < 16; k++) m[k] = element(random);
        // Matrices with a small determinant are drawn again, because they would hit the identity
        // fallback or magnify rounding beyond the tolerance.
        if (std::fabs(Tessera::determinant(m)) > 0.1f) matrices.push_back(m);
    }
    const std::string input = testing::TempDir() + "normal_input.bin", output = testing::TempDir() + "normal_output.bin";
    // Each matrix is 16 floats, 64 bytes. The temporary stream is destroyed at the end of the
    // statement, which flushes and closes the file before the script reads it.
    std::ofstream(input, std::ios::binary).write(reinterpret_cast<const char*>(matrices.data()), std::streamsize(matrices.size() * 64));
    const std::string command = std::string(SCIPY_PYTHON) + " " + NORMAL_MATRICES_SCRIPT + " " + input + " " + output;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::vector<Matrix4x4> expected(matrices.size());
    std::ifstream(output, std::ios::binary).read(reinterpret_cast<char*>(expected.data()), std::streamsize(expected.size() * 64));
    for (size_t i = 0; i < matrices.size(); i++) {
        const Matrix4x4 n = Tessera::normalMatrix(matrices[i]);
        // The tolerance has an absolute and a relative part: an expected 0 allows 0.001 and an
        // expected 9 allows 0.01.
        for (int k = 0; k < 16; k++) EXPECT_NEAR(n[k], expected[i][k], 1e-3f * (1.0f + std::fabs(expected[i][k]))) << i << " " << k;
    }
    std::remove(input.c_str());
    std::remove(output.c_str());
}
#endif

// One perspective projection over a 320x240 pair, with a viewport that spans it.
struct AspectFixture : StageFixture {
    void build(float viewportHalfWidth, uint8_t aspect, bool nullScissor) {
        Workload& w = ring[1];
        w.start(1);
        auto& d = w.drawData;
        Matrix4x4 projection = Matrix4x4::identity();
        projection.m[0][0] = 2.0f;
        d.projTransforms[0] = projection;
        d.viewProjTransforms[0] = projection;
        // The viewport is a half size followed by a centre. A half width of 160 around 160 covers
        // 0 to 320, the whole pair, while 159.5 covers 0.5 to 319.5.
        d.rspViewports[0] = Tessera::RSPViewport{{viewportHalfWidth, 120.0f, 1.0f}, {160.0f, 120.0f, 0.0f}};
        d.viewportOrigins[0] = 2048;
        d.transformGroups[0].aspect = aspect;
        w.addFramebufferPair(0x100000, 0, 2, 320, 0);
        w.fbPairCount = 1;
        auto& pair = w.fbPairs[0];
        // Scissor coordinates are in quarter pixels, hence the factor of 4.
        pair.scissorRect = Tessera::FixedPointRect(0, 0, 320 * 4, 240 * 4);
        pair.addProjection(0, 1);
        if (!nullScissor) pair.projections[0].scissorRect = pair.scissorRect;
        cur.perspectiveGroups = {{FrameMatcher::ProjectionRef{1, 0, 0}}};
    }
    float widened(float viewportHalfWidth, uint8_t aspect, bool nullScissor = false) {
        build(viewportHalfWidth, aspect, nullScissor);
        InterpolationInput in = input(1.0f, false);
        in.aspectRatioScale = 4.0f / 3.0f;
        Tessera::ViewProjectionInterpolator stage;
        stage.interpolate(in);
        // Only the x scale is returned. It starts at 2, so a widened projection gives 2 / (4/3) =
        // 1.5 and an untouched one gives 2.
        return ring[1].drawData.viewProjTransformsCur[0].m[0][0];
    }
};

TEST_F(AspectFixture, AutomaticAspectWidensOnlyFullWidthViewports) {
    struct Case {
        const char* label;
        float halfWidth;
        uint8_t aspect;
        bool nullScissor;
        float expected;
    };
    // Aspect 0 decides by viewport width, 1 never widens and 2 always does, except that a null
    // scissor overrides even 2.
    const Case cases[] = {
        {"as wide as the pair", 160.0f, 0, false, 1.5f},
        {"a pixel narrower", 159.5f, 0, false, 2.0f},
        {"forced", 100.0f, 2, false, 1.5f},
        {"never", 160.0f, 1, false, 2.0f},
        {"null scissor keeps the transforms", 160.0f, 2, true, 2.0f},
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(widened(c.halfWidth, c.aspect, c.nullScissor), c.expected) << c.label;
}

} // namespace
} // namespace interpolation_stages_test
