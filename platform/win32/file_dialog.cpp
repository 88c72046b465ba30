// The file-open dialog on Windows: the shell's COM file dialog.
#include "platform/file_dialog.hpp"

#include <windows.h>
#include <shobjidl.h>

#include "platform/dialogs.hpp"

namespace platform {
namespace {

std::wstring widen(const std::string& text) {
    if (text.empty()) return {};
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return wide;
}

std::string hresult_text(const char* step, HRESULT result) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%s failed (0x%08lX)", step, static_cast<unsigned long>(result));
    return buffer;
}

} // namespace

DialogResult open_file_dialog(const std::string& title, const std::string& filter_name,
                              const std::vector<std::string>& extensions, std::filesystem::path& chosen,
                              std::string& error) {
    if (!dialogs_allowed()) {
        error = std::string("dialogs are switched off (") + no_dialogs_variable + " is set)";
        return DialogResult::Unavailable;
    }
    const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    if (FAILED(init) && init != RPC_E_CHANGED_MODE) {
        error = hresult_text("CoInitializeEx", init);
        return DialogResult::Unavailable;
    }
    IFileOpenDialog* dialog = nullptr;
    HRESULT result = CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                                      reinterpret_cast<void**>(&dialog));
    DialogResult outcome = DialogResult::Failed;
    if (FAILED(result)) {
        error = hresult_text("CoCreateInstance", result);
        outcome = DialogResult::Unavailable;
    } else {
        std::wstring pattern;
        for (const std::string& extension : extensions) pattern += (pattern.empty() ? L"*." : L";*.") + widen(extension);
        const std::wstring label = widen(filter_name);
        const COMDLG_FILTERSPEC filter{label.c_str(), pattern.c_str()};
        dialog->SetFileTypes(1, &filter);
        dialog->SetTitle(widen(title).c_str());
        DWORD options = 0;
        dialog->GetOptions(&options);
        dialog->SetOptions(options | FOS_FORCEFILESYSTEM | FOS_FILEMUSTEXIST);
        result = dialog->Show(nullptr);
        if (result == HRESULT_FROM_WIN32(ERROR_CANCELLED)) {
            outcome = DialogResult::Cancelled;
        } else if (FAILED(result)) {
            error = hresult_text("Show", result);
        } else {
            IShellItem* item = nullptr;
            PWSTR path = nullptr;
            if (SUCCEEDED(dialog->GetResult(&item)) && SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &path))) {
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
    if (SUCCEEDED(init)) CoUninitialize();
    return outcome;
}

} // namespace platform
