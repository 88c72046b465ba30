// The MIDI sequence reader: header checks, events with running status, meta events, markers
// and position restores, and the bounds of the file image.
#include <cstdint>
#include <vector>

#include "audio_test.hpp"

extern "C" {
zirera_func_t func_80090510, func_8009052C, func_80090548, func_80090558, func_800905A4, func_80090728,
    func_80090848, func_8009092C, func_80090980, func_800909D8, func_80090A28, func_80090A58;
}

namespace brelk::test::midi_reader_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::audio;
using Bytes = std::vector<uint8_t>;
namespace seq = brelk::game::audio::midi_sequence;
namespace mark = brelk::game::audio::sequence_marker;
namespace ev = brelk::game::audio::midi_event;

constexpr uint32_t sequence = 0x80200000, marker = 0x80200040, event_out = 0x80200080, file = 0x80220000;

// Builds a single-track image: a 14-byte MThd chunk, an 8-byte MTrk header, then the track bytes
// at offset 22. The last three parameters let a test write header values that the reader must
// refuse.
Bytes midi_file(const Bytes& track, uint16_t division = 96, uint16_t format = 0, uint16_t tracks = 1) {
    Bytes f = {'M', 'T', 'h', 'd', 0, 0, 0, 6, uint8_t(format >> 8), uint8_t(format), uint8_t(tracks >> 8),
               uint8_t(tracks), uint8_t(division >> 8), uint8_t(division), 'M', 'T', 'r', 'k'};
    const uint32_t n = static_cast<uint32_t>(track.size());
    // Appends the track length high byte first, as MIDI files store it.
    for (int s = 24; s >= 0; s -= 8) f.push_back(static_cast<uint8_t>(n >> s));
    f.insert(f.end(), track.begin(), track.end());
    return f;
}

// What one read leaves in the event record. The defaulted comparison covers all five fields, so a
// test also states the bytes an event does not use.
struct Event {
    int16_t type;
    uint32_t delta;
    uint8_t status, first, second;
    bool operator==(const Event&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Event& e) {
    return o << "{" << e.type << ", " << e.delta << ", " << int(e.status) << ", " << int(e.first) << ", "
             << int(e.second) << "}";
}

// Places a file image in memory and reads it through the reader's own routines, looking at the
// sequence record in between.
class MidiReaderTest : public AudioTest {
protected:
    // Passes the true size of the image, which is the bound the reader must keep to even when the
    // header or an event promises more bytes.
    void load(const Bytes& bytes) {
        plant(file, bytes);
        run(func_80090A58, sequence, file, static_cast<uint32_t>(bytes.size()));
    }
    // Reads one event and copies the record back out. The record is not cleared first, so a field
    // the reader leaves alone shows its earlier value.
    Event next() {
        run(func_800905A4, sequence, event_out);
        return {get(rdram(), event_out, ev::type), get(rdram(), event_out, ev::delta), get(rdram(), event_out, ev::status),
                get(rdram(), event_out, ev::first), get(rdram(), event_out, ev::second)};
    }
    uint32_t cursor() const { return get(rdram(), sequence, seq::cursor); }
};

TEST_F(MidiReaderTest, HeaderSetsDivisionScaleAndTrackStart) {
    const Bytes f = midi_file({0x00, 0xFF, 0x2F, 0x00}, 480);
    load(f);
    EXPECT_EQ(get(rdram(), sequence, seq::file), file);
    EXPECT_EQ(get(rdram(), sequence, seq::length), f.size());
    EXPECT_EQ(get(rdram(), sequence, seq::division), 480);
    // The reciprocal is taken in double and then narrowed to float; the comparison is exact.
    EXPECT_EQ(get(rdram(), sequence, seq::tick_scale), static_cast<float>(1.0 / 480.0));
    // 14 bytes of file header and 8 of track header put the first event at offset 22.
    EXPECT_EQ(get(rdram(), sequence, seq::track_start), file + 22);
    EXPECT_EQ(cursor(), file + 22);
}

TEST_F(MidiReaderTest, FailedHeaderLeavesTheCursorAtTheEndAndReadsAsEndOfTrack) {
    Bytes bad_id = midi_file({0x00, 0x90, 0x3C, 0x64});
    bad_id[0] = 'X';
    Bytes bad_track = midi_file({0x00, 0x90, 0x3C, 0x64});
    // Offset 17 is the last letter of MTrk, so all four letters have to be compared.
    bad_track[17] = 'x';
    const Bytes cases[] = {
        bad_id,
        midi_file({0x00, 0x90, 0x3C, 0x64}, 96, 1),       // format 1
        midi_file({0x00, 0x90, 0x3C, 0x64}, 96, 0, 2),    // two tracks
        midi_file({0x00, 0x90, 0x3C, 0x64}, 0xE728),      // SMPTE division
        bad_track,
        Bytes{'M', 'T', 'h', 'd', 0, 0},                  // cut short
    };
    for (const Bytes& f : cases) {
        // Clears the record's word before each load, so the track start checked below does not
        // depend on what memory held.
        plant_word(sequence + 4, 0);
        load(f);
        // With the cursor at the end of the image there is nothing left to read, so later calls
        // give end of track without a check of their own for a failed load.
        EXPECT_EQ(cursor(), file + f.size());
        EXPECT_EQ(get(rdram(), sequence, seq::track_start), 0u);
        EXPECT_EQ(next(), (Event{midi_end_of_track, 0, 0xFF, 0x2F, 0}));
        EXPECT_EQ(cursor(), file + f.size());
        EXPECT_EQ(run(func_80090980, sequence, event_out), 0u);
    }
}

TEST_F(MidiReaderTest, EventsFollowRunningStatusAndMetaEvents) {
    load(midi_file({0x00, 0x90, 0x3C, 0x64,        // note on
                    0x10, 0x3E, 0x64,              // running status: a second note on
                    0x81, 0x00, 0xC0, 0x05,        // program change, delta 128
                    0x00, 0xD2, 0x40,              // channel pressure
                    0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,  // tempo 500000
                    0x05, 0x40, 0x10,              // a data byte after a meta event: status 0
                    0x00, 0xFF, 0x2F, 0x00}));
    EXPECT_EQ(next(), (Event{midi_channel_event, 0, 0x90, 0x3C, 0x64}));
    EXPECT_EQ(next(), (Event{midi_channel_event, 0x10, 0x90, 0x3E, 0x64}));
    // The delta bytes 0x81 0x00 give 1 * 128 + 0 = 128. Program change and channel pressure carry
    // one data byte, so second reads 0.
    EXPECT_EQ(next(), (Event{midi_channel_event, 128, 0xC0, 0x05, 0}));
    EXPECT_EQ(next(), (Event{midi_channel_event, 0, 0xD2, 0x40, 0}));
    // For a meta event, first holds the meta type and second the length; the three tempo bytes 07
    // A1 20 make 500000 and are stored apart.
    EXPECT_EQ(next(), (Event{midi_tempo_event, 0, 0xFF, 0x51, 3}));
    EXPECT_EQ(read_u8(rdram(), event_out + ev::tempo_bytes), 0x07);
    EXPECT_EQ(read_u8(rdram(), event_out + ev::tempo_bytes + 1), 0xA1);
    EXPECT_EQ(read_u8(rdram(), event_out + ev::tempo_bytes + 2), 0x20);
    // A meta event clears the running status, which is why the next event, starting with a data
    // byte, comes out with status 0.
    EXPECT_EQ(get(rdram(), sequence, seq::running_status), 0);
    EXPECT_EQ(next(), (Event{midi_channel_event, 5, 0x00, 0x40, 0x10}));
    EXPECT_EQ(next(), (Event{midi_end_of_track, 0, 0xFF, 0x2F, 0}));
    // The tick count is the sum of all the deltas read so far.
    EXPECT_EQ(run(func_80090548, sequence), 0x10u + 128 + 5);
}

TEST_F(MidiReaderTest, UnknownMetaEventReadsNothingMore) {
    load(midi_file({0x00, 0x90, 0x3C, 0x64, 0x00, 0xFF, 0x01, 0x03}));
    next();
    // A marker value in the type field shows that the reader stores no event for a meta type it
    // does not know.
    plant_halfword(event_out, 0x55);
    const uint32_t before = cursor();
    next();
    EXPECT_EQ(read_s16(rdram(), event_out), 0x55);
    // The three bytes are the delta, 0xFF and the type 0x01; the length byte after them stays
    // unread.
    EXPECT_EQ(cursor(), before + 3);
    EXPECT_EQ(get(rdram(), sequence, seq::running_status), 0);
}

TEST_F(MidiReaderTest, EventCutShortByTheImageEndReadsAsEndOfTrack) {
    load(midi_file({0x10, 0x90, 0x3C}));
    EXPECT_EQ(next(), (Event{midi_end_of_track, 0, 0xFF, 0x2F, 0}));
    // The delta of 0x10 was read before the image ran out, but an event cut short must not advance
    // the time.
    EXPECT_EQ(run(func_80090548, sequence), 0u);
    // The cursor ends at the image's end, so a second read gives end of track again.
    EXPECT_EQ(cursor(), file + 22 + 3);
    EXPECT_EQ(next(), (Event{midi_end_of_track, 0, 0xFF, 0x2F, 0}));
}

TEST_F(MidiReaderTest, VariableQuantitiesStopAtFourBytes) {
    // Each byte adds 7 bits, so 0xFF 0x7F gives 127 * 128 + 127 = 0x3FFF. In the last case the
    // fourth byte still asks for more, but reading stops there with 28 bits, and the fifth byte is
    // left.
    struct Case {
        Bytes bytes;
        uint32_t value, used;
    } cases[] = {
        {{0x00}, 0, 1},
        {{0x7F}, 0x7F, 1},
        {{0x81, 0x00}, 0x80, 2},
        {{0xFF, 0x7F}, 0x3FFF, 2},
        {{0xFF, 0xFF, 0xFF, 0x7F}, 0x0FFFFFFF, 4},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, 0x0FFFFFFF, 4},
    };
    for (const Case& c : cases) {
        Bytes padded = c.bytes;
        // Zero padding keeps the end of the image away from the quantity, so only the four-byte
        // limit can stop the read.
        padded.resize(8, 0);
        load(midi_file(padded));
        const uint32_t start = cursor();
        EXPECT_EQ(run(func_80090558, sequence), c.value);
        EXPECT_EQ(cursor() - start, c.used);
    }
}

TEST_F(MidiReaderTest, WordAndHalfReadBigEndianHalfSignExtended) {
    load(midi_file({0x12, 0x34, 0x56, 0x78, 0xFF, 0xFE}));
    EXPECT_EQ(run(func_800909D8, sequence), 0x12345678u);
    // The halfword 0xFFFE comes back as a signed value, -2.
    EXPECT_EQ(run(func_80090A28, sequence), 0xFFFFFFFEu);
    EXPECT_EQ(run(func_800909D8, sequence), 0u);  // past the end
    // The six track bytes are used up at 22 + 6 = 28, and the failed word read moves the cursor no
    // further.
    EXPECT_EQ(cursor(), file + 28);
}

TEST_F(MidiReaderTest, PeekReadsTheNextDeltaAndPutsTheCursorBack) {
    load(midi_file({0x83, 0x60, 0x90, 0x3C, 0x64}));
    const uint32_t start = cursor();
    EXPECT_EQ(run(func_80090980, sequence, marker), 1u);
    // 0x83 0x60 is 3 * 128 + 96 = 480.
    EXPECT_EQ(read_u32(rdram(), marker), 480u);
    EXPECT_EQ(cursor(), start);
}

TEST_F(MidiReaderTest, MarkersPointAtTheFirstEventAtOrAfterTheirTick) {
    const Bytes track = {0x00, 0x90, 0x3C, 0x64,   // tick 0
                         0x60, 0x3E, 0x64,         // tick 96 (running status)
                         0x60, 0x80, 0x3C, 0x00,   // tick 192
                         0x30, 0xFF, 0x2F, 0x00};  // end at 240
    load(midi_file(track));
    const uint32_t start = cursor();
    next();  // the reader's own position must survive marker making
    const uint32_t after_first = cursor();
    // cursor_offset counts from the track start: the events begin at 0, 4, 7 and 11, and the track
    // ends at 15. For tick 97 the events at 0 and 96 are passed, so the marker sits at 7, with 96
    // before it and 192 at it.
    struct Case {
        uint32_t ticks;
        uint32_t cursor_offset;
        uint32_t before, at;
        int16_t status;
    } cases[] = {
        {0, 0, 0, 0, 0},
        {1, 4, 0, 96, 0x90},
        {96, 4, 0, 96, 0x90},
        {97, 7, 96, 192, 0x90},
        {200, 15, 240, 240, 0},  // the end of the track is the next event: the marker lies after it
        {0xFFFFFFFF, 15, 240, 240, 0},
    };
    for (const Case& c : cases) {
        run(func_80090728, sequence, marker, c.ticks);
        EXPECT_EQ(get(rdram(), marker, mark::cursor), start + c.cursor_offset) << c.ticks;
        EXPECT_EQ(get(rdram(), marker, mark::ticks_before), c.before) << c.ticks;
        EXPECT_EQ(get(rdram(), marker, mark::ticks_at), c.at) << c.ticks;
        // The status is the one in force before the marked event: 0x90 for tick 97, although the
        // event there brings its own 0x80. At tick 96 it is needed, since that event has no status
        // byte. Passing the end-of-track meta event leaves 0.
        EXPECT_EQ(get(rdram(), marker, mark::running_status), c.status) << c.ticks;
        EXPECT_EQ(cursor(), after_first);
        // Only the first event, with delta 0, has been read, so making a marker must leave the
        // tick count at 0.
        EXPECT_EQ(run(func_80090548, sequence), 0u);
    }
    // Restoring the marker for 97 reads the tick-192 event next, at its time.
    run(func_80090728, sequence, marker, 97);
    run(func_8009052C, sequence, marker);
    EXPECT_EQ(next(), (Event{midi_channel_event, 0x60, 0x80, 0x3C, 0x00}));
    // Restoring sets the time to the ticks before the marker, 96, because the event's own delta of
    // 96 is still to be read and added.
    EXPECT_EQ(run(func_80090548, sequence), 192u);
    // Saving and restoring round-trips the position.
    run(func_80090510, sequence, marker);
    next();
    run(func_8009052C, sequence, marker);
    // The end event was already read once after the save; reading it again shows that the restore
    // moved the position back.
    EXPECT_EQ(next(), (Event{midi_end_of_track, 0x30, 0xFF, 0x2F, 0}));
}

TEST_F(MidiReaderTest, MarkerWalkStopsAtTheImageEndWithoutEndOfTrack) {
    load(midi_file({0x00, 0x90, 0x3C, 0x64, 0x60, 0x3E, 0x64}));
    run(func_80090728, sequence, marker, 0xFFFFFFFF);
    // Without an end-of-track event the walk passes both notes, 4 + 3 bytes, and has to stop at
    // the image's bound.
    EXPECT_EQ(get(rdram(), marker, mark::cursor), file + 22 + 7);
    EXPECT_EQ(get(rdram(), marker, mark::ticks_before), 96u);
}

TEST_F(MidiReaderTest, TimeConversionsUseTheGameFactors) {
    // The conversions take their factors from game memory, so both doubles must be planted before
    // either routine runs.
    plant_game_value(0x800B6C20, 1000000.0);
    plant_game_value(0x800B6C28, 1000000.0);
    load(midi_file({0x00, 0xFF, 0x2F, 0x00}, 96));
    // One second at 500000 microseconds per quarter note is two quarters, and 2 * 96 = 192 ticks.
    EXPECT_EQ(run(func_80090848, sequence, float_to_bits(1.0f), 500000), 192u);
    // A negative time gives 0xFFFFFFFF, the tick value for which the marker walk runs to the end
    // of the track.
    EXPECT_EQ(run(func_80090848, sequence, float_to_bits(-1.0f), 500000), 0xFFFFFFFFu);
    run(func_8009092C, sequence, 192, 500000);
    EXPECT_EQ(float_result(ctx()), 1.0f);
}

// One event as the tools report it. The tempo bytes are compared only when type is
// midi_tempo_event.
struct ToolEvent {
    int16_t type;
    uint32_t delta;
    uint8_t status, first, second;
    uint8_t tempo[3];
};
// A file image with its expected reading. events has to run through the end of the track, since
// the total ticks and the final cursor are checked after the last one.
struct MidiCase {
    const char* name;
    int16_t division;
    uint32_t total_ticks;
    Bytes file;
    std::vector<ToolEvent> events;
};
const MidiCase tool_cases[] = {
#include "midi_cases.inc"
};

// Files written by csvmidi read as python3-mido and midicsv read them: every event, delta and
// tempo, and the track's total ticks at the end and in the marker for 0xFFFFFFFF.
TEST_F(MidiReaderTest, FilesFromTheMidiToolsReadAsTheToolsReadThem) {
    for (const MidiCase& c : tool_cases) {
        // Names the case in any failure message, as all the files share the same checks.
        SCOPED_TRACE(c.name);
        load(c.file);
        EXPECT_EQ(get(rdram(), sequence, seq::division), c.division);
        for (const ToolEvent& want : c.events) {
            EXPECT_EQ(next(), (Event{want.type, want.delta, want.status, want.first, want.second}));
            if (want.type == midi_tempo_event) {
                for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(read_u8(rdram(), event_out + ev::tempo_bytes + i), want.tempo[i]);
            }
        }
        EXPECT_EQ(run(func_80090548, sequence), c.total_ticks);
        // The last event must use up the image exactly, with no byte left over.
        EXPECT_EQ(cursor(), file + c.file.size());
        // The cursor is at the end here, yet the marker walk still covers the whole track, because
        // it starts from the track start and not from the reader's position.
        run(func_80090728, sequence, marker, 0xFFFFFFFF);
        EXPECT_EQ(get(rdram(), marker, mark::ticks_at), c.total_ticks);
        EXPECT_EQ(get(rdram(), marker, mark::ticks_before), c.total_ticks);
    }
}

} // namespace
} // namespace brelk::test::midi_reader_test
