// The stored callback sets, the current graphics configuration and the OS emulation's start-up.
#include <mutex>

#include "vesper/vesper.hpp"

namespace vesper {

namespace {

// Stores the RSP, renderer and event callback sets and lets the emulation call through them, with
// a fallback where a callback is optional. The combined setter hands sets to their modules, and
// preinit then brings up events, the timer thread, audio and the thread cleaner. The callback sets
// are read without a lock, so they must be in place before other threads use them. The graphics
// configuration can change while running and is reached only under its mutex.
rsp::Callbacks rsp_callbacks;
renderer::Callbacks renderer_callbacks;
events::Callbacks event_callbacks;

std::mutex graphics_config_mutex;
renderer::GraphicsConfig graphics_config;

} // namespace

void rsp::set_callbacks(const Callbacks& callbacks) { rsp_callbacks = callbacks; }
void renderer::set_callbacks(const Callbacks& callbacks) { renderer_callbacks = callbacks; }
void events::set_callbacks(const Callbacks& callbacks) { event_callbacks = callbacks; }
const events::Callbacks& events::get_callbacks() { return event_callbacks; }

void set_callbacks(const rsp::Callbacks& rsp, const renderer::Callbacks& renderer, const audio::Callbacks& audio,
                   const input::Callbacks& input, const gfx::Callbacks& gfx, const events::Callbacks& events,
                   const error_handling::Callbacks& error_handling, const threads::Callbacks& threads) {
    rsp::set_callbacks(rsp);
    renderer::set_callbacks(renderer);
    audio::set_callbacks(audio);
    input::set_callbacks(input);
    events::set_callbacks(events);
    error_handling::set_callbacks(error_handling);
    threads::set_callbacks(threads);
}

void preinit(uint8_t* rdram, WindowHandle window_handle) {
    mark_game_thread();
    init_events(rdram, window_handle);
    start_timer_thread(rdram);
    init_audio();
    start_thread_cleaner();
}

std::unique_ptr<renderer::RendererContext> create_render_context(uint8_t* rdram, WindowHandle window_handle,
                                                                 bool developer_mode) {
    // This callback has no fallback, so its absence is reported by name instead of calling an
    // empty target.
    if (renderer_callbacks.create_render_context == nullptr) {
        fatal_error("[Error] The mandatory render callback `create_render_context` was not registered", __FILE__,
                    __LINE__, "create_render_context");
    }
    return renderer_callbacks.create_render_context(rdram, window_handle, developer_mode);
}

std::string renderer::get_graphics_api_name(GraphicsApi api) {
    // A registered callback decides every name, even for the values listed below; a value outside
    // the enumerators reaches the final return.
    if (renderer_callbacks.get_graphics_api_name) return renderer_callbacks.get_graphics_api_name(api);
    switch (api) {
    case GraphicsApi::Auto: return "Auto";
    case GraphicsApi::D3D12: return "D3D12";
    case GraphicsApi::Vulkan: return "Vulkan";
    case GraphicsApi::Metal: return "Metal";
    }
    return "[Unknown graphics API]";
}

void renderer::set_graphics_config(const GraphicsConfig& config) {
    {
        // The lock ends before the update is queued, because std::mutex is not recursive and a
        // handler calling get_graphics_config would otherwise block. Storing first means that
        // handler reads the new values.
        std::lock_guard lock(graphics_config_mutex);
        graphics_config = config;
    }
    queue_update_config();
}

renderer::GraphicsConfig renderer::get_graphics_config() {
    // The returned copy is made before the guard releases the mutex, so a caller cannot see a
    // half-written configuration.
    std::lock_guard lock(graphics_config_mutex);
    return graphics_config;
}

void rsp_init() {
    if (rsp_callbacks.init) rsp_callbacks.init();
}

bool run_rsp_task(uint8_t* rdram, const OSTask* task) {
    // Without a callback the result is false, the same as a task the callback reports as not run.
    return rsp_callbacks.run_task ? rsp_callbacks.run_task(rdram, task) : false;
}

} // namespace vesper
