// Replacement packs on the software Vulkan device: a 200-image pack preloaded and streamed, in
// bytes per second against a memcpy of the same bytes (goal: at least a quarter), and the
// display-list thread's longest texture-cache call per frame while four stream workers read,
// against the same frames with idle workers (goal: below 1.5x). Two floors of the device alone
// show what bounds the packs: creating the 200 images, and uploading them from memory in
// batches as one worker would, without files, threads or the cache.
#include <benchmark/benchmark.h>

#include "bench/ratio_reporter.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "gpu/render_worker.hpp"
#include "kiln/vulkan/vulkan_backend.hpp"
#include "shader_library/shader_library.hpp"
#include "textures/texture_cache.hpp"
#include "textures/upload_staging.hpp"

namespace {

constexpr int ImageCount = 200;
constexpr uint32_t ImageSide = 128;

// The fixture shared by all benchmarks of the packs: one device, two workers, two packs on disk
// and their images in memory. Without a Vulkan device the constructor stops early, leaving
// library, workers, paths and hashes empty, so each benchmark that needs the device tests it
// first.
struct Bench {
    std::unique_ptr<kiln::RenderInterface> renderInterface;
    std::unique_ptr<kiln::RenderDevice> device;
    std::unique_ptr<Tessera::ShaderLibrary> library;
    std::unique_ptr<Tessera::RenderWorker> direct, copy;
    std::filesystem::path preloadPack, streamPack;
    std::vector<uint64_t> hashes;
    uint64_t imageBytes = 0;  // decoded bytes of all images

    Bench() {
        // 200 images of 128 x 128 pixels with 4 bytes each make 13,107,200 bytes, or 12.5 MiB. Set
        // before the device is created, because the memcpy benchmark needs the number even when
        // there is no device.
        imageBytes = uint64_t(ImageCount) * ImageSide * ImageSide * 4;
        renderInterface = kiln::CreateVulkanInterface();
        if (renderInterface != nullptr) device = renderInterface->createDevice();
        if (device == nullptr) return;
        library = std::make_unique<Tessera::ShaderLibrary>(false, false);
        library->setupCommonShaders(renderInterface.get(), device.get());
        direct = std::make_unique<Tessera::RenderWorker>(device.get(), "Texture Direct", kiln::RenderCommandListType::DIRECT);
        copy = std::make_unique<Tessera::RenderWorker>(device.get(), "Texture Copy", kiln::RenderCommandListType::COPY);
        // The random suffix keeps two runs at the same time from writing into, or deleting, each
        // other's packs.
        const auto root = std::filesystem::temp_directory_path() / ("tessera-bench-" + std::to_string(std::random_device()()));
        preloadPack = root / "preload";
        streamPack = root / "stream";
        // Must be filled before writePack, which reads hashes[i] for the JSON. The range is
        // 0x10000 to 0x100C7.
        for (int i = 0; i < ImageCount; i++) hashes.push_back(0x10000 + uint64_t(i));
        writePack(preloadPack, "preload");
        writePack(streamPack, "stream");
    }
    ~Bench() {
        std::error_code error;
        // Both packs lie under one root, so removing the parent of one deletes both. The path is
        // empty when the constructor stopped early. The error_code form reports a failure without
        // throwing, since an exception leaving a destructor would end the program.
        if (!preloadPack.empty()) std::filesystem::remove_all(preloadPack.parent_path(), error);
        // The workers and the library were made from the device, so they go before it. The
        // interface is the first member and is therefore destroyed last, after the device.
        copy.reset();
        direct.reset();
        library.reset();
        device.reset();
    }

    // Uncompressed 32-bit DDS images, each a different pattern.
    void writePack(const std::filesystem::path& folder, const char* operation) {
        std::filesystem::create_directories(folder);
        std::string textures;
        // The fixed seed gives both packs the same image bytes, so the copy in memory taken from
        // the first pack stands for either.
        std::mt19937 random(3);
        for (int i = 0; i < ImageCount; i++) {
            // A DDS file starts with a 4-byte magic and a 124-byte header, 128 bytes together;
            // fields not set below stay zero.
            std::vector<uint8_t> file(128, 0);
            auto put = [&](size_t at, uint32_t value) { std::memcpy(file.data() + at, &value, 4); };
            std::memcpy(file.data(), "DDS ", 4);
            put(4, 124);
            put(12, ImageSide);
            put(16, ImageSide);
            put(28, 1);
            // Offset 28 holds the number of mip levels; the flags at offset 80 announce
            // uncompressed RGB with alpha. The four masks that follow put red in the lowest byte,
            // so the pixels lie in memory as R, G, B, A.
            put(80, 0x41);
            put(88, 32);
            put(92, 0xFF);
            put(96, 0xFF00);
            put(100, 0xFF0000);
            put(104, 0xFF000000);
            // Adds 65,536 bytes of pixels, which makes each file 65,664 bytes long.
            for (uint32_t t = 0; t < ImageSide * ImageSide * 4; t++) file.push_back(uint8_t(random()));
            std::ofstream(folder / ("img" + std::to_string(i) + ".dds"), std::ios::binary)
                .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
            // Sixteen hex digits and the terminating zero: 0x10003 becomes 0000000000010003.
            char hash[17];
            std::snprintf(hash, sizeof(hash), "%016llx", static_cast<unsigned long long>(hashes[i]));
            // The path is written without the .dds extension that the file on disk has. A comma
            // goes before each entry but the first, as JSON allows none after the last.
            textures += std::string(i ? "," : "") + "{\"path\": \"img" + std::to_string(i) + "\", \"hashes\": {\"tessera\": \"" +
                        hash + "\"}, \"operation\": \"" + operation + "\"}";
        }
        std::ofstream(folder / "tessera.json") << "{\"configuration\": {\"hashVersion\": 5}, \"textures\": [" << textures << "]}";
        // True only for the first pack written; the second call finds the list filled. The files
        // are kept whole, header included, because setDDS is given the complete file.
        if (images.empty()) {
            for (int i = 0; i < ImageCount; i++) {
                std::ifstream file(folder / ("img" + std::to_string(i) + ".dds"), std::ios::binary);
                images.emplace_back(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
            }
        }
    }

    // The pack's image files, in memory for the device floors.
    std::vector<std::vector<uint8_t>> images;

    // The cache gets raw pointers to the workers and the library, so it must not outlive the
    // fixture; the benchmarks hold it in a local variable. The limit of 1 GiB is far above the
    // 12.5 MiB of one pack.
    std::unique_ptr<Tessera::TextureCache> makeCache(uint32_t streamThreads) {
        auto cache = std::make_unique<Tessera::TextureCache>(direct.get(), copy.get(), streamThreads, library.get());
        cache->setMemoryLimit(uint64_t(1) << 30);
        return cache;
    }
};

// The longest display-list call over all frames: [0] idle workers, [1] streaming workers.
double longestCall[2] = {0, 0};

// Built on first use, which writes both packs to disk. The benchmarks call this before their timed
// loop begins, so the setup is not measured. It is destroyed when the program exits.
Bench& bench() {
    static Bench instance;
    return instance;
}

// The device alone: the pack's images created, and nothing else.
void BM_DeviceImageCreation(benchmark::State& state) {
    if (bench().device == nullptr) return state.SkipWithError("no Vulkan device");
    kiln::RenderTextureDesc desc;
    desc.dimension = kiln::RenderTextureDimension::TEXTURE_2D;
    desc.width = ImageSide;
    desc.height = ImageSide;
    desc.depth = 1;
    desc.mipLevels = 1;
    desc.arraySize = 1;
    desc.format = kiln::RenderFormat::R8G8B8A8_UNORM;
    std::vector<std::unique_ptr<kiln::RenderTexture>> textures(ImageCount);
    for (auto _ : state) {
        for (auto& texture : textures) texture = bench().device->createTexture(desc);
        state.PauseTiming();
        // Released while the timer is stopped. Otherwise the assignment in the next iteration
        // would destroy the old texture inside the measured time.
        for (auto& texture : textures) texture.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations() * bench().imageBytes));
}

// The device alone: the pack's files already in memory uploaded on one copy queue in the stream
// workers' batches (staged together, one submission and one wait each).
void BM_DeviceBatchedUpload(benchmark::State& state) {
    if (bench().device == nullptr) return state.SkipWithError("no Vulkan device");
    Tessera::RenderWorker worker(bench().device.get(), "Upload Floor", kiln::RenderCommandListType::COPY);
    Tessera::UploadStaging staging(bench().device.get(), Tessera::TextureStreamWorker::StagingChunkSize);
    std::vector<std::unique_ptr<Tessera::Texture>> textures;
    for (auto _ : state) {
        for (size_t first = 0; first < bench().images.size(); first += Tessera::TextureStreamWorker::MaximumBatchImages) {
            // The last batch may be shorter; min keeps it within the list.
            const size_t last = std::min(bench().images.size(), first + Tessera::TextureStreamWorker::MaximumBatchImages);
            worker.commandList->begin();
            for (size_t i = first; i < last; i++) {
                // Textures stay in the vector until the iteration ends, so they are alive while
                // the device executes the copies into them.
                textures.push_back(std::make_unique<Tessera::Texture>());
                const auto& image = bench().images[i];
                textures.back()->setDDS(bench().device.get(), worker.commandList.get(), image.data(), image.size(), staging);
            }
            worker.commandList->end();
            worker.execute();
            // The wait has to come before the staging reset: the device reads the staged bytes
            // until the submission finishes, and reuse before that would overwrite images still
            // being copied.
            worker.wait();
            staging.reset();
        }
        state.PauseTiming();
        textures.clear();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations() * bench().imageBytes));
}

void BM_MemcpyOfThePack(benchmark::State& state) {
    // Both buffers are filled on construction, so their pages are already mapped and the loop
    // measures copying, not page faults.
    std::vector<uint8_t> source(bench().imageBytes, 1), destination(bench().imageBytes);
    for (auto _ : state) {
        std::memcpy(destination.data(), source.data(), source.size());
        benchmark::DoNotOptimize(destination.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * bench().imageBytes));
}

void BM_PackPreloaded(benchmark::State& state) {
    if (bench().device == nullptr) return state.SkipWithError("no Vulkan device");
    auto cache = bench().makeCache(4);
    for (auto _ : state) {
        cache->loadReplacementDirectory({bench().preloadPack, ""});
        state.PauseTiming();
        // Clearing is not timed, but it is needed: each iteration must load the pack afresh.
        cache->clearReplacements();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations() * bench().imageBytes));
}

void BM_PackStreamed(benchmark::State& state) {
    if (bench().device == nullptr) return state.SkipWithError("no Vulkan device");
    auto cache = bench().makeCache(4);
    std::vector<uint8_t> tmem(Tessera::TMEMBytes, 0);
    // One texture for each hash in the pack is uploaded before timing starts, so that the loop
    // below has something to bind the streamed images to.
    for (uint64_t hash : bench().hashes) {
        cache->queueGPUUploadTMEM(hash, 1, tmem.data(), Tessera::TMEMBytes, 8, 8, 0, Tessera::LoadTile(), false);
    }
    cache->waitForGPUUploads();
    for (auto _ : state) {
        cache->loadReplacementDirectory({bench().streamPack, ""});
        // Every texture bound to its streamed image.
        while (true) {
            bool all = true;
            // The && stops calling useTexture after the first texture without a replacement, so an
            // unfinished round is cheap and only the last one looks up all 200.
            for (uint64_t hash : bench().hashes) all = all && cache->useTexture(hash, 1).hasReplacement;
            if (all) break;
            // Polling leaves the processor to the stream workers, at the price of noticing the end
            // about 200 microseconds late or a little more.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        state.PauseTiming();
        cache->clearReplacements();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations() * bench().imageBytes));
}

// Frames of the display-list thread: look up its textures, queue the new ones, wait for their
// upload and evict; the counter is the longest of those calls in a frame, in microseconds.
void displayListFrames(benchmark::State& state, bool streaming) {
    if (bench().device == nullptr) return state.SkipWithError("no Vulkan device");
    auto cache = bench().makeCache(4);
    std::vector<uint8_t> tmem(Tessera::TMEMBytes, 5);
    cache->loadReplacementDirectory({bench().streamPack, ""});
    std::atomic<bool> stop{false};
    // Stays without a thread in the idle case, which is why the end of the function asks joinable
    // before it joins.
    std::thread feeder;
    if (streaming) {
        // Keeps the four workers reading images for as long as the frames run.
        feeder = std::thread([&] {
            while (!stop) {
                {
                    std::lock_guard lock(cache->streamMutex);
                    // Tops the queue up by eight when fewer than eight entries are left, so it
                    // never holds more than 15 after a refill. The names step by 13: img0, img13,
                    // img26, up to img91.
                    if (cache->streamQueue.size() < 8) {
                        for (int i = 0; i < 8; i++) cache->streamQueue.push_back({0, "img" + std::to_string(i * 13 % ImageCount) + ".dds", false});
                    }
                }
                // Called after the lock is released, so a woken worker need not wait for this
                // thread to let go of the mutex.
                cache->streamChanged.notify_all();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    // New hashes count up from here. They meet neither the recurring ones from 0x800000 nor those
    // of the pack from 0x10000.
    uint64_t frame = 1, next = 0x900000;
    double longest = 0;
    std::vector<uint64_t> evicted;
    bool warm = false;
    auto runFrame = [&] {
        double frameLongest = 0;
        // Runs one call and keeps its duration if it is the longest of this frame so far. Calls
        // are timed singly because a stall in one of them would vanish in a sum or a mean.
        auto timed = [&](auto&& call) {
            const auto start = std::chrono::steady_clock::now();
            call();
            frameLongest = std::max(frameLongest, std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        };
        for (int i = 0; i < 64; i++) {
            // Each frame asks for the same 60 textures and four new ones, so after the first frame
            // there are 60 recurring lookups and four uploads to queue.
            const uint64_t hash = i < 60 ? 0x800000 + uint64_t(i) : next++;
            timed([&] {
                if (!cache->useTexture(hash, frame).found) {
                    cache->queueGPUUploadTMEM(hash, frame, tmem.data(), Tessera::TMEMBytes, 16, 16, 0, Tessera::LoadTile(), true);
                }
            });
        }
        timed([&] { cache->waitForGPUUploads(); });
        timed([&] { cache->evictTextures(frame, evicted); });
        frame++;
        if (warm) longest = std::max(longest, frameLongest);
    };
    // The first frames build the cache's buffers and descriptor sets; they are not counted.
    for (int i = 0; i < 5; i++) runFrame();
    // Set only after the five warm-up frames; from here on runFrame updates the longest time.
    warm = true;
    for (auto _ : state) runFrame();
    // The feeder uses the cache and the flag by reference, so it must be stopped and joined before
    // both go out of scope. It sees the flag after its sleep of about a millisecond.
    stop = true;
    if (feeder.joinable()) feeder.join();
    state.counters["longest_us"] = longest;
    // Kept outside the state because main compares the two runs after both have finished.
    longestCall[streaming ? 1 : 0] = longest;
}

void BM_FramesIdleWorkers(benchmark::State& state) { displayListFrames(state, false); }
void BM_FramesStreamingWorkers(benchmark::State& state) { displayListFrames(state, true); }

BENCHMARK(BM_MemcpyOfThePack)->Unit(benchmark::kMillisecond)->UseRealTime();  // same unit as the packs: ratios
// Iterations and UseRealTime become part of the reported name, as in
// BM_DeviceImageCreation/iterations:3/real_time. main looks the results up by these strings, so
// change them there too. Real time is used because much of the work happens on other threads or on
// the device.
BENCHMARK(BM_DeviceImageCreation)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_DeviceBatchedUpload)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_PackPreloaded)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_PackStreamed)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_FramesIdleWorkers)->Unit(benchmark::kMillisecond)->Iterations(60)->UseRealTime();
BENCHMARK(BM_FramesStreamingWorkers)->Unit(benchmark::kMillisecond)->Iterations(60)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    brelk::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    for (const char* name : {"BM_PackPreloaded/iterations:3/real_time", "BM_PackStreamed/iterations:3/real_time"}) {
        // The memcpy time divided by the pack's time. Both handle the same number of bytes per
        // iteration, so this is also the ratio of their speeds: 2 ms against 8 ms gives 0.25,
        // which just meets the goal. Nothing is printed if either result is missing.
        if (auto ratio = reporter.ratio("BM_MemcpyOfThePack/real_time", name)) {
            std::printf("%s: %.3f of memcpy's bytes per second (goal: at least 0.25): %s\n", name, *ratio,
                        *ratio >= 0.25 ? "met" : "not met");
        }
    }
    // What the device allows at best: a pack can go no faster than its images are made and
    // uploaded, whatever the cache does around them.
    for (const char* name : {"BM_DeviceImageCreation/iterations:3/real_time", "BM_DeviceBatchedUpload/iterations:3/real_time"}) {
        if (auto ratio = reporter.ratio("BM_MemcpyOfThePack/real_time", name)) {
            std::printf("%s (the device's floor, no files or cache): %.3f of memcpy's bytes per second%s\n", name, *ratio,
                        *ratio < 0.25 ? ": the goal is out of this device's reach" : "");
        }
    }
    // Both stay zero unless their benchmark ran, so a filtered run or a missing device prints no
    // ratio.
    if (longestCall[0] > 0 && longestCall[1] > 0) {
        const double ratio = longestCall[1] / longestCall[0];
        std::printf("longest display-list call per frame, streaming / idle workers: %.2fx (goal: below 1.5x): %s\n", ratio,
                    ratio < 1.5 ? "met" : "not met");
    }
    return 0;
}
