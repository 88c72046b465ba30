// The display-list walk over a guest-memory dump and its lookup in the family's command table.
#include "display_list_check.hpp"

#include <cstdio>

#include "emulation/gbi.hpp"
#include "game_microcode.hpp"

namespace brelk::whole_program {

namespace {

// The dump holds the first 8 MiB of guest memory; the walk stops a list that never ends after
// this many commands and a call chain deeper than the microcode's call stack.
constexpr uint32_t dump_mask = 0x7FFFFF;
constexpr int command_limit = 200000;
constexpr int call_depth = 16;

// The family's opcodes that steer the walk itself.
constexpr uint8_t call_opcode = 0x06;      // params 0: call, 1: branch
constexpr uint8_t end_opcode = 0xB8;
constexpr uint8_t move_word_opcode = 0xBC;  // index 6: a segment's base
constexpr uint8_t move_word_segment = 0x06;
// A texture rectangle takes its texture coordinates and steps from the w1 of the two commands
// that follow it, whatever their opcodes; the interpreter resumes after them.
constexpr uint8_t texture_rectangle_opcode = 0xE4;
constexpr uint8_t flipped_texture_rectangle_opcode = 0xE5;

uint32_t big_endian_word(const std::vector<uint8_t>& dump, uint32_t at) {
    at &= dump_mask & ~3u;
    return uint32_t{dump[at]} << 24 | uint32_t{dump[at + 1]} << 16 | uint32_t{dump[at + 2]} << 8 | dump[at + 3];
}

// The family's command table, set up as the renderer sets up a family on its first selection.
const Tessera::GBI& game_family_table() {
    static const Tessera::GBIManager manager;
    static const Tessera::GBI table = [] {
        Tessera::GBI gbi;
        const Tessera::GBIDescriptor& build = game_microcode_build();
        gbi.family = build.family;
        manager.rdpSetup(&gbi, true);
        if (manager.familySetups[build.family] != nullptr) manager.familySetups[build.family](&gbi);
        return gbi;
    }();
    return table;
}

} // namespace

ListWalkResult walk_display_list(const std::vector<uint8_t>& dump, uint32_t list) {
    const Tessera::GBI& table = game_family_table();
    ListWalkResult result;
    uint32_t segments[16] = {};
    uint32_t stack[call_depth] = {};
    int depth = 0;
    uint32_t cursor = list & dump_mask;
    const auto resolve = [&](uint32_t segmented) { return (segmented + segments[(segmented >> 24) & 0xF]) & dump_mask; };
    while (result.commands < command_limit) {
        const uint32_t w0 = big_endian_word(dump, cursor), w1 = big_endian_word(dump, cursor + 4);
        const uint8_t opcode = static_cast<uint8_t>(w0 >> 24);
        ++result.commands;
        if (table.handlers[opcode] == nullptr) {
            char line[96];
            std::snprintf(line, sizeof line, "%08X: %08X %08X (opcode 0x%02X, call depth %d)", 0x80000000u | cursor, w0, w1,
                          opcode, depth);
            result.unknown.push_back(line);
        }
        const bool rectangle = opcode == texture_rectangle_opcode || opcode == flipped_texture_rectangle_opcode;
        const uint32_t next = (cursor + (rectangle ? 24 : 8)) & dump_mask;
        if (opcode == call_opcode) {
            if (((w0 >> 16) & 0xFF) == 0) {
                if (depth == call_depth) return result;
                stack[depth++] = next;
            }
            cursor = resolve(w1);
            continue;
        }
        if (opcode == end_opcode) {
            if (depth == 0) {
                result.ended = true;
                return result;
            }
            cursor = stack[--depth];
            continue;
        }
        if (opcode == move_word_opcode && (w0 & 0xFF) == move_word_segment) segments[(w0 >> 10) & 0xF] = w1 & dump_mask;
        cursor = next;
    }
    return result;
}

} // namespace brelk::whole_program
