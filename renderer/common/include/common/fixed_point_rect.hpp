// Rectangles in the RDP's 10.2 fixed-point screen coordinates: scissors, draw areas and
// framebuffer regions.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>

namespace Tessera {

struct FixedPointRect {
    // The null rectangle: the identity of merge and the result of an empty intersection.
    static constexpr int32_t NullUpperLeft = INT32_MAX;
    static constexpr int32_t NullLowerRight = INT32_MIN;

    int32_t ulx = NullUpperLeft;
    int32_t uly = NullUpperLeft;
    int32_t lrx = NullLowerRight;
    int32_t lry = NullLowerRight;

    constexpr FixedPointRect() = default;
    constexpr FixedPointRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry) : ulx(ulx), uly(uly), lrx(lrx), lry(lry) {}

    constexpr void reset() { *this = FixedPointRect(); }
    // The lower-right edge is exclusive here and inclusive for containment.
    constexpr bool isEmpty() const { return lrx <= ulx || lry <= uly; }
    // An inverted rectangle.
    constexpr bool isNull() const { return ulx > lrx || uly > lry; }

    constexpr void merge(const FixedPointRect& other) {
        ulx = std::min(ulx, other.ulx);
        uly = std::min(uly, other.uly);
        lrx = std::max(lrx, other.lrx);
        lry = std::max(lry, other.lry);
    }

    // May itself be inverted when the two do not overlap.
    constexpr FixedPointRect intersection(const FixedPointRect& other) const {
        if (isNull() || other.isNull()) return FixedPointRect();
        return FixedPointRect(std::max(ulx, other.ulx), std::max(uly, other.uly), std::min(lrx, other.lrx),
                              std::min(lry, other.lry));
    }

    // Edges in whole pixels, floored or ceiled (arithmetic shifts).
    static constexpr int32_t toPixels(int32_t edge, bool roundUp) {
        return static_cast<int32_t>((static_cast<int64_t>(edge) + (roundUp ? 3 : 0)) >> 2);
    }
    constexpr int32_t left(bool roundUp) const { return toPixels(ulx, roundUp); }
    constexpr int32_t top(bool roundUp) const { return toPixels(uly, roundUp); }
    constexpr int32_t right(bool roundUp) const { return toPixels(lrx, roundUp); }
    constexpr int32_t bottom(bool roundUp) const { return toPixels(lry, roundUp); }
    constexpr int32_t width(bool roundUpLeft, bool roundUpRight) const { return right(roundUpRight) - left(roundUpLeft); }
    constexpr int32_t height(bool roundUpTop, bool roundUpBottom) const { return bottom(roundUpBottom) - top(roundUpTop); }

    // A value truncated to int32, saturating at both ends (the caller excludes not-a-number).
    static int32_t saturated(double value) {
        return value >= 2147483647.0 ? INT32_MAX : (value <= -2147483648.0 ? INT32_MIN : static_cast<int32_t>(value));
    }
    // What a point in pixels adds to the bounds of a triangle: x and y times four truncated,
    // their ceilings times four; the null rectangle for a point without numbers.
    static FixedPointRect around(float x, float y) {
        if (std::isnan(x) || std::isnan(y)) return FixedPointRect();
        return FixedPointRect(saturated(std::trunc(double(x * 4.0f))), saturated(std::trunc(double(y * 4.0f))),
                              saturated(std::trunc(double(std::ceil(x) * 4.0f))), saturated(std::trunc(double(std::ceil(y) * 4.0f))));
    }

    // The 10.2 rectangle that encloses this one scaled by (sx, sy).
    FixedPointRect scaled(float sx, float sy) const {
        auto lower = [](int32_t edge, float scale) {
            return static_cast<int32_t>(std::floor(static_cast<float>(edge >> 2) * scale)) * 4;
        };
        auto upper = [](int32_t edge, float scale) {
            return static_cast<int32_t>(std::ceil(static_cast<float>((edge + 3) >> 2) * scale)) * 4;
        };
        return FixedPointRect(lower(ulx, sx), lower(uly, sy), upper(lrx, sx), upper(lry, sy));
    }

    constexpr bool contains(int32_t x, int32_t y) const {
        return !isNull() && x >= ulx && x <= lrx && y >= uly && y <= lry;
    }
    constexpr bool contains(const FixedPointRect& other) const {
        return other.ulx >= ulx && other.uly >= uly && other.lrx <= lrx && other.lry <= lry;
    }

    friend constexpr bool operator==(const FixedPointRect&, const FixedPointRect&) = default;
};

static_assert(sizeof(FixedPointRect) == 16);

} // namespace Tessera
