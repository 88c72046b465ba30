// The file dialogs on Windows: the shell's COM file dialogs.
#include "platform/file_dialog.hpp"

#include <windows.h>
#include <shobjidl.h>

#include "platform/dialogs.hpp"

namespace platform {
namespace {

// Shows the shell's open, save and folder pickers as blocking calls. The public dialog functions
// all pass through run_dialog, where DialogKind selects the COM class and options, and the result
// is a chosen path, a cancel or an error text. Each run initialises COM and undoes it again;
// begin_dialogs_on_thread and end_dialogs_on_thread keep it initialised across runs, and share a
// per-thread flag, so both belong on the same thread.
enum class DialogKind { Open, Save, Folder };

// Whether begin_dialogs_on_thread initialised COM on this thread, to be undone at the end.
thread_local bool thread_prepared = false;

// The length is passed explicitly, so size counts no terminating zero. Empty text returns early
// because the conversion call rejects a length of 0.
std::wstring widen(const std::string& text) {
    if (text.empty()) return {};
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return wide;
}

// For example, "Show" with 0x80004005 gives "Show failed (0x80004005)".
std::string hresult_text(const char* step, HRESULT result) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%s failed (0x%08lX)", step, static_cast<unsigned long>(result));
    return buffer;
}

DialogResult run_dialog(DialogKind kind, const std::string& title, const std::vector<FileDialogFilter>& filters,
                        std::filesystem::path& chosen, std::string& error) {
    if (!dialogs_allowed()) {
        error = std::string("dialogs are switched off (") + no_dialogs_variable + " is set)";
        return DialogResult::Unavailable;
    }
    const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    // RPC_E_CHANGED_MODE means COM already runs on this thread in another mode; the dialog is
    // tried all the same.
    if (FAILED(init) && init != RPC_E_CHANGED_MODE) {
        error = hresult_text("CoInitializeEx", init);
        return DialogResult::Unavailable;
    }
    // The save and open interfaces both derive from IFileDialog, so one pointer serves every kind.
    IFileDialog* dialog = nullptr;
    HRESULT result = kind == DialogKind::Save
                         ? CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileSaveDialog,
                                            reinterpret_cast<void**>(&dialog))
                         : CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                                            reinterpret_cast<void**>(&dialog));
    // Stays Failed unless a branch below sets another outcome, as when Show fails or the item has
    // no path.
    DialogResult outcome = DialogResult::Failed;
    if (FAILED(result)) {
        error = hresult_text("CoCreateInstance", result);
        outcome = DialogResult::Unavailable;
    } else {
        // The labels and patterns must live until the dialog has closed.
        std::vector<std::wstring> labels;
        std::vector<std::wstring> patterns;
        for (const FileDialogFilter& filter : filters) {
            std::wstring pattern;
            for (const std::string& extension : filter.extensions) {
                // The extensions png and jpg become "*.png;*.jpg"; empty ones are skipped.
                if (!extension.empty()) pattern += (pattern.empty() ? L"*." : L";*.") + widen(extension);
            }
            // A filter without a pattern is dropped before either push, which keeps labels and
            // patterns matched by index.
            if (pattern.empty()) continue;
            labels.push_back(widen(filter.name));
            patterns.push_back(pattern);
        }
        std::vector<COMDLG_FILTERSPEC> specs;
        // The specs hold bare pointers into the strings, so they are built only once both vectors
        // have stopped growing.
        for (std::size_t i = 0; i < labels.size(); ++i) specs.push_back({labels[i].c_str(), patterns[i].c_str()});
        if (kind != DialogKind::Folder && !specs.empty()) {
            dialog->SetFileTypes(static_cast<UINT>(specs.size()), specs.data());
        }
        dialog->SetTitle(widen(title).c_str());
        DWORD options = 0;
        // The current options are read first, so that the flags are added to the dialog's defaults
        // and do not replace them.
        dialog->GetOptions(&options);
        options |= FOS_FORCEFILESYSTEM;
        if (kind == DialogKind::Open) options |= FOS_FILEMUSTEXIST;
        if (kind == DialogKind::Save) options |= FOS_OVERWRITEPROMPT;
        if (kind == DialogKind::Folder) options |= FOS_PICKFOLDERS;
        dialog->SetOptions(options);
        result = dialog->Show(nullptr);
        // A cancel arrives as a failure code, so it is tested before FAILED and leaves error
        // untouched.
        if (result == HRESULT_FROM_WIN32(ERROR_CANCELLED)) {
            outcome = DialogResult::Cancelled;
        } else if (FAILED(result)) {
            error = hresult_text("Show", result);
        } else {
            IShellItem* item = nullptr;
            PWSTR path = nullptr;
            if (SUCCEEDED(dialog->GetResult(&item)) && SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &path))) {
                // The path is copied before the shell's buffer is freed.
                chosen = std::filesystem::path(path);
                CoTaskMemFree(path);
                outcome = DialogResult::Chosen;
            } else {
                error = "the chosen item has no file-system path";
            }
            if (item) item->Release();
        }
        dialog->Release();
    }
    // Only a successful initialisation is undone. That includes S_FALSE, returned when COM was
    // already initialised on the thread, for instance by begin_dialogs_on_thread.
    if (SUCCEEDED(init)) CoUninitialize();
    return outcome;
}

} // namespace

// Repeated calls take a single initialisation, so one end_dialogs_on_thread undoes them all. After
// a false return the flag stays clear and the end call does nothing.
bool begin_dialogs_on_thread() {
    if (thread_prepared) return true;
    const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    thread_prepared = SUCCEEDED(init);
    return thread_prepared;
}

void end_dialogs_on_thread() {
    if (!thread_prepared) return;
    CoUninitialize();
    thread_prepared = false;
}

DialogResult open_file_dialog(const std::string& title, const std::string& filter_name,
                              const std::vector<std::string>& extensions, std::filesystem::path& chosen,
                              std::string& error) {
    return run_dialog(DialogKind::Open, title, {FileDialogFilter{filter_name, extensions}}, chosen, error);
}

DialogResult open_file_dialog(const std::string& title, const std::vector<FileDialogFilter>& filters,
                              std::filesystem::path& chosen, std::string& error) {
    return run_dialog(DialogKind::Open, title, filters, chosen, error);
}

DialogResult save_file_dialog(const std::string& title, const std::vector<FileDialogFilter>& filters,
                              std::filesystem::path& chosen, std::string& error) {
    return run_dialog(DialogKind::Save, title, filters, chosen, error);
}

DialogResult pick_folder_dialog(const std::string& title, std::filesystem::path& chosen, std::string& error) {
    return run_dialog(DialogKind::Folder, title, {}, chosen, error);
}

} // namespace platform
