// Execution of one non-graphics RSP task: microcode choice, DMEM set-up, the exit check.
#include <cstdio>
#include <cstring>

#include "rsp/rsp.hpp"

alignas(16) uint8_t dmem[4096];

namespace zirera::rsp {
namespace {

// Set once by the runtime's start before any guest thread runs; read on the SP task thread.
RspUcodeFunc* (*stored_get_rsp_microcode)(const OSTask* task) = nullptr;

constexpr uint32_t task_words = 16;
constexpr uint32_t task_dmem_address = 0xFC0;
constexpr uint32_t ucode_data_bytes = 0xF80;

uint32_t task_word(const OSTask* task, uint32_t index) {
    uint32_t value;
    std::memcpy(&value, reinterpret_cast<const uint8_t*>(task) + 4 * index, 4);
    return value;
}

} // namespace

void set_callbacks(const Callbacks& callbacks) { stored_get_rsp_microcode = callbacks.get_rsp_microcode; }

void init() {}

bool run_task(uint8_t* rdram, const OSTask* task) {
    const uint32_t type = task_word(task, 0);
    RspUcodeFunc* ucode = stored_get_rsp_microcode ? stored_get_rsp_microcode(task) : nullptr;
    if (ucode == nullptr) {
        std::fprintf(stderr, "No registered RSP ucode for %u (returned `nullptr`)\n", type);
        return false;
    }
    // The task record as the guest sees it: its words are host words in both memories.
    std::memcpy(dmem + task_dmem_address, task, task_words * 4);
    // Microcode data: 8-byte aligned inside the first 16 MiB; byte order is the same in both.
    const uint32_t source = task_word(task, 6) & 0x00FFFFF8;
    std::memcpy(dmem, rdram + source, ucode_data_bytes);
    const RspExitReason reason = ucode(rdram, task_word(task, 4));
    if (reason == RspExitReason::Finished) return true;
    std::fprintf(stderr, "RSP ucode %u exited unexpectedly. exit_reason: %i\n", type, static_cast<int>(reason));
    return false;
}

} // namespace zirera::rsp
