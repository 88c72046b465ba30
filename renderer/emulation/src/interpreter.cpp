// Walking RSP display lists and raw RDP command lists, and loading a task's microcode.
#include "emulation/interpreter.hpp"

#include <algorithm>
#include <cstring>

#include "common/fatal_error.hpp"
#include "common/guest_memory.hpp"
#include "emulation/emulation_state.hpp"

namespace Tessera {

DisplayListInterpreter::DisplayListInterpreter() : extendedHandler(gbiManager.getExtendedCommandHandler()) {}

void DisplayListInterpreter::loadUCodeGBI(uint32_t textAddress, uint32_t dataAddress, bool fromTask) {
    EmulationState* state = emulationState;
    RunOrFail("Loading a microcode failed", [&] {
        // Commands before a mid-list load are drawn with the old microcode's state.
        if (!fromTask) state->flush();
        textAddress &= 0xFFFFF8;
        dataAddress &= 0xFFFFF8;
        if (textAddress != currentTextAddress || dataAddress != currentDataAddress) {
            currentGBI = gbiManager.selectGBI(state->rdram, textAddress, dataAddress);
            if (currentGBI != nullptr) state->rsp->setGBI(currentGBI);
            // Kept after a failed selection too, so that the same pair is not tried again.
            currentTextAddress = textAddress;
            currentDataAddress = dataAddress;
        }
        if (currentGBI != nullptr) {
            const GBICallback callback = fromTask ? currentGBI->taskStartCallback : currentGBI->loadCallback;
            if (callback != nullptr) callback(state);
        }
    });
}

void DisplayListInterpreter::processDisplayLists(uint32_t listAddress, DisplayListCommand* first) {
    EmulationState* state = emulationState;
    state->displayListTimer.start();
    RunOrFail("Interpreting a display list failed", [&] {
        state->displayListAddress = listAddress;
        state->displayListCounter++;
        // Return addresses of an earlier list never outlive it.
        state->displayListStack.clear();
        state->checkFramebufferChanges();
        if (currentGBI != nullptr) walkDisplayList(first);
    });
    state->displayListTimer.end();
}

void DisplayListInterpreter::walkDisplayList(DisplayListCommand* first) {
    EmulationState* state = emulationState;
    // The list has no length: it ends when a handler clears the cursor, or at the end of guest
    // memory.
    const uintptr_t begin = reinterpret_cast<uintptr_t>(state->rdram);
    const uintptr_t last = begin + RDRAMWindowSize - sizeof(DisplayListCommand);
    DisplayListCommand* cursor = first;
    while (cursor != nullptr) {
        const uintptr_t at = reinterpret_cast<uintptr_t>(cursor);
        if (at < begin || at > last) break;
        const uint8_t opcode = cursor->opcode();
        if (extendedOpcode != 0 && opcode == extendedOpcode) {
            extendedHandler(state, &cursor);
        } else if (const GBICommandHandler handler = currentGBI->handlers[opcode]) {
            handler(state, &cursor);
        }
        if (cursor == nullptr) break;
        cursor++;
    }
}

void DisplayListInterpreter::processRDPLists(uint32_t listAddress, const uint8_t* first, const uint8_t* last) {
    EmulationState* state = emulationState;
    state->displayListTimer.start();
    RunOrFail("Interpreting an RDP list failed", [&] {
        state->displayListAddress = listAddress;
        state->displayListCounter++;
        state->checkFramebufferChanges();
        if (first != nullptr && last != nullptr && first < last) walkRDPList(first, last);
    });
    state->displayListTimer.end();
}

void DisplayListInterpreter::walkRDPList(const uint8_t* first, const uint8_t* last) {
    EmulationState* state = emulationState;
    RDP& rdp = *state->rdp;
    const GBI* rdpGBI = rdp.rdpGBI;
    auto runRDPCommand = [&](uint32_t id, DisplayListCommand* command) {
        if (rdpGBI == nullptr) return;
        if (const GBICommandHandler handler = rdpGBI->handlers[id]) {
            // A raw RDP handler cannot move the loop's cursor: the length table alone decides.
            DisplayListCommand* copy = command;
            handler(state, &copy);
        }
    };

    // Complete a command carried over from the previous list.
    if (rdp.remainingBytes > 0) {
        const uint32_t available = uint32_t(std::min<uintptr_t>(uintptr_t(last - first), rdp.remainingBytes));
        std::memcpy(rdp.carryBuffer + rdp.carriedBytes, first, available);
        first += available;
        if (available < rdp.remainingBytes) {
            rdp.carriedBytes += available;
            rdp.remainingBytes -= available;
            return;
        }
        DisplayListCommand* carried = reinterpret_cast<DisplayListCommand*>(rdp.carryBuffer);
        runRDPCommand(carried->rdpCommandId(), carried);
        rdp.carriedBytes = 0;
        rdp.remainingBytes = 0;
    }

    DisplayListCommand* cursor = reinterpret_cast<DisplayListCommand*>(const_cast<uint8_t*>(first));
    while (cursor != nullptr && reinterpret_cast<const uint8_t*>(cursor) < last) {
        const uint8_t* at = reinterpret_cast<const uint8_t*>(cursor);
        const uint32_t id = cursor->rdpCommandId();
        uint32_t words = 1;
        if (extendedOpcode != 0 && id == extendedOpcode) {
            extendedHandler(state, &cursor);
        } else {
            words = rdp.commandWordCounts[id];
            const uintptr_t length = uintptr_t(words) * 8;
            if (uintptr_t(last - at) < length) {
                // Cut at the list's end: carried into the next list.
                const uint32_t available = uint32_t(last - at);
                std::memcpy(rdp.carryBuffer, at, available);
                rdp.carriedBytes = available;
                rdp.remainingBytes = uint32_t(length) - available;
                break;
            }
            runRDPCommand(id, cursor);
        }
        if (cursor == nullptr) break;
        cursor += words;
    }
}

} // namespace Tessera
