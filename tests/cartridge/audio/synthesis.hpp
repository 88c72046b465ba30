// Recorded sounds stand in for by synthesis: tones, noise, resonances and envelopes from which the
// cartridge's samples are made, at the game's output rate of 22050 Hz. Noise is a fixed
// pseudo-random sequence, so every build makes the same samples.
#pragma once
#include <cstdint>
#include <vector>

namespace brelk::cartridge::audio {

constexpr double sample_rate = 22050.0;

using Signal = std::vector<double>;  // nominal range -1..1

Signal silence(double seconds);
std::size_t samples_of(double seconds);

// A sum of harmonics of a fundamental with `period` samples: exactly periodic, so it loops
// seamlessly over any whole number of periods. `levels[h]` is the level of harmonic h + 1.
Signal harmonics(std::size_t length, double period, const std::vector<double>& levels, double phase = 0.0);
// A tone whose frequency glides from `from_hz` to `to_hz` over its length.
Signal glide(std::size_t length, double from_hz, double to_hz, const std::vector<double>& levels);
// Noise from a fixed generator; `seed` picks one of its sequences.
Signal noise(std::size_t length, uint32_t seed);
// Noise that repeats after `length` samples without a seam (its filters run round the circle).
Signal looping_noise(std::size_t length, uint32_t seed, double low_pass);

// Filters, in place: a one-pole low pass (0 < k <= 1, smaller is darker), the difference of the
// signal and its low pass, and a two-pole resonance at `hz` with the given bandwidth.
void low_pass(Signal& s, double k);
void high_pass(Signal& s, double k);
Signal resonance(const Signal& s, double hz, double bandwidth_hz);

// Envelopes, in place: a linear attack, then an exponential decay to -60 dB at the end (or a
// hold when `decays` is false), with a short fade at the end against a click.
void shape(Signal& s, double attack_seconds, bool decays);
void scale_to(Signal& s, double peak);
Signal mix(const Signal& a, const Signal& b, double b_level);
void append(Signal& to, const Signal& s);

// A voice saying a line: a glottal buzz with a falling pitch through vowel resonances that
// change every syllable, shaped into syllables. `seed` varies the vowels and the pitch.
Signal spoken_line(double seconds, double pitch_hz, uint32_t seed);

std::vector<int16_t> to_pcm(const Signal& s);

} // namespace brelk::cartridge::audio
