// controls.json: normalising documents, the written layout, and what survives bad files.
#include <cstdio>

#include "input_test_support.hpp"
#include "platform/file_faults.hpp"

namespace controls_test {
namespace {

using input_test::InputTest;
using nlohmann::json;
using testing::HasSubstr;

// Runs one document through apply_controls and returns what came out. Stderr is captured only
// around that call, so the messages belong to this document alone, and they are dropped when no
// string is passed. A caller must not have its own stderr capture open, as googletest allows one
// at a time. The text has to be valid JSON, since json::parse throws on anything else.
json normalised(const std::string& text, std::string* messages = nullptr) {
    testing::internal::CaptureStderr();
    const json result = brelk::input::apply_controls(json::parse(text));
    const std::string err = testing::internal::GetCapturedStderr();
    if (messages != nullptr) *messages = err;
    return result;
}

// Each row is normalised on its own, so a key it leaves out shows its default. Numbers out of
// range are limited (port 9 gives 4, deadzone 80 gives 50) and fractions are cut (12.9 gives 12),
// while a value of the wrong type falls back to the default: "20" and true both give 15.
TEST_F(InputTest, DocumentsNormaliseByTheRulesOfEachKey) {
    struct Case {
        const char* document;
        const char* pointer;   // JSON pointer into the result
        const char* expected;  // compact JSON of the value there
        const char* message;   // a line that must be printed, or empty
    };
    // Bindings are filtered before they are counted: in ["x", 5, "return", "F1"] the 5 is dropped,
    // X and Return fill the two places, and F1 brings the message. An empty list is kept as "no
    // bindings", whereas a missing key, null or a section of the wrong type brings the default
    // bindings back.
    const Case cases[] = {
        {R"({})", "/keyboard_port", "1", "[brelk] controls: keyboard on port 1, deadzone 15%"},
        {R"({"keyboard_port": 0})", "/keyboard_port", "0", "[brelk] controls: keyboard on no port, deadzone 15%"},
        {R"({"keyboard_port": 9})", "/keyboard_port", "4", ""},
        {R"({"deadzone": 80})", "/deadzone", "50", ""},
        {R"({"deadzone": -3})", "/deadzone", "0", ""},
        {R"({"deadzone": 12.9})", "/deadzone", "12", ""},
        {R"({"deadzone": "20"})", "/deadzone", "15", ""},
        {R"({"deadzone": true})", "/deadzone", "15", ""},
        // Limited while a double: no conversion overflow.
        {R"({"deadzone": 1e300})", "/deadzone", "50", "deadzone 50%"},
        {R"({"deadzone": -1e300})", "/deadzone", "0", ""},
        {R"({"keyboard": {"A": []}})", "/keyboard/A", "[]", ""},
        {R"({"keyboard": {"A": []}})", "/keyboard/B", R"(["C"])", ""},
        {R"({"keyboard": {"A": ["x", 5, "return", "F1"]}})", "/keyboard/A", R"(["X","Return"])",
         "[brelk] controls: keyboard A has more than 2 bindings; using the first 2"},
        {R"({"keyboard": {"A": ["NoSuchKey"]}})", "/keyboard/A", "[]",
         "[brelk] controls: keyboard A: unknown key \"NoSuchKey\""},
        {R"({"keyboard": "none"})", "/keyboard/Z", R"(["Z","Left Shift"])", ""},
        {R"({"gamepad": {"Stick-Up": ["lefty"]}})", "/gamepad/Stick-Up", R"(["lefty+"])", ""},
        {R"({"gamepad": {"Stick-Up": ["LEFTY-"]}})", "/gamepad/Stick-Up", R"(["lefty-"])", ""},
        {R"({"gamepad": {"Z": ["lefttrigger-"]}})", "/gamepad/Z", R"(["lefttrigger"])", ""},
        {R"({"gamepad": {"A": ["B", "dpleft"]}})", "/gamepad/A", R"(["b","dpleft"])", ""},
        {R"({"gamepad": {"A": ["wheel"]}})", "/gamepad/A", "[]", "[brelk] controls: gamepad A: unknown input \"wheel\""},
        {R"({"gamepad": {"C-Down": null}})", "/gamepad/C-Down", R"(["righty+","b"])", ""},
        {R"({"pads": ["Controller", 3]})", "/pads", R"(["Controller","","",""])", ""},
        {R"({"pads": "Controller"})", "/pads", R"(["","","",""])", ""},
        {R"({"extra": 1})", "", R"(["deadzone","gamepad","keyboard","keyboard_port","pads"])", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.document);
        std::string messages;
        const json result = normalised(c.document, &messages);
        // An empty JSON pointer would mean the whole document, so that row compares the key names
        // instead. They come out in alphabetical order because nlohmann::json keeps objects
        // sorted, and the unknown "extra" must be gone.
        if (std::string(c.pointer).empty()) {
            json keys = json::array();
            for (const auto& item : result.items()) keys.push_back(item.key());
            EXPECT_EQ(keys.dump(), c.expected);
        } else {
            // Comparing the dumped text also checks the type, as 12 and 12.0 print differently.
            // at() throws for a missing key, so an absent value cannot pass as null.
            EXPECT_EQ(result.at(json::json_pointer(c.pointer)).dump(), c.expected);
        }
        // An empty message means that the output is not checked, not that nothing may be printed.
        if (c.message[0] != '\0') {
            EXPECT_THAT(messages, HasSubstr(c.message));
        }
    }
}

TEST_F(InputTest, WrittenNamesAreSdlsOwnNamesForWhatWasRead) {
    // SDL's name functions are the oracle: a key is written as the name of its scancode, a
    // controller input as SDL's string for its button or axis.
    const char* keys[] = {"return", "left shift", "KEYPAD ENTER", "f12", "Space", "backspace", "Right Ctrl", "`"};
    for (const char* key : keys) {
        SCOPED_TRACE(key);
        // The nested braces build an object holding a one-element list, such as
        // {"keyboard":{"A":["return"]}}.
        const json result = normalised(json({{"keyboard", {{"A", {key}}}}}).dump());
        const SDL_Scancode scancode = SDL_GetScancodeFromName(key);
        // Without this stop, a name SDL does not know would be compared with the empty name SDL
        // gives for an unknown scancode.
        ASSERT_NE(scancode, SDL_SCANCODE_UNKNOWN);
        EXPECT_EQ(result["keyboard"]["A"], json::array({SDL_GetScancodeName(scancode)}));
    }
    const char* buttons[] = {"A", "back", "GUIDE", "leftstick", "dpright", "misc1", "touchpad", "paddle2"};
    for (const char* button : buttons) {
        SCOPED_TRACE(button);
        const json result = normalised(json({{"gamepad", {{"B", {button}}}}}).dump());
        // SDL ignores case in this lookup, so "GUIDE" is found and the expected text is SDL's own
        // lower-case spelling.
        const SDL_GameControllerButton index = SDL_GameControllerGetButtonFromString(button);
        ASSERT_NE(index, SDL_CONTROLLER_BUTTON_INVALID);
        EXPECT_EQ(result["gamepad"]["B"], json::array({SDL_GameControllerGetStringForButton(index)}));
    }
    // A stick axis is written with its direction, and plus is taken when none is given: "RightY"
    // becomes "righty+". A trigger moves one way only, so the sign of "righttrigger+" is dropped.
    const std::pair<const char*, std::string> axes[] = {
        {"leftx-", std::string(SDL_GameControllerGetStringForAxis(SDL_CONTROLLER_AXIS_LEFTX)) + "-"},
        {"RightY", std::string(SDL_GameControllerGetStringForAxis(SDL_CONTROLLER_AXIS_RIGHTY)) + "+"},
        {"righttrigger+", SDL_GameControllerGetStringForAxis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT)},
    };
    for (const auto& [axis, written] : axes) {
        SCOPED_TRACE(axis);
        const json result = normalised(json({{"gamepad", {{"B", {axis}}}}}).dump());
        EXPECT_EQ(result["gamepad"]["B"], json::array({written}));
    }
}

// The data folder starts without a controls.json, so loading has to create it. The two text checks
// cover what parsing cannot show: the indentation, no space between bindings, no comma after the
// last entry and the closing newline.
TEST_F(InputTest, MissingFileGivesTheDefaultsAndACompleteFile) {
    testing::internal::CaptureStderr();
    brelk::input::load_controls();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_THAT(err, HasSubstr("[brelk] controls: keyboard on port 1, deadzone 15%"));
    const std::string text = input_test::read_file(folder / "controls.json");
    const json written = json::parse(text);
    EXPECT_EQ(written, brelk::input::default_controls());
    EXPECT_THAT(text, HasSubstr("        \"Z\": [\"Z\",\"Left Shift\"],\n"));
    EXPECT_THAT(text, HasSubstr("        \"Stick-Right\": [\"leftx+\"]\n    }\n}\n"));
}

TEST_F(InputTest, WrittenFileHasTheFixedLayout) {
    brelk::input::load_controls();
    // The expected text is put together by hand because the file keeps its own key order, with
    // keyboard_port first, where dumping the json object would sort the keys.
    std::string expected = "{\n    \"keyboard_port\": 1,\n    \"deadzone\": 15,\n    \"pads\": [\"\",\"\",\"\",\"\"],\n";
    const json defaults = brelk::input::default_controls();
    for (const char* section : {"keyboard", "gamepad"}) {
        expected += std::string("    \"") + section + "\": {\n";
        for (int i = 0; i < brelk::input::input_count(); ++i) {
            // Within a section the entries follow the index of the input table, not the alphabet.
            const char* name = brelk::input::input_name(i);
            expected += std::string("        \"") + name + "\": " + defaults[section][name].dump();
            // With 18 inputs, the entry at index 17 is the one that gets no comma.
            expected += i + 1 < brelk::input::input_count() ? ",\n" : "\n";
        }
        expected += std::string("    }") + (std::string(section) == "keyboard" ? ",\n" : "\n");
    }
    expected += "}\n";
    EXPECT_EQ(input_test::read_file(folder / "controls.json"), expected);
}

TEST_F(InputTest, PadTextThatIsNotUtf8IsWrittenWithReplacementCharacters) {
    brelk::input::load_controls();
    json document = brelk::input::get_controls();
    // The bytes FF and FE never occur in UTF-8, and nlohmann's dump throws on such text unless
    // told to replace it.
    document["pads"][1] = std::string("Pad \xff\xfe");
    EXPECT_NO_THROW(brelk::input::set_controls(document));
    const json written = json::parse(input_test::read_file(folder / "controls.json"));
    // Each bad byte gets its own replacement character, EF BF BD, so two bytes give two of them.
    EXPECT_EQ(written["pads"][1], "Pad \xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST_F(InputTest, BrokenFilesAreReplacedByTheDefaultsAndKeptAsBackup) {
    // Cut-off text and comments fail to parse. A list, a string and null are valid JSON but not
    // objects, and they are handled and reported in the same way.
    const char* broken[] = {"{ \"deadzone\": ", "[1, 2]", "\"text\"", "null", "{\n// comment\n\"deadzone\": 20}"};
    for (const char* text : broken) {
        SCOPED_TRACE(text);
        input_test::write_file(folder / "controls.json", text);
        testing::internal::CaptureStderr();
        brelk::input::load_controls();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_THAT(err, HasSubstr("controls.json is not valid JSON, using the defaults"));
        EXPECT_EQ(json::parse(input_test::read_file(folder / "controls.json")), brelk::input::default_controls());
        // The backup must hold this pass's text, so a .bak left by the pass before has to be
        // overwritten.
        EXPECT_EQ(input_test::read_file(folder / "controls.json.bak"), text);
    }
}

TEST_F(InputTest, FileThatExistsButCannotBeReadIsLeftAsItIs) {
    // A folder in the file's place can be neither read nor replaced.
    std::filesystem::create_directory(folder / "controls.json");
    input_test::write_file(folder / "controls.json" / "inside.txt", "kept");
    testing::internal::CaptureStderr();
    brelk::input::load_controls();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_THAT(err, HasSubstr("could not read"));
    EXPECT_THAT(err, HasSubstr("[brelk] controls: keyboard on port 1, deadzone 15%"));
    // The file inside shows that the folder was neither emptied nor moved aside. Unlike broken
    // text, an unreadable file gets no backup, and the defaults apply in memory only.
    EXPECT_EQ(input_test::read_file(folder / "controls.json" / "inside.txt"), "kept");
    EXPECT_FALSE(std::filesystem::exists(folder / "controls.json.bak"));
    EXPECT_EQ(brelk::input::get_controls(), brelk::input::default_controls());
}

TEST_F(InputTest, FailedWriteIsReportedAndKeepsTheOldFileAndTheSettings) {
    brelk::input::load_controls();
    const std::string before = input_test::read_file(folder / "controls.json");
    namespace faults = platform::file_faults;
    // Each step of the file write fails in turn. No pass manages to replace the file, so the text
    // read before the loop stays the right comparison for all four.
    for (const faults::Call call : {faults::Call::Create, faults::Call::Write, faults::Call::Flush, faults::Call::Rename}) {
        SCOPED_TRACE(static_cast<int>(call));
        faults::arm({.call = call, .occurrence = 1, .error = std::errc::no_space_on_device});
        testing::internal::CaptureStderr();
        brelk::input::set_controls(json::parse(R"({"deadzone": 30})"));
        const std::string err = testing::internal::GetCapturedStderr();
        // Shows that the save reached the armed call, so the message below stems from that
        // failure. It is asked before disarm, which ends the fault ahead of the files being read
        // back.
        EXPECT_TRUE(faults::fired());
        faults::disarm();
        EXPECT_THAT(err, HasSubstr("[brelk] controls: could not write"));
        EXPECT_EQ(input_test::read_file(folder / "controls.json"), before);
        // The new deadzone is in force although it could not be saved.
        EXPECT_EQ(brelk::input::get_controls()["deadzone"], 30);
        // The temporary file must be gone even when the rename fails, by which time it has been
        // written in full.
        EXPECT_FALSE(std::filesystem::exists(folder / "controls.json.temp"));
    }
}

TEST_F(InputTest, DefaultControlsRestoreEveryKeyAndTheTable) {
    brelk::input::load_controls();
    // Every key is moved off its default first, so default_controls would be caught returning the
    // current settings.
    brelk::input::set_controls(json::parse(R"({"keyboard_port": 3, "deadzone": 40, "pads": ["a","b","c","d"],
                                              "keyboard": {"A": []}, "gamepad": {"B": ["y"]}})"));
    const json defaults = brelk::input::default_controls();
    EXPECT_EQ(defaults["keyboard_port"], 1);
    EXPECT_EQ(defaults["deadzone"], 15);
    EXPECT_EQ(defaults["pads"], json::array({"", "", "", ""}));
    EXPECT_EQ(defaults["keyboard"]["A"], json::array({"X"}));
    EXPECT_EQ(defaults["gamepad"]["R"], json::array({"rightshoulder", "righttrigger"}));
    EXPECT_EQ(defaults["gamepad"]["Stick-Left"], json::array({"leftx-"}));
    // Normalising the defaults must change nothing; otherwise restoring them would give something
    // other than what was asked for.
    EXPECT_EQ(brelk::input::apply_controls(defaults), defaults);
    EXPECT_EQ(brelk::input::input_count(), 18);
    EXPECT_EQ(brelk::input::max_bindings(), 2);
    // These rows are checked by number, so adding or reordering inputs ahead of them makes the
    // checks fail.
    EXPECT_STREQ(brelk::input::input_name(6), "C-Up");
    EXPECT_EQ(brelk::input::input_row(13).mask, 0x0100);
    EXPECT_EQ(brelk::input::input_row(15).direction, 1);
}

} // namespace
} // namespace controls_test
