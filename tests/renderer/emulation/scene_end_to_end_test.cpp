// One scene encoded for F3D, F3DEX and F3DEX2 in each family's own commands and run from the
// task's microcode selection (a synthetic database row per family) to the full sync's hand-over:
// the three recorded frames agree, their positions follow a double-precision transform of the
// scene, TMEM after the replay holds the scene's texels, and every recorded frame keeps the
// workload's invariants.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "common/workload.hpp"
#include "emulation/gbi.hpp"
#include "emulation_harness.hpp"
#include "rsp_reference.hpp"
#include "scene_encoder.hpp"
#include "workload_invariants.hpp"

namespace scene_end_to_end_test {
namespace {

using harness::Bench;
using scene::Encoder;
using scene::Family;
using invariants::drawCalls;
using invariants::expectInvariants;

// Everything the scene's commands read sits at fixed offsets from here: two 64-byte matrices, the
// viewport, eight vertices of 16 bytes (0x100 to 0x17F) and 2048 bytes of texture. storeScene
// writes to these addresses directly, while encodeScene reaches them through the segment, so both
// must use the same offsets.
constexpr uint32_t SceneBase = 0x00500000;
constexpr uint32_t ProjectionAt = 0x000, ModelViewAt = 0x040, ViewportAt = 0x080, VerticesAt = 0x100, TextureAt = 0x1000;
constexpr uint32_t Segment = 3;
// A segmented address carries the segment number in its top byte: Seg + TextureAt is 0x03001000,
// which resolves to 0x00501000 once segment 3 holds SceneBase.
constexpr uint32_t Seg = Segment << 24;
// The lists start 0x10000 bytes apart, which leaves room for 8192 commands of 8 bytes before one
// would run into the next.
constexpr uint32_t ListAt = 0x00600000, SubListAt = 0x00610000, TailAt = 0x00620000;
constexpr uint32_t TextAt = 0x00700000, DataAt = 0x00710000, MicrocodeBytes = 0x100;
constexpr uint32_t ColorAt = 0x00100000, DepthAt = 0x00200000;

// The frame as the application receives it, with TMEM after replaying every pair's loads.
struct RecordingHandOver : Tessera::FrameHandOverInterface {
    void handOver(Tessera::EmulationState& state, Tessera::Workload& workload, const Tessera::FrameSwitches&) override {
        // The cursors run on across the framebuffer pairs, so each pair's replay continues where
        // the previous one stopped in the frame's loads and tiles.
        uint32_t loadCursor = 0, tileCursor = 0;
        for (uint32_t p = 0; p < workload.fbPairCount; p++) state.replayTextureLoads(workload, workload.fbPairs[p], loadCursor, tileCursor);
        // The workload is copied after the replay and before beginNextFrame, so the tests read a
        // frame of their own whatever the state does with its workload next.
        frames.push_back(std::make_unique<Tessera::Workload>(workload));
        std::memcpy(tmem.data(), state.rdp->TMEM, tmem.size());
        state.beginNextFrame();
    }
    std::vector<std::unique_ptr<Tessera::Workload>> frames;
    // Each hand-over overwrites this snapshot, so it belongs to the last frame received.
    std::array<uint8_t, 4096> tmem = {};
};

reference::Scene referenceScene() {
    reference::Scene s = {};
    const double translation[3] = {10.0, -20.5, -300.0};
    reference::placeCamera(s, 0.4, 0.75, translation, 10.0, 2000.0, 0.6);
    // encodeScene loads exactly eight vertices and names them by index 0 to 7, so a change to this
    // list has to be matched there.
    s.vertices = {
        {-100, 50, 20, 0, 0, {255, 0, 0, 255}},     {100, 50, -20, 1024, 0, {0, 255, 0, 128}},
        {0, -80, 60, 512, 1024, {0, 0, 255, 0}},    {120, -60, -15, 0, 1024, {10, 20, 30, 40}},
        {-90, -40, 35, 256, 256, {50, 60, 70, 80}}, {60, 90, 5, 768, 128, {90, 91, 92, 93}},
        {-30, 70, -45, 64, 960, {1, 2, 3, 4}},      {25, -25, 25, 333, 444, {200, 201, 202, 203}},
    };
    // Half scale on both axes: an s of 1024 becomes 512. The texture command in encodeScene must
    // carry the same two values, or the reference would describe another scene.
    s.textureScaleS = 0x8000;
    s.textureScaleT = 0x8000;
    return s;
}

void storeScene(const reference::Scene& s) {
    uint8_t* rdram = harness::guestMemory();
    reference::writeMatrix(rdram, SceneBase + ProjectionAt, s.projection);
    reference::writeMatrix(rdram, SceneBase + ModelViewAt, s.modelView);
    reference::writeViewport(rdram, SceneBase + ViewportAt, s.viewportScale, s.viewportTranslate);
    for (size_t k = 0; k < s.vertices.size(); k++) reference::writeVertex(rdram, SceneBase + VerticesAt + 16 * uint32_t(k), s.vertices[k]);
    // A 32 x 32 RGBA16 texture.
    for (uint32_t k = 0; k < 32 * 32 * 2; k++) harness::storeByte(SceneBase + TextureAt + k, uint8_t(k * 13 + (k >> 6)));
}

// The scene, in scene terms; each family encodes it in its own commands.
void encodeScene(Family family, uint32_t smoothShading) {
    Encoder main(family), sub(family), tail(family);
    // The segment has to be set before any command that uses a Seg address.
    main.segment(Segment, SceneBase);
    main.colorImage(0, 2, 320, ColorAt);
    main.depthImage(DepthAt);
    // Scissor and rectangle coordinates are in quarter pixels: 1280 / 4 = 320 and 960 / 4 = 240.
    main.rdp(0xED000000, (1280u << 12) | 960u); // scissor: the whole 320 x 240 image
    main.matrix(Seg + ProjectionAt, true, true, false);
    main.matrix(Seg + ModelViewAt, false, true, false);
    main.viewport(Seg + ViewportAt);
    // Clearing every bit first leaves exactly the bits set on the next line. No culling bit is
    // among them, so all seven triangles are kept whichever way they wind.
    main.clearGeometryMode(0xFFFFFFFF);
    main.setGeometryMode(0x1 | 0x4 | smoothShading); // depth buffer, shade, smooth shading
    main.otherModeH(20, 2, 0);                       // one cycle
    main.otherModeH(12, 2, 2u << 12);                // bilinear filtering
    main.otherModeL(3, 29, 0x00552078);              // render mode
    main.rdp(0xFC121824, 0xFF33FFFF);                // texel 0 x shade
    main.texture(0x8000, 0x8000, 0, true);
    main.textureImage(0, 2, 32, Seg + TextureAt);
    // The line stays 0 here. The block load adds the tile's line at each dxt step on top of its
    // normal advance, so with 0 the rows end up packed back to back and only the odd-row swap
    // toggles.
    main.rdp(0xF5100000, 0x07000000);                   // tile 7: RGBA16
    main.rdp(0xE6000000, 0);                            // load sync
    // The dxt counter starts a new row each time it reaches 2048: 2048 / 256 = 8 words, or 64
    // bytes, which is one row of 32 16-bit texels.
    main.rdp(0xF3000000, 0x07000000 | (1023u << 12) | 256u); // load block: 1024 texels, dxt 1/8
    main.rdp(0xE7000000, 0);                            // pipe sync
    // The drawing tile's line of 8 words matches the 64-byte rows that the block load packed.
    main.rdp(0xF5100000 | (8u << 9), 0x00000000);       // tile 0: line 8 words
    main.rdp(0xF2000000, (124u << 12) | 124u);          // tile 0 size 32 x 32
    // Vertices are transformed as they are loaded, so the matrices, viewport, geometry mode and
    // texture scale must already be in place.
    main.vertices(Seg + VerticesAt, 8, 0);
    main.triangles({{0, 1, 2}, {1, 3, 2}});
    // The called list ends with its own end command and control comes back for the quad, so the
    // triangles are drawn as two, then three, then two.
    main.call(SubListAt);
    main.quad(4, 5, 6, 7);
    main.branch(TailAt);
    // Were this full sync reached, it would ask for another hand-over, and the tests require
    // exactly one frame.
    main.rdp(0xE9000000, 0); // skipped: the branch does not return
    sub.triangles({{0, 4, 5}, {2, 6, 7}, {3, 5, 7}});
    sub.end();
    tail.rdp(0xF7000000, 0xFFFEFFFE);                                           // fill colour
    // The lower right corner comes first, in quarter pixels: the rectangle runs from (10, 10) to
    // (20, 20).
    tail.rdp(0xF6000000 | (80u << 12) | 80u, (40u << 12) | 40u);                // fill rectangle
    tail.textureRectangle(100 << 2, 100 << 2, 132 << 2, 132 << 2, 0, 0, 0x04000400); // 32 x 32 at 1:1
    tail.rdp(0xE9000000, 0);
    tail.end();
    for (const auto& [encoder, at] : {std::pair<const Encoder*, uint32_t>{&main, ListAt}, {&sub, SubListAt}, {&tail, TailAt}}) {
        uint32_t address = at;
        for (const scene::Command& command : encoder->commands) {
            harness::storeCommand(address, command.w0, command.w1);
            address += 8;
        }
    }
}

// One family's complete run, carried out by the constructor. The bench, the database and its rows
// hold pointers to members of this object, so it must stay where it was built. Runs share the
// harness's guest memory: a later run overwrites the lists and microcode of an earlier one, whose
// recorded frame and TMEM remain as copies.
struct SceneRun {
    Bench bench;
    RecordingHandOver handOver;
    Tessera::GBIDescriptor descriptor{};
    Tessera::GBISegment textRow{}, dataRow{};
    Tessera::GBIDatabase database;

    SceneRun(Family family) {
        const Tessera::GBIUCode code = family == Family::F3D     ? Tessera::GBIUCode::F3D
                                       : family == Family::F3DEX ? Tessera::GBIUCode::F3DEX
                                                                 : Tessera::GBIUCode::F3DEX2;
        // Synthetic microcode text and data, recognised through a database row of their own.
        for (uint32_t k = 0; k < MicrocodeBytes; k++) {
            // Adding the family's code gives each family different bytes, and so different hashes.
            harness::storeByte(TextAt + k, uint8_t(k * 31 + uint32_t(code)));
            harness::storeByte(DataAt + k, uint8_t(k * 17 + uint32_t(code)));
        }
        descriptor.family = uint32_t(code);
        // The hash covers the bytes as they lie in host memory, where guest byte a sits at a ^ 3,
        // and must be taken after the loop above has stored them.
        textRow = {MicrocodeBytes, XXH3_64bits(harness::guestMemory() + TextAt, MicrocodeBytes), {&descriptor}, 1};
        dataRow = {MicrocodeBytes, XXH3_64bits(harness::guestMemory() + DataAt, MicrocodeBytes), {&descriptor}, 1};
        database = {{&textRow, 1}, {&dataRow, 1}};
        // The database must be attached before loadUCodeGBI looks the microcode up, and the
        // hand-over before the list reaches its full sync.
        bench.interpreter.gbiManager.database = &database;
        bench.state.ext.frameHandOver = &handOver;
        bench.state.rdp->setGBI();

        const reference::Scene s = referenceScene();
        storeScene(s);
        // The smooth shading bit is the one geometry mode bit of this scene whose position differs
        // between the families.
        encodeScene(family, family == Family::F3DEX2 ? 0x200000 : 0x200);
        bench.rsp().reset();
        bench.interpreter.loadUCodeGBI(TextAt, DataAt, true);
        bench.interpreter.processDisplayLists(ListAt, reinterpret_cast<Tessera::DisplayListCommand*>(harness::guestMemory() + ListAt));
    }
    // at(0) throws if no frame was handed over, so the tests assert the frame count first. The
    // reference lives as long as this run.
    const Tessera::Workload& frame() const { return *handOver.frames.at(0); }
};

TEST(SceneEndToEnd, ThreeFamiliesRecordTheSameFrame) {
    SceneRun f3d(Family::F3D);
    ASSERT_EQ(f3d.handOver.frames.size(), 1u);
    const Tessera::Workload& a = f3d.frame();
    expectInvariants(a, "F3D");
    ASSERT_GT(a.drawCallCount, 0u);
    // Two triangles in the main list, three in the called list and two from the quad; the
    // rectangles add no indices.
    EXPECT_EQ(a.drawData.faceIndices.size(), 3u * 7u);
    EXPECT_EQ(f3d.bench.miRegister, Tessera::EmulationState::DPInterruptBit);

    for (Family family : {Family::F3DEX, Family::F3DEX2}) {
        SceneRun other(family);
        const std::string name = family == Family::F3DEX ? "F3DEX" : "F3DEX2";
        ASSERT_EQ(other.handOver.frames.size(), 1u) << name;
        const Tessera::Workload& b = other.frame();
        expectInvariants(b, name);
        EXPECT_EQ(b.fbPairCount, a.fbPairCount) << name;
        EXPECT_EQ(b.drawCallCount, a.drawCallCount) << name;
        EXPECT_EQ(b.drawData.faceIndices, a.drawData.faceIndices) << name;
        // Exact equality is asked for, with no tolerance: the families differ in how they encode
        // the scene, not in the values that go into the transform.
        EXPECT_EQ(b.drawData.positions, a.drawData.positions) << name;
        EXPECT_EQ(b.drawData.texcoords, a.drawData.texcoords) << name;
        EXPECT_EQ(b.drawData.colors, a.drawData.colors) << name;
        // The sizes are asserted before each element loop because the loop indexes both frames
        // with one counter.
        ASSERT_EQ(b.drawData.screenPositions.size(), a.drawData.screenPositions.size()) << name;
        for (size_t v = 0; v < a.drawData.screenPositions.size(); v++) {
            for (int lane = 0; lane < 3; lane++) EXPECT_EQ(b.drawData.screenPositions[v][lane], a.drawData.screenPositions[v][lane]) << name;
        }
        ASSERT_EQ(b.drawData.drawTiles.size(), a.drawData.drawTiles.size()) << name;
        for (size_t t = 0; t < a.drawData.drawTiles.size(); t++) {
            EXPECT_EQ(b.drawData.drawTiles[t].tile, a.drawData.drawTiles[t].tile) << name << " tile " << t;
            EXPECT_EQ(b.drawData.drawTiles[t].textureHash, a.drawData.drawTiles[t].textureHash) << name << " tile " << t;
        }
        ASSERT_EQ(b.loadOperations.size(), a.loadOperations.size()) << name;
        for (size_t l = 0; l < a.loadOperations.size(); l++) {
            EXPECT_EQ(b.loadOperations[l].tile, a.loadOperations[l].tile) << name;
            EXPECT_EQ(b.loadOperations[l].textureImage, a.loadOperations[l].textureImage) << name;
        }
        const auto callsA = drawCalls(a), callsB = drawCalls(b);
        ASSERT_EQ(callsA.size(), callsB.size()) << name;
        for (size_t k = 0; k < callsA.size(); k++) {
            EXPECT_EQ(callsB[k]->triangleCount, callsA[k]->triangleCount) << name << " draw " << k;
            EXPECT_EQ(callsB[k]->shaderDesc, callsA[k]->shaderDesc) << name << " draw " << k;
            EXPECT_EQ(callsB[k]->tileCount, callsA[k]->tileCount) << name << " draw " << k;
            EXPECT_EQ(callsB[k]->loadCount, callsA[k]->loadCount) << name << " draw " << k;
            EXPECT_EQ(callsB[k]->rect.ulx, callsA[k]->rect.ulx) << name << " draw " << k;
            EXPECT_EQ(callsB[k]->rect.lry, callsA[k]->rect.lry) << name << " draw " << k;
        }
        EXPECT_EQ(other.handOver.tmem, f3d.handOver.tmem) << name;
    }
}

TEST(SceneEndToEnd, PositionsFollowTheSceneAndTMEMHoldsItsTexels) {
    const reference::Scene s = referenceScene();
    const reference::Result expected = reference::compute(s);
    for (Family family : {Family::F3D, Family::F3DEX, Family::F3DEX2}) {
        SceneRun run(family);
        ASSERT_EQ(run.handOver.frames.size(), 1u);
        const Tessera::DrawData& d = run.frame().drawData;
        // All triangles share the eight loaded vertices, and the rectangles add none.
        ASSERT_EQ(d.vertexCount(), s.vertices.size());
        for (size_t v = 0; v < s.vertices.size(); v++) {
            const reference::VertexResult& e = expected.vertices[v];
            const double clipScale = std::fabs(e.clip[3]);
            for (int lane = 0; lane < 3; lane++) {
                // The tolerance is relative to the coordinate, with a floor for values below 1,
                // and widens as w falls under 1000, because dividing by a small w magnifies
                // rounding. For a coordinate of 160 at w = 300 it is 2e-5 * 160 * 3.33, about
                // 0.011.
                const double tolerance = 2e-5 * std::max(1.0, std::fabs(e.screen[lane])) * std::max(1.0, 1000.0 / clipScale);
                EXPECT_NEAR(e.screen[lane], double(d.screenPositions[v][lane]), tolerance) << "vertex " << v << " lane " << lane;
            }
        }
        // The load block wrote 32 rows of 64 bytes; odd rows hold their two 32-bit halves swapped.
        for (uint32_t row = 0; row < 32; row++) {
            for (uint32_t b = 0; b < 64; b++) {
                // Byte 0 of row 1 is found at 64 ^ 4 = 68, while row 0 stays in order.
                const uint32_t at = (row * 64 + b) ^ ((row & 1) ? 4 : 0);
                ASSERT_EQ(run.handOver.tmem[at], harness::guestMemory()[(SceneBase + TextureAt + row * 64 + b) ^ 3])
                    << "row " << row << " byte " << b;
            }
        }
        // Texture rectangle and fill rectangle reach the frame as rectangle draws.
        const auto calls = drawCalls(run.frame());
        // The texture rectangle is the last draw of the tail list, so it is the one at the back.
        // Its left edge is 100 pixels, 400 in quarter pixels, and 0x400 is a step of one texel per
        // pixel.
        ASSERT_GE(calls.size(), 2u);
        EXPECT_EQ(calls.back()->rect.ulx, 400);
        EXPECT_EQ(calls.back()->rectDsdx, 0x400);
    }
}

} // namespace
} // namespace scene_end_to_end_test
