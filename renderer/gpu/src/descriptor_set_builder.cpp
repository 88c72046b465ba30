// Descriptor-set and pipeline-layout builders.
#include "gpu/descriptor_set_builder.hpp"

namespace Tessera {

DescriptorSetBuilder::~DescriptorSetBuilder() {
    // The set before the ranges and sampler arrays it was described by.
    descriptorSet.reset();
}

// Starts an empty description, so a builder can be used again. An existing GPU set is kept until
// create replaces it.
void DescriptorSetBuilder::begin() {
    descriptorRanges.clear();
    samplerArrays.clear();
    descriptorSetDesc = kiln::RenderDescriptorSetDesc();
    descriptorCount = 0;
    open = true;
}

// The index counts descriptors, not ranges or binding numbers: ranges of 1, 3 and 1 descriptors
// return 0, 1 and 4 and leave the count at 5.
uint32_t DescriptorSetBuilder::addRange(kiln::RenderDescriptorRangeType type, uint32_t count, uint32_t binding) {
    kiln::RenderDescriptorRange range;
    range.type = type;
    range.count = count;
    range.binding = binding;
    range.immutableSampler = nullptr;
    descriptorRanges.push_back(range);
    const uint32_t first = descriptorCount;
    descriptorCount += count;
    return first;
}

uint32_t DescriptorSetBuilder::addImmutableSampler(uint32_t binding, const kiln::RenderSampler* const* samplers,
                                                   uint32_t count) {
    // Copies the pointers only, so the samplers themselves must outlive their use through this
    // description.
    const std::vector<const kiln::RenderSampler*>& copy = samplerArrays.emplace_back(samplers, samplers + count);
    const uint32_t first = addRange(kiln::RenderDescriptorRangeType::SAMPLER, count, binding);
    // Set after addRange, which writes null here.
    descriptorRanges.back().immutableSampler = copy.data();
    return first;
}

// The range pointer is taken only now because adding a range can move the vector's storage. Any
// range added later needs another call to end.
void DescriptorSetBuilder::end(bool lastRangeIsBoundless, uint32_t boundlessRangeSize) {
    descriptorSetDesc.descriptorRanges = descriptorRanges.data();
    descriptorSetDesc.descriptorRangesCount = static_cast<uint32_t>(descriptorRanges.size());
    descriptorSetDesc.lastRangeIsBoundless = lastRangeIsBoundless;
    descriptorSetDesc.boundlessRangeSize = boundlessRangeSize;
    open = false;
}

// Needs a device that is not null and a description closed by end. The old set is released first,
// so the two never exist together.
void DescriptorSetBuilder::create(kiln::RenderDevice* device) {
    descriptorSet.reset();
    descriptorSet = device->createDescriptorSet(descriptorSetDesc);
}

void PipelineLayoutBuilder::begin() {
    pushConstantRanges.clear();
    samplerArrays.clear();
    descriptorRanges.clear();
    descriptorSetDescs.clear();
    descriptorRangeStarts.clear();
    rootDescriptorDescs.clear();
    layoutDesc = kiln::RenderPipelineLayoutDesc();
    open = true;
}

// The register becomes the range's binding and the space its set. The count is kept current here,
// but the pointer to the ranges is filled in only by end.
void PipelineLayoutBuilder::addPushConstant(uint32_t registerIndex, uint32_t space, uint32_t size,
                                            kiln::RenderShaderStageFlags stages) {
    kiln::RenderPushConstantRange range;
    range.binding = registerIndex;
    range.set = space;
    range.offset = 0;
    range.size = size;
    range.stageFlags = stages;
    pushConstantRanges.push_back(range);
    layoutDesc.pushConstantRangesCount = static_cast<uint32_t>(pushConstantRanges.size());
}

// The source must have been closed by its own end, since its finished description is what is read.
// The start is kept as an index because the shared range vector may still move: sets of 3 and 2
// ranges start at 0 and 3, and return 0 and 1.
uint32_t PipelineLayoutBuilder::addDescriptorSet(const DescriptorSetBuilder& descriptorSet) {
    const kiln::RenderDescriptorSetDesc& source = descriptorSet.descriptorSetDesc;
    descriptorRangeStarts.push_back(static_cast<uint32_t>(descriptorRanges.size()));
    for (uint32_t i = 0; i < source.descriptorRangesCount; i++) {
        kiln::RenderDescriptorRange range = source.descriptorRanges[i];
        // Without its own copy the range would point into the source builder's array. The samplers
        // are still shared.
        if (range.immutableSampler != nullptr) {
            const std::vector<const kiln::RenderSampler*>& copy =
                samplerArrays.emplace_back(range.immutableSampler, range.immutableSampler + range.count);
            range.immutableSampler = copy.data();
        }
        descriptorRanges.push_back(range);
    }
    kiln::RenderDescriptorSetDesc copied = source;
    // Pointed at this builder's own ranges by end, once the range list has stopped growing.
    copied.descriptorRanges = nullptr;
    descriptorSetDescs.push_back(copied);
    layoutDesc.descriptorSetDescsCount = static_cast<uint32_t>(descriptorSetDescs.size());
    return static_cast<uint32_t>(descriptorSetDescs.size() - 1);
}

// Leaves layoutDesc pointing into this builder's vectors, so the builder must stay alive and
// unchanged while the description is in use.
void PipelineLayoutBuilder::end() {
    layoutDesc.pushConstantRanges = pushConstantRanges.empty() ? nullptr : pushConstantRanges.data();
    layoutDesc.pushConstantRangesCount = static_cast<uint32_t>(pushConstantRanges.size());
    layoutDesc.descriptorSetDescs = descriptorSetDescs.empty() ? nullptr : descriptorSetDescs.data();
    layoutDesc.descriptorSetDescsCount = static_cast<uint32_t>(descriptorSetDescs.size());
    layoutDesc.rootDescriptorDescs = rootDescriptorDescs.empty() ? nullptr : rootDescriptorDescs.data();
    layoutDesc.rootDescriptorDescsCount = static_cast<uint32_t>(rootDescriptorDescs.size());
    // The sets are edited in place, so the pointer to them taken above stays valid.
    for (size_t i = 0; i < descriptorSetDescs.size(); i++) {
        descriptorSetDescs[i].descriptorRanges =
            descriptorSetDescs[i].descriptorRangesCount > 0 ? descriptorRanges.data() + descriptorRangeStarts[i] : nullptr;
    }
    open = false;
}

} // namespace Tessera
