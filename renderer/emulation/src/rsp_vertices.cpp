// Vertex loading: guest vertices into the 256 slots, one record per vertex in the draw data with
// the transform, fog, light and look-at indices in force, and the clip-space and screen
// positions the triangle path needs.
#include <algorithm>
#include <cstring>

#include "common/workload.hpp"
#include "emulation/emulation_state.hpp"
#include "emulation/matrix_math.hpp"
#include "emulation/n64_matrix.hpp"
#include "emulation/rsp.hpp"
#include "vertex_kernels.hpp"

namespace Tessera {

namespace {

// Fields of a slot at their big-endian offsets.
void setSlotByte(RSPVertex& vertex, uint32_t offset, uint8_t value) { reinterpret_cast<uint8_t*>(vertex.words)[offset ^ 3] = value; }

// Guest bytes [address, address + length) into host-order words at `out`.
void copyGuestBytes(uint8_t* out, const uint8_t* rdram, uint32_t address, uint32_t length) {
    // Guest memory here keeps each 32-bit word in host order, so a word-aligned run already has
    // the layout `out` needs and can be copied as it stands.
    if ((address & 3) == 0 && (length & 3) == 0) {
        std::memcpy(out, rdram + address, length);
        return;
    }
    // Any other address or length goes byte by byte: guest byte 0 of a word lands at offset 3,
    // byte 1 at offset 2. A length that is not a multiple of four can therefore write up to the
    // end of the last word, and `out` must have room for it.
    for (uint32_t k = 0; k < length; k++) out[k ^ 3] = guestByteAt(rdram, address + k);
}

// The first slot must exist even for an empty load, and the run may end exactly at the last slot:
// 250 with a count of 6 passes, with a count of 7 it does not.
bool slotRangeValid(uint32_t count, uint32_t firstSlot) { return firstSlot < RSP::SlotCount && firstSlot + count <= RSP::SlotCount; }

} // namespace

// The 16-byte guest record has the same layout as a slot, so the run is copied in one go and
// `processVertices` builds the draw records from the slots. Both checks come before the copy, so a
// refused load leaves the slots as they were.
void RSP::setVertices(uint32_t address, uint32_t count, uint32_t firstSlot) {
    if (!slotRangeValid(count, firstSlot)) return;
    const uint32_t physical = segmentedToPhysicalAligned(address);
    if (state->fromRDRAM(physical, count * 16) == nullptr) return;
    copyGuestBytes(reinterpret_cast<uint8_t*>(&vertexSlots[firstSlot]), state->rdram, physical, count * 16);
    processVertices(physical, firstSlot, count, 16, true);
}

// Loads 12-byte records that hold a colour index instead of a colour. Each slot is put together
// from two places, position and texture coordinates from the record and the colour from the table
// at `vertexColorBase`, so that `processVertices` finds the same slot layout as after a plain
// load.
void RSP::setColorIndexedVertices(uint32_t address, uint32_t count, uint32_t firstSlot) {
    if (!slotRangeValid(count, firstSlot)) return;
    const uint32_t translated = segmentedToPhysical(address);
    // With direct addressing a translated address with its top bit set keeps its lower 31 bits.
    // Any other is cut to 24 bits and rounded down to a word.
    const uint32_t physical =
        (state->rdramDirectAddressing && (translated & 0x80000000u)) ? (translated & 0x7FFFFFFF) : (translated & 0xFFFFFC);
    if (state->fromRDRAM(physical, count * 12) == nullptr) return;
    const uint8_t* rdram = state->rdram;
    // Every colour word must lie in guest memory before any slot changes.
    for (uint32_t i = 0; i < count; i++) {
        // The index is a byte offset from the colour base and is not scaled by the size of a
        // colour: index 8 reads the third colour word.
        const uint32_t index = guestByteAt(rdram, physical + i * 12 + 7);
        if (state->fromRDRAM(vertexColorBase + index, 4) == nullptr) return;
    }
    for (uint32_t i = 0; i < count; i++) {
        RSPVertex& slot = vertexSlots[firstSlot + i];
        const uint32_t source = physical + i * 12;
        // Record bytes 0 to 5 are the position. Bytes 6 and 7 are not copied, as byte 7 is the
        // colour index, so the slot keeps its old values there.
        for (uint32_t k = 0; k < 6; k++) setSlotByte(slot, k, guestByteAt(rdram, source + k));
        for (uint32_t k = 8; k < 12; k++) setSlotByte(slot, k, guestByteAt(rdram, source + k));
        const uint32_t color = vertexColorBase + guestByteAt(rdram, source + 7);
        // The colour goes to slot bytes 12 to 15, where the 16-byte record has its own.
        for (uint32_t k = 0; k < 4; k++) setSlotByte(slot, 12 + k, guestByteAt(rdram, color + k));
    }
    processVertices(physical, firstSlot, count, 12, true);
}

// Loads 24-byte records: the first 16 bytes are a plain vertex, and the three halves from byte 16
// are a second position. The difference of the two becomes the vertex's position delta, so this
// load fills both delta lists itself and tells `processVertices` not to append zeros. Doing both
// would shift the deltas of all later vertices.
void RSP::setExtendedVertices(uint32_t address, uint32_t count, uint32_t firstSlot) {
    if (!slotRangeValid(count, firstSlot)) return;
    const uint32_t physical = segmentedToPhysicalAligned(address);
    if (state->fromRDRAM(physical, count * 24) == nullptr) return;
    const uint8_t* rdram = state->rdram;
    DrawData& drawData = state->currentWorkload().drawData;
    for (uint32_t i = 0; i < count; i++) {
        const uint32_t source = physical + i * 24;
        // Signed halves are widened before the subtraction, because a difference can exceed 16
        // bits: 32767 - (-32768) is 65535.
        auto half = [&](uint32_t offset) { return int32_t(int16_t(guestHalfAt(rdram, source + offset))); };
        // A position of 100 with a second position of 90 gives a delta of 10 on that axis.
        for (uint32_t axis = 0; axis < 3; axis++) drawData.positionDeltas.push_back(float(half(2 * axis) - half(16 + 2 * axis)));
        drawData.texcoordDeltas.push_back(0.0f);
        drawData.texcoordDeltas.push_back(0.0f);
        copyGuestBytes(reinterpret_cast<uint8_t*>(&vertexSlots[firstSlot + i]), rdram, source, 16);
    }
    processVertices(physical, firstSlot, count, 24, false);
}

// Resolves the segment at once, so a later change of the segment table does not move the colour
// table. The resolved address also goes back to the caller.
uint32_t RSP::setVertexColorBase(uint32_t address) {
    vertexColorBase = segmentedToPhysicalAligned(address);
    return vertexColorBase;
}

// Stores the addresses unresolved; `processVertices` translates them at each load, with the
// segments in force then. A slot other than 0 or 1 is ignored.
void RSP::setVertexOverride(bool enabled, uint32_t slot, uint32_t address, uint32_t base) {
    if (slot >= 2) return;
    overrideEnabled[slot] = enabled;
    overrideAddresses[slot] = address;
    overrideBases[slot] = base;
}

// Turns loaded slots into draw records. State that changed since the last load is recorded first,
// as that sets the indices the new vertices share; then the per-vertex lists grow, the slots are
// unpacked, the overrides are applied and the positions are transformed. `stride` is the guest
// record size, needed to find a vertex's place in its buffer. With `writeVelocities` false the
// caller must already have pushed three position and two texture deltas per vertex.
void RSP::processVertices(uint32_t physicalAddress, uint32_t first, uint32_t count, uint32_t stride, bool writeVelocities) {
    Workload& workload = state->currentWorkload();
    DrawData& drawData = workload.drawData;

    // The group is recorded before the world transform, which stores `listIndex` as its own group
    // below.
    if (modelViewGroups.changed) {
        modelViewGroups.listIndex = uint32_t(drawData.transformGroups.size());
        drawData.transformGroups.push_back(modelViewGroups.top());
        modelViewGroups.changed = false;
    }

    // World transform.
    bool worldAppended = false;
    const int32_t projectionTop = projectionTopIndex();
    if (modelViewProjChanged) {
        modelViewProj = multiply(modelViewTop(), projectionStack[projectionTop]);
        // A fresh product replaces a forced one, so both flags are cleared; otherwise the next
        // load would take the forced branch for a matrix that is no longer forced.
        modelViewProjChanged = modelViewProjForced = false;
        worldIndex = uint16_t(drawData.worldTransforms.size());
        drawData.worldTransforms.push_back(multiply(modelViewTop(), extendedMatrixAB));
        worldAppended = true;
    } else if (modelViewProjForced) {
        modelViewProjForced = false;
        if (!projectionInverseValid) {
            // A forced matrix is the full product, with no model-view part of its own. Multiplying
            // by the inverse projection gets the world part back: (M * P) * inverse(P) = M. The
            // inverse is kept until `projectionInverseValid` is cleared, so repeated forced
            // matrices invert once.
            projectionInverseStack[projectionTop] = inverse(projectionStack[projectionTop]);
            projectionInverseValid = true;
        }
        worldIndex = uint16_t(drawData.worldTransforms.size());
        drawData.worldTransforms.push_back(multiply(multiply(modelViewProj, projectionInverseStack[projectionTop]), extendedMatrixAB));
        worldAppended = true;
    }
    if (worldAppended) {
        const uint32_t top = uint32_t(modelViewStackSize - 1);
        // These lists run parallel to `worldTransforms` and get one entry for each transform. The
        // vertex start is the present size of `worldIndices`, which is the number the first vertex
        // of this load will have.
        drawData.worldTransformGroups.push_back(modelViewGroups.listIndex);
        drawData.worldTransformSegmentedAddresses.push_back(modelViewSegmentedAddresses[top]);
        drawData.worldTransformPhysicalAddresses.push_back(modelViewPhysicalAddresses[top]);
        drawData.worldTransformVertexStarts.push_back(uint32_t(drawData.worldIndices.size()));
        workload.transformAddressMap.emplace(modelViewPhysicalAddresses[top], uint32_t(drawData.worldTransforms.size() - 1));
    }

    if (currentProjection < 0 || projectionChanged || viewportChanged) {
        // Pending work belongs to the old projection, so it is flushed before a new one is added.
        // `addProjection` may also change `viewProjIndex`, which is why this comes before the
        // index is appended for the new vertices.
        state->flush();
        addProjection(projectionType());
    }

    const uint32_t g = geometryModeTop();
    if (g & GeometryLighting) {
        if (lightsChanged) recordLights(drawData);
        lightIndex = uint16_t(lightListIndex);
        lightCountWithAmbient = uint8_t(lightListCount);
    } else {
        // Without lighting both values are zero, which the records use for "no lights".
        lightIndex = 0;
        lightCountWithAmbient = 0;
    }
    if (g & GeometryFog) {
        if (fogChanged) recordFog(drawData);
        // The fog index is stored plus one, so that 0 can mean no fog: the first recorded fog is
        // 1.
        fogIndex = uint16_t(fogListIndex + 1);
    } else {
        fogIndex = 0;
    }
    const bool textureGeneration = (g & GeometryLighting) && (g & GeometryTextureGen);
    if (textureGeneration) {
        if (lookAtChanged) recordLookAt(drawData);
        // The list index sits above two flag bits: bit 0 says that texture generation is on, bit 1
        // that it is linear. List entry 3 with linear generation gives 3 * 4 + 1 + 2 = 15, and 0
        // is left to mean none.
        lookAtIndex = uint16_t(lookAtListIndex * 4 + 1 + ((g & GeometryTextureGenLinear) ? 2 : 0));
    } else {
        lookAtIndex = 0;
    }

    // Every per-vertex list grows once for the whole load: by the values the load shares, or by
    // a run the kernels write.
    const uint32_t firstIndex = uint32_t(drawData.worldIndices.size());
    // Each list takes the same number of vertices, so one record number addresses a vertex in all
    // of them. `modifyVertex` relies on this when it copies a record.
    drawData.viewProjIndices.append(count, viewProjIndex);
    drawData.worldIndices.append(count, worldIndex);
    drawData.fogIndices.append(count, fogIndex);
    drawData.lightIndices.append(count, lightIndex);
    drawData.lightCounts.append(count, lightCountWithAmbient);
    drawData.lookAtIndices.append(count, lookAtIndex);
    if (writeVelocities) {
        drawData.positionDeltas.append(3 * count, 0.0f);
        drawData.texcoordDeltas.append(2 * count, 0.0f);
    }
    // Slots are reused by later loads while records stay, so each slot remembers the number of its
    // newest record.
    for (uint32_t i = 0; i < count; i++) vertexIndices[first + i] = firstIndex + i;
    // No triangle has used the new records: their slots' bits cleared a word at a time.
    for (uint32_t k = first; k < first + count;) {
        // For slots 60 to 69 the first pass clears bits 60 to 63 of word 0, and the second clears
        // bits 0 to 5 of word 1.
        const uint32_t bit = k % 64, bits = std::min(64 - bit, first + count - k);
        // A full word has its own case because shifting a 64-bit value by 64 is undefined.
        vertexUsed[k / 64] &= ~((bits == 64 ? ~uint64_t(0) : (uint64_t(1) << bits) - 1) << bit);
        k += bits;
    }
    const VertexKernels kernels = vertexKernels();
    // `transform` uses this pointer again at the end, so nothing may be appended to `vertexBounds`
    // in between: growth could move the list.
    VertexBounds* bounds = drawData.vertexBounds.append(count);
    vertex_kernels::unpack(kernels, {&vertexSlots[first], count, drawData.positions.append(3 * count),
                                     drawData.colors.append(4 * count), drawData.texcoords.append(2 * count), bounds,
                                     textureGeneration, textureScaleS, textureScaleT});

    // Overrides replace positions (slot 0) or velocities (slot 1) from float buffers indexed by
    // the load's place in its vertex buffer.
    for (uint32_t o = 0; o < 2; o++) {
        if (!overrideEnabled[o] || count == 0) continue;
        const uint32_t source = segmentedToPhysicalAligned(overrideAddresses[o]);
        const uint32_t base = segmentedToPhysicalAligned(overrideBases[o]);
        // A base above the load would wrap the index; such a load keeps its own values.
        if (base > physicalAddress) continue;
        // The load's offset in its buffer gives the vertex number, and three floats belong to each
        // vertex. A load 64 bytes above the base with a stride of 16 starts at vertex 4, so at
        // float 12, 48 bytes into the override buffer.
        const uint64_t j = 3ull * ((physicalAddress - base) / stride);
        const uint64_t begin = uint64_t(source) + 4 * j;
        const uint64_t bytes = 12ull * count;
        // The sum is made in 64 bits so that it cannot wrap. A run that would leave the guest
        // memory window is skipped whole and the vertices keep their values.
        if (begin + bytes > RDRAMWindowSize) continue;
        // Both lists already hold three floats for each new vertex here, whichever load function
        // was used, so the override writes over them in place.
        float* target = (o == 0 ? drawData.positions.data() : drawData.positionDeltas.data()) + size_t(firstIndex) * 3;
        std::memcpy(target, state->rdram + begin, size_t(bytes));
    }

    // Runs after the overrides, so the clip-space and screen positions follow the replaced
    // positions.
    vertex_kernels::transform(kernels, {drawData.positions.data() + 3 * size_t(firstIndex), count, &modelViewProj,
                                        &viewportTop(), drawData.transformedPositions.append(count),
                                        drawData.screenPositions.append(count), bounds});
}

// Changes one attribute of a loaded vertex in the draw record, not in the slot's words. Triangles
// refer to records by number, so a record already in use is duplicated first and the slot is moved
// to the copy; triangles drawn earlier keep the old values.
void RSP::modifyVertex(uint32_t slot, uint32_t where, uint32_t value) {
    if (slot >= SlotCount) return;
    DrawData& d = state->currentWorkload().drawData;
    // A slot whose record is not in this workload (nothing loaded since the frame began) has
    // nothing to change.
    if (vertexIndices[slot] >= d.worldIndices.size()) return;
    const uint64_t bit = uint64_t(1) << (slot % 64);
    if (vertexUsed[slot / 64] & bit) {
        // A triangle already references the record: later changes go to a copy.
        const size_t from = vertexIndices[slot];
        auto duplicate = [from](auto& list, size_t width) {
            for (size_t k = 0; k < width; k++) {
                // The value is taken into a local first, so growth of the list cannot disturb what
                // is being appended.
                const auto value = list[from * width + k];
                list.push_back(value);
            }
        };
        duplicate(d.positions, 3);
        duplicate(d.positionDeltas, 3);
        duplicate(d.texcoords, 2);
        duplicate(d.texcoordDeltas, 2);
        duplicate(d.colors, 4);
        duplicate(d.viewProjIndices, 1);
        duplicate(d.fogIndices, 1);
        duplicate(d.lightIndices, 1);
        duplicate(d.lightCounts, 1);
        duplicate(d.lookAtIndices, 1);
        duplicate(d.transformedPositions, 1);
        duplicate(d.screenPositions, 1);
        duplicate(d.vertexBounds, 1);
        // The size of `worldIndices` is the number of the copy, so it must be read before that
        // list is itself extended.
        vertexIndices[slot] = uint32_t(d.worldIndices.size());
        duplicate(d.worldIndices, 1);
        // No triangle uses the copy yet, so further changes before the next triangle go straight
        // into it.
        vertexUsed[slot / 64] &= ~bit;
    }
    const size_t n = vertexIndices[slot];
    switch (where) {
    case 0x10:
        // The highest byte comes first: 0x11223344 stores 0x11, 0x22, 0x33 and 0x44 in that order.
        for (uint32_t c = 0; c < 4; c++) d.colors[n * 4 + c] = uint8_t(value >> (24 - 8 * c));
        // Zero is the "off" value of these indices, so neither fog nor lighting is applied over
        // the colour just written.
        d.fogIndices[n] = 0;
        d.lightIndices[n] = 0;
        d.lightCounts[n] = 0;
        break;
    case 0x14:
        // Signed coordinates with five fraction bits: 0x0040 is 64 / 32 = 2.0.
        d.texcoords[n * 2] = float(int16_t(value >> 16)) / 32.0f;
        d.texcoords[n * 2 + 1] = float(int16_t(value & 0xFFFF)) / 32.0f;
        texelBounds(d.texcoords[n * 2], d.texcoords[n * 2 + 1], d.vertexBounds[n].texcoords);
        // Texture generation is turned off for this vertex, as it would replace the coordinates
        // just written.
        d.lookAtIndices[n] = 0;
        break;
    case 0x18:
        // Entries go in pairs, a target and the raw value. The target is twice the record number,
        // plus one for depth, so its low bit tells x and y apart from z.
        d.modifyPositions.push_back(uint32_t(2 * n));
        d.modifyPositions.push_back(value);
        // Signed quarter pixels: 0x0280 is 640, so 160.0.
        d.screenPositions[n].x = float(int16_t(value >> 16)) * 0.25f;
        d.screenPositions[n].y = float(int16_t(value & 0xFFFF)) * 0.25f;
        d.vertexBounds[n].screen = FixedPointRect::around(d.screenPositions[n].x, d.screenPositions[n].y);
        break;
    case 0x1C:
        d.modifyPositions.push_back(uint32_t(2 * n + 1));
        d.modifyPositions.push_back(value);
        // The value is unsigned with 16 fraction bits: 0x00018000 becomes 1.5. A double holds all
        // 32 bits exactly, so rounding happens once, on the way to float.
        d.screenPositions[n].z = float(double(value) * (1.0 / 65536.0));
        break;
    default: break;
    }
}

} // namespace Tessera
