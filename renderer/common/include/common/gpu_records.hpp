// The records of the frame's draw data as the shaders read them (little-endian, packed as
// listed); their sizes and offsets are fixed here once.
#pragma once
#include <cstddef>
#include <cstdint>

namespace Tessera {

struct RDPParams {
    float primColor[4];
    float primLOD[2];
    float primDepth[2];
    float envColor[4];
    float fogColor[4];
    float blendColor[4];
    float keyCenter[3];
    float keyScale[3];
    int32_t convertK[6];
};

// The draw's shader description as uploaded: combiner and other-mode words, render flags.
struct RenderParams {
    uint32_t ccL;
    uint32_t ccH;
    uint32_t omL;
    uint32_t omH;
    uint32_t flags;
};

struct RDPTile {
    int32_t fmt;
    int32_t siz;
    int32_t stride;
    int32_t address;
    int32_t palette;
    int32_t masks;
    int32_t maskt;
    float shifts;
    float shiftt;
    float uls;
    float ult;
    float lrs;
    float lrt;
    int32_t cms;
    int32_t cmt;
    uint32_t nativeSampler;
};

struct GPUTile {
    float ulScale[2];
    float tcScale[2];
    uint32_t texelShift[2];
    uint32_t texelMask[2];
    uint32_t textureIndex;
    float textureDimensions[3];
    uint32_t flags;
};

// Per draw instance: where its draw call's records are.
struct RenderIndices {
    uint32_t instanceIndex;
    uint32_t faceIndicesStart;
    uint32_t rdpTileIndex;
    uint32_t rdpTileCount;
    uint32_t highlightColor; // RGBA 32; not 0: the draw is shown in this colour
};

// The frame's constants of the raster shaders.
struct FrameParams {
    uint32_t frameCount;
    uint32_t viewUbershaders; // not 0: pixels of the uber pipelines are tinted
    float ditherNoiseStrength;
};

// One framebuffer pair's constants: its N64 resolution and the scale to the target.
struct FramebufferParams {
    float resolution[2];
    float resolutionScale[2];
    float horizontalMisalignment;
};

// The raster pipelines' push constants.
struct RasterParams {
    uint32_t renderIndex;
    // The draw's horizontal factor on its target: 1, or the narrowing a widescreen pair gives
    // what it keeps at the native aspect ratio (its native pixels are then this much narrower).
    float horizontalFactor = 1.0f;
    uint32_t padding[2];
    float screenScale[2];
    float screenOffset[2];
};

struct RSPViewport {
    float scale[3];
    float translate[3];
};

struct RSPFog {
    float mul;
    float offset;
};

struct RSPLight {
    float posDir[3];
    float col[3];
    float colc[3];
    uint32_t kc;
    uint32_t kl;
    uint32_t kq;
};

struct RSPLookAt {
    float x[3];
    float y[3];
};

// How the frame interpolation treats the transforms of one group (the RSP's matrix-group record).
struct TransformGroup {
    uint32_t id = 0xFFFFFFFFu;
    uint8_t decompose = 1;
    uint8_t pos = 2;
    uint8_t rot = 2;
    uint8_t sca = 2;
    uint8_t skew = 2;
    uint8_t persp = 2;
    uint8_t vert = 0;
    uint8_t tc = 0;
    uint8_t tile = 2;
    uint8_t lookAt = 2;
    uint8_t order = 1;
    uint8_t aspect = 0;
    uint8_t edit = 0;
    friend bool operator==(const TransformGroup&, const TransformGroup&) = default;
};

// Every field's offset, as the raster shaders read them.
static_assert(sizeof(RDPParams) == 128);
static_assert(offsetof(RDPParams, primColor) == 0 && offsetof(RDPParams, primLOD) == 16 && offsetof(RDPParams, primDepth) == 24 &&
              offsetof(RDPParams, envColor) == 32 && offsetof(RDPParams, fogColor) == 48 && offsetof(RDPParams, blendColor) == 64 &&
              offsetof(RDPParams, keyCenter) == 80 && offsetof(RDPParams, keyScale) == 92 && offsetof(RDPParams, convertK) == 104);
static_assert(sizeof(RenderParams) == 20);
static_assert(sizeof(RDPTile) == 64);
static_assert(offsetof(RDPTile, fmt) == 0 && offsetof(RDPTile, siz) == 4 && offsetof(RDPTile, stride) == 8 &&
              offsetof(RDPTile, address) == 12 && offsetof(RDPTile, palette) == 16 && offsetof(RDPTile, masks) == 20 &&
              offsetof(RDPTile, maskt) == 24 && offsetof(RDPTile, shifts) == 28 && offsetof(RDPTile, shiftt) == 32 &&
              offsetof(RDPTile, uls) == 36 && offsetof(RDPTile, ult) == 40 && offsetof(RDPTile, lrs) == 44 &&
              offsetof(RDPTile, lrt) == 48 && offsetof(RDPTile, cms) == 52 && offsetof(RDPTile, cmt) == 56 &&
              offsetof(RDPTile, nativeSampler) == 60);
static_assert(sizeof(GPUTile) == 52 && offsetof(GPUTile, textureIndex) == 32 && offsetof(GPUTile, flags) == 48);
static_assert(sizeof(RenderIndices) == 20 && offsetof(RenderIndices, highlightColor) == 16);
static_assert(sizeof(FrameParams) == 12 && offsetof(FrameParams, ditherNoiseStrength) == 8);
static_assert(sizeof(FramebufferParams) == 20 && offsetof(FramebufferParams, horizontalMisalignment) == 16);
static_assert(sizeof(RasterParams) == 32 && offsetof(RasterParams, horizontalFactor) == 4 && offsetof(RasterParams, screenScale) == 16 &&
              offsetof(RasterParams, screenOffset) == 24);
static_assert(sizeof(RSPViewport) == 24 && sizeof(RSPFog) == 8 && sizeof(RSPLookAt) == 24);
static_assert(sizeof(RSPLight) == 48 && offsetof(RSPLight, colc) == 24 && offsetof(RSPLight, kc) == 36);
static_assert(sizeof(TransformGroup) == 20 && offsetof(TransformGroup, edit) == 16);

} // namespace Tessera
