// The locked steps of the shared queue resources.
#include "app/shared_queue_resources.hpp"

namespace Tessera {

SharedQueueResources::SwapChainFacts SharedQueueResources::swapChainFacts() {
    std::lock_guard<std::mutex> lock(configMutex);
    return {swapChainWidth, swapChainHeight, swapChainRate};
}

// An unchanged size returns before the flag is raised, because WorkloadQueue::updateParameters
// answers a raised flag by destroying the render targets and clearing the framebuffers.
void SharedQueueResources::setSwapChainSize(uint32_t width, uint32_t height) {
    std::lock_guard<std::mutex> lock(configMutex);
    if (width == swapChainWidth && height == swapChainHeight) return;
    swapChainWidth = width;
    swapChainHeight = height;
    swapChainSizeChanged = true;
}

void SharedQueueResources::setSwapChainRate(uint32_t rate) {
    std::lock_guard<std::mutex> lock(configMutex);
    swapChainRate = rate;
}

// The new configuration counts as applied once WorkloadQueue::processSlot reaches the end of a
// workload, where it lowers newConfig and raises configApplied.
void SharedQueueResources::handOverUserConfig(const UserConfiguration& config, bool discard) {
    std::lock_guard<std::mutex> lock(configMutex);
    userConfig = config;
    newConfig = true;
    discardTargets = discard;
    configApplied = false;
}

} // namespace Tessera
