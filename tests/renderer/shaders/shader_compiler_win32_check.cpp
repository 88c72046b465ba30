// Windows check of the DXC shader compiler: without dxcompiler.dll every operation fails with a message.
#include "shaders/shader_compiler.hpp"
#include "shaders/spirv_specializer.hpp"

#include "platform/executable_path.hpp"

#include <cstdio>

// Runs four separate checks in turn; the first that fails prints its reason to stderr and returns
// 1, so the later ones do not run.
int main() {
    Tessera::ShaderCompiler compiler(std::filesystem::path("no-such-folder"));
    std::unique_ptr<Tessera::ShaderBlob> blob;
    const Tessera::ShaderCompileStatus status =
        compiler.compile("float4 PSMain() : SV_TARGET { return 0; }", L"PSMain", L"ps_6_3", kiln::RenderShaderFormat::DXIL, blob);
    // The blob starts null, so a pointer here could only come from the failed compile. An empty
    // message counts as a failure too, since the caller would have nothing to show.
    if (compiler.valid() || status.success || blob != nullptr || status.message.empty()) {
        fprintf(stderr, "a compiler without dxcompiler.dll reported success\n");
        return 1;
    }
    if (Tessera::shaderCompileArguments(L"ps_6_3", kiln::RenderShaderFormat::DXIL).size() != 2) {
        fprintf(stderr, "wrong DXIL arguments\n");
        return 1;
    }
    Tessera::SpirvSpecializer specializer;
    // Five words make 20 bytes: a SPIR-V header with an id bound of 1 and no instruction after it.
    const uint32_t header[5] = {0x07230203u, 0x10000u, 0, 1, 0};
    if (!specializer.parse(header, sizeof(header))) {
        fprintf(stderr, "a bare header did not parse\n");
        return 1;
    }
    // The DXC form looks for dxcompiler.dll beside the program by default.
    if (!std::filesystem::exists(platform::executable_folder() / "tessera_shader_compiler_win32_check.exe")) {
        fprintf(stderr, "the executable folder does not hold the program\n");
        return 1;
    }
    printf("shader compiler check passed\n");
    return 0;
}
