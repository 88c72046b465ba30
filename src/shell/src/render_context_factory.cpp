// The renderer context's factory: a Tessera context on the shell's host. Alone in its file, so
// that a test program can link a factory of its own, with a host that also records what it sees.
#include "brelk/context_host.hpp"
#include "brelk/services.hpp"

namespace brelk::renderer {

std::unique_ptr<vesper::renderer::RendererContext> create_render_context(uint8_t* rdram, vesper::WindowHandle window,
                                                                          bool developer_mode) {
    static ShellContextHost host;
    return make_context(rdram, window, developer_mode, host);
}

} // namespace brelk::renderer
