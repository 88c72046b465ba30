// The decisions of the renderer application's set-up that need no device: driver workarounds
// by vendor and version, thread counts, the texture budget, and the hotkeys.
#pragma once
#include <cstdint>
#include <string>

#include "common/user_configuration.hpp"

namespace Tessera {

struct DeviceFacts {
    std::string name;
    uint32_t vendor = 0;
    uint64_t driverVersion = 0;
    uint64_t dedicatedVideoMemory = 0;
    bool preferHDR = false;
};

struct DeviceWorkaround {
    // Direct3D 12 is abandoned for Vulkan.
    bool fallBackToVulkan = false;
    bool useHardwareResolve = true;
};

struct ApplicationRules {
    // Four 16-bit parts, high to low: a.b.c.d.
    static constexpr uint64_t driverVersion(uint64_t a, uint64_t b, uint64_t c, uint64_t d) {
        return (a << 48) | (b << 32) | (c << 16) | d;
    }
    // The known driver faults of a device: only a Direct3D 12 device falls back.
    static DeviceWorkaround deviceWorkaround(const DeviceFacts& device, UserConfiguration::GraphicsAPI chosen,
                                             UserConfiguration::GraphicsAPI configured,
                                             UserConfiguration::HardwareResolve hardwareResolve,
                                             UserConfiguration::InternalColorFormat colorFormat);

    struct ThreadCounts {
        uint32_t compilers;
        uint32_t uberPipelines;
        uint32_t textureStreams;
    };
    static ThreadCounts threadCounts(uint32_t threadCount);
    // Two thirds of the video memory, at least 512 MiB.
    static uint64_t textureBudget(uint64_t dedicatedVideoMemory);

    enum class Hotkey : int32_t { None = -1, Inspector = 0, Unused = 1, FramebufferLookup = 2, Replacements = 3 };
    // F1 to F4 by SDL scancode.
    static Hotkey hotkeyForScancode(int32_t scancode);
};

} // namespace Tessera
