// Player control input: the direction from the stick or the direction slots, the timed pattern
// matcher, and the skater's input pass with its trigger tables, action acceptance and holds.
#include <cstdint>
#include <utility>
#include <vector>

#include "game_fixture.hpp"
#include "kernel/services.hpp"
#include "simulation/services.hpp"

extern "C" {
// Runs the game's input routines on planted guest memory and compares the registers and memory
// they leave with worked values. The base fixture loads the game code, gives the channels idle
// histories and sets the clock to 5.0; a test then overrides only the histories, pattern or skater
// fields it needs. Histories reach the direction reader and the pattern matcher through the
// slot-to-channel map at config. The derived fixture adds a controlled skater and fakes the
// trigger scan, so action acceptance and holds are tested apart from matching. Successive passes
// within a test build on the skater state left by earlier ones.
zirera_func_t func_8002518C, func_800255AC, func_80025878, func_80025E20;
}

namespace brelk::test::player_input_test {
namespace {

using namespace brelk::game;
namespace kernel = brelk::game::kernel;
namespace sim = brelk::game::simulation;

constexpr uint32_t config = 0x80321000;
constexpr uint32_t pattern = 0x80320000, sequences = 0x80320100, sequence = 0x80320200, exclusions = 0x80320300;
constexpr uint32_t earliest_out = 0x80320400;
constexpr uint32_t direction_a = 0x80322000, direction_b = 0x80322010;
constexpr uint32_t direction_table = 0x800AC820;
constexpr uint32_t view_orientation = 0x800C6F78;
constexpr uint32_t game_state = 0x800C9A20 + 0x14;
// Planted as seven consecutive floats from 0x800AC988. The hold test uses k[4], which comes off
// the age of a press when its hold starts: 5.0 - 4.9 - 0.02 = 0.08.
constexpr float k[7] = {0.1f, 0.2f, 0.3f, 0.05f, 0.02f, 0.2f, 0.05f};

class PlayerInputTest : public GameTest {
protected:
    PlayerInputTest() {
        load_game_code();
        fakes_.fake(kernel::os::set_interrupt_mask, [](uint8_t*, zirera_context* c) { set_result(c, 0u); });
        // Slot s plays channel s of port 0 (port 1 for the stick tests below where said).
        for (uint32_t s = 0; s < 14; ++s) plant_halfword(config + 2 * s, static_cast<uint16_t>(s));
        // State 1 is a released channel and state 0 a pressed one. The time -512 lies far before
        // the windows used here, so a channel that a test leaves alone cannot supply an event by
        // accident.
        for (uint32_t n = 0; n < 56; ++n) set_history(n, {{1, -512.0f}});
        plant_game_value(0x800AC980, 0.0);
        for (uint32_t i = 0; i < 7; ++i) plant_game_value(0x800AC988 + 4 * i, k[i]);
        for (uint32_t row = 0; row < 4; ++row) {
            for (uint32_t e = 0; e < 11; ++e) {
                // Each value encodes its own place, so a result shows which entry was read: 15 is
                // row 1, entry 5. Entry 10 of a row equals entry 0 of the next, so expected codes
                // have to stay below 10.
                plant_game_value(direction_table + 88 * row + 8 * e, static_cast<float>(10 * row + e));
                plant_game_value(direction_table + 88 * row + 8 * e + 4, -static_cast<float>(10 * row + e));
            }
        }
        set(rdram(), kernel::input_clock, 5.0f);
    }
    // A channel's history, newest first: {state, time}; the rest repeats the oldest.
    void set_history(uint32_t n, std::vector<std::pair<uint8_t, float>> entries) {
        uint32_t c = kernel::input_channels.at(n);
        for (uint32_t i = 0; i < 8; ++i) {
            // The list must not be empty, because its last entry fills the rest of the eight
            // places. {{1, 4.9}, {0, 4.7}} becomes one release at 4.9 followed by seven copies of
            // the press at 4.7.
            auto e = entries[i < entries.size() ? i : entries.size() - 1];
            write_u8(rdram(), c + i, e.first);
            // The eight times follow the eight state bytes, so place i pairs the byte at i with
            // the float at 8 + 4 * i.
            write_f32(rdram(), c + 8 + 4 * i, e.second);
        }
    }
    // A pattern whose user-0 sequence is `steps` ({slot, flags}), with its exclusions.
    void plant_pattern(float look_back, float span, std::vector<std::pair<int8_t, uint8_t>> steps,
                       std::vector<int16_t> excluded = {}, int16_t action = 42) {
        // The window reaches this far back from the clock: 0.5 at time 5.0 admits events from 4.5
        // on.
        plant_float(pattern + 0x00, look_back);
        // A span of 0 sets no limit, while a positive one bounds the time the whole match may
        // cover.
        plant_float(pattern + 0x04, span);
        plant_float(pattern + 0x08, 0.25f);
        plant_word(pattern + 0x0C, exclusions);
        // The pattern points to a table of sequence pointers, not to a sequence. Only entry 0 is
        // planted, so match() has to ask for user 0.
        plant_word(pattern + 0x10, sequences);
        plant_halfword(pattern + 0x16, static_cast<uint16_t>(action));
        plant_word(sequences, sequence);
        uint32_t at = sequence;
        for (auto [slot, flags] : steps) {
            plant_byte(at++, static_cast<uint8_t>(slot));
            plant_byte(at++, flags);
        }
        // A slot byte of 0xFF ends the steps. With no steps it is the first byte, which makes the
        // empty sequence case.
        plant_byte(at, 0xFF);
        uint32_t e = exclusions;
        for (int16_t slot : excluded) {
            plant_halfword(e, static_cast<uint16_t>(slot));
            e += 2;
        }
        // A zero halfword ends the exclusions, so slot 0 cannot be listed as excluded.
        plant_halfword(e, 0);
    }
    // Returns the pattern's action on a match and 0 otherwise, so a planted action must not be 0
    // if the two are to be told apart.
    int32_t match() {
        set_arg(ctx(), 0, pattern);
        set_arg(ctx(), 1, config);
        set_arg(ctx(), 2, earliest_out);
        set_arg(ctx(), 3, 0);
        func_8002518C(rdram(), ctx());
        return result_s32(ctx());
    }
    uint32_t direction(uint32_t stick_mode, int8_t x, int8_t y) {
        // Both ports get the same stick and mode, so a test chooses the port only through the
        // channels it puts in config.
        for (uint32_t port = 0; port < 2; ++port) {
            plant_byte(kernel::pad_stick_modes + port, static_cast<uint8_t>(stick_mode));
            plant_byte(kernel::pad_sticks + 2 * port, static_cast<uint8_t>(x));
            plant_byte(kernel::pad_sticks + 2 * port + 1, static_cast<uint8_t>(y));
        }
        // The routine takes its two output vectors and the config in s1 to s3, not in the argument
        // registers.
        Regs r{ctx()};
        r.s1() = direction_a;
        r.s2() = direction_b;
        r.s3() = config;
        func_800255AC(rdram(), ctx());
        return result_u32(ctx());
    }
    std::vector<float> vector_at(uint32_t a) const { return {read_f32(rdram(), a), read_f32(rdram(), a + 4), read_f32(rdram(), a + 8)}; }
};

TEST_F(PlayerInputTest, StickDirectionFollowsTheView) {
    for (uint32_t s = 0; s < 14; ++s) plant_halfword(config + 2 * s, static_cast<uint16_t>(14 + s));  // port 1
    struct Case {
        int8_t x, y;
        int32_t orientation;
        std::vector<float> a;
        int8_t x_after, y_after;
    };
    const Case cases[] = {
        {10, 60, 0, {1.0f, 0.0f, -0.0f}, 0, 60},
        {0, 60, 1, {-1.0f, 0.0f, 0.0f}, 0, 60},
        {0, 60, 2, {0.0f, 0.0f, 1.0f}, 0, 60},
        {0, 60, 3, {-0.0f, 0.0f, -1.0f}, 0, 60},
        {-60, 0, 0, {0.0f, 0.0f, 1.0f}, -60, 0},
        {14, -14, 0, {0.0f, 0.0f, 0.0f}, 0, 0},
    };
    for (const Case& c : cases) {
        plant_word(view_orientation, static_cast<uint32_t>(c.orientation));
        uint32_t result = direction(1, c.x, c.y);
        // The expected bytes after the call show the dead zone at work: 10 and 14 are cleared to 0
        // while 60 stays. With both axes cleared the result is 0 and the vectors are not compared.
        bool moved = c.x_after != 0 || c.y_after != 0;
        EXPECT_EQ(result, moved ? 1u : 0u) << int{c.x} << "," << int{c.y} << " view " << c.orientation;
        if (moved) {
            // The vector has length 1 whatever the deflection. Float comparison treats -0.0 and
            // 0.0 as equal, so the signs written on the zeros are not checked.
            EXPECT_EQ(vector_at(direction_a), c.a) << int{c.x} << "," << int{c.y} << " view " << c.orientation;
            EXPECT_EQ(vector_at(direction_b), c.a);
        }
        EXPECT_EQ(read_s8(rdram(), kernel::pad_sticks + 2), c.x_after);
        EXPECT_EQ(read_s8(rdram(), kernel::pad_sticks + 3), c.y_after);
    }
}

TEST_F(PlayerInputTest, DirectionSlotsUnlessTheStickAloneSteers) {
    plant_word(view_orientation, 1);
    set_history(0, {{0, 1.0f}});  // slot 0
    set_history(2, {{0, 1.0f}});  // slot 2: code 4 + 1 = 5
    // Mode 0 ignores the stick, mode 1 falls back below the dead zone, mode 2 gives nothing.
    EXPECT_EQ(direction(0, 100, 100), 1u);
    // View 1 and code 5 select row 1, entry 5, hence 15. The second vector holds 25, which is row
    // 2, entry 5.
    EXPECT_EQ(vector_at(direction_a), (std::vector<float>{15.0f, 0.0f, -15.0f}));
    EXPECT_EQ(vector_at(direction_b), (std::vector<float>{25.0f, 0.0f, -25.0f}));
    EXPECT_EQ(direction(1, 3, 3), 1u);
    EXPECT_EQ(vector_at(direction_a), (std::vector<float>{15.0f, 0.0f, -15.0f}));
    EXPECT_EQ(direction(2, 0, 0), 0u);
    EXPECT_EQ(vector_at(direction_a), (std::vector<float>{0.0f, 0.0f, 0.0f}));
    set_history(0, {{1, 1.0f}});
    set_history(2, {{1, 1.0f}});
    EXPECT_EQ(direction(0, 0, 0), 0u);
    // With no slot pressed the result is 0, yet the first vector is still written, from entry 0 of
    // row 1.
    EXPECT_EQ(vector_at(direction_a), (std::vector<float>{10.0f, 0.0f, -10.0f}));
}

TEST_F(PlayerInputTest, PatternSteps) {
    struct Case {
        const char* what;
        float span;
        std::vector<std::pair<int8_t, uint8_t>> steps;
        std::vector<std::vector<std::pair<uint8_t, float>>> histories;  // channels 4, 5, 6
        std::vector<int16_t> excluded;
        int32_t result;
    };
    const std::vector<std::pair<uint8_t, float>> idle = {{1, -512.0f}};
    // Flag 1 asks for a press, 2 for a release and 0x80 for a held slot. With the window opening
    // at 4.5, press 4.6 then release 4.8 matches; in the reversed case the only press before the
    // release is at 1.0, outside the window. The exceeded span is 4.95 - 4.6 = 0.35 against a
    // limit of 0.2.
    const Case cases[] = {
        {"held first step, any age", 0.0f, {{4, 0x80}}, {{{0, -100.0f}}, idle, idle}, {}, 42},
        {"held first step beyond the span", 1.0f, {{4, 0x80}}, {{{0, -100.0f}}, idle, idle}, {}, 0},
        {"held later step before the window", 0.0f, {{4, 1}, {5, 0x80}}, {{{1, 4.9f}, {0, 4.7f}}, {{0, 3.0f}}, idle}, {}, 0},
        {"held later step inside the window", 0.0f, {{4, 1}, {5, 0x80}}, {{{1, 4.9f}, {0, 4.7f}}, {{0, 4.8f}}, idle}, {}, 42},
        {"press then release", 0.0f, {{4, 1}, {4, 2}}, {{{1, 4.8f}, {0, 4.6f}}, idle, idle}, {}, 42},
        {"release then press", 0.0f, {{4, 1}, {4, 2}}, {{{0, 4.8f}, {1, 4.6f}, {0, 1.0f}}, idle, idle}, {}, 0},
        {"press anywhere before a later step", 0.0f, {{4, 0x04}, {5, 1}}, {{{1, 4.9f}, {0, 4.6f}}, {{0, 4.8f}}, idle}, {}, 42},
        {"press anywhere after the previous event only", 0.0f, {{5, 1}, {4, 0x04}}, {{{1, 4.9f}, {0, 4.6f}}, {{0, 4.8f}}, idle}, {}, 0},
        {"nothing pressed", 0.0f, {{4, 1}}, {idle, idle, idle}, {}, 0},
        {"excluded slot tapped", 0.0f, {{4, 1}}, {{{0, 4.6f}}, idle, {{1, 4.8f}, {0, 4.7f}}}, {6}, 0},
        {"excluded slot idle", 0.0f, {{4, 1}}, {{{0, 4.6f}}, idle, idle}, {6}, 42},
        {"excluded slot held since before", 0.0f, {{4, 1}}, {{{0, 4.6f}}, idle, {{0, 2.0f}}}, {6}, 0},
        {"excluded slot used by a step", 0.0f, {{4, 1}, {6, 1}}, {{{0, 4.6f}}, idle, {{1, 4.8f}, {0, 4.7f}}}, {6}, 42},
        {"span exceeded", 0.2f, {{4, 1}, {5, 1}}, {{{0, 4.6f}}, {{0, 4.95f}}, idle}, {}, 0},
        {"empty sequence", 0.0f, {}, {idle, idle, idle}, {}, 0},
    };
    for (const Case& c : cases) {
        // Slots equal channels in this config, so step slots 4 to 6 read exactly these three
        // histories.
        for (uint32_t i = 0; i < 3; ++i) set_history(4 + i, c.histories[i]);
        plant_pattern(0.5f, c.span, c.steps, c.excluded);
        EXPECT_EQ(match(), c.result) << c.what;
    }
    // The earliest matched event goes out.
    set_history(4, {{1, 4.9f}, {0, 4.6f}});
    // The presses fall at 4.6 and 4.8, so an output of 4.6 shows that the first step's time is
    // reported and not the last one's.
    set_history(5, {{0, 4.8f}});
    plant_pattern(0.5f, 0.0f, {{4, 1}, {5, 1}});
    EXPECT_EQ(match(), 42);
    EXPECT_EQ(read_f32(rdram(), earliest_out), 4.6f);
}

class PlayerPassTest : public PlayerInputTest {
protected:
    PlayerPassTest() {
        q_ = sim::players::player_at(0, 1);
        // This pointer gives the skater a control config; the pass hands it on to the trigger scan
        // as its first argument.
        plant_word(q_ + 0x2C4, config);
        plant_byte(q_ + 0x2A9, 0);
        plant_byte(q_ + 0x2A6, 0);
        // The hold tests play the slots named here: 7 for the primary hold and, two lines down, 8
        // for the secondary.
        plant_halfword(0x800CA350, 7);
        plant_halfword(0x800CA358, 0xFFFF);
        plant_halfword(0x800CA360, 8);
        // Each word holds the low byte of its own address, so a count tells where it was read:
        // 0x58 can only come from 0x800A5B58. The range is shorter than 256 bytes, which keeps
        // these values distinct.
        for (uint32_t t = 0x800A5AF0; t < 0x800A5B6C; t += 4) plant_game_value<uint32_t>(t, t & 0xFF);
        // The fake stands for a scan that found action_, with 0 meaning none, and writes 9.5
        // through the fourth argument as the next cool-down time.
        fakes_.fake(sim::scan_input_triggers, [this](uint8_t* r, zirera_context* c) {
            write_f32(r, arg_u32(c, 3), 9.5f);
            set_result(c, static_cast<uint32_t>(action_));
        });
    }
    void pass(uint32_t reset = 0) {
        set_arg(ctx(), 0, q_);
        set_arg(ctx(), 1, reset);
        func_80025878(rdram(), ctx());
    }
    uint32_t q_;
    int32_t action_ = 0;
};

TEST_F(PlayerPassTest, TriggerTableByPlay) {
    const uint32_t teammate = sim::players::player_at(0, 3), opponent = sim::players::player_at(1, 0);
    plant_byte(teammate + 0x2A6, 0);
    plant_byte(opponent + 0x2A6, 1);
    struct Case {
        int32_t state;
        uint32_t holder;
        uint32_t table, count;
    };
    // State 10 and state 6 each lead to a table of their own. In state 1 the table depends on
    // whether the skater, a teammate, or an opponent or nobody holds the puck.
    const Case cases[] = {{10, q_, 0x800A5B48, 0x58}, {1, q_, 0x800A5B38, 0x44}, {1, teammate, 0x800A5B18, 0x34},
                          {6, opponent, 0x800A5B5C, 0x68}, {1, opponent, 0x800A5AF0, 0x14}, {1, 0, 0x800A5AF0, 0x14}};
    for (const Case& c : cases) {
        fakes_.clear_calls();
        plant_word(game_state, static_cast<uint32_t>(c.state));
        plant_word(sim::puck + 4, c.holder);
        pass();
        auto calls = fakes_.calls_to(sim::scan_input_triggers);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].a0, config);
        EXPECT_EQ(calls[0].a1, c.table) << c.state;
        EXPECT_EQ(calls[0].a2, c.count) << c.state;
        EXPECT_EQ(calls[0].arg(4), 0u);
    }
}

TEST_F(PlayerPassTest, ActionsWaitForTheirCoolDown) {
    action_ = 7;
    plant_float(q_ + 0x1AC, 6.0f);  // in the future
    pass();
    EXPECT_EQ(read_s16(rdram(), q_ + 0x1A6), 0);
    EXPECT_EQ(read_f32(rdram(), q_ + 0x1AC), 6.0f);
    // A cool-down that ends exactly at the clock no longer blocks, so the comparison includes
    // equality.
    plant_float(q_ + 0x1AC, 5.0f);
    pass();
    EXPECT_EQ(read_s16(rdram(), q_ + 0x1A6), 7);
    EXPECT_EQ(read_f32(rdram(), q_ + 0x1AC), 9.5f);
    EXPECT_EQ(read_f32(rdram(), q_ + 0x184), 5.0f);
}

TEST_F(PlayerPassTest, PrimaryHoldMeasuresItsDuration) {
    plant_float(q_ + 0x184, 4.95f);
    set_history(7, {{0, 4.9f}, {1, 1.0f}});
    pass();
    EXPECT_EQ(read_s16(rdram(), q_ + 0x1A2), 1);
    // The hold starts with the time already held, 0.1, less k[4], which gives about 0.08.
    EXPECT_EQ(read_f32(rdram(), q_ + 0x1A8), (5.0f - 4.9f) - k[4]);
    set(rdram(), kernel::input_clock, 5.1f);
    pass();
    // Later passes add only the time since the previous pass: 0.08 + 0.1 = 0.18.
    float duration = ((5.0f - 4.9f) - k[4]) + (5.1f - 5.0f);
    EXPECT_EQ(read_s16(rdram(), q_ + 0x1A2), 1);
    EXPECT_EQ(read_f32(rdram(), q_ + 0x1A8), duration);
    set_history(7, {{1, 5.15f}, {0, 4.9f}, {1, 1.0f}});
    set(rdram(), kernel::input_clock, 5.2f);
    pass();
    EXPECT_EQ(read_s16(rdram(), q_ + 0x1A2), 0);
    // The release at 5.15 came before the clock at 5.2, so only 0.05 is added and the total ends
    // near 0.23.
    EXPECT_EQ(read_f32(rdram(), q_ + 0x1A8), duration + (5.15f - 5.1f));
    // A press too fresh to count yet leaves the hold off; an action pass does too.
    set_history(7, {{0, 5.19f}, {1, 5.15f}});
    set(rdram(), kernel::input_clock, 5.21f);
    pass();
    EXPECT_EQ(read_s16(rdram(), q_ + 0x1A2), 0);
    // By 5.5 the press is 0.31 old, long enough to start a hold, so only the accepted action can
    // be keeping it off.
    action_ = 3;
    set(rdram(), kernel::input_clock, 5.5f);
    pass();
    EXPECT_EQ(read_s16(rdram(), q_ + 0x1A2), 0);
}

TEST_F(PlayerPassTest, SecondaryHoldOnlyWhileTheTeamHasThePuck) {
    plant_float(q_ + 0x184, 4.95f);
    set_history(8, {{0, 4.9f}, {1, 1.0f}});
    plant_word(sim::puck + 4, 0);
    pass();
    EXPECT_EQ(read_s16(rdram(), q_ + 0x1A4), 0);
    // Put back so that the second pass starts from the same time as the first and only the puck's
    // holder differs.
    plant_float(q_ + 0x184, 4.95f);
    plant_word(sim::puck + 4, q_);
    pass();
    EXPECT_EQ(read_s16(rdram(), q_ + 0x1A4), 1);
    set_history(8, {{1, 5.0f}, {0, 4.9f}});
    plant_word(sim::puck + 4, 0);
    pass();  // not the team's puck: left as it was
    EXPECT_EQ(read_s16(rdram(), q_ + 0x1A4), 1);
    // In state 6 the release is taken up although the puck still has no holder.
    plant_word(game_state, 6);
    pass();
    EXPECT_EQ(read_s16(rdram(), q_ + 0x1A4), 0);
}

TEST_F(PlayerPassTest, ResetsAndSkatersWithoutControl) {
    plant_halfword(q_ + 0x1A2, 1);
    plant_float(q_ + 0x1AC, 3.0f);
    plant_float(q_ + 0x184, 1.0f);
    set(rdram(), kernel::input_clock, 5.0f);
    pass(0x10000);  // only the low 16 bits count
    EXPECT_EQ(read_f32(rdram(), q_ + 0x1AC), 3.0f);
    pass(1);
    EXPECT_EQ(read_f32(rdram(), q_ + 0x1AC), 0.0f);
    EXPECT_EQ(read_f32(rdram(), q_ + 0x184), 5.0f);
    // No config has been planted for this skater, so even a reset must leave memory untouched.
    uint32_t idle = sim::players::player_at(1, 2);
    auto before = snapshot();
    set_arg(ctx(), 0, idle);
    set_arg(ctx(), 1, 1);
    func_80025878(rdram(), ctx());
    EXPECT_TRUE(written_since(before).empty());

    for (uint32_t team = 0; team < 2; ++team) {
        for (uint32_t slot = 0; slot < 6; ++slot) {
            uint32_t p = sim::players::player_at(team, slot);
            plant_float(p + 0x184, 1.0f);
            plant_halfword(p + 0x1A2, 1);
            plant_float(p + 0x1A8, 2.0f);
        }
    }
    func_80025E20(rdram(), ctx());
    for (uint32_t team = 0; team < 2; ++team) {
        for (uint32_t slot = 0; slot < 6; ++slot) {
            uint32_t p = sim::players::player_at(team, slot);
            // The reset covers slots 0 to 4 of both teams; the sixth slot keeps its planted
            // values.
            EXPECT_EQ(read_f32(rdram(), p + 0x184), slot < 5 ? 5.0f : 1.0f);
            EXPECT_EQ(read_s16(rdram(), p + 0x1A2), slot < 5 ? 0 : 1);
            EXPECT_EQ(read_f32(rdram(), p + 0x1A8), slot < 5 ? 0.0f : 2.0f);
        }
    }
}

} // namespace
} // namespace brelk::test::player_input_test
