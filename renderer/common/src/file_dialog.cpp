// The native folder, open and save dialogs of the inspector, and the flag that says one is open.
#include "common/platform_utilities.hpp"

#include <cstdio>

#include "platform/file_dialog.hpp"

namespace Tessera {

// Shows the native dialogs and turns their results into a path, where an empty path means that
// nothing was chosen. Each dialog call runs inside an OpenDialogScope, which holds the shared flag
// up so that isOpen can be asked from any thread meanwhile. Open and save first convert their
// filters with platformFilters, and all three end in outcome.
std::atomic<bool> FileDialog::dialogOpen{false};

namespace {

// Raises the dialog-open flag for the life of one dialog.
class OpenDialogScope {
public:
    OpenDialogScope() { FileDialog::dialogOpen.store(true); }
    ~OpenDialogScope() { FileDialog::dialogOpen.store(false); }
};

// Splits each comma-separated pattern list into single extensions and trims the spaces around
// them. "png, jpg" gives "png" from positions 0 to 3, then " jpg" from position 4, trimmed to
// "jpg".
std::vector<platform::FileDialogFilter> platformFilters(const std::vector<FileFilter>& filters) {
    std::vector<platform::FileDialogFilter> converted;
    for (const FileFilter& filter : filters) {
        platform::FileDialogFilter entry;
        entry.name = platform::utf16_to_utf8(filter.name);
        const std::string patterns = platform::utf16_to_utf8(filter.patterns);
        std::size_t start = 0;
        // The pass with start equal to the size sees only an empty piece, which is dropped below.
        // The last piece sets end to the size, so start goes one past it and the loop ends.
        while (start <= patterns.size()) {
            std::size_t end = patterns.find(',', start);
            if (end == std::string::npos) end = patterns.size();
            std::string extension = patterns.substr(start, end - start);
            const std::size_t first = extension.find_first_not_of(' ');
            const std::size_t last = extension.find_last_not_of(' ');
            // A piece that is empty or all spaces has no first character and is skipped, so
            // "png,,jpg" still gives two extensions.
            if (first != std::string::npos) entry.extensions.push_back(extension.substr(first, last - first + 1));
            start = end + 1;
        }
        converted.push_back(std::move(entry));
    }
    return converted;
}

// A result other than Chosen, Unavailable or Failed gives an empty path without a message, so the
// caller cannot tell it from a failure by the return value.
std::filesystem::path outcome(platform::DialogResult result, const std::filesystem::path& chosen,
                              const std::string& error) {
    if (result == platform::DialogResult::Chosen) return chosen;
    if (result == platform::DialogResult::Unavailable || result == platform::DialogResult::Failed) {
        std::fprintf(stderr, "The file dialog could not be shown: %s.\n", error.c_str());
    }
    return {};
}

} // namespace

FileFilter::FileFilter(std::string_view nameText, std::string_view patternText)
    : name(Utf8ToUtf16(nameText)), patterns(Utf8ToUtf16(patternText)) {}

void FileDialog::initialize() { platform::begin_dialogs_on_thread(); }

void FileDialog::finish() { platform::end_dialogs_on_thread(); }

std::filesystem::path FileDialog::pickDirectory() {
    std::filesystem::path chosen;
    std::string error;
    platform::DialogResult result;
    {
        // The inner block lowers the flag as soon as the dialog returns, before outcome prints
        // anything.
        OpenDialogScope scope;
        result = platform::pick_folder_dialog("Select Folder", chosen, error);
    }
    return outcome(result, chosen, error);
}

std::filesystem::path FileDialog::openFile(const std::vector<FileFilter>& filters) {
    const std::vector<platform::FileDialogFilter> converted = platformFilters(filters);
    std::filesystem::path chosen;
    std::string error;
    platform::DialogResult result;
    {
        OpenDialogScope scope;
        result = platform::open_file_dialog("Open File", converted, chosen, error);
    }
    return outcome(result, chosen, error);
}

std::filesystem::path FileDialog::saveFile(const std::vector<FileFilter>& filters) {
    const std::vector<platform::FileDialogFilter> converted = platformFilters(filters);
    std::filesystem::path chosen;
    std::string error;
    platform::DialogResult result;
    {
        OpenDialogScope scope;
        result = platform::save_file_dialog("Save File", converted, chosen, error);
    }
    return outcome(result, chosen, error);
}

bool FileDialog::isOpen() { return dialogOpen.load(); }

} // namespace Tessera
