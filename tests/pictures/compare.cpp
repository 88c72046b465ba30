// Pictures compared within a tolerance, wrong pixels counted per draw.
#include "pictures/compare.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>

namespace brelk::pictures {

// Judges a picture under test against a reference that may have a lower resolution. The placement
// gives the whole scale and centring offsets, by which the comparison finds the block of test
// pixels over a reference pixel. Pixels are first marked right or wrong, then counted per owning
// draw and held against the tolerance; the draws that fail are what the report puts into words.
// Two helpers stand apart from this: one looks for the scene beyond the reference's side edges,
// the other resamples a picture to a whole multiple of a given size.
Placement Placement::of(const Picture& reference, const Picture& test) {
    Placement placement;
    if (reference.width != 0 && reference.height != 0) {
        // The largest whole factor at which the reference fits both ways: 320x240 in 1280x720
        // gives min(4, 3) = 3. A smaller test picture would give 0 and is raised to 1.
        placement.scale = std::max<uint32_t>(1, std::min(test.width / reference.width, test.height / reference.height));
    }
    const uint32_t width = reference.width * placement.scale, height = reference.height * placement.scale;
    // The size is tested first because the unsigned difference would wrap if the test picture were
    // the smaller one.
    placement.offset_x = test.width > width ? (test.width - width) / 2 : 0;
    placement.offset_y = test.height > height ? (test.height - height) / 2 : 0;
    return placement;
}

namespace {

bool near(const Rgba& a, const Rgba& b, int32_t channel) {
    return std::abs(int32_t(a.r) - b.r) <= channel && std::abs(int32_t(a.g) - b.g) <= channel && std::abs(int32_t(a.b) - b.b) <= channel;
}

// Whether `p` is near a blend of `c` and `n` that is at least half `c`.
bool near_blend(const Rgba& p, const Rgba& c, const Rgba& n, int32_t channel) {
    const float d[3] = {float(n.r) - c.r, float(n.g) - c.g, float(n.b) - c.b};
    const float q[3] = {float(p.r) - c.r, float(p.g) - c.g, float(p.b) - c.b};
    const float length = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    if (length == 0) return false;
    // Projects p on the line from c to n, stopping at the midpoint so that n itself can't pass for
    // c. With c grey 0, n grey 200 and a channel tolerance of 8, p at 80 gives t = 0.4 and passes;
    // p at 150 is held at 0.5, misses by 50 and fails.
    const float t = std::clamp((q[0] * d[0] + q[1] * d[1] + q[2] * d[2]) / length, 0.0f, 0.5f);
    for (int i = 0; i < 3; i++) {
        if (std::abs(q[i] - t * d[i]) > float(channel)) return false;
    }
    return true;
}

} // namespace

Comparison compare(const ColourImage& reference, const Picture& test, const Placement& placement, const Tolerance& tolerance) {
    return compare(reference.picture, reference.owner, reference.cut, test, placement, tolerance);
}

// The draws go along so that the judging step can look up kind and bounds; an owner number is an
// index into them.
Comparison compare(const OracleFrame& frame, const ColourImage& reference, const Picture& test, const Placement& placement,
                   const Tolerance& tolerance) {
    return compare(reference.picture, reference.owner, reference.cut, test, placement, tolerance, &frame.draws);
}

// Marks pixels in a first pass and adds them up in a second, since a draw's limit depends on how
// many pixels it owns. An empty owner list puts the whole picture under draw -1.
Comparison compare(const Picture& reference, const std::vector<int32_t>& owner, const Picture& cut, const Picture& test,
                   const Placement& placement, const Tolerance& tolerance, const std::vector<Draw>* draws) {
    Comparison result;
    const int32_t k = int32_t(placement.scale), r = tolerance.radius;
    const int32_t width = int32_t(reference.width), height = int32_t(reference.height);
    const auto test_pixel = [&](int32_t x, int32_t y) -> const Rgba* {
        x += int32_t(placement.offset_x);
        y += int32_t(placement.offset_y);
        if (x < 0 || y < 0 || x >= int32_t(test.width) || y >= int32_t(test.height)) return nullptr;
        return &test.at(uint32_t(x), uint32_t(y));
    };
    std::vector<uint8_t> wrong(size_t(width) * height, 0);
    std::vector<Rgba> found(size_t(width) * height);

    for (int32_t y = 0; y < height; y++) {
        for (int32_t x = 0; x < width; x++) {
            const Rgba& expected = reference.at(uint32_t(x), uint32_t(y));
            // The colours around the reference pixel, the texels its draws left out among them.
            Rgba around[18];
            uint32_t count = 0;
            Rgba low{255, 255, 255, 255}, high{0, 0, 0, 255};
            for (int32_t ny = std::max(0, y - r); ny <= std::min(height - 1, y + r); ny++) {
                for (int32_t nx = std::max(0, x - r); nx <= std::min(width - 1, x + r); nx++) {
                    const auto widen = [&](const Rgba& c) {
                        low.r = std::min(low.r, c.r), low.g = std::min(low.g, c.g), low.b = std::min(low.b, c.b);
                        high.r = std::max(high.r, c.r), high.g = std::max(high.g, c.g), high.b = std::max(high.b, c.b);
                        // At radius 1, nine neighbours with up to two colours each fill the 18
                        // places. With a larger radius, further colours still widen the box but
                        // are not tried as blends.
                        if (count < std::size(around)) around[count++] = c;
                    };
                    widen(reference.at(uint32_t(nx), uint32_t(ny)));
                    if (!cut.empty() && cut.at(uint32_t(nx), uint32_t(ny)).a != 0) widen(cut.at(uint32_t(nx), uint32_t(ny)));
                }
            }
            // Some pixel of the picture under test nearby shows the reference pixel's colour, or a
            // blend of it with a colour around it that keeps at least half of it (a thin feature
            // that filtering at a higher resolution spreads over neighbouring pixels).
            bool seen = false;
            // The window is the pixel's own block and r blocks on either side: y = 10, r = 1, k =
            // 3 gives rows 27 to 35.
            for (int32_t ty = (y - r) * k; ty < (y + r + 1) * k && !seen; ty++) {
                for (int32_t tx = (x - r) * k; tx < (x + r + 1) * k && !seen; tx++) {
                    const Rgba* p = test_pixel(tx, ty);
                    if (p == nullptr) continue;
                    seen = near(*p, expected, tolerance.channel);
                    for (uint32_t i = 0; i < count && !seen && (k > 1 || tolerance.blends); i++) seen = near_blend(*p, expected, around[i], tolerance.channel);
                }
            }
            // Every pixel of the picture under test over this one lies inside the colour box of
            // the colours around it, which holds every blend of them.
            bool inside = true;
            Rgba outlier = expected;
            // No radius here, so a foreign colour in the pixel's own block isn't excused by a good
            // neighbour. Positions beyond the test picture are skipped.
            for (int32_t ty = y * k; ty < (y + 1) * k && inside; ty++) {
                for (int32_t tx = x * k; tx < (x + 1) * k && inside; tx++) {
                    const Rgba* p = test_pixel(tx, ty);
                    if (p == nullptr) continue;
                    const auto within = [&](uint8_t v, uint8_t lo, uint8_t hi) {
                        return int32_t(v) >= int32_t(lo) - tolerance.channel && int32_t(v) <= int32_t(hi) + tolerance.channel;
                    };
                    inside = within(p->r, low.r, high.r) && within(p->g, low.g, high.g) && within(p->b, low.b, high.b);
                    if (!inside) outlier = *p;
                }
            }
            const size_t index = size_t(y) * width + uint32_t(x);
            if (!seen || !inside) {
                wrong[index] = 1;
                const Rgba* p = test_pixel(x * k, y * k);
                // The colour kept for the report is the outlier if there is one, else the block's
                // top-left test pixel, or a default where the test picture doesn't reach.
                found[index] = !inside ? outlier : p != nullptr ? *p : Rgba{};
            }
        }
    }

    std::map<int32_t, WrongDraw> by_draw;
    result.marked = reference;
    for (int32_t y = 0; y < height; y++) {
        for (int32_t x = 0; x < width; x++) {
            const size_t index = size_t(y) * width + uint32_t(x);
            const int32_t draw = owner.empty() ? -1 : owner[index];
            WrongDraw& entry = by_draw[draw];
            entry.draw = draw;
            // Right pixels count as owned too, because the share limits are fractions of the
            // draw's whole visible area.
            entry.owned++;
            if (!wrong[index]) continue;
            result.wrong_pixels++;
            if (entry.pixels == 0) {
                entry.x = uint32_t(x), entry.y = uint32_t(y);
                entry.expected = reference.at(uint32_t(x), uint32_t(y));
                entry.found = found[index];
            }
            entry.pixels++;
            result.marked.at(uint32_t(x), uint32_t(y)) = Rgba{255, 0, 255, 255};
        }
    }
    for (const auto& [draw, entry] : by_draw) {
        if (entry.pixels == 0) continue;
        // Entered before the limits are applied, so this list also holds draws whose errors are
        // tolerated.
        result.wrong.push_back(entry);
        double limit = draw < 0 ? double(tolerance.background)
                                : std::max(double(tolerance.per_draw), tolerance.per_draw_share * double(entry.owned));
        if (draws != nullptr && draw >= 0 && size_t(draw) < draws->size() && (*draws)[size_t(draw)].kind == Draw::Kind::Triangle) {
            const Box& box = (*draws)[size_t(draw)].bounds;
            // Thin triangles, and below them those with few visible pixels, stay in the wrong list
            // but can't fail the comparison.
            if (std::min(box.x1 - box.x0, box.y1 - box.y0) <= tolerance.sliver) continue;
            if (entry.owned < tolerance.least_judged) continue;
            // This share can raise the limit but not lower it. With the scene tolerance 200 owned
            // pixels give 100, so 99 wrong ones pass and 100 fail, unless per_draw is larger.
            limit = std::max(limit, tolerance.triangle_share * double(entry.owned));
        }
        if (double(entry.pixels) >= limit) result.failures.push_back(entry);
    }
    result.passed = result.failures.empty();
    return result;
}

// Limits not set here keep their defaults. The triangle settings take effect only in a comparison
// that was given the draws.
Tolerance Tolerance::of_a_scene() {
    Tolerance tolerance;
    tolerance.per_draw_share = 0.05;
    tolerance.triangle_share = 0.5;
    tolerance.sliver = 2;
    tolerance.least_judged = 64;
    return tolerance;
}

std::string Comparison::report(const OracleFrame* frame) const {
    std::string text;
    char line[400];
    for (const WrongDraw& w : failures) {
        if (w.draw < 0 || frame == nullptr || size_t(w.draw) >= frame->draws.size()) {
            std::snprintf(line, sizeof line, "%s: %u of %u pixels wrong", w.draw < 0 ? "pixels no draw wrote" : "draw", w.pixels, w.owned);
        } else {
            const Draw& d = frame->draws[size_t(w.draw)];
            std::snprintf(line, sizeof line, "%s #%d (command at 0x%06X, box %d,%d-%d,%d, texture 0x%06X, texel %.1f,%.1f): %u of %u pixels wrong",
                          kind_name(d.kind), w.draw, d.command, d.bounds.x0, d.bounds.y0, d.bounds.x1, d.bounds.y1, d.texture_image, d.s,
                          d.t, w.pixels, w.owned);
        }
        text += line;
        std::snprintf(line, sizeof line, "; first at %u,%u: expected %u,%u,%u, found %u,%u,%u\n", w.x, w.y, w.expected.r, w.expected.g,
                      w.expected.b, w.found.r, w.found.g, w.found.b);
        text += line;
    }
    return text;
}

Continued continued_beside(const Picture& reference, const Picture& test, const Placement& placement) {
    // Joining the bits tests for near black: 8,8,0 gives 8 and counts as empty, 8,1,0 gives 9 and
    // counts as drawn.
    const auto drawn = [](const Rgba& c) { return (c.r | c.g | c.b) > 8; };
    Continued result;
    const uint32_t scale = placement.scale;
    // A native pixel's width beyond the edge, clear of the edge's own filtering.
    const int64_t left = int64_t(placement.offset_x) - 1 - scale, right = int64_t(placement.offset_x) + int64_t(reference.width + 1) * scale;
    for (uint32_t y = 0; y < reference.height; y++) {
        const uint32_t ty = placement.offset_y + y * scale + scale / 2;
        if (ty >= test.height) break;
        const std::pair<uint32_t, int64_t> edges[] = {{0, left}, {reference.width - 1, right}};
        for (const auto& [x, beyond] : edges) {
            if (!drawn(reference.at(x, y))) continue;
            result.rows++;
            result.continued += beyond >= 0 && beyond < int64_t(test.width) && drawn(test.at(uint32_t(beyond), ty));
        }
    }
    return result;
}

// An empty string means no problem. Up to two edges count per picture row, so at height 240 the
// first check wants 60 of a possible 480.
std::string Continued::problem(uint32_t height) const {
    if (rows < height / 4) return "the frame is not drawn to the framebuffer's left and right edges (" + std::to_string(rows) + " row edges)";
    if (share() < 0.8) return "the scene stops at the 4:3 picture's edges in " + std::to_string(rows - continued) + " of " + std::to_string(rows) + " row edges";
    return {};
}

Picture at_whole_scale(const Picture& test, uint32_t width, uint32_t height) {
    if (width == 0 || height == 0 || test.width == 0 || test.height == 0) return test;
    if (test.width % width == 0 && test.height % height == 0) return test;
    const double scale = std::min(double(test.width) / width, double(test.height) / height);
    const double left = (double(test.width) - scale * width) / 2.0, top = (double(test.height) - scale * height) / 2.0;
    // For 320x240, a 1000x700 picture has scale 2.917, rounded down to 2: the result is 640x480,
    // read in steps of 1.458 test pixels. Below scale 1 the factor stays 1 and test pixels are
    // repeated.
    const uint32_t whole = std::max(1u, uint32_t(scale));
    const double step = scale / whole;
    Picture out(width * whole, height * whole);
    for (uint32_t y = 0; y < out.height; y++) {
        const uint32_t ty = std::min(test.height - 1, uint32_t(top + (y + 0.5) * step));
        for (uint32_t x = 0; x < out.width; x++) out.at(x, y) = test.at(std::min(test.width - 1, uint32_t(left + (x + 0.5) * step)), ty);
    }
    return out;
}

} // namespace brelk::pictures
