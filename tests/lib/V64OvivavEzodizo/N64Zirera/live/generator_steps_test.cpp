// The live generator driven step by step: division edge cases, jump-table errors, hooks, patched
// imports, shims, failing blocks, the Win64 convention and the code arena of the JIT layer.
#include <gtest/gtest.h>

#include <cfenv>
#include <cstring>
#include <sstream>
#include <utility>
#include <vector>

#include "../mips_encode.hpp"
#include "n64zirera/live_generator.hpp"

namespace N64Zirera::testing::generator_steps_test {
namespace {

// Collects numbers pushed by host callbacks in the order generated code calls them, so that one
// vector comparison checks both which callbacks ran and their sequence.
struct Recorder {
    std::vector<uint64_t> calls;
};
// The callbacks capture nothing and find their recorder through this pointer. It has to point at a
// living Recorder whenever generated code that calls them runs.
Recorder* recorder = nullptr;

// A one-function block built by `body`, run once on a context; returns the context.
template <typename Body>
zirera_context run_block(Body body, LiveGeneratorInputs inputs = {}, LiveGeneratorOutput* keep = nullptr) {
    LiveGenerator generator(1, inputs);
    Context context;
    generator.emit_function_start("f", 0);
    body(generator, context);
    // The return is emitted after the body, so a body that just falls off its end still leaves the
    // function properly, and a label placed last in a body has code behind it.
    generator.emit_return(context, 0);
    generator.emit_function_end();
    LiveGeneratorOutput output = generator.finish();
    zirera_context ctx{};
    EXPECT_TRUE(output.good);
    // Code of a failed block is not run; the caller gets the zeroed context, and the expectation
    // above has already recorded the failure.
    if (!output.good) return ctx;
    // With `keep` the block is handed over without being run, and the returned context is still
    // all zero. Tests use this when registers, memory or imports have to be set up before the
    // first run.
    if (keep) {
        *keep = std::move(output);
        return ctx;
    }
    alignas(16) static uint8_t memory[64];
    output.functions[0](memory, &ctx);
    return ctx;
}

// Sets just the three register numbers; a caller that needs an immediate, a shift amount or a
// relocation fills it in afterwards.
InstructionContext regs(uint32_t rd, uint32_t rs, uint32_t rt) {
    InstructionContext c;
    c.rd = rd;
    c.rs = rs;
    c.rt = rt;
    return c;
}

// The fields are signed 64-bit for the unsigned instructions too: a dividend of -1 stands for all
// bits set, and an expected lo of -1 for an all-ones quotient. lo is the quotient and hi the
// remainder.
struct DivisionCase {
    mips::InstrId id;
    int64_t dividend, divisor, lo, hi;
};

TEST(LiveGeneratorDivision, EdgeCasesGiveGuestResultsWithoutTrapping) {
    using mips::InstrId;
    constexpr int64_t kMin64 = INT64_MIN;
    // Division by zero gives the dividend as remainder and a quotient of -1, or 1 when a signed
    // dividend is negative. The most negative value over -1 keeps its value with remainder 0,
    // where a host idiv would raise an exception. Signed quotients round toward zero: -7 / 2 is -3
    // with remainder -1. The 32-bit unsigned form sees -1 as 0xFFFFFFFF, so halving it gives
    // 0x7FFFFFFF with remainder 1.
    const DivisionCase cases[] = {
        {InstrId::div, -7, 0, 1, -7},
        {InstrId::div, 7, 0, -1, 7},
        {InstrId::divu, 7, 0, -1, 7},
        {InstrId::div, INT32_MIN, -1, INT32_MIN, 0},
        {InstrId::ddiv, kMin64, -1, kMin64, 0},
        {InstrId::ddiv, -9, 0, 1, -9},
        {InstrId::ddivu, 9, 0, -1, 9},
        {InstrId::div, -7, 2, -3, -1},
        {InstrId::divu, -1, 2, 0x7FFFFFFF, 1},
        // Divisors around 0 and -1 (1, -2 and the most negative value divide), and -1 itself
        // with an ordinary dividend.
        {InstrId::ddiv, 9, -1, -9, 0},
        {InstrId::ddiv, 9, 1, 9, 0},
        {InstrId::ddiv, 7, -2, -3, 1},
        {InstrId::ddiv, -9, 2, -4, -1},
        {InstrId::ddiv, kMin64, kMin64, 1, 0},
        {InstrId::ddivu, -1, 2, INT64_MAX, 1},
        {InstrId::ddivu, -1, -1, 1, 0},
        {InstrId::div, 9, -1, -9, 0},
        {InstrId::div, 9, 1, 9, 0},
        {InstrId::div, 7, -2, -3, 1},
        {InstrId::div, INT32_MIN, INT32_MIN, 1, 0},
        {InstrId::divu, -1, -1, 1, 0},
    };
    for (const DivisionCase& c : cases) {
        zirera_context ctx{};
        LiveGeneratorOutput output;
        // Each case gets a block of its own because the instruction is fixed when the code is
        // emitted; only the operands arrive at run time, through r4 and r5.
        run_block(
            [&](LiveGenerator& g, Context&) {
                g.emit_muldiv(c.id, 4, 5);
                // The division leaves its results in lo and hi, so these two moves bring them into
                // r2 and r3, where the context can be read after the run.
                g.process_unary_op({UnaryOpType::Operand, Operand::Rd, Operand::Lo}, regs(2, 0, 0));
                g.process_unary_op({UnaryOpType::Operand, Operand::Rd, Operand::Hi}, regs(3, 0, 0));
            },
            {}, &output);
        ctx.r4 = static_cast<uint64_t>(c.dividend);
        ctx.r5 = static_cast<uint64_t>(c.divisor);
        alignas(16) static uint8_t memory[64];
        output.functions[0](memory, &ctx);
        EXPECT_EQ(static_cast<int64_t>(ctx.r2), c.lo) << static_cast<int>(c.id) << " " << c.dividend << "/" << c.divisor;
        EXPECT_EQ(static_cast<int64_t>(ctx.r3), c.hi) << static_cast<int>(c.id) << " " << c.dividend << "/" << c.divisor;
    }
}

TEST(LiveGeneratorMemory, AddressIsTheSignExtendedLowWordOfTheSum) {
    LiveGeneratorOutput output;
    run_block(
        [](LiveGenerator& g, Context&) {
            // A load word into r2 from r4 plus the immediate. 0xFFFC is sign-extended to -4, so
            // the address is 0x80000014 - 4 = 0x80000010, which is offset 0x10 of the host buffer.
            InstructionContext c = regs(0, 4, 2);
            c.imm16 = 0xFFFC;  // -4
            g.process_binary_op({BinaryOpType::LW, Operand::Rt, {{UnaryOpType::Operand, UnaryOpType::Operand}, {Operand::Rs, Operand::ImmS16}}}, c);
            // Two arithmetic shifts right by 4 with different sources: r3 from r5, whose upper
            // half is a sign extension, and r7 from r6, whose upper half is zero although bit 31
            // is set.
            InstructionContext shift = regs(3, 0, 5);
            shift.sa = 4;
            g.process_binary_op({BinaryOpType::Sra32, Operand::Rd, {{UnaryOpType::Operand, UnaryOpType::Mask5}, {Operand::Rt, Operand::Sa}}}, shift);
            shift = regs(7, 0, 6);
            shift.sa = 4;
            g.process_binary_op({BinaryOpType::Sra32, Operand::Rd, {{UnaryOpType::Operand, UnaryOpType::Mask5}, {Operand::Rt, Operand::Sa}}}, shift);
        },
        {}, &output);
    alignas(16) static uint8_t memory[64];
    // Bit 31 is set, so the loaded value also shows that a word load sign-extends into the upper
    // half of r2.
    const uint32_t word = 0xCAFEF00Du;
    std::memcpy(memory + 0x10, &word, 4);
    zirera_context ctx{};
    ctx.r4 = 0x0000000180000014ull;  // not a sign-extended value: only its low word addresses memory
    ctx.r5 = 0xFFFFFFFFF0000000ull;
    // Shifting 0xFFFFFFFFF0000000 gives 0xFFFFFFFFFF000000 whether 32 or 64 bits are shifted. r6
    // tells the two apart: all 64 bits shifted give 0x0F000000, while a shift of the low word
    // alone would bring in its bit 31 and give 0xFFFFFFFFFF000000.
    ctx.r6 = 0x00000000F0000000ull;
    output.functions[0](memory, &ctx);
    EXPECT_EQ(ctx.r2, 0xFFFFFFFFCAFEF00Dull);
    EXPECT_EQ(ctx.r3, 0xFFFFFFFFFF000000ull);
    EXPECT_EQ(ctx.r7, 0x000000000F000000ull) << "sra shifts all 64 bits, then sign-extends the low word";
}

TEST(LiveGeneratorRounding, ControlRegisterSetsTheModeOfConversions) {
    LiveGeneratorOutput output;
    run_block(
        [&](LiveGenerator& g, Context&) {
            // Takes the new control value from r4, which holds 3 at run time: rounding toward
            // minus infinity. The write has to come before the conversion, because the conversion
            // uses the mode in force when it executes.
            g.emit_cop1_cs_write(4);
            InstructionContext c;
            c.fd = 2;
            c.fs = 0;
            g.process_unary_op({UnaryOpType::ConvertWFromS, Operand::FdWord, Operand::Fs}, c);
            g.emit_cop1_cs_read(5);
            // Register 0 reads as zero, which selects rounding to nearest again. Without this the
            // changed mode would stay set on the host thread after the block returns and affect
            // later floating-point work; the last expectation checks it with fegetround.
            g.emit_cop1_cs_write(0);
        },
        {}, &output);
    zirera_context ctx{};
    ctx.f_odd = zirera::odd_float_pointer(&ctx, false);
    ctx.r4 = 3;
    // 1.5 separates the modes: rounding to nearest would give 2, rounding toward minus infinity
    // gives 1.
    ctx.f0.fl = 1.5f;
    ctx.f2.u32h = 0xDEADBEEF;
    alignas(16) static uint8_t memory[64];
    output.functions[0](memory, &ctx);
    EXPECT_EQ(static_cast<int32_t>(ctx.f2.u32l), 1);
    EXPECT_EQ(ctx.f2.u32h, 0xDEADBEEFu) << "the word store leaves the other half of the slot";
    EXPECT_EQ(ctx.r5, 3u);
    EXPECT_EQ(std::fegetround(), FE_TONEAREST);
}

TEST(LiveGeneratorSwitch, IndexPastTheTableReachesSwitchError) {
    // Static so that the handler below, which captures nothing, can reach it.
    static std::vector<std::string> errors;
    LiveGeneratorInputs inputs;
    inputs.switch_error = [](const char* name, uint32_t vram, uint32_t table) {
        char text[64];
        std::snprintf(text, sizeof text, "%s %08X %08X", name, vram, table);
        errors.emplace_back(text);
    };
    LiveGenerator generator(1, inputs);
    Context context;
    context.sections.push_back(Section{});
    context.sections[0].ram_addr = 0x81000000;
    JumpTable table;
    table.vram = 0x81000100;
    // The address of the jump itself, kept apart from the table's own address because the error
    // handler receives both.
    table.jr_vram = 0x81000020;
    table.entries = {0x81000010, 0x81000014};
    generator.emit_function_start("dispatch", 0);
    // Register 4 holds the address of a table entry, not an index. The entries are 4 bytes apart,
    // so 0x81000100 selects the first target and 0x81000104 the second.
    generator.emit_switch(context, table, 4);
    // The labels must carry the same guest addresses as the table's entries, since that is how the
    // switch finds its targets. Each target ends with its own return, so the first does not run on
    // into the second and overwrite r2.
    generator.emit_label(FunctionLabel::instruction(0x81000010));
    generator.process_unary_op({UnaryOpType::Operand, Operand::Rd, Operand::ImmU16}, [] {
        InstructionContext c = regs(2, 0, 0);
        c.imm16 = 10;
        return c;
    }());
    generator.emit_return(context, 0);
    generator.emit_label(FunctionLabel::instruction(0x81000014));
    generator.process_unary_op({UnaryOpType::Operand, Operand::Rd, Operand::ImmU16}, [] {
        InstructionContext c = regs(2, 0, 0);
        c.imm16 = 20;
        return c;
    }());
    generator.emit_return(context, 0);
    generator.emit_function_end();
    LiveGeneratorOutput output = generator.finish();
    ASSERT_TRUE(output.good);
    alignas(16) static uint8_t memory[64];
    for (auto [entry, expected] : {std::pair{0x81000100ull, 10ull}, {0x81000104ull, 20ull}}) {
        zirera_context ctx{};
        // Guest registers hold 32-bit addresses sign-extended to 64 bits, so 0x81000100 has to
        // enter as 0xFFFFFFFF81000100; the chain of casts does this.
        ctx.r4 = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(entry)));
        output.functions[0](memory, &ctx);
        EXPECT_EQ(ctx.r2, expected);
    }
    zirera_context ctx{};
    // 0x81000108 would be entry 2 of a table with two entries, the first address past its end.
    ctx.r4 = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(0x81000108)));
    output.functions[0](memory, &ctx);
    // Comparing the whole vector also shows that the two runs inside the table reported nothing.
    EXPECT_EQ(errors, std::vector<std::string>{"dispatch 81000020 81000100"});
}

TEST(LiveGeneratorCalls, HooksImportsAndShimsCallTheHost) {
    Recorder rec;
    recorder = &rec;
    LiveGeneratorInputs inputs;
    inputs.run_hook = [](uint8_t*, zirera_context*, size_t slot) { recorder->calls.push_back(slot); };
    // Each pair maps a function index to a hook slot: function 0 runs slot 7 on entry and slot 9
    // on return. The slots differ so that the recorded order tells the hooks apart.
    inputs.entry_func_hooks = {{0, 7}};
    inputs.return_func_hooks = {{0, 9}};
    LiveGeneratorOutput output;
    run_block(
        [](LiveGenerator& g, Context& c) {
            for (int i = 0; i < 3; ++i) g.emit_function_call_reference_symbol(c, SectionImport, 2, 0);
        },
        inputs, &output);
    // Every call site of an import is recorded under its symbol index, here three for symbol 2, so
    // that setting the import later can patch all of them.
    ASSERT_EQ(output.import_calls.count(2), 3u);
    // The import has to be set before the block runs. The callback raises r4 after using it, so
    // the three calls record 100, 101 and 102, which shows that they all work on the same context.
    output.set_imported_function(2, [](uint8_t*, zirera_context* ctx) { recorder->calls.push_back(100 + ctx->r4++); });
    output.set_imported_function(5, nullptr);  // no call sites: nothing happens
    zirera_context ctx{};
    alignas(16) static uint8_t memory[64];
    output.functions[0](memory, &ctx);
    // The entry hook comes before the first import call and the return hook after the last.
    EXPECT_EQ(rec.calls, (std::vector<uint64_t>{7, 100, 101, 102, 9}));

    rec.calls.clear();
    // A shim has the signature of a guest function but passes a fixed extra argument to its host
    // function. Here that is 5, so with r4 at 1000 the callback records 1005.
    ShimFunction shim = create_shim_function([](uint8_t*, zirera_context* c, uint64_t arg) {
        recorder->calls.push_back(arg + c->r4);
    }, 5);
    ASSERT_NE(shim.func, nullptr);
    ctx.r4 = 1000;
    shim.func(memory, &ctx);
    EXPECT_EQ(rec.calls, (std::vector<uint64_t>{1005}));
    // `rec` lives on this function's stack, so the global pointer is reset before it goes away.
    recorder = nullptr;
}

TEST(LiveGeneratorFailures, BlocksWithUnsupportedStepsAreNotGood) {
    // Each body adds one step the generator cannot complete to an otherwise complete function, so
    // the failure can be traced to that step.
    const std::vector<std::pair<const char*, void (*)(LiveGenerator&, Context&)>> cases = {
        {"named call", [](LiveGenerator& g, Context&) { g.emit_named_function_call("x"); }},
        {"syscall without a handler", [](LiveGenerator& g, Context&) { g.emit_syscall(0x81000000); }},
        {"goto to a missing label", [](LiveGenerator& g, Context&) { g.emit_goto(FunctionLabel::instruction(0x81000040)); }},
        {"call of a function never emitted", [](LiveGenerator& g, Context& c) { g.emit_function_call(c, 1); }},
        {"branch close without a branch", [](LiveGenerator& g, Context&) { g.emit_branch_close(); }},
        {"LO16 on ori", [](LiveGenerator& g, Context&) {
             // The relocation type is what this case is about; the immediate it sits on is the
             // zero-extended operand of an or.
             InstructionContext c = regs(0, 4, 5);
             c.reloc_type = RelocMipsLo16;
             g.process_binary_op({BinaryOpType::Or64, Operand::Rt, {{UnaryOpType::Operand, UnaryOpType::Operand}, {Operand::Rs, Operand::ImmU16}}}, c);
         }},
    };
    for (const auto& [name, body] : cases) {
        LiveGenerator generator(2, {});
        Context context;
        generator.emit_function_start("f", 0);
        // Function 0 is the only one emitted and no label is placed, so the call of function 1 and
        // the goto still have no target when finish() is reached.
        body(generator, context);
        generator.emit_return(context, 0);
        generator.emit_function_end();
        LiveGeneratorOutput output = generator.finish();
        // The emitting calls report nothing to this loop; a failure shows up in the finished
        // output, as `good` being false and no code at all.
        EXPECT_FALSE(output.good) << name;
        EXPECT_TRUE(output.code.empty()) << name;
    }
}

// Every refusal names the function, the guest address and the instruction, and says why, so that
// a mod's load error can tell its author what to change.
TEST(LiveGeneratorRefusals, EveryRefusalNamesTheFunctionTheAddressAndTheInstruction) {
    constexpr uint32_t base = 0x81000000;
    struct Case {
        const char* name;
        std::vector<uint32_t> words;
        std::string refusal;
    };
    // The address in each text is the base plus four bytes for every word before the refused one:
    // the syscall is the second word, hence 0x81000004. The linking branch aims at base + 12,
    // inside the function, while the only function start is at the base.
    const Case cases[] = {
        {"syscall", {nop(), 0x0000000Cu, jr(ra), nop()}, "f at 0x81000004 (syscall): syscall is not supported in mod code"},
        {"linking branch into the function", {bgezal(a0, base, base + 12), nop(), jr(ra), nop()},
         "f at 0x81000000 (bgezal a0,0x8100000c): it calls a place inside the code where no function starts"},
        {"trap after a division", {r_type(0x1A, a0, a1, 0), r_type(0x34, a1, zero, 0, 0), jr(ra), nop()},
         "f at 0x81000004 (teq a1,zero): trap instructions are not supported (build the mod with "
         "-mno-check-zero-division, or gcc puts teq after every division)"},
        {"coprocessor 0 register", {mfc0(t6, 13), jr(ra), nop()},
         "f at 0x81000000 (mfc0 t6,$13): of coprocessor 0 only the status register (12) is supported"},
        {"instruction without a translation", {trunc_l_s(2, 4), jr(ra), nop()},
         "f at 0x81000000 (trunc.l.s $f2,$f4): this instruction is not supported"},
        // (the plan analyses a function with a jump through a register for translation, which
        // refuses it as the plan leaves it)
        {"jump table past the code", {lui(at, 0x8100), addu(at, at, t6), lw(t6, 0x40, at), jr(t6), nop()},
         "f at 0x81000000: its jump tables or branches could not be analysed"},
    };
    mips::use_translation_settings();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Context context = make_context(base, c.words, {{0, c.words.size()}});
        // The expected texts begin with the function's name, so it is set here to match them.
        context.functions[0].name = "f";
        LiveGeneratorInputs inputs;
        inputs.get_function = [](uint32_t) -> zirera_func_t* { return nullptr; };
        LiveGenerator generator(1, inputs);
        std::ostringstream discarded;
        ::testing::internal::CaptureStderr();
        // The recompiler's messages on stderr are captured and dropped. The capture is ended again
        // in every round, because googletest allows one stderr capturer at a time.
        EXPECT_FALSE(recompile_function_live(generator, context, 0, discarded, nullptr, true));
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(generator.refusal(), c.refusal);
    }
}

// The label is not yet known when the goto is emitted, so the jump has to be filled in later. The
// context starts zeroed, so r2 stays 0 if the jump skips the assignment and becomes 1 if control
// falls through.
TEST(LiveGeneratorGotos, ForwardGotoIsBoundWhenItsLabelComes) {
    const zirera_context ctx = run_block([](LiveGenerator& g, Context&) {
        g.emit_goto(FunctionLabel::instruction(0x81000010));
        g.process_unary_op({UnaryOpType::Operand, Operand::Rd, Operand::ImmU16}, [] {
            InstructionContext c = regs(2, 0, 0);
            c.imm16 = 1;
            return c;
        }());
        g.emit_label(FunctionLabel::instruction(0x81000010));
    });
    EXPECT_EQ(ctx.r2, 0u);
}

using Win64Function = void(__attribute__((ms_abi))*)(uint64_t, uint64_t);
uint64_t win64_seen[3];
// The attribute makes this function take its arguments by the Win64 convention (rcx, rdx, r8) even
// on a host whose own convention differs, so it sees exactly what the generated call put there.
void __attribute__((ms_abi)) win64_host(uint64_t a, uint64_t b, uint64_t c) {
    win64_seen[0] = a;
    win64_seen[1] = b;
    win64_seen[2] = c;
}

TEST(JitLayer, Win64ConventionPassesArgumentsInItsRegisters) {
    namespace x86 = jit::x86;
    jit::Compiler compiler(jit::CallConv::Win64);
    auto& a = compiler.as();
    // Receives the two arguments in r15 and rbx, in that order. Both survive calls, and neither is
    // an argument register, so the moves below can fill the outgoing registers without overwriting
    // a value still to be read.
    compiler.enter(x86::r15, x86::rbx);
    a.mov(compiler.abi().args[0], x86::rbx);  // swapped on purpose
    a.mov(compiler.abi().args[1], x86::r15);
    compiler.move_arg(2, 77);
    compiler.call_absolute(reinterpret_cast<const void*>(&win64_host));
    compiler.leave();
    jit::CodeBlock block;
    ASSERT_TRUE(compiler.generate(block));
    // The pointer type carries the ms_abi attribute so that the test's own call matches the
    // block's convention. 11 arrives in r15 and 22 in rbx, and the exchange makes the host
    // function see 22, 11 and 77.
    reinterpret_cast<Win64Function>(block.data())(11, 22);
    EXPECT_EQ(win64_seen[0], 22u);
    EXPECT_EQ(win64_seen[1], 11u);
    EXPECT_EQ(win64_seen[2], 77u);
}

// Pieces of the code arena: a freed piece comes back for the next block of its size class,
// filled with traps; sizes above the pooled ones get a mapping of their own.
TEST(JitLayer, CodeArenaReusesFreedPiecesAndTrapsTheirOldCode) {
    jit::CodeArena& arena = jit::CodeArena::shared();
    struct Case {
        size_t size;
        size_t piece;
    };
    // Pooled sizes round up to a power of two with 64 as the smallest: 65 bytes take a piece of
    // 128 and 3000 take 4096. The pairs 64 and 65 lie on either side of a class boundary, and the
    // last case is the largest size still pooled.
    const Case cases[] = {{1, 64}, {64, 64}, {65, 128}, {3000, 4096}, {jit::CodeArena::kLargestPooledPiece, jit::CodeArena::kLargestPooledPiece}};
    for (const Case& c : cases) {
        jit::CodeArena::Piece first = arena.allocate(c.size);
        ASSERT_NE(first.writable, nullptr) << c.size;
        EXPECT_EQ(first.size, c.piece) << c.size;
        // A piece is one stretch of memory seen at two addresses, one for writing and one for
        // executing, so code is written through the first and read or run through the second.
        EXPECT_NE(first.writable, first.executable);
        std::memset(first.writable, 0x90, c.size);
        EXPECT_EQ(first.executable[c.size - 1], 0x90) << "both views show the same bytes";
        arena.free(first);
        // `first` still holds its addresses after the free, and a pooled piece stays mapped, so
        // its bytes can be read. 0xCC is the int3 instruction, which traps if a stale pointer into
        // the old code is run.
        EXPECT_EQ(first.executable[0], 0xCC) << c.size;
        // The last byte of the piece, not of the request: for a request of 65 bytes this is byte
        // 127, so the fill has to cover the whole piece.
        EXPECT_EQ(first.executable[first.size - 1], 0xCC) << c.size;
        // The same size class is asked for again with nothing else allocated in between, which is
        // why the very same addresses are expected.
        jit::CodeArena::Piece again = arena.allocate(c.size);
        EXPECT_EQ(again.writable, first.writable) << c.size;
        EXPECT_EQ(again.executable, first.executable) << c.size;
        arena.free(again);
    }
    // One byte above the largest pooled size is enough to leave the pool.
    jit::CodeArena::Piece large = arena.allocate(jit::CodeArena::kLargestPooledPiece + 1);
    ASSERT_NE(large.executable, nullptr);
    EXPECT_GT(large.size, jit::CodeArena::kLargestPooledPiece);
    // The last byte is touched to show that both views reach as far as the reported size.
    large.writable[large.size - 1] = 5;
    EXPECT_EQ(large.executable[large.size - 1], 5);
    arena.free(large);
}

// Blocks made and dropped in turns keep running their own code, patched through the writable view.
TEST(JitLayer, BlocksInReusedPiecesRunTheirOwnCodeAndTakePatches) {
    namespace x86 = jit::x86;
    // The four blocks are destroyed at the end of each round, which frees their pieces, so later
    // rounds build new code where old code and old patches were.
    for (int round = 0; round < 3; ++round) {
        std::vector<jit::CodeBlock> blocks(4);
        std::vector<size_t> sites;
        for (int i = 0; i < 4; ++i) {
            jit::Compiler compiler;
            // Returns the result of a rewritable call; the placeholder returns i.
            compiler.enter(x86::rbx, x86::r12);
            // The result is the call's offset from the start of the block's code. The call has no
            // target yet, so the block must not be run before it has been patched.
            sites.push_back(compiler.call_rewritable(nullptr));
            compiler.leave();
            ASSERT_TRUE(compiler.generate(blocks[size_t(i)]));
        }
        using Returner = uint64_t (*)();
        static const Returner targets[] = {[]() -> uint64_t { return 10; }, []() -> uint64_t { return 11; },
                                           []() -> uint64_t { return 12; }, []() -> uint64_t { return 13; }};
        for (int i = 0; i < 4; ++i) {
            // The site's address is given in the executable view, together with the distance to
            // the writable one, because the patch cannot be written through the view that runs.
            jit::set_call_target(blocks[size_t(i)].data() + sites[size_t(i)], reinterpret_cast<const void*>(targets[i]),
                                 blocks[size_t(i)].executable_offset());
        }
        using Entry = uint64_t (*)(uint64_t, uint64_t);
        // Run after all four have been patched, so a patch that landed in the wrong block shows up
        // as a wrong number. Block i returns 10 + i.
        for (int i = 0; i < 4; ++i) EXPECT_EQ(reinterpret_cast<Entry>(blocks[size_t(i)].data())(0, 0), uint64_t(10 + i));
    }
}

// The fixed forms give the assembler's own bytes for every register, base and displacement
// class (none, rbp/r13 forced to a byte, rsp/r12 with SIB, byte, word), and a run longer than
// the room they make at once comes out whole and in order.
TEST(JitLayer, FixedFormsEncodeAsTheAssemblerDoes) {
    namespace x86 = jit::x86;
    using Emit = void (*)(x86::Assembler&, jit::FixedForms*, const x86::Gp&, const x86::Gp&, int32_t);
    // One callback serves both sides: with a null FixedForms it emits through the assembler,
    // otherwise through the fixed form. Both sides therefore get the same operands, and a new form
    // needs just one entry.
    struct Form {
        const char* name;
        Emit emit;
    };
    const Form forms[] = {
        {"load", [](x86::Assembler& a, jit::FixedForms* f, const x86::Gp& r, const x86::Gp& b, int32_t d) {
             f ? f->load(r, b, d) : void(a.mov(r, x86::qword_ptr(b, d)));
         }},
        {"store", [](x86::Assembler& a, jit::FixedForms* f, const x86::Gp& r, const x86::Gp& b, int32_t d) {
             f ? f->store(b, d, r) : void(a.mov(x86::qword_ptr(b, d), r));
         }},
        {"load_signed_word", [](x86::Assembler& a, jit::FixedForms* f, const x86::Gp& r, const x86::Gp& b, int32_t d) {
             f ? f->load_signed_word(r, b, d) : void(a.movsxd(r, x86::dword_ptr(b, d)));
         }},
        {"move", [](x86::Assembler& a, jit::FixedForms* f, const x86::Gp& r, const x86::Gp& b, int32_t) {
             f ? f->move(r, b) : void(a.mov(r, b));
         }},
        {"move_word", [](x86::Assembler& a, jit::FixedForms* f, const x86::Gp& r, const x86::Gp& b, int32_t) {
             f ? f->move_word(r, b) : void(a.mov(r.r32(), b.r32()));
         }},
        {"add_word", [](x86::Assembler& a, jit::FixedForms* f, const x86::Gp& r, const x86::Gp& b, int32_t) {
             f ? f->add_word(r, b) : void(a.add(r.r32(), b.r32()));
         }},
        {"sub_word", [](x86::Assembler& a, jit::FixedForms* f, const x86::Gp& r, const x86::Gp& b, int32_t) {
             f ? f->sub_word(r, b) : void(a.sub(r.r32(), b.r32()));
         }},
        {"add_word_from", [](x86::Assembler& a, jit::FixedForms* f, const x86::Gp& r, const x86::Gp& b, int32_t d) {
             f ? f->add_word_from(r, b, d) : void(a.add(r.r32(), x86::dword_ptr(b, d)));
         }},
        {"sub_word_from", [](x86::Assembler& a, jit::FixedForms* f, const x86::Gp& r, const x86::Gp& b, int32_t d) {
             f ? f->sub_word_from(r, b, d) : void(a.sub(r.r32(), x86::dword_ptr(b, d)));
         }},
        {"clear", [](x86::Assembler& a, jit::FixedForms* f, const x86::Gp& r, const x86::Gp&, int32_t) {
             f ? f->clear(r) : void(a.xor_(r.r32(), r.r32()));
         }},
        {"store_low", [](x86::Assembler& a, jit::FixedForms* f, const x86::Gp& r, const x86::Gp& b, int32_t d) {
             f ? f->store_low(b, d, r) : void(a.mov(x86::dword_ptr(b, d), r.r32()));
         }},
        // (the immediate by the register's number: byte and word values)
        {"store_immediate", [](x86::Assembler& a, jit::FixedForms* f, const x86::Gp& r, const x86::Gp& b, int32_t d) {
             // Odd registers give small values from -7 to 7, which fit a signed byte; even ones
             // give large negative values that need a full 32-bit immediate.
             const int32_t imm = r.id() % 2 ? int32_t(r.id()) - 8 : int32_t(0x9ABCDEF0u) + int32_t(r.id());
             f ? f->store_immediate(b, d, imm) : void(a.mov(x86::qword_ptr(b, d), imm));
         }},
        {"store_word_immediate", [](x86::Assembler& a, jit::FixedForms* f, const x86::Gp& r, const x86::Gp& b, int32_t d) {
             const int32_t imm = r.id() % 2 ? int32_t(r.id()) - 8 : int32_t(0x9ABCDEF0u) + int32_t(r.id());
             f ? f->store_word_immediate(b, d, imm) : void(a.mov(x86::dword_ptr(b, d), imm));
         }},
        {"rotate", [](x86::Assembler& a, jit::FixedForms* f, const x86::Gp& r, const x86::Gp&, int32_t d) {
             // Rotating by 1 has a shorter encoding of its own, so it is covered next to a general
             // count. The third count is the displacement cut to its low byte: -8 becomes 248.
             for (const uint8_t count : {uint8_t(1), uint8_t(32), uint8_t(d)})
                 f ? f->rotate(r, count) : void(a.rol(r, count));
         }},
        // (xmm registers by the register's number)
        {"store_xmm_quad", [](x86::Assembler& a, jit::FixedForms* f, const x86::Gp& r, const x86::Gp& b, int32_t d) {
             f ? f->store_xmm_quad(b, d, x86::xmm(r.id())) : void(a.movq(x86::qword_ptr(b, d), x86::xmm(r.id())));
         }},
        {"store_xmm_word", [](x86::Assembler& a, jit::FixedForms* f, const x86::Gp& r, const x86::Gp& b, int32_t d) {
             f ? f->store_xmm_word(b, d, x86::xmm(r.id())) : void(a.movd(x86::dword_ptr(b, d), x86::xmm(r.id())));
         }},
        {"shuffle", [](x86::Assembler& a, jit::FixedForms* f, const x86::Gp& r, const x86::Gp& b, int32_t d) {
             // Both register numbers name xmm registers here, and the low byte of the displacement
             // serves as the shuffle control.
             const x86::Xmm dst = x86::xmm(r.id()), src = x86::xmm(b.id());
             f ? f->shuffle(dst, src, uint8_t(d)) : void(a.pshufd(dst, src, uint8_t(d)));
         }},
        {"sign_extend_word", [](x86::Assembler& a, jit::FixedForms* f, const x86::Gp& r, const x86::Gp& b, int32_t) {
             f ? f->sign_extend_word(r, b) : void(a.movsxd(r, b.r32()));
         }},
        {"address_word", [](x86::Assembler& a, jit::FixedForms* f, const x86::Gp& r, const x86::Gp& b, int32_t d) {
             f ? f->address_word(r, b, d) : void(a.lea(r.r32(), x86::ptr(b, d)));
         }},
        {"address", [](x86::Assembler& a, jit::FixedForms* f, const x86::Gp& r, const x86::Gp& b, int32_t d) {
             f ? f->address(r, b, d) : void(a.lea(r, x86::ptr(b, d)));
         }},
        {"xor", [](x86::Assembler& a, jit::FixedForms* f, const x86::Gp& r, const x86::Gp&, int32_t d) {
             f ? f->xor_(r, d) : void(a.xor_(r, d));
         }},
        {"push", [](x86::Assembler& a, jit::FixedForms* f, const x86::Gp& r, const x86::Gp&, int32_t) {
             f ? f->push(r) : void(a.push(r));
         }},
        {"pop", [](x86::Assembler& a, jit::FixedForms* f, const x86::Gp& r, const x86::Gp&, int32_t) {
             f ? f->pop(r) : void(a.pop(r));
         }},
        {"add", [](x86::Assembler& a, jit::FixedForms* f, const x86::Gp& r, const x86::Gp&, int32_t d) {
             f ? f->add(r, d) : void(a.add(r, d));
         }},
        {"sub", [](x86::Assembler& a, jit::FixedForms* f, const x86::Gp& r, const x86::Gp&, int32_t d) {
             f ? f->sub(r, d) : void(a.sub(r, d));
         }},
        {"and", [](x86::Assembler& a, jit::FixedForms* f, const x86::Gp& r, const x86::Gp&, int32_t d) {
             f ? f->and_(r, d) : void(a.and_(r, d));
         }},
        {"move_immediate", [](x86::Assembler& a, jit::FixedForms* f, const x86::Gp& r, const x86::Gp& b, int32_t d) {
             // Values of 32 bits and (by the base's number) of 64.
             const int64_t value = b.id() % 2 ? int64_t{d} : static_cast<int64_t>(uint64_t{uint32_t(d)} << 32 | 0x12345678u);
             // The forms have to agree on which of the mov encodings a value gets. With an odd
             // base a displacement of -8 stays -8 and fits a sign-extended 32-bit immediate; with
             // an even base a displacement of 8 becomes 0x812345678 and needs all 64 bits.
             f ? f->move_immediate(r, value) : void(a.mov(r, value));
         }},
    };
    // 127 and -128 are the last values that fit a displacement byte, 128 and -129 the first that
    // need a word, and the two extremes test the whole range. Forms without an address use the
    // same numbers as immediates or counts.
    const int32_t displacements[] = {0, 8, -8, 127, -128, 128, -129, 0x100, 0x7FFFFFFF, INT32_MIN};
    // The expected bytes come from a plain asmjit assembler (the compiler's own encodes the
    // common forms directly).
    struct Plain {
        // The holder is declared before the assembler attached to it, so it is built first and
        // destroyed last.
        asmjit::CodeHolder code;
        x86::Assembler a;
        Plain() {
            code.init(asmjit::Environment::host());
            code.attach(&a);
        }
    };
    // Copies the emitted bytes out, so two runs can be compared as plain vectors in length and
    // content.
    auto bytes_of = [](const asmjit::CodeHolder& code) {
        const auto& buffer = code.textSection()->buffer();
        return std::vector<uint8_t>(buffer.data(), buffer.data() + buffer.size());
    };
    for (const Form& form : forms) {
        Plain expected;
        jit::Compiler fixed;
        {
            // The inner scope ends the life of forms_out before the code is read, so the
            // comparison sees the buffer after the fixed forms are done with it.
            jit::FixedForms forms_out(fixed);
            // All 16 × 16 × 10 = 2560 combinations go into one buffer on each side, so a single
            // comparison also catches an instruction that is missing, doubled or out of order.
            for (uint32_t r = 0; r < 16; ++r)
                for (uint32_t b = 0; b < 16; ++b)
                    for (int32_t d : displacements) {
                        form.emit(expected.a, nullptr, x86::gpq(r), x86::gpq(b), d);
                        form.emit(fixed.as(), &forms_out, x86::gpq(r), x86::gpq(b), d);
                    }
        }
        // Checked before the bytes, since a compiler that has failed would make their comparison
        // meaningless.
        ASSERT_FALSE(fixed.failed()) << form.name;
        EXPECT_EQ(bytes_of(fixed.code()), bytes_of(expected.code)) << form.name;
    }
    // The indexed forms, for every register, base and index but rsp (no index can name it), with
    // no, byte and word displacements.
    using EmitIndexed = void (*)(x86::Assembler&, jit::FixedForms*, const x86::Gp&, const x86::Gp&, const x86::Gp&, int32_t);
    const std::pair<const char*, EmitIndexed> indexed_forms[] = {
        {"address_word_sum", [](x86::Assembler& a, jit::FixedForms* f, const x86::Gp& r, const x86::Gp& b, const x86::Gp& i, int32_t d) {
             f ? f->address_word_sum(r, b, i, d) : void(a.lea(r.r32(), x86::ptr(b, i, 0, d)));
         }},
        {"address_sum", [](x86::Assembler& a, jit::FixedForms* f, const x86::Gp& r, const x86::Gp& b, const x86::Gp& i, int32_t d) {
             f ? f->address_sum(r, b, i, d) : void(a.lea(r, x86::ptr(b, i, 0, d)));
         }},
        // (no base or displacement: every shift instead)
        {"address_word_scaled", [](x86::Assembler& a, jit::FixedForms* f, const x86::Gp& r, const x86::Gp&, const x86::Gp& i, int32_t) {
             // A shift of 0 to 3 scales the index by 1, 2, 4 or 8, the full set an x86 address can
             // express. Base and displacement are ignored, so the same four instructions repeat
             // over those loops.
             for (uint32_t shift = 0; shift < 4; ++shift)
                 f ? f->address_word_scaled(r, i, shift) : void(a.lea(r.r32(), x86::ptr(0, i, shift)));
         }},
        {"address_scaled", [](x86::Assembler& a, jit::FixedForms* f, const x86::Gp& r, const x86::Gp&, const x86::Gp& i, int32_t) {
             for (uint32_t shift = 0; shift < 4; ++shift)
                 f ? f->address_scaled(r, i, shift) : void(a.lea(r, x86::ptr(0, i, shift)));
         }},
        {"load_sum", [](x86::Assembler& a, jit::FixedForms* f, const x86::Gp& r, const x86::Gp& b, const x86::Gp& i, int32_t d) {
             f ? f->load_sum(r, b, i, d) : void(a.mov(r, x86::qword_ptr(b, i, 0, d)));
         }},
        {"store_sum", [](x86::Assembler& a, jit::FixedForms* f, const x86::Gp& r, const x86::Gp& b, const x86::Gp& i, int32_t d) {
             // Stores take base and index first and the source register after them, while loads
             // start with the destination; an entry with the order mixed up would still compile,
             // since all three have the same type.
             f ? f->store_sum(b, i, r, d) : void(a.mov(x86::qword_ptr(b, i, 0, d), r));
         }},
        {"store_half", [](x86::Assembler& a, jit::FixedForms* f, const x86::Gp& r, const x86::Gp& b, const x86::Gp& i, int32_t d) {
             f ? f->store_half(b, i, r, d) : void(a.mov(x86::word_ptr(b, i, 0, d), r.r16()));
         }},
        {"store_byte", [](x86::Assembler& a, jit::FixedForms* f, const x86::Gp& r, const x86::Gp& b, const x86::Gp& i, int32_t d) {
             // The low bytes of registers 4 to 7 can be named only with a REX prefix; without it
             // the same numbers mean ah, ch, dh and bh. Running through every register covers
             // this.
             f ? f->store_byte(b, i, r, d) : void(a.mov(x86::byte_ptr(b, i, 0, d), r.r8()));
         }},
        {"load_xmm_quad", [](x86::Assembler& a, jit::FixedForms* f, const x86::Gp& r, const x86::Gp& b, const x86::Gp& i, int32_t d) {
             f ? f->load_xmm_quad(x86::xmm(r.id()), b, i, d) : void(a.movq(x86::xmm(r.id()), x86::qword_ptr(b, i, 0, d)));
         }},
        {"load_xmm_word", [](x86::Assembler& a, jit::FixedForms* f, const x86::Gp& r, const x86::Gp& b, const x86::Gp& i, int32_t d) {
             f ? f->load_xmm_word(x86::xmm(r.id()), b, i, d) : void(a.movd(x86::xmm(r.id()), x86::dword_ptr(b, i, 0, d)));
         }},
        {"load_word_signed", [](x86::Assembler& a, jit::FixedForms* f, const x86::Gp& r, const x86::Gp& b, const x86::Gp& i, int32_t d) {
             f ? f->load_word_signed(r, b, i, d) : void(a.movsxd(r, x86::dword_ptr(b, i, 0, d)));
         }},
        {"load_word", [](x86::Assembler& a, jit::FixedForms* f, const x86::Gp& r, const x86::Gp& b, const x86::Gp& i, int32_t d) {
             f ? f->load_word(r, b, i, d) : void(a.mov(r.r32(), x86::dword_ptr(b, i, 0, d)));
         }},
        {"load_byte_signed", [](x86::Assembler& a, jit::FixedForms* f, const x86::Gp& r, const x86::Gp& b, const x86::Gp& i, int32_t d) {
             f ? f->load_byte_signed(r, b, i, d) : void(a.movsx(r, x86::byte_ptr(b, i, 0, d)));
         }},
        {"load_half_signed", [](x86::Assembler& a, jit::FixedForms* f, const x86::Gp& r, const x86::Gp& b, const x86::Gp& i, int32_t d) {
             f ? f->load_half_signed(r, b, i, d) : void(a.movsx(r, x86::word_ptr(b, i, 0, d)));
         }},
        {"load_byte", [](x86::Assembler& a, jit::FixedForms* f, const x86::Gp& r, const x86::Gp& b, const x86::Gp& i, int32_t d) {
             // Writing a 32-bit register clears the upper half on x86-64, so the zero extension
             // reaches all 64 bits with a 32-bit destination.
             f ? f->load_byte(r, b, i, d) : void(a.movzx(r.r32(), x86::byte_ptr(b, i, 0, d)));
         }},
        {"load_half", [](x86::Assembler& a, jit::FixedForms* f, const x86::Gp& r, const x86::Gp& b, const x86::Gp& i, int32_t d) {
             f ? f->load_half(r, b, i, d) : void(a.movzx(r.r32(), x86::word_ptr(b, i, 0, d)));
         }},
        {"store_word", [](x86::Assembler& a, jit::FixedForms* f, const x86::Gp& r, const x86::Gp& b, const x86::Gp& i, int32_t d) {
             f ? f->store_word(b, i, r, d) : void(a.mov(x86::dword_ptr(b, i, 0, d), r.r32()));
         }},
    };
    const int32_t index_displacements[] = {0, 8, -128, 127, 128, -129, INT32_MIN};
    for (const auto& [name, emit] : indexed_forms) {
        Plain expected;
        jit::Compiler fixed;
        {
            jit::FixedForms forms_out(fixed);
            for (uint32_t r = 0; r < 16; ++r)
                for (uint32_t b = 0; b < 16; ++b)
                    for (uint32_t i = 0; i < 16; ++i)
                        for (int32_t d : index_displacements) {
                            // Register 4 is rsp, and its number in the index field means that
                            // there is no index. r12 shares the low three bits but is told apart
                            // by a REX bit, so it stays in.
                            if (i == 4) continue;
                            emit(expected.a, nullptr, x86::gpq(r), x86::gpq(b), x86::gpq(i), d);
                            emit(fixed.as(), &forms_out, x86::gpq(r), x86::gpq(b), x86::gpq(i), d);
                        }
        }
        ASSERT_FALSE(fixed.failed()) << name;
        EXPECT_EQ(bytes_of(fixed.code()), bytes_of(expected.code)) << name;
    }
    Plain expected;
    jit::Compiler fixed;
    expected.a.ret();
    // The return takes no operands, so it is compared once on its own. The temporary is destroyed
    // at the end of this statement, before the bytes are read.
    jit::FixedForms(fixed).ret();
    EXPECT_EQ(bytes_of(fixed.code()), bytes_of(expected.code));
}

}  // namespace
} // namespace N64Zirera::testing::generator_steps_test
