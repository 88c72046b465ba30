// POSIX file operations of the safe write and the readers: O_NONBLOCK reads checked with fstat,
// pread at offsets, O_EXCL creation, rename followed by a flush of the folder.
#include "platform/file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/file_faults.hpp"

namespace platform {
namespace {

using file_faults::Call;
using file_faults::intercept;

void set_errno(std::error_code& error) { error.assign(errno, std::generic_category()); }

// Opens an existing regular file for reading and measures it; any other kind of entry is
// refused without blocking. Returns the descriptor, or -1 with `error` set.
int open_regular(const std::filesystem::path& path, std::uint64_t& size, std::error_code& error) {
    // Non-blocking, so that opening a pipe returns at once; fstat then refuses it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        set_errno(error);
        return -1;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        set_errno(error);
    } else if (S_ISDIR(status.st_mode)) {
        error = std::make_error_code(std::errc::is_a_directory);
    } else if (!S_ISREG(status.st_mode)) {
        error = make_error_code(file_error::not_a_regular_file);
    } else {
        size = static_cast<std::uint64_t>(status.st_size);
        return fd;
    }
    ::close(fd);
    return -1;
}

template <typename Bytes>
bool read_whole(const std::filesystem::path& path, Bytes& contents, std::error_code& error, std::uintmax_t max_size) {
    contents.clear();
    std::uint64_t size = 0;
    const int fd = open_regular(path, size, error);
    if (fd < 0) return false;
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
            if (intercept(Call::Read, error)) {
                ok = false;
                break;
            }
            ssize_t got = ::read(fd, contents.data() + filled, contents.size() - filled);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) {
                set_errno(error);
                ok = false;
                break;
            }
            if (got == 0) break;
            filled += static_cast<std::size_t>(got);
        }
        contents.resize(filled);
    }
    ::close(fd);
    if (!ok) {
        contents.clear();
        return false;
    }
    error.clear();
    return true;
}

bool write_all(int fd, std::span<const std::uint8_t> contents, std::error_code& error) {
    std::size_t done = 0;
    while (done < contents.size()) {
        if (intercept(Call::Write, error)) return false;
        ssize_t put = ::write(fd, contents.data() + done, contents.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) {
            set_errno(error);
            return false;
        }
        done += static_cast<std::size_t>(put);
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
    const int fd = open_regular(path, size, error);
    if (fd < 0) return false;
    handle = fd;
    file_size = size;
    error.clear();
    return true;
}

void ReadOnlyFile::close() {
    if (handle != closed) {
        ::close(static_cast<int>(handle));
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
        const ssize_t read = ::pread(static_cast<int>(handle), static_cast<char*>(data) + got, length - got,
                                     static_cast<off_t>(offset + got));
        if (read < 0 && errno == EINTR) continue;
        if (read < 0) {
            set_errno(error);
            return false;
        }
        if (read == 0) break;
        got += static_cast<std::size_t>(read);
    }
    error.clear();
    return true;
}

bool is_missing(const std::error_code& error) { return error == std::errc::no_such_file_or_directory; }

bool write_new_file(const std::filesystem::path& path, std::span<const std::uint8_t> contents, std::error_code& error) {
    if (intercept(Call::Create, error)) return false;
    // O_EXCL refuses every existing name, a dangling link included, and never follows one.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        set_errno(error);
        return false;
    }
    bool ok = write_all(fd, contents, error);
    if (ok && !intercept(Call::Flush, error)) {
        ok = ::fsync(fd) == 0;
        if (!ok) set_errno(error);
    } else {
        ok = false;
    }
    // A failed close can mean lost data (network file systems report late write errors there).
    if (intercept(Call::Close, error)) {
        ::close(fd);
        ok = false;
    } else if (::close(fd) != 0 && ok) {
        set_errno(error);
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
    if (std::rename(from.c_str(), to.c_str()) != 0) {
        set_errno(error);
        return false;
    }
    // The rename lasts only once the folder itself is on the disk.
    const std::filesystem::path folder = to.parent_path();
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        set_errno(error);
        return false;
    }
    bool ok = !intercept(Call::FolderFlush, error);
    if (ok && ::fsync(fd) != 0) {
        // Some file systems cannot flush a folder at all; there is nothing more to do there.
        ok = errno == EINVAL || errno == ENOTSUP;
        if (!ok) set_errno(error);
    }
    ::close(fd);
    if (ok) error.clear();
    return ok;
}

bool remove_file(const std::filesystem::path& path, std::error_code& error) {
    if (intercept(Call::Remove, error)) return false;
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        set_errno(error);
        return false;
    }
    error.clear();
    return true;
}

std::string error_text(const std::error_code& error) { return error.message(); }

} // namespace platform
