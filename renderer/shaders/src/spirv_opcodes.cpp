// Opcode tables of the SPIR-V parser: names, result info, supported set and id operand layouts.
#include "shaders/spirv_specializer.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

#include "spirv_opcodes.hpp"

namespace Tessera {

namespace {

// Answers four questions about an opcode number: its name, whether it has a result and a result
// type, whether it is supported, and which of its words are id operands. The first two come from a
// sorted table searched by findRow, the third from a list of number ranges, the last from a
// switch. The sources are separate, so a new opcode may need an entry in each of them. An opcode
// that is not found gives a neutral answer, such as "Unknown" or nullopt, and not an error.
struct OpcodeRow {
    uint32_t opcode;
    const char *name;
    bool hasResult;
    bool hasResultType;
};

// Rows must stand in ascending opcode order, because findRow searches by halving and could miss a
// row that is out of place.
constexpr OpcodeRow OpcodeRows[] = {
#include "spirv_opcode_table.inc"
};

const OpcodeRow *findRow(uint32_t opcode) {
    const auto end = std::end(OpcodeRows);
    const auto it = std::lower_bound(std::begin(OpcodeRows), end, opcode,
                                     [](const OpcodeRow &row, uint32_t value) { return row.opcode < value; });
    // lower_bound stops at the first row not below the opcode, so a number in a gap lands on the
    // next higher row; the equality test turns that into null.
    return (it != end && it->opcode == opcode) ? it : nullptr;
}

// Ranges of supported opcode numbers, inclusive.
constexpr std::pair<uint32_t, uint32_t> SupportedRanges[] = {
    {1, 1}, {3, 3}, {5, 6}, {10, 12}, {14, 17}, {19, 30}, {32, 33}, {41, 44}, {46, 46}, {50, 50},
    {54, 57}, {59, 59}, {61, 62}, {65, 65}, {71, 72}, {79, 84}, {86, 100}, {103, 103}, {106, 106},
    {109, 112}, {124, 124}, {126, 152}, {154, 155}, {164, 191}, {194, 205}, {207, 209}, {245, 255},
    {400, 400},
};

} // namespace

const char *opcodeName(uint32_t opcode) {
    const OpcodeRow *row = findRow(opcode);
    return row != nullptr ? row->name : "Unknown";
}

OpcodeResultInfo opcodeResultInfo(uint32_t opcode) {
    const OpcodeRow *row = findRow(opcode);
    return row != nullptr ? OpcodeResultInfo{row->hasResult, row->hasResultType} : OpcodeResultInfo{};
}

bool opcodeSupported(uint32_t opcode) {
    // Both ends count: 12 matches {10, 12}, while 13 falls between that range and {14, 17} and is
    // refused.
    for (const auto &[first, last] : SupportedRanges) {
        if (opcode >= first && opcode <= last) {
            return true;
        }
    }
    return false;
}

// The first number of a layout is the word index of the first id operand, with the opcode word as
// 0, and the second is how many ids there are. Result and result type ids are left out, so a typed
// instruction such as OpLoad starts at word 3.
std::optional<OpcodeOperandLayout> opcodeOperandLayout(uint32_t opcode) {
    constexpr uint32_t All = OpcodeOperandLayout::AllOperands;
    using L = OpcodeOperandLayout;
    switch (static_cast<spirv::Op>(opcode)) {
    case spirv::OpExtInst:
        // Word 3 is the instruction set id, word 4 a literal number, and the operand ids go on
        // from word 5: one id stands before the literal.
        return L{3, All, 1, 1, false};
    case spirv::OpEntryPoint:
        return L{2, All, 1, 1, true};
    case spirv::OpExecutionMode:
    case spirv::OpDecorate:
    case spirv::OpMemberDecorate:
    case spirv::OpBranchConditional:
    case spirv::OpSwitch:
    case spirv::OpReturnValue:
        // For the branches this covers the condition or selector only; the parser links their
        // target labels itself.
        return L{1, 1};
    case spirv::OpTypeVector:
    case spirv::OpTypeImage:
    case spirv::OpTypeSampledImage:
    case spirv::OpTypeRuntimeArray:
        return L{2, 1};
    case spirv::OpTypeArray:
        return L{2, 2};
    case spirv::OpTypeStruct:
    case spirv::OpTypeFunction:
        return L{2, All};
    case spirv::OpTypePointer:
    case spirv::OpLoad:
    case spirv::OpCompositeExtract:
    case spirv::OpCopyObject:
    case spirv::OpTranspose:
    case spirv::OpImage:
    case spirv::OpImageQueryLevels:
    case spirv::OpConvertFToU:
    case spirv::OpConvertFToS:
    case spirv::OpConvertSToF:
    case spirv::OpConvertUToF:
    case spirv::OpBitcast:
    case spirv::OpSNegate:
    case spirv::OpFNegate:
    case spirv::OpAny:
    case spirv::OpAll:
    case spirv::OpLogicalNot:
    case spirv::OpNot:
    case spirv::OpBitReverse:
    case spirv::OpBitCount:
    case spirv::OpDPdx:
    case spirv::OpDPdy:
    case spirv::OpFwidth:
    case spirv::OpCopyLogical:
        return L{3, 1};
    case spirv::OpConstantComposite:
    case spirv::OpFunctionCall:
    case spirv::OpAccessChain:
    case spirv::OpCompositeConstruct:
        return L{3, All};
    case spirv::OpFunction:
    case spirv::OpVariable:
        // Word 3 is a literal here, the function control or storage class. For OpVariable word 4
        // is the optional initializer and may be absent.
        return L{4, 1};
    case spirv::OpStore:
        return L{1, 2};
    case spirv::OpVectorShuffle:
    case spirv::OpCompositeInsert:
    case spirv::OpSampledImage:
    case spirv::OpImageQuerySizeLod:
        return L{3, 2};
    case spirv::OpImageSampleImplicitLod:
    case spirv::OpImageSampleExplicitLod:
    case spirv::OpImageSampleProjImplicitLod:
    case spirv::OpImageSampleProjExplicitLod:
    case spirv::OpImageFetch:
    case spirv::OpImageRead:
        // The image and the coordinate come first, then the optional image operands mask, a
        // literal, then the ids that belong to it.
        return L{3, All, 1, 2, false};
    case spirv::OpImageSampleDrefImplicitLod:
    case spirv::OpImageSampleDrefExplicitLod:
    case spirv::OpImageSampleProjDrefImplicitLod:
    case spirv::OpImageSampleProjDrefExplicitLod:
    case spirv::OpImageGather:
    case spirv::OpImageDrefGather:
        return L{3, All, 1, 3, false};
    case spirv::OpImageWrite:
        return L{1, All, 1, 3, false};
    case spirv::OpSelect:
    case spirv::OpBitFieldSExtract:
    case spirv::OpBitFieldUExtract:
        return L{3, 3};
    case spirv::OpBitFieldInsert:
        return L{3, 4};
    case spirv::OpPhi:
        // Operands are pairs of value and parent label. The step of 2 picks the values at words 3,
        // 5 and so on; the parser adds the parents.
        return L{3, All, 2};
    default:
        break;
    }
    // The two-operand arithmetic, logical, comparison and shift or bitwise opcodes are numbered in
    // unbroken runs, so ranges replace long case lists.
    if ((opcode >= spirv::OpIAdd && opcode <= spirv::OpSMulExtended) || (opcode >= spirv::OpLogicalEqual && opcode <= spirv::OpLogicalAnd) ||
        (opcode >= spirv::OpIEqual && opcode <= spirv::OpFUnordGreaterThanEqual) ||
        (opcode >= spirv::OpShiftRightLogical && opcode <= spirv::OpBitwiseAnd)) {
        return L{3, 2};
    }
    // Also reached by supported opcodes such as OpBranch, whose only id is a label that the parser
    // links itself.
    return std::nullopt;
}

} // namespace Tessera
