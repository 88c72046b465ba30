// The symbol file reader on hand-built files: every malformed file is refused with an empty context.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "n64zirera/symbols.hpp"
#include "symbol_file_builder.hpp"

namespace N64Zirera::testing::symbols_test {
namespace {

// Bundles what one read leaves behind, so a test can check the result code, the context and the
// printed text of the same call together.
struct Parsed {
    ModSymbolsResult result;
    Context context;
    // Everything the reader printed to stdout. Tests compare it with the whole expected text, so
    // an extra or missing line fails them too.
    std::string out;
};

// Runs the reader on a context that already holds a dependency and captures what it prints.
// Passing no section map means that no original section is known, so a relocation against an
// original section address is refused unless the test supplies the map.
Parsed parse(const std::vector<uint8_t>& symbols, const std::vector<uint8_t>& binary,
             const SectionsByVrom& sections_by_vrom = {}) {
    Parsed parsed;
    // a context that holds something, to see that a failed read empties it
    parsed.context.dependencies.push_back("stale");
    ::testing::internal::CaptureStdout();
    parsed.result = parse_mod_symbols(symbols, binary, sections_by_vrom, parsed.context);
    // The C library may still hold printed text in its buffer; flushing while the capture is
    // active makes sure that text is in the captured string.
    std::fflush(stdout);
    parsed.out = ::testing::internal::GetCapturedStdout();
    return parsed;
}

// Tells whether a refused read left nothing behind. Because parse plants a stale dependency first,
// a refusal that returns early without clearing the context fails here as well.
bool is_empty(const Context& context) {
    return context.sections.empty() && context.functions.empty() && context.dependencies.empty() &&
           context.import_symbols.empty() && context.exported_funcs.empty() && context.functions_by_vram.empty() &&
           context.replacements.empty() && context.hooks.empty() && context.callbacks.empty() &&
           context.event_symbols.empty();
}

// One section at rom 0 with two functions, a local relocation, one dependency with an import
// and an event, an export, a callback, an event, a replacement and a hook.
SymbolFileSpec valid_spec() {
    SymbolFileSpec spec;
    // The names are cut out of this one string by start and size: base is 0 to 3, draw 4 to 7,
    // on_frame 8 to 15, pick 16 to 19 and mine 20 to 23. The total of 24 bytes is the size quoted
    // by the refusal messages, so changing the string means changing those messages.
    spec.strings = "basedrawon_framepickmine";
    SymbolFileSpec::SectionSpec section;
    // Equals the 16 bytes of kBinary, so the section ends exactly at the end of the binary and any
    // growth goes past it.
    section.size = 16;
    section.funcs = {{0, 8}, {8, 8}};
    // Each entry is offset, type, target offset or symbol index, and target section. The top bit
    // of the last field marks a local section with its index in the low bits, so 0x80000000 is
    // section 0. The two highest values used here select imports and events instead, and then the
    // third field is the index of the import or event.
    section.relocs = {{0, 5, 0x8, 0x80000000}, {4, 6, 0x8, 0x80000000}, {8, 4, 0, 0xFFFFFFFE}, {12, 4, 0, 0xFFFFFFFD}};
    spec.sections = {section};
    // The last two fields are the start and size of the name, so this dependency is "base".
    spec.dependencies = {{0, 0, 4}};
    // Name start, name size and the index of the owning dependency: "draw" from dependency 0. The
    // dependency event below has the same layout and reads "on_frame".
    spec.imports = {{4, 4, 0}};
    spec.dependency_events = {{8, 8, 0}};
    // The first field is the index of the replacing function and the third is the address of the
    // replaced one, which comes back as base_vram.
    spec.replacements = {{0, 0x1000, 0x80001C00, 0}};
    // Function index, then name start and size: function 1 is exported as "pick". This is also the
    // name the function carries after reading.
    spec.exports = {{1, 16, 4}};
    // Dependency event index first, function index second.
    spec.callbacks = {{0, 0}};
    spec.events = {{20, 4}};
    spec.hooks = {{1, 0x1000, 0x80001C40, 1}};
    return spec;
}

// Four big-endian instruction words, two for each function of valid_spec. The refusal messages and
// the edge cases below count on the length of 16 bytes.
const std::vector<uint8_t> kBinary = {0x3C, 0x04, 0x81, 0x00, 0x24, 0x84, 0x00, 0x08,
                                      0x0C, 0x00, 0x00, 0x00, 0x0C, 0x00, 0x00, 0x00};

// Follows each table of valid_spec into the context. Sizes of the lists that are indexed
// repeatedly are asserted first, so a short list stops the test instead of being read out of
// range.
TEST(SymbolFile, ValidFileFillsTheContext) {
    const Parsed p = parse(valid_spec().build(), kBinary);
    ASSERT_EQ(p.result, ModSymbolsResult::SymbolsOk) << p.out;
    const Context& c = p.context;
    ASSERT_EQ(c.sections.size(), 1u);
    EXPECT_EQ(c.sections[0].name, "mod_section_0");
    EXPECT_TRUE(c.sections[0].relocatable);
    ASSERT_EQ(c.functions.size(), 2u);
    // The section's address 0x81000000 plus the function's offset 8.
    EXPECT_EQ(c.functions[1].vram, 0x81000008u);
    EXPECT_EQ(c.functions[1].name, "pick");
    EXPECT_EQ(c.functions[0].words.size(), 2u);
    // The bytes 3C 04 81 00 are kept as they lie in the file, so a little-endian host sees the
    // word 0x0081043C and not 0x3C048100. Code that decodes these words has to swap them first.
    EXPECT_EQ(c.functions[0].words[0], 0x0081043Cu);  // bytes in file order
    EXPECT_EQ(c.functions_by_vram.at(0x81000008u), std::vector<size_t>{1});
    ASSERT_EQ(c.sections[0].relocs.size(), 4u);
    EXPECT_EQ(c.sections[0].relocs[0].address, 0x81000000u);
    // A relocation against a section of the mod itself is not a reference symbol; one against an
    // original section is, as the last block of AcceptedEdgeForms shows.
    EXPECT_FALSE(c.sections[0].relocs[0].reference_symbol);
    EXPECT_EQ(c.sections[0].relocs[2].target_section, SectionImport);
    EXPECT_EQ(c.sections[0].relocs[3].target_section, SectionEvent);
    EXPECT_EQ(c.dependencies, std::vector<std::string>{"base"});
    ASSERT_EQ(c.import_symbols.size(), 1u);
    EXPECT_EQ(c.import_symbols[0].base.name, "draw");
    EXPECT_EQ(c.dependency_events[0].event_name, "on_frame");
    EXPECT_EQ(c.exported_funcs, std::vector<uint32_t>{1});
    EXPECT_EQ(c.callbacks.size(), 1u);
    EXPECT_EQ(c.event_symbols[0].base.name, "mine");
    EXPECT_EQ(c.replacements[0].base_vram, 0x80001C00u);
    EXPECT_EQ(c.hooks[0].flags, 1u);
}

// Checks the order of the first refusals: a file too short for the twelve bytes ahead of the
// counts is a bad magic, a wrong version has its own result, and only then do missing counts
// become a parse failure.
TEST(SymbolFile, HeaderChecks) {
    std::vector<uint8_t> eleven(11, 0);
    EXPECT_EQ(parse(eleven, kBinary).result, ModSymbolsResult::BadMagic);
    SymbolFileSpec version2;
    version2.version = 2;
    EXPECT_EQ(parse(version2.build(), kBinary).result, ModSymbolsResult::BadVersion);
    std::vector<uint8_t> short_header = SymbolFileSpec{}.build();
    // Forty bytes keep the start of the header intact but cut off the count that begins at offset
    // 44.
    short_header.resize(40);
    const Parsed p = parse(short_header, kBinary);
    EXPECT_EQ(p.result, ModSymbolsResult::ParseFailed);
    EXPECT_EQ(p.out, "");
}

struct RefusalCase {
    const char* name;
    // Damages a fresh valid_spec in one place, so the refusal can only come from that change.
    std::function<void(SymbolFileSpec&)> change;
    const char* message;  // "" for a silent refusal
    // Entries that leave this out expect ParseFailed; only the function that runs past the binary
    // has a result of its own.
    ModSymbolsResult result = ModSymbolsResult::ParseFailed;
};

TEST(SymbolFile, MalformedFilesAreRefusedWithTheirMessage) {
    // The numbers sit close to the limits. A name at 20 with size 8 ends at 28, past the 24 bytes;
    // a name at 24 with size 1 starts right at the end. Start 0xFFFFFFFF plus size 2 would wrap to
    // 1 in 32 bits and look valid, so the check must not add in 32 bits. A function at 8 with size
    // 12 ends at 20 in a binary of 16 bytes.
    const RefusalCase cases[] = {
        {"string data size not a multiple of 4", [](SymbolFileSpec& s) { s.string_size = 6; },
         "String data size of 6 is not a multiple of 4\n"},
        {"string data beyond the file", [](SymbolFileSpec& s) { s.string_size = 0x10000; }, ""},
        {"fixed address only", [](SymbolFileSpec& s) { s.sections[0].flags = 1; },
         "Fixed address sections that aren't globally loaded aren't currently supported\n"},
        {"globally loaded only", [](SymbolFileSpec& s) { s.sections[0].flags = 2; },
         "A globally loaded section must have a fixed address\n"},
        {"function file offset not a word", [](SymbolFileSpec& s) { s.sections[0].funcs[0] = {2, 4}; },
         "Function 0 in section 0 file offset is not a multiple of 4\n"},
        {"function size not a word", [](SymbolFileSpec& s) { s.sections[0].funcs[1] = {8, 6}; },
         "Function 1 in section 0 size is not a multiple of 4\n"},
        {"local section out of range", [](SymbolFileSpec& s) { s.sections[0].relocs[0][3] = 0x80000003; },
         "Reloc 0 in section 0 references local section 3, but only 1 exist\n"},
        {"unknown base section", [](SymbolFileSpec& s) { s.sections[0].relocs[1][3] = 0x00001000; },
         "Reloc 1 in section 0 has a target section vrom (00001000) that doesn't match any original section\n"},
        {"dependency name outside the strings", [](SymbolFileSpec& s) { s.dependencies[0] = {0, 20, 8}; },
         "Dependency 0 has a name start of 20 and size of 8, which extend beyond the string data's total size of 24\n"},
        {"name wrapping around", [](SymbolFileSpec& s) { s.imports[0] = {0xFFFFFFFF, 2, 0}; },
         "Import 0 has a name start of 4294967295 and size of 2, which extend beyond the string data's total size of 24\n"},
        {"import of a missing dependency", [](SymbolFileSpec& s) { s.imports[0][2] = 1; },
         "Import 0 belongs to dependency 1, but only 1 dependencies were specified\n"},
        {"export of a missing function", [](SymbolFileSpec& s) { s.exports[0][0] = 2; },
         "Export 0 has a function index of 2, but the symbol file only has 2 functions\n"},
        {"function exported twice",
         [](SymbolFileSpec& s) {
             // A second export of function 1, named by bytes 0 to 3. The message gives both names,
             // the earlier export first.
             s.exports.push_back({1, 0, 4});
         },
         "Function 1 is exported twice (pick and base)\n"},
        {"callback without dependency events",
         [](SymbolFileSpec& s) { s.dependency_events.clear(); },
         "Callback 0 is connected to dependency event 0, but only 0 dependency events were specified\n"},
        {"callback of a missing function", [](SymbolFileSpec& s) { s.callbacks[0][1] = 7; },
         "Callback 0 uses function 7, but only 2 functions were specified\n"},
        {"event name outside the strings", [](SymbolFileSpec& s) { s.events[0] = {24, 1}; },
         "Event 0 has a name start of 24 and size of 1, which extend beyond the string data's total size of 24\n"},
        {"repeated dependency", [](SymbolFileSpec& s) { s.dependencies.push_back({0, 0, 4}); },
         "Dependency 1 repeats the dependency base\n"},
        {"repeated dependency event", [](SymbolFileSpec& s) { s.dependency_events.push_back({8, 8, 0}); },
         "Dependency event 1 repeats dependency event 0\n"},
        {"dependency event of a missing dependency", [](SymbolFileSpec& s) { s.dependency_events[0][2] = 3; },
         "Dependency event 0 belongs to dependency 3, but only 1 dependencies were specified\n"},
        {"import relocation past the imports", [](SymbolFileSpec& s) { s.sections[0].relocs[2][2] = 1; },
         "Reloc 2 in section 0 references import 1, but only 1 imports exist\n"},
        {"event relocation past the events", [](SymbolFileSpec& s) { s.sections[0].relocs[3][2] = 5; },
         "Reloc 3 in section 0 references event 5, but only 1 events exist\n"},
        {"replacement of a missing function", [](SymbolFileSpec& s) { s.replacements[0][0] = 2; },
         "Replacement 0 uses function 2, but only 2 functions were specified\n"},
        {"hook of a missing function", [](SymbolFileSpec& s) { s.hooks[0][0] = 9; },
         "Hook 0 uses function 9, but only 2 functions were specified\n"},
        {"function beyond the binary", [](SymbolFileSpec& s) { s.sections[0].funcs[1] = {8, 12}; }, "",
         ModSymbolsResult::FunctionOutsideBinary},
        {"section beyond the binary", [](SymbolFileSpec& s) { s.sections[0].size = 20; },
         "Section 0 (rom address 00000000, size 20) extends beyond the binary's 16 bytes\n"},
    };
    for (const RefusalCase& c : cases) {
        // Built anew for each case because the change edits it in place; reusing one spec would
        // pile up the damage.
        SymbolFileSpec spec = valid_spec();
        c.change(spec);
        const Parsed p = parse(spec.build(), kBinary);
        EXPECT_EQ(p.result, c.result) << c.name;
        EXPECT_TRUE(is_empty(p.context)) << c.name;
        // For silent refusals the expected text is empty, so this also checks that nothing was
        // printed.
        EXPECT_EQ(p.out, c.message) << c.name;
    }
}

TEST(SymbolFile, AcceptedEdgeForms) {
    {
        SymbolFileSpec spec = valid_spec();
        // Both flag bits together are accepted, while the refusal table shows that 1 alone and 2
        // alone are not.
        spec.sections[0].flags = 3;
        EXPECT_EQ(parse(spec.build(), kBinary).result, ModSymbolsResult::SymbolsOk);
    }
    {
        // function at offset 2 of a section at rom address 2: file offset 4
        SymbolFileSpec spec = valid_spec();
        // Word alignment is required of the offset in the file, not of the offset in the section:
        // 2 + 2 = 4 passes here, whereas offset 2 in a section at rom 0 is refused.
        spec.sections[0].rom = 2;
        spec.sections[0].size = 14;
        // The second function lies at 2 + 10 = 12 and its 4 bytes end at 16.
        spec.sections[0].funcs = {{2, 8}, {10, 4}};
        const Parsed p = parse(spec.build(), kBinary);
        ASSERT_EQ(p.result, ModSymbolsResult::SymbolsOk) << p.out;
        EXPECT_EQ(p.context.functions[0].rom, 4u);
        EXPECT_EQ(p.context.functions[1].rom, 12u);  // ends exactly at the end of the binary
    }
    {
        SymbolFileSpec spec = valid_spec();
        // Adds two default sections so that local index 2 is the last valid one; with a single
        // section the same kind of reference is refused.
        spec.sections.resize(3);
        spec.sections[0].relocs[0][3] = 0x80000002;
        const Parsed p = parse(spec.build(), kBinary);
        ASSERT_EQ(p.result, ModSymbolsResult::SymbolsOk) << p.out;
        EXPECT_EQ(p.context.sections[0].relocs[0].target_section, 2u);
    }
    {
        SymbolFileSpec spec = valid_spec();
        spec.sections[0].relocs[1][3] = 0x1000;
        // The map now knows an original section at 0x1000, which turns the relocation refused as
        // an unknown base section into an accepted one.
        const Parsed p = parse(spec.build(), kBinary, {{0x1000, 0}});
        ASSERT_EQ(p.result, ModSymbolsResult::SymbolsOk) << p.out;
        EXPECT_TRUE(p.context.sections[0].relocs[1].reference_symbol);
    }
}

TEST(SymbolFile, TruncatedOrExtendedFilesFailSilently) {
    const std::vector<uint8_t> file = valid_spec().build();
    std::vector<uint8_t> longer = file;
    // The length must match the contents exactly: a single trailing byte is enough for a refusal.
    longer.push_back(0);
    Parsed p = parse(longer, kBinary);
    EXPECT_EQ(p.result, ModSymbolsResult::ParseFailed);
    EXPECT_EQ(p.out, "");
    // Starts at 12 because shorter files are reported as a bad magic, and stops one byte before
    // the complete file, which is valid.
    for (size_t size = 12; size < file.size(); ++size) {
        p = parse(std::vector<uint8_t>(file.begin(), file.begin() + size), kBinary);
        EXPECT_EQ(p.result, ModSymbolsResult::ParseFailed) << size;
        EXPECT_TRUE(is_empty(p.context)) << size;
    }
}

TEST(SymbolFile, HugeCountsFailWithoutExhaustingMemory) {
    std::vector<uint8_t> file = valid_spec().build();
    // Offsets of the nine 32-bit header fields that follow the first twelve bytes.
    for (size_t field : {12u, 16u, 20u, 24u, 28u, 32u, 36u, 40u, 44u}) {
        std::vector<uint8_t> changed = file;
        // All four bytes are FF, so the field reads 0xFFFFFFFF in either byte order. A reader that
        // reserved room for that many entries before comparing with the file size would run out of
        // memory here.
        changed[field] = changed[field + 1] = changed[field + 2] = changed[field + 3] = 0xFF;
        const Parsed p = parse(changed, kBinary);
        EXPECT_EQ(p.result, ModSymbolsResult::ParseFailed) << field;
        EXPECT_TRUE(is_empty(p.context)) << field;
    }
    SymbolFileSpec huge_function = valid_spec();
    // The largest 32-bit size that is still a multiple of 4, so the word check lets it through and
    // a later check has to stop it.
    huge_function.sections[0].funcs[0] = {0, 0xFFFFFFFC};
    EXPECT_EQ(parse(huge_function.build(), kBinary).result, ModSymbolsResult::ParseFailed);
}

TEST(SymbolFile, CorruptedBytesNeverLeaveAHalfFilledContext) {
    const std::vector<uint8_t> file = valid_spec().build();
    // A fixed seed gives the same damage in each run, so the round number printed on failure is
    // enough to repeat it.
    std::mt19937 rng(21106);
    for (int round = 0; round < 2000; ++round) {
        std::vector<uint8_t> changed = file;
        const int flips = 1 + static_cast<int>(rng() % 4);
        // Flips one bit per step and leaves the first twelve bytes alone; otherwise many rounds
        // would end at the magic or version and never reach the tables.
        for (int k = 0; k < flips; ++k) changed[12 + rng() % (changed.size() - 12)] ^= static_cast<uint8_t>(1u << (rng() % 8));
        const Parsed p = parse(changed, kBinary);
        // Some flips still give a valid file, for example a changed letter in a name, so only
        // refused files are required to leave an empty context.
        if (p.result != ModSymbolsResult::SymbolsOk) {
            EXPECT_TRUE(is_empty(p.context)) << round;
        }
    }
}

}  // namespace
} // namespace N64Zirera::testing::symbols_test
