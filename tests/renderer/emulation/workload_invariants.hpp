// What every recorded workload keeps, whatever drew it.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/workload.hpp"

namespace invariants {

inline std::vector<const Tessera::DrawCall*> drawCalls(const Tessera::Workload& w) {
    std::vector<const Tessera::DrawCall*> calls;
    for (uint32_t p = 0; p < w.fbPairCount; p++) {
        for (uint32_t j = 0; j < w.fbPairs[p].projectionCount; j++) {
            const Tessera::Projection& projection = w.fbPairs[p].projections[j];
            for (uint32_t k = 0; k < projection.drawCallCount; k++) calls.push_back(&projection.drawCalls[k]);
        }
    }
    return calls;
}

// What every recorded workload keeps: one length for every per-vertex list, face indices inside
// it, and tile and load ranges that follow each other in draw order without gaps.
inline void expectInvariants(const Tessera::Workload& w, const std::string& name) {
    const Tessera::DrawData& d = w.drawData;
    const size_t n = d.vertexCount();
    EXPECT_EQ(d.positions.size(), 3 * n) << name;
    EXPECT_EQ(d.texcoords.size(), 2 * n) << name;
    EXPECT_EQ(d.colors.size(), 4 * n) << name;
    for (size_t size : {d.viewProjIndices.size(), d.fogIndices.size(), d.lightIndices.size(), d.lightCounts.size(),
                        d.lookAtIndices.size(), d.transformedPositions.size(), d.screenPositions.size()}) {
        EXPECT_EQ(size, n) << name;
    }
    EXPECT_EQ(d.faceIndices.size() % 3, 0u) << name;
    for (uint32_t index : d.faceIndices) EXPECT_LT(index, n) << name;

    uint32_t tileEnd = 0, loadEnd = 0, tileStart = 0;
    bool first = true;
    for (const Tessera::DrawCall* dc : drawCalls(w)) {
        if (dc->tileCount != 0) {
            // A draw call either repeats the previous one's tiles or takes the next ones.
            EXPECT_TRUE((!first && dc->tileStart == tileStart) || dc->tileStart == tileEnd) << name;
            tileStart = dc->tileStart;
            tileEnd = std::max(tileEnd, dc->tileStart + dc->tileCount);
            first = false;
        }
        if (dc->loadCount != 0) {
            EXPECT_EQ(dc->loadStart, loadEnd) << name;
            loadEnd = dc->loadStart + dc->loadCount;
        }
    }
    EXPECT_EQ(tileEnd, d.drawTiles.size()) << name;
    EXPECT_LE(loadEnd, w.loadOperations.size()) << name;
    EXPECT_EQ(d.rdpTiles.size(), d.drawTiles.size()) << name;
    // Closed frames hold one shader description per draw call.
    if (!d.renderParams.empty()) {
        EXPECT_EQ(d.renderParams.size(), w.drawCallCount) << name;
    }
}

} // namespace invariants
