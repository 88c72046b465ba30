// Stand-ins for the screen capture and the renderer, until those units exist. They keep the
// program running without capturing and end a start that reaches the renderer.
#include <SDL.h>

#include <cstdio>

#include "brelk/log.hpp"
#include "brelk/services.hpp"
#include "platform/process.hpp"

namespace brelk::capture {
void load_schedule() {}
void set_pacing(bool) {}
void take_due_screenshots(SDL_Window*) {}
void wait_at_capture_point() {}
} // namespace brelk::capture

namespace brelk::renderer {
std::unique_ptr<vesper::renderer::RendererContext> create_render_context(uint8_t*, vesper::WindowHandle, bool) {
    std::fprintf(stderr, "[brelk] renderer: not part of this build yet; the run stops at the renderer\n");
    log::flush();
    platform::quick_exit(1);
}
} // namespace brelk::renderer
