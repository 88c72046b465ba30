// Draw-call assembly: when geometry shares a draw call and when a change starts the next one, how
// many tiles a draw call samples, the tile records it builds, its tile copies and the loads it
// takes over; and what the flush hands the frame.
#include <gtest/gtest.h>

#include "draw_bench.hpp"

namespace draw_call_assembly_test {
namespace {

using harness::DrawBench;
using Tessera::DrawAttribute;
using Tessera::DrawCall;

// The bit positions follow the SetCombine word, where colour A of cycle 0 sits at bit 20 and that
// of cycle 1 at bit 5. One-cycle mode reads the cycle 1 fields, so this constant is the one that
// makes a one-cycle draw sample a texel.
constexpr uint32_t Texel0InCycle1 = 1u << 5;         // combiner L: colour A of cycle 1 = texel 0
constexpr uint32_t Texel1InCycle0 = 2u << 20;        // combiner L: colour A of cycle 0 = texel 1
// The cycle type is a two-bit field at bit 20 of the high other-mode word, so exactly one of these
// goes into a mode. Other high-word bits, such as TextureLOD, can be combined with it.
constexpr uint32_t OneCycle = 0, TwoCycle = 1u << 20, Copy = 2u << 20, Fill = 3u << 20;
constexpr uint32_t TextureLOD = 1u << 16;

// The last draw call stays open in the state until a flush, so tests that read bench.drawCalls()
// flush first. Tests that read drawData or state.drawCall can look straight after the triangle.
// Repeated flushes append to the same workload, and earlier draw calls keep their index.
void closeFrame(DrawBench& bench) { bench.state.flush(); }

TEST(DrawCallAssembly, TrianglesWithNothingSetBetweenThemShareADrawCall) {
    DrawBench bench;
    bench.triangle();
    bench.triangle();
    closeFrame(bench);
    const auto calls = bench.drawCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].triangleCount, 2u);
    // Each triangle adds three vertices of four floats, so two triangles give 24 floats even
    // though they share one draw call.
    EXPECT_EQ(bench.workload().drawData.rectPositions.size(), 2u * 12);
}

TEST(DrawCallAssembly, ASetterBetweenTrianglesStartsADrawCallWithOnlyItsAttributeTaken) {
    DrawBench bench;
    bench.triangle();
    const size_t tilesAfterFirst = bench.workload().drawData.rdpTiles.size();
    bench.rdp().setEnvColor(0xFF0000FF);
    bench.triangle();
    closeFrame(bench);
    const auto calls = bench.drawCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].instanceIndex, 0u);
    EXPECT_EQ(calls[1].instanceIndex, 1u);
    // The snapshot is what was marked after the draw call was assembled.
    EXPECT_EQ(calls[0].attributeChanges, Tessera::drawAttributeBit(DrawAttribute::EnvColor));
    EXPECT_EQ(calls[1].attributeChanges, 0u);
    // The first draw call is still open when the setter runs, as its attributeChanges shows, yet
    // it must keep the old colour. The new value reaches only the second call: the top byte 0xFF
    // becomes red 1.0 and the low byte 0xFF becomes alpha 1.0.
    EXPECT_EQ(calls[0].rdpParams.envColor[0], 0.0f);
    EXPECT_EQ(calls[1].rdpParams.envColor[0], 1.0f);
    EXPECT_EQ(calls[1].rdpParams.envColor[3], 1.0f);
    // Tiles are rebuilt only for combiner, other-mode or texture changes.
    EXPECT_EQ(calls[1].tileStart, calls[0].tileStart);
    EXPECT_EQ(bench.workload().drawData.rdpTiles.size(), tilesAfterFirst);
}

TEST(DrawCallAssembly, TileCountFollowsCombinerCycleTypeAndLevels) {
    struct Case {
        const char* name;
        uint32_t combinerL, otherModeH;
        uint8_t levels;
        uint32_t tiles;
    };
    // The count reaches up to the highest texel sampled: texel 1 alone still needs 2 tiles,
    // because its tile is the second one. Copy takes one tile whatever the combiner names, and
    // fill takes none. With level of detail the combiner is not consulted, and 2 levels give 2 + 1
    // = 3 tiles.
    const Case cases[] = {
        {"one cycle, no texel", 0, OneCycle, 0, 0},
        {"one cycle, texel 0", Texel0InCycle1, OneCycle, 0, 1},
        {"two cycles, texel 1", Texel1InCycle0, TwoCycle, 0, 2},
        {"copy without a texel named", 0, Copy, 0, 1},
        {"fill with texels named", Texel0InCycle1 | Texel1InCycle0, Fill, 0, 0},
        {"level of detail: the draw call's own count", 0, OneCycle | TextureLOD, 2, 3},
    };
    for (const Case& c : cases) {
        DrawBench bench;
        for (uint8_t t = 0; t < 8; t++) bench.rdp().setTile(t, 0, 2, 8, 0, 0, 0, 0, 0, 0, 0, 0);
        bench.rdp().setCombine(0xFC000000 | c.combinerL, 0);
        bench.rdp().setOtherMode(c.otherModeH, 0);
        const float positions[12] = {0, 0, 0, 1, 8, 0, 0, 1, 0, 8, 0, 1};
        const float zeros[12] = {};
        bench.rdp().drawTriangles(1, positions, zeros, zeros, 0, c.levels);
        // The count in the open draw call must match the records appended to both tile arrays,
        // which are parallel: entry i of rdpTiles and entry i of drawTiles describe the same tile.
        EXPECT_EQ(bench.state.drawCall.tileCount, c.tiles) << c.name;
        EXPECT_EQ(bench.workload().drawData.rdpTiles.size(), c.tiles) << c.name;
        EXPECT_EQ(bench.workload().drawData.drawTiles.size(), c.tiles) << c.name;
    }
}

TEST(DrawCallAssembly, ATileWithoutALineIsKeptButInvalid) {
    DrawBench bench;
    bench.rdp().setCombine(0xFC000000 | Texel1InCycle0, 0);
    bench.rdp().setOtherMode(TwoCycle, 0);
    // A line of 0 makes the tile invalid, but its entry must remain. Dropping it would move the
    // tile of texel 1 from index 1 to index 0, and the draw call would sample the wrong one.
    bench.rdp().setTile(0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    bench.rdp().setTile(1, 0, 2, 16, 64, 0, 0, 0, 0, 0, 0, 0);
    bench.triangle();
    const auto& tiles = bench.workload().drawData.drawTiles;
    ASSERT_EQ(tiles.size(), 2u);
    EXPECT_EQ(tiles[0].valid, 0);
    EXPECT_EQ(tiles[0].minTexcoord[0], 0); // zero-filled, not even its bounds set
    EXPECT_EQ(bench.workload().drawData.rdpTiles[0].stride, 0);
    EXPECT_EQ(tiles[1].valid, 1);
    EXPECT_EQ(tiles[1].tile.tmem, 64);
    // TMEM addresses count 64-bit words, while the GPU record holds bytes, so word 64 becomes byte
    // 512.
    EXPECT_EQ(bench.workload().drawData.rdpTiles[1].address, 64 * 8);
}

TEST(DrawCallAssembly, ClampsOnTheMasksPeriodGetANativeSampler) {
    struct Case {
        const char* name;
        uint8_t masks, cms;
        // Lower-right coordinates are inclusive and in quarter texels: 124 gives 124 / 4 + 1 = 32
        // texels, which matches the period of mask 5, while 128 gives 33 and does not.
        uint16_t lrs;
        // The expected values fit 1 + 3 x S + T, with wrap 0, mirror 1 and clamp 2. T is clamped
        // in each case, so wrap in S gives 3, mirror gives 6 and clamp gives 9. Zero means that no
        // native sampler fits.
        uint32_t sampler;
    };
    // T: mask 0, so clamped (2). S: clamp with mask 5 must end on 32 texels; mirror or wrap pass.
    const Case cases[] = {
        {"clamp, mask 5, 0-124", 5, 2, 124, 9},   {"clamp, mask 5, 0-128", 5, 2, 128, 0}, {"mirror, mask 5", 5, 1, 200, 6},
        {"wrap, mask 4", 4, 0, 200, 3},           {"mask 0 clamps", 0, 0, 300, 9},
    };
    for (const Case& c : cases) {
        DrawBench bench;
        bench.rdp().setCombine(0xFC000000 | Texel0InCycle1, 0);
        // In setTile the T value comes before the S value for clamp mode, mask and shift alike.
        // Swapping them would compile and test the wrong axis.
        bench.rdp().setTile(0, 0, 2, 8, 0, 0, 0, c.cms, 0, c.masks, 0, 0);
        bench.rdp().setTileSize(0, 0, 0, c.lrs, 60);
        bench.triangle();
        ASSERT_EQ(bench.workload().drawData.rdpTiles.size(), 1u) << c.name;
        EXPECT_EQ(bench.workload().drawData.rdpTiles[0].nativeSampler, c.sampler) << c.name;
    }
}

TEST(DrawCallAssembly, GPUTilesTakeTheTileInShaderForm) {
    DrawBench bench;
    bench.rdp().setCombine(0xFC000000 | Texel1InCycle0, 0);
    bench.rdp().setOtherMode(TwoCycle, 0);
    // Tile 3 (first) and tile 4: shifts 1 and 11, masks 5 and 0.
    bench.rdp().setTile(3, 2, 1, 4, 100, 7, 1, 2, 0, 5, 15, 1);
    bench.rdp().setTileSize(3, 8, 12, 132, 200);
    bench.rdp().setTile(4, 0, 2, 8, 0, 0, 0, 0, 0, 0, 10, 11);
    const float positions[12] = {0, 0, 0, 1, 8, 0, 0, 1, 0, 8, 0, 1};
    const float zeros[12] = {};
    // The draw starts at tile 3, so texel 0 takes tile 3 and texel 1 takes tile 4. They land in
    // records 0 and 1.
    bench.rdp().drawTriangles(1, positions, zeros, zeros, 3, 0);
    const auto& g = bench.workload().drawData.rdpTiles;
    ASSERT_EQ(g.size(), 2u);
    EXPECT_EQ(g[0].fmt, 2);
    EXPECT_EQ(g[0].siz, 1);
    // Line and TMEM address are both in 8-byte words: 4 x 8 = 32 bytes of stride and 100 x 8 =
    // 800.
    EXPECT_EQ(g[0].stride, 32);
    EXPECT_EQ(g[0].address, 800);
    EXPECT_EQ(g[0].palette, 7);
    EXPECT_EQ(g[0].masks, 32);
    EXPECT_EQ(g[0].maskt, 0);
    // Shifts 1 to 10 divide by a power of two, and 11 to 15 multiply by 2 to the power 16 - shift.
    // So shift 1 gives 0.5, 15 gives 2, 11 gives 32 and 10 gives 1/1024.
    EXPECT_EQ(g[0].shifts, 0.5f);
    EXPECT_EQ(g[0].shiftt, 2.0f);
    EXPECT_EQ(g[0].uls, 8.0f);
    EXPECT_EQ(g[0].ult, 12.0f);
    EXPECT_EQ(g[0].lrs, 132.0f); // textured: the tile's own lower right
    EXPECT_EQ(g[0].lrt, 200.0f);
    EXPECT_EQ(g[0].cms, 2);
    EXPECT_EQ(g[0].cmt, 1 | 2); // mask 0 clamps
    EXPECT_EQ(g[1].shifts, 32.0f);
    EXPECT_EQ(g[1].shiftt, 1.0f / 1024.0f);
    const auto& d = bench.workload().drawData.drawTiles;
    // This is the line in texels: an 8-byte word holds 8 texels of 8 bits or 4 of 16 bits, so both
    // tiles come to 32.
    EXPECT_EQ(d[0].lineWidth, 4 << 3);
    EXPECT_EQ(d[1].lineWidth, 8 << 2);
    // The bounds start as an empty range, with the minimum above the maximum, so that the first
    // coordinate merged in replaces both.
    EXPECT_EQ(d[0].minTexcoord[0], INT32_MAX);
    EXPECT_EQ(d[0].maxTexcoord[1], INT32_MIN);

    // An untextured draw samples only the upper-left corner, clamped.
    bench.state.drawCall.textured = 0;
    // Writing the field directly marks nothing. Without this mark the assembly would keep the
    // existing tiles, since they are rebuilt only for combiner, other-mode or texture changes.
    bench.state.markDrawAttribute(DrawAttribute::Texture);
    bench.state.updateDrawCall();
    const auto& u = bench.workload().drawData.rdpTiles;
    // The rebuild appends and leaves records 0 and 1 alone, so tile 3 now appears again as record
    // 2. Its lower right has collapsed onto the upper left (8, 12).
    EXPECT_EQ(u[2].lrs, 8.0f);
    EXPECT_EQ(u[2].lrt, 12.0f);
    EXPECT_EQ(u[2].cms, 2);
    EXPECT_EQ(u[2].cmt, 3);
}

TEST(DrawCallAssembly, SampleExtentsAndTheRawTMEMLimit) {
    struct Case {
        const char* name;
        uint8_t fmt, siz, masks, cms, maskt, cmt;
        // These fields run S then T, unlike setTileSize, which takes both upper-left values before
        // the lower-right ones.
        uint16_t line, uls, lrs, ult, lrt;
        uint32_t tlut;
        uint16_t width, height;
        bool raw;
    };
    // A clamped extent is (lower right - upper left) / 4 + 1, raised to at least 1; without clamp
    // it is the mask's period, so mask 3 gives 8. The raw flag depends on the bytes spanned: a
    // line of 8 words is 64 bytes, so 32 rows take 2048 and 33 rows take 2112. The limit is 2048
    // with a palette or for 32-bit RGBA, and 4096 otherwise, and reaching it exactly still fits.
    const Case cases[] = {
        {"32 x 32 clamped, 16-bit", 0, 2, 5, 2, 5, 2, 8, 0, 124, 0, 124, 0, 32, 32, false},
        {"the same with a palette: exactly 2048 bytes", 2, 2, 5, 2, 5, 2, 8, 0, 124, 0, 124, 0x8000, 32, 32, false},
        {"33 rows with a palette", 2, 2, 5, 2, 6, 2, 8, 0, 124, 0, 128, 0x8000, 32, 33, true},
        {"33 rows without a palette", 0, 2, 5, 2, 6, 2, 8, 0, 124, 0, 128, 0, 32, 33, false},
        {"a mask's period without clamp", 0, 2, 3, 0, 3, 1, 8, 0, 400, 0, 400, 0, 8, 8, false},
        {"inverted clamp still one texel", 0, 2, 0, 0, 0, 0, 8, 8, 0, 8, 0, 0, 1, 1, false},
        {"a big mask samples past TMEM", 0, 2, 15, 0, 15, 0, 8, 0, 0, 0, 0, 0, 32768, 32768, true},
        {"32-bit RGBA holds half of TMEM", 0, 3, 5, 2, 5, 2, 8, 0, 124, 0, 124, 0, 32, 32, false},
        {"32-bit RGBA, 33 rows", 0, 3, 5, 2, 6, 2, 8, 0, 124, 0, 128, 0, 32, 33, true},
    };
    for (const Case& c : cases) {
        DrawBench bench;
        bench.rdp().setCombine(0xFC000000 | Texel0InCycle1, 0);
        bench.rdp().setOtherMode(c.tlut, 0);
        bench.rdp().setTile(0, c.fmt, c.siz, c.line, 0, 0, c.cmt, c.cms, c.maskt, c.masks, 0, 0);
        bench.rdp().setTileSize(0, c.uls, c.ult, c.lrs, c.lrt);
        bench.triangle();
        ASSERT_EQ(bench.workload().drawData.drawTiles.size(), 1u) << c.name;
        const Tessera::DrawCallTile& t = bench.workload().drawData.drawTiles[0];
        EXPECT_EQ(t.sampleWidth, c.width) << c.name;
        EXPECT_EQ(t.sampleHeight, c.height) << c.name;
        EXPECT_EQ(t.rawTMEM != 0, c.raw) << c.name;
        EXPECT_EQ(t.tlut, c.tlut) << c.name;
    }
}

TEST(DrawCallAssembly, TilesOnTileCopiesTakeTheCopyAndOthersTheirReplacementHash) {
    struct Case {
        const char* name;
        bool copyWithGPU;
        uint32_t tlut;
        bool copied, reinterpret, syncRender;
    };
    const Case cases[] = {
        {"copy with the GPU", true, 0, true, false, false},
        {"copy with a palette reinterprets", true, 0x8000, true, true, false},
        {"no GPU copies: framebuffer data without a copy", false, 0, false, false, true},
    };
    for (const Case& c : cases) {
        DrawBench bench;
        bench.emulatorConfig.copyWithGPU = c.copyWithGPU;
        Tessera::TMEMTileCopy copy;
        copy.tileCopyId = 9;
        copy.width = 64;
        copy.height = 32;
        // The copy is 16-bit format 0 and the tile below is 8-bit format 2. That mismatch alone
        // does not set reinterpret in the first case; the palette in the second does.
        copy.siz = 2;
        copy.fmt = 0;
        copy.fromFramebufferArea = true;
        bench.framebuffers().scriptedCopy = copy;
        bench.rdp().setCombine(0xFC000000 | Texel0InCycle1, 0);
        bench.rdp().setOtherMode(c.tlut, 0);
        bench.rdp().setTile(0, 2, 1, 4, 300, 3, 2, 2, 5, 5, 0, 0);
        bench.rdp().setTileSize(0, 0, 0, 124, 124);
        bench.rdp().setTileReplacementHash(0, 0xABC);
        // Clearing the log here drops what the setup recorded, so the count of one at the end
        // covers the triangle alone.
        bench.log.calls.clear();
        bench.triangle();
        const Tessera::DrawCallTile& t = bench.workload().drawData.drawTiles.at(0);
        EXPECT_EQ(t.framebufferTexture, 1) << c.name;
        EXPECT_EQ(t.tileCopyUsed != 0, c.copied) << c.name;
        // The hash field has two meanings: the copy's id when tileCopyUsed is set, otherwise the
        // tile's replacement hash.
        EXPECT_EQ(t.textureHash, c.copied ? 9u : 0xABCu) << c.name;
        EXPECT_EQ(t.reinterpret != 0, c.reinterpret) << c.name;
        if (c.copied) {
            EXPECT_EQ(t.tileCopyWidth, 64) << c.name;
            EXPECT_EQ(t.tileCopyHeight, 32) << c.name;
            EXPECT_EQ(t.tileCopySiz, 2) << c.name;
        }
        EXPECT_EQ(bench.currentPair().syncRequired != 0, c.syncRender) << c.name;
        EXPECT_EQ(bench.workload().drawData.rdpTiles[0].nativeSampler, c.copied ? 0u : 9u) << c.name;
        // 32 x 32 8-bit texels at a line of 4 words: 32 + 31 x 32 = 1024 bytes, 128 words; with a
        // palette the tile's words are taken in the lower 256.
        const std::string expected = c.tlut ? "checkRegionsTMEM 44 172 32 1 2 tlut 3" : "checkRegionsTMEM 300 428 32 1 2 3";
        // With a palette the start wraps to 300 - 256 = 44 and the end is 44 + 128 = 172; without
        // one the range is 300 to 428.
        EXPECT_EQ(bench.logged(expected), 1u) << c.name;
    }
}

TEST(DrawCallAssembly, LoadsBelongToTheNextDrawCallWithTriangles) {
    DrawBench bench;
    bench.rdp().setTextureImage(0, 2, 32, 0x300000);
    bench.rdp().setTile(7, 0, 2, 8, 0, 0, 0, 0, 0, 0, 0, 0);
    bench.rdp().loadTile(7, 0, 0, 124, 124);
    // An assembly without triangles after it: the draw call keeps the load.
    ASSERT_TRUE(bench.state.checkDrawAttributes());
    bench.state.updateDrawCall();
    bench.rdp().loadTile(7, 0, 0, 60, 60);
    bench.triangle();
    bench.rdp().loadBlock(7, 0, 0, 255, 0);
    bench.triangle();
    closeFrame(bench);
    const auto calls = bench.drawCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].loadStart, 0u);
    // The load before the empty assembly and the one after it both go to the first triangle's draw
    // call. The block load follows that triangle, so it starts a new call whose range begins at
    // index 2 of loadOperations.
    EXPECT_EQ(calls[0].loadCount, 2u);
    EXPECT_EQ(calls[1].loadStart, 2u);
    EXPECT_EQ(calls[1].loadCount, 1u);
    EXPECT_EQ(bench.workload().loadOperations.size(), 3u);
    EXPECT_EQ(bench.state.drawCall.loadCount, 0u);
}

TEST(DrawCallAssembly, TheFlushFeedsLightsAndCountsIndicesInsideVertexTestSpans) {
    DrawBench bench;
    bench.interpreter.currentGBI = &bench.gbi;
    bench.gbi.pointLighting = 1;
    Tessera::RSP& rsp = bench.rsp();
    rsp.lightCount = 2;
    rsp.lights[0].words[0] = 10;
    rsp.lights[1].words[0] = 11;
    // The ambient light sits just past the counted ones, at index lightCount, so it is fed
    // separately from the two before it.
    rsp.lights[2].words[0] = 12;
    rsp.setGeometryMode(Tessera::RSP::GeometryPointLighting);
    // The lights were written straight into the RSP, which marks nothing, so the change has to be
    // marked by hand before the triangle.
    bench.state.markDrawAttribute(DrawAttribute::Lights);
    bench.triangle();
    // Only calls logged from here on are compared, which pins the light estimates to the flush and
    // not to the triangle.
    bench.log.calls.clear();
    closeFrame(bench);
    EXPECT_EQ(bench.log.calls,
              (std::vector<std::string>{"estimateLight 10 skip-points", "estimateLight 11 skip-points", "estimateAmbientLight 12"}));

    // Extended type 1 opens a span, 2 closes it; the draw calls inside count their indices.
    auto drawWithType = [&](uint8_t type, int triangles) {
        rsp.extendedType = type;
        bench.state.markDrawAttribute(DrawAttribute::Extended);
        for (int i = 0; i < triangles; i++) bench.triangle();
        closeFrame(bench);
    };
    drawWithType(1, 1);
    drawWithType(0, 2);
    drawWithType(2, 1);
    drawWithType(0, 3);
    // Only the two triangles drawn between the opening and closing calls count, 2 x 3 = 6 indices.
    // Neither the call that opens the span nor the one that closes it adds its own, and the three
    // triangles after it add none.
    EXPECT_EQ(bench.workload().extraIndexCount, 6u);
    const auto calls = bench.drawCalls();
    // Index 0 is the triangle from the light check above, so the opening call is 1 and the closing
    // call is 3.
    EXPECT_EQ(calls[1].vertexTestZ, 1);
    EXPECT_EQ(calls[3].vertexTestZ, 2);
    // Without lights no estimate is fed.
    rsp.lightCount = 0;
    // Lights are still marked here, so an empty log shows that the zero count stops the estimates,
    // not a missing change.
    bench.state.markDrawAttribute(DrawAttribute::Lights);
    bench.log.calls.clear();
    bench.triangle();
    closeFrame(bench);
    EXPECT_TRUE(bench.log.calls.empty());
}

TEST(DrawCallAssembly, TheFirstAssemblyTakesEveryAttribute) {
    DrawBench bench;
    bench.rdp().setPrimColor(0, 0, 0x00FF0000);
    // Six different values make a coefficient stored in the wrong slot show up.
    bench.rdp().setConvert(1, 2, 3, 4, 5, 6);
    bench.rdp().setKeyR(255, 0, 0);
    bench.rdp().setFillColor(0x12345678);
    bench.rsp().setObjectRenderMode(0x55);
    bench.triangle();
    const DrawCall& d = bench.state.drawCall;
    EXPECT_EQ(d.rdpParams.primColor[1], 1.0f);
    EXPECT_EQ(d.rdpParams.convertK[5], 6);
    EXPECT_EQ(d.rdpParams.keyCenter[0], 1.0f);
    EXPECT_EQ(d.fillColor, 0x12345678u);
    // The bench constructor set this scissor, in quarter pixels: 1280 x 960 is 320 x 240 pixels.
    EXPECT_EQ(d.scissor, Tessera::FixedPointRect(0, 0, 1280, 960));
    EXPECT_EQ(d.geometryMode, bench.rsp().geometryModeTop());
    EXPECT_EQ(d.objectRenderMode, 0x55u);
    // Assembling consumes the marks. Any left over would make the next triangle start a draw call
    // of its own with nothing changed.
    EXPECT_EQ(bench.state.drawAttributeChanges.mask, 0u);
}

} // namespace
} // namespace draw_call_assembly_test
