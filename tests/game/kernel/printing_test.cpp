// The game's formatter on the fixture: conversions against the C library where the two agree,
// the game's own mechanics where they differ, and the bounds on guest memory and buffers.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "brelk/game/printing.hpp"
#include "game_fixture.hpp"

extern "C" {
// Drives the game's text formatter with planted formats and arguments and checks the text, the
// returned length and the memory around the output. The fixture plants the constant strings, fill
// patterns and two doubles that the formatter reads, then lays arguments out as a guest argument
// list. Where the rules agree, the expected text comes from the host's snprintf, first for fixed
// cases and then for seeded random directives that skip known differences; the differences have
// literal expectations of their own. Later tests cover the edges of guest memory and call the
// sprintf entry, the rounding routine and the infinity and not-a-number checks directly.
zirera_func_t func_8000D474, func_8000E194, func_8000D3A4, func_8000D40C, func_8000C9B0;
}

namespace brelk::test::printing_test {
namespace {

using namespace brelk::game;

constexpr uint32_t buffer = 0x80300000, format_address = 0x80310000, argument_list = 0x80320000,
                   strings = 0x80330000;

using Arg = std::variant<int32_t, double, std::string>;

// A guest address passed as an integer argument.
constexpr int32_t address(uint32_t a) { return static_cast<int32_t>(a); }

class PrintingTest : public GameTest {
protected:
    PrintingTest() {
        // Padding is copied from these two 16-byte patterns, spaces here and zeros next, and not
        // from literals in the code. Without them padded fields would hold whatever lies in
        // memory.
        plant(0x800A9CB0, std::vector<uint8_t>(16, ' '));
        plant(0x800A9CC0, std::vector<uint8_t>(16, '0'));
        // Including its terminator this string fills exactly the four bytes before the next one,
        // so a longer text here would be cut into.
        plant_string(0x800A9CD0, "inf");
        plant_string(0x800A9CD4, "nan");
        plant_string(0x800A9CD8, "0123456789abcdef");
        plant_string(0x800A9CEC, "(null)");
        plant_string(0x800A9CF4, "0123456789ABCDEF");
        plant_string(0x800A9D08, "0123456789abcdef");
        write_f64(rdram(), 0x800A9D38, 0.05);
        write_f64(rdram(), 0x800A9D40, 1e-4);
    }

    // Lays the arguments out as the guest passes them: words on 4-byte, doubles on 8-byte
    // boundaries; strings are planted and passed by address.
    void lay_out(const std::vector<Arg>& args) {
        uint32_t at = argument_list, text = strings;
        for (const auto& a : args) {
            if (auto* i = std::get_if<int32_t>(&a)) {
                write_u32(rdram(), at, static_cast<uint32_t>(*i));
                at += 4;
            } else if (auto* d = std::get_if<double>(&a)) {
                // Rounds up to a multiple of 8. After one integer at offset 0 the next free offset
                // is 4, so a double goes to 8 and the word at 4 is skipped.
                at = (at + 7) & ~7u;
                write_f64(rdram(), at, *d);
                at += 8;
            } else {
                const auto& s = std::get<std::string>(a);
                plant_string(text, s);
                write_u32(rdram(), at, text);
                // The extra 16 bytes leave room for the terminator and a gap, so one string cannot
                // run into the next.
                text += static_cast<uint32_t>(s.size()) + 16;
                at += 4;
            }
        }
    }

    // Formats through the game's formatter; returns the reported length.
    uint32_t format(const std::string& fmt, const std::vector<Arg>& args = {}) {
        plant_string(format_address, fmt);
        lay_out(args);
        set_arg(ctx(), 0, buffer);
        set_arg(ctx(), 1, format_address);
        set_arg(ctx(), 2, argument_list);
        // Kept to check that the formatter gives back all the stack it took. A leak would shift
        // the frames of later calls in the same test.
        uint32_t sp = static_cast<uint32_t>(ctx()->r29);
        func_8000D474(rdram(), ctx());
        EXPECT_EQ(static_cast<uint32_t>(ctx()->r29), sp);
        return result_u32(ctx());
    }
    std::string formatted(const std::string& fmt, const std::vector<Arg>& args = {}) {
        uint32_t length = format(fmt, args);
        std::string text = read_string(buffer);
        // The reported length must match the text up to its first zero byte. Output with a zero
        // character in the middle has to be examined in the buffer itself.
        EXPECT_EQ(length, text.size()) << fmt;
        return text;
    }
};

// The C library's text for one argument.
std::string host_text(const std::string& fmt, const std::vector<Arg>& args) {
    char out[512];
    const char* f = fmt.c_str();
    if (args.empty()) {
        // The 0 is a spare argument that formats such as "%%" do not consume; the C library
        // ignores extras.
        std::snprintf(out, sizeof out, f, 0);
    } else if (args.size() == 1) {
        const Arg& a = args[0];
        if (auto* i = std::get_if<int32_t>(&a)) std::snprintf(out, sizeof out, f, *i);
        else if (auto* d = std::get_if<double>(&a)) std::snprintf(out, sizeof out, f, *d);
        else std::snprintf(out, sizeof out, f, std::get<std::string>(a).c_str());
    } else {
        // With two arguments the first must be an int32_t, as it serves as the * width or
        // precision. std::get throws for another type, and arguments beyond the second are not
        // passed.
        int32_t first = std::get<int32_t>(args[0]);
        const Arg& a = args[1];
        if (auto* i = std::get_if<int32_t>(&a)) std::snprintf(out, sizeof out, f, first, *i);
        else std::snprintf(out, sizeof out, f, first, std::get<std::string>(a).c_str());
    }
    return out;
}

struct HostCase {
    const char* format;
    std::vector<Arg> args;
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"

TEST_F(PrintingTest, IntegerCharacterAndStringConversionsMatchTheCLibrary) {
    // Several cases pin down narrowing and star arguments. "%hd" of 0x12345 keeps 0x2345 and
    // prints 9029, "%c" of 0x141 keeps 0x41 and prints A, a star width of -5 means left-aligned in
    // 5, and a star precision of -1 counts as none.
    const HostCase cases[] = {
        {"%d", {0}}, {"%d", {42}}, {"%d", {-42}}, {"%d", {std::numeric_limits<int32_t>::min()}},
        {"%i", {std::numeric_limits<int32_t>::max()}}, {"%ld", {123456}}, {"%5d", {42}}, {"%-5d|", {42}},
        {"%05d", {42}}, {"%06d", {-42}}, {"%+d", {42}}, {"%+d", {-42}}, {"% d", {42}}, {"% 05d", {42}},
        {"%+5d", {42}}, {"%-+6d|", {-7}}, {"% +d", {3}}, {"%.3d", {7}}, {"%.0d", {0}}, {"%5.0d|", {0}},
        {"%5.3d", {7}}, {"%-6.3d|", {7}}, {"%08.3d", {7}}, {"%2d", {12345}}, {"%hd", {65535}},
        {"%hd", {0x12345}}, {"%u", {-1}}, {"%hu", {-1}}, {"%lu", {-2}}, {"%+u", {5}}, {"%o", {8}},
        {"%#o", {8}}, {"%#o", {0}}, {"%#.3o", {8}}, {"%#5o", {8}}, {"%x", {255}}, {"%X", {255}},
        {"%#x", {255}}, {"%#X", {255}}, {"%#x", {0}}, {"%#10x", {255}}, {"%#010x", {255}},
        {"%-#10x|", {255}}, {"%08x", {static_cast<int32_t>(0xDEADBEEF)}}, {"%.4x", {0x1F}},
        {"%lx", {-1}}, {"%hx", {-1}}, {"%c", {'A'}}, {"%3c", {'A'}}, {"%-3c|", {'A'}},
        {"%c", {0x141}}, {"%%", {}}, {"abc%%def", {}}, {"plain text", {}},
        {"%*d", {5, 42}}, {"%-*d|", {-5, 42}}, {"%*d|", {-5, 42}}, {"%.*d", {3, 7}}, {"%.*d", {-1, 7}},
        {"%s", {std::string("hello")}}, {"%10s", {std::string("hello")}}, {"%-10s|", {std::string("hello")}},
        {"%.3s", {std::string("abcdef")}}, {"%.10s", {std::string("abc")}}, {"%10.2s|", {std::string("abcdef")}},
        {"%.0s|", {std::string("abc")}}, {"%-*s|", {8, std::string("ab")}}, {"%.*s", {2, std::string("xyz")}},
        {"%s", {std::string("")}}, {"[%3s]", {std::string("toolong")}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatted(c.format, c.args), host_text(c.format, c.args)) << c.format;
    }
}

TEST_F(PrintingTest, DoubleConversionsWithoutARoundingTieMatchTheCLibrary) {
    const double inf = std::numeric_limits<double>::infinity();
    // Values that carry are included on purpose: 9.996 at two digits becomes 10.00 with f and
    // 1.00e+01 with e, and 96.0 with "%.0e" becomes 1e+02.
    const HostCase cases[] = {
        {"%f", {0.0}}, {"%f", {1.5}}, {"%f", {-2.25}}, {"%.2f", {3.14159}}, {"%.3f", {2.71828}},
        {"%10.3f", {2.71828}}, {"%-10.2f|", {1.25}}, {"%010.3f", {-3.5}}, {"%+.1f", {2.0}}, {"% .1f", {2.0}},
        {"%.0f", {2.7}}, {"%.0f", {2.3}}, {"%#.0f", {3.0}}, {"%f", {123456.75}}, {"%.3f", {10000000000.125}},
        {"%.10f", {0.1}}, {"%.4f", {0.0625}}, {"%.2f", {0.996}}, {"%.2f", {9.996}}, {"%.1f", {-0.96}},
        {"%f", {1e15}}, {"%.2f", {-1234.5678}}, {"%e", {12345.678}}, {"%e", {0.0}}, {"%E", {0.0}},
        {"%e", {0.000123}}, {"%.2e", {1500.0}}, {"%.1e", {96.0}}, {"%.0e", {96.0}}, {"%.3e", {-0.5}},
        {"%E", {6.02e23}}, {"%e", {1e-300}}, {"%12.3e|", {2.0}}, {"%-12.2E|", {0.75}}, {"%#.0e", {3.0}},
        {"%.2e", {9.996}}, {"%g", {0.5}}, {"%g", {100000.0}}, {"%g", {1000000.0}}, {"%g", {0.0001}},
        {"%g", {0.00001}}, {"%g", {123.456}}, {"%G", {1e-10}}, {"%.3g", {3.14159}}, {"%#g", {0.5}},
        {"%g", {0.0}}, {"%10.4g|", {2.5}}, {"%-10g|", {1.5}}, {"%+g", {1.5}}, {"%g", {1234567.0}},
        {"%.2g", {0.0123}}, {"%#.3g", {1.0}}, {"%g", {-0.75}}, {"%f", {inf}}, {"%e", {-inf}}, {"%5g|", {inf}},
        {"%f", {std::nan("")}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatted(c.format, c.args), host_text(c.format, c.args)) << c.format;
    }
}

// True when v printed with `digits` digits after the point (f) or after the first digit (e)
// is a rounding tie or within the rounding error of one: the game's decimal arithmetic and the
// C library may then round differently.
bool near_tie(double v, int digits, char conversion) {
    char exact[1200];
    // 700 digits show far more of the value than is inspected, so the digits after the cut are not
    // themselves products of rounding there. The largest double needs 309 + 1 + 700 characters,
    // which fits.
    std::snprintf(exact, sizeof exact, conversion == 'f' ? "%.700f" : "%.700e", std::fabs(v));
    std::string text = exact;
    // For f only the digits after the point are kept. For e the leading digit is joined to them
    // and the exponent dropped, so 1.25 becomes "125" followed by zeros.
    std::string mantissa = conversion == 'f' ? text.substr(text.find('.') + 1)
                                             : text.substr(0, 1) + text.substr(2, text.find('e') - 2);
    // Index of the first digit to be dropped. For 0.125 at two digits with f it is 2 and the rest
    // starts "50000000", a tie; for e the leading digit adds one.
    std::size_t at = static_cast<std::size_t>(digits) + (conversion == 'f' ? 0 : 1);
    std::string rest = mantissa.substr(at, 8);
    return rest == "50000000" || rest == "49999999";
}

// Random directives with a fixed seed, leaving out the combinations where the game's
// mechanics differ from the C library (see GameMechanicsWhereTheyDifferFromTheCLibrary).
TEST_F(PrintingTest, RandomIntegerDirectivesMatchTheCLibrary) {
    // The fixed seed repeats the same 20000 draws on each run, so a failure can be reproduced.
    std::mt19937 rng(1);
    const std::string conversions = "diuoxXc";
    for (int n = 0; n < 20000; ++n) {
        char c = conversions[rng() % conversions.size()];
        std::string flags;
        for (char flag : std::string("-+ #0")) {
            if (rng() % 3 == 0) flags += flag;
        }
        auto has = [&](char flag) { return flags.find(flag) != std::string::npos; };
        // One value in four spans all 32 bits; the others lie between -1000 and 999, where width
        // and precision matter more.
        int32_t v = rng() % 4 == 0 ? static_cast<int32_t>(rng()) : static_cast<int32_t>(rng() % 2000) - 1000;
        int precision = rng() % 2 ? -1 : static_cast<int>(rng() % 9);
        int width = static_cast<int>(rng() % 13);
        bool signed_conversion = c == 'd' || c == 'i';
        // The game counts a sign toward the precision, so "%.3d" of -7 gives "-07" where C gives
        // "-007". A plus or space flag would differ in the same way.
        if (precision >= 0 && signed_conversion && (has('+') || has(' ') || v < 0)) continue;
        // C leaves the # flag undefined for these conversions, so the host's text is no reference.
        if (has('#') && (signed_conversion || c == 'u' || c == 'c')) continue;
        // The game also counts the 0x prefix toward the precision: "%#.5x" of 255 gives "0x0ff",
        // not "0x000ff". Zero gets no prefix and can stay in.
        if (has('#') && (c == 'x' || c == 'X') && precision >= 0 && v != 0) continue;
        if (c == 'c' && (has('0') || precision >= 0)) continue;
        // Letters only, because a zero character would end the text early on both sides.
        if (c == 'c') v = 'A' + static_cast<int32_t>(rng() % 26);
        // A width of 0 is left out, since its digit would be read as the zero flag. The closing
        // bar makes trailing spaces visible in a mismatch.
        std::string fmt = "%" + flags + (width ? std::to_string(width) : "") +
                          (precision >= 0 ? "." + std::to_string(precision) : "") + c + "|";
        ASSERT_EQ(formatted(fmt, {v}), host_text(fmt, {v})) << fmt << " " << v;
    }
}

TEST_F(PrintingTest, RandomDoubleDirectivesWithoutATieMatchTheCLibrary) {
    std::mt19937 rng(2);
    const std::string conversions = "feEg";
    for (int n = 0; n < 20000; ++n) {
        char c = conversions[rng() % conversions.size()];
        double v;
        switch (rng() % 4) {
        // Multiples of 1/64 are exact in binary and end after at most six decimals, so they give
        // many true ties for near_tie to filter out.
        case 0: v = static_cast<double>(rng() % 100000) / 64.0; break;
        case 1: v = static_cast<double>(rng() % 1000000) / 1000.0; break;
        case 2: v = std::ldexp(static_cast<double>(rng() % 100000), -static_cast<int>(rng() % 30)); break;
        default: v = static_cast<double>(rng() % 1000) * std::pow(10.0, static_cast<int>(rng() % 20) - 10); break;
        }
        if (rng() % 2) v = -v;
        std::string flags;
        for (char flag : std::string("-+ 0")) {
            if (rng() % 4 == 0) flags += flag;
        }
        int precision = rng() % 3 == 0 ? -1 : static_cast<int>(rng() % 11);
        // A missing precision means 6, and the tie check needs that number to find where rounding
        // cuts.
        int p = precision < 0 ? 6 : precision;
        int width = static_cast<int>(rng() % 16);
        // The game's g counts fraction zeros after integer digits as no precision and picks its
        // notation before rounding; a negative value that prints as zero loses its sign.
        if (v == 0.0) continue;
        // This leaves g only values from 1.1e-4 up to 1. The lower limit stays a little above
        // 1e-4, where g changes notation and rounding could push a value across.
        if (c == 'g' && (std::fabs(v) >= 1.0 || std::fabs(v) < 1.1e-4)) continue;
        // For g the precision counts all significant digits, so one fewer follows the first, and 0
        // behaves as 1. With the default 6 the cut lies five digits after the first.
        if (near_tie(v, c == 'g' ? (p == 0 ? 0 : p - 1) : p, c == 'g' ? 'e' : c)) continue;
        std::string fmt = "%" + flags + (width ? std::to_string(width) : "") +
                          (precision >= 0 ? "." + std::to_string(precision) : "") + c + "|";
        std::string host = host_text(fmt, {v});
        // A small negative value such as -0.04 at one digit prints as "-0.0" on the host and "0.0"
        // in the game, so a host text without a nonzero digit is skipped.
        if (v < 0 && host.find_first_of("123456789") == std::string::npos) continue;
        ASSERT_EQ(formatted(fmt, {v}), host) << fmt << " " << v;
    }
}

#pragma GCC diagnostic pop

struct GameCase {
    const char* format;
    std::vector<Arg> args;
    std::string expected;
};

TEST_F(PrintingTest, GameMechanicsWhereTheyDifferFromTheCLibrary) {
    // The game rounds ties away from zero, so 0.5 gives "1" and 0.25 gives "0.3" where the C
    // library's ties to even usually give "0" and "0.2". An unknown letter prints itself, and a
    // lone percent at the end vanishes. For 999999.5, g picks plain notation before rounding,
    // hence "1000000" and not "1e+06".
    const GameCase cases[] = {
        {"%b", {5}, "101"},
        {"%B", {0}, "0"},
        {"%p", {0}, "0x0"},
        {"%p", {0x1F}, "0x1f"},
        {"%.3d", {-7}, "-07"},  // the sign counts toward the precision
        {"%#.5x", {255}, "0x0ff"},
        {"%F", {}, "F"},
        {"%5%", {}, "%"},
        {"ab%", {}, "ab"},
        {"%D|%U|%O", {-3, -1, 8}, "-3|4294967295|10"},
        {"%Lf", {0.5}, "0.500000"},
        {"%.0f", {0.5}, "1"},
        {"%.1f", {0.25}, "0.3"},
        {"%.1f", {-0.04}, "0.0"},
        {"%f", {-0.0}, "0.000000"},
        {"%.1e", {1.25}, "1.3e+00"},
        {"%g", {999999.5}, "1000000"},
        {"%.45f", {0.5}, "0.5" + std::string(38, '0') + std::string(6, '0')},
        {"%.45g", {0.5}, "0.5"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatted(c.format, c.args), c.expected) << c.format;
    }
}

TEST_F(PrintingTest, FillsComeFromTheGamesPatterns) {
    plant(0x800A9CB0, {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o', 'p'});
    plant(0x800A9CC0, std::vector<uint8_t>(16, 'Z'));
    plant_string(0x800A9CEC, "NUL");
    // Nineteen fill characters are needed: the whole pattern once, then its first three again,
    // then the digit.
    EXPECT_EQ(formatted("%20d", {1}), "abcdefghijklmnopabc1");
    EXPECT_EQ(formatted("%-4d|", {42}), "42ab|");
    EXPECT_EQ(formatted("%06d", {-42}), "-ZZZ42");
    // The conversion yields 39 decimals itself; the other three of the 42 come from the zero
    // pattern, now Z.
    EXPECT_EQ(formatted("%.42f", {0.5}), "0.5" + std::string(38, '0') + "ZZZ");
    EXPECT_EQ(formatted("%s", {0}), "NUL");
    plant_string(0x800A9D08, "ABCDEFGHIJKLMNOP");
    // Only hexadecimal looks its digits up in this table: 0x1F takes entries 1 and 15, B and P.
    // Decimal, octal and binary still print ordinary digits.
    EXPECT_EQ(formatted("%x %d %o %b", {0x1F, 19, 9, 2}), "BP 19 11 10");
}

TEST_F(PrintingTest, CharacterZeroEndsTheReportedLength) {
    // Five characters are written, but the length counts only up to the zero byte. The text after
    // it is still in the buffer, as the read at offset 3 shows.
    EXPECT_EQ(format("ab%cde", {0}), 2u);
    EXPECT_EQ(read_u8(rdram(), buffer + 2), 0u);
    EXPECT_EQ(read_string(buffer + 3), "de");
}

TEST_F(PrintingTest, CountDirectiveStoresWordsAndHalfwords) {
    write_u32(rdram(), 0x80340000, 0xFFFFFFFF);
    write_u32(rdram(), 0x80340004, 0xFFFFFFFF);
    // The first count is 3, after "abc". The number then fills six columns, so the halfword count
    // is 9.
    formatted("abc%n%6d%hn", {address(0x80340000), 1, address(0x80340006)});
    EXPECT_EQ(read_u32(rdram(), 0x80340000), 3u);
    EXPECT_EQ(read_u16(rdram(), 0x80340006), 9u);
    // The neighbouring halfword keeps its planted ones, which shows that %hn writes two bytes and
    // not four.
    EXPECT_EQ(read_u16(rdram(), 0x80340004), 0xFFFFu);
}

TEST_F(PrintingTest, CountDirectiveNeverStoresOutsideGuestMemory) {
    // Guest memory here runs from 0x80000000 up to 0xA0000000. The list takes addresses on both
    // sides of it, a word that would straddle the end at 0x9FFFFFFE, and a misaligned address
    // inside. The store is skipped each time while the text continues.
    for (uint32_t target : {0x00001000u, 0x7FFFFFFCu, 0xA0000000u, 0xFFFFFFFCu, 0x9FFFFFFEu, 0x80340001u}) {
        EXPECT_EQ(formatted("ab%ncd", {address(target)}), "abcd");
    }
    EXPECT_EQ(read_u32(rdram(), 0x80340000), 0u);
}

TEST_F(PrintingTest, StringDirectiveNeverReadsOutsideGuestMemory) {
    EXPECT_EQ(formatted("[%s]", {0x00400000}), "[(null)]");
    EXPECT_EQ(formatted("[%s]", {address(0xB0000000u)}), "[(null)]");
    // These are the last eight bytes of guest memory and have no terminator, so the end of memory
    // itself has to stop the read.
    plant(0x9FFFFFF8, {'t', 'a', 'i', 'l', 't', 'a', 'i', 'l'});
    EXPECT_EQ(formatted("[%s]", {address(0x9FFFFFF8u)}), "[tailtail]");
}

TEST_F(PrintingTest, TextStopsAtTheEndOfGuestMemory) {
    plant_string(format_address, "abcdefgh");
    write_u32(rdram(), 0x9FFFFFF8, 0x11111111);
    // Four bytes remain from this address, room for three characters and the terminator, so the
    // result is "abc" and the length 3.
    set_arg(ctx(), 0, 0x9FFFFFFC);
    set_arg(ctx(), 1, format_address);
    set_arg(ctx(), 2, argument_list);
    func_8000D474(rdram(), ctx());
    EXPECT_EQ(result_u32(ctx()), 3u);
    EXPECT_EQ(read_string(0x9FFFFFFC, 4), "abc");
    EXPECT_EQ(read_u32(rdram(), 0x9FFFFFF8), 0x11111111u);
}

TEST_F(PrintingTest, BoundedFormattingWritesNoMoreThanItsBuffer) {
    plant_string(format_address, "%s and %d%n");
    lay_out({std::string("hello world"), 12345, address(0x80340000)});
    fill_bytes(rdram(), buffer, 0xAA, 32);
    uint32_t length = format_guest_text(rdram(), ctx(), buffer, 8, format_address, argument_list);
    // Eight bytes hold seven characters and the terminator. The returned length is what was
    // stored, not what the full text would need.
    EXPECT_EQ(length, 7u);
    EXPECT_EQ(read_string(buffer), "hello w");
    EXPECT_EQ(read_u8(rdram(), buffer + 8), 0xAAu);
    // The count directive still sees the full text: 11 for the string, 5 for " and " and 5 for the
    // number make 21.
    EXPECT_EQ(read_u32(rdram(), 0x80340000), 21u);
    // A size of 0 leaves no room even for a terminator, so nothing is written and the earlier text
    // stays.
    EXPECT_EQ(format_guest_text(rdram(), ctx(), buffer, 0, format_address, argument_list), 0u);
    EXPECT_EQ(read_u8(rdram(), buffer), 'h');
}

TEST_F(PrintingTest, WideFixedConversionKeepsItsDigitsWithinTheConversionBuffer) {
    std::string text = formatted("%.39f", {1e308});
    // 1e308 has 309 integer digits, followed by the point and 39 decimals.
    ASSERT_EQ(text.size(), 309u + 1u + 39u);
    EXPECT_EQ(text[0], '1');
    EXPECT_EQ(text.substr(309), "." + std::string(39, '0'));
    EXPECT_EQ(formatted("%.39f", {-1.7976931348623157e308}).size(), 1u + 309u + 1u + 39u);
}

TEST_F(PrintingTest, SprintfContinuesItsArgumentsOnTheCallersStack) {
    plant_string(format_address, "%d %d %d %.2f");
    uint32_t sp = static_cast<uint32_t>(ctx()->r29);
    // The third value is the first one beyond the registers. Offsets 0 to 0xC belong to a0 to a3,
    // so it sits at 0x10.
    write_u32(rdram(), sp + 0x10, 3);
    // The double skips the word at 0x14 to reach an 8-byte boundary.
    write_f64(rdram(), sp + 0x18, 2.5);
    set_arg(ctx(), 0, buffer);
    set_arg(ctx(), 1, format_address);
    set_arg(ctx(), 2, 1);
    set_arg(ctx(), 3, 2);
    func_8000E194(rdram(), ctx());
    EXPECT_EQ(read_string(buffer), "1 2 3 2.50");
    EXPECT_EQ(result_u32(ctx()), 10u);
    EXPECT_EQ(static_cast<uint32_t>(ctx()->r29), sp);

    // A double first travels in a2 and a3, high word first.
    plant_string(format_address, "%.1f");
    uint64_t bits = std::bit_cast<uint64_t>(-6.5);
    // a2 stands for offset 8 of the argument area, already a multiple of 8, so the double needs no
    // padding.
    set_arg(ctx(), 2, static_cast<uint32_t>(bits >> 32));
    set_arg(ctx(), 3, static_cast<uint32_t>(bits));
    func_8000E194(rdram(), ctx());
    EXPECT_EQ(read_string(buffer), "-6.5");
}

// The rounding routine on its own: digits planted after the carry byte of a conversion buffer,
// the conversion record's sign and exponent, the fraction in f12 or the deciding digit on the stack.
TEST_F(PrintingTest, RoundingCarriesLeftAcrossNinesAndThePointAndDropsTheSignOfAZero) {
    constexpr uint32_t record = 0x80340000, digits = 0x80340100;
    // The cases give either a fraction, which rounds up at 0.5 but not at 0.45, or a deciding
    // digit, which rounds up at 5 and 7. Carrying out of 9.99 sets the carry byte to give 10.00;
    // in exponential form the digits become 1.00 and the exponent rises by one instead. A minus
    // sign is dropped only when the remaining digits are all zero.
    const struct {
        const char* before;
        double fraction;
        uint32_t deciding;
        bool exponential;
        char sign;
        const char* after;  // from the carry byte on; '_' for a carry byte still 0
        char sign_after;
        int32_t exponent_after;
    } cases[] = {
        {"0.24", 0.5, 0, false, 0, "_0.25", 0, 0},
        {"9.99", 0.5, 0, false, 0, "10.00", 0, 0},
        {"9.99", 0.0, 7, true, 0, "_1.00", 0, 1},
        {"1.29", 0.0, 5, false, '-', "_1.30", '-', 0},
        {"1.29", 0.45, 0, false, 0, "_1.29", 0, 0},
        {"0.0", 0.04, 0, false, '-', "_0.0", 0, 0},
        {"0.1", 0.04, 0, false, '-', "_0.1", '-', 0},
    };
    for (const auto& c : cases) {
        const std::string before = c.before;
        write_u32(rdram(), record + 0x00, digits);
        write_u32(rdram(), record + 0x04, digits + 348);
        write_u8(rdram(), record + 0x0E, static_cast<uint8_t>(c.sign));
        write_u32(rdram(), record + 0x10, 0);
        write_u8(rdram(), digits, 0);
        plant_string(digits + 1, before);
        // Six argument words take 0x18 bytes: four belong to the register arguments, and the fifth
        // and sixth are stored here. The frame lasts for one pass of the loop.
        GuestFrame frame(rdram(), ctx(), 0x18);
        frame.set_outgoing_arg(4, c.deciding);
        frame.set_outgoing_arg(5, c.exponential ? 1u : 0u);
        ctx()->f12.d = c.fraction;
        set_arg(ctx(), 2, record);
        // Text starts one byte after the carry byte, so adding its length gives the address of the
        // last digit and not of the terminator.
        set_arg(ctx(), 3, digits + static_cast<uint32_t>(before.size()));
        func_8000C9B0(rdram(), ctx());
        // The carry byte is read on its own, because as a zero it would end the string before the
        // first digit.
        std::string after(1, read_u8(rdram(), digits) == 0 ? '_' : static_cast<char>(read_u8(rdram(), digits)));
        after += read_string(digits + 1);
        EXPECT_EQ(after, c.after) << c.before << " by " << c.fraction << "/" << c.deciding;
        EXPECT_EQ(read_u8(rdram(), record + 0x0E), static_cast<uint8_t>(c.sign_after)) << c.before;
        EXPECT_EQ(read_s32(rdram(), record + 0x10), c.exponent_after) << c.before;
    }
}

TEST_F(PrintingTest, NotANumberAndInfinityAreToldByTheirExponentAndMantissa) {
    struct Case {
        uint64_t bits;
        uint32_t nan, infinite;
    };
    // Bit patterns make the borders exact: an exponent of all ones with a zero mantissa is
    // infinite, a single mantissa bit makes it not a number, and 0x7FEF... is the largest finite
    // value.
    const Case cases[] = {
        {0x7FF0000000000000ull, 0, 1}, {0xFFF0000000000000ull, 0, 1}, {0x7FF0000000000001ull, 1, 0},
        {0xFFF8000000000000ull, 1, 0}, {0x7FEFFFFFFFFFFFFFull, 0, 0}, {0, 0, 0},
    };
    for (const auto& c : cases) {
        ctx()->f12.d = std::bit_cast<double>(c.bits);
        func_8000D3A4(rdram(), ctx());
        EXPECT_EQ(result_u32(ctx()), c.nan) << std::hex << c.bits;
        // f12 is not loaded again, so this call relies on the previous one having left the value
        // in place.
        func_8000D40C(rdram(), ctx());
        EXPECT_EQ(result_u32(ctx()), c.infinite) << std::hex << c.bits;
    }
}

} // namespace
} // namespace brelk::test::printing_test
