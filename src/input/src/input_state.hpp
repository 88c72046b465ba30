// State the input layer's files share: the settings derived from the controls document, the
// diagnostic switches and the input mutex with what it guards.
#pragma once
#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "brelk/input/input.hpp"

namespace brelk::input::detail {

constexpr int input_total = 18;
constexpr int binding_limit = 2;

// A controller input bound to an N64 input: a button, or an axis in one direction.
struct GamepadBinding {
    uint8_t kind = 0;  // 0 button, 1 axis
    int32_t index = 0;
    int32_t direction = 0;  // +1 or -1 for an axis, 0 for a button
};

// What the poll reads of the controls document (main thread only).
struct DerivedSettings {
    int32_t keyboard_port_index = 0;  // -1: no port
    float deadzone = 0.15f;
    std::array<std::string, 4> port_patterns;
    std::array<std::vector<int32_t>, input_total> keyboard;
    std::array<std::vector<GamepadBinding>, input_total> gamepad;
};
DerivedSettings& derived();

// The BRELK_* switches (fixed after start-up, except in tests).
struct Diagnostics {
    bool input_log = false;
    int fake_pad_count = 0;
    std::vector<ScriptEvent> script;
    bool paks_switch = false;
    std::array<uint8_t, 4> paks_from_switch{};
};
Diagnostics& diagnostics();

// Guards the published ports, the Controller Pak ports and the input log's last states.
std::mutex& input_mutex();
// Under input_mutex: the script overlay and the input log of one read.
void overlay_script(int port, uint16_t& buttons, float& x, float& y);
void log_read(int port, const PortState& state);

// ASCII letters in lower case, byte by byte.
std::string lower_ascii(const std::string& text);
// Gives every controller in a port slot a port again (after the patterns changed).
void reassign_ports();

} // namespace brelk::input::detail
