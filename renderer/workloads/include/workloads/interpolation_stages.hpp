// The interpolation stages of one rendered frame: the matcher's records turned into blended
// tiles, look-ats, world transforms (with their previous-frame twins and normal matrices) and
// view-projection transforms, each uploaded over the workload's own draw buffers; and the world
// pass that places every vertex at its blended world position.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "common/workload.hpp"
#include "gpu/buffer_uploader.hpp"
#include "gpu/descriptor_sets.hpp"
#include "workloads/frame_matcher.hpp"

namespace Tessera {

class RenderWorker;
class ShaderLibrary;

struct InterpolationInput {
    RenderWorker* worker = nullptr;
    Workload* workloads = nullptr; // the queue's ring of WorkloadRingSize records
    FrameMatcher* curMatcher = nullptr;
    const FrameMatcher* prevMatcher = nullptr;
    float curFrameWeight = 1.0f;
    float prevFrameWeight = 0.0f;
    float aspectRatioScale = 1.0f; // target aspect ratio over the game's; view-projection stage only
};

class InterpolationStage {
public:
    std::unique_ptr<BufferUploader> uploader;
    std::vector<BufferUpload> uploads;

    virtual ~InterpolationStage() = default;
    void setup(kiln::RenderDevice* device);

protected:
    void addUpload(const void* data, uint64_t count, uint64_t stride, BufferPair* pair);
    void submit(RenderWorker* worker, bool evenWhenEmpty);
};

class TileInterpolator : public InterpolationStage {
public:
    void interpolate(const InterpolationInput& input);
    void upload(const InterpolationInput& input);
};

class LookAtInterpolator : public InterpolationStage {
public:
    void interpolate(const InterpolationInput& input);
    void upload(const InterpolationInput& input);
};

class WorldTransformInterpolator : public InterpolationStage {
public:
    void interpolate(const InterpolationInput& input);
    void upload(const InterpolationInput& input);
};

class ViewProjectionInterpolator : public InterpolationStage {
public:
    void interpolate(const InterpolationInput& input);
    void upload(const InterpolationInput& input);
};

// The transpose of the inverse of m, for normals; a transform too close to singular to invert
// gets the identity, so its normals stay finite.
Matrix4x4 normalMatrix(const Matrix4x4& m);

struct RSPWorldCB {
    uint32_t vertexStart = 0;
    uint32_t vertexCount = 0;
    float prevFrameWeight = 0.0f;
    float curFrameWeight = 1.0f;
};
static_assert(sizeof(RSPWorldCB) == 16);

class RSPWorldProcessor {
public:
    RSPWorldCB constants;
    std::unique_ptr<RSPWorldDescriptorSet> descriptorSet;

    explicit RSPWorldProcessor(kiln::RenderDevice* device);
    ~RSPWorldProcessor();

    // Claims the vertices the world pass has not covered this frame and binds the buffers; a
    // missing buffer or view makes the pass record nothing.
    void prepare(const DrawData& drawData, const DrawBuffers& drawBuffers, OutputBuffer* outputBuffers, float curFrameWeight,
                 float prevFrameWeight);
    void recordDispatch(RenderWorker* worker, const ShaderLibrary* shaderLibrary, OutputBuffer* outputBuffers);
};

} // namespace Tessera
