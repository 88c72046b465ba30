// Vulkan descriptor-set layouts, descriptor sets with their own pools, and pipeline layouts.
#include "kiln/vulkan/vulkan_backend.hpp"
#include "platform/thread.hpp"

namespace kiln {

// ---- Set layouts ----------------------------------------------------------------------------------

VulkanDescriptorSetLayout::VulkanDescriptorSetLayout(VulkanDevice* owner, const RenderDescriptorSetDesc& desc)
    : device(owner) {
    // The scratch vectors outlive this call and are reused by the next layout built on the thread,
    // so they must be cleared or reassigned before use. Nothing that lives longer than the
    // constructor may point into them.
    static platform::ThreadScratch<std::vector<VkSampler>> samplersPerThread;
    std::vector<VkSampler>& samplers = samplersPerThread.get();
    static platform::ThreadScratch<std::vector<VkDescriptorBindingFlags>> bindingFlagsPerThread;
    std::vector<VkDescriptorBindingFlags>& bindingFlags = bindingFlagsPerThread.get();
    samplers.clear();
    // All immutable samplers are gathered before any binding is built. A push_back can move the
    // vector's storage, so a pointer taken during this loop could dangle by the time the layout is
    // created.
    for (uint32_t r = 0; r < desc.descriptorRangesCount; r++) {
        const RenderDescriptorRange& range = desc.descriptorRanges[r];
        if (range.immutableSampler != nullptr) {
            for (uint32_t i = 0; i < range.count; i++) {
                samplers.push_back(static_cast<const VulkanSampler*>(range.immutableSampler[i])->vk);
            }
        }
    }

    // Walks the flat sampler array in step with the ranges. With immutable ranges of 2 and 3
    // samplers, the first binding points at element 0 and the second at element 2. Ranges without
    // immutable samplers leave the position where it is.
    uint32_t samplerPosition = 0;
    setBindings.clear();
    // One binding is made per range, in range order. VulkanDescriptorSet::write relies on this
    // when it uses the range number from indexTable as an index into setBindings, so no range may
    // be skipped or reordered here.
    for (uint32_t r = 0; r < desc.descriptorRangesCount; r++) {
        const RenderDescriptorRange& range = desc.descriptorRanges[r];
        VkDescriptorSetLayoutBinding binding = {};
        binding.binding = range.binding;
        binding.descriptorType = toDescriptorType(range.type);
        binding.descriptorCount = range.count;
        binding.stageFlags = VK_SHADER_STAGE_ALL;
        if (range.immutableSampler != nullptr) {
            binding.pImmutableSamplers = samplers.data() + samplerPosition;
            samplerPosition += range.count;
        }
        setBindings.push_back(binding);
    }
    indexTable.build(desc);

    VkDescriptorSetLayoutCreateInfo createInfo = {VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    createInfo.bindingCount = uint32_t(setBindings.size());
    createInfo.pBindings = setBindings.empty() ? nullptr : setBindings.data();
    VkDescriptorSetLayoutBindingFlagsCreateInfo flagsInfo = {VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_BINDING_FLAGS_CREATE_INFO};
    // The count check keeps bindingFlags.back() off an empty vector. VulkanDescriptorSet repeats
    // the same condition when it chooses the pool flag and the variable count, and the two must
    // agree.
    if (desc.lastRangeIsBoundless && desc.descriptorRangesCount > 0) {
        // The flags array runs parallel to the bindings, and only the last entry is set: three
        // ranges give {0, 0, flags}. Vulkan allows a variable count only on the binding with the
        // highest number, so the last range must carry that number.
        bindingFlags.assign(desc.descriptorRangesCount, 0);
        bindingFlags.back() = VK_DESCRIPTOR_BINDING_UPDATE_AFTER_BIND_BIT | VK_DESCRIPTOR_BINDING_PARTIALLY_BOUND_BIT |
                              VK_DESCRIPTOR_BINDING_VARIABLE_DESCRIPTOR_COUNT_BIT;
        flagsInfo.bindingCount = uint32_t(bindingFlags.size());
        flagsInfo.pBindingFlags = bindingFlags.data();
        createInfo.pNext = &flagsInfo;
        // A layout with this flag can only be allocated from a pool created with the
        // update-after-bind flag, which createDescriptorPool sets for boundless sets.
        createInfo.flags = VK_DESCRIPTOR_SET_LAYOUT_CREATE_UPDATE_AFTER_BIND_POOL_BIT;
    }
    const VkResult result = device->fn.vkCreateDescriptorSetLayout(device->vk, &createInfo, nullptr, &vk);
    // A failure leaves vk null instead of throwing. Owners have to test vk, as VulkanDescriptorSet
    // does before it goes on to make a pool.
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkCreateDescriptorSetLayout", result);
        vk = VK_NULL_HANDLE;
    }
    // The layout copied the immutable samplers; the bindings must not keep pointers into scratch.
    for (VkDescriptorSetLayoutBinding& binding : setBindings) {
        binding.pImmutableSamplers = nullptr;
    }
}

VulkanDescriptorSetLayout::~VulkanDescriptorSetLayout() {
    if (vk != VK_NULL_HANDLE) {
        device->fn.vkDestroyDescriptorSetLayout(device->vk, vk, nullptr);
    }
}

// Builds a pool that holds exactly one set, sized from the per-type totals. Returns a null handle
// after reporting a failure; on success the caller owns the pool and must destroy it.
VkDescriptorPool createDescriptorPool(VulkanDevice* device, const std::unordered_map<VkDescriptorType, uint32_t>& typeCounts,
                                      bool lastRangeIsBoundless) {
    static platform::ThreadScratch<std::vector<VkDescriptorPoolSize>> poolSizesPerThread;
    std::vector<VkDescriptorPoolSize>& poolSizes = poolSizesPerThread.get();
    poolSizes.clear();
    // Each descriptor type gives one pool size entry, because the map has already merged ranges of
    // the same type.
    for (const auto& [type, count] : typeCounts) {
        poolSizes.push_back({type, count});
    }
    VkDescriptorPoolCreateInfo createInfo = {VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
    createInfo.maxSets = 1;
    createInfo.poolSizeCount = uint32_t(poolSizes.size());
    createInfo.pPoolSizes = poolSizes.empty() ? nullptr : poolSizes.data();
    createInfo.flags = lastRangeIsBoundless ? VK_DESCRIPTOR_POOL_CREATE_UPDATE_AFTER_BIND_BIT : 0;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    const VkResult result = device->fn.vkCreateDescriptorPool(device->vk, &createInfo, nullptr, &pool);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkCreateDescriptorPool", result);
        return VK_NULL_HANDLE;
    }
    return pool;
}

// ---- Descriptor sets ------------------------------------------------------------------------------

VulkanDescriptorSet::VulkanDescriptorSet(VulkanDevice* owner, const RenderDescriptorSetDesc& desc) : device(owner) {
    // This map stays in use while the set layout is constructed below. That works because the
    // layout constructor has its own scratch objects and does not touch this one.
    static platform::ThreadScratch<std::unordered_map<VkDescriptorType, uint32_t>> typeCountsPerThread;
    std::unordered_map<VkDescriptorType, uint32_t>& typeCounts = typeCountsPerThread.get();
    typeCounts.clear();
    const bool boundless = desc.lastRangeIsBoundless && desc.descriptorRangesCount > 0;
    for (uint32_t r = 0; r < desc.descriptorRangesCount; r++) {
        // Ranges that share a descriptor type add up in one entry, so allocation counts of 3 and 5
        // for the same type become a single pool entry of 8.
        typeCounts[toDescriptorType(desc.descriptorRanges[r].type)] += descriptorRangeAllocationCount(desc, r);
    }
    setLayout = std::make_unique<VulkanDescriptorSetLayout>(device, desc);
    // Each early return leaves vk null, which createDescriptorSet in the device turns into a null
    // result. Whatever was already made is released by the destructor.
    if (setLayout->vk == VK_NULL_HANDLE) {
        return;
    }
    descriptorPool = createDescriptorPool(device, typeCounts, boundless);
    if (descriptorPool == VK_NULL_HANDLE) {
        return;
    }
    // The layout's descriptorCount is only the upper limit for the last binding; this is the
    // number really allocated for the set. The local must stay alive until
    // vkAllocateDescriptorSets returns, since variableInfo points at it.
    const uint32_t variableCount = boundlessVariableCount(desc);
    VkDescriptorSetVariableDescriptorCountAllocateInfo variableInfo = {
        VK_STRUCTURE_TYPE_DESCRIPTOR_SET_VARIABLE_DESCRIPTOR_COUNT_ALLOCATE_INFO};
    variableInfo.descriptorSetCount = 1;
    variableInfo.pDescriptorCounts = &variableCount;
    VkDescriptorSetAllocateInfo allocateInfo = {VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    // The variable count is chained only for boundless sets, because only their layout has a
    // binding with the variable-count flag.
    allocateInfo.pNext = boundless ? &variableInfo : nullptr;
    allocateInfo.descriptorPool = descriptorPool;
    allocateInfo.descriptorSetCount = 1;
    allocateInfo.pSetLayouts = &setLayout->vk;
    const VkResult result = device->fn.vkAllocateDescriptorSets(device->vk, &allocateInfo, &vk);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkAllocateDescriptorSets", result);
        vk = VK_NULL_HANDLE;
    }
}

// Destroying the pool frees the set allocated from it, so there is no separate free call. The pool
// may exist while vk is null, when allocation failed, which is why the check is on the pool.
VulkanDescriptorSet::~VulkanDescriptorSet() {
    if (descriptorPool != VK_NULL_HANDLE) {
        device->fn.vkDestroyDescriptorPool(device->vk, descriptorPool, nullptr);
    }
    setLayout.reset();
}

// Common path for the setters: it turns a flat descriptor index into a range and an array element,
// then updates one descriptor at once. The binding's descriptor type decides which of the pointers
// Vulkan reads, so a setter must match the type of the range it writes to. Unless the binding is
// update-after-bind, the set must not be in use by pending GPU work.
void VulkanDescriptorSet::write(uint32_t descriptorIndex, const VkDescriptorImageInfo* imageInfo,
                                const VkDescriptorBufferInfo* bufferInfo, const VkBufferView* texelBufferView,
                                const void* next) {
    const RenderDescriptorIndexTable& table = setLayout->indexTable;
    const VkDescriptorSetLayoutBinding& binding = setLayout->setBindings[table.rangeOf(descriptorIndex)];
    VkWriteDescriptorSet write = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
    write.pNext = next;
    write.dstSet = vk;
    write.dstBinding = binding.binding;
    write.dstArrayElement = table.arrayElementOf(descriptorIndex);
    write.descriptorCount = 1;
    write.descriptorType = binding.descriptorType;
    write.pImageInfo = imageInfo;
    write.pBufferInfo = bufferInfo;
    write.pTexelBufferView = texelBufferView;
    device->fn.vkUpdateDescriptorSets(device->vk, 1, &write, 0, nullptr);
}

void VulkanDescriptorSet::setBuffer(uint32_t descriptorIndex, const RenderBuffer* buffer, uint64_t bufferSize,
                                    const RenderBufferStructuredView* bufferStructuredView,
                                    const RenderBufferFormattedView* bufferFormattedView) {
    // A null resource is a no-op, here and in the other setters: the descriptor keeps whatever was
    // written to it before and is not cleared.
    if (buffer == nullptr) {
        return;
    }
    const VulkanBuffer* vulkanBuffer = static_cast<const VulkanBuffer*>(buffer);
    VkDescriptorBufferInfo bufferInfo = {};
    bufferInfo.buffer = vulkanBuffer->vk;
    // A size of 0 selects the size the buffer was created with.
    bufferInfo.range = bufferSize != 0 ? bufferSize : vulkanBuffer->desc.size;
    if (bufferFormattedView != nullptr) {
        const VkBufferView view = static_cast<const VulkanBufferFormattedView*>(bufferFormattedView)->vk;
        // Texel buffer types read the view and ignore bufferInfo. A formatted view takes
        // precedence, so a structured view passed along with it is not looked at.
        write(descriptorIndex, nullptr, &bufferInfo, &view, nullptr);
        return;
    }
    if (bufferStructuredView != nullptr) {
        // The first element becomes a byte offset: stride 32 and first element 4 give 128.
        // Widening the stride to 64 bits before the multiplication keeps large offsets from
        // wrapping.
        bufferInfo.offset = uint64_t(bufferStructuredView->structureByteStride) * bufferStructuredView->firstElement;
    }
    write(descriptorIndex, nullptr, &bufferInfo, nullptr, nullptr);
}

void VulkanDescriptorSet::setTexture(uint32_t descriptorIndex, const RenderTexture* texture, RenderTextureLayout textureLayout,
                                     const RenderTextureView* textureView) {
    if (texture == nullptr) {
        return;
    }
    VkDescriptorImageInfo imageInfo = {};
    // An explicit view wins over the texture's own imageView. The texture must still be non-null,
    // or the check above returns before the view is considered.
    imageInfo.imageView = textureView != nullptr ? static_cast<const VulkanTextureView*>(textureView)->vk
                                                 : static_cast<const VulkanTexture*>(texture)->imageView;
    imageInfo.imageLayout = toImageLayout(textureLayout);
    write(descriptorIndex, &imageInfo, nullptr, nullptr, nullptr);
}

void VulkanDescriptorSet::setSampler(uint32_t descriptorIndex, const RenderSampler* sampler) {
    if (sampler == nullptr) {
        return;
    }
    VkDescriptorImageInfo imageInfo = {};
    imageInfo.sampler = static_cast<const VulkanSampler*>(sampler)->vk;
    write(descriptorIndex, &imageInfo, nullptr, nullptr, nullptr);
}

void VulkanDescriptorSet::setAccelerationStructure(uint32_t descriptorIndex,
                                                   const RenderAccelerationStructure* accelerationStructure) {
    if (accelerationStructure == nullptr) {
        return;
    }
    // Acceleration structures have no pointer field in VkWriteDescriptorSet; their handles travel
    // in this structure on the pNext chain, so the three info pointers stay null.
    VkWriteDescriptorSetAccelerationStructureKHR structureInfo = {
        VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET_ACCELERATION_STRUCTURE_KHR};
    structureInfo.accelerationStructureCount = 1;
    structureInfo.pAccelerationStructures = &static_cast<const VulkanAccelerationStructure*>(accelerationStructure)->vk;
    write(descriptorIndex, nullptr, nullptr, nullptr, &structureInfo);
}

// ---- Pipeline layouts -----------------------------------------------------------------------------

VulkanPipelineLayout::VulkanPipelineLayout(VulkanDevice* owner, const RenderPipelineLayoutDesc& desc) : device(owner) {
    // The converted ranges are stored in the member pushConstantRanges, so they stay available
    // after construction, unlike the scratch list of set layouts below.
    for (uint32_t i = 0; i < desc.pushConstantRangesCount; i++) {
        const RenderPushConstantRange& range = desc.pushConstantRanges[i];
        pushConstantRanges.push_back({toShaderStages(range.stageFlags), range.offset, range.size});
    }
    static platform::ThreadScratch<std::vector<VkDescriptorSetLayout>> setLayoutsPerThread;
    std::vector<VkDescriptorSetLayout>& setLayouts = setLayoutsPerThread.get();
    setLayouts.clear();
    // The position in descriptorSetDescs becomes the set number in shaders. These layouts are
    // separate objects from the one each VulkanDescriptorSet makes for itself; Vulkan accepts such
    // a set only if both layouts are defined identically, so both must come from matching
    // descriptions.
    for (uint32_t i = 0; i < desc.descriptorSetDescsCount; i++) {
        descriptorSetLayouts.push_back(std::make_unique<VulkanDescriptorSetLayout>(device, desc.descriptorSetDescs[i]));
        setLayouts.push_back(descriptorSetLayouts.back()->vk);
    }
    VkPipelineLayoutCreateInfo createInfo = {VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    createInfo.setLayoutCount = uint32_t(setLayouts.size());
    createInfo.pSetLayouts = setLayouts.empty() ? nullptr : setLayouts.data();
    createInfo.pushConstantRangeCount = uint32_t(pushConstantRanges.size());
    createInfo.pPushConstantRanges = pushConstantRanges.empty() ? nullptr : pushConstantRanges.data();
    const VkResult result = device->fn.vkCreatePipelineLayout(device->vk, &createInfo, nullptr, &vk);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkCreatePipelineLayout", result);
        vk = VK_NULL_HANDLE;
    }
}

// The pipeline layout goes first, then the set layouts it was created from.
VulkanPipelineLayout::~VulkanPipelineLayout() {
    if (vk != VK_NULL_HANDLE) {
        device->fn.vkDestroyPipelineLayout(device->vk, vk, nullptr);
    }
    descriptorSetLayouts.clear();
}

} // namespace kiln
