// The RSP side of the runtime: the data memory and the game's audio microcode. The microcode
// entry type and the task glue (zirera::rsp) are declared with the runtime's start-up record.
#pragma once
#include <cstdint>

#include "zirera/zirera.hpp"

using RspExitReason = zirera::rsp::RspExitReason;
using RspUcodeFunc = zirera::rsp::RspUcodeFunc;

// The RSP data memory. DMEM byte a sits at index a ^ 3, so aligned 32-bit words are host words,
// as in guest memory. Never cleared: a task finds what the previous one left.
alignas(16) extern uint8_t dmem[4096];

// aspMain.cpp and asp_*.cpp: the game's audio microcode over `dmem` and guest memory.
RspExitReason aspMain(uint8_t* rdram, uint32_t ucode_address);

// task.cpp implements zirera::rsp::set_callbacks, init and run_task: DMEM is prepared from the
// task record and its microcode data, the chosen microcode runs, and only Finished succeeds.
