// The motion of the match in the game's formats: the two model files (skaters and referee, asset
// 20; goalies, asset 22) with their keyframes, the two animation sets (21 and 23) with the clip
// names, start and clip records the animation driver reads, the action-state lists that name each
// state's clip, the frame events and the constants of animation playback and of the driver. The
// layouts are the game's; the skeleton, the clips and their names are ours (match_poses.cpp).
#include <algorithm>
#include <bit>
#include <cmath>
#include <map>
#include <numbers>

#include "cartridge/assets.hpp"
#include "cartridge/game_cartridge.hpp"
#include "cartridge/match_art.hpp"
#include "cartridge/match_motion.hpp"

namespace brelk::cartridge {

namespace {

using namespace motion;

class Bytes {
public:
    uint32_t size() const { return static_cast<uint32_t>(data.size()); }
    void u8(uint8_t v) { data.push_back(v); }
    void u16(uint16_t v) { u8(static_cast<uint8_t>(v >> 8)), u8(static_cast<uint8_t>(v)); }
    void u32(uint32_t v) { u16(static_cast<uint16_t>(v >> 16)), u16(static_cast<uint16_t>(v)); }
    void f32(float v) { u32(std::bit_cast<uint32_t>(v)); }
    void name(const std::string& text, uint32_t room) {
        if (text.size() >= room) throw CartridgeError("the name \"" + text + "\" does not fit " + std::to_string(room) + " bytes");
        for (uint32_t i = 0; i < room; ++i) u8(i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
    }
    void align(uint32_t n) {
        while (data.size() % n != 0) u8(0);
    }
    void put32(uint32_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) data[at + static_cast<uint32_t>(i)] = static_cast<uint8_t>(v >> (24 - 8 * i));
    }
    std::vector<uint8_t> data;
};

// The masks of the components a track stores (the game's six mask words: rotation x, y, z, then
// translation x, y, z), and the other track flags.
constexpr uint16_t rotation_masks[3] = {0x01, 0x02, 0x04}, translation_masks[3] = {0x10, 0x20, 0x40};
constexpr uint16_t quaternion_track = 0x0008, delta_keys = 0x2000, constant_track = 0x4000;
// The delta tables: a byte b adds (b - 128) steps of these.
constexpr float euler_step = 0.01f, translation_step = 0.01f, quaternion_step = 0.002f;
constexpr float tolerance = 1e-5f;

// The game's quaternion of a first-order Euler rotation: the one its quaternion-to-matrix
// routine turns back into the same matrix.
std::array<float, 4> quaternion_of(const std::array<float, 3>& angles) {
    const auto m = euler_matrix(angles);
    // The game's matrix is the transpose of the usual one of the quaternion (-x, y, -z, w).
    const double r00 = m[0][0], r01 = m[1][0], r02 = m[2][0], r10 = m[0][1], r11 = m[1][1], r12 = m[2][1], r20 = m[0][2],
                 r21 = m[1][2], r22 = m[2][2];
    double w, x, y, z;
    const double trace = r00 + r11 + r22;
    if (trace > 0.0) {
        const double s = std::sqrt(trace + 1.0) * 2.0;
        w = 0.25 * s, x = (r21 - r12) / s, y = (r02 - r20) / s, z = (r10 - r01) / s;
    } else if (r00 > r11 && r00 > r22) {
        const double s = std::sqrt(1.0 + r00 - r11 - r22) * 2.0;
        w = (r21 - r12) / s, x = 0.25 * s, y = (r01 + r10) / s, z = (r02 + r20) / s;
    } else if (r11 > r22) {
        const double s = std::sqrt(1.0 + r11 - r00 - r22) * 2.0;
        w = (r02 - r20) / s, x = (r01 + r10) / s, y = 0.25 * s, z = (r12 + r21) / s;
    } else {
        const double s = std::sqrt(1.0 + r22 - r00 - r11) * 2.0;
        w = (r10 - r01) / s, x = (r02 + r20) / s, y = (r12 + r21) / s, z = 0.25 * s;
    }
    if (w < 0.0) w = -w, x = -x, y = -y, z = -z;
    return {static_cast<float>(-x), static_cast<float>(y), static_cast<float>(-z), static_cast<float>(w)};
}

// One track's keys in one clip, encoded: its entry's flags and count and its key data.
struct EncodedTrack {
    uint16_t flags = 0;
    uint16_t count = 0;
    std::vector<float> floats;   // constant, raw, or key 0 of delta keys
    std::vector<uint8_t> rows;   // the delta rows after key 0
};

EncodedTrack encode_track(const Clip& clip, Track track, bool quaternion) {
    EncodedTrack e;
    const std::size_t n = clip.keys.size();
    // The components each key stores, in the game's order.
    std::vector<std::vector<float>> values(n);
    std::vector<char> table;  // per component: 'e' Euler, 'q' quaternion, 't' translation
    bool rotates = false, moves[3] = {false, false, false}, turns[3] = {false, false, false};
    for (const Key& k : clip.keys) {
        for (int c = 0; c < 3; ++c) {
            turns[c] = turns[c] || std::abs(k.pose[track].rotation[c]) > tolerance;
            moves[c] = moves[c] || std::abs(k.pose[track].translation[c]) > tolerance;
        }
    }
    rotates = turns[0] || turns[1] || turns[2];
    if (!rotates && !moves[0] && !moves[1] && !moves[2]) return e;  // no keys in this clip
    if (quaternion && rotates) {
        e.flags |= quaternion_track;
        table.insert(table.end(), {'q', 'q', 'q', 'q'});
    } else {
        for (int c = 0; c < 3; ++c) {
            if (turns[c]) e.flags |= rotation_masks[c], table.push_back('e');
        }
    }
    for (int c = 0; c < 3; ++c) {
        if (moves[c]) e.flags |= translation_masks[c], table.push_back('t');
    }
    // A track that only moves stores no rotation; a quaternion track keeps its flag even then.
    for (std::size_t i = 0; i < n; ++i) {
        const Joint& j = clip.keys[i].pose[track];
        if (quaternion && rotates) {
            const auto q = quaternion_of(j.rotation);
            values[i].insert(values[i].end(), q.begin(), q.end());
        } else {
            for (int c = 0; c < 3; ++c) {
                if (turns[c]) values[i].push_back(j.rotation[c]);
            }
        }
        for (int c = 0; c < 3; ++c) {
            if (moves[c]) values[i].push_back(j.translation[c]);
        }
    }
    e.count = static_cast<uint16_t>(table.size());
    const bool constant = std::all_of(values.begin(), values.end(), [&](const std::vector<float>& v) {
        for (std::size_t c = 0; c < v.size(); ++c) {
            if (std::abs(v[c] - values[0][c]) > tolerance) return false;
        }
        return true;
    });
    if (constant) {
        e.flags |= constant_track;
        e.floats = values[0];
        return e;
    }
    // Delta rows where every step fits a byte of its table; the error of each step is carried
    // into the next, so that keys stay within half a step of their poses.
    if (n >= 3) {
        std::vector<float> decoded = values[0];
        std::vector<uint8_t> rows;
        bool fits = true;
        for (std::size_t i = 1; i < n && fits; ++i) {
            for (std::size_t c = 0; c < table.size(); ++c) {
                const float step = table[c] == 'e' ? euler_step : table[c] == 't' ? translation_step : quaternion_step;
                const long b = std::lround((values[i][c] - decoded[c]) / step) + 128;
                if (b < 0 || b > 255) {
                    fits = false;
                    break;
                }
                rows.push_back(static_cast<uint8_t>(b));
                decoded[c] += static_cast<float>(b - 128) * step;
            }
        }
        if (fits) {
            e.flags |= delta_keys;
            e.floats = values[0];
            e.rows = std::move(rows);
            return e;
        }
    }
    for (const auto& v : values) e.floats.insert(e.floats.end(), v.begin(), v.end());
    return e;
}


uint32_t clip_number(const std::vector<Clip>& clips, const std::string& name) {
    for (std::size_t i = 0; i < clips.size(); ++i) {
        if (clips[i].name == name) return static_cast<uint32_t>(i);
    }
    throw CartridgeError("no clip named " + name);
}

// An animation set: ten header words, the clip names (twice: the second table names the same
// clips, so that its indices are clip numbers too), the event names, the start records, the clip
// records and the transition entries.
std::vector<uint8_t> animation_set(const std::vector<Clip>& clips, const std::vector<std::string>& events, int16_t first_slot) {
    const uint32_t count = static_cast<uint32_t>(clips.size());
    Bytes out;
    out.data.resize(0x28, 0);
    out.put32(0x00, count);
    out.put32(0x04, count);
    out.put32(0x08, static_cast<uint32_t>(events.size()));
    out.put32(0x0C, static_cast<uint32_t>(first_slot));
    for (uint32_t table = 0; table < 2; ++table) {
        out.put32(0x10 + 4 * table, out.size());
        for (const Clip& c : clips) out.name(c.name, 32);
    }
    out.put32(0x18, out.size());
    for (const std::string& e : events) out.name(e, 32);
    // Start records: the clip (plus one), the frame it blends into, the blend length, the event
    // and the priority that lets it interrupt a clip of level 1.
    out.put32(0x1C, out.size());
    for (uint32_t c = 0; c < count; ++c) {
        out.u16(static_cast<uint16_t>(c + 1));
        out.u8(clips[c].start_frame);
        out.u8(clips[c].blend);
        out.u16(static_cast<uint16_t>(clips[c].event));
        out.u16(clips[c].priority ? 1 : 0);
    }
    // Clip records: the follow-on clip's start record (with the clip's interrupt level at +6),
    // the event-silencing word, the flags and the transitions (none: starts go through the
    // start records).
    out.put32(0x20, out.size());
    for (const Clip& c : clips) {
        out.u16(c.follow.empty() ? 0 : static_cast<uint16_t>(clip_number(clips, c.follow) + 1));
        out.u8(0);
        out.u8(0);
        out.u16(static_cast<uint16_t>(c.follow.empty() ? -1 : c.follow_event));
        out.u16(c.level);
        out.u16(0);
        out.u8(0);
        out.u8(c.waits ? 0x02 : 0x00);
        out.u16(0);
        out.u16(0);
    }
    out.put32(0x24, out.size());
    out.u32(0xFFFFFFFF);
    out.u16(0), out.u16(0), out.u16(0xFFFF), out.u16(0);
    return out.data;
}

// The frame events at their places in the game's data, in the order of the skater set's event
// table (slot = index), and the goalie set's one.
struct EventName {
    uint32_t address;
    uint32_t room;
    const char* name;
};
constexpr EventName skater_events[] = {
    {0x800A9EBC, 8, "STEP_L"},  {0x800A9EC4, 12, "STEP_R"},   {0x800A9ED0, 12, "WINDUP"},   {0x800A9EDC, 8, "RELEASE"},
    {0x800A9EE4, 8, "SWISH"},   {0x800A9EEC, 8, "IMPACT"},    {0x800A9EF4, 8, "RESET"},     {0x800A9EFC, 8, "FORWARD"},
    {0x800A9F04, 12, "BACKWARD"}, {0x800A9F10, 12, "DROPGEAR"}, {0x800A9F1C, 8, "PUNCH"},
};
constexpr EventName goalie_event = {0x800A9F24, 8, "RELEASE"};

// The clip names of the action states: the skaters' list of 60-byte records (id, first clip,
// second clip for the other handedness: the same, since the game mirrors the clip) ending with id
// 136, and the goalies' 34 names.
void add_state_lists(Cartridge& cartridge) {
    constexpr uint32_t skater_list = 0x800B2420, goalie_list = 0x800B4350, record = 60;
    const auto& states = skater_state_clips();
    uint32_t listed = 0;
    for (const std::string& s : states) listed += s.empty() ? 0 : 1;
    Region list = cartridge.place_guest(skater_list, record * (listed + 1), "action-state list");
    uint32_t at = 0;
    for (std::size_t id = 0; id < states.size(); ++id) {
        if (states[id].empty()) continue;
        clip_number(skater_clips(), states[id]);
        list.s32(at, static_cast<int32_t>(id)).text(at + 4, states[id], 28).text(at + 0x20, states[id], 28);
        at += record;
    }
    list.s32(at, 136);
    Region goalie = cartridge.place_guest(goalie_list, record * 34, "goalie action list");
    for (uint32_t i = 0; i < 34; ++i) {
        clip_number(goalie_clips(), goalie_state_clips()[i]);
        goalie.text(record * i, goalie_state_clips()[i], record);
    }
}

// Playback's constants: the six component masks, the name of a model's root mesh and the text of
// a bad track, the clock of a keyframe tick, the angle bounds of decoding and blending, and the
// restart offsets.
void add_playback_constants(Cartridge& cartridge) {
    constexpr double pi = std::numbers::pi;
    Region masks = cartridge.place_guest(0x800B6410, 24, "track component masks");
    for (uint32_t c = 0; c < 3; ++c) masks.u32(4 * c, rotation_masks[c]).u32(12 + 4 * c, translation_masks[c]);
    art::place_texts(cartridge, "model node text", {{0x800B6428, "MODEL_ROOT"}, {0x800B643C, "NO TRACK %d"}}, 0x24);
    cartridge.place_guest(0x800B6460, 0x68, "animation playback constants")
        .f64(0x00, seconds_per_tick)            // a clip start's frame number to seconds
        .f32(0x08, seconds_per_tick)            // seconds per keyframe tick
        .f32(0x0C, static_cast<float>(-pi))     // angle blending: lower bound, period, upper bound
        .f32(0x10, static_cast<float>(2 * pi))
        .f32(0x14, static_cast<float>(pi))
        .f64(0x18, -pi)                         // decoded Euler angles: lower bound, upper bound, period
        .f64(0x20, pi)
        .f64(0x28, 2 * pi)
        .f64(0x30, 0.0)                         // restart shifts of loops and bounces in backward play
        .f64(0x38, 0.0)
        .f64(0x40, 0.0)
        .f64(0x48, 0.0)
        .f64(0x50, 1.0 / 120.0)                 // the shortest key interval interpolated backward
        .f64(0x58, seconds_per_tick)            // a stopped clip restarts a tick back at most
        .f64(0x60, 1.0 / 60.0);                 // and a running one a sixtieth back
}

// The driver's constants: the name of the part shown by some clips, the playback rate of the two
// sprint states from the body's forward force, the blend unit, the size options' pivot height
// (the ice, below the hips), the turn of a mirrored part and the limits of the end-of-clip turn.
void add_driver_constants(Cartridge& cartridge) {
    cartridge.place_guest(0x800A9EB0, 12, "clip part name").text(0, "SPRAY", 12);
    cartridge.place_guest(0x800A9F30, 0x58, "animation driver constants")
        .f64(0x00, -40.0)         // rate = (this - force) times the next: faster with more push
        .f64(0x08, -1.0 / 60.0)
        .f64(0x10, 0.5)           // a rate below this plays at
        .f32(0x18, 0.5f)
        .f64(0x20, 1.0 / 60.0)    // seconds per unit of blend length
        .f64(0x28, 3.75)          // height of the hips above the ice: sizes scale about the ice
        .f64(0x30, 3.75)
        .f32(0x38, static_cast<float>(std::numbers::pi))
        .f64(0x40, 0.85)          // a turned part more upright than this takes its heading from its up axis
        .f64(0x48, -0.85)
        .f64(0x50, std::numbers::pi);
    art::place_texts(cartridge, "face-off draw clip", {{0x800AD53C, "DRAW_L"}, {0x800AD544, "DRAW_R"}}, 8);
}

} // namespace

// A model file: the eight offsets, clip count, track count, two spare words; the three delta
// tables, the key data, the track clip tables, the clip table, the key times and the track
// records.
std::vector<uint8_t> motion::model_file(const std::vector<Clip>& clips) {
    const uint32_t tracks = track_count, count = static_cast<uint32_t>(clips.size());
    Bytes out;
    out.data.resize(0x30, 0);
    out.put32(0x20, count);
    out.put32(0x24, tracks);
    // Delta tables: 256 floats each, byte b giving (b - 128) steps.
    for (uint32_t table = 0; table < 3; ++table) {
        out.put32(4 * table, out.size());
        const float step = table == 0 ? euler_step : table == 1 ? translation_step : quaternion_step;
        for (int b = 0; b < 256; ++b) out.f32(static_cast<float>(b - 128) * step);
    }
    // Key data, with each track's entry of each clip.
    const uint32_t keys_at = out.size();
    out.put32(0x0C, keys_at);
    std::vector<std::array<uint32_t, 2>> entries(tracks * count);
    for (uint32_t t = 0; t < tracks; ++t) {
        for (uint32_t c = 0; c < count; ++c) {
            const bool quaternion = t == head;
            const EncodedTrack e = encode_track(clips[c], static_cast<Track>(t), quaternion);
            uint32_t offset = 0;
            if (e.flags != 0) {
                offset = out.size() - keys_at;
                for (float f : e.floats) out.f32(f);
                for (uint8_t b : e.rows) out.u8(b);
                out.align(4);
            }
            entries[t * count + c] = {uint32_t(e.flags) << 16 | e.count, offset};
        }
    }
    out.put32(0x10, out.size());
    for (const auto& e : entries) out.u32(e[0]), out.u32(e[1]);
    // Clips: key count, flags (end mode), key times' offset.
    out.put32(0x14, out.size());
    uint32_t time_offset = 0;
    for (const Clip& clip : clips) {
        if (clip.keys.size() > 255) throw CartridgeError("clip " + clip.name + " has too many keys");
        out.u8(static_cast<uint8_t>(clip.keys.size()));
        out.u8(clip.end_mode & 3);
        out.u16(static_cast<uint16_t>(time_offset));
        time_offset += static_cast<uint32_t>(clip.keys.size());
    }
    out.put32(0x18, out.size());
    for (const Clip& clip : clips) {
        for (std::size_t k = 0; k < clip.keys.size(); ++k) {
            if (k > 0 && clip.keys[k].tick <= clip.keys[k - 1].tick) {
                throw CartridgeError("clip " + clip.name + " has key times out of order");
            }
            out.u8(clip.keys[k].tick);
        }
    }
    out.align(4);
    out.put32(0x1C, out.size());
    for (const char* name : track_names()) out.name(name, 32);
    return out.data;
}

void add_animation_data(Cartridge& cartridge) {
    std::vector<std::string> events;
    for (const EventName& e : skater_events) events.push_back(e.name);
    add_asset(cartridge, skater_model_asset, model_file(skater_clips()), "skater model");
    add_asset(cartridge, skater_set_asset, animation_set(skater_clips(), events, 0), "skater animations");
    add_asset(cartridge, goalie_model_asset, model_file(goalie_clips()), "goalie model");
    add_asset(cartridge, goalie_set_asset, animation_set(goalie_clips(), {goalie_event.name}, goalie_first_event_slot),
              "goalie animations");
    for (const EventName& e : skater_events) {
        cartridge.place_guest(e.address, e.room, std::string("event name ") + e.name).text(0, e.name, e.room);
    }
    cartridge.place_guest(goalie_event.address, goalie_event.room, "goalie event name").text(0, goalie_event.name, goalie_event.room);
    add_state_lists(cartridge);
    add_playback_constants(cartridge);
    add_driver_constants(cartridge);
}

} // namespace brelk::cartridge
