// Animation playback on a small synthetic model: clip timing forward and backward with loop,
// bounce and stop, blended starts, the animation step, key decoding of constant, raw and delta
// tracks (Euler and quaternion), mirroring, and the pose of a node tree.
#include <cmath>
#include <random>
#include <vector>

#include "game_fixture.hpp"
#include "graphics/services.hpp"
#include "match_flow/services.hpp"

extern "C" {
zirera_func_t func_8007EA94, func_8007EC18, func_8007FA50, func_8007FEC8, func_80080ACC, func_80080FA0, func_80081584,
    func_80081628, func_80081898;
}

namespace brelk::test {
namespace {

using namespace brelk::game;
using namespace brelk::game::graphics;

// Guest addresses of the synthetic model. The three decode tables lie 0x400 bytes apart, exactly
// the room for 256 floats of 4 bytes, one for each value of a byte.
constexpr uint32_t header = 0x80300000, euler_table = 0x80301000, translation_table = 0x80301400,
                   quaternion_table = 0x80301800, values = 0x80302000, clips = 0x80303000, times = 0x80303100,
                   track_clips = 0x80304000, state = 0x80305000, nodes = 0x80306000, out = 0x80307000;
// Key times in the clips are counted in ticks, so 4 ticks are one second at speed 1.
constexpr float unit = 0.25f;  // seconds per tick
// Component masks of the track flags: rotation x, y, z, translation x, y, z.
constexpr uint16_t rx = 0x01, ry = 0x02, rz = 0x04, tx = 0x10, ty = 0x20, tz = 0x40;
// These bits are combined with the component masks in a track's flags. A track without delta or
// constant holds raw floats for each key.
constexpr uint16_t quaternion = 0x0008, delta = 0x2000, constant = 0x4000, second_order = 0x8000;
constexpr uint32_t clip_count = 4;

// Holds either three angles or the four components of a quaternion, as handed to a matrix routine.
struct Rot {
    float v[4];
};

// Plants a whole model in guest memory: header, decode tables, clips and, through the helpers,
// tracks and nodes. The helpers call the routines with the registers and stack slots they expect.
// The matrix routines are replaced by fakes that record their input, so tests check the blended
// rotation itself and not a matrix made from it.
class AnimationTest : public GameTest {
protected:
    AnimationTest() {
        load_game_code();
        // The order is rotation x, y, z and then translation x, y, z, the same order in which a
        // track stores its components.
        const uint32_t masks[6] = {rx, ry, rz, tx, ty, tz};
        for (uint32_t i = 0; i < 6; ++i) plant_game_value(0x800B6410 + 4 * i, masks[i]);
        // The type of each literal matters: the doubles take 8 bytes and the floats 4. Dropping an
        // f suffix from the three float angles at 0x800B646C to 0x800B6474 would run into the next
        // value.
        plant_game_value(0x800B6460, 0.25);                  // seconds per start frame
        plant_game_value(0x800B646C, -3.14159274f);          // angle blending
        plant_game_value(0x800B6470, 6.28318548f);
        plant_game_value(0x800B6474, 3.14159274f);
        plant_game_value(0x800B6478, -3.14159265358979);     // decoded angle bounds
        plant_game_value(0x800B6480, 3.14159265358979);
        plant_game_value(0x800B6488, 6.28318530717959);
        // Seconds added to the start time when backward play reaches its beginning. The bounce in
        // the backward test uses the second one, 0.25.
        const double shifts[4] = {0.5, 0.25, 0.125, 0.0625};
        for (uint32_t i = 0; i < 4; ++i) plant_game_value(0x800B6490 + 8 * i, shifts[i]);
        plant_game_value(0x800B64B0, 0.01);
        plant_game_value(0x800B64B8, 0.1);
        plant_game_value(0x800B64C0, 0.05);
        // Entries 0, 4 and 8 are the diagonal, so this is a 3 by 3 identity matrix.
        for (uint32_t k = 0; k < 9; ++k) plant_game_value(0x800A7B30 + 4 * k, k % 4 == 0 ? 1.0f : 0.0f);
        // Byte 128 stands for no change in all three tables. An angle byte of 129 gives +0.125, a
        // translation byte of 130 gives +2 and a quaternion byte of 192 gives +0.25. These
        // fractions are exact in binary, which lets the tests compare sums for equality.
        for (uint32_t b = 0; b < 256; ++b) {
            plant_float(euler_table + 4 * b, static_cast<float>(b) * 0.125f - 16.0f);
            plant_float(translation_table + 4 * b, static_cast<float>(b) - 128.0f);
            plant_float(quaternion_table + 4 * b, static_cast<float>(b) / 256.0f - 0.5f);
        }
        // The order of the words is the header's layout. The clip count is word 8, at offset 0x20.
        const uint32_t h[12] = {euler_table, translation_table, quaternion_table, values, track_clips, clips, times, 0,
                                clip_count, 0, 0, 0};
        for (uint32_t i = 0; i < 12; ++i) plant_word(header + 4 * i, h[i]);
        set(rdram(), anim_time_unit, unit);
        // Expected start times in the tests count from this 10 s, so a start time can't be
        // mistaken for a time inside a clip.
        set_clock(10.0f);
        // Clip 0: three keys at 0, 1, 2 s, looping.
        set_clip(0, {0, 4, 8}, 1);
        // The second argument points to the rotation and the third is a flag. Four floats are read
        // in any case, so the fourth means something only for the quaternion routine.
        for (uint32_t a : {angles_to_matrix, angles_to_matrix_second_order, quaternion_to_matrix}) {
            fakes_.fake(a, [this, a](uint8_t* r, zirera_context* c) {
                uint32_t p = arg_u32(c, 1);
                Rot rot{};
                for (uint32_t i = 0; i < 4; ++i) rot.v[i] = read_f32(r, p + 4 * i);
                built_.push_back({a, rot, arg_u32(c, 2)});
            });
        }
    }
    // One recorded call of a matrix routine. The routine's address tells which kind of rotation
    // the node was built from.
    struct Built {
        uint32_t routine;
        Rot rotation;
        uint32_t flag;
    };
    void set_clock(float t) { set(rdram(), match_flow::anim_clock, t); }
    // A clip entry is four bytes: key count, flags and the byte offset of its key times. Each clip
    // gets 0x40 bytes of times, enough for 64 byte keys or 32 halfword keys; more would run into
    // the next clip. The low two flag bits choose what happens at the end, 0x80 holds keys without
    // blending.
    void set_clip(uint32_t m, const std::vector<uint16_t>& ticks, uint8_t flags) {
        uint32_t e = clips + 4 * m;
        plant_byte(e, static_cast<uint8_t>(ticks.size()));
        plant_byte(e + 1, flags);
        uint32_t at = 0x40 * m;
        plant_halfword(e + 2, static_cast<uint16_t>(at));
        for (size_t k = 0; k < ticks.size(); ++k) {
            // Flag 0x20 makes the times 16 bits wide, so key k lies at twice the offset it has in
            // a byte clip.
            if (flags & 0x20) {
                plant_halfword(times + at + 2 * static_cast<uint32_t>(k), ticks[k]);
            } else {
                plant_byte(times + at + static_cast<uint32_t>(k), static_cast<uint8_t>(ticks[k]));
            }
        }
    }
    // Attaches the state to the planted header and starts clip 0. set_clip writes only the clip
    // tables, so a test may also change a clip after binding.
    void bind(uint32_t mirror = 0) {
        set_arg(ctx(), 0, header);
        set_arg(ctx(), 1, state);
        set_arg(ctx(), 2, mirror);
        func_8007EC18(rdram(), ctx());
    }
    // Starts clip m at a frame with a blend time and play mode.
    void start(int32_t m, int32_t frame = 0, float blend = 0.0f, int16_t mode = 1) {
        // The play mode is the fifth argument and goes on the stack, at sp + 0x10 after the four
        // argument slots. Mode 1 plays forward and 2 backward. The blend time travels as raw float
        // bits in an integer register.
        plant_word(static_cast<uint32_t>(ctx()->r29) + 0x10, static_cast<uint32_t>(mode));
        set_arg(ctx(), 0, state);
        set_arg(ctx(), 1, static_cast<uint32_t>(m));
        set_arg(ctx(), 2, static_cast<uint32_t>(frame));
        set_arg(ctx(), 3, float_to_bits(blend));
        func_8007EA94(rdram(), ctx());
    }
    uint32_t timing() {
        // This routine takes the state in r8 and not in an argument register, sign-extended to 64
        // bits. Its result is 0 when there is nothing to time, 1 for a usable interval or key, 2
        // for key times out of order and 15 when a boundary was crossed.
        ctx()->r8 = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(state)));
        func_80080FA0(rdram(), ctx());
        return result_u32(ctx());
    }
    // A clip of -1 lets the current one go on. In the options, 1 or 2 asks for a start and 4 keeps
    // the root displacement in place. The result combines 1 for a started clip, 2 if the state had
    // stopped before and 8 if the displacement was moved into the root.
    uint32_t step(int32_t m, int32_t frame, float blend, uint32_t options, int32_t selector, uint32_t root = nodes) {
        uint32_t sp = static_cast<uint32_t>(ctx()->r29);
        plant_word(sp + 0x10, float_to_bits(blend));
        plant_word(sp + 0x14, options);
        plant_word(sp + 0x18, static_cast<uint32_t>(selector));
        set_arg(ctx(), 0, state);
        set_arg(ctx(), 1, root);
        set_arg(ctx(), 2, static_cast<uint32_t>(m));
        set_arg(ctx(), 3, static_cast<uint32_t>(frame));
        func_80081628(rdram(), ctx());
        return result_u32(ctx());
    }
    int16_t s16(Field<int16_t> f) const { return get(rdram(), state, f); }
    float f32(Field<float> f) const { return get(rdram(), state, f); }
    uint16_t status() const { return get(rdram(), state, anim::status); }
    // A track entry of node n's table for clip m.
    void set_track(uint32_t n, uint32_t m, uint16_t flags, int16_t count, uint32_t data_offset) {
        // Nodes are 148 bytes apart and point to their track table at 0x4C. The table has one
        // 8-byte entry per clip: flags, floats per key and the offset of the data from values.
        uint32_t table = track_clips + 0x100 * n;
        plant_word(nodes + 148 * n + 0x4C, table);
        uint32_t e = table + 8 * m;
        plant_halfword(e, flags);
        plant_halfword(e + 2, static_cast<uint16_t>(count));
        plant_word(e + 4, data_offset);
    }
    void plant_floats(uint32_t a, const std::vector<float>& v) {
        for (size_t i = 0; i < v.size(); ++i) plant_float(a + 4 * static_cast<uint32_t>(i), v[i]);
    }
    void plant_bytes(uint32_t a, const std::vector<uint8_t>& v) {
        for (size_t i = 0; i < v.size(); ++i) plant_byte(a + static_cast<uint32_t>(i), v[i]);
    }
    // Decodes key `to` of an Euler or quaternion track from `from` through the register interface.
    void decode(uint16_t flags, int32_t n, uint32_t data, int32_t from, int32_t to, uint32_t previous = 0) {
        Regs r{ctx()};
        // A previous pose is a rotation with its translation 0x10 bytes behind it, the same layout
        // as the output. Without one both pointers are null, and the tests then pass -1 as the
        // from key to decode from the stored key 0.
        r.a0() = previous;
        r.a1() = previous == 0 ? 0u : previous + 0x10;
        r.a2() = from;
        r.t3() = static_cast<uint32_t>(flags);
        // The two decoders take the same inputs in different registers, so the branches can't be
        // merged.
        if (flags & quaternion) {
            r.s5() = to;
            r.s4() = n;
            r.s3() = data;
            r.t1() = state;
            r.t4() = out;
            r.t2() = out + 0x10;
            func_8007FEC8(rdram(), ctx());
        } else {
            r.s1() = to;
            r.t1() = n;
            r.t4() = data;
            r.t2() = state;
            r.t5() = out;
            r.s0() = out + 0x10;
            func_8007FA50(rdram(), ctx());
        }
    }
    std::vector<float> floats(uint32_t a, uint32_t n) const {
        std::vector<float> v;
        for (uint32_t i = 0; i < n; ++i) v.push_back(read_f32(rdram(), a + 4 * i));
        return v;
    }
    // Calls in the order the nodes were built. It grows across steps, so a test that steps twice
    // clears it in between.
    std::vector<Built> built_;
};

TEST_F(AnimationTest, BindingStartsClipZeroForward) {
    // Filling the status first proves that binding clears the stopped byte; on zeroed memory the
    // check would pass by itself.
    plant_halfword(state + 0x4A, 0xFFFF);
    bind(1);
    // These checks use raw offsets and not the named fields, so they also pin down the layout of
    // the state.
    EXPECT_EQ(read_u32(rdram(), state + 0x18), header);
    EXPECT_EQ(read_u32(rdram(), state + 0x0C), values);
    EXPECT_EQ(read_u32(rdram(), state + 0x10), clips);
    EXPECT_EQ(read_s16(rdram(), state + 0x1C), 4);  // clip count
    EXPECT_EQ(read_s16(rdram(), state + 0x32), 1);  // mirror
    EXPECT_EQ(read_s16(rdram(), state + 0x34), 1);  // forward play
    EXPECT_EQ(read_f32(rdram(), state + 0x40), 1.0f);  // speed
    EXPECT_EQ(read_f32(rdram(), state + 0x38), 10.0f);  // clip start time
    EXPECT_EQ(read_s16(rdram(), state + 0x48), 1);  // end mode
    EXPECT_EQ(read_u16(rdram(), state + 0x4A) & 0xFF, 0);  // running
    EXPECT_EQ(read_s16(rdram(), state + 0x30) & 1, 1);  // every node decodes afresh
}

TEST_F(AnimationTest, AStateWithoutClipsHasNothingToTime) {
    set_arg(ctx(), 0, 0);
    set_arg(ctx(), 1, state);
    set_arg(ctx(), 2, 0);
    func_8007EC18(rdram(), ctx());
    // The count is 1 even without a header, so it can't be used to tell whether clips exist.
    EXPECT_EQ(s16(anim::clip_count), 1);
    EXPECT_EQ(timing(), 0u);
    // Asking for a clip starts nothing it could read.
    EXPECT_EQ(step(0, 0, 0.0f, 1, -1), 1u);
    EXPECT_EQ(timing(), 0u);
}

TEST_F(AnimationTest, AOneKeyClipStopsAtTheFirstStep) {
    // The single key lies at 6 ticks or 1.5 s, so the start time moves from 10 to 11.5 although no
    // time has passed.
    set_clip(1, {6}, 0);
    bind();
    start(1);
    EXPECT_EQ(timing(), 15u);
    EXPECT_EQ(status() & 0xFF, 0xFF);
    EXPECT_EQ(f32(anim::start_time), 10.0f + 6 * unit);
    EXPECT_EQ(timing(), 0u);  // stopped
}

TEST_F(AnimationTest, ForwardIntervalsAndTheLoopThroughTheExtraStep) {
    bind();
    struct Case {
        float clock;
        uint32_t result;
        int16_t a, b;
        float fraction, start;
    };
    // The rows share one state and must run in this order. At 12.5 s the clip time of 2.5 s lies
    // past the last key at 2 s, so the start moves from 10 to 12 while keys and fraction keep the
    // values of the row before. The last row then finds 0.75 s in the new loop.
    const Case cases[] = {
        {10.0f, 1, 0, 0, 0.0f, 10.0f},    // at key 0
        {10.5f, 1, 0, 1, 0.5f, 10.0f},
        {11.0f, 1, 0, 1, 1.0f, 10.0f},    // at key 1 the interval ending there
        {11.75f, 1, 1, 2, 0.75f, 10.0f},
        {12.5f, 15, 1, 2, 0.75f, 12.0f},  // the loop: start moves on by the last key's time
        {12.75f, 1, 0, 1, 0.75f, 12.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clock);
        set_clock(c.clock);
        EXPECT_EQ(timing(), c.result);
        EXPECT_EQ(s16(anim::key_a), c.a);
        EXPECT_EQ(s16(anim::key_b), c.b);
        EXPECT_EQ(f32(anim::fraction), c.fraction);
        EXPECT_EQ(f32(anim::start_time), c.start);
    }
    // Bit 0x0100 records that an end was reached; it doesn't mean stopped, which is the low byte
    // at 0xFF.
    EXPECT_NE(status() & 0x0100, 0);
    // Through the animation step the loop's boundary is followed into the new loop at once.
    set_clock(14.25f);
    // From the start at 12 s the clip time is 2.25 s, so the loop moves the start to 14 s and the
    // rest of 0.25 s is timed within the same call. The result is 0 because no clip was started.
    EXPECT_EQ(step(-1, 0, 0.0f, 0, -1), 0u);
    EXPECT_EQ(f32(anim::start_time), 14.0f);
    EXPECT_EQ(s16(anim::key_b), 1);
    EXPECT_EQ(f32(anim::fraction), 0.25f);
}

TEST_F(AnimationTest, SpeedTwoDoublesTheKeySeconds) {
    bind();
    set(rdram(), state, anim::speed, 2.0f);
    // Speed scales the length of a tick, so 2 plays slower: a tick lasts 0.5 s, key 1 lies at 2 s,
    // and 1.5 s into the clip is a fraction of 0.75.
    set_clock(11.5f);
    EXPECT_EQ(timing(), 1u);
    EXPECT_EQ(s16(anim::key_b), 1);
    EXPECT_EQ(f32(anim::fraction), 0.75f);
    EXPECT_EQ(get(rdram(), anim_step_unit), 0.5f);
}

TEST_F(AnimationTest, EndModesHoldKeysAndOutOfOrderTimes) {
    set_clip(1, {0, 4, 8}, 0x80 | 0);   // hold keys, stop at the end
    set_clip(2, {0, 8, 4}, 2);          // times out of order
    set_clip(3, {0, 400, 800}, 0x20 | 3);  // 16-bit times, stop
    bind();
    start(1);
    set_clock(10.5f);
    // With held keys the pose jumps to the key that ends the interval: at 0.5 s that is key 1,
    // taken alone.
    EXPECT_EQ(timing(), 1u);
    EXPECT_EQ(s16(anim::key_a), 1);
    EXPECT_EQ(s16(anim::key_b), 1);
    EXPECT_EQ(f32(anim::fraction), 0.0f);
    set_clock(13.0f);
    EXPECT_EQ(timing(), 15u);
    EXPECT_EQ(status() & 0xFF, 0xFF);
    EXPECT_EQ(s16(anim::key_a), 2);

    // Resetting the clock makes the new clip start at 10 s again, as a start at frame 0 takes its
    // start time from the clock.
    set_clock(10.0f);
    start(2);
    set(rdram(), state, anim::search_key, int16_t{2});  // key 2 lies before key 1
    // A time of 0.5 s fits before key 2 at 1 s, but key 1 lies later, at 2 s, so the result is 2.
    // Searching from key 0 would have accepted key 1 and not noticed the order.
    set_clock(10.5f);
    EXPECT_EQ(timing(), 2u);

    set_clock(10.0f);
    start(3);
    // The 150 s since the start lie halfway between 400 ticks, or 100 s, and 800 ticks, or 200 s.
    // Neither tick count fits a byte.
    set_clock(160.0f);
    EXPECT_EQ(timing(), 1u);
    EXPECT_EQ(s16(anim::key_b), 2);
    EXPECT_EQ(f32(anim::fraction), 0.5f);
}

TEST_F(AnimationTest, BackwardPlayAndItsBounce) {
    set_clip(1, {0, 4, 8}, 2);
    bind();
    start(1, 0, 0.0f, 2);
    struct Case {
        float clock;
        uint32_t result;
        int16_t a, b, mode;
        float fraction, start;
    };
    // The position runs down from the last key's 2 s. At 11.75 s it is 0.25 s, where key 0 is held
    // and not blended with key 1. At 12.5 s it is below zero, so play turns forward from 10 + 2 +
    // 0.25 s.
    const Case cases[] = {
        {10.5f, 1, 1, 2, 2, 0.5f, 10.0f},                    // position 1.5 s
        {11.75f, 1, 0, 0, 2, 0.0f, 10.0f},                   // below key 1: key 0 alone
        {12.5f, 15, 0, 0, 1, 0.0f, static_cast<float>(12.0 + 0.25)},  // the begin: bounce
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clock);
        set_clock(c.clock);
        EXPECT_EQ(timing(), c.result);
        EXPECT_EQ(s16(anim::key_a), c.a);
        EXPECT_EQ(s16(anim::key_b), c.b);
        EXPECT_EQ(s16(anim::play_mode), c.mode);
        EXPECT_EQ(f32(anim::fraction), c.fraction);
        EXPECT_EQ(f32(anim::start_time), c.start);
    }
}

TEST_F(AnimationTest, ABlendedStartRunsATransitionIntoItsKey) {
    set_clip(1, {0, 4, 8, 12}, 1);
    bind();
    // This step leaves key B at 1, which the blended start below takes over as its key A. The
    // start time is then planted because the transition's end is counted from it and not from the
    // clock.
    set_clock(10.5f);
    EXPECT_EQ(timing(), 1u);  // key B of clip 0 is 1
    set(rdram(), state, anim::start_time, 10.5f);
    start(1, 4, 0.5f);        // frame 4 = 1.0 s: key 1, so a transition into key 1
    // The field holds the target key plus one, since 0 means that no transition runs.
    EXPECT_EQ(s16(anim::transition), 2);
    EXPECT_EQ(s16(anim::previous_clip), 0);
    EXPECT_EQ(s16(anim::key_a), 1);
    EXPECT_EQ(f32(anim::end_time), 11.0f);
    set_clock(10.75f);
    EXPECT_EQ(timing(), 1u);
    EXPECT_EQ(f32(anim::fraction), 0.5f);
    EXPECT_EQ(s16(anim::key_b), 1);
    set_clock(11.25f);
    // The transition ended at 11 s, but the clock stands at 11.25 s. The clip continues as if the
    // target key were reached now: 11.25 - 1.0 gives the start of 10.25.
    EXPECT_EQ(timing(), 15u);
    EXPECT_EQ(s16(anim::transition), 0);
    EXPECT_EQ(f32(anim::start_time), 10.25f);  // clip time 1.0 s lies at the transition's end
    EXPECT_EQ(s16(anim::search_key), 1);
    EXPECT_EQ(s16(anim::previous_clip), 1);
}

TEST_F(AnimationTest, TheStepStartsOnlyWhenStoppedOrAskedTo) {
    set_clip(1, {0, 4}, 0);
    bind();
    set_clock(10.5f);
    // A running clip isn't replaced unless the options ask for it, so the requested clip 1 is
    // ignored here.
    EXPECT_EQ(step(1, 0, 0.0f, 0, -1), 0u);
    EXPECT_EQ(s16(anim::clip), 0);
    EXPECT_EQ(step(1, 0, 0.0f, 2, -1), 1u);
    EXPECT_EQ(s16(anim::clip), 1);
    EXPECT_EQ(f32(anim::start_time), 10.5f);
    set_clock(12.0f);
    step(-1, 0, 0.0f, 0, -1);  // clip 1 ends and stops
    EXPECT_EQ(status() & 0xFF, 0xFF);
    // A stopped state starts the requested clip without being asked by an option; the extra 2
    // reports that it had stopped.
    EXPECT_EQ(step(0, 0, 0.0f, 0, -1), 1u | 2u);
    EXPECT_EQ(s16(anim::clip), 0);
}

TEST_F(AnimationTest, RootDisplacementMovesIntoTheRoot) {
    set_clip(1, {0, 4}, 0);
    set_clip(0, {0, 4, 8}, 0x08 | 1);
    bind();
    uint32_t root = nodes, top = nodes + 148;
    plant_word(root + 0x44, top);
    const float turn[9] = {0, 0, -1, 0, 1, 0, 1, 0, 0};  // x goes to -z
    for (uint32_t k = 0; k < 9; ++k) plant_float(root + 4 + 4 * k, turn[k]);
    plant_floats(root + 0x28, {1, 2, 3});
    plant_floats(top + 0x28, {4, 5, 6});
    plant_floats(top + 0x74, {7, 8, 9});
    set_clock(10.5f);
    EXPECT_EQ(step(1, 0, 0.0f, 1, -1), 8u | 1u);
    // Only x and z move into the root, turned by its matrix: (4, 6) becomes +6 in x and -4 in z.
    // Height stays with the child, whose y of 5 is unchanged.
    EXPECT_EQ(floats(root + 0x28, 3), (std::vector<float>{1 + 6, 2, 3 - 4}));
    EXPECT_EQ(floats(top + 0x28, 3), (std::vector<float>{0, 5, 0}));
    // The child's stored key A translation must lose the same x and z, or a later blend from it
    // would bring the displacement back.
    EXPECT_EQ(floats(top + 0x74, 3), (std::vector<float>{0, 8, 0}));
    // Options bit 4 keeps the displacement where it is.
    set_clip(1, {0, 4}, 0x08);
    // The step before cleared this x and z, so they are planted again. Clip 1, the one being left,
    // now carries flag 0x08, and option 4 is what prevents the move.
    plant_floats(top + 0x28, {4, 5, 6});
    EXPECT_EQ(step(0, 0, 0.0f, 4 | 1, -1), 1u);
    EXPECT_EQ(read_f32(rdram(), top + 0x28), 4.0f);
}

TEST_F(AnimationTest, DeltaKeysDecodeTheSameByEveryRoad) {
    // Rotation x and translation y stored: key 0 floats, then one row of two bytes per key.
    const uint16_t flags = delta | rx | ty;
    plant_floats(values, {0.5f, 10.0f});
    // In pairs of rotation and translation: +0.125 and +2, then -1 and -8, then +1 and 0. Each row
    // is a difference to the key before it.
    plant_bytes(values + 8, {129, 130, 120, 120, 136, 128});  // rows of keys 1, 2, 3
    bind();
    struct Road {
        int32_t from, to;
        std::vector<float> previous;
    };
    // Rows: rotation + 0.125, - 1, + 1; translation + 2, - 8, + 0.
    const std::vector<float> key3{0.5f + 0.125f + (-1.0f) + 1.0f, 10.0f + 2.0f - 8.0f + 0.0f};
    // This gives -0.375 and 4; key 3 gives 0.625 and 4.
    const std::vector<float> key2{0.5f + 0.125f + (-1.0f), 10.0f + 2.0f - 8.0f};
    decode(flags, 2, values, -1, 3);
    EXPECT_EQ(floats(out, 3), (std::vector<float>{key3[0], 0.0f, 0.0f}));
    EXPECT_EQ(floats(out + 0x10, 3), (std::vector<float>{0.0f, key3[1], 0.0f}));
    // Forward from key 2's values.
    constexpr uint32_t previous = 0x80308000;
    // Components the track doesn't store are planted as zero, and the output above shows them as
    // zero too.
    plant_floats(previous, {key2[0], 0, 0, 0});
    plant_floats(previous + 0x10, {0, key2[1], 0});
    decode(flags, 2, values, 2, 3, previous);
    EXPECT_EQ(floats(out, 1)[0], key3[0]);
    EXPECT_EQ(floats(out + 0x14, 1)[0], key3[1]);
    // Backward one key from key 3's values.
    plant_floats(previous, {key3[0], 0, 0, 0});
    plant_floats(previous + 0x10, {0, key3[1], 0});
    // Going back subtracts the row of the key being left: 0.625 - 1 gives the -0.375 of key 2.
    decode(flags, 2, values, 3, 2, previous);
    EXPECT_EQ(floats(out, 1)[0], key2[0]);
    EXPECT_EQ(floats(out + 0x14, 1)[0], key2[1]);
    // A to key of 0 is key 0.
    decode(flags, 2, values, 2, 0, previous);
    EXPECT_EQ(floats(out, 1)[0], 0.5f);
}

TEST_F(AnimationTest, DecodedAnglesAndQuaternionsWrapOnce) {
    plant_floats(values, {3.0f});
    plant_bytes(values + 4, {128 + 8});  // + 1.0
    bind();
    decode(delta | rz, 1, values, -1, 1);
    // The sum of 4.0 exceeds pi, so one full turn is taken off, giving about -2.28. The
    // subtraction is done in double and rounded once, and the expected value must do the same to
    // match exactly.
    EXPECT_EQ(floats(out, 3)[2], static_cast<float>(static_cast<double>(4.0f) - 6.28318530717959));
    plant_floats(values, {0.9f, -0.9f, 0.0f, 0.5f});
    plant_bytes(values + 16, {128 + 64, 128 - 64, 128, 128});  // + 0.25, - 0.25
    decode(quaternion | delta, 4, values, -1, 1);
    std::vector<float> q = floats(out, 4);
    // Quaternion components wrap by 2 at a magnitude of 1: 1.15 becomes -0.85, and -1.15 becomes
    // 0.85.
    EXPECT_EQ(q[0], static_cast<float>(static_cast<double>(0.9f + 0.25f) - 2.0));
    EXPECT_EQ(q[1], static_cast<float>(static_cast<double>(-0.9f - 0.25f) + 2.0));
    EXPECT_EQ(q[3], 0.5f);
}

TEST_F(AnimationTest, RawAndConstantTracksAndTheirMirroredPose) {
    // Node 1 (the root's child) with raw keys of all six components, node 2 constant, node 3 without keys.
    uint32_t root = nodes, a = nodes + 148, b = nodes + 296, c = nodes + 444;
    plant_word(root + 0x44, a);
    plant_word(a + 0x40, b);
    plant_word(b + 0x40, c);
    for (uint32_t n : {root, a, b, c}) {
        // The halfword at 0x50 holds the key the node last decoded; -1 matches no key, so the
        // first step has to decode. The vector at 0x34 is the pivot added to the track's
        // translation.
        plant_halfword(n + 0x50, static_cast<uint16_t>(-1));
        plant_floats(n + 0x34, {100, 200, 300});
    }
    plant_floats(values, {0.1f, 0.2f, 0.3f, 1, 2, 3, 0.4f, 0.5f, 0.6f, 4, 5, 6});
    plant_floats(values + 0x100, {0.7f, 0.8f, 0.9f, 7, 8, 9});
    set_track(1, 0, rx | ry | rz | tx | ty | tz | second_order, 6, 0);
    set_track(2, 0, constant | rx | ry | rz | tx | ty | tz, 6, 0x100);
    set_track(3, 0, 0xFF00 & 0, 0, 0);
    // A leftover translation that must be replaced, so the pivot found later shows that the node
    // without keys was really written.
    plant_floats(c + 0x28, {5, 5, 5});
    bind(1);
    set_clock(10.0f);
    EXPECT_EQ(step(-1, 0, 0.0f, 0, 0), 0u);
    // Two builds for three child nodes: the one without keys gets its identity matrix without
    // calling a matrix routine.
    ASSERT_EQ(built_.size(), 2u);
    EXPECT_EQ(built_[0].routine, angles_to_matrix_second_order);
    EXPECT_EQ(built_[0].rotation.v[0], 0.1f);
    // Mirroring negates rotation y and z and translation x. The pivot isn't negated, so x becomes
    // 100 - 1.
    EXPECT_EQ(built_[0].rotation.v[1], -0.2f);
    EXPECT_EQ(built_[0].rotation.v[2], -0.3f);
    EXPECT_EQ(floats(a + 0x28, 3), (std::vector<float>{100 - 1, 202, 303}));
    EXPECT_EQ(floats(a + 0x54, 3), (std::vector<float>{0.1f, 0.2f, 0.3f}));  // key A keeps the unmirrored pose
    EXPECT_EQ(built_[1].routine, angles_to_matrix);
    EXPECT_EQ(floats(b + 0x28, 3), (std::vector<float>{100 - 7, 208, 309}));
    EXPECT_EQ(floats(c + 0x28, 3), (std::vector<float>{100, 200, 300}));  // no keys: identity at the pivot
    EXPECT_EQ(read_f32(rdram(), c + 0x04), 1.0f);

    // Between keys 0 and 1: the blend of the two keys.
    built_.clear();
    set_clock(10.5f);
    step(-1, 0, 0.0f, 0, 0);
    ASSERT_EQ(built_.size(), 2u);
    // Halfway between the keys, 0.1 and 0.4 give 0.25. Translation y goes from 2 to 5, and its 3.5
    // is added to the pivot's 200.
    EXPECT_FLOAT_EQ(built_[0].rotation.v[0], 0.25f);
    EXPECT_FLOAT_EQ(read_f32(rdram(), a + 0x2C), 200 + 3.5f);
}

TEST_F(AnimationTest, QuaternionTracksBuildWithTheirFlag) {
    uint32_t root = nodes, a = nodes + 148;
    plant_word(root + 0x44, a);
    plant_halfword(a + 0x50, static_cast<uint16_t>(-1));
    plant_floats(values, {0, 0, 0, 1, 0, 0.6f, 0, 0.8f});
    set_track(1, 0, quaternion | tx, 5, 0);
    // A key takes five floats here: four for the quaternion and one for translation x, which is
    // why the track's count is 5.
    plant_floats(values, {0, 0, 0, 1, 2, 0, 0.6f, 0, 0.8f, 4});
    bind();
    set_clock(10.0f);
    step(-1, 0, 0.0f, 0, 0);
    ASSERT_EQ(built_.size(), 1u);
    EXPECT_EQ(built_[0].routine, quaternion_to_matrix);
    EXPECT_EQ(built_[0].flag, 1u);  // a single key builds with flag 1
    EXPECT_EQ(read_f32(rdram(), a + 0x28), 2.0f);
    built_.clear();
    set_clock(10.5f);
    step(-1, 0, 0.0f, 0, 0);
    ASSERT_EQ(built_.size(), 1u);
    // Blending two keys passes flag 0. Translation x lies halfway between 2 and 4.
    EXPECT_EQ(built_[0].flag, 0u);
    EXPECT_FLOAT_EQ(read_f32(rdram(), a + 0x28), 3.0f);
}

TEST_F(AnimationTest, ATransitionBlendsTheStoredPoseIntoItsTargetKey) {
    uint32_t root = nodes, a = nodes + 148, b = nodes + 296;
    plant_word(root + 0x44, a);
    plant_word(a + 0x40, b);
    // Six zeros for key 0 and then the target key 1. Because key 0 is all zeros, decoding the
    // wrong key would show in the results.
    plant_floats(values, {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.4f, 0.6f, 0.8f, 4.0f, 6.0f, 8.0f});
    set_track(1, 0, rx | ry | rz | tx | ty | tz, 6, 0);
    set_track(2, 0, rx | ry | rz | tx | ty | tz, 6, 0);
    bind();
    set(rdram(), state, anim::transition, int16_t{2});
    set(rdram(), state, anim::key_b, int16_t{1});
    set(rdram(), state, anim::fraction, 0.5f);
    set(rdram(), state, anim::redecode, int16_t{0});
    // Node a: key A from its last pose, never decoded for this transition (-1).
    plant_halfword(a + 0x50, static_cast<uint16_t>(-1));
    plant_floats(a + 0x54, {0.2f, 0.2f, 0.2f});
    plant_floats(a + 0x74, {2.0f, 2.0f, 2.0f});
    // Node b: -2 starts the transition from its target pose.
    plant_halfword(b + 0x50, static_cast<uint16_t>(-2));
    plant_floats(b + 0x54, {3.0f, 3.0f, 3.0f});
    plant_floats(b + 0x74, {0.0f, 0.0f, 0.0f});
    // The pose routine is called directly, with the timing fields planted by hand: 2 for a
    // transition into key 1, at half its time. Clearing redecode leaves the choice to the markers
    // in the nodes.
    set_arg(ctx(), 0, root);
    set_arg(ctx(), 1, state);
    set_arg(ctx(), 2, 0);
    func_80080ACC(rdram(), ctx());
    // The marker now names the decoded target key, so -1 is gone.
    EXPECT_EQ(read_s16(rdram(), a + 0x50), 1);
    EXPECT_EQ(floats(a + 0x64, 3), (std::vector<float>{0.4f, 0.6f, 0.8f}));  // key B decoded
    ASSERT_EQ(built_.size(), 2u);
    // Halfway from the stored 0.2 to the target's 0.4 is 0.3, and to 0.8 is 0.5. The translation
    // goes the same way from 2 to 3, 4 and 5.
    EXPECT_FLOAT_EQ(built_[0].rotation.v[0], 0.3f);
    EXPECT_FLOAT_EQ(built_[0].rotation.v[2], 0.5f);
    EXPECT_EQ(floats(a + 0x28, 3), (std::vector<float>{3.0f, 4.0f, 5.0f}));
    EXPECT_EQ(floats(b + 0x54, 3), (std::vector<float>{0.4f, 0.6f, 0.8f}));  // key A takes key B's rotation
    EXPECT_FLOAT_EQ(built_[1].rotation.v[1], 0.6f);
    // The marker -2 replaces only the stored rotation, so the planted angle of 3.0 has no effect.
    // The translation still blends from its stored zero to half of 4, 6 and 8.
    EXPECT_EQ(floats(b + 0x28, 3), (std::vector<float>{2.0f, 3.0f, 4.0f}));
}

TEST_F(AnimationTest, AFixedCrossClipPoseBlendsTwoClips) {
    uint32_t root = nodes, a = nodes + 148;
    plant_word(root + 0x44, a);
    plant_floats(values, {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 10.0f, 10.0f, 10.0f});
    set_track(1, 0, rx | ry | rz | tx | ty | tz, 6, 0);
    // The offset 0x18 skips one key of six floats, so clip 1's key 0 lies at values + 0x18 and its
    // key 1 at values + 0x30.
    set_track(1, 1, rx | ry | rz | tx | ty | tz, 6, 0x18);
    set_clip(1, {0, 4}, 0);
    bind();
    uint32_t sp = static_cast<uint32_t>(ctx()->r29);
    plant_word(sp + 0x10, 0);
    plant_word(sp + 0x14, 1);
    // The blend fraction is passed on the stack as raw float bits. The second call below sets only
    // the registers again and relies on these stack words still being there.
    plant_word(sp + 0x18, float_to_bits(0.25f));
    plant_word(sp + 0x1C, 0);
    set_arg(ctx(), 0, state);
    set_arg(ctx(), 1, root);
    set_arg(ctx(), 2, 0);
    set_arg(ctx(), 3, 1);
    func_80081898(rdram(), ctx());
    // A transition of -1 marks a fixed pose, unlike the positive values, which name a target key.
    EXPECT_EQ(s16(anim::transition), -1);
    // Key 0 of clip 0 to key 1 of clip 1 (values + 0x18 + 24).
    plant_floats(values + 0x30, {2.0f, 2.0f, 2.0f, 20.0f, 20.0f, 20.0f});
    set_arg(ctx(), 0, state);
    set_arg(ctx(), 1, root);
    set_arg(ctx(), 2, 0);
    set_arg(ctx(), 3, 1);
    func_80081898(rdram(), ctx());
    // A quarter of the way from 0 to 2 is 0.5, and from 0 to 20 is 5. The result is stored as the
    // node's key A, from which a later transition can blend.
    EXPECT_EQ(floats(a + 0x54, 3), (std::vector<float>{0.5f, 0.5f, 0.5f}));
    EXPECT_EQ(floats(a + 0x74, 3), (std::vector<float>{5.0f, 5.0f, 5.0f}));
}

// A second timing step and clip start, written from the algorithm on host values, run beside the
// routines over seeded random clocks, starts, blends, speeds and clips.
struct ReferenceClip {
    std::vector<uint16_t> ticks;
    uint8_t flags;
};
// Host copies of the fields compared after the steps. The transition is 0 for none, otherwise the
// target key plus one. A low status byte of 0xFF means stopped.
struct ReferenceState {
    int16_t previous = 0, clip = 0, transition = 0, a = 0, b = 0, redecode = 0, mode = 0, search = 0, end_mode = 0;
    uint16_t status = 0;
    float fraction = 0, start = 0, end = 0, speed = 1, last = 0;
};
// Must keep the order and the precision of the arithmetic, as the floats are compared bit for bit.
// Starting and timing share the state and step_unit.
struct Reference {
    std::vector<ReferenceClip> clips;
    ReferenceState s;
    // Set by the timing step, not by a start. A start after a speed change therefore still
    // measures keys with the old tick length, and the test clears the guest's copy to begin
    // equally.
    float step_unit = 0;
    float time(int32_t k) const {
        const ReferenceClip& c = clips[static_cast<size_t>(s.clip)];
        // A key past the end reads as time 0, matching the guest memory that the test clears
        // behind the clips.
        uint16_t t = k < static_cast<int32_t>(c.ticks.size()) ? c.ticks[static_cast<size_t>(k)] : 0;
        return static_cast<float>(t) * step_unit;
    }
    void stop() { s.status |= 0xFF; }
    uint32_t timing(float now) {
        // A stopped state returns before the time of the last step is written, so that field stays
        // frozen until the next start.
        if ((s.status & 0xFF) == 0xFF) return 0;
        s.last = now;
        if (s.redecode >= 128) s.redecode = 0;
        const ReferenceClip& c = clips[static_cast<size_t>(s.clip)];
        int32_t n = static_cast<int32_t>(c.ticks.size());
        if (n == 0) {
            s.mode = 0;
            stop();
            s.start = now;
            return 0;
        }
        // Recomputed before the first use of time() below, so a changed speed takes effect in this
        // step.
        step_unit = unit * s.speed;
        if (s.transition != 0) {
            int32_t k = s.transition;
            // The end is tested before the order of the times, so an expired transition finishes
            // even if its end lies before its start.
            if (s.end <= now) {
                if (n == 1) {
                    stop();
                    s.start = time(0) + s.start;
                    s.transition = 0;
                    s.redecode |= 1;
                    s.fraction = 0;
                    s.previous = s.clip;
                    // Key A must take over key B before key B is cleared.
                    s.a = s.b;
                    s.b = 0;
                    return 2;
                }
                // Chosen so that the clip time is now exactly the target key's time. Any overshoot
                // past the transition's end is dropped, not carried into the clip.
                s.start = now - time(k - 1);
                s.search = static_cast<int16_t>(k - 1);
                s.transition = 0;
                s.redecode |= 1;
                s.previous = s.clip;
                s.a = s.b;
                return 15;
            }
            if (s.end < s.start) {
                s.transition = 0;
                return 2;
            }
            // A transition of no length would divide by zero, so its fraction is 0.
            s.fraction = s.end == s.start ? 0.0f : (now - s.start) / (s.end - s.start);
            s.b = static_cast<int16_t>(k - 1);
            return 1;
        }
        if (n == 1) {
            stop();
            s.start = s.start + time(0);
            return 15;
        }
        if (s.mode == 1) {
            float e = now - s.start;
            // The search resumes at the remembered key and accepts a time equal to the key's, so a
            // clock exactly on key 1 gives the interval from 0 to 1 with fraction 1.
            for (int32_t k = s.search; k < n; ++k) {
                if (!(e <= time(k))) continue;
                float p = k == 0 ? 0.0f : time(k - 1);
                if (time(k) < p) return 2;
                if (k == 0 || (c.flags & 0x80) != 0) {
                    s.fraction = 0;
                    s.a = s.b = static_cast<int16_t>(k);
                } else {
                    s.a = static_cast<int16_t>(k - 1);
                    s.b = static_cast<int16_t>(k);
                    s.fraction = (e - p) / (time(k) - p);
                }
                // Key A and not key B is remembered, so the next search still covers the current
                // interval.
                s.search = s.a;
                return 1;
            }
            s.status |= 0x100;
            // The new start is the moment the clip ended and not the clock, so the overshoot
            // carries into the next round: a 2 s clip from 10 s goes on from 12 s.
            float t = time(n - 1) + s.start;
            // Mode 1 loops and mode 2 bounces; 0 and 3 both stop. Looping asks for a fresh decode,
            // while bouncing goes on from the last key.
            if (s.end_mode == 1) {
                s.search = 0;
                s.redecode |= 1;
            } else if (s.end_mode == 2) {
                s.search = 0;
                s.mode = 2;
            } else {
                s.fraction = 0;
                stop();
                s.a = s.b = static_cast<int16_t>(n - 1);
            }
            s.start = t;
            return 15;
        }
        if (s.mode == 2) {
            float pos = time(n - 1) - (now - s.start);
            const double shift[4] = {0.5, 0.25, 0.125, 0.0625};
            // The argument picks the first of two shifts: that one for a loop, the next for a
            // bounce. The sum is made in double and then rounded to float, like the guest's. A
            // stop moves the start by the clip's length alone.
            auto turn = [&](int first) {
                s.status |= 0x100;
                float t = time(n - 1) + s.start;
                if (s.end_mode == 1) {
                    t = static_cast<float>(static_cast<double>(t) + shift[first]);
                    s.search = 0;
                    if (first == 0) s.redecode |= 1;
                } else if (s.end_mode == 2) {
                    t = static_cast<float>(static_cast<double>(t) + shift[first + 1]);
                    s.search = 0;
                    s.mode = 1;
                } else {
                    stop();
                }
                s.start = t;
                return 15u;
            };
            if (pos <= 0.0f) return turn(0);
            // Backward search resumes at the remembered key B and goes down. A remembered 0 or a
            // key outside the clip means starting at the last key.
            int32_t i = s.search > 0 && s.search < n ? s.search : n - 1;
            for (; i >= 0; --i) {
                if (!(time(i) <= pos)) continue;
                if (time(i + 1) < time(i)) return 2;
                // Keys closer than 0.01 s are held, which avoids dividing by a tiny interval. Key
                // 0 is held as well, so the pose jumps to it once the position is below key 1.
                if (i == 0 || static_cast<double>(time(i + 1) - time(i)) < 0.01) {
                    s.fraction = 0;
                    s.a = s.b = static_cast<int16_t>(i);
                } else {
                    s.a = static_cast<int16_t>(i);
                    s.b = static_cast<int16_t>(i + 1);
                    s.fraction = (pos - time(i)) / (time(i + 1) - time(i));
                }
                s.search = s.b;
                return 1;
            }
            // Reached when even key 0 lies after the position. The random clips start at time 0,
            // so they don't come here.
            return turn(2);
        }
        return 1;
    }
    void start_clip(float now, int16_t m, int32_t frame, float blend, int16_t mode) {
        s.last = now;
        s.mode = mode;
        const ReferenceClip& c = clips[static_cast<size_t>(m)];
        // Frame 0 starts at once and ignores the blend time. Any other frame leaves the old start
        // time in place and sets up a transition.
        if (frame == 0) {
            s.previous = s.clip = m;
            s.transition = 0;
            s.redecode |= 1;
            s.a = s.b = 0;
            s.end = 0;
            s.fraction = 0;
            s.start = s.last;
        } else {
            float target = static_cast<float>(static_cast<double>(frame) * 0.25);
            // Stays 1, the code for key 0, when the frame lies past the last key.
            int16_t next = 1;
            for (size_t k = 0; k < c.ticks.size(); ++k) {
                if (static_cast<float>(c.ticks[k]) * step_unit >= target) {
                    next = static_cast<int16_t>(k + 1);
                    break;
                }
            }
            // Counted from the old clip's start time, not from the clock, so the transition can
            // already be over at the next timing step.
            s.end = blend + s.start;
            s.previous = s.clip;
            s.a = s.b;
            s.clip = m;
            s.transition = next;
            s.redecode |= 1;
            s.b = 0;
            s.fraction = 0;
        }
        s.search = 0;
        // Clears the stopped byte and bit 0x0100 together and keeps the top four bits.
        s.status &= 0xF000;
        s.end_mode = c.flags & 3;
    }
};

TEST_F(AnimationTest, TimingAndStartsAgreeWithASecondImplementation) {
    // The fixed seed repeats the same draws with a given standard library, so the traced step
    // number leads back to a failure.
    std::mt19937 random(0xA11A);
    auto draw = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
    Reference ref;
    // Backward play reads the time after a clip's last key: clear what the fixture's clips left.
    for (uint32_t a = times; a < times + 0x40 * clip_count; a += 4) plant_word(a, 0);
    for (uint32_t m = 0; m < clip_count; ++m) {
        ReferenceClip c;
        // Zero to four keys, so empty clips and clips with one key occur too. One time in eight a
        // key repeats the time before it.
        int keys = draw(5);
        uint16_t t = 0;
        for (int k = 0; k < keys; ++k) {
            c.ticks.push_back(t);
            t = static_cast<uint16_t>(t + (draw(8) == 0 ? 0 : 1 + draw(6)));
        }
        if (m == 3 && keys > 2) std::swap(c.ticks[1], c.ticks[2]);  // one clip with times out of order
        c.flags = static_cast<uint8_t>(draw(4) | (draw(3) == 0 ? 0x80 : 0));
        set_clip(m, c.ticks, c.flags);
        ref.clips.push_back(c);
    }
    float now = 10.0f;
    set_clock(now);
    set(rdram(), anim_step_unit, 0.0f);
    bind();
    ref.start_clip(now, 0, 0, 0.0f, 1);
    for (int step = 0; step < 4000; ++step) {
        SCOPED_TRACE(step);
        // Clock steps are multiples of 1/16 s and ticks of 1/4 s, all exact in binary. The clock
        // therefore often lands exactly on a key, where the comparisons are easiest to get wrong.
        now += static_cast<float>(draw(40)) * 0.0625f;
        set_clock(now);
        int action = draw(10);
        if (action == 0) {
            int16_t m = static_cast<int16_t>(draw(clip_count));
            int32_t frame = draw(3) == 0 ? 0 : draw(12);
            float blend = static_cast<float>(draw(8)) * 0.125f;
            int16_t mode = static_cast<int16_t>(1 + draw(2));
            start(m, frame, blend, mode);
            ref.start_clip(now, m, frame, blend, mode);
        } else if (action == 1) {
            float speed = draw(2) == 0 ? 1.0f : 2.0f;
            set(rdram(), state, anim::speed, speed);
            ref.s.speed = speed;
            // A new speed changes no other field until the next timing step, so there is nothing
            // to compare yet.
            continue;
        } else {
            // Assertions and not expectations: once the two states differ, later steps would only
            // repeat the failure.
            ASSERT_EQ(timing(), ref.timing(now));
        }
        const ReferenceState& r = ref.s;
        ASSERT_EQ(s16(anim::clip), r.clip);
        ASSERT_EQ(s16(anim::previous_clip), r.previous);
        ASSERT_EQ(s16(anim::transition), r.transition);
        ASSERT_EQ(s16(anim::key_a), r.a);
        ASSERT_EQ(s16(anim::key_b), r.b);
        ASSERT_EQ(s16(anim::redecode), r.redecode);
        ASSERT_EQ(s16(anim::play_mode), r.mode);
        ASSERT_EQ(s16(anim::search_key), r.search);
        ASSERT_EQ(s16(anim::end_mode), r.end_mode);
        ASSERT_EQ(status(), r.status);
        // Comparing bits also tells 0 from -0, which compare equal as floats.
        ASSERT_EQ(float_to_bits(f32(anim::fraction)), float_to_bits(r.fraction));
        ASSERT_EQ(float_to_bits(f32(anim::start_time)), float_to_bits(r.start));
        ASSERT_EQ(float_to_bits(f32(anim::end_time)), float_to_bits(r.end));
        ASSERT_EQ(float_to_bits(f32(anim::last_step)), float_to_bits(r.last));
        // The random draw happens only for a stopped state. In the other cases the state stays
        // stopped, so timing a stopped clip is tested as well.
        if ((r.status & 0xFF) == 0xFF && draw(4) == 0) {
            // A stopped state is started again now and then.
            start(0, 0, 0.0f, 1);
            ref.start_clip(now, 0, 0, 0.0f, 1);
        }
    }
}

} // namespace
} // namespace brelk::test
