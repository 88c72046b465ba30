// A generator for tests: records every step translation describes as one line of text.
#pragma once

#include <string>
#include <vector>

#include <fmt/core.h>

#include "n64zirera/generator.hpp"

namespace N64Zirera::testing {

// Turns the callbacks of a translation into a list of short text lines that a test can search or
// compare, instead of producing code. Callbacks other than comments format their arguments and
// append one line, so the list keeps the order in which translation made the calls. Table
// operations also store their full instruction context, for details the line leaves out. The line
// formats act as an interface: tests match on their prefixes, so changing a word or a space can
// break them. Nothing is cleared between functions, so a test that wants separate results uses a
// new object for each.
class RecordingGenerator final : public Generator {
public:
    std::vector<std::string> steps;     // every step but comments
    std::vector<std::string> comments;  // emit_comment texts
    std::vector<InstructionContext> op_contexts;  // the context of every table operation

    void process_binary_op(const BinaryOp& op, const InstructionContext& ctx) override {
        // Binary, unary and store operations each add one entry here, in order. Other steps add
        // none, so an index into this vector is not an index into `steps`.
        op_contexts.push_back(ctx);
        // Enum values are written as plain integers, so the text changes if an enum is reordered.
        // The immediate is in hex with its prefix: 16 appears as imm=0x10.
        add(fmt::format("binary {} out={} in={},{} rd={} rs={} rt={} imm={:#x} reloc={}", static_cast<int>(op.type),
                        static_cast<int>(op.output), static_cast<int>(op.operands.operands[0]),
                        static_cast<int>(op.operands.operands[1]), ctx.rd, ctx.rs, ctx.rt, ctx.imm16, ctx.reloc_type));
    }
    void process_unary_op(const UnaryOp& op, const InstructionContext& ctx) override {
        op_contexts.push_back(ctx);
        add(fmt::format("unary {} out={} in={} rt={} imm={:#x} reloc={}", static_cast<int>(op.operation),
                        static_cast<int>(op.output), static_cast<int>(op.input), ctx.rt, ctx.imm16, ctx.reloc_type));
    }
    void process_store_op(const StoreOp& op, const InstructionContext& ctx) override {
        op_contexts.push_back(ctx);
        // The line leaves out the immediate and the relocation; a test that needs them reads the
        // matching entry of op_contexts.
        add(fmt::format("store {} rs={} rt={}", static_cast<int>(op.type), ctx.rs, ctx.rt));
    }
    void emit_function_start(const std::string& name, size_t index) override { add(fmt::format("start {} {}", name, index)); }
    void emit_function_end() override { add("end"); }
    void emit_function_call_lookup(uint32_t addr) override { add(fmt::format("call_lookup {:08X}", addr)); }
    void emit_function_call_by_register(int reg) override { add(fmt::format("call_register {}", reg)); }
    // The section is padded to four hex digits, so section 0xFFFD with symbol 2 and offset 0 reads
    // "call_reference FFFD 2 0".
    void emit_function_call_reference_symbol(const Context&, uint16_t section, size_t symbol, uint32_t offset) override {
        add(fmt::format("call_reference {:04X} {} {}", section, symbol, offset));
    }
    void emit_function_call(const Context&, size_t index) override { add(fmt::format("call {}", index)); }
    void emit_named_function_call(const std::string& name) override { add("call_named " + name); }
    void emit_goto(FunctionLabel target) override { add("goto " + target.name()); }
    void emit_label(FunctionLabel label) override { add("label " + label.name()); }
    void emit_jtbl_addend_declaration(const JumpTable& table, int reg) override {
        add(fmt::format("jtbl_addend {:08X} {}", table.vram, reg));
    }
    void emit_branch_condition(const ConditionalBranchOp& op, const InstructionContext&) override {
        // The flags appear only when set: comparison 1 on a linking likely branch gives "if 1 link
        // likely", on a plain one "if 1". The registers compared are not recorded.
        add(fmt::format("if {}{}{}", static_cast<int>(op.comparison), op.link ? " link" : "", op.likely ? " likely" : ""));
    }
    void emit_branch_close() override { add("endif"); }
    // Table addresses are padded to eight hex digits, so the same table reads alike here and in
    // the jtbl_addend line.
    void emit_switch(const Context&, const JumpTable& table, int reg) override {
        add(fmt::format("switch {:08X} {}", table.vram, reg));
    }
    void emit_case(int index, FunctionLabel target) override { add(fmt::format("case {} {}", index, target.name())); }
    void emit_switch_error(uint32_t vram, uint32_t table) override { add(fmt::format("switch_error {:08X} {:08X}", vram, table)); }
    void emit_switch_close() override { add("endswitch"); }
    void emit_return(const Context&, size_t) override { add("return"); }
    void emit_check_fr(int fpr) override { add(fmt::format("check_fr {}", fpr)); }
    void emit_check_nan(int fpr, bool is_double) override { add(fmt::format("check_nan {} {}", fpr, is_double)); }
    void emit_cop0_status_read(int reg) override { add(fmt::format("status_read {}", reg)); }
    void emit_cop0_status_write(int reg) override { add(fmt::format("status_write {}", reg)); }
    void emit_cop1_cs_read(int reg) override { add(fmt::format("cs_read {}", reg)); }
    void emit_cop1_cs_write(int reg) override { add(fmt::format("cs_write {}", reg)); }
    void emit_muldiv(mips::InstrId id, int a, int b) override {
        // Uses the mnemonic rather than the number of the id, so this line does not depend on the
        // order of the enum.
        add(fmt::format("muldiv {} {} {}", mips::mnemonic(id), a, b));
    }
    void emit_syscall(uint32_t vram) override { add(fmt::format("syscall {:08X}", vram)); }
    void emit_do_break(uint32_t vram) override { add(fmt::format("break {:08X}", vram)); }
    void emit_pause_self() override { add("pause_self"); }
    void emit_trigger_event(uint32_t index) override { add(fmt::format("trigger_event {}", index)); }
    // Kept out of `steps`, so the wording of comments cannot disturb tests that compare the
    // sequence of steps.
    void emit_comment(const std::string& text) override { comments.push_back(text); }

private:
    void add(std::string step) { steps.push_back(std::move(step)); }
};

}  // namespace N64Zirera::testing
