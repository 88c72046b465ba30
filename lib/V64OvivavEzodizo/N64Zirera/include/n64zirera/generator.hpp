// The code generator interface: the steps instruction translation describes for each MIPS function.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "n64zirera/analysis.hpp"
#include "n64zirera/context.hpp"
#include "n64zirera/mips.hpp"
#include "n64zirera/operations.hpp"

namespace N64Zirera {

// What translation tells the generator about the current instruction.
struct InstructionContext {
    uint32_t rd = 0;
    uint32_t rs = 0;
    uint32_t rt = 0;
    uint32_t sa = 0;
    uint32_t fd = 0;
    uint32_t fs = 0;
    uint32_t ft = 0;
    uint32_t cop1_cs = 0;
    uint16_t imm16 = 0;
    bool reloc_tag_as_reference = false;  // the relocation targets a base-program section
    uint8_t reloc_type = 0;               // 0: none
    uint16_t reloc_section_index = 0;
    uint32_t reloc_target_section_offset = 0;
};

// A place in the function being translated that a goto names: an instruction of the function
// (by its guest address), the point after a call's delay slot, or the point past the delay slot
// of a likely branch (both counted from 0 in each function).
struct FunctionLabel {
    enum class Kind : uint8_t { Instruction, AfterCall, SkipSlot };
    Kind kind = Kind::Instruction;
    uint32_t value = 0;  // Instruction: the guest address; otherwise the count

    static FunctionLabel instruction(uint32_t vram) { return {Kind::Instruction, vram}; }
    static FunctionLabel after_call(int count) { return {Kind::AfterCall, static_cast<uint32_t>(count)}; }
    static FunctionLabel skip_slot(int count) { return {Kind::SkipSlot, static_cast<uint32_t>(count)}; }
    // The label's text: L_80001234, after_3, skip_0.
    std::string name() const;
    bool operator==(const FunctionLabel&) const = default;
};

// Implemented by the live generator (host machine code) and by test generators. Objects are
// never deleted through this interface.
class Generator {
public:
    virtual void process_binary_op(const BinaryOp& op, const InstructionContext& ctx) = 0;
    virtual void process_unary_op(const UnaryOp& op, const InstructionContext& ctx) = 0;
    virtual void process_store_op(const StoreOp& op, const InstructionContext& ctx) = 0;
    virtual void emit_function_start(const std::string& function_name, size_t func_index) = 0;
    virtual void emit_function_end() = 0;
    virtual void emit_function_call_lookup(uint32_t addr) = 0;
    virtual void emit_function_call_by_register(int reg) = 0;
    virtual void emit_function_call_reference_symbol(const Context& context, uint16_t section_index,
                                                     size_t symbol_index, uint32_t target_section_offset) = 0;
    virtual void emit_function_call(const Context& context, size_t function_index) = 0;
    virtual void emit_named_function_call(const std::string& function_name) = 0;
    virtual void emit_goto(FunctionLabel target) = 0;
    virtual void emit_label(FunctionLabel label) = 0;
    virtual void emit_jtbl_addend_declaration(const JumpTable& jtbl, int reg) = 0;
    virtual void emit_branch_condition(const ConditionalBranchOp& op, const InstructionContext& ctx) = 0;
    virtual void emit_branch_close() = 0;
    virtual void emit_switch(const Context& context, const JumpTable& jtbl, int reg) = 0;
    virtual void emit_case(int case_index, FunctionLabel target) = 0;
    virtual void emit_switch_error(uint32_t instr_vram, uint32_t jtbl_vram) = 0;
    virtual void emit_switch_close() = 0;
    virtual void emit_return(const Context& context, size_t func_index) = 0;
    virtual void emit_check_fr(int fpr) = 0;
    virtual void emit_check_nan(int fpr, bool is_double) = 0;
    virtual void emit_cop0_status_read(int reg) = 0;
    virtual void emit_cop0_status_write(int reg) = 0;
    virtual void emit_cop1_cs_read(int reg) = 0;
    virtual void emit_cop1_cs_write(int reg) = 0;
    virtual void emit_muldiv(mips::InstrId instr_id, int reg1, int reg2) = 0;
    virtual void emit_syscall(uint32_t instr_vram) = 0;
    virtual void emit_do_break(uint32_t instr_vram) = 0;
    virtual void emit_pause_self() = 0;
    virtual void emit_trigger_event(uint32_t event_index) = 0;
    virtual void emit_comment(const std::string& comment) = 0;
    // False for a generator that drops comments: translation then builds no comment text.
    virtual bool wants_comments() const { return true; }
    // True for a generator that takes the delay slot of a conditional branch before the branch
    // where the slot changes nothing the branch reads (and nothing else enters the slot): the
    // branch then only jumps. The default keeps the slot on both of the branch's paths.
    virtual bool takes_independent_slots_first() const { return false; }
    // Told before each instruction is translated (a delay slot's copies too): its index in the
    // function. The default ignores it.
    virtual void begin_instruction(size_t index, bool in_delay_slot) {
        (void)index;
        (void)in_delay_slot;
    }

    // Why the generator could not emit something it was given, once it has failed; null before.
    // Translation stops at the instruction after which this first turns non-null.
    virtual const char* failure() const { return nullptr; }
    // Told when translation refuses a function: the function, the guest address, the instruction
    // and why. The default forgets it.
    virtual void refused(const std::string& reason) { (void)reason; }

protected:
    ~Generator() = default;
};

}  // namespace N64Zirera
