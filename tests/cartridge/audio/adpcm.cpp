// ADPCM encoding: a codebook fitted to each sound and a per-frame search over its predictors and
// the 13 scales that the decoder tells apart.
#include "adpcm.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace brelk::cartridge::audio {
namespace {

// Scales 12 to 15 decode alike (the residual is used unscaled), so 0..12 are the distinct ones.
constexpr int largest_scale = 12;

int16_t clamp16(int64_t v) { return static_cast<int16_t>(std::clamp<int64_t>(v, -32768, 32767)); }

int16_t coefficient(double v) { return clamp16(std::llround(v * adpcm_residual_weight)); }

// The sample of a group the microcode decodes from its prediction sum: the sum wraps at 32 bits
// as its accumulator does, and is then scaled.
int16_t decoded_sample(int64_t sum) {
    const auto wrapped = static_cast<int32_t>(static_cast<uint32_t>(sum));
    return clamp16((static_cast<int64_t>(wrapped) * adpcm_output_scale) >> 16);
}

// The prediction of sample i of a group (before its own residual): the two samples before the
// group and the group's residuals so far.
int64_t prediction(const Predictor& p, int16_t before2, int16_t before1, const int32_t* residuals, int i) {
    int64_t sum = int64_t{p.c0[i]} * before2 + int64_t{p.c1[i]} * before1;
    for (int j = 0; j < i; ++j) sum += int64_t{p.c1[i - 1 - j]} * residuals[j];
    return sum;
}

struct GroupResult {
    int64_t error = 0;
    std::array<int8_t, 8> nibbles{};
    std::array<int16_t, 8> out{};
};

// Encodes eight samples with one predictor and scale: each residual is the nearest nibble that
// takes the prediction to the input.
GroupResult encode_group(const Predictor& p, int scale, int16_t before2, int16_t before1, const int16_t* x) {
    GroupResult r;
    int32_t residuals[8];
    for (int i = 0; i < 8; ++i) {
        const int64_t predicted = prediction(p, before2, before1, residuals, i);
        // The sum that decodes to x[i]: (sum x scale) >> 16 = x[i].
        const double wanted = (static_cast<double>(x[i]) * 65536.0 / adpcm_output_scale - static_cast<double>(predicted)) /
                              adpcm_residual_weight / static_cast<double>(1 << scale);
        const int nibble = static_cast<int>(std::clamp<long long>(std::llround(wanted), -8, 7));
        residuals[i] = nibble * (1 << scale);
        r.nibbles[i] = static_cast<int8_t>(nibble);
        r.out[i] = decoded_sample(predicted + int64_t{adpcm_residual_weight} * residuals[i]);
        const int64_t d = int64_t{r.out[i]} - x[i];
        r.error += d * d;
    }
    return r;
}

} // namespace

Predictor predictor_for(double a1, double a2) {
    Predictor p;
    // Responses of the recursion to each of the two samples before the group.
    double two_before[10] = {1.0, 0.0}, one_before[10] = {0.0, 1.0};
    for (int n = 2; n < 10; ++n) {
        two_before[n] = a1 * two_before[n - 1] + a2 * two_before[n - 2];
        one_before[n] = a1 * one_before[n - 1] + a2 * one_before[n - 2];
    }
    for (int i = 0; i < 8; ++i) {
        p.c0[i] = coefficient(two_before[i + 2]);
        p.c1[i] = coefficient(one_before[i + 2]);
    }
    return p;
}

Codebook design_codebook(std::span<const int16_t> pcm) {
    double r[3] = {};
    for (std::size_t n = 0; n < pcm.size(); ++n) {
        for (std::size_t k = 0; k < 3 && k <= n; ++k) r[k] += static_cast<double>(pcm[n]) * pcm[n - k];
    }
    double a1 = 0.0, a2 = 0.0;
    const double d = r[0] * r[0] - r[1] * r[1];
    if (r[0] > 0.0 && std::abs(d) > 1e-9 * r[0] * r[0]) {
        a1 = (r[1] * r[0] - r[1] * r[2]) / d;
        a2 = (r[0] * r[2] - r[1] * r[1]) / d;
    }
    // Keep the fitted filter well inside stability, so that no coefficient of the eight-sample
    // responses leaves 16 bits.
    a2 = std::clamp(a2, -0.95, 0.95);
    a1 = std::clamp(a1, -(1.0 - a2) * 0.999, (1.0 - a2) * 0.999);
    return {predictor_for(a1, a2), Predictor{}};
}

AdpcmEncoding encode_adpcm(std::span<const int16_t> pcm, const Codebook& book) {
    AdpcmEncoding e;
    const std::size_t frames = (pcm.size() + adpcm_frame_samples - 1) / adpcm_frame_samples;
    e.frames.reserve(frames * adpcm_frame_bytes);
    e.decoded.reserve(frames * adpcm_frame_samples);
    int16_t before2 = 0, before1 = 0;
    for (std::size_t f = 0; f < frames; ++f) {
        int16_t x[16] = {};
        for (std::size_t k = 0; k < adpcm_frame_samples && f * adpcm_frame_samples + k < pcm.size(); ++k) {
            x[k] = pcm[f * adpcm_frame_samples + k];
        }
        int64_t best_error = std::numeric_limits<int64_t>::max();
        GroupResult best[2];
        int best_predictor = 0, best_scale = 0;
        for (std::size_t p = 0; p < book.size(); ++p) {
            for (int scale = 0; scale <= largest_scale; ++scale) {
                const GroupResult first = encode_group(book[p], scale, before2, before1, x);
                const GroupResult second = encode_group(book[p], scale, first.out[6], first.out[7], x + 8);
                if (first.error + second.error < best_error) {
                    best_error = first.error + second.error;
                    best[0] = first;
                    best[1] = second;
                    best_predictor = static_cast<int>(p);
                    best_scale = scale;
                }
            }
        }
        e.frames.push_back(static_cast<uint8_t>(best_scale << 4 | best_predictor));
        for (int g = 0; g < 2; ++g) {
            for (int k = 0; k < 8; k += 2) {
                e.frames.push_back(static_cast<uint8_t>((best[g].nibbles[k] & 0xF) << 4 | (best[g].nibbles[k + 1] & 0xF)));
            }
            e.decoded.insert(e.decoded.end(), best[g].out.begin(), best[g].out.end());
        }
        before2 = best[1].out[6];
        before1 = best[1].out[7];
    }
    return e;
}

void decode_adpcm_frame(const uint8_t* frame, const Codebook& book, int16_t& before2, int16_t& before1,
                        int16_t out[16]) {
    const int scale = std::min(frame[0] >> 4, largest_scale);
    const Predictor& p = book.at(frame[0] & 0x0F);
    for (int g = 0; g < 2; ++g) {
        int32_t residuals[8];
        for (int i = 0; i < 8; ++i) {
            const uint8_t byte = frame[1 + 4 * g + i / 2];
            const int nibble = ((i & 1) == 0 ? byte >> 4 : byte & 0xF);
            residuals[i] = ((nibble ^ 8) - 8) * (1 << scale);
            out[8 * g + i] =
                decoded_sample(prediction(p, before2, before1, residuals, i) + int64_t{adpcm_residual_weight} * residuals[i]);
        }
        before2 = out[8 * g + 6];
        before1 = out[8 * g + 7];
    }
}

} // namespace brelk::cartridge::audio
