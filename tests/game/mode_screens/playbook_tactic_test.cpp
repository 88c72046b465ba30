// The play-book tactic on a tiny synthetic play table: chains and candidates, weights, the
// situation mask, the weighted draw, kept and reset orders, chain advance, lateral swaps, the
// puck carrier, the order routines and the cases patched plays can make.
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <vector>

#include "team_ai_fixture.hpp"

extern "C" {
zirera_func_t func_8004BD60, func_8004BE34, func_8004C158, func_8004C24C, func_8004C4C8, func_8004C61C, func_8004C928,
    func_8004CB94, func_8004CE74;
}

namespace brelk::test::playbook_tactic_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::mode_screens;

constexpr uint32_t puck_look_ahead = 0x800AF9A0;
constexpr uint32_t lowest_play_cost = 0x800AF998;
constexpr uint32_t off_side_depth = 0x800AF99C;
constexpr uint32_t order_approach_b = 0x800AF9A8;
constexpr uint32_t empty_order = 0x8004C4C0;

// The number in the low bits is the count of skaters the play is for; the situation masks below
// carry it the same way, as in 0x225 for five and 0x223 for three.
constexpr uint32_t attack5 = mask_always | mask_attacking | 5;

// One assignment as it lies in the chain: six signed bytes. Position -1 marks a waypoint, a
// further box for the skater of the record before it; x0, z0 and x1, z1 are opposite corners of
// the box in the team's frame.
struct Record {
    int8_t position, order;
    int8_t x0, z0, x1, z1;
};

class PlaybookTest : public TeamAiTest {
protected:
    static constexpr uint32_t chains = scratch + 0x1000;
    static constexpr uint32_t cover_boxes = scratch + 0x3000;

    PlaybookTest() {
        // The planted numbers return in the expectations: a lowest cost of 0.5 makes the best
        // weight 5 / 0.5 = 10, 0.3 is the depth fraction used when the puck is on the far side,
        // and 1.25 comes back as a field of a new order.
        plant_game_value(lowest_play_cost, 0.5f);
        plant_game_value(off_side_depth, 0.3f);
        plant_game_value(order_approach_b, 1.25f);
        // This value is a double, unlike the floats above, so the literal has no f suffix; its
        // eight bytes end where order_approach_b begins.
        plant_game_value(puck_look_ahead, 0.5);
        // Neighbours: the slot below at smaller x, the slot above at larger x.
        for (uint32_t k = 0; k < 5; ++k) {
            const std::vector<uint8_t> entry{static_cast<uint8_t>(k == 0 ? -1 : static_cast<int>(k) - 1),
                                             static_cast<uint8_t>(k == 4 ? -1 : static_cast<int>(k) + 1), 0xFF, 0xFF};
            plant_game_data(neighbour_table_large + 4 * k, entry);
            plant_game_data(neighbour_table_small + 4 * k, entry);
        }
        // The index in this list is a record's order number, so orders 0 and 1 reach the two
        // routines tested further down, and 6 is the first number past the table.
        const uint32_t routines[] = {follow_puck_order, cover_neighbours_order, empty_order, 0x8004CB7C, 0x8004CB84, 0x8004CB8C};
        for (uint32_t n = 0; n < 6; ++n) plant_game_value(order_routines.at(n), routines[n]);
        set(rdram(), kernel::frame_time, 0.1f);
        set(rdram(), match_flow::match_state, match_flow::match::mode, int16_t{0});
    }

    // A chain of records followed by filler records that open no position the tests use.
    uint32_t plant_chain(uint32_t n, const std::vector<Record>& records) {
        const uint32_t a = chains + 0x100 * n;
        uint32_t r = a;
        for (const auto& rec : records) {
            plant(r, {static_cast<uint8_t>(rec.position), static_cast<uint8_t>(rec.order), static_cast<uint8_t>(rec.x0),
                      static_cast<uint8_t>(rec.z0), static_cast<uint8_t>(rec.x1), static_cast<uint8_t>(rec.z1)});
            r += assignment_size;
        }
        // The chain has no end mark, so eight records of position 9 keep a lookup that walks past
        // the real ones on planted memory. Position 9 matches no slot and is no waypoint, so
        // nothing follows the last real record for its skater.
        for (int i = 0; i < 8; ++i, r += assignment_size) plant(r, {9, 0, 0, 0, 0, 0});
        return a;
    }
    uint32_t play_entry(uint32_t i) const { return play_table + play_size * i; }
    void plant_play(uint32_t i, uint32_t mask, uint32_t chain) {
        plant_game_value(play_entry(i), mask);
        plant_game_value(play_entry(i) + 4, cover_boxes + 0x20 * i);
        plant_game_value(play_entry(i) + 8, chain);
    }
    uint32_t record(uint32_t chain, uint32_t i) const { return chain + assignment_size * i; }

    // The standard chain: position 0 with a waypoint, then positions 1 to 4; boxes in the team
    // frame, every slot in its own lane.
    uint32_t standard_chain(uint32_t n, int8_t order = 2) {
        // The waypoint at index 1 shifts the others: position 0 is record 0, and positions 1 to 4
        // are records 2 to 5.
        return plant_chain(n, {{0, order, -40, -30, -20, 0},
                               {-1, order, -40, 0, -20, 30},
                               {1, order, -20, -30, 0, 0},
                               {2, order, 0, -30, 20, 0},
                               {3, order, 20, -30, 40, 0},
                               {4, order, -10, -60, 10, -30}});
    }

    void unit(uint32_t t, uint32_t k, uint32_t p, uint32_t rec, uint8_t mirrored = 0, uint32_t boxes = 0) {
        const uint32_t s = slot(t, k);
        set(rdram(), s, unit_slot::player, p);
        set(rdram(), s, unit_slot::assignment, rec);
        set(rdram(), s, unit_slot::cover_boxes, boxes);
        set(rdram(), s, unit_slot::mirrored, mirrored);
    }
    // Humans in every slot, predicted in their lanes so that nobody crosses.
    void humans_in_lanes(uint32_t t) {
        // The lanes run -30, -10, 10, 30, 50, rising with the slot as in the neighbour table.
        // Humans hold slots but take no orders, so they draw no random numbers and their order
        // fields keep what the planning step left.
        for (uint32_t i = 0; i < 5; ++i) {
            set_control(player(t, i), players::control_human);
            predict(t, i, -30.0f + 20.0f * static_cast<float>(i), -10.0f);
        }
    }
    // With the mask of the current situation and a timer far above the 0.1 frame time, the tactic
    // has no reason to draw a new play, which lets a test look at orders and swaps alone. The
    // caller must place the puck so that the situation gives this mask.
    void keep_play(uint32_t t, uint32_t mask) {
        set(rdram(), team(t), team_ai::play_mask, mask);
        set(rdram(), play_timer, 10.0f);
    }
    void run(uint32_t t) {
        set_arg(ctx(), 0, t);
        func_8004CE74(rdram(), ctx());
    }
};

// The count n leaves out waypoints, and mirroring changes the wanted position before the search.
// With five, 0 becomes 2, 1 becomes 3 and 4 stays; with four, 0 becomes 4, 2 and 4 become 0, and 3
// becomes 1. So for n = 4, k = 3 the search is for position 1, found at index 2. A position that
// is not found gives a null address.
TEST_F(PlaybookTest, FindsAPositionsRecordAmongTheCountedRecords) {
    const uint32_t c = plant_chain(0, {{0, 2, 0, 0, 0, 0},
                                       {-1, 0, 0, 0, 0, 0},
                                       {1, 1, 0, 0, 0, 0},
                                       {4, 3, 0, 0, 0, 0},
                                       {2, 0, 0, 0, 0, 0},
                                       {3, 0, 0, 0, 0, 0}});
    struct Case {
        const char* what;
        uint32_t n, k, mirrored;
        int record;  // index in the chain, -1 none
    } cases[] = {
        {"first record", 5, 0, 0, 0},
        {"a waypoint is passed without counting", 5, 1, 0, 2},
        {"fourth counted record", 5, 2, 0, 4},
        {"not within three counted records", 3, 2, 0, -1},
        {"the count is raised to three", 1, 4, 0, 3},
        {"mirrored with four: 0 becomes 4", 4, 0, 1, 3},
        {"mirrored with four: 4 becomes 0", 4, 4, 1, 0},
        {"mirrored with four: 2 becomes 0", 4, 2, 1, 0},
        {"mirrored with four: 3 becomes 1", 4, 3, 1, 2},
        {"mirrored with five: 0 becomes 2", 5, 0, 1, 4},
        {"mirrored with five: 4 stays", 5, 4, 1, 3},
        {"mirrored with five: 1 becomes 3", 5, 1, 1, 5},
        {"mirrored with three: 0 becomes 2, beyond the count", 3, 0, 1, -1},
    };
    for (const auto& cs : cases) {
        set_arg(ctx(), 0, c);
        set_arg(ctx(), 1, cs.n);
        set_arg(ctx(), 2, cs.k);
        set_arg(ctx(), 3, cs.mirrored);
        func_8004BD60(rdram(), ctx());
        EXPECT_EQ(result_u32(ctx()), cs.record < 0 ? 0u : record(c, static_cast<uint32_t>(cs.record))) << cs.what;
    }
}

// A play must hold the situation's bits and the same skater number; a further transition bit does
// no harm, as play 1 shows. The large rink bit has to agree, so play 3 drops out. Play 2 is for
// four skaters and play 4 lacks the attacking bit.
TEST_F(PlaybookTest, CandidatesAreTheMatchingPlaysAndMirrorablePlaysTwice) {
    plant_play(0, attack5, 0x80441000u);
    plant_play(1, mask_mirrorable | mask_transition | attack5, 0x80441100u);
    plant_play(2, mask_always | mask_attacking | 4, 0);
    plant_play(3, attack5 | mask_large_rink, 0);
    plant_play(4, mask_always | 5, 0);
    const uint32_t pool = scratch + 0x8000;
    // The builder takes its list entries from this pool, so the pool has to be set up first; its
    // first word then heads the list.
    call_with(rdram(), ctx(), kernel::init_pool, pool, 0x400u, 16u, 4u);
    set_arg(ctx(), 0, pool);
    set_arg(ctx(), 1, play_table);
    set_arg(ctx(), 2, play_count);
    set_arg(ctx(), 3, attack5);
    func_8004C158(rdram(), ctx());
    std::vector<std::pair<uint32_t, uint32_t>> list;
    for (uint32_t c = read_u32(rdram(), pool); c != 0; c = get(rdram(), c, play_candidate::next)) {
        list.emplace_back(get(rdram(), c, play_candidate::play), get(rdram(), c, play_candidate::mirrored));
    }
    EXPECT_EQ(list, (std::vector<std::pair<uint32_t, uint32_t>>{{play_entry(0), 0}, {play_entry(1), 0}, {play_entry(1), 1}}));
}

// The box is x -20 to 10, z -30 to 10. Fractions 0.25 and 0.5 give -20 + 7.5 = -12.5 and -30 + 20
// = -10. Mirroring first turns the x range into -10 to 20, giving -2.5, and for team 1 both signs
// are then flipped. The y of the output must be written as 0 over the planted 9.
TEST_F(PlaybookTest, PointInBoxTakesFractionsMirrorsAndTurnsTeamOneIntoTheWorld) {
    struct Case {
        const char* what;
        float fx, fz;
        uint32_t mirrored, t;
        Point3 out;
    } cases[] = {
        {"quarter across, half down", 0.25f, 0.5f, 0, 0, {-12.5f, 0.0f, -10.0f}},
        {"mirrored box from -10 to 20", 0.25f, 0.5f, 1, 0, {-2.5f, 0.0f, -10.0f}},
        {"team 1 in world coordinates", 0.25f, 0.5f, 1, 1, {2.5f, 0.0f, 10.0f}},
        {"fractions are not clamped", 1.5f, -0.5f, 0, 0, {25.0f, 0.0f, -50.0f}},
    };
    const uint32_t box = scratch, out = scratch + 0x10;
    plant_box(box, -20, -30, 10, 10);
    for (const auto& c : cases) {
        plant_point(out, {9.0f, 9.0f, 9.0f});
        // Arguments five and six go on the stack at offsets 0x10 and 0x14, behind the 16 bytes the
        // MIPS convention keeps for the four register arguments.
        const uint32_t sp = static_cast<uint32_t>(ctx()->r29);
        plant_word(sp + 0x10, c.mirrored);
        plant_word(sp + 0x14, c.t);
        set_arg(ctx(), 0, box);
        set_arg(ctx(), 1, float_to_bits(c.fx));
        set_arg(ctx(), 2, float_to_bits(c.fz));
        set_arg(ctx(), 3, out);
        func_8004C4C8(rdram(), ctx());
        expect_point(point(out), c.out, c.what);
    }
}

// Costs are squared distances to box centres, here (-5, -20) and (5, -20), plus for the puck role
// the squared distance to the puck less 4. In the first case skater 0 adds 4 and skater 1 adds 9
// and 289 - 4 = 285, together 298. A human's 4 counts as 32, giving 326. With the puck held by
// skater 1 the puck part falls away, leaving 13, and the weight is doubled.
TEST_F(PlaybookTest, WeightIsPlayersOverTheCostOfThePlay) {
    const uint32_t c = plant_chain(0, {{0, 2, -10, -30, 0, -10}, {1, 1, 0, -30, 10, -10}});
    plant_play(0, attack5, c);
    for (uint32_t t = 0; t < 2; ++t)
        for (uint32_t i = 3; i < 5; ++i) set_control(player(t, i), players::control_none);
    struct Case {
        const char* what;
        uint32_t t;
        uint8_t control0;
        Point3 p0, p1, puck;  // predictions (x, -, z) and the world puck
        int holder;           // skater index of team t, -1 loose
        float weight;
    } cases[] = {
        // Skater 0 costs 4, skater 1 has the puck role: 17^2 - 4 from the puck and 9 from its box;
        // skater 2 plays position 2, which this play has no record for.
        {"box and puck distances", 0, 2, {-5, 0, -18}, {5, 0, -17}, {5, 0, 0}, -1, 5.0f / 298.0f},
        {"a human's distance counts eight times", 0, 1, {-5, 0, -18}, {5, 0, -17}, {5, 0, 0}, -1, 5.0f / 326.0f},
        {"the puck role holding the puck doubles", 0, 2, {-5, 0, -18}, {5, 0, -17}, {5, 0, 0}, 1, 5.0f / 13.0f * 2.0f},
        {"another holder halves", 0, 2, {-5, 0, -18}, {5, 0, -17}, {5, 0, 0}, 0, 5.0f / 298.0f * 0.5f},
        {"a perfect fit is raised to the lowest cost", 0, 2, {-5, 0, -20}, {5, 0, -20}, {5, 0, -20}, -1, 10.0f},
        {"team 1 takes the puck into its frame", 1, 2, {-5, 0, -18}, {5, 0, -17}, {-5, 0, 0}, -1, 5.0f / 298.0f},
    };
    for (const auto& cs : cases) {
        set_control(player(cs.t, 0), cs.control0);
        predict(cs.t, 0, cs.p0.x, cs.p0.z);
        predict(cs.t, 1, cs.p1.x, cs.p1.z);
        predict(cs.t, 2, 0.0f, 0.0f);
        puck_at(cs.puck.x, cs.puck.z, cs.holder < 0 ? 0u : player(cs.t, static_cast<uint32_t>(cs.holder)));
        set_arg(ctx(), 0, play_entry(0));
        set_arg(ctx(), 1, cs.t);
        set_arg(ctx(), 2, 0);
        func_8004BE34(rdram(), ctx());
        EXPECT_FLOAT_EQ(float_result(ctx()), cs.weight) << cs.what;
    }
}

TEST_F(PlaybookTest, DefendingSupportNeedsAFreeSkaterBetweenPuckAndZoneLine) {
    // A supporting skater's depth must lie strictly between -50, the puck's -40 less 10, and the
    // zone line at 25. The others wait at -60, outside that range, so skater 3 alone decides the
    // result.
    puck_at(0.0f, -40.0f);
    for (uint32_t i = 0; i < 5; ++i) predict(0, i, 0.0f, -60.0f);
    struct Case {
        const char* what;
        float z;
        uint8_t flags, control;
        uint32_t result;
    } cases[] = {
        {"free between", -45.0f, 0, 2, 1},
        {"closely marked", -45.0f, closely_marked, 2, 0},
        {"on the puck's depth less 10", -50.0f, 0, 2, 0},
        {"on the zone line", 25.0f, 0, 2, 0},
        {"set aside", -45.0f, 0, players::control_boxed, 0},
    };
    for (const auto& c : cases) {
        predict(0, 3, 0.0f, c.z);
        set(rdram(), player(0, 3), ai_player::flags, c.flags);
        set_control(player(0, 3), c.control);
        set_arg(ctx(), 0, 0);
        func_8004C24C(rdram(), ctx());
        EXPECT_EQ(result_u32(ctx()), c.result) << c.what;
    }
}

// A marker counts as close when it is less than 15 to the side and between 10 behind and 25 in
// front, edges excluded. Skater 2 is predicted at the origin and the other opponents at (100,
// 100), so the result depends on opponent 3, whose marked_player points to skater 2.
TEST_F(PlaybookTest, FlagsMarkCloseMarkersAndSkatersInsideTheirBoxes) {
    fakes_.fake(simulation::fill_separation);
    const uint32_t c = standard_chain(0);
    for (uint32_t i = 0; i < 5; ++i) {
        predict(0, i, 0.0f, 0.0f);
        predict(1, i, 100.0f, 100.0f);
    }
    struct Case {
        const char* what;
        Point3 opponent;  // prediction of the marking opponent in team 0's frame
        bool marked;
    } cases[] = {
        {"inside the window", {14.0f, 0.0f, 24.0f}, true},
        {"on the side edge", {15.0f, 0.0f, 0.0f}, false},
        {"on the back edge", {0.0f, 0.0f, -10.0f}, false},
        {"on the front edge", {0.0f, 0.0f, 25.0f}, false},
    };
    // The flags start as 0x23 with both bits set. A marker in the window leaves them so, and one
    // outside clears bit 0 alone, giving 0x22; the 0x20 bit has to survive.
    for (const auto& cs : cases) {
        set(rdram(), player(0, 2), ai_player::flags, static_cast<uint8_t>(closely_marked | inside_box | 0x20));
        set(rdram(), player(1, 3), ai_player::marked_player, player(0, 2));
        predict(1, 3, cs.opponent.x, cs.opponent.z);
        unit(0, 2, player(0, 2), 0);  // no record: bit 1 stays
        set_arg(ctx(), 0, 0);
        func_8004CB94(rdram(), ctx());
        EXPECT_EQ(get(rdram(), player(0, 2), ai_player::flags), cs.marked ? 0x23 : 0x22) << cs.what;
    }
    // One call per skater in four cases gives 20. The check stands before the box cases, whose
    // calls would add to the count.
    EXPECT_EQ(fakes_.calls_to(simulation::fill_separation).size(), 4u * 5u);

    // Inside its box (world position, team 1 turned into its frame, the box mirrored).
    struct BoxCase {
        const char* what;
        uint32_t t;
        uint8_t mirrored;
        float x, z;
        bool inside;
    } boxes[] = {
        {"team 0 inside", 0, 0, 10.0f, -10.0f, true},
        {"team 0 outside", 0, 0, -10.0f, -10.0f, false},
        {"team 1 inside in its frame", 1, 0, -10.0f, 10.0f, true},
        {"mirrored box", 0, 1, -10.0f, -10.0f, true},
    };
    // Record 3 is position 2, with the box x 0 to 20, z -30 to 0. This check uses the skater's
    // actual place, not its prediction: team 1's (-10, 10) turns into (10, -10) and is inside, and
    // the mirrored box runs from -20 to 0.
    for (const auto& b : boxes) {
        set(rdram(), player(b.t, 2), ai_player::flags, uint8_t{0});
        unit(b.t, 2, player(b.t, 2), record(c, 3), b.mirrored);
        place(player(b.t, 2), b.x, b.z);
        set_arg(ctx(), 0, b.t);
        func_8004CB94(rdram(), ctx());
        EXPECT_EQ((get(rdram(), player(b.t, 2), ai_player::flags) & inside_box) != 0, b.inside) << b.what;
    }
}

// These tests run the whole tactic with the flag refresh and the two order routines faked. Flags
// planted by a test therefore last through the run, and a call to a routine can be counted without
// its moving the target.
class TacticTest : public PlaybookTest {
protected:
    TacticTest() : random_(fakes_) {
        fakes_.fake(refresh_unit_flags);
        fakes_.fake(follow_puck_order);
        fakes_.fake(cover_neighbours_order);
        // An opponent holds the puck by default, which keeps the rules for an own carrier and for
        // a loose puck out of tests that do not ask for them.
        puck_at(0.0f, 30.0f, player(1, 0));
    }
    RandomSource random_;
};

// The mask is read from the fourth argument of the faked candidate builder: 0x225 is attacking
// with five, 0x125 a transition, 0xA5 defending, with 0x10 added when outnumbering and 0x8 for a
// large rink. Two skaters in play still give the number 3. The puck is judged 0.5 ahead: from -5
// at speed 100 it reaches 45, past the line. For team 1 the world's 5 and 100 are -5 and -100, so
// it runs back to -55.
TEST_F(TacticTest, SituationMaskFromZonePlayersAndOptions) {
    fakes_.fake(build_play_candidates);  // an empty list
    fakes_.fake_returning(defending_support, 1);
    struct Case {
        const char* what;
        uint32_t t;
        float puck_z, puck_vz;  // world
        int8_t own, opponents;
        int16_t rules, rink_size, mode;
        float ahead_z;  // prediction of skater 2 (team frame)
        uint32_t support;
        uint32_t mask;
        int8_t difference;
    } cases[] = {
        {"attacking", 0, 30.0f, 0.0f, 5, 5, 0, 0, 0, 0.0f, 1, 0x225, 0},
        {"attacking outnumbering", 0, 30.0f, 0.0f, 5, 4, 0, 0, 0, 0.0f, 1, 0x235, 1},
        {"two short: a skater ahead makes a transition", 0, 30.0f, 0.0f, 3, 5, 0, 0, 0, 40.0f, 1, 0x123, -2},
        {"two short, nobody ahead and the puck beyond the line", 0, 30.0f, 0.0f, 3, 5, 0, 0, 0, 0.0f, 1, 0x223, -2},
        {"three short is not checked", 0, 30.0f, 0.0f, 2, 5, 0, 0, 0, 40.0f, 1, 0x223, -3},
        {"neutral zone under rules 0", 0, 10.0f, 0.0f, 5, 5, 0, 0, 0, 0.0f, 1, 0x225, 0},
        {"neutral zone under rules 1: short of the line", 0, 10.0f, 0.0f, 5, 5, 1, 0, 0, 0.0f, 1, 0x125, 0},
        {"own half, the puck running on past the line", 0, -5.0f, 100.0f, 5, 5, 0, 0, 0, -10.0f, 1, 0x225, 0},
        {"team 1: the puck running back in its frame", 1, 5.0f, 100.0f, 5, 5, 0, 0, 0, -10.0f, 1, 0x125, 0},
        {"on the zone line is not defending", 0, -25.0f, 100.0f, 5, 5, 0, 0, 0, -30.0f, 0, 0x225, 0},
        {"defending with support", 0, -30.0f, 0.0f, 5, 5, 0, 0, 0, 0.0f, 1, 0x125, 0},
        {"defending without support", 0, -30.0f, 0.0f, 5, 5, 0, 0, 0, 0.0f, 0, 0xA5, 0},
        {"defending one short", 0, -30.0f, 0.0f, 4, 5, 0, 0, 0, 0.0f, 1, 0xA4, -1},
        {"defending deep", 0, -80.0f, 0.0f, 5, 5, 0, 0, 0, 0.0f, 1, 0xA5, 0},
        {"large rink", 0, 30.0f, 0.0f, 5, 5, 0, 1, 0, 0.0f, 1, 0x22D, 0},
        {"special match mode ignores manpower", 0, 30.0f, 0.0f, 5, 4, 0, 0, 2, 0.0f, 1, 0x225, 0},
    };
    for (const auto& c : cases) {
        fakes_.clear_calls();
        fakes_.fake_returning(defending_support, c.support);
        for (uint32_t i = 0; i < 5; ++i) predict(c.t, i, 0.0f, -50.0f);
        predict(c.t, 2, 0.0f, c.ahead_z);
        puck_at(0.0f, c.puck_z);
        plant_float(simulation::puck_velocity + 8, c.puck_vz);
        set(rdram(), team(c.t), players::team::players_in_play, c.own);
        set(rdram(), team(1 - c.t), players::team::players_in_play, c.opponents);
        set(rdram(), front_end::game_options, front_end::game_option::rules_option, c.rules);
        set(rdram(), front_end::game_options, front_end::game_option::rink_size_option, c.rink_size);
        set(rdram(), match_flow::match_state, match_flow::match::mode, c.mode);
        set(rdram(), team(c.t), team_ai::play_mask, 0x1234u);
        // The mask 0x1234 fits none of the situations, so each case asks for a new play, and the
        // made-up player address would be replaced if the slots were filled again. Neither may
        // change when the list of candidates is empty.
        unit(c.t, 0, 0x80123450u, 0);
        run(c.t);
        const auto built = fakes_.calls_to(build_play_candidates);
        ASSERT_EQ(built.size(), 1u) << c.what;
        EXPECT_EQ(built[0].a3, c.mask) << c.what;
        EXPECT_EQ(get(rdram(), manpower_difference), c.difference) << c.what;
        // Without a candidate the current play stays.
        EXPECT_EQ(get(rdram(), team(c.t), team_ai::play_mask), 0x1234u) << c.what;
        EXPECT_EQ(slot_player(c.t, 0), 0x80123450u) << c.what;
    }
    EXPECT_EQ(random_.number_draws(), 0u);
}

// The random number is taken as a share of 32768 of the total weight. With weights 1, 1, 2 the
// total is 4, so 8192 lands on exactly 1 and still takes the first candidate, 8193 takes the
// second, and 16385, just above 2, takes the third. A total that is zero, infinite or NaN ends at
// the first candidate.
TEST_F(TacticTest, WeightedDrawChoosesByShareAndFallsBackToTheFirst) {
    plant_play(0, attack5, standard_chain(0));
    plant_play(1, mask_mirrorable | attack5, standard_chain(1));
    humans_in_lanes(0);
    puck_at(0.0f, 30.0f);
    constexpr float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        float w0, w1, w1m;  // play 0, play 1, play 1 mirrored
        uint32_t r;
        uint32_t play;
        uint8_t mirrored;
    } cases[] = {
        {"at zero", 1, 1, 2, 0, 0, 0},
        {"exactly on the first share", 1, 1, 2, 8192, 0, 0},
        {"just past it", 1, 1, 2, 8193, 1, 0},
        {"the mirrored candidate", 1, 1, 2, 16385, 1, 1},
        {"the last number", 1, 1, 2, 32767, 1, 1},
        {"zero total", 0, 0, 0, 20000, 0, 0},
        {"overflowing total leaves a remainder", 3e38f, 3e38f, 3e38f, 20000, 0, 0},
        {"infinite weight", 1, inf, 1, 20000, 0, 0},
        {"NaN weight", 1, nan, 1, 20000, 0, 0},
    };
    for (const auto& c : cases) {
        fakes_.fake(play_weight, [&c, this](uint8_t*, zirera_context* x) {
            const uint32_t play = arg_u32(x, 0), m = arg_u32(x, 2);
            set_float_result(x, play == play_entry(0) ? c.w0 : m == 0 ? c.w1 : c.w1m);
        });
        set(rdram(), team(0), team_ai::play_mask, 0u);
        // A play mask of 0 matches no situation and forces the draw. The first number picks the
        // play; the second sets the play time, where 16384 gives 5.0 and 0, as in the next test,
        // gives 3.0.
        random_.script_numbers({c.r, 16384});
        run(0);
        EXPECT_EQ(get(rdram(), team(0), team_ai::play_mask), get(rdram(), play_entry(c.play), play::mask)) << c.what;
        // Position 1, or position 3 for a mirrored play.
        EXPECT_EQ(get(rdram(), slot(0, 1), unit_slot::assignment),
                  read_u32(rdram(), play_entry(c.play) + 8) + (c.mirrored != 0 ? 4u : 2u) * assignment_size)
            << c.what;
        EXPECT_EQ(get(rdram(), slot(0, 1), unit_slot::mirrored), c.mirrored) << c.what;
        EXPECT_EQ(get(rdram(), play_timer), 5.0f) << c.what;
    }
    const auto weights = fakes_.calls_to(play_weight);
    ASSERT_GE(weights.size(), 3u);
    EXPECT_EQ(weights[0].a1, 0u);
    EXPECT_EQ(weights[2].a2, 1u);
    EXPECT_EQ(random_.numbers_left(), 0u);
}

TEST_F(TacticTest, RePlanKeepsOrdersOnlyWhereTheBoxPlayAndMirrorStay) {
    const uint32_t c = standard_chain(0);
    plant_play(0, attack5, c);
    // This record lies in another chain, so slot 3 keeps its order only if boxes are compared by
    // their corners and not by address.
    const uint32_t other = plant_chain(1, {{3, 2, 20, -30, 40, 0}});  // same box as position 3
    humans_in_lanes(0);
    puck_at(0.0f, 30.0f);
    struct Case {
        const char* what;
        uint32_t old_mask;
        std::vector<int16_t> orders;
    } cases[] = {
        {"same play again", attack5, {-1, 7, 7, 7, -1}},
        {"a different old play", attack5 | mask_mirrorable, {-1, -1, -1, -1, -1}},
    };
    // With the same play, slots 0 and 4 lose their orders: slot 0 stood on a waypoint whose box
    // differs from that of the first record, and slot 4 was mirrored before. Slot 2 had no record
    // and keeps its order, and slot 1 keeps it although another skater held the slot. A different
    // old play resets all five.
    for (const auto& cs : cases) {
        set(rdram(), team(0), team_ai::play_mask, cs.old_mask);
        set(rdram(), play_timer, 0.05f);  // runs out this frame
        unit(0, 0, player(0, 3), record(c, 1));  // a later waypoint: the first record's box differs
        unit(0, 1, player(0, 3), record(c, 2));
        unit(0, 2, 0, 0);
        unit(0, 3, 0, record(other, 0));
        unit(0, 4, 0, record(c, 5), 1);
        for (uint32_t i = 0; i < 5; ++i) set(rdram(), player(0, i), ai_player::order, int16_t{7});
        random_.script_numbers({0, 0});
        run(0);
        for (uint32_t i = 0; i < 5; ++i) {
            EXPECT_EQ(get(rdram(), player(0, i), ai_player::order), cs.orders[i]) << cs.what << " skater " << i;
            EXPECT_EQ(slot_player(0, i), player(0, i)) << cs.what;
            EXPECT_EQ(get(rdram(), slot(0, i), unit_slot::cover_boxes), cover_boxes) << cs.what;
            EXPECT_EQ(get(rdram(), slot(0, i), unit_slot::mirrored), 0) << cs.what;
        }
        EXPECT_EQ(get(rdram(), slot(0, 0), unit_slot::assignment), record(c, 0)) << cs.what;
        EXPECT_EQ(get(rdram(), slot(0, 4), unit_slot::assignment), record(c, 5)) << cs.what;
        EXPECT_EQ(get(rdram(), play_timer), 3.0f) << cs.what;
    }
}

TEST_F(TacticTest, ComputerSkatersAdvanceTheirChainsAndTakeNewOrders) {
    const uint32_t c = standard_chain(0, 2);
    humans_in_lanes(0);
    keep_play(0, attack5);
    set_control(player(0, 0), players::control_computer);
    set_control(player(0, 4), players::control_computer);
    // Record 0 is followed by the waypoint, so skater 0 can move on; record 5 is followed by a
    // filler, so skater 4 is at the end of its chain. Both are flagged as inside their boxes
    // below, which is what allows an advance.
    unit(0, 0, player(0, 0), record(c, 0));
    unit(0, 4, player(0, 4), record(c, 5));
    unit(0, 1, player(0, 1), record(c, 2));
    set(rdram(), player(0, 0), ai_player::flags, inside_box);  // inside, a waypoint follows
    set(rdram(), player(0, 4), ai_player::flags, inside_box);  // inside the last record
    set(rdram(), player(0, 4), ai_player::order, int16_t{0});
    plant_point(player(0, 4) + ai_player::order_point, {1.0f, 2.0f, 3.0f});
    set(rdram(), player(0, 1), ai_player::order, int16_t{5});
    plant_point(player(0, 1) + ai_player::move_target, {7.0f, 7.0f, 7.0f});
    set(rdram(), player(0, 0), ai_player::arrived, int16_t{1});
    set(rdram(), player(0, 0), ai_player::ai_time, 40.0f);
    // Just the new order draws, two numbers for its point: 16384 leads to the fraction 0.5 across
    // and 0 to 0.25 down, so a draw of 0 lands a quarter into the box and not on its edge.
    random_.script_numbers({16384, 0});
    run(0);

    // The new order by the fields' offsets: the unit slot's assignment word and the skater's
    // order fields, which the match simulation's behaviours read.
    const uint32_t p = player(0, 0);
    EXPECT_EQ(read_u32(rdram(), team(0) + 0x3474 + 0x4), record(c, 1));
    EXPECT_EQ(read_s16(rdram(), p + 0x1B8), 2);
    // Waypoint box x -40..-20, z 0..30 at fractions 0.5 and 0.25.
    expect_point(point(p + 0x1C0), {-30.0f, 0.0f, 7.5f}, "new order point");
    expect_point(point(p + 0x1CC), {-30.0f, 0.0f, 7.5f}, "target");
    expect_point(point(p + 0x1D8), {0.0f, 0.0f, 0.0f}, "direction");
    EXPECT_EQ(read_s16(rdram(), p + 0x1EC), 0);
    EXPECT_EQ(read_s16(rdram(), p + 0x1BE), 1);
    EXPECT_EQ(read_f32(rdram(), p + 0x1B4), 0.0f);
    EXPECT_EQ(read_s16(rdram(), p + 0x1BA), behaviour_move);
    EXPECT_EQ(read_f32(rdram(), p + 0x1E4), 2.0f);
    EXPECT_EQ(read_f32(rdram(), p + 0x1E8), 1.25f);

    // On its last record the order stays and its routine (index 0) runs.
    const uint32_t q = player(0, 4);
    EXPECT_EQ(get(rdram(), slot(0, 4), unit_slot::assignment), record(c, 5));
    EXPECT_EQ(get(rdram(), q, ai_player::order), 0);
    expect_point(point(q + ai_player::move_target), {1.0f, 2.0f, 3.0f}, "kept order");
    const auto routine = fakes_.calls_to(follow_puck_order);
    ASSERT_EQ(routine.size(), 1u);
    EXPECT_EQ(routine[0].a0, q);
    // A human holds its slot but takes no order.
    EXPECT_EQ(get(rdram(), player(0, 1), ai_player::order), 5);
    expect_point(point(player(0, 1) + ai_player::move_target), {7.0f, 7.0f, 7.0f}, "human");
    EXPECT_EQ(random_.numbers_left(), 0u);
}

TEST_F(TacticTest, OrdersEndWithTheCarrierFocusAndRoutineRules) {
    const uint32_t c = standard_chain(0, 0);
    struct Case {
        const char* what;
        uint32_t t;
        float point_z;       // order point z (world)
        int holder;          // 0 loose, 1 skater 0, 2 another skater
        bool focus;          // skater 0 is the focus player
        int16_t order;
        float target_z;
        int16_t behaviour;
        bool routine_runs;
    } cases[] = {
        {"short of the line: on past it", 0, 20.0f, 1, false, 0, 35.5f, behaviour_move, true},
        {"at L + 0.5 it stays", 0, 25.5f, 1, false, 0, 25.5f, behaviour_move, true},
        {"team 1 mirrored", 1, -20.0f, 1, false, 0, -35.5f, behaviour_move, true},
        {"team 1 beyond its line", 1, -30.0f, 1, false, 0, -30.0f, behaviour_move, true},
        {"focus on a loose puck chases it", 0, 20.0f, 0, true, 0, 20.0f, behaviour_chase_puck, false},
        {"focus while another holds runs its routine", 0, 20.0f, 2, true, 0, 20.0f, behaviour_move, true},
        {"an order index past the table runs nothing", 0, 20.0f, 2, false, 6, 20.0f, behaviour_move, false},
    };
    // The line is at L = 25. A carrier whose order point is short of L + 0.5 is sent to 35.5, so
    // 20 becomes 35.5 while 25.5 is kept, and team 1 has the same with signs turned. Chasing a
    // loose puck replaces the routine; order 6 still copies its point to the target but has no
    // table entry to run.
    for (const auto& cs : cases) {
        fakes_.clear_calls();
        humans_in_lanes(cs.t);
        keep_play(cs.t, attack5);
        const uint32_t p = player(cs.t, 0);
        set_control(p, players::control_computer);
        // Record 1 is the waypoint, the record after it belongs to position 1, and the inside flag
        // is cleared, so the skater does not advance and overwrite the planted order point.
        unit(cs.t, 0, p, record(c, 1));
        set(rdram(), p, ai_player::flags, uint8_t{0});
        set(rdram(), p, ai_player::order, cs.order);
        plant_point(p + ai_player::order_point, {3.0f, 0.0f, cs.point_z});
        // The puck goes to the attacking side of whichever team is tested, so the situation keeps
        // matching attack5 and no new play is drawn.
        puck_at(0.0f, cs.t == 0 ? 30.0f : -30.0f, cs.holder == 0 ? 0u : cs.holder == 1 ? p : player(cs.t, 1));
        set(rdram(), focus_player, cs.focus ? p : 0u);
        run(cs.t);
        EXPECT_FLOAT_EQ(point(p + ai_player::move_target).z, cs.target_z) << cs.what;
        EXPECT_EQ(get(rdram(), p, ai_player::behaviour), cs.behaviour) << cs.what;
        EXPECT_EQ(fakes_.calls_to(follow_puck_order).size(), cs.routine_runs ? 1u : 0u) << cs.what;
    }
}

TEST_F(TacticTest, ASlotWithoutARecordGetsNoOrder) {
    humans_in_lanes(0);
    keep_play(0, attack5);
    const uint32_t p = player(0, 2);
    set_control(p, players::control_computer);
    // The skater is under computer control and waits for an order, so the missing record is what
    // stops it from drawing a point.
    unit(0, 2, p, 0);
    set(rdram(), p, ai_player::order, new_order);
    plant_point(p + ai_player::move_target, {7.0f, 7.0f, 7.0f});
    run(0);
    expect_point(point(p + ai_player::move_target), {7.0f, 7.0f, 7.0f});
    EXPECT_EQ(get(rdram(), p, ai_player::order), new_order);
    EXPECT_EQ(random_.number_draws(), 0u);
}

TEST_F(TacticTest, NeighboursSwapOnlyWhenCrossedByMoreThanEight) {
    const uint32_t c = standard_chain(0);
    struct Case {
        const char* what;
        uint8_t control0;
        uint32_t record0, record1;  // the slots' record indexes (0 has a waypoint after it)
        float x0, x1;               // predictions of the skaters in slots 0 and 1
        bool swapped;
    } cases[] = {
        {"exactly 8 apart", 1, 1, 2, 8.0f, 0.0f, false},
        {"crossed by more than 8", 1, 1, 2, 8.5f, 0.0f, true},
        {"in lane order", 1, 1, 2, -5.0f, 0.0f, false},
        {"a computer skater and its neighbour still on waypoints", 2, 0, 0, 8.5f, 0.0f, false},
    };
    // Slot 0 belongs at smaller x than slot 1, so the two have crossed too far when x0 - x1 is
    // above 8: 8.5 swaps and 8 does not. In the last case the distance is enough, but skater 0 is
    // under computer control and both slots stand on record 0 with its waypoint still to come, so
    // they stay.
    for (const auto& cs : cases) {
        humans_in_lanes(0);
        keep_play(0, attack5);
        for (uint32_t k = 0; k < 5; ++k) unit(0, k, player(0, k), record(c, k + 1));
        set_control(player(0, 0), cs.control0);
        unit(0, 0, player(0, 0), record(c, cs.record0));
        unit(0, 1, player(0, 1), record(c, cs.record1));
        set(rdram(), player(0, 0), ai_player::flags, uint8_t{0});
        predict(0, 0, cs.x0, -10.0f);
        predict(0, 1, cs.x1, -10.0f);
        for (uint32_t i = 0; i < 2; ++i) set(rdram(), player(0, i), ai_player::order, int16_t{3});
        run(0);
        EXPECT_EQ(slot_player(0, 0), cs.swapped ? player(0, 1) : player(0, 0)) << cs.what;
        EXPECT_EQ(slot_player(0, 1), cs.swapped ? player(0, 0) : player(0, 1)) << cs.what;
        // The swap resets the moved skater's order to -1, and as a human it is given no new one in
        // the same run, so the -1 can still be seen.
        EXPECT_EQ(get(rdram(), player(0, 1), ai_player::order), cs.swapped ? -1 : 3) << cs.what;
        // The records stay with the slots.
        EXPECT_EQ(get(rdram(), slot(0, 1), unit_slot::assignment), record(c, cs.record1)) << cs.what;
    }
}

// The routines run directly here, without the tactic around them, and get just a skater's address.
// The constructor therefore fills all ten slots with players, no records and one shared set of
// cover boxes, and a test then changes the slots it needs.
class OrderRoutineTest : public PlaybookTest {
protected:
    OrderRoutineTest() {
        for (uint32_t t = 0; t < 2; ++t) {
            for (uint32_t k = 0; k < 5; ++k) unit(t, k, player(t, k), 0, 0, cover_boxes);
        }
    }
};

TEST_F(OrderRoutineTest, FollowPuckLeadsAcrossAndDownTheBox) {
    const uint32_t c = plant_chain(0, {{0, 0, -40, -30, 0, 10}, {2, 0, 0, -30, 40, 10}});
    struct Case {
        const char* what;
        uint32_t t, k;
        uint8_t mirrored;
        float puck_x, puck_z;  // world
        bool held;
        Point3 target;         // world, 9s when unchanged
    } cases[] = {
        // fx = x / 80 + 0.5; on the puck's side fz = (z - 25) / 75, else 0.3.
        {"puck on slot 0's side", 0, 0, 0, -20.0f, 40.0f, false, {-30.0f, 0.0f, -22.0f}},
        {"puck on the other side", 0, 0, 0, 20.0f, 40.0f, false, {-10.0f, 0.0f, -18.0f}},
        {"slot 2 follows on its own side", 0, 2, 0, 20.0f, 40.0f, false, {30.0f, 0.0f, -22.0f}},
        {"held short of the goal line: nothing", 0, 0, 0, -20.0f, 74.0f, true, {9.0f, 9.0f, 9.0f}},
        {"held beyond G - 15", 0, 0, 0, -20.0f, 74.5f, true, {-30.0f, 0.0f, -30.0f + 40.0f * (49.5f / 75.0f)}},
        {"team 1 in world coordinates", 1, 0, 0, 20.0f, -40.0f, false, {30.0f, 0.0f, 22.0f}},
        {"mirrored", 0, 0, 1, -20.0f, 40.0f, false, {10.0f, 0.0f, -22.0f}},
    };
    // For slot 0 the box is x -40 to 0, z -30 to 10. A puck at (-20, 40) gives fx = 0.25 and fz =
    // 15 / 75 = 0.2, so the target is (-30, -22); at x = 20, fx is 0.75 and fz the fixed 0.3,
    // giving (-10, -18). The mirrored box lies at x 0 to 40, yet a puck at -20 still counts as on
    // the slot's side, so the side goes with the slot and not with the box.
    for (const auto& cs : cases) {
        const uint32_t p = player(cs.t, cs.k);
        unit(cs.t, cs.k, p, record(c, cs.k == 0 ? 0u : 1u), cs.mirrored, cover_boxes);
        plant_point(p + ai_player::move_target, {9.0f, 9.0f, 9.0f});
        // When held, the puck belongs to an opponent. The routine then acts only on a puck past
        // 74, so 74 leaves the planted 9s and 74.5 sets a target.
        puck_at(cs.puck_x, cs.puck_z, cs.held ? player(1 - cs.t, 0) : 0u);
        set_arg(ctx(), 0, p);
        func_8004C61C(rdram(), ctx());
        expect_point(point(p + ai_player::move_target), cs.target, cs.what);
    }
}

TEST_F(OrderRoutineTest, CoverPullsTowardNeighboursOutOfTheirBoxes) {
    // Cover boxes: slot 0 x -40..-20, slot 1 -20..0, slot 2 0..20 (z 0..20 each).
    plant_box(cover_boxes + 0, -40, 0, -20, 20);
    plant_box(cover_boxes + 4, -20, 0, 1, 21);
    plant_box(cover_boxes + 8, 0, 0, 20, 20);
    struct Case {
        const char* what;
        uint32_t t;
        float x0, x2;   // world positions of the neighbours in slots 0 and 2 (z 10 in the team frame)
        bool empty2;    // slot 2 has no player
        float tx, tz;
    } cases[] = {
        {"both inside: the target stays", 0, -30.0f, 10.0f, false, 9.0f, 9.0f},
        {"slot 0 out: half way to its centre", 0, 50.0f, 10.0f, false, (4.0f - 30.0f) / 2.0f, (6.0f + 10.0f) / 2.0f},
        {"both out", 0, 50.0f, 50.0f, false, (4.0f - 30.0f + 10.0f) / 3.0f, (6.0f + 20.0f) / 3.0f},
        {"an empty neighbour slot is skipped", 0, 50.0f, 0.0f, true, (4.0f - 30.0f) / 2.0f, (6.0f + 10.0f) / 2.0f},
        {"team 1 negates the centres", 1, -50.0f, -10.0f, false, (4.0f + 30.0f) / 2.0f, (6.0f - 10.0f) / 2.0f},
    };
    // Each neighbour outside its cover box adds that box's centre to an average with the skater's
    // own order point. The centres are (-30, 10) and (10, 10), so with the order point (4, 6) slot
    // 0 alone gives (-13, 8) and both give (-16 / 3, 26 / 3). For team 1 the centres are negated
    // but the order point is not, as it is already in world coordinates, giving (17, -2).
    for (const auto& cs : cases) {
        const float s = cs.t == 0 ? 1.0f : -1.0f;
        const uint32_t p = player(cs.t, 1);
        unit(cs.t, 0, player(cs.t, 0), 0, 0, cover_boxes);
        unit(cs.t, 2, cs.empty2 ? 0u : player(cs.t, 2), 0, 0, cover_boxes);
        place(player(cs.t, 0), cs.x0, s * 10.0f);
        place(player(cs.t, 2), cs.x2, s * 10.0f);
        plant_point(p + ai_player::order_point, {4.0f, 0.0f, 6.0f});
        // The 9s show that with both neighbours inside, the target is not even set back to the
        // order point.
        plant_point(p + ai_player::move_target, {9.0f, 9.0f, 9.0f});
        set_arg(ctx(), 0, p);
        func_8004C928(rdram(), ctx());
        EXPECT_FLOAT_EQ(point(p + ai_player::move_target).x, cs.tx) << cs.what;
        EXPECT_FLOAT_EQ(point(p + ai_player::move_target).z, cs.tz) << cs.what;
        EXPECT_EQ(get(rdram(), p, ai_player::approach_a), 1.0f) << cs.what;
        EXPECT_EQ(get(rdram(), p, ai_player::approach_b), 0.0f) << cs.what;
    }
}

} // namespace
} // namespace brelk::test::playbook_tactic_test
