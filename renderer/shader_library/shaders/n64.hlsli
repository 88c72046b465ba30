// Conversions between N64 pixel words and colours shared by the fixed shaders, and the binding
// forms that hold for both shader formats. ARITHMETIC.md beside this file states them in prose.
#ifndef N64_HLSLI
#define N64_HLSLI

// Push constants: a push-constant block on SPIR-V, register b0 of space 0 on DXIL.
#ifdef BRELK_SPIRV
#define PUSH_CONSTANTS(Type) [[vk::push_constant]] ConstantBuffer<Type> gConstants
#else
#define PUSH_CONSTANTS(Type) ConstantBuffer<Type> gConstants : register(b0, space0)
#endif
// Pixel shaders that address texels by position still take the full-screen triangle's
// TEXCOORD0, so that the two stages' interfaces match; this keeps it in the interface (the
// coordinate never leaves [0, 1], so nothing is discarded).
#define KEEP_TEXCOORD(uv) if ((uv).x < -1.0) discard

// A resource at binding b of set s (register space s).
#define BINDING(b, s, reg) [[vk::binding(b, s)]] reg

static const uint FMT_RGBA = 0;
static const uint FMT_YUV = 1;
static const uint FMT_CI = 2;
static const uint FMT_IA = 3;
static const uint FMT_I = 4;
static const uint FMT_DEPTH = 5;

uint swap16(uint v) { return ((v & 0xFFu) << 8) | ((v >> 8) & 0xFFu); }
uint swap32(uint v) { return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24); }

// A formatted-buffer element (little-endian view of N64-order bytes) as the pixel word.
uint elementToWord(uint element, uint siz) {
    if (siz == 2) return swap16(element);
    if (siz == 3) return swap32(element);
    return element;
}
uint wordToElement(uint word, uint siz) { return elementToWord(word, siz); }

float unitByte(uint b) { return float(b) / 255.0; }

float4 decodeRGBA16(uint w) {
    uint3 c = uint3((w >> 11) & 31u, (w >> 6) & 31u, (w >> 1) & 31u);
    c = (c << 3) | (c >> 2);
    return float4(float3(c) / 255.0, (w & 1u) != 0 ? 1.0 : 0.0);
}

float4 decodeIA16(uint w) {
    float i = unitByte((w >> 8) & 255u);
    return float4(i, i, i, unitByte(w & 255u));
}

// A pixel word of any colour format and size to a colour.
float4 decodeColor(uint w, uint fmt, uint siz) {
    if (siz == 3) {
        return float4(unitByte(w >> 24), unitByte((w >> 16) & 255u), unitByte((w >> 8) & 255u), unitByte(w & 255u));
    }
    if (siz == 2) {
        if (fmt == FMT_IA || fmt == FMT_I) return decodeIA16(w);
        return decodeRGBA16(w);
    }
    if (siz == 1) {
        if (fmt == FMT_IA) {
            float i = unitByte((w >> 4) * 17u);
            return float4(i, i, i, unitByte((w & 15u) * 17u));
        }
        float v = unitByte(w & 255u);
        return float4(v, v, v, v);
    }
    if (fmt == FMT_IA) {
        uint i3 = (w >> 1) & 7u;
        float i = unitByte((i3 << 5) | (i3 << 2) | (i3 >> 1));
        return float4(i, i, i, (w & 1u) != 0 ? 1.0 : 0.0);
    }
    float v = unitByte((w & 15u) * 17u);
    return float4(v, v, v, v);
}

// The RDP's 14-bit floating-point depth.
float decodeDepth(uint w) {
    uint e = (w >> 13) & 7u;
    uint m = (w >> 2) & 0x7FFu;
    uint shift = e <= 6u ? 6u - e : 0u;
    uint z = (m << shift) + 0x40000u - (0x40000u >> e);
    return float(z) / 262143.0;
}

uint encodeDepth(float depth) {
    float clamped = clamp(depth, 0.0, 1.0);
    uint z = min(uint(floor(clamped * 262143.0 + 0.5)), 0x3FFFFu);
    uint e = 0;
    [unroll] for (uint k = 0; k < 7u; k++) {
        if (e == k && ((z >> (17u - k)) & 1u) != 0) e = k + 1u;
    }
    uint m = e <= 6u ? ((z >> (6u - e)) & 0x7FFu) : (z & 0x7FFu);
    return (e << 13) | (m << 2);
}

uint unitToByte(float c) { return uint(floor(saturate(c) * 255.0 + 0.5)); }

static const uint MagicSquare[16] = {0, 6, 1, 7, 4, 2, 5, 3, 3, 5, 2, 4, 7, 1, 6, 0};
static const uint BayerMatrix[16] = {0, 4, 1, 5, 6, 2, 7, 3, 1, 5, 0, 4, 7, 3, 6, 2};

uint ditherValue(uint2 pixel, uint pattern, uint seed) {
    uint cell = (pixel.y & 3u) * 4u + (pixel.x & 3u);
    if (pattern == 0u) return MagicSquare[cell];
    if (pattern == 1u) return BayerMatrix[cell];
    if (pattern == 2u) {
        uint h = (pixel.x * 0x8DA6B343u) ^ (pixel.y * 0xD8163841u) ^ (seed * 0xCB1AB31Fu);
        h ^= h >> 15;
        h *= 0x2C1B3C6Du;
        h ^= h >> 12;
        return h & 7u;
    }
    return 0u;
}

// A colour to a pixel word of the format and size; d is the dither value of the pixel.
uint encodeColor(float4 c, uint fmt, uint siz, uint d) {
    uint r = unitToByte(c.r), g = unitToByte(c.g), b = unitToByte(c.b), a = unitToByte(c.a);
    if (fmt == FMT_DEPTH) return encodeDepth(c.r);
    if (siz == 3) return (r << 24) | (g << 16) | (b << 8) | a;
    if (siz == 2) {
        if (fmt == FMT_IA || fmt == FMT_I) return (r << 8) | a;
        uint r5 = min(r + d, 255u) >> 3, g5 = min(g + d, 255u) >> 3, b5 = min(b + d, 255u) >> 3;
        return (r5 << 11) | (g5 << 6) | (b5 << 1) | (a >= 128u ? 1u : 0u);
    }
    if (siz == 1) {
        if (fmt == FMT_IA) return ((r >> 4) << 4) | (a >> 4);
        return r;
    }
    if (fmt == FMT_IA) return ((r >> 5) << 1) | (a >= 128u ? 1u : 0u);
    return r >> 4;
}

// Bits per pixel of a size code.
uint pixelBits(uint siz) { return 4u << siz; }

#endif
