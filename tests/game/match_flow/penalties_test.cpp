// The penalty list on the fixture, over the kernel's real block pool: calls that make, extend or
// hold entries, the clocks with expiry and release in order, the face-off re-evaluation, the
// goal cut, and the regroup per team against a plain sort.
#include <algorithm>
#include <cstdint>
#include <random>
#include <tuple>
#include <vector>

#include "front_end/services.hpp"
#include "game_fixture.hpp"
#include "kernel/services.hpp"
#include "match_flow/services.hpp"
#include "players/services.hpp"
#include "simulation/services.hpp"

extern "C" {
zirera_func_t func_800757C0, func_80074F3C, func_800745B8, func_800750A0, func_80075CCC, func_8007576C;
}

namespace brelk::test {
namespace {

using namespace brelk::game;
using namespace brelk::game::match_flow;
namespace teams = brelk::game::players;
namespace users = brelk::game::simulation;
namespace menus = brelk::game::front_end;

constexpr uint32_t statistics_block = 0x80300000;

class PenaltyTest : public GameTest {
protected:
    PenaltyTest() {
        load_game_code();
        call_with(rdram(), ctx(), kernel::init_pool, penalty_pool, penalty_pool_size, penalty_entry_size, 4u);
        // Class 2 lasts 2 minutes, class 3 five: 30 s and 75 s of a 300 s period.
        plant_game_data(0x800A70B0, {0, 1, 2, 5});
        set(rdram(), menus::game_options, menus::game_option::period_length, 300.0f);
        set(rdram(), kernel::frame_time, 0.25f);
        for (uint32_t t = 0; t < 2; ++t) {
            set(rdram(), teams::team_table.at(t), teams::team::players_in_play, int8_t{5});
            for (uint32_t k = 0; k < 6; ++k) {
                const uint32_t p = teams::player_at(t, k);
                set(rdram(), p, teams::player::team, static_cast<int8_t>(t));
                set(rdram(), p, teams::player::slot, static_cast<int8_t>(k));
                set(rdram(), p, teams::player::user, int8_t{-1});
                set(rdram(), p, teams::player::position, static_cast<int8_t>(k));
                set(rdram(), p, teams::player::control, teams::control_computer);
            }
        }
    }
    // Adds a call (made in call-table entry 5) for a player.
    void call(uint32_t p, uint16_t seconds, uint8_t call_class = 2, uint8_t coincidental = 0) {
        const uint32_t c = call_table.at(5);
        set(rdram(), c, infraction_call::player, p);
        set(rdram(), c, infraction_call::seconds, seconds);
        set(rdram(), c, infraction_call::call_class, call_class);
        set(rdram(), c, infraction_call::coincidental, coincidental);
        set_arg(ctx(), 0, c);
        func_800757C0(rdram(), ctx());
    }
    void run(zirera_func_t* f, uint32_t a0 = 0) {
        set_arg(ctx(), 0, a0);
        f(rdram(), ctx());
    }
    std::vector<uint32_t> entries() const {
        std::vector<uint32_t> out;
        for (uint32_t e = get(rdram(), penalty_pool, penalty_list::head); e != 0 && out.size() < 30;
             e = get(rdram(), e, penalty_entry::next)) {
            out.push_back(e);
        }
        return out;
    }
    uint32_t tail() const { return get(rdram(), penalty_pool, penalty_list::tail); }
    float seconds(uint32_t e) const { return get(rdram(), e, penalty_entry::seconds); }
    uint8_t flags(uint32_t e) const { return get(rdram(), e, penalty_entry::flags); }
    uint8_t player_flags(uint32_t p) const { return get(rdram(), p, teams::player::penalty_flags); }
    void box(uint32_t p) { set(rdram(), p, teams::player::control, teams::control_boxed); }
};

// The call and the entry at their records' own offsets: the 12-byte call at 0x8012B348 + 12 k
// (+0x0 player, +0x4 seconds, +0x7 class, +0x8 coincidental), the list head and tail at
// 0x8012B3B0, the entry's +0x4 player, +0x8 seconds, +0xC position, +0xD line and flags, +0xE
// and +0xF its merged calls.
TEST_F(PenaltyTest, ACallMakesAnEntryThatSendsThePlayerToTheBox) {
    const uint32_t p = teams::player_at(1, 2);
    set(rdram(), p, teams::player::line, int8_t{1});
    const uint32_t c = 0x8012B348 + 12 * 5;
    plant_word(c + 0x0, p);
    plant_halfword(c + 0x4, 30);
    plant_byte(c + 0x7, 2);
    plant_byte(c + 0x8, 0);
    set_arg(ctx(), 0, c);
    func_800757C0(rdram(), ctx());
    const uint32_t e = read_u32(rdram(), 0x8012B3B0 + 0x0);
    ASSERT_NE(e, 0u);
    EXPECT_EQ(read_u32(rdram(), e + 0x0), 0u) << "the only entry";
    EXPECT_EQ(read_u32(rdram(), 0x8012B3B0 + 0x4), e);
    EXPECT_EQ(read_u32(rdram(), e + 0x4), p);
    EXPECT_EQ(read_f32(rdram(), e + 0x8), 30.0f);
    EXPECT_EQ(read_u8(rdram(), e + 0xC), 2u);
    EXPECT_EQ(read_u8(rdram(), e + 0xD), 1u << 3);
    EXPECT_EQ(read_u8(rdram(), e + 0xE), 1u);
    EXPECT_EQ(read_u8(rdram(), e + 0xF), 0u);
    EXPECT_EQ(player_flags(p), player_to_box);
    EXPECT_EQ(get(rdram(), teams::team_table.at(1), teams::team::half_3448), 1);
    // A call without time changes nothing.
    call(teams::player_at(0, 1), 0);
    EXPECT_EQ(entries().size(), 1u);
    EXPECT_EQ(get(rdram(), teams::team_table.at(0), teams::team::half_3448), 0);
}

TEST_F(PenaltyTest, ASecondCallAtTheSamePlaceExtendsTheEntry) {
    const uint32_t p = teams::player_at(0, 1);
    call(p, 30);
    call(p, 75, 3, 1);  // a coincidental class-3 call: the player now stays on the ice
    ASSERT_EQ(entries().size(), 1u);
    const uint32_t e = entries()[0];
    EXPECT_EQ(seconds(e), 105.0f);
    EXPECT_EQ(flags(e), penalty_coincidental);
    EXPECT_EQ(get(rdram(), e, penalty_entry::class_two_calls), 1u);
    EXPECT_EQ(get(rdram(), e, penalty_entry::other_calls), 1u);
    EXPECT_EQ(player_flags(p), player_substituted);
    // Under another roster place the same player gets an entry of its own.
    set(rdram(), p, teams::player::line, int8_t{2});
    call(p, 30);
    EXPECT_EQ(entries().size(), 2u);
}

TEST_F(PenaltyTest, StayingOnTheIceAndTheHeldThirdPenalty) {
    struct Case {
        int8_t in_play;
        uint8_t coincidental;
        bool two_running;
        uint8_t player_flag;
        bool held;
    };
    for (const Case& c : std::vector<Case>{{5, 0, false, player_to_box, false},
                                           {3, 0, false, player_substituted, false},
                                           {5, 1, false, player_substituted, false},
                                           {5, 0, true, player_substituted, true},
                                           {5, 1, true, player_substituted, true}}) {
        call_with(rdram(), ctx(), kernel::init_pool, penalty_pool, penalty_pool_size, penalty_entry_size, 4u);
        write_u8(rdram(), stacked_penalty_flags.at(0), 0);
        const uint32_t team = teams::team_table.at(0);
        set(rdram(), team, teams::team::players_in_play, c.in_play);
        if (c.two_running) {
            call(teams::player_at(0, 0), 30);
            call(teams::player_at(0, 1), 30);
        }
        // A coincidental entry of the team never counts toward the two running.
        call(teams::player_at(0, 3), 30, 2, 1);
        const uint32_t p = teams::player_at(0, 2);
        set(rdram(), p, teams::player::penalty_flags, uint8_t{0});
        call(p, 30, 2, c.coincidental);
        const uint32_t e = entries().back();
        EXPECT_EQ(player_flags(p), c.player_flag) << int(c.in_play) << int(c.coincidental) << c.two_running;
        EXPECT_EQ((flags(e) & penalty_held) != 0, c.held);
        EXPECT_EQ(read_u8(rdram(), stacked_penalty_flags.at(0)), c.held ? 1u : 0u);
    }
}

TEST_F(PenaltyTest, AFullPoolAddsNoEntryButCountsTheStatistics) {
    const uint32_t p = teams::player_at(0, 1);
    set(rdram(), p, teams::player::user, int8_t{2});
    set(rdram(), users::user_table.at(2), users::user_record::pak_block, statistics_block);
    for (int8_t line = 0; line < 24; ++line) {
        set(rdram(), p, teams::player::line, line);
        call(p, 30);
    }
    EXPECT_EQ(entries().size(), 24u);
    set(rdram(), p, teams::player::line, int8_t{24});
    call(p, 75, 3);
    EXPECT_EQ(entries().size(), 24u);
    EXPECT_EQ(read_u16(rdram(), statistics_block + 0x4A), 25u);
    EXPECT_EQ(read_f32(rdram(), statistics_block + 0x5C), 24 * 30.0f + 75.0f);
    EXPECT_EQ(get(rdram(), teams::team_table.at(0), teams::team::half_3448), 25);
    // Outside ordinary matches the user's statistics stay as they are.
    set(rdram(), match_state, match::mode, int16_t{2});
    call(p, 30);
    EXPECT_EQ(read_u16(rdram(), statistics_block + 0x4A), 25u);
}

TEST_F(PenaltyTest, ClocksExpireReleaseInOrderAndStartTheHeldPenalty) {
    const uint32_t a = teams::player_at(0, 0), b = teams::player_at(0, 1), c = teams::player_at(0, 2);
    call(a, 1);
    call(b, 2);
    call(c, 1);  // the third: held
    const std::vector<uint32_t> e = entries();
    ASSERT_EQ(e.size(), 3u);
    ASSERT_NE(flags(e[2]) & penalty_held, 0);
    // The processing: all three sit in the box and the team's entries withhold release.
    for (uint32_t p : {a, b, c}) box(p);
    run(func_8007576C, 0);

    // Frames 1-3: a's clock runs down to 0.25 s, the held one keeps its second.
    for (int f = 0; f < 3; ++f) run(func_80074F3C);
    EXPECT_EQ(seconds(e[0]), 0.25f);
    EXPECT_EQ(seconds(e[2]), 1.0f);
    // Frame 4: a expires at exactly 0.0 and c starts; b still runs, so a is not released yet.
    run(func_80074F3C);
    EXPECT_EQ(seconds(e[0]), 0.0f);
    EXPECT_EQ(flags(e[2]) & penalty_held, 0);
    EXPECT_NE(flags(e[0]) & penalty_withheld, 0);
    // c started in the same walk: it runs out in frame 7, b in frame 8. Then no counting entry
    // runs: the expired ones lose the withhold; c, behind b in the list, is released in that
    // same walk, a and b in the next.
    for (int f = 0; f < 3; ++f) run(func_80074F3C);
    EXPECT_EQ(seconds(e[2]), 0.0f);
    EXPECT_EQ(seconds(e[1]), 0.25f);
    EXPECT_NE(flags(e[2]) & penalty_withheld, 0);
    run(func_80074F3C);
    EXPECT_EQ(seconds(e[1]), 0.0f);
    for (uint32_t x : e) EXPECT_EQ(flags(x) & penalty_withheld, 0);
    EXPECT_EQ(entries(), (std::vector<uint32_t>{e[0], e[1]}));
    EXPECT_EQ(player_flags(a) & player_released, 0);
    EXPECT_NE(player_flags(c) & player_released, 0);
    run(func_80074F3C);
    EXPECT_TRUE(entries().empty());
    EXPECT_EQ(tail(), 0u);
    for (uint32_t p : {a, b, c}) EXPECT_NE(player_flags(p) & player_released, 0);
    for (uint32_t x : e) EXPECT_EQ(read_u32(rdram(), x), free_block);
}

TEST_F(PenaltyTest, AReleaseInTheMiddleRelinksTheList) {
    const uint32_t a = teams::player_at(0, 0), b = teams::player_at(1, 1), c = teams::player_at(0, 2);
    call(a, 30);
    call(b, 1);
    call(c, 30);
    std::vector<uint32_t> e = entries();
    for (uint32_t p : {a, b, c}) box(p);
    set(rdram(), e[1], penalty_entry::seconds, 0.0f);
    // A player out of the box, or already released, keeps its expired entry.
    set(rdram(), b, teams::player::control, teams::control_computer);
    run(func_80074F3C);
    EXPECT_EQ(entries().size(), 3u);
    box(b);
    run(func_80074F3C);
    EXPECT_EQ(entries(), (std::vector<uint32_t>{e[0], e[2]}));
    EXPECT_EQ(tail(), e[2]);
    // The last entry released: the tail goes back to the one before it.
    set(rdram(), e[2], penalty_entry::seconds, 0.0f);
    run(func_80074F3C);
    EXPECT_EQ(entries(), (std::vector<uint32_t>{e[0]}));
    EXPECT_EQ(tail(), e[0]);
}

TEST_F(PenaltyTest, FaceOffReEvaluationByCountingEntries) {
    struct Case {
        int counting;
        bool boxed;
        uint8_t expected;  // withhold bit of the team's first entry
    };
    for (const Case& c : std::vector<Case>{{1, true, 0}, {1, false, penalty_withheld}, {2, true, 0}, {3, true, penalty_withheld}}) {
        call_with(rdram(), ctx(), kernel::init_pool, penalty_pool, penalty_pool_size, penalty_entry_size, 4u);
        for (int k = 0; k < c.counting; ++k) {
            const uint32_t p = teams::player_at(1, static_cast<uint32_t>(k));
            set(rdram(), p, teams::player::control, c.boxed ? teams::control_boxed : teams::control_computer);
            call(p, 30);
        }
        const uint32_t other = teams::player_at(0, 4);
        call(other, 30);
        set(rdram(), entries().back(), penalty_entry::flags, uint8_t{0});
        run(func_800745B8, 1);
        EXPECT_EQ(flags(entries()[0]) & penalty_withheld, c.expected) << c.counting << c.boxed;
        EXPECT_EQ(flags(entries().back()), 0u);  // the other team's entry is left alone
    }
}

TEST_F(PenaltyTest, GoalCutTakesOneClassTwoDurationOffTheShortHandedTeam) {
    const uint32_t only_other = teams::player_at(0, 0), cut = teams::player_at(0, 1), out = teams::player_at(0, 2);
    call(only_other, 100, 3);
    call(cut, 100);
    call(out, 100);
    for (uint32_t p : {only_other, cut, out}) box(p);
    set(rdram(), out, teams::player::penalty_flags, player_released);  // on the way back: not cut
    set(rdram(), teams::team_table.at(0), teams::team::players_in_play, int8_t{4});
    run(func_800750A0, 0);
    const std::vector<uint32_t> e = entries();
    EXPECT_EQ(seconds(e[0]), 100.0f);
    EXPECT_EQ(seconds(e[1]), 70.0f);
    EXPECT_EQ(get(rdram(), e[1], penalty_entry::class_two_calls), 0u);
    EXPECT_EQ(seconds(e[2]), 100.0f);
    // A short penalty is cut to exactly 0.0 and its expiry runs.
    set(rdram(), e[2], penalty_entry::seconds, 20.0f);
    set(rdram(), out, teams::player::penalty_flags, uint8_t{0});
    run(func_800750A0, 0);
    EXPECT_EQ(seconds(e[2]), 0.0f);
}

TEST_F(PenaltyTest, GoalOnAFullTeamCancelsItsFirstDelayedClassTwoCall) {
    const uint32_t p = teams::player_at(1, 3), q = teams::player_at(0, 3);
    const uint8_t calls[3][2] = {{0, 2}, {1, 3}, {1, 2}};  // team, class
    for (uint32_t i = 0; i < 3; ++i) {
        set(rdram(), call_table.at(i), infraction_call::player, calls[i][0] == 1 ? p : q);
        set(rdram(), call_table.at(i), infraction_call::call_class, calls[i][1]);
    }
    set(rdram(), delayed_call_count, uint8_t{3});
    run(func_800750A0, 1);
    EXPECT_EQ(get(rdram(), call_table.at(0), infraction_call::call_class), 2u);
    EXPECT_EQ(get(rdram(), call_table.at(1), infraction_call::call_class), 3u);
    EXPECT_EQ(get(rdram(), call_table.at(2), infraction_call::call_class), 0u);
}

TEST_F(PenaltyTest, RegroupOrdersRunningBeforeHeldByAscendingSeconds) {
    const uint32_t a = teams::player_at(0, 0), b = teams::player_at(0, 1), c = teams::player_at(0, 2), d = teams::player_at(1, 0);
    call(a, 50);
    call(d, 10);
    call(b, 20);
    call(c, 20);
    std::vector<uint32_t> e = entries();
    set(rdram(), e[2], penalty_entry::flags, penalty_held);
    set(rdram(), e[3], penalty_entry::flags, uint8_t{0});
    run(func_80075CCC);
    EXPECT_EQ(read_u32(rdram(), team_penalty_order.at(0)), e[3]);
    EXPECT_EQ(read_u32(rdram(), team_penalty_order.at(0) + 4), e[0]);
    EXPECT_EQ(read_u32(rdram(), team_penalty_order.at(0) + 8), e[2]);
    EXPECT_EQ(read_u32(rdram(), team_penalty_order.at(0) + 12), 0u);
    EXPECT_EQ(read_u32(rdram(), team_penalty_order.at(1)), e[1]);
    EXPECT_EQ(read_u32(rdram(), team_penalty_order.at(1) + 4), 0u);
}

TEST_F(PenaltyTest, RegroupMatchesASortByHeldSecondsAndArrival) {
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round) {
        call_with(rdram(), ctx(), kernel::init_pool, penalty_pool, penalty_pool_size, penalty_entry_size, 4u);
        const uint32_t n = 1 + random() % 20;
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t p = teams::player_at(random() % 2, random() % 6);
            set(rdram(), p, teams::player::line, static_cast<int8_t>(i));  // a new entry every time
            call(p, static_cast<uint16_t>(1 + random() % 4));
            set(rdram(), entries().back(), penalty_entry::flags, static_cast<uint8_t>(random() % 2 ? penalty_held : 0));
        }
        // Expired entries too.
        if (n > 2) set(rdram(), entries()[1], penalty_entry::seconds, 0.0f);
        run(func_80075CCC);
        for (uint32_t t = 0; t < 2; ++t) {
            std::vector<std::tuple<bool, float, size_t, uint32_t>> expected;
            for (uint32_t x : entries()) {
                if (get(rdram(), get(rdram(), x, penalty_entry::player), teams::player::team) != static_cast<int8_t>(t)) continue;
                if (expected.size() == team_penalty_order_length) break;  // the rest are not kept
                expected.emplace_back((flags(x) & penalty_held) != 0, seconds(x), expected.size(), x);
            }
            std::sort(expected.begin(), expected.end());
            for (uint32_t k = 0; k < team_penalty_order_length; ++k) {
                const uint32_t got = read_u32(rdram(), team_penalty_order.at(t) + 4 * k);
                EXPECT_EQ(got, k < expected.size() ? std::get<3>(expected[k]) : 0u) << round << " team " << t << " row " << k;
            }
        }
    }
}

TEST_F(PenaltyTest, RegroupStoresAtMostTwelveATeam) {
    const uint32_t p = teams::player_at(0, 1);
    for (int8_t line = 0; line < 14; ++line) {
        set(rdram(), p, teams::player::line, line);
        call(p, static_cast<uint16_t>(100 - line));
        set(rdram(), entries().back(), penalty_entry::flags, uint8_t{0});
    }
    call(teams::player_at(1, 0), 5);
    run(func_80075CCC);
    const std::vector<uint32_t> e = entries();
    // The first twelve of the list, by ascending seconds; team 1's row is untouched by the rest.
    for (uint32_t k = 0; k < 12; ++k) EXPECT_EQ(read_u32(rdram(), team_penalty_order.at(0) + 4 * k), e[11 - k]);
    EXPECT_EQ(read_u32(rdram(), team_penalty_order.at(1)), e[14]);
    EXPECT_EQ(read_u32(rdram(), team_penalty_order.at(1) + 4), 0u);
}

} // namespace
} // namespace brelk::test
