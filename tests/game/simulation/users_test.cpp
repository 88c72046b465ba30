// Users: admission of users who press in, their marker resources, the resets and defaults of the
// user records, the control pair lists, the pad channels and the input-trigger scan.
#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "simulation_fixture.hpp"

extern "C" {
// The shared signature lets a table hold pointers to these routines and lets one helper run them.
// Arguments and results travel in the register context.
zirera_func_t func_80047060, func_80047158, func_80047198, func_800472F4, func_80047334, func_800473FC, func_80047404,
    func_8004756C, func_80047620, func_80047630, func_8004777C, func_80047790, func_800477A0;
}

namespace brelk::test::users_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::simulation;
using namespace brelk::game::simulation::players;

class UsersTest : public SimulationTest {
protected:
    // Sets the first argument only. A routine that takes more needs the others set before this
    // call, as the pair list test does with its source address.
    void run(zirera_func_t* routine, uint32_t a0 = 0) {
        set_arg(ctx(), 0, a0);
        routine(rdram(), ctx());
    }
    static uint32_t user(uint32_t n) { return user_table.at(n); }
};

// State 1 means waiting, and admission turns it into 2; states 0 and 2 are left alone. Here users
// 1 and 3 wait. All five calls for user 1 come before the first call for user 3, so the teams are
// rebalanced after each admission and not once at the end.
TEST_F(UsersTest, UsersWaitingToJoinAreAdmittedInUserOrder) {
    const int8_t states[4] = {2, 1, 0, 1};
    const int8_t teams[4] = {0, 1, 0, 0};
    for (uint32_t n = 0; n < 4; ++n) {
        set(rdram(), user(n), user_record::state, states[n]);
        set(rdram(), user(n), user_record::team, teams[n]);
    }
    // Turns the user record's address back into its number and returns a player address made from
    // it: user 3 gives 0x80260003. The later calls can then be matched to the user they were made
    // for.
    fakes_.fake(choose_user_player, [](uint8_t*, zirera_context* c) {
        set_result(c, 0x80260000u + (arg_u32(c, 0) - user_table.base) / user_table.stride);
    });
    fakes_.fake(bind_user_markers);
    fakes_.fake(simulation::match_flow::player_panel);
    fakes_.fake(kernel::player_input);
    fakes_.fake(rebalance_teams);
    run(func_8004756C);

    std::vector<uint32_t> per_user = {choose_user_player, bind_user_markers, simulation::match_flow::player_panel,
                                      kernel::player_input, rebalance_teams};
    // A copy, since inserting a vector's own range into itself is not allowed.
    std::vector<uint32_t> expected = per_user;
    expected.insert(expected.end(), per_user.begin(), per_user.end());
    EXPECT_EQ(fakes_.call_order(), expected);
    const auto chosen = fakes_.calls_to(choose_user_player);
    EXPECT_EQ(chosen[0].a0, user(1));
    EXPECT_EQ(chosen[0].a1, 1u);
    EXPECT_EQ(chosen[0].a2, 0u);
    EXPECT_EQ(chosen[1].a0, user(3));
    EXPECT_EQ(chosen[1].a1, 0u);
    for (std::size_t k = 0; k < 2; ++k) {
        const uint32_t p = 0x80260000u + (k == 0 ? 1u : 3u);
        EXPECT_EQ(fakes_.calls_to(bind_user_markers)[k].a0, p);
        EXPECT_EQ(fakes_.calls_to(simulation::match_flow::player_panel)[k].a0, p);
        EXPECT_EQ(fakes_.calls_to(kernel::player_input)[k].a0, p);
        EXPECT_EQ(fakes_.calls_to(kernel::player_input)[k].a1, 1u);
    }
    const int8_t after[4] = {2, 2, 0, 2};
    for (uint32_t n = 0; n < 4; ++n) EXPECT_EQ(get(rdram(), user(n), user_record::state), after[n]) << n;

    // Nobody is admitted twice.
    fakes_.clear_calls();
    // Users 1 and 3 now have state 2, so the second run finds nobody waiting.
    run(func_8004756C);
    EXPECT_TRUE(fakes_.calls().empty());
}

// The player's user number selects both the marker record and the name list. The names are looked
// up, the handles stored in the record, and the marker is chosen last, when the record is filled.
TEST_F(UsersTest, APlayerIsBoundToItsUsersMarkerResources) {
    const uint32_t p = plant_player(1, 2, control_human);
    set(rdram(), p, player::user, int8_t{2});
    // Each user has 11 name pointers of 4 bytes, hence the step of 44; user 2's list starts at
    // 0x800A57A8.
    const uint32_t names = 0x800A5750 + 44 * 2;
    for (uint32_t k = 0; k < 11; ++k) plant_game_value(names + 4 * k, 0x800B0000u + 0x10 * k);
    // The result keeps the low 16 bits of the name's address, so a stored handle tells which name
    // it came from: 0x80270050 belongs to the name at 0x800B0050.
    auto lookup = [](uint8_t*, zirera_context* c) { set_result(c, 0x80270000u + (arg_u32(c, 0) & 0xFFFF)); };
    fakes_.fake(kernel::find_palette, lookup);
    fakes_.fake(kernel::find_image, lookup);
    fakes_.fake(choose_marker);
    const uint32_t r = user_marker_records.at(2);
    // These six words are filled with ones so that the zeros checked at the end must have been
    // written by the routine.
    for (uint32_t field = 0x04; field <= 0x18; field += 4) plant_word(r + field, 0xFFFFFFFF);
    run(func_80047404, p);

    EXPECT_EQ(get(rdram(), p, player::user_marker), r);
    EXPECT_EQ(get(rdram(), r, user_marker_record::names), names);
    // Resources of the first kind from names 5-8, of the second from names 2, 1, 3, 4, 10, 11.
    const std::pair<uint32_t, uint32_t> found[] = {{0x1C, 0x50}, {0x20, 0x60}, {0x24, 0x70}, {0x28, 0x80}, {0x34, 0x10},
                                                   {0x30, 0x00}, {0x38, 0x20}, {0x3C, 0x30}, {0x40, 0x90}, {0x44, 0xA0}};
    // A name offset divided by 0x10 is its zero-based place in the list: 0x50 is entry 5 and 0xA0
    // entry 10.
    for (const auto& [field, name] : found) EXPECT_EQ(u32(r + field), 0x80270000u + name) << field;
    const auto images = fakes_.calls_to(kernel::find_image);
    ASSERT_EQ(images.size(), 6u);
    EXPECT_EQ(images[0].a1, r + 0x2C);  // the one handle kept
    EXPECT_EQ(fakes_.calls_to(kernel::find_palette).size(), 4u);
    EXPECT_EQ(fakes_.call_order().back(), choose_marker);
    EXPECT_EQ(fakes_.calls_to(choose_marker)[0].a0, p);
    for (uint32_t field = 0x04; field <= 0x18; field += 4) EXPECT_EQ(u32(r + field), 0u) << field;
}

// Each field starts with a value that differs from its reset value, except the team of users 2 and
// 3, whose default is already 1. The pak block must survive the reset.
TEST_F(UsersTest, TheStartUpResetLeavesFourIdleUsersOnTheirDefaultTeamsAndPads) {
    for (uint32_t n = 0; n < 4; ++n) {
        const uint32_t u = user(n);
        set(rdram(), u, user_record::state, int8_t{2});
        set(rdram(), u, user_record::team, int8_t{1});
        set(rdram(), u, user_record::counter, int8_t{5});
        for (auto field : {user_record::counter_a, user_record::counter_b, user_record::counter_c,
                           user_record::second_counter_a, user_record::second_counter_b, user_record::second_counter_c}) {
            set(rdram(), u, field, int16_t{9});
        }
        set(rdram(), u, user_record::fight_meter, 3.0f);
        set(rdram(), u, user_record::pak_block, 0x80290000);
    }
    run(func_800477A0);
    const int8_t teams[4] = {0, 0, 1, 1};
    for (uint32_t n = 0; n < 4; ++n) {
        const uint32_t u = user(n);
        EXPECT_EQ(get(rdram(), u, user_record::state), 0) << n;
        EXPECT_EQ(get(rdram(), u, user_record::first_selection), -1) << n;
        EXPECT_EQ(get(rdram(), u, user_record::second_selection), -1) << n;
        EXPECT_EQ(get(rdram(), u, user_record::team), teams[n]) << n;
        // Pad records are 28 bytes apart, room for fourteen halfword channels; user 3's is at
        // 0x800AE834.
        EXPECT_EQ(get(rdram(), u, user_record::pad_record), 0x800AE7E0u + 28 * n) << n;
        EXPECT_EQ(get(rdram(), u, user_record::counter), 0) << n;
        for (auto field : {user_record::counter_a, user_record::counter_b, user_record::counter_c,
                           user_record::second_counter_a, user_record::second_counter_b, user_record::second_counter_c}) {
            EXPECT_EQ(get(rdram(), u, field), 0) << n;
        }
        EXPECT_EQ(get(rdram(), u, user_record::fight_meter), 0.0f) << n;
        EXPECT_EQ(get(rdram(), u, user_record::pak_block), 0x80290000u) << n;  // kept
    }
}

// Compares which bytes change, not what they become. A field that grows or moves in the user
// record shows up here as a different range.
TEST_F(UsersTest, TheSmallResetsWriteOnlyTheirOwnFields) {
    struct Case {
        const char* name;
        zirera_func_t* routine;
        std::vector<ByteRange> written;
    };
    const uint32_t u = user(1);
    const Case cases[] = {
        {"halving the counters", func_8004777C, {{u + 0x06, 1}, {u + 0x3C, 6}}},
        {"clearing the selections", func_80047790, {{u + 0x01, 1}, {u + 0x05, 1}}},
        {"clearing the second counters", func_80047620, {{u + 0x44, 6}}},
    };
    for (const Case& c : cases) {
        // Refills the whole 76-byte record before each case, so no case starts from the bytes
        // another one left. The fill must differ from whatever a routine writes, since an
        // unchanged byte is not reported; halving 0x5A5A, for example, gives 0x2D2D and changes
        // both bytes.
        for (uint32_t a = u; a < u + 76; ++a) plant_byte(a, 0x5A);
        const GuestSnapshot before = snapshot();
        run(c.routine, u);
        EXPECT_EQ(written_since(before), c.written) << c.name;
    }
    // A new snapshot is needed because the last case has already changed the record. This routine
    // must write nothing at all.
    const GuestSnapshot before = snapshot();
    run(func_800473FC, u);
    EXPECT_TRUE(written_since(before).empty());
}

// Lists are byte pairs closed by a pair whose first byte is 0xFF. An entry has 8 bytes, so it
// holds three pairs and the end pair.
struct PairListCase {
    const char* name;
    std::vector<uint8_t> source;
    std::vector<uint8_t> entry;  // the 8-byte entry after the copy
};

// The second byte of the end pair is copied too. In the cut list the fourth pair is 7, 8: its
// first byte becomes 0xFF and the 8 stays, which gives 0xFF, 8. Bytes after the end pair keep the
// 0x5A fill.
const PairListCase pair_list_cases[] = {
    {"an empty list copies only its end pair", {0xFF, 0x07}, {0xFF, 0x07, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A}},
    {"two pairs and the end pair", {1, 2, 3, 4, 0xFF, 9}, {1, 2, 3, 4, 0xFF, 9, 0x5A, 0x5A}},
    {"three pairs fill the entry", {1, 2, 3, 4, 5, 6, 0xFF, 0}, {1, 2, 3, 4, 5, 6, 0xFF, 0}},
    {"a longer list is cut after three pairs", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0xFF, 0}, {1, 2, 3, 4, 5, 6, 0xFF, 8}},
};

TEST_F(UsersTest, APairListIsCopiedWithItsEndPairWithinItsEntry) {
    const uint32_t entry = scratch + 0x100, source = scratch;
    for (const PairListCase& c : pair_list_cases) {
        // Fills 8 bytes on each side of the entry as well, so a write outside it would change a
        // known value.
        for (uint32_t a = entry - 8; a < entry + 16; ++a) plant_byte(a, 0x5A);
        plant(source, c.source);
        // Taken after the source is planted, otherwise the source bytes would count as writes
        // outside the entry.
        const GuestSnapshot before = snapshot();
        set_arg(ctx(), 1, source);
        run(func_80047158, entry);
        std::vector<uint8_t> got;
        for (uint32_t i = 0; i < 8; ++i) got.push_back(read_u8(rdram(), entry + i));
        EXPECT_EQ(got, c.entry) << c.name;
        for (const ByteRange& r : written_since(before)) {
            EXPECT_GE(r.address, entry) << c.name;
            EXPECT_LE(r.address + r.size, entry + 8) << c.name;
        }
    }
}

// Each table has 8 bytes for each of four users, so user 2's entry is 16 bytes in. The first half
// checks the real copies for one user, the second the order of the copies for all four.
TEST_F(UsersTest, RestoringAUsersControlsWritesTheDefaultsIntoItsEntries) {
    const uint32_t tables[11] = {0x800C9FA0, 0x800C9FC0, 0x800C9FE0, 0x800CA000, 0x800CA020, 0x800CA040,
                                 0x800CA060, 0x800CA080, 0x800CA0A0, 0x800CA0C0, 0x800CA0E0};
    const uint32_t defaults[11] = {0x800AEA8C, 0x800AEA98, 0x800AEA80, 0x800AEA48, 0x800AEA54, 0x800AEA74,
                                   0x800AEA60, 0x800A5A90, 0x800A5AC0, 0x800AEAA4, 0x800AEAB4};
    // The two leading bytes differ from table to table, so a default copied into the wrong table
    // is noticed. The last byte is 0, equal to what the entry already holds, so it adds nothing to
    // the changed ranges.
    for (uint32_t i = 0; i < 11; ++i) plant_game_data(defaults[i], {static_cast<uint8_t>(i), static_cast<uint8_t>(20 + i), 0xFF, 0});
    const GuestSnapshot before = snapshot();
    run(func_80047198, 2);
    EXPECT_EQ(read_s16(rdram(), 0x800CA354), 4);
    EXPECT_EQ(read_s16(rdram(), 0x800CA35C), 13);
    EXPECT_EQ(read_s16(rdram(), 0x800CA364), 8);
    // Only the low bytes of the three halves differ from zero.
    std::vector<ByteRange> expected = {{0x800CA355, 1}, {0x800CA35D, 1}, {0x800CA365, 1}};
    for (uint32_t i = 0; i < 11; ++i) {
        const uint32_t e = tables[i] + 16;
        EXPECT_EQ(read_u8(rdram(), e), i) << i;
        EXPECT_EQ(read_u8(rdram(), e + 1), 20 + i) << i;
        EXPECT_EQ(read_s8(rdram(), e + 2), -1) << i;
        // Table 0 therefore gives a range of 2 bytes from 0x800C9FB1, the others 3 bytes from the
        // start of the entry.
        expected.push_back({i == 0 ? e + 1 : e, i == 0 ? 2u : 3u});  // table 0's first byte is 0 already
    }
    // The three halves were listed first although they lie above the tables, and the written
    // ranges are compared in address order.
    std::sort(expected.begin(), expected.end(), [](const ByteRange& a, const ByteRange& b) { return a.address < b.address; });
    EXPECT_EQ(written_since(before), expected);

    // In the game's order, and for every user.
    fakes_.fake(copy_pair_list);
    // The copy is faked only now, because the checks above need the real one to fill the entries.
    run(func_800472F4);
    const auto copies = fakes_.calls_to(copy_pair_list);
    // Four users times eleven tables. The check must stop the test on failure, since the loop
    // indexes up to 43.
    ASSERT_EQ(copies.size(), 44u);
    const uint32_t order[11] = {0x800C9FA0, 0x800C9FC0, 0x800C9FE0, 0x800CA060, 0x800CA0C0, 0x800CA000,
                                0x800CA040, 0x800CA020, 0x800CA080, 0x800CA0E0, 0x800CA0A0};
    for (uint32_t n = 0; n < 4; ++n) {
        for (uint32_t i = 0; i < 11; ++i) EXPECT_EQ(copies[11 * n + i].a0, order[i] + 8 * n) << n << " " << i;
    }
}

// Channel numbers are signed halfwords and are passed on sign-extended: the -1 in place 3 arrives
// as 0xFFFFFFFF. It is not skipped, so there are always fourteen calls.
TEST_F(UsersTest, APadRecordsFourteenChannelsAreReset) {
    const uint32_t pad = scratch;
    for (uint32_t i = 0; i < 14; ++i) plant_halfword(pad + 2 * i, static_cast<uint16_t>(i == 3 ? -1 : 20 + i));
    fakes_.fake(kernel::reset_channel);
    run(func_80047334, pad);
    const auto calls = fakes_.calls_to(kernel::reset_channel);
    ASSERT_EQ(calls.size(), 14u);
    for (uint32_t i = 0; i < 14; ++i) EXPECT_EQ(calls[i].a0, i == 3 ? 0xFFFFFFFFu : 20 + i) << i;
}

TEST_F(UsersTest, TheTriggerScanTakesTheFirstTriggerFiredLongEnoughAgo) {
    plant_tuning();
    set_tuning(tuning::trigger_interval, 0.25f);
    set(rdram(), kernel::input_clock, 10.0f);
    const uint32_t list = scratch, out = scratch + 0x40;
    const uint32_t triggers[3] = {scratch + 0x100, scratch + 0x200, scratch + 0x300};
    for (uint32_t i = 0; i < 3; ++i) {
        plant_word(list + 4 * i, triggers[i]);
        plant_float(triggers[i] + 0x08, 0.5f * static_cast<float>(i + 1));
    }
    struct Fired {
        uint32_t result;
        float at;
    };
    // Trigger 0 does not fire, trigger 1 fires too recently, trigger 2 fires in time.
    const Fired fired[3] = {{0, 0.0f}, {7, 9.875f}, {9, 9.75f}};
    // Recovers the trigger's number from its address, which works only while scratch is
    // 0x80240000. The firing time goes back through the pointer in the third argument.
    fakes_.fake(kernel::input_trigger, [&fired](uint8_t* r, zirera_context* c) {
        const uint32_t i = (arg_u32(c, 0) - 0x80240100u) / 0x100;
        write_f32(r, arg_u32(c, 2), fired[i].at);
        set_result(c, fired[i].result);
    });
    // Puts -1 in the output before each scan, to show whether the scan wrote it.
    auto scan = [&](int32_t count) {
        fakes_.clear_calls();
        plant_float(out, -1.0f);
        // The routine takes five arguments and the fifth is passed on the stack, so a caller's
        // frame must exist before the call. Index 4 is that fifth argument.
        GuestFrame caller(rdram(), ctx(), 0x20);
        caller.set_outgoing_arg(4, 5);
        set_arg(ctx(), 0, 0x33);
        set_arg(ctx(), 1, list);
        set_arg(ctx(), 2, static_cast<uint32_t>(count));
        set_arg(ctx(), 3, out);
        func_80047060(rdram(), ctx());
        return result_u32(ctx());
    };
    EXPECT_EQ(scan(3), 9u);
    // The output is the clock plus the float at offset 8 of the chosen trigger, 10 + 1.5, and not
    // the firing time plus that float, which would be 11.25.
    EXPECT_EQ(f32(out), 11.5f);
    const auto calls = fakes_.calls_to(kernel::input_trigger);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].a1, 0x33u);
    EXPECT_EQ(calls[0].a3, 5u);
    // With two triggers none qualifies, so the result is 0 and the output keeps its -1. A count of
    // 0 asks no trigger at all.
    EXPECT_EQ(scan(2), 0u);
    EXPECT_EQ(f32(out), -1.0f);
    EXPECT_EQ(scan(0), 0u);
    EXPECT_TRUE(fakes_.calls().empty());
}

} // namespace
} // namespace brelk::test::users_test
