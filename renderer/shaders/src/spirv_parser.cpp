// SPIR-V parsing: header checks, the table of results, the instruction graph and its sorted order.
#include "shaders/spirv_specializer.hpp"

#include <algorithm>
#include <cstdio>

#include "spirv_opcodes.hpp"

namespace Tessera {

namespace {

// Turns SPIR-V words into a list of instructions, a graph of their dependencies and an order that
// respects it. parse runs three stages, each building on the tables of the one before: parseWords
// checks the bounds of every instruction and notes which one defines each id, processInstructions
// adds edges from definitions to their users and from branches to their target labels, and
// sortInstructions orders the graph so that the source of an edge precedes its destination. The
// first failure ends the run with a message on stderr. The words themselves are not copied, so the
// caller's data must stay alive while they are read.
constexpr uint32_t MagicNumber = 0x07230203u;
// Version 1.6: the header keeps the major number in bits 16 to 23 and the minor in bits 8 to 15.
constexpr uint32_t MaxVersion = 0x10600u;
constexpr uint32_t HeaderWords = 5;

uint32_t opcodeOf(uint32_t word) { return word & 0xFFFFu; }
uint32_t wordCountOf(uint32_t word) { return word >> 16; }

// Fewest words an instruction needs for the words this library reads from it.
uint32_t minimumWordCount(uint32_t opcode, OpcodeResultInfo info) {
    // processInstructions reads fixed positions such as words[3] of OpBranchConditional without a
    // length check of its own, so these minimums must cover each such read. Raise them when a
    // later stage reads further words.
    switch (static_cast<spirv::Op>(opcode)) {
    case spirv::OpLoopMerge:
        return 4;
    case spirv::OpSelectionMerge:
        return 3;
    case spirv::OpBranch:
        return 2;
    case spirv::OpBranchConditional:
        return 4;
    case spirv::OpSwitch:
        return 3;
    case spirv::OpDecorate:
    case spirv::OpName:
        return 3;
    case spirv::OpMemberDecorate:
    case spirv::OpMemberName:
        return 4;
    case spirv::OpConstant:
    case spirv::OpTypeInt:
        return 4;
    case spirv::OpExtInst:
        return 5;
    default:
        break;
    }
    // The opcode word, plus one word each for a result id and a result type: 3 for OpLoad, 2 for
    // OpLabel.
    return 1 + (info.hasResult ? 1u : 0u) + (info.hasResultType ? 1u : 0u);
}

} // namespace

bool SpirvSpecializer::parse(const void *data, size_t size) {
    spirvWords = nullptr;
    spirvWordCount = 0;
    instructions.clear();
    instructionInDegrees.clear();
    instructionOutDegrees.clear();
    instructionOrder.clear();
    results.clear();
    specializations.clear();
    decorations.clear();
    phis.clear();
    listNodes.clear();
    // The order matters, and && stops at the first failure so that no stage works on incomplete
    // tables. After a failure the tables keep what was filled up to then.
    return parseWords(data, size) && processInstructions() && sortInstructions();
}

bool SpirvSpecializer::parseWords(const void *data, size_t size) {
    spirvWords = static_cast<const uint32_t *>(data);
    // Bytes after the last whole word are ignored.
    spirvWordCount = size / 4;
    if (size < HeaderWords * 4) {
        fprintf(stderr, "Not enough words in SPIR-V.\n");
        return false;
    }
    if (spirvWords[0] != MagicNumber) {
        fprintf(stderr, "Invalid SPIR-V Magic Number on header.\n");
        return false;
    }
    if (spirvWords[1] > MaxVersion) {
        fprintf(stderr, "SPIR-V Version is too new for the library. Max version for the library is 0x%X.\n", MaxVersion);
        return false;
    }
    // All ids must be below this number. It is limited because `results` gets one entry per
    // possible id, however short the module is.
    const uint32_t bound = spirvWords[3];
    if (bound > MaxIdBound) {
        fprintf(stderr, "SPIR-V Parsing error. Id bound %u exceeds the library's limit of %u.\n", bound, MaxIdBound);
        return false;
    }

    // No module has more instructions than words; a large bound with few words must not make
    // the reservations large.
    const size_t reserved = std::min<uint64_t>(bound, spirvWordCount);
    instructions.reserve(reserved);
    listNodes.reserve(reserved);
    // None marks an id that nothing defines. As the table has exactly `bound` entries, the next
    // stage can use its size as the range check for ids.
    results.assign(bound, None);
    // A header without instructions is accepted and leaves the lists empty.
    if (spirvWordCount <= HeaderWords) {
        return true;
    }

    // 64 bits wide, so that adding a word count can't wrap around.
    uint64_t position = HeaderWords;
    while (position < spirvWordCount) {
        const uint32_t first = spirvWords[position];
        const uint32_t opcode = opcodeOf(first);
        const uint32_t wordCount = wordCountOf(first);
        // A count of 0 would leave `position` where it is and the loop would never end.
        if (wordCount == 0) {
            fprintf(stderr, "SPIR-V Parsing error. Instruction at word %llu has a word count of 0.\n", static_cast<unsigned long long>(position));
            return false;
        }
        // An instruction may end exactly at the end of the module: at word 10 with 4 words it
        // needs 14 in total, and 13 are refused.
        if (position + wordCount > spirvWordCount) {
            fprintf(stderr, "SPIR-V Parsing error. Instruction at word %llu with %u words runs past the end of the module.\n",
                    static_cast<unsigned long long>(position), wordCount);
            return false;
        }

        const OpcodeResultInfo info = opcodeResultInfo(opcode);
        // Must come before the result id is read, since that read relies on the minimum length.
        if (wordCount < minimumWordCount(opcode, info)) {
            fprintf(stderr, "SPIR-V Parsing error. %s at word %llu has too few words.\n", opcodeName(opcode), static_cast<unsigned long long>(position));
            return false;
        }

        const uint32_t instructionIndex = static_cast<uint32_t>(instructions.size());
        if (info.hasResult) {
            // A result type, where there is one, stands before the result id: OpTypeInt has its id
            // in word 1, OpConstant in word 2. If an id is defined twice, the later instruction
            // takes the entry.
            const uint32_t resultId = spirvWords[position + (info.hasResultType ? 2 : 1)];
            if (resultId >= bound) {
                fprintf(stderr, "SPIR-V Parsing error. Invalid Result ID: %u.\n", resultId);
                return false;
            }
            results[resultId] = instructionIndex;
        }

        if (opcode == spirv::OpDecorate || opcode == spirv::OpMemberDecorate) {
            decorations.push_back(instructionIndex);
        }
        else if (opcode == spirv::OpPhi) {
            phis.push_back(instructionIndex);
        }

        // None means that the instruction has no outgoing edges yet.
        instructions.push_back({static_cast<uint32_t>(position), None});
        position += wordCount;
    }
    return true;
}

// Puts the new edge at the head of the source's linked list, so a list runs from the newest edge
// to the oldest. Links are indices into `listNodes`, which stay valid when the vector grows. Equal
// edges are not merged: an instruction that uses one id twice gets two.
void SpirvSpecializer::addEdge(uint32_t sourceIndex, uint32_t destinationIndex) {
    Instruction &source = instructions[sourceIndex];
    listNodes.push_back({destinationIndex, source.adjacentListIndex});
    source.adjacentListIndex = static_cast<uint32_t>(listNodes.size() - 1);
}

// Needs the complete `results` table, because an instruction may name an id defined further on, as
// a forward branch does with its label.
bool SpirvSpecializer::processInstructions() {
    bool hasSwitch = false;

    // Checks an id operand and returns its defining instruction, or None after a message.
    const auto definition = [this](uint32_t id, const char *rangeMessage) -> uint32_t {
        // `rangeMessage` is used as the format string, so it must hold exactly one %u.
        if (id >= results.size()) {
            fprintf(stderr, rangeMessage, id);
            return None;
        }
        if (results[id] == None) {
            fprintf(stderr, "SPIR-V Parsing error. Result %u is not valid.\n", id);
            return None;
        }
        return results[id];
    };

    const auto addTargetEdge = [&](uint32_t instructionIndex, uint32_t labelId) {
        if (labelId >= results.size() || results[labelId] == None) {
            fprintf(stderr, "SPIR-V Parsing error. Invalid Operand ID: %u.\n", labelId);
            return false;
        }
        // The edge runs from the branch to the label, so a target block's label is sorted after
        // the instruction that leads to it.
        addEdge(instructionIndex, results[labelId]);
        return true;
    };

    const uint32_t instructionCount = static_cast<uint32_t>(instructions.size());
    for (uint32_t i = 0; i < instructionCount; i++) {
        const uint32_t *words = &spirvWords[instructions[i].wordIndex];
        const uint32_t opcode = opcodeOf(words[0]);
        const uint32_t wordCount = wordCountOf(words[0]);
        if (!opcodeSupported(opcode)) {
            fprintf(stderr, "%s is not supported yet.\n", opcodeName(opcode));
            return false;
        }

        const OpcodeResultInfo info = opcodeResultInfo(opcode);
        if (info.hasResultType) {
            const uint32_t typeId = words[1];
            const uint32_t typeIndex = definition(typeId, "SPIR-V Parsing error. Invalid Type ID: %u.\n");
            if (typeIndex == None) {
                return false;
            }
            addEdge(typeIndex, i);
            // Remembers the result id of the first OpConstant with an integer type, the
            // replacement value that a module with switches needs.
            if (opcode == spirv::OpConstant && defaultSwitchOpConstantInt == None &&
                opcodeOf(spirvWords[instructions[typeIndex].wordIndex]) == spirv::OpTypeInt) {
                defaultSwitchOpConstantInt = words[2];
            }
        }

        // A return inside the callback ends just that one call, so this flag makes the remaining
        // operands pass without further messages and carries the failure out.
        bool operandsValid = true;
        forEachIdOperand(words, wordCount, opcode, [&](uint32_t wordIndex) {
            if (!operandsValid) {
                return;
            }
            const uint32_t operandIndex = definition(words[wordIndex], "SPIR-V Parsing error. Invalid Operand ID: %u.\n");
            if (operandIndex == None) {
                operandsValid = false;
                return;
            }
            addEdge(operandIndex, i);
        });
        if (!operandsValid) {
            return false;
        }

        switch (static_cast<spirv::Op>(opcode)) {
        case spirv::OpPhi:
            // The values at words 3, 5 and so on were linked above through the operand layout;
            // this loop adds the parent labels at words 4, 6 and so on.
            for (uint32_t k = 4; k < wordCount; k += 2) {
                const uint32_t parentId = words[k];
                if (parentId >= results.size() || results[parentId] == None) {
                    fprintf(stderr, "SPIR-V Parsing error. Invalid Parent ID: %u.\n", parentId);
                    return false;
                }
                addEdge(results[parentId], i);
            }
            break;
        case spirv::OpLoopMerge:
            // Word 1 is the merge block, word 2 the continue target.
            if (!addTargetEdge(i, words[1]) || !addTargetEdge(i, words[2])) {
                return false;
            }
            break;
        case spirv::OpSelectionMerge:
        case spirv::OpBranch:
            if (!addTargetEdge(i, words[1])) {
                return false;
            }
            break;
        case spirv::OpBranchConditional:
            if (!addTargetEdge(i, words[2]) || !addTargetEdge(i, words[3])) {
                return false;
            }
            break;
        case spirv::OpSwitch:
            hasSwitch = true;
            // Word 2 is the default label, then pairs of literal and label follow. With one word
            // per literal, an instruction of 7 words has its labels at 2, 4 and 6.
            for (uint32_t k = 2; k < wordCount; k += 2) {
                if (!addTargetEdge(i, words[k])) {
                    return false;
                }
            }
            break;
        case spirv::OpDecorate:
            if (words[2] == spirv::DecorationSpecId) {
                // The general minimum for OpDecorate is 3 words, as some decorations carry no
                // value; a SpecId needs the fourth.
                if (wordCount < 4) {
                    fprintf(stderr, "SPIR-V Parsing error. %s at word %u has too few words.\n", opcodeName(opcode), instructions[i].wordIndex);
                    return false;
                }
                const uint32_t targetIndex = definition(words[1], "SPIR-V Parsing error. Invalid Operand ID: %u.\n");
                if (targetIndex == None) {
                    return false;
                }
                const uint32_t specId = words[3];
                // A SpecId sizes the table; ids beyond any real module's are refused.
                if (specId >= MaxIdBound) {
                    fprintf(stderr, "SPIR-V Parsing error. Invalid SpecId: %u.\n", specId);
                    return false;
                }
                // The table is indexed by SpecId and grows to fit: SpecId 5 on an empty table
                // gives 6 entries, the unused ones with default values. A repeated SpecId replaces
                // the earlier entry.
                if (specId >= specializations.size()) {
                    specializations.resize(specId + 1);
                }
                specializations[specId] = {targetIndex, i};
            }
            break;
        default:
            break;
        }
    }

    // Checked after the loop, so the order in which the switch and the constant appear makes no
    // difference.
    if (hasSwitch && defaultSwitchOpConstantInt == None) {
        fprintf(stderr, "Unable to find an OpConstantInt to use as replacement for switches. Adding this instruction automatically is not supported yet.\n");
        return false;
    }
    return true;
}

// Orders by level, the length of the longest path that leads to an instruction, and by module
// position within a level. An edge always leads to a higher level, so sources come first.
bool SpirvSpecializer::sortInstructions() {
    const uint32_t instructionCount = static_cast<uint32_t>(instructions.size());
    instructionInDegrees.assign(instructionCount, 0);
    instructionOutDegrees.assign(instructionCount, 0);
    for (uint32_t i = 0; i < instructionCount; i++) {
        // Counts each edge, repeated ones too; the traversal below takes them off one by one, so
        // both must walk the same lists.
        for (uint32_t node = instructions[i].adjacentListIndex; node != None; node = listNodes[node].nextListIndex) {
            instructionInDegrees[listNodes[node].instructionIndex]++;
            instructionOutDegrees[i]++;
        }
    }

    // Kahn's traversal; `instructionOrder` serves as its queue, then is refilled by level.
    std::vector<uint32_t> remaining(instructionInDegrees);
    std::vector<uint32_t> levels(instructionCount, 0);
    instructionOrder.clear();
    instructionOrder.reserve(instructionCount);
    for (uint32_t i = 0; i < instructionCount; i++) {
        if (remaining[i] == 0) {
            instructionOrder.push_back(i);
        }
    }
    uint32_t maxLevel = 0;
    for (size_t head = 0; head < instructionOrder.size(); head++) {
        const uint32_t source = instructionOrder[head];
        for (uint32_t node = instructions[source].adjacentListIndex; node != None; node = listNodes[node].nextListIndex) {
            const uint32_t destination = listNodes[node].instructionIndex;
            // An instruction enters the queue only after all its incoming edges were seen, so its
            // level is final when it is passed on. With sources at levels 0 and 3 it gets level 4.
            levels[destination] = std::max(levels[destination], levels[source] + 1);
            maxLevel = std::max(maxLevel, levels[destination]);
            if (--remaining[destination] == 0) {
                instructionOrder.push_back(destination);
            }
        }
    }
    // Instructions on a cycle, or reachable only past one, never drop to 0 remaining edges and so
    // never enter the queue.
    if (instructionOrder.size() < instructionCount) {
        fprintf(stderr, "Sorting shader failed, possibly due to a cyclic dependency in the instruction graph (possibly from loop operations).\n");
        return false;
    }

    // Counting sort by level; scanning indices in ascending order keeps ties in module order.
    std::vector<uint32_t> levelStart(static_cast<size_t>(maxLevel) + 2, 0);
    for (uint32_t i = 0; i < instructionCount; i++) {
        // Counting one slot higher makes the running sum below give the first position of each
        // level. Levels 0, 1, 0 count to 0, 2, 1 and sum to 0, 2, 3: level 0 starts at 0, level 1
        // at 2.
        levelStart[levels[i] + 1]++;
    }
    for (size_t level = 1; level < levelStart.size(); level++) {
        levelStart[level] += levelStart[level - 1];
    }
    for (uint32_t i = 0; i < instructionCount; i++) {
        // Overwrites the queue, which is no longer needed as `levels` holds all that counts. Each
        // placement moves its level's start on by one; in the example above the order becomes 0,
        // 2, 1.
        instructionOrder[levelStart[levels[i]]++] = i;
    }
    return true;
}

} // namespace Tessera
