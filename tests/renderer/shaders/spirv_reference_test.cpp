// The specialiser against spirv-opt: after the same constants, the same branches survive.
#include "spirv_tools.hpp"
#include "test_modules.hpp"

#include <gtest/gtest.h>

namespace spirv_reference_test {
namespace {

// Tallies from one disassembly. Only these counts are compared, so our module and the reference
// may number their ids or lay out their code differently and still agree.
struct BranchCounts {
    size_t conditional = 0;
    size_t switchesWithCases = 0;
};

BranchCounts branchCounts(const std::string &text) {
    BranchCounts counts;
    counts.conditional = spirv_tools::linesWith(text, "OpBranchConditional").size();
    for (const std::string &line : spirv_tools::linesWith(text, "OpSwitch")) {
        // "OpSwitch %selector %default" alone has no cases left.
        size_t fields = 0;
        // A field begins where a non-space follows a space, so a run of several spaces does not
        // add fields.
        bool inField = false;
        for (char c : line.substr(line.find("OpSwitch"))) {
            if (c != ' ' && !inField) {
                fields++;
            }
            inField = c != ' ';
        }
        // "OpSwitch %5 %9 0 %7" has five fields and is counted, while "OpSwitch %5 %9" has three
        // and is not. A switch adds one however many cases it keeps.
        counts.switchesWithCases += fields > 3 ? 1 : 0;
    }
    return counts;
}

// Rows whose branch shader divides by zero or divides the most negative value by -1: we leave
// those unresolved, spirv-opt traps on the second.
bool undefinedArithmetic(const std::vector<Tessera::SpecConstant> &row) {
    // The size test must come first: shorter rows have no row[3] to read. Rows of any other length
    // are never skipped.
    return row.size() == 4 && (row[3].values[0] == 0 || row[2].values[0] == 0x80000000u);
}

// `bytes` is the length in bytes, not words. The module is parsed once and then specialised for
// each row, so a row's result must not depend on the rows before it.
void compareWithReference(const uint32_t *words, size_t bytes, const std::vector<std::vector<Tessera::SpecConstant>> &table, bool signedThird) {
    Tessera::SpirvSpecializer specializer;
    ASSERT_TRUE(specializer.parse(words, bytes));
    for (const auto &row : table) {
        if (undefinedArithmetic(row)) {
            continue;
        }
        std::vector<uint8_t> ours;
        ASSERT_TRUE(specializer.specialize(row.data(), static_cast<uint32_t>(row.size()), ours, true));
        const std::string argument = test_modules::specConstantArgument(row, signedThird);
        // Freezing turns the specialisation constants into plain ones so that ccp can propagate
        // them. The second round of ccp and branch removal catches conditions that become constant
        // only once the first round has removed some paths.
        const std::vector<uint32_t> reference = spirv_tools::optimize(
            words, bytes,
            "--set-spec-const-default-value \"" + argument +
                "\" --freeze-spec-const --ccp --eliminate-dead-branches --eliminate-dead-code-aggressive --ccp --eliminate-dead-branches");
        ASSERT_FALSE(reference.empty()) << argument;
        const BranchCounts our = branchCounts(spirv_tools::disassemble(ours.data(), ours.size()));
        // The reference is a vector of words, hence the factor of 4; our output is already in
        // bytes.
        const BranchCounts their = branchCounts(spirv_tools::disassemble(reference.data(), reference.size() * 4));
        EXPECT_EQ(our.conditional, their.conditional) << argument;
        EXPECT_EQ(our.switchesWithCases, their.switchesWithCases) << argument;
    }
}

} // namespace

TEST(SpirvReference, BranchShaderKeepsTheBranchesSpirvOptKeeps) {
    using namespace Tessera::shaders;
    compareWithReference(testBranchesPSSPIRV, testBranchesPSSPIRVSize, test_modules::branchConstantTable(), true);
}

TEST(SpirvReference, CombinerShaderKeepsTheBranchesSpirvOptKeeps) {
    using namespace Tessera::shaders;
    compareWithReference(testCombinerPSSPIRV, testCombinerPSSPIRVSize, test_modules::combinerConstantTable(), false);
}

} // namespace spirv_reference_test
