// The shell's instruments, counters and hooks handed to the Tessera context, which the runtime's
// Gfx Thread then drives.
#include "brelk/context_host.hpp"
#include "brelk/crash.hpp"
#include "brelk/devtools.hpp"
#include "brelk/hooks.hpp"
#include "brelk/services.hpp"
#include "brelk/shell.hpp"

namespace brelk::renderer {

// Ties the renderer context to the rest of the shell through pointers and short forwarding calls.
// The host keeps no counts of its own: its pointers lead to the program-wide objects. make_context
// takes the host by reference, so another host can be passed in without changing how the context
// is made.
ShellContextHost::ShellContextHost() {
    display_lists = &brelk::dls;
    screens = &brelk::screens;
    origin_changes = &brelk::origin_changes;
}

// The first three instruments take the memory as const and read the list at the address; the last
// gets a writable pointer, so it runs once they are done.
void ShellContextHost::inspect_display_list(uint8_t* rdram, uint32_t address) {
    devtools::print_dl_stats(rdram, address);
    devtools::view_dl(rdram, address);
    devtools::log_dl_frame(rdram, address);
    devtools::on_display_list(rdram);
}

bool ShellContextHost::find_camera_matrix(const uint8_t* rdram, uint32_t address, double matrix[4][4]) {
    return devtools::find_camera_matrix(rdram, address, matrix);
}

void ShellContextHost::log_screen_frame(uint32_t origin) { devtools::log_screen_frame(origin); }
bool ShellContextHost::should_render() { return capture::should_render(); }
void ShellContextHost::set_output_aspect(uint32_t width, uint32_t height) { hooks::set_output_aspect(width, height); }
bool ShellContextHost::overlay_visible() { return ui::is_visible(); }
double ShellContextHost::game_time() { return brelk::game_time(); }

std::unique_ptr<vesper::renderer::RendererContext> make_context(uint8_t* rdram, vesper::WindowHandle window, bool developer_mode,
                                                                ContextHost& host) {
    // Set before the context is constructed, so the base is already known while the constructor
    // runs.
    crash::set_rdram_base(rdram);
    return std::make_unique<TesseraContext>(rdram, window, developer_mode, host);
}

} // namespace brelk::renderer
