// Strict UTF-8 to UTF-16 conversion with the renderer's error texts.
#include "common/platform_utilities.hpp"

#include <stdexcept>

namespace Tessera {

// Converts UTF-8 text to UTF-16 and throws instead of returning a partial result:
// std::overflow_error above 0x7FFFFFFF bytes, and Utf8ConversionException, with the renderer's own
// message, when the platform conversion rejects the text.
std::u16string Utf8ToUtf16(std::string_view text) {
    if (text.empty()) return {};
    if (text.size() > 0x7FFFFFFFu) {
        throw std::overflow_error("Input string too long: size_t-length doesn't fit into int.");
    }
    try {
        return platform::utf8_to_utf16(text);
    } catch (const win32::Utf8ConversionException&) {
        throw win32::Utf8ConversionException("Invalid UTF-8 sequence found in input string.",
                                             win32::Utf8ConversionException::NoUnicodeTranslation);
    }
}

} // namespace Tessera
