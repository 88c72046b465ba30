// The overlay's internal state and screens, shared by the unit's files and visible for its
// tests. Main thread only, except where a comment says otherwise.
#pragma once
#include <array>
#include <cfloat>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <imgui.h>
#include <nlohmann/json.hpp>

#include "brelk/config.hpp"
#include "brelk/ui/ui.hpp"

namespace brelk::ui::detail {

// Directions are indexed up 0, down 1, left 2, right 3.
constexpr int dir_up = 0;
constexpr int dir_down = 1;
constexpr int dir_left = 2;
constexpr int dir_right = 3;

// The palette the screens share.
constexpr ImU32 text_bright = IM_COL32(232, 238, 245, 255);
constexpr ImU32 text_dim = IM_COL32(138, 150, 168, 255);
constexpr ImU32 accent = IM_COL32(79, 163, 255, 255);

// Width of one line of text in a font at a size, without wrapping.
inline float text_width(ImFont* font, float size, const char* text) {
    return font->CalcTextSizeA(size, FLT_MAX, 0.0f, text).x;
}

struct Capture {
    bool active = false;
    int32_t input = 0;   // index into the 18 N64 inputs
    int32_t slot = 0;    // 0 or 1
    int32_t device = 0;  // 0 keyboard, 1 controllers
    int64_t started_ns = 0;
};

// ---- overlay.cpp --------------------------------------------------------------------------------

struct OverlayState {
    bool initialised = false;
    SDL_Window* window = nullptr;
    ImGuiContext* context = nullptr;
    LauncherHooks hooks;
    std::string launcher_message;
    Screen screen = hidden;
    std::atomic<bool> visible{false};  // read by any thread
    bool window_unfocused = false;
    bool paused = false;
    Action pending_action = action_none;
    float scale = 1.0f;
    int64_t last_draw_ns = 0;
    ImFont* font_regular = nullptr;
    ImFont* font_bold = nullptr;
    ImFont* font_black = nullptr;
    GlyphStyle glyph_style = keyboard_style;
    bool mouse_moved = false;
    int32_t last_mouse_x = 0;
    int32_t last_mouse_y = 0;
    bool key_held[4] = {};
    bool pad_held[4] = {};
    bool stick_held[4] = {};
    bool held_last[4] = {};
    // Directions that went down since the last update: a press released before the update
    // (two events of one tick) still counts, and so does each of two presses.
    int32_t went_down[4] = {};
    int64_t next_repeat_ns[4] = {};
    int32_t repeat_count[4] = {};
    int32_t presses[4] = {};
    bool confirm = false;
    bool back = false;
    bool clear = false;
    bool prev_tab = false;
    bool next_tab = false;
    bool wait_release = false;
    Capture capture;
};
OverlayState& state();
std::mutex& ui_mutex();

// The steady clock in nanoseconds; tests hand in a clock of their own.
using Clock = int64_t (*)();
int64_t now_ns();
void set_clock(Clock clock);
// Opening the settings screen, wherever it happens.
void open_settings(bool from_launcher);
// Ends a capture without a change.
void end_capture();
// Puts every navigation value, screen and selection back to its start (tests).
void reset_navigation();

// ---- launcher.cpp -------------------------------------------------------------------------------

struct LauncherItem {
    std::string label;
    bool enabled = false;
    Action action = action_none;
    bool opens_settings = false;
};
std::array<LauncherItem, 4> launcher_items(bool rom_ready);
// The lines the launcher draws for a message: each of its "\n"-separated pieces (an empty one
// included) wrapped at `width` pixels of `font` at `size`.
std::vector<std::string> message_lines(ImFont* font, float size, float width, const std::string& message);
int32_t& launcher_selection();
void draw_launcher();
// The launcher's background (gradient, centre line, centre circle), also behind the settings.
void draw_rink_background(ImDrawList* list);

// ---- settings_screen.cpp ------------------------------------------------------------------------

struct SettingsState {
    int32_t tab = 0;
    int32_t tab_selection[4] = {-1, -1, -1, -1};
    bool from_launcher = false;
    int32_t bindings_device = 0;  // 0 keyboard, 1 controllers
    bool scroll_to_selection = false;
    bool quit_armed = false;
    int32_t slot_cursor = 0;
};
SettingsState& settings_state();
void draw_settings();
// What a controller binding's SDL name is shown as in a glyph style.
std::string shown_binding_name(const std::string& sdl_name, GlyphStyle style);

// ---- settings_rows.cpp --------------------------------------------------------------------------

struct Row {
    int32_t kind = 0;  // 0 header, 1 value, 2 action, 3 binding
    std::string label;
    std::string value;
    std::string help;
    std::function<void(int32_t)> adjust;
    std::function<void()> activate;
    int32_t input = -1;
    ImU32 label_colour = 0;
};
constexpr int32_t row_header = 0;
constexpr int32_t row_value = 1;
constexpr int32_t row_action = 2;
constexpr int32_t row_binding = 3;

std::vector<Row> build_rows(int32_t tab);
void add_schema_rows(std::vector<Row>& rows, config::Section section);
void add_controls_rows(std::vector<Row>& rows);

} // namespace brelk::ui::detail

namespace brelk::ui {

// ---- settings_rows.cpp: the two binding slots of an input --------------------------------------

std::vector<std::string> get_binding_list(const nlohmann::json& document, int32_t device, int32_t input);
void set_binding(int32_t device, int32_t input, int32_t slot, const std::string& name);
void set_controls_value(const std::string& key, const nlohmann::json& value);

// ---- glyphs.cpp: button glyphs and the hint bar -------------------------------------------------

enum Glyph : int32_t { glyph_confirm = 0, glyph_back = 1, glyph_clear = 2, glyph_prev_tab = 3, glyph_next_tab = 4 };
struct Hint {
    int32_t kind = 0;  // 0 confirm, 1 back, 2 clear, 3 tabs
    std::string label;
};

GlyphStyle glyph_style_of(int32_t joystick_instance_id);
float draw_glyph(ImDrawList* list, ImVec2 top_left, float height, Glyph glyph);
float draw_face_button(ImDrawList* list, ImVec2 top_left, float height, Glyph glyph);
int32_t draw_hint_bar(float top, float height, const std::vector<Hint>& hints, float right);

} // namespace brelk::ui

namespace brelk::ui::detail {

// ---- render_hooks.cpp ---------------------------------------------------------------------------

// The size of the image the last present drew the overlay into; false (leaving the sizes as
// they are) before the first present and after the renderer's teardown.
bool drawn_size(float& width, float& height);
// The backend as the hooks keep it: 0 none, 1 Direct3D 12, 2 Vulkan, 3 unsupported.
int32_t backend_kind();
// Marks the backend ready without a GPU, so that frames are built (tests of the screens).
void set_backend_ready_for_tests(bool ready);
// Test seam: the next Vulkan backend start fails at the given step, so that tests can check
// that a failed start cleans up after itself.
enum class BackendFault { none, descriptor_pool, backend_start, font_upload };
void fail_next_backend_step(BackendFault step);

} // namespace brelk::ui::detail
