// Translation of interface values into Vulkan values, checked without a device.
#include <gtest/gtest.h>

#include "kiln/vulkan/vulkan_backend.hpp"

namespace vulkan_translate_test {
using namespace kiln;

// Typeless formats have no Vulkan counterpart, so each takes one concrete type: the R8G8B8A8 one
// becomes UNORM, the R32 one SFLOAT. UNKNOWN and the value 75, which is cast from a plain number,
// both give VK_FORMAT_UNDEFINED.
TEST(VulkanTranslation, FormatsFollowTheFormatTable) {
    struct Case {
        RenderFormat format;
        VkFormat expected;
    };
    const Case cases[] = {
        {RenderFormat::UNKNOWN, VK_FORMAT_UNDEFINED},
        {RenderFormat::R8G8B8A8_TYPELESS, VK_FORMAT_R8G8B8A8_UNORM},
        {RenderFormat::R32G32_UINT, VK_FORMAT_R32G32_UINT},
        {RenderFormat::R16G16B16A16_TYPELESS, VK_FORMAT_R16G16B16A16_SFLOAT},
        {RenderFormat::R32_TYPELESS, VK_FORMAT_R32_SFLOAT},
        {RenderFormat::D32_FLOAT_S8_UINT, VK_FORMAT_D32_SFLOAT_S8_UINT},
        {RenderFormat::D16_UNORM, VK_FORMAT_D16_UNORM},
        {RenderFormat::R8_SINT, VK_FORMAT_R8_SINT},
        {RenderFormat::BC1_TYPELESS, VK_FORMAT_BC1_RGBA_UNORM_BLOCK},
        {RenderFormat::BC6H_TYPELESS, VK_FORMAT_BC6H_UFLOAT_BLOCK},
        {RenderFormat::BC7_UNORM_SRGB, VK_FORMAT_BC7_SRGB_BLOCK},
        {RenderFormat(75), VK_FORMAT_UNDEFINED},
    };
    for (const Case& c : cases) {
        // The number is printed because it tells which row failed.
        EXPECT_EQ(toVk(c.format), c.expected) << uint32_t(c.format);
    }
}

// Samplers, blend factors and descriptor types answer an unknown value with 0x7FFFFFFF instead of
// a usable default. Valid values sit beside the invalid ones in the same description, so one bad
// field is seen not to disturb the others.
TEST(VulkanTranslation, OutOfRangeEnumerationsBecomeTheMaximumValue) {
    RenderSamplerDesc desc;
    desc.addressU = RenderTextureAddressMode(6);
    desc.minFilter = RenderFilter(3);
    desc.addressV = RenderTextureAddressMode::MIRROR_ONCE;
    desc.borderColor = RenderBorderColor::OPAQUE_WHITE;
    const VkSamplerCreateInfo info = toSamplerCreateInfo(desc);
    // Compared as integers, since the result is none of the enumeration's ordinary values.
    EXPECT_EQ(uint32_t(info.addressModeU), 0x7FFFFFFFu);
    EXPECT_EQ(uint32_t(info.minFilter), 0x7FFFFFFFu);
    EXPECT_EQ(info.addressModeV, VK_SAMPLER_ADDRESS_MODE_MIRROR_CLAMP_TO_EDGE);
    EXPECT_EQ(info.borderColor, VK_BORDER_COLOR_FLOAT_OPAQUE_WHITE);
    EXPECT_EQ(uint32_t(toBlendFactor(RenderBlend(18))), 0x7FFFFFFFu);
    EXPECT_EQ(toBlendFactor(RenderBlend::INV_SRC1_ALPHA), VK_BLEND_FACTOR_ONE_MINUS_SRC1_ALPHA);
    EXPECT_EQ(toLogicOp(RenderLogicOperation::EQUIV), VK_LOGIC_OP_EQUIVALENT);
    EXPECT_EQ(toCompareOp(RenderComparisonFunction::ALWAYS), VK_COMPARE_OP_ALWAYS);
    EXPECT_EQ(toStencilOp(RenderStencilOp::DECREMENT_AND_WRAP), VK_STENCIL_OP_DECREMENT_AND_WRAP);
    EXPECT_EQ(uint32_t(toDescriptorType(RenderDescriptorRangeType(12))), 0x7FFFFFFFu);
    EXPECT_EQ(toDescriptorType(RenderDescriptorRangeType::BYTE_ADDRESS_BUFFER), VK_DESCRIPTOR_TYPE_STORAGE_BUFFER);
    EXPECT_EQ(toIndexType(RenderFormat::R8_UINT), VK_INDEX_TYPE_UINT8_EXT);
    // A format that cannot hold indices gets the enumeration's maximum too, although R32_FLOAT is
    // itself a valid format.
    EXPECT_EQ(toIndexType(RenderFormat::R32_FLOAT), VK_INDEX_TYPE_MAX_ENUM);
}

TEST(VulkanTranslation, StageBitsMapOneByOne) {
    // The extra 0x100 is not carried into the result: only the vertex bit comes back.
    EXPECT_EQ(toShaderStages(0x100 | RenderShaderStageFlag::VERTEX), VkShaderStageFlags(VK_SHADER_STAGE_VERTEX_BIT));
    EXPECT_EQ(toShaderStages(RenderShaderStageFlag::PIXEL | RenderShaderStageFlag::CALLABLE),
              VkShaderStageFlags(VK_SHADER_STAGE_FRAGMENT_BIT | VK_SHADER_STAGE_CALLABLE_BIT_KHR));
    // The two booleans add bits only to the stage they belong to. The first turns 0x78E into 0x7CE
    // for GRAPHICS; the second adds 0x2200000 to COMPUTE. With NONE both are set and the result is
    // still 0, so they never add stages by themselves.
    EXPECT_EQ(toPipelineStages(RenderBarrierStage::GRAPHICS, false, false), 0x78Eu);
    EXPECT_EQ(toPipelineStages(RenderBarrierStage::GRAPHICS, true, false), 0x78Eu | 0x40u);
    EXPECT_EQ(toPipelineStages(RenderBarrierStage::COMPUTE, false, true), 0x800u | 0x2200000u);
    EXPECT_EQ(toPipelineStages(RenderBarrierStage::COPY, false, false), 0x5000u);
    EXPECT_EQ(toPipelineStages(RenderBarrierStage::NONE, true, true), 0u);
}

TEST(VulkanTranslation, LayoutsAndAspects) {
    EXPECT_EQ(toImageLayout(RenderTextureLayout::RESOLVE_SOURCE), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    EXPECT_EQ(toImageLayout(RenderTextureLayout::RESOLVE_DEST), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    EXPECT_EQ(toImageLayout(RenderTextureLayout::PRESENT), VK_IMAGE_LAYOUT_PRESENT_SRC_KHR);
    // Layouts have a different fallback from the sampler values: an unknown one becomes UNDEFINED,
    // not the maximum.
    EXPECT_EQ(toImageLayout(RenderTextureLayout(11)), VK_IMAGE_LAYOUT_UNDEFINED);
    RenderTextureDesc desc;
    desc.format = RenderFormat::D32_FLOAT_S8_UINT;
    // The DEPTH_TARGET flag decides, not the format: without it even D32_FLOAT_S8_UINT counts as
    // colour. Once the flag is set, the format settles whether stencil joins depth, as the two
    // checks below show.
    EXPECT_EQ(toImageAspect(desc), VkImageAspectFlags(VK_IMAGE_ASPECT_COLOR_BIT));
    desc.flags = RenderTextureFlag::DEPTH_TARGET;
    EXPECT_EQ(toImageAspect(desc), VkImageAspectFlags(VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT));
    desc.format = RenderFormat::D32_FLOAT;
    EXPECT_EQ(toImageAspect(desc), VkImageAspectFlags(VK_IMAGE_ASPECT_DEPTH_BIT));
    // The second argument is a count of layers, and a cube uses six: 6 is a single cube, while 12
    // makes two and needs the array type. For 1D, 2 layers are already an array.
    EXPECT_EQ(toImageViewType(RenderTextureViewDimension::TEXTURE_CUBE, 6), VK_IMAGE_VIEW_TYPE_CUBE);
    EXPECT_EQ(toImageViewType(RenderTextureViewDimension::TEXTURE_CUBE, 12), VK_IMAGE_VIEW_TYPE_CUBE_ARRAY);
    EXPECT_EQ(toImageViewType(RenderTextureViewDimension::TEXTURE_2D, 1), VK_IMAGE_VIEW_TYPE_2D);
    EXPECT_EQ(toImageViewType(RenderTextureViewDimension::TEXTURE_1D, 2), VK_IMAGE_VIEW_TYPE_1D_ARRAY);
    EXPECT_EQ(toComponentSwizzle(RenderSwizzle::A), VK_COMPONENT_SWIZZLE_A);
    // An unknown swizzle falls back to IDENTITY, which leaves the channel as it is.
    EXPECT_EQ(toComponentSwizzle(RenderSwizzle(9)), VK_COMPONENT_SWIZZLE_IDENTITY);
}

// The heap adds the transfer direction: UPLOAD memory is a copy source, READBACK a copy
// destination, and UNKNOWN adds neither. FORMATTED together with STORAGE yields both texel buffer
// usages beside the storage one.
TEST(VulkanTranslation, BufferUsageFollowsFlagsAndHeap) {
    EXPECT_EQ(toBufferUsage(RenderBufferFlag::STORAGE | RenderBufferFlag::FORMATTED, RenderHeapType::UPLOAD, false),
              VkBufferUsageFlags(VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_STORAGE_TEXEL_BUFFER_BIT |
                                 VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT));
    EXPECT_EQ(toBufferUsage(RenderBufferFlag::CONSTANT, RenderHeapType::READBACK, true),
              VkBufferUsageFlags(VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT |
                                 VK_BUFFER_USAGE_TRANSFER_DST_BIT));
    // UNORDERED_ACCESS leaves no trace in the usage here, and the device address bit is absent
    // although the last argument is true, unlike in the CONSTANT case above.
    EXPECT_EQ(toBufferUsage(RenderBufferFlag::UNORDERED_ACCESS | RenderBufferFlag::VERTEX, RenderHeapType::UNKNOWN, true),
              VkBufferUsageFlags(VK_BUFFER_USAGE_VERTEX_BUFFER_BIT));
}

// One description is changed step by step, so each check also depends on the fields set before it.
TEST(VulkanTranslation, GraphicsPipelineCountsAndDepthBias) {
    RenderGraphicsPipelineDesc desc;
    EXPECT_EQ(pipelineViewportCount(desc), 0u);
    desc.depthTargetFormat = RenderFormat::D32_FLOAT;
    EXPECT_EQ(pipelineViewportCount(desc), 1u);
    desc.renderTargetCount = 3;
    // The depth target is still set but does not count on top of the colour targets: the result is
    // 3, not 4. It gives one viewport only when there are no colour targets.
    EXPECT_EQ(pipelineViewportCount(desc), 3u);
    EXPECT_FALSE(pipelineDepthBiasEnabled(desc));
    desc.slopeScaledDepthBias = 0.5f;
    EXPECT_TRUE(pipelineDepthBiasEnabled(desc));
    // Back to zero, so that the dynamic flag alone has to switch the bias on.
    desc.slopeScaledDepthBias = 0.0f;
    desc.dynamicDepthBiasEnabled = true;
    EXPECT_TRUE(pipelineDepthBiasEnabled(desc));
}

// The result is an index into the list, or -1. An entry with both the wanted format and the sRGB
// non-linear colour space wins even when an entry with the format alone comes earlier, so index 2
// beats index 1.
TEST(VulkanTranslation, SurfaceFormatPrefersSrgbNonLinear) {
    const VkSurfaceFormatKHR formats[] = {
        {VK_FORMAT_R8G8B8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR},
        {VK_FORMAT_B8G8R8A8_UNORM, VK_COLOR_SPACE_EXTENDED_SRGB_LINEAR_EXT},
        {VK_FORMAT_B8G8R8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR},
    };
    EXPECT_EQ(chooseSurfaceFormat(formats, 3, VK_FORMAT_B8G8R8A8_UNORM), 2);
    // With a count of 2 the full match at index 2 is out of reach, so the entry with the right
    // format but another colour space is taken.
    EXPECT_EQ(chooseSurfaceFormat(formats, 2, VK_FORMAT_B8G8R8A8_UNORM), 1);
    // The colour space alone is not enough: entries 0 and 2 have the preferred one, yet no entry
    // has the format.
    EXPECT_EQ(chooseSurfaceFormat(formats, 3, VK_FORMAT_R16G16_UNORM), -1);
}

} // namespace vulkan_translate_test
