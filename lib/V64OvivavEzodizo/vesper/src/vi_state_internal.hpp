// The double-buffered video state shared by the VI state calls and the VI Thread.
#pragma once
#include <cstdint>

#include "vesper/events.hpp"

namespace vesper::detail {

struct ViState {
    const uint8_t* mode = nullptr; // host pointer to an OSVideoMode record
    uint32_t framebuffer = 0;
    uint32_t vi_queue = 0;
    uint32_t vi_message = 0;
    uint32_t flags = 0;
    uint32_t control = 0;
    uint32_t vis_per_message = 1;
};

// Both guarded by the events mutex.
ViState& current_vi_state();
ViState& next_vi_state();
// The next state becomes current; the new next state is a copy of it.
void advance_vi_state();
// Resets both states to their start values (a new run of the event threads).
void reset_vi_state();

// The built-in video mode used before the game sets one.
const uint8_t* default_video_mode();
inline uint32_t mode_word(const uint8_t* mode, uint32_t offset) {
    return *reinterpret_cast<const uint32_t*>(mode + offset);
}

} // namespace vesper::detail
