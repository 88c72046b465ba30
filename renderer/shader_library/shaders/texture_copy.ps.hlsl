// Copies texels of gInput scrolled by uvScroll; MULTISAMPLE averages the SAMPLE_COUNT samples.
#include "n64.hlsli"

struct TextureCopyCB {
    float2 uvScroll;
    float2 uvScale;
};
PUSH_CONSTANTS(TextureCopyCB);
#ifdef MULTISAMPLE
BINDING(1, 0, Texture2DMS<float4> gInput : register(t1, space0));
#else
BINDING(1, 0, Texture2D<float4> gInput : register(t1, space0));
#endif

float4 PSMain(float4 position : SV_Position, float2 uv : TEXCOORD0) : SV_Target {
    int2 texel = int2(floor(gConstants.uvScroll + uv * gConstants.uvScale));
#ifdef MULTISAMPLE
    float4 sum = float4(0, 0, 0, 0);
    [unroll] for (int s = 0; s < SAMPLE_COUNT; s++) sum += gInput.Load(texel, s);
    return sum / float(SAMPLE_COUNT);
#else
    return gInput.Load(int3(texel, 0));
#endif
}
