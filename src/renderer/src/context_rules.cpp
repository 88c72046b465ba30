// The graphics settings mapped onto the renderer, the resolution scale and the camera cuts.
#include "brelk/renderer/context_rules.hpp"

#include <algorithm>
#include <cmath>

namespace brelk::renderer {

using Tessera::UserConfiguration;

// Translates the integer graphics settings into Tessera's configuration, classifies the difference
// between two sets of settings, derives the render scale and detects jumps of the camera. The
// context maps the settings before it sets Tessera up; on a later change it compares old and new
// first, then maps again. The resolution scale reads back the mode and multiplier that the mapping
// wrote. Only the camera tracker keeps state between calls, so it must see the display lists'
// matrices in order.
void map_graphics_config(const vesper::renderer::GraphicsConfig& config, UserConfiguration& user) {
    // Zero and negative values count as 1 too, so the multipliers below stay positive.
    const int32_t downsampling = config.downsampling < 2 ? 1 : config.downsampling;
    switch (config.resolution) {
    case 0:
        user.resolution = UserConfiguration::Resolution::Manual;
        user.resolutionMultiplier = double(downsampling);
        user.downsampleMultiplier = downsampling;
        break;
    case 1:
        user.resolution = UserConfiguration::Resolution::Manual;
        // The multiplier already contains the downsampling factor: with downsampling 2 it becomes
        // 4.0 against a downsample of 2, which still leaves twice the base size.
        user.resolutionMultiplier = 2.0 * double(downsampling);
        user.downsampleMultiplier = downsampling;
        break;
    default:
        // The downsampling setting is ignored here, and resolutionMultiplier keeps its old value,
        // which resolution_scale does not read in this mode.
        user.resolution = UserConfiguration::Resolution::WindowIntegerScale;
        user.downsampleMultiplier = 1;
        break;
    }
    switch (config.hud_ratio) {
    case 1:
        user.extAspectRatio = UserConfiguration::AspectRatio::Manual;
        user.extAspectTarget = 16.0 / 9.0;
        break;
    case 2: user.extAspectRatio = UserConfiguration::AspectRatio::Expand; break;
    default: user.extAspectRatio = UserConfiguration::AspectRatio::Original; break;
    }
    // The numbering differs from hud_ratio: here 1 is Expand and 2 is Manual, there it is the
    // reverse.
    switch (config.aspect_ratio) {
    case 1: user.aspectRatio = UserConfiguration::AspectRatio::Expand; break;
    case 2: user.aspectRatio = UserConfiguration::AspectRatio::Manual; break;
    default: user.aspectRatio = UserConfiguration::AspectRatio::Original; break;
    }
    // The range test comes before the cast, so a setting outside 1 to 3 turns into None instead of
    // an enumerator that does not exist.
    user.antialiasing = config.antialiasing >= 1 && config.antialiasing <= 3
                            ? UserConfiguration::Antialiasing(config.antialiasing)
                            : UserConfiguration::Antialiasing::None;
    switch (config.refresh_rate) {
    case 1: user.refreshRate = UserConfiguration::RefreshRate::Display; break;
    case 2: user.refreshRate = UserConfiguration::RefreshRate::Manual; break;
    default: user.refreshRate = UserConfiguration::RefreshRate::Original; break;
    }
    user.refreshRateTarget = config.refresh_rate_manual;
    switch (config.high_precision_framebuffer) {
    case 1: user.internalColorFormat = UserConfiguration::InternalColorFormat::High; break;
    case 0: user.internalColorFormat = UserConfiguration::InternalColorFormat::Automatic; break;
    default: user.internalColorFormat = UserConfiguration::InternalColorFormat::Standard; break;
    }
    user.displayBuffering = 1;
}

UserConfiguration::GraphicsAPI graphics_api_for(int32_t graphics_api) {
    switch (graphics_api) {
    case 1: return UserConfiguration::GraphicsAPI::D3D12;
    case 2: return UserConfiguration::GraphicsAPI::Vulkan;
    case 3: return UserConfiguration::GraphicsAPI::Metal;
    default: return UserConfiguration::GraphicsAPI::Automatic;
    }
}

// Shifts by one, so Tessera's values 0, 1 and 2 become 1, 2 and 3; whatever falls outside that
// range is reported as Auto.
vesper::renderer::GraphicsApi chosen_api_for(UserConfiguration::GraphicsAPI api) {
    const int32_t value = int32_t(api) + 1;
    return value >= 1 && value <= 3 ? vesper::renderer::GraphicsApi(value) : vesper::renderer::GraphicsApi::Auto;
}

ConfigChanges compare_graphics_configs(const vesper::renderer::GraphicsConfig& a, const vesper::renderer::GraphicsConfig& b) {
    ConfigChanges changes;
    changes.window_mode = a.window_mode != b.window_mode;
    changes.antialiasing = a.antialiasing != b.antialiasing;
    // Reads changes.antialiasing, so that flag has to be assigned first. The context passes
    // discard on to updateUserConfig.
    changes.discard = a.resolution != b.resolution || a.downsampling != b.downsampling ||
                      a.aspect_ratio != b.aspect_ratio || a.hud_ratio != b.hud_ratio || changes.antialiasing ||
                      a.high_precision_framebuffer != b.high_precision_framebuffer;
    // A new developer mode, API or refresh rate sets only this flag, which is enough for
    // update_config to go on and return true.
    changes.any = changes.discard || changes.window_mode || a.developer_mode != b.developer_mode ||
                  a.graphics_api != b.graphics_api || a.refresh_rate != b.refresh_rate ||
                  a.refresh_rate_manual != b.refresh_rate_manual;
    return changes;
}

float resolution_scale(const UserConfiguration& user, uint32_t swap_chain_height) {
    switch (user.resolution) {
    case UserConfiguration::Resolution::Manual: return float(user.resolutionMultiplier);
    case UserConfiguration::Resolution::WindowIntegerScale:
        if (swap_chain_height == 0) return 1.0f;
        // The integer division rounds up to whole multiples of 240 lines: 240 gives 1, 241 gives 2
        // and 1080 gives 1319 / 240 = 5.
        return std::max(1.0f, float((swap_chain_height + 239) / 240));
    default: return 1.0f;
    }
}

CameraTracker::Cut CameraTracker::observe(const double (*m)[4]) {
    Cut result;
    // Drops the remembered view, so the next usable matrix has nothing to be compared with and
    // counts as a cut.
    auto forget = [&] {
        previous_valid = false;
        return result;
    };
    if (m == nullptr) return forget();
    // The camera sits where clip x, y and w are all 0: x M[0][k] + y M[1][k] + z M[2][k] = -M[3][k]
    // for the columns k = 0, 1 and 3.
    const double a[3][3] = {{m[0][0], m[1][0], m[2][0]}, {m[0][1], m[1][1], m[2][1]}, {m[0][3], m[1][3], m[2][3]}};
    const double rhs[3] = {-m[3][0], -m[3][1], -m[3][3]};
    auto determinant = [](const double (&q)[3][3]) {
        return q[0][0] * (q[1][1] * q[2][2] - q[1][2] * q[2][1]) - q[0][1] * (q[1][0] * q[2][2] - q[1][2] * q[2][0]) +
               q[0][2] * (q[1][0] * q[2][1] - q[1][1] * q[2][0]);
    };
    const double det = determinant(a);
    // A nearly singular matrix has no single camera point, and the division by det further down
    // would blow up.
    if (std::fabs(det) < 1e-12) return forget();
    double position[3];
    // Cramer's rule: each coordinate is the determinant with its column replaced by the right-hand
    // side, divided by det.
    for (int column = 0; column < 3; column++) {
        double replaced[3][3];
        for (int row = 0; row < 3; row++) {
            for (int k = 0; k < 3; k++) replaced[row][k] = k == column ? rhs[row] : a[row][k];
        }
        position[column] = determinant(replaced) / det;
    }
    const double u[3] = {m[0][0], m[1][0], m[2][0]};
    const double v[3] = {m[0][1], m[1][1], m[2][1]};
    // The cross product is perpendicular to both the clip x and clip y columns, so it lies along
    // the line of sight. Its sign does not matter as long as it stays the same between frames.
    double direction[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    const double length = std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] + direction[2] * direction[2]);
    if (length < 1e-12) return forget();
    for (double& component : direction) component /= length;

    // Holds for a first view or one after forget; logged is then left alone, since no distance or
    // angle was measured.
    result.cut = true;
    if (previous_valid) {
        const double dx = position[0] - previous_position[0];
        const double dy = position[1] - previous_position[1];
        const double dz = position[2] - previous_position[2];
        result.moved = std::sqrt(dx * dx + dy * dy + dz * dz);
        const double dot = direction[0] * previous_direction[0] + direction[1] * previous_direction[1] +
                           direction[2] * previous_direction[2];
        // Rounding can push the dot product of two unit vectors just past 1, where acos gives NaN;
        // the comparison below would then be false.
        result.turned = std::acos(std::clamp(dot, -1.0, 1.0)) * 180.0 / 3.14159265358979;
        result.cut = result.moved > MaximumMove || result.turned > MaximumTurnDegrees;
        result.logged = result.cut;
    }
    // Stored after a cut as well, so one jump gives one cut and the next matrix is measured from
    // the new place.
    for (int i = 0; i < 3; i++) {
        previous_position[i] = position[i];
        previous_direction[i] = direction[i];
    }
    previous_valid = true;
    return result;
}

} // namespace brelk::renderer
