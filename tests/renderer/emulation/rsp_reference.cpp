// The double-precision account of the scene: every value decoded from the guest bytes' formats
// and combined by the formulas, nothing shared with the emulation.
#include "rsp_reference.hpp"

#include <cmath>
#include <cstring>

namespace reference {

namespace {

// Guest byte order over host-order words: the byte at guest address a is at a ^ 3.
void putByte(uint8_t* rdram, uint32_t address, uint8_t value) { rdram[address ^ 3] = value; }
// The high byte goes first: 0x1234 at address 0 lands as 0x12 in host byte 3 and 0x34 in host byte
// 2. The two bytes are placed separately, so the address need not be even.
void putHalf(uint8_t* rdram, uint32_t address, uint16_t value) {
    putByte(rdram, address, uint8_t(value >> 8));
    putByte(rdram, address + 1, uint8_t(value));
}

// The result is exact, since a double's mantissa holds a whole int32: 0x00018000 gives 1.5.
double fixedToDouble(int32_t value) { return double(value) / 65536.0; }

// Row-major product a times b. A row vector multiplied by the result meets a first and then b. The
// output must not be one of the inputs, because it is written while they are still being read.
void multiply(const double a[16], const double b[16], double out[16]) {
    for (int r = 0; r < 4; r++) {
        for (int c = 0; c < 4; c++) {
            double sum = 0.0;
            for (int k = 0; k < 4; k++) sum += a[r * 4 + k] * b[k * 4 + c];
            out[r * 4 + c] = sum;
        }
    }
}

} // namespace

// Rounds to the nearest 1/65536, halves away from zero, so 0.25 becomes 16384. The value must lie
// within -32768 to just under 32768 for the product to fit an int32.
int32_t toFixed(double value) { return int32_t(std::lround(value * 65536.0)); }

void placeCamera(Scene& s, double angle, double scale, const double translation[3], double nearPlane, double farPlane,
                 double halfAngle) {
    // The scale is folded into both terms, so the rotated x and z rows have length `scale`, as the
    // y row does.
    const double c = std::cos(angle) * scale, sn = std::sin(angle) * scale;
    // The translation sits in the last row because vertices are row vectors. It is not scaled: a
    // vertex at the origin lands on the translation itself.
    const double modelView[16] = {c, 0, -sn, 0, 0, scale, 0, 0, sn, 0, c, 0, translation[0], translation[1], translation[2], 1};
    // The factor 0.75 is the inverse of the 4:3 aspect. The half angle must not be 0, nor the two
    // planes equal, as both lead to a division by zero.
    const double n = nearPlane, f = farPlane, fy = 1.0 / std::tan(halfAngle), fx = fy * 0.75;
    // The -1 in the third row gives w = -z. A point at z = -n gets clip z -n over w n, a depth of
    // -1, and a point at z = -f gets +1.
    const double projection[16] = {fx, 0, 0, 0, 0, fy, 0, 0, 0, 0, -(f + n) / (f - n), -1, 0, 0, -2 * f * n / (f - n), 0};
    // The scene holds the rounded s15.16 values, so compute starts from the same numbers that
    // writeMatrix stores and the rounding cannot show up as a difference.
    for (int k = 0; k < 16; k++) {
        s.modelView[k] = toFixed(modelView[k]);
        s.projection[k] = toFixed(projection[k]);
    }
    // x and y are in quarter pixels: 640 / 4 is 160, so -1 to 1 maps to 0 to 320. The depth values
    // are in 1/1024 units.
    s.viewportScale[0] = 640, s.viewportScale[1] = 480, s.viewportScale[2] = 511;
    s.viewportTranslate[0] = 640, s.viewportTranslate[1] = 480, s.viewportTranslate[2] = 511;
}

void writeMatrix(uint8_t* rdram, uint32_t address, const FixedMatrix& matrix) {
    // Sixteen integer halves, then sixteen fraction halves, both row-major.
    for (int k = 0; k < 16; k++) {
        // Working on the unsigned bits splits negative values in two's complement: -1.5 is
        // 0xFFFE8000, stored as integer half 0xFFFE and fraction half 0x8000.
        const uint32_t bits = uint32_t(matrix[k]);
        putHalf(rdram, address + 2 * k, uint16_t(bits >> 16));
        putHalf(rdram, address + 32 + 2 * k, uint16_t(bits & 0xFFFF));
    }
}

// The record takes 16 bytes: three scale halves and a padding half, then three translate halves
// and a padding half.
void writeViewport(uint8_t* rdram, uint32_t address, const int16_t scale[3], const int16_t translate[3]) {
    for (int k = 0; k < 3; k++) {
        putHalf(rdram, address + 2 * k, uint16_t(scale[k]));
        putHalf(rdram, address + 8 + 2 * k, uint16_t(translate[k]));
    }
    // The padding is written too, so the record does not depend on what the memory held before.
    putHalf(rdram, address + 6, 0);
    putHalf(rdram, address + 14, 0);
}

// The record takes 16 bytes: position at 0, a zero half at 6, s and t at 8, and the four colour
// bytes at 12.
void writeVertex(uint8_t* rdram, uint32_t address, const Vertex& vertex) {
    putHalf(rdram, address + 0, uint16_t(vertex.x));
    putHalf(rdram, address + 2, uint16_t(vertex.y));
    putHalf(rdram, address + 4, uint16_t(vertex.z));
    putHalf(rdram, address + 6, 0);
    putHalf(rdram, address + 8, uint16_t(vertex.s));
    putHalf(rdram, address + 10, uint16_t(vertex.t));
    for (int k = 0; k < 4; k++) putByte(rdram, address + 12 + k, vertex.rgba[k]);
}

void writeLight(uint8_t* rdram, uint32_t address, const Light& light) {
    // Clearing first leaves bytes 3, 7 and 11 to 15 at zero, which the loop below does not write.
    for (uint32_t k = 0; k < 16; k++) putByte(rdram, address + k, 0);
    for (uint32_t k = 0; k < 3; k++) {
        putByte(rdram, address + k, light.color[k]);
        putByte(rdram, address + 4 + k, light.colorCopy[k]);
        putByte(rdram, address + 8 + k, uint8_t(light.direction[k]));
    }
}

// Both colours stay zero through the empty initialiser.
void writeLookAt(uint8_t* rdram, uint32_t address, const int8_t direction[3]) {
    Light light = {};
    for (int k = 0; k < 3; k++) light.direction[k] = direction[k];
    writeLight(rdram, address, light);
}

Result compute(const Scene& scene) {
    Result result = {};
    double modelView[16], projection[16];
    for (int k = 0; k < 16; k++) {
        modelView[k] = fixedToDouble(scene.modelView[k]);
        projection[k] = fixedToDouble(scene.projection[k]);
    }
    // Row vectors: the model-view applies first.
    multiply(modelView, projection, result.modelViewProjection);

    // Quarter pixels become pixels here, while depth below has its own divisor of 1024: 511 gives
    // about 0.499.
    for (int k = 0; k < 2; k++) {
        result.viewportScale[k] = scene.viewportScale[k] / 4.0;
        result.viewportTranslate[k] = scene.viewportTranslate[k] / 4.0;
    }
    result.viewportScale[2] = scene.viewportScale[2] / 1024.0;
    result.viewportTranslate[2] = scene.viewportTranslate[2] / 1024.0;

    for (const Vertex& vertex : scene.vertices) {
        VertexResult out = {};
        const double p[4] = {double(vertex.x), double(vertex.y), double(vertex.z), 1.0};
        // A row vector times the matrix: component c sums the products down column c.
        for (int c = 0; c < 4; c++) {
            double sum = 0.0;
            for (int r = 0; r < 4; r++) sum += p[r] * result.modelViewProjection[r * 4 + c];
            out.clip[c] = sum;
        }
        const double w = out.clip[3];
        out.screen[0] = out.clip[0] / w * result.viewportScale[0] + result.viewportTranslate[0];
        // y is negated because clip y points up and screen y down: with scale and translation of
        // 120, y / w = 1 gives row 0.
        out.screen[1] = -out.clip[1] / w * result.viewportScale[1] + result.viewportTranslate[1];
        out.screen[2] = out.clip[2] / w * result.viewportScale[2] + result.viewportTranslate[2];
        // s and t are 10.5; the scales are 0.16 fractions of that.
        out.texcoord[0] = double(vertex.s) * scene.textureScaleS / double(1 << 21);
        // 2^21 joins the 5 fraction bits of t to the 16 of the scale: t = 64 with scale 0x8000
        // gives 64 * 32768 / 2097152 = 1 texel.
        out.texcoord[1] = double(vertex.t) * scene.textureScaleT / double(1 << 21);
        result.vertices.push_back(out);
    }

    // Directions keep their signed byte values and are not normalised, unlike the look-at vectors;
    // colour bytes map 255 to 1.0.
    auto lightResult = [](const Light& light) {
        LightResult out = {};
        for (int k = 0; k < 3; k++) {
            out.direction[k] = double(light.direction[k]);
            out.color[k] = light.color[k] / 255.0;
            out.colorCopy[k] = light.colorCopy[k] / 255.0;
        }
        return out;
    };
    for (const Light& light : scene.lights) result.lights.push_back(lightResult(light));
    // The ambient record goes last, so its index equals the number of directional lights.
    result.lights.push_back(lightResult(scene.ambient));

    result.fog[0] = double(scene.fogMultiplier);
    result.fog[1] = double(scene.fogOffset);

    // (3, 4, 0) has length 5 and gives (0.6, 0.8, 0). A zero vector gives zeros instead of the
    // not-a-number of 0 / 0.
    auto normalised = [](const int8_t direction[3], double out[3]) {
        const double length = std::sqrt(double(direction[0]) * direction[0] + double(direction[1]) * direction[1] +
                                        double(direction[2]) * direction[2]);
        for (int k = 0; k < 3; k++) out[k] = length == 0.0 ? 0.0 : direction[k] / length;
    };
    normalised(scene.lookAtX, result.lookAtX);
    normalised(scene.lookAtY, result.lookAtY);
    return result;
}

} // namespace reference
