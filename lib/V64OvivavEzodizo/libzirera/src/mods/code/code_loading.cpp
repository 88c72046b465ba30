// The code stages of mod loading: reading and placing a mod's code, creating it, and binding
// what it refers to outside itself.
#include <cstdio>
#include <cstring>
#include <span>

#include "code_handles.hpp"
#include "n64zirera/symbols.hpp"
#include "platform/code_patch.hpp"
#include "vesper/error_handling.hpp"
#include "zirera/mods/api.hpp"
#include "zirera/mods/hooks.hpp"
#include "zirera/sections.hpp"
#include "zirera/traps.hpp"

namespace zirera::mods {

namespace {

// Brings a mod's code from its files to callable functions in three stages that hand over through
// the ModHandle and the context's tables. load_mod_code parses the symbols, copies sections into
// guest memory and records events and hook slots; init_mod_code builds the code handle from that
// and registers the functions by guest address; resolve_code_dependencies then fills in imports,
// callbacks, hooks and section addresses and finishes with the replacements. Each stage needs the
// one before it to have succeeded for the mod, and hook slots and event numbers are shared between
// mods. Errors come back as a CodeModLoadError, in the later two stages with a detail text.
constexpr uint64_t guest_memory_end = uint64_t{guest_memory_start} + guest_memory_size;
// Ends with the normal container extension, so init_mod_code can swap that last part alone for the
// platform's library extension.
constexpr const char* offline_suffix = ".offline.nzm";

// The context whose mods the generated shims for unmet imports name.
ModContext* unmet_dependency_context = nullptr;

// The address is bounded first, so the subtraction cannot wrap, and the size is compared with the
// room left instead of being added to the address. An address equal to the end passes with size 0
// and nothing larger.
bool inside_guest_memory(uint64_t address, uint64_t size) {
    return address >= guest_memory_start && address <= guest_memory_end && size <= guest_memory_end - address;
}

// Guest words are stored in the host's little-endian order, so a byte's place within its word is
// mirrored: offset 5 is written at 5 ^ 3 = 6. There is no range check here; callers must have
// tested the address.
void write_guest_byte(uint8_t* rdram, uint32_t address, uint8_t value) {
    rdram[(address - guest_memory_start) ^ 3] = value;
}

// Owns a generated shim through the context's shim_functions list. Imports hold just the raw func
// pointer, so this object has to live as long as they may call it.
struct GeneratedShim final : ShimFunction {
    N64Zirera::ShimFunction shim;
};

// Indices the symbol file gives that the loader follows must name recorded entries.
bool indices_in_range(const N64Zirera::Context& context) {
    const std::size_t functions = context.functions.size();
    for (const auto& replacement : context.replacements) {
        if (replacement.func_index >= functions) return false;
    }
    for (const auto& hook : context.hooks) {
        if (hook.func_index >= functions) return false;
    }
    for (const auto& callback : context.callbacks) {
        if (callback.function_index >= functions || callback.dependency_event_index >= context.dependency_events.size()) {
            return false;
        }
    }
    for (const auto& event : context.dependency_events) {
        if (event.dependency_index >= context.dependencies.size()) return false;
    }
    for (const auto& import : context.import_symbols) {
        if (import.dependency_index >= context.dependencies.size()) return false;
    }
    for (uint32_t index : context.exported_funcs) {
        if (index >= functions) return false;
    }
    for (const auto& section : context.sections) {
        for (const auto& reloc : section.relocs) {
            // symbol_index counts into the import or event list just for these two special
            // targets. Ordinary section targets are checked in load_mod_code, when the words they
            // move are patched.
            if ((reloc.target_section == N64Zirera::SectionImport && reloc.symbol_index >= context.import_symbols.size()) ||
                (reloc.target_section == N64Zirera::SectionEvent && reloc.symbol_index >= context.event_symbols.size())) {
                return false;
            }
        }
    }
    return true;
}

// The length test comes first so that the start position cannot wrap. For "a.offline.nzm" the name
// has 13 characters and the suffix 12, so the comparison starts at 1.
bool is_offline_mod(const std::filesystem::path& mod_root_path) {
    const std::string name = mod_root_path.filename().string();
    const std::size_t suffix = std::strlen(offline_suffix);
    return name.size() >= suffix && name.compare(name.size() - suffix, suffix, offline_suffix) == 0;
}

} // namespace

// Target of the shims that stand in for imports from a declared dependency that is not loaded. The
// value is packed by resolve_code_dependencies with the mod index in the low half and the import
// index in the high half: 0x0000000300000005 is import 3 of mod 5.
extern "C" void unmet_dependency_handler(uint8_t* rdram, zirera_context* ctx, uint64_t value) {
    const std::size_t mod_index = static_cast<uint32_t>(value);
    const std::size_t import_index = static_cast<uint32_t>(value >> 32);
    std::string display_name, dependency_id, import_name;
    // Without a context the names stay empty and the message is still shown.
    if (unmet_dependency_context != nullptr) {
        display_name = unmet_dependency_context->get_mod_display_name(mod_index);
        unmet_dependency_context->get_mod_import_info(mod_index, import_index, dependency_id, import_name);
    }
    const std::string message = "Fatal error in mod \"" + display_name + "\": Called function \"" + import_name +
                                "\" in unmet optional dependency \"" + dependency_id + "\".\n";
    vesper::error_handling::message_box(message.c_str());
    vesper::error_handling::quick_exit("lib/V64OvivavEzodizo/libzirera/src/mods", 2670, "unmet_dependency_handler", 1);
}

// Returns false and leaves both strings untouched when the mod index is out of range, the mod has
// no parsed context, or the import index is out of range. It takes mod_ops_mutex itself.
bool ModContext::get_mod_import_info(std::size_t mod_index, std::size_t import_index, std::string& dependency_id,
                                     std::string& import_name) {
    std::lock_guard lock(mod_ops_mutex);
    if (mod_index >= opened_mods.size() || !opened_mods[mod_index].recompiler_context) {
        return false;
    }
    const N64Zirera::Context& context = *opened_mods[mod_index].recompiler_context;
    if (import_index >= context.import_symbols.size()) {
        return false;
    }
    const N64Zirera::ImportSymbol& import = context.import_symbols[import_index];
    import_name = import.base.name;
    // load_mod_code stores the context before it checks the indices, so a mod whose load failed
    // may still hold an import with an index that is out of range; it gets an empty id.
    dependency_id = import.dependency_index < context.dependencies.size() ? context.dependencies[import.dependency_index]
                                                                          : std::string{};
    return true;
}

// Works from checks to side effects: files, parsing, placement, relocation, and last the tables
// shared with other mods. A failure returns with ram_used at 0 and without touching num_events or
// the hook slots, though guest memory and the mod's own maps may already have been written.
CodeModLoadError ModContext::load_mod_code(uint8_t* rdram, const std::unordered_map<uint32_t, uint16_t>& section_map,
                                           ModHandle& mod, int32_t load_address, bool hooks_available,
                                           uint32_t& ram_used) {
    ram_used = 0;
    bool symbols_exist = false, binary_exists = false;
    std::vector<char> symbols, binary;
    if (mod.manifest.file_handle) {
        symbols = mod.manifest.file_handle->read_file("mod_syms.bin", symbols_exist);
        binary = mod.manifest.file_handle->read_file("mod_binary.bin", binary_exists);
    }
    // The two files must come together. With neither present both tests pass and the parser
    // receives empty spans.
    if (symbols_exist && !binary_exists) {
        return CodeModLoadError::SymbolFileWithoutBinary;
    }
    if (binary_exists && !symbols_exist) {
        return CodeModLoadError::BinaryWithoutSymbolFile;
    }

    mod.recompiler_context = std::make_shared<N64Zirera::Context>();
    N64Zirera::Context& context = *mod.recompiler_context;
    std::span<const uint8_t> symbol_bytes(reinterpret_cast<const uint8_t*>(symbols.data()), symbols.size());
    std::span<const uint8_t> binary_bytes(reinterpret_cast<const uint8_t*>(binary.data()), binary.size());
    // The indices are examined once the parse has succeeded. Later stages use them as subscripts
    // without testing again, so this check has to stay ahead of them.
    if (N64Zirera::parse_mod_symbols(symbol_bytes, binary_bytes, section_map, context) !=
            N64Zirera::ModSymbolsResult::SymbolsOk ||
        !indices_in_range(context)) {
        return CodeModLoadError::SymbolFileParseFailed;
    }
    if (!context.hooks.empty() && !hooks_available) {
        return CodeModLoadError::HooksUnavailable;
    }
    context.keep_reference_relocations = true;
    context.skip_reference_addend_check = true;

    // Emptied first so that loading the same handle again leaves no names from the earlier
    // context.
    mod.exports_by_name.clear();
    for (uint32_t index : context.exported_funcs) {
        mod.exports_by_name.emplace(context.functions[index].name, index);
    }
    mod.events_by_name.clear();
    for (std::size_t i = 0; i < context.event_symbols.size(); i++) {
        mod.events_by_name.emplace(context.event_symbols[i].base.name, i);
    }
    // "*" stands for the base program and "." for the mod itself, as resolve_code_dependencies
    // treats them, so neither needs a manifest entry.
    for (const std::string& dependency : context.dependencies) {
        if (dependency != "*" && dependency != "." && mod.manifest.dependencies_by_id.count(dependency) == 0) {
            return CodeModLoadError::DependencyNotInManifest;
        }
    }

    // Sections one after another from the load address, each followed by spare bytes. Every
    // byte written must come from the binary and land in usable guest memory.
    mod.section_load_addresses.assign(context.sections.size(), 0);
    // Going through uint32_t keeps an address with its top bit set from being sign-extended in the
    // 64-bit cursor, which would put it far above the end of guest memory.
    uint64_t cur = static_cast<uint32_t>(load_address);
    for (std::size_t i = 0; i < context.sections.size(); i++) {
        const N64Zirera::Section& section = context.sections[i];
        // A fixed section is not copied and takes no room. Its load address equals its linked
        // address, so the deltas computed from it below are zero.
        if (section.fixed_address) {
            mod.section_load_addresses[i] = section.ram_addr;
            continue;
        }
        // Both sums are 64-bit and cannot wrap. The bss part is not stored in the binary, so it
        // counts towards the guest range but not towards the binary's size.
        if (uint64_t{section.rom_addr} + section.size > binary.size() ||
            !inside_guest_memory(cur, uint64_t{section.size} + section.bss_size)) {
            return CodeModLoadError::SymbolFileParseFailed;
        }
        const uint32_t address = static_cast<uint32_t>(cur);
        for (uint32_t b = 0; b < section.size; b++) {
            write_guest_byte(rdram, address + b, static_cast<uint8_t>(binary[section.rom_addr + b]));
        }
        // Cleared by hand because guest memory may still hold older data here.
        for (uint32_t b = 0; b < section.bss_size; b++) {
            write_guest_byte(rdram, address + section.size + b, 0);
        }
        mod.section_load_addresses[i] = address;
        // Rounds up to 16 bytes, then adds the gap. From 0x80800000 with size 0x124 and bss 0x10
        // the end is 0x80800134, which rounds to 0x80800140, and the next section starts at
        // 0x80800540.
        cur = ((cur + section.size + section.bss_size + 15) & ~uint64_t{15}) + 0x400;
    }

    // Data words that point into the mod's own sections move with them.
    for (std::size_t i = 0; i < context.sections.size(); i++) {
        const N64Zirera::Section& section = context.sections[i];
        for (const N64Zirera::Reloc& reloc : section.relocs) {
            // Whole 32-bit pointers into the mod's own sections are patched here; for other types
            // and for reference symbols the loaded bytes stay as they are.
            if (reloc.type != N64Zirera::RelocMips32 || reloc.reference_symbol) {
                continue;
            }
            // The lower bound is tested before the subtraction, so that cannot wrap. The whole
            // word must lie in the stored part of the section: with ram_addr 0x1000 and size 0x10,
            // 0x100C is the last address accepted.
            if (reloc.target_section >= context.sections.size() || reloc.address < section.ram_addr ||
                uint64_t{reloc.address} - section.ram_addr + 4 > section.size || (reloc.address & 3) != 0) {
                return CodeModLoadError::SymbolFileParseFailed;
            }
            const uint32_t word_address = mod.section_load_addresses[i] - section.ram_addr + reloc.address;
            // Tested again because a fixed section skipped the range check in the placement loop.
            if (!inside_guest_memory(word_address, 4)) {
                return CodeModLoadError::SymbolFileParseFailed;
            }
            // Unsigned wrap-around makes this work for moves downwards too. A target linked at
            // 0x81000000 and loaded at 0x80800000 gives 0xFF800000, and the word 0x81000010
            // becomes 0x80800010.
            const uint32_t delta =
                mod.section_load_addresses[reloc.target_section] - context.sections[reloc.target_section].ram_addr;
            uint32_t word;
            // An aligned word already lies in host order, because write_guest_byte mirrored its
            // bytes, so it is read and added to without a swap.
            std::memcpy(&word, rdram + (word_address - guest_memory_start), 4);
            word += delta;
            std::memcpy(rdram + (word_address - guest_memory_start), &word, 4);
        }
    }

    // Counts the rounding and the gap after the last section as well, so the next mod can start
    // right after this amount.
    ram_used = static_cast<uint32_t>(cur - static_cast<uint32_t>(load_address));
    num_events += context.event_symbols.size();
    for (const N64Zirera::FunctionHook& hook : context.hooks) {
        // Bit 0 of the flags separates return hooks from entry hooks. resolve_code_dependencies
        // builds the same key to find the slot again, so the two must agree.
        HookDefinition key{hook.base_section_vrom, hook.base_vram, (hook.flags & 1) != 0};
        // The current size is the next free slot number. A key that is already present keeps its
        // slot, so mods hooking the same side of the same function share one.
        hook_slot_indices.emplace(key, hook_slot_indices.size());
    }
    // The context needs its own copy because the vector read from the file ends with this call.
    context.rom.assign(binary_bytes.begin(), binary_bytes.end());
    return CodeModLoadError::Good;
}

// Needs the context and section addresses left by load_mod_code. Hook slots are looked up once,
// here, so hooks of a mod that is loaded after this call would not reach this mod's replacements.
CodeModLoadError ModContext::init_mod_code(ModHandle& mod, uint32_t base_event_index, std::string& error_param) {
    const N64Zirera::Context& context = *mod.recompiler_context;

    // A base function that this mod replaces carries its hooks in the replacement.
    std::unordered_map<std::size_t, std::size_t> entry_hooks, return_hooks;
    for (const N64Zirera::FunctionReplacement& replacement : context.replacements) {
        for (bool at_return : {false, true}) {
            auto found = hook_slot_indices.find({replacement.base_section_vrom, replacement.base_vram, at_return});
            // The maps are keyed by the replacing function's index in this mod, with the slot as
            // value; entry and return are looked up separately, and a function may have both.
            if (found != hook_slot_indices.end()) {
                (at_return ? return_hooks : entry_hooks)[replacement.func_index] = found->second;
                used_hook_slots[found->second] = true;
            }
        }
    }

    ModCodeHandleInputs inputs;
    inputs.base_event_index = base_event_index;
    inputs.zirera_trigger_event = zirera_trigger_event;
    inputs.get_function = get_function;
    inputs.cop0_status_write = cop0_status_write;
    inputs.cop0_status_read = cop0_status_read;
    inputs.switch_error = switch_error;
    inputs.do_break = do_break;
    inputs.reference_section_addresses = get_section_addresses();

    if (is_offline_mod(mod.manifest.mod_root_path)) {
        // The library is already built and its handle takes no hook maps, so a hooked replacement
        // cannot be served and is refused before the library is opened.
        if (!entry_hooks.empty() || !return_hooks.empty()) {
            return CodeModLoadError::OfflineModFunctionHooked;
        }
        std::filesystem::path library_path = mod.manifest.mod_root_path;
        // Replaces the last extension alone: with ".so" as the platform's extension,
        // "a.offline.nzm" becomes "a.offline.so" in the same directory.
        library_path.replace_extension(platform::native_library_extension());
        mod.code_handle = std::make_unique<DynamicLibraryCodeHandle>(library_path, context, inputs);
        // The failed handle is dropped before returning, and the path is reported so the user can
        // see which library was tried.
        if (!mod.code_handle->good()) {
            mod.code_handle.reset();
            error_param = library_path.string();
            return CodeModLoadError::OfflineLibraryLoadFailed;
        }
        std::string text;
        CodeModLoadError version = validate_api_version(mod.code_handle->get_api_version(), text);
        if (version != CodeModLoadError::Good) {
            const std::string file_name = library_path.filename().string();
            error_param = text.empty() ? file_name : file_name + ":" + text;
            return version;
        }
    } else {
        // Held locally until it proves good, so a failed generation does not replace
        // mod.code_handle. The hook maps go in here because the calls have to be generated into
        // the code.
        auto live = std::make_unique<LiveZirerailerCodeHandle>(context, inputs, entry_hooks, return_hooks,
                                                               std::vector<uint16_t>{}, false);
        if (!live->good()) {
            error_param = live->refusal();
            return CodeModLoadError::ZireraileFailed;
        }
        mod.code_handle = std::move(live);
    }

    mod.native_library_exports.clear();
    for (const NativeLibraryManifest& library : mod.manifest.native_libraries) {
        CodeModLoadError result = mod.load_native_library(library, error_param);
        if (result != CodeModLoadError::Good) {
            return result;
        }
    }

    for (std::size_t i = 0; i < context.functions.size(); i++) {
        const N64Zirera::Function& function = context.functions[i];
        // Sections of functions are not covered by indices_in_range, so the index is checked
        // before it is used.
        if (function.section_index >= context.sections.size()) {
            return CodeModLoadError::SymbolFileParseFailed;
        }
        // Keeps the function's distance from its section start: vram 0x81000120 in a section
        // linked at 0x81000000 and loaded at 0x80800000 is registered at 0x80800120.
        const uint32_t address = function.vram - context.sections[function.section_index].ram_addr +
                                 mod.section_load_addresses[function.section_index];
        set_function(address, std::get<zirera_func_t*>(mod.code_handle->get_function_handle(i)));
    }
    return CodeModLoadError::Good;
}

// Looks up other mods in loaded_mods_by_id and bounds events by num_events, so both must already
// cover the mods this one depends on. It stops at the first name it cannot resolve.
CodeModLoadError ModContext::resolve_code_dependencies(ModHandle& mod, std::size_t mod_index,
                                                       std::string& error_param) {
    const N64Zirera::Context& context = *mod.recompiler_context;
    ModCodeHandle& code = *mod.code_handle;
    CodeModLoadError result = code.populate_reference_symbols(context, error_param);
    if (result != CodeModLoadError::Good) {
        return result;
    }

    // Returns null when generation fails. Otherwise the pointer is read before the shim moves into
    // shim_functions, which keeps the code alive after this call.
    auto make_shim = [&](void (*target)(uint8_t*, zirera_context*, uint64_t), uint64_t value) -> zirera_func_t* {
        auto shim = std::make_unique<GeneratedShim>();
        shim->shim = N64Zirera::create_shim_function(target, value);
        zirera_func_t* func = shim->shim.func;
        if (func != nullptr) {
            shim_functions.push_back(std::move(shim));
        }
        return func;
    };

    const ModManifest& manifest = mod.manifest;
    for (std::size_t i = 0; i < context.import_symbols.size(); i++) {
        const N64Zirera::ImportSymbol& import = context.import_symbols[i];
        const std::string& dependency = context.dependencies[import.dependency_index];
        const std::string& name = import.base.name;
        GenericFunction func;
        bool found = false;
        if (dependency == "*") {
            if (zirera_func_t* base = get_base_export(name)) {
                func = base;
                found = true;
            } else if (ext_export_t* with_index = get_ext_base_export(name)) {
                // An extended export takes a third argument, which the shim supplies as this mod's
                // index. A plain base export of the same name is preferred, since it is looked up
                // first.
                zirera_func_t* shim =
                    make_shim(reinterpret_cast<void (*)(uint8_t*, zirera_context*, uint64_t)>(with_index), mod_index);
                if (shim == nullptr) {
                    error_param = "Failed to generate the call of " + name;
                    return CodeModLoadError::InternalError;
                }
                func = shim;
                found = true;
            }
        } else if (dependency == ".") {
            found = mod.get_export_function(name, func);
        } else if (auto loaded = loaded_mods_by_id.find(dependency); loaded != loaded_mods_by_id.end()) {
            found = opened_mods[loaded->second].get_export_function(name, func);
        } else if (manifest.dependencies_by_id.count(dependency) != 0) {
            unmet_dependency_context = this;
            // The load goes on, and the error appears when the mod calls the import. Both indices
            // travel in one value, unpacked by unmet_dependency_handler, and the context is stored
            // beforehand so that the handler can find the names.
            zirera_func_t* shim = make_shim(unmet_dependency_handler, (uint64_t{i} << 32) | uint32_t(mod_index));
            if (shim == nullptr) {
                error_param = "Failed to generate the call of " + name;
                return CodeModLoadError::InternalError;
            }
            func = shim;
            found = true;
        } else {
            error_param = "Failed to find import dependency while loading code: " + dependency;
            return CodeModLoadError::InternalError;
        }
        if (!found) {
            error_param = dependency + ":" + name;
            return CodeModLoadError::ImportNotFound;
        }
        code.set_imported_function(i, func);
    }

    for (const N64Zirera::Callback& callback : context.callbacks) {
        GenericFunction func = code.get_function_handle(callback.function_index);
        const N64Zirera::DependencyEvent& event = context.dependency_events[callback.dependency_event_index];
        const std::string& dependency = context.dependencies[event.dependency_index];
        std::size_t event_index = 0;
        bool found = false;
        if (dependency == "*") {
            // A negative result means there is no such event. The cast then gives a huge index,
            // but found is false and is tested first below.
            int32_t base = get_base_event_index(event.event_name);
            found = base >= 0;
            event_index = static_cast<std::size_t>(base);
        } else if (dependency == ".") {
            found = mod.get_global_event_index(event.event_name, event_index);
        } else if (auto loaded = loaded_mods_by_id.find(dependency); loaded != loaded_mods_by_id.end()) {
            found = opened_mods[loaded->second].get_global_event_index(event.event_name, event_index);
        } else if (auto declared = manifest.dependencies_by_id.find(dependency);
                   declared != manifest.dependencies_by_id.end() && manifest.dependencies[declared->second].optional) {
            // The callback is dropped, as an optional mod that is not loaded has no event to
            // attach to. An event missing from a loaded mod is still an error.
            continue;
        } else {
            error_param = "Failed to find callback dependency while loading code: " + dependency;
            return CodeModLoadError::InternalError;
        }
        if (!found || event_index >= num_events) {
            error_param = dependency + ":" + event.event_name;
            return CodeModLoadError::CallbackEventNotFound;
        }
        add_event_callback(event_index, mod_index, func);
    }

    for (const N64Zirera::FunctionHook& hook : context.hooks) {
        // load_mod_code added this key, so a miss means the stages ran out of step.
        auto slot = hook_slot_indices.find({hook.base_section_vrom, hook.base_vram, (hook.flags & 1) != 0});
        if (slot == hook_slot_indices.end()) {
            error_param = "Failed to register hook";
            return CodeModLoadError::InternalError;
        }
        add_hook(slot->second, mod_index, code.get_function_handle(hook.func_index));
    }

    for (std::size_t i = 0; i < context.sections.size(); i++) {
        code.set_local_section_address(i, static_cast<int32_t>(mod.section_load_addresses[i]));
    }

    // Comes last because it makes base functions jump into the mod, whose imports and section
    // addresses must be filled in by then.
    return install_replacements(*this, mod, error_param);
}

} // namespace zirera::mods
