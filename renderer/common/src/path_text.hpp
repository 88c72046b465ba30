// A path as UTF-8 text for the renderer's messages.
#pragma once
#include <filesystem>
#include <string>

namespace Tessera {

inline std::string pathText(const std::filesystem::path& path) {
    try {
        const std::u8string text = path.u8string();
        return std::string(text.begin(), text.end());
    } catch (const std::exception&) {
        return "(a path that cannot be printed)";
    }
}

} // namespace Tessera
