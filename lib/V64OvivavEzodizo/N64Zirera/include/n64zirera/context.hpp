// The recompiler context: one body of MIPS code with its sections, functions and links to other mods.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace N64Zirera {

// Section indices at or above this value are special and never index `Context::sections`.
constexpr uint16_t SectionSpecialStart = 65500;
constexpr uint16_t SectionAbsolute = 0xFFFE;  // the target is an absolute address
constexpr uint16_t SectionImport = 0xFFFD;    // the target is an imported function
constexpr uint16_t SectionEvent = 0xFFFC;     // the target is an event

// MIPS ELF relocation types the recompiler understands.
constexpr uint8_t RelocMips32 = 2;
constexpr uint8_t RelocMips26 = 4;
constexpr uint8_t RelocMipsHi16 = 5;
constexpr uint8_t RelocMipsLo16 = 6;

// Hashes a guest address: 64-bit FNV-1a over its four bytes, low byte first.
struct VramHash {
    size_t operator()(uint32_t vram) const noexcept {
        uint64_t hash = 0xcbf29ce484222325ull;
        for (int i = 0; i < 4; ++i) {
            hash ^= (vram >> (8 * i)) & 0xFF;
            hash *= 0x100000001b3ull;
        }
        return static_cast<size_t>(hash);
    }
};

struct Reloc {
    uint32_t address = 0;                // guest address of the patched instruction
    uint32_t target_section_offset = 0;  // offset of the target inside its section
    uint32_t symbol_index = 0;           // import, event or reference symbol index
    uint16_t target_section = 0;         // section index or a special index
    uint8_t type = 0;                    // MIPS ELF relocation type
    bool reference_symbol = false;       // the target lies outside this body of code
};

struct Section {
    uint32_t rom_addr = 0;
    uint32_t ram_addr = 0;
    uint32_t size = 0;
    uint32_t bss_size = 0;
    std::vector<Reloc> relocs;  // ascending address order
    std::string name;
    bool relocatable = false;
    bool fixed_address = false;
    bool globally_loaded = false;
};

struct Function {
    uint32_t vram = 0;
    uint32_t rom = 0;
    std::vector<uint32_t> words;  // big-endian, as stored in the code image
    std::string name;
    uint16_t section_index = 0;
};

struct ReferenceSection {
    uint32_t rom_addr = 0;
    uint32_t ram_addr = 0;
    uint32_t size = 0;
    bool relocatable = false;
};

struct ReferenceSymbol {
    std::string name;
    uint16_t section_index = 0;
    uint32_t section_offset = 0;
    bool is_function = false;
};

struct ImportSymbol {
    ReferenceSymbol base;
    size_t dependency_index = 0;
};

struct EventSymbol {
    ReferenceSymbol base;
};

struct SymbolReference {
    uint16_t section_index = 0;
    size_t symbol_index = 0;
};

struct DependencyEvent {
    size_t dependency_index = 0;
    std::string event_name;
};

struct Callback {
    size_t function_index = 0;
    size_t dependency_event_index = 0;
};

// A base-program function replaced by a mod function.
struct FunctionReplacement {
    uint32_t func_index = 0;
    uint32_t base_section_vrom = 0;
    uint32_t base_vram = 0;
    uint32_t flags = 0;  // bit 0: replace even a function the base program patches itself
};

// A mod function run at the entry (flags 0) or the return (flags 1) of a base-program function.
struct FunctionHook {
    uint32_t func_index = 0;
    uint32_t base_section_vrom = 0;
    uint32_t base_vram = 0;
    uint32_t flags = 0;
};

// Answers of `Context::find_function_by_vram`.
enum class FindFunctionResult : int {
    NotFound = 0,
    Found = 1,
    InCurrentSectionNoStart = 2,
    Ambiguous = 3,
};

struct Context {
    std::vector<ReferenceSection> reference_sections;
    std::vector<ReferenceSymbol> reference_symbols;
    std::unordered_map<std::string, SymbolReference> reference_symbols_by_name;
    bool keep_reference_relocations = false;
    std::vector<Section> sections;
    std::vector<Function> functions;
    std::unordered_map<uint32_t, std::vector<size_t>, VramHash> functions_by_vram;
    std::unordered_map<uint16_t, uint16_t> section_redirects;
    std::vector<uint8_t> rom;
    bool skip_reference_addend_check = true;
    bool use_lookup_for_all_calls = false;
    std::vector<std::string> dependencies;
    std::unordered_map<std::string, size_t> dependencies_by_name;
    std::vector<ImportSymbol> import_symbols;
    std::vector<DependencyEvent> dependency_events;
    std::vector<std::unordered_map<std::string, size_t>> dependency_events_by_name;
    std::vector<std::unordered_map<std::string, size_t>> dependency_imports_by_name;
    std::vector<FunctionReplacement> replacements;
    std::vector<uint32_t> exported_funcs;
    std::vector<Callback> callbacks;
    std::vector<EventSymbol> event_symbols;
    std::vector<FunctionHook> hooks;

    // context.cpp
    bool add_dependency(const std::string& id);
    // False when the dependency index is not a recorded dependency (nothing is added).
    bool add_import_symbol(const std::string& name, size_t dependency_index);
    bool add_dependency_event(const std::string& name, size_t dependency_index, size_t& dependency_event_index);
    bool add_callback(size_t dependency_event_index, size_t function_index);
    void add_event_symbol(const std::string& name);
    FindFunctionResult find_function_by_vram(uint16_t current_section, uint32_t target, size_t& function_index) const;
};

}  // namespace N64Zirera
