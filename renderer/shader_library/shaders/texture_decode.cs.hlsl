// Decodes a tile of texture memory into RGBA texels.
#include "tmem.hlsli"

struct TextureDecodeCB {
    uint2 Resolution;
    uint fmt;
    uint siz;
    uint address;
    uint stride;
    uint tlut;
    uint palette;
};
PUSH_CONSTANTS(TextureDecodeCB);
BINDING(1, 0, Texture1D<uint> TMEM : register(t1, space0));
BINDING(2, 0, RWTexture2D<float4> RGBA32 : register(u2, space0));

[numthreads(8, 8, 1)]
void CSMain(uint3 id : SV_DispatchThreadID) {
    if (any(id.xy >= gConstants.Resolution)) return;
    float4 color = tmemTexel(TMEM, gConstants.fmt, gConstants.siz, gConstants.address, gConstants.stride, gConstants.tlut,
                             gConstants.palette, id.x, id.y);
    RGBA32[id.xy] = color;
}
