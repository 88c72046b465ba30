// The settings sections, the graphics configuration and the window geometry.
#include "brelk/config.hpp"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "vesper/vesper.hpp"

namespace brelk::config {
namespace {

using zirera::config::Config;
using zirera::config::ConfigOptionNumber;
using zirera::config::ConfigOptionType;
using zirera::config::ConfigValue;
using zirera::config::EnumOption;

// Keeps the settings in four sections, brings them into range at start-up and passes changes on to
// whatever uses them. load registers the options, reads the sections and applies the graphics, so
// it has to run before the getters look an option up. Later changes go through set_value, which
// stores, saves and re-applies. The window's position and size are tracked in a struct of their
// own and reach the window section's file only through save_window_geometry.
Config general_section("General", "general");
Config graphics_section("Graphics", "graphics");
Config sound_section("Sound", "sound");
Config window_section("Window", "window");
// Guards the option values in the getters and in set_value. It isn't recursive, so code that holds
// it must not call get_bool, get_number, enum_index or get_value.
std::mutex config_mutex;
// Guards geometry. load takes config_mutex while holding this one, so the opposite nesting could
// deadlock.
std::mutex geometry_mutex;
WindowGeometry geometry;
// Mirrors window_mode == 1, which lets track_window_geometry test it without taking config_mutex.
std::atomic<bool> fullscreen{false};
bool schema_added = false;
// Stays null until set_general_applier is called; set_value then only stores and saves a general
// setting.
void (*general_applier)() = nullptr;

void add_options() {
    // A second load must not register the same options again.
    if (schema_added) return;
    schema_added = true;
    for (uint32_t port = 0; port < 4; ++port) {
        general_section.add_bool_option(pak_port_key(port), "Controller Pak in port " + std::to_string(port + 1),
                                        "Saves go to saves/controllerpak_port<N>/ in the app folder.", true);
    }
    general_section.add_bool_option("pause_when_unfocused", "Pause when unfocused",
                                    "Pauses the game while its window isn't the active one.", false);

    Config& g = graphics_section;
    g.add_enum_option("resolution", "Resolution",
                      "Original: 240p. Original2x: 480p. Auto: largest integer multiple of 240p that fits the window.",
                      {{0, "Original", "Original (240p)"}, {1, "Original2x", "Original 2x (480p)"}, {2, "Auto", "Auto (fit window)"}}, 0);
    // apply_graphics repeats the range 1 to 4 when it reads this value, so the two must change
    // together.
    g.add_number_option("downsampling", "Downsampling",
                        "Renders at N times the resolution and scales down (supersampling). Original/Original2x only.", 1,
                        4, 1, 0, false, 1);
    // Index 1 is tested as fullscreen in apply_graphics and toggle_fullscreen, so the order of the
    // choices matters.
    g.add_enum_option("window_mode", "Window mode", "", {{0, "Windowed", "Windowed"}, {1, "Fullscreen", "Fullscreen"}}, 0);
    // aspect_ratio_is_expand tests for index 1.
    g.add_enum_option("aspect_ratio", "Aspect ratio",
                      "Expand fills a wider window (widescreen): the rink is drawn as wide as the window, while menus and "
                      "the HUD keep their 4:3 places in the middle.",
                      {{0, "Original", "Original (4:3)"}, {1, "Expand", "Expand (widescreen)"}}, 0);
    g.add_enum_option("hud_ratio", "HUD aspect ratio",
                      "For games that use Tessera's extended display lists; this game doesn't, so it has no effect.",
                      {{0, "Original", "Original"}, {1, "Clamp16x9", "Clamp to 16:9"}, {2, "Full", "Full"}}, 0);
    g.add_enum_option("antialiasing", "Antialiasing", "",
                      {{0, "None", "None"}, {1, "MSAA2X", "MSAA 2x"}, {2, "MSAA4X", "MSAA 4x"}, {3, "MSAA8X", "MSAA 8x"}}, 0);
    g.add_enum_option("refresh_rate", "Frame rate",
                      "Original: the game's 30 fps. Display: as many frames as the monitor shows, with frames generated "
                      "in between the game's (interpolation). Manual: the rate below, up to the monitor's.",
                      {{0, "Original", "Original (30 fps)"}, {1, "Display", "Display (smooth)"}, {2, "Manual", "Manual"}}, 0);
    // The limits 20 and 360 appear again in apply_graphics.
    g.add_number_option("refresh_rate_manual", "Manual frame rate", "Used when Frame rate is Manual.", 20, 360, 1, 0,
                        false, 60);
    g.add_enum_option("high_precision_framebuffer", "High precision framebuffer", "",
                      {{0, "Auto", "Auto"}, {1, "On", "On"}, {2, "Off", "Off"}}, 0);
    g.add_enum_option("graphics_api", "Graphics API", "Takes effect on the next launch.",
                      {{0, "Auto", "Auto"}, {1, "D3D12", "D3D12"}, {2, "Vulkan", "Vulkan"}}, 0);

    sound_section.add_number_option("master_volume", "Master volume", "0-100 (percent).", 0, 100, 1, 0, false, 100);
    sound_section.add_bool_option("mute_when_unfocused", "Mute when unfocused",
                                  "Silences the game while its window isn't the active one.", false);

    Config& w = window_section;
    w.add_bool_option("has_position", "", "", false, true);
    // The limits of the four geometry numbers are repeated in load, and those of width and height
    // also in save_window_geometry.
    w.add_number_option("x", "", "", -16384, 16384, 1, 0, false, 0, true);
    w.add_number_option("y", "", "", -16384, 16384, 1, 0, false, 0, true);
    w.add_number_option("width", "", "", 320, 16384, 1, 0, false, 1280, true);
    w.add_number_option("height", "", "", 320, 16384, 1, 0, false, 960, true);
    w.add_bool_option("maximized", "", "", false, true);
}

int32_t clamp_int(double value, double lo, double hi) {
    // NaN compares false with everything and would pass through std::clamp unchanged.
    if (std::isnan(value)) value = lo;
    return static_cast<int32_t>(std::clamp(value, lo, hi));
}

int32_t enum_index(Config& section, const std::string& key) {
    std::lock_guard lock(config_mutex);
    // Enum options hold a uint32_t; std::get throws for an option of another type.
    return static_cast<int32_t>(std::get<uint32_t>(section.get_option_value(key)));
}

} // namespace

void set_general_applier(void (*apply)()) { general_applier = apply; }

// Keys count from one while ports count from zero: port 0 has the key pak_port_1.
std::string pak_port_key(uint32_t port) { return "pak_port_" + std::to_string(port + 1); }

Config& section_config(Section section) {
    switch (section) {
    case graphics: return graphics_section;
    case sound: return sound_section;
    default: return general_section;
    }
}
Config& window_config() { return window_section; }

// Reads a section, limits its numbers to their declared ranges, writes the result back and reads
// it again, so that file and memory agree. It takes no lock itself. The returned document is what
// load prints in its log lines.
nlohmann::json load_section(Config& section) {
    section.load_config();
    nlohmann::json document = section.to_json();
    for (const zirera::config::ConfigOption& option : section.get_config_schema().options) {
        if (option.type != ConfigOptionType::Number) continue;
        const auto& number = std::get<ConfigOptionNumber>(option.variant);
        const ConfigValue value = section.get_option_value(option.id);
        // An option without a number in it falls back to its declared default.
        const double current = std::holds_alternative<double>(value) ? std::get<double>(value) : number.default_value;
        // Numbers are written as integers: a downsampling of 2.6 is saved as 2, and one of 9 as 4.
        document[option.id] = clamp_int(current, number.min, number.max);
    }
    // The runtime's log line names the error; this one says which section kept its old file.
    if (!section.save_json(document)) std::fprintf(stderr, "[brelk] config: failed to write %s.json\n", section.id.c_str());
    // Brings the limited numbers into the section, which so far holds them as they were first
    // read.
    section.load_config();
    return document;
}

bool get_bool(Config& section, const std::string& key) {
    std::lock_guard lock(config_mutex);
    return std::get<bool>(section.get_option_value(key));
}

// Limits the value on each read too, since load_section does so only at start-up. The option must
// be a number, or std::get throws.
double get_number(Config& section, const std::string& key, double lo, double hi) {
    std::lock_guard lock(config_mutex);
    return std::clamp(std::get<double>(section.get_option_value(key)), lo, hi);
}

void load() {
    add_options();
    load_section(general_section);
    const nlohmann::json graphics_json = load_section(graphics_section);
    const nlohmann::json sound_json = load_section(sound_section);
    load_section(window_section);
    // Also sets the fullscreen flag, which is false until then.
    apply_graphics();
    std::fprintf(stderr, "[brelk] config: graphics %s\n", graphics_json.dump().c_str());
    std::fprintf(stderr, "[brelk] config: sound %s\n", sound_json.dump().c_str());
    // Held to the end of the function, while the getters below take config_mutex for each value.
    std::lock_guard lock(geometry_mutex);
    geometry.has_position = get_bool(window_section, "has_position");
    geometry.maximized = get_bool(window_section, "maximized");
    geometry.x = static_cast<int32_t>(get_number(window_section, "x", -16384, 16384));
    geometry.y = static_cast<int32_t>(get_number(window_section, "y", -16384, 16384));
    geometry.width = static_cast<int32_t>(get_number(window_section, "width", 320, 16384));
    geometry.height = static_cast<int32_t>(get_number(window_section, "height", 320, 16384));
}

ConfigValue get_value(Section section, const std::string& key) {
    std::lock_guard lock(config_mutex);
    return section_config(section).get_option_value(key);
}

void set_value(Section section, const std::string& key, const ConfigValue& value) {
    Config& target = section_config(section);
    std::string text;
    {
        std::lock_guard lock(config_mutex);
        target.set_option_value(key, value);
        if (!target.save_config()) std::fprintf(stderr, "[brelk] config: failed to write %s.json\n", target.id.c_str());
        const nlohmann::json document = target.to_json();
        // Taken while the lock is held, so the log line shows the value this call stored even if
        // another change follows at once.
        text = document.contains(key) ? document[key].dump() : "null";
    }
    // Nothing is called for the sound section; get_sound_settings reads the stored values afresh
    // each time.
    if (section == general && general_applier != nullptr) general_applier();
    else if (section == graphics) apply_graphics();
    std::fprintf(stderr, "[brelk] config: %s.%s = %s\n", target.id.c_str(), key.c_str(), text.c_str());
}

uint64_t get_sound_settings() {
    const auto volume = static_cast<uint32_t>(get_number(sound_section, "master_volume", 0, 100));
    // A volume of 80 with muting on gives 0x100000050: 0x50 in the low half and bit 32 set.
    return uint64_t(volume) | (uint64_t(get_bool(sound_section, "mute_when_unfocused")) << 32);
}

// The range test comes first because only ports 0 to 3 have a registered key.
bool pak_port_enabled(uint32_t port) { return port < 4 && get_bool(general_section, pak_port_key(port)); }
bool pause_when_unfocused() { return get_bool(general_section, "pause_when_unfocused"); }
bool aspect_ratio_is_expand() { return enum_index(graphics_section, "aspect_ratio") == 1; }
int32_t get_graphics_enum(const std::string& key) { return enum_index(graphics_section, key); }

void apply_graphics() {
    vesper::renderer::GraphicsConfig record{};
    record.developer_mode = false;
    record.resolution = get_graphics_enum("resolution");
    record.window_mode = get_graphics_enum("window_mode");
    record.aspect_ratio = get_graphics_enum("aspect_ratio");
    record.hud_ratio = get_graphics_enum("hud_ratio");
    record.antialiasing = get_graphics_enum("antialiasing");
    record.refresh_rate = get_graphics_enum("refresh_rate");
    record.high_precision_framebuffer = get_graphics_enum("high_precision_framebuffer");
    record.graphics_api = get_graphics_enum("graphics_api");
    record.downsampling = static_cast<int32_t>(get_number(graphics_section, "downsampling", 1, 4));
    record.refresh_rate_manual = static_cast<int32_t>(get_number(graphics_section, "refresh_rate_manual", 20, 360));
    // Set before the renderer gets the new configuration, so that track_window_geometry already
    // ignores the window while it changes to fullscreen.
    fullscreen.store(record.window_mode == 1);
    vesper::renderer::set_graphics_config(record);
}

void toggle_fullscreen() {
    // Unsigned, because enum options are read back as uint32_t.
    const uint32_t next = get_graphics_enum("window_mode") == 1 ? 0u : 1u;
    set_value(graphics, "window_mode", ConfigValue(next));
}

// Returns the saved geometry, with has_position cleared when the window would open out of view. It
// works on a copy, so the SDL calls run without the lock and the tracked geometry keeps its
// position.
WindowGeometry restore_window_geometry() {
    WindowGeometry copy;
    {
        std::lock_guard lock(geometry_mutex);
        copy = geometry;
    }
    if (!copy.has_position) return copy;
    // The point tested is the middle of the window's top edge, 8 pixels down. A window at (100,
    // 50) that is 1280 wide is tested at (740, 58), and one display's usable area has to contain
    // that point.
    const int px = copy.x + copy.width / 2;
    const int py = copy.y + 8;
    for (int display = 0; display < SDL_GetNumVideoDisplays(); ++display) {
        SDL_Rect bounds;
        // A display whose bounds can't be read is passed over.
        if (SDL_GetDisplayUsableBounds(display, &bounds) != 0) continue;
        if (px >= bounds.x && px < bounds.x + bounds.w && py >= bounds.y && py < bounds.y + bounds.h) return copy;
    }
    std::fprintf(stderr, "[brelk] config: saved window position (%d, %d) is off-screen, centring\n", copy.x, copy.y);
    // Only the position is given up; size and maximized state still hold.
    copy.has_position = false;
    return copy;
}

void track_window_geometry(SDL_Window* window) {
    if (window == nullptr || fullscreen.load()) return;
    const uint32_t flags = SDL_GetWindowFlags(window);
    if (flags & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_MINIMIZED)) return;
    if (flags & SDL_WINDOW_BORDERLESS) return;  // a borderless fullscreen window
    std::lock_guard lock(geometry_mutex);
    geometry.maximized = (flags & SDL_WINDOW_MAXIMIZED) != 0;
    // A maximized window updates the flag alone, so the position and size it had before stay
    // stored for when it is restored.
    if (geometry.maximized) return;
    SDL_GetWindowPosition(window, &geometry.x, &geometry.y);
    SDL_GetWindowSize(window, &geometry.width, &geometry.height);
    geometry.has_position = true;
}

// Copies the geometry and reads the section's document under one lock after the other, never both
// at once. The result goes straight to the file, and the option values in window_section stay as
// they were.
void save_window_geometry() {
    WindowGeometry copy;
    {
        std::lock_guard lock(geometry_mutex);
        copy = geometry;
    }
    nlohmann::json document;
    {
        std::lock_guard lock(config_mutex);
        document = window_section.to_json();
    }
    document["has_position"] = copy.has_position;
    document["x"] = copy.x;
    document["y"] = copy.y;
    // Keeps the size within the declared range, so a width of 200 is saved as 320. The position is
    // written as it is and limited by load_section at the next start.
    document["width"] = std::clamp(copy.width, 320, 16384);
    document["height"] = std::clamp(copy.height, 320, 16384);
    document["maximized"] = copy.maximized;
    if (!window_section.save_json(document)) std::fprintf(stderr, "[brelk] config: failed to write window.json\n");
}

} // namespace brelk::config
