// SPIR-V specialisation: constant patching, folding, dead-branch and dead-code removal, compaction.
#include "shaders/spirv_specializer.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "spirv_opcodes.hpp"
#include "platform/thread.hpp"

namespace Tessera {

namespace {

// Produces a specialised copy of a parsed SPIR-V module by editing the copy's words in place.
// `specialize` copies the words and a `SpecializationRun` works on them in a fixed order:
// constants are patched first so that `resolve` can evaluate expressions and fold branches on
// them, then decorations and phis are brought in line with what is left, and `compact` closes the
// gaps. The parsed module is read-only; what changes lives in the output words and in `Scratch`,
// whose reference and use counts decide when a block or value dies. A removed instruction is
// overwritten with `Removed` instead of being cut out, so instruction and word indices hold until
// compaction.
constexpr uint32_t Removed = 0xFFFFFFFFu;
constexpr uint32_t None = SpirvSpecializer::None;
constexpr uint32_t HeaderWords = 5;

// `Unknown` means not evaluated yet, which for an ordinary operand is an error, while `Variable`
// means evaluated and found not to be known before run time.
enum class ResolutionType : uint32_t { Unknown = 0, Constant = 1, Variable = 2 };

// The value holds raw 32-bit contents: signed integers keep their bit pattern and booleans are 0
// or 1. It carries meaning only when the type is `Constant`.
struct Resolution {
    ResolutionType type = ResolutionType::Unknown;
    uint32_t value = 0;
};

// Per-thread lists, emptied and reused by every call so that repeated specialisations allocate
// nothing once they have grown.
struct Scratch {
    // Indexed by result id, unlike the two count lists below, which are indexed by instruction.
    std::vector<Resolution> resolutions;
    // Counts how many merge and branch operands still name the label at this instruction index;
    // the block is removed when the count reaches zero.
    std::vector<uint32_t> labelReferences;
    std::vector<uint32_t> useCounts;
    // The work lists are separate because their users nest: `foldSwitch` walks `switchLabels`
    // while `removeBlock` refills `labelStack` and `blockReleases`, and that in turn ends in
    // `releaseUses`, which refills `releaseStack`. Sharing one list would clear it under its
    // caller.
    std::vector<uint32_t> labelStack;
    std::vector<uint32_t> blockReleases;
    std::vector<uint32_t> releaseStack;
    std::vector<uint32_t> phiReleases;
    std::vector<uint32_t> switchLabels;
    std::vector<uint8_t> kept;
};

// The first word of an instruction packs its length in words, itself included, above its opcode:
// 0x00040015 is 4 words of opcode 21, `OpTypeInt`.
uint32_t opcodeOf(uint32_t word) { return word & 0xFFFFu; }
uint32_t wordCountOf(uint32_t word) { return word >> 16; }

// Relies on the block-ending opcodes being numbered consecutively. Merge instructions lie outside
// the range, so a scan for a terminator passes over them.
bool isTerminator(uint32_t opcode) { return opcode >= spirv::OpBranch && opcode <= spirv::OpUnreachable; }

// Calls `visit(labelId)` for every block a merge or branch instruction names.
template <typename Visit>
void forEachTarget(const uint32_t *words, Visit &&visit) {
    const uint32_t wordCount = wordCountOf(words[0]);
    switch (static_cast<spirv::Op>(opcodeOf(words[0]))) {
    case spirv::OpLoopMerge:
        visit(words[1]);
        visit(words[2]);
        break;
    case spirv::OpSelectionMerge:
    case spirv::OpBranch:
        visit(words[1]);
        break;
    case spirv::OpBranchConditional:
        visit(words[2]);
        visit(words[3]);
        break;
    case spirv::OpSwitch:
        // Word 2 is the default label, followed by pairs of literal and label, so stepping by two
        // from there meets labels only: a 7-word switch visits words 2, 4 and 6. This counts on
        // literals of one word each.
        for (uint32_t k = 2; k < wordCount; k += 2) {
            visit(words[k]);
        }
        break;
    default:
        break;
    }
}

// One call of `specialize`: the output words being edited and the per-thread state.
class SpecializationRun {
public:
    SpecializationRun(const SpirvSpecializer &module, uint32_t *words, Scratch &scratch)
        : module_(module), words_(words), s_(scratch) {}

    bool patchConstants(const SpecConstant *constants, uint32_t count);
    bool resolve();
    void cleanDecorations();
    bool patchPhis();
    size_t compact(bool optimize);

private:
    // Translates an instruction index into its place in the output copy. The place is fixed by the
    // parsed module, so it is right only until `compact` starts to move words.
    uint32_t *at(uint32_t instructionIndex) const { return &words_[module_.instructions[instructionIndex].wordIndex]; }
    bool live(uint32_t instructionIndex) const { return *at(instructionIndex) != Removed; }
    // Accepts any id: one out of range or without a defining instruction counts as not live.
    bool definitionLive(uint32_t id) const {
        return id < module_.results.size() && module_.results[id] != None && live(module_.results[id]);
    }
    // The instruction must still be live. Its length is read from its own first word, and on a
    // removed one that word would give a length of 65535 and the fill would run far past it.
    void removeInstruction(uint32_t instructionIndex) {
        uint32_t *words = at(instructionIndex);
        std::fill(words, words + wordCountOf(words[0]), Removed);
    }

    bool removableWhenUnused(uint32_t instructionIndex) const;
    bool isInt32Type(uint32_t typeId) const;
    bool patchPhi(uint32_t phiIndex);
    void removeBlock(uint32_t labelId);
    void releaseUses(std::vector<uint32_t> &ids);
    bool resolveInstruction(uint32_t instructionIndex);
    void foldBranchConditional(uint32_t instructionIndex, uint32_t condition);
    void foldSwitch(uint32_t instructionIndex, uint32_t selector);

    const SpirvSpecializer &module_;
    uint32_t *words_;
    Scratch &s_;
};

// Constants for ids the module does not declare are skipped, so one list can serve several
// modules. A constant that is not listed stays an `OpSpecConstant`, which `resolve` later treats
// as variable. Listing an id twice fails, because the first pass has already changed the opcode to
// `OpConstant`.
bool SpecializationRun::patchConstants(const SpecConstant *constants, uint32_t count) {
    for (uint32_t c = 0; c < count; c++) {
        const SpecConstant &constant = constants[c];
        if (constant.specId >= module_.specializations.size()) {
            continue;
        }
        const SpirvSpecializer::Specialization &entry = module_.specializations[constant.specId];
        if (entry.constantInstructionIndex == None) {
            continue;
        }
        uint32_t *words = at(entry.constantInstructionIndex);
        const uint32_t opcode = opcodeOf(words[0]);
        const uint32_t wordCount = wordCountOf(words[0]);
        if (opcode != spirv::OpSpecConstant) {
            fprintf(stderr, "Optimization error. Can't patch opCode %u.\n", opcode);
            return false;
        }
        if (wordCount < 4) {
            fprintf(stderr, "Optimization error. Specialization constant has less words than expected.\n");
            return false;
        }
        // The first three words are the header, the type and the result id; the rest is the value.
        // A 32-bit constant has 4 words and takes one value, a 64-bit one has 5 and takes two.
        if (constant.values.size() != wordCount - 3) {
            fprintf(stderr, "Optimization error. Value count for specialization constant %u differs from the expected size.\n", constant.specId);
            return false;
        }
        words[0] = (wordCount << 16) | spirv::OpConstant;
        std::memcpy(&words[3], constant.values.data(), constant.values.size() * sizeof(uint32_t));
        // The decoration ties the constant to its specialisation id, which an ordinary
        // `OpConstant` must not carry.
        if (entry.decorationInstructionIndex != None && live(entry.decorationInstructionIndex)) {
            removeInstruction(entry.decorationInstructionIndex);
        }
    }
    return true;
}

// Only instructions without side effects go when their last use does; everything else stays,
// unused, which is always valid.
bool SpecializationRun::removableWhenUnused(uint32_t instructionIndex) const {
    const uint32_t *words = at(instructionIndex);
    const uint32_t opcode = opcodeOf(words[0]);
    if (opcode >= spirv::OpTypeVoid && opcode <= spirv::OpTypeFunction) {
        return true;
    }
    if (opcode == spirv::OpExtInst) {
        // Only the GLSL extended set is known to be free of side effects.
        const uint32_t setId = words[3];
        if (setId >= module_.results.size() || module_.results[setId] == None) {
            return false;
        }
        const uint32_t *set = at(module_.results[setId]);
        static constexpr char GlslSet[] = "GLSL.std.450";
        const size_t textWords = wordCountOf(set[0]) - 2;
        // The comparison includes the terminating zero, so a longer name with the same beginning
        // does not match. That is 13 bytes, so the text must take at least 4 words; 3 words hold
        // only 12 bytes.
        const bool glsl = textWords * 4 >= sizeof(GlslSet) && std::memcmp(&set[2], GlslSet, sizeof(GlslSet)) == 0;
        // Modf and Frexp also write through their pointer operand.
        constexpr uint32_t GlslModf = 35;
        constexpr uint32_t GlslFrexp = 51;
        return glsl && words[4] != GlslModf && words[4] != GlslFrexp;
    }
    if (opcode == spirv::OpLoad) {
        // A volatile load is an access of its own, used or not.
        constexpr uint32_t MemoryAccessVolatile = 0x1;
        // The memory access mask is the optional fifth word; a load without it cannot be volatile.
        return wordCountOf(words[0]) < 5 || (words[4] & MemoryAccessVolatile) == 0;
    }
    switch (static_cast<spirv::Op>(opcode)) {
    case spirv::OpUndef:
    case spirv::OpConstantTrue:
    case spirv::OpConstantFalse:
    case spirv::OpConstant:
    case spirv::OpConstantComposite:
    case spirv::OpConstantNull:
    case spirv::OpAccessChain:
    case spirv::OpVectorShuffle:
    case spirv::OpCompositeConstruct:
    case spirv::OpCompositeExtract:
    case spirv::OpCompositeInsert:
    case spirv::OpCopyObject:
    case spirv::OpTranspose:
    case spirv::OpSampledImage:
    case spirv::OpImage:
    case spirv::OpImageQuerySizeLod:
    case spirv::OpImageQueryLevels:
    case spirv::OpConvertFToU:
    case spirv::OpConvertFToS:
    case spirv::OpConvertSToF:
    case spirv::OpConvertUToF:
    case spirv::OpBitcast:
    case spirv::OpAny:
    case spirv::OpAll:
    case spirv::OpDPdx:
    case spirv::OpDPdy:
    case spirv::OpFwidth:
    case spirv::OpPhi:
    case spirv::OpCopyLogical:
        return true;
    // Whatever is not listed and falls outside the ranges below counts as having an effect, among
    // them function calls, stores and variables. A new opcode belongs in the list only if dropping
    // it cannot change what the shader does.
    default:
        break;
    }
    // Image sampling, fetching, gathering and reading (not writing), and the arithmetic,
    // logical, comparison and bit opcodes.
    return (opcode >= spirv::OpImageSampleImplicitLod && opcode <= spirv::OpImageRead) ||
           (opcode >= spirv::OpSNegate && opcode <= spirv::OpSMulExtended) || (opcode >= spirv::OpLogicalEqual && opcode <= spirv::OpFUnordGreaterThanEqual) ||
           (opcode >= spirv::OpShiftRightLogical && opcode <= spirv::OpBitCount);
}

// Takes one use away from each listed id; an id listed twice loses two. When the last use of a
// removable definition goes, the definition is removed and its own operands are released in turn,
// through an explicit stack instead of recursion. If c = a + b loses its only use, c goes, then a
// and b each lose one. The list passed in is left empty.
void SpecializationRun::releaseUses(std::vector<uint32_t> &ids) {
    std::vector<uint32_t> &stack = s_.releaseStack;
    stack.clear();
    stack.insert(stack.end(), ids.begin(), ids.end());
    ids.clear();
    while (!stack.empty()) {
        const uint32_t id = stack.back();
        stack.pop_back();
        if (!definitionLive(id)) {
            continue;
        }
        const uint32_t index = module_.results[id];
        // The zero test comes first because the counts are unsigned: decrementing a definition
        // that had no counted uses would wrap to a huge number and keep it alive.
        if (s_.useCounts[index] == 0 || --s_.useCounts[index] != 0 || !removableWhenUnused(index)) {
            continue;
        }
        const uint32_t *words = at(index);
        // The operands must be collected before the removal, which overwrites the words they are
        // read from.
        forEachIdOperand(words, wordCountOf(words[0]), opcodeOf(words[0]), [&](uint32_t wordIndex) { stack.push_back(words[wordIndex]); });
        removeInstruction(index);
    }
}

// Drops one reference to the label, not the block outright. Only when no reference is left are its
// instructions removed, and then each label its merge and branch instructions name loses a
// reference as well, so whole regions fall in a chain. With A branching to B and nothing else
// naming B, losing A's last reference takes both; if another live block also branches to B, B
// stays with one reference less.
void SpecializationRun::removeBlock(uint32_t labelId) {
    std::vector<uint32_t> &stack = s_.labelStack;
    std::vector<uint32_t> &releases = s_.blockReleases;
    stack.clear();
    releases.clear();
    stack.push_back(labelId);
    const uint32_t instructionCount = static_cast<uint32_t>(module_.instructions.size());
    while (!stack.empty()) {
        const uint32_t label = stack.back();
        stack.pop_back();
        if (label >= module_.results.size() || module_.results[label] == None) {
            continue;
        }
        const uint32_t labelIndex = module_.results[label];
        if (s_.labelReferences[labelIndex] == 0 || --s_.labelReferences[labelIndex] != 0) {
            continue;
        }
        for (uint32_t i = labelIndex; i < instructionCount; i++) {
            if (!live(i)) {
                continue;
            }
            const uint32_t *words = at(i);
            const uint32_t opcode = opcodeOf(words[0]);
            // Targets and operands are both read before the instruction is wiped. The operands are
            // only gathered here and released after the last block is gone, so definitions that
            // went with the blocks are simply skipped.
            forEachTarget(words, [&](uint32_t target) { stack.push_back(target); });
            forEachIdOperand(words, wordCountOf(words[0]), opcode, [&](uint32_t wordIndex) { releases.push_back(words[wordIndex]); });
            removeInstruction(i);
            if (opcode == spirv::OpBranch || opcode == spirv::OpBranchConditional || opcode == spirv::OpSwitch || opcode == spirv::OpKill ||
                opcode == spirv::OpReturn || opcode == spirv::OpReturnValue || opcode == spirv::OpUnreachable) {
                break;
            }
        }
    }
    releaseUses(releases);
}

// Keeps only those value and parent pairs whose parent block is still live and still branches to
// the block holding this phi. It can run again on the same phi, which is needed because later
// folds may remove further edges.
bool SpecializationRun::patchPhi(uint32_t phiIndex) {
    uint32_t blockLabel = None;
    // The nearest live label in front of the phi is that of its own block, since each block starts
    // with one.
    for (uint32_t i = phiIndex; i > 1;) {
        i--;
        if (live(i) && opcodeOf(*at(i)) == spirv::OpLabel) {
            blockLabel = at(i)[1];
            break;
        }
    }
    if (blockLabel == None) {
        fprintf(stderr, "Unable to find a label before OpPhi.\n");
        return false;
    }

    uint32_t *phi = at(phiIndex);
    const uint32_t wordCount = wordCountOf(phi[0]);
    const uint32_t instructionCount = static_cast<uint32_t>(module_.instructions.size());
    std::vector<uint32_t> &dropped = s_.phiReleases;
    dropped.clear();
    uint32_t keptPairs = 0;
    for (uint32_t k = 3; k + 1 < wordCount; k += 2) {
        const uint32_t value = phi[k];
        const uint32_t parent = phi[k + 1];
        bool keep = false;
        if (definitionLive(parent)) {
            for (uint32_t i = module_.results[parent]; i < instructionCount; i++) {
                if (!live(i) || !isTerminator(opcodeOf(*at(i)))) {
                    continue;
                }
                const uint32_t opcode = opcodeOf(*at(i));
                if (opcode == spirv::OpBranch || opcode == spirv::OpBranchConditional || opcode == spirv::OpSwitch) {
                    forEachTarget(at(i), [&](uint32_t target) { keep = keep || target == blockLabel; });
                }
                // Only the first live terminator after the parent's label belongs to the parent;
                // going on would read the branches of later blocks.
                break;
            }
        }
        if (keep) {
            // Pairs slide down over dropped ones. The write position never passes the read
            // position, and value and parent were copied out beforehand. With two pairs and the
            // first dropped, the second moves from words 5 and 6 to 3 and 4, the length goes from
            // 7 to 5, and the last two words become `Removed`.
            phi[3 + keptPairs * 2] = value;
            phi[4 + keptPairs * 2] = parent;
            keptPairs++;
        }
        else {
            dropped.push_back(value);
        }
    }
    const uint32_t newWordCount = 3 + keptPairs * 2;
    phi[0] = (newWordCount << 16) | spirv::OpPhi;
    std::fill(phi + newWordCount, phi + wordCount, Removed);
    releaseUses(dropped);
    return true;
}

bool SpecializationRun::isInt32Type(uint32_t typeId) const {
    if (typeId >= module_.results.size() || module_.results[typeId] == None) {
        return false;
    }
    const uint32_t *type = at(module_.results[typeId]);
    // Word 2 is the width. Signedness is ignored because the stored bits are the same either way
    // and the opcodes choose how to read them.
    return opcodeOf(type[0]) == spirv::OpTypeInt && type[2] == 32;
}

// Replaces the conditional branch, together with a selection merge in front of it, by a plain
// branch to the side that is taken. The taken label keeps the reference it had, now held by the
// new branch, while the other side and the merge label lose one each.
void SpecializationRun::foldBranchConditional(uint32_t instructionIndex, uint32_t condition) {
    uint32_t *branch = at(instructionIndex);
    uint32_t rewriteIndex = instructionIndex;
    // The merge instruction is the parsed instruction in front of the branch, never a word that
    // merely holds its opcode number. A loop merge stays: its header may end in a plain branch.
    if (instructionIndex > 0 && live(instructionIndex - 1) && opcodeOf(*at(instructionIndex - 1)) == spirv::OpSelectionMerge) {
        rewriteIndex = instructionIndex - 1;
    }
    // The operands and the merge label are copied out before any block is removed, because a
    // removal can reach this block and overwrite them.
    const uint32_t conditionId = branch[1];
    const uint32_t taken = condition != 0 ? branch[2] : branch[3];
    const uint32_t other = condition != 0 ? branch[3] : branch[2];
    const uint32_t branchEnd = module_.instructions[instructionIndex].wordIndex + wordCountOf(branch[0]);
    const uint32_t mergeLabel = rewriteIndex != instructionIndex ? at(rewriteIndex)[1] : None;
    removeBlock(other);
    if (mergeLabel != None) {
        removeBlock(mergeLabel);
    }
    if (!live(instructionIndex)) {
        // This block was reachable only through the removed side (unreachable code): it went too.
        return;
    }
    uint32_t *rewrite = at(rewriteIndex);
    rewrite[0] = (2u << 16) | spirv::OpBranch;
    rewrite[1] = taken;
    // Clears everything from behind the new branch to the end of the old one. A 3-word merge and a
    // 4-word branch make 7 words: two hold the new `OpBranch`, at the merge's instruction index,
    // and five become `Removed`, so the old branch's index is no longer live.
    std::fill(rewrite + 2, words_ + branchEnd, Removed);
    s_.blockReleases.clear();
    s_.blockReleases.push_back(conditionId);
    releaseUses(s_.blockReleases);
}

// The result is still a switch, with a constant selector and the chosen label as its only, default
// target. Staying a switch lets a selection merge in front of it remain valid, so unlike in
// `foldBranchConditional` the merge label keeps its reference. If the module has no live constant
// to serve as selector, the switch is left as it was.
void SpecializationRun::foldSwitch(uint32_t instructionIndex, uint32_t selector) {
    const uint32_t replacement = module_.defaultSwitchOpConstantInt;
    if (!definitionLive(replacement)) {
        return;
    }
    uint32_t *words = at(instructionIndex);
    const uint32_t wordCount = wordCountOf(words[0]);
    uint32_t chosenPair = None;
    for (uint32_t k = 3; k + 1 < wordCount; k += 2) {
        if (words[k] == selector) {
            chosenPair = k;
        }
    }
    const uint32_t selectorId = words[1];
    // A selector that matches no literal goes to the default. For the cases 0 to A and 1 to B,
    // selector 1 picks the pair at word 5 and so label B at word 6; A and the default are then
    // dropped.
    const uint32_t chosen = chosenPair == None ? words[2] : words[chosenPair + 1];
    // Every reference but the chosen one goes. The labels are taken first: removing blocks may
    // take this one too when it is reachable only through one of them.
    std::vector<uint32_t> &dropped = s_.switchLabels;
    dropped.clear();
    for (uint32_t k = 3; k + 1 < wordCount; k += 2) {
        if (k != chosenPair) {
            dropped.push_back(words[k + 1]);
        }
    }
    if (chosenPair != None) {
        dropped.push_back(words[2]);
    }
    for (uint32_t label : dropped) {
        removeBlock(label);
    }
    if (!live(instructionIndex)) {
        return; // reachable only through a removed case
    }
    words[0] = (3u << 16) | spirv::OpSwitch;
    words[1] = replacement;
    words[2] = chosen;
    std::fill(words + 3, words + wordCount, Removed);
    // The new use is counted before the old selector is released: if both are the same constant,
    // releasing first could bring its count to zero and remove it.
    s_.useCounts[module_.results[replacement]]++;
    s_.blockReleases.clear();
    s_.blockReleases.push_back(selectorId);
    releaseUses(s_.blockReleases);
}

// Evaluates one instruction from the resolutions of its operands, or folds it if it is a branch or
// switch on a constant. Operands must have been evaluated earlier, except those of a phi, whose
// values may come round a loop. False means that an operand was unsolved or a phi had no label in
// front of it.
bool SpecializationRun::resolveInstruction(uint32_t index) {
    uint32_t *words = at(index);
    const uint32_t opcode = opcodeOf(words[0]);
    const OpcodeResultInfo info = opcodeResultInfo(opcode);
    std::vector<Resolution> &resolutions = s_.resolutions;
    const auto resolutionOf = [&](uint32_t id) -> Resolution { return id < resolutions.size() ? resolutions[id] : Resolution{}; };

    if (!info.hasResult) {
        if (opcode == spirv::OpBranchConditional || opcode == spirv::OpSwitch) {
            const Resolution condition = resolutionOf(words[1]);
            if (condition.type == ResolutionType::Constant) {
                if (opcode == spirv::OpBranchConditional) {
                    foldBranchConditional(index, condition.value);
                }
                else {
                    foldSwitch(index, condition.value);
                }
            }
        }
        return true;
    }

    const uint32_t resultId = words[info.hasResultType ? 2 : 1];
    Resolution &result = resolutions[resultId];
    bool variable = false;
    if (opcode == spirv::OpPhi) {
        if (!patchPhi(index)) {
            return false;
        }
        words = at(index);
        // Unknown operands are tolerated here: a value from a loop's back edge may depend on this
        // very phi.
        for (uint32_t k = 3; k < wordCountOf(words[0]); k += 2) {
            variable = variable || resolutionOf(words[k]).type == ResolutionType::Variable;
        }
    }
    else {
        bool solved = true;
        forEachIdOperand(words, wordCountOf(words[0]), opcode, [&](uint32_t wordIndex) {
            if (!solved) {
                return;
            }
            const Resolution operand = resolutionOf(words[wordIndex]);
            if (operand.type == ResolutionType::Unknown) {
                fprintf(stderr, "Error in resolution of the operations. Operand %u was not solved.\n", words[wordIndex]);
                solved = false;
            }
            variable = variable || operand.type == ResolutionType::Variable;
        });
        if (!solved) {
            return false;
        }
    }
    // A single variable operand makes the result variable, even where the other would settle it,
    // as in x && false, or in a select whose unselected side is variable.
    if (variable) {
        result = {ResolutionType::Variable, 0};
        return true;
    }

    const uint32_t wordCount = wordCountOf(words[0]);
    // For `OpConstant` word 3 is a literal and not an id, so `a` may then be the value of an
    // unrelated id or 0; that case reads the word itself instead.
    const uint32_t a = wordCount > 3 ? resolutionOf(words[3]).value : 0;
    const uint32_t b = wordCount > 4 ? resolutionOf(words[4]).value : 0;
    const bool binary = wordCount >= 5;
    const auto constant = [&](uint32_t value) { result = {ResolutionType::Constant, value}; };
    const auto boolean = [&](bool value) { constant(value ? 1u : 0u); };
    const int32_t sa = static_cast<int32_t>(a);
    const int32_t sb = static_cast<int32_t>(b);
    // Opcodes without a case, and those whose conditions below fail, keep this result, so leaving
    // an operation out costs a fold but not correctness.
    result = {ResolutionType::Variable, 0};
    switch (static_cast<spirv::Op>(opcode)) {
    case spirv::OpConstantTrue:
        constant(1);
        break;
    case spirv::OpConstantFalse:
        constant(0);
        break;
    case spirv::OpConstant:
        // Floats and integers of other widths stay variable, since the arithmetic below works on
        // 32-bit integers only.
        if (isInt32Type(words[1])) {
            constant(words[3]);
        }
        break;
    case spirv::OpBitcast:
        if (wordCount >= 4) {
            constant(a);
        }
        break;
    case spirv::OpIAdd:
        if (binary) constant(a + b);
        break;
    case spirv::OpISub:
        if (binary) constant(a - b);
        break;
    case spirv::OpIMul:
        if (binary) constant(a * b);
        break;
    case spirv::OpUDiv:
        // Division by zero has no value: the result stays unresolved.
        if (binary && b != 0) constant(a / b);
        break;
    case spirv::OpSDiv:
        // The smallest integer divided by -1 does not fit in 32 bits, and computing it here would
        // be undefined behaviour in C++.
        if (binary && b != 0 && !(sa == INT32_MIN && sb == -1)) constant(static_cast<uint32_t>(sa / sb));
        break;
    case spirv::OpLogicalEqual:
        if (binary) boolean((a != 0) == (b != 0));
        break;
    case spirv::OpLogicalNotEqual:
        if (binary) boolean((a != 0) != (b != 0));
        break;
    case spirv::OpLogicalOr:
        if (binary) boolean(a != 0 || b != 0);
        break;
    case spirv::OpLogicalAnd:
        if (binary) boolean(a != 0 && b != 0);
        break;
    case spirv::OpLogicalNot:
        if (wordCount >= 4) boolean(a == 0);
        break;
    case spirv::OpSelect:
        if (wordCount >= 6) result = resolutionOf(a != 0 ? words[4] : words[5]);
        break;
    case spirv::OpIEqual:
        if (binary) boolean(a == b);
        break;
    case spirv::OpINotEqual:
        if (binary) boolean(a != b);
        break;
    case spirv::OpUGreaterThan:
        if (binary) boolean(a > b);
        break;
    case spirv::OpUGreaterThanEqual:
        if (binary) boolean(a >= b);
        break;
    case spirv::OpULessThan:
        if (binary) boolean(a < b);
        break;
    case spirv::OpULessThanEqual:
        if (binary) boolean(a <= b);
        break;
    case spirv::OpSGreaterThan:
        if (binary) boolean(sa > sb);
        break;
    case spirv::OpSGreaterThanEqual:
        if (binary) boolean(sa >= sb);
        break;
    case spirv::OpSLessThan:
        if (binary) boolean(sa < sb);
        break;
    case spirv::OpSLessThanEqual:
        if (binary) boolean(sa <= sb);
        break;
    case spirv::OpShiftRightLogical:
        // The mask keeps the C++ shift defined for counts of 32 and more: a count of 33 shifts by
        // 1.
        if (binary) constant(a >> (b & 31));
        break;
    case spirv::OpShiftRightArithmetic:
        if (binary) constant(static_cast<uint32_t>(sa >> (b & 31)));
        break;
    case spirv::OpShiftLeftLogical:
        if (binary) constant(a << (b & 31));
        break;
    case spirv::OpBitwiseOr:
        if (binary) constant(a | b);
        break;
    case spirv::OpBitwiseXor:
        if (binary) constant(a ^ b);
        break;
    case spirv::OpBitwiseAnd:
        if (binary) constant(a & b);
        break;
    case spirv::OpNot:
        if (wordCount >= 4) constant(~a);
        break;
    case spirv::OpPhi:
        // Five words mean that `patchPhi` left a single incoming pair, so the phi is just a copy
        // of that value. With more pairs it stays variable, even if all their values are equal.
        if (wordCount == 5) result = resolutionOf(words[3]);
        break;
    default:
        break;
    }
    if (result.type == ResolutionType::Unknown) {
        // A copied resolution of a value that is not solved yet is not a value.
        result = {ResolutionType::Variable, 0};
    }
    return true;
}

bool SpecializationRun::resolve() {
    // The order must place definitions before their users, or `resolveInstruction` fails on an
    // unsolved operand. Liveness is tested at each step because folding one branch can remove
    // instructions that come later in the order.
    for (uint32_t index : module_.instructionOrder) {
        if (live(index) && !resolveInstruction(index)) {
            return false;
        }
    }
    return true;
}

// Removes decorations whose target went during folding. Targets that go later, when `patchPhis`
// releases values, are caught by the check in `compact`.
void SpecializationRun::cleanDecorations() {
    for (uint32_t index : module_.decorations) {
        if (live(index) && !definitionLive(at(index)[1])) {
            removeInstruction(index);
        }
    }
}

bool SpecializationRun::patchPhis() {
    for (uint32_t index : module_.phis) {
        if (live(index) && !patchPhi(index)) {
            return false;
        }
    }
    return true;
}

// Moves the surviving instructions down behind the header and returns the new length in words. Ids
// are not renumbered, so the header, with its id bound, is left as it is.
size_t SpecializationRun::compact(bool optimize) {
    const uint32_t instructionCount = static_cast<uint32_t>(module_.instructions.size());
    std::vector<uint8_t> &kept = s_.kept;
    kept.assign(instructionCount, 0);
    // Whether the instruction defining `id` survives, looking ahead of the compaction.
    const auto targetKept = [&](uint32_t id, uint32_t current) {
        if (id >= module_.results.size() || module_.results[id] == None) {
            return false;
        }
        const uint32_t index = module_.results[id];
        // Instructions before the current one may already have been overwritten by moved words, so
        // their old place says nothing and `kept` is asked. Those from the current one on have not
        // been touched yet and can still be read.
        return index < current ? kept[index] != 0 : live(index);
    };
    size_t destination = HeaderWords;
    for (uint32_t i = 0; i < instructionCount; i++) {
        const uint32_t source = module_.instructions[i].wordIndex;
        const uint32_t first = words_[source];
        if (first == Removed || wordCountOf(first) == 0) {
            continue;
        }
        const uint32_t opcode = opcodeOf(first);
        if (optimize && (opcode == spirv::OpSource || opcode == spirv::OpName || opcode == spirv::OpMemberName)) {
            continue;
        }
        // Names and decorations of removed definitions would name nothing.
        if ((opcode == spirv::OpName || opcode == spirv::OpMemberName || opcode == spirv::OpDecorate || opcode == spirv::OpMemberDecorate) &&
            !targetKept(words_[source + 1], i)) {
            continue;
        }
        const uint32_t wordCount = wordCountOf(first);
        // Source and destination can overlap when the gap is shorter than the instruction, which
        // rules out `memcpy`.
        std::memmove(&words_[destination], &words_[source], wordCount * sizeof(uint32_t));
        destination += wordCount;
        kept[i] = 1;
    }
    return destination;
}

} // namespace

// The specialiser itself is not changed, so one parsed module can be specialised repeatedly with
// different constants. On failure `output` is not restored: it holds the copied words with
// whatever edits were made up to that point.
bool SpirvSpecializer::specialize(const SpecConstant *constants, uint32_t constantCount, std::vector<uint8_t> &output, bool optimize) const {
    static platform::ThreadScratch<Scratch> scratchPerThread;
    Scratch& scratch = scratchPerThread.get();
    const size_t wordCount = static_cast<size_t>(spirvWordCount);
    scratch.resolutions.assign(results.size(), Resolution{});
    // The counts are copied because the run counts them down; the module's own must stay intact
    // for the next call.
    scratch.labelReferences.assign(instructionInDegrees.begin(), instructionInDegrees.end());
    scratch.useCounts.assign(instructionOutDegrees.begin(), instructionOutDegrees.end());
    output.resize(wordCount * sizeof(uint32_t));
    if (wordCount > 0) {
        std::memcpy(output.data(), spirvWords, wordCount * sizeof(uint32_t));
    }
    if (wordCount < HeaderWords) {
        return false;
    }

    // The byte list's storage comes from the allocator and is suitably aligned for words.
    uint32_t *words = reinterpret_cast<uint32_t *>(output.data());
    SpecializationRun run(*this, words, scratch);
    if (!run.patchConstants(constants, constantCount)) {
        return false;
    }
    if (optimize) {
        if (!run.resolve()) {
            return false;
        }
        run.cleanDecorations();
    }
    // Runs without `optimize` too. After folding it is needed for phis that were resolved before
    // one of their incoming edges was removed.
    if (!run.patchPhis()) {
        return false;
    }
    output.resize(run.compact(optimize) * sizeof(uint32_t));
    return true;
}

} // namespace Tessera
