// Reads a tile copy as the pixels of another format and size, optionally through a palette.
#include "tmem.hlsli"

struct FbReinterpretCB {
    uint2 resolution;
    float sampleScale;
    uint srcSiz;
    uint srcFmt;
    uint dstSiz;
    uint dstFmt;
    uint tlutFormat;
    uint ditherPattern;
    uint ditherRandomSeed;
    uint2 ditherOffset;
    uint usesHDR;
};
PUSH_CONSTANTS(FbReinterpretCB);
BINDING(1, 0, Texture2D<float4> gInputColor : register(t1, space0));
BINDING(2, 0, Texture1D<uint> gInputTLUT : register(t2, space0));
BINDING(3, 0, RWTexture2D<float4> gOutput : register(u3, space0));

uint sourceWord(uint2 p) {
    float4 c = gInputColor.Load(int3(p, 0));
    uint d = ditherValue(p + gConstants.ditherOffset, gConstants.ditherPattern, gConstants.ditherRandomSeed);
    return encodeColor(c, gConstants.srcFmt, gConstants.srcSiz, d);
}

[numthreads(8, 8, 1)]
void CSMain(uint3 id : SV_DispatchThreadID) {
    if (any(id.xy >= gConstants.resolution)) return;
    uint s = pixelBits(gConstants.srcSiz), d = pixelBits(gConstants.dstSiz);
    uint word = 0;
    if (d >= s) {
        // Several source pixels, most significant first.
        uint count = d / s;
        uint mask = s >= 32u ? 0xFFFFFFFFu : ((1u << s) - 1u);
        uint first = id.x * count;
        word = sourceWord(uint2(first, id.y)) & mask;
        for (uint k = 1; k < count; k++) {
            word = (word << s) | (sourceWord(uint2(first + k, id.y)) & mask);
        }
    } else {
        // Part of one source pixel.
        uint bit = id.x * d;
        uint source = sourceWord(uint2(bit / s, id.y));
        uint shift = s - (bit % s) - d;
        word = (source >> shift) & ((1u << d) - 1u);
    }
    float4 color;
    if (gConstants.tlutFormat != 0 && gConstants.dstSiz <= 1) {
        uint type = gConstants.tlutFormat - 1u;
        if (type > 3u) type >>= 14;
        color = paletteColor(gInputTLUT, word, type == 3u);
    } else {
        color = decodeColor(word, gConstants.dstFmt, gConstants.dstSiz);
    }
    gOutput[id.xy] = color;
}
