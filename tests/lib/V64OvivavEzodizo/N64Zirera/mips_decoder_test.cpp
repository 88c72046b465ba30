// The MIPS decoder held against binutils' disassembler over every encoding group.
#include "n64zirera/mips.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using N64Zirera::mips::InstrId;
using N64Zirera::mips::Instruction;
using N64Zirera::mips::PseudoSettings;

// Builds over a hundred thousand instruction words, disassembles them with both
// mips-linux-gnu-objdump and the decoder, and compares the two texts word by word. The suite's
// setup writes the words to a temporary file once and keeps two listings of it, with and without
// aliases. The shared comparison pairs listing line i with word i, so words and listings must keep
// the same order and length. Helper functions rewrite objdump's spelling into the decoder's before
// texts are compared. Two further tests need no objdump and check fixed words for their id, fields
// and targets.
constexpr uint32_t kBaseVram = 0x80000000;

// Words selecting every primary opcode and every SPECIAL, REGIMM, COP0 and COP1 function code;
// the other fields are random, or random with the must-be-zero fields cleared.
std::vector<uint32_t> make_words(size_t per_group) {
    // Entry g of both vectors forms one group: the mask marks the bits that the selector fixes,
    // and the rest are filled at random. The loops below add 64 + 64 + 32 + 32 + 64 + 32 + 256 =
    // 544 groups.
    std::vector<uint32_t> selectors;
    std::vector<uint32_t> selector_masks;
    auto add = [&](uint32_t bits, uint32_t mask) {
        selectors.push_back(bits);
        selector_masks.push_back(mask);
    };
    for (uint32_t op = 0; op < 64; ++op) add(op << 26, 0xFC000000);
    for (uint32_t f = 0; f < 64; ++f) add(f, 0xFC00003F);
    for (uint32_t rt = 0; rt < 32; ++rt) add(0x04000000 | (rt << 16), 0xFC1F0000);
    for (uint32_t rs = 0; rs < 32; ++rs) add(0x40000000 | (rs << 21), 0xFFE00000);
    for (uint32_t f = 0; f < 64; ++f) add(0x42000000 | f, 0xFFE0003F);
    for (uint32_t rs = 0; rs < 32; ++rs) add(0x44000000 | (rs << 21), 0xFFE00000);
    // These are the formats s, d, w and l, each crossed with all 64 function codes.
    for (uint32_t fmt : {16u, 17u, 20u, 21u})
        for (uint32_t f = 0; f < 64; ++f) add(0x44000000 | (fmt << 21) | f, 0xFFE0003F);

    // The fixed seed yields the same words on every run, so a reported mismatch can be reproduced.
    std::mt19937 rng(0x4300);
    std::vector<uint32_t> words;
    words.reserve(selectors.size() * per_group);
    const PseudoSettings raw{.pseudo_instructions = false};
    for (size_t g = 0; g < selectors.size(); ++g) {
        for (size_t k = 0; k < per_group; ++k) {
            uint32_t word = (rng() & ~selector_masks[g]) | selectors[g];
            // Pseudo instructions are off so that the id names the real encoding, whose mask and
            // match are needed below.
            const Instruction probe(word, 0, raw);
            // Even k gives a well-formed word; odd k leaves random bits in the must-be-zero
            // fields, so both decoders are also compared on irregular words.
            if ((k & 1) == 0 && probe.is_valid()) {
                const uint32_t mask = N64Zirera::mips::encoding_mask(probe.id());
                // keep the instruction's operand fields, clear what its encoding fixes
                word = (word & ~mask) | N64Zirera::mips::encoding_match(probe.id());
            }
            words.push_back(word);
        }
    }
    return words;
}

std::string run(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    // An empty result is not reported here; it surfaces in compare, where the listing's line count
    // no longer equals the word count.
    if (!pipe) return out;
    std::array<char, 65536> buffer;
    size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
    pclose(pipe);
    return out;
}

// Drops the upper half of 64-bit sign-extended addresses ("0xffffffff80000010" -> "0x80000010").
std::string narrow_addresses(std::string text) {
    // The full form has 18 characters, and erasing eight after "0x" leaves the low half. A text
    // ending in a bare 0xffffffff is too short and stays as it is. Resuming at + 2 steps past the
    // current match, so the loop ends.
    for (size_t at = text.find("0xffffffff"); at != std::string::npos; at = text.find("0xffffffff", at + 2)) {
        if (text.size() >= at + 18) text.erase(at + 2, 8);
    }
    return text;
}

// One text per instruction line of an objdump listing, "mnemonic operands".
std::vector<std::string> parse_listing(const std::string& listing) {
    std::vector<std::string> texts;
    std::istringstream in(listing);
    std::string line;
    while (std::getline(in, line)) {
        // A line such as "80000000:\t3c048000 \tlui\ta0,0x8000" has the raw word after the colon
        // and the text after the next space and tab; it becomes "lui a0,0x8000". Headings lack
        // these separators and are skipped.
        const size_t colon = line.find(":\t");
        if (colon == std::string::npos) continue;
        const size_t text_start = line.find(" \t", colon + 2);
        if (text_start == std::string::npos) continue;
        std::string text = line.substr(text_start + 2);
        const size_t tab = text.find('\t');
        if (tab != std::string::npos) text[tab] = ' ';
        while (!text.empty() && text.back() == ' ') text.pop_back();
        texts.push_back(narrow_addresses(text));
    }
    return texts;
}

// binutils names some encodings that this decoder leaves under their own names.
std::string expand_binutils_aliases(const std::string& text, uint32_t word) {
    static const std::map<std::string, std::string> kZeroFirst = {
        {"negu", "subu"}, {"dnegu", "dsubu"}, {"neg", "sub"}, {"dneg", "dsub"}};
    const size_t space = text.find(' ');
    const std::string mnemonic = text.substr(0, space);
    const std::string operands_text = space == std::string::npos ? "" : text.substr(space + 1);
    // Opcode 0x0D is ori, so "li a0,0x10" becomes "ori a0,zero,0x10". An li with another opcode
    // passes through unchanged.
    if ((mnemonic == "li" || mnemonic == "dli") && (word >> 26) == 0x0D)
        return "ori " + operands_text.substr(0, operands_text.find(',')) + ",zero" +
               operands_text.substr(operands_text.find(','));
    // The two-comma test picks the three-operand form: "div zero,a0,a1" becomes "div a0,a1".
    if ((mnemonic == "div" || mnemonic == "divu" || mnemonic == "ddiv" || mnemonic == "ddivu") &&
        operands_text.rfind("zero,", 0) == 0 && std::count(operands_text.begin(), operands_text.end(), ',') == 2)
        return mnemonic + " " + operands_text.substr(5);
    const auto it = kZeroFirst.find(mnemonic);
    if (it == kZeroFirst.end() || space == std::string::npos) return text;
    const std::string operands = text.substr(space + 1);
    const size_t comma = operands.find(',');
    // The second half still begins with its comma, so "negu a0,a1" becomes "subu a0,zero,a1".
    return it->second + " " + operands.substr(0, comma) + ",zero" + operands.substr(comma);
}

// binutils decodes generic coprocessor operations (c0, c1, c2) and the MIPS16 jalx, which the
// VR4300 does not have: the decoder reports those words as invalid.
std::string expected_for_vr4300(const std::string& text, uint32_t word) {
    const std::string mnemonic = text.substr(0, text.find(' '));
    if (mnemonic == "c0" || mnemonic == "c1" || mnemonic == "c2" || mnemonic == "jalx") {
        char buffer[32];
        // The format must match the one decoder_text uses for invalid words, without zero padding,
        // because the two strings are compared directly.
        std::snprintf(buffer, sizeof(buffer), ".word 0x%x", word);
        return buffer;
    }
    return text;
}

std::string decoder_text(const Instruction& instruction) {
    if (!instruction.is_valid()) {
        char buffer[32];
        std::snprintf(buffer, sizeof(buffer), ".word 0x%x", instruction.word());
        return buffer;
    }
    return instruction.disassemble();
}

// Holds the words and both listings as static members, so the costly objdump runs happen once for
// the suite and each test only reads them.
class DecoderAgainstObjdump : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        tool_ = MIPS_OBJDUMP;
        words_ = make_words(200);
        // The process id keeps test processes running at the same time from sharing a file.
        const auto path = std::filesystem::temp_directory_path() /
                          ("n64zirera_words_" + std::to_string(::getpid()) + ".bin");
        {
            // The enclosing block closes the stream, which flushes the words to disk before
            // objdump opens the file.
            std::ofstream out(path, std::ios::binary);
            for (uint32_t w : words_) {
                // Most significant byte first, to agree with the -EB option below.
                const char bytes[4] = {char(w >> 24), char(w >> 16), char(w >> 8), char(w)};
                out.write(bytes, 4);
            }
        }
        char vma[32];
        std::snprintf(vma, sizeof(vma), "0x%x", kBaseVram);
        // The adjusted start address makes objdump's branch and jump targets agree with the
        // addresses compare gives to the decoder.
        const std::string base = tool_ + " -D -b binary -m mips:4300 -EB --adjust-vma=" + vma + " ";
        aliases_ = parse_listing(run(base + path.string()));
        raw_ = parse_listing(run(base + "-M no-aliases " + path.string()));
        // Both runs have read their pipe to the end and closed it by now, so the file is no longer
        // needed.
        std::filesystem::remove(path);
    }

    static void compare(const std::vector<std::string>& expected, const PseudoSettings& settings,
                        bool alias_mode) {
        // The skip returns from this helper only, which is enough because the tests call it as
        // their last statement.
        if (tool_.find("NOTFOUND") != std::string::npos) GTEST_SKIP() << "mips-linux-gnu-objdump missing";
        // A single missing line would shift every later pair, so unequal lengths stop the
        // comparison at once.
        ASSERT_EQ(expected.size(), words_.size()) << "objdump listing incomplete (" << tool_ << ")";
        // Alias names taken from the alias listing as they stand; for other mnemonics alias mode
        // falls back to the plain listing.
        static const std::set<std::string> kOwnAliases = {"nop",  "b",    "negu", "beqz",
                                                          "bnez", "move", "not",  "bal"};
        size_t mismatches = 0;
        std::map<std::string, size_t> by_mnemonic;
        for (size_t i = 0; i < words_.size(); ++i) {
            // Word i sits at kBaseVram + 4 * i, its place in the file objdump read, so relative
            // targets come out the same.
            const Instruction decoded(words_[i], kBaseVram + 4 * static_cast<uint32_t>(i), settings);
            std::string want = expected[i];
            if (alias_mode) {
                const std::string m = want.substr(0, want.find(' '));
                // An alias outside the set is replaced by the plain text of the same word, with
                // binutils' remaining aliases expanded.
                if (!kOwnAliases.count(m)) want = expand_binutils_aliases(raw_[i], words_[i]);
            } else {
                want = expand_binutils_aliases(want, words_[i]);
            }
            want = expected_for_vr4300(want, words_[i]);
            const std::string got = decoder_text(decoded);
            if (got != want) {
                ++mismatches;
                // At most three examples are printed per expected mnemonic, while the total still
                // counts every mismatch.
                if (by_mnemonic[want.substr(0, want.find(' '))]++ < 3) {
                    char word[16];
                    std::snprintf(word, sizeof(word), "%08x", words_[i]);
                    ADD_FAILURE() << word << ": objdump \"" << want << "\", decoder \"" << got << "\"";
                }
            }
        }
        EXPECT_EQ(mismatches, 0u);
    }

    static inline std::string tool_;
    static inline std::vector<uint32_t> words_;
    static inline std::vector<std::string> aliases_;
    static inline std::vector<std::string> raw_;
};

TEST_F(DecoderAgainstObjdump, PlainFormsMatchNoAliasesListing) {
    // 544 groups of 200 words give 108800; the bound catches a selector loop that was lost.
    ASSERT_GE(words_.size(), 100000u);
    compare(raw_, PseudoSettings{.pseudo_instructions = false}, false);
}

TEST_F(DecoderAgainstObjdump, PseudoFormsMatchAliasListing) {
    compare(aliases_, PseudoSettings{}, true);
}

}  // namespace

namespace {

struct TranslationCase {
    uint32_t word;
    InstrId id;
};

TEST(DecoderTranslationSettings, KeepOnlyBranchNopAndNegate) {
    const TranslationCase cases[] = {
        {0x10000003, InstrId::b},       // beq zero,zero
        {0x10800002, InstrId::beq},     // beq a0,zero: no beqz
        {0x14800002, InstrId::bne},     // bne a0,zero: no bnez
        {0x00a02025, InstrId::or_},     // or a0,a1,zero: no move
        {0x00a02021, InstrId::addu},    // addu a0,a1,zero: no move
        {0x00a02027, InstrId::nor},     // nor a0,a1,zero: no not
        {0x04110004, InstrId::bgezal},  // bgezal zero: no bal
        {0x00000000, InstrId::nop},
        {0x00052023, InstrId::negu},
        {0x00000040, InstrId::sll},     // sll zero,zero,1 is not nop
    };
    // These settings are shared state, which the constructor without a settings argument follows.
    N64Zirera::mips::use_translation_settings();
    for (const auto& c : cases) {
        EXPECT_EQ(Instruction(c.word, 0x80000000).id(), c.id) << std::hex << c.word;
    }
    // Puts the defaults back so that later tests in the same process do not inherit the
    // translation settings.
    N64Zirera::mips::set_pseudo_settings(PseudoSettings{});
}

TEST(DecoderFields, TargetsFieldsAndFlags) {
    const PseudoSettings raw{.pseudo_instructions = false};
    // The delay slot at 0x90000000 supplies the top four bits and the index 0x10 gives 0x40, hence
    // 0x90000040.
    const Instruction jal(0x0C000010, 0x8FFFFFFC, raw);  // delay slot in the next 256 MiB region
    EXPECT_EQ(jal.jump_target(), 0x90000040u);
    // The offset -1 counts words from the delay slot: 0x80000104 - 4 is the branch's own address.
    const Instruction back(0x1000FFFF, 0x80000100, raw);
    EXPECT_EQ(back.branch_target(), 0x80000100u);
    EXPECT_TRUE(back.is_branch());
    const Instruction lw(0x8FA40010, 0x80000000, raw);
    EXPECT_EQ(lw.id(), InstrId::lw);
    EXPECT_EQ(lw.rs(), 29u);
    EXPECT_EQ(lw.rt(), 4u);
    EXPECT_EQ(lw.simm16(), 16);
    EXPECT_TRUE(lw.writes_rt());
    EXPECT_FALSE(lw.writes_rd());
    // The label passed to disassemble stands in for the numeric target.
    const Instruction bc1tl(0x4503FFFF, 0x80000000, raw);
    EXPECT_TRUE(bc1tl.is_likely());
    EXPECT_EQ(bc1tl.disassemble("L_80000000"), "bc1tl L_80000000");
    const Instruction reserved(0x4C000000, 0x80000000, raw);
    EXPECT_FALSE(reserved.is_valid());
    EXPECT_EQ(reserved.mnemonic(), "invalid");
}

}  // namespace
