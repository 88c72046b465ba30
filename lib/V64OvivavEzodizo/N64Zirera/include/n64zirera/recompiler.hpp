// Instruction translation: walks one MIPS function and describes it step by step to a generator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <vector>

#include "n64zirera/analysis.hpp"
#include "n64zirera/context.hpp"
#include "n64zirera/generator.hpp"
#include "n64zirera/mips.hpp"

namespace N64Zirera {

// Guest addresses of calls into the middle of a section, one list per section.
using StaticFunctionLists = std::vector<std::vector<uint32_t>>;

// Storage translation reuses from one function to the next: given, translating a function
// allocates nothing once its vectors have grown to the longest function's needs.
struct TranslationBuffers {
    std::vector<mips::Instruction> instructions;
    std::vector<uint32_t> branch_labels;
    std::vector<JumpTable> jump_tables;
    std::vector<uint32_t> jump_table_loads;  // guest addresses of the tables' loads, sorted
};

// Translates `context.functions[function_index]`. Expects the decoder's translation settings
// (mips::use_translation_settings). `static_funcs` and `buffers` may be null.
bool recompile_function(Generator& generator, const Context& context, size_t function_index,
                        std::ostream& output_file, StaticFunctionLists* static_funcs,
                        bool tag_reference_relocations, TranslationBuffers* buffers = nullptr);
// Words of a function translated one after another, in address order: [begin, end) by index.
struct WordRun {
    size_t begin = 0, end = 0;
};

// The same for `code`, a form of function `function_index` that a generator rewrote (its words
// at the function's own address, more after them), whose words carry `relocs` (address order).
// The words are translated run after run (all of them in order when `runs` is empty), so that
// words placed after the function's own can be translated in the middle of it.
bool recompile_function_code(Generator& generator, const Context& context, size_t function_index, const Function& code,
                             const std::vector<Reloc>& relocs, const std::vector<WordRun>& runs,
                             StaticFunctionLists* static_funcs, bool tag_reference_relocations,
                             TranslationBuffers* buffers = nullptr);

}  // namespace N64Zirera
