// The audio encoders against the game's own readers: ADPCM frames decoded by the audio
// microcode, bank files patched by the game's bank patcher, and songs read by its MIDI reader.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <numbers>
#include <vector>

#include "adpcm.hpp"
#include "asp_fixture.hpp"
#include "audio_tables.hpp"
#include "audio_test.hpp"
#include "cartridge/cartridge.hpp"
#include "game_music.hpp"
#include "game_sounds.hpp"
#include "midi.hpp"
#include "rsp/rsp.hpp"
#include "sound_bank.hpp"
#include "sound_ids.hpp"
#include "synthesis.hpp"

extern "C" {
// These are the game's own routines, run on guest memory: func_80090DC4 patches a planted bank
// file, func_80090A58 opens a song for reading, and func_800905A4 fetches the song's next event
// into a record.
zirera_func_t func_80090DC4, func_80090A58, func_800905A4;
}

namespace brelk::test {
namespace {

using namespace brelk::game;
using namespace brelk::game::audio;
namespace cart = brelk::cartridge::audio;
namespace fx = asp_fixture;

// The task is ignored because the tests here run audio tasks alone, so one microcode answers for
// each of them.
RspUcodeFunc* audio_microcode(const OSTask*) { return aspMain; }

// Decodes ADPCM frames with the audio microcode on the cartridge's microcode data: one command
// per 16 frames, each continuing from the state the one before saved.
std::vector<int16_t> microcode_decode(const std::vector<uint8_t>& frames, const cart::Codebook& book) {
    // Guest addresses of the four regions. The decoded samples reach the coefficients after
    // 0x20000 bytes, so a sound of more than 65536 samples would run into the codebook.
    constexpr uint32_t compressed = 0x030000, coefficients = 0x080000, state = 0x050000, decoded = 0x060000;
    fx::Guest g;
    const std::vector<uint8_t> data = cart::audio_microcode_data();
    // The microcode's tables come from the cartridge rather than from the fixture, so a wrong
    // table there shows up as a decoding mismatch.
    for (uint32_t i = 0; i < data.size(); ++i) g.byte(fx::ucode_data_address + i, data[i]);
    for (uint32_t i = 0; i < frames.size(); ++i) g.byte(compressed + i, frames[i]);
    for (uint32_t p = 0; p < book.size(); ++p) {
        for (uint32_t k = 0; k < 8; ++k) {
            // A predictor takes 32 bytes: its eight c0 coefficients, then its eight c1
            // coefficients 16 bytes on. For predictor 1, c1[0] therefore lands at 32 + 16 = 48.
            g.half(coefficients + 32 * p + 2 * k, static_cast<uint16_t>(book[p].c0[k]));
            g.half(coefficients + 32 * p + 16 + 2 * k, static_cast<uint16_t>(book[p].c1[k]));
        }
    }
    fx::CommandList list;
    // The codebook is loaded once, ahead of the decode commands that use it, and its size is given
    // in bytes, 32 for each predictor.
    list.flags_half(fx::op_load_adpcm_book, 0, 32 * static_cast<uint32_t>(book.size()), coefficients);
    const uint32_t count = static_cast<uint32_t>(frames.size() / cart::adpcm_frame_bytes);
    // Batches of 16 frames start at multiples of 144 bytes in the input, which keeps each load on
    // the 8-byte boundary that RSP DMA works on. Twenty frames run as a batch of 16 and one of 4.
    for (uint32_t first = 0; first < count; first += 16) {
        const uint32_t n = std::min(16u, count - first);
        // The frames go in at buffer offset 0, at most 144 bytes, and the output starts at 0x200,
        // so decoding does not overwrite input it has yet to read.
        list.flags_half(fx::op_set_buffer, 0, 0x000, fx::CommandList::pair(0, 9 * n));
        list.add(fx::op_load_buffer, 0, compressed + 9 * first);
        list.flags_half(fx::op_set_buffer, 0, 0x000, fx::CommandList::pair(0x200, 32 * n));
        // Flag 1 on the first batch starts the decoder from a clear history instead of the state
        // in memory. Later batches pass 0 and pick up the state that the previous one stored at
        // the same address.
        list.flags_half(fx::op_adpcm, first == 0 ? 1 : 0, 0, state);
        // The decoder first writes the 16 samples of its starting state at 0x200, so the new
        // samples begin 32 bytes later. Saving from 0x200 would shift each batch by one frame.
        list.flags_half(fx::op_set_buffer, 0, 0x000, fx::CommandList::pair(0x220, 32 * n));
        list.add(fx::op_save_buffer, 0, decoded + 32 * first);
    }
    list.write(g);
    fx::write_task(g, list.bytes());
    // run_task finds its microcode through this callback, so it has to be set before the task
    // runs.
    zirera::rsp::set_callbacks({audio_microcode});
    EXPECT_TRUE(zirera::rsp::run_task(g.rdram(), reinterpret_cast<const OSTask*>(g.rdram() + fx::task_address)));
    // The result covers whole frames, so it can be up to 15 samples longer than the sound that was
    // encoded.
    std::vector<int16_t> out(16 * count);
    for (uint32_t i = 0; i < out.size(); ++i) out[i] = g.half(decoded + 2 * i);
    return out;
}

// Signal-to-noise ratio over the length of the reference; the decoded samples must be at least as
// many. A signal energy of 1,000,000 with an error energy of 100 gives 40 dB. The error is held at
// 1 or more so that an exact match does not divide by zero, while a silent reference gives minus
// infinity.
double snr_db(const std::vector<int16_t>& reference, const std::vector<int16_t>& decoded) {
    double signal = 0.0, error = 0.0;
    for (std::size_t i = 0; i < reference.size(); ++i) {
        signal += double(reference[i]) * reference[i];
        error += (double(decoded[i]) - reference[i]) * (double(decoded[i]) - reference[i]);
    }
    return 10.0 * std::log10(signal / std::max(error, 1.0));
}

// Three decodings of the same frames must agree sample for sample: the one the encoder kept, the
// microcode's and the host decoder's. The signal-to-noise limits check something separate, namely
// how much the encoding itself loses against the original samples.
TEST(CartridgeAdpcm, TheMicrocodeDecodesEachSoundToTheSamplesItsEncoderKept) {
    struct Case {
        const char* name;
        cart::Signal signal;
        double least_snr_db;
    };
    // Noise leaves a predictor little to work with even after the low-pass filter, hence its much
    // lower limit in the table below.
    cart::Signal noise = cart::noise(8000, 5);
    cart::low_pass(noise, 0.3);
    cart::scale_to(noise, 0.5);
    const Case cases[] = {
        {"a quiet sine", cart::harmonics(6000, 50.0, {0.05}), 40.0},
        {"a loud sine", cart::harmonics(6000, 37.5, {0.95}), 40.0},
        {"an organ's harmonics", cart::harmonics(6720, 42.0, {0.5, 0.3, 0.2, 0.1}), 35.0},
        {"a voice", cart::spoken_line(0.6, 120, 3), 35.0},
        {"noise", noise, 18.0},
        {"silence", cart::silence(0.1), 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<int16_t> pcm = cart::to_pcm(c.signal);
        const cart::Codebook book = cart::design_codebook(pcm);
        const cart::AdpcmEncoding e = cart::encode_adpcm(pcm, book);
        // Nine bytes hold 16 samples, and a partial frame is rounded up: 100 samples need 7
        // frames, or 63 bytes.
        ASSERT_EQ(e.frames.size(), (pcm.size() + 15) / 16 * 9);
        EXPECT_EQ(microcode_decode(e.frames, book), e.decoded);
        // Silence has no signal energy, so its ratio means nothing and a limit of 0 skips the
        // check. The padding of the last frame is cut off before the comparison.
        if (c.least_snr_db > 0.0) {
            EXPECT_GT(snr_db(pcm, {e.decoded.begin(), e.decoded.begin() + long(pcm.size())}), c.least_snr_db);
        }
        // The host decoder agrees with the microcode too, frame by frame.
        int16_t before2 = 0, before1 = 0, out[16];
        // The two previous samples live outside this loop because each frame is predicted from the
        // end of the one before. Resetting them per frame would break the match from the second
        // frame on.
        for (std::size_t f = 0; f < e.frames.size() / 9; ++f) {
            cart::decode_adpcm_frame(&e.frames[9 * f], book, before2, before1, out);
            ASSERT_TRUE(std::equal(out, out + 16, e.decoded.begin() + long(16 * f))) << "frame " << f;
        }
    }
}

// A bank file as the game's start-up patches it, read through the game's records.
class CartridgeBank : public AudioTest {
protected:
    static constexpr uint32_t file = 0x80230000, sample_table = 0x00C4B90;
    // Plants a freshly written bank file and lets the game patch it in place, after which its
    // records hold guest addresses. The returned image keeps the encodings and the sample table,
    // which are not planted, for the tests to compare against.
    cart::BankFileImage patch(const cart::BankFileDescription& d, uint32_t bytes) {
        cart::BankFileImage image = cart::write_bank_file(d, bytes);
        plant(file, image.file);
        run(func_80090DC4, file, sample_table);
        return image;
    }
    // These three follow the file's arrays of 4-byte pointers, so they give usable addresses only
    // after patch() has run. They check no bounds; the tests compare the stored counts first.
    uint32_t bank(uint32_t i) const { return read_u32(rdram(), file + bank_file::banks + 4 * i); }
    uint32_t program(uint32_t b, uint32_t p) const { return read_u32(rdram(), b + bank::instruments + 4 * p); }
    uint32_t sound_of(uint32_t inst, uint32_t k) const { return read_u32(rdram(), inst + instrument::sounds + 4 * k); }
};

// The walk goes from the bank to its instruments, their sounds and each sound's envelope, key map
// and sample, comparing each record with the description the file was written from. A pointer
// patched wrongly therefore shows up as wrong values further down.
TEST_F(CartridgeBank, TheGamesPatcherFindsEveryRecordOfTheMusicBank) {
    const cart::BankFileDescription d = cart::music_bank();
    const cart::BankFileImage image = patch(d, 0x1E00);
    ASSERT_EQ(get(rdram(), file, bank_file::magic), 0x4231);
    ASSERT_EQ(get(rdram(), file, bank_file::bank_count), 1);
    const uint32_t b = bank(0);
    ASSERT_EQ(get(rdram(), b, bank::instrument_count), static_cast<int16_t>(d.banks[0].programs.size()));
    // The loop runs one step past the programs, and that extra step checks the percussion
    // instrument, which the bank keeps in a field of its own. With five programs, p = 5 is the
    // percussion.
    for (uint32_t p = 0; p <= d.banks[0].programs.size(); ++p) {
        const bool percussion = p == d.banks[0].programs.size();
        const uint32_t index = percussion ? *d.banks[0].percussion : *d.banks[0].programs[p];
        const uint32_t inst = percussion ? get(rdram(), b, bank::percussion) : program(b, p);
        SCOPED_TRACE(percussion ? "percussion" : "program " + std::to_string(p));
        const cart::Instrument& want = d.instruments[index];
        EXPECT_EQ(get(rdram(), inst, instrument::volume), want.volume);
        EXPECT_EQ(get(rdram(), inst, instrument::priority), want.priority);
        EXPECT_EQ(get(rdram(), inst, instrument::bend_range), want.bend_range);
        // This stops the test on a mismatch, because the loop below uses the described count to
        // read the guest's pointer array.
        ASSERT_EQ(get(rdram(), inst, instrument::sound_count), static_cast<int16_t>(want.sounds.size()));
        for (uint32_t k = 0; k < want.sounds.size(); ++k) {
            const cart::Sound& s = d.sounds[want.sounds[k]];
            const uint32_t sound = sound_of(inst, k);
            const uint32_t env = get(rdram(), sound, sound::envelope), keys = get(rdram(), sound, sound::key_map);
            const uint32_t sample = get(rdram(), sound, sound::sample);
            EXPECT_EQ(get(rdram(), sound, sound::volume), s.volume);
            EXPECT_EQ(get(rdram(), env, envelope::attack_time), d.envelopes[s.envelope].attack_us);
            EXPECT_EQ(get(rdram(), env, envelope::decay_time), d.envelopes[s.envelope].decay_us);
            EXPECT_EQ(get(rdram(), env, envelope::release_time), d.envelopes[s.envelope].release_us);
            EXPECT_EQ(get(rdram(), env, envelope::decay_volume), d.envelopes[s.envelope].decay_volume);
            EXPECT_EQ(get(rdram(), keys, key_map::key_min), d.key_maps[s.key_map].key_min);
            EXPECT_EQ(get(rdram(), keys, key_map::key_max), d.key_maps[s.key_map].key_max);
            EXPECT_EQ(get(rdram(), keys, key_map::key_base), d.key_maps[s.key_map].key_base);
            EXPECT_EQ(get(rdram(), keys, key_map::detune), d.key_maps[s.key_map].detune);
            // The sample: ADPCM frames in the ROM's sample table, its codebook and its loop.
            const cart::AdpcmEncoding& e = image.encodings[s.sample];
            const uint32_t data = get(rdram(), sample, sample_descriptor::data);
            EXPECT_EQ(get(rdram(), sample, sample_descriptor::type), adpcm_sample);
            // The length counts bytes of ADPCM frames, not samples.
            EXPECT_EQ(get(rdram(), sample, sample_descriptor::length), static_cast<int32_t>(e.frames.size()));
            // The data address is a ROM offset, so taking off the table's base gives the index
            // into the image. The bound is asserted first because the comparison below would
            // otherwise read past the table.
            ASSERT_LE(data - sample_table + e.frames.size(), image.sample_table.size());
            EXPECT_TRUE(std::equal(e.frames.begin(), e.frames.end(), image.sample_table.begin() + (data - sample_table)));
            const uint32_t book = get(rdram(), sample, sample_descriptor::codebook);
            EXPECT_EQ(get(rdram(), book, codebook::order), 2);
            EXPECT_EQ(book % 8, 0u) << "the microcode loads the coefficients from an 8-byte boundary";
            const uint32_t loop = get(rdram(), sample, sample_descriptor::loop);
            const auto& want_loop = d.samples[s.sample].loop;
            // A sample without a loop must keep its zero pointer through the patching. Adding the
            // file's base to it would make it look like a loop record at the start of the file.
            ASSERT_EQ(loop != 0, want_loop.has_value());
            if (loop == 0) continue;
            EXPECT_EQ(get(rdram(), loop, sample_loop::start), want_loop->start);
            EXPECT_EQ(get(rdram(), loop, sample_loop::end), want_loop->end);
            EXPECT_EQ(get(rdram(), loop, sample_loop::count), want_loop->count);
            // The loop restarts the decoder from the frame that holds the loop start.
            const uint32_t frame = want_loop->start / 16 * 16;
            // A loop start of 100 lies in the frame that begins at sample 96, so the state must
            // equal decoded samples 96 to 111.
            for (uint32_t i = 0; i < 16; ++i) {
                EXPECT_EQ(read_s16(rdram(), loop + sample_loop::state + 2 * i), e.decoded[frame + i]);
            }
        }
    }
}

// The effects bank is read as a single instrument in which the sound id is the index into the
// sound pointers, so the count and order of those pointers have to follow the ids.
TEST_F(CartridgeBank, EverySoundIdHasItsOwnSoundAndSharedSamplesArePatchedOnce) {
    const cart::EffectsBank effects = cart::effects_bank();
    const cart::BankFileImage image = patch(effects.bank, 0xD060);
    const uint32_t inst = program(bank(0), 0);
    ASSERT_EQ(get(rdram(), inst, instrument::sound_count), static_cast<int16_t>(cart::sound_id::count));
    std::map<uint32_t, uint32_t> samples;  // descriptor -> its data address, as first seen
    for (uint32_t id = 0; id < cart::sound_id::count; ++id) {
        const uint32_t sound = sound_of(inst, id);
        // An offset left at zero becomes the file's own address once the base is added, which is
        // how a missing record is recognised.
        ASSERT_NE(sound, file) << "sound id " << id << " has no sound record";
        const uint32_t sample = get(rdram(), sound, sound::sample);
        const uint32_t data = get(rdram(), sample, sample_descriptor::data);
        ASSERT_GE(data, sample_table);
        ASSERT_LT(data - sample_table, image.sample_table.size()) << "sound id " << id;
        // A descriptor patched twice would have the table's base added twice.
        auto [it, fresh] = samples.emplace(sample, data);
        EXPECT_EQ(it->second, data) << "sound id " << id;
        // A one-shot's envelope ends within its sample; a held sound waits for its stop.
        const uint32_t env = get(rdram(), sound, sound::envelope);
        const int32_t decay = get(rdram(), env, envelope::decay_time);
        // A negative decay time marks a held sound.
        if (decay >= 0) {
            // Nine bytes make 16 samples, so 9000 bytes are 16000 samples, or about 0.7256 seconds
            // at 22050 Hz. Attack and decay together may then take 725624 microseconds, plus one
            // for rounding.
            const double seconds = double(get(rdram(), sample, sample_descriptor::length)) / 9.0 * 16.0 / 22050.0;
            EXPECT_LE(get(rdram(), env, envelope::attack_time) + decay, std::lround(seconds * 1e6) + 1) << "sound id " << id;
        } else {
            EXPECT_NE(get(rdram(), sample, sample_descriptor::loop), 0u) << "held sound id " << id << " needs a loop";
        }
    }
    // The map has one entry per distinct descriptor, so its size counts samples rather than ids.
    EXPECT_LT(samples.size(), 60u) << "the ids share their takes";
}

// The game's MIDI reader over a song.
class CartridgeSongs : public AudioTest {
protected:
    // The reader's own state, the event it fills in and the song's bytes. The event lies 0x80
    // bytes after the state, which must fit in that gap.
    static constexpr uint32_t sequence = 0x80200000, event_out = 0x80200080, file = 0x80220000;
    struct Event {
        int16_t type;
        // Counted from the start of the song, whereas the reader reports the distance from the
        // previous event.
        uint32_t tick;
        uint8_t status, first, second;
        uint32_t tempo;  // microseconds per quarter note, of a tempo event
    };
    // Opens the song with the game's reader and pulls events until the end of the track, which is
    // kept as the last element. The guest's sequence record stays filled in afterwards, so a test
    // can still read the song's division from it.
    std::vector<Event> read(const std::vector<uint8_t>& bytes) {
        plant(file, bytes);
        run(func_80090A58, sequence, file, static_cast<uint32_t>(bytes.size()));
        std::vector<Event> out;
        uint32_t tick = 0;
        // The bound stops a song whose end is never reported. The list then finishes on some other
        // event, which the callers' checks on the end of the track catch.
        for (int guard = 0; guard < 100000; ++guard) {
            run(func_800905A4, sequence, event_out);
            // Deltas of 0, 24 and 6 become ticks 0, 24 and 30.
            tick += get(rdram(), event_out, midi_event::delta);
            const uint32_t t = event_out + midi_event::tempo_bytes;
            out.push_back({get(rdram(), event_out, midi_event::type), tick, get(rdram(), event_out, midi_event::status),
                           get(rdram(), event_out, midi_event::first), get(rdram(), event_out, midi_event::second),
                           uint32_t{read_u8(rdram(), t)} << 16 | uint32_t{read_u8(rdram(), t + 1)} << 8 |
                               read_u8(rdram(), t + 2)});
            // Besides channel events, a song may hold tempo events and its end; another type is
            // reported as a failure but does not stop the reading.
            if (out.back().type != midi_channel_event) {
                if (out.back().type == midi_end_of_track) break;
                EXPECT_EQ(out.back().type, midi_tempo_event);
            }
        }
        return out;
    }
};

// A note is given as start, length, channel, key and velocity, and its end reads back as a note-on
// with velocity 0. Starts and ends thus share status 0x92, which is what lets running status leave
// the byte out.
TEST_F(CartridgeSongs, ATrackReadsBackWithRunningStatusAndTempo) {
    cart::MidiTrack t(48);
    t.tempo(0, 400000);
    t.program(0, 2, 3);
    t.note(0, 24, 2, 60, 100);
    t.note(24, 24, 2, 64, 90);
    t.controller(30, 2, 7, 80);
    t.tempo(48, 500000);
    t.note(48, 300, 2, 67, 80);
    const std::vector<Event> e = read(t.file(400));
    // The tempo, the program, three notes with a start and an end each, the controller, the second
    // tempo and the end of the track make 11.
    ASSERT_EQ(e.size(), 11u);
    EXPECT_EQ(e[0].type, midi_tempo_event);
    // The end of the track leaves the tempo bytes of the last tempo event read.
    EXPECT_EQ(read_u8(rdram(), event_out + midi_event::tempo_bytes + 2), 500000 & 0xFF);
    // Each row is type, tick, status and two data bytes, for events 1 to 6. Where notes meet, as
    // at tick 24, the old one ends before the new one starts. A program change has a single data
    // byte, so its second reads 0.
    const std::vector<std::vector<int>> channel = {{1, 0, 0xC2, 3, 0},    {1, 0, 0x92, 60, 100}, {1, 24, 0x92, 60, 0},
                                                   {1, 24, 0x92, 64, 90}, {1, 30, 0xB2, 7, 80},  {1, 48, 0x92, 64, 0}};
    for (std::size_t i = 0; i < channel.size(); ++i) {
        EXPECT_EQ((std::vector<int>{e[i + 1].type, int(e[i + 1].tick), e[i + 1].status, e[i + 1].first, e[i + 1].second}),
                  channel[i])
            << "event " << i + 1;
    }
    EXPECT_EQ(e[7].type, midi_tempo_event);
    EXPECT_EQ(e[8].status, 0x92) << "a status after a meta event is written again";
    // The last note starts at tick 48 and lasts 300.
    EXPECT_EQ(e[9].tick, 348u);
    EXPECT_EQ(e[10].type, midi_end_of_track);
    EXPECT_EQ(e[10].tick, 400u);
    EXPECT_THROW(t.file(348), cartridge::CartridgeError) << "an event on the end's tick is refused";
}

TEST_F(CartridgeSongs, EverySongEndsEveryNoteAndPlaysOnlyTheBanksInstruments) {
    const cart::BankFileDescription bank = cart::music_bank();
    const std::vector<std::vector<uint8_t>> all = cart::songs();
    ASSERT_EQ(all.size(), cart::song_count);
    std::size_t total = 0;
    for (std::size_t n = 0; n < all.size(); ++n) {
        SCOPED_TRACE("song " + std::to_string(n));
        // The sum feeds the size check at the end: all songs plus a table of 4 bytes and 8 per
        // song must fit in 0xC2D90 - 0xB9710 = 38528 bytes.
        total += all[n].size();
        const std::vector<Event> events = read(all[n]);
        ASSERT_EQ(events.front().type, midi_tempo_event);
        ASSERT_EQ(events.back().type, midi_end_of_track);
        // Counts open notes by channel and key. A count rather than a flag lets the same key
        // overlap itself, as long as each start gets its end.
        std::map<std::pair<int, int>, int> sounding;
        std::map<int, int> programs;
        int notes = 0;
        for (const Event& e : events) {
            if (e.type != midi_channel_event) continue;
            const int channel = e.status & 0x0F;
            switch (e.status & 0xF0) {
                case 0xC0:
                    // The range is asserted before the program number is used as an index on the
                    // next line.
                    ASSERT_LT(e.first, bank.banks[0].programs.size());
                    ASSERT_TRUE(bank.banks[0].programs[e.first].has_value());
                    programs[channel] = e.first;
                    break;
                case 0x90:
                    if (e.second != 0) {
                        ++notes;
                        ++sounding[{channel, e.first}];
                        // Tuned instruments sound their sample at most an octave up.
                        if (channel != 9) {
                            // A channel's program must come earlier in the song than its first
                            // note. Channel 9 is exempt and is held to four drum keys instead.
                            ASSERT_TRUE(programs.count(channel)) << "a note before its channel's program";
                            EXPECT_LE(e.first, 84) << "channel " << channel;
                        } else {
                            EXPECT_TRUE(e.first == 36 || e.first == 38 || e.first == 42 || e.first == 49) << int(e.first);
                        }
                    } else {
                        const std::pair<int, int> key{channel, e.first};
                        // The comparison uses the count from before the decrement. A key that was
                        // never started is created with 0 and fails here.
                        ASSERT_GT(sounding[key]--, 0) << "a note ended that never started";
                    }
                    break;
                default: break;
            }
        }
        EXPECT_GT(notes, 4);
        // The title card and the title screen play their song once over 16 seconds.
        const double ticks_per_quarter = get(rdram(), sequence, midi_sequence::division);
        // Ticks divided by the division give quarter notes, and the tempo turns those into time:
        // 1536 ticks at 48 per quarter and 500000 microseconds come to 16 seconds. Just the first
        // tempo is used, so the figure holds for a song that keeps it throughout.
        if (n <= 1) {
            EXPECT_GE(double(events.back().tick) * events.front().tempo / ticks_per_quarter / 1e6, 16.0);
        }
        // A count above zero at the end of the track is a note that would be left sounding.
        for (const auto& [key, count] : sounding) EXPECT_EQ(count, 0) << "channel " << key.first << " key " << key.second;
    }
    // The songs and the table lie between the sequence table's ROM offset and the music bank.
    EXPECT_LE(total + 4 + 8 * all.size(), 0xC2D90u - 0xB9710u);
}

} // namespace
} // namespace brelk::test
