// Translation of the interface's formats, enumerations and flags into Vulkan values.
#include "kiln/vulkan/vulkan_backend.hpp"

namespace kiln {

namespace {

// Indexed by RenderFormat.
constexpr VkFormat formatTable[RenderFormatCount] = {
    VK_FORMAT_UNDEFINED,
    VK_FORMAT_R32G32B32A32_SFLOAT, VK_FORMAT_R32G32B32A32_SFLOAT, VK_FORMAT_R32G32B32A32_UINT, VK_FORMAT_R32G32B32A32_SINT,
    VK_FORMAT_R32G32B32_SFLOAT, VK_FORMAT_R32G32B32_SFLOAT, VK_FORMAT_R32G32B32_UINT, VK_FORMAT_R32G32B32_SINT,
    VK_FORMAT_R16G16B16A16_SFLOAT, VK_FORMAT_R16G16B16A16_SFLOAT, VK_FORMAT_R16G16B16A16_UNORM,
    VK_FORMAT_R16G16B16A16_UINT, VK_FORMAT_R16G16B16A16_SNORM, VK_FORMAT_R16G16B16A16_SINT,
    VK_FORMAT_R32G32_SFLOAT, VK_FORMAT_R32G32_SFLOAT, VK_FORMAT_R32G32_UINT, VK_FORMAT_R32G32_SINT,
    VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_R8G8B8A8_UINT, VK_FORMAT_R8G8B8A8_SNORM,
    VK_FORMAT_R8G8B8A8_SINT,
    VK_FORMAT_B8G8R8A8_UNORM,
    VK_FORMAT_R16G16_SFLOAT, VK_FORMAT_R16G16_SFLOAT, VK_FORMAT_R16G16_UNORM, VK_FORMAT_R16G16_UINT,
    VK_FORMAT_R16G16_SNORM, VK_FORMAT_R16G16_SINT,
    VK_FORMAT_R32_SFLOAT, VK_FORMAT_D32_SFLOAT, VK_FORMAT_D32_SFLOAT_S8_UINT, VK_FORMAT_R32_SFLOAT,
    VK_FORMAT_R32_UINT, VK_FORMAT_R32_SINT,
    VK_FORMAT_R8G8_UNORM, VK_FORMAT_R8G8_UNORM, VK_FORMAT_R8G8_UINT, VK_FORMAT_R8G8_SNORM, VK_FORMAT_R8G8_SINT,
    VK_FORMAT_R16_SFLOAT, VK_FORMAT_R16_SFLOAT, VK_FORMAT_D16_UNORM, VK_FORMAT_R16_UNORM, VK_FORMAT_R16_UINT,
    VK_FORMAT_R16_SNORM, VK_FORMAT_R16_SINT,
    VK_FORMAT_R8_UNORM, VK_FORMAT_R8_UNORM, VK_FORMAT_R8_UINT, VK_FORMAT_R8_SNORM, VK_FORMAT_R8_SINT,
    VK_FORMAT_BC1_RGBA_UNORM_BLOCK, VK_FORMAT_BC1_RGBA_UNORM_BLOCK, VK_FORMAT_BC1_RGBA_SRGB_BLOCK,
    VK_FORMAT_BC2_UNORM_BLOCK, VK_FORMAT_BC2_UNORM_BLOCK, VK_FORMAT_BC2_SRGB_BLOCK,
    VK_FORMAT_BC3_UNORM_BLOCK, VK_FORMAT_BC3_UNORM_BLOCK, VK_FORMAT_BC3_SRGB_BLOCK,
    VK_FORMAT_BC4_UNORM_BLOCK, VK_FORMAT_BC4_UNORM_BLOCK, VK_FORMAT_BC4_SNORM_BLOCK,
    VK_FORMAT_BC5_UNORM_BLOCK, VK_FORMAT_BC5_UNORM_BLOCK, VK_FORMAT_BC5_SNORM_BLOCK,
    VK_FORMAT_BC6H_UFLOAT_BLOCK, VK_FORMAT_BC6H_UFLOAT_BLOCK, VK_FORMAT_BC6H_SFLOAT_BLOCK,
    VK_FORMAT_BC7_UNORM_BLOCK, VK_FORMAT_BC7_UNORM_BLOCK, VK_FORMAT_BC7_SRGB_BLOCK,
};

// Reads a table by enumeration value, with the table length deduced from the array. Values past
// the end give the fallback instead of reading outside: a table of 7 entries accepts 0 to 6, and 7
// yields the fallback.
template <typename T, size_t N>
T lookup(const T (&table)[N], uint32_t value, T fallback) {
    return value < N ? table[value] : fallback;
}

// Equals the MAX_ENUM value that Vulkan's headers give their enumerations. It is never a real
// choice, so it marks a value that could not be translated. The functions here do not report it;
// callers have to check if they need to.
constexpr uint32_t maxEnum = 0x7FFFFFFF;

} // namespace

// The table order must follow RenderFormat exactly, so a format added to the enumeration needs an
// entry at the same position. Entries left out at the end would be zero, which is
// VK_FORMAT_UNDEFINED. Several interface formats share one Vulkan format, so the mapping cannot be
// reversed.
VkFormat toVk(RenderFormat format) { return lookup(formatTable, uint32_t(format), VK_FORMAT_UNDEFINED); }

// Gives the Vulkan layout for barriers. The depth layouts match the ones that the framebuffer's
// render pass expects.
VkImageLayout toImageLayout(RenderTextureLayout layout) {
    switch (layout) {
    case RenderTextureLayout::GENERAL: return VK_IMAGE_LAYOUT_GENERAL;
    case RenderTextureLayout::SHADER_READ: return VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    case RenderTextureLayout::COLOR_WRITE: return VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    case RenderTextureLayout::DEPTH_WRITE: return VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    case RenderTextureLayout::DEPTH_READ: return VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL;
    // Vulkan treats a resolve as a transfer operation, so copies and resolves share their layouts.
    case RenderTextureLayout::COPY_SOURCE:
    case RenderTextureLayout::RESOLVE_SOURCE: return VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    case RenderTextureLayout::COPY_DEST:
    case RenderTextureLayout::RESOLVE_DEST: return VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    case RenderTextureLayout::PRESENT: return VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
    // As the old layout of a barrier, undefined allows the driver to discard the contents. It is
    // not allowed as the new layout.
    default: return VK_IMAGE_LAYOUT_UNDEFINED;
    }
}

// Translates bit by bit, so combined flags give combined stages: VERTEX and PIXEL become 0x1 |
// 0x10 = 0x11. Bits without a line here are dropped, and no known bits give 0.
VkShaderStageFlags toShaderStages(RenderShaderStageFlags stages) {
    VkShaderStageFlags flags = 0;
    if (stages & RenderShaderStageFlag::VERTEX) flags |= VK_SHADER_STAGE_VERTEX_BIT;
    if (stages & RenderShaderStageFlag::GEOMETRY) flags |= VK_SHADER_STAGE_GEOMETRY_BIT;
    if (stages & RenderShaderStageFlag::PIXEL) flags |= VK_SHADER_STAGE_FRAGMENT_BIT;
    if (stages & RenderShaderStageFlag::COMPUTE) flags |= VK_SHADER_STAGE_COMPUTE_BIT;
    if (stages & RenderShaderStageFlag::RAYGEN) flags |= VK_SHADER_STAGE_RAYGEN_BIT_KHR;
    if (stages & RenderShaderStageFlag::ANY_HIT) flags |= VK_SHADER_STAGE_ANY_HIT_BIT_KHR;
    if (stages & RenderShaderStageFlag::CLOSEST_HIT) flags |= VK_SHADER_STAGE_CLOSEST_HIT_BIT_KHR;
    if (stages & RenderShaderStageFlag::MISS) flags |= VK_SHADER_STAGE_MISS_BIT_KHR;
    if (stages & RenderShaderStageFlag::CALLABLE) flags |= VK_SHADER_STAGE_CALLABLE_BIT_KHR;
    return flags;
}

// Chooses the descriptor type for a range. Pool sizes, set layouts and descriptor writes must
// agree on this type, so they should all take it from the same mapping.
VkDescriptorType toDescriptorType(RenderDescriptorRangeType type) {
    switch (type) {
    case RenderDescriptorRangeType::CONSTANT_BUFFER: return VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    case RenderDescriptorRangeType::FORMATTED_BUFFER: return VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER;
    case RenderDescriptorRangeType::READ_WRITE_FORMATTED_BUFFER: return VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER;
    // Textures and samplers are separate descriptors here; the combined image sampler type is not
    // used.
    case RenderDescriptorRangeType::TEXTURE: return VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
    case RenderDescriptorRangeType::READ_WRITE_TEXTURE: return VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
    case RenderDescriptorRangeType::SAMPLER: return VK_DESCRIPTOR_TYPE_SAMPLER;
    // Vulkan has one storage buffer type for structured and raw buffers. Whether the shader may
    // write is declared in the shader, not in the descriptor type.
    case RenderDescriptorRangeType::STRUCTURED_BUFFER:
    case RenderDescriptorRangeType::READ_WRITE_STRUCTURED_BUFFER:
    case RenderDescriptorRangeType::BYTE_ADDRESS_BUFFER:
    case RenderDescriptorRangeType::READ_WRITE_BYTE_ADDRESS_BUFFER: return VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
    case RenderDescriptorRangeType::ACCELERATION_STRUCTURE: return VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR;
    default: return VK_DESCRIPTOR_TYPE_MAX_ENUM;
    }
}

// Expands the coarse barrier stages into Vulkan's masks. The two booleans say what the device has
// enabled, since naming a stage of a disabled feature is invalid. A result of 0 is accepted by
// vkCmdPipelineBarrier only with the synchronization2 feature.
VkPipelineStageFlags toPipelineStages(RenderBarrierStages stages, bool geometryShader, bool raytracing) {
    VkPipelineStageFlags flags = 0;
    if (stages & RenderBarrierStage::GRAPHICS) {
        // Covers the graphics pipeline from indirect arguments to color output. Both fragment test
        // stages are included because depth reads and writes can happen in either.
        flags |= VK_PIPELINE_STAGE_DRAW_INDIRECT_BIT | VK_PIPELINE_STAGE_VERTEX_INPUT_BIT |
                 VK_PIPELINE_STAGE_VERTEX_SHADER_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT |
                 VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT |
                 VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
        if (geometryShader) {
            flags |= VK_PIPELINE_STAGE_GEOMETRY_SHADER_BIT;
        }
    }
    if (stages & RenderBarrierStage::COMPUTE) {
        flags |= VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT;
        // Ray tracing has no barrier stage of its own in this function; its shaders and
        // acceleration structure builds come under COMPUTE.
        if (raytracing) {
            flags |= VK_PIPELINE_STAGE_RAY_TRACING_SHADER_BIT_KHR | VK_PIPELINE_STAGE_ACCELERATION_STRUCTURE_BUILD_BIT_KHR;
        }
    }
    if (stages & RenderBarrierStage::COPY) {
        // The host stage is included so that CPU access to mapped memory is covered together with
        // copies.
        flags |= VK_PIPELINE_STAGE_TRANSFER_BIT | VK_PIPELINE_STAGE_HOST_BIT;
    }
    return flags;
}

// Collects every use that the buffer may see, because Vulkan fixes usage at creation. The flags
// give the shader and pipeline uses, and the heap type gives the copy directions.
VkBufferUsageFlags toBufferUsage(RenderBufferFlags flags, RenderHeapType heapType, bool bufferDeviceAddress) {
    VkBufferUsageFlags usage = 0;
    if (flags & RenderBufferFlag::VERTEX) usage |= VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
    if (flags & RenderBufferFlag::INDEX) usage |= VK_BUFFER_USAGE_INDEX_BUFFER_BIT;
    if (flags & RenderBufferFlag::STORAGE) {
        usage |= VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
        // Storage texel use needs both flags. STORAGE with FORMATTED ends up with storage buffer,
        // storage texel and uniform texel usage, while FORMATTED alone gives only uniform texel.
        if (flags & RenderBufferFlag::FORMATTED) usage |= VK_BUFFER_USAGE_STORAGE_TEXEL_BUFFER_BIT;
    }
    if (flags & RenderBufferFlag::CONSTANT) usage |= VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT;
    if (flags & RenderBufferFlag::FORMATTED) usage |= VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT;
    if (flags & RenderBufferFlag::ACCELERATION_STRUCTURE) usage |= VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_STORAGE_BIT_KHR;
    if (flags & RenderBufferFlag::ACCELERATION_STRUCTURE_INPUT)
        usage |= VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_BUILD_INPUT_READ_ONLY_BIT_KHR;
    // Vulkan has no usage bit for scratch memory; it requires storage buffer usage for it.
    if (flags & RenderBufferFlag::ACCELERATION_STRUCTURE_SCRATCH) usage |= VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
    if (flags & RenderBufferFlag::SHADER_BINDING_TABLE) usage |= VK_BUFFER_USAGE_SHADER_BINDING_TABLE_BIT_KHR;
    // These kinds of buffer may be referred to by GPU address. Acceleration structure builds and
    // shader binding tables take addresses rather than buffer handles.
    const RenderBufferFlags addressed = RenderBufferFlag::CONSTANT | RenderBufferFlag::ACCELERATION_STRUCTURE |
                                        RenderBufferFlag::ACCELERATION_STRUCTURE_INPUT |
                                        RenderBufferFlag::ACCELERATION_STRUCTURE_SCRATCH |
                                        RenderBufferFlag::SHADER_BINDING_TABLE;
    // The usage bit is valid only with the bufferDeviceAddress feature, so without it even these
    // buffers go without an address.
    if (bufferDeviceAddress && (flags & addressed)) {
        usage |= VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT;
    }
    // Upload memory is only a copy source and readback memory only a copy destination. Device
    // memory, including the kind the CPU can write, may be either.
    switch (heapType) {
    case RenderHeapType::DEFAULT:
    case RenderHeapType::GPU_UPLOAD:
        usage |= VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
        break;
    case RenderHeapType::UPLOAD: usage |= VK_BUFFER_USAGE_TRANSFER_SRC_BIT; break;
    case RenderHeapType::READBACK: usage |= VK_BUFFER_USAGE_TRANSFER_DST_BIT; break;
    default: break;
    }
    return usage;
}

// Copying and sampling are allowed for every texture, whatever its flags, so only the attachment
// and storage uses have to be requested.
VkImageUsageFlags toImageUsage(RenderTextureFlags flags) {
    VkImageUsageFlags usage =
        VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    if (flags & RenderTextureFlag::RENDER_TARGET) usage |= VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    if (flags & RenderTextureFlag::DEPTH_TARGET) usage |= VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
    if (flags & RenderTextureFlag::STORAGE) usage |= VK_IMAGE_USAGE_STORAGE_BIT;
    return usage;
}

// The DEPTH_TARGET flag decides between color and depth; the format is looked at only to add
// stencil. The combined format yields both aspects.
VkImageAspectFlags toImageAspect(const RenderTextureDesc& desc) {
    if ((desc.flags & RenderTextureFlag::DEPTH_TARGET) == 0) {
        return VK_IMAGE_ASPECT_COLOR_BIT;
    }
    if (desc.format == RenderFormat::D32_FLOAT_S8_UINT) {
        return VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT;
    }
    return VK_IMAGE_ASPECT_DEPTH_BIT;
}

// Picks the view type from the view's dimension and the number of layers it covers. For 1D and 2D,
// 0 or 1 layers give the plain type and 2 or more the array type. The layer count does not matter
// for 3D.
VkImageViewType toImageViewType(RenderTextureViewDimension dimension, uint32_t layerCount) {
    switch (dimension) {
    case RenderTextureViewDimension::TEXTURE_1D: return layerCount < 2 ? VK_IMAGE_VIEW_TYPE_1D : VK_IMAGE_VIEW_TYPE_1D_ARRAY;
    case RenderTextureViewDimension::TEXTURE_2D: return layerCount < 2 ? VK_IMAGE_VIEW_TYPE_2D : VK_IMAGE_VIEW_TYPE_2D_ARRAY;
    case RenderTextureViewDimension::TEXTURE_3D: return VK_IMAGE_VIEW_TYPE_3D;
    // A cube takes 6 layers, so up to 6 is a single cube and more is an array: 12 layers make an
    // array of two cubes.
    case RenderTextureViewDimension::TEXTURE_CUBE: return layerCount < 7 ? VK_IMAGE_VIEW_TYPE_CUBE : VK_IMAGE_VIEW_TYPE_CUBE_ARRAY;
    default: return VK_IMAGE_VIEW_TYPE_MAX_ENUM;
    }
}

// Same rule for a view derived from the texture alone. It never yields a cube: a 2D texture with 6
// layers becomes a 2D array, and a cube has to be requested through a view dimension.
VkImageViewType toDefaultImageViewType(RenderTextureDimension dimension, uint32_t layerCount) {
    switch (dimension) {
    case RenderTextureDimension::TEXTURE_1D: return layerCount < 2 ? VK_IMAGE_VIEW_TYPE_1D : VK_IMAGE_VIEW_TYPE_1D_ARRAY;
    case RenderTextureDimension::TEXTURE_2D: return layerCount < 2 ? VK_IMAGE_VIEW_TYPE_2D : VK_IMAGE_VIEW_TYPE_2D_ARRAY;
    case RenderTextureDimension::TEXTURE_3D: return VK_IMAGE_VIEW_TYPE_3D;
    default: return VK_IMAGE_VIEW_TYPE_MAX_ENUM;
    }
}

// The numbers 1 to 6 are passed through unchanged, which relies on RenderSwizzle being numbered
// like Vulkan: 1 is zero, 2 is one, and 3 to 6 are R, G, B and A. Other values leave the channel
// as it is.
VkComponentSwizzle toComponentSwizzle(RenderSwizzle swizzle) {
    const uint32_t value = uint32_t(swizzle);
    return (value >= 1 && value <= 6) ? VkComponentSwizzle(value) : VK_COMPONENT_SWIZZLE_IDENTITY;
}

VkFilter toFilter(RenderFilter filter) {
    switch (filter) {
    case RenderFilter::NEAREST: return VK_FILTER_NEAREST;
    case RenderFilter::LINEAR: return VK_FILTER_LINEAR;
    default: return VkFilter(maxEnum);
    }
}

VkSamplerMipmapMode toMipmapMode(RenderMipmapMode mode) {
    switch (mode) {
    case RenderMipmapMode::NEAREST: return VK_SAMPLER_MIPMAP_MODE_NEAREST;
    case RenderMipmapMode::LINEAR: return VK_SAMPLER_MIPMAP_MODE_LINEAR;
    default: return VkSamplerMipmapMode(maxEnum);
    }
}

// The interface numbering is one higher than Vulkan's, with 0 left without a meaning. So 1 becomes
// 0 (repeat) and 5 becomes 4 (mirror clamp to edge). The range test comes first because 0 - 1
// would wrap around in unsigned arithmetic.
VkSamplerAddressMode toAddressMode(RenderTextureAddressMode mode) {
    const uint32_t value = uint32_t(mode);
    return (value >= 1 && value <= 5) ? VkSamplerAddressMode(value - 1) : VkSamplerAddressMode(maxEnum);
}

// Each known color maps to the floating-point variant of the Vulkan border color.
VkBorderColor toBorderColor(RenderBorderColor color) {
    switch (color) {
    case RenderBorderColor::TRANSPARENT_BLACK: return VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK;
    case RenderBorderColor::OPAQUE_BLACK: return VK_BORDER_COLOR_FLOAT_OPAQUE_BLACK;
    case RenderBorderColor::OPAQUE_WHITE: return VK_BORDER_COLOR_FLOAT_OPAQUE_WHITE;
    default: return VkBorderColor(maxEnum);
    }
}

// Shifts down by one as toAddressMode() does: 1 becomes never (0), 4 becomes less or equal (3) and
// 8 becomes always (7). Reordering the interface enumeration would silently change the
// comparisons.
VkCompareOp toCompareOp(RenderComparisonFunction function) {
    const uint32_t value = uint32_t(function);
    return (value >= 1 && value <= 8) ? VkCompareOp(value - 1) : VkCompareOp(maxEnum);
}

// The same shift by one, from 1 as keep (0) to 8 as decrement and wrap (7).
VkStencilOp toStencilOp(RenderStencilOp op) {
    const uint32_t value = uint32_t(op);
    return (value >= 1 && value <= 8) ? VkStencilOp(value - 1) : VkStencilOp(maxEnum);
}

// A table is needed because the order differs from Vulkan's. Value 5 is source alpha, which Vulkan
// numbers 6; subtracting one would give 4, destination color.
VkBlendFactor toBlendFactor(RenderBlend blend) {
    static constexpr VkBlendFactor table[] = {
        VkBlendFactor(maxEnum), VK_BLEND_FACTOR_ZERO, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_SRC_COLOR,
        VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR, VK_BLEND_FACTOR_SRC_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA,
        VK_BLEND_FACTOR_DST_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA, VK_BLEND_FACTOR_DST_COLOR,
        VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR, VK_BLEND_FACTOR_SRC_ALPHA_SATURATE, VK_BLEND_FACTOR_CONSTANT_COLOR,
        VK_BLEND_FACTOR_ONE_MINUS_CONSTANT_COLOR, VK_BLEND_FACTOR_SRC1_COLOR, VK_BLEND_FACTOR_ONE_MINUS_SRC1_COLOR,
        VK_BLEND_FACTOR_SRC1_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_SRC1_ALPHA,
    };
    return lookup(table, uint32_t(blend), VkBlendFactor(maxEnum));
}

// The order matches Vulkan's core operations, so the shift by one is enough: 1 is add (0) and 5 is
// max (4).
VkBlendOp toBlendOp(RenderBlendOperation op) {
    const uint32_t value = uint32_t(op);
    return (value >= 1 && value <= 5) ? VkBlendOp(value - 1) : VkBlendOp(maxEnum);
}

// The order differs from Vulkan's here too. Value 2 means set, which Vulkan numbers 15, while a
// shift by one would give 1, the AND operation.
VkLogicOp toLogicOp(RenderLogicOperation op) {
    static constexpr VkLogicOp table[] = {
        VkLogicOp(maxEnum), VK_LOGIC_OP_CLEAR, VK_LOGIC_OP_SET, VK_LOGIC_OP_COPY, VK_LOGIC_OP_COPY_INVERTED,
        VK_LOGIC_OP_NO_OP, VK_LOGIC_OP_INVERT, VK_LOGIC_OP_AND, VK_LOGIC_OP_NAND, VK_LOGIC_OP_OR, VK_LOGIC_OP_NOR,
        VK_LOGIC_OP_XOR, VK_LOGIC_OP_EQUIVALENT, VK_LOGIC_OP_AND_REVERSE, VK_LOGIC_OP_AND_INVERTED,
        VK_LOGIC_OP_OR_REVERSE, VK_LOGIC_OP_OR_INVERTED,
    };
    return lookup(table, uint32_t(op), VkLogicOp(maxEnum));
}

// Entry 0 is the invalid marker, so an unset topology is not mistaken for a point list, which is 0
// in Vulkan. Value 4, for example, gives a triangle list.
VkPrimitiveTopology toTopology(RenderPrimitiveTopology topology) {
    static constexpr VkPrimitiveTopology table[] = {
        VkPrimitiveTopology(maxEnum), VK_PRIMITIVE_TOPOLOGY_POINT_LIST, VK_PRIMITIVE_TOPOLOGY_LINE_LIST,
        VK_PRIMITIVE_TOPOLOGY_LINE_STRIP, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP,
        VK_PRIMITIVE_TOPOLOGY_TRIANGLE_FAN,
    };
    return lookup(table, uint32_t(topology), VkPrimitiveTopology(maxEnum));
}

// The result is a bit mask rather than an enumeration, so the fallback sets the low 31 bits and
// matches no single mode.
VkCullModeFlags toCullMode(RenderCullMode mode) {
    switch (mode) {
    case RenderCullMode::NONE: return VK_CULL_MODE_NONE;
    case RenderCullMode::FRONT: return VK_CULL_MODE_FRONT_BIT;
    case RenderCullMode::BACK: return VK_CULL_MODE_BACK_BIT;
    default: return VkCullModeFlags(maxEnum);
    }
}

// Only unsigned integer formats of 32, 16 and 8 bits can hold indices. The 8-bit type also needs a
// device extension to be enabled.
VkIndexType toIndexType(RenderFormat format) {
    switch (format) {
    case RenderFormat::R32_UINT: return VK_INDEX_TYPE_UINT32;
    case RenderFormat::R16_UINT: return VK_INDEX_TYPE_UINT16;
    case RenderFormat::R8_UINT: return VK_INDEX_TYPE_UINT8_EXT;
    default: return VK_INDEX_TYPE_MAX_ENUM;
    }
}

// Returns exactly one stage, as a shader stage entry of a pipeline needs, unlike the mask from
// toShaderStages(). The fallback of 0 names no stage.
VkShaderStageFlagBits toRaytracingStage(RenderRaytracingPipelineLibrarySymbolType type) {
    switch (type) {
    case RenderRaytracingPipelineLibrarySymbolType::RAYGEN: return VK_SHADER_STAGE_RAYGEN_BIT_KHR;
    case RenderRaytracingPipelineLibrarySymbolType::MISS: return VK_SHADER_STAGE_MISS_BIT_KHR;
    case RenderRaytracingPipelineLibrarySymbolType::CLOSEST_HIT: return VK_SHADER_STAGE_CLOSEST_HIT_BIT_KHR;
    case RenderRaytracingPipelineLibrarySymbolType::ANY_HIT: return VK_SHADER_STAGE_ANY_HIT_BIT_KHR;
    case RenderRaytracingPipelineLibrarySymbolType::INTERSECTION: return VK_SHADER_STAGE_INTERSECTION_BIT_KHR;
    case RenderRaytracingPipelineLibrarySymbolType::CALLABLE: return VK_SHADER_STAGE_CALLABLE_BIT_KHR;
    default: return VkShaderStageFlagBits(0);
    }
}

// Fills the structure without checking it: a filter or address mode that could not be translated
// goes in as the invalid marker. Fields not set here stay zero, so there is no extension chain.
VkSamplerCreateInfo toSamplerCreateInfo(const RenderSamplerDesc& desc) {
    VkSamplerCreateInfo info = {VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
    info.minFilter = toFilter(desc.minFilter);
    info.magFilter = toFilter(desc.magFilter);
    info.mipmapMode = toMipmapMode(desc.mipmapMode);
    info.addressModeU = toAddressMode(desc.addressU);
    info.addressModeV = toAddressMode(desc.addressV);
    info.addressModeW = toAddressMode(desc.addressW);
    info.mipLodBias = desc.mipLODBias;
    info.anisotropyEnable = desc.anisotropyEnabled;
    // Vulkan reads the limit only when anisotropy is enabled, so its value does not matter
    // otherwise. The same holds for compareOp and compareEnable.
    info.maxAnisotropy = float(desc.maxAnisotropy);
    info.compareEnable = desc.comparisonEnabled;
    info.compareOp = toCompareOp(desc.comparisonFunc);
    info.minLod = desc.minLOD;
    info.maxLod = desc.maxLOD;
    info.borderColor = toBorderColor(desc.borderColor);
    // Texture coordinates run from 0 to 1 across the image rather than in texels.
    info.unnormalizedCoordinates = VK_FALSE;
    return info;
}

// One viewport per render target, so 3 targets give 3. A depth-only pipeline still needs one to
// rasterize, and a pipeline with neither gets 0.
uint32_t pipelineViewportCount(const RenderGraphicsPipelineDesc& desc) {
    if (desc.renderTargetCount > 0) {
        return desc.renderTargetCount;
    }
    return desc.depthTargetFormat != RenderFormat::UNKNOWN ? 1 : 0;
}

// Bias counts as enabled when any of its constants is nonzero. The dynamic case must enable it
// even with zero constants, because values set later on the command list have no effect while the
// pipeline has depth bias turned off.
bool pipelineDepthBiasEnabled(const RenderGraphicsPipelineDesc& desc) {
    return desc.dynamicDepthBiasEnabled || desc.depthBias != 0 || desc.depthBiasClamp != 0.0f ||
           desc.slopeScaledDepthBias != 0.0f;
}

} // namespace kiln
