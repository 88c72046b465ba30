// Mod symbol file reader: every count, index and extent is checked before it is used.
#include "n64zirera/symbols.hpp"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace N64Zirera {

namespace {

// Sizes in bytes of the packed records in the file. The header is an 8-byte magic, a 4-byte
// version and ten 4-byte words: 8 + 4 + 40 = 52.
constexpr size_t kHeaderSize = 52;
constexpr size_t kSectionRecordSize = 28;
constexpr size_t kFunctionRecordSize = 8;
constexpr size_t kRelocRecordSize = 16;
constexpr size_t kDependencyRecordSize = 12;
constexpr size_t kImportRecordSize = 12;
constexpr size_t kDependencyEventRecordSize = 12;
constexpr size_t kReplacementRecordSize = 16;
constexpr size_t kExportRecordSize = 12;
constexpr size_t kCallbackRecordSize = 8;
constexpr size_t kEventRecordSize = 8;
constexpr size_t kHookRecordSize = 16;
// Both special targets have the top bit set, which also marks a local section, so they must be
// tested before that bit.
constexpr uint32_t kTargetImport = 0xFFFFFFFE;
constexpr uint32_t kTargetEvent = 0xFFFFFFFD;
// The largest code image a cartridge can address; no function of a mod is larger in total.
constexpr uint64_t kMaxFunctionBytes = 64ull << 20;

// Assembles a little-endian word byte by byte, so neither the host's byte order nor the alignment
// of offset matters. The bytes 34 12 00 00 read as 0x1234. There is no bounds check: four bytes
// must exist at offset.
uint32_t read_u32(std::span<const uint8_t> data, size_t offset) {
    return uint32_t{data[offset]} | (uint32_t{data[offset + 1]} << 8) | (uint32_t{data[offset + 2]} << 16) |
           (uint32_t{data[offset + 3]} << 24);
}

// The fields stand in file order, from byte 12 to byte 48, because parse() fills them by position.
// Reordering them would silently swap counts.
struct Header {
    uint32_t num_sections, num_dependencies, num_imports, num_dependency_events, num_replacements,
        num_exports, num_callbacks, num_events, num_hooks, string_data_size;
};

// Walks the file once from front to back and fills the caller's Context. Each block is measured
// against the bytes left before its records are read, and the offset then moves past it. A failure
// returns false at once and leaves what was already stored in the Context, so the caller has to
// discard it.
class Parser {
public:
    // Holds a view and two references and copies none of them, so the file bytes, the section map
    // and the Context must outlive the parser.
    Parser(std::span<const uint8_t> data, const SectionsByVrom& sections_by_vrom, Context& out)
        : data_(data), sections_by_vrom_(sections_by_vrom), out_(out) {}

    // Reads the file; `function_sizes` receives each function's size in bytes, in function order.
    bool parse(std::vector<uint32_t>& function_sizes);

private:
    // The product is 64-bit, so a 32-bit count times a record size cannot wrap. The subtraction
    // relies on offset_ staying within the data, which holds because it is advanced past blocks
    // that passed this test.
    bool fits(uint64_t count, size_t record_size) const {
        return count * record_size <= data_.size() - offset_;
    }
    // Unchecked read; the record must have been covered by fits() first.
    uint32_t word(size_t record_offset, size_t field) const { return read_u32(data_, record_offset + field); }
    // Adds in 64 bits: a start of 0xFFFFFFFF with a size of 2 would wrap to 1 in 32 bits and pass.
    bool name_in_strings(uint32_t start, uint32_t size) const {
        return uint64_t{start} + uint64_t{size} <= header_.string_data_size;
    }
    // Names lie in the string block directly after the header, wherever offset_ stands, and carry
    // an explicit length instead of a terminator. Call name_in_strings() first.
    std::string name(uint32_t start, uint32_t size) const {
        return std::string(reinterpret_cast<const char*>(data_.data()) + kHeaderSize + start, size);
    }
    // Limits an allocation to what the file could hold: with 100 bytes left and 28-byte records, a
    // count of a million becomes 3.
    size_t clamp_count(uint32_t count, size_t record_size) const {
        const size_t room = (data_.size() - offset_) / record_size;
        return count < room ? count : room;
    }

    bool parse_sections(std::vector<uint32_t>& function_sizes);
    bool parse_dependencies();
    bool parse_imports();
    bool parse_dependency_events();
    bool parse_replacements();
    bool parse_exports();
    bool parse_callbacks();
    bool parse_events();
    bool parse_hooks();
    // Runs after all blocks are read, since relocations come earlier in the file than the imports
    // and events they point to.
    bool check_references() const;

    std::span<const uint8_t> data_;
    const SectionsByVrom& sections_by_vrom_;
    Context& out_;
    Header header_{};
    // Position of the next unread byte.
    size_t offset_ = 0;
};

bool Parser::parse(std::vector<uint32_t>& function_sizes) {
    if (data_.size() < kHeaderSize) return false;
    // The first twelve bytes, magic and version, are not looked at here; parse_mod_symbols() tests
    // them before it builds a parser.
    header_ = Header{word(0, 12), word(0, 16), word(0, 20), word(0, 24), word(0, 28),
                     word(0, 32), word(0, 36), word(0, 40), word(0, 44), word(0, 48)};
    // The header is 52 bytes, so a string block that is a multiple of 4 keeps the records after it
    // on word boundaries in the file.
    if (header_.string_data_size % 4 != 0) {
        std::printf("String data size of %zu is not a multiple of 4\n", size_t{header_.string_data_size});
        return false;
    }
    // Must be set before fits(), which measures from offset_.
    offset_ = kHeaderSize;
    if (!fits(header_.string_data_size, 1)) return false;
    offset_ += header_.string_data_size;

    // Sized from the header, but never beyond what the rest of the file can hold: a count that
    // does not fit fails when its block is read.
    out_.sections.resize(clamp_count(header_.num_sections, kSectionRecordSize));
    // Replacements and exports are resized because their readers store by record number; the lists
    // below are appended to and need just a reserve. The clamp uses the space left here, at least
    // as much as is left when the block is reached, so a count that passes fits() there was not
    // cut here.
    out_.replacements.resize(clamp_count(header_.num_replacements, kReplacementRecordSize));
    out_.exported_funcs.resize(clamp_count(header_.num_exports, kExportRecordSize));
    out_.dependencies_by_name.reserve(clamp_count(header_.num_dependencies, kDependencyRecordSize));
    out_.import_symbols.reserve(clamp_count(header_.num_imports, kImportRecordSize));
    out_.dependency_events.reserve(clamp_count(header_.num_dependency_events, kDependencyEventRecordSize));
    out_.callbacks.reserve(clamp_count(header_.num_callbacks, kCallbackRecordSize));
    out_.event_symbols.reserve(clamp_count(header_.num_events, kEventRecordSize));
    out_.hooks.reserve(clamp_count(header_.num_hooks, kHookRecordSize));

    // The order is that of the file and also of need: replacements, exports, callbacks and hooks
    // check their indices against functions that parse_sections() creates, and imports against
    // dependencies. Bytes left over at the end fail the parse too.
    return parse_sections(function_sizes) && parse_dependencies() && parse_imports() && parse_dependency_events() &&
           parse_replacements() && parse_exports() && parse_callbacks() && parse_events() && parse_hooks() &&
           offset_ == data_.size() && check_references();
}

// Each section record is followed by its own function table and then its relocation table, so the
// position of the next section is known once both counts have been read.
bool Parser::parse_sections(std::vector<uint32_t>& function_sizes) {
    const size_t num_sections = header_.num_sections;
    uint64_t total_function_bytes = 0;
    for (size_t i = 0; i < num_sections; ++i) {
        // The sections array was clamped to the file's size, so the index is tested as well as the
        // room for the record.
        if (!fits(1, kSectionRecordSize) || i >= out_.sections.size()) return false;
        const size_t record = offset_;
        offset_ += kSectionRecordSize;
        Section& section = out_.sections[i];
        // Bit 0 marks a fixed address and bit 1 a globally loaded section. The two checks below
        // accept both or neither, so the low bits must be 0 or 3.
        const uint32_t flags = word(record, 0);
        section.rom_addr = word(record, 4);
        section.ram_addr = word(record, 8);
        section.size = word(record, 12);
        section.bss_size = word(record, 16);
        section.name = "mod_section_" + std::to_string(i);
        // Set for fixed-address sections as well, so resolve_reloc() keeps the type of a
        // relocation against a mod section instead of trusting the instruction's bits.
        section.relocatable = true;
        section.fixed_address = (flags & 1) != 0;
        section.globally_loaded = (flags & 2) != 0;
        const uint32_t num_funcs = word(record, 20);
        const uint32_t num_relocs = word(record, 24);

        if (section.fixed_address && !section.globally_loaded) {
            std::printf("Fixed address sections that aren't globally loaded aren't currently supported\n");
            return false;
        }
        if (section.globally_loaded && !section.fixed_address) {
            std::printf("A globally loaded section must have a fixed address\n");
            return false;
        }
        if (!fits(num_funcs, kFunctionRecordSize)) {
            std::printf("Failed to read funcs (count: %d)\n", static_cast<int>(num_funcs));
            return false;
        }
        const size_t funcs_offset = offset_;
        // Advanced before the relocation check, so that fits() measures the space after the
        // function table.
        offset_ += size_t{num_funcs} * kFunctionRecordSize;
        if (!fits(num_relocs, kRelocRecordSize)) {
            std::printf("Failed to read relocs (count: %d)\n", static_cast<int>(num_relocs));
            return false;
        }
        const size_t relocs_offset = offset_;
        offset_ += size_t{num_relocs} * kRelocRecordSize;

        out_.functions.reserve(out_.functions.size() + num_funcs);
        function_sizes.reserve(function_sizes.size() + num_funcs);
        for (size_t k = 0; k < num_funcs; ++k) {
            const uint32_t func_offset = word(funcs_offset + k * kFunctionRecordSize, 0);
            const uint32_t func_size = word(funcs_offset + k * kFunctionRecordSize, 4);
            // MIPS instructions are four bytes long, so a function must start on a word in the
            // binary and cover whole words.
            if ((section.rom_addr + func_offset) % 4 != 0) {
                std::printf("Function %zu in section %zu file offset is not a multiple of 4\n", k, i);
                return false;
            }
            if (func_size % 4 != 0) {
                std::printf("Function %zu in section %zu size is not a multiple of 4\n", k, i);
                return false;
            }
            // Summed over all sections, not per section. The sizes later decide how many words are
            // allocated, so this bounds that memory at 64 MiB even when parse_mod_symbols_v1() has
            // no binary to compare with.
            total_function_bytes += func_size;
            if (total_function_bytes > kMaxFunctionBytes) {
                std::printf("Functions up to %zu in section %zu cover more bytes than a code image can hold\n", k, i);
                return false;
            }
            // Functions are numbered across sections: if section 0 has three, the first of section
            // 1 is index 3. Replacements, exports, callbacks and hooks use this numbering.
            const size_t function_index = out_.functions.size();
            Function& function = out_.functions.emplace_back();
            function.vram = section.ram_addr + func_offset;
            function.rom = section.rom_addr + func_offset;
            function.section_index = static_cast<uint16_t>(i);
            // Kept in step with the functions list; both callers pair the two by index.
            function_sizes.push_back(func_size);
            // A list per address, because functions of different sections may share one.
            out_.functions_by_vram[function.vram].push_back(function_index);
        }

        section.relocs.resize(num_relocs);
        for (size_t j = 0; j < num_relocs; ++j) {
            const size_t rec = relocs_offset + j * kRelocRecordSize;
            Reloc& reloc = section.relocs[j];
            // The file stores an offset into the section. It becomes a full address here, the form
            // resolve_reloc() compares with an instruction's address.
            reloc.address = section.ram_addr + word(rec, 0);
            reloc.type = static_cast<uint8_t>(word(rec, 4) & 0xFF);
            const uint32_t target_value = word(rec, 8);
            const uint32_t target = word(rec, 12);
            // Has to come first: 0xFFFFFFFE also has the top bit set and would otherwise be taken
            // for local section 0xFFFE.
            if (target == kTargetImport || target == kTargetEvent) {
                reloc.target_section = target == kTargetImport ? SectionImport : SectionEvent;
                // For imports and events the value word is a symbol index, not an offset. Neither
                // table has been read yet, so check_references() tests the index later.
                reloc.symbol_index = target_value;
                reloc.target_section_offset = 0;
                reloc.reference_symbol = true;
            } else if (target & 0x80000000u) {
                // The low 16 bits hold the section number, so 0x80000002 means section 2. It is
                // compared with the header's count, which lets a relocation point to a section
                // that comes later in the file.
                const uint32_t local_index = target & 0xFFFF;
                if (local_index >= num_sections) {
                    std::printf("Reloc %zu in section %zu references local section %u, but only %zu exist\n", j, i,
                                local_index, num_sections);
                    return false;
                }
                reloc.target_section = static_cast<uint16_t>(local_index);
                reloc.target_section_offset = target_value;
                reloc.symbol_index = 0;
                reloc.reference_symbol = false;
            } else {
                // With the top bit clear, the target is the ROM address of a section of the
                // original program, and the map turns it into that section's index. An address
                // that does not match a key exactly is an error.
                const auto found = sections_by_vrom_.find(target);
                if (found == sections_by_vrom_.end()) {
                    std::printf("Reloc %zu in section %zu has a target section vrom (%08X) that doesn't match any "
                                "original section\n",
                                j, i, target);
                    return false;
                }
                reloc.target_section = found->second;
                reloc.target_section_offset = target_value;
                reloc.symbol_index = 0;
                reloc.reference_symbol = true;
            }
        }
    }
    return true;
}

bool Parser::parse_dependencies() {
    // One check covers the whole block, so the loop can read its records without further tests.
    // The other list readers work the same way.
    if (!fits(header_.num_dependencies, kDependencyRecordSize)) {
        std::printf("Failed to read dependencies (count: %zu)\n", size_t{header_.num_dependencies});
        return false;
    }
    for (size_t d = 0; d < header_.num_dependencies; ++d, offset_ += kDependencyRecordSize) {
        // The name's start and length are the second and third words; the first word of the record
        // is not read.
        const uint32_t start = word(offset_, 4);
        const uint32_t size = word(offset_, 8);
        if (!name_in_strings(start, size)) {
            std::printf("Dependency %zu has a name start of %u and size of %u, which extend beyond the string "
                        "data's total size of %zu\n",
                        d, start, size, size_t{header_.string_data_size});
            return false;
        }
        // A repeated name would shift every later dependency index away from the file's.
        const std::string id = name(start, size);
        if (!out_.add_dependency(id)) {
            std::printf("Dependency %zu repeats the dependency %s\n", d, id.c_str());
            return false;
        }
    }
    return true;
}

bool Parser::parse_imports() {
    if (!fits(header_.num_imports, kImportRecordSize)) {
        std::printf("Failed to read imports (count: %zu)\n", size_t{header_.num_imports});
        return false;
    }
    for (size_t n = 0; n < header_.num_imports; ++n, offset_ += kImportRecordSize) {
        const uint32_t start = word(offset_, 0);
        const uint32_t size = word(offset_, 4);
        const uint32_t dependency = word(offset_, 8);
        if (!name_in_strings(start, size)) {
            std::printf("Import %zu has a name start of %u and size of %u, which extend beyond the string data's "
                        "total size of %zu\n",
                        n, start, size, size_t{header_.string_data_size});
            return false;
        }
        // The range test runs first, so add_import_symbol() is not called with a dependency index
        // the file does not declare.
        if (dependency >= header_.num_dependencies || !out_.add_import_symbol(name(start, size), dependency)) {
            std::printf("Import %zu belongs to dependency %u, but only %zu dependencies were specified\n", n,
                        dependency, size_t{header_.num_dependencies});
            return false;
        }
    }
    return true;
}

bool Parser::parse_dependency_events() {
    if (!fits(header_.num_dependency_events, kDependencyEventRecordSize)) {
        std::printf("Failed to read dependency events (count: %zu)\n", size_t{header_.num_dependency_events});
        return false;
    }
    for (size_t n = 0; n < header_.num_dependency_events; ++n, offset_ += kDependencyEventRecordSize) {
        const uint32_t start = word(offset_, 0);
        const uint32_t size = word(offset_, 4);
        const uint32_t dependency = word(offset_, 8);
        if (!name_in_strings(start, size)) {
            std::printf("Dependency event %zu has a name start of %u and size of %u, which extend beyond the string "
                        "data's total size of %zu\n",
                        n, start, size, size_t{header_.string_data_size});
            return false;
        }
        // Callbacks name dependency events by their position in the file, so every record must
        // become the event of that index.
        size_t index = 0;
        if (!out_.add_dependency_event(name(start, size), dependency, index)) {
            std::printf("Dependency event %zu belongs to dependency %u, but only %zu dependencies were specified\n",
                        n, dependency, out_.dependencies.size());
            return false;
        }
        // add_dependency_event() reports the index the event ended up with. If record 5 names the
        // same event as record 2 and gets index 2, the positions no longer match and the file is
        // refused.
        if (index != n) {
            std::printf("Dependency event %zu repeats dependency event %zu\n", n, index);
            return false;
        }
    }
    return true;
}

bool Parser::parse_replacements() {
    if (!fits(header_.num_replacements, kReplacementRecordSize)) {
        std::printf("Failed to read replacements (count: %zu)\n", size_t{header_.num_replacements});
        return false;
    }
    for (size_t n = 0; n < header_.num_replacements; ++n, offset_ += kReplacementRecordSize) {
        FunctionReplacement& replacement = out_.replacements[n];
        // The four words fill the fields by position, so the order of the fields in
        // FunctionReplacement is part of the file format.
        replacement = FunctionReplacement{word(offset_, 0), word(offset_, 4), word(offset_, 8), word(offset_, 12)};
        if (replacement.func_index >= out_.functions.size()) {
            std::printf("Replacement %zu uses function %u, but only %zu functions were specified\n", n,
                        replacement.func_index, out_.functions.size());
            return false;
        }
    }
    return true;
}

bool Parser::parse_exports() {
    if (!fits(header_.num_exports, kExportRecordSize)) {
        std::printf("Failed to read exports (count: %zu)\n", size_t{header_.num_exports});
        return false;
    }
    for (size_t e = 0; e < header_.num_exports; ++e, offset_ += kExportRecordSize) {
        const uint32_t func_index = word(offset_, 0);
        const uint32_t start = word(offset_, 4);
        const uint32_t size = word(offset_, 8);
        if (func_index >= out_.functions.size()) {
            std::printf("Export %zu has a function index of %u, but the symbol file only has %zu functions\n", e,
                        func_index, out_.functions.size());
            return false;
        }
        if (!name_in_strings(start, size)) {
            std::printf("Export %zu has a name start of %u and size of %u, which extend beyond the string data's "
                        "total size of %zu\n",
                        e, start, size, size_t{header_.string_data_size});
            return false;
        }
        Function& function = out_.functions[func_index];
        const std::string export_name = name(start, size);
        // Functions get no name from their section, so a name that is already set comes from an
        // earlier export. The test must precede the assignment below.
        if (!function.name.empty()) {
            std::printf("Function %u is exported twice (%s and %s)\n", func_index, function.name.c_str(),
                        export_name.c_str());
            return false;
        }
        // Entry e belongs to export record e, while the exported name is kept on the function
        // itself.
        out_.exported_funcs[e] = func_index;
        function.name = export_name;
    }
    return true;
}

bool Parser::parse_callbacks() {
    if (!fits(header_.num_callbacks, kCallbackRecordSize)) {
        std::printf("Failed to read callbacks (count: %zu)\n", size_t{header_.num_callbacks});
        return false;
    }
    for (size_t c = 0; c < header_.num_callbacks; ++c, offset_ += kCallbackRecordSize) {
        const uint32_t event_index = word(offset_, 0);
        const uint32_t func_index = word(offset_, 4);
        // parse_dependency_events() has already made every record the event of its own index, so
        // the header's count is the right bound here.
        if (event_index >= header_.num_dependency_events) {
            std::printf("Callback %zu is connected to dependency event %u, but only %zu dependency events were "
                        "specified\n",
                        c, event_index, size_t{header_.num_dependency_events});
            return false;
        }
        if (func_index >= out_.functions.size()) {
            std::printf("Callback %zu uses function %u, but only %zu functions were specified\n", c, func_index,
                        out_.functions.size());
            return false;
        }
        if (!out_.add_callback(event_index, func_index)) {
            std::printf("Failed to add callback %zu\n", c);
            return false;
        }
    }
    return true;
}

bool Parser::parse_events() {
    if (!fits(header_.num_events, kEventRecordSize)) {
        std::printf("Failed to read events (count: %zu)\n", size_t{header_.num_events});
        return false;
    }
    for (size_t n = 0; n < header_.num_events; ++n, offset_ += kEventRecordSize) {
        const uint32_t start = word(offset_, 0);
        const uint32_t size = word(offset_, 4);
        if (!name_in_strings(start, size)) {
            std::printf("Event %zu has a name start of %u and size of %u, which extend beyond the string data's "
                        "total size of %zu\n",
                        n, start, size, size_t{header_.string_data_size});
            return false;
        }
        // Events are added in file order, which gives each the index that event relocations carry.
        out_.add_event_symbol(name(start, size));
    }
    return true;
}

bool Parser::parse_hooks() {
    if (!fits(header_.num_hooks, kHookRecordSize)) {
        std::printf("Failed to read hooks (count: %zu)\n", size_t{header_.num_hooks});
        return false;
    }
    for (size_t n = 0; n < header_.num_hooks; ++n, offset_ += kHookRecordSize) {
        // Filled by position like a replacement: the field order of FunctionHook has to follow the
        // record's four words.
        const FunctionHook hook{word(offset_, 0), word(offset_, 4), word(offset_, 8), word(offset_, 12)};
        if (hook.func_index >= out_.functions.size()) {
            std::printf("Hook %zu uses function %u, but only %zu functions were specified\n", n, hook.func_index,
                        out_.functions.size());
            return false;
        }
        out_.hooks.push_back(hook);
    }
    return true;
}

// Import and event relocations name their symbol by index; the index must be a recorded one.
bool Parser::check_references() const {
    for (size_t i = 0; i < out_.sections.size(); ++i) {
        const auto& relocs = out_.sections[i].relocs;
        for (size_t j = 0; j < relocs.size(); ++j) {
            const Reloc& reloc = relocs[j];
            // Valid indices run from 0 to the size minus one, so with no imports at all any import
            // relocation fails.
            if (reloc.target_section == SectionImport && reloc.symbol_index >= out_.import_symbols.size()) {
                std::printf("Reloc %zu in section %zu references import %u, but only %zu imports exist\n", j, i,
                            reloc.symbol_index, out_.import_symbols.size());
                return false;
            }
            if (reloc.target_section == SectionEvent && reloc.symbol_index >= out_.event_symbols.size()) {
                std::printf("Reloc %zu in section %zu references event %u, but only %zu events exist\n", j, i,
                            reloc.symbol_index, out_.event_symbols.size());
                return false;
            }
        }
    }
    return true;
}

}  // namespace

// Reads the symbols without a binary, and without testing magic or version. The Context should
// come in empty: sizes are matched to functions by index from 0. On failure it may be left partly
// filled.
bool parse_mod_symbols_v1(std::span<const uint8_t> symbols, const SectionsByVrom& sections_by_vrom, Context& out) {
    std::vector<uint32_t> function_sizes;
    if (!Parser(symbols, sections_by_vrom, out).parse(function_sizes)) return false;
    // Gives each function its length in zeroed words, so a 12-byte function gets three.
    for (size_t i = 0; i < out.functions.size(); ++i) out.functions[i].words.assign(function_sizes[i] / 4, 0);
    return true;
}

// Checks the magic and version, parses the symbols, then copies each function's code out of the
// binary. The Context is cleared at the start and again on each later failure, so a caller gets
// either a complete result or an empty one.
ModSymbolsResult parse_mod_symbols(std::span<const uint8_t> symbols, std::span<const uint8_t> binary,
                                   const SectionsByVrom& sections_by_vrom, Context& out) {
    out = Context{};
    // The length test must come first: the magic takes 8 bytes and the version the next 4.
    if (symbols.size() < 12 || std::memcmp(symbols.data(), "N64ZSYMS", 8) != 0) return ModSymbolsResult::BadMagic;
    if (read_u32(symbols, 8) != 1) return ModSymbolsResult::BadVersion;

    std::vector<uint32_t> function_sizes;
    if (!Parser(symbols, sections_by_vrom, out).parse(function_sizes)) {
        out = Context{};
        return ModSymbolsResult::ParseFailed;
    }
    for (size_t i = 0; i < out.functions.size(); ++i) {
        Function& function = out.functions[i];
        const uint32_t size = function_sizes[i];
        // Added in 64 bits so that a large address cannot wrap back into range. An end equal to
        // the binary's size is accepted.
        if (uint64_t{function.rom} + size > binary.size()) {
            out = Context{};
            return ModSymbolsResult::FunctionOutsideBinary;
        }
        function.words.resize(size / 4);
        // The bytes are copied as they stand, with no byte swapping, so the words keep the
        // binary's byte order. An empty function is skipped because its vector may have a null
        // data pointer.
        if (size != 0) std::memcpy(function.words.data(), binary.data() + function.rom, size);
    }
    // The loader copies each section's bytes out of the binary.
    for (size_t i = 0; i < out.sections.size(); ++i) {
        const Section& section = out.sections[i];
        // Tested separately from the functions, since a section can hold data beyond its last
        // function. bss_size is left out of the sum.
        if (uint64_t{section.rom_addr} + section.size > binary.size()) {
            std::printf("Section %zu (rom address %08X, size %u) extends beyond the binary's %zu bytes\n", i,
                        section.rom_addr, section.size, binary.size());
            out = Context{};
            return ModSymbolsResult::ParseFailed;
        }
    }
    return ModSymbolsResult::SymbolsOk;
}

}  // namespace N64Zirera
