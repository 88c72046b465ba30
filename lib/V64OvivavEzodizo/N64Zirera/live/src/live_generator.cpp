// The live generator: control flow, calls, jump tables, system operations and block output.
#include "n64zirera/live_generator.hpp"

#include <algorithm>
#include <bit>
#include <cfenv>
#include <cstddef>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <type_traits>

#include <emmintrin.h>

#include "live_internal.hpp"
#include "n64zirera/translation.hpp"

namespace N64Zirera {

using namespace live_detail;

LiveGenerator::LiveGenerator(size_t num_funcs, const LiveGeneratorInputs& inputs_)
    : compiler(std::make_unique<jit::Compiler>()),
      inputs(inputs_),
      func_labels(num_funcs),
      body_labels(num_funcs),
      register_labels(num_funcs),
      plan_buffers(std::make_unique<PlanBuffers>()),
      call_summaries(num_funcs) {
    // Room for the block's code in one piece (about a kilobyte a function), so that it does not
    // grow and move as it is written.
    compiler->reserve(std::clamp<size_t>(num_funcs * 1024, 8192, size_t{4} << 20));
}

LiveGenerator::~LiveGenerator() = default;

namespace {

uint32_t host_order(uint32_t stored) {
    uint8_t b[4];
    std::memcpy(b, &stored, 4);
    return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
}

// The target of the j or jal `w` at `vram`.
uint32_t jump_target(uint32_t vram, uint32_t w) { return ((vram + 4) & 0xF0000000u) | (w & 0x03FFFFFFu) << 2; }

// What the sign-extension answer knows of one instruction.
struct SignStep {
    // What it writes (a GPR's bit, or hi's and lo's) becomes known to hold words exactly when
    // every bit of `need` is known on entry: none for a word result, one never known for an
    // unknown one.
    uint64_t dst = 0, need = 0;
    int32_t target = -1;   // a branch's or jump's target inside the function
    int32_t table = -1;    // a jump through a table: its entry in the function's TableJumps
    // A call: the state after it (past its delay slot's successor) is unknown but for sp where
    // it `keeps_sp` and sp was known at its delay slot's end, and the GPRs `after_call` (what
    // every return of a callee of the block leaves words).
    uint32_t after_call = 0;
    bool calls = false, keeps_sp = false;
    bool entered = false;  // a branch or jump goes to it
    bool likely = false, jump = false, leaves = false;
    // Any of the above but `dst` and `need`: its delay slot does more than fall through.
    bool special = false;
    // It only falls through to the next instruction: neither a likely branch nor the delay slot
    // of a special one.
    bool plain = false;
};
static_assert(offsetof(SignStep, need) == offsetof(SignStep, dst) + 8, "dst and need are written as one");
static_assert(offsetof(SignStep, table) == offsetof(SignStep, target) + 4 &&
                  offsetof(SignStep, after_call) == offsetof(SignStep, target) + 8 &&
                  offsetof(SignStep, calls) == offsetof(SignStep, target) + 12 &&
                  offsetof(SignStep, likely) == offsetof(SignStep, target) + 15,
              "target, table, after_call and calls to likely are written as one");

// The jumps through tables of a function, as its translation's analysis finds them: each one's
// index and its targets' indices (one after another in `targets`). `known`: every jump through
// a register but a return has its table here.
struct TableJumps {
    struct Jump {
        uint32_t at = 0, first = 0, count = 0;
    };
    std::vector<Jump> jumps;  // in index order
    std::vector<uint32_t> targets;
    bool known = false;
    int32_t find(size_t at) const {
        for (size_t k = 0; k < jumps.size(); ++k)
            if (jumps[k].at == at) return int32_t(k);
        return -1;
    }
};

constexpr uint32_t kSp = 29;

// How far before its branch a comparison may be left for it.
constexpr size_t kMaxCompareDistance = 32;

// Whether `w` may lie between a comparison and the branch that takes it over: integer arithmetic
// that cannot trap (no add, sub, addi or their doubleword forms), aligned loads and stores.
// None of them reaches the host or reads the record.
bool passes_compare(uint32_t w) {
    const uint32_t op = w >> 26;
    if (op == 0x00) {
        constexpr uint64_t kPlain = uint64_t{1} << 0x00 | uint64_t{1} << 0x02 | uint64_t{1} << 0x03 |
                                    uint64_t{1} << 0x04 | uint64_t{1} << 0x06 | uint64_t{1} << 0x07 |
                                    uint64_t{1} << 0x14 | uint64_t{1} << 0x16 | uint64_t{1} << 0x17 |
                                    uint64_t{1} << 0x21 | uint64_t{1} << 0x23 | uint64_t{1} << 0x24 |
                                    uint64_t{1} << 0x25 | uint64_t{1} << 0x26 | uint64_t{1} << 0x27 |
                                    uint64_t{1} << 0x2A | uint64_t{1} << 0x2B | uint64_t{1} << 0x2D |
                                    uint64_t{1} << 0x2F | uint64_t{1} << 0x38 | uint64_t{1} << 0x3A |
                                    uint64_t{1} << 0x3B | uint64_t{1} << 0x3C | uint64_t{1} << 0x3E |
                                    uint64_t{1} << 0x3F;
        return kPlain >> (w & 0x3F) & 1;
    }
    constexpr uint64_t kPlainOps = uint64_t{1} << 0x09 | uint64_t{1} << 0x0A | uint64_t{1} << 0x0B |
                                   uint64_t{1} << 0x0C | uint64_t{1} << 0x0D | uint64_t{1} << 0x0E |
                                   uint64_t{1} << 0x0F | uint64_t{1} << 0x19 | uint64_t{1} << 0x20 |
                                   uint64_t{1} << 0x21 | uint64_t{1} << 0x23 | uint64_t{1} << 0x24 |
                                   uint64_t{1} << 0x25 | uint64_t{1} << 0x27 | uint64_t{1} << 0x37 |
                                   uint64_t{1} << 0x28 | uint64_t{1} << 0x29 | uint64_t{1} << 0x2B |
                                   uint64_t{1} << 0x3F;
    return kPlainOps >> op & 1;
}

// A function's calls of functions of its block: the callee and the jal of each (by instruction
// index), and the function's own index. After such a call sp is known to hold a sign-extended
// word whenever it did at the call, if the callee keeps sp a word: a function generated already
// that does, or the function itself when it does.
//
// A function keeps sp a word when it has no hooks, every write of sp in it is a word result, it
// calls only functions that keep sp a word (by jal, inside the block), and it neither calls nor
// jumps anywhere else (no jalr, no jump through a register but its returns, no tail call, no
// call of an import, a reference or an event) nor has the host carry anything out on the record
// (system calls, coprocessor moves). Entered with sp a word, it returns with sp a word: by
// induction on the depth of the calls it makes, every value sp takes in it is the caller's, a
// word result of its own, or what a call returned, a word by the same argument; nothing else
// writes sp meanwhile (hooks, which may change the record, run only around functions that have
// them, and no other host code is handed the record). This is the guest's value, however the
// function is entered: a call inside the block enters the block's own body, which no function
// replaced at run time takes the place of, and after the call the host register holds the value
// whole, read back from the record or moved from the callee's own register (its exits
// sign-extend its words). A call through a register, a lookup or the function table may reach
// any function and is never taken so; the generator refuses to emit anything but a call of a
// function that keeps sp a word where the answer took a call so.
//
// The same argument tells what a function's returns leave words: the GPRs its answer knows on
// every return, where it keeps sp a word but for its own writes of sp (no hooks, no jumps out).
// Its calls of itself are taken to leave what its returns do, from every GPR down until the
// two agree: a return reached without a call of itself leaves that; one after such calls, by
// induction on their depth, too.
struct BlockCalls {
    const size_t* callees = nullptr;
    const uint32_t* sites = nullptr;
    size_t count = 0;
    size_t self = SIZE_MAX;
    // Everything the function needs to keep sp a word but what its own writes of sp are.
    bool self_may_keep = false;
};
// In the answer for a call, beside what is known on entry to it: the answer takes sp across it
// as kept a word. An instruction no path reaches has every bit, the one above too. (A call whose
// answer takes what its callee's returns leave words has that in its step's `after_call`.)
constexpr uint64_t kKeepsSpHere = uint64_t{1} << 62, kUnreached = uint64_t{1} << 63;

// The registers known to hold a sign-extended word on entry to each instruction: bit r for GPR
// r, kHiWord and kLoWord for hi and lo. Word operations, word loads and comparisons produce
// sign-extended words, logical operations keep them; doubleword operations, calls (nothing is
// known of what a callee leaves but sp after the calls that keep it a word, see BlockCalls),
// what the host does on the record and the entry (nothing is known of what a caller passed)
// know none. A must-answer over every path, from the greatest solution down: where the words do
// not show every path (a jump through a table), nothing is known anywhere. Returns whether the
// function keeps sp a word; `keeps_sp(callee)` tells it of the others.
// `steps` and `pending`: working storage kept between functions (`pending` all clear).
// `steps`: one per instruction, built by the plan's walk over the words (see sign_effect and
// the walk's control instructions); `all_paths`: the words show every path (no jump through a
// table no analysis saw); `sp_words`: every write of sp is a word result. `words_after(callee)`:
// the GPRs another function's returns leave words; `words_on_return`: the function's own (none
// where it cannot tell).
template <class KeepsSp, class WordsAfter>
bool sign_extended_registers(size_t n, const TableJumps& tables, const BlockCalls& calls, KeepsSp keeps_sp,
                             WordsAfter words_after, bool all_paths, bool sp_words, std::vector<uint64_t>& known,
                             std::vector<SignStep>& steps, std::vector<uint8_t>& pending, uint32_t& words_on_return) {
    using Step = SignStep;
    constexpr uint64_t kNothing = 1;  // r0 is zero, a sign-extended word
    words_on_return = 0;
    known.assign(n, ~uint64_t{0});
    if (n == 0) return false;
    if (!all_paths) {
        known.assign(n, kNothing);  // a jump through a table no analysis saw, or out of the function
        return false;
    }
    const bool keeps_own_sp = calls.self_may_keep && sp_words;
    bool calls_itself = false;
    uint32_t words_taken = 0;
    for (size_t k = 0; k < calls.count; ++k) {
        const uint32_t site = calls.sites[k];
        if (site >= n || !steps[site].calls) continue;
        const bool own = calls.callees[k] == calls.self;
        if (own ? keeps_own_sp : keeps_sp(calls.callees[k])) steps[site].keeps_sp = true;
        if (own) calls_itself = calls.self_may_keep;
        else words_taken |= steps[site].after_call = words_after(calls.callees[k]) & ~uint32_t(kNothing);
    }
    // (r0's bit, in every value the answer carries, is in no step's `dst`: every step keeps it)
    auto transfer = [&](const Step& s, uint64_t in) { return (in & s.need) == s.need ? in | s.dst : in & ~s.dst; };
    // (a call's delay slot that a branch or jump goes to as well, `entered`, runs there without
    // the call: what follows it then takes nothing from the callee)
    // An instruction no path has reached yet knows every bit, kUnreached among them, which no
    // value a path carries has: meeting a path's value with it gives that value.
    if (pending.size() < n) pending.resize(n, 0);
    // (a straight run stops at the last one, which hands nothing on: it is taken as no plain
    // one, whose successors it has none of)
    steps[n - 1].plain = false;
    uint64_t* const at = known.data();
    uint8_t* const waiting = pending.data();
    const Step* const step_at = steps.data();
    // What the returns leave, taken for the calls of itself: every GPR at first.
    uint32_t assumed = ~0u;
    for (;;) {
        if (calls_itself)
            for (size_t k = 0; k < calls.count; ++k)
                if (calls.callees[k] == calls.self && calls.sites[k] < n)
                    steps[calls.sites[k]].after_call = assumed & ~uint32_t(kNothing);
        uint32_t returns = ~0u;
        if (assumed != ~0u) std::fill(at, at + n, ~uint64_t{0});
        at[0] = kNothing;
        // The instructions whose entry changed since they last passed on what they leave (one
        // whose entry did not change has nothing new for its successors).
        waiting[0] = 1;
        // Sweeps in order; a change flowing back to an instruction already swept starts the next
        // sweep there (what comes before it is settled).
        for (size_t from = 0; from < n;) {
            size_t again = n;
            for (size_t i = from; i < n; ++i) {
                if (!waiting[i]) {
                    // Straight on to the next one whose entry changed.
                    const void* next = std::memchr(waiting + i, 1, n - i);
                    if (!next) break;
                    i = size_t(static_cast<const uint8_t*>(next) - waiting);
                }
                waiting[i] = 0;
                uint64_t in = at[i];
                // A straight run: each instruction hands the next one what it leaves, and the next
                // one goes on at once where that changed its entry.
                while (step_at[i].plain) {
                    const uint64_t met = at[i + 1] & transfer(step_at[i], in);
                    if (met == at[i + 1]) break;
                    at[i + 1] = in = met;
                    waiting[++i] = 0;
                }
                if (step_at[i].plain) continue;  // the next one has what it leaves
                const Step& s = step_at[i];
                uint64_t out = transfer(s, in);
                // A call happens past its delay slot: what follows the slot knows nothing but what
                // the call keeps.
                const bool slot_of_call = i > 0 && step_at[i - 1].calls;
                if (slot_of_call)
                    out = kNothing | (step_at[i - 1].keeps_sp ? out & uint64_t{1} << kSp : 0) |
                          (s.entered ? 0 : step_at[i - 1].after_call);
                auto flow = [&](int64_t to, uint64_t value) {
                    if (to < 0 || to >= int64_t(n)) return;
                    const uint64_t met = at[size_t(to)] & value;
                    if (met != at[size_t(to)]) {
                        at[size_t(to)] = met;
                        waiting[size_t(to)] = 1;
                        if (to <= int64_t(i)) again = std::min(again, size_t(to));
                    }
                };
                const Step* owner = i > 0 ? &step_at[i - 1] : nullptr;
                // The delay slot of a branch or jump goes on to its target; of a jump or a return,
                // only there.
                const bool ends = owner && (owner->jump || owner->leaves);
                // Without jumps out of the function (see BlockCalls) every one that leaves returns.
                if (owner && owner->leaves) returns &= uint32_t(out);
                if (owner && owner->target >= 0) flow(owner->target, out);
                if (owner && owner->table >= 0) {
                    const TableJumps::Jump& jump = tables.jumps[size_t(owner->table)];
                    for (uint32_t k = 0; k < jump.count; ++k) flow(tables.targets[jump.first + k], out);
                }
                if (!ends) flow(int64_t(i) + 1, out);
                // A likely branch not taken skips its slot.
                if (s.likely) flow(int64_t(i) + 2, transfer(Step{}, in));
            }
            from = again;
        }
        // (every sweep ends with nothing waiting: `pending` is left all clear for the next one)
        if (!calls.self_may_keep) break;
        words_on_return = returns;
        if (!calls_itself || returns == assumed) break;
        assumed = returns;
    }
    for (size_t k = 0; k < calls.count; ++k)
        if (calls.sites[k] < n && steps[calls.sites[k]].keeps_sp) known[calls.sites[k]] |= kKeepsSpHere;
    return keeps_own_sp;
}

// What the plan knows of one instruction (an array of these, one past the last instruction, so
// that one pointer reaches them all), laid out as the walk over the words sets it out: 16 bytes
// at a time, and the marks as one. The liveness step holds both answers side by side (the plain
// one in the low half, the host view in the high half): the instruction's registers on entry are
// `add | (out & keep)`, where `out` is what its successors need: the next instruction's entry
// where it falls through, and that of `other` (an index of `live`).
constexpr uint32_t kNoEntryTable = ~0u;
struct EntryMarks {
    // The delay slot of a jump through a known table: its successors are the table's targets
    // (an index of `tables.jumps`), else kNoEntryTable.
    uint32_t table = kNoEntryTable;
    uint8_t label = 0;           // a branch target
    uint8_t hilo = 0;            // multiplies, divides or moves hi and lo
    uint8_t leaving_slot = 0;    // the delay slot of a register jump, which leaves whatever it is
    uint8_t unused = 0;          // (so that the marks are set out as one word)
};
struct PlanEntry {
    uint64_t add = 0, keep = 0;
    uint32_t fields = 0;         // the GPRs it names, for weighing
    uint32_t writes = 0;         // the registers it may write (a superset)
    uint64_t falls_through = ~uint64_t{0};  // all ones or zero
    uint32_t other = 0;
    int32_t depth_change = 0;    // loop depth: +1 at a loop's head, -1 past its branch back's slot
    int32_t loop_end = -1;       // as a loop's head: the last index a loop back to it spans
    // As the target of a branch back: one past the last instruction that reads it (0: none;
    // the walk meets its readers in order).
    uint32_t back_reader = 0;
    EntryMarks marks;
};
static_assert(offsetof(PlanEntry, keep) == offsetof(PlanEntry, add) + 8, "add and keep are written as one");
static_assert(offsetof(PlanEntry, writes) == offsetof(PlanEntry, fields) + 4 &&
                  offsetof(PlanEntry, falls_through) == offsetof(PlanEntry, fields) + 8,
              "fields, writes and falls_through are written as one");
static_assert(offsetof(PlanEntry, depth_change) == offsetof(PlanEntry, other) + 4 &&
                  offsetof(PlanEntry, loop_end) == offsetof(PlanEntry, other) + 8 &&
                  offsetof(PlanEntry, back_reader) == offsetof(PlanEntry, other) + 12,
              "other, depth_change, loop_end and back_reader are written as one");

}  // namespace


// The register plan's working storage, kept for the whole block: planning a function allocates
// nothing once the buffers have grown to the block's longest function.
struct LiveGenerator::PlanBuffers {
    using Entry = PlanEntry;
    static constexpr uint32_t kNoTable = kNoEntryTable;
    TableJumps tables;
    std::vector<mips::Instruction> instructions;  // the analysis's decoding of a callee (see copy_tables_known)
    std::vector<JumpTable> jump_tables;
    std::vector<uint32_t> words;  // the function's words in host order
    std::vector<Entry> entries;
    // Entries of the sweeps: one per instruction, the two past the end (every GPR live in the
    // plain answer, none in the host view), then a call's, a return's and no successor's.
    std::vector<uint64_t> live;
    std::vector<uint32_t> calls;  // instructions that call, in order
    std::vector<uint32_t> labels;  // branch targets, as the plan meets them (some more than once)
    std::vector<uint32_t> loop_heads;  // as the plan meets them
    std::vector<uint32_t> sorted_heads;  // the heads of the loops that sync, the longest first
    std::vector<size_t> callees;
    // The jal of each of `callees` (by instruction index), where the plan is given them.
    std::vector<uint32_t> callee_sites;
    // Copies of small functions that stand for calls of them, after the function's own words:
    // the call replaced, the copy's words, and (for the weights and the loops that hold the
    // call) the loop depth at the call and the registers the copy may write.
    struct CallCopy {
        uint32_t call = 0, start = 0, end = 0, callee = 0;
        int32_t depth = 0;
        uint32_t writes = 0;
    };
    std::vector<CallCopy> copies;
    size_t own_words = 0;  // the function's own words, before the copies
    // Working storage of the copies' choice: the calls that may be replaced, the words some
    // branch or jump reaches, and a callee's words in host order.
    std::vector<CallCopy> candidates;
    std::vector<uint8_t> targeted;
    // The comparisons (slt, sltu, slti, sltiu) right before a beq or bne, by index, as the walk
    // over the words finds them (working storage: only the count found is meaningful).
    std::vector<uint32_t> compares;
    // The delay slots of the returns, the same way.
    std::vector<uint32_t> return_slots;
    std::vector<uint32_t> callee_words;
    // The control instructions and the comparisons the walk over the words finds, for the
    // second walk, the same way: each one's index, and its class in the high half.
    std::vector<uint64_t> controls;
    // The instructions that call or sync the record, the same way.
    std::vector<uint32_t> syncs;
    std::vector<SignStep> sign_steps;
    std::vector<uint8_t> sign_pending;
    // The jumps through registers but returns in `words`, and its jals by index in order, found
    // as the function's words are read in (and brought up to date where copies replace calls).
    size_t register_jumps = 0;
    std::vector<uint32_t> jals;
    // Whether a relocation patches an instruction other than a jump (whose address is formed in r11).
    bool relocated = false;
    // Room for the longest function of the block (`words`, its copies' words among them), made
    // at the block's first plan so that the buffers do not grow function by function.
    bool reserved = false;
    void reserve(size_t words_at_most) {
        const size_t m = words_at_most + 8;
        words.reserve(m);
        entries.reserve(m);
        live.reserve(m);
        calls.reserve(m);
        labels.reserve(m);
        compares.reserve(m);
        return_slots.reserve(m);
        controls.reserve(m);
        syncs.reserve(m);
        sign_steps.reserve(m);
        sign_pending.reserve(m);
        jals.reserve(m);
        callees.reserve(m);
        callee_sites.reserve(m);
        targeted.reserve(m);
        reserved = true;
    }
};

namespace {

constexpr uint32_t kAllGprs = ~1u;
constexpr size_t kCallCopyWords = 64;  // the longest function copied into its callers
constexpr uint64_t kBothHalves = 0x0000000100000001ull;

// What one instruction reads and surely writes for the liveness answers: bit r for GPR r, bit 0
// for hi and lo. A register is dead at a point when every path from there writes it before
// anything reads it; whatever may read the record (calls, exits, host calls, traps, jumps
// through registers) reads every GPR. Hi and lo belong to the function alone: only its own
// moves from them read them. Reads are counted generously and writes only where the
// instruction surely replaces the whole register, so the answer only ever errs towards live.
struct LiveEffect {
    uint32_t reads = 0, kills = 0;
    bool reads_all = false;
    bool leaves_after_slot = false;  // returns, calls and jumps through registers
    bool branches = false;           // a branch by its offset: its slot goes on to the target
    bool links = false;              // a linking branch: its slot is followed by the call
    bool jumps = false;              // j and jal
};

constexpr LiveEffect live_effect(uint32_t w) {
    const uint32_t op = w >> 26, funct = w & 0x3F;
    const uint32_t rs = (w >> 21) & 31, rt = (w >> 16) & 31, rd = (w >> 11) & 31;
    LiveEffect e;
    // Fields naming r0 read nothing (bit 0 stands for hi and lo).
    e.reads = (1u << rs | 1u << rt) & ~1u;
    const uint32_t kill_rd = (1u << rd) & ~1u, kill_rt = (1u << rt) & ~1u;
    if (op == 0x00) {
        if (funct == 0x08 || funct == 0x09) {
            e.leaves_after_slot = true;
        } else if (funct == 0x0C || funct == 0x0D || funct == 0x0F || (funct >= 0x30 && funct <= 0x36)) {
            e.reads_all = true;
        } else if (funct == 0x10 || funct == 0x12) {
            e.reads = 1;  // mfhi, mflo
            e.kills = kill_rd;
        } else if (funct == 0x11 || funct == 0x13) {
            e.reads = (1u << rs & ~1u) | 1;  // mthi, mtlo: the other half stays
        } else if (funct >= 0x18 && funct <= 0x1F) {
            e.kills = 1;  // both halves written
        } else if (funct <= 0x07 || (funct >= 0x14 && funct <= 0x17) || (funct >= 0x20 && funct <= 0x2F) || funct >= 0x38) {
            e.kills = kill_rd;
        } else {
            e.reads_all = true;
        }
    } else if (op == 0x01) {
        if (rt >= 0x10 && rt <= 0x13) e.links = true;
        else if ((rt & 0xC) == 0) e.branches = true;
        else e.reads_all = true;
    } else if (op == 0x02 || op == 0x03) {
        e.jumps = true;
        e.reads = 0;
    } else if ((op >= 0x04 && op <= 0x07) || (op >= 0x14 && op <= 0x17)) {
        e.branches = true;
    } else if (op == 0x11 && rs == 0x08) {
        e.reads = 0;
        e.branches = true;
    } else if (op == 0x11 && (rs == 0x00 || rs == 0x01 || rs == 0x02)) {
        e.reads = 0;  // mfc1, dmfc1, cfc1: the whole register written
        e.kills = kill_rt;
    } else if (op == 0x11 && (rs == 0x04 || rs == 0x05 || rs == 0x06)) {
        e.reads = 1u << rt & ~1u;  // mtc1, dmtc1, ctc1
    } else if (op == 0x11 && (rs == 0x10 || rs == 0x11 || rs == 0x14 || rs == 0x15)) {
        e.reads = 0;  // the FPU's own operations name no GPR
    } else if ((op >= 0x08 && op <= 0x0F) || op == 0x18 || op == 0x19 || op == 0x20 || op == 0x21 || op == 0x23 ||
               op == 0x24 || op == 0x25 || op == 0x27 || op == 0x37) {
        e.reads = 1u << rs & ~1u;
        e.kills = kill_rt;
    } else if ((op >= 0x1A && op <= 0x1B) || op == 0x22 || op == 0x26 || (op >= 0x28 && op <= 0x2E && op != 0x2F) ||
               op == 0x31 || op == 0x35 || op == 0x39 || op == 0x3D || op == 0x3F) {
        // Partial loads, stores and the FPU's loads and stores: fields read, nothing written
        // for sure.
    } else {
        e.reads_all = true;
    }
    return e;
}

// What one instruction names for the plan. fields: the GPRs it names for weighing; touched:
// every register field (rd only in SPECIAL, where it is one; the FPU's own operations and memory
// accesses name only what they use, jumps by their target none);
// written: rd of SPECIAL, rt of the rest but jumps, branches, plain stores, the FPU's loads and
// its moves towards it.
struct PlanEffect {
    uint32_t fields = 0, touched = 0, written = 0;
    bool calls = false;        // may leave the function's own code
    bool table_jump = false;   // jumps through a register (not a return)
    bool muldiv = false;       // multiplies or divides (hi and lo)
    bool muldiv_scratch = false;  // one that takes rdx or r11 (all but mult, multu, mflo and mtlo)
    bool branch = false;       // a conditional branch by its offset
};

constexpr PlanEffect plan_effect(uint32_t w) {
    const uint32_t op = w >> 26;
    const uint32_t rs = (w >> 21) & 31, rt = (w >> 16) & 31, rd = (w >> 11) & 31, funct = w & 0x3F;
    const uint32_t s = 1u << rs, t = 1u << rt, d = 1u << rd;
    PlanEffect e;
    e.fields = s | t;
    e.touched = s | t;
    switch (op) {
    case 0x00: {
        // jr ra returns without reading ra through a host register.
        const bool returns = funct == 0x08 && rs == 31;
        e.fields = returns ? 0 : s | t | d;
        // A return leaves by the host's own return: ra is neither read nor touched.
        e.touched = returns ? 0 : s | t | d;
        e.written = d;
        if ((funct == 0x08 && !returns) || funct == 0x09 || funct == 0x0C) e.calls = true;
        if (funct == 0x08 && !returns) e.table_jump = true;
        if (funct >= 0x10 && funct <= 0x1F) e.muldiv = true;
        if (e.muldiv && funct != 0x12 && funct != 0x13 && funct != 0x18 && funct != 0x19) e.muldiv_scratch = true;
        break;
    }
    case 0x01:
        e.fields = s;
        if (rt & 0x10) e.calls = true;
        e.branch = (rt & 0xC) == 0;
        break;
    case 0x02: case 0x03:
        e.fields = 0;
        e.touched = 0;
        e.calls = true;
        break;
    case 0x04: case 0x05: case 0x06: case 0x07: case 0x14: case 0x15: case 0x16: case 0x17:
        e.branch = true;
        break;
    case 0x11: {
        // The floating-point unit's own operations and branches name no GPR; its moves name rt.
        const bool fpu_move = rs <= 0x06 && rs != 0x03;
        e.fields = fpu_move ? t : 0;
        e.touched = e.fields;
        e.written = fpu_move && rs <= 0x02 ? t : 0;
        e.branch = rs == 8;
        break;
    }
    case 0x10: case 0x12: case 0x13:
        e.fields = t;
        e.written = t;
        break;
    // Loads and stores of the FPU and of coprocessor 2 name only the base.
    case 0x31: case 0x32: case 0x35: case 0x36: case 0x39: case 0x3A: case 0x3D: case 0x3E:
        e.fields = s;
        e.touched = s;
        break;
    // Plain stores.
    case 0x28: case 0x29: case 0x2A: case 0x2B: case 0x2C: case 0x2D: case 0x2E: case 0x2F: case 0x3B: case 0x3F:
        break;
    default:
        e.written = t;
        break;
    }
    return e;
}

// True when the instruction makes a host call or uses the body's stack slot. Integer
// operations, loads and stores, branches, jumps, register moves to and from the floating-point
// unit and the floating-point operations done inline do not; anything else (system operations,
// traps, conversions through support functions, the condition flag) does.
constexpr bool calls_on_host(uint32_t w) {
    const uint32_t op = w >> 26, rs = (w >> 21) & 31, rt = (w >> 16) & 31, funct = w & 0x3F;
    if (op == 0x00) {
        // syscall, break, sync and the traps
        return funct == 0x0C || funct == 0x0D || funct == 0x0F || (funct >= 0x30 && funct <= 0x36);
    }
    if (op == 0x01) return rt >= 0x08 && rt <= 0x0F;  // trap on an immediate
    if (op == 0x10 || op == 0x12 || op == 0x13 || op == 0x2F || (op >= 0x30 && op <= 0x33 && op != 0x31)) {
        return true;  // coprocessors 0, 2 and 3, cache, ll and the coprocessor-2 loads
    }
    if (op == 0x11) {
        if (rs == 0x00 || rs == 0x01 || rs == 0x04 || rs == 0x05) return false;  // moves to and from the FPU
        if (rs != 0x10 && rs != 0x11 && rs != 0x14 && rs != 0x15) return true;  // cfc1, ctc1, bc1 and others
        // add, sub, mul, div, sqrt, abs, mov, neg, trunc.l, trunc.w, cvt.s, cvt.d
        const bool inline_op = funct <= 0x07 || funct == 0x09 || funct == 0x0D || funct == 0x20 || funct == 0x21;
        return !inline_op;
    }
    return op == 0x38 || op == 0x3C || op == 0x34 || op == 0x3A || op == 0x3E;  // sc, scd, lld and the coprocessor-2 stores
}

// True for an instruction that calls or syncs the record: a loop holding one writes back, on
// the way in, what the loop keeps unchanged.
constexpr bool syncs_record(uint32_t w) {
    const uint32_t op = w >> 26, funct = w & 0x3F, rs = (w >> 21) & 31, rt = (w >> 16) & 31;
    return op == 0x03 || (op == 0x00 && (funct == 0x09 || funct == 0x0C || funct == 0x0D)) ||
           (op == 0x01 && rt >= 0x10 && rt <= 0x13) || op == 0x10 || op == 0x12 || op == 0x13 ||
           (op == 0x11 && (rs == 0x02 || rs == 0x06));
}

// True for an instruction that may make the record exact on its own whatever its fields hold
// (the host calls, the jumps through registers, the coprocessors' moves, the conversions done by
// support functions); a function without one keeps the record as it is but for its branches and
// jumps to themselves, which wait on the host, and its jumps out of it.
constexpr bool leaves_record_exact(uint32_t w) {
    const uint32_t op = w >> 26, rs = (w >> 21) & 31, rt = (w >> 16) & 31, funct = w & 0x3F;
    switch (op) {
    case 0x00:
        return (funct == 0x08 && rs != 31) || funct == 0x09 || funct == 0x0C || funct == 0x0D || funct == 0x0F ||
               (funct >= 0x30 && funct <= 0x36);
    case 0x01: return rt >= 0x08 && rt <= 0x13;  // traps and linking branches
    case 0x10: case 0x12: case 0x13: case 0x2F: case 0x30: case 0x32: case 0x33: case 0x34: case 0x36:
    case 0x38: case 0x3A: case 0x3B: case 0x3C: case 0x3E:
        return true;
    case 0x11:
        if (rs == 0x02 || rs == 0x06) return true;  // cfc1, ctc1
        // rounding conversions through support functions
        return (rs == 0x10 || rs == 0x11) &&
               ((funct >= 0x08 && funct <= 0x0F && funct != 0x09 && funct != 0x0D) || funct == 0x24 || funct == 0x25);
    default: return false;
    }
}

// A branch by its offset, which waits on the host where it branches to itself.
constexpr bool branches_by_offset(uint32_t w) {
    const uint32_t op = w >> 26, rs = (w >> 21) & 31, rt = (w >> 16) & 31;
    return (op >= 0x04 && op <= 0x07) || (op >= 0x14 && op <= 0x17) || (op == 0x01 && (rt & 0xC) == 0) ||
           (op == 0x11 && rs == 0x08);
}

// What an instruction that neither branches, jumps nor calls does to the sign-extension answer
// (see sign_extended_registers): the registers it writes (a GPR's bit, or hi's and lo's) and
// what they need to be known on entry to hold words (kUnreached: never). Word operations, word
// loads and comparisons give words, logical operations keep them, doubleword operations and what
// the host carries out on the record know none.
struct SignEffect {
    uint64_t dst = 0, need = 0;
};
constexpr SignEffect sign_effect(uint32_t w) {
    constexpr uint64_t kNever = kUnreached;
    const uint32_t op = w >> 26, funct = w & 0x3F;
    const uint32_t rs = (w >> 21) & 31, rt = (w >> 16) & 31, rd = (w >> 11) & 31;
    SignEffect s;
    // kind: 0 unknown result, 1 a word, 2 a word if rs is, 3 if rs and rt are, 4 if hi is,
    // 5 if lo is (mfhi / mflo)
    auto writes = [&](uint32_t reg, int kind) {
        if (reg == 0) return;
        s.dst = uint64_t{1} << reg;
        switch (kind) {
        case 0: s.need = kNever; break;
        case 1: s.need = 0; break;
        case 2: s.need = uint64_t{1} << rs; break;
        case 3: s.need = uint64_t{1} << rs | uint64_t{1} << rt; break;
        case 4: s.need = kHiWord; break;
        default: s.need = kLoWord; break;
        }
    };
    // hi and lo: both words, both unknown, or one of them a word if rs is
    auto hilo = [&](uint64_t dst, uint64_t need) {
        s.dst = dst;
        s.need = need;
    };
    // What the host carries out on the record: nothing is known after it.
    auto host = [&] {
        s.dst = ~uint64_t{0};
        s.need = kNever;
    };
    switch (op) {
    case 0x00:
        if (funct <= 0x07 && funct != 0x01 && funct != 0x05) writes(rd, 1);  // word shifts
        else if (funct == 0x08 || funct == 0x09) {
        } else if (funct == 0x10) writes(rd, 4);
        else if (funct == 0x12) writes(rd, 5);
        else if (funct == 0x11) hilo(kHiWord, uint64_t{1} << rs);
        else if (funct == 0x13) hilo(kLoWord, uint64_t{1} << rs);
        else if (funct >= 0x18 && funct <= 0x1B) hilo(kHiWord | kLoWord, 0);
        else if (funct >= 0x1C && funct <= 0x1F) hilo(kHiWord | kLoWord, kNever);
        else if ((funct >= 0x20 && funct <= 0x23) || funct == 0x2A || funct == 0x2B) writes(rd, 1);
        else if (funct >= 0x24 && funct <= 0x27) writes(rd, 3);
        else if (funct == 0x0C) host();  // syscall
        else if (!(funct == 0x0D || funct == 0x0F || (funct >= 0x30 && funct <= 0x36))) writes(rd, 0);
        break;
    case 0x01: case 0x02: case 0x03: case 0x04: case 0x05: case 0x06: case 0x07:
    case 0x14: case 0x15: case 0x16: case 0x17:
        break;
    case 0x08: case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0F: writes(rt, 1); break;
    case 0x0D: case 0x0E: writes(rt, 2); break;
    case 0x10: case 0x12: case 0x13: host(); break;  // handled by the host
    case 0x11:
        if (rs == 0x00 || rs == 0x02) writes(rt, 1);  // mfc1, cfc1
        else if (rs == 0x01) writes(rt, 0);
        break;
    case 0x20: case 0x21: case 0x22: case 0x23: case 0x24: case 0x25: writes(rt, 1); break;
    case 0x28: case 0x29: case 0x2A: case 0x2B: case 0x2C: case 0x2D: case 0x2E: case 0x2F:
    case 0x31: case 0x35: case 0x39: case 0x3D: case 0x3F: case 0x32: case 0x36: case 0x3A: case 0x3E:
        break;
    default: writes(rt, 0); break;
    }
    return s;
}

// Instructions fall into classes by their opcode fields (the primary opcode, SPECIAL's function,
// REGIMM's rt, the FPU's rs and, for its arithmetic, function; jr ra apart from other register
// jumps): within a class every answer above is the same but for register bits that follow the
// rs, rt and rd fields. The plan reads the answers from a table of the classes, built once from
// the functions above by the compiler. SPECIAL's functions with rs naming ra have classes of
// their own, the same as the others' but for jr ra's, so that a word's class follows from its
// fields alone.
constexpr size_t kPrimaryClasses = 0, kSpecialClasses = 64, kRegimmClasses = 128, kFpuClasses = 160,
                 kFpuArithmeticClasses = 192, kRaSpecialClasses = 448, kClassCount = 512;

// How a word's class is read, without branches on the words (whose opcodes a predictor cannot
// guess): `base` plus the field at `shift` of `mask` bits, by the word's top 11 bits (the primary
// opcode and rs, which tell SPECIAL's rs of ra and the FPU's groups apart).
struct ClassField {
    uint16_t base = 0;
    uint8_t shift = 0, mask = 0;
};
struct ClassFields {
    ClassField by_opcode_rs[64 * 32] = {};
    constexpr ClassFields() {
        for (uint32_t top = 0; top < 64 * 32; ++top) {
            const uint32_t op = top >> 5, rs = top & 31;
            ClassField& field = by_opcode_rs[top];
            field = {uint16_t(kPrimaryClasses + op), 0, 0};
            if (op == 0x00) field = {uint16_t(rs == 31 ? kRaSpecialClasses : kSpecialClasses), 0, 0x3F};
            if (op == 0x01) field = {uint16_t(kRegimmClasses), 16, 0x1F};
            if (op == 0x11) {
                field = {uint16_t(kFpuClasses + rs), 0, 0};
                const uint32_t arithmetic[] = {0x10, 0x11, 0x14, 0x15};
                for (uint32_t group = 0; group < 4; ++group)
                    if (rs == arithmetic[group]) field = {uint16_t(kFpuArithmeticClasses + 64 * group), 0, 0x3F};
            }
        }
    }
};
constexpr ClassFields kClassFields;

[[gnu::always_inline]] inline size_t class_of(uint32_t w) {
    const ClassField field = kClassFields.by_opcode_rs[w >> 21];
    return field.base + ((w >> field.shift) & field.mask);
}

// A register set of a class: the bits of the instruction's rs, rt and rd fields (1 << field)
// under their masks, and those every instruction of the class has.
struct FieldSet {
    uint32_t s = 0, t = 0, d = 0, fixed = 0;
    constexpr uint32_t of(uint32_t s_bit, uint32_t t_bit, uint32_t d_bit) const { return (s_bit & s) | (t_bit & t) | (d_bit & d) | fixed; }
    constexpr bool operator==(const FieldSet&) const = default;
};

// Two register sets of a class, the first in the low half of a word and the second in the high
// one, so that one pass over the fields answers both; `of` takes the field bits in both halves.
struct FieldPair {
    uint64_t s = 0, t = 0, d = 0, fixed = 0;
    constexpr FieldPair() = default;
    constexpr FieldPair(const FieldSet& low, const FieldSet& high)
        : s(low.s | uint64_t{high.s} << 32), t(low.t | uint64_t{high.t} << 32), d(low.d | uint64_t{high.d} << 32),
          fixed(low.fixed | uint64_t{high.fixed} << 32) {}
    constexpr uint64_t of(uint64_t s_bits, uint64_t t_bits, uint64_t d_bits) const { return (s_bits & s) | (t_bits & t) | (d_bits & d) | fixed; }
};

// Two answers of a class side by side, as the host's 128-bit operations take them: lane k is
// `(s_bits & s[k]) | (t_bits & t[k]) | (d_bits & d[k]) | fixed[k]`, from the field bits
// (1 << field) in every 32-bit half.
// (aligned, so that the host's operations take the masks straight from memory)
struct alignas(16) FieldLanes {
    uint64_t s[2] = {}, t[2] = {}, d[2] = {}, fixed[2] = {};
    constexpr FieldLanes() = default;
    constexpr FieldLanes(const FieldPair& first, const FieldPair& second)
        : s{first.s, second.s}, t{first.t, second.t}, d{first.d, second.d}, fixed{first.fixed, second.fixed} {}
    __m128i of(__m128i s_bits, __m128i t_bits, __m128i d_bits) const {
        auto lanes = [](const uint64_t* masks) { return _mm_load_si128(reinterpret_cast<const __m128i*>(masks)); };
        return _mm_or_si128(_mm_or_si128(_mm_and_si128(s_bits, lanes(s)), _mm_and_si128(t_bits, lanes(t))),
                            _mm_or_si128(_mm_and_si128(d_bits, lanes(d)), lanes(fixed)));
    }
};

// A register's bit (1 << r) in every 32-bit half of 128 bits, by register.
struct FieldBits {
    uint32_t bits[32][4] = {};
    constexpr FieldBits() {
        for (uint32_t r = 0; r < 32; ++r)
            for (uint32_t& half : bits[r]) half = 1u << r;
    }
    __m128i of(uint32_t r) const { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bits[r])); }
};
constexpr FieldBits kFieldBits;

// (a power of two in size, so that a class's index gives its place with one shift)
struct alignas(64) InstructionClass {
    // The liveness step's registers read and killed, each in both halves (the plain answer and
    // the host view).
    FieldLanes reads_kills;
    // The entry's fields and writes, and (all ones) its falls_through.
    FieldLanes fields_written;
    // sign_effect's registers written and needed; the fields' masks take only the low half of the
    // field bits.
    FieldLanes sign;
    // sp's bit in the lane of dst where its sign-extension step needs something known (`need`
    // is not empty): the walk over the words finds writes of sp that may be no word with one mask.
    alignas(16) uint64_t sp_needs[2] = {};
    FieldSet touched;
    EntryMarks marks;  // the entry's as the walk sets them out (hilo for multiplies and divides)
    enum Flag : uint32_t {
        Noted = 1 << 0,  // the plan's second walk takes it: a control instruction or a comparison
        LeavesAfterSlot = 1 << 1, Branches = 1 << 2, Links = 1 << 3, Jumps = 1 << 4,
        SlotJumps = 1 << 5, SlotReturns = 1 << 6, Calls = 1 << 7, TableJump = 1 << 8, Muldiv = 1 << 9,
        ConditionalBranch = 1 << 10, HostCall = 1 << 11, SyncsRecord = 1 << 12, CallsAfterSlot = 1 << 13,
        LeavesRecordExact = 1 << 14, BranchesByOffset = 1 << 15, ReadsHi = 1 << 16, ReadsLo = 1 << 17,
        TouchesBeyondFields = 1 << 18,  // `touched` is not `fields`
        UsesScratchPair = 1 << 19,      // rdx and r11 (see cache_pool), besides multiplies and divides
        Compares = 1 << 20,             // slt, sltu, slti and sltiu
        MuldivTakesScratch = 1 << 21,   // a multiply or divide that takes rdx or r11 (see emit_muldiv)
    };
    uint32_t flags = 0;
};
static_assert(std::has_single_bit(sizeof(InstructionClass)));

// What only branches, jumps, calls and syncs of the record have, and the few instructions that
// touch a field they do not name for weighing: the plan's control instructions.
constexpr uint32_t kControl = InstructionClass::Branches | InstructionClass::Links | InstructionClass::Jumps |
                              InstructionClass::LeavesAfterSlot | InstructionClass::ConditionalBranch |
                              InstructionClass::CallsAfterSlot | InstructionClass::SyncsRecord |
                              InstructionClass::TableJump | InstructionClass::BranchesByOffset |
                              InstructionClass::TouchesBeyondFields;

// The class of instructions like `w` (whose rs, rt and rd fields are free but for those the
// class fixes), from one of them whose free fields name different registers.
constexpr InstructionClass make_class(uint32_t w, bool rs_free, bool rt_free) {
    // Register numbers for the free fields, none of them 0 (whose bit the liveness masks off)
    // nor the value of a field the class fixes.
    const uint32_t fixed_rs = (w >> 21) & 31, fixed_rt = (w >> 16) & 31;
    uint32_t values[3];
    int count = 0;
    for (uint32_t r = 1; count < 3; ++r)
        if ((rs_free || r != fixed_rs) && (rt_free || r != fixed_rt)) values[count++] = r;
    uint32_t probe = w | values[2] << 11;
    if (rs_free) probe |= values[0] << 21;
    if (rt_free) probe |= values[1] << 16;
    InstructionClass c;
    const LiveEffect live = live_effect(probe);
    const PlanEffect plan = plan_effect(probe);
    // Which free fields a set follows, and what it holds besides (the liveness never names r0).
    auto set_of = [&](auto answer, uint32_t field_mask) {
        FieldSet set;
        const uint32_t first = answer(probe);
        const uint32_t s = 1u << ((probe >> 21) & 31), t = 1u << ((probe >> 16) & 31), d = 1u << ((probe >> 11) & 31);
        if (rs_free && (first & s)) set.s = field_mask;
        if (rt_free && (first & t)) set.t = field_mask;
        if (first & d) set.d = field_mask;
        set.fixed = first & ~((set.s ? s : 0) | (set.t ? t : 0) | (set.d ? d : 0));
        return set;
    };
    FieldSet reads = set_of([](uint32_t v) { return live_effect(v).reads; }, ~1u);
    FieldSet kills = set_of([](uint32_t v) { return live_effect(v).kills; }, ~1u);
    // What may read the record reads every GPR and surely writes none.
    if (live.reads_all) {
        reads = FieldSet{0, 0, 0, kAllGprs};
        kills = FieldSet{};
    }
    c.reads_kills = FieldLanes(FieldPair(reads, reads), FieldPair(kills, kills));
    const FieldSet fields = set_of([](uint32_t v) { return plan_effect(v).fields; }, ~0u);
    c.touched = set_of([](uint32_t v) { return plan_effect(v).touched; }, ~0u);
    FieldPair falls_through;
    falls_through.fixed = ~uint64_t{0};
    c.fields_written = FieldLanes(FieldPair(fields, set_of([](uint32_t v) { return plan_effect(v).written; }, ~0u)), falls_through);
    {
        // (r0 written is no register written: a field's mask leaves bit 0 out of dst, and so does
        // what the host carries out)
        const SignEffect sign = sign_effect(probe);
        const uint64_t s = uint64_t{1} << ((probe >> 21) & 31), t = uint64_t{1} << ((probe >> 16) & 31),
                       d = uint64_t{1} << ((probe >> 11) & 31);
        // (what the host carries out writes every register, whatever the fields)
        const bool all = sign.dst == ~uint64_t{0};
        FieldPair dst, need;
        dst.t = !all && rt_free && (sign.dst & t) ? 0xFFFFFFFEull : 0;
        dst.d = !all && (sign.dst & d) ? 0xFFFFFFFEull : 0;
        dst.fixed = sign.dst & ~((dst.t ? t : 0) | (dst.d ? d : 0) | 1);
        need.s = rs_free && (sign.need & s) ? 0xFFFFFFFFull : 0;
        need.t = rt_free && (sign.need & t) ? 0xFFFFFFFFull : 0;
        need.fixed = sign.need & ~((need.s ? s : 0) | (need.t ? t : 0));
        c.sign = FieldLanes(dst, need);
        // (every field bit is a register's: a field's mask in `need` leaves it never empty)
        if (need.s | need.t | need.fixed) c.sp_needs[0] = uint64_t{1} << kSp;
    }
    const uint32_t op = w >> 26;
    auto flag = [&](bool on, uint32_t bit) { c.flags |= on ? bit : 0; };
    flag(live.leaves_after_slot, InstructionClass::LeavesAfterSlot);
    flag(live.branches, InstructionClass::Branches);
    flag(live.links, InstructionClass::Links);
    flag(live.jumps, InstructionClass::Jumps);
    flag(live.leaves_after_slot && (w & 0x3F) == 0x08, InstructionClass::SlotJumps);
    flag(live.leaves_after_slot && (w & 0x3F) == 0x08 && ((probe >> 21) & 31) == 31, InstructionClass::SlotReturns);
    flag(plan.calls, InstructionClass::Calls);
    flag(plan.table_jump, InstructionClass::TableJump);
    flag(plan.muldiv, InstructionClass::Muldiv);
    c.marks.hilo = plan.muldiv;
    flag(plan.muldiv_scratch, InstructionClass::MuldivTakesScratch);
    flag(plan.branch, InstructionClass::ConditionalBranch);
    flag(calls_on_host(probe), InstructionClass::HostCall);
    flag(syncs_record(probe), InstructionClass::SyncsRecord);
    flag(op == 0x03 || (op == 0x00 && (w & 0x3F) == 0x09) || live.links, InstructionClass::CallsAfterSlot);
    flag(leaves_record_exact(probe), InstructionClass::LeavesRecordExact);
    flag(branches_by_offset(probe), InstructionClass::BranchesByOffset);
    // mthi and mtlo count as uses: they need the half's register.
    flag(op == 0x00 && ((w & 0x3F) == 0x10 || (w & 0x3F) == 0x11), InstructionClass::ReadsHi);
    flag(op == 0x00 && ((w & 0x3F) == 0x12 || (w & 0x3F) == 0x13), InstructionClass::ReadsLo);
    flag(!(c.touched == fields), InstructionClass::TouchesBeyondFields);
    // Floating point (an odd register's word goes through r11) and the unaligned accesses.
    const bool floating = op == 0x11 || op == 0x31 || op == 0x35 || op == 0x39 || op == 0x3D;
    const bool unaligned = op == 0x1A || op == 0x1B || op == 0x22 || op == 0x26 || op == 0x2A || op == 0x2C ||
                           op == 0x2D || op == 0x2E;
    flag(floating || unaligned, InstructionClass::UsesScratchPair);
    flag(op == 0x0A || op == 0x0B || (op == 0x00 && ((w & 0x3F) == 0x2A || (w & 0x3F) == 0x2B)), InstructionClass::Compares);
    flag(c.flags & (kControl | InstructionClass::Compares), InstructionClass::Noted);
    return c;
}

struct InstructionClasses {
    InstructionClass classes[kClassCount];
    constexpr InstructionClasses() {
        for (uint32_t op = 0; op < 64; ++op) classes[kPrimaryClasses + op] = make_class(op << 26, true, true);
        for (uint32_t funct = 0; funct < 64; ++funct) {
            classes[kSpecialClasses + funct] = make_class(funct, true, true);
            classes[kRaSpecialClasses + funct] = funct == 0x08 ? make_class(31u << 21 | 0x08, false, true) : classes[kSpecialClasses + funct];
        }
        for (uint32_t rt = 0; rt < 32; ++rt) classes[kRegimmClasses + rt] = make_class(0x01u << 26 | rt << 16, true, false);
        for (uint32_t rs = 0; rs < 32; ++rs) classes[kFpuClasses + rs] = make_class(0x11u << 26 | rs << 21, false, true);
        const uint32_t arithmetic[] = {0x10, 0x11, 0x14, 0x15};
        for (uint32_t group = 0; group < 4; ++group)
            for (uint32_t funct = 0; funct < 64; ++funct)
                classes[kFpuArithmeticClasses + 64 * group + funct] = make_class(0x11u << 26 | arithmetic[group] << 21 | funct, false, true);
    }
};

// Built by the compiler: the table costs nothing at run time.
constexpr InstructionClasses kInstructionClasses;

}  // namespace

void LiveGenerator::plan_registers(const Function& function, const std::vector<size_t>& callees, size_t self) {
    PlanBuffers& b = *plan_buffers;
    const size_t n = function.words.size();
    b.words.resize(n);
    for (size_t i = 0; i < n; ++i) b.words[i] = host_order(function.words[i]);
    b.copies.clear();
    b.own_words = n;
    b.tables = TableJumps{};
    b.callee_sites.clear();
    b.relocated = false;
    plan_decoded(function.vram, callees, self);
    planned.copies.clear();
}

void LiveGenerator::plan_decoded(uint32_t vram, const std::vector<size_t>& callees, size_t self, bool liveness_only) {
    PlanBuffers& b = *plan_buffers;
    const uint32_t* words = b.words.data();
    const size_t n = b.words.size();
    using Entry = PlanBuffers::Entry;
    // Indices of `b.live` past the instructions: the two past the end, then a call's, a
    // return's and no successor's entry.
    const uint32_t past_end = uint32_t(n), call_entry = past_end + 2, return_entry = past_end + 3,
                   no_entry = past_end + 4;
    // What an instruction's successors are but for what the one before leaves its delay slot
    // (written by that one): the next instruction only.
    Entry plain;
    plain.other = no_entry;
    // (the entries and the calls grown to the longest function, then written through pointers)
    if (b.entries.size() < n + 2) b.entries.resize(n + 2);
    b.live.assign(n + 5, 0);
    b.live[past_end] = b.live[past_end + 1] = kAllGprs;
    b.live[call_entry] = uint64_t{kAllGprs} * kBothHalves;
    b.live[return_entry] = kAllGprs;
    if (b.calls.size() < n) b.calls.resize(n);
    Entry* const entries = b.entries.data();
    uint32_t* const call_at = b.calls.data();
    size_t call_count = 0;
    // Uses of each register by the fields of every instruction; a field that names no GPR in
    // its instruction only costs a little precision.
    uint32_t weight[33] = {};
    // The registers the instructions name, and those they may write.
    uint32_t named_registers = 0, writes = 0;
    // The flags of every class met, and whether a conditional branch leaves the function.
    uint32_t all_flags = 0;
    bool branches_out = false, loops = false;
    // Every register field of every instruction: a superset of what the function reads or
    // writes in the record (a call writes no return address there).
    uint32_t touched = 0;
    // Host registers the functions of the block it calls, generated already, change.
    uint32_t callee_clobbers = 0;
    // Whether no instruction of the function may make the record exact on its own (see
    // leaves_record_exact), and its jals.
    bool keeps_record = true;
    size_t jal_count = 0;
    // A jump through a table (not a return) makes the host view the plain answer.
    bool register_table_jump = false;
    const TableJumps& tables = b.tables;
    b.labels.clear();
    // (both grown to the longest function, then written through pointers: no push in the walk)
    if (b.compares.size() < n) b.compares.resize(n);
    if (b.return_slots.size() < n) b.return_slots.resize(n);
    uint32_t* const compare_at = b.compares.data();
    uint32_t* const return_slot_at = b.return_slots.data();
    // The sign-extension answer's steps, built in the same walk (see sign_extended_registers):
    // whether the words show every path, and whether some write of sp may be no word.
    if (b.sign_steps.size() < n) b.sign_steps.resize(n);
    SignStep* const sign_steps = b.sign_steps.data();
    bool all_paths = true;
    uint64_t sp_unknown = 0;
    size_t compare_count = 0, return_count = 0;
    auto mark_label = [&](uint32_t k) {
        entries[k].marks.label = true;
        b.labels.push_back(k);
    };
    b.loop_heads.clear();
    // The end of the function's own words, or of the copy that holds instruction i.
    auto region_end = [&](size_t i) {
        if (i < b.own_words) return b.own_words;
        for (const PlanBuffers::CallCopy& copy : b.copies)
            if (i >= copy.start && i < copy.end) return size_t(copy.end);
        return n;
    };
    auto extend_loop = [&](uint32_t head, int32_t end) {
        if (entries[head].loop_end < 0) b.loop_heads.push_back(head);
        entries[head].loop_end = std::max(entries[head].loop_end, end);
    };
    const InstructionClasses& classes = kInstructionClasses;
    // The walk over the words takes every instruction's answers from its class and sets out its
    // entry and its sign-extension step; the few that branch, jump, call, sync the record or
    // touch more than they name (the control instructions) and the comparisons are noted for the
    // second walk, which takes them in order. (The second walk writes slots and targets ahead of
    // an instruction: the first one has set out every entry by then.)
    if (b.controls.size() < n) b.controls.resize(n);
    if (b.syncs.size() < n) b.syncs.resize(n);
    uint64_t* const control_at = b.controls.data();
    uint32_t* const sync_at = b.syncs.data();
    size_t control_count = 0, sync_count = 0;
    {
        // (its own accumulators, which stay in registers)
        uint32_t flags_met = 0;
        __m128i sp_written = _mm_setzero_si128();
        // (every instruction's fields and writes, gathered in one lane as the entries take them)
        __m128i fields_writes = _mm_setzero_si128();
        size_t controls_met = 0;
        const __m128i entry_blank = _mm_setr_epi32(int32_t(no_entry), 0, -1, 0);
        const __m128i step_blank = _mm_setr_epi32(-1, -1, 0, 0);
        for (size_t i = 0; i < n; ++i) {
            const uint32_t w = words[i];
            const size_t class_index = class_of(w);
            const InstructionClass& c = classes.classes[class_index];
            const uint32_t flags = c.flags;
            // The liveness step: a branch's delay slot goes on to the target (or leaves) and the
            // branch itself past its slot (a likely branch skips the slot); a linking branch's
            // slot is followed by the call; a jump's slot goes to the target (or calls) and does
            // not fall through, nor does a register jump's, whose slot leaves (or calls).
            // Each instruction leaves its delay slot's successors in the slot's entry.
            Entry& entry = entries[i];
            const __m128i s_lanes = kFieldBits.of((w >> 21) & 31), t_lanes = kFieldBits.of((w >> 16) & 31),
                          d_lanes = kFieldBits.of((w >> 11) & 31);
            // add and keep: what it reads, and all but what it kills
            _mm_storeu_si128(reinterpret_cast<__m128i*>(&entry.add),
                             _mm_xor_si128(c.reads_kills.of(s_lanes, t_lanes, d_lanes), _mm_set_epi64x(-1, 0)));
            // fields, writes and falls_through
            const __m128i fields_written = c.fields_written.of(s_lanes, t_lanes, d_lanes);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(&entry.fields), fields_written);
            fields_writes = _mm_or_si128(fields_writes, fields_written);
            // other, depth_change, loop_end and back_reader
            _mm_storeu_si128(reinterpret_cast<__m128i*>(&entry.other), entry_blank);
            entry.marks = c.marks;
            SignStep& step = sign_steps[i];
            // dst and need
            const __m128i sign = c.sign.of(s_lanes, t_lanes, d_lanes);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(&step.dst), sign);
            // target, table, after_call and calls to likely
            _mm_storeu_si128(reinterpret_cast<__m128i*>(&step.target), step_blank);
            step.jump = step.leaves = step.special = false;
            step.plain = true;  // (the second walk marks the control instructions' slots)
            sp_written = _mm_or_si128(sp_written, _mm_and_si128(sign, _mm_load_si128(reinterpret_cast<const __m128i*>(c.sp_needs))));
            flags_met |= flags;
            control_at[controls_met] = uint64_t{class_index} << 32 | i;
            controls_met += flags & InstructionClass::Noted;
        }
        entries[n] = entries[n + 1] = plain;
        // (the second walk adds a jump through a table no analysis found)
        all_flags = flags_met & ~uint32_t(InstructionClass::TableJump);
        sp_unknown = uint64_t(_mm_cvtsi128_si64(sp_written));
        const uint64_t named_written = uint64_t(_mm_cvtsi128_si64(fields_writes));
        named_registers = uint32_t(named_written);
        writes = uint32_t(named_written >> 32);
        control_count = controls_met;
    }
    // The liveness's first sweep takes the words in the order they are translated in (each copy
    // right after the delay slot of the call it stands for, see sweep below): one past the last
    // instruction it reads a step of before that step is swept (0: none). Those are the readers
    // of the targets of branches back but a copy's returns, whose target it has swept already.
    size_t first_top = 0;
    // Instruction `reader` reads the entry of `target`, at or before it: a branch back's target
    // notes its last reader, and the first sweep where it starts again.
    auto reads_back = [&](uint32_t target, uint32_t reader) {
        entries[target].back_reader = std::max(entries[target].back_reader, reader + 1);
        if (reader < b.own_words || target >= b.own_words) first_top = std::max<size_t>(first_top, reader + 1);
    };
    for (size_t k = 0; k < control_count; ++k) {
        const size_t i = uint32_t(control_at[k]);
        const uint32_t w = words[i];
        const InstructionClass& c = classes.classes[control_at[k] >> 32];
        const uint32_t flags = c.flags;
        Entry& entry = entries[i];
        SignStep& step = sign_steps[i];
        if (!(flags & kControl)) {
            // A comparison, for the fusion with its branch below (a delay slot, maybe).
            compare_at[compare_count++] = uint32_t(i);
            if (entry.other <= i) reads_back(entry.other, uint32_t(i));
            continue;
        }
        if (flags & InstructionClass::TouchesBeyondFields)
            touched |= c.touched.of(1u << ((w >> 21) & 31), 1u << ((w >> 16) & 31), 1u << ((w >> 11) & 31));
        if (flags & InstructionClass::SyncsRecord) sync_at[sync_count++] = uint32_t(i);
        // A slot this walk does not take of its own (no control instruction nor comparison)
        // reads its successors as the one before it left them.
        auto slot_reader = [&] {
            if (i + 1 >= n || (k + 1 < control_count && uint32_t(control_at[k + 1]) == i + 1)) return;
            const Entry& slot = entries[i + 1];
            if (slot.other <= i + 1) reads_back(slot.other, uint32_t(i) + 1);
        };
        const uint32_t op = w >> 26;
        const int64_t offset_target = int64_t(i) + 1 + int16_t(w & 0xFFFF);
        // A jump through a table the analysis found goes to the table's targets alone.
        const int32_t table = (flags & InstructionClass::TableJump) && tables.known ? tables.find(i) : -1;
        if (table < 0) all_flags |= flags & InstructionClass::TableJump;
        const uint32_t rs = (w >> 21) & 31, rt = (w >> 16) & 31;
        const bool likely = (op >= 0x14 && op <= 0x17) || ((op == 0x01 || (op == 0x11 && rs == 0x08)) && (rt & 2));
        // What its delay slot does for the sign-extension answer: calls, leaves, or goes on to a
        // target, a table's targets or past a likely branch's slot.
        if (flags & InstructionClass::LeavesAfterSlot) {
            step.special = true;
            if ((w & 0x3F) == 0x09) step.calls = true;
            else if (flags & InstructionClass::SlotReturns) step.leaves = true;
            else if (table >= 0) step.table = table, step.jump = true;
            else all_paths = false;
            if (table >= 0) {
                const TableJumps::Jump& jump = tables.jumps[size_t(table)];
                for (uint32_t t = 0; t < jump.count; ++t)
                    if (tables.targets[jump.first + t] < n) sign_steps[tables.targets[jump.first + t]].entered = true;
            }
        } else if (flags & InstructionClass::Links) {
            step.calls = step.special = true;
        } else if (flags & InstructionClass::Jumps) {
            step.special = true;
            const int64_t target = (int64_t(jump_target(vram + 4 * uint32_t(i), w)) - int64_t(vram)) / 4;
            if (op == 0x03) step.calls = true;
            else if (target >= 0 && target < int64_t(n)) step.target = int32_t(target), step.jump = true;
            else step.leaves = true;  // a tail call
            if (step.jump) sign_steps[size_t(target)].entered = true;
        } else if (flags & InstructionClass::Branches) {
            step.target = int32_t(offset_target);
            step.likely = likely;
            step.special = true;
            if (offset_target >= 0 && offset_target < int64_t(n)) sign_steps[size_t(offset_target)].entered = true;
            if (likely && i + 2 < n) sign_steps[i + 2].entered = true;
        }
        step.plain = !step.likely && !(i > 0 && sign_steps[i - 1].special);
        if (step.special && i + 1 < n) sign_steps[i + 1].plain = false;
        jal_count += op == 0x03;
        if ((flags & InstructionClass::BranchesByOffset) && int16_t(w & 0xFFFF) == -1) keeps_record = false;
        if (op == 0x02) {
            const uint32_t jump_to = jump_target(vram + 4 * uint32_t(i), w);
            // a tail call, or a jump to itself
            if (jump_to < vram || jump_to >= vram + 4 * n || jump_to == vram + 4 * uint32_t(i)) keeps_record = false;
        }
        const bool branches = flags & InstructionClass::Branches, links = flags & InstructionClass::Links;
        // Only a likely branch not taken skips its slot: any other runs its slot on both paths.
        if ((branches || links) && !entry.marks.leaving_slot && likely) entry.other = uint32_t(i) + 2;
        if (flags & (InstructionClass::Branches | InstructionClass::Links | InstructionClass::Jumps |
                     InstructionClass::LeavesAfterSlot)) {
            Entry& slot = entries[i + 1];
            if (branches) {
                const bool inside = offset_target >= 0 && offset_target < int64_t(n);
                if (inside) mark_label(uint32_t(offset_target));
                slot.other = inside ? uint32_t(offset_target) : call_entry;
                // beq of a register with itself (b) always branches: its slot goes on to the
                // target alone.
                if (inside && op == 0x04 && ((w >> 21) & 31) == ((w >> 16) & 31)) slot.falls_through = 0;
            } else if (links) {
                slot.other = call_entry;
            } else if (flags & InstructionClass::Jumps) {
                const int64_t target = (int64_t(jump_target(vram + 4 * uint32_t(i), w)) - int64_t(vram)) / 4;
                const bool inside = op == 0x02 && target >= 0 && target < int64_t(n);
                if (inside) mark_label(uint32_t(target));
                slot.other = inside ? uint32_t(target) : call_entry;
                slot.falls_through = op == 0x03 ? ~uint64_t{0} : 0;
            } else if (table >= 0 && i + 1 < n) {
                const TableJumps::Jump& jump = tables.jumps[size_t(table)];
                slot.marks.table = uint32_t(table);
                slot.falls_through = 0;
                for (uint32_t k = 0; k < jump.count; ++k) {
                    const uint32_t to = tables.targets[jump.first + k];
                    mark_label(to);
                    if (to <= i + 1) reads_back(to, uint32_t(i) + 1);
                    if (to > i) continue;
                    // A target at or before the jump: a loop's head.
                    loops = true;
                    extend_loop(to, int32_t(i) + 1);
                }
            } else {
                const bool jump = flags & InstructionClass::SlotJumps, returns = flags & InstructionClass::SlotReturns;
                slot.other = returns ? return_entry : call_entry;
                if (returns && i + 1 < n) return_slot_at[return_count++] = uint32_t(i) + 1;
                slot.falls_through = jump ? 0 : ~uint64_t{0};
                slot.marks.leaving_slot = true;
                if (jump && !returns && i + 1 < n) register_table_jump = true;
            }
        }
        // (a table's targets above may have a later reader, its delay slot)
        if (entry.other <= i) reads_back(entry.other, uint32_t(i));
        slot_reader();
        // Calls, for the joins after their delay slots below.
        if (flags & InstructionClass::CallsAfterSlot) call_at[call_count++] = uint32_t(i);

        const bool conditional = flags & InstructionClass::ConditionalBranch;
        branches_out = branches_out || (conditional && (offset_target < 0 || offset_target >= int64_t(n)));
        // Loops: a conditional branch back deepens the instructions from its target to itself;
        // a branch or a jump back makes its target a loop's head, reached from below with any
        // register the loop writes (its range up to the delay slot of its last branch back).
        int64_t target = -1;
        if (conditional) target = offset_target;
        if (op == 0x02) target = (int64_t(jump_target(vram + 4 * uint32_t(i), w)) - int64_t(vram)) / 4;
        if (target < 0 || target > int64_t(i)) continue;
        // A copy's return jumps back into the function's own words: no loop.
        if (i >= b.own_words && target < int64_t(b.own_words)) continue;
        loops = true;
        if (conditional) {
            // The branch's delay slot runs on every turn too. Past the end of the function's own
            // words or of a copy, the depth starts again.
            ++entries[size_t(target)].depth_change;
            if (i + 2 < region_end(i)) --entries[i + 2].depth_change;
        }
        const int32_t end = int32_t(std::min<int64_t>(int64_t(i) + 1, int64_t(n) - 1));
        extend_loop(uint32_t(target), end);
    }

    // Registers dead at the entry: every path writes them before anything reads them. In the
    // host view (of a function that calls out through the record, and so is never entered past
    // its reads) the exits and the calls out read the record, which holds every register not
    // read back after a call, and every branch target needs all of them (a join takes any
    // written register as changed); a call's delay slot that is also a branch target makes the
    // point after the call a join. A jump through a table lands on targets the words do not
    // show: the host view is then the plain answer.
    for (size_t k = 0; k < call_count; ++k) {
        const uint32_t call = call_at[k];
        if (call + 2 < n && entries[call + 1].marks.label) mark_label(call + 2);
    }
    for (const uint32_t k : b.labels) entries[k].add |= uint64_t{kAllGprs} << 32;
    // The least solutions: nothing live inside until a path shows it. Sweeps run from the end,
    // so a step reads its successors as this sweep left them, except the targets of branches
    // back: only a change at one of those needs another sweep, from the last instruction that
    // reads it (those past it read nothing that changed). With copies, the first sweep takes the
    // words in the order they are translated in, so that a copy's returns read the words after
    // its call as it left them, and the next one starts from the last instruction it read a step
    // of too early (which the last of the function's own words is, where it falls through to
    // the first copy).
    uint64_t* live = b.live.data();
    if (!b.copies.empty() && entries[b.own_words - 1].falls_through) first_top = std::max(first_top, b.own_words);
    // (most functions have no table's targets to look for: their sweeps are made without)
    auto sweep = [&](auto table_slots) {
        // The steps from `to` down to `from`; returns where the next sweep starts.
        auto sweep_down = [&](size_t from, size_t to) {
            size_t next = 0;
            for (size_t k = to; k-- > from;) {
                const Entry& e = entries[k];
                uint64_t out = (live[k + 1] & e.falls_through) | live[e.other];
                if (table_slots && e.marks.table != PlanBuffers::kNoTable) {
                    const TableJumps::Jump& jump = tables.jumps[e.marks.table];
                    for (uint32_t t = 0; t < jump.count; ++t) out |= live[tables.targets[jump.first + t]];
                }
                const uint64_t in = e.add | (out & e.keep);
                if (in != live[k]) {
                    live[k] = in;
                    next = std::max<size_t>(next, e.back_reader);
                }
            }
            return next;
        };
        size_t top = n;
        if (!b.copies.empty()) {
            size_t end = b.own_words;
            for (size_t c = b.copies.size(); c-- > 0;) {
                const PlanBuffers::CallCopy& copy = b.copies[c];
                sweep_down(size_t(copy.call) + 2, end);
                sweep_down(copy.start, copy.end);
                end = size_t(copy.call) + 2;
            }
            sweep_down(0, end);
            top = first_top;
        }
        while (top > 0) top = sweep_down(0, top);
    };
    if (tables.jumps.empty()) sweep(std::false_type{});
    else sweep(std::true_type{});
    planned.live.resize(n + 2);
    planned.host_live.resize(n + 2);
    const bool host_differs = !register_table_jump;
    uint32_t* const plain_live = planned.live.data();
    uint32_t* const host_live = planned.host_live.data();
    const unsigned host_shift = host_differs ? 32 : 0;
    // (four at a time: the low halves of four answers, and their high halves, each a 128-bit lane)
    size_t k = 0;
    for (; k + 4 <= n + 2; k += 4) {
        const __m128 first = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(live + k)));
        const __m128 second = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(live + k + 2)));
        const __m128 lows = _mm_shuffle_ps(first, second, _MM_SHUFFLE(2, 0, 2, 0));
        _mm_storeu_ps(reinterpret_cast<float*>(plain_live + k), lows);
        _mm_storeu_ps(reinterpret_cast<float*>(host_live + k),
                      host_differs ? _mm_shuffle_ps(first, second, _MM_SHUFFLE(3, 1, 3, 1)) : lows);
    }
    for (; k < n + 2; ++k) {
        plain_live[k] = uint32_t(live[k]);
        host_live[k] = uint32_t(live[k] >> host_shift);
    }
    if (liveness_only) return;

    // A comparison (slt, sltu, slti, sltiu) whose flag only a beq or bne against zero a few
    // instructions on reads, where neither the instructions in between nor the branch's delay
    // slot write the comparison's inputs: the branch compares the inputs itself (before the slot
    // or after it). In between may lie only plain integer arithmetic, loads and stores that
    // neither name the flag nor can trap or reach the host (nothing reads the record there), and
    // nothing else may be translated in between: no instruction of the run is a delay slot or
    // follows a call, and no other path reaches into it. The flag is dead at the slot (which may
    // write it, but then runs after the branch's comparison), so it is never formed.
    planned.branch_compares.assign(n, 0);
    constexpr uint32_t kHasSlot =
        InstructionClass::Branches | InstructionClass::Links | InstructionClass::Jumps | InstructionClass::LeavesAfterSlot;
    auto has_slot = [&](size_t k) { return (classes.classes[class_of(words[k])].flags & kHasSlot) != 0; };
    // Whether the words from `k` to `last` lie in one run of the translation: the function's own
    // words, or one copy.
    auto one_run = [&](size_t k, size_t last) { return last < region_end(k); };
    // A comparison's flag (its output) and the registers it reads.
    auto compare_flag = [](uint32_t w) { return w >> 26 == 0x00 ? (w >> 11) & 31 : (w >> 16) & 31; };
    auto compare_inputs = [](uint32_t w) {
        return (1u << ((w >> 21) & 31) | (w >> 26 == 0x00 ? 1u << ((w >> 16) & 31) : 0)) & ~1u;
    };
    // Whether the comparison at `k` writing `flag` may be left at all: its flag is a register,
    // and it is neither a delay slot nor the instruction after a call.
    auto may_leave = [&](size_t k, uint32_t flag) {
        return flag != 0 && !(k >= 1 && has_slot(k - 1)) && !(k >= 2 && has_slot(k - 2));
    };
    // Past the instructions after the comparison at `k` that may lie between it and its reader:
    // they leave its inputs and its flag alone and, when it is to be `alone`, compare nothing.
    auto run_end = [&](size_t k, uint32_t flag, uint32_t inputs, bool alone) {
        size_t j = k + 1;
        while (j < k + kMaxCompareDistance && j + 1 < n && !entries[j].marks.label && passes_compare(words[j]) &&
               !(alone && (classes.classes[class_of(words[j])].flags & InstructionClass::Compares)) &&
               !(entries[j].writes & (inputs | 1u << flag)) && !(entries[j].fields & 1u << flag))
            ++j;
        return j;
    };
    for (size_t c = 0; c < compare_count; ++c) {
        const uint32_t i = compare_at[c];
        if (i + 2 >= n) break;
        const uint32_t flag = compare_flag(words[i]), inputs = compare_inputs(words[i]);
        if (!may_leave(i, flag)) continue;
        // The branch: past the instructions in between.
        const size_t j = run_end(i, flag, inputs, false);
        if (j + 1 >= n) continue;
        const uint32_t branch = words[j], branch_op = branch >> 26;
        const uint32_t branch_rs = (branch >> 21) & 31, branch_rt = (branch >> 16) & 31;
        if (branch_op != 0x04 && branch_op != 0x05) continue;
        if (!((branch_rs == flag && branch_rt == 0) || (branch_rs == 0 && branch_rt == flag))) continue;
        const int64_t target = int64_t(j) + 1 + int16_t(branch & 0xFFFF);
        if (target < 0 || target >= int64_t(n) || has_slot(j + 1)) continue;
        if (entries[j].marks.label || entries[j + 1].marks.label || !one_run(i, j + 1)) continue;
        if ((entries[j + 1].writes & inputs) || (plain_live[j + 1] >> flag & 1)) continue;
        planned.branch_compares[i] = uint8_t(j - i);
    }
    // An sltu or sltiu whose flag only an addu or subu a few instructions on reads, as the carry
    // it adds to its other input or the borrow it takes from it (the word pairs of 64-bit sums
    // and differences): the sum makes the comparison, whose answer is then the host's carry
    // flag, and adds it with adc or takes it with sbb. The run between follows the rules above;
    // the flag is dead after the sum in both views unless the sum writes it. One comparison is
    // left at a time: no other comparison lies in the run, nor does the run start inside a run
    // left for a branch.
    size_t past_branch_runs = 0;
    for (size_t c = 0; c < compare_count; ++c) {
        const uint32_t i = compare_at[c];
        if (i + 2 >= n) break;
        const uint32_t w = words[i], op = w >> 26;
        if (planned.branch_compares[i]) {
            past_branch_runs = std::max<size_t>(past_branch_runs, i + planned.branch_compares[i] + 2);
            continue;
        }
        if (i < past_branch_runs || !(op == 0x0B || (op == 0x00 && (w & 0x3F) == 0x2B))) continue;
        const uint32_t flag = compare_flag(w), inputs = compare_inputs(w);
        if (!may_leave(i, flag)) continue;
        const size_t j = run_end(i, flag, inputs, true);
        if (j + 1 >= n || entries[j].marks.label || !one_run(i, j + 1)) continue;
        const uint32_t sum = words[j], funct = sum & 0x3F;
        const uint32_t rs = (sum >> 21) & 31, rt = (sum >> 16) & 31, rd = (sum >> 11) & 31;
        if (sum >> 26 != 0x00 || rd == 0) continue;
        const bool adds = funct == 0x21 && (rs == flag) != (rt == flag);
        const bool takes = funct == 0x23 && rt == flag && rs != flag;
        if (!adds && !takes) continue;
        if (rd != flag && ((plain_live[j + 1] | host_live[j + 1]) >> flag & 1)) continue;
        planned.branch_compares[i] = uint8_t(j - i) | kCarryCompare;
    }

    keeps_record = keeps_record && !(all_flags & InstructionClass::LeavesRecordExact);
    const bool reads_hi = all_flags & InstructionClass::ReadsHi, reads_lo = all_flags & InstructionClass::ReadsLo;
    // A function whose every call is to itself or to a short callee, and that otherwise never
    // makes the record exact, will be called short: so are its calls of itself.
    bool self_short = keeps_record && jal_count == callees.size();
    uint32_t callee_touched = 0;
    // What its short callees' returns leave it to write back: it writes those registers too.
    uint32_t callee_unwritten = 0;
    for (size_t callee : callees) {
        if (callee != self && callee < call_summaries.size() && call_summaries[callee].short_call) {
            callee_clobbers |= call_summaries[callee].clobbered;
            callee_touched |= call_summaries[callee].touched;
            callee_unwritten |= call_summaries[callee].unwritten_on_return;
        } else if (callee != self) {
            self_short = false;
        }
    }
    for (PlanBuffers::CallCopy& copy : b.copies)
        for (size_t k = copy.start; k < copy.end; ++k) copy.writes |= entries[k].writes;
    const bool calls = (all_flags & InstructionClass::Calls) || branches_out;
    const bool table_jumps = all_flags & InstructionClass::TableJump;
    bool muldiv = all_flags & InstructionClass::Muldiv;
    const bool host_calls = all_flags & InstructionClass::HostCall;
    // Products whose high half nothing reads are formed in rax and rcx alone (mfhi and mthi take
    // the scratch pair, so no such function reads hi).
    const bool wide_pool =
        !(all_flags & (InstructionClass::MuldivTakesScratch | InstructionClass::UsesScratchPair)) && !b.relocated;
    // Instructions inside loops weigh 8 times more per level, up to five levels; so do the
    // uses of hi and lo.
    uint32_t hilo_weight = 0;
    bool hilo_in_loop = false;
    // Weighs the entries from `from` to `to`, the first at `depth` but for its own change, and
    // returns the depth at the last.
    // (only a function that multiplies or divides has uses of hi and lo to weigh)
    auto weigh = [&](size_t from, size_t to, int32_t depth, auto with_hilo) {
        uint32_t scale = 1u << (3 * std::min(depth, 5));
        for (size_t i = from; i < to; ++i) {
            const Entry& e = entries[i];
            if (e.depth_change != 0) {
                depth += e.depth_change;
                scale = 1u << (3 * std::min(depth, 5));
            }
            // Most instructions name at most three registers: those are taken without a branch
            // (an absent one counts in weight[32], which nothing reads), any further ones by the
            // loop.
            uint32_t bits = e.fields & ~1u;
            weight[std::countr_zero(bits)] += scale;
            bits &= bits - 1;
            weight[std::countr_zero(bits)] += scale;
            bits &= bits - 1;
            weight[std::countr_zero(bits)] += scale;
            for (bits &= bits - 1; bits != 0; bits &= bits - 1) weight[std::countr_zero(bits)] += scale;
            if (with_hilo && e.marks.hilo) {
                hilo_weight += scale;
                if (depth > 0) hilo_in_loop = true;
            }
        }
        return depth;
    };
    // A copy weighs as the call it stands for, at the call's depth: the function's own words
    // first, with the depth at each call a copy stands for, then the copies.
    auto weigh_all = [&](auto with_hilo) {
        size_t from = 0;
        int32_t depth = 0;
        for (PlanBuffers::CallCopy& copy : b.copies) {
            depth = weigh(from, size_t(copy.call) + 1, depth, with_hilo);
            copy.depth = depth;
            from = size_t(copy.call) + 1;
        }
        weigh(from, b.own_words, depth, with_hilo);
        for (const PlanBuffers::CallCopy& copy : b.copies) weigh(copy.start, copy.end, copy.depth, with_hilo);
    };
    if (muldiv) weigh_all(std::true_type{});
    else weigh_all(std::false_type{});
    // (every field an instruction names it touches: only the control instructions touch more)
    touched |= named_registers;
    planned.touched = touched;
    // The registers named at all, heaviest first, ties in register order, as many as the widest
    // pool holds (an insertion sort of the few there are, by a key of the weight and the
    // register, that drops the lightest past the pool's size), then zero, never named: unnamed
    // registers are never kept.
    constexpr int kRanked = kWideCachePoolSize;
    int order[kRanked];
    int named = 0, ranked = 0;
    {
        uint64_t keys[kRanked];
        for (uint32_t bits = named_registers & ~1u; bits != 0; bits &= bits - 1) {
            const uint32_t r = uint32_t(std::countr_zero(bits));
            const uint64_t key = uint64_t{weight[r]} << 5 | (31 - r);
            ++named;
            if (ranked == kRanked && keys[kRanked - 1] > key) continue;
            int k = ranked < kRanked ? ranked++ : kRanked - 1;
            for (; k > 0 && keys[k - 1] < key; --k) keys[k] = keys[k - 1];
            keys[k] = key;
        }
        for (int k = 0; k < ranked; ++k) order[k] = 31 - int(keys[k] & 31);
    }
    std::fill(order + ranked, order + kRanked, 0);
    planned.cached = 0;
    // A function that calls takes its host registers from the far end of the pool, leaves from
    // the near end, and a caller first those its callees leave alone: a caller's kept registers
    // then outlive calls of small functions in place.
    // Without multiplies and divides, hi and lo need no host registers: r12 and r13 join the pool.
    // They also do where no loop uses hi and lo and the two GPRs those registers would keep are
    // used more: hi and lo then live in the body's frame. A half nothing uses (a division by a
    // constant reads only hi, a product often only lo) leaves its register to the pool.
    const x86::Gp* const pool = cache_pool(compiler->conv(), wide_pool);
    const int pool_size = cache_pool_size(wide_pool);
    const int with_hilo = pool_size - 2;
    const uint32_t displaced =
        named > with_hilo ? weight[order[with_hilo]] + (named > with_hilo + 1 ? weight[order[with_hilo + 1]] : 0) : 0;
    const bool hilo_in_frame = muldiv && !hilo_in_loop && hilo_weight < displaced;
    if (hilo_in_frame) muldiv = false;
    const uint32_t hilo_held = hilo_registers(muldiv, reads_hi, reads_lo);
    int slots[kWideCachePoolSize], clobbered_slots[kWideCachePoolSize];
    int slot_count = 0, clobbered_count = 0;
    for (int k = 0; k < pool_size; ++k) {
        const int slot = calls ? pool_size - 1 - k : k;
        const uint32_t host = 1u << pool[slot].id();
        if (hilo_held & host) continue;
        if (callee_clobbers & host) clobbered_slots[clobbered_count++] = slot;
        else slots[slot_count++] = slot;
    }
    for (int k = 0; k < clobbered_count; ++k) slots[slot_count++] = clobbered_slots[k];
    for (int k = 0; k < slot_count && weight[order[k]] > 0; ++k) {
        planned.cached |= 1u << order[k];
        planned.host[order[k]] = slots[k];
    }
    planned.written = planned.cached & (writes | callee_unwritten);

    // A loop's head may be reached from below with any register the loop writes. A loop that
    // calls or syncs the record: the way in writes back what the loop keeps unchanged, so that
    // no turn writes it back again. A jump through a table may land anywhere: then every label
    // takes every written register as changed.
    // A return in the middle of a loop's range (the function's exit placed there) is no part of
    // its turns: the instructions from which every path returns at once write nothing the loop
    // carries. This is a forecast: a jump back makes its registers as the head takes them,
    // whatever the loop did.
    // (loop_writes, loop_call_writes and loop_syncs are read only at loop heads: the others keep
    // whatever they held, and a function without loops leaves them all as they are)
    planned.loop_heads.assign(n, 0);
    planned.table_jumps = table_jumps;
    if (loops) {
        planned.loop_writes.resize(n);
        planned.loop_call_writes.resize(n);
        planned.loop_syncs.resize(n);
        // Each return's slot, and the instructions before it that go on to it alone, write
        // nothing a loop carries (and nothing reads what the entries write past this point).
        for (size_t r = 0; r < return_count; ++r) {
            const uint32_t slot = return_slot_at[r];
            entries[slot].writes = 0;
            for (size_t k = slot; k-- > 0 && entries[k].other == no_entry && entries[k].falls_through;)
                entries[k].writes = 0;
        }
        for (const uint32_t head : b.loop_heads) {
            const int32_t end = entries[head].loop_end;
            planned.loop_heads[head] = 1;
            uint32_t loop_writes = 0;
            for (size_t k = head; k <= size_t(end); ++k) loop_writes |= entries[k].writes;
            // The copies standing for the calls inside the loop run in it too; a short call
            // leaves what its callee writes unwritten back (one of itself, what it writes).
            for (const PlanBuffers::CallCopy& copy : b.copies)
                if (copy.call >= head && copy.call <= size_t(end)) loop_writes |= copy.writes;
            uint32_t call_writes = 0;
            for (size_t k = 0; k < b.callee_sites.size() && k < callees.size(); ++k) {
                if (b.callee_sites[k] < head || b.callee_sites[k] > uint32_t(end)) continue;
                const size_t callee = callees[k];
                if (callee == self) call_writes |= writes | callee_unwritten;
                else if (callee < call_summaries.size() && call_summaries[callee].short_call)
                    call_writes |= call_summaries[callee].unwritten_on_return;
            }
            planned.loop_writes[head] = loop_writes;
            planned.loop_call_writes[head] = call_writes;
            // (the first one that calls or syncs the record from its head on lies inside it)
            const uint32_t* sync = std::lower_bound(sync_at, sync_at + sync_count, head);
            planned.loop_syncs[head] = sync != sync_at + sync_count && *sync <= uint32_t(end);
        }
        // Every label inside a loop that calls or syncs takes unwritten back only what that loop
        // writes (the innermost such loop, where they nest or overlap): the paths into it write
        // back the rest, as the way in at its head does, so that no turn writes it back again.
        b.sorted_heads.clear();
        for (const uint32_t head : b.loop_heads)
            if (planned.loop_syncs[head]) b.sorted_heads.push_back(head);
        if (!b.sorted_heads.empty()) {
            std::sort(b.sorted_heads.begin(), b.sorted_heads.end(), [&](uint32_t x, uint32_t y) {
                return entries[x].loop_end - int32_t(x) > entries[y].loop_end - int32_t(y);
            });
            planned.dirty_allowed.assign(n, ~0u);
            for (const uint32_t head : b.sorted_heads)
                std::fill(planned.dirty_allowed.begin() + head, planned.dirty_allowed.begin() + entries[head].loop_end + 1,
                          planned.loop_writes[head] | planned.loop_call_writes[head]);
        }
    }
    if (b.sorted_heads.empty() || !loops) planned.dirty_allowed.clear();
    planned.vram = vram;
    planned.unread = planned.cached & ~planned.live[0];
    // The full entry saves what the body can change: everything once it may call out.
    planned.saved = ~0u;
    if (!calls) {
        planned.saved = 1u << x86::rbx.id() | 1u << x86::rbp.id();
        planned.saved |= hilo_held;
        for (uint32_t bits = planned.cached & ~1u; bits != 0; bits &= bits - 1) {
            const x86::Gp host = pool[planned.host[std::countr_zero(bits)]];
            if (kept_by_callees(host, compiler->conv())) planned.saved |= 1u << host.id();
        }
    }
    planned.frameless = !calls && !host_calls && !hilo_in_frame;
    planned.self_short = self_short && std::find(callees.begin(), callees.end(), self) != callees.end();
    planned.self_entry_reads = ~0u;
    if (planned.self_short) {
        // The liveness again, with returns reading nothing.
        std::fill(live, live + n, 0);
        live[return_entry] = 0;
        if (tables.jumps.empty()) sweep(std::false_type{});
        else sweep(std::true_type{});
        planned.self_entry_reads = uint32_t(live[0]);
    }
    // One short enough to be copied into its callers in the block is seldom called short, and
    // as often as any through a register or from the host: only a longer one, or one calling
    // itself, leaves its callers what it writes.
    planned.short_callee = self_short && (b.own_words > kCallCopyWords || planned.self_short);
    planned.self_touched = planned.touched | callee_touched;
    planned.self_clobbered = callee_clobbers;
    planned.muldiv = muldiv;
    planned.reads_hi = reads_hi;
    planned.reads_lo = reads_lo;
    planned.hilo_in_frame = hilo_in_frame;
    planned.wide_pool = wide_pool;
    // Calls that keep sp a word, where the site of each call of the block is known.
    const bool sites_known = b.callee_sites.size() == callees.size();
    auto keeps_sp = [&](size_t callee) { return callee < call_summaries.size() && call_summaries[callee].keeps_sp; };
    bool may_keep = keeps_record && !branches_out && jal_count == callees.size() && sites_known;
    for (size_t k = 0; may_keep && k < callees.size(); ++k) may_keep = callees[k] == self || keeps_sp(callees[k]);
    may_keep = may_keep && !inputs.entry_func_hooks.count(self) && !inputs.return_func_hooks.count(self);
    const BlockCalls block_calls{callees.data(), b.callee_sites.data(), sites_known ? callees.size() : 0, self, may_keep};
    auto words_after = [&](size_t callee) {
        return callee < call_summaries.size() ? call_summaries[callee].words_on_return : 0u;
    };
    planned.keeps_sp = sign_extended_registers(n, tables, block_calls, keeps_sp, words_after, all_paths, sp_unknown == 0,
                                               planned.sext, b.sign_steps, b.sign_pending, planned.words_on_return);
    // The calls whose answer took what their callee's returns leave, and that callee.
    planned.word_calls.clear();
    for (size_t k = 0; k < block_calls.count; ++k) {
        const uint32_t site = b.callee_sites[k];
        if (site < n && b.sign_steps[site].after_call != 0 && !(planned.sext[site] & kUnreached))
            planned.word_calls.push_back({site, uint32_t(callees[k])});
    }
    plan_pending = true;
}

void LiveGenerator::emit_function_start(const std::string& name, size_t func_index) {
    function_name = name;
    dirty = low_word_only = 0;
    pending_fpr_mask = 0;
    deferred_compare.clear();
    forget_xmm_copies();
    instruction_index = SIZE_MAX;
    translating = SIZE_MAX;
    branch_pending = branch_fused = jump_pending = false;
    returned_yet = false;
    xmm0_on_return = {};
    slot_stores.clear();
    current_function = func_index;
    // The plan made for this function, if any (the buffers it replaces serve the next plan).
    // Without a plan nothing says which registers the function names.
    joins_tracked = plan_pending;
    needs_exact_record = !plan_pending;
    if (plan_pending) {
        now.take(planned);
        plan_pending = false;
    } else {
        now = FunctionPlan{};
    }
    cached_mask = now.cached;
    written_mask = now.written;
    const x86::Gp* const pool = cache_pool(compiler->conv(), now.wide_pool);
    // rdx and r11: scratch, or kept registers.
    uint32_t clobbered = kScratchPair;
    for (uint32_t bits = cached_mask; bits != 0; bits &= bits - 1) {
        const int r = std::countr_zero(bits);
        cache_regs[r] = pool[now.host[r]];
        if (r != 0) clobbered |= 1u << cache_regs[r].id();
    }
    touched_now = now.touched;
    frameless = now.frameless;
    reset_labels(now.loop_heads.size());
    if (now.copies.empty()) copy_entry_jumps.clear();
    else copy_entry_jumps.assign(now.copies.size(), AfterCallJump{});
    const auto entry_hook = inputs.entry_func_hooks.find(func_index);
    const bool entry_hooked = entry_hook != inputs.entry_func_hooks.end();
    const bool hooked = entry_hooked || inputs.return_func_hooks.count(func_index);
    if (hooked) {
        frameless = false;
        now.self_short = false;
        now.keeps_sp = false;
        now.words_on_return = 0;
    }
    // The entry hook reads the record the caller left.
    if (entry_hooked) needs_exact_record = true;
    clobbered_now = clobbered | hilo_hosts();
    if (func_index >= func_labels.size()) {
        fail();
        return;
    }
    auto& a = compiler->as();
    if (!func_labels[func_index].isValid()) func_labels[func_index] = compiler->new_label();
    if (!body_labels[func_index].isValid()) body_labels[func_index] = compiler->new_label();
    compiler->align_code();
    compiler->bind(func_labels[func_index]);
    compiler->enter_block(kMemBase, kCtx, body_labels[func_index], now.saved, !frameless, kMemBaseOffset);
    entry_reads_now = cached_mask & ~now.unread;
    // A function that will be called short leaves what it writes in host registers for the
    // caller, which writes it back only where it must. A hook reads and may change the record
    // on the way out, so a hooked function leaves it exact.
    unwritten_on_return_now = hooked || !now.short_callee ? 0 : written_mask;
    if (unwritten_on_return_now & ~1u) {
        // Every other way in (from the host, a call that needs the whole record, a jump through
        // a register) comes here and gets the record exact: the body runs a call deeper, 8
        // bytes further down so that its own calls stay aligned, and its registers are written
        // back once it returns.
        const asmjit::Label body = compiler->new_label();
        jit::FixedForms(*compiler).sub(x86::rsp, 8);
        a.call(body);
        jit::FixedForms(*compiler).add(x86::rsp, 8);
        emit_write_back(unwritten_on_return_now);
        jit::FixedForms(*compiler).ret();
        compiler->bind(body);
    }
    if (entry_hooked) {
        // The hook reads and may change the record before the function reads it.
        if (!frameless) compiler->enter_body();
        call_hook(entry_hook->second);
        reload(entry_reads_now);
        return;
    }
    // A short call from the block sets these registers itself and enters past their reads.
    reload(entry_reads_now);
    register_labels[func_index] = compiler->new_label();
    compiler->bind(register_labels[func_index]);
    // Its calls of itself write back none of the registers it keeps: whatever it writes may be
    // unwritten back on entry, and every return hands it on (written back, or left to the
    // caller).
    if (now.self_short) dirty = written_mask;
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

uint32_t LiveGenerator::live_after_call(bool through_record) const {
    const std::vector<uint32_t>& live = through_record ? now.host_live : now.live;
    const size_t after = instruction_index + 2;
    return instruction_index < live.size() && after < live.size() ? live[after] : ~0u;
}

uint32_t LiveGenerator::read_back_after_call() const {
    return cached_mask & (live_after_call(true) | (unwritten_on_return_now & live_after_call()));
}

void LiveGenerator::settle_words(uint32_t mask) {
    jit::FixedForms f(*compiler);
    for (uint32_t bits = mask & ~1u; bits != 0; bits &= bits - 1) {
        const int r = std::countr_zero(bits);
        f.sign_extend_word(cache_regs[r], cache_regs[r]);
    }
    low_word_only &= ~mask;
}

void LiveGenerator::write_back_words(uint32_t mask) {
    settle(mask);
    jit::FixedForms f(*compiler);
    for (uint32_t bits = mask & ~1u; bits != 0; bits &= bits - 1) {
        const int r = std::countr_zero(bits);
        f.store(kCtx, r * 8, cache_regs[r]);
    }
}

void LiveGenerator::forget_xmm_copies() {
    for (XmmCopy& copy : xmm_copies) copy = {};
    stored_xmm0.disp = -1;
}

void LiveGenerator::forget_fpr_slot(int32_t disp) {
    if (disp == stored_xmm0.disp) stored_xmm0.disp = -1;
    for (XmmCopy& copy : xmm_copies)
        if (copy.disp == disp) copy = {};
}

void LiveGenerator::fpr_stored(size_t start, int32_t disp, uint32_t size, bool from_rax) {
    const size_t end = compiler->as().offset();
    last_fpr_store = {start, end, compiler->binds(), disp, size, from_rax};
    const uint32_t slot = fpr_slot_at(disp);
    if (slot < 32 && disp % 8 == 0 && end > start && end - start <= 15) {
        pending_fpr_stores[slot] = {uint32_t(start), uint8_t(end - start), uint8_t(size)};
        pending_fpr_mask |= 1u << slot;
    }
}

void LiveGenerator::fpr_store_replacing(const Location& loc, uint32_t size) {
    const uint32_t slot = fpr_slot_at(loc.disp);
    if (loc.kind != Location::Kind::Slot || slot >= 32 || loc.disp % 8 != 0 || !(pending_fpr_mask >> slot & 1))
        return;
    pending_fpr_mask &= ~(1u << slot);
    const PendingFprStore& earlier = pending_fpr_stores[slot];
    if (earlier.size <= size && earlier.start + earlier.length <= compiler->as().offset())
        compiler->as().overwrite_with_nops(earlier.start, earlier.length);
}

bool LiveGenerator::replaces_last_fpr_store(const Location& out, uint32_t size) const {
    const FprStore& last = last_fpr_store;
    return last.end == compiler->as().offset() && last.binds == compiler->binds() && out.kind == Location::Kind::Slot &&
           last.disp == out.disp && last.size <= size;
}

bool LiveGenerator::reads_last_fpr_store(const Location& in, uint32_t size) const {
    // Anything but a slot (an odd register's word) may read those bytes.
    if (in.kind != Location::Kind::Slot) return true;
    const FprStore& last = last_fpr_store;
    return in.disp < last.disp + int32_t(last.size) && last.disp < in.disp + int32_t(size);
}

int LiveGenerator::xmm_copy_of(const Location& loc, uint32_t size) {
    drop_old_xmm_copies();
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
    // (whatever is called next may read any slot: the stores pending stay)
    pending_fpr_mask = 0;
    settle();
    emit_write_back(dirty);
    dirty = 0;
}

void LiveGenerator::reload(uint32_t mask) {
    low_word_only &= ~mask;
    jit::FixedForms f(*compiler);
    for (uint32_t bits = mask & ~1u; bits != 0; bits &= bits - 1) {
        const int r = std::countr_zero(bits);
        f.load(cache_regs[r], kCtx, r * 8);
    }
    dirty = 0;
}

inline void LiveGenerator::reset_labels(size_t instruction_count) {
    if (++label_generation == 0) {
        // The count wrapped: no state may keep a generation to come.
        std::fill(instruction_labels.begin(), instruction_labels.end(), LabelState{});
        label_generation = 1;
    }
    if (instruction_labels.size() < instruction_count) instruction_labels.resize(instruction_count);
    instruction_label_count = instruction_count;
    // A function jumping through a table keeps the plain joins.
    tracked_label_count = joins_tracked && !now.table_jumps ? instruction_count : 0;
    after_call_labels.clear();
    skip_slot_labels.clear();
    other_labels.clear();
    after_call_jumps.clear();
    forward_jump_states.clear();
    unbound_jumps = 0;
}

inline LiveGenerator::LabelState* LiveGenerator::find_label(FunctionLabel label) {
    const size_t index = instruction_label_index(label, instruction_label_count);
    if (index == SIZE_MAX) [[unlikely]]
        return find_other_label(label);
    LabelState& state = instruction_labels[index];
    if (state.generation != label_generation) {
        state = LabelState{};
        state.generation = label_generation;
    }
    return &state;
}

LiveGenerator::LabelState* LiveGenerator::find_other_label(FunctionLabel label) {
    switch (label.kind) {
    case FunctionLabel::Kind::AfterCall:
        return label.value < after_call_labels.size() ? &after_call_labels[label.value] : nullptr;
    case FunctionLabel::Kind::SkipSlot:
        return label.value < skip_slot_labels.size() ? &skip_slot_labels[label.value] : nullptr;
    case FunctionLabel::Kind::Instruction: break;
    }
    for (auto& [other, state] : other_labels)
        if (other == label) return &state;
    return nullptr;
}

inline LiveGenerator::LabelState& LiveGenerator::label_state(FunctionLabel label) {
    if (LabelState* state = find_label(label)) [[likely]]
        return *state;
    return new_label_state(label);
}

LiveGenerator::LabelState& LiveGenerator::new_label_state(FunctionLabel label) {
    switch (label.kind) {
    case FunctionLabel::Kind::AfterCall:
        after_call_labels.resize(size_t{label.value} + 1);
        return after_call_labels.back();
    case FunctionLabel::Kind::SkipSlot:
        skip_slot_labels.resize(size_t{label.value} + 1);
        return skip_slot_labels.back();
    case FunctionLabel::Kind::Instruction: break;
    }
    return other_labels.emplace_back(label, LabelState{}).second;
}

inline uint32_t LiveGenerator::low_words_allowed(const LabelState* state, size_t index) const {
    if (state && state->bound) return state->low_at_bind;
    if (index == SIZE_MAX || index >= now.sext.size()) return 0;
    // Words known to be sign-extended there, and registers whose value nothing reads from there.
    const uint32_t dead = index < now.live.size() ? ~now.live[index] : 0;
    return cached_mask & (static_cast<uint32_t>(now.sext[index]) | dead);
}

// A label of the translation: unwritten back here are the registers so on the jumps already
// made to it and on the path falling into it, and at a loop's head those the loop writes; the
// path falling into a loop's head writes back the rest first, once, and a jump back writes
// back whatever else it has before it jumps. Kept registers known to hold sign-extended words
// here may come without their sign extension (from the jumps made to it, the path falling in,
// and at a loop's head from the loop). A loop that calls is no exception: its turns that make
// no call are the more frequent in code like a recursion unrolled into loops, and a call
// settles only what it exchanges.
inline void LiveGenerator::bind_label(const asmjit::Label& label, size_t index, LabelState& state) {
    const bool falls_in = unreachable_at_binds != compiler->binds();
    state.dirty_known = true;
    if (index == SIZE_MAX) {
        // Every jump here settled everything.
        if (falls_in) settle();
        low_word_only = 0;
        compiler->bind(label);
        dirty = written_mask;
        state.dirty_at_bind = written_mask;
        state.low_at_bind = 0;
        return;
    }
    const uint32_t allowed = low_words_allowed(&state, index);
    if (falls_in) settle(low_word_only & ~allowed);
    uint32_t low = (falls_in ? low_word_only : 0) | state.forward_low;
    if (now.loop_heads[index]) low |= now.loop_writes[index];
    low &= allowed;
    uint32_t at_label = state.forward_dirty;
    // Inside a loop that syncs, the path falling in writes back what that loop keeps unchanged.
    const uint32_t kept = index < now.dirty_allowed.size() ? now.dirty_allowed[index] : ~0u;
    if (now.loop_heads[index]) {
        at_label |= (now.loop_writes[index] | now.loop_call_writes[index]) & written_mask & kept;
        if (falls_in && now.loop_syncs[index]) emit_write_back(dirty & ~at_label);
        else if (falls_in) {
            emit_write_back(dirty & ~kept);
            at_label |= dirty & kept;
        }
    } else if (falls_in) {
        emit_write_back(dirty & ~kept);
        at_label |= dirty & kept;
    }
    compiler->bind(label);
    dirty = at_label & cached_mask;
    state.dirty_at_bind = dirty;
    low_word_only = low;
    state.low_at_bind = low;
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
    emit_write_back(dirty & ~unwritten_on_return_now);
    dirty = 0;
    if (frameless) compiler->as().ret();
    else compiler->leave_body();
    unreachable_at_binds = compiler->binds();
}

void LiveGenerator::emit_function_end() {
    flush_jumps();
    if (unbound_jumps != 0) fail("a branch goes to a place that is not an instruction of the function");
    if (deferred_compare.op) fail(kLostCompare);
    deferred_compare.clear();
    for (auto& table : pending_jump_tables) {
        ResolvedJumpTable resolved;
        bool complete = true;
        for (uint32_t target : table.targets) {
            const LabelState* state = find_label(FunctionLabel::instruction(target));
            if (!state || !state->bound) {
                complete = false;
                break;
            }
            resolved.labels.push_back(state->label);
        }
        if (!complete) {
            fail("a jump table entry is not an instruction of the function");
            continue;
        }
        resolved.array = std::move(table.array);
        resolved_jump_tables.push_back(std::move(resolved));
    }
    pending_jump_tables.clear();
    open_branch.reset();
    // Its calls of itself were made short: it must be so.
    if (now.self_short && needs_exact_record) fail("a function calling itself made the record exact after all");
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
        summary.unwritten_on_return = unwritten_on_return_now;
        summary.kept = cached_mask;
        summary.xmm0_on_return = returned_yet ? xmm0_on_return : XmmCopy{};
        summary.keeps_sp = now.keeps_sp && !errored;
        summary.words_on_return = errored ? 0 : now.words_on_return;
        for (uint32_t bits = cached_mask & ~1u; bits != 0; bits &= bits - 1) {
            const int r = std::countr_zero(bits);
            summary.host_of[r] = static_cast<int8_t>(cache_regs[r].id());
        }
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
    pass_rdram(*compiler, abi.args[0]);
    a.mov(abi.args[1], kCtx);
    a.mov(abi.args[2], uint64_t{slot});
    compiler->call_absolute(reinterpret_cast<const void*>(inputs.run_hook));
}

void LiveGenerator::call_guest(const x86::Gp& target) {
    const auto& abi = compiler->abi();
    auto& a = compiler->as();
    pass_rdram(*compiler, abi.args[0]);
    a.mov(abi.args[1], kCtx);
    a.call(target);
}

// Calls the function at the guest address in eax (the record already exact). With a function
// map counter, the site keeps its last targets while the counter stays the same, and enters a
// function of this block at its body.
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
    const asmjit::Label miss = compiler->new_label(), found = compiler->new_label(), foreign = compiler->new_label(),
                        after = compiler->new_label();
    using Way = TargetCacheCell::Way;
    // rcx: the target's way (32 bytes each, from the start of the cell).
    a.imul(x86::ecx, x86::eax, TargetCacheCell::kWayHash);
    a.shr(x86::ecx, TargetCacheCell::kWayShift);
    a.shl(x86::ecx, 5);
    a.mov(x86::rdx, reinterpret_cast<uint64_t>(cell.get()));
    a.add(x86::rcx, x86::rdx);
    a.cmp(x86::eax, x86::dword_ptr(x86::rcx, offsetof(Way, vram)));
    a.jne(miss);
    a.mov(x86::rdx, reinterpret_cast<uint64_t>(inputs.function_map_generation));
    a.mov(x86::edx, x86::dword_ptr(x86::rdx));
    a.cmp(x86::edx, x86::dword_ptr(x86::rcx, offsetof(Way, generation)));
    a.jne(miss);
    compiler->bind(found);
    a.mov(x86::rax, x86::qword_ptr(x86::rcx, offsetof(Way, body)));
    a.test(x86::rax, x86::rax);
    a.jz(foreign);
    // A body may change r12 and r13, which a full entry keeps: hi and lo wait on the stack while
    // they are still needed.
    const uint32_t keep_hi_lo = live_after_call() & 1 ? hilo_hosts() : 0;
    push_hilo(keep_hi_lo);
    a.call(x86::rax);
    pop_hilo(keep_hi_lo);
    a.jmp(after);
    compiler->bind(miss);
    a.mov(abi.args[1].r32(), x86::eax);
    a.mov(abi.args[0], reinterpret_cast<uint64_t>(cell.get()));
    compiler->call_absolute(reinterpret_cast<const void*>(&refill_target_cache));
    a.mov(x86::rcx, x86::rax);
    a.jmp(found);
    compiler->bind(foreign);
    a.mov(x86::rax, x86::qword_ptr(x86::rcx, offsetof(Way, func)));
    call_guest(x86::rax);
    compiler->bind(after);
    target_caches.push_back(std::move(cell));
}

uint32_t LiveGenerator::hilo_hosts() const { return hilo_registers(now.muldiv, now.reads_hi, now.reads_lo); }

void LiveGenerator::push_hilo(uint32_t hosts) {
    auto& a = compiler->as();
    if (hosts >> kHi.id() & 1) a.push(kHi);
    if (hosts >> kLo.id() & 1) a.push(kLo);
    if (std::popcount(hosts) == 1) a.sub(x86::rsp, 8);
}

void LiveGenerator::pop_hilo(uint32_t hosts) {
    auto& a = compiler->as();
    if (std::popcount(hosts) == 1) a.add(x86::rsp, 8);
    if (hosts >> kLo.id() & 1) a.pop(kLo);
    if (hosts >> kHi.id() & 1) a.pop(kHi);
}

bool LiveGenerator::sp_kept_across_call() const {
    return instruction_index < now.sext.size() && (now.sext[instruction_index] & (kKeepsSpHere | kUnreached)) == kKeepsSpHere;
}

namespace {
const char* const kSpCallRefused = "a call the plan took to keep sp a word may reach a function that does not";
const char* const kWordCallRefused = "a call the plan took to return words may reach another function";
}  // namespace

const char* LiveGenerator::call_refusal(size_t function_index) const {
    const bool block_call = function_index != kNotInBlock;
    if (sp_kept_across_call() &&
        !(block_call && (function_index == current_function ? now.keeps_sp : call_summaries[function_index].keeps_sp)))
        return kSpCallRefused;
    for (const FunctionPlan::WordCall& call : now.word_calls)
        if (call.site == instruction_index) return call.callee == function_index ? nullptr : kWordCallRefused;
    return nullptr;
}

void LiveGenerator::emit_function_call_lookup(uint32_t addr) {
    flush_jumps();
    if (!inputs.get_function) return fail();
    if (const char* refusal = call_refusal(kNotInBlock)) return fail(refusal);
    sync();
    compiler->as().mov(x86::eax, addr);
    call_by_vram();
    reload(read_back_after_call());
}

void LiveGenerator::emit_function_call_by_register(int reg) {
    flush_jumps();
    if (!inputs.get_function || reg < 0 || reg >= 32) return fail();
    if (const char* refusal = call_refusal(kNotInBlock)) return fail(refusal);
    auto& a = compiler->as();
    sync();
    // The target's low word: from its kept register, not from the store just made of it.
    if (reg == 0) a.xor_(x86::eax, x86::eax);
    else if (cached_mask >> reg & 1) a.mov(x86::eax, cache_regs[reg].r32());
    else a.mov(x86::eax, x86::dword_ptr(kCtx, reg * 8));
    call_by_vram();
    reload(read_back_after_call());
}

void LiveGenerator::emit_function_call_reference_symbol(const Context&, uint16_t section_index, size_t symbol_index,
                                                        uint32_t target_section_offset) {
    flush_jumps();
    if (const char* refusal = call_refusal(kNotInBlock)) return fail(refusal);
    const auto& abi = compiler->abi();
    auto& a = compiler->as();
    sync();
    pass_rdram(*compiler, abi.args[0]);
    a.mov(abi.args[1], kCtx);
    const size_t site = compiler->call_rewritable();
    if (section_index == SectionImport) import_calls.emplace(symbol_index, site);
    else reference_symbol_calls.push_back({section_index, target_section_offset, site});
    reload(read_back_after_call());
}

// The function being generated as its own callee: kept registers in its own host registers,
// entered past the reads of its entry.
LiveGenerator::CallSummary LiveGenerator::own_summary() const {
    CallSummary self;
    self.short_call = true;
    self.touched = now.self_touched;
    self.clobbered = clobbered_now | now.self_clobbered;
    self.entry_reads = entry_reads_now;
    // A caller's registers unwritten back are among those the function writes (so on entry, and
    // after the calls it makes), which its returns hand on.
    self.written_first = cached_mask;
    self.unwritten_on_return = unwritten_on_return_now;
    self.kept = cached_mask;
    for (int r = 1; r < 32; ++r)
        if (cached_mask >> r & 1) self.host_of[r] = static_cast<int8_t>(cache_regs[r].id());
    return self;
}

// A function of this block: entered past its full entry, the roles already set. A function
// already generated that needs no exact record gets only the kept registers it touches and
// those whose host registers it changes; the rest stay where they are, dirty or not.
void LiveGenerator::emit_function_call(const Context&, size_t function_index) {
    flush_jumps();
    if (function_index >= func_labels.size()) return fail();
    if (const char* refusal = call_refusal(function_index)) return fail(refusal);
    if (!func_labels[function_index].isValid()) func_labels[function_index] = compiler->new_label();
    if (!body_labels[function_index].isValid()) body_labels[function_index] = compiler->new_label();
    const CallSummary callee = function_index != current_function ? call_summaries[function_index]
                               : now.self_short                      ? own_summary()
                                                                     : CallSummary{};
    forget_xmm_copies();
    // A callee of the block may keep its own registers in r12 and r13: hi and lo wait on the
    // stack while they are still needed after the call.
    const uint32_t hi_lo_hosts = hilo_hosts();
    const uint32_t keep_hi_lo =
        (live_after_call() & 1) && (!callee.short_call || (callee.clobbered & hi_lo_hosts)) ? hi_lo_hosts : 0;
    auto& a = compiler->as();
    push_hilo(keep_hi_lo);
    auto restore_hi_lo = [&] { pop_hilo(keep_hi_lo); };
    if (!callee.short_call) {
        sync();
        a.call(body_labels[function_index]);
        internal_calls.emplace_back(function_index, func_labels[function_index]);
        reload(read_back_after_call());
        restore_hi_lo();
        return;
    }
    uint32_t exchanged = callee.touched;
    for (int r = 1; r < 32; ++r)
        if ((cached_mask >> r & 1) && (callee.clobbered >> cache_regs[r].id() & 1)) exchanged |= 1u << r;
    exchanged &= cached_mask;
    // What the callee never sees stays as it is, words without their sign extension too; so do
    // words a call of itself neither reads nor hands back to a reader.
    settle(function_index == current_function ? exchanged & (live_after_call() | now.self_entry_reads) : exchanged);
    emit_write_back(dirty & exchanged & ~callee.written_first);
    // Host registers of this function: the caller's side of the moves.
    int8_t own[32] = {}, from_record[32];
    for (int r = 1; r < 32; ++r) {
        if (cached_mask >> r & 1) own[r] = static_cast<int8_t>(cache_regs[r].id());
        from_record[r] = -1;
        if (!(cached_mask >> r & 1)) own[r] = -1;
    }
    // Every caller register the callee's host registers hold is exchanged, so in the record.
    if (callee.entry_reads) move_registers(callee.entry_reads, callee.host_of, own);
    compiler->as().call(register_labels[function_index]);
    internal_calls.emplace_back(function_index, func_labels[function_index]);
    const uint32_t still_dirty = dirty & ~exchanged;
    // What the callee left unwritten back is only in its host registers: the registers this
    // function keeps take it over, the others go to the record before anything is moved.
    const uint32_t unwritten = callee.unwritten_on_return & callee.kept & ~1u;
    {
        jit::FixedForms f(*compiler);
        for (uint32_t bits = unwritten & ~cached_mask; bits != 0; bits &= bits - 1) {
            const int r = std::countr_zero(bits);
            f.store(kCtx, r * 8, x86::gpq(static_cast<uint32_t>(callee.host_of[r])));
        }
    }
    // What the callee keeps comes from its host registers, the rest from the record.
    int8_t results_from[32];
    for (int r = 0; r < 32; ++r) results_from[r] = callee.kept >> r & 1 ? callee.host_of[r] : from_record[r];
    // Registers dead after the call stay where the callee left them: in the record.
    move_registers((exchanged & live_after_call()) | (unwritten & cached_mask), own, results_from, unwritten == 0);
    restore_hi_lo();
    low_word_only &= ~exchanged;
    dirty = still_dirty | (unwritten & cached_mask);
    // A floating-point result the callee left in xmm0 (and in its slot) is used from there.
    if (callee.xmm0_on_return.disp >= 0)
        stored_xmm0 = {callee.xmm0_on_return.disp, callee.xmm0_on_return.size, 0, compiler->binds()};
    touched_now |= callee.touched;
    clobbered_now |= callee.clobbered;
}

// Every host register written holds nothing needed afterwards but the values moved: a move
// whose source another move must overwrite first reads the record instead where the record
// holds every value moved, else rcx, which takes that source first.
void LiveGenerator::move_registers(uint32_t mask, const int8_t* to, const int8_t* from, bool record_exact) {
    jit::FixedForms f(*compiler);
    struct Move {
        int gpr, to, from;
    };
    Move moves[32];
    int count = 0;
    for (uint32_t bits = mask & ~1u; bits != 0; bits &= bits - 1) {
        const int r = std::countr_zero(bits);
        if (from[r] != to[r]) moves[count++] = {r, to[r], from[r]};
    }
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
            // A cycle: one move reads the record or rcx instead, which frees its source.
            if (record_exact) {
                moves[0].from = -1;
            } else {
                f.move(x86::rcx, gp(moves[0].from));
                moves[0].from = x86::rcx.id();
            }
            continue;
        }
        const Move m = moves[pick];
        if (m.from < 0) f.load(gp(m.to), kCtx, m.gpr * 8);
        else f.move(gp(m.to), gp(m.from));
        moves[pick] = moves[--count];
    }
}

void LiveGenerator::emit_named_function_call(const std::string&) {
    fail("it calls a place inside the code where no function starts");
}

void LiveGenerator::emit_goto(FunctionLabel target) {
    auto& a = compiler->as();
    // Words the target takes without their sign extension stay so (a settling move between a
    // branch's comparison and its jump leaves the flags alone).
    LabelState& label = label_state(target);
    const size_t index = tracked_index(target);
    if (low_word_only) settle(low_word_only & ~low_words_allowed(&label, index));
    const bool after_call = target.kind == FunctionLabel::Kind::AfterCall;
    if (label.bound) {
        // The point after a call may have been bound with the state of its one jump.
        if (after_call) return fail();
        // Back to a label: what it takes as unwritten back is all that may be.
        const uint32_t unwritten = dirty & ~(label.dirty_known ? label.dirty_at_bind : written_mask);
        if (branch_pending && unwritten == 0) {
            // The branch's own jump goes there.
            a.j(x86::negateCond(pending_skip), label.label);
            branch_pending = false;
            branch_fused = true;
            return;
        }
        flush_jumps();
        emit_write_back(unwritten);
        a.jmp(label.label);
        unreachable_at_binds = compiler->binds();
        return;
    }
    if (branch_pending && after_call) flush_jumps();
    if (!label.jumped_to) {
        label.label = compiler->new_label();
        label.jumped_to = true;
        ++unbound_jumps;
    }
    // Into a copy its call alone enters: the floating-point copies the jump leaves with hold
    // where the copy starts.
    if (!now.copies.empty() && target.kind == FunctionLabel::Kind::Instruction && target.value >= now.vram) {
        const int copy = copy_entered_once_at((target.value - now.vram) / 4);
        if (copy >= 0) {
            AfterCallJump& jump = copy_entry_jumps[size_t(copy)];
            if (!jump.present) jump = {jump_state(), true};
            else jump.state.single = false;
        }
    }
    // Any other instruction: its first forward jump's state, in case it stays the only way there.
    if (target.kind == FunctionLabel::Kind::Instruction) {
        if (label.forward_jump == -1) {
            forward_jump_states.push_back(jump_state());
            label.forward_jump = int32_t(forward_jump_states.size() - 1);
        } else {
            label.forward_jump = -2;
        }
    }
    // Forward to a label inside a loop that syncs: what the loop keeps unchanged is written back
    // on the way.
    const uint32_t unwritten = index < now.dirty_allowed.size() ? dirty & ~now.dirty_allowed[index] : 0;
    label.forward_dirty |= dirty & ~unwritten;
    if (branch_pending && unwritten == 0) {
        label.forward_low |= low_word_only;
        a.j(x86::negateCond(pending_skip), label.label);
        branch_pending = false;
        branch_fused = true;
        return;
    }
    flush_jumps();
    emit_write_back(unwritten);
    label.forward_low |= low_word_only;
    const size_t binds = compiler->binds();
    if (after_call) {
        // The state the jump leaves with, for a point no other path may reach.
        if (after_call_jumps.size() <= target.value) after_call_jumps.resize(size_t{target.value} + 1);
        AfterCallJump& jump = after_call_jumps[target.value];
        if (!jump.present) jump = {jump_state(), true};
        else jump.state.single = false;
    }
    // Emitted once something follows it: a label of its own target bound next needs no jump.
    jump_pending = true;
    pending_jump = label.label;
    pending_jump_target = target;
    unreachable_at_binds = binds;
}

LiveGenerator::JumpState LiveGenerator::jump_state() const {
    const size_t binds = compiler->binds();
    return JumpState{dirty, stored_xmm0.binds == binds ? stored_xmm0 : StoredXmm0{}, xmm_copies, next_xmm_copy,
                     xmm_copies_binds == binds};
}

void LiveGenerator::emit_pending_jumps() {
    if (branch_pending) {
        compiler->as().j(pending_skip, *open_branch);
        branch_pending = false;
    }
    if (jump_pending) {
        compiler->as().jmp(pending_jump);
        jump_pending = false;
    }
}

void LiveGenerator::emit_label(FunctionLabel name) {
    if (jump_pending && pending_jump_target == name) jump_pending = false;  // falls through to it
    flush_jumps();
    // The point after a call's delay slot is reached only by the one jump over the slot's second
    // copy (nothing falls into it while no label was bound since a jump): the state there is
    // the jump's, not every path's.
    AfterCallJump* jump = nullptr;
    if (name.kind == FunctionLabel::Kind::AfterCall && name.value < after_call_jumps.size() && after_call_jumps[name.value].present)
        jump = &after_call_jumps[name.value];
    const bool after_call = jump && jump->state.single && unreachable_at_binds == compiler->binds();
    LabelState& state = label_state(name);
    const size_t index = tracked_index(name);
    asmjit::Label label;
    if (state.jumped_to) {
        label = state.label;
        state.jumped_to = false;
        --unbound_jumps;
    } else {
        label = compiler->new_label();
    }
    // A copy's first word, reached only by the one jump of its call.
    const AfterCallJump* copy_entry = nullptr;
    if (!now.copies.empty() && name.kind == FunctionLabel::Kind::Instruction && name.value >= now.vram &&
        unreachable_at_binds == compiler->binds()) {
        const int copy = copy_entered_once_at((name.value - now.vram) / 4);
        if (copy >= 0 && copy_entry_jumps[size_t(copy)].present && copy_entry_jumps[size_t(copy)].state.single)
            copy_entry = &copy_entry_jumps[size_t(copy)];
    }
    // Any other instruction reached only by one forward jump (no loop comes back to it, no copy
    // returns there, nothing falls into it): the floating-point copies that jump left hold.
    const JumpState* single_jump = nullptr;
    if (!after_call && !copy_entry && state.forward_jump >= 0 && unreachable_at_binds == compiler->binds()) {
        bool resumed = false;
        for (const FunctionPlan::CallCopy& c : now.copies) resumed = resumed || c.resume_vram == name.value;
        if (index != SIZE_MAX && !now.loop_heads[index] && !resumed) single_jump = &forward_jump_states[size_t(state.forward_jump)];
    }
    if (after_call) {
        const JumpState& jumped = jump->state;
        compiler->bind(label);
        dirty = jumped.dirty;
        low_word_only = 0;  // settled before the jump
        take_jump_copies(jumped);
    } else {
        bind_label(label, index, state);
        if (copy_entry) take_jump_copies(copy_entry->state);
        else if (single_jump) take_jump_copies(*single_jump);
    }
    if (jump) jump->present = false;
    if (!state.bound) {
        state.bound = true;
        state.label = label;
    }
}

bool LiveGenerator::defer_compare(const BinaryOp& op, const InstructionContext& ctx) {
    if (translating >= now.branch_compares.size() || !now.branch_compares[translating] || ctx.reloc_type != 0) return false;
    const uint8_t plan = now.branch_compares[translating];
    deferred_compare = {&op, ctx, translating, compiler->binds(), size_t(plan & ~kCarryCompare), (plan & kCarryCompare) != 0};
    return true;
}

void LiveGenerator::emit_branch_condition(const ConditionalBranchOp& op, const InstructionContext& ctx) {
    if (open_branch) return fail();
    flush_jumps();
    // A beq or bne on a comparison's flag left for it compares the comparison's inputs: taken
    // when the comparison holds (bne) or does not (beq).
    // (taken here: cleared, the fields read below left as they are)
    const DeferredCompare& fused = deferred_compare;
    const BinaryOp* const fused_op = fused.op;
    const bool lost =
        fused_op && (fused.carry || fused.index + fused.distance != translating || fused.binds != compiler->binds());
    deferred_compare.clear();
    if (lost) return fail(kLostCompare);
    const BinaryOperands& operands = fused_op ? fused_op->operands : op.operands;
    const InstructionContext& inputs_ctx = fused_op ? fused.ctx : ctx;
    const BinaryOpType comparison = fused_op ? fused_op->type : op.comparison;
    const bool taken_when_false = fused_op && op.comparison == BinaryOpType::Equal;
    const UnaryOpType t0 = operands.operand_operations[0], t1 = operands.operand_operations[1];
    if (!fused_op && ((t0 != UnaryOpType::Operand && t0 != UnaryOpType::ToS64) || t1 != UnaryOpType::Operand)) return fail();
    for (Operand operand : operands.operands)
        if (operand == Operand::FdWord || operand == Operand::FsWord || operand == Operand::FtWord) return fail();
    Location in0, in1;
    if (!resolve(operands.operands[0], inputs_ctx, in0) || !resolve(operands.operands[1], inputs_ctx, in1)) return fail();
    const bool is_signed = t0 == UnaryOpType::ToS64;
    auto& a = compiler->as();
    // A linking branch's path taken calls: everything is settled on both of its paths.
    if (op.link) settle();
    // Two sign-extended words compare as their low words, signed or not; anything else is
    // compared whole. A comparison left for the branch is known so where it stands: at the
    // branch, the flag's register may be one of its inputs.
    const size_t compared_at = fused_op ? fused.index : translating;
    const bool words = word_known_at(in0, compared_at) && word_known_at(in1, compared_at) &&
                       in0.kind != Location::Kind::Frame;
    if (!words) {
        settle(in0);
        settle(in1);
    }
    auto gp = [&](const x86::Gp& r) { return words ? r.r32() : r; };
    auto mem = [&](const Location& loc) { return words ? memory_of(loc).cloneResized(4) : memory_of(loc); };
    const bool in1_imm = in1.kind == Location::Kind::Constant && in1.value == static_cast<int32_t>(in1.value);
    const bool flag_in_rax = in0.kind == Location::Kind::Frame && flag_stored.offset == a.offset() &&
                             flag_stored.binds == compiler->binds();
    const bool flag_in_flags = flag_in_rax && flag_stored.in_flags && in1.kind == Location::Kind::Constant &&
                               in1.value == 0 &&
                               (op.comparison == BinaryOpType::Equal || op.comparison == BinaryOpType::NotEqual);
    if (flag_in_flags) {
        // The comparison that formed the flag just before left its answer in the host's flags.
    } else if (flag_in_rax && in1_imm) {
        // The condition flag was stored from rax just before.
        a.cmp(x86::rax, static_cast<int32_t>(in1.value));
    } else if ((in_record(in0) || in0.kind == Location::Kind::Frame) && (in1_imm || in1.kind == Location::Kind::Register)) {
        // An input in memory compared where it is.
        if (in1_imm) a.cmp(mem(in0), static_cast<int32_t>(in1.value));
        else a.cmp(mem(in0), gp(in1.reg));
    } else {
        const x86::Gp left = value_in(in0, x86::rax);
        if (in1.kind == Location::Kind::Constant && in1.value == 0) a.test(gp(left), gp(left));
        else if (in1_imm) a.cmp(gp(left), static_cast<int32_t>(in1.value));
        else if (in_record(in1)) a.cmp(gp(left), mem(in1));
        else a.cmp(gp(left), gp(value_in(in1, x86::rcx)));
    }
    const asmjit::Label skip = compiler->new_label();
    // The jump over what the branch does is emitted with whatever follows; a goto following
    // at once becomes the branch's own jump to its target.
    switch (comparison) {
        case BinaryOpType::Equal: pending_skip = x86::CondCode::kNE; break;
        case BinaryOpType::NotEqual: pending_skip = x86::CondCode::kE; break;
        case BinaryOpType::Less: pending_skip = is_signed ? x86::CondCode::kGE : x86::CondCode::kAE; break;
        case BinaryOpType::LessEq: pending_skip = is_signed ? x86::CondCode::kG : x86::CondCode::kA; break;
        case BinaryOpType::Greater: pending_skip = is_signed ? x86::CondCode::kLE : x86::CondCode::kBE; break;
        case BinaryOpType::GreaterEq: pending_skip = is_signed ? x86::CondCode::kL : x86::CondCode::kB; break;
        default: return fail();
    }
    if (taken_when_false) pending_skip = x86::negateCond(pending_skip);
    // flag != 0 holds under the comparison's condition.
    if (flag_in_flags)
        pending_skip = op.comparison == BinaryOpType::NotEqual ? x86::negateCond(flag_stored.holds) : flag_stored.holds;
    branch_pending = true;
    branch_fused = false;
    open_branch = skip;
    open_branch_dirty = dirty;
    open_branch_low = low_word_only;
    open_branch_state = jump_state();
}

void LiveGenerator::emit_branch_close() {
    if (!open_branch) return fail();
    if (branch_fused) {
        // The branch jumped straight to its target: what follows is the path not taken.
        branch_fused = false;
        open_branch.reset();
        return;
    }
    flush_jumps();
    // Reached from the branch, and from the end of what it skips unless nothing falls through
    // into it: then the state at the branch holds here.
    const bool falls_in = unreachable_at_binds != compiler->binds();
    if (falls_in) settle();
    // Words left without their sign extension at the branch cannot meet another path here.
    if (falls_in && open_branch_low != 0) return fail();
    compiler->bind(*open_branch);
    dirty = joins_tracked ? (open_branch_dirty | (falls_in ? dirty : 0)) : written_mask;
    open_branch.reset();
    if (falls_in) return;
    low_word_only = open_branch_low;
    take_jump_copies(open_branch_state);
}

void LiveGenerator::take_jump_copies(const JumpState& state) {
    const size_t binds = compiler->binds();
    forget_xmm_copies();
    if (state.copies_valid) {
        xmm_copies = state.copies;
        next_xmm_copy = state.next_copy;
    }
    xmm_copies_binds = binds;
    if (state.xmm0.disp >= 0) stored_xmm0 = {state.xmm0.disp, state.xmm0.size, 0, binds};
}

void LiveGenerator::emit_switch(const Context& context, const JumpTable& jtbl, int reg) {
    flush_jumps();
    if (jtbl.entries.empty() || jtbl.section_index >= context.sections.size() || reg < 0 || reg >= 32) return fail();
    PendingJumpTable table;
    table.targets = jtbl.entries;
    table.array = std::make_unique<uint64_t[]>(jtbl.entries.size());
    const uint64_t* array = table.array.get();
    pending_jump_tables.push_back(std::move(table));

    auto& a = compiler->as();
    settle();
    // The table's targets are reached as a goto's would be: a target bound already takes what is
    // unwritten back there, the others know what the jump leaves unwritten back.
    uint32_t unwritten = 0;
    for (uint32_t target : jtbl.entries) {
        LabelState& label = label_state(FunctionLabel::instruction(target));
        if (label.bound) {
            unwritten |= dirty & ~(label.dirty_known ? label.dirty_at_bind : written_mask);
            continue;
        }
        if (!label.jumped_to) {
            label.label = compiler->new_label();
            label.jumped_to = true;
            ++unbound_jumps;
        }
        label.forward_dirty |= dirty;
        label.forward_jump = -2;
    }
    const x86::Gp value = gpr_value(reg, x86::rax);
    if (value != x86::rax) a.mov(x86::rax, value);
    const Section& section = context.sections[jtbl.section_index];
    if (section.relocatable) {
        size_t s = jtbl.section_index;
        if (!inputs.base_section_indices.empty()) {
            if (s >= inputs.base_section_indices.size()) return fail();
            s = inputs.base_section_indices[s];
        }
        if (!section_address(x86::rcx, true, s, jtbl.vram - section.ram_addr, SectionAddressSite::Part::Whole)) return fail();
    } else {
        a.mov(x86::rcx, static_cast<int64_t>(static_cast<int32_t>(jtbl.vram)));
    }
    a.sub(x86::rax, x86::rcx);
    a.cmp(x86::rax, static_cast<int32_t>(4 * jtbl.entries.size()));
    const asmjit::Label error = compiler->new_label(), inside = compiler->new_label(), resume = compiler->new_label();
    a.jb(inside);
    // The error path leaves the function: what it changed is written back first.
    emit_write_back(dirty);
    a.jmp(error);
    compiler->bind(inside);
    // A copy reports its switch errors as its function, and should switch_error return, goes
    // on where the call it stands for would have.
    const FunctionPlan::CallCopy* copy = nullptr;
    for (const FunctionPlan::CallCopy& c : now.copies)
        if (instruction_index >= c.start && instruction_index < c.end) copy = &c;
    if (copy) {
        switch_errors.push_back({*copy->callee_name, jtbl.jr_vram - (now.vram + 4 * copy->start) + copy->callee_vram, jtbl.vram,
                                 error, resume});
    } else {
        switch_errors.push_back({function_name, jtbl.jr_vram, jtbl.vram, error, resume});
    }
    emit_write_back(unwritten);
    a.mov(x86::rcx, reinterpret_cast<uint64_t>(array));
    a.jmp(x86::qword_ptr(x86::rcx, x86::rax, 1));
    // Where switch_error returns, if it does: the function's registers are in the record.
    compiler->bind(resume);
    reload();
    if (copy) emit_goto(FunctionLabel::instruction(copy->resume_vram));
    else exit_function();
}

void LiveGenerator::emit_return(const Context&, size_t func_index) {
    flush_jumps();
    if (auto it = inputs.return_func_hooks.find(func_index); it != inputs.return_func_hooks.end()) {
        sync();
        call_hook(it->second);
    }
    exit_function();
}

void LiveGenerator::emit_cop0_status_read(int reg) {
    if (!reachable()) return;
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
    if (!reachable()) return;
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
    if (!reachable()) return;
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
    if (!reachable()) return;
    auto& a = compiler->as();
    const x86::Gp arg0 = compiler->abi().args[0].r32();
    sync();
    if (reg == 0) a.xor_(arg0, arg0);
    else a.mov(arg0, x86::dword_ptr(kCtx, reg * 8));
    compiler->call_absolute(reinterpret_cast<const void*>(&cop1_rounding_mode_write));
    reload();
}

void LiveGenerator::emit_syscall(uint32_t instr_vram) {
    flush_jumps();
    // Without a handler there is nothing sound to call: the translation fails instead.
    if (!inputs.syscall_handler) return fail("syscall is not supported in mod code");
    const auto& abi = compiler->abi();
    auto& a = compiler->as();
    sync();
    pass_rdram(*compiler, abi.args[0]);
    a.mov(abi.args[1], kCtx);
    a.mov(abi.args[2].r32(), instr_vram);
    compiler->call_absolute(reinterpret_cast<const void*>(inputs.syscall_handler));
    reload();
}

void LiveGenerator::emit_do_break(uint32_t instr_vram) {
    flush_jumps();
    if (!inputs.do_break) return fail();
    sync();
    compiler->as().mov(compiler->abi().args[0].r32(), instr_vram);
    compiler->call_absolute(reinterpret_cast<const void*>(inputs.do_break));
    reload();
}

void LiveGenerator::emit_pause_self() {
    flush_jumps();
    if (!inputs.pause_self) return fail();
    sync();
    pass_rdram(*compiler, compiler->abi().args[0]);
    compiler->call_absolute(reinterpret_cast<const void*>(inputs.pause_self));
    reload();
}

void LiveGenerator::emit_trigger_event(uint32_t event_index) {
    flush_jumps();
    if (!inputs.trigger_event) return fail();
    if (const char* refusal = call_refusal(kNotInBlock)) return fail(refusal);
    const auto& abi = compiler->abi();
    auto& a = compiler->as();
    sync();
    pass_rdram(*compiler, abi.args[0]);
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
        const auto& abi = compiler->abi();
        // A function with a table is called short: the caller's registers its own leave alone
        // must outlive switch_error, which may change the host registers its convention lets it
        // (the pool's of them wait on the stack, in pairs so that the call stays aligned, below
        // the home space Win64 gives the callee).
        const bool win64 = compiler->conv() == jit::CallConv::Win64;
        x86::Gp kept[kWideCachePoolSize + 1];
        int kept_count = 0;
        for (int k = 0; k < kWideCachePoolSize; ++k) {
            const x86::Gp host = cache_pool(compiler->conv(), true)[k];
            if (!kept_by_callees(host, compiler->conv())) kept[kept_count++] = host;
        }
        if (kept_count % 2) kept[kept_count++] = x86::rax;
        for (const auto& record : switch_errors) {
            compiler->bind(record.jump);
            for (int k = 0; k < kept_count; ++k) a.push(kept[k]);
            if (win64) a.sub(x86::rsp, 32);
            a.mov(abi.args[0], reinterpret_cast<uint64_t>(names[record.function_name]));
            a.mov(abi.args[1].r32(), record.instr_vram);
            a.mov(abi.args[2].r32(), record.jtbl_vram);
            compiler->call_absolute(reinterpret_cast<const void*>(inputs.switch_error));
            if (win64) a.add(x86::rsp, 32);
            for (int k = kept_count; k-- > 0;) a.pop(kept[k]);
            a.jmp(record.resume);
        }
    }
    if (!compiler->generate(output.code)) {
        output.string_literals.clear();
        return output;
    }
    output.functions.resize(func_labels.size(), nullptr);
    for (size_t i = 0; i < func_labels.size(); ++i)
        if (func_labels[i].isValid() && compiler->is_bound(func_labels[i]))
            output.functions[i] = reinterpret_cast<zirera_func_t*>(compiler->label_address(output.code, func_labels[i]));
    output.bodies.reserve(func_labels.size());
    for (size_t i = 0; i < func_labels.size(); ++i)
        if (output.functions[i] && body_labels[i].isValid() && compiler->is_bound(body_labels[i]))
            output.bodies.push_back({output.functions[i], compiler->label_address(output.code, body_labels[i])});
    // (functions generated in the order of their indices are in order already)
    auto by_entry = [](const BodyEntry& x, const BodyEntry& y) { return std::less<>()(x.entry, y.entry); };
    if (!std::is_sorted(output.bodies.begin(), output.bodies.end(), by_entry))
        std::sort(output.bodies.begin(), output.bodies.end(), by_entry);
    for (auto& cell : target_caches) {
        cell->bodies = output.bodies.data();
        cell->body_count = output.bodies.size();
    }
    for (const auto& call : reference_symbol_calls)
        output.reference_symbol_calls.push_back({call.section_index, call.target_section_offset, output.code.data() + call.site});
    for (const auto& [index, site] : import_calls) output.import_calls.emplace(index, output.code.data() + site);
    for (const auto& use : section_address_uses)
        output.section_address_sites.push_back(
            {use.section_index, use.part, use.target_section_offset, output.code.data() + use.site, use.width});
    section_address_uses.clear();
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

void LiveGeneratorOutput::set_local_section_address(size_t section_index, int32_t address) {
    for (const SectionAddressSite& site : section_address_sites) {
        if (site.section_index != section_index) continue;
        const int64_t value = SectionAddressSite::value(site.part, address, site.target_section_offset);
        if (site.width == 4) jit::set_doubleword(site.patch_site, static_cast<uint32_t>(value), executable_offset);
        else jit::set_quadword(site.patch_site, static_cast<uint64_t>(value), executable_offset);
    }
}

void LiveGenerator::placed_section_address(const x86::Gp& dst, uint16_t section_index, uint32_t target_section_offset,
                                           SectionAddressSite::Part part, bool word) {
    // As raw bytes, the value always their last 8 or 4, whatever it becomes: movabs dst, imm64,
    // or mov dst, imm32 (REX.W C7 /0), which sign-extends it.
    auto& a = compiler->as();
    a.db(uint8_t(0x48 | (dst.id() >> 3)));
    if (word) {
        a.db(uint8_t(0xC7));
        a.db(uint8_t(0xC0 | (dst.id() & 7)));
    } else {
        a.db(uint8_t(0xB8 | (dst.id() & 7)));
    }
    const size_t site = a.offset();
    const int64_t value = SectionAddressSite::value(part, 0, target_section_offset);
    if (word) a.dd(static_cast<uint32_t>(value));
    else a.dq(static_cast<uint64_t>(value));
    section_address_uses.push_back({section_index, part, target_section_offset, site, uint8_t(word ? 4 : 8)});
}

void LiveGenerator::take_back(size_t offset) {
    compiler->as().rewind(offset);
    slot_stores.clear();
    for (uint32_t bits = pending_fpr_mask; bits != 0; bits &= bits - 1) {
        const int slot = std::countr_zero(bits);
        if (pending_fpr_stores[slot].start + pending_fpr_stores[slot].length > offset) pending_fpr_mask &= ~(1u << slot);
    }
    while (!section_address_uses.empty() && section_address_uses.back().site >= offset) section_address_uses.pop_back();
}

void LiveGeneratorOutput::set_imported_function(size_t import_index, zirera_func_t* target) {
    auto [first, last] = import_calls.equal_range(import_index);
    for (auto it = first; it != last; ++it)
        jit::set_call_target(it->second, reinterpret_cast<const void*>(target), executable_offset);
}

namespace {

// The function of the block the jal `w` at word `i` of `function` calls, as its word and its
// relocation (of `relocs`, the function's own or its rewrite's) tell; false for none (another
// program's function, an import, no function's start).
bool block_callee(const Context& context, const Function& function, const std::vector<Reloc>& relocs, size_t i, uint32_t w,
                  size_t& callee) {
    const uint32_t vram = function.vram + 4 * uint32_t(i);
    uint32_t target = jump_target(vram, w);
    uint16_t lookup_section = function.section_index;
    auto reloc = std::lower_bound(relocs.begin(), relocs.end(), vram,
                                  [](const Reloc& r, uint32_t address) { return r.address < address; });
    if (reloc != relocs.end() && reloc->address == vram) {
        if (reloc->reference_symbol || reloc->target_section >= context.sections.size()) return false;
        lookup_section = reloc->target_section;
        target = context.sections[lookup_section].ram_addr + reloc->target_section_offset;
    }
    return context.find_function_by_vram(lookup_section, target, callee) == FindFunctionResult::Found;
}

// The functions of the block a function calls by jal, as far as its words (in host order), the
// indices of its jals and its relocations tell, and the index of each such jal (a hint for
// choosing registers: each call is emitted by what the translation finds, and checked where the
// plan relies on its callee).
void block_callees(const Context& context, const Function& function, const std::vector<Reloc>& relocs, const uint32_t* words,
                   const std::vector<uint32_t>& jals, std::vector<size_t>& callees, std::vector<uint32_t>& sites) {
    callees.clear();
    sites.clear();
    size_t callee = 0;
    for (const uint32_t i : jals) {
        if (!block_callee(context, function, relocs, i, words[i], callee)) continue;
        callees.push_back(callee);
        sites.push_back(i);
    }
}

// jr ra
bool is_return(uint32_t w) { return w >> 26 == 0x00 && (w & 0x3F) == 0x08 && ((w >> 21) & 31) == 31; }
// A jr through any register but ra: a jump a table may lie behind.
// (one compare first, seldom true: mixed opcodes predict it well)
bool is_register_jump(uint32_t w) { return (w & 0xFC00003Fu) == 0x08u && (w & 0x03E00000u) != 0x03E00000u; }

// A j at `vram` to `target` (host order), where a j there reaches it.
bool encode_jump(uint32_t vram, uint32_t target, uint32_t& word) {
    if (((vram + 4) ^ target) & 0xF0000000u) return false;
    word = 0x08000000u | ((target >> 2) & 0x03FFFFFFu);
    return true;
}

// Whether a function (its words in host order, at `vram`) can stand in its callers' code for a
// call of it: it leaves only by jr ra, its branches and jumps (and their delay slots) stay inside
// it, none of them waiting on itself, and it jumps through registers only where `tables` says
// each such jump has its table. It may call (jal, jalr): `calls` says so.
bool is_copyable(const uint32_t* words, size_t n, uint32_t vram, bool tables, bool& calls) {
    // Nothing falls off its end: it ends with a jump (jr ra, j or b) and its delay slot.
    calls = false;
    if (n < 2) return false;
    const uint32_t last_jump = words[n - 2];
    if (!(is_return(last_jump) || last_jump >> 26 == 0x02 || (last_jump & 0xFFFF0000u) == 0x10000000u)) return false;
    bool returns = false;
    auto inside = [&](int64_t target, size_t at) { return target >= 0 && target < int64_t(n) && target != int64_t(at); };
    // Only SPECIAL's register jumps, system calls and breaks, branches, jumps and the
    // coprocessors matter: one test passes every other instruction.
    constexpr uint64_t kMatters = uint64_t{0xFF} | uint64_t{0xF} << 0x10 | uint64_t{0xF} << 0x14;
    constexpr uint64_t kSpecialMatters = uint64_t{1} << 0x08 | uint64_t{1} << 0x09 | uint64_t{1} << 0x0C | uint64_t{1} << 0x0D;
    for (size_t i = 0; i < n; ++i) {
        const uint32_t w = words[i], op = w >> 26, rs = (w >> 21) & 31, rt = (w >> 16) & 31, rd = (w >> 11) & 31,
                       funct = w & 0x3F;
        if (!(kMatters >> op & 1) || (op == 0x00 && !(kSpecialMatters >> funct & 1))) continue;
        const bool branch = (op >= 0x04 && op <= 0x07) || (op >= 0x14 && op <= 0x17) || (op == 0x01 && (rt & 0x1C) == 0) ||
                            (op == 0x11 && rs == 0x08);
        const bool jumps = branch || op == 0x02 || op == 0x03 || (op == 0x00 && (funct == 0x08 || funct == 0x09));
        if (jumps && i + 1 >= n) return false;
        if (branch) {
            if (!inside(int64_t(i) + 1 + int16_t(w & 0xFFFF), i)) return false;
            continue;
        }
        switch (op) {
        case 0x00:
            if (funct == 0x08 && rs == 31) returns = true;
            else if (funct == 0x09 && rd == 31) calls = true;
            else if ((funct == 0x08 && !tables) || funct == 0x09 || funct == 0x0C || funct == 0x0D) return false;
            break;
        case 0x03: calls = true; break;
        case 0x01:  // linking branches and traps
        case 0x10: case 0x12: case 0x13:  // coprocessors 0, 2 and 3
            return false;
        case 0x02:
            if (!inside((int64_t(jump_target(vram + 4 * uint32_t(i), w)) - int64_t(vram)) / 4, i)) return false;
            break;
        default: break;
        }
    }
    return returns;
}

// What a function's own hi and lo, and its floating-point condition flag, are to it: every
// function has its own, so a copy that uses them may stand only in a caller that does not.
struct OwnState {
    bool hilo = false, condition = false;
};
// Adds what one instruction uses of them.
inline void add_own_state(uint32_t w, OwnState& used) {
    // (moves of hi and lo: special functs 0x10 to 0x1F, found without a branch)
    used.hilo |= (w & 0xFC000030u) == 0x10u;
    if (w >> 26 == 0x11) [[unlikely]] {
        const uint32_t rs = (w >> 21) & 31, funct = w & 0x3F;
        if (rs == 0x02 || rs == 0x06 || rs == 0x08 || ((rs == 0x10 || rs == 0x11 || rs == 0x14 || rs == 0x15) && funct >= 0x30))
            used.condition = true;
    }
}
OwnState own_state_used(const uint32_t* words, size_t n) {
    OwnState used;
    for (size_t i = 0; i < n; ++i) add_own_state(words[i], used);
    return used;
}

constexpr size_t kCopiedWordsPerCaller = 256;  // the most words copies add to one caller

}  // namespace

// A call of a small function of the block without hooks is replaced by a copy of it: the copy
// runs on the caller's registers, with no call, no entry and no write-back of its own. The record
// is the same at every point where it must be exact, since the copy writes the registers the
// call would have, and the caller writes back what it changed at its own calls (the copy's calls
// among them) and exits. What belongs to each function alone (hi and lo, the condition flag)
// keeps the copy out where both use it.

// Whether every jump through a register but a return of `callee` (its words in host order, with
// `register_jumps` such jumps) has a table its analysis finds: its copy in `caller` then jumps
// through the same table to the copy's words. The table is read where the caller's section
// places it, so the callee must share it.
bool LiveGenerator::copy_tables_known(const Context& context, const Function& callee, const Function& caller,
                                      const uint32_t* words, size_t register_jumps) {
    PlanBuffers& b = *plan_buffers;
    const size_t n = callee.words.size();
    if (register_jumps == 0) return true;
    if (callee.section_index != caller.section_index) return false;
    b.instructions.resize(n);
    mips::decode_stored_words(callee.words.data(), n, callee.vram, b.instructions.data());
    b.jump_tables.clear();
    if (!analyze_function(context, callee, b.instructions, b.jump_tables)) return false;
    size_t found = 0;
    for (size_t i = 0; i < n; ++i) {
        const uint32_t vram = callee.vram + 4 * uint32_t(i);
        if (!(words[i] >> 26 == 0x00 && (words[i] & 0x3F) == 0x08 && ((words[i] >> 21) & 31) != 31)) continue;
        for (const JumpTable& table : b.jump_tables) {
            if (table.jr_vram != vram) continue;
            ++found;
            break;
        }
    }
    return found == register_jumps;
}

bool LiveGenerator::copy_small_callees(const Context& context, size_t function_index) {
    const Function& function = context.functions[function_index];
    PlanBuffers& b = *plan_buffers;
    const size_t n = function.words.size();
    b.copies.clear();
    b.own_words = n;
    b.callees.clear();
    b.callee_sites.clear();
    if (function.section_index >= context.sections.size()) return false;
    const Section& section = context.sections[function.section_index];
    // The functions of the block its jals call, and those jals: the plan's for the function as it
    // stands, and for the calls no copy replaces below.
    block_callees(context, function, section.relocs, b.words.data(), b.jals, b.callees, b.callee_sites);
    if (n < 4) return false;
    // The calls of functions that may be copied, found first: most functions have none.
    std::vector<PlanBuffers::CallCopy>& candidates = b.candidates;
    candidates.clear();
    for (size_t k = 0; k < b.callees.size(); ++k) {
        const uint32_t i = b.callee_sites[k];
        const size_t callee = b.callees[k];
        if (i + 2 >= n) break;
        if (callee == function_index) continue;
        if (inputs.entry_func_hooks.count(callee) || inputs.return_func_hooks.count(callee)) continue;
        const Function& callee_function = context.functions[callee];
        if (callee_function.words.size() > kCallCopyWords || callee_function.section_index >= context.sections.size()) continue;
        candidates.push_back({uint32_t(i), 0, 0, uint32_t(callee), 0, 0});
    }
    if (candidates.empty()) return false;
    // A call whose delay slot a branch or jump also reaches goes on past the slot from there,
    // while the plan takes a jump's slot to lead to the jump's target alone: such a call stays.
    b.targeted.assign(n, 0);
    // What the caller uses of its own state, in the same walk. (Most instructions neither branch,
    // jump nor belong to the floating-point unit: one test passes them, past what they may do
    // with hi and lo.)
    OwnState caller_uses;
    constexpr uint64_t kBranchesJumpsFpu = uint64_t{1} << 0x01 | uint64_t{1} << 0x02 | uint64_t{0xF} << 0x04 |
                                           uint64_t{1} << 0x11 | uint64_t{0xF} << 0x14;
    const uint32_t* const own = b.words.data();
    for (size_t k = 0; k < n; ++k) {
        const uint32_t x = own[k], op = x >> 26, rs = (x >> 21) & 31, rt = (x >> 16) & 31;
        if (!(kBranchesJumpsFpu >> op & 1)) {
            caller_uses.hilo |= (x & 0xFC000030u) == 0x10u;
            continue;
        }
        add_own_state(x, caller_uses);
        const bool branch = (op >= 0x04 && op <= 0x07) || (op >= 0x14 && op <= 0x17) || (op == 0x01 && (rt & 0xC) == 0) ||
                            (op == 0x11 && rs == 0x08);
        int64_t target = -1;
        if (branch) target = int64_t(k) + 1 + int16_t(x & 0xFFFF);
        else if (op == 0x02) target = (int64_t(jump_target(function.vram + 4 * uint32_t(k), x)) - int64_t(function.vram)) / 4;
        if (target >= 0 && target < int64_t(n)) b.targeted[size_t(target)] = 1;
    }
    // Where the caller has hi and lo of its own, a copy that uses them may stand only for a call
    // after which the caller's are never read: the plain plan tells.
    const std::vector<uint32_t>* hilo_live = nullptr;
    if (caller_uses.hilo) {
        for (const PlanBuffers::CallCopy& candidate : candidates) {
            const Function& callee_function = context.functions[candidate.callee];
            b.callee_words.resize(callee_function.words.size());
            for (size_t k = 0; k < callee_function.words.size(); ++k) b.callee_words[k] = host_order(callee_function.words[k]);
            if (!own_state_used(b.callee_words.data(), b.callee_words.size()).hilo) continue;
            find_table_jumps(context, function, {});
            plan_decoded(function.vram, b.callees, function_index, true);
            hilo_live = &planned.live;
            break;
        }
    }
    size_t added = 0;
    for (const PlanBuffers::CallCopy& candidate : candidates) {
        const size_t i = candidate.call;
        if (b.targeted[i + 1]) continue;
        const Function& callee_function = context.functions[candidate.callee];
        const size_t m = callee_function.words.size();
        if (added + m > kCopiedWordsPerCaller) continue;
        const uint32_t vram = function.vram + 4 * uint32_t(i);
        const size_t start = n + added;
        b.words.resize(start + m);
        // (what the callee uses of its own state, and its jumps through registers, in the same walk)
        OwnState callee_uses;
        size_t register_jumps = 0;
        {
            const uint32_t* const stored = callee_function.words.data();
            uint32_t* const copied_words = b.words.data() + start;
            for (size_t k = 0; k < m; ++k) {
                const uint32_t w = host_order(stored[k]);
                copied_words[k] = w;
                add_own_state(w, callee_uses);
                register_jumps += is_register_jump(w);
            }
        }
        const bool hilo_clash = callee_uses.hilo && caller_uses.hilo && (!hilo_live || ((*hilo_live)[i + 2] & 1));
        // A copy's calls without relocations name functions of the caller's section.
        bool calls = false;
        bool copied = !hilo_clash && !(callee_uses.condition && caller_uses.condition) &&
                      is_copyable(&b.words[start], m, callee_function.vram, copy_tables_known(context, callee_function, function, &b.words[start], register_jumps), calls) &&
                      (!calls || callee_function.section_index == function.section_index);
        // The call jumps to the copy; each jr ra of the copy jumps back past the call's slot, and
        // its jumps go to the copy's own words.
        uint32_t call_jump = 0;
        copied = copied && encode_jump(vram, function.vram + 4 * uint32_t(start), call_jump);
        for (size_t k = 0; copied && k < m; ++k) {
            uint32_t& word = b.words[start + k];
            const uint32_t at = function.vram + 4 * uint32_t(start + k);
            if (is_return(word)) {
                copied = encode_jump(at, vram + 8, word);
            } else if (word >> 26 == 0x02) {
                const uint32_t moved = jump_target(callee_function.vram + 4 * uint32_t(k), word) - callee_function.vram + function.vram + 4 * uint32_t(start);
                copied = encode_jump(at, moved, word);
            }
        }
        if (!copied) {
            b.words.resize(n + added);
            continue;
        }
        b.words[i] = call_jump;
        b.copies.push_back({uint32_t(i), uint32_t(start), uint32_t(start + m), candidate.callee, 0, 0});
        added += m;
    }
    if (b.copies.empty()) return false;
    // The jals of the rewritten words: the calls no copy replaced, then the copies' own; and the
    // copies' jumps through registers.
    size_t kept = 0;
    for (const uint32_t i : b.jals)
        if (b.words[i] >> 26 == 0x03) b.jals[kept++] = i;
    b.jals.resize(kept);
    for (size_t k = n; k < b.words.size(); ++k) {
        const uint32_t w = b.words[k];
        if (w >> 26 == 0x03) b.jals.push_back(uint32_t(k));
        b.register_jumps += is_register_jump(w);
    }
    // Each copy is translated right after the delay slot of the call it stands for, so that its
    // code lies where the call was and nothing jumps to or from it.
    expanded_form.runs.clear();
    size_t from = 0;
    for (const PlanBuffers::CallCopy& copy : b.copies) {
        expanded_form.runs.push_back({from, copy.call + 2});
        expanded_form.runs.push_back({copy.start, copy.end});
        from = copy.call + 2;
    }
    expanded_form.runs.push_back({from, n});
    expanded_form.copies.clear();
    for (const PlanBuffers::CallCopy& copy : b.copies) {
        const Function& callee_function = context.functions[copy.callee];
        expanded_form.copies.push_back({callee_function.vram, function.vram + 4 * copy.start, 4 * (copy.end - copy.start)});
    }
    // The rewritten function and its relocations: its own but the calls', then each copy's but
    // its jumps', at their new addresses.
    expanded.vram = function.vram;
    expanded.rom = function.rom;
    expanded.section_index = function.section_index;
    expanded.name = function.name;
    // (the function's own words as they are stored, but the calls replaced)
    expanded.words.resize(b.words.size());
    std::copy(function.words.begin(), function.words.end(), expanded.words.begin());
    for (const PlanBuffers::CallCopy& copy : b.copies) expanded.words[copy.call] = host_order(b.words[copy.call]);
    for (size_t k = n; k < b.words.size(); ++k) expanded.words[k] = host_order(b.words[k]);
    expanded_form.relocs.clear();
    const uint32_t end = function.vram + 4 * uint32_t(n);
    size_t next_copy = 0;
    for (auto r = std::lower_bound(section.relocs.begin(), section.relocs.end(), function.vram,
                                   [](const Reloc& x, uint32_t address) { return x.address < address; });
         r != section.relocs.end() && r->address < end; ++r) {
        while (next_copy < b.copies.size() && function.vram + 4 * b.copies[next_copy].call < r->address) ++next_copy;
        if (next_copy < b.copies.size() && function.vram + 4 * b.copies[next_copy].call == r->address) continue;
        expanded_form.relocs.push_back(*r);
    }
    for (const PlanBuffers::CallCopy& copy : b.copies) {
        const Function& callee_function = context.functions[copy.callee];
        const std::vector<Reloc>& relocs = context.sections[callee_function.section_index].relocs;
        const uint32_t callee_end = callee_function.vram + 4 * uint32_t(callee_function.words.size());
        const uint32_t moved = function.vram + 4 * copy.start - callee_function.vram;
        for (auto r = std::lower_bound(relocs.begin(), relocs.end(), callee_function.vram,
                                       [](const Reloc& x, uint32_t address) { return x.address < address; });
             r != relocs.end() && r->address < callee_end; ++r) {
            if (b.words[copy.start + (r->address - callee_function.vram) / 4] >> 26 == 0x02) continue;  // a jump retargeted above
            expanded_form.relocs.push_back(*r);
            expanded_form.relocs.back().address += moved;
        }
    }
    // The functions of the block the rewritten words call: those of the calls no copy replaced
    // (whose relocations are the same), then the copies' own.
    kept = 0;
    for (size_t k = 0; k < b.callees.size(); ++k) {
        if (b.words[b.callee_sites[k]] >> 26 != 0x03) continue;
        b.callees[kept] = b.callees[k];
        b.callee_sites[kept++] = b.callee_sites[k];
    }
    b.callees.resize(kept);
    b.callee_sites.resize(kept);
    for (const uint32_t i : b.jals) {
        size_t callee = 0;
        if (i >= n && block_callee(context, expanded, expanded_form.relocs, i, b.words[i], callee)) {
            b.callees.push_back(callee);
            b.callee_sites.push_back(i);
        }
    }
    return true;
}

void LiveGenerator::find_table_jumps(const Context& context, const Function& code, const std::vector<CopiedWords>& copies) {
    PlanBuffers& b = *plan_buffers;
    TableJumps& tables = b.tables;
    tables.jumps.clear();
    tables.targets.clear();
    tables.known = false;
    // The words are decoded and analysed as translation takes them, which is handed both.
    TranslationBuffers& translation = translation_storage;
    translation.analysed = nullptr;
    const size_t n = b.words.size();
    const size_t register_jumps = b.register_jumps;
    if (register_jumps == 0 || code.words.size() != n) return;
    if (translation.instructions.size() < n) translation.instructions.resize(n);
    mips::decode_stored_words(code.words.data(), n, code.vram, translation.instructions.data());
    translation.jump_tables.clear();
    translation.analysed = &code;
    const std::span<const mips::Instruction> instructions(translation.instructions.data(), n);
    translation.analysed_ok = analyze_function(context, code, instructions, translation.jump_tables, copies);
    if (!translation.analysed_ok) return;
    for (const JumpTable& table : translation.jump_tables) {
        const uint32_t at = (table.jr_vram - code.vram) / 4;
        if (at >= n || tables.find(at) >= 0) continue;
        tables.jumps.push_back({at, uint32_t(tables.targets.size()), uint32_t(table.entries.size())});
        for (uint32_t entry : table.entries) tables.targets.push_back((entry - code.vram) / 4);
    }
    std::sort(tables.jumps.begin(), tables.jumps.end(),
              [](const TableJumps::Jump& x, const TableJumps::Jump& y) { return x.at < y.at; });
    // Every jump through a register but a return must be one of them (else one may go anywhere).
    tables.known = tables.jumps.size() == register_jumps;
}

const Function* LiveGenerator::plan_function(const Context& context, size_t function_index) {
    const Function& function = context.functions[function_index];
    PlanBuffers& b = *plan_buffers;
    const size_t n = function.words.size();
    if (!b.reserved) {
        size_t longest = 0;
        for (const Function& other : context.functions) longest = std::max(longest, other.words.size());
        b.reserve(longest + kCopiedWordsPerCaller);
        planned.reserve(longest + kCopiedWordsPerCaller);
        now.reserve(longest + kCopiedWordsPerCaller);
    }
    b.words.resize(n);
    b.jals.clear();
    size_t register_jumps = 0;
    const uint32_t* const stored = function.words.data();
    uint32_t* const words = b.words.data();
    for (size_t i = 0; i < n; ++i) {
        const uint32_t w = host_order(stored[i]);
        words[i] = w;
        register_jumps += is_register_jump(w);
        if (w >> 26 == 0x03) [[unlikely]] b.jals.push_back(uint32_t(i));
    }
    b.register_jumps = register_jumps;
    const bool copies = copy_small_callees(context, function_index);
    const Function& code = copies ? expanded : function;
    // (both sides lvalues: the copies are passed as they are, not copied into a temporary)
    static const std::vector<CopiedWords> no_copies;
    find_table_jumps(context, code, copies ? expanded_form.copies : no_copies);
    // (the functions of the block it calls found with the copies)
    b.relocated = false;
    if (function.section_index < context.sections.size()) {
        const std::vector<Reloc>& relocs = copies ? expanded_form.relocs : context.sections[function.section_index].relocs;
        // (a section's relocations are in address order; the copies' follow the function's own)
        const uint32_t end = function.vram + 4 * uint32_t(b.words.size());
        auto r = copies ? relocs.begin()
                        : std::lower_bound(relocs.begin(), relocs.end(), function.vram,
                                           [](const Reloc& x, uint32_t address) { return x.address < address; });
        for (; r != relocs.end() && !b.relocated; ++r) {
            if (r->address < function.vram || r->address >= end) {
                if (copies) continue;
                break;
            }
            const uint32_t op = b.words[(r->address - function.vram) / 4] >> 26;
            b.relocated = op != 0x02 && op != 0x03;
        }
    }
    plan_decoded(function.vram, b.callees, function_index);
    planned.copies.clear();
    auto entered_once = [&](const PlanBuffers::CallCopy& copy) {
        for (uint32_t k = copy.start; k < copy.end; ++k) {
            const uint32_t w = b.words[k], op = w >> 26;
            if (branches_by_offset(w) && int64_t(k) + 1 + int16_t(w & 0xFFFF) == int64_t(copy.start)) return false;
            if (op == 0x02 && jump_target(function.vram + 4 * k, w) == function.vram + 4 * copy.start) return false;
            if (is_register_jump(w)) return false;
        }
        return true;
    };
    for (const PlanBuffers::CallCopy& copy : b.copies) {
        const Function& callee_function = context.functions[copy.callee];
        planned.copies.push_back({copy.start, copy.end, function.vram + 4 * (copy.call + 2), callee_function.vram,
                                  &callee_function.name, entered_once(copy)});
    }
    return copies ? &expanded : nullptr;
}

bool recompile_function_live(LiveGenerator& generator, const Context& context, size_t function_index,
                             std::ostream& output_file, StaticFunctionLists* static_funcs,
                             bool tag_reference_relocations) {
    // (translated for the generator's own type: its calls need no dispatch)
    (void)output_file;
    if (function_index < context.functions.size()) {
        if (const Function* code = generator.plan_function(context, function_index)) {
            return translate_function_code(generator, context, function_index, *code, generator.expanded_rewrite(),
                                           static_funcs, tag_reference_relocations,
                                           &generator.translation_buffers()) &&
                   !generator.is_errored();
        }
    }
    return translate_context_function(generator, context, function_index, static_funcs, tag_reference_relocations,
                                      &generator.translation_buffers()) &&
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

TargetCacheCell::Way* refill_target_cache(TargetCacheCell* cell, uint32_t vram) {
    zirera_func_t* func = cell->lookup(vram);
    TargetCacheCell::Way& way = cell->ways[TargetCacheCell::way_of(vram)];
    way.vram = vram;
    way.func = func;
    const BodyEntry* end = cell->bodies + cell->body_count;
    const BodyEntry* own = std::lower_bound(cell->bodies, end, func, [](const BodyEntry& e, zirera_func_t* f) {
        return std::less<>()(e.entry, f);
    });
    way.body = own != end && own->entry == func ? own->body : nullptr;
    way.generation = *cell->generation_source;
    return &way;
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
