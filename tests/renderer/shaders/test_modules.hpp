// The embedded test modules and the tables of specialisation constants the tests run over.
#pragma once

#include "shaders/spirv_specializer.hpp"

#include "testBranchesHalfPS.hpp"
#include "testBranchesPS.hpp"
#include "testCombinerPS.hpp"
#include "testFullscreenVS.hpp"
#include "testLoopCS.hpp"
#include "testSolidGlslPS.hpp"

#include <string>
#include <vector>

namespace test_modules {

struct Module {
    const char *name;
    const uint32_t *words;
    size_t bytes;
};

inline const std::vector<Module> &all() {
    using namespace Tessera::shaders;
    static const std::vector<Module> modules = {
        {"testFullscreenVS", testFullscreenVSSPIRV, testFullscreenVSSPIRVSize},
        {"testBranchesPS", testBranchesPSSPIRV, testBranchesPSSPIRVSize},
        {"testBranchesHalfPS", testBranchesHalfPSSPIRV, testBranchesHalfPSSPIRVSize},
        {"testCombinerPS", testCombinerPSSPIRV, testCombinerPSSPIRVSize},
        {"testLoopCS", testLoopCSSPIRV, testLoopCSSPIRVSize},
        {"testSolidGlslPS", testSolidGlslPSSPIRV, testSolidGlslPSSPIRVSize},
    };
    return modules;
}

// Values for the branch shader's (mode, flags, bias, divisor) constants.
inline std::vector<std::vector<Tessera::SpecConstant>> branchConstantTable() {
    std::vector<std::vector<Tessera::SpecConstant>> table;
    const uint32_t rows[][4] = {
        {0, 0, 0, 1}, {1, 0, 0, 1}, {2, 8, 0, 1}, {2, 3, 0, 1}, {3, 1, 0xFFFFFFFFu, 1}, {3, 2, 5, 1},
        {4, 17, 0xFFFFFFFBu, 2}, {1, 1, 0x80000000u, 0}, {2, 12, 0, 0xFFFFFFFFu}, {0xFFFFFFFFu, 0xFFFFFFFFu, 0x7FFFFFFFu, 3},
    };
    for (const auto &row : rows) {
        table.push_back({{0, {row[0]}}, {1, {row[1]}}, {2, {row[2]}}, {3, {row[3]}}});
    }
    return table;
}

// Combiner parameters: (colour 0, alpha 0, colour 1, alpha 1, other mode).
inline std::vector<std::vector<Tessera::SpecConstant>> combinerConstantTable() {
    std::vector<std::vector<Tessera::SpecConstant>> table;
    // Every row reads the texture coordinates somewhere, so that no input of the pixel shader
    // goes unused (the validation layer reports an unconsumed vertex output).
    const uint32_t rows[][5] = {
        {0x4612, 0x9614, 0x0000, 0x0000, 0},         {0x0612, 0x0614, 0x4121, 0x1214, 1},
        {0x14352, 0x2C9E4, 0x5671, 0x1D3B, 3},       {0x4121, 0x4129, 0x4121, 0x4129, 15},
        {0x30421, 0x10CC4, 0x21234, 0x00003, 9},     {0xFFFF4121, 0xFFFF4129, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFE},
        {0x6A7B, 0x8C9D, 0xE0F1, 0x2345, 5},
    };
    for (const auto &row : rows) {
        table.push_back({{0, {row[0]}}, {1, {row[1]}}, {2, {row[2]}}, {3, {row[3]}}, {4, {row[4]}}});
    }
    return table;
}

// spirv-opt's form of the same constants.
inline std::string specConstantArgument(const std::vector<Tessera::SpecConstant> &constants, bool signedThird) {
    std::string argument;
    for (const Tessera::SpecConstant &constant : constants) {
        const bool isSigned = signedThird && constant.specId == 2;
        argument += (argument.empty() ? "" : " ") + std::to_string(constant.specId) + ":" +
                    (isSigned ? std::to_string(static_cast<int32_t>(constant.values[0])) : std::to_string(constant.values[0]));
    }
    return argument;
}

} // namespace test_modules
