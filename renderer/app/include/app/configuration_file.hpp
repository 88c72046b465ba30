// The renderer's own settings file ("tessera.json"): read at set-up and written back when the
// configuration changed. A file that cannot be read is kept beside it as "tessera.json.bak"
// before the defaults take its place, and every write goes through a temporary file, so that
// neither a damaged file nor a failed write loses what the user had.
#pragma once
#include <filesystem>

#include "common/user_configuration.hpp"

namespace Tessera {

struct ConfigurationFile {
    enum class LoadResult { Loaded, Missing, Unreadable };

    // Reads and validates the file into `config`. An unreadable file (not a regular file, not
    // JSON, a field of the wrong type) is moved to the backup name; `config` then holds the
    // defaults that the failed read left.
    static LoadResult load(const std::filesystem::path& path, UserConfiguration& config);
    // Writes the file whole or not at all.
    static bool save(const std::filesystem::path& path, const UserConfiguration& config);
    static std::filesystem::path backupPath(const std::filesystem::path& path);
};

} // namespace Tessera
