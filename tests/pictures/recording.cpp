// Frame recordings on disk.
#include "pictures/recording.hpp"

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

namespace brelk::pictures {

// Stores a frame recording as two files sharing a base name, raw guest memory in .rdram and
// registers, addresses and times in .json, and loads the pair back. Memory is word-swapped on the
// way out, and the reader passes it through host_order before use. A separate lookup finds which
// drawn image a recording's VI origin points into.
bool write_recording(const std::string& base, const FrameRecording& frame, std::string& error) {
    std::vector<uint8_t> big_endian(frame.memory.size());
    for (size_t i = 0; i + 3 < frame.memory.size(); i += 4) {
        // Reverses each 32-bit word: bytes 11 22 33 44 in memory go to disk as 44 33 22 11.
        for (size_t b = 0; b < 4; b++) big_endian[i + b] = frame.memory[i + 3 - b];
    }
    std::ofstream memory(base + ".rdram", std::ios::binary);
    memory.write(reinterpret_cast<const char*>(big_endian.data()), std::streamsize(big_endian.size()));
    nlohmann::json json;
    json["display_list"] = frame.display_list;
    json["microcode"] = frame.microcode;
    json["microcode_data"] = frame.microcode_data;
    json["vi"] = frame.vi;
    json["game_time"] = frame.game_time;
    json["shown_time"] = frame.shown_time;
    std::ofstream description(base + ".json");
    description << json.dump(4) << "\n";
    // A failed open leaves the stream in a failed state through the later writes, so one check
    // here covers opening too.
    if (!memory || !description) {
        error = base + ": the recording cannot be written";
        return false;
    }
    return true;
}

bool read_recording(const std::string& base, FrameRecording& frame, std::string& error) {
    std::ifstream memory(base + ".rdram", std::ios::binary);
    // A file that cannot be opened yields no bytes, so it ends in the same error as an empty one.
    const std::vector<uint8_t> big_endian{std::istreambuf_iterator<char>(memory), std::istreambuf_iterator<char>()};
    if (big_endian.empty()) {
        error = base + ".rdram: missing or empty";
        return false;
    }
    // Memory is replaced before the description is parsed, so a false return below can leave the
    // frame partly updated.
    frame.memory = host_order(big_endian);
    std::ifstream description(base + ".json");
    // With exceptions off, malformed or absent text gives a discarded value, tested next.
    const nlohmann::json json = nlohmann::json::parse(description, nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        error = base + ".json: not a recording description";
        return false;
    }
    frame.display_list = json.value("display_list", 0u);
    frame.microcode = json.value("microcode", 0u);
    frame.microcode_data = json.value("microcode_data", 0u);
    frame.game_time = json.value("game_time", 0.0);
    frame.shown_time = json.value("shown_time", 0.0);
    const nlohmann::json vi = json.value("vi", nlohmann::json::array());
    // A shorter array leaves the remaining registers as the caller had them; extra entries are
    // ignored.
    for (size_t i = 0; i < frame.vi.size() && i < vi.size(); i++) frame.vi[i] = vi[i].get<uint32_t>();
    return true;
}

// The result points into the frame's images, so it lives no longer than they do; null when no
// image holds the origin.
const ColourImage* shown_image(const OracleFrame& frame, const FrameRecording& recording) {
    const uint32_t origin = recording.vi_origin();
    for (const ColourImage& image : frame.images) {
        // Matches anywhere within 240 lines of 2-byte pixels, since the origin may lie past the
        // image's start: at width 320 the range is 153600 bytes, and an origin 640 bytes in still
        // matches. The first match wins.
        if (origin >= image.address && origin < image.address + image.width * 240 * 2) return &image;
    }
    return nullptr;
}

} // namespace brelk::pictures
