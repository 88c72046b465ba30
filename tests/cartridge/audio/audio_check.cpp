// Reading and measuring the program's audio dump.
#include "cartridge/audio_check.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace brelk::cartridge {
namespace {

// Loads a WAV dump, measures the loudness of each whole second and reports the seconds that are
// too quiet. audio_dump_problems() runs the whole chain: read_audio_dump() checks the header and
// fills the samples, audio_levels_per_second() reduces them to RMS and peak, and silent_seconds()
// turns a range of those into text. An empty result means that no problem was found. Header fields
// and samples are read byte by byte as little-endian, whatever the host's byte order.
uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

} // namespace

// On failure the reason goes into error and the dump is left untouched.
bool read_audio_dump(const std::string& path, AudioDump& dump, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot be opened";
        return false;
    }
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto text = [&](std::size_t at, std::size_t length) {
        return std::string(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at + length));
    };
    // The size test comes first, since the reads after it rely on 44 bytes being there. The layout
    // is fixed: a file with another chunk before "data" is refused.
    if (bytes.size() < 44 || text(0, 4) != "RIFF" || text(8, 8) != "WAVEfmt " || text(36, 4) != "data") {
        error = path + ": not a WAV file of the dump's layout (" + std::to_string(bytes.size()) + " bytes)";
        return false;
    }
    const uint16_t format = le16(&bytes[20]), channels = le16(&bytes[22]), bits = le16(&bytes[34]);
    if (format != 1 || channels != 2 || bits != 16) {
        error = path + ": format " + std::to_string(format) + ", " + std::to_string(channels) + " channels, " +
                std::to_string(bits) + " bits; the dump is PCM, 2 channels, 16 bits";
        return false;
    }
    const uint32_t data = le32(&bytes[40]);
    // Both sizes must agree with the file: 1044 bytes need 1000 at offset 40 and 1036 at offset 4.
    if (data != bytes.size() - 44 || le32(&bytes[4]) != data + 36) {
        error = path + ": its header holds " + std::to_string(data) + " bytes of samples, the file " +
                std::to_string(bytes.size() - 44);
        return false;
    }
    dump.rate = le32(&bytes[24]);
    dump.samples.resize(data / 2);
    for (std::size_t i = 0; i < dump.samples.size(); ++i) dump.samples[i] = static_cast<int16_t>(le16(&bytes[44 + 2 * i]));
    return true;
}

std::vector<SecondOfAudio> audio_levels_per_second(const AudioDump& dump) {
    std::vector<SecondOfAudio> levels;
    // Left and right samples alternate, so a second holds twice the rate, and both channels share
    // one level.
    const std::size_t per_second = 2 * std::size_t{dump.rate};
    // A rate of zero would never advance the loop, so it yields no levels. A partial last second
    // is dropped.
    for (std::size_t start = 0; per_second != 0 && start + per_second <= dump.samples.size(); start += per_second) {
        double sum = 0.0;
        int32_t peak = 0;
        for (std::size_t i = start; i < start + per_second; ++i) {
            sum += double(dump.samples[i]) * dump.samples[i];
            // Widened to 32 bits because the magnitude of -32768 does not fit in 16.
            peak = std::max(peak, std::abs(int32_t{dump.samples[i]}));
        }
        levels.push_back({std::sqrt(sum / double(per_second)), peak});
    }
    return levels;
}

// Covers the seconds from `from` up to but not including `to`. A dump that is too short is
// reported as a problem itself, so it cannot pass for an audible one.
std::string silent_seconds(const std::vector<SecondOfAudio>& levels, std::size_t from, std::size_t to) {
    if (levels.size() < to) {
        return "the dump holds " + std::to_string(levels.size()) + " whole seconds, not " + std::to_string(to) + "\n";
    }
    std::string out;
    for (std::size_t s = from; s < to; ++s) {
        if (levels[s].rms >= audible_rms) continue;
        char line[96];
        std::snprintf(line, sizeof line, "second %zu: rms %.1f, peak %d\n", s, levels[s].rms, levels[s].peak);
        out += line;
    }
    return out;
}

std::string audio_dump_problems(const std::string& path, std::size_t from, std::size_t to) {
    AudioDump dump;
    std::string error;
    if (!read_audio_dump(path, dump, error)) return error + "\n";
    return silent_seconds(audio_levels_per_second(dump), from, to);
}

} // namespace brelk::cartridge
