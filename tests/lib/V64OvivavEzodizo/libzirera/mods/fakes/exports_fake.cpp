// Stand-in registry of exports mods may import, while the runtime's is not part of the build.
#include <unordered_map>

#include "zirera/sections.hpp"

namespace zirera {

namespace {
std::unordered_map<std::string, zirera_func_t*> base_exports;
std::unordered_map<std::string, ext_export_t*> ext_base_exports;
} // namespace

void register_base_export(const std::string& name, zirera_func_t* func) { base_exports.emplace(name, func); }
void register_ext_base_export(const std::string& name, ext_export_t* func) { ext_base_exports.emplace(name, func); }

zirera_func_t* get_base_export(const std::string& name) {
    auto found = base_exports.find(name);
    return found == base_exports.end() ? nullptr : found->second;
}

ext_export_t* get_ext_base_export(const std::string& name) {
    auto found = ext_base_exports.find(name);
    return found == ext_base_exports.end() ? nullptr : found->second;
}

} // namespace zirera
