// Decodes guest framebuffer words into the change textures; with COMPARE, marks and counts the
// pixels that differ from the previous upload.
#include "fb_common.hlsli"

BINDING(1, 0, Buffer<uint> gNewInput : register(t1, space0));
BINDING(2, 0, Buffer<uint> gCurInput : register(t2, space0));
BINDING(3, 0, RWStructuredBuffer<uint> gOutputCount : register(u3, space0));
BINDING(0, 1, RWTexture2D<float4> gOutputChangeColor : register(u0, space1));
BINDING(1, 1, RWTexture2D<float4> gOutputChangeDepth : register(u1, space1));
BINDING(2, 1, RWTexture2D<uint> gOutputChangeBoolean : register(u2, space1));

uint pixelWord(Buffer<uint> source, uint index, uint siz) {
    if (siz == 0) {
        uint b = source[index >> 1];
        return (index & 1u) != 0 ? (b & 15u) : ((b >> 4) & 15u);
    }
    return elementToWord(source[index], siz);
}

[numthreads(8, 8, 1)]
void CSMain(uint3 id : SV_DispatchThreadID) {
    if (any(id.xy >= gConstants.resolution)) return;
    uint2 p = gConstants.offset + id.xy;
    uint index = p.y * gConstants.resolution.x + p.x;
    uint word = pixelWord(gNewInput, index, gConstants.siz);
    if (gConstants.fmt == FMT_DEPTH) {
        gOutputChangeDepth[id.xy] = float4(decodeDepth(word), 0.0, 0.0, 1.0);
    } else {
        gOutputChangeColor[id.xy] = decodeColor(word, gConstants.fmt, gConstants.siz);
    }
#ifdef COMPARE
    bool changed = word != pixelWord(gCurInput, index, gConstants.siz);
    gOutputChangeBoolean[id.xy] = changed ? 1u : 0u;
    if (changed) InterlockedAdd(gOutputCount[0], 1u);
#else
    gOutputChangeBoolean[id.xy] = 1u;
#endif
}
