// The one record through which the application thread, the workload thread and the present
// thread exchange configuration, swap-chain facts, the render targets they both draw to and the
// count of interpolated frames. Fields are read and written directly, under the mutex named
// beside them; the few operations below are short locked steps that several users share.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "framebuffers/framebuffer_manager.hpp"
#include "framebuffers/render_target.hpp"
#include "common/emulator_configuration.hpp"
#include "common/user_configuration.hpp"

namespace Tessera {

// One present's interpolated frames: presented, rendered and planned in total.
struct InterpolationRecord {
    uint32_t presented = 0;
    uint32_t rendered = 0;
    uint32_t total = 0;
    bool done = false;
};

struct SharedQueueResources {
    // ---- under configMutex ----
    uint32_t swapChainWidth = 0;
    uint32_t swapChainHeight = 0;
    // The display's refresh rate.
    uint32_t swapChainRate = 0;
    float resolutionScale[2] = {1.0f, 1.0f};
    // Frames per second to produce; 0 is the game's own rate.
    uint32_t targetRate = 0;
    UserConfiguration userConfig;
    EnhancementConfiguration enhancementConfig;
    EmulatorConfiguration emulatorConfig;
    bool swapChainSizeChanged = false;
    bool newConfig = true;
    bool discardTargets = true;
    bool configApplied = false;
    std::mutex configMutex;

    // ---- under their own mutexes ----
    FramebufferManager framebufferManager;
    RenderTargetManager renderTargetManager;
    std::mutex framebufferManagerMutex;
    // Guards renderTargetManager and interpolationTargets.
    std::mutex renderTargetMutex;
    uint32_t gameRate = 0;
    // The colour-image addresses of the last workload's framebuffer pairs, last pair first.
    std::vector<uint32_t> displayedColorAddresses;
    std::unordered_set<uint32_t> displayedColorAddressSet;
    // One colour target per interpolated frame index.
    std::vector<std::unique_ptr<RenderTarget>> interpolationTargets;
    InterpolationRecord interpolationRecords[2];
    uint32_t interpolationRecordIndex = 0;
    std::mutex interpolationMutex;
    std::condition_variable interpolationCondition;
    // Held by the workload thread for a whole frame.
    std::mutex frameMutex;

    SharedQueueResources() = default;
    SharedQueueResources(const SharedQueueResources&) = delete;
    SharedQueueResources& operator=(const SharedQueueResources&) = delete;

    // The swap-chain facts as one consistent copy, for the host and the inspector.
    struct SwapChainFacts {
        uint32_t width = 0;
        uint32_t height = 0;
        uint32_t rate = 0;
    };
    SwapChainFacts swapChainFacts();
    // Stores a swap-chain size; swapChainSizeChanged is raised only when the size differs.
    void setSwapChainSize(uint32_t width, uint32_t height);
    void setSwapChainRate(uint32_t rate);
    // The configuration hand-over of the application and the inspector in one locked step: copies
    // the configuration, raises newConfig, stores discardTargets and clears configApplied.
    void handOverUserConfig(const UserConfiguration& config, bool discard);
};

} // namespace Tessera
