// The renderer's store of textures: TMEM loads uploaded and decoded on the GPU by the upload
// thread, the texture map with its replacement map under the texture mutex, the stream workers
// that read replacement images in the background, and the pack operations of the inspector.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "kiln/render_interface.hpp"
#include "textures/load_tile.hpp"
#include "textures/replacement_database.hpp"
#include "textures/replacement_map.hpp"
#include "textures/texture.hpp"
#include "textures/texture_map.hpp"
#include "textures/upload_staging.hpp"

namespace Tessera {

class RenderWorker;
class ShaderLibrary;
class TextureDecodeDescriptorSet;
class TextureCache;

// One queued TMEM load for the upload thread.
struct TextureUpload {
    uint64_t hash = 0;
    uint64_t creationFrame = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t tlut = 0;
    LoadTile loadTile;
    std::vector<uint8_t> tmemBytes;  // a copy of TMEM, or empty
    bool decodeTMEM = false;
};

// A background reader of replacement images with a copy queue of its own.
class TextureStreamWorker {
public:
    std::unique_ptr<RenderWorker> worker;
    TextureCache* textureCache = nullptr;
    std::unique_ptr<std::thread> thread;
    std::atomic<bool> running{false};
    // Staging of the batch in flight; reused by the next batch.
    UploadStaging staging;

    // A batch takes the worker's share of the queue, at most this many images, and is run
    // early once its staging reaches MaximumBatchBytes.
    static constexpr size_t MaximumBatchImages = 32;
    static constexpr uint64_t MaximumBatchBytes = uint64_t(64) << 20;
    static constexpr uint64_t StagingChunkSize = uint64_t(4) << 20;

    // stream_workers.cpp
    explicit TextureStreamWorker(TextureCache* textureCache);
    ~TextureStreamWorker();
    TextureStreamWorker(const TextureStreamWorker&) = delete;
    TextureStreamWorker& operator=(const TextureStreamWorker&) = delete;

private:
    void threadLoop();
};

// The low-mip cache file's fixed entry header.
struct LowMipCacheHeader {
    uint32_t magic = 0;
    uint32_t version = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t format = 0;
    uint32_t mipCount = 0;
    uint32_t pathLength = 0;
};

// The three memory figures of the replacement map.
struct ReplacementMemoryStats {
    uint64_t usedMemory = 0;
    uint64_t cachedMemory = 0;
    uint64_t memoryLimit = 0;
};

class TextureCache {
public:
    // texture_cache.cpp: construction and teardown. The default form has no GPU and no threads:
    // its texture map and queues serve code that only looks textures up or queues loads.
    TextureCache();
    TextureCache(RenderWorker* directWorker, RenderWorker* copyWorker, uint32_t streamThreadCount,
                 ShaderLibrary* shaderLibrary);
    ~TextureCache();
    TextureCache(const TextureCache&) = delete;
    TextureCache& operator=(const TextureCache&) = delete;
    // Returns once no stream worker is serving a request and none is queued; clearQueue drops
    // the queued requests first.
    void waitForStreamWorkers(bool clearQueue);

    // texture_hash.cpp: the identity of a texture loaded from TMEM (tmem is TMEMBytes long).
    static uint64_t hashTMEM(const uint8_t* tmem, const LoadTile& loadTile, uint16_t width, uint16_t height,
                             uint32_t tlut, uint32_t version);
    static constexpr uint32_t CurrentHashVersion = 5;
    // Hash of TMEM[offset, offset + length) and the range; the part past TMEM's end is left out.
    static uint64_t hashRawTMEM(const uint8_t* tmem, uint16_t offset, uint16_t length);
    // The hashes' XXH3 stripes folded with SSE2 registers or with AVX2 ones (which also note a
    // 4-bit texture's palette indices by vector lookups): the same bits either way; the default is
    // the fastest that the CPU has, and tests compare them. A choice that the CPU cannot run is
    // refused (false) and the current one kept.
    enum class HashKernels : uint32_t {
        Sse2,
        Avx2,
    };
    static bool hashKernelsSupported(HashKernels kernels);
    static bool setHashKernels(HashKernels kernels);
    static HashKernels hashKernels();

    // texture_cache.cpp: the texture map's operations under textureMutex.
    TextureUse useTexture(uint64_t hash, uint64_t frame);
    bool useTextureIndex(uint64_t hash, uint64_t frame, uint32_t& index);
    Texture* getTexture(uint32_t index);
    bool evictTextures(uint64_t frame, std::vector<uint64_t>& evictedHashes);
    void incrementLock();
    void decrementLock();
    void setMemoryLimit(uint64_t bytes);
    bool hasReplacement(uint64_t hash);

    // upload_thread.cpp: TMEM loads in, GPU textures out.
    void queueGPUUploadTMEM(uint64_t hash, uint64_t creationFrame, const uint8_t* tmem, uint32_t tmemSize, uint32_t width,
                            uint32_t height, uint32_t tlut, const LoadTile& loadTile, bool decodeTMEM);
    void waitForGPUUploads();

    // stream_workers.cpp: an image file into a new texture record, or null.
    static Texture* decodeReplacement(kiln::RenderDevice* device, kiln::RenderCommandList* commandList,
                                      const std::vector<uint8_t>& bytes, std::unique_ptr<kiln::RenderBuffer>& uploadBuffer,
                                      kiln::RenderPool* pool, std::mutex* poolMutex);
    // The same staged in a batch's staging, which the caller resets once the list has run.
    static Texture* decodeReplacement(kiln::RenderDevice* device, kiln::RenderCommandList* commandList,
                                      const std::vector<uint8_t>& bytes, UploadStaging& staging);

    // low_mip_cache.cpp: a pack's tessera-low-mip-cache.bin; true when the whole file was read.
    static bool loadLowMipCache(kiln::RenderDevice* device, kiln::RenderCommandList* commandList, const uint8_t* bytes,
                                uint64_t size, std::unique_ptr<kiln::RenderBuffer>& uploadBuffer,
                                std::unordered_map<std::string, LowMipTexture>& lowMipMap, uint64_t& memoryTotal);

    // replacement_packs.cpp: finding replacements, loading and saving packs.
    void checkReplacement(uint64_t hash, uint32_t width, uint32_t height, uint32_t tlut, const LoadTile& loadTile,
                          const std::vector<uint8_t>& tmemBytes, bool decodeTMEM,
                          std::vector<ReplacementResolvedPath>& checks, uint64_t filterHash);
    // Runs with textureMutex held by the caller.
    void recheckReplacements(bool clearChecks, uint64_t filterHash);
    void clearReplacements();
    bool loadReplacementDirectory(const ReplacementDirectory& directory);
    bool loadReplacementDirectories(std::vector<ReplacementDirectory> directories);
    bool saveReplacementDatabase();

    // replacement_editing.cpp: the inspector's edits of a pack loaded as one directory.
    bool addReplacementFromFile(uint64_t hash, const std::string& relativePath, ReplacementShift declaredShift);
    void setReplacementDefaultShift(ReplacementShift shift);
    void setReplacementDefaultOperation(ReplacementOperation operation);
    void setReplacementShift(uint64_t hash, ReplacementShift shift);
    void setReplacementOperation(uint64_t hash, ReplacementOperation operation);
    // Runs with textureMutex held by the caller.
    void updateReplacement(uint64_t hash, const ReplacementTexture& entry);
    void removeUnusedReplacements();
    uint64_t getAverageStreamLoadTime();
    ReplacementMemoryStats getReplacementMemoryStats();

    // The largest image file a pack may hand to the readers; larger ones are not read.
    static constexpr uint64_t MaximumReplacementFileSize = uint64_t(1) << 30;

    ShaderLibrary* shaderLibrary = nullptr;
    std::vector<TextureUpload> uploadQueue;
    std::vector<ReplacementResolvedPath> replacementCheckQueue;
    std::vector<TextureStreamResult> streamResultQueue;
    std::vector<std::unique_ptr<kiln::RenderBuffer>> tmemUploadBuffers;
    // Staging of the Preload and Stall images the upload thread reads in a batch.
    std::unique_ptr<UploadStaging> replacementStaging;
    std::vector<std::unique_ptr<TextureDecodeDescriptorSet>> decodeDescriptorSets;
    std::mutex uploadQueueMutex;
    std::condition_variable uploadQueueChanged;
    std::condition_variable uploadQueueFinished;
    std::unique_ptr<std::thread> uploadThread;
    std::atomic<bool> uploadThreadRunning{false};
    std::deque<TextureStreamRequest> streamQueue;
    std::mutex streamMutex;
    std::condition_variable streamChanged;
    // Notified when the last serving worker goes idle.
    std::condition_variable streamIdle;
    int32_t activeStreamWorkers = 0;
    // Set before the workers start and never changed.
    uint32_t streamWorkerCount = 0;
    std::list<std::unique_ptr<TextureStreamWorker>> streamWorkers;
    // Held by a stream worker while its batch runs on the device; taken alone.
    std::mutex streamSubmitMutex;
    std::mutex streamStatsMutex;
    uint64_t streamLoadMicroseconds = 0;
    uint64_t streamLoadCount = 0;
    TextureMap textureMap;
    std::mutex textureMutex;
    RenderWorker* directWorker = nullptr;
    RenderWorker* copyWorker = nullptr;
    std::unique_ptr<kiln::RenderCommandList> copyCommandList;
    std::unique_ptr<kiln::RenderCommandFence> copyCommandFence;
    std::unique_ptr<kiln::RenderCommandSemaphore> copySemaphore;
    std::unique_ptr<kiln::RenderPool> uploadPool;
    std::mutex uploadPoolMutex;
    int32_t lockCounter = 0;

    // Pack operations change what a batch reads without a lock (the pack lists, the loaded and
    // low-mip images, the waiting checks), so they hold the upload thread between two batches;
    // both guarded by uploadQueueMutex.
    int32_t uploadParkRequests = 0;
    bool uploadBatchRunning = false;

private:
    // upload_thread.cpp
    void uploadThreadLoop();
    // Holds the upload thread between batches for its lifetime. Taken before textureMutex.
    class UploadThreadPark {
    public:
        explicit UploadThreadPark(TextureCache& cache);
        ~UploadThreadPark();

    private:
        TextureCache& cache;
    };
    friend class TextureStreamWorker;
    // replacement_packs.cpp: clearReplacements with the upload thread already held.
    void clearReplacementsParked();
    void waitForStreamWorkersIdle();
};

} // namespace Tessera
