// Replacements and hooks of base functions: the jump patch, installing a mod's replacements,
// and regenerating hooked base functions with their hook calls.
#include <cstdio>
#include <cstring>

#include "code_handles.hpp"
#include "platform/code_patch.hpp"
#include "zirera/mods/hooks.hpp"
#include "zirera/sections.hpp"
#include "zirera/traps.hpp"

namespace zirera::mods {

namespace {

// One base function of the regenerated block.
struct RegeneratedFunction {
    // Distance in bytes from the section start, used for both the ROM and the guest address.
    uint32_t offset;
    uint32_t size;
    // The host function that gets the jump to its regenerated version.
    zirera_func_t* host;
    // Index into the local list of sections, which is also the index in the hook context, not a
    // position in the program's section table.
    std::size_t section;
};

// A section with at least one hooked function. Its relocations are copied once and then dealt out
// to the functions in order of offset.
struct RegeneratedSection {
    uint32_t rom_addr;
    uint32_t ram_addr;
    // The value from section_map; the code handle needs a different number, which
    // get_section_table_index derives from it.
    uint16_t position;
    bool has_relocs;
    std::vector<RelocEntry> relocs;
};

// Regenerated code that base functions may still jump into is never freed.
std::vector<std::unique_ptr<ModCodeHandle>> retired_regenerated_code;

// Moving out leaves the caller's pointer null, so it can be assigned again without destroying code
// that is still in use. A null handle adds nothing.
void retire_regenerated_code(std::unique_ptr<ModCodeHandle>& handle) {
    if (handle) {
        retired_regenerated_code.push_back(std::move(handle));
    }
}

ModLoadErrorDetails gather_failure(CodeModLoadError error, uint32_t section_rom, uint32_t function_vram) {
    return {{}, ModLoadError::CodeLoadFailed,
            code_load_error_to_string(error) + ":" + base_function_detail(section_rom, function_vram)};
}

} // namespace

// The patch takes 12 bytes: two of opcode, eight of address in little-endian order, two for the
// jump. It jumps instead of calling, so the arguments stay in place and the target returns
// straight to the caller of base. The start of base is overwritten, so callers save it first.
bool write_jump_patch(zirera_func_t* base, zirera_func_t* target) {
    // x86-64: mov rax, imm64; jmp rax.
    uint8_t patch[jump_patch_size] = {0x48, 0xB8};
    const uint64_t address = reinterpret_cast<uint64_t>(target);
    std::memcpy(patch + 2, &address, sizeof address);
    patch[10] = 0xFF;
    patch[11] = 0xE0;
    return platform::write_code(reinterpret_cast<void*>(base), patch, sizeof patch);
}

// The longest text has 36 characters and fits the buffer. Section 0x1000 and function 0x80001234
// give "section: 0x1000 func: 0x80001234".
std::string base_function_detail(uint32_t section_rom, uint32_t function_vram) {
    char text[64];
    std::snprintf(text, sizeof text, "section: 0x%x func: 0x%08x", unsigned(section_rom), unsigned(function_vram));
    return text;
}

// Each replacement is checked, saved, patched and then recorded. The first failure returns at
// once; patches made before it stay in place, with their original bytes in patched_functions.
CodeModLoadError install_replacements(ModContext& context, ModHandle& mod, std::string& error_param) {
    const N64Zirera::Context& symbols = *mod.recompiler_context;
    for (const N64Zirera::FunctionReplacement& replacement : symbols.replacements) {
        zirera_func_t* base = get_function_by_section_rom(replacement.base_section_vrom, replacement.base_vram);
        if (base == nullptr) {
            error_param = base_function_detail(replacement.base_section_vrom, replacement.base_vram);
            return CodeModLoadError::ReplacedFunctionMissing;
        }
        const uintptr_t key = reinterpret_cast<uintptr_t>(base);
        // Keyed by host address, so a second replacement of the same function is refused and the
        // error names the mod that came first. Without this, the bytes saved below would be that
        // mod's jump, not the original code.
        if (auto installed = context.patched_functions.find(key); installed != context.patched_functions.end()) {
            error_param = installed->second.mod_id;
            return CodeModLoadError::ConflictsWithOtherMod;
        }
        // The jump must not reach into the code of a neighbouring function.
        if (!host_function_patchable(base, sizeof(PatchedFunction::original))) {
            error_param = base_function_detail(replacement.base_section_vrom, replacement.base_vram);
            return CodeModLoadError::NotHookable;
        }
        PatchedFunction saved;
        // Must be read before the patch overwrites them.
        std::memcpy(saved.original, reinterpret_cast<const void*>(base), sizeof saved.original);
        saved.mod_id = mod.manifest.mod_id;
        zirera_func_t* target = std::get<zirera_func_t*>(mod.code_handle->get_function_handle(replacement.func_index));
        if (!write_jump_patch(base, target)) {
            error_param = "Failed to make the code writable: " +
                          base_function_detail(replacement.base_section_vrom, replacement.base_vram);
            return CodeModLoadError::InternalError;
        }
        // Recorded once the write has succeeded, so an entry here means that the jump is in place.
        context.patched_functions.emplace(key, std::move(saved));
    }
    return CodeModLoadError::Good;
}

// Gathers the hooked functions, regenerates them in one block, then redirects the host functions.
// The work list must be grouped by section and, within it, by function in ascending address,
// because entries are compared with the previous one alone and the relocation cursor moves
// forwards. An empty result means success.
std::vector<ModLoadErrorDetails> ModContext::apply_replacements_and_hooks(
    const std::vector<HookWork>& work, const std::unordered_map<uint32_t, uint16_t>& section_map,
    const std::vector<uint8_t>& code_image) {
    std::vector<RegeneratedSection> sections;
    std::vector<RegeneratedFunction> functions;
    std::vector<std::vector<RelocEntry>> function_relocs;
    std::unordered_map<std::size_t, std::size_t> entry_hooks, return_hooks;

    bool have_function = false;
    uint32_t previous_function = 0;
    std::size_t reloc_cursor = 0;
    for (const HookWork& entry : work) {
        // For entry and return hooks on function A followed by an entry hook on B in the same
        // section, this builds one section and two functions, with entry_hooks holding 0 and 1 and
        // return_hooks holding 0.
        if (sections.empty() || sections.back().rom_addr != entry.section_rom) {
            auto found = section_map.find(entry.section_rom);
            if (found == section_map.end()) {
                return {gather_failure(CodeModLoadError::HookedFunctionMissing, entry.section_rom, entry.function_vram)};
            }
            const SectionRelocs relocs = get_section_relocs(found->second);
            sections.push_back({entry.section_rom, get_section_ram_addr(found->second), found->second, relocs.count != 0,
                                std::vector<RelocEntry>(relocs.relocs, relocs.relocs + relocs.count)});
            // Functions of different sections can share a guest address, so the previous address
            // means nothing once the section changes.
            have_function = false;
            reloc_cursor = 0;
        }
        RegeneratedSection& section = sections.back();
        if (!have_function || entry.function_vram != previous_function) {
            FuncEntry found;
            if (!get_func_entry(section.position, entry.function_vram - section.ram_addr, found)) {
                return {gather_failure(CodeModLoadError::HookedFunctionMissing, entry.section_rom, entry.function_vram)};
            }
            const uint64_t rom = uint64_t{section.rom_addr} + found.offset;
            // The 64-bit sum cannot wrap, and this check is what lets the words be copied from the
            // image further down. The host function must also have room for the jump.
            if (found.size == 0 || rom + found.size > code_image.size() ||
                !host_function_patchable(found.func, jump_patch_size)) {
                return {gather_failure(CodeModLoadError::NotHookable, entry.section_rom, entry.function_vram)};
            }
            functions.push_back({found.offset, found.size, found.func, sections.size() - 1});
            std::vector<RelocEntry> own;
            // Skips relocations of functions that are not hooked. For offset 0x40 and size 0x20
            // with relocations at 0x10, 0x44, 0x5C and 0x60, the first is skipped, the next two
            // are taken and the cursor stays at 0x60.
            while (reloc_cursor < section.relocs.size() && section.relocs[reloc_cursor].offset < found.offset) {
                reloc_cursor++;
            }
            while (reloc_cursor < section.relocs.size() &&
                   section.relocs[reloc_cursor].offset < uint64_t{found.offset} + found.size) {
                own.push_back(section.relocs[reloc_cursor++]);
            }
            function_relocs.push_back(std::move(own));
            previous_function = entry.function_vram;
            have_function = true;
        }
        (entry.at_return ? return_hooks : entry_hooks)[functions.size() - 1] = entry.slot;
    }

    // The hook context: the base functions as translated code with their own relocations.
    N64Zirera::Context hook_context;
    // The whole image is kept, so ROM addresses can be used as offsets into it unchanged.
    hook_context.rom = code_image;
    for (std::size_t b = 0; b < sections.size(); b++) {
        N64Zirera::Section section;
        section.rom_addr = sections[b].rom_addr;
        section.ram_addr = sections[b].ram_addr;
        section.size = 0;
        section.name = "patch_section_" + std::to_string(b);
        section.relocatable = sections[b].has_relocs;
        hook_context.sections.push_back(std::move(section));
    }
    // Parallel to the hook context's sections: entry b gives the section table index for section
    // b.
    std::vector<uint16_t> base_section_indices;
    for (const RegeneratedSection& section : sections) {
        base_section_indices.push_back(static_cast<uint16_t>(get_section_table_index(section.position)));
    }
    for (std::size_t i = 0; i < functions.size(); i++) {
        const RegeneratedFunction& function = functions[i];
        N64Zirera::Section& section = hook_context.sections[function.section];
        for (const RelocEntry& reloc : function_relocs[i]) {
            N64Zirera::Reloc converted;
            // The base relocation stores an offset within its section, while the context wants a
            // full guest address.
            converted.address = section.ram_addr + reloc.offset;
            converted.target_section_offset = reloc.target_section_offset;
            // For an event target the offset field holds the event's index; other targets have no
            // symbol of their own.
            converted.symbol_index = reloc.target_section == N64Zirera::SectionEvent ? reloc.target_section_offset : 0;
            converted.target_section = static_cast<uint16_t>(reloc.target_section);
            converted.type = static_cast<uint8_t>(reloc.type);
            // The targets are sections of the base program, not the sections of this small
            // context.
            converted.reference_symbol = true;
            section.relocs.push_back(converted);
        }
        N64Zirera::Function translated;
        translated.vram = section.ram_addr + function.offset;
        translated.rom = section.rom_addr + function.offset;
        // Counts whole 32-bit words. Their bytes are copied as they stand in the image, without a
        // swap.
        translated.words.resize(function.size / 4);
        std::memcpy(translated.words.data(), code_image.data() + translated.rom, translated.words.size() * 4);
        translated.name = "patch_function_" + std::to_string(i);
        translated.section_index = static_cast<uint16_t>(function.section);
        // A list per address, since functions from different sections may share one.
        hook_context.functions_by_vram[translated.vram].push_back(i);
        hook_context.functions.push_back(std::move(translated));
    }
    hook_context.keep_reference_relocations = true;
    hook_context.use_lookup_for_all_calls = true;

    ModCodeHandleInputs inputs;
    inputs.base_event_index = 0;
    inputs.zirera_trigger_event = zirera_trigger_event;
    inputs.get_function = get_function;
    inputs.cop0_status_write = cop0_status_write;
    inputs.cop0_status_read = cop0_status_read;
    inputs.switch_error = switch_error;
    inputs.do_break = do_break;
    inputs.reference_section_addresses = get_section_addresses();
    auto handle = std::make_unique<LiveZirerailerCodeHandle>(hook_context, inputs, entry_hooks, return_hooks,
                                                             std::move(base_section_indices), true);
    std::string detail;
    // Nothing jumps into the new code yet, so it can be destroyed on failure. The previous block
    // is retired instead, as earlier jumps may still lead there.
    if (!handle->good() || handle->populate_reference_symbols(hook_context, detail) != CodeModLoadError::Good) {
        retire_regenerated_code(regenerated_code);
        return {{{}, ModLoadError::CodeLoadFailed, code_load_error_to_string(CodeModLoadError::InternalError)}};
    }

    // The generated code is complete: only now do base functions jump into it. The handle is
    // kept first and never freed while a base function may jump into it.
    LiveZirerailerCodeHandle& regenerated = *handle;
    retire_regenerated_code(regenerated_code);
    // Moving the pointer does not move the object, so the reference taken above stays valid in the
    // loop below.
    regenerated_code = std::move(handle);
    for (std::size_t i = 0; i < functions.size(); i++) {
        // Functions were added to the hook context in the order of this list, so the same index
        // fits both.
        zirera_func_t* target = std::get<zirera_func_t*>(regenerated.get_function_handle(i));
        PatchedFunction saved;
        std::memcpy(saved.original, reinterpret_cast<const void*>(functions[i].host), sizeof saved.original);
        // Recorded before the write, unlike in install_replacements, so the original bytes are
        // kept even if the patch fails.
        redirected_functions.emplace(reinterpret_cast<uintptr_t>(functions[i].host), std::move(saved));
        if (!write_jump_patch(functions[i].host, target)) {
            return {{{}, ModLoadError::CodeLoadFailed, code_load_error_to_string(CodeModLoadError::InternalError)}};
        }
    }
    return {};
}

} // namespace zirera::mods
