// The launcher and settings overlay: an ImGui user interface drawn over the game's picture.
// It opens on the launcher (choose the ROM, start, settings, quit), pauses the running game
// into the settings screen, and is recorded into the renderer's frames through the render
// hooks. Grouped by the file that implements them.
//
// Threads and the ImGui context. ImGui's current context is one process-wide pointer, and
// the library as packaged has no thread-local context, so every ImGui user in the process
// shares one lock: Tessera::GetImGuiMutex() (hooks/imgui_lock.hpp), which is this unit's
// `ui_mutex`. Whoever calls ImGui, on any thread, holds it for the whole use and first makes
// its own context current; the overlay holds it while it sets up, forwards a mouse event,
// builds a frame (new frame to render) and, in the render hooks, while it creates, records or
// destroys its renderer backend. Lock order: the ImGui lock, then a queue's mutex; the
// renderer's present thread must not hold its queue's mutex around the draw hook, since the
// backend's font upload takes it.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

union SDL_Event;
struct SDL_Window;

namespace kiln {
class RenderCommandList;
class RenderFramebuffer;
} // namespace kiln

namespace brelk {

// What the launcher asks of the program entry; copied at start-up.
struct LauncherHooks {
    std::function<bool()> is_rom_ready;
    std::function<std::string()> choose_rom;
    std::function<void()> start_game;
    std::string message;  // shown at start: the rejection of a ROM named on the command line
};

} // namespace brelk

namespace brelk::ui {

enum Screen : int32_t { hidden = 0, launcher = 1, settings = 2 };
enum Action : int32_t { action_none = 0, action_choose_rom = 1, action_start_game = 2, action_quit = 3 };
// The device family of the latest input; the button glyphs are drawn in its style.
enum GlyphStyle : int32_t { keyboard_style = 0, xbox_style = 1, playstation_style = 2, nintendo_style = 3 };

// ---- overlay.cpp: state, start-up, event routing, the per-tick update -------------------------

// Main thread, once, right after the window exists and the input layer has started. Null
// hooks (a frame limit on the command line) start hidden: the launcher never opens.
void init(SDL_Window* window, const LauncherHooks* hooks);
// Main thread, every SDL event, before the input layer sees it.
void handle_event(const SDL_Event& event);
// Main thread, once per tick after the events: pending actions, pausing, key repeat, frames.
void update();
// Any thread: a screen is shown.
bool is_visible();

// ---- render_hooks.cpp: the renderer backend inside the renderer's frames ---------------------

// Main thread, before the renderer exists: installs the three render hooks.
void register_render_hooks();
// Present thread, every present: creates the backend on first use, records the last frame.
void render_hook_draw(kiln::RenderCommandList* list, kiln::RenderFramebuffer* framebuffer);
// Renderer teardown: destroys the backend (a new renderer makes a new one).
void render_hook_deinit();
// The backend exists for Direct3D 12 or Vulkan; until then no frame is built.
bool backend_ready();

} // namespace brelk::ui
