// Driver workarounds, thread counts, the texture budget and the hotkeys of the application.
#include "app/application_rules.hpp"

#include <SDL.h>

#include <algorithm>

namespace Tessera {

// Decides from the adapter, its driver version and the settings whether D3D12 must give way to
// Vulkan and whether hardware resolve stays on. chosen is the API in effect; configured is the
// user's setting, so some rules apply only when that was Automatic.
DeviceWorkaround ApplicationRules::deviceWorkaround(const DeviceFacts& device, UserConfiguration::GraphicsAPI chosen,
                                                    UserConfiguration::GraphicsAPI configured,
                                                    UserConfiguration::HardwareResolve hardwareResolve,
                                                    UserConfiguration::InternalColorFormat colorFormat) {
    using GraphicsAPI = UserConfiguration::GraphicsAPI;
    DeviceWorkaround result;
    result.useHardwareResolve = hardwareResolve != UserConfiguration::HardwareResolve::Disabled;
    // The resolve setting is already stored, so other APIs still get it, without any driver
    // checks.
    if (chosen != GraphicsAPI::D3D12) return result;
    const bool automatic = configured == GraphicsAPI::Automatic;
    auto named = [&](const char* text) { return device.name.find(text) != std::string::npos; };
    const uint64_t version = device.driverVersion;
    switch (device.vendor) {
    case 0x1002: {
        const bool rx90 = named("AMD Radeon RX 90");
        const bool old = version < driverVersion(24, 20, 11016, 5) || (rx90 && version < driverVersion(32, 0, 31041, 1005));
        if (old) {
            // An old driver forces Vulkan even when the user explicitly configured D3D12.
            result.fallBackToVulkan = true;
        } else if (rx90) {
            result.fallBackToVulkan = automatic;
        } else if (automatic && (named("AMD Radeon RX 7") || named("AMD Radeon(TM) RX 7")) &&
                   colorFormat == UserConfiguration::InternalColorFormat::Automatic && device.preferHDR) {
            result.fallBackToVulkan = true;
        }
        break;
    }
    case 0x8086: result.fallBackToVulkan = version < driverVersion(31, 0, 101, 2116); break;
    case 0x10DE:
        if (hardwareResolve == UserConfiguration::HardwareResolve::Automatic) {
            // Only Automatic is decided by driver version; an explicit setting keeps the value
            // derived at the top.
            result.useHardwareResolve = version + 1 < driverVersion(32, 0, 15, 6591);
        }
        result.fallBackToVulkan = automatic && version < driverVersion(30, 0, 14, 7515);
        break;
    default: break;
    }
    return result;
}

// The guards keep each count at least 1 and stop threadCount - 2 from wrapping below zero. For 8
// threads the counts are 4, 6 and 2; for 0 they are all 1.
ApplicationRules::ThreadCounts ApplicationRules::threadCounts(uint32_t threadCount) {
    ThreadCounts counts;
    counts.compilers = threadCount < 2 ? 1 : threadCount / 2;
    counts.uberPipelines = threadCount < 4 ? 1 : threadCount - 2;
    counts.textureStreams = threadCount < 4 ? 1 : threadCount / 4;
    return counts;
}

uint64_t ApplicationRules::textureBudget(uint64_t dedicatedVideoMemory) {
    // Two thirds of video memory, but no less than 512 MiB: 6 GiB gives 4 GiB, while anything
    // under 768 MiB, zero included, gets the minimum.
    const uint64_t budget = 2 * dedicatedVideoMemory / 3;
    return std::max<uint64_t>(budget, 0x20000000ull);
}

ApplicationRules::Hotkey ApplicationRules::hotkeyForScancode(int32_t scancode) {
    // Scancodes name physical keys, so the keyboard layout doesn't matter. F2 returns Unused,
    // which callers can tell apart from None.
    switch (scancode) {
    case SDL_SCANCODE_F1: return Hotkey::Inspector;
    case SDL_SCANCODE_F2: return Hotkey::Unused;
    case SDL_SCANCODE_F3: return Hotkey::FramebufferLookup;
    case SDL_SCANCODE_F4: return Hotkey::Replacements;
    default: return Hotkey::None;
    }
}

} // namespace Tessera
