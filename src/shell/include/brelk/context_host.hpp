// The shell's side of the renderer context: the instruments, counters and hooks that every
// display list and screen update of the Tessera context goes through (render_context.cpp).
#pragma once
#include <cstdint>
#include <memory>

#include "brelk/renderer/tessera_context.hpp"

namespace brelk::renderer {

class ShellContextHost : public ContextHost {
public:
    ShellContextHost();
    void inspect_display_list(uint8_t* rdram, uint32_t address) override;
    bool find_camera_matrix(const uint8_t* rdram, uint32_t address, double matrix[4][4]) override;
    void log_screen_frame(uint32_t origin) override;
    bool should_render() override;
    void set_output_aspect(uint32_t width, uint32_t height) override;
    bool overlay_visible() override;
    double game_time() override;
};

// A Tessera context on a host, as the runtime's factory makes it (render_context.cpp).
std::unique_ptr<vesper::renderer::RendererContext> make_context(uint8_t* rdram, vesper::WindowHandle window, bool developer_mode,
                                                                ContextHost& host);

} // namespace brelk::renderer
