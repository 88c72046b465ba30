// Scalar model of the audio microcode: each command written out as its formulas, sample by sample.
#include "reference_model.hpp"

#include <algorithm>
#include <cstdint>

namespace reference {
namespace {

struct Model {
    Dmem& d;
    uint8_t* rdram;

    // DMEM, plain big-endian order, addresses wrap to 12 bits.
    uint8_t b(uint32_t a) const { return d.bytes[a & 0xFFF]; }
    void sb(uint32_t a, uint8_t v) { d.bytes[a & 0xFFF] = v; }
    uint16_t hu(uint32_t a) const { return uint16_t(b(a) << 8 | b(a + 1)); }
    int16_t hs(uint32_t a) const { return int16_t(hu(a)); }
    void sh(uint32_t a, int32_t v) {
        sb(a, uint8_t(uint32_t(v) >> 8));
        sb(a + 1, uint8_t(v));
    }
    uint32_t w(uint32_t a) const { return uint32_t(hu(a)) << 16 | hu(a + 2); }
    void sw(uint32_t a, uint32_t v) {
        sh(a, int32_t(v >> 16));
        sh(a + 2, int32_t(v & 0xFFFF));
    }

    // Guest memory: physical byte p at rdram[p ^ 3].
    uint8_t gb(uint32_t p) const { return rdram[(p & 0xFFFFFF) ^ 3]; }
    void gsb(uint32_t p, uint8_t v) { rdram[(p & 0xFFFFFF) ^ 3] = v; }

    void dma_read(uint32_t dmem_address, uint32_t guest, int64_t bytes) {
        uint32_t base = guest & 0xFFFFF8;
        for (int64_t i = 0; i < bytes; ++i) sb(dmem_address + uint32_t(i), gb(base + uint32_t(i)));
    }
    void dma_write(uint32_t dmem_address, uint32_t guest, int64_t bytes) {
        uint32_t base = guest & 0xFFFFF8;
        for (int64_t i = 0; i < bytes; ++i) gsb(base + uint32_t(i), b(dmem_address + uint32_t(i)));
    }

    uint32_t segmented(uint32_t w1) const { return w(0x320 + 4 * (w1 >> 24)) + (w1 & 0xFFFFFF); }

    static int32_t clamp16(int64_t v) { return int32_t(std::clamp<int64_t>(v, -32768, 32767)); }
    static int32_t sat(int32_t v) { return clamp16(v); }
    static int32_t fmul(int32_t a, int32_t bb) { return clamp16((int64_t(a) * bb * 2 + 0x8000) >> 16); }
    static uint16_t low_result(int64_t acc) {
        if (acc >= INT32_MIN && acc <= INT32_MAX) return uint16_t(acc & 0xFFFF);
        return acc > 0 ? 0xFFFF : 0;
    }
    static int32_t high_result(int64_t acc) { return clamp16(acc >> 16); }

    uint16_t in_buf() const { return hu(0x360); }
    uint16_t out_buf() const { return hu(0x362); }
    uint16_t count() const { return hu(0x364); }

    void adpcm(uint32_t w0, uint32_t w1);
    void resample(uint32_t w0, uint32_t w1);
    void env_mixer(uint32_t w0, uint32_t w1);
    void pole_filter(uint32_t w0, uint32_t w1);
    void mixer(uint32_t w0, uint32_t w1);
    void interleave(uint32_t w1);
    uint32_t run();
};

void Model::adpcm(uint32_t w0, uint32_t w1) {
    uint32_t flags = (w0 >> 16) & 0xFF;
    uint32_t state = segmented(w1);
    uint32_t out = out_buf();
    uint32_t in = in_buf();
    for (int i = 0; i < 32; ++i) sb(out + i, 0);
    if (!(flags & 1)) dma_read(out, (flags & 2) ? w(0x370) : state, 32);
    int32_t prev[8];
    for (int i = 0; i < 8; ++i) prev[i] = hs(out + 16 + 2 * i);
    int32_t c4 = hs(0x008), c5 = hs(0x00A);
    int32_t mask[4], mult[4];
    for (int i = 0; i < 4; ++i) {
        mask[i] = hs(0x030 + 2 * i);
        mult[i] = hs(0x038 + 2 * i);
    }
    uint32_t o = out + 32;
    int32_t n = int16_t(count());
    uint32_t last = out;
    while (n > 0) {
        uint8_t header = b(in);
        int scale = header >> 4;
        int p = header & 15;
        int32_t s[16];
        for (int k = 0; k < 16; ++k) {
            int32_t h = hs(in + 1 + 2 * (k / 4));
            int32_t r = int16_t(uint16_t(uint32_t(h & mask[k % 4]) * uint32_t(mult[k % 4])));
            if (scale <= 11) {
                s[k] = int32_t((int64_t(r) * (0x8000 >> (11 - scale))) >> 16);
            } else {
                s[k] = r;
            }
        }
        int32_t c0[8], c1[8];
        for (int i = 0; i < 8; ++i) {
            c0[i] = hs(0x4C0 + 32 * p + 2 * i);
            c1[i] = hs(0x4C0 + 32 * p + 16 + 2 * i);
        }
        for (int g = 0; g < 2; ++g) {
            int32_t l2 = prev[6], l1 = prev[7];
            int32_t outs[8];
            for (int i = 0; i < 8; ++i) {
                uint32_t sum = uint32_t(c0[i] * l2) + uint32_t(c1[i] * l1);
                for (int j = 0; j < i; ++j) sum += uint32_t(c1[i - 1 - j] * s[8 * g + j]);
                sum += uint32_t(c5 * s[8 * g + i]);
                outs[i] = clamp16((int64_t(int32_t(sum)) * c4) >> 16);
            }
            for (int i = 0; i < 8; ++i) {
                sh(o + 16 * g + 2 * i, outs[i]);
                prev[i] = outs[i];
            }
        }
        last = o;
        o += 32;
        in += 9;
        n -= 32;
    }
    dma_write(last, state, 32);
}

void Model::resample(uint32_t w0, uint32_t w1) {
    uint32_t flags = (w0 >> 16) & 0xFF;
    uint32_t pitch = w0 & 0xFFFF;
    uint32_t state = segmented(w1);
    sw(0xFD0, state);
    if (flags & 1) {
        for (int i = 0; i < 10; ++i) sb(0xF90 + i, 0);
    } else {
        dma_read(0xF90, state, 32);
    }
    uint16_t input = in_buf();
    uint16_t start = input;
    if (flags & 2) {
        for (int i = 0; i < 16; ++i) sb(uint16_t(input - 16 + i), b(0xFA0 + i));
        start = uint16_t(input - hu(0xF9A));
    }
    for (int i = 0; i < 8; ++i) sb(uint16_t(start - 8 + i), b(0xF90 + i));
    uint32_t f = hu(0xF98);

    int32_t c40[8], c50s[8], c60[8], c70[8], c80[8], c90[8], ca0[8];
    uint32_t c50u[8];
    for (int i = 0; i < 8; ++i) {
        c40[i] = hs(0x040 + 2 * i);
        c50s[i] = hs(0x050 + 2 * i);
        c50u[i] = hu(0x050 + 2 * i);
        c60[i] = hs(0x060 + 2 * i);
        c70[i] = hu(0x070 + 2 * i);
        c80[i] = hu(0x080 + 2 * i);
        c90[i] = hu(0x090 + 2 * i);
        ca0[i] = hu(0x0A0 + 2 * i);
    }
    int32_t k[8];
    for (int i = 0; i < 8; ++i) k[i] = sat(sat(c40[i] - c50s[i]) - c50s[i]);
    int32_t base = int16_t(uint16_t(start - 8));

    uint32_t out = out_buf();
    int32_t n = int16_t(count());
    bool first = true;
    int32_t i7 = 0;
    uint32_t f7 = 0;
    uint16_t last_a7 = 0;
    do {
        int32_t sums[8];
        int32_t lane_i[8];
        uint32_t lane_f[8];
        for (int i = 0; i < 8; ++i) {
            int64_t acc;
            if (first) {
                acc = int64_t(c50s[i]) * f;
            } else {
                acc = int64_t(c50s[i]) * f7 + int64_t(c50s[i]) * i7 * 65536;
            }
            acc += int64_t(k[i]) * pitch;
            lane_i[i] = high_result(acc);
            acc += int64_t(c50u[i]) * c60[0];
            lane_f[i] = low_result(acc);
            uint16_t a = low_result(int64_t(c50u[i]) * base + int64_t(uint16_t(lane_i[i])) * c60[2]);
            uint32_t t = (lane_f[i] * 64) >> 16;
            uint16_t e = low_result(int64_t(t) * c60[4] + int64_t(c50u[i]) * 0xC0);
            int32_t m[4];
            for (int j = 0; j < 4; ++j) m[j] = fmul(hs(a + 2 * j), hs(e + 2 * j));
            sums[i] = sat(sat(m[0] + m[1]) + sat(m[2] + m[3]));
            if (i == 7) last_a7 = a;
        }
        // Work vector j holds positions j (first half) and j + 4 (second half).
        for (int lane = 0; lane < 8; ++lane) {
            int half = lane < 4 ? 0 : 4;
            int64_t acc = int64_t(c70[lane]) * sums[0 + half] + int64_t(c80[lane]) * sums[1 + half] +
                          int64_t(c90[lane]) * sums[2 + half] + int64_t(ca0[lane]) * sums[3 + half];
            sh(out + 2 * lane, int16_t(low_result(acc)));
        }
        i7 = lane_i[7];
        f7 = lane_f[7];
        first = false;
        out += 16;
        n -= 16;
    } while (n > 0);

    uint16_t p = last_a7;
    for (int i = 0; i < 8; ++i) sb(0xF90 + i, b(uint16_t(p + i)));
    sh(0xF98, int32_t(f7));
    uint32_t t = uint16_t(p + 8 - input) & 0x0F;
    sh(0xF9A, t == 0 ? 0 : int32_t(16 - t));
    for (int i = 0; i < 16; ++i) sb(0xFA0 + i, b(uint16_t(p + 8 - t + i)));
    dma_write(0xF90, w(0xFD0), 32);
}

// One 16.16 volume times a 16.16 rate.
struct Fixed {
    int32_t i;   // signed integer part
    uint32_t f;  // fraction
};

static Fixed times_rate(Fixed v, Fixed r) {
    int64_t partial = int64_t(v.i) * int64_t(r.f) + int64_t(v.f) * r.i + ((int64_t(v.f) * r.f) >> 16);
    int64_t full = int64_t(v.i) * r.i * 65536 + partial;
    return Fixed{Model::high_result(full), Model::low_result(partial)};
}

void Model::env_mixer(uint32_t w0, uint32_t w1) {
    uint32_t flags = (w0 >> 16) & 0xFF;
    bool init = flags & 1, aux = flags & 8;
    uint32_t state = segmented(w1);
    Fixed vol[2][8];
    int32_t params[8];
    if (init) {
        for (int i = 0; i < 8; ++i) params[i] = hu(0x370 + 2 * i);
    } else {
        dma_read(0xF90, state, 80);
        for (int s = 0; s < 2; ++s) {
            for (int l = 0; l < 8; ++l) {
                vol[s][l].i = hs(0xF90 + 32 * s + 2 * l);
                vol[s][l].f = hu(0xF90 + 32 * s + 16 + 2 * l);
            }
        }
        for (int i = 0; i < 8; ++i) params[i] = hu(0xFD0 + 2 * i);
    }
    int32_t target[2] = {params[0], params[3]};
    Fixed rate[2] = {{int16_t(params[1]), uint32_t(params[2])}, {int16_t(params[4]), uint32_t(params[5])}};
    int32_t dry_gain = int16_t(params[6]), wet_gain = int16_t(params[7]);
    int32_t kk = hs(0x00C);

    auto limit = [&](int s) {
        bool rising = rate[s].i >= 1;
        for (int l = 0; l < 8; ++l) {
            if (rising) {
                if (uint16_t(vol[s][l].i) > uint16_t(target[s])) vol[s][l].i = int16_t(target[s]);
            } else {
                if (vol[s][l].i < int16_t(target[s])) vol[s][l].i = int16_t(target[s]);
            }
        }
    };

    if (init) {
        int32_t start[2] = {hs(0x366), hs(0x368)};
        for (int s = 0; s < 2; ++s) {
            Fixed bv{start[s], 0};
            Fixed nv = times_rate(bv, rate[s]);
            int32_t d_int = sat(nv.i - bv.i);
            int64_t d32 = int64_t(d_int) * 65536 + nv.f;
            for (int l = 0; l < 8; ++l) {
                int64_t x = int64_t(hs(0x050 + 2 * l)) * bv.i * 65536 + ((d32 * hu(0x0B0 + 2 * l)) >> 16);
                vol[s][l].i = clamp16(x >> 16);
                vol[s][l].f = uint32_t(x & 0xFFFF);
            }
        }
    }

    uint32_t in = in_buf(), dl = out_buf(), dr = hu(0x36A);
    uint32_t wl = aux ? hu(0x36C) : 0xFE0, wr = aux ? hu(0x36E) : 0xFE0;
    int32_t n = int16_t(count());
    bool first = true;
    while (true) {
        if (!(first && init)) {
            for (int s = 0; s < 2; ++s)
                for (int l = 0; l < 8; ++l) vol[s][l] = times_rate(vol[s][l], rate[s]);
        }
        limit(0);
        limit(1);
        int32_t old_dl[8], old_dr[8], old_wl[8], old_wr[8], x[8];
        for (int l = 0; l < 8; ++l) {
            x[l] = hs(in + 2 * l);
            old_dl[l] = hs(dl + 2 * l);
            old_dr[l] = hs(dr + 2 * l);
            old_wl[l] = hs(wl + 2 * l);
            old_wr[l] = hs(wr + 2 * l);
        }
        auto mix = [&](int32_t old, int32_t sample, int32_t gain) {
            return clamp16((int64_t(old) * kk * 2 + 0x8000 + int64_t(sample) * gain * 2) >> 16);
        };
        int32_t new_dl[8], new_dr[8], new_wl[8], new_wr[8];
        for (int l = 0; l < 8; ++l) {
            int32_t vl = vol[0][l].i, vr = vol[1][l].i;
            new_dl[l] = mix(old_dl[l], x[l], fmul(vl, dry_gain));
            new_wl[l] = mix(old_wl[l], x[l], fmul(vl, wet_gain));
            new_dr[l] = mix(old_dr[l], x[l], fmul(vr, dry_gain));
            new_wr[l] = mix(old_wr[l], x[l], fmul(vr, wet_gain));
        }
        for (int l = 0; l < 8; ++l) sh(dl + 2 * l, new_dl[l]);
        for (int l = 0; l < 8; ++l) sh(dr + 2 * l, new_dr[l]);
        for (int l = 0; l < 8; ++l) sh(wl + 2 * l, new_wl[l]);
        for (int l = 0; l < 8; ++l) sh(wr + 2 * l, new_wr[l]);
        in += 16;
        dl += 16;
        dr += 16;
        if (aux) {
            wl += 16;
            wr += 16;
        }
        n -= 16;
        bool was_init_round = first && init;
        first = false;
        if (was_init_round) continue;
        if (n <= 0) break;
    }
    for (int s = 0; s < 2; ++s) {
        for (int l = 0; l < 8; ++l) {
            sh(0xF90 + 32 * s + 2 * l, vol[s][l].i);
            sh(0xF90 + 32 * s + 16 + 2 * l, int32_t(vol[s][l].f));
        }
    }
    for (int i = 0; i < 8; ++i) sh(0xFD0 + 2 * i, params[i]);
    dma_write(0xF90, state, 80);
}

void Model::pole_filter(uint32_t w0, uint32_t w1) {
    uint32_t n = count();
    if (n == 0) return;
    uint32_t flags = (w0 >> 16) & 0xFF;
    int32_t g = int16_t(w0 & 0xFFFF);
    uint32_t gu = (4 * (w0 & 0xFFFF)) & 0xFFFF;
    uint32_t state = segmented(w1);
    int32_t y2 = 0, y1 = 0;
    if (!(flags & 1)) {
        dma_read(0xF90, state, 8);
        y2 = hs(0xF94);
        y1 = hs(0xF96);
    }
    int32_t c0[8], c1[8], dd[8];
    for (int i = 0; i < 8; ++i) {
        c0[i] = hs(0x4C0 + 2 * i);
        c1[i] = hs(0x4D0 + 2 * i);
        dd[i] = int32_t((int64_t(c1[i]) * gu) >> 16);
    }
    uint32_t in = in_buf(), out = out_buf();
    uint32_t rounds = (n + 15) / 16;
    uint32_t last = out;
    for (uint32_t r = 0; r < rounds; ++r) {
        int32_t x[8], y[8];
        for (int i = 0; i < 8; ++i) x[i] = hs(in + 2 * i);
        for (int i = 0; i < 8; ++i) {
            uint32_t sum = uint32_t(c0[i] * y2) + uint32_t(c1[i] * y1);
            for (int j = 0; j < i; ++j) sum += uint32_t(dd[i - 1 - j] * x[j]);
            sum += uint32_t(g * x[i]);
            y[i] = clamp16(int64_t(int32_t(sum)) >> 14);
        }
        for (int i = 0; i < 8; ++i) sh(out + 2 * i, y[i]);
        y2 = y[6];
        y1 = y[7];
        last = out;
        in += 16;
        out += 16;
    }
    for (int i = 0; i < 8; ++i) sh(0x4D0 + 2 * i, dd[i]);
    dma_write(last + 8, state, 8);
}

void Model::mixer(uint32_t w0, uint32_t w1) {
    uint32_t n = count();
    if (n == 0) return;
    int32_t g = int16_t(w0 & 0xFFFF);
    int32_t c6 = hs(0x00C);
    uint32_t in = (w1 >> 16) + 0x5C0, out = (w1 & 0xFFFF) + 0x5C0;
    uint32_t samples = 16 * ((n + 31) / 32);
    for (uint32_t i = 0; i < samples; ++i) {
        int32_t o = hs(out + 2 * i), x = hs(in + 2 * i);
        sh(out + 2 * i, clamp16((int64_t(o) * c6 * 2 + 0x8000 + int64_t(x) * g * 2) >> 16));
    }
}

void Model::interleave(uint32_t w1) {
    uint32_t n = count();
    if (n == 0) return;
    uint32_t l = (w1 >> 16) + 0x5C0, r = (w1 & 0xFFFF) + 0x5C0, o = out_buf();
    for (uint32_t round = 0; round < (n + 15) / 16; ++round) {
        int32_t ls[8], rs[8];
        for (int k = 0; k < 8; ++k) {
            ls[k] = hs(l + 2 * k);
            rs[k] = hs(r + 2 * k);
        }
        for (int k = 0; k < 8; ++k) {
            sh(o + 4 * k, ls[k]);
            sh(o + 4 * k + 2, rs[k]);
        }
        l += 16;
        r += 16;
        o += 32;
    }
}

uint32_t Model::run() {
    uint32_t list = w(0xFF0);
    int32_t remaining = int32_t(w(0xFF4));
    auto load = [&]() {
        int32_t len = std::min<int32_t>(remaining, 0x140);
        if (len > 0) dma_read(0x380, list, len);
        return len;
    };
    int32_t chunk_left = load();
    sw(0x320, 0);
    uint32_t pos = 0;
    while (true) {
        uint32_t w0 = w(0x380 + pos), w1 = w(0x384 + pos);
        list += 8;
        remaining -= 8;
        chunk_left -= 8;
        pos += 8;
        uint16_t entry = hu(0x010 + 2 * ((w0 >> 24) & 0x7F));
        uint32_t target = (entry & 0xFFF) | 0x1000;
        switch (target) {
        case 0x1470: adpcm(w0, w1); break;
        case 0x11DC: {
            uint32_t n = w1 & 0xFFFF;
            uint32_t a = (w0 & 0xFFFF) + 0x5C0;
            for (uint32_t i = 0; i < 16 * ((n + 15) / 16); ++i) sb(a + i, 0);
            break;
        }
        case 0x1B38: env_mixer(w0, w1); break;
        case 0x1214:
            if (count()) dma_read(in_buf(), segmented(w1), count());
            break;
        case 0x187C: resample(w0, w1); break;
        case 0x1254:
            if (count()) dma_write(out_buf(), segmented(w1), count());
            break;
        case 0x12D0: sw(0x320 + 4 * (w1 >> 24), w1 & 0xFFFFFF); break;
        case 0x12EC:
            if ((w0 >> 16) & 0x08) {
                sh(0x36A, int32_t((w0 & 0xFFFF) + 0x5C0));
                sh(0x36C, int32_t((w1 >> 16) + 0x5C0));
                sh(0x36E, int32_t((w1 & 0xFFFF) + 0x5C0));
            } else {
                sh(0x360, int32_t((w0 & 0xFFFF) + 0x5C0));
                sh(0x362, int32_t((w1 >> 16) + 0x5C0));
                sh(0x364, int32_t(w1 & 0xFFFF));
            }
            break;
        case 0x1328: {
            uint32_t flags = (w0 >> 16) & 0xFF;
            if (flags & 8) {
                sh(0x37C, int32_t(w0 & 0xFFFF));
                sh(0x37E, int32_t(w1 & 0xFFFF));
            } else if (flags & 4) {
                sh((flags & 2) ? 0x366 : 0x368, int32_t(w0 & 0xFFFF));
            } else if (flags & 2) {
                sh(0x370, int32_t(w0 & 0xFFFF));
                sw(0x372, w1);
            } else {
                sh(0x376, int32_t(w0 & 0xFFFF));
                sw(0x378, w1);
            }
            break;
        }
        case 0x140C: {
            uint32_t n = w1 & 0xFFFF;
            uint32_t src = (w0 & 0xFFFF) + 0x5C0, dst = (w1 >> 16) + 0x5C0;
            for (uint32_t k = 0; k < (n + 15) / 16; ++k) {
                uint8_t block[16];
                for (int i = 0; i < 16; ++i) block[i] = b(src + 16 * k + i);
                for (int i = 0; i < 16; ++i) sb(dst + 16 * k + i, block[i]);
            }
            break;
        }
        case 0x1294: dma_read(0x4C0, segmented(w1), w0 & 0xFFFF); break;
        case 0x1E24: mixer(w0, w1); break;
        case 0x138C: interleave(w1); break;
        case 0x170C: pole_filter(w0, w1); break;
        case 0x144C: sw(0x370, segmented(w1)); break;
        case 0x1118:
        case 0x1240:
        case 0x1280:
        case 0x12BC:
        case 0x16F8:
        case 0x1868:
        case 0x1B24:
        case 0x1E10: break;
        default: return 3;
        }
        if (chunk_left > 0) continue;
        if (remaining <= 0) return 1;
        chunk_left = load();
        pos = 0;
    }
}

} // namespace

uint32_t run_task(Dmem& dmem, uint8_t* rdram) {
    Model model{dmem, rdram};
    return model.run();
}

} // namespace reference
