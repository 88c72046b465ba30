// The fixed English texts of the mod system's failure codes.
#include "zirera/mods/errors.hpp"

#include <array>
#include <string_view>

namespace zirera::mods {

namespace {

// The position in this table is the numeric value of the error code, so the order must follow
// ModOpenError exactly. A text inserted in the middle shifts the meaning of those after it. The
// declared size must grow with the list: too many texts do not compile, and too few leave empty
// strings at the end that the bounds check accepts.
constexpr std::array<std::string_view, 22> open_error_texts = {
    "Good",
    "Mod does not exist",
    "Mod is not a file or folder",
    "Error reading mod file(s)",
    "Mod is an invalid zip file",
    "Mod is missing a mod.json",
    "Failed to parse mod's mod.json",
    "Mod's mod.json has an invalid schema",
    "Incorrect type for field in mod.json",
    "Missing required field in config schema in mod.json",
    "Incorrect type for field in config schema in mod.json",
    "Invalid default for option in config schema in mod.json",
    "Invalid version string in mod.json",
    "Invalid minimum zirera version string in mod.json",
    "Invalid dependency string in mod.json",
    "Missing required field in mod.json",
    "Duplicate mod found",
    "Mod is for a different game",
    "Invalid disable option dependency in mod.json",
    "Invalid hidden option dependency in mod.json",
    "Duplicate enum strings found in mod.json (enum strings are case insensitive)",
    "Invalid mod id in mod.json",
};

// Indexed by the value of ModLoadError in the same way: value 3 gives "Missing dependency".
constexpr std::array<std::string_view, 8> load_error_texts = {
    "Good",
    "Invalid game",
    "Mod requires a newer version of this project",
    "Missing dependency",
    "Wrong dependency version",
    "Failed to load mod code",
    "ROM patch mod conflict",
    "Invalid ROM patch",
};

// Indexed by the value of CodeModLoadError, so a new code needs its text at the matching place.
constexpr std::array<std::string_view, 24> code_load_error_texts = {
    "Good",
    "Code mod loading internal error",
    "Mod has a symbol file but no binary file",
    "Mod has a binary file but no symbol file",
    "Failed to parse mod symbol file",
    "Dependency is present in mod symbols but not in the manifest",
    "Failed to load offline mod library",
    "Failed to load mod library",
    "Failed to find native export",
    "Failed to recompile mod",
    "Reference symbol does not exist",
    "Imported function not found",
    "Event for callback not found",
    "Function to be replaced does not exist",
    "Function hooks are currently unavailable in this project",
    "Function to be hooked does not exist",
    "Function is not hookable",
    "Failed to find replacement function",
    "Attempted to replace a function that's been patched by the base zirera",
    "Conflicts with other mod",
    "Duplicate exports in mod",
    "Offline recompiled mod has a function hooked by another mod",
    "Mod DLL does not specify an API version",
    "Mod DLL has an unsupported API version",
};

} // namespace

std::string error_to_string(ModOpenError error) {
    // The unsigned cast lets one comparison cover both ends, as a negative value becomes a very
    // large index.
    auto index = static_cast<uint32_t>(error);
    if (index < open_error_texts.size()) {
        return std::string(open_error_texts[index]);
    }
    return "Unknown mod opening error: " + std::to_string(index);
}

std::string load_error_to_string(ModLoadError error) {
    auto index = static_cast<uint32_t>(error);
    if (index < load_error_texts.size()) {
        return std::string(load_error_texts[index]);
    }
    // The number stays in the message so that an unknown code can still be traced: value 8, the
    // first past the table, gives "Unknown mod loading error 8".
    return "Unknown mod loading error " + std::to_string(index);
}

std::string code_load_error_to_string(CodeModLoadError error) {
    auto index = static_cast<uint32_t>(error);
    if (index < code_load_error_texts.size()) {
        return std::string(code_load_error_texts[index]);
    }
    // Unlike the two functions above, an unknown code gives an empty string here, so a caller that
    // needs some text must check for that.
    return {};
}

} // namespace zirera::mods
