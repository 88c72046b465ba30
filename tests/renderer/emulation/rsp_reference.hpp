// A second, double-precision account of what the RSP's geometry state yields for a small scene,
// written from the guest record formats and the transform, viewport, light, fog and look-at
// formulas alone, with its own writers of the guest records.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

namespace reference {

// A guest fixed-point matrix as sixteen s15.16 values, row-major.
using FixedMatrix = std::array<int32_t, 16>;

struct Vertex {
    int16_t x, y, z;
    int16_t s, t;
    uint8_t rgba[4];
};

struct Light {
    uint8_t color[3];
    uint8_t colorCopy[3];
    int8_t direction[3];
};

struct Scene {
    FixedMatrix modelView;
    FixedMatrix projection;
    int16_t viewportScale[3];
    int16_t viewportTranslate[3];
    std::vector<Vertex> vertices;
    uint16_t textureScaleS, textureScaleT;
    std::vector<Light> lights; // the directional lights; the ambient record follows
    Light ambient;
    int16_t fogMultiplier, fogOffset;
    int8_t lookAtX[3], lookAtY[3];
};

struct VertexResult {
    double clip[4];
    double screen[3];
    double texcoord[2];
};

struct LightResult {
    double direction[3];
    double color[3];
    double colorCopy[3];
};

struct Result {
    double modelViewProjection[16];
    double viewportScale[3];
    double viewportTranslate[3];
    std::vector<VertexResult> vertices;
    std::vector<LightResult> lights; // the lights, then the ambient record
    double fog[2];
    double lookAtX[3], lookAtY[3];
};

Result compute(const Scene& scene);

// Sets the scene's model-view to a rotation by `angle` about y scaled by `scale`, then moved by
// `translation`; its projection to a perspective one (w = -z) between the two planes with a
// vertical half angle of `halfAngle` and a 4:3 aspect; and its viewport to the whole 320x240
// screen.
void placeCamera(Scene& scene, double angle, double scale, const double translation[3], double nearPlane, double farPlane,
                 double halfAngle);

// Writers of the guest records into RDRAM (32-bit words in host order) at `address`.
void writeMatrix(uint8_t* rdram, uint32_t address, const FixedMatrix& matrix);
void writeViewport(uint8_t* rdram, uint32_t address, const int16_t scale[3], const int16_t translate[3]);
void writeVertex(uint8_t* rdram, uint32_t address, const Vertex& vertex);
void writeLight(uint8_t* rdram, uint32_t address, const Light& light);
// A look-at record is a light record whose direction bytes give the vector.
void writeLookAt(uint8_t* rdram, uint32_t address, const int8_t direction[3]);

// Fixed-point helpers.
int32_t toFixed(double value);

} // namespace reference
