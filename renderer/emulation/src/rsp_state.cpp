// The RSP's construction and resets, the family constants, segment translation and the matrix
// stacks with the combined matrix.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "common/guest_memory.hpp"
#include "emulation/emulation_state.hpp"
#include "emulation/gbi.hpp"
#include "emulation/matrix_math.hpp"
#include "emulation/n64_matrix.hpp"
#include "emulation/rsp.hpp"

namespace Tessera {

namespace {
// Taking the array by reference lets the compiler deduce its length, so a pointer cannot be passed
// by mistake. T{} also covers element types that are classes.
template <typename T, size_t N>
void zero(T (&array)[N]) {
    std::fill(std::begin(array), std::end(array), T{});
}
} // namespace

// This clears more than reset does: the family constants, the object buffer, the status words and
// the upper entries of several stacks are set here alone, so they survive a later reset.
RSP::RSP(EmulationState* state) : state(state) {
    // Every field zero, then the defaults of a reset.
    zero(modelViewStack);
    zero(modelViewSegmentedAddresses);
    zero(modelViewPhysicalAddresses);
    zero(projectionViewStack);
    zero(projectionProjStack);
    zero(projectionStack);
    zero(projectionInverseStack);
    zero(projectionSegmentedAddresses);
    zero(projectionPhysicalAddresses);
    zero(viewports);
    zero(otherModeStack);
    zero(geometryModeStack);
    zero(objectBuffer);
    zero(statusWords);
    zero(viewportOrigins);
    textureTile = textureLevels = textureOn = 0;
    textureScaleS = textureScaleT = 0;
    objectRenderMode = 0;
    noNearClipping = 0;
    cullBothMask = cullFrontValue = projectionFlag = loadFlag = pushFlag = smoothShadingValue = 0;
    reset();
}

void RSP::reset() {
    // Each stack starts with one entry, since its top is found at size - 1 and a size of 0 would
    // index before the array.
    modelViewStackSize = projectionStackSize = viewportStackSize = geometryModeStackSize = otherModeStackSize = 1;
    zero(vertexUsed);
    zero(modelViewStack);
    zero(modelViewSegmentedAddresses);
    zero(modelViewPhysicalAddresses);
    projectionViewStack[0] = Matrix4x4();
    projectionProjStack[0] = Matrix4x4();
    projectionStack[0] = Matrix4x4();
    projectionInverseStack[0] = Matrix4x4();
    projectionSegmentedAddresses[0] = projectionPhysicalAddresses[0] = 0;
    zero(vertexSlots);
    zero(vertexIndices);
    zero(lights);
    zero(segments);
    viewports[0] = RSPViewport{};
    // With these ratios makeGuardRect yields the viewport itself: a translate of 160 and a scale
    // of 160 give 0 and 320, stored as 0 and 1280 after the factor of four.
    clipRatios[0] = clipRatios[1] = 1;
    clipRatios[2] = clipRatios[3] = -1;
    textureTile = textureLevels = textureOn = 0;
    textureScaleS = textureScaleT = 0;
    viewProjIndex = worldIndex = fogIndex = lightIndex = lookAtIndex = 0;
    lightCountWithAmbient = 0;
    currentProjection = -1;
    projectionChanged = projectionInverseValid = viewportChanged = lightsChanged = false;
    fogMultiplier = fogOffset = 0.0f;
    modelViewProj = Matrix4x4();
    modelViewProjChanged = modelViewProjForced = false;
    lightCount = 0;
    fogListIndex = lightListIndex = lightListCount = lookAtListIndex = 0;
    vertexColorBase = 0;
    for (int k = 0; k < 3; k++) lookAtX[k] = lookAtY[k] = 0.0f;
    // The entry lists the low word first, so L is 0 and H is 0x00080CFF, the reverse of the
    // argument order of setOtherMode.
    otherModeStack[0] = OtherModeEntry{0, 0x00080CFF};
    geometryModeStack[0] = 0x00800000;
    // Fog and look-at start as changed, so their default values still count as unrecorded.
    fogChanged = lookAtChanged = true;
    resetExtended();
}

void RSP::resetExtended() {
    extendedType = 0;
    extendedIndex = 0;
    viewportOriginSetting = 0x800;
    viewportOffsetX = viewportOffsetY = 0;
    viewportOrigins[0] = 0x800;
    for (MatrixGroupStack* stack : {&modelViewGroups, &projectionGroups}) {
        stack->groups[0] = MatrixGroup();
        stack->size = 1;
        stack->changed = false;
        stack->listIndex = 0;
    }
    const Matrix4x4 identity = Matrix4x4::identity();
    // Identity is its own inverse and its own product, so all six matrices agree without calling
    // deriveExtendedMatrices.
    extendedMatrixA = extendedMatrixB = extendedMatrixAB = identity;
    extendedInverseA = extendedInverseB = extendedInverseAB = identity;
    for (int r = 0; r < 3; r++) extendedRotation[r] = Vector4{identity.m[r][0], identity.m[r][1], identity.m[r][2], identity.m[r][3]};
    for (int k = 0; k < 2; k++) {
        overrideAddresses[k] = overrideBases[k] = 0;
        overrideEnabled[k] = false;
    }
    forceBranch = false;
}

// The masks differ between command families, so they are cached here for applyMatrix and the
// triangle code. While they are still zero, applyMatrix takes every matrix as a model-view
// multiply without a push.
void RSP::setGBI(const GBI* gbi) {
    noNearClipping = gbi->flags.noNearClipping;
    cullBothMask = gbi->constants.get(GBIConstant::GeometryCullBoth);
    cullFrontValue = gbi->constants.get(GBIConstant::GeometryCullFront);
    projectionFlag = gbi->constants.get(GBIConstant::MatrixProjection);
    loadFlag = gbi->constants.get(GBIConstant::MatrixLoad);
    pushFlag = gbi->constants.get(GBIConstant::MatrixPush);
    smoothShadingValue = gbi->constants.get(GBIConstant::GeometrySmoothShading);
}

// Bits 24 to 27 choose the segment and the low 24 bits are the offset: 0x06001000 with segment 6
// at 0x200000 gives 0x201000. Under direct addressing an address with its top bit set passes
// through untouched.
uint32_t RSP::segmentedToPhysical(uint32_t address) const {
    if ((address & 0x80000000u) && state->rdramDirectAddressing) return address;
    return (address & 0xFFFFFF) + segments[(address >> 24) & 0xF];
}

// The result is rounded down to eight bytes and kept within 24 bits, so 0x201005 becomes 0x201000.
// A direct address only loses its top bit and is not rounded.
uint32_t RSP::segmentedToPhysicalAligned(uint32_t address) const {
    const uint32_t physical = segmentedToPhysical(address);
    if (state->rdramDirectAddressing && (physical & 0x80000000u)) return physical & 0x7FFFFFFF;
    return physical & 0xFFFFF8;
}

// The number is masked to the same sixteen entries the translation uses, so 0x16 writes segment 6.
void RSP::setSegment(uint32_t segment, uint32_t base) { segments[segment & 0xF] = base; }

// On failure out is left untouched, so callers must test the result before they use the matrix.
bool RSP::readGuestMatrix(uint32_t address, Matrix4x4& out) {
    const uint32_t physical = segmentedToPhysicalAligned(address);
    if (state->fromRDRAM(physical, N64Matrix::Size) == nullptr) return false;
    N64Matrix::toFloat(state->rdram, physical, out);
    return true;
}

// The bytes are copied as host floats, with none of the fixed-point conversion of readGuestMatrix.
bool RSP::readFloatMatrix(uint32_t address, Matrix4x4& out) {
    const uint8_t* source = state->fromRDRAM(segmentedToPhysicalAligned(address), sizeof(Matrix4x4));
    if (source == nullptr) return false;
    std::memcpy(out.m, source, sizeof(out.m));
    return true;
}

// An unreadable matrix skips the whole command, including any push its flags ask for.
void RSP::loadFixedMatrix(uint32_t address, uint8_t flags) {
    Matrix4x4 m;
    if (readGuestMatrix(address, m)) applyMatrix(m, address, flags);
}

void RSP::loadFloatMatrix(uint32_t address, uint8_t flags) {
    Matrix4x4 m;
    if (readFloatMatrix(address, m)) applyMatrix(m, address, flags);
}

// The projection side keeps the full matrix next to a split into view and projection parts, and
// all three must be updated together. The model-view side keeps a single matrix per level and is
// the only one that pushes here.
void RSP::applyMatrix(const Matrix4x4& m, uint32_t address, uint8_t flags) {
    if (flags & projectionFlag) {
        const int32_t i = projectionTopIndex();
        if (flags & loadFlag) {
            projectionStack[i] = m;
            // A matrix with a projective w is split into its two parts. Any other goes whole into
            // the projection part with an identity view, so that view times projection still gives
            // m.
            if (hasProjectiveW(m)) {
                decomposeViewProjection(m, projectionViewStack[i], projectionProjStack[i]);
            } else {
                projectionProjStack[i] = m;
                projectionViewStack[i] = Matrix4x4::identity();
            }
        } else {
            // Vectors are rows, so a new matrix multiplies from the left and acts before those
            // already loaded.
            projectionStack[i] = multiply(m, projectionStack[i]);
            // An affine matrix multiplied onto the projection is taken as camera movement and
            // joins the view part; one that is not affine joins the projection part. Identity
            // changes neither product.
            if (!isAffine(m) || isIdentity(m)) {
                projectionProjStack[i] = multiply(m, projectionProjStack[i]);
            } else {
                projectionViewStack[i] = multiply(m, projectionViewStack[i]);
            }
        }
        projectionSegmentedAddresses[i] = address;
        // The physical address is stored as well, because the segment base may change before the
        // address is used.
        projectionPhysicalAddresses[i] = segmentedToPhysicalAligned(address);
        projectionChanged = true;
        projectionInverseValid = false;
    } else {
        // A push on a full stack is skipped; the operation goes on with the top.
        if ((flags & pushFlag) && modelViewStackSize < ModelViewDepth) {
            modelViewStack[modelViewStackSize] = modelViewStack[modelViewStackSize - 1];
            modelViewSegmentedAddresses[modelViewStackSize] = modelViewSegmentedAddresses[modelViewStackSize - 1];
            modelViewPhysicalAddresses[modelViewStackSize] = modelViewPhysicalAddresses[modelViewStackSize - 1];
            modelViewStackSize++;
        }
        Matrix4x4& top = modelViewTop();
        top = (flags & loadFlag) ? m : multiply(m, top);
        modelViewSegmentedAddresses[modelViewStackSize - 1] = address;
        modelViewPhysicalAddresses[modelViewStackSize - 1] = segmentedToPhysicalAligned(address);
    }
    // Either side feeds the combined matrix, so both branches make it stale.
    modelViewProjChanged = true;
}

void RSP::popModelView(uint32_t count) {
    // An excessive count stops at the bottom matrix, and a pop that removes nothing leaves the
    // combined matrix valid.
    for (uint32_t k = 0; k < count && modelViewStackSize > 1; k++) {
        modelViewStackSize--;
        modelViewProjChanged = true;
    }
}

void RSP::pushProjection() {
    if (projectionStackSize >= ProjectionDepth) return;
    const int32_t i = projectionStackSize - 1;
    projectionViewStack[i + 1] = projectionViewStack[i];
    projectionProjStack[i + 1] = projectionProjStack[i];
    projectionStack[i + 1] = projectionStack[i];
    // The inverse is copied along with the rest. The top keeps its value, so
    // projectionInverseValid still holds and no change has to be marked.
    projectionInverseStack[i + 1] = projectionInverseStack[i];
    projectionSegmentedAddresses[i + 1] = projectionSegmentedAddresses[i];
    projectionPhysicalAddresses[i + 1] = projectionPhysicalAddresses[i];
    projectionStackSize++;
}

void RSP::popProjection() {
    if (projectionStackSize <= 1) return;
    projectionStackSize--;
    modelViewProjChanged = true;
    projectionChanged = true;
    // One flag covers the inverse of whichever entry is on top, so it cannot vouch for the entry
    // that has just come back.
    projectionInverseValid = false;
}

void RSP::insertMatrixElement(uint16_t offset, uint32_t value) {
    // Adding 128 with a 16-bit wrap lines the three matrices up, 64 bytes each: offset 0xFF80
    // gives 0 for the model-view, 0xFFC0 gives 64 for the projection, and 0 gives 128 for the
    // combined matrix. Anything above 191 is ignored.
    const uint32_t o = (uint32_t(offset) + 128) & 0xFFFF;
    if (o > 191) return;
    const uint32_t r = o & 63;
    // A word that starts in the middle of a row pair would reach past the row.
    if (r % 4 != 0) return;
    Matrix4x4* target;
    if (o >= 128) {
        target = &modelViewProj;
        modelViewProjForced = true;
    } else if (o >= 64) {
        target = &projectionStack[projectionTopIndex()];
        projectionChanged = true;
        projectionInverseValid = false;
    } else {
        target = &modelViewTop();
    }
    // The first 32 bytes hold the integer halves and the last 32 the fractions, two elements to a
    // word. At r = 36, inWords is 4, which is row 0 and column 2, so the fractions of columns 2
    // and 3 are written. Since r is a multiple of 4, column + 1 stays within the row.
    const uint32_t inWords = r % 32;
    const int row = int(inWords >> 3);
    const int column = int((inWords >> 1) & 3);
    const uint16_t high = uint16_t(value >> 16), low = uint16_t(value);
    if (r < 32) {
        N64Matrix::setInteger(*target, row, column, high);
        N64Matrix::setInteger(*target, row, column + 1, low);
    } else {
        N64Matrix::setFraction(*target, row, column, high);
        N64Matrix::setFraction(*target, row, column + 1, low);
    }
}

void RSP::loadForcedMatrix(uint32_t address) {
    Matrix4x4 m;
    if (!readGuestMatrix(address, m)) return;
    modelViewProj = m;
    // Clearing the change mark drops any pending recomputation, which would otherwise replace the
    // matrix just loaded.
    modelViewProjChanged = false;
    modelViewProjForced = true;
}

void RSP::computeModelViewProj() {
    // The model-view comes first, again because vectors are rows. Recomputing also ends the hold
    // of a forced matrix.
    modelViewProj = multiply(modelViewTop(), projectionStack[projectionTopIndex()]);
    modelViewProjChanged = modelViewProjForced = false;
}

// Must follow every change to either extended matrix. Recorded lights and look-at vectors were
// turned by the old rotation, so they are marked as changed together with the matrices.
void RSP::deriveExtendedMatrices() {
    extendedMatrixAB = multiply(extendedMatrixA, extendedMatrixB);
    for (int r = 0; r < 3; r++) {
        extendedRotation[r] = Vector4{extendedMatrixAB.m[r][0], extendedMatrixAB.m[r][1], extendedMatrixAB.m[r][2],
                                      extendedMatrixAB.m[r][3]};
    }
    extendedInverseAB = inverse(extendedMatrixAB);
    projectionChanged = modelViewProjChanged = lightsChanged = lookAtChanged = true;
}

void RSP::loadExtendedMatrixA(uint32_t address) {
    // The read fills the member directly but only once the address has been accepted, so a failed
    // load leaves the matrix, its inverse and the product consistent.
    if (!readFloatMatrix(address, extendedMatrixA)) return;
    extendedInverseA = inverse(extendedMatrixA);
    deriveExtendedMatrices();
}

void RSP::loadExtendedMatrixB(uint32_t address) {
    if (!readFloatMatrix(address, extendedMatrixB)) return;
    extendedInverseB = inverse(extendedMatrixB);
    deriveExtendedMatrices();
}

} // namespace Tessera
