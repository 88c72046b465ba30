// Tests of the shader build step's output and of specialising the embedded test modules.
#include "spirv_tools.hpp"
#include "test_modules.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

namespace embedded_shaders_test {
// Checks the embedded SPIR-V modules as they were built and again after the specializer has
// rewritten them. The specializer is used in two steps: a module is parsed once, then specialised
// as often as needed with different constants. The tests follow that order, from validating and
// parsing each module, through specialising three of them for rows of constants, to several
// threads sharing one parsed module.
TEST(EmbeddedShaders, EveryModulePassesValidation) {
    for (const test_modules::Module &module : test_modules::all()) {
        // A SPIR-V header is five words, 20 bytes, so a module has to be longer than that. The
        // assertion also guards the read of the first word below.
        ASSERT_GT(module.bytes, 20u) << module.name;
        EXPECT_EQ(module.bytes % 4, 0u);
        // This is the SPIR-V magic number; it compares equal only if the words are in the host's
        // byte order.
        EXPECT_EQ(module.words[0], 0x07230203u) << module.name;
        // The strictest environment any of them is built for.
        EXPECT_EQ(spirv_tools::validate(module.words, module.bytes, "vulkan1.2"), "") << module.name;
    }
}

TEST(EmbeddedShaders, DefinesReachTheCompiler) {
    using namespace Tessera::shaders;
    // Different sizes already prove different code. The bytes are compared only when the sizes are
    // equal, so the comparison cannot run past the shorter array.
    EXPECT_TRUE(testBranchesPSSPIRVSize != testBranchesHalfPSSPIRVSize ||
                std::memcmp(testBranchesPSSPIRV, testBranchesHalfPSSPIRV, testBranchesPSSPIRVSize) != 0);
    // Size and pointer have to agree: either both describe a DXIL blob or both are empty.
    EXPECT_EQ(testBranchesPSDXILSize == 0, testBranchesPSDXIL == nullptr);
}

TEST(EmbeddedShaders, ModulesWithoutLoopCarriedValuesParse) {
    for (const test_modules::Module &module : test_modules::all()) {
        Tessera::SpirvSpecializer specializer;
        // The parser gives its reason on stderr. The capture is ended in the same pass, before the
        // next one starts.
        testing::internal::CaptureStderr();
        const bool parsed = specializer.parse(module.words, module.bytes);
        const std::string message = testing::internal::GetCapturedStderr();
        if (std::strcmp(module.name, "testLoopCS") == 0) {
            // Its loop counter is a phi fed from the loop body.
            EXPECT_FALSE(parsed);
            EXPECT_NE(message.find("cyclic dependency"), std::string::npos) << message;
        }
        else {
            EXPECT_TRUE(parsed) << module.name << ": " << message;
        }
    }
}

TEST(EmbeddedShaders, SpecializedModulesPassValidationForEveryConstantRow) {
    struct Subject {
        const uint32_t *words;
        size_t bytes;
        std::vector<std::vector<Tessera::SpecConstant>> table;
    };
    using namespace Tessera::shaders;
    // The last table is one row without constants, not an empty table, so the vertex shader is
    // still specialised once per optimize setting.
    const Subject subjects[] = {
        {testBranchesPSSPIRV, testBranchesPSSPIRVSize, test_modules::branchConstantTable()},
        {testCombinerPSSPIRV, testCombinerPSSPIRVSize, test_modules::combinerConstantTable()},
        {testFullscreenVSSPIRV, testFullscreenVSSPIRVSize, {{}}},
    };
    for (const Subject &subject : subjects) {
        // One parse serves all rows, so a call that spoiled the parsed state would show up in a
        // later row.
        Tessera::SpirvSpecializer specializer;
        ASSERT_TRUE(specializer.parse(subject.words, subject.bytes));
        for (const auto &row : subject.table) {
            for (bool optimize : {false, true}) {
                std::vector<uint8_t> output;
                ASSERT_TRUE(specializer.specialize(row.data(), static_cast<uint32_t>(row.size()), output, optimize));
                EXPECT_EQ(spirv_tools::validate(output), "") << test_modules::specConstantArgument(row, false) << " optimize " << optimize;
                // Only optimised output is held to the size of its input.
                if (optimize) {
                    EXPECT_LE(output.size(), subject.bytes);
                }
            }
        }
    }
}

TEST(EmbeddedShaders, ThreadsSpecializeOneParsedModuleAtOnce) {
    using namespace Tessera::shaders;
    Tessera::SpirvSpecializer specializer;
    ASSERT_TRUE(specializer.parse(testCombinerPSSPIRV, testCombinerPSSPIRVSize));
    const auto table = test_modules::combinerConstantTable();
    // The reference outputs are made on one thread before the others start, and are only read
    // after that.
    std::vector<std::vector<uint8_t>> expected(table.size());
    for (size_t row = 0; row < table.size(); row++) {
        ASSERT_TRUE(specializer.specialize(table[row].data(), static_cast<uint32_t>(table[row].size()), expected[row], true));
    }
    constexpr size_t ThreadCount = 4;
    // Each thread counts in its own slot, so no lock is needed; the slots are read after the
    // joins.
    std::vector<size_t> mismatches(ThreadCount, 0);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < ThreadCount; t++) {
        // The thread number is copied because the loop goes on changing it. The rest is taken by
        // reference and has to outlive the threads.
        threads.emplace_back([&, t] {
            std::vector<uint8_t> output;
            for (size_t k = 0; k < 50; k++) {
                // The offset starts the threads on different rows: at k = 0, threads 0 to 3 take
                // rows 0 to 3, wrapped to the table's length.
                const size_t row = (k + t) % table.size();
                // A failed call counts as a mismatch too. The vector is reused between calls, so
                // specialising has to replace its old contents, not append to them.
                if (!specializer.specialize(table[row].data(), static_cast<uint32_t>(table[row].size()), output, true) || output != expected[row]) {
                    mismatches[t]++;
                }
            }
        });
    }
    for (std::thread &thread : threads) {
        thread.join();
    }
    for (size_t t = 0; t < ThreadCount; t++) {
        EXPECT_EQ(mismatches[t], 0u) << "thread " << t;
    }
}

} // namespace embedded_shaders_test
