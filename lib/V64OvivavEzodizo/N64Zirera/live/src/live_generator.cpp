// The live generator: control flow, calls, jump tables, system operations and block output.
#include "n64zirera/live_generator.hpp"

#include <algorithm>
#include <bit>
#include <cfenv>
#include <cstddef>
#include <cmath>
#include <cstring>
#include <cstdio>

#include "live_internal.hpp"

namespace N64Zirera {

using namespace live_detail;

LiveGenerator::LiveGenerator(size_t num_funcs, const LiveGeneratorInputs& inputs_)
    : compiler(std::make_unique<jit::Compiler>()),
      inputs(inputs_),
      func_labels(num_funcs),
      body_labels(num_funcs),
      register_labels(num_funcs),
      call_summaries(num_funcs) {}

LiveGenerator::~LiveGenerator() = default;

namespace {

// Registers the straight run of instructions at a function's start writes before anything
// reads them. The run ends at the first branch target and before the first instruction that
// may leave it; every path from the entry passes through it, so no path sees their values
// from the record. Fields an instruction may read count as read.
uint32_t written_before_read(const Function& function) {
    const size_t n = function.words.size();
    auto word_at = [&](size_t i) {
        uint8_t b[4];
        std::memcpy(b, &function.words[i], 4);
        return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
    };
    // The run ends at the first instruction any branch or jump of the function lands on; a
    // register jump other than a return may land anywhere, so then nothing is skipped.
    size_t end = n;
    for (size_t i = 0; i < n; ++i) {
        const uint32_t w = word_at(i), op = w >> 26, rs = (w >> 21) & 31, rt = (w >> 16) & 31, funct = w & 0x3F;
        if (op == 0x00 && (funct == 0x08 || funct == 0x09) && rs != 31) return 0;
        const bool branch = (op >= 0x04 && op <= 0x07) || (op >= 0x14 && op <= 0x17) || (op == 0x01 && (rt & 0xC) == 0) ||
                            (op >= 0x10 && op <= 0x13 && rs == 8);
        int64_t target = -1;
        if (branch) target = int64_t(i) + 1 + int16_t(w & 0xFFFF);
        if (op == 0x02 || op == 0x03) {
            const uint32_t pc = function.vram + 4 * uint32_t(i) + 4;
            const uint32_t to = (pc & 0xF0000000u) | (w & 0x03FFFFFFu) << 2;
            target = (int64_t(to) - int64_t(function.vram)) / 4;
        }
        if (target >= 0 && target < int64_t(end)) end = size_t(target);
    }
    uint32_t read = 0, written = 0;
    for (size_t i = 0; i < end; ++i) {
        const uint32_t w = word_at(i), op = w >> 26, funct = w & 0x3F;
        const uint32_t rs = (w >> 21) & 31, rt = (w >> 16) & 31, rd = (w >> 11) & 31;
        int dest = -1;
        bool leaves = false;
        if (op == 0x00) {
            const bool writes_rd = funct <= 0x07 || funct == 0x10 || funct == 0x12 || (funct >= 0x14 && funct <= 0x17) ||
                                   (funct >= 0x20 && funct <= 0x2F) || funct >= 0x38;
            leaves = (funct >= 0x08 && funct <= 0x0D) || (funct >= 0x30 && funct <= 0x36);
            read |= 1u << rs | 1u << rt;
            if (writes_rd) dest = int(rd);
        } else if ((op >= 0x08 && op <= 0x0F) || op == 0x18 || op == 0x19 || op == 0x20 || op == 0x21 || op == 0x23 ||
                   op == 0x24 || op == 0x25 || op == 0x27 || op == 0x37) {
            read |= 1u << rs;  // immediate forms and whole loads: rs in, rt out
            dest = int(rt);
        } else {
            // Jumps, branches, stores, partial loads, coprocessor moves and anything else.
            leaves = op <= 0x07 || (op >= 0x14 && op <= 0x17) || (op >= 0x10 && op <= 0x13 && rs == 8);
            read |= 1u << rs | 1u << rt;
        }
        if (leaves) break;
        if (dest > 0 && !(read >> dest & 1)) written |= 1u << dest;
    }
    return written;
}

// True when no instruction of the function makes a host call or uses the body's stack slot:
// integer operations, loads and stores, branches, jumps, register moves to and from the
// floating-point unit and the floating-point operations done inline. Anything else (system
// operations, traps, conversions through support functions, the condition flag) says no.
bool calls_nothing_on_host(const Function& function) {
    for (size_t i = 0; i < function.words.size(); ++i) {
        uint8_t b[4];
        std::memcpy(b, &function.words[i], 4);
        const uint32_t w = uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
        const uint32_t op = w >> 26, rs = (w >> 21) & 31, rt = (w >> 16) & 31, funct = w & 0x3F;
        if (op == 0x00) {
            // syscall, break, sync and the traps
            if (funct == 0x0C || funct == 0x0D || funct == 0x0F || (funct >= 0x30 && funct <= 0x36)) return false;
        } else if (op == 0x01) {
            if (rt >= 0x08 && rt <= 0x0F) return false;  // trap on an immediate
        } else if (op == 0x10 || op == 0x12 || op == 0x13 || op == 0x2F || (op >= 0x30 && op <= 0x33 && op != 0x31)) {
            return false;  // coprocessors 0, 2 and 3, cache, ll and the coprocessor-2 loads
        } else if (op == 0x11) {
            if (rs == 0x00 || rs == 0x01 || rs == 0x04 || rs == 0x05) continue;  // moves to and from the FPU
            if (rs != 0x10 && rs != 0x11 && rs != 0x14 && rs != 0x15) return false;  // cfc1, ctc1, bc1 and others
            // add, sub, mul, div, sqrt, abs, mov, neg, trunc.l, trunc.w, cvt.s, cvt.d
            const bool inline_op = funct <= 0x07 || funct == 0x09 || funct == 0x0D || funct == 0x20 || funct == 0x21;
            if (!inline_op) return false;
        } else if (op == 0x38 || op == 0x3C || op == 0x34 || op == 0x3A || op == 0x3E) {
            return false;  // sc, scd, lld and the coprocessor-2 stores
        }
    }
    return true;
}

}  // namespace

void LiveGenerator::plan_registers(const Function& function, const std::vector<size_t>& callees) {
    // Uses of each register by the fields of every instruction; a field that names no GPR in
    // its instruction only costs a little precision.
    uint32_t weight[32] = {};
    const size_t n = function.words.size();
    std::vector<uint8_t> loop_depth(n, 0);
    auto word_at = [&](size_t i) {
        uint8_t b[4];
        std::memcpy(b, &function.words[i], 4);
        return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
    };
    for (size_t i = 0; i < n; ++i) {
        const uint32_t w = word_at(i), op = w >> 26, rt = (w >> 16) & 31;
        const bool branch = (op >= 0x04 && op <= 0x07) || (op >= 0x14 && op <= 0x17) || (op == 0x01 && (rt & 0xC) == 0) ||
                            (op == 0x11 && ((w >> 21) & 31) == 8);
        if (!branch) continue;
        const int64_t target = int64_t(i) + 1 + int16_t(w & 0xFFFF);
        if (target < 0 || target > int64_t(i)) continue;
        for (size_t k = size_t(target); k <= i; ++k)
            if (loop_depth[k] < 3) ++loop_depth[k];
    }
    uint32_t writes = 0;
    bool calls = false, muldiv = false;
    // Every register field of every instruction: a superset of what the function reads or
    // writes in the record (a call writes no return address there).
    planned_touched = 0;
    // Host registers the functions of the block it calls, generated already, change.
    uint32_t callee_clobbers = 0;
    for (size_t callee : callees)
        if (callee < call_summaries.size() && call_summaries[callee].short_call) callee_clobbers |= call_summaries[callee].clobbered;
    for (size_t i = 0; i < n; ++i) {
        const uint32_t w = word_at(i), op = w >> 26;
        const uint32_t rs = (w >> 21) & 31, rt = (w >> 16) & 31, rd = (w >> 11) & 31;
        const uint32_t scale = 1u << (3 * loop_depth[i]);
        uint32_t fields = 0;
        const uint32_t funct = w & 0x3F;
        // jr ra returns without reading ra through a host register.
        const bool returns = op == 0x00 && funct == 0x08 && rs == 31;
        // The floating-point unit's own operations and branches name no GPR; its moves name rt,
        // its loads and stores (and those of coprocessor 2) only the base.
        const bool fpu_move = op == 0x11 && rs <= 0x06 && rs != 0x03;
        const bool fpu_memory = op == 0x31 || op == 0x32 || op == 0x35 || op == 0x36 || op == 0x39 || op == 0x3A ||
                                op == 0x3D || op == 0x3E;
        if (returns) fields = 0;
        else if (op == 0x00) fields = 1u << rs | 1u << rt | 1u << rd;
        else if (op == 0x02 || op == 0x03) fields = 0;
        else if (op == 0x01) fields = 1u << rs;
        else if (op == 0x11) fields = fpu_move ? 1u << rt : 0;
        else if (op >= 0x10 && op <= 0x13) fields = 1u << rt;
        else if (fpu_memory) fields = 1u << rs;
        else fields = 1u << rs | 1u << rt;
        planned_touched |= op == 0x11 || fpu_memory ? fields : 1u << rs | 1u << rt | 1u << rd;
        // Written: rd of SPECIAL, rt of the rest but jumps, branches, plain stores, the FPU's
        // loads and its moves towards it.
        const bool branch = (op >= 0x04 && op <= 0x07) || (op >= 0x14 && op <= 0x17);
        const bool plain_store = (op >= 0x28 && op <= 0x2F) || (op >= 0x39 && op <= 0x3B) || op >= 0x3D;
        if (op == 0x00) writes |= 1u << rd;
        else if (op == 0x11) writes |= fpu_move && rs <= 0x02 ? 1u << rt : 0;
        else if (op > 0x03 && !branch && !plain_store && !fpu_memory) writes |= 1u << rt;
        // Anything that may leave the function's own code, and multiply/divide (hi and lo).
        if (op == 0x00 && ((funct == 0x08 && !returns) || funct == 0x09 || funct == 0x0C)) calls = true;
        if (op == 0x00 && funct >= 0x10 && funct <= 0x1F) muldiv = true;
        if (op == 0x02 || op == 0x03 || (op == 0x01 && (rt & 0x10))) calls = true;
        if (branch || (op == 0x01 && (rt & 0xC) == 0) || (op == 0x11 && rs == 8)) {
            const int64_t target = int64_t(i) + 1 + int16_t(w & 0xFFFF);
            if (target < 0 || target >= int64_t(n)) calls = true;
        }
        for (uint32_t bits = fields & ~1u; bits != 0; bits &= bits - 1) weight[std::countr_zero(bits)] += scale;
    }
    int order[31];
    for (int r = 1; r < 32; ++r) order[r - 1] = r;
    std::stable_sort(order, order + 31, [&](int a, int b) { return weight[a] > weight[b]; });
    planned_cached = 0;
    // A function that calls takes its host registers from the far end of the pool, leaves from
    // the near end, and a caller first those its callees leave alone: a caller's kept registers
    // then outlive calls of small functions in place.
    int slots[kCachePoolSize];
    int slot_count = 0;
    for (int pass = 0; pass < 2; ++pass) {
        for (int k = 0; k < kCachePoolSize; ++k) {
            const int slot = calls ? kCachePoolSize - 1 - k : k;
            const bool changed_by_callee = callee_clobbers >> cache_pool(compiler->conv())[slot].id() & 1;
            if (changed_by_callee == (pass == 1)) slots[slot_count++] = slot;
        }
    }
    for (int k = 0; k < kCachePoolSize && weight[order[k]] > 0; ++k) {
        planned_cached |= 1u << order[k];
        planned_host[order[k]] = slots[k];
    }
    planned_written = planned_cached & writes;
    planned_unread = planned_cached & written_before_read(function);
    // The full entry saves what the body can change: everything once it may call out.
    planned_saved = ~0u;
    if (!calls) {
        planned_saved = 1u << x86::rbx.id() | 1u << x86::rbp.id();
        if (muldiv) planned_saved |= 1u << kHi.id() | 1u << kLo.id();
        const bool win64 = compiler->conv() == jit::CallConv::Win64;
        for (int r = 1; r < 32; ++r) {
            if (!(planned_cached >> r & 1)) continue;
            const x86::Gp host = cache_pool(compiler->conv())[planned_host[r]];
            const bool callee_saved = host == x86::r14 || host == x86::r15 || (win64 && (host == x86::rsi || host == x86::rdi));
            if (callee_saved) planned_saved |= 1u << host.id();
        }
    }
    planned_frameless = !calls && calls_nothing_on_host(function);
    plan_pending = true;
}

void LiveGenerator::emit_function_start(const std::string& name, size_t func_index) {
    function_name = name;
    cached_mask = written_mask = dirty = low_word_only = 0;
    forget_xmm_copies();
    returned_yet = false;
    xmm0_on_return = {};
    current_function = func_index;
    // Without a plan nothing says which registers the function names.
    needs_exact_record = !plan_pending;
    touched_now = plan_pending ? planned_touched : ~0u;
    uint32_t saved_mask = ~0u;
    uint32_t entry_unread = 0;
    frameless = false;
    if (plan_pending) {
        cached_mask = planned_cached;
        written_mask = planned_written;
        for (int r = 0; r < 32; ++r)
            if (cached_mask >> r & 1) cache_regs[r] = cache_pool(compiler->conv())[planned_host[r]];
        saved_mask = planned_saved;
        entry_unread = planned_unread;
        frameless = planned_frameless;
        plan_pending = false;
    }
    if (inputs.entry_func_hooks.count(func_index) || inputs.return_func_hooks.count(func_index)) frameless = false;
    // The entry hook reads the record the caller left.
    if (inputs.entry_func_hooks.count(func_index)) needs_exact_record = true;
    clobbered_now = 0;
    for (int r = 1; r < 32; ++r)
        if (cached_mask >> r & 1) clobbered_now |= 1u << cache_regs[r].id();
    if (func_index >= func_labels.size()) {
        fail();
        return;
    }
    auto& a = compiler->as();
    if (!func_labels[func_index].isValid()) func_labels[func_index] = compiler->new_label();
    if (!body_labels[func_index].isValid()) body_labels[func_index] = compiler->new_label();
    a.align(asmjit::AlignMode::kCode, 16);
    compiler->bind(func_labels[func_index]);
    compiler->enter_block(kMemBase, kCtx, body_labels[func_index], saved_mask, !frameless);
    compiler->bind(body_labels[func_index]);
    entry_reads_now = cached_mask & ~entry_unread;
    if (auto it = inputs.entry_func_hooks.find(func_index); it != inputs.entry_func_hooks.end()) {
        // The hook reads and may change the record before the function reads it.
        if (!frameless) compiler->enter_body();
        call_hook(it->second);
        reload(entry_reads_now);
        return;
    }
    // A short call from the block sets these registers itself and enters past their reads.
    reload(entry_reads_now);
    register_labels[func_index] = compiler->new_label();
    compiler->bind(register_labels[func_index]);
    if (!frameless) compiler->enter_body();
}

x86::Gp LiveGenerator::gpr_value(int reg, const x86::Gp& scratch) {
    auto& a = compiler->as();
    if (reg <= 0 || reg >= 32) {
        a.xor_(scratch.r32(), scratch.r32());
        return scratch;
    }
    if (cached_mask >> reg & 1) return cache_regs[reg];
    a.mov(scratch, x86::qword_ptr(kCtx, reg * 8));
    return scratch;
}

void LiveGenerator::written(const Location& loc) {
    if (loc.gpr > 0) {
        dirty |= 1u << loc.gpr;
        low_word_only &= ~(1u << loc.gpr);
    }
}

void LiveGenerator::written_low_word(const Location& loc) {
    if (loc.gpr > 0) {
        dirty |= 1u << loc.gpr;
        low_word_only |= 1u << loc.gpr;
    }
}

void LiveGenerator::settle(uint32_t mask) {
    mask &= low_word_only;
    if (!mask) return;
    auto& a = compiler->as();
    for (int r = 1; r < 32; ++r)
        if (mask >> r & 1) a.movsxd(cache_regs[r], cache_regs[r].r32());
    low_word_only &= ~mask;
}

void LiveGenerator::settle(const Location& loc) {
    if (loc.kind == Location::Kind::Register && loc.gpr > 0) settle(1u << loc.gpr);
}

void LiveGenerator::emit_write_back(uint32_t mask) {
    auto& a = compiler->as();
    settle(mask);
    for (int r = 1; r < 32; ++r)
        if (mask >> r & 1) a.mov(x86::qword_ptr(kCtx, r * 8), cache_regs[r]);
}

void LiveGenerator::forget_xmm_copies() {
    for (XmmCopy& copy : xmm_copies) copy = {};
    stored_xmm0.disp = -1;
}

void LiveGenerator::fpr_slot_written(const Location& loc) {
    // An odd register's word may share a slot with the even one below it.
    if (loc.kind == Location::Kind::OddWord) return forget_xmm_copies();
    if (loc.kind != Location::Kind::Slot || loc.disp < kFprOffset) return;
    if (loc.disp == stored_xmm0.disp) stored_xmm0.disp = -1;
    for (XmmCopy& copy : xmm_copies)
        if (copy.disp == loc.disp) copy = {};
}

int LiveGenerator::xmm_copy_of(const Location& loc, uint32_t size) {
    if (compiler->binds() != xmm_copies_binds) {
        forget_xmm_copies();
        xmm_copies_binds = compiler->binds();
    }
    if (loc.kind != Location::Kind::Slot || loc.disp < kFprOffset) return -1;
    for (int k = 0; k < kXmmCopies; ++k)
        if (xmm_copies[k].disp == loc.disp && xmm_copies[k].size == size) return 2 + k;
    return -1;
}

int LiveGenerator::new_xmm_copy(const Location& loc, uint32_t size) {
    xmm_copy_of(loc, size);  // drops copies made before the last label
    fpr_slot_written(loc);
    // A free register first, else the oldest copy.
    int k = next_xmm_copy;
    for (int i = 0; i < kXmmCopies; ++i)
        if (xmm_copies[(next_xmm_copy + i) % kXmmCopies].disp < 0) {
            k = (next_xmm_copy + i) % kXmmCopies;
            break;
        }
    next_xmm_copy = (k + 1) % kXmmCopies;
    xmm_copies[k] = {loc.disp, size};
    return 2 + k;
}

int LiveGenerator::result_register(int avoid0, int avoid1) {
    // A free register first, else the oldest copy; never one an input is read from.
    auto usable = [&](int k) { return 2 + k != avoid0 && 2 + k != avoid1; };
    for (int i = 0; i < kXmmCopies; ++i) {
        const int k = (next_xmm_copy + i) % kXmmCopies;
        if (xmm_copies[k].disp < 0 && usable(k)) return 2 + k;
    }
    for (int i = 0; i < kXmmCopies; ++i) {
        const int k = (next_xmm_copy + i) % kXmmCopies;
        if (usable(k)) return 2 + k;
    }
    return 2 + next_xmm_copy;  // not reached: there are more registers than inputs
}

void LiveGenerator::register_copy(int reg, const Location& loc, uint32_t size) {
    const int k = reg - 2;
    xmm_copies[k] = {loc.disp, size};
    next_xmm_copy = (k + 1) % kXmmCopies;
}

// Every kept register to the record, before anything that may read it.
void LiveGenerator::sync() {
    needs_exact_record = true;
    forget_xmm_copies();
    settle();
    emit_write_back(dirty);
    dirty = 0;
}

void LiveGenerator::reload(uint32_t mask) {
    auto& a = compiler->as();
    low_word_only &= ~mask;
    for (int r = 1; r < 32; ++r)
        if (mask >> r & 1) a.mov(cache_regs[r], x86::qword_ptr(kCtx, r * 8));
    dirty = 0;
}

// A label other code jumps to: any kept register written anywhere may be unwritten-back here.
void LiveGenerator::bind_join(const asmjit::Label& label) {
    settle();
    compiler->bind(label);
    dirty = written_mask;
}

void LiveGenerator::exit_function() {
    settle();
    // The slot xmm0 holds on return, if every return leaves the same one there.
    const bool xmm0_valid = stored_xmm0.disp >= 0 && stored_xmm0.binds == compiler->binds();
    const XmmCopy leaving = xmm0_valid ? XmmCopy{stored_xmm0.disp, stored_xmm0.size} : XmmCopy{};
    if (!returned_yet) xmm0_on_return = leaving;
    else if (xmm0_on_return.disp != leaving.disp || xmm0_on_return.size != leaving.size) xmm0_on_return = {};
    returned_yet = true;
    // The caller reads back what it needs; a return alone does not need the whole record.
    emit_write_back(dirty);
    dirty = 0;
    if (frameless) compiler->as().ret();
    else compiler->leave_body();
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
    jump_states.clear();
    labels.clear();
    open_branch.reset();
    if (current_function < call_summaries.size()) {
        CallSummary& summary = call_summaries[current_function];
        summary = CallSummary{};
        summary.short_call = !needs_exact_record && !errored;
        summary.touched = touched_now;
        summary.clobbered = clobbered_now;
        if (register_labels[current_function].isValid()) {
            summary.entry_reads = entry_reads_now;
            summary.written_first = cached_mask & ~entry_reads_now;
        }
        summary.kept = cached_mask;
        summary.xmm0_on_return = returned_yet ? xmm0_on_return : XmmCopy{};
        for (int r = 1; r < 32; ++r)
            if (cached_mask >> r & 1) summary.host_of[r] = static_cast<int8_t>(cache_regs[r].id());
    }
    current_function = SIZE_MAX;
    cached_mask = written_mask = dirty = low_word_only = 0;
    frameless = false;
}

void LiveGenerator::call_hook(size_t slot) {
    settle();
    forget_xmm_copies();
    if (!inputs.run_hook) {
        fail();
        return;
    }
    const auto& abi = compiler->abi();
    auto& a = compiler->as();
    a.lea(abi.args[0], rdram_from_base());
    a.mov(abi.args[1], kCtx);
    a.mov(abi.args[2], uint64_t{slot});
    compiler->call_absolute(reinterpret_cast<const void*>(inputs.run_hook));
}

void LiveGenerator::call_guest(const x86::Gp& target) {
    const auto& abi = compiler->abi();
    auto& a = compiler->as();
    a.lea(abi.args[0], rdram_from_base());
    a.mov(abi.args[1], kCtx);
    a.call(target);
}

// Calls the function at the guest address in eax (the record already exact). With a function
// map counter, the site keeps its last target while the counter stays the same.
void LiveGenerator::call_by_vram() {
    const auto& abi = compiler->abi();
    auto& a = compiler->as();
    if (!inputs.function_map_generation) {
        if (abi.args[0] != x86::rax) a.mov(abi.args[0].r32(), x86::eax);
        compiler->call_absolute(reinterpret_cast<const void*>(inputs.get_function));
        call_guest(x86::rax);
        return;
    }
    auto cell = std::make_unique<TargetCacheCell>();
    cell->lookup = inputs.get_function;
    cell->generation_source = inputs.function_map_generation;
    const asmjit::Label miss = compiler->new_label(), found = compiler->new_label();
    using Way = TargetCacheCell::Way;
    // rcx: the target's way (16 bytes each, from the start of the cell).
    a.mov(x86::ecx, x86::eax);
    a.and_(x86::ecx, TargetCacheCell::kWayBits);
    a.shl(x86::ecx, 2);
    a.mov(x86::rdx, reinterpret_cast<uint64_t>(cell.get()));
    a.add(x86::rcx, x86::rdx);
    a.cmp(x86::eax, x86::dword_ptr(x86::rcx, offsetof(Way, vram)));
    a.jne(miss);
    a.mov(x86::rdx, reinterpret_cast<uint64_t>(inputs.function_map_generation));
    a.mov(x86::edx, x86::dword_ptr(x86::rdx));
    a.cmp(x86::edx, x86::dword_ptr(x86::rcx, offsetof(Way, generation)));
    a.jne(miss);
    a.mov(x86::rax, x86::qword_ptr(x86::rcx, offsetof(Way, func)));
    a.jmp(found);
    compiler->bind(miss);
    a.mov(abi.args[1].r32(), x86::eax);
    a.mov(abi.args[0], reinterpret_cast<uint64_t>(cell.get()));
    compiler->call_absolute(reinterpret_cast<const void*>(&refill_target_cache));
    compiler->bind(found);
    call_guest(x86::rax);
    target_caches.push_back(std::move(cell));
}

void LiveGenerator::emit_function_call_lookup(uint32_t addr) {
    if (!inputs.get_function) return fail();
    sync();
    compiler->as().mov(x86::eax, addr);
    call_by_vram();
    reload();
}

void LiveGenerator::emit_function_call_by_register(int reg) {
    if (!inputs.get_function || reg < 0 || reg >= 32) return fail();
    auto& a = compiler->as();
    sync();
    if (reg == 0) a.xor_(x86::eax, x86::eax);
    else a.mov(x86::eax, x86::dword_ptr(kCtx, reg * 8));
    call_by_vram();
    reload();
}

void LiveGenerator::emit_function_call_reference_symbol(const Context&, uint16_t section_index, size_t symbol_index,
                                                        uint32_t target_section_offset) {
    const auto& abi = compiler->abi();
    auto& a = compiler->as();
    sync();
    a.lea(abi.args[0], rdram_from_base());
    a.mov(abi.args[1], kCtx);
    const size_t site = compiler->call_rewritable();
    if (section_index == SectionImport) import_calls.emplace(symbol_index, site);
    else reference_symbol_calls.push_back({section_index, target_section_offset, site});
    reload();
}

// A function of this block: entered past its full entry, the roles already set. A function
// already generated that needs no exact record gets only the kept registers it touches and
// those whose host registers it changes; the rest stay where they are, dirty or not.
void LiveGenerator::emit_function_call(const Context&, size_t function_index) {
    if (function_index >= func_labels.size()) return fail();
    if (!func_labels[function_index].isValid()) func_labels[function_index] = compiler->new_label();
    if (!body_labels[function_index].isValid()) body_labels[function_index] = compiler->new_label();
    const CallSummary callee = function_index == current_function ? CallSummary{} : call_summaries[function_index];
    settle();
    forget_xmm_copies();
    if (!callee.short_call) {
        sync();
        compiler->as().call(body_labels[function_index]);
        internal_calls.emplace_back(function_index, func_labels[function_index]);
        reload();
        return;
    }
    uint32_t exchanged = callee.touched;
    for (int r = 1; r < 32; ++r)
        if ((cached_mask >> r & 1) && (callee.clobbered >> cache_regs[r].id() & 1)) exchanged |= 1u << r;
    exchanged &= cached_mask;
    emit_write_back(dirty & exchanged & ~callee.written_first);
    // Host registers of this function: the caller's side of the moves.
    int8_t own[32] = {}, from_record[32];
    for (int r = 1; r < 32; ++r) {
        if (cached_mask >> r & 1) own[r] = static_cast<int8_t>(cache_regs[r].id());
        from_record[r] = -1;
        if (!(cached_mask >> r & 1)) own[r] = -1;
    }
    if (callee.entry_reads) {
        // Every caller register the callee's host registers hold is exchanged, so in the record.
        move_registers(callee.entry_reads, callee.host_of, own);
        compiler->as().call(register_labels[function_index]);
    } else {
        compiler->as().call(body_labels[function_index]);
    }
    internal_calls.emplace_back(function_index, func_labels[function_index]);
    const uint32_t still_dirty = dirty & ~exchanged;
    // What the callee keeps comes from its host registers, the rest from the record.
    int8_t results_from[32];
    for (int r = 0; r < 32; ++r) results_from[r] = callee.kept >> r & 1 ? callee.host_of[r] : from_record[r];
    move_registers(exchanged, own, results_from);
    low_word_only &= ~exchanged;
    dirty = still_dirty;
    // A floating-point result the callee left in xmm0 (and in its slot) is used from there.
    if (callee.xmm0_on_return.disp >= 0)
        stored_xmm0 = {callee.xmm0_on_return.disp, callee.xmm0_on_return.size, 0, compiler->binds()};
    touched_now |= callee.touched;
    clobbered_now |= callee.clobbered;
}

// Every value moved is also in the record, and every host register written holds nothing
// needed afterwards but the values moved: a move whose source another move must overwrite
// first reads the record instead.
void LiveGenerator::move_registers(uint32_t mask, const int8_t* to, const int8_t* from) {
    auto& a = compiler->as();
    struct Move {
        int gpr, to, from;
    };
    Move moves[32];
    int count = 0;
    for (int r = 1; r < 32; ++r)
        if ((mask >> r & 1) && from[r] != to[r]) moves[count++] = {r, to[r], from[r]};
    auto gp = [](int id) { return x86::gpq(static_cast<uint32_t>(id)); };
    while (count > 0) {
        int pick = -1;
        for (int i = 0; i < count && pick < 0; ++i) {
            bool read_later = false;
            for (int k = 0; k < count; ++k)
                if (k != i && moves[k].from == moves[i].to) read_later = true;
            if (!read_later) pick = i;
        }
        if (pick < 0) {
            // A cycle: one move reads the record instead, which frees its source.
            moves[0].from = -1;
            continue;
        }
        const Move m = moves[pick];
        if (m.from < 0) a.mov(gp(m.to), x86::qword_ptr(kCtx, m.gpr * 8));
        else a.mov(gp(m.to), gp(m.from));
        moves[pick] = moves[--count];
    }
}

void LiveGenerator::emit_named_function_call(const std::string&) {
    fail("it calls a place inside the code where no function starts");
}

void LiveGenerator::emit_goto(const std::string& target) {
    auto& a = compiler->as();
    settle();
    const bool after_call = is_after_call(target);
    if (auto it = labels.find(target); it != labels.end()) {
        // The point after a call may have been bound with the state of its one jump.
        if (after_call) return fail();
        a.jmp(it->second);
        return;
    }
    auto [it, added] = unresolved_gotos.try_emplace(target);
    if (added) it->second = compiler->new_label();
    const size_t binds = compiler->binds();
    if (after_call) {
        // The state the jump leaves with, for a point no other path may reach.
        JumpState state{dirty, stored_xmm0.binds == binds ? stored_xmm0 : StoredXmm0{}, {}, next_xmm_copy,
                        xmm_copies_binds == binds};
        std::copy(std::begin(xmm_copies), std::end(xmm_copies), std::begin(state.copies));
        auto [jump, first] = jump_states.try_emplace(target, state);
        if (!first) jump->second.single = false;
    }
    a.jmp(it->second);
    unreachable_at_binds = binds;
}

void LiveGenerator::emit_label(const std::string& name) {
    asmjit::Label label;
    // The point after a call's delay slot is reached only by the one jump over the slot's second
    // copy (nothing falls into it while no label was bound since a jump): the state there is
    // the jump's, not every path's.
    const auto jump = is_after_call(name) ? jump_states.find(name) : jump_states.end();
    const bool after_call = jump != jump_states.end() && jump->second.single && unreachable_at_binds == compiler->binds();
    if (auto it = unresolved_gotos.find(name); it != unresolved_gotos.end()) {
        label = it->second;
        unresolved_gotos.erase(it);
    } else {
        label = compiler->new_label();
    }
    if (after_call) {
        const JumpState& state = jump->second;
        compiler->bind(label);
        const size_t binds = compiler->binds();
        dirty = state.dirty;
        low_word_only = 0;  // settled before the jump
        forget_xmm_copies();
        if (state.copies_valid) {
            std::copy(std::begin(state.copies), std::end(state.copies), std::begin(xmm_copies));
            next_xmm_copy = state.next_copy;
        }
        xmm_copies_binds = binds;
        if (state.xmm0.disp >= 0) stored_xmm0 = {state.xmm0.disp, state.xmm0.size, 0, binds};
    } else {
        bind_join(label);
    }
    if (jump != jump_states.end()) jump_states.erase(jump);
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
    settle();
    const bool in1_imm = in1.kind == Location::Kind::Constant && in1.value == static_cast<int32_t>(in1.value);
    const bool flag_in_rax = in0.kind == Location::Kind::Frame && flag_stored.offset == a.offset() &&
                             flag_stored.binds == compiler->binds();
    if (flag_in_rax && in1_imm) {
        // The condition flag was stored from rax just before.
        a.cmp(x86::rax, static_cast<int32_t>(in1.value));
    } else if ((in_record(in0) || in0.kind == Location::Kind::Frame) && (in1_imm || in1.kind == Location::Kind::Register)) {
        // An input in memory compared where it is.
        if (in1_imm) a.cmp(memory_of(in0), static_cast<int32_t>(in1.value));
        else a.cmp(memory_of(in0), in1.reg);
    } else {
        const x86::Gp left = value_in(in0, x86::rax);
        if (in1.kind == Location::Kind::Constant && in1.value == 0) a.test(left, left);
        else if (in1_imm) a.cmp(left, static_cast<int32_t>(in1.value));
        else if (in_record(in1)) a.cmp(left, memory_of(in1));
        else a.cmp(left, value_in(in1, x86::rcx));
    }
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
    const size_t binds = compiler->binds();
    open_branch_state = JumpState{0, stored_xmm0.binds == binds ? stored_xmm0 : StoredXmm0{}, {}, next_xmm_copy,
                                  xmm_copies_binds == binds};
    std::copy(std::begin(xmm_copies), std::end(xmm_copies), std::begin(open_branch_state.copies));
}

void LiveGenerator::emit_branch_close() {
    if (!open_branch) return fail();
    // Reached only by the branch's jump when nothing falls through into it.
    const bool jump_only = unreachable_at_binds == compiler->binds();
    bind_join(*open_branch);
    open_branch.reset();
    if (!jump_only) return;
    const JumpState& state = open_branch_state;
    const size_t binds = compiler->binds();
    forget_xmm_copies();
    if (state.copies_valid) {
        std::copy(std::begin(state.copies), std::end(state.copies), std::begin(xmm_copies));
        next_xmm_copy = state.next_copy;
    }
    xmm_copies_binds = binds;
    if (state.xmm0.disp >= 0) stored_xmm0 = {state.xmm0.disp, state.xmm0.size, 0, binds};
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
    settle();
    const x86::Gp value = gpr_value(reg, x86::rax);
    if (value != x86::rax) a.mov(x86::rax, value);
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
    const asmjit::Label error = compiler->new_label(), inside = compiler->new_label();
    a.jb(inside);
    // The error path leaves the function: the record is made exact first.
    needs_exact_record = true;
    emit_write_back(dirty);
    a.jmp(error);
    compiler->bind(inside);
    switch_errors.push_back({function_name, jtbl.jr_vram, jtbl.vram, error});
    a.mov(x86::rcx, reinterpret_cast<uint64_t>(array));
    a.jmp(x86::qword_ptr(x86::rcx, x86::rax, 1));
}

void LiveGenerator::emit_return(const Context&, size_t func_index) {
    if (auto it = inputs.return_func_hooks.find(func_index); it != inputs.return_func_hooks.end()) {
        sync();
        call_hook(it->second);
    }
    exit_function();
}

void LiveGenerator::emit_cop0_status_read(int reg) {
    if (reg == 0) return;
    if (!inputs.cop0_status_read) return fail();
    auto& a = compiler->as();
    sync();
    a.mov(compiler->abi().args[0], kCtx);
    compiler->call_absolute(reinterpret_cast<const void*>(inputs.cop0_status_read));
    reload();
    a.mov(x86::eax, x86::eax);
    Location out;
    resolve(Operand::Rt, [&] { InstructionContext c; c.rt = uint32_t(reg); return c; }(), out);
    store_gpr(out, x86::rax);
}

void LiveGenerator::emit_cop0_status_write(int reg) {
    if (!inputs.cop0_status_write) return fail();
    auto& a = compiler->as();
    const auto& abi = compiler->abi();
    sync();
    if (reg == 0) a.xor_(abi.args[1].r32(), abi.args[1].r32());
    else a.mov(abi.args[1].r32(), x86::dword_ptr(kCtx, reg * 8));
    a.mov(abi.args[0], kCtx);
    compiler->call_absolute(reinterpret_cast<const void*>(inputs.cop0_status_write));
    reload();
}

void LiveGenerator::emit_cop1_cs_read(int reg) {
    if (reg == 0) return;
    auto& a = compiler->as();
    sync();
    compiler->call_absolute(reinterpret_cast<const void*>(&cop1_rounding_mode_read));
    reload();
    a.movsxd(x86::rax, x86::eax);
    Location out;
    resolve(Operand::Rt, [&] { InstructionContext c; c.rt = uint32_t(reg); return c; }(), out);
    store_gpr(out, x86::rax);
}

void LiveGenerator::emit_cop1_cs_write(int reg) {
    auto& a = compiler->as();
    const x86::Gp arg0 = compiler->abi().args[0].r32();
    sync();
    if (reg == 0) a.xor_(arg0, arg0);
    else a.mov(arg0, x86::dword_ptr(kCtx, reg * 8));
    compiler->call_absolute(reinterpret_cast<const void*>(&cop1_rounding_mode_write));
    reload();
}

void LiveGenerator::emit_syscall(uint32_t instr_vram) {
    // Without a handler there is nothing sound to call: the translation fails instead.
    if (!inputs.syscall_handler) return fail("syscall is not supported in mod code");
    const auto& abi = compiler->abi();
    auto& a = compiler->as();
    sync();
    a.lea(abi.args[0], rdram_from_base());
    a.mov(abi.args[1], kCtx);
    a.mov(abi.args[2].r32(), instr_vram);
    compiler->call_absolute(reinterpret_cast<const void*>(inputs.syscall_handler));
    reload();
}

void LiveGenerator::emit_do_break(uint32_t instr_vram) {
    if (!inputs.do_break) return fail();
    sync();
    compiler->as().mov(compiler->abi().args[0].r32(), instr_vram);
    compiler->call_absolute(reinterpret_cast<const void*>(inputs.do_break));
    reload();
}

void LiveGenerator::emit_pause_self() {
    if (!inputs.pause_self) return fail();
    sync();
    compiler->as().lea(compiler->abi().args[0], rdram_from_base());
    compiler->call_absolute(reinterpret_cast<const void*>(inputs.pause_self));
    reload();
}

void LiveGenerator::emit_trigger_event(uint32_t event_index) {
    if (!inputs.trigger_event) return fail();
    const auto& abi = compiler->abi();
    auto& a = compiler->as();
    sync();
    a.lea(abi.args[0], rdram_from_base());
    a.mov(abi.args[1], kCtx);
    a.mov(abi.args[2].r32(), event_index + inputs.base_event_index);
    compiler->call_absolute(reinterpret_cast<const void*>(inputs.trigger_event));
    reload();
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
        compiler->leave_body();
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
    output.target_caches = std::move(target_caches);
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

namespace {

// The functions of the block a function calls by jal, as far as its words and relocations tell
// (only a hint for choosing registers: each call is emitted by what the translation finds).
std::vector<size_t> block_callees(const Context& context, const Function& function) {
    std::vector<size_t> callees;
    if (function.section_index >= context.sections.size()) return callees;
    const Section& section = context.sections[function.section_index];
    for (size_t i = 0; i < function.words.size(); ++i) {
        uint8_t b[4];
        std::memcpy(b, &function.words[i], 4);
        const uint32_t w = uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
        if (w >> 26 != 0x03) continue;
        const uint32_t vram = function.vram + 4 * uint32_t(i);
        uint32_t target = ((vram + 4) & 0xF0000000u) | (w & 0x03FFFFFFu) << 2;
        uint16_t lookup_section = function.section_index;
        auto reloc = std::lower_bound(section.relocs.begin(), section.relocs.end(), vram,
                                      [](const Reloc& r, uint32_t address) { return r.address < address; });
        if (reloc != section.relocs.end() && reloc->address == vram) {
            if (reloc->reference_symbol || reloc->target_section >= context.sections.size()) continue;
            lookup_section = reloc->target_section;
            target = context.sections[lookup_section].ram_addr + reloc->target_section_offset;
        }
        size_t found = 0;
        if (context.find_function_by_vram(lookup_section, target, found) == FindFunctionResult::Found) callees.push_back(found);
    }
    return callees;
}

}  // namespace

bool recompile_function_live(LiveGenerator& generator, const Context& context, size_t function_index,
                             std::ostream& output_file, StaticFunctionLists* static_funcs,
                             bool tag_reference_relocations) {
    if (function_index < context.functions.size())
        generator.plan_registers(context.functions[function_index], block_callees(context, context.functions[function_index]));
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

zirera_func_t* refill_target_cache(TargetCacheCell* cell, uint32_t vram) {
    zirera_func_t* func = cell->lookup(vram);
    TargetCacheCell::Way& way = cell->ways[TargetCacheCell::way_of(vram)];
    way.vram = vram;
    way.func = func;
    way.generation = *cell->generation_source;
    return func;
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
