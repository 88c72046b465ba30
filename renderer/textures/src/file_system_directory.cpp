// The file system of a pack that is a plain folder; no path it is given may leave the folder.
#include "textures/file_system.hpp"

#include <fstream>

#include "platform/file.hpp"
#include "platform/text.hpp"

namespace Tessera {

namespace fs = std::filesystem;

namespace {

std::string toUtf8(const fs::path& path) {
    std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// Whether `inner` (canonical) lies inside `root` (canonical), the root itself included.
bool isInside(const fs::path& inner, const fs::path& root) {
    fs::path relative = inner.lexically_relative(root);
    if (relative.empty()) return false;
    auto first = relative.begin();
    return first == relative.end() || *first != "..";
}

// Lexical test of a relative pack path: no root, no drive letter, no "..".
bool isPlainRelative(const std::string& path) {
    if (path.empty() || path.front() == '/' || path.front() == '\\') return false;
    size_t start = 0;
    while (start <= path.size()) {
        size_t stop = path.find_first_of("/\\", start);
        if (stop == std::string::npos) stop = path.size();
        std::string_view component(path.data() + start, stop - start);
        if (component == "..") return false;
        // A colon names a drive or a stream on Windows; pack paths never carry one.
        if (component.find(':') != std::string_view::npos) return false;
        start = stop + 1;
    }
    return true;
}

} // namespace

FileSystemDirectory::FileSystemDirectory(const fs::path& rootPath)
    : rootPath(rootPath), endIterator(std::make_shared<FileSystemDirectoryIterator>()) {
    std::error_code error;
    resolvedRoot = fs::weakly_canonical(rootPath, error);
    if (error) resolvedRoot.clear();
}

const fs::path* FileSystemDirectory::canonicalRoot(fs::path& scratch) const {
    if (!resolvedRoot.empty()) return &resolvedRoot;
    std::error_code error;
    scratch = fs::weakly_canonical(rootPath, error);
    return error ? nullptr : &scratch;
}

FileSystem::Iterator FileSystemDirectory::begin() {
    auto implementation = std::make_shared<FileSystemDirectoryIterator>(rootPath);
    implementation->skipToFile();
    return Iterator(implementation);
}

FileSystem::Iterator FileSystemDirectory::end() { return endIterator; }

bool FileSystemDirectory::resolveInside(const std::string& path, fs::path& resolved) const {
    if (!isPlainRelative(path)) return false;
    fs::path joined;
    try {
        joined = rootPath / fs::path(platform::utf8_to_utf16(path));
    } catch (const std::exception&) {
        return false;
    }
    // Links are followed: the entry they reach must still be inside the pack.
    std::error_code error;
    fs::path canonical = fs::canonical(joined, error);
    if (error) return false;
    fs::path scratch;
    const fs::path* root = canonicalRoot(scratch);
    if (root == nullptr || !isInside(canonical, *root)) return false;
    resolved = std::move(canonical);
    return true;
}

bool FileSystemDirectory::load(const std::string& path, uint8_t* buffer, uint64_t bufferSize) {
    fs::path resolved;
    if (!resolveInside(path, resolved)) return false;
    std::ifstream stream(resolved, std::ios::binary);
    if (!stream.is_open()) return false;
    stream.read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(bufferSize));
    // A file that gives fewer bytes than asked for is a failed load, not a partial success.
    return static_cast<uint64_t>(stream.gcount()) == bufferSize;
}

bool FileSystemDirectory::read(const std::string& path, uint64_t limit, std::vector<uint8_t>& bytes) {
    fs::path resolved;
    if (!resolveInside(path, resolved)) return false;
    std::error_code error;
    // Refuses anything but a regular file, and a file past the limit, before reading.
    if (!platform::read_regular_file(resolved, bytes, error, limit)) return false;
    return !bytes.empty();
}

uint64_t FileSystemDirectory::size(const std::string& path) {
    fs::path resolved;
    if (!resolveInside(path, resolved)) return 0;
    std::error_code error;
    uintmax_t bytes = fs::file_size(resolved, error);
    return error ? 0 : static_cast<uint64_t>(bytes);
}

bool FileSystemDirectory::exists(const std::string& path) {
    if (path.empty()) return false;
    if (!isPlainRelative(path)) return false;
    fs::path joined;
    try {
        joined = rootPath / fs::path(platform::utf8_to_utf16(path));
    } catch (const std::exception&) {
        return false;
    }
    if (!fs::exists(joined)) return false;  // raises the platform's error for failures other than a missing entry
    fs::path resolved;
    return resolveInside(path, resolved);
}

std::string FileSystemDirectory::makeCanonical(const std::string& path) {
    fs::path resolved;
    if (!resolveInside(path, resolved)) return std::string();
    fs::path scratch;
    const fs::path* root = canonicalRoot(scratch);
    if (root == nullptr) return std::string();
    fs::path relative = resolved.lexically_relative(*root);
    // The root itself, or anything that would start with "..", is no path inside the pack.
    if (relative.empty() || relative == "." || *relative.begin() == "..") return std::string();
    return toUtf8(relative.make_preferred());
}

FileSystemDirectoryIterator::FileSystemDirectoryIterator(const fs::path& rootPath)
    : enumeration(std::make_shared<fs::recursive_directory_iterator>(rootPath)), rootPath(rootPath) {
    if (*enumeration == fs::recursive_directory_iterator()) {
        enumeration.reset();
    } else {
        // Left empty when it fails: links are then not listed, and the first entry raises it.
        std::error_code error;
        canonicalRootPath = fs::weakly_canonical(rootPath, error);
        if (error) canonicalRootPath.clear();
    }
}

const std::string& FileSystemDirectoryIterator::dereference() {
    if (!currentPathValid) {
        const fs::path& entry = (*enumeration)->path();
        // The folder is made canonical, not the entry itself, so a link keeps its own name.
        if (canonicalRootPath.empty()) canonicalRootPath = fs::weakly_canonical(rootPath);
        if (!lastFolderValid || entry.parent_path() != lastFolder) {
            lastFolder = entry.parent_path();
            lastCanonicalFolder = fs::weakly_canonical(lastFolder);
            lastFolderValid = true;
        }
        currentPath = toUtf8((lastCanonicalFolder / entry.filename()).lexically_relative(canonicalRootPath).make_preferred());
        currentPathValid = true;
    }
    return currentPath;
}

void FileSystemDirectoryIterator::increment() {
    currentPathValid = false;
    if (!enumeration) return;
    ++*enumeration;  // raises the platform's error when the walk fails
    if (*enumeration == fs::recursive_directory_iterator()) {
        enumeration.reset();
        return;
    }
    skipToFile();
}

void FileSystemDirectoryIterator::skipToFile() {
    while (enumeration) {
        const fs::directory_entry& entry = **enumeration;
        std::error_code error;
        fs::file_status status = entry.status(error);
        if (error && error != std::errc::no_such_file_or_directory) {
            throw fs::filesystem_error("directory_entry::status", entry.path(), error);
        }
        bool reportable = !error && fs::is_regular_file(status);
        if (reportable && entry.is_symlink()) {
            // A link is listed only when the file it reaches is inside the pack.
            fs::path target = fs::canonical(entry.path(), error);
            reportable = !error && isInside(target, canonicalRootPath);
        }
        if (reportable) return;
        ++*enumeration;
        if (*enumeration == fs::recursive_directory_iterator()) enumeration.reset();
    }
}

bool FileSystemDirectoryIterator::equals(const FileSystemIteratorImplementation& other) const {
    auto* directoryOther = dynamic_cast<const FileSystemDirectoryIterator*>(&other);
    return directoryOther != nullptr && directoryOther->enumeration == enumeration;
}

} // namespace Tessera
