// Code handles: binding a native mod library's tables, and translating a mod's MIPS code
// with the live recompiler.
#include "code_handles.hpp"

#include <cstdio>
#include <sstream>

#include "n64zirera/mips.hpp"
#include "zirera/sections.hpp"

namespace zirera::mods {

namespace {

// The status read of the inputs, seen by generated code through a 32-bit result.
int64_t (*status_read_function)(zirera_context* ctx) = nullptr;

// Reads through a pointer shared by the whole file, which each live handle's constructor sets, and
// keeps the low 32 bits of the result.
uint32_t status_read_low_word(zirera_context* ctx) {
    return static_cast<uint32_t>(status_read_function(ctx));
}

// Yields the address of the exported variable, not its value: with T = void* the result is a
// void**, through which the constructor stores a function address.
template <typename T>
T* data_export(const DynamicLibrary& library, const char* name) {
    return static_cast<T*>(library.get_symbol(name));
}

} // namespace

// Section 26 with offset 64 gives "section: 1a func offset: 0x40". The longest possible text is 37
// characters, so the buffer cannot truncate it.
std::string reference_symbol_detail(uint16_t section_index, uint32_t offset) {
    char text[64];
    std::snprintf(text, sizeof text, "section: %x func offset: 0x%x", unsigned(section_index), unsigned(offset));
    return text;
}

// Loads the library, looks up one symbol for each function of the context, then finds the exported
// variables and stores the runtime's functions in them. A missing piece ends the work early with
// is_good false and may leave table pointers null, so good() has to be checked before the other
// methods are used.
DynamicLibraryCodeHandle::DynamicLibraryCodeHandle(const std::filesystem::path& dll_path,
                                                   const N64Zirera::Context& context,
                                                   const ModCodeHandleInputs& inputs) {
    dynamic_lib = std::make_unique<DynamicLibrary>(dll_path);
    if (!dynamic_lib->good()) {
        is_good = false;
        return;
    }
    // Keeps the order of context.functions, so get_function_handle takes the same index as the
    // context.
    functions.resize(context.functions.size());
    for (std::size_t i = 0; i < context.functions.size(); i++) {
        const std::string& name = context.functions[i].name;
        // A function without a name is looked up by its index, so number 7 is expected as
        // mod_func_7.
        const std::string symbol = name.empty() ? "mod_func_" + std::to_string(i) : name;
        functions[i] = reinterpret_cast<zirera_func_t*>(dynamic_lib->get_symbol(symbol.c_str()));
        if (functions[i] == nullptr) {
            is_good = false;
            return;
        }
    }
    imported_funcs = data_export<zirera_func_t*>(*dynamic_lib, "imported_funcs");
    reference_symbol_funcs = data_export<zirera_func_t*>(*dynamic_lib, "reference_symbol_funcs");
    base_event_index = data_export<uint32_t>(*dynamic_lib, "base_event_index");
    trigger_event_variable = data_export<void*>(*dynamic_lib, "zirera_trigger_event");
    get_function_variable = data_export<void*>(*dynamic_lib, "get_function");
    cop0_status_write_variable = data_export<void*>(*dynamic_lib, "cop0_status_write");
    cop0_status_read_variable = data_export<void*>(*dynamic_lib, "cop0_status_read");
    switch_error_variable = data_export<void*>(*dynamic_lib, "switch_error");
    do_break_variable = data_export<void*>(*dynamic_lib, "do_break");
    reference_section_addresses = data_export<const int32_t*>(*dynamic_lib, "reference_section_addresses");
    section_addresses = data_export<int32_t>(*dynamic_lib, "section_addresses");
    // Every export has to be present before the first store, because the assignments below write
    // through these pointers.
    is_good = imported_funcs && reference_symbol_funcs && base_event_index && trigger_event_variable &&
              get_function_variable && cop0_status_write_variable && cop0_status_read_variable &&
              switch_error_variable && do_break_variable && reference_section_addresses && section_addresses;
    if (!is_good) {
        return;
    }
    *base_event_index = inputs.base_event_index;
    *trigger_event_variable = reinterpret_cast<void*>(inputs.zirera_trigger_event);
    *get_function_variable = reinterpret_cast<void*>(inputs.get_function);
    *cop0_status_write_variable = reinterpret_cast<void*>(inputs.cop0_status_write);
    *cop0_status_read_variable = reinterpret_cast<void*>(inputs.cop0_status_read);
    *switch_error_variable = reinterpret_cast<void*>(inputs.switch_error);
    *do_break_variable = reinterpret_cast<void*>(inputs.do_break);
    *reference_section_addresses = inputs.reference_section_addresses;
}

// The function pointers lead into the library, so they are dropped before it is released.
DynamicLibraryCodeHandle::~DynamicLibraryCodeHandle() {
    functions.clear();
    dynamic_lib.reset();
}

// std::get throws std::bad_variant_access if func holds anything but a zirera_func_t*. The index
// is not checked here and has to lie within the library's import table.
void DynamicLibraryCodeHandle::set_imported_function(std::size_t import_index, GenericFunction func) {
    imported_funcs[import_index] = std::get<zirera_func_t*>(func);
}

// Resolves the calls to functions outside the mod, one table slot for each accepted relocation.
// The slot number is just the running count, so changing the walk order or the filter shifts every
// later slot away from the call it belongs to.
CodeModLoadError DynamicLibraryCodeHandle::populate_reference_symbols(const N64Zirera::Context& context,
                                                                      std::string& error_param) {
    std::size_t count = 0;
    for (const N64Zirera::Section& section : context.sections) {
        for (const N64Zirera::Reloc& reloc : section.relocs) {
            // Only 26-bit jump relocations against reference symbols take a slot; imports and
            // events are passed over without advancing the count.
            if (reloc.type != N64Zirera::RelocMips26 || !reloc.reference_symbol ||
                reloc.target_section == N64Zirera::SectionImport || reloc.target_section == N64Zirera::SectionEvent) {
                continue;
            }
            zirera_func_t* found = get_section_function(reloc.target_section, reloc.target_section_offset);
            // Stops at the first function that cannot be found and names it in error_param; slots
            // filled before it stay filled.
            if (found == nullptr) {
                error_param = reference_symbol_detail(reloc.target_section, reloc.target_section_offset);
                return CodeModLoadError::ReferenceSymbolMissing;
            }
            reference_symbol_funcs[count++] = found;
        }
    }
    return CodeModLoadError::Good;
}

// Writes straight into the table inside the library; the caller keeps the index within it.
void DynamicLibraryCodeHandle::set_local_section_address(std::size_t section_index, int32_t address) {
    section_addresses[section_index] = address;
}

// Translates every function of the context during construction. regenerated tells hooked base game
// code from a mod's own code, which decides where section addresses come from. The outcome is read
// through good() and refusal().
LiveZirerailerCodeHandle::LiveZirerailerCodeHandle(const N64Zirera::Context& context,
                                                   const ModCodeHandleInputs& inputs,
                                                   const std::unordered_map<std::size_t, std::size_t>& entry_hooks,
                                                   const std::unordered_map<std::size_t, std::size_t>& return_hooks,
                                                   std::vector<uint16_t>&& base_section_indices, bool regenerated) {
    // Sized before the generator inputs take its data pointer, since a later resize could move the
    // storage under the generated code. For regenerated code it stays empty, and
    // set_local_section_address then stores nothing in it.
    if (!regenerated) {
        section_addresses.assign(context.sections.size(), 0);
    }
    base_event_index = inputs.base_event_index;

    N64Zirera::LiveGeneratorInputs generator_inputs;
    generator_inputs.base_event_index = inputs.base_event_index;
    generator_inputs.cop0_status_write = inputs.cop0_status_write;
    status_read_function = inputs.cop0_status_read;
    // A null reader is passed on as null. Wrapping it would give the generator a valid-looking
    // function that calls through a null pointer.
    generator_inputs.cop0_status_read = inputs.cop0_status_read ? status_read_low_word : nullptr;
    generator_inputs.switch_error = inputs.switch_error;
    generator_inputs.do_break = inputs.do_break;
    generator_inputs.get_function = inputs.get_function;
    // Call sites keep their targets only while the function map they came from is unchanged.
    if (inputs.get_function == &::get_function) {
        generator_inputs.function_map_generation = zirera::get_function_map_generation();
    }
    generator_inputs.syscall_handler = nullptr;
    generator_inputs.pause_self = get_pause_self_function();
    generator_inputs.trigger_event = inputs.zirera_trigger_event;
    generator_inputs.reference_section_addresses = reinterpret_cast<const uint32_t*>(inputs.reference_section_addresses);
    generator_inputs.local_section_addresses =
        regenerated ? reinterpret_cast<const uint32_t*>(inputs.reference_section_addresses)
                    : reinterpret_cast<const uint32_t*>(section_addresses.data());
    // A mod's own sections are placed once, after its code is generated: their addresses go
    // into the code then. Regenerated game code takes the game's, which move with its overlays.
    generator_inputs.patch_local_section_addresses = !regenerated;
    generator_inputs.run_hook = run_hook;
    generator_inputs.entry_func_hooks = entry_hooks;
    generator_inputs.return_func_hooks = return_hooks;
    generator_inputs.base_section_indices = std::move(base_section_indices);

    N64Zirera::mips::use_translation_settings();
    N64Zirera::LiveGenerator generator(context.functions.size(), generator_inputs);
    bool all_translated = true;
    // The live generator writes no text; one stream serves every function.
    std::ostringstream discarded;
    for (std::size_t i = 0; i < context.functions.size(); i++) {
        // One refused function makes the whole handle unusable, so translation stops there and the
        // generator's refusal describes that function.
        if (!N64Zirera::recompile_function_live(generator, context, i, discarded, nullptr, true)) {
            all_translated = false;
            break;
        }
    }
    output = generator.finish();
    // The count has to match because get_function_handle indexes output.functions with the
    // context's function index.
    is_good = all_translated && output.good && output.functions.size() == context.functions.size();
    if (!all_translated) {
        // The fixed text covers a generator that gave no reason, so refusal() is never empty for a
        // handle that is not good.
        refusal_text = generator.refusal().empty() ? "a function could not be translated" : generator.refusal();
    } else if (!is_good) {
        refusal_text = "the translated code could not be assembled";
    }
}

// Binds the import in the generated output. As in the library form, std::get throws if func is not
// a zirera_func_t*.
void LiveZirerailerCodeHandle::set_imported_function(std::size_t import_index, GenericFunction func) {
    output.set_imported_function(import_index, std::get<zirera_func_t*>(func));
}

// The context is not needed: the output lists its own reference calls with section and offset, so
// call n is looked up and bound by the same index. After a failure the calls before it remain
// bound.
CodeModLoadError LiveZirerailerCodeHandle::populate_reference_symbols(const N64Zirera::Context&,
                                                                      std::string& error_param) {
    for (std::size_t n = 0; n < output.num_reference_symbol_calls(); n++) {
        auto [section, offset] = output.get_reference_symbol_call(n);
        zirera_func_t* found = get_section_function(section, offset);
        if (found == nullptr) {
            error_param = reference_symbol_detail(section, offset);
            return CodeModLoadError::ReferenceSymbolMissing;
        }
        output.set_reference_symbol_target(n, found);
    }
    return CodeModLoadError::Good;
}

// For a mod's own code this updates the stored table and also passes the address to the output for
// the places in the code that hold it. For regenerated code the table is empty, so the bounds test
// skips the store.
void LiveZirerailerCodeHandle::set_local_section_address(std::size_t section_index, int32_t address) {
    if (section_index < section_addresses.size()) {
        section_addresses[section_index] = address;
    }
    // Code that reads the table holds no places for the address: nothing is written then.
    output.set_local_section_address(section_index, address);
}

} // namespace zirera::mods
