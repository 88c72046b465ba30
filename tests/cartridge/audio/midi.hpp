// The game's songs are standard MIDI files of format 0: one track of channel messages, tempo
// changes and the end of the track, which is all the game's sequence reader understands.
#pragma once
#include <cstdint>
#include <vector>

namespace brelk::cartridge::audio {

struct MidiEvent {
    uint32_t tick = 0;
    std::vector<uint8_t> bytes;  // a channel message with its status, or the three bytes of a tempo
    bool tempo = false;          // bytes hold microseconds per quarter note, most significant first
};

class MidiTrack {
public:
    explicit MidiTrack(uint16_t ticks_per_quarter) : division_(ticks_per_quarter) {}
    uint16_t division() const { return division_; }

    void tempo(uint32_t tick, uint32_t microseconds_per_quarter);
    void program(uint32_t tick, uint8_t channel, uint8_t program);
    void controller(uint32_t tick, uint8_t channel, uint8_t number, uint8_t value);
    // A note from `tick` for `length` ticks; its end is a note-on of velocity 0.
    void note(uint32_t tick, uint32_t length, uint8_t channel, uint8_t key, uint8_t velocity);
    void pitch_bend(uint32_t tick, uint8_t channel, uint16_t value);  // 0x2000 = centre

    // The file, ending the track at `end_tick`, which must lie after every event: events in time
    // order, a note's end before another event of the same tick, running status where the
    // status repeats.
    std::vector<uint8_t> file(uint32_t end_tick) const;

private:
    void add(uint32_t tick, std::vector<uint8_t> bytes, bool is_tempo = false);
    uint16_t division_;
    std::vector<MidiEvent> events_;
};

} // namespace brelk::cartridge::audio
