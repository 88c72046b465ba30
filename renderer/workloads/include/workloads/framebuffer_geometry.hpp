// Where the framebuffer renderer puts things on a render target: N64 pixels scaled to target
// pixels, full-screen 3D squeezed or widened for a wider output, and elements anchored by the
// extended display list's horizontal origins (0..2047 in 1/1024 of the image width; 2048 and
// above: none).
#pragma once
#include <cstdint>

#include "common/fixed_point_rect.hpp"
#include "common/framebuffer_pair.hpp"
#include "common/workload.hpp"

namespace Tessera {


// One pair's frame: s the target pixels per N64 pixel, vpW and vpH the viewport in target
// pixels, o the extended-aspect percentage, wide the factor that narrows what is drawn at the
// game's own aspect ratio into a wider output.
struct FrameGeometry {
    float scale[2] = {1.0f, 1.0f};
    uint32_t imageWidth = 0;
    float vpW = 1.0f;
    float vpH = 1.0f;
    float inv[2] = {1.0f, -1.0f};
    float half[2] = {0.5f, 0.5f};
    float margin = 0.0f;
    float squeeze = 1.0f;
    float o = 0.0f;
    float wide = 1.0f;
};

// The aspect ratio a pair's target has once its horizontal scale is rounded to a whole, even
// number of target pixels: the wanted ratio times the rounding. What is narrowed by the
// frame's wide factor then stays as many target pixels wide as it is N64 pixels times the
// vertical scale, instead of being stretched by the rounding.
float roundedTargetAspectRatio(float targetAspectRatio, float wantedScaleX, float roundedScaleX);

FrameGeometry frameGeometry(float scaleX, float scaleY, uint32_t imageWidth, uint32_t targetHeight, float originalAspectRatio,
                            float targetAspectRatio, float extAspectPercentage, const FixedPointRect& pairScissor);

struct PixelRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// How the draws of one projection are placed.
struct ProjectionPlacement {
    float xScale = 1.0f;
    float factor = 1.0f;
    float xShift = 0.0f;
    bool clamped = false; // viewport projections: scissors are clamped to `clamp`
    PixelRect clamp;
    float screenScale[2] = {1.0f, 1.0f};
    float screenOffset[2] = {0.0f, 0.0f};
};

ProjectionPlacement placeProjection(const FrameGeometry& g, const Projection& projection, const DrawData& drawData,
                                    const FixedPointRect& pairScissor);

// A rectangle in target pixels; edges with an origin are anchored to it and lose the
// misalignment and their remainder by the vertical scale.
PixelRect scaledRect(const FrameGeometry& g, const FixedPointRect& rect, float factor, float misalignment, int32_t leftOrigin,
                     int32_t rightOrigin);

// The screen transform of a rectangle drawn from CPU vertices.
struct RectanglePlacement {
    float screenScale[2] = {1.0f, 1.0f};
    float screenOffset[2] = {0.0f, 0.0f};
};
RectanglePlacement placeRectangle(const FrameGeometry& g, const FixedPointRect& rect, int32_t leftOrigin, int32_t rightOrigin,
                                  float factor, float misalignment);

} // namespace Tessera
