// The arithmetic of the vertex pass over a run of loaded vertices: the slots unpacked into the
// per-vertex lists, and the positions transformed into clip and screen space. Each exists vertex
// by vertex and four or eight vertices at a time (SSE2, AVX2); all give the same bits.
#pragma once
#include <cstdint>

#include "common/gpu_records.hpp"
#include "common/matrix.hpp"
#include "common/workload.hpp"
#include "emulation/rsp.hpp"

namespace Tessera::vertex_kernels {

// Slots [0, count) into positions (3 floats each), colours or normals (4 bytes, guest order) and
// texture coordinates (2 floats: s and t times their 0.16 scale, or with texture generation on
// the two scales, from which the GPU pass makes the coordinates) with their bounds.
struct Unpack {
    const RSPVertex* slots;
    uint32_t count;
    float* positions;
    uint8_t* colors;
    float* texcoords;
    VertexBounds* bounds; // their texture-coordinate halves
    bool textureGeneration;
    uint16_t scaleS;
    uint16_t scaleT;
};

// Positions [0, count) (3 floats each) times the combined matrix into clip space, and through
// the viewport into screen space (y flipped, w 0) with their bounds.
struct Transform {
    const float* positions;
    uint32_t count;
    const Matrix4x4* matrix;
    const RSPViewport* viewport;
    Vector4* transformed;
    Vector4* screen;
    VertexBounds* bounds; // their screen halves
};

void unpack(RSP::VertexKernels kernels, const Unpack& job);
void transform(RSP::VertexKernels kernels, const Transform& job);

} // namespace Tessera::vertex_kernels
