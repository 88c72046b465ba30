// The inspector's edits of a pack loaded as one folder, and the figures it shows.
#include <algorithm>

#include "common/platform_utilities.hpp"
#include "gpu/render_worker.hpp"
#include "textures/texture_cache.hpp"

namespace Tessera {

// Applies edits to a pack opened as a single folder and reports load time and memory figures. Each
// edit parks the upload thread, takes textureMutex, changes the database, brings the resolved
// records in line with it and queues checks so that live textures pick up the result. Adding a
// file also decodes the image when it is not loaded yet and hands it over through the stream
// results. The changes stay in memory until the database is saved. Packs that are not a single
// folder are left untouched.
bool TextureCache::addReplacementFromFile(uint64_t hash, const std::string& relativePath, ReplacementShift declaredShift) {
    if (copyWorker == nullptr) return false;
    // Let the background work run dry, then hold the upload thread while the pack changes.
    waitForStreamWorkers(false);
    waitForGPUUploads();
    // Declared before the lock, so on return the mutex is released before the park ends.
    UploadThreadPark park(*this);
    std::lock_guard lock(textureMutex);
    ReplacementMap& replacements = textureMap.replacementMap;
    if (!replacements.singleDirectory || replacements.fileSystems.empty()) return false;

    // Pack paths use "/" on every platform; the inspector may hand over either separator.
    std::string path = relativePath;
    std::replace(path.begin(), path.end(), '\\', '/');
    FileSystem& fileSystem = *replacements.fileSystems[0];
    const uint64_t size = fileSystem.size(path);
    // The upper limit is tested before the buffer is allocated, so an oversized file costs no
    // memory.
    if (size == 0 || size > MaximumReplacementFileSize) return false;
    std::vector<uint8_t> bytes(size);
    if (!fileSystem.load(path, bytes.data(), size)) return false;

    // Another hash may already use this image. Decoding is then skipped and a check is enough to
    // attach it.
    Texture* existing = replacements.getFromRelativePath(0, path);
    Texture* created = nullptr;
    if (existing == nullptr) {
        // The upload buffer must outlive the GPU copy, so the fence is waited on before this block
        // ends.
        std::unique_ptr<kiln::RenderBuffer> uploadBuffer;
        copyCommandList->begin();
        created = decodeReplacement(copyWorker->device, copyCommandList.get(), bytes, uploadBuffer, nullptr, nullptr);
        // Closed before the result is tested, so a failed decode does not leave the shared list
        // open for its next user.
        copyCommandList->end();
        if (created == nullptr) return false;
        const kiln::RenderCommandList* lists[] = {copyCommandList.get()};
        copyWorker->commandQueue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, copyCommandFence.get());
        copyWorker->commandQueue->waitForCommandFence(copyCommandFence.get());
    }

    ReplacementTexture entry;
    // The entry takes the shortened path, while the record below keeps the full one, under which
    // the image is loaded and its check waits.
    entry.path = ReplacementDatabase::removeKnownExtension(path);
    entry.hashes.tessera = ReplacementDatabase::hashToString(hash);
    entry.operation = ReplacementOperation::Auto;
    entry.shift = ReplacementShift::Auto;
    replacements.database.addReplacement(entry);

    ReplacementResolvedPath record;
    record.directoryIndex = 0;
    record.hash = hash;
    record.relativePath = path;
    record.declaredOperation = ReplacementOperation::Auto;
    record.operation = replacements.database.resolveOperation(entry.path, ReplacementOperation::Auto);
    record.declaredShift = declaredShift;
    record.shift = replacements.database.resolveShift(entry.path, declaredShift);
    // Creates the map for pack 0 if there is none, since the next line indexes it.
    if (replacements.resolvedPathMaps.empty()) replacements.resolvedPathMaps.emplace_back();
    replacements.resolvedPathMaps[0][hash] = record;

    {
        // The queue lock is taken inside textureMutex, the same order as in recheckReplacements;
        // reversing it elsewhere could deadlock.
        std::lock_guard queueLock(uploadQueueMutex);
        if (existing != nullptr) {
            replacementCheckQueue.push_back(record);
        } else {
            // A new image is not in the loaded map yet, so its result is queued and the record
            // waits under its path instead of going straight to the check queue.
            streamResultQueue.push_back({created, 0, path, false});
            if (replacements.waitingChecks.empty()) replacements.waitingChecks.emplace_back();
            replacements.waitingChecks[0].emplace(path, record);
        }
    }
    uploadQueueChanged.notify_all();
    return true;
}

void TextureCache::setReplacementDefaultShift(ReplacementShift shift) {
    UploadThreadPark park(*this);
    std::lock_guard lock(textureMutex);
    ReplacementMap& replacements = textureMap.replacementMap;
    if (!replacements.singleDirectory) return;
    replacements.database.configuration.defaultShift = shift;
    // Records are resolved again before the recheck, because checks copy the resolved values out
    // of them.
    if (!replacements.resolvedPathMaps.empty()) replacements.database.resolveShifts(replacements.resolvedPathMaps[0]);
    // A filter of 0 matches every hash, as a new default can affect any texture.
    recheckReplacements(false, 0);
}

void TextureCache::setReplacementDefaultOperation(ReplacementOperation operation) {
    UploadThreadPark park(*this);
    std::lock_guard lock(textureMutex);
    ReplacementMap& replacements = textureMap.replacementMap;
    if (!replacements.singleDirectory) return;
    replacements.database.configuration.defaultOperation = operation;
    // As with the default shift, the records must hold the new operation before checks are copied
    // from them.
    if (!replacements.resolvedPathMaps.empty()) replacements.database.resolveOperations(replacements.resolvedPathMaps[0]);
    recheckReplacements(false, 0);
}

void TextureCache::setReplacementShift(uint64_t hash, ReplacementShift shift) {
    UploadThreadPark park(*this);
    std::lock_guard lock(textureMutex);
    if (!textureMap.replacementMap.singleDirectory) return;
    ReplacementTexture entry = textureMap.replacementMap.database.getReplacement(hash);
    // An empty hash text means the entry is unknown; going on would add a blank record to the
    // database.
    if (entry.hashes.tessera.empty()) return;
    entry.shift = shift;
    updateReplacement(hash, entry);
}

void TextureCache::setReplacementOperation(uint64_t hash, ReplacementOperation operation) {
    UploadThreadPark park(*this);
    std::lock_guard lock(textureMutex);
    if (!textureMap.replacementMap.singleDirectory) return;
    ReplacementTexture entry = textureMap.replacementMap.database.getReplacement(hash);
    if (entry.hashes.tessera.empty()) return;
    // The rest of the copied entry stays as it was, which matters because addReplacement
    // overwrites the whole record.
    entry.operation = operation;
    updateReplacement(hash, entry);
}

// The caller holds textureMutex, and the entry's hash text must parse to the given hash: the
// database is keyed by the text, the resolved map by the number.
void TextureCache::updateReplacement(uint64_t hash, const ReplacementTexture& entry) {
    ReplacementMap& replacements = textureMap.replacementMap;
    replacements.database.addReplacement(entry);
    if (replacements.resolvedPathMaps.empty()) return;
    auto found = replacements.resolvedPathMaps[0].find(hash);
    // An entry without a resolved image keeps its edit in the database, but there is nothing to
    // recheck.
    if (found == replacements.resolvedPathMaps[0].end()) return;
    ReplacementResolvedPath& record = found->second;
    record.declaredOperation = entry.operation;
    record.declaredShift = entry.shift;
    record.operation = replacements.database.resolveOperation(record.relativePath, entry.operation);
    record.shift = replacements.database.resolveShift(record.relativePath, entry.shift);
    recheckReplacements(false, hash);
}

void TextureCache::removeUnusedReplacements() {
    std::lock_guard lock(textureMutex);
    if (textureMap.replacementMap.singleDirectory) textureMap.replacementMap.removeUnusedEntries();
}

uint64_t TextureCache::getAverageStreamLoadTime() {
    std::lock_guard lock(streamStatsMutex);
    // Avoids dividing by zero before the first load. The division drops the remainder: 1000
    // microseconds over 3 loads gives 333.
    return streamLoadCount == 0 ? 0 : streamLoadMicroseconds / streamLoadCount;
}

ReplacementMemoryStats TextureCache::getReplacementMemoryStats() {
    std::lock_guard lock(textureMutex);
    const ReplacementMap& replacements = textureMap.replacementMap;
    // Filled by position, so the order must match the fields of the returned struct.
    return {replacements.usedMemory, replacements.cachedMemory, replacements.memoryLimit};
}

} // namespace Tessera
