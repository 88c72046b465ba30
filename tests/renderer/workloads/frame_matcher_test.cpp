// Frame matching on small hand-built workloads: pairing with an identical or moved copy, ids and
// draw-call order, grouping tolerance, texture-coordinate wrapping, tiles and the cost limit.
#include "workloads/frame_matcher.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using Tessera::DrawCall;
using Tessera::FrameMatcher;
using Tessera::Matrix4x4;
using Tessera::TransformGroup;
using Tessera::Workload;

Matrix4x4 translation(float x, float y, float z) {
    Matrix4x4 m = Matrix4x4::identity();
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    return m;
}

struct Scene {
    uint32_t transforms = 3;
    uint32_t verticesPerTransform = 4;
    float offset = 0.0f;     // added to every world transform's and vertex's x
    float texcoordShift = 0.0f;
    uint32_t groupId = 0x10; // 0xFFFFFFFF: order only
    uint8_t order = 0;
    uint8_t tc = 0;
    uint8_t tile = 0;
    bool reversedDrawCalls = false;
};

// One pair, one perspective projection, one draw call per world transform with one tile each.
void build(Workload& w, const Scene& s) {
    w.start(1);
    auto& d = w.drawData;
    d.transformGroups.resize(1);
    for (uint32_t t = 0; t < s.transforms; t++) {
        TransformGroup g;
        g.id = (s.groupId == 0xFFFFFFFFu || s.groupId == 0) ? s.groupId : s.groupId + t;
        g.order = s.order;
        g.vert = 1;
        g.tc = s.tc;
        g.tile = s.tile;
        d.transformGroups.push_back(g);
    }
    d.worldTransforms.clear();
    d.worldTransformGroups.clear();
    d.worldTransformVertexStarts.clear();
    for (uint32_t t = 0; t < s.transforms; t++) {
        d.worldTransforms.push_back(translation(10.0f * t + s.offset, 0, 0));
        d.worldTransformGroups.push_back(t + 1);
        d.worldTransformVertexStarts.push_back(uint32_t(d.worldIndices.size()));
        for (uint32_t v = 0; v < s.verticesPerTransform; v++) {
            d.positions.insert(d.positions.end(), {float(v) + s.offset, float(t), 0.0f});
            d.positionDeltas.insert(d.positionDeltas.end(), {0, 0, 0});
            d.texcoords.insert(d.texcoords.end(), {float(v) + s.texcoordShift, 0.0f});
            d.texcoordDeltas.insert(d.texcoordDeltas.end(), {0, 0});
            d.worldIndices.push_back(uint16_t(t));
            d.lookAtIndices.push_back(0);
        }
        Tessera::RDPTile tile{};
        tile.masks = 5;
        tile.maskt = 5;
        tile.uls = s.offset;
        d.rdpTiles.push_back(tile);
        d.drawTiles.emplace_back();
    }
    w.addFramebufferPair(0x100000, 0, 2, 320, 0x200000);
    auto& pair = w.fbPairs[0];
    pair.addProjection(0, 1);
    for (uint32_t k = 0; k < s.transforms; k++) {
        const uint32_t t = s.reversedDrawCalls ? s.transforms - 1 - k : k;
        DrawCall dc;
        dc.worldTransformStart = uint16_t(t);
        dc.worldTransformEnd = uint16_t(t);
        dc.triangleCount = 1;
        dc.tileStart = t;
        dc.tileCount = 1;
        dc.otherModeL = t; // each draw call keys differently
        pair.projections[0].addDrawCall(dc);
        pair.drawCallCount++;
    }
    w.fbPairCount = 1;
}

class Matching : public testing::Test {
protected:
    Workload ring[Tessera::WorkloadRingSize];
    FrameMatcher matchers[3];
    bool velocities = false, tilesChanged = false, lookAtsChanged = false;

    // Slot 0 is the previous frame, slot 1 the current one. The previous one was itself matched
    // with an empty frame in slot 3 (which builds its id table), as in the queue's flow.
    void run() {
        ring[3].start(0);
        const uint32_t e = 3, p = 0, c = 1;
        matchers[2].groupProjections(ring, &e, 1);
        matchers[0].groupProjections(ring, &p, 1);
        matchers[0].matchFrames(nullptr, ring, matchers[2], nullptr, velocities, tilesChanged, lookAtsChanged);
        matchers[1].groupProjections(ring, &c, 1);
        matchers[1].matchFrames(nullptr, ring, matchers[0], nullptr, velocities, tilesChanged, lookAtsChanged);
    }
    const FrameMatcher::WorkloadMatch& match(const Scene& previous, const Scene& current) {
        build(ring[0], previous);
        build(ring[1], current);
        run();
        return matchers[1].workloadMatches[1];
    }
};

TEST_F(Matching, ACopyPairsEverythingWithItselfAndMovesNothing) {
    for (uint32_t id : {0x10u, 0xFFFFFFFFu}) {
        Scene s;
        s.groupId = id;
        s.tile = 1;
        s.tc = 1;
        const auto& m = match(s, s);
        ASSERT_TRUE(m.valid);
        EXPECT_EQ(m.prevWorkloadIndex, 0u);
        for (uint32_t t = 0; t < s.transforms; t++) {
            EXPECT_TRUE(m.worldTransforms[t].matched) << id << " " << t;
            EXPECT_EQ(m.worldTransforms[t].prevIndex, t) << id;
            EXPECT_TRUE(m.tiles[t].valid) << id << " " << t;
        }
        EXPECT_TRUE(m.viewProjTransforms[0].matched);
        EXPECT_FALSE(tilesChanged);
        for (float delta : ring[1].drawData.positionDeltas) EXPECT_EQ(delta, 0.0f);
        for (float delta : ring[1].drawData.texcoordDeltas) EXPECT_EQ(delta, 0.0f);
    }
}

TEST_F(Matching, AMovedCopyGetsTheMovementAsVelocity) {
    Scene before, after;
    before.tile = after.tile = 1;
    after.offset = 1.5f;
    const auto& m = match(before, after);
    for (uint32_t t = 0; t < after.transforms; t++) EXPECT_TRUE(m.worldTransforms[t].matched);
    const auto& deltas = ring[1].drawData.positionDeltas;
    for (size_t v = 0; v < deltas.size() / 3; v++) {
        EXPECT_EQ(deltas[v * 3], 1.5f) << v;
        EXPECT_EQ(deltas[v * 3 + 1], 0.0f) << v;
    }
    EXPECT_TRUE(tilesChanged);
}

TEST_F(Matching, DrawCallOrderPairingSurvivesReordering) {
    Scene before, after;
    before.groupId = after.groupId = 0xFFFFFFFFu;
    after.reversedDrawCalls = true;
    const auto& m = match(before, after);
    for (uint32_t t = 0; t < after.transforms; t++) {
        EXPECT_TRUE(m.worldTransforms[t].matched) << t;
        EXPECT_EQ(m.worldTransforms[t].prevIndex, t) << t;
    }
}

TEST_F(Matching, IdZeroNeverPairsAndEqualIdsPairInOrder) {
    Scene zero;
    zero.groupId = 0;
    const auto& m = match(zero, zero);
    for (uint32_t t = 0; t < zero.transforms; t++) EXPECT_FALSE(m.worldTransforms[t].matched) << t;

    // Three current transforms of one id against two previous ones.
    Scene previous, current;
    previous.transforms = 2;
    build(ring[0], previous);
    build(ring[1], current);
    for (Workload* w : {&ring[0], &ring[1]})
        for (auto& g : w->drawData.transformGroups) g.id = 0x77;
    run();
    const auto& byId = matchers[1].workloadMatches[1];
    EXPECT_EQ(byId.worldTransforms[0].prevIndex, 0u);
    EXPECT_EQ(byId.worldTransforms[1].prevIndex, 1u);
    EXPECT_FALSE(byId.worldTransforms[2].matched);
}

TEST_F(Matching, TexcoordVelocitiesTakeTheShortWayRoundThePeriod) {
    struct Case {
        float shift;
        float period;
        float delta;
    };
    const Case cases[] = {
        {0.75f * 32.0f, 32.0f, -0.25f * 32.0f}, // past half a period: the short way
        {0.5f * 32.0f, 32.0f, 0.5f * 32.0f},    // exactly half stays
        {3.0f, 32.0f, 3.0f},
        {-40.0f, 32.0f, -8.0f},
        {24.0f, 0.0f, 24.0f},                   // no period: no wrapping
        {24.0f, -5.0f, 24.0f},
    };
    for (const Case& c : cases) {
        Scene before, after;
        before.tc = after.tc = 1;
        after.texcoordShift = c.shift;
        build(ring[0], before);
        build(ring[1], after);
        ring[1].texcoordWrapPeriod[0] = c.period;
        ring[1].texcoordWrapPeriod[1] = c.period;
        run();
        EXPECT_FLOAT_EQ(ring[1].drawData.texcoordDeltas[0], c.delta) << c.shift << " " << c.period;
        EXPECT_EQ(ring[1].drawData.texcoordDeltas[1], 0.0f);
    }
}

TEST_F(Matching, TcTwoWithMovedPositionsWritesNoTexcoordVelocity) {
    Scene before, after;
    before.tc = after.tc = 2;
    after.offset = 2.0f;
    after.texcoordShift = 1.0f;
    match(before, after);
    for (float delta : ring[1].drawData.texcoordDeltas) EXPECT_EQ(delta, 0.0f);
    EXPECT_EQ(ring[1].drawData.positionDeltas[0], 2.0f);
}

TEST_F(Matching, OutOfRangeVertexStartsAndFacesArePassedOver) {
    Scene s;
    build(ring[0], s);
    build(ring[1], s);
    ring[1].drawData.worldTransformVertexStarts[1] = 1000; // past the vertex count
    ring[1].drawData.positions[3] = 9.0f;
    for (Workload* w : {&ring[0], &ring[1]}) {
        auto& dc = w->fbPairs[0].projections[0].drawCalls[0];
        dc.geometryMode = 0x60000;
        dc.faceIndicesStart = 999; // no such face
    }
    run();
    const auto& m = matchers[1].workloadMatches[1];
    EXPECT_TRUE(m.worldTransforms[0].matched); // paired, but its vertex range is not trusted
    EXPECT_FALSE(lookAtsChanged);
    for (float delta : ring[1].drawData.positionDeltas) EXPECT_EQ(delta, 0.0f);
}

TEST(MatchingGroups, ProjectionsWithinTheToleranceShareAGroup) {
    struct Case {
        float difference;
        size_t groups;
    };
    const Case cases[] = {{0.0f, 1}, {1e-6f, 1}, {3e-6f, 2}};
    for (const Case& c : cases) {
        Workload ring[Tessera::WorkloadRingSize];
        Workload& w = ring[2];
        build(w, Scene());
        Matrix4x4 view = Matrix4x4::identity();
        view.m[3][0] = c.difference;
        w.drawData.viewTransforms.push_back(view);
        w.drawData.projTransforms.push_back(Matrix4x4::identity());
        w.drawData.viewProjTransforms.push_back(view);
        w.fbPairs[0].addProjection(1, 1);
        FrameMatcher matcher;
        const uint32_t slot = 2;
        matcher.groupProjections(ring, &slot, 1);
        EXPECT_EQ(matcher.perspectiveGroups.size(), c.groups) << c.difference;
        EXPECT_EQ(matcher.workloadMatches.size(), 4u);
        EXPECT_FALSE(matcher.matched);
    }
}

TEST(MatchingCost, PositionsUpTo400AwayStayCandidates) {
    const Matrix4x4 identity = Matrix4x4::identity();
    const auto near = Tessera::computeTransformCost(translation(400, 0, 0), identity, identity, identity, nullptr);
    EXPECT_TRUE(near.valid);
    EXPECT_EQ(near.positionDistance, 400.0f);
    EXPECT_EQ(near.rotationDifference, 0.0f);
    Matrix4x4 mirrored = identity;
    mirrored.m[0][0] = -1.0f;
    const auto flipped = Tessera::computeTransformCost(mirrored, identity, identity, identity, nullptr);
    EXPECT_FALSE(flipped.valid);
    // A previous delta moves the prediction.
    Tessera::TransformInterpolation record;
    record.translationDelta = {5, 0, 0, 0};
    const auto predicted = Tessera::computeTransformCost(translation(5, 0, 0), identity, identity, identity, &record);
    EXPECT_EQ(predicted.positionDistance, 0.0f);

    // Through the matcher: 400 pairs by draw-call order, more does not.
    for (float distance : {400.0f, 401.0f}) {
        Workload ring[Tessera::WorkloadRingSize];
        Scene before, after;
        before.groupId = after.groupId = 0xFFFFFFFFu;
        before.transforms = after.transforms = 1;
        after.offset = distance;
        build(ring[0], before);
        build(ring[1], after);
        FrameMatcher matchers[3];
        const uint32_t e = 3, p = 0, c = 1;
        bool v, t, l;
        matchers[2].groupProjections(ring, &e, 1);
        matchers[0].groupProjections(ring, &p, 1);
        matchers[0].matchFrames(nullptr, ring, matchers[2], nullptr, v, t, l);
        matchers[1].groupProjections(ring, &c, 1);
        matchers[1].matchFrames(nullptr, ring, matchers[0], nullptr, v, t, l);
        EXPECT_EQ(matchers[1].workloadMatches[1].worldTransforms[0].matched, distance == 400.0f) << distance;
    }
}

} // namespace
