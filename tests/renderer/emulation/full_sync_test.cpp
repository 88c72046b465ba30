// Frame closing at the full sync: the blender analysis, the tile checks and their warnings, the
// raw-TMEM limits, render flags per projection kind, dynamic tiles, texel use and which shader
// descriptions reach the shader cache.
#include <gtest/gtest.h>

#include <vector>

#include "emulation/render_flags.hpp"
#include "emulation_harness.hpp"

namespace {

namespace Flags = Tessera::RenderFlags;
using Tessera::DrawCall;
using Tessera::DrawCallTile;
using Tessera::RDPTile;
using Tessera::WorkloadWarning;

// The cycle type is a two-bit field at bit 20 of otherModeH. OneCycle is zero, so OR-ing it in
// adds nothing and a test that passes only LevelOfDetail still describes a one-cycle draw.
constexpr uint32_t OneCycle = 0u << 20, TwoCycle = 1u << 20, CopyCycle = 2u << 20, FillCycle = 3u << 20;
constexpr uint32_t LevelOfDetail = 1u << 16;

// Keeps a copy of each submitted description in arrival order, so a test can check both how many
// reached the sink and which came first.
struct RecordingSink : Tessera::ShaderDescriptionSinkInterface {
    void submit(const Tessera::ShaderDescription& description) override { submitted.push_back(description); }
    std::vector<Tessera::ShaderDescription> submitted;
};

// A closed frame assembled by hand: one pair whose projections and draw calls the test adds.
struct SyncBench : harness::Bench {
    // The pair is added by hand and then counted as closed, so fullSync finds finished work
    // without any display list having run. The state keeps a pointer to this object's own sink,
    // which must outlive every sync.
    SyncBench() {
        state.ext.shaderDescriptions = &sink;
        workload().addFramebufferPair(0x100000, 0, 2, 320, 0x200000);
        workload().closedPairCount = workload().fbPairCount;
    }
    Tessera::FramebufferPair& pair() { return workload().fbPairs[0]; }
    // Draw calls of the same type in a row share a projection and a change of type opens a new
    // one. The order of the draw() calls therefore decides which (projection, index) pair flagsOf
    // needs.
    DrawCall& draw(uint32_t projectionType, uint32_t omL, uint32_t omH, uint32_t triangles = 1) {
        Tessera::FramebufferPair& p = pair();
        if (!p.matchesLastProjection(0, projectionType)) p.addProjection(0, projectionType);
        DrawCall d;
        d.otherModeL = omL;
        d.otherModeH = omH;
        d.triangleCount = triangles;
        p.addDrawCall(d);
        // The reference goes to the stored draw call, not to the local d, because that is the copy
        // the sync fills in. The tests finish writing through it before they add the next draw
        // call.
        Tessera::Projection& projection = p.projections[p.projectionCount - 1];
        return projection.drawCalls[projection.drawCallCount - 1];
    }
    // A valid tile record of the frame, returned with its shader-side twin.
    uint32_t tile(const Tessera::TileDescriptor& descriptor, uint32_t cms = 0, uint32_t cmt = 0) {
        Tessera::DrawData& d = drawData();
        DrawCallTile t = DrawCallTile::zeroed();
        t.tile = descriptor;
        t.valid = 1;
        // A filler that differs from any extent the tests expect, so a sample size computed by the
        // sync can be told from one that was left alone.
        t.sampleWidth = t.sampleHeight = 0xFFFF;
        d.drawTiles.push_back(t);
        // Both lists grow together, so one index serves the record and its twin. The twin's cms
        // and cmt come from the parameters and not from the descriptor, which lets a test set the
        // shader modes apart from the tile checks.
        RDPTile g{};
        g.fmt = descriptor.fmt;
        g.siz = descriptor.siz;
        g.cms = int32_t(cms);
        g.cmt = int32_t(cmt);
        // An arbitrary non-zero value that TileModesAndDynamicTiles looks for again in the flags.
        g.nativeSampler = 5;
        d.rdpTiles.push_back(g);
        return uint32_t(d.drawTiles.size() - 1);
    }
    // Meaningful only after fullSync, which writes the flags into the draw call's shader
    // description.
    uint32_t flagsOf(uint32_t projection, uint32_t index) { return pair().projections[projection].drawCalls[index].shaderDesc.flags; }
    size_t warnings(uint32_t kind) {
        size_t n = 0;
        for (const WorkloadWarning& w : workload().tileWarnings) n += w.kind == kind ? 1 : 0;
        return n;
    }
    RecordingSink sink;
};

// The sync stores its blender verdict as a two-bit value in the render flags and, separately,
// warns about blends it cannot express.
TEST(FullSync, BlenderAnalysis) {
    struct Case {
        uint32_t omL, cycle;
        uint32_t approximation;
        bool warns;
    };
    // Bit 14 (0x4000) is force blend. The third and fourth rows differ in that bit alone, which
    // turns a silent draw into a warned one; the last two show that the same word does not warn in
    // copy or fill mode.
    const Case cases[] = {
        {0x00504000, TwoCycle, 1, false}, // force blend, P = A = B = 0, M = 1 in both cycles
        {0x02504000, TwoCycle, 2, false}, // the same with A1 = 2
        {0x48040000, OneCycle, 0, false}, // no force blend: no blender cycle
        {0x48044000, OneCycle, 0, true},  // one cycle that reads memory off the standard form
        {0x48044000, CopyCycle, 0, false},
        {0x48044000, FillCycle, 0, false},
    };
    // Both settings run the same cases because developer mode may change only the warnings, never
    // the approximation bits.
    for (const bool developer : {false, true}) {
        for (const Case& c : cases) {
            SyncBench bench;
            bench.userConfig.developerMode = developer;
            bench.draw(1, c.omL, c.cycle);
            bench.state.fullSync();
            EXPECT_EQ((bench.flagsOf(0, 0) >> Flags::BlenderApproximationShift) & 3, c.approximation) << std::hex << c.omL;
            EXPECT_EQ(bench.warnings(WorkloadWarning::DrawCall), developer && c.warns ? 1u : 0u) << std::hex << c.omL;
            if (developer && c.warns) {
                const WorkloadWarning& w = bench.workload().tileWarnings.back();
                // The only draw call sits at position 0 on every level, so a zero sum means that
                // each of the three indices is zero.
                EXPECT_EQ(w.indices[0] + w.indices[1] + w.indices[2], 0u);
            }
        }
    }
}

// No draw call uses the tile here: the sync checks the tile records themselves.
TEST(FullSync, ClampedTilesWithInvertedCoordinatesWarnOnlyInDeveloperMode) {
    for (const bool developer : {false, true}) {
        SyncBench bench;
        bench.userConfig.developerMode = developer;
        Tessera::TileDescriptor t;
        t.cms = 2;
        t.masks = 4;
        // Coordinates count quarter texels, so the tile runs from 10 back to 9. The same inverted
        // pair is set vertically below, where only the missing clamp keeps it from warning.
        t.uls = 40;
        t.lrs = 36;
        t.maskt = 4; // wraps vertically: no warning there
        t.ult = 40;
        t.lrt = 36;
        bench.tile(t);
        bench.state.fullSync();
        // Has to be an ASSERT, since the message check below reads element 0 and would run off an
        // empty list.
        ASSERT_EQ(bench.warnings(WorkloadWarning::TextureTile), developer ? 1u : 0u);
        if (developer) {
            EXPECT_NE(bench.workload().tileWarnings[0].message.find("Texture tile #0: The tile uses horizontal clamp"), std::string::npos);
        }
    }
}

// A tile marked for raw TMEM keeps the mark only if its sampled row is too long for the memory it
// can use. Texture memory holds 4096 bytes; a palette takes the upper half, and 32-bit texels are
// split over both halves with 2 bytes in each, so both of those cases stop at 2048.
TEST(FullSync, RawTMEMLimits) {
    struct Case {
        const char* name;
        uint8_t fmt, siz;
        uint32_t tlut;
        int32_t maxS; // texels sampled across, one row
        bool raw;
    };
    // The rows sit on either side of each limit at 2 bytes per texel: 1024 * 2 = 2048 still fits
    // and 1025 * 2 = 2050 does not, while plain 16-bit texels go up to 2048 * 2 = 4096.
    const Case cases[] = {
        {"32-bit RGBA, 2050 bytes", 0, 3, 0, 1025, true},
        {"32-bit RGBA, 2048 bytes", 0, 3, 0, 1024, false},
        {"16-bit, 4096 bytes", 0, 2, 0, 2048, false},
        {"16-bit, 4098 bytes", 0, 2, 0, 2049, true},
        {"16-bit with a palette, 2050 bytes", 0, 2, 0x8000, 1025, true},
    };
    for (const bool developer : {false, true}) {
        for (const Case& c : cases) {
            SyncBench bench;
            bench.userConfig.developerMode = developer;
            Tessera::TileDescriptor t;
            t.fmt = c.fmt;
            t.siz = c.siz;
            t.line = 8;
            // Clamped on both axes with the lower right beyond the upper left, so the
            // inverted-coordinate warning stays out of the count below.
            t.cms = t.cmt = 2;
            t.lrs = uint16_t(c.maxS * 4);
            t.lrt = 4;
            const uint32_t index = bench.tile(t);
            DrawCallTile& record = bench.drawData().drawTiles[index];
            // Starts as set, so the rows that fit prove that the sync clears the mark and the
            // others that it leaves it.
            record.rawTMEM = 1;
            record.tlut = c.tlut;
            record.minTexcoord[0] = record.minTexcoord[1] = 0;
            record.maxTexcoord[0] = c.maxS;
            record.maxTexcoord[1] = 1;
            bench.state.fullSync();
            EXPECT_EQ(record.rawTMEM, c.raw ? 1 : 0) << c.name;
            // The sample size is the span of the texture coordinates, for example 1025 - 0 across
            // and 1 - 0 down.
            EXPECT_EQ(record.sampleWidth, c.maxS) << c.name;
            EXPECT_EQ(record.sampleHeight, 1) << c.name;
            EXPECT_EQ(bench.warnings(WorkloadWarning::TextureTile), developer && c.raw ? 1u : 0u) << c.name;
        }
    }
}

// The types are drawn in the order 1, 3, 4, 2, so they become projections 0 to 3 and the
// expectations below follow that order, not the type numbers.
TEST(FullSync, RenderFlagsPerProjectionKind) {
    SyncBench bench;
    DrawCall& viewport = bench.draw(1, 0, OneCycle);
    // 0x3200 is the cull mask 0x3000 plus the smooth shading bit 0x200, both of which the next two
    // lines tell the sync to look for.
    viewport.geometryMode = 0x3200;
    viewport.cullBothMask = 0x3000;
    viewport.smoothShadingValue = 0x200;
    viewport.noNearClipping = 0;
    // Neither this draw call nor the next sets a geometry mode or clipping. Their expected flags
    // follow from the projection type, unlike those of the first and last, which follow from the
    // draw call's own fields.
    bench.draw(3, 0, OneCycle);
    bench.draw(4, 0, OneCycle);
    DrawCall& flat = bench.draw(2, 0, OneCycle);
    flat.geometryMode = 0;
    flat.noNearClipping = 1;
    bench.state.fullSync();
    const uint32_t shape = Flags::Rect | Flags::NoNearClipping | Flags::Culling | Flags::SmoothShade;
    EXPECT_EQ(bench.flagsOf(0, 0) & shape, Flags::Culling | Flags::SmoothShade);
    EXPECT_EQ(bench.flagsOf(1, 0) & shape, Flags::Rect | Flags::NoNearClipping | Flags::SmoothShade);
    EXPECT_EQ(bench.flagsOf(2, 0) & shape, Flags::NoNearClipping | Flags::SmoothShade);
    EXPECT_EQ(bench.flagsOf(3, 0) & shape, Flags::NoNearClipping);
    // Geometry starts: face indices for viewport projections, CPU vertices for the rest.
    EXPECT_EQ(bench.pair().projections[3].drawCalls[0].faceIndicesStart, 3u);
    // Each draw call has one triangle. Type 1 uses three face indices, so type 2 starts at 3 in
    // that list; type 3 uses three CPU vertices, so type 4 starts at 3 in the other.
    EXPECT_EQ(bench.pair().projections[2].drawCalls[0].cpuVertexStart, 3u);
    EXPECT_EQ(bench.drawData().renderParams.size(), 4u);
    EXPECT_EQ(bench.drawData().rdpParams.size(), 4u);
}

TEST(FullSync, RectanglesUpscaleByTheirSteps) {
    struct Case {
        Tessera::UserConfiguration::Upscale2D mode;
        int16_t dsdx;
        uint32_t extendedFlags;
        bool upscaled;
    };
    using Mode = Tessera::UserConfiguration::Upscale2D;
    // Steps have ten fraction bits: 0x400 is one texel per pixel, 0xFC00 is minus one and 0x200 is
    // a half. ScaledOnly leaves the steps of plus and minus one alone, and Original upscales only
    // when the extended flag asks for it.
    const Case cases[] = {{Mode::All, 0x400, 0, true},          {Mode::Original, 0x200, 0, false}, {Mode::Original, 0x200, 1, true},
                          {Mode::ScaledOnly, 0x400, 0, false},  {Mode::ScaledOnly, int16_t(0xFC00), 0, false},
                          {Mode::ScaledOnly, 0x200, 0, true}};
    for (const Case& c : cases) {
        SyncBench bench;
        bench.userConfig.upscale2D = c.mode;
        DrawCall& rect = bench.draw(3, 0, OneCycle);
        rect.rectDsdx = c.dsdx;
        // The vertical step stays at one, so only the horizontal step can make a rectangle count
        // as scaled.
        rect.rectDtdy = 0x400;
        rect.extendedFlags = c.extendedFlags;
        // A draw call that is no rectangle gets the upscale flag in every mode.
        bench.draw(1, 0, OneCycle);
        bench.state.fullSync();
        EXPECT_EQ((bench.flagsOf(0, 0) & Flags::Upscale2D) != 0, c.upscaled) << int(c.mode) << " " << c.dsdx;
        EXPECT_NE(bench.flagsOf(1, 0) & Flags::Upscale2D, 0u);
    }
}

TEST(FullSync, TileModesAndDynamicTiles) {
    struct Case {
        const char* name;
        uint32_t omH;
        uint8_t thirdSiz;
        bool dynamic;
        uint32_t tile1Cms;
    };
    // With level of detail all the tiles are compared, and one different siz makes them dynamic.
    // Without it the third tile is not considered and differing clamp modes do no harm: the first
    // two tiles each have mode bits of their own.
    const Case cases[] = {
        {"level of detail, one tile differs", LevelOfDetail, 1, true, 0},
        {"level of detail, all agree: tile 1 modes from the first", LevelOfDetail, 2, false, 2},
        {"no level of detail: tile 1 from the second", 0, 1, false, 1},
    };
    for (const Case& c : cases) {
        SyncBench bench;
        Tessera::TileDescriptor t;
        t.siz = 2;
        const uint32_t first = bench.tile(t, 2, 0);
        bench.tile(t, 1, 0);
        t.siz = c.thirdSiz;
        bench.tile(t, 1, 0);
        // With level of detail the tiles agree in their modes; only the third one's siz may differ.
        if (c.omH & LevelOfDetail) bench.drawData().rdpTiles[first + 1].cms = bench.drawData().rdpTiles[first + 2].cms = 2;
        DrawCall& d = bench.draw(1, 0, OneCycle | c.omH);
        d.tileStart = first;
        d.tileCount = 3;
        bench.state.fullSync();
        const uint32_t flags = bench.flagsOf(0, 0);
        EXPECT_EQ((flags & Flags::DynamicTiles) != 0, c.dynamic) << c.name;
        if (c.dynamic) {
            // No single set of modes holds for all the tiles, so none may be baked into the flags.
            EXPECT_EQ(flags & Flags::TileModeBits, 0u) << c.name;
        } else {
            EXPECT_EQ((flags >> Flags::Tile0CmsShift) & 3, 2u) << c.name;
            EXPECT_EQ((flags >> Flags::Tile1CmsShift) & 3, c.tile1Cms) << c.name;
            // The 5 that tile() gave every twin.
            EXPECT_EQ((flags >> Flags::Tile0NativeSamplerShift) & 0xF, 5u) << c.name;
        }
    }
    // Without tiles every tile bit is clear, even what a tile record would have set.
    SyncBench bench;
    bench.draw(1, 0, OneCycle).tileCount = 0;
    bench.state.fullSync();
    EXPECT_EQ(bench.flagsOf(0, 0) & Flags::TileBits, 0u);
}

TEST(FullSync, AOneCycleCombinerReadsItsTexelsAsTexelZero) {
    SyncBench bench;
    // Every input zero except the second cycle's colour A, which names texel 1.
    const uint32_t L = 0xFC000000u | (15u << 20) | (31u << 15) | (7u << 12) | (7u << 9) | (2u << 5) | 31u;
    const uint32_t H = (15u << 28) | (15u << 24) | (7u << 21) | (7u << 18) | (7u << 15) | (7u << 12) | (7u << 9) | (7u << 6) |
                       (7u << 3) | 7u;
    // Both draw calls have type 1, so they share projection 0 and are read back as indices 0 and
    // 1.
    DrawCall& d = bench.draw(1, 0, OneCycle);
    d.colorCombiner = {L, H};
    DrawCall& two = bench.draw(1, 0, TwoCycle);
    two.colorCombiner = {L, H};
    bench.state.fullSync();
    EXPECT_NE(bench.flagsOf(0, 0) & Flags::UsesTexture0, 0u);
    // The texel must be renamed, not reported twice: a one-cycle draw runs the second cycle's
    // settings, where texel 1 stands for the only texture in use.
    EXPECT_EQ(bench.flagsOf(0, 0) & Flags::UsesTexture1, 0u);
    // In two cycles the second cycle sees the texels swapped.
    EXPECT_NE(bench.flagsOf(0, 1) & Flags::UsesTexture0, 0u);
}

TEST(FullSync, FillModeDescriptionsAreNotSubmitted) {
    SyncBench bench;
    bench.draw(3, 0, FillCycle);
    bench.draw(3, 0, CopyCycle);
    bench.draw(1, 0, OneCycle);
    bench.state.fullSync();
    ASSERT_EQ(bench.sink.submitted.size(), 2u);
    // Submission follows draw order, so with the fill rectangle left out the copy rectangle comes
    // first.
    EXPECT_EQ(bench.sink.submitted[0].omH, CopyCycle);
    // The description list still holds every draw call.
    EXPECT_EQ(bench.drawData().renderParams.size(), 3u);
}

TEST(FullSync, PendingFramebufferWorkWithoutAPairGetsOne) {
    // The plain bench is used because SyncBench already adds a pair, and this test needs a frame
    // that has none.
    harness::Bench bench;
    bench.state.rdp->setColorImage(0, 2, 320, 0x150000);
    bench.state.pendingFramebufferOperations.push_back(Tessera::FramebufferOperation::makeWriteChanges(0x150000, 7));
    bench.state.pendingFramebufferDiscards.push_back(0x160000);
    bench.state.fullSync();
    ASSERT_EQ(bench.workload().fbPairCount, 1u);
    // The new pair takes its address from the colour image that is current at the sync.
    EXPECT_EQ(bench.workload().fbPairs[0].colorAddress, 0x150000u);
    EXPECT_EQ(bench.workload().fbPairs[0].startOperations.size(), 1u);
    EXPECT_EQ(bench.workload().fbPairs[0].discardAddresses, std::vector<uint32_t>{0x160000});
    // The work moves to the pair and must leave the queue, or a later pair would get it a second
    // time.
    EXPECT_TRUE(bench.state.pendingFramebufferOperations.empty());
}

} // namespace
