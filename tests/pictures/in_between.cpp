// In-between frames against their neighbours.
#include "pictures/in_between.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace brelk::pictures {

namespace {

// Alpha takes no part, and the bound is inclusive in each channel: with `channel` 24, a red of 100
// matches 124 but not 125.
bool near(const Rgba& a, const Rgba& b, int32_t channel) {
    return std::abs(int32_t(a.r) - b.r) <= channel && std::abs(int32_t(a.g) - b.g) <= channel && std::abs(int32_t(a.b) - b.b) <= channel;
}

// Whether `picture` shows `colour` within `reach` of (x, y).
bool shows_near(const Picture& picture, int32_t x, int32_t y, const Rgba& colour, int32_t reach, int32_t channel) {
    // The square window is clipped to the picture because `at` does no bounds check. With x = 1
    // and a reach of 3, the columns start at 0.
    for (int32_t ny = std::max(0, y - reach); ny <= std::min(int32_t(picture.height) - 1, y + reach); ny++) {
        for (int32_t nx = std::max(0, x - reach); nx <= std::min(int32_t(picture.width) - 1, x + reach); nx++) {
            if (near(picture.at(uint32_t(nx), uint32_t(ny)), colour, channel)) return true;
        }
    }
    return false;
}

// Whether `colour` lies between the colours of two pixels side by side (widened by `channel`).
bool lies_in(const Rgba& colour, const Rgba& a, const Rgba& b, int32_t channel) {
    // Either pixel may be the brighter one, hence min and max: between 40 and 200 with `channel`
    // 24, values from 16 to 224 pass. Channels are judged separately, so the three need not share
    // one blend ratio.
    const auto inside = [&](int32_t c, int32_t x, int32_t y) { return c >= std::min(x, y) - channel && c <= std::max(x, y) + channel; };
    return inside(colour.r, a.r, b.r) && inside(colour.g, a.g, b.g) && inside(colour.b, a.b, b.b);
}

// Whether `picture` shows, within `reach` of (x, y), two pixels side by side between whose
// colours `colour` lies.
bool blends_near(const Picture& picture, int32_t x, int32_t y, const Rgba& colour, int32_t reach, int32_t channel) {
    for (int32_t ny = std::max(0, y - reach); ny <= std::min(int32_t(picture.height) - 1, y + reach); ny++) {
        for (int32_t nx = std::max(0, x - reach); nx <= std::min(int32_t(picture.width) - 1, x + reach); nx++) {
            const Rgba& a = picture.at(uint32_t(nx), uint32_t(ny));
            // Pairing each pixel with its right and lower neighbours covers the adjacent pairs
            // once. The partner may lie one pixel beyond `reach`, but never outside the picture.
            if (nx + 1 < int32_t(picture.width) && lies_in(colour, a, picture.at(uint32_t(nx + 1), uint32_t(ny)), channel)) return true;
            if (ny + 1 < int32_t(picture.height) && lies_in(colour, a, picture.at(uint32_t(nx), uint32_t(ny + 1)), channel)) return true;
        }
    }
    return false;
}

} // namespace

// Both neighbours are indexed with the coordinates of `in_between`, so they must match its size.
// The tests run from cheapest to costliest, and a pixel counts as outside only after failing all
// that apply.
Between lies_between(const Picture& previous, const Picture& in_between, const Picture& next, int32_t reach, int32_t channel,
                     uint32_t allowed, bool blends) {
    Between result;
    for (uint32_t y = 0; y < in_between.height; y++) {
        for (uint32_t x = 0; x < in_between.width; x++) {
            const Rgba& c = in_between.at(x, y);
            if (near(c, previous.at(x, y), channel) || near(c, next.at(x, y), channel)) continue;
            if (shows_near(previous, int32_t(x), int32_t(y), c, reach, channel) || shows_near(next, int32_t(x), int32_t(y), c, reach, channel)) {
                continue;
            }
            if (blends && (blends_near(previous, int32_t(x), int32_t(y), c, reach, channel) ||
                           blends_near(next, int32_t(x), int32_t(y), c, reach, channel))) {
                continue;
            }
            // The count is compared before it is incremented, so only the first failure in row
            // order sets the position.
            if (result.outside++ == 0) result.x = x, result.y = y;
        }
    }
    result.passed = result.outside <= allowed;
    return result;
}

std::string Between::report() const {
    char text[160];
    std::snprintf(text, sizeof text, "%u pixels show a colour that neither neighbour has nearby, the first at %u,%u", outside, x, y);
    return text;
}

// The search goes one way, from `a` into `b`; swapping the pictures can change the result.
int32_t largest_motion(const Picture& a, const Picture& b, int32_t limit, int32_t channel) {
    int32_t largest = 0;
    for (uint32_t y = 0; y < a.height; y++) {
        for (uint32_t x = 0; x < a.width; x++) {
            const Rgba& c = a.at(x, y);
            if (near(c, b.at(x, y), channel)) continue;
            // `limit` doubles as the "not found" mark, so a colour that `b` lacks nearby counts as
            // `limit`.
            int32_t distance = limit;
            // Windows grow by one pixel, so the first hit is the smallest distance: a colour 3
            // columns and 2 rows away gives 3.
            for (int32_t d = 1; d < limit && distance == limit; d++) {
                if (shows_near(b, int32_t(x), int32_t(y), c, d, channel)) distance = d;
            }
            largest = std::max(largest, distance);
        }
    }
    return largest;
}

} // namespace brelk::pictures
