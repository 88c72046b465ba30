// The animation driver on a synthetic animation set with the animation step faked: starting a
// requested clip now, by a transition, at the running clip's end and through a follow-on; the
// events before and after the step; both commits; the playback rate; the size options; the clip
// part; the end-of-clip turn; and the event callbacks.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

#include "audio/services.hpp"
#include "front_end/services.hpp"
#include "game_fixture.hpp"
#include "graphics/services.hpp"
#include "kernel/services.hpp"
#include "players/services.hpp"

extern "C" {
// Drives func_8000EA04, which compares a player's requested state with the running clip, decides
// whether a clip starts, calls the animation step and updates states, events, sizes, the attached
// part and the body. It reads small hand-made tables linked from the player record. The fake step
// moves the clip number on as a start would and returns step_result_, so a test controls both what
// runs and what the step reports. That state carries over from run to run, so loops that change it
// put the clip and the action state back before each case. The short routines for latches, sounds
// and flags are called directly.
zirera_func_t func_8000E780, func_8000E7B0, func_8000E7CC, func_8000E7E8, func_8000E83C, func_8000E878,
    func_8000E8B4, func_8000E8D0, func_8000E8E4, func_8000EA04;
}

namespace brelk::test::animation_driver_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::players;
namespace gfx = brelk::game::graphics;

// The blocks lie 0x100 bytes apart, which limits the indexes: the entry of state 30, the highest
// used, ends 124 bytes into its table, and eight clip records take 128 bytes.
constexpr uint32_t player = 0x80240000;
constexpr uint32_t set_record = 0x80241000;
constexpr uint32_t states = 0x80241100;
constexpr uint32_t variant_states = 0x80241200;
constexpr uint32_t starts = 0x80241300;
constexpr uint32_t clips = 0x80241400;
constexpr uint32_t transitions = 0x80241500;
constexpr uint32_t state = 0x80241600;
constexpr uint32_t model = 0x80241700;
constexpr uint32_t root = 0x80241800;
constexpr uint32_t size_node = 0x80241900;
constexpr uint32_t part = 0x80241A00;
constexpr uint32_t part_clips = 0x80241B00;
constexpr uint32_t profile = 0x80241C00;
// Thirty-two callbacks at this spacing fill 0x200 bytes, the range that fired looks for. Event 9
// lies at 0x80380090.
constexpr uint32_t callback_base = 0x80380000;  // event k's fake callback at + 0x10 k

constexpr int16_t state_a = 5, state_b = 6;   // clips 2 and 3
constexpr uint16_t clip_a = 2, clip_b = 3, clip_c = 4;

// A test that plants nothing has a player in state_a, already running clip_a, with no new request,
// size options at 1.0 and an empty callback table.
class AnimationDriverTest : public GameTest {
protected:
    AnimationDriverTest() {
        load_game_code();
        plant_game_value(0x800A9F30u, 2.0);
        plant_game_value(0x800A9F38u, 1.0);
        plant_game_value(0x800A9F40u, 0.1);
        plant_game_value(0x800A9F48u, 0.2f);
        plant_game_value(0x800A9F50u, 0.125);
        plant_game_value(0x800A9F58u, 1.0);
        plant_game_value(0x800A9F60u, 2.0);
        plant_game_value(0x800A9F68u, 0.5f);
        plant_game_value(0x800A9F70u, 0.5);
        plant_game_value(0x800A9F78u, -0.5);
        plant_game_value(0x800A9F80u, 3.0);
        for (uint32_t k = 0; k < 3; ++k) plant_float(front_end::game_options + 0x2C + 4 * k, 1.0f);

        write_u32(rdram(), set_record + 0x10, starts);
        write_u32(rdram(), set_record + 0x14, clips);
        write_u32(rdram(), set_record + 0x18, transitions);
        write_u32(rdram(), set_record + 0x1C, states);
        write_u32(rdram(), set_record + 0x20, variant_states);
        map_state(state_a, clip_a);
        map_state(state_b, clip_b);
        // Each clip's start record names the clip itself, with no event and no immediate flag.
        // Tests overwrite the records they need.
        for (uint16_t c = 0; c < 8; ++c) start(c, static_cast<uint16_t>(c + 1), 0, 0, -1, 0);

        write_u32(rdram(), player + 0x30, model);
        write_u32(rdram(), player + 0x34, root);
        write_u32(rdram(), player + 0x54, state);
        write_u32(rdram(), player + 0x6C, set_record);
        write_u32(rdram(), player + 0x294, profile);
        set(rdram(), player, player::control, control_computer);
        set(rdram(), player, player::display_key, -1);
        set(rdram(), player, player::action_state, state_a);
        set(rdram(), player, player::requested_action, state_a);
        set(rdram(), state, gfx::anim::clip, static_cast<int16_t>(clip_a));
        set(rdram(), state, gfx::anim::previous_clip, static_cast<int16_t>(clip_a));
        set(rdram(), root, gfx::node::display, int16_t{-1});

        // Argument 2 is the clip to start, or -1 to carry on with the running one. The old clip
        // has to be saved as previous_clip before it is overwritten. step_result_ is read through
        // this at call time, so a test can change it between runs.
        fakes_.fake(gfx::step_animation, [this](uint8_t* rd, zirera_context* c) {
            const int32_t clip = arg_s32(c, 2);
            set(rd, state, gfx::anim::previous_clip, get(rd, state, gfx::anim::clip));
            if (clip != -1) set(rd, state, gfx::anim::clip, static_cast<int16_t>(clip));
            set_result(c, step_result_);
        });
        for (uint32_t a : {audio::player_event_sound, kernel::hide_display_object, kernel::show_display_object,
                           gfx::rotate_about_y, gfx::matrix_times_vector, gfx::apply_root_motion, gfx::scale_matrix}) {
            fakes_.fake(a);
        }
        // The clip part test gives its part the same 0x1234 as mesh, so the object found and that
        // mesh match.
        fakes_.fake_returning(kernel::find_object, 0x1234);
        // Returning y + 10 x in place of an angle shows which two numbers were passed and in which
        // order: 1 and 2 give 21, swapped they give 12.
        fakes_.fake(gfx::arc_tangent2, [](uint8_t*, zirera_context* c) { set_float_result(c, f12(c) + 10.0f * f14(c)); });
        // Empties the callback table, so an event fires only after a test has registered it with
        // callback. The fakes below stand at all 32 addresses whether registered or not.
        func_8000E780(rdram(), ctx());
        for (uint32_t k = 0; k < 32; ++k) fakes_.fake(callback_base + 0x10 * k);
    }

    void map_state(int16_t s, uint16_t clip) { write_u16(rdram(), states + 4 * static_cast<uint32_t>(s) + 2, clip); }
    // A start record: the clip to start plus one, mode, blend units, event, immediate flag or level.
    void write_start(uint32_t at, uint16_t plus_one, uint8_t mode, uint8_t blend, int16_t event, uint16_t immediate) {
        // The clip is stored plus one, which leaves 0 free for no clip; clip_record uses that for
        // a clip without a follow-on.
        write_u16(rdram(), at, plus_one);
        write_u8(rdram(), at + 2, mode);
        write_u8(rdram(), at + 3, blend);
        write_u16(rdram(), at + 4, static_cast<uint16_t>(event));
        write_u16(rdram(), at + 6, immediate);
    }
    void start(uint16_t clip, uint16_t plus_one, uint8_t mode, uint8_t blend, int16_t event, uint16_t immediate) {
        write_start(starts + 8u * clip, plus_one, mode, blend, event, immediate);
    }
    // A clip record: its follow-on, the events word, flags and transitions.
    uint32_t clip(uint16_t c) const { return clips + 16u * c; }
    void clip_record(uint16_t c, uint16_t follow_plus_one, int16_t event, uint16_t level, uint16_t events, uint8_t flags,
                     uint16_t first = 0, uint16_t count = 0) {
        // A clip record begins with a start record for the follow-on. Its last halfword is the
        // level against which the immediate flag of a requested start is measured.
        write_start(clip(c), follow_plus_one, 0, 0, event, level);
        write_u16(rdram(), clip(c) + 8, events);
        write_u8(rdram(), clip(c) + 0x0B, flags);
        write_u16(rdram(), clip(c) + 0x0C, first);
        write_u16(rdram(), clip(c) + 0x0E, count);
    }
    void callback(uint32_t event) { write_u32(rdram(), kernel::event_callbacks + 4 * event, callback_base + 0x10 * event); }
    void set_ended(bool e) { set(rdram(), state, gfx::anim::status, static_cast<uint16_t>(e ? 0x00FF : 0)); }
    void request(int16_t s) { set(rdram(), player, player::requested_action, s); }
    void run() {
        set_arg(ctx(), 0, player);
        func_8000EA04(rdram(), ctx());
        EXPECT_EQ(result_u32(ctx()), 1u);
    }
    const RecordedCall& last_step() {
        // Keeping the calls in steps_ lets the returned reference outlive this function, but the
        // next last_step replaces them. A run must come first, since back on an empty vector is
        // undefined.
        steps_ = fakes_.calls_to(gfx::step_animation);
        return steps_.back();
    }
    std::vector<uint32_t> fired() const {
        std::vector<uint32_t> out;
        // Turns the address back into the event number, in the order of the calls: 0x80380070
        // gives 7. Other addresses belong to the remaining fakes.
        for (const auto& c : fakes_.calls())
            if (c.address >= callback_base && c.address < callback_base + 0x200) out.push_back((c.address - callback_base) / 0x10);
        return out;
    }
    int16_t current() const { return get(rdram(), player, player::action_state); }
    int16_t previous() const { return static_cast<int16_t>(read_u16(rdram(), player + 0x146)); }

    uint32_t step_result_ = 0;
    std::vector<RecordedCall> steps_;
};

// The mapped clip is already running, so the step gets -1 and nothing restarts, yet the state
// changes in the same run and the old one moves to +0x146.
TEST_F(AnimationDriverTest, ARequestedStateWhoseClipRunsBecomesCurrentWithoutARestart) {
    set(rdram(), state, gfx::anim::clip, static_cast<int16_t>(clip_b));
    clip_record(clip_b, 0, -1, 0, 0, 0);
    request(state_b);
    run();
    EXPECT_EQ(static_cast<int32_t>(last_step().a2), -1);
    EXPECT_EQ(current(), state_b);
    EXPECT_EQ(previous(), state_a);
}

TEST_F(AnimationDriverTest, AClipThatWaitsForItsEndStartsTheRequestedClipOnlyThen) {
    // Level 2 is above the immediate flag 0 of clip_b's start, so the request has to wait for the
    // end.
    clip_record(clip_a, 0, -1, 2, 0, clip_waits_for_end);
    start(clip_b, clip_b + 1, 3, 4, 7, 0);
    callback(7);
    request(state_b);
    run();
    EXPECT_EQ(static_cast<int32_t>(last_step().a2), -1);
    EXPECT_EQ(current(), state_a);
    EXPECT_TRUE(fired().empty());

    set_ended(true);
    step_result_ = gfx::step_started;
    run();
    const RecordedCall& s = last_step();
    EXPECT_EQ(s.a2, clip_b);
    EXPECT_EQ(s.a3, 3u);
    // The blend byte counts eighths: 4 becomes 0.5.
    EXPECT_EQ(std::bit_cast<float>(s.arg(4)), 0.5f);
    EXPECT_EQ(s.arg(5), 0u);  // no immediate flag for a start at the end
    EXPECT_EQ(s.arg(6), 1u);
    EXPECT_EQ(current(), state_b);
    EXPECT_EQ(previous(), state_a);
    EXPECT_EQ(static_cast<int16_t>(read_u16(rdram(), player + 0x148)), static_cast<int16_t>(clip_b));
    EXPECT_EQ(fired(), (std::vector<uint32_t>{7}));
}

TEST_F(AnimationDriverTest, ImmediateStartsByTheRunningClipsLevel) {
    struct Case {
        uint16_t level;
        uint16_t requested_flag;
        bool now;
    };
    // A start happens now when the requested flag is at least the running clip's level: 1 against
    // 1 starts, 0 against 1 and 1 against 2 wait. The step reports step_started in the waiting
    // cases too, and the state must still stay.
    for (const Case& c : {Case{0, 0, true}, Case{1, 0, false}, Case{1, 1, true}, Case{2, 1, false}}) {
        set(rdram(), state, gfx::anim::clip, static_cast<int16_t>(clip_a));
        set(rdram(), player, player::action_state, state_a);
        set_ended(false);
        clip_record(clip_a, 0, -1, c.level, 0, clip_waits_for_end);
        start(clip_b, clip_b + 1, 0, 0, -1, c.requested_flag);
        request(state_b);
        step_result_ = gfx::step_started;
        run();
        const RecordedCall& s = last_step();
        EXPECT_EQ(static_cast<int32_t>(s.a2), c.now ? clip_b : -1) << c.level << c.requested_flag;
        EXPECT_EQ(s.arg(5), c.now ? 1u : 0u);
        EXPECT_EQ(current(), c.now ? state_b : state_a);
    }
}

TEST_F(AnimationDriverTest, TransitionsTakeTheirKeyOrAnyOtherClip) {
    // Entry 0 answers clip 3 with clip 4's start; entry 1 (any clip) starts clip 5.
    write_u32(rdram(), transitions, clip_b);
    // A transition takes 12 bytes, a key word and a start record at +4. With level 2 on clip_a the
    // start mapped to state_b would wait; the matching entry starts clip_c at once instead, and
    // state_b becomes current although its own clip 3 has not run.
    write_start(transitions + 4, clip_c + 1, 2, 0, 11, 1);
    write_u32(rdram(), transitions + 12, 0xFFFFFFFFu);
    write_start(transitions + 16, 6, 0, 0, -1, 0);
    clip_record(clip_a, 0, -1, 2, 0, clip_waits_for_end, 0, 2);
    callback(11);
    request(state_b);
    step_result_ = gfx::step_started;
    run();
    EXPECT_EQ(last_step().a2, clip_c);
    EXPECT_EQ(last_step().a3, 2u);
    EXPECT_EQ(last_step().arg(5), 1u);
    EXPECT_EQ(current(), state_b);
    EXPECT_EQ(fired(), (std::vector<uint32_t>{11}));

    // A key of -1 does not answer a request for the current state's own clip.
    fakes_.clear_calls();
    set(rdram(), state, gfx::anim::clip, static_cast<int16_t>(clip_a));
    // Key 7 leaves the entry for any clip as the one that could answer. The request is for clip_a,
    // which already runs, so clip 5 must not start.
    write_u32(rdram(), transitions, 7);
    set(rdram(), player, player::action_state, state_a);
    request(state_a);
    step_result_ = 0;
    run();
    EXPECT_EQ(static_cast<int32_t>(last_step().a2), -1);
}

TEST_F(AnimationDriverTest, AFollowOnFiresItsEventBeforeTheStepAndCommitsNothing) {
    // Level 2 against the immediate flag 0 holds back the clip of state_b while clip_a runs, and
    // at the end the follow-on is taken before the request.
    clip_record(clip_a, clip_c + 1, 9, 2, 0, 0);
    callback(9);
    step_result_ = gfx::step_started;
    request(state_b);
    // Before the end nothing is applied and nothing fires.
    run();
    EXPECT_EQ(static_cast<int32_t>(last_step().a2), -1);
    EXPECT_TRUE(fired().empty());
    set_ended(true);
    run();
    EXPECT_EQ(last_step().a2, clip_c);
    EXPECT_EQ(fired(), (std::vector<uint32_t>{9}));
    const auto order = fakes_.call_order();
    // The first run has already recorded a step, so the search for one has to begin at event 9's
    // callback. A step found from there on came after the event.
    const auto fired_at = std::find(order.begin(), order.end(), callback_base + 0x90);
    ASSERT_NE(fired_at, order.end());
    EXPECT_NE(std::find(fired_at, order.end(), gfx::step_animation), order.end());
    EXPECT_EQ(current(), state_a);  // the follow-on is no state change

    // A clip without events of its own never applies its follow-on or fires.
    fakes_.clear_calls();
    set(rdram(), state, gfx::anim::clip, static_cast<int16_t>(clip_a));
    // The ended status is still set and the record differs just in clip_without_events, so that
    // setting is what stops the follow-on.
    clip_record(clip_a, clip_c + 1, 9, 2, clip_without_events, 0);
    run();
    EXPECT_EQ(static_cast<int32_t>(last_step().a2), -1);
    EXPECT_TRUE(fired().empty());
}

TEST_F(AnimationDriverTest, EventsOutsideTheTableOrInEmptySlotsAreSkipped) {
    // The table has entries 0 to 31. Event 31 is the last one and fires; -2, 32 and 400 lie
    // outside, and 4 is inside but has no callback.
    for (int16_t event : {int16_t{-2}, int16_t{31}, int16_t{32}, int16_t{400}, int16_t{4}}) {
        fakes_.clear_calls();
        set(rdram(), state, gfx::anim::clip, static_cast<int16_t>(clip_a));
        set(rdram(), player, player::action_state, state_a);
        clip_record(clip_a, 0, -1, 0, 0, 0);
        start(clip_b, clip_b + 1, 0, 0, event, 0);
        callback(31);
        request(state_b);
        step_result_ = gfx::step_started;
        run();
        EXPECT_EQ(fired(), event == 31 ? std::vector<uint32_t>{31} : std::vector<uint32_t>{}) << event;
    }
}

TEST_F(AnimationDriverTest, PlaybackRateOfTheFastStates) {
    struct Case {
        int16_t requested;
        float input;
        float rate;
    };
    // Both states map to the clip already running, so no start interferes. The expected rates fit
    // 2 minus the input within bounds: 2 - 1.5 = 0.5 and 2 - 0.75 = 1.25, while 2 - 1.95 = 0.05 is
    // raised to 0.2 and -5 gives no more than 1.25. In state_a the rate is 1.0 for the same -5.
    map_state(29, clip_a);
    map_state(30, clip_a);
    for (const Case& c : {Case{29, -5.0f, 1.25f}, Case{30, 1.5f, 0.5f}, Case{29, 0.75f, 1.25f}, Case{30, 1.95f, 0.2f},
                          Case{state_a, -5.0f, 1.0f}}) {
        plant_float(player + 0x9C, c.input);
        request(c.requested);
        run();
        EXPECT_EQ(get(rdram(), state, gfx::anim::speed), c.rate) << c.requested << " " << c.input;
    }
}

TEST_F(AnimationDriverTest, SizeOptions) {
    write_u32(rdram(), player + 0x38, size_node);
    set(rdram(), size_node, gfx::node::display, int16_t{12});
    set(rdram(), root, gfx::node::display, int16_t{13});
    set(rdram(), player, player::display_key, 14);
    plant_float(root + 0x2C, 1.0f);
    for (uint32_t k = 0; k < 9; ++k) plant_float(root + 4 + 4 * k, 1.0f);
    const auto scale_of = [this](uint32_t d) { return get(rdram(), gfx::display_objects.at(d), gfx::display_object::size); };

    run();  // all at 1.0: nothing scaled
    EXPECT_TRUE(fakes_.calls_to(gfx::scale_matrix).empty());
    EXPECT_EQ(scale_of(12), 0.0f);

    // Options stay planted for the rest of the test and the later blocks build on them: +0x2C
    // scales the size node, +0x34 is the stretch, and +0x30, set further down, is the whole-size
    // option.
    plant_float(front_end::game_options + 0x2C, 1.5f);
    plant_float(front_end::game_options + 0x34, 2.0f);
    run();
    const auto scaled = fakes_.calls_to(gfx::scale_matrix);
    ASSERT_EQ(scaled.size(), 1u);
    EXPECT_EQ(scaled[0].a0, size_node + 4);
    EXPECT_EQ(std::bit_cast<float>(scaled[0].a2), 1.5f);
    EXPECT_EQ(scale_of(12), 1.5f);
    EXPECT_EQ(scale_of(14), 1.5f);
    // The stretch scales only the middle column and corrects the height: (1 + 2) x 2 - 2.
    EXPECT_EQ(read_f32(rdram(), root + 0x08), 2.0f);
    EXPECT_EQ(read_f32(rdram(), root + 0x04), 1.0f);
    EXPECT_EQ(read_f32(rdram(), root + 0x2C), 4.0f);
    EXPECT_EQ(scale_of(13), 2.0f);

    // The whole-size option wins over the stretch.
    fakes_.clear_calls();
    // The stretch left the height at 4, so it is put back to 1 before this run. One more matrix is
    // scaled than before, next to that of the size node.
    plant_float(front_end::game_options + 0x30, 3.0f);
    plant_float(root + 0x2C, 1.0f);
    run();
    EXPECT_EQ(fakes_.calls_to(gfx::scale_matrix).size(), 2u);
    EXPECT_EQ(read_f32(rdram(), root + 0x2C), 5.0f);  // (1 + 1) x 3 - 1

    // The referee's builder leaves +0x60 at -1 and no size node: nothing written through them.
    fakes_.clear_calls();
    write_u32(rdram(), player + 0x38, 0);
    set(rdram(), player, player::display_key, -1);
    set(rdram(), player, player::control, control_referee);
    // Display objects take 44 bytes with the size at +8, so a write through index -1 would land on
    // this word. The pattern planted here must survive the run.
    const uint32_t before_pool = gfx::display_objects.at(0) - 44 + 8;  // where object -1's scale would lie
    write_u32(rdram(), before_pool, 0xDEADBEEF);
    run();
    EXPECT_EQ(fakes_.calls_to(gfx::scale_matrix).size(), 1u);
    EXPECT_EQ(read_u32(rdram(), before_pool), 0xDEADBEEFu);
    // A player without a control value gets no size at all.
    fakes_.clear_calls();
    set(rdram(), player, player::control, control_none);
    run();
    EXPECT_TRUE(fakes_.calls_to(gfx::scale_matrix).empty());
}

TEST_F(AnimationDriverTest, TheClipPartFollowsItsClips) {
    write_u32(rdram(), player + 0x3C, part);
    set(rdram(), part, gfx::node::display, int16_t{21});
    set(rdram(), part, gfx::node::track_clips, part_clips);
    set(rdram(), part, gfx::node::mesh, int16_t{0x1234});
    // The part has 8 bytes for each clip, with the shown flag at +1. The flag of clip_a stays 1,
    // and the cases vary that of clip_b.
    write_u8(rdram(), part_clips + 8 * clip_a + 1, 1);
    clip_record(clip_b, 0, -1, 0, 0, 0);
    struct Case {
        uint8_t control;
        bool change;
        uint8_t shown;
        bool mirrored;
        bool hidden;
    };
    // A computer player hides the part while the clip changes, even though both clips show it; a
    // goalie does not. Without a change the flag of clip_b decides, and a mirrored clip adds a
    // turn of the part's matrix.
    for (const Case& c : {Case{control_computer, true, 1, false, true}, Case{control_goalie, true, 1, false, false},
                          Case{control_computer, false, 1, true, false}, Case{control_computer, false, 0, false, true}}) {
        fakes_.clear_calls();
        set(rdram(), player, player::control, c.control);
        write_u8(rdram(), part_clips + 8 * clip_b + 1, c.shown);
        set(rdram(), state, gfx::anim::clip, static_cast<int16_t>(c.change ? clip_a : clip_b));
        set(rdram(), state, gfx::anim::mirror, static_cast<int16_t>(c.mirrored));
        set(rdram(), player, player::action_state, c.change ? state_a : state_b);
        request(state_b);
        // The height is planted anew for each case, so -3.75 has to be produced by this run.
        plant_float(part + 0x2C, 1.0f);
        run();
        const auto hides = fakes_.calls_to(kernel::hide_display_object);
        const auto shows = fakes_.calls_to(kernel::show_display_object);
        ASSERT_EQ(hides.size(), c.hidden ? 1u : 0u);
        ASSERT_EQ(shows.size(), c.hidden ? 0u : 1u);
        if (c.hidden) {
            EXPECT_EQ(hides[0].a0, 21u);
            EXPECT_EQ(hides[0].a1, 1u);
            continue;
        }
        EXPECT_EQ(shows[0].a1, 0u);
        EXPECT_EQ(read_f32(rdram(), part + 0x2C), -3.75f);
        const auto turns = fakes_.calls_to(gfx::rotate_about_y);
        ASSERT_EQ(turns.size(), c.mirrored ? 1u : 0u);
        if (c.mirrored) {
            EXPECT_EQ(turns[0].f12.fl, 0.5f);
            EXPECT_EQ(turns[0].a1, part + 4);
        }
    }
}

TEST_F(AnimationDriverTest, TheBodyTakesTheTurnOfAClipThatEnds) {
    clip_record(clip_a, 0, -1, 2, clip_without_events, clip_waits_for_end);
    set_ended(true);
    // The body takes x 4 and z -6 from the model, and its y goes to 0, which the 9 planted below
    // makes visible.
    plant_float(model + 0x28, 4.0f);
    plant_float(model + 0x30, -6.0f);
    plant_float(player + player::body_position + 4, 9.0f);
    struct Case {
        float m20;
        float angle;  // the fake arc tangent gives y + 10 x
        uint32_t root_motion;
    };
    plant_float(root + 0x10, 1.0f);
    plant_float(root + 0x18, 2.0f);
    plant_float(root + 0x1C, 3.0f);
    plant_float(root + 0x24, 4.0f);
    // The value at root + 0x20 decides which elements give the angle. By the fake's y + 10 x, 0.75
    // passes 1 and 2 for 21, -0.75 passes 4 and 2 for 24, and 0 passes 3 and 4 for 43.
    for (const Case& c : {Case{0.75f, 21.0f, 0}, Case{-0.75f, 24.0f, 0}, Case{0.0f, 43.0f, gfx::step_root_motion}}) {
        fakes_.clear_calls();
        plant_float(root + 0x20, c.m20);
        step_result_ = c.root_motion;
        run();
        EXPECT_EQ(get(rdram(), state, gfx::anim::redecode), 3);
        const auto turns = fakes_.calls_to(gfx::rotate_about_y);
        ASSERT_EQ(turns.size(), 1u);
        EXPECT_EQ(turns[0].f12.fl, c.angle) << c.m20;
        EXPECT_EQ(turns[0].a1, player + player::orientation);
        const auto m = fakes_.calls_to(gfx::matrix_times_vector);
        ASSERT_EQ(m.size(), 1u);
        EXPECT_EQ(m[0].a0, player + player::velocity);
        EXPECT_EQ(m[0].a1, player + player::local_velocity);
        const auto moved = fakes_.calls_to(gfx::apply_root_motion);
        // With step_root_motion in the step's result the driver leaves out apply_root_motion; in
        // the other cases it calls it once.
        ASSERT_EQ(moved.size(), c.root_motion != 0 ? 0u : 1u);
        if (!moved.empty()) {
            EXPECT_EQ(moved[0].a0, root);
            EXPECT_EQ(moved[0].a1, model);
            EXPECT_EQ(moved[0].a2, state);
        }
        const Vec3 at = read_vec3(rdram(), player + player::body_position);
        EXPECT_EQ(at.x, 4.0f);
        EXPECT_EQ(at.y, 0.0f);
        EXPECT_EQ(at.z, -6.0f);
    }
}

TEST_F(AnimationDriverTest, TheVariantStateTableAndTheTransitionSearch) {
    // Byte 23 of the profile switches to the second state table, where state 6 maps to clip 4
    // instead of 3.
    write_u8(rdram(), profile + 23, 1);
    write_u16(rdram(), variant_states + 4 * state_b + 2, clip_c);
    clip_record(clip_a, 0, -1, 0, 0, 0);
    request(state_b);
    run();
    EXPECT_EQ(last_step().a2, clip_c);

    // The keys are 10, 11, any and 13. The first entry that fits wins, so a search for 13 from the
    // start stops at the any entry, and only one beginning at index 3 reaches the entry for 13. A
    // count of 0 or less finds nothing.
    for (uint32_t k = 0; k < 4; ++k) write_u32(rdram(), transitions + 12 * k, k == 2 ? 0xFFFFFFFFu : 10 + k);
    struct Case {
        int32_t first, count, key;
        uint32_t found;
    };
    for (const Case& c : {Case{0, 4, 11, transitions + 12}, Case{0, 4, 13, transitions + 24}, Case{3, 1, 13, transitions + 36},
                          Case{3, 1, 5, 0}, Case{0, 0, 10, 0}, Case{0, -1, 10, 0}}) {
        set_arg(ctx(), 0, transitions);
        set_arg(ctx(), 1, static_cast<uint32_t>(c.first));
        set_arg(ctx(), 2, static_cast<uint32_t>(c.count));
        set_arg(ctx(), 3, static_cast<uint32_t>(c.key));
        func_8000E8E4(rdram(), ctx());
        EXPECT_EQ(result_u32(ctx()), c.found) << c.first << " " << c.count << " " << c.key;
    }
}

TEST_F(AnimationDriverTest, EventCallbacks) {
    set(rdram(), player, player::control, control_human);
    set(rdram(), player, player::action_state, int16_t{40});
    write_u16(rdram(), player + 0x146, 41);
    const auto call = [this](zirera_func_t* f) {
        set_arg(ctx(), 0, player);
        f(rdram(), ctx());
    };
    const auto latch = [this] { return read_u8(rdram(), player + 0x2B5); };
    // The byte at +0x2B5 is a latch that func_8000E8D0 clears and func_8000E8B4 sets. The six
    // calls of func_8000E878, func_8000E7E8 and func_8000E83C give just four sounds, two with the
    // current state 40 and then two with the previous state 41.
    call(func_8000E878);
    call(func_8000E878);
    call(func_8000E7E8);
    EXPECT_EQ(latch(), 1);
    call(func_8000E8D0);
    EXPECT_EQ(latch(), 0);
    call(func_8000E7E8);
    call(func_8000E83C);
    call(func_8000E83C);
    const auto sounds = fakes_.calls_to(audio::player_event_sound);
    ASSERT_EQ(sounds.size(), 4u);
    for (std::size_t k = 0; k < sounds.size(); ++k) {
        EXPECT_EQ(sounds[k].a0, k < 2 ? 40u : 41u) << k;
        EXPECT_EQ(sounds[k].a1, animation_sound_event);
        EXPECT_EQ(sounds[k].a2, control_human);
    }
    // Clearing the latch first makes sure that the 1 checked below comes from func_8000E8B4.
    call(func_8000E8D0);
    call(func_8000E8B4);
    EXPECT_EQ(latch(), 1);

    // Just the low two bits change, from 3 to 1 and then to 2; the upper part 0xF0 has to be kept.
    write_u8(rdram(), player + 0x2B8, 0xF3);
    call(func_8000E7CC);
    EXPECT_EQ(read_u8(rdram(), player + 0x2B8), 0xF1);
    call(func_8000E7B0);
    EXPECT_EQ(read_u8(rdram(), player + 0x2B8), 0xF2);

    // Event 3 gets a callback first, so that the clearing routine has something to remove.
    callback(3);
    func_8000E780(rdram(), ctx());
    for (uint32_t k = 0; k < 32; ++k) EXPECT_EQ(read_u32(rdram(), kernel::event_callbacks + 4 * k), 0u);
}

} // namespace
} // namespace brelk::test::animation_driver_test
