// The pack database: reading tessera.json with its defaults, writing it, and the hash index.
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "textures/replacement_database.hpp"
#include "textures/replacement_map.hpp"
#include "tool_fixtures.hpp"

namespace replacement_database_test {
namespace {

using namespace Tessera;
using json = nlohmann::json;

// Parsing and conversion are separate steps, so the same helper serves both the tests that expect
// values and those that expect the conversion to throw.
ReplacementDatabase readDatabase(const char* text) { return json::parse(text).get<ReplacementDatabase>(); }

TEST(ReplacementDatabase, WrittenFileEqualsPythonsSortedFourSpaceDump) {
    ReplacementMap map;
    ReplacementDatabase& database = map.database;
    database.configuration.autoPath = ReplacementAutoPath::Rice;
    database.configuration.defaultOperation = ReplacementOperation::Preload;
    database.configuration.defaultShift = ReplacementShift::None;
    database.configuration.hashVersion = 4;
    // The three entries cover different writing rules: Auto is left out of an entry, set values
    // are written by name, and values outside the enums (9 and 7) come out as "preload" and
    // "none". configurationVersion is not set here, so the 3 in the expected text is the member's
    // default.
    database.textures = {
        {"tex/a.png", {"00000000deadbeef", "GAME#1234#0#2"}, ReplacementOperation::Auto, ReplacementShift::Auto},
        {"", {"0123456789abcdef", ""}, ReplacementOperation::Stall, ReplacementShift::Half},
        {"b.dds", {"", ""}, static_cast<ReplacementOperation>(9), static_cast<ReplacementShift>(7)},
    };
    database.operationFilters = {{"ui/*", ReplacementOperation::Stream}, {"*", ReplacementOperation::Auto}};
    database.shiftFilters = {{"bg/?.png", ReplacementShift::None}};
    database.extraFiles = {"readme.txt", "credits.txt"};

    fixtures::TemporaryFolder folder;
    const auto written = folder.path() / "tessera.json";
    {
        // Binary mode keeps newlines as written for the byte comparison below, and the enclosing
        // block closes the stream so that the whole file is on disk before jq reads it.
        std::ofstream stream(written, std::ios::binary);
        ASSERT_TRUE(map.saveDatabase(stream));
    }
    int status = 0;
    fixtures::run("jq -e . " + fixtures::quote(written.string()) + " >/dev/null", &status);
    EXPECT_EQ(status, 0) << "jq did not accept the file";

    // Python builds the expected bytes from the same data, which pins the key order, the indent,
    // the separators and the final newline. Unlike a texture entry, a filter keeps its operation
    // even when it is "auto".
    const char* script = R"PY(
import json, sys
data = {
    "configuration": {"configurationVersion": 3, "autoPath": "rice", "defaultOperation": "preload",
                      "defaultShift": "none", "hashVersion": 4},
    "textures": [
        {"path": "tex/a.png", "hashes": {"tessera": "00000000deadbeef", "rice": "GAME#1234#0#2"}},
        {"path": "", "hashes": {"tessera": "0123456789abcdef", "rice": ""}, "operation": "stall", "shift": "half"},
        {"path": "b.dds", "hashes": {"tessera": "", "rice": ""}, "operation": "preload", "shift": "none"},
    ],
    "operationFilters": [{"wildcard": "ui/*", "operation": "stream"}, {"wildcard": "*", "operation": "auto"}],
    "shiftFilters": [{"wildcard": "bg/?.png", "shift": "none"}],
    "extraFiles": ["readme.txt", "credits.txt"],
}
sys.stdout.write(json.dumps(data, indent=4, sort_keys=True) + "\n")
)PY";
    fixtures::writeFile(folder.path() / "expected.py", std::string(script));
    std::string expected = fixtures::run("python3 " + fixtures::quote((folder.path() / "expected.py").string()));
    std::vector<uint8_t> bytes = fixtures::readFile(written);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), expected);
}

// The default of a missing member depends on what else is there. With no configuration object the
// hash version is 5 and the shift Half; with an empty one they are 1 and None; once
// configurationVersion is 3, the shift is Half again but the hash version stays 1. So adding an
// empty configuration object to a file changes its meaning.
TEST(ReplacementDatabase, MissingMembersTakeTheirDefaults) {
    struct DefaultCase {
        const char* text;
        ReplacementOperation defaultOperation;
        ReplacementShift defaultShift;
        uint32_t hashVersion;
    };
    // The last two cases hold values of unexpected kinds. 7.9 and true pass where an integer is
    // wanted, while an operation or shift that is not a known name is not an error: "Stream" with
    // a capital reads as Preload and the number 1 as None.
    for (DefaultCase c : {
             DefaultCase{"{}", ReplacementOperation::Stream, ReplacementShift::Half, 5},
             DefaultCase{R"({"configuration": {}})", ReplacementOperation::Stream, ReplacementShift::None, 1},
             DefaultCase{R"({"configuration": {"configurationVersion": 3}})", ReplacementOperation::Stream,
                         ReplacementShift::Half, 1},
             DefaultCase{R"({"configuration": {"configurationVersion": 7.9, "hashVersion": true}})",
                         ReplacementOperation::Stream, ReplacementShift::Half, 1},
             DefaultCase{R"({"configuration": {"defaultOperation": "Stream", "defaultShift": 1}})",
                         ReplacementOperation::Preload, ReplacementShift::None, 1},
         }) {
        ReplacementDatabase database = readDatabase(c.text);
        EXPECT_EQ(database.configuration.autoPath, ReplacementAutoPath::Tessera) << c.text;
        EXPECT_EQ(database.configuration.defaultOperation, c.defaultOperation) << c.text;
        EXPECT_EQ(database.configuration.defaultShift, c.defaultShift) << c.text;
        EXPECT_EQ(database.configuration.hashVersion, c.hashVersion) << c.text;
        // The version in the file only selects defaults. After reading, the member is 3 even when
        // the text said 7.9 or nothing.
        EXPECT_EQ(database.configuration.configurationVersion, 3u) << c.text;
        EXPECT_TRUE(database.textures.empty());
    }
    // A file without a version reads as shift None but is written back as version 3, where a
    // missing shift would mean Half. The shift therefore has to be written out for the meaning to
    // survive a round trip.
    json written = readDatabase(R"({"configuration": {}})");
    EXPECT_EQ(written["configuration"]["configurationVersion"], 3);
    EXPECT_EQ(written["configuration"]["defaultShift"], "none");
}

// The old key tesserav1 is used only when tessera is absent; with both present, tessera wins. A
// missing operation or shift gives Auto, whereas an unknown one gives Preload or None, as in the
// configuration.
TEST(ReplacementDatabase, EntriesReadOldHashKeysAndWriteOnlyWhatIsSet) {
    ReplacementDatabase database = readDatabase(R"({"textures": [
        {"hashes": {"tesserav1": "abc"}},
        {"hashes": {"tesserav1": "old", "tessera": "new"}, "operation": "Stream", "shift": 1},
        {"path": "x.png", "operation": "stall", "shift": "half"}
    ]})");
    ASSERT_EQ(database.textures.size(), 3u);
    EXPECT_EQ(database.textures[0].hashes.tessera, "abc");
    EXPECT_EQ(database.textures[0].operation, ReplacementOperation::Auto);
    EXPECT_EQ(database.textures[0].shift, ReplacementShift::Auto);
    EXPECT_EQ(database.textures[1].hashes.tessera, "new");
    EXPECT_EQ(database.textures[1].operation, ReplacementOperation::Preload);
    EXPECT_EQ(database.textures[1].shift, ReplacementShift::None);
    EXPECT_EQ(database.textures[2].operation, ReplacementOperation::Stall);

    // Writing turns the old key into tessera, adds the path and rice members as empty strings
    // although the input had neither, and omits the Auto operation and shift.
    json written = database;
    EXPECT_EQ(written["textures"][0], json::parse(R"({"path": "", "hashes": {"rice": "", "tessera": "abc"}})"));
}

// The raw string holds JSON escapes, so each double backslash is one backslash in the value. Only
// the slashes change; the letter case stays. A filter without an operation gets Stream and one
// without a shift gets Half, not the Auto that texture entries get.
TEST(ReplacementDatabase, FilterWildcardsTakeForwardSlashes) {
    ReplacementDatabase database = readDatabase(R"({
        "operationFilters": [{"wildcard": "Tex\\UI\\*.PNG"}, {"operation": "stall"}],
        "shiftFilters": [{"wildcard": "a\\b"}]})");
    ASSERT_EQ(database.operationFilters.size(), 2u);
    EXPECT_EQ(database.operationFilters[0].wildcard, "Tex/UI/*.PNG");
    EXPECT_EQ(database.operationFilters[0].operation, ReplacementOperation::Stream);
    EXPECT_EQ(database.operationFilters[1].wildcard, "");
    EXPECT_EQ(database.shiftFilters[0].wildcard, "a/b");
    EXPECT_EQ(database.shiftFilters[0].shift, ReplacementShift::Half);
}

TEST(ReplacementDatabase, WrongTypesRaiseTheLibrarysErrors) {
    // Each text is valid JSON, so the exception comes from the conversion and not from the parser.
    // A null configuration throws, although a missing one takes defaults.
    for (const char* text : {
             "[]",
             R"({"configuration": 3})",
             R"({"configuration": null})",
             R"({"configuration": {"hashVersion": "5"}})",
             R"({"textures": {}})",
             R"({"textures": [3]})",
             R"({"textures": [{"path": 3}]})",
             R"({"textures": [{"hashes": []}]})",
             R"({"textures": [{"hashes": {"tessera": 5}}]})",
             R"({"operationFilters": [{"wildcard": 1}]})",
             R"({"extraFiles": [1]})",
             R"({"extraFiles": "a"})",
         }) {
        EXPECT_THROW(readDatabase(text), json::exception) << text;
    }
}

// The index is keyed by the hash's value, not its text: "1f" and "000000000000001F" are both 31,
// and the later entry, index 1, takes the key. An entry read without a hash gets no key at all.
TEST(ReplacementDatabase, HashIndexPointsAtTheLastEntryOfAHash) {
    ReplacementDatabase database = readDatabase(R"({"textures": [
        {"path": "first.png", "hashes": {"tessera": "1f"}},
        {"path": "second.png", "hashes": {"tessera": "000000000000001F"}},
        {"path": "unhashed.png"}
    ]})");
    EXPECT_EQ(database.hashIndex.at(31), 1u);
    EXPECT_EQ(database.hashIndex.count(0), 0u);
    EXPECT_EQ(database.getReplacement(31).path, "second.png");
    // An unknown hash is no error; the result is an entry with an empty path and Auto.
    EXPECT_EQ(database.getReplacement(32).path, "");
    EXPECT_EQ(database.getReplacement(32).operation, ReplacementOperation::Auto);
    ReplacementTexture update{"third.png", {"0x1f", ""}, ReplacementOperation::Stall, ReplacementShift::None};
    // "0x1f" is 31 again, so the entry at index 1 is overwritten in place and its index returned.
    // A hash with no key yet is appended instead.
    EXPECT_EQ(database.addReplacement(update), 1u);
    EXPECT_EQ(database.textures[1].path, "third.png");
    // An empty hash converts to 0. Unlike reading, addReplacement does index it, so the new entry
    // at index 3 is found under key 0.
    EXPECT_EQ(database.addReplacement({"new.png", {"", ""}, {}, {}}), 3u);
    EXPECT_EQ(database.hashIndex.at(0), 3u);
}

// Text to hash is lenient: leading blanks and 0x are skipped, reading stops at the first character
// that is not a hex digit, no digits give 0, and more than 64 bits give the largest value. The
// other direction has one form, 16 lower-case digits padded with zeros.
TEST(ReplacementDatabase, HashTextConversions) {
    EXPECT_EQ(ReplacementDatabase::hashToString(31), "000000000000001f");
    struct TextCase {
        const char* text;
        uint64_t value;
    };
    for (TextCase c : {TextCase{"000000000000001F", 31}, TextCase{"0x1f", 31}, TextCase{"  1fzz", 31},
                       TextCase{"", 0}, TextCase{"xyz", 0}, TextCase{"1ffffffffffffffff", UINT64_MAX}}) {
        EXPECT_EQ(ReplacementDatabase::stringToHash(c.text), c.value) << c.text;
    }
}

} // namespace
} // namespace replacement_database_test
