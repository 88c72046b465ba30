// Strict text conversion between UTF-8 and UTF-16 (paths and thread names).
#pragma once
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace win32 {

// Raised when a text is not well-formed UTF-8 or UTF-16. Carries the system error code of the
// failure: ERROR_NO_UNICODE_TRANSLATION (1113) for ill-formed text, whatever the platform.
class Utf8ConversionException : public std::runtime_error {
public:
    static constexpr std::uint32_t NoUnicodeTranslation = 1113;

    explicit Utf8ConversionException(const std::string& message, std::uint32_t errorCode = NoUnicodeTranslation)
        : std::runtime_error(message), code(errorCode) {}
    std::uint32_t errorCode() const noexcept { return code; }

private:
    std::uint32_t code;
};

} // namespace win32

namespace platform {

// Both refuse ill-formed input (overlong forms, surrogates in UTF-8, lone surrogates in
// UTF-16, truncated sequences) with win32::Utf8ConversionException.
std::u16string utf8_to_utf16(std::string_view text);
std::string utf16_to_utf8(std::u16string_view text);

// Text for a log line: ASCII control characters (and DEL) become escapes (\n, \r, \t, \xHH),
// so that outside text such as a file name cannot break or forge a line.
std::string escape_control_characters(std::string_view text);
// A path as UTF-8 for log lines and messages, its control characters escaped.
std::string printable_path(const std::filesystem::path& path);
// A path as UTF-8 text, for messages and logs on every platform; never throws. POSIX paths
// are their own bytes; a Windows path's lone surrogates become U+FFFD.
std::string path_to_utf8(const std::filesystem::path& path);

} // namespace platform
