// controls.json: the input table, reading and normalising the document, writing it back.
#include <SDL.h>

#include <cmath>
#include <cstdio>
#include <system_error>

#include "input_state.hpp"
#include "zirera/runtime_state.hpp"
#include "platform/file.hpp"
#include "platform/json_file.hpp"
#include "platform/text.hpp"
#include "zirera/safe_file.hpp"

namespace brelk::input {

using nlohmann::json;

namespace {

// Keeps the controls as one JSON document and derives from it the keyboard port, the dead zone,
// the name patterns of the ports and the binding lists. load_controls and set_controls both send
// their document through apply_controls, which replaces the derived settings and returns a
// normalised copy; that copy becomes controls_document and is what write_controls saves. A row's
// position in this table is the input's index in default_bindings and in the derived lists too, so
// their order must stay the same.
constexpr InputRow input_table[detail::input_total] = {
    {"A", 0x8000, -1},         {"B", 0x4000, -1},         {"Z", 0x2000, -1},
    {"Start", 0x1000, -1},     {"L", 0x0020, -1},         {"R", 0x0010, -1},
    {"C-Up", 0x0008, -1},      {"C-Down", 0x0004, -1},    {"C-Left", 0x0002, -1},
    {"C-Right", 0x0001, -1},   {"D-Up", 0x0800, -1},      {"D-Down", 0x0400, -1},
    {"D-Left", 0x0200, -1},    {"D-Right", 0x0100, -1},   {"Stick-Up", 0, 0},
    {"Stick-Down", 0, 1},      {"Stick-Left", 0, 2},      {"Stick-Right", 0, 3},
};

// Two keys, then two controller inputs; null ends that half of a row.
struct DefaultBindings {
    // Key names as SDL_GetScancodeFromName understands them.
    const char* keys[2];
    // SDL's button and axis names; a stick axis carries a sign for its direction, as in "righty-".
    const char* pads[2];
};
// Row by row in the order of input_table. The third row, for example, binds Z to the Z key, Left
// Shift and the left trigger.
constexpr DefaultBindings default_bindings[detail::input_total] = {
    {{"X", nullptr}, {"a", nullptr}},
    {{"C", nullptr}, {"x", nullptr}},
    {{"Z", "Left Shift"}, {"lefttrigger", nullptr}},
    {{"Return", nullptr}, {"start", nullptr}},
    {{"Q", nullptr}, {"leftshoulder", nullptr}},
    {{"E", nullptr}, {"rightshoulder", "righttrigger"}},
    {{"I", nullptr}, {"righty-", nullptr}},
    {{"K", nullptr}, {"righty+", "b"}},
    {{"J", nullptr}, {"rightx-", "y"}},
    {{"L", nullptr}, {"rightx+", nullptr}},
    {{"T", nullptr}, {"dpup", nullptr}},
    {{"G", nullptr}, {"dpdown", nullptr}},
    {{"F", nullptr}, {"dpleft", nullptr}},
    {{"H", nullptr}, {"dpright", nullptr}},
    {{"Up", "W"}, {"lefty-", nullptr}},
    {{"Down", "S"}, {"lefty+", nullptr}},
    {{"Left", "A"}, {"leftx-", nullptr}},
    {{"Right", "D"}, {"leftx+", nullptr}},
};

json controls_document;  // null until input start-up

bool is_trigger_axis(int axis) {
    return axis == SDL_CONTROLLER_AXIS_TRIGGERLEFT || axis == SDL_CONTROLLER_AXIS_TRIGGERRIGHT;
}

// The second name counts only when there is a first.
json names_array(const char* first, const char* second) {
    json array = json::array();
    if (first != nullptr) {
        array.push_back(first);
        if (second != nullptr) array.push_back(second);
    }
    return array;
}

// Compact JSON; text that is not UTF-8 (a controller name can be anything) is written with
// replacement characters instead of failing the write.
std::string compact(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// A member of an object, null when it has none.
const json& member(const json& object, const char* key) {
    // Static, so the returned reference stays valid when nothing is found. Otherwise it points
    // into the object, which must outlive it.
    static const json none;
    if (!object.is_object()) return none;
    const auto found = object.find(key);
    return found != object.end() ? *found : none;
}

} // namespace

// The index isn't checked: it must lie from 0 to input_count() - 1. The same holds for input_name.
const InputRow& input_row(int index) { return input_table[index]; }
int input_count() { return detail::input_total; }
const char* input_name(int index) { return input_table[index].name; }
int max_bindings() { return detail::binding_limit; }

// Only a missing or non-numeric member gives the fallback; a number out of range is moved to the
// nearest limit. With a maximum of 50, 900 gives 50, -3 gives 0 and 14.9 gives 14.
int read_clamped_int(const json& value, const std::string& key, int fallback, int maximum) {
    if (!value.is_object()) return fallback;
    const auto found = value.find(key);
    if (found == value.end() || !found->is_number()) return fallback;
    // Limited while still a double: a huge number must not overflow the conversion.
    double number = std::trunc(found->get<double>());
    // Written as a negation so that NaN, for which each comparison is false, becomes 0 as well.
    if (!(number >= 0.0)) number = 0.0;
    if (number > maximum) number = maximum;
    return static_cast<int>(number);
}

std::vector<std::string> read_binding_list(const json& value, const std::string& section, int input,
                                           const char* first_default, const char* second_default) {
    std::vector<std::string> names;
    const char* name = input_table[input].name;
    // Points into the caller's document and stays null unless the input has an array there.
    const json* list = nullptr;
    if (value.is_object()) {
        const auto group = value.find(section);
        if (group != value.end() && group->is_object()) {
            const auto entry = group->find(name);
            if (entry != group->end() && entry->is_array()) list = &*entry;
        }
    }
    // An array replaces the defaults even when it is empty, which is how an input is left without
    // bindings. The defaults serve only when the entry is missing or isn't an array.
    if (list != nullptr) {
        for (const json& element : *list) {
            // Elements that aren't strings are skipped without a message and don't count towards
            // the limit.
            if (element.is_string()) names.push_back(element.get<std::string>());
        }
    } else if (first_default != nullptr) {
        names.emplace_back(first_default);
        if (second_default != nullptr) names.emplace_back(second_default);
    }
    // Unknown names still count here, since apply_controls looks them up only afterwards: one in
    // the first places can push a valid name out.
    if (names.size() > detail::binding_limit) {
        std::fprintf(stderr, "[brelk] controls: %s %s has more than %d bindings; using the first %d\n", section.c_str(),
                     name, detail::binding_limit, detail::binding_limit);
        names.resize(detail::binding_limit);
    }
    return names;
}

// Builds the normalised document from nothing while it fills the derived settings, so members
// other than the five written here are dropped. Any JSON value will do as input; one that isn't an
// object yields the defaults throughout.
json apply_controls(const json& in) {
    detail::DerivedSettings& settings = detail::derived();
    const int keyboard_port = read_clamped_int(in, "keyboard_port", 1, 4);
    const int deadzone = read_clamped_int(in, "deadzone", 15, 50);
    // Port 0 means no port and gives -1; ports 1 to 4 give 0 to 3.
    settings.keyboard_port_index = keyboard_port - 1;
    // A percentage in the file, a fraction here: 15 becomes 0.15.
    settings.deadzone = static_cast<float>(deadzone) / 100.0f;

    json out = json::object();
    out["keyboard_port"] = keyboard_port;
    out["deadzone"] = deadzone;
    out["pads"] = json::array();
    const json* pads = nullptr;
    if (in.is_object()) {
        const auto found = in.find("pads");
        if (found != in.end() && found->is_array()) pads = &*found;
    }
    // Runs for all four ports whatever the length of the array, so that a missing entry or one
    // that isn't a string clears the port's old pattern.
    for (int port = 0; port < 4; ++port) {
        std::string pattern;
        if (pads != nullptr && pads->size() > static_cast<std::size_t>(port) && (*pads)[port].is_string()) {
            pattern = (*pads)[port].get<std::string>();
        }
        out["pads"].push_back(pattern);
        // The document keeps the spelling it was given; the derived setting is in lower case.
        settings.port_patterns[port] = detail::lower_ascii(pattern);
    }

    out["keyboard"] = json::object();
    out["gamepad"] = json::object();
    for (int input = 0; input < detail::input_total; ++input) {
        const char* name = input_table[input].name;
        const DefaultBindings& defaults = default_bindings[input];

        // The lists are filled anew on each call, so what the previous document bound has to go
        // first.
        settings.keyboard[input].clear();
        json keys = json::array();
        for (const std::string& key : read_binding_list(in, "keyboard", input, defaults.keys[0], defaults.keys[1])) {
            const SDL_Scancode scancode = SDL_GetScancodeFromName(key.c_str());
            // An unknown name costs only that binding. It isn't copied to the output either, so it
            // is gone from the file after the next write.
            if (scancode == SDL_SCANCODE_UNKNOWN) {
                std::fprintf(stderr, "[brelk] controls: keyboard %s: unknown key \"%s\"\n", name, key.c_str());
                continue;
            }
            settings.keyboard[input].push_back(static_cast<int32_t>(scancode));
            // Writes SDL's own spelling: the lookup ignores case, so "left shift" comes back as
            // "Left Shift".
            keys.push_back(SDL_GetScancodeName(scancode));
        }
        out["keyboard"][name] = keys;

        settings.gamepad[input].clear();
        json pad_inputs = json::array();
        for (const std::string& pad_input : read_binding_list(in, "gamepad", input, defaults.pads[0], defaults.pads[1])) {
            detail::GamepadBinding binding;
            // The whole name is tried as a button first, and only then as an axis with an optional
            // sign.
            const SDL_GameControllerButton button = SDL_GameControllerGetButtonFromString(pad_input.c_str());
            if (button != SDL_CONTROLLER_BUTTON_INVALID) {
                // The leading 0 marks a button and a 1 an axis; the last number is the direction,
                // which a button doesn't have.
                binding = {0, static_cast<int32_t>(button), 0};
                pad_inputs.push_back(SDL_GameControllerGetStringForButton(button));
            } else {
                std::string axis_name = pad_input;
                // Without a sign an axis reads in its positive direction, so "leftx" is written
                // back as "leftx+". For "righty-" the direction is -1 and the name looked up is
                // "righty".
                int32_t direction = 1;
                if (!axis_name.empty() && (axis_name.back() == '-' || axis_name.back() == '+')) {
                    direction = axis_name.back() == '-' ? -1 : 1;
                    axis_name.pop_back();
                }
                const SDL_GameControllerAxis axis = SDL_GameControllerGetAxisFromString(axis_name.c_str());
                if (axis == SDL_CONTROLLER_AXIS_INVALID) {
                    std::fprintf(stderr, "[brelk] controls: gamepad %s: unknown input \"%s\"\n", name, pad_input.c_str());
                    continue;
                }
                // A trigger only travels one way and is written back without a direction, so
                // it always reads in its own direction (a "-" would leave it dead).
                if (is_trigger_axis(axis)) direction = 1;
                binding = {1, static_cast<int32_t>(axis), direction};
                std::string written = SDL_GameControllerGetStringForAxis(axis);
                if (!is_trigger_axis(axis)) written += direction < 0 ? "-" : "+";
                pad_inputs.push_back(written);
            }
            settings.gamepad[input].push_back(binding);
        }
        // Stored even when empty. If each name of an input was unknown, the empty array keeps it
        // unbound at the next start instead of bringing the defaults back.
        out["gamepad"][name] = pad_inputs;
    }

    if (keyboard_port == 0) {
        std::fprintf(stderr, "[brelk] controls: keyboard on no port, deadzone %d%%\n", deadzone);
    } else {
        std::fprintf(stderr, "[brelk] controls: keyboard on port %d, deadzone %d%%\n", keyboard_port, deadzone);
    }
    return out;
}

// Laid out by hand to keep the inputs in table order, with each list on one line: a json object
// would sort its keys by name. A missing scalar member is written as null.
std::string controls_text(const json& document) {
    std::string text = "{\n";
    text += "    \"keyboard_port\": " + compact(member(document, "keyboard_port")) + ",\n";
    text += "    \"deadzone\": " + compact(member(document, "deadzone")) + ",\n";
    text += "    \"pads\": " + compact(member(document, "pads")) + ",\n";
    for (const char* section : {"keyboard", "gamepad"}) {
        text += std::string("    \"") + section + "\": {\n";
        const json& group = member(document, section);
        for (int input = 0; input < detail::input_total; ++input) {
            const char* name = input_table[input].name;
            const json& names = member(group, name);
            // An input the document doesn't mention gets an empty list, which read_binding_list
            // takes as unbound.
            text += "        " + compact(json(name)) + ": " + compact(names.is_null() ? json::array() : names);
            text += input + 1 < detail::input_total ? ",\n" : "\n";
        }
        text += std::string("    }") + (std::string(section) == "keyboard" ? ",\n" : "\n");
    }
    text += "}\n";
    return text;
}

std::string controls_path() { return (zirera::get_app_folder_path() / "controls.json").string(); }

// Saves controls_document, so that must be set first. The text is a temporary that lives until the
// write returns, which keeps the string_view valid.
void write_controls() {
    const std::filesystem::path path = zirera::get_app_folder_path() / "controls.json";
    // The safe write keeps the file it replaces as controls.json.bak and removes its temporary
    // file on a failure.
    if (!zirera::write_file_with_backup(path, std::string_view(controls_text(controls_document)))) {
        std::fprintf(stderr, "[brelk] controls: could not write %s\n", platform::printable_path(path).c_str());
    }
}

// Returns a copy; a change made to it takes effect only through set_controls.
json get_controls() { return controls_document; }

void set_controls(const json& document) {
    controls_document = apply_controls(document);
    write_controls();
    // Comes after apply_controls, so that the ports are given out by the new patterns.
    detail::reassign_ports();
}

// Only builds the document; nothing changes until it is passed to set_controls.
json default_controls() {
    // Starts from the current document and overwrites the five members below. Before start-up that
    // document is null, hence the empty object.
    json document = controls_document.is_object() ? controls_document : json::object();
    document["keyboard_port"] = 1;
    document["deadzone"] = 15;
    document["pads"] = json::array({"", "", "", ""});
    document["keyboard"] = json::object();
    document["gamepad"] = json::object();
    for (int input = 0; input < detail::input_total; ++input) {
        const DefaultBindings& defaults = default_bindings[input];
        document["keyboard"][input_table[input].name] = names_array(defaults.keys[0], defaults.keys[1]);
        document["gamepad"][input_table[input].name] = names_array(defaults.pads[0], defaults.pads[1]);
    }
    return document;
}

// A missing file is no error and gives no message: the empty document makes apply_controls fill in
// the defaults, and the write below creates the file.
void load_controls() {
    const std::filesystem::path path = zirera::get_app_folder_path() / "controls.json";
    json document = json::object();
    bool keep_file = false;
    std::string text;
    std::error_code error;
    if (platform::read_regular_file(path, text, error)) {
        json parsed;
        std::string why;
        // Valid JSON that isn't an object, such as a bare array, is treated like a broken file.
        if (platform::parse_json(text, parsed, why) && parsed.is_object()) {
            document = std::move(parsed);
        } else {
            // The broken file becomes controls.json.bak when the defaults replace it.
            std::fprintf(stderr, "[brelk] controls: %s is not valid JSON, using the defaults\n", platform::printable_path(path).c_str());
        }
    } else if (!platform::is_missing(error)) {
        // Something is there that cannot be read: use the defaults but never write over it.
        keep_file = true;
        std::fprintf(stderr, "[brelk] controls: could not read %s (%s); using the defaults and leaving it as it is\n",
                     platform::printable_path(path).c_str(), platform::error_text(error).c_str());
    }
    // Runs in each case, so the derived settings are filled even when the file couldn't be read.
    controls_document = apply_controls(document);
    if (!keep_file) write_controls();
}

} // namespace brelk::input
