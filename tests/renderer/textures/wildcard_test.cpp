// Wildcard filters: matching against Python's fnmatchcase and resolution by the last match.
#include <gtest/gtest.h>

#include <sstream>

#include "textures/replacement_database.hpp"
#include "tool_fixtures.hpp"

namespace wildcard_test {
namespace {

using namespace Tessera;

// Checks the wildcard matcher first against Python on generated cases, then on a table of
// hand-picked ones, and then the filters built on it. The generated cases come from a script that
// is written to a temporary folder and run with python3, whose output is parsed line by line. The
// filter test changes one database step by step, so each expectation there depends on the order of
// the filters left by the steps before it.
TEST(Wildcard, AgreesWithFnmatchcaseOnRandomPatterns) {
    // Paths never hold "*" (the one place where the byte-wise rule and fnmatch part ways) nor
    // "[", which fnmatch would read as a set.
    const char* script = R"PY(
import fnmatch, random
random.seed(2026)
for _ in range(3000):
    pattern = "".join(random.choice("ab/*?.") for _ in range(random.randint(0, 7)))
    path = "".join(random.choice("ab/.?") for _ in range(random.randint(0, 9)))
    print("%s\t%s\t%d" % (pattern, path, fnmatch.fnmatchcase(path, pattern)))
)PY";
    fixtures::TemporaryFolder folder;
    fixtures::writeFile(folder.path() / "cases.py", std::string(script));
    // No status is passed, so a missing or failing python3 throws here instead of leaving an empty
    // list of cases.
    std::istringstream cases(fixtures::run("python3 " + fixtures::quote((folder.path() / "cases.py").string())));
    std::string line;
    int count = 0;
    while (std::getline(cases, line)) {
        // Patterns and paths may be empty but never hold a tab, so two tabs split the line safely.
        // An empty pattern with the path "a" has its tabs at 0 and 2, which gives a path of 2 - 0
        // - 1 = 1 byte.
        size_t first = line.find('\t');
        size_t second = line.find('\t', first + 1);
        std::string pattern = line.substr(0, first);
        std::string path = line.substr(first + 1, second - first - 1);
        bool expected = line.substr(second + 1) == "1";
        EXPECT_EQ(ReplacementDatabase::matchWildcard(pattern, path), expected) << "'" << pattern << "' '" << path << "'";
        count++;
    }
    // Output cut short would otherwise pass with fewer comparisons.
    EXPECT_EQ(count, 3000);
}

TEST(Wildcard, ByteWiseRule) {
    struct MatchCase {
        const char* pattern;
        const char* path;
        bool matches;
    };
    // A star also crosses "/", and case counts. In "*b" against "aab" the star has to grow twice
    // before the "b" fits, so a matcher that tries only its first choice would fail.
    for (MatchCase c : {
             MatchCase{"*", "", true}, MatchCase{"*", "any/path.png", true}, MatchCase{"", "", true},
             MatchCase{"", "a", false}, MatchCase{"textures/*.png", "textures/a.png", true},
             MatchCase{"textures/*.png", "textures/ui/b.png", true},
             MatchCase{"textures/*.png", "Textures/a.png", false},
             MatchCase{"textures/*.png", "textures/a.dds", false}, MatchCase{"?", "x", true},
             MatchCase{"?", "xy", false}, MatchCase{"a?c", "abc", true}, MatchCase{"a?c", "ac", false},
             MatchCase{"*b", "aab", true}, MatchCase{"a*b*c", "a-b-c", true}, MatchCase{"a*b*c", "a-b-d", false},
             // A pattern star that meets a path star is taken as an ordinary byte.
             MatchCase{"*", "*x", false},
         }) {
        EXPECT_EQ(ReplacementDatabase::matchWildcard(c.pattern, c.path), c.matches) << c.pattern << " / " << c.path;
    }
}

TEST(Wildcard, LastMatchingFilterWins) {
    ReplacementDatabase database;
    database.operationFilters = {{"*", ReplacementOperation::Stall}, {"ui/*", ReplacementOperation::Preload}};
    // Both filters match this path and the later one decides; "bg/x.png" below matches only the
    // star.
    EXPECT_EQ(database.resolveOperation("ui/x.png", ReplacementOperation::Auto), ReplacementOperation::Preload);
    EXPECT_EQ(database.resolveOperation("bg/x.png", ReplacementOperation::Auto), ReplacementOperation::Stall);
    // An operation other than Auto is kept, and the filters aren't consulted.
    EXPECT_EQ(database.resolveOperation("ui/x.png", ReplacementOperation::Stream), ReplacementOperation::Stream);
    std::swap(database.operationFilters[0], database.operationFilters[1]);
    // After the swap the star comes last and overrides the narrower filter, so general filters
    // belong before special ones.
    EXPECT_EQ(database.resolveOperation("ui/x.png", ReplacementOperation::Auto), ReplacementOperation::Stall);
    database.operationFilters.push_back({"ui/*", ReplacementOperation::Auto});
    // A last match that says Auto stands as the result: neither an earlier filter nor the default
    // replaces it.
    EXPECT_EQ(database.resolveOperation("ui/x.png", ReplacementOperation::Auto), ReplacementOperation::Auto);

    ReplacementDatabase plain;
    // With no filter to match, Auto becomes the default, Stream for the operation and Half for the
    // shift.
    EXPECT_EQ(plain.resolveOperation("a.png", ReplacementOperation::Auto), ReplacementOperation::Stream);
    EXPECT_EQ(plain.resolveShift("a.png", ReplacementShift::Auto), ReplacementShift::Half);
    plain.shiftFilters = {{"*.png", ReplacementShift::None}};
    ReplacementResolvedPathMap records;
    // Each resolved value starts out different from the one expected below and is followed by the
    // Auto it is resolved from. A pass that skipped a record, or started from the old resolved
    // value, would leave Preload in place of Stream.
    records[1] = {0, 1, "a.png", ReplacementOperation::Preload, ReplacementOperation::Auto, ReplacementShift::Half,
                  ReplacementShift::Auto};
    records[2] = {0, 2, "b.dds", ReplacementOperation::Preload, ReplacementOperation::Auto, ReplacementShift::None,
                  ReplacementShift::Auto};
    plain.resolveOperations(records);
    plain.resolveShifts(records);
    EXPECT_EQ(records[1].operation, ReplacementOperation::Stream);
    EXPECT_EQ(records[1].shift, ReplacementShift::None);
    EXPECT_EQ(records[2].shift, ReplacementShift::Half);
}

} // namespace
} // namespace wildcard_test
