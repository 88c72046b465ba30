// Dynamic libraries opened at run time.
#pragma once
#include <filesystem>
#include <string>

namespace platform {

class DynamicLibrary {
public:
    DynamicLibrary() = default;
    ~DynamicLibrary();
    DynamicLibrary(DynamicLibrary&& other) noexcept;
    DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    // Opens a library by name through the OS search (for system libraries such as the
    // Vulkan loader). On failure the object stays closed and error() tells why.
    bool open(const std::string& name);
    // Opens exactly the file at `path`; its dependencies are searched beside it and in the
    // system folders only, never in the current folder.
    bool open_file(const std::filesystem::path& path);
    void close();
    bool is_open() const { return handle_ != nullptr; }
    void* symbol(const char* name) const;
    const std::string& error() const { return error_; }
    // The system error code of the last failed open (GetLastError on Windows; 0 where the
    // system gives none, as dlopen does).
    unsigned long error_code() const { return error_code_; }

private:
    void* handle_ = nullptr;
    std::string error_;
    unsigned long error_code_ = 0;
};

} // namespace platform
