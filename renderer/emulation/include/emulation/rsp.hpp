// The emulated geometry microcode state: segments, matrix stacks and the combined matrix,
// viewports, vertex slots, lights, fog, look-at, geometry and other modes, and the per-frame
// extended state. Its vertex operations turn that state into per-vertex records, transforms and
// parameter blocks in the current workload's draw data.
#pragma once
#include <cstdint>
#include <cstring>

#include "common/fixed_point_rect.hpp"
#include "common/gpu_records.hpp"
#include "common/matrix.hpp"
#include "emulation/display_list.hpp"

namespace Tessera {

class EmulationState;
struct GBI;
struct DrawData;
struct Workload;

// The record that tells the frame interpolation how to treat the transforms of one group.
using MatrixGroup = TransformGroup;

struct MatrixGroupStack {
    static constexpr int32_t Depth = 256;
    MatrixGroup groups[Depth];
    int32_t size = 1;
    bool changed = false;
    uint32_t listIndex = 0; // index of the top record in the workload's group list

    MatrixGroup& top() { return groups[size - 1]; }
};

// A guest vertex as it lies in RDRAM: four 32-bit words in host order.
struct RSPVertex {
    uint32_t words[4];
};

// A guest light record, kept the same way.
struct RSPLightRecord {
    uint32_t words[4];
    // Byte k at its big-endian offset.
    uint8_t byte(uint32_t k) const { return reinterpret_cast<const uint8_t*>(words)[k ^ 3]; }
};

struct OtherModeEntry {
    uint32_t L = 0;
    uint32_t H = 0;
};

class RSP {
public:
    // Stack depths; entry d of a stack of depth d is its top, at index d - 1.
    static constexpr int32_t ModelViewDepth = 32;
    static constexpr int32_t ProjectionDepth = 16;
    static constexpr int32_t ViewportDepth = 16;
    static constexpr int32_t ModeDepth = 16;
    static constexpr uint32_t SlotCount = 256;
    static constexpr uint32_t LightSlots = 8;
    static constexpr int32_t MaxLights = 7; // the ambient record takes the eighth slot

    // Geometry-mode bits the RSP itself tests.
    static constexpr uint32_t GeometryFog = 0x00010000;
    static constexpr uint32_t GeometryLighting = 0x00020000;
    static constexpr uint32_t GeometryTextureGen = 0x00040000;
    static constexpr uint32_t GeometryTextureGenLinear = 0x00080000;
    static constexpr uint32_t GeometryPointLighting = 0x00400000;

    // The host code of the vertex pass: vertex by vertex, or several vertices per instruction
    // with SSE2 or with AVX2. All give the same bits; the default is the fastest that the CPU
    // has. Tests and benchmarks compare them. A choice the CPU cannot run is refused (false).
    enum class VertexKernels : uint32_t {
        Scalar,
        Sse2,
        Avx2,
    };
    // vertex_kernels.cpp: the choice, read at the start of each vertex load.
    static bool vertexKernelsSupported(VertexKernels kernels);
    static bool setVertexKernels(VertexKernels kernels);
    static VertexKernels vertexKernels();

    // rsp_state.cpp: construction, reset, segments and matrices.
    explicit RSP(EmulationState* state);
    void reset();
    void resetExtended();
    void setGBI(const GBI* gbi);
    uint32_t segmentedToPhysical(uint32_t address) const;
    uint32_t segmentedToPhysicalAligned(uint32_t address) const;
    void setSegment(uint32_t segment, uint32_t base);
    void loadFixedMatrix(uint32_t address, uint8_t flags);
    void loadFloatMatrix(uint32_t address, uint8_t flags);
    void applyMatrix(const Matrix4x4& m, uint32_t address, uint8_t flags);
    void popModelView(uint32_t count);
    void pushProjection();
    void popProjection();
    void insertMatrixElement(uint16_t offset, uint32_t value);
    void loadForcedMatrix(uint32_t address);
    void computeModelViewProj();
    void setModelViewProjChanged(bool changed) { modelViewProjChanged = changed; }
    void loadExtendedMatrixA(uint32_t address);
    void loadExtendedMatrixB(uint32_t address);
    Matrix4x4& modelViewTop() { return modelViewStack[modelViewStackSize - 1]; }
    int32_t projectionTopIndex() const { return projectionStackSize - 1; }

    // rsp_lights.cpp: lights, fog and look-at.
    void setLight(uint8_t slot, uint32_t address);
    void setLightColor(uint8_t slot, uint32_t value);
    void setLightCount(uint32_t count);
    void setFog(uint32_t multiplier, uint32_t offset);
    void setLookAt(uint32_t which, uint32_t address);
    void setLookAtVectors(const float x[3], const float y[3]);
    void recordLights(DrawData& drawData);
    void recordFog(DrawData& drawData);
    void recordLookAt(DrawData& drawData);

    // rsp_viewports.cpp: viewports, clip ratios and projections.
    void setViewport(uint32_t address);
    void setViewportAligned(uint32_t address, uint16_t origin, int16_t offsetX, int16_t offsetY);
    void setViewportAlignment(uint16_t origin, int16_t offsetX, int16_t offsetY);
    void pushViewport();
    void popViewport();
    void setClipRatioComponent(uint32_t index, uint32_t value);
    void setClipRatio(uint32_t ratio);
    void addProjection(uint32_t type);
    // 1 perspective, 2 orthographic, from the top projection part.
    uint32_t projectionType() const;
    RSPViewport& viewportTop() { return viewports[viewportStackSize - 1]; }

    // rsp_vertices.cpp: vertex loading and per-vertex draw data.
    void setVertices(uint32_t address, uint32_t count, uint32_t firstSlot);
    void setColorIndexedVertices(uint32_t address, uint32_t count, uint32_t firstSlot);
    void setExtendedVertices(uint32_t address, uint32_t count, uint32_t firstSlot);
    uint32_t setVertexColorBase(uint32_t address);
    void setVertexOverride(bool enabled, uint32_t slot, uint32_t address, uint32_t base);
    void modifyVertex(uint32_t slot, uint32_t where, uint32_t value);

    // rsp_triangles.cpp: triangles, extended single-vertex draws, depth and w branches.
    // One triangle of three slots, or of three workload vertex indices when raw. Slots of 256 or
    // more, and vertices this workload does not hold, draw nothing.
    void drawIndexedTriangle(uint32_t first, uint32_t second, uint32_t third, bool raw);
    void drawTriangle(uint32_t first, uint32_t second, uint32_t third) { drawIndexedTriangle(first, second, third, false); }
    void drawExtendedVertex(uint32_t slot);
    void repeatExtendedVertex();
    // Sets the cursor to the command before the target when the branch is taken.
    void branchOnZ(uint32_t address, uint16_t slot, uint32_t value, DisplayListCommand** cursor);
    void branchOnW(uint32_t address, uint16_t slot, uint32_t value, DisplayListCommand** cursor);
    void setForceBranch(bool enabled) { forceBranch = enabled; }
    void setNoNearClipping(bool enabled);
    // The top viewport grown by the clip ratios, in 10.2: what of a triangle can reach the
    // screen. Kept until the viewport or the ratios change.
    const FixedPointRect& guardRect() {
        const RSPViewport& viewport = viewportTop();
        GuardSource source;
        std::memcpy(&source.scale, viewport.scale, sizeof(source.scale));
        std::memcpy(&source.translate, viewport.translate, sizeof(source.translate));
        std::memcpy(&source.clipRatios, clipRatios, sizeof(source.clipRatios));
        if (!guard.valid || source.scale != guard.source.scale || source.translate != guard.source.translate ||
            source.clipRatios != guard.source.clipRatios) {
            makeGuardRect(source);
        }
        return guard.rect;
    }

    // rsp_modes.cpp: modes, the texture command, forwarded image setters and matrix groups.
    void setGeometryMode(uint32_t bits);
    void clearGeometryMode(uint32_t bits);
    void modifyGeometryMode(uint32_t keepMask, uint32_t setBits);
    void pushGeometryMode();
    void popGeometryMode();
    uint32_t geometryModeTop() const { return geometryModeStack[geometryModeStackSize - 1]; }
    void setOtherMode(uint32_t high, uint32_t low);
    void setOtherModeL(uint32_t length, uint32_t shift, uint32_t data);
    void setOtherModeH(uint32_t length, uint32_t shift, uint32_t data);
    void pushOtherMode();
    void popOtherMode();
    const OtherModeEntry& otherModeTop() const { return otherModeStack[otherModeStackSize - 1]; }
    void setTexture(uint8_t tile, uint8_t level, uint8_t on, uint16_t scaleS, uint16_t scaleT);
    void setObjectRenderMode(uint32_t mode);
    void setColorImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t address);
    void setDepthImage(uint32_t address);
    void setTextureImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t address);
    // The thirteen values in record order, from decompose (mode) to edit (editable).
    struct MatrixGroupValues {
        uint8_t mode, position, rotation, scale, skew, perspective, vertex, texcoord, tile, lookAt, order, aspect, editable;
    };
    void setMatrixGroup(uint32_t id, bool push, bool projection, const MatrixGroupValues& values, bool editFlagA, bool editFlagB);
    void popMatrixGroups(uint8_t count, bool projection);

    EmulationState* state;

    Matrix4x4 modelViewStack[ModelViewDepth];
    uint32_t modelViewSegmentedAddresses[ModelViewDepth];
    uint32_t modelViewPhysicalAddresses[ModelViewDepth];
    int32_t modelViewStackSize;

    Matrix4x4 projectionViewStack[ProjectionDepth];
    Matrix4x4 projectionProjStack[ProjectionDepth];
    Matrix4x4 projectionStack[ProjectionDepth];
    Matrix4x4 projectionInverseStack[ProjectionDepth];
    uint32_t projectionSegmentedAddresses[ProjectionDepth];
    uint32_t projectionPhysicalAddresses[ProjectionDepth];
    int32_t projectionStackSize;

    uint16_t viewProjIndex;
    uint16_t worldIndex;
    uint16_t fogIndex;
    uint16_t lightIndex;
    uint16_t lookAtIndex;
    uint8_t lightCountWithAmbient;

    bool projectionChanged;
    bool projectionInverseValid;
    bool viewportChanged;

    Matrix4x4 modelViewProj;
    bool modelViewProjChanged;
    bool modelViewProjForced;
    int32_t currentProjection;

    RSPViewport viewports[ViewportDepth];
    int32_t viewportStackSize;
    int16_t clipRatios[4]; // negative x, negative y, positive x, positive y

    RSPVertex vertexSlots[SlotCount];
    uint32_t vertexIndices[SlotCount];
    uint64_t vertexUsed[SlotCount / 64];

    RSPLightRecord lights[LightSlots];
    int32_t lightCount;
    int32_t fogListIndex;
    int32_t lightListIndex;
    int32_t lightListCount;
    int32_t lookAtListIndex;
    uint32_t vertexColorBase;
    bool fogChanged;
    bool lightsChanged;
    bool lookAtChanged;
    float lookAtX[3];
    float lookAtY[3];

    OtherModeEntry otherModeStack[ModeDepth];
    int32_t otherModeStackSize;
    uint32_t geometryModeStack[ModeDepth];
    int32_t geometryModeStackSize;

    uint8_t textureTile;
    uint8_t textureLevels;
    uint8_t textureOn;
    uint16_t textureScaleS;
    uint16_t textureScaleT;
    uint32_t objectRenderMode;

    float fogMultiplier;
    float fogOffset;

    uint8_t noNearClipping;
    uint32_t cullBothMask;
    uint32_t cullFrontValue;
    uint32_t projectionFlag;
    uint32_t loadFlag;
    uint32_t pushFlag;
    uint32_t smoothShadingValue;

    uint32_t segments[16];

    // Written and read only by the sprite-microcode handlers; reset leaves them alone.
    uint8_t objectBuffer[256];
    uint32_t statusWords[4];

    uint16_t viewportOriginSetting;
    int16_t viewportOffsetX;
    int16_t viewportOffsetY;
    uint16_t viewportOrigins[ViewportDepth];

    uint8_t extendedType; // 0 none, 1 vertex slot, 2 repeated index
    uint32_t extendedIndex;

    MatrixGroupStack modelViewGroups;
    MatrixGroupStack projectionGroups;

    Matrix4x4 extendedMatrixA;
    Matrix4x4 extendedMatrixB;
    Matrix4x4 extendedMatrixAB;
    Vector4 extendedRotation[3];
    Matrix4x4 extendedInverseA;
    Matrix4x4 extendedInverseB;
    Matrix4x4 extendedInverseAB;

    uint32_t overrideAddresses[2]; // slot 0 positions, slot 1 velocities
    uint32_t overrideBases[2];
    bool overrideEnabled[2];
    bool forceBranch;

    // The guard rectangle and the bits of the viewport's x and y scales and translations and of
    // the clip ratios it was made from.
    struct GuardSource {
        uint64_t scale;
        uint64_t translate;
        uint64_t clipRatios;
    };
    struct {
        bool valid = false;
        GuardSource source{};
        FixedPointRect rect;
    } guard;

private:
    bool readGuestMatrix(uint32_t address, Matrix4x4& out);
    bool readFloatMatrix(uint32_t address, Matrix4x4& out);
    void deriveExtendedMatrices();
    void makeGuardRect(const GuardSource& source);
    // The vertex pipeline for slots [first, first + count) of a load at physical address P.
    void processVertices(uint32_t physicalAddress, uint32_t first, uint32_t count, uint32_t stride, bool writeVelocities);
    void branchTo(uint32_t address, DisplayListCommand** cursor);
    bool branchForced() const;
};

} // namespace Tessera
