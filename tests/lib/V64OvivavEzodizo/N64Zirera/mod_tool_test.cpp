// The ELF-to-mod tool on a compiled fixture: its relocations agree with readelf, and the result
// reads and translates.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <tuple>

#include "n64zirera/recompiler.hpp"
#include "n64zirera/symbols.hpp"
#include "recording_generator.hpp"

namespace N64Zirera::testing {
namespace {

namespace fs = std::filesystem;

// Tool paths found by the build; "-NOTFOUND" when a tool is missing.
std::string tool(const char* path) {
    // Turns the missing-tool marker into an empty string, which SetUp tests to decide whether to
    // skip.
    const std::string value = path;
    return value.find("NOTFOUND") == std::string::npos ? value : "";
}

// Returns what the command prints; `status`, when given, receives pclose's wait status, which is
// zero for a normal exit with code 0.
std::string run(const std::string& command, int* status = nullptr) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    std::array<char, 4096> buffer;
    size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
    const int rc = pclose(pipe);
    if (status) *status = rc;
    return out;
}

std::vector<uint8_t> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Stream-buffer iterators copy every byte, whitespace included. A file that cannot be opened
    // gives an empty vector.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The quotes keep a path with spaces as one shell argument.
std::string shell_quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// Compiles the fixture and runs the mod tool on it afresh for each test, in a directory named
// after the process. Tests then work from what is left in the members: the tool's section listing,
// readelf's relocation dump and the two generated files.
class ModTool : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string gcc = tool(MIPS_GCC), readelf = tool(MIPS_READELF), python = tool(PYTHON3);
        // Skipping here keeps the test body from running, and dir_ is still empty, so TearDown
        // removes nothing.
        if (gcc.empty() || readelf.empty() || python.empty()) GTEST_SKIP() << "MIPS toolchain or python3 missing";
        dir_ = fs::temp_directory_path() / ("n64zirera_tool_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        const fs::path object = dir_ / "mod.o";
        int status = 0;
        // Without abicalls, PIC and small data, the compiler emits absolute relocations instead of
        // GOT or gp-relative ones, which the type table in the relocation test does not list.
        run(gcc + " -march=vr4300 -mabi=32 -mno-abicalls -fno-pic -G0 -mno-check-zero-division -O2 -c " + shell_quoted(MOD_FIXTURE) +
                " -o " + shell_quoted(object) + " 2>&1",
            &status);
        ASSERT_EQ(status, 0);
        const std::string listing = run(python + " " + shell_quoted(MOD_TOOL) + " " + shell_quoted(object) + " --syms " +
                                            shell_quoted(dir_ / "mod_syms.bin") + " --binary " +
                                            shell_quoted(dir_ / "mod_binary.bin") + " --event on_event",
                                        &status);
        ASSERT_EQ(status, 0) << listing;
        std::istringstream lines(listing);
        std::string word, name;
        size_t index;
        // Each line gives a word, a section index and a name; getline then drops the rest, reusing
        // `word` as scratch. Reading stops at the first line that does not fit this shape.
        while (lines >> word >> index >> name) {
            section_names_[index] = name;
            std::getline(lines, word);
        }
        readelf_ = run(readelf + " -r " + shell_quoted(object));
        symbols_ = read_file(dir_ / "mod_syms.bin");
        binary_ = read_file(dir_ / "mod_binary.bin");
    }
    void TearDown() override {
        if (!dir_.empty()) fs::remove_all(dir_);
    }

    fs::path dir_;
    std::map<size_t, std::string> section_names_;
    std::string readelf_;
    std::vector<uint8_t> symbols_, binary_;
};

TEST_F(ModTool, RelocationsAgreeWithReadelf) {
    Context context;
    ASSERT_EQ(parse_mod_symbols(symbols_, binary_, {}, context), ModSymbolsResult::SymbolsOk);
    std::map<std::string, size_t> section_index;
    // Inverts the tool's listing, so that sections named by readelf can be checked for being part
    // of the mod.
    for (const auto& [index, name] : section_names_) section_index[name] = index;

    // (section, offset, type, target): target is the import or event name, or "local"
    using Entry = std::tuple<std::string, uint32_t, uint32_t, std::string>;
    std::set<Entry> expected, found;
    static const std::map<std::string, uint32_t> kTypes = {
        {"R_MIPS_32", 2}, {"R_MIPS_26", 4}, {"R_MIPS_HI16", 5}, {"R_MIPS_LO16", 6}};
    std::set<std::string> defined_names;
    for (const Function& function : context.functions) defined_names.insert(function.name);
    std::istringstream in(readelf_);
    std::string line, current;
    while (std::getline(in, line)) {
        if (line.rfind("Relocation section '", 0) == 0) {
            // The prefix is 20 characters long, so the name runs from there to the closing quote.
            const std::string rel = line.substr(20, line.find('\'', 20) - 20);
            current = rel.substr(4);  // ".rel.text" -> ".text"
            continue;
        }
        std::istringstream fields(line);
        std::string offset, info, type, value, symbol;
        // Headings and blank lines fail here, either for want of five fields or because their
        // third field is no known type.
        if (!(fields >> offset >> info >> type >> value >> symbol) || !kTypes.count(type)) continue;
        if (!section_index.count(current)) continue;  // sections the mod does not load (.pdr)
        // Only these two symbols are expected to resolve outside the mod. Other targets are
        // reduced to "local", because readelf's symbol names have no counterpart in a section
        // index.
        const bool outside = symbol == "host_draw" || symbol == "on_event";
        expected.emplace(current, std::stoul(offset, nullptr, 16), kTypes.at(type), outside ? symbol : "local");
    }
    // Two empty sets would compare equal, so a dump that was not understood must fail here.
    ASSERT_FALSE(expected.empty());
    for (size_t s = 0; s < context.sections.size(); ++s) {
        const Section& section = context.sections[s];
        // Restarts at zero for each section; equal addresses pass, only a step backwards fails.
        uint32_t previous = 0;
        for (const Reloc& reloc : section.relocs) {
            EXPECT_GE(reloc.address, previous) << "relocations in address order";
            previous = reloc.address;
            std::string target = "local";
            if (reloc.target_section == SectionImport) target = context.import_symbols.at(reloc.symbol_index).base.name;
            else if (reloc.target_section == SectionEvent) target = context.event_symbols.at(reloc.symbol_index).base.name;
            else EXPECT_LT(reloc.target_section, context.sections.size());
            // Subtracting the section's address gives the section-relative offset that readelf
            // prints. The lookup relies on the tool numbering sections in the order the parser
            // stores them.
            found.emplace(section_names_.at(s), reloc.address - section.ram_addr, reloc.type, target);
        }
    }
    // Set equality catches both missing and surplus relocations, but exact duplicates collapse
    // into one entry.
    EXPECT_EQ(found, expected);
    EXPECT_EQ(context.dependencies, std::vector<std::string>{"base"});
}

TEST_F(ModTool, EveryFunctionTranslatesAndTheSwitchIsFound) {
    Context context;
    ASSERT_EQ(parse_mod_symbols(symbols_, binary_, {}, context), ModSymbolsResult::SymbolsOk);
    context.rom = binary_;
    context.keep_reference_relocations = true;
    mips::use_translation_settings();
    ASSERT_EQ(context.functions.size(), 2u);
    for (size_t i = 0; i < context.functions.size(); ++i) {
        RecordingGenerator generator;
        std::ostringstream text;
        ::testing::internal::CaptureStdout();
        // The capture is ended right after this call and before the assertion, because a failed
        // assertion returns from the test and would leave it active.
        const bool ok = recompile_function(generator, context, i, text, nullptr, true);
        ::testing::internal::GetCapturedStdout();
        ASSERT_TRUE(ok) << context.functions[i].name;
        const auto& steps = generator.steps;
        // The trailing space in the prefix keeps "switch_error" steps from matching.
        const bool has_switch =
            std::any_of(steps.begin(), steps.end(), [](const std::string& s) { return s.rfind("switch ", 0) == 0; });
        // Checks both directions: `pick` must contain a switch and the other function must not.
        EXPECT_EQ(has_switch, context.functions[i].name == "pick") << context.functions[i].name;
        // Matches the text RecordingGenerator writes for a reference call whose section is 0xFFFD,
        // printed as four hex digits.
        const bool calls_import = std::any_of(steps.begin(), steps.end(),
                                              [](const std::string& s) { return s.rfind("call_reference FFFD", 0) == 0; });
        EXPECT_TRUE(calls_import) << context.functions[i].name;
    }
}

}  // namespace
}  // namespace N64Zirera::testing
