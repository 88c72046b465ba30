// A mod's configuration: options of its "config_schema", their conditional disabling and
// hiding, and the stored values read back from mod_config/<mod id>.json.
#include <unordered_map>

#include "zirera/mods/manifest.hpp"

namespace zirera::mods {

namespace {

using json = nlohmann::json;
using config::ConfigOption;
using config::ConfigOptionType;

// Reads the options of a mod's configuration schema into a Config and checks the stored values
// file. parse_config_option handles one option: the common strings first, then a reader chosen by
// its type fills the variant. parse_option_dependencies must run afterwards, once every option is
// in the schema, because it looks up both ends of a dependency by id. parse_mod_config_storage
// hands load_config a check that accepts only a document belonging to this mod. The type names
// here are matched exactly, so "bool" is not "Bool".
const std::unordered_map<std::string, ConfigOptionType> option_type_names = {
    {"Enum", ConfigOptionType::Enum},
    {"Number", ConfigOptionType::Number},
    {"String", ConfigOptionType::String},
    {"Bool", ConfigOptionType::Bool},
};

// A required string member of an option object.
ModOpenError read_option_string(const json& option, const char* key, bool required, std::string& out,
                                std::string& error_param) {
    // An option that is not an object is treated as one with no members, so a required key is
    // reported as missing.
    auto found = option.is_object() ? option.find(key) : option.end();
    if (found == option.end()) {
        if (required) {
            error_param = key;
            return ModOpenError::MissingConfigSchemaField;
        }
        return ModOpenError::Good;
    }
    if (!found->is_string()) {
        error_param = key;
        return ModOpenError::IncorrectConfigSchemaType;
    }
    out = found->get<std::string>();
    return ModOpenError::Good;
}

// Every key is optional, and one that is absent keeps the value number started with. The first key
// of the wrong type ends the read before out.variant is set. No check is made here that min, max
// and default fit together.
ModOpenError read_number_option(const json& option, ConfigOption& out, std::string& error_param) {
    config::ConfigOptionNumber number;
    number.step = 0.0;
    for (const char* key : {"min", "max", "step", "precision", "percent", "default"}) {
        auto found = option.find(key);
        if (found == option.end()) {
            continue;
        }
        std::string_view name = key;
        // The one boolean key, handled before the check that the value is a number, which it would
        // fail.
        if (name == "percent") {
            if (!found->is_boolean()) {
                error_param = key;
                return ModOpenError::IncorrectConfigSchemaType;
            }
            number.percent = found->get<bool>();
            continue;
        }
        if (!found->is_number()) {
            error_param = key;
            return ModOpenError::IncorrectConfigSchemaType;
        }
        double value = found->get<double>();
        if (name == "min") {
            number.min = value;
        } else if (name == "max") {
            number.max = value;
        } else if (name == "step") {
            number.step = value;
        } else if (name == "precision") {
            // Truncated toward zero; values outside the 32-bit range saturate.
            number.precision = value >= 2147483647.0 ? INT32_MAX : value <= -2147483648.0 ? INT32_MIN : int32_t(value);
        } else {
            // Only "default" is left of the names in the loop's list; a key added to that list
            // needs its own branch above.
            number.default_value = value;
        }
    }
    out.variant = number;
    return ModOpenError::Good;
}

ModOpenError read_enum_option(const json& option, ConfigOption& out, std::string& error_param) {
    config::ConfigOptionEnum choices;
    // The choices must be filled before the default is read, because the default is looked up
    // among them.
    if (auto options = option.find("options"); options != option.end()) {
        std::vector<std::string> keys;
        if (!get_string_array(*options, keys)) {
            error_param = "options";
            return ModOpenError::IncorrectConfigSchemaType;
        }
        for (std::string& key : keys) {
            // Values count up from zero in listed order: "Low", "Medium", "High" become 0, 1, 2.
            // Reordering the list in the schema therefore changes the number behind each key.
            uint32_t value = static_cast<uint32_t>(choices.options.size());
            if (!config::enum_option_is_new(choices.options, key, value)) {
                error_param = "options";
                return ModOpenError::DuplicateEnumStrings;
            }
            // The key fills both text fields of the entry, since the schema gives only one string
            // per choice.
            choices.options.push_back(config::EnumOption{value, key, key});
        }
    }
    if (auto fallback = option.find("default"); fallback != option.end()) {
        if (!fallback->is_string()) {
            error_param = "default";
            return ModOpenError::IncorrectConfigSchemaType;
        }
        // The default is written as a key but kept as a number: with "Low", "Medium", "High", a
        // default of "High" is stored as 2.
        const config::EnumOption* chosen = config::find_enum_option(choices.options, fallback->get<std::string>());
        if (chosen == nullptr) {
            error_param = "default";
            return ModOpenError::InvalidConfigOptionDefault;
        }
        choices.default_value = chosen->value;
    }
    out.variant = std::move(choices);
    return ModOpenError::Good;
}

// The values of the controlling option for which a dependency holds; empty when none fit.
std::vector<config::ConfigValue> get_dependency_values(const json& matches, const ConfigOption& controlling) {
    // Stays empty for a controlling option of type Number or String, so parse_option_dependency
    // rejects a dependency on one of those.
    std::vector<config::ConfigValue> values;
    if (controlling.type == ConfigOptionType::Bool) {
        // A Bool takes a single true or false here, whereas an Enum takes an array of keys.
        if (matches.is_boolean()) {
            values.emplace_back(matches.get<bool>());
        }
    } else if (controlling.type == ConfigOptionType::Enum) {
        std::vector<std::string> keys;
        const auto* choices = std::get_if<config::ConfigOptionEnum>(&controlling.variant);
        if (choices != nullptr && get_string_array(matches, keys)) {
            for (const std::string& key : keys) {
                const config::EnumOption* chosen = config::find_enum_option(choices->options, key);
                if (chosen == nullptr) {
                    break;
                }
                // Collects the number of the choice, not its key. With choices "Low", "Medium",
                // "High", matches of ["Low", "High"] give 0 and 2.
                values.emplace_back(chosen->value);
            }
        }
    }
    return values;
}

// Returns true when the option has no such key, since a dependency is optional. False means the
// key is there but malformed, names an unknown option, or has no usable value to match.
bool parse_option_dependency(const json& option, const char* key, std::size_t dependent, config::DependencyKind kind,
                             config::Config& config) {
    auto found = option.find(key);
    if (found == option.end()) {
        return true;
    }
    if (!found->is_object()) {
        return false;
    }
    auto id = found->find("id");
    auto matches = found->find("matches");
    if (id == found->end() || !id->is_string() || matches == found->end()) {
        return false;
    }
    config::ConfigSchema& schema = config.get_config_schema();
    // Finds the controlling option among those already added, so all options must be in the schema
    // before this runs.
    auto controlling = schema.options_by_id.find(id->get<std::string>());
    if (controlling == schema.options_by_id.end()) {
        return false;
    }
    std::vector<config::ConfigValue> values = get_dependency_values(*matches, schema.options[controlling->second]);
    // A dependency without any matching value could never hold, so it is refused and not stored.
    if (values.empty()) {
        return false;
    }
    // Both ends are passed as positions in schema.options, so the order of that vector must not
    // change afterwards.
    schema.add_dependency(kind, dependent, controlling->second, std::move(values));
    return true;
}

} // namespace

// Adds the option to config only after every check has passed; with a null config it serves as a
// pure check. Id, name and type are required, the description is not.
ModOpenError parse_config_option(const json& option, config::Config* config, std::string& error_param) {
    ConfigOption parsed;
    std::string type_name;
    ModOpenError error;
    if ((error = read_option_string(option, "id", true, parsed.id, error_param)) != ModOpenError::Good ||
        (error = read_option_string(option, "name", true, parsed.name, error_param)) != ModOpenError::Good ||
        (error = read_option_string(option, "description", false, parsed.description, error_param)) !=
            ModOpenError::Good ||
        (error = read_option_string(option, "type", true, type_name, error_param)) != ModOpenError::Good) {
        return error;
    }
    auto type = option_type_names.find(type_name);
    if (type == option_type_names.end()) {
        error_param = "type";
        return ModOpenError::IncorrectConfigSchemaType;
    }
    // Set before the switch, which picks the reader for the type-specific members.
    parsed.type = type->second;
    parsed.hidden = false;
    switch (parsed.type) {
    case ConfigOptionType::Enum:
        error = read_enum_option(option, parsed, error_param);
        break;
    case ConfigOptionType::Number:
        error = read_number_option(option, parsed, error_param);
        break;
    case ConfigOptionType::String: {
        config::ConfigOptionString text;
        // Not required, so a String option without a default keeps the one ConfigOptionString
        // starts with.
        error = read_option_string(option, "default", false, text.default_value, error_param);
        if (error == ModOpenError::MissingConfigSchemaField) {
            error = ModOpenError::Good;
        }
        parsed.variant = std::move(text);
        break;
    }
    case ConfigOptionType::Bool: {
        config::ConfigOptionBool flag;
        if (auto fallback = option.find("default"); fallback != option.end()) {
            // Must be a real JSON boolean; 0, 1 or "true" are refused.
            if (!fallback->is_boolean()) {
                error_param = "default";
                return ModOpenError::IncorrectConfigSchemaType;
            }
            flag.default_value = fallback->get<bool>();
        }
        parsed.variant = flag;
        break;
    }
    }
    if (error != ModOpenError::Good) {
        return error;
    }
    // Happens after the error check above, so an option whose default or choices failed is never
    // added.
    if (config != nullptr) {
        config->add_option(parsed);
    }
    return ModOpenError::Good;
}

// Reads "disabled_from" and then "hidden_from" for one option. Either, both or neither may be
// present, and error_param names the one that failed. If the second fails, a dependency stored by
// the first stays in the schema.
ModOpenError parse_option_dependencies(const json& option, config::Config& config, std::string& error_param) {
    auto id = option.find("id");
    // An option without a string id, or with one not in the schema, has nothing to attach a
    // dependency to and is passed over as Good. Such ids are reported by parse_config_option,
    // which runs first.
    if (id == option.end() || !id->is_string()) {
        return ModOpenError::Good;
    }
    const config::ConfigSchema& schema = config.get_config_schema();
    auto dependent = schema.options_by_id.find(id->get<std::string>());
    if (dependent == schema.options_by_id.end()) {
        return ModOpenError::Good;
    }
    // Copied out as a plain index, because the calls below add dependencies to the same schema.
    std::size_t position = dependent->second;
    if (!parse_option_dependency(option, "disabled_from", position, config::DependencyKind::Disable, config)) {
        error_param = "disabled_from";
        return ModOpenError::InvalidDisableOptionDependency;
    }
    if (!parse_option_dependency(option, "hidden_from", position, config::DependencyKind::Hide, config)) {
        error_param = "hidden_from";
        return ModOpenError::InvalidHiddenOptionDependency;
    }
    return ModOpenError::Good;
}

// Returns what load_config reports. The lambda holds its own copy of mod_id, so it does not depend
// on how long the caller's string lives.
bool parse_mod_config_storage(const std::string& mod_id, config::Config& config) {
    return config.load_config([mod_id](const nlohmann::json& document) {
        if (!document.is_object()) {
            return false;
        }
        auto id = document.find("mod_id");
        auto storage = document.find("storage");
        // The type is tested before get, which would throw on a non-string. Only the presence of a
        // "storage" object is checked here, not the values in it.
        return id != document.end() && id->is_string() && id->get<std::string>() == mod_id &&
               storage != document.end() && storage->is_object();
    });
}

} // namespace zirera::mods
