// The RDP's per-pixel arithmetic in integers: combiner inputs and equation, texel addressing and
// filtering, key, convert, alpha compare and the blender. RASTER.md beside this file states it
// in prose; everything here is exact 8-bit (or 9-bit signed) integer work.
#ifndef RASTER_RDP_HLSLI
#define RASTER_RDP_HLSLI

// Other-mode and flag fields.
uint cycleTypeOf(RenderParams rp) { return (rp.omH >> 20) & 3u; }
bool flagSet(RenderParams rp, uint bit) { return ((rp.flags >> bit) & 1u) != 0; }
static const uint FLAG_RECT = 0;
static const uint FLAG_CULL_FRONT = 2;
static const uint FLAG_SMOOTH_SHADE = 3;
static const uint FLAG_LINEAR_FILTERING = 4;
static const uint FLAG_RAW_TMEM = 8;
static const uint FLAG_USES_TEXTURE0 = 17;
static const uint FLAG_USES_TEXTURE1 = 18;

int byteOf(float c) { return int(floor(saturate(c) * 255.0 + 0.5)); }
int4 bytesOf(float4 c) { return int4(byteOf(c.r), byteOf(c.g), byteOf(c.b), byteOf(c.a)); }
int signExtend9(int v) { return ((v & 0x1FF) ^ 0x100) - 0x100; }

// A 9-bit combiner value as the A, B and D inputs read it: 0x180-0x1FF are negative, 0x100-0x17F
// stay above 255.
int ext9(int raw) {
    raw &= 0x1FF;
    return (raw & 0x180) == 0x180 ? raw - 0x200 : raw;
}
// The final clamp of a 9-bit combiner value to a byte.
int clamp9(int raw) {
    raw &= 0x1FF;
    if ((raw & 0x100) != 0) return (raw & 0x180) == 0x180 ? 0 : 255;
    return raw;
}
// (A - B) * C + D, rounded, as a 9-bit value.
int combineEquation(int a, int b, int c, int d) { return (((a - b) * c + (d << 8) + 0x80) >> 8) & 0x1FF; }

// Unified input codes of one cycle (0 the first cycle, 1 the second).
struct CombinerCodes {
    uint colorA, colorB, colorC, colorD;
    uint alphaA, alphaB, alphaC, alphaD;
};

CombinerCodes combinerCodes(RenderParams rp, uint cycle) {
    uint L = rp.ccL, H = rp.ccH;
    uint ca = cycle == 0 ? (L >> 20) & 15u : (L >> 5) & 15u;
    uint cb = cycle == 0 ? (H >> 28) & 15u : (H >> 24) & 15u;
    uint cc = cycle == 0 ? (L >> 15) & 31u : L & 31u;
    uint cd = cycle == 0 ? (H >> 15) & 7u : (H >> 6) & 7u;
    uint aa = cycle == 0 ? (L >> 12) & 7u : (H >> 21) & 7u;
    uint ab = cycle == 0 ? (H >> 12) & 7u : (H >> 3) & 7u;
    uint ac = cycle == 0 ? (L >> 9) & 7u : (H >> 18) & 7u;
    uint ad = cycle == 0 ? (H >> 9) & 7u : H & 7u;
    CombinerCodes k;
    k.colorA = ca <= 5u ? ca : (ca == 6u ? 19u : (ca == 7u ? 16u : 20u));
    k.colorB = cb <= 6u ? cb : (cb == 7u ? 17u : 20u);
    k.colorC = cc <= 5u ? cc : (cc <= 14u ? cc + 1u : (cc == 15u ? 18u : 20u));
    k.colorD = cd <= 5u ? cd : (cd == 6u ? 19u : 20u);
    k.alphaA = aa <= 5u ? aa : (aa == 6u ? 8u : 9u);
    k.alphaB = ab <= 5u ? ab : (ab == 6u ? 8u : 9u);
    k.alphaC = ac == 0u ? 6u : (ac <= 5u ? ac : (ac == 6u ? 7u : 9u));
    k.alphaD = ad <= 5u ? ad : (ad == 6u ? 8u : 9u);
    return k;
}

// Everything a combiner cycle can read, as bytes (combined values as raw 9-bit words).
struct CombinerInputs {
    int4 combined; // raw 9-bit, colour and alpha
    int4 texel0;
    int4 texel1;
    int4 prim;
    int4 shade;
    int4 env;
    int3 keyCenter;
    int3 keyScale;
    int lodFraction;
    int primLodFraction;
    int noise;
    int k4;
    int k5;
};

// Colour input `code` of channel `ch` (0-2). `forC` reads the combined value signed.
int colorInput(CombinerInputs i, uint code, uint ch, bool forC) {
    switch (code) {
    case 0: return forC ? signExtend9(i.combined[ch]) : ext9(i.combined[ch]);
    case 1: return i.texel0[ch];
    case 2: return i.texel1[ch];
    case 3: return i.prim[ch];
    case 4: return i.shade[ch];
    case 5: return i.env[ch];
    case 6: return i.keyCenter[ch];
    case 7: return i.keyScale[ch];
    case 8: return forC ? signExtend9(i.combined.a) : ext9(i.combined.a);
    case 9: return i.texel0.a;
    case 10: return i.texel1.a;
    case 11: return i.prim.a;
    case 12: return i.shade.a;
    case 13: return i.env.a;
    case 14: return i.lodFraction;
    case 15: return i.primLodFraction;
    case 16: return i.noise;
    case 17: return i.k4;
    case 18: return i.k5;
    case 19: return 256;
    default: return 0;
    }
}

int alphaInput(CombinerInputs i, uint code, bool forC) {
    switch (code) {
    case 0: return forC ? signExtend9(i.combined.a) : ext9(i.combined.a);
    case 1: return i.texel0.a;
    case 2: return i.texel1.a;
    case 3: return i.prim.a;
    case 4: return i.shade.a;
    case 5: return i.env.a;
    case 6: return i.lodFraction;
    case 7: return i.primLodFraction;
    case 8: return 256;
    default: return 0;
    }
}

// One combiner cycle: the raw 9-bit results of the three colour channels and of alpha.
int4 combinerCycle(CombinerInputs i, CombinerCodes k) {
    // Written out per channel: the specialised modules take no loops.
    int4 r;
    r.r = combineEquation(colorInput(i, k.colorA, 0, false), colorInput(i, k.colorB, 0, false), colorInput(i, k.colorC, 0, true),
                          colorInput(i, k.colorD, 0, false));
    r.g = combineEquation(colorInput(i, k.colorA, 1, false), colorInput(i, k.colorB, 1, false), colorInput(i, k.colorC, 1, true),
                          colorInput(i, k.colorD, 1, false));
    r.b = combineEquation(colorInput(i, k.colorA, 2, false), colorInput(i, k.colorB, 2, false), colorInput(i, k.colorC, 2, true),
                          colorInput(i, k.colorD, 2, false));
    r.a = combineEquation(alphaInput(i, k.alphaA, false), alphaInput(i, k.alphaB, false), alphaInput(i, k.alphaC, true),
                          alphaInput(i, k.alphaD, false));
    return r;
}

// Texel convert (YUV to RGB with K0-K3): the texel's r is U, g is V, b is Y.
int4 convertTexel(int4 t, int k0, int k1, int k2, int k3) {
    int u = t.r - 128, v = t.g - 128, y = t.b;
    int r = y + ((k0 * v) >> 7);
    int g = y + ((k1 * u + k2 * v) >> 7);
    int b = y + ((k3 * u) >> 7);
    return int4(clamp(r, 0, 255), clamp(g, 0, 255), clamp(b, 0, 255), t.a);
}

// Key alpha: 255 - |c - centre| * scale per channel, the smallest of the three, at least 0.
int keyAlpha(int3 c, int3 center, int3 scale) {
    int3 d = min(abs(c - center) * scale, int3(255, 255, 255));
    int3 k = int3(255, 255, 255) - d;
    return min(k.r, min(k.g, k.b));
}

// An axis of a tile: clamp to [0, clampMax] when clamped, then mask and mirror.
int tileAxis(int i, int clampMax, int cm, int mask) {
    if ((cm & 2) != 0) i = clamp(i, 0, max(clampMax, 0));
    if (mask != 0) {
        bool mirror = (cm & 1) != 0 && (i & mask) != 0;
        i &= mask - 1;
        if (mirror) i = mask - 1 - i;
    }
    return i;
}

// The 8-bit pixel noise of a frame.
int pixelNoise(uint2 pixel, uint frame) {
    uint h = (pixel.x * 0x8DA6B343u) ^ (pixel.y * 0xD8163841u) ^ (frame * 0xCB1AB31Fu);
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return int(h & 0xFFu);
}

// Blender selectors of cycle c (0 first): P and M 0 combined, 1 memory, 2 blend, 3 fog colour;
// A 0 combined alpha, 1 fog alpha, 2 shade alpha, 3 zero; B 0 one minus A, 1 memory alpha,
// 2 one, 3 zero.
uint4 blenderSelectors(uint omL, uint cycle) {
    uint shift = cycle == 0 ? 2u : 0u;
    return uint4((omL >> (28u + shift)) & 3u, (omL >> (24u + shift)) & 3u, (omL >> (20u + shift)) & 3u, (omL >> (16u + shift)) & 3u);
}

struct BlendInputs {
    int3 blend;
    int3 fog;
    int blendAlpha;
    int fogAlpha;
    int shadeAlpha;
};

int3 blenderColor(uint sel, int3 pixel, BlendInputs b) {
    if (sel == 0u) return pixel;
    if (sel == 2u) return b.blend;
    if (sel == 3u) return b.fog;
    return int3(0, 0, 0); // memory: not read here
}
int blenderA(uint sel, int pixelAlpha, BlendInputs b) {
    if (sel == 0u) return pixelAlpha;
    if (sel == 1u) return b.fogAlpha;
    if (sel == 2u) return b.shadeAlpha;
    return 0;
}
// B for a cycle that does not read memory (memory alpha is full coverage).
int blenderB(uint sel, int a) {
    if (sel == 0u) return 255 - a;
    if (sel == 1u) return 255;
    if (sel == 2u) return 255;
    return 0;
}

// A blender cycle without memory: with B = 1 - A through the RDP's 5-bit factors, otherwise
// (P * A + M * B) / (A + B), truncated, 0 when both factors are 0.
int3 blendCycleNoMemory(uint4 s, int3 pixel, int pixelAlpha, BlendInputs b) {
    int3 p = blenderColor(s.x, pixel, b);
    int3 m = blenderColor(s.z, pixel, b);
    int a = blenderA(s.y, pixelAlpha, b);
    if (s.w == 0u) {
        int a5 = a >> 3;
        int b5 = (~a >> 3) & 31;
        return (p * a5 + m * (b5 + 1)) >> 5;
    }
    int bf = blenderB(s.w, a);
    int sum = a + bf;
    if (sum == 0) return int3(0, 0, 0);
    return min((p * a + m * bf) / sum, int3(255, 255, 255));
}

bool cyclePasses(uint4 s) { return s.y == 3u || s.w == 3u || (s.w == 0u && s.x == s.z); }
bool cycleReadsMemory(uint4 s) { return s.x == 1u || s.z == 1u; }

// What the GPU's blend stage gets: colour C and factor f, the target becoming C * f + D * (1 - f).
struct BlendOutput {
    int3 color;
    int factor; // 0..255
};

// A memory-reading cycle as C and f: memory in M keeps P at factor A; memory in P keeps M at
// factor 1 - A; memory in both keeps the target. B other than 1 - A: A (or 1 - A) is the factor
// all the same, with M * B folded into the colour when P is memory.
BlendOutput blendCycleMemory(uint4 s, int3 pixel, int pixelAlpha, BlendInputs b) {
    BlendOutput o;
    int a = blenderA(s.y, pixelAlpha, b);
    if (s.x == 1u && s.z == 1u) {
        o.color = int3(0, 0, 0);
        o.factor = 0;
    } else if (s.z == 1u) {
        o.color = blenderColor(s.x, pixel, b);
        o.factor = s.y == 3u ? 0 : a;
        if (s.y == 3u) o.color = int3(0, 0, 0);
    } else {
        int3 m = blenderColor(s.z, pixel, b);
        int bf = s.w == 0u ? 255 - a : blenderB(s.w, a);
        o.factor = 255 - a;
        o.color = s.w == 0u ? m : min((m * bf + 127) / 255, int3(255, 255, 255));
    }
    return o;
}

#endif
