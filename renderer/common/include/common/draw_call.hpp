// One draw as the display-list emulation assembles it, and the records it is made of: the RDP's
// combiner, other mode, tile descriptors and texture image, the texture loads recorded between
// draws, and the per-tile record of the workload.
#pragma once
#include <cmath>
#include <cstdint>

#include "common/fixed_point_rect.hpp"
#include "common/gpu_records.hpp"

namespace Tessera {

// The SetCombine command's two words: L the first as received (top byte included), H the second.
struct ColorCombiner {
    uint32_t L = 0;
    uint32_t H = 0;
    friend bool operator==(const ColorCombiner&, const ColorCombiner&) = default;
};

// The SetOtherMode low and high words.
struct OtherMode {
    uint32_t L = 0;
    uint32_t H = 0;
    friend bool operator==(const OtherMode&, const OtherMode&) = default;
};

// A draw's render state as the raster shaders take it.
struct ShaderDescription {
    uint32_t ccL = 0;
    uint32_t ccH = 0;
    uint32_t omL = 0;
    uint32_t omH = 0;
    uint32_t flags = 0;
    // XXH3-64 (seed 0) of the 20 bytes: the raster shader cache's only key.
    uint64_t hash() const;
    friend bool operator==(const ShaderDescription&, const ShaderDescription&) = default;
};
static_assert(sizeof(ShaderDescription) == 20);

struct TileDescriptor {
    uint8_t fmt = 0;
    uint8_t siz = 0;
    uint16_t line = 0;
    uint16_t tmem = 0;
    uint8_t palette = 0;
    uint8_t cms = 0;
    uint8_t cmt = 0;
    uint8_t masks = 0;
    uint8_t maskt = 0;
    uint8_t shifts = 0;
    uint8_t shiftt = 0;
    uint8_t spare = 0;
    uint16_t uls = 0;
    uint16_t ult = 0;
    uint16_t lrs = 0;
    uint16_t lrt = 0;
    friend bool operator==(const TileDescriptor&, const TileDescriptor&) = default;
};
static_assert(sizeof(TileDescriptor) == 22);

// The RDP's texture image: the RDRAM image the next load reads.
struct TextureImage {
    uint32_t address = 0;
    uint8_t fmt = 0;
    uint8_t siz = 0;
    uint16_t width = 0;
    friend bool operator==(const TextureImage&, const TextureImage&) = default;
};
static_assert(sizeof(TextureImage) == 8);

// One texture load as the command recorded it; replayed into TMEM when the frame closes.
struct LoadOperation {
    enum Type : uint32_t { Tile = 0, Block = 1, TLUT = 2 };
    uint32_t type = Tile;
    TileDescriptor tile;       // after the command stored its coordinates
    TextureImage textureImage; // in force when the command arrived
    uint8_t tileIndex = 0;
    uint16_t uls = 0;
    uint16_t ult = 0;
    uint16_t lrs = 0;
    uint16_t lrt = 0; // dxt for a block load
};

// One tile of a draw call in the workload's draw-tile list.
struct DrawCallTile {
    TileDescriptor tile;
    uint64_t textureHash = 0;
    uint16_t sampleWidth = 0;
    uint16_t sampleHeight = 0;
    uint16_t lineWidth = 0;
    uint32_t tlut = 0;
    int32_t minTexcoord[2] = {INT32_MAX, INT32_MAX};
    int32_t maxTexcoord[2] = {INT32_MIN, INT32_MIN};
    uint8_t framebufferTexture = 0;
    uint8_t tileCopyUsed = 0;
    uint16_t tileCopyWidth = 0;
    uint16_t tileCopyHeight = 0;
    uint8_t reinterpret = 0;
    uint8_t tileCopySiz = 0;
    uint8_t tileCopyFmt = 0;
    uint8_t rawTMEM = 0;
    uint8_t valid = 0;

    // A record with every byte zero, as the tile lists grow.
    static DrawCallTile zeroed() {
        DrawCallTile tile;
        tile.minTexcoord[0] = tile.minTexcoord[1] = 0;
        tile.maxTexcoord[0] = tile.maxTexcoord[1] = 0;
        return tile;
    }
};

// What a texture coordinate in texels adds to its tiles' bounds: low s, low t truncated, high s,
// high t ceiled, saturated to the int32 range; nothing (lows INT32_MAX, highs INT32_MIN) for a
// coordinate without numbers.
inline void texelBounds(float s, float t, int32_t (&out)[4]) {
    if (std::isnan(s) || std::isnan(t)) {
        out[0] = out[1] = INT32_MAX;
        out[2] = out[3] = INT32_MIN;
        return;
    }
    out[0] = FixedPointRect::saturated(std::trunc(double(s)));
    out[1] = FixedPointRect::saturated(std::trunc(double(t)));
    out[2] = FixedPointRect::saturated(std::ceil(double(s)));
    out[3] = FixedPointRect::saturated(std::ceil(double(t)));
}

// No origin: an origin of 2048 or more leaves a coordinate where the game put it.
inline constexpr uint16_t NoOrigin = 2048;

struct DrawCall {
    uint32_t reserved = 0;                    // kept at 0 by the emulation
    uint32_t instanceIndex = 0;               // the draw's index in the workload
    uint16_t worldTransformStart = 0xFFFF;    // lowest world transform of its triangles
    uint16_t worldTransformEnd = 0;           // highest
    uint32_t triangleCount = 0;
    FixedPointRect rect;
    int16_t rectDsdx = 0;
    int16_t rectDtdy = 0;
    uint16_t rectLeftOrigin = NoOrigin;
    uint16_t rectRightOrigin = NoOrigin;
    FixedPointRect scissor;
    uint16_t scissorLeftOrigin = NoOrigin;
    uint16_t scissorRightOrigin = NoOrigin;
    ColorCombiner colorCombiner;
    uint32_t otherModeL = 0;
    uint32_t otherModeH = 0;
    RDPParams rdpParams = {};
    uint32_t fillColor = 0;
    uint32_t tileStart = 0;
    uint32_t tileCount = 0;
    uint32_t loadStart = 0;
    uint32_t loadCount = 0;
    // The extended rectangle mode: how the renderer fits the rectangle to a wider screen (0
    // automatically, 1 never, 2 always).
    uint8_t rectAdjustMode = 0;
    uint8_t scissorMode = 0;
    uint8_t textured = 0;      // the RSP's texture switch
    uint8_t textureTile = 0;   // first tile
    uint8_t textureLevels = 0; // tile count (levels + 1)
    uint8_t noNearClipping = 0;
    uint32_t geometryMode = 0;
    uint32_t objectRenderMode = 0;
    uint32_t cullBothMask = 0;
    uint32_t smoothShadingValue = 0;
    uint8_t vertexTestZ = 0;   // extended type: 1 opens a vertex depth-test group, 2 closes it
    uint32_t vertexTestZIndex = 0;
    uint32_t extendedFlags = 0;
    uint32_t attributeChanges = 0; // the change mask at the flush
    // Filled when the frame is closed and by the renderer.
    ShaderDescription shaderDesc;
    // Where the draw's geometry starts in the frame's lists, counted when the frame is closed:
    // the first vertex in rectPositions, rectTexcoords and rectColors (rectangles and RDP
    // triangles), or the first index in faceIndices (viewport projections). Then a per-frame
    // word cleared at the same time.
    uint32_t cpuVertexStart = 0;
    uint32_t faceIndicesStart = 0;
    uint32_t frameWord = 0;
    uint8_t interpolationEnabled = 1;
    uint32_t highlightColor = 0;
};

} // namespace Tessera
