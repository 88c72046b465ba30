// Records the frontend and the translated code hand to the runtime: sections, functions,
// the game registration, save types and versions.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "zirera/abi.h"

namespace zirera {

// One function of a section. Size 0 marks a host replacement of an OS-library routine.
struct FuncEntry {
    zirera_func_t* func;
    uint32_t offset;
    uint32_t size;
};

// A relocation of a section (unused by this game, present for mod sections).
struct RelocEntry {
    uint32_t offset;
    uint32_t type;
    uint32_t target_section;
    uint32_t target_section_offset;
};

// A section of translated code, mirroring one code segment of the ROM.
struct SectionTableEntry {
    uint32_t rom_addr;
    uint32_t ram_addr;
    uint32_t size;
    FuncEntry* funcs;
    std::size_t num_funcs;
    const RelocEntry* relocs;
    std::size_t num_relocs;
    std::size_t index;
};

struct SectionTableRecord {
    SectionTableEntry* entries;
    std::size_t count;
    std::size_t total_indices;
};

struct IndexTableRecord {
    const int32_t* entries;
    std::size_t count;
};

enum class SaveType : int32_t {
    None = 0,
    Eep4k = 1,
    Eep16k = 2,
    Sram = 3,
    Flashram = 4,
    AllowAll = 5,
};

// Three numbers and a suffix that is empty or starts with '-' or '+'.
struct Version {
    int32_t major = 0;
    int32_t minor = 0;
    int32_t patch = 0;
    std::string suffix;

    static bool from_string(const std::string& text, Version& out);
    std::string to_string() const;
    friend bool operator==(const Version&, const Version&) = default;
};

// A game the frontend registers with the runtime.
struct GameEntry {
    uint64_t rom_hash = 0;
    std::string internal_name;
    std::string display_name;
    std::string game_id;
    std::string mod_game_id;
    int32_t save_type = 0;
    bool rom_name_tolerant = false;
    std::function<std::vector<uint8_t>(const std::vector<uint8_t>&)> rom_transform;
    bool uses_rom_transform = false;
    uint64_t entrypoint_address = 0;
    zirera_func_t* entrypoint = nullptr;
    void (*game_thread_start_callback)(uint8_t* rdram, zirera_context* ctx) = nullptr;
    void (*before_entry_callback)(uint8_t* rdram, zirera_context* ctx) = nullptr;
};

} // namespace zirera
