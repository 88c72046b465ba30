// The table of embedded shaders.
#include "shader_library/embedded_shaders.hpp"

#include <cstring>

// Turns one list of shader names and entry points into a constant table of embedded shaders and
// answers lookups on it. The list is a macro that applies X to each pair; TESSERA_ENTRY is the X
// that makes each pair a table row. findEmbeddedShader picks a row by name, and blob then picks
// that row's bytes for a shader format. The table never changes after it is built, so it can be
// read from several threads without a lock. A new shader needs a line in the list and an include
// of its generated header.
#define TESSERA_EMBEDDED_SHADERS(X)                                                                                         \
    X(fullScreenVS, "VSMain")                                                                                               \
    X(bicubicScalingCS, "CSMain")                                                                                           \
    X(boxFilterCS, "CSMain")                                                                                                \
    X(composePS, "PSMain")                                                                                                  \
    X(idleCS, "CSMain")                                                                                                     \
    X(fbChangesClearCS, "CSMain")                                                                                           \
    X(fbChangesCompareCS, "CSMain")                                                                                         \
    X(fbChangesFullCS, "CSMain")                                                                                            \
    X(fbReinterpretCS, "CSMain")                                                                                            \
    X(fbWriteColorCS, "CSMain")                                                                                             \
    X(fbWriteDepthCS, "CSMain")                                                                                             \
    X(fbWriteDepthMSCS, "CSMain")                                                                                           \
    X(textureFilterCS, "CSMain")                                                                                            \
    X(histogramAverageCS, "CSMain")                                                                                         \
    X(histogramClearCS, "CSMain")                                                                                           \
    X(histogramSetCS, "CSMain")                                                                                             \
    X(luminanceHistogramCS, "CSMain")                                                                                       \
    X(rspModifyCS, "CSMain")                                                                                                \
    X(rspProcessCS, "CSMain")                                                                                               \
    X(rspSmoothNormalCS, "CSMain")                                                                                          \
    X(rspWorldCS, "CSMain")                                                                                                 \
    X(textureCopyPS, "PSMain")                                                                                              \
    X(textureDecodeCS, "CSMain")                                                                                            \
    X(videoInterfacePS, "PSMain")                                                                                           \
    X(videoInterfacePixelPS, "PSMain")                                                                                      \
    X(fbChangesDrawColorPS, "PSMain")                                                                                       \
    X(fbChangesDrawDepthPS, "PSMain")                                                                                       \
    X(renderTargetCopyDepthToColorPS, "PSMain")                                                                             \
    X(renderTargetCopyColorToDepthPS, "PSMain")                                                                             \
    X(postProcessPS, "PSMain")                                                                                              \
    X(rtVisualizationPS, "PSMain")                                                                                          \
    X(rspVertexTestZCS, "CSMain")                                                                                           \
    X(rspVertexTestZMSCS, "CSMain")                                                                                         \
    X(renderTargetCopyDepthToColorMS2PS, "PSMain")                                                                          \
    X(renderTargetCopyDepthToColorMS4PS, "PSMain")                                                                          \
    X(renderTargetCopyDepthToColorMS8PS, "PSMain")                                                                          \
    X(renderTargetCopyColorToDepthMS2PS, "PSMain")                                                                          \
    X(renderTargetCopyColorToDepthMS4PS, "PSMain")                                                                          \
    X(renderTargetCopyColorToDepthMS8PS, "PSMain")                                                                          \
    X(textureCopyMS2PS, "PSMain")                                                                                           \
    X(textureCopyMS4PS, "PSMain")                                                                                           \
    X(textureCopyMS8PS, "PSMain")

// The generated headers, one per shader.
#include "boxFilterCS.hpp"
#include "bicubicScalingCS.hpp"
#include "composePS.hpp"
#include "fbChangesClearCS.hpp"
#include "fbChangesCompareCS.hpp"
#include "fbChangesDrawColorPS.hpp"
#include "fbChangesDrawDepthPS.hpp"
#include "fbChangesFullCS.hpp"
#include "fbReinterpretCS.hpp"
#include "fbWriteColorCS.hpp"
#include "fbWriteDepthCS.hpp"
#include "fbWriteDepthMSCS.hpp"
#include "fullScreenVS.hpp"
#include "histogramAverageCS.hpp"
#include "histogramClearCS.hpp"
#include "histogramSetCS.hpp"
#include "idleCS.hpp"
#include "luminanceHistogramCS.hpp"
#include "postProcessPS.hpp"
#include "renderTargetCopyColorToDepthMS2PS.hpp"
#include "renderTargetCopyColorToDepthMS4PS.hpp"
#include "renderTargetCopyColorToDepthMS8PS.hpp"
#include "renderTargetCopyColorToDepthPS.hpp"
#include "renderTargetCopyDepthToColorMS2PS.hpp"
#include "renderTargetCopyDepthToColorMS4PS.hpp"
#include "renderTargetCopyDepthToColorMS8PS.hpp"
#include "renderTargetCopyDepthToColorPS.hpp"
#include "rspModifyCS.hpp"
#include "rspProcessCS.hpp"
#include "rspSmoothNormalCS.hpp"
#include "rspVertexTestZCS.hpp"
#include "rspVertexTestZMSCS.hpp"
#include "rspWorldCS.hpp"
#include "rtVisualizationPS.hpp"
#include "textureCopyMS2PS.hpp"
#include "textureCopyMS4PS.hpp"
#include "textureCopyMS8PS.hpp"
#include "textureCopyPS.hpp"
#include "textureDecodeCS.hpp"
#include "textureFilterCS.hpp"
#include "videoInterfacePixelPS.hpp"
#include "videoInterfacePS.hpp"

namespace Tessera {

namespace {

// Makes the row from the name alone: boxFilterCS gives the string "boxFilterCS" and the symbols
// boxFilterCSSPIRV, boxFilterCSSPIRVSize, boxFilterCSDXIL and boxFilterCSDXILSize in shaders. All
// four must be declared even in a build without DXIL, or the row does not compile. The comma at
// the end separates the rows. The values follow the order of EmbeddedShader's fields, so
// reordering those fields means changing this macro too.
#define TESSERA_ENTRY(name, entry)                                                                                          \
    EmbeddedShader{#name, shaders::name##SPIRV, shaders::name##SPIRVSize, shaders::name##DXIL, shaders::name##DXILSize, entry},
// Rows stand in the order of the list, so fullScreenVS comes first; the order of the includes has
// no effect.
const EmbeddedShader table[] = {TESSERA_EMBEDDED_SHADERS(TESSERA_ENTRY)};

} // namespace

// Decides by the stored size and not by the pointer, so a DXIL size of 0 reads as no shader. The
// size is written on every path, and callers need not set it beforehand. The returned pointer
// refers to the embedded data, which the caller must not free.
const void* EmbeddedShader::blob(kiln::RenderShaderFormat format, size_t& size) const {
    if (format == kiln::RenderShaderFormat::SPIRV && spirvSize > 0) {
        // In bytes, although the data is an array of 32-bit words: a module of 16 words has size
        // 64.
        size = spirvSize;
        return spirv;
    }
    if (format == kiln::RenderShaderFormat::DXIL && dxilSize > 0) {
        size = dxilSize;
        return dxil;
    }
    // Reached for a format other than these two, and for one of them when its size is 0.
    size = 0;
    return nullptr;
}

// The span refers to the table itself, so nothing is copied and it stays usable as long as the
// table does.
std::span<const EmbeddedShader> embeddedShaders() { return table; }

// Goes through the table in order and returns the first match, so a second row of the same name
// would never be found. The name must not be null, as strcmp reads it directly. The pointer leads
// into the table and is not the caller's to free.
const EmbeddedShader* findEmbeddedShader(const char* name) {
    for (const EmbeddedShader& shader : table) {
        // The match is exact and case matters: "boxFilterCS" is found, while "boxFilter" and
        // "boxfiltercs" give null.
        if (std::strcmp(shader.name, name) == 0) return &shader;
    }
    return nullptr;
}

// One missing shader is enough for a false result, so true means that blob gives data for each row
// in this format. A format that blob does not know fails at the first row.
bool embeddedShadersHold(kiln::RenderShaderFormat format) {
    for (const EmbeddedShader& shader : table) {
        // Needed only because blob reports a size; the answer rests on the returned pointer.
        size_t size = 0;
        if (shader.blob(format, size) == nullptr) return false;
    }
    return true;
}

} // namespace Tessera
