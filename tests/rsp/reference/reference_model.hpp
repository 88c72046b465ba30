// Scalar model of the audio microcode, written from the command formulas, for checking aspMain.
#pragma once
#include <cstdint>

namespace reference {

// DMEM in plain address order: byte a of the RSP data memory is bytes[a].
struct Dmem {
    uint8_t bytes[4096];
};

// Runs one audio task over `dmem` (prepared as at task start: microcode data at 0x000, task record
// at 0xFC0) and guest memory `rdram` (byte p at rdram[p ^ 3]). Returns 1 when the list is done,
// 3 when a command's jump-table entry is not a command handler or a continue target.
uint32_t run_task(Dmem& dmem, uint8_t* rdram);

} // namespace reference
