// Instruction translation as a template of the generator's type: delay slots, branches, calls,
// relocations and the operation tables. recompiler.cpp makes it for the generator interface; a
// generator of a final type makes it for its own, whose calls then need no dispatch and whose
// inline members are inlined into the walk over the words.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <emmintrin.h>

#include "n64zirera/operations.hpp"
#include "n64zirera/recompiler.hpp"

namespace N64Zirera {
namespace translation {

using mips::InstrId;

// (translation writes an instruction's register fields to its context four at a time)
static_assert(offsetof(InstructionContext, rs) == offsetof(InstructionContext, rd) + 4 &&
              offsetof(InstructionContext, rt) == offsetof(InstructionContext, rd) + 8 &&
              offsetof(InstructionContext, sa) == offsetof(InstructionContext, rd) + 12 &&
              offsetof(InstructionContext, fd) == offsetof(InstructionContext, rd) + 16 &&
              offsetof(InstructionContext, fs) == offsetof(InstructionContext, rd) + 20 &&
              offsetof(InstructionContext, ft) == offsetof(InstructionContext, rd) + 24 &&
              offsetof(InstructionContext, cop1_cs) == offsetof(InstructionContext, rd) + 28);

[[gnu::format(printf, 1, 2)]] std::string text_printf(const char* format, ...);

inline bool is_muldiv(InstrId id) {
    switch (id) {
    case InstrId::mult: case InstrId::multu: case InstrId::div: case InstrId::divu:
    case InstrId::dmult: case InstrId::dmultu: case InstrId::ddiv: case InstrId::ddivu:
        return true;
    default:
        return false;
    }
}

// The relocation that applies to the current instruction, as translation uses it.
struct AppliedReloc {
    uint8_t type = 0;
    uint16_t section = 0;
    uint32_t target_section_offset = 0;
    bool has_symbol = false;
    uint32_t symbol_index = 0;
    bool present = false;  // a relocation record lies on this instruction
};

AppliedReloc resolve_reloc(const Context& context, std::span<const Reloc> relocs, size_t reloc_index, uint32_t vram);
// The offset within its section of the symbol a call relocation names, when it exists.
bool symbol_section_offset(const Context& context, uint16_t section, uint32_t symbol_index, uint32_t& offset);
// The function's name in messages.
const char* name_of(const Function& function);
// Hands the generator why translation refuses `function` at `instruction`, naming the function,
// the guest address and the instruction; false, for the caller to return.
bool refuse(Generator& generator, const Function& function, const mips::Instruction& instruction,
            const std::string& why);
// The generator's own failure, seen after it was given `instruction`: printed, then refused.
bool refuse_for_generator(Generator& generator, const Function& function, const mips::Instruction& instruction);

// Translates the instructions of one function; one object per function.
template <class G>
class FunctionTranslator {
public:
    FunctionTranslator(G& generator, const Context& context, size_t function_index, const Function& function,
                       const std::vector<Reloc>& relocs, std::span<const mips::Instruction> instructions,
                       TranslationBuffers& buffers, bool tag_reference_relocations, StaticFunctionLists* static_funcs)
        : generator(generator),
          context(context),
          function(function),
          function_index(function_index),
          relocs(relocs),
          jump_tables(buffers.jump_tables),
          jump_table_loads(buffers.jump_table_loads),
          branch_labels(buffers.branch_labels),
          instructions(instructions),
          function_end(uint64_t{function.vram} + 4 * uint64_t{function.words.size()}),
          comments(generator.wants_comments()),
          has_jump_tables(!buffers.jump_tables.empty()),
          words_plain(!comments && buffers.jump_table_loads.empty()),
          hoists(generator.takes_independent_slots_first()),
          tag_reference_relocations(tag_reference_relocations),
          static_funcs(static_funcs) {}

    // Translates the words of the runs in order (all of them when `run_count` is 0); false when
    // refused.
    [[gnu::noinline]] bool translate_runs(const WordRun* runs, size_t run_count);

private:
    // What translating one instruction tells the walk: `ok`, it was translated (not refused);
    // `skip_next`, the instruction after the slot begins with a second copy of the slot, jumped
    // over by the call's return (to the label after_<after_count>); `is_likely`, a likely
    // branch, whose slot the next instruction's translation skips. As bits, which the walk
    // reads straight from the returned register.
    class Outcome {
    public:
        static constexpr uint8_t kOk = 1, kSkipNext = 2, kIsLikely = 4;
        constexpr Outcome(uint8_t bits = kOk) : bits_(bits) {}
        static constexpr Outcome of(bool ok, bool skip_next, bool is_likely) {
            return Outcome(uint8_t((ok ? kOk : 0) | (skip_next ? kSkipNext : 0) | (is_likely ? kIsLikely : 0)));
        }
        bool ok() const { return (bits_ & kOk) != 0; }
        bool skip_next() const { return (bits_ & kSkipNext) != 0; }
        bool is_likely() const { return (bits_ & kIsLikely) != 0; }
        Outcome with_ok(bool ok) const { return Outcome(uint8_t((bits_ & ~kOk) | (ok ? kOk : 0))); }

    private:
        uint8_t bits_;
    };
    // The instruction being translated and what its translation shares with its delay slot.
    struct Step {
        const mips::Instruction& instruction;
        size_t index;
        size_t reloc_index;
        int after_count;
        AppliedReloc reloc;
        bool skip_next;
        bool slot_done;
    };

    // Translates instruction `index`, and its delay slot when it has one. `emit_after_label`:
    // the instruction begins where the call before it returns to; `reloc_index`: the first
    // relocation not below it, and `reloc_here` whether it lies on the instruction;
    // `slot_done`: the delay slot was translated already, before the branch; `ctx`: where the
    // instruction's context is made, its relocation fields zero; `plain`: words_plain, or true
    // where the caller knows it is. Most instructions only compute: this path is theirs, and the
    // rest is left to translate_control.
    [[gnu::always_inline]] inline Outcome translate(size_t index, bool in_delay_slot, bool emit_after_label,
                                                    int after_count, size_t reloc_index, bool reloc_here,
                                                    bool slot_done, InstructionContext& ctx, bool plain);
    // After an instruction: the generator's failure refuses it, else the return point of the
    // call before it follows when it begins there.
    [[gnu::always_inline]] bool finish(const mips::Instruction& instruction, bool emit_after_label, int after_count) {
        if (generator.failure() != nullptr) [[unlikely]]
            return refuse_for_generator(generator, function, instruction);
        if (emit_after_label) [[unlikely]]
            generator.emit_label(FunctionLabel::after_call(after_count));
        return true;
    }
    // The same, called: for delay slots, and for slots taken before their branch.
    [[gnu::noinline]] Outcome translate_called(size_t index, bool in_delay_slot, int after_count, size_t reloc_index) {
        const bool reloc_here = reloc_index < relocs.size() && relocs[reloc_index].address == instructions[index].vram();
        InstructionContext ctx;
        return translate(index, in_delay_slot, false, after_count, reloc_index, reloc_here, false, ctx, words_plain);
    }
    bool inside_function(uint32_t target) const { return target >= function.vram && target < function_end; }
    bool translate_delay_slot(const Step& step);
    void emit_after_goto(const Step& step) {
        if (step.skip_next) generator.emit_goto(FunctionLabel::after_call(step.after_count));
    }
    // jal, linking branches and tail calls: the delay slot, the call, and for non-tail calls the
    // jump over the delay slot's second copy.
    bool call_target(Step& step, uint32_t target, bool tail_call);
    bool branch_to(Step& step, uint32_t target);
    // The comment naming the instruction: its address and text, branch and j targets by label.
    [[gnu::noinline]] void emit_instruction_comment(const mips::Instruction& instruction);
    // The relocation on the instruction at `vram`, which relocation `reloc_index` lies on, into `ctx`.
    [[gnu::noinline]] void apply_reloc(size_t reloc_index, uint32_t vram, InstructionContext& ctx) const;
    // What only computes: the instruction's operation from the tables, given to the generator.
    [[gnu::always_inline]] inline void emit_operation(const Operations& operations, InstrId id, uint32_t vram,
                                                      const InstructionContext& ctx);
    // The rest: jumps, branches, calls and the instructions of their own; false when refused.
    [[gnu::noinline]] Outcome translate_control(size_t index, size_t reloc_index, bool reloc_here, int after_count,
                                                bool slot_done, InstrId id, const Operations& operations,
                                                const InstructionContext& ctx);
    [[gnu::always_inline]] inline bool translate_control(Step& step, InstrId id, const Operations& operations,
                                                         const InstructionContext& ctx, bool& is_likely);
    // A conditional branch at `i` whose delay slot may run before it (see slot_may_go_first);
    // `next_label`: the first label not yet placed (those before it lie at or below the branch).
    bool slot_may_go_first(size_t i, const uint32_t* next_label) const;

    G& generator;
    const Context& context;
    const Function& function;
    const size_t function_index;
    // The relocations of the function's words, in address order. The buffers' vectors are
    // complete before the translator is made and unchanged while it lives: they are held as spans.
    const std::span<const Reloc> relocs;
    const std::vector<JumpTable>& jump_tables;
    const std::span<const uint32_t> jump_table_loads;
    const std::span<const uint32_t> branch_labels;
    const std::span<const mips::Instruction> instructions;
    const uint64_t function_end;
    const bool comments;
    const bool has_jump_tables;
    // No comment to give and no jump table's load among the words: each word is taken as it is.
    const bool words_plain;
    const bool hoists;
    const bool tag_reference_relocations;
    StaticFunctionLists* const static_funcs;
    const Operations* const operations_table = operations_by_id();
};

template <class G>
bool FunctionTranslator<G>::translate_delay_slot(const Step& step) {
    // What the generator was given for this instruction so far is its own, not the slot's.
    if (generator.failure() != nullptr) return refuse_for_generator(generator, function, step.instruction);
    if (step.slot_done || step.index + 1 >= instructions.size()) return true;
    const uint32_t delay_vram = instructions[step.index + 1].vram();
    size_t delay_reloc_index = step.reloc_index;
    if (step.reloc_index < relocs.size() && relocs[step.reloc_index].address < delay_vram) ++delay_reloc_index;
    return translate_called(step.index + 1, true, step.after_count, delay_reloc_index).ok();
}

template <class G>
bool FunctionTranslator<G>::call_target(Step& step, uint32_t target, bool tail_call) {
    const AppliedReloc& reloc = step.reloc;
    const mips::Instruction& instruction = step.instruction;
    if (reloc.present && reloc.section == SectionEvent) {
        if (!tail_call) step.skip_next = true;
        if (!translate_delay_slot(step)) return false;
        generator.emit_trigger_event(reloc.symbol_index);
        emit_after_goto(step);
        return true;
    }
    // The call is described here and emitted after the delay slot.
    enum class CallKind { Function, Named, Lookup, Reference } kind = CallKind::Function;
    size_t found = 0;
    std::string name;
    if (!reloc.has_symbol) {
        const uint16_t lookup_section =
            reloc.present && reloc.section < SectionSpecialStart ? reloc.section : function.section_index;
        switch (context.find_function_by_vram(lookup_section, target, found)) {
        case FindFunctionResult::Found:
            kind = CallKind::Function;
            break;
        case FindFunctionResult::InCurrentSectionNoStart:
            name = text_printf("static_%u_%08X", unsigned{function.section_index}, target);
            if (static_funcs && function.section_index < static_funcs->size()) {
                (*static_funcs)[function.section_index].push_back(target);
            }
            kind = CallKind::Named;
            break;
        case FindFunctionResult::Ambiguous:
            if (!context.use_lookup_for_all_calls) {
                std::fprintf(stderr, "[Info] Ambiguous jal target 0x%08X in function %s, falling back to function lookup\n",
                             target, function.name.c_str());
            }
            kind = CallKind::Lookup;
            break;
        case FindFunctionResult::NotFound:
            std::fprintf(stderr, "No function found for jal target: 0x%08X\n", target);
            return refuse(generator, function, instruction, text_printf("no function starts at its target 0x%08X", target));
        }
    } else {
        if (reloc.type != RelocMips26) {
            std::fprintf(stderr, "Unsupported reloc type %u on jal instruction in %s\n", unsigned{reloc.type}, function.name.c_str());
            return refuse(generator, function, instruction,
                          text_printf("a relocation of type %u on a call is not supported", unsigned{reloc.type}));
        }
        if (!context.skip_reference_addend_check) {
            uint32_t symbol_offset = 0;
            if (!symbol_section_offset(context, reloc.section, reloc.symbol_index, symbol_offset) ||
                symbol_offset != reloc.target_section_offset) {
                std::fprintf(stderr, "Function %s uses a MIPS_R_26 addend, which is not supported yet\n", function.name.c_str());
                return refuse(generator, function, instruction, "a call relocation with an addend is not supported");
            }
        }
        kind = CallKind::Reference;
    }
    if (!tail_call) step.skip_next = true;
    if (!translate_delay_slot(step)) return false;
    switch (kind) {
    case CallKind::Function: generator.emit_function_call(context, found); break;
    case CallKind::Named: generator.emit_named_function_call(name); break;
    case CallKind::Lookup: generator.emit_function_call_lookup(target); break;
    case CallKind::Reference:
        generator.emit_function_call_reference_symbol(context, reloc.section, reloc.symbol_index, reloc.target_section_offset);
        break;
    }
    emit_after_goto(step);
    return true;
}

template <class G>
bool FunctionTranslator<G>::branch_to(Step& step, uint32_t target) {
    if (!inside_function(target)) {
        if (context.functions_by_vram.contains(target)) {
            std::printf("Tail call in %s to 0x%08X\n", function.name.c_str(), target);
            if (!call_target(step, target, true)) return false;
            generator.emit_return(context, function_index);
            return true;
        }
        std::fprintf(stderr, "[Warn] Function %s is branching outside of the function (to 0x%08X)\n",
                     function.name.c_str(), target);
    }
    if (!translate_delay_slot(step)) return false;
    generator.emit_goto(FunctionLabel::instruction(target));
    emit_after_goto(step);
    return true;
}

template <class G>
inline typename FunctionTranslator<G>::Outcome FunctionTranslator<G>::translate(size_t index, bool in_delay_slot,
                                                                                bool emit_after_label, int after_count,
                                                                                size_t reloc_index, bool reloc_here,
                                                                                bool slot_done,
                                                                                InstructionContext& ctx, bool plain) {
    G& g = generator;
    const mips::Instruction& instruction = instructions[index];
    g.begin_instruction(index, in_delay_slot);
    const uint32_t vram = instruction.vram();
    InstrId id = instruction.id();
    if (!plain) [[unlikely]] {
        if (comments) emit_instruction_comment(instruction);
        // A jump table's load becomes the address of the selected entry.
        if (!jump_table_loads.empty() && std::binary_search(jump_table_loads.begin(), jump_table_loads.end(), vram))
            id = InstrId::addiu;
    }

    Outcome outcome;
    // A nop gives the generator nothing.
    if (id != InstrId::nop) [[likely]] {
        const uint32_t word = instruction.word();
        // rd, rs, rt and sa at once: the word times 2 to the power of 32 less a field's shift
        // holds the field in its high half, in each of the two products of a multiply.
        const __m128i words = _mm_set1_epi32(static_cast<int>(word));
        const __m128i rd_rs = _mm_mul_epu32(words, _mm_setr_epi32(1 << 21, 0, 1 << 11, 0));
        const __m128i rt_sa = _mm_mul_epu32(words, _mm_setr_epi32(1 << 16, 0, 1 << 26, 0));
        const __m128i fields = _mm_and_si128(
            _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(rd_rs), _mm_castsi128_ps(rt_sa), _MM_SHUFFLE(3, 1, 3, 1))),
            _mm_set1_epi32(31));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(&ctx.rd), fields);
        // fd, fs, ft and cop1_cs: sa, rd, rt and rd
        _mm_storeu_si128(reinterpret_cast<__m128i*>(&ctx.fd), _mm_shuffle_epi32(fields, _MM_SHUFFLE(0, 2, 0, 3)));
        ctx.imm16 = static_cast<uint16_t>(word);
        // Most instructions have no relocation record: the record is looked at only when one lies here.
        if (reloc_here) [[unlikely]]
            apply_reloc(reloc_index, vram, ctx);

        // No instruction of the control flow's own is in the operation tables.
        const Operations& operations = operations_table[static_cast<size_t>(id)];
        if (operations.binary || operations.unary || operations.store) [[likely]] {
            emit_operation(operations, id, vram, ctx);
            // What only computes leaves the next instruction nothing.
            return Outcome::of(finish(instruction, emit_after_label, after_count), false, false);
        } else {
            outcome = translate_control(index, reloc_index, reloc_here, after_count, slot_done, id, operations, ctx);
            if (!outcome.ok()) return outcome;
        }
    }
    return outcome.with_ok(finish(instruction, emit_after_label, after_count));
}

template <class G>
void FunctionTranslator<G>::apply_reloc(size_t reloc_index, uint32_t vram, InstructionContext& ctx) const {
    const AppliedReloc reloc = resolve_reloc(context, relocs, reloc_index, vram);
    ctx.reloc_type = reloc.type;
    ctx.reloc_section_index = reloc.section;
    ctx.reloc_target_section_offset = reloc.target_section_offset;
    ctx.reloc_tag_as_reference = reloc.has_symbol && tag_reference_relocations;
}

template <class G>
void FunctionTranslator<G>::emit_instruction_comment(const mips::Instruction& instruction) {
    // 0xADDRESS: text, with branch and j targets named by their labels
    const InstrId id = instruction.id();
    std::string text;
    if (id == InstrId::jal) text = instruction.disassemble(text_printf("0x%08X", instruction.jump_target()));
    else if (instruction.is_branch() || id == InstrId::j) text = instruction.disassemble(FunctionLabel::instruction(instruction.target()).name());
    else text = instruction.disassemble();
    generator.emit_comment(text_printf("0x%08X: %s", instruction.vram(), text.c_str()));
}

template <class G>
inline void FunctionTranslator<G>::emit_operation(const Operations& operations, InstrId id, uint32_t vram,
                                                  const InstructionContext& ctx) {
    auto fpr_of = [&ctx](Operand operand) -> int {
        switch (operand) {
        case Operand::Fd: case Operand::FdDouble: case Operand::FdWord: case Operand::FdWordHigh:
        case Operand::FdDoubleword:
            return static_cast<int>(ctx.fd);
        case Operand::Fs: case Operand::FsDouble: case Operand::FsWord: case Operand::FsWordHigh:
        case Operand::FsDoubleword:
            return static_cast<int>(ctx.fs);
        case Operand::Ft: case Operand::FtDouble: case Operand::FtWord: case Operand::FtWordHigh:
        case Operand::FtDoubleword:
            return static_cast<int>(ctx.ft);
        default:
            return -1;
        }
    };
    auto is_double = [](Operand operand) {
        return operand == Operand::FdDouble || operand == Operand::FsDouble || operand == Operand::FtDouble;
    };
    if (const auto* found = operations.binary) {
        const BinaryOp& op = *found;
        if (has_jump_tables && (id == InstrId::add || id == InstrId::addu)) [[unlikely]] {
            for (const JumpTable& table : jump_tables) {
                if (table.addu_vram == vram) {
                    generator.emit_jtbl_addend_declaration(table, static_cast<int>(table.addend_reg));
                    break;
                }
            }
        }
        if (op.check_fr) [[unlikely]] {
            for (Operand operand : {op.output, op.operands.operands[0], op.operands.operands[1]}) {
                if (const int fpr = fpr_of(operand); fpr >= 0) generator.emit_check_fr(fpr);
            }
        }
        if (op.check_nan && fpr_of(op.output) >= 0) generator.emit_check_nan(fpr_of(op.output), is_double(op.output));
        generator.process_binary_op(op, ctx);
    } else if (const auto* found = operations.unary) {
        const UnaryOp& op = *found;
        if (op.check_fr) {
            for (Operand operand : {op.output, op.input}) {
                if (const int fpr = fpr_of(operand); fpr >= 0) generator.emit_check_fr(fpr);
            }
        }
        if (op.check_nan && fpr_of(op.output) >= 0) generator.emit_check_nan(fpr_of(op.output), is_double(op.output));
        generator.process_unary_op(op, ctx);
    } else if (const auto* found = operations.store) {
        const StoreOp& op = *found;
        if (op.type == StoreOpType::SDC1) generator.emit_check_fr(static_cast<int>(ctx.ft));
        generator.process_store_op(op, ctx);
    }
}

template <class G>
typename FunctionTranslator<G>::Outcome FunctionTranslator<G>::translate_control(size_t index, size_t reloc_index,
                                                                                bool reloc_here, int after_count,
                                                                                bool slot_done, InstrId id,
                                                                                const Operations& operations,
                                                                                const InstructionContext& ctx) {
    const mips::Instruction& instruction = instructions[index];
    // The relocation resolved again where one lies here: the instructions of the control flow
    // with one are few.
    Step step{instruction,
              index,
              reloc_index,
              after_count,
              reloc_here ? resolve_reloc(context, relocs, reloc_index, instruction.vram()) : AppliedReloc{},
              false,
              slot_done};
    bool is_likely = false;
    const bool ok = translate_control(step, id, operations, ctx, is_likely);
    return Outcome::of(ok, step.skip_next, is_likely);
}

template <class G>
inline bool FunctionTranslator<G>::translate_control(Step& step, InstrId id, const Operations& operations,
                                                     const InstructionContext& ctx, bool& is_likely) {
    const mips::Instruction& instruction = step.instruction;
    const uint32_t vram = instruction.vram();
    const AppliedReloc& reloc = step.reloc;
    bool& skip_next = step.skip_next;
    const int after_count = step.after_count;
    switch (id) {
    case InstrId::j:
    case InstrId::b: {
        const uint32_t target = instruction.target();
        if (id == InstrId::j && (reloc.has_symbol || (reloc.present && reloc.section == SectionEvent))) {
            // A j relocated against an import or an event is a tail call to it: its bits hold
            // no address of this code.
            std::printf("[Info] Tail call in %s to 0x%08X\n", function.name.c_str(), target);
            if (!call_target(step, target, true)) return false;
            generator.emit_return(context, function_index);
        } else if (target == vram) {
            generator.emit_pause_self();
        } else if (!inside_function(target)) {
            if (context.functions_by_vram.contains(target)) {
                std::printf("[Info] Tail call in %s to 0x%08X\n", function.name.c_str(), target);
                if (!call_target(step, target, true)) return false;
                generator.emit_return(context, function_index);
            } else {
                std::fprintf(stderr, "Unhandled branch in %s at 0x%08X to 0x%08X\n", function.name.c_str(), vram, target);
                return refuse(generator, function, instruction,
                              text_printf("it jumps to 0x%08X, outside the function and to no function's start", target));
            }
        } else {
            if (!translate_delay_slot(step)) return false;
            generator.emit_goto(FunctionLabel::instruction(target));
            emit_after_goto(step);
        }
        break;
    }
    case InstrId::jal:
        if (!call_target(step, instruction.jump_target(), false)) return false;
        break;
    case InstrId::jr: {
        const uint32_t rs = instruction.rs();
        if (rs == 31) {
            if (!translate_delay_slot(step)) return false;
            generator.emit_return(context, function_index);
            break;
        }
        const JumpTable* table = nullptr;
        for (const JumpTable& candidate : jump_tables) {
            if (candidate.jr_vram == vram) {
                table = &candidate;
                break;
            }
        }
        if (table) {
            if (!translate_delay_slot(step)) return false;
            generator.emit_switch(context, *table, static_cast<int>(rs));
            for (size_t k = 0; k < table->entries.size(); ++k) {
                generator.emit_case(static_cast<int>(k), FunctionLabel::instruction(table->entries[k]));
            }
            generator.emit_switch_error(vram, table->vram);
            generator.emit_switch_close();
        } else {
            std::printf("[Info] Indirect tail call in %s\n", function.name.c_str());
            if (!translate_delay_slot(step)) return false;
            generator.emit_function_call_by_register(static_cast<int>(rs));
            emit_after_goto(step);
            generator.emit_return(context, function_index);
        }
        break;
    }
    case InstrId::jalr:
        if (instruction.rd() != 31) {
            std::fprintf(stderr, "Invalid return address reg for jalr: f%u\n", instruction.rd());
            return refuse(generator, function, instruction, "jalr must link through ra");
        }
        skip_next = true;
        if (!translate_delay_slot(step)) return false;
        generator.emit_function_call_by_register(static_cast<int>(instruction.rs()));
        generator.emit_goto(FunctionLabel::after_call(after_count));
        break;
    case InstrId::syscall:
        generator.emit_syscall(vram);
        generator.emit_return(context, function_index);
        break;
    case InstrId::break_:
        generator.emit_do_break(vram);
        break;
    case InstrId::nop:
        break;
    case InstrId::mfc0:
    case InstrId::mtc0:
        if (instruction.rd() != 12) {
            std::fprintf(stderr, "Unhandled cop0 register in %s: %u\n", id == InstrId::mfc0 ? "mfc0" : "mtc0",
                       instruction.rd());
            return refuse(generator, function, instruction, "of coprocessor 0 only the status register (12) is supported");
        }
        if (id == InstrId::mfc0) generator.emit_cop0_status_read(static_cast<int>(instruction.rt()));
        else generator.emit_cop0_status_write(static_cast<int>(instruction.rt()));
        break;
    case InstrId::cfc1:
    case InstrId::ctc1:
        if (instruction.rd() != 31) {
            std::fprintf(stderr, "Invalid FP control register for %s: %u\n", id == InstrId::cfc1 ? "cfc1" : "ctc1",
                       instruction.rd());
            return refuse(generator, function, instruction,
                          "of the floating-point control registers only the control and status register (31) is supported");
        }
        if (id == InstrId::cfc1) generator.emit_cop1_cs_read(static_cast<int>(instruction.rt()));
        else generator.emit_cop1_cs_write(static_cast<int>(instruction.rt()));
        break;
    default:
        if (is_muldiv(id)) {
            generator.emit_muldiv(id, static_cast<int>(instruction.rs()), static_cast<int>(instruction.rt()));
            break;
        }
        if (const auto* found = operations.conditional_branch) {
            const ConditionalBranchOp& op = *found;
            generator.emit_branch_condition(op, ctx);
            const uint32_t target = instruction.branch_target();
            if (op.link) {
                if (!call_target(step, target, false)) return false;
            } else {
                if (!branch_to(step, target)) return false;
            }
            generator.emit_branch_close();
            is_likely = op.likely;
            break;
        }
        std::fprintf(stderr, "Unhandled instruction: %.*s\n", static_cast<int>(instruction.mnemonic().size()),
                     instruction.mnemonic().data());
        if ((instruction.flags() & mips::TRAP) != 0) {
            // gcc guards every division with one unless told not to.
            return refuse(generator, function, instruction,
                          "trap instructions are not supported (build the mod with -mno-check-zero-division, "
                          "or gcc puts teq after every division)");
        }
        return refuse(generator, function, instruction, "this instruction is not supported");
    }
    return true;
}

// A conditional branch at `i` whose delay slot may run before it: the branch neither links nor
// is likely, compares GPRs, jumps inside the function, and its slot writes no register it reads,
// holds no jump and is no branch target.
template <class G>
bool FunctionTranslator<G>::slot_may_go_first(size_t i, const uint32_t* next_label) const {
    const mips::Instruction& branch = instructions[i];
    const uint32_t f = branch.flags();
    if (!(f & mips::BRANCH) || (f & (mips::LIKELY | mips::LINK)) || branch.id() == InstrId::b) return false;
    if (i + 1 >= instructions.size()) return false;
    const mips::Instruction& slot = instructions[i + 1];
    // A branch on the floating-point condition reads what an FPU comparison or ctc1 writes.
    const bool on_condition = branch.id() == InstrId::bc1f || branch.id() == InstrId::bc1t;
    const uint32_t slot_word = slot.word();
    const bool writes_condition = (slot_word >> 26 == 0x11 && ((slot_word >> 21 & 31) == 0x06 ||
                                  (((slot_word >> 21 & 31) >= 0x10) && (slot_word & 0x3F) >= 0x30)));
    if (on_condition && writes_condition) return false;
    if (!inside_function(branch.branch_target())) return false;
    if (slot.has_delay_slot() || !slot.is_valid() ||
        std::binary_search(jump_table_loads.begin(), jump_table_loads.end(), slot.vram()))
        return false;
    // (the slot's label is the first at or above it, mostly the next label itself)
    const uint32_t* const labels_end = branch_labels.data() + branch_labels.size();
    while (next_label != labels_end && *next_label < slot.vram()) ++next_label;
    if (next_label != labels_end && *next_label == slot.vram()) return false;
    const uint32_t written = (slot.writes_rd() ? 1u << slot.rd() : 0) | (slot.writes_rt() ? 1u << slot.rt() : 0);
    const uint32_t read = on_condition ? 0 : (1u << branch.rs() | 1u << branch.rt()) & ~1u;
    return (written & read) == 0;
}

template <class G>
bool FunctionTranslator<G>::translate_runs(const WordRun* runs, size_t run_count) {
    G& g = generator;
    const WordRun whole{0, instructions.size()};
    if (run_count == 0) {
        runs = &whole;
        run_count = 1;
    }
    // No label and no relocation lies at this address or above: the end of a list.
    constexpr uint64_t kNone = ~uint64_t{0};
    const Reloc* const reloc_list = relocs.data();
    const size_t reloc_count = relocs.size();
    // A word refused ends the walk.
    auto refused = [this] {
        std::fprintf(stderr, "Error in recompiling %s, clearing output file\n", function.name.c_str());
        return false;
    };
    int skip_count = 0;
    int after_count = 0;
    bool previous_skip_next = false;
    bool previous_is_likely = false;
    const uint32_t* const labels_begin = branch_labels.data();
    const uint32_t* const labels_end = labels_begin + branch_labels.size();
    // Where the previous run left the labels and the relocations.
    const uint32_t* next_label = labels_begin;
    size_t reloc_index = 0;
    // The context of the stretches' words below, each made over the last: they lie on no
    // relocation, so its relocation fields stay zero.
    InstructionContext stretch_ctx;
    for (size_t r = 0; r < run_count; ++r) {
        const WordRun run = runs[r];
        if (run.begin >= run.end || run.end > instructions.size()) continue;
        // Labels and relocations are in address order: each run starts at its first word's,
        // and the next of each is followed by its address. Runs mostly follow one another up
        // the addresses: the search starts where the previous run stopped when everything
        // before that lies below this run.
        const uint32_t run_vram = instructions[run.begin].vram();
        if (next_label != labels_begin && next_label[-1] >= run_vram) next_label = labels_begin;
        if (next_label != labels_end && *next_label < run_vram) next_label = std::lower_bound(next_label, labels_end, run_vram);
        uint64_t next_label_vram = next_label != labels_end ? *next_label : kNone;
        if (reloc_index != 0 && reloc_list[reloc_index - 1].address >= run_vram) reloc_index = 0;
        if (reloc_index < reloc_count && reloc_list[reloc_index].address < run_vram)
            reloc_index = size_t(std::lower_bound(reloc_list + reloc_index, reloc_list + reloc_count, run_vram,
                                                  [](const Reloc& x, uint32_t address) { return x.address < address; }) -
                                 reloc_list);
        uint64_t next_reloc_vram = reloc_index < reloc_count ? reloc_list[reloc_index].address : kNone;
        // The run's first word at or above `address` (its words lie at consecutive addresses),
        // or its end.
        auto word_at = [&](uint64_t address) {
            return address == kNone ? run.end : run.begin + size_t((address - run_vram + 3) / 4);
        };
        // Where a stretch stops at the latest: the word of the next label or relocation, or the
        // run's end. Made again only when either of them moves on, not for each stretch.
        auto stretch_limit = [&] { return std::min({run.end, word_at(next_label_vram), word_at(next_reloc_vram)}); };
        size_t stretch_end = stretch_limit();
        size_t i = run.begin;
        while (i < run.end) {
            // Most words are only translated, without the checks below: a stretch of them runs
            // from where the previous instruction leaves the next nothing to the next label,
            // relocation or branch (whose slot may be taken first), or an instruction that
            // leaves the next something. (Where words are not all taken as they are, each word
            // takes the full path.)
            if (words_plain && !previous_skip_next && !previous_is_likely) {
                while (i < stretch_end && !(instructions[i].flags() & mips::BRANCH)) {
                    const Outcome outcome =
                        translate(i, false, false, after_count, reloc_index, false, false, stretch_ctx, true);
                    if (!outcome.ok()) [[unlikely]]
                        return refused();
                    ++i;
                    previous_skip_next = outcome.skip_next();
                    previous_is_likely = outcome.is_likely();
                    if (previous_skip_next || previous_is_likely) [[unlikely]]
                        break;
                }
                if (i >= run.end) break;
            }
            // The word where the stretch stops.
            const uint32_t vram = instructions[i].vram();
            if (previous_is_likely) [[unlikely]]
                g.emit_goto(FunctionLabel::skip_slot(skip_count));
            if (next_label_vram <= vram) [[unlikely]] {
                g.emit_label(FunctionLabel::instruction(*next_label));
                ++next_label;
                next_label_vram = next_label != labels_end ? *next_label : kNone;
                stretch_end = stretch_limit();
            }
            while (next_reloc_vram < vram) [[unlikely]] {
                ++reloc_index;
                next_reloc_vram = reloc_index < reloc_count ? reloc_list[reloc_index].address : kNone;
                stretch_end = stretch_limit();
            }

            // An independent delay slot first, as an instruction of its own; the branch then skips it.
            bool slot_first = false;
            if ((instructions[i].flags() & mips::BRANCH) && hoists && !previous_skip_next && !previous_is_likely)
                [[unlikely]] {
                slot_first = slot_may_go_first(i, next_label);
                if (slot_first) {
                    size_t slot_reloc_index = reloc_index;
                    while (slot_reloc_index < reloc_count && reloc_list[slot_reloc_index].address < vram + 4) ++slot_reloc_index;
                    if (!translate_called(i + 1, false, after_count, slot_reloc_index).ok()) return refused();
                }
            }
            InstructionContext ctx;
            const Outcome outcome = translate(i, false, previous_skip_next, after_count, reloc_index,
                                              next_reloc_vram == vram, slot_first, ctx, words_plain);
            if (!outcome.ok()) [[unlikely]]
                return refused();
            if (previous_is_likely) [[unlikely]] {
                g.emit_label(FunctionLabel::skip_slot(skip_count));
                ++skip_count;
            }
            if (previous_skip_next) ++after_count;
            previous_skip_next = outcome.skip_next();
            previous_is_likely = outcome.is_likely();
            i += slot_first ? 2 : 1;  // (the slot was translated already)
        }
    }
    return true;
}

// Translates `function` (function `function_index` of `context`, or a generator's rewrite of it).
template <class G>
bool translate_function(G& generator, const Context& context, size_t function_index, const Function& function,
                        const std::vector<Reloc>& relocations, const std::vector<WordRun>& runs,
                        const std::vector<CopiedWords>& copies, StaticFunctionLists* static_funcs,
                        bool tag_reference_relocations, TranslationBuffers* buffers) {
    // Refusals that belong to no one instruction name the function and its start.
    auto refuse_function = [&](const std::string& why) {
        generator.refused(text_printf("%s at 0x%08X: ", name_of(function), function.vram) + why);
        return false;
    };
    std::optional<TranslationBuffers> own_buffers;  // (made only where none are given)
    TranslationBuffers& b = buffers ? *buffers : own_buffers.emplace();
    // (a generator that decoded and analysed the words already hands both over, for this once)
    const bool analysed = b.analysed == &function;
    b.analysed = nullptr;
    generator.emit_function_start(function.name, function_index);
    if (const char* why = generator.failure()) return refuse_function(why);

    // The words are decoded over what the buffer holds: it only grows, and clears no element first.
    const size_t count = function.words.size();
    if (!analysed) {
        if (b.instructions.size() < count) b.instructions.resize(count);
        mips::decode_stored_words(function.words.data(), count, function.vram, b.instructions.data());
    }
    const std::span<const mips::Instruction> instructions(b.instructions.data(), count);
    // Branch and jump-table targets, sorted once all are in; targets outside the function are
    // never placed. The same walk tells whether the analysis has anything to look at.
    std::vector<uint32_t>& branch_labels = b.branch_labels;
    branch_labels.clear();
    bool analysis_needed = false;
    for (const mips::Instruction& instruction : instructions) {
        const uint32_t f = instruction.flags();
        if ((f & (mips::BRANCH | mips::JUMP | mips::REGISTER_JUMP | mips::LOAD | mips::STORE)) == 0) continue;
        if ((f & mips::BRANCH) || instruction.id() == InstrId::j) branch_labels.push_back(instruction.target());
        else if (!analysis_needed) analysis_needed = analysis_needed_for(instruction);
    }

    std::vector<JumpTable>& jump_tables = b.jump_tables;
    if (!analysed) jump_tables.clear();
    // (an analysis where none is needed finds nothing and refuses nothing)
    if (analysed ? !b.analysed_ok
                 : analysis_needed && !analyze_function(context, function, instructions, jump_tables, copies)) {
        std::fprintf(stderr, "Failed to analyze %s\n", function.name.c_str());
        return refuse_function("its jump tables or branches could not be analysed");
    }
    // The loads of the jump tables' entries, sorted for lookup.
    b.jump_table_loads.clear();
    for (const JumpTable& table : jump_tables) {
        b.jump_table_loads.push_back(table.lw_vram);
        branch_labels.insert(branch_labels.end(), table.entries.begin(), table.entries.end());
    }
    std::sort(b.jump_table_loads.begin(), b.jump_table_loads.end());
    std::sort(branch_labels.begin(), branch_labels.end());
    branch_labels.erase(std::unique(branch_labels.begin(), branch_labels.end()), branch_labels.end());

    FunctionTranslator<G> translator(generator, context, function_index, function, relocations, instructions, b,
                                     tag_reference_relocations, static_funcs);
    if (!translator.translate_runs(runs.data(), runs.size())) return false;

    generator.emit_function_end();
    if (const char* why = generator.failure()) {
        std::fprintf(stderr, "The generator cannot finish %s: %s\n", function.name.c_str(), why);
        return refuse_function(why);
    }
    return true;
}

}  // namespace translation

// What recompile_function does, with a generator of type G.
template <class G>
bool translate_context_function(G& generator, const Context& context, size_t function_index,
                                StaticFunctionLists* static_funcs, bool tag_reference_relocations,
                                TranslationBuffers* buffers) {
    if (function_index >= context.functions.size() ||
        context.functions[function_index].section_index >= context.sections.size()) {
        std::fprintf(stderr, "Function %zu is not a function of a section of this code\n", function_index);
        generator.refused("function " + std::to_string(function_index) + " is not a function of a section of this code");
        return false;
    }
    const Function& function = context.functions[function_index];
    return translation::translate_function(generator, context, function_index, function,
                                           context.sections[function.section_index].relocs, {}, {}, static_funcs,
                                           tag_reference_relocations, buffers);
}

// What recompile_function_code does, with a generator of type G.
template <class G>
bool translate_function_code(G& generator, const Context& context, size_t function_index, const Function& code,
                             const FunctionRewrite& rewrite, StaticFunctionLists* static_funcs,
                             bool tag_reference_relocations, TranslationBuffers* buffers) {
    return translation::translate_function(generator, context, function_index, code, rewrite.relocs, rewrite.runs,
                                           rewrite.copies, static_funcs, tag_reference_relocations, buffers);
}

}  // namespace N64Zirera
