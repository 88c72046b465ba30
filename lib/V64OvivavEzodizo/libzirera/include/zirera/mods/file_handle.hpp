// Whole-file read access to a mod's files, whether the mod is a zip archive or a folder.
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/file.hpp"
#include "zirera/mods/errors.hpp"

struct zip;

namespace zirera::mods {

// Entries larger than this are not read: no mod file comes near the size of guest memory,
// and a forged size must not exhaust host memory.
inline constexpr uint64_t max_mod_file_size = 512ull * 1024 * 1024;

// Paths are relative to the mod's root, with '/' as the separator ("mod.json", "sub/x.bin").
struct ModFileHandle {
    virtual ~ModFileHandle() = default;
    // The whole file; `exists` tells whether it was there and could be read (an empty file
    // exists). A file that is there but cannot be read or is larger than `size_limit` gives
    // `exists` false and nothing, and error_text() says why; its size is checked before any of
    // it is read.
    virtual std::vector<char> read_file(const std::string& filepath, bool& exists,
                                        uint64_t size_limit = max_mod_file_size) = 0;
    virtual bool file_exists(const std::string& filepath) = 0;
    // Why the mod could not be opened, or why the last read_file could not read a file that is
    // there; empty after a read that succeeded or found no file.
    const std::string& error_text() const { return last_error; }

protected:
    std::string last_error;
};

// A mod packed as a zip archive. The archive file stays open for the handle's life.
struct ZipModFileHandle : ModFileHandle {
    platform::ReadOnlyFile file;
    // Measured once at open; libzip's read position is tracked here, so that its size, tell and
    // seek requests cost no system call.
    uint64_t file_size = 0;
    uint64_t position = 0;
    // The bytes of the file from window_start, as last read. libzip reads the archive's end,
    // then each entry's header and data in small pieces with seeks in between; those that fall
    // in the window are copied from memory, so that a small archive is read with one system call.
    // Kept between reads only while small, so that open mods hold little memory.
    std::unique_ptr<char[]> window;
    uint64_t window_capacity = 0;
    uint64_t window_start = 0;
    uint64_t window_length = 0;
    std::unique_ptr<::zip, void (*)(::zip*)> archive{nullptr, nullptr};

    ZipModFileHandle(const std::filesystem::path& mod_path, ModOpenError& error);
    // The archive reads through this object: it stays where it was made.
    ZipModFileHandle(const ZipModFileHandle&) = delete;
    ZipModFileHandle& operator=(const ZipModFileHandle&) = delete;
    ~ZipModFileHandle() override;
    std::vector<char> read_file(const std::string& filepath, bool& exists,
                                uint64_t size_limit = max_mod_file_size) override;
    bool file_exists(const std::string& filepath) override;

private:
    // Index of the entry with exactly this name (case-sensitive, folder part included).
    bool find_entry(const std::string& filepath, uint64_t& index);
    std::vector<char> read_entry(const std::string& filepath, bool& exists, uint64_t size_limit);
    // Lets a large window go once the reads that used it are done.
    void release_large_window();
};

// A mod kept as a plain folder.
struct LooseModFileHandle : ModFileHandle {
    std::filesystem::path root_path;

    LooseModFileHandle(const std::filesystem::path& mod_path, ModOpenError& error);
    ~LooseModFileHandle() override;
    std::vector<char> read_file(const std::string& filepath, bool& exists,
                                uint64_t size_limit = max_mod_file_size) override;
    bool file_exists(const std::string& filepath) override;

private:
    // False for names that would leave the mod's folder (absolute, "..", a drive).
    bool resolve(const std::string& filepath, std::filesystem::path& out) const;
};

} // namespace zirera::mods
