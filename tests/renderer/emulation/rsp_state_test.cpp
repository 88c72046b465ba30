// The RSP's stacks, segment translation, matrix loads and element edits, modes and matrix groups.
#include <gtest/gtest.h>

#include <cmath>

#include "emulation/matrix_math.hpp"
#include "emulation_harness.hpp"
#include "rsp_reference.hpp"

namespace rsp_state_test {
namespace {

using harness::Bench;
using Tessera::Matrix4x4;
using Tessera::RSP;

// Parameter bits for loadFixedMatrix, combined by or. Without Projection the load goes to the
// model-view stack, and without Load the matrix is multiplied in.
constexpr uint8_t Projection = 0x1, Load = 0x2, Push = 0x4;

// Writes a float matrix as a guest fixed-point matrix at a physical address.
void storeMatrix(uint32_t address, const Matrix4x4& m) {
    // Values pass through s15.16, so only multiples of 1/65536 come back unchanged. The tests
    // compare loaded matrices for equality and therefore use numbers such as 0.25, 0.5 and 3.
    reference::FixedMatrix fixed;
    for (int k = 0; k < 16; k++) fixed[k] = reference::toFixed(m[k]);
    reference::writeMatrix(harness::guestMemory(), address, fixed);
}

Matrix4x4 diagonal(float a, float b, float c, float d) {
    Matrix4x4 m;
    m.m[0][0] = a, m.m[1][1] = b, m.m[2][2] = c, m.m[3][3] = d;
    return m;
}

// Segment 4 and the geometry mode stack are changed before the reset, so the checks on them show
// what reset restores and not just what construction set up.
TEST(RSPState, ResetGivesTheDocumentedDefaults) {
    Bench bench;
    RSP& rsp = bench.rsp();
    rsp.setSegment(4, 0x1234);
    rsp.pushGeometryMode();
    rsp.reset();
    EXPECT_EQ(rsp.modelViewStackSize, 1);
    EXPECT_EQ(rsp.projectionStackSize, 1);
    EXPECT_EQ(rsp.viewportStackSize, 1);
    EXPECT_EQ(rsp.geometryModeStackSize, 1);
    EXPECT_EQ(rsp.geometryModeTop(), 0x00800000u);
    EXPECT_EQ(rsp.otherModeTop().H, 0x00080CFFu);
    EXPECT_EQ(rsp.otherModeTop().L, 0u);
    EXPECT_EQ(rsp.segments[4], 0u);
    EXPECT_EQ(rsp.currentProjection, -1);
    EXPECT_EQ(rsp.clipRatios[0], 1);
    EXPECT_EQ(rsp.clipRatios[3], -1);
    // The flags differ after a reset: fog and look-at start out marked as changed, the lights do
    // not.
    EXPECT_TRUE(rsp.fogChanged);
    EXPECT_TRUE(rsp.lookAtChanged);
    EXPECT_FALSE(rsp.lightsChanged);
    EXPECT_EQ(rsp.viewportOriginSetting, 0x800);
    EXPECT_EQ(rsp.modelViewGroups.groups[0], Tessera::MatrixGroup());
    EXPECT_TRUE(Tessera::isIdentity(rsp.extendedMatrixAB));
    // The family constants survive a reset.
    EXPECT_EQ(rsp.cullBothMask, 0x3000u);
    EXPECT_EQ(rsp.pushFlag, 0x4u);
}

// Bits 24 to 27 pick the segment and the low 24 bits are added to its base. The aligned form then
// keeps bits 3 to 23 of the sum. With direct addressing on, an address with bit 31 set skips the
// segments: the plain form returns it unchanged and the aligned form drops just bit 31.
TEST(RSPState, SegmentTranslationFollowsTheAddressingMode) {
    struct Case {
        bool direct;
        uint32_t address;
        uint32_t unaligned;
        uint32_t aligned;
    };
    const Case cases[] = {
        {false, 0x02000107, 0x00100107, 0x00100100},   // segment 2 + offset, 8-byte aligned
        {false, 0x81000007, 0x00001007, 0x00001000},   // bit 31 is just segment 1 when direct addressing is off
        {true, 0x81000007, 0x81000007, 0x01000007},    // direct: 31 bits, low bits kept
        {true, 0x02000107, 0x00100107, 0x00100100},    // a segmented address is still segmented
        {false, 0x0FFFFFFF, 0x00FFFFFF + 0x100000, 0x000FFFF8},
    };
    for (const Case& c : cases) {
        Bench bench;
        bench.state.setRDRAMDirectAddressing(c.direct);
        // These are the segments the table's addresses select. The last one picks 15, whose sum
        // 0x010FFFFF passes 24 bits, so its aligned form wraps to 0x000FFFF8.
        bench.rsp().setSegment(2, 0x00100000);
        bench.rsp().setSegment(1, 0x1000);
        bench.rsp().setSegment(15, 0x100000);
        EXPECT_EQ(bench.rsp().segmentedToPhysical(c.address), c.unaligned) << std::hex << c.address;
        EXPECT_EQ(bench.rsp().segmentedToPhysicalAligned(c.address), c.aligned) << std::hex << c.address;
    }
}

// The element m[3][3] decides. With 0 or 1 the whole matrix stays in the projection part and the
// view part is the identity; with 0.5 the load splits the matrix and the view part is no longer
// the identity.
TEST(RSPState, ProjectionLoadsSplitOnlyAProjectiveW) {
    struct Case {
        float w;
        bool split;
    };
    for (const Case c : {Case{0.0f, false}, Case{1.0f, false}, Case{0.5f, true}}) {
        Bench bench;
        Matrix4x4 m = diagonal(2.0f, 3.0f, 1.0f, c.w);
        // The elements in the w column make w depend on z and x, so the outcome cannot rest on a
        // purely diagonal matrix.
        m.m[2][3] = -1.0f;
        m.m[0][3] = 0.25f;
        storeMatrix(0x1000, m);
        bench.rsp().loadFixedMatrix(0x1000, Projection | Load);
        const RSP& rsp = bench.rsp();
        EXPECT_EQ(Tessera::isIdentity(rsp.projectionViewStack[0]), !c.split) << c.w;
        // The combined entry holds the matrix as loaded, whether or not its parts were split.
        EXPECT_EQ(rsp.projectionStack[0], m) << c.w;
        // For a split the two parts are not checked by value, just that the view has stopped being
        // the identity.
        if (!c.split) {
            EXPECT_EQ(rsp.projectionProjStack[0], m);
        }
        EXPECT_TRUE(rsp.projectionChanged);
        EXPECT_TRUE(rsp.modelViewProjChanged);
        EXPECT_EQ(rsp.projectionPhysicalAddresses[0], 0x1000u);
    }
}

// A multiply by a translation belongs to the view part, one by a perspective matrix to the
// projection part. The identity gives the same product on either side, so its row checks that
// neither part is disturbed.
TEST(RSPState, ProjectionMultipliesGoToTheViewOrTheProjectionPart) {
    struct Case {
        const char* name;
        Matrix4x4 m;
        bool viewChanges;
    };
    Matrix4x4 translation = Tessera::translationMatrix(Tessera::Vector4{5.0f, 6.0f, 7.0f, 0.0f});
    // A zero in m[3][3] with -1 in m[2][3] gives w = -z, the mark of a perspective matrix.
    Matrix4x4 perspective = diagonal(1.0f, 1.0f, 1.0f, 0.0f);
    perspective.m[2][3] = -1.0f;
    const Case cases[] = {{"translation", translation, true}, {"perspective", perspective, false},
                          {"identity", Matrix4x4::identity(), false}};
    for (const Case& c : cases) {
        Bench bench;
        // This base has a w element of 1, so it loads without a split and the multiply starts from
        // an identity view.
        storeMatrix(0x1000, diagonal(2.0f, 2.0f, 2.0f, 1.0f));
        // A matrix record takes 64 bytes, so 0x1040 is the first address past the one at 0x1000.
        storeMatrix(0x1040, c.m);
        bench.rsp().loadFixedMatrix(0x1000, Projection | Load);
        const Matrix4x4 viewBefore = bench.rsp().projectionViewStack[0];
        const Matrix4x4 projBefore = bench.rsp().projectionProjStack[0];
        bench.rsp().loadFixedMatrix(0x1040, Projection);
        // The new matrix is the left operand, as vertices are row vectors and meet it before what
        // was loaded earlier.
        const Matrix4x4 expectedView = c.viewChanges ? Tessera::multiply(c.m, viewBefore) : viewBefore;
        const Matrix4x4 expectedProj = c.viewChanges ? projBefore : Tessera::multiply(c.m, projBefore);
        EXPECT_EQ(bench.rsp().projectionViewStack[0], expectedView) << c.name;
        EXPECT_EQ(bench.rsp().projectionProjStack[0], expectedProj) << c.name;
        // Whichever part took the matrix, the combined entry is the new matrix times the loaded
        // one.
        EXPECT_EQ(bench.rsp().projectionStack[0], Tessera::multiply(c.m, diagonal(2.0f, 2.0f, 2.0f, 1.0f))) << c.name;
    }
}

TEST(RSPState, ModelViewPushesStopAtThirtyTwoEntries) {
    Bench bench;
    RSP& rsp = bench.rsp();
    storeMatrix(0x1000, diagonal(2.0f, 2.0f, 2.0f, 1.0f));
    storeMatrix(0x1040, diagonal(3.0f, 3.0f, 3.0f, 1.0f));
    // Forty pushes are more than the stack holds; the size has to stop at ModelViewDepth.
    for (int k = 0; k < 40; k++) rsp.loadFixedMatrix(0x1000, Push | Load);
    EXPECT_EQ(rsp.modelViewStackSize, RSP::ModelViewDepth);
    // At the limit a push-and-load replaces the top; nothing past the stack is written.
    rsp.modelViewSegmentedAddresses[0] = 0xAAAA;
    // The marker in entry 0 must outlive this load, whose address belongs in the last entry. A
    // different matrix is used so that replacing the top can be told from ignoring the command.
    rsp.loadFixedMatrix(0x1040, Push | Load);
    EXPECT_EQ(rsp.modelViewStackSize, RSP::ModelViewDepth);
    EXPECT_EQ(rsp.modelViewStack[RSP::ModelViewDepth - 1], diagonal(3.0f, 3.0f, 3.0f, 1.0f));
    // The entry below the top still has the older matrix, so the load did not shift the stack.
    EXPECT_EQ(rsp.modelViewStack[RSP::ModelViewDepth - 2], diagonal(2.0f, 2.0f, 2.0f, 1.0f));
    EXPECT_EQ(rsp.modelViewSegmentedAddresses[0], 0xAAAAu);
    EXPECT_EQ(rsp.modelViewSegmentedAddresses[RSP::ModelViewDepth - 1], 0x1040u);

    // A pop count larger than the stack leaves one entry, so there is still a top to read.
    rsp.popModelView(100);
    EXPECT_EQ(rsp.modelViewStackSize, 1);
    EXPECT_TRUE(rsp.modelViewProjChanged);
}

// The lambdas capture nothing and so convert to plain function pointers, which lets one loop drive
// stacks with different method names. A new stack needs just another row.
TEST(RSPState, StackLimitsHoldAtBothEnds) {
    struct Case {
        const char* name;
        void (*push)(RSP&);
        void (*pop)(RSP&);
        int32_t (*size)(const RSP&);
        int32_t depth;
    };
    const Case cases[] = {
        {"projection", [](RSP& r) { r.pushProjection(); }, [](RSP& r) { r.popProjection(); },
         [](const RSP& r) { return r.projectionStackSize; }, RSP::ProjectionDepth},
        {"viewport", [](RSP& r) { r.pushViewport(); }, [](RSP& r) { r.popViewport(); },
         [](const RSP& r) { return r.viewportStackSize; }, RSP::ViewportDepth},
        {"geometry mode", [](RSP& r) { r.pushGeometryMode(); }, [](RSP& r) { r.popGeometryMode(); },
         [](const RSP& r) { return r.geometryModeStackSize; }, RSP::ModeDepth},
        {"other mode", [](RSP& r) { r.pushOtherMode(); }, [](RSP& r) { r.popOtherMode(); },
         [](const RSP& r) { return r.otherModeStackSize; }, RSP::ModeDepth},
        {"matrix groups", [](RSP& r) { r.setMatrixGroup(1, true, false, {}, false, false); },
         [](RSP& r) { r.popMatrixGroups(1, false); }, [](const RSP& r) { return r.modelViewGroups.size; },
         Tessera::MatrixGroupStack::Depth},
    };
    for (const Case& c : cases) {
        Bench bench;
        // A stack starts with one entry, so depth - 1 pushes fill it and the last six go beyond
        // the limit. The pops below likewise try six more than there are entries to remove.
        for (int k = 0; k < c.depth + 5; k++) c.push(bench.rsp());
        EXPECT_EQ(c.size(bench.rsp()), c.depth) << c.name;
        for (int k = 0; k < c.depth + 5; k++) c.pop(bench.rsp());
        EXPECT_EQ(c.size(bench.rsp()), 1) << c.name;
    }
}

// The offset is a signed 16-bit byte offset: the model-view top starts at -128, the projection at
// -64 and the combined matrix at 0. Each takes 64 bytes, integer halves first and fraction halves
// from byte 32, with 8 bytes to a row.
TEST(RSPState, MatrixElementEditsReachTheRightMatrixHalf) {
    struct Case {
        uint16_t offset;
        int target; // 0 model-view top, 1 projection top, 2 combined, -1 none
        int row, column;
        bool fraction;
    };
    // Tracing 0xFFE8: -24 is byte 40 of the projection, which is 32 + 8, so the fraction half at
    // row 1, column 0. 0x001C is byte 28 of the combined matrix, 3 * 8 + 4, so the integer half at
    // row 3, column 2.
    const Case cases[] = {
        {0xFFC0, 1, 0, 0, false}, // -64: the projection's integer words
        {0x0020, 2, 0, 0, true},  // the combined matrix's fractions
        {0x0040, -1, 0, 0, false},
        {0xFF80, 0, 0, 0, false}, // -128: the model-view top
        {0x001C, 2, 3, 2, false},
        {0xFFE8, 1, 1, 0, true},  // -24: projection fraction word of row 1
        {0x0006, -1, 0, 0, false}, // not on a word: would reach a fifth column
        {0x0002, -1, 0, 0, false},
    };
    for (const Case& c : cases) {
        Bench bench;
        RSP& rsp = bench.rsp();
        // 1.5 is 0x00018000, with both halves nonzero, so replacing one half while losing the
        // other would show.
        for (Matrix4x4* m : {&rsp.modelViewTop(), &rsp.projectionStack[0], &rsp.modelViewProj}) *m = diagonal(1.5f, 1.5f, 1.5f, 1.5f);
        const Matrix4x4 before = diagonal(1.5f, 1.5f, 1.5f, 1.5f);
        // Cleared by hand so that the check at the end sees the effect of this edit alone.
        rsp.projectionChanged = false;
        // One word carries two neighbouring elements: the high half, 7, goes to the addressed
        // column and the low half, 3, to the next.
        rsp.insertMatrixElement(c.offset, 0x00070003);
        Matrix4x4* targets[] = {&rsp.modelViewTop(), &rsp.projectionStack[0], &rsp.modelViewProj};
        for (int t = 0; t < 3; t++) {
            if (t != c.target) {
                EXPECT_EQ(*targets[t], before) << std::hex << c.offset << " touched " << t;
                continue;
            }
            Matrix4x4 expected = before;
            // Replaces one 16-bit half of an element and keeps the other. On 1.5 an integer edit
            // with 7 gives 0x00078000, or 7.5, and a fraction edit with 7 gives 0x00010007, just
            // above 1.
            auto half = [&](int column, uint16_t value) {
                const int32_t bits = int32_t(std::lround(double(expected.m[c.row][column]) * 65536.0));
                const uint32_t combined = c.fraction ? ((uint32_t(bits) & 0xFFFF0000u) | value) : ((uint32_t(value) << 16) | (uint32_t(bits) & 0xFFFF));
                expected.m[c.row][column] = float(int32_t(combined)) / 65536.0f;
            };
            half(c.column, 7);
            half(c.column + 1, 3);
            EXPECT_EQ(*targets[t], expected) << std::hex << c.offset;
        }
        // An edit of the combined matrix marks it as forced; edits of its two factors, and
        // rejected offsets, must not.
        EXPECT_EQ(rsp.modelViewProjForced, c.target == 2) << std::hex << c.offset;
        EXPECT_EQ(rsp.projectionChanged, c.target == 1) << std::hex << c.offset;
    }
}

TEST(RSPState, ReadsOutsideGuestMemorySkipTheCommand) {
    Bench bench;
    RSP& rsp = bench.rsp();
    // Direct addressing takes the low 31 bits as they stand, so the end of the window can be named
    // without setting up a segment.
    bench.state.setRDRAMDirectAddressing(true);
    // Only 32 bytes are left here, half of a 64-byte matrix.
    const uint32_t nearEnd = 0x80000000u | (Tessera::RDRAMWindowSize - 0x20);
    rsp.loadFixedMatrix(nearEnd, Push | Load);
    // The stack size shows that the command is refused before the push, not between the push and
    // the load.
    EXPECT_EQ(rsp.modelViewStackSize, 1);
    EXPECT_FALSE(rsp.modelViewProjChanged);
    rsp.loadForcedMatrix(nearEnd);
    EXPECT_FALSE(rsp.modelViewProjForced);
    // A viewport record takes 16 bytes and 8 are left. The light below is in the same position.
    rsp.setViewport(0x80000000u | (Tessera::RDRAMWindowSize - 8));
    EXPECT_FALSE(rsp.viewportChanged);
    rsp.setLight(0, 0x80000000u | (Tessera::RDRAMWindowSize - 8));
    EXPECT_FALSE(rsp.lightsChanged);
    // Two 16-byte vertices are asked for with room for one. The whole command is skipped, so the
    // vertex that would fit is not loaded either.
    rsp.setVertices(0x80000000u | (Tessera::RDRAMWindowSize - 16), 2, 0);
    EXPECT_TRUE(bench.drawData().worldIndices.empty());
    // Beyond the window altogether.
    rsp.setVertices(0xFFFFFFF0u, 1, 0);
    EXPECT_TRUE(bench.drawData().worldIndices.empty());
    // The last record that fits is read.
    rsp.setVertices(0x80000000u | (Tessera::RDRAMWindowSize - 16), 1, 0);
    EXPECT_EQ(bench.drawData().worldIndices.size(), 1u);
}

TEST(RSPState, OtherModeFieldsReplaceOnlyTheirBits) {
    struct Case {
        uint32_t length, shift, data;
        uint32_t expectedL;
    };
    // The field is cleared with a mask of `length` ones moved up by `shift`, then the data is
    // or-ed in. For length 2 and shift 4 the mask is 0x30: 0xFFFFFFFF becomes 0xFFFFFFCF, and
    // or-ing 0x10 gives 0xFFFFFFDF.
    const Case cases[] = {
        {2, 4, 0x10, 0xFFFFFFDF},       // bits 4-5 only
        {1, 31, 0, 0x7FFFFFFF},
        {32, 0, 0x1234, 0x1234},        // the whole word
        {2, 32, 0x1, 0xFFFFFFFF},       // a mask beyond the word clears nothing
        {8, 28, 0x0, 0x0FFFFFFF},       // the part of the mask inside the word
    };
    for (const Case& c : cases) {
        Bench bench;
        // L starts with its bits set so that whatever the mask clears becomes visible.
        bench.rsp().setOtherMode(0x00080CFF, 0xFFFFFFFF);
        bench.rsp().setOtherModeL(c.length, c.shift, c.data);
        EXPECT_EQ(bench.rsp().otherModeTop().L, c.expectedL) << c.length << " " << c.shift;
        // The RDP's copy has to follow the top of the stack at once, with H left as it was.
        EXPECT_EQ(bench.state.rdp->otherMode.L, c.expectedL);
        EXPECT_EQ(bench.state.rdp->otherMode.H, 0x00080CFFu);
    }
    Bench bench;
    // The mask is 0x00F00000, which is clear in the default 0x00080CFF, so the data simply joins
    // it.
    bench.rsp().setOtherModeH(4, 20, 0x00300000);
    EXPECT_EQ(bench.rsp().otherModeTop().H, 0x00380CFFu);
}

// The pop has to hand the restored mode to the RDP as well; otherwise the RDP would keep 0x33 and
// 0x44 while the stack's top says 0x11 and 0x22.
TEST(RSPState, PoppedOtherModeReachesTheRDP) {
    Bench bench;
    RSP& rsp = bench.rsp();
    rsp.setOtherMode(0x11, 0x22);
    rsp.pushOtherMode();
    rsp.setOtherMode(0x33, 0x44);
    EXPECT_EQ(bench.state.rdp->otherMode.H, 0x33u);
    rsp.popOtherMode();
    EXPECT_EQ(bench.state.rdp->otherMode.H, 0x11u);
    EXPECT_EQ(bench.state.rdp->otherMode.L, 0x22u);
}

TEST(RSPState, GeometryModeSettersMarkTheAttribute) {
    Bench bench;
    RSP& rsp = bench.rsp();
    const uint32_t mark = 1u << uint32_t(Tessera::DrawAttribute::GeometryMode);
    rsp.setGeometryMode(0x4);
    // The first argument is a mask of bits to keep and the second the bits to set: 0x00800004 kept
    // whole, with 0x00020000 added, gives 0x00820004.
    rsp.modifyGeometryMode(0xFFFFFFFF, 0x00020000);
    EXPECT_EQ(rsp.geometryModeTop(), 0x00820004u);
    rsp.clearGeometryMode(0x4);
    EXPECT_EQ(rsp.geometryModeTop(), 0x00820000u);
    // Cleared so that the mask shows what the push and the pops do, without the marks of the
    // setters above.
    bench.state.drawAttributeChanges.clear();
    // A push copies the top, so the current mode stays the same and nothing needs marking.
    rsp.pushGeometryMode();
    EXPECT_EQ(bench.state.drawAttributeChanges.mask, 0u);
    rsp.popGeometryMode();
    EXPECT_EQ(bench.state.drawAttributeChanges.mask, mark);
    bench.state.drawAttributeChanges.clear();
    // The stack is back at one entry, so this pop changes nothing and must not mark the attribute.
    rsp.popGeometryMode();
    EXPECT_EQ(bench.state.drawAttributeChanges.mask, 0u);
}

// The three addresses are not multiples of 8. Going through the aligned translation would turn
// 0x104, 0x204 and 0x302 into 0x100, 0x200 and 0x300.
TEST(RSPState, ImageSettersTranslateWithoutTheAlignmentMask) {
    Bench bench;
    bench.rsp().setSegment(1, 0x00100000);
    bench.rsp().setColorImage(0, 2, 320, 0x01000104);
    EXPECT_EQ(bench.state.rdp->colorImage.address, 0x00100104u);
    EXPECT_EQ(bench.state.rdp->colorImage.width, 320);
    bench.rsp().setDepthImage(0x01000204);
    EXPECT_EQ(bench.state.rdp->depthImage.address, 0x00100204u);
    bench.rsp().setTextureImage(2, 1, 16, 0x01000302);
    EXPECT_EQ(bench.state.rdp->textureImage.address, 0x00100302u);
}

TEST(RSPState, MatrixGroupPushOnAFullStackOverwritesTheTop) {
    Bench bench;
    RSP& rsp = bench.rsp();
    // With one entry present, the first 255 pushes fill the 256 places with ids 0 to 254 in
    // entries 1 to 255. The remaining 45 overwrite the last entry, which ends with 299.
    for (uint32_t k = 0; k < 300; k++) rsp.setMatrixGroup(k, true, true, {}, false, false);
    EXPECT_EQ(rsp.projectionGroups.size, 256);
    EXPECT_EQ(rsp.projectionGroups.top().id, 299u);
    // Stops at id 253 in entry 254, since entry 255 is the top that was overwritten.
    for (uint32_t k = 0; k < 254; k++) EXPECT_EQ(rsp.projectionGroups.groups[k + 1].id, k);
    EXPECT_TRUE(rsp.projectionGroups.changed);
    EXPECT_EQ(rsp.modelViewGroups.size, 1);
}

// With the last two arguments true, the first argument of setMatrixGroup names the address a
// matrix was loaded from, not a group id, and the call edits the group already recorded for that
// transform.
TEST(RSPState, MatrixGroupEditsChangeOnlyEditableGroupsOfTheCurrentWorkload) {
    Bench bench;
    RSP& rsp = bench.rsp();
    storeMatrix(0x2000, Matrix4x4::identity());
    storeMatrix(0x3000, Matrix4x4::identity());
    harness::storeHalf(0x4000, 0); // one vertex at the origin
    RSP::MatrixGroupValues editable = {};
    editable.mode = 1;
    editable.position = 2;
    editable.editable = 1;
    rsp.setMatrixGroup(0x77, false, false, editable, false, false);
    // The group is set before the load and a vertex follows it, so that the transform is recorded
    // in the workload under that group. The second group repeats the order.
    rsp.loadFixedMatrix(0x2000, Load);
    rsp.setVertices(0x4000, 1, 0);
    rsp.setMatrixGroup(0x88, true, false, {}, false, false); // not editable
    rsp.loadFixedMatrix(0x3000, Load);
    rsp.setVertices(0x4000, 1, 1);

    Tessera::DrawData& d = bench.drawData();
    // Entries 1 and 2 belong to the two loads; an entry 0 comes before them.
    ASSERT_EQ(d.worldTransforms.size(), 3u);
    RSP::MatrixGroupValues edit = {};
    // Mode and position differ from the first group's 1 and 2, so an applied edit can be seen.
    edit.mode = 0;
    edit.position = 1;
    edit.editable = 1;
    rsp.setMatrixGroup(0x2000, false, false, edit, true, true);
    rsp.setMatrixGroup(0x3000, false, false, edit, true, true);
    const Tessera::TransformGroup& first = d.transformGroups[d.worldTransformGroups[1]];
    const Tessera::TransformGroup& second = d.transformGroups[d.worldTransformGroups[2]];
    // The edit changes the group's settings but not its id: it stays 0x77 and does not become the
    // address.
    EXPECT_EQ(first.id, 0x77u);
    EXPECT_EQ(first.pos, 1);
    EXPECT_EQ(first.decompose, 0);
    EXPECT_EQ(second.id, 0x88u);
    // Still the 0 from its empty values; the refused edit would have made it 1.
    EXPECT_EQ(second.pos, 0);
    EXPECT_EQ(second.edit, 0);
    // The stacks themselves are left alone.
    EXPECT_EQ(rsp.modelViewGroups.top().id, 0x88u);
}

} // namespace
} // namespace rsp_state_test
