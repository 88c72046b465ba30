// Stand-ins for the code stages of mod loading in a build without the mod code recompiler:
// a mod with code fails to load with a message, every other mod loads.
#include "zirera/mods/context.hpp"

namespace zirera::mods {

CodeModLoadError ModContext::load_mod_code(uint8_t*, const std::unordered_map<uint32_t, uint16_t>&, ModHandle&,
                                           int32_t, bool, uint32_t& ram_used) {
    ram_used = 0;
    return CodeModLoadError::InternalError;
}

CodeModLoadError ModContext::init_mod_code(ModHandle&, uint32_t, std::string& error_param) {
    error_param = "mod code is not supported by this build";
    return CodeModLoadError::InternalError;
}

CodeModLoadError ModContext::resolve_code_dependencies(ModHandle&, std::size_t, std::string& error_param) {
    error_param = "mod code is not supported by this build";
    return CodeModLoadError::InternalError;
}

std::vector<ModLoadErrorDetails> ModContext::apply_replacements_and_hooks(
    const std::vector<HookWork>&, const std::unordered_map<uint32_t, uint16_t>&, const std::vector<uint8_t>&) {
    return {{{}, ModLoadError::CodeLoadFailed, code_load_error_to_string(CodeModLoadError::InternalError)}};
}

bool ModContext::get_mod_import_info(std::size_t, std::size_t, std::string&, std::string&) { return false; }

} // namespace zirera::mods
