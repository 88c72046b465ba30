// Strict UTF-8 <-> UTF-16 conversion, shared by every platform.
#include "platform/text.hpp"
#include <cstdint>

namespace platform {

// Converts text between UTF-8 and UTF-16 and makes paths fit for display. The two converters
// refuse malformed input with an exception that gives its position, rather than replacing it.
// Paths take a more lenient way: wide ones have lone surrogates replaced before conversion, and
// printable_path then escapes control characters in the resulting bytes.
std::u16string utf8_to_utf16(std::string_view text) {
    std::u16string out;
    // Enough for any input: sequences of one to three bytes give one unit, and four bytes give
    // two.
    out.reserve(text.size());
    std::size_t i = 0;
    // The index stays on the lead byte until the whole sequence is accepted, so the message names
    // where the sequence starts.
    auto fail = [&](const char* why) {
        throw win32::Utf8ConversionException(std::string("invalid UTF-8 at byte ") + std::to_string(i) + ": " + why);
    };
    while (i < text.size()) {
        unsigned char lead = static_cast<unsigned char>(text[i]);
        char32_t code;
        std::size_t length;
        if (lead < 0x80) { code = lead; length = 1; }
        else if ((lead & 0xE0) == 0xC0) { code = lead & 0x1F; length = 2; }
        else if ((lead & 0xF0) == 0xE0) { code = lead & 0x0F; length = 3; }
        else if ((lead & 0xF8) == 0xF0) { code = lead & 0x07; length = 4; }
        else { fail("bad lead byte"); }
        // Must come before the loop, which reads the continuation bytes without a bounds check.
        if (i + length > text.size()) fail("truncated sequence");
        for (std::size_t k = 1; k < length; ++k) {
            unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) fail("bad continuation byte");
            // Each continuation byte adds six bits: E2 82 AC goes from 0x02 through 0x82 to
            // 0x20AC.
            code = (code << 6) | (next & 0x3F);
        }
        // Indexed by sequence length. C0 AF decodes to 0x2F, below the 0x80 that two bytes need,
        // and is refused.
        static constexpr char32_t minimum[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < minimum[length]) fail("overlong form");
        if (code >= 0xD800 && code <= 0xDFFF) fail("surrogate code point");
        if (code > 0x10FFFF) fail("code point above U+10FFFF");
        if (code >= 0x10000) {
            // U+1F600 leaves 0xF600, whose upper ten bits give D83D and lower ten DE00.
            code -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(code));
        }
        i += length;
    }
    return out;
}

std::string utf16_to_utf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t code = text[i];
        if (code >= 0xD800 && code <= 0xDBFF) {
            if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) {
                throw win32::Utf8ConversionException("lone high surrogate at unit " + std::to_string(i));
            }
            // The reverse of the split above: D83D DE00 gives 0x1F600. The index then skips the
            // low half, which would otherwise be taken for a lone one.
            code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (code >= 0xDC00 && code <= 0xDFFF) {
            throw win32::Utf8ConversionException("lone low surrogate at unit " + std::to_string(i));
        }
        if (code < 0x80) {
            out.push_back(static_cast<char>(code));
        } else if (code < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (code >> 6)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            // 0x20AC is written as E2 82 AC.
            out.push_back(static_cast<char>(0xE0 | (code >> 12)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (code >> 18)));
            out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }
    return out;
}

std::string escape_control_characters(std::string_view text) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // Unsigned, so bytes from 0x80 up count as printable and multi-byte UTF-8 characters pass
        // through whole.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7F) {
            out.push_back(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else {
            out += "\\x";
            // Two hexadecimal digits in every case: byte 0x1B becomes \x1B.
            out.push_back(digits[byte >> 4]);
            out.push_back(digits[byte & 15]);
        }
    }
    return out;
}

std::string path_to_utf8(const std::filesystem::path& path) {
    const std::filesystem::path::string_type& native = path.native();
    if constexpr (sizeof(std::filesystem::path::value_type) == 1) {
        // Narrow native paths are returned byte for byte, without a check that they are UTF-8.
        return std::string(native.begin(), native.end());
    } else {
        std::u16string units(native.begin(), native.end());
        for (std::size_t i = 0; i < units.size(); ++i) {
            const char16_t unit = units[i];
            const bool high = unit >= 0xD800 && unit <= 0xDBFF;
            const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
            if (high && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
                ++i;
            } else if (high || low) {
                // U+FFFD takes the place of a lone surrogate, so the strict converter below has
                // nothing to refuse; valid pairs were stepped over together.
                units[i] = 0xFFFD;
            }
        }
        return utf16_to_utf8(units);
    }
}

std::string printable_path(const std::filesystem::path& path) {
    return escape_control_characters(path_to_utf8(path));
}

} // namespace platform
