// Records of the RSP vertex passes, as the draw data lays them out.
#ifndef RSP_HLSLI
#define RSP_HLSLI
#include "n64.hlsli"

struct RSPViewport {
    float3 scale;
    float3 translate;
};
struct RSPFog {
    float mul;
    float offset;
};
struct RSPLight {
    float3 posDir;
    float3 col;
    float3 colc;
    uint kc;
    uint kl;
    uint kq;
};
struct RSPLookAt {
    float3 x;
    float3 y;
};

// Row vector times row-major matrix.
float4 transformRow(float4 v, float4x4 m) { return mul(v, m); }
#endif
