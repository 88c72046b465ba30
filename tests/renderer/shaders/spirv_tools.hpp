// Test helpers that run the SPIR-V tools (assembler, validator, optimiser, disassembler).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace spirv_tools {

// Assembles SPIR-V text; fails the current test on an assembler error.
std::vector<uint32_t> assemble(const std::string &text, const std::string &targetEnv = "spv1.0");
// Empty when the module validates, else spirv-val's report.
std::string validate(const void *data, size_t size, const std::string &targetEnv = "vulkan1.0");
std::string validate(const std::vector<uint32_t> &words);
std::string validate(const std::vector<uint8_t> &bytes);
// Runs spirv-opt with `arguments`; empty on failure.
std::vector<uint32_t> optimize(const void *data, size_t size, const std::string &arguments);
std::string disassemble(const void *data, size_t size);
std::vector<uint32_t> toWords(const std::vector<uint8_t> &bytes);
// Lines of the disassembly that hold `opcodeName` (e.g. "OpBranchConditional").
std::vector<std::string> linesWith(const std::string &disassembly, const std::string &opcodeName);
// The line that defines `id` ("%12"), without its indentation.
std::string definitionOf(const std::string &disassembly, const std::string &id);
// The definition of the first value of the module's only OpPhi.
std::string phiValueDefinition(const std::string &disassembly);

} // namespace spirv_tools
