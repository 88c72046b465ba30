// The file system of a pack stored as a zip archive: libzip reads the directory, the data is
// served from one read-only mapping with every range checked against the archive's size.
#include "textures/file_system.hpp"

#include <cstdio>
#include <cstring>
#include <vector>

#include <zip.h>
#include <zlib.h>
#include <zstd.h>

#include "platform/text.hpp"

namespace Tessera {

namespace {

// Serves pack files out of a zip archive after one pass over its directory. The constructor maps
// the archive, walks the central directory itself, pairs each record with libzip's entry of the
// same index and keeps the accepted ones in state->entries. libzip is then closed, so lookups and
// iteration use that table alone, while load also reads the mapping, which has to stay open as
// long as the object is used. Names in the table have forward slashes and no base path.
constexpr uint32_t LocalHeaderSignature = 0x04034B50;
constexpr uint32_t CentralHeaderSignature = 0x02014B50;
constexpr uint32_t EndOfDirectorySignature = 0x06054B50;
constexpr uint32_t Zip64LocatorSignature = 0x07064B50;
constexpr uint32_t Zip64EndOfDirectorySignature = 0x06064B50;
constexpr uint64_t LocalHeaderSize = 30;
constexpr uint64_t CentralHeaderSize = 46;
constexpr uint64_t EndOfDirectorySize = 22;

// These readers take bytes singly, so unaligned positions are fine, but they check no range: the
// caller must have shown that all the bytes are there.
uint16_t read16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t read32(const uint8_t* p) { return uint32_t(read16(p)) | (uint32_t(read16(p + 2)) << 16); }
uint64_t read64(const uint8_t* p) { return uint64_t(read32(p)) | (uint64_t(read32(p + 4)) << 32); }

// Whether [offset, offset + length) lies inside an archive of `size` bytes, without overflow.
bool fits(uint64_t offset, uint64_t length, uint64_t size) { return offset <= size && length <= size - offset; }

// What the central directory says of one entry that libzip's record does not carry.
struct DirectoryRecord {
    uint64_t localHeaderOffset = 0;
    uint64_t compressedSize = 0;
    uint64_t uncompressedSize = 0;
};

// Walks the central directory (zip64 included) for the local header offsets, in archive order.
// libzip has already accepted the archive; this walk still checks every range it reads.
bool readDirectoryRecords(const uint8_t* data, uint64_t size, std::vector<DirectoryRecord>& records) {
    if (size < EndOfDirectorySize) return false;
    // The end record may be followed by a comment of up to 0xFFFF bytes, so it can start no
    // earlier than 65557 bytes before the end of the archive.
    uint64_t lowest = size > EndOfDirectorySize + 0xFFFF ? size - EndOfDirectorySize - 0xFFFF : 0;
    uint64_t end = size - EndOfDirectorySize;
    bool found = false;
    // Searches backwards and includes lowest itself. The test comes before the decrement, so the
    // loop also ends properly when lowest is 0: an archive of exactly 22 bytes is tried once, at
    // position 0.
    for (uint64_t position = end + 1; position-- > lowest;) {
        // The signature could also occur by chance inside a comment, so the comment length
        // recorded behind it must fit in the archive too.
        if (read32(data + position) == EndOfDirectorySignature &&
            fits(position + EndOfDirectorySize, read16(data + position + 20), size)) {
            end = position;
            found = true;
            break;
        }
    }
    if (!found) return false;
    uint64_t count = read16(data + end + 10);
    uint64_t directoryOffset = read32(data + end + 16);
    // The zip64 locator is 20 bytes long and sits directly before the end record. When it is
    // there, the wider count and offset replace both of the short ones.
    if (end >= 20 && read32(data + end - 20) == Zip64LocatorSignature) {
        uint64_t zip64End = read64(data + end - 20 + 8);
        // The last field read from this record starts at 48 and is 8 bytes wide, which is where
        // the 56 comes from.
        if (!fits(zip64End, 56, size) || read32(data + zip64End) != Zip64EndOfDirectorySignature) return false;
        count = read64(data + zip64End + 32);
        directoryOffset = read64(data + zip64End + 48);
    }
    // Every central record takes at least 46 bytes, which bounds the count before reserving.
    if (!fits(directoryOffset, 0, size) || count > (size - directoryOffset) / CentralHeaderSize) return false;
    records.clear();
    records.reserve(count);
    uint64_t offset = directoryOffset;
    for (uint64_t i = 0; i < count; i++) {
        if (!fits(offset, CentralHeaderSize, size) || read32(data + offset) != CentralHeaderSignature) return false;
        const uint8_t* header = data + offset;
        uint64_t nameLength = read16(header + 28);
        uint64_t extraLength = read16(header + 30);
        uint64_t commentLength = read16(header + 32);
        // Checked before the extra field is touched; the three 16-bit lengths cannot overflow
        // their 64-bit sum.
        if (!fits(offset + CentralHeaderSize, nameLength + extraLength + commentLength, size)) return false;
        DirectoryRecord record;
        record.compressedSize = read32(header + 20);
        record.uncompressedSize = read32(header + 24);
        record.localHeaderOffset = read32(header + 42);
        // Fields that overflowed 32 bits are in the zip64 extra field, in this order.
        uint64_t* wide[3] = {&record.uncompressedSize, &record.compressedSize, &record.localHeaderOffset};
        const uint8_t* extra = header + CentralHeaderSize + nameLength;
        uint64_t extraPosition = 0;
        while (extraPosition + 4 <= extraLength) {
            uint16_t id = read16(extra + extraPosition);
            uint64_t length = read16(extra + extraPosition + 2);
            if (extraPosition + 4 + length > extraLength) return false;
            if (id == 0x0001) {
                const uint8_t* field = extra + extraPosition + 4;
                uint64_t used = 0;
                for (uint64_t* value : wide) {
                    // A value that fitted in 32 bits takes no room in the field. If the
                    // uncompressed size and the offset are both 0xFFFFFFFF but the compressed size
                    // is 1000, bytes 0 to 7 hold the uncompressed size and bytes 8 to 15 the
                    // offset.
                    if (*value != 0xFFFFFFFFu) continue;
                    if (used + 8 > length) return false;
                    *value = read64(field + used);
                    used += 8;
                }
            }
            extraPosition += 4 + length;
        }
        // Folders are recorded as well, since the position in this list has to match libzip's
        // entry index.
        records.push_back(record);
        offset += CentralHeaderSize + nameLength + extraLength + commentLength;
    }
    return true;
}

} // namespace

bool MemoryMappedFile::open(const std::filesystem::path& path) {
    if (mapping.open(path)) return true;
    switch (mapping.failedStep()) {
    case platform::MapStep::Open: {
        std::fprintf(stderr, "CreateFileW for %s failed with error %lu.\n", platform::printable_path(path).c_str(),
                     mapping.lastError());
        break;
    }
    case platform::MapStep::Size:
        std::fprintf(stderr, "GetFileSizeEx failed with error %lu.\n", mapping.lastError());
        break;
    case platform::MapStep::Mapping:
        std::fprintf(stderr, "CreateFileMappingW failed with error %lu.\n", mapping.lastError());
        break;
    // None shares this message, so every failed open prints something.
    case platform::MapStep::View:
    case platform::MapStep::None:
        std::fprintf(stderr, "MapViewOfFile failed with error %lu.\n", mapping.lastError());
        break;
    }
    return false;
}

// The constructor can only note a failure in state->opened; this turns it into a null result, so
// callers never hold a half-built file system.
std::unique_ptr<FileSystemZip> FileSystemZip::create(const std::filesystem::path& archivePath,
                                                     const std::string& basePath) {
    std::unique_ptr<FileSystemZip> fileSystem(new FileSystemZip(archivePath, basePath));
    if (!fileSystem->state->opened) return nullptr;
    return fileSystem;
}

FileSystemZip::FileSystemZip(const std::filesystem::path& archivePath, const std::string& basePath)
    : state(std::make_unique<State>()) {
    State& s = *state;
    // The added slash makes the prefix match whole folder names: base "art" becomes "art/" and
    // does not match "art2/a.dds".
    s.basePath = basePath.empty() ? std::string() : basePath + "/";
    s.archivePath = archivePath;
    if (s.mappedFile.open(archivePath)) {
        const uint8_t* data = s.mappedFile.data();
        const auto size = static_cast<uint64_t>(s.mappedFile.size());
        zip_error_t error;
        zip_error_init(&error);
        // The zero tells libzip not to free the buffer, which belongs to the mapping.
        zip_source_t* source = zip_source_buffer_create(data, size, 0, &error);
        zip_t* archive = source != nullptr ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
        // libzip takes over the source only when the open succeeds, so after a failure it must be
        // released here.
        if (archive == nullptr && source != nullptr) zip_source_free(source);
        std::vector<DirectoryRecord> records;
        // Both views of the directory must have the same number of entries, or records[i] could
        // describe another file than libzip's entry i.
        s.opened = archive != nullptr && readDirectoryRecords(data, size, records) &&
                   zip_get_num_entries(archive, 0) == static_cast<zip_int64_t>(records.size());
        for (uint64_t i = 0; s.opened && i < records.size(); i++) {
            zip_stat_t stat;
            zip_stat_init(&stat);
            // The raw flag gives the name bytes as stored, without a character set conversion. An
            // entry that cannot be described fails the whole archive instead of being skipped.
            if (zip_stat_index(archive, i, ZIP_FL_ENC_RAW, &stat) != 0 || (stat.valid & ZIP_STAT_NAME) == 0) {
                s.opened = false;
                break;
            }
            std::string name(stat.name);
            if (name.empty() || name.back() == '/') continue;  // folders are not listed
            for (char& c : name) {
                if (c == '\\') c = '/';
            }
            if (!s.basePath.empty()) {
                if (name.compare(0, s.basePath.size(), s.basePath) != 0) continue;
                name.erase(0, s.basePath.size());
            }
            // Tested again because the name has changed: a folder stored as "art\" ends in a slash
            // only after the replacement, and removing the base path can leave nothing.
            if (name.empty() || name.back() == '/') continue;
            Entry entry;
            // An entry packed with any other method is left out, so exists and size treat it as
            // missing.
            switch (stat.comp_method) {
            case ZIP_CM_STORE: entry.compression = Compression::Stored; break;
            case ZIP_CM_DEFLATE: entry.compression = Compression::Deflate; break;
            case 93: entry.compression = Compression::Zstd; break;
            default: continue;
            }
            const DirectoryRecord& record = records[i];
            entry.localHeaderOffset = record.localHeaderOffset;
            entry.compressedSize = record.compressedSize;
            entry.uncompressedSize = record.uncompressedSize;
            entry.crc32 = stat.crc;
            // Sizes are capped here, before any caller sizes a buffer from them; an entry whose
            // data cannot lie inside the archive is not listed either.
            if (entry.uncompressedSize > MaximumEntrySize || entry.compressedSize > size ||
                entry.compressedSize > UINT32_MAX ||
                entry.localHeaderOffset >= size || stat.size != entry.uncompressedSize ||
                stat.comp_size != entry.compressedSize) {
                continue;
            }
            // Of two entries that end up with the same name, the later one in the archive wins;
            // "a\b" and "a/b" count as the same.
            s.entries[name] = entry;
        }
        // Closing comes after the last stat call, and it also releases the source. The names were
        // copied into strings, so nothing in the table refers to libzip's memory.
        if (archive != nullptr) zip_discard(archive);
        zip_error_fini(&error);
    }
    // Taken after the table is complete, and also when opening failed, so end() has a valid
    // iterator to return.
    s.endIterator = Iterator(std::make_shared<FileSystemZipIterator>(s.entries.cend()));
}

FileSystemZip::~FileSystemZip() = default;

FileSystem::Iterator FileSystemZip::begin() {
    return Iterator(std::make_shared<FileSystemZipIterator>(state->entries.cbegin()));
}

FileSystem::Iterator FileSystemZip::end() { return state->endIterator; }

// The buffer may be larger than the entry, but no more than uncompressedSize bytes are written.
// When decompression fails, the buffer can already hold part of the data.
bool FileSystemZip::load(const std::string& path, uint8_t* buffer, uint64_t bufferSize) {
    auto it = state->entries.find(path);
    if (it == state->entries.end()) return false;
    const Entry& entry = it->second;
    if (bufferSize < entry.uncompressedSize) return false;

    const uint8_t* data = state->mappedFile.data();
    const auto size = static_cast<uint64_t>(state->mappedFile.size());
    if (!fits(entry.localHeaderOffset, LocalHeaderSize, size)) return false;
    const uint8_t* header = data + entry.localHeaderOffset;
    if (read32(header) != LocalHeaderSignature) return false;
    // The local header has its own name and extra lengths, which may differ from those in the
    // central directory, so the data start is worked out from here. With the header at 1000, a
    // name of 10 bytes and an extra field of 20, the data starts at 1000 + 30 + 30 = 1060.
    uint64_t nameLength = read16(header + 26);
    uint64_t extraLength = read16(header + 28);
    uint64_t dataOffset = entry.localHeaderOffset + LocalHeaderSize;
    if (!fits(dataOffset, nameLength + extraLength, size)) return false;
    dataOffset += nameLength + extraLength;
    if (!fits(dataOffset, entry.compressedSize, size)) return false;
    const uint8_t* source = data + dataOffset;

    switch (entry.compression) {
    case Compression::Stored:
        // Stored data whose two recorded sizes disagree is damaged.
        if (entry.compressedSize != entry.uncompressedSize) return false;
        // An empty entry skips the copy, since memcpy must not be given a null buffer even for
        // zero bytes.
        if (entry.uncompressedSize > 0) std::memcpy(buffer, source, entry.uncompressedSize);
        return true;
    case Compression::Deflate: {
        z_stream stream{};
        // Negative window bits select raw deflate; zip data has no zlib header or checksum, and a
        // positive value would reject it.
        if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return false;
        stream.next_in = const_cast<Bytef*>(source);
        // The constructor lists no entry with a compressed size above UINT32_MAX, so it fits
        // zlib's 32-bit counter.
        stream.avail_in = static_cast<uInt>(entry.compressedSize);
        stream.next_out = buffer;
        stream.avail_out = static_cast<uInt>(entry.uncompressedSize);
        // Input and output are both complete in memory, so one call must reach the end of the
        // stream; any result but Z_STREAM_END means failure.
        int result = inflate(&stream, Z_FINISH);
        uint64_t produced = stream.total_out;
        inflateEnd(&stream);
        // Output short of the recorded size is a failure, not a partial success.
        return result == Z_STREAM_END && produced == entry.uncompressedSize;
    }
    case Compression::Zstd: {
        size_t result = ZSTD_decompress(buffer, entry.uncompressedSize, source, entry.compressedSize);
        // The result is either a byte count or an error code in the same type, so the error test
        // comes first.
        return !ZSTD_isError(result) && result == entry.uncompressedSize;
    }
    }
    return false;
}

// Zero means either a missing or an empty entry; exists tells them apart.
uint64_t FileSystemZip::size(const std::string& path) {
    auto it = state->entries.find(path);
    return it == state->entries.end() ? 0 : it->second.uncompressedSize;
}

bool FileSystemZip::exists(const std::string& path) { return state->entries.find(path) != state->entries.end(); }

// The path comes back unchanged without a lookup, so a result does not show that the entry exists.
std::string FileSystemZip::makeCanonical(const std::string& path) { return path; }

bool FileSystemZipIterator::equals(const FileSystemIteratorImplementation& other) const {
    // An iterator of another file system's type fails the cast and compares unequal.
    auto* zipOther = dynamic_cast<const FileSystemZipIterator*>(&other);
    return zipOther != nullptr && zipOther->position == position;
}

} // namespace Tessera
