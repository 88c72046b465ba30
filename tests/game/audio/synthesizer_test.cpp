// The synthesizer: the graph its set-up builds, the order and timing of the clients' handlers
// within a frame, the sub-frames of a frame's command list, and the pools.
#include <cstdint>
#include <string>
#include <vector>

#include "audio_test.hpp"

extern "C" {
zirera_func_t func_800910C4, func_800910FC, func_80093288, func_80093318, func_80093378, func_80093390,
    func_800933C8, func_80093650, func_800978B0, func_80097C48, func_80097DE0;
}

namespace brelk::test {
namespace {

using namespace brelk::game;
using namespace brelk::game::audio;

constexpr uint32_t heap_record = 0x80240000, heap_block = 0x80400000, heap_length = 0x40000;
constexpr uint32_t s = audio_synth, config = 0x80250000, clients = 0x80250100, list = 0x80260000;
constexpr uint32_t count_out = 0x80250200, output = 0x80300000, handler = 0x80700400, dma_setup = 0x80700410;
constexpr uint32_t request_routine = 0x80700420;

class SynthTest : public AudioTest {
protected:
    SynthTest() {
        make_heap(heap_record, heap_block, heap_length);
        set(rdram(), config, synth_config::max_voices, 2);
        set(rdram(), config, synth_config::update_count, 4);
        set(rdram(), config, synth_config::dma_setup, dma_setup);
        set(rdram(), config, synth_config::heap_address, heap_record);
        set(rdram(), config, synth_config::output_rate, 16000);
        set(rdram(), config, synth_config::effect_type, uint8_t{0});
        plant_double(samples_time_divisor, 1e6);
        plant_double(handler_time_divisor, 1e6);
        fakes_.fake_returning(dma_setup, request_routine);
        fakes_.fake_returning(request_routine, 0x00310000);
        // Each client's handler returns the microseconds its script holds next.
        fakes_.fake(handler, [this](uint8_t* rd, zirera_context* c) {
            const uint32_t who = arg_u32(c, 0);
            calls_.push_back({who, get(rd, s, synth::parameter_time)});
            auto& script = scripts_[(who - clients) / client::size];
            const uint32_t wait = script.empty() ? 1000000u : script.front();
            if (!script.empty()) script.erase(script.begin());
            set_result(c, wait);
        });
    }
    void open() { run(func_800910FC, s, config); }
    void add_clients(uint32_t n) {
        for (uint32_t i = n; i-- > 0;) {  // added last first, so client 0 heads the list
            const uint32_t c = clients + i * client::size;
            set(rdram(), c, client::handler, handler);
            set(rdram(), c, client::data, c);
            run(func_800978B0, s, c);
        }
    }
    uint32_t frame(uint32_t samples) {
        GuestFrame f(rdram(), ctx(), 0x20);
        return run(func_800933C8, list, count_out, output, samples);
    }
    uint32_t client(uint32_t i) const { return clients + i * client::size; }
    struct Call {
        uint32_t client;
        int32_t parameter_time;
        bool operator==(const Call&) const = default;
    };
    std::vector<Call> calls_;
    std::vector<uint32_t> scripts_[2];
};

// The graph read at the offsets of its records: the synthesizer's, the 220-byte physical voices
// with their filters, the buses and the 28-byte update records.
TEST_F(SynthTest, SetUpBuildsTheGraph) {
    open();
    EXPECT_EQ(get(rdram(), audio_synth_ptr), s);
    EXPECT_EQ(read_s32(rdram(), s + 0x3C), 2);  // physical voices
    EXPECT_EQ(read_s32(rdram(), s + 0x48), 160);  // largest pull
    EXPECT_EQ(read_s32(rdram(), s + 0x44), 16000);  // output rate
    EXPECT_EQ(read_u32(rdram(), s + 0x28), heap_record);
    EXPECT_EQ(read_s32(rdram(), s + 0x40), 1);  // aux buses
    const uint32_t save = read_u32(rdram(), s + 0x38);
    const uint32_t main = read_u32(rdram(), s + 0x30);
    const uint32_t aux = read_u32(rdram(), s + 0x34);
    EXPECT_EQ(read_u32(rdram(), save + 0x00), main);  // filter source
    EXPECT_EQ(read_s32(rdram(), main + 0x14), 1);  // bus inputs
    EXPECT_EQ(read_u32(rdram(), read_u32(rdram(), main + 0x1C)), aux);
    EXPECT_EQ(read_s32(rdram(), aux + 0x14), 2);
    // Voices in array order feed the auxiliary bus; the free list holds the last one first.
    const uint32_t first_free = read_u32(rdram(), s + 0x04);
    const uint32_t pv0 = read_u32(rdram(), first_free + 0x00);
    EXPECT_EQ(first_free, pv0 + 220);
    for (uint32_t i = 0; i < 2; ++i) {
        const uint32_t pv = pv0 + i * 220, loader = pv + 0x10, resampler = pv + 0x58, mixer = pv + 0x8C;
        EXPECT_EQ(read_u32(rdram(), read_u32(rdram(), aux + 0x1C) + 4 * i), mixer);
        EXPECT_EQ(read_u32(rdram(), pv + 0x0C), mixer);  // the channel filter
        EXPECT_EQ(read_u32(rdram(), mixer + 0x00), resampler);
        EXPECT_EQ(read_u32(rdram(), resampler + 0x00), loader);
        EXPECT_EQ(read_u32(rdram(), loader + 0x30), request_routine);
    }
    // The update records: the last one first, four in all.
    std::vector<uint32_t> pool;
    for (uint32_t u = read_u32(rdram(), s + 0x2C); u != 0; u = read_u32(rdram(), u + 0x00)) pool.push_back(u);
    ASSERT_EQ(pool.size(), 4u);
    EXPECT_EQ(pool[0], pool[1] + 28);
}

TEST_F(SynthTest, OpenTwiceKeepsTheFirstAndCloseWhenClosedDoesNothing) {
    run(func_800910C4, s);
    EXPECT_EQ(get(rdram(), audio_synth_ptr), 0u);
    open();
    const uint32_t heap_after = get(rdram(), heap_record, heap::cur);
    run(func_800910FC, 0x80250400, config);
    EXPECT_EQ(get(rdram(), audio_synth_ptr), s);
    EXPECT_EQ(get(rdram(), heap_record, heap::cur), heap_after);
    add_clients(1);
    run(func_800910C4, s);
    EXPECT_EQ(get(rdram(), audio_synth_ptr), 0u);
    EXPECT_EQ(get(rdram(), s, synth::clients), 0u);
}

TEST_F(SynthTest, FrameWithoutClientsIsEmpty) {
    open();
    write_u32(rdram(), count_out, 99);
    EXPECT_EQ(frame(184), list);
    EXPECT_EQ(read_u32(rdram(), count_out), 0u);
}

TEST_F(SynthTest, FrameIsPulledInSubFramesOfAtMost160) {
    open();
    add_clients(1);
    const uint32_t end = frame(184);
    EXPECT_EQ(read_u32(rdram(), count_out), (end - list) / 8);
    std::vector<uint32_t> segments, saves, counts;
    for (uint32_t a = list; a < end; a += 8) {
        const uint32_t w0 = read_u32(rdram(), a), w1 = read_u32(rdram(), a + 4);
        if (w0 == 0x07000000) segments.push_back(w1);
        if (w0 == 0x06000000) saves.push_back(w1);
        if (w0 >> 24 == cmd::clear && (w0 & 0xFFFFFF) == dmem::main_left) counts.push_back(w1);
    }
    EXPECT_EQ(segments, (std::vector<uint32_t>{0, 0}));
    EXPECT_EQ(saves, (std::vector<uint32_t>{output, output + 4 * 160}));
    EXPECT_EQ(counts, (std::vector<uint32_t>{320, 48}));
    EXPECT_EQ(get(rdram(), s, synth::sample_time), 184);
}

TEST_F(SynthTest, HandlersRunInSampleOrderWithinTheFrame) {
    open();
    add_clients(2);
    // Client 0 asks again after 1 ms (16 samples), then 10 ms; client 1 after 5 ms, then 10 ms.
    scripts_[0] = {1000, 10000};
    scripts_[1] = {5000, 10000};
    frame(160);
    EXPECT_EQ(calls_, (std::vector<Call>{{client(0), 0}, {client(1), 0}, {client(0), 16}, {client(1), 80}}));
    // Due at sample 176 and 240 now; a frame of 16 reaches 176 exactly and calls nobody, one of 17 does.
    calls_.clear();
    frame(16);
    EXPECT_TRUE(calls_.empty());
    set(rdram(), s, synth::sample_time, 160);
    frame(17);
    EXPECT_EQ(calls_, (std::vector<Call>{{client(0), 176}}));
}

TEST_F(SynthTest, ParameterTimeIsRoundedDownToSixteen) {
    open();
    add_clients(1);
    scripts_[0] = {1500, 1000};  // 24 samples, then 16
    frame(160);
    EXPECT_EQ(calls_, (std::vector<Call>{{client(0), 0}, {client(0), 16}, {client(0), 32}}));
}

TEST_F(SynthTest, ConversionsAndPools) {
    open();
    struct Case {
        uint32_t microseconds, samples;
    };
    for (const Case& c : {Case{0, 0}, Case{1000, 16}, Case{1499, 16}, Case{1999, 32}, Case{2000, 32}, Case{28000, 448}}) {
        EXPECT_EQ(run(func_80093288, s, c.microseconds), c.samples) << c.microseconds;
    }
    std::vector<uint32_t> taken;
    for (uint32_t u; (u = run(func_80093390)) != 0;) {
        EXPECT_EQ(get(rdram(), u, update::next), 0u);
        taken.push_back(u);
    }
    EXPECT_EQ(taken.size(), 4u);
    run(func_80093378, taken[2]);
    EXPECT_EQ(run(func_80093390), taken[2]);
}

TEST_F(SynthTest, AnAllocationWithoutRoomEndsTheProgramNamingTheRecord) {
    struct Case {
        uint32_t heap_bytes;
        const char* message;
    };
    for (const Case& c : {Case{0x10, "no room for the save filter \\(1 x 28 bytes\\)"},
                          Case{0x200, "no room for the physical voices \\(2 x 220 bytes\\)"},
                          Case{0x400, "no room for the update records"}}) {
        make_heap(heap_record, heap_block, c.heap_bytes);
        EXPECT_EXIT(with_stdout_on_stderr([&] { open(); }), ::testing::ExitedWithCode(1), c.message);
    }
}

TEST_F(SynthTest, ClientAsFarAwayAsCanBeIsNeverPicked) {
    open();
    add_clients(1);
    set(rdram(), client(0), client::next_call, 0x7FFFFFFF);
    const uint32_t end = frame(16);
    EXPECT_TRUE(calls_.empty());
    EXPECT_EQ(read_u32(rdram(), count_out), (end - list) / 8);
}

// A frame with one voice playing a raw sample: every sub-frame's commands come in the order of
// the graph (segment, main bus, auxiliary bus, the voice's loader, resampler and mixer, the
// mix into the dry buffers, the save).
TEST_F(SynthTest, WholeFrameFollowsTheGraphOrder) {
    open();
    constexpr uint32_t voice = 0x80250500, voice_config = 0x80250540, sample = 0x80250580;
    plant_double(largest_pitch_ratio, 2.0);
    set(rdram(), sample, sample_descriptor::data, 0x00200000u);
    set(rdram(), sample, sample_descriptor::length, 0x10000);
    set(rdram(), sample, sample_descriptor::type, raw_sample);
    set(rdram(), sample, sample_descriptor::loop, 0u);
    fakes_.fake(handler, [&](uint8_t*, zirera_context* c) {
        if (calls_.empty()) {
            calls_.push_back({arg_u32(c, 0), 0});
            run(func_80097C48, s, voice, voice_config);
            GuestFrame f(rdram(), ctx(), 0x20);
            f.set_outgoing_arg(4, 0x7FFF);
            f.set_outgoing_arg(5, 64);
            f.set_outgoing_arg(6, 0);
            f.set_outgoing_arg(7, 0);
            run(func_80097DE0, s, voice, sample, float_to_bits(1.0f));
        }
        set_result(c, 1000000u);
    });
    add_clients(1);
    const uint32_t end = frame(184);
    std::string opcodes;
    for (uint32_t a = list; a < end; a += 8) {
        static const char names[] = "?ACELRSGBVMKXIPO";
        opcodes += names[read_u32(rdram(), a) >> 24 & 15];
    }
    // Sub-frame one sends the volumes; sub-frame two only mixes on.
    EXPECT_EQ(opcodes, "GCCCCBLBRBBVVVVVEBXXBIBS"
                       "GCCCCBLBRBBEBXXBIBS");
}

} // namespace
} // namespace brelk::test
