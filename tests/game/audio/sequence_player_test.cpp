// The sequence player: notes, sustain, pitch bend, volumes, loops and stopping over a small bank,
// with the synthesizer's voice operations and the cents conversion faked.
#include <cstdint>
#include <string>
#include <vector>

#include "audio_test.hpp"

extern "C" {
zirera_func_t func_80091204, func_800912E4, func_800915B0, func_8009192C, func_8009214C, func_800928E4,
    func_80092A70, func_8009760C;
}

namespace brelk::test::sequence_player_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::audio;

constexpr uint32_t heap_record = 0x80240000, heap_block = 0x80400000;
constexpr uint32_t player = 0x80250000, config = 0x80250100, synth_record = 0x80250200, message = 0x80250300;
constexpr uint32_t bank_record = 0x80251000, inst = 0x80251100, sound_record = 0x80251200, env = 0x80251300;
constexpr uint32_t keys = 0x80251400, sample = 0x80251500, loop_end_marker_record = 0x80251600;

// Voice-state fields the tests read.
constexpr Field<uint8_t> note_phase{0x35};
constexpr Field<uint8_t> envelope_phase{0x34};
constexpr Field<uint8_t> tremolo{0x36};
constexpr Field<float> vibrato{0x2C};

// The player is built with 4 voices and 16 channels over a bank with one sound. Tests drive it in
// two ways: step runs its handler, which works off the event queue, and midi hands a message
// straight to the MIDI routine without queue or sequence.
class SequencePlayerTest : public AudioTest {
protected:
    SequencePlayerTest() {
        make_heap(heap_record, heap_block, 0x20000);
        set(rdram(), audio_synth_ptr, synth_record);
        set(rdram(), config, seq_player_config::voices, 4);
        set(rdram(), config, seq_player_config::events, 64);
        set(rdram(), config, seq_player_config::channels, uint8_t{16});
        set(rdram(), config, seq_player_config::heap, heap_record);
        fakes_.fake(add_client);
        for (uint32_t a : {allocate_voice, start_voice_full, stop_voice, free_voice, set_voice_pitch, set_voice_pan,
                           set_voice_fx_mix, set_voice_priority, set_voice_volume}) {
            fakes_.fake(a);
        }
        fakes_.fake(cents_to_ratio, [](uint8_t*, zirera_context* c) { set_float_result(c, 1.0f); });
        // One instrument after an empty entry; one sound over every key and velocity.
        set(rdram(), bank_record, bank::instrument_count, int16_t{2});
        // Entry 0 is null while the count says 2, so the player has to skip it to find the
        // instrument.
        plant_word(bank_record + bank::instruments, 0);
        plant_word(bank_record + bank::instruments + 4, inst);
        set(rdram(), inst, instrument::volume, uint8_t{127});
        set(rdram(), inst, instrument::pan, uint8_t{64});
        set(rdram(), inst, instrument::priority, uint8_t{5});
        set(rdram(), inst, instrument::bend_range, int16_t{200});
        set(rdram(), inst, instrument::sound_count, int16_t{1});
        plant_word(inst + instrument::sounds, sound_record);
        set(rdram(), sound_record, sound::envelope, env);
        set(rdram(), sound_record, sound::key_map, keys);
        set(rdram(), sound_record, sound::sample, sample);
        set(rdram(), sound_record, sound::pan, uint8_t{64});
        set(rdram(), sound_record, sound::volume, uint8_t{127});
        set(rdram(), keys, key_map::velocity_max, uint8_t{127});
        set(rdram(), keys, key_map::key_max, uint8_t{127});
        set(rdram(), keys, key_map::key_base, uint8_t{60});
        set(rdram(), env, envelope::attack_time, 10000);
        set(rdram(), env, envelope::decay_time, 20000);
        set(rdram(), env, envelope::release_time, 30000);
        set(rdram(), env, envelope::attack_volume, uint8_t{127});
        set(rdram(), env, envelope::decay_volume, uint8_t{100});
        run(func_800928E4, player, config);
    }
    void give_bank() {
        // The step lets the handler take up the bank before any note is played. The playing state
        // is then set by hand, as no sequence is started.
        run(func_80092A70, player, bank_record);
        step();
        set(rdram(), player, seq_player::state, player_playing);
    }
    int32_t step() {
        // The handler returns the microseconds until its next call, and now_ adds them up as the
        // test's clock.
        const int32_t d = static_cast<int32_t>(run(func_8009214C, player));
        now_ += d;
        return d;
    }
    void midi(uint8_t status, uint8_t k, uint8_t v) {
        set(rdram(), message, midi_event::status, status);
        set(rdram(), message, midi_event::first, k);
        set(rdram(), message, midi_event::second, v);
        run(func_8009192C, message, player);
    }
    // The allocated voice states, oldest first.
    std::vector<uint32_t> notes() const {
        std::vector<uint32_t> out;
        // The first word of a voice state links to the next. A note being released is still in the
        // list, so the indexes used by the tests hold after a note off.
        for (uint32_t vs = get(rdram(), player, seq_player::voices_first); vs != 0; vs = read_u32(rdram(), vs)) out.push_back(vs);
        return out;
    }
    uint8_t phase(uint32_t vs) const { return get(rdram(), vs, note_phase); }
    int64_t now_ = 0;
};

TEST_F(SequencePlayerTest, TheLoudestNoteHasVolume31505) {
    give_bank();
    midi(0x90, 60, 127);
    const uint32_t vs = notes().at(0);
    EXPECT_EQ(get(rdram(), vs, tremolo), 127);  // no oscillator routines
    EXPECT_EQ(get(rdram(), vs, vibrato), 1.0f);
    // 31505 agrees with (127 * 127 * 127 >> 6) = 32005 times (127 * 127 * 32767 >> 14) = 32257,
    // shifted down by 15. Factors of 127 are divided by powers of two, so even full settings stay
    // under 32767.
    EXPECT_EQ(run(func_800912E4, vs, player), 31505u);
    ASSERT_EQ(fakes_.calls_to(start_voice_full).size(), 1u);
    EXPECT_EQ(fakes_.calls_to(start_voice_full)[0].arg(4), 31505u);
    EXPECT_EQ(fakes_.calls_to(start_voice_full)[0].arg(7), 10000u);
}

TEST_F(SequencePlayerTest, ANoteOffReleasesTheOlderOfTwoOnOneKey) {
    give_bank();
    midi(0x90, 60, 100);
    midi(0x90, 60, 100);
    midi(0x80, 60, 0);
    // Phase 3 is a note being released, phase 0 one whose key is down. Both notes match key 60;
    // the older takes the first note off and the newer the next.
    EXPECT_EQ(phase(notes()[0]), 3);
    EXPECT_EQ(phase(notes()[1]), 0);
    midi(0x90, 60, 0);  // a note on with velocity 0 is a note off
    EXPECT_EQ(phase(notes()[1]), 3);
}

TEST_F(SequencePlayerTest, TheSustainPedalHoldsNotesUntilTheirKeysAreUp) {
    give_bank();
    midi(0x90, 60, 100);    // struck before the pedal
    midi(0xB0, 64, 127);    // pedal down
    midi(0x90, 62, 100);    // struck with the pedal down
    // With the pedal down a held note is in phase 2, whether struck before or after the pedal;
    // letting go of its key moves it to 4 without a release.
    EXPECT_EQ(phase(notes()[0]), 2);
    EXPECT_EQ(phase(notes()[1]), 2);
    midi(0x80, 62, 0);
    EXPECT_EQ(phase(notes()[1]), 4);
    fakes_.clear_calls();
    midi(0xB0, 64, 0);      // pedal up: the released key goes, the held key stays down
    // Pedal up sends phase 2 back to 0 and phase 4 on to 3. Only the second note starts a release,
    // so there is one volume call, with the envelope's release time of 30000 as its ramp.
    EXPECT_EQ(phase(notes()[0]), 0);
    EXPECT_EQ(phase(notes()[1]), 3);
    ASSERT_EQ(fakes_.calls_to(set_voice_volume).size(), 1u);
    EXPECT_EQ(fakes_.calls_to(set_voice_volume)[0].a3, 30000u);
}

TEST_F(SequencePlayerTest, PitchBendCents) {
    struct Case {
        uint8_t k, v;
        int32_t cents;
    };
    give_bank();
    // The data bytes form a 14-bit value, low byte first, centred on 0x2000 and scaled by the bend
    // range of 200. 0x7F, 0x7F gives 16383 - 8192 = 8191, and 8191 * 200 / 8192 is cut to 199; 0,
    // 0 gives the full -200.
    for (const Case& c : {Case{0x00, 0x40, 0}, Case{0x7F, 0x7F, 199}, Case{0x00, 0x00, -200}}) {
        fakes_.clear_calls();
        midi(0xE3, c.k, c.v);
        ASSERT_EQ(fakes_.calls_to(cents_to_ratio).size(), 1u);
        EXPECT_EQ(static_cast<int32_t>(fakes_.calls_to(cents_to_ratio)[0].a0), c.cents);
    }
}

TEST_F(SequencePlayerTest, StoppingEndsQueuedNotesThenAndReleasesTheRestOver50ms) {
    give_bank();
    midi(0x90, 60, 100);
    midi(0x80, 60, 0);      // its end is queued 30 ms from now
    midi(0x90, 64, 100);    // still down
    // Dropping the calls so far leaves out the ramp of the first note's own release, so the one
    // volume call expected below belongs to the held note.
    fakes_.clear_calls();
    set(rdram(), 0x80250400u, event::type, seq_event::stopping);
    call_with(rdram(), ctx(), post_event, player + seq_player::queue, 0x80250400u, 0u);
    while (now_ < 200000 && get(rdram(), player, seq_player::state) != player_stopped) step();
    const auto volumes = fakes_.calls_to(set_voice_volume);
    ASSERT_EQ(volumes.size(), 1u);
    EXPECT_EQ(volumes[0].a3, 50000u);
    EXPECT_EQ(fakes_.calls_to(free_voice).size(), 2u);
    EXPECT_TRUE(notes().empty());
    EXPECT_EQ(get(rdram(), player, seq_player::state), player_stopped);
}

TEST_F(SequencePlayerTest, LoopCounts) {
    struct Case {
        int32_t count;
        uint32_t restores;
        int32_t left;
    };
    plant_word(0x80250500, 0x80250600);  // the sequence record
    set(rdram(), player, seq_player::sequence, 0x80250600u);
    set(rdram(), player, seq_player::loop_end, loop_end_marker_record);
    set(rdram(), loop_end_marker_record, sequence_marker::ticks_at, 100u);
    set(rdram(), player, seq_player::state, player_playing);
    // The next event is always 10 ticks off and the faked tick count stays at 95, so 95 + 10
    // passes the loop end at 100. The faked restore moves nothing, and the five calls below all
    // meet the loop end again.
    fakes_.fake(peek_midi_delta, [](uint8_t* rd, zirera_context* c) {
        write_u32(rd, arg_u32(c, 1), 10);
        set_result(c, 1u);
    });
    fakes_.fake_returning(sequence_ticks, 95);
    fakes_.fake(restore_sequence_position);
    // A count of 2 is used up after two restores, -1 is not lowered, and 0 lets the sequence run
    // past the loop end.
    for (const Case& c : {Case{2, 2, 0}, Case{-1, 5, -1}, Case{0, 0, 0}}) {
        fakes_.clear_calls();
        set(rdram(), player, seq_player::loop_count, c.count);
        for (int i = 0; i < 5; ++i) run(func_800915B0, player);
        EXPECT_EQ(fakes_.calls_to(restore_sequence_position).size(), c.restores) << c.count;
        EXPECT_EQ(get(rdram(), player, seq_player::loop_count), c.left) << c.count;
    }
}

TEST_F(SequencePlayerTest, WithoutABankOrInstrumentNotesAndProgramsAreIgnored) {
    set(rdram(), player, seq_player::state, player_playing);
    // No bank has been given, so neither message finds an instrument and no voice is allocated.
    midi(0x90, 60, 100);
    midi(0xC0, 1, 0);
    EXPECT_TRUE(fakes_.calls_to(allocate_voice).empty());
    EXPECT_TRUE(notes().empty());
    // A bank of empty entries: the search ends at its count and the channels stay silent.
    plant_word(bank_record + bank::instruments + 4, 0);
    // With a count of 2 this is a third entry; a search that ran on to it would show as a note
    // below.
    plant_word(bank_record + bank::instruments + 8, inst);  // past the count
    run(func_80091204, player, bank_record);
    midi(0x90, 60, 100);
    EXPECT_TRUE(notes().empty());
}

TEST_F(SequencePlayerTest, AnEmptyQueueKeepsTheTickGoing) {
    // The tick lost: the event in hand posts nothing and the queue is empty.
    run(func_8009760C, player + seq_player::queue);
    set(rdram(), player + seq_player::current, event::type, int16_t{8});
    EXPECT_EQ(step(), 16000);
    // The second step shows that ticking goes on and was not merely answered once.
    EXPECT_EQ(step(), 16000);
}

} // namespace
} // namespace brelk::test::sequence_player_test
