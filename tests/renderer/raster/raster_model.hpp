// A CPU model of one raster pixel, written from renderer/shaders/RASTER.md: tile addressing and
// filtering, the combiner, key, coverage, alpha compare, the blender and the GPU's blend of the
// result into the target. Integer work throughout, so that it can agree with the GPU exactly.
#pragma once
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "texture_decode_model.hpp"

namespace raster_model {

using Bytes = std::array<int, 4>; // r, g, b, a

inline int toByte(float x) { return int(std::floor(std::clamp(x, 0.0f, 1.0f) * 255.0f + 0.5f)); }

struct Texture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba; // row-major, 4 bytes a texel
    // Does no bounds check, so x and y must already lie inside the texture; wrapAxis() limits them
    // only when the tile clamps or has a mask.
    Bytes at(int x, int y) const {
        const uint8_t* t = &rgba[size_t(y * width + x) * 4];
        return {t[0], t[1], t[2], t[3]};
    }
};

// Either texture or tmem has to be set before texel() runs; when both are, tmem wins.
struct Tile {
    const Texture* texture = nullptr;
    // Raw TMEM instead of the texture: the decoder and the tile's place in texture memory.
    const texture_model::Decoder* tmem = nullptr;
    texture_model::Tile tmemTile;
    // Multiplies the coordinate before the tile origin is subtracted, and shiftS also scales the
    // level-of-detail figure in pixel().
    float shiftS = 1, shiftT = 1;
    int uls = 0, ult = 0, lrs = 0, lrt = 0; // 10.2
    // Bit 0 mirrors and bit 1 clamps, see wrapAxis().
    int cms = 0, cmt = 0;
    // Has to be a power of two, because wrapAxis() uses mask - 1 as a bit mask and mask itself as
    // the mirror bit.
    int maskS = 0, maskT = 0; // 1 << mask, or 0
};

struct Draw {
    uint32_t ccL = 0, ccH = 0, omL = 0, omH = 0, flags = 0;
    Bytes prim{}, env{}, blend{}, fog{}, shade{};
    int primLodFraction = 0;
    int keyCenter[3] = {}, keyScale[3] = {};
    // The first four feed the texel conversion in pixel(), the last two are combiner inputs.
    int k[6] = {}; // sign-extended convert constants
    // With level of detail on, consecutive entries act as successive levels, each half the scale
    // of the one before.
    std::vector<Tile> tiles;
    uint32_t frame = 0;
    float texelsPerPixel = 1; // the rectangle's texture-coordinate step per target pixel
    float resolutionScale = 1; // target pixels per native pixel
};

// count must stay below 32, or the shift is undefined.
inline int bits(uint32_t word, int low, int count) { return int((word >> low) & ((1u << count) - 1)); }
// Two's complement on 9 bits: 255 stays 255, 256 becomes -256 and 0x1FF becomes -1.
inline int sext9(int v) { v &= 0x1FF; return v >= 256 ? v - 512 : v; }

// Clamping comes before masking, so a clamped index is still wrapped. With mask 32 and mirroring,
// i = 33 has the mirror bit set, masks to 1 and flips to 30; i = -1 masks to 31 and flips to 0.
inline int wrapAxis(int i, int lr, int ul, int cm, int mask) {
    // The inner max keeps the upper bound from dropping below 0, which std::clamp does not allow.
    if (cm & 2) i = std::clamp(i, 0, std::max(0, (lr >> 2) - (ul >> 2)));
    if (mask != 0) {
        const bool mirrored = (cm & 1) && (i & mask);
        i &= mask - 1;
        if (mirrored) i = mask - 1 - i;
    }
    return i;
}

inline Bytes texel(const Tile& t, int s, int u) {
    s = wrapAxis(s, t.lrs, t.uls, t.cms, t.maskS);
    u = wrapAxis(u, t.lrt, t.ult, t.cmt, t.maskT);
    if (t.tmem != nullptr) {
        const texture_model::Color c = t.tmem->texel(t.tmemTile, uint32_t(s), uint32_t(u));
        // The decoder yields floats; rounding them to bytes here gives the filter the same integer
        // input on both paths.
        return {toByte(c[0]), toByte(c[1]), toByte(c[2]), toByte(c[3])};
    }
    return t.texture->at(s, u);
}

// A tile at the texture coordinate (texels before the shift).
inline Bytes sample(const Draw& d, const Tile& t, float u, float v, bool filtered) {
    const float s = u * t.shiftS, tt = v * t.shiftT;
    const int os = t.uls >> 2, ot = t.ult >> 2;
    // floor rather than a plain cast, so that coordinates below zero keep stepping evenly: -0.25
    // goes to texel -1, not 0.
    if (!filtered) return texel(t, int(std::floor(s)) - os, int(std::floor(tt)) - ot);
    const float fs = s, ft = tt;
    const int bs = int(std::floor(fs)) - os, bt = int(std::floor(ft)) - ot;
    // Fractions in 1/32 texel, 0 to 31; 0.75 becomes 24.
    const int xs = int(std::floor((fs - std::floor(fs)) * 32.0f)), xt = int(std::floor((ft - std::floor(ft)) * 32.0f));
    const Bytes a = texel(t, bs, bt), b = texel(t, bs + 1, bt), c = texel(t, bs, bt + 1), e = texel(t, bs + 1, bt + 1);
    Bytes r{};
    for (int ch = 0; ch < 4; ch++) {
        // The flag picks four-texel bilinear; otherwise three texels of the triangle holding the
        // point are used.
        if (d.flags & (1u << 4)) {
            // Adding 16 before the shift rounds to nearest: from 0 to 100 at xs = 8 gives 816 >> 5
            // = 25. Each row is rounded before the vertical step, so merging the steps would
            // change some results.
            const int top = a[ch] + (((b[ch] - a[ch]) * xs + 16) >> 5);
            const int bottom = c[ch] + (((e[ch] - c[ch]) * xs + 16) >> 5);
            r[ch] = top + (((bottom - top) * xt + 16) >> 5);
        } else if (xs + xt < 32) {
            r[ch] = a[ch] + (((b[ch] - a[ch]) * xs + (c[ch] - a[ch]) * xt + 16) >> 5);
        } else {
            // The lower right triangle is measured back from e, hence the weights 32 - xs toward c
            // and 32 - xt toward b. On the diagonal both formulas weigh b by xs and c by xt, so
            // there is no seam.
            r[ch] = e[ch] + (((c[ch] - e[ch]) * (32 - xs) + (b[ch] - e[ch]) * (32 - xt) + 16) >> 5);
        }
    }
    return r;
}

// Depends on nothing but its arguments, so a pixel repeats exactly for the same frame. Unsigned
// arithmetic makes the overflow well defined, and the shifts fold high bits into the low 8 that
// callers keep.
inline uint32_t noiseHash(uint32_t x, uint32_t y, uint32_t frame) {
    uint32_t h = (x * 0x8DA6B343u) ^ (y * 0xD8163841u) ^ (frame * 0xCB1AB31Fu);
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return h;
}

// combined holds the raw 9-bit result of the first cycle, not a clamped byte, and stays zero
// unless there are two cycles.
struct Inputs {
    Bytes combined{}, t0{}, t1{};
    int lodFraction = 0, noise = 0;
};

// Combined as A, B, D reads it, and as C.
inline int asABD(int raw) { raw &= 0x1FF; return (raw & 0x180) == 0x180 ? raw - 512 : raw; }

// Takes the unified codes that cycle() produces, not the raw register fields. Flag c marks the C
// operand, which matters only for the combined value: 0x17F reads as 383 in A, B and D but as -129
// in C.
inline int colorCode(const Draw& d, const Inputs& in, int code, int ch, bool c) {
    switch (code) {
    case 0: return c ? sext9(in.combined[ch]) : asABD(in.combined[ch]);
    case 1: return in.t0[ch];
    case 2: return in.t1[ch];
    case 3: return d.prim[ch];
    case 4: return d.shade[ch];
    case 5: return d.env[ch];
    case 6: return d.keyCenter[ch];
    case 7: return d.keyScale[ch];
    case 8: return c ? sext9(in.combined[3]) : asABD(in.combined[3]);
    case 9: return in.t0[3];
    case 10: return in.t1[3];
    case 11: return d.prim[3];
    case 12: return d.shade[3];
    case 13: return d.env[3];
    case 14: return in.lodFraction;
    case 15: return d.primLodFraction;
    case 16: return in.noise;
    case 17: return d.k[4];
    case 18: return d.k[5];
    // One in the combiner's scale, where equation() divides by 256.
    case 19: return 256;
    default: return 0;
    }
}

// Same scheme as colorCode() with its own numbering; code 9 falls to the default and reads as
// zero.
inline int alphaCode(const Draw& d, const Inputs& in, int code, bool c) {
    switch (code) {
    case 0: return c ? sext9(in.combined[3]) : asABD(in.combined[3]);
    case 1: return in.t0[3];
    case 2: return in.t1[3];
    case 3: return d.prim[3];
    case 4: return d.shade[3];
    case 5: return d.env[3];
    case 6: return in.lodFraction;
    case 7: return d.primLodFraction;
    case 8: return 256;
    default: return 0;
    }
}

// Rounded 8-bit fixed point: a = 255, b = 0, c = 128, dd = 0 gives 32768 >> 8 = 128. The result is
// cut to 9 bits, so -1 is stored as 0x1FF and is only resolved by asABD(), sext9() or clampRaw().
inline int equation(int a, int b, int c, int dd) { return (((a - b) * c + (dd << 8) + 0x80) >> 8) & 0x1FF; }

// e chooses between the two sets of selector fields. A single-cycle draw uses the second set, so
// pixel() calls this with e = 1 in either case.
inline Bytes cycle(const Draw& d, const Inputs& in, int e) {
    const uint32_t L = d.ccL, H = d.ccH;
    int ca = e == 0 ? bits(L, 20, 4) : bits(L, 5, 4);
    int cb = e == 0 ? bits(H, 28, 4) : bits(H, 24, 4);
    int cc = e == 0 ? bits(L, 15, 5) : bits(L, 0, 5);
    int cd = e == 0 ? bits(H, 15, 3) : bits(H, 6, 3);
    int aa = e == 0 ? bits(L, 12, 3) : bits(H, 21, 3);
    int ab = e == 0 ? bits(H, 12, 3) : bits(H, 3, 3);
    int ac = e == 0 ? bits(L, 9, 3) : bits(H, 18, 3);
    int ad = e == 0 ? bits(H, 9, 3) : bits(H, 0, 3);
    // C numbers its inputs differently from A and B: field 6 is the key scale, 7 the combined
    // alpha and 15 the last convert constant.
    static const int cTable[16] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14, 15, 18};
    // Fields beyond the listed inputs map to 20, which colorCode() reads as zero.
    ca = ca <= 5 ? ca : ca == 6 ? 19 : ca == 7 ? 16 : 20;
    cb = cb <= 6 ? cb : cb == 7 ? 17 : 20;
    cc = cc < 16 ? cTable[cc] : 20;
    cd = cd <= 5 ? cd : cd == 6 ? 19 : 20;
    auto alphaABD = [](int v) { return v <= 5 ? v : v == 6 ? 8 : 9; };
    aa = alphaABD(aa);
    ab = alphaABD(ab);
    ad = alphaABD(ad);
    // Alpha C has no combined input: field 0 means the LOD fraction and field 6 the primitive one.
    ac = ac == 0 ? 6 : ac <= 5 ? ac : ac == 6 ? 7 : 9;
    Bytes r{};
    for (int ch = 0; ch < 3; ch++) {
        r[ch] = equation(colorCode(d, in, ca, ch, false), colorCode(d, in, cb, ch, false), colorCode(d, in, cc, ch, true),
                         colorCode(d, in, cd, ch, false));
    }
    r[3] = equation(alphaCode(d, in, aa, false), alphaCode(d, in, ab, false), alphaCode(d, in, ac, true), alphaCode(d, in, ad, false));
    return r;
}

// Splits the 9-bit range: 0 to 255 pass, 256 to 383 are overflow and give 255, 384 to 511 are
// negatives and give 0.
inline int clampRaw(int r) {
    r &= 0x1FF;
    if (!(r & 0x100)) return r;
    return (r & 0x180) == 0x180 ? 0 : 255;
}

struct Selectors {
    int p, a, m, b;
};
// The first cycle's fields sit two bits above the second's.
inline Selectors selectors(uint32_t omL, int c) {
    const int shift = c == 0 ? 2 : 0;
    return {bits(omL, 28 + shift, 2), bits(omL, 24 + shift, 2), bits(omL, 20 + shift, 2), bits(omL, 16 + shift, 2)};
}

// Selector 1 means the target's colour, which only the GPU blend can supply; it yields black here,
// and pixel() expresses it through the blend factor instead.
inline std::array<int, 3> blenderColor(const Draw& d, int sel, const std::array<int, 3>& pixel) {
    if (sel == 0) return pixel;
    if (sel == 2) return {d.blend[0], d.blend[1], d.blend[2]};
    if (sel == 3) return {d.fog[0], d.fog[1], d.fog[2]};
    return {0, 0, 0};
}
inline int blenderA(const Draw& d, int sel, int alpha) { return sel == 0 ? alpha : sel == 1 ? d.fog[3] : sel == 2 ? d.shade[3] : 0; }

inline std::array<int, 3> noMemory(const Draw& d, Selectors s, const std::array<int, 3>& pixel, int alpha) {
    const auto p = blenderColor(d, s.p, pixel), m = blenderColor(d, s.m, pixel);
    const int a = blenderA(d, s.a, alpha);
    std::array<int, 3> r{};
    for (int ch = 0; ch < 3; ch++) {
        if (s.b == 0) {
            // The weights a5 and b5 + 1 add up to 32, so equal p and m come through unchanged.
            const int a5 = a >> 3, b5 = (~a >> 3) & 31;
            r[ch] = (p[ch] * a5 + m[ch] * (b5 + 1)) >> 5;
        } else {
            const int b = s.b == 3 ? 0 : 255;
            // Dividing by the weight sum normalises the mix; the test covers both weights being
            // zero.
            r[ch] = a + b == 0 ? 0 : std::min((p[ch] * a + m[ch] * b) / (a + b), 255);
        }
    }
    return r;
}

// Decides from the mode bits alone, never from pixel values, whether GPU blending is on for the
// draw.
inline bool pipelineBlends(const Draw& d) {
    const int cycles = bits(d.omH, 20, 2);
    if (cycles >= 2) return false;
    const bool force = d.omL & (1u << 14);
    const Selectors f = selectors(d.omL, 0), s = selectors(d.omL, 1);
    // The target counts as read only if its weight is not the constant zero that selector 3 stands
    // for.
    auto reads = [](Selectors x) { return (x.p == 1 && x.a != 3) || (x.m == 1 && x.b != 3); };
    if (cycles == 1 && (force ? reads(s) : s.p == 1)) return true;
    if (cycles == 0 && !force) return f.p == 1;
    return reads(f);
}

// The target's new byte with C blended at factor f over D, as lavapipe's 8-bit blend rounds:
// each product rounded to the nearest byte, the sum saturated.
inline int unormProduct(int a, int b) {
    // Division by 255 through shifts: 255 * 200 + 128 = 51128, then (51128 + 199) >> 8 = 200.
    const int t = a * b + 0x80;
    return (t + (t >> 8)) >> 8;
}
inline int gpuBlend(int c, int f, int dst) { return std::min(255, unormProduct(c, f) + unormProduct(dst, 255 - f)); }

// The pixel at N64 pixel (x, y), texture coordinate (u, v), over the target bytes `target`;
// nothing when discarded.
inline std::optional<Bytes> pixel(const Draw& d, int x, int y, float u, float v, const Bytes& target) {
    const int cycles = bits(d.omH, 20, 2);
    const bool filtered = cycles != 2 && bits(d.omH, 12, 2) != 0;
    Inputs in;
    const size_t count = d.tiles.size();
    size_t first = 0;
    if ((d.omH & (1u << 16)) && count >= 2 && cycles != 2) {
        const float lod = d.texelsPerPixel * d.tiles[0].shiftS;
        if (lod >= 1.0f) {
            // Stopping at count - 2 keeps a next level for tile1. A lod of 3 with three tiles
            // gives level 1 and a fraction of 3 / 2 - 1 = 0.5, stored as 128.
            const size_t level = std::min(size_t(std::floor(std::log2(lod))), count - 2);
            in.lodFraction = toByte(lod / std::exp2(float(level)) - 1.0f);
            first = level;
        }
    }
    // With no tiles both pointers stay null and the texels stay zero; with no following tile,
    // tile1 repeats tile0.
    const Tile* tile0 = count > 0 ? &d.tiles[first] : nullptr;
    const Tile* tile1 = count > first + 1 ? &d.tiles[first + 1] : tile0;
    // Filtering at a higher resolution samples where the RDP does for the native pixel's part.
    if (filtered) {
        // No shift at scale 1; at scale 2 with half a texel per pixel it is 0.25 texel.
        u -= 0.5f * (d.resolutionScale - 1.0f) * d.texelsPerPixel;
        v -= 0.5f * (d.resolutionScale - 1.0f) * d.texelsPerPixel;
    }
    // Mode 2 returns this texel directly, so it is sampled whatever the flag says.
    if (tile0 && ((d.flags >> 17) & 1 || cycles == 2)) in.t0 = sample(d, *tile0, u, v, filtered);
    if (tile1 && ((d.flags >> 18) & 1)) in.t1 = sample(d, *tile1, u, v, filtered);
    const bool compare = d.omL & 1;
    if (cycles == 2) {
        if (compare && in.t0[3] == 0) return std::nullopt;
        return in.t0;
    }
    // Red and green hold chroma centred on 128 and blue holds luma; a constant of 128 means 1.0
    // because of the shift by 7. Alpha passes through.
    auto convert = [&](Bytes t) {
        const int cu = t[0] - 128, cv = t[1] - 128, cy = t[2];
        return Bytes{std::clamp(cy + ((d.k[0] * cv) >> 7), 0, 255), std::clamp(cy + ((d.k[1] * cu + d.k[2] * cv) >> 7), 0, 255),
                     std::clamp(cy + ((d.k[3] * cu) >> 7), 0, 255), t[3]};
    };
    if (!(d.omH & (1u << 11))) in.t0 = convert(in.t0);
    if (!(d.omH & (1u << 10))) in.t1 = convert(in.t1);
    in.noise = int(noiseHash(uint32_t(x), uint32_t(y), d.frame) & 255);
    // Needs the converted texels and the noise already in place, and must precede the second
    // cycle, which may read combined.
    if (cycles == 1) in.combined = cycle(d, in, 0);
    const Bytes raw = cycle(d, in, 1);
    std::array<int, 3> color = {clampRaw(raw[0]), clampRaw(raw[1]), clampRaw(raw[2])};
    int alpha = clampRaw(raw[3]);
    // The channel farthest from the key centre after scaling decides: a distance of 10 at scale 10
    // gives 255 - 100 = 155. This replaces the combiner's alpha before the tests below.
    if (d.omH & (1u << 8)) {
        int key = 255;
        for (int ch = 0; ch < 3; ch++) key = std::min(key, 255 - std::min(std::abs(color[ch] - d.keyCenter[ch]) * d.keyScale[ch], 255));
        alpha = key;
    }
    if ((d.omL & (1u << 12)) && alpha < 32) return std::nullopt;
    // Comes before the compare, which therefore sees 255.
    if ((d.omL & (1u << 13)) && !(d.omL & (1u << 12))) alpha = 255;
    if (compare) {
        // The altered frame value gives a threshold pattern separate from the combiner's noise.
        // Alpha equal to the threshold passes.
        const int threshold = (d.omL & 2) ? int(noiseHash(uint32_t(x), uint32_t(y), d.frame ^ 0x5A5A5A5Au) & 255) : d.blend[3];
        if (alpha < threshold) return std::nullopt;
    }

    // Blender.
    const bool force = d.omL & (1u << 14);
    const bool two = cycles == 1;
    const Selectors s0 = selectors(d.omL, 0), s1 = selectors(d.omL, 1);
    std::array<int, 3> c{};
    // f is the weight of c against the target: 255 replaces it, 0 leaves it, and then the black in
    // c does not matter.
    int f = 255;
    if (two && force && bits(d.flags, 5, 2) != 0) {
        c = blenderColor(d, s0.p, color);
        // The target factors of both cycles are folded into one, rounded: 128 and 128 give 16511 /
        // 255 = 64.
        f = (blenderA(d, s0.a, alpha) * blenderA(d, s1.a, alpha) + 127) / 255;
    } else {
        // The first cycle's output becomes the pixel colour that the second cycle selects from.
        if (two) color = noMemory(d, s0, color, alpha);
        const Selectors s = two ? s1 : s0;
        if (!force) {
            if (s.p == 1) f = 0;
            else c = blenderColor(d, s.p, color);
        } else if ((s.p == 1 && s.a != 3) || (s.m == 1 && s.b != 3)) {
            const int a = blenderA(d, s.a, alpha);
            if (s.p == 1 && s.m == 1) {
                f = 0;
            } else if (s.m == 1) {
                if (s.a == 3) f = 0;
                else c = blenderColor(d, s.p, color), f = a;
            } else {
                // Here the target is p with weight a, so the source side gets 255 - a: an a of 64
                // gives f = 191.
                const auto m = blenderColor(d, s.m, color);
                const int b = s.b == 0 ? 255 - a : s.b == 3 ? 0 : 255;
                f = 255 - a;
                for (int ch = 0; ch < 3; ch++) c[ch] = s.b == 0 ? m[ch] : std::min((m[ch] * b + 127) / 255, 255);
            }
        } else {
            c = noMemory(d, s, color, alpha);
        }
    }
    // With blending off the GPU writes c as it is, so a computed factor must not apply.
    if (!pipelineBlends(d)) f = 255;
    Bytes out{};
    for (int ch = 0; ch < 3; ch++) out[ch] = f == 255 ? c[ch] : gpuBlend(c[ch], f, target[ch]);
    // Bit 8 adds alpha to the target's, saturating, so 200 + 100 stores 255; otherwise alpha
    // overwrites it.
    out[3] = (d.omL & (1u << 8)) ? std::min(target[3] + alpha, 255) : alpha;
    return out;
}

} // namespace raster_model
