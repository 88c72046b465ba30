// Standard MIDI file writing, format 0.
#include "midi.hpp"

#include <algorithm>
#include <string>

#include "big_endian_bytes.hpp"
#include "cartridge/cartridge.hpp"

namespace brelk::cartridge::audio {
namespace {

// Splits v into groups of 7 bits, lowest first, then writes them highest first with the top bit
// set on all but the last: 200 becomes 0x81 0x48. Five groups hold any 32-bit value, and 0 still
// gives one byte.
void put_variable_quantity(std::vector<uint8_t>& out, uint32_t v) {
    uint8_t groups[5];
    int n = 0;
    do {
        groups[n++] = static_cast<uint8_t>(v & 0x7F);
        v >>= 7;
    } while (v != 0);
    while (n > 1) out.push_back(static_cast<uint8_t>(groups[--n] | 0x80));
    out.push_back(groups[0]);
}

// The tempo test comes first because those bytes are a plain number that could look like a status.
// The status test guards bytes[2], as a program change has just two bytes.
bool is_note_end(const MidiEvent& e) {
    return !e.tempo && (e.bytes[0] & 0xF0) == 0x90 && e.bytes[2] == 0;
}

} // namespace

// Events may be added in any order of ticks; file sorts them.
void MidiTrack::add(uint32_t tick, std::vector<uint8_t> bytes, bool is_tempo) {
    events_.push_back({tick, std::move(bytes), is_tempo});
}

// Microseconds per quarter note, stored as three bytes, highest first, so us must fit 24 bits:
// 500000 becomes 07 A1 20.
void MidiTrack::tempo(uint32_t tick, uint32_t us) {
    add(tick, {static_cast<uint8_t>(us >> 16), static_cast<uint8_t>(us >> 8), static_cast<uint8_t>(us)}, true);
}
void MidiTrack::program(uint32_t tick, uint8_t channel, uint8_t program) {
    add(tick, {static_cast<uint8_t>(0xC0 | channel), program});
}
void MidiTrack::controller(uint32_t tick, uint8_t channel, uint8_t number, uint8_t value) {
    add(tick, {static_cast<uint8_t>(0xB0 | channel), number, value});
}
void MidiTrack::note(uint32_t tick, uint32_t length, uint8_t channel, uint8_t key, uint8_t velocity) {
    // Velocity 0 would read as a note end, and with length 0 the end would be sorted before its
    // own start, leaving the note sounding.
    if (velocity == 0 || length == 0) {
        throw CartridgeError("MIDI note " + std::to_string(key) + " at tick " + std::to_string(tick) +
                                 " needs a velocity and a length");
    }
    add(tick, {static_cast<uint8_t>(0x90 | channel), key, velocity});
    // Ending with a note-on of velocity 0 keeps the status byte the same, so running status can
    // drop it.
    add(tick + length, {static_cast<uint8_t>(0x90 | channel), key, 0});
}
// A 14-bit value, low 7 bits first; 8192 is the centre and gives 0x00 0x40.
void MidiTrack::pitch_bend(uint32_t tick, uint8_t channel, uint16_t value) {
    add(tick, {static_cast<uint8_t>(0xE0 | channel), static_cast<uint8_t>(value & 0x7F),
               static_cast<uint8_t>((value >> 7) & 0x7F)});
}

std::vector<uint8_t> MidiTrack::file(uint32_t end_tick) const {
    std::vector<MidiEvent> ordered = events_;
    // Ends go before other events on the same tick, so a repeated key is released before it is
    // struck again. Stability keeps the rest in the order added.
    std::stable_sort(ordered.begin(), ordered.end(), [](const MidiEvent& a, const MidiEvent& b) {
        if (a.tick != b.tick) return a.tick < b.tick;
        return is_note_end(a) && !is_note_end(b);
    });
    std::vector<uint8_t> track;
    uint32_t now = 0;
    // 0 is no status byte, so the first channel event writes its own.
    uint8_t running = 0;
    for (const MidiEvent& e : ordered) {
        put_variable_quantity(track, e.tick - now);
        now = e.tick;
        if (e.tempo) {
            track.insert(track.end(), {0xFF, 0x51, 0x03});
            track.insert(track.end(), e.bytes.begin(), e.bytes.end());
            running = 0;  // a meta event ends the running status
            continue;
        }
        if (e.bytes[0] != running) track.push_back(e.bytes[0]);
        running = e.bytes[0];
        track.insert(track.end(), e.bytes.begin() + 1, e.bytes.end());
    }
    // A loop over the whole track jumps back as soon as the next event would reach the end, so an
    // event on the end's tick would never be read.
    if (now >= end_tick && !ordered.empty()) {
        throw CartridgeError("MIDI track ends at tick " + std::to_string(end_tick) + " but has an event at tick " +
                                 std::to_string(now));
    }
    // The check above keeps this difference from wrapping below zero.
    put_variable_quantity(track, end_tick - now);
    track.insert(track.end(), {0xFF, 0x2F, 0x00});

    BigEndianBytes out;
    out.put32(0, 0x4D546864);  // "MThd"
    out.put32(4, 6);
    out.put16(8, 0);  // format 0
    out.put16(10, 1);  // one track
    out.put16(12, division_);
    out.put32(14, 0x4D54726B);  // "MTrk"
    // Counts the end-of-track event too, which is already in track.
    out.put32(18, static_cast<uint32_t>(track.size()));
    out.append(track);
    return out.take();
}

} // namespace brelk::cartridge::audio
