// libFuzzer entry: the symbol file reader on arbitrary bytes, with a binary of the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "n64zirera/symbols.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const N64Zirera::SectionsByVrom sections_by_vrom = {{0x1000, 0}};
    N64Zirera::Context context;
    const std::span<const uint8_t> bytes(data, size);
    const auto result = N64Zirera::parse_mod_symbols(bytes, bytes, sections_by_vrom, context);
    if (result != N64Zirera::ModSymbolsResult::SymbolsOk && !context.functions.empty()) std::abort();
    return 0;
}
