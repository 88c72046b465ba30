// The RDP command handlers: each handler's fields from command words laid out in the hardware
// format, the texture rectangle in its display-list and raw forms, the syncs, and triangle
// commands decoded back into the vertices a test-side encoder built them from.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>

#include "draw_bench.hpp"
#include "emulation/rdp_commands.hpp"
#include "rdp_triangle_encoder.hpp"

namespace rdp_commands_test {
namespace {

using harness::DrawBench;
using Tessera::DisplayListCommand;
namespace Commands = Tessera::RDPCommands;

// Runs a handler on a single command in local memory. The handler must leave the cursor on its own
// command; a handler that reads the commands after it, such as the display-list texture rectangle,
// cannot be tested this way.
void run(Tessera::GBICommandHandler handler, DrawBench& bench, uint32_t w0, uint32_t w1) {
    DisplayListCommand command{w0, w1};
    DisplayListCommand* cursor = &command;
    handler(&bench.state, &cursor);
    EXPECT_EQ(cursor, &command);
}

TEST(RDPCommands, EachHandlerTakesItsFieldsFromTheCommandWords) {
    struct Case {
        const char* name;
        Tessera::GBICommandHandler handler;
        uint32_t w0, w1;
        std::function<void(DrawBench&)> check;
    };
    const Case cases[] = {
        {"set tile", Commands::setTile, 0xF5u << 24 | 3u << 21 | 1u << 19 | 0x155u << 9 | 0x1AA,
         6u << 24 | 9u << 20 | 2u << 18 | 0xAu << 14 | 0x5u << 10 | 1u << 8 | 0xCu << 4 | 0x3,
         [](DrawBench& b) {
             // The tile number comes from the second word, bits 24 to 26. The fields that follow
             // have values chosen to differ from their neighbours, so a wrong shift or mask
             // changes at least one of them.
             const Tessera::TileDescriptor& t = b.rdp().tiles[6];
             EXPECT_EQ(t.fmt, 3);
             EXPECT_EQ(t.siz, 1);
             EXPECT_EQ(t.line, 0x155);
             EXPECT_EQ(t.tmem, 0x1AA);
             EXPECT_EQ(t.palette, 9);
             EXPECT_EQ(t.cmt, 2);
             EXPECT_EQ(t.maskt, 0xA);
             EXPECT_EQ(t.shiftt, 0x5);
             EXPECT_EQ(t.cms, 1);
             EXPECT_EQ(t.masks, 0xC);
             EXPECT_EQ(t.shifts, 0x3);
         }},
        {"set tile size", Commands::setTileSize, 0xF2u << 24 | 0x123u << 12 | 0x456, 5u << 24 | 0x789u << 12 | 0xABC,
         [](DrawBench& b) {
             // The upper-left corner is in the first word and the lower-right in the second, next
             // to the tile number. The coordinates are stored as the raw 12-bit fields.
             const Tessera::TileDescriptor& t = b.rdp().tiles[5];
             EXPECT_EQ(t.uls, 0x123);
             EXPECT_EQ(t.ult, 0x456);
             EXPECT_EQ(t.lrs, 0x789);
             EXPECT_EQ(t.lrt, 0xABC);
         }},
        {"load tile", Commands::loadTile, 0xF4u << 24 | 8u << 12 | 4, 7u << 24 | 124u << 12 | 60,
         [](DrawBench& b) {
             // A load is recorded as an operation in the workload, with type 0 for a tile, 1 for a
             // block and 2 for a palette. Each case has its own bench, so its operation is the one
             // at index 0.
             const Tessera::LoadOperation& l = b.workload().loadOperations.at(0);
             EXPECT_EQ(l.type, 0u);
             EXPECT_EQ(l.tileIndex, 7);
             EXPECT_EQ(l.uls, 8);
             EXPECT_EQ(l.ult, 4);
             EXPECT_EQ(l.lrs, 124);
             EXPECT_EQ(l.lrt, 60);
         }},
        {"load block", Commands::loadBlock, 0xF3u << 24, 7u << 24 | 255u << 12 | 0x800,
         [](DrawBench& b) {
             const Tessera::LoadOperation& l = b.workload().loadOperations.at(0);
             EXPECT_EQ(l.type, 1u);
             // A block load uses the same bit positions as a tile load, and the last field, 0x800,
             // is stored as it stands in lrt. Code that reads the operation must look at the type
             // before treating lrt as a coordinate.
             EXPECT_EQ(l.lrs, 255);
             EXPECT_EQ(l.lrt, 0x800);
         }},
        {"load palette", Commands::loadTLUT, 0xF0u << 24, 7u << 24 | (255u << 2) << 12,
         [](DrawBench& b) {
             EXPECT_EQ(b.workload().loadOperations.at(0).type, 2u);
             // The last palette index, 255, sits in the field shifted left by two, and the
             // operation keeps it that way: 255 x 4 = 1020.
             EXPECT_EQ(b.workload().loadOperations.at(0).lrs, 1020);
         }},
        {"set scissor", Commands::setScissor, 0xEDu << 24 | 8u << 12 | 12, 2u << 24 | 1280u << 12 | 960,
         [](DrawBench& b) {
             // The mode shares the second word with the lower-right corner, two bits from bit 24.
             EXPECT_EQ(b.rdp().scissor().rect, Tessera::FixedPointRect(8, 12, 1280, 960));
             EXPECT_EQ(b.rdp().scissor().mode, 2);
         }},
        {"set prim depth", Commands::setPrimDepth, 0xEEu << 24, 0x4000u << 16 | 0xFFFF,
         [](DrawBench& b) {
             // Depth and delta have different divisors: 0x4000 is taken over 32767 and 0xFFFF over
             // 65535. The expected values are written as products with the reciprocal because the
             // comparison is exact and a direct division may round differently.
             EXPECT_EQ(b.rdp().primDepth[0], 16384.0f * (1.0f / 32767.0f));
             EXPECT_EQ(b.rdp().primDepth[1], 65535.0f * (1.0f / 65535.0f));
         }},
        {"set other mode", Commands::setOtherMode, 0xEFu << 24 | 0x00A5C3F0, 0x0F0F2030,
         [](DrawBench& b) {
             // The opcode byte must be masked out of the high word; kept, it would set mode bits
             // above bit 23.
             EXPECT_EQ(b.rdp().otherMode.H, 0x00A5C3F0u);
             EXPECT_EQ(b.rdp().otherMode.L, 0x0F0F2030u);
         }},
        {"set convert", Commands::setConvert, 0xECu << 24 | 0x1F1u << 13 | 0x0A5u << 4 | (0x17Bu >> 5),
         (0x17Bu & 31) << 27 | 0x100u << 18 | 0x0FFu << 9 | 0x1FF,
         [](DrawBench& b) {
             // The third coefficient is split across the words. 0x17B has its upper four bits,
             // 0xB, at the end of the first and its lower five, 0x1B, at the top of the second:
             // 0xB x 32 + 0x1B = 0x17B.
             const int32_t expected[6] = {0x1F1, 0x0A5, 0x17B, 0x100, 0x0FF, 0x1FF}; // not sign-extended
             for (int k = 0; k < 6; k++) EXPECT_EQ(b.rdp().convertK[k], expected[k]) << "K" << k;
         }},
        {"set key R", Commands::setKeyR, 0xEBu << 24, 0xFFFu << 16 | 51u << 8 | 255,
         [](DrawBench& b) {
             // Centre and scale are the two lowest bytes of the second word, each over 255, so 51
             // gives 0.2. The field above them, 0xFFF here, must not spill into the centre.
             EXPECT_EQ(b.rdp().keyCenter[0], 51.0f / 255.0f);
             EXPECT_EQ(b.rdp().keyScale[0], 1.0f);
         }},
        {"set key GB", Commands::setKeyGB, 0xEAu << 24 | 0x111u << 12 | 0x222, 255u << 24 | 0u << 16 | 102u << 8 | 51,
         [](DrawBench& b) {
             // Green takes the upper two bytes of the second word and blue the lower two, centre
             // before scale in both. The four bytes differ, so swapped channels fail.
             EXPECT_EQ(b.rdp().keyCenter[1], 1.0f);
             EXPECT_EQ(b.rdp().keyScale[1], 0.0f);
             EXPECT_EQ(b.rdp().keyCenter[2], 102.0f / 255.0f);
             EXPECT_EQ(b.rdp().keyScale[2], 51.0f / 255.0f);
         }},
        {"set prim colour", Commands::setPrimColor, 0xFAu << 24 | 16u << 8 | 128, 0x00FF00FF,
         [](DrawBench& b) {
             // The two values have different divisors: the fraction 128 is over 256, the minimum
             // level 16 over 32. Both give 0.5, and using one divisor for both would fail.
             EXPECT_EQ(b.rdp().primLODStack.top().fraction, 0.5f);
             EXPECT_EQ(b.rdp().primLODStack.top().minimumLevel, 0.5f);
             EXPECT_EQ(b.rdp().primColorStack.top().g, 1.0f);
         }},
        {"set env colour", Commands::setEnvColor, 0xFBu << 24, 0xFF000000, [](DrawBench& b) { EXPECT_EQ(b.rdp().envColorStack.top().r, 1.0f); }},
        {"set blend colour", Commands::setBlendColor, 0xF9u << 24, 0x0000FF00, [](DrawBench& b) { EXPECT_EQ(b.rdp().blendColorStack.top().b, 1.0f); }},
        {"set fog colour", Commands::setFogColor, 0xF8u << 24, 0x000000FF, [](DrawBench& b) { EXPECT_EQ(b.rdp().fogColorStack.top().a, 1.0f); }},
        {"set fill colour", Commands::setFillColor, 0xF7u << 24, 0xFFFE0001, [](DrawBench& b) { EXPECT_EQ(b.rdp().fillColorStack.top(), 0xFFFE0001u); }},
        {"set combine", Commands::setCombine, 0xFC127E24, 0xFFFFF9FC,
         [](DrawBench& b) { EXPECT_EQ(b.rdp().combinerStack.top(), (Tessera::ColorCombiner{0xFC127E24, 0xFFFFF9FC})); }},
        {"set texture image", Commands::setTextureImage, 0xFDu << 24 | 3u << 21 | 1u << 19 | 63, 0x00301000,
         [](DrawBench& b) { EXPECT_EQ(b.rdp().textureImage, (Tessera::TextureImage{0x301000, 3, 1, 64})); }},
        {"set colour image", Commands::setColorImage, 0xFFu << 24 | 0u << 21 | 2u << 19 | 319, 0x00400000,
         [](DrawBench& b) {
             // The command stores the width minus one, so 319 stands for 320 pixels. The texture
             // image case above follows the same rule, with 63 for 64.
             EXPECT_EQ(b.rdp().colorImage.width, 320);
             EXPECT_EQ(b.rdp().colorImage.siz, 2);
             EXPECT_EQ(b.rdp().colorImage.address, 0x400000u);
         }},
        {"set depth image", Commands::setDepthImage, 0xFEu << 24, 0x00500000, [](DrawBench& b) { EXPECT_EQ(b.rdp().depthImage.address, 0x500000u); }},
        {"fill rectangle", Commands::fillRect, 0xF6u << 24 | 400u << 12 | 300, 40u << 12 | 20,
         [](DrawBench& b) {
             // The rectangle becomes a draw call in the workload when the state is flushed, so the
             // flush has to come before the list is read. The lower-right corner is in the first
             // word and the upper-left in the second, the reverse of set tile size.
             b.state.flush();
             ASSERT_EQ(b.drawCalls().size(), 1u);
             EXPECT_EQ(b.drawCalls()[0].rect, Tessera::FixedPointRect(40, 20, 400, 300));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DrawBench bench;
        // Gives the load cases an image to load from. The set texture image case replaces it with
        // its own values.
        bench.rdp().setTextureImage(0, 2, 32, 0x300000);
        run(c.handler, bench, c.w0, c.w1);
        c.check(bench);
    }
}

TEST(RDPCommands, SyncsAndTheNoOpChangeNothing) {
    DrawBench bench;
    // Setting up the bench may have marked attributes as changed; clearing them first means that a
    // bit in the mask afterwards comes from one of the four handlers.
    bench.state.drawAttributeChanges.clear();
    const Tessera::RDP before = bench.rdp();
    // The operand word is all ones, so a handler that stored some part of it would be likely to
    // disturb one of the states compared below.
    for (auto handler : {Commands::noOp, Commands::loadSync, Commands::pipeSync, Commands::tileSync}) run(handler, bench, 0xE7000000, 0xFFFFFFFF);
    EXPECT_EQ(std::memcmp(&before.otherMode, &bench.rdp().otherMode, sizeof(before.otherMode)), 0);
    EXPECT_EQ(bench.rdp().scissor().rect, before.scissor().rect);
    EXPECT_EQ(bench.state.drawAttributeChanges.mask, 0u);
    EXPECT_EQ(bench.workload().fbPairCount, 0u);
}

// Runs a display list on the bench's own table.
struct ListBench : DrawBench {
    // The handlers are plain function pointers, so the lambdas below cannot capture the bench and
    // have to write to a static. The constructor empties it, which keeps one test's commands out
    // of the next; two benches at once would share it.
    static std::vector<uint32_t> seen;
    ListBench() {
        seen.clear();
        gbi.handlers[0xE4] = Commands::texRect;
        gbi.handlers[0xE5] = Commands::texRectFlip;
        gbi.handlers[0xE9] = Commands::fullSync;
        // Opcode 0x01 serves as a marker: its second word is recorded, which shows where the
        // interpreter resumed.
        gbi.handlers[0x01] = [](Tessera::EmulationState*, DisplayListCommand** cursor) { seen.push_back((*cursor)->w1); };
        // A null cursor ends the list. Each list in these tests needs this command last, or the
        // interpreter would run on into whatever lies behind it.
        gbi.handlers[0xB8] = [](Tessera::EmulationState*, DisplayListCommand** cursor) { *cursor = nullptr; };
        // The raw table is indexed by the low six bits of the command byte, so texture rectangle
        // 0xE4 is 0x24 and fill colour 0xF7 is 0x37. The display-list table above uses the full
        // byte.
        rdpTable.handlers[0x24] = Commands::texRectRaw;
        rdpTable.handlers[0x37] = Commands::setFillColor;
        for (uint32_t id = 0x08; id <= 0x0F; id++) rdpTable.handlers[id] = Commands::triangle;
        // The RDP holds a pointer to the table, not a copy, so the table is a member and lives as
        // long as the bench.
        rdp().rdpGBI = &rdpTable;
    }
    void runList(uint32_t address) {
        interpreter.processDisplayLists(address, reinterpret_cast<DisplayListCommand*>(harness::guestMemory() + address));
    }
    // begin and end are guest offsets, with end just past the last byte. It need not fall on a
    // command boundary: the cut-triangle test ends lists in the middle of a command.
    void runRDP(uint32_t begin, uint32_t end) {
        interpreter.processRDPLists(begin, harness::guestMemory() + begin, harness::guestMemory() + end);
    }
    Tessera::GBI rdpTable;
};
std::vector<uint32_t> ListBench::seen;

TEST(RDPCommands, ADisplayListTextureRectangleTakesTheNextTwoCommandsAndResumesAfterThem) {
    ListBench bench;
    const uint32_t lrx = 400, lry = 300, ulx = 40, uly = 20, tile = 3;
    // The first word has the lower-right corner, the second the tile in bits 24 to 26 and the
    // upper-left corner. 400 and 300 are quarter pixels, that is 100 and 75 pixels.
    harness::storeCommand(0x1000, 0xE4000000 | lrx << 12 | lry, tile << 24 | ulx << 12 | uly);
    // The parameters sit in w1 whatever the opcodes of these commands.
    harness::storeCommand(0x1008, 0xE4000000, 0x00200040);
    harness::storeCommand(0x1010, 0xE5000000, 0x04000400);
    // The marker directly follows the two parameter commands. Stopping short of it would run them
    // as rectangles of their own, since both opcodes have handlers, and going too far would miss
    // the 4.
    harness::storeCommand(0x1018, 0x01000000, 4);
    harness::storeCommand(0x1020, 0xB8000000, 0);
    bench.runList(0x1000);
    EXPECT_EQ(ListBench::seen, (std::vector<uint32_t>{4}));
    bench.state.flush();
    const auto calls = bench.drawCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].rect, Tessera::FixedPointRect(40, 20, 400, 300));
    EXPECT_EQ(calls[0].textureTile, 3);
    // The steps are the two halves of the last parameter word, kept raw here: 0x0400 is 1.0 with
    // ten fraction bits.
    EXPECT_EQ(calls[0].rectDsdx, 0x0400);
    EXPECT_EQ(calls[0].rectDtdy, 0x0400);
    // s 0x0020 (1.0) and t 0x0040 (2.0) at the first corner.
    EXPECT_EQ(bench.workload().drawData.rectTexcoords[0], 1.0f);
    EXPECT_EQ(bench.workload().drawData.rectTexcoords[1], 2.0f);
}

TEST(RDPCommands, ADisplayListTextureRectangleAtTheEndOfGuestMemoryIsSkipped) {
    ListBench bench;
    // Just two commands fit before the end of guest memory, so the second parameter command would
    // lie at the first address outside it. The handler has to notice this before reading and drop
    // the whole rectangle.
    const uint32_t last = Tessera::RDRAMWindowSize - 16;
    harness::storeCommand(last, 0xE4000000 | 400u << 12 | 300, 40u << 12 | 20);
    harness::storeCommand(last + 8, 0xB8000000, 0);
    bench.runList(last);
    EXPECT_TRUE(bench.workload().drawData.rectPositions.empty());
}

TEST(RDPCommands, ARawTextureRectangleIsSixteenBytes) {
    ListBench bench;
    harness::storeCommand(0x2000, 0x24000000 | 400u << 12 | 300, 3u << 24 | 40u << 12 | 20);
    // In the raw form both words of the second command are parameters, corner coordinates first
    // and then the steps. In the display-list form each needs a command of its own and the first
    // word of each is ignored.
    harness::storeCommand(0x2008, 0x00200040, 0x04000400);
    // The fill colour right behind the rectangle is reached correctly only if exactly 16 bytes
    // were consumed; the colour read back below proves it.
    harness::storeCommand(0x2010, 0x37000000, 0xABCD1234);
    bench.runRDP(0x2000, 0x2018);
    EXPECT_EQ(bench.rdp().fillColorStack.top(), 0xABCD1234u);
    bench.state.flush();
    const auto calls = bench.drawCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].rectDsdx, 0x0400);
    EXPECT_EQ(bench.workload().drawData.rectTexcoords[1], 2.0f);
}

namespace {
// The interrupt callback takes no arguments and is a plain function pointer, so the workload it
// looks at and the count it takes are kept at namespace scope. The pointer must be set before the
// list runs.
Tessera::Workload* closingWorkload = nullptr;
uint32_t pairsClosedAtInterrupt = 0;
void recordClosedPairs() { pairsClosedAtInterrupt = closingWorkload->closedPairCount; }
} // namespace

TEST(RDPCommands, AFullSyncRaisesTheDPInterruptAfterTheFrameIsClosed) {
    ListBench bench;
    closingWorkload = &bench.workload();
    pairsClosedAtInterrupt = 0;
    // The count is taken at the moment of the callback, not after the list. If the interrupt came
    // before the frame was closed it would still be 0, and so it would if no callback came at all.
    bench.state.checkInterrupts = recordClosedPairs;
    // The rectangle gives the frame one framebuffer pair, so there is something to close.
    bench.rdp().fillRect(0, 0, 40, 40);
    harness::storeCommand(0x1000, 0xE9000000, 0);
    harness::storeCommand(0x1008, 0xB8000000, 0);
    bench.runList(0x1000);
    // Bit 0x20 is the DP interrupt and bit 0x01 the SP one.
    EXPECT_EQ(bench.miRegister & 0x20, 0x20u);
    EXPECT_EQ(bench.miRegister & 0x01, 0u); // the SP interrupt is the application's, after the list
    EXPECT_EQ(pairsClosedAtInterrupt, 1u);
    EXPECT_EQ(bench.pair(0).flushReason, uint32_t(Tessera::FlushReason::ProcessedAllLists));
}

// --- Triangle commands -------------------------------------------------------------------------

struct Decoded {
    float position[3][4];
    float texcoord[3][2];
    float color[3][4];
};

// Runs one triangle command and returns what it submitted, or nothing.
bool decode(DrawBench& bench, const std::vector<uint32_t>& words, Decoded& out, uint32_t budget = 256) {
    std::vector<uint32_t> buffer = words;
    // Pads the words with zeros to 44, the longest triangle command: 8 for the edges, 16 for
    // shade, 16 for texture and 4 for depth. Reading past a short command stays inside the buffer.
    buffer.resize(44, 0);
    auto* command = reinterpret_cast<DisplayListCommand*>(buffer.data());
    const size_t before = bench.workload().drawData.rectPositions.size();
    DisplayListCommand* next = Commands::drawTriangles(&bench.state, command, budget);
    const auto& d = bench.workload().drawData;
    if (d.rectPositions.size() == before) {
        // Without a submission there are two valid results: the command was not accepted and the
        // pointer stays, or it was consumed and the pointer moves past it. Two 32-bit words make
        // one command, hence the half.
        EXPECT_TRUE(next == command || next == command + words.size() / 2);
        return false;
    }
    EXPECT_EQ(next, command + words.size() / 2);
    for (int v = 0; v < 3; v++) {
        for (int k = 0; k < 4; k++) out.position[v][k] = d.rectPositions[before + v * 4 + k];
        // A vertex has four position floats but two texture coordinates, so the start index in
        // that array is half the position index. Colours have four as well and share the position
        // index.
        for (int k = 0; k < 2; k++) out.texcoord[v][k] = d.rectTexcoords[before / 2 + v * 2 + k];
        for (int k = 0; k < 4; k++) out.color[v][k] = d.rectColors[before + v * 4 + k];
    }
    return true;
}

// Bit 19 of the high other mode word turns on perspective-correct texturing.
uint32_t perspectiveBit(bool on) { return on ? 1u << 19 : 0; }

TEST(RDPTriangles, DecodedTrianglesReturnTheEncodedVertices) {
    std::mt19937 random(99);
    auto uniform = [&](double low, double high) { return std::uniform_real_distribution<double>(low, high)(random); };
    // The low three bits of the id choose the coefficient blocks: 1 adds depth, 2 texture and 4
    // shade. 0x08 to 0x0F covers each combination.
    for (uint32_t id = 0x08; id <= 0x0F; id++) {
        for (bool perspective : {false, true}) {
            DrawBench bench;
            bench.rdp().setOtherMode(perspectiveBit(perspective), 0);
            for (int n = 0; n < 40; n++) {
                SCOPED_TRACE(testing::Message() << "id " << id << (perspective ? " perspective" : "") << " triangle " << n);
                rdp_encoder::Vertex v[3];
                // Distinct quarter-pixel rows at least two pixels apart, the middle vertex well off
                // the major edge; given middle, bottom, top.
                const double top = std::floor(uniform(0, 200) * 4) / 4;
                // Rows are whole quarters, which a float holds exactly, so y can be compared
                // without a tolerance. The gaps of two or more keep the edge slopes finite and the
                // rows distinct, which the vertex lookup further down needs.
                const double middle = top + 2 + std::floor(uniform(0, 40) * 4) / 4;
                const double bottom = middle + 2 + std::floor(uniform(0, 40) * 4) / 4;
                const double ys[3] = {middle, bottom, top};
                // The middle vertex lies at x 150 or more and the other two at 100 or less, so the
                // triangle cannot collapse onto its major edge, where the derivatives across it
                // would have no value.
                const double xs[3] = {uniform(150, 300), uniform(0, 100), uniform(0, 100)};
                double texcoords[3][2];
                for (int k = 0; k < 3; k++) {
                    v[k].x = xs[k];
                    v[k].y = ys[k];
                    v[k].r = uniform(0, 255);
                    v[k].g = uniform(0, 255);
                    v[k].b = uniform(0, 255);
                    v[k].a = uniform(0, 255);
                    v[k].z = uniform(0.05, 0.95);
                    texcoords[k][0] = uniform(-32, 64);
                    texcoords[k][1] = uniform(-32, 64);
                    // With perspective the RDP interpolates s/w, t/w and 1/w; without, s and t.
                    v[k].w = perspective ? uniform(2048, 30000) : 1.0;
                    // Scales a texture coordinate to the command's S and T. With perspective the
                    // coordinate is multiplied by the encoded w over 1024: for w = 2048, 10
                    // becomes 20. Without it the factor is 16, so 2.0 becomes 32.
                    const double scale = perspective ? v[k].w / 1024.0 : 16.0;
                    v[k].s = texcoords[k][0] * scale;
                    v[k].t = texcoords[k][1] * scale;
                }
                const rdp_encoder::Command command = rdp_encoder::encode(id, v, 5, 2);
                // The table counts 64-bit words and the encoder 32-bit ones, so the counts differ
                // by a factor of two.
                ASSERT_EQ(command.words.size(), size_t(bench.rdp().commandWordCounts[id]) * 2);
                Decoded out;
                ASSERT_TRUE(decode(bench, command.words, out));
                for (int k = 0; k < 3; k++) {
                    // The encoder returns the vertices in the order in which the decoder emits
                    // them, which need not be the input order.
                    const rdp_encoder::Vertex& e = command.ordered[k];
                    EXPECT_EQ(out.position[k][1], float(e.y)) << "vertex " << k;
                    EXPECT_NEAR(out.position[k][0], e.x, 2e-3) << "vertex " << k;
                    // A block that the id leaves out must come back as a fixed default: depth 0,
                    // colour 0, and further down w 1 with texture coordinates 0.
                    EXPECT_NEAR(out.position[k][2], (id & 1) ? e.z : 0.0, 1e-4) << "vertex " << k;
                    const double components[4] = {e.r, e.g, e.b, e.a};
                    for (int c = 0; c < 4; c++) EXPECT_NEAR(out.color[k][c], (id & 4) ? components[c] / 255.0 : 0.0, 1e-4) << "vertex " << k;
                    if (id & 2) {
                        // Recover which input vertex this is from its position.
                        int input = 0;
                        while (v[input].y != e.y) input++;
                        // The command interpolates a reciprocal, so the vertex w is 65536000 over
                        // the encoded value: 2048 gives 32000. The tolerance is relative because
                        // the range of results is wide.
                        const double expectedW = perspective ? 65536000.0 / e.w : 1.0;
                        EXPECT_NEAR(out.position[k][3], expectedW, std::fabs(expectedW) * 1e-3) << "vertex " << k;
                        EXPECT_NEAR(out.texcoord[k][0], texcoords[input][0], 0.03) << "vertex " << k;
                        EXPECT_NEAR(out.texcoord[k][1], texcoords[input][1], 0.03) << "vertex " << k;
                    } else {
                        EXPECT_EQ(out.position[k][3], 1.0f);
                        EXPECT_EQ(out.texcoord[k][0], 0.0f);
                        EXPECT_EQ(out.texcoord[k][1], 0.0f);
                    }
                }
            }
            // The triangles' tile and levels, from the first word.
            EXPECT_EQ(bench.state.drawCall.textureTile, 5);
            // The command stores the number of levels minus one: the 2 passed to the encoder comes
            // back as 3.
            EXPECT_EQ(bench.state.drawCall.textureLevels, 3);
            // The state does not change between the triangles, so all forty collect in one draw
            // call.
            EXPECT_EQ(bench.state.drawCall.triangleCount, 40u);
        }
    }
}

TEST(RDPTriangles, CoefficientCasesByHand) {
    DrawBench bench;
    Decoded out;
    // A flat, untextured triangle without depth: no colour, w 1, z 0.
    std::vector<uint32_t> flat = {0x08000000u | (40u * 4), (20u * 4) << 16 | (10u * 4), 30u << 16, 0, 10u << 16, 0, 10u << 16, 0};
    // The edge words are the bottom row, the middle and top rows together, then x and slope for
    // the lower, major and upper edges. This one has corners (10, 10), (30, 20) and (10, 40).
    ASSERT_TRUE(decode(bench, flat, out));
    for (int k = 0; k < 3; k++) {
        EXPECT_EQ(out.position[k][2], 0.0f);
        EXPECT_EQ(out.position[k][3], 1.0f);
        for (float c : out.color[k]) EXPECT_EQ(c, 0.0f);
    }
    // yh 10.75, XH 100.0 and slope 2.0: the edge x is given at line 10, so the top vertex sits at 101.5.
    std::vector<uint32_t> sloped = {0x08000000u | (30u * 4), (20u * 4) << 16 | 43u, 120u << 16, 0, 100u << 16, 2u << 16, 0, 0};
    ASSERT_TRUE(decode(bench, sloped, out));
    EXPECT_EQ(out.position[0][0], 101.5f);
    EXPECT_EQ(out.position[0][1], 10.75f);
    EXPECT_EQ(out.position[1][0], 140.0f); // 2 x 30 + (100 - 2 x 10)
    EXPECT_EQ(out.position[2][0], 120.0f);
    // Textured, perspective off: S = 32.0 at the top vertex gives s = 2.0.
    std::vector<uint32_t> textured = flat;
    // 0x0A is a triangle with texture alone, so its block directly follows the eight edge words
    // and the command has 24 words.
    textured[0] = 0x0A000000u | (40u * 4);
    textured.resize(24, 0);
    // The upper half of the block's first word is the integer part of S. The derivatives are zero,
    // so the other vertices get the same 32 / 16 = 2.0.
    textured[8] = 32u << 16;
    ASSERT_TRUE(decode(bench, textured, out));
    EXPECT_EQ(out.texcoord[0][0], 2.0f);
    EXPECT_EQ(out.texcoord[1][0], 2.0f);
    // Shaded with R = 255.0 and no derivatives: red 1.0 everywhere.
    std::vector<uint32_t> shaded = flat;
    // 0x0C has shade alone, and its block takes the same place, with red in the upper half of the
    // first word.
    shaded[0] = 0x0C000000u | (40u * 4);
    shaded.resize(24, 0);
    shaded[8] = 255u << 16;
    ASSERT_TRUE(decode(bench, shaded, out));
    // The exact comparison ties the decoder to this rounded reciprocal of 255; dividing by 255
    // could give another last bit.
    for (int k = 0; k < 3; k++) EXPECT_EQ(out.color[k][0], 255.0f * 0.003921569f);
}

TEST(RDPTriangles, CommandsThatAreNoTriangleOrDoNotFitSubmitNothing) {
    DrawBench bench;
    Decoded out;
    std::vector<uint32_t> triangle = {0x0F000000u | (40u * 4), (20u * 4) << 16 | (10u * 4), 30u << 16, 0, 10u << 16, 0, 10u << 16, 0};
    triangle.resize(44, 0);
    // Id 0x0F has each block, so texture starts after 8 edge words and 16 shade words, at word 24.
    // W is in the upper half of the word after S and T.
    triangle[24 + 1] = 1u << 16; // W 1.0
    std::vector<uint32_t> notTriangle = triangle;
    // 0x24 and 0x07 lie outside the triangle ids 0x08 to 0x0F, the second directly below the
    // range. They must be turned down from the id alone, whatever words follow.
    notTriangle[0] = 0x24000000u;
    EXPECT_FALSE(decode(bench, notTriangle, out));
    notTriangle[0] = 0x07000000u;
    EXPECT_FALSE(decode(bench, notTriangle, out));
    // 22 words do not fit a budget of 21.
    EXPECT_FALSE(decode(bench, triangle, out, 21));
    // The budget counts 64-bit words: 4 for the edges, 8 for shade, 8 for texture and 2 for depth
    // make 22. A budget of exactly that size is enough.
    EXPECT_TRUE(decode(bench, triangle, out, 22));
    // With perspective a zero w has no vertex w: the command is consumed, nothing submitted.
    bench.rdp().setOtherMode(perspectiveBit(true), 0);
    std::vector<uint32_t> zeroW = triangle;
    zeroW[24 + 1] = 0;
    const size_t before = bench.workload().drawData.rectPositions.size();
    EXPECT_FALSE(decode(bench, zeroW, out));
    EXPECT_EQ(bench.workload().drawData.rectPositions.size(), before);
    // The one triangle is from the call with the budget of 22; the refused commands and the one
    // with zero w added none.
    EXPECT_EQ(bench.state.drawCall.triangleCount, 1u);
}

TEST(RDPTriangles, ATriangleCutBetweenTwoRawListsIsDrawnOnceWhenComplete) {
    ListBench bench;
    rdp_encoder::Vertex v[3];
    v[0].x = 10, v[0].y = 10, v[1].x = 50, v[1].y = 30, v[2].x = 20, v[2].y = 60;
    for (auto& vertex : v) vertex.r = 255, vertex.w = 1, vertex.z = 0.5;
    // Id 0x0F gives the longest command, 176 bytes, so the pieces are 100, 40 and 36 bytes.
    const rdp_encoder::Command command = rdp_encoder::encode(0x0F, v, 0, 0);
    std::vector<uint8_t> bytes(command.words.size() * 4);
    std::memcpy(bytes.data(), command.words.data(), bytes.size());
    // 100 bytes in the first list, 40 in the second, the rest and a fill colour in the third.
    std::memcpy(harness::guestMemory() + 0x3000, bytes.data(), 100);
    std::memcpy(harness::guestMemory() + 0x4000, bytes.data() + 100, 40);
    std::memcpy(harness::guestMemory() + 0x5000, bytes.data() + 140, bytes.size() - 140);
    // The next command starts right after the last 36 bytes, at an address that is a multiple of 4
    // but not of 8.
    harness::storeCommand(0x5000 + uint32_t(bytes.size() - 140), 0x37000000, 0x11223344);
    // 100 is not a multiple of 8, so the first list ends halfway through a 64-bit word. The
    // interpreter has to keep the bytes it could not use and put the next list's bytes behind
    // them, although that list is at another address.
    bench.runRDP(0x3000, 0x3000 + 100);
    bench.runRDP(0x4000, 0x4000 + 40);
    // After 140 of 176 bytes nothing may be drawn yet. The count of 1 after the third list shows
    // that the kept bytes were used once and then dropped.
    EXPECT_EQ(bench.state.drawCall.triangleCount, 0u);
    bench.runRDP(0x5000, 0x5000 + uint32_t(bytes.size() - 140) + 8);
    EXPECT_EQ(bench.state.drawCall.triangleCount, 1u);
    // The fill colour is read correctly only if the interpreter resumed at the byte after the
    // completed triangle.
    EXPECT_EQ(bench.rdp().fillColorStack.top(), 0x11223344u);
    // Red was 255 at each vertex, so 1.0 here shows that the shade words, which span the first
    // cut, were joined in the right order.
    EXPECT_NEAR(bench.workload().drawData.rectColors[0], 1.0f, 1e-4);
}

} // namespace
} // namespace rdp_commands_test
