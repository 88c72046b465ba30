// The extended display-list commands: the entry's services in each family's no-op slot, the
// commands' lengths and effects, what ends them, and their routing in raw RDP lists.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <vector>

#include "common/workload.hpp"
#include "family_bench.hpp"

namespace extended_gbi_test {
namespace {

using harness::FamilyBench;
using harness::ListAt;
using Tessera::GBIUCode;

// The top four bits hold the service number, here 1, and the low byte the opcode to enable, here
// 0x64. By the same layout 0x100000B4 and 0x10000005 further down enable 0xB4 and 0x05.
constexpr uint32_t Enable64 = 0x10000064;

// Hands the closed frame over as the application does: records it and begins the next.
struct RecordingHandOver : Tessera::FrameHandOverInterface {
    void handOver(Tessera::EmulationState& state, Tessera::Workload& workload, const Tessera::FrameSwitches& frame) override {
        drawCalls.push_back(workload.drawCallCount);
        switches.push_back(frame);
        state.beginNextFrame();
    }
    std::vector<uint32_t> drawCalls;
    std::vector<Tessera::FrameSwitches> switches;
};

TEST(ExtendedGBI, TheEntryEnablesTheOpcodeInEachFamilysNoOpSlot) {
    struct Case {
        const char* name;
        void (*setup)(Tessera::GBI*);
        // First word of the entry: the family's no-op opcode in the top byte, then the signature
        // 0x525464 in the low 24 bits. F3DEX2 has its no-op at 0xE0, the other two at 0x00.
        uint32_t entry;
        uint32_t end;
    };
    const Case cases[] = {{"F3D", Tessera::F3D::setup, 0x00525464, 0xB8000000},
                          {"F3DEX2", Tessera::F3DEX2::setup, 0xE0525464, 0xDF000000},
                          {"S2DEX", Tessera::S2DEX::setup, 0x00525464, 0xB8000000}};
    for (const Case& c : cases) {
        FamilyBench bench(c.setup);
        // Index 0x15 pushes the viewport, so a stack that grows from one entry to two proves that
        // 0x64 was dispatched and not just stored in the interpreter.
        bench.list({{c.entry, Enable64}, {0x64000015, 0}, {c.end, 0}});
        EXPECT_EQ(bench.interpreter.extendedOpcode, 0x64) << c.name;
        EXPECT_EQ(bench.rsp().viewportStackSize, 2) << c.name;
    }
}

TEST(ExtendedGBI, WithoutTheSignatureTheEntryIsANoOp) {
    FamilyBench bench(Tessera::F3D::setup);
    // The last digit of the signature is off by one, so the command stays a plain no-op although
    // its second word is a valid service 1.
    bench.run(0x00525465, Enable64);
    EXPECT_EQ(bench.interpreter.extendedOpcode, 0);
    // Service 1 with opcode 0 leaves the commands off; service 2 switches them off; 5-15 do nothing.
    bench.run(0x00525464, 0x10000000);
    EXPECT_EQ(bench.interpreter.extendedOpcode, 0);
    bench.run(0x00525464, Enable64);
    // Service 5 carries 0x65 in its low byte; if the service number were ignored, the opcode would
    // change from 0x64 to 0x65.
    bench.run(0x00525464, 0x50000065);
    EXPECT_EQ(bench.interpreter.extendedOpcode, 0x64);
    bench.run(0x00525464, 0x20000000);
    EXPECT_EQ(bench.interpreter.extendedOpcode, 0);
}

TEST(ExtendedGBI, AcknowledgeWritesOneOnlyInsideGuestMemory) {
    FamilyBench bench(Tessera::F3D::setup);
    bench.rsp().setSegment(2, 0x100000);
    // The top four bits are 0, the acknowledge service, and the rest is a segmented address:
    // segment 2 with offset 0x40 gives 0x100000 + 0x40 = 0x100040.
    bench.run(0x00525464, 0x02000040);
    uint32_t word;
    std::memcpy(&word, harness::guestMemory() + 0x100040, 4);
    EXPECT_EQ(word, 1u);
    // With direct addressing a segment can point past guest memory: nothing is written there.
    bench.state.setRDRAMDirectAddressing(true);
    bench.rsp().setSegment(3, 0xE0000000);
    EXPECT_EQ(bench.run(0x00525464, 0x03000000), 0);
}

TEST(ExtendedGBI, CallAndBranchServices) {
    for (const bool call : {true, false}) {
        FamilyBench bench(Tessera::F3D::setup);
        FamilyBench::write({{0xB3000000, 0x2222}, {0xB8000000, 0}}, 0x310000);
        // Service 3 calls and service 4 branches, with the target in the low bits. After a call
        // the target's end command returns here and the next command sets rdpHalf1 to 0x1111;
        // after a branch it ends the whole list and rdpHalf1 keeps its 0. The 0x2222 in rdpHalf2
        // shows that the target ran in both cases.
        bench.list({{0x00525464, (call ? 0x30000000u : 0x40000000u) | 0x310000u}, {0xB4000000, 0x1111}, {0xB8000000, 0}});
        EXPECT_EQ(bench.state.rdpHalf2, 0x2222u) << call;
        EXPECT_EQ(bench.state.rdpHalf1, call ? 0x1111u : 0u) << call;
    }
}

// Every command, run inside a list: the commands it reads as parameters are not executed, the one
// after them is.
TEST(ExtendedGBI, CommandLengths) {
    // Maps a command's index to its length in commands of eight bytes, itself included; an index
    // that is not listed has length 1.
    const std::map<uint32_t, uint32_t> longer = {{2, 3}, {3, 2}, {4, 2}, {5, 2}, {6, 2}, {7, 2}, {8, 3},
                                                 {12, 2}, {19, 2}, {20, 2}, {48, 2}, {49, 2}};
    for (uint32_t index = 0; index <= 52; index++) {
        FamilyBench bench(Tessera::F3D::setup);
        const auto found = longer.find(index);
        const uint32_t length = found == longer.end() ? 1 : found->second;
        uint32_t at = ListAt;
        auto put = [&](uint32_t w0, uint32_t w1) {
            harness::storeCommand(at, w0, w1);
            at += 8;
        };
        put(0x00525464, Enable64);
        put(0x64000000 | index, 0);
        // Each parameter slot holds a command that would set rdpHalf1 to 0xDEAD if it were
        // executed. Index 2, of length 3, gets two of them. A handler that skips too few leaves
        // 0xDEAD behind; one that skips too many swallows the 0xB3 command, and rdpHalf2 does not
        // become 0x600D.
        for (uint32_t k = 1; k < length; k++) put(0xB4000000, 0xDEAD);
        put(0xB3000000, 0x600D);
        put(0xB8000000, 0);
        bench.interpreter.processDisplayLists(ListAt, reinterpret_cast<Tessera::DisplayListCommand*>(harness::guestMemory() + ListAt));
        EXPECT_EQ(bench.state.rdpHalf2, 0x600Du) << index;
        EXPECT_NE(bench.state.rdpHalf1, 0xDEADu) << index;
    }
}

TEST(ExtendedGBI, CommandsChangeTheirState) {
    struct Case {
        const char* name;
        std::vector<std::pair<uint32_t, uint32_t>> commands; // after the enabling entry
        std::function<bool(FamilyBench&)> check;
    };
    using B = FamilyBench;
    // Index 15 shifts its value 3 up to bits 1 and 2, giving 6, and index 16 turns 1 into 8. A
    // dither strength of 512 counts in 1024ths, giving 0.5. The stacks start with one entry, so
    // one push gives 2, and the scissor pop shows that the last entry stays in place.
    const Case cases[] = {
        {"refresh rate", {{0x64000009, 30}}, [](B& b) { return b.state.refreshRate == 30; }},
        {"RDP flag 0", {{0x6400000E, 1}}, [](B& b) { return b.rdp().extendedFlags == 1; }},
        {"RDP flags 1-2", {{0x6400000F, 3}}, [](B& b) { return b.rdp().extendedFlags == 6; }},
        {"RDP flag 3", {{0x64000010, 1}}, [](B& b) { return b.rdp().extendedFlags == 8; }},
        {"force branch", {{0x64000011, 1}}, [](B& b) { return b.rsp().forceBranch; }},
        {"render to RAM", {{0x64000012, 0}}, [](B& b) { return b.state.renderToRAM == 0; }},
        {"viewport push then pop", {{0x64000015, 0}, {0x64000015, 0}, {0x64000016, 0}}, [](B& b) { return b.rsp().viewportStackSize == 2; }},
        {"scissor push", {{0x64000017, 0}}, [](B& b) { return b.rdp().scissorStack.size == 2; }},
        {"scissor pop at one entry", {{0x64000018, 0}}, [](B& b) { return b.rdp().scissorStack.size == 1; }},
        {"other mode push", {{0x64000019, 0}}, [](B& b) { return b.rsp().otherModeStackSize == 2; }},
        {"combiner push", {{0x6400001B, 0}}, [](B& b) { return b.rdp().combinerStack.size == 2; }},
        {"projection push", {{0x6400001D, 0}}, [](B& b) { return b.rsp().projectionStackSize == 2; }},
        {"env colour push", {{0x6400001F, 0}}, [](B& b) { return b.rdp().envColorStack.size == 2; }},
        {"blend colour push", {{0x64000021, 0}}, [](B& b) { return b.rdp().blendColorStack.size == 2; }},
        {"fog colour push", {{0x64000023, 0}}, [](B& b) { return b.rdp().fogColorStack.size == 2; }},
        {"fill colour push", {{0x64000025, 0}}, [](B& b) { return b.rdp().fillColorStack.size == 2; }},
        {"prim colour push", {{0x64000027, 0}}, [](B& b) { return b.rdp().primColorStack.size == 2; }},
        {"geometry mode push", {{0x64000029, 0}}, [](B& b) { return b.rsp().geometryModeStackSize == 2; }},
        {"dither noise", {{0x6400002B, 512}}, [](B& b) { return b.state.ditherNoiseStrength == 0.5f; }},
        {"direct addressing", {{0x6400002C, 1}}, [](B& b) { return b.state.rdramDirectAddressing; }},
        {"near clipping on", {{0x6400002F, 1}}, [](B& b) { return b.rsp().noNearClipping == 0; }},
        {"near clipping off", {{0x6400002F, 0}}, [](B& b) { return b.rsp().noNearClipping != 0; }},
        {"interpolation wrap", {{0x64000032, 0x0008FFFC}}, [](B& b) {
             // Two signed 16-bit halves with two fractional bits each: 0x0008 is 8 / 4 = 2.0 and
             // 0xFFFC is -4 / 4 = -1.0.
             return b.state.interpolationWrap.x == 2.0f && b.state.interpolationWrap.y == -1.0f;
         }},
        {"rect mode", {{0x64000033, 2}}, [](B& b) { return b.rdp().rectMode == 2; }},
        {"rect align: offsets are signed", {{0x64000006, (1024u << 12) | 512u}, {0xFFFF0004, 0x0008FFF0}}, [](B& b) {
             // The left origin lies in the low bits and the right one starts at bit 12. Each
             // parameter word holds two signed halves, so 0xFFFF is -1 and 0xFFF0 is -16. This
             // command carries no bounds, and maxX stays wide open at INT32_MAX.
             const Tessera::RectAlignment& a = b.rdp().rectAlignment;
             return a.leftOrigin == 512 && a.rightOrigin == 1024 && a.ulxOffset == -1 && a.ulyOffset == 4 && a.lrxOffset == 8 &&
                    a.lryOffset == -16 && a.maxX == INT32_MAX;
         }},
        {"scissor align: bounds are unsigned", {{0x64000008, 0}, {0, 0}, {0x0001FFFF, 0xFFFF0002}}, [](B& b) {
             // The 0xFFFF that means -1 as an offset is 65535 as a bound. The first parameter
             // command holds the offsets, zero here, and the second the bounds.
             const Tessera::RectAlignment& a = b.rdp().scissorAlignment;
             return a.minX == 1 && a.minY == 65535 && a.maxX == 65535 && a.maxY == 2;
         }},
        {"viewport align", {{0x64000007, 512}, {0xFFF80010, 0}}, [](B& b) {
             return b.rsp().viewportOriginSetting == 512 && b.rsp().viewportOffsetX == -8 && b.rsp().viewportOffsetY == 16;
         }},
        {"matrix group push", {{0x6400000C, 77}, {0x00000001 | (1u << 19) | (3u << 3), 0}}, [](B& b) {
             // groups[1] is the entry above the initial one. In the parameter word bit 0 pushes,
             // pos starts at bit 3 and edit at bit 19. In the case after this one, bit 1 selects
             // the projection stack, which the pop must leave at two entries.
             const Tessera::MatrixGroup& top = b.rsp().modelViewGroups.groups[1];
             return b.rsp().modelViewGroups.size == 2 && top.id == 77 && top.pos == 3 && top.edit == 1;
         }},
        {"matrix group pop takes the model-view stack", {{0x6400000C, 5}, {0x3, 0}, {0x6400000C, 6}, {0x1, 0}, {0x6400000D, 1}},
         [](B& b) { return b.rsp().modelViewGroups.size == 1 && b.rsp().projectionGroups.size == 2; }},
        {"vertex override slot 1", {{0x64000031, 0x3}, {0x00370000, 0x40}}, [](B& b) {
             return b.rsp().overrideEnabled[1] && b.rsp().overrideAddresses[1] == 0x00370000u && b.rsp().overrideBases[1] == 0x40u;
         }},
        {"vertex override slot 5 is ignored", {{0x6400003B, 0xB}, {0x00370000, 0x40}}, [](B& b) {
             return !b.rsp().overrideEnabled[0] && !b.rsp().overrideEnabled[1];
         }},
        {"index 52 does nothing", {{0x64000034, 30}}, [](B& b) { return b.state.refreshRate == 0xFFFF; }},
        {"texture rectangle: the flip bit lies in the left origin", {{0x64000002, (512u << 3) | (1024u << 15) | 0x80 | 1}, {0x00100010, 0x00800080}, {0, 0x04000400}},
         [](B& b) {
             const Tessera::DrawCall& d = b.state.drawCall;
             // The tile number is in the lowest bits, the left origin starts at bit 3 and the
             // right one at bit 15. The flip bit 0x80 is bit 7, which counts as 16 in the left
             // origin: 512 + 16 = 528. Origins are 1024ths of the width and ulx is in quarter
             // pixels, so 320 * 528 >> 8 = 660 is added to 16, giving 676.
             return d.rectLeftOrigin == 512 + 16 && d.rectRightOrigin == 1024 && d.textureTile == 1 && d.rect.ulx == 16 + ((320 * (512 + 16)) >> 8);
         }},
        {"fill rectangle with origins", {{0x64000003, (1024u << 12) | 512u}, {0xFFF00010, 0x00800080}}, [](B& b) {
             const Tessera::DrawCall& d = b.state.drawCall;
             return d.rectLeftOrigin == 512 && d.rectRightOrigin == 1024 && d.triangleCount == 2;
         }},
        {"scissor with mode and origins", {{0x64000005, 2u | (512u << 2) | (1024u << 14)}, {0x00080010, 0x00400080}}, [](B& b) {
             const Tessera::ScissorEntry& e = b.rdp().scissor();
             return e.mode == 2 && e.leftOrigin == 512 && e.rightOrigin == 1024;
         }},
        {"extended vertices", {{0x64000014, (3u << 8) | 4u}, {0, 0x00370000}}, [](B& b) { return b.drawData().vertexCount() == 3; }},
        {"float matrix: the push bit is the family's, inverted", {{0x64000030, 0}, {0, 0x00370000}}, [](B& b) {
             // The parameter word is 0, so its push bit is clear, and the matrix is pushed all the
             // same: the stack grows from one entry to two.
             return b.rsp().modelViewStackSize == 2;
         }},
    };
    for (const Case& c : cases) {
        FamilyBench bench(Tessera::F3D::setup);
        uint32_t at = ListAt;
        harness::storeCommand(at, 0x00525464, Enable64);
        at += 8;
        for (const auto& [w0, w1] : c.commands) {
            harness::storeCommand(at, w0, w1);
            at += 8;
        }
        harness::storeCommand(at, 0xB8000000, 0);
        bench.interpreter.processDisplayLists(ListAt, reinterpret_cast<Tessera::DisplayListCommand*>(harness::guestMemory() + ListAt));
        EXPECT_TRUE(c.check(bench)) << c.name;
    }
}

TEST(ExtendedGBI, TheFullSyncEndsTheExtendedState) {
    FamilyBench bench(Tessera::F3D::setup);
    RecordingHandOver handOver;
    bench.state.ext.frameHandOver = &handOver;
    // Opcode 0xB4 is the family's half-word command while the extended commands are off.
    bench.list({{0x00525464, 0x100000B4}, {0xB4000009, 30}, {0xB400000E, 1}, {0xB4000012, 0}, {0xE9000000, 0}, {0xB4000000, 0x42},
                {0xB8000000, 0}});
    ASSERT_EQ(handOver.switches.size(), 1u);
    // The switches handed over still hold the 0 set by index 0x12, so they were taken before the
    // reset that leaves renderToRAM at -1.
    EXPECT_FALSE(handOver.switches[0].renderToRAM);
    EXPECT_EQ(bench.interpreter.extendedOpcode, 0);
    // The same opcode had two meanings in one list: before the full sync 0xE9 it set the refresh
    // rate, a flag and render to RAM, and after it the family's half-word command stores 0x42.
    EXPECT_EQ(bench.state.rdpHalf1, 0x42u);
    EXPECT_EQ(bench.state.refreshRate, 0xFFFF);
    EXPECT_EQ(bench.state.renderToRAM, -1);
    EXPECT_EQ(bench.rdp().extendedFlags, 0u);
    EXPECT_EQ(bench.miRegister & Tessera::EmulationState::DPInterruptBit, Tessera::EmulationState::DPInterruptBit);
}

TEST(ExtendedGBI, RawRDPListsRouteIdsBelow0x40) {
    FamilyBench bench(Tessera::F3D::setup);
    bench.rdp().setGBI();
    bench.run(0x00525464, 0x10000005);
    // Id 5 is no RDP command: with the extended opcode 5 it pushes the viewport.
    const Tessera::DisplayListCommand raw[2] = {{0x05000015, 0}, {0x37000000, 0x12345678}};
    bench.interpreter.processRDPLists(0, reinterpret_cast<const uint8_t*>(raw), reinterpret_cast<const uint8_t*>(raw + 2));
    EXPECT_EQ(bench.rsp().viewportStackSize, 2);
    // The command after the extended one is still decoded as the RDP's fill colour command 0x37,
    // so the extended one took just its own eight bytes.
    EXPECT_EQ(bench.rdp().fillColorStack.top(), 0x12345678u);
}

} // namespace
} // namespace extended_gbi_test
