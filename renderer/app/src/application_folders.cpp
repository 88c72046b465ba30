// The application's data folder and its file dialogs through the renderer's platform utilities.
#include <filesystem>

#include "common/platform_utilities.hpp"

namespace Tessera {

std::filesystem::path applicationLocalDataFolder(const std::filesystem::path& appId) { return localAppDataPath(appId); }

bool applicationCreateDataFolder(const std::filesystem::path& folder) {
    ApplicationPaths paths;
    paths.set(folder);
    return paths.createDataFolder();
}

bool applicationFileDialogOpen() { return FileDialog::isOpen(); }

} // namespace Tessera
