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
#endif
