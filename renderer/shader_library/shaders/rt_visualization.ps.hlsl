// Visualisation of the ray-tracing buffers: no pass draws it yet, so it shows the diffuse buffer
// or nothing, by visualizationMode.
#include "n64.hlsli"
#include "raytracing_params.hlsli"

BINDING(25, 0, ConstantBuffer<RaytracingParams> RtParams : register(b25, space0));
BINDING(49, 0, RWTexture2D<float4> gDiffuse : register(u49, space0));

float4 PSMain(float4 position : SV_Position, float2 uv : TEXCOORD0) : SV_Target {
    KEEP_TEXCOORD(uv);
    if (RtParams.visualizationMode == 0) return float4(0, 0, 0, 0);
    return gDiffuse[uint2(position.xy)];
}
