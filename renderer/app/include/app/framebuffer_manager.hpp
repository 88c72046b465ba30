// The framebuffers that the queue threads draw to and look up.
#pragma once

namespace Tessera {

class FramebufferManager {
public:
    FramebufferManager() = default;
    FramebufferManager(const FramebufferManager&) = delete;
    FramebufferManager& operator=(const FramebufferManager&) = delete;
};

} // namespace Tessera
