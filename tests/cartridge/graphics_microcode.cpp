// The graphics microcode's text and data segments, where the game's frame tasks name them: the
// text (0x1400 bytes, followed by the audio microcode's text) and the data (2048 bytes). The
// renderer interprets display lists itself and recognises the microcode by these bytes alone, so
// they need only be the microcode's shape: an RSP program of the family's size whose data
// segment opens with its identification text. The instructions and texts are our own.
#include "cartridge/game_cartridge.hpp"

namespace brelk::cartridge {

namespace {

constexpr uint32_t text_address = 0x8009D130;
constexpr uint32_t text_size = 0x1400;
constexpr uint32_t data_address = 0x800B7840;
constexpr uint32_t data_size = 0x800;

void put_word(std::vector<uint8_t>& bytes, uint32_t at, uint32_t value) {
    for (uint32_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

// RSP instruction words: an I-type (opcode, rs, rt, immediate) and a jump.
constexpr uint32_t itype(uint32_t opcode, uint32_t rs, uint32_t rt, uint32_t immediate) {
    return (opcode << 26) | (rs << 21) | (rt << 16) | (immediate & 0xFFFF);
}
constexpr uint32_t jump(uint32_t target) { return (2u << 26) | ((target >> 2) & 0x3FFFFFF); }

// The text: a command-fetch loop that reads each command word from data memory, dispatches
// through the command table at the start of the data segment and ends the task with a break;
// the rest of instruction memory holds the command routines, each a load, a store and a return
// to the loop.
std::vector<uint8_t> text_segment() {
    std::vector<uint8_t> text(text_size, 0);
    const uint32_t lw = 0x23, sw = 0x2B, addi = 0x08, andi = 0x0C, beq = 0x04;
    const uint32_t loop[] = {
        itype(lw, 0, 1, 0x0FC0),     // the next command's address
        itype(lw, 1, 2, 0),          // its first word
        itype(andi, 2, 3, 0x00FF),   // the opcode
        itype(beq, 3, 0, 6),         // a zero opcode ends the task
        0x00031840,                  // sll $3, $3, 1
        itype(lw, 3, 4, 0x0000),     // the routine of the command table
        0x00800008,                  // jr $4
        itype(addi, 1, 1, 8),        // delay slot: step to the next command
        jump(0x1000),
        0x00000000,
        0x0000000D,                  // break: the task is done
    };
    uint32_t at = 0;
    for (uint32_t word : loop) {
        put_word(text, at, word);
        at += 4;
    }
    for (uint32_t routine = 0; at + 16 <= text_size; ++routine, at += 16) {
        put_word(text, at, itype(lw, 1, 5, 4));
        put_word(text, at + 4, itype(sw, 0, 5, 0x0F00 + 4 * (routine % 16)));
        put_word(text, at + 8, jump(0x1000));
        put_word(text, at + 12, 0);
    }
    return text;
}

// The data: the identification text, the command table (one routine address per opcode) and the
// constants the routines read.
std::vector<uint8_t> data_segment() {
    std::vector<uint8_t> data(data_size, 0);
    for (uint32_t opcode = 0; opcode < 256; ++opcode) {
        put_word(data, 0x80 + 4 * opcode, 0x1000 + 0x2C + 16 * opcode);
    }
    const std::string id = "RSP Gfx ucode F3D 1.23 Brelk 64 rendering library";
    std::copy(id.begin(), id.end(), data.begin() + 0x10);
    // Viewport scale and translation for a 320x240 screen, and the clip ratios.
    const uint32_t constants[] = {0x028001E0, 0x01FF0000, 0x028001E0, 0x01FF0000, 0x00010001, 0x00020002};
    for (uint32_t i = 0; i < std::size(constants); ++i) put_word(data, 0x480 + 4 * i, constants[i]);
    return data;
}

} // namespace

MicrocodeSegments graphics_microcode_segments() { return {text_address, text_segment(), data_address, data_segment()}; }

void add_graphics_microcode(Cartridge& cartridge) {
    const MicrocodeSegments segments = graphics_microcode_segments();
    cartridge.place_guest(segments.text_address, text_size, "graphics microcode text").bytes(0, segments.text);
    cartridge.place_guest(segments.data_address, data_size, "graphics microcode data").bytes(0, segments.data);
}

} // namespace brelk::cartridge
