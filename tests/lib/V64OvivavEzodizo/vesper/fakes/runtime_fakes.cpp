// Weak stand-ins for the units the OS emulation tests need but the build may lack (the RSP task
// glue, the audio and controller interface); a linked real unit replaces them.
#include "zirera/zirera.hpp"

#define WEAK __attribute__((weak))

namespace {
zirera::rsp::Callbacks rsp_callbacks;
vesper::audio::Callbacks audio_callbacks;
vesper::input::Callbacks input_callbacks;
} // namespace

namespace zirera::rsp {
WEAK void set_callbacks(const Callbacks& callbacks) { rsp_callbacks = callbacks; }
WEAK void init() {}
WEAK bool run_task(uint8_t* rdram, const OSTask* task) {
    if (!rsp_callbacks.get_rsp_microcode) return false;
    RspUcodeFunc* microcode = rsp_callbacks.get_rsp_microcode(task);
    return microcode != nullptr && microcode(rdram) == 1;
}
} // namespace zirera::rsp

namespace vesper {
WEAK void audio::set_callbacks(const Callbacks& callbacks) { audio_callbacks = callbacks; }
WEAK void input::set_callbacks(const Callbacks& callbacks) { input_callbacks = callbacks; }
WEAK void init_audio() {
    if (audio_callbacks.set_frequency) audio_callbacks.set_frequency(48000);
}
WEAK uint32_t virtual_to_physical(uint32_t address) {
    return address - 0x80000000u < 0x40000000u ? (address & 0x1FFFFFFFu) : address;
}
} // namespace vesper
