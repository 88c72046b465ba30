// The display-list interpreter: walks RSP display lists and raw RDP command lists in RDRAM and
// hands each command to the handler of the current microcode family.
#pragma once
#include <cstdint>

#include "emulation/display_list.hpp"
#include "emulation/gbi.hpp"

namespace Tessera {

class EmulationState;

class DisplayListInterpreter {
public:
    DisplayListInterpreter();

    void setEmulationState(EmulationState* state) { emulationState = state; }
    // Makes the microcode at these RDRAM addresses current: fromTask when a graphics task starts,
    // otherwise a load in the middle of a display list.
    void loadUCodeGBI(uint32_t textAddress, uint32_t dataAddress, bool fromTask);
    // Runs the RSP display list that starts at `first` (RDRAM + listAddress) until a handler ends it.
    void processDisplayLists(uint32_t listAddress, DisplayListCommand* first);
    // Runs the raw RDP commands in [first, last); a command cut at last is completed by the next
    // call. A null last processes nothing.
    void processRDPLists(uint32_t listAddress, const uint8_t* first, const uint8_t* last);

    EmulationState* emulationState = nullptr;
    GBIManager gbiManager;
    GBI* currentGBI = nullptr;
    // 0: extended commands off; otherwise the opcode routed to the extended handler.
    uint8_t extendedOpcode = 0;
    GBICommandHandler extendedHandler;
    uint32_t currentTextAddress = 0;
    uint32_t currentDataAddress = 0;

private:
    void walkDisplayList(DisplayListCommand* first);
    void walkRDPList(const uint8_t* first, const uint8_t* last);
};

} // namespace Tessera
