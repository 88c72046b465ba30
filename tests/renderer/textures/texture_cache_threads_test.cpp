// The texture cache's threads on a device in host memory: stream workers serving the newest
// request first, failed reads, idle waits, and uploads, lookups and pack operations running
// together (the case the ThreadSanitizer build is for).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <thread>

#include "fake_render_device.hpp"
#include "gpu/render_worker.hpp"
#include "textures/texture_cache.hpp"
#include "tool_fixtures.hpp"

namespace texture_cache_threads_test {
namespace {

using Tessera::LoadTile;

// Counts itself in the device's counter for as long as it lives, so a test can tell whether
// textures were leaked or released twice. The counter is atomic because several threads create and
// destroy textures, and it is held by reference, so the device has to outlive them.
class FakeTexture : public kiln::RenderTexture {
public:
    explicit FakeTexture(std::atomic<int>& live) : live(live) { live++; }
    ~FakeTexture() override { live--; }
    std::unique_ptr<kiln::RenderTextureView> createTextureView(const kiln::RenderTextureViewDesc&) override { return nullptr; }
    void setName(const std::string&) override {}
    std::atomic<int>& live;
};

// Submissions from several threads to one queue are serialised, as the real backends do.
class SerialQueue : public kiln::RenderCommandQueue {
public:
    std::unique_ptr<kiln::RenderCommandList> createCommandList() override {
        return std::make_unique<tessera_test::FakeCommandList>();
    }
    std::unique_ptr<kiln::RenderSwapChain> createSwapChain(const kiln::RenderSwapChainDesc&) override { return nullptr; }
    void executeCommandLists(const kiln::RenderCommandList* const* lists, uint32_t count, kiln::RenderCommandSemaphore* const*,
                             uint32_t, kiln::RenderCommandSemaphore* const*, uint32_t, kiln::RenderCommandFence*) override {
        std::lock_guard lock(mutex);
        // The cast holds because createCommandList() above makes nothing but FakeCommandList. The
        // lists are run by the submitting thread inside the lock, and waitForCommandFence()
        // therefore does not wait.
        for (uint32_t i = 0; i < count; i++) static_cast<const tessera_test::FakeCommandList*>(lists[i])->run();
    }
    void waitForCommandFence(kiln::RenderCommandFence*) override {}
    std::mutex mutex;
};

class CacheDevice : public tessera_test::FakeRenderDevice {
public:
    std::unique_ptr<kiln::RenderTexture> createTexture(const kiln::RenderTextureDesc&) override {
        return std::make_unique<FakeTexture>(liveTextures);
    }
    std::unique_ptr<kiln::RenderCommandQueue> createCommandQueue(kiln::RenderCommandListType) override {
        return std::make_unique<SerialQueue>();
    }
    std::atomic<int> liveTextures{0};
};

// A pack whose reads are logged, optionally held until released.
class LoggingFileSystem : public Tessera::FileSystem {
public:
    explicit LoggingFileSystem(std::vector<uint8_t> image) : image(std::move(image)) {}
    // begin() and end() return the same default iterator, so a listing of this pack is empty; its
    // files are reached only by name.
    Iterator begin() override { return {}; }
    Iterator end() override { return {}; }
    bool load(const std::string& path, uint8_t* buffer, uint64_t bufferSize) override {
        std::unique_lock lock(mutex);
        // Logged before the wait, so that a test can see that a read has started while it is still
        // being held.
        log.push_back(path);
        // Waiting gives up the mutex, which lets reads() and release() take it in the meantime.
        released.wait(lock, [&] { return !holding; });
        // "missing" has a size and exists, and fails only here, at the read itself.
        if (path == "missing" || bufferSize != image.size()) return false;
        // brokenPNG() is as long as the image, so bufferSize fits both. The temporary it returns
        // lives until the copy is done.
        std::memcpy(buffer, path == "broken.png" ? brokenPNG().data() : image.data(), bufferSize);
        return true;
    }
    // A size of 0 is how "absent" fails earlier than "missing": load() is never called for it.
    uint64_t size(const std::string& path) override { return path == "absent" ? 0 : image.size(); }
    bool exists(const std::string&) override { return true; }
    std::string makeCanonical(const std::string& path) override { return path; }

    std::vector<uint8_t> brokenPNG() const {
        std::vector<uint8_t> broken(image.size(), 0);
        std::memcpy(broken.data(), image.data(), 8);  // the signature alone
        return broken;
    }
    // Notifies under the mutex: the cache may destroy the pack as soon as the read returns.
    void release() {
        std::lock_guard lock(mutex);
        holding = false;
        released.notify_all();
    }
    std::vector<std::string> reads() {
        std::lock_guard lock(mutex);
        return log;
    }

    std::vector<uint8_t> image;
    std::mutex mutex;
    std::condition_variable released;
    std::vector<std::string> log;
    // Guarded by the mutex in load() and release(). The tests set it to true directly, at points
    // where no read is running.
    bool holding = false;
};

std::vector<uint8_t> makePNG(const fixtures::TemporaryFolder& folder, int side) {
    const auto path = folder.path() / ("image" + std::to_string(side) + ".png");
    fixtures::run("convert -size " + std::to_string(side) + "x" + std::to_string(side) + " xc:'#804020' " +
                  fixtures::quote(path.string()));
    return fixtures::readFile(path);
}

class CacheThreads : public ::testing::Test {
protected:
    // Declared before the two workers, which are given its address, so that it is built first and
    // destroyed last.
    CacheDevice device;
    Tessera::RenderWorker direct{&device, "Texture Direct", kiln::RenderCommandListType::DIRECT};
    Tessera::RenderWorker copy{&device, "Texture Copy", kiln::RenderCommandListType::COPY};
    fixtures::TemporaryFolder folder;

    std::unique_ptr<Tessera::TextureCache> makeCache(uint32_t streamThreads) {
        return std::make_unique<Tessera::TextureCache>(&direct, &copy, streamThreads, nullptr);
    }
    // Queues requests at once, as the upload thread does within one batch.
    static void request(Tessera::TextureCache& cache, const std::vector<std::string>& paths) {
        {
            // All paths go in under one lock; otherwise a worker could take the first before the
            // later ones are queued, and the order of service would be left to chance.
            std::lock_guard lock(cache.streamMutex);
            for (const std::string& path : paths) cache.streamQueue.push_back({0, path, true});
        }
        cache.streamChanged.notify_all();
    }
};

TEST_F(CacheThreads, OneStreamWorkerServesTheNewestRequestFirst) {
    auto cache = makeCache(1);
    cache->waitForStreamWorkers(false);
    auto owned = std::make_unique<LoggingFileSystem>(makePNG(folder, 8));
    // Ownership moves to the replacement map below; this pointer stays usable for as long as the
    // map keeps the pack.
    LoggingFileSystem* pack = owned.get();
    pack->holding = true;
    {
        std::lock_guard lock(cache->textureMutex);
        cache->textureMap.replacementMap.fileSystems.push_back(std::move(owned));
    }
    request(*cache, {"first.png"});
    // Waits up to 5000 x 1 ms for the worker to enter the first read. If the other requests were
    // queued before that, first.png would no longer be the newest and would be served last.
    ASSERT_TRUE([&] {
        for (int i = 0; i < 5000 && pack->reads().empty(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return !pack->reads().empty();
    }());
    // While the worker holds the first read, two more arrive; the later one is served first.
    request(*cache, {"older.png", "newer.png"});
    pack->release();
    cache->waitForStreamWorkers(false);
    // The queue held older.png and then newer.png, and the worker takes from the end.
    EXPECT_EQ(pack->reads(), (std::vector<std::string>{"first.png", "newer.png", "older.png"}));
    std::lock_guard lock(cache->streamStatsMutex);
    EXPECT_EQ(cache->streamLoadCount, 3u);
}

TEST_F(CacheThreads, FailedReadsAreTimedButYieldNoResult) {
    auto cache = makeCache(2);
    auto owned = std::make_unique<LoggingFileSystem>(makePNG(folder, 8));
    LoggingFileSystem* pack = owned.get();
    cache->textureMap.replacementMap.fileSystems.push_back(std::move(owned));
    // The cache may already hold textures of its own, so the check below compares with this count
    // and not with 0.
    const int texturesBefore = device.liveTextures;
    request(*cache, {"broken.png", "missing", "absent", ""});
    cache->waitForStreamWorkers(false);
    EXPECT_EQ(pack->reads().size(), 2u) << "an absent file is never read; an empty path is no request";
    {
        std::lock_guard lock(cache->streamStatsMutex);
        // broken.png, missing and absent count as loads although none gave an image; the empty
        // path does not.
        EXPECT_EQ(cache->streamLoadCount, 3u);
    }
    cache->waitForGPUUploads();
    EXPECT_EQ(device.liveTextures, texturesBefore);
    EXPECT_TRUE(cache->textureMap.replacementMap.loadedTextures.empty());
    // Teardown with requests still queued drops them.
    pack->holding = true;
    request(*cache, {"a.png", "b.png", "c.png"});
    // The release needs its own thread, because cache.reset() on this one has to wait for the
    // reads being held.
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        pack->release();
    });
    cache.reset();
    release.join();
}

TEST_F(CacheThreads, UploadsLookupsAndPackOperationsRunTogether) {
    const auto image = makePNG(folder, 16);
    const auto pack = folder.path() / "pack";
    std::filesystem::create_directories(pack);
    std::vector<uint64_t> hashes;
    std::string textures;
    for (int i = 0; i < 12; i++) {
        hashes.push_back(0x1000 + i);
        fixtures::writeFile(pack / ("img" + std::to_string(i) + ".png"), image);
        static const char* operations[] = {"stream", "stall", "preload"};
        // The operations rotate with i % 3, so each of the three ways of loading gets four of the
        // twelve images.
        textures += std::string(i ? "," : "") + R"({"path": "img)" + std::to_string(i) + R"(", "hashes": {"tessera": ")" +
                    Tessera::ReplacementDatabase::hashToString(hashes.back()) + R"("}, "operation": ")" + operations[i % 3] + "\"}";
    }
    fixtures::writeFile(pack / "tessera.json", R"({"configuration": {"hashVersion": 5}, "textures": [)" + textures + "]}");

    auto cache = makeCache(3);
    cache->setMemoryLimit(3 * 16 * 64 * 16);  // a few images: eviction runs too
    std::atomic<bool> stop{false};
    std::thread displayList([&] {
        // The content does not matter: the hashes are made up above and passed in, not computed
        // from these bytes.
        std::vector<uint8_t> tmem(Tessera::TMEMBytes, 7);
        std::vector<uint64_t> evicted;
        for (uint64_t frame = 1; !stop; frame++) {
            cache->incrementLock();
            for (uint64_t hash : hashes) {
                // Nothing is found in the first frame, so all twelve are uploaded; later frames
                // upload again whatever eviction has removed.
                if (!cache->useTexture(hash, frame).found) {
                    cache->queueGPUUploadTMEM(hash, frame, tmem.data(), Tessera::TMEMBytes, 8, 8, 0, LoadTile(), true);
                }
            }
            cache->waitForGPUUploads();
            // Every seventh frame passes a number 200 ahead, for example 207 in frame 7, so that
            // textures used a moment ago look 200 frames old and eviction has work to do.
            cache->evictTextures(frame + (frame % 7 == 0 ? 200 : 0), evicted);
            cache->decrementLock();
        }
    });
    std::thread lookups([&] {
        while (!stop) {
            // The results are ignored; these calls are here to run against the uploads and pack
            // changes on the other threads.
            for (uint64_t hash : hashes) cache->hasReplacement(hash);
            cache->getReplacementMemoryStats();
            cache->getAverageStreamLoadTime();
        }
    });
    // The highest index used is round + 2 = 7, within the twelve hashes, and the image numbers run
    // from 11 down to 6.
    for (int round = 0; round < 6; round++) {
        ASSERT_TRUE(cache->loadReplacementDirectory({pack, ""}));
        cache->addReplacementFromFile(hashes[round], "img" + std::to_string(11 - round) + ".png", Tessera::ReplacementShift::None);
        cache->setReplacementShift(hashes[round + 1], Tessera::ReplacementShift::Half);
        cache->setReplacementOperation(hashes[round + 2], Tessera::ReplacementOperation::Stall);
        cache->setReplacementDefaultOperation(Tessera::ReplacementOperation::Stream);
        // Gives the other threads time to get into the new pack before it is cleared or replaced.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Odd rounds unload the pack; after even rounds the next load replaces one that is still
        // active. Round 5 is odd, so no pack is left at the end.
        if (round % 2) cache->clearReplacements();
    }
    stop = true;
    // Both threads use the cache, so they have to finish before it is destroyed.
    displayList.join();
    lookups.join();
    // Destroyed here rather than at the end of the scope, so that the count below covers the
    // cache's own textures too.
    cache.reset();
    EXPECT_EQ(device.liveTextures, 0) << "every texture released";
}

} // namespace
} // namespace texture_cache_threads_test
