// Geometry of the RDP itself: fill and texture rectangles as two screen-space triangles of a draw
// call of their own, triangles from RDP commands, the framebuffer pair they land in, the pair's
// draw areas, and the texture-coordinate bounds of the draw call's tiles.
#include <algorithm>
#include <cmath>

#include "common/workload.hpp"
#include "emulation/emulation_state.hpp"
#include "emulation/rdp.hpp"

namespace Tessera {

namespace {

// Stands in when the state has no configuration set, so drawRect can bind a reference either way.
const EnhancementConfiguration DefaultEnhancementConfiguration;

// The sum is formed in 64 bits and clamped, so extreme offsets pin an edge to the limit instead of
// wrapping it to the other side of the screen.
int32_t addSaturated(int64_t a, int64_t b) { return int32_t(std::clamp<int64_t>(a + b, INT32_MIN, INT32_MAX)); }

// Rectangles in copy or fill mode cover whole pixels.
bool copyOrFill(const RDP& rdp) { return (rdp.otherMode.H & 0x200000) != 0; }

} // namespace

// Image changes are only recorded when set and take effect here, at the next draw, so several
// image commands in a row open one pair. Both draw paths must call this before they touch the
// current pair.
void RDP::checkFramebufferPair() {
    if (!colorImage.changed && !depthImage.changed) return;
    // Pending triangles belong to the old images, so they are flushed before that pair is
    // submitted and the new one added.
    state->flush();
    state->submitFramebufferPair(colorImage.changed ? FlushReason::ColorImageChanged : FlushReason::DepthImageChanged);
    state->currentWorkload().addFramebufferPair(colorImage.address, colorImage.fmt, colorImage.siz, colorImage.width,
                                                depthImage.address);
    // Cleared only once the new pair holds the addresses; left set, they would open another pair
    // at every draw.
    colorImage.changed = 0;
    depthImage.changed = 0;
    state->markDrawAttribute(DrawAttribute::FramebufferPair);
}

void RDP::fillRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry) { extendedFillRect(ulx, uly, lrx, lry, rectAlignment); }

void RDP::extendedFillRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, const RectAlignment& alignment) {
    // Tested before rounding, so equal edges pass: in fill mode 40 to 40 becomes 40 to 43, one
    // whole pixel.
    if (lrx < ulx || lry < uly) return;
    if (copyOrFill(*this)) {
        lrx |= 3;
        lry |= 3;
    }
    drawRect(ulx, uly, lrx, lry, 0, 0, 0, 0, false, alignment);
}

void RDP::texRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, uint8_t tile, int16_t s, int16_t t, int16_t dsdx,
                  int16_t dtdy, bool flip) {
    extendedTexRect(ulx, uly, lrx, lry, tile, s, t, dsdx, dtdy, flip, rectAlignment);
}

void RDP::extendedTexRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, uint8_t tile, int16_t s, int16_t t, int16_t dsdx,
                          int16_t dtdy, bool flip, const RectAlignment& alignment) {
    DrawCall& drawCall = state->drawCall;
    // The attribute is marked only on a real change. A rectangle samples a single tile, so the
    // level count is forced to 1 even after mipmapped triangles.
    if (!drawCall.textured || drawCall.textureTile != tile || drawCall.textureLevels != 1) {
        drawCall.textured = 1;
        drawCall.textureTile = tile;
        drawCall.textureLevels = 1;
        state->markDrawAttribute(DrawAttribute::Texture);
    }
    // In copy mode the hardware steps s once per four pixels, so dsdx is divided by four: 4096
    // becomes 1024, one texel per pixel.
    if (cycleType() == 2) {
        lrx |= 3;
        lry |= 3;
        dsdx = int16_t(dsdx >> 2);
    }
    drawRect(ulx, uly, lrx, lry, s, t, dsdx, dtdy, flip, alignment);
}

void RDP::drawRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, int16_t s, int16_t t, int16_t dsdx, int16_t dtdy, bool flip,
                   const RectAlignment& a) {
    // Upper-left edges round down to whole pixels, matching the callers' rounding up of the
    // lower-right ones: 41 to 50 ends as 40 to 51. This precedes the offsets, so an offset can
    // still move an edge by quarter pixels.
    if (copyOrFill(*this)) {
        ulx &= ~3;
        uly &= ~3;
    }
    ulx = addSaturated(ulx, a.ulxOffset);
    uly = addSaturated(uly, a.ulyOffset);
    lrx = addSaturated(lrx, a.lrxOffset);
    lry = addSaturated(lry, a.lryOffset);
    const FixedPointRect scissorRect = scissor().rect;
    const EnhancementConfiguration& enhancement =
        state->ext.enhancementConfig != nullptr ? *state->ext.enhancementConfig : DefaultEnhancementConfiguration;
    if (!scissorRect.isNull() && enhancement.fixRectLR) {
        // A lower-right edge short of the scissor by less than a pixel and a quarter is meant to reach it.
        if (std::abs(int64_t(scissorRect.lrx) - lrx) < 5 && scissorRect.lrx > ulx) lrx = scissorRect.lrx;
        // The difference is taken in 64 bits because a saturated edge can be near the 32-bit
        // limit. It counts both ways, so an edge up to 4 units past the scissor is pulled back
        // too.
        if (std::abs(int64_t(scissorRect.lry) - lry) < 5 && scissorRect.lry > uly) lry = scissorRect.lry;
    }
    const int64_t width = colorImage.width;
    // An origin is a fraction of the image width, with 1024 for the whole width, and the result is
    // in quarter pixels. For width 320, origin 512 gives 640, which is 160 pixels. NoOrigin and
    // anything above it shift nothing.
    auto originShift = [width](uint16_t origin) { return origin < NoOrigin ? (width * origin) >> 8 : int64_t(0); };
    const FixedPointRect rect(addSaturated(ulx, originShift(a.leftOrigin)), uly, addSaturated(lrx, originShift(a.rightOrigin)), lry);
    // Leaving before the pair check means an empty rectangle neither opens a framebuffer pair nor
    // flushes.
    if (rect.isEmpty()) return;

    checkFramebufferPair();
    // Ends the pending draw call before its rectangle fields are overwritten below and before a
    // new projection is added, so earlier triangles keep their own state and projection.
    state->flush();
    Workload& workload = state->currentWorkload();
    FramebufferPair& pair = workload.currentFramebufferPair();
    // Consecutive rectangles share one projection; drawTriangles uses type 4, so a switch between
    // the two adds a new one.
    if (pair.projectionCount == 0 || pair.projections[pair.projectionCount - 1].type != 3) pair.addProjection(0, 3);
    if (!scissorRect.isNull()) {
        pair.scissorRect.merge(scissorRect);
        const FixedPointRect drawn = scissorRect.intersection(rect);
        if (!drawn.isNull()) {
            pair.drawColorRect.merge(drawn);
            // Bit 0x20 is the depth update flag, so draws that leave depth alone do not grow the
            // depth area.
            if (otherMode.L & 0x20) pair.drawDepthRect.merge(drawn);
        }
    }

    const bool changed = state->checkDrawAttributes();
    DrawCall& drawCall = state->drawCall;
    // The corners need no world transform, hence the empty range.
    drawCall.worldTransformStart = 0;
    drawCall.worldTransformEnd = 0;
    drawCall.rect = rect;
    drawCall.rectDsdx = dsdx;
    drawCall.rectDtdy = dtdy;
    drawCall.rectLeftOrigin = a.leftOrigin;
    drawCall.rectRightOrigin = a.rightOrigin;
    drawCall.rectAdjustMode = rectMode;
    // Runs after the rectangle fields are filled in, so the update sees the new values.
    if (changed) state->updateDrawCall();

    // Texture coordinates of the corners, in texels.
    const int64_t w = rect.width(true, true);
    const int64_t h = rect.height(true, true);
    // A flipped rectangle steps s down the screen and t across it, so the extents swap.
    const int64_t ws = flip ? h : w;
    const int64_t ht = flip ? w : h;
    // When the top edge is not on a whole pixel, t moves by one vertical step: dtdy 1024 gives 32
    // / 32, one texel.
    const float adjust = (rect.uly & 3) == 0 ? 0.0f : float(int32_t(dtdy) >> 5) / 32.0f;
    // s is in 1/32 texel and dsdx in 1/1024 texel per pixel, so both are scaled to 1/4096 before
    // adding, and the shift returns to 1/32. With s 64, dsdx 1024 and 8 pixels: (8192 + 32768) >>
    // 7 is 320, or 10 texels.
    auto sAt = [s, dsdx](int64_t texels) { return float((int64_t(s) * 128 + texels * dsdx * 4) >> 7) / 32.0f; };
    auto tAt = [t, dtdy, adjust](int64_t texels) { return float((int64_t(t) * 128 + texels * dtdy * 4) >> 7) / 32.0f + adjust; };
    const float s0 = float(s) / 32.0f;
    const float t0 = float(t) / 32.0f + adjust;
    const float s1 = sAt(ws);
    const float t1 = tAt(ht);

    // These corners are the same for every rectangle; the real placement travels in drawCall.rect.
    // Both triangles share the upper-right and lower-left corners, listed second and third in
    // each.
    static constexpr float Positions[6][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}, {1, 1}, {-1, -1}};
    // Flipping exchanges the coordinates of the upper-right and lower-left corners, while the
    // other two keep theirs.
    const float second[2] = {flip ? s0 : s1, flip ? t1 : t0};
    const float third[2] = {flip ? s1 : s0, flip ? t0 : t1};
    const float texcoords[6][2] = {{s0, t0}, {second[0], second[1]}, {third[0], third[1]},
                                   {s1, t1}, {second[0], second[1]}, {third[0], third[1]}};
    DrawData& drawData = workload.drawData;
    // The three arrays grow together by 4, 2 and 4 floats per vertex. drawTriangles appends to
    // them with the same strides, and triangleCount has to match what was added.
    for (int v = 0; v < 6; v++) {
        drawData.rectPositions.insert(drawData.rectPositions.end(), {Positions[v][0], Positions[v][1], 0.0f, 1.0f});
        drawData.rectTexcoords.insert(drawData.rectTexcoords.end(), {texcoords[v][0], texcoords[v][1]});
        drawData.rectColors.insert(drawData.rectColors.end(), {0.0f, 0.0f, 0.0f, 0.0f});
    }
    drawCall.triangleCount += 2;

    if (drawCall.tileCount == 0) return;
    if (scissorRect.isNull() || scissorRect.contains(rect)) {
        updateTexcoordBounds(s0, t0);
        updateTexcoordBounds(s1, t1);
        return;
    }
    const FixedPointRect visible = scissorRect.intersection(rect);
    if (visible.isNull()) return;
    // Only the visible part counts towards the bounds. If 10 pixels are cut off the left, dx is 10
    // and, at one texel per pixel, the s bounds begin 10 texels in.
    const int64_t dx = visible.left(true) - rect.left(true), dy = visible.top(true) - rect.top(true);
    const int64_t ex = visible.right(true) - rect.left(true), ey = visible.bottom(true) - rect.top(true);
    if (flip) {
        // Vertical distances feed s and horizontal ones t, as in the corner coordinates.
        updateTexcoordBounds(sAt(dy), tAt(dx));
        updateTexcoordBounds(sAt(ey), tAt(ex));
    } else {
        updateTexcoordBounds(sAt(dx), tAt(dy));
        updateTexcoordBounds(sAt(ex), tAt(ey));
    }
}

// Called with two opposite corners in either order: the merge keeps minimum and maximum, so
// negative steps need no special case.
void RDP::updateTexcoordBounds(float s, float t) {
    int32_t bounds[4];
    texelBounds(s, t, bounds);
    mergeTexcoordBounds(state->currentWorkload().drawData.drawTiles, bounds);
}

void RDP::mergeTexcoordBounds(std::vector<DrawCallTile>& drawTiles, const int32_t (&bounds)[4]) {
    const DrawCall& drawCall = state->drawCall;
    if (drawCall.tileCount == 0) return;
    // The range is cut to the tiles that exist; a start past the end leaves the loop without a
    // pass.
    const size_t end = std::min<size_t>(size_t(drawCall.tileStart) + drawCall.tileCount, drawTiles.size());
    for (size_t i = drawCall.tileStart; i < end; i++) {
        DrawCallTile& tile = drawTiles[i];
        for (int axis = 0; axis < 2; axis++) {
            // The first two bounds are the minimum s and t, the last two the maximum.
            tile.minTexcoord[axis] = std::min(tile.minTexcoord[axis], bounds[axis]);
            tile.maxTexcoord[axis] = std::max(tile.maxTexcoord[axis], bounds[2 + axis]);
        }
    }
}

void RDP::drawTriangles(uint32_t count, const float* positions, const float* texcoords, const float* colors, uint8_t tile,
                        uint8_t levels) {
    DrawCall& drawCall = state->drawCall;
    // levels counts the tiles beyond the first, so 0 still means one tile.
    const uint8_t tileCount = uint8_t(levels + 1);
    if (!drawCall.textured || drawCall.textureTile != tile || drawCall.textureLevels != tileCount) {
        drawCall.textured = 1;
        drawCall.textureTile = tile;
        drawCall.textureLevels = tileCount;
        state->markDrawAttribute(DrawAttribute::Texture);
    }
    checkFramebufferPair();
    {
        FramebufferPair& pair = state->currentWorkload().currentFramebufferPair();
        // The flush comes before the new projection so that pending draws stay in the old one.
        // When the type already matches nothing is flushed here, and successive triangles can
        // gather in one draw call, unlike rectangles.
        if (pair.projectionCount == 0 || pair.projections[pair.projectionCount - 1].type != 4) {
            state->flush();
            pair.addProjection(0, 4);
        }
    }
    const bool changed = state->checkDrawAttributes();
    drawCall.worldTransformStart = 0;
    drawCall.worldTransformEnd = 0;
    if (changed) state->updateDrawCall();

    Workload& workload = state->currentWorkload();
    DrawData& drawData = workload.drawData;
    // Per triangle: three vertices of 4 position, 2 texture and 4 colour floats, so the caller's
    // arrays must hold count times 12, 6 and 12.
    drawData.rectPositions.insert(drawData.rectPositions.end(), positions, positions + size_t(count) * 12);
    drawData.rectTexcoords.insert(drawData.rectTexcoords.end(), texcoords, texcoords + size_t(count) * 6);
    drawData.rectColors.insert(drawData.rectColors.end(), colors, colors + size_t(count) * 12);
    drawCall.triangleCount += count;

    const FixedPointRect scissorRect = scissor().rect;
    // Without a scissor the triangles are still queued, but the pair's areas do not grow.
    if (scissorRect.isNull()) return;
    FramebufferPair& pair = workload.currentFramebufferPair();
    pair.scissorRect.merge(scissorRect);
    FixedPointRect bounds;
    // One box around all the vertices, taken from x and y of each group of four. It can cover more
    // than the triangles do, so the areas merged below are an upper estimate.
    for (uint32_t v = 0; v < count * 3; v++) bounds.merge(FixedPointRect::around(positions[v * 4], positions[v * 4 + 1]));
    const FixedPointRect drawn = scissorRect.intersection(bounds);
    if (drawn.isNull()) return;
    pair.drawColorRect.merge(drawn);
    if (otherMode.L & 0x20) pair.drawDepthRect.merge(drawn);
}

} // namespace Tessera
