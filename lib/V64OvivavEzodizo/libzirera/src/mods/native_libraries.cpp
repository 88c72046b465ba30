// Native libraries of mods: loading with a restricted search, the API version, the libraries a
// manifest lists, and the lookups of a mod's exports and events.
#include <cstdio>

#include "platform/code_patch.hpp"
#include "platform/text.hpp"
#include "zirera/mods/context.hpp"

namespace zirera::mods {

namespace {

// A listed library is a plain file name in the folder of the mod: no folder part, no way up.
bool is_plain_library_name(const std::string& name) {
    // The test is for two dots anywhere, so a name like "a..b" is refused along with a real "..".
    if (name.empty() || name.find("..") != std::string::npos) {
        return false;
    }
    for (char c : name) {
        // Both slashes and the colon are refused on every platform, so a manifest is judged alike
        // everywhere. A zero byte would end the name early once it is passed on as a C string.
        if (c == '/' || c == '\\' || c == ':' || c == '\0') {
            return false;
        }
    }
    return true;
}

} // namespace

DynamicLibrary::DynamicLibrary(const std::filesystem::path& path) {
    std::printf("Loading mod library %s\n", platform::printable_path(path).c_str());
    std::fflush(stdout);
    // A failed load is printed but not thrown; load_native_library learns of it through good().
    if (!library.open_file(path)) {
        std::fprintf(stderr, "Failed to load mod library %s: %s\n", platform::printable_path(path).c_str(),
                     platform::escape_control_characters(library.error()).c_str());
        return;
    }
    // The symbol names a variable, not a function, so its address is read through as a uint32_t.
    const auto* version = static_cast<const uint32_t*>(library.symbol("zirera_api_version"));
    api_version = version != nullptr ? *version : 0xFFFFFFFFu;
}

// Only version 1 is accepted. 0xFFFFFFFF is the constructor's mark for a library without the
// version symbol. For other numbers error_text gets the number, so version 2 gives "2".
CodeModLoadError validate_api_version(uint32_t api_version, std::string& error_text) {
    if (api_version == 1) {
        return CodeModLoadError::Good;
    }
    if (api_version == 0xFFFFFFFFu) {
        return CodeModLoadError::ApiVersionMissing;
    }
    error_text = std::to_string(api_version);
    return CodeModLoadError::ApiVersionUnsupported;
}

CodeModLoadError ModHandle::load_native_library(const NativeLibraryManifest& entry, std::string& error_param) {
    const std::string file_name = entry.name + platform::native_library_extension();
    // Checked before any path is built from the name, so a refused name never reaches the loader.
    if (!is_plain_library_name(entry.name)) {
        error_param = file_name;
        return CodeModLoadError::LibraryLoadFailed;
    }
    // The library is looked for beside the mod's root path, not inside it: root "mods/a.zip" and
    // name "b" give "mods/b" plus the platform's extension.
    const std::filesystem::path path = manifest.mod_root_path.parent_path() / file_name;
    // The handle joins the list before it is checked, so the ModHandle owns it from here on. The
    // function pointers stored below are valid only while the library stays loaded.
    native_library_handles.push_back(std::make_unique<DynamicLibrary>(path));
    const DynamicLibrary& library = *native_library_handles.back();
    if (!library.good()) {
        error_param = file_name;
        return CodeModLoadError::LibraryLoadFailed;
    }
    std::string text;
    CodeModLoadError version = validate_api_version(library.api_version, text);
    if (version != CodeModLoadError::Good) {
        // The text is empty when the version is missing; otherwise the error names the file and
        // the version, joined by a colon.
        error_param = text.empty() ? file_name : file_name + ":" + text;
        return version;
    }
    for (const std::string& name : entry.exports) {
        // The map is shared by all native libraries of this mod, so a name may occur once across
        // all of them, not just once per library.
        if (native_library_exports.count(name) != 0) {
            error_param = name;
            return CodeModLoadError::DuplicateExports;
        }
        void* function = library.get_symbol(name.c_str());
        if (function == nullptr) {
            error_param = file_name + ":" + name;
            return CodeModLoadError::NativeExportNotFound;
        }
        native_library_exports.emplace(name, reinterpret_cast<zirera_func_t*>(function));
    }
    return CodeModLoadError::Good;
}

// The mod's own code is asked first, so its export wins over a native one of the same name.
// Without a code handle, a name in exports_by_name still falls through to the native libraries.
bool ModHandle::get_export_function(const std::string& name, GenericFunction& out) const {
    if (auto found = exports_by_name.find(name); found != exports_by_name.end() && code_handle) {
        out = code_handle->get_function_handle(found->second);
        return true;
    }
    if (auto found = native_library_exports.find(name); found != native_library_exports.end()) {
        out = found->second;
        return true;
    }
    return false;
}

// Turns the mod's own event index into a global one by adding the base of its code handle: local
// index 2 with base 10 gives 12. Without a code handle there is no base, so the lookup fails and
// out stays untouched.
bool ModHandle::get_global_event_index(const std::string& name, std::size_t& out) const {
    auto found = events_by_name.find(name);
    if (found == events_by_name.end() || !code_handle) {
        return false;
    }
    out = found->second + code_handle->get_base_event_index();
    return true;
}

} // namespace zirera::mods
