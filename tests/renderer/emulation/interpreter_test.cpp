// Walking RSP display lists and raw RDP lists, the extended opcode, loading a microcode and the
// return stack of nested lists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "emulation_harness.hpp"

namespace interpreter_test {
namespace {

using harness::Bench;
using Tessera::DisplayListCommand;
using Tessera::EmulationState;

// What the test handlers saw: w0 of each command, and w1 of the first word of RDP commands.
std::vector<uint32_t> seen;
// The logs live outside the bench because a handler receives just the state and the cursor. The
// bench constructor clears both.
std::vector<uint32_t> extendedSeen;

// Leaves the cursor where it is, since the interpreter itself steps to the next command after a
// handler returns.
void record(EmulationState*, DisplayListCommand** cursor) { seen.push_back((*cursor)->w0); }
// The popped address is that of the calling command, and the interpreter's own step then lands
// behind it. With an empty stack the cursor becomes null, which ends the walk.
void endList(EmulationState* state, DisplayListCommand** cursor) {
    seen.push_back((*cursor)->w0);
    *cursor = state->popReturnAddress();
}
// Calls the list at the physical address in w1, returning to the next command.
void callList(EmulationState* state, DisplayListCommand** cursor) {
    seen.push_back((*cursor)->w0);
    // Has to come before the cursor is overwritten, as it saves the call's own address. The target
    // is set one command early to make up for the step that follows: for 0x2000 the cursor becomes
    // 0x1FF8, and 0x2000 is read next.
    state->pushReturnAddress(*cursor);
    *cursor = reinterpret_cast<DisplayListCommand*>(state->fromRDRAM((*cursor)->w1, 8)) - 1;
}
// Tries to move the cursor: a raw RDP handler must not be able to.
void moveCursor(EmulationState*, DisplayListCommand** cursor) {
    seen.push_back((*cursor)->w0);
    *cursor += 5;
}
void extended(EmulationState*, DisplayListCommand** cursor) { extendedSeen.push_back((*cursor)->w0); }
// An extended command two commands long.
void extendedLong(EmulationState*, DisplayListCommand** cursor) {
    // Together with the interpreter's step, the increment below consumes the next command as data.
    extendedSeen.push_back((*cursor)->w0);
    (*cursor)++;
}

struct InterpreterBench : Bench {
    InterpreterBench() {
        seen.clear();
        extendedSeen.clear();
        // The whole table is filled first and single slots are replaced afterwards. In the other
        // order the fill would wipe out the special handlers.
        for (auto& handler : gbi.handlers) handler = record;
        gbi.handlers[0xB8] = endList;
        gbi.handlers[0x06] = callList;
        for (auto& handler : rdpGBI.handlers) handler = record;
        rdpGBI.handlers[0x24] = moveCursor;
        // Raw lists dispatch through this table and display lists through gbi, so the same opcode
        // can have a different handler in each.
        state.rdp->rdpGBI = &rdpGBI;
        interpreter.extendedHandler = extended;
    }
    // The guest address and the host pointer have to name the same command, so both are derived
    // from one argument.
    void run(uint32_t address) {
        interpreter.processDisplayLists(address, reinterpret_cast<DisplayListCommand*>(harness::guestMemory() + address));
    }
    // The end is exclusive: 0x4000 to 0x4020 holds four commands of 8 bytes.
    void runRDP(uint32_t begin, uint32_t end) {
        interpreter.processRDPLists(begin, harness::guestMemory() + begin, harness::guestMemory() + end);
    }
    Tessera::GBI rdpGBI;
};

TEST(DisplayListInterpreter, AnEndWithAnEmptyReturnStackEndsTheListAtOnce) {
    InterpreterBench bench;
    harness::storeCommand(0x1000, 0xB8000000, 0);
    harness::storeCommand(0x1008, 0x01000001, 0);
    bench.run(0x1000);
    EXPECT_EQ(seen, (std::vector<uint32_t>{0xB8000000}));
    EXPECT_EQ(bench.state.displayListAddress, 0x1000u);
    // Counts lists and not commands.
    EXPECT_EQ(bench.state.displayListCounter, 1u);
    EXPECT_FALSE(bench.state.checkRDRAMPending);
    EXPECT_EQ(bench.logged("logRAMChanges 0"), 1u);
}

TEST(DisplayListInterpreter, NestedListsReturnBehindTheCall) {
    InterpreterBench bench;
    harness::storeCommand(0x1000, 0x06000000, 0x2000);
    harness::storeCommand(0x1008, 0x01000002, 0);
    harness::storeCommand(0x1010, 0xB8000000, 0);
    harness::storeCommand(0x2000, 0x01000001, 0);
    harness::storeCommand(0x2008, 0xB8000001, 0);
    bench.run(0x1000);
    // The call at 0x1000 pushes its own address, the end at 0x2008 pops it and the step leads to
    // 0x1008. The end at 0x1010 then finds the stack empty and finishes the walk.
    EXPECT_EQ(seen, (std::vector<uint32_t>{0x06000000, 0x01000001, 0xB8000001, 0x01000002, 0xB8000000}));
}

TEST(DisplayListInterpreter, TheExtendedOpcodeNeverReachesTheFamilyHandler) {
    InterpreterBench bench;
    // The family table has a recording handler in slot 0x07 too, so a command that slipped through
    // to it would show up in seen.
    bench.state.setExtendedOpcode(0x07);
    harness::storeCommand(0x1000, 0x07000003, 0);
    harness::storeCommand(0x1008, 0x08000000, 0);
    harness::storeCommand(0x1010, 0xB8000000, 0);
    bench.run(0x1000);
    EXPECT_EQ(extendedSeen, (std::vector<uint32_t>{0x07000003}));
    EXPECT_EQ(seen, (std::vector<uint32_t>{0x08000000, 0xB8000000}));
    bench.state.clearExtendedOpcode();
    EXPECT_EQ(bench.interpreter.extendedOpcode, 0);
}

TEST(DisplayListInterpreter, AListThatNeverEndsStopsAtTheEndOfGuestMemory) {
    InterpreterBench bench;
    // The last 32 bytes of the window hold exactly four commands and no end among them, so the
    // memory bound is what stops the walk.
    const uint32_t start = Tessera::RDRAMWindowSize - 4 * 8;
    for (uint32_t k = 0; k < 4; k++) harness::storeCommand(start + 8 * k, 0x01000000 + k, 0);
    bench.run(start);
    EXPECT_EQ(seen.size(), 4u);
    // A jump outside guest memory ends the list too.
    seen.clear();
    harness::storeCommand(0x1000, 0x06000000, 0);
    // Puts the cursor on the first byte behind the window, and the walk has to notice this before
    // it reads a command there.
    bench.gbi.handlers[0x06] = [](EmulationState* state, DisplayListCommand** cursor) {
        seen.push_back((*cursor)->w0);
        *cursor = reinterpret_cast<DisplayListCommand*>(state->rdram + Tessera::RDRAMWindowSize);
    };
    bench.run(0x1000);
    EXPECT_EQ(seen.size(), 1u);
}

TEST(DisplayListInterpreter, WithoutAMicrocodeNoCommandRuns) {
    InterpreterBench bench;
    bench.interpreter.currentGBI = nullptr;
    harness::storeCommand(0x1000, 0xB8000000, 0);
    bench.run(0x1000);
    EXPECT_TRUE(seen.empty());
    // The list is counted and closed as usual even though its command is skipped, so this
    // bookkeeping must not depend on a microcode being present.
    EXPECT_EQ(bench.state.displayListCounter, 1u);
    EXPECT_FALSE(bench.state.checkRDRAMPending);
    EXPECT_EQ(bench.logged("logRAMChanges 0"), 1u);
}

TEST(DisplayListInterpreter, EachListStartsWithAnEmptyReturnStack) {
    InterpreterBench bench;
    DisplayListCommand* stale = reinterpret_cast<DisplayListCommand*>(harness::guestMemory() + 0x3000);
    // Left over from before the list. If it survived, the end command would pop it and the walk
    // would go on behind 0x3000 instead of stopping.
    bench.state.pushReturnAddress(stale);
    harness::storeCommand(0x1000, 0xB8000000, 0);
    bench.run(0x1000);
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_TRUE(bench.state.displayListStack.empty());
}

TEST(DisplayListInterpreter, TheReturnStackHasAFixedDepth) {
    InterpreterBench bench;
    DisplayListCommand command = {};
    for (size_t k = 0; k < EmulationState::DisplayListStackDepth; k++) EXPECT_TRUE(bench.state.pushReturnAddress(&command));
    // A refused push must leave the stack as it was: the size stays at the limit, and as many pops
    // succeed before null comes back. One address is pushed throughout, so this checks the count
    // and not the order.
    EXPECT_FALSE(bench.state.pushReturnAddress(&command));
    EXPECT_EQ(bench.state.displayListStack.size(), EmulationState::DisplayListStackDepth);
    for (size_t k = 0; k < EmulationState::DisplayListStackDepth; k++) EXPECT_EQ(bench.state.popReturnAddress(), &command);
    EXPECT_EQ(bench.state.popReturnAddress(), nullptr);
}

TEST(RDPListInterpreter, ATriangleCutAcrossListsRunsOnceWhenItsLastByteArrives) {
    InterpreterBench bench;
    // A shaded, textured, depth-buffered triangle (22 words), then a one-word command.
    const uint32_t start = 0x4000;
    harness::storeCommand(start, 0x0F000000 | 0x1234, 0x5678);
    for (uint32_t k = 1; k < 22; k++) harness::storeCommand(start + 8 * k, k, ~k);
    harness::storeCommand(start + 22 * 8, 0x29000000, 0);
    // The triangle takes 22 * 8 = 176 bytes. The first three lists bring it to 40, 41 and 100
    // bytes, so cuts also fall inside a word, and the last adds the missing 76 bytes and the 8 of
    // the next command.
    const uint32_t cuts[] = {start + 40, start + 41, start + 100, start + 22 * 8 + 8};
    uint32_t from = start;
    for (uint32_t cut : cuts) {
        bench.runRDP(from, cut);
        if (cut < start + 22 * 8) {
            EXPECT_TRUE(seen.empty()) << cut;
        }
        from = cut;
    }
    EXPECT_EQ(seen, (std::vector<uint32_t>{0x0F001234, 0x29000000}));
    EXPECT_EQ(bench.state.rdp->remainingBytes, 0u);
    EXPECT_EQ(bench.state.displayListCounter, 4u);
}

TEST(RDPListInterpreter, TheCommandHandedOverHoldsTheWholeCarriedCommand) {
    InterpreterBench bench;
    static uint32_t lastWord = 0;
    // Reads the last of the 20 words through the cursor, so the bytes of both lists have to lie in
    // one continuous piece when the handler runs. The value expected is 0xC0DE0000 + 19.
    bench.rdpGBI.handlers[0x0E] = [](EmulationState*, DisplayListCommand** cursor) { lastWord = (*cursor)[19].w1; };
    harness::storeCommand(0x4000, 0x0E000000, 0);
    for (uint32_t k = 1; k < 20; k++) harness::storeCommand(0x4000 + 8 * k, 0, 0xC0DE0000 + k);
    // 12 bytes end in the middle of the second word. The last list then delivers the other 148.
    bench.runRDP(0x4000, 0x4000 + 12);
    bench.runRDP(0x4000 + 12, 0x4000 + 12); // an empty list keeps the command pending
    EXPECT_EQ(bench.state.rdp->carriedBytes, 12u);
    bench.runRDP(0x4000 + 12, 0x4000 + 160);
    EXPECT_EQ(lastWord, 0xC0DE0013u);
}

TEST(RDPListInterpreter, CommandLengthsAloneStepTheList) {
    InterpreterBench bench;
    // A texture rectangle takes two words whatever its handler does with the cursor.
    harness::storeCommand(0x4000, 0x24000000, 0);
    // The second word of the rectangle, which is skipped as data although it looks like a command.
    // The cursor move of the 0x24 handler is dropped, or the two commands after it would be
    // missed.
    harness::storeCommand(0x4008, 0x01000000, 0);
    harness::storeCommand(0x4010, 0x27000000, 0);
    harness::storeCommand(0x4018, 0xE7000000, 0); // the id is the opcode's low six bits
    bench.runRDP(0x4000, 0x4020);
    EXPECT_EQ(seen, (std::vector<uint32_t>{0x24000000, 0x27000000, 0xE7000000}));
}

TEST(RDPListInterpreter, ExtendedCommandsMatchTheSixBitIdAndMayMoveTheCursor) {
    InterpreterBench bench;
    bench.interpreter.extendedHandler = extendedLong;
    // Both 0x32 and 0xF2 have the low six bits 0x32, so both match. Each also swallows the command
    // behind it, which leaves none for the recording handlers.
    bench.state.setExtendedOpcode(0x32);
    harness::storeCommand(0x4000, 0x32000005, 0);
    harness::storeCommand(0x4008, 0x27000001, 0); // consumed by the extended command
    harness::storeCommand(0x4010, 0xF2000002, 0); // id 0x32 as well
    harness::storeCommand(0x4018, 0x27000003, 0);
    bench.runRDP(0x4000, 0x4020);
    EXPECT_EQ(extendedSeen, (std::vector<uint32_t>{0x32000005, 0xF2000002}));
    EXPECT_TRUE(seen.empty());
    // An opcode of 0x40 or above never matches a six-bit id.
    extendedSeen.clear();
    // The low six bits of 0x72 are 0x32 as well, but the opcode is compared unmasked. The command
    // at 0x4000 therefore goes to the ordinary handler.
    bench.state.setExtendedOpcode(0x72);
    bench.runRDP(0x4000, 0x4008);
    EXPECT_TRUE(extendedSeen.empty());
    EXPECT_EQ(seen.size(), 1u);
}

TEST(RDPListInterpreter, ListsWithoutAnEndDoNothing) {
    InterpreterBench bench;
    harness::storeCommand(0x4000, 0x27000000, 0);
    bench.interpreter.processRDPLists(0x4000, harness::guestMemory() + 0x4000, nullptr);
    // Here the end lies before the beginning, where a length taken by unsigned subtraction would
    // be huge. Like the null end above, it runs nothing but still counts as a list.
    bench.runRDP(0x4008, 0x4000);
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(bench.state.displayListCounter, 2u);
}

TEST(RDPListInterpreter, TheCommandLengthTable) {
    Bench bench;
    const uint8_t* lengths = bench.state.rdp->commandWordCounts;
    // Lengths are in words of 8 bytes. Starting from 4, bit 0 of the id adds 2 for depth, and bits
    // 1 and 2 add 8 each for texture and shade, so id 15 gives 4 + 2 + 8 + 8 = 22.
    const uint8_t triangles[8] = {4, 6, 12, 14, 12, 14, 20, 22};
    for (uint32_t id = 0; id < 64; id++) {
        const uint32_t expected = (id >= 8 && id <= 15) ? triangles[id - 8] : (id == 0x24 || id == 0x25) ? 2 : 1;
        EXPECT_EQ(lengths[id], expected) << id;
    }
}

// Microcode loading, with a database whose text table holds a probe row: each selection prints
// one line, so the lines count the selections.
struct LoadBench : Bench {
    static int taskStarts, loads;
    LoadBench() {
        taskStarts = loads = 0;
        // The row has no candidates and the data table is empty, so a selection on this database
        // cannot succeed. Tests that need a current microcode set it by hand.
        rows[0] = Tessera::GBISegment{0x10, Tessera::GBISegment::ProbeHash, {}, 0};
        database = Tessera::GBIDatabase{rows, {}};
        interpreter.gbiManager.database = &database;
        interpreter.currentGBI = nullptr;
        gbi.taskStartCallback = [](EmulationState*) { taskStarts++; };
        gbi.loadCallback = [](EmulationState*) { loads++; };
    }
    Tessera::GBISegment rows[1];
    Tessera::GBIDatabase database;
};
int LoadBench::taskStarts = 0;
int LoadBench::loads = 0;

// Counts occurrences anywhere in the text and not just at the start of a line, so the searched
// text should appear once per line.
int countLines(const std::string& text, const std::string& start) {
    int count = 0;
    for (size_t at = text.find(start); at != std::string::npos; at = text.find(start, at + 1)) count++;
    return count;
}

TEST(MicrocodeLoading, TheSameAddressesAreSelectedOnce) {
    LoadBench bench;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    bench.interpreter.loadUCodeGBI(0x1000, 0x2000, true);
    // The low three bits of the text address and the bits from 24 up in the data address are
    // dropped before the comparison.
    bench.interpreter.loadUCodeGBI(0x1000 | 0x7, 0x2000 | 0x3000000, true); // masked to the same pair
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(countLines(out, "HASH: 0x"), 1);
    EXPECT_EQ(countLines(err, "Unable to find a matching GBI"), 1);
    // The failed pair is kept: no current microcode, and no second try.
    EXPECT_EQ(bench.interpreter.currentGBI, nullptr);
    // The masked addresses are stored even though the selection failed, which is how the second
    // load recognises the pair and skips the search.
    EXPECT_EQ(bench.interpreter.currentTextAddress, 0x1000u);
    EXPECT_EQ(bench.interpreter.currentDataAddress, 0x2000u);
}

TEST(MicrocodeLoading, CallbacksRunOnEveryLoadOfTheCurrentMicrocode) {
    LoadBench bench;
    bench.interpreter.currentGBI = &bench.gbi;
    // With matching addresses no selection takes place. A selection would fail on this database
    // and take the current microcode away.
    bench.interpreter.currentTextAddress = 0x1000;
    bench.interpreter.currentDataAddress = 0x2000;
    // Work has to be pending, or a flush would leave nothing to count.
    bench.pendTriangles(1);
    bench.interpreter.loadUCodeGBI(0x1000, 0x2000, true);
    bench.interpreter.loadUCodeGBI(0x1000, 0x2000, true);
    EXPECT_EQ(LoadBench::taskStarts, 2);
    EXPECT_EQ(bench.flushes(), 0u);
    // A load in the middle of a list flushes first, even with unchanged addresses.
    bench.interpreter.loadUCodeGBI(0x1000, 0x2000, false);
    // The last argument picks the callback: true runs the task start one, false the load one.
    EXPECT_EQ(LoadBench::loads, 1);
    EXPECT_EQ(bench.flushes(), 1u);
}

} // namespace
} // namespace interpreter_test
