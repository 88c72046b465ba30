// The renderer's persistent settings: the record with its defaults and clamping, its nine
// enumerations, the "tessera.json" form and the resolution of the Automatic graphics API.
#pragma once
#include <cstdint>
#include <iosfwd>

namespace Tessera {

struct UserConfiguration {
    // Each enumeration's first value is the fallback when a file names none of its values.
    enum class GraphicsAPI : int32_t { D3D12, Vulkan, Metal, Automatic };
    enum class Resolution : int32_t { Original, WindowIntegerScale, Manual };
    enum class Antialiasing : int32_t { None, MSAA2X, MSAA4X, MSAA8X };
    enum class Filtering : int32_t { Nearest, Linear, AntiAliasedPixelScaling };
    enum class AspectRatio : int32_t { Original, Expand, Manual };
    enum class Upscale2D : int32_t { Original, ScaledOnly, All };
    enum class RefreshRate : int32_t { Original, Display, Manual };
    enum class InternalColorFormat : int32_t { Standard, High, Automatic };
    enum class HardwareResolve : int32_t { Disabled, Enabled, Automatic };

    // 16/9 and 0.1 in single precision, widened to double: the aspect defaults and the lower
    // clamp of both aspect targets, as the file stores them.
    static constexpr double DefaultAspectTarget = static_cast<double>(16.0f / 9.0f);
    static constexpr double MinimumAspectTarget = static_cast<double>(0.1f);

    GraphicsAPI graphicsAPI = GraphicsAPI::Automatic;
    Resolution resolution = Resolution::WindowIntegerScale;
    // 1 gives the swap chain three textures, 0 two.
    int32_t displayBuffering = 0;
    Antialiasing antialiasing = Antialiasing::None;
    double resolutionMultiplier = 2.0;
    int32_t downsampleMultiplier = 1;
    Filtering filtering = Filtering::AntiAliasedPixelScaling;
    AspectRatio aspectRatio = AspectRatio::Original;
    double aspectTarget = DefaultAspectTarget;
    AspectRatio extAspectRatio = AspectRatio::Original;
    double extAspectTarget = DefaultAspectTarget;
    Upscale2D upscale2D = Upscale2D::ScaledOnly;
    bool threePointFiltering = true;
    RefreshRate refreshRate = RefreshRate::Original;
    int32_t refreshRateTarget = 60;
    InternalColorFormat internalColorFormat = InternalColorFormat::Automatic;
    HardwareResolve hardwareResolve = HardwareResolve::Automatic;
    bool idleWorkActive = true;
    bool developerMode = false;

    // Clamps every field into its valid range (lower bound first, then upper); a positive
    // displayBuffering becomes 1, any other 0; Metal then becomes Automatic.
    void validate();

    // 2, 4 or 8 for the multisampled modes; 1 for None and for values outside the enumeration.
    uint32_t msaaSampleCount() const;
    static uint32_t msaaSampleCountFor(Antialiasing antialiasing);
    // False for Metal only.
    static bool isGraphicsAPISupported(GraphicsAPI graphicsAPI);
    // The API to create for a configured one: Automatic becomes Vulkan under Wine and wherever
    // this build cannot use Direct3D 12, else Direct3D 12; every other value stays as it is.
    static GraphicsAPI resolvedGraphicsAPI(GraphicsAPI graphicsAPI);
    // Whether this build can use Direct3D 12: the system has it (Windows) and the program holds
    // the shaders for it. Starts with the system's answer; the shader library clears it when the
    // build carries no DXIL shaders.
    static bool direct3D12Available();
    static void setDirect3D12Available(bool available);

    // Reads "tessera.json" from the stream. A malformed file or a field of the wrong type prints
    // "JSON parsing error: ..." to standard error, resets the record to its defaults and gives
    // false; missing keys keep their defaults.
    bool read(std::istream& stream);
    // Writes the record under "configuration", keys sorted, indented by 4, with a final newline.
    bool save(std::ostream& stream) const;
};

} // namespace Tessera
