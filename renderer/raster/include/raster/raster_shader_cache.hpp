// Specialised raster pipelines built in the background: each distinct description handed over is
// built once on idle-priority compiler threads, and draws use the uber pipelines until it is stored.
#pragma once
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "raster/raster_shader.hpp"
#include "raster/raster_shader_uber.hpp"

namespace Tessera {

struct ShaderDescriptionHasher {
    size_t operator()(const ShaderDescription& desc) const { return size_t(desc.hash()); }
};

class RasterShaderCache {
public:
    // Builds the shader of one description on a compiler thread. Null, a shader without a
    // pipeline or a thrown error all mean that the description is drawn with the uber pipelines.
    using Builder = std::function<std::unique_ptr<RasterShader>(const ShaderDescription&)>;

    // The counts the application derives from the hardware thread count.
    struct ThreadCounts {
        uint32_t compilerThreads;
        uint32_t uberPipelineThreads;
    };
    static ThreadCounts threadCounts(uint32_t hardwareThreads);

    RasterShaderCache(uint32_t compilerThreadCount, uint32_t uberPipelineThreadCount);
    ~RasterShaderCache();
    RasterShaderCache(const RasterShaderCache&) = delete;
    RasterShaderCache& operator=(const RasterShaderCache&) = delete;

    // Builds a new uber shader for the device and sample count (the previous one is destroyed
    // once the new one exists), reads the raster modules on Vulkan and installs the build step
    // that makes specialised shaders from them. Called once the device exists and again after
    // every multisampling change, only while nothing waits and every compiler thread is idle.
    // Without the modules (or the Direct3D 12 libraries) specialisation is switched off.
    void setup(kiln::RenderDevice* device, kiln::RenderShaderFormat shaderFormat, const ShaderLibrary& shaderLibrary,
               const kiln::RenderMultisampling& multisampling);
    // The current uber shader; null before the first setup.
    RasterShaderUber* getUber() const { return uber.get(); }

    // Installs the build step. Only while nothing waits and every compiler thread is idle: before
    // the first submit, or after discardQueueAndWait.
    void setBuilder(Builder builder);

    // Asks for the specialised shader of a description; returns at once. Each distinct
    // description is queued once until the next reset.
    void submit(const ShaderDescription& desc);

    // The stored shader of the description, or null while none is; valid until reset or destruction.
    const RasterShader* getGPUShader(const ShaderDescription& desc) const;

    uint32_t shaderCount() const;
    // Descriptions waiting for a compiler thread.
    uint32_t queuedCount() const;

    // Drops every waiting description and returns once every compiler thread is idle, so that the
    // builds in progress are stored.
    void discardQueueAndWait();

    // Forgets every stored shader and submission.
    void reset();

    // When the raster modules cannot be read, nothing can be specialised: submissions are ignored
    // and every draw keeps the uber pipelines.
    void disableSpecialization(const std::string& reason);
    bool specializationEnabled() const { return enabled.load(std::memory_order_acquire); }

    // Descriptions whose build failed (nothing was stored for them).
    uint32_t failureCount() const { return failures.load(std::memory_order_acquire); }

    uint32_t compilerThreadCount() const { return compilerThreads; }
    uint32_t uberPipelineThreadCount() const { return uberPipelineThreads; }

private:
    struct CompilationThread {
        std::thread thread;
        std::atomic<bool> threadRunning{true};
    };

    void threadLoop(CompilationThread* self);
    void reportFailure(const ShaderDescription& desc, const std::string& what);

    const uint32_t compilerThreads;
    const uint32_t uberPipelineThreads;
    Builder builder;
    std::atomic<bool> enabled{true};
    std::atomic<uint32_t> failures{0};
    std::atomic<bool> failureReported{false};

    std::mutex submissionMutex;
    std::unordered_set<ShaderDescription, ShaderDescriptionHasher> submitted;

    mutable std::mutex descQueueMutex;
    std::deque<ShaderDescription> descQueue;
    int32_t activeThreadCount = 0;
    std::condition_variable descQueueChanged;
    std::condition_variable threadsIdle;

    mutable std::mutex shaderMapMutex;
    std::unordered_map<ShaderDescription, std::unique_ptr<RasterShader>, ShaderDescriptionHasher> shaderMap;

    std::vector<std::unique_ptr<CompilationThread>> compilationThreads;

    // What setup gives the build step; read by the compiler threads without a lock, changed only
    // while they are idle.
    kiln::RenderDevice* device = nullptr;
    kiln::RenderShaderFormat shaderFormat = kiln::RenderShaderFormat::UNKNOWN;
    kiln::RenderMultisampling multisampling;
    std::unique_ptr<ShaderCompiler> shaderCompiler;
    std::array<SpirvSpecializer, RasterModuleSlotCount> specializers;
    std::unique_ptr<RasterShaderUber> uber;
};

} // namespace Tessera
