// Opcode tables of the SPIR-V parser: names, result info, supported set and id operand layouts.
#include "shaders/spirv_specializer.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

#include <spirv/unified1/spirv.hpp>

namespace Tessera {

namespace {

struct OpcodeRow {
    uint32_t opcode;
    const char *name;
    bool hasResult;
    bool hasResultType;
};

constexpr OpcodeRow OpcodeRows[] = {
#include "spirv_opcode_table.inc"
};

const OpcodeRow *findRow(uint32_t opcode) {
    const auto end = std::end(OpcodeRows);
    const auto it = std::lower_bound(std::begin(OpcodeRows), end, opcode,
                                     [](const OpcodeRow &row, uint32_t value) { return row.opcode < value; });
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
    for (const auto &[first, last] : SupportedRanges) {
        if (opcode >= first && opcode <= last) {
            return true;
        }
    }
    return false;
}

std::optional<OpcodeOperandLayout> opcodeOperandLayout(uint32_t opcode) {
    constexpr uint32_t All = OpcodeOperandLayout::AllOperands;
    using L = OpcodeOperandLayout;
    switch (static_cast<spv::Op>(opcode)) {
    case spv::OpExtInst:
        return L{3, All, 1, 1, false};
    case spv::OpEntryPoint:
        return L{2, All, 1, 1, true};
    case spv::OpExecutionMode:
    case spv::OpDecorate:
    case spv::OpMemberDecorate:
    case spv::OpBranchConditional:
    case spv::OpSwitch:
    case spv::OpReturnValue:
        return L{1, 1};
    case spv::OpTypeVector:
    case spv::OpTypeImage:
    case spv::OpTypeSampledImage:
    case spv::OpTypeRuntimeArray:
        return L{2, 1};
    case spv::OpTypeArray:
        return L{2, 2};
    case spv::OpTypeStruct:
    case spv::OpTypeFunction:
        return L{2, All};
    case spv::OpTypePointer:
    case spv::OpLoad:
    case spv::OpCompositeExtract:
    case spv::OpCopyObject:
    case spv::OpTranspose:
    case spv::OpImage:
    case spv::OpImageQueryLevels:
    case spv::OpConvertFToU:
    case spv::OpConvertFToS:
    case spv::OpConvertSToF:
    case spv::OpConvertUToF:
    case spv::OpBitcast:
    case spv::OpSNegate:
    case spv::OpFNegate:
    case spv::OpAny:
    case spv::OpAll:
    case spv::OpLogicalNot:
    case spv::OpNot:
    case spv::OpBitReverse:
    case spv::OpBitCount:
    case spv::OpDPdx:
    case spv::OpDPdy:
    case spv::OpFwidth:
    case spv::OpCopyLogical:
        return L{3, 1};
    case spv::OpConstantComposite:
    case spv::OpFunctionCall:
    case spv::OpAccessChain:
    case spv::OpCompositeConstruct:
        return L{3, All};
    case spv::OpFunction:
    case spv::OpVariable:
        return L{4, 1};
    case spv::OpStore:
        return L{1, 2};
    case spv::OpVectorShuffle:
    case spv::OpCompositeInsert:
    case spv::OpSampledImage:
    case spv::OpImageQuerySizeLod:
        return L{3, 2};
    case spv::OpImageSampleImplicitLod:
    case spv::OpImageSampleExplicitLod:
    case spv::OpImageSampleProjImplicitLod:
    case spv::OpImageSampleProjExplicitLod:
    case spv::OpImageFetch:
    case spv::OpImageRead:
        return L{3, All, 1, 2, false};
    case spv::OpImageSampleDrefImplicitLod:
    case spv::OpImageSampleDrefExplicitLod:
    case spv::OpImageSampleProjDrefImplicitLod:
    case spv::OpImageSampleProjDrefExplicitLod:
    case spv::OpImageGather:
    case spv::OpImageDrefGather:
        return L{3, All, 1, 3, false};
    case spv::OpImageWrite:
        return L{1, All, 1, 3, false};
    case spv::OpSelect:
    case spv::OpBitFieldSExtract:
    case spv::OpBitFieldUExtract:
        return L{3, 3};
    case spv::OpBitFieldInsert:
        return L{3, 4};
    case spv::OpPhi:
        return L{3, All, 2};
    default:
        break;
    }
    if ((opcode >= spv::OpIAdd && opcode <= spv::OpSMulExtended) || (opcode >= spv::OpLogicalEqual && opcode <= spv::OpLogicalAnd) ||
        (opcode >= spv::OpIEqual && opcode <= spv::OpFUnordGreaterThanEqual) ||
        (opcode >= spv::OpShiftRightLogical && opcode <= spv::OpBitwiseAnd)) {
        return L{3, 2};
    }
    return std::nullopt;
}

} // namespace Tessera
