// Translation of small MIPS functions, observed through a recording generator.
#include <gtest/gtest.h>

#include <sstream>

#include "mips_encode.hpp"
#include "n64zirera/analysis.hpp"
#include "n64zirera/recompiler.hpp"
#include "recording_generator.hpp"

namespace N64Zirera::testing::translation_test {
namespace {

// The low half is zero, so lui with 0x8000 forms this address exactly and the low half of a table
// address equals the table's offset from the code start.
constexpr uint32_t kBase = 0x80000000;

// What one translation produced: its success, the generator calls in order and the text printed on
// each stream.
struct Translation {
    bool ok = false;
    std::vector<std::string> steps;  // table operations shown as "op"
    // The same steps with the full operands, for tests that need to see the registers and
    // immediate of an operation.
    std::vector<std::string> raw_steps;
    std::string out;
    std::string err;
};

// Translates one function with a recording generator and captures both output streams, since some
// failures are reported on stdout and others on stderr. Passing no statics list suits tests that
// make no call into the middle of a section.
Translation translate(const Context& context, size_t function_index, StaticFunctionLists* statics = nullptr) {
    mips::use_translation_settings();
    RecordingGenerator generator;
    std::ostringstream text;
    Translation result;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    result.ok = recompile_function(generator, context, function_index, text, statics, true);
    std::fflush(stdout);
    result.out = ::testing::internal::GetCapturedStdout();
    result.err = ::testing::internal::GetCapturedStderr();
    result.raw_steps = generator.steps;
    for (const std::string& step : generator.steps) {
        // rfind with position 0 matches only at the start of the text, so this asks whether the
        // step begins with one of the three operation names. Shortening those to "op" lets the
        // expected lists show control flow without operand details.
        const bool op = step.rfind("binary", 0) == 0 || step.rfind("unary", 0) == 0 || step.rfind("store", 0) == 0;
        result.steps.push_back(op ? "op" : step);
    }
    return result;
}

using Steps = std::vector<std::string>;

// lui at,hi; addu at,at,t6; lw at,lo(at); jr at  -- then two cases and padding up to the table.
std::vector<uint32_t> switch_function() {
    // Sixteen words, so words placed after the code start at 0x80000040, which is the address that
    // lui and the load's 0x40 add up to. The cases begin at words 5 and 8, that is 0x80000014 and
    // 0x80000020. Adding or removing a word moves the table and breaks the tests that use it.
    return {lui(at, 0x8000), addu(at, at, t6), lw(at, 0x40, at), jr(at), nop(),
            addiu(v0, zero, 1), jr(ra), nop(),
            addiu(v0, zero, 2), jr(ra), nop(),
            nop(), nop(), nop(), nop(), nop()};
}

TEST(Translation, JumpTableBecomesSwitchOverItsEntries) {
    // The trailing 0 is not an address inside the function, so the table ends after two entries.
    const Context context = make_context(kBase, switch_function(), {{0, 16}}, {0x80000014, 0x80000020, 0});
    const Translation t = translate(context, 0);
    ASSERT_TRUE(t.ok) << t.err;
    // The index register, 14 for t6, is recorded ahead of the addu that mixes it into the address,
    // and the switch then works on that index instead of the loaded address. The error branch
    // carries the address of the jr, 0x8000000C, and of the table. The nops in delay slots and
    // padding yield no steps.
    const Steps expected = {"start  0", "op", "jtbl_addend 80000040 14", "op", "op",
                            "switch 80000040 1", "case 0 L_80000014", "case 1 L_80000020",
                            "switch_error 8000000C 80000040", "endswitch",
                            "label L_80000014", "op", "return",
                            "label L_80000020", "op", "return", "end"};
    EXPECT_EQ(t.steps, expected);
    // the table load is an address computation: addiu at, at, 0x40
    EXPECT_EQ(t.raw_steps[4], "binary 0 out=2 in=1,19 rd=0 rs=1 rt=1 imm=0x40 reloc=0");
}

// Runs the analysis alone on several shapes of table code and checks which entries, index register
// and rom address it finds for each jump.
TEST(Analysis, JumpTablePatternsAndTableExtents) {
    struct Case {
        const char* name;
        std::vector<uint32_t> code;
        std::vector<uint32_t> image;  // words after the code
        // One list per indirect jump, in the order in which the jumps appear in the code.
        std::vector<std::vector<uint32_t>> entries;
        std::vector<uint32_t> index_registers;
    };
    // Each code block is sixteen words, so its image begins at 0x80000040. With adjacent tables,
    // the first must stop at 0x80000048, where the second begins, although the word there is also
    // a valid target. Two jumps through one table give two equal results. In the stack case the
    // loaded entry is saved at 16(sp), its register is overwritten, and the jump uses the reloaded
    // copy, so the analysis has to follow the value through the stack slot.
    const Case cases[] = {
        {"low half in the load", switch_function(), {0x80000014, 0x80000020, 0},
         {{0x80000014, 0x80000020}}, {14}},
        {"low half in an addiu",
         {lui(at, 0x8000), addiu(at, at, 0x40), addu(at, at, t6), lw(at, 0, at), jr(at), nop(),
          jr(ra), nop(), jr(ra), nop(), nop(), nop(), nop(), nop(), nop(), nop()},
         {0x80000018, 0x80000020, 0xFFFFFFFF},
         {{0x80000018, 0x80000020}}, {14}},
        {"adjacent tables",
         {lui(at, 0x8000), addu(at, at, t6), lw(at, 0x40, at), jr(at), nop(),
          lui(v0, 0x8000), addu(v0, t7, v0), lw(v0, 0x48, v0), jr(v0), nop(),
          jr(ra), nop(), jr(ra), nop(), nop(), nop()},
         {0x80000028, 0x80000030, 0x80000028, 0x80000030, 0x80000028, 0},
         {{0x80000028, 0x80000030}, {0x80000028, 0x80000030, 0x80000028}}, {14, 15}},
        {"two jumps through one table",
         {lui(at, 0x8000), addu(at, at, t6), lw(at, 0x40, at), jr(at), nop(),
          lui(v0, 0x8000), addu(v0, t7, v0), lw(v0, 0x40, v0), jr(v0), nop(),
          jr(ra), nop(), jr(ra), nop(), nop(), nop()},
         {0x80000028, 0x80000030, 0},
         {{0x80000028, 0x80000030}, {0x80000028, 0x80000030}}, {14, 15}},
        {"table saved on the stack",
         {lui(at, 0x8000), addu(at, at, t6), lw(at, 0x40, at), sw(at, 16, sp), addiu(at, zero, 0),
          lw(a0, 16, sp), jr(a0), nop(), jr(ra), nop(), nop(), nop(), nop(), nop(), nop(), nop()},
         {0x80000020, 0},
         {{0x80000020}}, {14}},
    };
    for (const Case& c : cases) {
        const Context context = make_context(kBase, c.code, {{0, c.code.size()}}, c.image);
        std::vector<mips::Instruction> instructions;
        // Each instruction needs its own address as well as its word, because branch targets are
        // computed relative to it.
        for (size_t i = 0; i < c.code.size(); ++i) instructions.emplace_back(c.code[i], kBase + 4 * uint32_t(i));
        std::vector<JumpTable> tables;
        ASSERT_TRUE(analyze_function(context, context.functions[0], instructions, tables)) << c.name;
        // Asserted before the loop, which uses the index of a found table to reach the expected
        // lists.
        ASSERT_EQ(tables.size(), c.entries.size()) << c.name;
        for (size_t k = 0; k < tables.size(); ++k) {
            EXPECT_EQ(tables[k].entries, c.entries[k]) << c.name;
            EXPECT_EQ(tables[k].addend_reg, c.index_registers[k]) << c.name;
            // The test code starts at rom 0, so a table at 0x80000040 has rom address 0x40.
            EXPECT_EQ(tables[k].rom, tables[k].vram - kBase) << c.name;
        }
    }
}

TEST(Analysis, RefusesTablesAndStackOffsetsItCannotFollow) {
    struct Case {
        const char* name;
        std::vector<uint32_t> code;
        std::vector<uint32_t> image;
        const char* message;
        // Selects the stream that carries the specific message; the general analysis failure below
        // is looked for on stderr in each case.
        bool on_stdout;
    };
    // The first word of the first table already lies outside the function, which leaves a table
    // without entries. The stack cases use offset 6, which is not a multiple of 4, and offset -4,
    // which is below the stack pointer.
    const Case cases[] = {
        {"table outside the function", switch_function(), {0x90000000, 0},
         "Failed to determine size of jump table at 0x80000040 for instruction at 0x8000000C\n", true},
        {"misaligned stack store", {sw(a0, 6, sp), jr(ra), nop()}, {},
         "Invalid alignment on offset for sw to stack: 6\n", false},
        {"negative stack load", {lw(a0, -4, sp), jr(ra), nop()}, {}, "Negative offset for lw from stack: -4\n", false},
    };
    for (const Case& c : cases) {
        const Context context = make_context(kBase, c.code, {{0, c.code.size()}}, c.image);
        const Translation t = translate(context, 0);
        EXPECT_FALSE(t.ok) << c.name;
        EXPECT_NE((c.on_stdout ? t.out : t.err).find(c.message), std::string::npos) << c.name << ": " << t.out << t.err;
        // The test functions have no name, so the message ends right after the space.
        EXPECT_NE(t.err.find("Failed to analyze \n"), std::string::npos) << c.name;
    }
}

// One row of the two control flow tables: a piece of code and the steps it must produce, with
// operations shortened to "op".
struct FlowCase {
    const char* name;
    std::vector<uint32_t> code;  // at kBase; function 0 is all of it unless split
    Steps expected;
};

TEST(Translation, BranchesKeepDelaySlotSemantics) {
    // An ordinary branch has its delay slot translated twice, once inside the if before the goto
    // and once after the endif, so it runs once on either path. A likely branch jumps over the
    // second copy through skip_0 when it is not taken. A branch in the last word has no following
    // instruction and so no slot. For jr t6 without a table, the slot runs before the call, and
    // the copy after the return is never reached.
    const FlowCase cases[] = {
        {"branch runs its delay slot on both paths",
         {beq(a0, a1, kBase, kBase + 0x10), addiu(v0, zero, 1), addiu(v0, zero, 2), nop(), jr(ra), nop()},
         {"start  0", "if 22", "op", "goto L_80000010", "endif", "op", "op", "label L_80000010", "return", "end"}},
        {"likely branch runs its delay slot only when taken",
         {beql(a0, a1, kBase, kBase + 0x10), addiu(v0, zero, 1), addiu(v0, zero, 2), nop(), jr(ra), nop()},
         {"start  0", "if 22 likely", "op", "goto L_80000010", "endif", "goto skip_0", "op", "label skip_0", "op",
          "label L_80000010", "return", "end"}},
        {"beq zero,zero is an unconditional jump",
         {beq(zero, zero, kBase, kBase + 8), nop(), jr(ra), nop()},
         {"start  0", "goto L_80000008", "label L_80000008", "return", "end"}},
        {"beq with one zero operand stays conditional",
         {beq(a0, zero, kBase, kBase + 8), nop(), jr(ra), nop()},
         {"start  0", "if 22", "goto L_80000008", "endif", "label L_80000008", "return", "end"}},
        {"a final branch has no delay slot",
         {addiu(v0, zero, 1), beq(a0, zero, kBase + 4, kBase)},
         {"start  0", "label L_80000000", "op", "if 22", "goto L_80000000", "endif", "end"}},
        {"jump to itself waits",
         {j(kBase), nop()},
         {"start  0", "label L_80000000", "pause_self", "end"}},
        {"indirect jump is a call through the register and a return",
         {jr(t6), addiu(v0, zero, 1)},
         {"start  0", "op", "call_register 14", "return", "op", "end"}},
    };
    for (const FlowCase& c : cases) {
        const Context context = make_context(kBase, c.code, {{0, c.code.size()}});
        const Translation t = translate(context, 0);
        ASSERT_TRUE(t.ok) << c.name << ": " << t.err;
        // Compares the whole list, so a missing label or a delay slot emitted once too often fails
        // the case.
        EXPECT_EQ(t.steps, c.expected) << c.name;
    }
}

// The delay slot is emitted ahead of the call, and the goto to after_0 then skips the copy at its
// normal place. With the linking branch, the taken path does the same inside the if, while the
// other path falls through to the normal copy. The tail call returns right after the call, which
// leaves the later copy unreachable.
TEST(Translation, CallsRunTheDelaySlotOnce) {
    // function 0: the caller; function 1 at kBase + 0x18
    const FlowCase cases[] = {
        {"jal to a function of the section",
         {jal(kBase + 0x18), addiu(a0, zero, 5), jr(ra), nop(), nop(), nop(), jr(ra), nop()},
         {"start  0", "op", "call 1", "goto after_0", "op", "label after_0", "return", "end"}},
        {"jalr through ra",
         {jalr(ra, t6), addiu(a0, zero, 5), jr(ra), nop(), nop(), nop(), jr(ra), nop()},
         {"start  0", "op", "call_register 14", "goto after_0", "op", "label after_0", "return", "end"}},
        {"linking branch",
         {bgezal(a0, kBase, kBase + 0x18), addiu(a0, zero, 5), jr(ra), nop(), nop(), nop(), jr(ra), nop()},
         {"start  0", "if 27 link", "op", "call 1", "goto after_0", "endif", "op", "label after_0", "return", "end"}},
        {"j to another function is a tail call",
         {j(kBase + 0x18), addiu(a0, zero, 5), nop(), nop(), nop(), nop(), jr(ra), nop()},
         {"start  0", "op", "call 1", "return", "op", "end"}},
    };
    for (const FlowCase& c : cases) {
        // Each pair is the first word and the number of words: function 0 has six words and
        // function 1 starts at word 6, which is 6 * 4 = 0x18 bytes after kBase.
        const Context context = make_context(kBase, c.code, {{0, 6}, {6, 2}});
        const Translation t = translate(context, 0);
        ASSERT_TRUE(t.ok) << c.name << ": " << t.err;
        EXPECT_EQ(t.steps, c.expected) << c.name;
    }
}

// Adds a non-relocatable section holding one function at `vram`.
void add_fixed_function(Context& context, uint32_t vram) {
    // The new section belongs to the function added below. Calling this twice with one address
    // gives two functions in different sections that share it.
    Section section;
    section.ram_addr = vram;
    section.size = 8;
    section.relocatable = false;
    context.sections.push_back(section);
    Function function;
    function.vram = vram;
    // A return and an empty delay slot, two words that match the section size of 8. Words in a
    // context are kept in stored byte order, hence the conversion.
    function.words = {stored_word(jr(ra)), 0};
    // Read after the section was added, so this is the index of the new section.
    function.section_index = static_cast<uint16_t>(context.sections.size() - 1);
    // The size before the push is the index the function is about to get; registering it after the
    // push would be off by one.
    context.functions_by_vram[vram].push_back(context.functions.size());
    context.functions.push_back(function);
}

TEST(Translation, BranchBelowTheFunctionWarnsAndLeavesItsLabelUnplaced) {
    // the function starts at kBase + 8 and branches back to kBase, where no function starts
    const std::vector<uint32_t> code = {nop(), nop(), beq(a0, a1, kBase + 8, kBase), nop(), jr(ra), nop()};
    // The function covers words 2 to 5, so word 0, the branch target, is in the section but
    // belongs to no function.
    const Context context = make_context(kBase, code, {{2, 4}});
    const Translation t = translate(context, 0);
    // Leaving the function is only a warning, so the translation still succeeds and emits the
    // goto.
    ASSERT_TRUE(t.ok) << t.err;
    EXPECT_EQ(t.steps, (Steps{"start  0", "if 22", "goto L_80000000", "endif", "return", "end"}));
    EXPECT_NE(t.err.find("[Warn] Function  is branching outside of the function (to 0x80000000)\n"), std::string::npos);
}

TEST(Translation, AmbiguousCallTargetsUseTheRuntimeLookup) {
    // The called address lies outside this section and belongs to the two sections added next.
    Context context = make_context(kBase, {jal(0x80400000), nop(), jr(ra), nop()}, {{0, 4}});
    // Both calls use the same address. With two candidates no direct call can be chosen, so the
    // address is looked up at run time.
    add_fixed_function(context, 0x80400000);
    add_fixed_function(context, 0x80400000);
    Translation t = translate(context, 0);
    ASSERT_TRUE(t.ok) << t.err;
    EXPECT_EQ(t.steps, (Steps{"start  0", "call_lookup 80400000", "goto after_0", "label after_0", "return", "end"}));
    EXPECT_NE(t.err.find("[Info] Ambiguous jal target 0x80400000 in function , falling back to function lookup\n"),
              std::string::npos);

    // With this setting the same call takes the lookup route at once, without the ambiguity
    // notice, which is why stderr must stay empty.
    context.use_lookup_for_all_calls = true;
    t = translate(context, 0);
    ASSERT_TRUE(t.ok);
    EXPECT_EQ(t.steps[1], "call_lookup 80400000");
    EXPECT_EQ(t.err, "");
}

TEST(Translation, CallIntoTheMiddleOfTheSectionIsANamedStaticCall) {
    // The target is word 2 of function 0, which is inside the section but not at the start of a
    // function.
    const Context context = make_context(kBase, {jal(kBase + 8), nop(), jr(ra), nop()}, {{0, 4}});
    // One list for the one section of this context, indexed by section.
    StaticFunctionLists statics(1);
    const Translation t = translate(context, 0, &statics);
    ASSERT_TRUE(t.ok) << t.err;
    // The name is built from the section index and the address, here 0 and 80000008.
    EXPECT_EQ(t.steps[1], "call_named static_0_80000008");
    // The target is recorded so that the caller of the recompiler knows which extra function must
    // be produced for the named call.
    EXPECT_EQ(statics[0], std::vector<uint32_t>{kBase + 8});
}

// Attaches relocations to single words and checks that operations receive them and that calls turn
// into reference calls or event triggers. The call targets in the code are 0, so the right callee
// can come only from the relocation.
TEST(Translation, RelocationsReachTheGenerator) {
    Context context = make_context(kBase, {lui(a0, 0), addiu(a0, a0, 0), jal(0), nop(), jal(0), nop(), jr(ra), nop()},
                                   {{0, 8}});
    auto& relocs = context.sections[0].relocs;
    // A relocation belongs to the instruction whose address it carries: this one to the lui at
    // word 0, the next to the addiu at word 1.
    relocs.push_back(Reloc{.address = kBase, .target_section_offset = 0x40, .symbol_index = 0, .target_section = 0,
                           .type = RelocMipsHi16, .reference_symbol = false});
    relocs.push_back(Reloc{.address = kBase + 4, .target_section_offset = 0x40, .symbol_index = 0,
                           .target_section = 0, .type = RelocMipsLo16, .reference_symbol = false});
    // Belongs to the first jal, at word 2, and names import 3.
    relocs.push_back(Reloc{.address = kBase + 8, .target_section_offset = 0, .symbol_index = 3,
                           .target_section = SectionImport, .type = RelocMips26, .reference_symbol = true});
    // Belongs to the second jal, at word 4. An event target becomes a trigger_event step instead
    // of a call.
    relocs.push_back(Reloc{.address = kBase + 16, .target_section_offset = 0, .symbol_index = 2,
                           .target_section = SectionEvent, .type = RelocMips26, .reference_symbol = true});
    context.keep_reference_relocations = true;
    // a tail call to an import: j carrying the import's relocation
    context.functions[0].words.insert(context.functions[0].words.end() - 2, {stored_word(j(0)), 0});
    // The inserted j and its delay slot took words 6 and 7 and pushed the return to word 8, so the
    // j is at 6 * 4 = 24 bytes.
    relocs.push_back(Reloc{.address = kBase + 24, .target_section_offset = 0, .symbol_index = 1,
                           .target_section = SectionImport, .type = RelocMips26, .reference_symbol = true});
    // Used directly instead of through translate, because the operation contexts are needed and
    // translate keeps only the steps.
    RecordingGenerator generator;
    std::ostringstream text;
    mips::use_translation_settings();
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(recompile_function(generator, context, 0, text, nullptr, true));
    ::testing::internal::GetCapturedStdout();
    // Guards the indexed checks below; the first two operations are the lui and the addiu.
    ASSERT_GE(generator.op_contexts.size(), 2u);
    EXPECT_EQ(generator.op_contexts[0].reloc_type, RelocMipsHi16);
    EXPECT_EQ(generator.op_contexts[0].reloc_target_section_offset, 0x40u);
    // The target is a section of this context, so the operation must not be marked as a reference.
    EXPECT_FALSE(generator.op_contexts[0].reloc_tag_as_reference);
    EXPECT_EQ(generator.op_contexts[1].reloc_type, RelocMipsLo16);
    const Steps& steps = generator.steps;
    // The three values are the import section in hexadecimal, symbol index 3 and offset 0.
    EXPECT_NE(std::find(steps.begin(), steps.end(), "call_reference FFFD 3 0"), steps.end());
    EXPECT_NE(std::find(steps.begin(), steps.end(), "trigger_event 2"), steps.end());
    const auto tail = std::find(steps.begin(), steps.end(), "call_reference FFFD 1 0");
    ASSERT_NE(tail, steps.end());
    // A j does not come back, so a return has to follow the call at once, where a jal would
    // continue with its goto.
    EXPECT_EQ(*(tail + 1), "return");
}

// Each case puts something untranslatable in the first word and expects both a specific message
// and the general notice that the output is being cleared.
TEST(Translation, FailsCleanlyOnWhatItCannotTranslate) {
    struct Case {
        const char* name;
        std::vector<uint32_t> code;
        const char* message;
    };
    // The double space in the last message is the place of the empty function name. The jalr case
    // is the counterpart of the accepted call through ra: linking any register other than ra has
    // no translation.
    const Case cases[] = {
        {"instruction without a translation", {trunc_l_s(2, 4), jr(ra), nop()}, "Unhandled instruction: trunc.l.s\n"},
        {"invalid word", {0x4C000000, jr(ra), nop()}, "Unhandled instruction: invalid\n"},
        {"coprocessor-0 register other than status", {mfc0(a0, 13), jr(ra), nop()},
         "Unhandled cop0 register in mfc0: 13\n"},
        {"jalr linking another register", {jalr(a0, t6), nop(), jr(ra), nop()},
         "Invalid return address reg for jalr: f4\n"},
        {"jal to no function", {jal(0x80100000), nop(), jr(ra), nop()},
         "No function found for jal target: 0x80100000\n"},
        {"j out of the function to no function", {j(0x80100000), nop()},
         "Unhandled branch in  at 0x80000000 to 0x80100000\n"},
    };
    // The unknown targets, 0x80100000, lie far beyond these small sections and have no function
    // registered, which separates these cases from a call into the middle of a section.
    for (const Case& c : cases) {
        const Context context = make_context(kBase, c.code, {{0, c.code.size()}});
        const Translation t = translate(context, 0);
        EXPECT_FALSE(t.ok) << c.name;
        EXPECT_NE(t.err.find(c.message), std::string::npos) << c.name << ": " << t.err;
        EXPECT_NE(t.err.find("Error in recompiling , clearing output file\n"), std::string::npos) << c.name;
    }
}

TEST(Translation, CommentsShowAddressAndLabels) {
    const Context context =
        make_context(kBase, {beq(a0, a1, kBase, kBase + 8), nop(), jal(kBase), nop()}, {{0, 4}});
    // Used directly because translate does not keep the generator's comments.
    RecordingGenerator generator;
    std::ostringstream text;
    mips::use_translation_settings();
    ::testing::internal::CaptureStderr();
    recompile_function(generator, context, 0, text, nullptr, false);
    ::testing::internal::GetCapturedStderr();
    ASSERT_GE(generator.comments.size(), 4u);  // the delay slot is described twice
    // Entry 0 is the beq. Entries 1 and 2 are its delay slot, once on the taken path and once in
    // its normal place, so the jal at word 2 is entry 3. A branch target inside the function is
    // shown as its label, a call target as a plain address.
    EXPECT_EQ(generator.comments[0], "0x80000000: beq a0,a1,L_80000008");
    EXPECT_EQ(generator.comments[3], "0x80000008: jal 0x80000000");
}

}  // namespace
} // namespace N64Zirera::testing::translation_test
