// What the renderer context decides without a renderer: the graphics settings as the renderer's
// user configuration, which changes need what, the resolution scale, and camera cuts.
#pragma once
#include <cstdint>

#include "common/user_configuration.hpp"
#include "vesper/renderer_context.hpp"

namespace brelk::renderer {

// Writes the settings' fields into the renderer's user configuration; the other fields stay.
void map_graphics_config(const vesper::renderer::GraphicsConfig& config, Tessera::UserConfiguration& user);
Tessera::UserConfiguration::GraphicsAPI graphics_api_for(int32_t graphics_api);
// The runtime's numbering of the renderer's resolved API; Auto for anything past Metal.
vesper::renderer::GraphicsApi chosen_api_for(Tessera::UserConfiguration::GraphicsAPI api);

struct ConfigChanges {
    bool any = false;
    bool window_mode = false;
    bool antialiasing = false;
    // Render targets must be rebuilt.
    bool discard = false;
};
ConfigChanges compare_graphics_configs(const vesper::renderer::GraphicsConfig& old_config,
                                       const vesper::renderer::GraphicsConfig& new_config);

// The internal resolution as a multiple of 240 lines.
float resolution_scale(const Tessera::UserConfiguration& user, uint32_t swap_chain_height);

// Follows the game camera from frame to frame: a frame whose camera jumped or turned sharply is
// not interpolated with the one before it.
class CameraTracker {
public:
    struct Cut {
        bool cut = false;
        // Whether a previous camera was known (a cut without one is silent).
        bool logged = false;
        double moved = 0.0;
        double turned = 0.0;
    };
    static constexpr double MaximumMove = 400.0;
    static constexpr double MaximumTurnDegrees = 25.0;

    // `matrix` is the row-major camera matrix (clip = (x, y, z, 1) x M) of the frame, or null
    // when it has none.
    Cut observe(const double (*matrix)[4]);

    bool previous_valid = false;
    double previous_position[3] = {};
    double previous_direction[3] = {};
};

} // namespace brelk::renderer
