// The compiled-in microcode database and the selection of a family from a task's segments, on
// synthetic tables whose rows hash test-made segments.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "emulation/gbi.hpp"
#include "emulation_harness.hpp"

namespace gbi_selection_test {
namespace {

using Tessera::GBI;
using Tessera::GBIDescriptor;
using Tessera::GBIManager;
using Tessera::GBISegment;

// The bench fills 0x2000 bytes from each address, so the two segments, 0x10000 to 0x11FFF and
// 0x20000 to 0x21FFF, stay apart. A row longer than 0x2000 would hash bytes behind the filled
// range.
constexpr uint32_t TextAt = 0x10000;
constexpr uint32_t DataAt = 0x20000;

TEST(GBIDatabase, EveryBuildAppearsOnceInEachTable) {
    const Tessera::GBIDatabase& database = Tessera::builtInGBIDatabase();
    EXPECT_EQ(database.textRows.size(), 94u);
    EXPECT_EQ(database.dataRows.size(), 105u);
    const auto descriptors = Tessera::builtInGBIDescriptors();
    ASSERT_EQ(descriptors.size(), 110u);
    for (const auto rows : {database.textRows, database.dataRows}) {
        // Declared inside the loop so that each table is counted by itself: a build has to appear
        // in the text table and again in the data table.
        std::map<const GBIDescriptor*, int> occurrences;
        std::set<std::pair<uint32_t, uint64_t>> keys;
        for (const GBISegment& row : rows) {
            EXPECT_GE(row.candidateCount, 1u);
            for (const GBIDescriptor* candidate : row.candidateList()) occurrences[candidate]++;
            // Sizes may repeat between rows and so may hashes, but a pair of both has to be
            // unique, or two rows would match the same segment.
            EXPECT_TRUE(keys.insert({row.size, row.hash}).second) << "a size with a repeated hash";
        }
        // 110 distinct builds with a count of one each mean that no build is missing or listed
        // twice. With 94 text rows and 105 data rows, some rows have to list several builds.
        EXPECT_EQ(occurrences.size(), 110u);
        for (const auto& [descriptor, count] : occurrences) EXPECT_EQ(count, 1);
        // The comparison is strict, so rows of equal size may stand next to each other in either
        // order.
        EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end(), [](const GBISegment& a, const GBISegment& b) { return a.size < b.size; }));
    }
    // As the rows are sorted by size, the last one gives the longest prefix its table can ask for.
    EXPECT_EQ(database.textRows.back().size, 0x18D0u);
    EXPECT_EQ(database.dataRows.back().size, 0xFC0u);
}

// A text row and a data row may each list several builds, and the build is what both have in
// common. With two in common the result would depend on the candidate order, so the shipped tables
// must leave at most one.
TEST(GBIDatabase, NoTextRowAndDataRowShareMoreThanOneBuild) {
    const Tessera::GBIDatabase& database = Tessera::builtInGBIDatabase();
    for (const GBISegment& text : database.textRows) {
        for (const GBISegment& data : database.dataRows) {
            int shared = 0;
            for (const GBIDescriptor* candidate : text.candidateList()) {
                const auto list = data.candidateList();
                shared += int(std::find(list.begin(), list.end(), candidate) != list.end());
            }
            EXPECT_LE(shared, 1);
        }
    }
}

TEST(GBIDatabase, TheGamesMicrocodeIsAPlainF3DBuild) {
    const Tessera::GBIDatabase& database = Tessera::builtInGBIDatabase();
    const GBISegment* text = nullptr;
    const GBISegment* data = nullptr;
    for (const GBISegment& row : database.textRows)
        if (row.size == 0x1400 && row.hash == 0x2963554db650e3b2ull) text = &row;
    for (const GBISegment& row : database.dataRows)
        if (row.size == 0x800 && row.hash == 0x53af11fa4205f4e7ull) data = &row;
    ASSERT_NE(text, nullptr);
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(text->candidateCount, 1u);
    EXPECT_EQ(text->candidates[0], data->candidates[0]);
    EXPECT_EQ(text->candidates[0]->family, uint32_t(Tessera::GBIUCode::F3D));
    EXPECT_EQ(text->candidates[0]->flags, Tessera::GBIFlags());
    // Compares addresses, so this also pins the build's place in the descriptor table: inserting a
    // descriptor ahead of index 14 fails here even if the rows stay correct.
    EXPECT_EQ(text->candidates[0], &Tessera::builtInGBIDescriptors()[14]);
}

// Hashes the bytes as they lie in host memory, without any reordering to guest byte order. The
// segment has to be filled before this is called, as a row keeps the digest and not the bytes.
uint64_t prefixHash(uint32_t address, uint32_t size) { return XXH3_64bits(harness::guestMemory() + address, size); }

// A fixed seed gives the same bytes on every run, so a failing selection can be repeated. The low
// byte of each draw is kept.
void fillSegment(uint32_t address, uint32_t size, uint32_t seed) {
    std::mt19937 random(seed);
    for (uint32_t k = 0; k < size; k++) harness::guestMemory()[address + k] = uint8_t(random());
}

// A bench with random text and data segments and a manager that counts family setups.
struct SelectionBench : harness::Bench {
    // Static so that the setup lambdas can count without a capture. The constructor zeroes it,
    // which keeps counts from carrying over between benches.
    static int setups;
    SelectionBench() {
        setups = 0;
        fillSegment(TextAt, 0x2000, 1);
        fillSegment(DataAt, 0x2000, 2);
        manager.rdpSetup = nullptr;
        // The replacements leave the record untouched, so whatever a test finds in it apart from
        // its initial state was put there by the selection or by the test.
        for (auto& setup : manager.familySetups) setup = [](GBI*) { setups++; };
    }
    // The rows move into members before the database is built on them, because the manager keeps a
    // pointer to that database after this returns. A second call swaps the tables but keeps the
    // manager and its records, which the test of repeated selections relies on.
    GBI* select(std::vector<GBISegment> text, std::vector<GBISegment> data) {
        textRows = std::move(text);
        dataRows = std::move(data);
        database = Tessera::GBIDatabase{textRows, dataRows};
        manager.database = &database;
        return manager.selectGBI(harness::guestMemory(), TextAt, DataAt);
    }
    GBISegment textRow(uint32_t size, std::initializer_list<const GBIDescriptor*> candidates, bool matching = true) {
        return row(TextAt, size, candidates, matching);
    }
    GBISegment dataRow(uint32_t size, std::initializer_list<const GBIDescriptor*> candidates, bool matching = true) {
        return row(DataAt, size, candidates, matching);
    }
    static GBISegment row(uint32_t address, uint32_t size, std::initializer_list<const GBIDescriptor*> candidates, bool matching) {
        // A row that must not match gets the real digest with its lowest bit flipped, so it
        // differs from a matching row in nothing but the hash.
        GBISegment segment = {size, prefixHash(address, size) ^ (matching ? 0 : 1), {}, 0};
        for (const GBIDescriptor* candidate : candidates) segment.candidates[segment.candidateCount++] = candidate;
        return segment;
    }

    GBIManager manager;
    std::vector<GBISegment> textRows, dataRows;
    Tessera::GBIDatabase database;
};
int SelectionBench::setups = 0;

// The first field is the family and also the index of the record in the manager. f3d and f3dOther
// share family 2, and so one record, while their flags and last field differ.
constexpr GBIDescriptor f3d = {2, {}, 0};
constexpr GBIDescriptor f3dOther = {2, {0, 1, 0, 0}, 1};
constexpr GBIDescriptor f3dex = {6, {1, 0, 1, 0}, 0};
constexpr GBIDescriptor f3dex2 = {7, {0, 0, 0, 1}, 0};
constexpr GBIDescriptor unsupported = {0, {}, 0};

TEST(GBISelection, TheLargestMatchingSizeWins) {
    SelectionBench bench;
    // The rows of 0x100, 0x1400 and 0x1408 bytes all match, being prefixes of the same segment,
    // and 0x1500 is larger but has a wrong hash. So 0x1408 wins, and as the data row lists every
    // build, the text row alone decides on f3dex2.
    GBI* chosen = bench.select({bench.textRow(0x100, {&f3d}), bench.textRow(0x1400, {&f3dex}), bench.textRow(0x1408, {&f3dex2}),
                                bench.textRow(0x1500, {&f3d}, false)},
                               {bench.dataRow(0x800, {&f3d, &f3dex, &f3dex2})});
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen, &bench.manager.records[7]);
    EXPECT_EQ(chosen->family, 7u);
    EXPECT_EQ(chosen->flags.hVariant, 1);
}

TEST(GBISelection, TheLastSharedCandidateInTextOrderIsChosen) {
    struct Case {
        std::vector<const GBIDescriptor*> text, data;
        const GBIDescriptor* expected;
    };
    // In the first case f3d and f3dex2 are shared and f3dex2 comes later in the text row, so it
    // wins although the data row lists it first. The second case turns both orders round and f3d
    // wins. In the last case f3dex is the one shared build, and the later f3dex2 in the text row
    // does not count.
    const Case cases[] = {
        {{&f3d, &f3dex, &f3dex2}, {&f3dex2, &f3d}, &f3dex2},
        {{&f3dex2, &f3d}, {&f3d, &f3dex2}, &f3d},
        {{&f3d}, {&f3dex, &f3d}, &f3d}, // the data row lists another build first
        {{&f3dex, &f3d, &f3dex2}, {&f3dex}, &f3dex},
    };
    for (const Case& c : cases) {
        SelectionBench bench;
        // The rows start without candidates because the row helpers take an initializer list,
        // while the cases hold vectors.
        GBISegment text = bench.textRow(0x200, {});
        GBISegment data = bench.dataRow(0x200, {});
        for (const GBIDescriptor* d : c.text) text.candidates[text.candidateCount++] = d;
        for (const GBIDescriptor* d : c.data) data.candidates[data.candidateCount++] = d;
        GBI* chosen = bench.select({text}, {data});
        ASSERT_NE(chosen, nullptr);
        EXPECT_EQ(chosen, &bench.manager.records[c.expected->family]);
        EXPECT_EQ(chosen->flags, c.expected->flags);
    }
}

TEST(GBISelection, FailedSelectionsSayWhy) {
    struct Case {
        const char* name;
        bool textMatches, dataMatches;
        const GBIDescriptor* textBuild;
        const GBIDescriptor* dataBuild;
        const char* message;
    };
    // A miss in either table gives the same message. The third case matches both rows but their
    // lists have nothing in common, and the fourth gets as far as a shared build, whose family 0
    // is then refused.
    const Case cases[] = {
        {"no text match", false, true, &f3d, &f3d, "Unable to find a matching GBI in the current database."},
        {"no data match", true, false, &f3d, &f3d, "Unable to find a matching GBI in the current database."},
        {"nothing shared", true, true, &f3d, &f3dex, "Unable to find a GBI that is shared between the text and data segment."},
        {"a build without a family", true, true, &unsupported, &unsupported, "its family is not emulated"},
    };
    for (const Case& c : cases) {
        SelectionBench bench;
        testing::internal::CaptureStderr();
        GBI* chosen = bench.select({bench.textRow(0x300, {c.textBuild}, c.textMatches)}, {bench.dataRow(0x300, {c.dataBuild}, c.dataMatches)});
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(chosen, nullptr) << c.name;
        EXPECT_NE(err.find(c.message), std::string::npos) << c.name << ": " << err;
        // Holds for the last case too: the family is refused before its setup could run.
        EXPECT_EQ(SelectionBench::setups, 0) << c.name;
        EXPECT_EQ(bench.manager.records[0].family, 0u) << c.name;
    }
}

TEST(GBISelection, AFamilyIsSetUpOnceAndTakesTheFlagsOfEachSelection) {
    SelectionBench bench;
    GBI* first = bench.select({bench.textRow(0x400, {&f3d})}, {bench.dataRow(0x400, {&f3d})});
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(SelectionBench::setups, 1);
    EXPECT_EQ(first->pointLighting, 0);
    // A marker in a handler slot. It would be lost if the second selection cleared or rebuilt the
    // record.
    first->handlers[0x42] = [](Tessera::EmulationState*, Tessera::DisplayListCommand**) {};
    // Family 2 again, so the same record comes back with new flags and point lighting. A pointer
    // kept from the first selection therefore sees these values change.
    GBI* second = bench.select({bench.textRow(0x400, {&f3dOther})}, {bench.dataRow(0x400, {&f3dOther})});
    EXPECT_EQ(second, first);
    EXPECT_EQ(SelectionBench::setups, 1);
    EXPECT_NE(second->handlers[0x42], nullptr);
    EXPECT_EQ(second->flags.noNearClipping, 1);
    EXPECT_EQ(second->pointLighting, 1);
}

TEST(GBISelection, TheRawRDPRecordIsSetUpOnFirstUse) {
    GBIManager manager;
    static int rawSetups = 0;
    // The two kinds of call add different amounts, so a sum of 1 after two requests proves a
    // single setup and also that it was called with displayList false.
    manager.rdpSetup = [](GBI*, bool displayList) { rawSetups += displayList ? 100 : 1; };
    GBI* rdp = manager.getRDPGBI();
    EXPECT_EQ(rdp, &manager.records[1]);
    EXPECT_EQ(rdp->family, 1u);
    manager.getRDPGBI();
    EXPECT_EQ(rawSetups, 1);
}

// The name diagnostics read the data segment in guest byte order.
void storeText(uint32_t address, const std::string& text) {
    // No terminating zero is stored. The name ends at the bytes that the caller cleared
    // beforehand.
    for (size_t k = 0; k < text.size(); k++) harness::storeByte(address + uint32_t(k), uint8_t(text[k]));
}

TEST(GBISelection, NameDiagnosticsReportWhatTheDataSegmentSays) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"RSP SW Version: 2.0D, 04-01-96\n", {"Detected name in data: RSP SW Version: 2.0D, 04-01-96\n"}},
        {"RSP Gfx ucode F3DEX       fifo 2.08  Yoshitaka Yasumoto 1999 Nintendo.\n",
         {"Detected name in data: RSP Gfx ucode F3DEX       fifo 2.08  Yoshitaka Yasumoto 1999 Nintendo.\n",
          "Detected text size is 0x1390\n", "Estimated data size is 0x420\n"}},
        {"RSP Gfx ucode S2DEX  fifo 2.05  Yoshitaka Yasumoto 1998 Nintendo.\n",
         {"Detected name in data: RSP Gfx ucode S2DEX  fifo 2.05  Yoshitaka Yasumoto 1998 Nintendo.\n",
          "Detected text size is 0x18C0\n"}},
        {"no name here\n", {}},
    };
    for (const Case& c : cases) {
        harness::Bench bench;
        harness::clearGuest(DataAt, 0x800);
        storeText(DataAt + 0x100, c.name);
        // Every case gets the same five fields, so the name decides which of them are reported.
        // The F3DEX text size follows from 0x1380 + 0xF + 1 = 0x1390 and the S2DEX one from 0x1800
        // + 0xBF + 1 = 0x18C0, while the data size 0x420 is stored as it is.
        harness::storeWord(DataAt + 0x410, 0x1380);
        harness::storeHalf(DataAt + 0x414, 0xF);
        harness::storeHalf(DataAt + 0x380, 0x420);
        harness::storeWord(DataAt + 0x31C, 0x1800);
        harness::storeHalf(DataAt + 0x320, 0xBF);
        testing::internal::CaptureStderr();
        GBIManager::detectUCodeName(harness::guestMemory(), DataAt);
        const std::string err = testing::internal::GetCapturedStderr();
        std::string expected;
        for (const std::string& line : c.lines) expected += line;
        // Compares the whole output, so an extra line fails as well, and the segment without a
        // known name has to print nothing.
        EXPECT_EQ(err, expected);
    }
}

} // namespace
} // namespace gbi_selection_test
