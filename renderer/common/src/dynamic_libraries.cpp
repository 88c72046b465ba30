// Loading of the shader-compiler libraries that sit beside the program.
#include "common/platform_utilities.hpp"

#include <cstdio>
#include <memory>

#include "platform/executable_path.hpp"
#include "platform/library.hpp"
#include "platform/text.hpp"

namespace Tessera {

// Loads the libraries named in List, in order, from one folder and holds their handles for the
// whole process. load works out the folder of the program and hands it to loadFrom, which does the
// opening. Both report failure by returning false, with the name of a library in failedLibrary if
// the caller passed a string.
const std::array<DynamicLibraries::Library, 2> DynamicLibraries::List = {{
    {"dxil.dll", true},
    {"dxcompiler.dll", true},
}};

namespace {

// Libraries once loaded are never unloaded: the handles live until the process ends.
std::vector<platform::DynamicLibrary>& loadedLibraries() {
    // The vector is never deleted, so no static destructor runs over the handles at exit.
    static auto* libraries = new std::vector<platform::DynamicLibrary>();
    return *libraries;
}

} // namespace

bool DynamicLibraries::load(std::string* failedLibrary) {
    const std::filesystem::path folder = platform::executable_folder();
    if (folder.empty()) {
        std::fprintf(stderr, "The folder of the program could not be found, so its libraries cannot be loaded.\n");
        // No library was tried yet, so the first of the list stands in for the failure.
        if (failedLibrary != nullptr) *failedLibrary = List.front().name;
        return false;
    }
    return loadFrom(folder, failedLibrary);
}

bool DynamicLibraries::loadFrom(const std::filesystem::path& folder, std::string* failedLibrary) {
    for (const Library& library : List) {
        const std::filesystem::path path = folder / std::filesystem::path(Utf8ToUtf16(library.name));
        platform::DynamicLibrary handle;
        if (!handle.open_file(path)) {
            if (!library.required) continue;
            std::fprintf(stderr, "LoadLibraryW with path %s failed with error code 0x%lX\n", platform::printable_path(path).c_str(),
                         handle.error_code());
            if (failedLibrary != nullptr) *failedLibrary = library.name;
            return false;
        }
        // Handles opened before a later required library fails stay here and are not rolled back.
        loadedLibraries().push_back(std::move(handle));
    }
    return true;
}

} // namespace Tessera
