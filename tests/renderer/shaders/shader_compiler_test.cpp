// Tests of the run-time shader compiler: arguments, shaderc compiles, errors, threads.
#include "shaders/shader_compiler.hpp"
#include "shaders/spirv_specializer.hpp"
#include "spirv_tools.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace shader_compiler_test {
using kiln::RenderShaderFormat;

namespace {

// Drives the run-time compiler through its argument lists, good compiles, refused ones, linking
// and use from several threads. The small HLSL sources here feed it, and the pixel shader has a
// specialization constant so that its output can go on to the specializer. A compile answers with
// a status and an out blob: success fills the blob, while failure brings a message and leaves the
// blob alone. Good output is validated, parsed, specialised and validated again.
const char *const PixelSource = R"(
[[vk::constant_id(0)]] const uint gMode = 0;
float4 PSMain(float4 position : SV_Position) : SV_TARGET {
    uint mode = gMode;
    if (mode == 1) return float4(1, 0, 0, 1);
    return float4(0, 1, 0, 1);
}
)";

// This source has no specialization constant, unlike the pixel shader. Its ids 0 to 3 give the
// corners (0, 0), (1, 0), (0, 1) and (1, 1).
const char *const VertexSource = R"(
float4 VSMain(uint id : SV_VertexID) : SV_Position {
    return float4(float(id & 1), float(id >> 1), 0, 1);
}
)";

} // namespace

TEST(ShaderCompiler, ArgumentsFollowProfileAndFormat) {
    struct Case {
        const wchar_t *profile;
        RenderShaderFormat format;
        std::vector<std::wstring> arguments;
    };
    // With SPIR-V the profile matters: a vertex shader gets the inverted y, and a library gets the
    // target environment and the ray tracing extension. With DXIL the listed profiles share one
    // list, and an unknown format gets no arguments.
    const Case cases[] = {
        {L"vs_6_0", RenderShaderFormat::SPIRV, {L"-Qstrip_debug", L"-spirv", L"-fvk-use-dx-layout", L"-fvk-invert-y"}},
        {L"lib_6_3", RenderShaderFormat::SPIRV,
         {L"-Qstrip_debug", L"-spirv", L"-fvk-use-dx-layout", L"-fspv-target-env=vulkan1.1spirv1.4", L"-fspv-extension=SPV_KHR_ray_tracing"}},
        {L"ps_6_0", RenderShaderFormat::SPIRV, {L"-Qstrip_debug", L"-spirv", L"-fvk-use-dx-layout"}},
        {L"ps_6_3", RenderShaderFormat::DXIL, {L"-Qstrip_debug", L"-Qstrip_reflect"}},
        {L"vs_6_3", RenderShaderFormat::DXIL, {L"-Qstrip_debug", L"-Qstrip_reflect"}},
        {L"lib_6_3", RenderShaderFormat::DXIL, {L"-Qstrip_debug", L"-Qstrip_reflect"}},
        {L"ps_6_0", RenderShaderFormat::UNKNOWN, {}},
    };
    for (const Case &c : cases) {
        // Vectors compare element by element, so the order of the arguments is tested as well.
        EXPECT_EQ(Tessera::shaderCompileArguments(c.profile, c.format), c.arguments);
    }
}

TEST(ShaderCompiler, CompilesHlslToValidSpirvThatSpecializes) {
    Tessera::ShaderCompiler compiler;
    ASSERT_TRUE(compiler.valid());
    struct Case {
        const char *source;
        const wchar_t *entry;
        const wchar_t *profile;
    };
    for (const Case &c : {Case{PixelSource, L"PSMain", L"ps_6_0"}, Case{VertexSource, L"VSMain", L"vs_6_0"}}) {
        std::unique_ptr<Tessera::ShaderBlob> blob;
        const Tessera::ShaderCompileStatus status = compiler.compile(c.source, c.entry, c.profile, RenderShaderFormat::SPIRV, blob);
        ASSERT_TRUE(status) << status.message;
        ASSERT_NE(blob, nullptr);
        EXPECT_EQ(spirv_tools::validate(blob->data(), blob->size()), "");
        // The blob hands out untyped bytes and the parser takes 32-bit words, so the bytes are
        // copied and converted first.
        const std::vector<uint8_t> bytes(static_cast<const uint8_t *>(blob->data()), static_cast<const uint8_t *>(blob->data()) + blob->size());
        const std::vector<uint32_t> words = spirv_tools::toWords(bytes);
        Tessera::SpirvSpecializer specializer;
        // The parser takes its length in bytes, hence the factor of 4.
        ASSERT_TRUE(specializer.parse(words.data(), words.size() * 4));
        // Constant id 0 is set to 1, which picks the red branch of the pixel shader. The vertex
        // shader declares no such id, and specialising it must succeed all the same.
        const Tessera::SpecConstant mode{0, {1}};
        std::vector<uint8_t> output;
        ASSERT_TRUE(specializer.specialize(&mode, 1, output, true));
        EXPECT_EQ(spirv_tools::validate(output), "");
    }
}

TEST(ShaderCompiler, FailuresComeBackAsErrorText) {
    Tessera::ShaderCompiler compiler;
    struct Case {
        std::string source;
        const wchar_t *profile;
        RenderShaderFormat format;
        const char *messageStart;
    };
    // The first two sources fail to compile, one by its syntax and one because it has no PSMain.
    // The other four rows use the good pixel source, so only their profile or format can be the
    // reason.
    const Case cases[] = {
        {"float4 PSMain( : SV_TARGET { return 0; }", L"ps_6_0", RenderShaderFormat::SPIRV, "Shader compilation error: "},
        {"float4 Other() : SV_TARGET { return 0; }", L"ps_6_0", RenderShaderFormat::SPIRV, "Shader compilation error: "},
        {PixelSource, L"lib_6_3", RenderShaderFormat::SPIRV, "Shader library profile lib_6_3 is not supported"},
        {PixelSource, L"ps_6_3", RenderShaderFormat::DXIL, "DXIL output is not supported"},
        {PixelSource, L"ps_6_0", RenderShaderFormat::UNKNOWN, "Unknown shader format 0."},
        {PixelSource, L"xx_6_0", RenderShaderFormat::SPIRV, "Shader profile xx_6_0 names no shader stage."},
    };
    for (const Case &c : cases) {
        // The out blob starts with something in it, so that a failed compile which cleared or
        // replaced it would be noticed.
        std::unique_ptr<Tessera::ShaderBlob> blob = compiler.wrapPinned("keep", 4);
        const Tessera::ShaderBlob *before = blob.get();
        const Tessera::ShaderCompileStatus status = compiler.compile(c.source, L"PSMain", c.profile, c.format, blob);
        EXPECT_FALSE(status);
        // A search backwards from position 0 can match only at the start, so this tests the
        // beginning of the message.
        EXPECT_EQ(status.message.rfind(c.messageStart, 0), 0u) << status.message;
        EXPECT_EQ(blob.get(), before) << "a failed compile leaves the out blob as it was";
    }
    // The syntax error carries the compiler's own diagnostic.
    std::unique_ptr<Tessera::ShaderBlob> blob;
    // The first row is compiled again, and a message longer than the fixed prefix shows that some
    // detail follows it.
    const auto status = compiler.compile(cases[0].source, L"PSMain", L"ps_6_0", RenderShaderFormat::SPIRV, blob);
    EXPECT_GT(status.message.size(), std::string("Shader compilation error: ").size());
}

TEST(ShaderCompiler, LinkingIsReportedAsUnsupported) {
    Tessera::ShaderCompiler compiler;
    std::unique_ptr<Tessera::ShaderBlob> library = compiler.wrapPinned("lib", 3);
    // Libraries and names are parallel arrays, and the count of 1 passed below covers both. The
    // array only borrows the blob, which stays owned above.
    const Tessera::ShaderBlob *libraries[] = {library.get()};
    const std::wstring names[] = {L"library"};
    std::unique_ptr<Tessera::ShaderBlob> out;
    const Tessera::ShaderCompileStatus status = compiler.link(L"PSMain", L"ps_6_3", libraries, names, 1, out);
    EXPECT_FALSE(status);
    EXPECT_NE(status.message.find("not supported"), std::string::npos);
    EXPECT_EQ(out, nullptr);
}

TEST(ShaderCompiler, OneInstanceServesSeveralThreads) {
    Tessera::ShaderCompiler compiler;
    constexpr int ThreadCount = 4;
    // Each thread writes only to its own string, and the strings are read after the joins, so no
    // lock is needed.
    std::vector<std::string> failures(ThreadCount);
    std::vector<std::thread> threads;
    for (int t = 0; t < ThreadCount; t++) {
        threads.emplace_back([&, t] {
            for (int k = 0; k < 5; k++) {
                std::unique_ptr<Tessera::ShaderBlob> blob;
                // Good and broken sources alternate, shifted by one between neighbouring threads:
                // thread 0 breaks rounds 1 and 3, thread 1 breaks rounds 0, 2 and 4. Errors and
                // good compiles can thus overlap on the same instance.
                const bool broken = (k + t) % 2 == 1;
                const auto status = compiler.compile(broken ? "syntax error here" : PixelSource, L"PSMain", L"ps_6_0", RenderShaderFormat::SPIRV, blob);
                // Equality catches both wrong outcomes: a broken source that compiled and a good
                // one that failed. The second half catches a success that brought no blob.
                if (status.success == broken || (status.success && blob == nullptr)) {
                    // An empty string means that the thread had no failure, so a missing message
                    // is replaced by a fixed text.
                    failures[t] = status.message.empty() ? "unexpected success" : status.message;
                }
            }
        });
    }
    for (std::thread &thread : threads) {
        thread.join();
    }
    for (const std::string &failure : failures) {
        EXPECT_EQ(failure, "");
    }
}

} // namespace shader_compiler_test
