// Records, enumerations and flag sets of the GPU interface, shared by every backend.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Defines the plain data that crosses the boundary between callers and a GPU backend: formats,
// flag bits, resource and pipeline descriptions, ray-tracing records and command arguments. A
// caller fills a description and hands it over by reference or value; apart from the factories for
// copy locations there is next to no logic here. Lists are given as a pointer with a count, and
// both these and the object pointers are borrowed, so the arrays must stay alive for as long as
// the description is read, and copying a description copies only the pointers. The build and table
// records are the exception, because their vectors own their bytes. Default member values form a
// starting state, but sizes and counts are mostly zero and have to be set.
struct SDL_Window;

namespace kiln {

// Only pointers to these classes are stored below, so forward declarations are enough, and this
// header stays independent of the interface that defines them.
class RenderBuffer;
class RenderTexture;
class RenderTextureView;
class RenderSampler;
class RenderShader;
class RenderPipelineLayout;

// ---- Pixel formats -------------------------------------------------------------------------

enum class RenderFormat : uint32_t {
    // Values run without gaps from 0, so a format can index a table of RenderFormatCount entries.
    // They are not DXGI numbers: B8G8R8A8_UNORM is 24 here and 87 in DXGI, so a value must pass
    // through toDXGI before it reaches Direct3D.
    UNKNOWN,
    R32G32B32A32_TYPELESS, R32G32B32A32_FLOAT, R32G32B32A32_UINT, R32G32B32A32_SINT,
    R32G32B32_TYPELESS, R32G32B32_FLOAT, R32G32B32_UINT, R32G32B32_SINT,
    R16G16B16A16_TYPELESS, R16G16B16A16_FLOAT, R16G16B16A16_UNORM, R16G16B16A16_UINT,
    R16G16B16A16_SNORM, R16G16B16A16_SINT,
    R32G32_TYPELESS, R32G32_FLOAT, R32G32_UINT, R32G32_SINT,
    R8G8B8A8_TYPELESS, R8G8B8A8_UNORM, R8G8B8A8_UINT, R8G8B8A8_SNORM, R8G8B8A8_SINT,
    B8G8R8A8_UNORM,
    R16G16_TYPELESS, R16G16_FLOAT, R16G16_UNORM, R16G16_UINT, R16G16_SNORM, R16G16_SINT,
    R32_TYPELESS, D32_FLOAT, D32_FLOAT_S8_UINT, R32_FLOAT, R32_UINT, R32_SINT,
    R8G8_TYPELESS, R8G8_UNORM, R8G8_UINT, R8G8_SNORM, R8G8_SINT,
    R16_TYPELESS, R16_FLOAT, D16_UNORM, R16_UNORM, R16_UINT, R16_SNORM, R16_SINT,
    R8_TYPELESS, R8_UNORM, R8_UINT, R8_SNORM, R8_SINT,
    // The block-compressed formats form one unbroken run at the end, values 54 to 74. A format
    // inserted among them or before them shifts the later values, and with them any table laid out
    // in this order.
    BC1_TYPELESS, BC1_UNORM, BC1_UNORM_SRGB,
    BC2_TYPELESS, BC2_UNORM, BC2_UNORM_SRGB,
    BC3_TYPELESS, BC3_UNORM, BC3_UNORM_SRGB,
    BC4_TYPELESS, BC4_UNORM, BC4_SNORM,
    BC5_TYPELESS, BC5_UNORM, BC5_SNORM,
    BC6H_TYPELESS, BC6H_UF16, BC6H_SF16,
    BC7_TYPELESS, BC7_UNORM, BC7_UNORM_SRGB,
};
// Must equal the last enumerator plus one: BC7_UNORM_SRGB is 74, so the count is 75. The compiler
// does not check this, so adding a format means changing the number too.
constexpr uint32_t RenderFormatCount = 75;

// Bytes per texel, or per 4x4 block for the block-compressed formats; 1 for unknown values.
uint32_t RenderFormatSize(RenderFormat format);
// Whether the format is one of the 21 block-compressed formats (BC1 to BC7).
bool RenderFormatIsBlockCompressed(RenderFormat format);
// The DXGI_FORMAT value of a format (0xFFFFFFFF for values outside the enumeration).
uint32_t toDXGI(RenderFormat format);

// ---- Small enumerations ----------------------------------------------------------------------

enum class RenderTextureLayout : uint32_t {
    UNKNOWN, GENERAL, SHADER_READ, COLOR_WRITE, DEPTH_WRITE, DEPTH_READ,
    COPY_SOURCE, COPY_DEST, RESOLVE_SOURCE, RESOLVE_DEST, PRESENT,
};
// DIRECT, COMPUTE and COPY follow the order of the array returned by chooseQueueFamilies, but
// start at 1 because of UNKNOWN: COMPUTE is 2 here and element 1 there.
enum class RenderCommandListType : uint32_t { UNKNOWN, DIRECT, COMPUTE, COPY };
enum class RenderHeapType : uint32_t { UNKNOWN, DEFAULT, UPLOAD, READBACK, GPU_UPLOAD };
enum class RenderTextureDimension : uint32_t { UNKNOWN, TEXTURE_1D, TEXTURE_2D, TEXTURE_3D };
enum class RenderTextureViewDimension : uint32_t { UNKNOWN, TEXTURE_1D, TEXTURE_2D, TEXTURE_3D, TEXTURE_CUBE };
enum class RenderTextureArrangement : uint32_t { UNKNOWN, ROW_MAJOR };
// IDENTITY comes first, so a zeroed mapping leaves a texture's channels where they are. ZERO and
// ONE give constants instead of reading a channel.
enum class RenderSwizzle : uint8_t { IDENTITY, ZERO, ONE, R, G, B, A };
enum class RenderShaderFormat : uint32_t { UNKNOWN, DXIL, SPIRV };
// The numeric order is no ranking. INTEGRATED is 1 and DISCRETE is 2, yet CPU, the highest value,
// scores lowest of the known kinds in adapterScore, so compare scores and not enumerators.
enum class RenderDeviceType : uint32_t { UNKNOWN, INTEGRATED, DISCRETE, VIRTUAL, CPU };

// ---- Flag sets ---------------------------------------------------------------------------------

namespace RenderBufferFlag {
enum : uint32_t {
    NONE = 0,
    // Each usage is a separate bit, so usages combine with OR: a vertex buffer that also feeds an
    // acceleration structure build is 0x001 | 0x040 = 0x041.
    VERTEX = 0x001,
    INDEX = 0x002,
    STORAGE = 0x004,
    CONSTANT = 0x008,
    FORMATTED = 0x010,
    ACCELERATION_STRUCTURE = 0x020,
    ACCELERATION_STRUCTURE_INPUT = 0x040,
    ACCELERATION_STRUCTURE_SCRATCH = 0x080,
    SHADER_BINDING_TABLE = 0x100,
    UNORDERED_ACCESS = 0x200,
};
}
using RenderBufferFlags = uint32_t;

namespace RenderTextureFlag {
enum : uint32_t {
    NONE = 0,
    RENDER_TARGET = 0x01,
    DEPTH_TARGET = 0x02,
    STORAGE = 0x04,
    UNORDERED_ACCESS = 0x08,
    // Cube use has to be declared when the texture is created, since Vulkan permits cube views
    // only on images that were made cube compatible.
    CUBE = 0x10,
};
}
using RenderTextureFlags = uint32_t;

namespace RenderSampleCount {
// Each value is the sample count itself and also a single bit, so the same constants serve as a
// number in RenderMultisampling::sampleCount and as a mask of supported counts.
enum : uint32_t { COUNT_1 = 1, COUNT_2 = 2, COUNT_4 = 4, COUNT_8 = 8, COUNT_16 = 16, COUNT_32 = 32, COUNT_64 = 64 };
}
using RenderSampleCounts = uint32_t;

// ---- Resource descriptions ---------------------------------------------------------------------

struct RenderBufferDesc {
    uint64_t size = 0;
    RenderHeapType heapType = RenderHeapType::UNKNOWN;
    RenderBufferFlags flags = RenderBufferFlag::NONE;
    bool committed = false;
};

// Position of one sample within a pixel in sixteenths, from -8 to 7 with 0 at the centre.
// sampleLocationCoordinate maps it to the device's range: for a range of 0 to 0.9375, the value 0
// becomes 8 * 0.9375 / 15 = 0.5.
struct RenderMultisamplingLocation {
    int8_t x = 0;
    int8_t y = 0;
};

struct RenderMultisampling {
    uint32_t sampleCount = 1;
    // Has a fixed 16 entries, so code that walks it by sampleCount must stop at 16; the counts 32
    // and 64 go past its end.
    RenderMultisamplingLocation sampleLocations[16] = {};
    bool sampleLocationsEnabled = false;
};

struct RenderColor {
    float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;
};

struct RenderClearValue {
    RenderFormat format = RenderFormat::UNKNOWN;
    // Colour and depth-stencil share storage: depth lies over color.r and stencil over the first
    // byte of color.g. Nothing here records which one was written, so the format has to tell the
    // reader, and writing one destroys the other.
    union {
        RenderColor color;
        struct {
            float depth;
            uint8_t stencil;
        };
    };
    // Needed because RenderColor has default member values, which makes its constructor
    // non-trivial and would otherwise delete the default constructor of this struct. Starting with
    // a zero colour also leaves zero bits under depth and stencil.
    RenderClearValue() : color() {}
};

struct RenderTextureDesc {
    // Extents, mip levels and array size start at 0, not 1, so a caller sets each one that
    // applies. Extents are those of level 0; mipExtent derives the others, so a width of 10 gives
    // 5, 2, 1 and then stays at 1.
    RenderTextureDimension dimension = RenderTextureDimension::UNKNOWN;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 0;
    uint32_t mipLevels = 0;
    uint32_t arraySize = 0;
    RenderMultisampling multisampling;
    RenderFormat format = RenderFormat::UNKNOWN;
    RenderTextureArrangement textureArrangement = RenderTextureArrangement::UNKNOWN;
    // Borrowed pointer, null when no clear value is given. The pointed-to value must outlive the
    // creation call.
    const RenderClearValue* optimizedClearValue = nullptr;
    RenderTextureFlags flags = RenderTextureFlag::NONE;
    bool committed = false;
};

struct RenderComponentMapping {
    RenderSwizzle r = RenderSwizzle::IDENTITY;
    RenderSwizzle g = RenderSwizzle::IDENTITY;
    RenderSwizzle b = RenderSwizzle::IDENTITY;
    RenderSwizzle a = RenderSwizzle::IDENTITY;
};

struct RenderTextureViewDesc {
    RenderFormat format = RenderFormat::UNKNOWN;
    RenderTextureViewDimension dimension = RenderTextureViewDimension::UNKNOWN;
    // The default asks for more levels than a texture can have, and resolveViewRange cuts it to
    // what is left after mipSlice: 10 levels with a slice of 2 leave 8. Do not test the end with a
    // 32-bit sum, because 2 + 0xFFFFFFFF wraps to 1.
    uint32_t mipLevels = 0xFFFFFFFFu;
    uint32_t mipSlice = 0;
    // Works for layers as mipLevels does for levels: the default covers everything from arrayIndex
    // to the last layer.
    uint32_t arraySize = 0xFFFFFFFFu;
    uint32_t arrayIndex = 0;
    RenderComponentMapping componentMapping;
};

struct RenderPoolDesc {
    RenderHeapType heapType = RenderHeapType::UNKNOWN;
    uint32_t minBlockCount = 0;
    uint32_t maxBlockCount = 0;
    bool useLinearAlgorithm = false;
    bool allowOnlyBuffers = false;
};

struct RenderRange {
    uint64_t begin = 0;
    uint64_t end = 0;
};

struct RenderBufferReference {
    const RenderBuffer* ref = nullptr;
    uint64_t offset = 0;
    // Has to be spelled out, since declaring the constructor below suppresses the implicit one,
    // and records such as RenderVertexBufferView need an empty reference to start from.
    RenderBufferReference() = default;
    // Deliberately not explicit: a plain RenderBuffer pointer converts to a reference at offset 0,
    // so it can be assigned directly to a field of this type.
    RenderBufferReference(const RenderBuffer* buffer, uint64_t byteOffset = 0) : ref(buffer), offset(byteOffset) {}
};

// The window a swap chain presents to: the SDL window that owns it (surfaces are made through
// SDL) and, where the backend needs it, the native handle (a window handle on Windows).
struct RenderWindow {
    // SDL_Window is declared before the namespace opens so that this names SDL's own global type.
    // A declaration inside kiln would create a different, incompatible type.
    SDL_Window* window = nullptr;
    void* nativeHandle = nullptr;
};

// ---- Capabilities and descriptions ------------------------------------------------------------

struct RenderInterfaceCapabilities {
    RenderShaderFormat shaderFormat = RenderShaderFormat::UNKNOWN;
};

struct RenderDeviceDescription {
    std::string name = "Unknown";
    RenderDeviceType type = RenderDeviceType::UNKNOWN;
    uint32_t vendor = 0;
    uint64_t driverVersion = 0;
    uint64_t dedicatedVideoMemory = 0;
};

// Each feature starts as false, so one that a backend does not detect or fill in reads as
// unsupported.
struct RenderDeviceCapabilities {
    bool geometryShader = false;
    bool raytracing = false;
    bool raytracingStateUpdate = false;
    bool sampleLocations = false;
    bool optionsQuery = false;
    bool resolveModes = false;
    bool descriptorIndexing = false;
    bool scalarBlockLayout = false;
    bool bufferDeviceAddress = false;
    bool samplerMirrorClampToEdge = false;
    bool presentWait = false;
    bool displayTiming = false;
    uint64_t maxTextureSize = 0;
    // The rule for this preference is prefersHDR, which compares strictly: exactly 512 MiB of
    // dedicated memory gives false, one byte more gives true.
    bool preferHDR = false;
    bool triangleFan = false;
    bool dynamicDepthBias = false;
    bool uma = false;
    bool gpuUploadHeap = false;
    bool reservedCapability = false;
};

// ---- Descriptor sets and pipeline layouts ------------------------------------------------------

enum class RenderDescriptorRangeType : uint32_t {
    UNKNOWN,
    CONSTANT_BUFFER,
    FORMATTED_BUFFER,
    READ_WRITE_FORMATTED_BUFFER,
    TEXTURE,
    READ_WRITE_TEXTURE,
    SAMPLER,
    STRUCTURED_BUFFER,
    READ_WRITE_STRUCTURED_BUFFER,
    BYTE_ADDRESS_BUFFER,
    READ_WRITE_BYTE_ADDRESS_BUFFER,
    ACCELERATION_STRUCTURE,
};

// A run of descriptors of one type. Ranges are numbered end to end in a set, independent of
// binding: with counts 2 and 3, flat indices 0 and 1 fall in the first range and 2 to 4 in the
// second, so index 3 is element 1 of the second. Reordering ranges or changing a count therefore
// moves the flat indices after it.
struct RenderDescriptorRange {
    RenderDescriptorRangeType type = RenderDescriptorRangeType::UNKNOWN;
    uint32_t count = 0;
    uint32_t binding = 0;
    const RenderSampler* const* immutableSampler = nullptr;
};

struct RenderDescriptorSetDesc {
    const RenderDescriptorRange* descriptorRanges = nullptr;
    uint32_t descriptorRangesCount = 0;
    // Applies to the final entry of descriptorRanges only; the ranges before it keep their fixed
    // counts.
    bool lastRangeIsBoundless = false;
    // Number of descriptors this set really holds in the boundless range. boundlessVariableCount
    // never returns less than one, so 0 still reserves a descriptor.
    uint32_t boundlessRangeSize = 0;
};

namespace RenderShaderStageFlag {
enum : uint32_t {
    NONE = 0,
    // The bits are not consecutive: 0x100 names no stage, so code that turns a bit position into a
    // table index has to allow for the gap before CALLABLE.
    VERTEX = 0x001,
    GEOMETRY = 0x002,
    PIXEL = 0x004,
    COMPUTE = 0x008,
    RAYGEN = 0x010,
    ANY_HIT = 0x020,
    CLOSEST_HIT = 0x040,
    MISS = 0x080,
    CALLABLE = 0x200,
};
}
using RenderShaderStageFlags = uint32_t;

struct RenderPushConstantRange {
    uint32_t binding = 0;
    uint32_t set = 0;
    uint32_t offset = 0;
    uint32_t size = 0;
    RenderShaderStageFlags stageFlags = RenderShaderStageFlag::NONE;
};

enum class RenderRootDescriptorType : uint32_t { UNKNOWN, CONSTANT_BUFFER, SHADER_RESOURCE, UNORDERED_ACCESS };

struct RenderRootDescriptorDesc {
    uint32_t shaderRegister = 0;
    uint32_t registerSpace = 0;
    RenderRootDescriptorType type = RenderRootDescriptorType::UNKNOWN;
};

// Top of a nested description: this points to set descriptions, which in turn point to their
// ranges, which may point to samplers. Each level is borrowed, so a temporary at any depth must
// survive until the layout has been created.
struct RenderPipelineLayoutDesc {
    const RenderPushConstantRange* pushConstantRanges = nullptr;
    uint32_t pushConstantRangesCount = 0;
    const RenderDescriptorSetDesc* descriptorSetDescs = nullptr;
    uint32_t descriptorSetDescsCount = 0;
    const RenderRootDescriptorDesc* rootDescriptorDescs = nullptr;
    uint32_t rootDescriptorDescsCount = 0;
    bool isLocal = false;
    bool allowInputLayout = false;
};

// The start is counted in elements, not bytes: a stride of 16 with firstElement 4 begins at byte
// 64.
struct RenderBufferStructuredView {
    uint32_t structureByteStride = 0;
    uint32_t firstElement = 0;
};

// ---- Samplers, shaders and pipelines -----------------------------------------------------------

enum class RenderFilter : uint32_t { UNKNOWN, NEAREST, LINEAR };
enum class RenderMipmapMode : uint32_t { UNKNOWN, NEAREST, LINEAR };
enum class RenderTextureAddressMode : uint32_t { UNKNOWN, WRAP, MIRROR, CLAMP, BORDER, MIRROR_ONCE };
enum class RenderBorderColor : uint32_t { UNKNOWN, TRANSPARENT_BLACK, OPAQUE_BLACK, OPAQUE_WHITE };
enum class RenderComparisonFunction : uint32_t {
    UNKNOWN, NEVER, LESS, EQUAL, LESS_EQUAL, GREATER, NOT_EQUAL, GREATER_EQUAL, ALWAYS,
};
enum class RenderStencilOp : uint32_t {
    UNKNOWN, KEEP, ZERO, REPLACE, INCREMENT_AND_CLAMP, DECREMENT_AND_CLAMP, INVERT,
    INCREMENT_AND_WRAP, DECREMENT_AND_WRAP,
};
enum class RenderBlend : uint32_t {
    UNKNOWN, ZERO, ONE, SRC_COLOR, INV_SRC_COLOR, SRC_ALPHA, INV_SRC_ALPHA, DEST_ALPHA,
    INV_DEST_ALPHA, DEST_COLOR, INV_DEST_COLOR, SRC_ALPHA_SAT, BLEND_FACTOR, INV_BLEND_FACTOR,
    SRC1_COLOR, INV_SRC1_COLOR, SRC1_ALPHA, INV_SRC1_ALPHA,
};
enum class RenderBlendOperation : uint32_t { UNKNOWN, ADD, SUBTRACT, REV_SUBTRACT, MIN, MAX };
enum class RenderLogicOperation : uint32_t {
    UNKNOWN, CLEAR, SET, COPY, COPY_INVERTED, NOOP, INVERT, AND, NAND, OR, NOR, XOR, EQUIV,
    AND_REVERSE, AND_INVERTED, OR_REVERSE, OR_INVERTED,
};
enum class RenderPrimitiveTopology : uint32_t {
    UNKNOWN, POINT_LIST, LINE_LIST, LINE_STRIP, TRIANGLE_LIST, TRIANGLE_STRIP, TRIANGLE_FAN,
};
enum class RenderCullMode : uint32_t { UNKNOWN, NONE, FRONT, BACK };
enum class RenderFrontFace : uint32_t { UNKNOWN, CLOCKWISE, COUNTER_CLOCKWISE };
enum class RenderInputSlotClassification : uint32_t { UNKNOWN, PER_VERTEX_DATA, PER_INSTANCE_DATA };
enum class RenderShaderVisibility : uint32_t { UNKNOWN, ALL, VERTEX, GEOMETRY, PIXEL };
enum class RenderPipelineType : uint32_t { UNKNOWN, COMPUTE, GRAPHICS, RAYTRACING };

namespace RenderColorWriteEnable {
// ALL is the OR of the four channel bits, 1 + 2 + 4 + 8 = 15. The underlying type is uint8_t to
// match RenderBlendDesc::renderTargetWriteMask.
enum : uint8_t { RED = 1, GREEN = 2, BLUE = 4, ALPHA = 8, ALL = 15 };
}

struct RenderSamplerDesc {
    RenderFilter minFilter = RenderFilter::LINEAR;
    RenderFilter magFilter = RenderFilter::LINEAR;
    RenderMipmapMode mipmapMode = RenderMipmapMode::LINEAR;
    RenderTextureAddressMode addressU = RenderTextureAddressMode::WRAP;
    RenderTextureAddressMode addressV = RenderTextureAddressMode::WRAP;
    RenderTextureAddressMode addressW = RenderTextureAddressMode::WRAP;
    float mipLODBias = 0.0f;
    // Has an effect only together with anisotropyEnabled, just as comparisonFunc depends on
    // comparisonEnabled; the defaults can stay in place while the switches are off.
    uint32_t maxAnisotropy = 16;
    bool anisotropyEnabled = false;
    RenderComparisonFunction comparisonFunc = RenderComparisonFunction::LESS_EQUAL;
    bool comparisonEnabled = false;
    RenderBorderColor borderColor = RenderBorderColor::OPAQUE_BLACK;
    float minLOD = 0.0f;
    // Far above the level count of any real texture, so by default sampling is limited by the
    // texture's own mip chain and not by the sampler.
    float maxLOD = 1000.0f;
    RenderShaderVisibility shaderVisibility = RenderShaderVisibility::ALL;
};

struct RenderSpecConstant {
    uint32_t index = 0;
    uint32_t value = 0;
};

struct RenderComputePipelineDesc {
    const RenderPipelineLayout* pipelineLayout = nullptr;
    const RenderShader* computeShader = nullptr;
    const RenderSpecConstant* specConstants = nullptr;
    uint32_t specConstantsCount = 0;
};

struct RenderInputSlot {
    uint32_t index = 0;
    uint32_t stride = 0;
    RenderInputSlotClassification classification = RenderInputSlotClassification::PER_VERTEX_DATA;
};

// Carries both ways of matching a vertex input: Direct3D binds by semantic name and index, Vulkan
// by location. Filling in only one side ties the element to that API.
struct RenderInputElement {
    const char* semanticName = nullptr;
    uint32_t semanticIndex = 0;
    uint32_t location = 0;
    RenderFormat format = RenderFormat::UNKNOWN;
    uint32_t slotIndex = 0;
    uint32_t alignedByteOffset = 0;
};

// The defaults make the test pass and keep the stored value, so turning on stencil without setting
// a face leaves the stencil buffer unchanged.
struct RenderStencilOpDesc {
    RenderStencilOp passOp = RenderStencilOp::KEEP;
    RenderStencilOp failOp = RenderStencilOp::KEEP;
    RenderStencilOp depthFailOp = RenderStencilOp::KEEP;
    RenderComparisonFunction compareFunction = RenderComparisonFunction::ALWAYS;
};

// The default factors compute source * 1 + destination * 0, which is a plain overwrite. Enabling
// blending without choosing factors therefore gives the same colour as leaving it off.
struct RenderBlendDesc {
    bool blendEnabled = false;
    RenderBlend srcBlend = RenderBlend::ONE;
    RenderBlend dstBlend = RenderBlend::ZERO;
    RenderBlendOperation blendOp = RenderBlendOperation::ADD;
    RenderBlend srcBlendAlpha = RenderBlend::ONE;
    RenderBlend dstBlendAlpha = RenderBlend::ZERO;
    RenderBlendOperation blendOpAlpha = RenderBlendOperation::ADD;
    uint8_t renderTargetWriteMask = RenderColorWriteEnable::ALL;
};

// Sizes the per-target arrays of RenderGraphicsPipelineDesc, so renderTargetCount must not exceed
// it.
constexpr uint32_t RenderMaxRenderTargets = 8;

struct RenderGraphicsPipelineDesc {
    const RenderPipelineLayout* pipelineLayout = nullptr;
    const RenderShader* vertexShader = nullptr;
    const RenderShader* geometryShader = nullptr;
    const RenderShader* pixelShader = nullptr;
    // The comparison matters only once depthEnabled is set. Depth test, depth writes and stencil
    // all start switched off, so a pipeline with a depth target has to enable them one by one.
    RenderComparisonFunction depthFunction = RenderComparisonFunction::LESS;
    bool depthClipEnabled = false;
    int32_t depthBias = 0;
    float depthBiasClamp = 0.0f;
    float slopeScaledDepthBias = 0.0f;
    bool dynamicDepthBiasEnabled = false;
    bool depthEnabled = false;
    bool depthWriteEnabled = false;
    bool stencilEnabled = false;
    uint32_t stencilReadMask = 0xFF;
    uint32_t stencilWriteMask = 0xFF;
    uint32_t stencilReference = 0;
    RenderStencilOpDesc stencilFrontFace;
    RenderStencilOpDesc stencilBackFace;
    RenderMultisampling multisampling;
    bool alphaToCoverageEnabled = false;
    RenderPrimitiveTopology primitiveTopology = RenderPrimitiveTopology::TRIANGLE_LIST;
    RenderCullMode cullMode = RenderCullMode::NONE;
    RenderFrontFace frontFace = RenderFrontFace::CLOCKWISE;
    // Entries from 0 to renderTargetCount - 1 are the used ones, and entry i pairs with
    // renderTargetBlend[i].
    RenderFormat renderTargetFormat[RenderMaxRenderTargets] = {};
    RenderBlendDesc renderTargetBlend[RenderMaxRenderTargets] = {};
    uint32_t renderTargetCount = 0;
    bool logicOpEnabled = false;
    RenderLogicOperation logicOp = RenderLogicOperation::NOOP;
    RenderFormat depthTargetFormat = RenderFormat::UNKNOWN;
    const RenderInputSlot* inputSlots = nullptr;
    uint32_t inputSlotsCount = 0;
    const RenderInputElement* inputElements = nullptr;
    uint32_t inputElementsCount = 0;
    const RenderSpecConstant* specConstants = nullptr;
    uint32_t specConstantsCount = 0;
};

// One program (shader group) of a ray-tracing pipeline; 0 for compute and graphics pipelines.
using RenderPipelineProgram = uint32_t;

// ---- Ray-tracing pipelines ---------------------------------------------------------------------

enum class RenderRaytracingPipelineLibrarySymbolType : uint32_t {
    UNKNOWN, RAYGEN, MISS, CLOSEST_HIT, ANY_HIT, INTERSECTION, CALLABLE,
};

struct RenderRaytracingPipelineLibrarySymbol {
    const char* importName = nullptr;
    RenderRaytracingPipelineLibrarySymbolType type = RenderRaytracingPipelineLibrarySymbolType::UNKNOWN;
    const char* exportName = nullptr;
    const RenderSpecConstant* specConstants = nullptr;
    uint32_t specConstantsCount = 0;
};

struct RenderRaytracingPipelineLibrary {
    const RenderShader* shader = nullptr;
    const RenderRaytracingPipelineLibrarySymbol* symbols = nullptr;
    uint32_t symbolsCount = 0;
};

struct RenderRaytracingPipelineHitGroup {
    const char* hitGroupName = nullptr;
    const char* closestHitName = nullptr;
    const char* anyHitName = nullptr;
    const char* intersectionName = nullptr;
};

struct RenderRaytracingPipelineDesc {
    const RenderRaytracingPipelineLibrary* libraries = nullptr;
    uint32_t librariesCount = 0;
    const RenderRaytracingPipelineHitGroup* hitGroups = nullptr;
    uint32_t hitGroupsCount = 0;
    const RenderPipelineLayout* pipelineLayout = nullptr;
    uint32_t maxPayloadSize = 0;
    // Eight bytes, the size of the two barycentric coordinates that a built-in triangle hit
    // reports. Custom intersection shaders with larger attributes need more.
    uint32_t maxAttributeSize = 2 * sizeof(float);
    // A depth of 1 lets the ray generation shader trace rays, but a hit or miss shader may not
    // trace further ones.
    uint32_t maxRecursionDepth = 1;
    bool stateUpdateEnabled = false;
};

// ---- Acceleration structures and shader binding tables ----------------------------------------

enum class RenderAccelerationStructureType : uint32_t { UNKNOWN, TOP_LEVEL, BOTTOM_LEVEL };

struct RenderAccelerationStructureDesc {
    RenderAccelerationStructureType type = RenderAccelerationStructureType::UNKNOWN;
    RenderBufferReference buffer;
    uint64_t size = 0;
};

struct RenderBottomLevelASMesh {
    RenderBufferReference indexBuffer;
    RenderBufferReference vertexBuffer;
    RenderFormat indexFormat = RenderFormat::UNKNOWN;
    RenderFormat vertexFormat = RenderFormat::UNKNOWN;
    uint32_t indexCount = 0;
    uint32_t vertexCount = 0;
    uint32_t vertexStride = 0;
    bool isOpaque = false;
};

// Source for packAccelerationStructureInstance. The native record has 24 bits each for instanceID
// and the hit-group contribution, and 8 each for mask and flags: ID 5 with mask 0xFF packs to
// 0xFF000005. Larger values do not fit their fields.
struct RenderTopLevelASInstance {
    RenderBufferReference bottomLevelAS;
    uint32_t instanceID = 0;
    // The default 0 matches no ray, because an instance is skipped when its mask ANDed with the
    // ray's mask is zero. Set at least one bit to make it visible.
    uint32_t instanceMask = 0;
    uint32_t instanceContributionToHitGroupIndex = 0;
    uint32_t flags = 0;
    // Three rows of four, with the translation in the last column. The default is all zeros, not
    // identity, and would collapse the geometry to a point, so it must be filled in.
    float transform[3][4] = {};
};

struct RenderBottomLevelASBuildInfo {
    uint32_t meshCount = 0;
    uint32_t primitiveCount = 0;
    bool preferFastBuild = false;
    bool preferFastTrace = false;
    uint64_t scratchSize = 0;
    uint64_t accelerationStructureSize = 0;
    std::vector<uint8_t> buildData;
    // Triangle count of each mesh, in mesh order (one build range per mesh).
    std::vector<uint32_t> primitiveCounts;
};

struct RenderTopLevelASBuildInfo {
    // Owned bytes. An instance packed by packAccelerationStructureInstance takes 64 bytes: 48 for
    // the transform, two 4-byte words and an 8-byte address, so three instances need 192.
    std::vector<uint8_t> instancesBufferData;
    uint32_t instanceCount = 0;
    bool preferFastBuild = false;
    bool preferFastTrace = false;
    uint64_t scratchSize = 0;
    uint64_t accelerationStructureSize = 0;
};

struct RenderShaderBindingGroup {
    uint64_t offset = 0;
    uint64_t size = 0;
    uint32_t stride = 0;
    uint32_t startIndex = 0;
};

struct RenderShaderBindingGroupsInfo {
    RenderShaderBindingGroup rayGen;
    RenderShaderBindingGroup miss;
    RenderShaderBindingGroup hitGroup;
    RenderShaderBindingGroup callable;
};

// Output of buildShaderBindingTable. With 32-byte handles, a handle alignment of 32 and a base
// alignment of 64, the stride is 64; five records then fill 320 bytes and the table is rounded up
// to 512.
struct RenderShaderBindingTableInfo {
    std::vector<uint8_t> tableBufferData;
    RenderShaderBindingGroupsInfo groups;
};

// Chooses which programs get records in one part of the table. Each entry selects a handle of the
// pipeline, so values must be below the number of handles supplied.
struct RenderShaderBindingGroupList {
    const RenderPipelineProgram* pipelinePrograms = nullptr;
    uint32_t pipelineProgramsCount = 0;
};

struct RenderShaderBindingGroups {
    RenderShaderBindingGroupList rayGen;
    RenderShaderBindingGroupList miss;
    RenderShaderBindingGroupList hitGroup;
    RenderShaderBindingGroupList callable;
};

// ---- Command-list records ----------------------------------------------------------------------

namespace RenderBarrierStage {
// ALL is 1 | 2 | 4 = 7. A new stage bit must be added to it as well, or barriers on ALL would
// leave that stage out.
enum : uint32_t { NONE = 0, GRAPHICS = 1, COMPUTE = 2, COPY = 4, ALL = 7 };
}
using RenderBarrierStages = uint32_t;

namespace RenderBufferAccess {
enum : uint32_t { NONE = 0, READ = 1, WRITE = 2 };
}
using RenderBufferAccessBits = uint32_t;

struct RenderBufferBarrier {
    RenderBuffer* buffer = nullptr;
    RenderBufferAccessBits access = RenderBufferAccess::NONE;
};

// Names a single layout, not a before and after pair, so the texture's previous layout has to be
// known from elsewhere.
struct RenderTextureBarrier {
    RenderTexture* texture = nullptr;
    RenderTextureLayout layout = RenderTextureLayout::UNKNOWN;
};

struct RenderViewport {
    float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f, minDepth = 0.0f, maxDepth = 1.0f;
};

struct RenderRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

struct RenderBox {
    int32_t left = 0, top = 0, front = 0, right = 0, bottom = 0, back = 0;
};

// Holds no stride; that is part of RenderInputSlot and so is fixed with the pipeline's input
// description.
struct RenderVertexBufferView {
    RenderBufferReference buffer;
    uint32_t size = 0;
};

struct RenderIndexBufferView {
    RenderBufferReference buffer;
    uint32_t size = 0;
    RenderFormat format = RenderFormat::UNKNOWN;
};

enum class RenderTextureCopyType : uint32_t { UNKNOWN, SUBRESOURCE, PLACED_FOOTPRINT };

struct RenderTextureCopyLocation {
    const RenderTexture* texture = nullptr;
    const RenderBuffer* buffer = nullptr;
    RenderTextureCopyType type = RenderTextureCopyType::UNKNOWN;
    // The two forms overlap, and type says which one is valid. Reading placedFootprint from a
    // SUBRESOURCE location would take the mip level for a format.
    union {
        struct {
            uint32_t mipLevel;
            uint32_t arrayIndex;
        } subresource;
        struct {
            RenderFormat format;
            uint32_t width;
            uint32_t height;
            uint32_t depth;
            uint32_t rowWidth;
            uint64_t offset;
        } placedFootprint;
    };
    // Zeroes the larger of the two forms, so no union bytes that either form uses start out
    // indeterminate.
    RenderTextureCopyLocation() : placedFootprint() {}

    // Sets texture and leaves buffer null; PlacedFootprint does the reverse. Going through these
    // factories keeps the pointer, the type and the active union form in agreement.
    static RenderTextureCopyLocation Subresource(const RenderTexture* texture, uint32_t mipLevel = 0, uint32_t arrayIndex = 0) {
        RenderTextureCopyLocation location;
        location.texture = texture;
        location.type = RenderTextureCopyType::SUBRESOURCE;
        location.subresource.mipLevel = mipLevel;
        location.subresource.arrayIndex = arrayIndex;
        return location;
    }
    // For block-compressed formats the copy engine counts whole 4x4 blocks, and footprintRowLength
    // rounds a row length or height accordingly: 30 texels become 32, while other formats keep 30.
    static RenderTextureCopyLocation PlacedFootprint(const RenderBuffer* buffer, RenderFormat format, uint32_t width,
                                                     uint32_t height, uint32_t depth, uint32_t rowWidth, uint64_t offset = 0) {
        RenderTextureCopyLocation location;
        location.buffer = buffer;
        location.type = RenderTextureCopyType::PLACED_FOOTPRINT;
        // The braces fill the struct by position, so the order must match its declaration;
        // swapping two of the uint32_t fields there would still compile.
        location.placedFootprint = {format, width, height, depth, rowWidth, offset};
        return location;
    }
};

// Has no UNKNOWN entry, unlike most enumerations here, so a zeroed value means MIN.
enum class RenderResolveMode : uint32_t { MIN, MAX, AVERAGE };

// ---- Swap chains and framebuffers --------------------------------------------------------------

struct RenderSwapChainDesc {
    RenderWindow window;
    RenderFormat format = RenderFormat::B8G8R8A8_UNORM;
    // A request, not a promise: chooseSwapChainTextureCount keeps it within the surface's limits,
    // so 2 becomes 3 on a surface with a minimum of 3. Code must size per-image data by the real
    // count.
    uint32_t textureCount = 2;
    bool presentWait = false;
    // With 0, presentWaitTarget returns 0 and there is no wait. Otherwise the target is the
    // present counter minus (latency - 1): counter 5 with latency 2 waits for present 4, and
    // counter 1 with latency 2 does not wait yet.
    uint32_t maxFrameLatency = 0;
};

// One count serves both colour arrays, so whichever of colorAttachments and colorAttachmentViews
// is supplied needs colorAttachmentsCount entries.
struct RenderFramebufferDesc {
    const RenderTexture* const* colorAttachments = nullptr;
    const RenderTextureView* const* colorAttachmentViews = nullptr;
    uint32_t colorAttachmentsCount = 0;
    const RenderTexture* depthAttachment = nullptr;
    const RenderTextureView* depthAttachmentView = nullptr;
    bool depthAttachmentReadOnly = false;
};

} // namespace kiln
