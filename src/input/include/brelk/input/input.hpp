// The input layer: the controls file, the keyboard and up to four game controllers mapped onto
// the four N64 controller ports, the port states the game reads, and the diagnostic switches
// that drive or watch the ports without a device. Grouped by the file that implements them.
//
// Threads: everything runs on the main thread except `get_input` and
// `get_connected_device_info`, which the OS emulation calls on game threads; they and
// `apply_pak_ports` meet only under the input mutex.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

union SDL_Event;
struct _SDL_GameController;

namespace brelk::input {

// ---- controls.cpp: the input table and controls.json ------------------------------------------

// One of the 18 N64 inputs: its name (the key in controls.json), its button mask (0 for the
// stick directions) and its stick direction (up 0, down 1, left 2, right 3; -1 for buttons).
struct InputRow {
    const char* name;
    uint16_t mask;
    int32_t direction;
};
const InputRow& input_row(int index);
int input_count();
const char* input_name(int index);
int max_bindings();

// Reads the settings out of a document, replaces the derived settings and binding lists, logs
// the keyboard-port line and returns the normalised document.
nlohmann::json apply_controls(const nlohmann::json& in);
// A JSON number under `key`, truncated toward zero and limited to 0..maximum; else `fallback`.
int read_clamped_int(const nlohmann::json& value, const std::string& key, int fallback, int maximum);
// The names bound to an input in "keyboard" or "gamepad", or the input's defaults when the
// document names none (at most two names are kept).
std::vector<std::string> read_binding_list(const nlohmann::json& value, const std::string& section, int input,
                                           const char* first_default, const char* second_default);
// Writes the current document to controls.json (safe replacement, the old file kept as .bak).
void write_controls();
nlohmann::json get_controls();
// Applies a new document, writes it and gives the connected controllers their ports again.
void set_controls(const nlohmann::json& document);
nlohmann::json default_controls();
// The text write_controls writes for a document, and where it writes it.
std::string controls_text(const nlohmann::json& document);
std::string controls_path();
// Reads controls.json at start-up: applies it (the defaults when it is missing or broken) and
// writes the normalised form back, except over a file that exists but cannot be read.
void load_controls();

// ---- devices.cpp: controllers, ports and the per-frame poll ------------------------------------

// One N64 port as the game reads it.
struct PortState {
    uint8_t connected = 0;
    uint16_t buttons = 0;
    float x = 0.0f;
    float y = 0.0f;
};

void init();
void poll();
void handle_controller_event(const SDL_Event& event);
void open_controller(int device_index);
void assign_controller_port(_SDL_GameController* controller);
void apply_pak_ports();
// The overlay's menu flag; returns 0 exactly when an open menu has just closed.
uint8_t set_menu_open(uint8_t open);
// SDL's name of the controller in each port, empty for an empty slot.
std::array<std::string, 4> port_controller_names();

// The game's side (vesper::input::Callbacks, slots in this order).
void poll_input();
bool get_input(int port, uint16_t* buttons, float* x, float* y);
void unused_input_callback();
uint64_t get_connected_device_info(int port);

// The keyboard state the poll reads; SDL's own by default. SDL_GetKeyboardState does not see
// pushed events, so tests hand in a state of their own.
using KeyStateReader = const uint8_t* (*)(int* count);
void set_key_state_reader(KeyStateReader reader);
// The four states as last published.
std::array<PortState, 4> published_states();

// ---- diagnostics.cpp: BRELK_* input switches and the input script ------------------------------

// One event of BRELK_INPUT_SCRIPT.
struct ScriptEvent {
    int32_t port = 0;
    double start = 0.0;
    double end = 0.0;
    uint16_t buttons = 0;
    uint8_t sets_x = 0;
    uint8_t sets_y = 0;
    float x = 0.0f;
    float y = 0.0f;
};
// Parses a script, printing a line for every unknown token and the count of events.
std::vector<ScriptEvent> parse_input_script(const std::string& text);
// The switches read at start-up; the script and the fake pads stay fixed afterwards.
void read_diagnostic_switches();
// Replaces the switches (tests).
void set_diagnostics(bool input_log, int fake_pad_count, std::vector<ScriptEvent> script);

} // namespace brelk::input
