// The arena atmosphere: levels and part images of a display mode, the event cues and
// time-outs, the ramps and oscillations of the mode, the idle cue and the match set-up.
#include <cstdint>
#include <string>
#include <vector>

#include "game_fixture.hpp"
#include "kernel/services.hpp"
#include "match_flow/services.hpp"
#include "simulation/services.hpp"

extern "C" {
// Drives the arena atmosphere with a planted clock and event and checks which sound levels, cues,
// display modes and part images result. The constructor fakes the sound calls and plants mode
// tables and intervals, so the expected steps follow from its numbers. The event tests start with
// the reset, plant an event in the state word and advance through step_at; the order matters
// because the reset clears that word. Tests of the mode routine and the match set-up call them
// directly, with faked object or image lookups.
zirera_func_t func_80026C70, func_80026C98, func_80026E30, func_800276D0, func_8002777C;
}

namespace brelk::test::arena_atmosphere_test {
namespace {

using namespace brelk::game;
namespace kernel = brelk::game::kernel;

constexpr uint32_t state = 0x800C81A0, flags = 0x800C81A4, index_word = 0x800C81AC, level = 0x800C81C8;
constexpr uint32_t arena_images = 0x800C8160;
constexpr uint32_t part_names = 0x800A43E0;
constexpr uint32_t game_state = 0x800C9A20 + 0x14;
constexpr uint32_t rink_size = 0x800EA04C;

class ArenaTest : public GameTest {
protected:
    ArenaTest() {
        // The float arrives as the third integer argument, so its bits are reinterpreted. In the
        // expected records, level -1 goes with a cue alone and cue 0 with a level alone.
        fakes_.fake(kernel::audio::arena_sound, [this](uint8_t*, zirera_context* c) {
            sounds_.push_back({arg_s32(c, 0), arg_s32(c, 1), bits_to_float(arg_u32(c, 2))});
        });
        fakes_.fake(kernel::audio::announcer_step);
        // Mode tables and intervals of the game's data.
        plant_table(0x800ACA34, {10, 11});
        // Each mode table has its own tens digit, so a recorded mode tells which table it came
        // from: 10s for the ramps, 20s for the calm oscillation, 30s for the excited one.
        plant_table(0x800ACA28, {20, 21, 22});
        plant_table(0x800ACA3C, {30, 31, 32});
        plant_game_value(0x800A4404, 0.5f);
        plant_game_value(0x800A4408, 1.0f);
        plant_game_value(0x800A440C, 0.25f);
        // An idle interval of 100 s keeps the idle cue out of the other tests, whose clocks do not
        // pass 10.
        plant_game_value(0x800A4410, 100.0f);
        plant_game_value<int32_t>(0x800A4400, 3);
        plant_word(game_state, 1);
    }
    void plant_table(uint32_t address, const std::vector<int32_t>& modes) {
        for (std::size_t i = 0; i < modes.size(); ++i) plant_game_value(address + 4 * static_cast<uint32_t>(i), modes[i]);
    }
    // The mode steps as calls of the set-mode routine, with the clock at each.
    void record_modes() {
        fakes_.fake(kernel::set_arena_sound_mode, [this](uint8_t* r, zirera_context* c) {
            modes_.push_back({arg_s32(c, 0), get(r, match_flow::game_clock)});
        });
    }
    void step_at(float now, float value = 0.5f) {
        set(rdram(), match_flow::game_clock, now);
        set_f12(ctx(), value);
        func_80026E30(rdram(), ctx());
    }

    struct Sound {
        int32_t level, cue;
        float value;
        bool operator==(const Sound&) const = default;
    };
    struct ModeStep {
        int32_t mode;
        float at;
        bool operator==(const ModeStep&) const = default;
    };
    std::vector<Sound> sounds_;
    std::vector<ModeStep> modes_;
    std::vector<std::string> found_names_;  // the names the lookups were given
};

TEST_F(ArenaTest, ModeLevels) {
    fakes_.fake_returning(kernel::find_object, 0x1005);
    fakes_.fake(brelk::game::simulation::graphics::replace_part_image);
    for (uint32_t i = 0; i < 8; ++i) {
        plant_game_value<uint32_t>(part_names + 4 * i, 0x800A4000 + 16 * i);
        plant_string(0x800A4000 + 16 * i, "Xpart" + std::to_string(i));
    }
    struct Case {
        uint32_t flags;
        int32_t level_before, mode;
        std::vector<Sound> sounds;
    };
    // Flag 0x10 comes first and gives level 15 whatever the mode here; otherwise mode 2 gives 4,
    // mode 3 gives 8, and modes 7 and 9 give 12. A sound is sent when the result differs from the
    // stored level, so {0, 8, 3} is silent.
    const Case cases[] = {
        {0, 0, 3, {{8, 0, 0.0f}}}, {0, 8, 3, {}},          {0x10, 8, 0, {{15, 0, 0.0f}}},
        {0, 15, 2, {{4, 0, 0.0f}}}, {0, 0, 7, {{12, 0, 0.0f}}}, {0, 12, 9, {}},
        {0, 4, 9, {{12, 0, 0.0f}}}, {0x10, 15, 9, {}},
    };
    for (const Case& c : cases) {
        sounds_.clear();
        fakes_.clear_calls();
        plant_word(flags, c.flags);
        plant_word(level, static_cast<uint32_t>(c.level_before));
        set_arg(ctx(), 0, static_cast<uint32_t>(c.mode));
        func_80026C98(rdram(), ctx());
        EXPECT_EQ(sounds_, c.sounds) << c.mode;
        EXPECT_EQ(read_s32(rdram(), 0x800C81A8), c.mode);
        // A mode without an image pair sets the level only.
        EXPECT_EQ(fakes_.calls_to(kernel::find_object).size(), c.mode <= 7 ? 8u : 0u) << c.mode;
    }
}

TEST_F(ArenaTest, ModeGivesThePartsItsImagesForEitherRink) {
    fakes_.fake(kernel::find_object, [this](uint8_t* r, zirera_context* c) {
        found_names_.push_back(read_string(arg_u32(c, 0)));
        set_result(c, 0x2000u + static_cast<uint32_t>(found_names_.size()));
    });
    fakes_.fake(brelk::game::simulation::graphics::replace_part_image);
    for (uint32_t i = 0; i < 8; ++i) {
        plant_game_value<uint32_t>(part_names + 4 * i, 0x800A4000 + 16 * i);
        plant_string(0x800A4000 + 16 * i, "Xpart" + std::to_string(i));
    }
    for (uint32_t i = 0; i < 16; ++i) plant_word(arena_images + 4 * i, 0x80250000 + 0x100 * i);
    for (uint16_t large : {uint16_t{1}, uint16_t{0}}) {
        found_names_.clear();
        fakes_.clear_calls();
        plant_halfword(rink_size, large);
        set_arg(ctx(), 0, 5);
        func_80026C98(rdram(), ctx());
        ASSERT_EQ(found_names_.size(), 8u);
        // The first letter of the planted name gives way to one for the rink: "Xpart3" is looked
        // up as "Lpart3" with a rink size of 1 and as "Apart3" with 0.
        for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(found_names_[i], std::string(large ? "L" : "A") + "part" + std::to_string(i));
        auto calls = fakes_.calls_to(brelk::game::simulation::graphics::replace_part_image);
        ASSERT_EQ(calls.size(), 16u);
        // A part takes two images, numbers 2 * mode and 2 * mode + 1. For mode 5, k = 5 is the
        // third part, 0x2003, with image 11 at 0x80250B00 and a3 = 1.
        for (uint32_t k = 0; k < 16; ++k) {
            EXPECT_EQ(calls[k].a0, 0x2001u + k / 2);
            EXPECT_EQ(calls[k].a1, 0x80250000u + 0x100 * (10 + k % 2));
            EXPECT_EQ(calls[k].a2, 0u);
            EXPECT_EQ(calls[k].a3, k % 2);
            EXPECT_EQ(calls[k].arg(4), 1u);
        }
    }
}

TEST_F(ArenaTest, EventCues) {
    record_modes();
    struct Case {
        int32_t event;
        std::vector<Sound> sounds;
        uint32_t flags;
    };
    // Events 3 and 5 also raise flag 0x10, which makes the mode routine choose level 15. State 7
    // leaves the same flags as state 0.
    const Case cases[] = {
        {0, {}, 4}, {7, {}, 4}, {1, {}, 1}, {2, {}, 1},
        {3, {{-1, 24, 0.5f}}, 0x11}, {4, {{-1, 22, 0.5f}}, 1}, {5, {{-1, 23, 0.5f}}, 0x11},
    };
    for (const Case& c : cases) {
        // The reset plays two sounds of its own, so the list is cleared after it and before the
        // step.
        func_800276D0(rdram(), ctx());
        sounds_.clear();
        plant_word(state, static_cast<uint32_t>(c.event));
        step_at(1.0f);
        EXPECT_EQ(sounds_, c.sounds) << c.event;
        EXPECT_EQ(read_u32(rdram(), flags), c.flags) << c.event;
        EXPECT_EQ(read_s32(rdram(), state), c.event) << c.event;
    }
    auto announcer = fakes_.calls_to(kernel::audio::announcer_step);
    ASSERT_FALSE(announcer.empty());
    EXPECT_EQ(announcer.back().f12.fl, 0.5f);
}

TEST_F(ArenaTest, EventTimeOuts) {
    record_modes();
    struct Case {
        int32_t event;
        float ends_at;  // 0: never within the run
    };
    const Case cases[] = {{1, 0.0f}, {2, 2.5f}, {4, 2.5f}, {5, 2.5f}};
    for (const Case& c : cases) {
        func_800276D0(rdram(), ctx());
        plant_word(index_word, 1);  // keeps event 4 from ending on its index
        plant_word(state, static_cast<uint32_t>(c.event));
        float ended = 0.0f;
        // Frames are 0.5 s apart, so an end at 2.5 means the event was still running at 2.0. Zero
        // doubles as the mark for an event that has not ended.
        for (float t = 0.0f; t <= 10.0f; t += 0.5f) {
            step_at(t);
            if (ended == 0.0f && read_s32(rdram(), state) == 0) ended = t;
        }
        EXPECT_EQ(ended, c.ends_at) << c.event;
    }
    // Event 3 ends on the first later frame outside the game states 5-7 with a positive value.
    func_800276D0(rdram(), ctx());
    plant_word(state, 3);
    // One obstacle is lifted at a time: at 0.5 game state 6 holds the event, at 1.0 a value of 0
    // does, and at 1.5 the value 0.25 lets it end.
    plant_word(game_state, 6);
    step_at(0.0f);
    step_at(0.5f);
    EXPECT_EQ(read_s32(rdram(), state), 3);
    plant_word(game_state, 1);
    step_at(1.0f, 0.0f);
    EXPECT_EQ(read_s32(rdram(), state), 3);
    step_at(1.5f, 0.25f);
    EXPECT_EQ(read_s32(rdram(), state), 0);
}

TEST_F(ArenaTest, EventRampsUpOscillatesAndRampsDown) {
    record_modes();
    func_800276D0(rdram(), ctx());
    for (int i = 0; i <= 20; ++i) {
        float t = 0.25f * static_cast<float>(i);
        // Multiples of 0.25 are exact floats, so these comparisons hold. The event changes before
        // the step and takes effect on the same frame.
        if (t == 2.25f) plant_word(state, 1);
        if (t == 3.75f) plant_word(state, 0);
        step_at(t);
    }
    // Calm modes change every 1.0 s. The event ramps through 10 and 11, 0.5 s apart, and the
    // oscillation starts with 30 at 3.5, one frame after a further 0.5 s. Clearing the event at
    // 3.75 runs the ramp backwards at once, 11 then 10, before the calm 21 at 5.0.
    EXPECT_EQ(modes_, (std::vector<ModeStep>{{21, 0.0f}, {22, 1.0f}, {21, 2.0f}, {10, 2.25f}, {11, 2.75f}, {30, 3.5f},
                                             {11, 3.75f}, {10, 4.25f}, {21, 5.0f}}));
}

TEST_F(ArenaTest, IntenseEventsStepFaster) {
    record_modes();
    func_800276D0(rdram(), ctx());
    plant_word(state, 5);
    plant_word(game_state, 6);
    for (int i = 0; i <= 16; ++i) step_at(0.25f * static_cast<float>(i));
    // The ramp at 0 and 0.5, then the excited oscillation every 0.25 s until the event ends.
    ASSERT_GE(modes_.size(), 7u);
    // The oscillation turns at the ends of its table without repeating them: 30, 31, 32, 31, 30.
    // Later steps are not compared.
    EXPECT_EQ(std::vector<ModeStep>(modes_.begin(), modes_.begin() + 7),
              (std::vector<ModeStep>{{10, 0.0f}, {11, 0.5f}, {30, 1.25f}, {31, 1.5f}, {32, 1.75f}, {31, 2.0f}, {30, 2.25f}}));
}

TEST_F(ArenaTest, IdleCuePlaysOncePerInterval) {
    record_modes();
    plant_game_value(0x800A4410, 1.0f);
    func_800276D0(rdram(), ctx());
    sounds_.clear();
    for (int i = 0; i <= 12; ++i) step_at(0.25f * static_cast<float>(i));
    // Two cues in 3 s fit a wait of more than 1.0 s: on this 0.25 s grid they fall at 1.25 and
    // 2.5. Cues at exactly 1.0 s apart would add a third.
    EXPECT_EQ(sounds_, (std::vector<Sound>{{-1, 25, 0.5f}, {-1, 25, 0.5f}}));
    EXPECT_EQ(read_u32(rdram(), flags) & 0x20, 0u);  // the calm state clears it each frame
    // Outside play the last cue time follows the clock: no idle cue.
    sounds_.clear();
    plant_word(game_state, 3);
    for (int i = 13; i <= 40; ++i) step_at(0.25f * static_cast<float>(i));
    EXPECT_TRUE(sounds_.empty());
}

TEST_F(ArenaTest, ResetAndStop) {
    plant_word(state, 3);
    plant_word(level, 12);
    set(rdram(), match_flow::game_clock, 4.0f);
    func_800276D0(rdram(), ctx());
    EXPECT_EQ(read_u32(rdram(), state), 0u);
    EXPECT_EQ(read_u32(rdram(), flags), 4u);
    EXPECT_EQ(read_u32(rdram(), 0x800C81B4), 4u);
    EXPECT_EQ(read_f32(rdram(), 0x800C81B8), 4.0f);
    EXPECT_EQ(read_u32(rdram(), level), 0u);
    EXPECT_EQ(sounds_, (std::vector<Sound>{{1, 0, 0.0f}, {5, 0, 0.0f}}));
    sounds_.clear();
    func_80026C70(rdram(), ctx());
    EXPECT_EQ(sounds_, (std::vector<Sound>{{0, -1, 0.0f}}));
}

TEST_F(ArenaTest, MatchSetUpFindsTheImagesOfTheEightModes) {
    load_game_code();
    fakes_.fake(kernel::find_image, [this](uint8_t* r, zirera_context* c) {
        found_names_.push_back(read_string(arg_u32(c, 0)));
        // The handle goes back through the halfword at the second argument. The different return
        // value shows that the stored image comes from the handle: 0x80280000 + 0x3001 for the
        // first.
        write_u16(r, arg_u32(c, 1), static_cast<uint16_t>(0x3000 + found_names_.size()));
        set_result(c, 0x80270000u);
    });
    fakes_.fake(kernel::graphics::image_of_handle, [](uint8_t*, zirera_context* c) { set_result(c, 0x80280000u + arg_u32(c, 0)); });
    plant_game_data(0x800ACA14, {'c', 'r', 'o', 'w', 'd', 0});
    func_8002777C(rdram(), ctx());
    ASSERT_EQ(found_names_.size(), 16u);
    EXPECT_EQ(found_names_[0], "crowd01");
    EXPECT_EQ(found_names_[1], "crowd012");
    // A mode has two names, with a two-digit number counted from 1 and a trailing 2 on the second:
    // "crowd06" and "crowd062" are images 10 and 11, the pair of mode 5.
    EXPECT_EQ(found_names_[15], "crowd082");
    for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(read_u32(rdram(), arena_images + 4 * i), 0x80280000u + 0x3001 + i) << i;
}

} // namespace
} // namespace brelk::test::arena_atmosphere_test
