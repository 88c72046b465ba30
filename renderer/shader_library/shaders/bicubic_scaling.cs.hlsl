// Resampling with a bicubic filter: no pass draws it yet, so it copies texel for texel.
#include "n64.hlsli"

struct BicubicCB {
    uint2 InputResolution;
    uint2 OutputResolution;
};
PUSH_CONSTANTS(BicubicCB);
BINDING(1, 0, Texture2D<float4> gInput : register(t1, space0));
BINDING(2, 0, RWTexture2D<float4> gOutput : register(u2, space0));
BINDING(3, 0, SamplerState gSampler : register(s3, space0));

[numthreads(8, 8, 1)]
void CSMain(uint3 id : SV_DispatchThreadID) {
    if (any(id.xy >= gConstants.OutputResolution)) return;
    float2 uv = (float2(id.xy) + 0.5) / float2(gConstants.OutputResolution);
    gOutput[id.xy] = gInput.SampleLevel(gSampler, uv, 0);
}
