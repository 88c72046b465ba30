// The compiled fixed shaders embedded in the program, by name: a SPIR-V module each and, where
// the build had a DXIL compiler, a DXIL container.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

#include "kiln/render_types.hpp"

namespace Tessera {

struct EmbeddedShader {
    const char* name;
    const uint32_t* spirv;
    size_t spirvSize; // bytes
    const unsigned char* dxil;
    size_t dxilSize; // bytes; 0 when the build made no DXIL
    const char* entryPoint;

    // The blob for a shader format, or null with size 0 when the format has none.
    const void* blob(kiln::RenderShaderFormat format, size_t& size) const;
};

// Every embedded shader, in a fixed order.
std::span<const EmbeddedShader> embeddedShaders();
// The shader of that name, or null.
const EmbeddedShader* findEmbeddedShader(const char* name);
// Whether every embedded shader exists in the format.
bool embeddedShadersHold(kiln::RenderShaderFormat format);

} // namespace Tessera
