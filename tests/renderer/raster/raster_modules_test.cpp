// The embedded raster shaders as modules: the records' layout in their reflection against the
// C++ definitions, their bindings against the raster layout, and the specialised modules parsed,
// specialised for a table of descriptions and validated.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

#include "raster/raster_shader.hpp"
#include "spirv_tools.hpp"

namespace raster_modules_test {
namespace {

using Tessera::RasterBlob;
using Tessera::RasterShader;
using Tessera::RasterUberShader;
using Tessera::ShaderDescription;

// Runs the external spirv-cross tool on the blob and parses the JSON it prints. The blob goes
// through a temporary file because the tool takes a path; the process id in the file name keeps
// test processes running side by side apart, and the file is removed before returning, so a later
// call may reuse the same name.
nlohmann::json reflect(const RasterBlob& blob, const std::string& name) {
    const std::filesystem::path path = std::filesystem::temp_directory_path() / ("tessera-raster-" + name + "-" + std::to_string(getpid()) + ".spv");
    {
        // The inner scope closes the stream, and so flushes it, before the tool opens the file.
        std::ofstream out(path, std::ios::binary);
        out.write(static_cast<const char*>(blob.data), std::streamsize(blob.size));
    }
    const std::string command = std::string(SPIRV_CROSS_PATH) + " '" + path.string() + "' --reflect";
    std::string text;
    // When the pipe cannot be opened the text stays empty, which the parse below turns into a
    // discarded value.
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) text.append(buffer, n);
        pclose(pipe);
    }
    std::filesystem::remove(path);
    // The last argument turns parse exceptions off: empty or broken output gives a discarded
    // value, for which is_object() is false, so callers can stop at an assertion.
    return nlohmann::json::parse(text, nullptr, false);
}

// The reflected struct of that name: member name to offset.
std::map<std::string, uint64_t> members(const nlohmann::json& reflection, const std::string& structName) {
    // Stays empty when no type has that name, so a caller's lookup fails on the member instead of
    // throwing here. The keys of "types" are ids, hence the search by the name inside each entry.
    std::map<std::string, uint64_t> result;
    for (const auto& [id, type] : reflection["types"].items()) {
        if (type["name"] != structName) continue;
        for (const auto& member : type["members"]) result[member["name"]] = member["offset"];
    }
    return result;
}

// One expectation: the struct and member as the reflection spells them, and the byte offset the
// C++ definition gives.
struct Field {
    const char* structName;
    const char* member;
    size_t offset;
};

TEST(RasterModules, RecordsInTheShadersHaveTheCppLayout) {
    using namespace Tessera;
    // Names differ where the shader splits a C++ member into scalars: keyCenterR is matched with
    // the start of keyCenter, convertK5 lies 5 * 4 = 20 bytes into convertK, and texelMaskT 4
    // bytes into texelMask. FrParams, FbParams and gConstants are the shader's names for
    // FrameParams, FramebufferParams and RasterParams.
    const Field fields[] = {
        {"RDPParams", "primColor", offsetof(RDPParams, primColor)},   {"RDPParams", "primLOD", offsetof(RDPParams, primLOD)},
        {"RDPParams", "primDepth", offsetof(RDPParams, primDepth)},   {"RDPParams", "envColor", offsetof(RDPParams, envColor)},
        {"RDPParams", "fogColor", offsetof(RDPParams, fogColor)},     {"RDPParams", "blendColor", offsetof(RDPParams, blendColor)},
        {"RDPParams", "keyCenterR", offsetof(RDPParams, keyCenter)},  {"RDPParams", "keyScaleR", offsetof(RDPParams, keyScale)},
        {"RDPParams", "convertK0", offsetof(RDPParams, convertK)},    {"RDPParams", "convertK5", offsetof(RDPParams, convertK) + 20},
        {"RDPTile", "fmt", offsetof(RDPTile, fmt)},                   {"RDPTile", "masks", offsetof(RDPTile, masks)},
        {"RDPTile", "shifts", offsetof(RDPTile, shifts)},             {"RDPTile", "uls", offsetof(RDPTile, uls)},
        {"RDPTile", "lrt", offsetof(RDPTile, lrt)},                   {"RDPTile", "cms", offsetof(RDPTile, cms)},
        {"RDPTile", "nativeSampler", offsetof(RDPTile, nativeSampler)},
        {"GPUTile", "ulScaleS", offsetof(GPUTile, ulScale)},          {"GPUTile", "tcScaleS", offsetof(GPUTile, tcScale)},
        {"GPUTile", "texelShiftS", offsetof(GPUTile, texelShift)},    {"GPUTile", "texelMaskT", offsetof(GPUTile, texelMask) + 4},
        {"GPUTile", "textureIndex", offsetof(GPUTile, textureIndex)}, {"GPUTile", "textureWidth", offsetof(GPUTile, textureDimensions)},
        {"GPUTile", "flags", offsetof(GPUTile, flags)},
        {"RenderIndices", "instanceIndex", offsetof(RenderIndices, instanceIndex)},
        {"RenderIndices", "rdpTileCount", offsetof(RenderIndices, rdpTileCount)},
        {"RenderIndices", "highlightColor", offsetof(RenderIndices, highlightColor)},
        {"RenderParams", "ccL", offsetof(RenderParams, ccL)},         {"RenderParams", "omH", offsetof(RenderParams, omH)},
        {"RenderParams", "flags", offsetof(RenderParams, flags)},
        {"FrParams", "frameCount", offsetof(FrameParams, frameCount)}, {"FrParams", "ditherNoiseStrength", offsetof(FrameParams, ditherNoiseStrength)},
        {"FbParams", "resolution", offsetof(FramebufferParams, resolution)},
        {"FbParams", "horizontalMisalignment", offsetof(FramebufferParams, horizontalMisalignment)},
        {"gConstants", "renderIndex", offsetof(RasterParams, renderIndex)},
        {"gConstants", "horizontalFactor", offsetof(RasterParams, horizontalFactor)},
        {"gConstants", "screenScale", offsetof(RasterParams, screenScale)},
        {"gConstants", "screenOffset", offsetof(RasterParams, screenOffset)},
    };
    // This one shader has to contain every struct in the table, since a member absent from its
    // reflection fails the assertion in the loop.
    const nlohmann::json reflection = reflect(Tessera::rasterUberShader(RasterUberShader::Pixel, kiln::RenderShaderFormat::SPIRV), "uber");
    ASSERT_TRUE(reflection.is_object());
    for (const Field& f : fields) {
        const auto found = members(reflection, f.structName);
        // Has to stop the test here, because at() on a missing member would throw.
        ASSERT_TRUE(found.count(f.member)) << f.structName << "." << f.member;
        EXPECT_EQ(found.at(f.member), f.offset) << f.structName << "." << f.member;
    }
    // Array strides of the structured buffers are the C++ sizes.
    const std::map<std::string, size_t> strides = {{"instanceRDPParams", sizeof(RDPParams)}, {"RDPTiles", sizeof(RDPTile)},
                                                   {"GPUTiles", sizeof(GPUTile)}, {"instanceRenderIndices", sizeof(RenderIndices)},
                                                   {"DynamicRenderParams", sizeof(RenderParams)}};
    // The keys are the names of the buffers' block types. The first member of each is the array
    // itself, so its stride is the distance between records, which must equal sizeof for C++
    // arrays to be read correctly past element 0.
    for (const auto& [name, stride] : strides) {
        // The explicit reference return type avoids copying the entry out of the reflection.
        const auto& type = [&]() -> const nlohmann::json& {
            for (const auto& [id, t] : reflection["types"].items())
                if (t["name"] == name) return t;
            // Static so that the returned reference outlives the lambda. It is a null value, so an
            // unmatched name fails the is_object() check with that name in the message.
            static const nlohmann::json none;
            return none;
        }();
        ASSERT_TRUE(type.is_object()) << name;
        EXPECT_EQ(type["members"][0]["array_stride"], stride) << name;
    }
}

// Checks one direction only: each resource found must be in the table at that set and binding,
// while a table entry that a shader does not use is no failure. This lets vertex, pixel and
// post-blend shaders share one table.
TEST(RasterModules, UberShadersUseTheRasterLayoutsBindings) {
    // (set, binding) of every resource the raster code reads.
    const std::map<std::string, std::pair<int, int>> expected = {
        {"FrParams", {0, 1}},  {"instanceRDPParams", {0, 2}}, {"RDPTiles", {0, 3}},  {"GPUTiles", {0, 4}},
        {"instanceRenderIndices", {0, 5}}, {"DynamicRenderParams", {0, 6}}, {"gTextures", {1, 0}}, {"gTMEM", {2, 0}},
        {"FbParams", {3, 0}},  {"gBackgroundDepth", {3, 2}}};
    for (RasterUberShader shader : {RasterUberShader::Vertex, RasterUberShader::Pixel, RasterUberShader::PixelMultisampled,
                                    RasterUberShader::PostBlendAdd, RasterUberShader::PostBlendSub, RasterUberShader::PostBlendSubNegative}) {
        SCOPED_TRACE(int(shader));
        const nlohmann::json reflection = reflect(Tessera::rasterUberShader(shader, kiln::RenderShaderFormat::SPIRV), "binding");
        ASSERT_TRUE(reflection.is_object());
        int resources = 0;
        // Only uniform buffers, storage buffers and separate images are compared; resources that
        // the reflection lists under other categories are not looked at. A category the shader
        // lacks is left out of the JSON, hence the contains() check.
        for (const char* category : {"ubos", "ssbos", "separate_images"}) {
            if (!reflection.contains(category)) continue;
            for (const auto& r : reflection[category]) {
                const std::string name = r["name"];
                ASSERT_TRUE(expected.count(name)) << name;
                EXPECT_EQ(int(r["set"]), expected.at(name).first) << name;
                EXPECT_EQ(int(r["binding"]), expected.at(name).second) << name;
                resources++;
            }
        }
        // Without this, a reflection listing no resources would pass with nothing compared.
        EXPECT_GT(resources, 0);
        if (reflection.contains("push_constants")) {
            // The push constant entry gives its type as an id, which is the key into "types"; the
            // readable block name is stored there.
            const auto& block = reflection["types"][std::string(reflection["push_constants"][0]["type"])];
            EXPECT_EQ(block["name"], "gConstants");
        }
    }
    // The multisampled pixel shader reads the background depth per sample.
    const nlohmann::json ms = reflect(Tessera::rasterUberShader(RasterUberShader::PixelMultisampled, kiln::RenderShaderFormat::SPIRV), "ms");
    // Starts false, so the test also fails when the shader has no gBackgroundDepth image. The
    // reflected type name carries "MS" for a multisampled texture.
    bool multisampledDepth = false;
    for (const auto& r : ms["separate_images"])
        if (r["name"] == "gBackgroundDepth") multisampledDepth = std::string(r["type"]).find("MS") != std::string::npos;
    EXPECT_TRUE(multisampledDepth);
}

TEST(RasterModules, EverySpecialisedModuleParsesSpecialisesAndValidates) {
    // The first row is all zeros and the last sets every bit of its fifth word, so both extremes
    // are specialised along with mixed values.
    const ShaderDescription descriptions[] = {
        {0, 0, 0, 0, 0},
        {0xFC121824u, 0xFF33FFFFu, 0x00504240u, 0x00102CF0u, (1u << 17) | (1u << 3)},
        {0x00FFFFFFu, 0xFFFEF3F8u, 0x0C184240u, 0x00200000u, 1u << 17},         // copy mode
        {0x00267E04u, 0x1F0CFDFFu, 0x00504A50u, 0x00103C00u, (3u << 17) | (1u << 8) | (1u << 4)},
        {0x0030B261u, 0x00FFFFFFu, 0xC8112078u, 0x00000000u, 0xFFFFFFFFu},
    };
    // Visits the empty slots too, so a module turning up in an unexpected slot fails as surely as
    // a missing one.
    for (uint32_t slot = 0; slot < Tessera::RasterModuleSlotCount; slot++) {
        const RasterBlob module = Tessera::rasterModule(slot);
        // Slots 0 to 3, 8 and 9 hold modules; the SpecId count below treats 0 and 1 as the vertex
        // ones.
        const bool used = slot <= 3 || slot == 8 || slot == 9;
        EXPECT_EQ(bool(module), used) << "slot " << slot;
        if (!module) continue;
        SCOPED_TRACE(::testing::Message() << "slot " << slot);
        // Parsed once per module and then specialised for all five descriptions, so specialising
        // must leave the parsed module reusable.
        Tessera::SpirvSpecializer specializer;
        ASSERT_TRUE(specializer.parse(module.data, module.size));
        const std::string disassembly = spirv_tools::disassemble(module.data, module.size);
        // With the boolean, composite and computed forms ruled out, plain scalar OpSpecConstant is
        // the only kind of specialisation constant left in a module.
        for (const char* banned : {"OpSpecConstantTrue", "OpSpecConstantFalse", "OpSpecConstantOp", "OpSpecConstantComposite",
                                   "OpImageQuerySize", "OpIsNan", "OpIsInf"}) {
            EXPECT_TRUE(spirv_tools::linesWith(disassembly, banned).empty()) << banned;
        }
        // Vertex modules declare only the other-mode words and the flags.
        EXPECT_EQ(spirv_tools::linesWith(disassembly, "SpecId").size(), slot <= 1 ? 3u : 5u);
        for (const ShaderDescription& desc : descriptions) {
            // Ids 0 to 4 are omL, omH, ccL, ccH and flags, and must match the SpecId values in the
            // shaders. Vertex modules receive all five although they declare three, so
            // specialize() has to accept ids that a module does not declare.
            std::vector<Tessera::SpecConstant> constants = {
                {0, {desc.omL}}, {1, {desc.omH}}, {2, {desc.ccL}}, {3, {desc.ccH}}, {4, {desc.flags}}};
            std::vector<uint8_t> output;
            ASSERT_TRUE(specializer.specialize(constants.data(), uint32_t(constants.size()), output, true));
            // An empty string means valid; otherwise the validator's message appears in the
            // failure next to the description's words.
            EXPECT_EQ(spirv_tools::validate(output), "") << std::hex << desc.ccL << " " << desc.omL << " " << desc.flags;
            EXPECT_LT(output.size(), module.size) << "dead code is removed";
        }
    }
}

} // namespace
} // namespace raster_modules_test
