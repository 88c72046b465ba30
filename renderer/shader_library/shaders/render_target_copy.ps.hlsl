// Copies between colour and depth render targets through the 16-bit word the N64 would hold:
// COLOR_TO_DEPTH reads a colour target and writes depth (and the colour), otherwise a depth
// target becomes colour. MULTISAMPLE reads the same sample of a multisampled source.
#include "n64.hlsli"

struct RenderTargetCopyCB {
    uint usesHDR;
};
PUSH_CONSTANTS(RenderTargetCopyCB);
#if defined(COLOR_TO_DEPTH) && defined(MULTISAMPLE)
BINDING(1, 0, Texture2DMS<float4> gInput : register(t1, space0));
#elif defined(COLOR_TO_DEPTH)
BINDING(1, 0, Texture2D<float4> gInput : register(t1, space0));
#elif defined(MULTISAMPLE)
BINDING(1, 0, Texture2DMS<float> gInput : register(t1, space0));
#else
BINDING(1, 0, Texture2D<float> gInput : register(t1, space0));
#endif

#ifdef MULTISAMPLE
#define LOAD_INPUT(p) gInput.Load(int2(p), min(int(sampleIndex), SAMPLE_COUNT - 1))
#define SAMPLE_ARGUMENT , uint sampleIndex : SV_SampleIndex
#else
#define LOAD_INPUT(p) gInput.Load(int3(p, 0))
#define SAMPLE_ARGUMENT
#endif

#ifdef COLOR_TO_DEPTH
float4 PSMain(float4 position : SV_Position, float2 uv : TEXCOORD0 SAMPLE_ARGUMENT, out float depth : SV_Depth) : SV_Target {
    KEEP_TEXCOORD(uv);
    float4 color = LOAD_INPUT(int2(position.xy));
    // High-precision targets give the five bits straight; 8-bit ones through their byte.
    uint3 c5 = gConstants.usesHDR != 0 ? uint3(floor(saturate(color.rgb) * 31.0 + 0.5))
                                       : (uint3(floor(saturate(color.rgb) * 255.0 + 0.5)) >> 3);
    uint word = (c5.r << 11) | (c5.g << 6) | (c5.b << 1) | (color.a >= 0.5 ? 1u : 0u);
    depth = decodeDepth(word);
    return color;
}
#else
float4 PSMain(float4 position : SV_Position, float2 uv : TEXCOORD0 SAMPLE_ARGUMENT) : SV_Target {
    KEEP_TEXCOORD(uv);
    float depth = LOAD_INPUT(int2(position.xy));
    float4 color = decodeRGBA16(encodeDepth(depth));
    // An 8-bit target holds the colour's bytes.
    return gConstants.usesHDR != 0 ? color : floor(color * 255.0 + 0.5) / 255.0;
}
#endif
