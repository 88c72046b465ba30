// The embedded test modules and the tables of specialisation constants the tests run over.
#pragma once

#include "shaders/spirv_specializer.hpp"

#include "testBranchesHalfPS.hpp"
#include "testBranchesPS.hpp"
#include "testCombinerPS.hpp"
#include "testFullscreenVS.hpp"
#include "testLoopCS.hpp"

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
    const uint32_t rows[][5] = {
        {0x0000, 0x0000, 0x0000, 0x0000, 0},  {0x6F31, 0x6F39, 0x0000, 0x0000, 0},
        {0x4123, 0x1234, 0x5678, 0x9ABC, 1},  {0x3F5E, 0x2E4D, 0x1C3B, 0x0A29, 3},
        {0x1FFFF, 0x3FFFF, 0x2FFFF, 0x10000, 15}, {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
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
