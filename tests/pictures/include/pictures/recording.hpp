// A recorded frame of the game: the guest memory its graphics task's list points into, the task's
// list and microcode addresses, and the VI registers of the screen update that shows it. Kept as
// two files: <base>.rdram with the memory in the console's byte order (as the program's memory
// dump writes it) and <base>.json with the rest.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "pictures/guest.hpp"
#include "pictures/oracle.hpp"

namespace brelk::pictures {

struct FrameRecording {
    std::vector<uint8_t> memory; // from physical address 0, host word order
    uint32_t display_list = 0;   // physical addresses
    uint32_t microcode = 0;
    uint32_t microcode_data = 0;
    // Status, origin, width, v interrupt, v current, burst, v sync, h sync, leap, h start,
    // v start, v burst, x scale, y scale.
    std::array<uint32_t, 14> vi{};
    double game_time = 0.0;  // when the list was submitted
    double shown_time = 0.0; // when the screen update with those VI registers came

    GuestView view() const { return GuestView(memory.data(), uint32_t(memory.size())); }
    // The physical address of the image the VI shows (the origin points one line into a 16-bit
    // image on the console's usual modes; the origin itself is returned).
    uint32_t vi_origin() const { return vi[1] & 0xFFFFFF; }
};

bool write_recording(const std::string& base, const FrameRecording& frame, std::string& error);
bool read_recording(const std::string& base, FrameRecording& frame, std::string& error);

// The colour image of the oracle's picture of the frame that the VI shows, or null.
const ColourImage* shown_image(const OracleFrame& frame, const FrameRecording& recording);

} // namespace brelk::pictures
