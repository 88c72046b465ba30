// The N64 image into the window, with the VI gamma. PIXEL_SCALING keeps texels sharp and blends
// only across their edges (antialiased pixel scaling).
#include "n64.hlsli"

struct VideoInterfaceCB {
    float2 videoResolution;
    float2 textureResolution;
    float gamma;
};
PUSH_CONSTANTS(VideoInterfaceCB);
BINDING(1, 0, Texture2D<float4> gInput : register(t1, space0));
BINDING(2, 0, SamplerState gSampler : register(s2, space0));

float4 PSMain(float4 position : SV_Position, float2 uv : TEXCOORD0) : SV_Target {
    float2 coordinate = uv * gConstants.videoResolution / gConstants.textureResolution;
#ifdef PIXEL_SCALING
    float2 p = coordinate * gConstants.textureResolution;
    float2 screenPerTexel = 1.0 / max(fwidth(p), float2(1e-6, 1e-6));
    float2 f = frac(p) - 0.5;
    float2 sharp = floor(p) + 0.5 + clamp(f * screenPerTexel, -0.5, 0.5);
    coordinate = sharp / gConstants.textureResolution;
#endif
    float3 rgb = gInput.SampleLevel(gSampler, coordinate, 0).rgb;
    return float4(pow(max(rgb, 0.0), gConstants.gamma), 1.0);
}
