// Fight meter and fight start: the meter's rise against a float32 model of its rules
// (fight_meter_model.py), the hits that change nothing, the meter bar, the start conditions as a
// table, the fight layout's sides for random centres and eyes, the spectator ring's codes and
// the fight display with a full sprite pool.
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>

#include "fight_fixture.hpp"

extern "C" {
// func_80037A04 accounts for a hit, including the start of a fight; func_80036428 draws a player's
// meter bar.
zirera_func_t func_80036428, func_80037A04;
}

namespace brelk::test::fight_meter_test {
namespace {

// Adds the meter's constants and a fixed pair, a hitter in team 0 and a victim in team 1, standing
// close together and far from both goals. Tests set the conditions, send one hit through hit() and
// read the victim's meter or the state of the fight that followed.
class FightMeterTest : public FightTest {
protected:
    FightMeterTest() {
        const float weights[4] = {0.25f, 0.4f, 0.55f, 0.125f};
        // One weight for each hit kind from 0 to 3, stored as consecutive four-byte floats.
        for (uint32_t k = 0; k < 4; ++k) plant_game_value(0x800AD660u + 4 * k, weights[k]);
        plant_game_value(0x800AD7D8u, 0.25);  // a puck holder's bonus
        plant_game_value(0x800AD7E0u, 0.3);   // the late and human-against-human bonus
        plant_game_value(0x800AD7E8u, 99.5);  // snap threshold
        // With the margin of 8 used in the start conditions, this makes the refused area reach to
        // |x| = 14.
        plant_game_value(0x800A85A8u, 6.0f);  // half width of a goal area
        set(rdram(), rink_geometry, rink::goal_line, 40.0f);
        fakes_.fake(tuning_value, [this](uint8_t*, zirera_context* c) { set_float_result(c, level_factor_); });
        hitter_ = player_at(0, 1);
        victim_ = player_at(1, 2);
        place(0, 1, 0.0f, 0.0f);
        place(1, 2, 1.0f, 1.0f);
    }
    void hit(int32_t kind, float scale) { hit_between(hitter_, victim_, kind, scale); }
    // The scale follows integer arguments, so by the MIPS calling convention it travels as raw
    // bits in the fourth integer register and not in a float register. Kind is signed, because -2
    // asks for a refresh of the bar instead of a hit.
    void hit_between(uint32_t hitter, uint32_t victim, int32_t kind, float scale) {
        set_arg(ctx(), 0, hitter);
        set_arg(ctx(), 1, victim);
        set_arg(ctx(), 2, static_cast<uint32_t>(kind));
        set_arg(ctx(), 3, std::bit_cast<uint32_t>(scale));
        func_80037A04(rdram(), ctx());
    }
    float meter(uint32_t p) const { return get(rdram(), p, player::fight_meter); }

    float level_factor_ = 1.0f;
    uint32_t hitter_ = 0, victim_ = 0;
};

// Rows printed by fight_meter_model.py: the inputs, then the victim's meter bits after one hit.
struct MeterCase {
    const char* name;
    // flagged sets bit 0x2000 of the game flags, rating goes into the victim's profile as a signed
    // byte, and kind picks the weight.
    int flagged, rating, kind;
    float scale;
    // Sets team 0's human_team flag; team 1's is 1 in each row, so a 1 here means that both are
    // set.
    int both_flags;
    float level_factor;
    // holder gives the victim the puck. fights0 and fights1 are the fights each team has started.
    // humans puts both players under human control, or both under the computer.
    int holder, mode_word, period, fights0, fights1, humans;
    float period_length;
    // A nonzero play style option stops the division by earlier fights.
    int undivided;
    float meter;
    // The float's bits and not its value, so that a different order of the operations or of the
    // rounding shows up.
    uint32_t expected;
};
// The rows fit (22.5 + rating / 4) * weight * scale * factor: rating 50 with weight 0.25 gives 35
// * 0.25 = 8.75. Bonuses are added to the factor, as in the holder row, where 8.75 * (0.9 + 0.25)
// = 10.0625. The result is capped at 25, then divided by the fights so far plus one, and scaled by
// 120 / period length. The short period therefore reaches 14 * 2 = 28, above the cap.
constexpr MeterCase meter_cases[] = {
    {"plain full hit", 0, 50, 0, 1.0f, 0, 1.0f, 0, 0, 1, 0, 0, 0, 120.0f, 0, 0.0f, 0x410C0000u},  // 8.75
    {"partial hit, low rating", 0, 10, 1, 0.375f, 0, 1.0f, 0, 0, 1, 0, 0, 0, 120.0f, 0, 0.0f, 0x40700001u},  // 3.750000238418579
    {"negative rating", 0, -20, 2, 1.0f, 0, 1.0f, 0, 0, 1, 0, 0, 0, 120.0f, 0, 0.0f, 0x411A0000u},  // 9.625
    {"factor from the level table", 0, 63, 3, 1.0f, 0, 1.7f, 0, 0, 1, 0, 0, 0, 120.0f, 0, 0.0f, 0x41020CCDu},  // 8.128125190734863
    {"both team flags ignore the table", 0, 41, 0, 1.0f, 1, 3.0f, 0, 0, 1, 0, 0, 0, 120.0f, 0, 0.0f, 0x41030000u},  // 8.1875
    {"factor 0 leaves the value unscaled", 0, 50, 2, 1.0f, 0, 0.0f, 0, 0, 1, 0, 0, 0, 120.0f, 0, 0.0f, 0x419A0000u},  // 19.25
    {"negative factor leaves it unscaled", 0, 50, 1, 1.0f, 0, -0.6f, 0, 0, 1, 0, 0, 0, 120.0f, 0, 0.0f, 0x41600000u},  // 14.0
    {"every bonus, capped at 25", 0, 90, 2, 1.0f, 0, 1.0f, 1, 1, 3, 0, 0, 1, 120.0f, 0, 0.0f, 0x41C80000u},  // 25.0
    {"every bonus below the cap", 0, 33, 3, 1.0f, 0, 0.7f, 1, 1, 3, 0, 0, 1, 120.0f, 0, 0.0f, 0x40FC2666u},  // 7.879687309265137
    {"holder bonus", 0, 50, 0, 1.0f, 0, 0.9f, 1, 0, 1, 0, 0, 0, 120.0f, 0, 0.0f, 0x41210000u},  // 10.0625
    {"late period without fights", 0, 50, 0, 1.0f, 0, 0.8f, 0, 0, 3, 0, 0, 0, 120.0f, 0, 0.0f, 0x411A0000u},  // 9.625
    {"late period after a fight", 0, 50, 0, 1.0f, 0, 0.8f, 0, 0, 3, 1, 0, 0, 120.0f, 0, 0.0f, 0x40600000u},  // 3.5
    {"mode word after a fight", 0, 50, 0, 1.0f, 0, 0.8f, 0, 1, 1, 0, 2, 0, 120.0f, 0, 0.0f, 0x40155555u},  // 2.3333332538604736
    {"fights divide", 0, 70, 0, 1.0f, 0, 1.0f, 0, 0, 1, 1, 2, 0, 120.0f, 0, 0.0f, 0x40200000u},  // 2.5
    {"fights do not divide", 0, 70, 0, 1.0f, 0, 1.0f, 0, 0, 1, 1, 2, 0, 120.0f, 1, 0.0f, 0x41200000u},  // 10.0
    {"short period", 0, 50, 1, 1.0f, 0, 1.0f, 0, 0, 1, 0, 0, 0, 60.0f, 0, 0.0f, 0x41E00000u},  // 28.0
    {"flag bit: one hit fills", 1, 50, 0, 1.0f, 0, 1.0f, 0, 0, 1, 0, 0, 0, 120.0f, 0, 3.0f, 0x42C80000u},  // 100.0
    {"flag bit: divided by fights", 1, 50, 0, 1.0f, 0, 1.0f, 0, 0, 1, 1, 1, 0, 240.0f, 0, 0.0f, 0x41855555u},  // 16.66666603088379
    {"passing the snap threshold", 0, 50, 0, 1.0f, 0, 0.1f, 0, 0, 1, 0, 0, 0, 120.0f, 0, 99.0f, 0x42C80000u},  // 100.0
    {"just short of the threshold", 0, 50, 0, 1.0f, 0, 0.05f, 0, 0, 1, 0, 0, 0, 120.0f, 0, 99.0f, 0x42C6E000u},  // 99.4375
    {"a capped hit", 0, 127, 2, 1.0f, 0, 2.0f, 0, 0, 1, 0, 0, 0, 120.0f, 0, 60.0f, 0x42AA0000u},  // 85.0
};

// Runs each row as a single hit. With 10 s left no fight can start, so a meter that reaches 100
// stays there to be read.
TEST_F(FightMeterTest, OneHitRaisesTheMeterAsTheFloatModel) {
    set(rdram(), match_flow::match_state, match::time_left, 10.0f);  // no fight starts
    for (const MeterCase& c : meter_cases) {
        SCOPED_TRACE(c.name);
        set(rdram(), match_flow::game_flags, c.flagged ? 0x2000u : 0u);
        // Player 8 is the victim, 6 * 1 + 2. The cast through int8_t keeps the sign, so -20 is
        // stored as 0xEC.
        plant_byte(profiles + 0x40 * 8 + 0x1E, static_cast<uint8_t>(static_cast<int8_t>(c.rating)));
        set(rdram(), team_table.at(0), team::human_team, static_cast<uint8_t>(c.both_flags));
        set(rdram(), team_table.at(1), team::human_team, uint8_t{1});
        level_factor_ = c.level_factor;
        set(rdram(), victim_, sim_player::has_puck, static_cast<uint8_t>(c.holder));
        set(rdram(), match_flow::match_state, match::demonstration, c.mode_word);
        set(rdram(), match_flow::match_state, match::period, static_cast<int16_t>(c.period));
        set(rdram(), team_table.at(0), team::fights_started, static_cast<int16_t>(c.fights0));
        set(rdram(), team_table.at(1), team::fights_started, static_cast<int16_t>(c.fights1));
        // Both players get the same control, as the bonus is for a human hitting a human.
        const uint8_t control = c.humans ? control_human : control_computer;
        set(rdram(), hitter_, player::control, control);
        set(rdram(), victim_, player::control, control);
        set(rdram(), front_end::game_options, option::period_length, c.period_length);
        set(rdram(), front_end::game_options, option::play_style_option, static_cast<int16_t>(c.undivided));
        set(rdram(), victim_, player::fight_meter, c.meter);
        fakes_.clear_calls();
        hit(c.kind, c.scale);
        // Exact equality of the bits, with the float printed when they differ.
        EXPECT_EQ(std::bit_cast<uint32_t>(meter(victim_)), c.expected) << meter(victim_);
        // The level table is consulted once per hit, but not when the flag bit sets the amount or
        // when both teams carry the human flag.
        EXPECT_EQ(count(tuning_value), c.flagged || c.both_flags ? 0u : 1u);
    }
}

TEST_F(FightMeterTest, TheDebugHookSeesTheVictimAndItsMeterIsReadBack) {
    // Static, so that the hook can be a lambda without captures.
    static uint32_t seen = 0;
    set_host_hooks({.fight_meter_debug = [](uint8_t* rdram, zirera_context* c) {
        seen = static_cast<uint32_t>(c->r7);
        // The fixture leaves the meter at 10 and an ordinary hit at this period length adds 25 at
        // most, so a final 100 can only come from reading back the 99.6 written here.
        write_f32(rdram, seen + player::fight_meter.offset, 99.6f);
    }});
    set(rdram(), match_flow::match_state, match::time_left, 10.0f);
    hit(0, 1.0f);
    // The hooks are not part of the fixture's own state, so they are taken out again before
    // another hit can reach them.
    set_host_hooks({});
    EXPECT_EQ(seen, victim_);
    EXPECT_EQ(meter(victim_), 100.0f);  // past the snap threshold
}

TEST_F(FightMeterTest, HitsThatChangeNothing) {
    struct Case {
        const char* name;
        int16_t fights;
        // State 1 is play and 6 the face-off; a mode word of 2 turns the meters off.
        int32_t state, mode_word;
        bool same_team;
        int32_t kind;
        uint8_t hitter_control;
    };
    // Each row breaks one condition for counting a hit or refreshing a bar. Kind -2 refreshes the
    // hitter's bar and needs both fights switched on and a human hitter.
    const Case cases[] = {
        {"fights off", 0, 1, 0, false, 0, control_computer},
        {"fights off, refresh", 0, 1, 0, false, -2, control_human},
        {"refresh for a computer hitter", 1, 1, 0, false, -2, control_computer},
        {"face-off", 1, 6, 0, false, 0, control_computer},
        {"team-mates", 1, 1, 0, true, 0, control_computer},
        {"meters off in this match mode", 1, 1, 2, false, 0, control_computer},
    };
    // The hitter has a panel with a bar, so a refresh that was wrongly let through would draw and
    // be recorded.
    give_user(hitter_, 0);
    set(rdram(), panels, marker_panel::meter_bar, sprites);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set(rdram(), front_end::game_options, option::fights_option, c.fights);
        match_flow::set_game_state(rdram(), c.state);
        set(rdram(), match_flow::match_state, match::demonstration, c.mode_word);
        set(rdram(), hitter_, player::control, c.hitter_control);
        const uint32_t victim = c.same_team ? player_at(0, 3) : victim_;
        fakes_.clear_calls();
        // Taken after the row's settings are written, so that only the hit's own writes can differ
        // from it.
        const auto before = snapshot();
        hit_between(hitter_, victim, c.kind, 1.0f);
        EXPECT_TRUE(written_since(before).empty());
        // Unchanged memory is not enough: a refused hit must not reach the table, the sound or the
        // sprite code either.
        EXPECT_TRUE(fakes_.calls().empty());
    }
}

TEST_F(FightMeterTest, TheMeterBarShowsFourToFortyEightUnits) {
    // The clip is 4 + 44 * value / 100 with the fraction dropped and the value held to 100: 50
    // gives 4 + 22 = 26, 99.99 gives 47.99 and so 47, and 180 gives 48. An empty meter still shows
    // 4 units.
    const std::pair<float, int16_t> cases[] = {{0.0f, 4}, {50.0f, 26}, {99.99f, 47}, {100.0f, 48}, {180.0f, 48}};
    give_user(victim_, 1);
    const uint32_t bar = sprites + 0x200;
    set(rdram(), panels + 0x40, marker_panel::meter_bar, bar);
    for (const auto& [value, clip] : cases) {
        set(rdram(), victim_, player::fight_meter, value);
        fakes_.clear_calls();
        set_arg(ctx(), 0, victim_);
        func_80036428(rdram(), ctx());
        EXPECT_EQ(get(rdram(), bar, graphics::screen_sprite::clip_right), clip) << value;
        ASSERT_EQ(count(graphics::apply_sprite), 1u);
        EXPECT_EQ(fakes_.calls_to(graphics::apply_sprite)[0].a0, bar);
    }
    // The refresh through the hit accounting, and no bar or no panel: nothing drawn.
    fakes_.clear_calls();
    // User 1's panel now serves the hitter too, so the refresh draws the bar set up above.
    give_user(hitter_, 1);
    hit(-2, 0.0f);
    EXPECT_EQ(count(graphics::apply_sprite), 1u);
    set(rdram(), panels + 0x40, marker_panel::meter_bar, 0u);
    set(rdram(), hitter_, sim_player::user_marker, 0u);
    fakes_.clear_calls();
    // The victim still has a panel but its bar is 0; the hitter has no panel at all. Both must
    // return without drawing.
    for (const uint32_t p : {victim_, hitter_}) {
        set_arg(ctx(), 0, p);
        func_80036428(rdram(), ctx());
    }
    EXPECT_EQ(count(graphics::apply_sprite), 0u);
}

// The meter is full before each hit, so only the row's conditions decide whether a fight starts.
// The rows stand on either side of each limit: time, goal areas, who controls the players, and the
// referee's distance.
TEST_F(FightMeterTest, AFullMeterStartsAFightOnlyWhenEveryConditionHolds) {
    struct Case {
        const char* name;
        float time_left;
        // Both players are tested against both goal areas, so one of them inside is enough to
        // refuse the fight.
        float hitter_x, hitter_z, victim_x, victim_z;
        bool humans;
        // With two computers a fight needs either a match mode or flag 0x2000.
        int32_t mode_word;
        uint32_t flags;
        bool referee;
        // The referee's z is 1, like the victim's, so the distance to the victim at (1, 1) is
        // referee_x - 1: 11 gives 10 and is far enough, 10.9 gives 9.9 and is not.
        float referee_x;
        bool starts;
    };
    // Goal area: |z| >= 40 - 8 and |x| <= 6 + 8.
    const Case cases[] = {
        {"open ice", 15.0f, 0, 0, 1, 1, true, 0, 0, false, 0, true},
        {"14.9 s left", 14.9f, 0, 0, 1, 1, true, 0, 0, false, 0, false},
        {"hitter on the goal area's edge", 30.0f, 14.0f, 32.0f, 1, 1, true, 0, 0, false, 0, false},
        {"victim in the far goal area", 30.0f, 0, 0, -3.0f, -35.0f, true, 0, 0, false, 0, false},
        {"just short of the goal line band", 30.0f, 0, 31.9f, 1, 1, true, 0, 0, false, 0, true},
        {"just wide of the goal area", 30.0f, 14.1f, 35.0f, 1, 1, true, 0, 0, false, 0, true},
        {"two computers", 30.0f, 0, 0, 1, 1, false, 0, 0, false, 0, false},
        {"two computers in a match mode", 30.0f, 0, 0, 1, 1, false, 1, 0, false, 0, true},
        {"two computers with the flag", 30.0f, 0, 0, 1, 1, false, 0, 0x2000, false, 0, true},
        {"referee at 10", 30.0f, 0, 0, 1, 1, true, 0, 0, true, 11.0f, true},
        {"referee inside 10", 30.0f, 0, 0, 1, 1, true, 0, 0, true, 10.9f, false},
    };
    constexpr uint32_t referee = 0x80259000;
    static int starts = 0;
    // The hook counts the starts themselves, apart from the state change that is checked after it.
    set_host_hooks({.fight_start_log = [](uint8_t*, zirera_context*) { ++starts; }});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A row that starts a fight leaves the fight state behind, and the next row needs play
        // again.
        match_flow::set_game_state(rdram(), match_flow::state_play);
        set(rdram(), match_flow::match_state, match::time_left, c.time_left);
        set(rdram(), match_flow::match_state, match::demonstration, c.mode_word);
        set(rdram(), match_flow::game_flags, c.flags);
        place(0, 1, c.hitter_x, c.hitter_z);
        place(1, 2, c.victim_x, c.victim_z);
        set(rdram(), hitter_, player::control, c.humans ? control_human : control_computer);
        set(rdram(), victim_, player::control, c.humans ? control_human : control_computer);
        set(rdram(), simulation::active_referee, c.referee ? referee : 0u);
        set(rdram(), referee, sim_player::x, c.referee_x);
        set(rdram(), referee, sim_player::z, 1.0f);
        set(rdram(), victim_, player::fight_meter, 100.0f);
        set(rdram(), team_table.at(0), team::fights_started, int16_t{0});
        set(rdram(), team_table.at(1), team::fights_started, int16_t{0});
        starts = 0;
        // Scale 0 adds nothing to the meter, which already stands at 100.
        hit(0, 0.0f);
        EXPECT_EQ(starts, c.starts ? 1 : 0);
        EXPECT_EQ(match_flow::game_state(rdram()), c.starts ? match_flow::state_fight : match_flow::state_play);
        // Only the hitter's team counts the fight.
        EXPECT_EQ(get(rdram(), team_table.at(0), team::fights_started), c.starts ? 1 : 0);
        EXPECT_EQ(get(rdram(), team_table.at(1), team::fights_started), 0);
    }
    set_host_hooks({});
}

// One start seen from all sides. The victim has a user of its own, while the hitter is a computer
// player and must borrow one from the human team-mate in slot 4.
TEST_F(FightMeterTest, TheFightStartSetsTheSceneAndTheFightersUp) {
    give_user(victim_, 2);
    set(rdram(), panels + 0x80, marker_panel::marker, 0x8025A000u);
    const uint32_t lender = player_at(0, 4);
    give_user(lender, 0);
    set(rdram(), lender, sim_player::pad, 0x8025B000u);
    set(rdram(), panels, marker_panel::marker, 0x8025A100u);
    set(rdram(), hitter_, player::own_marker, 0x8025A200u);
    set(rdram(), victim_, player::fight_meter, 100.0f);
    // Nonzero words left from before, so that the clearing by the start can be seen.
    for (uint32_t n = 0; n < 3; ++n) write_u32(rdram(), equipment_node(n, 1), 0x80250000u);
    set(rdram(), match_flow::match_state, match::clock_running, int16_t{1});
    set(rdram(), match_flow::game_clock, 321.0f);
    set(rdram(), kernel::input_clock, 2.5f);
    write_f32(rdram(), player_at(0, 1) + 0x90, 3.0f);  // a velocity to clear
    hit(0, 0.0f);

    EXPECT_EQ(match_flow::game_state(rdram()), match_flow::state_fight);
    EXPECT_EQ(get(rdram(), match_flow::match_state, match::clock_running), 0);
    EXPECT_EQ(get(rdram(), kernel::arena_sound_state), 1);
    // 26 is the start's only sound event; the end raises 27.
    EXPECT_EQ(events(), (std::vector<uint32_t>{26}));
    EXPECT_EQ(get(rdram(), fighter_a), hitter_);
    EXPECT_EQ(get(rdram(), fighter_b), victim_);
    EXPECT_EQ(get(rdram(), fight_tie_flag), 1);
    // The start time and the banner's end both take the game clock as it stood at the hit.
    EXPECT_EQ(get(rdram(), fight_start_time), 321.0f);
    EXPECT_EQ(get(rdram(), match_flow::banner_end), 321.0f);
    for (uint32_t n = 0; n < 3; ++n) EXPECT_EQ(read_u32(rdram(), equipment_node(n, 1)), 0u);
    // The computer hitter borrowed the user of its team's human skater.
    const uint32_t fa = fighter_table.at(0);
    EXPECT_EQ(get(rdram(), fa, fighter::lender), lender);
    EXPECT_EQ(get(rdram(), hitter_, player::control), control_human);
    EXPECT_EQ(get(rdram(), hitter_, player::user), 0);
    // The pad moves along with the user, otherwise the borrowed user's input would not reach the
    // fighter.
    EXPECT_EQ(get(rdram(), hitter_, sim_player::pad), 0x8025B000u);
    EXPECT_EQ(get(rdram(), lender, player::control), control_computer);
    EXPECT_EQ(get(rdram(), hitter_, player::own_marker), 0u);
    EXPECT_EQ(get(rdram(), panels, marker_panel::marker), 0u);
    // Two instances go, in line with the two marker words just checked: the hitter's own marker
    // and the one in the borrowed user's panel.
    EXPECT_EQ(count(graphics::destroy_instance), 2u);
    // The user number after the borrowing, so the hitter's entry holds 0 although it began as a
    // computer player.
    EXPECT_EQ(get(rdram(), fa, fighter::mesh_user), 0);
    EXPECT_EQ(get(rdram(), fighter_table.at(1), fighter::lender), 0u);
    EXPECT_EQ(get(rdram(), fighter_table.at(1), fighter::mesh_user), 2);
    for (const uint32_t p : {hitter_, victim_}) {
        // The table is indexed by team and not by who hit whom; fighter_a and fighter_b keep the
        // hitter and the victim.
        const uint32_t f = fighter_table.at(static_cast<uint32_t>(get(rdram(), p, player::team)));
        EXPECT_EQ(get(rdram(), f, fighter::player), p);
        EXPECT_EQ(get(rdram(), f, fighter::punch_spent), 1);
        EXPECT_EQ(get(rdram(), f, fighter::phase), 0);
        EXPECT_EQ(get(rdram(), p, player::fight_flags), 1);
        EXPECT_EQ(get(rdram(), p, player::next_action), 1);
        EXPECT_EQ(get(rdram(), p, player::requested_action), 1);
        // The input time takes the current input clock for both fighters.
        EXPECT_EQ(get(rdram(), p, sim_player::input_time), 2.5f);
    }
    EXPECT_EQ(read_f32(rdram(), player_at(0, 1) + 0x90), 0.0f);
    // The puck is hidden, the camera placed on the centre, the four sprites made.
    ASSERT_EQ(count(kernel::hide_display_object), 1u);
    EXPECT_EQ(fakes_.calls_to(kernel::hide_display_object)[0].a0, 77u);
    ASSERT_EQ(count(graphics::place_camera), 1u);
    // The camera is given the address of the centre, so the layout has to be done before this
    // call.
    EXPECT_EQ(fakes_.calls_to(graphics::place_camera)[0].a1, fight_centre);
    EXPECT_EQ(fakes_.calls_to(graphics::place_camera)[0].a2, graphics::fight_view);
    const auto made = fakes_.calls_to(graphics::create_sprite);
    ASSERT_EQ(made.size(), 4u);
    EXPECT_EQ(made[0].a0, 0x800AD5F0u);
    EXPECT_EQ(made[1].a0, 0x800AD5FCu);
    // The definitions for the users lie 0xC apart: user 0 has 0x800AD608 and user 2 has 0x800AD608
    // + 2 * 0xC = 0x800AD620.
    EXPECT_EQ(made[2].a0, 0x800AD608u);  // team 0's fighter plays for user 0
    EXPECT_EQ(made[3].a0, 0x800AD620u);  // team 1's for user 2
    EXPECT_EQ(read_u32(rdram(), fight_sprites.at(left_image_sprite)), sprites);
    EXPECT_EQ(read_u32(rdram(), fight_sprites.at(right_image_sprite)), sprites + 0x40);
    EXPECT_EQ(get(rdram(), sprites, graphics::screen_sprite::depth), 0x2000);
    // The third sprite is the first bar, whose depth differs from the images' 0x2000.
    EXPECT_EQ(get(rdram(), sprites + 0x80, graphics::screen_sprite::depth), 0x1C00);
}

// A fight must start even when no sprite can be made. The four display words then hold 0, the
// value for which the frame code skips the bars.
TEST_F(FightMeterTest, AFullSpritePoolLeavesTheDisplayWordsEmpty) {
    sprite_pool_full_ = true;
    set(rdram(), victim_, player::fight_meter, 100.0f);
    set(rdram(), hitter_, player::control, control_human);
    const auto before = snapshot();
    hit(0, 0.0f);
    EXPECT_EQ(match_flow::game_state(rdram()), match_flow::state_fight);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(read_u32(rdram(), fight_sprites.at(i)), 0u);
    // Setting a depth or clip through a sprite address of 0 would write at the very start of
    // memory, so no changed range may begin below 0x80000100.
    for (const ByteRange& r : written_since(before)) EXPECT_TRUE(r.address >= 0x80000100u) << std::hex << r.address;
}

// The side test of the layout: team 0's fighter's spot lies on the side where the test value is
// not positive, whichever team hit and wherever the centre and the eye are.
TEST_F(FightMeterTest, TeamZerosFighterKeepsItsSideOfThePicture) {
    // The fixed seed gives the same forty layouts on each run, so a failing index can be repeated.
    std::mt19937 random(1234);
    std::uniform_real_distribution<float> along(-25.0f, 25.0f);
    for (int i = 0; i < 40; ++i) {
        // Even rounds let team 0 hit and odd rounds team 1, so both assignments of the spots are
        // covered.
        const bool team0_hits = i % 2 == 0;
        const uint32_t a = team0_hits ? player_at(0, 1) : player_at(1, 2), b = team0_hits ? player_at(1, 2) : player_at(0, 1);
        place(0, 1, along(random), along(random));
        place(1, 2, along(random), along(random));
        write_vec3(rdram(), graphics::main_camera + graphics::camera::eye, {along(random), 12.0f, along(random)});
        set(rdram(), fighter_a, a);
        set(rdram(), fighter_b, b);
        set_arg(ctx(), 0, 0);
        // Calls the layout alone, with argument 0, so no meter or start condition stands in the
        // way of the random positions.
        call_address(rdram(), ctx(), lay_out_fight);
        const Vec3 m = read_vec3(rdram(), fight_centre), e = read_vec3(rdram(), fight_camera_point);
        // Spot a belongs to the hitter and spot b to the victim, so team 0's spot depends on who
        // hit.
        const Vec3 s0 = read_vec3(rdram(), team0_hits ? fight_spot_a : fight_spot_b);
        EXPECT_EQ(m.y, 4.0f);
        EXPECT_EQ(e.y, 10.0f);
        // Only the size is fixed; the sign says which side the camera chose.
        EXPECT_EQ(std::fabs(get(rdram(), fight_camera_side)), 20.0f);
        // The sign of a cross product on the ice plane. With the camera at z = 10, the centre at 0
        // and the spot at x = 1.5 it is -10 * 1.5 - 0 = -15, so seen from +z team 0 stands towards
        // +x.
        EXPECT_LE((m.z - e.z) * (s0.x - m.x) - (s0.z - m.z) * (m.x - e.x), 0.0f) << i;
    }
}

TEST_F(FightMeterTest, SpectatorPlacesAreCodedByWhatRefusedThem) {
    // Centre (0, 4, 0), camera point on the +z side; outside beyond x 11, a net beyond z 11, a
    // crease below z -11.
    place(0, 1, -1.0f, 0.0f);
    // Fighters at x = -1 and x = 1 put the centre at the origin, so a place's distance from it is
    // just the length of its x and z.
    place(1, 2, 1.0f, 0.0f);
    write_vec3(rdram(), graphics::main_camera + graphics::camera::eye, {0.0f, 10.0f, 100.0f});
    // The three limits of 11 lie inside the ring's radius of 12, so each can refuse a place. They
    // have to be set before the hit, because the start builds the ring.
    outside_x_ = 11.0f;
    near_net_z_ = 11.0f;
    crease_z_ = -11.0f;
    set(rdram(), victim_, player::fight_meter, 100.0f);
    set(rdram(), hitter_, player::control, control_human);
    hit(0, 0.0f);
    // Stops here if no fight began, since the ring would then hold nothing worth comparing.
    ASSERT_EQ(match_flow::game_state(rdram()), match_flow::state_fight);
    EXPECT_GT(read_f32(rdram(), fight_camera_point + 8), 15.0f);
    struct Place {
        uint32_t index;
        uint32_t code;
        bool usable;
    };
    // Each second place is checked, 45 degrees apart. Code 0 goes with a usable place, and a
    // refused one keeps a nonzero code.
    const Place places[] = {{0, 2, false}, {2, 1, false}, {4, 1, false}, {6, 0, true},
                            {8, 4, false}, {10, 0, true}, {12, 0, true}, {14, 2, false}};
    for (const Place& p : places) {
        SCOPED_TRACE(p.index);
        EXPECT_EQ(read_u32(rdram(), fight_ring_codes.at(p.index)), p.code);
        const Vec3 q = read_vec3(rdram(), fight_ring.at(p.index));
        // These are the marks the place search reads later: 0 for free and -1 for a place that is
        // not handed out as free.
        EXPECT_EQ(q.y, p.usable ? 0.0f : -1.0f);
        if (p.usable) {
            // Only usable places are held to the radius; the small tolerance covers the float sine
            // and cosine.
            EXPECT_NEAR(std::hypot(q.x, q.z), 12.0f, 1e-4f);
        }
    }
}

} // namespace
} // namespace brelk::test::fight_meter_test
