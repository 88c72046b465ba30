// The live generator: turns translated MIPS functions straight into callable host machine code.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "n64zirera/generator.hpp"
#include "n64zirera/jit.hpp"
#include "n64zirera/recompiler.hpp"
#include "zirera/abi.h"

namespace N64Zirera {

// What the mod loader hands the live generator.
struct LiveGeneratorInputs {
    uint32_t base_event_index = 0;
    void (*cop0_status_write)(zirera_context* ctx, uint32_t value) = nullptr;
    uint32_t (*cop0_status_read)(zirera_context* ctx) = nullptr;
    void (*switch_error)(const char* func, uint32_t vram, uint32_t jtbl) = nullptr;
    void (*do_break)(uint32_t vram) = nullptr;
    zirera_func_t* (*get_function)(uint32_t vram) = nullptr;
    // None by default: a syscall in code without a handler fails the translation.
    void (*syscall_handler)(uint8_t* rdram, zirera_context* ctx, uint32_t vram) = nullptr;
    void (*pause_self)(uint8_t* rdram) = nullptr;
    void (*trigger_event)(uint8_t* rdram, zirera_context* ctx, uint32_t event_index) = nullptr;
    const uint32_t* reference_section_addresses = nullptr;
    const uint32_t* local_section_addresses = nullptr;
    void (*run_hook)(uint8_t* rdram, zirera_context* ctx, size_t hook_slot_index) = nullptr;
    std::unordered_map<size_t, size_t> entry_func_hooks;
    std::unordered_map<size_t, size_t> return_func_hooks;
    std::vector<uint16_t> base_section_indices;
    // A counter that changes whenever what get_function answers may change (functions replaced
    // or sections loaded); given, each jalr site keeps its last target while it stays the same.
    const uint32_t* function_map_generation = nullptr;
    // Variable shifts with their count in any register (the host's BMI2 forms) where it has them.
    bool register_count_shifts = jit::host_has_register_count_shifts();
    // The local sections are placed once, after the code is generated, and never move: their
    // addresses are written into the code (LiveGeneratorOutput::set_local_section_address)
    // instead of read from `local_section_addresses` on every use. Until then a local section
    // is taken to lie at 0.
    bool patch_local_section_addresses = false;
};

// The full entry and the body of one function of a block: a call from inside the same block
// (the roles of the registers already set) enters the body.
struct BodyEntry {
    zirera_func_t* entry = nullptr;
    const uint8_t* body = nullptr;
};

// The last targets of one call site that looks its target up by address: a few ways, chosen
// by the target's address, so that a site calling through a table of functions keeps each.
struct TargetCacheCell {
    struct Way {
        uint32_t vram = 0;
        uint32_t generation = 0;  // 0: empty (the counter never takes 0)
        zirera_func_t* func = nullptr;
        // The target's body when it is a function of the site's own block, else null.
        const uint8_t* body = nullptr;
        uint64_t padding = 0;  // to 32 bytes: a call site finds its way by a shift
    };
    static constexpr uint32_t kWays = 8;
    // The way of a target: the top three bits of its address times a large odd number, so that
    // functions a few words apart (a table of small functions) mostly take different ways.
    static constexpr uint32_t kWayHash = 0x9E3779B1u;
    static constexpr uint32_t kWayShift = 29;
    static uint32_t way_of(uint32_t vram) { return (vram * kWayHash) >> kWayShift; }
    Way ways[kWays];
    zirera_func_t* (*lookup)(uint32_t vram) = nullptr;
    const uint32_t* generation_source = nullptr;
    // The functions of the site's block by entry address (sorted), set once the block is laid out.
    const BodyEntry* bodies = nullptr;
    size_t body_count = 0;
};
static_assert(sizeof(TargetCacheCell::Way) == 32 && offsetof(TargetCacheCell, ways) == 0);
// Looks `vram` up, keeps the answer in `cell` and returns the way that holds it.
TargetCacheCell::Way* refill_target_cache(TargetCacheCell* cell, uint32_t vram);

// A place in the code holding a value formed from a local section's address (the whole
// relocated address, the sign-extended low half of it, or the upper half a lui forms: the
// address less its low half), as 8 bytes or as a 32-bit immediate the code sign-extends.
struct SectionAddressSite {
    enum class Part : uint8_t { Whole, Low, High };
    uint16_t section_index = 0;
    Part part = Part::Whole;
    uint32_t target_section_offset = 0;
    uint8_t* patch_site = nullptr;
    uint8_t width = 8;
    // The value the code takes for the section placed at `address` (a 32-bit site holds its
    // low word: the guest's own 32-bit sum).
    static int64_t value(Part part, int32_t address, uint32_t target_section_offset) {
        const int64_t whole = int64_t{address} + int64_t{target_section_offset};
        switch (part) {
        case Part::Whole: return whole;
        case Part::Low: return int64_t{static_cast<int16_t>(whole & 0xFFFF)};
        default: return int64_t{static_cast<int32_t>((static_cast<uint32_t>(whole) + 0x8000u) & 0xFFFF0000u)};
        }
    }
};

struct ReferenceSymbolCall {
    uint16_t section_index = 0;
    uint32_t target_section_offset = 0;
    uint8_t* patch_site = nullptr;
};

// The finished code of one block; owns the code, its jump tables and its strings.
struct LiveGeneratorOutput {
    LiveGeneratorOutput() = default;
    LiveGeneratorOutput(const LiveGeneratorOutput&) = delete;
    LiveGeneratorOutput& operator=(const LiveGeneratorOutput&) = delete;
    LiveGeneratorOutput(LiveGeneratorOutput&&) noexcept = default;
    LiveGeneratorOutput& operator=(LiveGeneratorOutput&&) noexcept = default;
    ~LiveGeneratorOutput() = default;

    size_t num_reference_symbol_calls() const { return reference_symbol_calls.size(); }
    std::pair<uint16_t, uint32_t> get_reference_symbol_call(size_t i) const {
        return {reference_symbol_calls[i].section_index, reference_symbol_calls[i].target_section_offset};
    }
    void set_reference_symbol_target(size_t i, zirera_func_t* target);
    void set_imported_function(size_t import_index, zirera_func_t* target);
    // Writes where a local section lies into the code that uses it (given the inputs' choice).
    void set_local_section_address(size_t section_index, int32_t address);

    bool good = false;
    std::vector<std::unique_ptr<char[]>> string_literals;
    std::vector<std::unique_ptr<uint64_t[]>> jump_tables;
    std::vector<std::unique_ptr<TargetCacheCell>> target_caches;
    std::vector<BodyEntry> bodies;  // by entry address
    jit::CodeBlock code;
    size_t code_size = 0;
    std::vector<zirera_func_t*> functions;
    std::vector<ReferenceSymbolCall> reference_symbol_calls;
    std::unordered_multimap<size_t, uint8_t*> import_calls;
    std::vector<SectionAddressSite> section_address_sites;
    ptrdiff_t executable_offset = 0;
};

class LiveGenerator final : public Generator {
public:
    LiveGenerator(size_t num_funcs, const LiveGeneratorInputs& inputs);
    ~LiveGenerator();
    LiveGenerator(const LiveGenerator&) = delete;
    LiveGenerator& operator=(const LiveGenerator&) = delete;

    LiveGeneratorOutput finish();
    bool is_errored() const { return errored; }
    const char* failure() const override { return errored ? failure_reason : nullptr; }
    void refused(const std::string& reason) override {
        if (refusal_text.empty()) refusal_text = reason;
    }
    // The first refusal of translation (function, address, instruction, why); empty if none.
    const std::string& refusal() const { return refusal_text; }
    // Chooses the guest registers the next function started keeps in host registers, from the
    // registers its instructions name (those inside loops weigh more). Without a plan nothing
    // is kept. `callees`: functions of the block it calls, whose host registers it avoids where
    // it can.
    // `self`: the function's own index, for its calls of itself.
    void plan_registers(const Function& function, const std::vector<size_t>& callees = {}, size_t self = SIZE_MAX);
    // The same for the function of `context` translation takes next, with the functions of the
    // block its words and relocations show it calls. Its calls of small functions of the block
    // are first replaced by copies of them (see copy_small_callees): the form to translate is
    // returned then, with `expanded_rewrite()`; null when the function is translated as it is.
    const Function* plan_function(const Context& context, size_t function_index);
    const FunctionRewrite& expanded_rewrite() const { return expanded_form; }
    // Storage the translation of the block's functions reuses.
    TranslationBuffers& translation_buffers() { return translation_storage; }

    void process_binary_op(const BinaryOp& op, const InstructionContext& ctx) override;
    void process_unary_op(const UnaryOp& op, const InstructionContext& ctx) override;
    void process_store_op(const StoreOp& op, const InstructionContext& ctx) override;
    void emit_function_start(const std::string& function_name, size_t func_index) override;
    void emit_function_end() override;
    void emit_function_call_lookup(uint32_t addr) override;
    void emit_function_call_by_register(int reg) override;
    void emit_function_call_reference_symbol(const Context& context, uint16_t section_index, size_t symbol_index,
                                             uint32_t target_section_offset) override;
    void emit_function_call(const Context& context, size_t function_index) override;
    void emit_named_function_call(const std::string& function_name) override;
    void emit_goto(FunctionLabel target) override;
    void emit_label(FunctionLabel label) override;
    void emit_jtbl_addend_declaration(const JumpTable&, int) override {}
    void emit_branch_condition(const ConditionalBranchOp& op, const InstructionContext& ctx) override;
    void emit_branch_close() override;
    void emit_switch(const Context& context, const JumpTable& jtbl, int reg) override;
    void emit_case(int, FunctionLabel) override {}
    void emit_switch_error(uint32_t, uint32_t) override {}
    void emit_switch_close() override {}
    void emit_return(const Context& context, size_t func_index) override;
    void emit_check_fr(int) override {}
    void emit_check_nan(int, bool) override {}
    void emit_cop0_status_read(int reg) override;
    void emit_cop0_status_write(int reg) override;
    void emit_cop1_cs_read(int reg) override;
    void emit_cop1_cs_write(int reg) override;
    void emit_muldiv(mips::InstrId instr_id, int reg1, int reg2) override;
    void emit_syscall(uint32_t instr_vram) override;
    void emit_do_break(uint32_t instr_vram) override;
    void emit_pause_self() override;
    void emit_trigger_event(uint32_t event_index) override;
    void emit_comment(const std::string&) override {}
    bool wants_comments() const override { return false; }
    bool takes_independent_slots_first() const override { return true; }
    void begin_instruction(size_t index, bool in_delay_slot) override {
        if (deferred_compare.op) [[unlikely]]
            check_deferred_compare(index);
        if (!in_delay_slot) instruction_index = index;
        translating = index;
    }

    // Where an operand lives while one operation is emitted.
    struct Location;
    // A guest address as an access reaches it from the memory base.
    struct GuestAddress;
    // The register plan's working storage.
    struct PlanBuffers;

private:
    bool resolve(Operand operand, const InstructionContext& ctx, Location& out) const;
    // The same into a default Location, inlined where the operations are generated.
    [[gnu::always_inline]] inline bool resolve_here(Operand operand, const InstructionContext& ctx, Location& out) const;
    bool relocated_address(const InstructionContext& ctx, const jit::x86::Gp& dst,
                           SectionAddressSite::Part part = SectionAddressSite::Part::Whole, bool word = false);
    // Whether relocated_address writes the address in for the section placed after generation
    // (where it can take the 32-bit form).
    bool places_address(const InstructionContext& ctx) const {
        return !ctx.reloc_tag_as_reference && inputs.patch_local_section_addresses;
    }
    // dst = a section's load address (sign-extended) plus `offset`, or the sign extension of the
    // sum's low half: written in for a local section placed after generation (as a 32-bit
    // immediate where `word` asks for the guest's 32-bit sum), else read from the local or the
    // reference table.
    bool section_address(const jit::x86::Gp& dst, bool local, size_t section_index, uint32_t offset,
                         SectionAddressSite::Part part, bool word = false);
    void load_gpr(const jit::x86::Gp& dst, const Location& loc);
    void store_gpr(const Location& loc, const jit::x86::Gp& src);
    jit::x86::Mem memory_of(const Location& loc);
    // How an access may reach guest memory: by the 32-bit offset alone, straight from a base
    // known to hold a sign-extended word where it is whole (in the record or its register), or
    // also from a register holding only its low word, sign-extended first.
    enum class Direct : uint8_t { Never, Whole, Settled };
    // Written in where the accesses are generated.
    [[gnu::always_inline]] inline GuestAddress effective_address(const jit::x86::Gp& dst, const Location& base,
                                                                 const Location& offset, Direct direct = Direct::Never);
    GuestAddress flip_address(const GuestAddress& at, int32_t flip);
    void call_guest(const jit::x86::Gp& target);
    // The plan takes sp across the call of the instruction being translated to stay a word as
    // the callee keeps it: only a function of the block that does may be called there.
    bool sp_kept_across_call() const;
    // Why a call made here of `function_index` (kNotInBlock: of anything but a function of the
    // block) would break what the plan took across it: sp kept a word where the callee may not
    // keep it, or what the callee's returns leave words where another function is called; null
    // where nothing does.
    static constexpr size_t kNotInBlock = SIZE_MAX;
    const char* call_refusal(size_t function_index) const;
    void call_by_vram();
    void call_hook(size_t slot);
    void fail(const char* reason = "the live recompiler cannot translate this form of the instruction") {
        if (!errored) failure_reason = reason;
        errored = true;
    }
    // Kept guest registers: written back where the record must be exact, read back after calls.
    inline jit::x86::Gp value_in(const Location& loc, const jit::x86::Gp& scratch);
    static inline bool in_record(const Location& loc);
    // Written in where the operations are generated.
    [[gnu::always_inline]] inline bool store_constant(const Location& loc, int64_t value);
    jit::x86::Gp gpr_value(int reg, const jit::x86::Gp& scratch);
    inline void written(const Location& loc);
    // A 32-bit result left in a kept register without its sign extension, which waits until
    // something reads the whole register.
    inline void written_low_word(const Location& loc);
    // Sign-extends those of `mask` that hold only their low words; most calls find none, and
    // return inline.
    void settle(uint32_t mask) {
        if (mask & low_word_only) settle_words(mask & low_word_only);
    }
    void settle() { settle(low_word_only); }
    inline void settle(const Location& loc);
    // The sign extensions of `mask`, kept registers all holding only their low words.
    void settle_words(uint32_t mask);
    // Writes the kept registers of `mask` back to the record; many calls have none, and return
    // inline.
    void emit_write_back(uint32_t mask) {
        if (mask & ~1u) write_back_words(mask);
    }
    void write_back_words(uint32_t mask);
    void sync();
    void reload(uint32_t mask);
    void reload() { reload(cached_mask); }
    // The translation's labels of the function being generated: one per instruction of the
    // planned function, by its index, and the counted ones after calls and past likely
    // branches' slots; others (without a plan, or outside the function) in a short list.
    struct LabelState {
        asmjit::Label label;       // once bound (the first binding of a label repeated) or jumped to
        bool bound = false;
        bool jumped_to = false;    // jumped to and not yet bound
        bool dirty_known = false;  // bound since the function started
        uint32_t dirty_at_bind = 0;  // the registers unwritten back at its last binding
        uint32_t forward_dirty = 0;  // those unwritten back on the jumps made to it before it
        // Kept registers it takes without their sign extension once bound, and those the jumps
        // made to it before it left so.
        uint32_t low_at_bind = 0, forward_low = 0;
        // The state its one forward jump left with (an index of forward_jump_states), while it
        // has one: -1 none yet, -2 more than one.
        int32_t forward_jump = -1;
        // Instruction labels: the function (label_generation) whose state this is; one of an
        // earlier function is reset on first use.
        uint32_t generation = 0;
    };
    std::vector<LabelState> instruction_labels, after_call_labels, skip_slot_labels;
    // The instruction labels of the function being generated (instruction_labels only grows,
    // so that a new function resets none of them up front).
    size_t instruction_label_count = 0;
    // Of those, the ones whose joins are tracked (see tracked_index): all of them or none.
    size_t tracked_label_count = 0;
    uint32_t label_generation = 0;
    std::vector<std::pair<FunctionLabel, LabelState>> other_labels;
    size_t unbound_jumps = 0;  // labels jumped to and not yet bound
    // The labels of the function starting, of `instruction_count` instructions.
    inline void reset_labels(size_t instruction_count);
    // The index of an instruction label among the function's first `count` instructions, else
    // SIZE_MAX.
    size_t instruction_label_index(FunctionLabel label, size_t count) const {
        const uint32_t offset = label.value - now.vram;
        return label.kind == FunctionLabel::Kind::Instruction && label.value >= now.vram && offset % 4 == 0 &&
                       offset / 4 < count
                   ? offset / 4
                   : SIZE_MAX;
    }
    inline LabelState* find_label(FunctionLabel label);
    inline LabelState& label_state(FunctionLabel label);
    // The state of a label of another kind than a planned instruction's, made where it has none.
    LabelState* find_other_label(FunctionLabel label);
    LabelState& new_label_state(FunctionLabel label);
    // Binds the label of `state`, whose tracked_index is `index`.
    inline void bind_label(const asmjit::Label& label, size_t index, LabelState& state);
    void exit_function();

    std::unique_ptr<jit::Compiler> compiler;
    LiveGeneratorInputs inputs;
    std::string function_name;
    std::vector<asmjit::Label> func_labels;  // full entries (called from outside the block)
    std::vector<asmjit::Label> body_labels;  // entries of calls inside the block
    std::vector<asmjit::Label> register_labels;  // entries of short calls, past the entry's reads
    uint32_t entry_reads_now = 0;
    // What the function's returns leave unwritten back (see CallSummary::unwritten_on_return):
    // its entry for calls that need the whole record writes them back after the body returns.
    uint32_t unwritten_on_return_now = 0;
    jit::x86::Gp cache_regs[32];
    uint32_t cached_mask = 0;   // guest registers kept in host registers
    uint32_t written_mask = 0;  // kept registers the function may write
    uint32_t dirty = 0;         // kept registers that may differ from the record here
    // Kept registers whose low word is right and whose upper half is not yet its sign
    // extension; settled before anything reads the whole register, before every jump, label,
    // call and write-back, so no other code ever sees them so.
    uint32_t low_word_only = 0;
    bool plan_pending = false;
    std::unique_ptr<PlanBuffers> plan_buffers;
    TranslationBuffers translation_storage;
    // A function whose calls of small functions were replaced by copies of them: its own words
    // first, each call a jump to its copy, and each copy's returns jumps back to the
    // instruction after the call's delay slot; the words in host order are the plan's.
    Function expanded;
    FunctionRewrite expanded_form;
    bool copy_small_callees(const Context& context, size_t function_index);
    bool copy_tables_known(const Context& context, const Function& callee, const Function& caller, const uint32_t* words,
                           size_t register_jumps);
    // The plan's view of the function's jumps through tables, from the analysis translation
    // makes of them too.
    void find_table_jumps(const Context& context, const Function& code, const std::vector<CopiedWords>& copies);
    // Plans from the words in the plan's buffers, of a function at `vram` whose own index is
    // `self`.
    // `liveness_only`: the plan is made as far as its liveness (planned.live) and no further.
    void plan_decoded(uint32_t vram, const std::vector<size_t>& callees, size_t self, bool liveness_only = false);
    // What the register plan knows of one function: made for the function translation takes
    // next (`planned`), then taken over by the function being generated (`now`). Without a plan
    // `now` holds the defaults: every register in the record, nothing known.
    // What the register plan knows of one function but its answers by instruction and its lists.
    struct PlanFacts {
        bool table_jumps = false;
        uint32_t vram = 0;
        // It multiplies or divides: hi and lo are in r12 and r13, which a callee inside the block
        // may change; a half nothing uses leaves its register to the pool.
        bool muldiv = false;
        // Whether anything uses hi and lo (only its own moves from and to them do): a half
        // nothing uses is not formed.
        bool reads_hi = true, reads_lo = true;
        // hi and lo in the body's frame instead of r12 and r13.
        bool hilo_in_frame = false;
        // Its pool holds rdx and r11 too: nothing in it takes them as scratch.
        bool wide_pool = false;
        // It calls itself short: every call it makes is to itself or to a short callee, and
        // nothing else in it makes the record exact; what such a call touches and changes.
        bool self_short = false;
        // It will be called short (every call it makes is to itself or to a short callee, and
        // nothing else in it makes the record exact), and is too long to be copied into its
        // callers or calls itself: its returns leave what it writes in host registers.
        bool short_callee = false;
        uint32_t self_touched = 0, self_clobbered = 0;
        // Registers some path from its entry reads before writing them, its returns aside (which
        // hand them to the caller): a call of itself need not settle the others, where the
        // caller no longer needs them.
        uint32_t self_entry_reads = ~0u;
        // Kept registers, those of them it writes, and the host registers its full entry saves.
        uint32_t cached = 0, written = 0, saved = ~0u;
        // Kept registers every path writes before it reads them: not read from the record at entry.
        uint32_t unread = 0;
        int host[32] = {};
        // A body that calls nothing on the host and keeps nothing on its stack runs without a
        // frame (and its full entry without the alignment pad).
        bool frameless = false;
        // Every register field of every instruction: a superset of what it reads or writes in
        // the record.
        uint32_t touched = ~0u;
        // It leaves sp a sign-extended word whenever it is entered with one.
        bool keeps_sp = false;
        // The GPRs every return leaves sign-extended words, however it is entered.
        uint32_t words_on_return = 0;
    };
    struct FunctionPlan : PlanFacts {
        // The registers each instruction may need on entry (bit 0: hi and lo); empty without a
        // plan. The host view: those that must be right in their host registers once the
        // function calls out through the record.
        std::vector<uint32_t> live, host_live;
        // The registers known to hold sign-extended words on entry to each instruction (bits 32
        // and 33: hi and lo).
        std::vector<uint64_t> sext;
        // Loops by the index of their head: the registers each may write, and whether it calls or
        // syncs the record. A function jumping through a table keeps the plain joins.
        std::vector<uint32_t> loop_writes;
        // At a loop's head, what the loop's short calls leave unwritten back (settled words).
        std::vector<uint32_t> loop_call_writes;
        std::vector<uint8_t> loop_heads, loop_syncs;
        // The registers a label may take unwritten back, by its index (empty: any).
        std::vector<uint32_t> dirty_allowed;
        // The copies of leaves standing for calls (by index, after the function's own words):
        // where each call went on, and the function whose words they are, for its switch errors.
        struct CallCopy {
            uint32_t start = 0, end = 0, resume_vram = 0, callee_vram = 0;
            const std::string* callee_name = nullptr;
            // Nothing but the call's jump enters it: no branch or jump of the copy goes back to
            // its first word, and it jumps through no register.
            bool entered_once = false;
        };
        std::vector<CallCopy> copies;
        // The calls (by the jal's index) whose answer took that of their callee: a call made
        // there must be of that function of the block.
        struct WordCall {
            uint32_t site = 0, callee = 0;
        };
        std::vector<WordCall> word_calls;
        // Comparisons (by index) whose flag only a branch a few instructions on reads (how many
        // on, else 0): the branch compares their inputs itself, and the flag is never formed.
        // With kCarryCompare, the reader is a sum taking the flag as its carry instead.
        std::vector<uint8_t> branch_compares;
        // Room for the answers of a function of `words` words.
        void reserve(size_t words) {
            const size_t m = words + 8;
            for (auto* answers : {&live, &host_live, &loop_writes, &loop_call_writes, &dirty_allowed}) answers->reserve(m);
            sext.reserve(m);
            loop_heads.reserve(m);
            loop_syncs.reserve(m);
            branch_compares.reserve(m);
        }
        // Takes over the plan `from` holds: the facts are copied and the vectors change hands,
        // so that `from` keeps these buffers for its next plan (which sets out all of it again).
        void take(FunctionPlan& from) {
            static_cast<PlanFacts&>(*this) = from;
            live.swap(from.live);
            host_live.swap(from.host_live);
            sext.swap(from.sext);
            loop_writes.swap(from.loop_writes);
            loop_call_writes.swap(from.loop_call_writes);
            loop_heads.swap(from.loop_heads);
            loop_syncs.swap(from.loop_syncs);
            dirty_allowed.swap(from.dirty_allowed);
            copies.swap(from.copies);
            word_calls.swap(from.word_calls);
            branch_compares.swap(from.branch_compares);
        }
    };
    // (take hands over all 11 vectors the plan holds: a twelfth would need its place there)
    static_assert(sizeof(FunctionPlan) - sizeof(PlanFacts) < 12 * sizeof(std::vector<uint32_t>));
    static constexpr uint8_t kCarryCompare = 0x80;
    FunctionPlan planned, now;
    size_t instruction_index = SIZE_MAX;
    // The instruction being translated (a delay slot's own).
    size_t translating = SIZE_MAX;
    // True when the operand is known to hold a sign-extended word here: word operations on it
    // give the same low word and need no sign extension first.
    inline bool word_known(const Location& loc) const;
    // The same on entry to instruction `index`: for the inputs of a comparison left for a later
    // instruction, which may write their register only past the comparison's own place.
    inline bool word_known_at(const Location& loc, size_t index) const;
    bool joins_tracked = false;
    uint32_t open_branch_dirty = 0;  // the instruction being translated (a delay slot's owner)
    uint32_t open_branch_low = 0;
    // The instruction index of a label whose joins are tracked, else SIZE_MAX.
    size_t tracked_index(FunctionLabel label) const { return instruction_label_index(label, tracked_label_count); }
    // The kept registers a jump to a label may leave without their sign extension: `state`, the
    // label's own state (if it has one), `index` its tracked_index.
    inline uint32_t low_words_allowed(const LabelState* state, size_t index) const;
    // The kept registers worth reading back after the call of the instruction being translated:
    // those live once it returns, past the delay slot; `through_record`: after a call that
    // synced the record (the host view).
    uint32_t live_after_call(bool through_record = false) const;
    // The function being generated runs without a frame.
    bool frameless = false;
    std::vector<std::unique_ptr<TargetCacheCell>> target_caches;
    // What a function of this block, once generated, can do to a caller inside the block: a
    // caller writes back and reads again only the kept registers it touches or whose host
    // registers it changes. A function not yet generated, or one that needs the whole record
    // exact (anything it does may read the record), is called with every kept register synced.
    struct XmmCopy {
        int32_t disp = -1;
        uint32_t size = 0;
    };
    struct CallSummary {
        bool short_call = false;
        uint32_t touched = 0;    // guest registers it or its callees may read or write in the record
        uint32_t clobbered = 0;  // host register ids it or its callees may change (kept registers)
        // The kept registers its entry reads from the record, and where it keeps them: a short
        // call puts them there itself and enters past those reads. On return every register it
        // keeps is in its host register, settled, so the caller takes them from there.
        uint32_t entry_reads = 0;
        // Kept registers a short call's return leaves unwritten back: only in their host
        // registers, for the caller to write back when it must.
        uint32_t unwritten_on_return = 0;
        // Kept registers its opening straight run writes before anything reads them (and that
        // its returns therefore hand on): the caller need not write them back for it.
        uint32_t written_first = 0;
        uint32_t kept = 0;
        int8_t host_of[32] = {};
        // The floating-point register slot every return leaves in xmm0 as well, if any.
        XmmCopy xmm0_on_return;
        // It leaves sp a sign-extended word whenever it is entered with one.
        bool keeps_sp = false;
        // The GPRs every return leaves sign-extended words, however it is entered.
        uint32_t words_on_return = 0;
    };
    bool returned_yet = false;
    XmmCopy xmm0_on_return;
    std::vector<CallSummary> call_summaries;
    CallSummary own_summary() const;
    // The host registers that hold hi and lo in the function being generated.
    uint32_t hilo_hosts() const;
    // hi and lo kept on the stack around a call while they are needed after it (16 bytes: the
    // call stays aligned).
    void push_hilo(uint32_t hosts);
    void pop_hilo(uint32_t hosts);
    // Moves the registers of `mask` from host register `from[r]` (-1: the record) into host
    // register `to[r]`. A cycle of moves goes through the record where `record_exact` (it must
    // hold every one of them), else through rcx.
    void move_registers(uint32_t mask, const int8_t* to, const int8_t* from, bool record_exact = true);
    // The kept registers a call that makes the record exact must read back: those needed in
    // their host registers after it, and those the function's returns leave there.
    uint32_t read_back_after_call() const;
    size_t current_function = SIZE_MAX;
    bool needs_exact_record = false;  // the function being generated: something in it reads the record
    uint32_t touched_now = 0, clobbered_now = 0;
    // The floating-point register slot xmm0 was last stored to, valid while no label was bound
    // since (at that label count) and nothing else wrote xmm0 or the slot: only floating-point
    // operations, comparisons and calls write xmm0.
    struct StoredXmm0 {
        int32_t disp = -1;
        uint32_t size = 0;
        size_t offset = 0, binds = 0;
    } stored_xmm0;
    // The last store of a floating-point register slot, while it is the last code emitted (at
    // that offset and label count): an operation replacing the whole of what it stored, and
    // reading the slot (if at all) from an xmm copy, takes the store back instead of following it;
    // a store from rax leaves its word there for a move to a GPR.
    struct FprStore {
        size_t start = 0, end = SIZE_MAX, binds = 0;
        int32_t disp = -1;
        uint32_t size = 0;
        bool from_rax = false;
    } last_fpr_store;
    void fpr_stored(size_t start, int32_t disp, uint32_t size, bool from_rax = false);
    // The stores of FPR slots that a later store may still leave without effect, by slot: the
    // code has run straight on from each (every operation since followed the one before it
    // with nothing emitted or bound between them) and nothing has read its slot from the
    // record. A store that covers one then makes it nops: the values between lived in xmm
    // copies, and whatever may read the record (a call, a hook, a label, an exit) ends the run
    // first.
    struct PendingFprStore {
        uint32_t start = 0;
        uint8_t length = 0, size = 0;
    };
    std::array<PendingFprStore, 32> pending_fpr_stores{};
    uint32_t pending_fpr_mask = 0;
    // Where the last operation of the run ended.
    size_t fpr_run_end = SIZE_MAX, fpr_run_binds = 0;
    // Held by each operation: the run goes on only from where the last one ended.
    struct FprRun;
    // A read of `loc` from the record: the stores of the slots it reads stay.
    inline void fpr_record_read(const Location& loc);
    // Before a store of `size` bytes into the slot `loc`: a pending store it covers is dropped.
    void fpr_store_replacing(const Location& loc, uint32_t size);
    // The GPR slots just stored from host registers or constants, while nothing but stores and
    // loads has been emitted and nothing bound since (a store changes no register, a load only
    // its own): a read of one of them takes the register or the constant instead of loading the
    // store straight back.
    struct SlotStores {
        size_t end = SIZE_MAX, binds = 0;
        struct Entry {
            int32_t disp;
            bool constant;
            jit::x86::Gp src;
            int32_t value;
        };
        static constexpr int kEntries = 4;
        Entry entries[kEntries];
        int count = 0;
        // None noted (the entries past `count` are never read).
        void clear() {
            end = SIZE_MAX;
            binds = 0;
            count = 0;
        }
    } slot_stores;
    // Before a store into `loc`: whether it continues the run of stores. After it: notes it
    // (written in, as are the two below, where the record's loads and stores are generated).
    bool slot_stores_continue() const {
        return compiler->as().offset() == slot_stores.end && compiler->binds() == slot_stores.binds;
    }
    [[gnu::always_inline]] inline void slot_stored(const Location& loc, bool continues, const jit::x86::Gp* src,
                                                   int32_t value);
    [[gnu::always_inline]] inline const SlotStores::Entry* slot_store_of(const Location& loc) const;
    // After an emission (the run of stores going on) that changed only `reg`.
    [[gnu::always_inline]] inline void slot_stores_changed(const jit::x86::Gp& reg);
    // Whether an operation writing `size` bytes of `out` here replaces that store whole, and
    // whether reading `size` bytes of `in` from the record reads any of it.
    bool replaces_last_fpr_store(const Location& out, uint32_t size) const;
    bool reads_last_fpr_store(const Location& in, uint32_t size) const;
    // Copies of floating-point register slots in xmm2..xmm5 (volatile in both conventions), made
    // where a slot is loaded from guest memory or from a GPR, so that the operations reading it
    // next take it from there instead of waiting for the store. The record is written every
    // time but where a later store of the same slot in the same straight run leaves the
    // earlier one without effect (see PendingFprStore); a copy lives until a label is bound,
    // anything is called, or the slot is written another way.
    static constexpr int kXmmCopies = 4;
    // (a whole that copies as one, for the states of jumps)
    using XmmCopies = std::array<XmmCopy, kXmmCopies>;
    XmmCopies xmm_copies;
    int next_xmm_copy = 0;
    size_t xmm_copies_binds = 0;
    void forget_xmm_copies();
    // The copies made before the last label bound forgotten (once, at the first look after it).
    void drop_old_xmm_copies() {
        if (compiler->binds() != xmm_copies_binds) {
            forget_xmm_copies();
            xmm_copies_binds = compiler->binds();
        }
    }
    // Inline for the GPR slots most writes go to, which no xmm register copies.
    inline void fpr_slot_written(const Location& loc);
    // The copies of the FPR slot at `disp` forgotten.
    void forget_fpr_slot(int32_t disp);
    // The xmm register holding a copy of the slot's value of `size` bytes, or -1.
    int xmm_copy_of(const Location& loc, uint32_t size);
    // An xmm register to hold a new copy of the slot's value (the caller fills it).
    int new_xmm_copy(const Location& loc, uint32_t size);
    // The xmm register a floating-point result is formed in (and then kept as the output's
    // copy), other than the registers `avoid0` and `avoid1` its inputs are read from (-1: none).
    int result_register(int avoid0, int avoid1);
    // `reg` now holds the slot's value of `size` bytes.
    void register_copy(int reg, const Location& loc, uint32_t size);
    // The state each forward jump leaves with, by target; a target jumped to more than once
    // is no longer single.
    struct JumpState {
        uint32_t dirty = 0;
        StoredXmm0 xmm0;
        XmmCopies copies;
        int next_copy = 0;
        bool copies_valid = false;
        bool single = true;
    };
    // The translation's label after a call's delay slot: one forward jump over the slot's second
    // copy goes there, and nothing jumps back to it. By the label's count: the state of the jumps
    // made to it, until it is bound.
    struct AfterCallJump {
        JumpState state;
        bool present = false;
    };
    // By copy (of now.copies): the state of the one jump into a copy entered only by its call,
    // until its first word is bound.
    std::vector<AfterCallJump> copy_entry_jumps;
    // The copy whose first word is instruction `index`, if it is entered only by its call.
    int copy_entered_once_at(size_t index) const {
        for (size_t c = 0; c < now.copies.size(); ++c)
            if (now.copies[c].start == index) return now.copies[c].entered_once ? int(c) : -1;
        return -1;
    }
    std::vector<AfterCallJump> after_call_jumps;
    // The states forward jumps to the function's instructions left with (see
    // LabelState::forward_jump).
    std::vector<JumpState> forward_jump_states;
    // The state a jump leaves with here.
    JumpState jump_state() const;
    // At a place only a jump reaches: the xmm copies and the stored xmm0 it carried hold there.
    void take_jump_copies(const JumpState& state);
    size_t unreachable_at_binds = SIZE_MAX;  // label count right after the last unconditional jump
    // A branch's jump over what it does, not emitted yet (its condition), or already turned
    // into the branch's jump to its target; and a forward jump not emitted yet.
    bool branch_pending = false, branch_fused = false;
    jit::x86::CondCode pending_skip = jit::x86::CondCode::kE;
    bool jump_pending = false;
    asmjit::Label pending_jump;
    FunctionLabel pending_jump_target;
    // Emits the jumps not emitted yet: before any other code. Most calls find none, and return
    // inline.
    void flush_jumps() {
        if (branch_pending || jump_pending) emit_pending_jumps();
    }
    void emit_pending_jumps();
    // Whether code here can run (code after an unconditional jump is reached only through a
    // label bound later); flushes the jumps when it can.
    bool reachable() {
        // Code after an unconditional jump is left out, and the jump stays pending.
        if (unreachable_at_binds == compiler->binds()) return false;
        flush_jumps();
        return true;
    }
    // A comparison left for its branch (see FunctionPlan::branch_compares), `distance`
    // instructions on, taken by the branch while no label has been bound since.
    // `carry`: left for the sum that takes its flag as a carry, `distance` on.
    struct DeferredCompare {
        const BinaryOp* op = nullptr;
        InstructionContext ctx;
        size_t index = SIZE_MAX, binds = 0, distance = 0;
        bool carry = false;
        // None left: the rest is read only while `op` or `carry` is set.
        void clear() {
            op = nullptr;
            carry = false;
        }
    } deferred_compare;
    // Whether the comparison being translated is left for its branch or its sum (and noted so).
    bool defer_compare(const BinaryOp& op, const InstructionContext& ctx);
    // The addu or subu that takes a comparison left for it as its carry or borrow.
    void emit_carry_sum(const BinaryOp& op, const InstructionContext& ctx);
    // A comparison of two inputs, as their low words or whole, leaving the host's flags.
    void emit_compare(const Location& in0, const Location& in1, bool words);
    // A comparison left for its branch is followed by nothing but what lies before the branch,
    // the branch and its slot; one left for its sum, by what lies before the sum and the sum.
    [[gnu::cold, gnu::noinline]] void check_deferred_compare(size_t index) {
        const size_t last = deferred_compare.index + deferred_compare.distance + (deferred_compare.carry ? 0 : 1);
        if (index > deferred_compare.index && index <= last) return;
        deferred_compare = {};
        fail(kLostCompare);
    }
    static constexpr const char* kLostCompare = "a comparison left for its branch was not taken by it";
    static constexpr const char* kScratchTaken = "an instruction needs rdx or r11, which the plan gave to guest registers";
    // Where the condition flag was last stored from rax: at that code offset and label count,
    // rax still holds it, and after a floating-point comparison the host's flags still tell it
    // (true under `holds`).
    struct FlagStored {
        size_t offset = SIZE_MAX, binds = 0;
        bool in_flags = false;
        jit::x86::CondCode holds = jit::x86::CondCode::kNZ;
    } flag_stored;
    std::vector<std::pair<size_t, asmjit::Label>> internal_calls;
    struct PendingJumpTable {
        std::vector<uint32_t> targets;  // guest addresses of the entries
        std::unique_ptr<uint64_t[]> array;
    };
    std::vector<PendingJumpTable> pending_jump_tables;
    struct ResolvedJumpTable {
        std::vector<asmjit::Label> labels;
        std::unique_ptr<uint64_t[]> array;
    };
    std::vector<ResolvedJumpTable> resolved_jump_tables;
    struct PendingReferenceCall {
        uint16_t section_index;
        uint32_t target_section_offset;
        size_t site;
    };
    std::vector<PendingReferenceCall> reference_symbol_calls;
    std::unordered_multimap<size_t, size_t> import_calls;
    // Uses of local section addresses written into the code (`site`: the offset of the value).
    struct PendingSectionAddress {
        uint16_t section_index;
        SectionAddressSite::Part part;
        uint32_t target_section_offset;
        size_t site;
        uint8_t width;
    };
    std::vector<PendingSectionAddress> section_address_uses;
    // dst = a part of a local section's address plus an offset, written in when it is placed;
    // `word`: as a sign-extended 32-bit immediate (a guest register's value).
    void placed_section_address(const jit::x86::Gp& dst, uint16_t section_index, uint32_t target_section_offset,
                                SectionAddressSite::Part part, bool word = false);
    // Takes back the code from `offset` on, with the section addresses it would have held.
    void take_back(size_t offset);
    // An index out of a jump table's range: `jump` goes to a stub that calls switch_error and,
    // should it return, goes on at `resume`, where the function reads its registers back (the
    // host call may have changed them) and returns.
    struct SwitchErrorRecord {
        std::string function_name;
        uint32_t instr_vram;
        uint32_t jtbl_vram;
        asmjit::Label jump, resume;
    };
    std::vector<SwitchErrorRecord> switch_errors;
    std::optional<asmjit::Label> open_branch;
    // What xmm0 and the xmm copies held at the open branch's jump: its target has them too when
    // the code before it ends in an unconditional jump.
    JumpState open_branch_state;
    // The sign extensions of kept words a partial access makes right before its access: from
    // where, and of which registers. A pair needs none of them.
    struct PartialSettles {
        size_t start = 0;
        uint32_t settled = 0;
    };
    // The partial load or store emitted last, while no other operation has been since: its
    // partner on the same base and register, naming the same four (or eight) bytes, turns the
    // two into one unaligned access emitted over the first one's code, its sign extensions
    // (`settles`) included.
    struct PartialAccess {
        int kind = -1;  // 0..3: lwl, lwr, ldl, ldr; 4..7: swl, swr, sdl, sdr
        uint32_t base = 0, reg = 0;
        int32_t offset = 0;
        PartialSettles settles;
        size_t end = 0, binds = 0;
    } last_partial;
    // The pair of `previous` and the partial access `kind` about to be emitted at the current
    // offset, if they form one: true with the offset of the left (lower) access.
    bool partial_pair(const PartialAccess& previous, int kind, const InstructionContext& ctx, int32_t& left_offset) const;
    void take_back_partial();
    // The relocated address a lui just formed, still whole in r11 with nothing emitted since:
    // the %lo half of the same relocation on the lui's register takes it as it stands.
    struct UpperAddress {
        uint32_t reg = 0;  // 0: none
        uint16_t section = 0;
        uint32_t offset = 0;
        bool reference = false;
        size_t end = 0, binds = 0;
        size_t upper_start = 0;  // where the code forming the register's own value starts
        bool word = false;       // r11 holds the guest's sign-extended 32-bit address
    } last_upper;
    bool joins_upper(const UpperAddress& upper, const InstructionContext& ctx) const;
    // After code from offset `entry` on that touches neither r11 nor a GPR (floating-point
    // arithmetic, comparisons and conversions): the upper half `reg` an operation took over at
    // `entry` stays whole for a %lo half after it.
    void keep_upper(uint32_t reg, size_t entry) {
        if (reg != 0 && last_upper.end == entry && last_upper.binds == compiler->binds()) {
            last_upper.reg = reg;
            last_upper.end = compiler->as().offset();
        }
    }
    // A doubleword shift left by 32 (dsll32 by 0) emitted last, right after its settles: a shift
    // right by 32 of its output into itself, the next instruction, takes back its code and
    // extends the source's low word instead (zero-extended by dsrl32, sign-extended by dsra32).
    struct WordShiftedUp {
        uint32_t reg = 0;  // 0: none
        uint32_t source = 0;
        size_t index = 0, start = 0, end = 0, binds = 0;
    } last_shifted_up;
    bool errored = false;
    const char* failure_reason = nullptr;
    std::string refusal_text;
};

// Translates one function of `context` with the live generator.
bool recompile_function_live(LiveGenerator& generator, const Context& context, size_t function_index,
                             std::ostream& output_file, StaticFunctionLists* static_funcs,
                             bool tag_reference_relocations);

// A block of its own holding a function that tail-calls `func`(rdram, ctx, `arg`).
struct ShimFunction {
    jit::CodeBlock code;
    zirera_func_t* func = nullptr;
};
ShimFunction create_shim_function(void (*func)(uint8_t* rdram, zirera_context* ctx, uint64_t arg), uint64_t arg);

// Host support of the generated code: the MIPS rounding-mode field of the FPU control register.
uint32_t cop1_rounding_mode_read();
void cop1_rounding_mode_write(uint32_t value);

}  // namespace N64Zirera
