// Weak stand-ins for runtime units (game table, ROM, sections, heap, saves, error handling,
// RSP glue, audio and controller storage); a linked real unit replaces them.
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <unordered_map>

#include "test_support.hpp"
#include "zirera/heap.hpp"
#include "zirera/pi.hpp"
#include "zirera/rom.hpp"
#include "zirera/save.hpp"
#include "zirera/sections.hpp"
#include "zirera/zirera.hpp"

#define WEAK __attribute__((weak))

namespace {
std::mutex table_mutex;
std::unordered_map<std::string, zirera::GameEntry> games;
std::filesystem::path app_folder = std::filesystem::temp_directory_path();
std::vector<uint8_t> rom_contents;
zirera::SectionTableRecord sections{};
std::unordered_map<uint32_t, zirera_func_t*> functions;
vesper::error_handling::Callbacks error_callbacks;
zirera::rsp::Callbacks rsp_callbacks;
vesper::audio::Callbacks audio_callbacks;
vesper::input::Callbacks input_callbacks;
} // namespace

namespace zirera {
WEAK bool register_game(const GameEntry& entry) {
    std::lock_guard lock(table_mutex);
    games.emplace(entry.game_id, entry);
    return true;
}
WEAK bool find_game(const std::string& game_id, GameEntry& out) {
    std::lock_guard lock(table_mutex);
    auto found = games.find(game_id);
    if (found == games.end()) return false;
    out = found->second;
    return true;
}
WEAK void set_app_folder_path(const std::filesystem::path& path) { app_folder = path; }
WEAK std::filesystem::path get_app_folder_path() { return app_folder; }
WEAK void check_all_stored_roms() {}
WEAK bool load_stored_rom(const std::string&) { return !rom_contents.empty(); }
WEAK void set_rom_contents(std::vector<uint8_t>&& contents) { rom_contents = std::move(contents); }
WEAK std::span<const uint8_t> get_rom() { return rom_contents; }
WEAK void read_rom(uint8_t* rdram, uint64_t ram_addr, uint32_t physical_addr, uint64_t size) {
    const uint32_t rom_offset = physical_addr - 0x10000000u;
    for (uint64_t i = 0; i < size && rom_offset + i < rom_contents.size(); ++i) {
        // Guest bytes sit at the swizzled offset.
        rdram[((static_cast<uint32_t>(ram_addr) + i) - 0x80000000u) ^ 3u] = rom_contents[rom_offset + i];
    }
}
WEAK void register_overlays(const SectionTableRecord& table, const IndexTableRecord&) { sections = table; }
WEAK void init_function_map() { functions.clear(); }
WEAK void load_overlays(uint32_t rom, int32_t ram, uint32_t size) {
    for (std::size_t i = 0; i < sections.count; ++i) {
        const SectionTableEntry& section = sections.entries[i];
        if (section.rom_addr < rom || section.rom_addr + section.size > rom + size) continue;
        const uint32_t load = section.rom_addr + static_cast<uint32_t>(ram) - rom;
        for (std::size_t f = 0; f < section.num_funcs; ++f) functions[load + section.funcs[f].offset] = section.funcs[f].func;
    }
}
WEAK void set_function(uint32_t address, zirera_func_t* func) { functions[address] = func; }
WEAK void init_heap(uint8_t*, uint32_t) {}
WEAK void register_heap_exports() {}
WEAK void set_save_type(SaveType) {}
WEAK void init_saving(uint8_t*, const std::string&) {}
WEAK void join_saving_thread() {}
} // namespace zirera

extern "C" WEAK zirera_func_t* get_function(uint32_t address) {
    auto found = functions.find(address);
    if (found == functions.end()) {
        std::fprintf(stderr, "Failed to find function at 0x%08X\n", address);
        std::exit(1);
    }
    return found->second;
}

namespace vesper::error_handling {
WEAK void set_callbacks(const Callbacks& callbacks) { error_callbacks = callbacks; }
WEAK void message_box(const char* text) {
    std::fprintf(stderr, "%s\n", text);
    if (error_callbacks.message_box) error_callbacks.message_box(text);
}
WEAK void quick_exit(const char* file, int line, const char* function, int status) {
    std::fprintf(stderr, "Exiting with exit status '%i'. Function %s, at file %s:%i\n", status, function, file, line);
    std::fflush(stderr);
    std::quick_exit(status);
}
} // namespace vesper::error_handling

namespace zirera::rsp {
WEAK void set_callbacks(const Callbacks& callbacks) { rsp_callbacks = callbacks; }
WEAK void init() {}
WEAK bool run_task(uint8_t* rdram, const OSTask* task) {
    if (!rsp_callbacks.get_rsp_microcode) return false;
    RspUcodeFunc* microcode = rsp_callbacks.get_rsp_microcode(task);
    return microcode != nullptr && microcode(rdram) == 1;
}
} // namespace zirera::rsp

namespace vesper {
WEAK void audio::set_callbacks(const Callbacks& callbacks) { audio_callbacks = callbacks; }
WEAK void input::set_callbacks(const Callbacks& callbacks) { input_callbacks = callbacks; }
WEAK void init_audio() {
    if (audio_callbacks.set_frequency) audio_callbacks.set_frequency(48000);
}
WEAK uint32_t virtual_to_physical(uint32_t address) {
    return address - 0x80000000u < 0x40000000u ? (address & 0x1FFFFFFFu) : address;
}
} // namespace vesper
