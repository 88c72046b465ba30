// Mod files from a zip archive (libzip over the open archive file) or from a folder.
#include "zirera/mods/file_handle.hpp"

#include <zip.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <system_error>

namespace zirera::mods {

namespace {

// The most the window holds. libzip's first read, the archive's end with room for the longest
// archive comment (64 KiB), fits in it, so that an archive up to this size is read whole at once.
constexpr uint64_t largest_window = 68 * 1024;
// A window up to this size (a small archive, whole) stays between reads; a larger one is let go.
constexpr uint64_t largest_kept_window = 16 * 1024;
// The longest match of deflate.
constexpr std::size_t decode_room = 258;

// libzip's read at its position: from the window, which is filled anew from that position when
// the read is not all in it; a read of a window's size or more goes to the file directly.
zip_int64_t read_archive(ZipModFileHandle& handle, char* data, uint64_t length) {
    if (handle.position >= handle.file_size || length == 0) {
        return 0;
    }
    length = std::min(length, handle.file_size - handle.position);
    std::size_t got = 0;
    std::error_code error;
    if (length >= largest_window) {
        if (!handle.file.read_at(handle.position, data, length, got, error)) {
            return -1;
        }
        handle.position += got;
        return static_cast<zip_int64_t>(got);
    }
    if (handle.position < handle.window_start || handle.position + length > handle.window_start + handle.window_length) {
        if (!handle.window) {
            handle.window_capacity = std::min(handle.file_size, largest_window);
            handle.window = std::make_unique_for_overwrite<char[]>(handle.window_capacity);
        }
        handle.window_length = 0;
        const uint64_t wanted = std::min(handle.window_capacity, handle.file_size - handle.position);
        if (!handle.file.read_at(handle.position, handle.window.get(), wanted, got, error)) {
            return -1;
        }
        handle.window_start = handle.position;
        handle.window_length = got;
        length = std::min(length, got);
    }
    std::memcpy(data, handle.window.get() + (handle.position - handle.window_start), length);
    handle.position += length;
    return static_cast<zip_int64_t>(length);
}

// libzip reads the archive through this callback, from the window or the file the handle keeps
// open (through the platform layer, so that wide paths work the same on every platform).
zip_int64_t read_stream(void* user, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    auto* handle = static_cast<ZipModFileHandle*>(user);
    switch (command) {
    case ZIP_SOURCE_OPEN:
        handle->position = 0;
        return 0;
    case ZIP_SOURCE_READ:
        return read_archive(*handle, static_cast<char*>(data), length);
    case ZIP_SOURCE_CLOSE:
        return 0;
    case ZIP_SOURCE_STAT: {
        if (length < sizeof(zip_stat_t)) {
            return -1;
        }
        auto* stat = static_cast<zip_stat_t*>(data);
        zip_stat_init(stat);
        stat->size = handle->file_size;
        stat->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
        if (length < 2 * sizeof(int)) {
            return -1;
        }
        static_cast<int*>(data)[0] = ZIP_ER_READ;
        static_cast<int*>(data)[1] = 0;
        return 2 * sizeof(int);
    case ZIP_SOURCE_SEEK: {
        zip_int64_t offset = zip_source_seek_compute_offset(handle->position, handle->file_size, data, length, nullptr);
        if (offset < 0) {
            return -1;
        }
        handle->position = static_cast<uint64_t>(offset);
        return 0;
    }
    case ZIP_SOURCE_TELL:
        return static_cast<zip_int64_t>(handle->position);
    case ZIP_SOURCE_FREE:
        return 0;
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_FREE,
                                              ZIP_SOURCE_SUPPORTS, -1);
    default:
        return -1;
    }
}

void close_archive(::zip* archive) {
    if (archive != nullptr) {
        zip_discard(archive);
    }
}

std::string size_text(uint64_t size, uint64_t limit) {
    return std::to_string(size) + " bytes, more than the " + std::to_string(limit) + " bytes allowed";
}

} // namespace

ZipModFileHandle::ZipModFileHandle(const std::filesystem::path& mod_path, ModOpenError& error) {
    std::error_code open_error;
    if (!file.open(mod_path, open_error)) {
        last_error = "the file cannot be opened";
        error = ModOpenError::FileReadError;
        return;
    }
    file_size = file.size();
    // libzip takes an empty file for an empty archive; as a mod it is no zip at all.
    if (file_size == 0) {
        last_error = "the file is empty";
        error = ModOpenError::InvalidZip;
        return;
    }
    zip_error_t zip_error;
    zip_error_init(&zip_error);
    zip_source_t* source = zip_source_function_create(read_stream, this, &zip_error);
    if (source == nullptr) {
        last_error = zip_error_strerror(&zip_error);
        zip_error_fini(&zip_error);
        error = ModOpenError::InvalidZip;
        return;
    }
    // No consistency check: it refuses archives that zip and bsdtar write when streaming.
    ::zip* opened = zip_open_from_source(source, ZIP_RDONLY, &zip_error);
    if (opened == nullptr) {
        last_error = zip_error_strerror(&zip_error);
        zip_error_fini(&zip_error);
        zip_source_free(source);
        error = ModOpenError::InvalidZip;
        return;
    }
    zip_error_fini(&zip_error);
    archive = std::unique_ptr<::zip, void (*)(::zip*)>(opened, close_archive);
    release_large_window();
    error = ModOpenError::Good;
}

ZipModFileHandle::~ZipModFileHandle() {
    archive.reset();
    file.close();
}

void ZipModFileHandle::release_large_window() {
    if (window_capacity > largest_kept_window) {
        window.reset();
        window_capacity = 0;
        window_length = 0;
    }
}

bool ZipModFileHandle::find_entry(const std::string& filepath, uint64_t& index) {
    if (!archive) {
        return false;
    }
    // No flags: the name must match byte for byte, case and folder part included.
    zip_int64_t found = zip_name_locate(archive.get(), filepath.c_str(), 0);
    if (found < 0) {
        return false;
    }
    index = static_cast<uint64_t>(found);
    return true;
}

std::vector<char> ZipModFileHandle::read_file(const std::string& filepath, bool& exists, uint64_t size_limit) {
    std::vector<char> contents = read_entry(filepath, exists, size_limit);
    release_large_window();
    return contents;
}

std::vector<char> ZipModFileHandle::read_entry(const std::string& filepath, bool& exists, uint64_t size_limit) {
    exists = false;
    last_error.clear();
    uint64_t index;
    if (!find_entry(filepath, index)) {
        return {};
    }
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive.get(), index, 0, &stat) != 0) {
        last_error = zip_strerror(archive.get());
        return {};
    }
    if (!(stat.valid & ZIP_STAT_SIZE)) {
        last_error = "the archive does not record its size";
        return {};
    }
    if (stat.size > size_limit) {
        last_error = size_text(stat.size, size_limit);
        return {};
    }
    zip_file_t* entry = zip_fopen_index(archive.get(), index, 0);
    if (entry == nullptr) {
        last_error = zip_strerror(archive.get());
        return {};
    }
    // Room past the recorded size: zlib decodes in its fast loop only while the output has room
    // for a longest match, and bytes past the size show an entry longer than recorded.
    std::vector<char> contents(static_cast<std::size_t>(stat.size) + decode_room);
    zip_uint64_t filled = 0;
    while (filled < stat.size && last_error.empty()) {
        zip_int64_t got = zip_fread(entry, contents.data() + filled, contents.size() - filled);
        if (got < 0) {
            last_error = zip_file_strerror(entry);
        } else if (got == 0) {
            last_error = "the archive holds fewer bytes than it records";
        } else {
            filled += static_cast<zip_uint64_t>(got);
        }
    }
    if (last_error.empty() && filled > stat.size) {
        last_error = "the archive holds more bytes than it records";
    }
    if (last_error.empty()) {
        // A further read must report the end; it also reports a CRC that the end did not match.
        char extra;
        const zip_int64_t got = zip_fread(entry, &extra, 1);
        if (got < 0) {
            last_error = zip_file_strerror(entry);
        } else if (got > 0) {
            last_error = "the archive holds more bytes than it records";
        }
    }
    zip_fclose(entry);
    if (!last_error.empty()) {
        return {};
    }
    contents.resize(static_cast<std::size_t>(stat.size));
    exists = true;
    return contents;
}

bool ZipModFileHandle::file_exists(const std::string& filepath) {
    uint64_t index;
    return find_entry(filepath, index);
}

LooseModFileHandle::LooseModFileHandle(const std::filesystem::path& mod_path, ModOpenError& error)
    : root_path(mod_path) {
    std::error_code ec;
    auto status = std::filesystem::status(root_path, ec);
    if (ec) {
        last_error = ec.message();
        error = ModOpenError::FileReadError;
    } else if (!std::filesystem::is_directory(status)) {
        last_error = "not a folder";
        error = ModOpenError::NotAFileOrFolder;
    } else {
        error = ModOpenError::Good;
    }
}

LooseModFileHandle::~LooseModFileHandle() = default;

bool LooseModFileHandle::resolve(const std::string& filepath, std::filesystem::path& out) const {
    std::filesystem::path relative(std::u8string(filepath.begin(), filepath.end()));
    if (relative.empty() || relative.has_root_name() || relative.has_root_directory()) {
        return false;
    }
    for (const auto& part : relative) {
        if (part == "..") {
            return false;
        }
    }
    out = root_path / relative;
    return true;
}

std::vector<char> LooseModFileHandle::read_file(const std::string& filepath, bool& exists, uint64_t size_limit) {
    exists = false;
    last_error.clear();
    std::filesystem::path full_path;
    if (!resolve(filepath, full_path)) {
        return {};
    }
    std::error_code ec;
    auto status = std::filesystem::status(full_path, ec);
    if (status.type() == std::filesystem::file_type::not_found) {
        return {};
    }
    if (ec) {
        last_error = ec.message();
        return {};
    }
    if (!std::filesystem::is_regular_file(status)) {
        last_error = std::filesystem::is_directory(status) ? "a folder, not a file" : "not a regular file";
        return {};
    }
    std::ifstream stream(full_path, std::ios::in | std::ios::binary);
    if (!stream.good()) {
        last_error = "the file cannot be opened";
        return {};
    }
    stream.seekg(0, std::ios::end);
    auto size = stream.tellg();
    stream.seekg(0, std::ios::beg);
    if (size < 0) {
        last_error = "the file's size cannot be read";
        return {};
    }
    if (static_cast<uint64_t>(size) > size_limit) {
        last_error = size_text(static_cast<uint64_t>(size), size_limit);
        return {};
    }
    std::vector<char> contents(static_cast<std::size_t>(size));
    stream.read(contents.data(), size);
    if (stream.gcount() != size) {
        last_error = "the file could not be read to its end";
        return {};
    }
    exists = true;
    return contents;
}

bool LooseModFileHandle::file_exists(const std::string& filepath) {
    std::filesystem::path full_path;
    if (!resolve(filepath, full_path)) {
        return false;
    }
    std::error_code ec;
    return std::filesystem::is_regular_file(full_path, ec);
}

} // namespace zirera::mods
