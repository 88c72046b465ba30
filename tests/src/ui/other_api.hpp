// A command list and framebuffer of a graphics API the overlay has no backend for.
#pragma once
#include "kiln/render_interface.hpp"

namespace kiln {

// Implements kiln's command list and framebuffer interfaces with no graphics API behind them, so
// that overlay code can be handed objects that belong to none of the real backends. Every command
// is an empty body: nothing is recorded, checked or kept, and the two classes share no state. The
// framebuffer answers with a fixed size, which is the one piece of data a caller can get from
// here. As each method is marked override, a changed signature in the interface stops the build
// here.
class OtherApiCommandList : public RenderCommandList {
public:
    // No recording state is kept, so begin and end may come in any order or not at all, and a test
    // cannot learn from this class whether they were paired.
    void begin() override {}
    void end() override {}
    // Neither the arrays nor their counts are read, so a null pointer with a count of 0 is as good
    // as a filled array.
    void barriers(RenderBarrierStages stages, const RenderBufferBarrier* bufferBarriers, uint32_t bufferBarriersCount,
                  const RenderTextureBarrier* textureBarriers, uint32_t textureBarriersCount) override {}
    void dispatch(uint32_t threadGroupCountX, uint32_t threadGroupCountY, uint32_t threadGroupCountZ) override {}
    void traceRays(uint32_t width, uint32_t height, uint32_t depth, RenderBufferReference shaderBindingTable,
                   const RenderShaderBindingGroupsInfo& shaderBindingGroupsInfo) override {}
    void drawInstanced(uint32_t vertexCountPerInstance, uint32_t instanceCount, uint32_t startVertexLocation,
                       uint32_t startInstanceLocation) override {}
    void drawIndexedInstanced(uint32_t indexCountPerInstance, uint32_t instanceCount, uint32_t startIndexLocation,
                              int32_t baseVertexLocation, uint32_t startInstanceLocation) override {}
    void setPipeline(const RenderPipeline* pipeline) override {}
    void setComputePipelineLayout(const RenderPipelineLayout* pipelineLayout) override {}
    // The data is not copied or looked at, so the caller's memory need not outlive the call.
    void setComputePushConstants(uint32_t rangeIndex, const void* data, uint32_t offset, uint32_t size) override {}
    void setComputeDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) override {}
    void setGraphicsPipelineLayout(const RenderPipelineLayout* pipelineLayout) override {}
    void setGraphicsPushConstants(uint32_t rangeIndex, const void* data, uint32_t offset, uint32_t size) override {}
    void setGraphicsDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) override {}
    void setGraphicsRootDescriptor(RenderBufferReference bufferReference, uint32_t rootDescriptorIndex) override {}
    void setRaytracingPipelineLayout(const RenderPipelineLayout* pipelineLayout) override {}
    void setRaytracingPushConstants(uint32_t rangeIndex, const void* data, uint32_t offset, uint32_t size) override {}
    void setRaytracingDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) override {}
    void setIndexBuffer(const RenderIndexBufferView* view) override {}
    void setVertexBuffers(uint32_t startSlot, const RenderVertexBufferView* views, uint32_t viewCount,
                          const RenderInputSlot* inputSlots) override {}
    void setViewports(const RenderViewport* viewports, uint32_t count) override {}
    void setScissors(const RenderRect* scissorRects, uint32_t count) override {}
    // The framebuffer is not remembered; later draws and clears have no target and leave no trace.
    void setFramebuffer(const RenderFramebuffer* framebuffer) override {}
    void setDepthBias(float depthBias, float depthBiasClamp, float slopeScaledDepthBias) override {}
    void clearColor(uint32_t attachmentIndex, RenderColor color, const RenderRect* clearRects,
                    uint32_t clearRectsCount) override {}
    void clearDepth(bool clearDepth, bool clearStencil, float depthValue, uint32_t stencilValue,
                    const RenderRect* clearRects, uint32_t clearRectsCount) override {}
    void copyBufferRegion(RenderBufferReference dstBuffer, RenderBufferReference srcBuffer, uint64_t size) override {}
    void copyTextureRegion(const RenderTextureCopyLocation& dstLocation, const RenderTextureCopyLocation& srcLocation,
                           uint32_t dstX, uint32_t dstY, uint32_t dstZ, const RenderBox* srcBox) override {}
    void copyBuffer(const RenderBuffer* dstBuffer, const RenderBuffer* srcBuffer) override {}
    void copyTexture(const RenderTexture* dstTexture, const RenderTexture* srcTexture) override {}
    void resolveTexture(const RenderTexture* dstTexture, const RenderTexture* srcTexture) override {}
    void resolveTextureRegion(const RenderTexture* dstTexture, uint32_t dstX, uint32_t dstY,
                              const RenderTexture* srcTexture, const RenderRect* srcRect,
                              RenderResolveMode resolveMode) override {}
    void buildBottomLevelAS(const RenderAccelerationStructure* dstAccelerationStructure,
                            RenderBufferReference scratchBuffer,
                            const RenderBottomLevelASBuildInfo& buildInfo) override {}
    void buildTopLevelAS(const RenderAccelerationStructure* dstAccelerationStructure,
                         RenderBufferReference scratchBuffer, RenderBufferReference instancesBuffer,
                         const RenderTopLevelASBuildInfo& buildInfo) override {}
    void discardTexture(const RenderTexture* texture) override {}
    void resetQueryPool(const RenderQueryPool* queryPool, uint32_t queryFirstIndex, uint32_t queryCount) override {}
    // No timestamp reaches the pool, so code that waits for a query result would get nothing from
    // this list.
    void writeTimestamp(const RenderQueryPool* queryPool, uint32_t queryIndex) override {}
};

// Has a size but no attachments. It derives straight from the interface, so a cast to a real
// backend's framebuffer type would be wrong.
class OtherApiFramebuffer : public RenderFramebuffer {
public:
    // 1440 x 1080 is the size at which the overlay's scale is 1, so layout numbers can be used
    // here without conversion.
    uint32_t getWidth() const override { return 1440; }
    uint32_t getHeight() const override { return 1080; }
};

}  // namespace kiln
