// The raster shader cache: submission, the compiler threads and the stored shaders.
#include "raster/raster_shader_cache.hpp"

#include <cinttypes>
#include <cstdio>
#include <exception>

#include "common/platform_utilities.hpp"

namespace Tessera {

// Builds specialized raster shaders on idle-priority threads and hands them out once they are
// ready. A new description passes from submit through the queue to threadLoop, which runs the
// builder and stores the result in the map that getGPUShader reads. A lookup gives null while a
// shader is pending and after its build failed. The submitted set, the queue and the map each have
// their own mutex, and no method here holds two of them at once. The builder is read without a
// lock, so setup and setBuilder need the threads to have no work.
RasterShaderCache::ThreadCounts RasterShaderCache::threadCounts(uint32_t hardwareThreads) {
    // The standard library may report 0 hardware threads when it cannot tell; that counts as 1.
    const uint32_t threads = hardwareThreads < 1 ? 1 : hardwareThreads;
    // 8 threads give {4, 6}, 4 give {2, 2} and 3 give {1, 1}. Testing for fewer than 4 also keeps
    // the unsigned threads - 2 from wrapping when there is 1.
    return {threads > 1 ? threads / 2 : 1, threads < 4 ? 1 : threads - 2};
}

RasterShaderCache::RasterShaderCache(uint32_t compilerThreadCount, uint32_t uberPipelineThreadCount)
    : compilerThreads(compilerThreadCount), uberPipelineThreads(uberPipelineThreadCount) {
    // Set before any thread starts: each one counts as busy until threadLoop first takes it off.
    activeThreadCount = int32_t(compilerThreads);
    compilationThreads.reserve(compilerThreads);
    for (uint32_t k = 0; k < compilerThreads; k++) {
        auto record = std::make_unique<CompilationThread>();
        // The record lives on the heap, so this pointer stays good when its owner moves into the
        // vector.
        CompilationThread* self = record.get();
        record->thread = std::thread([this, self] { threadLoop(self); });
        compilationThreads.push_back(std::move(record));
    }
}

RasterShaderCache::~RasterShaderCache() {
    // One by one in creation order; the threads not yet told to stop keep serving the queue.
    for (std::unique_ptr<CompilationThread>& record : compilationThreads) {
        {
            // Changing the flag under the queue mutex keeps the wake-up from falling between a
            // thread's check of its wait condition and its sleep.
            std::lock_guard<std::mutex> lock(descQueueMutex);
            record->threadRunning.store(false, std::memory_order_release);
        }
        // All threads share this condition, so waking just one could miss the thread being
        // stopped.
        descQueueChanged.notify_all();
        record->thread.join();
        record.reset();
    }
    compilationThreads.clear();
    // Then the compiler, the stored shaders, the modules and the uber shader, in that order.
    shaderCompiler.reset();
    {
        std::lock_guard<std::mutex> lock(shaderMapMutex);
        shaderMap.clear();
    }
    for (size_t slot = specializers.size(); slot-- > 0;) specializers[slot] = SpirvSpecializer();
    uber.reset();
}

void RasterShaderCache::setup(kiln::RenderDevice* newDevice, kiln::RenderShaderFormat format, const ShaderLibrary& shaderLibrary,
                              const kiln::RenderMultisampling& newMultisampling) {
    device = newDevice;
    shaderFormat = format;
    multisampling = newMultisampling;
    std::unique_ptr<RasterShaderUber> built = RasterShaderUber::create(device, format, multisampling, shaderLibrary, uberPipelineThreads);
    uber = std::move(built); // the previous one waits for its threads as it goes

    bool usable = false;
    if (format == kiln::RenderShaderFormat::SPIRV) {
        usable = true;
        for (uint32_t slot = 0; slot < RasterModuleSlotCount; slot++) {
            specializers[slot] = SpirvSpecializer();
            const RasterBlob module = rasterModule(slot);
            // A slot without a module stays empty and is no failure; only a module that is present
            // and does not parse is.
            if (module && !specializers[slot].parse(module.data, module.size)) usable = false;
        }
    } else if (format == kiln::RenderShaderFormat::DXIL) {
        if (shaderCompiler == nullptr) shaderCompiler = std::make_unique<ShaderCompiler>();
        usable = shaderCompiler->valid() && rasterVertexLibrary() && rasterPixelLibrary(false) && rasterPixelLibrary(true);
    }
    if (!usable) {
        disableSpecialization(format == kiln::RenderShaderFormat::SPIRV ? "the raster modules could not be read"
                                                                        : "the raster shaders cannot be compiled");
        builder = nullptr;
        return;
    }
    // The builder keeps this bare pointer into the uber shader, so it has to be replaced whenever
    // the uber shader is.
    const kiln::RenderPipelineLayout* layout = uber->layout();
    builder = [this, layout](const ShaderDescription& desc) {
        return RasterShader::build(device, desc, layout, shaderFormat, multisampling, shaderCompiler.get(), specializers.data());
    };
}

void RasterShaderCache::setBuilder(Builder newBuilder) { builder = std::move(newBuilder); }

// Runs one description per pass. A thread told to stop while the queue still holds work takes one
// more description before it leaves.
void RasterShaderCache::threadLoop(CompilationThread* self) {
    Thread::setCurrentThreadName("Tessera Shader");
    Thread::setCurrentThreadPriority(Thread::Priority::Idle);
    while (self->threadRunning.load(std::memory_order_acquire)) {
        std::unique_lock<std::mutex> lock(descQueueMutex);
        // A thread counts as idle only while it waits here, so zero means that no build is
        // running.
        if (--activeThreadCount <= 0) threadsIdle.notify_all();
        descQueueChanged.wait(lock, [&] { return !self->threadRunning.load(std::memory_order_acquire) || !descQueue.empty(); });
        activeThreadCount++;
        if (descQueue.empty()) continue; // woken to stop
        // Copied, since pop_front destroys the queued element and the build runs after the lock is
        // released.
        const ShaderDescription desc = descQueue.front();
        descQueue.pop_front();
        lock.unlock();

        std::unique_ptr<RasterShader> shader;
        std::string failure;
        // An exception that escaped a std::thread would end the program, so it becomes a reported
        // failure.
        try {
            if (builder) shader = builder(desc);
            if (shader == nullptr) failure = "no shader was built";
            else if (shader->pipeline == nullptr) failure = "the device created no pipeline";
        } catch (const std::exception& error) {
            failure = error.what();
        } catch (...) {
            failure = "unknown error";
        }
        if (!failure.empty()) {
            reportFailure(desc, failure);
            continue;
        }
        // Declared outside the locked block so that a shader built earlier for the same
        // description is destroyed after the map is unlocked.
        std::unique_ptr<RasterShader> replaced;
        {
            std::lock_guard<std::mutex> mapLock(shaderMapMutex);
            std::unique_ptr<RasterShader>& slot = shaderMap[desc];
            replaced = std::move(slot);
            slot = std::move(shader);
        }
    }
    // Leaving for good: no longer counted as busy.
    std::lock_guard<std::mutex> lock(descQueueMutex);
    if (--activeThreadCount <= 0) threadsIdle.notify_all();
}

// Counts each failure but prints just the first. The description stays in the submitted set, so it
// is not tried again until reset.
void RasterShaderCache::reportFailure(const ShaderDescription& desc, const std::string& what) {
    failures.fetch_add(1, std::memory_order_acq_rel);
    if (failureReported.exchange(true, std::memory_order_acq_rel)) return;
    std::fprintf(stderr,
                 "Specialized shader for combiner %08" PRIX32 "%08" PRIX32 ", other mode %08" PRIX32 "%08" PRIX32
                 ", flags %08" PRIX32 " failed (%s); such draws keep the ubershaders.\n",
                 desc.ccL, desc.ccH, desc.omH, desc.omL, desc.flags, what.c_str());
}

void RasterShaderCache::submit(const ShaderDescription& desc) {
    if (!specializationEnabled()) return;
    {
        std::lock_guard<std::mutex> lock(submissionMutex);
        if (!submitted.insert(desc).second) return;
    }
    {
        std::lock_guard<std::mutex> lock(descQueueMutex);
        descQueue.push_back(desc);
    }
    descQueueChanged.notify_all();
}

// The map keeps ownership: the pointer ends with reset, or when a second build of the same
// description replaces the shader.
const RasterShader* RasterShaderCache::getGPUShader(const ShaderDescription& desc) const {
    std::lock_guard<std::mutex> lock(shaderMapMutex);
    auto found = shaderMap.find(desc);
    return found == shaderMap.end() ? nullptr : found->second.get();
}

uint32_t RasterShaderCache::shaderCount() const {
    std::lock_guard<std::mutex> lock(shaderMapMutex);
    return uint32_t(shaderMap.size());
}

uint32_t RasterShaderCache::queuedCount() const {
    std::lock_guard<std::mutex> lock(descQueueMutex);
    return uint32_t(descQueue.size());
}

// Drops what is waiting and lets running builds finish. Dropped descriptions still count as
// submitted, so submit refuses them until reset.
void RasterShaderCache::discardQueueAndWait() {
    std::unique_lock<std::mutex> lock(descQueueMutex);
    descQueue.clear();
    threadsIdle.wait(lock, [&] { return activeThreadCount <= 0; });
}

// Call discardQueueAndWait first, or a build still running can store its shader after the map was
// cleared.
void RasterShaderCache::reset() {
    {
        std::lock_guard<std::mutex> lock(shaderMapMutex);
        shaderMap.clear();
    }
    std::lock_guard<std::mutex> lock(submissionMutex);
    submitted.clear();
}

void RasterShaderCache::disableSpecialization(const std::string& reason) {
    // The exchange lets only the call that really turns specialization off print the message.
    if (enabled.exchange(false, std::memory_order_acq_rel)) {
        std::fprintf(stderr, "Specialized shaders are off (%s); every draw uses the ubershaders.\n", reason.c_str());
    }
}

} // namespace Tessera
