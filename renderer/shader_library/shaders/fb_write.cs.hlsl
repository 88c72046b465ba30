// Encodes a colour or depth texture into guest framebuffer words (N64 byte order).
// DEPTH reads a depth texture, MULTISAMPLE its first sample.
#include "fb_common.hlsli"

BINDING(1, 0, RWBuffer<uint> gOutput : register(u1, space0));
#if defined(DEPTH) && defined(MULTISAMPLE)
BINDING(0, 1, Texture2DMS<float> gInput : register(t0, space1));
#elif defined(DEPTH)
BINDING(0, 1, Texture2D<float> gInput : register(t0, space1));
#else
BINDING(0, 1, Texture2D<float4> gInput : register(t0, space1));
#endif

uint wordAt(uint2 p) {
#ifdef DEPTH
#ifdef MULTISAMPLE
    float d = gInput.Load(int2(p), 0);
#else
    float d = gInput.Load(int3(p, 0));
#endif
    return encodeDepth(d);
#else
    float4 c = gInput.Load(int3(p, 0));
    uint d = ditherValue(p, gConstants.ditherPattern, gConstants.ditherRandomSeed);
    return encodeColor(c, gConstants.fmt, gConstants.siz, d);
#endif
}

[numthreads(8, 8, 1)]
void CSMain(uint3 id : SV_DispatchThreadID) {
    if (any(id.xy >= gConstants.resolution)) return;
    uint2 p = gConstants.offset + id.xy;
    uint index = p.y * gConstants.resolution.x + p.x;
    if (gConstants.siz == 0) {
        if ((p.x & 1u) != 0) return;
        uint high = wordAt(p) & 15u;
        uint low = p.x + 1 < gConstants.resolution.x ? (wordAt(p + uint2(1, 0)) & 15u) : 0u;
        gOutput[index >> 1] = (high << 4) | low;
        return;
    }
    gOutput[index] = wordToElement(wordAt(p), gConstants.siz);
}
