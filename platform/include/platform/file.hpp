// File operations of the safe write and of the readers of the data folder, beyond what
// std::filesystem offers: reads that never block, files kept open for reading at offsets, files
// created new, renames made durable.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <system_error>
#include <vector>

namespace platform {

// Errors of these operations that the system has no code for.
enum class file_error { not_a_regular_file = 1 };
const std::error_category& file_category();
std::error_code make_error_code(file_error error);

// The largest file the readers take unless they say otherwise.
constexpr std::uintmax_t default_read_limit = std::uintmax_t{64} << 20;

// Reads the whole of a regular file. Any other kind of entry (a folder, a pipe, a device) is
// refused without blocking (std::errc::is_a_directory, file_error::not_a_regular_file), and so
// is a file larger than `max_size` (std::errc::file_too_large). A link is followed: reading
// through one changes nothing.
bool read_regular_file(const std::filesystem::path& path, std::vector<std::uint8_t>& contents, std::error_code& error,
                       std::uintmax_t max_size = default_read_limit);
bool read_regular_file(const std::filesystem::path& path, std::string& contents, std::error_code& error,
                       std::uintmax_t max_size = default_read_limit);
// True when the error says that nothing exists under the name.
bool is_missing(const std::error_code& error);

// A regular file kept open for reading, for readers that jump about in a file they hold (an
// archive); others may still read, write, rename or remove it. Each read names its offset, so
// that no seek goes before it, and the size is measured once, at open.
class ReadOnlyFile {
public:
    ReadOnlyFile() = default;
    ~ReadOnlyFile();
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    // Opens an existing regular file; any other kind of entry is refused without blocking, as
    // read_regular_file refuses it. A link is followed.
    bool open(const std::filesystem::path& path, std::error_code& error);
    void close();
    bool is_open() const { return handle != closed; }
    std::uint64_t size() const { return file_size; }

    // Reads up to `length` bytes from `offset` into `data`; `got` falls short of `length` only at
    // the end of the file.
    bool read_at(std::uint64_t offset, void* data, std::size_t length, std::size_t& got, std::error_code& error);

private:
    static constexpr std::intptr_t closed = -1;
    // The system's descriptor or handle of the file.
    std::intptr_t handle = closed;
    std::uint64_t file_size = 0;
};

// Creates `path` as a new file holding `contents` and forces it to the disk before it returns.
// A name that exists in any form is refused (std::errc::file_exists); a link in particular is
// never followed. A file that could not be written whole is removed again.
bool write_new_file(const std::filesystem::path& path, std::span<const std::uint8_t> contents, std::error_code& error);

// Puts `from` in place of `to` in one step, replacing `to` (a link there is replaced itself, not
// what it points to), and makes the change durable: the folder is flushed too on POSIX; on
// Windows the move is written through.
bool replace_file(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& error);

// Removes the entry itself (a link, never what it points to). A missing entry is no error.
bool remove_file(const std::filesystem::path& path, std::error_code& error);

// A readable text for an error of these operations (on Windows the system's message).
std::string error_text(const std::error_code& error);

} // namespace platform
