// The two forms of a mod's code: a native library translated ahead of time, and code the live
// recompiler translates at load time (also used for regenerated hooked base functions).
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "n64zirera/context.hpp"
#include "n64zirera/live_generator.hpp"
#include "zirera/mods/context.hpp"

namespace zirera::mods {

class DynamicLibraryCodeHandle final : public ModCodeHandle {
public:
    DynamicLibraryCodeHandle(const std::filesystem::path& dll_path, const N64Zirera::Context& context,
                             const ModCodeHandleInputs& inputs);
    ~DynamicLibraryCodeHandle() override;
    bool good() override { return dynamic_lib->good() && is_good; }
    uint32_t get_api_version() override { return dynamic_lib->api_version; }
    void set_imported_function(std::size_t import_index, GenericFunction func) override;
    CodeModLoadError populate_reference_symbols(const N64Zirera::Context& context, std::string& error_param) override;
    uint32_t get_base_event_index() override { return *base_event_index; }
    void set_local_section_address(std::size_t section_index, int32_t address) override;
    GenericFunction get_function_handle(std::size_t function_index) override { return functions[function_index]; }

private:
    bool is_good = true;
    std::unique_ptr<DynamicLibrary> dynamic_lib;
    std::vector<zirera_func_t*> functions;
    zirera_func_t** imported_funcs = nullptr;
    zirera_func_t** reference_symbol_funcs = nullptr;
    uint32_t* base_event_index = nullptr;
    void** trigger_event_variable = nullptr;
    void** get_function_variable = nullptr;
    void** cop0_status_write_variable = nullptr;
    void** cop0_status_read_variable = nullptr;
    void** switch_error_variable = nullptr;
    void** do_break_variable = nullptr;
    const int32_t** reference_section_addresses = nullptr;
    int32_t* section_addresses = nullptr;
};

class LiveZirerailerCodeHandle final : public ModCodeHandle {
public:
    LiveZirerailerCodeHandle(const N64Zirera::Context& context, const ModCodeHandleInputs& inputs,
                             const std::unordered_map<std::size_t, std::size_t>& entry_hooks,
                             const std::unordered_map<std::size_t, std::size_t>& return_hooks,
                             std::vector<uint16_t>&& base_section_indices, bool regenerated);
    bool good() override { return is_good; }
    uint32_t get_api_version() override { return 1; }
    void set_imported_function(std::size_t import_index, GenericFunction func) override;
    CodeModLoadError populate_reference_symbols(const N64Zirera::Context& context, std::string& error_param) override;
    uint32_t get_base_event_index() override { return base_event_index; }
    void set_local_section_address(std::size_t section_index, int32_t address) override;
    GenericFunction get_function_handle(std::size_t function_index) override {
        return output.functions[function_index];
    }
    std::size_t num_functions() const { return output.functions.size(); }
    // Why the code was not made (the function, address and instruction the recompiler refused
    // and why); empty when it was.
    const std::string& refusal() const { return refusal_text; }

private:
    uint32_t base_event_index = 0;
    N64Zirera::LiveGeneratorOutput output;
    bool is_good = false;
    std::string refusal_text;
    std::vector<int32_t> section_addresses;
};

// replacements.cpp: jump patches over base functions
// Bytes of the absolute jump written at the start of a redirected base function.
inline constexpr std::size_t jump_patch_size = 12;
// Writes the jump to `target` over the start of `base`; false when the code stayed unchanged.
bool write_jump_patch(zirera_func_t* base, zirera_func_t* target);
// "section: 0x<rom> func: 0x<8 digits>", both in lower-case hexadecimal.
std::string base_function_detail(uint32_t section_rom, uint32_t function_vram);
// Installs the replacements of a mod whose code is bound.
CodeModLoadError install_replacements(ModContext& context, ModHandle& mod, std::string& error_param);

// "section: <index> func offset: 0x<offset>", both in lower-case hexadecimal.
std::string reference_symbol_detail(uint16_t section_index, uint32_t offset);

} // namespace zirera::mods
