// Builds RDP triangle commands in the hardware's own form from three vertices: the edge walker's
// start values and slopes (y in s11.2, x and slopes in s15.16) and the shade, texture and depth
// coefficient blocks (each value s15.16, split into integer and fraction halves). The planes of
// the attributes are fitted in double precision; only the encoding rounds.
#pragma once
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace rdp_encoder {

struct Vertex {
    double x = 0, y = 0;                // pixels; y a multiple of 0.25
    double r = 0, g = 0, b = 0, a = 0;  // 0-255
    double s = 0, t = 0, w = 1;         // texture attributes as the RDP interpolates them
    double z = 0;                       // 0-1
};

// One attribute plane A(x, y) = value + dx * (x - x0) + dy * (y - y0) through three points.
struct Plane {
    double dx = 0, dy = 0;
};

inline Plane fitPlane(const Vertex (&v)[3], double Vertex::*field) {
    const double x1 = v[1].x - v[0].x, y1 = v[1].y - v[0].y, a1 = v[1].*field - v[0].*field;
    const double x2 = v[2].x - v[0].x, y2 = v[2].y - v[0].y, a2 = v[2].*field - v[0].*field;
    const double det = x1 * y2 - x2 * y1;
    Plane p;
    if (det != 0) {
        p.dx = (a1 * y2 - a2 * y1) / det;
        p.dy = (x1 * a2 - x2 * a1) / det;
    }
    return p;
}

inline int32_t fixed16(double value) { return int32_t(std::llround(value * 65536.0)); }
inline uint32_t integerHalf(int32_t value) { return uint32_t(value) >> 16; }
inline uint32_t fractionHalf(int32_t value) { return uint32_t(value) & 0xFFFF; }
inline uint32_t halves(uint32_t high, uint32_t low) { return (high & 0xFFFF) << 16 | (low & 0xFFFF); }

struct Command {
    std::vector<uint32_t> words;
    // The vertices in the order the walker sees them: top (on the major edge), bottom (on the
    // major edge), middle.
    std::array<Vertex, 3> ordered;
};

// id 0x08-0x0F: bit 2 adds the shade block, bit 1 the texture block, bit 0 the depth block.
// The depth value is encoded as z x 2^31 in s15.16.
inline Command encode(uint32_t id, const Vertex (&input)[3], uint32_t tile, uint32_t levels) {
    Vertex v[3] = {input[0], input[1], input[2]};
    std::stable_sort(std::begin(v), std::end(v), [](const Vertex& p, const Vertex& q) { return p.y < q.y; });
    const Vertex& top = v[0];
    const Vertex& mid = v[1];
    const Vertex& bot = v[2];
    Command command;
    command.ordered = {top, bot, mid};

    const double yh = top.y, ym = mid.y, yl = bot.y;
    const double line = std::floor(yh);
    const double majorSlope = yl != yh ? (bot.x - top.x) / (yl - yh) : 0.0;
    const double middleSlope = ym != yh ? (mid.x - top.x) / (ym - yh) : 0.0;
    const double lowSlope = yl != ym ? (bot.x - mid.x) / (yl - ym) : 0.0;
    // The major and middle edges start at the first whole scan line, the low edge at ym.
    const double xh = top.x - majorSlope * (yh - line);
    const double xm = top.x - middleSlope * (yh - line);
    const double xl = mid.x;
    // The middle vertex left of the major edge: the major edge is the right one.
    const double majorAtMiddle = top.x + majorSlope * (ym - yh);
    const bool leftMajor = mid.x > majorAtMiddle;

    auto y2 = [](double y) { return uint32_t(int32_t(std::lround(y * 4.0))) & 0xFFFF; };
    std::vector<uint32_t>& w = command.words;
    w.push_back((id & 0x3F) << 24 | (leftMajor ? 1u : 0u) << 23 | (levels & 7) << 19 | (tile & 7) << 16 | y2(yl));
    w.push_back(y2(ym) << 16 | y2(yh));
    w.push_back(uint32_t(fixed16(xl)));
    w.push_back(uint32_t(fixed16(lowSlope)));
    w.push_back(uint32_t(fixed16(xh)));
    w.push_back(uint32_t(fixed16(majorSlope)));
    w.push_back(uint32_t(fixed16(xm)));
    w.push_back(uint32_t(fixed16(middleSlope)));

    // Attribute values are given on the major edge at the first scan line; the edge derivative
    // follows the major edge one line down.
    struct Coefficients {
        int32_t value, dx, de, dy;
    };
    auto coefficients = [&](double Vertex::*field, double scale) {
        const Plane p = fitPlane(v, field);
        const double atStart = top.*field + p.dx * (xh - top.x) + p.dy * (line - top.y);
        return Coefficients{fixed16(atStart * scale), fixed16(p.dx * scale), fixed16((p.dx * majorSlope + p.dy) * scale),
                            fixed16(p.dy * scale)};
    };

    if (id & 4) {
        const Coefficients c[4] = {coefficients(&Vertex::r, 1), coefficients(&Vertex::g, 1), coefficients(&Vertex::b, 1),
                                   coefficients(&Vertex::a, 1)};
        auto block = [&](int32_t Coefficients::*part, bool integer) {
            auto half = integer ? integerHalf : fractionHalf;
            w.push_back(halves(half(c[0].*part), half(c[1].*part)));
            w.push_back(halves(half(c[2].*part), half(c[3].*part)));
        };
        block(&Coefficients::value, true);
        block(&Coefficients::dx, true);
        block(&Coefficients::value, false);
        block(&Coefficients::dx, false);
        block(&Coefficients::de, true);
        block(&Coefficients::dy, true);
        block(&Coefficients::de, false);
        block(&Coefficients::dy, false);
    }
    if (id & 2) {
        const Coefficients c[3] = {coefficients(&Vertex::s, 1), coefficients(&Vertex::t, 1), coefficients(&Vertex::w, 1)};
        auto block = [&](int32_t Coefficients::*part, bool integer) {
            auto half = integer ? integerHalf : fractionHalf;
            w.push_back(halves(half(c[0].*part), half(c[1].*part)));
            w.push_back(halves(half(c[2].*part), 0));
        };
        block(&Coefficients::value, true);
        block(&Coefficients::dx, true);
        block(&Coefficients::value, false);
        block(&Coefficients::dx, false);
        block(&Coefficients::de, true);
        block(&Coefficients::dy, true);
        block(&Coefficients::de, false);
        block(&Coefficients::dy, false);
    }
    if (id & 1) {
        const double scale = 2147483648.0 / 65536.0;
        const Coefficients c = coefficients(&Vertex::z, scale);
        w.push_back(uint32_t(c.value));
        w.push_back(uint32_t(c.dx));
        w.push_back(uint32_t(c.de));
        w.push_back(uint32_t(c.dy));
    }
    return command;
}

} // namespace rdp_encoder
