// Typed configuration: option schema, values, dependencies and the JSON file form.
#include "zirera/config.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <system_error>

#include "platform/file.hpp"
#include "platform/json_file.hpp"
#include "platform/text.hpp"
#include "zirera/runtime_state.hpp"
#include "zirera/safe_file.hpp"

namespace zirera::config {

namespace {

// Keeps a list of typed options beside their current values, works out which options are disabled
// or hidden, and stores the values as JSON. The schema refers to options by position, while values
// and the file use ids, so options_by_id joins the two. A changed value is fitted to its option's
// range and then passed on to the options that depend on it. Loading tries the file, then its
// backup, then the defaults, and ends by evaluating the dependencies. It also decides whether
// later saves may write over the file on disk.
char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equals_ignoring_ascii_case(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    }
    return true;
}

// Numbers stay inside the option's range; a value that is not a number at all (NaN) has
// no place in the range and gives the default.
double clamp_number(double value, const ConfigOptionNumber& number) {
    if (std::isnan(value)) return number.default_value;
    // std::clamp is undefined when the lower bound exceeds the upper one, so an option declared
    // with min above max takes the value unclamped.
    if (number.min <= number.max) return std::clamp(value, number.min, number.max);
    return value;
}

// Truncation toward zero to 32 bits, saturating instead of overflowing.
int32_t truncate_to_i32(double value) {
    if (std::isnan(value)) return 0;
    constexpr double low = static_cast<double>(std::numeric_limits<int32_t>::min());
    constexpr double high = static_cast<double>(std::numeric_limits<int32_t>::max());
    // Both bounds are exact in a double, so after the clamp the cast cannot leave the int32_t
    // range, which would be undefined. For example -2.7 gives -2 and 3e9 gives 2147483647.
    return static_cast<int32_t>(std::trunc(std::clamp(value, low, high)));
}

// What takes the place of an unreadable file, for the log line about it.
std::string replacement_text(const std::filesystem::path& path, bool from_backup, const std::string& backup_why) {
    const std::string backup = platform::printable_path(backup_path_of(path));
    if (from_backup) return "its backup " + backup + " takes its place";
    // An empty reason stands for a backup that does not exist: load_config clears the text in that
    // case, so the message does not speak of a failed read.
    if (backup_why.empty()) return "the defaults take its place";
    return "its backup " + backup + " could not be read either (" + platform::escape_control_characters(backup_why) +
           "), so the defaults take its place";
}

// The payload decides the type. The indices follow the order of the variant's alternatives, which
// value_from_json and value_to_json rely on too, so reordering them means changing all three
// switches. An option with no payload (index 0) keeps the fallback.
ConfigOptionType type_of_payload(const ConfigOptionVariant& variant, ConfigOptionType fallback) {
    switch (variant.index()) {
        case 1: return ConfigOptionType::Enum;
        case 2: return ConfigOptionType::Number;
        case 3: return ConfigOptionType::String;
        case 4: return ConfigOptionType::Bool;
        default: return fallback;
    }
}

} // namespace

// Keys match without regard to ASCII case, and the first match wins. The result points into the
// caller's vector, so it is valid only until that vector changes; null means no match.
const EnumOption* find_enum_option(const std::vector<EnumOption>& choices, const std::string& key) {
    for (const EnumOption& choice : choices) {
        if (equals_ignoring_ascii_case(choice.key, key)) return &choice;
    }
    return nullptr;
}

const EnumOption* find_enum_option_by_value(const std::vector<EnumOption>& choices, uint32_t value) {
    for (const EnumOption& choice : choices) {
        if (choice.value == value) return &choice;
    }
    return nullptr;
}

// A choice is new only if both its key and its value are unused. Beside an existing "Low" with
// value 0, the pair "low" and 5 is refused for its key, and "High" and 0 for its value.
bool enum_option_is_new(const std::vector<EnumOption>& choices, const std::string& key, uint32_t value) {
    if (choices.empty()) return true;
    return find_enum_option(choices, key) == nullptr && find_enum_option_by_value(choices, value) == nullptr;
}

// The result holds the alternative with the same index as the option's payload, or monostate for
// an option without one. set_option_value and value_to_json compare those two indices to check
// types, so both variants must keep the same order.
ConfigValue default_value_of(const ConfigOption& option) {
    return std::visit(
        [](const auto& payload) -> ConfigValue {
            using T = std::decay_t<decltype(payload)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                return std::monostate{};
            } else {
                return payload.default_value;
            }
        },
        option.variant);
}

// Within one table a dependent has a single source, and adding it again replaces both source and
// triggers. The two tables are separate, so one option may be disabled by one source and hidden by
// another. Only the tables change here; the disabled and hidden sets follow at the next
// evaluation.
void ConfigSchema::add_dependency(DependencyKind kind, std::size_t dependent, std::size_t source,
                                  std::vector<ConfigValue> trigger_values) {
    if (dependent >= options.size() || source >= options.size()) return;
    ConfigOptionDependencies& table = kind == DependencyKind::Disable ? disable_dependencies : hidden_dependencies;
    auto previous = table.source_of_dependent.find(dependent);
    if (previous != table.source_of_dependent.end()) {
        // Drops the old link first. If option 3 moves from source 1 to source 2, source 1 would
        // otherwise go on switching it, using the triggers meant for source 2.
        table.dependents_of_source[previous->second].erase(dependent);
    }
    table.source_of_dependent[dependent] = source;
    table.dependents_of_source[source].insert(dependent);
    table.triggers_of_dependent[dependent] = std::move(trigger_values);
}

Config::Config(std::string name_, std::string id_) : name{std::move(name_)} {
    set_id(id_);
}

// A mod's configuration starts with an empty id, so its file name is just ".json" until set_id is
// called. The is_mod_config flag selects the "mod_config" subfolder and the wrapped file form.
Config::Config() : name{"Mod Config"}, is_mod_config{true} {
    set_id("");
}

// Changes id and file name together, because get_path builds the path from the file name. A file
// already saved under the former id is not moved.
void Config::set_id(const std::string& new_id) {
    id = new_id;
    file_name = new_id + ".json";
}

void Config::set_mod_version(const std::string& version) {
    mod_version = version;
}

const ConfigSchema& Config::get_config_schema() const {
    return schema;
}

ConfigSchema& Config::get_config_schema() {
    return schema;
}

// Adding an id again does not remove the older option, so positions held by dependencies stay
// right. The id then leads to the newer option, and its value goes back to that option's default.
void Config::add_option(const ConfigOption& option) {
    ConfigOption added = option;
    added.type = type_of_payload(added.variant, added.type);
    // The size before the push_back is the position the new option will get, so this line has to
    // come first. The push_back is last because it moves from the local copy.
    schema.options_by_id[added.id] = schema.options.size();
    values[added.id] = default_value_of(added);
    schema.options.push_back(std::move(added));
}

void Config::add_enum_option(const std::string& option_id, const std::string& option_name,
                             const std::string& description, const std::vector<EnumOption>& choices,
                             uint32_t default_value, bool hidden) {
    add_option(ConfigOption{option_id, option_name, description, hidden, ConfigOptionType::Enum,
                            ConfigOptionEnum{choices, default_value}});
}

void Config::add_number_option(const std::string& option_id, const std::string& option_name,
                               const std::string& description, double min, double max, double step,
                               int32_t precision, bool percent, double default_value, bool hidden) {
    add_option(ConfigOption{option_id, option_name, description, hidden, ConfigOptionType::Number,
                            ConfigOptionNumber{min, max, step, precision, percent, default_value}});
}

void Config::add_string_option(const std::string& option_id, const std::string& option_name,
                               const std::string& description, const std::string& default_value,
                               bool hidden) {
    add_option(ConfigOption{option_id, option_name, description, hidden, ConfigOptionType::String,
                            ConfigOptionString{default_value}});
}

void Config::add_bool_option(const std::string& option_id, const std::string& option_name,
                             const std::string& description, bool default_value, bool hidden) {
    add_option(ConfigOption{option_id, option_name, description, hidden, ConfigOptionType::Bool,
                            ConfigOptionBool{default_value}});
}

// Gives the stored value, else the option's default, else monostate for an unknown id.
ConfigValue Config::get_option_value(const std::string& option_id) const {
    auto stored = values.find(option_id);
    if (stored != values.end()) return stored->second;
    auto position = schema.options_by_id.find(option_id);
    if (position == schema.options_by_id.end()) return std::monostate{};
    return default_value_of(schema.options[position->second]);
}

// An unknown id or a value of another type is ignored without a report. A number is clamped before
// it is stored, so the dependencies see the clamped value and not the one passed in.
void Config::set_option_value(const std::string& option_id, const ConfigValue& value) {
    auto stored = values.find(option_id);
    auto position = schema.options_by_id.find(option_id);
    if (stored == values.end() || position == schema.options_by_id.end()) return;
    const ConfigOption& option = schema.options[position->second];
    // Equal indices also guarantee that the std::get for a number below cannot throw.
    if (value.index() != option.variant.index()) return;
    if (const auto* number = std::get_if<ConfigOptionNumber>(&option.variant)) {
        stored->second = clamp_number(std::get<double>(value), *number);
    } else {
        stored->second = value;
    }
    evaluate_dependencies(position->second);
}

bool Config::is_option_disabled(std::size_t position) const {
    return disabled_options.contains(position);
}

// An option hidden by its own definition stays hidden whatever its source says; the set only holds
// those hidden through a dependency.
bool Config::is_option_hidden(std::size_t position) const {
    if (position < schema.options.size() && schema.options[position].hidden) return true;
    return hidden_options.contains(position);
}

// Updates the direct dependents of one source. A dependent is switched on when the source's value
// equals one of its triggers in both type and content, and off otherwise. With triggers 1 and 2,
// changing the source from 2 to 3 takes the dependent out of the set.
void Config::evaluate_dependencies(std::size_t source) {
    if (source >= schema.options.size()) return;
    const ConfigValue current = get_option_value(schema.options[source].id);
    auto apply = [&](const ConfigOptionDependencies& table, std::unordered_set<std::size_t>& active, bool hide) {
        auto dependents = table.dependents_of_source.find(source);
        if (dependents == table.dependents_of_source.end()) return;
        for (std::size_t dependent : dependents->second) {
            if (dependent >= schema.options.size()) continue;
            if (hide && schema.options[dependent].hidden) continue;
            auto triggers = table.triggers_of_dependent.find(dependent);
            // A dependent with no triggers, or an empty list of them, is never switched on.
            bool on = triggers != table.triggers_of_dependent.end() &&
                      std::find(triggers->second.begin(), triggers->second.end(), current) != triggers->second.end();
            if (on) {
                active.insert(dependent);
            } else {
                active.erase(dependent);
            }
        }
    };
    apply(schema.disable_dependencies, disabled_options, false);
    apply(schema.hidden_dependencies, hidden_options, true);
}

// Any order of sources will do: the result depends on stored values only, not on whether a source
// is itself disabled or hidden.
void Config::evaluate_all_dependencies() {
    for (std::size_t position = 0; position < schema.options.size(); ++position) evaluate_dependencies(position);
}

// A missing, mistyped or unknown value gives the option's default, so a damaged entry costs only
// itself. Enums are stored by key, and numbers may be written as integers or fractions.
ConfigValue Config::value_from_json(const nlohmann::json& value, const ConfigOption& option) const {
    const ConfigValue fallback = default_value_of(option);
    switch (option.variant.index()) {
        case 1: {
            const auto& choices = std::get<ConfigOptionEnum>(option.variant).options;
            if (!value.is_string()) return fallback;
            const EnumOption* choice = find_enum_option(choices, value.get<std::string>());
            return choice ? ConfigValue{choice->value} : fallback;
        }
        case 2:
            if (!value.is_number()) return fallback;
            return clamp_number(value.get<double>(), std::get<ConfigOptionNumber>(option.variant));
        case 3:
            return value.is_string() ? ConfigValue{value.get<std::string>()} : fallback;
        case 4:
            return value.is_boolean() ? ConfigValue{value.get<bool>()} : fallback;
        default:
            return fallback;
    }
}

nlohmann::json Config::value_to_json(const ConfigValue& stored, const ConfigOption& option) const {
    // A value can only carry the option's type; fall back to the default if it does not.
    const ConfigValue value = stored.index() == option.variant.index() ? stored : default_value_of(option);
    switch (option.variant.index()) {
        case 1: {
            const auto& choices = std::get<ConfigOptionEnum>(option.variant).options;
            const EnumOption* choice = find_enum_option_by_value(choices, std::get<uint32_t>(value));
            // An enum value that matches no choice becomes null, which to_json leaves out of the
            // file.
            return choice ? nlohmann::json(choice->key) : nlohmann::json();
        }
        case 2: {
            const auto& number = std::get<ConfigOptionNumber>(option.variant);
            double v = std::get<double>(value);
            // With a precision of 0 the number is written as a JSON integer with its fraction cut
            // off: 7.9 becomes 7.
            if (number.precision != 0) return v;
            return truncate_to_i32(v);
        }
        case 3: return std::get<std::string>(value);
        case 4: return std::get<bool>(value);
        default: return nlohmann::json();
    }
}

// Requires each option's id to be in options_by_id, which add_option ensures; at() throws
// otherwise. The program's own configurations are written as a flat object of ids, while a mod's
// go under "storage" beside its id and versions.
nlohmann::json Config::to_json() const {
    nlohmann::json storage = nlohmann::json::object();
    for (std::size_t position = 0; position < schema.options.size(); ++position) {
        const ConfigOption& option = schema.options[position];
        // A repeated id belongs to its newest option.
        if (schema.options_by_id.at(option.id) != position) continue;
        nlohmann::json value = value_to_json(get_option_value(option.id), option);
        if (!value.is_null()) storage[option.id] = std::move(value);
    }
    if (!is_mod_config) return storage;
    return nlohmann::json{
        {"mod_id", id},
        {"mod_version", mod_version},
        {"zirera_version", get_project_version().to_string()},
        {"storage", std::move(storage)},
    };
}

std::filesystem::path Config::get_path() const {
    std::filesystem::path folder = get_app_folder_path();
    if (is_mod_config) folder /= "mod_config";
    // The name goes through u8string so that the path reads it as UTF-8; from a plain string,
    // Windows would read it in the local code page.
    return folder / std::filesystem::path(std::u8string(file_name.begin(), file_name.end()));
}

bool Config::save_json(const nlohmann::json& document) {
    const std::filesystem::path path = get_path();
    // Set by load_config when an unreadable file could not be moved aside. Writing now would
    // destroy the user's only copy of it.
    if (keep_unreadable_file) {
        std::fprintf(stderr, "Could not save %s: the unreadable file there is kept, not overwritten\n",
                     platform::printable_path(path).c_str());
        return false;
    }
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    // The replace handler puts U+FFFD in place of invalid UTF-8 in a string; with the default
    // handler, dump would throw.
    return write_file_with_backup(path, document.dump(4, ' ', false, nlohmann::json::error_handler_t::replace));
}

bool Config::save_config() {
    return save_json(to_json());
}

// Returns false only when the validator rejects the document; falling back to the defaults still
// counts as loaded. Outside mod configurations, the file is written again if it came from the
// backup or differs from what to_json gives. A stored 15 for an option with a maximum of 10 is
// loaded as 10, and the file is then corrected.
bool Config::load_config(const std::function<bool(const nlohmann::json&)>& validator) {
    const std::filesystem::path path = get_path();
    // A document that is not of the file's form is treated like one that does not parse.
    auto read = [&](const std::filesystem::path& file, nlohmann::json& document, std::string& why) {
        platform::JsonFileRead state = platform::read_json_file(file, document, why);
        if (state != platform::JsonFileRead::parsed) return state;
        if (!document.is_object()) {
            why = "not a JSON object";
            return platform::JsonFileRead::unreadable;
        }
        if (is_mod_config) {
            auto storage = document.find("storage");
            if (storage == document.end() || !storage->is_object()) {
                why = "no \"storage\" object";
                return platform::JsonFileRead::unreadable;
            }
        }
        return state;
    };

    nlohmann::json document;
    std::string why;
    std::string backup_why;
    const platform::JsonFileRead state = read(path, document, why);
    bool parsed = state == platform::JsonFileRead::parsed;
    bool from_backup = false;
    // The backup is tried both for a missing file and for an unreadable one. The state of the main
    // file is kept apart, since only an unreadable one has to be set aside.
    if (!parsed) {
        const platform::JsonFileRead backup_state = read(backup_path_of(path), document, backup_why);
        parsed = from_backup = backup_state == platform::JsonFileRead::parsed;
        if (backup_state == platform::JsonFileRead::missing) backup_why.clear();
    }
    // Runs before anything is changed, so a rejected document leaves the values, the loaded flag
    // and the files as they were.
    if (parsed && validator && !validator(document)) return false;

    // An unreadable file is kept aside; a file that could not be moved is not written over.
    keep_unreadable_file = false;
    if (state == platform::JsonFileRead::unreadable) {
        keep_unreadable_file = !set_aside_unreadable_file(path, why, replacement_text(path, from_backup, backup_why));
    } else if (state == platform::JsonFileRead::missing && from_backup) {
        std::fprintf(stderr, "%s is missing; its backup %s takes its place.\n",
                     platform::printable_path(path).c_str(), platform::printable_path(backup_path_of(path)).c_str());
    }

    if (!parsed) {
        // Values from an earlier load are overwritten too, so nothing old survives beside the
        // defaults.
        for (const ConfigOption& option : schema.options) values[option.id] = default_value_of(option);
        // keep_unreadable_file is already settled here, so this save is refused if the unreadable
        // file is still in place.
        if (!is_mod_config) save_config();
        evaluate_all_dependencies();
        loaded = true;
        return true;
    }

    const nlohmann::json& storage = is_mod_config ? document.at("storage") : document;
    // A null that stands for an absent key, which value_from_json turns into the default.
    static const nlohmann::json missing;
    // For a repeated id the newest option comes last, so its reading of the stored value is the
    // one that remains.
    for (const ConfigOption& option : schema.options) {
        auto member = storage.find(option.id);
        values[option.id] = value_from_json(member != storage.end() ? *member : missing, option);
    }
    evaluate_all_dependencies();
    loaded = true;

    // Keep the file in its normalised form: exactly the schema's keys, values in range.
    if (!is_mod_config && (from_backup || to_json().dump() != document.dump())) save_config();
    return true;
}

} // namespace zirera::config
