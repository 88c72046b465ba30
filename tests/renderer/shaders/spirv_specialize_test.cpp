// Tests of the specialiser: constant patching, folding, block and code removal, compaction.
#include "shaders/spirv_specializer.hpp"
#include "spirv_tools.hpp"

#include <gtest/gtest.h>

namespace spirv_specialize_test {
using Tessera::SpecConstant;
using Tessera::SpirvSpecializer;

namespace {

// Header of every module below: a fragment shader writing one float, with three uint
// specialisation constants %sc0..%sc2 (SpecIds 0..2), a 64-bit one (SpecId 5) and constants.
std::string fragmentModule(const std::string &extraTypes, const std::string &body, const std::string &extraDecorations = "") {
    // The pieces go where the SPIR-V module layout allows them: decorations before the types,
    // `extraTypes` after the constants so that it can refer to %int or %bool, and `body` right
    // after the %entry label. The body therefore starts inside the entry block and has to end that
    // block and each block it opens with a terminator.
    return R"(
               OpCapability Shader
               OpCapability Int64
               OpMemoryModel Logical GLSL450
               OpEntryPoint Fragment %main "main" %out
               OpExecutionMode %main OriginUpperLeft
               OpSource HLSL 500
               OpName %main "main"
               OpName %out "out"
               OpDecorate %out Location 0
               OpDecorate %sc0 SpecId 0
               OpDecorate %sc1 SpecId 1
               OpDecorate %sc2 SpecId 2
               OpDecorate %sc64 SpecId 5
    )" + extraDecorations + R"(
       %void = OpTypeVoid
         %fn = OpTypeFunction %void
       %uint = OpTypeInt 32 0
        %int = OpTypeInt 32 1
      %ulong = OpTypeInt 64 0
      %float = OpTypeFloat 32
       %bool = OpTypeBool
     %outptr = OpTypePointer Output %float
        %out = OpVariable %outptr Output
         %c0 = OpConstant %uint 0
         %c1 = OpConstant %uint 1
         %c2 = OpConstant %uint 2
         %f0 = OpConstant %float 0
         %f1 = OpConstant %float 1
         %f2 = OpConstant %float 2
        %sc0 = OpSpecConstant %uint 0
        %sc1 = OpSpecConstant %uint 0
        %sc2 = OpSpecConstant %uint 0
       %sc64 = OpSpecConstant %ulong 0
    )" + extraTypes + R"(
       %main = OpFunction %void None %fn
      %entry = OpLabel
    )" + body + R"(
               OpFunctionEnd
    )";
}

// An if-else on `condition` (an id computed in the entry block by `conditionCode`) whose merge
// block picks the branch's value with a phi.
std::string ifElseBody(const std::string &conditionCode) {
    // `conditionCode` must define a bool named %cond, because the branch refers to it by that
    // name. A true condition yields %f1 by way of %then and a false one %f2 by way of %else, so
    // the value left in the phi tells which side was kept.
    return conditionCode + R"(
               OpSelectionMerge %merge None
               OpBranchConditional %cond %then %else
       %then = OpLabel
               OpBranch %merge
       %else = OpLabel
               OpBranch %merge
      %merge = OpLabel
          %v = OpPhi %float %f1 %then %f2 %else
               OpStore %out %v
               OpReturn
    )";
}

// Outcome of one run. `message` is whatever reached stderr, on success too, and `text` stays empty
// on failure.
struct Specialized {
    bool success = false;
    std::string message;
    std::vector<uint8_t> bytes;
    std::string text;
};

// Parses with a fresh specialiser on each call, so no state carries over between runs that a test
// compares.
Specialized specialize(const std::vector<uint32_t> &words, const std::vector<SpecConstant> &constants, bool optimize) {
    SpirvSpecializer specializer;
    // The capture starts before parsing so that messages from both steps end up in `message`.
    // GoogleTest allows one stderr capture at a time, so nothing may return before the capture is
    // read back below.
    testing::internal::CaptureStderr();
    const bool parsed = specializer.parse(words.data(), words.size() * 4);
    Specialized result;
    // A failed parse short-circuits the specialisation, so `success` means that both steps worked.
    result.success = parsed && specializer.specialize(constants.data(), static_cast<uint32_t>(constants.size()), result.bytes, optimize);
    result.message = testing::internal::GetCapturedStderr();
    // Only a successful run is disassembled; after a failure the bytes need not form a module.
    if (result.success) {
        result.text = spirv_tools::disassemble(result.bytes.data(), result.bytes.size());
    }
    return result;
}

// The tests rely on whole opcodes being matched: one of them expects two OpFunction lines in a
// module that also holds OpFunctionCall and OpFunctionEnd.
size_t count(const std::string &text, const std::string &opcode) { return spirv_tools::linesWith(text, opcode).size(); }

// The length is compared first because the sizes are unsigned: with a text shorter than `end`, the
// subtraction would wrap to a huge position.
bool endsWith(const std::string &text, const std::string &end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

} // namespace

TEST(SpirvSpecialize, FoldedConditionBecomesBranchAndDropsTheOtherSide) {
    const auto words = spirv_tools::assemble(fragmentModule("", ifElseBody("%cond = OpIEqual %bool %sc0 %c1")));
    struct Case {
        uint32_t value;
        const char *keptValue;
    };
    // With %sc0 = 1 the comparison with %c1 is true and the phi must keep %f1 from %then; with 0
    // it must keep %f2 from %else.
    for (const Case &c : {Case{1, "%float 1"}, Case{0, "%float 2"}}) {
        const Specialized out = specialize(words, {{0, {c.value}}}, true);
        ASSERT_TRUE(out.success) << out.message;
        EXPECT_EQ(spirv_tools::validate(out.bytes), "") << out.text;
        EXPECT_EQ(count(out.text, "OpBranchConditional"), 0u) << out.text;
        // OpSelectionMerge has to go together with the conditional branch, since it may only stand
        // directly before a conditional branch or a switch.
        EXPECT_EQ(count(out.text, "OpSelectionMerge"), 0u);
        EXPECT_EQ(count(out.text, "OpLabel"), 3u) << out.text; // entry, taken side, merge
        // The phi stays even with a single predecessor left, but its pair for the removed block
        // must go: SPIR-V wants exactly one pair per predecessor.
        EXPECT_EQ(count(out.text, "OpPhi"), 1u);
        EXPECT_TRUE(endsWith(spirv_tools::phiValueDefinition(out.text), c.keptValue)) << out.text;
        EXPECT_EQ(count(out.text, "OpIEqual"), 0u) << "the folded comparison has no use left";
        // Names and source information are dropped when optimising, which is why the kept value is
        // recognised by its literal and not by an id such as %f1.
        EXPECT_EQ(count(out.text, "OpName"), 0u);
        EXPECT_EQ(count(out.text, "OpSource"), 0u);
        // The patched constant lost its SpecId.
        EXPECT_EQ(out.text.find("SpecId 0"), std::string::npos);
    }
}

TEST(SpirvSpecialize, BranchWithEqualTargetsKeepsItsBlock) {
    const auto words = spirv_tools::assemble(fragmentModule("", R"(
        %cond = OpIEqual %bool %sc0 %c1
        OpSelectionMerge %merge None
        OpBranchConditional %cond %then %then
        %then = OpLabel
        OpBranch %merge
        %merge = OpLabel
        OpStore %out %f1
        OpReturn
    )"));
    // Both targets are %then, so the side not taken is also the side taken. Removing the untaken
    // target without comparing the two would delete a block that is still needed.
    const Specialized out = specialize(words, {{0, {1}}}, true);
    ASSERT_TRUE(out.success) << out.message;
    EXPECT_EQ(spirv_tools::validate(out.bytes), "") << out.text;
    // The blocks are entry, %then and %merge, and the two plain branches are entry to %then and
    // %then to %merge.
    EXPECT_EQ(count(out.text, "OpLabel"), 3u) << out.text;
    EXPECT_EQ(count(out.text, "OpBranch"), 2u);
}

TEST(SpirvSpecialize, SwitchFoldsToItsChosenLabel) {
    // The selector is %sc0 & 2, so it can only be 0 or 2 and %default is never chosen here. The
    // mask also makes the switch depend on a folded expression instead of on the constant
    // directly.
    const std::string body = R"(
        %sel = OpBitwiseAnd %uint %sc0 %c2
        OpSelectionMerge %merge None
        OpSwitch %sel %default 0 %case0 2 %case2
        %case0 = OpLabel
        OpBranch %merge
        %case2 = OpLabel
        OpBranch %merge
        %default = OpLabel
        OpBranch %merge
        %merge = OpLabel
        %v = OpPhi %float %f0 %case0 %f2 %case2 %f1 %default
        OpStore %out %v
        OpReturn
    )";
    const auto words = spirv_tools::assemble(fragmentModule("", body));
    struct Case {
        uint32_t value;
        const char *keptValue;
    };
    // The value 3 gives 3 & 2 = 2 and so picks %case2, just as 2 does.
    for (const Case &c : {Case{2, "%float 2"}, Case{0, "%float 0"}, Case{1, "%float 0"} /* 1 & 2 = 0 */, Case{3, "%float 2"}}) {
        const Specialized out = specialize(words, {{0, {c.value}}}, true);
        ASSERT_TRUE(out.success) << out.message;
        EXPECT_EQ(spirv_tools::validate(out.bytes), "") << out.text;
        const auto switches = spirv_tools::linesWith(out.text, "OpSwitch");
        // Unlike a folded conditional branch, a folded switch stays an OpSwitch, so exactly one is
        // still expected.
        ASSERT_EQ(switches.size(), 1u) << out.text;
        // What remains is the entry block, the chosen case and the merge block.
        EXPECT_EQ(count(out.text, "OpLabel"), 3u) << out.text;
        EXPECT_EQ(count(out.text, "OpPhi"), 1u);
        EXPECT_TRUE(endsWith(spirv_tools::phiValueDefinition(out.text), c.keptValue)) << out.text;
    }
    // A selector that matches no case keeps only the default.
    const auto unmatched = spirv_tools::assemble(fragmentModule("", R"(
        OpSelectionMerge %merge None
        OpSwitch %sc0 %default 5 %case5
        %case5 = OpLabel
        OpBranch %merge
        %default = OpLabel
        OpBranch %merge
        %merge = OpLabel
        OpReturn
    )"));
    // Here %sc0 is 7 while the only case is 5, so control must go to %default.
    const Specialized out = specialize(unmatched, {{0, {7}}}, true);
    ASSERT_TRUE(out.success) << out.message;
    EXPECT_EQ(spirv_tools::validate(out.bytes), "") << out.text;
    const auto switches = spirv_tools::linesWith(out.text, "OpSwitch");
    ASSERT_EQ(switches.size(), 1u);
    // The folded switch gets the constant 0 as its selector, directly followed by its default
    // label, and not the value 7 it was specialised with.
    EXPECT_NE(switches[0].find("OpSwitch %uint_0 %"), std::string::npos) << switches[0];
    // Entry, %default and %merge remain. This count is what shows that %case5 is gone, as the
    // search above looks only at the start of the switch.
    EXPECT_EQ(count(out.text, "OpLabel"), 3u) << out.text;
}

// Leaving a condition alone is not an error: each case must still succeed, give a valid module and
// keep its one conditional branch.
TEST(SpirvSpecialize, ConditionsThatDoNotFoldKeepTheirBranch) {
    struct Case {
        const char *name;
        std::string condition;
        std::vector<SpecConstant> constants;
    };
    // The float comparison has constant operands and still has to stay. The select has a known
    // condition, but it picks a value loaded at run time. In the last case only %sc0 is given, so
    // %sc1 is still open to later specialisation and its default of 0 must not be used for
    // folding.
    const Case cases[] = {
        {"float comparison", "%cond = OpFOrdLessThan %bool %f0 %f1", {}},
        {"select of a variable object", R"(
            %ld = OpLoad %float %out
            %bits = OpBitcast %uint %ld
            %s = OpSelect %uint %true %bits %c1
            %cond = OpIEqual %bool %s %c1)", {{0, {1}}}},
        {"unsigned division by zero", R"(
            %q = OpUDiv %uint %c1 %sc0
            %cond = OpIEqual %bool %q %c1)", {{0, {0}}}},
        {"signed division overflow", R"(
            %q = OpSDiv %int %min %minus1
            %cond = OpIEqual %bool %q %min)", {}},
        {"signed division by zero", R"(
            %q = OpSDiv %int %min %izero
            %cond = OpIEqual %bool %q %min)", {}},
        {"unspecialised constant", "%cond = OpIEqual %bool %sc1 %c1", {{0, {1}}}},
    };
    // These are module-level declarations shared by all cases. Dividing %min by %minus1 would give
    // 2147483648, one more than a signed 32-bit integer can hold, so that quotient has no defined
    // value to fold to.
    const std::string extraTypes = R"(
        %true = OpConstantTrue %bool
        %min = OpConstant %int -2147483648
        %minus1 = OpConstant %int -1
        %izero = OpConstant %int 0
    )";
    for (const Case &c : cases) {
        const auto words = spirv_tools::assemble(fragmentModule(extraTypes, ifElseBody(c.condition)));
        const Specialized out = specialize(words, c.constants, true);
        ASSERT_TRUE(out.success) << c.name << ": " << out.message;
        EXPECT_EQ(spirv_tools::validate(out.bytes), "") << c.name << out.text;
        EXPECT_EQ(count(out.text, "OpBranchConditional"), 1u) << c.name;
    }
}

TEST(SpirvSpecialize, IntegerExpressionsFoldAsDocumented) {
    // Each condition is true for the given constants: the then-side value survives.
    struct Case {
        // Must define %cond, possibly through intermediate ids, because it is pasted in ahead of
        // the branch in `ifElseBody`.
        std::string condition;
        std::vector<SpecConstant> constants;
    };
    // Worked values: 0 - 1 wraps to 0xFFFFFFFF. 0xFFFFFFFB is -5, and -5 / 2 truncates towards
    // zero to -2, which is 0xFFFFFFFE; an unsigned division would give 0x7FFFFFFD. 0x80000000 is
    // below 0 when signed but above it when unsigned. A shift by 33 uses only the low five bits,
    // 33 & 31 = 1, so 1 becomes 2. Shifting 0x80000000 right by one arithmetically copies the sign
    // bit and gives 0xC0000000. For the bitwise row, 1 ^ 2 = 3, and its complement is 0xFFFFFFFC.
    const Case cases[] = {
        {"%x = OpIAdd %uint %sc0 %c1\n%cond = OpIEqual %bool %x %c2", {{0, {1}}}},
        {"%x = OpISub %uint %c0 %sc0\n%cond = OpIEqual %bool %x %sc1", {{0, {1}}, {1, {0xFFFFFFFF}}}},
        {"%x = OpIMul %uint %sc0 %sc1\n%cond = OpUGreaterThan %bool %x %c2", {{0, {3}}, {1, {3}}}},
        {"%x = OpUDiv %uint %sc0 %c2\n%cond = OpIEqual %bool %x %c2", {{0, {5}}}},
        {"%a = OpBitcast %int %sc0\n%b = OpBitcast %int %c2\n%x = OpSDiv %int %a %b\n%y = OpBitcast %uint %x\n%cond = OpIEqual %bool %y %sc1",
         {{0, {0xFFFFFFFB}}, {1, {0xFFFFFFFE}}}},
        {"%a = OpBitcast %int %sc0\n%b = OpBitcast %int %c0\n%cond = OpSLessThan %bool %a %b", {{0, {0x80000000}}}},
        {"%cond = OpULessThan %bool %c0 %sc0", {{0, {0x80000000}}}},
        {"%x = OpShiftLeftLogical %uint %sc0 %sc1\n%cond = OpIEqual %bool %x %c2", {{0, {1}}, {1, {33}}}},
        {"%a = OpBitcast %int %sc0\n%x = OpShiftRightArithmetic %int %a %c1\n%y = OpBitcast %uint %x\n%cond = OpIEqual %bool %y %sc1",
         {{0, {0x80000000}}, {1, {0xC0000000}}}},
        {"%x = OpShiftRightLogical %uint %sc0 %c1\n%cond = OpIEqual %bool %x %c1", {{0, {3}}}},
        {"%x = OpBitwiseXor %uint %sc0 %sc1\n%y = OpBitwiseOr %uint %x %c0\n%z = OpNot %uint %y\n%cond = OpIEqual %bool %z %sc2",
         {{0, {1}}, {1, {2}}, {2, {0xFFFFFFFC}}}},
        {"%p = OpIEqual %bool %sc0 %c1\n%q = OpINotEqual %bool %sc1 %c1\n%r = OpLogicalAnd %bool %p %q\n%s = OpLogicalNot %bool %r\n%cond = OpLogicalEqual %bool %s %false",
         {{0, {1}}, {1, {0}}}},
        {"%p = OpIEqual %bool %sc0 %c1\n%q = OpLogicalOr %bool %p %false\n%cond = OpLogicalNotEqual %bool %q %false", {{0, {1}}}},
        {"%p = OpIEqual %bool %sc0 %c1\n%x = OpSelect %uint %p %c2 %c0\n%cond = OpIEqual %bool %x %c2", {{0, {1}}}},
        {"%cond = OpUGreaterThanEqual %bool %sc0 %sc0", {{0, {4}}}},
    };
    // Used by the logical rows. In the longer one %sc0 = 1 makes %p true and %sc1 = 0 makes %q
    // true, so %r is true, %s is false, and comparing %s with %false gives true.
    const std::string extraTypes = "%false = OpConstantFalse %bool\n";
    for (const Case &c : cases) {
        const auto words = spirv_tools::assemble(fragmentModule(extraTypes, ifElseBody(c.condition)));
        const Specialized out = specialize(words, c.constants, true);
        ASSERT_TRUE(out.success) << c.condition << ": " << out.message;
        EXPECT_EQ(spirv_tools::validate(out.bytes), "") << c.condition << out.text;
        EXPECT_EQ(count(out.text, "OpBranchConditional"), 0u) << c.condition << out.text;
        // A missing conditional branch proves only that something was folded. The phi value
        // catches a wrong result, which would have kept %float 2 from the else side.
        EXPECT_TRUE(endsWith(spirv_tools::phiValueDefinition(out.text), "%float 1")) << c.condition << out.text;
    }
}

TEST(SpirvSpecialize, PatchingFailuresAreReported) {
    // A lone OpReturn is the smallest valid body; these cases are about patching, not about
    // branches.
    const auto words = spirv_tools::assemble(fragmentModule("", "OpReturn"));
    struct Case {
        std::vector<SpecConstant> constants;
        const char *message;
    };
    // In the first case SpecId 0 is given twice. The first patch turns its OpSpecConstant into
    // OpConstant, which is opcode 43, so the second finds nothing it may patch. SpecId 5 is 64
    // bits wide and needs two words but gets one, while SpecId 1 is 32 bits wide and gets two.
    const Case cases[] = {
        {{{0, {1}}, {0, {2}}}, "Optimization error. Can't patch opCode 43.\n"},
        {{{5, {1}}}, "Optimization error. Value count for specialization constant 5 differs from the expected size.\n"},
        {{{1, {1, 2}}}, "Optimization error. Value count for specialization constant 1 differs from the expected size.\n"},
    };
    for (const Case &c : cases) {
        const Specialized out = specialize(words, c.constants, true);
        EXPECT_FALSE(out.success);
        // The whole captured text is compared, trailing newline included, so any additional output
        // on stderr fails the test as well.
        EXPECT_EQ(out.message, c.message);
    }
    // The counterpart to the second failure: a 64-bit constant takes two words, the low one first,
    // so {1, 0} is the value 1.
    const Specialized wide = specialize(words, {{5, {1, 0}}}, true);
    EXPECT_TRUE(wide.success) << wide.message;
    EXPECT_EQ(spirv_tools::validate(wide.bytes), "");
}

// The module declares SpecIds 0, 1, 2 and 5. Id 3 lies in the gap between them and 1000 far above
// the highest, so both kinds of unknown id are tried.
TEST(SpirvSpecialize, UnknownSpecIdChangesNothing) {
    const auto words = spirv_tools::assemble(fragmentModule("", ifElseBody("%cond = OpIEqual %bool %sc0 %c1")));
    for (bool optimize : {false, true}) {
        const Specialized plain = specialize(words, {{0, {1}}}, optimize);
        const Specialized extra = specialize(words, {{0, {1}}, {3, {9}}, {1000, {2}}}, optimize);
        ASSERT_TRUE(plain.success && extra.success) << extra.message;
        // Whole modules are compared byte for byte, so an unknown id may not even leave a trace in
        // the id bound or the order of instructions.
        EXPECT_EQ(plain.bytes, extra.bytes);
    }
}

TEST(SpirvSpecialize, WithoutOptimizationOnlyConstantsChange) {
    const auto words = spirv_tools::assemble(fragmentModule("", ifElseBody("%cond = OpIEqual %bool %sc0 %c1")));
    const Specialized out = specialize(words, {{0, {1}}}, false);
    ASSERT_TRUE(out.success) << out.message;
    EXPECT_EQ(spirv_tools::validate(out.bytes), "");
    const std::vector<uint32_t> result = spirv_tools::toWords(out.bytes);
    // One OpDecorate (3 words... 4 with the SpecId literal) fewer, the constant now OpConstant.
    ASSERT_EQ(result.size(), words.size() - 4);
    EXPECT_EQ(count(out.text, "OpBranchConditional"), 1u);
    // The names of %main and %out survive, in contrast to the optimised runs, which strip them.
    EXPECT_EQ(count(out.text, "OpName"), 2u);
    EXPECT_EQ(count(out.text, "OpSource"), 1u);
    // Of the four specialisation constants only %sc0 was given a value; %sc1, %sc2 and %sc64 stay
    // specialisable.
    EXPECT_EQ(count(out.text, "OpSpecConstant"), 3u);
    const auto constants = spirv_tools::linesWith(out.text, "OpConstant");
    // Six plain constants, %c0 to %c2 and %f0 to %f2, plus the patched %sc0.
    EXPECT_EQ(constants.size(), 7u);
}

TEST(SpirvSpecialize, ModuleWithoutInstructionsYieldsItsHeader) {
    // A SPIR-V header is five words, hence the 20 bytes passed to the parser: magic number,
    // version 1.0, generator, id bound and schema.
    const std::vector<uint32_t> header = {0x07230203u, 0x10000u, 0, 4, 0};
    SpirvSpecializer specializer;
    ASSERT_TRUE(specializer.parse(header.data(), 20));
    // The buffer starts with stale bytes to show that the output is replaced and not appended to;
    // otherwise the result would be 23 bytes long.
    std::vector<uint8_t> output(3, 0xAB);
    // A null pointer is acceptable here because the count is zero.
    ASSERT_TRUE(specializer.specialize(nullptr, 0, output, true));
    EXPECT_EQ(spirv_tools::toWords(output), header);
}

TEST(SpirvSpecialize, CallsAndOtherSideEffectsSurviveTheLossOfTheirUses) {
    // The call's result is used only in the removed block; the call itself must stay, and so
    // must the function it calls.
    const std::string module = R"(
               OpCapability Shader
               OpMemoryModel Logical GLSL450
               OpEntryPoint Fragment %main "main" %out
               OpExecutionMode %main OriginUpperLeft
               OpDecorate %out Location 0
               OpDecorate %sc0 SpecId 0
       %void = OpTypeVoid
         %fn = OpTypeFunction %void
       %uint = OpTypeInt 32 0
      %float = OpTypeFloat 32
       %bool = OpTypeBool
      %ffn = OpTypeFunction %float
     %outptr = OpTypePointer Output %float
        %out = OpVariable %outptr Output
         %c1 = OpConstant %uint 1
         %f1 = OpConstant %float 1
        %sc0 = OpSpecConstant %uint 0
     %effect = OpFunction %float None %ffn
     %elabel = OpLabel
               OpStore %out %f1
               OpReturnValue %f1
               OpFunctionEnd
       %main = OpFunction %void None %fn
      %entry = OpLabel
       %call = OpFunctionCall %float %effect
       %cond = OpIEqual %bool %sc0 %c1
               OpSelectionMerge %merge None
               OpBranchConditional %cond %then %merge
       %then = OpLabel
               OpStore %out %call
               OpBranch %merge
      %merge = OpLabel
               OpReturn
               OpFunctionEnd
    )";
    const auto words = spirv_tools::assemble(module);
    // %sc0 = 0 makes the condition false, so entry goes straight to %merge and %then disappears
    // along with the only use of %call.
    const Specialized out = specialize(words, {{0, {0}}}, true);
    ASSERT_TRUE(out.success) << out.message;
    EXPECT_EQ(spirv_tools::validate(out.bytes), "") << out.text;
    EXPECT_EQ(count(out.text, "OpFunctionCall"), 1u) << out.text;
    EXPECT_EQ(count(out.text, "OpFunction"), 2u);
    // The store that remains is the one inside %effect. It is the side effect that would be lost
    // if the unused call were dropped.
    EXPECT_EQ(count(out.text, "OpStore"), 1u) << "the then-block's store goes with its block";
}

TEST(SpirvSpecialize, MergeIsRecognisedFromTheInstructionNotFromARawWord) {
    // The break out of this loop has no selection merge, and the word three before it (the
    // comparison's result id, 247) holds the selection-merge opcode number.
    const std::string module = R"(
               OpCapability Shader
               OpMemoryModel Logical GLSL450
               OpEntryPoint Fragment %main "main" %out
               OpExecutionMode %main OriginUpperLeft
               OpDecorate %out Location 0
               OpDecorate %sc0 SpecId 0
       %void = OpTypeVoid
         %fn = OpTypeFunction %void
       %uint = OpTypeInt 32 0
      %float = OpTypeFloat 32
       %bool = OpTypeBool
     %outptr = OpTypePointer Output %float
        %out = OpVariable %outptr Output
         %c1 = OpConstant %uint 1
         %f1 = OpConstant %float 1
        %sc0 = OpSpecConstant %uint 0
       %main = OpFunction %void None %fn
      %entry = OpLabel
               OpBranch %head
       %head = OpLabel
               OpLoopMerge %exit %continue None
               OpBranch %body
       %body = OpLabel
               OpStore %out %f1
        %247 = OpIEqual %bool %sc0 %c1
               OpBranchConditional %247 %exit %continue
   %continue = OpLabel
               OpBranch %head
       %exit = OpLabel
               OpReturn
               OpFunctionEnd
    )";
    // OpSelectionMerge is three words long, so looking back three words from a branch would land
    // on its first word. Here that position holds the result id of the five-word OpIEqual. The
    // test works only if the assembler keeps %247 as the numeric id 247.
    const auto words = spirv_tools::assemble(module);
    // Checking the input first means that a later validation failure can be put down to the
    // specialiser.
    ASSERT_EQ(spirv_tools::validate(words), "");
    // With 0 the branch goes to %continue and %exit can no longer be reached; with 1 it goes to
    // %exit and %continue is cut off.
    for (uint32_t value : {0u, 1u}) {
        const Specialized out = specialize(words, {{0, {value}}}, true);
        ASSERT_TRUE(out.success) << out.message;
        EXPECT_EQ(spirv_tools::validate(out.bytes), "") << out.text;
        EXPECT_EQ(count(out.text, "OpBranchConditional"), 0u) << out.text;
        EXPECT_EQ(count(out.text, "OpStore"), 1u) << out.text;
        // OpLoopMerge names both %exit and %continue, so both blocks must still exist even when
        // control cannot reach one of them.
        EXPECT_EQ(count(out.text, "OpLoopMerge"), 1u) << out.text;
    }
}

TEST(SpirvSpecialize, NestedDeadBlocksGoWithTheirParent) {
    const auto words = spirv_tools::assemble(fragmentModule("", R"(
        %cond = OpIEqual %bool %sc0 %c1
        %inner = OpIEqual %bool %sc1 %c1
        OpSelectionMerge %merge None
        OpBranchConditional %cond %then %merge
        %then = OpLabel
        OpSelectionMerge %imerge None
        OpBranchConditional %inner %ithen %imerge
        %ithen = OpLabel
        OpStore %out %f2
        OpBranch %imerge
        %imerge = OpLabel
        OpStore %out %f1
        OpBranch %merge
        %merge = OpLabel
        OpReturn
    )"));
    // Only %sc0 is specialised, so %inner never folds. Its branch has to vanish because %then is
    // removed, not because its own condition became known.
    const Specialized out = specialize(words, {{0, {0}}}, true);
    ASSERT_TRUE(out.success) << out.message;
    EXPECT_EQ(spirv_tools::validate(out.bytes), "") << out.text;
    // Just entry and %merge remain: %ithen and %imerge were reachable only through %then, so they
    // must go too, although no folded branch names them.
    EXPECT_EQ(count(out.text, "OpLabel"), 2u) << out.text;
    EXPECT_EQ(count(out.text, "OpStore"), 0u);
    EXPECT_EQ(count(out.text, "OpIEqual"), 0u) << "the inner condition lost its only use";
}

TEST(SpirvSpecialize, LoopHeaderConditionFoldsIntoAValidLoop) {
    // The header carries both the loop merge and the condition, so folding must replace the branch
    // while keeping the merge instruction in front of it.
    const auto words = spirv_tools::assemble(fragmentModule("", R"(
               OpBranch %head
       %head = OpLabel
       %cond = OpIEqual %bool %sc0 %c1
               OpLoopMerge %exit %continue None
               OpBranchConditional %cond %body %exit
       %body = OpLabel
               OpStore %out %f1
               OpBranch %continue
   %continue = OpLabel
               OpBranch %head
       %exit = OpLabel
               OpReturn
    )"));
    ASSERT_EQ(spirv_tools::validate(words), "");
    struct Case {
        uint32_t value;
        size_t stores;
    };
    // With 0 the header jumps to %exit and %body goes with its store. With 1 the header enters
    // %body, the store stays, and %exit is kept only because the loop merge names it.
    for (const Case &c : {Case{0, 0}, Case{1, 1}}) {
        const Specialized out = specialize(words, {{0, {c.value}}}, true);
        ASSERT_TRUE(out.success) << out.message;
        EXPECT_EQ(spirv_tools::validate(out.bytes), "") << out.text;
        EXPECT_EQ(count(out.text, "OpBranchConditional"), 0u) << out.text;
        // Unlike a selection merge, the loop merge must outlive the conditional branch: %continue
        // still jumps back to the header, and SPIR-V requires the target of such a back edge to
        // declare its loop.
        EXPECT_EQ(count(out.text, "OpLoopMerge"), 1u);
        EXPECT_EQ(count(out.text, "OpStore"), c.stores) << out.text;
    }
}

TEST(SpirvSpecialize, UnusedResultsWithSideEffectsStay) {
    // Each instruction's only use is in the removed block; a volatile load and a Modf that
    // writes through its pointer must stay, a plain load and a pure extended instruction go.
    struct Case {
        const char *name;
        std::string code;
        const char *opcode;
        // Expected number of `opcode` lines after specialisation: 1 if the instruction has to stay
        // although its result is unused, 0 if it may go.
        size_t kept;
    };
    // The two loads differ only in the Volatile operand, so the decision cannot rest on the opcode
    // alone. The same holds for the extended instructions: Modf stores the whole part through
    // %var, while Sqrt only returns a value.
    const Case cases[] = {
        {"volatile load", "%x = OpLoad %float %var Volatile", "OpLoad", 1},
        {"plain load", "%x = OpLoad %float %var", "OpLoad", 0},
        {"modf", "%x = OpExtInst %float %glsl Modf %f1 %var", "OpExtInst", 1},
        {"sqrt", "%x = OpExtInst %float %glsl Sqrt %f1", "OpExtInst", 0},
    };
    for (const Case &c : cases) {
        // The case's code sits between %var and the comparison, because variables must open a
        // function's first block and %x has to be defined before %then uses it.
        const std::string module = R"(
               OpCapability Shader
      %glsl = OpExtInstImport "GLSL.std.450"
               OpMemoryModel Logical GLSL450
               OpEntryPoint Fragment %main "main" %out
               OpExecutionMode %main OriginUpperLeft
               OpDecorate %out Location 0
               OpDecorate %sc0 SpecId 0
       %void = OpTypeVoid
         %fn = OpTypeFunction %void
       %uint = OpTypeInt 32 0
      %float = OpTypeFloat 32
       %bool = OpTypeBool
     %outptr = OpTypePointer Output %float
    %funcptr = OpTypePointer Function %float
        %out = OpVariable %outptr Output
         %c1 = OpConstant %uint 1
         %f1 = OpConstant %float 1
        %sc0 = OpSpecConstant %uint 0
       %main = OpFunction %void None %fn
      %entry = OpLabel
        %var = OpVariable %funcptr Function
               )" + c.code + R"(
       %cond = OpIEqual %bool %sc0 %c1
               OpSelectionMerge %merge None
               OpBranchConditional %cond %then %merge
       %then = OpLabel
               OpStore %out %x
               OpBranch %merge
      %merge = OpLabel
               OpReturn
               OpFunctionEnd
        )";
        const auto words = spirv_tools::assemble(module);
        ASSERT_EQ(spirv_tools::validate(words), "") << c.name;
        // With %sc0 = 0 the branch skips %then, which removes the store that was the only use of
        // %x.
        const Specialized out = specialize(words, {{0, {0}}}, true);
        ASSERT_TRUE(out.success) << c.name << ": " << out.message;
        EXPECT_EQ(spirv_tools::validate(out.bytes), "") << c.name << out.text;
        // The module has no other load or extended instruction, so the count refers to the case's
        // own line. Matching whole opcodes keeps OpExtInstImport from being counted as OpExtInst.
        EXPECT_EQ(count(out.text, c.opcode), c.kept) << c.name << out.text;
    }
}

} // namespace spirv_specialize_test
