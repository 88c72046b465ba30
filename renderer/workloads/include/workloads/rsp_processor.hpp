// The RSP's per-vertex work for a whole workload on the GPU: screen positions, texture
// coordinates and colours into output buffers 0-2, then the display list's vertex modifications.
#pragma once
#include <cstdint>
#include <memory>

#include "common/workload.hpp"
#include "emulation/neighbours.hpp"
#include "gpu/descriptor_sets.hpp"

namespace Tessera {

class RenderWorker;
class ShaderLibrary;

struct RSPProcessCB {
    uint32_t vertexStart = 0;
    uint32_t vertexCount = 0;
    float prevFrameWeight = 0.0f;
    float curFrameWeight = 1.0f;
};
static_assert(sizeof(RSPProcessCB) == 16);

struct RSPModifyCB {
    uint32_t modifyCount = 0;
};
static_assert(sizeof(RSPModifyCB) == 4);

class RSPProcessor : public RSPProcessorInterface {
public:
    RSPProcessCB processConstants;
    RSPModifyCB modifyConstants;
    std::unique_ptr<RSPProcessDescriptorSet> processSet;
    std::unique_ptr<RSPModifyDescriptorSet> modifySet;

    explicit RSPProcessor(kiln::RenderDevice* device);
    ~RSPProcessor() override;
    RSPProcessor(const RSPProcessor&) = delete;
    RSPProcessor& operator=(const RSPProcessor&) = delete;

    // Claims the vertices added since the last prepare of this frame and binds the buffers. A
    // pass whose buffer or view is missing claims nothing and will record nothing.
    void prepare(RenderWorker* worker, const DrawData& drawData, const DrawBuffers& drawBuffers, OutputBuffer* outputBuffers,
                 float prevFrameWeight, float curFrameWeight);
    // Records the process and modify dispatches with their barriers.
    void recordCommandList(RenderWorker* worker, const ShaderLibrary* shaderLibrary, OutputBuffer* outputBuffers);
};

} // namespace Tessera
