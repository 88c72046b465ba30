// The rows of the settings tabs, made anew from the current settings each time, and the two
// binding slots of an N64 input.
#include <algorithm>
#include <cmath>

#include "brelk/input/input.hpp"
#include "brelk/ui/ui_internal.hpp"
#include "zirera/zirera.hpp"

namespace brelk::ui {

using nlohmann::json;
using zirera::config::ConfigOption;
using zirera::config::ConfigOptionType;
using zirera::config::ConfigValue;

namespace {

// Turns the current settings into rows that a screen can draw and act on, and edits the controls
// document that holds the key and button bindings. build_rows picks the rows for one tab, taken
// either from a config schema or from the JSON controls document. A value row pairs its display
// text with a closure that remembers the value seen at build time, so rows have to be built again
// after a change. An edit to one control fetches a fresh document, changes that entry and hands
// the whole document back.
const char* section_of(int32_t device) { return device == 1 ? "gamepad" : "keyboard"; }

// The fallback covers a document that isn't an object, a missing key and a value that isn't a
// number. A fractional number passes the check and is cut to an int, so 12.7 reads as 12.
int document_int(const json& document, const char* key, int fallback) {
    const auto found = document.is_object() ? document.find(key) : document.end();
    if (!document.is_object() || found == document.end() || !found->is_number()) return fallback;
    return found->get<int>();
}

// The remainder of a negative value is negative in C++, so count is added before the second
// remainder: wrap(-1, 5) goes -1, 4, 4. The count must not be zero.
int wrap(int value, int count) { return ((value % count) + count) % count; }

// The percent flag only appends the sign and doesn't scale the value: 80.0 becomes "80%", not
// "8000%".
std::string number_text(double value, bool percent) {
    const double rounded = std::round(value);  // halves away from zero
    std::string text = std::to_string(static_cast<long long>(rounded));
    return percent ? text + "%" : text;
}

// Quitting takes two activations: the first arms the row, which changes its label and colour at
// the next build, and the second requests the quit and disarms it again.
detail::Row quit_row() {
    detail::Row row;
    row.kind = detail::row_action;
    const bool armed = detail::settings_state().quit_armed;
    row.label = armed ? "Press again to quit" : "Quit game";
    // Zero means no colour of its own; draw_settings then picks the colour by whether the row is
    // selected.
    row.label_colour = armed ? IM_COL32(240, 100, 90, 255) : 0;
    row.help = "Closes the game. Progress that hasn't been saved to the Controller Pak is lost.";
    row.activate = [] {
        detail::SettingsState& panel = detail::settings_state();
        // This only records the request; nothing is closed from inside the row's callback.
        if (panel.quit_armed) detail::state().pending_action = action_quit;
        panel.quit_armed = !panel.quit_armed;
    };
    return row;
}

detail::Row header(const char* label) {
    detail::Row row;
    row.kind = detail::row_header;
    row.label = label;
    return row;
}

} // namespace

namespace detail {

// The tab numbers match the order of tab_names in the settings screen. A number outside 0 to 3
// gives an empty list, which the selection code copes with by selecting nothing.
std::vector<Row> build_rows(int32_t tab) {
    std::vector<Row> rows;
    switch (tab) {
    case 0:
        rows.push_back(header("Options"));
        add_schema_rows(rows, config::general);
        if (zirera::is_game_started()) {
            rows.push_back(header("Game"));
            rows.push_back(quit_row());
        }
        break;
    case 1: add_controls_rows(rows); break;
    case 2: add_schema_rows(rows, config::graphics); break;
    case 3: add_schema_rows(rows, config::sound); break;
    default: break;
    }
    return rows;
}

// Values are read at each call, while names, help texts and limits come from the schema. Hidden
// options and string options get no row, so row indices don't match schema indices.
void add_schema_rows(std::vector<Row>& rows, config::Section section) {
    const zirera::config::ConfigSchema& schema = config::section_config(section).get_config_schema();
    for (const ConfigOption& option : schema.options) {
        if (option.hidden || option.type == ConfigOptionType::String) continue;
        const ConfigValue value = config::get_value(section, option.id);
        Row row;
        row.kind = row_value;
        row.label = option.name;
        row.help = option.description;
        // The closures below capture this copy, so they hold their own id after the loop has moved
        // on.
        const std::string id = option.id;
        if (option.type == ConfigOptionType::Enum) {
            const auto& choices = std::get<zirera::config::ConfigOptionEnum>(option.variant);
            const uint32_t current =
                std::holds_alternative<uint32_t>(value) ? std::get<uint32_t>(value) : choices.default_value;
            // A value that matches no entry leaves the index at 0, so the row shows the first
            // choice and steps from there.
            int index = 0;
            for (int i = 0; i < static_cast<int>(choices.options.size()); ++i) {
                if (choices.options[i].value == current) index = i;
            }
            row.value = choices.options.empty() ? std::string() : choices.options[index].name;
            std::vector<uint32_t> values;
            for (const auto& choice : choices.options) values.push_back(choice.value);
            row.adjust = [section, id, values, index](int32_t step) {
                // An enumeration without entries has nothing to step to.
                if (values.empty()) return;
                // Stepping goes round at both ends: with three choices, index 2 plus 1 gives 0,
                // and index 0 minus 1 gives 2.
                const int next = wrap(index + step, static_cast<int>(values.size()));
                config::set_value(section, id, ConfigValue(values[next]));
            };
        } else if (option.type == ConfigOptionType::Number) {
            const auto& number = std::get<zirera::config::ConfigOptionNumber>(option.variant);
            const double current = std::holds_alternative<double>(value) ? std::get<double>(value) : number.default_value;
            const bool volume = id == "master_volume";
            row.value = number_text(current, volume);
            const double minimum = number.min;
            const double maximum = number.max;
            row.adjust = [section, id, current, minimum, maximum, volume](int32_t step) {
                const double unit = volume ? 5.0 : 1.0;
                const OverlayState& st = state();
                // The step doesn't say how long a direction has been held, so the larger of the
                // left and right repeat counts is used.
                const int32_t repeats = std::max(st.repeat_count[dir_left], st.repeat_count[dir_right]);
                // From the ninth repeat on, options with a unit of 1 move five at a time: 40 goes
                // to 45. The volume already moves by 5 and keeps that pace.
                const double factor = (unit == 1.0 && repeats >= 9) ? 5.0 : 1.0;
                double next = current + unit * static_cast<double>(step) * factor;
                // A step past a limit lands on the limit instead of being dropped, so with a
                // maximum of 100 a step of 5 from 98 gives 100.
                if (next > maximum) next = maximum;
                else if (next < minimum) next = minimum;
                // At a limit nothing changes, so the setting isn't written again.
                if (next == current) return;
                config::set_value(section, id, ConfigValue(next));
            };
        } else {
            // A stored value of another type counts as off, so the first adjustment turns the
            // option on.
            const bool current = std::holds_alternative<bool>(value) && std::get<bool>(value);
            row.value = current ? "On" : "Off";
            // With two states the direction doesn't matter; left, right and confirm all toggle.
            row.adjust = [section, id, current](int32_t) { config::set_value(section, id, ConfigValue(!current)); };
        }
        rows.push_back(std::move(row));
    }
}

void add_controls_rows(std::vector<Row>& rows) {
    const json document = input::get_controls();
    rows.push_back(header("Ports"));

    Row keyboard;
    keyboard.kind = row_value;
    keyboard.label = "Keyboard port";
    // Port 0 means the keyboard is off, which makes five states for wrap: from port 4 a step right
    // gives Off, and from Off a step left gives port 4.
    const int port = document_int(document, "keyboard_port", 1);
    keyboard.value = port == 0 ? "Off" : "Port " + std::to_string(port);
    keyboard.help = "The controller port the keyboard plays on, merged with any controller on the same port.";
    keyboard.adjust = [port](int32_t step) { set_controls_value("keyboard_port", wrap(port + step, 5)); };
    rows.push_back(std::move(keyboard));

    Row deadzone;
    deadzone.kind = row_value;
    deadzone.label = "Stick deadzone";
    const int zone = document_int(document, "deadzone", 15);
    deadzone.value = std::to_string(zone) + "%";
    deadzone.help = "How far a controller's stick has to move before the game sees it.";
    // The deadzone stops at 0 and 50 percent instead of going round, so one step too many can't
    // jump to the other end.
    deadzone.adjust = [zone](int32_t step) { set_controls_value("deadzone", std::clamp(zone + step, 0, 50)); };
    rows.push_back(std::move(deadzone));

    const std::array<std::string, 4> connected = input::port_controller_names();
    for (int p = 0; p < 4; ++p) {
        std::string saved;
        const auto pads = document.is_object() ? document.find("pads") : document.end();
        // The size test has to come before the indexing, because reading past the end of a const
        // JSON array is undefined. A missing or non-string entry leaves the saved name empty,
        // which is shown as Any.
        if (document.is_object() && pads != document.end() && pads->is_array() && pads->size() > static_cast<std::size_t>(p) &&
            (*pads)[p].is_string()) {
            saved = (*pads)[p].get<std::string>();
        }
        std::vector<std::string> choices{""};
        for (const std::string& name : connected) {
            // Controllers that share a name become one choice, since the name is what gets saved.
            if (!name.empty() && std::find(choices.begin(), choices.end(), name) == choices.end()) choices.push_back(name);
        }
        // A saved controller that isn't connected stays in the list. That keeps the row showing
        // it, and guarantees that the index below points at a real entry.
        if (std::find(choices.begin(), choices.end(), saved) == choices.end()) choices.push_back(saved);
        const int index = static_cast<int>(std::find(choices.begin(), choices.end(), saved) - choices.begin());
        Row pad;
        pad.kind = row_value;
        pad.label = "Port " + std::to_string(p + 1) + " controller";
        pad.value = saved.empty() ? "Any" : saved;
        pad.help = "Now on this port: " + (connected[p].empty() ? std::string("nothing") : connected[p]) +
                   ". Pick a controller to keep it on this port; Any takes controllers in the order they connect.";
        pad.adjust = [p, choices, index](int32_t step) {
            const int next = wrap(index + step, static_cast<int>(choices.size()));
            json fresh = input::get_controls();
            // Assigning through the index fills gaps: with no list yet, setting port 3 (p = 2)
            // creates two null entries before it. The string check above reads those as unset.
            fresh["pads"][p] = choices[next];
            input::set_controls(fresh);
        };
        rows.push_back(std::move(pad));
    }

    rows.push_back(header("Bindings"));
    const int32_t device = settings_state().bindings_device;
    Row which;
    which.kind = row_value;
    which.label = "Bindings for";
    which.value = device == 1 ? "Controllers" : "Keyboard";
    which.help = "Which bindings the rows below show. Controller bindings apply to every controller.";
    which.adjust = [](int32_t) {
        SettingsState& panel = settings_state();
        // The device is 0 for the keyboard and 1 for controllers, so subtracting from 1 swaps
        // them.
        panel.bindings_device = 1 - panel.bindings_device;
    };
    rows.push_back(std::move(which));

    for (int i = 0; i < input::input_count(); ++i) {
        Row binding;
        binding.kind = row_binding;
        binding.label = input::input_name(i);
        // A binding row carries just the input's index; draw_settings looks up the bound names
        // itself, and navigate edits them by slot.
        binding.input = i;
        binding.help = device == 1 ? "Choose a slot and press the controller button or move the stick or trigger to use (Esc "
                                     "cancels)."
                                   : "Choose a slot and press the key to use (Esc cancels).";
        rows.push_back(std::move(binding));
    }

    Row reset;
    reset.kind = row_action;
    reset.label = "Reset controls to defaults";
    reset.help = "Keyboard on port 1, 15% deadzone, any controller on any port, and the default bindings.";
    reset.activate = [] { input::set_controls(input::default_controls()); };
    rows.push_back(std::move(reset));
}

} // namespace detail

// Returns the bound names in slot order, or an empty list if the input is out of range or the
// document lacks a well-formed entry. Elements that aren't strings are skipped, so later names
// move up a slot. A device other than 1 is read as the keyboard.
std::vector<std::string> get_binding_list(const json& document, int32_t device, int32_t input) {
    std::vector<std::string> names;
    if (!document.is_object() || input < 0 || input >= input::input_count()) return names;
    const auto group = document.find(section_of(device));
    if (group == document.end() || !group->is_object()) return names;
    const auto list = group->find(input::input_name(input));
    if (list == group->end() || !list->is_array()) return names;
    for (const json& element : *list) {
        if (element.is_string()) names.push_back(element.get<std::string>());
    }
    return names;
}

// Puts a name into a slot, or removes the slot's binding when the name is empty. The list stays
// without gaps: clearing slot 0 of [A, B] gives [B], and a slot past the end appends.
void set_binding(int32_t device, int32_t input, int32_t slot, const std::string& name) {
    json document = input::get_controls();
    std::vector<std::string> list = get_binding_list(document, device, input);
    // Removing the name first keeps it from being bound twice to this input. With [A, B], putting
    // A in slot 1 leaves [B], then appends to give [B, A]; putting B in slot 0 gives just [B].
    if (!name.empty()) list.erase(std::remove(list.begin(), list.end(), name), list.end());
    if (slot >= 0 && slot < static_cast<int32_t>(list.size())) {
        if (name.empty()) list.erase(list.begin() + slot);
        else list[slot] = name;
    } else if (!name.empty()) {
        list.push_back(name);
    }
    // Extra names are dropped from the end, so a document with too many bindings is cut down on
    // its first edit.
    if (list.size() > static_cast<std::size_t>(input::max_bindings())) list.resize(input::max_bindings());
    document[section_of(device)][input::input_name(input)] = list;
    input::set_controls(document);
}

// Re-reading the document before the write keeps changes made to other keys since the row was
// built.
void set_controls_value(const std::string& key, const json& value) {
    json document = input::get_controls();
    document[key] = value;
    input::set_controls(document);
}

} // namespace brelk::ui
