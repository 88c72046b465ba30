// The game's sample compression: 4-bit ADPCM in 9-byte frames of 16 samples with a second-order
// predictor codebook, encoded here the way the game's sound tools do it, against the decoder
// that the audio microcode runs.
#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace brelk::cartridge::audio {

// The two constants of the microcode data that the decoder scales by: a sample is
// (sum x output scale) >> 16 of a sum whose residual weight is 1.0 in 5.11 fixed point, so
// that the codebook's coefficients are 5.11 values too.
constexpr int16_t adpcm_output_scale = 0x0020;
constexpr int16_t adpcm_residual_weight = 0x0800;
constexpr uint32_t adpcm_frame_samples = 16;
constexpr uint32_t adpcm_frame_bytes = 9;
constexpr uint32_t adpcm_order = 2;

// One predictor: for each sample of a group of eight, its weight of the sample two before the
// group (c0) and of the sample just before it (c1); c1 also weighs the group's own residuals.
struct Predictor {
    std::array<int16_t, 8> c0{}, c1{};
};
using Codebook = std::vector<Predictor>;

// The predictor of x[n] = a1 x[n-1] + a2 x[n-2] over a group of eight.
Predictor predictor_for(double a1, double a2);

// A codebook for one sound: a second-order fit of the whole sample (its autocorrelation), and a
// predictor of nothing for the frames the fit serves badly (attacks, noise).
Codebook design_codebook(std::span<const int16_t> pcm);

struct AdpcmEncoding {
    std::vector<uint8_t> frames;   // 9 bytes per 16 samples; a partial last frame is padded with silence
    std::vector<int16_t> decoded;  // what the microcode decodes the frames to, sample for sample
};
// Encodes each frame with the predictor and scale whose decoded frame is closest to the input.
AdpcmEncoding encode_adpcm(std::span<const int16_t> pcm, const Codebook& book);

// Decodes one frame as the microcode does; `before2` and `before1` are the two samples before
// it and become the frame's last two.
void decode_adpcm_frame(const uint8_t* frame, const Codebook& book, int16_t& before2, int16_t& before1,
                        int16_t out[16]);

} // namespace brelk::cartridge::audio
