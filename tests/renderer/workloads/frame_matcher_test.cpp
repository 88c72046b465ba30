// Frame matching on small hand-built workloads: pairing with an identical or moved copy, ids and
// draw-call order, grouping tolerance, texture-coordinate wrapping, tiles and the cost limit; the
// key index against every draw call paired with every other on random frames.
#include "workloads/frame_matcher.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>

namespace frame_matcher_test {
namespace {

using Tessera::DrawCall;
using Tessera::FrameMatcher;
using Tessera::Matrix4x4;
using Tessera::TransformGroup;
using Tessera::Workload;

// Builds workloads from a short description, runs FrameMatcher over them and checks which
// transforms, tiles and look-ats pair and which velocities come out. A build overload turns a
// Scene or a RandomFrame into a ring slot; groupProjections then has to run on that slot before
// matchFrames compares it with the matcher of the frame before. That earlier matcher must have
// been matched itself, so the sequences begin with an empty frame in slot 3. Pairings are read
// from workloadMatches under the slot's number, velocities from the slot's own draw data.
Matrix4x4 translation(float x, float y, float z) {
    Matrix4x4 m = Matrix4x4::identity();
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    return m;
}

// Describes one frame. Tests usually copy the defaults for both frames and change one field, so
// that a difference in the result has one cause. The default id gives the three transforms the ids
// 0x10, 0x11 and 0x12.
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
    // The vertex lists below are only appended to, so a slot that is built again relies on start
    // to leave them empty.
    w.start(1);
    auto& d = w.drawData;
    // Leaves a single group at index 0, so transform t gets group t + 1.
    d.transformGroups.resize(1);
    for (uint32_t t = 0; t < s.transforms; t++) {
        TransformGroup g;
        // The ids 0 and 0xFFFFFFFF have a meaning of their own and go to every transform
        // unchanged; any other id is counted up, so that each transform has a distinct one.
        g.id = (s.groupId == 0xFFFFFFFFu || s.groupId == 0) ? s.groupId : s.groupId + t;
        g.order = s.order;
        g.vert = 1;
        g.tc = s.tc;
        g.tile = s.tile;
        d.transformGroups.push_back(g);
    }
    // The transform lists must begin empty: an entry left in them would shift the transforms away
    // from the index t that the vertices and draw calls use.
    d.worldTransforms.clear();
    d.worldTransformGroups.clear();
    d.worldTransformVertexStarts.clear();
    for (uint32_t t = 0; t < s.transforms; t++) {
        d.worldTransforms.push_back(translation(10.0f * t + s.offset, 0, 0));
        d.worldTransformGroups.push_back(t + 1);
        // Taken before the transform's vertices are added, so it is the index of its first one: 0,
        // 4 and 8 with four vertices each.
        d.worldTransformVertexStarts.push_back(uint32_t(d.worldIndices.size()));
        for (uint32_t v = 0; v < s.verticesPerTransform; v++) {
            // The offset moves the vertices along with their world transform, while y = t keeps
            // the transforms' vertices apart.
            d.positions.insert(d.positions.end(), {float(v) + s.offset, float(t), 0.0f});
            // The delta lists need as many entries as the lists they belong to, because the
            // matcher writes its velocities into them by vertex.
            d.positionDeltas.insert(d.positionDeltas.end(), {0, 0, 0});
            d.texcoords.insert(d.texcoords.end(), {float(v) + s.texcoordShift, 0.0f});
            d.texcoordDeltas.insert(d.texcoordDeltas.end(), {0, 0});
            d.worldIndices.push_back(uint16_t(t));
            d.lookAtIndices.push_back(0);
        }
        Tessera::RDPTile tile{};
        tile.masks = 5;
        tile.maskt = 5;
        // Moving the scene also scrolls its tiles, which is what lets a moved copy report changed
        // tiles.
        tile.uls = s.offset;
        d.rdpTiles.push_back(tile);
        d.drawTiles.emplace_back();
    }
    w.addFramebufferPair(0x100000, 0, 2, 320, 0x200000);
    auto& pair = w.fbPairs[0];
    pair.addProjection(0, 1);
    for (uint32_t k = 0; k < s.transforms; k++) {
        // With three transforms the reversed order draws 2, 1, 0. Transform, tile and key all
        // follow t, so a draw call keeps its identity and only its place in the list changes.
        const uint32_t t = s.reversedDrawCalls ? s.transforms - 1 - k : k;
        DrawCall dc;
        dc.worldTransformStart = uint16_t(t);
        // The end is inclusive: equal start and end cover one transform.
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

// Holds a ring and one matcher for each frame in it: matchers[0] for slot 0, matchers[1] for slot
// 1 and matchers[2] for the empty slot 3. The three flags are passed to both matchings and read
// after the second.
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
        // Has to come after matchers[0] was matched, as this reads the tables that matching built.
        matchers[1].matchFrames(nullptr, ring, matchers[0], nullptr, velocities, tilesChanged, lookAtsChanged);
    }
    // The result refers into matchers[1], so the next run overwrites it; a test that calls this in
    // a loop has to finish its checks first.
    const FrameMatcher::WorkloadMatch& match(const Scene& previous, const Scene& current) {
        build(ring[0], previous);
        build(ring[1], current);
        run();
        return matchers[1].workloadMatches[1];
    }
};

TEST_F(Matching, ACopyPairsEverythingWithItselfAndMovesNothing) {
    // The first id pairs transforms by id, the second by draw-call order, and a copy must come out
    // the same both ways.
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
        // Equal inputs subtract to exactly zero, so no tolerance is needed.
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
        // The velocity is the difference of the vertex positions, 1.5. The transform moved by 1.5
        // as well, and that must not be added a second time.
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
        // Transform 0 is drawn first in the previous frame and last in this one. Pairing by plain
        // position in the list would give it 2 as its partner.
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
    // Giving every group the same id leaves three current transforms competing for two previous
    // ones. They are served in order, each previous transform is used once, and the third goes
    // without.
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
    // With a period of 32 a shift of 24 is more than half, so it becomes 24 - 32 = -8. A shift of
    // 16 is not more than half and stays, and -40 becomes -40 + 32 = -8. A period of zero or less
    // leaves the shift as it is.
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
        // Set after build, which starts the workload over and knows nothing of periods.
        ring[1].texcoordWrapPeriod[0] = c.period;
        ring[1].texcoordWrapPeriod[1] = c.period;
        run();
        EXPECT_FLOAT_EQ(ring[1].drawData.texcoordDeltas[0], c.delta) << c.shift << " " << c.period;
        // The second coordinate is 0 in both frames, so it has no velocity whatever the period.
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
    // Shows that the vertices did pair, so the zeros above come from the tc setting and not from a
    // failed match.
    EXPECT_EQ(ring[1].drawData.positionDeltas[0], 2.0f);
}

TEST_F(Matching, OutOfRangeVertexStartsAndFacesArePassedOver) {
    Scene s;
    build(ring[0], s);
    build(ring[1], s);
    ring[1].drawData.worldTransformVertexStarts[1] = 1000; // past the vertex count
    // This is the x of vertex 1, which belongs to transform 0. The range of transform 0 ends where
    // transform 1 starts, now 1000, so the range is rejected as a whole. Were it used, the change
    // from 1 to 9 would show up as a velocity of 8.
    ring[1].drawData.positions[3] = 9.0f;
    for (Workload* w : {&ring[0], &ring[1]}) {
        auto& dc = w->fbPairs[0].projections[0].drawCalls[0];
        // The same mode that the random frames give their lit draw calls, so that the matcher has
        // a reason to look for the face. This build adds no faces at all.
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
    // The limit lies between the last two values: 1e-6 still shares a group and 3e-6 opens a
    // second one.
    const Case cases[] = {{0.0f, 1}, {1e-6f, 1}, {3e-6f, 2}};
    for (const Case& c : cases) {
        Workload ring[Tessera::WorkloadRingSize];
        Workload& w = ring[2];
        build(w, Scene());
        Matrix4x4 view = Matrix4x4::identity();
        // The projection is the identity, so the same matrix serves as view and as
        // view-projection. The three matrices are appended at index 1, which the new projection
        // then names.
        view.m[3][0] = c.difference;
        w.drawData.viewTransforms.push_back(view);
        w.drawData.projTransforms.push_back(Matrix4x4::identity());
        w.drawData.viewProjTransforms.push_back(view);
        w.fbPairs[0].addProjection(1, 1);
        FrameMatcher matcher;
        const uint32_t slot = 2;
        matcher.groupProjections(ring, &slot, 1);
        EXPECT_EQ(matcher.perspectiveGroups.size(), c.groups) << c.difference;
        // The list is indexed by ring slot, so it has four entries although only slot 2 was
        // grouped.
        EXPECT_EQ(matcher.workloadMatches.size(), 4u);
        // Grouping alone doesn't count as a match; that takes matchFrames.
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
    // Mirroring one axis reverses the handedness, and the pair is ruled out although the positions
    // are equal.
    EXPECT_FALSE(flipped.valid);
    // A previous delta moves the prediction.
    Tessera::TransformInterpolation record;
    record.translationDelta = {5, 0, 0, 0};
    const auto predicted = Tessera::computeTransformCost(translation(5, 0, 0), identity, identity, identity, &record);
    // The previous place 0 plus its last movement of 5 predicts 5, exactly where the transform now
    // is, so the distance is measured from the prediction and not from the old place.
    EXPECT_EQ(predicted.positionDistance, 0.0f);

    // Through the matcher: 400 pairs by draw-call order, more does not.
    for (float distance : {400.0f, 401.0f}) {
        Workload ring[Tessera::WorkloadRingSize];
        Scene before, after;
        before.groupId = after.groupId = 0xFFFFFFFFu;
        // One transform in each frame leaves a single candidate, and without an id it has to pass
        // the distance limit: 400 is still accepted, 401 is not.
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

// A random frame for the key index: many draw calls sharing a few keys and some of their own,
// transform groups of every pairing kind, tiles of a few formats and texture hashes (a NaN and a
// negative-zero shift among them), lit draw calls reading look-ats, places near and far apart and
// some shared (transform pairs of equal cost).
struct RandomDraw {
    // A span of 1 makes the draw call cover two transforms. The vertex is really the number of a
    // transform, whose first vertex becomes the face, and keyWord ends up in the draw call's key.
    uint32_t transform, span, tileStart, tileCount, vertex, keyWord;
    bool lit;
};
struct RandomFrame {
    std::vector<TransformGroup> groups; // group 0 is the default one
    std::vector<Matrix4x4> worlds;
    std::vector<uint32_t> groupOfTransform;
    std::vector<Tessera::RDPTile> tiles;
    // Runs parallel to tiles: entry n is the texture hash of tile n.
    std::vector<uint64_t> hashes;
    std::vector<Tessera::RSPLookAt> lookAts;
    std::vector<RandomDraw> draws;
};

// Reads the sizes of the frame's transforms and tiles, so both lists have to be filled, with at
// least two entries each, before the first call.
RandomDraw randomDraw(std::mt19937& random, const RandomFrame& f) {
    RandomDraw d;
    d.span = random() % 4 == 0 ? 1 : 0;
    // The span is taken off the range so that the end stays valid: with 60 transforms and a span
    // of 1 the start is at most 58 and the end 59.
    d.transform = uint32_t(random() % (f.worlds.size() - d.span));
    d.tileCount = random() % 5 == 0 ? 0 : 1 + random() % 2;
    // Stops one short of the last tile, so a draw call with two tiles still fits: with 40 tiles
    // the start is at most 38.
    d.tileStart = uint32_t(random() % (f.tiles.size() - 1));
    d.vertex = uint32_t(random() % f.worlds.size());
    // Seven in eight draw calls share the keys 0 to 2, which gives long candidate lists; the rest
    // are spread over 1000 to 1999 and mostly stand alone.
    d.keyWord = random() % 8 == 0 ? 1000 + random() % 1000 : random() % 3;
    d.lit = random() % 3 == 0;
    return d;
}

RandomFrame randomFrame(std::mt19937& random) {
    RandomFrame f;
    f.groups.resize(1);
    // About two groups in five pair by order only and one in five never pairs. With 12 groups
    // drawn from so few ids, 0x20 and 0x21 tend to repeat, which brings in equal ids as well.
    const uint32_t ids[] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0u, 0x20u, 0x21u};
    for (int g = 0; g < 12; g++) {
        TransformGroup group;
        group.id = ids[random() % 5];
        group.order = random() % 4 == 0 ? 0 : 1;
        group.tile = uint8_t(random() % 3);
        group.vert = 1;
        f.groups.push_back(group);
    }
    for (uint32_t t = 0; t < 60; t++) {
        // Most places lie within 600 of the origin on x and z, and about one in six is drawn from
        // 3000, so candidates fall on both sides of the 400 limit.
        const float spread = random() % 6 == 0 ? 3000.0f : 600.0f;
        Matrix4x4 m = translation(std::uniform_real_distribution<float>(-spread, spread)(random),
                                  std::uniform_real_distribution<float>(-50.0f, 50.0f)(random),
                                  std::uniform_real_distribution<float>(-spread, spread)(random));
        if (random() % 10 == 0) m.m[0][0] = -1.0f; // mirrored: never pairs with an unmirrored one
        // Replaces the whole matrix, a mirrored one included, by that of an earlier transform. The
        // check on t also keeps the modulo from dividing by zero.
        if (t > 0 && random() % 5 == 0) m = f.worlds[random() % t]; // a place shared: equal costs
        f.worlds.push_back(m);
        // Gives 1 to 12 and so leaves out the default group 0.
        f.groupOfTransform.push_back(1 + uint32_t(random() % 12));
    }
    // Zero and negative zero compare equal but differ in their bits, and a NaN doesn't equal even
    // itself. An index that hashes or sorts such values can easily disagree with a direct
    // comparison.
    const float shifts[] = {1.0f, 1.0f, 1.0f, -0.0f, 0.0f, std::nanf("")};
    for (uint32_t t = 0; t < 40; t++) {
        Tessera::RDPTile tile{};
        tile.masks = tile.maskt = 5;
        tile.fmt = int32_t(random() % 4 == 0);
        tile.shifts = shifts[random() % 6];
        tile.uls = float(random() % 64);
        f.tiles.push_back(tile);
        f.hashes.push_back(random() % 3);
    }
    for (uint32_t l = 0; l < 8; l++) f.lookAts.push_back({{float(l), 0, 0}, {0, float(l), 0}});
    // Has to come last, since randomDraw picks from the transforms and tiles made above.
    for (uint32_t n = 0; n < 150; n++) f.draws.push_back(randomDraw(random, f));
    return f;
}

// The frame after: most transforms moved a little, some draw calls gone, some new, some swapped.
RandomFrame nextFrame(std::mt19937& random, const RandomFrame& before) {
    RandomFrame f = before;
    for (Matrix4x4& m : f.worlds) {
        if (random() % 4 == 0) continue; // standing still
        // Each transform draws its own movement of at most 40 on x and on z, well inside the
        // limit, so transforms that shared a place usually part here.
        for (int k : {0, 2}) m.m[3][k] += std::uniform_real_distribution<float>(-40.0f, 40.0f)(random);
    }
    for (Tessera::RDPTile& tile : f.tiles) tile.uls += float(random() % 3);
    for (Tessera::RSPLookAt& l : f.lookAts) l.x[1] += 0.25f;
    f.draws.clear();
    for (const RandomDraw& d : before.draws) {
        // A dropped draw call also skips the chance of a new one before it. The lists of
        // transforms and tiles keep their size, so the indices in the surviving draw calls stay
        // valid.
        if (random() % 8 == 0) continue;
        if (random() % 8 == 0) f.draws.push_back(randomDraw(random, f));
        f.draws.push_back(d);
    }
    // A swap can carry a draw call across the middle of the list and so into the other projection
    // when the frame is built.
    for (int swaps = 0; swaps < 10; swaps++) std::swap(f.draws[random() % f.draws.size()], f.draws[random() % f.draws.size()]);
    return f;
}

// Two vertices per transform; the draw calls split over two projections of one group.
void build(Workload& w, const RandomFrame& f) {
    w.start(1);
    auto& d = w.drawData;
    d.transformGroups = f.groups;
    d.worldTransforms = f.worlds;
    d.worldTransformGroups = f.groupOfTransform;
    d.worldTransformVertexStarts.clear();
    for (uint32_t t = 0; t < f.worlds.size(); t++) {
        d.worldTransformVertexStarts.push_back(uint32_t(d.worldIndices.size()));
        for (uint32_t v = 0; v < 2; v++) {
            // The vertices take their x from the transform, so they move with it from frame to
            // frame.
            d.positions.insert(d.positions.end(), {f.worlds[t].m[3][0] + float(v), 0.0f, 0.0f});
            d.positionDeltas.insert(d.positionDeltas.end(), {0, 0, 0});
            d.texcoords.insert(d.texcoords.end(), {float(v), 0.0f});
            d.texcoordDeltas.insert(d.texcoordDeltas.end(), {0, 0});
            d.worldIndices.push_back(uint16_t(t));
            // The look-at's number is stored times four plus one: transform 10 takes look-at 10 %
            // 8 = 2 and stores 9.
            d.lookAtIndices.push_back(uint16_t((t % f.lookAts.size()) * 4 + 1));
        }
    }
    // Face index v is vertex v, so with two vertices per transform a face start of vertex * 2 is
    // the first vertex of that transform.
    for (uint32_t v = 0; v < d.worldIndices.size(); v++) d.faceIndices.push_back(v);
    d.rdpTiles = f.tiles;
    for (uint64_t hash : f.hashes) {
        Tessera::DrawCallTile tile;
        tile.textureHash = hash;
        d.drawTiles.push_back(tile);
    }
    d.rspLookAts = f.lookAts;
    w.addFramebufferPair(0x100000, 0, 2, 320, 0x200000);
    auto& pair = w.fbPairs[0];
    pair.addProjection(0, 1);
    pair.addProjection(0, 1);
    for (size_t n = 0; n < f.draws.size(); n++) {
        const RandomDraw& r = f.draws[n];
        DrawCall dc;
        dc.worldTransformStart = uint16_t(r.transform);
        dc.worldTransformEnd = uint16_t(r.transform + r.span);
        dc.triangleCount = 1;
        dc.tileStart = r.tileStart;
        dc.tileCount = r.tileCount;
        dc.otherModeL = r.keyWord;
        dc.geometryMode = r.lit ? 0x60000u : 0u;
        dc.faceIndicesStart = r.vertex * 2;
        // With 150 draw calls, 0 to 74 go to the first projection and 75 to 149 to the second.
        pair.projections[n * 2 < f.draws.size() ? 0 : 1].addDrawCall(dc);
        pair.drawCallCount++;
    }
    w.fbPairCount = 1;
}

void expectSameMatch(const FrameMatcher::WorkloadMatch& index, const FrameMatcher::WorkloadMatch& every) {
    // The sizes are asserted first because the loop indexes both lists; a failed assertion leaves
    // this function but not the calling test.
    ASSERT_EQ(index.worldTransforms.size(), every.worldTransforms.size());
    for (size_t t = 0; t < index.worldTransforms.size(); t++) {
        const Tessera::TransformInterpolation &a = index.worldTransforms[t], &b = every.worldTransforms[t];
        EXPECT_EQ(a.matched, b.matched) << "transform " << t;
        EXPECT_EQ(a.prevIndex, b.prevIndex) << "transform " << t;
        // Compares bits rather than values, so a NaN equals the same NaN and zero differs from
        // negative zero: both pairings have to arrive at the very same result.
        EXPECT_EQ(std::memcmp(&a.translationDelta, &b.translationDelta, sizeof(a.translationDelta)), 0) << "transform " << t;
    }
    ASSERT_EQ(index.tiles.size(), every.tiles.size());
    for (size_t t = 0; t < index.tiles.size(); t++) {
        EXPECT_EQ(index.tiles[t].valid, every.tiles[t].valid) << "tile " << t;
        EXPECT_EQ(std::memcmp(index.tiles[t].delta, every.tiles[t].delta, sizeof(index.tiles[t].delta)), 0) << "tile " << t;
        EXPECT_EQ(std::memcmp(index.tiles[t].previous, every.tiles[t].previous, sizeof(index.tiles[t].previous)), 0) << "tile " << t;
    }
    ASSERT_EQ(index.lookAts.size(), every.lookAts.size());
    for (size_t l = 0; l < index.lookAts.size(); l++) {
        EXPECT_EQ(index.lookAts[l].valid, every.lookAts[l].valid) << "look-at " << l;
        EXPECT_EQ(std::memcmp(&index.lookAts[l].deltaX, &every.lookAts[l].deltaX, sizeof(Tessera::Vector4)), 0) << "look-at " << l;
    }
    // Equal lists of used entries show that both pairings also consumed the same previous ones,
    // which limits what later candidates can get.
    EXPECT_EQ(index.prevWorldTransformsUsed, every.prevWorldTransformsUsed);
    EXPECT_EQ(index.prevTilesUsed, every.prevTilesUsed);
    EXPECT_EQ(index.prevLookAtsUsed, every.prevLookAtsUsed);
}

TEST(KeyIndex, PairsAsEveryDrawCallPairedWithEveryOtherOfItsKeyWould) {
    size_t worldPairs = 0, tilePairs = 0, lookAtPairs = 0;
    for (uint32_t seed = 1; seed <= 40; seed++) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        // The frames are made once per seed and then built into both runs, so the two pairings see
        // identical input and the seed in the trace is enough to find a failure.
        RandomFrame frames[3];
        frames[0] = randomFrame(random);
        frames[1] = nextFrame(random, frames[0]);
        frames[2] = nextFrame(random, frames[1]);
        // Three frames in slots 0-2 matched in turn, the first with an empty one in slot 3, so
        // that the last matching also reads the records of the one before.
        struct Run {
            Workload ring[Tessera::WorkloadRingSize];
            FrameMatcher matchers[4];
            bool tilesChanged[3] = {}, lookAtsChanged[3] = {};
        };
        // Two rings of workloads are large, so they live on the heap.
        auto run = std::make_unique<Run[]>(2);
        for (int variant = 0; variant < 2; variant++) {
            Run& r = run[variant];
            for (uint32_t f = 0; f < 3; f++) build(r.ring[f], frames[f]);
            r.ring[3].start(0);
            const uint32_t slots[4] = {0, 1, 2, 3};
            r.matchers[3].groupProjections(r.ring, &slots[3], 1);
            for (uint32_t f = 0; f < 3; f++) {
                FrameMatcher& m = r.matchers[f];
                // Set before the matching that uses it; this is the only difference between the
                // two runs.
                m.drawCallPairing = variant == 0 ? FrameMatcher::DrawCallPairing::KeyIndex : FrameMatcher::DrawCallPairing::EveryDrawCall;
                bool velocities = false;
                m.groupProjections(r.ring, &slots[f], 1);
                // Frame 0 is matched against matcher 3 and its empty frame, frame 1 against
                // matcher 0 and frame 2 against matcher 1.
                m.matchFrames(nullptr, r.ring, r.matchers[f == 0 ? 3 : f - 1], nullptr, velocities, r.tilesChanged[f], r.lookAtsChanged[f]);
            }
        }
        // Frame 0 had only the empty frame to pair with, so the comparison begins at 1.
        for (uint32_t f = 1; f < 3; f++) {
            SCOPED_TRACE(f);
            const FrameMatcher::WorkloadMatch& index = run[0].matchers[f].workloadMatches[f];
            const FrameMatcher::WorkloadMatch& every = run[1].matchers[f].workloadMatches[f];
            expectSameMatch(index, every);
            EXPECT_EQ(run[0].tilesChanged[f], run[1].tilesChanged[f]);
            EXPECT_EQ(run[0].lookAtsChanged[f], run[1].lookAtsChanged[f]);
            EXPECT_EQ(run[0].ring[f].drawData.positionDeltas, run[1].ring[f].drawData.positionDeltas);
            EXPECT_EQ(run[0].ring[f].drawData.texcoordDeltas, run[1].ring[f].drawData.texcoordDeltas);
            // A matched flag adds one. The totals run over 40 seeds with two frames each, so 500
            // pairs mean a little over six in each of the 80 matchings.
            for (const auto& t : every.worldTransforms) worldPairs += t.matched;
            for (const auto& t : every.tiles) tilePairs += t.valid;
            for (const auto& l : every.lookAts) lookAtPairs += l.valid;
        }
    }
    // The frames pair plenty of each kind, so that the comparison says something.
    EXPECT_GT(worldPairs, 500u);
    EXPECT_GT(tilePairs, 500u);
    EXPECT_GT(lookAtPairs, 100u);
}

} // namespace
} // namespace frame_matcher_test
