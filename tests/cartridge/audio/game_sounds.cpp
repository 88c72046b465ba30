// The effects bank: about forty recorded samples (made here by synthesis) shared by the 260 sound
// ids, as a game's sound designer reuses a take for several ids; every id has a sound record of
// its own with the envelope of its sample.
#include "game_sounds.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <string>

#include "cartridge/cartridge.hpp"
#include "sound_ids.hpp"
#include "synthesis.hpp"

namespace brelk::cartridge::audio {
namespace {

// A sample of the bank and how its sounds are enveloped.
struct Take {
    Signal signal;
    bool held = false;        // sounds until stopped (a loop)
    // Time of the closing fade, which effects_bank takes off the sample's length to find when the
    // fade starts.
    double release = 0.03;    // seconds
    // Level the envelope falls to from its peak of 127, so one-shots lose a little as they sound;
    // crowd_loop passes 127 to stay level.
    uint8_t decay_volume = 110;
};

Take one_shot(Signal s, double release = 0.03) { return {std::move(s), false, release}; }

// A short knock of wood or rubber: a noise burst through a resonance.
Signal knock(double seconds, double hz, uint32_t seed, double brightness) {
    Signal s = noise(samples_of(seconds), seed);
    low_pass(s, brightness);
    // The resonance follows hz: its third argument is a sixth of the frequency, so a knock at 1700
    // Hz passes about 283 and one at 700 Hz about 117.
    Signal out = mix(resonance(s, hz, hz / 6), s, 0.05);
    shape(out, 0.001, true);
    scale_to(out, 0.9);
    return out;
}

// A low thud of bodies on the boards.
Signal thud(double seconds, double hz, uint32_t seed) {
    // The pitch drops as the blow lands: a thud at 110 Hz is given 154 Hz and 110 Hz as the two
    // ends of its glide.
    Signal body = glide(samples_of(seconds), hz * 1.4, hz, {1.0, 0.3});
    // Sized from body, so that both layers have the same number of samples.
    Signal grit = noise(body.size(), seed);
    low_pass(grit, 0.08);
    Signal out = mix(body, grit, 0.6);
    shape(out, 0.002, true);
    scale_to(out, 0.95);
    return out;
}

// A ringing metal post: inharmonic partials that die away at their own rates.
Signal ping(double seconds) {
    const std::size_t n = samples_of(seconds);
    Signal s(n);
    const double partials[][2] = {{1130.0, 1.0}, {2790.0, 0.5}, {4410.0, 0.3}, {6020.0, 0.15}};
    for (std::size_t k = 0; k < n; ++k) {
        const double t = static_cast<double>(k) / sample_rate;
        // The decay rate grows with the frequency, so the high partials go first: 1130 Hz falls to
        // 1/e in 400/1130, about 0.35 s, and 6020 Hz in about 0.07 s. That leaves the low partial
        // ringing alone at the end.
        for (const auto& p : partials) s[k] += p[1] * std::exp(-t * p[0] / 400.0) * std::sin(2 * std::numbers::pi * p[0] * t);
    }
    shape(s, 0.0005, false);
    scale_to(s, 0.8);
    return s;
}

// Hissing ice: high noise with a falling level.
Signal spray(double seconds, uint32_t seed) {
    Signal s = noise(samples_of(seconds), seed);
    high_pass(s, 0.2);
    shape(s, 0.01, true);
    scale_to(s, 0.6);
    return s;
}

// A rush of air whose brightness opens and closes.
Signal whoosh(double seconds, uint32_t seed) {
    Signal s = noise(samples_of(seconds), seed);
    // Filter state, kept apart from s so that the loudness curve applied to the output does not
    // feed back into the filter.
    double y = 0.0;
    for (std::size_t n = 0; n < s.size(); ++n) {
        const double x = static_cast<double>(n) / static_cast<double>(s.size());
        // A one-pole low pass whose coefficient moves with x: 0.02 at the start (dull), 0.32
        // halfway (bright) and back towards 0.02. s[n] is still the raw noise here and is
        // overwritten on the next line, with the same half sine as its loudness.
        y += (0.02 + 0.3 * std::sin(std::numbers::pi * x)) * (s[n] - y);
        s[n] = y * std::sin(std::numbers::pi * x);
    }
    scale_to(s, 0.7);
    return s;
}

// A pure interface tone.
Signal blip(double seconds, double hz) {
    // The second argument is the length of one cycle in samples, not a frequency, hence the
    // division; chime and horn do the same.
    Signal s = harmonics(samples_of(seconds), sample_rate / hz, {1.0, 0.2});
    shape(s, 0.002, true);
    scale_to(s, 0.5);
    return s;
}

// Two notes one after the other, half of the time each: chime(0.24, 880, 1320) gives 0.12 s at 880
// Hz and then 0.12 s at 1320 Hz. A second pitch above the first rises, as for opening and
// confirming; one below it falls, as for the toggle.
Signal chime(double seconds, double first_hz, double second_hz) {
    Signal a = harmonics(samples_of(seconds / 2), sample_rate / first_hz, {1.0, 0.3});
    Signal b = harmonics(samples_of(seconds / 2), sample_rate / second_hz, {1.0, 0.3});
    shape(a, 0.002, false);
    shape(b, 0.002, true);
    append(a, b);
    // Scaled after joining, so that the two notes go through one common scaling.
    scale_to(a, 0.5);
    return a;
}

// A referee's whistle: a high tone trilled by the pea.
Signal whistle(double seconds) {
    const std::size_t n = samples_of(seconds);
    Signal s(n);
    // Phase in cycles, summed sample by sample. Because the frequency changes all the time,
    // computing the sine from frequency times t would give the wrong pitch; adding up small steps
    // keeps the wave continuous.
    double phase = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
        const double t = static_cast<double>(k) / sample_rate;
        s[k] = std::sin(2 * std::numbers::pi * phase) * (0.8 + 0.2 * std::sin(2 * std::numbers::pi * 31.0 * t));
        // The pitch swings between 2810 and 2990 Hz, 31 times a second, in step with the level
        // above, which moves between 0.6 and 1.0.
        phase += (2900.0 + 90.0 * std::sin(2 * std::numbers::pi * 31.0 * t)) / sample_rate;
    }
    shape(s, 0.02, false);
    scale_to(s, 0.6);
    return s;
}

// The arena's horns: a rich low tone (the goal horn) or a harsh one (the period's end).
Signal horn(double seconds, double hz, const std::vector<double>& levels) {
    Signal s = harmonics(samples_of(seconds), sample_rate / hz, levels);
    shape(s, 0.08, false);
    scale_to(s, 0.9);
    return s;
}

// The crowd: noise with the body of many voices, swelling or held.
Signal crowd(double seconds, uint32_t seed, double vowel_hz, double swell) {
    Signal s = noise(samples_of(seconds), seed);
    low_pass(s, 0.25);
    Signal out = mix(resonance(s, vowel_hz, 300.0), s, 0.3);
    for (std::size_t n = 0; n < out.size(); ++n) {
        const double x = static_cast<double>(n) / static_cast<double>(out.size());
        // swell is the share of the level that rises and falls: with 0.8 the noise starts at 0.2,
        // reaches 1.0 halfway and sinks back, while 0 would hold it level throughout.
        out[n] *= (1.0 - swell) + swell * std::sin(std::numbers::pi * x);
    }
    shape(out, 0.05, false);
    scale_to(out, 0.7);
    return out;
}

// The crowd's murmur under a match: one second that loops without a seam, its level breathing
// three times a loop.
Take crowd_loop() {
    // Close to one second at 22050 Hz, but divisible by 16, which 22050 is not. The loop set in
    // effects_bank covers the whole sample, so a change of length must keep to whole frames.
    const std::size_t length = 22048;  // whole ADPCM frames
    Signal s = looping_noise(length, 77, 0.12);
    for (std::size_t n = 0; n < length; ++n) {
        // A whole number of cycles fits the length, so the level after the last sample is the one
        // at sample 0 and the loop point does not jump. The level moves between 0.6 and 1.0.
        s[n] *= 0.8 + 0.2 * std::sin(2 * std::numbers::pi * 3.0 * static_cast<double>(n) / static_cast<double>(length));
    }
    scale_to(s, 0.5);
    return {std::move(s), true, 0.3, 127};
}

// Applause: many short claps.
Signal applause(double seconds, uint32_t seed) {
    Signal s = noise(samples_of(seconds), seed);
    // A second noise with another seed, used only as a source of random clap levels, so that the
    // levels are not tied to the samples they multiply.
    Signal claps = noise(s.size(), seed + 1);
    // Integer division holds one random level for 220 samples, about 10 ms at 22050 Hz: samples
    // 440 to 659 use claps[440]. The index never passes n, so it stays in range. Squaring pushes
    // middling levels down (0.5 becomes 0.25), so that the loud blocks stand out as claps.
    for (std::size_t n = 0; n < s.size(); ++n) s[n] *= std::pow(std::abs(claps[(n / 220) * 220]), 2.0);
    high_pass(s, 0.1);
    shape(s, 0.05, true);
    scale_to(s, 0.6);
    return s;
}

// The players' voices are recorded at twice the output rate and played at half speed (their
// category's normal pitch), so they are made an octave up and half as long.
Signal voice_take(double heard_seconds, double heard_pitch_hz, uint32_t seed) {
    // For a grunt heard for 0.3 s at 95 Hz this makes 0.15 s at 190 Hz. The halving must match the
    // 0.5 pitch that effects_bank applies to category_voices when it works out how long an id
    // sounds.
    Signal s = spoken_line(heard_seconds / 2, 2 * heard_pitch_hz, seed);
    shape(s, 0.005, true);
    return s;
}

// Gives a range of sound ids, both ends included, their category and a function from id to take
// number. The function lets one entry use the same take for the whole range or spread several over
// it; see fixed and rotate in effects_bank.
struct Assignment {
    uint16_t first, last;  // ids
    std::function<uint32_t(uint16_t)> take;
    uint8_t category;
};

} // namespace

// Rounds up to tenths of a second, so that a class does not end before its sound: 0.25 s gives
// class 3. The small subtraction keeps a length meant as exactly 0.3 s from landing in class 4
// through floating-point error. Results are limited to 0 to 41, so 5 s gives 41.
uint8_t length_class(double seconds) {
    return static_cast<uint8_t>(std::clamp<long>(std::lround(std::ceil(seconds * 10.0 - 1e-9)), 0, length_classes - 1));
}

// Builds the bank in three steps: synthesise the takes, assign a take and a category to the ids,
// then write the records. Samples and envelopes are written once per take and shared, while sound
// records are written once per id. Throws CartridgeError if an id is left without a sound.
EffectsBank effects_bank() {
    namespace id = sound_id;
    std::vector<Take> takes;
    // Returns the take's position, which later serves as its sample number and its envelope number
    // too. Takes may therefore be appended but not removed or reordered once their numbers are
    // handed out.
    const auto add = [&](Take t) {
        takes.push_back(std::move(t));
        return static_cast<uint32_t>(takes.size() - 1);
    };
    const uint32_t hit = add(one_shot(knock(0.09, 1700, 1, 0.6)));
    const uint32_t tap = add(one_shot(knock(0.05, 2300, 2, 0.5)));
    const uint32_t soft_hit = add(one_shot(knock(0.07, 1400, 3, 0.3)));
    const uint32_t light_thud = add(one_shot(thud(0.18, 110, 4)));
    const uint32_t heavy_thud = add(one_shot(thud(0.3, 85, 5)));
    const uint32_t post = add(one_shot(ping(0.6), 0.1));
    const uint32_t boards = add(one_shot(mix(thud(0.25, 95, 6), knock(0.25, 700, 7, 0.4), 0.5)));
    const uint32_t skate = add(one_shot(spray(0.35, 8)));
    const uint32_t stride = add(one_shot(spray(0.15, 9)));
    const uint32_t slap = add(one_shot(mix(knock(0.12, 900, 10, 0.7), whoosh(0.12, 11), 0.5)));
    const uint32_t air = add(one_shot(whoosh(0.25, 12)));
    const uint32_t glass = add(one_shot(mix(resonance(noise(samples_of(0.4), 13), 3100, 400), ping(0.4), 0.2)));
    const uint32_t high_blip = add(one_shot(blip(0.05, 1480)));
    const uint32_t low_blip = add(one_shot(blip(0.05, 1175)));
    const uint32_t open_chime = add(one_shot(chime(0.24, 880, 1320)));
    const uint32_t confirm_chime = add(one_shot(chime(0.3, 1175, 1760)));
    const uint32_t toggle_chime = add(one_shot(chime(0.16, 1320, 990)));
    // The refusal tone borrows the horn, short and low, with zeros in every second level as in the
    // period's horn.
    const uint32_t refuse = add(one_shot(horn(0.2, 150, {1.0, 0.0, 0.5, 0.0, 0.3})));
    const uint32_t whistle_take = add(one_shot(whistle(0.6), 0.05));
    const uint32_t goal_horn = add(one_shot(horn(1.8, 185, {1.0, 0.7, 0.5, 0.4, 0.3, 0.2, 0.15, 0.1}), 0.2));
    const uint32_t period_horn = add(one_shot(horn(1.0, 330, {1.0, 0.0, 0.6, 0.0, 0.4, 0.0, 0.3}), 0.1));
    const uint32_t loop = add(crowd_loop());
    const uint32_t cheer = add(one_shot(crowd(1.6, 14, 900, 0.8), 0.2));
    const uint32_t boo = add(one_shot(crowd(1.4, 15, 420, 0.6), 0.2));
    const uint32_t ooh = add(one_shot(crowd(1.0, 16, 600, 0.9), 0.2));
    const uint32_t clapping = add(one_shot(applause(1.5, 17), 0.2));
    const uint32_t punch = add(one_shot(mix(thud(0.1, 240, 18), knock(0.1, 1800, 19, 0.5), 0.4)));
    const uint32_t grunt_low = add(one_shot(voice_take(0.3, 95, 20)));
    const uint32_t grunt_high = add(one_shot(voice_take(0.25, 140, 21)));
    // The commentator's takes: lines of several lengths, numbers, names and linking words.
    std::vector<uint32_t> lines, numbers, names, words;
    const double line_seconds[] = {0.6, 0.8, 1.0, 1.2, 1.4, 1.7, 0.9, 1.1};
    // Length, pitch and seed all change with k, so that the lines differ: pitch climbs from 118 to
    // 139 in steps of 3, and seeds run from 30 to 37, clear of the groups starting at 40, 50 and
    // 60.
    for (uint32_t k = 0; k < std::size(line_seconds); ++k) {
        lines.push_back(add(one_shot(spoken_line(line_seconds[k], 118 + 3.0 * k, 30 + k))));
    }
    for (uint32_t k = 0; k < 4; ++k) numbers.push_back(add(one_shot(spoken_line(0.35 + 0.05 * k, 125, 40 + k))));
    for (uint32_t k = 0; k < 5; ++k) names.push_back(add(one_shot(spoken_line(0.5 + 0.08 * k, 122, 50 + k))));
    for (uint32_t k = 0; k < 3; ++k) words.push_back(add(one_shot(spoken_line(0.25 + 0.05 * k, 120, 60 + k))));

    // The take number is captured by value, since the returned function outlives this call.
    const auto fixed = [](uint32_t take) { return [take](uint16_t) { return take; }; };
    // Picks by the id itself, not by its offset in the range, so a range need not start with the
    // pool's first take: 208 % 2 is 0 and gets tap, but 221 % 6 is 5 and gets post, the last of
    // its six. The pool is copied into the function because callers pass temporary lists.
    const auto rotate = [](const std::vector<uint32_t>& pool) { return [pool](uint16_t i) { return pool[i % pool.size()]; }; };
    // stride is listed twice, so it comes up for two of any seven consecutive ids.
    const std::vector<uint32_t> play_extras = {stride, glass, slap, tap, soft_hit, stride, air};
    // In order: an id takes the first assignment that covers it.
    const std::vector<Assignment> assignments = {
        {id::numbers_first, id::numbers_first + id::numbers_count - 1, rotate(numbers), category_commentary},
        {id::puck_hit_hard, id::puck_hit_hard, fixed(hit), category_effects},
        {id::puck_hit_soft, id::puck_hit_soft, fixed(soft_hit), category_effects},
        {id::check_light, id::check_light, fixed(light_thud), category_effects},
        {id::puck_on_post, id::puck_on_post, fixed(post), category_effects},
        {id::puck_on_boards, id::puck_on_boards, fixed(boards), category_effects},
        {id::check_strong, id::check_strong, fixed(heavy_thud), category_effects},
        {id::puck_tap, id::puck_tap, fixed(tap), category_effects},
        {id::shot, id::shot, fixed(slap), category_effects},
        {id::skate_stop, id::skate_stop, fixed(skate), category_effects},
        {id::first_play_extra, id::last_play_extra, rotate(play_extras), category_effects},
        {id::faceoff_first, id::lines_last, rotate(lines), category_commentary},
        {id::team_names_first, id::team_names_last, rotate(names), category_commentary},
        {id::period_horn, id::period_horn, fixed(period_horn), category_effects},
        {206, 206, fixed(air), category_effects},
        {id::menu_open, id::menu_open, fixed(open_chime), category_effects},
        {208, 209, rotate({tap, slap}), category_effects},
        {id::cursor_up, id::cursor_up, fixed(high_blip), category_effects},
        {id::cursor_down, id::cursor_down, fixed(low_blip), category_effects},
        {212, 212, fixed(toggle_chime), category_effects},
        {id::crowd_cheer, id::crowd_cheer, fixed(cheer), category_effects},
        {id::sign_in, id::sign_in, fixed(confirm_chime), category_effects},
        {id::crowd_boo, id::crowd_boo, fixed(boo), category_effects},
        {id::crowd_ooh, id::crowd_ooh, fixed(ooh), category_effects},
        {id::crowd_applause, id::crowd_applause, fixed(clapping), category_effects},
        {id::fight_line, id::fight_line, fixed(lines[2]), category_commentary},
        {219, 219, fixed(ooh), category_effects},
        {id::menu_refused, id::menu_refused, fixed(refuse), category_effects},
        {221, 226, rotate({air, tap, stride, glass, boards, post}), category_effects},
        {id::crowd_loop, id::crowd_loop, fixed(loop), category_effects},
        {id::punch, id::punch, fixed(punch), category_voices},
        {229, 229, fixed(heavy_thud), category_effects},
        {id::check_first, id::check_last, rotate({heavy_thud, light_thud, boards}), category_effects},
        {id::grunt_low, id::grunt_low, fixed(grunt_low), category_voices},
        {237, 238, rotate({glass, skate}), category_effects},
        {id::menu_toggle, id::menu_toggle, fixed(toggle_chime), category_effects},
        {id::menu_confirm, id::menu_confirm, fixed(confirm_chime), category_effects},
        {241, 242, rotate({low_blip, high_blip}), category_effects},
        {id::goal_horn, id::goal_horn, fixed(goal_horn), category_effects},
        {id::grunt_high, id::grunt_high, fixed(grunt_high), category_voices},
        {id::whistle, id::whistle, fixed(whistle_take), category_effects},
        {id::team_words_first, id::team_words_last, rotate(words), category_commentary},
        {251, id::count - 1, rotate({cheer, ooh, clapping, tap, air}), category_effects},
    };

    EffectsBank out;
    BankFileDescription& d = out.bank;
    // Starting values only: the assignment loop overwrites both tables for each id it covers, and
    // an uncovered id ends in the exception below.
    out.categories.assign(id::count, category_effects);
    out.seconds.assign(id::count, 0.0);
    // One default key map, number 0, which the sound records share.
    d.key_maps.push_back(KeyMap{});
    for (const Take& t : takes) {
        const double seconds = static_cast<double>(t.signal.size()) / sample_rate;
        const auto us = [](double s) { return static_cast<int32_t>(std::lround(s * 1e6)); };
        Sample sample{to_pcm(t.signal), std::nullopt};
        // The end is read from sample.pcm, the converted data, so the loop spans exactly what is
        // stored. The -1 makes it repeat without end.
        if (t.held) sample.loop = SampleLoop{0, static_cast<uint32_t>(sample.pcm.size()), -1};
        d.samples.push_back(std::move(sample));
        // A held take gets -1 and stays at its level until stopped. Otherwise the decay lasts
        // until the release is due: the post, 0.6 s with a release of 0.1 s, gets 500000 and
        // 100000 microseconds. The max keeps the decay from turning negative, and so from reading
        // as held, when a take is shorter than its release.
        d.envelopes.push_back(Envelope{2000, t.held ? -1 : us(std::max(0.0, seconds - t.release)), us(t.release), 127,
                                       t.decay_volume});
    }
    Instrument effects;
    effects.sounds.resize(id::count);
    // Marks the ids already served, both to let the first matching assignment win and to find gaps
    // afterwards.
    std::vector<bool> assigned(id::count, false);
    for (const Assignment& a : assignments) {
        // Ids in an assignment must be below id::count, the size of the tables indexed here.
        for (uint32_t i = a.first; i <= a.last; ++i) {
            // Skipping before the push also keeps a later, overlapping range from adding a sound
            // record that no id refers to.
            if (assigned[i]) continue;
            const uint32_t take = a.take(static_cast<uint16_t>(i));
            // Records are numbered in the order of assignment, not by id, so a sound is reached
            // through this list.
            effects.sounds[i] = static_cast<uint32_t>(d.sounds.size());
            // The take number appears twice because sample and envelope share it.
            d.sounds.push_back(Sound{take, 0, take, 64, 120});
            out.categories[i] = a.category;
            const double pitch = a.category == category_voices ? 0.5 : 1.0;
            // Half speed doubles the time heard: the punch take of 0.1 s counts as 0.2 s, while an
            // effect of 0.3 s stays at 0.3 s.
            out.seconds[i] = static_cast<double>(takes[take].signal.size()) / sample_rate / pitch;
            assigned[i] = true;
        }
    }
    for (uint32_t i = 0; i < id::count; ++i) {
        if (!assigned[i]) throw CartridgeError("effects bank: sound id " + std::to_string(i) + " has no sound");
    }
    // Moved in only now that its sound list is complete; as the first instrument it has number 0,
    // which the bank below refers to.
    d.instruments.push_back(std::move(effects));
    d.banks.push_back(Bank{22050, {0u}, std::nullopt});
    return out;
}

} // namespace brelk::cartridge::audio
