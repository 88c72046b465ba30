// The framebuffer renderer on lavapipe (validation layer on): one workload with fill rectangles,
// a textured rectangle, an RDP triangle and an RSP triangle that moves between two game frames,
// rendered through the workload harness as an in-between frame and the game's frame, each
// against the CPU model of the raster shaders.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "presets/conversions.hpp"
#include "raster_workload_kit.hpp"
#include "workload_harness.hpp"

namespace {

using namespace workload_test;
using Tessera::DrawCall;

constexpr uint32_t Size = 64;
constexpr uint16_t FillWhole = 0x4211;  // RGBA 5-5-5-1 (8, 8, 8, 1)
constexpr uint16_t FillCorner = 0xF83F; // (31, 0, 31, 1)
// Both triangles and the rectangle share this colour, given as floats for CPU vertices and as
// bytes for processed ones.
const raster_model::Bytes Shade = {200, 120, 40, 255};

struct Triangle {
    float x[3], y[3];
    // Signed distance of (px, py) inside every edge (positive inside), in pixels.
    float inside(float px, float py) const {
        // Twice the signed area. Its sign tells the winding, and multiplying the edge products by
        // that sign makes inside positive for either vertex order.
        const float area = (x[1] - x[0]) * (y[2] - y[0]) - (y[1] - y[0]) * (x[2] - x[0]);
        float least = 1e9f;
        for (int e = 0; e < 3; e++) {
            const int a = e, b = (e + 1) % 3;
            const float ex = x[b] - x[a], ey = y[b] - y[a];
            const float cross = (ex * (py - y[a]) - ey * (px - x[a])) * (area > 0 ? 1.0f : -1.0f);
            // The cross product divided by the edge's length is the distance to that edge's line,
            // and the smallest of the three decides: one negative distance is enough to be
            // outside. A triangle with two equal corners would divide by zero.
            least = std::min(least, cross / std::sqrt(ex * ex + ey * ey));
        }
        return least;
    }
};

const Triangle RdpTriangle = {{8, 40, 8}, {40, 40, 60}};
// The RSP triangle in the game's frame; the frame before had it 8 pixels further left.
const Triangle RspTriangle = {{46, 60, 46}, {42, 42, 58}};
constexpr float RspShift = 8.0f;

class FramebufferRendererGPU : public RasterShaderTest {
protected:
    // The CPU copy of the random texture. The test fills it when it adds the texture to the cache,
    // and expectedImage reads it, so the cache has to be filled first.
    raster_model::Texture modelTexture;

    // The workload: pair 0 with fills, the textured rectangle and the RDP triangle from CPU
    // vertices, and the RSP triangle from three processed vertices.
    void build(Tessera::Workload& w, uint64_t textureHash) {
        w.start(1);
        Tessera::DrawData& d = w.drawData;
        // The two addresses are the ones the test gives its colour and depth targets.
        w.addFramebufferPair(0x100000, 0, 2, Size, 0x200000);
        w.fbPairCount = 1;
        Tessera::FramebufferPair& pair = w.fbPairs[0];
        pair.scissorRect = pixels(0, 0, Size, Size);
        uint32_t instance = 0;
        // Appends a draw together with one entry in renderParams and one in rdpParams, so that
        // instanceIndex points at the same draw in both arrays. The shader description and the
        // render parameters are filled from the same mode words and must not drift apart.
        auto addDraw = [&](DrawCall dc, uint32_t flags) {
            dc.instanceIndex = instance++;
            dc.scissor = pixels(0, 0, Size, Size);
            dc.shaderDesc = {dc.colorCombiner.L, dc.colorCombiner.H, dc.otherModeL, dc.otherModeH, flags};
            d.renderParams.push_back({dc.shaderDesc.ccL, dc.shaderDesc.ccH, dc.shaderDesc.omL, dc.shaderDesc.omH, flags});
            d.rdpParams.push_back({});
            pair.addDrawCall(dc);
            w.drawCallCount++;
        };
        // Adds 4 position, 2 texture coordinate and 4 colour floats per vertex. The three arrays
        // have to grow together, because a draw addresses them with a single cpuVertexStart.
        auto cpuVertex = [&](float x, float y, float z, float u, float v, const raster_model::Bytes& color) {
            d.rectPositions.insert(d.rectPositions.end(), {x, y, z, 1.0f});
            d.rectTexcoords.insert(d.rectTexcoords.end(), {u, v});
            for (int c = 0; c < 4; c++) d.rectColors.push_back(float(color[c]) / 255.0f);
        };

        pair.projections[pair.addProjection(0, 3)].scissorRect = pixels(0, 0, Size, Size);
        DrawCall fill;
        fill.otherModeH = FillCycle;
        // A 32-bit fill word covers two 16-bit pixels, so the colour is repeated in both halves:
        // 0x4211 becomes 0x42114211.
        fill.fillColor = (uint32_t(FillWhole) << 16) | FillWhole;
        fill.rect = pixels(0, 0, Size, Size);
        addDraw(fill, 0);
        fill.fillColor = (uint32_t(FillCorner) << 16) | FillCorner;
        fill.rect = pixels(4, 4, 20, 20);
        addDraw(fill, 0);

        DrawCall rect;
        const auto tex = combinerD(1);
        rect.colorCombiner = {tex.first, tex.second};
        rect.otherModeH = OneCycle | NoConvert;
        rect.rect = pixels(24, 4, 56, 36);
        rect.cpuVertexStart = 0;
        rect.triangleCount = 2;
        rect.tileStart = 0;
        rect.tileCount = 1;
        // Adds the rectangle's two triangles as CPU vertices 0 to 5. It has to run before the RDP
        // triangle's vertices are added, since that draw starts at vertex 6.
        addRectangleVertices(d, Shade);
        addDraw(rect, Rect | SmoothShade | UsesTex0);

        pair.projections[pair.addProjection(0, 4)].scissorRect = pixels(0, 0, Size, Size);
        DrawCall rdp;
        const auto shade = combinerD(4);
        rdp.colorCombiner = {shade.first, shade.second};
        rdp.otherModeH = OneCycle | NoConvert;
        rdp.cpuVertexStart = 6;
        rdp.triangleCount = 1;
        for (int k = 0; k < 3; k++) cpuVertex(RdpTriangle.x[k], RdpTriangle.y[k], 0.5f, 0.0f, 0.0f, Shade);
        addDraw(rdp, SmoothShade);

        // The RSP triangle: identity transforms, a viewport over the whole image.
        d.worldTransforms = {Tessera::Matrix4x4::identity()};
        // This entry and the viewport, clip ratios and origin after it are appended behind the
        // existing entry 0, so they land at index 1, the index that the vertices and the last
        // projection use.
        d.viewProjTransforms.push_back(Tessera::Matrix4x4::identity());
        d.rspViewports.push_back(Tessera::RSPViewport{{32.0f, 32.0f, 0.5f}, {32.0f, 32.0f, 0.5f}});
        d.viewportClipRatios.push_back({1, 1, -1, -1});
        d.viewportOrigins.push_back(int16_t(Tessera::NoOrigin));
        for (int k = 0; k < 3; k++) {
            // Inverts the viewport: x = 46 becomes 46 / 32 - 1 = 0.4375, which the viewport maps
            // back to 0.4375 * 32 + 32 = 46. y is negated because clip space points up.
            d.positions.insert(d.positions.end(), {RspTriangle.x[k] / 32.0f - 1.0f, 1.0f - RspTriangle.y[k] / 32.0f, 0.0f});
            // The movement since the frame before, in clip units: 8 pixels are 8 / 32 = 0.25. An
            // in-between frame takes part of it back.
            d.positionDeltas.insert(d.positionDeltas.end(), {RspShift / 32.0f, 0.0f, 0.0f});
            d.texcoords.insert(d.texcoords.end(), {0.0f, 0.0f});
            d.texcoordDeltas.insert(d.texcoordDeltas.end(), {0.0f, 0.0f});
            for (int c = 0; c < 4; c++) d.colors.push_back(uint8_t(Shade[c]));
            d.viewProjIndices.push_back(1);
            d.worldIndices.push_back(0);
            d.fogIndices.push_back(0);
            d.lightIndices.push_back(0);
            d.lightCounts.push_back(0);
            d.lookAtIndices.push_back(0);
            // The indices 0, 1, 2 count from the start of the vertex arrays, so this triangle has
            // to be the first processed geometry in the workload.
            d.faceIndices.push_back(uint32_t(k));
        }
        pair.projections[pair.addProjection(1, 1)].scissorRect = pixels(0, 0, Size, Size);
        DrawCall rsp;
        rsp.colorCombiner = {shade.first, shade.second};
        rsp.otherModeH = OneCycle | NoConvert;
        rsp.triangleCount = 1;
        rsp.faceIndicesStart = 0;
        addDraw(rsp, SmoothShade);

        addWrappingTile(d, textureHash);
        // Room for the tile's GPU description, which the renderer fills in while rendering; the
        // list has to be as long as that of the tiles.
        d.gpuTiles.push_back({});
    }

    // The model's picture of the frame whose RSP triangle is `shift` pixels left of its place.
    // Pixels within a pixel of a triangle's edge are left out (-1).
    std::vector<int> expectedImage(float shift) const {
        // -1 marks a pixel without a prediction, and the comparison skips it.
        std::vector<int> image(Size * Size * 4, -1);
        const raster_model::Draw texDraw = modelDraw(1, Rect | SmoothShade | UsesTex0, Shade, &modelTexture);
        const raster_model::Draw shadeDraw = modelDraw(4, SmoothShade, Shade, &modelTexture);
        const std::array<float, 4> whole = Tessera::colorRGBA16ToFloat4(FillWhole), corner = Tessera::colorRGBA16ToFloat4(FillCorner);
        Triangle rsp = RspTriangle;
        for (float& x : rsp.x) x -= shift;
        for (uint32_t y = 0; y < Size; y++) {
            for (uint32_t x = 0; x < Size; x++) {
                raster_model::Bytes px;
                const bool inCorner = x >= 4 && x < 20 && y >= 4 && y < 20;
                for (int c = 0; c < 4; c++) px[c] = raster_model::toByte(inCorner ? corner[c] : whole[c]);
                if (x >= 24 && x < 56 && y >= 4 && y < 36) {
                    // Each texel covers 4 pixels, so the 32-pixel rectangle shows 8 texels a side:
                    // x = 28 gives u = 1.
                    const float u = float(x - 24) / 4.0f, v = float(y - 4) / 4.0f;
                    // The model returns no value for a pixel that is not written, and then the
                    // colour underneath stays.
                    px = raster_model::pixel(texDraw, int(x), int(y), u, v, px).value_or(px);
                }
                bool uncertain = false;
                // The order matches the order of the draws, because each triangle blends over the
                // result so far. Being near an edge of either triangle makes the whole pixel
                // uncertain.
                for (const Triangle* t : {&RdpTriangle, static_cast<const Triangle*>(&rsp)}) {
                    const float inside = t->inside(float(x), float(y));
                    if (inside > 1.0f) px = raster_model::pixel(shadeDraw, int(x), int(y), 0.0f, 0.0f, px).value_or(px);
                    else if (inside > -1.0f) uncertain = true;
                }
                if (uncertain) continue;
                for (int c = 0; c < 4; c++) image[(y * Size + x) * 4 + c] = px[c];
            }
        }
        return image;
    }
};

TEST_F(FramebufferRendererGPU, WorkloadAndItsInBetweenFrameMatchTheModel) {
    Tessera::RenderWorker& worker = this->worker();
    Tessera::TextureCache textureCache;
    Tessera::FramebufferManager framebufferManager;

    // The rectangle's texture, in the texture cache at index 0.
    ASSERT_TRUE(addRandomTexture(textureCache, 0x5EED, modelTexture));

    // The pair's targets and their framebuffers.
    Tessera::RenderTarget color(0x100000, Tessera::RenderTarget::UsageColor, kiln::RenderMultisampling(), false);
    Tessera::RenderTarget depth(0x200000, Tessera::RenderTarget::UsageDepth, kiln::RenderMultisampling(), false);
    color.setupColor(&worker, Size, Size);
    depth.setupDepth(&worker, Size, Size);
    ASSERT_NE(color.texture, nullptr);
    ASSERT_NE(depth.texture, nullptr);
    Tessera::RenderFramebufferCache framebufferCache(device());
    // The entry belongs to the cache and is passed on by pointer, so the cache has to outlive the
    // rendering. The targets need their textures before the framebuffers are built from them.
    const Tessera::RenderFramebufferCache::Entry& entry = framebufferCache.get({}, &color, &depth);

    Tessera::Workload w;
    build(w, 0x5EED);
    Tessera::FramebufferRenderer renderer(&worker, library());
    Tessera::RSPProcessor rsp(device());
    workload_test::WorkloadHarness harness(&worker);
    harness.renderer = &renderer;
    harness.textureCache = &textureCache;
    harness.framebufferManager = &framebufferManager;
    harness.rspProcessor = &rsp;
    Tessera::FramebufferRenderer::DrawParams params;
    params.renderFramebuffer = &entry;
    params.imageWidth = Size;
    params.targetWidth = params.targetHeight = Size;
    params.shaderCache = cache();
    // Equal ratios keep the geometry free of widening, so image pixels and target pixels coincide
    // and the model can work in plain pixel positions.
    params.originalAspectRatio = params.targetAspectRatio = 1.0f;
    // Without this the pipeline would depend on whether a specialised shader happened to be ready.
    params.ubershadersOnly = true;
    harness.pairs = {params};

    std::vector<std::unique_ptr<kiln::RenderBuffer>> readbacks;
    // Both frames are drawn into the same colour target, so each one is copied out in its own
    // command list before the next overwrites it. The copy needs the texture in the copy-source
    // layout first. Rows are 64 * 4 = 256 bytes without padding, which lets the comparison index
    // the bytes as one tight array.
    harness.afterPasses = [&](uint32_t, kiln::RenderCommandList& list) {
        readbacks.push_back(makeBuffer(Size * Size * 4, kiln::RenderHeapType::READBACK, kiln::RenderBufferFlag::NONE));
        const kiln::RenderTextureBarrier toCopy{color.texture.get(), kiln::RenderTextureLayout::COPY_SOURCE};
        list.barriers(kiln::RenderBarrierStage::COPY, nullptr, 0, &toCopy, 1);
        list.copyTextureRegion(kiln::RenderTextureCopyLocation::PlacedFootprint(readbacks.back().get(), kiln::RenderFormat::R8G8B8A8_UNORM,
                                                                                Size, Size, 1, Size),
                               kiln::RenderTextureCopyLocation::Subresource(color.texture.get()));
    };
    harness.submit(w);
    // The second number of each pair is the weight: 0.5 stands halfway between the two game
    // frames, 1 is the game's frame.
    harness.render(w, {{0.0f, 0.5f}, {0.0f, 1.0f}});
    // Fatal, because the loop below indexes both buffers.
    ASSERT_EQ(readbacks.size(), 2u);
    EXPECT_EQ(renderer.frameParams.frameCount, 1u);

    // At weight 0.5 half of the movement is still to come, 8 * 0.5 = 4 pixels to the left; at
    // weight 1 nothing is.
    const float shifts[2] = {RspShift * 0.5f, 0.0f};
    for (uint32_t f = 0; f < 2; f++) {
        SCOPED_TRACE(f == 0 ? "in-between frame" : "game frame");
        std::vector<uint8_t> bytes(Size * Size * 4);
        std::memcpy(bytes.data(), readbacks[f]->map(), bytes.size());
        readbacks[f]->unmap();
        const std::vector<int> expected = expectedImage(shifts[f]);
        int mismatches = 0, compared = 0;
        for (uint32_t p = 0; p < Size * Size; p++) {
            if (expected[p * 4] < 0) continue;
            compared++;
            bool same = true;
            for (int c = 0; c < 4; c++) same = same && int(bytes[p * 4 + c]) == expected[p * 4 + c];
            // Every mismatch is counted, but only the first ten are printed, so that a broken
            // frame does not flood the output.
            if (!same && mismatches++ < 10) {
                ADD_FAILURE() << "pixel (" << p % Size << ", " << p / Size << "): got " << int(bytes[p * 4]) << "," << int(bytes[p * 4 + 1])
                              << "," << int(bytes[p * 4 + 2]) << "," << int(bytes[p * 4 + 3]) << " model " << expected[p * 4] << ","
                              << expected[p * 4 + 1] << "," << expected[p * 4 + 2] << "," << expected[p * 4 + 3];
            }
        }
        EXPECT_EQ(mismatches, 0);
        // Guards against passing by comparing too little: more than 3072 of the 4096 pixels must
        // have had a prediction.
        EXPECT_GT(compared, int(Size * Size * 3 / 4));
    }
}

} // namespace
