// Defaults, clamping, JSON reading and writing of the user configuration, and the choice of the
// graphics API for Automatic.
#include "common/user_configuration.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <istream>
#include <iterator>
#include <limits>
#include <ostream>

#include <nlohmann/json.hpp>

#include "platform/json_file.hpp"
#include "platform/system_info.hpp"
#include "platform/text.hpp"

namespace Tessera {

// The JSON strings of the enumerations; a string that names none of them, or a value that is
// not a string, converts to the first entry, and so does an enumeration value outside the list.
NLOHMANN_JSON_SERIALIZE_ENUM(UserConfiguration::GraphicsAPI, {
    {UserConfiguration::GraphicsAPI::D3D12, "D3D12"},
    {UserConfiguration::GraphicsAPI::Vulkan, "Vulkan"},
    {UserConfiguration::GraphicsAPI::Metal, "Metal"},
    {UserConfiguration::GraphicsAPI::Automatic, "Automatic"},
})
NLOHMANN_JSON_SERIALIZE_ENUM(UserConfiguration::Resolution, {
    {UserConfiguration::Resolution::Original, "Original"},
    {UserConfiguration::Resolution::WindowIntegerScale, "WindowIntegerScale"},
    {UserConfiguration::Resolution::Manual, "Manual"},
})
NLOHMANN_JSON_SERIALIZE_ENUM(UserConfiguration::Antialiasing, {
    {UserConfiguration::Antialiasing::None, "None"},
    {UserConfiguration::Antialiasing::MSAA2X, "MSAA2X"},
    {UserConfiguration::Antialiasing::MSAA4X, "MSAA4X"},
    {UserConfiguration::Antialiasing::MSAA8X, "MSAA8X"},
})
NLOHMANN_JSON_SERIALIZE_ENUM(UserConfiguration::Filtering, {
    {UserConfiguration::Filtering::Nearest, "Nearest"},
    {UserConfiguration::Filtering::Linear, "Linear"},
    {UserConfiguration::Filtering::AntiAliasedPixelScaling, "AntiAliasedPixelScaling"},
})
NLOHMANN_JSON_SERIALIZE_ENUM(UserConfiguration::AspectRatio, {
    {UserConfiguration::AspectRatio::Original, "Original"},
    {UserConfiguration::AspectRatio::Expand, "Expand"},
    {UserConfiguration::AspectRatio::Manual, "Manual"},
})
NLOHMANN_JSON_SERIALIZE_ENUM(UserConfiguration::Upscale2D, {
    {UserConfiguration::Upscale2D::Original, "Original"},
    {UserConfiguration::Upscale2D::ScaledOnly, "ScaledOnly"},
    {UserConfiguration::Upscale2D::All, "All"},
})
NLOHMANN_JSON_SERIALIZE_ENUM(UserConfiguration::RefreshRate, {
    {UserConfiguration::RefreshRate::Original, "Original"},
    {UserConfiguration::RefreshRate::Display, "Display"},
    {UserConfiguration::RefreshRate::Manual, "Manual"},
})
NLOHMANN_JSON_SERIALIZE_ENUM(UserConfiguration::InternalColorFormat, {
    {UserConfiguration::InternalColorFormat::Standard, "Standard"},
    {UserConfiguration::InternalColorFormat::High, "High"},
    {UserConfiguration::InternalColorFormat::Automatic, "Automatic"},
})
NLOHMANN_JSON_SERIALIZE_ENUM(UserConfiguration::HardwareResolve, {
    {UserConfiguration::HardwareResolve::Disabled, "Disabled"},
    {UserConfiguration::HardwareResolve::Enabled, "Enabled"},
    {UserConfiguration::HardwareResolve::Automatic, "Automatic"},
})

namespace {

using json = nlohmann::json;

// Holds the user's settings between a JSON stream and the renderer. read fills a fresh object and
// copies it over this one only when every field converted; save writes the same keys back under
// "configuration". read does not limit values, so validate has to run afterwards to bring them
// into range. The choice of graphics API for Automatic rests on a process-wide Direct3D 12 flag,
// which starts from what the platform reports and can be overridden.
template <typename Enumeration>
void clampEnumeration(Enumeration& value, int32_t last) {
    int32_t raw = static_cast<int32_t>(value);
    raw = std::max(raw, 0);
    raw = std::min(raw, last);
    value = static_cast<Enumeration>(raw);
}

// Both bounds are inclusive. They must have exactly the type of the field, since all three
// arguments deduce the same Number.
template <typename Number>
void clampNumber(Number& value, Number low, Number high) {
    value = std::max(value, low);
    value = std::min(value, high);
}

// An integer field: integers, floating-point numbers (truncated toward zero) and booleans.
// Numbers beyond the 32-bit range saturate, so that validation clamps them like any other
// out-of-range value instead of the conversion wrapping them or being undefined.
int32_t readInteger(const json& object, const char* key, int32_t fallback) {
    const auto found = object.find(key);
    // Only a missing key takes the fallback; a key that is present with null goes on to the type
    // error at the end.
    if (found == object.end()) return fallback;
    constexpr double low = std::numeric_limits<int32_t>::min();
    constexpr double high = std::numeric_limits<int32_t>::max();
    if (found->is_number_float()) {
        const double number = std::trunc(found->get<double>());
        // Both limits are exact as doubles, so the cast is always in range after the clamp: 2.9
        // gives 2 and 1e12 gives 2147483647.
        return static_cast<int32_t>(std::clamp(number, low, high));
    }
    // This test must come before the integer one, which is also true for unsigned numbers; a value
    // of 2^63 or more would turn negative when read as int64_t. Here 4294967296 gives 2147483647
    // instead of wrapping to 0.
    if (found->is_number_unsigned()) {
        return static_cast<int32_t>(std::min<uint64_t>(found->get<uint64_t>(), std::numeric_limits<int32_t>::max()));
    }
    if (found->is_number_integer()) {
        return static_cast<int32_t>(std::clamp<int64_t>(found->get<int64_t>(), std::numeric_limits<int32_t>::min(),
                                                        std::numeric_limits<int32_t>::max()));
    }
    // Booleans convert to 1 and 0; every other type raises the library's type error.
    return found->get<int32_t>();
}

// The platform is asked once, on first use. A first call through setDirect3D12Available also runs
// that query and then overwrites its answer.
std::atomic<bool>& direct3D12Flag() {
    static std::atomic<bool> flag{platform::has_direct3d12()};
    return flag;
}

} // namespace

void UserConfiguration::validate() {
    // The second argument is the highest value let through, so an enumerator added at the end is
    // clamped away until its limit here is raised.
    clampEnumeration(graphicsAPI, 3);
    clampEnumeration(resolution, 2);
    // Anything positive becomes 1, and zero or less becomes 0: 3 gives 1 and -2 gives 0.
    displayBuffering = displayBuffering > 0 ? 1 : 0;
    clampEnumeration(antialiasing, 3);
    clampNumber(resolutionMultiplier, 0.0, 32.0);
    clampNumber(downsampleMultiplier, 1, 32);
    clampEnumeration(filtering, 2);
    clampEnumeration(aspectRatio, 2);
    clampNumber(aspectTarget, MinimumAspectTarget, 100.0);
    clampEnumeration(extAspectRatio, 2);
    clampNumber(extAspectTarget, MinimumAspectTarget, 100.0);
    clampEnumeration(upscale2D, 2);
    clampEnumeration(refreshRate, 2);
    clampNumber(refreshRateTarget, 10, 1000);
    clampEnumeration(internalColorFormat, 2);
    clampEnumeration(hardwareResolve, 2);
    // Metal lies inside the clamped range and has to be replaced separately. This agrees with
    // isGraphicsAPISupported, which refuses only Metal.
    if (graphicsAPI == GraphicsAPI::Metal) graphicsAPI = GraphicsAPI::Automatic;
}

uint32_t UserConfiguration::msaaSampleCount() const { return msaaSampleCountFor(antialiasing); }

// None and values outside the enumeration count as one sample.
uint32_t UserConfiguration::msaaSampleCountFor(Antialiasing antialiasing) {
    switch (antialiasing) {
    case Antialiasing::MSAA2X: return 2;
    case Antialiasing::MSAA4X: return 4;
    case Antialiasing::MSAA8X: return 8;
    default: return 1;
    }
}

bool UserConfiguration::isGraphicsAPISupported(GraphicsAPI graphicsAPI) { return graphicsAPI != GraphicsAPI::Metal; }

// An explicit choice comes back unchanged, even Direct3D 12 where it is not available. Only
// Automatic is decided here: Vulkan under Wine or without Direct3D 12, otherwise Direct3D 12.
UserConfiguration::GraphicsAPI UserConfiguration::resolvedGraphicsAPI(GraphicsAPI graphicsAPI) {
    if (graphicsAPI != GraphicsAPI::Automatic) return graphicsAPI;
    if (platform::running_under_wine() || !direct3D12Available()) return GraphicsAPI::Vulkan;
    return GraphicsAPI::D3D12;
}

bool UserConfiguration::direct3D12Available() { return direct3D12Flag().load(std::memory_order_relaxed); }

// Relaxed order is enough because the flag stands alone and publishes no other data.
void UserConfiguration::setDirect3D12Available(bool available) {
    direct3D12Flag().store(available, std::memory_order_relaxed);
}

// Returns false with this object reset to the defaults if the text does not parse or a field has a
// type that cannot convert. Earlier settings of the object do not survive a failed read.
bool UserConfiguration::read(std::istream& stream) {
    const UserConfiguration defaults;
    UserConfiguration next;
    try {
        json root;
        // One value nested at most platform::json_depth_limit deep; text after it is ignored,
        // comments are refused.
        const std::string text{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
        std::string why;
        if (!platform::parse_json(text, root, why, true)) {
            std::fprintf(stderr, "JSON parsing error: %s\n", platform::escape_control_characters(why).c_str());
            *this = defaults;
            return false;
        }
        // A missing "configuration" gives an empty object, so every field below takes its default.
        // A root that is not an object raises a type error, caught below.
        const json configuration = root.value("configuration", json::object());
        // A missing key and an unknown name differ: without the key the default applies, but an
        // unknown string such as "Other" converts to the first entry of the list, D3D12.
        next.graphicsAPI = configuration.value("graphicsAPI", defaults.graphicsAPI);
        next.resolution = configuration.value("resolution", defaults.resolution);
        next.displayBuffering = readInteger(configuration, "displayBuffering", defaults.displayBuffering);
        next.antialiasing = configuration.value("antialiasing", defaults.antialiasing);
        next.resolutionMultiplier = configuration.value("resolutionMultiplier", defaults.resolutionMultiplier);
        next.downsampleMultiplier = readInteger(configuration, "downsampleMultiplier", defaults.downsampleMultiplier);
        next.filtering = configuration.value("filtering", defaults.filtering);
        next.aspectRatio = configuration.value("aspectRatio", defaults.aspectRatio);
        next.aspectTarget = configuration.value("aspectTarget", defaults.aspectTarget);
        next.extAspectRatio = configuration.value("extAspectRatio", defaults.extAspectRatio);
        next.extAspectTarget = configuration.value("extAspectTarget", defaults.extAspectTarget);
        next.upscale2D = configuration.value("upscale2D", defaults.upscale2D);
        next.threePointFiltering = configuration.value("threePointFiltering", defaults.threePointFiltering);
        next.refreshRate = configuration.value("refreshRate", defaults.refreshRate);
        next.refreshRateTarget = readInteger(configuration, "refreshRateTarget", defaults.refreshRateTarget);
        next.internalColorFormat = configuration.value("internalColorFormat", defaults.internalColorFormat);
        next.hardwareResolve = configuration.value("hardwareResolve", defaults.hardwareResolve);
        next.idleWorkActive = configuration.value("idleWorkActive", defaults.idleWorkActive);
        next.developerMode = configuration.value("developerMode", defaults.developerMode);
    } catch (const json::exception& error) {
        // One bad field discards the whole configuration: a string for resolutionMultiplier also
        // loses the fields already read into next.
        std::fprintf(stderr, "JSON parsing error: %s\n", error.what());
        *this = defaults;
        return false;
    }
    *this = next;
    // Reaching the end of the text is not an error. If the stream is marked bad the result is
    // false, yet the values parsed are kept.
    return !stream.bad();
}

// Writes the fields as they stand, without validating them first. Enumerations go out as the names
// in the lists above, so read gets the same values back.
bool UserConfiguration::save(std::ostream& stream) const {
    // The library's objects are sorted maps: the keys come out in ascending byte order.
    const json configuration = {
        {"graphicsAPI", graphicsAPI},
        {"resolution", resolution},
        {"displayBuffering", displayBuffering},
        {"antialiasing", antialiasing},
        {"resolutionMultiplier", resolutionMultiplier},
        {"downsampleMultiplier", downsampleMultiplier},
        {"filtering", filtering},
        {"aspectRatio", aspectRatio},
        {"aspectTarget", aspectTarget},
        {"extAspectRatio", extAspectRatio},
        {"extAspectTarget", extAspectTarget},
        {"upscale2D", upscale2D},
        {"threePointFiltering", threePointFiltering},
        {"refreshRate", refreshRate},
        {"refreshRateTarget", refreshRateTarget},
        {"internalColorFormat", internalColorFormat},
        {"hardwareResolve", hardwareResolve},
        {"idleWorkActive", idleWorkActive},
        {"developerMode", developerMode},
    };
    // The doubled braces make an object with one key; with a single pair the library would build
    // an array of two elements.
    const json root = {{"configuration", configuration}};
    stream << root.dump(4) << '\n';
    // Flushing before the check lets a write error that was still hidden in the buffer show in the
    // result.
    stream.flush();
    return !stream.bad();
}

} // namespace Tessera
