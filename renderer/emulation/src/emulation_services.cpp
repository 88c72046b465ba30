// Services of the emulation state for the command handlers: the two RCP interrupts, the return
// stack of nested display lists, the per-frame values of the extended commands, the extended
// opcode and tagged ranges of draw calls; and the file-dialog filter entry.
#include "common/workload.hpp"
#include "emulation/emulation_state.hpp"
#include "emulation/interpreter.hpp"
#include "platform/text.hpp"

namespace Tessera {

// Small operations through which command handlers change the emulation state. Most only store a
// value, but the interrupt calls touch the host's register and callback, and the return stack is
// bounded by DisplayListStackDepth. Tagged ranges work as a begin/end pair around draw calls,
// sharing drawCallTag and flushing before they change it. FileFilter::make stands apart and turns
// a failed UTF-8 conversion into an empty optional.
std::optional<FileFilter> FileFilter::make(std::string_view name, std::string_view pattern) {
    try {
        return FileFilter{platform::utf8_to_utf16(name), platform::utf8_to_utf16(pattern)};
    } catch (const win32::Utf8ConversionException&) {
        return std::nullopt;
    }
}

// The bit is set before the callback runs, so the callback already sees it in the register; a null
// callback leaves just the bit.
void EmulationState::dpInterrupt() {
    *miInterruptRegister |= DPInterruptBit;
    if (checkInterrupts != nullptr) checkInterrupts();
}

void EmulationState::spInterrupt() {
    *miInterruptRegister |= SPInterruptBit;
    if (checkInterrupts != nullptr) checkInterrupts();
}

// A full stack returns false and stores nothing, so the caller must not make its jump.
bool EmulationState::pushReturnAddress(DisplayListCommand* command) {
    if (displayListStack.size() >= DisplayListStackDepth) return false;
    displayListStack.push_back(command);
    return true;
}

// Null means the stack was empty, that is, no nested list is left to return to.
DisplayListCommand* EmulationState::popReturnAddress() {
    if (displayListStack.empty()) return nullptr;
    DisplayListCommand* command = displayListStack.back();
    displayListStack.pop_back();
    return command;
}

void EmulationState::setRefreshRate(uint16_t rate) { refreshRate = rate; }

void EmulationState::setRenderToRAM(uint8_t value) { renderToRAM = int8_t(value); }

void EmulationState::setDitherNoiseStrength(float value) { ditherNoiseStrength = value; }

void EmulationState::setRDRAMDirectAddressing(bool enabled) { rdramDirectAddressing = enabled; }

// Both arguments carry a signed 16-bit count of quarters in their low half: 0xFFFC is -4 and
// becomes -1.0.
void EmulationState::setInterpolationWrap(uint32_t x, uint32_t y) {
    interpolationWrap = InterpolationWrap();
    interpolationWrap.x = float(int16_t(x & 0xFFFF)) / 4.0f;
    interpolationWrap.y = float(int16_t(y & 0xFFFF)) / 4.0f;
}

void EmulationState::setExtendedOpcode(uint8_t opcode) {
    if (ext.interpreter != nullptr) ext.interpreter->extendedOpcode = opcode;
}

void EmulationState::clearExtendedOpcode() {
    if (ext.interpreter != nullptr) ext.interpreter->extendedOpcode = 0;
}

// Repeating the open tag continues its range. Otherwise flush() runs first, while the old tag and
// count are still in place.
void EmulationState::beginTaggedRange(const void* tag) {
    if (tag == drawCallTag.tag) return;
    flush();
    drawCallTag.drawCallCount = 0;
    drawCallTag.tag = tag;
}

void EmulationState::endTaggedRange() {
    if (drawCallTag.tag == nullptr) return;
    flush();
    // The count is tested after the flush, and a range without draw calls is not recorded.
    if (drawCallTag.drawCallCount != 0) currentWorkload().taggedDrawCallRanges.push_back(drawCallTag);
    drawCallTag.tag = nullptr;
}

} // namespace Tessera
