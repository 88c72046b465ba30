// The blender analysis of the draw-call panel over every input of both cycles, and the panel's
// texts for a few calls.
#include <gmock/gmock.h>

#include "headless_inspector.hpp"
#include "inspector/debugger.hpp"
#include "workload_builder.hpp"

namespace blender_test {
namespace {

using namespace Tessera;
using inspector_test::HeadlessInspector;
using inspector_test::loggedText;
using inspector_test::WorkloadBuilder;
using testing::HasSubstr;
using testing::Not;

// Packs eight two-bit inputs, with the first cycle's value above the second's in each group of
// four bits. Arguments must be 0 to 3, as nothing is masked and a larger one would spill into its
// neighbour. For example, a0 = 3 and m1 = 1 with the rest 0 give 0x0C100000.
uint32_t blenderWord(uint32_t p0, uint32_t a0, uint32_t m0, uint32_t b0, uint32_t p1, uint32_t a1, uint32_t m1, uint32_t b1) {
    return (p0 << 30) | (p1 << 28) | (a0 << 26) | (a1 << 24) | (m0 << 22) | (m1 << 20) | (b0 << 18) | (b1 << 16);
}
constexpr uint32_t OneCycle = 0u << 20, TwoCycle = 1u << 20, Copy = 2u << 20, Fill = 3u << 20;
constexpr uint32_t ForceBlend = 1u << 14;

TEST(BlenderAnalysis, CyclesUsedAndComputed) {
    struct Case {
        uint32_t h, l;
        int used, computed;
    };
    // The cycle type decides how many cycles are used. The last used cycle counts as computed only
    // with ForceBlend, so two cycles without it compute one. Copy computes none even with
    // ForceBlend set.
    const Case cases[] = {{OneCycle, 0, 1, 0},        {OneCycle, ForceBlend, 1, 1}, {TwoCycle, 0, 2, 1}, {TwoCycle, ForceBlend, 2, 2},
                          {Copy, ForceBlend, 0, 0},   {Fill, 0, 0, 0}};
    for (const Case& c : cases) {
        const BlenderAnalysis analysis = BlenderAnalysis::analyse(c.l, c.h);
        EXPECT_EQ(analysis.cyclesUsed, c.used);
        EXPECT_EQ(analysis.cyclesComputed, c.computed);
        if (c.computed == 0) {
            EXPECT_TRUE(analysis.simpleEmulation);
            // All inputs are 0 in these cases, which would count as a passthrough if the cycle
            // were analysed. The cleared flags show that a cycle which is not computed is left
            // alone.
            EXPECT_FALSE(analysis.cycles[0].passthrough || analysis.cycles[0].numeratorCanOverflow || analysis.cycles[0].usesFramebufferColor);
        }
    }
}

// Every input combination of both cycles against the rules written out independently.
TEST(BlenderAnalysis, EveryInputOfBothCycles) {
    // Eight inputs of two bits give 4^8 = 65536 combinations, and v takes them apart from the
    // lowest bits up.
    for (uint32_t inputs = 0; inputs < 65536; inputs++) {
        const uint32_t v[8] = {inputs & 3, (inputs >> 2) & 3, (inputs >> 4) & 3, (inputs >> 6) & 3,
                               (inputs >> 8) & 3, (inputs >> 10) & 3, (inputs >> 12) & 3, (inputs >> 14) & 3};
        const uint32_t p0 = v[0], a0 = v[1], m0 = v[2], b0 = v[3], p1 = v[4], a1 = v[5], m1 = v[6], b1 = v[7];
        // ForceBlend is set throughout, since otherwise the last cycle would not be computed and
        // its flags would stay clear.
        const uint32_t l = blenderWord(p0, a0, m0, b0, p1, a1, m1, b1) | ForceBlend;
        for (uint32_t h : {OneCycle, TwoCycle}) {
            const BlenderAnalysis r = BlenderAnalysis::analyse(l, h);
            // A cycle passes through when a or b is 3, or when b is 0 and both colours are the
            // same input, as in p = 1, a = 0, m = 1, b = 0. A cycle that does not pass through can
            // overflow as soon as b is not 0.
            auto pass = [](uint32_t p, uint32_t a, uint32_t m, uint32_t b) { return a == 3 || b == 3 || (b == 0 && p == m); };
            auto overflow = [&](uint32_t p, uint32_t a, uint32_t m, uint32_t b) { return !pass(p, a, m, b) && b != 0; };
            auto framebuffer = [](uint32_t p, uint32_t m) { return p == 1 || m == 1; };
            ASSERT_EQ(r.cycles[0].passthrough, pass(p0, a0, m0, b0)) << inputs;
            ASSERT_EQ(r.cycles[0].numeratorCanOverflow, overflow(p0, a0, m0, b0)) << inputs;
            ASSERT_EQ(r.cycles[0].usesFramebufferColor, framebuffer(p0, m0)) << inputs;
            bool simple;
            int approximation = 0;
            if (h == OneCycle) {
                // The first two terms together mean that the cycle cannot overflow. A single cycle
                // therefore fails to be simple only if it can overflow and also reads the
                // framebuffer: p = 0, a = 0, m = 1 is simple with b = 0 but not with b = 1.
                simple = pass(p0, a0, m0, b0) || b0 == 0 || !framebuffer(p0, m0);
                // The second cycle's inputs are set in the word but not used here, so its flags
                // must stay clear.
                ASSERT_FALSE(r.cycles[1].passthrough || r.cycles[1].numeratorCanOverflow || r.cycles[1].usesFramebufferColor);
            } else {
                ASSERT_EQ(r.cycles[1].passthrough, pass(p1, a1, m1, b1)) << inputs;
                ASSERT_EQ(r.cycles[1].numeratorCanOverflow, overflow(p1, a1, m1, b1)) << inputs;
                ASSERT_EQ(r.cycles[1].usesFramebufferColor, framebuffer(p1, m1)) << inputs;
                // The first of two cycles is held to a stricter rule than the second: reading the
                // framebuffer without passing through is enough to spoil it, even with b0 = 0. The
                // second cycle must also be able to overflow.
                simple = (!framebuffer(p0, m0) || pass(p0, a0, m0, b0)) && !(overflow(p1, a1, m1, b1) && framebuffer(p1, m1));
                // An approximation is given only to combinations that are not simple and have both
                // m inputs at 1. The rest keep 0.
                if (!simple && m0 == 1 && m1 == 1) {
                    // This test has to come first, because all zeros would also meet the condition
                    // for 2. With p0 = 2 instead, and the other inputs but m0 and m1 at 0, the
                    // result is 2.
                    if (p0 == 0 && p1 == 0 && a0 == 0 && a1 == 0 && b0 == 0 && b1 == 0) approximation = 1;
                    else if (b1 == 0 && p0 != 1 && b0 == 0 && p1 == 0) approximation = 2;
                }
            }
            ASSERT_EQ(r.simpleEmulation, simple) << inputs << " cycles " << (h >> 20);
            ASSERT_EQ(r.approximation, approximation) << inputs;
        }
    }
}

TEST(BlenderAnalysis, WorkedCases) {
    // The standard blend of the combined colour with the framebuffer in cycle 1 over a passthrough.
    const BlenderAnalysis standard = BlenderAnalysis::analyse(blenderWord(0, 3, 0, 0, 0, 0, 1, 0) | ForceBlend, TwoCycle);
    // a0 = 3 makes the first cycle a passthrough. The second reads the framebuffer through m1 = 1,
    // but with b1 = 0 it cannot overflow.
    EXPECT_TRUE(standard.simpleEmulation);
    // M0 = M1 = 1 and everything else 0: the first cycle reads the framebuffer without passing through.
    const BlenderAnalysis approximated = BlenderAnalysis::analyse(blenderWord(0, 0, 1, 0, 0, 0, 1, 0) | ForceBlend, TwoCycle);
    EXPECT_FALSE(approximated.simpleEmulation);
    EXPECT_EQ(approximated.approximation, 1);
}

class DrawCallPanel : public HeadlessInspector {
protected:
    // Draws the panel for call 0 of the given projection in pair 0 and returns its logged text.
    // The same debugger is drawn for two frames, since ImGui knows a new window's layout only
    // after its first one, and the second frame's text replaces the first's.
    std::string panelText(Workload& workload, uint32_t projection = 0) {
        DebuggerInspector debugger;
        DrawCallKey key;
        bool create = false;
        std::string text;
        for (int i = 0; i < 2; i++) {
            frame([&] {
                ImGui::Begin("panel");
                text = loggedText([&] { debugger.drawCallPanel(workload, 0, projection, 0, nullptr, nullptr, key, create); });
                ImGui::End();
            });
        }
        return text;
    }
};

TEST_F(DrawCallPanel, RectangleStepsAttributesAndLoads) {
    WorkloadBuilder b;
    b.addPair();
    b.addProjection(3);
    DrawCall& call = b.addRect(1, 2, 3, 4);
    // The steps are shown raw and divided by 1024. The raw value is printed unsigned, so -1024
    // appears as 2^32 - 1024 = 4294966272 next to -1.000000, and 512 appears next to 0.500000.
    call.rectDsdx = -1024;
    call.rectDtdy = 512;
    // This one bit must name Combine in the list of changes and leave OtherMode out.
    call.attributeChanges = 0x80;
    call.loadStart = 0;
    call.loadCount = 1;
    LoadOperation load;
    load.type = 3;
    b.workload.loadOperations.assign(1, load);
    const std::string text = panelText(b.workload);
    EXPECT_THAT(text, HasSubstr("Dsdx: 4294966272 (-1.000000)"));
    EXPECT_THAT(text, HasSubstr("Dtdy: 512 (0.500000)"));
    // The builder takes whole pixels and the call holds quarters of a pixel, so 1 2 3 4 becomes 4
    // 8 12 16.
    EXPECT_THAT(text, HasSubstr("Rect: 4 8 12 16 (1.00 2.00 3.00 4.00)"));
    EXPECT_THAT(text, HasSubstr("Draw Attributes Changed"));
    EXPECT_THAT(text, HasSubstr("Combine\n"));
    EXPECT_THAT(text, Not(HasSubstr("OtherMode")));
    // A load of no known kind shows its type line with nothing after it, and no coordinates.
    EXPECT_THAT(text, HasSubstr("Type:"));
    EXPECT_THAT(text, Not(HasSubstr("Tile #")));
}

TEST_F(DrawCallPanel, TileCopyTilesHaveNoReplacementControls) {
    WorkloadBuilder b;
    b.addPair();
    b.addProjection(3);
    DrawCall& call = b.addRect(0, 0, 1, 1);
    call.tileStart = 0;
    call.tileCount = 2;
    DrawCallTile copy;
    copy.tileCopyUsed = 1;
    // The tile copy carries a hash as well, so having one is not what tells the two tiles apart.
    copy.textureHash = 77;
    DrawCallTile sampled;
    sampled.textureHash = 0x1234;
    b.workload.drawData.drawTiles = {copy, sampled};
    const std::string text = panelText(b.workload);
    EXPECT_THAT(text, HasSubstr("Texture tile #0:"));
    EXPECT_THAT(text, HasSubstr("Texture tile #1:"));
    // Only the sampled tile has a hash line; without a texture cache no panel is drawn at all.
    EXPECT_THAT(text, Not(HasSubstr("Tile Copy ID")));
}

TEST_F(DrawCallPanel, CallsWhoseRangesRunPastTheListsShowOnlyWhatExists) {
    WorkloadBuilder b;
    b.addPair();
    b.addProjection(1);
    DrawCall& call = b.addCall();
    // The test adds no faces, loads or tiles, so the ranges set here point at entries that do not
    // exist.
    call.triangleCount = 1000;
    call.faceIndicesStart = 5;
    call.loadStart = 10;
    call.loadCount = 3;
    call.tileStart = 4;
    call.tileCount = 2;
    call.worldTransformStart = 900;
    call.worldTransformEnd = 901;
    const std::string text = panelText(b.workload);
    // The count comes from the call itself and is shown as it stands, while the entries it refers
    // to are left out.
    EXPECT_THAT(text, HasSubstr("Triangle count: 1000"));
    EXPECT_THAT(text, Not(HasSubstr("Load operation #")));
    EXPECT_THAT(text, Not(HasSubstr("Texture tile #")));
    EXPECT_THAT(text, Not(HasSubstr("INDEX")));
}

} // namespace
} // namespace blender_test
