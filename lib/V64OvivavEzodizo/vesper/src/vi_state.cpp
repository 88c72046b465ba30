// The video state the game edits: framebuffer, mode, features, blackout and the VI message.
#include <mutex>

#include "threads_internal.hpp"
#include "vesper/vesper.hpp"
#include "vi_state_internal.hpp"

namespace vesper {

namespace {

using Layout = VideoModeLayout;

// One entry is current and the other is next, chosen by current_index. The game's calls edit the
// next one, and their changes become current together at advance_vi_state.
detail::ViState vi_states[2];
int current_index = 0;

constexpr uint32_t default_mode_words[Layout::record_size / 4] = {
    0,          0x311E,     320,        0x03E52239, 0x20D,      0xC15,      0x0C150C15,
    0x006C02EC, 0x200,      0,          0x280,      0x400,      0x002501FF, 0x000E0204,
    2,          0x280,      0x400,      0x002501FF, 0x000E0204, 2,
};

} // namespace

const uint8_t* detail::default_video_mode() { return reinterpret_cast<const uint8_t*>(default_mode_words); }

detail::ViState& detail::current_vi_state() { return vi_states[current_index]; }
detail::ViState& detail::next_vi_state() { return vi_states[current_index ^ 1]; }

void detail::advance_vi_state() {
    current_index ^= 1;
    // The new next state starts as a copy, so settings the game does not repeat carry over: when
    // the index goes from 0 to 1, entry 0 is overwritten with entry 1.
    vi_states[current_index ^ 1] = vi_states[current_index];
}

void detail::reset_vi_state() {
    vi_states[0] = ViState{};
    vi_states[1] = ViState{};
    current_index = 0;
}

void vi_swap_buffer(uint32_t framebuffer) {
    std::lock_guard lock(detail::events_mutex());
    detail::next_vi_state().framebuffer = framebuffer;
}

void vi_set_mode(uint8_t* rdram, int32_t mode) {
    const uint32_t address = static_cast<uint32_t>(mode);
    check_guest_pointer("vi_set_mode", address, Layout::record_size);
    const uint8_t* record = rdram + (address - guest_base);
    std::lock_guard lock(detail::events_mutex());
    detail::ViState& next = detail::next_vi_state();
    // Keeps a pointer into guest memory, not a copy, so later changes to the record are seen when
    // the mode is read again.
    next.mode = record;
    // Replaces the whole control word, dropping earlier changes made by vi_set_special_features.
    next.control = detail::mode_word(record, Layout::control);
}

// The bits come in on/off pairs, and a pair left at zero keeps its setting. If both bits of a pair
// are given, the second test wins: 0x03 leaves 0x08 cleared.
void vi_set_special_features(uint32_t features) {
    std::lock_guard lock(detail::events_mutex());
    detail::ViState& next = detail::next_vi_state();
    uint32_t& control = next.control;
    if (features & 0x01) control |= 0x08;
    if (features & 0x02) control &= ~0x08u;
    if (features & 0x04) control |= 0x04;
    if (features & 0x08) control &= ~0x04u;
    if (features & 0x10) control |= 0x10;
    if (features & 0x20) control &= ~0x10u;
    if (features & 0x40) {
        control &= ~0x300u;
        control |= 0x10000;
    }
    if (features & 0x80) {
        const uint8_t* mode = next.mode ? next.mode : detail::default_video_mode();
        control &= ~0x10000u;
        // Brings back the two bits that 0x40 cleared, from the mode's own word: 0x311E gives
        // 0x100.
        control |= detail::mode_word(mode, Layout::control) & 0x300;
    }
}

void vi_black(uint8_t flag) {
    std::lock_guard lock(detail::events_mutex());
    uint32_t& flags = detail::next_vi_state().flags;
    flags = flag != 0 ? (flags | vi_flag_black) : (flags & ~vi_flag_black);
}

void vi_set_event(uint32_t queue, uint32_t message, uint32_t vis_per_message) {
    std::lock_guard lock(detail::events_mutex());
    detail::ViState& next = detail::next_vi_state();
    next.vi_queue = queue;
    next.vi_message = message;
    next.vis_per_message = vis_per_message;
}

// Shows a vi_swap_buffer at once, while the current framebuffer follows only after the next
// advance.
uint32_t vi_get_next_framebuffer() {
    std::lock_guard lock(detail::events_mutex());
    return detail::next_vi_state().framebuffer;
}

uint32_t vi_get_current_framebuffer() {
    std::lock_guard lock(detail::events_mutex());
    return detail::current_vi_state().framebuffer;
}

} // namespace vesper
