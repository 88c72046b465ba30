// The top-ten record lists: the sorted insert's placing, refusals, removals and rebuilds, the
// tests of each list, the pak merge, the after-game offer with its marks and flag, and random
// runs of merges and offers compared row by row with an independent model of the lists
// (make_record_list_cases.py).
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "game_fixture.hpp"
#include "front_end/services.hpp"

extern "C" {
// Most of these take up to two arguments and go through the fixture's run(). func_800406FC and
// func_80041990 also expect values in saved registers and in the caller's stack frame, so the
// tests set up a GuestFrame for them.
zirera_func_t func_800406FC, func_80040C34, func_80040F44, func_80040FDC, func_8004103C, func_80041088,
    func_80041630, func_80041990, func_80041A70, func_80041FF8;
}

namespace brelk::test::record_lists_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::front_end;
namespace users = brelk::game::simulation;
namespace teams = brelk::game::players;

using Name = std::array<uint8_t, 4>;
using Values = std::array<int32_t, 3>;  // won, lost, tied; or the value first

// The scratch area of the tests' pair records and candidate rows.
constexpr uint32_t scratch = 0x80700000;

struct StartRow {
    Name first;
    Name second;  // pair rows only
    Values values;
};
// count is the length of the ranking and may be smaller than rows. Rows beyond it are still
// planted, because the top-up reads storage past the ranking.
struct StartList {
    int32_t count;
    std::vector<StartRow> rows;
};
// Goals and assists are 32 bits wide here but 16 in a list row, so a large total loses its upper
// half on the way in.
struct PakUser {
    Name key;
    std::array<uint16_t, 3> record, record_vs_users;
    uint32_t goals, assists;
    uint16_t difference;
};
struct Pair {
    Name first, second;
    std::array<uint16_t, 3> record;
};
// One pak's contents. An absent entry stays zeroed, which the merge passes over, whereas an empty
// pair ends the pairs. The pairs start at 0x20 of the file and the entries at 0x100, so there is
// room for 14 pairs of 16 bytes.
struct Merge {
    uint32_t port;
    std::array<std::optional<PakUser>, 6> entries;
    std::vector<Pair> pairs;
};
// The text may be longer than a row's name. The lists keep its first four letters, so "ALFRED" is
// ranked as "ALFR".
struct GameUser {
    const char* text;
    std::array<uint16_t, 3> record, record_vs_users;
    uint32_t goals, assists;
    uint16_t difference;
};
struct TeamPairs {
    std::optional<Pair> first, second;
};
// What must hold after a step: the marks of the single-user lists, one pair mark per team, the
// offer flag and the full text of each list. A mark is the row index a candidate got at its own
// offer, or 0xFF for none.
struct Expected {
    std::array<uint8_t, 20> marks;
    std::array<uint8_t, 2> pair_marks;
    uint8_t flag;
    std::array<const char*, 6> lists;
};
// A step is either a merge or an after-game offer. When merge is set, users and teams aren't
// looked at; without it teams needs two elements, since plant_teams() reads both.
struct Step {
    std::optional<Merge> merge;
    std::array<std::optional<GameUser>, 4> users;
    std::vector<TeamPairs> teams;
    Expected expected;
};
struct ListRun {
    const char* name;
    std::array<StartList, 6> start;
    std::vector<Step> steps;
};

// The included file holds the initialisers of the runs. As a static inside the function they are
// built once, on the first call.
const std::vector<ListRun>& model_runs() {
    static const std::vector<ListRun> runs = {
#include "record_list_cases.inc"
    };
    return runs;
}

// List numbers run from 1 to 6 throughout the tests, so these arrays are indexed by the number
// less one: 1 and 2 are records, 3 pairs, 4 goals, 5 assists and 6 differences.
constexpr RecordArray storages[6] = {user_record_rows, user_record_rows_vs_users, pair_record_rows,
                                     goal_rows, assist_rows, difference_rows};
// Row sizes in bytes. A record row uses 4 for the name and 6 for three halves, a pair row 8 and 6,
// a value row 4 and 2; each is then filled up to a multiple of four.
constexpr uint32_t sizes[6] = {12, 12, 16, 8, 8, 8};

// Cuts the text at four letters and fills a shorter one with zeros. A name of four letters such as
// "DEAN" has no closing zero, so readers must stop by length.
Name name_of(const char* text) {
    Name n{};
    for (std::size_t i = 0; i < 4 && text[i] != 0; ++i) n[i] = static_cast<uint8_t>(text[i]);
    return n;
}

// Builds the six lists in guest memory and offers rows to them through the guest's own routines.
// Helpers that plant data turn the structs above into guest layouts, and list_text() and ranking()
// turn the result back into text for comparison.
class RecordListsTest : public GameTest {
protected:
    RecordListsTest() {
        load_game_code();
        // A list header is four words: the storage address, the row size, the count and the
        // capacity of ten. The lists start with a count of 0.
        for (uint32_t n = 1; n <= 6; ++n) {
            const uint32_t header = record_list_headers.at(n - 1);
            plant_word(header, storages[n - 1].base);
            plant_word(header + 4, sizes[n - 1]);
            plant_word(header + 8, 0);
            plant_word(header + 12, 10);
        }
        // A pak entry for every user and the two teams' pair words start empty.
        for (uint32_t u = 0; u < 4; ++u) plant_word(users::user_table.at(u) + 0x18, 0);
        for (uint32_t t = 0; t < 2; ++t) {
            plant_word(teams::team_table.at(t) + 0x346C, 0);
            plant_word(teams::team_table.at(t) + 0x3470, 0);
        }
    }

    // Both argument registers are set on each call, so a routine that takes fewer sees zeros
    // instead of leftovers. The result is meaningless for routines that return nothing.
    uint32_t run(zirera_func_t* f, uint32_t a0 = 0, uint32_t a1 = 0) {
        set_arg(ctx(), 0, a0);
        set_arg(ctx(), 1, a1);
        f(rdram(), ctx());
        return result_u32(ctx());
    }

    void plant_name(uint32_t address, const Name& name) {
        for (uint32_t i = 0; i < 4; ++i) plant_byte(address + i, name[i]);
    }
    // The layout follows the list number: pairs have their halves at 8, records at 4, and value
    // rows have one half at 4. The casts keep the low 16 bits, so 40000 is planted as it is and -5
    // as 0xFFFB.
    void plant_row(uint32_t list, uint32_t address, const StartRow& row) {
        plant_name(address, row.first);
        if (list == 3) {
            plant_name(address + 4, row.second);
            for (uint32_t v = 0; v < 3; ++v) plant_halfword(address + 8 + 2 * v, static_cast<uint16_t>(row.values[v]));
        } else if (list <= 2) {
            for (uint32_t v = 0; v < 3; ++v) plant_halfword(address + 4 + 2 * v, static_cast<uint16_t>(row.values[v]));
        } else {
            plant_halfword(address + 4, static_cast<uint16_t>(row.values[0]));
        }
    }
    // Overwrites only the rows given and leaves the others in storage as they were. An empty
    // vector therefore changes the count alone.
    void set_list(uint32_t list, int32_t count, const std::vector<StartRow>& rows) {
        for (uint32_t i = 0; i < rows.size(); ++i) plant_row(list, storages[list - 1].at(i), rows[i]);
        plant_word(record_list_headers.at(list - 1) + 8, static_cast<uint32_t>(count));
    }
    int32_t count(uint32_t list) { return read_s32(rdram(), record_list_headers.at(list - 1) + 8); }

    std::string name_text(uint32_t address) {
        std::string s;
        for (uint32_t i = 0; i < 4; ++i) {
            const char c = static_cast<char>(read_u8(rdram(), address + i));
            if (c == 0) break;
            s += c;
        }
        return s;
    }
    // Records are printed unsigned and values signed, as the guest's order tests read them. A
    // wrong signedness here would hide or invent differences.
    std::string row_text(uint32_t list, uint32_t i) {
        const uint32_t r = storages[list - 1].at(i);
        char buffer[64];
        if (list == 3) {
            std::snprintf(buffer, sizeof buffer, "%s+%s %u/%u/%u", name_text(r).c_str(), name_text(r + 4).c_str(),
                          read_u16(rdram(), r + 8), read_u16(rdram(), r + 10), read_u16(rdram(), r + 12));
        } else if (list <= 2) {
            std::snprintf(buffer, sizeof buffer, "%s %u/%u/%u", name_text(r).c_str(), read_u16(rdram(), r + 4),
                          read_u16(rdram(), r + 6), read_u16(rdram(), r + 8));
        } else {
            std::snprintf(buffer, sizeof buffer, "%s %d", name_text(r).c_str(), read_s16(rdram(), r + 4));
        }
        return buffer;
    }
    // The list as the model writes it: the count, then all ten storage rows.
    std::string list_text(uint32_t list) {
        // Rows past the count are part of the comparison, since a later top-up can bring them back
        // into the ranking.
        std::string s = std::to_string(count(list)) + ":";
        for (uint32_t i = 0; i < 10; ++i) s += (i == 0 ? " " : ", ") + row_text(list, i);
        return s;
    }
    // The ranking only: rows 0 .. count - 1.
    std::vector<std::string> ranking(uint32_t list) {
        std::vector<std::string> rows;
        for (int32_t i = 0; i < count(list); ++i) rows.push_back(row_text(list, static_cast<uint32_t>(i)));
        return rows;
    }

    // Clearing comes first so that nothing of an earlier merge survives: 1792 bytes are the 0x100
    // before the entries plus six entries of 256. Each merge step thus describes its pak
    // completely.
    void plant_pak(const Merge& merge) {
        const uint32_t file = kernel::pak_game_files.at(merge.port);
        game::fill_bytes(rdram(), file, 0, 1792);
        for (uint32_t e = 0; e < 6; ++e) {
            if (!merge.entries[e]) continue;
            const PakUser& u = *merge.entries[e];
            const uint32_t entry = file + 0x100 + 256 * e;
            plant_name(entry, u.key);
            for (uint32_t v = 0; v < 3; ++v) {
                plant_halfword(entry + 4 + 2 * v, u.record[v]);
                plant_halfword(entry + 0xA + 2 * v, u.record_vs_users[v]);
            }
            plant_halfword(entry + 0x10, u.difference);
            plant_word(entry + 0x1C, u.goals);
            plant_word(entry + 0x20, u.assists);
        }
        for (uint32_t j = 0; j < merge.pairs.size(); ++j) plant_pair(file + 0x20 + 16 * j, merge.pairs[j]);
    }
    // A pair record on the pak has the layout of a row of list 3, with its last two bytes zeroed
    // here to give a full 16.
    void plant_pair(uint32_t address, const Pair& pair) {
        plant_name(address, pair.first);
        plant_name(address + 4, pair.second);
        for (uint32_t v = 0; v < 3; ++v) plant_halfword(address + 8 + 2 * v, pair.record[v]);
        plant_halfword(address + 0xE, 0);
    }
    // The word at 0x18 decides whether the user takes part: 0 means nobody is signed in, and then
    // the rest of the record may keep old values.
    void plant_user(uint32_t u, const std::optional<GameUser>& user) {
        const uint32_t record = users::user_table.at(u);
        if (!user) {
            plant_word(record + 0x18, 0);
            return;
        }
        // Any signed-in user gets the same entry address. That is enough because the ranked name
        // comes from the text at 0x09 and the figures from the record itself.
        plant_word(record + 0x18, kernel::pak_game_files.at(0) + 0x100);
        plant_string(record + 0x09, user->text);
        for (uint32_t v = 0; v < 3; ++v) {
            plant_halfword(record + 0x1C + 2 * v, user->record[v]);
            plant_halfword(record + 0x22 + 2 * v, user->record_vs_users[v]);
        }
        plant_halfword(record + 0x28, user->difference);
        plant_word(record + 0x34, user->goals);
        plant_word(record + 0x38, user->assists);
    }
    // Each team has two pointer words, for up to two pair records. The four records lie at 0x00,
    // 0x10, 0x20 and 0x30 of the scratch area, below the candidate rows at 0x100, and an absent
    // one gives a zero word.
    void plant_teams(const std::vector<TeamPairs>& pairs) {
        for (uint32_t t = 0; t < 2; ++t) {
            const uint32_t team = teams::team_table.at(t);
            const std::optional<Pair>* both[2] = {&pairs[t].first, &pairs[t].second};
            for (uint32_t p = 0; p < 2; ++p) {
                const uint32_t address = scratch + 0x20 * t + 0x10 * p;
                if (*both[p]) plant_pair(address, **both[p]);
                plant_word(team + 0x346C + 4 * p, *both[p] ? address : 0);
            }
        }
    }

    // Offers a candidate row at `row` to list n through the insert, with the outputs in a frame
    // of the test's own.
    struct Outcome {
        // inserted is the routine's return value. The position and the removed index keep the
        // planted 0xDEAD when the routine doesn't write them, which tells a refusal by name from
        // one by rank.
        uint32_t inserted;
        uint32_t position, removed_index;
        uint32_t removed_won;  // won of the removed row's copy
    };
    // The routine takes the header in s7, the candidate in fp, the address for the removed index
    // in s5 and the one for the removed row's copy in s6. The identity and order tests are the
    // third and fourth arguments. A zero after_removal means that a row with the same name refuses
    // the offer; otherwise that row is replaced.
    Outcome insert(uint32_t list, uint32_t row, uint32_t identity, uint32_t order, uint32_t after_removal) {
        // The frame must stay alive until the outputs are read. The copy has 0x10 bytes before the
        // position word at 0x30, just enough for a pair row, the largest.
        GuestFrame frame(rdram(), ctx(), 0x40);
        const uint32_t position = frame.local(0x30), index = frame.local(0x34), copy = frame.local(0x20);
        plant_word(position, 0xDEAD);
        plant_word(index, 0xDEAD);
        Regs regs{ctx()};
        regs.s7() = record_list_headers.at(list - 1);
        regs.fp() = row;
        regs.s5() = index;
        regs.s6() = copy;
        set_arg(ctx(), 2, identity);
        set_arg(ctx(), 3, order);
        // The last two inputs go in stack words of the caller's frame, at 0x08 and 0x1C, both
        // below the copy at 0x20.
        plant_word(frame.sp() + 0x08, position);
        plant_word(frame.sp() + 0x1C, after_removal);
        func_800406FC(rdram(), ctx());
        // The copy's half at 4 is the won count for lists 1 and 2. In a pair row it would be part
        // of the second name, and without a removal it says nothing.
        return {result_u32(ctx()), read_u32(rdram(), position), read_u32(rdram(), index), read_u16(rdram(), copy + 4)};
    }
    // For lists 1 and 2 only. Both use the same identity and order tests, as their rows have one
    // layout, but each has its own top-up because that reads the list's own storage.
    Outcome insert_record(uint32_t list, const StartRow& row, bool replace) {
        plant_row(list, scratch + 0x100, row);
        const uint32_t top_up = list == 1 ? top_up_records : top_up_records_vs_users;
        return insert(list, scratch + 0x100, same_record_owner, order_records, replace ? top_up : 0);
    }
    // For lists 4 to 6 only: the tables are indexed by list - 4, and a smaller number would wrap
    // round as unsigned.
    Outcome insert_value(uint32_t list, const StartRow& row, bool replace) {
        plant_row(list, scratch + 0x100, row);
        const uint32_t identity[3] = {same_goal_owner, same_assist_owner, same_difference_owner};
        const uint32_t order[3] = {order_goals, order_assists, order_differences};
        const uint32_t top_up[3] = {top_up_goals, top_up_assists, top_up_differences};
        return insert(list, scratch + 0x100, identity[list - 4], order[list - 4], replace ? top_up[list - 4] : 0);
    }
    std::vector<uint8_t> marks() {
        std::vector<uint8_t> m;
        for (uint32_t i = 0; i < 20; ++i) m.push_back(read_u8(rdram(), record_new_marks.at(i)));
        return m;
    }
};

StartRow rec(const char* name, int32_t won, int32_t lost, int32_t tied) { return {name_of(name), {}, {won, lost, tied}}; }
StartRow val(const char* name, int32_t value) { return {name_of(name), {}, {value, 0, 0}}; }
StartRow pair(const char* a, const char* b, int32_t won, int32_t lost, int32_t tied) {
    return {name_of(a), name_of(b), {won, lost, tied}};
}
// Won runs 20, 18, 16 down to 2, so an odd number always falls between two rows without a tie.
std::vector<StartRow> ten_records() {
    std::vector<StartRow> rows;
    const char* names[10] = {"R0", "R1", "R2", "R3", "R4", "R5", "R6", "R7", "R8", "R9"};
    for (int i = 0; i < 10; ++i) rows.push_back(rec(names[i], 20 - 2 * i, 0, 0));
    return rows;
}

// ---------------------------------------------------------------------------------------------
// The order and identity tests.

TEST_F(RecordListsTest, OrderTestsRankPointsThenWonThenFewerLost) {
    struct Case {
        StartRow row, candidate;
        int32_t sign;  // of the result: -1 the row ranks ahead
    };
    // The pairs of opposite cases show that the sign turns when row and candidate change places.
    // In the last case 40000 read as a signed half would be -25536 and rank behind 1.
    const Case cases[] = {
        {rec("A", 3, 0, 1), rec("B", 2, 0, 2), -1},    // 7 points each, the row has more won
        {rec("A", 2, 0, 2), rec("B", 3, 0, 1), 1},
        {rec("A", 3, 1, 0), rec("B", 3, 2, 0), -1},    // fewer lost ahead
        {rec("A", 3, 2, 0), rec("B", 3, 1, 0), 1},
        {rec("A", 3, 1, 0), rec("B", 3, 1, 0), 0},     // equal: the candidate goes first
        {rec("A", 0, 0, 0), rec("B", 0, 9, 1), 1},     // a tie is worth a point
        {rec("A", 40000, 0, 0), rec("B", 1, 0, 0), -1},  // unsigned halves
    };
    for (const Case& c : cases) {
        plant_row(1, scratch, c.row);
        plant_row(1, scratch + 0x10, c.candidate);
        const int32_t v = static_cast<int32_t>(run(func_80041088, scratch, scratch + 0x10));
        // Only the sign of the result is compared, as callers need no more than which row is
        // ahead.
        EXPECT_EQ((v > 0) - (v < 0), c.sign) << c.row.values[0] << " " << c.candidate.values[0];
        // The same figures as pair rows, with an equal second name, go through the order test of
        // list 3, which has to find the halves at 8 instead of 4.
        plant_row(3, scratch, {c.row.first, name_of("Z"), c.row.values});
        plant_row(3, scratch + 0x10, {c.candidate.first, name_of("Z"), c.candidate.values});
        const int32_t w = static_cast<int32_t>(run(func_80040FDC, scratch, scratch + 0x10));
        EXPECT_EQ((w > 0) - (w < 0), c.sign);
    }
}

TEST_F(RecordListsTest, ValueOrderReadsSignedHalves) {
    plant_row(6, scratch, val("A", -5));
    plant_row(6, scratch + 0x10, val("B", 3));
    // The result is the candidate's value less the row's: 3 - (-5) = 8. Positive means that the
    // candidate goes ahead.
    EXPECT_EQ(static_cast<int32_t>(run(func_80040F44, scratch, scratch + 0x10)), 8);
    plant_row(6, scratch, val("A", 1));
    plant_row(6, scratch + 0x10, val("B", -32768));  // a total of 32768 ranks below everything
    // -32768 - 1 = -32769 doesn't fit in 16 bits and would turn positive there, so the difference
    // must be taken in 32.
    EXPECT_LT(static_cast<int32_t>(run(func_80040F44, scratch, scratch + 0x10)), 0);
}

TEST_F(RecordListsTest, PairIdentityNeedsBothNames) {
    struct Case {
        const char *a1, *a2, *b1, *b2;
        bool same;
    };
    // The names are compared in place, so AL with BO isn't BO with AL. "DEAN" fills its four bytes
    // and the comparison must not run on into the second name looking for a zero.
    const Case cases[] = {{"AL", "BO", "AL", "BO", true}, {"AL", "BO", "AL", "CY", false},
                          {"AL", "BO", "BO", "AL", false}, {"DEAN", "BO", "DEAN", "BO", true}};
    for (const Case& c : cases) {
        plant_row(3, scratch, pair(c.a1, c.a2, 0, 0, 0));
        plant_row(3, scratch + 0x10, pair(c.b1, c.b2, 0, 0, 0));
        // The identity test returns 0 for the same pair, as a string comparison does.
        EXPECT_EQ(run(func_8004103C, scratch, scratch + 0x10) == 0, c.same) << c.a1 << c.a2 << c.b1 << c.b2;
    }
}

// ---------------------------------------------------------------------------------------------
// The insert.

TEST_F(RecordListsTest, EmptyListTakesTheCandidateAsRowZero) {
    // An empty list has no row to compare with, so the candidate goes straight to row 0 and the
    // count becomes 1.
    const Outcome o = insert_record(1, rec("AL", 1, 2, 3), false);
    EXPECT_EQ(o.inserted, 1u);
    EXPECT_EQ(o.position, 0u);
    EXPECT_EQ(ranking(1), (std::vector<std::string>{"AL 1/2/3"}));
}

TEST_F(RecordListsTest, PlacingInAListOfThree) {
    struct Case {
        StartRow candidate;
        uint32_t position;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {rec("NEW", 5, 0, 0), 0, {"NEW 5/0/0", "A 4/0/0", "B 3/0/0", "C 2/0/0"}},
        {rec("NEW", 3, 0, 0), 1, {"A 4/0/0", "NEW 3/0/0", "B 3/0/0", "C 2/0/0"}},  // ahead of its equal
        {rec("NEW", 3, 1, 0), 2, {"A 4/0/0", "B 3/0/0", "NEW 3/1/0", "C 2/0/0"}},
        {rec("NEW", 0, 0, 0), 3, {"A 4/0/0", "B 3/0/0", "C 2/0/0", "NEW 0/0/0"}},
    };
    for (const Case& c : cases) {
        // Set again for each case, since the previous insert left four rows. The candidate stops
        // at the first row that isn't ahead of it: 3/0/0 equals B and takes position 1, while
        // 3/1/0 has more lost than B and goes on to 2.
        set_list(1, 3, {rec("A", 4, 0, 0), rec("B", 3, 0, 0), rec("C", 2, 0, 0)});
        const Outcome o = insert_record(1, c.candidate, false);
        EXPECT_EQ(o.inserted, 1u);
        EXPECT_EQ(o.position, c.position);
        EXPECT_EQ(ranking(1), c.rows);
    }
}

TEST_F(RecordListsTest, FullListDropsItsLastRowOrRefusesARowBelowIt) {
    set_list(1, 10, ten_records());
    // Not ahead of any of the ten rows, so the search ends at position 10, which is outside the
    // list. The position is still written, unlike in a refusal by name.
    Outcome o = insert_record(1, rec("LOW", 0, 0, 0), false);
    EXPECT_EQ(o.inserted, 0u);
    EXPECT_EQ(o.position, 10u);
    EXPECT_EQ(count(1), 10);
    EXPECT_EQ(row_text(1, 9), "R9 2/0/0");

    // 15 falls between R2 with 16 and R3 with 14, hence position 3. The rows from there move down
    // one, R9 drops out and R8 with 4 becomes the last, so the count stays at 10.
    o = insert_record(1, rec("MID", 15, 0, 0), false);
    EXPECT_EQ(o.inserted, 1u);
    EXPECT_EQ(o.position, 3u);
    EXPECT_EQ(count(1), 10);
    EXPECT_EQ(row_text(1, 3), "MID 15/0/0");
    EXPECT_EQ(row_text(1, 4), "R3 14/0/0");
    EXPECT_EQ(row_text(1, 9), "R8 4/0/0");
}

TEST_F(RecordListsTest, WithoutReplacementANameInTheListRefusesTheOfferAndWritesNothing) {
    set_list(4, 2, {val("AL", 3), val("DEAN", 1)});
    // The value 9 would rank first, so nothing but the name can refuse it. DEAN is the second row,
    // which shows that the search for the name covers the list before a place is chosen.
    plant_row(4, scratch + 0x100, val("DEAN", 9));
    auto before = snapshot();
    const Outcome o = insert(4, scratch + 0x100, same_goal_owner, order_goals, 0);
    EXPECT_EQ(written_since(before), std::vector<ByteRange>{});
    EXPECT_EQ(o.inserted, 0u);
    EXPECT_EQ(o.position, 0xDEADu);
    EXPECT_EQ(ranking(4), (std::vector<std::string>{"AL 3", "DEAN 1"}));
}

TEST_F(RecordListsTest, ReplacementMovesTheOwnersRowToItsNewPlace) {
    set_list(1, 3, {rec("A", 9, 0, 0), rec("B", 5, 0, 0), rec("C", 1, 0, 0)});
    // A leaves row 0 first, and the place is then looked for among B with 5 and C with 1. 2 goes
    // between them at position 1. The position therefore counts rows after the removal, while
    // removed_index counts them before it.
    const Outcome o = insert_record(1, rec("A", 2, 0, 0), true);
    EXPECT_EQ(o.inserted, 1u);
    EXPECT_EQ(o.removed_index, 0u);
    EXPECT_EQ(o.position, 1u);  // further down than the old row
    EXPECT_EQ(ranking(1), (std::vector<std::string>{"B 5/0/0", "A 2/0/0", "C 1/0/0"}));
    EXPECT_EQ(o.removed_won, 9u);
}

TEST_F(RecordListsTest, TwoRowsOfTheCandidateEmptyTheListAndTheTopUpRebuildsIt) {
    // Storage order A, B, C, B: the second B empties the list after the first left; the top-up
    // re-offers the storage rows in storage order up to the first repeated name.
    set_list(1, 4, {rec("A", 9, 0, 0), rec("B", 5, 0, 0), rec("C", 4, 0, 0), rec("B", 1, 0, 0)});
    // Four rows remain: the three rebuilt ones and the candidate. Names aren't checked again after
    // the rebuild, so B appears twice, with 7 and with 1.
    const Outcome o = insert_record(1, rec("B", 7, 0, 0), true);
    EXPECT_EQ(o.inserted, 1u);
    // After the first B left the storage reads A, C, B, B; the rebuild takes A, C and B (the old
    // second row) and stops at the repeated B; then the candidate goes in.
    EXPECT_EQ(ranking(1), (std::vector<std::string>{"A 9/0/0", "B 7/0/0", "C 4/0/0", "B 1/0/0"}));
}

TEST_F(RecordListsTest, TopUpInsertsTheOfferedRowAsItWasWhenTheShiftCoversIt) {
    // An emptied list whose storage ranks worst first: each offered storage row goes ahead of
    // the rows already in, so the shift runs over the very row being offered.
    set_list(3, 0, {pair("A", "B", 1, 0, 0), pair("C", "D", 2, 0, 0), pair("E", "F", 3, 0, 0)});
    plant_word(record_list_headers.at(2) + 8, 0);
    // The other storage rows repeat the name of row 0, so the top-up stops at index 3 and the
    // result is 3 rows added.
    for (uint32_t i = 3; i < 10; ++i) plant_row(3, pair_record_rows.at(i), pair("A", "B", 0, 0, 0));
    // Offering C+D from storage row 1 puts it ahead of A+B, which moves down from row 0 into row
    // 1, where C+D was being read. The row must be copied before the shift, or A+B would be
    // inserted twice.
    EXPECT_EQ(run(func_80040C34), 3u);
    EXPECT_EQ(ranking(3), (std::vector<std::string>{"E+F 3/0/0", "C+D 2/0/0", "A+B 1/0/0"}));
}

TEST_F(RecordListsTest, TopUpOfAListWithRowsAddsNothing) {
    // The storage still holds rows that could be offered, but a count other than 0 keeps the
    // top-up from starting. The full list below is refused in the same way.
    set_list(3, 2, {pair("A", "B", 1, 0, 0), pair("C", "D", 2, 0, 0)});
    EXPECT_EQ(run(func_80040C34), 0u);
    EXPECT_EQ(count(3), 2);
    set_list(3, 10, {});
    EXPECT_EQ(run(func_80040C34), 0u);
}

// ---------------------------------------------------------------------------------------------
// The merge and the after-game offer.

TEST_F(RecordListsTest, MergeKeepsAnExistingRowBetterOrWorse) {
    // DEAN is in lists 1 and 4 beforehand and missing from the others. The merge must leave the
    // first two rows alone, though the pak has 9 won against 1, and add him to lists 2, 5 and 6.
    set_list(1, 2, {rec("DEAN", 1, 5, 0), rec("BO", 0, 0, 0)});
    set_list(4, 1, {val("DEAN", 30)});
    Merge merge{2, {}, {}};
    // Entries 1 and 4 are filled and those between are empty, so the merge has to go on past an
    // empty entry. EVA's goals of 0x18000 keep the low half 0x8000, read as -32768, and her
    // difference of 0xFFFF reads as -1.
    merge.entries[1] = PakUser{name_of("DEAN"), {9, 0, 0}, {1, 1, 1}, 2, 3, 4};
    merge.entries[4] = PakUser{name_of("EVA"), {2, 0, 0}, {0, 0, 0}, 0x18000, 7, 0xFFFF};
    plant_pak(merge);
    run(func_80041630, 2);
    EXPECT_EQ(ranking(1), (std::vector<std::string>{"EVA 2/0/0", "DEAN 1/5/0", "BO 0/0/0"}));
    EXPECT_EQ(ranking(2), (std::vector<std::string>{"DEAN 1/1/1", "EVA 0/0/0"}));
    EXPECT_EQ(ranking(4), (std::vector<std::string>{"DEAN 30", "EVA -32768"}));
    EXPECT_EQ(ranking(5), (std::vector<std::string>{"EVA 7", "DEAN 3"}));
    EXPECT_EQ(ranking(6), (std::vector<std::string>{"DEAN 4", "EVA -1"}));
}

TEST_F(RecordListsTest, MergeReadsPairsUpToTheFirstEmptyRecord) {
    Merge merge{0, {}, {}};
    // The third record has no first name and ends the reading, even though its second name and
    // figures are set. EV with FL after it must not appear.
    merge.pairs = {Pair{name_of("AL"), name_of("BO"), {1, 0, 0}}, Pair{name_of("CY"), name_of("DE"), {2, 0, 0}},
                   Pair{{}, name_of("XX"), {9, 0, 0}}, Pair{name_of("EV"), name_of("FL"), {3, 0, 0}}};
    plant_pak(merge);
    run(func_80041630, 0);
    EXPECT_EQ(ranking(3), (std::vector<std::string>{"CY+DE 2/0/0", "AL+BO 1/0/0"}));
}

TEST_F(RecordListsTest, StartUpResetClearsTheMarksAndTheFlag) {
    // Values other than the reset's own are planted first, so a byte that isn't written shows up.
    // The page cycle has to keep its 3, as it isn't part of this reset.
    for (uint32_t i = 0; i < 20; ++i) plant_byte(record_new_marks.at(i), 3);
    plant_byte(record_pair_marks.at(0), 1);
    plant_byte(record_pair_marks.at(1), 2);
    plant_byte(record_offer_flag, 2);
    plant_byte(record_page_cycle, 3);
    run(func_80041FF8);
    EXPECT_EQ(marks(), std::vector<uint8_t>(20, 0xFF));
    EXPECT_EQ(read_u8(rdram(), record_pair_marks.at(0)), 0xFF);
    EXPECT_EQ(read_u8(rdram(), record_pair_marks.at(1)), 0xFF);
    EXPECT_EQ(read_u8(rdram(), record_offer_flag), 0);
    EXPECT_EQ(read_s8(rdram(), record_page_cycle), 3);
}

TEST_F(RecordListsTest, OfferFlagAndPairMarks) {
    struct Case {
        const char* what;
        bool user;
        TeamPairs team0;
        uint8_t flag;
        uint8_t pair_mark;
    };
    const Pair weak{name_of("AL"), name_of("BO"), {0, 3, 0}};
    const Pair strong{name_of("AL"), name_of("BO"), {5, 0, 0}};
    // A pair record gives flag 2 whether or not a user is signed in; a user alone gives 1. Against
    // CY+DE with 1/1/1 the strong pair takes row 0. In the case of two records the weak one with
    // 0/3/0 then replaces it and ends at row 1, so the mark is 1.
    const Case cases[] = {
        {"nobody signed in", false, {}, 0, 0xFF},
        {"a user only", true, {}, 1, 0xFF},
        {"one pair record", true, {strong, std::nullopt}, 2, 0},
        // The same pair from two paks: the second offer replaces the first row and its mark wins.
        {"two pair records", false, {strong, weak}, 2, 1},
        {"the second word only", false, {std::nullopt, strong}, 2, 0},
    };
    for (const Case& c : cases) {
        // Puts the list back to one row, because the case before may have added AL+BO to it.
        set_list(3, 1, {pair("CY", "DE", 1, 1, 1)});
        std::optional<GameUser> user;
        if (c.user) user = GameUser{"EVA", {1, 0, 0}, {0, 0, 0}, 1, 1, 1};
        plant_user(0, user);
        for (uint32_t u = 1; u < 4; ++u) plant_user(u, std::nullopt);
        plant_teams({c.team0, TeamPairs{}});
        // Neither 0xFF nor an index this short list can give, so the check fails if the offer
        // doesn't write the mark.
        plant_byte(record_pair_marks.at(0), 7);
        run(func_80041A70);
        EXPECT_EQ(read_u8(rdram(), record_offer_flag), c.flag) << c.what;
        EXPECT_EQ(read_u8(rdram(), record_pair_marks.at(0)), c.pair_mark) << c.what;
        EXPECT_EQ(read_u8(rdram(), record_pair_marks.at(1)), 0xFF) << c.what;
    }
}

TEST_F(RecordListsTest, MarksOfTwoUsersKeepTheirIndexWhenALaterRowEntersAbove) {
    set_list(1, 1, {rec("ZED", 3, 0, 0)});
    set_list(4, 1, {val("ZED", 5)});
    // Users are offered in order. ALFRED with 2 won goes below ZED, at index 1, and gets that
    // mark. BO then enters at 0 and pushes him to row 2, but the mark stays at 1: a mark isn't the
    // row's final place.
    plant_user(0, GameUser{"ALFRED", {2, 0, 0}, {0, 0, 0}, 0, 0, 0});
    plant_user(1, std::nullopt);
    // The goals of 0x8000 become -32768 in the row, which puts BO last in the goal list while he
    // leads the first one.
    plant_user(2, GameUser{"BO", {9, 0, 0}, {0, 0, 0}, 0x8000, 0, 0});
    plant_user(3, std::nullopt);
    run(func_80041A70);
    EXPECT_EQ(ranking(1), (std::vector<std::string>{"BO 9/0/0", "ZED 3/0/0", "ALFR 2/0/0"}));
    EXPECT_EQ(read_u8(rdram(), record_new_mark(0, 0)), 1);  // the index at its own offer
    EXPECT_EQ(read_u8(rdram(), record_new_mark(0, 2)), 0);
    EXPECT_EQ(read_u8(rdram(), record_new_mark(0, 1)), 0xFF);
    // A goal total of 32768 ranks below a total of 0.
    EXPECT_EQ(ranking(4), (std::vector<std::string>{"ZED 5", "ALFR 0", "BO -32768"}));
}

TEST_F(RecordListsTest, PairOfferReportsEnteringTheTen) {
    // Ten equal rows with 9 won fill the list, so a candidate either goes ahead of them all or
    // finds no place.
    set_list(3, 10, {pair("A0", "B", 9, 0, 0), pair("A1", "B", 9, 0, 0), pair("A2", "B", 9, 0, 0),
                     pair("A3", "B", 9, 0, 0), pair("A4", "B", 9, 0, 0), pair("A5", "B", 9, 0, 0),
                     pair("A6", "B", 9, 0, 0), pair("A7", "B", 9, 0, 0), pair("A8", "B", 9, 0, 0),
                     pair("A9", "B", 9, 0, 0)});
    plant_pair(scratch, Pair{name_of("LO"), name_of("W"), {0, 0, 0}});
    GuestFrame frame(rdram(), ctx(), 0x20);
    // This routine takes the address for the position in the caller's stack word at 4 and the pair
    // record in r16, not in the argument registers, so run() can't be used.
    plant_word(frame.sp() + 4, frame.local(0x18));
    ctx()->r16 = scratch;
    func_80041990(rdram(), ctx());
    EXPECT_EQ(result_u32(ctx()), 0u);
    EXPECT_EQ(read_u32(rdram(), frame.local(0x18)), 10u);
    plant_pair(scratch, Pair{name_of("HI"), name_of("W"), {10, 0, 0}});
    // r16 isn't set again, so this call relies on the first having kept it, as a callee must. The
    // new pair was planted at the same scratch address.
    func_80041990(rdram(), ctx());
    EXPECT_EQ(result_u32(ctx()), 1u);
    EXPECT_EQ(read_u32(rdram(), frame.local(0x18)), 0u);
}

TEST_F(RecordListsTest, MergeAndOfferKeepTheCallersRegisters) {
    set_list(1, 2, {rec("A", 1, 0, 0), rec("B", 0, 0, 0)});
    // One user entry and one pair, so the merge goes through both of its parts while the registers
    // are watched.
    Merge merge{1, {}, {Pair{name_of("AL"), name_of("BO"), {1, 0, 0}}}};
    merge.entries[0] = PakUser{name_of("CY"), {2, 0, 0}, {0, 0, 0}, 1, 1, 1};
    plant_pak(merge);
    EXPECT_TRUE(keeps_callee_saved(ctx(), [&] { run(func_80041630, 1); }));
    plant_user(1, GameUser{"DEAN", {3, 0, 0}, {0, 0, 0}, 2, 2, 2});
    plant_teams({TeamPairs{Pair{name_of("AL"), name_of("BO"), {2, 0, 0}}, std::nullopt}, TeamPairs{}});
    EXPECT_TRUE(keeps_callee_saved(ctx(), [&] { run(func_80041A70); }));
    // Shows that both calls did their work: the merge added CY and the offer added DEAN. Calls
    // that returned early would keep the registers too.
    EXPECT_EQ(ranking(1), (std::vector<std::string>{"DEAN 3/0/0", "CY 2/0/0", "A 1/0/0", "B 0/0/0"}));
}

// ---------------------------------------------------------------------------------------------
// Random runs against the model.

TEST_F(RecordListsTest, RandomMergesAndOffersFollowTheModel) {
    // Each run begins from planted lists with marks and flag cleared, and its steps then build on
    // one another. An error in one step can therefore show again in the later ones; the first
    // failing step is the one to look at.
    for (const ListRun& r : model_runs()) {
        for (uint32_t n = 1; n <= 6; ++n) {
            const StartList& s = r.start[n - 1];
            set_list(n, s.count, s.rows);
        }
        for (uint32_t i = 0; i < 20; ++i) plant_byte(record_new_marks.at(i), 0xFF);
        plant_byte(record_pair_marks.at(0), 0xFF);
        plant_byte(record_pair_marks.at(1), 0xFF);
        plant_byte(record_offer_flag, 0);
        int step = 0;
        for (const Step& s : r.steps) {
            // A merge step plants only the pak, and the users and teams keep what an earlier offer
            // step planted. That has no effect until the next offer, which plants all four users
            // and both teams anew.
            if (s.merge) {
                plant_pak(*s.merge);
                run(func_80041630, s.merge->port);
            } else {
                for (uint32_t u = 0; u < 4; ++u) plant_user(u, s.users[u]);
                plant_teams(s.teams);
                run(func_80041A70);
            }
            // The step number counts from 0 within a run and is raised here once per step, so the
            // message names the place in the model's data.
            const std::string where = std::string(r.name) + " step " + std::to_string(step++);
            // Compares the count and all ten storage rows, so a difference in the leftovers behind
            // the ranking is found at the step that made it and not when a later top-up uses them.
            for (uint32_t n = 1; n <= 6; ++n) EXPECT_EQ(list_text(n), s.expected.lists[n - 1]) << where << " list " << n;
            EXPECT_EQ(marks(), std::vector<uint8_t>(s.expected.marks.begin(), s.expected.marks.end())) << where;
            EXPECT_EQ(read_u8(rdram(), record_pair_marks.at(0)), s.expected.pair_marks[0]) << where;
            EXPECT_EQ(read_u8(rdram(), record_pair_marks.at(1)), s.expected.pair_marks[1]) << where;
            EXPECT_EQ(read_u8(rdram(), record_offer_flag), s.expected.flag) << where;
        }
    }
}

} // namespace
} // namespace brelk::test::record_lists_test
