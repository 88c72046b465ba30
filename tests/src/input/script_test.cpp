// The input script grammar, its overlay on what the game reads, the input log, fake pads,
// Controller Pak switches and the game clock.
#include <cmath>

#include "brelk/input/game_clock.hpp"
#include "input_test_support.hpp"

namespace script_test {
namespace {

using brelk::input::ScriptEvent;
using input_test::InputTest;
using testing::HasSubstr;

// The parser reports problems only on stderr, so its output is captured even if the caller doesn't
// want it. gtest allows one stderr capture at a time, so don't call this while another is running.
std::vector<ScriptEvent> parse(const std::string& script, std::string* messages = nullptr) {
    testing::internal::CaptureStderr();
    std::vector<ScriptEvent> events = brelk::input::parse_input_script(script);
    const std::string err = testing::internal::GetCapturedStderr();
    if (messages != nullptr) *messages = err;
    return events;
}

// An event is start:tokens:duration, with the port as a 1-based prefix of the tokens.
// "10:3>START+X=0.5:1" gives port index 2 from 10.0 to 11.0. Without a duration an event lasts
// 0.15 s. An unknown token is reported but keeps the event and its valid tokens, so "1:A+" still
// presses A.
TEST(InputScript, GrammarGivesTheEventsOfEachScript) {
    struct Case {
        const char* script;
        size_t count;
        int port;  // of the first event
        double start;
        double end;
        uint16_t buttons;
        int sets_x;
        float x;
        int sets_y;
        float y;
        const char* message;  // printed, or empty
    };
    // Edge cases: a port outside 1 to 4 isn't split off, so "5>A" is one unknown token on port
    // index 0. Times are read up to the first character that doesn't fit, so "3.25x" is 3.25 and
    // "soon" is 0. "X=-0x1p3" likewise stops at the x and sets -0. The long list of buttons makes
    // 0x6F3F, every button bit used here but A's 0x8000 and START's 0x1000.
    const Case cases[] = {
        {"2.5:A", 1, 0, 2.5, 2.65, 0x8000, 0, 0.0f, 0, 0.0f, "[brelk] input script: 1 events"},
        {"10:3>START+X=0.5:1", 1, 2, 10.0, 11.0, 0x1000, 1, 0.5f, 0, 0.0f, ""},
        {"4:Y=-1+CU:0.5", 1, 0, 4.0, 4.5, 0x0008, 0, 0.0f, 1, -1.0f, ""},
        {"1:A;2:B", 2, 0, 1.0, 1.15, 0x8000, 0, 0.0f, 0, 0.0f, "[brelk] input script: 2 events"},
        {";;1:A;;", 1, 0, 1.0, 1.15, 0x8000, 0, 0.0f, 0, 0.0f, "[brelk] input script: 1 events"},
        {"1:A+", 1, 0, 1.0, 1.15, 0x8000, 0, 0.0f, 0, 0.0f, "unknown button ''"},
        {"1:+A", 1, 0, 1.0, 1.15, 0x8000, 0, 0.0f, 0, 0.0f, "unknown button ''"},
        {"1:a", 1, 0, 1.0, 1.15, 0x0000, 0, 0.0f, 0, 0.0f, "unknown button 'a'"},
        {"1:5>A", 1, 0, 1.0, 1.15, 0x0000, 0, 0.0f, 0, 0.0f, "unknown button '5>A'"},
        {"1:2>", 1, 0, 1.0, 1.15, 0x0000, 0, 0.0f, 0, 0.0f, "unknown button '2>'"},
        {"1:4>Z+R+L+DU+DD+DL+DR+CU+CD+CL+CR+B", 1, 3, 1.0, 1.15, 0x6F3F, 0, 0.0f, 0, 0.0f, ""},
        {"1:A:0", 1, 0, 1.0, 1.0, 0x8000, 0, 0.0f, 0, 0.0f, ""},
        {"  3.25x:A:2:ignored", 1, 0, 3.25, 5.25, 0x8000, 0, 0.0f, 0, 0.0f, ""},
        {"soon:A:later", 1, 0, 0.0, 0.0, 0x8000, 0, 0.0f, 0, 0.0f, ""},
        {"1", 1, 0, 1.0, 1.15, 0x0000, 0, 0.0f, 0, 0.0f, "unknown button ''"},
        {"1:X=2.5e-1+Y=-.5", 1, 0, 1.0, 1.15, 0x0000, 1, 0.25f, 1, -0.5f, ""},
        // Only finite decimals set the stick: anything else is an unknown token.
        {"1:X=nan", 1, 0, 1.0, 1.15, 0x0000, 0, 0.0f, 0, 0.0f, "unknown button 'X=nan'"},
        {"1:Y=inf+A", 1, 0, 1.0, 1.15, 0x8000, 0, 0.0f, 0, 0.0f, "unknown button 'Y=inf'"},
        {"1:X=1e999", 1, 0, 1.0, 1.15, 0x0000, 0, 0.0f, 0, 0.0f, "unknown button 'X=1e999'"},
        {"1:Y=", 1, 0, 1.0, 1.15, 0x0000, 0, 0.0f, 0, 0.0f, "unknown button 'Y='"},
        {"1:X=-0x1p3", 1, 0, 1.0, 1.15, 0x0000, 1, -0.0f, 0, 0.0f, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        std::string messages;
        const std::vector<ScriptEvent> events = parse(c.script, &messages);
        // Fatal, because events[0] below would be out of range on an empty result.
        ASSERT_EQ(events.size(), c.count);
        const ScriptEvent& e = events[0];
        EXPECT_EQ(e.port, c.port);
        EXPECT_DOUBLE_EQ(e.start, c.start);
        EXPECT_DOUBLE_EQ(e.end, c.end);
        EXPECT_EQ(e.buttons, c.buttons);
        EXPECT_EQ(e.sets_x, c.sets_x);
        EXPECT_EQ(e.sets_y, c.sets_y);
        EXPECT_FLOAT_EQ(e.x, c.x);
        EXPECT_FLOAT_EQ(e.y, c.y);
        // Checked for each case, including the rejected "nan", "inf" and "1e999": a rejected
        // number must not be left in the event either.
        EXPECT_TRUE(std::isfinite(e.x) && std::isfinite(e.y));
        if (c.message[0] != '\0') {
            EXPECT_THAT(messages, HasSubstr(c.message));
        }
    }
}

// Advances the game clock to a number of video interrupts since the start.
void advance_to(uint64_t vis) {
    while (brelk::game_time() * 60.0 < static_cast<double>(vis)) brelk::advance_game_clock();
}

TEST_F(InputTest, GameClockStandsUntilTheGameStartsAndThenCountsVideoInterrupts) {
    // The clock belongs to the whole process and isn't reset for each test, so the test measures
    // from wherever it stands.
    const double before = brelk::game_time();
    for (int i = 0; i < 5; ++i) brelk::advance_game_clock();
    EXPECT_EQ(brelk::game_time(), before);
    zirera::game_status.store(zirera::game_status_running);
    testing::internal::CaptureStderr();
    for (int i = 0; i < 120; ++i) brelk::advance_game_clock();
    const std::string err = testing::internal::GetCapturedStderr();
    // 120 interrupts at 60 per second are 2 seconds.
    EXPECT_DOUBLE_EQ(brelk::game_time(), before + 2.0);
    // The start message goes with the clock's first step from 0. If an earlier test already ran
    // the clock, there is nothing to look for.
    if (before == 0.0) {
        EXPECT_THAT(err, HasSubstr("after the window opened (script time 0)"));
        // First and last occurrence are the same, so the message wasn't repeated over the 120
        // steps.
        EXPECT_EQ(err.find("game started"), err.rfind("game started"));
    }
}

TEST_F(InputTest, ScriptEventsOverlayWhatTheGameReadsOnTheirPortWhileTheyLast) {
    brelk::input::load_controls();
    brelk::input::set_controls(nlohmann::json::parse(R"({"keyboard_port": 2})"));
    zirera::game_status.store(zirera::game_status_running);
    // Script times are absolute game time, and the clock may already have run, so both ends of
    // each event are shifted by the current time, which keeps their lengths.
    const double base = brelk::game_time();
    std::vector<ScriptEvent> script = parse("0:2>A;0:2>X=0.5+B:1;0.5:2>X=-1+Y=0.25:0.25;0:3>Z");
    for (ScriptEvent& event : script) {
        event.start += base;
        event.end += base;
    }
    brelk::input::set_diagnostics(false, 0, script);
    brelk::input::poll();
    struct Read {
        uint64_t vi;  // since base
        bool connected;
        uint16_t buttons;
        float x;
        float y;
    };
    // Reads at 10, 31, 46 and 61 interrupts fall just past the changes at 0.15, 0.5, 0.75 and 1.0
    // s, clear of the exact boundaries. Buttons of overlapping events combine (0x8000 | 0x4000),
    // while for the stick the later event wins until it ends; then the earlier X=0.5 shows again.
    const Read reads[] = {
        {0, true, 0xC000, 0.5f, 0.0f},   // both first events at t = 0
        {10, true, 0x4000, 0.5f, 0.0f},    // A's 0.15 s are over
        {31, true, 0x4000, -1.0f, 0.25f},  // a later event's x wins
        {46, true, 0x4000, 0.5f, 0.0f},
        {61, true, 0x0000, 0.0f, 0.0f},
    };
    for (const Read& read : reads) {
        SCOPED_TRACE(read.vi);
        // advance_to() only moves forward, so the reads must stay in ascending order. There is no
        // poll in this loop: the script is laid over the polled state when get_input() is called.
        advance_to(static_cast<uint64_t>(std::llround(base * 60.0)) + read.vi);
        uint16_t buttons = 0xFFFF;
        float x = 9.0f;
        float y = 9.0f;
        EXPECT_EQ(brelk::input::get_input(1, &buttons, &x, &y), read.connected);
        EXPECT_EQ(buttons, read.buttons);
        EXPECT_FLOAT_EQ(x, read.x);
        EXPECT_FLOAT_EQ(y, read.y);
    }
    // Port 3 holds no device: the event leaves the outputs alone.
    uint16_t buttons = 0x1234;
    float x = 7.0f;
    float y = 7.0f;
    EXPECT_FALSE(brelk::input::get_input(2, &buttons, &x, &y));
    EXPECT_EQ(buttons, 0x1234);
    EXPECT_EQ(x, 7.0f);
}

// The log compares each read with the last one logged for that port. The first read of port 1
// prints since it went from absent to connected, the second prints nothing, and the third prints
// after the key change.
TEST_F(InputTest, InputLogPrintsEachChangeTheGameReadsOnce) {
    brelk::input::load_controls();
    brelk::input::set_controls(nlohmann::json::parse(R"({"keyboard_port": 1})"));
    brelk::input::set_diagnostics(true, 0, {});
    brelk::input::poll();
    uint16_t buttons = 0;
    float x = 0.0f;
    float y = 0.0f;
    testing::internal::CaptureStderr();
    brelk::input::get_input(1, &buttons, &x, &y);  // absent and idle, as logged at start: nothing
    brelk::input::get_input(0, &buttons, &x, &y);
    brelk::input::get_input(0, &buttons, &x, &y);
    input_test::keys()[SDL_SCANCODE_X] = 1;
    input_test::keys()[SDL_SCANCODE_UP] = 1;
    // Keys reach the game only through a poll; without it the third read would equal the second
    // and log nothing.
    brelk::input::poll();
    brelk::input::get_input(0, &buttons, &x, &y);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("port 2"), std::string::npos) << err;
    EXPECT_THAT(err, HasSubstr("port 1 connected buttons=0000 stick=(0.00, 0.00)\n"));
    EXPECT_THAT(err, HasSubstr("port 1 connected buttons=8000 stick=(0.00, 1.00)\n"));
    EXPECT_EQ(err.find("buttons=0000"), err.rfind("buttons=0000"));
}

} // namespace
} // namespace script_test
