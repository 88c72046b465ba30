// A weak stand-in for the RSP task glue, which the OS emulation tests do not build; a linked
// real glue replaces it.
#include "zirera/zirera.hpp"

// A build whose linker cannot let a library's strong definition win over a weak one in the
// program (PE/COFF) defines WEAK empty and links no real glue.
#ifndef WEAK
#define WEAK __attribute__((weak))
#endif

namespace {
zirera::rsp::Callbacks rsp_callbacks;
} // namespace

namespace zirera::rsp {
WEAK void set_callbacks(const Callbacks& callbacks) { rsp_callbacks = callbacks; }
WEAK void init() {}
WEAK bool run_task(uint8_t* rdram, const OSTask* task) {
    if (!rsp_callbacks.get_rsp_microcode) return false;
    RspUcodeFunc* microcode = rsp_callbacks.get_rsp_microcode(task);
    return microcode != nullptr && microcode(rdram, task->ucode) == RspExitReason::Finished;
}
} // namespace zirera::rsp
