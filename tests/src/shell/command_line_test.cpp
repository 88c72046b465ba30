// The command line: options, values, ROM paths and the errors that end the program.
#include <gtest/gtest.h>

#include "brelk/shell.hpp"
#include "test_support.hpp"

namespace command_line_test {
namespace {

// Tests the command line on two levels. The parser and path tests call the library in this process
// and compare the returned values, with no file or child process involved. The ProgramEntry tests
// start the real program in a fresh folder and judge it by its exit status and standard error.
// Both levels use tables whose rows run independently, with the arguments as trace text, so a
// failure names its row.
struct ParseCase {
    std::vector<std::string> arguments;
    uint64_t frames;
    uint32_t speed;
    bool console;
    std::string rom;
    std::string error_prefix;  // empty: no error
};

// The rows fix how values are consumed: "--frames --console" gives frames 0 and console false,
// because the option takes the next argument whatever it looks like. An option with no argument
// left is reported as unknown. Parsing ends at the first error but keeps what came before:
// "--frames 100 --bogus" yields 100, while "--bogus --frames 100" yields 0. Speed 0 becomes 1.
TEST(CommandLine, ParsesTheTableOfArgumentLists) {
    const ParseCase cases[] = {
        {{}, 0, 1, false, "", ""},
        {{"--frames", "300"}, 300, 1, false, "", ""},
        {{"--frames", "abc"}, 0, 1, false, "", ""},
        {{"--speed", "0"}, 0, 1, false, "", ""},
        {{"--speed", "1"}, 0, 1, false, "", ""},
        {{"--speed", "3"}, 0, 3, false, "", ""},
        {{"--console"}, 0, 1, true, "", ""},
        {{"--frames", "--console"}, 0, 1, false, "", ""},
        {{"a.z64", "b.z64"}, 0, 1, false, "b.z64", ""},
        {{"-x"}, 0, 1, false, "-x", ""},
        {{"r"}, 0, 1, false, "r", ""},
        {{"--frames"}, 0, 1, false, "", "Unknown option: --frames"},
        {{"--"}, 0, 1, false, "", "Unknown option: --\n"},
        {{"--bogus"}, 0, 1, false, "", "Unknown option: --bogus\nUsage: brelk.exe"},
        {{"--frames", "100", "--bogus"}, 100, 1, false, "", "Unknown option: --bogus"},
        {{"--bogus", "--frames", "100"}, 0, 1, false, "", "Unknown option: --bogus"},
        {{"--speed"}, 0, 1, false, "", "Unknown option: --speed"},
        {{"--data-dir"}, 0, 1, false, "", "Unknown option: --data-dir"},
    };
    for (const ParseCase& c : cases) {
        std::string joined;
        for (const std::string& a : c.arguments) joined += a + " ";
        SCOPED_TRACE(joined);
        const brelk::CommandLine line = brelk::parse_command_line(c.arguments);
        EXPECT_EQ(line.frames, c.frames);
        EXPECT_EQ(line.speed, c.speed);
        EXPECT_EQ(line.console, c.console);
        EXPECT_EQ(line.rom.string(), c.rom);
        // An empty prefix needs its own branch: rfind("", 0) returns 0 for whatever text it
        // searches, so the prefix check below would accept an unexpected error.
        if (c.error_prefix.empty()) {
            EXPECT_EQ(line.error, "");
        } else {
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test. The usage text after the first line stays free to change.
            EXPECT_EQ(line.error.rfind(c.error_prefix, 0), 0u) << line.error;
        }
    }
}

TEST(CommandLine, DataDirIsMadeAbsolute) {
    const brelk::CommandLine line = brelk::parse_command_line({"--data-dir", "some/where"});
    EXPECT_TRUE(line.data_dir.is_absolute());
    EXPECT_EQ(line.data_dir, std::filesystem::current_path() / "some/where");
}

TEST(DataFolder, FollowsOverrideThenAppdataThenCurrentFolder) {
    EXPECT_EQ(brelk::data_folder_for("/x/y", "/appdata"), std::filesystem::path("/x/y"));
    EXPECT_EQ(brelk::data_folder_for("", "/appdata"), std::filesystem::path("/appdata/BrelkZirera"));
    // An empty path stands for a missing application data folder.
    EXPECT_EQ(brelk::data_folder_for("", std::filesystem::path()), std::filesystem::current_path() / "BrelkZirera");
}

// A subfolder is allowed, but a name that is empty, absolute or climbs out gives no value.
// "a/../../b" enters one folder and leaves two, so it ends beside the logs folder.
TEST(DataFolder, FileNamesFromVariablesStayInsideTheirFolder) {
    const std::filesystem::path folder = "/data/logs";
    EXPECT_EQ(brelk::contained_file(folder, "trace.txt"), std::filesystem::path("/data/logs/trace.txt"));
    EXPECT_EQ(brelk::contained_file(folder, "sub/trace.txt"), std::filesystem::path("/data/logs/sub/trace.txt"));
    for (const char* refused : {"", "../trace.txt", "/etc/passwd", "a/../../b", ".."}) {
        EXPECT_FALSE(brelk::contained_file(folder, refused).has_value()) << refused;
    }
}

struct ProgramCase {
    std::string arguments;
    std::string expected_message;
    // The default lets a row leave this out and run with no extra variables.
    std::string environment = "";
};

// Smoke mode's fatal paths: a message box would block the child, so finishing proves there is none.
TEST(ProgramEntry, SmokeModeFatalPathsEndWithStatusOneAndTheMessage) {
    const std::filesystem::path folder = brelk_test::make_temp_folder();
    brelk_test::write_file(folder / "empty.z64", "");
    brelk_test::write_file(folder / "text.z64", "this is not a cartridge image at all");
    // "one.z64" is never created, so its row also shows that a later path replaces an earlier one
    // before a file is opened.
    const ProgramCase cases[] = {
        {"--data-dir data --frames 100", "No ROM stored yet. Run once as: brelk.exe path\\to\\rom.z64 (or .v64/.n64)"},
        {"--data-dir data --frames 100 --bogus", "Unknown option: --bogus"},
        {"--data-dir data --frames 100 empty.z64", "Could not open that file."},
        {"--data-dir data --frames 100 text.z64", "That file is not an N64 ROM."},
        {"--data-dir data --frames 100 one.z64 empty.z64", "Could not open that file."},
        // --frames without its count is no smoke run, so its message box would wait for a
        // person; without a display the box cannot open and the program ends at once.
        {"--data-dir data --frames", "Unknown option: --frames", "DISPLAY="},
        {"--frames 100 --data-dir data --", "Unknown option: --\n"},
    };
    for (const ProgramCase& c : cases) {
        SCOPED_TRACE(c.arguments);
        const brelk_test::RunResult result = brelk_test::run_program(folder, c.arguments, c.environment);
        EXPECT_EQ(result.status, 1);
        // Standard error carries log lines as well, so the message may stand anywhere in it.
        EXPECT_NE(result.err.find(c.expected_message), std::string::npos) << result.err;
    }
}

TEST(ProgramEntry, RejectedRomIsLoggedByPathAndOnlyTheLastPathIsChecked) {
    const std::filesystem::path folder = brelk_test::make_temp_folder();
    brelk_test::write_file(folder / "text.z64", "not a rom");
    const brelk_test::RunResult result = brelk_test::run_program(folder, "--data-dir data --frames 5 missing.z64 text.z64");
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("[brelk] ROM rejected: text.z64"), std::string::npos) << result.err;
    // The first path must leave no trace at all, not even a failed attempt to open it.
    EXPECT_EQ(result.err.find("missing.z64"), std::string::npos) << result.err;
}

} // namespace
} // namespace command_line_test
