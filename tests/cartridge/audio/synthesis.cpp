// Synthesis of the cartridge's samples.
#include "synthesis.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace brelk::cartridge::audio {
namespace {

// Builds sounds as vectors of doubles at the output rate and turns them into 16-bit samples at the
// end. Generators such as harmonics, glide and noise return a new signal; low_pass, high_pass,
// shape and scale_to rework one in place, and spoken_line chains several of them into a voice. No
// state outlives a call, so equal arguments and seeds give equal signals. Intermediate sums may
// pass the nominal range, which scale_to or the clamp in to_pcm brings back.
constexpr double two_pi = 2.0 * std::numbers::pi;

// A 32-bit linear congruential generator, as small sound tools use for noise.
struct NoiseGenerator {
    uint32_t state;
    // The unsigned state wraps modulo 2^32; read as signed and divided by 2^31 it gives values
    // from -1 up to just below 1.
    double next() {
        state = state * 1664525u + 1013904223u;
        return static_cast<double>(static_cast<int32_t>(state)) / 2147483648.0;
    }
};

// Vowel resonances (first and second formant, Hz) of the lines' voice.
struct Vowel {
    double f1, f2;
};
constexpr Vowel vowels[] = {{730, 1090}, {530, 1840}, {270, 2290}, {570, 840}, {300, 870}, {660, 1720}, {490, 1350}};

} // namespace

std::size_t samples_of(double seconds) { return static_cast<std::size_t>(std::lround(seconds * sample_rate)); }
Signal silence(double seconds) { return Signal(samples_of(seconds), 0.0); }

// The phase counts periods, not radians: 0.25 starts the fundamental at its peak and the second
// harmonic at a zero crossing.
Signal harmonics(std::size_t length, double period, const std::vector<double>& levels, double phase) {
    Signal s(length);
    for (std::size_t n = 0; n < length; ++n) {
        double v = 0.0;
        for (std::size_t h = 0; h < levels.size(); ++h) {
            v += levels[h] * std::sin(two_pi * static_cast<double>(h + 1) * (static_cast<double>(n) / period + phase));
        }
        s[n] = v;
    }
    return s;
}

Signal glide(std::size_t length, double from_hz, double to_hz, const std::vector<double>& levels) {
    Signal s(length);
    double phase = 0.0;
    for (std::size_t n = 0; n < length; ++n) {
        // Runs from 0 to exactly 1 on the last sample; a single sample takes 0 instead of dividing
        // by zero.
        const double t = length > 1 ? static_cast<double>(n) / static_cast<double>(length - 1) : 0.0;
        // Equal times give equal ratios: from 200 to 800 Hz the middle is at 400. Both frequencies
        // must be positive.
        const double hz = from_hz * std::pow(to_hz / from_hz, t);
        double v = 0.0;
        for (std::size_t h = 0; h < levels.size(); ++h) v += levels[h] * std::sin(two_pi * static_cast<double>(h + 1) * phase);
        s[n] = v;
        // Summing the phase keeps the wave continuous while the frequency moves; dropping whole
        // cycles changes nothing for whole-numbered harmonics.
        phase += hz / sample_rate;
        phase -= std::floor(phase);
    }
    return s;
}

Signal noise(std::size_t length, uint32_t seed) {
    NoiseGenerator g{seed * 2654435761u + 1};
    Signal s(length);
    for (double& v : s) v = g.next();
    return s;
}

Signal looping_noise(std::size_t length, uint32_t seed, double k) {
    Signal s = noise(length, seed);
    // Two rounds of the filter: the second starts from the state the first ended in, so the
    // filtered signal continues from its last sample into its first.
    double y = 0.0;
    for (int round = 0; round < 2; ++round) {
        Signal out(length);
        for (std::size_t n = 0; n < length; ++n) {
            y += k * (s[n] - y);
            out[n] = y;
        }
        // The first round only warms up y, and s must stay unfiltered until the second has read
        // it.
        if (round == 1) s = out;
    }
    return s;
}

void low_pass(Signal& s, double k) {
    double y = 0.0;
    for (double& v : s) {
        y += k * (v - y);
        v = y;
    }
}

void high_pass(Signal& s, double k) {
    double y = 0.0;
    for (double& v : s) {
        y += k * (v - y);
        // Uses y after its update: a step to 1 with k = 0.35 leaves 0.65, then 0.4225.
        v -= y;
    }
}

Signal resonance(const Signal& s, double hz, double bandwidth_hz) {
    // The pole radius, below 1 for a positive bandwidth so that the ringing dies away; 90 Hz gives
    // about 0.987.
    const double r = std::exp(-std::numbers::pi * bandwidth_hz / sample_rate);
    const double a1 = 2.0 * r * std::cos(two_pi * hz / sample_rate), a2 = -r * r;
    const double gain = 1.0 - r;
    Signal out(s.size());
    double y1 = 0.0, y2 = 0.0;
    for (std::size_t n = 0; n < s.size(); ++n) {
        const double y = gain * s[n] + a1 * y1 + a2 * y2;
        y2 = y1;
        y1 = y;
        out[n] = y;
    }
    return out;
}

void shape(Signal& s, double attack_seconds, bool decays) {
    const double attack = std::max(1.0, attack_seconds * sample_rate);
    const double length = static_cast<double>(s.size());
    // Short signals fade over a quarter of their length: 100 samples fade over the last 25.
    const double fade = std::min(64.0, length / 4);
    for (std::size_t n = 0; n < s.size(); ++n) {
        const double t = static_cast<double>(n);
        double g = std::min(1.0, t / attack);
        if (decays && t > attack) g *= std::pow(10.0, -3.0 * (t - attack) / std::max(1.0, length - attack));
        if (t > length - fade) g *= (length - t) / fade;
        s[n] *= g;
    }
}

void scale_to(Signal& s, double peak) {
    double largest = 0.0;
    for (double v : s) largest = std::max(largest, std::abs(v));
    if (largest > 0.0) {
        for (double& v : s) v *= peak / largest;
    }
}

Signal mix(const Signal& a, const Signal& b, double b_level) {
    Signal out(std::max(a.size(), b.size()), 0.0);
    for (std::size_t n = 0; n < a.size(); ++n) out[n] += a[n];
    for (std::size_t n = 0; n < b.size(); ++n) out[n] += b_level * b[n];
    return out;
}

void append(Signal& to, const Signal& s) { to.insert(to.end(), s.begin(), s.end()); }

Signal spoken_line(double seconds, double pitch_hz, uint32_t seed) {
    const std::size_t length = samples_of(seconds);
    // The buzz: a sawtooth, softened, whose pitch falls by a fifth over the line.
    Signal buzz(length);
    double phase = 0.0;
    for (std::size_t n = 0; n < length; ++n) {
        const double t = static_cast<double>(n) / static_cast<double>(length);
        buzz[n] = 2.0 * phase - 1.0;
        // The factor runs from 1.15 to 0.75, so a pitch of 120 Hz falls from 138 to about 90.
        phase += pitch_hz * (1.15 - 0.4 * t) / sample_rate;
        phase -= std::floor(phase);
    }
    low_pass(buzz, 0.35);
    const Signal breath = noise(length, seed + 101);
    // Syllables of about a sixth of a second, each on a vowel of its own.
    const std::size_t syllable = samples_of(0.16 + 0.02 * (seed % 3));
    Signal out(length, 0.0);
    for (std::size_t start = 0, k = 0; start < length; start += syllable, ++k) {
        const std::size_t end = std::min(length, start + syllable);
        // Steps of 5 through seven vowels meet all of them before one repeats: seed 0 goes 0, 5,
        // 3, 1, 6, 4, 2.
        const Vowel& v = vowels[(seed * 3 + k * 5) % std::size(vowels)];
        Signal part(buzz.begin() + static_cast<std::ptrdiff_t>(start), buzz.begin() + static_cast<std::ptrdiff_t>(end));
        // The filters start from rest in each syllable; the envelope is zero there, which hides
        // the seam.
        const Signal a = resonance(part, v.f1, 90.0), b = resonance(part, v.f2, 120.0);
        for (std::size_t n = start; n < end; ++n) {
            const double x = static_cast<double>(n - start) / static_cast<double>(end - start);
            const double envelope = std::sin(std::numbers::pi * x);  // rises and falls within the syllable
            out[n] = envelope * (a[n - start] + 0.6 * b[n - start] + 0.02 * breath[n]);
        }
    }
    shape(out, 0.01, false);
    scale_to(out, 0.8);
    return out;
}

std::vector<int16_t> to_pcm(const Signal& s) {
    std::vector<int16_t> pcm(s.size());
    for (std::size_t n = 0; n < s.size(); ++n) {
        // The clamp comes before the narrowing, so an overshoot of 1.5 becomes 32767 and does not
        // wrap.
        pcm[n] = static_cast<int16_t>(std::clamp<long>(std::lround(s[n] * 32767.0), -32768, 32767));
    }
    return pcm;
}

} // namespace brelk::cartridge::audio
