// The viewport stack and clip ratios, and the recording of a projection: the view, projection
// and view-projection transforms with the viewport, and a new projection in the framebuffer pair.
#include <cmath>

#include "common/workload.hpp"
#include "emulation/emulation_state.hpp"
#include "emulation/matrix_math.hpp"
#include "emulation/n64_matrix.hpp"
#include "emulation/rsp.hpp"

namespace Tessera {

// Loads the viewport with the origin and offsets last stored by `setViewportAlignment`.
void RSP::setViewport(uint32_t address) {
    setViewportAligned(address, viewportOriginSetting, viewportOffsetX, viewportOffsetY);
}

// Replaces the top of the stack from a 16-byte record: three scale halves from byte 0 and three
// translation halves from byte 8. X and y are in quarter pixels, so a scale of 640 becomes 160.0;
// z is in 1/1024 units. If the record is outside guest memory the old viewport stays.
void RSP::setViewportAligned(uint32_t address, uint16_t origin, int16_t offsetX, int16_t offsetY) {
    const uint32_t physical = segmentedToPhysicalAligned(address);
    if (state->fromRDRAM(physical, 16) == nullptr) return;
    auto half = [&](uint32_t offset) { return int32_t(int16_t(guestHalfAt(state->rdram, physical + offset))); };
    RSPViewport& top = viewportTop();
    top.scale[0] = float(half(0)) * 0.25f;
    top.scale[1] = float(half(2)) * 0.25f;
    top.scale[2] = float(half(4)) * (1.0f / 1024.0f);
    // Origin and offset are applied while the value is still in quarter pixels, so an offset of 4
    // moves the viewport by one pixel.
    top.translate[0] = float(state->rdp->applyOrigin(half(8), origin) + offsetX) * 0.25f;
    top.translate[1] = float(half(10) + offsetY) * 0.25f;
    top.translate[2] = float(half(12)) * (1.0f / 1024.0f);
    viewportOrigins[viewportStackSize - 1] = origin;
    viewportChanged = true;
}

// Takes effect at the next `setViewport`; the viewport in force is left alone.
void RSP::setViewportAlignment(uint16_t origin, int16_t offsetX, int16_t offsetY) {
    viewportOriginSetting = origin;
    viewportOffsetX = offsetX;
    viewportOffsetY = offsetY;
}

// The new top is a copy of the old one, so nothing has to be recorded again and `viewportChanged`
// stays as it is. A push on a full stack is ignored.
void RSP::pushViewport() {
    if (viewportStackSize >= ViewportDepth) return;
    viewports[viewportStackSize] = viewports[viewportStackSize - 1];
    viewportOrigins[viewportStackSize] = viewportOrigins[viewportStackSize - 1];
    viewportStackSize++;
}

void RSP::popViewport() {
    // The bottom entry stays, since `viewportTop` needs one to return.
    if (viewportStackSize <= 1) return;
    viewportStackSize--;
    viewportChanged = true;
}

void RSP::setClipRatioComponent(uint32_t index, uint32_t value) {
    index &= 0xFF;
    if (index > 3) return;
    clipRatios[index] = int16_t(value & 0xFFFF);
    // The ratios are recorded together with the viewport in `addProjection`, so a new ratio has to
    // mark the viewport as changed.
    viewportChanged = true;
}

// Sets all four at once, the last two with the sign turned: 2 gives 2, 2, -2, -2.
void RSP::setClipRatio(uint32_t ratio) {
    const int16_t r = int16_t(ratio & 0xFFFF);
    clipRatios[0] = clipRatios[1] = r;
    clipRatios[2] = clipRatios[3] = int16_t(-r);
    viewportChanged = true;
}

uint32_t RSP::projectionType() const {
    const Matrix4x4& projection = projectionProjStack[projectionTopIndex()];
    // A perspective matrix has 0 in its last diagonal element, an orthographic one has 1. The test
    // of the y scale keeps a matrix with no usable y scale, such as an all-zero one, out of type
    // 1.
    return (projection.m[3][3] == 0.0f && std::fabs(projection.m[1][1]) > 1e-6f) ? 1 : 2;
}

void RSP::addProjection(uint32_t type) {
    Workload& workload = state->currentWorkload();
    DrawData& drawData = workload.drawData;
    if (projectionGroups.changed) {
        projectionGroups.listIndex = uint32_t(drawData.transformGroups.size());
        drawData.transformGroups.push_back(projectionGroups.top());
        projectionGroups.changed = false;
    }
    // When neither has changed, the transforms recorded last are used again and just the
    // framebuffer pair gets a new projection.
    if (projectionChanged || viewportChanged) {
        const int32_t top = projectionTopIndex();
        // The index is the list size before the push, so it names the entry added below. The lists
        // that follow must each gain exactly one entry here to stay parallel.
        viewProjIndex = uint16_t(drawData.viewTransforms.size());
        workload.transformAddressMap.emplace(projectionPhysicalAddresses[top], uint32_t(drawData.viewProjTransformGroups.size()));
        drawData.viewTransforms.push_back(multiply(extendedInverseA, projectionViewStack[top]));
        drawData.projTransforms.push_back(multiply(extendedInverseB, projectionProjStack[top]));
        drawData.viewProjTransforms.push_back(multiply(extendedInverseAB, projectionStack[top]));
        drawData.viewProjTransformGroups.push_back(projectionGroups.listIndex);
        drawData.rspViewports.push_back(viewportTop());
        drawData.viewportOrigins.push_back(int16_t(viewportOrigins[viewportStackSize - 1]));
        drawData.viewportClipRatios.push_back({clipRatios[0], clipRatios[1], clipRatios[2], clipRatios[3]});
        projectionChanged = viewportChanged = false;
    }
    // Vertices loaded from now on belong to this projection, which carries the index of its
    // transforms.
    currentProjection = int32_t(workload.currentFramebufferPair().addProjection(viewProjIndex, type));
}

} // namespace Tessera
