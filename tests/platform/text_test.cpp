/*
 * Pins down how text crosses the platform layer: UTF-8 to UTF-16 and back, control characters
 * escaped for the log, and paths turned into UTF-8. Valid text must survive the round trip, while
 * ill-formed text in either encoding must throw instead of being replaced.
 */
#include "platform/text.hpp"

#include <gtest/gtest.h>

namespace text_test {
TEST(Utf8Conversion, RoundTripsEveryPlane) {
    const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xAE";  // a é € 🎮
    std::u16string wide = platform::utf8_to_utf16(text);
    // Characters of one, two, three and four bytes: ten bytes become five units, the last
    // character taking the surrogate pair D83C DFAE.
    EXPECT_EQ(wide, (std::u16string{u'a', 0x00E9, 0x20AC, 0xD83C, 0xDFAE}));
    EXPECT_EQ(platform::utf16_to_utf8(wide), text);
}

TEST(Utf8Conversion, RefusesIllFormedInput) {
    // In order: a lone continuation byte, a lead byte with nothing after it, an overlong slash, an
    // encoded surrogate, a value above U+10FFFF and a three-byte character cut after two.
    const char* bad_utf8[] = {"\x80", "\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82"};
    for (const char* text : bad_utf8) {
        EXPECT_THROW(platform::utf8_to_utf16(text), win32::Utf8ConversionException) << text;
    }
    // A high surrogate at the end of the text, then a low one with no high one before it.
    EXPECT_THROW(platform::utf16_to_utf8(std::u16string{0xD800}), win32::Utf8ConversionException);
    EXPECT_THROW(platform::utf16_to_utf8(std::u16string{0xDC00, u'a'}), win32::Utf8ConversionException);
}

TEST(LogText, ControlCharactersAreEscapedSoNoTextCanForgeALine) {
    // The text with a nul passes its length, 13, or it would end at the nul. Its literal is split
    // after \x07 because the letters "de" would otherwise be read as more hex digits.
    const std::pair<std::string, std::string> cases[] = {
        {"plain name.z64", "plain name.z64"},
        {"bad\n[brelk] ROM accepted", "bad\\n[brelk] ROM accepted"},
        {"cr\rtab\t", "cr\\rtab\\t"},
        {std::string("nul\0bell\x07" "del\x7F", 13), "nul\\x00bell\\x07del\\x7F"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},  // UTF-8 stays as it is
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(platform::escape_control_characters(text), expected);
    EXPECT_EQ(platform::printable_path(std::filesystem::path(u8"d\u00E9j\u00E0\n.json")), "d\xC3\xA9j\xC3\xA0\\n.json");
}

TEST(PathText, PathsBecomeUtf8OnEveryPlatform) {
    const std::string name = "Caf\xC3\xA9 mod \xE7\x94\xB0.nzm";  // Café mod 田.nzm
    const std::filesystem::path path = std::filesystem::path(u8"data") / std::u8string(name.begin(), name.end());
    const std::string text = platform::path_to_utf8(path);
    // Searched for rather than compared whole, because the separator after "data" differs between
    // platforms.
    EXPECT_NE(text.find(name), std::string::npos) << text;
    EXPECT_EQ(text.rfind("data", 0), 0u) << text;
}

} // namespace text_test
