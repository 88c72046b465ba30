// Controllers and ports: opening, port assignment, unplugging, the per-frame poll into four
// port states, the overlay's suppression of input and the game's callbacks.
#include <SDL.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "brelk/config.hpp"
#include "brelk/input/game_clock.hpp"
#include "input_state.hpp"

namespace brelk::input {

namespace {

constexpr int port_count = 4;

// Main thread only.
SDL_GameController* slots[port_count] = {};
uint8_t menu_open = 0;
// Set when the menu closes and cleared by the first poll that finds every port idle. Until then
// poll publishes no buttons and a centred stick, so the press that closed the menu does not reach
// the game.
uint8_t hold_until_released = 0;
bool ignore_pads_read = false;
bool ignore_pads = false;
KeyStateReader key_state_reader = SDL_GetKeyboardState;

// Under input_mutex.
PortState published_ports[port_count];
uint8_t pak_ports[port_count] = {};
uint8_t reported_paks[port_count] = {};
// Makes the first apply_pak_ports call print its line even when its flags equal the zeroed
// reported_paks.
bool paks_reported = false;

SDL_JoystickID instance_of(SDL_GameController* controller) {
    return SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller));
}

std::string name_of(SDL_GameController* controller) {
    const char* name = SDL_GameControllerName(controller);
    return name != nullptr ? name : "";
}

bool is_trigger_axis(int axis) {
    return axis == SDL_CONTROLLER_AXIS_TRIGGERLEFT || axis == SDL_CONTROLLER_AXIS_TRIGGERRIGHT;
}

// One controller's contribution to its port.
PortState read_controller(SDL_GameController* controller) {
    const detail::DerivedSettings& settings = detail::derived();
    PortState state;
    uint16_t buttons = 0;
    // Indexed by the row's direction: 0 raises y, 1 lowers it, 2 lowers x and 3 raises it. Each
    // entry keeps its strongest binding, so two bindings for one direction do not add up.
    float directions[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int input = 0; input < detail::input_total; ++input) {
        const InputRow& row = input_row(input);
        for (const detail::GamepadBinding& binding : settings.gamepad[input]) {
            float value = 0.0f;
            bool pressed = false;
            if (binding.kind == 1) {
                const auto axis = static_cast<SDL_GameControllerAxis>(binding.index);
                // The factor turns the bound half of the axis positive and the clamp drops the
                // other half. With direction -1, a raw -32768 gives about 1.00003 and is cut to 1,
                // while a raw 16384 gives about -0.5 and is cut to 0.
                value = static_cast<float>(SDL_GameControllerGetAxis(controller, axis)) / 32767.0f *
                        static_cast<float>(binding.direction);
                value = value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
                // A raw 10000 is about 0.305, enough to press a button bound to a trigger but not
                // one bound to a stick axis.
                pressed = value > (is_trigger_axis(binding.index) ? 0.25f : 0.5f);
            } else {
                pressed = SDL_GameControllerGetButton(controller, static_cast<SDL_GameControllerButton>(binding.index)) != 0;
                value = pressed ? 1.0f : 0.0f;
            }
            if (row.direction < 0) {
                if (pressed) buttons |= row.mask;
            } else if (value > directions[row.direction]) {
                directions[row.direction] = value;
            }
        }
    }
    // A radial deadzone whose outer part is stretched back to the full range.
    const float dx = directions[3] - directions[2];
    const float dy = directions[0] - directions[1];
    const float length = std::sqrt(dx * dx + dy * dy);
    state.connected = 1;
    state.buttons = buttons;
    // Scaling the length rather than each axis keeps the stick's angle. With a deadzone of 0.15
    // and a push of 0.575 along x, scaled is 0.425 / 0.85 = 0.5. Two full axes give a length of
    // 1.41, which is held to 1.
    if (length > settings.deadzone && length != 0.0f) {
        float scaled = (length - settings.deadzone) / (1.0f - settings.deadzone);
        if (scaled > 1.0f) scaled = 1.0f;
        state.x = dx / length * scaled;
        state.y = dy / length * scaled;
    }
    return state;
}

// The keyboard's contribution, merged into its port's state.
void read_keyboard(PortState& state) {
    const detail::DerivedSettings& settings = detail::derived();
    int key_count = 0;
    const uint8_t* keys = key_state_reader(&key_count);
    // A null array or a scancode outside key_count reads as not pressed, so a binding never
    // indexes past the reader's array.
    auto down = [&](int scancode) { return keys != nullptr && scancode >= 0 && scancode < key_count && keys[scancode] != 0; };
    const bool alt = down(SDL_SCANCODE_LALT) || down(SDL_SCANCODE_RALT);
    int flags[4] = {0, 0, 0, 0};
    state.connected = 1;
    for (int input = 0; input < detail::input_total; ++input) {
        const InputRow& row = input_row(input);
        for (int32_t scancode : settings.keyboard[input]) {
            if (!down(scancode)) continue;
            // Alt+Return toggles full screen in the window layer.
            if (scancode == SDL_SCANCODE_RETURN && alt) continue;
            if (row.direction < 0) state.buttons |= row.mask;
            else flags[row.direction] = 1;
        }
    }
    // Only a net direction replaces the controller's stick; with no keys, or opposite ones
    // cancelling, the earlier value stays. The condition also keeps length above zero. Keys for x
    // = 1 and y = 1 give 0.707 each, so a diagonal is no longer than a straight push.
    if (flags[2] != flags[3] || flags[0] != flags[1]) {
        const float x = static_cast<float>(flags[3] - flags[2]);
        const float y = static_cast<float>(flags[0] - flags[1]);
        const float length = std::sqrt(x * x + y * y);
        state.x = x / length;
        state.y = y / length;
    }
}

bool port_active(const PortState& state) {
    // The stick values are taken after the deadzone, and the 0.1 margin lets a stick resting
    // slightly off centre count as idle. Without it, poll could keep holding input back after the
    // menu closes.
    return state.buttons != 0 || std::fabs(state.x) > 0.1f || std::fabs(state.y) > 0.1f;
}

void close_slot(int port) {
    if (slots[port] != nullptr) SDL_GameControllerClose(slots[port]);
    slots[port] = nullptr;
}

} // namespace

namespace detail {

std::mutex& input_mutex() {
    static std::mutex mutex;
    return mutex;
}

std::string lower_ascii(const std::string& text) {
    std::string lower = text;
    for (char& c : lower) {
        // A plain range test does not depend on the locale and leaves the bytes of multi-byte
        // UTF-8 characters unchanged.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

// Empties all slots before placing any controller, so one can move to a port another held. They
// choose in the order of their old ports, and with four free slots for at most four controllers,
// none is turned away and closed.
void reassign_ports() {
    SDL_GameController* held[port_count];
    for (int port = 0; port < port_count; ++port) {
        held[port] = slots[port];
        slots[port] = nullptr;
    }
    for (SDL_GameController* controller : held) {
        if (controller != nullptr) assign_controller_port(controller);
    }
}

} // namespace detail

// The order matters: SDL's controller subsystem must be up before devices are counted, the
// switches must be read before apply_pak_ports looks at them, and the controls come before the
// controllers because port assignment uses the derived patterns.
void init() {
    SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);
    set_window_open_time(std::chrono::duration_cast<std::chrono::nanoseconds>(
                             std::chrono::steady_clock::now().time_since_epoch())
                             .count());
    read_diagnostic_switches();
    load_controls();
    apply_pak_ports();
    for (int index = 0; index < SDL_NumJoysticks(); ++index) {
        if (SDL_IsGameController(index)) open_controller(index);
    }
    poll();
}

void open_controller(int device_index) {
    if (!ignore_pads_read) {
        ignore_pads_read = true;
        ignore_pads = std::getenv("BRELK_IGNORE_PADS") != nullptr;
    }
    if (ignore_pads) return;
    SDL_GameController* controller = SDL_GameControllerOpen(device_index);
    if (controller == nullptr) return;
    const SDL_JoystickID instance = instance_of(controller);
    // SDL also sends added events for controllers present at start-up, so a device can arrive here
    // twice. Opening it again only raises SDL's reference count; the close gives that reference
    // back and the slot's handle stays open.
    for (SDL_GameController* held : slots) {
        if (held != nullptr && instance_of(held) == instance) {
            SDL_GameControllerClose(controller);
            return;
        }
    }
    assign_controller_port(controller);
}

// Takes over the open handle, which ends up in a slot or closed. Three passes look for a free
// port: a matching pattern, then no pattern, then whatever is left. With only port 2 set to
// "arcade", an "Arcade Stick" takes port 2, and other pads fill ports 1, 3 and 4 first.
void assign_controller_port(SDL_GameController* controller) {
    const detail::DerivedSettings& settings = detail::derived();
    const std::string name = name_of(controller);
    const std::string lower = detail::lower_ascii(name);
    int chosen = -1;
    for (int port = 0; port < port_count && chosen < 0; ++port) {
        // Only the name is lowered, so a pattern must already be in lower case to match. An empty
        // pattern is excluded because find would report it in every name.
        const std::string& pattern = settings.port_patterns[port];
        if (slots[port] == nullptr && !pattern.empty() && lower.find(pattern) != std::string::npos) chosen = port;
    }
    for (int port = 0; port < port_count && chosen < 0; ++port) {
        if (slots[port] == nullptr && settings.port_patterns[port].empty()) chosen = port;
    }
    for (int port = 0; port < port_count && chosen < 0; ++port) {
        if (slots[port] == nullptr) chosen = port;
    }
    if (chosen < 0) {
        std::fprintf(stderr, "[brelk] input: \"%s\" ignored (all 4 ports in use)\n", name.c_str());
        SDL_GameControllerClose(controller);
        return;
    }
    slots[chosen] = controller;
    std::fprintf(stderr, "[brelk] input: \"%s\" -> port %d\n", name.c_str(), chosen + 1);
}

void handle_controller_event(const SDL_Event& event) {
    if (event.type == SDL_CONTROLLERDEVICEADDED) {
        // SDL stores a device index in this field for an added controller, but an instance id for
        // a removed one.
        open_controller(event.cdevice.which);
    } else if (event.type == SDL_CONTROLLERDEVICEREMOVED) {
        for (int port = 0; port < port_count; ++port) {
            if (slots[port] != nullptr && instance_of(slots[port]) == event.cdevice.which) {
                std::fprintf(stderr, "[brelk] input: port %d disconnected\n", port + 1);
                close_slot(port);
            }
        }
    }
}

// Builds the states without the lock, in a fixed order: controllers, fake pads, keyboard, then
// suppression, which therefore covers all of them. The input script is not included; get_input
// adds it on each read.
void poll() {
    const detail::DerivedSettings& settings = detail::derived();
    PortState states[port_count];
    for (int port = 0; port < port_count; ++port) {
        if (slots[port] != nullptr) states[port] = read_controller(slots[port]);
    }
    const int fake = detail::diagnostics().fake_pad_count;
    // Starts at the second port: a count of 3 connects ports 2 and 3, and a count of 1 adds
    // nothing.
    for (int port = 1; port < fake && port < port_count; ++port) states[port].connected = 1;
    if (settings.keyboard_port_index >= 0 && settings.keyboard_port_index < port_count) {
        read_keyboard(states[settings.keyboard_port_index]);
    }
    bool silence = (menu_open & 1) != 0;
    if (!silence && hold_until_released == 1) {
        bool active = false;
        for (const PortState& state : states) active = active || port_active(state);
        hold_until_released = active ? 1 : 0;
        silence = active;
    }
    if (silence) {
        for (PortState& state : states) {
            // The connected flag is left alone, so the game does not see its controllers unplugged
            // during suppression.
            state.buttons = 0;
            state.x = 0.0f;
            state.y = 0.0f;
        }
    }
    std::lock_guard lock(detail::input_mutex());
    for (int port = 0; port < port_count; ++port) published_ports[port] = states[port];
}

uint8_t set_menu_open(uint8_t open) {
    // Zero only when an open menu closes: 1 followed by 0 gives (0 || !1) = 0 and starts the hold.
    // Closing a closed menu gives 1 and leaves the hold as it was. This must be computed before
    // menu_open is overwritten.
    const uint8_t result = (open || !menu_open) ? 1 : 0;
    if (result == 0) hold_until_released = 1;
    menu_open = open;
    return result;
}

std::array<std::string, 4> port_controller_names() {
    std::array<std::string, 4> names;
    for (int port = 0; port < port_count; ++port) {
        if (slots[port] != nullptr) names[port] = name_of(slots[port]);
    }
    return names;
}

void apply_pak_ports() {
    uint8_t flags[port_count] = {};
    const detail::Diagnostics& switches = detail::diagnostics();
    for (int port = 0; port < port_count; ++port) {
        flags[port] = switches.paks_switch ? switches.paks_from_switch[port]
                                           : (config::pak_port_enabled(static_cast<uint32_t>(port)) ? 1 : 0);
    }
    {
        std::lock_guard lock(detail::input_mutex());
        // Unchanged flags return early, so repeated calls do not repeat the log line.
        bool same = paks_reported;
        for (int port = 0; port < port_count; ++port) same = same && reported_paks[port] == flags[port];
        if (same) return;
        for (int port = 0; port < port_count; ++port) {
            pak_ports[port] = flags[port];
            reported_paks[port] = flags[port];
        }
        paks_reported = true;
    }
    std::fprintf(stderr, "[brelk] input: controller paks in ports:%s%s%s%s\n", flags[0] ? " 1" : "", flags[1] ? " 2" : "",
                 flags[2] ? " 3" : "", flags[3] ? " 4" : "");
}

void poll_input() {}

// Leaves the outputs untouched when it returns false. The script is laid over a copy, so its input
// never enters published_ports and ends with its event. Coming after poll's suppression, it still
// acts while the menu is open, but it cannot connect an absent port.
bool get_input(int port, uint16_t* buttons, float* x, float* y) {
    if (port < 0 || port >= port_count) return false;
    std::lock_guard lock(detail::input_mutex());
    PortState state = published_ports[port];
    detail::overlay_script(port, state.buttons, state.x, state.y);
    detail::log_read(port, state);
    if (state.connected & 1) {
        *buttons = state.buttons;
        *x = state.x;
        *y = state.y;
    }
    return (state.connected & 1) != 0;
}

void unused_input_callback() {}

// The low word is 1 for a connected port and the high word is 2 when the port has a pak:
// 0x200000001 with one, 1 without. An absent or out-of-range port gives 0.
uint64_t get_connected_device_info(int port) {
    if (port < 0 || port >= port_count) return 0;
    std::lock_guard lock(detail::input_mutex());
    if ((published_ports[port].connected & 1) == 0) return 0;
    return (static_cast<uint64_t>(pak_ports[port]) * 2u << 32) + 1u;
}

void set_key_state_reader(KeyStateReader reader) { key_state_reader = reader != nullptr ? reader : SDL_GetKeyboardState; }

std::array<PortState, 4> published_states() {
    std::lock_guard lock(detail::input_mutex());
    return {published_ports[0], published_ports[1], published_ports[2], published_ports[3]};
}

} // namespace brelk::input
