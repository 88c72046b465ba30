// The game registration, the start-up record and the launcher hooks.
#include "brelk/services.hpp"
#include "brelk/shell.hpp"

// Builds the values the runtime starts from: the game's registration and the configuration, whose
// callback tables lead back into the shell's input, audio, window and render functions. Both
// builders fill a local object and return it by value. The registered hash is read again when a
// ROM is turned down, to word the message.
extern "C" void func_80001C00(uint8_t* rdram, zirera_context* ctx);

namespace brelk {

LauncherHooks launcher_hooks;

// The address passes through a signed 32-bit type so that widening copies its top bit: 0x80001C00
// becomes 0xFFFFFFFF80001C00, the sign-extended form a 64-bit MIPS register holds. Widening the
// unsigned value directly would give 0x0000000080001C00.
uint64_t get_entrypoint_address() { return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(0x80001C00u))); }

zirera::GameEntry make_game_entry() {
    zirera::GameEntry entry;
    entry.rom_hash = accepted_rom_xxh3();
    entry.internal_name = "BRELK 64 GAME";
    entry.display_name = "Brelk 64";
    entry.game_id = game_id;
    entry.mod_game_id = "";
    entry.save_type = 0;
    entry.rom_name_tolerant = true;
    entry.uses_rom_transform = false;
    entry.entrypoint_address = get_entrypoint_address();
    entry.entrypoint = func_80001C00;
    return entry;
}

zirera::Configuration make_configuration(const zirera::Version& version) {
    zirera::Configuration configuration;
    configuration.project_version = version;
    // Clears the suffix in the configuration's own copy; the caller's version keeps its suffix.
    configuration.project_version.suffix.clear();
    configuration.window_handle = vesper::WindowHandle{nullptr, 0xFFFFFFFFu};
    configuration.rsp_callbacks.get_rsp_microcode = get_rsp_microcode;
    configuration.renderer_callbacks.create_render_context = renderer::create_render_context;
    configuration.renderer_callbacks.get_graphics_api_name = nullptr;
    configuration.audio_callbacks = {audio::queue_samples, audio::get_frames_remaining, audio::set_frequency};
    configuration.input_callbacks = {input::poll_input, input::get_input, input::unused_input_callback,
                                     input::get_connected_device_info};
    configuration.gfx_callbacks = {create_gfx, create_window, update_gfx};
    configuration.events_callbacks = {on_vi, nullptr};
    configuration.error_handling_callbacks.message_box = show_error_message;
    configuration.threads_callbacks.get_game_thread_name = get_game_thread_name;
    configuration.message_requeue_flags = {true, true, true, false, false, false, true};
    return configuration;
}

} // namespace brelk
