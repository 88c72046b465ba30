// Sections of translated code, the map from guest addresses to host functions, and the
// registries of host functions that mods may import.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "zirera/types.hpp"

extern "C" {
// Host function of a guest address; a miss ends the program.
zirera_func_t* get_function(uint32_t address);
}

namespace zirera {

using ext_export_t = void(uint8_t* rdram, zirera_context* ctx, std::size_t mod_index);

struct SectionRelocs {
    const RelocEntry* relocs;
    std::size_t count;
};

void register_overlays(const SectionTableRecord& sections, const IndexTableRecord& indices);
void init_function_map();
void load_overlays(uint32_t rom, int32_t ram, uint32_t size);
zirera_func_t* get_section_function(uint16_t section_position, uint32_t offset);
bool get_func_entry(uint16_t section_position, uint32_t offset, FuncEntry& out);
zirera_func_t* get_function_by_section_rom(uint32_t section_rom, uint32_t address);
uint32_t get_section_ram_addr(uint16_t section_position);
SectionRelocs get_section_relocs(uint16_t section_position);
const std::unordered_map<uint32_t, uint16_t>& get_code_sections_by_rom();
void set_function(uint32_t address, zirera_func_t* func);
// Host function of a guest address, or null when none is registered: the lookup of callers that
// report a miss themselves.
zirera_func_t* find_function(uint32_t address);
// A counter that changes whenever get_function's answers may change (never 0): call sites that
// keep their last target check it.
const uint32_t* get_function_map_generation();
// The load address of every section by its table index (SectionTableEntry::index).
const int32_t* get_section_addresses();
// The table index of the section at `section_position`.
std::size_t get_section_table_index(uint16_t section_position);
// Whether `patch_size` bytes may be written over the start of `func`: it starts on a
// 16-byte boundary, it is registered once, and no other registered function starts inside
// the patched bytes.
bool host_function_patchable(zirera_func_t* func, std::size_t patch_size);

void register_base_export(const std::string& name, zirera_func_t* func);
void register_ext_base_export(const std::string& name, ext_export_t* func);
zirera_func_t* get_base_export(const std::string& name);
ext_export_t* get_ext_base_export(const std::string& name);
std::size_t num_base_events();
int32_t get_base_event_index(const std::string& name);
const std::unordered_set<zirera_func_t*>& get_patched_functions();

} // namespace zirera
