// Builds symbol files record by record, for tests of the reader.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace N64Zirera::testing {

// Holds the contents of a symbol file as plain fields and serialises them into bytes with build().
// The output is a magic, the version, nine record counts, the string size and the padded strings,
// followed by the sections and the remaining record blocks. Nothing is validated, so a test can
// also describe a malformed file by setting a field to a wrong value.
struct SymbolFileSpec {
    struct SectionSpec {
        uint32_t flags = 0, rom = 0, ram = 0x81000000, size = 0, bss = 0;
        std::vector<std::array<uint32_t, 2>> funcs;   // offset, size
        std::vector<std::array<uint32_t, 4>> relocs;  // offset, type, value, target
    };
    uint32_t version = 1;
    std::string strings;
    std::optional<uint32_t> string_size;  // written instead of the padded length of `strings`
    std::vector<SectionSpec> sections;
    std::vector<std::array<uint32_t, 3>> dependencies, imports, dependency_events, exports;
    std::vector<std::array<uint32_t, 4>> replacements, hooks;
    std::vector<std::array<uint32_t, 2>> callbacks, events;

    std::vector<uint8_t> build() const {
        std::vector<uint8_t> out;
        auto put = [&](uint32_t v) {
            // Writes the low byte first: 0x81000000 becomes 00 00 00 81.
            for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
        };
        // Pads to a multiple of four, so five characters take eight bytes and an empty string
        // takes none.
        std::string padded = strings;
        while (padded.size() % 4) padded.push_back('\0');
        for (char c : std::string("N64ZSYMS")) out.push_back(static_cast<uint8_t>(c));
        put(version);
        // The counts stand in the same order as the blocks written below; the two orders must
        // change together.
        for (size_t count : {sections.size(), dependencies.size(), imports.size(), dependency_events.size(),
                             replacements.size(), exports.size(), callbacks.size(), events.size(), hooks.size()}) {
            put(static_cast<uint32_t>(count));
        }
        // An override changes only this field; the padded bytes that follow stay the same.
        put(string_size.value_or(static_cast<uint32_t>(padded.size())));
        out.insert(out.end(), padded.begin(), padded.end());
        for (const SectionSpec& s : sections) {
            // Both record counts come from the vectors, so they always match the records that
            // follow.
            for (uint32_t v : {s.flags, s.rom, s.ram, s.size, s.bss, uint32_t(s.funcs.size()), uint32_t(s.relocs.size())}) put(v);
            for (const auto& f : s.funcs) for (uint32_t v : f) put(v);
            for (const auto& r : s.relocs) for (uint32_t v : r) put(v);
        }
        for (const auto* block : {&dependencies, &imports, &dependency_events}) for (const auto& r : *block) for (uint32_t v : r) put(v);
        for (const auto& r : replacements) for (uint32_t v : r) put(v);
        for (const auto& r : exports) for (uint32_t v : r) put(v);
        for (const auto& r : callbacks) for (uint32_t v : r) put(v);
        for (const auto& r : events) for (uint32_t v : r) put(v);
        for (const auto& r : hooks) for (uint32_t v : r) put(v);
        return out;
    }
};

}  // namespace N64Zirera::testing
