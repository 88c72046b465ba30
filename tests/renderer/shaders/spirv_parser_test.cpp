// Tests of the SPIR-V parser: header checks, malformed instructions, the graph and its order.
#include "shaders/spirv_specializer.hpp"
#include "spirv_tools.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace spirv_parser_test {
using Tessera::SpirvSpecializer;

namespace {

// Feeds the parser modules and checks its return value, what it prints to stderr and the graph
// arrays it exposes. Broken input is written out word by word with op, since an assembler would
// not produce it; well-formed input is SPIR-V text that fragmentModule wraps in a small shader and
// spirv_tools assembles. Both kinds go through parseWords, which pairs the result with the
// captured message. The graph test uses instructionOf to turn an opcode into an index into the
// parser's arrays.
constexpr uint32_t Magic = 0x07230203u;

struct ParseOutcome {
    bool success;
    std::string message;
};

// Takes the byte count apart from the vector, so that a test can claim sizes that are not a
// multiple of 4. The result is stored before the capture is read, because the text is complete
// only once parse has returned. Every capture must be ended before the next one starts, as Google
// Test allows one at a time.
ParseOutcome parseWords(SpirvSpecializer &parser, const std::vector<uint32_t> &words, size_t byteSize) {
    testing::internal::CaptureStderr();
    const bool success = parser.parse(words.data(), byteSize);
    return {success, testing::internal::GetCapturedStderr()};
}

ParseOutcome parseWords(SpirvSpecializer &parser, const std::vector<uint32_t> &words) { return parseWords(parser, words, words.size() * 4); }

// Builds the first word of an instruction: word count in the upper 16 bits, opcode in the lower
// 16. op(17, 2) gives 0x00020011. The count includes this word itself.
uint32_t op(uint32_t opcode, uint32_t wordCount) { return (wordCount << 16) | opcode; }

// A fragment shader frame; `types` goes after the common types, `body` inside the function's first block.
std::string fragmentModule(const std::string &types, const std::string &body) {
    // The added types can refer to %uint, %float, %bool and %out. The body begins in block %entry
    // and has to end its last block itself, for example with OpReturn, because OpFunctionEnd
    // follows straight after it.
    return R"(
               OpCapability Shader
               OpMemoryModel Logical GLSL450
               OpEntryPoint Fragment %main "main" %out
               OpExecutionMode %main OriginUpperLeft
               OpDecorate %out Location 0
       %void = OpTypeVoid
         %fn = OpTypeFunction %void
       %uint = OpTypeInt 32 0
      %float = OpTypeFloat 32
       %bool = OpTypeBool
     %outptr = OpTypePointer Output %float
        %out = OpVariable %outptr Output
    )" + types + R"(
       %main = OpFunction %void None %fn
      %entry = OpLabel
    )" + body + R"(
               OpFunctionEnd
    )";
}

// Finds an instruction by opcode, counting occurrences from 0 in module order, and returns its
// index in parser.instructions, not its word offset. The words must be the ones that were parsed.
uint32_t instructionOf(const SpirvSpecializer &parser, const std::vector<uint32_t> &words, uint32_t opcode, uint32_t occurrence = 0) {
    for (uint32_t i = 0; i < parser.instructions.size(); i++) {
        // The && lowers the counter only on a matching opcode. With occurrence 2 the first two
        // matches take it to 1 and then 0, and the third returns.
        if ((words[parser.instructions[i].wordIndex] & 0xFFFF) == opcode && occurrence-- == 0) {
            return i;
        }
    }
    return SpirvSpecializer::None;
}

} // namespace

TEST(SpirvParser, HeaderSizesAndVersionsAreCheckedAsDocumented) {
    struct Case {
        size_t bytes;
        uint32_t version;
        uint32_t magic;
        bool success;
        const char *message;
    };
    // Probes both sides of each limit. 19 bytes are one short of the five-word header, while 23
    // still hold five whole words and the odd tail is ignored. Version 0x10600 is the last one
    // accepted, and the wrong magic number is the right one with its bytes reversed.
    const Case cases[] = {
        {19, 0x10000, Magic, false, "Not enough words in SPIR-V.\n"},
        {20, 0x10000, Magic, true, ""},
        {23, 0x10000, Magic, true, ""},
        {20, 0x10600, Magic, true, ""},
        {20, 0x10601, Magic, false, "SPIR-V Version is too new for the library. Max version for the library is 0x10600.\n"},
        {20, 0x10000, 0x03022307, false, "Invalid SPIR-V Magic Number on header.\n"},
    };
    for (const Case &c : cases) {
        // Six words are supplied, so even the 23-byte case stays inside the vector.
        std::vector<uint32_t> words = {c.magic, c.version, 0, 10, 0, 0};
        SpirvSpecializer parser;
        const ParseOutcome outcome = parseWords(parser, words, c.bytes);
        EXPECT_EQ(outcome.success, c.success) << c.bytes << " bytes, version " << c.version;
        EXPECT_EQ(outcome.message, c.message);
        if (c.success) {
            EXPECT_TRUE(parser.instructions.empty());
            // The integer division drops a partial word: 20 / 4 and 23 / 4 both give 5.
            EXPECT_EQ(parser.spirvWordCount, c.bytes / 4);
        }
    }
}

TEST(SpirvParser, MalformedInstructionsAreRejectedWithAMessage) {
    struct Case {
        const char *name;
        std::vector<uint32_t> words;
        const char *message;
    };
    // The header fills words 0 to 4, so the first instruction is at word 5, as the messages say.
    // In the second case OpTypeInt starts at word 7 and claims four words, up to word 10, but the
    // last one is word 9. An id must be below the bound, so id 3 with bound 3 is refused.
    const Case cases[] = {
        {"word count 0", {Magic, 0x10000, 0, 10, 0, op(17, 2), 1, 0x00000000u, op(17, 2), 1}, "has a word count of 0"},
        {"runs past the end", {Magic, 0x10000, 0, 10, 0, op(17, 2), 1, op(21, 4), 2, 32}, "runs past the end of the module"},
        {"huge word count", {Magic, 0x10000, 0, 10, 0, op(17, 0xFFFF)}, "runs past the end of the module"},
        {"result id beyond bound", {Magic, 0x10000, 0, 3, 0, op(19, 2), 3}, "SPIR-V Parsing error. Invalid Result ID: 3.\n"},
        {"id bound beyond the limit", {Magic, 0x10000, 0, 0xFFFFFFFFu, 0}, "exceeds the library's limit of 4194303"},
        {"too short for its result", {Magic, 0x10000, 0, 10, 0, op(21, 1)}, "OpTypeInt at word 5 has too few words"},
        {"branch without target", {Magic, 0x10000, 0, 10, 0, op(249, 1)}, "OpBranch at word 5 has too few words"},
        {"unknown opcode", {Magic, 0x10000, 0, 10, 0, op(0x7FFF, 1)}, "Unknown is not supported yet.\n"},
    };
    for (const Case &c : cases) {
        SpirvSpecializer parser;
        const ParseOutcome outcome = parseWords(parser, c.words);
        EXPECT_FALSE(outcome.success) << c.name;
        // Looks for a part of the text, since some of the expected strings are only fragments of
        // the full message.
        EXPECT_NE(outcome.message.find(c.message), std::string::npos) << c.name << ": " << outcome.message;
    }
}

TEST(SpirvParser, UnsupportedOpcodesAreNamed) {
    const std::vector<uint32_t> words = spirv_tools::assemble(fragmentModule("%t = OpSpecConstantTrue %bool", "OpReturn"));
    SpirvSpecializer parser;
    const ParseOutcome outcome = parseWords(parser, words);
    EXPECT_FALSE(outcome.success);
    EXPECT_EQ(outcome.message, "OpSpecConstantTrue is not supported yet.\n");
}

TEST(SpirvParser, OpcodeTablesFollowTheGrammar) {
    EXPECT_STREQ(Tessera::opcodeName(0), "OpNop");
    EXPECT_STREQ(Tessera::opcodeName(245), "OpPhi");
    EXPECT_STREQ(Tessera::opcodeName(0xFFFF), "Unknown");
    // OpLabel, 248, has a result id but no result type; OpIAdd, 128, has a type as well; OpBranch,
    // 249, has no result at all.
    EXPECT_TRUE(Tessera::opcodeResultInfo(248).hasResult);
    EXPECT_FALSE(Tessera::opcodeResultInfo(248).hasResultType);
    EXPECT_TRUE(Tessera::opcodeResultInfo(128).hasResultType);
    EXPECT_FALSE(Tessera::opcodeResultInfo(249).hasResult);
    uint32_t supported = 0;
    // Opcodes are 16 bits wide, so the loop visits every possible one. The total is pinned, and
    // supporting one more opcode means raising it too.
    for (uint32_t opcode = 0; opcode < 0x10000; opcode++) {
        supported += Tessera::opcodeSupported(opcode) ? 1 : 0;
    }
    EXPECT_EQ(supported, 153u);
    EXPECT_FALSE(Tessera::opcodeSupported(48)); // OpSpecConstantTrue
    EXPECT_FALSE(Tessera::opcodeSupported(52)); // OpSpecConstantOp
}

TEST(SpirvParser, ForwardReferencesAreAccepted) {
    // The entry point names the function and the variable before they are defined.
    const std::vector<uint32_t> words = spirv_tools::assemble(fragmentModule("", "OpReturn"));
    SpirvSpecializer parser;
    const ParseOutcome outcome = parseWords(parser, words);
    EXPECT_TRUE(outcome.success) << outcome.message;
}

TEST(SpirvParser, GraphCountsBranchReferencesAndUses) {
    // The text inserted at the front puts the SpecId decoration before the frame's own Location
    // decoration, which makes it occurrence 0 of OpDecorate in the checks below.
    const std::vector<uint32_t> words = spirv_tools::assemble(fragmentModule(R"(
        %c1 = OpConstant %uint 1
        %f1 = OpConstant %float 1
        %sc = OpSpecConstant %uint 7
    )", R"(
        %cond = OpIEqual %bool %sc %c1
        OpSelectionMerge %merge None
        OpBranchConditional %cond %then %merge
        %then = OpLabel
        OpBranch %merge
        %merge = OpLabel
        %v = OpPhi %float %f1 %entry %f1 %then
        OpStore %out %v
        OpReturn
    )").insert(0, "OpDecorate %sc SpecId 3\n"));
    SpirvSpecializer parser;
    const ParseOutcome outcome = parseWords(parser, words);
    ASSERT_TRUE(outcome.success) << outcome.message;

    // The labels come in the order %entry, %then, %merge, so the merge block is occurrence 2 of
    // OpLabel.
    const uint32_t merge = instructionOf(parser, words, 248, 2);
    EXPECT_EQ(parser.instructionInDegrees[merge], 3u); // selection merge, conditional branch, branch
    const uint32_t constantOne = instructionOf(parser, words, 43, 0);
    EXPECT_EQ(parser.instructionOutDegrees[constantOne], 1u); // the comparison
    const uint32_t floatOne = instructionOf(parser, words, 43, 1);
    EXPECT_EQ(parser.instructionOutDegrees[floatOne], 2u); // both phi values
    // Holds a result id and not an instruction index: in OpConstant word 1 is the type and word 2
    // the result. The integer constant is chosen here, not the float one.
    EXPECT_EQ(parser.defaultSwitchOpConstantInt, words[parser.instructions[constantOne].wordIndex + 2]);
    // The table is indexed by SpecId. The single id 3 makes it four entries long, and the unused
    // slots, such as 0, hold None.
    ASSERT_EQ(parser.specializations.size(), 4u);
    EXPECT_EQ(parser.specializations[3].constantInstructionIndex, instructionOf(parser, words, 50));
    EXPECT_EQ(parser.specializations[3].decorationInstructionIndex, instructionOf(parser, words, 71, 0));
    EXPECT_EQ(parser.specializations[0].constantInstructionIndex, SpirvSpecializer::None);
    EXPECT_EQ(parser.phis.size(), 1u);
    EXPECT_EQ(parser.decorations.size(), 2u);

    // Every edge goes forward in the processing order; equal levels keep module order.
    std::vector<uint32_t> position(parser.instructions.size());
    for (uint32_t k = 0; k < parser.instructionOrder.size(); k++) {
        // Inverts the order, so that position[i] tells when instruction i is processed.
        position[parser.instructionOrder[k]] = k;
    }
    for (uint32_t i = 0; i < parser.instructions.size(); i++) {
        // The edges of an instruction form a linked list inside listNodes, starting at
        // adjacentListIndex and ending at None. The strict comparison also rules out an edge from
        // an instruction to itself.
        for (uint32_t node = parser.instructions[i].adjacentListIndex; node != SpirvSpecializer::None; node = parser.listNodes[node].nextListIndex) {
            EXPECT_LT(position[i], position[parser.listNodes[node].instructionIndex]);
        }
    }
    // Level 0 is every instruction without incoming edges, in module order.
    std::vector<uint32_t> roots;
    for (uint32_t i = 0; i < parser.instructions.size(); i++) {
        if (parser.instructionInDegrees[i] == 0) {
            roots.push_back(i);
        }
    }
    // Has to be an assertion that stops the test, because the range built next would otherwise run
    // past the end of a shorter order.
    ASSERT_GE(parser.instructionOrder.size(), roots.size());
    EXPECT_EQ(std::vector<uint32_t>(parser.instructionOrder.begin(), parser.instructionOrder.begin() + roots.size()), roots);
}

TEST(SpirvParser, SwitchWithoutIntegerConstantIsRefused) {
    // The frame defines no OpConstant, and %sc does not count because it is a specialisation
    // constant. That leaves the parser no integer constant to put in place of the switch selector.
    const std::vector<uint32_t> words = spirv_tools::assemble(fragmentModule("%sc = OpSpecConstant %uint 0", R"(
        OpSelectionMerge %merge None
        OpSwitch %sc %merge
        %merge = OpLabel
        OpReturn
    )"));
    SpirvSpecializer parser;
    const ParseOutcome outcome = parseWords(parser, words);
    EXPECT_FALSE(outcome.success);
    EXPECT_EQ(outcome.message,
              "Unable to find an OpConstantInt to use as replacement for switches. Adding this instruction automatically is not supported yet.\n");
}

TEST(SpirvParser, LoopCarriedPhiFailsSortingButVariableLoopSorts) {
    const std::string header = R"(
        %c0 = OpConstant %uint 0
        %c1 = OpConstant %uint 1
        %c4 = OpConstant %uint 4
        %uptr = OpTypePointer Function %uint
    )";
    // %i takes %next from the previous round and %next is computed from %i, so each needs the
    // other first and no order exists.
    const std::string phiLoop = R"(
        OpBranch %head
        %head = OpLabel
        %i = OpPhi %uint %c0 %entry %next %continue
        OpLoopMerge %exit %continue None
        OpBranch %body
        %body = OpLabel
        %cond = OpULessThan %bool %i %c4
        OpBranchConditional %cond %continue %exit
        %continue = OpLabel
        %next = OpIAdd %uint %i %c1
        OpBranch %head
        %exit = OpLabel
        OpReturn
    )";
    // The counter travels through memory here: %next goes into the variable and %i is loaded from
    // it, so neither names the other. Both loops branch back to %head, which shows that the jump
    // alone does not stop the sorting.
    const std::string variableLoop = R"(
        %var = OpVariable %uptr Function
        OpStore %var %c0
        OpBranch %head
        %head = OpLabel
        OpLoopMerge %exit %continue None
        OpBranch %body
        %body = OpLabel
        %i = OpLoad %uint %var
        %cond = OpULessThan %bool %i %c4
        OpBranchConditional %cond %continue %exit
        %continue = OpLabel
        %next = OpIAdd %uint %i %c1
        OpStore %var %next
        OpBranch %head
        %exit = OpLabel
        OpReturn
    )";
    {
        const std::vector<uint32_t> words = spirv_tools::assemble(fragmentModule(header, phiLoop));
        // Confirms that the module is valid SPIR-V, so the refusal below comes from the parser's
        // own sorting and not from bad input.
        ASSERT_EQ(spirv_tools::validate(words), "");
        SpirvSpecializer parser;
        const ParseOutcome outcome = parseWords(parser, words);
        EXPECT_FALSE(outcome.success);
        EXPECT_EQ(outcome.message,
                  "Sorting shader failed, possibly due to a cyclic dependency in the instruction graph (possibly from loop operations).\n");
    }
    {
        const std::vector<uint32_t> words = spirv_tools::assemble(fragmentModule(header, variableLoop));
        ASSERT_EQ(spirv_tools::validate(words), "");
        SpirvSpecializer parser;
        const ParseOutcome outcome = parseWords(parser, words);
        EXPECT_TRUE(outcome.success) << outcome.message;
        // Equal sizes show that the sort placed as many instructions as the module has.
        EXPECT_EQ(parser.instructionOrder.size(), parser.instructions.size());
    }
}

TEST(SpirvParser, UndefinedOperandsAreRefused) {
    struct Case {
        std::string body;
        const char *message;
    };
    // The assembler gives a number to any name it meets, so both modules assemble although nothing
    // defines the ids. One is used as a value and the other as a branch target, and each is
    // reported by a different message.
    const Case cases[] = {
        {"%x = OpIAdd %uint %c1 %undefined\nOpReturn", "SPIR-V Parsing error. Result "},
        {"OpBranch %nowhere\n", "SPIR-V Parsing error. Invalid Operand ID: "},
    };
    for (const Case &c : cases) {
        const std::vector<uint32_t> words = spirv_tools::assemble(fragmentModule("%c1 = OpConstant %uint 1", c.body));
        SpirvSpecializer parser;
        const ParseOutcome outcome = parseWords(parser, words);
        EXPECT_FALSE(outcome.success) << c.body;
        // Only the start of the message is compared, because the id after it is picked by the
        // assembler.
        EXPECT_NE(outcome.message.find(c.message), std::string::npos) << outcome.message;
    }
}

} // namespace spirv_parser_test
