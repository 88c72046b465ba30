// The skater motion step against a single-precision model written from its description
// (oracle/skater_motion_model.py): scripted cases for the burst, every row of the state table,
// the air, the friction bands, the stop rule, the 30.0 clamp and the rebuild tick, then seeded
// random frames; the model recomputes every word of the player record, bit for bit.
#include <bit>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "front_end/services.hpp"
#include "game_fixture.hpp"
#include "model_oracle.hpp"
#include "graphics/services.hpp"
#include "match_flow/services.hpp"
#include "players/services.hpp"
#include "simulation/services.hpp"

extern "C" {
// The routine under test: it takes the skater's address in a0 and rewrites that skater's record in
// place, which is why run dumps the record before and after the call.
zirera_func_t func_80056FAC;
}

namespace brelk::test::skater_motion_against_model_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::players;
using brelk::game::simulation::puck;
namespace puck_record = brelk::game::simulation::puck_record;

// Address the constructor stores in tuning_record. The planted floats at +0x10C and the +0x5FC
// test in the tuning_value fake both count from here, so the three must move together.
constexpr uint32_t tuning = 0x80240000;
// A size in bytes despite the name: dump steps through it by 4, giving 0x2C0 / 4 = 176 words for
// each record image.
constexpr uint32_t record_words = 0x2C0;

// One read-only number of the game. The value is kept as a double in the table and narrowed to
// float on use unless is_double is set; a double takes eight bytes, so 0x800AFE50 is followed by
// 0x800AFE58.
struct Constant {
    uint32_t address;
    double value;
    bool is_double;
};
// Synthetic game data in the roles the motion step gives them.
const Constant constants[] = {
    {0x800AFE50, 0.01, true},  {0x800AFE58, 1.0, true},   {0x800AFE60, 0.05, false}, {0x800AFE68, 3.0, true},
    {0x800AFE70, -3.0, true},  {0x800AFE78, 0.5, true},   {0x800AFEA4, 0.8, false},  {0x800AFEA8, 1.1, false},
    {0x800B00A8, 0.04, true},  {0x800B00B0, 1.3, false},  {0x800B00B4, 0.9, false},  {0x800B00B8, 0.35, false},
    {0x800B00BC, 0.45, false}, {0x800B00C0, 0.2, false},  {0x800B00C8, 0.3, true},   {0x800B00D0, 0.15, false},
    {0x800B00D4, 0.12, false}, {0x800B00D8, 55.0, false}, {0x800B00DC, 70.0, false}, {0x800B00E0, 0.6, false},
    {0x800B00E4, 0.25, false}, {0x800B00E8, 0.5, false},
};

// Each case runs in a fixed order: plant_skater resets everything, the test overrides single
// fields, then run executes the step and appends inputs and results to cases_. The model sees
// nothing but that text, so an input that is changed in memory without being logged would show up
// as a false mismatch.
class SkaterMotionAgainstModel : public GameTest {
protected:
    SkaterMotionAgainstModel() {
        load_game_code();
        char line[64];
        // Each constant goes both into game memory and into the transcript as a K line, so the
        // step and the model work from identical bits.
        for (const Constant& c : constants) {
            if (c.is_double) {
                plant_game_value(c.address, c.value);
                const uint64_t b = std::bit_cast<uint64_t>(c.value);
                // The high word goes at the lower address, the big-endian order of the game's
                // memory: 1.0 at 0x800AFE58 becomes 3FF00000 there and 00000000 at 0x800AFE5C.
                std::snprintf(line, sizeof line, "K %08X %08X\nK %08X %08X\n", c.address, uint32_t(b >> 32), c.address + 4, uint32_t(b));
            } else {
                plant_game_value(c.address, static_cast<float>(c.value));
                // The same narrowing cast as in the plant call above; logging the double's bits
                // for 0.05 would give the model a number the step never loads.
                std::snprintf(line, sizeof line, "K %08X %08X\n", c.address, std::bit_cast<uint32_t>(static_cast<float>(c.value)));
            }
            cases_ += line;
        }
        set(rdram(), tuning_record, tuning);
        // Two separate runs of six values: 4.0, 5.5 up to 11.5 for k below 6, then 42.0, 44.0 up
        // to 52.0. All twelve differ, so reading the wrong entry changes the result.
        for (uint32_t k = 0; k < 12; ++k) plant_float(tuning + 0x10C + 4 * k, k < 6 ? 4.0f + 1.5f * k : 30.0f + 2.0f * k);
        plant_game_data(graphics::identity_matrix3, identity_bytes());
        // The clock step: this frame's elapsed time, the accumulators cleared.
        fakes_.fake(place_player, [this](uint8_t* rdram, zirera_context* ctx) {
            const uint32_t b = arg_u32(ctx, 0) + player::body;
            set(rdram, b, body::elapsed, dt_);
            // Nine consecutive floats from force onward, 36 bytes, are cleared. Without this, sums
            // left by a previous step would carry into the next.
            for (uint32_t k = 0; k < 9; ++k) write_f32(rdram, b + body::force + 4 * k, 0.0f);
        });
        // The result depends on the argument, twice the float whose bits arrive in a1, so a wrong
        // argument also reaches the record. The same a1 is logged by run as an S line.
        fakes_.fake(forward_thrust, [](uint8_t*, zirera_context* ctx) { set_float_result(ctx, 2.0f * bits_to_float(arg_u32(ctx, 1))); });
        fakes_.fake(catch_up_factor, [](uint8_t*, zirera_context* ctx) { set_float_result(ctx, 1.25f); });
        // One tuning address gets its own answer, so mixing up the lookups gives 0.75 where 1.5 is
        // due, or the reverse.
        fakes_.fake(tuning_value, [](uint8_t*, zirera_context* ctx) {
            set_float_result(ctx, arg_u32(ctx, 1) == tuning + 0x5FC ? 1.5f : 0.75f);
        });
        // No effect on memory; only the number of calls matters, and run writes it as the P line.
        fakes_.fake(contact_pass);
        // Turns each matrix row in the x-z plane and leaves y alone. The angle comes in f12 and
        // the matrix address in a1, because a leading float argument still uses up the first
        // argument position.
        fakes_.fake(graphics::rotate_about_y, [](uint8_t* rdram, zirera_context* ctx) {
            const float a = ctx->f12.fl;
            // The sine and cosine are taken in double and rounded once to float; the model has to
            // round the same way to agree on the last bit.
            const float c = static_cast<float>(std::cos(static_cast<double>(a)));
            const float s = static_cast<float>(std::sin(static_cast<double>(a)));
            const uint32_t m = arg_u32(ctx, 1);
            for (uint32_t r = 0; r < 3; ++r) {
                // Both components are read before either is written, since the new z still needs
                // the old x.
                const float x = read_f32(rdram, m + 12 * r), z = read_f32(rdram, m + 12 * r + 8);
                write_f32(rdram, m + 12 * r, x * c + z * s);
                write_f32(rdram, m + 12 * r + 8, z * c - x * s);
            }
        });
        // The first argument, f12, is the y of atan2 and the second, f14, is the x; swapping them
        // would mirror the angle.
        fakes_.fake(graphics::arc_tangent2, [](uint8_t*, zirera_context* ctx) {
            set_float_result(ctx, static_cast<float>(std::atan2(static_cast<double>(ctx->f12.fl), static_cast<double>(ctx->f14.fl))));
        });
        p_ = player_at(0, 2);
    }

    // The 3x3 identity as 36 raw bytes in the game's byte order. Indices 0, 4 and 8 are the
    // diagonal, the ones where i % 4 is 0.
    static std::vector<uint8_t> identity_bytes() {
        std::vector<uint8_t> out;
        for (uint32_t i = 0; i < 9; ++i) {
            const uint32_t w = std::bit_cast<uint32_t>(i % 4 == 0 ? 1.0f : 0.0f);
            // Highest byte first: 1.0f is 0x3F800000 and is pushed as 3F, 80, 00, 00.
            for (int k = 3; k >= 0; --k) out.push_back(static_cast<uint8_t>(w >> (8 * k)));
        }
        return out;
    }

    // A moving skater on the ice, turned a little, every field the step reads planted.
    void plant_skater(uint8_t team, uint8_t slot) {
        p_ = player_at(team, slot);
        // Clears exactly the range that dump logs, so no field survives from the previous case.
        // Anything a case sets in the record must therefore come after this call.
        fill_bytes(rdram(), p_, 0, record_words);
        // The rows have unit length, as 0.96 squared plus 0.28 squared is 0.9216 + 0.0784 = 1, so
        // this is a proper turn about y.
        const float m[9] = {0.96f, 0.0f, -0.28f, 0.0f, 1.0f, 0.0f, 0.28f, 0.0f, 0.96f};
        for (uint32_t k = 0; k < 9; ++k) write_f32(rdram(), p_ + player::orientation + 4 * k, m[k]);
        write_f32(rdram(), p_ + player::velocity, 2.0f);
        write_f32(rdram(), p_ + player::velocity + 8, 12.0f);
        // The local velocity is an input of its own, not the world velocity above turned through
        // the matrix: that would give an x of -1.44 or 5.28, depending on the direction of the
        // turn.
        write_f32(rdram(), p_ + player::local_velocity, 1.2f);
        write_f32(rdram(), p_ + player::local_velocity + 8, 12.1f);
        set(rdram(), p_, player::speed, 12.2f);
        set(rdram(), p_ + player::body, body::inverse_mass, 0.02f);
        write_f32(rdram(), p_ + player::body + body::weight + 4, -981.0f);
        write_f32(rdram(), p_ + player::body_position, 10.0f);
        write_f32(rdram(), p_ + player::body_position + 8, -40.0f);
        set(rdram(), p_, player::step_scale, 1.0f);
        set(rdram(), p_, player::team, static_cast<int8_t>(team));
        set(rdram(), p_, player::slot, static_cast<int8_t>(slot));
        set(rdram(), p_, player::control, control_human);
        set(rdram(), p_, player::turn_amount, 0.4f);
        set(rdram(), p_, player::stick_active, int16_t{1});
        set(rdram(), match_flow::clock_ticks, 3u);  // nobody's tick unless a case sets it
        // The three fixture members are reset along with the record, so a case that changes the
        // frame time, option or puck situation does not affect the next one.
        dt_ = 1.0f / 30.0f;
        option_ = 0;
        situation_ = 0;
    }

    void run(const std::string& name) {
        set(rdram(), match_flow::game_clock, 100.0f);
        set(rdram(), front_end::game_options, front_end::game_option::play_style_option, option_);
        // An opponent of the skater holds the puck in situation 2.
        const uint32_t other_team = 1u - static_cast<uint32_t>(get(rdram(), p_, player::team));
        // Indexed by situation_: 0 is a free puck, 1 the skater himself, 2 slot 0 of the other
        // team. For a skater of team 0 that is player_at(1, 0), whose team field is written below
        // so that the two records disagree on the team.
        const uint32_t holders[] = {0, p_, player_at(other_team, 0)};
        set(rdram(), holders[2], player::team, static_cast<int8_t>(other_team));
        set(rdram(), puck, puck_record::holder, holders[situation_]);
        char line[192];
        cases_ += "C " + name + "\n";
        std::snprintf(line, sizeof line, "G clock %08X\nG ticks %08X\nG option %X\nG situation %X\nG dt %08X\n",
                      std::bit_cast<uint32_t>(100.0f), get(rdram(), match_flow::clock_ticks), uint32_t(option_), situation_,
                      std::bit_cast<uint32_t>(dt_));
        cases_ += line;
        // Keys are offsets from the tuning base, and the values are read back from memory, so the
        // log holds what the step will actually load.
        for (uint32_t k = 0; k < 12; ++k) {
            std::snprintf(line, sizeof line, "T %03X %08X\n", 0x10C + 4 * k, read_u32(rdram(), tuning + 0x10C + 4 * k));
            cases_ += line;
        }
        // Has to come before the call, because the step overwrites the record that it reads.
        dump('I');
        // Drops calls recorded in earlier cases; otherwise the S lines and the P count would add
        // up over the whole test.
        fakes_.clear_calls();
        set_arg(ctx(), 0, p_);
        func_80056FAC(rdram(), ctx());
        dump('O');
        // One line for each thrust request, in call order, with the argument's raw bits. No call
        // gives no S line.
        for (const auto& call : fakes_.calls_to(forward_thrust)) {
            std::snprintf(line, sizeof line, "S %08X\n", call.a1);
            cases_ += line;
        }
        cases_ += "P " + std::to_string(fakes_.calls_to(contact_pass).size()) + "\n";
    }

    // Writes the record word by word as raw hex, so floats, flags and packed bytes are all
    // compared as bits and no decimal rounding gets in.
    void dump(char tag) {
        char line[32];
        for (uint32_t off = 0; off < record_words; off += 4) {
            std::snprintf(line, sizeof line, "%c %03X %08X\n", tag, off, read_u32(rdram(), p_ + off));
            cases_ += line;
        }
    }

    // Hands the whole transcript to the Python model in one go, so it is called once after the
    // last case. An empty reply means agreement.
    std::string model_verdict() { return model_output(MODEL_PYTHON, MODEL_SCRIPT, cases_, "skater_motion_cases"); }

    // Only useful after plant_skater, which zeroes the whole record including this field.
    void set_state(int16_t s) { set(rdram(), p_, player::action_state, s); }

    uint32_t p_ = 0;
    float dt_ = 1.0f / 30.0f;
    int16_t option_ = 0;
    uint32_t situation_ = 0;
    std::string cases_;
};

TEST_F(SkaterMotionAgainstModel, EveryStepMatchesTheModelBitForBit) {
    // The speed burst.
    struct Burst {
        const char* what;
        uint8_t control, reverse;
        int16_t drive, option;
        // Goes into extra_effort: 1 stands for a burst that is already in effect when the frame
        // starts.
        int32_t applied;
        // The mark is a time on the game clock, which run sets to 100.0: 99.8 is 0.2 ago and 99.4
        // is 0.6 ago, past the half second. The second value is the impulse left from the earlier
        // frame.
        float mark, last;
        uint32_t situation;
    };
    const Burst bursts[] = {
        {"burst user free puck", control_human, 0, 1, 0, 0, 99.8f, 0.0f, 0},
        {"burst user holding, level option", control_human, 0, 1, 1, 0, 99.8f, 0.0f, 1},
        {"burst computer opponent holds", control_computer, 0, 1, 0, 0, 99.8f, 0.0f, 2},
        {"burst already applied", control_human, 0, 1, 1, 1, 99.9f, 3.0f, 0},
        {"burst backwards", control_human, 1, 1, 1, 0, 99.9f, 0.0f, 0},
        {"burst capped", control_computer, 0, 1, 1, 0, 99.9f, 0.0f, 1},
        {"burst mark older than half a second, undriven", control_human, 0, 0, 0, 1, 99.4f, 3.0f, 0},
        {"burst recent but undriven", control_human, 0, 0, 0, 1, 99.9f, 3.0f, 0},
    };
    for (const Burst& c : bursts) {
        plant_skater(0, 2);
        set(rdram(), p_, player::timed_kind, 1);
        set(rdram(), p_, player::control, c.control);
        set(rdram(), p_, player::reverse, static_cast<int8_t>(c.reverse));
        set(rdram(), p_, player::stick_active, c.drive);
        set(rdram(), p_, player::extra_effort, c.applied);
        set(rdram(), p_, player::burst_mark, c.mark);
        set(rdram(), p_, player::burst_impulse, c.last);
        // Matched by the case's name, so renaming that row would silently drop the override and
        // leave the speed at 12.2.
        if (std::string(c.what) == "burst capped") set(rdram(), p_, player::speed, 60.0f);
        option_ = c.option;
        situation_ = c.situation;
        set_state(19);
        run(c.what);
    }
    // Every row of the state table, for a computer and a user skater, driven and not, both options.
    const int16_t states[] = {0, 1, 2, 86, 3, 4, 91, 5, 8, 10, 11, 13, 18, 19, 24, 29, 34, 36, 37, 40, 47, 50, 123, 51, 52, 65,
                              70, 75, 62, 64, 71, 73, 119, 121, 74, 114, 116, 124, 125, 126, 9, 12, 25, 35, 48, 122, 127, 300};
    // 48 states times 4 variants. Bit 0 of the variant picks the computer skater and the
    // one-timer; bit 1 picks an undriven stick together with option 1, so variant 3 is an undriven
    // computer skater with option 1 and no turn.
    for (int16_t s : states)
        for (int variant = 0; variant < 4; ++variant) {
            plant_skater(0, 2);
            set_state(s);
            set(rdram(), p_, player::control, variant & 1 ? control_computer : control_human);
            set(rdram(), p_, player::stick_active, int16_t(variant & 2 ? 0 : 1));
            option_ = int16_t(variant >> 1);
            set(rdram(), p_, player::next_action, int16_t(variant == 1 ? s + 1 : s));
            set(rdram(), p_, player::one_timer, uint32_t(variant & 1));
            set(rdram(), p_, player::turn_amount, variant == 2 ? -0.4f : variant == 3 ? 0.0f : 0.04f);
            run("state " + std::to_string(s) + " variant " + std::to_string(variant));
        }
    // A slow spin stops the skater; a fast one keeps its velocity.
    for (float speed : {5.9f, 6.0f}) {
        plant_skater(0, 2);
        set_state(6);
        set(rdram(), p_, player::speed, speed);
        set(rdram(), p_, player::turn_amount, 9.0f);
        run("spin at speed " + std::to_string(speed));
    }
    // Side friction bands and the snap of the local side velocity.
    for (float vx : {5.0f, 3.0f, -3.0f, -5.0f, 1.0f, 0.25f, -0.25f, -1.0f, 0.1f, -0.1f, 0.0f}) {
        plant_skater(0, 2);
        set_state(9);
        write_f32(rdram(), p_ + player::local_velocity, vx);
        run("side velocity " + std::to_string(vx));
    }
    // The stop rule at its bounds, and in the air and below the ice.
    // (a negative speed in state 19 makes a backward thrust)
    for (float vz : {7.9f, -7.9f, 8.0f, -8.0f, 0.0f, 3.0f, -3.0f}) {
        // Each velocity runs twice, once with the planted speed of 12.2 and once with -10.0, so
        // both signs of motion meet both signs of thrust.
        for (bool backward : {false, true}) {
            plant_skater(0, 2);
            set_state(19);
            if (backward) set(rdram(), p_, player::speed, -10.0f);
            write_f32(rdram(), p_ + player::local_velocity + 8, vz);
            run("forward velocity " + std::to_string(vz) + (backward ? " against a backward thrust" : ""));
        }
    }
    for (float y : {1.0f, 0.999f, 5.0f, -0.5f}) {
        plant_skater(0, 2);
        set_state(13);
        write_f32(rdram(), p_ + player::body_position + 4, y);
        // A downward speed in every height case: 1.0 and 0.999 lie on either side of one bound,
        // and -0.5 starts below zero.
        write_f32(rdram(), p_ + player::velocity + 4, -3.0f);
        run("height " + std::to_string(y));
    }
    // The 30.0 clamp on x and z, never on y.
    for (float v : {1350.0f, -1350.0f, 899.0f}) {
        // The frame time stays at 1/30, so 1350 covers 45.0 in one frame, beyond the clamp, while
        // 899 covers about 29.97 and stays just inside it.
        plant_skater(0, 2);
        set_state(9);
        write_f32(rdram(), p_ + player::local_velocity, 0.0f);
        write_f32(rdram(), p_ + player::local_velocity + 4, v);
        write_f32(rdram(), p_ + player::local_velocity + 8, v);
        // High enough that a fall of 45.0 in the frame still ends above the ice, at 5.0.
        write_f32(rdram(), p_ + player::body_position + 4, 50.0f);
        run("fast step " + std::to_string(v));
    }
    // The rebuild tick: team 0 slot 2 at 2 and 10, team 1 slot 2 at 7, team 1 slots 3 and 4 never;
    // a skater set aside has no contact pass.
    const struct {
        // The expected ticks fit 5 * team + slot compared with the tick modulo 8. Team 0 slot 2
        // gives 2, which 10 also reaches; team 1 slot 2 gives 7; slots 3 and 4 give 8 and 9, which
        // no remainder equals. Ticks 0 and 1 check that those two do not wrap round.
        uint8_t team, slot;
        uint32_t ticks;
        uint8_t control;
    } ticks[] = {{0, 2, 2, control_human}, {0, 2, 10, control_human}, {1, 2, 7, control_human}, {1, 3, 0, control_human},
                 {1, 4, 1, control_computer}, {0, 4, 4, control_boxed}};
    for (const auto& c : ticks) {
        plant_skater(c.team, c.slot);
        set_state(13);
        set(rdram(), p_, player::control, c.control);
        set(rdram(), match_flow::clock_ticks, c.ticks);
        run("tick " + std::to_string(c.ticks) + " team " + std::to_string(c.team) + " slot " + std::to_string(c.slot));
    }
    // Seeded random frames over the state range.
    std::mt19937 random(0x5CA7E);
    // Takes from the one seeded generator, so adding or removing a draw anywhere in the loop
    // changes all the frames after it.
    auto draw = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
    for (int i = 0; i < 120; ++i) {
        // Comes first in each round because it resets the option, situation and frame time that
        // are drawn further down.
        plant_skater(random() % 2, random() % 5);
        // States 0 to 129, which also takes in numbers absent from the list above.
        set_state(static_cast<int16_t>(random() % 130));
        set(rdram(), p_, player::control, uint8_t(1 + random() % 2));
        set(rdram(), p_, player::stick_active, int16_t(random() % 3 != 0));
        set(rdram(), p_, player::turn_amount, draw(-2.0f, 2.0f));
        set(rdram(), p_, player::timed_kind, int32_t(random() % 2));
        set(rdram(), p_, player::burst_mark, draw(99.3f, 100.0f));
        for (uint32_t k = 0; k < 3; ++k) {
            write_f32(rdram(), p_ + player::velocity + 4 * k, draw(-20.0f, 20.0f));
            write_f32(rdram(), p_ + player::local_velocity + 4 * k, draw(-20.0f, 20.0f));
        }
        // Spans slightly below the ice, on it and above the 1.0 bound, so the frames mix ground
        // and air.
        write_f32(rdram(), p_ + player::body_position + 4, draw(-0.2f, 1.5f));
        set(rdram(), p_, player::speed, draw(0.0f, 40.0f));
        set(rdram(), match_flow::clock_ticks, uint32_t(random()));
        option_ = int16_t(random() % 2);
        situation_ = random() % 3;
        dt_ = draw(0.01f, 0.1f);
        run("random " + std::to_string(i));
    }
    const std::string verdict = model_verdict();
    // The message is cut to the first 6000 characters, since one wrong step can make a great many
    // words differ.
    EXPECT_EQ(verdict, "") << verdict.substr(0, 6000);
}

} // namespace
} // namespace brelk::test::skater_motion_against_model_test
