// World-space positions, normals and velocities of the frame's vertices, blended by the weights.
#include "rsp.hlsli"

struct RSPWorldCB {
    uint vertexStart;
    uint vertexCount;
    float prevFrameWeight;
    float curFrameWeight;
};
PUSH_CONSTANTS(RSPWorldCB);
BINDING(1, 0, Buffer<float> srcPos : register(t1, space0));
BINDING(2, 0, Buffer<float> srcVel : register(t2, space0));
BINDING(3, 0, Buffer<int> srcNorm : register(t3, space0));
BINDING(4, 0, Buffer<uint> srcIndices : register(t4, space0));
BINDING(5, 0, StructuredBuffer<float4x4> worldMats : register(t5, space0));
BINDING(6, 0, StructuredBuffer<float4x4> invTWorldMats : register(t6, space0));
BINDING(7, 0, StructuredBuffer<float4x4> prevWorldMats : register(t7, space0));
BINDING(8, 0, RWStructuredBuffer<float4> dstPos : register(u8, space0));
BINDING(9, 0, RWStructuredBuffer<float4> dstNorm : register(u9, space0));
BINDING(10, 0, RWStructuredBuffer<float4> dstVel : register(u10, space0));

[numthreads(64, 1, 1)]
void CSMain(uint3 id : SV_DispatchThreadID) {
    if (id.x >= gConstants.vertexCount) return;
    uint v = gConstants.vertexStart + id.x;
    uint m = srcIndices[v];
    float3 p = float3(srcPos[3 * v], srcPos[3 * v + 1], srcPos[3 * v + 2]);
    float3 vel = float3(srcVel[3 * v], srcVel[3 * v + 1], srcVel[3 * v + 2]);
    float3 n = float3(srcNorm[4 * v], srcNorm[4 * v + 1], srcNorm[4 * v + 2]);
    float4 pos = transformRow(float4(p - vel * (1.0 - gConstants.curFrameWeight), 1.0), worldMats[m]);
    float4 prev = transformRow(float4(p - vel * (1.0 - gConstants.prevFrameWeight), 1.0), prevWorldMats[m]);
    float4 normal = float4(0, 0, 0, 1);
    if (any(n != 0.0)) normal = float4(normalize(transformRow(float4(n, 0.0), invTWorldMats[m]).xyz), 1.0);
    dstPos[v] = pos;
    dstNorm[v] = normal;
    dstVel[v] = pos - prev;
}
