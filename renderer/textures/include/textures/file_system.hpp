// Read-only file systems of replacement packs: the interface, the directory and the zip archive.
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/mapped_file.hpp"

namespace Tessera {

// One position of an enumeration of a pack's files.
class FileSystemIteratorImplementation {
public:
    virtual ~FileSystemIteratorImplementation() = default;
    // The current file's path relative to the pack root; valid until the next increment.
    virtual const std::string& dereference() = 0;
    virtual void increment() = 0;
    virtual bool equals(const FileSystemIteratorImplementation& other) const = 0;
};

// A read-only file system of one pack. Paths are UTF-8 and relative to the pack root.
class FileSystem {
public:
    // Copies share their implementation: advancing one copy advances every copy.
    class Iterator {
    public:
        Iterator() = default;
        explicit Iterator(std::shared_ptr<FileSystemIteratorImplementation> implementation)
            : implementation(std::move(implementation)) {}
        const std::string& operator*() const { return implementation->dereference(); }
        const std::string* operator->() const { return &implementation->dereference(); }
        Iterator& operator++() {
            implementation->increment();
            return *this;
        }
        bool operator==(const Iterator& other) const {
            return implementation->equals(*other.implementation);
        }
        bool operator!=(const Iterator& other) const { return !(*this == other); }

    private:
        std::shared_ptr<FileSystemIteratorImplementation> implementation;
    };

    virtual ~FileSystem() = default;
    virtual Iterator begin() = 0;
    virtual Iterator end() = 0;
    // Places the file's bytes at buffer; false when the file cannot be read whole.
    virtual bool load(const std::string& path, uint8_t* buffer, uint64_t bufferSize) = 0;
    // Byte count of the file; 0 when there is no such file.
    virtual uint64_t size(const std::string& path) = 0;
    virtual bool exists(const std::string& path) = 0;
    // The canonical relative form of the path, or an empty string.
    virtual std::string makeCanonical(const std::string& path) = 0;
    // The whole file into bytes, resized to fit; false when the file is absent, empty, larger
    // than limit or cannot be read whole.
    virtual bool read(const std::string& path, uint64_t limit, std::vector<uint8_t>& bytes) {
        const uint64_t fileSize = size(path);
        if (fileSize == 0 || fileSize > limit) return false;
        bytes.resize(fileSize);
        return load(path, bytes.data(), fileSize);
    }
};

// file_system_directory.cpp: a pack that is a plain folder.
class FileSystemDirectory : public FileSystem {
public:
    explicit FileSystemDirectory(const std::filesystem::path& rootPath);
    Iterator begin() override;
    Iterator end() override;
    bool load(const std::string& path, uint8_t* buffer, uint64_t bufferSize) override;
    uint64_t size(const std::string& path) override;
    bool exists(const std::string& path) override;
    std::string makeCanonical(const std::string& path) override;
    // One resolution and one open for the whole read.
    bool read(const std::string& path, uint64_t limit, std::vector<uint8_t>& bytes) override;

private:
    // The full path of a relative pack path, or nothing when the path would leave the pack.
    bool resolveInside(const std::string& path, std::filesystem::path& resolved) const;
    // The canonical root, or null when it cannot be made; scratch holds it when it is made anew.
    const std::filesystem::path* canonicalRoot(std::filesystem::path& scratch) const;

    std::filesystem::path rootPath;
    // Made once at construction, empty when that failed (then every call makes it again).
    std::filesystem::path resolvedRoot;
    Iterator endIterator;
};

// Enumerates the regular files below a folder, depth first, in the platform's order.
class FileSystemDirectoryIterator : public FileSystemIteratorImplementation {
public:
    FileSystemDirectoryIterator() = default;
    explicit FileSystemDirectoryIterator(const std::filesystem::path& rootPath);
    const std::string& dereference() override;
    void increment() override;
    bool equals(const FileSystemIteratorImplementation& other) const override;
    // Moves forward until the current entry is a regular file, or the end.
    void skipToFile();

private:
    std::shared_ptr<std::filesystem::recursive_directory_iterator> enumeration;
    std::filesystem::path rootPath;
    // The root and the last folder met, made canonical once each rather than per entry.
    std::filesystem::path canonicalRootPath;
    std::filesystem::path lastFolder;
    std::filesystem::path lastCanonicalFolder;
    bool lastFolderValid = false;
    std::string currentPath;
    bool currentPathValid = false;
};

// The read-only mapping of a pack archive, with the messages a failed mapping reports.
class MemoryMappedFile {
public:
    bool open(const std::filesystem::path& path);
    void close() { mapping.close(); }
    const uint8_t* data() const { return mapping.data(); }
    int64_t size() const { return mapping.size(); }

private:
    platform::MappedFile mapping;
};

// file_system_zip.cpp: a pack stored as a zip archive (".tsz"), served from one mapping.
class FileSystemZip : public FileSystem {
public:
    enum class Compression : uint32_t { Stored = 0, Deflate = 1, Zstd = 2 };

    struct Entry {
        uint64_t localHeaderOffset = 0;
        uint64_t compressedSize = 0;
        uint64_t uncompressedSize = 0;
        uint32_t crc32 = 0;
        Compression compression = Compression::Stored;
    };

    // Entries larger than this are not listed: no buffer is ever sized beyond it.
    static constexpr uint64_t MaximumEntrySize = uint64_t(1) << 31;

    // Null when the archive cannot be mapped or its directory is not valid.
    static std::unique_ptr<FileSystemZip> create(const std::filesystem::path& archivePath,
                                                 const std::string& basePath);
    ~FileSystemZip() override;
    Iterator begin() override;
    Iterator end() override;
    bool load(const std::string& path, uint8_t* buffer, uint64_t bufferSize) override;
    uint64_t size(const std::string& path) override;
    bool exists(const std::string& path) override;
    std::string makeCanonical(const std::string& path) override;

    struct State {
        std::unordered_map<std::string, Entry> entries;
        Iterator endIterator;
        std::filesystem::path archivePath;
        MemoryMappedFile mappedFile;
        std::string basePath;
        bool opened = false;
    };

private:
    FileSystemZip(const std::filesystem::path& archivePath, const std::string& basePath);
    std::unique_ptr<State> state;
};

// A position in the entries of a zip file system.
class FileSystemZipIterator : public FileSystemIteratorImplementation {
public:
    using Position = std::unordered_map<std::string, FileSystemZip::Entry>::const_iterator;
    explicit FileSystemZipIterator(Position position) : position(position) {}
    const std::string& dereference() override { return position->first; }
    void increment() override { ++position; }
    bool equals(const FileSystemIteratorImplementation& other) const override;

private:
    Position position;
};

} // namespace Tessera
