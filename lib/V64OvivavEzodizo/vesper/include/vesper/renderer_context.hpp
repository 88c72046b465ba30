// The runtime's interface to a renderer: the graphics configuration and the renderer context.
#pragma once
#include <cstdint>

#include "vesper/os_records.hpp"

namespace vesper {

// A native window and the id of the thread that owns it. {null, 0xFFFFFFFF} asks the runtime
// to create the window through the frontend.
struct WindowHandle {
    void* window = nullptr;
    uint32_t thread_id = 0xFFFFFFFFu;
};

} // namespace vesper

namespace vesper::renderer {

enum class SetupResult : int32_t {
    Success = 0,
    DynamicLibrariesNotFound = 1,
    InvalidGraphicsAPI = 2,
    GraphicsAPINotFound = 3,
    GraphicsDeviceNotFound = 4,
};

enum class GraphicsApi : int32_t {
    Auto = 0,
    D3D12 = 1,
    Vulkan = 2,
    Metal = 3,
};

// The graphics settings as the renderer sees them; enumeration fields hold the option indices
// of the graphics settings section.
class GraphicsConfig {
public:
    virtual ~GraphicsConfig() = default;

    bool developer_mode = false;
    int32_t resolution = 0;
    int32_t window_mode = 0;
    int32_t hud_ratio = 0;
    int32_t graphics_api = 0;
    int32_t aspect_ratio = 0;
    int32_t antialiasing = 0;
    int32_t refresh_rate = 0;
    int32_t high_precision_framebuffer = 0;
    int32_t refresh_rate_manual = 0;
    int32_t downsampling = 0;
};

// One renderer, driven from the Gfx Thread only.
class RendererContext {
public:
    virtual ~RendererContext() = default;
    virtual bool is_valid() = 0;
    virtual SetupResult setup_result() const { return setup_result_; }
    virtual GraphicsApi chosen_graphics_api() const { return chosen_api_; }
    // Applies `new_config`; false when nothing differed from `old_config`.
    virtual bool update_config(const GraphicsConfig& old_config, const GraphicsConfig& new_config) = 0;
    virtual void enable_immediate_present() = 0;
    // Runs the task's display list to completion before returning.
    virtual void submit_display_list(const OSTask* task) = 0;
    virtual void submit_dummy_workload(uint32_t framebuffer) = 0;
    virtual void update_screen() = 0;
    virtual void shutdown() = 0;
    virtual uint32_t display_refresh_rate() = 0;
    virtual float resolution_scale() = 0;

protected:
    SetupResult setup_result_ = SetupResult::Success;
    GraphicsApi chosen_api_ = GraphicsApi::Auto;
};

} // namespace vesper::renderer
