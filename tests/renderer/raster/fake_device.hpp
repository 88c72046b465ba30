// A device that only creates graphics pipelines and remembers what it was asked for; the other
// calls give nothing. Variants listed in failing get no pipeline.
#pragma once
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "kiln/render_interface.hpp"

namespace tessera_test {

struct FakePipeline : kiln::RenderPipeline {
    void setName(const std::string&) const override {}
    kiln::RenderPipelineProgram getProgram(const std::string&) const override { return 0; }
};

struct FakeShader : kiln::RenderShader {};
struct FakeLayout : kiln::RenderPipelineLayout {};

// Pipeline creation is the one call with a memory: it logs the description in made, then looks in
// failing to decide between a pipeline and null. One mutex guards both, so worker threads may
// create pipelines while a test reads requests() or calls failWhere().
class FakeDevice : public kiln::RenderDevice {
public:
    // The description is copied, but the pointers in it, such as pixelShader, still point at the
    // caller's objects.
    struct Request {
        kiln::RenderGraphicsPipelineDesc desc;
        // The uber variant the state describes: depth test + 2 depth write + 4 coverage wrap.
        uint32_t variant() const {
            // Each comparison adds 0 or its weight, so the result runs from 0 to 7: LESS with
            // depth writes off and a ONE destination alpha gives 1 + 0 + 4 = 5. A depth function
            // other than LESS counts as no depth test.
            return uint32_t(desc.depthFunction == kiln::RenderComparisonFunction::LESS) + 2 * uint32_t(desc.depthWriteEnabled) +
                   4 * uint32_t(desc.renderTargetBlend[0].dstBlendAlpha == kiln::RenderBlend::ONE);
        }
    };

    std::vector<Request> requests() {
        // The list is returned as a copy made under the lock, so a caller can walk it while other
        // threads add requests.
        std::lock_guard<std::mutex> lock(mutex);
        return made;
    }
    // Takes effect for pipelines asked for afterwards; those already handed out stay valid. Adding
    // the same pair twice changes nothing, and no call takes a pair out again.
    void failWhere(const kiln::RenderShader* pixelShader, uint32_t variant) {
        std::lock_guard<std::mutex> lock(mutex);
        failing.insert({pixelShader, variant});
    }

    std::unique_ptr<kiln::RenderPipeline> createGraphicsPipeline(const kiln::RenderGraphicsPipelineDesc& desc) override {
        std::lock_guard<std::mutex> lock(mutex);
        // Logged before the failure check, so a request that gets null is still in requests().
        made.push_back({desc});
        // The key is the shader's address with the variant, so the other variants of that shader
        // still get a pipeline.
        if (failing.count({desc.pixelShader, made.back().variant()})) return nullptr;
        return std::make_unique<FakePipeline>();
    }

    std::unique_ptr<kiln::RenderDescriptorSet> createDescriptorSet(const kiln::RenderDescriptorSetDesc&) override { return nullptr; }
    // The code bytes are ignored. Each call gives a new object, so that shaders alive together
    // have different addresses and failWhere() can tell them apart.
    std::unique_ptr<kiln::RenderShader> createShader(const void*, uint64_t, const char*, kiln::RenderShaderFormat) override {
        return std::make_unique<FakeShader>();
    }
    std::unique_ptr<kiln::RenderSampler> createSampler(const kiln::RenderSamplerDesc&) override { return nullptr; }
    std::unique_ptr<kiln::RenderPipeline> createComputePipeline(const kiln::RenderComputePipelineDesc&) override { return nullptr; }
    std::unique_ptr<kiln::RenderPipeline> createRaytracingPipeline(const kiln::RenderRaytracingPipelineDesc&,
                                                                   const kiln::RenderPipeline*) override {
        return nullptr;
    }
    std::unique_ptr<kiln::RenderCommandQueue> createCommandQueue(kiln::RenderCommandListType) override { return nullptr; }
    std::unique_ptr<kiln::RenderBuffer> createBuffer(const kiln::RenderBufferDesc&) override { return nullptr; }
    std::unique_ptr<kiln::RenderTexture> createTexture(const kiln::RenderTextureDesc&) override { return nullptr; }
    std::unique_ptr<kiln::RenderAccelerationStructure> createAccelerationStructure(const kiln::RenderAccelerationStructureDesc&) override {
        return nullptr;
    }
    std::unique_ptr<kiln::RenderPool> createPool(const kiln::RenderPoolDesc&) override { return nullptr; }
    std::unique_ptr<kiln::RenderPipelineLayout> createPipelineLayout(const kiln::RenderPipelineLayoutDesc&) override {
        return std::make_unique<FakeLayout>();
    }
    std::unique_ptr<kiln::RenderCommandFence> createCommandFence() override { return nullptr; }
    std::unique_ptr<kiln::RenderCommandSemaphore> createCommandSemaphore() override { return nullptr; }
    std::unique_ptr<kiln::RenderFramebuffer> createFramebuffer(const kiln::RenderFramebufferDesc&) override { return nullptr; }
    std::unique_ptr<kiln::RenderQueryPool> createQueryPool(uint32_t) override { return nullptr; }
    void setBottomLevelASBuildInfo(kiln::RenderBottomLevelASBuildInfo&, const kiln::RenderBottomLevelASMesh*, uint32_t, bool,
                                   bool) override {}
    void setTopLevelASBuildInfo(kiln::RenderTopLevelASBuildInfo&, const kiln::RenderTopLevelASInstance*, uint32_t, bool,
                                bool) override {}
    void setShaderBindingTableInfo(kiln::RenderShaderBindingTableInfo&, const kiln::RenderShaderBindingGroups&,
                                   const kiln::RenderPipeline*, kiln::RenderDescriptorSet**, uint32_t) override {}
    const kiln::RenderDeviceCapabilities& getCapabilities() const override { return capabilities; }
    const kiln::RenderDeviceDescription& getDescription() const override { return description; }
    kiln::RenderSampleCounts getSampleCountsSupported(kiln::RenderFormat) const override { return {}; }
    bool reservedQuery1() const override { return false; }
    bool reservedQuery2() const override { return false; }

private:
    std::mutex mutex;
    std::vector<Request> made;
    std::set<std::pair<const kiln::RenderShader*, uint32_t>> failing;
    kiln::RenderDeviceCapabilities capabilities;
    kiln::RenderDeviceDescription description;
};

} // namespace tessera_test
