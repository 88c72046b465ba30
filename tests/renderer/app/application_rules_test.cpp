// The application's device workarounds, thread counts, texture budget and hotkeys.
#include "app/application_rules.hpp"

#include <SDL.h>
#include <gtest/gtest.h>

namespace application_rules_test {
namespace {

using namespace Tessera;
using API = UserConfiguration::GraphicsAPI;
using Resolve = UserConfiguration::HardwareResolve;
using ColorFormat = UserConfiguration::InternalColorFormat;

// Shortens the calls in the table below. The versions go through ApplicationRules::driverVersion
// itself, so the cases do not depend on how the four parts are packed into 64 bits.
constexpr uint64_t version(uint64_t a, uint64_t b, uint64_t c, uint64_t d) {
    return ApplicationRules::driverVersion(a, b, c, d);
}

TEST(ApplicationRules, DriverWorkaroundsByVendorAndVersion) {
    // chosen is the API the device would run on and configured is the user's setting. In the rows
    // they differ only where the setting is Automatic, which lets a rule treat an explicit wish
    // for D3D12 differently. The last two fields are the expected answers.
    struct Case {
        const char* what;
        DeviceFacts device;
        API chosen, configured;
        Resolve resolve;
        ColorFormat format;
        bool fallBack, hardwareResolve;
    };
    // Rows come in pairs on both sides of a limit. Intel build 2115 falls back and 2116 does not;
    // NVIDIA 6589 resolves in hardware and 6590 does not, unless the setting forces it. The two
    // answers are independent: the old NVIDIA driver falls back under Automatic yet reports no
    // hardware resolve, because that row disables it. The RX 9070 has two limits: build 1004 falls
    // back even when D3D12 is explicit, 1005 only under Automatic.
    const Case cases[] = {
        {"Intel 2115 under explicit D3D12", {"Intel Arc", 0x8086, version(31, 0, 101, 2115)}, API::D3D12, API::D3D12,
         Resolve::Automatic, ColorFormat::Automatic, true, true},
        {"Intel 2116", {"Intel Arc", 0x8086, version(31, 0, 101, 2116)}, API::D3D12, API::D3D12, Resolve::Automatic,
         ColorFormat::Automatic, false, true},
        {"Intel old driver on Vulkan", {"Intel Arc", 0x8086, 1}, API::Vulkan, API::Vulkan, Resolve::Automatic,
         ColorFormat::Automatic, false, true},
        {"NVIDIA 6589 resolves in hardware", {"GeForce", 0x10DE, version(32, 0, 15, 6589)}, API::D3D12, API::D3D12,
         Resolve::Automatic, ColorFormat::Automatic, false, true},
        {"NVIDIA 6590 does not", {"GeForce", 0x10DE, version(32, 0, 15, 6590)}, API::D3D12, API::D3D12,
         Resolve::Automatic, ColorFormat::Automatic, false, false},
        {"NVIDIA forced resolve", {"GeForce", 0x10DE, version(33, 0, 0, 0)}, API::D3D12, API::D3D12, Resolve::Enabled,
         ColorFormat::Automatic, false, true},
        {"NVIDIA old driver, automatic", {"GeForce", 0x10DE, version(30, 0, 14, 7514)}, API::D3D12, API::Automatic,
         Resolve::Disabled, ColorFormat::Automatic, true, false},
        {"NVIDIA old driver, explicit", {"GeForce", 0x10DE, version(30, 0, 14, 7514)}, API::D3D12, API::D3D12,
         Resolve::Automatic, ColorFormat::Automatic, false, true},
        {"AMD old driver", {"AMD Radeon RX 6800", 0x1002, version(24, 20, 11016, 4)}, API::D3D12, API::D3D12,
         Resolve::Automatic, ColorFormat::Automatic, true, true},
        {"AMD current driver", {"AMD Radeon RX 6800", 0x1002, version(24, 20, 11016, 5)}, API::D3D12, API::Automatic,
         Resolve::Automatic, ColorFormat::Automatic, false, true},
        {"AMD RX 9070 below its own minimum", {"AMD Radeon RX 9070", 0x1002, version(32, 0, 31041, 1004)}, API::D3D12,
         API::D3D12, Resolve::Automatic, ColorFormat::Automatic, true, true},
        {"AMD RX 9070 automatic", {"AMD Radeon RX 9070", 0x1002, version(32, 0, 31041, 1005)}, API::D3D12,
         API::Automatic, Resolve::Automatic, ColorFormat::Automatic, true, true},
        {"AMD RX 9070 explicit", {"AMD Radeon RX 9070", 0x1002, version(32, 0, 31041, 1005)}, API::D3D12, API::D3D12,
         Resolve::Automatic, ColorFormat::Automatic, false, true},
        {"AMD RX 7900 preferring HDR", {"AMD Radeon(TM) RX 7900", 0x1002, version(31, 0, 0, 0), 0, true}, API::D3D12,
         API::Automatic, Resolve::Automatic, ColorFormat::Automatic, true, true},
        {"AMD RX 7900 with a set format", {"AMD Radeon RX 7900", 0x1002, version(31, 0, 0, 0), 0, true}, API::D3D12,
         API::Automatic, Resolve::Automatic, ColorFormat::Standard, false, true},
        {"other vendor", {"lavapipe", 0x10005, 0}, API::D3D12, API::Automatic, Resolve::Automatic,
         ColorFormat::Automatic, false, true},
    };
    for (const Case& c : cases) {
        // One call yields both answers. They are checked with EXPECT and labelled with the row's
        // text, so a wrong row names itself and the rows after it still run.
        const DeviceWorkaround result = ApplicationRules::deviceWorkaround(c.device, c.chosen, c.configured, c.resolve, c.format);
        EXPECT_EQ(result.fallBackToVulkan, c.fallBack) << c.what;
        EXPECT_EQ(result.useHardwareResolve, c.hardwareResolve) << c.what;
    }
}

TEST(ApplicationRules, ThreadCountsAndTextureBudget) {
    struct Case {
        uint32_t threads, compilers, uber, streams;
    };
    // Every count stays at one or more, even for zero reported threads. The larger rows show the
    // proportions: 8 threads give 4 compilers (half), 6 uber pipelines (all but two) and 2 texture
    // streams (a quarter); 16 give 8, 14 and 4.
    const Case cases[] = {{0, 1, 1, 1}, {1, 1, 1, 1}, {2, 1, 1, 1}, {3, 1, 1, 1}, {4, 2, 2, 1}, {8, 4, 6, 2}, {16, 8, 14, 4}};
    for (const Case& c : cases) {
        const ApplicationRules::ThreadCounts counts = ApplicationRules::threadCounts(c.threads);
        EXPECT_EQ(counts.compilers, c.compilers) << c.threads;
        EXPECT_EQ(counts.uberPipelines, c.uber) << c.threads;
        EXPECT_EQ(counts.textureStreams, c.streams) << c.threads;
    }
    // A 64-bit constant, because 3072 * MiB is 3221225472 and would overflow a signed 32-bit
    // product.
    const uint64_t MiB = 1024 * 1024;
    // 512 MiB is the least the budget gets in these cases: 600 MiB, 768 MiB and even a reported
    // size of zero all end there, while 3072 MiB gives 2048.
    EXPECT_EQ(ApplicationRules::textureBudget(600 * MiB), 512 * MiB);
    EXPECT_EQ(ApplicationRules::textureBudget(3072 * MiB), 2048 * MiB);
    EXPECT_EQ(ApplicationRules::textureBudget(768 * MiB), 512 * MiB);
    EXPECT_EQ(ApplicationRules::textureBudget(0), 512 * MiB);
}

TEST(ApplicationRules, FunctionKeysOneToFourAreTheHotkeys) {
    using Hotkey = ApplicationRules::Hotkey;
    EXPECT_EQ(ApplicationRules::hotkeyForScancode(SDL_SCANCODE_F1), Hotkey::Inspector);
    // F2 is recognised but bound to nothing, which is a different answer from None, the result for
    // keys outside F1 to F4 such as F5 and Escape below.
    EXPECT_EQ(ApplicationRules::hotkeyForScancode(SDL_SCANCODE_F2), Hotkey::Unused);
    EXPECT_EQ(ApplicationRules::hotkeyForScancode(SDL_SCANCODE_F3), Hotkey::FramebufferLookup);
    EXPECT_EQ(ApplicationRules::hotkeyForScancode(SDL_SCANCODE_F4), Hotkey::Replacements);
    EXPECT_EQ(ApplicationRules::hotkeyForScancode(SDL_SCANCODE_F5), Hotkey::None);
    EXPECT_EQ(ApplicationRules::hotkeyForScancode(SDL_SCANCODE_ESCAPE), Hotkey::None);
}

} // namespace
} // namespace application_rules_test
