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
    uint s = id.x, t = id.y;
    uint fmt = gConstants.fmt, siz = gConstants.siz;
    uint row = gConstants.address * 8u + t * gConstants.stride * 8u;
    uint swap = (t & 1u) != 0 ? 4u : 0u;
    bool palette = gConstants.tlut == 2u || gConstants.tlut == 3u;
    float4 color;
    if (siz == 0) {
        uint b = tmemByte(TMEM, ((row + (s >> 1)) & 0xFFFu) ^ swap);
        uint nibble = (s & 1u) != 0 ? (b & 15u) : (b >> 4);
        color = palette ? paletteColor(TMEM, gConstants.palette * 16u + nibble, gConstants.tlut == 3u)
                        : decodeColor(nibble, fmt, 0);
    } else if (siz == 1) {
        uint b = tmemByte(TMEM, ((row + s) & 0xFFFu) ^ swap);
        color = palette ? paletteColor(TMEM, b, gConstants.tlut == 3u) : decodeColor(b, fmt, 1);
    } else if (siz == 2) {
        uint a = ((row + 2u * s) & 0xFFFu) ^ swap;
        uint w = (tmemByte(TMEM, a) << 8) | tmemByte(TMEM, a + 1u);
        if (fmt == FMT_YUV) {
            uint even = ((row + 2u * (s & ~1u)) & 0xFFFu) ^ swap;
            uint odd = ((row + 2u * (s | 1u)) & 0xFFFu) ^ swap;
            float u = float(tmemByte(TMEM, even)) - 128.0;
            float v = float(tmemByte(TMEM, odd)) - 128.0;
            float y = float(w & 0xFFu);
            color = float4(saturate(float3(y + 1.402 * v, y - 0.344136 * u - 0.714136 * v, y + 1.772 * u) / 255.0), 1.0);
        } else {
            color = decodeColor(w, fmt, 2);
        }
    } else if (fmt == FMT_RGBA) {
        uint a = ((row + 2u * s) & 0x7FFu) ^ swap;
        color = float4(unitByte(tmemByte(TMEM, a)), unitByte(tmemByte(TMEM, a + 1u)), unitByte(tmemByte(TMEM, a | 0x800u)),
                       unitByte(tmemByte(TMEM, (a + 1u) | 0x800u)));
    } else {
        uint a = row + 4u * s;
        uint w = 0;
        for (uint k = 0; k < 4u; k++) w = (w << 8) | tmemByte(TMEM, ((a + k) & 0xFFFu) ^ swap);
        color = decodeColor(w, FMT_RGBA, 3);
    }
    RGBA32[id.xy] = color;
}
