// The sound player with its controls: envelope levels and times scaled by pitch, stopping, and a
// handler that keeps ticking when its queue has lost the tick; the voice operations are faked.
#include <cstdint>
#include <string>
#include <vector>

#include "audio_test.hpp"

extern "C" {
zirera_func_t func_80090110, func_80090130, func_80090180, func_800901A0, func_800901F0, func_80090290,
    func_800903B0, func_80090460, func_80090410, func_80092B3C, func_80093084, func_8009760C;
}

namespace brelk::test::sound_player_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::audio;

constexpr uint32_t heap_record = 0x80240000, heap_block = 0x80400000;
constexpr uint32_t player = 0x80250000, config = 0x80250100, synth_record = 0x80250200;
constexpr uint32_t sound_record = 0x80251000, env = 0x80251100, sample = 0x80251200;

// One logged voice operation; ramp is 0 for operations logged without one.
struct VoiceCall {
    std::string op;
    int64_t time;  // handler time in microseconds
    int32_t value, ramp;
    bool operator==(const VoiceCall&) const = default;
};

class SoundPlayerTest : public AudioTest {
protected:
    SoundPlayerTest() {
        make_heap(heap_record, heap_block, 0x10000);
        set(rdram(), audio_synth_ptr, synth_record);
        // These constants are read from guest memory, so they are planted before the player runs.
        plant_double(scaled_time_limit.address, 2147483647.0);
        plant_double(smallest_pitch.address, 0.0001);
        plant_float(smallest_pitch_replacement.address, 0.0001f);
        set(rdram(), config, snd_player_config::slots, 16);
        set(rdram(), config, snd_player_config::events, 64);
        set(rdram(), config, snd_player_config::heap, heap_record);
        fakes_.fake(add_client);
        // Builds a fake that logs its third argument as the value and, for volume, the fourth as
        // the ramp. now_ moves only after the handler has returned, so a call carries the time at
        // which that handler run began.
        auto record = [this](const char* op, bool with_ramp) {
            return [this, op, with_ramp](uint8_t*, zirera_context* c) {
                calls_.push_back({op, now_, arg_s32(c, 2), with_ramp ? arg_s32(c, 3) : 0});
            };
        };
        fakes_.fake(allocate_voice, record("allocate", false));
        fakes_.fake(start_voice, record("start", false));
        fakes_.fake(stop_voice, record("stop", false));
        fakes_.fake(free_voice, record("free", false));
        fakes_.fake(set_voice_volume, record("volume", true));
        fakes_.fake(set_voice_pitch, record("pitch", false));
        fakes_.fake(set_voice_pan, record("pan", false));
        fakes_.fake(set_voice_fx_mix, record("fx", false));
        set(rdram(), sound_record, sound::envelope, env);
        set(rdram(), sound_record, sound::sample, sample);
        set(rdram(), sound_record, sound::pan, uint8_t{64});
        set(rdram(), sound_record, sound::volume, uint8_t{127});
        run(func_80093084, player, config);
    }
    void envelope_times(int32_t attack, int32_t decay, int32_t release, uint8_t attack_volume = 127,
                        uint8_t decay_volume = 100) {
        set(rdram(), env, envelope::attack_time, attack);
        set(rdram(), env, envelope::decay_time, decay);
        set(rdram(), env, envelope::release_time, release);
        set(rdram(), env, envelope::attack_volume, attack_volume);
        set(rdram(), env, envelope::decay_volume, decay_volume);
    }
    // Allocates slot 0 for the sound and posts play with a pitch.
    void start(float pitch) {
        ASSERT_EQ(run(func_800901F0, player, sound_record), 0u);
        // Pitch and play take no slot index but work on the current slot, so selecting it comes
        // first. The pitch is handed over as its raw float bits.
        run(func_80090110, player, 0);
        run(func_80090290, player, float_to_bits(pitch));
        run(func_80090460, player);
    }
    // Runs the handler until `until` microseconds have passed.
    void run_until(int64_t until) {
        while (now_ < until) now_ += static_cast<int32_t>(run(func_80092B3C, player));
    }
    std::vector<VoiceCall> ops(const std::string& op) const {
        std::vector<VoiceCall> out;
        for (const VoiceCall& c : calls_) {
            if (c.op == op) out.push_back(c);
        }
        return out;
    }
    uint32_t slot0() const { return get(rdram(), player, snd_player::slots); }

    int64_t now_ = 0;
    std::vector<VoiceCall> calls_;
};

TEST_F(SoundPlayerTest, AttackLevelFollowsSlotVolumeAndEnvelope) {
    for (uint8_t attack_volume : {uint8_t{127}, uint8_t{64}}) {
        calls_.clear();
        // Both rounds use slot 0, so the queue is emptied and the slot freed and cleared by hand;
        // with the slot still taken, the allocation in start would not return 0.
        run(func_8009760C, player + snd_player::queue);
        run(func_800901A0, player, 0);
        set(rdram(), slot0(), sound_slot::state, 0);
        set(rdram(), slot0(), sound_slot::sound, 0u);
        envelope_times(1000, 2000, 3000, attack_volume);
        start(1.0f);
        run_until(now_ + 16000);
        ASSERT_FALSE(ops("volume").empty());
        // 64 * 32767 / 127 is cut to 16512, about half the full level of 0x7FFF.
        EXPECT_EQ(ops("volume")[0].value, attack_volume == 127 ? 0x7FFF : 16512);
        set(rdram(), slot0(), sound_slot::state, 0);
    }
}

TEST_F(SoundPlayerTest, PitchTwoHalvesDecayAndReleaseButNotTheAttackRamp) {
    envelope_times(40000, 64000, 32000);
    start(2.0f);
    run_until(200000);
    // A pitch of 2 halves the waits: the decay comes at 40000 / 2 = 20000 and ramps for 32000, the
    // release comes at 20000 + 32000 = 52000 and ramps for 16000, and the voice is freed at 68000.
    // The attack ramp keeps its 40000, so the decay cuts in halfway through it.
    const auto volumes = ops("volume");
    ASSERT_EQ(volumes.size(), 3u);
    EXPECT_EQ(volumes[0].ramp, 40000);  // attack, not scaled
    EXPECT_EQ(volumes[1].time, 20000);  // decay after half the attack
    EXPECT_EQ(volumes[1].ramp, 32000);
    // 32767 * 100 / 127 gives 25800; multiplying first keeps the integer division from dropping
    // the fraction 100 / 127 to 0.
    EXPECT_EQ(volumes[1].value, 0x7FFF * 100 / 127);
    EXPECT_EQ(volumes[2].time, 52000);  // released after the scaled decay
    EXPECT_EQ(volumes[2].ramp, 16000);
    EXPECT_EQ(volumes[2].value, 0);
    ASSERT_EQ(ops("free").size(), 1u);
    EXPECT_EQ(ops("free")[0].time, 68000);
    EXPECT_EQ(get(rdram(), slot0(), sound_slot::state), slot_stopped);
}

TEST_F(SoundPlayerTest, AReleaseOfZeroFreesAtOnceAndDropsPendingEvents) {
    envelope_times(40000, 64000, 0);
    start(1.0f);
    // The stop comes at 16000, while the decay due at 40000 is still to come.
    run_until(16000);
    run(func_80090110, player, 0);
    run(func_80090130, player);
    run_until(200000);
    ASSERT_EQ(ops("free").size(), 1u);
    // With a release of 0 there is nothing to wait for, so the free carries the same time as the
    // stop.
    EXPECT_EQ(ops("free")[0].time, 16000);
    EXPECT_EQ(ops("volume").size(), 2u);  // the attack and the stop; no decay afterwards
}

TEST_F(SoundPlayerTest, ADecayOfMinusOneHoldsUntilStopped) {
    // With a decay time of -1 the player does not end the sound by itself: a full second later the
    // slot is still playing. The stop ends it, and the release of 5000 fits well inside the last
    // 100 ms.
    envelope_times(1000, -1, 5000);
    start(1.0f);
    run_until(1000000);
    EXPECT_EQ(get(rdram(), slot0(), sound_slot::state), slot_playing);
    EXPECT_TRUE(ops("free").empty());
    run(func_80090110, player, 0);
    run(func_80090130, player);
    run_until(1100000);
    EXPECT_EQ(ops("free").size(), 1u);
}

TEST_F(SoundPlayerTest, AnEmptyQueueKeepsTheTickGoing) {
    // The tick lost: the event in hand posts nothing and the queue is empty.
    run(func_8009760C, player + snd_player::queue);
    set(rdram(), player + snd_player::current_event, event::type, int16_t{9});
    // A lost tick is made up for with a wait of 16000, and the second call gives the same.
    EXPECT_EQ(run(func_80092B3C, player), 16000u);
    EXPECT_EQ(run(func_80092B3C, player), 16000u);
}

TEST_F(SoundPlayerTest, SlotRoutines) {
    set(rdram(), sound_record, sound::volume, uint8_t{64});
    // The 16 configured slots are handed out in order, so the request after them gets -1.
    for (int32_t i = 0; i < 16; ++i) EXPECT_EQ(run(func_800901F0, player, sound_record), static_cast<uint32_t>(i));
    // The sound's volume of 64 is widened to 64 * 32767 / 127 = 16512.
    EXPECT_EQ(get(rdram(), slot0(), sound_slot::volume), 16512);
    EXPECT_EQ(run(func_800901F0, player, sound_record), 0xFFFFFFFFu);
    // A playing slot stays taken; a stopped one is freed and the current index goes with it.
    set(rdram(), slot0() + sound_slot::size, sound_slot::state, slot_playing);
    run(func_800901A0, player, 1);
    EXPECT_NE(get(rdram(), slot0() + sound_slot::size, sound_slot::sound), 0u);
    // Slot 0 is made current first, which is why freeing it also sets the current index to -1.
    run(func_80090110, player, 0);
    run(func_800901A0, player, 0);
    EXPECT_EQ(get(rdram(), slot0(), sound_slot::sound), 0u);
    EXPECT_EQ(get(rdram(), player, snd_player::current), -1);
    // Play for a slot that is not stopped posts nothing; a delayed play always posts.
    run(func_80090110, player, 1);
    // The list has to be empty here: an event left from before would look like one posted by play.
    run(func_8009760C, player + snd_player::queue);
    run(func_80090460, player);
    EXPECT_EQ(read_u32(rdram(), player + snd_player::queue + event_queue::timed_list), 0u);
    // The same playing slot is still current, so the two calls differ only in the routine and its
    // delay.
    run(func_80090410, player, 500);
    EXPECT_NE(read_u32(rdram(), player + snd_player::queue + event_queue::timed_list), 0u);
}

} // namespace
} // namespace brelk::test::sound_player_test
