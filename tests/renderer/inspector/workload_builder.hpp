// Small synthetic workloads for the debugger's tests.
#pragma once
#include "common/workload.hpp"

namespace inspector_test {

// Builds from the outside in: addPair, then addProjection, then calls. Each add goes to the last
// pair and its last projection, so calling one before its parent exists would take back() of an
// empty list. The stored counts are kept equal to the list sizes.
struct WorkloadBuilder {
    Tessera::Workload workload;

    // Returns the new pair's index, which is the old fbPairCount because leftovers past the count
    // are dropped first.
    uint32_t addPair(uint32_t colorAddress = 0x100000, uint32_t depthAddress = 0x200000) {
        Tessera::FramebufferPair pair;
        pair.colorAddress = colorAddress;
        pair.depthAddress = depthAddress;
        // A fresh workload may hold cleared pairs past its count already.
        workload.fbPairs.resize(workload.fbPairCount);
        workload.fbPairs.push_back(pair);
        workload.fbPairCount = uint32_t(workload.fbPairs.size());
        return workload.fbPairCount - 1;
    }
    // The returned index counts within the current pair and starts again at 0 for the next one.
    uint32_t addProjection(uint32_t type, uint32_t transformIndex = 0) {
        Tessera::FramebufferPair& pair = workload.fbPairs.back();
        Tessera::Projection projection;
        projection.type = type;
        projection.transformIndex = transformIndex;
        pair.projections.push_back(projection);
        pair.projectionCount = uint32_t(pair.projections.size());
        return pair.projectionCount - 1;
    }
    // Raises the counts of the projection, the pair and the whole workload together. The reference
    // points into the projection's list, so use it before adding another call, which may move the
    // elements.
    Tessera::DrawCall& addCall(const Tessera::DrawCall& call = Tessera::DrawCall()) {
        Tessera::Projection& projection = workload.fbPairs.back().projections.back();
        projection.drawCalls.push_back(call);
        projection.drawCallCount = uint32_t(projection.drawCalls.size());
        workload.fbPairs.back().drawCallCount++;
        workload.drawCallCount++;
        return projection.drawCalls.back();
    }
    // A rectangle in whole pixels.
    Tessera::DrawCall& addRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
        Tessera::DrawCall call;
        // Coordinates are stored in quarter pixels, so a right edge of 320 becomes 1280.
        call.rect = Tessera::FixedPointRect(left * 4, top * 4, right * 4, bottom * 4);
        return addCall(call);
    }
    // Screen-space triangles of a viewport projection: three vertices (x, y, z) each.
    Tessera::DrawCall& addScreenTriangles(std::initializer_list<std::array<float, 9>> triangles) {
        Tessera::DrawCall call;
        call.faceIndicesStart = uint32_t(workload.drawData.faceIndices.size());
        call.triangleCount = uint32_t(triangles.size());
        for (const auto& t : triangles) {
            for (int v = 0; v < 3; v++) {
                // The index is taken before the position is pushed, so it names the vertex about
                // to be added. Vertices are never shared: two triangles add six of each.
                workload.drawData.faceIndices.push_back(uint32_t(workload.drawData.screenPositions.size()));
                workload.drawData.screenPositions.push_back(Tessera::Vector4{t[v * 3], t[v * 3 + 1], t[v * 3 + 2], 0.0f});
            }
        }
        return addCall(call);
    }
    // Raw triangles of an RDP-triangle projection.
    Tessera::DrawCall& addRawTriangles(std::initializer_list<std::array<float, 9>> triangles) {
        Tessera::DrawCall call;
        // Positions here are flat floats, four per vertex. After one triangle the list holds 12,
        // so the next call starts at vertex 3.
        call.cpuVertexStart = uint32_t(workload.drawData.rectPositions.size() / 4);
        call.triangleCount = uint32_t(triangles.size());
        for (const auto& t : triangles) {
            for (int v = 0; v < 3; v++) {
                workload.drawData.rectPositions.insert(workload.drawData.rectPositions.end(), {t[v * 3], t[v * 3 + 1], t[v * 3 + 2], 1.0f});
            }
        }
        return addCall(call);
    }
};

} // namespace inspector_test
