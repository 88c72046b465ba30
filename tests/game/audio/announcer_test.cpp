// The commentator's phrase queue and the arena sounds over a planted game clock and match
// state; the sound ring's producers are faked and record what they were asked for.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "audio_test.hpp"
#include "match_flow/services.hpp"
#include "simulation/services.hpp"

extern "C" {
// The queue tests add requests with func_80010D74 and step playback with func_80013E80; the arena
// tests go through func_800131F8 for a frame and func_800112E4 for a level or mode. Results are
// read back from guest memory and from the calls that the fakes recorded.
zirera_func_t func_80010D74, func_80010F28, func_80010F5C, func_800112E4, func_80011A98, func_80011AB8, func_800123E0, func_800126DC,
    func_800131F8, func_80013710, func_80013730, func_80013A20, func_80013C4C, func_80013E04, func_80013E80, func_80013FC8;
}

namespace brelk::test {
namespace {

using namespace brelk::game;
using namespace brelk::game::audio;
using simulation::match_flow::match_state;

// Guest scratch space for id lists, reused by enqueue and the phrase builder test, so each new
// list overwrites the one before.
constexpr uint32_t ids = 0x80250000;

// Plants a clock and sound lengths and replaces the three sound producers with recorders. Nothing
// really plays, so an entry's end depends on the planted clock alone, and a test moves time by
// calling clock before the routine it runs.
class AnnouncerTest : public AudioTest {
protected:
    AnnouncerTest() {
        fakes_.fake(queue_sound_start, [this](uint8_t*, zirera_context* c) { started_.push_back(arg_u32(c, 0)); });
        fakes_.fake(stop_sound, [this](uint8_t*, zirera_context* c) { stopped_.push_back(arg_u32(c, 0)); });
        fakes_.fake(push_music_command, [this](uint8_t*, zirera_context* c) { music_.push_back(arg_u32(c, 0)); });
        // Sound ids 0-99 are of length class 1 (2.5 s), the others of class 0 (1 s).
        for (uint32_t id = 0; id < 400; ++id) plant_byte(sound_length_classes + id, id < 100 ? 1 : 0);
        plant_float(sound_class_lengths, 1.0f);
        plant_float(sound_class_lengths + 4, 2.5f);
        // Tests that don't set the clock themselves run at 10.0, which is where end times such as
        // 13.0 below come from.
        clock(10.0f);
        run(func_80013E04);
    }
    void clock(float t) { set(rdram(), match_flow::game_clock, t); }
    // Passes the count in the first argument, the list's address in r8, the longest acceptable
    // wait in f12 and the duration in f14. A negative duration asks for the length of the first
    // id's class.
    void enqueue(std::vector<uint16_t> list, float wait, float duration, uint32_t n = 0) {
        for (uint32_t i = 0; i < list.size(); ++i) plant_halfword(ids + 2 * i, list[i]);
        ctx()->r8 = ids;
        set_f12(ctx(), wait);
        set_f14(ctx(), duration);
        run(func_80010D74, n != 0 ? n : static_cast<uint32_t>(list.size()));
    }
    int32_t count() { return get(rdram(), announcer_count); }
    float duration(uint32_t i) { return get(rdram(), announcer_queue.at(i), announcer_entry::duration); }
    uint16_t first(uint32_t i) { return get(rdram(), announcer_queue.at(i), announcer_entry::first_id); }

    // These grow over a whole test; clear one before checking only what a later step adds.
    std::vector<uint32_t> started_, stopped_, music_;
};

// Ids start at 1, so entry 24 holding 25 shows that the 26th request was dropped rather than
// replacing an older one. The wait of 100 s keeps the wait limit from being the cause.
TEST_F(AnnouncerTest, TheQueueHolds25Entries) {
    for (uint16_t i = 1; i <= 26; ++i) enqueue({i}, 100.0f, 1.0f);
    EXPECT_EQ(count(), 25);
    EXPECT_EQ(first(24), 25);
}

TEST_F(AnnouncerTest, ARequestWaitsNoLongerThanItsWaitForTheLinePlaying) {
    enqueue({5}, 0.0f, 3.0f);  // an empty queue takes any request
    run(func_80013E80);        // 5 starts, ends at 13.0
    EXPECT_EQ(started_, (std::vector<uint32_t>{5}));
    // At 10.0 the playing line has 3.0 s left: a wait of 2.5 is refused and one of exactly 3.0 is
    // accepted. The playing line itself stays in the count.
    enqueue({6}, 2.5f, 1.0f);
    EXPECT_EQ(count(), 1);
    enqueue({7}, 3.0f, 1.0f);
    EXPECT_EQ(count(), 2);
}

TEST_F(AnnouncerTest, DurationsAndTheIdsAnEntryHolds) {
    enqueue({150, 5, 6, 7}, 1.0f, -1.0f);
    EXPECT_EQ(duration(0), 1.0f);  // the first id's own length
    // The four-id form takes its ids from a1, a2, a3 and t1 and ignores a0 and t0.
    ctx()->r8 = 0;
    // The last of the four ids, after 40, 41 and 42 in the other registers.
    ctx()->r9 = 44;
    set_f12(ctx(), 1.0f);
    set_f14(ctx(), -1.0f);
    run(func_80011AB8, 99, 40, 41, 42);
    EXPECT_EQ(get(rdram(), announcer_queue.at(1), announcer_entry::count), 4);
    EXPECT_EQ(command_words(rdram(), announcer_queue.at(1) + 4, announcer_queue.at(1) + 12),
              (std::vector<uint32_t>{(40u << 16) | 41u, (42u << 16) | 44u}));
    // Id 40 is in class 1, hence 2.5 s.
    EXPECT_EQ(duration(1), 2.5f);
    // More than four ids copy four: the next entry stays as it was.
    plant_word(announcer_queue.at(3), 0x12345678);
    // Nothing is playing yet, so the wait of 1.0 turns nothing away although the two entries ahead
    // add up to 3.5 s.
    enqueue({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 1.0f, 1.0f);
    EXPECT_EQ(get(rdram(), announcer_queue.at(2), announcer_entry::count), 4);
    EXPECT_EQ(read_u32(rdram(), announcer_queue.at(3)), 0x12345678u);
}

// One call either ends an entry or starts the next, not both. The 0.5 s pause starts at 10.0 and
// is removed at 10.5; the second call at 10.5 starts the empty pause and the third removes it.
// Sound 8 starts at 10.75 and is gone at 11.75. Neither id 0 nor an id with bit 15 set reaches the
// sound ring.
TEST_F(AnnouncerTest, PlaybackStartsEachEntryAndMovesOnAfterItsTime) {
    enqueue({0}, 9.0f, 0.5f);       // a pause
    enqueue({0x8005}, 9.0f, 0.0f);  // a pause of no time
    enqueue({8}, 9.0f, 1.0f);
    std::vector<int32_t> counts;
    for (float t : {10.0f, 10.2f, 10.5f, 10.5f, 10.5f, 10.75f, 11.0f, 11.75f, 12.0f}) {
        clock(t);
        run(func_80013E80);
        counts.push_back(count());
    }
    EXPECT_EQ(counts, (std::vector<int32_t>{3, 3, 2, 2, 1, 1, 1, 0, 0}));
    EXPECT_EQ(started_, (std::vector<uint32_t>{8}));
}

TEST_F(AnnouncerTest, ThePhraseBuilderReplacesTheQueue) {
    enqueue({3}, 1.0f, 1.0f);
    run(func_80013E80);
    // Zero and -5 are skipped and -1 ends the list, so 122 is not read and two entries remain.
    const std::vector<int16_t> phrase = {120, 0, -5, 121, -1, 122};
    for (uint32_t i = 0; i < phrase.size(); ++i) plant_halfword(ids + 2 * i, static_cast<uint16_t>(phrase[i]));
    run(func_800123E0, ids);
    EXPECT_EQ(count(), 2);
    EXPECT_EQ(first(0), 120);
    EXPECT_EQ(first(1), 121);
    EXPECT_EQ(get(rdram(), announcer_timer), 0.0f);
    // The line that was playing loses its entry, but its sound is not stopped.
    EXPECT_TRUE(stopped_.empty());
}

// The timer holds an absolute end time, 12.0 here, which means nothing once the clock has gone
// back to 0.5. After the rebase the line starts again and ends at 0.5 + 2.0.
TEST_F(AnnouncerTest, ARebaseStartsThePlayingEntryAgain) {
    enqueue({9}, 1.0f, 2.0f);
    run(func_80013E80);
    clock(0.5f);
    run(func_80013FC8);
    run(func_80013E80);
    EXPECT_EQ(started_, (std::vector<uint32_t>{9, 9}));
    EXPECT_EQ(get(rdram(), announcer_timer), 2.5f);
}

// With rotations_cleared set, the action rotations survive while the goalie history, the timed
// sound and the countdown are reset. With it at 0, the second run clears the rotations as well.
TEST_F(AnnouncerTest, TheResetKeepsTheQueueAndClearsRotationsOnlyOnce) {
    enqueue({9}, 1.0f, 2.0f);
    plant_byte(action_rotations, 3);
    plant_byte(goalie_history, 7);
    set(rdram(), rotations_cleared, uint8_t{1});
    set(rdram(), arena_timed_state, 1);
    set(rdram(), arena_timed_sound, uint16_t{300});
    run(func_80013A20);
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(read_u8(rdram(), action_rotations), 3);
    EXPECT_EQ(read_u8(rdram(), goalie_history), 0);
    EXPECT_EQ(stopped_, (std::vector<uint32_t>{300}));
    EXPECT_EQ(get(rdram(), arena_timed_state), -4);
    EXPECT_EQ(get(rdram(), arena_timed_sound), no_sound);
    EXPECT_EQ(get(rdram(), countdown_state), 9999);
    set(rdram(), rotations_cleared, uint8_t{0});
    run(func_80013A20);
    EXPECT_EQ(read_u8(rdram(), action_rotations), 0);
}

// The arena: a match in its second period, play running.
class ArenaTest : public AnnouncerTest {
protected:
    ArenaTest() {
        set(rdram(), match_state, simulation::match_flow::match::period, int16_t{2});
        set(rdram(), match_state, simulation::match_flow::match::game_state, 1);
        plant_game_value(0x800A37E0, uint16_t{199});
        // The number n is said with sound 180 + n, so ten is 190 and one is 181.
        for (uint16_t n = 1; n <= 10; ++n) plant_game_value(0x800AA648 + 2u * (n - 1), static_cast<uint16_t>(180 + n));
        plant_game_value(0x800AA9D8, 1.0);
        plant_game_value(0x800AA69C, uint16_t{170});
        // Each eight-byte record holds a sound id and, four bytes on, its length in seconds:
        // record 0 is sound 230 for 5 s, record 1 is 231 for 10 s.
        for (uint32_t k = 0; k <= 5; ++k) {
            plant_game_value(0x800AA5EC + 8 * k, static_cast<uint16_t>(230 + k));
            plant_game_value(0x800AA5EC + 8 * k + 4, 5.0f * static_cast<float>(k + 1));
        }
    }
    // Runs one arena frame at time t. The clock and remaining are independent, so a test can hold
    // one still while the other moves.
    void frame(float t, float remaining) {
        clock(t);
        set_f12(ctx(), remaining);
        run(func_800131F8);
    }
    // The float travels as raw bits in the third integer argument. The tests pass -1 for a level
    // or mode that the call isn't meant to set.
    void control(int32_t level, int32_t mode, float remaining) {
        run(func_800112E4, static_cast<uint32_t>(level), static_cast<uint32_t>(mode), float_to_bits(remaining));
    }
};

TEST_F(ArenaTest, TheCountdownSaysEachNumberOnce) {
    set(rdram(), announcer_request_time, 100.0f);  // no music cue gets in the way
    float t = 100.0f;
    // Steps of 0.05 give about twenty frames to a second, so a number said more than once would
    // show up in the list.
    for (float x = 21.5f; x >= 0.0f; x -= 0.05f) frame(t += 0.05f, x);
    std::vector<uint32_t> expected = {199};  // the 21-second call
    for (uint32_t n = 10; n >= 1; --n) expected.push_back(180 + n);
    expected.push_back(205);  // the last second's call
    EXPECT_EQ(started_, expected);
}

TEST_F(ArenaTest, AJumpedSecondIsNeverSaid) {
    set(rdram(), countdown_state, 10);
    // Ten covers values from 10 up to but not including 11, which the 11.0 and 10.999 frames below
    // pin down. No frame falls between 9 and 10, so eight follows ten directly.
    for (float x : {10.5f, 10.2f, 8.7f, 8.1f}) frame(50.0f, x);
    EXPECT_EQ(started_, (std::vector<uint32_t>{190, 188}));  // ten, then eight; nine is skipped
    started_.clear();
    set(rdram(), countdown_state, 10);
    for (float x : {11.0f, 10.999f}) frame(50.0f, x);
    EXPECT_EQ(started_, (std::vector<uint32_t>{190}));
    // Without the 21-second call made, it comes first and ten follows on the next frame.
    started_.clear();
    set(rdram(), countdown_state, 9999);
    for (float x : {10.999f, 10.98f}) frame(50.0f, x);
    EXPECT_EQ(started_, (std::vector<uint32_t>{199, 190}));
}

TEST_F(ArenaTest, StopEverythingKeepsTheModeSound) {
    control(-1, 21, 0.0f);
    control(0, -1, 0.0f);
    control(-1, -1, -1.0f);
    EXPECT_EQ(started_, (std::vector<uint32_t>{217}));
    EXPECT_EQ(stopped_, (std::vector<uint32_t>{227, 217, 227, 217}));
    // Stopping the sound leaves its id recorded as the current mode sound.
    EXPECT_EQ(get(rdram(), arena_mode_sound), 217);
    started_.clear();
    control(0, 0, 0.0f);  // the loop starts, the level stays 0
    EXPECT_EQ(started_, (std::vector<uint32_t>{227}));
    EXPECT_EQ(get(rdram(), crowd_level), 0);
}

TEST_F(ArenaTest, TheTimedSequenceStepsWhileTimeAndTheEnableAllow) {
    set(rdram(), arena_sequence_enabled, 0);
    control(-1, 25, 100.0f);
    EXPECT_EQ(get(rdram(), arena_sequence_index), -1);
    set(rdram(), arena_sequence_enabled, 1);
    control(-1, 25, 12.0f);  // record 0 needs more than 15 s
    EXPECT_EQ(get(rdram(), arena_sequence_index), -1);
    std::vector<int32_t> indexes;
    // Five records take part, so the sixth call wraps from index 4 to 0.
    for (int i = 0; i < 6; ++i) {
        control(-1, 25, 100.0f);
        indexes.push_back(get(rdram(), arena_sequence_index));
    }
    EXPECT_EQ(indexes, (std::vector<int32_t>{0, 1, 2, 3, 4, 0}));
    EXPECT_EQ(started_, (std::vector<uint32_t>{230, 231, 232, 233, 234, 230}));
    // The last step chose record 0 at time 10.0, and its 5 s end at 15.0. The frame at exactly
    // 15.0 already stops it.
    EXPECT_EQ(get(rdram(), arena_timed_end), 15.0f);
    frame(15.0f, 100.0f);
    EXPECT_EQ(get(rdram(), arena_timed_state), -3);
    EXPECT_EQ(stopped_.back(), 230u);
}

TEST_F(ArenaTest, MusicCuesFollowQuietStretches) {
    set(rdram(), announcer_request_time, 0.0f);
    set(rdram(), music_cue_time, 0.0f);
    // Frames 16 s apart each bring a cue. There are seven, from 0x80000012 to 0x80000018, so the
    // eighth frame returns to the first.
    for (int i = 0; i < 8; ++i) frame(16.0f * static_cast<float>(i + 1), 100.0f);
    EXPECT_EQ(music_, (std::vector<uint32_t>{0x80000012, 0x80000013, 0x80000014, 0x80000015, 0x80000016, 0x80000017,
                                             0x80000018, 0x80000012}));
}

TEST_F(ArenaTest, TheFollowUpIsSaidOnce) {
    set(rdram(), announcer_followup_pending, 1);
    set(rdram(), announcer_followup_time, 10.0f);
    // The line isn't due 1.0 s after the follow-up time but is at 1.6 s, so the request time
    // becomes 11.6. The frame at 12.0 adds no second one.
    for (float t : {11.0f, 11.6f, 12.0f}) frame(t, 100.0f);
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(first(0), 170);
    EXPECT_EQ(get(rdram(), announcer_request_time), 11.6f);
}

// The one-sound routines: the id start takes the low 16 bits of a0 and starts nothing with bit 15
// set; the fixed ones start their own sound.
TEST_F(ArenaTest, OneSoundRoutinesStartTheirSound) {
    struct Case {
        zirera_func_t* routine;
        uint32_t a0;
        std::vector<uint32_t> sounds;
    };
    const Case cases[] = {
        {func_80010F28, 219, {219}},         {func_80010F28, 0x7FFF, {0x7FFF}},   {func_80010F28, 0x8000 | 219, {}},
        {func_80010F28, 0x100DB, {219}},     {func_80010F28, 0xFFFF8000u, {}},    {func_80010F28, 0, {0}},
        {func_80013730, 0x8000, {213}},      {func_80013710, 0, {214}},           {func_80011A98, 0, {245}},
    };
    int n = 0;
    for (const Case& c : cases) {
        started_.clear();
        run(c.routine, c.a0);
        EXPECT_EQ(started_, c.sounds) << "case " << n++;
    }
    // Unlike started_, this list isn't cleared between cases, so it covers all of them.
    EXPECT_TRUE(stopped_.empty());
    EXPECT_EQ(count(), 0) << "no line is queued";
}

TEST_F(ArenaTest, InterfaceAndScreenSounds) {
    struct Case {
        uint32_t table;  // 0: func_80013C4C, 1: func_800126DC
        int32_t event;
        uint32_t index;
        std::vector<uint32_t> sounds;
    };
    // Events 30 and 31 pick a halfword by index: index 2 is four bytes in and gives 77. Index 1 of
    // the other table has bit 15 set and starts nothing.
    plant_game_value(0x800AA710 + 4, uint16_t{77});
    plant_game_value(0x800AA718 + 2, uint16_t{0x8001});
    const Case cases[] = {{0, 53, 0, {207}}, {0, 66, 0, {239}}, {0, 99, 0, {}}, {1, 12, 0, {6}}, {1, 30, 2, {77}},
                          {1, 31, 1, {}},    {1, 11, 0, {}},     {1, 32, 0, {}}, {1, 27, 0, {}}};
    for (const Case& c : cases) {
        started_.clear();
        run(c.table == 0 ? func_80013C4C : func_800126DC, static_cast<uint32_t>(c.event), 0, c.index);
        EXPECT_EQ(started_, c.sounds) << c.table << " " << c.event;
    }
    // Event 26 has opposite effects in the two routines: here it clears both enables, and in
    // func_800126DC it sets them. The OR is 0 only if both are 0, and the AND is 1 only if both
    // have bit 0 set.
    run(func_80013C4C, 26);
    EXPECT_EQ(get(rdram(), announcer_enabled) | get(rdram(), arena_sequence_enabled), 0);
    run(func_800126DC, 26);
    EXPECT_EQ(get(rdram(), announcer_enabled) & get(rdram(), arena_sequence_enabled), 1);
    enqueue({3}, 1.0f, 5.0f);
    run(func_80013E80);
    // Drops the start of sound 3, so that the check below sees only what event 67 starts.
    started_.clear();
    plant_game_value(0x800AAA30, 1.0);
    run(func_80013C4C, 67);
    // Event 67 cuts off the playing line and empties the queue before its own sound is checked.
    // Since stopped_ was not cleared, this also shows that none of the earlier events stopped a
    // sound.
    EXPECT_EQ(stopped_, (std::vector<uint32_t>{3}));
    EXPECT_EQ(count(), 0);
    EXPECT_EQ(started_, (std::vector<uint32_t>{101}));
}

} // namespace
} // namespace brelk::test
