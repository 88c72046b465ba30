// The renderer context's factory: the shell's instruments, counters and hooks handed to the
// Tessera context, which the runtime's Gfx Thread then drives.
#include "brelk/crash.hpp"
#include "brelk/devtools.hpp"
#include "brelk/hooks.hpp"
#include "brelk/renderer/tessera_context.hpp"
#include "brelk/services.hpp"
#include "brelk/shell.hpp"

namespace brelk::renderer {

namespace {

class ShellContextHost : public ContextHost {
public:
    ShellContextHost() {
        display_lists = &brelk::dls;
        screens = &brelk::screens;
        origin_changes = &brelk::origin_changes;
    }
    void inspect_display_list(uint8_t* rdram, uint32_t address) override {
        devtools::print_dl_stats(rdram, address);
        devtools::view_dl(rdram, address);
        devtools::log_dl_frame(rdram, address);
        devtools::on_display_list(rdram);
    }
    bool find_camera_matrix(const uint8_t* rdram, uint32_t address, double matrix[4][4]) override {
        return devtools::find_camera_matrix(rdram, address, matrix);
    }
    void log_screen_frame(uint32_t origin) override { devtools::log_screen_frame(origin); }
    bool should_render() override { return capture::should_render(); }
    void set_output_aspect(uint32_t width, uint32_t height) override { hooks::set_output_aspect(width, height); }
    bool overlay_visible() override { return ui::is_visible(); }
    double game_time() override { return brelk::game_time(); }
};

} // namespace

std::unique_ptr<vesper::renderer::RendererContext> create_render_context(uint8_t* rdram, vesper::WindowHandle window,
                                                                          bool developer_mode) {
    crash::set_rdram_base(rdram);
    static ShellContextHost host;
    return std::make_unique<TesseraContext>(rdram, window, developer_mode, host);
}

} // namespace brelk::renderer
