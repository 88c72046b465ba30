// mod.json verdicts, dependency strings, ids and configuration schemas.
#include "zirera/mods/manifest.hpp"

#include "test_support.hpp"

namespace manifest_test {
using namespace zirera::mods;
using namespace mods_test;
using zirera::config::Config;
using zirera::config::ConfigValue;

namespace {

// Both halves are compared in the tables, since the error code alone does not say which key or
// string was refused.
struct Verdict {
    ModOpenError error;
    std::string error_param;
};

// Copies the text into a byte vector, as parse_manifest takes bytes, and leaves the filled
// manifest with the caller for closer checks. The parameter string starts empty, so a Good verdict
// is expected to come back with "". Config stays null unless the caller wants the schema's options
// stored.
Verdict parse(const std::string& text, ModManifest& manifest, Config* config = nullptr) {
    std::string error_param;
    std::vector<char> bytes(text.begin(), text.end());
    ModOpenError error = parse_manifest(manifest, bytes, error_param, config);
    return {error, error_param};
}

// For tests that need only the verdict. It still hands over a Config, so that a config_schema in
// the text has somewhere to go, and drops both objects afterwards.
Verdict parse(const std::string& text) {
    ModManifest manifest;
    Config config;
    return parse(text, manifest, &config);
}

TEST(ModManifest, VerdictsOfManifests) {
    // Held without its braces so that the helpers can add or remove members. It is 129 characters
    // long and the parse error columns below count on that: with the opening brace at column 1 it
    // fills columns 2 to 130. Any change to this text moves those columns.
    const std::string base = R"("game_id": "g", "id": "good_mod", "display_name": "Good", "version": "1.2.3", )"
                             R"("authors": ["a"], "minimum_zirera_version": "0.1.0")";
    // Adds members after the valid ones, so whatever verdict follows is due to the extra text
    // alone.
    auto with = [&](const std::string& extra) { return "{" + base + ", " + extra + "}"; };
    // Goes through a parsed document because the key may sit in the middle, where cutting text
    // would also have to mend the commas. The dump puts keys in sorted order, which must not
    // matter to the verdict.
    auto without = [&](const std::string& key) {
        nlohmann::json document = nlohmann::json::parse("{" + base + "}");
        document.erase(key);
        return document.dump();
    };
    // The expected parameter depends on the error: a key for a missing field or wrong type, the
    // refused string itself for a bad version or dependency, and the whole message for a parse
    // error or a top level that is no object.
    struct Case {
        std::string name;
        std::string text;
        ModOpenError error;
        std::string error_param;
    };
    // Some texts are incomplete on purpose and pin the order of checks. The numeric id also lacks
    // display_name, yet the id is reported, and the bad version "1.2" is reported although no
    // minimum version follows. In the trailing comma case the comma is column 131 and the refused
    // brace column 132. In the comment case the brace is column 131, the space 132 and the first
    // slash 133.
    const std::vector<Case> cases = {
        {"valid", "{" + base + "}", ModOpenError::Good, ""},
        // The parser's position and reason, without the library's tag.
        {"trailing comma", "{" + base + ",}", ModOpenError::ManifestParseFailed,
         "mod.json: parse error at line 1, column 132: syntax error while parsing object key - unexpected '}'; "
         "expected string literal"},
        {"comment", "{" + base + "} // note", ModOpenError::ManifestParseFailed,
         "mod.json: parse error at line 1, column 133: syntax error while parsing value - invalid literal; last read: "
         "'\"0.1.0\"} /'; expected end of input"},
        {"top-level array", "[1, 2]", ModOpenError::InvalidManifestSchema,
         "mod.json: the top level is of type array, not an object"},
        {"no game_id", without("game_id"), ModOpenError::MissingRequiredField, "game_id"},
        {"no id", without("id"), ModOpenError::MissingRequiredField, "id"},
        {"no display_name", without("display_name"), ModOpenError::MissingRequiredField, "display_name"},
        {"no version", without("version"), ModOpenError::MissingRequiredField, "version"},
        {"no authors", without("authors"), ModOpenError::MissingRequiredField, "authors"},
        {"no minimum version", without("minimum_zirera_version"), ModOpenError::MissingRequiredField,
         "minimum_zirera_version"},
        {"numeric id", R"({"game_id": "g", "id": 5})", ModOpenError::IncorrectFieldType, "id"},
        {"description not a string", with(R"("description": 1)"), ModOpenError::IncorrectFieldType, "description"},
        {"empty authors", R"({"game_id": "g", "id": "x", "display_name": "X", "version": "1.0.0", "authors": [], )"
                          R"("minimum_zirera_version": "1.0.0"})",
         ModOpenError::Good, ""},
        {"author that is a number", R"({"game_id": "g", "id": "x", "display_name": "X", "version": "1.0.0", )"
                                    R"("authors": ["a", 3], "minimum_zirera_version": "1.0.0"})",
         ModOpenError::IncorrectFieldType, "authors"},
        {"bad version", R"({"game_id": "g", "id": "x", "display_name": "X", "version": "1.2", "authors": []})",
         ModOpenError::InvalidVersionString, "1.2"},
        {"bad minimum version", R"({"game_id": "g", "id": "x", "display_name": "X", "version": "1.2.0", )"
                                R"("authors": [], "minimum_zirera_version": "70000.0.0"})",
         ModOpenError::InvalidMinimumZireraVersionString, "70000.0.0"},
        {"enabled_by_default not a bool", with(R"("enabled_by_default": "yes")"), ModOpenError::IncorrectFieldType,
         "enabled_by_default"},
        {"dependency with short version", with(R"("dependencies": ["base:1.0"])"),
         ModOpenError::InvalidDependencyString, "base:1.0"},
        {"dependency with a dash", with(R"("optional_dependencies": ["my-mod"])"),
         ModOpenError::InvalidDependencyString, "my-mod"},
        {"dependencies not an array", with(R"("dependencies": "base")"), ModOpenError::IncorrectFieldType,
         "dependencies"},
        {"native_libraries not an object", with(R"("native_libraries": [])"), ModOpenError::IncorrectFieldType,
         "native_libraries"},
        {"native library exports not strings", with(R"("native_libraries": {"lib": [1]})"),
         ModOpenError::IncorrectFieldType, "native_libraries"},
        {"config_schema not an object", with(R"("config_schema": [])"), ModOpenError::IncorrectFieldType,
         "config_schema"},
        {"config_schema without options", with(R"("config_schema": {})"), ModOpenError::MissingConfigSchemaField,
         "options"},
        {"config_schema options not an array", with(R"("config_schema": {"options": {}})"),
         ModOpenError::IncorrectFieldType, "options"},
    };
    // Expectations rather than assertions, so one wrong verdict does not hide the cases after it;
    // the trace gives the name of the failing one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Verdict verdict = parse(c.text);
        EXPECT_EQ(verdict.error, c.error);
        EXPECT_EQ(verdict.error_param, c.error_param);
    }
}

// An id may not be empty, start with a digit, or hold dashes, dots, slashes, colons, spaces or
// letters outside ASCII.
TEST(ModManifest, IdsThatAreNotPlainNamesAreRefused) {
    for (const char* id : {"", "9lives", "my-mod", "../escape", "a/b", "a\\\\b", "C:", "*", ".", "mod.json", "a b",
                           "\\u00e9t\\u00e9"}) {
        SCOPED_TRACE(id);
        Verdict verdict = parse(manifest_json(id));
        EXPECT_EQ(verdict.error, ModOpenError::InvalidModId);
        // The search begins at the quote that closes the id, so one pattern fits every id in the
        // list whatever its own text is.
        EXPECT_NE(verdict.error_param.find("\": an id is an ASCII letter or '_' followed by"), std::string::npos)
            << verdict.error_param;
    }
    // The shortest ids of both kinds, then digits and capitals after the first character.
    for (const char* id : {"a", "_", "Mod_2", "_x9"}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(parse(manifest_json(id)).error, ModOpenError::Good);
    }
}

// A character that an id cannot hold becomes an underscore, one for one: the dash and the space in
// "my-mod v2" give "my_mod_v2". A leading digit is kept and gets an underscore in front instead,
// and an empty name gives a lone underscore because an empty id is not valid.
TEST(ModManifest, FileNamesBecomeSafeIds) {
    EXPECT_EQ(mod_id_from_file_name("foo"), "foo");
    EXPECT_EQ(mod_id_from_file_name("my-mod v2"), "my_mod_v2");
    EXPECT_EQ(mod_id_from_file_name("9lives"), "_9lives");
    EXPECT_EQ(mod_id_from_file_name(".."), "__");
    EXPECT_EQ(mod_id_from_file_name(""), "_");
    // Five bytes of UTF-8, four of them outside ASCII. The test asks only for a valid result and
    // does not fix how many underscores it holds.
    EXPECT_TRUE(is_valid_mod_id(mod_id_from_file_name("\xC3\xA9t\xC3\xA9")));
}

// Reads one manifest with optional parts present and others left out, and checks both what is
// stored and what the gaps are filled with. The unknown key must be passed over without an error.
TEST(ModManifest, FieldsAndDefaults) {
    ModManifest manifest;
    // No Config is given here, which is accepted for a manifest without a config_schema.
    Verdict verdict = parse(manifest_json("m", R"("dependencies": ["base", "base:1.0.0", "other:2.1.0-rc"], )"
                                               R"("optional_dependencies": ["extra:0.0.1-rc", "*"], )"
                                               R"("native_libraries": {"b": ["f"], "a": []}, "unknown_key": 1)"),
                            manifest);
    // An assertion, because the checks below index into lists that a failed parse may not have
    // filled.
    ASSERT_EQ(verdict.error, ModOpenError::Good);
    // The single game_id string ends up as a list of one; the value is the default of
    // manifest_json.
    EXPECT_EQ(manifest.mod_game_ids, std::vector<std::string>{"brelk64"});
    EXPECT_EQ(manifest.description, "");
    // A mod that does not say otherwise is enabled.
    EXPECT_TRUE(manifest.enabled_by_default);
    EXPECT_FALSE(manifest.custom_gamemode);
    EXPECT_EQ(manifest.version, (zirera::Version{1, 0, 0, ""}));
    // Both JSON arrays share one list, the required ones first: indexes 0 to 2 come from
    // "dependencies" and 3 to 4 from "optional_dependencies".
    ASSERT_EQ(manifest.dependencies.size(), 5u);
    // A dependency without a version gets 0.0.0.
    EXPECT_EQ(manifest.dependencies[0].version, (zirera::Version{0, 0, 0, ""}));
    EXPECT_EQ(manifest.dependencies[1].version, (zirera::Version{1, 0, 0, ""}));
    // The suffix keeps its dash, so "2.1.0-rc" splits into 2, 1, 0 and "-rc".
    EXPECT_EQ(manifest.dependencies[2].version, (zirera::Version{2, 1, 0, "-rc"}));
    EXPECT_FALSE(manifest.dependencies[2].optional);
    EXPECT_TRUE(manifest.dependencies[3].optional);
    // A lone star is accepted as the id of a dependency, although the same text is refused as a
    // mod's own id.
    EXPECT_EQ(manifest.dependencies[4].mod_id, "*");
    // A repeated id keeps both entries; the lookup finds the first.
    EXPECT_EQ(manifest.dependencies_by_id.at("base"), 0u);
    // The libraries come out in key order, not in the order of the text, where "b" is written
    // before "a". An empty export list is no error.
    ASSERT_EQ(manifest.native_libraries.size(), 2u);
    EXPECT_EQ(manifest.native_libraries[0].name, "a");
    EXPECT_TRUE(manifest.native_libraries[0].exports.empty());
    EXPECT_EQ(manifest.native_libraries[1].name, "b");
    EXPECT_EQ(manifest.native_libraries[1].exports, std::vector<std::string>{"f"});
}

// The three outcomes differ in what happens to the caller's list: a value that is no array leaves
// it alone, an array with a bad element empties it, and a good array replaces it.
TEST(ModManifest, StringArrays) {
    std::vector<std::string> list{"keep"};
    EXPECT_FALSE(get_string_array(nlohmann::json("text"), list));
    EXPECT_EQ(list, std::vector<std::string>{"keep"});
    // The first element is a valid string, but it must not stay behind when the second one fails.
    EXPECT_FALSE(get_string_array(nlohmann::json::parse(R"(["a", 1])"), list));
    EXPECT_TRUE(list.empty());
    EXPECT_TRUE(get_string_array(nlohmann::json::parse(R"(["a", "b"])"), list));
    EXPECT_EQ(list, (std::vector<std::string>{"a", "b"}));
}

// Schemas: each case is one "options" array and the verdict it gets.
TEST(ModConfigSchema, VerdictsOfOptions) {
    // The error parameter is the key inside the option, not the id of the option that holds it.
    struct Case {
        const char* name;
        const char* options;
        ModOpenError error;
        const char* error_param;
    };
    // An element that is no object is reported as lacking its "id". Enum strings that differ only
    // in case count as duplicates, in keeping with defaults being matched without regard to case.
    // Whatever is wrong inside disabled_from or hidden_from, the parameter names that outer key. A
    // Number option cannot control another option, and a matches list whose one key is unknown is
    // refused.
    const std::vector<Case> cases = {
        {"not an object", R"([3])", ModOpenError::MissingConfigSchemaField, "id"},
        {"no name", R"([{"id": "a", "type": "Bool"}])", ModOpenError::MissingConfigSchemaField, "name"},
        {"id not a string", R"([{"id": 1, "name": "A", "type": "Bool"}])", ModOpenError::IncorrectConfigSchemaType, "id"},
        {"lower-case type", R"([{"id": "a", "name": "A", "type": "bool"}])", ModOpenError::IncorrectConfigSchemaType,
         "type"},
        {"no type", R"([{"id": "a", "name": "A"}])", ModOpenError::MissingConfigSchemaField, "type"},
        {"description not a string", R"([{"id": "a", "name": "A", "type": "Bool", "description": 2}])",
         ModOpenError::IncorrectConfigSchemaType, "description"},
        {"enum strings differing in case", R"([{"id": "a", "name": "A", "type": "Enum", "options": ["Low", "low"]}])",
         ModOpenError::DuplicateEnumStrings, "options"},
        {"enum default without options", R"([{"id": "a", "name": "A", "type": "Enum", "default": "x"}])",
         ModOpenError::InvalidConfigOptionDefault, "default"},
        {"enum default not a string", R"([{"id": "a", "name": "A", "type": "Enum", "options": ["x"], "default": 0}])",
         ModOpenError::IncorrectConfigSchemaType, "default"},
        {"enum options not strings", R"([{"id": "a", "name": "A", "type": "Enum", "options": [1]}])",
         ModOpenError::IncorrectConfigSchemaType, "options"},
        {"number max not a number", R"([{"id": "a", "name": "A", "type": "Number", "max": "9"}])",
         ModOpenError::IncorrectConfigSchemaType, "max"},
        {"number percent not a bool", R"([{"id": "a", "name": "A", "type": "Number", "percent": 1}])",
         ModOpenError::IncorrectConfigSchemaType, "percent"},
        {"string default not a string", R"([{"id": "a", "name": "A", "type": "String", "default": 1}])",
         ModOpenError::IncorrectConfigSchemaType, "default"},
        {"bool default not a bool", R"([{"id": "a", "name": "A", "type": "Bool", "default": "true"}])",
         ModOpenError::IncorrectConfigSchemaType, "default"},
        {"disabled_from a number option",
         R"([{"id": "n", "name": "N", "type": "Number"}, {"id": "a", "name": "A", "type": "Bool", "disabled_from": {"id": "n", "matches": true}}])",
         ModOpenError::InvalidDisableOptionDependency, "disabled_from"},
        {"disabled_from an unknown option",
         R"([{"id": "a", "name": "A", "type": "Bool", "disabled_from": {"id": "zz", "matches": true}}])",
         ModOpenError::InvalidDisableOptionDependency, "disabled_from"},
        {"disabled_from without matches",
         R"([{"id": "b", "name": "B", "type": "Bool"}, {"id": "a", "name": "A", "type": "Bool", "disabled_from": {"id": "b"}}])",
         ModOpenError::InvalidDisableOptionDependency, "disabled_from"},
        {"disabled_from not an object", R"([{"id": "a", "name": "A", "type": "Bool", "disabled_from": "b"}])",
         ModOpenError::InvalidDisableOptionDependency, "disabled_from"},
        {"hidden_from with no known key",
         R"([{"id": "e", "name": "E", "type": "Enum", "options": ["A"]}, {"id": "a", "name": "A", "type": "Bool", "hidden_from": {"id": "e", "matches": ["Z"]}}])",
         ModOpenError::InvalidHiddenOptionDependency, "hidden_from"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The added brace closes config_schema; manifest_json closes the object around it. The
        // std::string wrapper is needed because a literal and a const char* cannot be joined with
        // +.
        Verdict verdict = parse(manifest_json("m", std::string(R"("config_schema": {"options": )") + c.options + "}"));
        EXPECT_EQ(verdict.error, c.error);
        EXPECT_EQ(verdict.error_param, c.error_param);
    }
}

// Covers each option type with a stated default or without one: an enum falls back to index 0, a
// number to 0.0 and a bool to false.
TEST(ModConfigSchema, OptionsTakeTheirDefaults) {
    ModManifest manifest;
    Config config;
    // The Config passed here receives the schema and answers for the values, so the checks below
    // would mean nothing after a failed parse.
    ASSERT_EQ(parse(manifest_json("m", R"("config_schema": {"options": [)"
                                       R"({"id": "quality", "name": "Q", "type": "Enum", "options": ["Low", "High"], "default": "HIGH"},)"
                                       R"({"id": "empty_enum", "name": "E", "type": "Enum"},)"
                                       R"({"id": "speed", "name": "S", "type": "Number", "precision": 2.7},)"
                                       R"({"id": "scale", "name": "S", "type": "Number", "min": 1, "max": 4, "step": 0.5, "default": 2.5, "percent": true},)"
                                       R"({"id": "title", "name": "T", "type": "String", "default": "hello"},)"
                                       R"({"id": "flag", "name": "F", "type": "Bool"}]})"),
                    manifest, &config)
                  .error,
              ModOpenError::Good);
    // An enum's value is the index of its option, held as uint32_t. The default "HIGH" finds
    // "High", the second of two, hence 1.
    EXPECT_EQ(config.get_option_value("quality"), ConfigValue(uint32_t{1}));
    // The value is 0 even though there is no option 0, so code that indexes the options with it
    // has to check the list first.
    EXPECT_EQ(config.get_option_value("empty_enum"), ConfigValue(uint32_t{0}));
    EXPECT_EQ(config.get_option_value("speed"), ConfigValue(0.0));
    EXPECT_EQ(config.get_option_value("scale"), ConfigValue(2.5));
    EXPECT_EQ(config.get_option_value("title"), ConfigValue(std::string("hello")));
    EXPECT_EQ(config.get_option_value("flag"), ConfigValue(false));

    const auto& schema = config.get_config_schema();
    // The map gives a position in the options list, and std::get throws if the option there is not
    // of the type asked for.
    const auto& speed = std::get<zirera::config::ConfigOptionNumber>(schema.options[schema.options_by_id.at("speed")].variant);
    // A fractional precision is cut, not rounded: 2.7 gives 2, where rounding would give 3.
    EXPECT_EQ(speed.precision, 2);
    // Limits and step that the schema leaves out read as 0.0, not as the widest possible range.
    EXPECT_EQ(speed.min, 0.0);
    EXPECT_EQ(speed.max, 0.0);
    EXPECT_EQ(speed.step, 0.0);
    EXPECT_FALSE(speed.percent);
    const auto& scale = std::get<zirera::config::ConfigOptionNumber>(schema.options[schema.options_by_id.at("scale")].variant);
    EXPECT_EQ(scale.step, 0.5);
    EXPECT_TRUE(scale.percent);
    const auto& quality = std::get<zirera::config::ConfigOptionEnum>(schema.options[schema.options_by_id.at("quality")].variant);
    ASSERT_EQ(quality.options.size(), 2u);
    // A plain string in the options array serves as both key and display name, in its original
    // case.
    EXPECT_EQ(quality.options[1].key, "High");
    EXPECT_EQ(quality.options[1].name, "High");
    EXPECT_TRUE(std::get<zirera::config::ConfigOptionEnum>(schema.options[schema.options_by_id.at("empty_enum")].variant)
                    .options.empty());
}

// The tests change the controlling option and ask again about the dependent one, so the answer has
// to follow the current value.
TEST(ModConfigSchema, DependenciesDisableAndHideWhileTheirValuesMatch) {
    ModManifest manifest;
    Config config;
    ASSERT_EQ(parse(manifest_json("m", R"("config_schema": {"options": [)"
                                       R"({"id": "master", "name": "M", "type": "Bool"},)"
                                       R"({"id": "mode", "name": "Mode", "type": "Enum", "options": ["A", "B", "C"]},)"
                                       R"({"id": "detail", "name": "D", "type": "Bool", "disabled_from": {"id": "master", "matches": true}},)"
                                       R"({"id": "extra", "name": "X", "type": "Bool", "hidden_from": {"id": "mode", "matches": ["A", "nope", "B"]}}]})"),
                    manifest, &config)
                  .error,
              ModOpenError::Good);
    const auto& schema = config.get_config_schema();
    // Options are asked about by index but set by id, so the indexes are looked up once here.
    const std::size_t detail = schema.options_by_id.at("detail");
    const std::size_t extra = schema.options_by_id.at("extra");

    // The value equals "matches", which disables the option; the opposite value below has to
    // enable it again.
    config.set_option_value("master", true);
    EXPECT_TRUE(config.is_option_disabled(detail));
    config.set_option_value("master", false);
    EXPECT_FALSE(config.is_option_disabled(detail));

    // The list stops at the unknown key, so only A hides the option.
    config.set_option_value("mode", uint32_t{0});
    EXPECT_TRUE(config.is_option_hidden(extra));
    // Index 1 is B. The text lists it, but after "nope", so it does not hide the option.
    config.set_option_value("mode", uint32_t{1});
    EXPECT_FALSE(config.is_option_hidden(extra));
}

} // namespace
} // namespace manifest_test
