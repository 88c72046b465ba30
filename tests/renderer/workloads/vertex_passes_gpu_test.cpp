// The RSP vertex pass and the world pass on lavapipe against a CPU model of the shaders'
// arithmetic (screen position, lighting, fog, generated texture coordinates, world placement).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "common/workload.hpp"
#include "emulation/matrix_math.hpp"
#include "gpu/buffer_uploader.hpp"
#include "library_fixture.hpp"
#include "workloads/interpolation_stages.hpp"
#include "workloads/rsp_processor.hpp"

namespace vertex_passes_gpu_test {
namespace {

using Tessera::Matrix4x4;
using Tessera::Vector4;
using Tessera::Workload;

// The fixture supplies the device, worker, shader library and makeBuffer; deriving from it only
// gives these tests a suite name of their own.
class VertexPasses : public library_test::LibraryTest {};

// Multiplies a row vector by the matrix. With p.w = 1 row 3 adds the translation, with p.w = 0 it
// drops out, which is how directions and normals are passed.
Vector4 rowTimes(const Vector4& p, const Matrix4x4& m) {
    Vector4 r;
    for (int c = 0; c < 4; c++) r[c] = p.x * m.m[0][c] + p.y * m.m[1][c] + p.z * m.m[2][c] + p.w * m.m[3][c];
    return r;
}

float length3(const Vector4& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// A zero vector stays zero instead of becoming NaN, so a vertex with a zero normal gets no
// directional light. The w of the result is 0, whatever came in.
Vector4 normalized3(const Vector4& v) {
    const float l = length3(v);
    return l > 0.0f ? Vector4{v.x / l, v.y / l, v.z / l, 0.0f} : Vector4();
}

float dot3(const Vector4& a, const Vector4& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// A scene of `count` vertices: two world transforms, a perspective view-projection, lit,
// fogged and texture-generating vertices among plain ones.
void buildScene(Workload& w, uint32_t count, uint32_t seed) {
    w.start(1);
    auto& d = w.drawData;
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> coordinate(-50.0f, 50.0f), unit(-1.0f, 1.0f);
    Matrix4x4 world0 = Tessera::translationMatrix(Vector4{5.0f, -3.0f, 0.0f, 0.0f});
    // Stretching x alone means that normals taken through the world matrix differ from those taken
    // through its normal matrix. The process pass uses the first, the world pass the second.
    world0.m[0][0] = 1.5f;
    const Matrix4x4 world1 = Tessera::rotationMatrixY(0.6f);
    d.worldTransforms = {world0, world1};
    Matrix4x4 perspective;
    perspective.m[0][0] = 1.2f;
    perspective.m[1][1] = 1.6f;
    perspective.m[2][2] = -1.01f;
    perspective.m[2][3] = -1.0f;
    perspective.m[3][2] = -2.0f;
    // Moves the scene 300 units back. World z stays within about 71 of zero, so every vertex is
    // well in front of the eye and the divide by w is not near zero.
    const Matrix4x4 view = Tessera::translationMatrix(Vector4{0.0f, 0.0f, -300.0f, 0.0f});
    // Appended rather than assigned, like the viewport: every vertex refers to index 1, so one
    // entry has to stand before each of them.
    d.viewProjTransforms.push_back(Tessera::multiply(view, perspective));
    d.rspViewports.push_back(Tessera::RSPViewport{{160.0f, 120.0f, 511.0f}, {160.0f, 120.0f, 511.0f}});
    d.rspFog = {Tessera::RSPFog{300.0f, -150.0f}};
    // One group shared by all lit vertices. The order matters: a light with a first factor of 0 is
    // directional, the one with 8, 2, 1 is a point light, and the last of the group is the ambient
    // colour.
    d.rspLights = {
        Tessera::RSPLight{{0.3f, 0.5f, 0.8f}, {0.5f, 0.2f, 0.1f}, {}, 0, 0, 0},
        Tessera::RSPLight{{10.0f, 20.0f, 30.0f}, {0.3f, 0.3f, 0.3f}, {}, 8, 2, 1},
        Tessera::RSPLight{{}, {0.1f, 0.15f, 0.2f}, {}, 0, 0, 0},
    };
    d.rspLookAts = {Tessera::RSPLookAt{{1.0f, 0.0f, 0.0f}, {0.0f, 0.6f, 0.8f}}};
    for (uint32_t v = 0; v < count; v++) {
        d.positions.insert(d.positions.end(), {coordinate(random), coordinate(random), coordinate(random)});
        d.positionDeltas.insert(d.positionDeltas.end(), {unit(random), unit(random), unit(random)});
        d.texcoords.insert(d.texcoords.end(), {coordinate(random) * 10.0f, coordinate(random) * 10.0f});
        d.texcoordDeltas.insert(d.texcoordDeltas.end(), {unit(random), unit(random)});
        // Lit, fogged and texture-generating vertices repeat with periods 3, 5 and 4, which share
        // no factor, so 60 vertices already contain every combination. A multiple of 9 is also a
        // multiple of 3, so the zero normals all go through the lighting.
        const bool lit = v % 3 == 0;
        if (lit && v % 9 == 0) {
            d.colors.insert(d.colors.end(), {0, 0, 0, 200}); // a zero normal
        } else {
            d.colors.insert(d.colors.end(), {uint8_t(random()), uint8_t(random()), uint8_t(random()), uint8_t(random())});
        }
        d.viewProjIndices.push_back(1);
        d.worldIndices.push_back(uint16_t(v % 2));
        // Fog indices count from one, and zero means no fog.
        d.fogIndices.push_back(v % 5 == 0 ? 1 : 0);
        d.lightIndices.push_back(0);
        d.lightCounts.push_back(lit ? 3 : 0);
        // Zero means no generated coordinates. Otherwise the value less one holds the look-at
        // index above two flag bits: 1 is entry 0 with no flag, 3 is entry 0 with the linear flag
        // (3 - 1 = 2).
        d.lookAtIndices.push_back(v % 4 == 1 ? 1 : v % 4 == 3 ? 3 : 0);
    }
    // Pairs of target and value. The target is twice the vertex number, plus one for z. The first
    // pair packs x = -8 and y = 40 in quarter units, giving -2 and 10, for vertex 3; the second
    // sets z of vertex 5 to 0x8000 / 65536 = 0.5.
    d.modifyPositions = {2 * 3, (uint32_t(uint16_t(int16_t(-8))) << 16) | 40u, 2 * 5 + 1, 0x8000u};
}

// The position is in screen space, except that w keeps the clip value; the fog ends up in the
// alpha of the colour.
struct Expected {
    Vector4 position;
    float texcoord[2];
    Vector4 color;
};

Expected model(const Tessera::DrawData& d, uint32_t v, float curWeight) {
    // The share of the delta to take back: weight 1 gives the current position and weight 0 the
    // previous one. At 0.75 a quarter of the delta is subtracted.
    const float k = 1.0f - curWeight;
    const Vector4 p{d.positions[3 * v] - d.positionDeltas[3 * v] * k, d.positions[3 * v + 1] - d.positionDeltas[3 * v + 1] * k,
                    d.positions[3 * v + 2] - d.positionDeltas[3 * v + 2] * k, 1.0f};
    const Matrix4x4& world = d.worldTransforms[d.worldIndices[v]];
    const uint32_t vp = d.viewProjIndices[v];
    const Vector4 worldPos = rowTimes(p, world);
    const Vector4 clip = rowTimes(worldPos, d.viewProjTransforms[vp]);
    const Tessera::RSPViewport& viewport = d.rspViewports[vp];
    Expected e;
    // Screen y runs downwards, hence the minus sign. With a scale and offset of 160 and 120, 0.5
    // on both axes after the divide lands at x = 240 and y = 60.
    e.position = Vector4{clip.x / clip.w * viewport.scale[0] + viewport.translate[0],
                         -clip.y / clip.w * viewport.scale[1] + viewport.translate[1],
                         clip.z / clip.w * viewport.scale[2] + viewport.translate[2], clip.w};
    e.color = Vector4{d.colors[4 * v] / 255.0f, d.colors[4 * v + 1] / 255.0f, d.colors[4 * v + 2] / 255.0f, d.colors[4 * v + 3] / 255.0f};
    // The same colour bytes serve as a signed normal, so 200 reads as -56. An unlit vertex keeps
    // the plain colour set above.
    const Vector4 n{float(int8_t(d.colors[4 * v])), float(int8_t(d.colors[4 * v + 1])), float(int8_t(d.colors[4 * v + 2])), 0.0f};
    const Vector4 normal = normalized3(rowTimes(n, world));
    const uint32_t lights = d.lightCounts[v];
    if (lights > 0) {
        const uint32_t first = d.lightIndices[v];
        // The last light of the group starts the sum and is left out of the loop below, so a lit
        // vertex with a zero normal ends up with the ambient colour alone.
        const Tessera::RSPLight& ambient = d.rspLights[first + lights - 1];
        float rgb[3] = {ambient.col[0], ambient.col[1], ambient.col[2]};
        for (uint32_t j = 0; j + 1 < lights; j++) {
            const Tessera::RSPLight& l = d.rspLights[first + j];
            const Vector4 posDir{l.posDir[0], l.posDir[1], l.posDir[2], 0.0f};
            float intensity;
            if (l.kc == 0) {
                intensity = std::max(0.0f, dot3(normal, normalized3(posDir)));
            } else {
                const Vector4 toLight{posDir.x - worldPos.x, posDir.y - worldPos.y, posDir.z - worldPos.z, 0.0f};
                const float dist = length3(toLight);
                // The distance weakens the light: at 16 units with factors 8, 2, 1 it is 4 / (8 +
                // 4 + 0.5) = 0.32. The cap at 1 matters only when the divisor falls below 4, which
                // a constant factor of 8 rules out.
                intensity = std::max(0.0f, dot3(normal, normalized3(toLight))) *
                            std::min(1.0f, 4.0f / (float(l.kc) + float(l.kl) * dist / 8.0f + float(l.kq) * dist * dist / 512.0f));
            }
            for (int c = 0; c < 3; c++) rgb[c] += l.col[c] * intensity;
        }
        // Clamped once after all lights are added, since clamping between them would change the
        // sum. Alpha is left as it was.
        e.color.x = std::clamp(rgb[0], 0.0f, 1.0f);
        e.color.y = std::clamp(rgb[1], 0.0f, 1.0f);
        e.color.z = std::clamp(rgb[2], 0.0f, 1.0f);
    }
    if (d.fogIndices[v] > 0) {
        const Tessera::RSPFog& f = d.rspFog[d.fogIndices[v] - 1];
        // Fog replaces the alpha of lit and unlit vertices alike. A depth ratio of 1 gives 300 -
        // 150 = 150, so 150 / 255 or about 0.588. A w of zero or less gives 0 without dividing.
        e.color.w = clip.w > 0.0f ? std::clamp(clip.z / clip.w * f.mul + f.offset, 0.0f, 255.0f) / 255.0f : 0.0f;
    }
    const uint32_t lookAt = d.lookAtIndices[v];
    if (lookAt == 0) {
        e.texcoord[0] = d.texcoords[2 * v] - d.texcoordDeltas[2 * v] * k;
        e.texcoord[1] = d.texcoords[2 * v + 1] - d.texcoordDeltas[2 * v + 1] * k;
    } else {
        const Tessera::RSPLookAt& look = d.rspLookAts[(lookAt - 1) >> 2];
        // Rounding can push the dot product of two unit vectors just past 1, where acos would
        // return NaN.
        const float dx = std::clamp(dot3(normal, Vector4{look.x[0], look.x[1], look.x[2], 0}), -1.0f, 1.0f);
        const float dy = std::clamp(dot3(normal, Vector4{look.y[0], look.y[1], look.y[2], 0}), -1.0f, 1.0f);
        const bool linear = ((lookAt - 1) & 2) != 0;
        // Both forms map -1 to 0, 0 to 0.5 and 1 to 1 but differ between: for 0.5 the linear one
        // gives 1 - 1/3, about 0.667, the other 0.75.
        const float u = linear ? 1.0f - std::acos(dx) / 3.14159265f : dx * 0.5f + 0.5f;
        const float w = linear ? 1.0f - std::acos(dy) / 3.14159265f : dy * 0.5f + 0.5f;
        // With generated coordinates the stored pair acts as a scale and its delta is not applied:
        // 0.5 with a stored 320 gives 0.5 * 320 / 64 = 2.5.
        e.texcoord[0] = u * d.texcoords[2 * v] / 64.0f;
        e.texcoord[1] = w * d.texcoords[2 * v + 1] / 64.0f;
    }
    return e;
}

// Uploads the draw data and the two transform lists the way a submission does.
struct Uploads {
    Tessera::BufferUploader drawData;
    Tessera::BufferUploader transforms;
    explicit Uploads(kiln::RenderDevice* device) : drawData(device), transforms(device) {}

    void submit(Tessera::RenderWorker& worker, Workload& w) {
        w.updateDrawRanges();
        w.uploadDrawData(&worker, &drawData);
        std::vector<Tessera::BufferUpload> list(2);
        // The uploads point straight into the draw data, so the workload must stay alive and its
        // arrays unchanged until wait() returns. Slot 24 takes the view-projections and slot 23
        // the world transforms.
        list[0] = {w.drawData.viewProjTransforms.data(), 0, w.drawData.viewProjTransforms.size(), 64,
                   kiln::RenderBufferFlag::STORAGE, {}, &w.drawBuffers.slots[24]};
        list[1] = {w.drawData.worldTransforms.data(), 0, w.drawData.worldTransforms.size(), 64, kiln::RenderBufferFlag::STORAGE,
                   {}, &w.drawBuffers.slots[23]};
        transforms.submit(&worker, list);
        // The outputs must have their size before a processor is prepared, since prepare claims
        // only vertices that fit into them.
        w.resizeOutputBuffers(&worker);
    }
    void record(Tessera::RenderWorker& worker) {
        // Each stage runs for both uploaders before the next begins, so the barriers are grouped
        // around the copies instead of falling between them.
        for (auto* u : {&drawData, &transforms}) u->commandListBeforeBarriers(&worker);
        for (auto* u : {&drawData, &transforms}) u->commandListCopyResources(&worker);
        for (auto* u : {&drawData, &transforms}) u->commandListAfterBarriers(&worker);
    }
    void wait() {
        drawData.wait();
        transforms.wait();
    }
};

// Only records the copy. The data does not exist until the list has run, so the returned vector is
// empty and T merely sets the element size; the values are fetched with mapped() from the buffer
// added to keep.
template <typename T>
std::vector<T> readBack(kiln::RenderCommandList& list, kiln::RenderBuffer* source, size_t count,
                        std::vector<std::unique_ptr<kiln::RenderBuffer>>& keep) {
    // The caller's vector owns the buffer, because it has to live until the GPU has finished. The
    // order of the calls decides the index under which each result is found.
    keep.push_back(VertexPasses::makeBuffer(count * sizeof(T), kiln::RenderHeapType::READBACK, kiln::RenderBufferFlag::NONE));
    const kiln::RenderBufferBarrier barrier{source, kiln::RenderBufferAccess::READ};
    list.barriers(kiln::RenderBarrierStage::COPY, &barrier, 1, nullptr, 0);
    list.copyBufferRegion(kiln::RenderBufferReference(keep.back().get()), kiln::RenderBufferReference(source), count * sizeof(T));
    return {};
}

// Call this only after the worker has been waited for; before that the buffer may not hold the
// copy yet. The values are copied out, so they outlive the unmap.
template <typename T>
std::vector<T> mapped(kiln::RenderBuffer* buffer, size_t count) {
    std::vector<T> values(count);
    std::memcpy(values.data(), buffer->map(), count * sizeof(T));
    buffer->unmap();
    return values;
}

TEST_F(VertexPasses, ProcessPassMatchesTheModel) {
    // 64 and 65 lie on either side of a full block of 64, so a leftover vertex that is not
    // processed would show. The count also serves as the seed, which gives each round another
    // scene.
    for (uint32_t count : {64u, 65u, 200u}) {
        SCOPED_TRACE(count);
        Workload w;
        buildScene(w, count, count);
        Tessera::RenderWorker& worker = this->worker();
        Uploads uploads(device());
        Tessera::RSPProcessor processor(device());
        uploads.submit(worker, w);
        // The last argument is the current weight, and the model below must be given the same
        // 0.75.
        processor.prepare(&worker, w.drawData, w.drawBuffers, w.outputBuffers, 0.0f, 0.75f);
        EXPECT_EQ(processor.processConstants.vertexStart, 0u);
        EXPECT_EQ(processor.processConstants.vertexCount, count);
        EXPECT_EQ(processor.modifyConstants.modifyCount, 2u);
        // Output 1 holds two floats per vertex, 8 bytes; outputs 0 and 2 hold four, 16 bytes. The
        // read-back sizes below follow from this.
        EXPECT_EQ(w.outputBuffers[1].usedSize, 8u * count);

        std::vector<std::unique_ptr<kiln::RenderBuffer>> readbacks;
        worker.commandList->begin();
        uploads.record(worker);
        processor.recordCommandList(&worker, library(), w.outputBuffers);
        for (uint32_t i = 0; i < 3; i++) {
            readBack<uint8_t>(*worker.commandList, w.outputBuffers[i].buffer.get(), (i == 1 ? 8 : 16) * count, readbacks);
        }
        worker.commandList->end();
        // The upload threads have to be done before the list is executed, because its copies read
        // what those threads supply.
        uploads.wait();
        worker.execute();
        worker.wait();

        const auto positions = mapped<Vector4>(readbacks[0].get(), count);
        const auto texcoords = mapped<float>(readbacks[1].get(), 2 * count);
        const auto colors = mapped<Vector4>(readbacks[2].get(), count);
        for (uint32_t v = 0; v < count; v++) {
            Expected e = model(w.drawData, v, 0.75f);
            // The changes replace only the coordinates they name, after the transform: z and w of
            // vertex 3 and x, y and w of vertex 5 still come from the model.
            if (v == 3) {
                e.position.x = -8 * 0.25f; // the signed high half
                e.position.y = 40 * 0.25f; // the signed low half
            }
            if (v == 5) e.position.z = float(0x8000u) / 65536.0f;
            for (int c = 0; c < 4; c++) {
                // The limit grows with the value, as float error does: about 0.002 near zero and
                // 0.6 at 300. Colours lie between 0 and 1, so a fixed limit is enough for them.
                EXPECT_NEAR(positions[v][c], e.position[c], 2e-3f * (1.0f + std::fabs(e.position[c]))) << v << " " << c;
                EXPECT_NEAR(colors[v][c], e.color[c], 2e-4f) << v << " " << c;
            }
            for (int c = 0; c < 2; c++) {
                EXPECT_NEAR(texcoords[2 * v + c], e.texcoord[c], 2e-3f * (1.0f + std::fabs(e.texcoord[c]))) << v << " " << c;
            }
        }
    }
}

TEST_F(VertexPasses, ASecondPrepareTakesOnlyTheNewVertices) {
    Workload w;
    buildScene(w, 100, 1);
    Tessera::RenderWorker& worker = this->worker();
    Uploads uploads(device());
    Tessera::RSPProcessor processor(device());
    uploads.submit(worker, w); // room for 160 vertices
    processor.prepare(&worker, w.drawData, w.drawBuffers, w.outputBuffers, 0.0f, 1.0f);
    EXPECT_EQ(processor.processConstants.vertexCount, 100u);
    // The uploader's thread reads the draw data until the wait: only then may the arrays grow.
    uploads.wait();

    // The length of worldIndices is what prepare takes as the vertex count, so the other arrays
    // can stay short here; nothing is dispatched in this test. The 100 vertices already claimed
    // leave 20, starting at 100.
    w.drawData.worldIndices.resize(120, 0);
    processor.prepare(&worker, w.drawData, w.drawBuffers, w.outputBuffers, 0.0f, 1.0f);
    EXPECT_EQ(processor.processConstants.vertexStart, 100u);
    EXPECT_EQ(processor.processConstants.vertexCount, 20u);
    EXPECT_EQ(w.outputBuffers[0].usedSize, 16u * 120);

    // More than the buffers hold, or a used size past the vertex count, claims nothing.
    w.drawData.worldIndices.resize(200, 0);
    // 200 vertices exceed the room for 160, and the used size must stay at 16 * 120 rather than
    // move on for vertices that were not taken.
    processor.prepare(&worker, w.drawData, w.drawBuffers, w.outputBuffers, 0.0f, 1.0f);
    EXPECT_EQ(processor.processConstants.vertexCount, 0u);
    EXPECT_EQ(w.outputBuffers[0].usedSize, 16u * 120);
    // A used size of 1000 vertices against a count of 200 must give zero; an unsigned 200 - 1000
    // would wrap to a huge count.
    w.outputBuffers[0].usedSize = 16u * 1000;
    processor.prepare(&worker, w.drawData, w.drawBuffers, w.outputBuffers, 0.0f, 1.0f);
    EXPECT_EQ(processor.processConstants.vertexCount, 0u);
}

TEST_F(VertexPasses, WorldPassMatchesTheModel) {
    const uint32_t count = 65;
    Workload w;
    buildScene(w, count, 4);
    auto& d = w.drawData;
    Tessera::RenderWorker& worker = this->worker();
    Uploads uploads(device());
    uploads.submit(worker, w);
    // Different previous matrices make the velocity depend on the change of transform as well as
    // on the position deltas.
    d.worldTransformsPrev = {Tessera::translationMatrix(Vector4{1, 2, 3, 0}), Matrix4x4::identity()};
    d.normalTransforms = {Tessera::normalMatrix(d.worldTransforms[0]), Tessera::normalMatrix(d.worldTransforms[1])};
    Tessera::BufferUploader world(device());
    std::vector<Tessera::BufferUpload> list(2);
    // These two lists go to slots 25 and 26 through a third uploader, which needs its own
    // barriers, copies and wait alongside the first two.
    list[0] = {d.worldTransformsPrev.data(), 0, 2, 64, kiln::RenderBufferFlag::STORAGE, {}, &w.drawBuffers.slots[25]};
    list[1] = {d.normalTransforms.data(), 0, 2, 64, kiln::RenderBufferFlag::STORAGE, {}, &w.drawBuffers.slots[26]};
    world.submit(&worker, list);

    Tessera::RSPWorldProcessor processor(device());
    w.clearWorldOutputs();
    // The current weight comes first here and the previous one second, the reverse of the process
    // pass. They are matched by at(0.6) with the current matrices and at(0.2) with the previous
    // ones.
    processor.prepare(d, w.drawBuffers, w.outputBuffers, 0.6f, 0.2f);
    EXPECT_EQ(processor.constants.vertexCount, count);
    std::vector<std::unique_ptr<kiln::RenderBuffer>> readbacks;
    worker.commandList->begin();
    uploads.record(worker);
    world.commandListBeforeBarriers(&worker);
    world.commandListCopyResources(&worker);
    world.commandListAfterBarriers(&worker);
    processor.recordDispatch(&worker, library(), w.outputBuffers);
    // Outputs 3, 4 and 5 are positions, normals and velocities, all 16 bytes per vertex, and land
    // in readbacks 0 to 2.
    for (uint32_t i = 3; i < 6; i++) readBack<uint8_t>(*worker.commandList, w.outputBuffers[i].buffer.get(), 16 * count, readbacks);
    worker.commandList->end();
    uploads.wait();
    world.wait();
    worker.execute();
    worker.wait();

    const auto positions = mapped<Vector4>(readbacks[0].get(), count);
    const auto normals = mapped<Vector4>(readbacks[1].get(), count);
    const auto velocities = mapped<Vector4>(readbacks[2].get(), count);
    for (uint32_t v = 0; v < count; v++) {
        const uint32_t m = d.worldIndices[v];
        // The vertex position at a given weight, before any matrix. With a position of 10 and a
        // delta of 1, weight 0.6 gives 9.6 and weight 0.2 gives 9.2.
        auto at = [&](float weight) {
            const float k = 1.0f - weight;
            return Vector4{d.positions[3 * v] - d.positionDeltas[3 * v] * k, d.positions[3 * v + 1] - d.positionDeltas[3 * v + 1] * k,
                           d.positions[3 * v + 2] - d.positionDeltas[3 * v + 2] * k, 1.0f};
        };
        const Vector4 pos = rowTimes(at(0.6f), d.worldTransforms[m]);
        const Vector4 prev = rowTimes(at(0.2f), d.worldTransformsPrev[m]);
        const Vector4 n{float(int8_t(d.colors[4 * v])), float(int8_t(d.colors[4 * v + 1])), float(int8_t(d.colors[4 * v + 2])), 0.0f};
        // The world pass reads the colour bytes as a normal for every vertex, lit or not. A zero
        // normal stays zero, and w is 1 in both cases, which has to be set again after normalized3
        // clears it.
        Vector4 normal{0, 0, 0, 1};
        if (n.x != 0 || n.y != 0 || n.z != 0) {
            normal = normalized3(rowTimes(n, d.normalTransforms[m]));
            normal.w = 1.0f;
        }
        for (int c = 0; c < 4; c++) {
            EXPECT_NEAR(positions[v][c], pos[c], 1e-3f * (1.0f + std::fabs(pos[c]))) << v << " " << c;
            // The limit follows the position and not the velocity, because a small difference of
            // two large values carries their rounding error. The w of the velocity is 1 - 1 = 0.
            EXPECT_NEAR(velocities[v][c], pos[c] - prev[c], 1e-3f * (1.0f + std::fabs(pos[c]))) << v << " " << c;
            EXPECT_NEAR(normals[v][c], normal[c], 1e-4f) << v << " " << c;
        }
    }
}

} // namespace
} // namespace vertex_passes_gpu_test
