// Reading texture memory held as a one-dimensional texture of 32-bit texels (TMEM's 4096 bytes
// as they lie, the first byte in the low 8 bits of texel 0).
#ifndef TMEM_HLSLI
#define TMEM_HLSLI
#include "n64.hlsli"

uint tmemByte(Texture1D<uint> tmem, uint address) {
    address &= 0xFFFu;
    uint word = tmem.Load(int2(address >> 2, 0));
    return (word >> ((address & 3u) * 8u)) & 0xFFu;
}

// A palette entry: each 16-bit entry of the upper half fills one 64-bit word.
float4 paletteColor(Texture1D<uint> tmem, uint index, bool ia16) {
    uint a = 0x800u + 8u * (index & 0xFFu);
    uint entry = (tmemByte(tmem, a) << 8) | tmemByte(tmem, a + 1u);
    return ia16 ? decodeIA16(entry) : decodeRGBA16(entry);
}

// Texel (s, t) of a tile in texture memory: `address` and `stride` in 64-bit words, `tlut` the
// other mode's palette type (2 RGBA 16, 3 IA 16, else none).
float4 tmemTexel(Texture1D<uint> TMEM, uint fmt, uint siz, uint address, uint stride, uint tlut, uint paletteIndex, uint s, uint t) {
    uint row = address * 8u + t * stride * 8u;
    uint swap = (t & 1u) != 0 ? 4u : 0u;
    bool palette = tlut == 2u || tlut == 3u;
    float4 color;
    if (siz == 0) {
        uint b = tmemByte(TMEM, ((row + (s >> 1)) & 0xFFFu) ^ swap);
        uint nibble = (s & 1u) != 0 ? (b & 15u) : (b >> 4);
        color = palette ? paletteColor(TMEM, paletteIndex * 16u + nibble, tlut == 3u)
                        : decodeColor(nibble, fmt, 0);
    } else if (siz == 1) {
        uint b = tmemByte(TMEM, ((row + s) & 0xFFFu) ^ swap);
        color = palette ? paletteColor(TMEM, b, tlut == 3u) : decodeColor(b, fmt, 1);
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
        // Four bytes written out: the raster modules that include this take no loops.
        uint w = (tmemByte(TMEM, (a & 0xFFFu) ^ swap) << 24) | (tmemByte(TMEM, ((a + 1u) & 0xFFFu) ^ swap) << 16) |
                 (tmemByte(TMEM, ((a + 2u) & 0xFFFu) ^ swap) << 8) | tmemByte(TMEM, ((a + 3u) & 0xFFFu) ^ swap);
        color = decodeColor(w, FMT_RGBA, 3);
    }
    return color;
}
#endif
