// The records the raster shaders read, laid out as the renderer uploads them (gpu_records.hpp
// holds the C++ side). Only 4-byte members where the C++ layout packs a float3 or ends on an odd
// word, so that the structured-buffer layout and the C++ one agree.
#ifndef RASTER_RECORDS_HLSLI
#define RASTER_RECORDS_HLSLI

struct RenderParams {
    uint ccL;
    uint ccH;
    uint omL;
    uint omH;
    uint flags;
};

struct RDPParams {
    float4 primColor;
    float2 primLOD;   // x: LOD fraction in [0, 1], y: minimum level
    float2 primDepth; // x: depth in [0, 1], y: its delta
    float4 envColor;
    float4 fogColor;
    float4 blendColor;
    float keyCenterR;
    float keyCenterG;
    float keyCenterB;
    float keyScaleR;
    float keyScaleG;
    float keyScaleB;
    int convertK0;
    int convertK1;
    int convertK2;
    int convertK3;
    int convertK4;
    int convertK5;
};

struct RDPTile {
    int fmt;
    int siz;
    int stride;
    int address;
    int palette;
    int masks; // 1 << mask, or 0 without a mask
    int maskt;
    float shifts; // the shift as a scale
    float shiftt;
    float uls; // 10.2 fixed point as floats
    float ult;
    float lrs;
    float lrt;
    int cms; // bit 0 mirror, bit 1 clamp
    int cmt;
    uint nativeSampler;
};

struct GPUTile {
    float ulScaleS;
    float ulScaleT;
    float tcScaleS;
    float tcScaleT;
    uint texelShiftS;
    uint texelShiftT;
    uint texelMaskS;
    uint texelMaskT;
    uint textureIndex;
    float textureWidth;
    float textureHeight;
    float textureDepth;
    uint flags; // bit 3: the tile samples beyond what its texture holds; read raw TMEM
};

struct RenderIndices {
    uint instanceIndex;
    uint faceIndicesStart;
    uint rdpTileIndex;
    uint rdpTileCount;
    uint highlightColor;
};

struct FrameParams {
    uint frameCount;
    uint viewUbershaders;
    float ditherNoiseStrength;
};

struct FramebufferParams {
    float2 resolution;
    float2 resolutionScale;
    float horizontalMisalignment;
};

struct RasterParams {
    uint renderIndex;
    float horizontalFactor;
    uint padding1;
    uint padding2;
    float2 screenScale;
    float2 screenOffset;
};

#endif
