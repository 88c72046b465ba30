// Mod symbol files ("N64ZSYMS"): reading a code mod's symbol file and code image into a context.
#pragma once

#include <cstdint>
#include <span>
#include <unordered_map>

#include "n64zirera/context.hpp"

namespace N64Zirera {

enum class ModSymbolsResult : uint8_t {
    SymbolsOk = 0,
    BadMagic = 1,
    BadVersion = 2,
    ParseFailed = 3,
    FunctionOutsideBinary = 4,
};

// Rom address of each base-program code section -> its section index.
using SectionsByVrom = std::unordered_map<uint32_t, uint16_t>;

// Reads both files into `out`; on any failure `out` is left empty.
ModSymbolsResult parse_mod_symbols(std::span<const uint8_t> symbols, std::span<const uint8_t> binary,
                                   const SectionsByVrom& sections_by_vrom, Context& out);

// The body parser of version 1 files: fills `out` with functions whose words are zero.
bool parse_mod_symbols_v1(std::span<const uint8_t> symbols, const SectionsByVrom& sections_by_vrom, Context& out);

}  // namespace N64Zirera
