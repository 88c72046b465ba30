// Typed configuration: reading, normalising and writing files, enum keys, mod files and
// option dependencies.
#include <gtest/gtest.h>

#include <functional>

#include "platform/file.hpp"
#include "platform/file_faults.hpp"
#include "platform/text.hpp"
#include "runtime_fakes.hpp"
#include "zirera/config.hpp"
#include "zirera/runtime_state.hpp"
#include "zirera/safe_file.hpp"

namespace config_test {
namespace {

using nlohmann::json;
using zirera::config::Config;
using zirera::config::ConfigValue;
using zirera::config::EnumOption;
using zirera_test::read_file;
using zirera_test::write_file;

// Shared by the options and the lookup tests; the latter compare pointers to these elements, so
// the list must not be rebuilt between lookup and check.
const std::vector<EnumOption> window_modes = {{0, "Windowed", "Windowed"}, {1, "Fullscreen", "Fullscreen"}};

// A section like the frontend's: one option of each type.
void add_graphics_options(Config& config) {
    // The order matters: dependencies name options by position, so window_mode is 0, downsampling
    // 1, volume 2, driver 3 and vsync 4. New options belong at the end.
    config.add_enum_option("window_mode", "Window mode", "", window_modes, 0);
    // Range 1 to 4, written without decimals, default 1. The volume below has the range 0 to 1,
    // one decimal and the default 0.5.
    config.add_number_option("downsampling", "Downsampling", "", 1, 4, 1, 0, false, 1);
    config.add_number_option("volume", "Volume", "", 0, 1, 0.1, 1, true, 0.5);
    config.add_string_option("driver", "Driver", "", "auto");
    config.add_bool_option("vsync", "VSync", "", true);
}

// Gives each test a scratch folder as the app folder. The test framework builds a new fixture per
// test, so the tests do not share files through it.
class ConfigFile : public ::testing::Test {
protected:
    // Has to happen before a test loads or saves, because configs find their files through the app
    // folder.
    void SetUp() override { zirera::set_app_folder_path(folder.path()); }

    std::filesystem::path file(const char* name) const { return folder.path() / name; }
    // For checks of content where spacing does not matter; tests about the exact form of a file
    // compare its text instead.
    json read_json(const std::filesystem::path& path) const { return json::parse(read_file(path)); }

    // A member, so it exists before SetUp reads its path and stays until the test has finished.
    zirera_test::ScratchFolder folder;
};

TEST_F(ConfigFile, FirstRunWritesEveryDefault) {
    Config config{"Graphics", "graphics"};
    add_graphics_options(config);
    // Without a file the load still succeeds; it takes the defaults and writes them out at once.
    ASSERT_TRUE(config.load_config());
    EXPECT_TRUE(config.loaded);
    EXPECT_EQ(read_json(file("graphics.json")),
              (json{{"window_mode", "Windowed"}, {"downsampling", 1}, {"volume", 0.5}, {"driver", "auto"},
                    {"vsync", true}}));
}

TEST_F(ConfigFile, FileIsWrittenSortedWithFourSpaces) {
    Config config{"Graphics", "graphics"};
    // Added in reverse alphabetical order, so the sorted result cannot be an accident of insertion
    // order.
    config.add_bool_option("zeta", "", "", true);
    config.add_bool_option("alpha", "", "", false);
    ASSERT_TRUE(config.save_config());
    EXPECT_EQ(read_file(file("graphics.json")), "{\n    \"alpha\": false,\n    \"zeta\": true\n}");
}

// Loads a file holding a single option, once per value, and checks what the option becomes: a
// usable value is taken, a number is moved into its range, and a value of the wrong type gives the
// default.
TEST_F(ConfigFile, ValuesAreReadByType) {
    struct Case {
        const char* name;
        json member;        // the file's value for the option
        ConfigValue value;  // what the option then holds
    };
    // Keys match in any case. The number 1 would be the value of Fullscreen, yet it gives the
    // default 0, because the file must name the key.
    const Case window_cases[] = {
        {"exact key", "Fullscreen", uint32_t{1}},
        {"upper case key", "FULLSCREEN", uint32_t{1}},
        {"lower case key", "windowed", uint32_t{0}},
        {"unknown key", "Borderless", uint32_t{0}},
        {"number instead of key", 1, uint32_t{0}},
    };
    // Out of range numbers go to the nearest limit: 10 becomes 4 and -3 becomes 1. The fraction
    // 2.9 stays although the option has no decimals, since precision is applied only when writing.
    // The text "3" is not converted and gives the default 1.
    const Case downsampling_cases[] = {
        {"in range", 3, 3.0},
        {"above range", 10, 4.0},
        {"below range", -3, 1.0},
        {"fraction", 2.9, 2.9},
        {"unsigned", json(std::uint64_t{4}), 4.0},
        {"string", "3", 1.0},
    };
    // The default is true, so a loose conversion of "false" or 0 to a boolean would show up as
    // false.
    const Case vsync_cases[] = {
        {"boolean", false, false},
        {"string", "false", true},
        {"number", 0, true},
    };
    // The second parameter is generic because the three tables differ in length and each is passed
    // as an array.
    auto check = [&](const char* option, const auto& cases) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(option) + ": " + c.name);
            write_file(file("graphics.json"), json{{option, c.member}}.dump());
            // A new config in each pass, so its value comes from the file just written and not
            // from the previous case.
            Config config{"Graphics", "graphics"};
            add_graphics_options(config);
            ASSERT_TRUE(config.load_config());
            EXPECT_EQ(config.get_option_value(option), c.value);
        }
    };
    check("window_mode", window_cases);
    check("downsampling", downsampling_cases);
    check("vsync", vsync_cases);
}

TEST_F(ConfigFile, MissingOptionTakesDefaultWhileOthersAreRead) {
    // Two of the five options are present and both differ from their defaults, which tells a value
    // that was read from one that was filled in.
    write_file(file("graphics.json"), R"({"window_mode": "Fullscreen", "driver": "vulkan"})");
    Config config{"Graphics", "graphics"};
    add_graphics_options(config);
    ASSERT_TRUE(config.load_config());
    EXPECT_EQ(config.get_option_value("window_mode"), ConfigValue{uint32_t{1}});
    EXPECT_EQ(config.get_option_value("driver"), ConfigValue{std::string{"vulkan"}});
    EXPECT_EQ(config.get_option_value("vsync"), ConfigValue{true});
    EXPECT_EQ(config.get_option_value("downsampling"), ConfigValue{1.0});
}

TEST_F(ConfigFile, LoadNormalisesFileToSchema) {
    write_file(file("graphics.json"),
               R"({"window_mode": "FULLSCREEN", "downsampling": 9.7, "volume": 2, "stale": 1, "vsync": "yes"})");
    Config config{"Graphics", "graphics"};
    add_graphics_options(config);
    ASSERT_TRUE(config.load_config());
    // Compared as text, so key order, indentation and number form count. The key gets its proper
    // spelling, 9.7 is limited to 4 and written as an integer, 2 is limited to 1.0, the unknown
    // "stale" disappears, the missing driver appears with its default, and "yes" is not a boolean,
    // so vsync becomes true.
    EXPECT_EQ(read_file(file("graphics.json")),
              json({{"window_mode", "Fullscreen"}, {"downsampling", 4}, {"volume", 1.0}, {"driver", "auto"},
                    {"vsync", true}})
                  .dump(4));
}

TEST_F(ConfigFile, NormalisedFileIsNotRewritten) {
    Config config{"Graphics", "graphics"};
    add_graphics_options(config);
    // The first save has no earlier file to keep, so it leaves no backup.
    ASSERT_TRUE(config.save_config());
    ASSERT_TRUE(config.load_config());
    // A second write would have kept the previous file as a backup; its absence shows that the
    // load found the file already in its final form.
    EXPECT_FALSE(std::filesystem::exists(file("graphics.json.bak")));
}

// The saves a load makes itself (defaults on a first run, the normalised form of an old file)
// can fail too: the failure is logged with the file and the error, the values still load, the old
// file stays and no temporary file is left.
TEST_F(ConfigFile, FailedSaveDuringLoadIsLoggedAndKeepsTheOldFile) {
    namespace faults = platform::file_faults;
    struct Case {
        const char* name;
        const char* before;  // nullptr: no file
        // The file operation that fails, so that each stage of a save is covered: creating,
        // writing and renaming.
        faults::Call call;
        ConfigValue driver;
    };
    const Case cases[] = {
        {"defaults of a first run", nullptr, faults::Call::Create, std::string{"auto"}},
        {"normalised form", R"({"driver": "old", "stale": 1})", faults::Call::Write, std::string{"old"}},
        {"normalised form", R"({"driver": "old", "stale": 1})", faults::Call::Rename, std::string{"old"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case left, since a leftover backup would be read in place of
        // the defaults.
        std::filesystem::remove(file("graphics.json"));
        std::filesystem::remove(file("graphics.json.bak"));
        if (c.before) write_file(file("graphics.json"), c.before);
        Config config{"Graphics", "graphics"};
        add_graphics_options(config);
        // Armed directly before the load, so the first matching operation is one made by the load
        // itself.
        faults::arm({.call = c.call, .occurrence = 1, .error = std::errc::no_space_on_device});
        testing::internal::CaptureStderr();
        // A failed save does not fail the load, because the values themselves were read.
        EXPECT_TRUE(config.load_config());
        const std::string log = testing::internal::GetCapturedStderr();
        // Shows that the failure really happened; without this the case could pass although the
        // load never tried to save.
        EXPECT_TRUE(faults::fired());
        faults::disarm();
        EXPECT_NE(log.find("Could not save " + platform::printable_path(file("graphics.json")) + ": "),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find(platform::error_text(std::make_error_code(std::errc::no_space_on_device))),
                  std::string::npos)
            << log;
        EXPECT_EQ(config.get_option_value("driver"), c.driver);
        // With an old file it must still be there; on a first run no partly created file may
        // remain.
        EXPECT_EQ(std::filesystem::exists(file("graphics.json")), c.before != nullptr);
        if (c.before) {
            EXPECT_EQ(read_file(file("graphics.json")), c.before);
        }
        EXPECT_FALSE(std::filesystem::exists(zirera::temp_path_of(file("graphics.json"))));
        EXPECT_FALSE(std::filesystem::exists(zirera::temp_path_of(file("graphics.json.bak"))));
    }
}

TEST_F(ConfigFile, NumberIsWrittenByPrecision) {
    struct Case {
        int32_t precision;
        double value;
        json written;
    };
    // Without decimals the value is cut towards zero, so 2.9 gives 2 and -2.9 gives -2, and then
    // held within the 32-bit integer range: 1e12 becomes 2147483647. With one decimal 2.9 is
    // written unchanged.
    const Case cases[] = {
        {0, 2.9, 2},
        {0, -2.9, -2},
        {1, 2.9, 2.9},
        {0, 1e12, 2147483647},
        {0, -1e12, -2147483648LL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        Config config{"Sound", "sound"};
        // The range of 1e13 either way is wider than the test values, so the option's own limits
        // do not take part and only the writing rule is seen.
        config.add_number_option("n", "", "", -1e13, 1e13, 1, c.precision, false, 0);
        config.set_option_value("n", c.value);
        json document = config.to_json();
        // The printed forms are compared because the JSON library treats 2 and 2.0 as equal, which
        // would hide a number written with decimals.
        EXPECT_EQ(document["n"].dump(), c.written.dump());
    }
}

// The setter shares the range rule with loading, but a value of the wrong type is dropped and the
// current value stays, where loading would use the default.
TEST_F(ConfigFile, SetValueClampsAndIgnoresWrongTypesAndUnknownIds) {
    Config config{"Graphics", "graphics"};
    add_graphics_options(config);
    config.set_option_value("downsampling", 8.0);
    EXPECT_EQ(config.get_option_value("downsampling"), ConfigValue{4.0});
    config.set_option_value("downsampling", std::string{"3"});
    // Still the limited 4, neither the text's 3 nor the default 1.
    EXPECT_EQ(config.get_option_value("downsampling"), ConfigValue{4.0});
    config.set_option_value("missing", true);
    // Setting an unknown id does not create it, and asking for it gives an empty value.
    EXPECT_EQ(config.get_option_value("missing"), ConfigValue{});
}

TEST_F(ConfigFile, UnusableFileFallsBackToBackupThenToDefaults) {
    struct Case {
        const char* name;
        const char* main;    // nullptr: no file
        const char* backup;  // nullptr: no file
        ConfigValue driver;
    };
    // The file is tried first, then its backup, then the defaults. A file that parses but holds an
    // array counts as unusable too, because options need an object.
    const Case cases[] = {
        {"main does not parse", "{\"driver\": ", R"({"driver": "from backup"})", std::string{"from backup"}},
        {"main is an array", R"(["driver"])", R"({"driver": "from backup"})", std::string{"from backup"}},
        {"main missing", nullptr, R"({"driver": "from backup"})", std::string{"from backup"}},
        {"neither parses", "{", "[1,", std::string{"auto"}},
        {"main parses", R"({"driver": "main"})", R"({"driver": "from backup"})", std::string{"main"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both files go, because each load here writes one or both of them and the next case must
        // start from its own pair.
        std::filesystem::remove(file("graphics.json"));
        std::filesystem::remove(file("graphics.json.bak"));
        if (c.main) write_file(file("graphics.json"), c.main);
        if (c.backup) write_file(file("graphics.json.bak"), c.backup);
        Config config{"Graphics", "graphics"};
        add_graphics_options(config);
        ASSERT_TRUE(config.load_config());
        EXPECT_EQ(config.get_option_value("driver"), c.driver);
        // Whatever was read, the file is now a normalised, readable one.
        EXPECT_EQ(read_json(file("graphics.json")), config.to_json());
    }
}

// Counts the places where a text occurs, moving on by one character after each hit, so overlapping
// hits would count separately.
std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// An unreadable file is named once, kept as <file>.unreadable, and the good backup is not
// overwritten by the normalising save that follows.
TEST_F(ConfigFile, UnreadableFileIsNamedOnceAndKeptAsideAndTheBackupSurvives) {
    // 100000 nested arrays, properly closed, so the depth is the only thing wrong with it; the
    // limit named in the message is 64.
    const std::string deep = "{\"vsync\": " + std::string(100000, '[') + std::string(100000, ']') + "}";
    struct Case {
        const char* name;
        // Puts something unreadable at the given path. It is a function and not a text because one
        // case needs a folder there.
        std::function<void(const std::filesystem::path&)> make;
        const char* backup;  // nullptr: none
        const char* said;
    };
    // Without a backup the message speaks of the defaults, otherwise of the backup. Creating "x"
    // below the path makes graphics.json itself a folder that is not empty.
    const Case cases[] = {
        {"nested too deep", [&](const std::filesystem::path& path) { write_file(path, deep); },
         R"({"driver": "from backup"})", "could not be read (nested deeper than 64 levels); its backup "},
        {"garbage", [](const std::filesystem::path& path) { write_file(path, "{ garbage"); }, nullptr,
         "; the defaults take its place. The unreadable file is kept as "},
        {"a folder", [](const std::filesystem::path& path) { std::filesystem::create_directories(path / "x"); },
         R"({"driver": "from backup"})", "could not be read (Is a directory); its backup "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The recursive form is needed because the file, or the copy kept aside, may be a folder
        // with contents.
        std::filesystem::remove_all(file("graphics.json"));
        std::filesystem::remove_all(file("graphics.json.bak"));
        std::filesystem::remove_all(file("graphics.json.unreadable"));
        c.make(file("graphics.json"));
        if (c.backup) write_file(file("graphics.json.bak"), c.backup);
        Config config{"Graphics", "graphics"};
        add_graphics_options(config);
        testing::internal::CaptureStderr();
        ASSERT_TRUE(config.load_config());
        // The first load moved the bad file aside and wrote a good one, so the second finds
        // nothing to report; the count of one below covers both loads.
        ASSERT_TRUE(config.load_config());
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(count_of(log, "graphics.json could not be read"), 1u) << log;
        EXPECT_NE(log.find(c.said), std::string::npos) << log;
        EXPECT_TRUE(std::filesystem::exists(file("graphics.json.unreadable")));
        EXPECT_EQ(config.get_option_value("driver"), ConfigValue{std::string{c.backup ? "from backup" : "auto"}});
        EXPECT_EQ(read_json(file("graphics.json")), config.to_json());
        if (c.backup) {
            EXPECT_EQ(read_file(file("graphics.json.bak")), c.backup);
        }
    }
}

TEST_F(ConfigFile, UnreadableFileThatCannotBeMovedAsideIsNeverWrittenOver) {
    write_file(file("graphics.json"), "{ garbage");
    write_file(file("graphics.json.bak"), R"({"driver": "from backup"})");
    // A folder with contents holds the name the bad file would be moved to, so the move fails.
    std::filesystem::create_directories(file("graphics.json.unreadable") / "occupied");
    Config config{"Graphics", "graphics"};
    add_graphics_options(config);
    testing::internal::CaptureStderr();
    // The values can still come from the backup, so the load succeeds although the file stays
    // where it is.
    ASSERT_TRUE(config.load_config());
    // While the unreadable file is in place a save reports failure; writing would destroy the only
    // copy of its content.
    EXPECT_FALSE(config.save_config());
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("It could not be moved aside ("), std::string::npos) << log;
    EXPECT_EQ(config.get_option_value("driver"), ConfigValue{std::string{"from backup"}});
    EXPECT_EQ(read_file(file("graphics.json")), "{ garbage");
    EXPECT_EQ(read_file(file("graphics.json.bak")), R"({"driver": "from backup"})");
}

TEST_F(ConfigFile, ValidatorRefusalChangesNothing) {
    write_file(file("graphics.json"), R"({"driver": "refused"})");
    Config config{"Graphics", "graphics"};
    add_graphics_options(config);
    // The validator gets the parsed document before any value is taken. Its refusal ends the load,
    // so the driver keeps its default, loaded stays false and the file is not normalised.
    EXPECT_FALSE(config.load_config([](const json&) { return false; }));
    EXPECT_FALSE(config.loaded);
    EXPECT_EQ(config.get_option_value("driver"), ConfigValue{std::string{"auto"}});
    EXPECT_EQ(read_file(file("graphics.json")), R"({"driver": "refused"})");
}

TEST_F(ConfigFile, ModConfigIsWrappedWithStorage) {
    // Built without a name or id, this is a mod's config: its id, set below, names the file in
    // mod_config, and its options are written inside a wrapper.
    Config config;
    EXPECT_EQ(config.name, "Mod Config");
    config.set_id("speedmod");
    config.set_mod_version("2.0.1");
    config.add_bool_option("fast", "", "", false);
    config.add_number_option("factor", "", "", 1, 8, 1, 0, false, 2);

    ASSERT_TRUE(config.load_config());
    // Unlike the named configs above, a mod config does not write its defaults when it has no
    // file.
    EXPECT_FALSE(std::filesystem::exists(file("mod_config/speedmod.json")));

    config.set_option_value("fast", true);
    ASSERT_TRUE(config.save_config());
    // The options sit under "storage" next to the mod's id and the versions; factor has no
    // decimals, so it is written as 2.
    const json expected = {{"mod_id", "speedmod"},
                           {"mod_version", "2.0.1"},
                           {"zirera_version", "1.2.3"},
                           {"storage", {{"fast", true}, {"factor", 2}}}};
    EXPECT_EQ(read_file(file("mod_config/speedmod.json")), expected.dump(4));

    // The second "factor", outside the storage, must be ignored: 5 is expected, not 7.
    write_file(file("mod_config/speedmod.json"),
               R"({"mod_id": "speedmod", "storage": {"fast": false, "factor": 5}, "factor": 7})");
    Config reloaded;
    reloaded.set_id("speedmod");
    // The default differs from the stored false, so a value that was not read would be noticed.
    reloaded.add_bool_option("fast", "", "", true);
    reloaded.add_number_option("factor", "", "", 1, 8, 1, 0, false, 2);
    ASSERT_TRUE(reloaded.load_config());
    EXPECT_EQ(reloaded.get_option_value("fast"), ConfigValue{false});
    EXPECT_EQ(reloaded.get_option_value("factor"), ConfigValue{5.0});
}

TEST_F(ConfigFile, ModConfigWithoutStorageFallsBackToBackup) {
    // It parses, but the option is at the top level and there is no "storage", which makes the
    // file unusable for a mod config.
    write_file(file("mod_config/m.json"), R"({"fast": true})");
    write_file(file("mod_config/m.json.bak"), R"({"storage": {"fast": true}})");
    Config config;
    config.set_id("m");
    config.add_bool_option("fast", "", "", false);
    ASSERT_TRUE(config.load_config());
    EXPECT_EQ(config.get_option_value("fast"), ConfigValue{true});
}

TEST_F(ConfigFile, UnreadableModConfigIsKeptAsideAndNothingIsWritten) {
    // A thousand open brackets go past the limit of 64 levels, which is what the message reports
    // although the text also ends unclosed.
    write_file(file("mod_config/m.json"), "{\"storage\": " + std::string(1000, '['));
    Config config;
    config.set_id("m");
    config.add_bool_option("fast", "", "", true);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(config.load_config());
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("m.json could not be read (nested deeper than 64 levels); the defaults take its place"),
              std::string::npos)
        << log;
    EXPECT_EQ(config.get_option_value("fast"), ConfigValue{true});
    // The file was moved aside and, as this is a mod config, no file with defaults takes its
    // place.
    EXPECT_FALSE(std::filesystem::exists(file("mod_config/m.json")));
    EXPECT_EQ(read_file(file("mod_config/m.json.unreadable")), "{\"storage\": " + std::string(1000, '['));
}

TEST(EnumChoices, LookupIgnoresAsciiCase) {
    EXPECT_EQ(zirera::config::find_enum_option(window_modes, "WINDOWED"), &window_modes[0]);
    EXPECT_EQ(zirera::config::find_enum_option(window_modes, "fullScreen"), &window_modes[1]);
    // The whole key has to match; a beginning of it is not enough.
    EXPECT_EQ(zirera::config::find_enum_option(window_modes, "Window"), nullptr);
    EXPECT_EQ(zirera::config::find_enum_option_by_value(window_modes, 1), &window_modes[1]);
    EXPECT_EQ(zirera::config::find_enum_option_by_value(window_modes, 2), nullptr);

    // A choice is new only if neither its key nor its value is taken: "windowed" with 7 repeats a
    // key in another case, and "Borderless" with 1 repeats a value.
    EXPECT_TRUE(zirera::config::enum_option_is_new({}, "Windowed", 0));
    EXPECT_TRUE(zirera::config::enum_option_is_new(window_modes, "Borderless", 2));
    EXPECT_FALSE(zirera::config::enum_option_is_new(window_modes, "windowed", 7));
    EXPECT_FALSE(zirera::config::enum_option_is_new(window_modes, "Borderless", 1));
}

TEST_F(ConfigFile, EnumValueWithoutChoiceIsLeftOut) {
    Config config{"Graphics", "graphics"};
    // The default 5 belongs to none of the two choices, so there is no key to write and the option
    // is omitted.
    config.add_enum_option("mode", "", "", window_modes, 5);
    EXPECT_FALSE(config.to_json().contains("mode"));
}

TEST_F(ConfigFile, DependenciesFollowSourceValue) {
    Config config{"Graphics", "graphics"};
    const std::vector<EnumOption> resolutions = {{0, "Original", ""}, {1, "Original2x", ""}, {2, "Auto", ""}};
    config.add_enum_option("resolution", "", "", resolutions, 0);              // 0
    config.add_number_option("downsampling", "", "", 1, 4, 1, 0, false, 1);  // 1
    // The last argument hides the option on its own, apart from any dependency.
    config.add_bool_option("secret", "", "", false, true);                    // 2
    config.add_bool_option("extra", "", "", false);                           // 3
    auto& schema = config.get_config_schema();
    using zirera::config::DependencyKind;
    // The arguments are the kind, the dependent option, the source option and the source values
    // that trigger it: option 1 is disabled while the resolution is 2.
    schema.add_dependency(DependencyKind::Disable, 1, 0, {uint32_t{2}});
    schema.add_dependency(DependencyKind::Hide, 2, 0, {uint32_t{0}});
    schema.add_dependency(DependencyKind::Hide, 3, 0, {uint32_t{1}});

    struct Case {
        uint32_t resolution;
        bool downsampling_disabled;
        bool extra_hidden;
    };
    // One row per source value. Starting with 2 and 1 and ending with 0 also checks that an effect
    // goes away again once its trigger value is left.
    const Case cases[] = {{2, true, false}, {1, false, true}, {0, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.resolution);
        // Setting the source is enough; the dependents are up to date when the checks below read
        // them.
        config.set_option_value("resolution", c.resolution);
        EXPECT_EQ(config.is_option_disabled(1), c.downsampling_disabled);
        EXPECT_EQ(config.is_option_hidden(3), c.extra_hidden);
        EXPECT_TRUE(config.is_option_hidden(2));  // its own flag holds whatever the source says
        EXPECT_FALSE(config.is_option_disabled(0));
    }

    // Adding again replaces the trigger list; a different tag never matches.
    schema.add_dependency(DependencyKind::Disable, 1, 0, {1.0, uint32_t{0}});
    config.set_option_value("resolution", uint32_t{1});
    // 1.0 is a floating-point trigger and the source holds an unsigned integer, so 1 does not
    // match it. The old trigger 2 is gone from the list.
    EXPECT_FALSE(config.is_option_disabled(1));
    config.set_option_value("resolution", uint32_t{0});
    EXPECT_TRUE(config.is_option_disabled(1));
}

TEST_F(ConfigFile, LoadEvaluatesDependencies) {
    write_file(file("graphics.json"), R"({"vsync": false})");
    Config config{"Graphics", "graphics"};
    add_graphics_options(config);
    // Option 1 is downsampling and option 4 is vsync. As vsync defaults to true, only the false
    // read from the file can trigger this.
    config.get_config_schema().add_dependency(zirera::config::DependencyKind::Disable, 1, 4, {false});
    ASSERT_TRUE(config.load_config());
    // No option was set by hand, so the load itself must have worked out the dependency.
    EXPECT_TRUE(config.is_option_disabled(1));
}

TEST_F(ConfigFile, RepeatedIdUsesNewestOption) {
    Config config{"Graphics", "graphics"};
    config.add_bool_option("x", "", "", true);
    config.add_number_option("x", "", "", 0, 10, 1, 0, false, 7);
    // The id now means the number option added last, with its default 7, and the boolean of the
    // same id no longer answers.
    EXPECT_EQ(config.get_option_value("x"), ConfigValue{7.0});
    // The id appears once in the document, with the newer option's value.
    EXPECT_EQ(config.to_json(), (json{{"x", 7}}));
}

} // namespace
} // namespace config_test
