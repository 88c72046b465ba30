// The four settings sections (general, graphics, sound, window), the graphics configuration
// built from them and the window geometry.
#pragma once
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "zirera/config.hpp"

struct SDL_Window;

namespace brelk::config {

enum Section : int32_t { general = 0, graphics = 1, sound = 2 };

struct WindowGeometry {
    bool has_position = false;
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 1280;
    int32_t height = 960;
    bool maximized = false;
};

void load();
zirera::config::Config& section_config(Section section);
zirera::config::Config& window_config();
zirera::config::ConfigValue get_value(Section section, const std::string& key);
// Stores the value, writes the section's file and re-applies the section.
void set_value(Section section, const std::string& key, const zirera::config::ConfigValue& value);
// What re-applies the general section outside this unit (the input layer's Controller Pak
// ports); the program entry installs it before the first change.
void set_general_applier(void (*apply)());
// master_volume (0..100) in the low 32 bits, mute_when_unfocused as bit 32.
uint64_t get_sound_settings();
bool pak_port_enabled(uint32_t port);
bool pause_when_unfocused();
bool aspect_ratio_is_expand();
int32_t get_graphics_enum(const std::string& key);
WindowGeometry restore_window_geometry();
void track_window_geometry(SDL_Window* window);
void save_window_geometry();

void apply_graphics();
void toggle_fullscreen();

// Internal steps, visible for the settings tests.
nlohmann::json load_section(zirera::config::Config& section);
bool get_bool(zirera::config::Config& section, const std::string& key);
double get_number(zirera::config::Config& section, const std::string& key, double lo, double hi);
std::string pak_port_key(uint32_t port);

} // namespace brelk::config
