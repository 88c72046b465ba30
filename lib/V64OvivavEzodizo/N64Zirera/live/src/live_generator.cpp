// The live generator: control flow, calls, jump tables, system operations and block output.
#include "n64zirera/live_generator.hpp"

#include <cfenv>
#include <cmath>
#include <cstring>
#include <cstdio>

#include "live_internal.hpp"

namespace N64Zirera {

using namespace live_detail;

LiveGenerator::LiveGenerator(size_t num_funcs, const LiveGeneratorInputs& inputs_)
    : compiler(std::make_unique<jit::Compiler>()), inputs(inputs_), func_labels(num_funcs) {}

LiveGenerator::~LiveGenerator() = default;

void LiveGenerator::emit_function_start(const std::string& name, size_t func_index) {
    function_name = name;
    if (func_index >= func_labels.size()) {
        fail();
        return;
    }
    auto& a = compiler->as();
    if (!func_labels[func_index].isValid()) func_labels[func_index] = compiler->new_label();
    a.align(asmjit::AlignMode::kCode, 16);
    compiler->bind(func_labels[func_index]);
    compiler->enter(kRdram, kCtx);
    a.mov(kMemBase, kRdram);
    a.mov(x86::rax, uint64_t{0x80000000});
    a.add(kMemBase, x86::rax);
    if (auto it = inputs.entry_func_hooks.find(func_index); it != inputs.entry_func_hooks.end()) call_hook(it->second);
}

void LiveGenerator::emit_function_end() {
    if (!unresolved_gotos.empty()) fail("a branch goes to a place that is not an instruction of the function");
    for (auto& table : pending_jump_tables) {
        ResolvedJumpTable resolved;
        bool complete = true;
        for (const std::string& name : table.names) {
            auto it = labels.find(name);
            if (it == labels.end()) {
                complete = false;
                break;
            }
            resolved.labels.push_back(it->second);
        }
        if (!complete) {
            fail("a jump table entry is not an instruction of the function");
            continue;
        }
        resolved.array = std::move(table.array);
        resolved_jump_tables.push_back(std::move(resolved));
    }
    pending_jump_tables.clear();
    unresolved_gotos.clear();
    labels.clear();
    open_branch.reset();
}

void LiveGenerator::call_hook(size_t slot) {
    if (!inputs.run_hook) {
        fail();
        return;
    }
    const auto& abi = compiler->abi();
    auto& a = compiler->as();
    a.mov(abi.args[0], kRdram);
    a.mov(abi.args[1], kCtx);
    a.mov(abi.args[2], uint64_t{slot});
    compiler->call_absolute(reinterpret_cast<const void*>(inputs.run_hook));
}

void LiveGenerator::call_guest(const x86::Gp& target) {
    const auto& abi = compiler->abi();
    auto& a = compiler->as();
    a.mov(abi.args[0], kRdram);
    a.mov(abi.args[1], kCtx);
    a.call(target);
}

void LiveGenerator::emit_function_call_lookup(uint32_t addr) {
    if (!inputs.get_function) return fail();
    auto& a = compiler->as();
    a.mov(compiler->abi().args[0].r32(), addr);
    compiler->call_absolute(reinterpret_cast<const void*>(inputs.get_function));
    call_guest(x86::rax);
}

void LiveGenerator::emit_function_call_by_register(int reg) {
    if (!inputs.get_function || reg < 0 || reg >= 32) return fail();
    auto& a = compiler->as();
    const x86::Gp arg0 = compiler->abi().args[0].r32();
    if (reg == 0) a.xor_(arg0, arg0);
    else a.mov(arg0, x86::dword_ptr(kCtx, reg * 8));
    compiler->call_absolute(reinterpret_cast<const void*>(inputs.get_function));
    call_guest(x86::rax);
}

void LiveGenerator::emit_function_call_reference_symbol(const Context&, uint16_t section_index, size_t symbol_index,
                                                        uint32_t target_section_offset) {
    const auto& abi = compiler->abi();
    auto& a = compiler->as();
    a.mov(abi.args[0], kRdram);
    a.mov(abi.args[1], kCtx);
    const size_t site = compiler->call_rewritable();
    if (section_index == SectionImport) import_calls.emplace(symbol_index, site);
    else reference_symbol_calls.push_back({section_index, target_section_offset, site});
}

void LiveGenerator::emit_function_call(const Context&, size_t function_index) {
    if (function_index >= func_labels.size()) return fail();
    if (!func_labels[function_index].isValid()) func_labels[function_index] = compiler->new_label();
    const auto& abi = compiler->abi();
    auto& a = compiler->as();
    a.mov(abi.args[0], kRdram);
    a.mov(abi.args[1], kCtx);
    a.call(func_labels[function_index]);
    internal_calls.emplace_back(function_index, func_labels[function_index]);
}

void LiveGenerator::emit_named_function_call(const std::string&) {
    fail("it calls a place inside the code where no function starts");
}

void LiveGenerator::emit_goto(const std::string& target) {
    auto& a = compiler->as();
    if (auto it = labels.find(target); it != labels.end()) {
        a.jmp(it->second);
        return;
    }
    auto [it, added] = unresolved_gotos.try_emplace(target);
    if (added) it->second = compiler->new_label();
    a.jmp(it->second);
}

void LiveGenerator::emit_label(const std::string& name) {
    asmjit::Label label;
    if (auto it = unresolved_gotos.find(name); it != unresolved_gotos.end()) {
        label = it->second;
        unresolved_gotos.erase(it);
    } else {
        label = compiler->new_label();
    }
    compiler->bind(label);
    labels.try_emplace(name, label);
}

void LiveGenerator::emit_branch_condition(const ConditionalBranchOp& op, const InstructionContext& ctx) {
    if (open_branch) return fail();
    const UnaryOpType t0 = op.operands.operand_operations[0], t1 = op.operands.operand_operations[1];
    if ((t0 != UnaryOpType::Operand && t0 != UnaryOpType::ToS64) || t1 != UnaryOpType::Operand) return fail();
    for (Operand operand : op.operands.operands)
        if (operand == Operand::FdWord || operand == Operand::FsWord || operand == Operand::FtWord) return fail();
    Location in0, in1;
    if (!resolve(op.operands.operands[0], ctx, in0) || !resolve(op.operands.operands[1], ctx, in1)) return fail();
    const bool is_signed = t0 == UnaryOpType::ToS64;
    auto& a = compiler->as();
    load_gpr(x86::rax, in0);
    load_gpr(x86::rcx, in1);
    a.cmp(x86::rax, x86::rcx);
    const asmjit::Label skip = compiler->new_label();
    switch (op.comparison) {
        case BinaryOpType::Equal: a.jne(skip); break;
        case BinaryOpType::NotEqual: a.je(skip); break;
        case BinaryOpType::Less: is_signed ? a.jge(skip) : a.jae(skip); break;
        case BinaryOpType::LessEq: is_signed ? a.jg(skip) : a.ja(skip); break;
        case BinaryOpType::Greater: is_signed ? a.jle(skip) : a.jbe(skip); break;
        case BinaryOpType::GreaterEq: is_signed ? a.jl(skip) : a.jb(skip); break;
        default: return fail();
    }
    open_branch = skip;
}

void LiveGenerator::emit_branch_close() {
    if (!open_branch) return fail();
    compiler->bind(*open_branch);
    open_branch.reset();
}

void LiveGenerator::emit_switch(const Context& context, const JumpTable& jtbl, int reg) {
    if (jtbl.entries.empty() || jtbl.section_index >= context.sections.size() || reg < 0 || reg >= 32) return fail();
    PendingJumpTable table;
    for (uint32_t target : jtbl.entries) {
        char name[16];
        std::snprintf(name, sizeof name, "L_%08X", static_cast<unsigned>(target));
        table.names.emplace_back(name);
    }
    table.array = std::make_unique<uint64_t[]>(jtbl.entries.size());
    const uint64_t* array = table.array.get();
    pending_jump_tables.push_back(std::move(table));

    auto& a = compiler->as();
    if (reg == 0) a.xor_(x86::eax, x86::eax);
    else a.mov(x86::rax, x86::qword_ptr(kCtx, reg * 8));
    const Section& section = context.sections[jtbl.section_index];
    if (section.relocatable) {
        size_t s = jtbl.section_index;
        if (!inputs.base_section_indices.empty()) {
            if (s >= inputs.base_section_indices.size()) return fail();
            s = inputs.base_section_indices[s];
        }
        if (!inputs.local_section_addresses) return fail();
        a.mov(x86::rcx, reinterpret_cast<uint64_t>(inputs.local_section_addresses + s));
        a.movsxd(x86::rcx, x86::dword_ptr(x86::rcx));
        a.add(x86::rcx, static_cast<int32_t>(jtbl.vram - section.ram_addr));
    } else {
        a.mov(x86::rcx, static_cast<int64_t>(static_cast<int32_t>(jtbl.vram)));
    }
    a.sub(x86::rax, x86::rcx);
    a.cmp(x86::rax, static_cast<int32_t>(4 * jtbl.entries.size()));
    const asmjit::Label error = compiler->new_label();
    a.jae(error);
    switch_errors.push_back({function_name, jtbl.jr_vram, jtbl.vram, error});
    a.mov(x86::rcx, reinterpret_cast<uint64_t>(array));
    a.jmp(x86::qword_ptr(x86::rcx, x86::rax, 1));
}

void LiveGenerator::emit_return(const Context&, size_t func_index) {
    if (auto it = inputs.return_func_hooks.find(func_index); it != inputs.return_func_hooks.end()) call_hook(it->second);
    compiler->leave();
}

void LiveGenerator::emit_cop0_status_read(int reg) {
    if (reg == 0) return;
    if (!inputs.cop0_status_read) return fail();
    auto& a = compiler->as();
    a.mov(compiler->abi().args[0], kCtx);
    compiler->call_absolute(reinterpret_cast<const void*>(inputs.cop0_status_read));
    a.mov(x86::eax, x86::eax);
    a.mov(x86::qword_ptr(kCtx, reg * 8), x86::rax);
}

void LiveGenerator::emit_cop0_status_write(int reg) {
    if (!inputs.cop0_status_write) return fail();
    auto& a = compiler->as();
    const auto& abi = compiler->abi();
    if (reg == 0) a.xor_(abi.args[1].r32(), abi.args[1].r32());
    else a.mov(abi.args[1].r32(), x86::dword_ptr(kCtx, reg * 8));
    a.mov(abi.args[0], kCtx);
    compiler->call_absolute(reinterpret_cast<const void*>(inputs.cop0_status_write));
}

void LiveGenerator::emit_cop1_cs_read(int reg) {
    if (reg == 0) return;
    auto& a = compiler->as();
    compiler->call_absolute(reinterpret_cast<const void*>(&cop1_rounding_mode_read));
    a.movsxd(x86::rax, x86::eax);
    a.mov(x86::qword_ptr(kCtx, reg * 8), x86::rax);
}

void LiveGenerator::emit_cop1_cs_write(int reg) {
    auto& a = compiler->as();
    const x86::Gp arg0 = compiler->abi().args[0].r32();
    if (reg == 0) a.xor_(arg0, arg0);
    else a.mov(arg0, x86::dword_ptr(kCtx, reg * 8));
    compiler->call_absolute(reinterpret_cast<const void*>(&cop1_rounding_mode_write));
}

void LiveGenerator::emit_syscall(uint32_t instr_vram) {
    // Without a handler there is nothing sound to call: the translation fails instead.
    if (!inputs.syscall_handler) return fail("syscall is not supported in mod code");
    const auto& abi = compiler->abi();
    auto& a = compiler->as();
    a.mov(abi.args[0], kRdram);
    a.mov(abi.args[1], kCtx);
    a.mov(abi.args[2].r32(), instr_vram);
    compiler->call_absolute(reinterpret_cast<const void*>(inputs.syscall_handler));
}

void LiveGenerator::emit_do_break(uint32_t instr_vram) {
    if (!inputs.do_break) return fail();
    compiler->as().mov(compiler->abi().args[0].r32(), instr_vram);
    compiler->call_absolute(reinterpret_cast<const void*>(inputs.do_break));
}

void LiveGenerator::emit_pause_self() {
    if (!inputs.pause_self) return fail();
    compiler->as().mov(compiler->abi().args[0], kRdram);
    compiler->call_absolute(reinterpret_cast<const void*>(inputs.pause_self));
}

void LiveGenerator::emit_trigger_event(uint32_t event_index) {
    if (!inputs.trigger_event) return fail();
    const auto& abi = compiler->abi();
    auto& a = compiler->as();
    a.mov(abi.args[0], kRdram);
    a.mov(abi.args[1], kCtx);
    a.mov(abi.args[2].r32(), event_index + inputs.base_event_index);
    compiler->call_absolute(reinterpret_cast<const void*>(inputs.trigger_event));
}

LiveGeneratorOutput LiveGenerator::finish() {
    LiveGeneratorOutput output;
    if (errored || !compiler) return output;
    for (const auto& [index, label] : internal_calls)
        if (!compiler->is_bound(func_labels[index])) return output;
    auto& a = compiler->as();
    if (!switch_errors.empty()) {
        std::unordered_map<std::string, const char*> names;
        for (const auto& record : switch_errors) {
            if (names.count(record.function_name)) continue;
            auto text = std::make_unique<char[]>(record.function_name.size() + 1);
            std::memcpy(text.get(), record.function_name.c_str(), record.function_name.size() + 1);
            names[record.function_name] = text.get();
            output.string_literals.push_back(std::move(text));
        }
        const asmjit::Label exit = compiler->new_label();
        const auto& abi = compiler->abi();
        for (const auto& record : switch_errors) {
            compiler->bind(record.jump);
            a.mov(abi.args[0], reinterpret_cast<uint64_t>(names[record.function_name]));
            a.mov(abi.args[1].r32(), record.instr_vram);
            a.mov(abi.args[2].r32(), record.jtbl_vram);
            compiler->call_absolute(reinterpret_cast<const void*>(inputs.switch_error));
            a.jmp(exit);
        }
        compiler->bind(exit);
        compiler->leave();
    }
    if (!compiler->generate(output.code)) {
        output.string_literals.clear();
        return output;
    }
    output.functions.resize(func_labels.size(), nullptr);
    for (size_t i = 0; i < func_labels.size(); ++i)
        if (func_labels[i].isValid() && compiler->is_bound(func_labels[i]))
            output.functions[i] = reinterpret_cast<zirera_func_t*>(compiler->label_address(output.code, func_labels[i]));
    for (const auto& call : reference_symbol_calls)
        output.reference_symbol_calls.push_back({call.section_index, call.target_section_offset, output.code.data() + call.site});
    for (const auto& [index, site] : import_calls) output.import_calls.emplace(index, output.code.data() + site);
    for (auto& table : resolved_jump_tables) {
        for (size_t i = 0; i < table.labels.size(); ++i)
            table.array[i] = reinterpret_cast<uint64_t>(compiler->label_address(output.code, table.labels[i]));
        output.jump_tables.push_back(std::move(table.array));
    }
    resolved_jump_tables.clear();
    output.code_size = output.code.size();
    output.executable_offset = output.code.executable_offset();
    compiler.reset();
    errored = false;
    output.good = true;
    return output;
}

void LiveGeneratorOutput::set_reference_symbol_target(size_t i, zirera_func_t* target) {
    if (i < reference_symbol_calls.size())
        jit::set_call_target(reference_symbol_calls[i].patch_site, reinterpret_cast<const void*>(target), executable_offset);
}

void LiveGeneratorOutput::set_imported_function(size_t import_index, zirera_func_t* target) {
    auto [first, last] = import_calls.equal_range(import_index);
    for (auto it = first; it != last; ++it)
        jit::set_call_target(it->second, reinterpret_cast<const void*>(target), executable_offset);
}

bool recompile_function_live(LiveGenerator& generator, const Context& context, size_t function_index,
                             std::ostream& output_file, StaticFunctionLists* static_funcs,
                             bool tag_reference_relocations) {
    return recompile_function(generator, context, function_index, output_file, static_funcs, tag_reference_relocations) &&
           !generator.is_errored();
}

ShimFunction create_shim_function(void (*func)(uint8_t*, zirera_context*, uint64_t), uint64_t arg) {
    jit::Compiler compiler;
    compiler.move_arg(2, arg);
    compiler.tail_call_absolute(reinterpret_cast<const void*>(func));
    ShimFunction shim;
    if (compiler.generate(shim.code)) shim.func = reinterpret_cast<zirera_func_t*>(shim.code.data());
    return shim;
}

uint32_t cop1_rounding_mode_read() {
    switch (std::fegetround()) {
        case FE_TOWARDZERO: return 1;
        case FE_UPWARD: return 2;
        case FE_DOWNWARD: return 3;
        default: return 0;
    }
}

void cop1_rounding_mode_write(uint32_t value) {
    static constexpr int kModes[4] = {FE_TONEAREST, FE_TOWARDZERO, FE_UPWARD, FE_DOWNWARD};
    std::fesetround(kModes[value & 3]);
}

}  // namespace N64Zirera
