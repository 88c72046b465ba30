// Run-time state of texture replacement: loaded packs, loaded images with their reference counts,
// the idle list and the memory figures that drive eviction.
#pragma once
#include <cstdint>
#include <filesystem>
#include <list>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <unordered_map>
#include <vector>

#include "textures/file_system.hpp"
#include "textures/replacement_database.hpp"
#include "textures/texture.hpp"

namespace Tessera {

struct LoadedReplacement {
    uint32_t directoryIndex = 0;
    std::string relativePath;
    Texture* texture = nullptr;  // owned by the replacement map
    int32_t references = 0;
    std::list<Texture*>::iterator idlePosition;
};

struct LowMipTexture {
    Texture* texture = nullptr;  // owned by the replacement map
    bool transitioned = false;
};

// An entry of the pack list: a folder or a zip archive, and the base path inside an archive.
struct ReplacementDirectory {
    std::filesystem::path path;     // a folder or a zip archive
    std::string basePath;          // the pack root inside an archive; empty for its root
};

// Every operation runs with the texture cache's texture mutex held.
class ReplacementMap {
public:
    ReplacementMap();
    ~ReplacementMap();
    ReplacementMap(const ReplacementMap&) = delete;
    ReplacementMap& operator=(const ReplacementMap&) = delete;

    static uint64_t replacementKey(uint32_t directoryIndex, const std::string& relativePath);
    // Enters a newly loaded image. When the image is already loaded the earlier texture stays and
    // the new one is handed out by the next evict or clear; the result is then false.
    bool addLoadedTexture(Texture* texture, uint32_t directoryIndex, const std::string& relativePath, bool evictable);
    Texture* getFromRelativePath(uint32_t directoryIndex, const std::string& relativePath) const;
    void addReference(Texture* texture);
    void removeReference(Texture* texture);
    // Releases idle images, longest idle first, while cachedMemory exceeds memoryLimit.
    void evict(std::vector<Texture*>& evicted);
    void clear(std::vector<Texture*>& released);
    bool saveDatabase(std::ostream& stream);
    void removeUnusedEntries();

    std::unordered_map<uint64_t, LoadedReplacement> loadedTextures;
    std::unordered_map<Texture*, uint64_t> evictableTextures;  // texture -> its key in loadedTextures
    std::list<Texture*> idleTextures;
    std::vector<uint32_t> hashVersions;
    std::unordered_map<std::string, LowMipTexture> lowMipMap;
    std::vector<std::unique_ptr<FileSystem>> fileSystems;
    std::vector<ReplacementResolvedPathMap> resolvedPathMaps;
    std::vector<uint32_t> directoryHashVersions;
    std::vector<ReplacementPathSet> requestedPaths;
    std::vector<std::unordered_multimap<std::string, ReplacementResolvedPath>> waitingChecks;
    std::vector<ReplacementDirectory> directories;
    uint64_t usedMemory = 0;
    uint64_t cachedMemory = 0;
    uint64_t memoryLimit = 0;
    ReplacementDatabase database;
    bool singleDirectory = false;

private:
    // Images that lost a race for an already loaded path, waiting to be handed out.
    std::vector<Texture*> displacedTextures;
};

} // namespace Tessera
