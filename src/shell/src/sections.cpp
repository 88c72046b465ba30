// The translated code's section table. The game's code joins it in its own unit; until then
// the table is empty and the entry below stands in for the game's entry function.
#include <cstdio>

#include "brelk/log.hpp"
#include "brelk/shell.hpp"
#include "platform/process.hpp"
#include "zirera/sections.hpp"

// The game's entry; the translated code defines the real one, which replaces this.
extern "C" __attribute__((weak)) void func_80001C00(uint8_t*, zirera_context*) {
    std::fprintf(stderr, "[brelk] the game's translated code is not part of this build; stopping at its entry\n");
    brelk::log::flush();
    platform::quick_exit(1);
}

namespace brelk {
namespace {
const int32_t section_indices[] = {-1};
} // namespace

void register_sections() {
    zirera::register_overlays(zirera::SectionTableRecord{nullptr, 0, 0},
                              zirera::IndexTableRecord{section_indices, 1});
}

} // namespace brelk
