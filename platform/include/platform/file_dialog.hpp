// The desktop's native file-open dialog.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace platform {

enum class DialogResult {
    Chosen,       // `chosen` holds the file
    Cancelled,
    Unavailable,  // the desktop offers no dialog; `error` says why
    Failed,       // the dialog failed; `error` says why
};

// Asks for one existing file. `extensions` are without dots ("z64"); `filter_name` labels them.
DialogResult open_file_dialog(const std::string& title, const std::string& filter_name,
                              const std::vector<std::string>& extensions, std::filesystem::path& chosen,
                              std::string& error);

} // namespace platform
