// The audio library end to end: a synthesizer opened on the game's graph, a scripted client that
// starts looping sine voices (raw and ADPCM), and the frames it builds run through the audio
// microcode with the microcode tests' synthetic data; the output blocks are then checked as sound.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <numbers>
#include <vector>

#include "asp_fixture.hpp"
#include "audio_test.hpp"
#include "rsp/rsp.hpp"

extern "C" {
zirera_func_t func_800910FC, func_800933C8, func_800978B0, func_80097C48, func_80097DE0, func_80097900, func_800910C4,
    func_800928E4, func_80092A70, func_80090A58, func_80090BB0, func_80090BF0;
}

namespace brelk::test::audio_frame_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::audio;

constexpr uint32_t heap_record = 0x80240000, heap_block = 0x80400000, heap_length = 0x40000;
constexpr uint32_t s = audio_synth, config = 0x80250000, player = 0x80250100, voice = 0x80250200;
constexpr uint32_t voice_config = 0x80250240, sample = 0x80250280, loop = 0x802502C0;
constexpr uint32_t count_out = 0x80250300, ucode_data = 0x80280000, list = 0x80290000, output = 0x802A0000;
constexpr uint32_t adpcm_sample_record = 0x80250340, adpcm_loop = 0x80250380, book = 0x802503C0;
constexpr uint32_t adpcm_wave = 0x802B8000;
constexpr uint32_t wave = 0x802B0000, handler = 0x80700600, dma_setup = 0x80700610, request_routine = 0x80700620;
constexpr uint32_t rate = 16000, period = 32, wave_samples = 1024, frame_samples = 160, frames = 20;

RspUcodeFunc* audio_microcode(const OSTask*) { return aspMain; }

class AudioFrameTest : public AudioTest {
protected:
    AudioFrameTest() {
        make_heap(heap_record, heap_block, heap_length);
        set(rdram(), config, synth_config::max_voices, 4);
        set(rdram(), config, synth_config::update_count, 16);
        set(rdram(), config, synth_config::dma_setup, dma_setup);
        set(rdram(), config, synth_config::heap_address, heap_record);
        set(rdram(), config, synth_config::output_rate, static_cast<int32_t>(rate));
        plant_double(samples_time_divisor, 1e6);
        plant_double(handler_time_divisor, 1e6);
        plant_double(largest_pitch_ratio, 1.99996);
        plant_float(capped_pitch_ratio, 1.99996f);
        // An equal-power table: the left gain of pan p is cos(p / 127 x pi / 2).
        for (int p = 0; p < 128; ++p) {
            write_u16(rdram(), equal_power_table + 2 * p,
                      static_cast<uint16_t>(std::lround(32767.0 * std::cos(p / 127.0 * std::numbers::pi / 2.0))));
        }
        // A raw sine looping over whole periods; the sample's "ROM" is guest memory itself.
        for (uint32_t i = 0; i < wave_samples; ++i) {
            write_u16(rdram(), wave + 2 * i, static_cast<uint16_t>(std::lround(12000.0 * std::sin(2 * std::numbers::pi * i / period))));
        }
        set(rdram(), sample, sample_descriptor::data, wave & 0x1FFFFFFF);
        set(rdram(), sample, sample_descriptor::length, static_cast<int32_t>(2 * wave_samples));
        set(rdram(), sample, sample_descriptor::type, raw_sample);
        set(rdram(), sample, sample_descriptor::loop, loop);
        set(rdram(), loop, sample_loop::start, 0u);
        set(rdram(), loop, sample_loop::end, wave_samples);
        set(rdram(), loop, sample_loop::count, -1);
        plant_adpcm_sine();
        fakes_.fake_returning(dma_setup, request_routine);
        fakes_.fake(request_routine, [](uint8_t*, zirera_context* c) { set_result(c, arg_u32(c, 0)); });

        asp_fixture::Guest image;
        asp_fixture::write_ucode_data(image, asp_fixture::ucode_data_address);
        std::memcpy(rdram() + (ucode_data - 0x80000000), image.rdram() + asp_fixture::ucode_data_address, 0xF80);
        zirera::rsp::set_callbacks({audio_microcode});
        // Stand-in ramp constants: the lookup holds log2 of each mantissa band's start.
        for (int i = 0; i < 8; ++i) plant_double(ramp_lookup + 8 * i, std::log2((8.0 + i) / 16.0));
        plant_double(ramp_multiplier, std::log(2.0));
        plant_double(ramp_fraction_scale, 65536.0);
        set(rdram(), player, client::handler, handler);
        // The scripted player: called at the start of every frame, its n-th call runs script_.
        fakes_.fake(handler, [this](uint8_t*, zirera_context* c) {
            if (script_) script_(handled_);
            ++handled_;
            set_result(c, 1000000u * frame_samples / rate);
        });
    }
    void open(int32_t voices = 4, uint8_t effect = 0) {
        set(rdram(), config, synth_config::max_voices, voices);
        set(rdram(), config, synth_config::effect_type, effect);
        run(func_800910FC, s, config);
        run(func_800978B0, s, player);
    }
    // The same sine as ADPCM frames, encoded for a codebook whose predictors are all zero: each
    // sample decodes as its nibble times 2^scale, so a frame takes the smallest scale that holds
    // its largest sample.
    void plant_adpcm_sine() {
        set(rdram(), book, codebook::order, 2);
        set(rdram(), book, codebook::predictors, 1);
        fill_bytes(rdram(), book + codebook::coefficients, 0, 32);
        for (uint32_t f = 0; f < wave_samples / 16; ++f) {
            int32_t x[16], largest = 0;
            for (uint32_t k = 0; k < 16; ++k) {
                x[k] = read_s16(rdram(), wave + 2 * (16 * f + k));
                largest = std::max(largest, std::abs(x[k]));
            }
            uint32_t scale = 0;
            while ((largest >> scale) > 7) ++scale;
            const uint32_t at = adpcm_wave + 9 * f;
            write_u8(rdram(), at, static_cast<uint8_t>(scale << 4));
            for (uint32_t k = 0; k < 16; k += 2) {
                const auto nibble = [&](int32_t v) {
                    const int32_t q = static_cast<int32_t>(std::lround(double(v) / (1 << scale)));
                    return static_cast<uint32_t>(std::clamp(q, -8, 7)) & 0xF;
                };
                write_u8(rdram(), at + 1 + k / 2, static_cast<uint8_t>(nibble(x[k]) << 4 | nibble(x[k + 1])));
                // The loop restarts from the decoded samples of the frame holding the loop start.
                if (f == 0) {
                    for (uint32_t j = k; j < k + 2; ++j) {
                        const int32_t decoded = static_cast<int32_t>(nibble(x[j]) ^ 8) - 8;
                        write_u16(rdram(), adpcm_loop + sample_loop::state + 2 * j,
                                  static_cast<uint16_t>(decoded * (1 << scale)));
                    }
                }
            }
        }
        set(rdram(), adpcm_sample_record, sample_descriptor::data, adpcm_wave & 0x1FFFFFFF);
        set(rdram(), adpcm_sample_record, sample_descriptor::length, static_cast<int32_t>(9 * wave_samples / 16));
        set(rdram(), adpcm_sample_record, sample_descriptor::type, adpcm_sample);
        set(rdram(), adpcm_sample_record, sample_descriptor::loop, adpcm_loop);
        set(rdram(), adpcm_sample_record, sample_descriptor::codebook, book);
        set(rdram(), adpcm_loop, sample_loop::start, 0u);
        set(rdram(), adpcm_loop, sample_loop::end, wave_samples);
        set(rdram(), adpcm_loop, sample_loop::count, -1);
    }
    // Allocates voice i and starts it on the sine.
    void start(uint32_t i, int16_t priority, uint8_t pan, uint8_t fx, uint32_t ramp_us) {
        const uint32_t v = voice + i * voice::size;
        set(rdram(), voice_config + 8 * i, voice_config::priority, priority);
        run(func_80097C48, s, v, voice_config + 8 * i);
        GuestFrame f(rdram(), ctx(), 0x20);
        f.set_outgoing_arg(4, 0x7FFF);
        f.set_outgoing_arg(5, pan);
        f.set_outgoing_arg(6, fx);
        f.set_outgoing_arg(7, ramp_us);
        run(func_80097DE0, s, v, sample_, float_to_bits(1.0f));
    }
    void stop(uint32_t i) { run(func_80097900, s, voice + i * voice::size); }
    std::function<void(int)> script_;
    uint32_t sample_ = sample;

    // Builds and runs `frames` frames; returns the interleaved output.
    std::vector<int16_t> play() {
        std::vector<int16_t> out;
        for (uint32_t f = 0; f < frames; ++f) {
            uint32_t end;
            {
                GuestFrame frame(rdram(), ctx(), 0x20);
                end = run(func_800933C8, list, count_out, output & 0x1FFFFFFF, frame_samples);
            }
            uint32_t task[16] = {};
            task[0] = 2;
            task[4] = asp_fixture::audio_ucode;
            task[6] = ucode_data;
            task[7] = 0xF80;
            task[12] = list & 0x1FFFFFFF;
            task[13] = end - list;
            EXPECT_TRUE(zirera::rsp::run_task(rdram(), reinterpret_cast<const OSTask*>(task)));
            for (uint32_t i = 0; i < 2 * frame_samples; ++i) out.push_back(read_s16(rdram(), output + 2 * i));
        }
        return out;
    }
    int handled_ = 0;
};

// The RMS of one channel over samples [from, to).
double rms(const std::vector<int16_t>& interleaved, int channel, size_t from, size_t to = SIZE_MAX) {
    double sum = 0;
    size_t n = 0;
    for (size_t i = from; i < to && 2 * i + channel < interleaved.size(); ++i, ++n) {
        sum += double(interleaved[2 * i + channel]) * interleaved[2 * i + channel];
    }
    return n ? std::sqrt(sum / n) : 0.0;
}

// Rising zero crossings of one channel from sample `from` on, as the mean distance between them.
double mean_period(const std::vector<int16_t>& interleaved, int channel, size_t from) {
    std::vector<size_t> rises;
    for (size_t i = from + 1; 2 * i + channel < interleaved.size(); ++i) {
        if (interleaved[2 * (i - 1) + channel] < 0 && interleaved[2 * i + channel] >= 0) rises.push_back(i);
    }
    if (rises.size() < 2) return 0.0;
    return double(rises.back() - rises.front()) / double(rises.size() - 1);
}

struct PanCase {
    uint8_t pan;
    int loud, quiet;
    bool adpcm;
};
class PannedSine : public AudioFrameTest, public ::testing::WithParamInterface<PanCase> {};

TEST_P(PannedSine, SoundsAtItsPitchOnThePannedSide) {
    const PanCase c = GetParam();
    if (c.adpcm) sample_ = adpcm_sample_record;
    open();
    script_ = [&](int call) {
        if (call == 0) start(0, 1, c.pan, 0, 0);
    };
    const std::vector<int16_t> out = play();
    const size_t settled = 2 * frame_samples;
    EXPECT_GT(rms(out, c.loud, settled), 1000.0);
    EXPECT_LT(rms(out, c.quiet, settled), rms(out, c.loud, settled) / 20);
    EXPECT_NEAR(mean_period(out, c.loud, settled), double(period), 0.5);
    // The voice plays on across the loop point without a gap.
    size_t silent_run = 0, longest = 0;
    for (size_t i = settled; 2 * i < out.size(); ++i) {
        silent_run = out[2 * i + c.loud] == 0 ? silent_run + 1 : 0;
        longest = std::max(longest, silent_run);
    }
    EXPECT_LT(longest, 4u);
    // Nor with a click: no step between neighbours is far beyond the sine's own steepest.
    int peak = 0, steepest = 0;
    for (size_t i = settled + 1; 2 * i < out.size(); ++i) {
        peak = std::max(peak, std::abs(int(out[2 * i + c.loud])));
        steepest = std::max(steepest, std::abs(int(out[2 * i + c.loud]) - int(out[2 * (i - 1) + c.loud])));
    }
    EXPECT_LT(steepest, 1.5 * peak * 2 * std::numbers::pi / period);
}

INSTANTIATE_TEST_SUITE_P(LeftAndRight, PannedSine, ::testing::Values(PanCase{0, 0, 1, false}, PanCase{127, 1, 0, false},
                                                                    PanCase{0, 0, 1, true}));

constexpr int left = 0, right = 1;

TEST_F(AudioFrameTest, AttackRampReachesItsLevelAtTheRampsEnd) {
    open();
    script_ = [&](int call) {
        if (call == 0) start(0, 1, 0, 0, 20000);  // 320 samples
    };
    const std::vector<int16_t> out = play();
    const double level = rms(out, left, 640, 1280);
    EXPECT_GT(level, 1000.0);
    EXPECT_LT(rms(out, left, 0, 64), level / 4);
    EXPECT_GT(rms(out, left, 320, 480), level * 0.8);
}

// One physical voice: a second voice of the same priority takes it at sample 480. The old voice
// fades over 448 samples and stops at 992, where the new one starts on the other side.
TEST_F(AudioFrameTest, StolenVoiceFadesOutBeforeItsNewOwnerStarts) {
    open(1);
    script_ = [&](int call) {
        if (call == 0) start(0, 5, 0, 0, 0);
        if (call == 3) start(1, 5, 127, 0, 0);
    };
    const std::vector<int16_t> out = play();
    const double before = rms(out, left, 160, 480);
    EXPECT_GT(before, 1000.0);
    EXPECT_LT(rms(out, left, 480 + 384, 480 + 448), before / 4);
    EXPECT_LT(rms(out, left, 1008, 1600), 50.0);
    EXPECT_LT(rms(out, right, 0, 992), 50.0);
    EXPECT_GT(rms(out, right, 1008, 1600), 1000.0);
    EXPECT_EQ(get(rdram(), voice, voice::physical), 0u);
}

// A reverb of one delayed, fed-back section keeps sounding after the voice stops; without the
// effect the output falls silent.
TEST_F(AudioFrameTest, ReverbTailOutlastsTheVoice) {
    struct Case {
        uint8_t effect;
        bool tail;
    };
    for (const Case& c : {Case{1, true}, Case{0, false}}) {
        SCOPED_TRACE(int(c.effect));
        if (c.effect == 1) {
            const int32_t preset[] = {1, 4000, 0, 600, 0x5000, 0, 0x7FFF, 0, 0, 0};
            for (uint32_t i = 0; i < 10; ++i) write_u32(rdram(), 0x800A9180 + 4 * i, static_cast<uint32_t>(preset[i]));
        }
        open(4, c.effect);
        script_ = [&](int call) {
            if (call == 0) start(0, 1, 64, 64, 0);
            if (call == 5) stop(0);
        };
        const std::vector<int16_t> out = play();
        EXPECT_GT(rms(out, left, 160, 800), 1000.0);
        const double tail = rms(out, left, 1000, 2400);
        if (c.tail) {
            EXPECT_GT(tail, 100.0);
        } else {
            EXPECT_LT(tail, 10.0);
        }
        run(func_800910C4, s);
        make_heap(heap_record, heap_block, heap_length);
        handled_ = 0;
        set(rdram(), s, synth::sample_time, 0);
    }
}

// The sequence player on the synthesizer: a note an octave above the sound's key base, struck at
// tick 12 of a 500000-microsecond quarter of 96 ticks, starts within a block of 62.5 ms and sounds
// at twice the sine's frequency.
TEST_F(AudioFrameTest, ASequencedNoteStartsOnItsTickAtItsPitch) {
    constexpr uint32_t seq_player = 0x80260000, seq_config = 0x80260100, seq_record = 0x80260200;
    constexpr uint32_t midi_file = 0x80261000, bank_record = 0x80262000, inst = 0x80262100;
    constexpr uint32_t sound_record = 0x80262200, env = 0x80262300, keys = 0x80262400;
    plant_float(cents_factor_up, static_cast<float>(std::pow(2.0, 1.0 / 1200.0)));
    plant_float(cents_factor_down, static_cast<float>(std::pow(2.0, -1.0 / 1200.0)));
    plant_float(tick_time_factor, 500000.0f);
    set(rdram(), bank_record, bank::instrument_count, int16_t{1});
    write_u32(rdram(), bank_record + bank::instruments, inst);
    set(rdram(), inst, instrument::volume, uint8_t{127});
    set(rdram(), inst, instrument::pan, uint8_t{64});
    set(rdram(), inst, instrument::priority, uint8_t{5});
    set(rdram(), inst, instrument::bend_range, int16_t{200});
    set(rdram(), inst, instrument::sound_count, int16_t{1});
    write_u32(rdram(), inst + instrument::sounds, sound_record);
    set(rdram(), sound_record, sound::envelope, env);
    set(rdram(), sound_record, sound::key_map, keys);
    set(rdram(), sound_record, sound::sample, sample);
    set(rdram(), sound_record, sound::pan, uint8_t{64});
    set(rdram(), sound_record, sound::volume, uint8_t{127});
    set(rdram(), keys, key_map::velocity_max, uint8_t{127});
    set(rdram(), keys, key_map::key_max, uint8_t{127});
    set(rdram(), keys, key_map::key_base, uint8_t{60});
    set(rdram(), env, envelope::attack_time, 1000);
    set(rdram(), env, envelope::decay_time, 100000);
    set(rdram(), env, envelope::release_time, 50000);
    set(rdram(), env, envelope::attack_volume, uint8_t{127});
    set(rdram(), env, envelope::decay_volume, uint8_t{127});
    // Tempo 500000, then key 72 on at tick 12 and off a quarter later.
    const std::vector<uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 0x60, 'M', 'T', 'r', 'k', 0, 0, 0,
                                       0x13, 0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x0C, 0x90, 0x48, 0x7F, 0x60,
                                       0x80, 0x48, 0x00, 0x00, 0xFF, 0x2F, 0x00};
    plant(midi_file, file);
    set(rdram(), config, synth_config::max_voices, 4);
    set(rdram(), config, synth_config::effect_type, uint8_t{0});
    run(func_800910FC, s, config);
    set(rdram(), seq_config, seq_player_config::voices, 4);
    set(rdram(), seq_config, seq_player_config::events, 64);
    set(rdram(), seq_config, seq_player_config::channels, uint8_t{16});
    set(rdram(), seq_config, seq_player_config::heap, heap_record);
    run(func_800928E4, seq_player, seq_config);
    run(func_80092A70, seq_player, bank_record);
    run(func_80090A58, seq_record, midi_file, static_cast<uint32_t>(file.size()));
    run(func_80090BB0, seq_player, seq_record);
    run(func_80090BF0, seq_player);
    const std::vector<int16_t> out = play();
    size_t onset = 0;
    while (2 * onset < out.size() && std::abs(out[2 * onset]) < 500) ++onset;
    EXPECT_NEAR(double(onset), 16000.0 * 62496 / 1e6, double(frame_samples));
    EXPECT_LT(rms(out, left, 0, 800), 10.0);
    EXPECT_GT(rms(out, left, 1400, 3200), 1000.0);
    EXPECT_NEAR(mean_period(out, left, 1400), double(period) / 2, 0.5);
    // Centred: pan 64 of 0..127 leans a hair to the right.
    EXPECT_NEAR(rms(out, left, 1400, 3200), rms(out, right, 1400, 3200), 0.03 * rms(out, left, 1400, 3200));
}

} // namespace
} // namespace brelk::test::audio_frame_test
