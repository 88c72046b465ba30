// Frame matching: projections grouped and matched group to group, view-projection transforms
// member by member, world transforms by id or by their place in matching draw calls, tiles and
// look-ats through matching draw calls, and the vertex velocities of paired transforms.
#include "workloads/frame_matcher.hpp"

#include <xxhash.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <tuple>

#include "emulation/matrix_math.hpp"
#include "gpu/buffer_uploader.hpp"
#include "platform/thread.hpp"

namespace Tessera {

namespace {

// Turns two consecutive sets of workloads into the pairing records that blending reads.
// groupProjections comes first and resets the matcher; matchFrames then sizes one record per
// current workload, pairs transforms by id, and lets matched projection groups pair the rest
// through draw calls of equal keys. The steps share the flags that mark a current or previous item
// as taken, so an early pair blocks later ones on both of its sides. Pairs inherit history from
// the previous matcher's records, so that matcher and its workloads must stay intact during the
// call. Working lists live in per-thread scratch.
constexpr uint32_t NoGroupId = 0xFFFFFFFFu; // paired only through draw-call order
// The view matrices and the projection matrices are each held against this limit on their own; the
// two differences are not added.
constexpr float MatrixTolerance = 1e-6f;
// Measured from the predicted place, not the last one: an object that moved 480 along x in one
// frame and 500 in the next is 20 away and stays a candidate, while one at rest that jumps 500 is
// dropped.
constexpr float MaxPositionDistance = 400.0f;

// Packed as hashed: the draw call's own words.
struct DrawCallMatchKey {
    // These seven words are hashed as raw bytes, so the struct must have no padding, whose
    // undefined contents would make equal draw calls hash differently. Seven 4-byte fields give
    // the 28 bytes asserted below.
    uint32_t combinerL;
    uint32_t combinerH;
    uint32_t otherModeL;
    uint32_t otherModeH;
    uint32_t geometryMode;
    uint32_t triangleCount;
    uint32_t groupIdHash;
};
static_assert(sizeof(DrawCallMatchKey) == 28);

namespace RefBits {
// A reference holds the member's position in bits 0-9, the draw call in bits 10-29 and these flags
// above them. A flag is raised when at least one transform of the draw call asks for it, so it
// permits a comparison without settling it for each transform.
constexpr uint64_t OrderMatchable = 1ull << 30;
constexpr uint64_t TileMatchable = 1ull << 31;
constexpr uint64_t TileHashCompare = 1ull << 32;
} // namespace RefBits

// Undoes the packing of addDrawCalls: member 3 with draw call 5 is stored as 3 | 5 << 10 = 5123,
// from which this mask gives 3 and refDrawCall's shift gives 5. The 20-bit mask there cuts off the
// flags.
uint32_t refPosition(uint64_t ref) { return uint32_t(ref & 0x3FF); }
uint32_t refDrawCall(uint64_t ref) { return uint32_t((ref >> 10) & 0xFFFFF); }

struct KeyedRef {
    uint64_t key;
    uint64_t ref;
};

struct Candidate {
    uint32_t current;
    uint32_t previous;
    float cost;
};

// What has to be uploaded for one ring slot. It is cleared at the start of matchFrames, filled by
// pairTransforms and read after the last group match, so a slot's delta list is submitted once
// however many of its transforms changed.
struct DirtyEntry {
    bool present = false;
    bool positionsChanged = false;
    bool texcoordsChanged = false;
};

// The key index of the draw-call pairing. Every draw call of a key pairs with every draw call of
// that key in the previous group; the index gives the same pairs without walking all of them:
// the transforms, tiles and look-ats a key's draw calls name are listed once per side, in buckets
// of what a pair of them must share, and each bucket pairs as a whole.

// A world transform at place `offset` in the range of a draw call of `key` whose range spans
// `span` + 1 transforms, with its group id.
struct WorldEntry {
    uint64_t key;
    uint32_t span, offset, id, transform;
    // The bucket is what both sides must share. The transform index stays out of it but ends the
    // sort order, so a bucket is one run of the sorted list with its transforms ascending, which
    // the range search relies on.
    auto bucket() const { return std::tie(key, span, offset, id); }
    friend bool operator<(const WorldEntry& a, const WorldEntry& b) {
        return std::tie(a.key, a.span, a.offset, a.id, a.transform) < std::tie(b.key, b.span, b.offset, b.id, b.transform);
    }
    friend bool operator==(const WorldEntry&, const WorldEntry&) = default;
};

// A tile at place `offset` of a draw call of `key` with `count` tiles: its format words (the
// floats as bits, -0 as 0) and the list it belongs to (AnyHash: every previous tile of a
// tile-matchable draw call; OwnHash: those whose draw calls compare hashes, by texture hash;
// NoHash: those whose draw calls do not).
enum TileList : uint32_t { AnyHash, OwnHash, NoHash };
// The hash is left at 0 in the AnyHash and NoHash lists, so that it does not split their buckets.
// The tile index sorts last, which puts the smallest tile of a bucket first.
struct TileEntry {
    uint64_t key;
    uint32_t count, offset;
    std::array<uint32_t, 9> format;
    uint32_t list;
    uint64_t hash;
    uint32_t tile;
    auto bucket() const { return std::tie(key, count, offset, format, list, hash); }
    friend bool operator<(const TileEntry& a, const TileEntry& b) {
        return std::tie(a.key, a.count, a.offset, a.format, a.list, a.hash, a.tile) <
               std::tie(b.key, b.count, b.offset, b.format, b.list, b.hash, b.tile);
    }
    friend bool operator==(const TileEntry&, const TileEntry&) = default;
};

// The words two tiles must share to pair; false for a NaN shift, which equals nothing.
bool tileFormatOf(const RDPTile& t, std::array<uint32_t, 9>& format) {
    // matchGroupContents compares shifts as floats, where a NaN differs even from itself. As bits
    // two NaNs could be equal, so such a tile is kept out of the index.
    if (std::isnan(t.shifts) || std::isnan(t.shiftt)) return false;
    // The float comparison takes -0 and 0 as equal although their bits differ, so both become 0
    // before the bit casts.
    const float shifts = t.shifts == 0.0f ? 0.0f : t.shifts, shiftt = t.shiftt == 0.0f ? 0.0f : t.shiftt;
    format = {uint32_t(t.fmt), uint32_t(t.siz), uint32_t(t.stride), uint32_t(t.masks), uint32_t(t.maskt),
              uint32_t(t.cms), uint32_t(t.cmt), std::bit_cast<uint32_t>(shifts), std::bit_cast<uint32_t>(shiftt)};
    return true;
}

// The key alone is the bucket: look-ats have no place or format to agree on, so it is enough that
// draw calls of equal keys name them.
struct LookAtEntry {
    uint64_t key;
    uint32_t lookAt;
    auto bucket() const { return std::tie(key); }
    friend bool operator<(const LookAtEntry& a, const LookAtEntry& b) { return std::tie(a.key, a.lookAt) < std::tie(b.key, b.lookAt); }
    friend bool operator==(const LookAtEntry&, const LookAtEntry&) = default;
};

// Per-thread scratch, emptied by each use.
struct Scratch {
    DirtyEntry dirty[WorkloadRingSize];
    struct GroupCost {
        uint32_t current, previous;
        float cost;
    };
    // matchProjectionGroups walks this list and the two used lists below while it calls
    // matchGroupContents, so code reached from there must leave these three alone.
    std::vector<GroupCost> groupCosts;
    std::vector<bool> currentUsed, previousUsed;
    std::vector<KeyedRef> currentKeys, previousKeys;
    std::vector<std::pair<uint32_t, uint32_t>> worldPairs, tilePairs, lookAtPairs;
    std::vector<uint64_t> pairKeys; // scratch of sortUnique
    std::vector<Candidate> candidates;
    std::vector<BufferUpload> velocityUploads;
    // The key index of the draw-call pairing.
    std::vector<WorldEntry> worldCurrent, worldPrevious;
    struct NearTransform {
        float distance;
        uint32_t transform;
    };
    std::vector<NearTransform> nearby;
    // One bucket's share of a transform's candidates: entries [begin, end) of the sorted previous
    // list. A transform drawn by several draw calls can have several runs, and these may name one
    // previous transform twice; the repeat costs time but does not change the choice.
    struct CurrentRun {
        uint32_t transform, begin, end;
    };
    std::vector<CurrentRun> currentRuns;
    std::vector<std::tuple<float, uint32_t, uint32_t>> cheapest;
    std::vector<uint32_t> firstRuns;
    std::vector<TileEntry> tileCurrent, tilePrevious;
    std::vector<LookAtEntry> lookAtCurrent, lookAtPrevious;
    std::vector<uint32_t> cursors;
    std::vector<bool> usedPrevious;
};

// Nested calls on one thread get the same object, so a function must not rely on a list that
// something it calls refills.
Scratch& scratch() {
    static platform::ThreadScratch<Scratch> sPerThread;
    Scratch& s = sPerThread.get();
    return s;
}

// Needs at least one transform group in the workload, because the fallback reads index 0 without a
// test.
const TransformGroup& groupOf(const DrawData& d, const std::vector<uint32_t>& links, uint32_t transform) {
    // A link or group outside its list reads as the default group at index 0.
    if (transform < links.size() && links[transform] < d.transformGroups.size()) return d.transformGroups[links[transform]];
    return d.transformGroups[0];
}

const TransformGroup& worldGroup(const Workload& w, uint32_t t) { return groupOf(w.drawData, w.drawData.worldTransformGroups, t); }
const TransformGroup& viewProjGroup(const Workload& w, uint32_t t) {
    return groupOf(w.drawData, w.drawData.viewProjTransformGroups, t);
}

// Each index is held against the count in use as well as the list size, so entries beyond the
// count are not read. A step out of range gives null, which callers take as a projection to skip.
const Projection* projectionOf(Workload* workloads, const FrameMatcher::ProjectionRef& ref) {
    if (ref.workloadIndex >= WorkloadRingSize) return nullptr;
    const Workload& w = workloads[ref.workloadIndex];
    if (ref.framebufferPairIndex >= w.fbPairCount || ref.framebufferPairIndex >= w.fbPairs.size()) return nullptr;
    const FramebufferPair& pair = w.fbPairs[ref.framebufferPairIndex];
    if (ref.projectionIndex >= pair.projectionCount || ref.projectionIndex >= pair.projections.size()) return nullptr;
    return &pair.projections[ref.projectionIndex];
}

// The transform index of a projection, when its view and projection entries exist.
bool transformIndexOf(Workload* workloads, const FrameMatcher::ProjectionRef& ref, uint32_t& index) {
    // `index` can be written even when the result is false, so test the result before using it.
    // One index serves the view, projection and combined lists, hence the three bounds.
    const Projection* p = projectionOf(workloads, ref);
    if (p == nullptr) return false;
    const DrawData& d = workloads[ref.workloadIndex].drawData;
    index = p->transformIndex;
    return index < d.viewTransforms.size() && index < d.projTransforms.size() && index < d.viewProjTransforms.size();
}

float length3(float x, float y, float z) { return std::sqrt(x * x + y * y + z * z); }

// Covers the upper 3x3 part, leaving translation out. computeTransformCost needs the sign, which
// is negative for a mirrored basis.
float determinant3(const Matrix4x4& m) {
    return m.m[0][0] * (m.m[1][1] * m.m[2][2] - m.m[1][2] * m.m[2][1]) - m.m[0][1] * (m.m[1][0] * m.m[2][2] - m.m[1][2] * m.m[2][0]) +
           m.m[0][2] * (m.m[1][0] * m.m[2][1] - m.m[1][1] * m.m[2][0]);
}

// The vertices [begin, end) of world transform t, when its range lies inside the workload.
bool vertexRange(const Workload& w, uint32_t t, uint32_t& begin, uint32_t& end) {
    const std::vector<uint32_t>& starts = w.drawData.worldTransformVertexStarts;
    const size_t vertexCount = w.drawData.worldIndices.size();
    // A range ends where the next transform's begins, and the last one ends at the vertex count.
    // With starts {0, 8, 20} and 32 vertices, transform 1 has [8, 20) and transform 2 has [20,
    // 32). Ranges that run backwards or past the vertices are refused; empty ones are accepted.
    if (t >= starts.size()) return false;
    begin = starts[t];
    const size_t last = t + 1 < starts.size() ? starts[t + 1] : vertexCount;
    if (last > vertexCount || begin > last) return false;
    end = uint32_t(last);
    return true;
}

uint64_t hashFloats(const RecordList<float>& list, size_t first, size_t count) {
    if (count == 0) return XXH3_64bits(nullptr, 0);
    return XXH3_64bits(list.data() + first, count * sizeof(float));
}

// What stays fixed while one current workload is paired with one previous workload. Writes go to
// the current side's delta lists, its match record and its dirty entry; the previous side is
// const.
struct PairingContext {
    Workload& current;
    const Workload& previous;
    FrameMatcher::WorkloadMatch& match;
    const FrameMatcher::WorkloadMatch* record; // the previous frame's, or null
    DirtyEntry& dirty;
};

// Pairs world transform a of the current workload with b of the previous one.
void pairTransforms(PairingContext& c, uint32_t a, uint32_t b) {
    TransformInterpolation& t = c.match.worldTransforms[a];
    // Starts from the record the previous transform got a frame earlier, which carries its last
    // decomposition and translation delta. The copy must come before the updates: they build on
    // that history, and copying afterwards would overwrite this frame's results.
    if (c.record != nullptr && b < c.record->worldTransforms.size()) {
        const uint32_t prevIndex = t.prevIndex;
        const bool matched = t.matched;
        t = c.record->worldTransforms[b];
        t.prevIndex = prevIndex;
        t.matched = matched;
    }
    const TransformGroup& g = worldGroup(c.current, a);
    const Matrix4x4& prev = c.previous.drawData.worldTransforms[b];
    const Matrix4x4& cur = c.current.drawData.worldTransforms[a];
    t.updatePosition(prev, cur, g.pos);
    t.updateRotation(prev, cur, g.rot, g.sca, g.skew);
    t.updatePerspective(g.persp);
    t.updateDecomposition(cur, g.decompose);
    // Closes both sides. The draw-call pairing tests these two flags, so a pair already made by id
    // in matchFrames is not taken apart there.
    t.prevIndex = b;
    t.matched = true;
    c.match.prevWorldTransformsUsed[b] = true;

    // Vertices correspond by their order in the range, which makes sense only for equal counts.
    // Otherwise the transform still blends but this pair writes no vertex deltas.
    uint32_t curBegin, curEnd, prevBegin, prevEnd;
    if (!vertexRange(c.current, a, curBegin, curEnd) || !vertexRange(c.previous, b, prevBegin, prevEnd)) return;
    const uint32_t count = curEnd - curBegin;
    if (count != prevEnd - prevBegin) return;

    DrawData& cd = c.current.drawData;
    const DrawData& pd = c.previous.drawData;
    bool positionsDiffer = false;
    if (g.vert != 0 || g.tc == 2) {
        if (cd.positions.size() < size_t(curEnd) * 3 || pd.positions.size() < size_t(prevEnd) * 3) return;
        // Needed for two modes: a non-zero `vert` turns the difference into position deltas, and a
        // `tc` of 2 allows texture deltas only where the positions stayed the same. The hash
        // compares bits, so 0 and -0 count as different.
        positionsDiffer = hashFloats(cd.positions, size_t(curBegin) * 3, size_t(count) * 3) !=
                          hashFloats(pd.positions, size_t(prevBegin) * 3, size_t(count) * 3);
        if (g.vert != 0 && positionsDiffer && cd.positionDeltas.size() >= size_t(curEnd) * 3) {
            for (size_t k = 0; k < size_t(count) * 3; k++) {
                // Matches floats by place within the two ranges, not by absolute index: if the
                // transform's vertices start at 8 now and started at 5 before, position float 24
                // takes the previous float 15.
                cd.positionDeltas[size_t(curBegin) * 3 + k] = cd.positions[size_t(curBegin) * 3 + k] - pd.positions[size_t(prevBegin) * 3 + k];
            }
            c.dirty.positionsChanged = true;
        }
    }
    if (g.tc == 0) return;
    // Raised for each mode but 0 ahead of the tests below, so the list is submitted even if this
    // pair writes no texture delta.
    c.dirty.texcoordsChanged = true;
    if (g.tc == 2 && positionsDiffer) return;
    if (cd.texcoords.size() < size_t(curEnd) * 2 || pd.texcoords.size() < size_t(prevEnd) * 2 ||
        cd.texcoordDeltas.size() < size_t(curEnd) * 2) {
        return;
    }
    if (hashFloats(cd.texcoords, size_t(curBegin) * 2, size_t(count) * 2) ==
        hashFloats(pd.texcoords, size_t(prevBegin) * 2, size_t(count) * 2)) {
        return;
    }
    for (size_t v = 0; v < count; v++) {
        for (size_t k = 0; k < 2; k++) {
            const size_t ci = (curBegin + v) * 2 + k, pi = (prevBegin + v) * 2 + k;
            float d = cd.texcoords[ci] - pd.texcoords[pi];
            // A coordinate that wrapped around its period moves the short way; no period, no wrap.
            const float period = c.current.texcoordWrapPeriod[k];
            // With a period of 64, a step from 2 to 62 gives d = 60, more than half a period;
            // round(60 / 64) = 1 takes off 64 and leaves -4. A difference of exactly half a period
            // stays as it is.
            if (period > 0.0f && std::fabs(d) > 0.5f * period) d -= std::round(d / period) * period;
            cd.texcoordDeltas[ci] = d;
        }
    }
}

// The cost of pairing current transform x with previous transform y as a candidate: false when
// the pair is no candidate (either index outside its list, different handedness, or predicted
// more than MaxPositionDistance away).
bool candidateCost(const Workload& wc, const Workload& wp, const FrameMatcher::WorkloadMatch* r, const Matrix4x4& curViewProj,
                   const Matrix4x4& prevViewProj, uint32_t x, uint32_t y, float& total) {
    if (x >= wc.drawData.worldTransforms.size() || y >= wp.drawData.worldTransforms.size()) return false;
    // Without a record for y there is no last delta, and the previous place itself serves as the
    // prediction.
    const TransformInterpolation* seed = r != nullptr && y < r->worldTransforms.size() ? &r->worldTransforms[y] : nullptr;
    const TransformCost cost =
        computeTransformCost(wc.drawData.worldTransforms[x], curViewProj, wp.drawData.worldTransforms[y], prevViewProj, seed);
    // Written as a negated <= so that a NaN distance is rejected too.
    if (!cost.valid || !(cost.positionDistance <= MaxPositionDistance)) return false;
    total = 0.0f;
    // Adds up the terms that hold a usable number. A matrix row of length zero makes the rotation
    // term NaN, which fails this comparison, so such a transform competes on the other two terms
    // alone.
    for (float term : {cost.positionDistance, cost.rotationDifference, cost.screenDistance}) {
        if (term < FLT_MAX) total += term;
    }
    return true;
}

// The distance from current transform x to where previous transform y is predicted, as the cost
// measures it. A candidate's cost is never below it by more than ApproachMargin (the rotation
// term can round a hair below zero; the others are not negative).
constexpr double ApproachMargin = 1e-4;
float predictedDistance(const Workload& wc, const Workload& wp, const FrameMatcher::WorkloadMatch* r, uint32_t x, uint32_t y) {
    const Matrix4x4& cur = wc.drawData.worldTransforms[x];
    const Matrix4x4& prev = wp.drawData.worldTransforms[y];
    // Must stay in step with the position term of computeTransformCost, or the early stop in
    // cheapestOf could miss the cheapest candidate. A previous x of 10 with a last delta of 2
    // predicts 12, so a current x of 13 is 1 away. Callers check that both indices are inside
    // their lists.
    float predicted[3] = {prev.m[3][0], prev.m[3][1], prev.m[3][2]};
    if (r != nullptr && y < r->worldTransforms.size()) {
        for (int k = 0; k < 3; k++) predicted[k] += r->worldTransforms[y].translationDelta[k];
    }
    return length3(cur.m[3][0] - predicted[0], cur.m[3][1] - predicted[1], cur.m[3][2] - predicted[2]);
}

// Pairs the world transforms of the key index's entries as the walk over every candidate, cheapest
// first (equal costs in (current, previous) order), would: a current transform's cheapest free
// candidate is found from the nearest predicted places outward, and the cheapest of those goes
// first; one whose candidate was taken meanwhile looks again. The entries are sorted on the way.
void pairTransformsCheapestFirst(PairingContext& c, const Matrix4x4& curViewProj, const Matrix4x4& prevViewProj) {
    Scratch& s = scratch();
    std::vector<WorldEntry>& cur = s.worldCurrent;
    std::vector<WorldEntry>& prev = s.worldPrevious;
    // Draw calls of one key repeat the same entries: 50 draws of one transform give 50 equal ones,
    // reduced here to one. The work after this depends on distinct transforms instead of pairs of
    // draw calls.
    std::sort(cur.begin(), cur.end());
    cur.erase(std::unique(cur.begin(), cur.end()), cur.end());
    std::sort(prev.begin(), prev.end());
    prev.erase(std::unique(prev.begin(), prev.end()), prev.end());
    // Each current transform with the runs of previous entries of its buckets.
    s.currentRuns.clear();
    auto byBucket = [](const WorldEntry& a, const WorldEntry& b) { return a.bucket() < b.bucket(); };
    for (size_t first = 0; first < cur.size();) {
        size_t end = first;
        while (end < cur.size() && cur[end].bucket() == cur[first].bucket()) end++;
        // The first entry of the current bucket serves as the query, compared without its
        // transform index. `prev` is sorted by bucket first, so the matches form one run.
        const auto [p0, p1] = std::equal_range(prev.begin(), prev.end(), cur[first], byBucket);
        if (p0 != p1) {
            for (size_t k = first; k < end; k++) {
                s.currentRuns.push_back({cur[k].transform, uint32_t(p0 - prev.begin()), uint32_t(p1 - prev.begin())});
            }
        }
        first = end;
    }
    // A transform's runs come from different buckets and may lie apart; sorting by transform
    // brings them together, as runsEnd and cheapestOf require.
    std::sort(s.currentRuns.begin(), s.currentRuns.end(),
              [](const Scratch::CurrentRun& a, const Scratch::CurrentRun& b) { return a.transform < b.transform; });

    const FrameMatcher::WorkloadMatch& m = c.match;
    // The cheapest free candidate of the current transform whose runs are [first, end).
    auto cheapestOf = [&](size_t first, size_t end, float& total, uint32_t& y) {
        const uint32_t x = s.currentRuns[first].transform;
        s.nearby.clear();
        for (size_t k = first; k < end; k++) {
            for (uint32_t q = s.currentRuns[k].begin; q < s.currentRuns[k].end; q++) {
                const uint32_t t = prev[q].transform;
                // Previous transforms that are taken drop out here and are never freed during the
                // walk. A repeated search for the same current transform therefore finds an equal
                // or higher cost, not a lower one, and the heap below depends on that.
                if (t >= c.previous.drawData.worldTransforms.size() || m.prevWorldTransformsUsed[t]) continue;
                const float distance = predictedDistance(c.current, c.previous, c.record, x, t);
                if (double(distance) <= MaxPositionDistance + ApproachMargin) s.nearby.push_back({distance, t});
            }
        }
        std::sort(s.nearby.begin(), s.nearby.end(), [](const Scratch::NearTransform& a, const Scratch::NearTransform& b) {
            return std::tie(a.distance, a.transform) < std::tie(b.distance, b.transform);
        });
        bool found = false;
        for (const Scratch::NearTransform& n : s.nearby) {
            // Candidates come by rising distance, and a cost is at least the distance less the
            // margin, so past this point none can win. With a best total of 5.0, a candidate at
            // 4.8 is still costed and one at 5.2 ends the search. A possible tie does not end it,
            // because the lower previous index wins ties.
            if (found && double(n.distance) - ApproachMargin > double(total)) break;
            float cost;
            if (!candidateCost(c.current, c.previous, c.record, curViewProj, prevViewProj, x, n.transform, cost)) continue;
            if (!found || cost < total || (cost == total && n.transform < y)) {
                total = cost;
                y = n.transform;
                found = true;
            }
        }
        return found;
    };
    auto runsEnd = [&](size_t first) {
        size_t end = first;
        while (end < s.currentRuns.size() && s.currentRuns[end].transform == s.currentRuns[first].transform) end++;
        return end;
    };
    // A heap of (cost, current, previous), cheapest on top; the current transform's first run
    // stands for it.
    std::vector<std::tuple<float, uint32_t, uint32_t>>& heap = s.cheapest;
    heap.clear();
    std::vector<uint32_t>& firstRun = s.firstRuns;
    // Lets a retry find the runs of a transform again. Transforms that never reach the heap keep 0
    // here, and that value is not read.
    firstRun.assign(c.current.drawData.worldTransforms.size(), 0);
    for (size_t first = 0; first < s.currentRuns.size();) {
        const size_t end = runsEnd(first);
        const uint32_t x = s.currentRuns[first].transform;
        float total;
        uint32_t y;
        if (x < m.worldTransforms.size() && !m.worldTransforms[x].matched && cheapestOf(first, end, total, y)) {
            firstRun[x] = uint32_t(first);
            heap.push_back({total, x, y});
        }
        first = end;
    }
    // std::greater turns the standard max-heap into one with the smallest tuple on top: lowest
    // cost, then lowest current index, then lowest previous index.
    const auto later = std::greater<std::tuple<float, uint32_t, uint32_t>>();
    std::make_heap(heap.begin(), heap.end(), later);
    while (!heap.empty()) {
        std::pop_heap(heap.begin(), heap.end(), later);
        const auto [total, x, y] = heap.back();
        heap.pop_back();
        if (m.worldTransforms[x].matched) continue;
        // The stored choice was taken after it was pushed. Its cost is a lower bound for what x
        // can still get, so searching again now keeps the order right: x may come back with
        // another transform at 2.5 instead of 1.2, and entries below 2.5 go first. With no free
        // candidate left, x stays unpaired.
        if (m.prevWorldTransformsUsed[y]) {
            float again;
            uint32_t other;
            const size_t first = firstRun[x];
            if (cheapestOf(first, runsEnd(first), again, other)) {
                heap.push_back({again, x, other});
                std::push_heap(heap.begin(), heap.end(), later);
            }
            continue;
        }
        pairTransforms(c, x, y);
    }
}

void addDrawCalls(const Workload& w, const Projection& projection, uint32_t position, std::vector<KeyedRef>& keys) {
    for (uint32_t n = 0; n < projection.drawCallCount && n < projection.drawCalls.size(); n++) {
        const DrawCall& dc = projection.drawCalls[n];
        uint32_t groupIdHash = 0;
        bool orderMatchable = false, tileMatchable = false, tileHashCompare = false;
        // The range includes its end, so 4 to 6 covers three transforms. An end before the start
        // means none, which leaves the id hash at 0 and the flags down.
        if (dc.worldTransformEnd >= dc.worldTransformStart) {
            for (uint32_t t = dc.worldTransformStart; t <= dc.worldTransformEnd; t++) {
                const TransformGroup& g = worldGroup(w, t);
                // The order of ids counts: 5 then 7 gives (5 * 33) ^ 7 = 162, while 7 then 5 gives
                // (7 * 33) ^ 5 = 226.
                groupIdHash = (groupIdHash * 33) ^ g.id;
                // An id of 0 does not pair by order, and an ordinary id does so when its group's
                // order is 1. One such transform raises the flag for the whole draw call, which is
                // why the pairing repeats the test for each transform.
                if (g.id == NoGroupId || (g.id != 0 && g.order == 1)) orderMatchable = true;
                if (g.tile != 0) tileMatchable = true;
                if (g.tile == 2) tileHashCompare = true;
            }
        }
        const DrawCallMatchKey key{dc.colorCombiner.L, dc.colorCombiner.H, dc.otherModeL, dc.otherModeH,
                                   dc.geometryMode,    dc.triangleCount,   groupIdHash};
        uint64_t ref = (position % 1024) | (uint64_t(n % (1u << 20)) << 10);
        if (orderMatchable) ref |= RefBits::OrderMatchable;
        if (tileMatchable) ref |= RefBits::TileMatchable;
        if (tileHashCompare) ref |= RefBits::TileHashCompare;
        keys.push_back({XXH3_64bits(&key, sizeof(key)), ref});
    }
}

// `group` must be the list the reference was built from, since a position has no meaning in
// another one. A position or draw call out of range gives null.
const DrawCall* drawCallOf(Workload* workloads, const std::vector<FrameMatcher::ProjectionRef>& group, uint64_t ref) {
    const uint32_t position = refPosition(ref);
    if (position >= group.size()) return nullptr;
    const Projection* p = projectionOf(workloads, group[position]);
    const uint32_t n = refDrawCall(ref);
    if (p == nullptr || n >= p->drawCallCount || n >= p->drawCalls.size()) return nullptr;
    return &p->drawCalls[n];
}

// The look-at record a lit, texture-generating draw call uses, read through its first face.
bool lookAtOf(const Workload& w, const DrawCall& dc, uint32_t& lookAt) {
    const DrawData& d = w.drawData;
    // The first vertex of the first face speaks for the whole draw call. The low two bits of its
    // look-at index are not part of the record number, so an index of 13 selects record 3.
    if (dc.faceIndicesStart >= d.faceIndices.size()) return false;
    const uint32_t vertex = d.faceIndices[dc.faceIndicesStart];
    if (vertex >= d.lookAtIndices.size()) return false;
    lookAt = d.lookAtIndices[vertex] >> 2;
    return lookAt < d.rspLookAts.size();
}

// Draw calls that share transforms or tiles name the same pair repeatedly, and one copy is enough.
// The ascending order also decides who wins: where pairs are claimed in turn, the lowest current
// and then the lowest previous index goes first.
void sortUnique(std::vector<std::pair<uint32_t, uint32_t>>& pairs) {
    // As 64-bit keys, the first index in the high half: the pairs' own order, with one
    // comparison instead of two.
    std::vector<uint64_t>& keys = scratch().pairKeys;
    keys.resize(pairs.size());
    for (size_t i = 0; i < pairs.size(); i++) keys[i] = uint64_t(pairs[i].first) << 32 | pairs[i].second;
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    pairs.resize(keys.size());
    for (size_t i = 0; i < keys.size(); i++) pairs[i] = {uint32_t(keys[i] >> 32), uint32_t(keys[i])};
}

// With a mask of 32 the period is 128: 130 becomes 2, and -3 becomes 125 because fmod keeps the
// sign and the period is added back. A mask of 0 means the value is rounded but not wrapped.
float roundedModulo(float value, int32_t mask) {
    float r = std::round(value);
    if (mask != 0) {
        const float period = 4.0f * float(mask);
        r = std::fmod(r, period);
        if (r < 0.0f) r += period;
    }
    return r;
}

const FrameMatcher::WorkloadMatch* previousRecord(const FrameMatcher& previous, uint32_t slot) {
    // `matched` is false between groupProjections and matchFrames, so a matcher that was grouped
    // but not matched passes on no history, and neither does a slot whose record is not valid.
    // Callers take null as no known last movement.
    if (!previous.matched || slot >= previous.workloadMatches.size()) return nullptr;
    const FrameMatcher::WorkloadMatch& r = previous.workloadMatches[slot];
    return r.valid ? &r : nullptr;
}

// Every draw call of the current group with every previous draw call of the same key: the pairs
// of world transforms, tiles and look-ats the two name alike. Time grows with the product of a
// key's draw calls on the two sides; the key index gives the same pairs (the reference it is
// tested against).
void pairEveryDrawCall(Workload* workloads, const std::vector<FrameMatcher::ProjectionRef>& g,
                       const std::vector<FrameMatcher::ProjectionRef>& h, const Workload& wc, const Workload& wp) {
    Scratch& s = scratch();
    // Both lists are sorted by key, so `pi` moves forward only, while `j` starts from it again for
    // each current draw call because several of them may share a key.
    size_t pi = 0;
    for (const KeyedRef& cur : s.currentKeys) {
        while (pi < s.previousKeys.size() && s.previousKeys[pi].key < cur.key) pi++;
        for (size_t j = pi; j < s.previousKeys.size() && s.previousKeys[j].key == cur.key; j++) {
            const KeyedRef& prev = s.previousKeys[j];
            const DrawCall* dc = drawCallOf(workloads, g, cur.ref);
            const DrawCall* dp = drawCallOf(workloads, h, prev.ref);
            if (dc == nullptr || dp == nullptr) continue;
            // Transforms pair by place, so the two ranges must be equally long: 10 to 12 against
            // 40 to 42 gives 10 with 40, 11 with 41 and 12 with 42, each kept if the ids agree.
            if ((cur.ref & prev.ref & RefBits::OrderMatchable) != 0 &&
                dc->worldTransformEnd - dc->worldTransformStart == dp->worldTransformEnd - dp->worldTransformStart) {
                for (uint32_t k = 0; k <= uint32_t(dc->worldTransformEnd - dc->worldTransformStart); k++) {
                    const uint32_t x = dc->worldTransformStart + k, y = dp->worldTransformStart + k;
                    const TransformGroup& gx = worldGroup(wc, x);
                    if (gx.id != worldGroup(wp, y).id) continue;
                    if (gx.id == NoGroupId || (gx.id != 0 && gx.order == 1)) s.worldPairs.push_back({x, y});
                }
            }
            if (dc->tileCount != 0 && dc->tileCount == dp->tileCount && (cur.ref & prev.ref & RefBits::TileMatchable) != 0) {
                // Hashes count when both draw calls ask for them. If one side does not, the tiles
                // are paired by place alone.
                const bool compareHashes = (cur.ref & prev.ref & RefBits::TileHashCompare) != 0;
                for (uint32_t i = 0; i < dc->tileCount; i++) {
                    const size_t x = size_t(dc->tileStart) + i, y = size_t(dp->tileStart) + i;
                    if (compareHashes) {
                        if (x >= wc.drawData.drawTiles.size() || y >= wp.drawData.drawTiles.size()) continue;
                        if (wc.drawData.drawTiles[x].textureHash != wp.drawData.drawTiles[y].textureHash) continue;
                    }
                    s.tilePairs.push_back({uint32_t(x), uint32_t(y)});
                }
            }
            // Both bits must be set, hence the comparison with the mask instead of with 0.
            constexpr uint32_t LitTexgen = 0x60000;
            uint32_t lx, ly;
            if ((dc->geometryMode & LitTexgen) == LitTexgen && (dp->geometryMode & LitTexgen) == LitTexgen &&
                lookAtOf(wc, *dc, lx) && lookAtOf(wp, *dp, ly)) {
                s.lookAtPairs.push_back({lx, ly});
            }
        }
    }
}

// The smallest entry of the previous list in the bucket `query` names whose index is not used,
// or null. A bucket's cursor only ever moves past used entries, which stay used.
template <typename Entry>
const Entry* firstUnused(const std::vector<Entry>& previous, const Entry& query, uint32_t Entry::*index) {
    Scratch& s = scratch();
    const auto run = std::lower_bound(previous.begin(), previous.end(), query,
                                      [](const Entry& a, const Entry& b) { return a.bucket() < b.bucket(); });
    if (run == previous.end() || run->bucket() != query.bucket()) return nullptr;
    // A bucket's cursor is kept at the position of its first entry. Resuming there means used
    // entries are not walked again, so a long bucket is stepped through once in total and not once
    // per query.
    uint32_t& cursor = s.cursors[size_t(run - previous.begin())];
    while (cursor < previous.size() && previous[cursor].bucket() == query.bucket() && s.usedPrevious[previous[cursor].*index]) cursor++;
    if (cursor == previous.size() || previous[cursor].bucket() != query.bucket()) return nullptr;
    return &previous[cursor];
}

// Pairs as a walk over every (current, previous) index pair in ascending order would that takes
// a pair when neither side is taken yet: each current index, in ascending order, takes the
// smallest free previous index of all its buckets. `current` holds one entry per bucket a current
// index queries (its index in `index`); `used` is the previous side's state before the walk.
template <typename Entry, typename Taken>
void pairInCurrentOrder(std::vector<Entry>& current, std::vector<Entry>& previous, uint32_t Entry::*index, const std::vector<bool>& used,
                        Taken currentTaken, std::vector<std::pair<uint32_t, uint32_t>>& pairs) {
    Scratch& s = scratch();
    std::sort(previous.begin(), previous.end());
    previous.erase(std::unique(previous.begin(), previous.end()), previous.end());
    // Brings together the queries one index makes in different buckets. Their order among
    // themselves does not matter, as the smallest result wins.
    std::sort(current.begin(), current.end(), [index](const Entry& a, const Entry& b) { return a.*index < b.*index; });
    s.cursors.resize(previous.size());
    for (size_t k = 0; k < previous.size(); k++) s.cursors[k] = uint32_t(k);
    // A working copy: claims made in this walk are marked here, while the match record's own flags
    // are raised later, when matchGroupContents goes through the resulting pairs.
    s.usedPrevious = used;
    for (size_t first = 0; first < current.size();) {
        const uint32_t x = current[first].*index;
        size_t end = first;
        while (end < current.size() && current[end].*index == x) end++;
        if (!currentTaken(x)) {
            // If index 3 queries two buckets whose smallest free entries are 7 and 4, it takes 4,
            // and index 5 querying the first bucket can then still get 7. An index that finds
            // nothing free yields no pair.
            const Entry* best = nullptr;
            for (size_t k = first; k < end; k++) {
                const Entry* e = firstUnused(previous, current[k], index);
                if (e != nullptr && (best == nullptr || e->*index < best->*index)) best = e;
            }
            if (best != nullptr) {
                pairs.push_back({x, best->*index});
                s.usedPrevious[best->*index] = true;
            }
        }
        first = end;
    }
}

// The pairs of pairEveryDrawCall through an index of the keys: the world-transform entries of the
// two sides (paired cheapest first later, once the view-projections are known), and of the tiles
// and look-ats the pairs their walks would take, in the order they would take them.
void pairThroughKeyIndex(Workload* workloads, const std::vector<FrameMatcher::ProjectionRef>& g,
                         const std::vector<FrameMatcher::ProjectionRef>& h, const Workload& wc, const Workload& wp,
                         const FrameMatcher::WorkloadMatch& m, const FrameMatcher::WorkloadMatch* r) {
    Scratch& s = scratch();
    s.worldCurrent.clear();
    s.worldPrevious.clear();
    s.tileCurrent.clear();
    s.tilePrevious.clear();
    s.lookAtCurrent.clear();
    s.lookAtPrevious.clear();
    constexpr uint32_t LitTexgen = 0x60000;
    for (const bool current : {true, false}) {
        const Workload& w = current ? wc : wp;
        for (const KeyedRef& entry : current ? s.currentKeys : s.previousKeys) {
            const DrawCall* dc = drawCallOf(workloads, current ? g : h, entry.ref);
            if (dc == nullptr) continue;
            if ((entry.ref & RefBits::OrderMatchable) != 0) {
                const uint32_t span = uint32_t(dc->worldTransformEnd - dc->worldTransformStart);
                for (uint32_t k = 0; k <= span; k++) {
                    const uint32_t t = dc->worldTransformStart + k;
                    const TransformGroup& group = worldGroup(w, t);
                    // The previous side is listed without the id and order test, since
                    // pairEveryDrawCall puts that test to the current transform alone. Equal ids
                    // are ensured by the bucket.
                    if (!current) {
                        s.worldPrevious.push_back({entry.key, span, k, group.id, t});
                    } else if (group.id == NoGroupId || (group.id != 0 && group.order == 1)) {
                        s.worldCurrent.push_back({entry.key, span, k, group.id, t});
                    }
                }
            }
            if (dc->tileCount != 0 && (entry.ref & RefBits::TileMatchable) != 0) {
                const bool compareHashes = (entry.ref & RefBits::TileHashCompare) != 0;
                for (uint32_t i = 0; i < dc->tileCount; i++) {
                    const size_t tile = size_t(dc->tileStart) + i;
                    // Tiles outside the match records never pair.
                    if (tile >= (current ? m.tiles.size() : m.prevTilesUsed.size()) || tile >= w.drawData.rdpTiles.size()) continue;
                    TileEntry e{entry.key, dc->tileCount, i, {}, AnyHash, 0, uint32_t(tile)};
                    // The format must be settled before a tile is claimed. If a mismatch were
                    // found only afterwards, the claim would be wasted and the current tile would
                    // miss the next partner the plain walk goes on to try.
                    if (!tileFormatOf(w.drawData.rdpTiles[tile], e.format)) continue;
                    const bool hashed = compareHashes && tile < w.drawData.drawTiles.size();
                    const uint64_t hash = hashed ? w.drawData.drawTiles[tile].textureHash : 0;
                    if (!current) {
                        // A previous tile is entered up to twice: under AnyHash for current draw
                        // calls that do not compare hashes, and under OwnHash or NoHash for those
                        // that do. If hashes are wanted but the tile has no draw tile to read one
                        // from, the second entry is left out.
                        s.tilePrevious.push_back(e);
                        e.list = compareHashes ? OwnHash : NoHash;
                        e.hash = hash;
                        if (!compareHashes || hashed) s.tilePrevious.push_back(e);
                    } else if (!compareHashes) {
                        s.tileCurrent.push_back(e);
                    } else {
                        // A draw call that compares hashes can meet partners that do not, by place
                        // and format, and partners that do, by equal hash as well. Two queries
                        // cover both, and pairInCurrentOrder takes the lower tile index they find.
                        e.list = NoHash;
                        s.tileCurrent.push_back(e);
                        if (hashed) {
                            e.list = OwnHash;
                            e.hash = hash;
                            s.tileCurrent.push_back(e);
                        }
                    }
                }
            }
            uint32_t lookAt;
            if ((dc->geometryMode & LitTexgen) == LitTexgen && lookAtOf(w, *dc, lookAt) &&
                lookAt < (current ? m.lookAts.size() : m.prevLookAtsUsed.size())) {
                (current ? s.lookAtCurrent : s.lookAtPrevious).push_back({entry.key, lookAt});
            }
        }
    }
    pairInCurrentOrder(s.tileCurrent, s.tilePrevious, &TileEntry::tile, m.prevTilesUsed, [&](uint32_t x) { return m.tiles[x].valid; },
                       s.tilePairs);
    pairInCurrentOrder(s.lookAtCurrent, s.lookAtPrevious, &LookAtEntry::lookAt, m.prevLookAtsUsed,
                       [&](uint32_t x) { return m.lookAts[x].valid; }, s.lookAtPairs);
}

void matchGroupContents(FrameMatcher& matcher, const FrameMatcher& previous, Workload* workloads,
                        const std::vector<FrameMatcher::ProjectionRef>& g, const std::vector<FrameMatcher::ProjectionRef>& h,
                        bool& tilesChanged, bool& lookAtsChanged) {
    if (g.empty() || h.empty()) return;
    Scratch& s = scratch();
    s.currentKeys.clear();
    s.previousKeys.clear();
    s.worldPairs.clear();
    s.tilePairs.clear();
    s.lookAtPairs.clear();
    s.candidates.clear();

    const uint32_t cSlot = g[0].workloadIndex, pSlot = h[0].workloadIndex;
    if (cSlot >= WorkloadRingSize || pSlot >= WorkloadRingSize) return;
    Workload& wc = workloads[cSlot];
    const Workload& wp = workloads[pSlot];
    FrameMatcher::WorkloadMatch& m = matcher.workloadMatches[cSlot];
    // Only a workload sized by the matching of its own slot has records to fill.
    if (!m.valid || m.prevWorkloadIndex != pSlot) return;
    const FrameMatcher::WorkloadMatch* r = previousRecord(previous, pSlot);
    PairingContext context{wc, wp, m, r, s.dirty[cSlot]};
    context.dirty.present = true;

    // View-projection transforms, member by member.
    bool paired = false;
    // The current index whose record later members copy. Members of a group have the same view and
    // projection within MatrixTolerance, so once one is paired the following ones take over its
    // record, previous index included.
    uint32_t h0 = 0;
    for (size_t k = 0; k < g.size(); k++) {
        uint32_t d;
        const bool exists = transformIndexOf(workloads, g[k], d) && d < m.viewProjTransforms.size();
        if (exists && paired) {
            m.viewProjTransforms[d] = m.viewProjTransforms[h0];
        } else if (exists && k < h.size()) {
            uint32_t hp;
            paired = false;
            // Already paired by an earlier step and kept as it is: running the updates again would
            // enter the same frame into its history twice.
            if (m.viewProjTransforms[d].matched) {
                paired = true;
            } else if (transformIndexOf(workloads, h[k], hp)) {
                const TransformGroup& gc = viewProjGroup(wc, d);
                bool isMatched = false;
                // The defaults serve NoGroupId, which matches by place in the group and is not
                // decomposed. An id of 0 does not match, and other ids must equal the previous one
                // and bring their own modes.
                uint8_t decompose = 0, pos = 1, rot = 1, sca = 1, skew = 1;
                if (gc.id != 0 && gc.id != NoGroupId) {
                    isMatched = gc.id == viewProjGroup(wp, hp).id;
                    decompose = gc.decompose;
                    pos = gc.pos;
                    rot = gc.rot;
                    sca = gc.sca;
                    skew = gc.skew;
                } else if (gc.id == NoGroupId) {
                    isMatched = true;
                }
                TransformInterpolation& t = m.viewProjTransforms[d];
                if (isMatched) {
                    // History first, then the updates, as in pairTransforms. The updates see the
                    // view matrices; the projection takes no part in them.
                    if (r != nullptr && hp < r->viewProjTransforms.size()) t = r->viewProjTransforms[hp];
                    const Matrix4x4& prevView = wp.drawData.viewTransforms[hp];
                    const Matrix4x4& curView = wc.drawData.viewTransforms[d];
                    t.updatePosition(prevView, curView, pos);
                    t.updateRotation(prevView, curView, rot, sca, skew);
                    t.updateDecomposition(curView, decompose);
                    t.prevIndex = hp;
                    t.matched = true;
                    paired = true;
                } else {
                    t = TransformInterpolation();
                }
            }
            if (paired) h0 = d;
        } else {
            paired = false;
        }
        // Gathered whether or not the views paired, because objects and tiles can still match
        // without them.
        if (const Projection* p = projectionOf(workloads, g[k])) addDrawCalls(wc, *p, uint32_t(k), s.currentKeys);
    }
    for (size_t k = 0; k < h.size(); k++) {
        if (const Projection* p = projectionOf(workloads, h[k])) addDrawCalls(wp, *p, uint32_t(k), s.previousKeys);
    }

    // Equal keys keep their insertion order, as in a multimap.
    auto byKey = [](const KeyedRef& a, const KeyedRef& b) { return a.key < b.key; };
    std::stable_sort(s.currentKeys.begin(), s.currentKeys.end(), byKey);
    std::stable_sort(s.previousKeys.begin(), s.previousKeys.end(), byKey);
    using Pairing = FrameMatcher::DrawCallPairing;
    Pairing pairing = matcher.drawCallPairing;
    if (pairing == Pairing::Chosen) {
        // The pairs every draw call with every other of its key walks, against a few per draw call.
        size_t walked = 0, p0 = 0;
        for (size_t c0 = 0; c0 < s.currentKeys.size();) {
            size_t c1 = c0;
            while (c1 < s.currentKeys.size() && s.currentKeys[c1].key == s.currentKeys[c0].key) c1++;
            while (p0 < s.previousKeys.size() && s.previousKeys[p0].key < s.currentKeys[c0].key) p0++;
            size_t p1 = p0;
            while (p1 < s.previousKeys.size() && s.previousKeys[p1].key == s.currentKeys[c0].key) p1++;
            walked += (c1 - c0) * (p1 - p0);
            c0 = c1;
            p0 = p1;
        }
        // With 100 draw calls of one key on each side the walk covers 10,000 pairs, above 8 * 200
        // = 1,600, so the index is used. With 100 different keys, each used once per side, it
        // covers 100 and the plain walk is used.
        pairing = walked <= 8 * (s.currentKeys.size() + s.previousKeys.size()) ? Pairing::EveryDrawCall : Pairing::KeyIndex;
    }
    if (pairing == Pairing::EveryDrawCall) {
        pairEveryDrawCall(workloads, g, h, wc, wp);
    } else {
        pairThroughKeyIndex(workloads, g, h, wc, wp, m, r);
    }
    // After the key index this list is empty, since the transforms wait in worldCurrent and
    // worldPrevious, and the other two hold no repeats. Sorting then changes nothing that matters,
    // so both ways can share the code below.
    sortUnique(s.worldPairs);
    sortUnique(s.tilePairs);
    sortUnique(s.lookAtPairs);

    // World transforms, cheapest candidates first.
    uint32_t vc, vp;
    // The screen term of the cost needs a view-projection from each frame, taken from the first
    // member of each group.
    if (!transformIndexOf(workloads, g[0], vc) || !transformIndexOf(workloads, h[0], vp)) return;
    const Matrix4x4& curViewProj = wc.drawData.viewProjTransforms[vc];
    const Matrix4x4& prevViewProj = wp.drawData.viewProjTransforms[vp];
    if (pairing == Pairing::KeyIndex) {
        pairTransformsCheapestFirst(context, curViewProj, prevViewProj);
    } else {
        for (const auto& [x, y] : s.worldPairs) {
            float total;
            if (candidateCost(wc, wp, r, curViewProj, prevViewProj, x, y, total)) s.candidates.push_back({x, y, total});
        }
        // Stable, so equal costs keep the (current, previous) order from sortUnique.
        // pairTransformsCheapestFirst breaks ties the same way, and the two must agree.
        std::stable_sort(s.candidates.begin(), s.candidates.end(),
                         [](const Candidate& a, const Candidate& b) { return a.cost < b.cost; });
        // Greedy: with costs 1 for (0, 0), 1.5 for (1, 0), 2 for (0, 1) and 9 for (1, 1), the
        // first pair is made, the next two are skipped because one side is taken, and (1, 1) pairs
        // last.
        for (const Candidate& c : s.candidates) {
            if (m.worldTransforms[c.current].matched || m.prevWorldTransformsUsed[c.previous]) continue;
            pairTransforms(context, c.current, c.previous);
        }
    }

    // Tiles.
    for (const auto& [x, y] : s.tilePairs) {
        if (x >= m.tiles.size() || y >= m.prevTilesUsed.size() || m.tiles[x].valid || m.prevTilesUsed[y]) continue;
        const RDPTile& cur = wc.drawData.rdpTiles[x];
        const RDPTile& prev = wp.drawData.rdpTiles[y];
        // A mismatch claims neither tile, so both remain free for a later pair in the list.
        if (cur.fmt != prev.fmt || cur.siz != prev.siz || cur.stride != prev.stride || cur.masks != prev.masks ||
            cur.maskt != prev.maskt || cur.cms != prev.cms || cur.cmt != prev.cmt || cur.shifts != prev.shifts ||
            cur.shiftt != prev.shiftt) {
            continue;
        }
        TileInterpolation& t = m.tiles[x];
        // Brings in the tile's last delta, which the steps below use as the prediction.
        if (r != nullptr && y < r->tiles.size()) t = r->tiles[y];
        const float curCoords[4] = {cur.uls, cur.ult, cur.lrs, cur.lrt};
        const float prevCoords[4] = {prev.uls, prev.ult, prev.lrs, prev.lrt};
        for (int k = 0; k < 4; k++) {
            const bool sAxis = (k & 1) == 0;
            const int32_t mask = sAxis ? cur.masks : cur.maskt;
            const int32_t clamp = sAxis ? cur.cms : cur.cmt;
            const float diff = curCoords[k] - prevCoords[k];
            const float oldDelta = t.delta[k];
            // Where the tile would have been had it moved by its last delta. It has to be taken
            // from the old delta, before the line below may replace it.
            t.previous[k] = curCoords[k] - oldDelta;
            // True when the scroll went on as predicted across a wrap. With mask 32, a previous
            // 126, a last delta of 4 and a current 2, both sides round to 2 modulo 128: the delta
            // stays 4 although the raw difference is -124.
            const bool same = clamp == 0 && roundedModulo(curCoords[k], mask) == roundedModulo(prevCoords[k] + oldDelta, mask);
            // Off the prediction, a difference below twice the mask is taken as the new movement
            // and a larger one as a jump that keeps the last delta. With mask 32, a step of 10
            // becomes the delta and one of 100 does not.
            if (!same) t.delta[k] = std::fabs(diff) < 2.0f * float(mask) ? diff : oldDelta;
            if (diff != 0.0f) tilesChanged = true;
        }
        t.valid = true;
        m.prevTilesUsed[y] = true;
    }

    // Look-ats.
    for (const auto& [x, y] : s.lookAtPairs) {
        if (x >= m.lookAts.size() || y >= m.prevLookAtsUsed.size() || m.lookAts[x].valid || m.prevLookAtsUsed[y]) continue;
        LookAtInterpolation& l = m.lookAts[x];
        if (r != nullptr && y < r->lookAts.size()) l = r->lookAts[y];
        const RSPLookAt& cur = wc.drawData.rspLookAts[x];
        const RSPLookAt& prev = wp.drawData.rspLookAts[y];
        l.deltaX = Vector4{cur.x[0] - prev.x[0], cur.x[1] - prev.x[1], cur.x[2] - prev.x[2], 0.0f};
        l.deltaY = Vector4{cur.y[0] - prev.y[0], cur.y[1] - prev.y[1], cur.y[2] - prev.y[2], 0.0f};
        l.valid = true;
        m.prevLookAtsUsed[y] = true;
        // Raised for each pair, even one whose vectors did not change, whereas the tile flag needs
        // a difference.
        lookAtsChanged = true;
    }
}

void matchProjectionGroups(FrameMatcher& matcher, const FrameMatcher& previous, Workload* workloads,
                           const std::vector<std::vector<FrameMatcher::ProjectionRef>>& current,
                           const std::vector<std::vector<FrameMatcher::ProjectionRef>>& previousGroups, bool& tilesChanged,
                           bool& lookAtsChanged) {
    Scratch& s = scratch();
    s.groupCosts.clear();
    for (uint32_t i = 0; i < current.size(); i++) {
        for (uint32_t j = 0; j < previousGroups.size(); j++) {
            uint32_t a, b;
            if (current[i].empty() || previousGroups[j].empty() || !transformIndexOf(workloads, current[i][0], a) ||
                !transformIndexOf(workloads, previousGroups[j][0], b)) {
                continue;
            }
            const DrawData& dc = workloads[current[i][0].workloadIndex].drawData;
            const DrawData& dp = workloads[previousGroups[j][0].workloadIndex].drawData;
            // The first member stands for its group. There is no upper limit on the cost, so after
            // a sudden change of camera a group still pairs with the least different one that is
            // free.
            const float cost = matrixDifference(dc.viewTransforms[a], dp.viewTransforms[b]) +
                               matrixDifference(dc.projTransforms[a], dp.projTransforms[b]);
            s.groupCosts.push_back({i, j, cost});
        }
    }
    std::stable_sort(s.groupCosts.begin(), s.groupCosts.end(), [](const auto& a, const auto& b) { return a.cost < b.cost; });
    s.currentUsed.assign(current.size(), false);
    s.previousUsed.assign(previousGroups.size(), false);
    // The walk below reuses the scratch lists, so the cost list is walked by index over a copy
    // of its length: matchGroupContents leaves groupCosts alone.
    for (size_t k = 0; k < s.groupCosts.size(); k++) {
        const auto entry = s.groupCosts[k];
        // Each group is used once, cheapest pairs first. With three current and two previous
        // groups at most two pair, and the objects of the third keep what the pairing by id gave
        // them.
        if (s.currentUsed[entry.current] || s.previousUsed[entry.previous]) continue;
        s.currentUsed[entry.current] = true;
        s.previousUsed[entry.previous] = true;
        matchGroupContents(matcher, previous, workloads, current[entry.current], previousGroups[entry.previous], tilesChanged,
                           lookAtsChanged);
    }
}

// Decides whether depth addresses have to agree: groupProjections compares them when both pairs
// use depth, so a pair without depth can join whatever its address says.
bool usesDepth(const FramebufferPair& p) { return p.depthRead != 0 || p.depthWrite == 1; }

} // namespace

TransformCost computeTransformCost(const Matrix4x4& curWorld, const Matrix4x4& curViewProj, const Matrix4x4& prevWorld,
                                   const Matrix4x4& prevViewProj, const TransformInterpolation* prevRecord) {
    TransformCost cost;
    // A negative product means one of the two is mirrored; the early return leaves `valid` false.
    // A product of zero, as a flattened transform gives, passes.
    if (determinant3(prevWorld) * determinant3(curWorld) < 0.0f) return cost;
    float predicted[3] = {prevWorld.m[3][0], prevWorld.m[3][1], prevWorld.m[3][2]};
    if (prevRecord != nullptr) {
        for (int k = 0; k < 3; k++) predicted[k] += prevRecord->translationDelta[k];
    }
    cost.positionDistance =
        length3(curWorld.m[3][0] - predicted[0], curWorld.m[3][1] - predicted[1], curWorld.m[3][2] - predicted[2]);
    float rotation = 0.0f;
    for (int r = 0; r < 3; r++) {
        const float lp = length3(prevWorld.m[r][0], prevWorld.m[r][1], prevWorld.m[r][2]);
        const float lc = length3(curWorld.m[r][0], curWorld.m[r][1], curWorld.m[r][2]);
        float dot = 0.0f;
        for (int k = 0; k < 3; k++) dot += (prevWorld.m[r][k] / lp) * (curWorld.m[r][k] / lc);
        // Adds 1 minus the cosine between matching rows: 0 for parallel, 2 for opposite. A half
        // turn about an object's own z axis reverses two rows and gives 2 + 2 + 0 = 4. Dividing by
        // the row lengths keeps scale out of it.
        rotation += 1.0f - dot;
    }
    cost.rotationDifference = rotation;
    auto screen = [](const Matrix4x4& world, const Matrix4x4& viewProj) {
        Vector4 p = transformPoint(Vector4{world.m[3][0], world.m[3][1], world.m[3][2], 1.0f}, viewProj);
        // Close to w = 0 the division would blow up or fail, so the undivided coordinates are used
        // for the distance.
        if (std::fabs(p.w) >= 1e-6f) {
            p.x /= p.w;
            p.y /= p.w;
            p.z /= p.w;
        }
        return p;
    };
    const Vector4 a = screen(prevWorld, prevViewProj), b = screen(curWorld, curViewProj);
    cost.screenDistance = length3(b.x - a.x, b.y - a.y, b.z - a.z);
    cost.valid = true;
    return cost;
}

void FrameMatcher::groupProjections(Workload* workloads, const uint32_t* indices, uint32_t count) {
    // Stops this matcher from passing on history until matchFrames has run for the new workloads.
    matched = false;
    perspectiveGroups.clear();
    orthographicGroups.clear();
    workloadIndices.assign(indices, indices + count);
    for (uint32_t w : workloadIndices) {
        if (w >= WorkloadRingSize) continue;
        Workload& workload = workloads[w];
        for (uint32_t f = 0; f < workload.fbPairCount && f < workload.fbPairs.size(); f++) {
            const FramebufferPair& pair = workload.fbPairs[f];
            for (uint32_t p = 0; p < pair.projectionCount && p < pair.projections.size(); p++) {
                const Projection& projection = pair.projections[p];
                std::vector<std::vector<ProjectionRef>>* groups =
                    projection.type == 1 ? &perspectiveGroups : projection.type == 2 ? &orthographicGroups : nullptr;
                // Projections of other types join no group. Their draw calls are not compared,
                // though their world transforms can still pair by id.
                if (groups == nullptr) continue;
                const ProjectionRef ref{w, f, p};
                uint32_t d;
                const bool hasTransforms = transformIndexOf(workloads, ref, d);
                bool placed = false;
                for (std::vector<ProjectionRef>& group : *groups) {
                    const ProjectionRef& first = group[0];
                    uint32_t e;
                    // Without its transforms a projection cannot be compared, so it opens a group
                    // of its own that no other joins.
                    if (!hasTransforms || !transformIndexOf(workloads, first, e)) continue;
                    if (first.workloadIndex != w || first.framebufferPairIndex != f) {
                        const FramebufferPair& other = workloads[first.workloadIndex].fbPairs[first.framebufferPairIndex];
                        if (usesDepth(pair) && usesDepth(other) && pair.depthAddress != other.depthAddress) continue;
                        if (pair.colorAddress != other.colorAddress || pair.colorFormat != other.colorFormat ||
                            pair.colorSize != other.colorSize || pair.colorWidth != other.colorWidth) {
                            continue;
                        }
                    }
                    const DrawData& a = workload.drawData;
                    const DrawData& b = workloads[first.workloadIndex].drawData;
                    // Compared with the group's first member and not its last, so small
                    // differences cannot add up along the group.
                    if (matrixDifference(a.viewTransforms[d], b.viewTransforms[e]) > MatrixTolerance ||
                        matrixDifference(a.projTransforms[d], b.projTransforms[e]) > MatrixTolerance) {
                        continue;
                    }
                    group.push_back(ref);
                    placed = true;
                    break;
                }
                if (!placed) groups->push_back({ref});
            }
        }
    }
    scene = PresetScene();
    for (const std::vector<ProjectionRef>& group : perspectiveGroups) {
        for (const ProjectionRef& ref : group) {
            Workload& workload = workloads[ref.workloadIndex];
            Projection& projection = workload.fbPairs[ref.framebufferPairIndex].projections[ref.projectionIndex];
            // Each perspective projection receives the lights of its whole workload. Calling
            // groupProjections twice on one workload would hand them over twice.
            for (const EstimatedLight& light : workload.sceneLights) projection.addLight(light);
        }
    }
    // Emptied first so that the resize builds default records; resizing alone would keep the old
    // ones and their `valid` flags.
    workloadMatches.clear();
    workloadMatches.resize(WorkloadRingSize);
}

void FrameMatcher::matchFrames(RenderWorker* worker, Workload* workloads, const FrameMatcher& previous, BufferUploader* uploader,
                               bool& velocitiesUploaded, bool& tilesChanged, bool& lookAtsChanged) {
    matched = true;
    tilesChanged = false;
    lookAtsChanged = false;
    velocitiesUploaded = false;
    Scratch& s = scratch();
    for (DirtyEntry& entry : s.dirty) entry = DirtyEntry();
    if (workloadMatches.size() != WorkloadRingSize) workloadMatches.resize(WorkloadRingSize);

    // Workloads pair by their place in the two lists, not by slot number: {2, 3} against {0, 1}
    // pairs slot 2 with 0 and slot 3 with 1. Surplus entries on the longer side are skipped and
    // their records stay invalid.
    for (size_t i = 0; i < workloadIndices.size() && i < previous.workloadIndices.size(); i++) {
        const uint32_t cSlot = workloadIndices[i], pSlot = previous.workloadIndices[i];
        if (cSlot >= WorkloadRingSize || pSlot >= WorkloadRingSize) continue;
        Workload& wc = workloads[cSlot];
        const Workload& wp = workloads[pSlot];
        WorkloadMatch& m = workloadMatches[cSlot];
        m.prevWorkloadIndex = pSlot;
        m.valid = true;
        const DrawData& cd = wc.drawData;
        const DrawData& pd = wp.drawData;
        // Sizes and resets in one step. Later bounds checks use these sizes, so the interpolation
        // lists must follow the current workload and the used flags the previous one.
        m.viewProjTransforms.assign(cd.viewProjTransforms.size(), TransformInterpolation());
        m.worldTransforms.assign(cd.worldTransforms.size(), TransformInterpolation());
        m.tiles.assign(cd.rdpTiles.size(), TileInterpolation());
        m.lookAts.assign(cd.rspLookAts.size(), LookAtInterpolation());
        m.prevWorldTransformsUsed.assign(pd.worldTransforms.size(), false);
        m.prevTilesUsed.assign(pd.rdpTiles.size(), false);
        m.prevLookAtsUsed.assign(pd.rspLookAts.size(), false);

        wc.transformIdMap.clear();
        wc.unidentifiedTransforms.clear();
        for (uint32_t t = 0; t < cd.worldTransforms.size(); t++) {
            const TransformGroup& g = worldGroup(wc, t);
            // Splits the transforms by how they may pair. NoGroupId is left to the draw calls, as
            // are ids whose order is 1; an id of 0 stays unpaired; an id with order 0 enters the
            // map that the next frame reads as its previous side.
            if (g.id == NoGroupId) continue;
            if (g.id == 0) {
                wc.unidentifiedTransforms.push_back(t);
            } else if (g.order == 0) {
                wc.transformIdMap.emplace(g.id, t);
            }
        }

        PairingContext context{wc, wp, m, previousRecord(previous, pSlot), s.dirty[cSlot]};
        context.dirty.present = true;
        auto a = wc.transformIdMap.begin();
        auto b = wp.transformIdMap.begin();
        // Walks both maps in step, which needs them in ascending id order. With ids 3, 5, 9 now
        // and 5, 9, 12 before, 3 is passed over, 5 and 9 pair, and the walk ends with 12 unpaired.
        while (a != wc.transformIdMap.end() && b != wp.transformIdMap.end()) {
            if (a->first < b->first) {
                ++a;
            } else if (a->first > b->first) {
                ++b;
            } else {
                if (a->second < m.worldTransforms.size() && b->second < pd.worldTransforms.size()) {
                    pairTransforms(context, a->second, b->second);
                }
                ++a;
                ++b;
            }
        }
        for (uint32_t t : wc.unidentifiedTransforms) m.worldTransforms[t] = TransformInterpolation();
    }

    // Runs after the pairing by id, so those claims come first. Perspective groups go before
    // orthographic ones and share the same records, so they also have first claim on common
    // transforms and tiles.
    matchProjectionGroups(*this, previous, workloads, perspectiveGroups, previous.perspectiveGroups, tilesChanged, lookAtsChanged);
    matchProjectionGroups(*this, previous, workloads, orthographicGroups, previous.orthographicGroups, tilesChanged,
                          lookAtsChanged);

    s.velocityUploads.clear();
    for (uint32_t slot = 0; slot < WorkloadRingSize; slot++) {
        const DirtyEntry& entry = s.dirty[slot];
        if (!entry.present) continue;
        DrawData& d = workloads[slot].drawData;
        auto add = [&](RecordList<float>& list, uint32_t bufferSlot) {
            BufferUpload upload;
            // The upload holds a plain pointer into the delta list, so the list must not be
            // resized before the submit below. The whole list is sent, including deltas this call
            // did not write.
            upload.data = list.data();
            upload.begin = 0;
            upload.end = list.size();
            upload.stride = sizeof(float);
            upload.bufferFlags = kiln::RenderBufferFlag::FORMATTED;
            upload.formats = {kiln::RenderFormat::R32_FLOAT};
            upload.bufferPair = &workloads[slot].drawBuffers.slots[bufferSlot];
            s.velocityUploads.push_back(std::move(upload));
        };
        if (entry.positionsChanged) add(d.positionDeltas, 1);
        if (entry.texcoordsChanged) add(d.texcoordDeltas, 3);
    }
    // The flag tells the caller that a submission was made; it stays false when nothing changed or
    // there is no uploader.
    if (!s.velocityUploads.empty() && uploader != nullptr) {
        uploader->submit(worker, s.velocityUploads);
        velocitiesUploaded = true;
    }
}

bool FrameMatcher::usesFreeCamera(const Workload* workloads) const {
    // One workload with the camera enabled is enough, and slots outside the ring are passed over.
    for (uint32_t w : workloadIndices) {
        if (w < WorkloadRingSize && workloads[w].freeCamera.enabled != 0) return true;
    }
    return false;
}

} // namespace Tessera
