// The programming interface mod code calls by name: its configuration, version, paths,
// save file and dependency states, and the guest-memory steps these share.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "zirera/abi.h"
#include "zirera/config_value.hpp"
#include "zirera/mods/context.hpp"
#include "zirera/types.hpp"

namespace zirera::mods {

// Usable guest memory: KSEG0 addresses of the 512 MiB window.
inline constexpr uint32_t guest_memory_start = 0x80000000u;
inline constexpr uint32_t guest_memory_size = 0x20000000u;

// What the interface asks of the runtime. The runtime fills it before mods run: the mod
// lookups hold its mod-context mutex around the mod context's accessors.
struct ApiHost {
    std::function<config::ConfigValue(std::size_t mod_index, const std::string& option_id)> get_mod_config_value;
    std::function<Version(std::size_t mod_index)> get_mod_version;
    std::function<std::string(std::size_t mod_index)> get_mod_id;
    std::function<std::filesystem::path(std::size_t mod_index)> get_mod_path;
    std::function<DependencyStatus(std::size_t mod_index, const std::string& dependency_id)> get_dependency_status;
    std::function<void(const std::filesystem::path& subfolder, const std::string& name)> change_save_file;
    std::function<std::filesystem::path()> get_save_file_path;
    std::function<std::filesystem::path()> get_mods_folder;
    std::function<void*(uint8_t* rdram, uint32_t size)> alloc;
    std::function<void(uint8_t* rdram, void* block)> free;
    // Optional: whether `block` is the start of a live heap block. Blocks the interface
    // handed out itself are known without it.
    std::function<bool(uint8_t* rdram, void* block)> is_heap_block;
};

void set_api_host(ApiHost host);

// Registers the ten interface functions as exports.
void register_mod_api();

// The zero-terminated guest string at the address in r4. Empty optional for an address
// outside guest memory; a string without a terminator ends with guest memory.
std::optional<std::string> read_guest_string(uint8_t* rdram, zirera_context* ctx);
std::optional<std::string> read_guest_string_at(uint8_t* rdram, uint32_t address);
// A save-file name that stays a plain file name in the mod's save folder.
bool is_safe_save_name(std::string_view name);

} // namespace zirera::mods

extern "C" {
void zirera_get_config_u32(uint8_t* rdram, zirera_context* ctx, std::size_t mod_index);
void zirera_get_config_double(uint8_t* rdram, zirera_context* ctx, std::size_t mod_index);
void zirera_get_config_string(uint8_t* rdram, zirera_context* ctx, std::size_t mod_index);
void zirera_free_config_string(uint8_t* rdram, zirera_context* ctx);
void zirera_get_mod_version(uint8_t* rdram, zirera_context* ctx, std::size_t mod_index);
void zirera_change_save_file(uint8_t* rdram, zirera_context* ctx, std::size_t mod_index);
void zirera_get_save_file_path(uint8_t* rdram, zirera_context* ctx);
void zirera_get_mod_folder_path(uint8_t* rdram, zirera_context* ctx);
void zirera_get_mod_file_path(uint8_t* rdram, zirera_context* ctx, std::size_t mod_index);
void zirera_is_dependency_met(uint8_t* rdram, zirera_context* ctx, std::size_t mod_index);
}
