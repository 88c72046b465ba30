// The stand-in for the renderer, until that unit exists: it ends a start that reaches the
// renderer.
#include <SDL.h>

#include <cstdio>

#include "brelk/log.hpp"
#include "brelk/services.hpp"
#include "platform/process.hpp"

namespace brelk::renderer {
std::unique_ptr<vesper::renderer::RendererContext> create_render_context(uint8_t*, vesper::WindowHandle, bool) {
    std::fprintf(stderr, "[brelk] renderer: not part of this build yet; the run stops at the renderer\n");
    log::flush();
    platform::quick_exit(1);
}
} // namespace brelk::renderer
