// The rule watchers on the fixture, as frame scripts: offside with the puck carried and loose,
// icing through its states with the path test on the real quadratic, the goalie's cancel and a
// short-handed team, and a goalie holding the puck up to and past three seconds.
#include <cstdint>
#include <vector>

#include "referee_fixture.hpp"

extern "C" {
// The first three are run once for each frame and take no argument. func_80077A20 is run when a
// player touches the puck and takes that player as its argument.
zirera_func_t func_800770B0, func_800771C4, func_80077480, func_80077A20;
}

namespace brelk::test::rule_watchers_test {
namespace {

using namespace referee_test;

// The first three arguments of a record_call. The defaulted comparison is what allows whole
// vectors of reports to be compared in one expectation.
struct Reported {
    uint32_t player, kind, call_class;
    bool operator==(const Reported&) const = default;
};

class WatchersTest : public RefereeTest {
protected:
    // The zone line at 10 and the goal line at 30 are the numbers that the distances in the
    // scripts below are measured from.
    WatchersTest() {
        set(rdram(), teams::rink_geometry, teams::rink::zone_line, 10.0f);
        set(rdram(), teams::rink_geometry, teams::rink::goal_line, 30.0f);
        // Keeps each report in order and answers 1, so the watchers run on without the code that
        // would handle the call.
        fakes_.fake(record_call, [this](uint8_t*, zirera_context* ctx) {
            reported_.push_back({arg_u32(ctx, 0), arg_u32(ctx, 1), arg_u32(ctx, 2)});
            set_result(ctx, 1u);
        });
    }
    // The parameters run x, z, height, while memory holds x, height, z; that is why the third
    // parameter goes to offset 4.
    void puck_at(float x, float z, float height = 0.0f) {
        write_f32(rdram(), rink_data::puck_position, x);
        write_f32(rdram(), rink_data::puck_position + 4, height);
        write_f32(rdram(), rink_data::puck_position + 8, z);
    }
    // Writes only the two components along the ice; the vertical one at offset 4 keeps its value.
    void puck_velocity(float vx, float vz) {
        write_f32(rdram(), rink_data::puck_velocity, vx);
        write_f32(rdram(), rink_data::puck_velocity + 8, vz);
    }
    // Zero stands for nobody. A loose puck has no holder but may still have a previous holder, and
    // the offside watcher goes by that player's team.
    void holders(uint32_t holder, uint32_t previous) {
        set(rdram(), rink_data::puck, rink_data::puck_record::holder, holder);
        set(rdram(), rink_data::puck, rink_data::puck_record::previous_holder, previous);
    }
    void skater_z(uint32_t p, float z) { write_f32(rdram(), p + teams::player::body_position + 8, z); }
    void touch(uint32_t p) {
        set_arg(ctx(), 0, p);
        func_80077A20(rdram(), ctx());
    }
    std::vector<Reported> reported_;
};

// Tracking starts when a skater is beyond the line at 10 with the puck still short of 9.5. A
// carried puck brings the call once it is more than 1.5 past the line, so 11.5 passes and 11.6 is
// called; a loose one only beyond 10 past it, so 20 passes and 20.5 is called. A skater back at
// 11.5 ends the tracking.
TEST_F(WatchersTest, OffsideIsCalledWhenTheCarriedOrLoosePuckFollowsTheSkaterIn) {
    struct Frame {
        uint32_t holder, previous;
        float puck_z, skater_z;
        uint8_t state;  // after the frame
        bool called;
    };
    const uint32_t carrier = player(0, 1);  // marks a frame with a holder or a previous holder
    struct Script {
        const char* what;
        int32_t team;  // 1 mirrors every z
        std::vector<Frame> frames;
    };
    for (const Script& s : std::vector<Script>{
             {"carried across", 0,
              {{carrier, 0, 5.0f, 12.0f, 1, false}, {carrier, 0, 11.5f, 12.0f, 1, false}, {carrier, 0, 11.6f, 12.0f, 0, true}}},
             {"carried by team 1", 1,
              {{carrier, 0, 5.0f, 12.0f, 1, false}, {carrier, 0, 11.6f, 12.0f, 0, true}}},
             {"loose past the margin only at ten", 0,
              {{carrier, 0, 5.0f, 12.0f, 1, false}, {0, carrier, 15.0f, 12.0f, 1, false}, {0, carrier, 20.0f, 12.0f, 1, false},
               {0, carrier, 20.5f, 12.0f, 0, true}}},
             {"the skater comes back onside", 0, {{carrier, 0, 5.0f, 12.0f, 1, false}, {carrier, 0, 6.0f, 11.5f, 0, false}}},
             {"no tracking once the puck is at the line", 0, {{carrier, 0, 9.5f, 12.0f, 0, false}}},
             {"just short of it", 0, {{carrier, 0, 9.49f, 12.0f, 1, false}}},
             {"nobody controls the puck", 0, {{0, 0, 5.0f, 12.0f, 0, false}}}}) {
        reported_.clear();
        set(rdram(), offside_state, uint8_t{0});
        const uint32_t t = static_cast<uint32_t>(s.team);
        // Team 1 attacks towards negative z, so flipping the sign lets the same distances serve
        // both teams.
        const float sign = s.team == 0 ? 1.0f : -1.0f;
        for (size_t i = 0; i < s.frames.size(); ++i) {
            const Frame& f = s.frames[i];
            // The pointer in the script only says whether there is a holder; the player itself is
            // taken from the script's team, so team 1 gets a carrier of its own.
            const uint32_t holder = f.holder != 0 ? player(t, 1) : 0;
            const uint32_t previous = f.previous != 0 ? player(t, 1) : 0;
            holders(holder, previous);
            puck_at(0.0f, sign * f.puck_z);
            skater_z(player(t, 3), sign * f.skater_z);
            func_80077480(rdram(), ctx());
            EXPECT_EQ(get(rdram(), offside_state), f.state) << s.what << " frame " << i;
            // The tracked player is checked only while tracking is on; what the field holds after
            // a call or a cancel is left open.
            if (f.state == 1) { EXPECT_EQ(get(rdram(), offside_player), player(t, 3)); }
        }
        // Only the last frame of a script can bring a call. The whole list is compared, so a
        // report made too early or twice fails here as well.
        const bool called = s.frames.back().called;
        const std::vector<Reported> expected = called ? std::vector<Reported>{{player(t, 3), kind_offside, class_stoppage}} : std::vector<Reported>{};
        EXPECT_EQ(reported_, expected)
            << s.what;
        // Brings the team's skaters back to the middle, so that none is left beyond the line when
        // the next script begins.
        for (uint32_t slot = 0; slot < 5; ++slot) skater_z(player(t, slot), 0.0f);
    }
}

// The skater of team 0 is still beyond the line when team 1 gets the puck, yet the tracking is
// dropped without a report.
TEST_F(WatchersTest, OffsideTrackingEndsWhenTheOtherTeamTakesControl) {
    holders(player(0, 1), 0);
    puck_at(0.0f, 5.0f);
    skater_z(player(0, 3), 12.0f);
    func_80077480(rdram(), ctx());
    ASSERT_EQ(get(rdram(), offside_state), 1u);
    holders(player(1, 1), 0);
    func_80077480(rdram(), ctx());
    EXPECT_EQ(get(rdram(), offside_state), 0u);
    EXPECT_TRUE(reported_.empty());
}

// State 1 means a shot from the shooter's own half is under way, state 2 that it has crossed the
// far goal line at 30. In state 2 a touch or hold by an opposing skater brings the call, while the
// goalie or a teammate ends it without one. Contact in state 1 ends it too.
TEST_F(WatchersTest, IcingRunsThroughItsStatesToTheCallOrItsCancel) {
    const uint32_t shooter = player(0, 2);
    // A touch step runs the touch function; the two frame steps run the frame function with the
    // puck loose or held. The coordinates are given as x, z, height, unlike their order in memory.
    struct Step {
        enum Kind { touch_by, frame_loose, frame_held } kind;
        uint32_t player;  // the toucher or holder
        float x, z, height, vx, vz;
        uint8_t state;  // after the step
    };
    struct Script {
        const char* what;
        std::vector<Step> steps;
        bool called;
    };
    const uint32_t opponent = player(1, 2), goalie = player(1, 5), mate = player(0, 1);
    const Step shot{Step::touch_by, shooter, 3, -5, 0, 0, 0, 1};
    const Step travelling{Step::frame_loose, 0, 10, 10, 0, 0, 20, 1};
    // At x = 10 the puck passes well wide of the net, so the path test lets it through to state 2.
    // The crease script uses the same z and speed at x = 0 and is cancelled.
    const Step past_the_line{Step::frame_loose, 0, 10, 31, 0, 0, 20, 2};
    for (const Script& s : std::vector<Script>{
             {"called on the opponent's touch", {shot, travelling, past_the_line, {Step::touch_by, opponent, 10, 31, 0, 0, 0, 0}}, true},
             {"called when the opponent takes it", {shot, past_the_line, {Step::frame_held, opponent, 10, 31, 0, 0, 0, 0}}, true},
             {"the goalie's touch cancels", {shot, past_the_line, {Step::touch_by, goalie, 10, 31, 0, 0, 0, 0}}, false},
             {"the goalie's hold cancels", {shot, past_the_line, {Step::frame_held, goalie, 10, 31, 0, 0, 0, 0}}, false},
             {"a teammate's touch ends it", {shot, past_the_line, {Step::touch_by, mate, 10, 31, 0, 0, 0, 0}}, false},
             {"a touch before the line ends it", {shot, {Step::frame_held, opponent, 10, 10, 0, 0, 0, 0}}, false},
             {"a path through the crease cancels", {shot, {Step::frame_loose, 0, 0, 31, 0, 0, 20, 0}}, false},
             {"a stopped puck by the net cancels", {shot, {Step::frame_loose, 0, 0, 29, 0, 0, 0, 0}}, false},
             {"a high puck gets no path test", {shot, {Step::frame_loose, 0, 0, 31, 5, 0, 20, 2}}, false},
             {"a stopped puck past the line stays tracked", {shot, {Step::frame_loose, 0, 0, 31, 0, 0, 0, 2}}, false},
             {"a shot from the attacking half is not tracked", {{Step::touch_by, shooter, 3, 5, 0, 0, 0, 0}}, false}}) {
        // Some scripts end in state 2, so state, shooter and reports are reset before the next
        // one.
        reported_.clear();
        set(rdram(), icing_state, uint8_t{0});
        set(rdram(), icing_shooter, 0u);
        for (size_t i = 0; i < s.steps.size(); ++i) {
            const Step& st = s.steps[i];
            puck_at(st.x, st.z, st.height);
            puck_velocity(st.vx, st.vz);
            // In a touch step the puck has no holder, so the touching player is known only through
            // the argument.
            holders(st.kind == Step::frame_held ? st.player : 0, 0);
            if (st.kind == Step::touch_by) touch(st.player);
            else func_800771C4(rdram(), ctx());
            EXPECT_EQ(get(rdram(), icing_state), st.state) << s.what << " step " << i;
        }
        // The report names the shooter, not the opponent whose touch completed the icing.
        const std::vector<Reported> expected = s.called ? std::vector<Reported>{{shooter, kind_icing, class_stoppage}} : std::vector<Reported>{};
        EXPECT_EQ(reported_, expected)
            << s.what;
    }
}

// Team 0 has four in play, so a shot from its own half that would otherwise be tracked leaves the
// state at 0. Own half depends on the side: z = 5 counts for team 1, while the same z kept team
// 0's shot untracked in the icing scripts.
TEST_F(WatchersTest, AShortHandedTeamMayIceThePuck) {
    set(rdram(), teams::team_table.at(0), teams::team::players_in_play, int8_t{4});
    puck_at(0.0f, -5.0f);
    touch(player(0, 2));
    EXPECT_EQ(get(rdram(), icing_state), 0u);
    // Team 1, at full strength, shoots from its own half (positive z).
    puck_at(0.0f, 5.0f);
    touch(player(1, 2));
    EXPECT_EQ(get(rdram(), icing_state), 1u);
    EXPECT_EQ(get(rdram(), icing_shooter), player(1, 2));
    // Past team 0's goal line, high: no path test, state 2.
    puck_at(10.0f, -31.0f, 5.0f);
    func_800771C4(rdram(), ctx());
    EXPECT_EQ(get(rdram(), icing_state), 2u);
}

// The hold time grows by the frame time and must exceed three seconds. Six frames of 0.5 make
// exactly 3.0 and bring nothing; the seventh brings the call and clears both the goalie and the
// time, so a longer hold starts from zero.
TEST_F(WatchersTest, AGoalieIsCalledOnlyPastThreeSecondsAndAnotherRestartsTheCount) {
    set(rdram(), kernel::frame_time, 0.5f);
    const uint32_t keeper = player(0, 5);
    holders(keeper, 0);
    for (int frame = 1; frame <= 6; ++frame) {
        func_800770B0(rdram(), ctx());
        EXPECT_EQ(get(rdram(), goalie_hold_time), 0.5f * static_cast<float>(frame));
        EXPECT_EQ(get(rdram(), goalie_holding), keeper);
    }
    EXPECT_TRUE(reported_.empty()) << "exactly 3.0 s is not called";
    func_800770B0(rdram(), ctx());
    EXPECT_EQ(reported_, (std::vector<Reported>{{keeper, kind_goalie_holding, class_stoppage}}));
    EXPECT_EQ(get(rdram(), goalie_holding), 0u);
    EXPECT_EQ(get(rdram(), goalie_hold_time), 0.0f);

    struct Case {
        uint32_t holder;
        int32_t area_state;
        float time_after;
        uint32_t holding_after;
    };
    const uint32_t other = player(1, 5);
    // Each case starts with one second already counted for the first goalie, and each ends the
    // count: another goalie, the goal area in state 2, a skater as holder, and nobody holding.
    for (const Case& c : std::vector<Case>{{other, 0, 0.0f, 0},  // another goalie: reset first
                                           {keeper, 2, 0.0f, 0},
                                           {player(0, 2), 0, 0.0f, 0},
                                           {0, 0, 0.0f, 0}}) {
        set(rdram(), goalie_holding, keeper);
        set(rdram(), goalie_hold_time, 1.0f);
        holders(c.holder, 0);
        set(rdram(), rink_data::goal_areas.at(0), rink_data::goal_area::state, c.area_state);
        func_800770B0(rdram(), ctx());
        EXPECT_EQ(get(rdram(), goalie_hold_time), c.time_after);
        EXPECT_EQ(get(rdram(), goalie_holding), c.holding_after);
        set(rdram(), rink_data::goal_areas.at(0), rink_data::goal_area::state, 0);
    }
    // When the holder changes, one frame goes to the reset. The new goalie's time starts only with
    // the frame after that, so it stands at 0.5 here and not at 1.0.
    holders(other, 0);
    func_800770B0(rdram(), ctx());
    EXPECT_EQ(get(rdram(), goalie_hold_time), 0.5f) << "the next frame counts for the new goalie";
    EXPECT_EQ(get(rdram(), goalie_holding), other);
}

} // namespace
} // namespace brelk::test::rule_watchers_test
