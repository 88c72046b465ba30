// Records of the RSP vertex passes, as the draw data lays them out.
#ifndef RSP_HLSLI
#define RSP_HLSLI
#include "n64.hlsli"

// The draw data stores matrices by rows; without this the buffers' matrices would load
// transposed (HLSL packs them by columns by default).
#pragma pack_matrix(row_major)

// Scalar fields only: a float3 member would be aligned to 16 bytes in the Vulkan layout of a
// structured buffer, while the draw data packs these records tightly (24, 8, 48 and 24 bytes).
struct RSPViewport {
    float scaleX, scaleY, scaleZ;
    float translateX, translateY, translateZ;
};
struct RSPFog {
    float mul;
    float offset;
};
struct RSPLight {
    float posDirX, posDirY, posDirZ;
    float colR, colG, colB;
    float colcR, colcG, colcB;
    uint kc;
    uint kl;
    uint kq;
};
struct RSPLookAt {
    float xX, xY, xZ;
    float yX, yY, yZ;
};

float3 viewportScale(RSPViewport v) { return float3(v.scaleX, v.scaleY, v.scaleZ); }
float3 viewportTranslate(RSPViewport v) { return float3(v.translateX, v.translateY, v.translateZ); }
float3 lightPosDir(RSPLight l) { return float3(l.posDirX, l.posDirY, l.posDirZ); }
float3 lightColor(RSPLight l) { return float3(l.colR, l.colG, l.colB); }
float3 lookAtX(RSPLookAt l) { return float3(l.xX, l.xY, l.xZ); }
float3 lookAtY(RSPLookAt l) { return float3(l.yX, l.yY, l.yZ); }

// Row vector times row-major matrix.
float4 transformRow(float4 v, float4x4 m) { return mul(v, m); }
#endif
