// The reverb effect: construction from a preset, the pull's commands, the delay line's wrap,
// buffer reuse between sections, the chorus modulation and the parameter routine.
#include <cstdint>
#include <vector>

#include "audio_test.hpp"

extern "C" {
// Checks a reverb effect that keeps a mono delay line in guest memory and passes it through a list
// of sections, each with an input tap and an output tap. The fixture plants a preset, builds the
// effect from it, links a fake source and compares the audio commands that each pull writes.
// Construction allocates the line, the sections and their optional chorus and low-pass records
// from one heap, so it must come before the source is linked or a field is changed. The write
// position in the effect record carries over between pulls, and tests move it to place taps inside
// the line or across its ends.
zirera_func_t func_80098114, func_80098168, func_80098390, func_80098430, func_80098850, func_8009AFD0,
    func_8009B444, func_8009B668, func_8009B880;
}

namespace brelk::test {
namespace {

using namespace brelk::game;
using namespace brelk::game::audio;

constexpr uint32_t heap_record = 0x80240000, heap_block = 0x80400000;
constexpr uint32_t e = 0x80250000, config = 0x80250100, preset = 0x80250200, source = 0x80250300;
constexpr uint32_t list = 0x80260000, position = 0x80250380, value = 0x80250390, source_pull = 0x80700500;
constexpr uint32_t preset_type_1 = 0x800A9180;
// The constructor and the parameter routine each read their own pair of divisors. The fixture
// plants different values in them, so a result computed with the wrong pair does not match.
constexpr uint32_t rate_divisor = 0x800B6F58, depth_divisor = 0x800B6F60;
constexpr uint32_t param_rate_divisor = 0x800B7030, param_depth_divisor = 0x800B7038;
// In samples. The line holds 16-bit samples, so it is 2000 bytes long and byte offsets in the
// tests are twice the tap distances.
constexpr int32_t length = 1000;

class ReverbTest : public AudioTest {
protected:
    // The preset, config and divisors have to be planted before build() runs, since construction
    // reads them. A test that needs another preset overwrites this one first.
    ReverbTest() {
        make_heap(heap_record, heap_block, 0x10000);
        // Leaves the heap dirty, so the zeros expected in the delay line must have been written
        // during construction.
        fill_bytes(rdram(), heap_block, 0x5A, 0x1000);
        plant_float(rate_divisor, 100.0f);
        plant_double(depth_divisor, 10.0);
        plant_float(param_rate_divisor, 50.0f);
        plant_double(param_depth_divisor, 20.0);
        // Two sections: a plain one, and one with chorus and low-pass.
        plant_preset(preset, {2, length, 0, 200, 0x1000, 0x2000, 0x3000, 0, 0, 0,  //
                              200, 400, 0, 0x0800, 0x0100, 10, 5, 0x2000});
        set(rdram(), config, synth_config::effect_type, uint8_t{6});
        set(rdram(), config, synth_config::custom_preset, preset);
        fakes_.fake(source_pull, [](uint8_t* rd, zirera_context* c) {
            set_result(c, emit(rd, stack_arg(rd, c, 4), 0xEE000000u, arg_u32(c, 2)));
        });
        set(rdram(), source, filter::pull, source_pull);
    }
    // Word 0 is the section count and word 1 the line length. Eight words follow per section:
    // input tap, output tap, feedback, feed-forward, gain, chorus rate, chorus depth and low-pass
    // cutoff. A zero rate or cutoff leaves that part out, as the fixture's first section shows.
    void plant_preset(uint32_t at, std::vector<int32_t> words) {
        for (uint32_t i = 0; i < words.size(); ++i) write_u32(rdram(), at + 4 * i, static_cast<uint32_t>(words[i]));
    }
    // Takes fresh memory from the heap on each call, so pointers into an earlier effect's sections
    // do not describe the new one.
    void build() {
        run(func_80098430, e, config, heap_record);
        run(func_8009B880, e, param::source, source);
    }
    uint32_t pull(uint32_t n) {
        GuestFrame frame(rdram(), ctx(), 0x20);
        return pull_from(rdram(), ctx(), e, position, n, 0, list);
    }
    uint32_t section(uint32_t i) const { return get(rdram(), e, effect::sections) + i * effect_section::size; }
    uint32_t base() const { return get(rdram(), e, effect::base); }
    // Walks the 8-byte commands and keeps only the loads and saves, in order. The opcode goes into
    // the top four bits above the address: a load becomes 0x4 and a save 0x6. This works because
    // the physical addresses used here stay below 0x10000000.
    std::vector<uint32_t> loads_and_saves(uint32_t from, uint32_t to) const {
        std::vector<uint32_t> out;
        for (uint32_t a = from; a < to; a += 8) {
            const uint32_t op = read_u32(rdram(), a) >> 24;
            if (op == cmd::load || op == cmd::save) out.push_back(op << 28 | read_u32(rdram(), a + 4));
        }
        return out;
    }
};

// The records read at their own offsets: the effect's, its 40-byte sections, the chorus's
// resampler layout and the low-pass record.
TEST_F(ReverbTest, ConstructorBuildsTheSectionsOfThePreset) {
    build();
    EXPECT_EQ(read_u32(rdram(), e + 0x04), effect_pull);
    EXPECT_EQ(read_u32(rdram(), e + 0x08), effect_param);
    EXPECT_EQ(read_s32(rdram(), e + 0x10), 5);  // filter type
    EXPECT_EQ(read_u32(rdram(), e + 0x28), effect_section_param);
    EXPECT_EQ(read_u8(rdram(), e + 0x24), 2);  // sections
    EXPECT_EQ(read_s32(rdram(), e + 0x1C), length);
    const uint32_t line = read_u32(rdram(), e + 0x14);
    EXPECT_EQ(read_u32(rdram(), e + 0x18), line);  // the write position
    // ASSERT stops at the first bad sample instead of reporting up to 1000 of them.
    for (int32_t i = 0; i < length; ++i) ASSERT_EQ(read_u16(rdram(), line + 2 * i), 0) << i;
    const uint32_t first = read_u32(rdram(), e + 0x20), second = first + 40;
    EXPECT_EQ(read_s16(rdram(), first + 0x0A), 0x1000);  // feedback
    EXPECT_EQ(read_s16(rdram(), first + 0x08), 0x2000);  // feed-forward
    EXPECT_EQ(read_s16(rdram(), first + 0x0C), 0x3000);  // gain
    EXPECT_EQ(read_u32(rdram(), first + 0x24), 0u);  // no chorus
    EXPECT_EQ(read_u32(rdram(), first + 0x20), 0u);  // no low-pass
    // The planted rate 10 over the constructor's divisor 100.
    EXPECT_EQ(read_f32(rdram(), second + 0x10), 10.0f / 100.0f);  // chorus increment
    // Phase 1.0 is the point of zero modulation, so the tap starts undisplaced.
    EXPECT_EQ(read_f32(rdram(), second + 0x14), 1.0f);  // chorus phase
    // The depth is scaled by the distance between the taps: 5 / 10 x (400 - 200) = 100 samples.
    EXPECT_EQ(read_f32(rdram(), second + 0x1C), static_cast<float>(5.0 / 10.0 * 200.0));  // chorus gain
    const uint32_t chorus = read_u32(rdram(), second + 0x24);
    EXPECT_EQ(read_s32(rdram(), chorus + 0x24), 1);  // first
    EXPECT_EQ(read_f32(rdram(), chorus + 0x20), 0.0f);  // carry
    EXPECT_NE(read_u32(rdram(), chorus + 0x14), 0u);  // state
    const uint32_t lp = read_u32(rdram(), second + 0x20);
    EXPECT_EQ(read_s16(rdram(), lp + 0x00), 0x2000);  // cutoff
    // The gain is 0x4000 less half the cutoff: 0x4000 - 0x1000 = 0x3000.
    EXPECT_EQ(read_s16(rdram(), lp + 0x02), 0x3000);  // gain
    EXPECT_EQ(read_s32(rdram(), lp + 0x2C), 1);  // first
}

TEST_F(ReverbTest, PresetChosenByEffectType) {
    // Type 1 reads its preset from this fixed address, whereas the fixture's type 6 follows the
    // config's pointer. The count word 0x101 has a second byte set to show that it is ignored.
    plant_preset(preset_type_1, {0x101, 64});
    set(rdram(), config, synth_config::effect_type, uint8_t{1});
    build();
    EXPECT_EQ(get(rdram(), e, effect::section_count), 1);  // the low byte of the count word
    EXPECT_EQ(get(rdram(), e, effect::length), 64);
}

TEST_F(ReverbTest, LowPassCoefficientsArePowersOfHalfTheCutoff) {
    constexpr uint32_t lp = 0x80250500;
    // Filled with a nonzero pattern so that the eight leading zero coefficients must be written
    // and cannot be left over.
    fill_bytes(rdram(), lp, 0x77, low_pass::size);
    set(rdram(), lp, low_pass::cutoff, int16_t{0x4000});
    run(func_80098390, lp);
    std::vector<int16_t> coefficients;
    for (uint32_t k = 0; k < 16; ++k) coefficients.push_back(read_s16(rdram(), lp + low_pass::coefficients + 2 * k));
    // h = 0x2000, f = 0.5: coefficient k is 16384 x 0.5^(k - 7).
    EXPECT_EQ(coefficients, (std::vector<int16_t>{0, 0, 0, 0, 0, 0, 0, 0, 0x2000, 4096, 2048, 1024, 512, 256, 128, 64}));
    EXPECT_EQ(get(rdram(), lp, low_pass::gain), 0x2000);
}

TEST_F(ReverbTest, PullFoldsSavesAndRunsTheSections) {
    // One section with taps 0 and 200 and a gain of 0x3000. Feedback and feed-forward are zero,
    // and the expected list has no mixing command for either.
    plant_preset(preset, {1, length, 0, 200, 0, 0, 0x3000, 0, 0, 0});
    build();
    // 800 bytes in, the output tap 400 bytes back and the 320 bytes written forward both stay
    // inside the 2000-byte line, so no access is split.
    const uint32_t w = base() + 800;
    set(rdram(), e, effect::write, w);
    const uint32_t end = pull(160);
    // The fold scales the buffer at 0x6C0 in place and adds the one at 0x800. Gain 0xDA83 is -9597
    // / 32768 = -0.293, which added to the signal leaves 0.707 of it; 0x5A82 is 0.707 for the
    // other buffer. The mono result is saved at the write position before the sections run, so an
    // input tap of 0 reads the new samples.
    EXPECT_EQ(command_words(rdram(), list, end),
              (std::vector<uint32_t>{0xEE000000, 160, 0x08000000, 0x140, 0x0C00DA83, 0x06C006C0, 0x0C005A82, 0x080006C0,
                                     0x08000000, 0x06C00140, 0x06000000, w & 0x1FFFFFFF, 0x02000800, 0x140,
                                     // the section: input tap into A, output tap into B, B saved back and added
                                     0x08000000, 0x140, 0x04000000, w & 0x1FFFFFFF, 0x08000000, 0x140,
                                     0x08000140, 0x140, 0x04000000, (w - 400) & 0x1FFFFFFF, 0x08000000, 0x140,
                                     0x08000000, 0x01400140, 0x06000000, (w - 400) & 0x1FFFFFFF,
                                     0x0C003000, 0x01400800, 0x0A000800, 0x06C00140}));
    EXPECT_EQ(get(rdram(), e, effect::write), w + 320);
}

TEST_F(ReverbTest, WritePositionAtTheEndStaysAndSplitsTheNextSave) {
    // With no sections, the list holds little besides the source, the fold and the saves.
    plant_preset(preset, {0, length});
    build();
    const uint32_t end_of_line = base() + 2 * length;
    set(rdram(), e, effect::write, end_of_line - 320);
    pull(160);
    // A write that ends exactly at the line's end does not wrap at once; the position rests one
    // past the last sample until the next pull.
    EXPECT_EQ(get(rdram(), e, effect::write), end_of_line);
    const uint32_t end = pull(160);
    // Skips the first four commands (source, buffer set-up and two mixes) and the last two (clear
    // and move). What remains is the split save: zero bytes at the line's end, then all 0x140
    // bytes at the base, then the buffer setting put back.
    EXPECT_EQ(command_words(rdram(), list + 32, end - 16),
              (std::vector<uint32_t>{0x08000000, 0x06C00000, 0x06000000, end_of_line & 0x1FFFFFFF, 0x08000000,
                                     0x06C00140, 0x06000000, base() & 0x1FFFFFFF, 0x08000000, 0x140}));
    EXPECT_EQ(get(rdram(), e, effect::write), base() + 320);
}

TEST_F(ReverbTest, TapsBehindTheBaseWrapToTheEndOfTheLine) {
    plant_preset(preset, {1, length, 0, 300, 0, 0, 0, 0, 0, 0});
    build();
    // The write position is still at the base after construction. The tap lands at 2000 - 600 =
    // 1400 bytes, and 200 bytes from there fit before the end, so each access is a single command.
    const uint32_t end = pull(100);
    // The output tap, 300 samples behind the base, is read and written 300 samples before the
    // line's end.
    const uint32_t tap = base() + 2 * length - 600;
    EXPECT_EQ(loads_and_saves(list, end),
              (std::vector<uint32_t>{0x60000000 | (base() & 0x1FFFFFFF), 0x40000000 | (base() & 0x1FFFFFFF),
                                     0x40000000 | (tap & 0x1FFFFFFF), 0x60000000 | (tap & 0x1FFFFFFF)}));
}

TEST_F(ReverbTest, SectionReadingThePreviousForwardPositionReusesItsBuffer) {
    struct Case {
        uint32_t second_input_tap;
        size_t loads;
    };
    // The forward position of the first section is write + 2 x 200: an input tap of -200.
    for (const Case& c : {Case{static_cast<uint32_t>(-200), 3}, Case{50, 4}}) {
        plant_preset(preset, {2, length, 0, 200, 0, 0, 0, 0, 0, 0,  //
                              static_cast<int32_t>(c.second_input_tap), 400, 0, 0, 0, 0, 0, 0});
        // Starts each case with an empty heap, because build() allocates a whole effect again.
        make_heap(heap_record, heap_block, 0x10000);
        build();
        set(rdram(), e, effect::write, base() + 1200);
        // The write position of 1200 keeps all taps of both cases inside the line, so no load is
        // split and the count differs only through reuse: two loads per section make 4, and one
        // reused buffer makes 3.
        const uint32_t end = pull(16);
        size_t loads = 0;
        for (uint32_t w : loads_and_saves(list, end)) loads += w >> 28 == cmd::load;
        EXPECT_EQ(loads, c.loads) << c.second_input_tap;
    }
}

// The phase moves by increment x samples and drops by 4 once it passes 2: 1.8, then 2.6 - 4 =
// -1.4, then -0.6, then 0.2. The modulation is gain x (|phase| - 1), so a gain of 10 gives 8, 4
// and -4.
TEST_F(ReverbTest, ChorusPhaseIsATriangle) {
    build();
    const uint32_t sec = section(1);
    set(rdram(), sec, effect_section::chorus_increment, 0.005f);
    set(rdram(), sec, effect_section::chorus_gain, 10.0f);
    std::vector<float> phases, modulations;
    for (int i = 0; i < 4; ++i) {
        run(func_8009AFD0, sec, 160);  // 0.8 a pull
        phases.push_back(get(rdram(), sec, effect_section::chorus_phase));
        // Taken straight after the run, as the routine's float result sits in the shared context
        // and another call could replace it.
        modulations.push_back(float_result(ctx()));
    }
    const float step = 0.005f * 160.0f;
    // Added up step by step in single precision, because the phases are compared for exact
    // equality.
    const float p1 = 1.0f + step, p2 = p1 + step - 4.0f, p3 = p2 + step, p4 = p3 + step;
    EXPECT_EQ(phases, (std::vector<float>{p1, p2, p3, p4}));
    EXPECT_NEAR(modulations[0], 8.0f, 1e-4f);
    EXPECT_NEAR(modulations[1], 4.0f, 1e-4f);
    EXPECT_NEAR(modulations[2], -4.0f, 1e-4f);
}

TEST_F(ReverbTest, ChorusLoadResamplesTheDriftingTap) {
    build();
    const uint32_t sec = section(1);  // taps 200 and 400, chorus gain 100 samples
    const uint32_t chorus = get(rdram(), sec, effect_section::chorus);
    // The output tap lies 800 bytes behind this, at 400 from the base, so the load does not wrap.
    const uint32_t w = base() + 1200;
    set(rdram(), e, effect::write, w);
    struct Case {
        float increment;
        uint32_t pitch;
        int32_t offset_after;
    };
    // Phase 1.0 leaves the tap in place; phase 1.5 gives 50 samples of 200, a ratio of 0.75.
    for (const Case& c : {Case{0.0f, 0x8000, 0}, Case{0.5f / 160.0f, 0x6000, -40}}) {
        set(rdram(), sec, effect_section::chorus_phase, 1.0f);
        set(rdram(), sec, effect_section::chorus_offset, 0);
        set(rdram(), sec, effect_section::chorus_increment, c.increment);
        set(rdram(), chorus, resampler::carry, 0.0f);
        set(rdram(), chorus, resampler::first, 1);
        // The resampler's carry and first flag were reset just above, so both cases expect the
        // first flag 01 in the resample command and can be compared alone.
        const uint32_t end = run5(func_8009B444, e, sec, dmem::loader_out, 160, list);
        // The input samples needed for 160 output samples. At a ratio of 0.75 that is 120, and the
        // tap's offset records the difference, -40.
        const uint32_t k = 160 + static_cast<uint32_t>(c.offset_after);
        EXPECT_EQ(command_words(rdram(), list, end),
                  (std::vector<uint32_t>{0x08000280, 2 * k, 0x04000000, (w - 800) & 0x1FFFFFFF, 0x08000000, 2 * k,
                                         0x08000280, 0x01400140, 0x05010000 | c.pitch,
                                         get(rdram(), chorus, resampler::state) & 0x1FFFFFFF}))
            << c.increment;
        EXPECT_EQ(get(rdram(), sec, effect_section::chorus_offset), c.offset_after);
        EXPECT_EQ(get(rdram(), chorus, resampler::first), 0);
    }
}

TEST_F(ReverbTest, ParameterRoutineSetsOneFieldOfOneSection) {
    build();
    struct Case {
        uint32_t code;
        int32_t v;
    };
    // A code is 8 x section plus the field's word index in the preset, so 2 + 8 is section 1's
    // input tap. The order matters for code 8: the chorus gain uses the taps as they stand, 222 -
    // 111 = 111, so codes 2 and 3 must come first.
    for (const Case& c : {Case{2 + 8, 111}, Case{3 + 8, 222}, Case{4 + 8, 0x1234}, Case{5 + 8, 0x2345}, Case{6 + 8, 0x3456},
                          Case{7 + 8, 5}, Case{8 + 8, 20}, Case{9 + 8, 0x4567}}) {
        // The routine receives the address of the value, not the value itself.
        write_u32(rdram(), value, static_cast<uint32_t>(c.v));
        EXPECT_EQ(run(func_8009B668, e, c.code, value), 0u);
    }
    const uint32_t sec = section(1);
    EXPECT_EQ(get(rdram(), sec, effect_section::input_tap), 111u);
    EXPECT_EQ(get(rdram(), sec, effect_section::output_tap), 222u);
    EXPECT_EQ(get(rdram(), sec, effect_section::feedback), 0x1234);
    EXPECT_EQ(get(rdram(), sec, effect_section::feed_forward), 0x2345);
    EXPECT_EQ(get(rdram(), sec, effect_section::gain), 0x3456);
    EXPECT_EQ(get(rdram(), sec, effect_section::chorus_increment), 5.0f / 50.0f);
    EXPECT_EQ(get(rdram(), sec, effect_section::chorus_gain), static_cast<float>(20.0 / 20.0 * 111.0));
    EXPECT_EQ(get(rdram(), get(rdram(), sec, effect_section::low_pass), low_pass::cutoff), 0x4567);
    // Codes of sections beyond the array change nothing.
    write_u32(rdram(), value, 9);
    const auto before = snapshot();
    // With two sections the last valid code is 9 + 8 = 17, so 18 is the first one outside. The
    // snapshot covers writes anywhere in memory, not just in the section array.
    for (uint32_t code : {18u, 40u, 0x7FFFFFFFu, 0x80000000u}) run(func_8009B668, e, code, value);
    EXPECT_EQ(written_since(before), std::vector<ByteRange>{});
}

TEST_F(ReverbTest, CreateSitsBetweenTheAuxiliaryAndTheMainBus) {
    constexpr uint32_t s = 0x80251000, aux = 0x80251100, main = 0x80251200, inputs = 0x80251300;
    // Both buses must be set up and stored in the synth record before the effect is created. The
    // auxiliary bus's four input slots take 16 bytes, so the main bus's slot at + 0x20 does not
    // overlap them.
    run(func_80098168, aux, inputs, 4);
    run(func_80098114, main, inputs + 0x20, 1);
    set(rdram(), s, synth::aux_buses, aux);
    set(rdram(), s, synth::main_bus, main);
    EXPECT_EQ(run(func_80098850, s, 0, config, heap_record), aux + 0x20);
    // The effect's record sits inside the auxiliary bus's record, at + 0x20. It pulls from that
    // bus and becomes the main bus's first input.
    EXPECT_EQ(get(rdram(), aux + 0x20, filter::source), aux);
    EXPECT_EQ(get(rdram(), main, bus::inputs), 1);
    EXPECT_EQ(read_u32(rdram(), inputs + 0x20), aux + 0x20);
}

} // namespace
} // namespace brelk::test
