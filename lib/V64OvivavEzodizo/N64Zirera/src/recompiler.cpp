// Instruction translation: the translator's helpers off its paths, and its form for the generator interface.
#include "n64zirera/recompiler.hpp"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <span>
#include <string>

#include "n64zirera/translation.hpp"

namespace N64Zirera {
namespace translation {

// The text is built in a 256-byte buffer, so a result longer than 255 characters is cut there, and
// a formatting error gives an empty string.
std::string text_printf(const char* format, ...) {
    char buffer[256];
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    // vsnprintf returns the length the full text would have had, not what it stored. A
    // 300-character result therefore has to be clipped to 255, or the string would read past the
    // buffer.
    return std::string(buffer, length < 0 ? 0 : std::min<size_t>(size_t(length), sizeof(buffer) - 1));
}

// Reports the relocation at reloc_index if its address equals vram exactly; otherwise the default
// AppliedReloc comes back with present unset. There is no search, so the caller must keep the
// index in step with the instruction it is on.
AppliedReloc resolve_reloc(const Context& context, std::span<const Reloc> relocs, size_t reloc_index, uint32_t vram) {
    AppliedReloc applied;
    if (reloc_index >= relocs.size()) return applied;
    const Reloc& reloc = relocs[reloc_index];
    if (reloc.address != vram) return applied;
    applied.present = true;
    const uint16_t target = reloc.target_section;
    applied.section = target;
    if (!reloc.reference_symbol) {
        // For a local target the type is filled in just when the target section can move.
        // Otherwise present and section are set but the type keeps its default.
        if (target != SectionAbsolute && target < context.sections.size() && context.sections[target].relocatable) {
            applied.type = reloc.type;
            applied.target_section_offset = reloc.target_section_offset;
        }
        // otherwise an absolute or fixed local target: the instruction's own bits are right
    } else {
        applied.type = reloc.type;
        applied.target_section_offset = reloc.target_section_offset;
        // A range test over the relocation constants, so it depends on their numeric order.
        if (reloc.type >= RelocMips26 && reloc.type <= RelocMipsLo16) {
            applied.has_symbol = true;
            applied.symbol_index = reloc.symbol_index;
        }
        // High and low halves aimed at a reference section that does not move are dropped: the
        // instruction already holds the final address bits. Imports and events are exempt, as is a
        // context that asks to keep reference relocations.
        if (target != SectionImport && target != SectionEvent && !context.keep_reference_relocations &&
            (reloc.type == RelocMipsHi16 || reloc.type == RelocMipsLo16)) {
            const bool relocatable_reference =
                target < context.reference_sections.size() && context.reference_sections[target].relocatable;
            if (target == SectionAbsolute || !relocatable_reference) {
                applied.type = 0;
                applied.has_symbol = false;
            }
        }
    }
    // The redirect comes last, so the tests above judge the section recorded in the relocation,
    // not its replacement.
    if (auto it = context.section_redirects.find(applied.section); it != context.section_redirects.end()) {
        applied.section = it->second;
    }
    return applied;
}

// Picks the symbol table from the section number; anything but the event and import sections is
// looked up among the reference symbols. An index past the table returns false and leaves offset
// untouched.
bool symbol_section_offset(const Context& context, uint16_t section, uint32_t symbol_index, uint32_t& offset) {
    if (section == SectionEvent) {
        if (symbol_index >= context.event_symbols.size()) return false;
        offset = context.event_symbols[symbol_index].base.section_offset;
    } else if (section == SectionImport) {
        if (symbol_index >= context.import_symbols.size()) return false;
        offset = context.import_symbols[symbol_index].base.section_offset;
    } else {
        if (symbol_index >= context.reference_symbols.size()) return false;
        offset = context.reference_symbols[symbol_index].section_offset;
    }
    return true;
}

// The pointer may refer into function.name, so it must not outlive that string or a change to it.
const char* name_of(const Function& function) {
    return function.name.empty() ? "an unnamed function" : function.name.c_str();
}

// The result is false in all cases, so a caller can refuse and fail in one return statement. The
// reason is appended outside text_printf, which keeps it clear of the 255-character limit.
bool refuse(Generator& generator, const Function& function, const mips::Instruction& instruction,
            const std::string& why) {
    generator.refused(text_printf("%s at 0x%08X (%s): ", name_of(function), instruction.vram(),
                                  instruction.disassemble().c_str()) +
                      why);
    return false;
}

bool refuse_for_generator(Generator& generator, const Function& function, const mips::Instruction& instruction) {
    const std::string why = generator.failure();
    std::fprintf(stderr, "The generator cannot translate 0x%08X in %s: %s\n", instruction.vram(), function.name.c_str(),
                 why.c_str());
    return refuse(generator, function, instruction, why);
}

}  // namespace translation

std::string FunctionLabel::name() const {
    static constexpr char digits[] = "0123456789ABCDEF";
    switch (kind) {
    case Kind::Instruction: {
        char text[10] = {'L', '_'};
        // Takes the top four bits first: with value 0x80001A4C the shifts run 28, 24 down to 0 and
        // give L_80001A4C.
        for (int i = 0; i < 8; ++i) text[2 + i] = digits[(value >> (28 - 4 * i)) & 0xF];
        // The array has no terminating zero, so its length must be passed.
        return std::string(text, sizeof text);
    }
    // The differing prefixes keep labels apart even when two kinds carry the same value.
    case Kind::AfterCall: return "after_" + std::to_string(value);
    case Kind::SkipSlot: return "skip_" + std::to_string(value);
    }
    return {};
}

bool recompile_function(Generator& generator, const Context& context, size_t function_index,
                        std::ostream& output_file, StaticFunctionLists* static_funcs,
                        bool tag_reference_relocations, TranslationBuffers* buffers) {
    (void)output_file;
    return translate_context_function(generator, context, function_index, static_funcs, tag_reference_relocations,
                                      buffers);
}

bool recompile_function_code(Generator& generator, const Context& context, size_t function_index, const Function& code,
                             const FunctionRewrite& rewrite, StaticFunctionLists* static_funcs,
                             bool tag_reference_relocations, TranslationBuffers* buffers) {
    return translate_function_code(generator, context, function_index, code, rewrite, static_funcs,
                                   tag_reference_relocations, buffers);
}

}  // namespace N64Zirera
