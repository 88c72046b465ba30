// The overlay's state and frame: start-up, routing SDL events into navigation input, the
// per-tick update (pending actions, pausing, key repeat) and building the ImGui frame.
#include <SDL.h>

#include <imgui_impl_sdl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include "brelk/input/input.hpp"
#include "brelk/ui/ui_internal.hpp"
#include "hooks/imgui_lock.hpp"
#include "platform/environment.hpp"
#include "vesper/events.hpp"
#include "zirera/zirera.hpp"

namespace brelk::ui {

namespace detail {

namespace {

// A steady clock does not jump when the system time is changed, which would upset key repeat and
// the capture limit.
int64_t steady_now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
Clock clock_source = steady_now_ns;

// A held direction presses at once, again after 400 ms, then every 70 ms at the earliest: at 0,
// 400, 470, 540 and so on.
constexpr int64_t first_repeat_ns = 400'000'000;
constexpr int64_t next_repeat_ns = 70'000'000;
// At least 8 ms between built frames, so at most 125 a second however often update runs.
constexpr int64_t frame_interval_ns = 8'000'000;
constexpr int64_t capture_limit_ns = 5'000'000'000;

// u8string yields char8_t text, while ImGui takes UTF-8 as plain char; the bytes are copied
// unchanged.
std::string utf8_path(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// Adds a face from the font folder when its file is there; null otherwise.
ImFont* add_face(const std::filesystem::path& folder, const char* file, float size) {
    const std::filesystem::path path = folder / file;
    // With an error code, exists returns false on a failed lookup instead of throwing, so the face
    // counts as missing.
    std::error_code error;
    if (!std::filesystem::exists(path, error)) return nullptr;
    ImFontConfig face;
    face.OversampleH = 2;
    face.OversampleV = 2;
    return ImGui::GetIO().Fonts->AddFontFromFileTTF(utf8_path(path).c_str(), size, &face);
}

// Needs a current ImGui context and has to run before init builds the font atlas. Each missing
// face falls back to another one, so text can be drawn without the Segoe files.
void load_fonts(OverlayState& s) {
    const std::filesystem::path windir = platform::environment_path("WINDIR");
    const std::filesystem::path folder = windir.empty() ? std::filesystem::path("C:\\Windows\\Fonts") : windir / "Fonts";
    s.font_regular = add_face(folder, "segoeui.ttf", 48.0f);
    if (s.font_regular == nullptr) {
        std::fprintf(stderr, "[brelk] ui: Segoe UI not found, using ImGui's built-in font\n");
        ImFontConfig builtin;
        builtin.SizePixels = 48.0f;
        s.font_regular = ImGui::GetIO().Fonts->AddFontDefault(&builtin);
    }
    s.font_bold = add_face(folder, "segoeuib.ttf", 48.0f);
    if (s.font_bold == nullptr) s.font_bold = s.font_regular;
    // Loaded larger than the others because the launcher's title is drawn at 104 pixels at scale
    // 1; a 48 pixel face would be blown up. For the same reason the first fallback loads the bold
    // file again at 112 instead of reusing font_bold.
    s.font_black = add_face(folder, "seguibl.ttf", 112.0f);
    if (s.font_black == nullptr) s.font_black = add_face(folder, "segoeuib.ttf", 112.0f);
    if (s.font_black == nullptr) s.font_black = s.font_regular;
}

GlyphStyle family_of(int32_t joystick_instance_id) { return glyph_style_of(joystick_instance_id); }

// Keys, D-pad and stick are tracked apart, so letting go of one does not end a direction another
// still holds.
bool any_direction_held(const OverlayState& s, int d) { return s.key_held[d] || s.pad_held[d] || s.stick_held[d]; }

// Counts only the change from up to down. The count keeps a tap that is already over when update
// next looks at what is held.
void hold_pad(OverlayState& s, int d, bool down) {
    if (down && !s.pad_held[d]) ++s.went_down[d];
    s.pad_held[d] = down;
}

// Called once a built frame has used the input, and on updates with the overlay hidden.
void clear_one_shots(OverlayState& s) {
    for (int32_t& count : s.presses) count = 0;
    for (int32_t& count : s.went_down) count = 0;
    s.confirm = s.back = s.clear = s.prev_tab = s.next_tab = false;
}

// Hysteresis of a stick direction: held past 0.6, kept until it falls back within 0.35.
bool stick_direction(bool was_held, float value) { return was_held ? value > 0.35f : value > 0.6f; }

// The input and slot come from the capture itself, so this must run while its fields still
// describe the binding being changed.
void store_binding(int32_t device, const std::string& name) {
    OverlayState& s = state();
    set_binding(device, s.capture.input, s.capture.slot, name);
    s.capture.active = false;
}

// While a capture is active, events go only here.
void handle_capture_event(OverlayState& s, const SDL_Event& event) {
    // Repeats are left out, so a key still held from starting the capture is not taken as the new
    // binding. Escape cancels for either device; other keys leave a controller capture waiting.
    if (event.type == SDL_KEYDOWN && !event.key.repeat) {
        if (event.key.keysym.sym == SDLK_ESCAPE) {
            end_capture();
        } else if (s.capture.device == 0) {
            const char* name = SDL_GetScancodeName(event.key.keysym.scancode);
            // A key SDL cannot name cannot be bound: the slot stays as it was.
            if (name == nullptr || name[0] == '\0') end_capture();
            else store_binding(0, name);
        }
        // Makes update ignore directions until none is held, so input used for the capture does
        // not also move the selection.
        s.wait_release = true;
        s.glyph_style = keyboard_style;
        return;
    }
    if (event.type == SDL_CONTROLLERBUTTONDOWN || event.type == SDL_CONTROLLERAXISMOTION) {
        std::string name;
        int32_t instance = 0;
        if (event.type == SDL_CONTROLLERBUTTONDOWN) {
            instance = event.cbutton.which;
            const char* text = SDL_GameControllerGetStringForButton(static_cast<SDL_GameControllerButton>(event.cbutton.button));
            if (text != nullptr) name = text;
        } else {
            instance = event.caxis.which;
            const auto axis = static_cast<SDL_GameControllerAxis>(event.caxis.axis);
            const float v = static_cast<float>(event.caxis.value) / 32767.0f;
            const char* text = SDL_GameControllerGetStringForAxis(axis);
            if (text != nullptr) {
                // Triggers count from half travel and have no sign. Sticks need 0.6 and get a sign
                // for the direction: "leftx" at -26214 reads as about -0.8 and becomes "leftx-".
                if (axis == SDL_CONTROLLER_AXIS_TRIGGERLEFT || axis == SDL_CONTROLLER_AXIS_TRIGGERRIGHT) {
                    if (v >= 0.5f) name = text;
                } else if (v >= 0.6f || v <= -0.6f) {
                    name = std::string(text) + (v < 0.0f ? "-" : "+");
                }
            }
        }
        // Small axis movements and buttons without a name end up here, and the capture goes on
        // waiting.
        if (name.empty()) return;
        s.glyph_style = family_of(instance);
        // During a keyboard capture the controller cannot supply the binding, but its B button
        // still cancels.
        if (s.capture.device == 1) store_binding(1, name);
        else if (name == "b") end_capture();
        s.wait_release = true;
        return;
    }
    if (event.type == SDL_MOUSEBUTTONDOWN) end_capture();
}

// Takes ui_mutex because the render hook uses the same context. The mutex is not recursive, so a
// caller must not hold it already.
void forward_to_imgui(const SDL_Event& event) {
    OverlayState& s = state();
    std::lock_guard lock(ui_mutex());
    ImGui::SetCurrentContext(s.context);
    ImGui_ImplSDL2_ProcessEvent(&event);
}

} // namespace

OverlayState& state() {
    static OverlayState overlay;
    return overlay;
}

// Borrowed from Tessera rather than owned here. It guards the ImGui context between event
// handling, frame building and the render hooks.
std::mutex& ui_mutex() { return Tessera::GetImGuiMutex(); }

int64_t now_ns() { return clock_source(); }
// Replaces the time source for everything that calls now_ns; null brings the steady clock back.
void set_clock(Clock clock) { clock_source = clock != nullptr ? clock : steady_now_ns; }

// Sets only the screen and the panel's starting state. Pausing, menu input and visibility follow
// from the screen in the next update. The bindings start on the controller (1) when the last input
// came from one, otherwise on the keyboard (0).
void open_settings(bool from_launcher) {
    OverlayState& s = state();
    SettingsState& panel = settings_state();
    s.screen = settings;
    panel.from_launcher = from_launcher;
    panel.bindings_device = s.glyph_style != keyboard_style ? 1 : 0;
    panel.scroll_to_selection = true;
}

void end_capture() { state().capture.active = false; }

// Puts navigation, capture and panel state back to their start, but leaves the window, the ImGui
// context, the fonts and the hooks alone. The first screen depends on the start_game hook: the
// launcher when it is set, otherwise hidden.
void reset_navigation() {
    OverlayState& s = state();
    s.screen = s.hooks.start_game ? launcher : hidden;
    s.launcher_message = s.hooks.message;
    s.visible = s.screen != hidden;
    s.window_unfocused = false;
    s.paused = false;
    s.pending_action = action_none;
    s.glyph_style = keyboard_style;
    s.mouse_moved = false;
    for (int d = 0; d < 4; ++d) {
        s.key_held[d] = s.pad_held[d] = s.stick_held[d] = s.held_last[d] = false;
        s.next_repeat_ns[d] = 0;
        s.repeat_count[d] = 0;
    }
    clear_one_shots(s);
    s.wait_release = false;
    s.capture = Capture{};
    s.last_draw_ns = 0;
    settings_state() = SettingsState{};
    launcher_selection() = -1;
}

} // namespace detail

using detail::OverlayState;

// Sets up the context, the SDL side and the fonts; the renderer backend comes later, in the render
// hook, once there is a command list. The hooks are copied, so the caller's struct may go
// afterwards. Without hooks the screen is left as it was.
void init(SDL_Window* window, const LauncherHooks* hooks) {
    OverlayState& s = detail::state();
    s.window = window;
    {
        std::lock_guard lock(detail::ui_mutex());
        // Compares the version and the struct sizes the headers give with those of the library. It
        // comes before any context exists, since a mismatch would make both sides read the same
        // memory differently.
        if (!IMGUI_CHECKVERSION()) {
            std::fprintf(stderr, "[brelk] ui: the ImGui library (%s) does not match its headers (%s)\n", ImGui::GetVersion(),
                         IMGUI_VERSION);
            std::exit(1);
        }
        s.context = ImGui::CreateContext();
        ImGui::SetCurrentContext(s.context);
        ImGuiIO& io = ImGui::GetIO();
        // Null names keep ImGui from writing its settings and log files.
        io.IniFilename = nullptr;
        io.LogFilename = nullptr;
        ImGui::StyleColorsDark();
        ImGui_ImplSDL2_InitForVulkan(window);
        detail::load_fonts(s);
        // The atlas has to be built after all faces are added and before the first ImGui frame.
        io.Fonts->Build();
        // Set last, because handle_event and update do nothing until it is true.
        s.initialised = true;
    }
    if (hooks != nullptr) {
        s.hooks = *hooks;
        s.launcher_message = hooks->message;
        s.screen = launcher;
    }
    s.visible = s.screen != hidden;
}

// Mostly records input for update to use. The order of the checks decides who gets an event:
// window focus first, then an active capture, then the menu toggle, and last the navigation of an
// open screen.
void handle_event(const SDL_Event& event) {
    OverlayState& s = detail::state();
    if (!s.initialised) return;
    // Handled ahead of the early returns, so the focus state stays right during a capture and
    // while the overlay is hidden.
    if (event.type == SDL_WINDOWEVENT) {
        if (event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) s.window_unfocused = false;
        if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) s.window_unfocused = true;
    }
    if (s.capture.active) {
        detail::handle_capture_event(s, event);
        return;
    }

    const bool fresh_key_down = event.type == SDL_KEYDOWN && !event.key.repeat;
    const bool toggle_key = fresh_key_down && event.key.keysym.sym == SDLK_ESCAPE;
    const bool toggle_button = event.type == SDL_CONTROLLERBUTTONDOWN &&
                               (event.cbutton.button == SDL_CONTROLLER_BUTTON_BACK ||
                                event.cbutton.button == SDL_CONTROLLER_BUTTON_GUIDE);
    // In the settings these inputs act as back; with the overlay hidden they open the settings,
    // but only once a game has started. On the launcher they do nothing.
    if (toggle_key || toggle_button) {
        s.glyph_style = toggle_key ? keyboard_style : detail::family_of(event.cbutton.which);
        if (s.screen == settings) s.back = true;
        else if (s.screen == hidden && zirera::is_game_started()) detail::open_settings(false);
        return;
    }
    // While hidden, no navigation state is gathered from here on.
    if (s.screen == hidden) return;

    switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        s.glyph_style = keyboard_style;
        const bool down = event.type == SDL_KEYDOWN;
        int direction = -1;
        switch (event.key.keysym.sym) {
        case SDLK_UP: direction = detail::dir_up; break;
        case SDLK_DOWN: direction = detail::dir_down; break;
        case SDLK_LEFT: direction = detail::dir_left; break;
        case SDLK_RIGHT: direction = detail::dir_right; break;
        default: break;
        }
        if (direction >= 0) {
            // Repeated key events keep the key held but are not counted as presses; repeat timing
            // comes from update, the same for keys, D-pad and stick.
            s.key_held[direction] = down;
            if (fresh_key_down) ++s.went_down[direction];
        }
        if (!fresh_key_down) break;
        switch (event.key.keysym.sym) {
        case SDLK_e:
        case SDLK_PAGEDOWN: s.next_tab = true; break;
        case SDLK_q:
        case SDLK_PAGEUP: s.prev_tab = true; break;
        case SDLK_RETURN:
        case SDLK_SPACE:
        case SDLK_KP_ENTER:
            // Alt+Return toggles full screen in the window layer.
            if ((event.key.keysym.mod & KMOD_ALT) == 0) s.confirm = true;
            break;
        case SDLK_BACKSPACE: s.back = true; break;
        case SDLK_DELETE: s.clear = true; break;
        default: break;
        }
        break;
    }
    case SDL_MOUSEMOTION: {
        int x = 0;
        int y = 0;
        // Compared in desktop coordinates, so a motion event that leaves the pointer at the same
        // spot does not count as movement and cannot take the selection.
        SDL_GetGlobalMouseState(&x, &y);
        if (x != s.last_mouse_x || y != s.last_mouse_y) s.mouse_moved = true;
        s.last_mouse_x = x;
        s.last_mouse_y = y;
        detail::forward_to_imgui(event);
        break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL:
        s.glyph_style = keyboard_style;
        detail::forward_to_imgui(event);
        break;
    case SDL_CONTROLLERAXISMOTION: {
        const float value = static_cast<float>(event.caxis.value) / 32767.0f;
        int negative = -1;
        int positive = -1;
        if (event.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX) {
            negative = detail::dir_left;
            positive = detail::dir_right;
        } else if (event.caxis.axis == SDL_CONTROLLER_AXIS_LEFTY) {
            negative = detail::dir_up;
            positive = detail::dir_down;
        }
        // Other axes, such as the right stick and the triggers, do not navigate.
        if (negative < 0) break;
        // One axis value drives both opposite directions. At -0.8 on the vertical axis, up sees
        // 0.8 and becomes held while down sees -0.8 and is released, so a flick across the centre
        // switches both in one event.
        for (const auto& [direction, pushed] : {std::pair{negative, -value}, std::pair{positive, value}}) {
            const bool held = detail::stick_direction(s.stick_held[direction], pushed);
            if (held && !s.stick_held[direction]) ++s.went_down[direction];
            s.stick_held[direction] = held;
        }
        // A slight drift of the stick must not switch the hints to controller glyphs.
        if (value > 0.6f || value < -0.6f) s.glyph_style = detail::family_of(event.caxis.which);
        break;
    }
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP: {
        const bool down = event.type == SDL_CONTROLLERBUTTONDOWN;
        if (down) s.glyph_style = detail::family_of(event.cbutton.which);
        switch (event.cbutton.button) {
        case SDL_CONTROLLER_BUTTON_A:
        case SDL_CONTROLLER_BUTTON_START:
            if (down) s.confirm = true;
            break;
        case SDL_CONTROLLER_BUTTON_B:
            if (down) s.back = true;
            break;
        case SDL_CONTROLLER_BUTTON_X:
            if (down) s.clear = true;
            break;
        case SDL_CONTROLLER_BUTTON_LEFTSHOULDER:
            if (down) s.prev_tab = true;
            break;
        case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER:
            if (down) s.next_tab = true;
            break;
        // The D-pad needs releases as well as presses, unlike the one-shot buttons above.
        case SDL_CONTROLLER_BUTTON_DPAD_UP: detail::hold_pad(s, detail::dir_up, down); break;
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN: detail::hold_pad(s, detail::dir_down, down); break;
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT: detail::hold_pad(s, detail::dir_left, down); break;
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: detail::hold_pad(s, detail::dir_right, down); break;
        default: break;
        }
        break;
    }
    default: break;
    }
}

// Works in a fixed order: the stored action, the capture limit, pausing, then held directions
// turned into presses, and last a new ImGui frame if one is due.
void update() {
    OverlayState& s = detail::state();
    if (!s.initialised) return;
    const int64_t now = detail::now_ns();

    // Taken and cleared before it runs, so one choice is carried out once. The hooks below run
    // without ui_mutex, so presents are not held up by it while they work.
    const Action action = s.pending_action;
    s.pending_action = action_none;
    if (action == action_quit) {
        std::fprintf(stderr, "[brelk] quit from the menu\n");
        zirera::quit();
    } else if (action == action_start_game) {
        if (s.hooks.start_game) {
            // Hidden before the pause and input checks further down, so this same update already
            // treats the menu as closed.
            s.screen = hidden;
            s.hooks.start_game();
        }
    } else if (action == action_choose_rom) {
        // The returned text replaces the launcher's message; an empty one takes the message off
        // the screen.
        if (s.hooks.choose_rom) s.launcher_message = s.hooks.choose_rom();
    }

    if (s.capture.active && now - s.capture.started_ns > detail::capture_limit_ns) detail::end_capture();

    const bool started = zirera::is_game_started();
    const bool pause = started && (s.screen == settings || (s.window_unfocused && config::pause_when_unfocused()));
    // Only a change is passed on and logged, not the same state every tick.
    if (pause != s.paused) {
        s.paused = pause;
        vesper::set_paused(pause);
        std::fprintf(stderr, "[brelk] game %s\n", pause ? "paused" : "resumed");
    }

    input::set_menu_open(s.screen != hidden ? 1 : 0);
    s.visible = s.screen != hidden;
    if (s.screen == hidden) {
        // Leftover input is dropped, so a confirm from before cannot act when a screen opens
        // later.
        detail::clear_one_shots(s);
        return;
    }

    if (s.wait_release) {
        bool any = false;
        for (int d = 0; d < 4; ++d) any = any || detail::any_direction_held(s, d);
        if (!any) {
            s.wait_release = false;
            // Forgets the earlier holds, so the next push of a direction counts as a new press.
            for (bool& held : s.held_last) held = false;
        }
        for (int32_t& count : s.went_down) count = 0;
    } else {
        for (int d = 0; d < 4; ++d) {
            const bool held = detail::any_direction_held(s, d);
            const int32_t went_down = s.went_down[d];
            s.went_down[d] = 0;
            // The count covers a tap that began and ended between two updates, and two such taps
            // give two presses. The second test covers a direction that became held without being
            // counted.
            if (went_down > 0 || (held && !s.held_last[d])) {
                s.presses[d] += std::max(went_down, 1);
                s.next_repeat_ns[d] = now + detail::first_repeat_ns;
                s.repeat_count[d] = 0;
            } else if (held && now >= s.next_repeat_ns[d]) {
                s.presses[d] += 1;
                s.repeat_count[d] += 1;
                // Timed from now rather than from the time it was due, so a late update gives one
                // repeat instead of a burst.
                s.next_repeat_ns[d] = now + detail::next_repeat_ns;
            }
            s.held_last[d] = held;
        }
    }

    // Presses and flags are not cleared on this return; they wait until a frame is built to use
    // them.
    if (now - s.last_draw_ns < detail::frame_interval_ns || !backend_ready()) return;
    int width = 0;
    int height = 0;
    if (s.window != nullptr) SDL_GetWindowSize(s.window, &width, &height);
    if (width < 1 || height < 1 || (s.window != nullptr && (SDL_GetWindowFlags(s.window) & SDL_WINDOW_MINIMIZED))) return;
    s.last_draw_ns = now;

    // Held to the end of the function, because the render hook reads this frame's draw data and
    // must not see it half built.
    std::lock_guard lock(detail::ui_mutex());
    ImGui::SetCurrentContext(s.context);
    // Fills in the display size from SDL. drawn_size then replaces it when an image has been
    // presented, and both must come before ImGui::NewFrame.
    ImGui_ImplSDL2_NewFrame();
    ImGuiIO& io = ImGui::GetIO();
    // Laid out for the image it is drawn into, whatever size SDL reports for the window.
    detail::drawn_size(io.DisplaySize.x, io.DisplaySize.y);
    io.DisplayFramebufferScale = ImVec2(1.0f, 1.0f);
    // The layout is designed for 1440x1080 and follows the tighter side: 1280x720 gives the
    // smaller of 0.889 and 0.667. At 640x480 the result, 0.444, is raised to 0.45.
    float scale = std::min(io.DisplaySize.x / 1440.0f, io.DisplaySize.y / 1080.0f);
    if (scale < 0.45f) scale = 0.45f;
    if (scale != s.scale) {
        s.scale = scale;
        // Starts from a fresh style, since ScaleAllSizes multiplies the sizes it finds; scaling
        // the current style would add up with each resize.
        ImGuiStyle style;
        ImGui::StyleColorsDark(&style);
        style.ScrollbarSize = 14.0f;
        style.ScrollbarRounding = 7.0f;
        style.ScaleAllSizes(scale);
        ImGui::GetStyle() = style;
    }
    // The regular face is 48 pixels, so ordinary ImGui text comes out at 32 pixels at scale 1.
    io.FontGlobalScale = s.scale * 32.0f / 48.0f;
    ImGui::NewFrame();
    if (s.screen == launcher) detail::draw_launcher();
    else detail::draw_settings();
    ImGui::Render();
    detail::clear_one_shots(s);
    s.mouse_moved = false;
    // Drawing may have changed the screen, so the flag the render hook reads is brought up to date
    // now, not at the next update.
    s.visible = s.screen != hidden;
}

// An atomic read, so it can be called without ui_mutex.
bool is_visible() { return detail::state().visible.load(); }

} // namespace brelk::ui
