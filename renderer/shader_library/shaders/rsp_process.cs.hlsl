// The RSP's per-vertex work: screen positions, lighting, fog and texture coordinates.
#include "rsp.hlsli"

struct RSPProcessCB {
    uint vertexStart;
    uint vertexCount;
    float prevFrameWeight;
    float curFrameWeight;
};
PUSH_CONSTANTS(RSPProcessCB);
BINDING(1, 0, Buffer<float> srcPos : register(t1, space0));
BINDING(2, 0, Buffer<float> srcVel : register(t2, space0));
BINDING(3, 0, Buffer<float> srcTc : register(t3, space0));
BINDING(4, 0, Buffer<float> srcTcVel : register(t4, space0));
BINDING(5, 0, Buffer<uint> srcCol : register(t5, space0));
BINDING(6, 0, Buffer<int> srcNorm : register(t6, space0));
BINDING(7, 0, Buffer<uint> srcViewProjIndices : register(t7, space0));
BINDING(8, 0, Buffer<uint> srcWorldIndices : register(t8, space0));
BINDING(9, 0, Buffer<uint> srcFogIndices : register(t9, space0));
BINDING(10, 0, Buffer<uint> srcLightIndices : register(t10, space0));
BINDING(11, 0, Buffer<uint> srcLightCounts : register(t11, space0));
BINDING(12, 0, Buffer<uint> srcLookAtIndices : register(t12, space0));
BINDING(13, 0, StructuredBuffer<RSPViewport> rspViewportVector : register(t13, space0));
BINDING(14, 0, StructuredBuffer<RSPFog> rspFogVector : register(t14, space0));
BINDING(15, 0, StructuredBuffer<RSPLight> rspLightVector : register(t15, space0));
BINDING(16, 0, StructuredBuffer<RSPLookAt> rspLookAtVector : register(t16, space0));
BINDING(17, 0, StructuredBuffer<float4x4> viewProjTransforms : register(t17, space0));
BINDING(18, 0, StructuredBuffer<float4x4> worldTransforms : register(t18, space0));
BINDING(19, 0, RWStructuredBuffer<float4> dstPos : register(u19, space0));
BINDING(20, 0, RWStructuredBuffer<float2> dstTc : register(u20, space0));
BINDING(21, 0, RWStructuredBuffer<float4> dstCol : register(u21, space0));

float3 normalizeOrZero(float3 v) {
    float length2 = dot(v, v);
    return length2 > 0.0 ? v * rsqrt(length2) : float3(0, 0, 0);
}

[numthreads(64, 1, 1)]
void CSMain(uint3 id : SV_DispatchThreadID) {
    if (id.x >= gConstants.vertexCount) return;
    uint v = gConstants.vertexStart + id.x;
    float k = 1.0 - gConstants.curFrameWeight;
    float3 p = float3(srcPos[3 * v], srcPos[3 * v + 1], srcPos[3 * v + 2]) -
               float3(srcVel[3 * v], srcVel[3 * v + 1], srcVel[3 * v + 2]) * k;
    uint viewProj = srcViewProjIndices[v];
    float4x4 world = worldTransforms[srcWorldIndices[v]];
    float4 worldPos = transformRow(float4(p, 1.0), world);
    float4 clip = transformRow(worldPos, viewProjTransforms[viewProj]);
    RSPViewport viewport = rspViewportVector[viewProj];
    float3 ndc = clip.xyz / clip.w;
    float3 scale = viewportScale(viewport), translate = viewportTranslate(viewport);
    dstPos[v] = float4(ndc.x * scale.x + translate.x, -ndc.y * scale.y + translate.y, ndc.z * scale.z + translate.z, clip.w);

    float4 color = float4(srcCol[4 * v], srcCol[4 * v + 1], srcCol[4 * v + 2], srcCol[4 * v + 3]) / 255.0;
    float3 normal = normalizeOrZero(
        transformRow(float4(float(srcNorm[4 * v]), float(srcNorm[4 * v + 1]), float(srcNorm[4 * v + 2]), 0.0), world).xyz);
    uint lightCount = srcLightCounts[v];
    if (lightCount > 0) {
        uint first = srcLightIndices[v];
        float3 rgb = lightColor(rspLightVector[first + lightCount - 1]);
        for (uint j = 0; j + 1 < lightCount; j++) {
            RSPLight light = rspLightVector[first + j];
            if (light.kc == 0) {
                rgb += lightColor(light) * max(0.0, dot(normal, normalizeOrZero(lightPosDir(light))));
            } else {
                float3 toLight = lightPosDir(light) - worldPos.xyz;
                float d = length(toLight);
                float attenuation = min(1.0, 4.0 / (float(light.kc) + float(light.kl) * d / 8.0 + float(light.kq) * d * d / 512.0));
                rgb += lightColor(light) * max(0.0, dot(normal, normalizeOrZero(toLight))) * attenuation;
            }
        }
        color.rgb = saturate(rgb);
    }
    uint fog = srcFogIndices[v];
    if (fog > 0) {
        RSPFog f = rspFogVector[fog - 1];
        color.a = clip.w > 0.0 ? clamp(ndc.z * f.mul + f.offset, 0.0, 255.0) / 255.0 : 0.0;
    }
    dstCol[v] = color;

    float2 tc = float2(srcTc[2 * v], srcTc[2 * v + 1]);
    uint lookAt = srcLookAtIndices[v];
    if (lookAt == 0) {
        dstTc[v] = tc - float2(srcTcVel[2 * v], srcTcVel[2 * v + 1]) * k;
    } else {
        RSPLookAt look = rspLookAtVector[(lookAt - 1) >> 2];
        float2 d = clamp(float2(dot(normal, lookAtX(look)), dot(normal, lookAtY(look))), -1.0, 1.0);
        float2 u = ((lookAt - 1) & 2) != 0 ? 1.0 - acos(d) / 3.14159265 : d * 0.5 + 0.5;
        dstTc[v] = u * tc / 64.0;
    }
}
