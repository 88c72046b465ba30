// The resampler: the input it asks its source for, the pitch it sends, the carry between pulls,
// the ratio limit and the set-param forwarding.
#include <cmath>
#include <cstdint>
#include <vector>

#include "audio_test.hpp"

extern "C" {
// Checks the audio commands a resampler writes when pulled for samples, and how its parameters
// change them. The fixture links the resampler to a fake source whose pull emits one marker
// command carrying the buffer position and sample count it was given. A test sets parameters,
// pulls, then compares the command words or the stored fields. Ratio, carry and the first flag
// live in the guest record and persist between pulls, so the order of calls within a test matters.
zirera_func_t func_800981BC, func_8009967C, func_8009A750;
}

namespace brelk::test::resampler_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::audio;

constexpr uint32_t heap_record = 0x80240000, heap_block = 0x80241000;
constexpr uint32_t r = 0x80250000, source = 0x80250100, list = 0x80260000, position = 0x80250300;
// These addresses serve as keys for the fakes: calls through the source's function pointers end up
// in the lambdas below.
constexpr uint32_t source_pull = 0x80700100, source_param = 0x80700110;

class ResamplerTest : public AudioTest {
protected:
    // The heap must exist before the resampler is built on it, and the source's pointers are
    // planted before the source is linked.
    ResamplerTest() {
        make_heap(heap_record, heap_block, 0x1000);
        run(func_800981BC, r, heap_record);
        set(rdram(), source, filter::pull, source_pull);
        set(rdram(), source, filter::set_param, source_param);
        run(func_8009A750, r, param::source, source);
        // The stand-in loader: one command naming the count it was asked for.
        fakes_.fake(source_pull, [](uint8_t* rd, zirera_context* c) {
            set_result(c, emit(rd, stack_arg(rd, c, 4), 0xEE000000u | read_u16(rd, arg_u32(c, 1)), arg_u32(c, 2)));
        });
        fakes_.fake(source_param, [](uint8_t*, zirera_context*) {});
        plant_double(largest_pitch_ratio, 1.99996);
        plant_float(capped_pitch_ratio, 1.99996f);
        // The output position. It should appear in the resampler's own commands as 0x0020, while
        // the source is told to write at 0x140.
        write_u16(rdram(), position, 0x20);
    }
    // Every pull writes from the start of the same list, so a later pull overwrites an earlier
    // one's commands; compare them before pulling again.
    uint32_t pull(uint32_t n) {
        GuestFrame frame(rdram(), ctx(), 0x20);
        return pull_from(rdram(), ctx(), r, position, n, 0, list);
    }
    std::vector<uint32_t> asked() {
        std::vector<uint32_t> out;
        for (const auto& c : fakes_.calls_to(source_pull)) out.push_back(c.a2);
        return out;
    }
};

// 160 samples of 16 bits are 0x140 bytes. The buffer command reads at 0x140 and writes at 0x20,
// and 0x05018000 joins the first flag 01 with pitch 0x8000, which is 1.0 x 32768.
TEST_F(ResamplerTest, UnityRatioAsksForExactlyTheSamplesWanted) {
    const uint32_t state = get(rdram(), r, resampler::state);
    const uint32_t end = pull(160);
    EXPECT_EQ(command_words(rdram(), list, end),
              (std::vector<uint32_t>{0xEE000140, 160, 0x08000140, 0x00200140, 0x05018000, state & 0x1FFFFFFF}));
    // The first flag goes with the first resample only.
    const uint32_t again = pull(160);
    EXPECT_EQ(read_u32(rdram(), again - 8), 0x05008000u);
}

TEST_F(ResamplerTest, CarryMakesCountsDifferByOneFromPullToPull) {
    run(func_8009A750, r, param::pitch, float_to_bits(1.5f + 1.0f / 32768.0f * 0.25f));
    for (int i = 0; i < 4; ++i) pull(3);
    // 1.5 x 3 = 4.5: 4, then 5 with the carried half, and so on.
    EXPECT_EQ(asked(), (std::vector<uint32_t>{4, 5, 4, 5}));
    // The quarter step is cut off: the ratio set is 49152.25 / 32768, and 49152 / 32768 is exactly
    // 1.5.
    EXPECT_EQ(get(rdram(), r, resampler::ratio), 1.5f);
}

// The pitch is the ratio x 32768, truncated. 3.0 is first replaced by 1.99996, giving 65534.69 and
// so 0xFFFE; 0.3 gives 9830.4 and so 0x2666.
TEST_F(ResamplerTest, RatioAboveTheLimitIsReplacedAndQuantised) {
    struct Case {
        float ratio;
        float stored;
        uint32_t pitch;
    };
    for (const Case& c : {Case{3.0f, std::trunc(1.99996f * 32768.0f) / 32768.0f, 0xFFFE},
                          Case{0.3f, std::trunc(0.3f * 32768.0f) / 32768.0f, 0x2666}}) {
        run(func_8009A750, r, param::pitch, float_to_bits(c.ratio));
        const uint32_t end = pull(16);
        EXPECT_EQ(get(rdram(), r, resampler::ratio), c.stored) << c.ratio;
        // Commands are 8 bytes, so the last one starts at end - 8; the low half of its first word
        // is the pitch.
        EXPECT_EQ(read_u32(rdram(), end - 8) & 0xFFFFu, c.pitch) << c.ratio;
        EXPECT_EQ(std::fmod(get(rdram(), r, resampler::ratio) * 32768.0f, 1.0f), 0.0f);
    }
}

TEST_F(ResamplerTest, UnityPitchMovesTheInputWithoutResampling) {
    // A ratio other than one is set first, to show that unity mode overrides it: 100 samples are
    // asked for, not 170, and 0xC8 bytes are moved from 0x140 to 0x20.
    run(func_8009A750, r, param::pitch, float_to_bits(1.7f));
    run(func_8009A750, r, param::unity_pitch, 0);
    const uint32_t end = pull(100);
    EXPECT_EQ(command_words(rdram(), list, end), (std::vector<uint32_t>{0xEE000140, 100, 0x0A000140, 0x002000C8}));
    // A pull of zero samples writes nothing and does not reach the source, whose marker would
    // show.
    EXPECT_EQ(command_words(rdram(), list, pull(0)), std::vector<uint32_t>{});
}

TEST_F(ResamplerTest, SetParamKeepsItsOwnCodesAndForwardsTheRest) {
    run(func_8009A750, r, param::unity_pitch, 0);
    run(func_8009A750, r, param::start, 0);
    set(rdram(), r, resampler::carry, 0.5f);
    set(rdram(), r, resampler::first, 0);
    EXPECT_EQ(get(rdram(), r, resampler::started), 1);
    // The argument 0x1234 must not travel on: the source receives reset with 0.
    run(func_8009A750, r, param::reset, 0x1234);
    EXPECT_EQ(get(rdram(), r, resampler::started), 0);
    EXPECT_EQ(get(rdram(), r, resampler::unity), 0);
    EXPECT_EQ(get(rdram(), r, resampler::first), 1);
    EXPECT_EQ(get(rdram(), r, resampler::carry), 0.0f);
    for (uint32_t code : {param::sample, param::add_input, 10u, 17u, 0xFFFFFFFFu}) {
        EXPECT_EQ(run(func_8009A750, r, code, 0x55), 0u);
    }
    std::vector<std::pair<uint32_t, uint32_t>> forwarded;
    for (const auto& c : fakes_.calls_to(source_param)) forwarded.emplace_back(c.a1, c.a2);
    // The unity pitch code is absent because the resampler keeps it, whereas start and reset are
    // both acted on and forwarded.
    EXPECT_EQ(forwarded, (std::vector<std::pair<uint32_t, uint32_t>>{
                             {param::start, 0}, {param::reset, 0}, {param::sample, 0x55}, {param::add_input, 0x55},
                             {10, 0x55}, {17, 0x55}, {0xFFFFFFFF, 0x55}}));
    // Without a source nothing is forwarded.
    set(rdram(), r, filter::source, 0u);
    run(func_8009A750, r, param::sample, 1);
    EXPECT_EQ(fakes_.calls_to(source_param).size(), forwarded.size());
}

} // namespace
} // namespace brelk::test::resampler_test
