// Fight control: the hit test's ties and attack bits, damage and reactions over scripted clocks
// (the 15-second rule, a beaten fighter hit again), the fight statistics, the computer's attack
// choice, the fighter's phases and requests, the glide, the turn and the animation events.
#include <cmath>
#include <numbers>
#include <cstdint>
#include <vector>

#include "fight_fixture.hpp"

extern "C" {
// Each test calls one fight routine in isolation: it writes players, fighter records and clocks
// into emulated memory, puts the arguments into registers, calls the routine and reads memory,
// recorded calls or the result back. The fixture makes two players the fighters of a running fight
// and replaces graphics and object lookups with fakes. Most tests walk a table of cases over the
// same memory, so a row must write the inputs it depends on, or it inherits what the previous row
// left. Most routines take the player in a0; the damage step and the glide take theirs in saved
// registers instead.
zirera_func_t func_80035178, func_800357D4, func_80035D5C, func_80035E1C, func_80035F4C, func_80036010, func_800361EC,
    func_80036B94, func_800380B0;
}

namespace brelk::test::fights_test {
namespace {

namespace node = brelk::game::graphics::node;

// Player a_ (team 0, slot 1) owns fighter record 0 and b_ (team 1, slot 3) owns record 1. The
// fight starts at clock 100, so the fields that hold a time, such as beaten_time, are absolute and
// must be built from 100 plus the seconds into the fight.
class FightsTest : public FightTest {
protected:
    FightsTest() {
        a_ = player_at(0, 1);
        b_ = player_at(1, 3);
        set(rdram(), fighter_a, a_);
        set(rdram(), fighter_b, b_);
        fa_ = fighter_table.at(0);
        fb_ = fighter_table.at(1);
        set(rdram(), fa_, fighter::player, a_);
        set(rdram(), fb_, fighter::player, b_);
        set(rdram(), fight_start_time, 100.0f);
        // The values from here to the last plant are double literals, and the first six addresses
        // lie eight bytes apart. Writing one with an f suffix would change the planted type and
        // leave the routine reading a wrong constant.
        plant_game_value(0x800AD6E8u, std::numbers::pi);
        plant_game_value(0x800AD6F0u, 2.0 * std::numbers::pi);
        plant_game_value(0x800AD6F8u, -std::numbers::pi);
        plant_game_value(0x800AD700u, 2.0 * std::numbers::pi);
        plant_game_value(0x800AD708u, 0.05);
        plant_game_value(0x800AD710u, -0.05);
        plant_game_value(0x800AD750u, 3.0);
        plant_game_value(0x800AD758u, -3.0);
        plant_game_value(0x800AD7B8u, 0.4);
        // The fake turns nothing; it only records the angle passed in f12, which the turn test
        // compares with the expected step.
        fakes_.fake(graphics::rotate_about_y, [this](uint8_t*, zirera_context* c) { turns_.push_back(f12(c)); });
        fakes_.fake(graphics::copy_matrix);
        // The 7 comes back in the drop test as the second argument of a node allocation, which
        // ties the track lookup to the allocation.
        fakes_.fake_returning(graphics::find_track, 7);
        // Allocated nodes get the addresses 0x80260000, 0x80260100 and so on. GoogleTest builds a
        // new fixture for each test, so the count starts at zero and a test can predict the
        // addresses.
        fakes_.fake(graphics::allocate_model_node, [this](uint8_t*, zirera_context* c) { set_result(c, 0x80260000u + 0x100 * allocated_++); });
        fakes_.fake(graphics::append_child_node);
        fakes_.fake(graphics::create_node_display);
        fakes_.fake(graphics::detach_node);
        fakes_.fake(graphics::set_display_mesh);
        fakes_.fake(kernel::place_display_object);
        // The value is wider than 16 bits on purpose of the check: the node's mesh field keeps
        // 0x2345, the low half.
        fakes_.fake_returning(kernel::find_object, 0x12345);
    }
    // Takes seconds since the start of the fight, so at_time(16) puts the game clock at 116.
    void at_time(float t) { set(rdram(), match_flow::game_clock, 100.0f + t); }
    // Contact entry of `from` for `to` with the parts hit.
    void contact(uint32_t from, uint32_t to, uint32_t mask_1c, uint32_t mask_34) {
        // Entries are grouped by the team of the player touched, six slots to a team. For a target
        // on team 1 in slot 3 the index is 6 * 1 + 3 = 9 of the 12 entries.
        const uint32_t e = from + player::contact_entries + 6 * contact_entry_size * static_cast<uint32_t>(get(rdram(), to, player::team)) +
                           contact_entry_size * static_cast<uint32_t>(get(rdram(), to, player::slot));
        // The first word marks the contact as pending; the two masks hold the parts hit. A landing
        // punch needs bit value 4 in either of them, so the tests fill the masks separately.
        write_u32(rdram(), e, 1);
        write_u32(rdram(), e + 0x1C, mask_1c);
        write_u32(rdram(), e + 0x34, mask_34);
    }
    // The routine expects the player in s3 and not in a0, so run() cannot call it.
    void damage_step(uint32_t p) {
        Regs{ctx()}.s3() = p;
        func_80035178(rdram(), ctx());
    }
    // For the routines that take a player in a0 as their only argument.
    void run(zirera_func_t* f, uint32_t p) {
        set_arg(ctx(), 0, p);
        f(rdram(), ctx());
    }

    uint32_t a_ = 0, b_ = 0, fa_ = 0, fb_ = 0;
    uint32_t allocated_ = 0;
    std::vector<float> turns_;
};

// One call resolves both fighters, so what one landed must be what the other has incoming, with -1
// for no hit.
TEST_F(FightsTest, TheHitTestResolvesTiesAndAttackBits) {
    struct Case {
        const char* name;
        bool a_hits, b_hits;       // contact pending with bit 4 in a mask word
        int32_t a_spent, b_spent;  // punch spent
        int16_t a_state, b_state;
        int32_t flag;
        int32_t ha, hb, flag_after;
    };
    // The flag is 2 after A lands and 1 after B lands, and a tie goes to the fighter who did not
    // land last: 94 against 94 with flag 1 gives A the hit and leaves 2. Attacks 98 and 100 count
    // as equal. Unequal attacks ignore the flag: with 102 against 94 B lands, although flag 1
    // would favour A.
    const Case cases[] = {
        {"neither", false, false, 0, 0, 94, 98, 1, -1, -1, 1},
        {"only A", true, false, 0, 0, 94, 98, 1, 94, -1, 2},
        {"only B", false, true, 0, 0, 94, 98, 2, -1, 98, 1},
        {"same attack, nobody landed last", true, true, 0, 0, 94, 94, 1, 94, -1, 2},
        {"same attack, A landed last", true, true, 0, 0, 94, 94, 2, -1, 94, 1},
        {"98 against 100 ties", true, true, 0, 0, 100, 98, 1, 100, -1, 2},
        {"94 against 102 lands 94", true, true, 0, 0, 102, 94, 1, -1, 94, 1},
        {"a spent punch does not land", true, true, 1, 0, 94, 98, 1, -1, 98, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both players' twelve entries are cleared, or a contact from the previous row would still
        // be pending in this one.
        fill_bytes(rdram(), a_ + player::contact_entries, 0, 12 * contact_entry_size);
        fill_bytes(rdram(), b_ + player::contact_entries, 0, 12 * contact_entry_size);
        if (c.a_hits) contact(a_, b_, 0x4, 0);
        if (c.b_hits) contact(b_, a_, 0x1, 0x4);
        set(rdram(), fa_, fighter::punch_spent, c.a_spent);
        set(rdram(), fb_, fighter::punch_spent, c.b_spent);
        set(rdram(), a_, player::action_state, c.a_state);
        set(rdram(), b_, player::action_state, c.b_state);
        set(rdram(), fight_tie_flag, c.flag);
        func_800361EC(rdram(), ctx());
        EXPECT_EQ(get(rdram(), fa_, fighter::landed), c.ha);
        EXPECT_EQ(get(rdram(), fa_, fighter::incoming), c.hb);
        EXPECT_EQ(get(rdram(), fb_, fighter::landed), c.hb);
        EXPECT_EQ(get(rdram(), fb_, fighter::incoming), c.ha);
        EXPECT_EQ(get(rdram(), fight_tie_flag), c.flag_after);
        // A punch that landed, even one dropped in a tie, is spent.
        EXPECT_EQ(get(rdram(), fa_, fighter::punch_spent), c.a_hits ? 1 : c.a_spent);
    }
    // A contact without the landing bit, and a decided fight: the fields keep their values.
    fill_bytes(rdram(), a_ + player::contact_entries, 0, 12 * contact_entry_size);
    // The masks 0x3 and 0x8 set the bits on both sides of 0x4 but not 0x4 itself, so a test for
    // any nonzero mask would fail here.
    contact(a_, b_, 0x3, 0x8);
    set(rdram(), fa_, fighter::punch_spent, 0);
    func_800361EC(rdram(), ctx());
    EXPECT_EQ(get(rdram(), fa_, fighter::landed), -1);
    // Now the landing bit is set, but the opponent's outcome is no longer 0. The punch must
    // neither land nor be spent, which is why punch_spent is checked as well.
    contact(a_, b_, 0x4, 0);
    set(rdram(), fb_, fighter::outcome, 1);
    func_800361EC(rdram(), ctx());
    EXPECT_EQ(get(rdram(), fa_, fighter::landed), -1);
    EXPECT_EQ(get(rdram(), fa_, fighter::punch_spent), 0);
}

TEST_F(FightsTest, DamageAndReactionsOverScriptedClocks) {
    // The step is run for A only; other_damage and other_after belong to B. An incoming or landed
    // value of -1 means no attack.
    struct Case {
        const char* name;
        float t;
        int32_t incoming, landed, damage, other_damage;
        float beaten_ago;  // < 0: not beaten
        int32_t outcome;
        int32_t damage_after, other_after;
        int16_t request;   // 0: left as it was
        std::vector<uint32_t> events;
        int32_t outcome_after;
        bool beaten_after;
    };
    // Attack 94 adds 1 damage, 102 adds 3 and 104 adds 4, so 13 + 4 = 17 beats the fighter and
    // request 106 replaces the ordinary reaction. After 15 seconds a fighter with at least as much
    // damage as the other is raised to 16 and beaten; when level, both are raised. Once beaten, a
    // new hit leads to 113, while three seconds without one lead to 112.
    const Case cases[] = {
        {"a jab", 3.0f, 94, -1, 0, 0, -1.0f, 0, 1, 0, 95, {35}, 0, false},
        {"an uppercut", 3.0f, 102, -1, 2, 0, -1.0f, 0, 5, 0, 103, {37}, 0, false},
        {"own big punch landed", 3.0f, -1, 104, 0, 0, -1.0f, 0, 0, 0, 105, {}, 0, false},
        {"the punch that beats", 3.0f, 104, -1, 13, 0, -1.0f, 0, 17, 0, 106, {38}, 0, true},
        {"15 s, level", 16.0f, -1, -1, 5, 5, -1.0f, 0, 16, 16, 0, {}, 0, true},
        {"15 s, more damage", 16.0f, -1, -1, 6, 5, -1.0f, 0, 16, 5, 0, {}, 0, true},
        {"15 s, less damage", 16.0f, -1, -1, 4, 5, -1.0f, 0, 4, 5, 0, {}, 0, false},
        {"beaten and hit again", 10.0f, 94, -1, 16, 3, 1.0f, 0, 17, 3, 113, {42, 35}, 1, true},
        {"beaten and hit again by 113", 10.0f, 113, -1, 16, 3, 1.0f, 1, 16, 3, 113, {42}, 1, true},
        {"beaten 3 s ago falls", 10.0f, -1, -1, 16, 3, 3.0f, 0, 16, 3, 112, {41}, 1, true},
        {"beaten 2.9 s ago stands", 10.0f, -1, -1, 16, 3, 2.9f, 0, 16, 3, 111, {}, 0, true},
        {"down: nothing", 20.0f, 94, -1, 16, 3, 5.0f, 3, 16, 3, 0, {}, 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        at_time(c.t);
        // Must match at_time, because beaten_time is stored as an absolute clock value and 0
        // stands for not beaten. In the 3.0 row this gives 110 - 3 = 107, exactly representable,
        // so the limit itself is tested and counts as reached.
        const float now = 100.0f + c.t;
        set(rdram(), fa_, fighter::incoming, c.incoming);
        set(rdram(), fa_, fighter::landed, c.landed);
        set(rdram(), fa_, fighter::damage, c.damage);
        set(rdram(), fb_, fighter::damage, c.other_damage);
        set(rdram(), fa_, fighter::beaten_time, c.beaten_ago < 0.0f ? 0.0f : now - c.beaten_ago);
        set(rdram(), fa_, fighter::outcome, c.outcome);
        set(rdram(), a_, player::next_action, int16_t{0});
        // The events are compared row by row, so calls recorded by earlier rows have to go first.
        fakes_.clear_calls();
        damage_step(a_);
        EXPECT_EQ(get(rdram(), fa_, fighter::damage), c.damage_after);
        EXPECT_EQ(get(rdram(), fb_, fighter::damage), c.other_after);
        EXPECT_EQ(get(rdram(), a_, player::next_action), c.request);
        // Order matters: a beaten fighter hit by 94 gives 42 before 35. In the loop below, event
        // 42 is expected without a position in that row but with one when the incoming attack is
        // 113.
        EXPECT_EQ(events(), c.events);
        EXPECT_EQ(get(rdram(), fa_, fighter::outcome), c.outcome_after);
        EXPECT_EQ(get(rdram(), fa_, fighter::beaten_time) != 0.0f, c.beaten_after);
        // The landed attack's event carries the hit player's position, 41 and 42 none.
        for (const auto& call : fakes_.calls_to(audio::fight_event))
            EXPECT_EQ(call.a1, call.a0 == 41 || (call.a0 == 42 && c.incoming != 113) ? 0u : a_ + player::body_position);
    }
    // A beaten fighter's last incoming attack repeats while its outcome is 1.
    at_time(10.0f);
    set(rdram(), fa_, fighter::incoming, 96);
    set(rdram(), fa_, fighter::outcome, 1);
    set(rdram(), fa_, fighter::damage, 17);
    fakes_.clear_calls();
    // Nothing is reset between the two steps, so the same incoming attack counts twice: 17 + 1 + 1
    // = 19, with the pair of events each time.
    damage_step(a_);
    damage_step(a_);
    EXPECT_EQ(get(rdram(), fa_, fighter::damage), 19);
    EXPECT_EQ(events(), (std::vector<uint32_t>{42, 35, 42, 35}));
}

TEST_F(FightsTest, ABeatenFighterIsCountedInTheUsersStatistics) {
    constexpr uint32_t loser_stats = 0x80261000, winner_stats = 0x80262000;
    struct Case {
        const char* name;
        int16_t match_mode;
        bool winner_has_user, lender;
        std::vector<int16_t> loser, winner;  // +0x2C won, +0x2E lost, +0x30, +0x32 against a human
    };
    // The loser's loss is counted even against the computer, but the fields for a human opponent
    // change only when the winner has a user. In mode 2 nothing is counted on either side.
    const Case cases[] = {
        {"two users", 0, true, false, {0, 1, 0, 1}, {1, 0, 1, 0}},
        {"against the computer", 0, false, false, {0, 1, 0, 0}, {0, 0, 0, 0}},
        {"the lending team-mate stands in", 0, true, true, {0, 1, 0, 1}, {1, 0, 1, 0}},
        {"not counted in this mode", 2, true, false, {0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fill_bytes(rdram(), loser_stats, 0, 0x40);
        fill_bytes(rdram(), winner_stats, 0, 0x40);
        set(rdram(), match_flow::match_state, match::mode, c.match_mode);
        // In the lender row A has no user of its own and team-mate slot 4 holds user 0, so the
        // loss can reach the loser's block only through the lender field.
        const uint32_t lender = player_at(0, 4);
        set(rdram(), fa_, fighter::lender, c.lender ? lender : 0u);
        set(rdram(), lender, player::user, static_cast<int8_t>(c.lender ? 0 : -1));
        set(rdram(), a_, player::user, static_cast<int8_t>(c.lender ? -1 : 0));
        set(rdram(), b_, player::user, static_cast<int8_t>(c.winner_has_user ? 1 : -1));
        set(rdram(), simulation::user_table.at(0), simulation::user_record::pak_block, loser_stats);
        set(rdram(), simulation::user_table.at(1), simulation::user_record::pak_block, winner_stats);
        // Five seconds is short of the 15-second rule, so the punch decides: 12 + 4 for attack 104
        // gives 16, enough to be beaten. The beaten time and outcome are reset because the count
        // belongs to the moment of being beaten.
        at_time(5.0f);
        set(rdram(), fa_, fighter::beaten_time, 0.0f);
        set(rdram(), fa_, fighter::outcome, 0);
        set(rdram(), fa_, fighter::incoming, 104);
        set(rdram(), fa_, fighter::damage, 12);
        damage_step(a_);
        std::vector<int16_t> loser, winner;
        // All four counters of both blocks are read, so a count credited to the wrong side shows
        // up too.
        for (uint32_t o = 0x2C; o <= 0x32; o += 2) {
            loser.push_back(read_s16(rdram(), loser_stats + o));
            winner.push_back(read_s16(rdram(), winner_stats + o));
        }
        EXPECT_EQ(loser, c.loser);
        EXPECT_EQ(winner, c.winner);
    }
}

TEST_F(FightsTest, AComputerFighterPicksItsAttackFromTheTickCounter) {
    struct Case {
        uint32_t ticks;
        float since;
        int16_t code;
    };
    // The lowest set bit among the low four chooses the attack: 0x7 has three bits set and gives
    // 265, the same as 0x1. With 0x10 none of the four is set and the code is 0. After only 0.3
    // seconds no attack is chosen, whatever the bits.
    const Case cases[] = {{0x1, 0.5f, 265}, {0x2, 0.5f, 266}, {0x4, 0.5f, 267}, {0x8, 0.5f, 268},
                          {0x7, 0.5f, 265}, {0x10, 0.5f, 0}, {0x1, 0.3f, 0}};
    set(rdram(), kernel::input_clock, 3.0f);
    for (const Case& c : cases) {
        set(rdram(), a_, player::fight_flags, uint8_t{1});
        set(rdram(), match_flow::clock_ticks, c.ticks);
        set(rdram(), a_, sim_player::input_time, 3.0f - c.since);
        set(rdram(), a_, sim_player::request_code, int16_t{99});
        set(rdram(), a_, sim_player::stick_x, 1.0f);
        // The code starts at 99 and the stick at 1, so a result of 0 proves that the routine wrote
        // it.
        run(func_80036B94, a_);
        EXPECT_EQ(get(rdram(), a_, sim_player::request_code), c.code) << c.ticks << " " << c.since;
        // The input time moves on whenever the wait is over, even if no attack was picked, as in
        // the 0x10 row. The 0.45 only separates the rows of 0.3 from those of 0.5 seconds.
        EXPECT_EQ(get(rdram(), a_, sim_player::input_time), c.since > 0.45f ? 3.0f : 3.0f - c.since);
        EXPECT_EQ(get(rdram(), a_, sim_player::stick_x), 0.0f);
    }
    // Not a fighter: the input is cleared, the attack code left.
    set(rdram(), a_, player::fight_flags, uint8_t{0x10});
    set(rdram(), a_, sim_player::input_time, 1.0f);
    set(rdram(), a_, sim_player::request_code, int16_t{99});
    run(func_80036B94, a_);
    EXPECT_EQ(get(rdram(), a_, sim_player::request_code), 99);
    EXPECT_EQ(get(rdram(), a_, sim_player::input_time), 1.0f);
}

TEST_F(FightsTest, TheFighterFrameRunsThePhasesAndRequestsAttacks) {
    struct Case {
        const char* name;
        float t;
        int32_t phase, other_phase;
        int16_t current, code;
        int32_t hand, other_damage, outcome, other_outcome;
        float other_beaten_ago;  // < 0: not beaten
        int16_t request;
        int32_t phase_after;
    };
    // Phases 0 to 2 lead up to the punches and phase 3 is the exchange. Moving from 2 to 3 needs
    // both the other fighter ready and five seconds gone, and uses up the frame: code 265 requests
    // nothing yet. In phase 3 the hand changes a jab from 94 to 96. Code 268 gives 104 up to 15
    // damage on the opponent but 100 at 16, when the opponent is beaten.
    const Case cases[] = {
        {"first second: glide", 0.5f, 0, 0, 92, 265, 0, 0, 0, 0, -1.0f, 1, 0},
        {"stance reached: drop", 2.0f, 0, 0, 92, 0, 0, 0, 0, 0, -1.0f, 93, 1},
        {"into the stance", 2.0f, 0, 0, 1, 0, 0, 0, 0, 0, -1.0f, 92, 0},
        {"drop action waits", 2.0f, 1, 0, 92, 0, 0, 0, 0, 0, -1.0f, 0, 1},
        {"waiting for the other", 6.0f, 2, 2, 92, 265, 0, 0, 0, 0, -1.0f, 0, 3},
        {"not before 5 s", 4.0f, 2, 2, 92, 265, 0, 0, 0, 0, -1.0f, 0, 2},
        {"jab", 6.0f, 3, 3, 92, 265, 0, 0, 0, 0, -1.0f, 94, 3},
        {"jab, other hand", 6.0f, 3, 3, 92, 265, 1, 0, 0, 0, -1.0f, 96, 3},
        {"hook, other hand", 6.0f, 3, 3, 92, 266, 1, 0, 0, 0, -1.0f, 100, 3},
        {"uppercut", 6.0f, 3, 3, 92, 267, 0, 0, 0, 0, -1.0f, 102, 3},
        {"big punch", 6.0f, 3, 3, 92, 268, 0, 15, 0, 0, -1.0f, 104, 3},
        {"big punch on a beaten opponent", 6.0f, 3, 3, 92, 268, 0, 16, 0, 0, -1.0f, 100, 3},
        {"no code: stance", 6.0f, 3, 3, 94, 0, 0, 0, 0, 0, -1.0f, 92, 3},
        {"opponent just beaten", 6.0f, 3, 3, 92, 265, 0, 16, 0, 0, 0.4f, 92, 3},
        {"opponent down", 6.0f, 3, 3, 92, 265, 0, 16, 0, 1, 1.0f, 117, 3},
        {"beaten, standing", 6.0f, 3, 3, 111, 265, 0, 0, 0, 0, -1.0f, 0, 3},
        {"falling", 6.0f, 3, 3, 92, 265, 0, 0, 1, 0, -1.0f, 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        at_time(c.t);
        set(rdram(), fa_, fighter::phase, c.phase);
        set(rdram(), fb_, fighter::phase, c.other_phase);
        set(rdram(), a_, player::action_state, c.current);
        set(rdram(), a_, sim_player::request_code, c.code);
        set(rdram(), fa_, fighter::hand, c.hand);
        set(rdram(), fb_, fighter::damage, c.other_damage);
        set(rdram(), fa_, fighter::outcome, c.outcome);
        set(rdram(), fb_, fighter::outcome, c.other_outcome);
        set(rdram(), fb_, fighter::beaten_time, c.other_beaten_ago < 0.0f ? 0.0f : 100.0f + c.t - c.other_beaten_ago);
        set(rdram(), fa_, fighter::incoming, -1);
        set(rdram(), fa_, fighter::landed, -1);
        set(rdram(), fa_, fighter::damage, 0);
        set(rdram(), a_, player::next_action, int16_t{0});
        set(rdram(), a_, sim_player::skip_step, int8_t{1});
        // The row leaves no attack incoming or landed and no own damage, so the request comes from
        // the phase and the input code, not from a hit reaction.
        run(func_800357D4, a_);
        EXPECT_EQ(get(rdram(), a_, player::next_action), c.request);
        // This field is not reset between rows, so a row expecting 0 after one that requested 92
        // shows that the routine rewrites it each frame.
        EXPECT_EQ(get(rdram(), a_, player::requested_action), c.request);
        EXPECT_EQ(get(rdram(), fa_, fighter::phase), c.phase_after);
        EXPECT_EQ(get(rdram(), a_, sim_player::skip_step), 0);
    }
}

TEST_F(FightsTest, TheDropSetUpAttachesTheEquipmentAndMeshesFollowTheUser) {
    at_time(6.0f);
    const uint32_t root = get(rdram(), a_, sim_player::model_node);
    set(rdram(), fa_, fighter::phase, 1);
    set(rdram(), a_, player::action_state, int16_t{93});
    set(rdram(), fa_, fighter::mesh_user, -1);
    set(rdram(), a_, player::first_mesh_node, 0x80263000u);
    set(rdram(), 0x80263000u, node::parent, 0x80263100u);
    set(rdram(), a_, player::second_mesh_node, 0x80263200u);
    set(rdram(), a_, player::hidden_node, 0x80263400u);
    set(rdram(), 0x80263400u, node::display, int16_t{55});
    // The mesh names are joined from a prefix and a suffix, so F with a, b and c gives Fa, Fb and
    // Fc. The suffix d would appear only if the second mesh node had a further node.
    plant_game_data(0x800AD580u, {'F', 0});
    plant_game_data(0x800AD588u, {'a', 0});
    plant_game_data(0x800AD590u, {'b', 0});
    plant_game_data(0x800AD598u, {'c', 0});
    plant_game_data(0x800AD5A0u, {'d', 0});
    std::vector<std::string> names;
    // Replaces the fixture's lookup to collect the names. The list is a local captured by
    // reference, so this fake must not be called after the test body ends.
    fakes_.fake(kernel::find_object, [this, &names](uint8_t*, zirera_context* c) {
        names.push_back(read_string(arg_u32(c, 0)));
        set_result(c, 0x12345u);
    });
    // Phase 1 with action 93 already running is the moment of the set-up: one frame attaches the
    // equipment, changes the meshes, moves to phase 2 and asks for the stance.
    run(func_800357D4, a_);
    EXPECT_EQ(get(rdram(), fa_, fighter::phase), 2);
    EXPECT_EQ(get(rdram(), a_, player::next_action), 92);
    // Fight meshes by name on three nodes (the second node's further node is absent).
    EXPECT_EQ(names, (std::vector<std::string>{"Fa", "Fb", "Fc"}));
    // The mesh goes to the parent of the first mesh node, not to the node itself.
    EXPECT_EQ(get(rdram(), 0x80263100u, node::mesh), 0x2345);
    ASSERT_EQ(count(kernel::hide_display_object), 1u);
    EXPECT_EQ(fakes_.calls_to(kernel::hide_display_object)[0].a0, 55u);
    EXPECT_EQ(fakes_.calls_to(kernel::hide_display_object)[0].a1, 1u);
    const auto made = fakes_.calls_to(graphics::allocate_model_node);
    ASSERT_EQ(made.size(), 3u);
    EXPECT_EQ(made[1].a0, 0x800AD5D8u);
    EXPECT_EQ(made[1].a1, 7u);
    // The three nodes are stored in the order of allocation, so equipment n holds the nth address
    // handed out.
    for (uint32_t n = 0; n < 3; ++n) EXPECT_EQ(read_u32(rdram(), equipment_node(n, 0)), 0x80260000u + 0x100 * n);
    const auto linked = fakes_.calls_to(graphics::append_child_node);
    ASSERT_EQ(linked.size(), 3u);
    EXPECT_EQ(linked[2].a1, root);
    EXPECT_EQ(fakes_.calls_to(graphics::create_node_display)[0].a1, 101u);
    EXPECT_EQ(get(rdram(), fa_, fighter::equipment_stage), 1);
    // The nodes attached, the meshes follow the fighter's user: set once for user -1 -> 0 only.
    EXPECT_EQ(get(rdram(), fa_, fighter::mesh_user), -1);
    give_user(a_, 0);
    names.clear();
    // Clearing the names before each run separates the two cases: user 0 against a stored -1 looks
    // the three meshes up again, and with both at 0 the next run looks up nothing.
    run(func_800357D4, a_);
    EXPECT_EQ(get(rdram(), fa_, fighter::mesh_user), 0);
    EXPECT_EQ(names.size(), 3u);
    names.clear();
    run(func_800357D4, a_);
    EXPECT_TRUE(names.empty());
}

TEST_F(FightsTest, GlideAndTurnStayWithinTheirLimits) {
    write_vec3(rdram(), fight_spot_a, {10.0f, 0.0f, 0.0f});
    struct Case {
        float x, dt, x_after;
    };
    // The glide covers 2 units a second toward x = 10 and stops there: from 9.0 a quarter second
    // gives 9.5, and a whole second gives 10.0 instead of 11.0. At 9.6 the remaining 0.4 counts as
    // close enough and the fighter stays put.
    const Case cases[] = {{9.6f, 1.0f, 9.6f}, {9.0f, 0.25f, 9.5f}, {9.0f, 1.0f, 10.0f}, {5.0f, 1.0f, 7.0f}};
    for (const Case& c : cases) {
        set(rdram(), a_, sim_player::x, c.x);
        set(rdram(), a_, sim_player::y, 0.0f);
        set(rdram(), a_, sim_player::z, 0.0f);
        // The glide takes the player in s0 and the elapsed time in f20, so both are set directly.
        Regs{ctx()}.s0() = a_;
        FloatRegs{ctx()}.f20() = c.dt;
        func_80035E1C(rdram(), ctx());
        EXPECT_FLOAT_EQ(get(rdram(), a_, sim_player::x), c.x_after) << c.x << " " << c.dt;
    }
    // Not a fighter: no glide.
    const uint32_t other = player_at(0, 2);
    set(rdram(), other, sim_player::x, 0.0f);
    // The player stands 10 units from the spot and the time was last set to a full second, so a
    // fighter here would have moved.
    Regs{ctx()}.s0() = other;
    func_80035E1C(rdram(), ctx());
    EXPECT_EQ(get(rdram(), other, sim_player::x), 0.0f);

    // A step is limited to 3 radians a second in either direction. With 0.1 seconds in f14 the
    // limit is 0.3: 0.5 left turns by 0.3, while 0.1 left is turned in full.
    const std::pair<float, float> turns[] = {{0.5f, 0.3f}, {0.1f, 0.1f}, {-0.5f, -0.3f}, {-0.1f, -0.1f}};
    for (const auto& [left, step] : turns) {
        turns_.clear();
        set(rdram(), a_, sim_player::turn_amount, left);
        set_arg(ctx(), 0, a_);
        set_f14(ctx(), 0.1f);
        func_80035F4C(rdram(), ctx());
        ASSERT_EQ(turns_.size(), 1u);
        EXPECT_FLOAT_EQ(turns_[0], step) << left;
    }
    turns_.clear();
    set(rdram(), a_, sim_player::turn_amount, 0.0f);
    func_80035F4C(rdram(), ctx());
    EXPECT_TRUE(turns_.empty());
}

TEST_F(FightsTest, ThePoseMarksAFighterDownWhenItsFallEnds) {
    struct Case {
        int16_t state;
        bool ended;
        int32_t outcome;
        uint8_t role;
    };
    // States 108, 112 and 113 set outcome 3 only when their clip has ended. State 110 does so too,
    // but changes the role from 1 to 2 as soon as it is seen, ended or not. In 92 and 117 the end
    // of a clip changes nothing.
    const Case cases[] = {{112, true, 3, 1}, {113, true, 3, 1}, {108, true, 3, 1}, {112, false, 0, 1},
                          {110, true, 3, 2}, {110, false, 0, 2}, {92, true, 0, 1}, {117, true, 0, 1}};
    const uint32_t anim = get(rdram(), a_, sim_player::animation);
    // The low byte of the clip state is 0xFF at the end of a clip; the high byte is 1 in both
    // forms, so a comparison of the whole value with 0xFF would miss the end.
    for (const Case& c : cases) {
        set(rdram(), a_, player::action_state, c.state);
        set(rdram(), anim, animation_record::clip_state, static_cast<uint16_t>(c.ended ? 0x01FF : 0x0100));
        set(rdram(), fa_, fighter::outcome, 0);
        set(rdram(), a_, player::fight_flags, uint8_t{1});
        run(func_80036010, a_);
        EXPECT_EQ(get(rdram(), fa_, fighter::outcome), c.outcome) << c.state;
        EXPECT_EQ(get(rdram(), a_, player::fight_flags), c.role) << c.state;
    }
}

TEST_F(FightsTest, AnimationEventsArmThePunchAndDropTheEquipment) {
    set(rdram(), fa_, fighter::punch_spent, 1);
    set(rdram(), fa_, fighter::hand, 1);
    // The re-arm event makes the punch usable again and returns to the first hand, so the next jab
    // is 94 and not 96.
    run(func_80035D5C, a_);
    EXPECT_EQ(get(rdram(), fa_, fighter::punch_spent), 0);
    EXPECT_EQ(get(rdram(), fa_, fighter::hand), 0);
    EXPECT_EQ(result_u32(ctx()), 0u);

    constexpr uint32_t scene = 0x80264000;
    set(rdram(), graphics::root_instance, scene);
    set(rdram(), scene, graphics::object_instance::display, int16_t{9});
    // Only equipment 0 and 2 get a node. Two detach calls are expected, so the empty place between
    // them must be skipped without ending the loop.
    write_u32(rdram(), equipment_node(0, 0), 0x80265000u);
    write_u32(rdram(), equipment_node(2, 0), 0x80265100u);
    // A nonzero word is planted so that the later check for 0 proves the drop cleared it.
    write_u32(rdram(), 0x80265000u + 0x4C, 0x1234u);
    run(func_800380B0, a_);
    const auto moved = fakes_.calls_to(graphics::detach_node);
    ASSERT_EQ(moved.size(), 2u);
    EXPECT_EQ(moved[0].a0, 0x80265000u);
    // The 9 is the display number of the root instance, so the equipment leaves the fighter's
    // model and joins the scene.
    EXPECT_EQ(moved[1].a1, 9u);
    EXPECT_EQ(read_u32(rdram(), 0x80265000u + 0x4C), 0u);
    // The drop event itself moves the fighter to phase 3 and the equipment to stage 2. It returns
    // 1, where the re-arm event returned 0.
    EXPECT_EQ(get(rdram(), fa_, fighter::phase), 3);
    EXPECT_EQ(get(rdram(), fa_, fighter::equipment_stage), 2);
    EXPECT_EQ(result_u32(ctx()), 1u);
}

} // namespace
} // namespace brelk::test::fights_test
