// The envelope mixer: pending updates split a pull into partial pulls at their times, the volume
// and pan commands of a changed envelope, the full start, and the ramp arithmetic.
#include <cmath>
#include <cstdint>
#include <vector>

#include "audio_test.hpp"

extern "C" {
zirera_func_t func_800982EC, func_80099890, func_800998B8, func_800999A4, func_80099A84, func_80099EEC,
    func_80099F9C;
}

namespace brelk::test::envelope_mixer_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::audio;

constexpr uint32_t heap_record = 0x80240000, heap_block = 0x80241000;
constexpr uint32_t m = 0x80250000, source = 0x80250100, synth_record = 0x80250200, updates = 0x80250400;
constexpr uint32_t list = 0x80260000, position = 0x80250300, out = 0x80250310;
constexpr uint32_t source_pull = 0x80700100, source_param = 0x80700110;

// Every index gives a different value, so a wrong index shows up in a test; the largest, 200 * 127
// + 100 = 25500, still fits 16 bits.
constexpr int16_t table_entry(int i) { return static_cast<int16_t>(200 * i + 100); }

class MixerTest : public AudioTest {
protected:
    MixerTest() {
        // The heap has to exist before func_800982EC, which receives its record.
        make_heap(heap_record, heap_block, 0x1000);
        for (int i = 0; i < 128; ++i) write_u16(rdram(), equal_power_table + 2 * i, table_entry(i));
        set(rdram(), audio_synth_ptr, synth_record);
        run(func_800982EC, m, heap_record);
        set(rdram(), source, filter::pull, source_pull);
        set(rdram(), source, filter::set_param, source_param);
        run(func_800999A4, m, param::source, source);
        // The stand-in resampler: one command naming the input position and the count asked for.
        fakes_.fake(source_pull, [](uint8_t* rd, zirera_context* c) {
            // Putting the position into the command's low half lets a test see that a second
            // partial pull continues where the first ended.
            set_result(c, emit(rd, stack_arg(rd, c, 4), 0xEE000000u | read_u16(rd, arg_u32(c, 1)), arg_u32(c, 2)));
        });
        fakes_.fake(source_param, [](uint8_t*, zirera_context*) {});
    }
    // Each call takes the next record in the block, so updates queued in one test do not overwrite
    // each other. The time is on the same scale as the offset given to pull().
    uint32_t queue(int32_t time, uint32_t code, uint32_t value = 0, int32_t ramp = 0) {
        const uint32_t u = updates + update::size * queued_++;
        set(rdram(), u, update::time, time);
        set(rdram(), u, update::code, static_cast<int16_t>(code));
        set(rdram(), u, update::unity, int16_t{0});
        set(rdram(), u, update::value, value);
        set(rdram(), u, update::ramp, ramp);
        set(rdram(), u, update::next, 0u);
        run(func_800999A4, m, param::queue_update, u);
        return u;
    }
    uint32_t pull(uint32_t n, uint32_t offset) {
        GuestFrame frame(rdram(), ctx(), 0x20);
        return pull_from(rdram(), ctx(), m, position, n, offset, list);
    }
    // Commands carry physical addresses, so the top three bits are dropped, as the faked
    // translation does: 0x80241000 becomes 0x00241000.
    uint32_t state() const { return get(rdram(), m, mixer::state) & 0x1FFFFFFF; }
    uint32_t queued_ = 0;
};

TEST_F(MixerTest, UpdateInsideThePullSplitsItIntoTwoPartialPulls) {
    run(func_800999A4, m, param::start, 0);
    // The pull covers samples 1000 to 1160, so an update at 1064 leaves parts of 64 and 96
    // samples.
    const uint32_t u = queue(1000 + 64, param::pan, 127);
    const uint32_t end = pull(160, 1000);
    const std::vector<uint32_t> volumes = {0x09060001, 0, 0x09040001, 0, 0x09020000, 0, 0x09000000, 0, 0x09080000, 0};
    std::vector<uint32_t> expected = {0xEE000000, 64, 0x08000000, 0x04400080, 0x08080580, 0x06C00800};
    expected.insert(expected.end(), volumes.begin(), volumes.end());
    // The second part starts 64 samples of 2 bytes further on, so each buffer address grows by
    // 0x80, such as 0x440 to 0x4C0, and its length is 96 * 2 = 0xC0. The volume commands appear
    // again because the pan update changed the envelope.
    expected.insert(expected.end(), {0x03090000, state(), 0xEE000080, 96, 0x08000080, 0x04C000C0, 0x08080600, 0x07400880});
    // After the pan update the current volumes are its targets: volume 1 gives 0, held at 1.
    expected.insert(expected.end(), volumes.begin(), volumes.end());
    expected.insert(expected.end(), {0x03090000, state()});
    EXPECT_EQ(command_words(rdram(), list, end), expected);
    EXPECT_EQ(get(rdram(), m, mixer::pan), 127);
    EXPECT_EQ(get(rdram(), m, mixer::pending_first), 0u);
    EXPECT_EQ(get(rdram(), m, mixer::pending_last), 0u);
    EXPECT_EQ(get(rdram(), synth_record, synth::free_updates), u);  // given back
}

TEST_F(MixerTest, LaterUpdateWaitsAndEqualTimesApplyAtOnce) {
    run(func_800999A4, m, param::start, 0);
    queue(40, param::fx_mix, 10);
    queue(40, param::fx_mix, 20);
    const uint32_t later = queue(200, param::pan, 5);
    const uint32_t end = pull(160, 0);
    std::vector<uint32_t> counts;
    // Every command is two words, hence the step of 8; only the source's commands are counted.
    for (uint32_t a = list; a < end; a += 8) {
        if (read_u32(rdram(), a) >> 24 == 0xEE) counts.push_back(read_u32(rdram(), a + 4));
    }
    EXPECT_EQ(counts, (std::vector<uint32_t>{40, 120}));  // no commands for the 0 samples between the two
    // The second of the equal-time updates wins: a mix of 20 takes entry 20 for dry and entry 127
    // - 20 = 107 for wet.
    EXPECT_EQ(get(rdram(), m, mixer::dry), table_entry(20));
    EXPECT_EQ(get(rdram(), m, mixer::wet), table_entry(107));
    EXPECT_EQ(get(rdram(), m, mixer::pending_first), later);
    EXPECT_EQ(get(rdram(), m, mixer::pan), 0);
}

TEST_F(MixerTest, StoppedMixerAppliesUpdatesButEmitsNothing) {
    queue(16, param::volume, 0x4000, 64);
    // Without a start the returned address is the list's own beginning, so no word was written.
    EXPECT_EQ(pull(160, 0), list);
    // The volume is squared and shifted: 0x4000 * 0x4000 >> 15 = 0x2000.
    EXPECT_EQ(get(rdram(), m, mixer::volume), 0x2000);
    EXPECT_EQ(get(rdram(), m, mixer::segment), 64);
}

TEST_F(MixerTest, FullStartSetsTheVoiceUpThroughTheChain) {
    // The record is filled by hand because queue() does not write the pitch, volume, pan, mix and
    // sample fields that a full start reads.
    const uint32_t u = updates;
    set(rdram(), u, update::time, 0);
    set(rdram(), u, update::code, static_cast<int16_t>(param::start_full));
    set(rdram(), u, update::unity, int16_t{1});
    set(rdram(), u, update::pitch, 1.25f);
    set(rdram(), u, update::volume, int16_t{0x6000});
    set(rdram(), u, update::pan, uint8_t{30});
    set(rdram(), u, update::fx_mix, uint8_t{100});
    set(rdram(), u, update::start_ramp, 0);
    set(rdram(), u, update::sample, 0x80123450u);
    set(rdram(), u, update::next, 0u);
    run(func_800999A4, m, param::queue_update, u);
    // The update is due at time 0, so even a pull of no samples applies it.
    pull(0, 0);
    std::vector<std::pair<uint32_t, uint32_t>> forwarded;
    for (const auto& c : fakes_.calls_to(source_param)) forwarded.emplace_back(c.a1, c.a2);
    // The order matters as well as the values: the source receives its sample before the start,
    // and the pitch comes last as raw float bits.
    EXPECT_EQ(forwarded, (std::vector<std::pair<uint32_t, uint32_t>>{{param::unity_pitch, 0},
                                                                     {param::sample, 0x80123450u},
                                                                     {param::start, 0},
                                                                     {param::pitch, float_to_bits(1.25f)}}));
    const int16_t volume = static_cast<int16_t>((0x6000 * 0x6000) >> 15);
    EXPECT_EQ(get(rdram(), m, mixer::volume), volume);
    EXPECT_EQ(get(rdram(), m, mixer::motion), 1);
    // With a volume of 0x4800 and a start ramp of 0 the products hold at once: entry 30 is 6100,
    // giving 3431, and entry 97 is 19500, giving 10968.
    EXPECT_EQ(get(rdram(), m, mixer::left), static_cast<int16_t>((table_entry(30) * volume) >> 15));
    EXPECT_EQ(get(rdram(), m, mixer::right), static_cast<int16_t>((table_entry(97) * volume) >> 15));
    EXPECT_EQ(get(rdram(), m, mixer::dry), table_entry(100));
    EXPECT_EQ(get(rdram(), m, mixer::wet), table_entry(27));
}

TEST_F(MixerTest, ReleaseUpdateFreesThePhysicalVoiceForTheFrameEnd) {
    constexpr uint32_t pv = 0x80250600;
    call_with(rdram(), ctx(), link_after, pv, synth_record + synth::allocated_voices);
    set(rdram(), pv, physical_voice::offset, stolen_voice_delay);
    // Time 512 falls inside the pull from 400 to 560, so the release takes effect within it.
    queue(512, param::release_voice, pv);
    run(func_800999A4, m, param::start, 0);
    pull(160, 400);
    EXPECT_EQ(get(rdram(), pv, physical_voice::offset), 0);
    // The voice moves from the allocated list to the released one, and its offset is cleared from
    // the stolen-voice delay.
    EXPECT_EQ(read_u32(rdram(), synth_record + synth::released_voices), pv);
    EXPECT_EQ(read_u32(rdram(), synth_record + synth::allocated_voices), 0u);
}

TEST_F(MixerTest, ResetStopsAndPassesOn) {
    run(func_800999A4, m, param::start, 0);
    set(rdram(), m, mixer::first, 0);
    run(func_800999A4, m, param::reset, 0);
    EXPECT_EQ(get(rdram(), m, mixer::motion), 0);
    EXPECT_EQ(get(rdram(), m, mixer::first), 1);
    EXPECT_EQ(get(rdram(), m, mixer::volume), 1);
    // Only the latest call is examined, so anything the earlier start passed on does not matter.
    EXPECT_EQ(fakes_.calls_to(source_param).back().a1, param::reset);
}

TEST_F(MixerTest, RampWithoutSamplesJumpsUpOrDown) {
    struct Case {
        uint32_t current, target, rate, fraction;
    };
    // With no samples to spread the change over, a target at or above the current volume gives the
    // largest rate, 0x7FFF and 0xFFFF, and a lower target gives 0. Equal volumes count as rising.
    for (const Case& c : {Case{1, 100, 0x7FFF, 0xFFFF}, Case{100, 100, 0x7FFF, 0xFFFF}, Case{100, 1, 0, 0}}) {
        EXPECT_EQ(run(func_80099A84, c.current, c.target, 0, out), c.rate);
        EXPECT_EQ(read_u16(rdram(), out), c.fraction);
    }
}

TEST_F(MixerTest, RampRateReachesTheTargetOverTheSamples) {
    // Stand-in constants: the lookup holds log2 of each mantissa band's start, the multiplier ln 2.
    for (int i = 0; i < 8; ++i) plant_double(ramp_lookup + 8 * i, std::log2((8.0 + i) / 16.0));
    plant_double(ramp_multiplier, std::log(2.0));
    plant_double(ramp_fraction_scale, 65536.0);
    // 1 to 256 over 64 samples: twice per 8 samples.
    const uint32_t whole = run(func_80099A84, 1, 256, 64, out);
    // The rate is split into a signed whole part and 16 fraction bits. They are joined before
    // comparing, since a result just under 2 would have a whole part of 1. The expected 2 is 256
    // to the power 1/8, for 64 / 8 steps.
    const double rate = static_cast<int16_t>(whole) + read_u16(rdram(), out) / 65536.0;
    EXPECT_NEAR(rate, 2.0, 1e-3);
}

TEST_F(MixerTest, VolumeEstimateRaisesTheRateOncePerEightSamples) {
    struct Case {
        int32_t samples, rate, fraction;
        float current, expected;
    };
    // Only full groups of eight samples count: 7 samples leave 100 unchanged, 16 at a rate of 1.5
    // give 100 * 1.5 * 1.5 = 225, and 64 at 0.5 divide 0x4000 by 256 to give 0x40.
    for (const Case& c : {Case{7, 2, 0, 100.0f, 100.0f}, Case{16, 1, 0x8000, 100.0f, 225.0f},
                          Case{64, 0, 0x8000, 0x4000, 0x40}, Case{8, 0, 0, 500.0f, 0.0f}}) {
        run(func_80099EEC, static_cast<uint32_t>(c.samples), static_cast<uint32_t>(c.rate),
            static_cast<uint32_t>(c.fraction), float_to_bits(c.current));
        EXPECT_EQ(float_result(ctx()), c.expected) << c.samples;
    }
}

TEST_F(MixerTest, VolumeThatWouldBeZeroIsHeldAtOne) {
    run(func_800999A4, m, param::start, 0);
    set(rdram(), m, mixer::segment, 1000);
    set(rdram(), m, mixer::left_rate, int16_t{0});
    set(rdram(), m, mixer::right_rate, int16_t{0});
    set(rdram(), m, mixer::left_rate_fraction, uint16_t{0});
    set(rdram(), m, mixer::right_rate_fraction, uint16_t{0});
    set(rdram(), m, mixer::first, 0);
    // The planted segment of 1000 samples is still running at time 32, so the update has to
    // estimate the current volumes. Rates of 0 bring the estimate to 0, which is raised to 1.
    queue(32, param::pan, 3);
    pull(32, 0);
    EXPECT_EQ(get(rdram(), m, mixer::left), 1);
    EXPECT_EQ(get(rdram(), m, mixer::right), 1);
}

TEST_F(MixerTest, MantissaAndExponent) {
    struct Case {
        double value, mantissa;
        int32_t exponent;
    };
    // The mantissa's magnitude lies from 0.5 up to but not including 1, so 256 is 0.5 * 2^9 and -3
    // is -0.75 * 2^2; zero gives 0 for both parts.
    for (const Case& c : {Case{0.0, 0.0, 0}, Case{256.0, 0.5, 9}, Case{-3.0, -0.75, 2}, Case{0.375, 0.75, -1}}) {
        // The filler proves that the exponent is written even when it is 0.
        write_u32(rdram(), out, 0xDEAD);
        FloatRegs{ctx()}.f12().set_d(c.value);
        // The double in f12 takes the place of the first two integer arguments, so the next
        // argument goes third.
        run(func_800998B8, 0, 0, out);
        EXPECT_EQ(double_result(ctx()), c.mantissa);
        EXPECT_EQ(read_s32(rdram(), out), c.exponent);
        FloatRegs{ctx()}.f12().set_d(c.mantissa);
        run(func_80099890, 0, 0, static_cast<uint32_t>(c.exponent));
        EXPECT_EQ(double_result(ctx()), c.value);
    }
}

} // namespace
} // namespace brelk::test::envelope_mixer_test
