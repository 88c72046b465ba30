// Puck possession: the touch and take rules, attaching and detaching, giving the puck, the
// automatic control switch, and the possession invariant over random sequences.
#include <cstdint>
#include <random>
#include <vector>

#include "front_end/services.hpp"
#include "simulation_fixture.hpp"

extern "C" {
// Called through run(), in this order: the touch rule, the take rule, the contact-check setter,
// detach, attach and give, and last the reset that leaves the puck without a holder.
zirera_func_t func_80059F50, func_8005A0D0, func_8005A474, func_8005A8DC, func_8005A930, func_8005CB70,
    func_8005AB38;
}

namespace brelk::test::puck_possession_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::simulation;
using namespace brelk::game::simulation::players;

// Thresholds of the rules (game data; test roles).
constexpr double shot_touch_window = 0.25;
// The thresholds are binary fractions, exact in float and double, so a table row can sit right on
// a boundary without its literal being rounded.
constexpr double pass_touch_window = 0.125;
constexpr double wind_up_hold_window = 0.25;
constexpr double shot_take_window = 0.5;

// Two teams share the rink: the asking player and a teammate on team 0, an opponent and a goalie
// on team 1. The opponent has the same slot number as the teammate, 2, so a check on the slot
// alone cannot tell them apart.
class PossessionTest : public SimulationTest {
protected:
    // The rules read their thresholds from game memory, so these must be planted before any
    // routine runs.
    PossessionTest() {
        plant_game_value(0x800B4D88, shot_touch_window);
        plant_game_value(0x800B4D90, pass_touch_window);
        plant_game_value(0x800B4D98, wind_up_hold_window);
        plant_game_value(0x800B4DA0, shot_take_window);
        plant_puck_model();
        p_ = plant_player(0, 1, control_computer);
        mate_ = plant_player(0, 2, control_computer);
        opponent_ = plant_player(1, 2, control_computer);
        goalie_ = plant_player(1, 5, control_goalie);
    }

    // Sets only the first argument. A routine that takes more needs them set with set_arg()
    // beforehand, as the detaching test does. The result means something only for the two rules;
    // other callers ignore it.
    uint32_t run(zirera_func_t* routine, uint32_t a0) {
        set_arg(ctx(), 0, a0);
        routine(rdram(), ctx());
        return result_u32(ctx());
    }
    // Zero stands for nobody, so give(0) releases the puck without a new holder.
    void give(uint32_t n) { run(func_8005CB70, n); }

    // Neighbours of giving and attaching that only record their calls.
    void fake_give_neighbours() {
        // The matrix helpers are recorded too and show up in call_order(). detach_puck and
        // attach_puck are not in this list, so a give runs them for real unless the test fakes
        // them as well.
        fake_matrix_maths();
        fakes_.fake(audio::start_sound);
        fakes_.fake(audio::match_event);
        fakes_.fake(audio::announcer_holder);
        fakes_.fake(simulation::graphics::reparent_display);
        fakes_.fake(simulation::graphics::bind_node_track);
        fakes_.fake(switch_request);
    }

    // Addresses of player records in game memory, not host pointers; they go to the routines and
    // field accessors as they are.
    uint32_t p_, mate_, opponent_, goalie_;
};

// Relations are seen from p_, the player that asks: itself means p_ released the puck.
enum Releaser { nobody, teammate, opponent, itself };

// Turns the relation into the record address stored in the puck's releaser field. The switch has
// no default, so a compiler can warn when a new enumerator is left out.
uint32_t releaser_record(Releaser r, uint32_t p, uint32_t mate, uint32_t other) {
    switch (r) {
    case teammate: return mate;
    case opponent: return other;
    case itself: return p;
    case nobody: break;
    }
    // A zero address is how the puck record says that nobody released it.
    return 0;
}

// Rows are filled by position, so a new field must go into every row in the same place. The two
// since_ values are ages: the test subtracts them from the clock to make the stored time stamps.
struct TouchCase {
    const char* name;
    int32_t state;
    int16_t action;
    uint32_t flags;
    float since_release;
    Releaser releaser;
    bool previous_holder;  // the asking player lost the puck last
    float since_change;    // since the asking player's last possession change
    uint32_t expected;
};

const TouchCase touch_cases[] = {
    {"nobody during a face-off, even diving", 6, 124, 0, 5.0f, nobody, false, 5.0f, 0},
    {"a diver in play despite a fresh shot", 1, 124, puck_shot, 0.0f, teammate, false, 5.0f, 1},
    {"a diver in the goal state", 7, 126, 0, 5.0f, nobody, false, 5.0f, 1},
    {"anybody when no flag is set", 1, 0, 0, 0.0f, teammate, false, 0.0f, 1},
    {"nobody right after a shot", 1, 0, puck_shot, 0.125f, nobody, false, 5.0f, 0},
    {"anybody once the shot window ends", 1, 0, puck_shot, 0.25f, nobody, false, 5.0f, 1},
    {"not the shooter's teammate within half a second", 1, 0, puck_shot, 0.375f, teammate, false, 5.0f, 0},
    {"the shooter's opponent after the shot window", 1, 0, puck_shot, 0.375f, opponent, false, 5.0f, 1},
    {"the shooter's teammate after half a second", 1, 0, puck_shot, 0.5f, teammate, false, 5.0f, 1},
    {"not the passer's opponent within the pass window", 1, 0, puck_pass, 0.0625f, opponent, false, 5.0f, 0},
    {"the passer's teammate at once", 1, 0, puck_pass, 0.0625f, teammate, false, 5.0f, 1},
    {"the passer's opponent at the pass window", 1, 0, puck_pass, 0.125f, opponent, false, 5.0f, 1},
    {"anybody after a pass without a passer", 1, 0, puck_pass, 0.0f, nobody, false, 5.0f, 1},
    {"not a goalie's last victim within a second", 1, 0, puck_goalie_release, 5.0f, nobody, true, 0.5f, 0},
    {"a goalie's last victim after a second", 1, 0, puck_goalie_release, 5.0f, nobody, true, 1.0f, 1},
    {"another player right after a goalie release", 1, 0, puck_goalie_release, 5.0f, nobody, false, 0.5f, 1},
};

// Every row writes all the inputs it lists, so no row depends on what the one before it left in
// memory.
TEST_F(PossessionTest, TheTouchRuleFollowsStateFlagsWindowsAndTeams) {
    for (const TouchCase& c : touch_cases) {
        set_game_state(c.state);
        set(rdram(), p_, player::action_state, c.action);
        set(rdram(), puck, puck_record::flags, c.flags);
        set(rdram(), puck, puck_record::release_time, clock() - c.since_release);
        set(rdram(), puck, puck_record::releaser, releaser_record(c.releaser, p_, mate_, opponent_));
        set(rdram(), puck, puck_record::previous_holder, c.previous_holder ? p_ : mate_);
        set(rdram(), p_, player::possession_time, clock() - c.since_change);
        // Taken after the inputs are planted, so any difference comes from the rule itself. The
        // touch rule must only answer and write nothing.
        const GuestSnapshot before = snapshot();
        EXPECT_EQ(run(func_80059F50, p_), c.expected) << c.name;
        EXPECT_TRUE(written_since(before).empty()) << c.name;
    }
}

// Unscoped enumerators share the namespace with those of Releaser, so plain teammate or opponent
// here would be a redefinition; hence the longer names.
enum Holder { loose, asker, holder_teammate, holder_opponent, opposing_goalie };

// Combines who holds the puck with the state of the player that asks. The holder_ action and hold
// time are used only when there is a holder, and since_change belongs to the asking player.
struct TakeCase {
    const char* name;
    Holder holder;
    int16_t holder_action;
    float holder_hold;
    int16_t action;
    uint32_t flags;
    float since_release;
    Releaser releaser;
    float since_change;
    float height;
    int32_t state;
    uint32_t expected;
};

// The first row shows that being the holder outranks everything else: action 40, height 9.0 and a
// change just now would each suggest a refusal, yet the answer is 1. Height 2.0 is still in reach
// and 2.0625 is not. A shot 0.375 old may already be touched by the touch table, but taking it
// waits until 0.5.
const TakeCase take_cases[] = {
    {"the holder itself, even while down", asker, 0, 0.0f, 40, 0, 5.0f, nobody, 0.0f, 9.0f, 1, 1},
    {"never from a goalie", opposing_goalie, 0, 0.0f, 0, 0, 5.0f, nobody, 5.0f, 0.0f, 1, 0},
    {"not within a second of one's last change", loose, 0, 0.0f, 0, 0, 5.0f, nobody, 0.5f, 0.0f, 1, 0},
    {"a teammate's pass within that second", loose, 0, 0.0f, 0, puck_pass, 5.0f, teammate, 0.5f, 0.0f, 1, 1},
    {"not one's own pass within that second", loose, 0, 0.0f, 0, puck_pass, 5.0f, itself, 0.5f, 0.0f, 1, 0},
    {"not an opponent's pass within that second", loose, 0, 0.0f, 0, puck_pass, 5.0f, opponent, 0.5f, 0.0f, 1, 0},
    {"a loose puck at height 2.0", loose, 0, 0.0f, 0, 0, 5.0f, nobody, 5.0f, 2.0f, 1, 1},
    {"not a loose puck above 2.0", loose, 0, 0.0f, 0, 0, 5.0f, nobody, 5.0f, 2.0625f, 1, 0},
    {"not a held puck above 2.0", holder_opponent, 0, 0.0f, 0, 0, 5.0f, nobody, 5.0f, 2.0625f, 1, 0},
    {"not from a teammate", holder_teammate, 0, 0.0f, 0, 0, 5.0f, nobody, 5.0f, 0.0f, 1, 0},
    {"from a skating opponent", holder_opponent, 1, 0.0f, 0, 0, 5.0f, nobody, 5.0f, 0.0f, 1, 1},
    {"not from a passing opponent", holder_opponent, 78, 0.0f, 0, 0, 5.0f, nobody, 5.0f, 0.0f, 1, 0},
    {"not from an opponent drawing a face-off", holder_opponent, 85, 0.0f, 0, 0, 5.0f, nobody, 5.0f, 0.0f, 1, 0},
    {"not from a fresh wind-up", holder_opponent, 52, 0.125f, 0, 0, 5.0f, nobody, 5.0f, 0.0f, 1, 0},
    {"from a wind-up held to the window", holder_opponent, 52, 0.25f, 0, 0, 5.0f, nobody, 5.0f, 0.0f, 1, 1},
    {"not from a fresh release", holder_opponent, 75, 0.0f, 0, 0, 5.0f, nobody, 5.0f, 0.0f, 1, 0},
    {"not what one may not touch", loose, 0, 0.0f, 0, 0, 5.0f, nobody, 5.0f, 0.0f, 6, 0},
    {"not a shot within the take window", loose, 0, 0.0f, 0, puck_shot, 0.375f, nobody, 5.0f, 0.0f, 1, 0},
    {"a shot at the take window", loose, 0, 0.0f, 0, puck_shot, 0.5f, nobody, 5.0f, 0.0f, 1, 1},
    {"not while diving", loose, 0, 0.0f, 124, 0, 5.0f, nobody, 5.0f, 0.0f, 1, 0},
    {"not while falling", loose, 0, 0.0f, 50, 0, 5.0f, nobody, 5.0f, 0.0f, 1, 0},
    {"not while getting up", holder_opponent, 1, 0.0f, 35, 0, 5.0f, nobody, 5.0f, 0.0f, 1, 0},
    {"not in state 122", loose, 0, 0.0f, 122, 0, 5.0f, nobody, 5.0f, 0.0f, 1, 0},
    {"in state 121", loose, 0, 0.0f, 121, 0, 5.0f, nobody, 5.0f, 0.0f, 1, 1},
    {"in state 34", loose, 0, 0.0f, 34, 0, 5.0f, nobody, 5.0f, 0.0f, 1, 1},
};

// No row uses the goalie release flag, so the previous holder is not planted here. A row that adds
// that flag must plant it too.
TEST_F(PossessionTest, TheTakeRuleFollowsHolderStatesWindowsHeightAndTeams) {
    for (const TakeCase& c : take_cases) {
        // Stays zero for a loose puck, which is also the value stored in the puck record.
        uint32_t holder = 0;
        switch (c.holder) {
        case asker: holder = p_; break;
        case holder_teammate: holder = mate_; break;
        case holder_opponent: holder = opponent_; break;
        case opposing_goalie: holder = goalie_; break;
        case loose: break;
        }
        set_game_state(c.state);
        set(rdram(), puck, puck_record::holder, holder);
        // When the asker is also the holder, both actions go to the same record. The asker's is
        // written afterwards and wins, so the first row runs with action 40, not 0.
        if (holder != 0) {
            set(rdram(), holder, player::action_state, c.holder_action);
            set(rdram(), holder, player::hold_time, c.holder_hold);
        }
        set(rdram(), p_, player::action_state, c.action);
        set(rdram(), puck, puck_record::flags, c.flags);
        set(rdram(), puck, puck_record::release_time, clock() - c.since_release);
        set(rdram(), puck, puck_record::releaser, releaser_record(c.releaser, p_, mate_, opponent_));
        set(rdram(), p_, player::possession_time, clock() - c.since_change);
        set(rdram(), puck, puck_record::height, c.height);
        EXPECT_EQ(run(func_8005A0D0, p_), c.expected) << c.name;
    }
}

TEST_F(PossessionTest, TheContactCheckFlagHoldsWhatItIsGiven) {
    // Setting first and clearing second proves that the routine stores the value; one that only
    // ever raised the flag would fail on the 0.
    for (uint32_t v : {1u, 0u}) {
        run(func_8005A474, v);
        EXPECT_EQ(u32(puck_contact_check), v);
    }
}

TEST_F(PossessionTest, DetachingClearsTheHeldWordAndReparentsOnlyOnTheLowHalfOfTheFlag) {
    fake_give_neighbours();
    const uint32_t root = scratch;
    set(rdram(), simulation::graphics::root_instance, root);
    set(rdram(), root, simulation::graphics::object_instance::display, int16_t{-7});
    // 0x10000 is non-zero as a word, but its low 16 bits are zero, so it must count as off. A test
    // of the whole word would reparent in both passes.
    for (uint32_t flag : {0x10000u, 1u}) {
        fakes_.clear_calls();
        // The previous pass cleared the attachment, so the holder has to be planted again for the
        // second flag.
        plant_holder(p_);
        set_arg(ctx(), 1, flag);
        run(func_8005A8DC, p_);
        EXPECT_EQ(get(rdram(), p_, player::puck_attached), 0);
        EXPECT_EQ(u32(held_word_of(0, 1)), 0u);
        const auto calls = fakes_.calls_to(simulation::graphics::reparent_display);
        if (flag == 1) {
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_EQ(calls[0].a0, 0x50u);
            // The root's display was planted as the 16-bit value -7 and must arrive sign-extended,
            // as 0xFFFFFFF9; an unsigned load would give 0x0000FFF9.
            EXPECT_EQ(calls[0].a1, 0xFFFFFFF9u);
            EXPECT_EQ(calls[0].a2, 1u);
        } else {
            EXPECT_TRUE(calls.empty());
        }
    }
}

// Two independent choices are covered: animated decides whether the puck node gets a track, while
// control and one_timer decide whether the announcer hears of the holder.
struct AttachCase {
    const char* name;
    uint8_t control;
    uint32_t one_timer;
    bool animated;
    bool announced;
};

const AttachCase attach_cases[] = {
    {"a human without a one-timer is announced", control_human, 0, true, true},
    {"a computer skater is announced", control_computer, 0, false, true},
    {"an armed one-timer is not announced", control_computer, 1, true, false},
    {"a goalie is not announced", control_goalie, 0, false, false},
};

TEST_F(PossessionTest, AttachingPutsThePuckNodeInTheHoldersFrameAndTellsTheAnnouncer) {
    fake_give_neighbours();
    const uint32_t m = model_node_of(0, 1);
    for (const AttachCase& c : attach_cases) {
        fakes_.clear_calls();
        set(rdram(), p_, player::control, c.control);
        set(rdram(), p_, player::one_timer, c.one_timer);
        set(rdram(), p_, player::position, int8_t{3});
        set(rdram(), p_, player::line, int8_t{2});
        set(rdram(), p_, player::holding_clip, int16_t{9});
        set(rdram(), p_, player::animation, c.animated ? scratch : 0);
        // The word at offset 0x18 of the planted animation is the track that must reach
        // bind_node_track.
        write_u32(rdram(), scratch + 0x18, 0x80250000);
        // A stale non-zero track lets the rows without animation prove that attaching clears the
        // field rather than leaving it alone.
        write_u32(rdram(), puck_node + simulation::graphics::model_node::track, 0xDEAD);
        // The holder's model turned a quarter about y, at (10, 0, 20); the puck at (11, 0.5, 23).
        plant_matrix(m + simulation::graphics::model_node::orientation, {0, 0, -1, 0, 1, 0, 1, 0, 0});
        plant_vec3(m + simulation::graphics::model_node::position, {10, 0, 20});
        plant_vec3(puck_position, {11, 0.5f, 23});
        run(func_8005A930, p_);

        EXPECT_EQ(get(rdram(), p_, player::puck_attached), 1) << c.name;
        // The offset from holder to puck is (1, 0.5, 3). Multiplied by the rows of the planted
        // matrix it becomes (-3, 0.5, 1). A transposed matrix would give (3, 0.5, -1), so the
        // signs catch a turn in the wrong direction.
        const Vec3 local = vec3(puck_node + simulation::graphics::model_node::position);
        EXPECT_EQ(local.x, -3.0f) << c.name;
        EXPECT_EQ(local.y, 0.5f) << c.name;
        EXPECT_EQ(local.z, 1.0f) << c.name;
        // Attaching writes the same local offset to a second field of the node, and the two must
        // agree.
        const Vec3 copy = vec3(puck_node + simulation::graphics::model_node::local_position);
        EXPECT_EQ(copy.x, -3.0f);
        EXPECT_EQ(copy.z, 1.0f);
        const auto tracks = fakes_.calls_to(simulation::graphics::bind_node_track);
        if (c.animated) {
            ASSERT_EQ(tracks.size(), 1u) << c.name;
            EXPECT_EQ(tracks[0].a0, puck_node);
            EXPECT_EQ(tracks[0].a1, 0x80250000u);
            // The clip number 9 planted as holding_clip goes along with the track.
            EXPECT_EQ(tracks[0].a2, 9u);
        } else {
            EXPECT_TRUE(tracks.empty()) << c.name;
            EXPECT_EQ(u32(puck_node + simulation::graphics::model_node::track), 0u) << c.name;
        }
        const auto parents = fakes_.calls_to(simulation::graphics::reparent_display);
        ASSERT_EQ(parents.size(), 1u);
        EXPECT_EQ(parents[0].a0, 0x50u);
        EXPECT_EQ(parents[0].a1, 0x101u);
        // The held word is what ties the puck to the player's model; detaching sets it back to
        // zero.
        EXPECT_EQ(u32(held_word_of(0, 1)), puck_node) << c.name;
        // The announcer is called exactly once in every row; only the arguments tell an announced
        // holder from an unannounced one.
        const auto announcer = fakes_.calls_to(audio::announcer_holder);
        ASSERT_EQ(announcer.size(), 1u);
        if (c.announced) {
            EXPECT_EQ(announcer[0].a0, 0u) << c.name;
            EXPECT_EQ(announcer[0].a1, 3u);
            EXPECT_EQ(announcer[0].a2, 2u);
            EXPECT_EQ(announcer[0].a3, m + simulation::graphics::model_node::position);
        } else {
            // An unannounced holder is reported as -1. The OR in the next check is zero only if
            // all three remaining arguments are zero.
            EXPECT_EQ(announcer[0].a0, 0xFFFFFFFFu) << c.name;
            EXPECT_EQ(announcer[0].a1 | announcer[0].a2 | announcer[0].a3, 0u) << c.name;
        }
    }
}

// Runs the change from one team to the other with attach and detach faked, so the memory that
// changes is what the give routine writes by itself.
TEST_F(PossessionTest, TakingThePuckFromAHolderWritesExactlyThePossessionFields) {
    fake_give_neighbours();
    fakes_.fake(detach_puck);
    fakes_.fake(attach_puck);
    plant_holder(mate_);
    set(rdram(), mate_, player::release_flag, 1);
    set(rdram(), mate_, player::request_a, 1);
    set(rdram(), mate_, player::request_b, 1);
    set(rdram(), puck, puck_record::flags, puck_pass | puck_shot);
    set(rdram(), puck, puck_record::pass_receiver, p_);
    set(rdram(), team_table.at(0), team::puck_player_slot, 2);
    set(rdram(), team_table.at(0), team::last_passer, mate_);
    set(rdram(), team_table.at(1), team::last_passer, opponent_);
    set(rdram(), puck, puck_record::speed, 12.5f);
    plant_vec3(puck_velocity, {1, 2, 3});
    // This matrix swaps x and y, so the later check for the identity shows that the orientation
    // really was reset.
    plant_matrix(puck_orientation, {0, 1, 0, 1, 0, 0, 0, 0, 1});

    const GuestSnapshot before = snapshot();
    give(opponent_);

    // The old holder is detached before the new one is attached. In the other order, the release
    // would undo part of the new attachment when both are the same player.
    EXPECT_EQ(fakes_.call_order(),
              (std::vector<uint32_t>{audio::start_sound, audio::match_event, detach_puck, simulation::graphics::copy_matrix,
                                     simulation::graphics::matrix_times_vector, attach_puck}));
    EXPECT_EQ(fakes_.calls_to(audio::start_sound)[0].a0, 222u);
    const RecordedCall event = fakes_.calls_to(audio::match_event)[0];
    EXPECT_EQ(event.a0, 43u);
    EXPECT_EQ(event.a1, puck_position);
    // The speed travels as raw float bits in an integer argument, so bit patterns are compared:
    // 12.5 is 0x41480000.
    EXPECT_EQ(event.a2, float_to_bits(12.5f));
    EXPECT_EQ(fakes_.calls_to(detach_puck)[0].a0, mate_);
    // Flag 0 tells detach not to reparent the puck to the root, since the attach that follows
    // gives it a new parent anyway.
    EXPECT_EQ(fakes_.calls_to(detach_puck)[0].a1, 0u);
    EXPECT_EQ(fakes_.calls_to(attach_puck)[0].a0, opponent_);

    const float now = clock();
    EXPECT_EQ(u32(puck + puck_record::holder), opponent_);
    EXPECT_EQ(u32(puck + puck_record::previous_holder), mate_);
    EXPECT_EQ(get(rdram(), puck, puck_record::holder_team), 1);
    EXPECT_EQ(get(rdram(), puck, puck_record::holder_slot), 2);
    EXPECT_EQ(get(rdram(), puck, puck_record::flags), 0u);
    EXPECT_EQ(get(rdram(), puck, puck_record::pass_receiver), 0u);
    // detach_puck only records its call here, so these zeros cannot be its work.
    for (uint8_t v : {get(rdram(), mate_, player::has_puck), get(rdram(), mate_, player::release_flag),
                      get(rdram(), mate_, player::puck_attached)}) {
        EXPECT_EQ(v, 0);
    }
    for (Field<float> f : {player::possession_time, player::release_stamp_a, player::release_stamp_b}) {
        EXPECT_EQ(get(rdram(), mate_, f), now);
    }
    EXPECT_EQ(get(rdram(), mate_, player::request_a), 0);
    EXPECT_EQ(get(rdram(), mate_, player::request_b), 0);
    EXPECT_EQ(get(rdram(), opponent_, player::has_puck), 1);
    EXPECT_EQ(get(rdram(), opponent_, player::possession_time), now);
    // -1 means that no player of the team has the puck.
    EXPECT_EQ(get(rdram(), team_table.at(0), team::puck_player_slot), -1);
    EXPECT_EQ(get(rdram(), team_table.at(1), team::puck_player_slot), 2);
    EXPECT_EQ(get(rdram(), team_table.at(1), team::last_holder), opponent_);
    // Only the team that lost the puck forgets its last passer; the taker's team keeps its own.
    EXPECT_EQ(get(rdram(), team_table.at(0), team::last_passer), 0u);
    EXPECT_EQ(get(rdram(), team_table.at(1), team::last_passer), opponent_);
    EXPECT_EQ(matrix(puck_orientation), (std::array<float, 9>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
    // The planted matrix swaps only x and y, so z is 3 both under it and under the identity.
    EXPECT_EQ(vec3(puck_body_velocity).z, 3.0f);

    // Pairs of address and length in bytes: 36 is nine floats of a matrix, 12 is three of a
    // vector. If giving starts to write another field, its range has to be added here or the last
    // check fails.
    const std::vector<ByteRange> fields = {
        {puck + 0x04, 4},          {puck + 0x10, 4},          {puck + 0x14, 4},
        {puck_body_velocity, 12},  {puck_orientation, 36},    {puck + 0x120, 4},
        {puck + 0x124, 4},         {mate_ + 0x1A2, 4},        {mate_ + 0x21C, 8},
        {mate_ + 0x298, 4},        {mate_ + 0x2B5, 3},        {opponent_ + 0x298, 4},
        {opponent_ + 0x2B6, 1},    {team_table.at(0) + 0x345C, 4}, {team_table.at(0) + 0x34CC, 4},
        {team_table.at(1) + 0x3460, 4}, {team_table.at(1) + 0x34CC, 4},
    };
    EXPECT_EQ(writes_outside(before, fields), std::vector<ByteRange>{});
}

// The receiver's control value picks the taker: 0 makes the test call give(0), anything else gives
// the puck to the opponent.
struct GiveCase {
    const char* name;
    int32_t state;
    uint8_t receiver_control;  // 0: give to nobody
    bool sound;
    bool given;
};

// The rows also separate the two sources of a reparent. Giving to nobody gets one from the detach,
// a completed give gets one from the attach, and the goal state with a named taker gets none.
const GiveCase give_cases[] = {
    {"a human taker is heard", 1, control_human, true, true},
    {"a goalie taker is heard", 1, control_goalie, true, true},
    {"the face-off referee takes in silence", 1, 4, false, true},
    {"giving to nobody is silent", 1, 0, false, false},
    {"the goal state releases without giving", 7, control_computer, true, false},
};

TEST_F(PossessionTest, GivingReleasesTheHolderAndAttachesTheTakerByState) {
    fake_give_neighbours();
    for (const GiveCase& c : give_cases) {
        fakes_.clear_calls();
        set_game_state(c.state);
        // Each row starts with the teammate holding the puck, because the row before has taken it
        // away.
        plant_holder(mate_);
        set(rdram(), opponent_, player::control, c.receiver_control);
        set(rdram(), opponent_, player::has_puck, 0);
        give(c.receiver_control == 0 ? 0 : opponent_);
        EXPECT_EQ(fakes_.calls_to(audio::start_sound).size(), c.sound ? 1u : 0u) << c.name;
        EXPECT_EQ(get(rdram(), mate_, player::has_puck), 0) << c.name;
        EXPECT_EQ(u32(puck + puck_record::previous_holder), mate_) << c.name;
        EXPECT_EQ(u32(puck + puck_record::holder), c.given ? opponent_ : 0u) << c.name;
        EXPECT_EQ(get(rdram(), opponent_, player::has_puck), c.given ? 1 : 0) << c.name;
        // Released to nobody, the puck's display object goes back to the scene root.
        EXPECT_EQ(fakes_.calls_to(simulation::graphics::reparent_display).size(), c.receiver_control == 0 ? 1u : (c.given ? 1u : 0u))
            << c.name;
    }
}

TEST_F(PossessionTest, NothingChangesHandsDuringAFight) {
    fake_give_neighbours();
    // In both states neither a give to a player nor a release to nobody may have any effect,
    // sounds included. One snapshot before the two calls covers both.
    for (int32_t state : {10, 11}) {
        set_game_state(state);
        plant_holder(mate_);
        const GuestSnapshot before = snapshot();
        give(opponent_);
        give(0);
        EXPECT_TRUE(written_since(before).empty()) << state;
        EXPECT_TRUE(fakes_.calls().empty()) << state;
    }
}

// No holder is planted, so there is nothing to release and nobody to attach; even the sound must
// stay away.
TEST_F(PossessionTest, GivingNothingToNobodyChangesNothing) {
    fake_give_neighbours();
    const GuestSnapshot before = snapshot();
    give(0);
    EXPECT_TRUE(written_since(before).empty());
    EXPECT_TRUE(fakes_.calls().empty());
}

// The previous holder equal to p_ shows that the release ran, and the restored held word shows
// that the attach came after it. Attaching first would leave the word cleared.
TEST_F(PossessionTest, GivingThePuckToItsHolderReleasesAndReattachesIt) {
    fake_give_neighbours();
    plant_holder(p_);
    give(p_);
    EXPECT_EQ(fakes_.calls_to(audio::start_sound).size(), 1u);
    EXPECT_EQ(u32(puck + puck_record::holder), p_);
    EXPECT_EQ(u32(puck + puck_record::previous_holder), p_);
    EXPECT_EQ(get(rdram(), p_, player::has_puck), 1);
    EXPECT_EQ(get(rdram(), p_, player::puck_attached), 1);
    EXPECT_EQ(u32(held_word_of(0, 1)), puck_node);
}

struct SwitchCase {
    const char* name;
    uint8_t last_switched;
    int human_slot;  // -1: no human skater on the team
    int expected_slot;
};

// The search starts one slot after the last switch and goes round five slots. From 3 it tries 4,
// then 0. From 2 it tries 3, 4, 0, 1 and finally 2 itself, and without a human it stops there
// instead of looping forever.
const SwitchCase switch_cases[] = {
    {"the next human after the last switch", 1, 3, 3},
    {"the search wraps from slot 4 to slot 0", 3, 0, 0},
    {"the last switched slot itself is searched last", 2, 2, 2},
    {"a team without a human ends the search", 2, -1, -1},
};

TEST_F(PossessionTest, TheAutomaticSwitchFindsTheTeamsHumanOrEndsAfterFiveSlots) {
    fake_give_neighbours();
    set(rdram(), front_end::game_options, front_end::game_option::option_row7, int16_t{1});
    const uint32_t team0 = team_table.at(0);
    set(rdram(), team0, team::human_team, 1);
    for (const SwitchCase& c : switch_cases) {
        fakes_.clear_calls();
        // Replants all five skater slots, so a human from the previous row does not stay behind
        // and end the search early.
        for (uint32_t s = 0; s < 5; ++s) {
            plant_player(0, s, static_cast<int>(s) == c.human_slot ? control_human : control_computer);
        }
        set(rdram(), team0, team::last_switched_slot, c.last_switched);
        set(rdram(), puck, puck_record::holder, 0);
        // The taker has to be a computer player, as a human taker causes no switch. Slot 4 serves
        // unless the human sits there, in which case slot 1 does.
        const uint32_t taker = player(0, c.human_slot == 4 ? 1 : 4);
        give(taker);
        const auto calls = fakes_.calls_to(switch_request);
        if (c.expected_slot < 0) {
            EXPECT_TRUE(calls.empty()) << c.name;
            // A search that finds nobody must leave the remembered slot as it was.
            EXPECT_EQ(get(rdram(), team0, team::last_switched_slot), c.last_switched) << c.name;
        } else {
            ASSERT_EQ(calls.size(), 1u) << c.name;
            EXPECT_EQ(calls[0].a0, player(0, static_cast<uint32_t>(c.expected_slot))) << c.name;
            EXPECT_EQ(get(rdram(), team0, team::last_switched_slot), c.expected_slot) << c.name;
        }
    }
    // No switch for a human taker, nor when the option or the team's human flag is off.
    fakes_.clear_calls();
    // The last row left the team without a human, so one is put back before the cases that must
    // stay silent.
    plant_player(0, 3, control_human);
    set(rdram(), puck, puck_record::holder, 0);
    give(player(0, 3));
    set(rdram(), team0, team::human_team, 0);
    set(rdram(), puck, puck_record::holder, 0);
    // The human in slot 3 is still there to be found, so the silence comes from the cleared team
    // flag and not from an empty search.
    give(player(0, 4));
    EXPECT_TRUE(fakes_.calls_to(switch_request).empty());
}

// Mixes takes, gives, releases and resets, then checks after each step that the puck flag sits on
// the recorded holder and on no other skater.
TEST_F(PossessionTest, RandomGivesTakesAndResetsKeepOneHolderWithThePuckFlag) {
    fake_give_neighbours();
    fakes_.fake(simulation::graphics::reset_node_transform);
    fakes_.fake(step_body);
    set(rdram(), simulation::graphics::root_instance, scratch);
    const std::vector<uint32_t> skaters = {player(0, 0), player(0, 1), player(1, 0), player(1, 1)};
    for (uint32_t s = 0; s < 2; ++s) {
        plant_player(0, s, control_computer);
        plant_player(1, s, control_computer);
    }
    // The fixed seed makes a failing step repeatable. mt19937 yields the same numbers with every
    // standard library, and plain remainders keep it so, whereas the library's distributions may
    // differ.
    std::mt19937 rng(0x5EED);
    int takes = 0;
    for (int step = 0; step < 400; ++step) {
        // Time moves by 0 to 1.75 seconds in quarters, so a skater's last change is sometimes less
        // than a second old and sometimes not. The release stamp is kept 5 seconds back, outside
        // the shot and pass windows.
        set_clock(clock() + 0.25f * static_cast<float>(rng() % 8));
        set(rdram(), puck, puck_record::flags, 1u << (rng() % 4));
        set(rdram(), puck, puck_record::release_time, clock() - 5.0f);
        const uint32_t who = skaters[rng() % skaters.size()];
        // Of the ten values, 0 to 3 try to take the puck, 4 to 6 give it outright, 7 releases it,
        // and 8 and 9 reset it.
        const uint32_t op = rng() % 10;
        // Read before the operation, because a reset clears the holder and the checks after it
        // still need the old one.
        const uint32_t old_holder = get(rdram(), puck, puck_record::holder);
        if (op < 4) {
            set(rdram(), puck, puck_record::height, 0.0f);
            // The take rule only answers; the change of hands happens in the give. A skater that
            // already holds the puck also gets a yes, and that counts as a take.
            if (run(func_8005A0D0, who) != 0) {
                give(who);
                ++takes;
                EXPECT_EQ(get(rdram(), puck, puck_record::flags), 0u) << step;
                EXPECT_EQ(u32(puck + puck_record::pass_receiver), 0u) << step;
            }
        } else if (op < 7) {
            give(who);
        } else if (op < 8) {
            give(0);
        } else {
            // With 0 the old holder gets no special treatment here, so the common check below
            // requires its puck flag to be gone.
            const uint32_t keep = op == 9 ? 1u : 0u;
            const float stamp = old_holder != 0 ? get(rdram(), old_holder, player::possession_time) : 0.0f;
            run(func_8005AB38, keep);
            EXPECT_EQ(u32(puck + puck_record::holder), 0u) << step;
            if (keep == 1 && old_holder != 0) {
                // The set-up's reset leaves the former holder as it was; clear its stale flag so
                // that the rest of the sequence checks the others.
                EXPECT_EQ(get(rdram(), old_holder, player::has_puck), 1) << step;
                EXPECT_EQ(get(rdram(), old_holder, player::possession_time), stamp) << step;
                set(rdram(), old_holder, player::has_puck, 0);
            }
        }
        const uint32_t holder = get(rdram(), puck, puck_record::holder);
        // Both checks are needed: the one in the loop rejects a flag on the wrong skater, and the
        // count rejects a holder whose flag is missing.
        int flagged = 0;
        for (uint32_t s : skaters) {
            if (get(rdram(), s, player::has_puck) == 1) {
                ++flagged;
                EXPECT_EQ(s, holder) << step;
            }
        }
        EXPECT_EQ(flagged, holder != 0 ? 1 : 0) << step;
        if (holder != 0) {
            // The puck record keeps its own copy of the holder's team and slot, which must follow
            // every change of hands.
            EXPECT_EQ(get(rdram(), puck, puck_record::holder_team), get(rdram(), holder, player::team)) << step;
            EXPECT_EQ(get(rdram(), puck, puck_record::holder_slot), get(rdram(), holder, player::slot)) << step;
            // held_object contains the address of the held word, so it takes a second read to
            // reach the puck node.
            EXPECT_EQ(u32(get(rdram(), holder, player::held_object)), puck_node) << step;
        }
    }
    // About 160 of the 400 steps try a take. The lower bound fails the test if the rule refuses
    // nearly all of them, which would leave the checks on takes with little to prove.
    EXPECT_GT(takes, 20);
}

} // namespace
} // namespace brelk::test::puck_possession_test
