// The constant data of the game's graphics: the identity orientation and the axes, the names the
// registry falls back to, the scene renderer's tables and fixed display data, the views', and the
// inverse trigonometric functions' and the tangent's coefficients and multiples of pi; and the
// camera's: its views, presets, the director's proportions, the event views' offsets and easing,
// and the replay viewer's limits. The places are the game's; the values are ours, the
// coefficients fitted here to the functions their kernels approximate.
#include <array>
#include <bit>
#include <cmath>
#include <functional>
#include <numbers>
#include <tuple>
#include <vector>

#include "cartridge/match_art.hpp"
#include "cartridge/match_scene.hpp"

namespace brelk::cartridge::art {

namespace {

constexpr double pi = std::numbers::pi;

// Least squares: the coefficients c minimising the sum over the samples of (sum c_j a_j(s) - b(s))^2.
std::vector<double> least_squares(const std::vector<std::vector<double>>& rows, const std::vector<double>& rhs) {
    const std::size_t n = rows.front().size();
    std::vector<std::vector<double>> m(n, std::vector<double>(n + 1, 0.0));
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t j = 0; j < n; ++j) m[i][j] += rows[r][i] * rows[r][j];
            m[i][n] += rows[r][i] * rhs[r];
        }
    }
    for (std::size_t c = 0; c < n; ++c) {
        std::size_t pivot = c;
        for (std::size_t r = c + 1; r < n; ++r) {
            if (std::abs(m[r][c]) > std::abs(m[pivot][c])) pivot = r;
        }
        std::swap(m[c], m[pivot]);
        for (std::size_t r = 0; r < n; ++r) {
            if (r == c) continue;
            const double f = m[r][c] / m[c][c];
            for (std::size_t k = c; k <= n; ++k) m[r][k] -= f * m[c][k];
        }
    }
    std::vector<double> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = m[i][n] / m[i][i];
    return out;
}

// A rational fit of f(z) = N(z) / D(z) on [0, top]: N's free powers (plus a fixed 1 when
// `numerator_one`), D's free powers plus its fixed term z^den_fixed; linearised as
// N(z) - f(z) (D(z) - z^den_fixed) = f(z) z^den_fixed.
struct Rational {
    std::vector<double> num, den;
};
Rational fit(const std::function<double(double)>& f, double top, std::vector<int> num_powers, std::vector<int> den_powers, int den_fixed,
             bool numerator_one = false) {
    std::vector<std::vector<double>> rows;
    std::vector<double> rhs;
    for (int i = 0; i <= 400; ++i) {
        // Chebyshev-spaced samples, denser at the ends.
        const double z = top * 0.5 * (1.0 - std::cos(pi * i / 400.0));
        const double v = f(z);
        std::vector<double> row;
        for (int p : num_powers) row.push_back(std::pow(z, p));
        for (int p : den_powers) row.push_back(-v * std::pow(z, p));
        rows.push_back(row);
        rhs.push_back(v * std::pow(z, den_fixed) - (numerator_one ? 1.0 : 0.0));
    }
    const std::vector<double> c = least_squares(rows, rhs);
    return {std::vector<double>(c.begin(), c.begin() + static_cast<long>(num_powers.size())),
            std::vector<double>(c.begin() + static_cast<long>(num_powers.size()), c.end())};
}

void add_inverse_trigonometry(Cartridge& cartridge) {
    // Arc sine kernel: core = w + w num(z)/den(z) with z = w^2 on [0, 1/4]; num = (A0 z^4 + A1 z^3
    // + A2 z^2 + A3 z + A4) z and den = z^5 + B0 z^4 + ... + B4.
    const Rational as = fit([](double z) { return z == 0.0 ? 0.0 : std::asin(std::sqrt(z)) / std::sqrt(z) - 1.0; },
                            0.25, {5, 4, 3, 2, 1}, {4, 3, 2, 1, 0}, 5);
    Region asin = cartridge.place_guest(0x800B64D0, 0x70, "arc sine constants");
    asin.f32(0x00, 0.0f).f32(0x04, static_cast<float>(pi / 4));             // the two halves' offsets
    asin.f32(0x08, static_cast<float>(pi / 2)).f32(0x0C, static_cast<float>(pi / 4));
    asin.f64(0x10, 1.0e-4);                                                   // below this asin(x) is x
    asin.f32(0x18, static_cast<float>(pi / 2));                               // the core at |x| >= 1
    for (uint32_t k = 0; k < 5; ++k) asin.f64(0x20 + 8 * k, as.num[k]).f64(0x48 + 8 * k, as.den[k]);
    // Arc tangent kernel: atan(x) = x P(z)/Q(z) with z = x^2 on [0, tan(pi/8)^2]; P of degree
    // four, Q monic of degree five.
    const double t8 = std::tan(pi / 8);
    const Rational at = fit([](double z) { return z == 0.0 ? 1.0 : std::atan(std::sqrt(z)) / std::sqrt(z); }, t8 * t8,
                            {4, 3, 2, 1, 0}, {4, 3, 2, 1, 0}, 5);
    Region atan = cartridge.place_guest(0x800B6540, 0x80, "arc tangent constants");
    for (uint32_t k = 0; k < 5; ++k) atan.f64(8 * k, at.num[k]).f64(0x28 + 8 * k, at.den[k]);
    atan.f64(0x50, t8).f64(0x58, std::tan(3 * pi / 8)).f64(0x60, pi / 2).f64(0x68, pi / 4);
    atan.f32(0x70, static_cast<float>(pi / 2)).f32(0x74, static_cast<float>(-pi / 2));  // atan2 on the y axis
    atan.f32(0x78, static_cast<float>(pi)).f32(0x7C, static_cast<float>(-pi));          // left half-plane
    // Tangent: tan(r) = r (1 + z g(z)) / (1 + z h(z)) with z = r^2 for |r| <= pi/4, after taking
    // out n quarter turns; pi/2 split in two for the reduction.
    const Rational tn = fit([](double z) { return z == 0.0 ? 1.0 : std::tan(std::sqrt(z)) / std::sqrt(z); }, pi * pi / 16,
                            {3, 2, 1}, {4, 3, 2, 1}, 0, true);
    const double half_pi_high = std::bit_cast<double>(std::bit_cast<uint64_t>(pi / 2) & 0xFFFFFFFFF8000000ull);
    Region tan = cartridge.place_guest(0x800B6730, 0x60, "tangent constants");
    tan.f64(0x00, 1.0e6).f64(0x08, 2 / pi).f64(0x10, half_pi_high).f64(0x18, pi / 2 - half_pi_high).f64(0x20, 1.0e-4);
    for (uint32_t k = 0; k < 3; ++k) tan.f64(0x28 + 8 * k, tn.num[k]);
    for (uint32_t k = 0; k < 4; ++k) tan.f64(0x40 + 8 * k, tn.den[k]);
}

// The system library's sine and cosine: sin(r) = r + r^3 (c1 + r^2 (c2 + r^2 (c3 + r^2 c4))) on
// |r| <= pi/2 after taking out whole half turns (pi in two parts), the value beyond their range
// and for a NaN, and the perspective's degree factor.
void add_sine_and_cosine(Cartridge& cartridge) {
    const Rational s = fit([](double z) { return z == 0.0 ? -1.0 / 6.0 : (std::sin(std::sqrt(z)) - std::sqrt(z)) / (z * std::sqrt(z)); },
                           pi * pi / 4, {3, 2, 1, 0}, {}, 0);
    const double pi_high = std::bit_cast<double>(std::bit_cast<uint64_t>(pi) & 0xFFFFFFFFF8000000ull);
    for (uint32_t at : {0x800B6B88u, 0x800B6BD8u}) {
        Region r = cartridge.place_guest(at, 0x3C, at == 0x800B6B88u ? "sine constants" : "cosine constants");
        for (uint32_t k = 0; k < 4; ++k) r.f64(8 * k, s.num[3 - k]);
        r.f64(0x20, 1 / pi).f64(0x28, pi_high).f64(0x30, pi - pi_high).f32(0x38, 0.0f);
    }
    cartridge.place_guest(0x800B6EC0, 8, "perspective degree factor").f64(0, pi / 180);
    cartridge.place_guest(0x800B6F20, 4, "not a number").u32(0, 0x7FC00000);
}

} // namespace

void add_graphics_constants(Cartridge& cartridge) {
    // The identity orientation with a zero translation after it (display objects made on it take
    // both), the vertical axis, and the far point (also the follow camera's target box).
    Region identity = cartridge.place_guest(0x800A7B30, 0x3C, "identity orientation and axes");
    identity.f32(0x00, 1.0f).f32(0x10, 1.0f).f32(0x20, 1.0f).f32(0x34, 1.0f);
    cartridge.place_guest(0x800A7BA8, 12, "far point").f32(0, 1000.0f).f32(4, 1000.0f).f32(8, 1000.0f);
    // The names the object-name find takes for an empty name and for an unknown one.
    place_texts(cartridge, "object name", {{0x800B6710, "SCENE_ROOT"}, {0x800B671C, "NO_MODEL"}}, 0x14);
    cartridge.place_guest(0x800B65D0, 16, "rectangle image name").text(0, "RECTANGLE", 16);
    // The scene's ambient light from start-up until a screen sets its own.
    cartridge.place_guest(0x800AEB10, 4, "start-up ambient light").f32(0, 0.6f);
    // Rows of an image that fit texture memory, by its width in units of a load line.
    Region rows = cartridge.place_guest(0x800A7BC0, 2 * 256, "strip rows by width");
    for (uint32_t i = 1; i < 256; ++i) rows.u16(2 * i, static_cast<uint16_t>(512 / i));
    // The two fixed culling boxes, in the microcode's vertex format (units x 64, x mirrored): a
    // figure's and a net's size.
    for (auto [address, half, height] : {std::tuple{0x800A7DC8u, 2.0f, 7.0f}, std::tuple{0x800A7E48u, 6.0f, 5.0f}}) {
        Region box = cartridge.place_guest(address, 0x80, "culling box");
        for (uint32_t v = 0; v < 8; ++v) {
            box.s16(16 * v, static_cast<int16_t>(std::lround(((v & 4) ? half : -half) * -64.0f)))
                .s16(16 * v + 2, static_cast<int16_t>(std::lround(((v & 2) ? height : -0.5f) * 64.0f)))
                .s16(16 * v + 4, static_cast<int16_t>(std::lround(((v & 1) ? half : -half) * 64.0f)));
        }
    }
    // The render-mode class before the first object: none, so that the first sets its own.
    cartridge.place_guest(0x800A7EC8, 4, "render-mode class").s32(0, -1);
    // The shadow: a dark disc of sixteen vertices on the ice under an object, translucent.
    {
        constexpr uint32_t list = 0x800A7F10, vertices = list + 0x60;
        Region shadow = cartridge.place_guest(list, 0x60 + 16 * 9, "shadow display list");
        const uint32_t words[] = {0xE7000000, 0,          0xB900031D, 0x00504A50, 0xFCFFFFFF, 0xFFFE793C, 0xB6000000, 0x00023000,
                                  0xBB000000, 0,          0x04800090, vertices};
        uint32_t at = 0;
        for (uint32_t w : words) shadow.u32(at, w), at += 4;
        for (uint32_t k = 1; k <= 8; ++k) shadow.u32(at, 0xBF000000).u32(at + 4, (k % 8 + 1) * 10 << 8 | k * 10), at += 8;
        shadow.u32(at, 0xB7000000).u32(at + 4, 0x00020000).u32(at + 8, 0xB8000000).u32(at + 12, 0);
        for (uint32_t v = 0; v < 9; ++v) {
            const double a = 2 * pi * (v == 0 ? 0 : v - 1) / 8;
            const float r = v == 0 ? 0.0f : 1.1f;
            shadow.s16(0x60 + 16 * v, static_cast<int16_t>(std::lround(-r * std::cos(a) * 64)))
                .s16(0x62 + 16 * v, 0)
                .s16(0x64 + 16 * v, static_cast<int16_t>(std::lround(r * std::sin(a) * 64)))
                .u32(0x6C + 16 * v, v == 0 ? 0x101418A0u : 0x10141800u);
        }
    }
    // Views: the screen bounds of a projected point, degrees to radians, the orthographic size,
    // the shadow's height above the ice and the scene reset's degree factor.
    cartridge.place_guest(0x800B67D0, 0x28, "view constants")
        .f64(0x00, 32767.0)
        .f64(0x08, 32767.0)
        .f64(0x10, pi / 180)
        .f32(0x18, 320.0f)
        .f32(0x1C, 0.03f)
        .f64(0x20, pi / 180);
    add_inverse_trigonometry(cartridge);
    add_sine_and_cosine(cartridge);
}

void add_camera_data(Cartridge& cartridge) {
    // The user's view (0: the broadcast side view) and its routine; the routines of the seven
    // views: two side views, the fixed angle, and the end views (3 and 4 from the far end, 5 and
    // 6 from the near end, 4 and 6 lower behind the goal); and the tracking state.
    constexpr uint32_t side_a = 0x80015C6C, side_b = 0x80016094, fixed = 0x800157BC, end_near = 0x80014B90, end_far = 0x800151B8;
    cartridge.place_guest(0x800A39B8, 2, "camera view").s16(0, 0);
    cartridge.place_guest(0x800A39C4, 4, "camera view routine").u32(0, side_a);
    Region views = cartridge.place_guest(0x800A39CC, 28, "camera view routines");
    const uint32_t routines[7] = {side_a, side_b, fixed, end_far, end_far, end_near, end_near};
    for (uint32_t v = 0; v < 7; ++v) views.u32(4 * v, routines[v]);
    cartridge.place_guest(0x800A3A04, 4, "camera tracking state").s32(0, 0);
    // The object set of each camera selector: the end views (2, 3) show set 1, the others set 0.
    Region sets = cartridge.place_guest(0x800A3A34, 2 * 24, "camera object sets by selector");
    for (uint32_t s = 0; s < 24; ++s) sets.s16(2 * s, s == 2 || s == 3 ? 1 : 0);
    // The player views' eye offset, in the frame of the net attacked: behind the player, raised.
    cartridge.place_guest(0x800A3A64, 12, "player view offset").f32(0, 0.0f).f32(4, 12.0f).f32(8, 22.0f);
    cartridge.place_guest(0x800A3A70, 12, "third follow point");
    // Presets 8, 2 and 3: from the side, from either end, each at the centre of the ice.
    Region presets = cartridge.place_guest(0x800AAB48, 0x48, "camera presets");
    const float preset[6][3] = {{90, 45, 0}, {0, 0, 0}, {0, 40, -95}, {0, 0, 0}, {0, 40, 95}, {0, 0, 0}};
    for (uint32_t p = 0; p < 6; ++p) {
        for (uint32_t k = 0; k < 3; ++k) presets.f32(12 * p + 4 * k, preset[p][k]);
    }
    // The dolly shot: from high in the corner, to the centre, ending nearer.
    Region dolly = cartridge.place_guest(0x800AABA8, 0x24, "dolly points");
    const float points[3][3] = {{60, 35, 70}, {0, 0, 0}, {30, 16, 35}};
    for (uint32_t p = 0; p < 3; ++p) {
        for (uint32_t k = 0; k < 3; ++k) dolly.f32(12 * p + 4 * k, points[p][k]);
    }
    cartridge.place_guest(0x800AABCC, 4, "follow limit").f32(0, 60.0f);
    // The director: the second and fourth eye points' share of the width, the bounds' shares of the
    // goal line, the goal views' distance behind the goal line, and the target box's width.
    cartridge.place_guest(0x800AABD0, 0x30, "camera director proportions")
        .f64(0x00, 0.3).f64(0x08, 0.7).f64(0x10, 0.7).f64(0x18, 1.1).f64(0x20, 1.1).f64(0x28, 0.45);
    // The fixed angles of the end views and the fixed view (the eye above the target, behind it).
    cartridge.place_guest(0x800AAC00, 0x14, "camera view angles")
        .f32(0x00, -0.45f).f32(0x04, static_cast<float>(pi)).f32(0x08, -0.45f).f32(0x0C, -0.6f).f32(0x10, static_cast<float>(pi / 2));
    // The event views: the dolly's least move and greatest speed; the replay viewer's pitch limits,
    // yaw offset and orbit rate; the player and shooter views' easing; the fight view's and the
    // face-off glide's least move and greatest speed; the crossing nudge's ratio and the vertical
    // guard's step.
    cartridge.place_guest(0x800AAC18, 0x88, "camera event constants")
        .f64(0x00, 0.5).f64(0x08, 40.0)
        .f32(0x10, 1.4f).f32(0x14, 1.4f).f32(0x18, -1.4f).f32(0x1C, -1.4f).f64(0x20, -0.05).f32(0x28, -0.05f)
        .f64(0x30, pi).f32(0x38, 0.04f)
        .f64(0x40, 0.15).f64(0x48, 0.1).f64(0x50, 0.2).f64(0x58, 0.12)
        .f64(0x60, 0.5).f64(0x68, 30.0).f64(0x70, 0.3).f64(0x78, 25.0)
        .f32(0x80, 0.2f);
    cartridge.place_guest(0x800AACA0, 8, "camera vertical guard").f64(0, 0.01);
}

} // namespace brelk::cartridge::art
