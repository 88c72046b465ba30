// Helpers of the overlay tests: the frontend's units started once per process the way the
// program starts them, a clock of the test's own, SDL events made by hand, and the vertices of
// the last frame built.
#pragma once
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <SDL.h>
#include <imgui.h>

#include <cfloat>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "brelk/config.hpp"
#include "brelk/input/input.hpp"
#include "brelk/ui/ui.hpp"
#include "brelk/ui/ui_internal.hpp"
#include "zirera/runtime_state.hpp"
#include "zirera/zirera.hpp"

namespace overlay_test {

inline int64_t& clock_ns() {
    static int64_t now = 1'000'000'000;
    return now;
}
inline int64_t test_clock() { return clock_ns(); }

// What the launcher's hooks do in a test.
struct LauncherScript {
    bool rom_ready = false;
    std::string choose_result;
    int start_calls = 0;
    int choose_calls = 0;
};
inline LauncherScript& launcher_script() {
    static LauncherScript script;
    return script;
}
inline brelk::LauncherHooks test_hooks() {
    brelk::LauncherHooks hooks;
    hooks.is_rom_ready = [] { return launcher_script().rom_ready; };
    hooks.choose_rom = [] {
        ++launcher_script().choose_calls;
        return launcher_script().choose_result;
    };
    hooks.start_game = [] { ++launcher_script().start_calls; };
    return hooks;
}

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::filesystem::path make_folder() {
    std::random_device random;
    for (;;) {
        const std::filesystem::path path = std::filesystem::temp_directory_path() / ("brelk-ui-" + std::to_string(random()));
        std::error_code error;
        if (std::filesystem::create_directory(path, error)) return path;
    }
}

// Starts SDL, the settings, the input layer and the overlay once for the process, on a window of
// the given video driver; every test then starts from the launcher with fresh settings.
class OverlayTest : public ::testing::Test {
protected:
    static SDL_Window* window() { return shared().window; }

    void SetUp() override {
        ASSERT_NE(window(), nullptr) << SDL_GetError();
        folder = make_folder();
        zirera::set_app_folder_path(folder);
        brelk::config::load();
        brelk::input::set_controls(brelk::input::default_controls());
        zirera::game_status.store(zirera::game_status_idle);
        launcher_script() = LauncherScript{};
        brelk::ui::detail::state().hooks = test_hooks();
        brelk::ui::detail::state().hooks.message.clear();
        brelk::ui::detail::reset_navigation();
        brelk::ui::detail::set_clock(test_clock);
        brelk::ui::detail::set_backend_ready_for_tests(true);
        resize(1440, 1080);
    }
    void TearDown() override {
        brelk::ui::detail::set_backend_ready_for_tests(false);
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    static void resize(int width, int height) {
        SDL_SetWindowSize(window(), width, height);
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
        }
    }

    // One tick of the main loop, `step_ms` after the last.
    static void tick(int64_t step_ms = 10) {
        clock_ns() += step_ms * 1'000'000;
        brelk::ui::update();
        brelk::input::poll();
    }
    static void send(const SDL_Event& event) {
        brelk::ui::handle_event(event);
        brelk::input::handle_controller_event(event);
    }
    static SDL_Event key(SDL_Keycode sym, bool down, bool repeat = false, uint16_t mod = 0) {
        SDL_Event event{};
        event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        event.key.keysym.sym = sym;
        event.key.keysym.scancode = SDL_GetScancodeFromKey(sym);
        event.key.keysym.mod = mod;
        event.key.repeat = repeat ? 1 : 0;
        event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        return event;
    }
    static SDL_Event scancode_key(SDL_Scancode scancode, bool down) {
        SDL_Event event = key(SDLK_UNKNOWN, down);
        event.key.keysym.scancode = scancode;
        event.key.keysym.sym = SDL_GetKeyFromScancode(scancode);
        return event;
    }
    static SDL_Event pad_button(SDL_GameControllerButton button, bool down, SDL_JoystickID which = 9999) {
        SDL_Event event{};
        event.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
        event.cbutton.which = which;
        event.cbutton.button = static_cast<Uint8>(button);
        event.cbutton.state = down ? SDL_PRESSED : SDL_RELEASED;
        return event;
    }
    static SDL_Event pad_axis(SDL_GameControllerAxis axis, double value, SDL_JoystickID which = 9999) {
        SDL_Event event{};
        event.type = SDL_CONTROLLERAXISMOTION;
        event.caxis.which = which;
        event.caxis.axis = static_cast<Uint8>(axis);
        event.caxis.value = static_cast<Sint16>(value * 32767.0);
        return event;
    }
    // A tap: down, one tick, up, one tick (each tick is short enough to build no frame).
    static void tap(SDL_Keycode sym) {
        send(key(sym, true));
        tick(1);
        send(key(sym, false));
        tick(1);
    }

    std::filesystem::path folder;

private:
    struct Shared {
        SDL_Window* window = nullptr;
        Shared() {
            SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
            SDL_SetHint("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1");
            SDL_SetHint("SDL_GAMECONTROLLER_USE_BUTTON_LABELS", "0");
            if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) != 0) return;
            window = SDL_CreateWindow("overlay test", 0, 0, 1440, 1080, SDL_WINDOW_RESIZABLE);
            const std::filesystem::path data = make_folder();
            zirera::set_app_folder_path(data);
            brelk::config::load();
            brelk::config::set_general_applier(brelk::input::apply_pak_ports);
            brelk::input::init();
            const brelk::LauncherHooks hooks = test_hooks();
            brelk::ui::init(window, &hooks);
        }
    };
    static Shared& shared() {
        static Shared instance;
        return instance;
    }
};

// A vertex of the last frame built, with the draw list it belongs to.
struct Vertex {
    float x;
    float y;
    ImU32 colour;
};

inline std::vector<Vertex> frame_vertices() {
    std::vector<Vertex> vertices;
    std::lock_guard lock(brelk::ui::detail::ui_mutex());
    ImGui::SetCurrentContext(brelk::ui::detail::state().context);
    const ImDrawData* data = ImGui::GetDrawData();
    if (data == nullptr || !data->Valid) return vertices;
    for (int l = 0; l < data->CmdListsCount; ++l) {
        const ImDrawList* list = data->CmdLists[l];
        for (const ImDrawVert& v : list->VtxBuffer) vertices.push_back({v.pos.x, v.pos.y, v.col});
    }
    return vertices;
}

struct Box {
    float min_x = FLT_MAX;
    float min_y = FLT_MAX;
    float max_x = -FLT_MAX;
    float max_y = -FLT_MAX;
    int count = 0;
};

// The bounds of the vertices of one colour whose y lies in [y0, y1).
inline Box bounds(const std::vector<Vertex>& vertices, ImU32 colour, float y0 = -FLT_MAX, float y1 = FLT_MAX) {
    Box box;
    for (const Vertex& v : vertices) {
        if (v.colour != colour || v.y < y0 || v.y >= y1) continue;
        box.min_x = std::min(box.min_x, v.x);
        box.min_y = std::min(box.min_y, v.y);
        box.max_x = std::max(box.max_x, v.x);
        box.max_y = std::max(box.max_y, v.y);
        ++box.count;
    }
    return box;
}

// Runs `draw` on the foreground draw list of an ImGui frame of its own, outside the screens.
template <typename Draw>
void in_frame(Draw&& draw) {
    std::lock_guard lock(brelk::ui::detail::ui_mutex());
    ImGui::SetCurrentContext(brelk::ui::detail::state().context);
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(1440.0f, 1080.0f);
    io.DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    draw(ImGui::GetForegroundDrawList());
    ImGui::Render();
}

} // namespace overlay_test
