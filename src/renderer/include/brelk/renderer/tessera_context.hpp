// The frontend's renderer context: the runtime's renderer interface over a Tessera application.
// It maps the graphics settings onto the renderer, runs every graphics task's display list with
// the developer instruments in front of it, marks camera cuts as not to be interpolated and
// queues the VI screen updates. Everything here runs on the runtime's Gfx Thread.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>

#include "app/application.hpp"
#include "brelk/renderer/context_rules.hpp"
#include "kiln/vulkan/vulkan_backend.hpp"
#include "vesper/renderer_context.hpp"

namespace brelk::renderer {

// What the context needs from the rest of the program: the developer instruments, the capture
// pacing, the overlay, the game clock, the widescreen hooks and the statistics counters. The
// shell supplies the real ones; tests supply fakes.
class ContextHost {
public:
    virtual ~ContextHost() = default;
    // The instruments run in front of every display list (statistics, viewer, frame log, then
    // poke, dump and watch); `address` is the list's physical address.
    virtual void inspect_display_list(uint8_t* rdram, uint32_t address) = 0;
    virtual bool find_camera_matrix(const uint8_t* rdram, uint32_t address, double matrix[4][4]) = 0;
    virtual void log_screen_frame(uint32_t origin) = 0;
    // False while capture pacing skips rendering between capture points.
    virtual bool should_render() = 0;
    virtual void set_output_aspect(uint32_t width, uint32_t height) = 0;
    virtual bool overlay_visible() = 0;
    // Seconds of game time, for the camera-cut line.
    virtual double game_time() = 0;

    std::atomic<uint64_t>* display_lists = nullptr;
    std::atomic<uint64_t>* screens = nullptr;
    std::atomic<uint64_t>* origin_changes = nullptr;
};

// Storage the renderer points into for its whole life; zero at start and never written by the
// frontend. The first register word is the MI interrupt register.
struct HostRegisters {
    uint8_t header[64];
    uint8_t buffers[2][4096];
    uint32_t registers[9];
};
HostRegisters& host_registers();

// The renderer's interrupt check: the runtime raises its events itself, so there is nothing to do.
void interrupt_check();

class TesseraContext : public vesper::renderer::RendererContext {
public:
    // Sets the renderer up on the calling thread; `vulkan_debug` switches the validation layer on
    // (the program leaves it off).
    TesseraContext(uint8_t* rdram, vesper::WindowHandle window, bool developer_mode, ContextHost& host,
                   const kiln::VulkanDebugOptions& vulkan_debug = {});
    ~TesseraContext() override;
    TesseraContext(const TesseraContext&) = delete;
    TesseraContext& operator=(const TesseraContext&) = delete;

    bool is_valid() override { return app != nullptr; }
    bool update_config(const vesper::renderer::GraphicsConfig& old_config,
                       const vesper::renderer::GraphicsConfig& new_config) override;
    void enable_immediate_present() override;
    void submit_display_list(const OSTask* task) override;
    void submit_dummy_workload(uint32_t) override {}
    void update_screen() override;
    void shutdown() override;
    uint32_t display_refresh_rate() override;
    float resolution_scale() override;

    // Null after a failed set-up.
    std::unique_ptr<Tessera::Application> app;

    // Physical addresses, as the renderer takes them.
    static constexpr uint32_t AddressMask = 0x3FFFFFFu;

private:
    uint8_t* rdram;
    ContextHost& host;
    CameraTracker camera;
    uint32_t last_origin = 0;
    // The last screen update was presented with the overlay over it.
    bool overlay_presented = false;
};

} // namespace brelk::renderer
