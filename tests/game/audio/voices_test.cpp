// The voice operations: binding and stealing physical voices, the updates each request posts and
// their times, a pool without free records, clients, and cents to pitch ratios.
#include <climits>
#include <cstdint>
#include <vector>

#include "audio_test.hpp"

extern "C" {
zirera_func_t func_800978B0, func_80097900, func_80097980, func_80097A30, func_80097AD0, func_80097B60,
    func_80097C48, func_80097D90, func_80097DE0, func_80097ED0, func_80097F60, func_80098000, func_80098010;
}

namespace brelk::test {
namespace {

using namespace brelk::game;
using namespace brelk::game::audio;

constexpr uint32_t s = 0x80250000, pvs = 0x80251000, voices = 0x80252000, config = 0x80252800;
constexpr uint32_t updates = 0x80253000, channel = 0x80254000, result = 0x80254100;
constexpr uint32_t channel_param = 0x80700300;
constexpr uint32_t pv_count = 3;

struct Posted {
    uint32_t pv;  // by the channel it went to
    int32_t time;
    int16_t code;
    uint32_t value;
    int32_t ramp;
    bool operator==(const Posted&) const = default;
};

class VoiceTest : public AudioTest {
protected:
    VoiceTest() {
        set(rdram(), audio_synth_ptr, s);
        set(rdram(), s, synth::parameter_time, 1600);
        set(rdram(), s, synth::output_rate, 16000);
        plant_double(samples_time_divisor, 1e6);
        for (uint32_t i = 0; i < pv_count; ++i) {
            const uint32_t pv = pvs + i * physical_voice::size;
            call_with(rdram(), ctx(), link_after, pv, s + synth::free_voices);
            set(rdram(), pv, physical_voice::channel, channel + 0x20 * i);
            set(rdram(), channel + 0x20 * i, filter::set_param, channel_param);
        }
        give_records(8);
        // The stand-in mixer copies each queued record as it is at queueing time.
        fakes_.fake(channel_param, [this](uint8_t* rd, zirera_context* c) {
            EXPECT_EQ(arg_u32(c, 1), param::queue_update);
            const uint32_t u = arg_u32(c, 2);
            EXPECT_EQ(get(rd, u, update::next), 0u);
            posted_.push_back({(arg_u32(c, 0) - channel) / 0x20 + 1, get(rd, u, update::time), get(rd, u, update::code),
                               get(rd, u, update::value), get(rd, u, update::ramp)});
        });
    }
    void give_records(uint32_t n) {
        set(rdram(), s, synth::free_updates, 0u);
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t u = updates + i * update::size;
            set(rdram(), u, update::next, get(rdram(), s, synth::free_updates));
            set(rdram(), s, synth::free_updates, u);
        }
    }
    uint32_t voice(uint32_t i) const { return voices + i * voice::size; }
    uint32_t pv(uint32_t number) const { return pvs + (number - 1) * physical_voice::size; }
    uint32_t allocate(uint32_t v, int16_t priority) {
        set(rdram(), config, voice_config::priority, priority);
        set(rdram(), config, voice_config::effect_bus, int16_t{2});
        set(rdram(), config, voice_config::unity, uint8_t{1});
        return run(func_80097C48, s, v, config);
    }
    std::vector<Posted> posted_;
};

TEST_F(VoiceTest, AllocationTakesFreeVoicesThenStealsTheLeastImportant) {
    // The free list holds the last physical voice first.
    EXPECT_EQ(allocate(voice(0), 5), 1u);
    EXPECT_EQ(get(rdram(), voice(0), voice::physical), pv(3));
    EXPECT_EQ(get(rdram(), voice(0), voice::unity), 1);
    EXPECT_EQ(get(rdram(), voice(0), voice::effect_bus), 2);
    EXPECT_EQ(get(rdram(), pv(3), physical_voice::owner), voice(0));
    allocate(voice(1), 3);
    allocate(voice(2), 3);
    EXPECT_TRUE(posted_.empty());
    // Allocated list: pv1 (voice 2), pv2 (voice 1), pv3 (voice 0). Priorities 3, 3, 5: the last
    // of the lowest is pv2.
    EXPECT_EQ(allocate(voice(3), 4), 1u);
    EXPECT_EQ(get(rdram(), voice(3), voice::physical), pv(2));
    EXPECT_EQ(get(rdram(), voice(1), voice::physical), 0u);
    EXPECT_EQ(get(rdram(), pv(2), physical_voice::offset), stolen_voice_delay);
    EXPECT_EQ(posted_, (std::vector<Posted>{{2, 1600, param::volume, 0, 448}, {2, 2112, param::stop_voice, 0, 0}}));
    // pv2 is fading for its old owner and never chosen; pv1 (priority 3) goes next.
    EXPECT_EQ(allocate(voice(4), 4), 1u);
    EXPECT_EQ(get(rdram(), voice(4), voice::physical), pv(1));
    // Nothing at or below priority 2: the voice stays unbound and ignores requests.
    EXPECT_EQ(allocate(voice(5), 2), 0u);
    EXPECT_EQ(get(rdram(), voice(5), voice::physical), 0u);
    posted_.clear();
    run(func_80097900, s, voice(5));
    run(func_80098010, s, voice(5), 0x80123400);
    run(func_80097980, s, voice(5));
    EXPECT_TRUE(posted_.empty());
    run(func_80098000, s, voice(5), 0x10007);
    EXPECT_EQ(get(rdram(), voice(5), voice::priority), 7);
}

TEST_F(VoiceTest, ObtainPrefersReleasedVoicesAndLeavesTheResultWithoutACandidate) {
    const uint32_t pv2 = pv(2);
    call_with(rdram(), ctx(), unlink_node, pv2);
    call_with(rdram(), ctx(), link_after, pv2, s + synth::released_voices);
    write_u32(rdram(), result, 0xABCD);
    EXPECT_EQ(run(func_80097B60, s, result, 1), 0u);
    EXPECT_EQ(read_u32(rdram(), result), pv2);
    EXPECT_EQ(read_u32(rdram(), s + synth::allocated_voices), pv2);
    EXPECT_EQ(read_u32(rdram(), s + synth::released_voices), 0u);
}

TEST_F(VoiceTest, RequestsPostTimedUpdatesDelayedByTheVoiceOffset) {
    allocate(voice(0), 1);  // pv3
    allocate(voice(1), 1);  // pv2, offset 0
    allocate(voice(2), 1);  // pv1
    allocate(voice(3), 9);  // steals pv3, the last of the lowest, from voice 0: offset 512
    posted_.clear();
    run(func_80097A30, s, voice(1), 0xFFFF9000, 2000);  // volume -0x7000 over 32 samples
    run(func_80097AD0, s, voice(1), float_to_bits(1.5f));
    run(func_80097ED0, s, voice(1), 0x1FF);
    run(func_80097F60, s, voice(3), 0x140);
    run(func_80098010, s, voice(3), 0x80123400);
    run(func_80097900, s, voice(3));
    EXPECT_EQ(posted_, (std::vector<Posted>{{2, 1600, param::volume, 0xFFFF9000, 32},
                                           {2, 1600, param::pitch, float_to_bits(1.5f), 0},
                                           {2, 1600, param::pan, 0xFF, 0},
                                           {3, 2112, param::fx_mix, 0x40, 0},
                                           {3, 2112, param::start_voice, 0x80123400, 0},
                                           {3, 2112, param::stop_voice, 0, 0}}));
}

TEST_F(VoiceTest, FullStartCarriesEveryField) {
    allocate(voice(0), 1);
    GuestFrame frame(rdram(), ctx(), 0x20);
    frame.set_outgoing_arg(4, 0xFFFF8123);  // volume, low 16 bits
    frame.set_outgoing_arg(5, 0x17F);       // pan, low byte
    frame.set_outgoing_arg(6, 0x20);
    frame.set_outgoing_arg(7, 1000);        // 16 samples
    uint32_t queued = 0;
    fakes_.fake(channel_param, [&](uint8_t*, zirera_context* c) { queued = arg_u32(c, 2); });
    run(func_80097DE0, s, voice(0), 0x80123400, float_to_bits(0.75f));
    ASSERT_NE(queued, 0u);
    // The full start's record as the mixer reads it: code 13 at +0x08, unity +0x0A, pitch +0x0C,
    // volume +0x10, pan +0x12, effect mix +0x13, ramp +0x14, sample +0x18.
    EXPECT_EQ(read_s16(rdram(), queued + 0x08), 13);
    EXPECT_EQ(read_s16(rdram(), queued + 0x0A), 1);
    EXPECT_EQ(read_f32(rdram(), queued + 0x0C), 0.75f);
    EXPECT_EQ(read_s16(rdram(), queued + 0x10), static_cast<int16_t>(0x8123));
    EXPECT_EQ(read_u8(rdram(), queued + 0x12), 0x7F);
    EXPECT_EQ(read_u8(rdram(), queued + 0x13), 0x20);
    EXPECT_EQ(read_s32(rdram(), queued + 0x14), 16);
    EXPECT_EQ(read_u32(rdram(), queued + 0x18), 0x80123400u);
}

TEST_F(VoiceTest, EmptyPoolDropsRequestsAndAFreeKeepsItsVoice) {
    allocate(voice(0), 1);
    allocate(voice(1), 1);
    allocate(voice(2), 1);
    allocate(voice(3), 9);  // pv3, offset 512
    posted_.clear();
    give_records(0);
    run(func_80097900, s, voice(3));
    run(func_80097980, s, voice(3));
    EXPECT_TRUE(posted_.empty());
    EXPECT_EQ(get(rdram(), voice(3), voice::physical), pv(3));
    // With a record the free posts the release after the fade.
    give_records(1);
    run(func_80097980, s, voice(3));
    EXPECT_EQ(posted_, (std::vector<Posted>{{3, 2112, param::release_voice, pv(3), 0}}));
    EXPECT_EQ(get(rdram(), voice(3), voice::physical), 0u);
    // A voice with offset 0 is released at once, without an update.
    run(func_80097980, s, voice(1));
    EXPECT_EQ(read_u32(rdram(), s + synth::released_voices), pv(2));
    EXPECT_EQ(posted_.size(), 1u);
}

TEST_F(VoiceTest, AddedClientIsFirstAndDueNow) {
    set(rdram(), s, synth::sample_time, 777);
    run(func_800978B0, s, 0x80255000);
    run(func_800978B0, s, 0x80255100);
    EXPECT_EQ(get(rdram(), s, synth::clients), 0x80255100u);
    EXPECT_EQ(get(rdram(), 0x80255100u, client::next), 0x80255000u);
    EXPECT_EQ(get(rdram(), 0x80255000u, client::next_call), 777);
    EXPECT_EQ(fakes_.calls_to(game::kernel::os::set_interrupt_mask).size(), 4u);
}

TEST_F(VoiceTest, CentsAreTheFactorRaisedToTheirMagnitude) {
    const float up = 1.0005778f, down = 0.99942255f;
    plant_float(cents_factor_up, up);
    plant_float(cents_factor_down, down);
    const auto power = [](float f, uint32_t k) {
        float r = 1.0f;
        for (; k != 0; k >>= 1, f = f * f) {
            if (k & 1u) r = r * f;
        }
        return r;
    };
    struct Case {
        int32_t cents;
        float expected;
    };
    for (const Case& c : {Case{0, 1.0f}, Case{1, up}, Case{-1, down}, Case{1200, power(up, 1200)},
                          Case{-1200, power(down, 1200)}, Case{INT_MIN, power(down, 0x80000000u)}}) {
        run(func_80097D90, static_cast<uint32_t>(c.cents));
        EXPECT_EQ(float_result(ctx()), c.expected) << c.cents;
    }
    EXPECT_NEAR(power(up, 1200), 2.0f, 2e-3f);
}

} // namespace
} // namespace brelk::test
