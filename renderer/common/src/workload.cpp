// The workload's per-frame reset and its framebuffer-pair bookkeeping.
#include "common/workload.hpp"

#include <algorithm>

namespace Tessera {

// Keeps one frame's recorded draw data and framebuffer pairs, emptied and reseeded between frames
// so that containers and pairs can be used again. A frame begins with start, which resets
// everything, and addFramebufferPair then opens pairs or takes over an empty last one. As data is
// appended, updateDrawRanges moves the range ends up to the list sizes and markDrawDataUploaded
// moves the begins after them, leaving only new elements pending. The address lookup sorts its
// entries lazily, on the first query after they are flagged unsorted.
std::pair<const TransformAddressMap::Entry*, const TransformAddressMap::Entry*> TransformAddressMap::equal_range(uint32_t address) {
    if (!sorted) {
        // A stable order keeps equal addresses as they were recorded.
        std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.first < b.first; });
        sorted = true;
    }
    // Only the address is compared, so the 0 in the probe entry has no effect. With addresses
    // 0x100, 0x200, 0x200, 0x300, a query for 0x200 gives offsets 1 and 3; an absent address gives
    // two equal pointers, an empty range.
    const auto [first, last] = std::equal_range(entries.begin(), entries.end(), Entry{address, 0},
                                                [](const Entry& a, const Entry& b) { return a.first < b.first; });
    // The pointers lead into the entries' own storage, so they hold only until the entries next
    // change.
    return {entries.data() + (first - entries.begin()), entries.data() + (last - entries.begin())};
}

Workload::Workload() { reset(); }

void Workload::reset() {
    textureUseFrame = 0;
    fbPairCount = closedPairCount = drawCallCount = gameFrameRate = 0;
    workloadId = 0;
    extraIndexCount = 0;
    ditherNoiseStrength = 1.0f;
    tileWarnings.clear();
    loadOperations.clear();
    loadOperationsAssigned = 0;
    ramChangeLog.reset();
    sceneLights.clear();
    transformIdSet.clear();
    transformIdMap.clear();
    transformAddressMap.clear();
    taggedDrawCallRanges.clear();
    unidentifiedTransforms.clear();
    // Pairs from earlier frames stay allocated, and only pair 0 is cleared here.
    // addFramebufferPair clears each of the others when it hands it out, so nothing at or past
    // fbPairCount may be read as current.
    if (fbPairs.empty()) fbPairs.reserve(2);
    if (fbPairs.empty()) fbPairs.resize(1);
    fbPairs[0].clear();

    DrawData& d = drawData;
    d.positions.clear();
    d.positionDeltas.clear();
    d.texcoords.clear();
    d.texcoordDeltas.clear();
    d.colors.clear();
    d.viewProjIndices.clear();
    d.worldIndices.clear();
    d.fogIndices.clear();
    d.lightIndices.clear();
    d.lightCounts.clear();
    d.lookAtIndices.clear();
    d.faceIndices.clear();
    d.modifyPositions.clear();
    d.transformedPositions.clear();
    d.screenPositions.clear();
    d.vertexBounds.clear();
    d.rdpParams.clear();
    d.rdpExtraRecords.clear();
    d.renderParams.clear();
    for (auto* list : {&d.viewTransforms, &d.projTransforms, &d.viewProjTransforms, &d.viewTransformsCur,
                       &d.projTransformsCur, &d.viewProjTransformsCur, &d.viewTransformsPrev, &d.projTransformsPrev,
                       &d.viewProjTransformsPrev, &d.worldTransforms, &d.worldTransformsPrev, &d.normalTransforms,
                       &d.worldTransformsCur}) {
        list->clear();
    }
    d.rdpTiles.clear();
    d.rdpTilesInterpolated.clear();
    d.gpuTiles.clear();
    d.drawTiles.clear();
    d.rspViewports.clear();
    d.viewportClipRatios.clear();
    d.viewportOrigins.clear();
    d.rspFog.clear();
    d.rspLights.clear();
    d.rspLookAts.clear();
    d.rspLookAtsInterpolated.clear();
    d.rdpExtraRecords48.clear();
    d.rectPositions.clear();
    d.rectTexcoords.clear();
    d.rectColors.clear();
    d.transformGroups.clear();
    // Each of these lists starts with a single 0, so index 0 exists before any transform is
    // recorded and group index 0 refers to the default group pushed below.
    for (auto* list : {&d.worldTransformGroups, &d.viewProjTransformGroups, &d.worldTransformSegmentedAddresses,
                       &d.worldTransformPhysicalAddresses, &d.worldTransformVertexStarts}) {
        list->clear();
        list->push_back(0);
    }

    // Index 0 of the main transform lists is the identity. The Cur and Prev lists get no such
    // entry and stay empty.
    const Matrix4x4 identity = Matrix4x4::identity();
    d.viewProjTransforms.push_back(identity);
    d.viewTransforms.push_back(identity);
    d.projTransforms.push_back(identity);
    d.worldTransforms.push_back(identity);
    d.rspViewports.push_back(RSPViewport{{1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.0f}});
    d.viewportClipRatios.push_back({1, 1, -1, -1});
    d.viewportOrigins.push_back(0);
    d.transformGroups.push_back(TransformGroup());

    drawRanges = DrawRanges();
    // Output buffer 6 is sized by the index count of the frame that made it and keeps its claim.
    for (size_t i = 0; i < 6; i++) outputBuffers[i].usedSize = 0;
}

void Workload::start(uint64_t id) {
    reset();
    // Must follow the reset, which zeroes this field.
    textureUseFrame = id;
}

void Workload::addFramebufferPair(uint32_t colorAddress, uint8_t colorFormat, uint8_t colorSize, uint16_t colorWidth,
                                  uint32_t depthAddress) {
    uint32_t index;
    // An empty last pair is overwritten instead of leaving a pair without content. With 3 pairs,
    // all closed, and the last one empty, index is 2 and closedPairCount drops to 2.
    if (fbPairCount > 0 && fbPairs[fbPairCount - 1].isEmpty()) {
        index = fbPairCount - 1;
        // A closed pair that is reused is open again, so that it can be closed with its draws.
        if (closedPairCount > index) closedPairCount = index;
    } else {
        fbPairCount++;
        // Doubling keeps reallocations rare: a third pair with capacity 2 reserves 6. Growth moves
        // the pairs, so references taken before this call become invalid.
        if (fbPairs.capacity() < fbPairCount) fbPairs.reserve(size_t(fbPairCount) * 2);
        if (fbPairs.size() < fbPairCount) fbPairs.resize(fbPairCount);
        index = fbPairCount - 1;
    }
    FramebufferPair& pair = fbPairs[index];
    pair.clear();
    pair.colorAddress = colorAddress;
    pair.colorFormat = colorFormat;
    pair.colorSize = colorSize;
    pair.colorWidth = colorWidth;
    pair.depthAddress = depthAddress;
}

} // namespace Tessera

namespace Tessera {

void Workload::updateDrawRanges() {
    const DrawData& d = drawData;
    // The order must match the numbering of drawRanges.ranges, since sizes are assigned by
    // position.
    const size_t sizes[DrawRangeCount] = {
        d.positions.size(),        d.positionDeltas.size(),   d.texcoords.size(),   d.texcoordDeltas.size(),
        d.colors.size(),           d.viewProjIndices.size(),  d.worldIndices.size(), d.fogIndices.size(),
        d.lightIndices.size(),     d.lightCounts.size(),      d.lookAtIndices.size(), d.faceIndices.size(),
        d.modifyPositions.size(),  d.rdpParams.size(),        d.rdpExtraRecords.size(), d.renderParams.size(),
        d.viewProjTransforms.size(), d.worldTransforms.size(), d.rdpTiles.size(),   d.gpuTiles.size(),
        d.drawTiles.size(),        d.rspViewports.size(),     d.rspFog.size(),      d.rspLights.size(),
        d.rspLookAts.size(),       d.rdpExtraRecords48.size(), d.rectPositions.size(), d.rectTexcoords.size(),
        d.rectColors.size(),
    };
    // Only the end moves. If 100 elements were marked uploaded and 40 are appended, the range
    // becomes 100 to 140.
    for (size_t i = 0; i < DrawRangeCount; i++) drawRanges.ranges[i].end = sizes[i];
}

void Workload::markDrawDataUploaded() {
    for (DrawRange& range : drawRanges.ranges) range.begin = range.end;
}

// Resets the claims on buffers 0 to 2 only, so buffers 3 to 5 can keep their contents while these
// are produced again.
void Workload::clearProcessOutputs() {
    for (size_t i = 0; i < 3; i++) outputBuffers[i].usedSize = 0;
}

void Workload::clearWorldOutputs() {
    for (size_t i = 3; i < 6; i++) outputBuffers[i].usedSize = 0;
}

uint64_t Workload::outputBufferNeed(uint32_t index) const {
    // Widened to 64 bits so that the products cannot wrap: 0x10000000 indices times 16 is
    // 0x100000000, which would be 0 in 32 bits.
    const uint64_t n = uint32_t(drawData.worldIndices.size());
    switch (index) {
    case 1: return 8 * n;
    case 6: return 4 * uint64_t(extraIndexCount);
    // An index past the last buffer needs nothing.
    default: return index < OutputBufferCount ? 16 * n : 0;
    }
}

} // namespace Tessera
