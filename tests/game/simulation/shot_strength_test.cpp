// Shot strength: the cell value and its fallback, the blocking of the shooting line at its
// edges, the favourite spot codes, the turn value and the charge segments at K1, K3 and K5, and
// the spot value a computer holder asks for.
#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "simulation_fixture.hpp"

extern "C" {
// Checks the four values that make up a shot's strength: the cell value with its bonuses, the turn
// value, the charge and the speed. The strength() helper lays out the arguments, runs
// func_8005D500 and reads the four floats back, while ratings_ and blocker() supply the rated
// bonuses and the opponents. func_8005E888 is tested with the strength routine faked, for the kind
// and hold time it asks for. The last test compares func_8005D500 with model::strength on random
// fixtures, so a rule changed in one has to change in the other.
zirera_func_t func_8005D500, func_8005E888;
}

namespace brelk::test::shot_strength_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::simulation;
using namespace brelk::game::simulation::players;

constexpr uint32_t cell_record = SimulationTest::scratch;
constexpr uint32_t net_record = SimulationTest::scratch + 0x100;
constexpr uint32_t profile_record = SimulationTest::scratch + 0x200;
constexpr uint32_t out = SimulationTest::scratch + 0x300;

class StrengthTest : public SimulationTest {
protected:
    StrengthTest() {
        fake_matrix_maths();
        fake_angle_maths();
        plant_tuning();
        // The speed of kind 51, read back as the fourth value; the 60 below is the speed of kind
        // 65.
        set_tuning(Field<float>{0xFC}, 70.0f);
        set_tuning(Field<float>{0x104}, 60.0f);
        plant_game_value(0x800B4E58, 0.5f);   // K1 of kind 51
        plant_game_value(0x800B4E5C, 1.0f);   // K3
        plant_game_value(0x800B4E60, 0.25f);  // K6
        plant_game_value(0x800B4E98, 0.75f);  // K1 of the other kinds
        plant_game_value(0x800B4E9C, 1.0f);
        plant_game_value(0x800B4EA0, 1.0);
        plant_game_value(0x800B4EA8, 0.1f);
        set(rdram(), rink_geometry, rink::goal_line, 90.0f);
        set(rdram(), rink_geometry, rink::reach_distance, 40.0f);
        set(rdram(), rink_geometry, rink::width, 30.0f);
        set(rdram(), team_table.at(1), team::net, net_record);
        // With the shooter at z 60 the net is 30 away, inside the 20 to 40 range in which the
        // shooting line is tested.
        plant_vec3(net_record + net::front_point, {0.0f, 0.0f, 90.0f});
        // The net faces down the rink: its frame turns the rink half-way round.
        plant_matrix(net_record + net::orientation, {-1, 0, 0, 0, 1, 0, 0, 0, -1});
        p_ = plant_player(0, 2, control_human);
        set(rdram(), p_, player::cell, cell_record);
        set(rdram(), p_, player::profile, profile_record);
        set(rdram(), profile_record, profile::favourite_spot_1, int8_t{0});
        set(rdram(), profile_record, profile::favourite_spot_2, int8_t{0});
        set(rdram(), p_, player::z, 60.0f);
        fakes_.fake(tuning_value, [this](uint8_t*, zirera_context* c) {
            // Ratings are keyed by their offset in the tuning area and looked up at call time, so
            // a test can change them between runs. An offset not in the map rates 0, which keeps
            // bonuses a test does not name out of its sums.
            const auto it = ratings_.find(arg_u32(c, 1) - tuning_area);
            set_float_result(c, it == ratings_.end() ? 0.0f : it->second);
        });
        fakes_.fake(orientation_from_direction, [](uint8_t* r, zirera_context* c) {
            Vec3 d = read_vec3(r, arg_u32(c, 0));
            const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
            d = {d.x / len, d.y / len, d.z / len};
            // The rows are side, up and direction. For a shot straight up the rink, direction (0,
            // 0, 1), the side row is (1, 0, 0), so an opponent at a larger x is on the positive
            // side. A zero direction would divide by zero.
            write_vec3(r, arg_u32(c, 1), {d.z, 0.0f, -d.x});
            write_vec3(r, arg_u32(c, 1) + 12, {0.0f, 1.0f, 0.0f});
            write_vec3(r, arg_u32(c, 1) + 24, d);
        });
    }
    // Runs the strength routine for a kind, turn and hold time; returns the four values.
    std::vector<float> strength(int32_t kind, float turn, float hold) {
        set(rdram(), p_, player::clear_shot, uint8_t{0});
        // The turn belongs in the stack slot at sp+0x0C and the hold time in the one at sp+0x10,
        // and both must be written before the call. The player goes in s6, outside the usual
        // argument registers.
        write_u32(rdram(), static_cast<uint32_t>(ctx()->r29) + 0x0C, float_to_bits(turn));
        write_u32(rdram(), static_cast<uint32_t>(ctx()->r29) + 0x10, float_to_bits(hold));
        Regs{ctx()}.s6() = p_;
        set_arg(ctx(), 0, static_cast<uint32_t>(kind));
        set_arg(ctx(), 1, out);
        set_arg(ctx(), 3, 0xDEADBEEF);  // the turn is not taken from a3
        func_8005D500(rdram(), ctx());
        // In order: the cell value with its bonuses, the turn value, the charge and the speed.
        return {f32(out), f32(out + 4), f32(out + 8), f32(out + 12)};
    }
    bool rated(uint32_t table) const {
        // Searches all recorded lookups, so the calls have to be cleared before the run in
        // question or an earlier run would answer for it.
        for (const auto& call : fakes_.calls_to(tuning_value)) {
            if (call.a1 == tuning_area + table) return true;
        }
        return false;
    }
    uint32_t blocker(uint32_t slot, float x, float z) {
        // Planted as a computer player, which can block; a test that wants another control value
        // sets it afterwards.
        const uint32_t o = plant_player(1, slot, control_computer);
        set(rdram(), o, player::x, x);
        set(rdram(), o, player::z, z);
        return o;
    }

    std::map<uint32_t, float> ratings_;
    uint32_t p_;
};

TEST_F(StrengthTest, TheCellValueAndItsFallback) {
    struct Case {
        int32_t kind;
        // Kind 51 reads +0x08, 53 reads +0x0C, 52 reads +0x10 and 69 reads +0x14, while 65 has no
        // field of its own. A zero falls back to the first non-zero of +0x10, +0x14, +0x08 and
        // +0x0C, and then to 25. So {0, 3, 4, 0} gives 4 for kind 51.
        std::vector<float> cell;  // +0x08, +0x0C, +0x10, +0x14
        float value;
    } cases[] = {
        {51, {7, 0, 0, 0}, 7},     {51, {0, 0, 0, 0}, 25},  {51, {0, 3, 4, 0}, 4},  {53, {1, 2, 3, 4}, 2},
        {65, {1, 2, 0, 0}, 1},     {65, {1, 2, 0, 9}, 9},   {69, {0, 0, 0, -2}, -2}, {52, {0, 0, 5, 0}, 5},
    };
    set(rdram(), p_, player::z, 95.0f);  // no line or spot bonus
    for (const Case& c : cases) {
        for (uint32_t i = 0; i < 4; ++i) write_f32(rdram(), cell_record + 8 + 4 * i, c.cell[i]);
        // A hold of 9 lies past the last charge segment, so these runs vary the first value only.
        EXPECT_EQ(strength(c.kind, 0.0f, 9.0f)[0], c.value) << c.kind;
    }
    // The trailing-team bonus by score, skipped for a negative cell value.
    ratings_[0x5A8 + 28 * 2] = 100.0f;
    set(rdram(), team_table.at(0), team::tuning_flag, uint8_t{1});
    set(rdram(), team_table.at(0), team::score, int16_t{2});
    for (uint32_t i = 0; i < 4; ++i) write_f32(rdram(), cell_record + 8 + 4 * i, 0.0f);
    write_f32(rdram(), cell_record + 0x14, -2.0f);
    // The rating 100 sits in the row for a score of 2, at 28 bytes a row. It would have made this
    // 98, but a negative cell value takes no such bonus.
    EXPECT_EQ(strength(69, 0.0f, 9.0f)[0], -2.0f);
    write_f32(rdram(), cell_record + 0x14, 2.0f);
    EXPECT_EQ(strength(69, 0.0f, 9.0f)[0], 102.0f);
    set(rdram(), team_table.at(0), team::score, int16_t{3});
    // The bonus ends at a score of 3, so the value is the bare 2 again.
    EXPECT_EQ(strength(69, 0.0f, 9.0f)[0], 2.0f);
}

TEST_F(StrengthTest, AnOpponentInTheConeBlocksTheShootingLine) {
    ratings_[0x7D8] = 0.5f;   // cone factor r: 15 r = 7.5 to the side, 8 r = 4.0 behind
    ratings_[0x1F0] = 50.0f;  // the clear-line bonus
    write_f32(rdram(), cell_record + 8, 1.0f);
    struct Case {
        // The far limit lies slightly beyond the net: the square of along may reach 30 x 30 + 9 =
        // 909. 30.1 squared is 906.01 and blocks, 30.2 squared is 912.04 and does not.
        float side, along;  // from the shooter, in the frame toward the net (30 away)
        bool blocks;
    } cases[] = {
        {7.5f, 10.0f, true},   {7.51f, 10.0f, false}, {-7.5f, 10.0f, true}, {0.0f, -4.0f, true},
        {0.0f, -4.01f, false}, {0.0f, 30.1f, true},   {0.0f, 30.2f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.side << ", " << c.along);
        // Empties all five opposing slots first, so the skater planted in slot 3 is the only one
        // that can block.
        for (uint32_t s = 0; s < 5; ++s) plant_player(1, s, control_none);
        blocker(3, c.side, 60.0f + c.along);
        const auto q = strength(51, 0.0f, 9.0f);
        EXPECT_EQ(get(rdram(), p_, player::clear_shot), c.blocks ? 0 : 1);
        // 1 is the cell value, and a clear line adds the rated 50.
        EXPECT_EQ(q[0], c.blocks ? 1.0f : 51.0f);
    }
    // A set-aside skater never blocks.
    for (uint32_t s = 0; s < 5; ++s) plant_player(1, s, control_none);
    set(rdram(), blocker(1, 0.0f, 70.0f), player::control, control_boxed);
    strength(51, 0.0f, 9.0f);
    EXPECT_EQ(get(rdram(), p_, player::clear_shot), 1);
    // Too near the goal line, nearer than 20 to the net or farther than R: no test, no flag.
    for (const float z : {80.1f, 70.1f, 49.9f, 70.0f, 50.0f}) {
        set(rdram(), p_, player::z, z);
        strength(51, 0.0f, 9.0f);
        // With the net at 90, the z values 70 and 50 are exactly 20 and 40 away, and both ends
        // count. 80.1 is less than 10 from the goal line, 70.1 is 19.9 from the net and 49.9 is
        // 40.1 from it.
        EXPECT_EQ(get(rdram(), p_, player::clear_shot), z == 70.0f || z == 50.0f ? 1 : 0) << z;
    }
}

TEST_F(StrengthTest, FavouriteSpotCodes) {
    ratings_[0x35C] = 1000.0f;
    ratings_[0x378] = 2000.0f;
    write_f32(rdram(), cell_record + 8, 1.0f);
    struct Case {
        float x, z;
        // Codes 1 to 3 lie up to 20 from the goal line, codes 4 to 6 up to 40, and both limits
        // belong to the nearer row. The net's frame reverses x, so x 6 gives the first code of a
        // row and x -6 the third; 5 and -5 still count as the middle.
        int8_t spot;  // -1: no spot
    } cases[] = {
        {0, 80, 2},  {6, 80, 1},   {-6, 80, 3},  {5, 80, 2},   {-5, 80, 2}, {-5.1f, 80, 3},
        {0, 70, 2},  {0, 69.9f, 5}, {6, 60, 4},  {-6, 50, 6},  {0, 49.9f, -1}, {0, 90.5f, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.z);
        set(rdram(), p_, player::x, c.x);
        set(rdram(), p_, player::z, c.z);
        for (int8_t fav = 1; fav <= 6; ++fav) {
            set(rdram(), profile_record, profile::favourite_spot_1, fav);
            set(rdram(), profile_record, profile::favourite_spot_2, fav);
            const float q = strength(51, 0.0f, 9.0f)[0];
            // Both favourites hold the same code, yet only the first one's 1000 is added. A match
            // on the first keeps the second from counting, or the value would be 3001.
            EXPECT_EQ(q, fav == c.spot ? 1001.0f : 1.0f) << int(fav);
        }
    }
    // The second favourite counts when the first does not match.
    set(rdram(), p_, player::x, 0.0f);
    set(rdram(), p_, player::z, 80.0f);
    set(rdram(), profile_record, profile::favourite_spot_1, int8_t{1});
    set(rdram(), profile_record, profile::favourite_spot_2, int8_t{2});
    EXPECT_EQ(strength(51, 0.0f, 9.0f)[0], 2001.0f);
}

TEST_F(StrengthTest, TurnAndChargeValues) {
    ratings_[0x228] = 4.0f;
    ratings_[0x2B4] = 1.0f;
    ratings_[0x2D0] = 2.0f;
    // Turn: g cos 2a, a turn past the limit replaced by the fixed one.
    EXPECT_NEAR(strength(51, 0.3f, 9.0f)[1], 4.0f * std::cos(0.6f), 1e-5f);
    EXPECT_NEAR(strength(51, -0.3f, 9.0f)[1], 4.0f * std::cos(0.6f), 1e-5f);
    // The turn 1.2 is past the limit of 1.0, so 0.1 takes its place and the cosine is that of 0.2.
    EXPECT_NEAR(strength(51, -1.2f, 9.0f)[1], 4.0f * std::cos(0.2f), 1e-5f);
    // Charge of kind 51: K1 0.5, K2 6, K3 1.0, K4 2, K5 5, K6 0.25.
    struct Case {
        float hold;
        // Up to K1 the charge is (K2 x (K1 - hold)) squared, so 0.25 gives 1.5 x 1.5 = 2.25. Up to
        // K3 it is 2 x (K4 x (hold - K1)) squared, reaching 2 at 1.0. From there it falls in a
        // straight line, to 1 at 3.0 and 0 at 5.0.
        float charge;
        uint32_t table;  // 0: none read
    } cases[] = {
        {0.25f, 2.25f, 0x2B4}, {0.5f, 0.0f, 0x2B4}, {0.75f, 2.0f * 0.25f, 0x2D0}, {1.0f, 2.0f, 0x2D0},
        {3.0f, 2.0f * 0.5f, 0x2D0}, {5.0f, 0.0f, 0x2D0}, {5.01f, 0.0f, 0},
    };
    for (const Case& c : cases) {
        fakes_.clear_calls();
        const auto q = strength(51, 0.0f, c.hold);
        EXPECT_FLOAT_EQ(q[2], c.charge) << c.hold;
        // A charge of 0 can come from either rating or from none, so the lookups show which
        // segment was taken.
        EXPECT_EQ(rated(0x2B4), c.table == 0x2B4) << c.hold;
        EXPECT_EQ(rated(0x2D0), c.table == 0x2D0) << c.hold;
        EXPECT_EQ(q[3], 70.0f);
    }
    // Another kind: K1 0.75, K2 6, K3 0.5 (below K1), K5 2, K6 1.0, and its speed.
    const auto q = strength(65, 0.0f, 1.5f);
    // With K3 below K1 the middle segment can never be reached, so a hold of 1.5 goes straight to
    // the falling line: 2 x (1.5 - 1.0) = 1.
    EXPECT_FLOAT_EQ(q[2], 2.0f * 1.0f * ((2.0f - 0.5f) - (1.5f - 0.5f)));
    EXPECT_EQ(q[3], 60.0f);
}

TEST_F(StrengthTest, TheHoldersSpotValueUsesTheCellsKindAndDuration) {
    plant_game_value(0x800B4F38, 0.7f);
    plant_game_value(0x800B4F48, 0.9f);
    plant_game_value(0x800B4F3C, 0.8f);
    struct Case {
        // The cases combine bits to show which one wins: 1 over 4, 4 over 2 and 2 over 8. With no
        // bit set the kind is 51.
        uint32_t bits;
        int32_t kind;
        float hold;
    } cases[] = {{0, 51, 0.7f}, {1 | 4, 51, 0.7f}, {4 | 2, 52, 0.5f}, {2 | 8, 54, 0.8f}, {8, 53, 0.9f}};
    for (const Case& c : cases) {
        fakes_.clear_calls();
        set(rdram(), cell_record, rink_cell::flags, c.bits);
        // Starts at 1 so that the zero checked below must have been passed by the caller.
        uint32_t turn_bits = 1;
        fakes_.fake(shot_strength, [&turn_bits](uint8_t* r, zirera_context* c) {
            turn_bits = stack_arg(r, c, 3);  // the caller's sp+0x0C
            write_f32(r, arg_u32(c, 1), 12.5f);
        });
        set_arg(ctx(), 0, p_);
        func_8005E888(rdram(), ctx());
        // The spot value is the first of the four strength floats, unchanged.
        EXPECT_EQ(float_result(ctx()), 12.5f);
        const auto call = fakes_.calls_to(shot_strength)[0];
        EXPECT_EQ(call.a0, static_cast<uint32_t>(c.kind));
        EXPECT_EQ(call.s[6], p_);
        EXPECT_EQ(turn_bits, float_to_bits(0.0f));
        EXPECT_EQ(call.arg(4), float_to_bits(c.hold));
    }
}

// A second derivation of the strength from its rules, kept to plain values, against the routine
// on random fixtures: shooters anywhere in the attacking half, opponents around the line to the
// net, every kind, turns and hold times across the charge segments.
namespace model {

struct Fixture {
    int32_t kind;
    float turn, hold;
    float x, z;
    float cell[4];  // +0x08, +0x0C, +0x10, +0x14
    bool own_flag, other_flag, scoring;
    int16_t score;
    int8_t fav1, fav2;
    float ox[5], oz[5];
    uint8_t control[5];
};

struct Result {
    float q[4];
    bool clear;
};

// The kinds' curves as the rules give them, with the game data of the fixture above.
struct Curve {
    float k1, k2, k3, k4, k5, k6;
    // Index 2 stands for +0x10 and index 3 for +0x14. With -1 the value starts at 0 and so goes
    // through the fallback.
    int cell;  // index into Fixture::cell, -1 none
    float speed;
};
Curve curve(int32_t kind) {
    switch (kind) {
    case 51: return {0.5f, 6, 1.0f, 2, 5, 0.25f, 0, 70};
    case 52: case 55: return {0, 6, 0.5f, 3, 2, 0, 2, 60};
    case 53: return {0, 15, 0, 10, 1, 0, 1, 0};
    case 54: return {0, 6, 0, 2, 5, 0, 1, 0};
    case 66: case 68: return {0, 6, 0, 2, 5, 0, 3, 0};
    case 69: case 70: return {0, 6, 0.5f, 3, 2, 0, 3, 60};
    // Kinds 65 and 67 of the random run end up here. K3 is below K1, so these kinds have no rising
    // middle segment.
    default: return {0.75f, 6, 0.5f, 3, 2, 1.0f, -1, 60};
    }
}

Result strength(const Fixture& f, const std::map<uint32_t, float>& rating) {
    auto r = [&](uint32_t t) {
        const auto it = rating.find(t);
        return it == rating.end() ? 0.0f : it->second;
    };
    const Curve c = curve(f.kind);
    // Starts at zero and not clear, so a hold past K5 leaves the charge at 0 and a line that is
    // not tested leaves the flag down.
    Result out{};
    float v = c.cell >= 0 ? f.cell[c.cell] : 0.0f;
    if (v == 0.0f) {
        v = 25.0f;
        for (const int i : {2, 3, 0, 1}) {
            if (f.cell[i] != 0.0f) {
                v = f.cell[i];
                break;
            }
        }
    }
    float acc = v;
    // The test uses the bare cell value before any bonus. The score must not be negative, as it
    // selects a row of 28 bytes.
    if (v >= 0.0f && f.own_flag && !f.other_flag && f.score < 3) acc += r(0x5A8 + 28 * f.score);
    acc += r(0x148);
    if (f.scoring) acc += r(0x1B8);
    const float cone = r(0x7D8);
    if (f.z <= 80.0f) {
        const float dx = -f.x, dz = 90.0f - f.z;
        const float d2 = dx * dx + dz * dz;
        // Compares squares, 20 x 20 and 40 x 40, so the root is taken only for a line that is
        // tested.
        if (d2 >= 400.0f && d2 <= 1600.0f) {
            const float len = std::sqrt(d2);
            const float fx = dx / len, fz = dz / len;
            bool blocked = false;
            for (int s = 0; s < 5; ++s) {
                if (f.control[s] == 0 || f.control[s] == 5) continue;
                const float ex = f.ox[s] - f.x, ez = f.oz[s] - f.z;
                // Splits the offset to the opponent into a part across the shot and a part along
                // it. For a shot straight up the rink, fx 0 and fz 1, they are simply ex and ez.
                const float side = fz * ex - fx * ez, along = fx * ex + fz * ez;
                // With a cone of 0.5 this allows 7.5 to either side and 4 behind the shooter. The
                // 9 added to the squared distance reaches slightly past the net.
                if (std::fabs(side) <= 15.0f * cone && along * along <= d2 + 9.0f && along >= -8.0f * cone) blocked = true;
            }
            if (!blocked) {
                out.clear = true;
                acc += r(0x1F0);
            }
        }
    }
    int spot = -1;
    if (std::fabs(f.z) <= 90.0f && 90.0f - f.z <= 40.0f) {
        const float lx = -f.x;
        // x is negated to match the net's frame. At x 6 and z 60 the distance is 30 and lx is -6,
        // so the code is 3 + 1 = 4.
        spot = (90.0f - f.z > 20.0f ? 3 : 0) + (lx < -5.0f ? 1 : (lx <= 5.0f ? 2 : 3));
    }
    // Codes start at 1 and no spot is -1, so a favourite of 0 matches nothing.
    if (spot == f.fav1) {
        acc += r(0x35C);
    } else if (spot == f.fav2) {
        acc += r(0x378);
    }
    out.q[0] = acc;
    const float a = std::fabs(f.turn) > 1.0f ? 0.1f : std::fabs(f.turn);
    out.q[1] = r(0x228) * std::cos(2.0f * a);
    const float m = f.hold;
    // The order of these tests matters: where K3 lies below K1 the second one cannot hold, and a
    // hold past K1 falls to the third.
    if (m <= c.k1) {
        out.q[2] = r(0x2B4) * (c.k2 * (c.k1 - m)) * (c.k2 * (c.k1 - m));
    } else if (m <= c.k3) {
        out.q[2] = r(0x2D0) * ((m - c.k1) * c.k4) * ((m - c.k1) * c.k4);
    } else if (m <= c.k5) {
        out.q[2] = r(0x2D0) * c.k6 * ((c.k5 - c.k3) - (m - c.k3));
    }
    out.q[3] = c.speed;
    return out;
}

} // namespace model

TEST_F(StrengthTest, AgreesWithASecondDerivationOnRandomFixtures) {
    // The fixed seed gives the same fixtures on each run with the same standard library, so the
    // number in a failure message can be found again.
    std::mt19937 engine(20261215);
    auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(engine); };
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(engine); };
    for (const uint32_t t : {0x148u, 0x1B8u, 0x7D8u, 0x1F0u, 0x35Cu, 0x378u, 0x228u, 0x2B4u, 0x2D0u, 0x5A8u, 0x5C4u, 0x5E0u}) {
        ratings_[t] = uniform(0.25f, 4.0f);
    }
    const int32_t kinds[] = {51, 52, 55, 65, 67, 69, 70};
    for (int n = 0; n < 300; ++n) {
        model::Fixture f{};
        f.kind = kinds[pick(7)];
        f.turn = uniform(-1.5f, 1.5f);
        f.hold = uniform(0.0f, 6.0f);
        f.x = uniform(-15.0f, 15.0f);
        // Runs from 60 short of the goal line to 5 past it, which covers shooters too far for the
        // line test, inside its range and too near.
        f.z = uniform(30.0f, 95.0f);
        // About one field in three is zero, so that the fallback is used often and not only for
        // the kinds without a field.
        for (float& v : f.cell) v = pick(3) == 0 ? 0.0f : uniform(-5.0f, 30.0f);
        f.own_flag = pick(2) != 0;
        f.other_flag = pick(2) != 0;
        f.scoring = pick(2) != 0;
        // Scores 0 to 4 fall on both sides of the limit of 3 for the score bonus.
        f.score = static_cast<int16_t>(pick(5));
        f.fav1 = static_cast<int8_t>(pick(7));
        f.fav2 = static_cast<int8_t>(pick(7));
        for (int s = 0; s < 5; ++s) {
            f.ox[s] = uniform(-12.0f, 12.0f);
            // Starts 10 behind the shooter, so the rear limit of the cone is tried as well as the
            // line ahead.
            f.oz[s] = uniform(f.z - 10.0f, 95.0f);
            f.control[s] = static_cast<uint8_t>(pick(6));
        }
        for (uint32_t i = 0; i < 4; ++i) write_f32(rdram(), cell_record + 8 + 4 * i, f.cell[i]);
        set(rdram(), p_, player::x, f.x);
        set(rdram(), p_, player::z, f.z);
        set(rdram(), team_table.at(0), team::tuning_flag, uint8_t{f.own_flag});
        set(rdram(), team_table.at(1), team::tuning_flag, uint8_t{f.other_flag});
        set(rdram(), team_table.at(0), team::score, f.score);
        set(rdram(), puck, puck_record::flags, f.scoring ? puck_scoring_shot : 0u);
        set(rdram(), profile_record, profile::favourite_spot_1, f.fav1);
        set(rdram(), profile_record, profile::favourite_spot_2, f.fav2);
        for (uint32_t s = 0; s < 5; ++s) {
            // blocker() plants a computer player, so the drawn control value has to be written
            // after it.
            const uint32_t o = blocker(s, f.ox[s], f.oz[s]);
            set(rdram(), o, player::control, f.control[s]);
        }
        const auto q = strength(f.kind, f.turn, f.hold);
        const model::Result expected = model::strength(f, ratings_);
        SCOPED_TRACE(testing::Message() << "fixture " << n << " kind " << f.kind << " at " << f.x << ", " << f.z);
        // The tolerance grows with the value, about 0.1 for a value of 100, since the two sides
        // may round their float sums differently.
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(q[i], expected.q[i], 1e-3f * (1.0f + std::fabs(expected.q[i]))) << i;
        EXPECT_EQ(get(rdram(), p_, player::clear_shot), expected.clear ? 1 : 0);
    }
}

} // namespace
} // namespace brelk::test::shot_strength_test
