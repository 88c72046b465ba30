// One N64 frame as the renderer draws it: the per-vertex and per-draw lists the display-list
// emulation appends to, its framebuffer pairs, and the per-frame values copied at submission.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/buffer_pair.hpp"
#include "common/draw_call.hpp"
#include "common/framebuffer_pair.hpp"
#include "common/gpu_records.hpp"
#include "common/matrix.hpp"
#include "common/rdram_change_log.hpp"
#include "common/record_list.hpp"

namespace Tessera {

class BufferUploader;
class RenderWorker;

// What one vertex gives the bounds of the triangles that use it, in integers: its screen position
// in 10.2 (x and y times four truncated, their ceilings times four) and its texture coordinate in
// whole texels (truncated, ceiled), each saturated to the int32 range. A position or coordinate
// without numbers gives the null bounds (lows INT32_MAX, highs INT32_MIN), which add nothing.
struct VertexBounds {
    FixedPointRect screen;
    int32_t texcoords[4]; // low s, low t, high s, high t
};
static_assert(sizeof(VertexBounds) == 32);

struct DrawData {
    // Per vertex: record n of each list belongs to vertex n of the workload. A vertex load
    // extends them all by its vertices at once.
    RecordList<float> positions;      // 3 per vertex
    RecordList<float> positionDeltas; // 3 per vertex
    RecordList<float> texcoords;      // 2 per vertex
    RecordList<float> texcoordDeltas; // 2 per vertex
    RecordList<uint8_t> colors;       // 4 per vertex: red or normal x, green or y, blue or z, alpha
    RecordList<uint16_t> viewProjIndices;
    RecordList<uint16_t> worldIndices; // its size is the frame's vertex count
    RecordList<uint16_t> fogIndices;   // 0 no fog, else fog record + 1
    RecordList<uint16_t> lightIndices;
    RecordList<uint8_t> lightCounts;    // lights with the ambient record; 0 unlit
    RecordList<uint16_t> lookAtIndices; // 0 none, else look-at record x 4 + 1, + 2 when linear
    std::vector<uint32_t> faceIndices;  // 3 per triangle
    std::vector<uint32_t> modifyPositions; // pairs {2n screen x/y or 2n + 1 screen z, raw value}
    // CPU side only: triangle bounds, winding, depth and w branches.
    RecordList<Vector4> transformedPositions; // clip space
    RecordList<Vector4> screenPositions;      // x, y in pixels (y flipped), z, 0
    RecordList<VertexBounds> vertexBounds;    // of the screen position and texture coordinate
    // Per draw.
    std::vector<RDPParams> rdpParams;
    std::vector<std::array<uint8_t, 108>> rdpExtraRecords;
    std::vector<RenderParams> renderParams;
    // Per view-projection transform.
    std::vector<Matrix4x4> viewTransforms;
    std::vector<Matrix4x4> projTransforms;
    std::vector<Matrix4x4> viewProjTransforms;
    std::vector<Matrix4x4> viewTransformsCur;
    std::vector<Matrix4x4> projTransformsCur;
    std::vector<Matrix4x4> viewProjTransformsCur;
    std::vector<Matrix4x4> viewTransformsPrev;
    std::vector<Matrix4x4> projTransformsPrev;
    std::vector<Matrix4x4> viewProjTransformsPrev;
    // Per world transform.
    std::vector<Matrix4x4> worldTransforms;
    std::vector<Matrix4x4> worldTransformsPrev;
    std::vector<Matrix4x4> normalTransforms;
    std::vector<Matrix4x4> worldTransformsCur;
    // Per tile of a draw call.
    std::vector<RDPTile> rdpTiles;
    std::vector<RDPTile> rdpTilesInterpolated;
    std::vector<GPUTile> gpuTiles;
    std::vector<DrawCallTile> drawTiles;
    // Per recorded projection.
    std::vector<RSPViewport> rspViewports;
    std::vector<std::array<int16_t, 4>> viewportClipRatios; // negative x, negative y, positive x, positive y
    std::vector<int16_t> viewportOrigins;
    std::vector<RSPFog> rspFog;
    std::vector<RSPLight> rspLights;
    std::vector<RSPLookAt> rspLookAts;
    std::vector<RSPLookAt> rspLookAtsInterpolated;
    std::vector<std::array<uint8_t, 48>> rdpExtraRecords48;
    // Vertices built on the CPU (rectangles and RDP triangles).
    std::vector<float> rectPositions; // 4 per vertex
    std::vector<float> rectTexcoords; // 2 per vertex
    std::vector<float> rectColors;    // 4 per vertex
    // Transform groups and the transforms' links to them.
    std::vector<TransformGroup> transformGroups;
    std::vector<uint32_t> worldTransformGroups;
    std::vector<uint32_t> viewProjTransformGroups;
    std::vector<uint32_t> worldTransformSegmentedAddresses;
    std::vector<uint32_t> worldTransformPhysicalAddresses;
    std::vector<uint32_t> worldTransformVertexStarts;

    size_t vertexCount() const { return worldIndices.size(); }
};

// [begin, end): the part of one list not yet uploaded.
struct DrawRange {
    uint64_t begin = 0;
    uint64_t end = 0;
};
inline constexpr size_t DrawRangeCount = 29;
struct DrawRanges {
    DrawRange ranges[DrawRangeCount];
};

// The GPU buffers the draw data is uploaded into, by slot:
//  0-3 positions, positionDeltas, texcoords, texcoordDeltas (R32_FLOAT views);
//  4 colors (R8_UINT, then R8_SINT); 5-8 viewProj, world, fog and light indices (R16_UINT);
//  9 lightCounts (R8_UINT); 10 lookAtIndices (R16_UINT); 11 faceIndices (index buffer);
//  12 modifyPositions (R32_UINT); 13 rdpParams; 14, 15 not filled here; 16 renderParams;
//  17 rdpTiles; 18 gpuTiles; 19 rspViewports; 20 rspFog; 21 rspLights; 22 rspLookAts;
//  23 worldTransforms; 24 viewProjTransforms; 25 world transforms at the previous weight;
//  26 normal transforms; 27-29 rectPositions, rectTexcoords, rectColors (vertex buffers).
inline constexpr size_t DrawBufferCount = 30;
// A copy of a workload (a snapshot of its frame) gets no GPU objects: they belong to the slot.
struct DrawBuffers {
    BufferPair slots[DrawBufferCount];
    DrawBuffers() = default;
    DrawBuffers(const DrawBuffers&) {}
    DrawBuffers& operator=(const DrawBuffers&) {
        for (BufferPair& slot : slots) slot = BufferPair();
        return *this;
    }
};

// A buffer the GPU vertex passes write, grown to one and a half times the frame's need.
struct OutputBuffer {
    std::unique_ptr<kiln::RenderBuffer> buffer;
    uint64_t allocatedSize = 0;
    uint64_t usedSize = 0; // claimed by vertex passes in this frame
    OutputBuffer() = default;
    // Copies, like those of DrawBuffers, start without a buffer.
    OutputBuffer(const OutputBuffer&) {}
    OutputBuffer& operator=(const OutputBuffer&) {
        buffer.reset();
        allocatedSize = usedSize = 0;
        return *this;
    }
};
// 0 screen positions, 1 texture coordinates, 2 colours (the RSP process pass); 3-5 the world
// pass; 6 the indices of the vertex depth-test groups.
inline constexpr size_t OutputBufferCount = 7;

// A diagnostic for the developer inspector, recorded only in developer mode.
struct WorkloadWarning {
    enum Kind : uint32_t { LoadOperation = 0, TextureTile = 1, DrawCall = 2 };
    uint32_t kind = TextureTile;
    std::string message;
    // Load operation: its index in the load list. Texture tile: the tile index. Draw call: pair,
    // projection and draw-call index.
    uint32_t indices[3] = {0, 0, 0};
};

// A run of draw calls drawn for one S2D command (a background); a null tag means none is open.
struct TaggedDrawCallRange {
    uint32_t framebufferPairIndex = 0;
    uint32_t projectionIndex = 0;
    uint32_t drawCallIndex = 0;
    uint32_t drawCallCount = 0;
    const void* tag = nullptr;
    // The backgrounds tag their runs with the hash of the image they draw.
    uint64_t textureHash() const { return uint64_t(reinterpret_cast<uintptr_t>(tag)); }
};

// The developer inspector's free camera, copied into the workload at submission: while enabled,
// it replaces the view and projection of the perspective group `groupIndex`.
struct FreeCamera {
    uint8_t enabled = 0;
    uint32_t groupIndex = 0;
    Matrix4x4 viewTransform = Matrix4x4::identity();
    Matrix4x4 projTransform = Matrix4x4::identity();
};

// The display-list debugger's limits, copied into the workload at submission.
struct DebuggerState {
    int32_t lastFramebufferPair = -1; // negative: all
    int32_t lastDrawCall = -1;        // negative: all
    float pausedWeight = 1.0f;        // the interpolation weight a paused frame is shown at
};

// Physical guest address of a matrix to the transforms recorded from it: model-view matrices to
// world transforms, projections to view-projection transforms. Equal addresses may occur any
// number of times and keep the order they were recorded in. Recording appends; a look-up sorts
// what was recorded out of order, so that a frame that never looks up pays for no ordering.
class TransformAddressMap {
public:
    using Entry = std::pair<uint32_t, uint32_t>; // address, transform
    void emplace(uint32_t address, uint32_t transform) {
        if (!entries.empty() && address < entries.back().first) sorted = false;
        entries.emplace_back(address, transform);
    }
    void clear() {
        entries.clear();
        sorted = true;
    }
    bool empty() const { return entries.empty(); }
    size_t size() const { return entries.size(); }
    // The entries of one address, in recording order.
    std::pair<const Entry*, const Entry*> equal_range(uint32_t address);
    size_t count(uint32_t address) {
        const auto [first, last] = equal_range(address);
        return size_t(last - first);
    }

private:
    std::vector<Entry> entries;
    bool sorted = true; // in address order, equal addresses in recording order
};

struct Workload {
    uint64_t textureUseFrame = 0;
    DrawData drawData;
    DrawRanges drawRanges;
    DrawBuffers drawBuffers;
    OutputBuffer outputBuffers[OutputBufferCount];
    std::vector<FramebufferPair> fbPairs;
    std::vector<WorkloadWarning> tileWarnings;
    // Texture loads in command order; draw calls take them over in ranges.
    std::vector<LoadOperation> loadOperations;
    uint32_t loadOperationsAssigned = 0; // loads already given to a draw call
    // Framebuffer bytes in RDRAM as each list started, by the pair that was current.
    RDRAMChangeLog ramChangeLog;
    std::vector<EstimatedLight> sceneLights;
    uint32_t fbPairCount = 0;
    uint32_t closedPairCount = 0;
    uint32_t drawCallCount = 0;
    uint32_t gameFrameRate = 0;
    uint32_t viResolution[4] = {};
    DebuggerState debuggerState;
    FreeCamera freeCamera;
    TransformAddressMap transformAddressMap;
    std::vector<TaggedDrawCallRange> taggedDrawCallRanges;
    std::multimap<uint32_t, uint32_t> transformIdMap;
    std::set<uint32_t> transformIdSet;
    std::vector<uint32_t> unidentifiedTransforms;
    uint64_t workloadId = 0;
    uint64_t presentId = 0;
    uint8_t paused = 0;
    uint8_t skipMatching = 0;
    uint32_t extraIndexCount = 0;
    float ditherNoiseStrength = 1.0f;
    float texcoordWrapPeriod[2] = {};
    uint32_t texcoordWrapTail[2] = {};

    // The queue's ring slots are never copied or moved, so pointers into them stay valid; a
    // copy is a snapshot of the frame's data without the slot's GPU buffers.
    Workload();
    // Empties the workload for a new frame: lists emptied (their storage kept), index 0 of the
    // transform, viewport and group lists holding their defaults.
    void reset();
    void start(uint64_t id);
    // Makes a pair current for the given colour and depth images, reusing an empty last pair.
    void addFramebufferPair(uint32_t colorAddress, uint8_t colorFormat, uint8_t colorSize, uint16_t colorWidth,
                            uint32_t depthAddress);
    uint32_t currentFramebufferPairIndex() const { return fbPairCount == 0 ? 0 : fbPairCount - 1; }
    FramebufferPair& currentFramebufferPair() { return fbPairs[currentFramebufferPairIndex()]; }

    // Sets every range's end to the current element count of its list.
    void updateDrawRanges();
    // Sets every range's begin to its end: what the lists hold now counts as uploaded.
    void markDrawDataUploaded();
    // The used sizes of output buffers 0-2 (RSP process pass) and 3-5 (world pass) back to 0.
    void clearProcessOutputs();
    void clearWorldOutputs();
    // What output buffer `index` needs for this frame, and the size it grows to.
    uint64_t outputBufferNeed(uint32_t index) const;

    // The GPU side; defined by the workloads unit (tessera_workloads), which these need.
    // Hands the part of the 23 uploadable lists not yet uploaded to the uploader.
    void uploadDrawData(RenderWorker* worker, BufferUploader* uploader);
    // Grows the output buffers to the frame's vertex and index counts; a need of 0 makes none.
    void resizeOutputBuffers(RenderWorker* worker);
};

} // namespace Tessera
