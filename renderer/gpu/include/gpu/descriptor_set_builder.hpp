// Builders of descriptor-set layouts and pipeline layouts. A descriptor-set class lists its
// bindings in order, keeps each binding's descriptor index (dense in binding-list order) and,
// given a device, creates its GPU set; a pipeline-layout builder gathers push constants and
// copies of set descriptions into one pipeline-layout description.
#pragma once
#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "kiln/render_interface.hpp"

namespace Tessera {

class DescriptorSetBuilder {
public:
    // The immutable-sampler arrays the ranges point at; a list, so that they never move.
    std::list<std::vector<const kiln::RenderSampler*>> samplerArrays;
    std::vector<kiln::RenderDescriptorRange> descriptorRanges;
    kiln::RenderDescriptorSetDesc descriptorSetDesc;
    bool open = false;
    // The index the next range's first descriptor receives.
    uint32_t descriptorCount = 0;
    // Null without a device, and when the device could not make the set: check before writing.
    std::unique_ptr<kiln::RenderDescriptorSet> descriptorSet;

    DescriptorSetBuilder() = default;
    virtual ~DescriptorSetBuilder();
    DescriptorSetBuilder(const DescriptorSetBuilder&) = delete;
    DescriptorSetBuilder& operator=(const DescriptorSetBuilder&) = delete;

    void begin();
    // Appends a range and returns the index of its first descriptor.
    uint32_t addRange(kiln::RenderDescriptorRangeType type, uint32_t count, uint32_t binding);
    // Appends a sampler range fixed to a copy of the given samplers; returns its first index.
    uint32_t addImmutableSampler(uint32_t binding, const kiln::RenderSampler* const* samplers, uint32_t count);
    // Closes the description; only a set of textures arrays marks its last range as boundless.
    void end(bool lastRangeIsBoundless = false, uint32_t boundlessRangeSize = 0);
    // Creates the GPU set from the description, releasing any previous one.
    void create(kiln::RenderDevice* device);

    kiln::RenderDescriptorSet* get() const { return descriptorSet.get(); }
};

class PipelineLayoutBuilder {
public:
    std::vector<kiln::RenderPushConstantRange> pushConstantRanges;
    // Copies of the sets' immutable-sampler arrays, so that the source builders may go.
    std::list<std::vector<const kiln::RenderSampler*>> samplerArrays;
    // The ranges of every set, end to end, and where each set's ranges start.
    std::vector<kiln::RenderDescriptorRange> descriptorRanges;
    std::vector<kiln::RenderDescriptorSetDesc> descriptorSetDescs;
    std::vector<uint32_t> descriptorRangeStarts;
    std::vector<kiln::RenderRootDescriptorDesc> rootDescriptorDescs;
    kiln::RenderPipelineLayoutDesc layoutDesc;
    bool open = false;

    void begin();
    // A push-constant range at offset 0 of register `registerIndex` in `space`.
    void addPushConstant(uint32_t registerIndex, uint32_t space, uint32_t size, kiln::RenderShaderStageFlags stages);
    // Appends a copy of the set's description; returns the set's number (0 for the first).
    uint32_t addDescriptorSet(const DescriptorSetBuilder& descriptorSet);
    // Points the description at the gathered lists (null where a list is empty).
    void end();
};

} // namespace Tessera
