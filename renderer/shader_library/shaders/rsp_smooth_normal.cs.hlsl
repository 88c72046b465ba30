// Smoothed normals of faces: no pass runs it yet, so it writes the up vector.
#include "n64.hlsli"

struct RSPSmoothNormalCB {
    uint indexStart;
    uint indexCount;
};
PUSH_CONSTANTS(RSPSmoothNormalCB);
BINDING(1, 0, StructuredBuffer<float4> srcWorldPos : register(t1, space0));
BINDING(2, 0, StructuredBuffer<uint> srcCol : register(t2, space0));
BINDING(3, 0, StructuredBuffer<uint> srcFaceIndices : register(t3, space0));
BINDING(4, 0, RWStructuredBuffer<float4> dstWorldNorm : register(u4, space0));

[numthreads(64, 1, 1)]
void CSMain(uint3 id : SV_DispatchThreadID) {
    if (id.x >= gConstants.indexCount) return;
    dstWorldNorm[srcFaceIndices[gConstants.indexStart + id.x]] = float4(0, 1, 0, 0);
}
