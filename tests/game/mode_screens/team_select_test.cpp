// The team selection screen and its display: goalie figures, cursor pulses in step, labels,
// card bars, the scene's boards, the position cursor's wrap and scroll, and the screen's frame
// loop with a computer side, the confirm guard, the mirror team and the idle run-through.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "game_fixture.hpp"
#include "graphics/services.hpp"
#include "mode_screens/services.hpp"

extern "C" {
// Checks the team selection routines by planting their inputs in guest memory, calling them and
// reading back memory, texts, sprites, fills and sounds. The fixture's constructor lays down a
// default league with users, sides, pads and constants, so a test plants just what differs from
// it. Small routines are called directly, through run_routine or, for the cursor, through
// position. The whole screen, func_80065DB4, loops over frames and therefore runs inside the frame
// driver, after fake_screen_neighbours has replaced the routines around it.
zirera_func_t func_80063048, func_800647E8, func_80064064, func_8006428C, func_80064D48, func_80067F08, func_80065DB4,
    func_80065A5C;
}

namespace brelk::test::team_select_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::mode_screens;

constexpr uint32_t user_table = 0x800CA100, user_size = 76;
constexpr uint32_t team_table = 0x800E3670, team_size = 13532;
constexpr uint32_t league_address = 0x80280000;
constexpr uint32_t pad_records = 0x80310000;
constexpr uint32_t skaters_per_side = 0x800EA04E;
uint32_t user(uint32_t u) { return user_table + user_size * u; }
uint32_t team(uint32_t t) { return team_table + team_size * t; }
uint32_t side(uint32_t s) { return team_select_sides.at(s); }
uint32_t select_user(uint32_t u) { return team_select_users.at(u); }
// Fourteen channels per user, so action 4 of user 1 is 14 + 4 = 18. The constructor writes the
// same numbers into the pad records; if the two disagree, a scripted press reaches the wrong
// action.
uint32_t channel(uint32_t u, uint32_t action) { return 14 * u + action; }
PadFrame press_of(uint32_t u, uint32_t a) {
    PadFrame f;
    f.channel_presses.push_back(channel(u, a));
    return f;
}

class TeamSelectTest : public GameTest {
protected:
    TeamSelectTest()
        : driver_(fakes_, rdram()), text_(fakes_, rdram()), sprites_(fakes_, rdram()), slots_(fakes_, rdram()),
          sounds_(fakes_), random_(fakes_), idle_hook_(0) {
        load_game_code();
        // 20 teams in four divisions of five; goalie profiles 0 and 1.
        std::vector<LeagueTeamData> teams;
        for (int i = 0; i < 20; ++i) {
            char name[8];
            std::snprintf(name, sizeof name, "T%02d", i);
            LeagueTeamData t{name, name, static_cast<uint8_t>(i / 5), static_cast<uint8_t>(i % 5), {}};
            t.players[0] = 0;
            t.players[1] = 1;
            teams.push_back(t);
        }
        plant_league(rdram(), league_address, league_block_bytes(teams, {{"G0", 1}, {"G1", 2}}));
        // The fifth division is left empty, with count 0 and 0xFF in its seven place bytes.
        // Division 2, place 3 is byte 7 * 2 + 3 = 17 and holds team 13.
        for (uint32_t d = 0; d < 5; ++d) {
            plant_byte(0x800E3564 + d, d < 4 ? 5 : 0);
            for (uint32_t p = 0; p < 7; ++p) plant_byte(0x800E3570 + 7 * d + p, static_cast<uint8_t>(d < 4 && p < 5 ? 5 * d + p : 0xFF));
        }
        // Users 0 and 1 belong to side 0, users 2 and 3 to side 1, the same pairing as team bytes
        // +0x345A and +0x345B below. Byte 0 starts at 0, and a test that wants an active user sets
        // it to 1. The slot byte at +0x01 starts at 0xFF, which reads back as -1.
        for (uint32_t u = 0; u < 4; ++u) {
            plant_byte(user(u), 0);
            plant_byte(user(u) + 0x03, static_cast<uint8_t>(u / 2));
            plant_byte(user(u) + 0x01, 0xFF);
            plant_word(user(u) + 0x14, pad_records + 28 * u);
            for (uint32_t a = 0; a < 14; ++a) plant_halfword(pad_records + 28 * u + 2 * a, static_cast<uint16_t>(channel(u, a)));
            plant_byte(select_user(u), 0);
        }
        // At +0x3457, 0xFF stands for a side without a human. A test makes the side human by
        // putting a user number there, such as 0 for side 0 or 2 for side 1.
        for (uint32_t t = 0; t < 2; ++t) {
            plant_byte(team(t) + 0x344A, 0xFF);
            plant_byte(team(t) + 0x344B, 0xFF);
            plant_byte(team(t) + 0x3457, 0xFF);
            plant_byte(team(t) + 0x345A, static_cast<uint8_t>(2 * t));
            plant_byte(team(t) + 0x345B, static_cast<uint8_t>(2 * t + 1));
        }
        plant_halfword(skaters_per_side, 3);
        plant_halfword(0x800C9A20, 0);
        plant_byte(0x800C7205, 0);
        plant_byte(0x800C7206, 0);
        plant_game_value(0x800B5520, 1.0);
        for (uint32_t a : {0x800B5538u, 0x800B5570u, 0x800B5580u}) plant_game_value(a, 120.0);
        for (uint32_t a : {0x800B5530u, 0x800B5578u, 0x800B5588u}) plant_game_value(a, 0.5);
        plant_game_value(0x800B5548, 180.0);
        // The f suffix counts: 0x800B5528 and 0x800B552C lie four bytes apart and have room for a
        // float each, while plain literals fill eight-byte places such as 0x800B5530.
        for (uint32_t a : {0x800B5540u, 0x800B5568u, 0x800B5564u, 0x800B552Cu, 0x800B5528u}) plant_game_value(a, 0.25f);
        plant_game_value(0x800B5508, 1.0);
        plant_game_value(0x800B5510, 2.0);
        plant_game_value(0x800B54F8, 1.0);
        plant_game_value(0x800B5500, 0.0f);
        plant_game_value(0x800B5518, 3.0f);
        plant_game_value(0x800B54D0, 1.0);
        plant_game_value(0x800B54C8, 0.5);
        plant_game_data(0x800B5488, {'%', 's', 0, 0});
        plant_game_data(0x800B548C, {'%', 's', 0, 0});
        plant_game_data(0x800B5490, {'%', 's', 0, 0});
        plant_game_data(0x800B5494, {'%', 's', 0, 0});
    }
    void run_routine(zirera_func_t* f, uint32_t a0 = 0, uint32_t a1 = 0) {
        set_arg(ctx(), 0, a0);
        set_arg(ctx(), 1, a1);
        f(rdram(), ctx());
    }
    // The cursor routine takes the user in r30 and the step in r23, not in the argument registers
    // that run_routine fills. Both are sign-extended to 64 bits; a zero-extended step of -1 would
    // arrive as 4294967295.
    void position(uint32_t u, int32_t step) {
        ctx()->r30 = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(u)));
        ctx()->r23 = static_cast<uint64_t>(static_cast<int64_t>(step));
        func_80063048(rdram(), ctx());
    }
    int8_t slot(uint32_t u) const { return read_s8(rdram(), user(u) + 0x01); }
    void fake_screen_neighbours() {
        for (uint32_t a : {0x8002C6DCu, 0x8002C0A4u, 0x8002CCCCu, 0x8000F3CCu, 0x8008668Cu, 0x800858FCu, 0x80018AC0u,
                           0x800423D0u, 0x800421C0u, 0x80062E70u, 0x8002C87Cu, 0x8004241Cu}) {
            fakes_.fake(a);
        }
        fakes_.fake_returning(0x8002BBF0, 0x80200000);
        fakes_.fake_returning(0x8000FE20, 1);
        fakes_.fake(0x800651D0);  // the side's cards and models are the display's business
        // Names of the game data: cursor stems and suffixes, formats, division images.
        plant_game_data(0x800B512C, {'C', 'U', 'R', 0});
        plant_game_data(0x800B5134, {'N', '%', 'd', 0});
        plant_game_data(0x800B50F8, {'L', '%', 'd', 0});
        plant_game_data(0x800B5700, {'X', 0});
        for (uint32_t k = 0; k < 5; ++k) {
            plant_game_data(0x800A66AC + 4 * k, guest_bytes(uint32_t{0x800B5700}));
            plant_game_data(0x800A6680 + 4 * k, guest_bytes(uint32_t{0x800B5700}));
        }
        // The screen tests expect fewer than 40 frames, so this limit matters just when the loop
        // fails to end.
        driver_.set_frame_limit(3000);
    }

    FrameDriver driver_;
    TextRecorder text_;
    SpritePool sprites_;
    PictureSlotRecorder slots_;
    SoundRecorder sounds_;
    RandomSource random_;
    IdleYieldHook idle_hook_;
};

// Side 0 uses goalie profile 0 and side 1 profile 1, which lies 40 bytes further on. Digits are
// cut, not rounded, and the whole part of the average keeps one digit: 12.34 is drawn as 2.34, and
// 0.9125 is 91.25 percent, drawn as 91.2.
TEST_F(TeamSelectTest, GoalieFiguresShowThreeTruncatedDigits) {
    const uint32_t profiles = read_u32(rdram(), 0x800E3560);
    plant_float(profiles + 0x10, 2.5f);
    plant_float(profiles + 0x0C, 0.9125f);
    plant_float(profiles + 40 + 0x10, 12.34f);
    plant_float(profiles + 40 + 0x0C, 0.5f);
    plant_word(cursor_team_ids.at(0), 3);
    plant_word(cursor_team_ids.at(1), 4);
    plant_byte(team(0) + 0x3458, 0);
    plant_byte(team(1) + 0x3458, 1);
    plant_byte(team(0) + 0x3457, 0);
    draw_goalie_figures(rdram(), ctx());
    EXPECT_EQ(text_.texts(), (std::vector<DrawnText>{{60, 58, 7, 0, "GAA 2.50"},
                                                    {60, 66, 7, 0, "SA% 91.2"},
                                                    {224, 58, 14, 0, "GAA 2.34"},
                                                    {224, 66, 14, 0, "SA% 50.0"}}));
}

TEST_F(TeamSelectTest, CursorsOnOneTeamPulseInStepAndRestartTogetherWhenTheyPart) {
    for (uint32_t s = 0; s < 2; ++s) plant_byte(side(s), 1);
    plant_float(cursor_pulse_phase.at(0), 0.3f);
    plant_float(cursor_pulse_phase.at(1), 0.7f);
    plant_word(cursor_team_ids.at(0), 7);
    plant_word(cursor_team_ids.at(1), 7);
    // The flag starts clear while both cursors stand on team 7, so this run has to notice the
    // meeting and bring the phases 0.3 and 0.7 together.
    plant_byte(cursors_shared, 0);
    run_routine(func_800647E8);
    EXPECT_EQ(read_u8(rdram(), cursors_shared), 1);
    EXPECT_EQ(read_f32(rdram(), cursor_pulse_phase.at(0)), read_f32(rdram(), cursor_pulse_phase.at(1)));
    EXPECT_EQ(read_f32(rdram(), cursor_pulse_values.at(0)), read_f32(rdram(), cursor_pulse_values.at(1)));

    // The flag is still 1 from the first run. The phases are equal but not 0, so the zeros
    // expected below have to come from the restart.
    plant_float(cursor_pulse_phase.at(0), 0.4f);
    plant_float(cursor_pulse_phase.at(1), 0.4f);
    plant_word(cursor_team_ids.at(1), 8);
    run_routine(func_800647E8);
    EXPECT_EQ(read_u8(rdram(), cursors_shared), 0);
    EXPECT_EQ(read_f32(rdram(), cursor_pulse_phase.at(0)), 0.0f);
    EXPECT_EQ(read_f32(rdram(), cursor_pulse_phase.at(1)), 0.0f);
}

// Side 0 keeps 0xFF at +0x3457, which leaves side 1 as the one human side. Its label is 40 wide
// and centred on x 160, so its left edge is at 140.
TEST_F(TeamSelectTest, WithOneHumanTeamOnSide1OnlyItsDivisionLabelIsCentred) {
    plant_byte(team(1) + 0x3457, 2);
    sprites_.set_image_size("DIV", 40, 10);
    plant_game_data(0x800B5700, {'D', 'I', 'V', 0});
    for (uint32_t d = 0; d < 5; ++d) plant_game_data(0x800A6680 + 4 * d, guest_bytes(uint32_t{0x800B5700}));
    for (uint32_t s = 0; s < 2; ++s) {
        plant_byte(side(s) + 0x01, 1);
        plant_byte(side(s), 1);
    }
    const uint32_t first = call_with(rdram(), ctx(), game::graphics::create_sprite, 0x800B5700u, 0u, 0u);
    const uint32_t second = call_with(rdram(), ctx(), game::graphics::create_sprite, 0x800B5700u, 0u, 0u);
    plant_word(side(0) + 0x9C, first);
    plant_word(side(1) + 0x9C, second);
    run_routine(func_80064064);
    EXPECT_TRUE(sprites_.hidden(first));
    EXPECT_FALSE(sprites_.hidden(second));
    EXPECT_EQ(sprites_.x(second), 160 - 20);
    EXPECT_EQ(sprites_.y(second), 90);
    EXPECT_EQ(read_s32(rdram(), human_side_count.address), 1);
}

TEST_F(TeamSelectTest, ANumberSpriteAboveTheThreeRowWindowIsHidden) {
    plant_game_data(0x800B5700, {'N', 0});
    const uint32_t number = call_with(rdram(), ctx(), game::graphics::create_sprite, 0x800B5700u, 0u, 0u);
    const uint32_t partner_number = call_with(rdram(), ctx(), game::graphics::create_sprite, 0x800B5700u, 0u, 0u);
    plant_word(select_user(0) + 0x0C, number);
    plant_word(select_user(1) + 0x0C, partner_number);
    plant_game_data(0x800B50A8, guest_bytes(int32_t{30}));
    plant_byte(side(0), 2);
    // The window starts at slot 2 and shows slots 2 to 4. User 0 in slot 1 falls above it, while
    // user 1 in slot 3 is on its middle row and keeps a visible number.
    plant_byte(side(0) + 0x04, 2);
    plant_byte(user(0) + 0x01, 1);
    plant_byte(user(1) + 0x01, 3);
    plant_word(human_side_count.address, 2);
    run_routine(func_8006428C);
    EXPECT_TRUE(sprites_.hidden(number));
    EXPECT_FALSE(sprites_.hidden(partner_number));
    EXPECT_EQ(sprites_.y(partner_number), 46 + 106);
    EXPECT_EQ(sprites_.x(partner_number), 30);
}

TEST_F(TeamSelectTest, RatingBarsGrowWithTheRatings) {
    const uint32_t profiles = read_u32(rdram(), 0x800E3560);
    const uint32_t teams = read_u32(rdram(), 0x800E355C);
    // A team entry has 82 bytes, and from +0x34 each line takes five halfword player numbers, so
    // item 8 is 5 * 1 + 3. The 1 stored there selects the profile 40 bytes into the table, whose
    // ratings are planted next.
    plant_halfword(teams + 82 * 2 + 0x34 + 10 * 1 + 2 * 3, 1);  // item 8: line 1, position 3
    plant_byte(profiles + 40 + 0x1A, 90);
    plant_float(profiles + 40 + 0x10, 3.0f);
    plant_byte(profiles + 40 + 0x1E, 45);
    plant_byte(profiles + 40 + 0x1D, 10);
    slots_.clear();
    set_arg(ctx(), 0, 7);
    set_arg(ctx(), 1, 2);
    set_arg(ctx(), 2, 8);
    func_80064D48(rdram(), ctx());
    std::vector<std::array<int32_t, 6>> fills;
    for (const auto& c : slots_.calls()) fills.push_back(c.args);
    // Each bar starts at x 40 and is one row high, with the rows nine apart, so the rating shows
    // in the right edge alone: 75 means a bar 35 wide, 58 one of 18.
    EXPECT_EQ(fills, (std::vector<std::array<int32_t, 6>>{{7, 40, 7, 75, 8, 0xF801},
                                                          {7, 40, 16, 58, 17, 0xF801},
                                                          {7, 40, 25, 66, 26, 0xF801},
                                                          {7, 40, 34, 58, 35, 0xF801}}));
}

TEST_F(TeamSelectTest, SceneObjectsAreRecordedInTheirSides) {
    fakes_.fake(game::graphics::copy_matrix);
    constexpr uint32_t object = 0x80330000;
    const struct {
        uint32_t id;
        uint32_t field;  // where the side keeps it, 0 none
        uint32_t routine;
    } cases[] = {{1, side(1) + 0x80, team_board_routine},       {104, side(1) + 0x84 + 4, slot_board_routine},
                 {107, side(0) + 0x84 + 16, slot_board_routine}, {108, side(1) + 0x84 + 12, slot_board_routine},
                 {200, side(0) + 0x7C, goalie_card_routine},     {150, 0, 0}};
    // The ids do not follow the order of the boards: 107 is the fifth board of side 0, 108 the
    // fourth of side 1. For id 150 the routine word has to stay at the 0 planted here, yet the
    // object is still returned.
    for (const auto& c : cases) {
        plant_word(object + 0x34, c.id);
        plant_word(object + 0x40, 0);
        run_routine(func_80067F08, object, 1);
        EXPECT_EQ(result_u32(ctx()), object);
        EXPECT_EQ(read_u32(rdram(), object + 0x40), c.routine) << c.id;
        if (c.field != 0) {
            EXPECT_EQ(read_u32(rdram(), c.field), object) << c.id;
        }
    }
}

TEST_F(TeamSelectTest, WithThreePositionsTheCursorWrapsAndStepsOverTheChoosingPartner) {
    plant_byte(select_user(0), 2);
    plant_byte(select_user(1), 2);
    plant_byte(user(1) + 0x01, 1);
    const struct {
        int8_t from;
        int32_t step;
        int8_t expected;
    } cases[] = {{0, 1, 2}, {2, 1, 0}, {0, -1, 2}, {2, -1, 0}, {-1, 0, 0}, {1, 0, 2}};
    // The partner holds slot 1. A step forward from 0 meets it and goes on to 2, and one from 2
    // wraps to 0. A step of 0 settles the cursor: an unset one goes from -1 to 0, and one standing
    // on the partner moves off to 2.
    for (const auto& c : cases) {
        plant_byte(user(0) + 0x01, static_cast<uint8_t>(c.from));
        position(0, c.step);
        EXPECT_EQ(slot(0), c.expected) << int{c.from} << " " << c.step;
    }
}

TEST_F(TeamSelectTest, WithFivePositionsTheCursorStopsAtTheEndsAndScrollsTheWindow) {
    plant_halfword(skaters_per_side, 5);
    constexpr uint32_t board = 0x80330000;
    plant_word(side(0) + 0x80, board);
    plant_float(board + 0x2C, 0.0f);
    plant_byte(select_user(0), 2);
    plant_byte(user(0) + 0x01, 0);
    // Four steps reach slot 4 and the fifth changes nothing. The window then begins at slot 2, and
    // the board has moved by 0.71875 for each of the two rows scrolled. On the way back slots 3
    // and 2 are still inside the window; slot 1 is above it and scrolls it up one row.
    for (int k = 0; k < 5; ++k) position(0, 1);
    EXPECT_EQ(slot(0), 4);
    EXPECT_EQ(read_s8(rdram(), side(0) + 0x04), 2);
    EXPECT_FLOAT_EQ(read_f32(rdram(), board + 0x2C), 2 * 0.71875f);
    position(0, -1);
    position(0, -1);
    position(0, -1);
    EXPECT_EQ(slot(0), 1);
    EXPECT_EQ(read_s8(rdram(), side(0) + 0x04), 1);
    EXPECT_FLOAT_EQ(read_f32(rdram(), board + 0x2C), 0.71875f);
    const auto& events = sounds_.events();
    EXPECT_EQ(std::count(events.begin(), events.end(), 64u), 4) << "the stop at the last slot is silent";
}

TEST_F(TeamSelectTest, WithFivePositionsTheCursorStaysWithinTwoRowsOfAChoosingPartner) {
    plant_halfword(skaters_per_side, 5);
    plant_byte(select_user(0), 2);
    plant_byte(select_user(1), 3);
    plant_byte(user(1) + 0x01, 0);
    plant_byte(user(0) + 0x01, 2);
    // Slot 3 would be three rows from the partner and slot 0 is the partner's own, which leaves
    // slot 1. Two rows is the widest gap that a three-row window can show.
    position(0, 1);
    EXPECT_EQ(slot(0), 1) << "three rows from the partner is too far";
}

TEST_F(TeamSelectTest, AComputerSideGetsARandomTeamOtherThanTheHumans) {
    plant_byte(user(0), 1);
    plant_byte(team(0) + 0x3457, 0);
    plant_byte(side(0) + 0x01, 0xFF);
    plant_byte(side(1) + 0x01, 0xFF);
    // Draws come in pairs, division then place, each cut to a whole number. 1.5 and 2.2 give side
    // 0 division 1, place 2; 1.2 and 2.9 give the same pair and are rejected; 3.9 and 0.1 give
    // division 3, place 0.
    random_.script_floats({1.5f, 2.2f, 1.2f, 2.9f, 3.9f, 0.1f});
    run_routine(func_80065A5C);
    EXPECT_EQ(read_s8(rdram(), side(0) + 0x01), 1);
    EXPECT_EQ(read_s8(rdram(), side(0) + 0x02), 2);
    EXPECT_EQ(read_s8(rdram(), side(1) + 0x01), 3) << "the second draw equalled the human's team and was drawn again";
    EXPECT_EQ(read_s8(rdram(), side(1) + 0x02), 0);
}

TEST_F(TeamSelectTest, TheScreenRunsThroughAfterTwentyFiveIdleSeconds) {
    fake_screen_neighbours();
    plant_byte(user(0), 1);
    plant_byte(team(0) + 0x3457, 0);
    // Side 0 draws division 0, place 1, which is team 1; side 1 draws division 2, place 3, which
    // is 5 * 2 + 3 = 13. With frames of one second the 25 idle seconds fit into the 26 to 39
    // frames allowed below.
    random_.script_floats({0.5f, 1.5f, 2.5f, 3.5f});
    driver_.set_frame_time(1.0f);
    driver_.script({});
    driver_.run([&] { func_80065DB4(rdram(), ctx()); });
    EXPECT_GE(driver_.frame_ends(), 26);
    EXPECT_LT(driver_.frame_ends(), 40);
    EXPECT_EQ(read_u8(rdram(), select_user(0)), 4);
    EXPECT_EQ(read_s8(rdram(), team(0) + 0x344A), 1);
    EXPECT_EQ(read_s8(rdram(), team(1) + 0x344A), 13) << "division 2, place 3";
    EXPECT_EQ(fakes_.calls_to(0x80062E70).size(), 1u);
    EXPECT_EQ(sounds_.music().back(), 0x40000000u);
    EXPECT_NE(read_u32(rdram(), computer_side_panel.address), 0u);
}

TEST_F(TeamSelectTest, AConfirmWithinAQuarterSecondIsIgnoredAndThreeMirrorPressesGiveTheComputerTheTeam) {
    fake_screen_neighbours();
    plant_byte(user(0), 1);
    plant_byte(team(0) + 0x3457, 0);
    random_.script_floats({0.5f, 1.5f, 2.5f, 3.5f});
    // Action 4 confirms and action 6 is the mirror press. The confirm on the first frame must be
    // lost; the next ones come after twenty empty frames, so a count above 20 shows that the early
    // one did not end the screen.
    std::vector<PadFrame> script{press_of(0, 4), press_of(0, 6), press_of(0, 6), press_of(0, 6)};
    for (int k = 0; k < 20; ++k) script.push_back({});
    script.push_back(press_of(0, 4));
    script.push_back(press_of(0, 4));
    script.push_back(press_of(0, 4));
    driver_.script(script);
    driver_.run([&] { func_80065DB4(rdram(), ctx()); });
    EXPECT_GT(driver_.frame_ends(), 20) << "the first press came too early";
    EXPECT_LT(driver_.frame_ends(), 40);
    // The same draws gave side 1 team 13 in the idle test; the three mirror presses replace it
    // with side 0's team 1.
    EXPECT_EQ(read_s8(rdram(), team(1) + 0x344A), read_s8(rdram(), team(0) + 0x344A)) << "the mirror team";
    EXPECT_EQ(read_s8(rdram(), team(0) + 0x344A), 1);
}

// The constructor leaves byte 0 of all four users at 0, so the loop finds nobody to wait for. The
// -1 values are its 0xFF bytes, unchanged.
TEST_F(TeamSelectTest, WithoutActiveUsersTheScreenEndsAfterOneFrameWithTheTeamsUnset) {
    fake_screen_neighbours();
    driver_.script({});
    driver_.run([&] { func_80065DB4(rdram(), ctx()); });
    EXPECT_EQ(driver_.frame_ends(), 1);
    EXPECT_EQ(read_s8(rdram(), team(0) + 0x344A), -1);
    EXPECT_EQ(read_s8(rdram(), team(1) + 0x344A), -1);
}

} // namespace
} // namespace brelk::test::team_select_test
