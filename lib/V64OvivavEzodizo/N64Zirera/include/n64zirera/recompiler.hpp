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
    std::vector<mips::Instruction> instructions;  // the function's decoded words first (it only grows)
    std::vector<uint32_t> branch_labels;
    std::vector<JumpTable> jump_tables;
    std::vector<uint32_t> jump_table_loads;  // guest addresses of the tables' loads, sorted
    // Set by a generator that decoded and analysed the words it then has translated (a function
    // or its rewrite) before: `instructions` holds their decoding, `jump_tables` what the
    // analysis found, and `analysed_ok` whether it took them. Translating those words takes
    // both as they are, once.
    const Function* analysed = nullptr;
    bool analysed_ok = false;
};

// Translates `context.functions[function_index]`. Expects the decoder's translation settings
// (mips::use_translation_settings). `static_funcs` and `buffers` may be null. (translation.hpp has
// this and recompile_function_code for a generator's own final type, called without dispatch.)
bool recompile_function(Generator& generator, const Context& context, size_t function_index,
                        std::ostream& output_file, StaticFunctionLists* static_funcs,
                        bool tag_reference_relocations, TranslationBuffers* buffers = nullptr);
// Words of a function translated one after another, in address order: [begin, end) by index.
struct WordRun {
    size_t begin = 0, end = 0;
};

// How a generator rewrote a function for translation: the relocations its words carry (address
// order), the runs its words are translated in (all of them in order when empty), so that words
// placed after the function's own can be translated in the middle of it, and the words it
// copied from other functions.
struct FunctionRewrite {
    std::vector<Reloc> relocs;
    std::vector<WordRun> runs;
    std::vector<CopiedWords> copies;
};

// The same for `code`, a form of function `function_index` that a generator rewrote (its words
// at the function's own address, more after them).
bool recompile_function_code(Generator& generator, const Context& context, size_t function_index, const Function& code,
                             const FunctionRewrite& rewrite, StaticFunctionLists* static_funcs,
                             bool tag_reference_relocations, TranslationBuffers* buffers = nullptr);

}  // namespace N64Zirera
