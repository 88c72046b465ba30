// Stand-ins for the launcher, input, audio output, screen capture and renderer, until those
// units exist. They keep the program running without drawing, reading pads or playing sound.
#include <SDL.h>

#include <atomic>
#include <cstdio>

#include "brelk/log.hpp"
#include "brelk/services.hpp"
#include "brelk/shell.hpp"
#include "platform/process.hpp"
#include "zirera/rom.hpp"

namespace brelk {
namespace {
std::atomic<uint64_t> game_vis{0};
std::atomic<uint32_t> game_rate{48000};
const LauncherHooks* pending_launch = nullptr;
bool launch_checked = false;
} // namespace

RspUcodeFunc* get_rsp_microcode(const OSTask* task) {
    if (task->type == vesper::task_type_audio) {
        if ((task->ucode & 0x1FFFFFFFu) == 0x9E530u) {
            ++audtasks;
            return nullptr;  // the audio microcode arrives with the audio unit
        }
        std::fprintf(stderr, "[brelk] unexpected audio ucode %08X (expected %08X)\n", task->ucode, 0x8009E530u);
        return nullptr;
    }
    std::fprintf(stderr, "[brelk] unknown RSP task type %u\n", task->type);
    return nullptr;
}

void advance_game_clock() {
    if (!zirera::is_game_started()) return;
    game_vis.fetch_add(1);
}

double game_time() { return static_cast<double>(game_vis.load()) / 60.0; }

} // namespace brelk

namespace brelk::ui {
// Without the launcher, a normal start plays the stored ROM at once; with none stored it
// asks for one through the file dialog, and ends with the reason when none is given.
void init(SDL_Window*, const LauncherHooks* hooks) { pending_launch = hooks; }
void register_render_hooks() {}
void handle_event(const SDL_Event&) {}
void update() {
    if (launch_checked || pending_launch == nullptr) return;
    launch_checked = true;
    std::string message = pending_launch->first_message;
    if (!pending_launch->is_rom_ready()) {
        const std::string picked = pending_launch->choose_rom();
        if (!picked.empty()) message = picked;
    }
    if (pending_launch->is_rom_ready()) {
        pending_launch->start_game();
        return;
    }
    if (message.empty()) message = "No ROM stored yet. Run once as: brelk.exe path\\to\\rom.z64 (or .v64/.n64)";
    fatal(message);
}
bool is_visible() { return false; }
} // namespace brelk::ui

namespace brelk::input {
void init() { apply_pak_ports(); }
void apply_pak_ports() {}
void poll() {}
void handle_controller_event(const SDL_Event&) {}
void poll_input() {}
bool get_input(int, uint16_t*, float*, float*) { return false; }
void unused_input_callback() {}
uint64_t get_connected_device_info(int) { return 0; }
} // namespace brelk::input

namespace brelk::audio {
void queue_samples(int16_t*, std::size_t count) {
    ++aibufs;
    samples += count;
}
uint32_t get_frames_remaining() { return 0; }
void set_frequency(uint32_t rate) {
    std::fprintf(stderr, "[brelk] audio set_frequency(%u)\n", rate);
    game_rate.store(rate);
    build_converter();
}
uint32_t build_converter() { return 0; }
uint32_t current_rate() { return game_rate.load(); }
} // namespace brelk::audio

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

