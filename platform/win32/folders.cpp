// Win32 per-user folders through the shell's known folders.
#include "platform/folders.hpp"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

namespace platform {

std::filesystem::path local_data_folder() {
    PWSTR path = nullptr;
    const HRESULT result = SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &path);
    std::filesystem::path folder;
    if (SUCCEEDED(result) && path != nullptr) folder = std::filesystem::path(path);
    // The buffer is the caller's to free, even when the query failed.
    CoTaskMemFree(path);
    return folder;
}

} // namespace platform
