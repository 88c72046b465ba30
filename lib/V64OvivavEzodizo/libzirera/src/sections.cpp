// Sections of translated code, the guest-address function map and the mod export registries.
#include "zirera/sections.hpp"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/process.hpp"

namespace zirera {

namespace {

// `position` is an index into the section table as sorted by init_function_map, not the section's
// own `index`.
struct LoadedSection {
    int32_t ram_addr;
    std::size_t position;
};

// Only the record is copied: `entries` still points to the registered array, which must outlive
// its use here and be writable, because init_function_map sorts it in place.
SectionTableRecord section_table{};
IndexTableRecord index_table{};

// Rebuilt on the game start thread before any game thread exists; read without a lock after.
std::unordered_map<uint32_t, zirera_func_t*> func_map;
// Indexed by a section's `index` field, unlike the other tables here, which go by position in the
// section table.
std::vector<int32_t> section_addresses;
std::vector<LoadedSection> loaded_sections;
std::unordered_map<uint32_t, uint16_t> code_sections_by_rom;

// Built once per table: each section's function indices by offset, and for every registered
// host function start the bytes up to the next one (0: registered more than once).
std::vector<std::vector<std::size_t>> funcs_by_offset;
std::unordered_map<uintptr_t, uintptr_t> host_room;

// The result is tied to table positions, so it has to be rebuilt whenever the table is replaced or
// reordered.
void build_function_index() {
    funcs_by_offset.clear();
    host_room.clear();
    if (section_table.entries == nullptr) {
        return;
    }
    funcs_by_offset.resize(section_table.count);
    std::vector<uintptr_t> host_starts;
    for (std::size_t s = 0; s < section_table.count; s++) {
        const SectionTableEntry& section = section_table.entries[s];
        std::vector<std::size_t>& order = funcs_by_offset[s];
        order.resize(section.num_funcs);
        for (std::size_t f = 0; f < section.num_funcs; f++) {
            order[f] = f;
            host_starts.push_back(reinterpret_cast<uintptr_t>(section.funcs[f].func));
        }
        // Stable: of functions sharing an offset, the first in the table is found.
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return section.funcs[a].offset < section.funcs[b].offset; });
    }
    std::sort(host_starts.begin(), host_starts.end());
    host_room.reserve(host_starts.size());
    // Walks runs of equal addresses. Starts 0x1000, 0x1040, 0x1040, 0x10A0 give 0x1000 a room of
    // 0x40, 0x1040 a room of 0 because it occurs twice, and 0x10A0, which has no successor,
    // UINTPTR_MAX.
    for (std::size_t i = 0; i < host_starts.size();) {
        std::size_t next = i + 1;
        while (next < host_starts.size() && host_starts[next] == host_starts[i]) next++;
        uintptr_t room = next == host_starts.size() ? UINTPTR_MAX : host_starts[next] - host_starts[i];
        host_room[host_starts[i]] = next - i > 1 ? 0 : room;
        i = next;
    }
}

// Changes whenever get_function's answers may change; never 0.
uint32_t function_map_generation = 1;
void function_map_changed() {
    if (++function_map_generation == 0) function_map_generation = 1;
}

std::unordered_map<std::string, zirera_func_t*> base_exports;
std::unordered_map<std::string, ext_export_t*> ext_base_exports;

const SectionTableEntry* section_at(uint16_t position) {
    if (section_table.entries == nullptr || position >= section_table.count) {
        return nullptr;
    }
    return &section_table.entries[position];
}

// Summed in 64 bits, so a section ending at the top of the 32-bit range does not wrap to a small
// end.
uint64_t rom_end(const SectionTableEntry& section) {
    return uint64_t{section.rom_addr} + section.size;
}

} // namespace

void register_overlays(const SectionTableRecord& sections, const IndexTableRecord& indices) {
    section_table = sections;
    index_table = indices;
    build_function_index();
}

// Starts over from the registered table: functions entered by load_overlays or set_function are
// dropped, and section addresses return to the linked ones. The function map stays empty until one
// of those two fills it.
void init_function_map() {
    function_map_changed();
    func_map.clear();
    loaded_sections.clear();
    code_sections_by_rom.clear();
    section_addresses.assign(section_table.total_indices, 0);
    if (section_table.entries == nullptr) {
        return;
    }
    SectionTableEntry* begin = section_table.entries;
    SectionTableEntry* end = begin + section_table.count;
    // load_overlays searches by ROM address and needs this order. Sorting changes positions, so
    // section positions obtained before this call may name other sections afterwards.
    std::sort(begin, end, [](const SectionTableEntry& a, const SectionTableEntry& b) { return a.rom_addr < b.rom_addr; });
    for (std::size_t i = 0; i < section_table.count; i++) {
        const SectionTableEntry& section = begin[i];
        if (section.index < section_addresses.size()) {
            section_addresses[section.index] = static_cast<int32_t>(section.ram_addr);
        }
        code_sections_by_rom[section.rom_addr] = static_cast<uint16_t>(i);
    }
    build_function_index();
}

// Enters the functions of every section lying wholly inside [rom, rom + size) at the RAM
// address the range is loaded at.
void load_overlays(uint32_t rom, int32_t ram, uint32_t size) {
    if (section_table.entries == nullptr) {
        return;
    }
    SectionTableEntry* begin = section_table.entries;
    SectionTableEntry* end = begin + section_table.count;
    function_map_changed();
    uint64_t range_end = uint64_t{rom} + size;
    // With sections at 0x1000, 0x1800 and 0x2000, each 0x800 long, loading 0x800 bytes from 0x1800
    // makes `first` the second section and `last` the third, so one section is entered. The search
    // for `last` also needs the section ends to rise with the starts.
    SectionTableEntry* first =
        std::lower_bound(begin, end, rom, [](const SectionTableEntry& s, uint32_t value) { return s.rom_addr < value; });
    SectionTableEntry* last =
        std::partition_point(begin, end, [range_end](const SectionTableEntry& s) { return rom_end(s) <= range_end; });
    // The test is `<` because `last` can lie before `first`: a range of 0x100 bytes from 0x1200,
    // inside the section at 0x1000, gives `first` the second section and `last` the first, and
    // nothing is entered.
    for (SectionTableEntry* section = first; section < last; section++) {
        // Unsigned arithmetic keeps the section's distance from the range start: ROM 0x1000 loaded
        // at 0x80100000 puts a section at ROM 0x1800 at 0x80100800.
        uint32_t load_addr = section->rom_addr + static_cast<uint32_t>(ram) - rom;
        for (std::size_t f = 0; f < section->num_funcs; f++) {
            // Replaces an entry already at this address; entries at other addresses stay.
            func_map[load_addr + section->funcs[f].offset] = section->funcs[f].func;
        }
        loaded_sections.push_back({static_cast<int32_t>(load_addr), static_cast<std::size_t>(section - begin)});
        if (section->index < section_addresses.size()) {
            section_addresses[section->index] = static_cast<int32_t>(load_addr);
        }
    }
}

zirera_func_t* get_section_function(uint16_t section_position, uint32_t offset) {
    FuncEntry entry;
    return get_func_entry(section_position, offset, entry) ? entry.func : nullptr;
}

// Matches exact function starts only; an offset in the middle of a function fails. `out` is
// written only on success.
bool get_func_entry(uint16_t section_position, uint32_t offset, FuncEntry& out) {
    const SectionTableEntry* section = section_at(section_position);
    if (section == nullptr || offset >= section->size) {
        return false;
    }
    const std::vector<std::size_t>& order = funcs_by_offset[section_position];
    auto found = std::lower_bound(order.begin(), order.end(), offset,
                                  [&](std::size_t f, uint32_t value) { return section->funcs[f].offset < value; });
    if (found == order.end() || section->funcs[*found].offset != offset) {
        return false;
    }
    out = section->funcs[*found];
    return true;
}

zirera_func_t* get_function_by_section_rom(uint32_t section_rom, uint32_t address) {
    auto found = code_sections_by_rom.find(section_rom);
    if (found == code_sections_by_rom.end()) {
        return nullptr;
    }
    // The address is taken relative to where the section is loaded now: 0x80100040 in a section at
    // 0x80100000 gives offset 0x40. An address below the section wraps to a large offset, which
    // the size check in get_func_entry normally turns away.
    return get_section_function(found->second, address - get_section_ram_addr(found->second));
}

// The address the section is loaded at, once the function map is built; its linked address
// before that.
uint32_t get_section_ram_addr(uint16_t section_position) {
    const SectionTableEntry* section = section_at(section_position);
    if (section == nullptr) {
        return 0;
    }
    if (section->index < section_addresses.size()) {
        return static_cast<uint32_t>(section_addresses[section->index]);
    }
    return section->ram_addr;
}

SectionRelocs get_section_relocs(uint16_t section_position) {
    const SectionTableEntry* section = section_at(section_position);
    if (section == nullptr) {
        return {nullptr, 0};
    }
    return {section->relocs, section->num_relocs};
}

const std::unordered_map<uint32_t, uint16_t>& get_code_sections_by_rom() {
    return code_sections_by_rom;
}

void set_function(uint32_t address, zirera_func_t* func) {
    function_map_changed();
    func_map[address] = func;
}

zirera_func_t* find_function(uint32_t address) {
    auto found = func_map.find(address);
    return found == func_map.end() ? nullptr : found->second;
}

// The pointer stays valid for the whole run, so a caller can keep a looked-up function and compare
// generations before using it again. As 0 does not occur, it can mark an empty cache.
const uint32_t* get_function_map_generation() {
    return &function_map_generation;
}

// load_overlays updates the array in place, so a held pointer sees new addresses;
// init_function_map may reallocate it, after which the pointer must be fetched again.
const int32_t* get_section_addresses() {
    return section_addresses.data();
}

// An unknown position also gives 0, which a caller cannot tell from a real index 0.
std::size_t get_section_table_index(uint16_t section_position) {
    const SectionTableEntry* section = section_at(section_position);
    return section == nullptr ? 0 : section->index;
}

// The start must be 16-byte aligned and in the registered table. With the next start 0x40 bytes
// on, a patch of up to 0x40 bytes is accepted.
bool host_function_patchable(zirera_func_t* func, std::size_t patch_size) {
    const uintptr_t start = reinterpret_cast<uintptr_t>(func);
    if (func == nullptr || (start & 15) != 0 || section_table.entries == nullptr) {
        return false;
    }
    auto found = host_room.find(start);
    // Registered once, and the next function starts past the patched bytes.
    return found != host_room.end() && found->second != 0 && found->second >= patch_size;
}

// The first registration of a name wins; a later one is ignored.
void register_base_export(const std::string& name, zirera_func_t* func) {
    base_exports.try_emplace(name, func);
}

void register_ext_base_export(const std::string& name, ext_export_t* func) {
    ext_base_exports.try_emplace(name, func);
}

zirera_func_t* get_base_export(const std::string& name) {
    auto found = base_exports.find(name);
    return found == base_exports.end() ? nullptr : found->second;
}

ext_export_t* get_ext_base_export(const std::string& name) {
    auto found = ext_base_exports.find(name);
    return found == ext_base_exports.end() ? nullptr : found->second;
}

// This program defines no base events.
std::size_t num_base_events() {
    return 0;
}

int32_t get_base_event_index(const std::string& name) {
    return -1;
}

// This program has no patch sections of its own.
const std::unordered_set<zirera_func_t*>& get_patched_functions() {
    static const std::unordered_set<zirera_func_t*> patched;
    return patched;
}

} // namespace zirera

// A miss ends the process; find_function is the lookup for callers that can handle an absent
// function.
extern "C" zirera_func_t* get_function(uint32_t address) {
    auto found = zirera::func_map.find(address);
    if (found == zirera::func_map.end()) [[unlikely]] {
        std::fprintf(stderr, "Failed to find function at 0x%08X\n", address);
        platform::quick_exit(1);
    }
    return found->second;
}
