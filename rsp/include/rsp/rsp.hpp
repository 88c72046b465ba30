// The RSP side of the runtime: the data memory, the microcode entry type, the audio microcode and
// the task glue that the OS layer's SP task thread calls.
#pragma once
#include <cstdint>

struct OSTask;

// How a microcode ended; only `Finished` counts as a completed task.
enum class RspExitReason : uint32_t {
    Finished = 1,
    UnhandledJumpTarget = 3,
};

// A translated microcode: guest memory base and the task's microcode address.
using RspUcodeFunc = RspExitReason(uint8_t* rdram, uint32_t ucode_address);

// The RSP data memory. DMEM byte a sits at index a ^ 3, so aligned 32-bit words are host words,
// as in guest memory. Never cleared: a task finds what the previous one left.
alignas(16) extern uint8_t dmem[4096];

// aspMain.cpp and asp_*.cpp: the game's audio microcode over `dmem` and guest memory.
RspExitReason aspMain(uint8_t* rdram, uint32_t ucode_address);

namespace zirera::rsp {

// The host code of the audio microcode's signal processing: lane by lane, or eight lanes per
// instruction with SSE2 or with the AVX2 encoding of the same instructions. All give the same
// bits; the default is the fastest that the CPU has. Tests and benchmarks compare them.
enum class AudioKernels : uint32_t {
    Scalar,
    Sse2,
    Avx2,
};
// aspMain.cpp: the choice, read at the start of each task. A choice that the CPU cannot run is
// refused (false) and the current one kept.
bool audio_kernels_supported(AudioKernels kernels);
bool set_audio_kernels(AudioKernels kernels);
AudioKernels audio_kernels();

// The frontend's choice of microcode per task (null when nothing fits the task).
struct Callbacks {
    RspUcodeFunc* (*get_rsp_microcode)(const OSTask* task) = nullptr;
};

// task.cpp: the stored callback and the execution of one non-graphics task.
void set_callbacks(const Callbacks& callbacks);
void init();
// Prepares DMEM from the task record and its microcode data, runs the chosen microcode and
// returns true when it finished normally. Runs on the SP task thread only.
bool run_task(uint8_t* rdram, const OSTask* task);

} // namespace zirera::rsp
