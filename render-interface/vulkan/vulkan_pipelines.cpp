// Vulkan shaders, samplers, render passes and the compute, graphics and ray-tracing pipelines.
#include <unordered_map>

#include "kiln/vulkan/vulkan_backend.hpp"
#include "platform/thread.hpp"

namespace kiln {

namespace {

// Specialization data of one shader: constant i at offset 4 i.
struct Specialization {
    // The two vectors back the pointers in info, so the result of build() is good only until the
    // next build() or the end of this object.
    std::vector<VkSpecializationMapEntry> entries;
    std::vector<uint32_t> values;
    VkSpecializationInfo info = {};

    // Null when there are no constants.
    const VkSpecializationInfo* build(const RenderSpecConstant* constants, uint32_t count) {
        // Rebuilds the data from scratch, which lets one object serve many pipelines in turn.
        entries.clear();
        values.clear();
        if (count == 0) {
            return nullptr;
        }
        for (uint32_t i = 0; i < count; i++) {
            // Constants are packed in list order, whatever their ids. Ids 7 and 9 with values 1
            // and 5 give the entries (7, offset 0) and (9, offset 4) over 8 bytes of data.
            entries.push_back({constants[i].index, 4 * i, 4});
            values.push_back(constants[i].value);
        }
        info.mapEntryCount = count;
        // The addresses are taken after the loop because push_back() may move the storage.
        info.pMapEntries = entries.data();
        info.dataSize = values.size() * 4;
        info.pData = values.data();
        return &info;
    }
};

// The result borrows the entry-point string and the specialization data, so both must outlive the
// pipeline creation call. The shader must not be null, as it is read at once.
VkPipelineShaderStageCreateInfo shaderStage(VkShaderStageFlagBits stage, const RenderShader* shader,
                                            const VkSpecializationInfo* specialization) {
    const VulkanShader* vulkanShader = static_cast<const VulkanShader*>(shader);
    VkPipelineShaderStageCreateInfo info = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO};
    info.stage = stage;
    info.module = vulkanShader->vk;
    info.pName = vulkanShader->entryPointName.c_str();
    info.pSpecializationInfo = specialization;
    return info;
}

} // namespace

// ---- Shaders and samplers -------------------------------------------------------------------------

VulkanShader::VulkanShader(VulkanDevice* owner, const void* data, uint64_t size, const char* entryPoint,
                           RenderShaderFormat shaderFormat)
    : entryPointName(entryPoint != nullptr ? entryPoint : ""), device(owner), format(shaderFormat) {
    // Vulkan takes codeSize in bytes but reads 32-bit words, so data must be 4-byte aligned and
    // size a multiple of 4.
    VkShaderModuleCreateInfo createInfo = {VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
    createInfo.pCode = static_cast<const uint32_t*>(data);
    createInfo.codeSize = size;
    const VkResult result = device->fn.vkCreateShaderModule(device->vk, &createInfo, nullptr, &vk);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkCreateShaderModule", result);
        // The output handle cannot be relied on after a failure. Clearing it makes the destructor
        // skip it, and the failure is visible to callers only as a null vk.
        vk = VK_NULL_HANDLE;
    }
}

VulkanShader::~VulkanShader() {
    if (vk != VK_NULL_HANDLE) {
        device->fn.vkDestroyShaderModule(device->vk, vk, nullptr);
    }
}

// Follows the same pattern as VulkanShader: a failure is reported, and the object remains with a
// null handle.
VulkanSampler::VulkanSampler(VulkanDevice* owner, const RenderSamplerDesc& desc) : device(owner) {
    const VkSamplerCreateInfo createInfo = toSamplerCreateInfo(desc);
    const VkResult result = device->fn.vkCreateSampler(device->vk, &createInfo, nullptr, &vk);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkCreateSampler", result);
        vk = VK_NULL_HANDLE;
    }
}

VulkanSampler::~VulkanSampler() {
    if (vk != VK_NULL_HANDLE) {
        device->fn.vkDestroySampler(device->vk, vk, nullptr);
    }
}

// ---- Render passes --------------------------------------------------------------------------------

VkRenderPass createRenderPass(VulkanDevice* device, const VkFormat* colorFormats, uint32_t colorFormatCount,
                              VkFormat depthFormat, VkSampleCountFlagBits sampleCount) {
    static platform::ThreadScratch<std::vector<VkAttachmentDescription>> attachmentsPerThread;
    std::vector<VkAttachmentDescription>& attachments = attachmentsPerThread.get();
    static platform::ThreadScratch<std::vector<VkAttachmentReference>> colorReferencesPerThread;
    std::vector<VkAttachmentReference>& colorReferences = colorReferencesPerThread.get();
    // The vectors are static scratch storage that outlives the call. Without clearing, attachments
    // from an earlier call would be counted again.
    attachments.clear();
    colorReferences.clear();
    for (uint32_t i = 0; i < colorFormatCount; i++) {
        VkAttachmentDescription attachment = {};
        attachment.format = colorFormats[i];
        attachment.samples = sampleCount;
        // Loading and storing keep what the image already holds, so beginning this pass clears
        // nothing.
        attachment.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
        attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
        // Color formats have no stencil part, so these two settings have no effect.
        attachment.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
        attachment.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
        // Equal initial and final layouts mean that the pass makes no transition: the image must
        // already be in this layout when the pass begins.
        attachment.initialLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        attachment.finalLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        attachments.push_back(attachment);
        colorReferences.push_back({i, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL});
    }
    // Depth is appended after the colors, so its index equals their count: with three color
    // formats they are 0 to 2 and depth is 3. The reference is used only if there is a depth
    // format.
    VkAttachmentReference depthReference = {colorFormatCount, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
    if (depthFormat != VK_FORMAT_UNDEFINED) {
        VkAttachmentDescription attachment = {};
        attachment.format = depthFormat;
        attachment.samples = sampleCount;
        attachment.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
        attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
        // Unlike color, depth formats may carry stencil, so its contents are kept too.
        attachment.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
        attachment.stencilStoreOp = VK_ATTACHMENT_STORE_OP_STORE;
        attachment.initialLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
        attachment.finalLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
        attachments.push_back(attachment);
    }
    VkSubpassDescription subpass = {};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = colorFormatCount;
    subpass.pColorAttachments = colorReferences.empty() ? nullptr : colorReferences.data();
    // A null pointer tells Vulkan that the subpass has no depth attachment; the reference would
    // otherwise name an index past the end of the array.
    subpass.pDepthStencilAttachment = depthFormat != VK_FORMAT_UNDEFINED ? &depthReference : nullptr;
    VkRenderPassCreateInfo createInfo = {VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO};
    createInfo.attachmentCount = uint32_t(attachments.size());
    createInfo.pAttachments = attachments.empty() ? nullptr : attachments.data();
    createInfo.subpassCount = 1;
    createInfo.pSubpasses = &subpass;
    VkRenderPass renderPass = VK_NULL_HANDLE;
    const VkResult result = device->fn.vkCreateRenderPass(device->vk, &createInfo, nullptr, &renderPass);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkCreateRenderPass", result);
        return VK_NULL_HANDLE;
    }
    return renderPass;
}

// ---- Pipelines ------------------------------------------------------------------------------------

VulkanPipeline::VulkanPipeline(VulkanDevice* owner, RenderPipelineType pipelineType) : device(owner), type(pipelineType) {}

void VulkanPipeline::setName(const std::string&) const {}

// Base version for pipelines without named programs: any name gives 0. The ray-tracing pipeline
// looks names up in its own map.
RenderPipelineProgram VulkanPipeline::getProgram(const std::string&) const { return 0; }

// Builds the pipeline from one compute shader and a layout, both of which must be non-null. A
// failure is reported and leaves vk null.
VulkanComputePipeline::VulkanComputePipeline(VulkanDevice* owner, const RenderComputePipelineDesc& desc)
    : VulkanPipeline(owner, RenderPipelineType::COMPUTE) {
    static platform::ThreadScratch<Specialization> specializationPerThread;
    Specialization& specialization = specializationPerThread.get();
    VkComputePipelineCreateInfo createInfo = {VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO};
    // The stage points into the scratch specialization, which must not be rebuilt before
    // vkCreateComputePipelines() has read it.
    createInfo.stage = shaderStage(VK_SHADER_STAGE_COMPUTE_BIT, desc.computeShader,
                                   specialization.build(desc.specConstants, desc.specConstantsCount));
    createInfo.layout = static_cast<const VulkanPipelineLayout*>(desc.pipelineLayout)->vk;
    const VkResult result = device->fn.vkCreateComputePipelines(device->vk, VK_NULL_HANDLE, 1, &createInfo, nullptr, &vk);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkCreateComputePipelines", result);
        vk = VK_NULL_HANDLE;
    }
}

VulkanComputePipeline::~VulkanComputePipeline() {
    if (vk != VK_NULL_HANDLE) {
        device->fn.vkDestroyPipeline(device->vk, vk, nullptr);
    }
}

// Translates the description into Vulkan's state structs, creates a matching render pass and then
// the pipeline. The structs point to one another and into the scratch vectors, so all of them have
// to stay in place until the creation call at the end.
VulkanGraphicsPipeline::VulkanGraphicsPipeline(VulkanDevice* owner, const RenderGraphicsPipelineDesc& desc)
    : VulkanPipeline(owner, RenderPipelineType::GRAPHICS) {
    static platform::ThreadScratch<Specialization> specializationPerThread;
    Specialization& specialization = specializationPerThread.get();
    static platform::ThreadScratch<std::vector<VkPipelineShaderStageCreateInfo>> stagesPerThread;
    std::vector<VkPipelineShaderStageCreateInfo>& stages = stagesPerThread.get();
    static platform::ThreadScratch<std::vector<VkVertexInputBindingDescription>> bindingsPerThread;
    std::vector<VkVertexInputBindingDescription>& bindings = bindingsPerThread.get();
    static platform::ThreadScratch<std::vector<VkVertexInputAttributeDescription>> attributesPerThread;
    std::vector<VkVertexInputAttributeDescription>& attributes = attributesPerThread.get();
    static platform::ThreadScratch<std::vector<VkPipelineColorBlendAttachmentState>> blendAttachmentsPerThread;
    std::vector<VkPipelineColorBlendAttachmentState>& blendAttachments = blendAttachmentsPerThread.get();
    static platform::ThreadScratch<std::vector<VkDynamicState>> dynamicStatesPerThread;
    std::vector<VkDynamicState>& dynamicStates = dynamicStatesPerThread.get();
    static platform::ThreadScratch<std::vector<VkSampleLocationEXT>> sampleLocationsPerThread;
    std::vector<VkSampleLocationEXT>& sampleLocations = sampleLocationsPerThread.get();
    static platform::ThreadScratch<std::vector<VkFormat>> colorFormatsPerThread;
    std::vector<VkFormat>& colorFormats = colorFormatsPerThread.get();
    // The scratch vectors still hold what the previous pipeline left in them, and their sizes
    // become the counts below, so each one is emptied first.
    stages.clear();
    bindings.clear();
    attributes.clear();
    blendAttachments.clear();
    dynamicStates.clear();
    sampleLocations.clear();
    colorFormats.clear();

    // All stages share one set of constants. Vulkan ignores entries whose id a shader does not
    // declare, so the list may cover the stages together.
    const VkSpecializationInfo* specializationInfo = specialization.build(desc.specConstants, desc.specConstantsCount);
    // Stages are optional and a null shader adds none. A pipeline without a pixel shader, for
    // example, can still write depth.
    if (desc.vertexShader != nullptr) stages.push_back(shaderStage(VK_SHADER_STAGE_VERTEX_BIT, desc.vertexShader, specializationInfo));
    if (desc.geometryShader != nullptr) stages.push_back(shaderStage(VK_SHADER_STAGE_GEOMETRY_BIT, desc.geometryShader, specializationInfo));
    if (desc.pixelShader != nullptr) stages.push_back(shaderStage(VK_SHADER_STAGE_FRAGMENT_BIT, desc.pixelShader, specializationInfo));

    // The binding number is the slot's own index, not its position in the list. Attributes refer
    // to it through slotIndex, so slots may come in any order and leave gaps.
    for (uint32_t i = 0; i < desc.inputSlotsCount; i++) {
        const RenderInputSlot& slot = desc.inputSlots[i];
        VkVertexInputRate rate = VkVertexInputRate(0x7FFFFFFF);
        if (slot.classification == RenderInputSlotClassification::PER_VERTEX_DATA) rate = VK_VERTEX_INPUT_RATE_VERTEX;
        if (slot.classification == RenderInputSlotClassification::PER_INSTANCE_DATA) rate = VK_VERTEX_INPUT_RATE_INSTANCE;
        bindings.push_back({slot.index, slot.stride, rate});
    }
    for (uint32_t i = 0; i < desc.inputElementsCount; i++) {
        const RenderInputElement& element = desc.inputElements[i];
        attributes.push_back({element.location, element.slotIndex, toVk(element.format), element.alignedByteOffset});
    }
    VkPipelineVertexInputStateCreateInfo vertexInput = {VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
    vertexInput.vertexBindingDescriptionCount = uint32_t(bindings.size());
    vertexInput.pVertexBindingDescriptions = bindings.empty() ? nullptr : bindings.data();
    vertexInput.vertexAttributeDescriptionCount = uint32_t(attributes.size());
    vertexInput.pVertexAttributeDescriptions = attributes.empty() ? nullptr : attributes.data();

    VkPipelineInputAssemblyStateCreateInfo inputAssembly = {VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
    inputAssembly.topology = toTopology(desc.primitiveTopology);
    // With restart on, an index of all ones (0xFFFF for 16-bit indices) ends the current strip and
    // starts another. It stays off for other topologies, so there that value is an ordinary index.
    inputAssembly.primitiveRestartEnable = desc.primitiveTopology == RenderPrimitiveTopology::LINE_STRIP ||
                                           desc.primitiveTopology == RenderPrimitiveTopology::TRIANGLE_STRIP;

    VkPipelineViewportStateCreateInfo viewportState = {VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
    // Only the counts are fixed here, and Vulkan wants them equal. The rectangles stay null
    // because both are dynamic state, set while recording commands.
    viewportState.viewportCount = pipelineViewportCount(desc);
    viewportState.scissorCount = viewportState.viewportCount;

    VkPipelineRasterizationStateCreateInfo rasterization = {VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
    // Vulkan's switch is the inverse of the description's: enabling depth clamp turns off clipping
    // against the near and far planes and clamps depth instead.
    rasterization.depthClampEnable = !desc.depthClipEnabled;
    rasterization.polygonMode = VK_POLYGON_MODE_FILL;
    rasterization.cullMode = toCullMode(desc.cullMode);
    rasterization.frontFace = desc.frontFace == RenderFrontFace::COUNTER_CLOCKWISE ? VK_FRONT_FACE_COUNTER_CLOCKWISE
                                                                                  : VK_FRONT_FACE_CLOCKWISE;
    rasterization.lineWidth = 1.0f;
    rasterization.depthBiasEnable = pipelineDepthBiasEnabled(desc);
    // With dynamic bias the three factors come from the command buffer and these fields are
    // ignored, so they stay zero.
    if (!desc.dynamicDepthBiasEnabled) {
        rasterization.depthBiasConstantFactor = float(desc.depthBias);
        rasterization.depthBiasClamp = desc.depthBiasClamp;
        rasterization.depthBiasSlopeFactor = desc.slopeScaledDepthBias;
    }

    VkPipelineMultisampleStateCreateInfo multisample = {VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
    // The cast works because each Vulkan sample-count bit has the count as its value: 4 samples is
    // the bit with value 4. The render pass below gets the same value, as the two must agree.
    multisample.rasterizationSamples = VkSampleCountFlagBits(desc.multisampling.sampleCount);
    multisample.alphaToCoverageEnable = desc.alphaToCoverageEnabled;
    // Declared outside the if because multisample may point to it until the pipeline is created.
    VkPipelineSampleLocationsStateCreateInfoEXT sampleLocationsState = {
        VK_STRUCTURE_TYPE_PIPELINE_SAMPLE_LOCATIONS_STATE_CREATE_INFO_EXT};
    if (desc.multisampling.sampleLocationsEnabled) {
        // The lowest and highest coordinates the device accepts for a sample position; both axes
        // use the same pair.
        const float* range = device->sampleLocationProperties.sampleLocationCoordinateRange;
        for (uint32_t i = 0; i < desc.multisampling.sampleCount && i < 16; i++) {
            const RenderMultisamplingLocation& location = desc.multisampling.sampleLocations[i];
            sampleLocations.push_back({sampleLocationCoordinate(location.x, range[0], range[1]),
                                       sampleLocationCoordinate(location.y, range[0], range[1])});
        }
        sampleLocationsState.sampleLocationsEnable = VK_TRUE;
        sampleLocationsState.sampleLocationsInfo.sType = VK_STRUCTURE_TYPE_SAMPLE_LOCATIONS_INFO_EXT;
        sampleLocationsState.sampleLocationsInfo.sampleLocationsPerPixel = multisample.rasterizationSamples;
        // A 1 by 1 grid gives every pixel the same pattern. Vulkan expects as many locations as
        // samples per pixel times grid area, so 4 samples need 4 entries.
        sampleLocationsState.sampleLocationsInfo.sampleLocationGridSize = {1, 1};
        sampleLocationsState.sampleLocationsInfo.sampleLocationsCount = uint32_t(sampleLocations.size());
        sampleLocationsState.sampleLocationsInfo.pSampleLocations = sampleLocations.data();
        multisample.pNext = &sampleLocationsState;
    }

    VkPipelineDepthStencilStateCreateInfo depthStencil = {VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO};
    depthStencil.depthTestEnable = desc.depthEnabled;
    // Vulkan writes no depth while the depth test is off, so this flag matters only when
    // depthEnabled is set too.
    depthStencil.depthWriteEnable = desc.depthWriteEnabled;
    depthStencil.depthCompareOp = toCompareOp(desc.depthFunction);
    // With the bounds test off, the 0 to 1 limits below are not applied.
    depthStencil.depthBoundsTestEnable = VK_FALSE;
    depthStencil.minDepthBounds = 0.0f;
    depthStencil.maxDepthBounds = 1.0f;
    depthStencil.stencilTestEnable = desc.stencilEnabled;
    // Front and back faces have their own operations and comparison but share both masks and the
    // reference value. The reference is fixed in the pipeline, since it is not among the dynamic
    // states below.
    auto stencilFace = [&](const RenderStencilOpDesc& face) {
        VkStencilOpState state = {};
        state.failOp = toStencilOp(face.failOp);
        state.passOp = toStencilOp(face.passOp);
        state.depthFailOp = toStencilOp(face.depthFailOp);
        state.compareOp = toCompareOp(face.compareFunction);
        state.compareMask = desc.stencilReadMask;
        state.writeMask = desc.stencilWriteMask;
        state.reference = desc.stencilReference;
        return state;
    };
    depthStencil.front = stencilFace(desc.stencilFrontFace);
    depthStencil.back = stencilFace(desc.stencilBackFace);

    // Adds one blend state and one format per target, which keeps the blend attachment count equal
    // to the color count of the render pass, as Vulkan requires. Targets past
    // RenderMaxRenderTargets are left out.
    for (uint32_t i = 0; i < desc.renderTargetCount && i < RenderMaxRenderTargets; i++) {
        const RenderBlendDesc& blend = desc.renderTargetBlend[i];
        VkPipelineColorBlendAttachmentState state = {};
        state.blendEnable = blend.blendEnabled;
        state.srcColorBlendFactor = toBlendFactor(blend.srcBlend);
        state.dstColorBlendFactor = toBlendFactor(blend.dstBlend);
        state.colorBlendOp = toBlendOp(blend.blendOp);
        state.srcAlphaBlendFactor = toBlendFactor(blend.srcBlendAlpha);
        state.dstAlphaBlendFactor = toBlendFactor(blend.dstBlendAlpha);
        state.alphaBlendOp = toBlendOp(blend.blendOpAlpha);
        // Passed on without translation, so the description's bits must match Vulkan's: red 1,
        // green 2, blue 4, alpha 8. The mask applies even when blending is off.
        state.colorWriteMask = blend.renderTargetWriteMask;
        blendAttachments.push_back(state);
        colorFormats.push_back(toVk(desc.renderTargetFormat[i]));
    }
    VkPipelineColorBlendStateCreateInfo colorBlend = {VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
    colorBlend.logicOpEnable = desc.logicOpEnabled;
    // The description's logicOp is converted only when in use; otherwise copy is a placeholder
    // that Vulkan ignores. Turning the logic operation on disables blending for every attachment.
    colorBlend.logicOp = desc.logicOpEnabled ? toLogicOp(desc.logicOp) : VK_LOGIC_OP_COPY;
    colorBlend.attachmentCount = uint32_t(blendAttachments.size());
    colorBlend.pAttachments = blendAttachments.empty() ? nullptr : blendAttachments.data();

    // Viewport and scissor are dynamic in every graphics pipeline, so command buffers must set
    // both before drawing. Depth bias joins them only on request, and must then be set as well.
    dynamicStates.push_back(VK_DYNAMIC_STATE_VIEWPORT);
    dynamicStates.push_back(VK_DYNAMIC_STATE_SCISSOR);
    if (desc.dynamicDepthBiasEnabled) {
        dynamicStates.push_back(VK_DYNAMIC_STATE_DEPTH_BIAS);
    }
    VkPipelineDynamicStateCreateInfo dynamicState = {VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};
    dynamicState.dynamicStateCount = uint32_t(dynamicStates.size());
    dynamicState.pDynamicStates = dynamicStates.data();

    // The pipeline needs a render pass to be created against, so this comes first. The object
    // keeps it and destroys it in its destructor.
    renderPass = createRenderPass(device, colorFormats.data(), uint32_t(colorFormats.size()), toVk(desc.depthTargetFormat),
                                  multisample.rasterizationSamples);
    // createRenderPass() has already reported the failure, so construction stops without creating
    // a pipeline.
    if (renderPass == VK_NULL_HANDLE) {
        return;
    }

    VkGraphicsPipelineCreateInfo createInfo = {VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
    createInfo.stageCount = uint32_t(stages.size());
    createInfo.pStages = stages.data();
    createInfo.pVertexInputState = &vertexInput;
    createInfo.pInputAssemblyState = &inputAssembly;
    createInfo.pViewportState = &viewportState;
    createInfo.pRasterizationState = &rasterization;
    createInfo.pMultisampleState = &multisample;
    createInfo.pDepthStencilState = &depthStencil;
    createInfo.pColorBlendState = &colorBlend;
    createInfo.pDynamicState = &dynamicState;
    createInfo.layout = static_cast<const VulkanPipelineLayout*>(desc.pipelineLayout)->vk;
    createInfo.renderPass = renderPass;
    createInfo.subpass = 0;
    const VkResult result = device->fn.vkCreateGraphicsPipelines(device->vk, VK_NULL_HANDLE, 1, &createInfo, nullptr, &vk);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkCreateGraphicsPipelines", result);
        // The render pass is kept even though the pipeline failed; the destructor still releases
        // it.
        vk = VK_NULL_HANDLE;
    }
}

// The handles are tested separately because a failed pipeline creation leaves a render pass
// without a pipeline.
VulkanGraphicsPipeline::~VulkanGraphicsPipeline() {
    if (vk != VK_NULL_HANDLE) {
        device->fn.vkDestroyPipeline(device->vk, vk, nullptr);
    }
    if (renderPass != VK_NULL_HANDLE) {
        device->fn.vkDestroyRenderPass(device->vk, renderPass, nullptr);
    }
}

// ---- Ray-tracing pipelines ------------------------------------------------------------------------

VulkanRaytracingPipeline::VulkanRaytracingPipeline(VulkanDevice* owner, const RenderRaytracingPipelineDesc& desc)
    : VulkanPipeline(owner, RenderPipelineType::RAYTRACING) {
    // Two numberings are built side by side: stages, one per library symbol, and groups, which
    // programs are named by. For a raygen, a closest-hit and a miss shader in that order, the
    // stages are 0, 1 and 2, the raygen and miss groups are 0 and 1, and the first hit group is 2.
    std::vector<VkPipelineShaderStageCreateInfo> stages;
    std::vector<VkRayTracingShaderGroupCreateInfoKHR> groups;
    // Held by pointer because each stage keeps the address of the info inside its Specialization,
    // which must not move as the vector grows.
    std::vector<std::unique_ptr<Specialization>> specializations;
    std::unordered_map<std::string, uint32_t> stageIndices;

    // Every slot starts as unused, since a zero would mean stage 0. Callers then fill in only the
    // slots they need.
    auto newGroup = [](VkRayTracingShaderGroupTypeKHR type) {
        VkRayTracingShaderGroupCreateInfoKHR group = {VK_STRUCTURE_TYPE_RAY_TRACING_SHADER_GROUP_CREATE_INFO_KHR};
        group.type = type;
        group.generalShader = VK_SHADER_UNUSED_KHR;
        group.closestHitShader = VK_SHADER_UNUSED_KHR;
        group.anyHitShader = VK_SHADER_UNUSED_KHR;
        group.intersectionShader = VK_SHADER_UNUSED_KHR;
        return group;
    };

    for (uint32_t l = 0; l < desc.librariesCount; l++) {
        const RenderRaytracingPipelineLibrary& library = desc.libraries[l];
        const VulkanShader* shader = static_cast<const VulkanShader*>(library.shader);
        for (uint32_t s = 0; s < library.symbolsCount; s++) {
            const RenderRaytracingPipelineLibrarySymbol& symbol = library.symbols[s];
            // The export name, when given, is the key for lookups, while pName below stays the
            // import name, which is the entry point in the shader module. Two libraries can thus
            // both import "main" under different export names. If a name repeats, the later symbol
            // takes over the lookup.
            const std::string name = symbol.exportName != nullptr ? symbol.exportName : symbol.importName;
            specializations.push_back(std::make_unique<Specialization>());
            VkPipelineShaderStageCreateInfo stage = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO};
            stage.stage = toRaytracingStage(symbol.type);
            stage.module = shader->vk;
            stage.pName = symbol.importName;
            stage.pSpecializationInfo = specializations.back()->build(symbol.specConstants, symbol.specConstantsCount);
            // Read before the push, so it is the index this stage is about to get.
            const uint32_t stageIndex = uint32_t(stages.size());
            // Raygen and miss shaders each form a group of their own and can be looked up by name
            // at once. Other symbols are only recorded as stages here, for hit groups to refer to.
            if (symbol.type == RenderRaytracingPipelineLibrarySymbolType::RAYGEN ||
                symbol.type == RenderRaytracingPipelineLibrarySymbolType::MISS) {
                VkRayTracingShaderGroupCreateInfoKHR group = newGroup(VK_RAY_TRACING_SHADER_GROUP_TYPE_GENERAL_KHR);
                group.generalShader = stageIndex;
                nameProgramMap[name] = uint32_t(groups.size());
                groups.push_back(group);
            }
            stages.push_back(stage);
            stageIndices[name] = stageIndex;
        }
    }
    // Turns a shader name into its stage index. A null name and a name that no library supplied
    // both give the unused marker.
    auto stageOf = [&](const char* name) {
        if (name == nullptr) {
            return VK_SHADER_UNUSED_KHR;
        }
        auto it = stageIndices.find(name);
        return it != stageIndices.end() ? it->second : VK_SHADER_UNUSED_KHR;
    };
    // Runs after all libraries have been read, so a hit group can combine shaders from any of
    // them. Its groups are numbered after the raygen and miss groups.
    for (uint32_t h = 0; h < desc.hitGroupsCount; h++) {
        const RenderRaytracingPipelineHitGroup& hitGroup = desc.hitGroups[h];
        VkRayTracingShaderGroupCreateInfoKHR group = newGroup(VK_RAY_TRACING_SHADER_GROUP_TYPE_TRIANGLES_HIT_GROUP_KHR);
        group.closestHitShader = stageOf(hitGroup.closestHitName);
        group.anyHitShader = stageOf(hitGroup.anyHitName);
        group.intersectionShader = stageOf(hitGroup.intersectionName);
        nameProgramMap[hitGroup.hitGroupName] = uint32_t(groups.size());
        groups.push_back(group);
    }

    const VulkanPipelineLayout* layout = static_cast<const VulkanPipelineLayout*>(desc.pipelineLayout);
    // Set before the early return below, so it is filled in even when no pipeline gets created.
    descriptorSetCount = uint32_t(layout->descriptorSetLayouts.size());
    // The entry point is null when the device does not provide ray tracing. The object then keeps
    // its names and set count but has no pipeline, and nothing is reported.
    if (device->fn.vkCreateRayTracingPipelinesKHR == nullptr) {
        return;
    }
    VkRayTracingPipelineCreateInfoKHR createInfo = {VK_STRUCTURE_TYPE_RAY_TRACING_PIPELINE_CREATE_INFO_KHR};
    createInfo.stageCount = uint32_t(stages.size());
    createInfo.pStages = stages.data();
    createInfo.groupCount = uint32_t(groups.size());
    createInfo.pGroups = groups.data();
    createInfo.maxPipelineRayRecursionDepth = desc.maxRecursionDepth;
    createInfo.layout = layout->vk;
    // The two null handles mean no deferred operation and no pipeline cache, so the pipeline is
    // built within this call.
    const VkResult result = device->fn.vkCreateRayTracingPipelinesKHR(device->vk, VK_NULL_HANDLE, VK_NULL_HANDLE, 1,
                                                                      &createInfo, nullptr, &vk);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkCreateRayTracingPipelinesKHR", result);
        vk = VK_NULL_HANDLE;
        return;
    }
    // Stored only on success, so a failed pipeline does not claim any shader groups.
    groupCount = uint32_t(groups.size());
}

VulkanRaytracingPipeline::~VulkanRaytracingPipeline() {
    if (vk != VK_NULL_HANDLE) {
        device->fn.vkDestroyPipeline(device->vk, vk, nullptr);
    }
}

// Returns the group index the constructor recorded for a raygen shader, miss shader or hit group.
// An unknown name gives 0, the same value as the first group.
RenderPipelineProgram VulkanRaytracingPipeline::getProgram(const std::string& name) const {
    auto it = nameProgramMap.find(name);
    return it != nameProgramMap.end() ? it->second : 0;
}

} // namespace kiln
