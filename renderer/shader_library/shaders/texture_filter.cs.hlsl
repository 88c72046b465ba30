// Texture filtering: no pass runs it yet, so it copies through the nearest sampler.
#include "n64.hlsli"

struct TextureCB {
    uint2 TextureSize;
    float2 TexelSize;
};
PUSH_CONSTANTS(TextureCB);
BINDING(1, 0, Texture2D<float4> gInput : register(t1, space0));
BINDING(2, 0, RWTexture2D<float4> gOutput : register(u2, space0));
BINDING(3, 0, SamplerState gSampler : register(s3, space0));

[numthreads(8, 8, 1)]
void CSMain(uint3 id : SV_DispatchThreadID) {
    if (any(id.xy >= gConstants.TextureSize)) return;
    gOutput[id.xy] = gInput.SampleLevel(gSampler, (float2(id.xy) + 0.5) * gConstants.TexelSize, 0);
}
