// Resolution of a pack's images to the texture hashes they replace.
#include "textures/replacement_database.hpp"

#include "textures/file_system.hpp"

namespace Tessera {

namespace {

// Walks a pack's texture entries and gives each hash at most one image file. An entry with a path
// is looked up directly under the known extensions; one without is found through an index of file
// names, built at most once per call. Both routes end in the same step, which settles operation
// and shift with the pack's filters and collects the paths to preload.
const char* const imageExtensions[] = {".dds", ".png"};

std::string lowerCase(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

std::string withForwardSlashes(std::string text) {
    for (char& c : text) {
        if (c == '\\') c = '/';
    }
    return text;
}

bool endsWith(const std::string& text, const char* suffix) {
    std::string_view tail(suffix);
    // The length test comes first because the subtraction would wrap for a text shorter than the
    // suffix.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The key under which an image file name is found, or false when the name has none.
bool nameKey(ReplacementAutoPath autoPath, const std::string& fileName, std::string& key) {
    if (autoPath == ReplacementAutoPath::Rice) {
        size_t hashMark = fileName.find('#');
        size_t underscore = fileName.rfind('_');
        if (hashMark == std::string::npos || underscore == std::string::npos || underscore <= hashMark) return false;
        // The key runs from the first # to the last underscore, both left out:
        // name#AB12#3#0_all.png gives ab12#3#0.
        key = lowerCase(fileName.substr(hashMark + 1, underscore - hashMark - 1));
        return true;
    }
    // The name is cut at its first dot, so ABC.v2.png gives abc.
    key = lowerCase(fileName.substr(0, fileName.find('.')));
    return true;
}

} // namespace

std::string ReplacementDatabase::removeKnownExtension(const std::string& path) {
    std::string lower = lowerCase(path);
    for (const char* extension : imageExtensions) {
        // The 4 holds because both extensions are four characters long. The comparison ignores
        // case but the cut keeps it: Dir/A.PNG becomes Dir/A.
        if (endsWith(lower, extension)) return path.substr(0, path.size() - 4);
    }
    return path;
}

void ReplacementDatabase::resolvePaths(FileSystem& fileSystem, uint32_t directoryIndex,
                                       ReplacementResolvedPathMap& resolvedPathMap,
                                       ReplacementPathSet& preloadPaths) const {
    auto addResolvedPath = [&](uint64_t hash, const std::string& path, const ReplacementTexture& texture) {
        // The first entry to claim a hash keeps it, including one already in the map when the call
        // began. A later duplicate adds no preload path either.
        if (resolvedPathMap.find(hash) != resolvedPathMap.end()) return;
        ReplacementResolvedPath record;
        record.directoryIndex = directoryIndex;
        record.hash = hash;
        record.relativePath = path;
        // The declared values are kept beside the resolved ones so that resolveOperations and
        // resolveShifts can decide again from the start.
        record.declaredOperation = texture.operation;
        record.declaredShift = texture.shift;
        record.operation = resolveOperation(path, texture.operation);
        record.shift = resolveShift(path, texture.shift);
        if (record.operation == ReplacementOperation::Preload) preloadPaths.insert(path);
        resolvedPathMap.emplace(hash, std::move(record));
    };

    // Image files by the key their name carries; the walk of the pack is made only when an
    // entry without a path needs it.
    std::unordered_map<std::string, std::string> nameIndex;
    bool nameIndexBuilt = false;
    auto buildNameIndex = [&] {
        nameIndexBuilt = true;
        for (auto it = fileSystem.begin(), end = fileSystem.end(); it != end; ++it) {
            const std::string& path = *it;
            size_t nameStart = path.find_last_of("/\\");
            nameStart = nameStart == std::string::npos ? 0 : nameStart + 1;
            std::string fileName = path.substr(nameStart);
            size_t dot = fileName.rfind('.');
            // A name without a dot, or with nothing before its only dot, such as .png, cannot be
            // an image with a key.
            if (dot == std::string::npos || dot == 0) continue;
            std::string extension = lowerCase(fileName.substr(dot));
            if (extension != imageExtensions[0] && extension != imageExtensions[1]) continue;
            std::string key;
            if (!nameKey(configuration.autoPath, fileName, key)) continue;
            // When two files share a key, the one walked later replaces the earlier, whichever
            // extension it has.
            nameIndex[key] = withForwardSlashes(path);
        }
    };

    for (const ReplacementTexture& texture : textures) {
        if (!texture.path.empty()) {
            uint64_t hash = stringToHash(texture.hashes.tessera);
            std::string base = removeKnownExtension(withForwardSlashes(texture.path));
            // The order of the extensions is the preference: with both a.dds and a.png present, a
            // path of a.png still resolves to a.dds.
            for (const char* extension : imageExtensions) {
                std::string canonical = fileSystem.makeCanonical(base + extension);
                if (canonical.empty() || !fileSystem.exists(canonical)) continue;
                addResolvedPath(hash, withForwardSlashes(canonical), texture);
                break;
            }
        } else {
            if (!nameIndexBuilt) buildNameIndex();
            const std::string& key =
                configuration.autoPath == ReplacementAutoPath::Tessera ? texture.hashes.tessera : texture.hashes.rice;
            auto found = nameIndex.find(key);
            // An entry that no file name matches gets no record and raises no error.
            if (found != nameIndex.end()) {
                addResolvedPath(stringToHash(texture.hashes.tessera), found->second, texture);
            }
        }
    }
}

} // namespace Tessera
