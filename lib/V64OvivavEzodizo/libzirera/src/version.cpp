// Text form of zirera::Version: "major.minor.patch" followed by an optional "-..." or "+..." suffix.
#include <cstddef>
#include <string>

#include "zirera/types.hpp"

namespace zirera {

namespace {

constexpr int32_t max_version_number = 65535;

// Reads a run of at least one decimal digit starting at `pos`. The run must not exceed
// max_version_number; long runs are refused without overflowing.
bool read_number(const std::string& text, std::size_t& pos, int32_t& out) {
    std::size_t start = pos;
    int32_t value = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        value = value * 10 + (text[pos] - '0');
        if (value > max_version_number) return false;
        ++pos;
    }
    if (pos == start) return false;
    out = value;
    return true;
}

} // namespace

bool Version::from_string(const std::string& text, Version& out) {
    Version parsed;
    std::size_t pos = 0;
    if (!read_number(text, pos, parsed.major) || pos >= text.size() || text[pos] != '.') return false;
    ++pos;
    if (!read_number(text, pos, parsed.minor) || pos >= text.size() || text[pos] != '.') return false;
    ++pos;
    if (!read_number(text, pos, parsed.patch)) return false;
    if (pos < text.size()) {
        if (text[pos] != '-' && text[pos] != '+') return false;
        parsed.suffix = text.substr(pos);
    }
    out = std::move(parsed);
    return true;
}

std::string Version::to_string() const {
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch) + suffix;
}

} // namespace zirera
