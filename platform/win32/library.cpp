// Win32 dynamic libraries through LoadLibraryExW with a restricted search.
#include "platform/library.hpp"
#include "platform/text.hpp"

#include <windows.h>

namespace platform {

namespace {
// Holds one loaded module per object, along with the text and code of the last failed load. Both
// open calls first close whatever was held, so a failed open leaves the object empty and symbol()
// returns null. A move nulls the handle in its source, so a single object ends up freeing the
// module.
std::string error_text(const char* call, unsigned long code) {
    return std::string(call) + " failed with error code " + std::to_string(code);
}
} // namespace

DynamicLibrary::~DynamicLibrary() { close(); }

DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept
    : handle_(other.handle_), error_(std::move(other.error_)), error_code_(other.error_code_) {
    other.handle_ = nullptr;
}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
    if (this != &other) {
        // The library held so far is freed before its handle is overwritten, or it would stay
        // loaded for good.
        close();
        handle_ = other.handle_;
        error_ = std::move(other.error_);
        error_code_ = other.error_code_;
        other.handle_ = nullptr;
    }
    return *this;
}

bool DynamicLibrary::open(const std::string& name) {
    close();
    std::u16string wide = utf8_to_utf16(name);
    handle_ = LoadLibraryExW(reinterpret_cast<LPCWSTR>(wide.c_str()), nullptr,
                             LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    if (handle_ == nullptr) {
        error_code_ = GetLastError();
        error_ = error_text("LoadLibraryExW", error_code_);
        return false;
    }
    error_.clear();
    error_code_ = 0;
    return true;
}

bool DynamicLibrary::open_file(const std::filesystem::path& path) {
    close();
    std::error_code ec;
    // LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR needs a fully qualified path, so a relative one is resolved
    // against the current directory first.
    std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    if (ec) {
        error_ = "cannot resolve path: " + ec.message();
        error_code_ = static_cast<unsigned long>(ec.value());
        return false;
    }
    handle_ = LoadLibraryExW(absolute.c_str(), nullptr,
                             LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (handle_ == nullptr) {
        error_code_ = GetLastError();
        error_ = error_text("LoadLibraryExW", error_code_);
        return false;
    }
    error_.clear();
    error_code_ = 0;
    return true;
}

void DynamicLibrary::close() {
    if (handle_ != nullptr) {
        FreeLibrary(static_cast<HMODULE>(handle_));
        handle_ = nullptr;
    }
}

// The returned address is usable only while the library stays loaded; close() or another open can
// unmap the code behind it.
void* DynamicLibrary::symbol(const char* name) const {
    if (handle_ == nullptr) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

} // namespace platform
