// Post-processing: no pass draws it yet, so it outputs its input.
#include "n64.hlsli"
#include "raytracing_params.hlsli"

BINDING(0, 0, ConstantBuffer<RaytracingParams> RtParams : register(b0, space0));
BINDING(1, 0, Texture2D<float4> gInput : register(t1, space0));
BINDING(2, 0, Texture2D<float4> gFlow : register(t2, space0));
BINDING(3, 0, Texture2D<float4> gLumaAvg : register(t3, space0));
BINDING(4, 0, SamplerState gSampler : register(s4, space0));

float4 PSMain(float4 position : SV_Position, float2 uv : TEXCOORD0) : SV_Target {
    return gInput.SampleLevel(gSampler, uv, 0) * RtParams.tonemapExposure;
}
