// Pairs the objects of the newest workload with the same objects of the workload before it, so
// that in-between frames can blend their transforms, tile scrolls and look-at vectors and give
// their vertices velocities.
#pragma once
#include <cfloat>
#include <cstdint>
#include <vector>

#include "common/workload.hpp"
#include "presets/material_presets.hpp"
#include "workloads/transform_interpolation.hpp"

namespace Tessera {

class BufferUploader;
class RenderWorker;

inline constexpr uint32_t WorkloadRingSize = 4;

struct TileInterpolation {
    float delta[4] = {};    // uls, ult, lrs, lrt
    float previous[4] = {}; // uls, ult, lrs, lrt
    bool valid = false;
};

struct LookAtInterpolation {
    Vector4 deltaX;
    Vector4 deltaY;
    bool valid = false;
};

struct TransformCost {
    float positionDistance = FLT_MAX;
    float rotationDifference = FLT_MAX;
    float screenDistance = FLT_MAX;
    bool valid = false;
};

// How far a world transform is from where the previous one (moved by its last delta, when a
// record is given) predicts it; invalid when the two have different handedness.
TransformCost computeTransformCost(const Matrix4x4& curWorld, const Matrix4x4& curViewProj, const Matrix4x4& prevWorld,
                                   const Matrix4x4& prevViewProj, const TransformInterpolation* prevRecord);

class FrameMatcher {
public:
    struct ProjectionRef {
        uint32_t workloadIndex = 0; // ring slot
        uint32_t framebufferPairIndex = 0;
        uint32_t projectionIndex = 0;
    };

    struct WorkloadMatch {
        std::vector<TransformInterpolation> viewProjTransforms;
        std::vector<TransformInterpolation> worldTransforms;
        std::vector<TileInterpolation> tiles;
        std::vector<LookAtInterpolation> lookAts;
        std::vector<bool> prevWorldTransformsUsed;
        std::vector<bool> prevTilesUsed;
        std::vector<bool> prevLookAtsUsed;
        uint32_t prevWorkloadIndex = 0;
        bool valid = false;
    };

    PresetScene scene;
    std::vector<WorkloadMatch> workloadMatches;
    std::vector<std::vector<ProjectionRef>> perspectiveGroups;
    std::vector<std::vector<ProjectionRef>> orthographicGroups;
    std::vector<uint32_t> workloadIndices;
    bool matched = false;
    // How draw calls of equal keys are paired: every one with every previous one (time grows with
    // the square of a key's draw calls), or through an index of the keys (the same pairs; a fixed
    // cost that pays once keys are shared by many draw calls). Chosen: by the draw calls per key.
    enum class DrawCallPairing { Chosen, EveryDrawCall, KeyIndex };
    DrawCallPairing drawCallPairing = DrawCallPairing::Chosen;

    // Prepares the matcher for the workloads at the given ring slots: their projections grouped
    // by framebuffer and transforms, perspective groups given the scene's lights, four default
    // match records. `workloads` is the queue's ring of WorkloadRingSize records.
    void groupProjections(Workload* workloads, const uint32_t* indices, uint32_t count);
    // Pairs this matcher's workloads with those of `previous` and submits the velocities that
    // changed to `uploader`. The tile and look-at flags are only ever raised.
    void matchFrames(RenderWorker* worker, Workload* workloads, const FrameMatcher& previous, BufferUploader* uploader,
                     bool& velocitiesUploaded, bool& tilesChanged, bool& lookAtsChanged);
    bool usesFreeCamera(const Workload* workloads) const;
};

} // namespace Tessera
