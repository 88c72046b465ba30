// The luminance histogram passes: no pass runs them yet, so each does the least its outputs
// need. One of AVERAGE, CLEAR, SET or BIN selects the entry.
#include "n64.hlsli"

#if defined(AVERAGE)
struct HistogramAverageCB {
    uint pixelCount;
    float minLuminance;
    float luminanceRange;
    float timeDelta;
    float tau;
};
PUSH_CONSTANTS(HistogramAverageCB);
BINDING(1, 0, ByteAddressBuffer LuminanceHistogram : register(t1, space0));
BINDING(2, 0, RWTexture2D<float> LuminanceOutput : register(u2, space0));
[numthreads(8, 8, 1)]
void CSMain(uint3 id : SV_DispatchThreadID) {
    if (any(id.xy != 0)) return;
    LuminanceOutput[uint2(0, 0)] = gConstants.minLuminance + float(LuminanceHistogram.Load(0)) * 0.0;
}
#elif defined(CLEAR)
BINDING(0, 0, RWByteAddressBuffer LuminanceHistogram : register(u0, space0));
[numthreads(8, 8, 1)]
void CSMain(uint3 id : SV_DispatchThreadID) {
    if (id.y == 0 && id.x < 256) LuminanceHistogram.Store(id.x * 4, 0);
}
#elif defined(SET)
struct HistogramSetCB {
    float luminanceValue;
};
PUSH_CONSTANTS(HistogramSetCB);
BINDING(1, 0, RWTexture2D<float> LuminanceOutput : register(u1, space0));
[numthreads(1, 1, 1)]
void CSMain() { LuminanceOutput[uint2(0, 0)] = gConstants.luminanceValue; }
#else
struct LuminanceHistogramCB {
    uint inputWidth;
    uint inputHeight;
    float minLuminance;
    float oneOverLuminanceRange;
};
PUSH_CONSTANTS(LuminanceHistogramCB);
BINDING(1, 0, Texture2D<float4> HDRTexture : register(t1, space0));
BINDING(2, 0, RWByteAddressBuffer LuminanceHistogram : register(u2, space0));
[numthreads(8, 8, 1)]
void CSMain(uint3 id : SV_DispatchThreadID) {
    if (id.x >= gConstants.inputWidth || id.y >= gConstants.inputHeight) return;
    float3 rgb = HDRTexture.Load(int3(id.xy, 0)).rgb;
    float l = saturate((dot(rgb, float3(0.2126, 0.7152, 0.0722)) - gConstants.minLuminance) * gConstants.oneOverLuminanceRange);
    uint ignored;
    LuminanceHistogram.InterlockedAdd(uint(l * 255.0) * 4u, 1u, ignored);
}
#endif
