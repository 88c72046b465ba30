// Helpers of the input tests: a data folder with loaded settings, SDL's controller subsystem,
// virtual controllers and a keyboard state of the test's own.
#pragma once
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "brelk/config.hpp"
#include "brelk/input/input.hpp"
#include "zirera/runtime_state.hpp"
#include "zirera/zirera.hpp"

namespace input_test {

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void write_file(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A new, empty folder under the system's temporary folder.
inline std::filesystem::path make_temp_folder(const std::string& prefix) {
    std::random_device random;
    for (;;) {
        const std::filesystem::path path = std::filesystem::temp_directory_path() / (prefix + std::to_string(random()));
        std::error_code error;
        if (std::filesystem::create_directory(path, error)) return path;
    }
}

// A keyboard state the poll reads instead of SDL's (which pushed events never reach).
inline uint8_t* keys() {
    static uint8_t state[SDL_NUM_SCANCODES] = {};
    return state;
}
inline const uint8_t* read_keys(int* count) {
    if (count != nullptr) *count = SDL_NUM_SCANCODES;
    return keys();
}

// Forwards every pending SDL event to the input layer, as the main loop does.
inline void drain_events() {
    SDL_Event event;
    while (SDL_PollEvent(&event)) brelk::input::handle_controller_event(event);
}

// A virtual game controller with SDL's automatic mapping (button i is SDL button i, axis i
// SDL axis i); the vendor and product ids choose its SDL controller type.
class VirtualPad {
public:
    VirtualPad(uint16_t vendor, uint16_t product, const char* name) {
        SDL_VirtualJoystickDesc desc;
        SDL_zero(desc);
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = 15;
        desc.vendor_id = vendor;
        desc.product_id = product;
        desc.name = name;
        device_index_ = SDL_JoystickAttachVirtualEx(&desc);
        joystick_ = SDL_JoystickOpen(device_index_);
        instance_ = SDL_JoystickInstanceID(joystick_);
    }
    ~VirtualPad() {
        SDL_JoystickClose(joystick_);
        SDL_JoystickDetachVirtual(index_now());
        drain_events();
    }
    VirtualPad(const VirtualPad&) = delete;
    VirtualPad& operator=(const VirtualPad&) = delete;

    bool attached() const { return joystick_ != nullptr; }
    SDL_JoystickID instance() const { return instance_; }
    // A stick axis in -1..1, or a trigger in 0..1 of its travel.
    void axis(SDL_GameControllerAxis axis, double value) {
        const bool trigger = axis == SDL_CONTROLLER_AXIS_TRIGGERLEFT || axis == SDL_CONTROLLER_AXIS_TRIGGERRIGHT;
        const double raw = trigger ? -32768.0 + value * 65535.0 : value * 32767.0;
        SDL_JoystickSetVirtualAxis(joystick_, axis, static_cast<Sint16>(raw));
        SDL_JoystickUpdate();
    }
    void button(SDL_GameControllerButton button, bool down) {
        SDL_JoystickSetVirtualButton(joystick_, button, down ? 1 : 0);
        SDL_JoystickUpdate();
    }

private:
    int index_now() const {
        for (int i = 0; i < SDL_NumJoysticks(); ++i) {
            if (SDL_JoystickGetDeviceInstanceID(i) == instance_) return i;
        }
        return -1;
    }
    int device_index_ = -1;
    SDL_Joystick* joystick_ = nullptr;
    SDL_JoystickID instance_ = -1;
};

// A fresh data folder with the settings sections loaded and the default controls in force.
class InputTest : public ::testing::Test {
protected:
    void SetUp() override {
        static const bool sdl_ready = [] {
            SDL_SetHint("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1");
            SDL_SetHint("SDL_GAMECONTROLLER_USE_BUTTON_LABELS", "0");
            return SDL_Init(SDL_INIT_GAMECONTROLLER) == 0;
        }();
        ASSERT_TRUE(sdl_ready) << SDL_GetError();
        folder = make_temp_folder("brelk-input-");
        zirera::set_app_folder_path(folder);
        brelk::config::load();
        zirera::game_status.store(zirera::game_status_idle);
        brelk::input::set_key_state_reader(read_keys);
        std::fill(keys(), keys() + SDL_NUM_SCANCODES, 0);
        brelk::input::set_diagnostics(false, 0, {});
        drain_events();
    }
    void TearDown() override {
        brelk::input::set_key_state_reader(nullptr);
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::filesystem::path folder;
};

} // namespace input_test
