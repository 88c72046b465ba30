// Each embedded shader's own reflection (spirv-cross --reflect) against the descriptor-set classes
// and push-constant blocks its library entry is built with: every resource the shader declares is
// a binding of the right kind in the right set, and the push-constant members sit at the offsets
// of their block.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "gpu/descriptor_sets.hpp"
#include "gpu/raster_descriptor_sets.hpp"
#include "shader_library/embedded_shaders.hpp"

namespace reflection_test {
namespace {

using Range = kiln::RenderDescriptorRangeType;
using Sets = std::vector<std::unique_ptr<Tessera::DescriptorSetBuilder>>;

// One push-constant member: its name as the shader declares it and its byte offset within the
// block.
struct Member {
    const char* name;
    uint32_t offset;
};

// What one shader is expected to declare. `sets` is a factory and not a finished list, because
// Sets holds unique_ptrs and cannot be copied, whereas the table copies whole entries for shader
// variants that share a layout. A pushConstantSize of 0 means that the shader must have no push
// constants at all.
struct Expectation {
    std::function<Sets()> sets;
    uint32_t pushConstantSize;
    std::vector<Member> members;
    std::array<uint32_t, 3> groupSize; // 0s for graphics shaders
};

// Some descriptor sets take the address of a sampler collection. Nothing in this test fills it in,
// as only the binding numbers and range types of the sets are read.
Tessera::ShaderLibrarySamplers samplers;

template <typename... T>
Sets sets(std::unique_ptr<T>... s) {
    // The fold below pushes the arguments from left to right, so an argument's position becomes
    // its descriptor set index. An initializer list would not work here, because it copies its
    // elements and unique_ptr can only be moved.
    Sets result;
    (result.push_back(std::move(s)), ...);
    return result;
}
template <typename T, typename... A>
std::unique_ptr<Tessera::DescriptorSetBuilder> set(A... args) {
    // Returning the base type lets different set classes share one vector; the test then reads
    // descriptorRanges through it.
    return std::make_unique<T>(args...);
}

// Shared by the framebuffer change and write shaders. The last member is a 4-byte value at offset
// 32, which gives the block size of 36 used in their rows.
const std::vector<Member> fbCommon = {{"offset", 0}, {"resolution", 8}, {"fmt", 16}, {"siz", 20},
                                      {"ditherPattern", 24}, {"ditherRandomSeed", 28}, {"usesHDR", 32}};
// Four 4-byte values, so the block ends at 12 + 4 = 16.
const std::vector<Member> rspWeights = {{"vertexStart", 0}, {"vertexCount", 4}, {"prevFrameWeight", 8}, {"curFrameWeight", 12}};
// Two members of 8 bytes each, so the block is 16 bytes long.
const std::vector<Member> textureCopy = {{"uvScroll", 0}, {"uvScale", 8}};
// Two 8-byte members followed by a 4-byte one: 16 + 4 = 20.
const std::vector<Member> videoInterface = {{"videoResolution", 0}, {"textureResolution", 8}, {"gamma", 16}};

std::map<std::string, Expectation> expectations() {
    using namespace Tessera;
    // Workgroup sizes of the compute shaders. `none` marks the graphics shaders, for which the
    // test skips the workgroup comparison.
    const std::array<uint32_t, 3> tile{8, 8, 1}, line{64, 1, 1}, one{1, 1, 1}, none{0, 0, 0};
    // These layouts span two sets, and the order of the arguments decides which of them is set 0
    // and which is set 1.
    auto fbChanges = [] { return sets(set<FbChangesBufferDescriptorSet>(), set<FbChangesTextureDescriptorSet>()); };
    auto fbWrite = [] { return sets(set<FbWriteBufferDescriptorSet>(), set<FbWriteTextureDescriptorSet>()); };
    auto vertexTest = [] { return sets(set<RSPVertexTestZDescriptorSet>(), set<RasterFramebufferDescriptorSet>()); };
    auto copyMembers = std::vector<Member>{{"usesHDR", 0}};
    // Each row holds the set factory, the push-constant size, the members and the workgroup size.
    // The size has to equal the last member's offset plus its own size: in fbReinterpretCS,
    // usesHDR sits at 48 and takes 4 bytes, which gives 52. When a shader's block changes, both
    // the member list and the size have to be updated.
    std::map<std::string, Expectation> e = {
        {"fullScreenVS", {[] { return Sets(); }, 0, {}, none}},
        {"bicubicScalingCS", {[] { return sets(set<BicubicScalingDescriptorSet>(&samplers)); }, 16,
                              {{"InputResolution", 0}, {"OutputResolution", 8}}, tile}},
        {"boxFilterCS", {[] { return sets(set<BoxFilterDescriptorSet>()); }, 24,
                         {{"Resolution", 0}, {"ResolutionScale", 8}, {"Misalignment", 16}}, tile}},
        {"composePS", {[] { return sets(set<ComposeDescriptorSet>(&samplers)); }, 0, {}, none}},
        {"idleCS", {[] { return Sets(); }, 0, {}, one}},
        {"fbChangesClearCS", {[] { return sets(set<FbChangesClearDescriptorSet>()); }, 0, {}, one}},
        {"fbChangesCompareCS", {fbChanges, 36, fbCommon, tile}},
        {"fbChangesFullCS", {fbChanges, 36, fbCommon, tile}},
        {"fbReinterpretCS", {[] { return sets(set<FbReinterpretDescriptorSet>()); }, 52,
                             {{"resolution", 0}, {"sampleScale", 8}, {"srcSiz", 12}, {"srcFmt", 16}, {"dstSiz", 20},
                              {"dstFmt", 24}, {"tlutFormat", 28}, {"ditherPattern", 32}, {"ditherRandomSeed", 36},
                              {"ditherOffset", 40}, {"usesHDR", 48}},
                             tile}},
        {"fbWriteColorCS", {fbWrite, 36, fbCommon, tile}},
        {"fbWriteDepthCS", {fbWrite, 36, fbCommon, tile}},
        {"fbWriteDepthMSCS", {fbWrite, 36, fbCommon, tile}},
        {"textureFilterCS", {[] { return sets(set<TextureFilterDescriptorSet>(&samplers)); }, 16,
                             {{"TextureSize", 0}, {"TexelSize", 8}}, tile}},
        {"histogramAverageCS", {[] { return sets(set<HistogramAverageDescriptorSet>()); }, 20,
                                {{"pixelCount", 0}, {"minLuminance", 4}, {"luminanceRange", 8}, {"timeDelta", 12}, {"tau", 16}},
                                tile}},
        {"histogramClearCS", {[] { return sets(set<HistogramClearDescriptorSet>()); }, 0, {}, tile}},
        {"histogramSetCS", {[] { return sets(set<HistogramSetDescriptorSet>()); }, 4, {{"luminanceValue", 0}}, one}},
        {"luminanceHistogramCS", {[] { return sets(set<LuminanceHistogramDescriptorSet>()); }, 16,
                                  {{"inputWidth", 0}, {"inputHeight", 4}, {"minLuminance", 8}, {"oneOverLuminanceRange", 12}},
                                  tile}},
        {"rspModifyCS", {[] { return sets(set<RSPModifyDescriptorSet>()); }, 4, {{"modifyCount", 0}}, line}},
        {"rspProcessCS", {[] { return sets(set<RSPProcessDescriptorSet>()); }, 16, rspWeights, line}},
        {"rspSmoothNormalCS", {[] { return sets(set<RSPSmoothNormalDescriptorSet>()); }, 8,
                               {{"indexStart", 0}, {"indexCount", 4}}, line}},
        {"rspWorldCS", {[] { return sets(set<RSPWorldDescriptorSet>()); }, 16, rspWeights, line}},
        {"textureCopyPS", {[] { return sets(set<TextureCopyDescriptorSet>()); }, 16, textureCopy, none}},
        {"textureDecodeCS", {[] { return sets(set<TextureDecodeDescriptorSet>()); }, 32,
                             {{"Resolution", 0}, {"fmt", 8}, {"siz", 12}, {"address", 16}, {"stride", 20}, {"tlut", 24},
                              {"palette", 28}},
                             tile}},
        {"videoInterfacePS", {[] { return sets(set<VideoInterfaceDescriptorSet>(nullptr)); }, 20, videoInterface, none}},
        {"videoInterfacePixelPS", {[] { return sets(set<VideoInterfaceDescriptorSet>(nullptr)); }, 20, videoInterface, none}},
        {"fbChangesDrawColorPS", {[] { return sets(set<FbChangesDrawDescriptorSet>()); }, 8, {{"Resolution", 0}}, none}},
        {"fbChangesDrawDepthPS", {[] { return sets(set<FbChangesDrawDescriptorSet>()); }, 8, {{"Resolution", 0}}, none}},
        {"postProcessPS", {[] { return sets(set<PostProcessDescriptorSet>(&samplers)); }, 0, {}, none}},
        {"rtVisualizationPS", {[] {
                                   // Four sets in order: the common one is set 0, the same texture
                                   // class serves as sets 1 and 2, and the framebuffer is set 3.
                                   return sets(set<RasterCommonDescriptorSet>(&samplers, false),
                                               set<RasterTextureDescriptorSet>(), set<RasterTextureDescriptorSet>(),
                                               set<RasterFramebufferDescriptorSet>());
                               },
                               0, {}, none}},
        {"rspVertexTestZCS", {vertexTest, 24,
                              {{"resolutionScale", 0}, {"vertexIndex", 8}, {"srcIndexStart", 12}, {"dstIndexStart", 16},
                               {"indexCount", 20}},
                              one}},
    };
    // Copies the finished entry, so both shaders are held to the same layout and block. Inserting
    // into a std::map does not move existing entries, so the reference on the right stays valid.
    e["rspVertexTestZMSCS"] = e["rspVertexTestZCS"];
    // Adds the multisampled variants, whose names are put together from a base, the sample count
    // and PS, as in textureCopyMS4PS. Three names for each of three counts make nine entries, and
    // all of them must exist as embedded shaders for the size check to hold.
    for (const char* samples : {"2", "4", "8"}) {
        for (const char* copy : {"renderTargetCopyDepthToColorMS", "renderTargetCopyColorToDepthMS"}) {
            e[std::string(copy) + samples + "PS"] = {[] { return sets(set<RenderTargetCopyDescriptorSet>()); }, 4, copyMembers, none};
        }
        e[std::string("textureCopyMS") + samples + "PS"] = e["textureCopyPS"];
    }
    // The single-sampled copies are named without the MS part, so the loop above does not produce
    // them.
    e["renderTargetCopyDepthToColorPS"] = {[] { return sets(set<RenderTargetCopyDescriptorSet>()); }, 4, copyMembers, none};
    e["renderTargetCopyColorToDepthPS"] = e["renderTargetCopyDepthToColorPS"];
    return e;
}

// Writes the SPIR-V to a temporary file, runs spirv-cross on it and parses the JSON it prints. No
// failure is thrown from the parsing; the caller has to check that the result is an object.
nlohmann::json reflect(const Tessera::EmbeddedShader& shader) {
    const std::filesystem::path path = std::filesystem::temp_directory_path() / (std::string("tessera-reflect-") + shader.name + ".spv");
    {
        // The enclosing braces matter: the stream is flushed and closed at their end, before the
        // command below opens the file.
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(shader.spirv), std::streamsize(shader.spirvSize));
    }
    const std::string command = std::string(SPIRV_CROSS_PATH) + " '" + path.string() + "' --reflect";
    std::string text;
    // If the process cannot be started, the text stays empty. That is not valid JSON, so the
    // failure surfaces in the caller's is_object assertion.
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) text.append(buffer, n);
        pclose(pipe);
    }
    std::filesystem::remove(path);
    // The null argument means no parser callback, and false turns exceptions off: malformed text
    // yields a discarded value instead.
    return nlohmann::json::parse(text, nullptr, false);
}

// Whether a reflected resource of a category may sit in a range of the kind.
bool kindMatches(const std::string& category, const std::string& type, bool readonly, Range range) {
    // The reflection uses GLSL type names, where buffer views contain the word Buffer:
    // textureBuffer has to sit in a FORMATTED_BUFFER range, while texture2D belongs in a TEXTURE
    // range.
    const bool buffer = type.find("Buffer") != std::string::npos;
    if (category == "separate_images") return range == (buffer ? Range::FORMATTED_BUFFER : Range::TEXTURE);
    if (category == "images") return range == (buffer ? Range::READ_WRITE_FORMATTED_BUFFER : Range::READ_WRITE_TEXTURE);
    if (category == "separate_samplers") return range == Range::SAMPLER;
    if (category == "ubos") return range == Range::CONSTANT_BUFFER;
    if (category == "ssbos") {
        // Structured and byte-address buffers both appear as storage buffers in the reflection, so
        // either kind is accepted. Only the read-only property has to agree with the range.
        return readonly ? (range == Range::STRUCTURED_BUFFER || range == Range::BYTE_ADDRESS_BUFFER)
                        : (range == Range::READ_WRITE_STRUCTURED_BUFFER || range == Range::READ_WRITE_BYTE_ADDRESS_BUFFER);
    }
    // A category not handled above matches no range, so adding one to the test's list without a
    // rule here makes the test fail.
    return false;
}

// Used for the last member of a block only. It tells two-component vectors of 32-bit values (8
// bytes) from single values (4 bytes); a block that ends in a larger type needs a new case here.
uint32_t scalarBytes(const std::string& type) {
    if (type == "uvec2" || type == "vec2" || type == "ivec2") return 8;
    return 4;
}

// The ASSERT checks guard the lookups and indexing that follow them, and a failing one ends the
// whole test, including the shaders not yet visited. The EXPECT checks let the loop go on and
// report further mismatches.
TEST(ShaderReflection, EveryShaderMatchesItsDescriptorSetsAndPushConstants) {
    const auto table = expectations();
    // The lookup below catches an embedded shader without a table row. The equal sizes cover the
    // other direction, a row whose shader no longer exists.
    ASSERT_EQ(table.size(), Tessera::embeddedShaders().size());
    for (const Tessera::EmbeddedShader& shader : Tessera::embeddedShaders()) {
        SCOPED_TRACE(shader.name);
        const auto found = table.find(shader.name);
        ASSERT_NE(found, table.end());
        const Expectation& expected = found->second;
        const nlohmann::json reflection = reflect(shader);
        ASSERT_TRUE(reflection.is_object());
        ASSERT_EQ(reflection["entryPoints"][0]["name"], shader.entryPoint);
        // Only the compute rows have a nonzero first component, so the workgroup size is not
        // looked up for graphics shaders.
        if (expected.groupSize[0] != 0) {
            const auto& size = reflection["entryPoints"][0]["workgroup_size"];
            EXPECT_EQ(size[0], expected.groupSize[0]);
            EXPECT_EQ(size[1], expected.groupSize[1]);
            EXPECT_EQ(size[2], expected.groupSize[2]);
        }

        // The list has to stay alive for the whole iteration, since `ranges` and `range` below
        // refer into its builders.
        const Sets layout = expected.sets();
        // Counts resources over all categories, so that a shader without any can be compared with
        // an empty layout after the loop.
        uint32_t resources = 0;
        for (const char* category : {"separate_images", "images", "separate_samplers", "ubos", "ssbos"}) {
            // A category the shader does not use is absent from the JSON, so it is skipped before
            // being indexed.
            if (!reflection.contains(category)) continue;
            for (const auto& resource : reflection[category]) {
                resources++;
                const uint32_t setIndex = resource["set"], binding = resource["binding"];
                const std::string name = resource["name"];
                // Checked before layout[setIndex] is evaluated, which would otherwise read past
                // the end of the vector.
                ASSERT_LT(setIndex, layout.size()) << name;
                const auto& ranges = layout[setIndex]->descriptorRanges;
                // Ranges are searched by binding number and not by position, so the order in which
                // a set lists them does not matter.
                const auto range = std::find_if(ranges.begin(), ranges.end(), [&](const auto& r) { return r.binding == binding; });
                ASSERT_NE(range, ranges.end()) << name << " at binding " << binding;
                // A missing readonly entry counts as writable, so such a storage buffer needs a
                // read-write range.
                const bool readonly = resource.value("readonly", false);
                EXPECT_TRUE(kindMatches(category, resource.value("type", ""), readonly, range->type))
                    << name << " is " << category << " " << resource.value("type", "") << ", layout kind " << uint32_t(range->type);
            }
        }
        // The shaders with a layout read something of it (the empty ones have none).
        EXPECT_EQ(resources > 0, !layout.empty());

        // Shaders without push constants must not have the section at all, and the checks below,
        // which index into it, are skipped for them.
        if (expected.pushConstantSize == 0) {
            EXPECT_FALSE(reflection.contains("push_constants"));
            continue;
        }
        ASSERT_TRUE(reflection.contains("push_constants"));
        const auto& block = reflection["push_constants"][0];
        EXPECT_EQ(block["name"], "gConstants");
        // The block only names its type by an id. The members are listed under that id in the
        // separate types table.
        const auto& members = reflection["types"][std::string(block["type"])]["members"];
        // The loop uses one index for both lists, so the counts must agree first. The table
        // therefore has to list the members in declaration order.
        ASSERT_EQ(members.size(), expected.members.size());
        for (size_t i = 0; i < members.size(); i++) {
            EXPECT_EQ(members[i]["name"], expected.members[i].name);
            EXPECT_EQ(members[i]["offset"], expected.members[i].offset) << expected.members[i].name;
        }
        // The end of the last member gives the size of the block. For bicubicScalingCS,
        // OutputResolution starts at 8 and takes 8 bytes, which matches the 16 in its row.
        const auto& last = members.back();
        EXPECT_EQ(uint32_t(last["offset"]) + scalarBytes(last["type"]), expected.pushConstantSize);
    }
}

} // namespace
} // namespace reflection_test
