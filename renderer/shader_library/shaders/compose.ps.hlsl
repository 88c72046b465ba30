// Composition of the lighting buffers: no pass draws it yet, so it outputs the diffuse buffer.
#include "n64.hlsli"

BINDING(0, 0, SamplerState gSampler : register(s0, space0));
BINDING(2, 0, Texture2D<float4> gDiffuse : register(t2, space0));
BINDING(3, 0, Texture2D<float4> gDirectLight : register(t3, space0));
BINDING(4, 0, Texture2D<float4> gIndirectLight : register(t4, space0));
BINDING(5, 0, Texture2D<float4> gReflection : register(t5, space0));
BINDING(6, 0, Texture2D<float4> gRefraction : register(t6, space0));
BINDING(7, 0, Texture2D<float4> gTransparent : register(t7, space0));

float4 PSMain(float4 position : SV_Position, float2 uv : TEXCOORD0) : SV_Target {
    return gDiffuse.SampleLevel(gSampler, uv, 0);
}
