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
float4 PSMain(float4 position : SV_Position SAMPLE_ARGUMENT, out float depth : SV_Depth) : SV_Target {
    float4 color = LOAD_INPUT(int2(position.xy));
    depth = decodeDepth(encodeColor(color, FMT_RGBA, 2, 0));
    return color;
}
#else
float4 PSMain(float4 position : SV_Position SAMPLE_ARGUMENT) : SV_Target {
    float depth = LOAD_INPUT(int2(position.xy));
    return decodeRGBA16(encodeDepth(depth));
}
#endif
