// SPIR-V module parser, instruction graph and specialiser of the uber raster shader's modules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace Tessera {

// One specialisation constant to patch: its SpecId and its literal value words.
struct SpecConstant {
    uint32_t specId = 0;
    std::vector<uint32_t> values;
};

// A parsed module: the instructions of the caller's word buffer, the table of results and the
// instruction graph in its sorted processing order. After a successful `parse` the object is
// only read, so any number of threads may `specialize` it at once.
struct SpirvSpecializer {
    static constexpr uint32_t None = 0xFFFFFFFFu;
    // Largest id bound accepted; it sizes the per-id tables, so an absurd header value must not
    // reach the allocator.
    static constexpr uint32_t MaxIdBound = 0x3FFFFFu;

    struct Instruction {
        uint32_t wordIndex = 0;
        uint32_t adjacentListIndex = None;
    };

    struct Specialization {
        uint32_t constantInstructionIndex = None;
        uint32_t decorationInstructionIndex = None;
    };

    struct ListNode {
        uint32_t instructionIndex = None;
        uint32_t nextListIndex = None;
    };

    // Not owned and not copied: 4-byte aligned, alive and unchanged while the object is used.
    const uint32_t *spirvWords = nullptr;
    uint64_t spirvWordCount = 0;
    std::vector<Instruction> instructions;
    std::vector<uint32_t> instructionInDegrees;
    std::vector<uint32_t> instructionOutDegrees;
    std::vector<uint32_t> instructionOrder;
    std::vector<uint32_t> results;
    std::vector<Specialization> specializations;
    std::vector<uint32_t> decorations;
    std::vector<uint32_t> phis;
    std::vector<ListNode> listNodes;
    uint32_t defaultSwitchOpConstantInt = None;

    // spirv_parser.cpp
    // Reads, checks and sorts the module at `data` (`size` bytes). Messages go to standard error.
    bool parse(const void *data, size_t size);

    // spirv_specialize.cpp
    // Writes into `output` a copy of the module with the given constants patched and, with
    // `optimize`, folded, its dead branches and code removed and its debug names stripped.
    bool specialize(const SpecConstant *constants, uint32_t constantCount, std::vector<uint8_t> &output, bool optimize) const;

    uint32_t idBound() const { return static_cast<uint32_t>(results.size()); }

private:
    // spirv_parser.cpp
    bool parseWords(const void *data, size_t size);
    bool processInstructions();
    bool sortInstructions();
    void addEdge(uint32_t sourceIndex, uint32_t destinationIndex);
};

struct OpcodeResultInfo {
    bool hasResult = false;
    bool hasResultType = false;
};

// Where an instruction's id operands are: from `firstWord`, `count` positions (AllOperands: up
// to the end of the instruction) `stride` words apart; the position `literalPosition` holds a
// literal (one word, or a padded null-terminated string) instead of an id.
struct OpcodeOperandLayout {
    static constexpr uint32_t AllOperands = 0xFFFFFFFFu;
    static constexpr uint32_t NoLiteral = 0xFFFFFFFFu;
    uint32_t firstWord = 0;
    uint32_t count = 0;
    uint32_t stride = 1;
    uint32_t literalPosition = NoLiteral;
    bool literalIsString = false;
};

// spirv_opcodes.cpp
const char *opcodeName(uint32_t opcode);
OpcodeResultInfo opcodeResultInfo(uint32_t opcode);
std::optional<OpcodeOperandLayout> opcodeOperandLayout(uint32_t opcode);
bool opcodeSupported(uint32_t opcode);

// Calls `visit(wordIndex)` for every id operand of the instruction at `words` (its own word
// count bounds the walk). Shared by the parser and the specialiser.
template <typename Visit>
void forEachIdOperand(const uint32_t *words, uint32_t wordCount, uint32_t opcode, Visit &&visit) {
    const std::optional<OpcodeOperandLayout> layout = opcodeOperandLayout(opcode);
    if (!layout || layout->count == 0) {
        return;
    }
    uint32_t wordIndex = layout->firstWord;
    for (uint32_t position = 0; layout->count == OpcodeOperandLayout::AllOperands || position < layout->count; position++) {
        if (wordIndex >= wordCount) {
            return;
        }
        if (position == layout->literalPosition) {
            if (layout->literalIsString) {
                // The text ends at its first zero byte; whole words, at least one.
                uint32_t words_used = 0;
                while (wordIndex + words_used < wordCount) {
                    const uint32_t word = words[wordIndex + words_used];
                    words_used++;
                    if ((word & 0xFF000000u) == 0 || (word & 0x00FF0000u) == 0 || (word & 0x0000FF00u) == 0 || (word & 0x000000FFu) == 0) {
                        break;
                    }
                }
                wordIndex += words_used;
            }
            else {
                wordIndex += 1;
            }
            continue;
        }
        visit(wordIndex);
        wordIndex += layout->stride;
    }
}

} // namespace Tessera
