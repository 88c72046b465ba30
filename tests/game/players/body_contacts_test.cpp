// Body contacts and checks: the reduction of a contact entry to its flags, the checking states'
// bearing windows at their bounds, team-mates and goalies, the power check, the reaction
// quadrants of the hit reaction, and a victim without a user or a record leaving the user
// table as it was.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <deque>
#include <vector>

#include "audio/services.hpp"
#include "front_end/services.hpp"
#include "game_fixture.hpp"
#include "graphics/services.hpp"
#include "kernel/services.hpp"
#include "match_flow/services.hpp"
#include "players/services.hpp"
#include "random_source.hpp"
#include "simulation/services.hpp"

extern "C" {
// The tests drive one stage of the chain at a time: func_80055D14 takes a skater's contact entries
// and board probes, func_80055814 separates a touching pair, func_80055044 judges the check, and
// func_80053F8C picks the victim's reaction. The next stage is usually faked, so a failure points
// at the stage that was called.
zirera_func_t func_80053F8C, func_80055044, func_80055814, func_80055D14;
}

namespace brelk::test::body_contacts_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::players;
using brelk::game::simulation::user_table;
namespace option = brelk::game::front_end::game_option;

// Scratch addresses for the records the game code reaches through pointers. Their spacing matters:
// tuning is read as far as 0x82C, which fits below root, and the two statistics blocks lie 0x100
// apart, so the bytes expected at 0x36 and 0x37 cannot belong to both.
constexpr uint32_t tuning = 0x80240000;
constexpr uint32_t root = 0x80241000;
constexpr uint32_t direction = 0x80242000;
constexpr uint32_t hitter_statistics = 0x80243000;
constexpr uint32_t victim_statistics = 0x80243100;

// GoogleTest builds a new fixture for each test, so the control, team, slot and user values set
// here apply again however the previous test changed them. The tests then alter just the fields
// they are about.
class BodyContactsTest : public GameTest {
protected:
    BodyContactsTest() {
        load_game_code();
        // Bearing windows of the checks, the quadrants of the reactions (doubles), the chances.
        const std::pair<uint32_t, double> doubles[] = {
            {0x800AFDE0, -0.5}, {0x800AFDE8, 0.5},  {0x800AFDF0, 2.0},  {0x800AFDF8, 2.5},  {0x800AFE00, -2.5}, {0x800AFE08, -2.0},
            {0x800AFE10, 1.0},  {0x800AFE18, 1.5},  {0x800AFE20, -1.5}, {0x800AFE28, -1.0}, {0x800AFE38, 30.0}, {0x800AFE40, 0.5},
            {0x800AFE48, 0.1},  {0x800AFD68, -0.75}, {0x800AFD70, 0.75}, {0x800AFD78, 0.75}, {0x800AFD80, 2.25}, {0x800AFD88, -2.25},
            {0x800AFD98, -1.0}, {0x800AFDA8, -0.625}, {0x800AFDB0, 0.625}, {0x800AFDB8, 0.625}, {0x800AFDC0, 2.125}, {0x800AFDC8, -2.125},
            {0x800AFDD0, 0.25}, {0x800AFDD8, 0.75},
        };
        for (const auto& [a, v] : doubles) plant_game_value(a, v);
        // These three constants are single precision, so they stand outside the table of doubles
        // and are planted with float literals.
        plant_game_value(0x800AFE30u, 2.0f);
        plant_game_value(0x800AFD90u, 0.5f);
        plant_game_value(0x800AFDA0u, 0.5f);
        set(rdram(), tuning_record, tuning);
        plant_float(tuning + 0x82C, 10.0f);  // hard above 20.0
        set(rdram(), match_flow::game_clock, 50.0f);
        fakes_.fake(hit_reaction);
        fakes_.fake(account_hit);
        fakes_.fake(audio::player_action_event);
        fakes_.fake(let_go_of_puck);
        fakes_.fake(end_puck_handling);
        fakes_.fake(match_flow::show_message);
        fakes_.fake(match_flow::record_call);
        // The code under test uses the value this call returns, so a plain recording fake would
        // not do. A fixed 1.0 keeps it the same in each case.
        fakes_.fake(match_flow::puck_nearness, [](uint8_t*, zirera_context* ctx) { set_float_result(ctx, 1.0f); });
        fakes_.fake(tuning_value, [](uint8_t*, zirera_context* ctx) { set_float_result(ctx, 2.0f); });
        // Angles pass through unchanged, so the bearings written in the case tables are the very
        // numbers compared with the window bounds.
        fakes_.fake(graphics::wrap_angle, [](uint8_t*, zirera_context* ctx) { set_float_result(ctx, ctx->f12.fl); });
        // Bearings are handed out in the order the code asks for them, which lets a test choose an
        // angle directly instead of building positions that produce it. Once the queue is empty
        // the answer is 0.0.
        fakes_.fake(graphics::arc_tangent2, [this](uint8_t*, zirera_context* ctx) {
            float a = 0.0f;
            if (!bearings_.empty()) {
                a = bearings_.front();
                bearings_.pop_front();
            }
            set_float_result(ctx, a);
        });
        h_ = player_at(0, 1);
        v_ = player_at(1, 2);
        for (uint32_t p : {h_, v_}) {
            // Elements 0, 4 and 8 are the diagonal of the 3x3 orientation, so both players start
            // with an identity matrix and their own axes match the world's.
            for (uint32_t k = 0; k < 9; ++k) write_f32(rdram(), p + player::orientation + 4 * k, k % 4 == 0 ? 1.0f : 0.0f);
            set(rdram(), p, player::control, control_human);
            set(rdram(), p, player::contact_check, uint8_t{1});
            set(rdram(), p, player::root_node, root);
            set(rdram(), p, player::user, int8_t{-1});
        }
        set(rdram(), h_, player::team, int8_t{0});
        set(rdram(), h_, player::slot, int8_t{1});
        set(rdram(), v_, player::team, int8_t{1});
        set(rdram(), v_, player::slot, int8_t{2});
        // The direction is set along z alone, so the push of a check shows in the third velocity
        // component, at velocity + 8.
        plant_float(direction + 8, 1.0f);
    }

    // The body check of H on V with the bearings the arc tangent gives (aH, aV, then the hit's).
    void check(float a_h, float a_v, float closing, uint32_t flags) {
        // The order is part of the contract with the faked arc tangent: the first two values are
        // tested against the windows, and the third becomes the angle of the hit. Assigning the
        // queue also drops bearings left over from an earlier check.
        bearings_ = {a_h, a_v, 0.25f};
        fakes_.clear_calls();
        // Under the MIPS o32 convention the first four arguments travel in registers and the fifth
        // lies at sp + 0x10, above the 16 bytes reserved for those four. The closing speed follows
        // integer arguments, so it goes as raw bits in the fourth integer register.
        write_u32(rdram(), static_cast<uint32_t>(ctx()->r29) + 0x10, flags);
        set_arg(ctx(), 0, h_);
        set_arg(ctx(), 1, v_);
        set_arg(ctx(), 2, direction);
        set_arg(ctx(), 3, std::bit_cast<uint32_t>(closing));
        func_80055044(rdram(), ctx());
    }
    // The reaction code the check handed on, 0 when none.
    uint32_t reaction_code() const {
        // The first recorded call is enough because check clears the record beforehand. Zero can
        // stand for no reaction since the codes expected in these tests, 48, 49, 122 and 0x8000,
        // are all nonzero.
        const auto calls = fakes_.calls_to(hit_reaction);
        return calls.empty() ? 0 : calls[0].a2;
    }

    // Calls the reaction with its seven arguments: four in registers and hard, power and closing
    // at sp + 0x10, 0x14 and 0x18. These match arguments 4, 5 and 6 that the check tests read from
    // the faked hit_reaction. The victim is always v_, while the hitter may be 0.
    void react(uint32_t hitter, uint32_t code, float angle, uint32_t hard, uint32_t power, float closing) {
        fakes_.clear_calls();
        const uint32_t sp = static_cast<uint32_t>(ctx()->r29);
        write_u32(rdram(), sp + 0x10, hard);
        write_u32(rdram(), sp + 0x14, power);
        write_u32(rdram(), sp + 0x18, std::bit_cast<uint32_t>(closing));
        set_arg(ctx(), 0, hitter);
        set_arg(ctx(), 1, v_);
        set_arg(ctx(), 2, code);
        set_arg(ctx(), 3, std::bit_cast<uint32_t>(angle));
        func_80053F8C(rdram(), ctx());
    }

    // Both are addresses in the emulated memory, not host pointers, so they are read and written
    // through rdram().
    uint32_t h_ = 0, v_ = 0;
    std::deque<float> bearings_;
};

TEST_F(BodyContactsTest, AnEntryReducesToItsContactFlags) {
    // A player's entries are indexed by the other player as 6 * team + slot. The victim is team 1,
    // slot 2, so its entry in the hitter's table is number 8; the hitter is team 0, slot 1, so the
    // way back is number 1 in the victim's table.
    const uint32_t e = h_ + player::contact_entries + contact_entry_size * (6 * 1 + 2);
    const uint32_t back = v_ + player::contact_entries + contact_entry_size * (6 * 0 + 1);
    // The meaning of a mask bit depends on its group: bit 16 gives flags 5, that is 1 and 4
    // together, in group 0, but flag 2 in group 4. Rows with flags 0 hold bits that are set and
    // still ask for nothing.
    const struct {
        const char* what;
        uint32_t group, mask, flags;  // flags 0: no response
    } cases[] = {
        {"group 0, any part", 0, 0x40000, 1},         {"group 0, bit 16", 0, 0x10000, 5},
        {"group 1, bit 2", 1, 0x4, 1},                {"group 1, bit 3 only", 1, 0x8, 0},
        {"group 2, bit 0", 2, 0x1, 1},                {"group 3, bit 1", 3, 0x2, 4},
        {"group 3, bits 9-14", 3, 0x200, 2},          {"group 3, bit 15 only", 3, 0x8000, 0},
        {"group 4, bit 16", 4, 0x10000, 2},           {"group 4, bit 0 only", 4, 0x1, 0},
    };
    fakes_.fake(pair_response);
    // The boundary test answers with code 0 and a distance of -10.0 through its second argument,
    // so no board is touched and the case depends on the contact entry alone.
    fakes_.fake(boundary_code, [](uint8_t* rdram, zirera_context* ctx) {
        write_f32(rdram, arg_u32(ctx, 1), -10.0f);
        set_result(ctx, 0u);
    });
    fakes_.fake_returning(near_net, 0);
    for (const auto& c : cases) {
        // The whole entry is wiped first, because a mask left in another group by the previous row
        // would add its flags to this one.
        fill_bytes(rdram(), e, 0, contact_entry_size);
        write_u32(rdram(), e, 1);
        write_u32(rdram(), back, 1);
        write_u32(rdram(), e + contact_entry_groups + contact_group_size * c.group, c.mask);
        fakes_.clear_calls();
        set_arg(ctx(), 0, h_);
        func_80055D14(rdram(), ctx());
        const auto calls = fakes_.calls_to(pair_response);
        if (c.flags == 0) {
            EXPECT_TRUE(calls.empty()) << c.what;
            EXPECT_EQ(read_u32(rdram(), e), 1u) << c.what << ": an entry without flags stays";
            continue;
        }
        // This has to stop the test on failure, since the next lines index the first call.
        ASSERT_EQ(calls.size(), 1u) << c.what;
        EXPECT_EQ(calls[0].a0, h_);
        EXPECT_EQ(calls[0].a1, v_);
        EXPECT_EQ(calls[0].a2, e);
        EXPECT_EQ(calls[0].a3, back);
        EXPECT_EQ(calls[0].arg(4), c.flags) << c.what;
        // One pass over the hitter clears the entries on both sides, not just the hitter's own.
        EXPECT_EQ(read_u32(rdram(), e), 0u) << c.what;
        EXPECT_EQ(read_u32(rdram(), back), 0u) << c.what;
    }
    // Nobody is asked about a set-aside or empty other player, or by a referee or a skater
    // with contacts off.
    write_u32(rdram(), e, 1);
    // Any part in group 0 is enough for a response, so the silence below comes from the one field
    // each row changes and not from an empty mask.
    write_u32(rdram(), e + contact_entry_groups, 1);
    const struct {
        uint32_t who;
        Field<uint8_t> field;
        uint8_t value;
    } quiet[] = {{v_, player::control, control_boxed}, {v_, player::control, control_none},
                 {h_, player::control, control_referee}, {h_, player::contact_check, 0}};
    for (const auto& q : quiet) {
        // The old value is put back after the call, so each row differs from the working setup in
        // a single field.
        const uint8_t kept = get(rdram(), q.who, q.field);
        set(rdram(), q.who, q.field, q.value);
        fakes_.clear_calls();
        set_arg(ctx(), 0, h_);
        func_80055D14(rdram(), ctx());
        EXPECT_TRUE(fakes_.calls_to(pair_response).empty());
        set(rdram(), q.who, q.field, kept);
    }
}

TEST_F(BodyContactsTest, CheckingStatesActInsideTheirBearingWindows) {
    // The planted windows leave out their lower bound and include their upper one: 0.5 checks
    // while -0.5 does not, and a hook takes 1.5 but refuses 1.0. State 48 is judged by the
    // hitter's bearing, 122 and 49 by the victim's. A hook or trip also needs the right contact
    // flag, and the code passed on equals the state.
    const struct {
        const char* what;
        int16_t state;
        float a_h, a_v;
        uint32_t flags;
        uint32_t code;
    } cases[] = {
        {"check at the upper bound", 48, 0.5f, 0.0f, 0, 48},
        {"check at the lower bound", 48, -0.5f, 0.0f, 0, 0},
        {"check just inside the lower bound", 48, -0.49f, 0.0f, 0, 48},
        {"check outside, an ordinary touch", 48, 0.6f, 0.0f, 1, 0},
        {"hook in window a with flag 4", 122, 0.0f, 1.5f, 4, 122},
        {"hook in window b with flag 2", 122, 0.0f, -1.2f, 2, 122},
        {"hook at window a's lower bound", 122, 0.0f, 1.0f, 4, 0},
        {"hook without flags 4 or 2", 122, 0.0f, 1.2f, 1, 0},
        {"trip in window a with flag 2", 49, 0.0f, 2.5f, 2, 49},
        {"trip with flag 4 only", 49, 0.0f, 2.2f, 4, 0},
        {"trip in window b", 49, 0.0f, -2.1f, 2, 49},
    };
    for (const auto& c : cases) {
        set(rdram(), h_, player::action_state, c.state);
        // A closing speed of 5.0 is below the knock-down limit of 30.0, so a row with flag 1
        // cannot produce the ordinary code 0x8000 and hide a missed window.
        check(c.a_h, c.a_v, 5.0f, c.flags);
        EXPECT_EQ(reaction_code(), c.code) << c.what;
    }
    // A computer hitter on a team-mate only hits ordinarily; a user's hitter checks it.
    set(rdram(), v_, player::team, int8_t{0});
    set(rdram(), h_, player::action_state, int16_t{48});
    set(rdram(), h_, player::control, control_computer);
    check(0.0f, 0.0f, 5.0f, 0);
    EXPECT_EQ(reaction_code(), 0u);
    set(rdram(), h_, player::control, control_human);
    check(0.0f, 0.0f, 5.0f, 0);
    EXPECT_EQ(reaction_code(), 48u);
}

TEST_F(BodyContactsTest, GoaliesAndDownedVictimsAreNeverChecked) {
    set(rdram(), h_, player::action_state, int16_t{48});
    // Either action field can rule the check out alone: next 35 or 40 does, and so does requested
    // 126. The neighbours 34 and 127 are let through, as are 48 and 49, which pins the edges of
    // the excluded ranges. The goalie is refused with both fields at zero.
    const struct {
        uint8_t control;
        int16_t next, requested;
        bool checked;
    } cases[] = {{control_goalie, 0, 0, false}, {control_human, 40, 0, false}, {control_human, 0, 126, false},
                 {control_human, 35, 0, false}, {control_human, 48, 49, true}, {control_computer, 34, 127, true}};
    for (const auto& c : cases) {
        set(rdram(), v_, player::control, c.control);
        set(rdram(), v_, player::next_action, c.next);
        set(rdram(), v_, player::requested_action, c.requested);
        // The velocity is zeroed for each row, so the value read afterwards is this check's push
        // alone. At closing 5.0 a checked victim ends at -(15.0 + 2.5) = -17.5.
        write_f32(rdram(), v_ + player::velocity + 8, 0.0f);
        check(0.0f, 0.0f, 5.0f, 1);
        EXPECT_EQ(reaction_code() == 48, c.checked) << int(c.control) << " " << c.next << " " << c.requested;
        // The victim is pushed away from the hitter by push + closing / 2 only when checked.
        EXPECT_FLOAT_EQ(read_f32(rdram(), v_ + player::velocity + 8), c.checked ? -(15.0f + 2.5f) : 0.0f);
    }
}

TEST_F(BodyContactsTest, PowerChecksAndOrdinaryHitThresholds) {
    set(rdram(), h_, player::action_state, int16_t{48});
    set(rdram(), h_, player::power_check_ready, 1);
    // Flags are 0 here, which shows that a check within its window does not depend on a contact
    // flag, unlike the ordinary hits further down.
    check(0.0f, 0.0f, -3.0f, 0);
    auto calls = fakes_.calls_to(hit_reaction);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].arg(5), 1u) << "power";
    EXPECT_EQ(std::bit_cast<float>(calls[0].arg(6)), 0.0f) << "a negative closing speed counts as 0";
    // The mark is the game clock set by the fixture, 50.0, and the end of the power check lies 2.0
    // later.
    EXPECT_EQ(get(rdram(), h_, player::burst_mark), 50.0f);
    EXPECT_EQ(get(rdram(), h_, player::power_check_end), 52.0f);
    // A computer's check is never a power check.
    set(rdram(), h_, player::control, control_computer);
    set(rdram(), h_, player::power_check_end, 0.0f);
    check(0.0f, 0.0f, 3.0f, 0);
    EXPECT_EQ(fakes_.calls_to(hit_reaction).at(0).arg(5), 0u);
    // The field was zeroed before this check, so reading 0.0 proves that nothing was written;
    // otherwise the 52.0 of the first check would still be there.
    EXPECT_EQ(get(rdram(), h_, player::power_check_end), 0.0f);
    // Ordinary contacts: hard above 2.0 x 10.0, a knock-down above 30.0.
    set(rdram(), h_, player::action_state, int16_t{0});
    // Both limits are strict. At 20.0 nothing happens, 20.5 makes the victim's side lose the puck
    // without a reaction, 30.0 still does the same, and 30.5 gives the knock-down code with no
    // release call from this function.
    const struct {
        float closing;
        uint32_t code, released;
    } ordinary[] = {{20.0f, 0, 0}, {20.5f, 0, 1}, {30.0f, 0, 1}, {30.5f, 0x8000, 0}};
    for (const auto& c : ordinary) {
        check(0.0f, 0.0f, c.closing, 1);
        EXPECT_EQ(reaction_code(), c.code) << c.closing;
        EXPECT_EQ(fakes_.calls_to(let_go_of_puck).size(), c.released) << c.closing;
        // The guard is needed because at(0) throws when no reaction was recorded.
        if (c.code != 0) { EXPECT_EQ(fakes_.calls_to(hit_reaction).at(0).arg(4), 1u) << "hard"; }
    }
    // The speed of 50.0 exceeds both limits, so only the missing flag can explain the silence.
    check(0.0f, 0.0f, 50.0f, 2);
    EXPECT_EQ(reaction_code(), 0u) << "no flag 1, no ordinary hit";
}

TEST_F(BodyContactsTest, ReactionsFollowTheQuadrantOfTheHit) {
    RandomSource random(fakes_);
    // Angles sit on the bounds on purpose, and each window again includes its upper one. For a
    // mild check 0.75 is still the front, 132, while -0.75 already belongs to the side, 134; 2.25
    // gives the other side, 135, and -2.25 the back, 133. Ordinary hard hits use 0.625 and 2.125
    // instead. Either closing 46.0 or the option makes a check severe, and power selects 44 to 47
    // only together with the option.
    const struct {
        uint32_t code;
        float angle, closing;
        uint32_t hard, power;
        int16_t option_06;
        int16_t request;
    } cases[] = {
        // Checks: not severe, severe with power and the option, severe otherwise.
        {48, 0.75f, 10.0f, 1, 0, 0, 132}, {48, -0.75f, 10.0f, 1, 0, 0, 134}, {48, 2.25f, 10.0f, 1, 0, 0, 135},
        {48, -2.25f, 10.0f, 1, 0, 0, 133}, {48, 3.0f, 10.0f, 1, 0, 0, 133},
        {48, 0.0f, 10.0f, 1, 1, 1, 44}, {48, 1.0f, 10.0f, 1, 1, 1, 47}, {48, -1.0f, 10.0f, 1, 1, 1, 46}, {48, 3.0f, 10.0f, 1, 1, 1, 45},
        {48, 0.0f, 46.0f, 1, 0, 0, 40}, {48, 1.0f, 10.0f, 1, 0, 1, 43}, {48, -1.0f, 46.0f, 1, 1, 0, 42}, {48, -3.0f, 46.0f, 1, 0, 0, 41},
        // Ordinary hard hits.
        {0x8000, 0.625f, 10.0f, 1, 0, 0, 58}, {0x8000, 2.125f, 10.0f, 1, 0, 0, 61}, {0x8000, -0.625f, 10.0f, 1, 0, 0, 60},
        {0x8000, -2.125f, 10.0f, 1, 0, 0, 59}, {0x8000, 2.5f, 10.0f, 1, 0, 0, 59}, {7, 0.0f, 10.0f, 0, 0, 0, -1},
    };
    for (const auto& c : cases) {
        set(rdram(), front_end::game_options, option::play_style_option, c.option_06);
        set(rdram(), v_, player::next_action, int16_t{-1});
        // The next action was set to -1, a value no reaction writes, so the last row shows that a
        // soft hit with code 7 leaves the field untouched.
        react(h_, c.code, c.angle, c.hard, c.power, c.closing);
        EXPECT_EQ(get(rdram(), v_, player::next_action), c.request) << c.code << " at " << c.angle;
    }
    // Hooks and trips with the rules on: the chance decides, then an even draw or the side.
    set(rdram(), front_end::game_options, option::rules_option, int16_t{1});
    set(rdram(), v_, player::slot, int8_t{5});  // no caption chance
    // The first number decides the chance: 100 succeeds and gives 123 or 50, 20000 fails. A failed
    // hook draws again and splits at 0x4000, so 0x3FFF gives 132 and 0x4000 gives 133. A failed
    // trip draws nothing more and goes by the angle: 0.0 gives 134, while -1.0 and 0.1 give 135.
    const struct {
        uint32_t code;
        float angle;
        std::vector<uint32_t> numbers;
        int16_t request;
    } chances[] = {
        {122, 0.0f, {100}, 123}, {122, 0.0f, {20000, 0x3FFF}, 132}, {122, 0.0f, {20000, 0x4000}, 133},
        {49, 0.0f, {100}, 50},   {49, 0.0f, {20000}, 134},         {49, -1.0f, {20000}, 135}, {49, 0.1f, {20000}, 135},
    };
    for (const auto& c : chances) {
        random.script_numbers(c.numbers);
        set(rdram(), v_, player::next_action, int16_t{0});
        react(h_, c.code, c.angle, 1, 0, 10.0f);
        EXPECT_EQ(get(rdram(), v_, player::next_action), c.request) << c.code << " " << c.numbers[0];
        // An empty script proves the number of draws as well as the result: a failed hook must use
        // two numbers, a trip just one.
        EXPECT_EQ(random.numbers_left(), 0u);
    }
    // Without a hitter there is no fight-meter step; with one, the kind and the factor.
    set(rdram(), v_, player::next_action, int16_t{0});
    // Address 0 stands for no hitter. The reaction must run to its end without crediting anyone.
    react(0, 48, 0.0f, 1, 0, 10.0f);
    EXPECT_TRUE(fakes_.calls_to(account_hit).empty());
    set(rdram(), v_, player::next_action, int16_t{0});
    react(h_, 48, 0.0f, 1, 0, 10.0f);
    const auto accounting = fakes_.calls_to(account_hit);
    ASSERT_EQ(accounting.size(), 1u);
    EXPECT_EQ(accounting[0].a2, 0u);
    // The factor is a float passed in an integer register, so its bits are converted back before
    // the comparison.
    EXPECT_EQ(std::bit_cast<float>(accounting[0].a3), 0.375f);
}

TEST_F(BodyContactsTest, AVictimWithoutAUserOrARecordLeavesTheUserTableAsItWas) {
    set(rdram(), match_flow::match_state, match_flow::match::game_state, 1);
    set(rdram(), h_, player::user, int8_t{1});
    set(rdram(), user_table.at(1), Field<uint32_t>{0x18}, hitter_statistics);
    set(rdram(), user_table.at(2), Field<uint32_t>{0x18}, 0u);
    set(rdram(), user_table.at(3), Field<uint32_t>{0x18}, victim_statistics);
    // User 2 has an entry in the table but a zero pointer at 0x18, so it separates a missing
    // record from a missing user. The hitter is user 1 throughout and is credited in all three
    // rows.
    const struct {
        const char* what;
        int8_t victim_user;
        bool victim_credited;
    } cases[] = {{"computer victim", -1, false}, {"a user without a record", 2, false}, {"a user with a record", 3, true}};
    for (const auto& c : cases) {
        set(rdram(), v_, player::user, c.victim_user);
        set(rdram(), v_, player::next_action, int16_t{0});
        set(rdram(), v_, player::release_stamp_a, 0.0f);
        // The snapshot comes after the resets and before the call. The resets are needed because
        // only changed bytes are reported: a next action still at 132 from the previous row would
        // not show up when 132 is written again.
        const auto before = snapshot();
        react(h_, 48, 0.0f, 0, 0, 10.0f);
        // Changed bytes only: counts rise by one in their low byte, 132 and 50.0 change two bytes.
        std::vector<ByteRange> expected = {{user_table.at(1) + 6, 1}, {hitter_statistics + 0x37, 1}};
        if (c.victim_credited) expected.push_back({victim_statistics + 0x36, 2});
        // The next action is a big-endian 16-bit value, so going from 0 to 132 changes only its
        // second byte. The stamp goes from 0.0 to 50.0, which is 0x42480000, and so changes its
        // first two bytes.
        expected.push_back({v_ + 0x141, 1});
        expected.push_back({v_ + 0x21C, 2});
        // Comparing vectors depends on order, so the expected ranges are sorted by address rather
        // than kept in the order they were added.
        std::sort(expected.begin(), expected.end(), [](const ByteRange& a, const ByteRange& b) { return a.address < b.address; });
        // The argument words the call itself leaves on the stack are no writes of the reaction.
        const uint32_t sp = static_cast<uint32_t>(ctx()->r29);
        std::vector<ByteRange> written;
        // The 0x20 bytes from sp hold the four reserved argument words and the three arguments
        // that react stores, the last at sp + 0x18. These differ from the snapshot because react
        // writes them after it was taken.
        for (const ByteRange& r : written_since(before))
            if (r.address < sp || r.address >= sp + 0x20) written.push_back(r);
        EXPECT_EQ(written, expected) << c.what;
    }
}

// Separation and checking are limited independently: a goalie is neither moved nor given the
// second check, whereas in a fight the other skater stays put but both checks still run.
TEST_F(BodyContactsTest, GoaliesAndFightsLimitWhoTheSeparationMoves) {
    fakes_.fake(body_check);
    // These are the starts of the two contact tables, passed on as the pair's entries.
    const uint32_t es = h_ + player::contact_entries, eo = v_ + player::contact_entries;
    const struct {
        const char* what;
        uint8_t other_control;
        int32_t state;
        bool other_moves;
        size_t checks;
    } cases[] = {{"skaters", control_human, 1, true, 2}, {"a goalie", control_goalie, 1, false, 1}, {"a fight", control_human, 10, false, 2}};
    for (const auto& c : cases) {
        set(rdram(), v_, player::control, c.other_control);
        set(rdram(), match_flow::match_state, match_flow::match::game_state, c.state);
        write_f32(rdram(), h_ + player::body_position, 0.0f);
        write_f32(rdram(), v_ + player::body_position, 1.0f);
        // With no velocity the pair cannot be treated as having passed through each other, so the
        // overlap alone causes the movement.
        for (uint32_t p : {h_, v_}) write_f32(rdram(), p + player::velocity, 0.0f);
        fakes_.clear_calls();
        write_u32(rdram(), static_cast<uint32_t>(ctx()->r29) + 0x10, 1);
        set_arg(ctx(), 0, h_);
        set_arg(ctx(), 1, v_);
        set_arg(ctx(), 2, es);
        set_arg(ctx(), 3, eo);
        func_80055814(rdram(), ctx());
        // Distance 1.0 below 2.0: m = 0.5 along x.
        EXPECT_FLOAT_EQ(read_f32(rdram(), h_ + player::body_position), -0.5f) << c.what;
        // The first skater moves its half, 0.5, even when the other stays. The pair then ends 1.5
        // apart instead of 2.0, since the other half is not handed over.
        EXPECT_FLOAT_EQ(read_f32(rdram(), v_ + player::body_position), c.other_moves ? 1.5f : 1.0f) << c.what;
        EXPECT_EQ(fakes_.calls_to(body_check).size(), c.checks) << c.what;
    }
}

TEST_F(BodyContactsTest, SkatersClosingApartFastArePassedBack) {
    std::vector<float> directions;
    // The direction is read during the call, because the third argument is a pointer and its
    // contents may have changed by the time the test looks.
    fakes_.fake(body_check, [&](uint8_t* rdram, zirera_context* ctx) { directions.push_back(read_f32(rdram, arg_u32(ctx, 2))); });
    const uint32_t es = h_ + player::contact_entries, eo = v_ + player::contact_entries;
    // Starting at 0 and 1, two skaters end at -0.5 and 1.5, exactly 2.0 apart. Against a goalie
    // the skater ends at -0.45 and the goalie stays at 1.0, so 1.45 remains between them.
    const struct {
        const char* what;
        uint8_t other_control;
        float self_x, other_x;
        size_t checks;
    } cases[] = {
        // d = 1: a = 0.1, each moves 0.05 back against its travel; then d = 0.9 and m = 0.55.
        {"two skaters", control_human, 0.05f - 0.55f, 0.95f + 0.55f, 2},
        // A goalie doubles the distance and stays: the skater alone moves 0.1, then m = 0.55.
        {"a skater and a goalie", control_goalie, 0.1f - 0.55f, 1.0f, 1},
    };
    for (const auto& c : cases) {
        set(rdram(), v_, player::control, c.other_control);
        set(rdram(), match_flow::match_state, match_flow::match::game_state, 1);
        write_f32(rdram(), h_ + player::body_position, 0.0f);
        write_f32(rdram(), v_ + player::body_position, 1.0f);
        write_f32(rdram(), h_ + player::velocity, -20.0f);
        write_f32(rdram(), v_ + player::velocity, 20.0f);
        fakes_.clear_calls();
        // This list belongs to the test, so clearing the fakes' calls does not empty it.
        directions.clear();
        write_u32(rdram(), static_cast<uint32_t>(ctx()->r29) + 0x10, 1);
        set_arg(ctx(), 0, h_);
        set_arg(ctx(), 1, v_);
        set_arg(ctx(), 2, es);
        set_arg(ctx(), 3, eo);
        func_80055814(rdram(), ctx());
        EXPECT_NEAR(read_f32(rdram(), h_ + player::body_position), c.self_x, 1e-4) << c.what;
        EXPECT_NEAR(read_f32(rdram(), v_ + player::body_position), c.other_x, 1e-4) << c.what;
        // After a pass-back both checks get the direction from the first skater to the other.
        ASSERT_EQ(directions.size(), c.checks) << c.what;
        for (float x : directions) EXPECT_NEAR(x, 1.0f, 1e-5) << c.what;
    }
}

TEST_F(BodyContactsTest, TheBoardTestResolvesTheFirstTouchingProbeOnly) {
    for (uint32_t k = 0; k < 4; ++k) plant_game_value(0x800AFCACu + 12 * k, 1.0f + k);
    std::deque<uint32_t> codes;
    // Codes are given out in the order of the boundary tests, first the centre's and then the
    // probes'. A missing code counts as 0, no touch, and the distance is always -1.0.
    fakes_.fake(boundary_code, [&](uint8_t* rdram, zirera_context* ctx) {
        write_f32(rdram, arg_u32(ctx, 1), -1.0f);
        uint32_t code = 0;
        if (!codes.empty()) {
            code = codes.front();
            codes.pop_front();
        }
        set_result(ctx, code);
    });
    fakes_.fake_returning(net_part_hit, 0);
    // The caller goes on to use the contact record this function fills, so the fake must supply
    // one: an identity frame and the pushed position copied in as the contact point.
    fakes_.fake(push_off_boards, [](uint8_t* rdram, zirera_context* ctx) {
        const uint32_t contact = arg_u32(ctx, 3);
        for (uint32_t k = 0; k < 9; ++k) write_f32(rdram, contact + board_contact::frame + 4 * k, k % 4 == 0 ? 1.0f : 0.0f);
        for (uint32_t k = 0; k < 3; ++k) write_f32(rdram, contact + board_contact::point + 4 * k, read_f32(rdram, arg_u32(ctx, 2) + 4 * k));
    });
    // A touching probe ends the search and gets no net test. With codes 0, 0, 5 there are three
    // boundary calls, the centre's and two probes', but one net test, for the probe that missed.
    // If nothing touches, four probes make five calls and four net tests. Turning contacts off
    // removes the net tests yet leaves the board test running.
    const struct {
        const char* what;
        std::vector<uint32_t> codes;  // the centre's, then each probe's
        uint8_t contacts_on;
        int16_t state;
        size_t probes, net_tests, sounds;
        uint32_t pushed_code;
    } cases[] = {
        {"second probe touches a board", {0, 0, 5}, 1, 0, 3, 1, 0, 5},
        {"no probe touches", {0, 0, 0, 0, 0}, 1, 0, 5, 4, 0, 0},
        {"contacts off: no net test", {0, 0, 0, 0, 0}, 0, 0, 5, 0, 0, 0},
        {"a falling skater sounds the board", {0, 7}, 1, 44, 2, 0, 1, 7},
        {"a standing skater does not", {0, 7}, 1, 48, 2, 0, 0, 7},
    };
    for (const auto& c : cases) {
        // The copy keeps the table intact, since the fake takes codes off the front of its own
        // queue.
        codes.assign(c.codes.begin(), c.codes.end());
        set(rdram(), h_, player::contact_check, c.contacts_on);
        set(rdram(), h_, player::action_state, c.state);
        fakes_.clear_calls();
        set_arg(ctx(), 0, h_);
        func_80055D14(rdram(), ctx());
        EXPECT_EQ(fakes_.calls_to(boundary_code).size(), c.probes) << c.what;
        EXPECT_EQ(fakes_.calls_to(net_part_hit).size(), c.net_tests) << c.what;
        const auto pushes = fakes_.calls_to(push_off_boards);
        EXPECT_EQ(pushes.size(), c.pushed_code != 0 ? 1u : 0u) << c.what;
        // The push is given the code of the probe that touched, which shows that the result was
        // not taken from the centre's test.
        if (!pushes.empty()) { EXPECT_EQ(pushes[0].a0, c.pushed_code) << c.what; }
        size_t board_sounds = 0;
        // Only events whose first argument is 3 count as board sounds, so other player events
        // raised on the way do not disturb the total.
        for (const auto& k : fakes_.calls_to(audio::player_action_event)) board_sounds += k.a0 == 3;
        EXPECT_EQ(board_sounds, c.sounds) << c.what;
    }
    for (const auto& k : fakes_.calls_to(net_part_hit)) EXPECT_EQ(std::bit_cast<float>(k.a2), 3.0f);
}

} // namespace
} // namespace brelk::test::body_contacts_test
