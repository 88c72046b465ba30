// Reading, setting aside and safely writing the renderer's settings file.
#include "app/configuration_file.hpp"

#include <cstdio>
#include <sstream>
#include <string>

#include "platform/file.hpp"
#include "platform/text.hpp"

namespace Tessera {

std::filesystem::path ConfigurationFile::backupPath(const std::filesystem::path& path) {
    std::filesystem::path backup = path;
    backup += ".bak";
    return backup;
}

ConfigurationFile::LoadResult ConfigurationFile::load(const std::filesystem::path& path, UserConfiguration& config) {
    std::string text;
    std::error_code error;
    bool readable = platform::read_regular_file(path, text, error);
    if (!readable && platform::is_missing(error)) return LoadResult::Missing;
    if (readable) {
        std::istringstream stream(text);
        readable = config.read(stream);
        if (readable) config.validate();
    }
    if (readable) return LoadResult::Loaded;
    // A parse that failed halfway may have filled some fields, so the whole object is replaced.
    config = UserConfiguration();
    std::error_code moveError;
    if (!platform::replace_file(path, backupPath(path), moveError)) {
        std::fprintf(stderr, "Unable to keep the unreadable configuration as %s: %s\n", platform::printable_path(backupPath(path)).c_str(),
                     platform::error_text(moveError).c_str());
    }
    return LoadResult::Unreadable;
}

bool ConfigurationFile::save(const std::filesystem::path& path, const UserConfiguration& config) {
    std::ostringstream stream;
    // Serializing in memory first means a failure here returns before the disk is touched.
    if (!config.save(stream)) return false;
    const std::string text = stream.str();
    std::filesystem::path temporary = path;
    temporary += ".tmp";
    std::error_code error;
    // A temporary left by an interrupted write goes first.
    platform::remove_file(temporary, error);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    if (!platform::write_new_file(temporary, {bytes, text.size()}, error) ||
        !platform::replace_file(temporary, path, error)) {
        std::fprintf(stderr, "Unable to write %s: %s\n", platform::printable_path(path).c_str(), platform::error_text(error).c_str());
        std::error_code ignored;
        platform::remove_file(temporary, ignored);
        return false;
    }
    return true;
}

} // namespace Tessera
