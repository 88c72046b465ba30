// The play-by-play reactions and the team phrases over planted clock, match state and team
// records; the sound ring's producers are faked and record what they were asked for.
#include <cstdint>
#include <vector>

#include "audio_test.hpp"
#include "front_end/services.hpp"
#include "match_flow/services.hpp"
#include "players/services.hpp"
#include "simulation/services.hpp"

extern "C" {
// Checks which announcer lines and sounds the reaction routines choose for a given event, score,
// clock and match state. Each test plants its inputs in guest memory, runs one routine by address,
// then reads the announcer queue from memory and the started sounds and music commands from
// vectors that the fixture's fakes fill. Planted line tables hold a distinct number per entry, so
// an expected value names both the table and the index it came from. The clock moves only when a
// test sets it, which makes time gates exact. Loops over several cases must clear the recorded
// sounds themselves.
zirera_func_t func_80010F74, func_80011584, func_80011888, func_80011AEC, func_80011F58, func_8001248C,
    func_80012D00, func_8001307C, func_80013750, func_80013E04, func_80010F5C;
}

namespace brelk::test::reactions_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::audio;
using simulation::match_flow::match_state;
namespace match = simulation::match_flow::match;

class ReactionTest : public AudioTest {
protected:
    // Installs the fakes before anything runs, so the routines' requests for sounds and music are
    // recorded instead of carried out. Only the first argument of a call is kept.
    ReactionTest() {
        fakes_.fake(queue_sound_start, [this](uint8_t*, zirera_context* c) { started_.push_back(arg_u32(c, 0)); });
        fakes_.fake(stop_sound, [this](uint8_t*, zirera_context* c) { stopped_.push_back(arg_u32(c, 0)); });
        fakes_.fake(push_music_command, [this](uint8_t*, zirera_context* c) { music_.push_back(arg_u32(c, 0)); });
        plant_float(sound_class_lengths, 1.0f);
        // Every line table entry i of a table at T holds T's low byte x 100 + i, unique enough.
        for (uint32_t t = 0x800AA540; t < 0x800AA730; t += 2) {
            // The value is 300 plus the entry's halfword index from 0x800AA540, which keeps it
            // clear of the fixed line numbers the tests expect, such as 76, 103 or 139.
            plant_game_value(t, static_cast<uint16_t>(((t - 0x800AA540) / 2) + 300));
        }
        set(rdram(), match_state, match::period, int16_t{2});
        set(rdram(), match_state, match::game_state, 1);
        set(rdram(), ::brelk::game::players::team_table.at(0), ::brelk::game::players::team::team_id, int8_t{3});
        set(rdram(), ::brelk::game::players::team_table.at(1), ::brelk::game::players::team::team_id, int8_t{5});
        clock(10.0f);
        // Runs last, once the tables, team ids, match state and clock are in place; the tests
        // start from what it leaves.
        run(func_80013E04);
    }
    void clock(float t) { set(rdram(), match_flow::game_clock, t); }
    // Repeats the constructor's formula, so both must change together. For the table at
    // 0x800AA65C, entry 0 is 0x11C / 2 + 300 = 442.
    uint16_t entry(uint32_t table, uint32_t i) { return static_cast<uint16_t>(((table - 0x800AA540) / 2) + 300 + i); }
    // Reads the first id of each queue slot up to the announcer's count and leaves the queue as it
    // was. A count of zero gives an empty vector.
    std::vector<uint16_t> queued() {
        std::vector<uint16_t> out;
        for (int32_t i = 0; i < get(rdram(), announcer_count); ++i) {
            out.push_back(get(rdram(), announcer_queue.at(static_cast<uint32_t>(i)), announcer_entry::first_id));
        }
        return out;
    }
    void scores(int16_t s0, int16_t s1) {
        set(rdram(), ::brelk::game::players::team_table.at(0), ::brelk::game::players::team::score, s0);
        set(rdram(), ::brelk::game::players::team_table.at(1), ::brelk::game::players::team::score, s1);
    }
    std::vector<uint32_t> started_, stopped_, music_;
};

// Seven calls cover one full cycle of six and its restart: 139, then 442 to 446, then 139 again.
// The first queue slot is read after each call without a reset between, so a call must put its
// line at the front and not behind the previous one.
TEST_F(ReactionTest, AOneGoalLeadGivesLine139ThenFiveRotations) {
    std::vector<uint16_t> lines;
    scores(0, 1);  // team 1 leads by one: the reaction for team 0's goalie side
    for (int i = 0; i < 7; ++i) {
        run(func_80010F74, 24, 0, 0);
        lines.push_back(queued().at(0));
    }
    const uint32_t goal = 0x800AA65C;
    EXPECT_EQ(lines, (std::vector<uint16_t>{139, entry(goal, 0), entry(goal, 1), entry(goal, 2), entry(goal, 3),
                                            entry(goal, 4), 139}));
    EXPECT_EQ(started_.back(), 243u);
}

TEST_F(ReactionTest, GoalieLinesAvoidTheLastFive) {
    run(func_80010F74, 3, 0, 0);
    EXPECT_EQ(queued().back(), 76);
    run(func_80010F74, 3, 0, 0);  // 76 is recent: the fallback's next
    const uint32_t fallback = 0x800AA67C;
    EXPECT_EQ(queued().back(), entry(fallback, 0));
    // A fallback line that is itself recent is taken all the same.
    write_u16(rdram(), goalie_history, entry(fallback, 1));
    run(func_80010F74, 3, 0, 0);
    EXPECT_EQ(queued().back(), entry(fallback, 1));
}

// Separates three results of one event: the sound started, the line queued and the line
// remembered. Event 13 in state 1 starts sound 7 and queues a line; in state 3 it starts the same
// sound and records a line, but queues none.
TEST_F(ReactionTest, PlayerEventsBySoundAndState) {
    struct Case {
        int32_t event;
        uint32_t state;
        std::vector<uint32_t> sounds;
        bool queued;
    };
    const Case cases[] = {{18, 1, {8}, false}, {18, 4, {}, false}, {17, 4, {}, false}, {17, 2, {6}, false},
                          {55, 1, {}, false},  {13, 1, {7}, true},  {13, 3, {7}, false}, {15, 2, {}, true},
                          {12, 5, {6}, false}, {20, 1, {}, false}};
    for (const Case& c : cases) {
        started_.clear();
        // Run before each case so that the count belongs to that case alone: event 13 in state 1
        // leaves one line, and state 3 right after it must show none.
        run(func_80010F5C);
        // Ten bytes are five halfword slots. A chosen line is expected in the last one, at offset
        // 8, so clearing them makes a nonzero value there this case's own.
        fill_bytes(rdram(), player_event_history, 0, 10);
        run(func_80011584, 0, static_cast<uint32_t>(c.event), c.state);
        EXPECT_EQ(started_, c.sounds) << c.event << " " << c.state;
        EXPECT_EQ(get(rdram(), announcer_count), c.queued ? 1 : 0) << c.event << " " << c.state;
        // Every line chosen enters the history, queued or not.
        const bool chose = c.event == 13 || c.event == 15 || c.event == 12;
        EXPECT_EQ(read_u16(rdram(), player_event_history + 8) != 0, chose) << c.event;
    }
}

// The gate keeps the time of the last accepted event. The call at 10.2 is dropped and leaves the
// gate at 10.0, so 10.3 is 0.3 later and passes. Had the dropped call moved the gate, 10.3 would
// come only 0.1 after it and be dropped too.
TEST_F(ReactionTest, MatchEventsWithinAQuarterSecondAreDropped) {
    run(func_80011888, 6, 0, 0);
    clock(10.2f);
    run(func_80011888, 6, 0, 0);
    EXPECT_EQ(started_, (std::vector<uint32_t>{226}));
    EXPECT_EQ(get(rdram(), match_event_gate), 10.0f);
    clock(10.3f);
    run(func_80011888, 6, 0, 0);
    EXPECT_EQ(started_.size(), 2u);
}

TEST_F(ReactionTest, AFightSavesAndRestoresTheEnableWords) {
    set(rdram(), 0x800C6E14u, Field<int32_t>{0}, 7);  // whatever the save words hold
    // Event 27 copies the save word back even though no event 26 came before it, which is why the
    // planted 7 turns up.
    run(func_80011AEC, 27);
    EXPECT_EQ(get(rdram(), announcer_enabled), 7);
    set(rdram(), announcer_enabled, 1);
    set(rdram(), arena_sequence_enabled, 0);
    run(func_80011AEC, 26);
    // The OR is zero only if both words are zero.
    EXPECT_EQ(get(rdram(), announcer_enabled) | get(rdram(), arena_sequence_enabled), 0);
    EXPECT_EQ(music_, (std::vector<uint32_t>{0x80000004}));
    EXPECT_EQ(queued(), (std::vector<uint16_t>{0, 7}));
    run(func_80011AEC, 27);
    // The two words were saved with different values, 1 and 0, so a restore that swapped them
    // would fail here.
    EXPECT_EQ(get(rdram(), announcer_enabled), 1);
    EXPECT_EQ(get(rdram(), arena_sequence_enabled), 0);
}

// The line branch includes its limit: 100.0 queues a line, while 99.9 starts the same sound 231
// without one. The lower strengths only change the sound.
TEST_F(ReactionTest, AnActionOfStrength100TakesTheLineBranch) {
    plant_game_value(0x800AA940, 150.0);
    plant_game_value(0x800AA948, 90.0);
    struct Case {
        float strength;
        uint32_t sound;
        bool line;
    };
    float t = 10.0f;
    for (const Case& c : {Case{100.0f, 231, true}, Case{99.9f, 231, false}, Case{31.0f, 230, false},
                          Case{25.0f, 235, false}, Case{14.0f, 234, false}}) {
        started_.clear();
        run(func_80010F5C);
        clock(t += 1.0f);
        // The strength travels as raw float bits in an integer argument.
        run(func_80011F58, 1, 0, float_to_bits(c.strength));
        EXPECT_EQ(started_, (std::vector<uint32_t>{c.sound})) << c.strength;
        EXPECT_EQ(get(rdram(), announcer_count), c.line ? 1 : 0) << c.strength;
    }
    set(rdram(), match_state, match::game_state, 10);
    started_.clear();
    clock(t += 1.0f);
    run(func_80011F58, 19, 0, 0);
    EXPECT_TRUE(started_.empty());
}

// Team ids 3 and 5 index the names table, and the scores index the numbers table. At 2 to 3 the
// leader comes first: 103, 305 (id 5), 367 (score 3), 303 (id 3), 366 (score 2). The later calls
// expect one line each with no reset between them, so every call starts the queue afresh.
TEST_F(ReactionTest, EndOfPeriodPhrases) {
    const uint32_t names = 0x800AA540, numbers = 0x800AA5C0;
    scores(2, 3);
    run(func_80013750, 0);
    EXPECT_EQ(queued(), (std::vector<uint16_t>{103, entry(names, 5), entry(numbers, 3), entry(names, 3),
                                               entry(numbers, 2)}));
    scores(21, 3);
    run(func_80013750, 1);
    EXPECT_EQ(queued(), (std::vector<uint16_t>{101}));
    scores(4, 4);
    run(func_80013750, 1);
    EXPECT_EQ(queued(), (std::vector<uint16_t>{108}));
}

TEST_F(ReactionTest, AStrengthAnnouncementReplacesTheFaceOffLine) {
    set(rdram(), ::brelk::game::players::team_table.at(0), ::brelk::game::players::team::players_in_play, int8_t{4});
    set(rdram(), ::brelk::game::players::team_table.at(1), ::brelk::game::players::team::players_in_play, int8_t{5});
    // This byte marks the strength as changed. The call must clear it whether or not a phrase
    // follows, as both halves of the test check.
    write_u8(rdram(), 0x800C6E00, 1);
    set(rdram(), 0x800C6E0Cu, Field<int32_t>{0}, 1);
    run(func_80012D00, 24);
    EXPECT_EQ(queued().size(), 2u);  // the power-play phrase: name, word
    EXPECT_EQ(read_u8(rdram(), 0x800C6E00), 0);
    EXPECT_EQ(read_u32(rdram(), 0x800C6E0C), 1u);
    // Uneven flagged but even again: no phrase, the flag cleared, the face-off line rules apply.
    set(rdram(), ::brelk::game::players::team_table.at(0), ::brelk::game::players::team::players_in_play, int8_t{5});
    write_u8(rdram(), 0x800C6E00, 1);
    write_u8(rdram(), 0x800C6E08, 1);
    // Drops the two phrase lines, and must leave the flags planted just above in place for the
    // next call.
    run(func_80010F5C);
    run(func_80012D00, 24);
    EXPECT_EQ(queued(), (std::vector<uint16_t>{26}));
    EXPECT_EQ(read_u8(rdram(), 0x800C6E00), 0);
}

TEST_F(ReactionTest, PresentationThresholdsFireOncePassed) {
    plant_game_value(0x800AA950, 1.0);
    plant_game_value(0x800AA958, 2.0);
    plant_game_value(0x800AA960, 3.0);
    const uint32_t names = 0x800AA57C;
    for (float t : {0.0f, 0.5f, 2.5f, 2.8f, 3.5f}) run(func_8001248C, 3, 5, float_to_bits(t));
    // 2.5 jumps over 1.0 and 2.0: only the first fires, and 2.0 is passed for good.
    EXPECT_EQ(started_, (std::vector<uint32_t>{135, entry(names, 3), entry(names, 5)}));
}

TEST_F(ReactionTest, ATeamRecordWordOutsideGuestMemoryReadsAsZero) {
    set(rdram(), match_state, Field<int16_t>{0}, int16_t{4});
    set(rdram(), ::brelk::game::players::team_table.at(0), ::brelk::game::players::team::team_data, 0x00001234u);
    // The planted word 0x1234 is no address in the 0x80000000 range the guest data uses, so
    // following it must neither fail nor change the opening sound.
    run(func_8001248C, 3, 5, float_to_bits(0.0f));
    EXPECT_EQ(started_, (std::vector<uint32_t>{135}));
}

} // namespace
} // namespace brelk::test::reactions_test
