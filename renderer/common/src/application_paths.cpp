// The renderer's data folder, the names of the files in it, and the local application-data
// folder of the system.
#include "common/platform_utilities.hpp"

#include <cstdio>
#include <system_error>

#include "platform/folders.hpp"
#include "platform/text.hpp"

namespace Tessera {

namespace {

const std::filesystem::path GamesFolderName("games");
const std::filesystem::path UserConfigFileName("tessera.json");
const std::filesystem::path ImguiFileName("tessera-imgui.ini");
const std::filesystem::path LogFileName("tessera.log");

} // namespace

void ApplicationPaths::set(const std::filesystem::path& dataFolder) {
    dataPath = dataFolder;
    if (dataPath.empty()) return;
    gamesPath = dataPath / GamesFolderName;
    userConfigPath = dataPath / UserConfigFileName;
    imguiPath = dataPath / ImguiFileName;
    logPath = dataPath / LogFileName;
}

bool ApplicationPaths::isEmpty() const { return dataPath.empty(); }

bool ApplicationPaths::createDataFolder() const {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(dataPath, error);
    if (std::filesystem::is_directory(status)) return true;
    const char* step = "status";
    bool created = false;
    // A path that does not exist yet is not a failure of the status query.
    if (!error || status.type() == std::filesystem::file_type::not_found) {
        error.clear();
        step = "create_directories";
        created = std::filesystem::create_directories(dataPath, error);
    }
    if (error) {
        std::fprintf(stderr, "Unable to create the data folder \"%s\" (%s: %s); going on without it.\n",
                     platform::printable_path(dataPath).c_str(), step, error.message().c_str());
        return false;
    }
    return created;
}

std::filesystem::path localAppDataPath(const std::filesystem::path& appId) {
    const std::filesystem::path folder = platform::local_data_folder();
    if (folder.empty()) return {};
    return folder / appId;
}

} // namespace Tessera
