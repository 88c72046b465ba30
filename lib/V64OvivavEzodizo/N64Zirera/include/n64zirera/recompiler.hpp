// Instruction translation: walks one MIPS function and describes it step by step to a generator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <unordered_set>
#include <vector>

#include "n64zirera/analysis.hpp"
#include "n64zirera/context.hpp"
#include "n64zirera/generator.hpp"
#include "n64zirera/mips.hpp"

namespace N64Zirera {

// Guest addresses of calls into the middle of a section, one list per section.
using StaticFunctionLists = std::vector<std::vector<uint32_t>>;

// Translates `context.functions[function_index]`. Expects the decoder's translation settings
// (mips::use_translation_settings). `static_funcs` may be null.
bool recompile_function(Generator& generator, const Context& context, size_t function_index,
                        std::ostream& output_file, StaticFunctionLists* static_funcs,
                        bool tag_reference_relocations);

// Translates instruction `instr_index` of `function`, and its delay slot when it has one.
bool process_instruction(Generator& generator, const Context& context, const Function& function,
                         size_t function_index, const std::vector<JumpTable>& jump_tables,
                         const std::unordered_set<uint32_t>& jtbl_lw_instructions, size_t instr_index,
                         const std::vector<mips::Instruction>& instructions, std::ostream& output_file,
                         bool in_delay_slot, bool emit_after_label, int after_count, size_t reloc_index,
                         bool& skip_next, bool& is_likely, bool tag_reference_relocations,
                         StaticFunctionLists* static_funcs, bool slot_done = false);

}  // namespace N64Zirera
