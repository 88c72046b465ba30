// Win32 read-only file mapping (CreateFileW, GetFileSizeEx, CreateFileMappingW, MapViewOfFile).
#include "platform/mapped_file.hpp"

#include <windows.h>

namespace platform {

// Maps a whole file read-only and exposes it as a view pointer and a size. open() goes through
// file, size, mapping and view; a failing step records its MapStep and error code and closes the
// handles opened so far. The members are filled only after the last step, so a failed open leaves
// them empty. close() zeroes what it releases and can therefore run repeatedly.
MappedFile::~MappedFile() { close(); }

bool MappedFile::open(const std::filesystem::path& path) {
    close();
    failure = MapStep::None;
    errorCode = 0;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        failure = MapStep::Open;
        errorCode = GetLastError();
        return false;
    }
    LARGE_INTEGER length{};
    if (!GetFileSizeEx(file, &length)) {
        failure = MapStep::Size;
        errorCode = GetLastError();
        CloseHandle(file);
        return false;
    }
    // Zero for both size halves makes the mapping as long as the file. An empty file cannot be
    // mapped and ends here with MapStep::Mapping.
    HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (mapping == nullptr) {
        failure = MapStep::Mapping;
        errorCode = GetLastError();
        CloseHandle(file);
        return false;
    }
    void* address = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    if (address == nullptr) {
        failure = MapStep::View;
        errorCode = GetLastError();
        CloseHandle(mapping);
        CloseHandle(file);
        return false;
    }
    fileHandle = reinterpret_cast<std::uintptr_t>(file);
    mappingHandle = reinterpret_cast<std::uintptr_t>(mapping);
    view = static_cast<const std::uint8_t*>(address);
    fileSize = length.QuadPart;
    return true;
}

void MappedFile::close() {
    if (view != nullptr) {
        UnmapViewOfFile(view);
        view = nullptr;
    }
    if (mappingHandle != 0) {
        CloseHandle(reinterpret_cast<HANDLE>(mappingHandle));
        mappingHandle = 0;
    }
    if (fileHandle != 0) {
        CloseHandle(reinterpret_cast<HANDLE>(fileHandle));
        fileHandle = 0;
    }
    fileSize = 0;
}

} // namespace platform
