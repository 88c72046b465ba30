// Building a specialised raster shader, and the embedded raster shaders it and the uber
// pipelines are made from.
#include <stdexcept>

#include "raster/raster_shader.hpp"

#include "postBlendDitherNoiseAddPS.hpp"
#include "postBlendDitherNoiseSubNegativePS.hpp"
#include "postBlendDitherNoiseSubPS.hpp"
#include "rasterSpecFlatMSPS.hpp"
#include "rasterSpecFlatPS.hpp"
#include "rasterSpecFlatVS.hpp"
#include "rasterSpecMSPS.hpp"
#include "rasterSpecPS.hpp"
#include "rasterSpecVS.hpp"
#include "rasterUberMSPS.hpp"
#include "rasterUberPS.hpp"
#include "rasterUberVS.hpp"
#include "platform/thread.hpp"

namespace Tessera {

namespace {

// Pastes the suffix onto the name to pick the embedded array and its size, so
// RASTER_BLOB(rasterUberVS, format) with SPIRV yields shaders::rasterUberVSSPIRV. Both arrays are
// named in the expansion whatever the format, so every name used here needs a SPIRV and a DXIL
// array to compile. Any other format gives an empty blob.
#define RASTER_BLOB(name, format)                                                                                         \
    (format == kiln::RenderShaderFormat::SPIRV ? RasterBlob{shaders::name##SPIRV, shaders::name##SPIRVSize}                \
     : format == kiln::RenderShaderFormat::DXIL ? RasterBlob{shaders::name##DXIL, shaders::name##DXILSize}                 \
                                                : RasterBlob{})

// Per compiler thread: the constant list and the two output lists, reused by every build.
struct SpecializationScratch {
    // Holds five entries once a thread has run its first SPIR-V build; later builds only overwrite
    // the values.
    std::vector<SpecConstant> constants;
    std::vector<uint8_t> vertex;
    std::vector<uint8_t> pixel;
};

// A null device yields a null shader rather than an error; build then creates no pipeline but
// still returns a RasterShader.
std::unique_ptr<kiln::RenderShader> shaderFrom(kiln::RenderDevice* device, const void* data, size_t size, const char* entry,
                                               kiln::RenderShaderFormat format) {
    if (device == nullptr) return nullptr;
    return device->createShader(data, size, entry, format);
}

} // namespace

// Only the pixel shader has a multisampled twin; the vertex and post-blend shaders serve every
// sample count. A value outside the enum falls through to the empty blob.
RasterBlob rasterUberShader(RasterUberShader shader, kiln::RenderShaderFormat format) {
    switch (shader) {
    case RasterUberShader::Vertex: return RASTER_BLOB(rasterUberVS, format);
    case RasterUberShader::Pixel: return RASTER_BLOB(rasterUberPS, format);
    case RasterUberShader::PixelMultisampled: return RASTER_BLOB(rasterUberMSPS, format);
    case RasterUberShader::PostBlendAdd: return RASTER_BLOB(postBlendDitherNoiseAddPS, format);
    case RasterUberShader::PostBlendSub: return RASTER_BLOB(postBlendDitherNoiseSubPS, format);
    case RasterUberShader::PostBlendSubNegative: return RASTER_BLOB(postBlendDitherNoiseSubNegativePS, format);
    }
    return {};
}

// The slots must match what vertexModuleSlot and pixelModuleSlot return: the pixel base slot is
// the single-sampled module and base + 1 the multisampled one. Changing one side alone would pair
// a description with the wrong module.
RasterBlob rasterModule(uint32_t slot) {
    constexpr kiln::RenderShaderFormat spirv = kiln::RenderShaderFormat::SPIRV;
    switch (slot) {
    case RasterShader::VertexSlotNoFlat: return RASTER_BLOB(rasterSpecVS, spirv);
    case RasterShader::VertexSlot: return RASTER_BLOB(rasterSpecFlatVS, spirv);
    case RasterShader::PixelSlotNoFlat: return RASTER_BLOB(rasterSpecPS, spirv);
    case RasterShader::PixelSlotNoFlat + 1: return RASTER_BLOB(rasterSpecMSPS, spirv);
    case RasterShader::PixelSlot: return RASTER_BLOB(rasterSpecFlatPS, spirv);
    case RasterShader::PixelSlot + 1: return RASTER_BLOB(rasterSpecFlatMSPS, spirv);
    default: return {};
    }
}

// The libraries need a DXIL compiler that builds lib_6_3 targets at build time. Without them the
// text-compiled path reports them missing and Direct3D 12 draws keep the uber pipelines.
RasterBlob rasterVertexLibrary() { return {}; }
RasterBlob rasterPixelLibrary(bool) { return {}; }

// Failure shows in two ways: missing inputs, compile or link errors and failed specialisation
// throw, while a shader the device does not create leaves the returned RasterShader without a
// pipeline. The caller has to handle both.
std::unique_ptr<RasterShader> RasterShader::build(kiln::RenderDevice* device, const ShaderDescription& desc,
                                                  const kiln::RenderPipelineLayout* pipelineLayout, kiln::RenderShaderFormat format,
                                                  const kiln::RenderMultisampling& multisampling, ShaderCompiler* compiler,
                                                  const SpirvSpecializer* specializers) {
    std::unique_ptr<kiln::RenderShader> vertexShader;
    std::unique_ptr<kiln::RenderShader> pixelShader;
    const bool multisampled = multisampling.sampleCount >= 2;
    if (format == kiln::RenderShaderFormat::DXIL) {
        const RasterBlob vertexLibrary = rasterVertexLibrary();
        const RasterBlob pixelLibrary = rasterPixelLibrary(multisampled);
        // Tested before any text is generated, so a missing compiler or library costs no compile
        // work.
        if (compiler == nullptr || !vertexLibrary || !pixelLibrary) throw std::runtime_error("the raster libraries are missing");
        const RasterShaderText text = generateShaderText(desc);
        std::unique_ptr<ShaderBlob> vertexLibraryBlob = compiler->wrapPinned(vertexLibrary.data, vertexLibrary.size);
        std::unique_ptr<ShaderBlob> pixelLibraryBlob = compiler->wrapPinned(pixelLibrary.data, pixelLibrary.size);
        std::unique_ptr<ShaderBlob> vertexEntry, pixelEntry, vertexProgram, pixelProgram;
        // Turns a failed status into an exception carrying the compiler's message, so each step
        // below may rely on the output of the one before.
        auto check = [](const ShaderCompileStatus& status) {
            if (!status) throw std::runtime_error(status.message);
        };
        // Both entry points are compiled as libraries, not as finished stages, because the
        // generated text only declares RasterVS and RasterPS; their bodies have to come from the
        // link step.
        check(compiler->compile(text.vertexShader, L"VSMain", L"lib_6_3", format, vertexEntry));
        check(compiler->compile(text.pixelShader, L"PSMain", L"lib_6_3", format, pixelEntry));
        if (vertexLibraryBlob == nullptr || pixelLibraryBlob == nullptr) throw std::runtime_error("the raster libraries cannot be wrapped");
        // These arrays borrow raw pointers from the unique_ptrs above, which must stay alive until
        // both links are done. Blob k goes with name k, and the count of 2 passed to link has to
        // follow the array length.
        const ShaderBlob* vertexBlobs[] = {vertexEntry.get(), vertexLibraryBlob.get()};
        const std::wstring vertexNames[] = {L"RasterVSEntry", L"RasterVSLibrary"};
        const ShaderBlob* pixelBlobs[] = {pixelEntry.get(), pixelLibraryBlob.get()};
        const std::wstring pixelNames[] = {L"RasterPSEntry", L"RasterPSLibrary"};
        check(compiler->link(L"VSMain", L"vs_6_3", vertexBlobs, vertexNames, 2, vertexProgram));
        check(compiler->link(L"PSMain", L"ps_6_3", pixelBlobs, pixelNames, 2, pixelProgram));
        vertexShader = shaderFrom(device, vertexProgram->data(), vertexProgram->size(), "VSMain", format);
        pixelShader = shaderFrom(device, pixelProgram->data(), pixelProgram->size(), "PSMain", format);
    } else if (format == kiln::RenderShaderFormat::SPIRV) {
        if (specializers == nullptr) throw std::runtime_error("the raster modules are missing");
        // One scratch per thread lets several compiler threads build at once without a lock and
        // without allocating the lists afresh for each description.
        static platform::ThreadScratch<SpecializationScratch> scratchPerThread;
        SpecializationScratch& scratch = scratchPerThread.get();
        // Runs on a thread's first build only: constant k gets id k and room for one value, giving
        // ids 0 to 4.
        if (scratch.constants.empty()) {
            scratch.constants.resize(5);
            for (uint32_t k = 0; k < 5; k++) {
                scratch.constants[k].specId = k;
                scratch.constants[k].values.assign(1, 0);
            }
        }
        // The index is the specialisation id, so this order is a contract with the modules: 0 omL,
        // 1 omH, 2 ccL, 3 ccH, 4 flags. It differs from the field order of RenderParams in the
        // generated text, which starts with ccL.
        scratch.constants[0].values[0] = desc.omL;
        scratch.constants[1].values[0] = desc.omH;
        scratch.constants[2].values[0] = desc.ccL;
        scratch.constants[3].values[0] = desc.ccH;
        scratch.constants[4].values[0] = desc.flags;
        // Both slots depend on the same NoFlatColor bit, which keeps the vertex outputs and pixel
        // inputs of the pair in agreement.
        const SpirvSpecializer& vertexModule = specializers[vertexModuleSlot(desc)];
        const SpirvSpecializer& pixelModule = specializers[pixelModuleSlot(desc, multisampling.sampleCount)];
        // A failed specialisation leaves a partly edited module: never hand that to the driver.
        if (!vertexModule.specialize(scratch.constants.data(), uint32_t(scratch.constants.size()), scratch.vertex, true) ||
            !pixelModule.specialize(scratch.constants.data(), uint32_t(scratch.constants.size()), scratch.pixel, true)) {
            throw std::runtime_error("the raster modules could not be specialised");
        }
        vertexShader = shaderFrom(device, scratch.vertex.data(), scratch.vertex.size(), "VSMain", format);
        pixelShader = shaderFrom(device, scratch.pixel.data(), scratch.pixel.size(), "PSMain", format);
    } else {
        throw std::runtime_error("the device's shader format has no raster shaders");
    }
    std::unique_ptr<kiln::RenderPipeline> pipeline;
    // The two shader objects are locals and are destroyed when build returns; only the pipeline is
    // kept in the result. If either shader is null the pipeline stays null.
    if (vertexShader != nullptr && pixelShader != nullptr) {
        pipeline = createPipeline(pipelineCreation(desc, device, pipelineLayout, vertexShader.get(), pixelShader.get(), multisampling));
    }
    return std::make_unique<RasterShader>(desc, device, std::move(pipeline));
}

} // namespace Tessera
