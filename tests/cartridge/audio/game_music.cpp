// The music bank and the songs. Each song is written from a plan (tempo, key, progression, the
// parts that play) as a composer's sketch would be: a bass on the chord roots, chords, a melody
// on the chord tones and drums, on the General-MIDI-like channels of the game's sequences.
#include "game_music.hpp"

#include <array>
#include <cmath>
#include <numeric>

#include "midi.hpp"
#include "synthesis.hpp"

namespace brelk::cartridge::audio {
namespace {

// Programs of the music bank.
constexpr uint8_t organ = 0, piano = 1, bass = 2, brass = 3, strings = 4;
// Drum keys of the kit on channel 10.
constexpr uint8_t kick = 36, snare = 38, closed_hat = 42, crash = 49;
// Every tuned sample plays its own pitch at C5 or below and is played at most an octave up.
constexpr uint8_t highest_key = 84;

// A looped tone: whole periods of a harmonic spectrum, the loop over its second part.
struct Tone {
    uint8_t key_base;
    double period;  // samples: a whole number, so the loop has no seam
    std::vector<double> levels;
    uint32_t periods_before_loop, loop_periods;
};

double key_hz(int key) { return 440.0 * std::pow(2.0, (key - 69) / 12.0); }

// The period nearest a key's pitch that a loop of whole ADPCM frames can hold, and the
// detune (cents) that brings it back to the key.
int8_t detune_for(uint8_t key, double period) {
    return static_cast<int8_t>(std::lround(1200.0 * std::log2(key_hz(key) / (sample_rate / period))));
}

Sample looped(const Tone& t) {
    // Lengths in whole periods that are also whole 16-sample frames.
    const auto p = static_cast<uint32_t>(t.period);
    const uint32_t frames_per_unit = 16 / std::gcd(p, 16u);
    const uint32_t unit = p * frames_per_unit;
    const uint32_t start = unit * t.periods_before_loop, end = start + unit * t.loop_periods;
    Signal s = harmonics(end, t.period, t.levels);
    scale_to(s, 0.7);
    return {to_pcm(s), SampleLoop{start, end, -1}};
}

Sample plucked(double seconds, uint8_t key, const std::vector<double>& levels) {
    Signal s = harmonics(samples_of(seconds), sample_rate / key_hz(key), levels);
    shape(s, 0.003, true);
    scale_to(s, 0.7);
    return {to_pcm(s), std::nullopt};
}

Sample drum(Signal s) {
    scale_to(s, 0.9);
    return {to_pcm(s), std::nullopt};
}

Signal kick_drum() {
    Signal s = glide(samples_of(0.3), 110, 45, {1.0, 0.1});
    shape(s, 0.001, true);
    return s;
}
Signal snare_drum() {
    Signal n = noise(samples_of(0.2), 90);
    high_pass(n, 0.05);
    Signal s = mix(harmonics(n.size(), sample_rate / 190.0, {1.0}), n, 0.8);
    shape(s, 0.001, true);
    return s;
}
Signal hat(double seconds, uint32_t seed) {
    Signal s = noise(samples_of(seconds), seed);
    high_pass(s, 0.4);
    shape(s, 0.0005, true);
    return s;
}

// ---------------------------------------------------------------------------------------------
// Songs.

constexpr uint16_t ticks_per_quarter = 48;
enum class Style { anthem, ballad, driving, fanfare, organ_cue };

struct Plan {
    Style style;
    int bpm;
    uint8_t root;  // key of the tonic, around middle C
    bool minor;
    int bars;
    std::array<int, 4> progression;  // scale degrees 0..6 of the chord of each bar, repeating
    uint8_t lead;                    // program of the melody
    int figure;                      // which melodic figure, 0..3
};

int scale_step(bool minor, int degree) {
    static constexpr int major_steps[7] = {0, 2, 4, 5, 7, 9, 11}, minor_steps[7] = {0, 2, 3, 5, 7, 8, 10};
    const int octave = degree >= 0 ? degree / 7 : (degree - 6) / 7;
    const int d = degree - 7 * octave;
    return 12 * octave + (minor ? minor_steps[d] : major_steps[d]);
}
// The notes of the triad on a scale degree, from its root.
std::array<uint8_t, 3> triad(const Plan& p, int degree, int octave_shift) {
    std::array<uint8_t, 3> t{};
    for (int k = 0; k < 3; ++k) {
        t[k] = static_cast<uint8_t>(p.root + 12 * octave_shift + scale_step(p.minor, degree + 2 * k));
    }
    return t;
}

// Melodic figures over one bar of four beats, as (beat offset in eighths, chord tone, length in
// eighths); chord tone 3 is the root an octave up.
struct Step {
    int at, tone, length;
};
constexpr std::array<std::array<Step, 6>, 4> figures = {{
    {{{0, 0, 2}, {2, 1, 1}, {3, 2, 1}, {4, 3, 2}, {6, 2, 1}, {7, 1, 1}}},
    {{{0, 2, 3}, {3, 1, 1}, {4, 0, 2}, {6, 1, 1}, {7, 2, 1}, {7, 3, 1}}},
    {{{0, 3, 1}, {1, 2, 1}, {2, 1, 2}, {4, 2, 1}, {5, 3, 1}, {6, 2, 2}}},
    {{{0, 0, 1}, {1, 1, 1}, {2, 2, 1}, {3, 3, 3}, {6, 2, 1}, {7, 0, 1}}},
}};

void set_up_channel(MidiTrack& t, uint8_t channel, uint8_t program, uint8_t volume, uint8_t pan, uint8_t reverb) {
    t.program(0, channel, program);
    t.controller(0, channel, 7, volume);
    t.controller(0, channel, 10, pan);
    t.controller(0, channel, 91, reverb);
}

std::vector<uint8_t> compose(const Plan& p) {
    MidiTrack t(ticks_per_quarter);
    t.tempo(0, static_cast<uint32_t>(60'000'000 / p.bpm));
    constexpr uint32_t eighth = ticks_per_quarter / 2, bar = 8 * eighth;
    constexpr uint8_t chords = 0, low = 1, melody = 2, drums = 9;
    const uint8_t chord_program = p.style == Style::ballad ? strings : organ;
    set_up_channel(t, chords, chord_program, 80, 52, 30);
    set_up_channel(t, low, bass, 100, 64, 10);
    set_up_channel(t, melody, p.lead, 105, 76, 40);
    t.controller(0, drums, 7, 90);
    // A note sounds for most of its length, so that the next one on the key starts clean and no
    // note lasts up to the end of the track.
    // Tuned instruments reach an octave above their sample's key at most (the resampler's
    // limit), so a part is folded down an octave where it would climb past that.
    const auto play = [&](uint32_t at, uint32_t length, uint8_t channel, uint8_t key, uint8_t velocity) {
        while (channel != drums && key > highest_key) key = static_cast<uint8_t>(key - 12);
        t.note(at, length - length / 8, channel, key, velocity);
    };
    for (int b = 0; b < p.bars; ++b) {
        const uint32_t start = static_cast<uint32_t>(b) * bar;
        const int degree = p.progression[static_cast<std::size_t>(b % 4)];
        const bool last = b == p.bars - 1;
        if (p.style == Style::organ_cue) {
            // The arena organ alone: the figure in octaves, the last bar one long chord.
            const std::array<uint8_t, 3> c = triad(p, degree, 0);
            if (last) {
                for (uint8_t k : c) play(start, bar, melody, k, 110);
                continue;
            }
            for (const Step& s : figures[static_cast<std::size_t>(p.figure)]) {
                const uint8_t k = s.tone == 3 ? static_cast<uint8_t>(c[0] + 12) : c[static_cast<std::size_t>(s.tone)];
                play(start + static_cast<uint32_t>(s.at) * eighth, static_cast<uint32_t>(s.length) * eighth, melody, k, 112);
            }
            continue;
        }
        // Chords: held for the bar, or struck twice in the faster styles.
        const std::array<uint8_t, 3> c = triad(p, degree, 0);
        const int strikes = p.style == Style::ballad || last ? 1 : 2;
        for (int s = 0; s < strikes; ++s) {
            const uint32_t at = start + static_cast<uint32_t>(s) * bar / 2, length = bar / static_cast<uint32_t>(strikes);
            for (uint8_t k : c) play(at, length, chords, k, 70);
        }
        // Bass on the root, on the beats (eighths when driving).
        const uint8_t root = triad(p, degree, -2)[0];
        const uint32_t bass_step = p.style == Style::driving ? eighth : 2 * eighth;
        for (uint32_t at = 0; at < (last ? 2 * eighth : bar); at += bass_step) play(start + at, bass_step, low, root, 96);
        if (last) play(start + 2 * eighth, bar - 2 * eighth, low, root, 90);
        // Melody: the figure of the plan on the chord an octave up, the last bar its root.
        const std::array<uint8_t, 3> high = triad(p, degree, 1);
        if (last) {
            play(start, bar, melody, high[0], 110);
        } else {
            for (const Step& s : figures[static_cast<std::size_t>((p.figure + b / 4) % 4)]) {
                const uint8_t k = s.tone == 3 ? static_cast<uint8_t>(high[0] + 12) : high[static_cast<std::size_t>(s.tone)];
                play(start + static_cast<uint32_t>(s.at) * eighth, static_cast<uint32_t>(s.length) * eighth, melody, k,
                     static_cast<uint8_t>(100 + 6 * (s.at == 0)));
            }
        }
        if (p.style == Style::ballad || p.style == Style::fanfare) {
            if (b == 0 || last) play(start, bar, drums, crash, 90);
            continue;
        }
        // Drums: kick on 1 and 3, snare on 2 and 4, hats on the eighths.
        for (uint32_t beat = 0; beat < 4; ++beat) {
            play(start + beat * 2 * eighth, eighth, drums, beat % 2 == 0 ? kick : snare, beat % 2 == 0 ? 110 : 100);
        }
        if (p.style == Style::driving) {
            for (uint32_t e = 0; e < 8; ++e) play(start + e * eighth, eighth, drums, closed_hat, e % 2 == 0 ? 80 : 60);
        }
        if (b == 0) play(start, bar, drums, crash, 96);
    }
    return t.file(static_cast<uint32_t>(p.bars) * bar);
}

// The songs by number, as the front end, the attract loop and the match call them.
const std::array<Plan, song_count> plans = {{
    {Style::anthem, 132, 60, false, 9, {0, 4, 5, 3}, brass, 0},      // 0: title card (its 16 s)
    {Style::anthem, 128, 62, false, 9, {0, 4, 5, 3}, brass, 1},      // 1: title screen (its 16 s)
    {Style::anthem, 120, 57, true, 8, {0, 5, 2, 6}, brass, 2},       // 2: teams take the ice
    {Style::fanfare, 140, 65, false, 2, {0, 3, 4, 0}, brass, 3},     // 3: period start
    {Style::driving, 150, 52, true, 4, {0, 0, 5, 6}, organ, 0},      // 4: fight
    {Style::fanfare, 144, 60, false, 4, {0, 3, 4, 0}, brass, 1},     // 5: goal
    {Style::anthem, 126, 60, false, 8, {0, 5, 3, 4}, brass, 0},      // 6: title menu
    {Style::ballad, 84, 55, false, 8, {0, 3, 5, 4}, piano, 2},       // 7: intermission
    {Style::driving, 132, 57, true, 8, {0, 6, 5, 4}, brass, 3},      // 8: highlights
    {Style::ballad, 96, 64, false, 8, {0, 5, 1, 4}, piano, 1},       // 9: options
    {Style::anthem, 120, 62, false, 8, {0, 3, 0, 4}, organ, 2},      // 10: team selection
    {Style::anthem, 116, 58, false, 8, {0, 4, 5, 3}, piano, 3},      // 11: season
    {Style::driving, 138, 55, true, 8, {0, 5, 6, 4}, brass, 0},      // 12: playoffs
    {Style::fanfare, 120, 60, false, 4, {0, 4, 3, 0}, brass, 2},     // 13: victory
    {Style::anthem, 124, 53, true, 8, {0, 6, 5, 4}, organ, 1},       // 14: series bracket
    {Style::ballad, 72, 57, true, 4, {0, 3, 4, 0}, piano, 3},        // 15: defeat
    {Style::anthem, 130, 60, false, 8, {0, 4, 5, 3}, brass, 2},      // 16: intro
    {Style::driving, 128, 62, false, 8, {0, 3, 4, 4}, organ, 0},     // 17: attract pages
    {Style::organ_cue, 140, 60, false, 2, {0, 4, 0, 0}, organ, 0},   // 18-24: the arena organ
    {Style::organ_cue, 150, 62, false, 2, {0, 3, 0, 0}, organ, 1},
    {Style::organ_cue, 132, 57, true, 2, {0, 4, 0, 0}, organ, 2},
    {Style::organ_cue, 160, 65, false, 3, {0, 4, 3, 0}, organ, 3},
    {Style::organ_cue, 144, 60, false, 2, {4, 0, 0, 0}, organ, 1},
    {Style::organ_cue, 136, 55, true, 3, {0, 5, 4, 0}, organ, 0},
    {Style::organ_cue, 152, 64, false, 2, {0, 4, 0, 0}, organ, 2},
}};

} // namespace

BankFileDescription music_bank() {
    BankFileDescription d;
    const auto add_sound = [&](Sample sample, Envelope envelope, KeyMap keys, uint8_t volume = 120) {
        d.samples.push_back(std::move(sample));
        d.envelopes.push_back(envelope);
        d.key_maps.push_back(keys);
        const auto i = static_cast<uint32_t>(d.samples.size() - 1);
        d.sounds.push_back(Sound{i, i, i, 64, volume});
        return i;
    };
    const auto instrument = [&](std::vector<uint32_t> sounds, uint8_t volume, uint8_t priority) {
        Instrument inst;
        inst.volume = volume;
        inst.priority = priority;
        inst.sounds = std::move(sounds);
        d.instruments.push_back(std::move(inst));
        return static_cast<uint32_t>(d.instruments.size() - 1);
    };
    const auto tonal = [&](const Tone& t, Envelope e) {
        return add_sound(looped(t), e, KeyMap{0, 127, 0, 127, t.key_base, detune_for(t.key_base, t.period)});
    };
    // A period of 42 samples is C5 a few cents sharp, 169 is C3 a few cents flat.
    const uint32_t organ_sound = tonal({72, 42, {1.0, 0.6, 0.4, 0.3, 0.0, 0.2, 0.0, 0.15}, 2, 6},
                                       {8000, 60000, 60000, 127, 112});
    const uint32_t bass_sound = tonal({48, 169, {1.0, 0.5, 0.25, 0.12}, 1, 2}, {4000, 250000, 80000, 127, 90});
    const uint32_t brass_sound = tonal({72, 42, {1.0, 0.8, 0.6, 0.45, 0.3, 0.2, 0.1}, 2, 6}, {30000, 120000, 90000, 120, 100});
    const uint32_t strings_sound = tonal({72, 42, {1.0, 0.5, 0.33, 0.25, 0.2, 0.16}, 2, 8}, {200000, 400000, 300000, 110, 100});
    const uint32_t piano_sound = add_sound(plucked(1.3, 72, {1.0, 0.4, 0.2, 0.1, 0.05}), {2000, 1200000, 150000, 127, 20},
                                           KeyMap{0, 127, 0, 127, 72, 0});
    const Envelope hit{1000, 100000, 50000, 127, 100};
    const uint32_t kick_sound = add_sound(drum(kick_drum()), hit, KeyMap{0, 127, 35, 36, kick, 0});
    const uint32_t snare_sound = add_sound(drum(snare_drum()), hit, KeyMap{0, 127, 37, 40, snare, 0});
    const uint32_t hat_sound = add_sound(drum(hat(0.06, 91)), hit, KeyMap{0, 127, 41, 46, closed_hat, 0}, 90);
    const uint32_t crash_sound = add_sound(drum(hat(0.9, 92)), {1000, 800000, 100000, 127, 60},
                                           KeyMap{0, 127, 47, 60, crash, 0}, 100);

    Bank bank;
    bank.programs.resize(5);
    bank.programs[organ] = instrument({organ_sound}, 110, 5);
    bank.programs[piano] = instrument({piano_sound}, 120, 5);
    bank.programs[bass] = instrument({bass_sound}, 120, 6);
    bank.programs[brass] = instrument({brass_sound}, 115, 5);
    bank.programs[strings] = instrument({strings_sound}, 100, 4);
    bank.percussion = instrument({kick_sound, snare_sound, hat_sound, crash_sound}, 115, 6);
    d.banks.push_back(std::move(bank));
    return d;
}

std::vector<std::vector<uint8_t>> songs() {
    std::vector<std::vector<uint8_t>> out;
    for (const Plan& p : plans) out.push_back(compose(p));
    return out;
}

} // namespace brelk::cartridge::audio
