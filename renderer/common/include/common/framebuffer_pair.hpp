// The frame's organisation inside a workload: framebuffer pairs (the work drawn into one colour
// and one depth image), their projections (runs of draw calls placed on screen one way) and
// the per-projection light estimate.
#pragma once
#include <cstdint>
#include <vector>

#include "common/draw_call.hpp"
#include "common/fixed_point_rect.hpp"
#include "common/framebuffer.hpp"
#include "common/matrix.hpp"

namespace Tessera {

// An operation the framebuffer manager runs before or after a pair's draws.
struct FramebufferOperation {
    enum Type : uint32_t { None = 0, WriteChanges = 1, CreateTileCopy = 2, ReinterpretTile = 3 };

    struct WriteChangesData {
        uint32_t address = 0;
        uint64_t temporaryTextureId = 0;
    };
    struct CreateTileCopyData {
        uint32_t address = 0;
        uint64_t id = 0;
        FramebufferTile tile;
    };
    struct ReinterpretTileData {
        uint64_t sourceId = 0;
        uint8_t sourceSiz = 0;
        uint8_t sourceFmt = 0;
        uint64_t destinationId = 0;
        uint8_t destinationSiz = 0;
        uint8_t destinationFmt = 0;
        uint8_t ulScaleS = 1;
        uint8_t ulScaleT = 1;
        uint32_t texelShift[2] = {0, 0};
        uint32_t texelMask[2] = {0xFFFFFFFFu, 0xFFFFFFFFu};
        uint64_t tlutHash = 0; // 0: no palette
        uint32_t tlutType = 0;
    };

    uint32_t type = None;
    WriteChangesData writeChanges;
    CreateTileCopyData createTileCopy;
    ReinterpretTileData reinterpretTile;

    static FramebufferOperation makeWriteChanges(uint32_t address, uint64_t temporaryTextureId) {
        FramebufferOperation operation;
        operation.type = WriteChanges;
        operation.writeChanges = {address, temporaryTextureId};
        return operation;
    }
    static FramebufferOperation makeCreateTileCopy(uint64_t id, const FramebufferTile& tile) {
        FramebufferOperation operation;
        operation.type = CreateTileCopy;
        operation.createTileCopy = {tile.address, id, tile};
        return operation;
    }
    static FramebufferOperation makeReinterpretTile(uint64_t sourceId, uint8_t sourceSiz, uint8_t sourceFmt, uint64_t destinationId,
                                                    uint8_t destinationSiz, uint8_t destinationFmt, uint8_t ulScaleS,
                                                    uint8_t ulScaleT, const uint32_t texelShift[2], const uint32_t texelMask[2],
                                                    uint64_t tlutHash, uint32_t tlutType) {
        FramebufferOperation operation;
        operation.type = ReinterpretTile;
        ReinterpretTileData& r = operation.reinterpretTile;
        r.sourceId = sourceId;
        r.sourceSiz = sourceSiz;
        r.sourceFmt = sourceFmt;
        r.destinationId = destinationId;
        r.destinationSiz = destinationSiz;
        r.destinationFmt = destinationFmt;
        r.ulScaleS = ulScaleS;
        r.ulScaleT = ulScaleT;
        r.texelShift[0] = texelShift[0];
        r.texelShift[1] = texelShift[1];
        r.texelMask[0] = texelMask[0];
        r.texelMask[1] = texelMask[1];
        r.tlutHash = tlutHash;
        r.tlutType = tlutType;
        return operation;
    }
};

// Why a framebuffer pair was closed; the debugger shows flushReasonText.
enum class FlushReason : uint32_t {
    None = 0,
    SamplingColorImage = 1,
    SamplingDepthImage = 2,
    ColorImageChanged = 3,
    DepthImageChanged = 4,
    ProcessedAllLists = 5,
};

inline const char* flushReasonText(uint32_t reason) {
    switch (FlushReason(reason)) {
    case FlushReason::SamplingColorImage: return "The next framebuffer pair samples from this color image.";
    case FlushReason::SamplingDepthImage: return "The next framebuffer pair samples from this depth image.";
    case FlushReason::ColorImageChanged: return "The color image was changed.";
    case FlushReason::DepthImageChanged: return "The depth image was changed.";
    case FlushReason::ProcessedAllLists: return "All display lists were processed.";
    default: return "No valid reason provided.";
    }
}

// 80 bytes, packed as the shaders read a point light.
struct EstimatedLight {
    float position[3];
    float direction[3];
    float diffuseColor[3];
    float attenuationRadius;
    float pointRadius;
    float unit[2];
    float specularColor[3];
    float tail[2];
    uint32_t flags[2];
};
static_assert(sizeof(EstimatedLight) == 80);

// The bytes of a guest light record that the light estimate reads.
struct LightRecordBytes {
    uint8_t color[3] = {};
    uint8_t pointLight = 0; // the byte after the colour; non-zero on point lights
    int8_t direction[3] = {};
};

// Reads them from a record that answers byte(k) at the guest's byte offsets (the RSP's light record).
template <class Record>
LightRecordBytes lightRecordBytes(const Record& record) {
    LightRecordBytes bytes;
    for (uint32_t k = 0; k < 3; k++) {
        bytes.color[k] = uint8_t(record.byte(k));
        bytes.direction[k] = int8_t(record.byte(8 + k));
    }
    bytes.pointLight = uint8_t(record.byte(3));
    return bytes;
}

// Sums the lights a projection's draws used, to estimate one light for the whole projection.
struct LightAccumulator {
    struct Directional {
        Vector4 direction;
        Vector4 colorSum;
        float weightSum = 0.0f;
    };
    std::vector<Directional> directional;
    std::vector<Directional> secondary;
    Vector4 ambient;
    uint64_t ambientCount = 0;

    void clear();
    void addAmbient(const LightRecordBytes& light);
    // Lights of one direction are summed, weighted by the squared length of their colour.
    void addDirectional(const LightRecordBytes& light, bool skipPointLights);
    // The heaviest direction as a far light; a warm light from above when nothing was added.
    EstimatedLight estimate(float intensity, float distance) const;
};

struct Projection {
    // 1 perspective and 2 orthographic RSP transforms, 3 RDP rectangles, 4 RDP triangles.
    uint32_t type = 0;
    uint32_t transformIndex = 0;
    std::vector<DrawCall> drawCalls;
    uint32_t drawCallCount = 0;
    LightAccumulator lightAccumulator;
    std::vector<EstimatedLight> lights;
    uint32_t lightCount = 0;
    FixedPointRect scissorRect;
    uint8_t auxFlag = 0;

    void clear() {
        type = 0;
        transformIndex = 0;
        auxFlag = 0;
        drawCallCount = 0;
        lightCount = 0;
        scissorRect.reset();
        lightAccumulator.clear();
    }
    void addDrawCall(const DrawCall& drawCall);
    void addLight(const EstimatedLight& light);
    bool usesViewport() const { return type == 1 || type == 2; }
};

struct FramebufferPair {
    uint32_t colorAddress = 0;
    uint8_t colorFormat = 0;
    uint8_t colorSize = 0;
    uint16_t colorWidth = 0;
    uint8_t colorSync = 0;
    uint32_t depthAddress = 0;
    uint8_t depthSync = 0;
    uint8_t pairFlags = 0; // bit 0: this pair cleared the next pair's depth with fill rectangles
    uint32_t displayListAddress = 0;
    uint64_t displayListCounter = 0;
    std::vector<Projection> projections;
    uint32_t projectionCount = 0;
    uint32_t drawCallCount = 0;
    uint8_t depthRead = 0;
    uint8_t depthWrite = 0;
    uint8_t syncRequired = 0;
    uint8_t fillRectanglesOnly = 1;
    std::vector<uint32_t> discardAddresses;
    std::vector<FramebufferOperation> startOperations;
    std::vector<FramebufferOperation> endOperations;
    uint32_t ditherCounts[4] = {};
    FixedPointRect scissorRect;
    FixedPointRect drawColorRect;
    FixedPointRect drawDepthRect;
    uint32_t flushReason = 0;

    // Resets the per-frame fields; addresses, formats and vector storage stay.
    void clear() {
        pairFlags = 0;
        flushReason = 0;
        displayListAddress = 0;
        displayListCounter = 0;
        projectionCount = 0;
        drawCallCount = 0;
        depthRead = depthWrite = syncRequired = 0;
        fillRectanglesOnly = 1;
        for (uint32_t& count : ditherCounts) count = 0;
        scissorRect.reset();
        drawColorRect.reset();
        drawDepthRect.reset();
        discardAddresses.clear();
        startOperations.clear();
        endOperations.clear();
    }

    bool matchesLastProjection(uint32_t transformIndex, uint32_t type) const {
        if (projectionCount == 0) return false;
        const Projection& last = projections[projectionCount - 1];
        return last.transformIndex == transformIndex && last.type == type;
    }

    // Appends a cleared projection and returns its index.
    uint32_t addProjection(uint32_t transformIndex, uint32_t type) {
        projectionCount++;
        if (projections.capacity() < projectionCount) projections.reserve(size_t(projectionCount) * 2);
        if (projections.size() < projectionCount) projections.resize(projectionCount);
        Projection& projection = projections[projectionCount - 1];
        projection.clear();
        projection.transformIndex = transformIndex;
        projection.type = type;
        return projectionCount - 1;
    }

    // Appends a copy to the last live projection and updates the pair's summary.
    void addDrawCall(const DrawCall& drawCall);

    bool isEmpty() const { return drawCallCount == 0 && startOperations.empty() && endOperations.empty(); }

    // False only for a pair whose single rectangle blends with the blend colour over memory (a
    // full-screen fade), which must not stand for the displayed image.
    bool isRegularPass() const;
    // Whether the pair may be shown before the VI points at it: a full-screen fade over memory
    // is no finished picture.
    bool canPresentEarly() const { return isRegularPass(); }
};

} // namespace Tessera
