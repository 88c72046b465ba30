// The families' command tables and the decoding of their handlers: where each family puts which
// command, its constants and callbacks, triangle indices in every packing, and the move, matrix,
// vertex, other-mode and list commands with their edge cases.
#include <gtest/gtest.h>

#include <string>

#include "emulation/rdp_commands.hpp"
#include "family_bench.hpp"

namespace gbi_families_test {
namespace {

using harness::FamilyBench;
using harness::ListAt;
using Tessera::GBI;
using Tessera::GBICommandHandler;
using Tessera::GBIConstant;
using Tessera::GBIUCode;
namespace RDPCommands = Tessera::RDPCommands;

// The family's setup has to run second: it overwrites slots that the RDP commands filled, such as
// 0xE4 in S2DEX2, and the later write wins.
GBI table(void (*setup)(GBI*)) {
    GBI gbi;
    RDPCommands::setupGBI(&gbi, true);
    setup(&gbi);
    return gbi;
}

// The same id is looked up at two places, for example 0x3F in a raw list and 0xC0 + 0x3F = 0xFF in
// a display list. Most handlers checked here serve both forms, but the texture rectangles have one
// for each.
TEST(GBIFamilies, RDPCommandsSitAtTheirIdInRawListsAndAtC0PlusIdInDisplayLists) {
    GBI list, raw;
    RDPCommands::setupGBI(&list, true);
    RDPCommands::setupGBI(&raw, false);
    EXPECT_EQ(list.handlers[0xFF], GBICommandHandler(RDPCommands::setColorImage));
    EXPECT_EQ(raw.handlers[0x3F], GBICommandHandler(RDPCommands::setColorImage));
    EXPECT_EQ(list.handlers[0xE9], GBICommandHandler(RDPCommands::fullSync));
    EXPECT_EQ(raw.handlers[0x29], GBICommandHandler(RDPCommands::fullSync));
    EXPECT_EQ(list.handlers[0xE4], GBICommandHandler(RDPCommands::texRect));
    EXPECT_EQ(raw.handlers[0x24], GBICommandHandler(RDPCommands::texRectRaw));
    EXPECT_EQ(list.handlers[0xE5], GBICommandHandler(RDPCommands::texRectFlip));
    EXPECT_EQ(raw.handlers[0x25], GBICommandHandler(RDPCommands::texRectFlipRaw));
    // Ids 0x08 to 0x0F are the eight triangle commands. They exist only in raw lists; the matching
    // display list slots 0xC8 to 0xCF must stay empty for the families.
    for (uint32_t id = 0x08; id <= 0x0F; id++) {
        EXPECT_EQ(raw.handlers[id], GBICommandHandler(RDPCommands::triangle)) << id;
        EXPECT_EQ(list.handlers[0xC0 | id], nullptr) << id;
    }
    // The no-op is the exception to the offset: it sits at slot 0 in both tables and 0xC0 stays
    // empty.
    EXPECT_EQ(list.handlers[0x00], GBICommandHandler(RDPCommands::noOp));
    EXPECT_EQ(raw.handlers[0x00], GBICommandHandler(RDPCommands::noOp));
    EXPECT_EQ(list.handlers[0xC0], nullptr);
    EXPECT_EQ(list.handlers[0xF1], nullptr); // id 0x31 has no command
}

TEST(GBIFamilies, EveryFamilyTableLeavesTheRDPTrianglesOut) {
    for (auto setup : {Tessera::F3D::setup, Tessera::F3DTri4::setup, Tessera::F3DColorIndex::setup, Tessera::F3DIndex5::setup,
                       Tessera::F3DEX::setup, Tessera::F3DEX2::setup, Tessera::F3DZEX2::setup, Tessera::S2DEX::setup,
                       Tessera::S2DEX2::setup, Tessera::L3DEX2::setup}) {
        const GBI gbi = table(setup);
        EXPECT_EQ(gbi.handlers[0xC8], nullptr);
        // The full sync slot shows that the RDP commands are still in the table, so the empty 0xC8
        // is not the result of a setup that cleared everything.
        EXPECT_NE(gbi.handlers[0xE9], nullptr);
    }
}

TEST(GBIFamilies, SlotsThatDifferBetweenFamilies) {
    const GBI f3d = table(Tessera::F3D::setup);
    const GBI tri4 = table(Tessera::F3DTri4::setup);
    const GBI index5 = table(Tessera::F3DIndex5::setup);
    const GBI f3dex = table(Tessera::F3DEX::setup);
    const GBI f3dex2 = table(Tessera::F3DEX2::setup);
    const GBI zex2 = table(Tessera::F3DZEX2::setup);
    const GBI l3dex2 = table(Tessera::L3DEX2::setup);
    const GBI s2dex2 = table(Tessera::S2DEX2::setup);

    // The same opcode pops a matrix in one family and moves a word in another, so a list decoded
    // with the wrong table does not fail but does something else.
    EXPECT_EQ(f3d.handlers[0xBD], GBICommandHandler(Tessera::F3D::popMatrix));
    EXPECT_EQ(tri4.handlers[0xBD], GBICommandHandler(Tessera::F3D::moveWord));
    EXPECT_EQ(tri4.handlers[0xB1], GBICommandHandler(Tessera::F3D::triangle4));
    EXPECT_EQ(f3d.handlers[0x00], GBICommandHandler(Tessera::ExtendedGBI::entry));
    EXPECT_EQ(f3d.handlers[0xC0], GBICommandHandler(RDPCommands::noOp));

    // Both half-word commands lie one slot lower than in F3D, which has them at 0xB3 and 0xB4. The
    // old upper slot must be empty.
    EXPECT_EQ(index5.handlers[0xB2], GBICommandHandler(Tessera::F3D::rdpHalf2));
    EXPECT_EQ(index5.handlers[0xB3], GBICommandHandler(Tessera::F3D::rdpHalf1));
    EXPECT_EQ(index5.handlers[0xB4], nullptr);

    EXPECT_EQ(f3dex.handlers[0xB0], GBICommandHandler(Tessera::F3DEX::branchZ));
    // F3DEX resets the same way when it is loaded in the middle of a list as when a task starts,
    // while F3D has nothing to run on a load.
    EXPECT_EQ(f3dex.loadCallback, f3dex.taskStartCallback);
    EXPECT_EQ(f3d.loadCallback, nullptr);

    // The extended entry needs a slot the family does not use. F3D gives it opcode 0, but F3DEX2
    // has its no-op there, so the entry moves to 0xE0.
    EXPECT_EQ(f3dex2.handlers[0x00], GBICommandHandler(RDPCommands::noOp));
    EXPECT_EQ(f3dex2.handlers[0xE0], GBICommandHandler(Tessera::ExtendedGBI::entry));
    EXPECT_EQ(f3dex2.handlers[0xC0], nullptr);
    EXPECT_EQ(f3dex2.handlers[0xEF], GBICommandHandler(Tessera::F3DEX2::setOtherMode));
    // F3DZEX2 differs from F3DEX2 only in its branch.
    for (uint32_t opcode = 0; opcode < 256; opcode++) {
        // Slot 0x04 holds the branch and is checked by name. Slot 0x08 is compared for neither
        // table, and L3DEX2 is not compared at 0x04, so the loop leaves those slots open.
        if (opcode == 0x04) {
            EXPECT_EQ(zex2.handlers[opcode], GBICommandHandler(Tessera::F3DZEX2::branchW));
            EXPECT_EQ(f3dex2.handlers[opcode], GBICommandHandler(Tessera::F3DEX::branchZ));
        } else if (opcode != 0x08) {
            EXPECT_EQ(zex2.handlers[opcode], f3dex2.handlers[opcode]) << opcode;
            EXPECT_EQ(l3dex2.handlers[opcode], f3dex2.handlers[opcode]) << opcode;
        }
    }
    // Replaces the handler that the RDP setup had put in this slot.
    EXPECT_EQ(s2dex2.handlers[0xE4], GBICommandHandler(Tessera::S2DEX2::textureRectangle));
    EXPECT_EQ(s2dex2.handlers[0x05], s2dex2.handlers[0x08]);
}

// The families fall into two groups. From the first to the second the projection and push bits
// trade places (1 and 4), and the geometry bits move as well. In both, the cull-both value
// contains the cull-front bit.
TEST(GBIFamilies, ConstantMapsPerFamily) {
    struct Case {
        void (*setup)(GBI*);
        uint32_t projection, push, smooth, cullFront, cullBoth;
    };
    const Case cases[] = {
        {Tessera::F3D::setup, 0x1, 0x4, 0x200, 0x1000, 0x3000},       {Tessera::F3DEX::setup, 0x1, 0x4, 0x200, 0x1000, 0x3000},
        {Tessera::S2DEX::setup, 0x1, 0x4, 0x200, 0x1000, 0x3000},     {Tessera::F3DEX2::setup, 0x4, 0x1, 0x200000, 0x200, 0x600},
        {Tessera::S2DEX2::setup, 0x4, 0x1, 0x200000, 0x200, 0x600},   {Tessera::F3DZEX2::setup, 0x4, 0x1, 0x200000, 0x200, 0x600},
    };
    for (const Case& c : cases) {
        const GBI gbi = table(c.setup);
        EXPECT_EQ(gbi.constants.get(GBIConstant::MatrixProjection), c.projection);
        EXPECT_EQ(gbi.constants.get(GBIConstant::MatrixPush), c.push);
        EXPECT_EQ(gbi.constants.get(GBIConstant::GeometrySmoothShading), c.smooth);
        EXPECT_EQ(gbi.constants.get(GBIConstant::GeometryCullFront), c.cullFront);
        EXPECT_EQ(gbi.constants.get(GBIConstant::GeometryCullBoth), c.cullBoth);
        // The load bit is the one matrix constant here that is the same for every family.
        EXPECT_EQ(gbi.constants.get(GBIConstant::MatrixLoad), 0x2u);
    }
}

TEST(GBIFamilies, SegmentedImageCommandsTranslateOnlyInDisplayLists) {
    FamilyBench bench(Tessera::F3D::setup);
    bench.rsp().setSegment(5, 0x140000);
    // The top byte of the address names segment 5 and the rest is an offset: 0x140000 + 0x400 =
    // 0x140400. In the first word the low bits hold the width minus one (0x13F + 1 = 320), and
    // bits 19 and 20 hold the siz of 2.
    bench.run(0xFF10013F, 0x05000400);
    EXPECT_EQ(bench.rdp().colorImage.address, 0x140400u);
    EXPECT_EQ(bench.rdp().colorImage.width, 320u);
    EXPECT_EQ(bench.rdp().colorImage.siz, 2u);
    bench.run(0xFD10001F, 0x05000800);
    EXPECT_EQ(bench.rdp().textureImage.address, 0x140800u);
    // The raw command takes the address as it is.
    Tessera::DisplayListCommand raw{0x3F10013F, 0x00180000};
    Tessera::DisplayListCommand* cursor = &raw;
    // Called directly instead of through the bench's table, which has the display list layout. It
    // is the same function as before, now given a command with the raw opcode 0x3F.
    RDPCommands::setColorImage(&bench.state, &cursor);
    EXPECT_EQ(bench.rdp().colorImage.address, 0x180000u);
}

// Each family scales vertex numbers in its own way: F3D bytes are divided by 10, index-5 bytes by
// 5 and F3DEX bytes by 2. In the first row 0x1E, 0x23 and 0x28 are 30, 35 and 40, which give 3, 3
// and 4; the remainder is dropped and the degenerate triangle is kept.
TEST(GBIFamilies, TriangleIndicesInEveryPacking) {
    struct Case {
        const char* name;
        void (*setup)(GBI*);
        uint32_t w0, w1;
        std::vector<uint32_t> faces;
    };
    // One doubled vertex number per byte, 0x02040608. A quad turns into the triangles (1, 2, 3)
    // and (1, 3, 4), which share its first and third corners.
    const uint32_t exQuad = (1u << 25) | (2u << 17) | (3u << 9) | (4u << 1);
    // For four triangles, each byte of w1 from the lowest up holds two vertices, low nibble first,
    // and the matching nibble of w0 holds the third. Decoding ends once the rest of w1 is zero:
    // 0x21000000 still yields three triangles from zero bytes before (1, 2, 4), while w1 = 0
    // yields none whatever w0 holds.
    const Case cases[] = {
        {"F3D one triangle: byte / 10, 0x23 also vertex 3", Tessera::F3D::setup, 0xBF000000, 0x001E2328, {3, 3, 4}},
        {"F3D quad", Tessera::F3D::setup, 0xB5000000, 0x0A141E28, {1, 2, 3, 1, 3, 4}},
        {"four triangles stop at w1's top byte", Tessera::F3DTri4::setup, 0xB1000003, 0x00000021, {1, 2, 3}},
        {"four triangles with zero bytes", Tessera::F3DTri4::setup, 0xB1004321, 0x21000000, {0, 0, 1, 0, 0, 2, 0, 0, 3, 1, 2, 4}},
        {"four triangles of nothing", Tessera::F3DColorIndex::setup, 0xB1004321, 0, {}},
        {"index-5 one triangle", Tessera::F3DIndex5::setup, 0xBF000000, 0x00050A0F, {1, 2, 3}},
        {"index-5 two triangles", Tessera::F3DIndex5::setup, 0xB1050A0F, 0x00141914, {1, 2, 3, 4, 5, 4}},
        {"index-5 quad", Tessera::F3DIndex5::setup, 0xB5000000, 0x050A0F14, {1, 2, 3, 1, 3, 4}},
        {"F3DEX one triangle", Tessera::F3DEX::setup, 0xBF000000, 0x00020406, {1, 2, 3}},
        {"F3DEX two triangles", Tessera::F3DEX::setup, 0xB1020406, 0x00080A0C, {1, 2, 3, 4, 5, 6}},
        {"F3DEX quad", Tessera::F3DEX::setup, 0xB5000000, exQuad, {1, 2, 3, 1, 3, 4}},
        {"F3DEX2 one triangle", Tessera::F3DEX2::setup, 0x05020406, 0, {1, 2, 3}},
        {"F3DEX2 two triangles", Tessera::F3DEX2::setup, 0x06020406, 0x00080A0C, {1, 2, 3, 4, 5, 6}},
        {"F3DEX2 quad is two triangles", Tessera::F3DEX2::setup, 0x07020406, 0x00080A0C, {1, 2, 3, 4, 5, 6}},
    };
    for (const Case& c : cases) {
        FamilyBench bench(c.setup);
        // The slots must hold vertices before a triangle can name them. The rows reach no further
        // than slot 6.
        bench.fillSlots(16);
        bench.run(c.w0, c.w1);
        EXPECT_EQ(bench.faces(), c.faces) << c.name;
    }
}

TEST(GBIFamilies, MoveMemoryOfAForcedMatrixSkipsThreeCommands) {
    FamilyBench bench(Tessera::F3D::setup);
    // run returns how many further commands the handler stepped over. Index 0x9E starts a matrix
    // sent as four commands, and the first does the work of all; index 0x80 is an ordinary move
    // that skips nothing.
    EXPECT_EQ(bench.run(0x039E0040, 0x00310000), 3);
    EXPECT_EQ(bench.run(0x03800010, 0x00310000), 0);
}

// The second byte of opcode 0x06 decides: 0 remembers the caller, 1 does not. In F3D, 0xB3 sets
// half-word 2 and 0xB4 half-word 1, so the two values show which lists ran.
TEST(GBIFamilies, CallsReturnAndBranchesDoNot) {
    for (const bool branch : {false, true}) {
        FamilyBench bench(Tessera::F3D::setup);
        // The callee sets half-word 2 and ends; the caller then sets half-word 1.
        FamilyBench::write({{0xB3000000, 0x2222}, {0xB8000000, 0}}, 0x310000);
        bench.list({{branch ? 0x06010000u : 0x06000000u, 0x00310000}, {0xB4000000, 0x1111}, {0xB8000000, 0}});
        EXPECT_EQ(bench.state.rdpHalf2, 0x2222u) << branch;
        // After a branch the callee's end command finds no caller to go back to and ends
        // everything, so half-word 1 keeps its initial zero.
        EXPECT_EQ(bench.state.rdpHalf1, branch ? 0u : 0x1111u) << branch;
    }
}

// The list has no end command, so the depth limit is the only thing that can stop it.
TEST(GBIFamilies, ACallPastTheStackDepthEndsTheList) {
    FamilyBench bench(Tessera::F3D::setup);
    // A list that calls itself: the calls stop at the stack's depth instead of growing it.
    bench.list({{0xB4000000, 0x1}, {0x06000000, ListAt}});
    // The stack is still full afterwards: the refused call ends the run at once and does not
    // unwind the callers.
    EXPECT_EQ(bench.state.displayListStack.size(), Tessera::EmulationState::DisplayListStackDepth);
}

// In an F3D move word the low byte of w0 selects the target, the 16 bits above it are the offset,
// and w1 is the value.
TEST(GBIFamilies, F3DMoveWords) {
    FamilyBench bench(Tessera::F3D::setup);
    Tessera::RSP& rsp = bench.rsp();
    // The value counts 32-byte records including the ambient light, with the top bit set as a
    // marker: 0x40 / 32 - 1 = 1 light.
    bench.run(0xBC000002, 0x80000040);
    EXPECT_EQ(rsp.lightCount, 1);
    // Segments are four bytes apart, so offset 4 is segment 1.
    bench.run(0xBC000406, 0x00123456);
    EXPECT_EQ(rsp.segments[1], 0x00123456u);
    // Clip ratios: offsets 4, 12, 20 and 28 are the four entries; others are not written.
    const int16_t before[4] = {rsp.clipRatios[0], rsp.clipRatios[1], rsp.clipRatios[2], rsp.clipRatios[3]};
    // Offset 0x14 is 20, the third entry, and the low half-word is read as signed: 0xFFFE is -2.
    bench.run(0xBC001404, 0x0000FFFE);
    EXPECT_EQ(rsp.clipRatios[2], -2);
    // Offset 0x24 is 36, the next step after 28, and would be a fifth entry. It must be dropped,
    // not written past the array.
    bench.run(0xBC002404, 0x00000007);
    EXPECT_EQ(rsp.clipRatios[0], before[0]);
    EXPECT_EQ(rsp.clipRatios[1], before[1]);
    EXPECT_EQ(rsp.clipRatios[3], before[3]);
    // Light colours: offset >> 5 is the light; 256 and beyond name none.
    bench.run(0xBC00E00A, 0xAABBCC00);
    EXPECT_EQ(rsp.lights[7].words[0], 0xAABBCC00u);
    // Copied after light 7 was written, so the comparison below covers that value too.
    const Tessera::RSPLightRecord lights[8] = {rsp.lights[0], rsp.lights[1], rsp.lights[2], rsp.lights[3],
                                               rsp.lights[4], rsp.lights[5], rsp.lights[6], rsp.lights[7]};
    bench.run(0xBC01000A, 0x11111100);
    // The largest offset the field can hold, 0xFFFF >> 5 = 2047, tests the range check far outside
    // the array as well as just past its end.
    bench.run(0xBCFFFF0A, 0x11111100);
    for (int k = 0; k < 8; k++) EXPECT_EQ(rsp.lights[k].words[0], lights[k].words[0]) << k;
    // The multiplier is the upper half-word (0x0100 = 256) and the offset the lower one (0x0020 =
    // 32).
    bench.run(0xBC000008, 0x01000020);
    EXPECT_EQ(rsp.fogMultiplier, 256.0f);
    EXPECT_EQ(rsp.fogOffset, 32.0f);
}

// Here the target index is in bits 16 to 23 of a move word and the offset in the low 16 bits.
// Light records are 24 bytes apart instead of 32.
TEST(GBIFamilies, F3DEX2MoveWordsAndMoveMemory) {
    FamilyBench bench(Tessera::F3DEX2::setup, GBIUCode::F3DEX2);
    Tessera::RSP& rsp = bench.rsp();
    // 48 bytes / 24 = 2 lights; unlike in F3D, nothing is subtracted for the ambient one.
    bench.run(0xDB020000, 48);
    EXPECT_EQ(rsp.lightCount, 2);
    bench.run(0xDB060008, 0x00200000);
    EXPECT_EQ(rsp.segments[2], 0x00200000u);
    // Offset 0xA8 is 168, and 168 / 24 = 7, the last light. The 0xC0 below is 192 / 24 = 8, one
    // too far, and must change no light.
    bench.run(0xDB0A00A8, 0x12345600);
    EXPECT_EQ(rsp.lights[7].words[0], 0x12345600u);
    bench.run(0xDB0A00C0, 0x99999900);
    for (const auto& light : rsp.lights) EXPECT_NE(light.words[0], 0x99999900u);

    // Move memory 10: offsets in units of 8 bytes, truncated to a byte, 24 bytes per record.
    const uint32_t record = 0x320000;
    // A record holds its colour twice and then a direction of signed bytes, where 0x7F becomes
    // 1.0.
    harness::storeWord(record, 0x10203000);
    harness::storeWord(record + 4, 0x10203000);
    harness::storeWord(record + 8, 0x7F000000);
    // Byte 0x03 stands for 24 bytes, which is record 1, the Y look-at vector. Records 0 and 1 are
    // the look-at pair, so byte 0x06 (48 bytes, record 2) is light 0.
    bench.run(0xDC00030A, record);
    EXPECT_EQ(rsp.lookAtY[0], 1.0f);
    bench.run(0xDC00060A, record);
    EXPECT_EQ(rsp.lights[0].words[0], 0x10203000u);
    // Moves the direction to the third component, so the check on lookAtX cannot be met by what
    // the earlier loads left.
    harness::storeWord(record + 8, 0x00007F00);
    // 0x20 * 8 = 256 no longer fits a byte and wraps to 0, so this loads record 0, the X look-at
    // vector.
    bench.run(0xDC00200A, record);
    EXPECT_EQ(rsp.lookAtX[2], 1.0f);
    // Byte 0x1E gives slot 10: light 8, which does not exist.
    harness::storeWord(record, 0x55555500);
    // 0x1E * 8 = 240, and 240 / 24 = 10; less the two look-at records that is light 8, so the load
    // must be ignored.
    bench.run(0xDC001E0A, record);
    for (const auto& light : rsp.lights) EXPECT_NE(light.words[0], 0x55555500u);
}

// The command stores the push bit flipped: parameter 0 pushes and takes the stack from 1 to 2,
// while 1 leaves it at 1. The handler has to flip the bit back before it is compared with the
// MatrixPush constant.
TEST(GBIFamilies, F3DEX2MatrixPushBitIsInverted) {
    for (const auto& [parameters, depth] : {std::pair<uint32_t, int32_t>{0x00, 2}, {0x01, 1}}) {
        FamilyBench bench(Tessera::F3DEX2::setup, GBIUCode::F3DEX2);
        bench.run(0xDA380000 | parameters, 0x330000);
        EXPECT_EQ(bench.rsp().modelViewStackSize, depth) << parameters;
    }
}

// The command gives the count and the slot after the last one, so the first slot is their
// difference. With an end of 6, four vertices fill slots 2 to 5; eight would start at -2, and then
// nothing at all may be loaded.
TEST(GBIFamilies, F3DEX2VertexRangesEndAtTheirLastSlot) {
    for (const auto& [count, loaded] : {std::pair<uint32_t, bool>{4, true}, {8, false}}) {
        FamilyBench bench(Tessera::F3DEX2::setup, GBIUCode::F3DEX2);
        // 0xFFFF marks the slots as untouched. Slot 1 lies just below the valid range and must
        // keep the mark in both cases.
        bench.rsp().vertexIndices[1] = bench.rsp().vertexIndices[2] = bench.rsp().vertexIndices[5] = 0xFFFF;
        bench.run(0x01000000 | (count << 12) | (6 << 1), 0x340000);
        EXPECT_EQ(bench.drawData().vertexCount(), loaded ? 4u : 0u) << count;
        EXPECT_EQ(bench.rsp().vertexIndices[1], 0xFFFFu);
        EXPECT_EQ(bench.rsp().vertexIndices[2], loaded ? 0u : 0xFFFFu);
        EXPECT_EQ(bench.rsp().vertexIndices[5], loaded ? 3u : 0xFFFFu);
    }
}

TEST(GBIFamilies, OtherModeCommandsInBothEncodings) {
    // F3DEX2: bits 8-15 = 0x14 and length field 1 are two bits at shift 10; F3D says it directly.
    FamilyBench ex2(Tessera::F3DEX2::setup, GBIUCode::F3DEX2);
    // F3DEX2 counts the position from the top and stores the length minus one: 32 - 0x14 - 2 = 10.
    // Two bits at shift 10 are the mask 0xC00, which is what gets cleared from the starting value
    // 0x00080CFF.
    ex2.run(0xE3001401, 0);
    EXPECT_EQ(ex2.rdp().otherMode.H, 0x00080CFFu & ~0xC00u);
    FamilyBench f3d(Tessera::F3D::setup);
    // The same field in F3D's form: shift 0x0A and length 2 are given as they are.
    f3d.run(0xBA000A02, 0);
    EXPECT_EQ(f3d.rdp().otherMode.H, 0x00080CFFu & ~0xC00u);
    // Both words at once.
    ex2.run(0xEF102030, 0x00504240);
    EXPECT_EQ(ex2.rdp().otherMode.H, 0x00102030u);
    EXPECT_EQ(ex2.rdp().otherMode.L, 0x00504240u);
}

TEST(GBIFamilies, F3DEX2GeometryModeKeepsOnlyTheLow24BitsUnlessSetAgain) {
    FamilyBench bench(Tessera::F3DEX2::setup, GBIUCode::F3DEX2);
    bench.rsp().setGeometryMode(0xFF000001);
    // The low 24 bits of w0 are an AND mask and w1 is OR-ed in afterwards. Even an all-ones mask
    // cannot cover the top byte, so the 0xFF goes away; bit 0 survives and 4 is added. The
    // 0x00800000 in the result comes from neither word of this command: the mask merely lets it
    // through.
    bench.run(0xD9FFFFFF, 0x00000004);
    EXPECT_EQ(bench.rsp().geometryModeTop(), 0x00800005u);
    // A zero mask clears everything, and w1, being a full word, can still set a bit above the low
    // 24.
    bench.run(0xD9000000, 0x01000000);
    EXPECT_EQ(bench.rsp().geometryModeTop(), 0x01000000u);
}

TEST(GBIFamilies, LoadingAnUnknownMicrocodeEndsTheList) {
    FamilyBench bench(Tessera::F3DEX::setup, GBIUCode::F3DEX);
    // Half-word 1 carries one address for the load and the load command the other. The 0xB3 behind
    // it is the probe: its 0x77 would show up in rdpHalf2 if the list went on after the failed
    // load.
    bench.list({{0xB4000000, 0x00350000}, {0xAF000000, 0x00360000}, {0xB3000000, 0x77}, {0xB8000000, 0}});
    EXPECT_EQ(bench.interpreter.currentGBI, nullptr);
    EXPECT_EQ(bench.state.rdpHalf2, 0u);
}

TEST(GBIFamilies, DepthAndWBranches) {
    struct Case {
        const char* name;
        void (*setup)(GBI*);
        GBIUCode family;
        uint32_t half1, branch, half2, end;
        uint32_t value;
        bool taken;
    };
    // The slots' vertices lie at depth 0.5 (512 in the branch's units) with w 1.
    const Case cases[] = {
        {"depth beyond the vertex", Tessera::F3DEX::setup, GBIUCode::F3DEX, 0xB4, 0xB0, 0xB3, 0xB8, 0x03000000, true},
        {"depth in front of the vertex", Tessera::F3DEX::setup, GBIUCode::F3DEX, 0xB4, 0xB0, 0xB3, 0xB8, 0x01000000, false},
        {"F3DEX2 depth", Tessera::F3DEX2::setup, GBIUCode::F3DEX2, 0xE1, 0x04, 0xF1, 0xDF, 0x03000000, true},
        {"w beyond the vertex", Tessera::F3DZEX2::setup, GBIUCode::F3DZEX2, 0xE1, 0x04, 0xF1, 0xDF, 5, true},
        {"w in front of the vertex", Tessera::F3DZEX2::setup, GBIUCode::F3DZEX2, 0xE1, 0x04, 0xF1, 0xDF, 0, false},
    };
    for (const Case& c : cases) {
        FamilyBench bench(c.setup, c.family);
        bench.fillSlots(8);
        FamilyBench::write({{c.half2 << 24, 0x2222}, {c.end << 24, 0}}, 0x310000);
        // The target address has to be in half-word 1 before the branch runs, and the vertex
        // number is doubled in w0. If the branch returned like a call, the caller's 0x1111 would
        // overwrite the target's 0x2222, so the result also shows that it does not return.
        bench.list({{c.half1 << 24, 0x00310000}, {(c.branch << 24) | (3u << 1), c.value}, {c.half2 << 24, 0x1111}, {c.end << 24, 0}});
        EXPECT_EQ(bench.state.rdpHalf2, c.taken ? 0x2222u : 0x1111u) << c.name;
    }
}

// The command acts only when the table's hVariant flag is set and its parameter is 1; the last
// case fails on the parameter alone.
TEST(GBIFamilies, TheSpecialCommandNeedsTheHVariant) {
    struct Case {
        uint8_t hVariant;
        uint32_t w0;
        bool computed;
    };
    for (const Case& c : {Case{0, 0xD5000001, false}, Case{1, 0xD5000001, true}, Case{1, 0xD5000002, false}}) {
        FamilyBench bench(Tessera::F3DEX2::setup, GBIUCode::F3DEX2);
        bench.table.flags.hVariant = c.hVariant;
        // Marked as out of date by hand. The command clears the mark when it computes the combined
        // matrix, so the flag shows whether it did anything.
        bench.rsp().modelViewProjChanged = true;
        bench.run(c.w0, 0);
        EXPECT_EQ(bench.rsp().modelViewProjChanged, !c.computed) << int(c.hVariant) << " " << c.w0;
    }
}

TEST(GBIFamilies, ResetCallbacks) {
    FamilyBench f3d(Tessera::F3D::setup);
    // Puts in fog values that differ from the defaults, so the 256 below can only come from the
    // callback.
    f3d.rsp().setFog(1, 1);
    f3d.table.taskStartCallback(&f3d.state);
    // The reset also restores the default look-at vectors, with X along the second axis and Y
    // along the first.
    EXPECT_EQ(f3d.rsp().fogMultiplier, 256.0f);
    EXPECT_EQ(f3d.rsp().lookAtX[1], 1.0f);
    EXPECT_EQ(f3d.rsp().lookAtY[0], 1.0f);
    FamilyBench ex2(Tessera::F3DEX2::setup, GBIUCode::F3DEX2);
    // F3DEX2 is checked through its load callback, which puts back clip ratios of 2 and -2.
    ex2.table.loadCallback(&ex2.state);
    EXPECT_EQ(ex2.rsp().clipRatios[0], 2);
    EXPECT_EQ(ex2.rsp().clipRatios[3], -2);
}

} // namespace
} // namespace gbi_families_test
