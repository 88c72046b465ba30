// Replacement packs: which image replaces a texture, loading and clearing the pack list, and
// writing the database of a pack opened as one folder back to it.
#include <algorithm>
#include <array>
#include <cstdio>
#include <set>
#include <sstream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "gpu/render_worker.hpp"
#include "platform/file.hpp"
#include "platform/json_file.hpp"
#include "textures/texture_cache.hpp"

namespace Tessera {

namespace {

// Matches textures with replacement images, loads and clears the list of packs, and saves the
// database of a pack opened as one folder. Loading clears the old packs, opens each path, reads
// databases and low mips, installs the new lists, waits for the requested images to stream and
// then rechecks every texture. The per-pack lists share one index, and a later pack wins over an
// earlier one. Loading and clearing run with the upload thread parked. Where locks nest,
// textureMutex is the outer one and the queue locks are taken inside it.
constexpr uint32_t LatestHashVersion = 5;
// Databases and low-mip caches larger than these are not read.
constexpr uint64_t MaximumDatabaseSize = uint64_t(64) << 20;
// The shifts make this 1 GiB, and the database limit above 64 MiB.
constexpr uint64_t MaximumLowMipCacheSize = uint64_t(1) << 30;

// The whole of a pack file, or nothing when it is absent, empty, too large or unreadable.
bool readPackFile(FileSystem& fileSystem, const std::string& path, uint64_t limit, std::vector<uint8_t>& bytes) {
    return fileSystem.read(path, limit, bytes);
}

} // namespace

// Appends at most one check, from the last pack that has a record for the texture. A filterHash of
// 0 accepts any hash. The caller must keep the map from changing meanwhile.
void TextureCache::checkReplacement(uint64_t hash, uint32_t width, uint32_t height, uint32_t tlut, const LoadTile& loadTile,
                                    const std::vector<uint8_t>& tmemBytes, bool decodeTMEM,
                                    std::vector<ReplacementResolvedPath>& checks, uint64_t filterHash) {
    const ReplacementMap& replacements = textureMap.replacementMap;
    if (replacements.resolvedPathMaps.empty()) return;
    // Older hash versions can only be computed from a whole TMEM copy of a decoded load.
    std::array<uint64_t, LatestHashVersion + 1> versionHash;
    // Versions that are not recomputed below keep the current hash. The array has six slots, so
    // versions 0 to 5 are valid indices.
    versionHash.fill(hash);
    // Without a full-sized copy rehashing is skipped, and packs with an older version are looked
    // up by the current hash.
    const bool canRehash = decodeTMEM && tmemBytes.size() == TMEMBytes;
    // The list holds each version in use once, so packs that share a version share one
    // computation. With versions 3 and 5 loaded, 3 alone is recomputed.
    for (uint32_t version : replacements.hashVersions) {
        if (canRehash && version < LatestHashVersion) {
            versionHash[version] = hashTMEM(tmemBytes.data(), loadTile, uint16_t(width), uint16_t(height), tlut, version);
        }
    }
    // The shorter length bounds the index, because adding a file can create a path map without a
    // matching version entry.
    const size_t packs = std::min(replacements.resolvedPathMaps.size(), replacements.directoryHashVersions.size());
    // Counts down without letting the unsigned index pass below zero: three packs are visited as
    // 2, 1, 0.
    for (size_t p = packs; p-- > 0;) {
        const uint32_t version = std::min(replacements.directoryHashVersions[p], LatestHashVersion);
        const uint64_t packHash = versionHash[version];
        // The filter is compared with the hash in this pack's version, because that is the key of
        // its records.
        if (filterHash != 0 && filterHash != packHash) continue;
        const auto& resolved = replacements.resolvedPathMaps[p];
        auto found = resolved.find(packHash);
        if (found == resolved.end()) continue;
        ReplacementResolvedPath check = found->second;
        // The copy gets the texture's current hash, so the check still names the right texture
        // when an older hash made the match.
        check.hash = hash;
        checks.push_back(std::move(check));
        // Stopping at the first match gives the later pack priority over the ones before it.
        return;
    }
}

// Queues a check for each live texture that has a replacement. It reads the texture map without
// locking it, so callers hold textureMutex.
void TextureCache::recheckReplacements(bool clearChecks, uint64_t filterHash) {
    {
        // Held for the whole walk because checks are appended straight to the shared queue.
        std::lock_guard lock(uploadQueueMutex);
        if (clearChecks) replacementCheckQueue.clear();
        for (size_t i = 0; i < textureMap.textures.size(); i++) {
            const Texture* texture = textureMap.textures[i];
            if (texture == nullptr) continue;
            checkReplacement(textureMap.hashes[i], texture->width, texture->height, texture->tlut, texture->loadTile,
                             texture->tmemBytes, texture->decodeTMEM, replacementCheckQueue, filterHash);
        }
    }
    uploadQueueChanged.notify_all();
}

// Parks the upload thread and then clears. Loading packs parks it already and so calls the other
// method directly.
void TextureCache::clearReplacements() {
    UploadThreadPark park(*this);
    clearReplacementsParked();
}

void TextureCache::clearReplacementsParked() {
    // Must come first: a worker still busy could add a result of the old packs after the queue
    // below is emptied.
    waitForStreamWorkers(true);
    {
        std::lock_guard lock(streamStatsMutex);
        streamLoadMicroseconds = 0;
        streamLoadCount = 0;
    }
    {
        std::lock_guard lock(uploadQueueMutex);
        // These images have not reached the loaded map, so clearing the map would not release
        // them.
        for (TextureStreamResult& result : streamResultQueue) delete result.texture;
        streamResultQueue.clear();
        // Checks of the packs that go would otherwise reach the next packs' lists.
        replacementCheckQueue.clear();
    }
    // Taken after the queue lock is released. Nesting it inside would reverse the order used by
    // recheckReplacements and could deadlock.
    std::lock_guard lock(textureMutex);
    ReplacementMap& replacements = textureMap.replacementMap;
    for (size_t i = 0; i < textureMap.replacementTextures.size(); i++) {
        // Slots without a replacement are skipped, so their version does not change needlessly.
        if (textureMap.replacementTextures[i] == nullptr) continue;
        // The arrays are parallel, so everything describing the replacement is reset together and
        // the scale returns to 1.
        textureMap.replacementTextures[i] = nullptr;
        textureMap.replacementShiftHalf[i] = false;
        textureMap.replacementReferenced[i] = false;
        textureMap.textureScales[i] = {1.0f, 1.0f};
        textureMap.replacementSizes[i] = {0.0f, 0.0f, 0.0f};
        textureMap.versions[i]++;
    }
    textureMap.globalVersion++;
    // Comes after the slots have dropped their pointers. The images move to the evicted list
    // instead of being deleted here.
    replacements.clear(textureMap.evictedTextures);
    // The pack lists go too; the database stays for the inspector.
    replacements.requestedPaths.clear();
    replacements.waitingChecks.clear();
    replacements.fileSystems.clear();
    // While this list is empty, checkReplacement returns at once and no texture matches.
    replacements.resolvedPathMaps.clear();
    replacements.directoryHashVersions.clear();
}

bool TextureCache::loadReplacementDirectory(const ReplacementDirectory& directory) {
    return loadReplacementDirectories({ReplacementDirectory{directory.path, directory.basePath}});
}

// Builds the new lists in locals and installs them near the end. A path that cannot be opened
// returns false after the old packs are gone, leaving no pack loaded. File system errors other
// than a missing path are thrown.
bool TextureCache::loadReplacementDirectories(std::vector<ReplacementDirectory> directories) {
    if (copyWorker == nullptr) return false;  // a cache without a GPU holds no packs
    // The list arrives as a copy: clearing empties the map's own list, which may be the one given.
    UploadThreadPark park(*this);
    // Runs before the lock below because it takes textureMutex itself.
    clearReplacementsParked();
    std::lock_guard lock(textureMutex);
    ReplacementMap& replacements = textureMap.replacementMap;
    replacements.directories = directories;

    std::vector<std::unique_ptr<FileSystem>> fileSystems;
    std::vector<ReplacementResolvedPathMap> resolvedPathMaps;
    std::vector<uint32_t> directoryHashVersions;
    std::vector<ReplacementPathSet> requestedPaths;
    bool singleDirectory = false;
    for (const ReplacementDirectory& directory : directories) {
        std::error_code error;
        // Does not follow links, so a link is seen as one and ends in the refusing branch. A
        // missing path ends there too, without throwing.
        const std::filesystem::file_status status = std::filesystem::symlink_status(directory.path, error);
        if (error && !platform::is_missing(error)) throw std::filesystem::filesystem_error("status", directory.path, error);
        const bool exists = !error && std::filesystem::exists(status);
        const bool isLink = std::filesystem::is_symlink(status);
        // Anything that exists and is neither a link nor a folder is tried as a zip archive.
        if (exists && !isLink && !std::filesystem::is_directory(status)) {
            std::unique_ptr<FileSystemZip> zip = FileSystemZip::create(directory.path, directory.basePath);
            if (zip == nullptr) {
                std::fprintf(stderr, "Failed to load file system as a pack for replacements.\n");
                return false;
            }
            fileSystems.push_back(std::move(zip));
        } else if (exists && !isLink && std::filesystem::is_directory(status)) {
            if (!std::filesystem::exists(directory.path)) {
                std::fprintf(stderr, "Failed to load file system as a directory for replacements.\n");
                return false;
            }
            fileSystems.push_back(std::make_unique<FileSystemDirectory>(directory.path));
            // A folder loaded on its own is the one kind of pack that can be edited and saved; a
            // zip or a longer list leaves this false.
            singleDirectory = directories.size() == 1;
        } else {
            std::fprintf(stderr, "Failed to identify what type of filesystem the path is.\n");
            return false;
        }
        // Adding one element to each list per pack keeps the index the same in all of them.
        resolvedPathMaps.emplace_back();
        directoryHashVersions.push_back(0);
        requestedPaths.emplace_back();
    }
    replacements.singleDirectory = singleDirectory;

    // One command list collects the low mips of all packs and is submitted once, after the loop.
    copyCommandList->begin();
    std::set<uint32_t> versionsInUse;
    // Keeps the upload buffers alive until the GPU has finished copying.
    std::vector<std::unique_ptr<kiln::RenderBuffer>> lowMipUploadBuffers;
    uint64_t lowMipMemory = 0;
    std::vector<uint8_t> bytes;
    for (size_t p = fileSystems.size(); p-- > 0;) {
        FileSystem& fileSystem = *fileSystems[p];
        ReplacementDatabase database;
        bool databaseRead = false;
        // A pack without a database is no error. It keeps an empty path map and can still supply
        // low mips.
        if (readPackFile(fileSystem, "tessera.json", MaximumDatabaseSize, bytes)) {
            // Wrongly typed values make from_json throw. The message is printed, databaseRead
            // stays false and loading goes on with the other packs.
            try {
                nlohmann::json document;
                std::string why;
                if (!platform::parse_json(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), document,
                                          why)) {
                    std::fprintf(stderr, "JSON parsing error: %s\n", why.c_str());
                } else {
                    from_json(document, database);
                    databaseRead = true;
                }
            } catch (const std::exception& exception) {
                std::fprintf(stderr, "JSON parsing error: %s\n", exception.what());
            }
        }
        // Hashes newer than version 5 cannot be computed here, so a database that declares 6 is
        // not resolved and its pack replaces nothing.
        if (databaseRead && database.configuration.hashVersion <= LatestHashVersion) {
            try {
                database.resolvePaths(fileSystem, uint32_t(p), resolvedPathMaps[p], requestedPaths[p]);
                // Recorded after the paths resolve, so a failure leaves the version out of the set
                // in use.
                directoryHashVersions[p] = database.configuration.hashVersion;
                versionsInUse.insert(database.configuration.hashVersion);
            } catch (const std::exception& exception) {
                std::fprintf(stderr, "JSON parsing error: %s\n", exception.what());
                directoryHashVersions[p] = 0;
            }
        }
        // Moves the database away, so this has to follow the resolving above.
        if (singleDirectory) {
            // The editable database is this pack's, or a new one when it has none it can use:
            // never the previous pack's, which a save would write into this folder.
            replacements.database = databaseRead && database.configuration.hashVersion <= LatestHashVersion
                                        ? std::move(database)
                                        : ReplacementDatabase();
        }
        if (readPackFile(fileSystem, "tessera-low-mip-cache.bin", MaximumLowMipCacheSize, bytes)) {
            // Each cache gets its own buffer, as its copy runs after the loop has moved on to
            // other packs.
            lowMipUploadBuffers.emplace_back();
            if (!loadLowMipCache(copyWorker->device, copyCommandList.get(), bytes.data(), bytes.size(), lowMipUploadBuffers.back(),
                                 replacements.lowMipMap, lowMipMemory)) {
                std::fprintf(stderr, "Failed to load low mip cache.\n");
            }
        }
    }
    copyCommandList->end();
    // Without low mips the list holds nothing needed, so the submission and the wait are skipped.
    if (!replacements.lowMipMap.empty()) {
        const kiln::RenderCommandList* lists[] = {copyCommandList.get()};
        copyWorker->commandQueue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, copyCommandFence.get());
        copyWorker->commandQueue->waitForCommandFence(copyCommandFence.get());
        // Low mips count in both totals but are not on the idle list, so eviction cannot free them
        // and they reduce the room for other images.
        replacements.usedMemory += lowMipMemory;
        replacements.cachedMemory += lowMipMemory;
    }
    // The set supplies each version once, in ascending order, which spares checkReplacement
    // repeated hashing.
    replacements.hashVersions.assign(versionsInUse.begin(), versionsInUse.end());
    // Safe to free now because any submitted copy has been waited for above.
    lowMipUploadBuffers.clear();

    // Taken before the move below, which empties the vector.
    const size_t packCount = fileSystems.size();
    replacements.fileSystems = std::move(fileSystems);
    replacements.resolvedPathMaps = std::move(resolvedPathMaps);
    replacements.directoryHashVersions = std::move(directoryHashVersions);
    replacements.requestedPaths = std::move(requestedPaths);
    // One empty group per pack, so that records can wait under their pack's index.
    replacements.waitingChecks.assign(packCount, {});

    bool queued = false;
    {
        std::lock_guard streamLock(streamMutex);
        for (size_t p = 0; p < packCount; p++) {
            // Resolving the paths filled these sets with the images to load before the first
            // recheck.
            for (const std::string& path : replacements.requestedPaths[p]) {
                streamQueue.push_back({uint32_t(p), path, true});
                queued = true;
            }
        }
    }
    if (queued) {
        streamChanged.notify_all();
        // Waits until the requested images are loaded, so the recheck below comes after them.
        // textureMutex is held meanwhile, so a worker that needed it to finish would hang here.
        waitForStreamWorkersIdle();
    }
    // Drops leftover checks and, with a filter of 0, looks at every texture again.
    recheckReplacements(true, 0);
    return true;
}

// Writes a new file first, then renames the current database to .old and the new file to the final
// name. A failure at any step returns false.
bool TextureCache::saveReplacementDatabase() {
    std::lock_guard lock(textureMutex);
    ReplacementMap& replacements = textureMap.replacementMap;
    // A zip or a list of several packs has no single folder to write to.
    if (!replacements.singleDirectory || replacements.directories.size() != 1) return false;
    const std::filesystem::path& folder = replacements.directories.front().path;
    const std::filesystem::path target = folder / "tessera.json";
    const std::filesystem::path newFile = folder / "tessera.json.new";
    const std::filesystem::path oldFile = folder / "tessera.json.old";

    std::ostringstream text;
    // The document is completed in memory before any file is touched, so a JSON failure leaves the
    // folder as it was.
    if (!replacements.saveDatabase(text)) return false;
    const std::string contents = text.str();
    auto fail = [](const std::error_code& error) {
        std::fprintf(stderr, "%s\n", platform::error_text(error).c_str());
        return false;
    };
    std::error_code error;
    // The new file reaches the disk before any rename, so a crash never leaves a short database.
    if (!platform::remove_file(newFile, error)) return fail(error);
    if (!platform::write_new_file(newFile, std::span(reinterpret_cast<const uint8_t*>(contents.data()), contents.size()),
                                  error)) {
        return fail(error);
    }
    // Looks at the name itself without following a link. On the first save the file is missing,
    // which is not treated as a failure.
    const bool targetExists = std::filesystem::exists(std::filesystem::symlink_status(target, error));
    if (error && !platform::is_missing(error)) return fail(error);
    // A missing file may have set the error, so it is emptied before the next calls report through
    // it.
    error.clear();
    if (targetExists) {
        // Makes room for the rename. After a successful save, .old holds the previous database.
        if (!platform::remove_file(oldFile, error)) return fail(error);
        if (!platform::replace_file(target, oldFile, error)) return fail(error);
    }
    if (!platform::replace_file(newFile, target, error)) {
        // Put the previous database back under its own name.
        std::error_code restoreError;
        // Uses a separate error variable so that the message reports the failed rename rather than
        // the outcome of the restore.
        if (targetExists) platform::replace_file(oldFile, target, restoreError);
        return fail(error);
    }
    return true;
}

} // namespace Tessera
