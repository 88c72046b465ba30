// The desktop's native file dialogs: open, save and folder.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace platform {

enum class DialogResult {
    Chosen,       // `chosen` holds the file or folder
    Cancelled,
    Unavailable,  // the desktop offers no dialog; `error` says why
    Failed,       // the dialog failed; `error` says why
};

// One entry of a dialog's file-type list: a label and its extensions, without dots ("png").
struct FileDialogFilter {
    std::string name;
    std::vector<std::string> extensions;
};

// Prepares the calling thread for the dialogs (COM on Windows; nothing elsewhere). False when
// that failed; the dialogs then prepare themselves on each call. end_dialogs_on_thread undoes
// only a begin that succeeded.
bool begin_dialogs_on_thread();
void end_dialogs_on_thread();

// Asks for one existing file. `extensions` are without dots ("z64"); `filter_name` labels them.
DialogResult open_file_dialog(const std::string& title, const std::string& filter_name,
                              const std::vector<std::string>& extensions, std::filesystem::path& chosen,
                              std::string& error);
// Asks for one existing file of the listed types (any file when the list is empty).
DialogResult open_file_dialog(const std::string& title, const std::vector<FileDialogFilter>& filters,
                              std::filesystem::path& chosen, std::string& error);
// Asks for the name of a file to write; an existing file is confirmed by the user first.
DialogResult save_file_dialog(const std::string& title, const std::vector<FileDialogFilter>& filters,
                              std::filesystem::path& chosen, std::string& error);
// Asks for one existing folder.
DialogResult pick_folder_dialog(const std::string& title, std::filesystem::path& chosen, std::string& error);

} // namespace platform
