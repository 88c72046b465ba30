// Geometry-mode and other-mode stacks, the texture command, the sprite render mode, the image
// setters that translate a segmented address for the RDP, and the matrix-group stacks.
#include "common/workload.hpp"
#include "emulation/emulation_state.hpp"
#include "emulation/rsp.hpp"

namespace Tessera {

namespace {

// ((1 << length) - 1) << shift, kept in 64 bits so that shifts of 32 or more clear nothing.
uint32_t fieldMask(uint32_t length, uint32_t shift) {
    // Shifting a 64-bit value by 64 or more is undefined, so such fields give an empty mask. A
    // field that crosses bit 31 loses its upper part in the cast: length 8 at shift 28 gives
    // 0xF0000000.
    if (shift >= 64 || length == 0) return 0;
    const uint64_t bits = length >= 64 ? ~uint64_t(0) : (uint64_t(1) << length) - 1;
    return uint32_t(bits << shift);
}

} // namespace

// Edits touch the top entry alone, so modes saved by a push come back unchanged.
void RSP::setGeometryMode(uint32_t bits) {
    geometryModeStack[geometryModeStackSize - 1] |= bits;
    state->markDrawAttribute(DrawAttribute::GeometryMode);
}

void RSP::clearGeometryMode(uint32_t bits) {
    geometryModeStack[geometryModeStackSize - 1] &= ~bits;
    state->markDrawAttribute(DrawAttribute::GeometryMode);
}

void RSP::modifyGeometryMode(uint32_t keepMask, uint32_t setBits) {
    uint32_t& top = geometryModeStack[geometryModeStackSize - 1];
    // The set bits are applied last and win over the mask: 0x1F with keepMask 0xFFFFFFF0 and
    // setBits 0x3 becomes 0x13.
    top = (top & keepMask) | setBits;
    state->markDrawAttribute(DrawAttribute::GeometryMode);
}

// The copy leaves the mode in effect as it was, so no draw attribute is marked. A push on a full
// stack is ignored.
void RSP::pushGeometryMode() {
    if (geometryModeStackSize >= ModeDepth) return;
    geometryModeStack[geometryModeStackSize] = geometryModeStack[geometryModeStackSize - 1];
    geometryModeStackSize++;
}

void RSP::popGeometryMode() {
    // The bottom entry has to stay, because the top is read at size - 1.
    if (geometryModeStackSize < 2) return;
    geometryModeStackSize--;
    state->markDrawAttribute(DrawAttribute::GeometryMode);
}

void RSP::setOtherMode(uint32_t high, uint32_t low) {
    otherModeStack[otherModeStackSize - 1] = OtherModeEntry{low, high};
    state->rdp->setOtherMode(high, low);
}

// The data is neither shifted nor masked here, so it must arrive already in position. With length
// 2 and shift 4 the mask is 0x30, and a low word of 0x7F with data 0x10 becomes 0x5F.
void RSP::setOtherModeL(uint32_t length, uint32_t shift, uint32_t data) {
    OtherModeEntry& top = otherModeStack[otherModeStackSize - 1];
    top.L = (top.L & ~fieldMask(length, shift)) | data;
    state->rdp->setOtherMode(top.H, top.L);
}

void RSP::setOtherModeH(uint32_t length, uint32_t shift, uint32_t data) {
    OtherModeEntry& top = otherModeStack[otherModeStackSize - 1];
    top.H = (top.H & ~fieldMask(length, shift)) | data;
    state->rdp->setOtherMode(top.H, top.L);
}

void RSP::pushOtherMode() {
    if (otherModeStackSize >= ModeDepth) return;
    otherModeStack[otherModeStackSize] = otherModeStack[otherModeStackSize - 1];
    otherModeStackSize++;
}

// The RDP holds no stack of its own here, so the restored pair is sent to it again. A pop on the
// last entry sends nothing.
void RSP::popOtherMode() {
    if (otherModeStackSize <= 1) return;
    otherModeStackSize--;
    const OtherModeEntry& top = otherModeStack[otherModeStackSize - 1];
    state->rdp->setOtherMode(top.H, top.L);
}

// No attribute is marked here. drawIndexedTriangle compares the tile, level count and on value
// with the draw call, so setting the same ones again does not split it. The level count wraps to 0
// for level 255.
void RSP::setTexture(uint8_t tile, uint8_t level, uint8_t on, uint16_t scaleS, uint16_t scaleT) {
    textureTile = tile;
    textureLevels = uint8_t(level + 1);
    textureOn = on;
    textureScaleS = scaleS;
    textureScaleT = scaleT;
}

void RSP::setObjectRenderMode(uint32_t mode) {
    objectRenderMode = mode;
    state->markDrawAttribute(DrawAttribute::ObjectRenderMode);
}

// The segment is resolved now, so a later setSegment does not move an image that is already set.
void RSP::setColorImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t address) {
    state->rdp->setColorImage(fmt, siz, width, segmentedToPhysical(address));
}

void RSP::setDepthImage(uint32_t address) { state->rdp->setDepthImage(segmentedToPhysical(address)); }

void RSP::setTextureImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t address) {
    state->rdp->setTextureImage(fmt, siz, width, segmentedToPhysical(address));
}

// With both edit flags, id is a matrix address, push is ignored and groups already recorded are
// rewritten. Otherwise id names the group, which is written to the top of the chosen stack.
void RSP::setMatrixGroup(uint32_t id, bool push, bool projection, const MatrixGroupValues& values, bool editFlagA, bool editFlagB) {
    auto assign = [&values](MatrixGroup& group) {
        group.decompose = values.mode;
        group.pos = values.position;
        group.rot = values.rotation;
        group.sca = values.scale;
        group.skew = values.skew;
        group.persp = values.perspective;
        group.vert = values.vertex;
        group.tc = values.texcoord;
        group.tile = values.tile;
        group.lookAt = values.lookAt;
        group.order = values.order;
        group.aspect = values.aspect;
        group.edit = values.editable;
    };
    if (editFlagA && editFlagB) {
        // Edit, in the current workload, the editable groups of the transforms recorded from the
        // matrix at this address.
        Workload& workload = state->currentWorkload();
        DrawData& d = workload.drawData;
        const uint32_t physical = segmentedToPhysicalAligned(id);
        // One matrix address can stand for several recorded transforms, and each of them is
        // visited. An address without transforms changes nothing.
        const auto [begin, end] = workload.transformAddressMap.equal_range(physical);
        for (auto it = begin; it != end; ++it) {
            const uint32_t t = it->second;
            uint32_t groupIndex;
            if (projection && t < d.viewProjTransformGroups.size()) {
                groupIndex = d.viewProjTransformGroups[t];
            } else if (t < d.worldTransformGroups.size()) {
                groupIndex = d.worldTransformGroups[t];
            } else {
                continue;
            }
            if (groupIndex >= d.transformGroups.size()) continue;
            MatrixGroup& group = d.transformGroups[groupIndex];
            // The edit field is itself among the values assigned, so an edit can close a group to
            // later edits.
            if (group.edit == 1) assign(group);
        }
        return;
    }
    MatrixGroupStack& stack = projection ? projectionGroups : modelViewGroups;
    // A push does not copy the old top; the id and values below overwrite what the new slot held.
    // On a full stack the current top is overwritten instead.
    if (push && stack.size < MatrixGroupStack::Depth) stack.size++;
    MatrixGroup& top = stack.top();
    top.id = id;
    assign(top);
    stack.changed = true;
}

void RSP::popMatrixGroups(uint8_t count, bool projection) {
    MatrixGroupStack& stack = projection ? projectionGroups : modelViewGroups;
    // A count larger than the stack stops at the bottom group, and the change mark is raised only
    // if something was popped.
    for (uint32_t k = 0; k < count && stack.size >= 2; k++) {
        stack.size--;
        stack.changed = true;
    }
}

} // namespace Tessera
