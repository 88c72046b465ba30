// Small system services the renderer uses everywhere: the data folder and the names of its
// files, native file dialogs, the shader-compiler libraries, strict UTF-8 to UTF-16 conversion
// and naming and prioritising threads. The steady clock is in common/timer.hpp.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text.hpp"

namespace Tessera {

// ---- application_paths.cpp: the renderer's data folder -----------------------------------------

struct ApplicationPaths {
    std::filesystem::path dataPath;
    std::filesystem::path gamesPath;       // dataPath / "games"
    std::filesystem::path userConfigPath;  // dataPath / "tessera.json"
    std::filesystem::path imguiPath;       // dataPath / "tessera-imgui.ini"
    std::filesystem::path logPath;         // dataPath / "tessera.log"

    // Stores the data folder; a non-empty one also gives the four paths inside it, an empty one
    // leaves them as they were.
    void set(const std::filesystem::path& dataFolder);
    bool isEmpty() const;
    // True when dataPath is a folder or was made, with every missing parent. When it cannot be
    // made (a file in the way, no rights) it writes one sentence to standard error and returns
    // false: the renderer then goes on without a data folder.
    bool createDataFolder() const;
};

// The user's local application-data folder joined with `appId`; empty when the system cannot
// name that folder.
std::filesystem::path localAppDataPath(const std::filesystem::path& appId);

// ---- text.cpp: strict UTF-8 to UTF-16 --------------------------------------------------------------

// Converts well-formed UTF-8; raises win32::Utf8ConversionException with "Invalid UTF-8 sequence
// found in input string." and ERROR_NO_UNICODE_TRANSLATION (1113) for ill-formed input, and
// std::overflow_error for input of more than 0x7FFFFFFF bytes.
std::u16string Utf8ToUtf16(std::string_view text);

// ---- file_dialog.cpp: native folder, open and save dialogs ------------------------------------------

// One entry of a dialog's file-type list: a label and its comma-separated extensions ("png,dds").
struct FileFilter {
    std::u16string name;
    std::u16string patterns;

    // Both texts converted from UTF-8 with Utf8ToUtf16.
    FileFilter(std::string_view nameText, std::string_view patternText);
};

struct FileDialog {
    // Prepare and release the dialogs for the calling thread (the application's thread).
    static void initialize();
    static void finish();
    // Each returns the chosen path, or an empty one when the user cancelled or no dialog could
    // be shown. isOpen is true while any of them is on screen.
    static std::filesystem::path pickDirectory();
    static std::filesystem::path openFile(const std::vector<FileFilter>& filters);
    static std::filesystem::path saveFile(const std::vector<FileFilter>& filters);
    static bool isOpen();

    // The dialog-open flag, read by the input filters on the window's thread.
    static std::atomic<bool> dialogOpen;
};

// ---- dynamic_libraries.cpp: the shader-compiler libraries ------------------------------------------

struct DynamicLibraries {
    struct Library {
        const char* name;  // UTF-8 file name
        bool required;
    };
    static const std::array<Library, 2> List;  // "dxil.dll", "dxcompiler.dll", both required

    // Loads the libraries of the list, in order, from the folder of the program's executable.
    // A required library that fails prints "LoadLibraryW with path <full path> failed with error
    // code 0x<code>" and ends the loading with false; `failedLibrary` (when given) receives its
    // name, so that the caller can leave out only what depends on it. Loaded libraries stay
    // loaded for the rest of the run.
    static bool load(std::string* failedLibrary = nullptr);
    // The same from a given folder.
    static bool loadFrom(const std::filesystem::path& folder, std::string* failedLibrary = nullptr);
};

// ---- thread.cpp: the calling thread's name, priority and sleep --------------------------------------

struct Thread {
    enum class Priority : int32_t { Idle, Lowest, Low, Normal, High, Highest };

    // Converts with Utf8ToUtf16 and names the thread (Linux keeps 15 bytes of it).
    static void setCurrentThreadName(std::string_view name);
    // Any value outside the enumeration gives Normal. False when the system refused, as it may
    // when the thread asks for more than it has.
    static bool setCurrentThreadPriority(Priority priority);
    static void sleepMilliseconds(uint32_t milliseconds);
};

} // namespace Tessera
