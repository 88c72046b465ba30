// Win32 file operations of the safe write and the readers: handles checked for their kind,
// reads at offsets, CREATE_NEW creation, MoveFileExW with write-through.
#include "platform/file.hpp"

#include <windows.h>

#include "platform/file_faults.hpp"
#include "platform/text.hpp"

namespace platform {
namespace {

using file_faults::Call;
using file_faults::intercept;

// The common codes become portable conditions, so that callers can test them and messages
// read the same on every system.
std::error_code win32_error(DWORD code) {
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return std::make_error_code(std::errc::no_such_file_or_directory);
    case ERROR_ACCESS_DENIED: return std::make_error_code(std::errc::permission_denied);
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return std::make_error_code(std::errc::file_exists);
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return std::make_error_code(std::errc::no_space_on_device);
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return std::make_error_code(std::errc::device_or_resource_busy);
    case ERROR_WRITE_PROTECT: return std::make_error_code(std::errc::read_only_file_system);
    default: return {static_cast<int>(code), std::system_category()};
    }
}

void set_last_error(std::error_code& error) { error = win32_error(GetLastError()); }

// Opens an existing regular file for reading (others may still read, write, rename or remove
// it) and measures it; any other kind of entry is refused. Returns the handle, or
// INVALID_HANDLE_VALUE with `error` set.
HANDLE open_regular(const std::filesystem::path& path, std::uint64_t& size, std::error_code& error) {
    // Backup semantics open a folder too, so that it is told apart from a missing file.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        set_last_error(error);
        return INVALID_HANDLE_VALUE;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    LARGE_INTEGER measured{};
    if (GetFileType(file) != FILE_TYPE_DISK) {
        error = make_error_code(file_error::not_a_regular_file);
    } else if (!GetFileInformationByHandle(file, &information) || !GetFileSizeEx(file, &measured)) {
        set_last_error(error);
    } else if (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        error = std::make_error_code(std::errc::is_a_directory);
    } else {
        size = static_cast<std::uint64_t>(measured.QuadPart);
        return file;
    }
    CloseHandle(file);
    return INVALID_HANDLE_VALUE;
}

template <typename Bytes>
bool read_whole(const std::filesystem::path& path, Bytes& contents, std::error_code& error, std::uintmax_t max_size) {
    contents.clear();
    std::uint64_t size = 0;
    HANDLE file = open_regular(path, size, error);
    if (file == INVALID_HANDLE_VALUE) return false;
    bool ok = true;
    if (size > max_size) {
        error = std::make_error_code(std::errc::file_too_large);
        ok = false;
    }
    if (ok) {
        // One byte more than expected shows whether the file grew past the limit meanwhile.
        contents.resize(static_cast<std::size_t>(size) + 1);
        std::size_t filled = 0;
        for (;;) {
            if (filled == contents.size()) {
                if (filled > max_size) {
                    error = std::make_error_code(std::errc::file_too_large);
                    ok = false;
                    break;
                }
                contents.resize(static_cast<std::size_t>(std::min<std::uintmax_t>(max_size + 1, filled * 2)));
            }
            const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(contents.size() - filled, 1u << 30));
            DWORD got = 0;
            if (intercept(Call::Read, error)) {
                ok = false;
                break;
            }
            if (!ReadFile(file, contents.data() + filled, chunk, &got, nullptr)) {
                set_last_error(error);
                ok = false;
                break;
            }
            if (got == 0) break;
            filled += got;
        }
        contents.resize(filled);
    }
    CloseHandle(file);
    if (!ok) {
        contents.clear();
        return false;
    }
    error.clear();
    return true;
}

bool write_all(HANDLE file, std::span<const std::uint8_t> contents, std::error_code& error) {
    std::size_t done = 0;
    while (done < contents.size()) {
        if (intercept(Call::Write, error)) return false;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(contents.size() - done, 1u << 30));
        DWORD put = 0;
        if (!WriteFile(file, contents.data() + done, chunk, &put, nullptr)) {
            set_last_error(error);
            return false;
        }
        done += put;
    }
    return true;
}

} // namespace

bool read_regular_file(const std::filesystem::path& path, std::vector<std::uint8_t>& contents, std::error_code& error,
                       std::uintmax_t max_size) {
    return read_whole(path, contents, error, max_size);
}

bool read_regular_file(const std::filesystem::path& path, std::string& contents, std::error_code& error,
                       std::uintmax_t max_size) {
    return read_whole(path, contents, error, max_size);
}

ReadOnlyFile::~ReadOnlyFile() { close(); }

bool ReadOnlyFile::open(const std::filesystem::path& path, std::error_code& error) {
    close();
    std::uint64_t size = 0;
    HANDLE file = open_regular(path, size, error);
    if (file == INVALID_HANDLE_VALUE) return false;
    handle = reinterpret_cast<std::intptr_t>(file);
    file_size = size;
    error.clear();
    return true;
}

void ReadOnlyFile::close() {
    if (handle != closed) {
        CloseHandle(reinterpret_cast<HANDLE>(handle));
        handle = closed;
    }
    file_size = 0;
}

bool ReadOnlyFile::read_at(std::uint64_t offset, void* data, std::size_t length, std::size_t& got,
                           std::error_code& error) {
    got = 0;
    if (handle == closed) {
        error = std::make_error_code(std::errc::bad_file_descriptor);
        return false;
    }
    while (got < length) {
        if (intercept(Call::Read, error)) return false;
        // The offset goes with the read; the handle is synchronous, so the call returns with the bytes.
        const std::uint64_t at = offset + got;
        OVERLAPPED position{};
        position.Offset = static_cast<DWORD>(at);
        position.OffsetHigh = static_cast<DWORD>(at >> 32);
        const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(length - got, 1u << 30));
        DWORD read = 0;
        if (!ReadFile(reinterpret_cast<HANDLE>(handle), static_cast<char*>(data) + got, wanted, &read, &position)) {
            // Past the end, a read at an offset may fail with this code rather than read nothing.
            if (GetLastError() == ERROR_HANDLE_EOF) break;
            set_last_error(error);
            return false;
        }
        if (read == 0) break;
        got += read;
    }
    error.clear();
    return true;
}

bool is_missing(const std::error_code& error) { return error == std::errc::no_such_file_or_directory; }

bool write_new_file(const std::filesystem::path& path, std::span<const std::uint8_t> contents, std::error_code& error) {
    if (intercept(Call::Create, error)) return false;
    // CREATE_NEW refuses every existing name, a link included; no other handle may share the
    // file while it is written.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        set_last_error(error);
        return false;
    }
    bool ok = write_all(file, contents, error);
    if (ok && !intercept(Call::Flush, error)) {
        ok = FlushFileBuffers(file) != 0;
        if (!ok) set_last_error(error);
    } else {
        ok = false;
    }
    if (intercept(Call::Close, error)) {
        CloseHandle(file);
        ok = false;
    } else if (!CloseHandle(file) && ok) {
        set_last_error(error);
        ok = false;
    }
    if (!ok) {
        std::error_code ignored;
        remove_file(path, ignored);
        return false;
    }
    error.clear();
    return true;
}

bool replace_file(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& error) {
    if (intercept(Call::Rename, error)) return false;
    // Write-through: the call returns once the move is on the disk. Windows offers no flush of
    // a folder, so there is no second step.
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        set_last_error(error);
        return false;
    }
    error.clear();
    return true;
}

bool remove_file(const std::filesystem::path& path, std::error_code& error) {
    if (intercept(Call::Remove, error)) return false;
    if (!DeleteFileW(path.c_str())) {
        const DWORD code = GetLastError();
        if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) {
            error = win32_error(code);
            return false;
        }
    }
    error.clear();
    return true;
}

std::string error_text(const std::error_code& error) {
    if (error.category() != std::system_category()) return error.message();
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(error.value()), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text;
    if (length > 0 && buffer != nullptr) {
        try {
            text = utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(buffer), length));
        } catch (const win32::Utf8ConversionException&) {
        }
    }
    if (buffer != nullptr) LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
        text.pop_back();
    }
    return text.empty() ? "system error " + std::to_string(error.value()) : text;
}

} // namespace platform
