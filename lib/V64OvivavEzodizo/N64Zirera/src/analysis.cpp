// Function analysis: tracks lui/addiu/addu address building and stack saves to find jump tables.
#include "n64zirera/analysis.hpp"

#include <algorithm>
#include <cstdio>

namespace N64Zirera {

using mips::InstrId;

namespace {

constexpr uint32_t kStackPointer = 29;
constexpr uint32_t kReturnAddress = 31;

// Checks a stack offset of lw / sw and returns its slot, growing the stack states to hold it.
bool stack_slot(int32_t offset, const char* access, StackStates& stack_states, size_t& slot) {
    // The alignment test comes first, so -6 is reported as misaligned and -8 as negative. Either
    // refusal ends the whole analysis of the function, because analyze returns false on it.
    if (offset % 4 != 0) {
        std::fprintf(stderr, "Invalid alignment on offset for %s: %d\n", access, offset);
        return false;
    }
    if (offset < 0) {
        std::fprintf(stderr, "Negative offset for %s: %d\n", access, offset);
        return false;
    }
    slot = static_cast<size_t>(offset) / 4;
    // Offset 0x10 is slot 4, so the vector grows to five states. Slots added here hold an empty
    // state, so a load from a slot that was not saved before yields a register about which nothing
    // is known.
    if (slot >= stack_states.size()) stack_states.resize(slot + 1);
    return true;
}

// analyze_instruction, inlined into the walk over a function's words.
[[gnu::always_inline]] inline bool analyze(const mips::Instruction& instruction, std::vector<JumpTable>& jump_tables,
                                           RegisterStates& reg_states, StackStates& stack_states) {
    const uint32_t rs = instruction.rs();
    const uint32_t rt = instruction.rt();
    const uint32_t rd = instruction.rd();
    const int32_t imm = instruction.simm16();
    const uint32_t vram = instruction.vram();

    // A jump is recognised by state passed along registers: lui gives the upper half, addu marks
    // an index as added, lw turns the address into a loaded table entry, and jr on that entry
    // records the table.
    switch (instruction.id()) {
    case InstrId::addiu: {
        // The state is copied before rt is written, since rs and rt are often the same register. A
        // second addiu on one value drops everything known about it, as only one low part is
        // tracked.
        RegState copy = reg_states[rs];
        if (copy.has_addiu) {
            copy = RegState{};
        } else {
            copy.addiu_value = imm;
            copy.has_addiu = true;
        }
        reg_states[rt] = copy;
        break;
    }
    case InstrId::lui:
        reg_states[rt] = RegState{};
        reg_states[rt].lui_value = static_cast<uint32_t>(instruction.imm16()) << 16;
        reg_states[rt].has_lui = true;
        break;
    case InstrId::addu: {
        const bool rs_lui = reg_states[rs].has_lui;
        const bool rt_lui = reg_states[rt].has_lui;
        // Exactly one operand must carry a lui: that one is the table base and the other register
        // is the index. With both or neither, the base cannot be told and rd becomes unknown. An
        // addiu already seen on the base is kept in the copy.
        if (rs_lui != rt_lui) {
            RegState copy = rs_lui ? reg_states[rs] : reg_states[rt];
            copy.addu_vram_seen = vram;
            copy.addend_reg_seen = static_cast<uint8_t>(rs_lui ? rt : rs);
            copy.has_addu = true;
            reg_states[rd] = copy;
        } else {
            reg_states[rd] = RegState{};
        }
        break;
    }
    case InstrId::or_:
    case InstrId::daddu:
        // With register 0 as one operand this is a move, so the state follows the value. Two real
        // operands make a new value that is not tracked.
        if (rs != 0 && rt != 0) reg_states[rd] = RegState{};
        else reg_states[rd] = reg_states[rs != 0 ? rs : rt];
        break;
    case InstrId::lw:
        if (rs == kStackPointer) {
            size_t slot = 0;
            if (!stack_slot(imm, "lw from stack", stack_states, slot)) return false;
            reg_states[rt] = stack_states[slot];
        } else {
            const RegState& base = reg_states[rs];
            RegState loaded{};
            // The low half may come from the lw offset or from an earlier addiu, but not from
            // both. For lui 0x8010 and an lw offset of -0x7FF0, the unsigned sum wraps to
            // 0x800F8010.
            if (base.has_lui && base.has_addu && !(imm != 0 && base.has_addiu)) {
                loaded.table_address = imm != 0 ? base.lui_value + static_cast<uint32_t>(imm)
                                                : base.lui_value + static_cast<uint32_t>(base.addiu_value);
                loaded.table_lw_vram = vram;
                loaded.table_addu_vram = base.addu_vram_seen;
                loaded.table_addend_reg = base.addend_reg_seen;
                loaded.has_table_load = true;
            }
            reg_states[rt] = loaded;
        }
        break;
    case InstrId::sw:
        // Only stores through the stack pointer are tracked, so that a register saved there and
        // loaded again by lw gets its state back.
        if (rs == kStackPointer) {
            size_t slot = 0;
            if (!stack_slot(imm, "sw to stack", stack_states, slot)) return false;
            stack_states[slot] = reg_states[rt];
        }
        break;
    case InstrId::jr:
        // A jump through register 31 is a function's usual return and is passed over. The rom,
        // section_index and entries fields are placeholders that analyze_function fills in after
        // its walk.
        if (rs != kReturnAddress && reg_states[rs].has_table_load) {
            const RegState& state = reg_states[rs];
            jump_tables.push_back(JumpTable{.vram = state.table_address,
                                            .addend_reg = state.table_addend_reg,
                                            .rom = 0,
                                            .lw_vram = state.table_lw_vram,
                                            .addu_vram = state.table_addu_vram,
                                            .jr_vram = vram,
                                            .section_index = 0,
                                            .entries = {}});
        }
        break;
    default:
        // Any other instruction that writes a register makes its old state stale, so it is
        // cleared. Otherwise a later jr could be matched to a table it does not use.
        if (instruction.writes_rd()) reg_states[rd] = RegState{};
        if (instruction.writes_rt()) reg_states[rt] = RegState{};
        break;
    }
    // Register 0 never holds anything.
    reg_states[0] = RegState{};
    return true;
}

// True when the analysis can find nothing and refuse nothing.
bool nothing_to_analyze(std::span<const mips::Instruction> instructions) {
    for (const mips::Instruction& instruction : instructions)
        if (analysis_needed_for(instruction)) return false;
    return true;
}

}  // namespace

// Runs a single step on states the caller keeps between calls. False means that a stack offset was
// refused.
bool analyze_instruction(const mips::Instruction& instruction, std::vector<JumpTable>& jump_tables,
                         RegisterStates& reg_states, StackStates& stack_states) {
    return analyze(instruction, jump_tables, reg_states, stack_states);
}

// Walks the instructions to find the tables, then sorts them and reads their entries from the
// image. Tables already in jump_tables prevent the early return and are sorted and sized along
// with those found. On false, the vector may be left partly filled.
bool analyze_function(const Context& context, const Function& function,
                      std::span<const mips::Instruction> instructions, std::vector<JumpTable>& jump_tables,
                      const std::vector<CopiedWords>& copies) {
    // Most functions jump through no table: their walk is skipped.
    if (jump_tables.empty() && nothing_to_analyze(instructions)) return true;
    RegisterStates reg_states{};
    StackStates stack_states;
    for (const mips::Instruction& instruction : instructions) {
        // A copy of another function's words is analysed as that function is, from nothing known.
        for (const CopiedWords& copy : copies) {
            if (instruction.vram() != copy.to) continue;
            reg_states = RegisterStates{};
            stack_states.clear();
        }
        if (!analyze(instruction, jump_tables, reg_states, stack_states)) return false;
    }

    // Sizing depends on this order, since a table is bounded by the next higher address. Jumps
    // sharing a table are ordered by jr_vram.
    std::sort(jump_tables.begin(), jump_tables.end(), [](const JumpTable& a, const JumpTable& b) {
        return a.vram != b.vram ? a.vram < b.vram : a.jr_vram < b.jr_vram;
    });

    // Computed in 64 bits so that a function near the top of the address space cannot wrap. The
    // end is exclusive: 16 words at 0x80001000 end at 0x80001040.
    const uint64_t function_end = uint64_t{function.vram} + 4 * uint64_t{function.words.size()};
    for (size_t i = 0; i < jump_tables.size(); ++i) {
        JumpTable& table = jump_tables[i];
        // The table ends where the next one starts (a copy's table may be another's too).
        size_t next = i + 1;
        while (next < jump_tables.size() && jump_tables[next].vram == table.vram) ++next;
        // With tables at 0x80100000, 0x80100000 and 0x80100020, the first two both end at
        // 0x80100020 and hold at most 8 entries. The last table has no neighbour, so its contents
        // or the image end must stop it.
        const uint64_t end = next < jump_tables.size() ? jump_tables[next].vram : 0xFFFFFFFFull;
        // A jump in a copy of another function's words goes to the copy's words.
        const CopiedWords* copy = nullptr;
        for (const CopiedWords& c : copies)
            if (table.jr_vram >= c.to && table.jr_vram - c.to < c.size) copy = &c;
        // The table is assumed to lie as far from the function in the image as in memory. With the
        // function at 0x80001000 and rom 0x1000, a table at 0x80005000 has rom 0x5000.
        table.rom = table.vram - function.vram + function.rom;
        // The table lies in the section holding its address: the function's own, or (as a
        // compiler lays out a mod) a read-only section of its own, placed apart from the code.
        table.section_index = function.section_index;
        auto holds_table = [&](const Section& section) {
            return table.vram >= section.ram_addr && table.vram - section.ram_addr < section.size;
        };
        // The function's own section is tried first, then the first one that holds the address. If
        // none does, the function's index stays.
        if (table.section_index >= context.sections.size() || !holds_table(context.sections[table.section_index])) {
            for (size_t k = 0; k < context.sections.size(); ++k) {
                if (holds_table(context.sections[k])) {
                    table.section_index = uint16_t(k);
                    break;
                }
            }
        }
        for (uint64_t address = table.vram; address < end; address += 4) {
            // The table lies in the code image; reading stops where the image ends.
            const uint64_t offset = address - function.vram + function.rom;
            // For a table below the function the 64-bit subtraction wraps, and adding rom brings
            // it back into range. If rom is smaller than the distance, the position would be
            // before the image start, so reading stops.
            if (address < function.vram && function.rom < function.vram - address) break;
            // Testing offset against the size first keeps the subtraction from wrapping; a full
            // word must remain.
            if (offset > context.rom.size() || context.rom.size() - offset < 4) break;
            const uint8_t* bytes = context.rom.data() + offset;
            // Image words are big-endian: bytes 80 00 10 20 give 0x80001020.
            const uint32_t entry = (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) |
                                   (uint32_t{bytes[2]} << 8) | uint32_t{bytes[3]};
            if (copy) {
                // Entries still point into the source function, so they are checked against its
                // range and then moved. With from 0x80002000 and to 0x80001040, entry 0x80002010
                // becomes 0x80001050.
                if (entry < copy->from || entry - copy->from >= copy->size) break;
                table.entries.push_back(entry - copy->from + copy->to);
                continue;
            }
            // The first word that is not an address inside the function marks the end of the
            // table.
            if (entry < function.vram || entry >= function_end) break;
            table.entries.push_back(entry);
        }
        // A table without a single usable entry fails the whole function, and the tables after it
        // stay unsized.
        if (table.entries.empty()) {
            std::printf("Failed to determine size of jump table at 0x%08X for instruction at 0x%08X\n",
                       table.vram, table.jr_vram);
            return false;
        }
    }
    return true;
}

}  // namespace N64Zirera
