// Placement of a pair's projections, rectangles and scissors on its render target.
#include "workloads/framebuffer_geometry.hpp"

#include <algorithm>
#include <cmath>

namespace Tessera {

namespace {

// The vertical scale as the edge remainders use it; a scale that rounds to 0 counts as 1, so
// the remainders stay defined.
int32_t verticalStep(const FrameGeometry& g) {
    const long step = std::lround(g.scale[1]);
    return step == 0 ? 1 : int32_t(step);
}

// Keeps the fraction for the float remainders, where verticalStep rounds for the integer ones: a
// scale of 2.5 gives 2.5 here and 3 there.
float verticalModulus(const FrameGeometry& g) { return std::lround(g.scale[1]) == 0 ? 1.0f : g.scale[1]; }

// The anchor of an edge in N64 pixels: its origin's place, or the image centre.
float originX(const FrameGeometry& g, int32_t origin) {
    const int32_t w = int32_t(g.imageWidth);
    // g.o blends the origin's place with the image centre. In an image 320 wide, origin 256 lies
    // at 80; with g.o at 0.5 the anchor is 40 + 80 = 120. The division by 1024 is an integer one
    // and drops the fraction.
    if (origin < NoOrigin) return float(w * origin / 1024) * g.o + float(w / 2) * (1.0f - g.o);
    return float(w) * 0.5f;
}

float placedX(const FrameGeometry& g, int32_t x, float factor, float ox) { return ((float(x) - ox) * factor + ox) * g.scale[0]; }

} // namespace

float roundedTargetAspectRatio(float targetAspectRatio, float wantedScaleX, float roundedScaleX) {
    // A scale of zero or less leaves the ratio unchanged and keeps the division defined. Otherwise
    // 1.8 with a wanted scale of 4.5 rounded to 5 becomes 2.0.
    if (wantedScaleX <= 0.0f || roundedScaleX <= 0.0f) return targetAspectRatio;
    return targetAspectRatio * roundedScaleX / wantedScaleX;
}

FrameGeometry frameGeometry(float scaleX, float scaleY, uint32_t imageWidth, uint32_t targetHeight, float originalAspectRatio,
                            float targetAspectRatio, float extAspectPercentage, const FixedPointRect& pairScissor) {
    FrameGeometry g;
    g.scale[0] = scaleX;
    g.scale[1] = scaleY;
    g.imageWidth = imageWidth;
    g.vpW = scaleX * float(imageWidth);
    g.vpH = float(targetHeight);
    // Clip space is 2 units wide, so 1 / vpW is half a target pixel. Both scales and both sizes
    // must be nonzero.
    g.inv[0] = 1.0f / g.vpW;
    g.inv[1] = -1.0f / g.vpH;
    g.half[0] = g.vpW / 2.0f;
    g.half[1] = g.vpH / 2.0f;
    // yW is the image's width at the vertical scale. Scales 4 and 3 with a width of 320 give vpW
    // 1280 and yW 960, hence a margin of 160 pixels on each side and a squeeze of 0.75.
    const float yW = scaleY * float(imageWidth);
    g.margin = g.half[0] - yW / 2.0f;
    g.squeeze = yW / g.vpW;
    g.o = extAspectPercentage;
    const float pw = float(pairScissor.width(false, true)), ph = float(pairScissor.height(false, true));
    // Only a scissor shaped within 10 percent of the original aspect ratio changes wide: 320x240
    // with an original 4:3 and a 16:9 target gives 0.75.
    if (ph > 0.0f && originalAspectRatio > 0.0f && std::fabs((pw / ph) / originalAspectRatio - 1.0f) < 0.1f) {
        g.wide = 1.0f / (targetAspectRatio / originalAspectRatio);
    }
    return g;
}

ProjectionPlacement placeProjection(const FrameGeometry& g, const Projection& projection, const DrawData& d,
                                    const FixedPointRect& pairScissor) {
    ProjectionPlacement p;
    p.factor = g.wide;
    p.xShift = g.inv[0];
    const uint32_t i = projection.transformIndex;
    if (!projection.usesViewport() || i >= d.rspViewports.size() || i >= d.viewportClipRatios.size()) {
        p.screenScale[0] = 1.0f;
        p.screenScale[1] = 1.0f;
        p.screenOffset[0] = g.inv[0];
        p.screenOffset[1] = -1.0f / g.vpH;
        return p;
    }
    const int32_t origin = i < d.viewportOrigins.size() ? d.viewportOrigins[i] : NoOrigin;
    const RSPViewport& v = d.rspViewports[i];
    const auto& r = d.viewportClipRatios[i];
    // The factor 4 makes quarter pixels. Translate 160, scale 160 and ratios 1 and -1 give the
    // edges 0 and 1280, which is 320 pixels.
    const int32_t x0 = int32_t(std::lround((v.translate[0] - r[0] * v.scale[0]) * 4.0f));
    const int32_t y0 = int32_t(std::lround((v.translate[1] - r[1] * v.scale[1]) * 4.0f));
    const int32_t x1 = int32_t(std::lround((v.translate[0] - r[2] * v.scale[0]) * 4.0f));
    const int32_t y1 = int32_t(std::lround((v.translate[1] - r[3] * v.scale[1]) * 4.0f));
    // A negative viewport scale swaps the edges, so they are sorted before the rectangle is built.
    const FixedPointRect viewport(std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1));
    const FixedPointRect inter = viewport.intersection(projection.scissorRect);
    const bool fullWidth = !inter.isEmpty() && inter.ulx <= pairScissor.ulx && inter.lrx >= pairScissor.lrx;
    // A landscape view without an origin that spans the pair's scissor fills the whole target
    // width; other views are squeezed to the vertical scale.
    if (!inter.isEmpty() && origin == NoOrigin && fullWidth && inter.height(true, true) < inter.width(true, true)) {
        p.xScale = 1.0f;
        p.factor = 1.0f;
    } else {
        p.xScale = g.squeeze;
        p.factor = g.wide;
        if (origin < NoOrigin) {
            // With margin 160, half width 640 and g.o at 1, origin 0 shifts by -0.25 to the left
            // border and origin 512 by 0. With g.o at 0 the margins cancel and the view stays
            // centred.
            p.xShift = (float(origin) * g.margin / 512.0f * g.o + g.margin * (1.0f - g.o) - g.margin) / g.half[0] + g.inv[0];
        }
    }

    const float ox = originX(g, origin);
    float px0 = std::roundf(placedX(g, viewport.left(true), p.factor, ox));
    float px1 = std::roundf(placedX(g, viewport.right(true), p.factor, ox));
    const float py0 = std::roundf(float(viewport.top(true)) * g.scale[1]);
    const float py1 = std::roundf(float(viewport.bottom(true)) * g.scale[1]);
    if (origin < NoOrigin) {
        // Pulls the edge back to a multiple of the vertical scale: 101 at scale 3 becomes 99.
        px0 -= std::fmod(px0, verticalModulus(g));
        px1 -= std::fmod(px1, verticalModulus(g));
    }
    p.clamped = true;
    p.clamp = PixelRect{int32_t(std::floor(px0)), int32_t(std::floor(py0)), int32_t(std::ceil(px1)), int32_t(std::ceil(py1))};
    p.screenScale[0] = p.xScale;
    p.screenScale[1] = 1.0f;
    p.screenOffset[0] = p.xShift;
    p.screenOffset[1] = -1.0f / g.vpH;
    return p;
}

PixelRect scaledRect(const FrameGeometry& g, const FixedPointRect& rect, float factor, float misalignment, int32_t leftOrigin,
                     int32_t rightOrigin) {
    if (rect.isNull()) return PixelRect();
    const int32_t w = int32_t(g.imageWidth);
    auto anchor = [&](int32_t origin) {
        if (origin < NoOrigin) return float(std::lroundf(float(w * origin) / 1024.0f * g.o + (1.0f - g.o) * float(w / 2)));
        return float(w / 2);
    };
    const float leftOx = anchor(leftOrigin), rightOx = anchor(rightOrigin);
    PixelRect out;
    // Rounds outwards horizontally, so a partly covered column is kept; the rows go to the nearest
    // pixel instead.
    out.left = int32_t(std::floor(((float(rect.left(true)) - leftOx) * factor + leftOx) * g.scale[0]));
    out.right = int32_t(std::ceil(((float(rect.right(true)) - rightOx) * factor + rightOx) * g.scale[0]));
    out.top = int32_t(std::lround(float(rect.top(true)) * g.scale[1]));
    out.bottom = int32_t(std::lround(float(rect.bottom(true)) * g.scale[1]));
    const int32_t step = verticalStep(g);
    // Left 101 with step 3 and misalignment 1 becomes 101 - (1 + 2) = 98. An edge without an
    // origin is not aligned.
    if (leftOrigin < NoOrigin) out.left -= int32_t(misalignment) + out.left % step;
    if (rightOrigin < NoOrigin) out.right -= int32_t(misalignment) + out.right % step;
    return out;
}

RectanglePlacement placeRectangle(const FrameGeometry& g, const FixedPointRect& rect, int32_t leftOrigin, int32_t rightOrigin,
                                  float factor, float misalignment) {
    float x0 = std::roundf(placedX(g, rect.left(true), factor, originX(g, leftOrigin)));
    float x1 = std::roundf(placedX(g, rect.right(true), factor, originX(g, rightOrigin)));
    if (leftOrigin < NoOrigin) x0 -= std::fmod(x0, verticalModulus(g)) + misalignment;
    if (rightOrigin < NoOrigin) x1 -= std::fmod(x1, verticalModulus(g)) + misalignment;
    const float y0 = std::roundf(float(rect.top(true)) * g.scale[1]);
    const float y1 = std::roundf(float(rect.bottom(true)) * g.scale[1]);
    RectanglePlacement r;
    r.screenScale[0] = (x1 - x0) / g.vpW;
    r.screenScale[1] = (y1 - y0) / g.vpH;
    // The rectangle's centre in clip space plus half a pixel: edges 320 and 640 on a width of 1280
    // give scale 0.25 and offset -0.25 + 1/1280.
    r.screenOffset[0] = ((x1 - x0) / 2.0f + x0 - g.half[0]) / g.half[0] + g.inv[0];
    r.screenOffset[1] = (g.half[1] - ((y1 - y0) / 2.0f + y0)) / g.half[1] - 1.0f / g.vpH;
    return r;
}

} // namespace Tessera
