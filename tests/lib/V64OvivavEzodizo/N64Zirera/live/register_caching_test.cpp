// Guest registers the live generator keeps in host registers: whatever may read the record
// (hooks, imports, host lookups, error paths) sees every register the function wrote, and
// whatever changed the record during a call is what the function goes on with.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../mips_encode.hpp"
#include "n64zirera/live_generator.hpp"

namespace N64Zirera::testing::register_caching_test {
namespace {

// A function whose instructions name a0, a1 and v0 (and write a0 and v0): the plan keeps them.
Function kept_registers_function() {
    Function f;
    f.vram = 0x81000000;
    for (uint32_t word : {addu(v0, a0, a1), addu(a0, a0, a1), addu(v0, v0, a0), jalr(ra, t6), jr(ra), nop()})
        f.words.push_back(stored_word(word));
    return f;
}

InstructionContext regs(uint32_t rd, uint32_t rs, uint32_t rt) {
    InstructionContext c;
    c.rd = rd;
    c.rs = rs;
    c.rt = rt;
    return c;
}
const BinaryOp kAddu{BinaryOpType::Add32, Operand::Rd, {{UnaryOpType::Operand, UnaryOpType::Operand}, {Operand::Rs, Operand::Rt}}};

struct Seen {
    std::vector<uint64_t> values;
};
Seen* seen = nullptr;
zirera_context* running = nullptr;
alignas(16) uint8_t memory[64];

// Recompiles the context's first `count` functions into one block and finishes it.
::testing::AssertionResult generate(LiveGenerator& generator, const Context& context, size_t count,
                                    LiveGeneratorOutput& output) {
    std::ostringstream discarded;
    for (size_t i = 0; i < count; ++i) {
        if (!recompile_function_live(generator, context, i, discarded, nullptr, true)) {
            return ::testing::AssertionFailure() << generator.refusal();
        }
    }
    output = generator.finish();
    if (!output.good) return ::testing::AssertionFailure() << "the block was not finished";
    return ::testing::AssertionSuccess();
}

// Recompiles `words` at `base` as a block of one function and finishes it.
::testing::AssertionResult generate_alone(uint32_t base, const std::vector<uint32_t>& words, LiveGeneratorOutput& output) {
    const Context context = make_context(base, words, {{0, words.size()}});
    LiveGenerator generator(1, LiveGeneratorInputs{});
    return generate(generator, context, 1, output);
}

// A block whose one local section is placed at `section` once the code is made (as a mod's
// sections are): the code reads its address from `addresses` at run time, or, `patched`, has it
// written in.
struct PlacedBlock {
    uint32_t addresses[1] = {0};
    LiveGeneratorOutput output;
};
::testing::AssertionResult generate_placed(const Context& context, size_t count, uint32_t section, PlacedBlock& block,
                                           bool patched = false) {
    LiveGeneratorInputs inputs;
    inputs.local_section_addresses = block.addresses;
    inputs.patch_local_section_addresses = patched;
    LiveGenerator generator(count, inputs);
    ::testing::AssertionResult result = generate(generator, context, count, block.output);
    block.addresses[0] = section;
    if (patched) block.output.set_local_section_address(0, static_cast<int32_t>(section));
    return result;
}

// Relocations (type, target offset) on the first words of section 0 at `base`; type 0: none.
void add_relocations(Context& context, uint32_t base, const std::vector<std::pair<uint32_t, uint32_t>>& relocs) {
    for (size_t i = 0; i < relocs.size(); ++i) {
        if (relocs[i].first == 0) continue;
        Reloc reloc;
        reloc.address = base + 4 * uint32_t(i);
        reloc.type = uint8_t(relocs[i].first);
        reloc.target_section_offset = relocs[i].second;
        context.sections[0].relocs.push_back(reloc);
    }
}

TEST(RegisterCaching, HooksAndImportsSeeKeptRegistersAndTheirChangesAreKept) {
    Seen s;
    seen = &s;
    LiveGeneratorInputs inputs;
    // The entry hook changes an argument before the function reads it; the return hook reads
    // the result.
    inputs.run_hook = [](uint8_t*, zirera_context* ctx, size_t slot) {
        if (slot == 1) ctx->r5 = 10;
        else seen->values.push_back(ctx->r2);
    };
    inputs.entry_func_hooks = {{0, 1}};
    inputs.return_func_hooks = {{0, 2}};
    LiveGenerator generator(1, inputs);
    Context context;
    generator.plan_registers(kept_registers_function());
    generator.emit_function_start("f", 0);
    generator.process_binary_op(kAddu, regs(v0, a0, a1));  // v0 = a0 + a1
    generator.emit_function_call_reference_symbol(context, SectionImport, 0, 0);
    generator.process_binary_op(kAddu, regs(v0, v0, a0));  // v0 += a0 (as the import left it)
    generator.emit_return(context, 0);
    generator.emit_function_end();
    LiveGeneratorOutput output = generator.finish();
    ASSERT_TRUE(output.good);
    output.set_imported_function(0, [](uint8_t*, zirera_context* ctx) {
        seen->values.push_back(ctx->r2);
        ctx->r4 = 77;
    });
    zirera_context ctx{};
    ctx.r4 = 5;
    output.functions[0](memory, &ctx);
    EXPECT_EQ(ctx.r2, 5u + 10u + 77u);
    EXPECT_EQ(s.values, (std::vector<uint64_t>{15, 92}));
    seen = nullptr;
}

TEST(RegisterCaching, ErrorPathsSeeKeptRegistersWrittenBeforeThem) {
    Seen s;
    seen = &s;
    LiveGeneratorInputs inputs;
    inputs.switch_error = [](const char*, uint32_t, uint32_t) { seen->values.push_back(running->r2); };
    inputs.do_break = [](uint32_t) { seen->values.push_back(100 + running->r2); };
    LiveGenerator generator(1, inputs);
    Context context;
    context.sections.push_back(Section{});
    context.sections[0].ram_addr = 0x81000000;
    JumpTable table;
    table.vram = 0x81000100;
    table.jr_vram = 0x81000020;
    table.entries = {0x81000010};
    generator.plan_registers(kept_registers_function());
    generator.emit_function_start("f", 0);
    generator.process_binary_op(kAddu, regs(v0, a0, a1));
    generator.emit_do_break(0x81000004);
    generator.process_binary_op(kAddu, regs(v0, v0, a1));
    generator.emit_switch(context, table, a0);
    generator.emit_label(FunctionLabel::instruction(0x81000010));
    generator.emit_return(context, 0);
    generator.emit_function_end();
    LiveGeneratorOutput output = generator.finish();
    ASSERT_TRUE(output.good);
    zirera_context ctx{};
    running = &ctx;
    ctx.r4 = 0x1000;  // no entry of the table
    ctx.r5 = 3;
    output.functions[0](memory, &ctx);
    EXPECT_EQ(s.values, (std::vector<uint64_t>{100 + 0x1003, 0x1006}));
    EXPECT_EQ(ctx.r2, 0x1006u) << "the error path leaves the record exact for the caller";
    running = nullptr;
    seen = nullptr;
}

std::map<uint32_t, zirera_func_t*> targets;
int lookups = 0;
zirera_func_t* lookup(uint32_t vram) {
    ++lookups;
    return targets.at(vram);
}

// Recompiles the context's first `count` functions into one block whose calls through registers
// look their targets up in `targets`.
::testing::AssertionResult generate_with_lookup(const Context& context, size_t count, const uint32_t* generation,
                                                LiveGeneratorOutput& output) {
    LiveGeneratorInputs inputs;
    inputs.get_function = &lookup;
    inputs.function_map_generation = generation;
    LiveGenerator generator(count, inputs);
    return generate(generator, context, count, output);
}

TEST(RegisterCaching, JalrSitesFollowATargetReplacedAtRunTime) {
    uint32_t generation = 1;
    LiveGeneratorInputs inputs;
    inputs.get_function = &lookup;
    inputs.function_map_generation = &generation;
    LiveGenerator generator(1, inputs);
    Context context;
    generator.plan_registers(kept_registers_function());
    generator.emit_function_start("f", 0);
    generator.process_binary_op(kAddu, regs(a0, a0, a1));  // the target reads a0
    generator.emit_function_call_by_register(t6);
    generator.process_binary_op(kAddu, regs(v0, v0, a0));
    generator.emit_return(context, 0);
    generator.emit_function_end();
    LiveGeneratorOutput output = generator.finish();
    ASSERT_TRUE(output.good);

    targets[0x80200000] = [](uint8_t*, zirera_context* ctx) { ctx->r2 = ctx->r4 * 2; };
    lookups = 0;
    auto run = [&] {
        zirera_context ctx{};
        ctx.r4 = 20;
        ctx.r5 = 1;
        ctx.r14 = static_cast<uint64_t>(int64_t{-0x7FE00000});  // 0x80200000
        output.functions[0](memory, &ctx);
        return ctx.r2;
    };
    EXPECT_EQ(run(), 21u * 2 + 21);
    EXPECT_EQ(run(), 21u * 2 + 21);
    EXPECT_EQ(lookups, 1) << "an unchanged function map answers from the site";
    // A mod replaces the function at that address.
    targets[0x80200000] = [](uint8_t*, zirera_context* ctx) { ctx->r2 = ctx->r4 + 1000; };
    ++generation;
    EXPECT_EQ(run(), 21u + 1000 + 21);
    EXPECT_EQ(lookups, 2);
    targets.clear();
}

// A site calling through a table keeps each target in its own way (small functions in a row
// take different ways); targets sharing a way replace each other, and every call still reaches
// its own target.
TEST(RegisterCaching, JalrSitesKeepSeveralTargets) {
    uint32_t generation = 1;
    LiveGeneratorInputs inputs;
    inputs.get_function = &lookup;
    inputs.function_map_generation = &generation;
    LiveGenerator generator(1, inputs);
    Context context;
    generator.plan_registers(kept_registers_function());
    generator.emit_function_start("f", 0);
    generator.emit_function_call_by_register(t6);
    generator.emit_return(context, 0);
    generator.emit_function_end();
    LiveGeneratorOutput output = generator.finish();
    ASSERT_TRUE(output.good);
    // Three small functions 16 bytes apart, which take ways of their own, and a fourth target
    // sharing the first one's way.
    const uint32_t first = 0x81000060, second = first + 16, third = first + 32;
    using Cell = TargetCacheCell;
    ASSERT_NE(Cell::way_of(first), Cell::way_of(second));
    ASSERT_NE(Cell::way_of(first), Cell::way_of(third));
    ASSERT_NE(Cell::way_of(second), Cell::way_of(third));
    uint32_t fourth = third + 4;
    while (Cell::way_of(fourth) != Cell::way_of(first)) fourth += 4;
    targets[first] = [](uint8_t*, zirera_context* ctx) { ctx->r2 = 1; };
    targets[second] = [](uint8_t*, zirera_context* ctx) { ctx->r2 = 2; };
    targets[third] = [](uint8_t*, zirera_context* ctx) { ctx->r2 = 3; };
    targets[fourth] = [](uint8_t*, zirera_context* ctx) { ctx->r2 = 4; };
    lookups = 0;
    auto run = [&](uint32_t target) {
        zirera_context ctx{};
        ctx.r14 = static_cast<uint64_t>(int64_t{int32_t(target)});
        output.functions[0](memory, &ctx);
        return ctx.r2;
    };
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(run(first), 1u);
        EXPECT_EQ(run(second), 2u);
        EXPECT_EQ(run(third), 3u);
    }
    EXPECT_EQ(lookups, 3);
    EXPECT_EQ(run(fourth), 4u);
    EXPECT_EQ(run(second), 2u);
    EXPECT_EQ(run(first), 1u);
    EXPECT_EQ(lookups, 5) << "the fourth target took the first one's way";
    targets.clear();
}

// Kept registers the function's first instructions write before reading are not read from the
// record at entry; those a partial load merges into, or a path that skips the write reads, are.
TEST(RegisterCaching, EntryValuesReachEveryReadThatPrecedesAWrite) {
    constexpr uint32_t kBase = 0x81000000;
    const uint32_t lwl = i_type(0x22, a0, v0, 1);  // v0 = three bytes of memory over v0's low byte
    struct Case {
        const char* name;
        std::vector<uint32_t> words;
        uint64_t expected_v0;
    };
    const Case cases[] = {
        {"written first", {addiu(v0, 0, 5), addu(v0, v0, a0), jr(ra), nop()}, 0xFFFFFFFF80000015ull},
        {"partial load", {lwl, addu(v0, v0, a0), jr(ra), nop()}, 0x3BCCDD54ull},
        {"write skipped by a branch", {beq(0, 0, kBase, kBase + 12), nop(), addiu(v0, 0, 9), addu(v0, v0, a0), jr(ra), nop()},
         0xFFFFFFFF91223354ull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mips::use_translation_settings();
        Context context = make_context(kBase, c.words, {{0, c.words.size()}});
        const uint32_t addresses[] = {kBase};
        LiveGeneratorInputs inputs;
        inputs.local_section_addresses = addresses;
        LiveGenerator generator(1, inputs);
        LiveGeneratorOutput output;
        ASSERT_TRUE(generate(generator, context, 1, output));
        // Guest word 0x80000010 holds the bytes AA BB CC DD (a word in host order, as the runtime keeps it).
        alignas(16) uint8_t guest[64] = {};
        const uint32_t word = 0xAABBCCDD;
        std::memcpy(guest + 0x10, &word, 4);
        zirera_context ctx{};
        ctx.r2 = 0x11223344;
        ctx.r4 = static_cast<uint64_t>(int64_t{-0x7FFFFFF0});  // 0x80000010
        ctx.r31 = static_cast<uint64_t>(int64_t{-0x7F000000});
        output.functions[0](guest, &ctx);
        EXPECT_EQ(ctx.r2, c.expected_v0);
    }
}

// Results formed straight in kept registers, where the output is also an input: the value
// read is the one from before the instruction, and 32-bit results come out sign-extended.
TEST(RegisterCaching, KeptOutputsThatAreAlsoInputsGiveGuestResults) {
    constexpr uint32_t kBase = 0x81000000;
    const uint64_t minus_one = ~uint64_t{0};
    constexpr uint32_t v1 = 3;
    struct Case {
        const char* name;
        std::vector<uint32_t> words;
        uint64_t a0, a1;
        uint64_t expected_v0, expected_v1;  // the results are moved to v0 and v1
    };
    const Case cases[] = {
        {"addu d = s + d", {addu(a1, a0, a1), addu(v0, a1, 0), jr(ra), nop()}, 0x7FFFFFFF, 1, 0xFFFFFFFF80000000ull, 0},
        {"subu d = s - d", {r_type(0x23, a0, a1, a1), addu(v0, a1, 0), jr(ra), nop()}, 0, 1, minus_one, 0},
        {"subu d = d - d", {r_type(0x23, a1, a1, a1), addu(v0, a1, 0), jr(ra), nop()}, 0, 5, 0, 0},
        {"mult with hi never read", {r_type(0x18, a0, a1, 0), r_type(0x12, 0, 0, v0), jr(ra), nop()}, 0x12345, 0x54321,
         static_cast<uint64_t>(int64_t{static_cast<int32_t>(0x12345u * 0x54321u)}), 0},
        {"sllv with the count in the output", {r_type(0x04, a1, a0, a1), addu(v0, a1, 0), jr(ra), nop()}, 1, 31,
         0xFFFFFFFF80000000ull, 0},
        {"srav with the value in the output", {r_type(0x07, a1, a0, a0), addu(v0, a0, 0), jr(ra), nop()},
         0xFFFFFFFF80000000ull, 36, 0xFFFFFFFFF8000000ull, 0},
        {"sll by 0 of a value with a high word", {r_type(0x00, 0, a0, v0, 0), jr(ra), nop()}, 0x0000000180000000ull, 0,
         0xFFFFFFFF80000000ull, 0},
        {"srl by 0 of a value with a high word", {r_type(0x02, 0, a0, v0, 0), jr(ra), nop()}, 0xFFFFFFFF7FFFFFFFull, 0,
         0x7FFFFFFF, 0},
        // mtc1 a0, $f1 (an odd register, through the odd-register pointer), then mfc1 v0, $f1
        {"word moved to an odd float register and back", {0x44840800u, 0x44020800u, jr(ra), nop()}, 0x00000001FFFFFFF0ull, 0,
         0xFFFFFFFFFFFFFFF0ull, 0},
        {"srlv of the low word", {r_type(0x06, a1, a0, v0), jr(ra), nop()}, 0x0000000180000000ull, 1, 0x40000000, 0},
        {"dsllv and dsrav by counts mod 64", {r_type(0x14, a1, a0, v0), r_type(0x17, a1, a0, v1), jr(ra), nop()},
         0xF000000180000001ull, 68, 0x0000001800000010ull, 0xFF00000018000000ull},
        {"dsrlv with the count in the output", {r_type(0x16, a1, a0, a1), r_type(0x25, a1, 0, v0), jr(ra), nop()},
         0xF000000000000000ull, 60, 0xF, 0},
        {"multu of the low words", {r_type(0x19, a0, a1, 0), r_type(0x10, 0, 0, v0), r_type(0x12, 0, 0, v1), jr(ra), nop()},
         minus_one, 2, 1, 0xFFFFFFFFFFFFFFFEull},
        {"mult", {r_type(0x18, a0, a1, 0), r_type(0x10, 0, 0, v0), r_type(0x12, 0, 0, v1), jr(ra), nop()}, minus_one, 2,
         minus_one, 0xFFFFFFFFFFFFFFFEull},
    };
    // Variable shifts with the count in rcx and, where the host has them, in any register.
    for (const bool register_count_shifts : {false, jit::host_has_register_count_shifts()})
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (register_count_shifts ? " (count in any register)" : ""));
        mips::use_translation_settings();
        Context context = make_context(kBase, c.words, {{0, c.words.size()}});
        LiveGeneratorInputs inputs;
        inputs.register_count_shifts = register_count_shifts;
        LiveGenerator generator(1, inputs);
        LiveGeneratorOutput output;
        ASSERT_TRUE(generate(generator, context, 1, output));
        zirera_context ctx{};
        ctx.r4 = c.a0;
        ctx.r5 = c.a1;
        ctx.r31 = static_cast<uint64_t>(int64_t{-0x7F000000});
        ctx.f_odd = zirera::odd_float_pointer(&ctx, false);
        output.functions[0](memory, &ctx);
        EXPECT_EQ(ctx.r2, c.expected_v0);
        EXPECT_EQ(ctx.r3, c.expected_v1);
    }
}

// A short call inside the block hands the callee's arguments over in host registers and takes
// back what it kept from its host registers: the caller sees every register the callee changed,
// and an import called after it sees them in the record.
TEST(RegisterCaching, ShortCallsHandRegistersOverInHostRegisters) {
    constexpr uint32_t kBase = 0x81000000, s0 = 16, v1 = 3, a2 = 6;
    struct Case {
        const char* name;
        std::vector<uint32_t> callee, caller;  // the callee is generated first
        uint64_t v0, a0, a1;
        uint64_t s0 = 0;
    };
    // a0 = 2, a1 = 1, a2 = 10 on entry.
    const Case cases[] = {
        {"the callee changes a0, which the caller reads after the call",
         {addu(v0, a0, a1), addiu(a0, a0, 5), jr(ra), nop()},
         {addiu(sp, sp, -8), sw(ra, 0, sp), addu(a1, a0, a0), jal(kBase), addiu(a0, a0, 1), addu(v0, v0, a0),
          addu(v0, v0, a1), lw(ra, 0, sp), jr(ra), addiu(sp, sp, 8)},
         (3 + 4) + 8 + 4, 8, 4},
        {"arguments swapped on the way in and results crossed on the way out",
         {addu(v1, a1, a1), addu(a1, a0, 0), addu(a0, v1, 0), addu(v0, a0, a1), jr(ra), nop()},
         {addiu(sp, sp, -8), sw(ra, 0, sp), addu(s0, a1, 0), addu(a1, a0, 0), jal(kBase), addu(a0, s0, a2),
          addu(v0, v0, a0), addu(v0, v0, a1), addu(v0, v0, s0), lw(ra, 0, sp), jr(ra), addiu(sp, sp, 8)},
         // callee: a0 = 11, a1 = 2 -> v1 = 4, a1 = 11, a0 = 4, v0 = 15; caller adds a0, a1 and s0 = 1
         15 + 4 + 11 + 1, 4, 11, 1},
        // The caller's v0, written just before the call, reaches the record unless the callee
        // surely writes v0 first.
        {"a callee that writes v0 first",
         {addiu(v0, 0, 5), jr(ra), nop()},
         {addiu(sp, sp, -8), sw(ra, 0, sp), addiu(v0, 0, 7), jal(kBase), nop(), lw(ra, 0, sp), jr(ra), addiu(sp, sp, 8)},
         5, 2, 1},
        {"a callee that writes v0 on one path only",
         {branch(0x05, a0, zero, kBase, kBase + 16), nop(), jr(ra), nop(), addiu(v0, 0, 5), jr(ra), nop()},
         {addiu(sp, sp, -8), sw(ra, 0, sp), addiu(v0, 0, 7), jal(kBase), addu(a0, zero, zero), lw(ra, 0, sp), jr(ra),
          addiu(sp, sp, 8)},
         7, 0, 1},
        // The point after a call is reached by the call alone unless a branch lands on the
        // call's delay slot.
        {"a call whose delay slot no branch reaches",
         {addu(v0, a0, a0), jr(ra), nop()},
         {addiu(sp, sp, -8), sw(ra, 0, sp), beq(a1, zero, kBase + 72, kBase + 84), nop(), jal(kBase), addiu(a2, a2, 3),
          addu(v0, v0, a2), lw(ra, 0, sp), jr(ra), addiu(sp, sp, 8)},
         4 + 13, 2, 1},
        {"a call whose delay slot a branch reaches",
         {addu(v0, a0, a0), jr(ra), nop()},
         {addiu(sp, sp, -8), sw(ra, 0, sp), beq(a0, a0, kBase + 72, kBase + 84), nop(), jal(kBase), addiu(a2, a2, 3),
          addu(v0, v0, a2), lw(ra, 0, sp), jr(ra), addiu(sp, sp, 8)},
         13, 2, 1},
        {"a register the call writes back, dirty on the branch to the delay slot",
         {addu(v0, a0, s0), jr(ra), nop()},
         {addiu(sp, sp, -8), sw(ra, 0, sp), addiu(s0, 0, 7), beq(a0, a0, kBase + 76, kBase + 88), nop(), jal(kBase),
          addiu(a2, a2, 3), lw(ra, 0, sp), jr(ra), addiu(sp, sp, 8)},
         0, 2, 1, 7},
        {"a callee argument the caller holds only in the record",
         {addu(v0, a2, a2), addiu(a2, a2, 1), jr(ra), nop()},
         {addiu(sp, sp, -8), sw(ra, 0, sp), jal(kBase), nop(), addu(v0, v0, a2), lw(ra, 0, sp), jr(ra), addiu(sp, sp, 8)},
         20 + 11, 2, 1},
    };
    mips::use_translation_settings();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> words(32, nop());
        std::copy(c.callee.begin(), c.callee.end(), words.begin());
        std::copy(c.caller.begin(), c.caller.end(), words.begin() + 16);
        Context context = make_context(kBase, words, {{0, c.callee.size()}, {16, c.caller.size()}});
        // The caller's return hook reads v0 from the record.
        Seen hook_seen;
        seen = &hook_seen;
        LiveGeneratorInputs inputs;
        inputs.run_hook = [](uint8_t*, zirera_context* ctx, size_t) { seen->values.push_back(ctx->r2); };
        inputs.return_func_hooks = {{1, 0}};
        LiveGenerator generator(2, inputs);
        LiveGeneratorOutput output;
        ASSERT_TRUE(generate(generator, context, 2, output));
        alignas(16) uint8_t guest[512] = {};
        zirera_context ctx{};
        ctx.r4 = 2;
        ctx.r5 = 1;
        ctx.r6 = 10;
        ctx.r29 = static_cast<uint64_t>(int64_t{-0x7FFFFF00});
        ctx.r31 = static_cast<uint64_t>(int64_t{-0x7F000000});
        output.functions[1](guest, &ctx);
        EXPECT_EQ(ctx.r2, c.v0);
        EXPECT_EQ(ctx.r4, c.a0);
        EXPECT_EQ(ctx.r5, c.a1);
        EXPECT_EQ(ctx.r16, c.s0);
        EXPECT_EQ(hook_seen.values, std::vector<uint64_t>{c.v0});
        seen = nullptr;
    }

    // An import right after the short call reads what the callee left in a0 and v0.
    Seen s;
    seen = &s;
    LiveGenerator generator(2, LiveGeneratorInputs{});
    Context context;
    const BinaryOp addiu_op{BinaryOpType::Add32, Operand::Rt, {{UnaryOpType::Operand, UnaryOpType::Operand}, {Operand::Rs, Operand::ImmS16}}};
    InstructionContext plus_five = regs(0, a0, a0);
    plus_five.imm16 = 5;
    Function callee;
    for (uint32_t word : {addu(v0, a0, a1), addiu(a0, a0, 5), jr(ra), nop()}) callee.words.push_back(stored_word(word));
    generator.plan_registers(callee);
    generator.emit_function_start("callee", 0);
    generator.process_binary_op(kAddu, regs(v0, a0, a1));
    generator.process_binary_op(addiu_op, plus_five);
    generator.emit_return(context, 0);
    generator.emit_function_end();
    generator.plan_registers(kept_registers_function(), {0});
    generator.emit_function_start("caller", 1);
    generator.process_binary_op(kAddu, regs(a0, a0, a1));  // a0 = 3
    generator.emit_function_call(context, 0);               // v0 = 4, a0 = 8
    generator.emit_function_call_reference_symbol(context, SectionImport, 0, 0);
    generator.process_binary_op(kAddu, regs(v0, v0, a0));
    generator.emit_return(context, 1);
    generator.emit_function_end();
    LiveGeneratorOutput output = generator.finish();
    ASSERT_TRUE(output.good);
    output.set_imported_function(0, [](uint8_t*, zirera_context* ctx) {
        seen->values.push_back(ctx->r4);
        seen->values.push_back(ctx->r2);
        ctx->r4 += 100;
    });
    zirera_context ctx{};
    ctx.r4 = 2;
    ctx.r5 = 1;
    output.functions[1](memory, &ctx);
    EXPECT_EQ(s.values, (std::vector<uint64_t>{8, 4}));
    EXPECT_EQ(ctx.r2, 4u + 108u);

    // A callee that reads v0 and leaves it: the caller's v0, written before the call, is in
    // the record for the import.
    s.values.clear();
    LiveGenerator reader(2, LiveGeneratorInputs{});
    Function reads_v0;
    for (uint32_t word : {addu(a0, a0, v0), jr(ra), nop()}) reads_v0.words.push_back(stored_word(word));
    reader.plan_registers(reads_v0);
    reader.emit_function_start("callee", 0);
    reader.process_binary_op(kAddu, regs(a0, a0, v0));
    reader.emit_return(context, 0);
    reader.emit_function_end();
    reader.plan_registers(kept_registers_function(), {0});
    reader.emit_function_start("caller", 1);
    reader.process_binary_op(kAddu, regs(v0, a0, a1));  // v0 = 3
    reader.emit_function_call(context, 0);               // a0 = 5
    reader.emit_function_call_reference_symbol(context, SectionImport, 0, 0);
    reader.emit_return(context, 1);
    reader.emit_function_end();
    LiveGeneratorOutput reader_output = reader.finish();
    ASSERT_TRUE(reader_output.good);
    reader_output.set_imported_function(0, [](uint8_t*, zirera_context* ctx) {
        seen->values.push_back(ctx->r4);
        seen->values.push_back(ctx->r2);
    });
    ctx = {};
    ctx.r4 = 2;
    ctx.r5 = 1;
    reader_output.functions[1](memory, &ctx);
    EXPECT_EQ(s.values, (std::vector<uint64_t>{5, 3}));
    seen = nullptr;
}

// A word result may sit in its kept register without its sign extension only while nothing
// reads the whole register: 64-bit operations, signed comparisons, branches, doubleword stores,
// multiplies and shifts of the whole register all see the sign-extended value.
TEST(RegisterCaching, WordResultsAreSignExtendedBeforeTheWholeRegisterIsRead) {
    constexpr uint32_t kBase = 0x81000000;
    constexpr uint32_t v1 = 3, a2 = 6;
    // a1 = a0 + a1 = 0x7FFFFFFF + 1: the word 0x80000000, sign-extended 0xFFFFFFFF80000000.
    const uint32_t sum = addu(a1, a0, a1);
    struct Case {
        const char* name;
        std::vector<uint32_t> words;
        uint64_t expected_v0, expected_v1;
    };
    const Case cases[] = {
        {"daddu", {sum, r_type(0x2D, a1, 0, v0), jr(ra), nop()}, 0xFFFFFFFF80000000ull, 0},
        {"or as a move", {sum, r_type(0x25, a1, 0, v0), jr(ra), nop()}, 0xFFFFFFFF80000000ull, 0},
        {"slt", {sum, r_type(0x2A, a1, a0, v0), jr(ra), nop()}, 1, 0},
        {"dsra32", {sum, r_type(0x3F, 0, a1, v0, 0), jr(ra), nop()}, ~uint64_t{0}, 0},
        {"sra reads the whole register", {sum, r_type(0x03, 0, a1, v0, 4), jr(ra), nop()}, 0xFFFFFFFFF8000000ull, 0},
        {"mult", {sum, r_type(0x18, a1, a0, 0), r_type(0x10, 0, 0, v0), r_type(0x12, 0, 0, v1), jr(ra), nop()},
         0xFFFFFFFFC0000000ull, 0xFFFFFFFF80000000ull},
        {"sd then ld", {sum, lui(a2, 0x8000), i_type(0x3F, a2, a1, 8), i_type(0x37, a2, v0, 8), jr(ra), nop()},
         0xFFFFFFFF80000000ull, 0},
        {"beq against the sign-extended word",
         {sum, lui(a2, 0x8000), beq(a1, a2, kBase + 8, kBase + 20), nop(), addiu(v0, 0, 7), jr(ra), nop()}, 0, 0},
        {"word uses of the word alone", {sum, addu(v0, a1, a1), r_type(0x00, 0, a1, v1, 1), jr(ra), nop()}, 0, 0},
        {"sllv then dsra32", {r_type(0x04, a1, a0, a1), r_type(0x3F, 0, a1, v0, 0), jr(ra), nop()}, ~uint64_t{0}, 0},
        {"srl by a constant has a clear upper half", {r_type(0x02, 0, a0, a1, 1), r_type(0x3F, 0, a1, v0, 0),
          r_type(0x02, 0, a0, v1, 31), jr(ra), nop()}, 0, 0},
        // a2 = a0 as a word: logical operations and comparisons of two words take their low words.
        {"xor and nor of words", {sum, addu(a2, a0, 0), r_type(0x26, a1, a2, v0), r_type(0x27, a1, a2, v1), jr(ra), nop()},
         ~uint64_t{0}, 0},
        {"sltu and slt of words", {sum, addu(a2, a0, 0), r_type(0x2B, a2, a1, v0), r_type(0x2A, a2, a1, v1), jr(ra), nop()},
         1, 0},
        {"a word moved by or, then read whole", {sum, r_type(0x25, a1, 0, v1), r_type(0x3F, 0, v1, v0, 0), jr(ra), nop()},
         ~uint64_t{0}, 0xFFFFFFFF80000000ull},
        // a2 = a0 << 32 is no word: sra shifts the whole register, or keeps the upper half.
        {"sra and or of a doubleword", {sum, r_type(0x3C, 0, a0, a2, 0), r_type(0x03, 0, a2, v0, 4),
          r_type(0x25, a2, a1, v1), jr(ra), nop()}, 0xFFFFFFFFF0000000ull, 0xFFFFFFFF80000000ull},
        // The word in a1 crosses labels: a loop's head, the join of a path where a1 is no word, and
        // a branch comparing it.
        {"a word through a loop, read whole after it",
         {sum, addiu(a2, zero, 3), addiu(a2, a2, -1), branch(0x05, a2, zero, kBase + 12, kBase + 8), addu(a1, a1, zero),
          r_type(0x3F, 0, a1, v0, 0), jr(ra), nop()},
         ~uint64_t{0}, 0},
        {"a word joining a doubleword",
         {sum, beq(a2, zero, kBase + 4, kBase + 16), nop(), r_type(0x3C, 0, a0, a1, 0), r_type(0x3F, 0, a1, v0, 0), jr(ra),
          nop()},
         ~uint64_t{0}, 0},
        {"a doubleword joining a word",
         {sum, branch(0x05, a2, a2, kBase + 4, kBase + 16), nop(), r_type(0x3C, 0, a0, a1, 0), r_type(0x3F, 0, a1, v0, 0),
          jr(ra), nop()},
         0x7FFFFFFF, 0},
        {"a branch comparing a doubleword", {sum, r_type(0x3C, 0, a0, a2, 0), beq(a2, zero, kBase + 8, kBase + 24),
          addiu(v0, zero, 7), jr(ra), addiu(v1, zero, 1), jr(ra), addiu(v1, zero, 2)}, 7, 1},
        {"a branch comparing the word", {sum, lui(a2, 0x8000), beq(a1, a2, kBase + 8, kBase + 24), addiu(v0, zero, 7), jr(ra),
          addiu(v0, zero, 1), r_type(0x2A, a1, 0, v1), jr(ra), nop()}, 7, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mips::use_translation_settings();
        Context context = make_context(kBase, c.words, {{0, c.words.size()}});
        LiveGeneratorInputs inputs;
        LiveGenerator generator(1, inputs);
        LiveGeneratorOutput output;
        ASSERT_TRUE(generate(generator, context, 1, output));
        zirera_context ctx{};
        ctx.r4 = 0x7FFFFFFF;
        ctx.r5 = 1;
        ctx.r31 = static_cast<uint64_t>(int64_t{-0x7F000000});
        output.functions[0](memory, &ctx);
        EXPECT_EQ(ctx.r2, c.expected_v0);
        EXPECT_EQ(ctx.r3, c.expected_v1);
    }
}

// A delay slot runs once on either path of its branch, before the branch when it changes nothing
// the branch reads, after the comparison when it does or when another branch enters it, and only
// on the taken path of a likely branch.
TEST(RegisterCaching, DelaySlotsRunOnceOnEitherPathOfTheirBranch) {
    constexpr uint32_t kBase = 0x81000000;
    auto at = [](uint32_t i) { return kBase + 4 * i; };
    auto bne = [](uint32_t rs, uint32_t rt, uint32_t vram, uint32_t target) { return branch(0x05, rs, rt, vram, target); };
    struct Run {
        uint64_t a0, a1, v0;
    };
    struct Case {
        const char* name;
        std::vector<uint32_t> words;
        std::vector<Run> runs;
    };
    const Case cases[] = {
        {"the slot changes what the branch compares",
         {beq(a0, a1, at(0), at(5)), addiu(a0, a0, 1), addiu(v0, zero, 1), jr(ra), nop(), addiu(v0, zero, 2), jr(ra), nop()},
         {{5, 5, 2}, {5, 6, 1}}},
        {"an independent slot in a loop",
         {addu(v0, zero, zero), addiu(a0, a0, -1), bne(a0, zero, at(2), at(1)), addu(v0, v0, a1), jr(ra), nop()},
         {{3, 10, 30}, {1, 10, 10}}},
        {"a slot another branch enters",
         {addu(v0, zero, zero), beq(a1, zero, at(1), at(4)), nop(), bne(a0, zero, at(3), at(6)), addiu(v0, v0, 7),
          addiu(v0, v0, 100), jr(ra), nop()},
         {{0, 0, 107}, {1, 1, 7}, {0, 1, 107}}},
        {"the slot of a likely branch",
         {addu(v0, zero, zero), beql(a0, zero, at(1), at(4)), addiu(v0, v0, 5), addiu(v0, v0, 1), jr(ra), nop()},
         {{0, 0, 5}, {1, 0, 1}}},
    };
    mips::use_translation_settings();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LiveGeneratorOutput output;
        ASSERT_TRUE(generate_alone(kBase, c.words, output));
        for (const Run& run : c.runs) {
            zirera_context ctx{};
            ctx.r4 = run.a0;
            ctx.r5 = run.a1;
            output.functions[0](memory, &ctx);
            EXPECT_EQ(ctx.r2, run.v0) << "a0 = " << run.a0 << ", a1 = " << run.a1;
        }
    }
}

// A beq or bne on the flag of the comparison right before it follows the comparison of the
// whole registers, whether the branch compares the inputs itself (the flag read by nothing else)
// or the flag is formed: where the slot changes an input, reads the flag, or the flag is read
// past the branch.
TEST(RegisterCaching, BranchesOnAComparisonFlagFollowTheComparison) {
    constexpr uint32_t kBase = 0x81000000, v1 = 3;
    auto at = [](uint32_t i) { return kBase + 4 * i; };
    auto bne = [](uint32_t rs, uint32_t rt, uint32_t vram, uint32_t target) { return branch(0x05, rs, rt, vram, target); };
    auto slt = [](uint32_t rd, uint32_t rs, uint32_t rt) { return r_type(0x2A, rs, rt, rd); };
    auto sltu = [](uint32_t rd, uint32_t rs, uint32_t rt) { return r_type(0x2B, rs, rt, rd); };
    auto slti = [](uint32_t rt, uint32_t rs, int32_t imm) { return i_type(0x0A, rs, rt, uint32_t(imm) & 0xFFFF); };
    auto sltiu = [](uint32_t rt, uint32_t rs, int32_t imm) { return i_type(0x0B, rs, rt, uint32_t(imm) & 0xFFFF); };
    using Model = uint64_t (*)(int64_t a0, int64_t a1);
    struct Case {
        const char* name;
        std::vector<uint32_t> words;
        Model v0;
    };
    // Each: the comparison into v1, the branch to index 6 (v0 += 2 there, else v0 += 1 at 3);
    // both paths clear v1 before they return, so that past the branch only what `taken` reads
    // reads the flag.
    auto layout = [&](uint32_t compare, uint32_t branch_word, uint32_t slot, uint32_t taken = 0) {
        return std::vector<uint32_t>{compare, branch_word, slot, addiu(v0, v0, 1), jr(ra), addu(v1, zero, zero),
                                     taken ? taken : addiu(v0, v0, 2), jr(ra), addu(v1, zero, zero)};
    };
    // The same with instructions between the comparison and the branch (a bne on v1), the
    // branch's slot a nop.
    constexpr uint32_t t0 = 8;
    auto apart = [&](uint32_t compare, std::vector<uint32_t> between) {
        const uint32_t k = uint32_t(between.size());
        std::vector<uint32_t> words{compare};
        words.insert(words.end(), between.begin(), between.end());
        const std::vector<uint32_t> rest{bne(v1, zero, at(1 + k), at(6 + k)), nop(), addiu(v0, v0, 1), jr(ra),
                                         addu(v1, zero, zero), addiu(v0, v0, 2), jr(ra), addu(v1, zero, zero)};
        words.insert(words.end(), rest.begin(), rest.end());
        return words;
    };
    const Case cases[] = {
        {"slt, bne: the flag read by the branch alone",
         layout(slt(v1, a0, a1), bne(v1, zero, at(1), at(6)), addiu(v0, zero, 10)),
         [](int64_t a, int64_t b) -> uint64_t { return a < b ? 12 : 11; }},
        {"sltu, beq",
         layout(sltu(v1, a0, a1), beq(v1, zero, at(1), at(6)), addiu(v0, zero, 10)),
         [](int64_t a, int64_t b) -> uint64_t { return uint64_t(a) < uint64_t(b) ? 11 : 12; }},
        {"slti, beq zero, flag",
         layout(slti(v1, a0, -3), beq(zero, v1, at(1), at(6)), addu(v0, a1, zero)),
         [](int64_t a, int64_t b) -> uint64_t { return uint64_t(int64_t(int32_t(uint32_t(b) + (a < -3 ? 1 : 2)))); }},
        {"sltiu against a sign-extended immediate",
         layout(sltiu(v1, a0, -1), bne(v1, zero, at(1), at(6)), addiu(v0, zero, 10)),
         [](int64_t a, int64_t) -> uint64_t { return uint64_t(a) < ~uint64_t{0} ? 12 : 11; }},
        {"the slot changes an input",
         layout(slt(v1, a0, a1), bne(v1, zero, at(1), at(6)), addiu(a0, a1, 1)),
         [](int64_t a, int64_t b) -> uint64_t { return a < b ? 2 : 1; }},
        {"the slot writes the flag",
         layout(slt(v1, a0, a1), bne(v1, zero, at(1), at(6)), addiu(v1, zero, 5), addu(v0, v0, v1)),
         [](int64_t a, int64_t b) -> uint64_t { return a < b ? 5 : 1; }},
        {"the slot reads the flag",
         layout(slti(v1, a0, 100), bne(v1, zero, at(1), at(6)), addu(v0, v1, v1)),
         [](int64_t a, int64_t) -> uint64_t { return a < 100 ? 4 : 1; }},
        {"the flag read past a beq that may fall through",
         {slt(v1, a0, a1), bne(v1, zero, at(1), at(8)), nop(), beq(a0, a1, at(3), at(8)), nop(), addiu(v0, v1, 1), jr(ra),
          addu(v1, zero, zero), addiu(v0, v0, 2), jr(ra), addu(v1, zero, zero)},
         [](int64_t a, int64_t b) -> uint64_t { return a <= b ? 2 : 1; }},
        {"the flag read past the branch",
         layout(sltu(v1, a1, a0), beq(v1, zero, at(1), at(6)), addiu(v0, zero, 10), addu(v0, v0, v1)),
         [](int64_t a, int64_t b) -> uint64_t { return uint64_t(b) < uint64_t(a) ? 11 : 10; }},
        {"arithmetic between that reads the inputs",
         apart(slt(v1, a0, a1), {r_type(0x00, 0, a0, t0, 2), addu(v0, t0, a1)}),
         [](int64_t a, int64_t b) -> uint64_t {
             return uint64_t(int64_t(int32_t((uint32_t(a) << 2) + uint32_t(b) + (a < b ? 2 : 1))));
         }},
        {"an input written between",
         apart(slt(v1, a0, a1), {addiu(t0, a1, 0), addiu(a0, a1, 1)}),
         [](int64_t a, int64_t b) -> uint64_t { return a < b ? 2 : 1; }},
        {"the flag read between",
         apart(slti(v1, a0, 100), {addiu(t0, a0, 0), addu(v0, v1, v1)}),
         [](int64_t a, int64_t) -> uint64_t { return a < 100 ? 4 : 1; }},
        {"the flag written between",
         apart(slt(v1, a0, a1), {addiu(t0, a0, 0), addiu(v1, zero, 0)}),
         [](int64_t, int64_t) -> uint64_t { return 1; }},
        {"a comparison between whose flag a sum takes as its carry",
         apart(slt(v1, a0, a1), {sltu(t0, a1, a0), addu(v0, a1, t0), addu(t0, zero, zero)}),
         [](int64_t a, int64_t b) -> uint64_t {
             return uint64_t(int64_t(int32_t(uint32_t(b) + (uint64_t(b) < uint64_t(a) ? 1 : 0) + (a < b ? 2 : 1))));
         }},
        {"the flag's register an input, not a word before the comparison",
         {r_type(0x2D, a0, zero, v1), slti(v1, v1, 5), bne(v1, zero, at(2), at(7)), nop(), addiu(v0, v0, 1), jr(ra),
          addu(v1, zero, zero), addiu(v0, v0, 2), jr(ra), addu(v1, zero, zero)},
         [](int64_t a, int64_t) -> uint64_t { return a < 5 ? 2 : 1; }},
    };
    // Whole registers, not only words: the comparisons are of 64 bits.
    const int64_t values[] = {0, 1, -1, -3, -4, 99, 100, int64_t{1} << 32, -(int64_t{1} << 32), INT64_MIN, 0x7FFFFFFF};
    mips::use_translation_settings();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LiveGeneratorOutput output;
        ASSERT_TRUE(generate_alone(kBase, c.words, output));
        for (const int64_t a : values) {
            for (const int64_t b : values) {
                zirera_context ctx{};
                ctx.r3 = 7;  // not the flag's value, whatever the comparison gives
                ctx.r4 = uint64_t(a);
                ctx.r5 = uint64_t(b);
                output.functions[0](memory, &ctx);
                EXPECT_EQ(ctx.r2, c.v0(a, b)) << "a0 = " << a << ", a1 = " << b;
            }
        }
    }
}

// Whether the code holds an adc (or sbb) of 0 into a 32-bit register: the form a sum taking a
// comparison's flag as its carry (or borrow) has.
bool has_carry_of_zero(const LiveGeneratorOutput& output, bool borrow) {
    const uint8_t* code = output.code.data();
    const uint8_t form = borrow ? 0xD8 : 0xD0;
    for (size_t k = 0; k + 2 < output.code_size; ++k)
        if (code[k] == 0x83 && (code[k + 1] & 0xF8) == form && code[k + 2] == 0) return true;
    return false;
}

// An sltu or sltiu whose flag only a later addu or subu reads, as the carry or borrow of a word
// pair's sum or difference, gives the same results whether the sum takes the comparison's
// answer from the host's carry flag or the flag is formed: 64-bit comparisons of whole
// registers, or of words, the sum's result in the flag's register, in a comparison's input or
// elsewhere. A flag still read past the sum (here by the exit) is formed.
TEST(RegisterCaching, SumsTakeAComparisonFlagAsTheirCarry) {
    constexpr uint32_t kBase = 0x81000000, v1 = 3, t0 = 8, t1 = 9, t2 = 10;
    auto sltu = [](uint32_t rd, uint32_t rs, uint32_t rt) { return r_type(0x2B, rs, rt, rd); };
    auto sltiu = [](uint32_t rt, uint32_t rs, int32_t imm) { return i_type(0x0B, rs, rt, uint32_t(imm) & 0xFFFF); };
    auto subu = [](uint32_t rd, uint32_t rs, uint32_t rt) { return r_type(0x23, rs, rt, rd); };
    auto sll = [](uint32_t rd, uint32_t rt, uint32_t sa) { return r_type(0x00, 0, rt, rd, sa); };
    using Model = uint64_t (*)(uint64_t a0, uint64_t a1);
    struct Case {
        const char* name;
        std::vector<uint32_t> words;
        Model v0;
        bool fused;
        bool borrow = false;
    };
    static constexpr auto below = [](uint64_t a, uint64_t b) { return uint32_t(a < b ? 1 : 0); };
    const Case cases[] = {
        {"the sum writes the flag",
         {sltu(v1, a0, a1), addu(v1, v1, a1), jr(ra), addu(v0, v1, zero)},
         [](uint64_t a, uint64_t b) { return uint64_t(int64_t(int32_t(uint32_t(b) + below(a, b)))); }, true},
        {"arithmetic between, the flag cleared after",
         {sltu(v1, a0, a1), sll(t0, a0, 2), addu(v0, v1, t0), addu(v1, zero, zero), jr(ra), nop()},
         [](uint64_t a, uint64_t b) { return uint64_t(int64_t(int32_t((uint32_t(a) << 2) + below(a, b)))); }, true},
        {"a borrow, the flag cleared in the slot",
         {sltu(t0, a0, a1), subu(v0, a1, t0), jr(ra), addu(t0, zero, zero)},
         [](uint64_t a, uint64_t b) { return uint64_t(int64_t(int32_t(uint32_t(b) - below(a, b)))); }, true, true},
        {"sltiu against a sign-extended immediate, added to zero",
         {sltiu(v1, a0, -1), addu(v0, zero, v1), jr(ra), addu(v1, zero, zero)},
         [](uint64_t a, uint64_t) { return uint64_t(below(a, ~uint64_t{0})); }, true},
        {"the sum writes an input of the comparison",
         {sltu(v1, a0, a1), addu(a0, a1, v1), addu(v1, zero, zero), jr(ra), addu(v0, a0, zero)},
         [](uint64_t a, uint64_t b) { return uint64_t(int64_t(int32_t(uint32_t(b) + below(a, b)))); }, true},
        {"words compared as words",
         {addiu(t1, a0, 0), addiu(t2, a1, 0), sltu(v1, t1, t2), addu(v0, v1, t2), addu(v1, zero, zero), jr(ra), nop()},
         [](uint64_t a, uint64_t b) {
             const uint64_t x = uint64_t(int64_t(int32_t(uint32_t(a)))), y = uint64_t(int64_t(int32_t(uint32_t(b))));
             return uint64_t(int64_t(int32_t(uint32_t(y) + below(x, y))));
         },
         true},
        {"another comparison between, whose flag the same sum takes",
         {sltu(v1, a0, a1), sltiu(t0, a1, 5), addu(v1, v1, t0), addu(t0, zero, zero), jr(ra), addu(v0, v1, zero)},
         [](uint64_t a, uint64_t b) { return uint64_t(below(b, 5) + below(a, b)); }, true},
        {"the flag read by the exit",
         {sltu(v1, a0, a1), addu(v0, v1, a1), jr(ra), nop()},
         [](uint64_t a, uint64_t b) { return uint64_t(int64_t(int32_t(uint32_t(b) + below(a, b)))); }, false},
    };
    const uint64_t values[] = {0, 1, ~uint64_t{0}, 0xFFFFFFFF, 0x80000000, 0xFFFFFFFF80000000, uint64_t{1} << 32,
                               uint64_t{1} << 63, 0x7FFFFFFF, 99};
    mips::use_translation_settings();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LiveGeneratorOutput output;
        ASSERT_TRUE(generate_alone(kBase, c.words, output));
        EXPECT_EQ(has_carry_of_zero(output, c.borrow), c.fused);
        for (const uint64_t a : values) {
            for (const uint64_t b : values) {
                zirera_context ctx{};
                ctx.r3 = 7;
                ctx.r4 = a;
                ctx.r5 = b;
                output.functions[0](memory, &ctx);
                EXPECT_EQ(ctx.r2, c.v0(a, b)) << "a0 = " << a << ", a1 = " << b;
                if (!c.fused) {
                    EXPECT_EQ(ctx.r3, below(a, b));
                }
            }
        }
    }
}

// A branch on the floating-point condition after the comparison that set it takes the
// comparison's answer, unordered inputs comparing false: right after it, with float arithmetic
// or a conversion in its delay slot, or with arithmetic between the two.
TEST(RegisterCaching, ConditionBranchesFollowTheirComparison) {
    constexpr uint32_t kBase = 0x81000000;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Comparison {
        const char* name;
        uint32_t funct;
        bool (*holds)(float, float);
    };
    const Comparison comparisons[] = {
        {"c.eq.s", 0x32, [](float x, float y) { return x == y; }},
        {"c.lt.s", 0x3C, [](float x, float y) { return x < y; }},
        {"c.le.s", 0x3E, [](float x, float y) { return x <= y; }},
    };
    const std::pair<float, float> inputs[] = {{1, 2}, {2, 1}, {2, 2}, {nan, 1}, {1, nan}};
    mips::use_translation_settings();
    for (const Comparison& comparison : comparisons) {
        for (const bool on_true : {true, false}) {
            SCOPED_TRACE(std::string(comparison.name) + (on_true ? " bc1t" : " bc1f"));
            // v0 = 2 where the branch is taken, else 1.
            const uint32_t compare = 0x46000000u | 14u << 16 | 12u << 11 | comparison.funct;
            const uint32_t bc1 = (on_true ? 0x45010000u : 0x45000000u) | 3u;  // 4 words past its slot
            const uint32_t add_s = 0x46000000u | 14u << 16 | 12u << 11 | 4u << 6;  // add.s f4, f12, f14
            const uint32_t cvt_d_s = 0x46000021u | 12u << 11 | 4u << 6;            // cvt.d.s f4, f12
            const struct {
                const char* name;
                std::vector<uint32_t> words;
            } layouts[] = {
                {"an empty slot", {compare, bc1, nop(), jr(ra), addiu(v0, zero, 1), jr(ra), addiu(v0, zero, 2)}},
                {"add.s in the slot", {compare, bc1, add_s, jr(ra), addiu(v0, zero, 1), jr(ra), addiu(v0, zero, 2)}},
                {"cvt.d.s in the slot", {compare, bc1, cvt_d_s, jr(ra), addiu(v0, zero, 1), jr(ra), addiu(v0, zero, 2)}},
                {"add.s between", {compare, add_s, bc1, nop(), jr(ra), addiu(v0, zero, 1), jr(ra), addiu(v0, zero, 2)}},
            };
            for (const auto& layout : layouts) {
                SCOPED_TRACE(layout.name);
                LiveGeneratorOutput output;
                ASSERT_TRUE(generate_alone(kBase, layout.words, output));
                for (const auto& [x, y] : inputs) {
                    zirera_context ctx{};
                    ctx.f12.fl = x;
                    ctx.f14.fl = y;
                    output.functions[0](memory, &ctx);
                    EXPECT_EQ(ctx.r2, comparison.holds(x, y) == on_true ? 2u : 1u) << x << ", " << y;
                }
            }
        }
    }
}

// Floating-point registers loaded from memory or moved from a GPR are read next from an xmm
// copy; a copy never outlives a write of its register by any other path, nor a label.
TEST(RegisterCaching, FloatRegisterCopiesFollowEveryWriteOfTheirRegister) {
    constexpr uint32_t kBase = 0x81000000, a2 = 6;
    auto fpu = [](uint32_t fmt, uint32_t funct, uint32_t fd, uint32_t fs, uint32_t ft = 0) {
        return 0x44000000u | fmt << 21 | ft << 16 | fs << 11 | fd << 6 | funct;
    };
    constexpr uint32_t S = 0x10, D = 0x11, W = 0x14;
    auto lwc1 = [](uint32_t ft, int32_t offset) { return i_type(0x31, 6, ft, uint32_t(offset)); };
    auto ldc1 = [](uint32_t ft, int32_t offset) { return i_type(0x35, 6, ft, uint32_t(offset)); };
    auto mtc1 = [](uint32_t rt, uint32_t fs) { return 0x44800000u | rt << 16 | fs << 11; };
    auto mfc1 = [](uint32_t rt, uint32_t fs) { return 0x44000000u | rt << 16 | fs << 11; };
    auto bits = [](float f) { return uint64_t(std::bit_cast<uint32_t>(f)); };
    const uint32_t base = lui(a2, 0x8000);  // a2: guest memory
    struct Case {
        const char* name;
        std::vector<uint32_t> words;
        uint64_t a0, a1;
        uint64_t v0;
    };
    const Case cases[] = {
        {"a loaded word replaced by mov.s", {base, lwc1(2, 0), mtc1(a0, 4), fpu(S, 0x06, 2, 4), fpu(S, 0x00, 6, 2, 2), mfc1(v0, 6)},
         bits(2.5f), 0, bits(5.0f)},
        {"a loaded double whose high word is moved in through its odd register",
         {base, ldc1(2, 8), mtc1(a1, 3), fpu(D, 0x00, 4, 2, 2), mfc1(v0, 5)}, 0, 0x40000000, 0x40100000},
        {"a GPR moved in twice, converted each time",
         {mtc1(a0, 2), fpu(W, 0x20, 4, 2), mtc1(a1, 2), fpu(W, 0x20, 6, 2), fpu(S, 0x00, 8, 4, 6), mfc1(v0, 8)}, 3, 4,
         bits(7.0f)},
        {"a loaded word overwritten by a result", {base, lwc1(2, 0), fpu(S, 0x00, 2, 2, 2), fpu(S, 0x00, 4, 2, 2), mfc1(v0, 4)},
         0, 0, bits(6.0f)},
        {"a loaded word reached past a branch that skips its reload",
         {base, lwc1(2, 0), branch(0x05, a1, zero, kBase + 8, kBase + 20), nop(), lwc1(2, 4), fpu(S, 0x00, 4, 2, 2), mfc1(v0, 4)}, 0, 1,
         bits(3.0f)},
        {"trunc.w.d of a loaded double", {base, ldc1(2, 16), fpu(D, 0x0D, 4, 2), mfc1(v0, 4)}, 0, 0, ~uint64_t{1}},
        // A result still in xmm0 is read again only while nothing else wrote xmm0 or its register.
        {"a result read again after a comparison",
         {mtc1(a0, 4), fpu(S, 0x00, 2, 4, 4), mtc1(a1, 6), fpu(S, 0x3C, 0, 6, 6), fpu(S, 0x00, 8, 2, 2), mfc1(v0, 8)},
         bits(1.5f), bits(100.0f), bits(6.0f)},
        {"a result replaced by a GPR", {mtc1(a0, 4), fpu(S, 0x00, 2, 4, 4), mtc1(a1, 2), fpu(S, 0x00, 6, 2, 2), mfc1(v0, 6)},
         bits(1.5f), bits(10.0f), bits(20.0f)},
        {"swc1 of a result just formed", {base, lwc1(2, 0), fpu(S, 0x00, 4, 2, 2), i_type(0x39, a2, 4, 24), lw(v0, 24, a2)},
         0, 0, bits(3.0f)},
        {"sdc1 of a loaded double", {base, ldc1(2, 16), i_type(0x3D, a2, 2, 24), lw(v0, 24, a2)}, 0, 0, 0xFFFFFFFFC0060000ull},
        {"swc1 of a register loaded, then moved in from a GPR",
         {base, lwc1(2, 0), mtc1(a0, 2), i_type(0x39, a2, 2, 24), lw(v0, 24, a2)}, 0x12345678, 0, 0x12345678},
        {"a double result whose high word is moved in through its odd register",
         {base, ldc1(4, 8), fpu(D, 0x00, 2, 4, 4), mtc1(a1, 3), fpu(D, 0x00, 6, 2, 2), mfc1(v0, 7)}, 0, 0x40100000,
         0x40200000},
        // Results keep copies too: more of them than there are copy registers, and each one
        // dropped when its register is written another way.
        {"the first of more results than copies",
         {mtc1(a0, 4), fpu(S, 0x00, 2, 4, 4), fpu(S, 0x00, 6, 2, 2), fpu(S, 0x00, 8, 6, 6), fpu(S, 0x00, 10, 8, 8),
          fpu(S, 0x00, 12, 10, 10), fpu(S, 0x00, 14, 2, 12), mfc1(v0, 14)},
         bits(1.5f), 0, bits(51.0f)},
        {"a result negated in place", {mtc1(a0, 4), fpu(S, 0x00, 2, 4, 4), fpu(S, 0x07, 2, 2), fpu(S, 0x00, 6, 2, 2), mfc1(v0, 6)},
         bits(1.5f), 0, uint64_t(int64_t(int32_t(uint32_t(bits(-6.0f)))))},  // mfc1 sign-extends
        {"a result replaced by a load", {base, mtc1(a0, 4), fpu(S, 0x00, 2, 4, 4), lwc1(2, 4), fpu(S, 0x00, 6, 2, 2), mfc1(v0, 6)},
         bits(1.5f), 0, bits(5.0f)},
        {"a double result converted to a single",
         {base, ldc1(4, 8), fpu(D, 0x00, 2, 4, 4), fpu(D, 0x20, 6, 2), fpu(S, 0x00, 8, 6, 6), mfc1(v0, 8)}, 0, 0, bits(4.0f)},
        // A store the next one of its register replaces is dropped only where nothing read it
        // from the record in between: not through its odd register's word, nor by a read of
        // another size than its copy's.
        {"a loaded double read through its odd register, then replaced",
         {base, ldc1(2, 8), mfc1(v0, 3), ldc1(2, 16)}, 0, 0, 0x3FF00000},
        // (0.1f widened is 0x3FB99999A0000000: its low word 0xA0000000, doubled 0xA0800000)
        {"a double result read as a single, then replaced",
         {mtc1(a0, 4), fpu(S, 0x21, 2, 4), fpu(S, 0x00, 6, 2, 2), fpu(S, 0x21, 2, 4), mfc1(v0, 6)}, bits(0.1f), 0,
         0xFFFFFFFFA0800000ull},
        // Past a branch's own code the results from before the branch are read from their copies;
        // the branch's delay slot changes f4 on both paths.
        {"results from before a branch, on its not-taken path",
         {base, lwc1(2, 0), fpu(S, 0x00, 4, 2, 2), branch(0x05, a1, zero, kBase + 12, kBase + 24), fpu(S, 0x00, 4, 4, 4),
          fpu(S, 0x00, 4, 4, 2), fpu(S, 0x00, 6, 4, 2), mfc1(v0, 6)},
         0, 0, bits(9.0f)},
        {"results from before a branch, on its taken path",
         {base, lwc1(2, 0), fpu(S, 0x00, 4, 2, 2), branch(0x05, a1, zero, kBase + 12, kBase + 24), fpu(S, 0x00, 4, 4, 4),
          fpu(S, 0x00, 4, 4, 2), fpu(S, 0x00, 6, 4, 2), mfc1(v0, 6)},
         0, 1, bits(7.5f)},
        {"a result divided into its second input, every copy register taken",
         {mtc1(a0, 4), fpu(S, 0x00, 2, 4, 4), fpu(S, 0x00, 8, 4, 4), fpu(S, 0x00, 10, 4, 4), fpu(S, 0x03, 4, 2, 4),
          fpu(S, 0x00, 6, 4, 2), mfc1(v0, 6)},
         bits(1.5f), 0, bits(5.0f)},
        {"a square root in place", {mtc1(a0, 4), fpu(S, 0x04, 4, 4), fpu(S, 0x00, 6, 4, 4), mfc1(v0, 6)}, bits(16.0f), 0, bits(8.0f)},
        {"a single widened in place", {mtc1(a0, 4), fpu(S, 0x21, 4, 4), fpu(D, 0x00, 6, 4, 4), mfc1(v0, 7)}, bits(1.5f), 0,
         0x40080000},
        {"a comparison between results leaves the first one's copy",
         {mtc1(a0, 4), fpu(S, 0x00, 2, 4, 4), fpu(S, 0x00, 6, 4, 2), fpu(S, 0x3C, 0, 2, 6), fpu(S, 0x00, 8, 2, 6), mfc1(v0, 8)},
         bits(1.5f), 0, bits(7.5f)},
        // A place one forward jump reaches takes that jump's copies only where nothing else
        // reaches it: here the path falling in moves a0 into f2 when a1 = 0.
        {"a result at a branch's target the path falling in changes",
         {mtc1(a0, 4), fpu(S, 0x00, 2, 4, 4), branch(0x05, a1, zero, kBase + 8, kBase + 20), nop(), mtc1(a0, 2),
          fpu(S, 0x00, 6, 2, 4), mfc1(v0, 6)},
         bits(1.5f), 0, bits(3.0f)},
        {"a result at a branch's target the branch alone reaches",
         {mtc1(a0, 4), fpu(S, 0x00, 2, 4, 4), branch(0x05, a1, zero, kBase + 8, kBase + 20), nop(), mtc1(a0, 2),
          fpu(S, 0x00, 6, 2, 4), mfc1(v0, 6)},
         bits(1.5f), 1, bits(4.5f)},
        // Two branches to one place, the second after a0 is moved into f2 (taken whenever the
        // first is not).
        {"a result at a place two branches reach",
         {mtc1(a0, 4), fpu(S, 0x00, 2, 4, 4), branch(0x05, a1, zero, kBase + 8, kBase + 36), nop(), mtc1(a0, 2),
          branch(0x05, a0, zero, kBase + 20, kBase + 36), nop(), branch(0x04, zero, zero, kBase + 28, kBase + 48), nop(),
          fpu(S, 0x00, 6, 2, 4), branch(0x04, zero, zero, kBase + 40, kBase + 52), mfc1(v0, 6), addu(v0, zero, zero)},
         bits(1.5f), 0, bits(3.0f)},
        // f6 = f2 + a0 for a1 = 2, the loop entered by a jump to its head: each turn moves a0
        // into f2.
        {"a result at the head of a loop entered by a jump",
         {mtc1(a0, 4), fpu(S, 0x00, 2, 4, 4), branch(0x04, zero, zero, kBase + 8, kBase + 16), nop(),
          fpu(S, 0x00, 6, 6, 2), mtc1(a0, 2), addiu(a1, a1, -1), branch(0x05, a1, zero, kBase + 28, kBase + 16),
          nop(), mfc1(v0, 6)},
         bits(1.5f), 2, bits(4.5f)},
    };
    mips::use_translation_settings();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> words = c.words;
        words.insert(words.end(), {jr(ra), nop()});
        LiveGeneratorOutput output;
        ASSERT_TRUE(generate_alone(kBase, words, output));
        alignas(16) uint32_t guest[8] = {std::bit_cast<uint32_t>(1.5f), std::bit_cast<uint32_t>(2.5f), 0x3FF00000, 0,
                                         0xC0060000, 0};  // 1.5f, 2.5f, 1.0, -2.75
        zirera_context ctx{};
        ctx.r4 = c.a0;
        ctx.r5 = c.a1;
        ctx.r31 = static_cast<uint64_t>(int64_t{-0x7F000000});
        ctx.f_odd = zirera::odd_float_pointer(&ctx, false);
        output.functions[0](reinterpret_cast<uint8_t*>(guest), &ctx);
        EXPECT_EQ(ctx.r2, c.v0);
    }
}

// The record holds every floating-point result as soon as it is formed, for a hook to read; a
// call out of the block that changes a register the function has a copy of is read back. A
// result the function replaces after the call is in the record for the call all the same.
TEST(RegisterCaching, FloatResultsAreExactInTheRecordAroundHooksAndCalls) {
    constexpr uint32_t kBase = 0x81000000;
    auto add_s = [](uint32_t fd, uint32_t fs, uint32_t ft) { return 0x46000000u | ft << 16 | fs << 11 | fd << 6; };
    auto mtc1 = [](uint32_t rt, uint32_t fs) { return 0x44800000u | rt << 16 | fs << 11; };
    auto mfc1 = [](uint32_t rt, uint32_t fs) { return 0x44000000u | rt << 16 | fs << 11; };
    struct Case {
        const char* name;
        std::vector<uint32_t> words;
        float v0, f2;
        std::vector<float> seen;  // f2 as the call, then the return hook, see it
    };
    const Case cases[] = {
        {"f2 = a0 + a0; t6(); f6 = f2 + f2; v0 = f6",
         {mtc1(a0, 4), add_s(2, 4, 4), jalr(ra, t6), nop(), add_s(6, 2, 2), mfc1(v0, 6), jr(ra), nop()}, 20.0f,
         10.0f, {3.0f, 10.0f}},
        {"f2 = a0 + a0; t6(); f2 = a0 + a0; f2 = f2 + f2; v0 = f2",
         {mtc1(a0, 4), add_s(2, 4, 4), jalr(ra, t6), nop(), add_s(2, 4, 4), add_s(2, 2, 2), mfc1(v0, 2), jr(ra), nop()},
         6.0f, 6.0f, {3.0f, 6.0f}},
    };
    mips::use_translation_settings();
    static std::vector<float> seen_f2;
    LiveGeneratorInputs inputs;
    inputs.get_function = [](uint32_t) -> zirera_func_t* {
        return [](uint8_t*, zirera_context* ctx) {
            seen_f2.push_back(ctx->f2.fl);
            ctx->f2.fl = 10.0f;
        };
    };
    inputs.run_hook = [](uint8_t*, zirera_context* ctx, size_t) { seen_f2.push_back(ctx->f2.fl); };
    inputs.return_func_hooks = {{0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Context context = make_context(kBase, c.words, {{0, c.words.size()}});
        seen_f2.clear();
        LiveGenerator generator(1, inputs);
        LiveGeneratorOutput output;
        ASSERT_TRUE(generate(generator, context, 1, output));
        alignas(16) uint8_t guest[64] = {};
        zirera_context ctx{};
        ctx.r4 = std::bit_cast<uint32_t>(1.5f);
        ctx.r14 = static_cast<uint64_t>(int64_t{-0x7F000000});
        ctx.r31 = static_cast<uint64_t>(int64_t{-0x7F000000});
        ctx.f_odd = zirera::odd_float_pointer(&ctx, false);
        output.functions[0](guest, &ctx);
        EXPECT_EQ(ctx.r2, std::bit_cast<uint32_t>(c.v0));
        EXPECT_EQ(ctx.f2.fl, c.f2);
        EXPECT_EQ(seen_f2, c.seen) << "the call and the return hook see f2 in the record";
    }
}

// Each partial load and store alone, at every byte offset, against a byte-by-byte model of the
// guest: the bytes of the register a load does not replace keep their value (lwr keeps the high
// word unless it loads the whole word), and a store leaves every other byte of memory alone.
TEST(RegisterCaching, PartialAccessesAtEveryOffsetMatchAByteModel) {
    constexpr uint32_t kBase = 0x81000000, a2 = 6;
    constexpr uint32_t kAligned = 8;  // guest offset of the aligned doubleword accessed
    const uint64_t old_value = 0x1122334455667788ull, stored_value = 0x0102030405060708ull;
    struct Form {
        const char* name;
        uint32_t op;
        int width;    // bytes of the aligned unit
        bool left;    // the left forms take the bytes from the address to the end of the unit
        bool store;
    };
    const Form forms[] = {
        {"lwl", 0x22, 4, true, false}, {"lwr", 0x26, 4, false, false}, {"ldl", 0x1A, 8, true, false},
        {"ldr", 0x1B, 8, false, false}, {"swl", 0x2A, 4, true, true},  {"swr", 0x2E, 4, false, true},
        {"sdl", 0x2C, 8, true, true},  {"sdr", 0x2D, 8, false, true},
    };
    // Guest memory in host order: the guest byte at address x lives at x ^ 3.
    auto byte_at = [](const uint8_t* memory, uint32_t x) { return memory[x ^ 3]; };
    mips::use_translation_settings();
    for (const Form& form : forms) {
        for (int k = 0; k < form.width; ++k) {
            SCOPED_TRACE(std::string(form.name) + " at byte " + std::to_string(k));
            // The access, then v0 = the register (loads) for the record.
            const uint32_t access = i_type(form.op, a2, form.store ? a0 : v0, kAligned + uint32_t(k));
            const std::vector<uint32_t> words = {lui(a2, 0x8000), access, jr(ra), nop()};
            LiveGeneratorOutput output;
            ASSERT_TRUE(generate_alone(kBase, words, output));
            alignas(16) uint8_t guest[32];
            for (uint32_t x = 0; x < 32; ++x) guest[x ^ 3] = uint8_t(0xA0 + x);
            uint8_t expected_memory[32];
            std::memcpy(expected_memory, guest, 32);
            zirera_context ctx{};
            ctx.r2 = old_value;
            ctx.r4 = stored_value;
            ctx.r31 = static_cast<uint64_t>(int64_t{-0x7F000000});
            output.functions[0](guest, &ctx);

            // The register's bytes from the most significant of the unit (a word: the low word).
            const int low = form.width == 4 ? 4 : 0;  // first byte of the unit within the doubleword
            auto reg_byte = [&](uint64_t v, int j) { return uint8_t(v >> (8 * (7 - low - j))); };
            const uint32_t address = kAligned + uint32_t(k);
            // Byte j of the unit pairs with memory at address + j (left) or address - (width - 1 - j) (right).
            const int first = form.left ? 0 : form.width - 1 - k, last = form.left ? form.width - 1 - k : form.width - 1;
            auto memory_of_byte = [&](int j) { return form.left ? address + uint32_t(j) : address - uint32_t(form.width - 1 - j); };
            if (form.store) {
                for (int j = first; j <= last; ++j) expected_memory[memory_of_byte(j) ^ 3] = reg_byte(stored_value, j);
                EXPECT_EQ(0, std::memcmp(guest, expected_memory, 32));
                continue;
            }
            uint64_t expected = old_value;
            for (int j = first; j <= last; ++j) {
                const int shift = 8 * (7 - low - j);
                expected = (expected & ~(uint64_t{0xFF} << shift)) | uint64_t{byte_at(guest, memory_of_byte(j))} << shift;
            }
            // A word load writing the word's sign bit sign-extends it; lwr short of it keeps the high word.
            if (form.width == 4 && first == 0) expected = uint64_t(int64_t(int32_t(uint32_t(expected))));
            EXPECT_EQ(ctx.r2, expected);
        }
    }
}

// A leaf that calls nothing runs without a frame: entered from outside through its full entry
// and from a caller in the same block, which goes on with its own frame intact afterwards.
TEST(RegisterCaching, FramelessLeafIsEnteredFromOutsideAndFromTheBlock) {
    constexpr uint32_t kBase = 0x81000000;
    const std::vector<uint32_t> words = {
        // caller: v0 = leaf(a0, a1) + a0, through a call inside the block
        i_type(0x09, 29, 29, uint32_t(-8)), sw(ra, 0, 29), jal(kBase + 32), nop(), lw(ra, 0, 29), addu(v0, v0, a0),
        jr(ra), i_type(0x09, 29, 29, 8),
        // leaf: v0 = a0 + a1
        addu(v0, a0, a1), jr(ra), nop()};
    mips::use_translation_settings();
    Context context = make_context(kBase, words, {{0, 8}, {8, 3}});
    LiveGeneratorInputs inputs;
    LiveGenerator generator(2, inputs);
    LiveGeneratorOutput output;
    ASSERT_TRUE(generate(generator, context, 2, output));
    alignas(16) uint8_t guest[64] = {};
    zirera_context ctx{};
    ctx.r4 = 5;
    ctx.r5 = 7;
    ctx.r29 = static_cast<uint64_t>(int64_t{-0x7FFFFFE0});  // 0x80000020
    ctx.r31 = static_cast<uint64_t>(int64_t{-0x7F000000});
    output.functions[1](guest, &ctx);
    EXPECT_EQ(ctx.r2, 12u);
    output.functions[0](guest, &ctx);
    EXPECT_EQ(ctx.r2, 17u);
    EXPECT_EQ(ctx.r29, static_cast<uint64_t>(int64_t{-0x7FFFFFE0}));
    EXPECT_EQ(ctx.r31, static_cast<uint64_t>(int64_t{-0x7F000000}));
}

// Calls inside the block: a caller keeps s0 and s1 across the call of a function that names
// neither; whatever the callee, its hooks or what it calls read or change reaches both sides.
TEST(RegisterCaching, CallsInsideTheBlockKeepTheCallersRegistersExact) {
    constexpr uint32_t kBase = 0x81000000, s0 = 16, s1 = 17, t9 = 25;
    constexpr uint32_t kHostTarget = 0x80200000;
    // v0 = callee(a0 + a1) + s0 + s1, with s0 = a0 + a2 and s1 = a1 + a2 written before the call.
    auto caller = [&](uint32_t callee) {
        return std::vector<uint32_t>{addiu(sp, sp, -8), sw(ra, 0, sp), addu(s0, a0, a2), addu(s1, a1, a2), jal(callee),
                                     addu(a0, a0, a1), addu(v0, v0, s0), addu(v0, v0, s1), lw(ra, 0, sp), jr(ra),
                                     addiu(sp, sp, 8)};
    };
    const std::vector<uint32_t> leaf = {addu(v0, a0, a0), jr(ra), nop()};
    const std::vector<uint32_t> through_t9 = {addiu(sp, sp, -8), sw(ra, 0, sp), jalr(ra, t9), nop(), lw(ra, 0, sp), jr(ra), addiu(sp, sp, 8)};
    // v0 = a0 + (a0 - 1) + ... + 1
    auto recursive = [&](uint32_t self) {
        return std::vector<uint32_t>{beq(a0, zero, self, self + 44), addu(v0, zero, zero), addiu(sp, sp, -8), sw(ra, 0, sp),
                                     sw(a0, 4, sp), jal(self), addiu(a0, a0, -1), lw(a0, 4, sp), lw(ra, 0, sp),
                                     addiu(sp, sp, 8), addu(v0, v0, a0), jr(ra), nop()};
    };
    // The same, reading the rounding mode (a host call) before it calls itself.
    auto recursive_reading_mode = [&](uint32_t self) {
        return std::vector<uint32_t>{beq(a0, zero, self, self + 48), addu(v0, zero, zero), addiu(sp, sp, -8), sw(ra, 0, sp),
                                     sw(a0, 4, sp), 0x44400000u | t7 << 16 | 31 << 11, jal(self), addiu(a0, a0, -1),
                                     lw(a0, 4, sp), lw(ra, 0, sp), addiu(sp, sp, 8), addu(v0, v0, a0), jr(ra), nop()};
    };
    struct Run {
        std::function<void()> before;
        uint64_t v0, s1;
    };
    struct Case {
        const char* name;
        std::vector<uint32_t> callee;  // placed first (generated before the caller) or after it
        bool callee_first;
        bool hooks;
        std::vector<uint64_t> hook_values;  // s0 at the callee's entry, v0 at its return
        std::vector<Run> runs;
        bool host_call_in_recursion = false;
    };
    uint32_t generation = 1;
    auto host_target = [](uint8_t*, zirera_context* ctx) {
        ctx->r2 = ctx->r4 * 2 + ctx->r16;  // reads the caller's s0
        ctx->r17 += 1;                     // changes the caller's s1
    };
    auto replaced_target = [](uint8_t*, zirera_context* ctx) { ctx->r2 = ctx->r4 + 1000; };
    // a0 = 2, a1 = 1, a2 = 10: s0 = 12, s1 = 11, the argument 3.
    const Case cases[] = {
        {"a leaf generated before its caller", leaf, true, false, {}, {{nullptr, 6 + 12 + 11, 11}}},
        {"a leaf generated after its caller", leaf, false, false, {}, {{nullptr, 6 + 12 + 11, 11}}},
        {"hooks read s0 and change s1", leaf, true, true, {12, 6}, {{nullptr, 6 + 12 + 100, 100}}},
        {"a recursive callee", {}, true, false, {}, {{nullptr, 6 + 12 + 11, 11}}},
        {"a recursive callee calling the host", {}, true, false, {}, {{nullptr, 6 + 12 + 11, 11}}, true},
        {"a jalr whose target a mod replaces",
         through_t9,
         true,
         false,
         {},
         {{[&] { targets[kHostTarget] = host_target; }, 18 + 12 + 12, 12},
          {[&] {
               targets[kHostTarget] = replaced_target;
               ++generation;
           },
           1003 + 12 + 11, 11}}},
    };
    mips::use_translation_settings();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Seen hook_seen;
        seen = &hook_seen;
        const uint32_t caller_offset = c.callee_first ? 16 : 0, callee_offset = c.callee_first ? 0 : 16;
        const uint32_t callee_vram = kBase + 4 * callee_offset;
        const std::vector<uint32_t> callee = !c.callee.empty()         ? c.callee
                                             : c.host_call_in_recursion ? recursive_reading_mode(callee_vram)
                                                                        : recursive(callee_vram);
        std::vector<uint32_t> words(32, nop());
        const std::vector<uint32_t> caller_words = caller(callee_vram);
        std::copy(caller_words.begin(), caller_words.end(), words.begin() + caller_offset);
        std::copy(callee.begin(), callee.end(), words.begin() + callee_offset);
        const size_t caller_index = c.callee_first ? 1 : 0, callee_index = 1 - caller_index;
        std::vector<std::pair<size_t, size_t>> functions = {{0, 16}, {16, 16}};
        functions[caller_index].second = caller_words.size();
        functions[callee_index].second = callee.size();
        Context context = make_context(kBase, words, functions);
        LiveGeneratorInputs inputs;
        inputs.get_function = &lookup;
        inputs.function_map_generation = &generation;
        if (c.hooks) {
            inputs.run_hook = [](uint8_t*, zirera_context* ctx, size_t slot) {
                seen->values.push_back(slot == 1 ? ctx->r16 : ctx->r2);
                if (slot == 1) ctx->r17 = 100;
            };
            inputs.entry_func_hooks = {{callee_index, 1}};
            inputs.return_func_hooks = {{callee_index, 2}};
        }
        LiveGenerator generator(2, inputs);
        LiveGeneratorOutput output;
        ASSERT_TRUE(generate(generator, context, 2, output));
        for (const Run& run : c.runs) {
            if (run.before) run.before();
            alignas(16) uint8_t guest[512] = {};
            zirera_context ctx{};
            ctx.r4 = 2;
            ctx.r5 = 1;
            ctx.r6 = 10;
            ctx.r25 = static_cast<uint64_t>(int64_t{int32_t(kHostTarget)});
            ctx.r29 = static_cast<uint64_t>(int64_t{-0x7FFFFF00});  // 0x80000100
            ctx.r31 = static_cast<uint64_t>(int64_t{-0x7F000000});
            output.functions[caller_index](guest, &ctx);
            EXPECT_EQ(ctx.r2, run.v0);
            EXPECT_EQ(ctx.r16, 12u) << "a kept register the callee never names reaches the record";
            EXPECT_EQ(ctx.r17, run.s1);
            EXPECT_EQ(ctx.r29, static_cast<uint64_t>(int64_t{-0x7FFFFF00}));
            EXPECT_EQ(ctx.r31, static_cast<uint64_t>(int64_t{-0x7F000000}));
        }
        EXPECT_EQ(hook_seen.values, c.hook_values);
        targets.clear();
        seen = nullptr;
    }
}

// A function calling itself hands its kept registers over in host registers, unwritten back:
// entered from the host, it leaves the record as the guest would, a register each level writes
// before its call but the last level never writes included.
TEST(RegisterCaching, CallsOfItselfLeaveTheRecordExact) {
    constexpr uint32_t kBase = 0x81000000, t1 = 9;
    auto at = [](uint32_t i) { return kBase + 4 * i; };
    // f(a0): 0 when a0 is 0, else t1 = a0 + 100 and f(a0 - 1) + t1 (t1 as the call left it).
    const std::vector<uint32_t> words = {beq(a0, zero, at(0), at(11)), nop(), addiu(sp, sp, -8), sw(ra, 0, sp),
                                         addiu(t1, a0, 100), jal(kBase), addiu(a0, a0, -1), addu(v0, v0, t1),
                                         lw(ra, 0, sp), jr(ra), addiu(sp, sp, 8), jr(ra), addu(v0, zero, zero)};
    struct Case {
        uint64_t a0, v0, t1;
    };
    // The deepest level that writes t1 is a0 = 1: every level above adds its 101.
    const Case cases[] = {{0, 0, 7777}, {1, 101, 101}, {3, 303, 101}, {6, 606, 101}};
    mips::use_translation_settings();
    LiveGeneratorOutput output;
    ASSERT_TRUE(generate_alone(kBase, words, output));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a0);
        alignas(16) uint8_t guest[512] = {};
        zirera_context ctx{};
        ctx.r4 = c.a0;
        ctx.r9 = 7777;
        ctx.r29 = static_cast<uint64_t>(int64_t{-0x7FFFFF00});  // 0x80000100
        ctx.r31 = static_cast<uint64_t>(int64_t{-0x7F000000});
        output.functions[0](guest, &ctx);
        EXPECT_EQ(ctx.r2, c.v0);
        EXPECT_EQ(ctx.r9, c.t1);
        EXPECT_EQ(ctx.r4, 0u);
        EXPECT_EQ(ctx.r29, static_cast<uint64_t>(int64_t{-0x7FFFFF00}));
        EXPECT_EQ(ctx.r31, static_cast<uint64_t>(int64_t{-0x7F000000}));
    }
}

// A callee of the block called short leaves the registers it wrote in its host registers: the
// caller takes over those it keeps (from host registers of its own, which may be each other's)
// and writes the rest back, and every way in that needs the whole record gets it exact: from the
// host, a call generated before the callee, a jalr.
TEST(RegisterCaching, ReturnsLeaveTheRegistersTheyWroteToTheCaller) {
    constexpr uint32_t kBase = 0x81000000, a3 = 7, t0 = 8, t1 = 9, t2 = 10, t3 = 11, s0 = 16, t9 = 25;
    // t0 = 4 a0 + a1, t1 = 2 a1, t2 = a0 + a1, t3 = t0 + t1, v0 = t3 + t2: too long to be copied
    // into its caller.
    std::vector<uint32_t> callee = {addu(t0, a0, a0), addu(t0, t0, t0), addu(t0, t0, a1), addu(t1, a1, a1),
                                    addu(t2, a0, a1), addu(t3, t0, t1), addu(v0, t3, t2)};
    callee.resize(80, nop());
    callee.push_back(jr(ra));
    callee.push_back(nop());
    // The caller adds a0 to each of these registers as often as its weight says, calls, then adds
    // each to v0 as often: the weights choose which of them it keeps and where.
    const uint32_t named[] = {t0, t1, s0, s0 + 1, s0 + 2, s0 + 3, s0 + 4, s0 + 5, a0, v0, a1, a2, a3};
    using Weights = std::array<int, std::size(named)>;
    auto caller = [&](const Weights& w, uint32_t target, bool through_register) {
        std::vector<uint32_t> words = {addiu(sp, sp, -8), sw(ra, 0, sp)};
        for (size_t i = 0; i < w.size(); ++i) words.insert(words.end(), w[i], addu(named[i], named[i], a0));
        words.push_back(through_register ? jalr(ra, t9) : jal(target));
        words.push_back(nop());
        for (size_t i = 0; i < w.size(); ++i) words.insert(words.end(), w[i], addu(v0, v0, named[i]));
        for (uint32_t word : {lw(ra, 0, sp), jr(ra), addiu(sp, sp, 8)}) words.push_back(word);
        return words;
    };
    // The guest's answer: 32-bit sums, sign-extended.
    auto expected = [&](const Weights& w, bool enter_callee, uint32_t (&r)[32]) {
        if (!enter_callee)
            for (size_t i = 0; i < w.size(); ++i)
                for (int k = 0; k < w[i]; ++k) r[named[i]] += r[a0];
        r[t0] = 4 * r[a0] + r[a1];
        r[t1] = 2 * r[a1];
        r[t2] = r[a0] + r[a1];
        r[t3] = r[t0] + r[t1];
        r[v0] = r[t3] + r[t2];
        if (!enter_callee)
            for (size_t i = 0; i < w.size(); ++i)
                for (int k = 0; k < w[i]; ++k) r[v0] += r[named[i]];
    };
    // t1 kept, t0 read once, t2 and t3 never named; and weights under which the caller keeps t0
    // and t1 where the callee keeps each other's registers.
    const Weights plain = {1, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const Weights swapping = {3, 2, 5, 1, 3, 3, 5, 6, 7, 1, 1, 5, 5};
    struct Case {
        const char* name;
        Weights weights;
        bool callee_first, through_register, enter_callee;
    };
    const Case cases[] = {
        {"a short call", plain, true, false, false},
        {"a short call into host registers that are each other's", swapping, true, false, false},
        {"a call generated before its callee", plain, false, false, false},
        {"a jalr", plain, true, true, false},
        {"the callee entered from the host", plain, true, false, true},
    };
    uint32_t generation = 1;
    mips::use_translation_settings();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The callee first, or the caller first with the callee at word 128.
        const uint32_t callee_vram = c.callee_first ? kBase : kBase + 4 * 128;
        const std::vector<uint32_t> caller_words = caller(c.weights, callee_vram, c.through_register);
        std::vector<uint32_t> words;
        std::vector<std::pair<size_t, size_t>> functions;
        if (c.callee_first) {
            words = callee;
            words.insert(words.end(), caller_words.begin(), caller_words.end());
            functions = {{0, callee.size()}, {callee.size(), caller_words.size()}};
        } else {
            words = caller_words;
            words.resize(128, nop());
            words.insert(words.end(), callee.begin(), callee.end());
            functions = {{0, caller_words.size()}, {128, callee.size()}};
        }
        const size_t callee_index = c.callee_first ? 0 : 1, caller_index = 1 - callee_index;
        Context context = make_context(kBase, words, functions);
        LiveGeneratorOutput output;
        ASSERT_TRUE(generate_with_lookup(context, 2, &generation, output));
        targets[callee_vram] = output.functions[callee_index];
        uint32_t guest_answer[32] = {};
        for (uint32_t r = 1; r < 32; ++r) guest_answer[r] = 100 + r;
        guest_answer[a0] = 2;
        guest_answer[a1] = 1;
        guest_answer[t9] = callee_vram;
        guest_answer[sp] = 0x80000100;
        guest_answer[ra] = 0x81000000;
        alignas(16) uint8_t guest[512] = {};
        zirera_context ctx{};
        auto* const gprs = reinterpret_cast<uint8_t*>(&ctx);
        for (uint32_t r = 1; r < 32; ++r) {
            const auto value = static_cast<uint64_t>(int64_t{int32_t(guest_answer[r])});
            std::memcpy(gprs + 8 * r, &value, 8);
        }
        expected(c.weights, c.enter_callee, guest_answer);
        output.functions[c.enter_callee ? callee_index : caller_index](guest, &ctx);
        for (uint32_t r = 1; r < 32; ++r) {
            uint64_t value = 0;
            std::memcpy(&value, gprs + 8 * r, 8);
            EXPECT_EQ(value, static_cast<uint64_t>(int64_t{int32_t(guest_answer[r])})) << "register " << r;
        }
        targets.clear();
    }
}

// A call of itself hands words over without their sign extension only where nothing reads them
// whole before they are written again: the level called (a leaf reading t2 whole) or the caller
// after the call.
TEST(RegisterCaching, CallsOfItselfSettleTheWordsTheyHandOn) {
    constexpr uint32_t kBase = 0x81000000, v1 = 3, t2 = 10;
    auto at = [](uint32_t i) { return kBase + 4 * i; };
    const uint32_t v1_whole_t2 = r_type(0x2D, t2, 0, v1);  // daddu v1, t2, zero
    // f(a0): at 0 the leaf, else t2 = a0 - 100 (a negative word), f(a0 - 1), then `after`.
    auto words_of = [&](const std::vector<uint32_t>& after, uint32_t leaf) {
        std::vector<uint32_t> w = {beq(a0, zero, at(0), at(20)), nop(), addiu(sp, sp, -8), sw(ra, 0, sp),
                                   addiu(t2, a0, -100), jal(kBase), addiu(a0, a0, -1), lw(ra, 0, sp)};
        w.insert(w.end(), after.begin(), after.end());
        w.push_back(jr(ra));
        w.push_back(addiu(sp, sp, 8));
        w.resize(20, nop());
        for (uint32_t word : {leaf, jr(ra), addu(v0, zero, zero)}) w.push_back(word);
        return w;
    };
    struct Run {
        uint64_t a0;
        int64_t v0, v1, t2;
    };
    struct Case {
        const char* name;
        std::vector<uint32_t> words;
        std::vector<Run> runs;  // v1 and t2 start as 7777
    };
    const Case cases[] = {
        // t2 = 5; v0 += t2 after the call: the leaf reads the caller's t2 whole.
        {"read whole by the level called", words_of({addiu(t2, zero, 5), addu(v0, v0, t2)}, v1_whole_t2),
         {{0, 0, 7777, 7777}, {1, 5, -99, 5}, {2, 10, -99, 5}}},
        // v1 = t2 whole; v0 += t2 after the call: the leaf leaves t2 as the caller had it.
        {"read whole by the caller", words_of({v1_whole_t2, addu(v0, v0, t2)}, nop()),
         {{0, 0, 7777, 7777}, {1, -99, -99, -99}, {2, -198, -99, -99}}},
    };
    mips::use_translation_settings();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LiveGeneratorOutput output;
        ASSERT_TRUE(generate_alone(kBase, c.words, output));
        for (const Run& run : c.runs) {
            SCOPED_TRACE(run.a0);
            alignas(16) uint8_t guest[512] = {};
            zirera_context ctx{};
            ctx.r4 = run.a0;
            ctx.r3 = ctx.r10 = 7777;
            ctx.r29 = static_cast<uint64_t>(int64_t{-0x7FFFFF00});
            ctx.r31 = static_cast<uint64_t>(int64_t{-0x7F000000});
            output.functions[0](guest, &ctx);
            EXPECT_EQ(ctx.r2, static_cast<uint64_t>(run.v0));
            EXPECT_EQ(ctx.r3, static_cast<uint64_t>(run.v1));
            EXPECT_EQ(ctx.r10, static_cast<uint64_t>(run.t2));
            EXPECT_EQ(ctx.r4, 0u);
            EXPECT_EQ(ctx.r29, static_cast<uint64_t>(int64_t{-0x7FFFFF00}));
        }
    }
}

// After a call of the block a register is taken as a sign-extended word only where every return
// of the callee leaves one: a return that leaves t2 whole (a doubleword) is one of a function's
// own too, and a call's delay slot a loop goes back to runs there without the call.
TEST(RegisterCaching, WordsAfterACallAreWhatEveryReturnLeaves) {
    constexpr uint32_t kBase = 0x81000000, t2 = 10, t3 = 11, t4 = 12, t9 = 25, kCallee = 70, kCaller = 80;
    auto at = [](uint32_t i) { return kBase + 4 * i; };
    const uint32_t t2_whole = r_type(0x2D, t4, 0, t2);  // daddu t2, t4, zero
    // v0 = 2 where t2 and t3 differ as doublewords after the call, else 1.
    // f(a0): at 0 t2 = t4 whole, else f(a0 - 1) and then the comparison.
    const std::vector<uint32_t> recursive = {
        beq(a0, zero, at(0), at(12)), nop(), addiu(sp, sp, -8), sw(ra, 0, sp), jal(kBase), addiu(a0, a0, -1),
        beq(t2, t3, at(6), at(9)), addiu(v0, zero, 1), addiu(v0, zero, 2), lw(ra, 0, sp), jr(ra), addiu(sp, sp, 8),
        jr(ra), t2_whole};
    // The callee (too long to be copied into its caller) sets t2 and t3 to 5; the caller's loop
    // goes back to the call's slot (t2 = t4 whole) and counts in v0 the turns on which t2 and t3
    // differ.
    std::vector<uint32_t> callee(kCallee, nop());
    callee.push_back(addiu(t3, zero, 5));
    callee.push_back(jr(ra));
    callee.push_back(addiu(t2, zero, 5));
    auto in_caller = [&](uint32_t i) { return at(kCaller + i); };
    const std::vector<uint32_t> caller = {addiu(sp, sp, -8), sw(ra, 0, sp), addiu(t9, zero, 2), jal(kBase),
                                          t2_whole, beq(t2, t3, in_caller(5), in_caller(8)), nop(),
                                          addiu(v0, v0, 1), addiu(t9, t9, -1),
                                          branch(0x05, t9, zero, in_caller(9), in_caller(4)), nop(),
                                          lw(ra, 0, sp), jr(ra), addiu(sp, sp, 8)};
    std::vector<uint32_t> looped(kCaller, nop());
    std::copy(callee.begin(), callee.end(), looped.begin());
    looped.insert(looped.end(), caller.begin(), caller.end());
    struct Case {
        const char* name;
        Context context;
        size_t functions, entered;
        uint64_t a0, v0;
    };
    const Case cases[] = {
        {"a call of itself, one level", make_context(kBase, recursive, {{0, recursive.size()}}), 1, 0, 1, 2},
        {"a call of itself, three levels", make_context(kBase, recursive, {{0, recursive.size()}}), 1, 0, 3, 2},
        {"a slot a loop goes back to", make_context(kBase, looped, {{0, callee.size()}, {kCaller, caller.size()}}), 2, 1,
         0, 1},
    };
    mips::use_translation_settings();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LiveGenerator generator(c.functions, LiveGeneratorInputs{});
        LiveGeneratorOutput output;
        ASSERT_TRUE(generate(generator, c.context, c.functions, output));
        alignas(16) uint8_t guest[512] = {};
        zirera_context ctx{};
        ctx.r4 = c.a0;
        ctx.r11 = 5;
        ctx.r12 = (uint64_t{1} << 32) | 5;
        ctx.r29 = static_cast<uint64_t>(int64_t{-0x7FFFFF00});
        ctx.r31 = static_cast<uint64_t>(int64_t{-0x7F000000});
        output.functions[c.entered](guest, &ctx);
        EXPECT_EQ(ctx.r2, c.v0);
        EXPECT_EQ(ctx.r29, static_cast<uint64_t>(int64_t{-0x7FFFFF00}));
    }
}

// hi and lo belong to the function: a callee of the block that keeps its registers in r12 and
// r13, or multiplies itself, leaves the caller's hi and lo as they were, called by jal or, at its
// body, through a register.
TEST(RegisterCaching, HiAndLoOutliveCallsInsideTheBlock) {
    constexpr uint32_t kBase = 0x81000000, v1 = 3, a3 = 7, t0 = 8, t1 = 9, t2 = 10, t3 = 11, t4 = 12, t5 = 13, t9 = 25;
    auto mult = [](uint32_t rs, uint32_t rt) { return r_type(0x18, rs, rt, 0); };
    auto mflo = [](uint32_t rd) { return r_type(0x12, 0, 0, rd); };
    auto mfhi = [](uint32_t rd) { return r_type(0x10, 0, 0, rd); };
    // v0:v1 = lo:hi of a0 * a1 as they stand after the call; the callee's own result is in t6.
    auto caller = [&](uint32_t callee, bool through_register) {
        return std::vector<uint32_t>{addiu(sp, sp, -8), sw(ra, 0, sp), mult(a0, a1),
                                     through_register ? jalr(ra, t9) : jal(callee), nop(),
                                     mflo(v0), mfhi(v1), lw(ra, 0, sp), jr(ra), addiu(sp, sp, 8)};
    };
    // Thirteen registers and no multiply: the callee's pool reaches r12 and r13.
    const std::vector<uint32_t> wide_leaf = {addu(t0, a0, a1), addu(t1, t0, a2), addu(t2, t1, a3), addu(t3, t2, t0),
                                             addu(t4, t3, t1),  addu(t5, t4, t2), addu(t6, t5, t3), addu(v0, t6, t4),
                                             addu(v1, v0, t5),  jr(ra),           addu(t6, v1, v0)};
    const std::vector<uint32_t> multiplying_leaf = {mult(a0, a0), mflo(t6), jr(ra), nop()};
    struct Case {
        const char* name;
        std::vector<uint32_t> callee;
        bool callee_first;
        uint64_t t6;
        bool through_register = false;
    };
    // a0 = -3, a1 = 0x40000001, a2 = 5, a3 = 7
    const uint64_t wide_t6 = [] {
        // The guest's 32-bit sums wrap: computed unsigned, then sign-extended as addu does.
        const uint32_t a0 = uint32_t(-3), a1 = 0x40000001, a2 = 5, a3 = 7;
        const uint32_t x0 = a0 + a1, x1 = x0 + a2, x2 = x1 + a3, x3 = x2 + x0, x4 = x3 + x1, x5 = x4 + x2, x6 = x5 + x3;
        const uint32_t r0 = x6 + x4, r1 = r0 + x5;
        return static_cast<uint64_t>(int64_t{int32_t(r1 + r0)});
    }();
    const Case cases[] = {
        {"a leaf in r12 and r13 generated first", wide_leaf, true, wide_t6},
        {"a leaf in r12 and r13 generated after", wide_leaf, false, wide_t6},
        {"a multiplying leaf generated first", multiplying_leaf, true, 9},
        {"a multiplying leaf generated after", multiplying_leaf, false, 9},
        {"a leaf in r12 and r13 called through a register", wide_leaf, true, wide_t6, true},
        {"a multiplying leaf called through a register", multiplying_leaf, false, 9, true},
    };
    uint32_t generation = 1;
    mips::use_translation_settings();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t caller_offset = c.callee_first ? 16 : 0, callee_offset = c.callee_first ? 0 : 16;
        std::vector<uint32_t> words(32, nop());
        const uint32_t callee_vram = kBase + 4 * callee_offset;
        const std::vector<uint32_t> caller_words = caller(callee_vram, c.through_register);
        std::copy(caller_words.begin(), caller_words.end(), words.begin() + caller_offset);
        std::copy(c.callee.begin(), c.callee.end(), words.begin() + callee_offset);
        const size_t caller_index = c.callee_first ? 1 : 0, callee_index = 1 - caller_index;
        std::vector<std::pair<size_t, size_t>> functions = {{0, 16}, {16, 16}};
        functions[caller_index].second = caller_words.size();
        functions[callee_index].second = c.callee.size();
        Context context = make_context(kBase, words, functions);
        LiveGeneratorOutput output;
        ASSERT_TRUE(generate_with_lookup(context, 2, &generation, output));
        targets[callee_vram] = output.functions[callee_index];
        alignas(16) uint8_t guest[512] = {};
        zirera_context ctx{};
        ctx.r25 = static_cast<uint64_t>(int64_t{int32_t(callee_vram)});
        ctx.r4 = static_cast<uint64_t>(int64_t{-3});
        ctx.r5 = 0x40000001;
        ctx.r6 = 5;
        ctx.r7 = 7;
        ctx.r29 = static_cast<uint64_t>(int64_t{-0x7FFFFF00});
        output.functions[caller_index](guest, &ctx);
        const int64_t product = int64_t{-3} * 0x40000001;
        EXPECT_EQ(ctx.r2, static_cast<uint64_t>(int64_t{static_cast<int32_t>(product)}));
        EXPECT_EQ(ctx.r3, static_cast<uint64_t>(int64_t{static_cast<int32_t>(product >> 32)}));
        EXPECT_EQ(ctx.r14, c.t6);
        targets.clear();
    }
}

// A caller that names more registers than the usual pool holds keeps some in rdx and r11, which
// a callee of the block that multiplies, makes an unaligned access or touches an odd
// floating-point register changes as scratch: the caller's values outlive the call all the same.
// (The callees are too long to be copied into the caller.)
TEST(RegisterCaching, RegistersKeptInScratchRegistersOutliveCallsThatUseThem) {
    constexpr uint32_t kBase = 0x81000000, t0 = 8, t1 = 9, t2 = 10, t3 = 11, s0 = 16, s8 = 30;
    const uint32_t values[] = {t1, t2, t3, s0, s0 + 1, s0 + 2, s0 + 3, s0 + 4, s0 + 5, s0 + 6, s0 + 7, s8};
    auto caller = [&](uint32_t callee) {
        std::vector<uint32_t> w = {addiu(sp, sp, -8), sw(ra, 0, sp)};
        for (int k = 0; k < 12; ++k) w.push_back(addiu(values[k], a0, k + 1));
        w.push_back(jal(callee));
        w.push_back(nop());
        for (uint32_t r : values) w.push_back(addu(v0, v0, r));
        for (uint32_t word : {lw(ra, 0, sp), jr(ra), addiu(sp, sp, 8)}) w.push_back(word);
        return w;
    };
    const uint32_t multu = r_type(0x19, a0, a0, 0), mfhi = r_type(0x10, 0, 0, t0), mflo = r_type(0x12, 0, 0, v0);
    const uint32_t swl = i_type(0x2A, sp, a0, uint32_t(-5)), lwl = i_type(0x22, sp, t0, uint32_t(-5));
    const uint32_t mtc1_odd = 0x44800000u | a0 << 16 | 3 << 11, mfc1_odd = 0x44000000u | t0 << 16 | 3 << 11;
    struct Case {
        const char* name;
        std::vector<uint32_t> callee;
        uint64_t callee_v0;
    };
    // a0 = 3: the callee's v0 and the twelve values a0 + 1 ... a0 + 12.
    const Case cases[] = {
        {"a multiplying leaf", {multu, mfhi, mflo}, 9},
        {"a leaf with unaligned accesses", {swl, lwl, addu(v0, a0, a0)}, 6},
        {"a leaf moving through an odd float register", {mtc1_odd, mfc1_odd, addu(v0, a0, a0)}, 6},
    };
    mips::use_translation_settings();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> words(c.callee);
        words.resize(80, nop());
        words.push_back(jr(ra));
        words.push_back(nop());
        const size_t callee_size = words.size();
        const std::vector<uint32_t> caller_words = caller(kBase);
        words.insert(words.end(), caller_words.begin(), caller_words.end());
        Context context = make_context(kBase, words, {{0, callee_size}, {callee_size, caller_words.size()}});
        LiveGenerator generator(2, LiveGeneratorInputs{});
        LiveGeneratorOutput output;
        ASSERT_TRUE(generate(generator, context, 2, output));
        alignas(16) uint8_t guest[512] = {};
        zirera_context ctx{};
        ctx.r4 = 3;
        ctx.r29 = static_cast<uint64_t>(int64_t{-0x7FFFFF00});
        ctx.f_odd = zirera::odd_float_pointer(&ctx, false);
        output.functions[1](guest, &ctx);
        EXPECT_EQ(ctx.r2, c.callee_v0 + 12 * 3 + 78);
        for (int k = 0; k < 12; ++k) {
            uint64_t value = 0;
            std::memcpy(&value, reinterpret_cast<const uint8_t*>(&ctx) + 8 * values[k], 8);
            EXPECT_EQ(value, uint64_t(3 + k + 1)) << "register " << values[k];
        }
    }
}

// A function whose products leave hi unread keeps guest registers in rdx and r11 as well: the
// multiply forms the product without them, whether lo lives in the frame, in its own register (a
// multiply in a loop) or is never read. One that reads hi keeps them out of the pool.
TEST(RegisterCaching, ProductsOfTheLowWordLeaveTheWidePoolAlone) {
    constexpr uint32_t kBase = 0x81000000, v1 = 3, t0 = 8, t1 = 9, t2 = 10, t3 = 11, s0 = 16;
    const uint32_t values[] = {t1, t2, t3, s0, s0 + 1, s0 + 2, s0 + 3, s0 + 4, s0 + 5, s0 + 6, s0 + 7};
    const uint32_t mult = r_type(0x18, a0, a0, 0), multu = r_type(0x19, a0, a0, 0);
    const uint32_t mflo = r_type(0x12, 0, 0, v1), mfhi = r_type(0x10, 0, 0, v1);
    struct Case {
        const char* name;
        uint32_t multiply;
        std::vector<uint32_t> reads;  // after the multiply
        bool in_loop;
    };
    const Case cases[] = {
        {"mult, lo read", mult, {mflo}, false},
        {"multu, nothing read", multu, {}, false},
        {"multu in a loop, lo read", multu, {mflo}, true},
        {"mult, hi read", mult, {mfhi}, false},
    };
    const uint64_t a = 0x12345;
    const uint64_t product = a * a;
    mips::use_translation_settings();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> w;
        for (int k = 0; k < 11; ++k) w.push_back(addiu(values[k], a0, k + 1));
        w.push_back(addiu(v1, 0, 0));
        if (c.in_loop) w.push_back(addiu(t0, 0, 2));
        const uint32_t head = kBase + 4 * uint32_t(w.size());
        w.push_back(c.multiply);
        for (uint32_t read : c.reads) w.push_back(read);
        if (c.in_loop) {
            w.push_back(addiu(t0, t0, -1));
            w.push_back(branch(0x05, t0, 0, kBase + 4 * uint32_t(w.size()), head));
            w.push_back(nop());
        }
        w.push_back(addu(v0, v1, 0));
        for (int pass = 0; pass < 2; ++pass)
            for (uint32_t r : values) w.push_back(addu(v0, v0, r));
        w.push_back(jr(ra));
        w.push_back(nop());
        LiveGeneratorOutput output;
        ASSERT_TRUE(generate_alone(kBase, w, output));
        zirera_context ctx{};
        ctx.r4 = a;
        output.functions[0](memory, &ctx);
        const uint32_t read = c.reads.empty() ? 0 : c.reads[0] == mfhi ? uint32_t(product >> 32) : uint32_t(product);
        uint32_t sum = read;
        for (int k = 0; k < 11; ++k) sum += 2 * uint32_t(a + k + 1);
        EXPECT_EQ(ctx.r3, uint64_t(int64_t(int32_t(read))));
        EXPECT_EQ(ctx.r2, uint64_t(int64_t(int32_t(sum))));
        for (int k = 0; k < 11; ++k) {
            uint64_t value = 0;
            std::memcpy(&value, reinterpret_cast<const uint8_t*>(&ctx) + 8 * values[k], 8);
            EXPECT_EQ(value, a + k + 1) << "register " << values[k];
        }
    }
}

// A function that multiplies outside its loops and names more registers than the pool holds
// keeps hi and lo in its frame: they outlive a loop, a call of a multiplying function and mthi.
TEST(RegisterCaching, HiAndLoInTheFrameOutliveLoopsAndCalls) {
    constexpr uint32_t kBase = 0x81000000, v1 = 3, a3 = 7, t0 = 8, t1 = 9, t2 = 10, t3 = 11, t4 = 12, t5 = 13, t7 = 15,
                       t8 = 24, t9 = 25;
    auto at = [](uint32_t i) { return kBase + 4 * i; };
    auto mult = [](uint32_t rs, uint32_t rt) { return r_type(0x18, rs, rt, 0); };
    auto mflo = [](uint32_t rd) { return r_type(0x12, 0, 0, rd); };
    auto mfhi = [](uint32_t rd) { return r_type(0x10, 0, 0, rd); };
    auto mthi = [](uint32_t rs) { return r_type(0x11, rs, 0, 0); };
    const std::vector<uint32_t> words = {
        addiu(sp, sp, -8), sw(ra, 0, sp), mult(a0, a1),
        // a3 turns of a loop naming thirteen registers
        addu(t0, a0, a1), addu(t1, t0, a2), addu(t2, t1, a3), addu(t3, t2, t0), addu(t4, t3, t1), addu(t5, t4, t2),
        addu(t6, t5, t3), addiu(a3, a3, -1), branch(0x05, a3, zero, at(11), at(3)), addu(v1, t6, t4),
        jal(at(22)), nop(), mflo(v0), mfhi(t7), mthi(a1), mfhi(t8), lw(ra, 0, sp), jr(ra), addiu(sp, sp, 8),
        // the callee multiplies too
        mult(a0, a0), mflo(t9), jr(ra), nop()};
    mips::use_translation_settings();
    Context context = make_context(kBase, words, {{0, 22}, {22, 4}});
    LiveGenerator generator(2, LiveGeneratorInputs{});
    LiveGeneratorOutput output;
    ASSERT_TRUE(generate(generator, context, 2, output));
    alignas(16) uint8_t guest[512] = {};
    zirera_context ctx{};
    const int32_t a0_value = -3, a1_value = 0x40000001, a2_value = 5;
    ctx.r4 = static_cast<uint64_t>(int64_t{a0_value});
    ctx.r5 = a1_value;
    ctx.r6 = a2_value;
    ctx.r7 = 3;
    ctx.r29 = static_cast<uint64_t>(int64_t{-0x7FFFFF00});
    output.functions[0](guest, &ctx);
    const int64_t product = int64_t{a0_value} * a1_value;
    EXPECT_EQ(ctx.r2, static_cast<uint64_t>(int64_t{static_cast<int32_t>(product)}));
    EXPECT_EQ(ctx.r15, static_cast<uint64_t>(int64_t{static_cast<int32_t>(product >> 32)}));
    EXPECT_EQ(ctx.r24, static_cast<uint64_t>(int64_t{a1_value}));
    EXPECT_EQ(ctx.r25, 9u);
    // The loop's last turn (a3 = 1 before its decrement), with the guest's wrapping word sums.
    const uint32_t x0 = uint32_t(a0_value) + uint32_t(a1_value), x1 = x0 + uint32_t(a2_value), x2 = x1 + 1, x3 = x2 + x0;
    const uint32_t x4 = x3 + x1, x5 = x4 + x2, x6 = x5 + x3;
    EXPECT_EQ(ctx.r3, static_cast<uint64_t>(int64_t{static_cast<int32_t>(x6 + x4)}));
}

// A function that multiplies in a loop and reads only one half of the product (a division by a
// constant reads hi, a product lo) keeps a GPR in the other half's register: the half it reads,
// the GPR and what a callee changes of the GPR all come out as the guest's.
TEST(RegisterCaching, AHalfOfHiAndLoNothingUsesHoldsAGpr) {
    constexpr uint32_t kBase = 0x81000000, a3 = 7, t0 = 8, t1 = 9, t2 = 10, t3 = 11, t4 = 12, t5 = 13, t9 = 25;
    auto at = [](uint32_t i) { return kBase + 4 * i; };
    auto multu = [](uint32_t rs, uint32_t rt) { return r_type(0x19, rs, rt, 0); };
    constexpr uint32_t kCallee = 28;
    struct Case {
        const char* name;
        bool hi;
        bool through_register;
    };
    const Case cases[] = {{"hi read, a call inside the block", true, false}, {"lo read, a call inside the block", false, false},
                          {"hi read, a call through a register", true, true}, {"lo read, a call through a register", false, true}};
    uint32_t generation = 1;
    mips::use_translation_settings();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t move_from = c.hi ? r_type(0x10, 0, 0, t6) : r_type(0x12, 0, 0, t6);
        const uint32_t move_to_v0 = c.hi ? r_type(0x10, 0, 0, v0) : r_type(0x12, 0, 0, v0);
        // a3 turns of a loop naming eleven registers; then a call that changes eight of them,
        // and v0 = the half read + their sum.
        std::vector<uint32_t> words = {
            addiu(sp, sp, -8), sw(ra, 0, sp), multu(a0, a1), addu(t0, a0, a1), addu(t1, t0, a2), addu(t2, t1, a3),
            addu(t3, t2, t0), addu(t4, t3, t1), addu(t5, t4, t2), move_from, addu(t6, t6, t5), addiu(a3, a3, -1),
            branch(0x05, a3, zero, at(12), at(2)), addu(a0, a0, t6),
            c.through_register ? jalr(ra, t9) : jal(at(kCallee)), nop(), move_to_v0, addu(v0, v0, t0), addu(v0, v0, t1),
            addu(v0, v0, t2), addu(v0, v0, t3), addu(v0, v0, t4), addu(v0, v0, t5), addu(v0, v0, t6), addu(v0, v0, a0),
            lw(ra, 0, sp), jr(ra), addiu(sp, sp, 8),
            // the callee, which multiplies too (so that it is called, not copied)
            multu(a0, a0), addiu(t0, t0, 1), addiu(t1, t1, 2), addiu(t2, t2, 3), addiu(t3, t3, 4), addiu(t4, t4, 5), addiu(t5, t5, 6),
            addiu(t6, t6, 7), jr(ra), addiu(a0, a0, 8)};
        ASSERT_EQ(words.size(), kCallee + 10);
        Context context = make_context(kBase, words, {{0, kCallee}, {kCallee, 10}});
        LiveGeneratorOutput output;
        ASSERT_TRUE(generate_with_lookup(context, 2, &generation, output));
        targets[at(kCallee)] = output.functions[1];
        alignas(16) uint8_t guest[512] = {};
        zirera_context ctx{};
        uint32_t x[7] = {}, a0 = 0x9E3779B9, half = 0;
        const uint32_t a1 = 0xC2B2AE35, a2 = 5;
        ctx.r4 = static_cast<uint64_t>(int64_t{int32_t(a0)});
        ctx.r5 = static_cast<uint64_t>(int64_t{int32_t(a1)});
        ctx.r6 = a2;
        ctx.r7 = 3;
        ctx.r25 = static_cast<uint64_t>(int64_t{int32_t(at(kCallee))});
        ctx.r29 = static_cast<uint64_t>(int64_t{-0x7FFFFF00});
        output.functions[0](guest, &ctx);
        // The guest's wrapping word sums, turn by turn.
        for (uint32_t n = 3; n != 0;) {
            const uint64_t product = uint64_t{a0} * a1;
            half = c.hi ? uint32_t(product >> 32) : uint32_t(product);
            x[0] = a0 + a1, x[1] = x[0] + a2, x[2] = x[1] + n, x[3] = x[2] + x[0], x[4] = x[3] + x[1], x[5] = x[4] + x[2];
            x[6] = half + x[5];
            --n;
            a0 += x[6];
        }
        uint32_t sum = half;
        for (uint32_t k = 0; k < 7; ++k) sum += (x[k] += k + 1);
        a0 += 8;
        sum += a0;
        auto word = [](uint32_t w) { return static_cast<uint64_t>(int64_t{int32_t(w)}); };
        EXPECT_EQ(ctx.r2, word(sum));
        EXPECT_EQ(ctx.r4, word(a0));
        EXPECT_EQ(ctx.r8, word(x[0]));
        EXPECT_EQ(ctx.r13, word(x[5]));
        EXPECT_EQ(ctx.r14, word(x[6]));
        targets.clear();
    }
}

// A register every path writes after a call before reading it is not read back after the
// call, nor one only the record is read for afterwards (a function calling out through the
// record): whatever the callee left stays in the record until the function writes it, on every
// path to a join; one still read is read back.
TEST(RegisterCaching, RegistersNotReadAfterACallStayAsTheCalleeLeftThem) {
    constexpr uint32_t kBase = 0x81000000, t0 = 8, t1 = 9, t2 = 10, t9 = 25;
    constexpr uint32_t kHostTarget = 0x80200000;
    // t0, t1 and t2 kept and written before the call (the callee sets them to 99, 77 and 55).
    const std::vector<uint32_t> opening = {addiu(sp, sp, -8), sw(ra, 0, sp), addu(t0, a0, a1), addu(t1, a0, a0),
                                           addu(t2, a1, a1), jalr(ra, t9), nop()};
    const std::vector<uint32_t> closing = {lw(ra, 0, sp), jr(ra), addiu(sp, sp, 8)};
    struct Run {
        uint64_t a2, t0, v0;
    };
    struct Case {
        const char* name;
        std::vector<uint32_t> after_call;  // placed at index 7
        std::vector<Run> runs;             // a0 = 2, a1 = 1
    };
    const uint32_t at7 = kBase + 4 * 7;
    const Case cases[] = {
        // t0 written on both sides of a branch before it is read, t1 read, t2 never named.
        {"written on every path",
         {beq(a2, zero, at7, at7 + 12), addu(t0, a1, a1), addu(t0, t0, a0), addu(v0, t0, t1)},
         {{0, 2, 2 + 77}, {1, 4, 4 + 77}}},
        // No branch target after the call: t0 and t2 are only in the record at the exit.
        {"never read again", {addu(v0, t1, a0)}, {{0, 99, 77 + 2}}},
        // A join after the call: every register is read back before it.
        {"a join before the exit",
         {beq(a2, zero, at7, at7 + 12), nop(), addu(t1, t1, a0), addu(v0, t1, zero)},
         {{0, 99, 77}, {1, 99, 79}}},
    };
    mips::use_translation_settings();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> words = opening;
        words.insert(words.end(), c.after_call.begin(), c.after_call.end());
        words.insert(words.end(), closing.begin(), closing.end());
        Context context = make_context(kBase, words, {{0, words.size()}});
        uint32_t generation = 1;
        LiveGeneratorInputs inputs;
        inputs.get_function = &lookup;
        inputs.function_map_generation = &generation;
        targets[kHostTarget] = [](uint8_t*, zirera_context* ctx) {
            ctx->r8 = 99;
            ctx->r9 = 77;
            ctx->r10 = 55;
        };
        LiveGenerator generator(1, inputs);
        LiveGeneratorOutput output;
        ASSERT_TRUE(generate(generator, context, 1, output));
        for (const Run& run : c.runs) {
            SCOPED_TRACE(run.a2);
            alignas(16) uint8_t guest[512] = {};
            zirera_context ctx{};
            ctx.r4 = 2;
            ctx.r5 = 1;
            ctx.r6 = run.a2;
            ctx.r25 = static_cast<uint64_t>(int64_t{int32_t(kHostTarget)});
            ctx.r29 = static_cast<uint64_t>(int64_t{-0x7FFFFF00});
            output.functions[0](guest, &ctx);
            EXPECT_EQ(ctx.r8, run.t0);
            EXPECT_EQ(ctx.r10, 55u);
            EXPECT_EQ(ctx.r2, run.v0);
        }
        targets.clear();
    }
}

// A loop's head takes as unwritten back only what the loop writes: the way in writes back the
// rest, and a jump back carrying more (from a jump into the loop's middle) writes it back
// before it jumps, so a call in the loop reads every register right.
TEST(RegisterCaching, LoopsThatCallSeeRegistersWrittenBeforeThem) {
    constexpr uint32_t kBase = 0x81000000, a3 = 7, t0 = 8, t9 = 25;
    constexpr uint32_t kHostTarget = 0x80200000;
    auto bne = [](uint32_t rs, uint32_t rt, uint32_t vram, uint32_t target) { return branch(0x05, rs, rt, vram, target); };
    auto at = [&](uint32_t index) { return kBase + 4 * index; };
    // t0 = a0 + a1 before the loop, never written in it; a2 != 0 jumps into the loop's middle.
    const std::vector<uint32_t> words = {addiu(sp, sp, -8), sw(ra, 0, sp), addu(t0, a0, a1), bne(a2, zero, at(3), at(7)),
                                         nop(), jalr(ra, t9), nop(), addiu(a3, a3, -1), bne(a3, zero, at(8), at(5)), nop(),
                                         lw(ra, 0, sp), jr(ra), addiu(sp, sp, 8)};
    Context context = make_context(kBase, words, {{0, words.size()}});
    const uint32_t generation = 1;
    targets[kHostTarget] = [](uint8_t*, zirera_context* ctx) { seen->values.push_back(ctx->r8); };
    mips::use_translation_settings();
    LiveGeneratorOutput output;
    ASSERT_TRUE(generate_with_lookup(context, 1, &generation, output));
    struct Case {
        uint64_t a2, a3;
        size_t calls;
    };
    for (const Case c : {Case{0, 3, 3}, Case{1, 3, 2}}) {
        SCOPED_TRACE(c.a2);
        Seen s;
        seen = &s;
        alignas(16) uint8_t guest[512] = {};
        zirera_context ctx{};
        ctx.r4 = 2;
        ctx.r5 = 1;
        ctx.r6 = c.a2;
        ctx.r7 = c.a3;
        ctx.r25 = static_cast<uint64_t>(int64_t{int32_t(kHostTarget)});
        ctx.r29 = static_cast<uint64_t>(int64_t{-0x7FFFFF00});
        output.functions[0](guest, &ctx);
        EXPECT_EQ(s.values, std::vector<uint64_t>(c.calls, 3));
        EXPECT_EQ(ctx.r8, 3u);
        EXPECT_EQ(ctx.r7, 0u);
        seen = nullptr;
    }
    targets.clear();
}

// Loops that call and overlap (A at 2..13, B at 8..26, the longer): a label takes as unwritten
// back what the innermost of them writes. t0, written in A alone, reaches B's part past A through
// a jump into the part both share (bypassing B's head) and A's exit falling into B's label at
// 14: the call there must see it in the record, on the path falling in as on the branch.
TEST(RegisterCaching, OverlappingLoopsThatCallSeeRegistersWrittenInTheOther) {
    constexpr uint32_t kBase = 0x81000000, v1 = 3, a3 = 7, t0 = 8, t9 = 25;
    constexpr uint32_t kHostTarget = 0x80200000;
    auto bne = [](uint32_t rs, uint32_t rt, uint32_t vram, uint32_t target) { return branch(0x05, rs, rt, vram, target); };
    auto at = [&](uint32_t index) { return kBase + 4 * index; };
    std::vector<uint32_t> words = {addiu(sp, sp, -8), sw(ra, 0, sp),
                                   addiu(a3, a3, -1),                  // 2: A's head
                                   jalr(ra, t9), nop(),                // A's call
                                   addu(t0, a0, a1),                   // 5: t0, in A alone
                                   beq(zero, zero, at(6), at(10)), nop(),  // into the part both share
                                   addiu(a2, a2, -1),                  // 8: B's head
                                   addiu(v1, v1, 1),
                                   beq(a1, zero, at(10), at(14)), nop(),   // 10
                                   bne(a3, zero, at(12), at(2)), nop(),    // A's branch back
                                   jalr(ra, t9), nop()};               // 14: B's call
    for (int k = 0; k < 8; ++k) words.push_back(addiu(v0, v0, 1));     // B, the longer loop
    words.push_back(bne(a2, zero, at(uint32_t(words.size())), at(8)));  // B's branch back
    for (uint32_t w : {nop(), lw(ra, 0, sp), jr(ra), addiu(sp, sp, 8)}) words.push_back(w);
    Context context = make_context(kBase, words, {{0, words.size()}});
    const uint32_t generation = 1;
    targets[kHostTarget] = [](uint8_t*, zirera_context* ctx) { seen->values.push_back(ctx->r8); };
    mips::use_translation_settings();
    LiveGeneratorOutput output;
    ASSERT_TRUE(generate_with_lookup(context, 1, &generation, output));
    Seen s;
    seen = &s;
    alignas(16) uint8_t guest[512] = {};
    zirera_context ctx{};
    ctx.r4 = 2;
    ctx.r5 = 1;
    ctx.r6 = 1;  // B turns twice
    ctx.r7 = 1;  // A once
    ctx.r25 = static_cast<uint64_t>(int64_t{int32_t(kHostTarget)});
    ctx.r29 = static_cast<uint64_t>(int64_t{-0x7FFFFF00});
    output.functions[0](guest, &ctx);
    // A's call before t0 is written, then B's two.
    EXPECT_EQ(s.values, (std::vector<uint64_t>{0, 3, 3}));
    EXPECT_EQ(ctx.r8, 3u);
    seen = nullptr;
    targets.clear();
}

// Partial loads and stores in sequence against a byte model of the guest: a left and right access
// on one base and register naming the same bytes act as one unaligned access (at every offset,
// within one word or across two, in either order); the same shapes with another register, another
// base, a base changed or overwritten between them, or bytes that do not meet stay two accesses.
TEST(RegisterCaching, PartialAccessPairsMatchAByteModel) {
    constexpr uint32_t kBase = 0x81000000, v1 = 3, a2 = 6, a3 = 7;
    // Guest memory in host order: the guest byte at address x lives at x ^ 3.
    struct Model {
        uint8_t memory[64];
        uint64_t regs[32] = {};
        uint8_t& byte(uint32_t x) { return memory[(x - 0x80000000u) ^ 3]; }
        void run(uint32_t word) {
            const uint32_t op = word >> 26, rs = (word >> 21) & 31, rt = (word >> 16) & 31;
            const int32_t imm = int16_t(word & 0xFFFF);
            const uint32_t address = uint32_t(regs[rs]) + uint32_t(imm);
            if (op == 0x09 || op == 0x0F) {
                const uint32_t sum = op == 0x09 ? uint32_t(regs[rs]) + uint32_t(imm) : (word & 0xFFFF) << 16;
                regs[rt] = uint64_t(int64_t(int32_t(sum)));
                return;
            }
            const int width = op == 0x1A || op == 0x1B || op == 0x2C || op == 0x2D ? 8 : 4;
            const bool left = op == 0x22 || op == 0x1A || op == 0x2A || op == 0x2C;
            const bool store = op >= 0x28;
            const int k = int(address % uint32_t(width));
            const int low = width == 4 ? 4 : 0;  // first byte of the unit within the register
            // Byte j of the unit (most significant first) pairs with address + j - k.
            const int first = left ? 0 : width - 1 - k, last = left ? width - 1 - k : width - 1;
            uint64_t value = regs[rt];
            for (int j = first; j <= last; ++j) {
                const int shift = 8 * (7 - low - j);
                const uint32_t at = left ? address + uint32_t(j) : address - uint32_t(width - 1 - j);
                if (store) byte(at) = uint8_t(value >> shift);
                else value = (value & ~(uint64_t{0xFF} << shift)) | uint64_t{byte(at)} << shift;
            }
            if (store) return;
            if (width == 4 && first == 0) value = uint64_t(int64_t(int32_t(uint32_t(value))));
            if (rt != 0) regs[rt] = value;
        }
    };
    auto access = [](uint32_t op, uint32_t base, uint32_t reg, int32_t offset) { return i_type(op, base, reg, uint32_t(offset)); };
    constexpr uint32_t lwl = 0x22, lwr = 0x26, ldl = 0x1A, ldr = 0x1B, swl = 0x2A, swr = 0x2E, sdl = 0x2C, sdr = 0x2D;
    struct Case {
        std::string name;
        int k;                       // the byte offset of the first access
        std::vector<uint32_t> body;  // run after a2 = 0x80000010 + k, a3 = a2
        std::vector<uint8_t> bytes = {};  // memory at a2 (a loaded base must address the memory)
    };
    // A base loaded over itself stays an address of the memory at every offset.
    const std::vector<uint8_t> word_address = {0x80, 0x00, 0x00, 0x20};
    const std::vector<uint8_t> doubleword_address = {0xFF, 0xFF, 0xFF, 0xFF, 0x80, 0x00, 0x00, 0x20};
    std::vector<Case> cases;
    for (int k = 0; k < 8; ++k) {
        const std::string at = " at byte " + std::to_string(k);
        if (k < 4) {
            cases.push_back({"lwl, lwr" + at, k, {access(lwl, a2, v0, 0), access(lwr, a2, v0, 3)}});
            cases.push_back({"lwr, lwl" + at, k, {access(lwr, a2, v0, 4), access(lwl, a2, v0, 1)}});
            cases.push_back({"swl, swr" + at, k, {access(swl, a2, a0, 0), access(swr, a2, a0, 3)}});
            cases.push_back({"swr, swl" + at, k, {access(swr, a2, a0, 3), access(swl, a2, a0, 0)}});
            cases.push_back({"word pair with other registers" + at, k, {access(lwl, a2, v0, 0), access(lwr, a2, v1, 3)}});
            cases.push_back({"word pair on other bases" + at, k, {access(lwl, a2, v0, 0), access(lwr, a3, v0, 3)}});
            cases.push_back({"word pair with bytes apart" + at, k, {access(lwl, a2, v0, 0), access(lwr, a2, v0, 4)}});
            cases.push_back({"word pair with the base changed between" + at, k,
                             {access(lwl, a2, v0, 0), addiu(a2, a2, 4), access(lwr, a2, v0, 3)}});
            cases.push_back({"word pair loading its own base" + at, k, {access(lwl, a2, a2, 0), access(lwr, a2, a2, 3)},
                             word_address});
            cases.push_back({"word pair over a word just formed" + at, k,
                             {addiu(v0, a0, 0x5A), access(lwl, a2, v0, 0), access(lwr, a2, v0, 3)}});
            cases.push_back({"store pair of other registers" + at, k, {access(swl, a2, a0, 0), access(swr, a2, a1, 3)}});
            cases.push_back({"store pair storing its own base" + at, k, {access(swl, a2, a2, 0), access(swr, a2, a2, 3)}});
            cases.push_back({"store pair of a word just formed" + at, k,
                             {addiu(v0, a0, 0x5A), access(swl, a2, v0, 0), access(swr, a2, v0, 3)}});
        }
        cases.push_back({"ldl, ldr" + at, k, {access(ldl, a2, v0, 0), access(ldr, a2, v0, 7)}});
        cases.push_back({"ldr, ldl" + at, k, {access(ldr, a2, v0, 7), access(ldl, a2, v0, 0)}});
        cases.push_back({"sdl, sdr" + at, k, {access(sdl, a2, a0, 0), access(sdr, a2, a0, 7)}});
        cases.push_back({"doubleword pair with bytes apart" + at, k, {access(ldl, a2, v0, 0), access(ldr, a2, v0, 3)}});
        cases.push_back({"doubleword pair loading its own base" + at, k, {access(ldl, a2, a2, 0), access(ldr, a2, a2, 7)},
                         doubleword_address});
    }
    mips::use_translation_settings();
    for (const Case& c : cases) {
        for (bool in_delay_slot : {false, true}) {
            SCOPED_TRACE(c.name + (in_delay_slot ? ", the last in a return's delay slot" : ""));
            std::vector<uint32_t> words = {lui(a2, 0x8000), addiu(a2, a2, 0x10 + c.k), addiu(a3, a2, 0)};
            words.insert(words.end(), c.body.begin(), c.body.end());
            if (in_delay_slot) words.insert(words.end() - 1, jr(ra));
            else words.insert(words.end(), {jr(ra), nop()});
            LiveGeneratorOutput output;
            ASSERT_TRUE(generate_alone(kBase, words, output));
            Model model;
            for (uint32_t x = 0; x < 64; ++x) model.byte(0x80000000u + x) = uint8_t(0xA0 + 7 * x);
            for (size_t j = 0; j < c.bytes.size(); ++j) model.byte(0x80000010u + uint32_t(c.k) + uint32_t(j)) = c.bytes[j];
            model.regs[a0] = 0x0102030485060708ull;
            model.regs[a1] = 0x1112131415161718ull;
            model.regs[v0] = 0x2122232425262728ull;
            model.regs[v1] = 0x3132333435363738ull;
            model.regs[ra] = uint64_t(int64_t{-0x7F000000});
            alignas(16) uint8_t guest[64];
            std::memcpy(guest, model.memory, 64);
            zirera_context ctx{};
            ctx.r2 = model.regs[v0];
            ctx.r3 = model.regs[v1];
            ctx.r4 = model.regs[a0];
            ctx.r5 = model.regs[a1];
            ctx.r31 = model.regs[ra];
            output.functions[0](guest, &ctx);
            for (uint32_t word : words)
                if (word != jr(ra) && word != nop()) model.run(word);
            EXPECT_EQ(ctx.r2, model.regs[v0]);
            EXPECT_EQ(ctx.r3, model.regs[v1]);
            EXPECT_EQ(ctx.r6, model.regs[a2]);
            EXPECT_EQ(0, std::memcmp(guest, model.memory, 64));
        }
    }
}

// A relocated lui and the %lo half after it on its register form the section's address read when
// the code runs; the lui's register keeps its upper half. Something between them, another
// register or another target makes the two halves separate again.
// A function jumping through a table, copied into its caller or called short: its table's targets
// are reached with the registers the jump leaves, and should switch_error return (having changed
// the host registers a host call may change), the caller goes on with its own registers intact.
TEST(RegisterCaching, TableJumpsInACalleeGoOnInTheCaller) {
    constexpr uint32_t kBase = 0x81000000, s0 = 16, s1 = 17;
    // v0 = (a0 == 0 ? 1 : a0 == 4 ? 2 : v0), through the table at kBase + 0x200 (word 128)
    const std::vector<uint32_t> callee = {lui(at, 0x8100), addu(at, at, a0), lw(at, 0x200, at), jr(at), nop(),
                                          addiu(v0, zero, 1), jr(ra), nop(), addiu(v0, zero, 2), jr(ra), nop()};
    // v0 = callee(a0) + s0 + s1, s0 and s1 written before the call
    const std::vector<uint32_t> caller = {addiu(sp, sp, -8), sw(ra, 0, sp), addiu(s0, zero, 7), addiu(s1, zero, 30), jal(kBase),
                                          nop(), addu(v0, v0, s0), addu(v0, v0, s1), lw(ra, 0, sp), jr(ra), addiu(sp, sp, 8)};
    static std::vector<std::string> errors;
    const uint32_t addresses[] = {kBase};
    LiveGeneratorInputs inputs;
    inputs.local_section_addresses = addresses;
    inputs.switch_error = [](const char* name, uint32_t vram, uint32_t table) {
        char text[64];
        std::snprintf(text, sizeof text, "%s %08X %08X", name, vram, table);
        errors.emplace_back(text);
        asm volatile("xor %%esi, %%esi\n\txor %%edi, %%edi\n\txor %%r8d, %%r8d\n\txor %%r9d, %%r9d\n\txor %%r10d, %%r10d"
                     ::: "rsi", "rdi", "r8", "r9", "r10");
    };
    mips::use_translation_settings();
    // Padded past what is copied, the callee is called short.
    for (size_t callee_words : {callee.size(), size_t{80}}) {
        SCOPED_TRACE(callee_words);
        errors.clear();
        std::vector<uint32_t> words(128, nop());
        std::copy(callee.begin(), callee.end(), words.begin());
        std::copy(caller.begin(), caller.end(), words.begin() + 96);
        Context context = make_context(kBase, words, {{0, callee_words}, {96, caller.size()}}, {kBase + 20, kBase + 32, 0});
        context.functions[0].name = "dispatch";
        LiveGenerator generator(2, inputs);
        LiveGeneratorOutput output;
        ASSERT_TRUE(generate(generator, context, 2, output));
        for (auto [index, v0] : {std::pair{0ull, 1ull + 37}, {4ull, 2ull + 37}, {8ull, 37ull}}) {
            SCOPED_TRACE(index);
            alignas(16) uint8_t guest[512] = {};
            zirera_context ctx{};
            ctx.r4 = index;
            ctx.r29 = static_cast<uint64_t>(int64_t{-0x7FFFFF00});
            ctx.r31 = static_cast<uint64_t>(int64_t{-0x7F000000});
            output.functions[1](guest, &ctx);
            EXPECT_EQ(ctx.r2, v0);
            EXPECT_EQ(ctx.r16, 7u);
            EXPECT_EQ(ctx.r17, 30u);
            EXPECT_EQ(ctx.r29, static_cast<uint64_t>(int64_t{-0x7FFFFF00}));
        }
        EXPECT_EQ(errors, std::vector<std::string>{"dispatch 8100000C 81000200"});
    }
}

// A small leaf of the block runs in its caller's code in place of a call (twice here): its
// branches, its jumps, a loop from its first word and its relocations go to its own copy.
TEST(RegisterCaching, CopiedLeavesRunAsTheirCalls) {
    constexpr uint32_t kBase = 0x81000000, s0 = 16;
    constexpr uint32_t kSectionAddress = 0x80007FF0;  // where the section is placed once the code exists
    // v0 = leaf(a0, a1) + leaf(3, a1)
    const std::vector<uint32_t> caller = {addiu(sp, sp, -8), sw(ra, 0, sp), jal(kBase), nop(), addu(s0, v0, zero), jal(kBase),
                                          addiu(a0, zero, 3), addu(v0, v0, s0), lw(ra, 0, sp), jr(ra), addiu(sp, sp, 8)};
    struct Case {
        const char* name;
        std::vector<uint32_t> leaf;
        std::vector<std::pair<uint32_t, uint32_t>> relocs;  // (type, target offset) of the leaf's first words
        uint64_t a0, v0, s0;
    };
    const Case cases[] = {
        // v0 = (a0 == 0 ? 9 : 5) + a1
        {"a branch and a jump inside the leaf",
         {beq(a0, zero, kBase + 0, kBase + 16), nop(), j(kBase + 24), addiu(v0, zero, 5), addiu(v0, zero, 9), nop(), jr(ra),
          addu(v0, v0, a1)},
         {}, 0, 10 + 6, 10},
        // v0 += a0 * a1, a0 = 0
        {"a loop from the leaf's first word",
         {addiu(a0, a0, -1), branch(0x05, a0, zero, kBase + 4, kBase), addu(v0, v0, a1), jr(ra), nop()}, {}, 2, 5 + 2, 2},
        // v0 = the word at section + 0x20, plus a0
        {"relocated halves in the leaf",
         {lui(v0, 0), lw(v0, 0, v0), jr(ra), addu(v0, v0, a0)}, {{RelocMipsHi16, 0x20}, {RelocMipsLo16, 0x20}}, 2,
         0x1002 + 0x1003, 0x1002},
    };
    mips::use_translation_settings();
    alignas(16) static uint8_t guest[0x10000];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> words(32, nop());
        std::copy(c.leaf.begin(), c.leaf.end(), words.begin());
        std::copy(caller.begin(), caller.end(), words.begin() + 16);
        Context context = make_context(kBase, words, {{0, c.leaf.size()}, {16, caller.size()}});
        add_relocations(context, kBase, c.relocs);
        PlacedBlock placed;
        ASSERT_TRUE(generate_placed(context, 2, kSectionAddress, placed));
        std::memset(guest, 0, sizeof guest);
        const uint32_t word = 0x1000;
        std::memcpy(guest + (kSectionAddress + 0x20 - 0x80000000u), &word, 4);
        zirera_context ctx{};
        ctx.r4 = c.a0;
        ctx.r5 = 1;
        ctx.r29 = static_cast<uint64_t>(int64_t{-0x7FFF0000});  // 0x80010000
        ctx.r31 = static_cast<uint64_t>(int64_t{-0x7F000000});
        placed.output.functions[1](guest, &ctx);
        EXPECT_EQ(ctx.r2, c.v0);
        EXPECT_EQ(ctx.r16, c.s0);
        EXPECT_EQ(ctx.r29, static_cast<uint64_t>(int64_t{-0x7FFF0000}));
        EXPECT_EQ(ctx.r31, static_cast<uint64_t>(int64_t{-0x7F000000}));
    }
}

// Floating-point results the caller holds in xmm copies are read from them in a copy its call
// alone enters; a copy that loops back to its first word reads the record there.
TEST(RegisterCaching, FloatCopiesEnterACopyOnlyItsCallReaches) {
    constexpr uint32_t kBase = 0x81000000;
    auto fpu = [](uint32_t fmt, uint32_t funct, uint32_t fd, uint32_t fs, uint32_t ft = 0) {
        return 0x44000000u | fmt << 21 | ft << 16 | fs << 11 | fd << 6 | funct;
    };
    constexpr uint32_t S = 0x10;
    auto mtc1 = [](uint32_t rt, uint32_t fs) { return 0x44800000u | rt << 16 | fs << 11; };
    auto mfc1 = [](uint32_t rt, uint32_t fs) { return 0x44000000u | rt << 16 | fs << 11; };
    auto bits = [](float f) { return uint64_t(std::bit_cast<uint32_t>(f)); };
    // f2 = 2 * a1 and f4 = f2 + f2 formed before the call (f4 in its delay slot, over an f4 formed
    // before it), v0 = leaf's f0.
    const std::vector<uint32_t> caller = {addiu(sp, sp, -8), sw(ra, 0, sp), mtc1(a1, 6), fpu(S, 0x00, 2, 6, 6),
                                          fpu(S, 0x00, 4, 6, 6), jal(kBase), fpu(S, 0x00, 4, 2, 2), mfc1(v0, 0),
                                          lw(ra, 0, sp), jr(ra), addiu(sp, sp, 8)};
    // f2 = 2 * a1, then the call unless a2 is set, then v0 = f2 + a1: the point after the call is
    // also where a branch over it goes.
    const uint32_t at_branch = kBase + 4 * 20;
    const std::vector<uint32_t> skipping_caller = {addiu(sp, sp, -8), sw(ra, 0, sp), mtc1(a1, 6), fpu(S, 0x00, 2, 6, 6),
                                                   branch(0x05, a2, zero, at_branch, at_branch + 16), nop(), jal(kBase),
                                                   nop(), fpu(S, 0x00, 0, 2, 6), mfc1(v0, 0), lw(ra, 0, sp), jr(ra),
                                                   addiu(sp, sp, 8)};
    struct Case {
        const char* name;
        std::vector<uint32_t> leaf;
        float v0;
        bool skipping = false;
        uint64_t a2 = 0;
    };
    // a1 = 1.5: f2 = 3, f4 = 6; a0 = 3.
    const Case cases[] = {
        {"a leaf reading both", {fpu(S, 0x00, 0, 4, 2), jr(ra), nop()}, 9.0f},
        // f4 += f2 a0 times from its first word (through f6, so that f4's copy moves), then f0 = f4
        {"a loop from the leaf's first word",
         {fpu(S, 0x00, 6, 4, 2), fpu(S, 0x06, 4, 6), addiu(a0, a0, -1), branch(0x05, a0, zero, kBase + 12, kBase), nop(),
          jr(ra), fpu(S, 0x06, 0, 4)},
         15.0f},
        // The leaf sets f2 = a1 where its copy returns, which a branch over the call also reaches.
        {"a leaf returning where a branch over its call goes", {mtc1(a1, 2), jr(ra), nop()}, 3.0f, true, 0},
        {"a branch over the call", {mtc1(a1, 2), jr(ra), nop()}, 4.5f, true, 1},
    };
    mips::use_translation_settings();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint32_t>& caller_words = c.skipping ? skipping_caller : caller;
        std::vector<uint32_t> words(32, nop());
        std::copy(c.leaf.begin(), c.leaf.end(), words.begin());
        std::copy(caller_words.begin(), caller_words.end(), words.begin() + 16);
        Context context = make_context(kBase, words, {{0, c.leaf.size()}, {16, caller_words.size()}});
        LiveGenerator generator(2, LiveGeneratorInputs{});
        LiveGeneratorOutput output;
        ASSERT_TRUE(generate(generator, context, 2, output));
        alignas(16) uint8_t guest[512] = {};
        zirera_context ctx{};
        ctx.r4 = 3;
        ctx.r5 = bits(1.5f);
        ctx.r6 = c.a2;
        ctx.r29 = static_cast<uint64_t>(int64_t{-0x7FFFFF00});  // 0x80000100
        ctx.r31 = static_cast<uint64_t>(int64_t{-0x7F000000});
        ctx.f_odd = zirera::odd_float_pointer(&ctx, false);
        output.functions[1](guest, &ctx);
        EXPECT_EQ(ctx.r2, uint64_t(int64_t(int32_t(uint32_t(bits(c.v0))))));
    }
}

TEST(RegisterCaching, RelocatedAddressHalvesMatchTheLoadedSection) {
    constexpr uint32_t kBase = 0x81000000, v1 = 3;
    constexpr uint32_t kSectionAddress = 0x80007FF0;  // the low half of section + 0x20 is negative
    auto hi = [](uint32_t address) { return uint64_t(int64_t(int32_t(address - uint32_t(int16_t(address & 0xFFFF))))); };
    auto sext = [](uint32_t value) { return uint64_t(int64_t(int32_t(value))); };
    const uint32_t lw_v1 = lw(v1, 0, v0), sw_a0 = sw(a0, 0, v0), addiu_v0 = addiu(v0, v0, 0);
    struct Case {
        const char* name;
        std::vector<uint32_t> words;
        std::vector<std::pair<uint32_t, uint32_t>> relocs;  // (type, target offset) of the first words
        uint64_t v0, v1;
        uint32_t stored_at = 0;  // the guest address a0's word is stored to, if any
    };
    const uint32_t x = kSectionAddress + 0x20, y = kSectionAddress + 0x18;
    const uint64_t word_at_x = 0x5A5B5C5D, word_at_y = 0x1A1B1C1D, v1_in = 0x80008100;
    const Case cases[] = {
        {"lui, addiu", {lui(v0, 0), addiu_v0}, {{RelocMipsHi16, 0x20}, {RelocMipsLo16, 0x20}}, sext(x), v1_in},
        {"lui, lw", {lui(v0, 0), lw_v1}, {{RelocMipsHi16, 0x20}, {RelocMipsLo16, 0x20}}, hi(x), word_at_x},
        {"lui, sw", {lui(v0, 0), sw_a0}, {{RelocMipsHi16, 0x20}, {RelocMipsLo16, 0x20}}, hi(x), v1_in, x},
        {"lui, another instruction, lw", {lui(v0, 0), addiu(a1, a1, 1), lw_v1},
         {{RelocMipsHi16, 0x20}, {0, 0}, {RelocMipsLo16, 0x20}}, hi(x), word_at_x},
        // Inline floating-point work leaves the address whole; a conversion made by a host call does not.
        {"lui, a floating-point sum, lw", {lui(v0, 0), 0x46042080u /* add.s f2,f4,f4 */, lw_v1},
         {{RelocMipsHi16, 0x20}, {0, 0}, {RelocMipsLo16, 0x20}}, hi(x), word_at_x},
        {"lui, a conversion through the host, lw", {lui(v0, 0), 0x460020A4u /* cvt.w.s f2,f4 */, lw_v1},
         {{RelocMipsHi16, 0x20}, {0, 0}, {RelocMipsLo16, 0x20}}, hi(x), word_at_x},
        {"lui, lw of another target", {lui(v0, 0), lw_v1}, {{RelocMipsHi16, 0x20}, {RelocMipsLo16, 0x18}},
         hi(x), word_at_y},
        {"lui, lw on another register", {lui(v0, 0), lw(v1, 0, v1)}, {{RelocMipsHi16, 0x20}, {RelocMipsLo16, 0x20}},
         hi(x), 0x11223344},
    };
    mips::use_translation_settings();
    alignas(16) static uint8_t guest[0x10000];
    // The section's address read at run time, and written into the code.
    for (const bool patched : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(patched ? "written in" : "read at run time");
            std::vector<uint32_t> words = c.words;
            words.insert(words.end(), {jr(ra), nop()});
            Context context = make_context(kBase, words, {{0, words.size()}});
            add_relocations(context, kBase, c.relocs);
            PlacedBlock placed;
            ASSERT_TRUE(generate_placed(context, 1, kSectionAddress, placed, patched));
            std::memset(guest, 0, sizeof guest);
            const uint32_t words_in_memory[][2] = {{x, uint32_t(word_at_x)}, {y, uint32_t(word_at_y)}, {uint32_t(v1_in) + uint32_t(int16_t(x & 0xFFFF)), 0x11223344}};
            for (const auto& [address, value] : words_in_memory) std::memcpy(guest + (address - 0x80000000u), &value, 4);
            zirera_context ctx{};
            ctx.r3 = v1_in;
            ctx.r4 = 0xCAFEF00D;
            ctx.r31 = static_cast<uint64_t>(int64_t{-0x7F000000});
            placed.output.functions[0](guest, &ctx);
            EXPECT_EQ(ctx.r2, c.v0);
            EXPECT_EQ(ctx.r3, c.v1);
            if (c.stored_at) {
                uint32_t stored = 0;
                std::memcpy(&stored, guest + (c.stored_at - 0x80000000u), 4);
                EXPECT_EQ(stored, 0xCAFEF00Du);
            }
        }
    }
}

}  // namespace
} // namespace N64Zirera::testing::register_caching_test
