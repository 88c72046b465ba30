// The players' models and animation sets that the game loads once at start-up: the model files
// (assets 20 and 22), the two animation sets (assets 21 and 23), and the game's own lists that
// name their clips: the action-state list, the second clip list and the frame-event names. The
// layouts are the game's; the skeleton, the clip names and the values are our own.
#include <bit>

#include "cartridge/assets.hpp"
#include "cartridge/game_cartridge.hpp"

namespace brelk::cartridge {

namespace {

void put32(std::vector<uint8_t>& out, std::size_t at, uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}
void put16(std::vector<uint8_t>& out, std::size_t at, uint16_t value) {
    out[at] = static_cast<uint8_t>(value >> 8);
    out[at + 1] = static_cast<uint8_t>(value);
}
void put_name(std::vector<uint8_t>& out, std::size_t at, const std::string& name) {
    std::copy(name.begin(), name.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
}

// The skater's parts, which are the model's tracks.
const std::vector<std::string> skater_tracks = {"PELVIS", "TORSO", "HEAD",  "L_UPARM", "L_FOREARM", "R_UPARM",
                                                "R_FOREARM", "STICK", "L_THIGH", "L_SHIN",  "R_THIGH",   "R_SHIN"};
// The player set's clips.
const std::vector<std::string> player_clips = {
    "IDLE",      "GLIDE",      "STRIDE",     "SPRINT",    "STOP",       "TURN_L",     "TURN_R",    "BACKSKATE",
    "WRISTSHOT", "SLAPSHOT",   "PASS",       "RECEIVE",   "CHECK",      "HIT_FALL",   "GET_UP",    "POKE",
    "DEKE",      "CELEBRATE",  "FIGHT_GRAB", "FIGHT_PUNCH", "FIGHT_BLOCK", "FIGHT_FALL", "FACEOFF",  "SAVE_GLOVE",
    "SAVE_PAD",  "SAVE_STICK", "GOALIE_SET", "GOALIE_DOWN"};
// The second set's clips: the goal-net and bench movements.
const std::vector<std::string> second_clips = {"NET_IDLE", "NET_SHAKE", "BENCH_SIT", "BENCH_STAND", "BENCH_CHEER",
                                               "BENCH_BANG", "REF_SKATE", "REF_POINT", "REF_WHISTLE", "REF_DROP"};
// The frame events the game binds (names at fixed places in its data) and their room.
struct EventName {
    uint32_t address;
    uint32_t room;
    const char* name;
};
constexpr EventName player_events[] = {
    {0x800A9EBC, 8, "STEP_L"},       {0x800A9EC4, 12, "STEP_R"},   {0x800A9ED0, 12, "SHOT_REL"},
    {0x800A9EDC, 8, "PASS_REL"},     {0x800A9EE4, 8, "PUNCH"},     {0x800A9EEC, 8, "HIT"},
    {0x800A9EF4, 8, "SHOT_HIT"},     {0x800A9EFC, 8, "FALL"},      {0x800A9F04, 12, "STOP_SPRAY"},
    {0x800A9F10, 12, "GRAB_PUCK"},   {0x800A9F1C, 8, "BLOCK"},
};
constexpr EventName second_event = {0x800A9F24, 8, "WHISTLE"};

// A model file: eight offsets (value tables, keyframe data, track clip tables, clips, key
// times, tracks), the clip count, the track count and two words kept as they are.
std::vector<uint8_t> model_file(const std::vector<std::string>& tracks, uint32_t clips) {
    const uint32_t track_count = static_cast<uint32_t>(tracks.size());
    // Each clip: two keys per track, at frames 0 and 30.
    const uint32_t values = 0x30, values_bytes = 3 * 4 * 8;
    const uint32_t keys = values + values_bytes, keys_bytes = 16 * track_count * clips;
    const uint32_t track_clips = keys + keys_bytes, track_clips_bytes = 8 * track_count * clips;
    const uint32_t clip_table = track_clips + track_clips_bytes, clip_table_bytes = 4 * clips;
    const uint32_t key_times = clip_table + clip_table_bytes, key_times_bytes = 4;
    const uint32_t track_records = key_times + key_times_bytes;
    std::vector<uint8_t> out(track_records + 32 * track_count, 0);
    put32(out, 0x00, values);
    put32(out, 0x04, values + 32);
    put32(out, 0x08, values + 64);
    put32(out, 0x0C, keys);
    put32(out, 0x10, track_clips);
    put32(out, 0x14, clip_table);
    put32(out, 0x18, key_times);
    put32(out, 0x1C, track_records);
    put32(out, 0x20, clips);
    put32(out, 0x24, track_count);
    // Value tables: small angles and offsets of the keys, in 1/256 units.
    for (uint32_t i = 0; i < 24; ++i) put32(out, values + 4 * i, std::bit_cast<uint32_t>(0.05f * static_cast<float>(i % 8)));
    for (uint32_t c = 0; c < clips; ++c) {
        put16(out, clip_table + 4 * c, 30);   // frames
        put16(out, clip_table + 4 * c + 2, 2);  // keys
        for (uint32_t t = 0; t < track_count; ++t) {
            const uint32_t entry = track_clips + 8 * (t * clips + c);
            put16(out, entry, 2);
            put16(out, entry + 2, static_cast<uint16_t>(2 * (t * clips + c)));
            const uint32_t key = keys + 16 * (t * clips + c);
            put16(out, key, static_cast<uint16_t>(t % 8));
            put16(out, key + 8, static_cast<uint16_t>((t + c) % 8));
        }
    }
    put16(out, key_times, 0);
    put16(out, key_times + 2, 30);
    for (uint32_t t = 0; t < track_count; ++t) put_name(out, track_records + 32 * t, tracks[t]);
    return out;
}

// An animation set: the ten header words, the three name tables (32-byte names) and the three
// further tables (a per-clip word of frame count and flags, each).
std::vector<uint8_t> animation_set(const std::vector<std::string>& clips, const std::vector<std::string>& second,
                                   const std::vector<std::string>& events, uint32_t first_slot) {
    const uint32_t clip_names = 0x28;
    const uint32_t second_names = clip_names + 32 * static_cast<uint32_t>(clips.size());
    const uint32_t event_names = second_names + 32 * static_cast<uint32_t>(second.size());
    const uint32_t further = event_names + 32 * static_cast<uint32_t>(events.size());
    const uint32_t further_bytes = 4 * static_cast<uint32_t>(clips.size());
    std::vector<uint8_t> out(further + 3 * further_bytes, 0);
    put32(out, 0x00, static_cast<uint32_t>(clips.size()));
    put32(out, 0x04, static_cast<uint32_t>(second.size()));
    put32(out, 0x08, static_cast<uint32_t>(events.size()));
    put32(out, 0x0C, first_slot);
    put32(out, 0x10, clip_names);
    put32(out, 0x14, second_names);
    put32(out, 0x18, event_names);
    for (uint32_t k = 0; k < 3; ++k) put32(out, 0x1C + 4 * k, further + k * further_bytes);
    for (std::size_t i = 0; i < clips.size(); ++i) put_name(out, clip_names + 32 * i, clips[i]);
    for (std::size_t i = 0; i < second.size(); ++i) put_name(out, second_names + 32 * i, second[i]);
    for (std::size_t i = 0; i < events.size(); ++i) put_name(out, event_names + 32 * i, events[i]);
    for (uint32_t k = 0; k < 3; ++k) {
        for (uint32_t c = 0; c < clips.size(); ++c) put32(out, further + k * further_bytes + 4 * c, (30u << 16) | k);
    }
    return out;
}

} // namespace

void add_animation_data(Cartridge& cartridge) {
    const uint32_t clips = static_cast<uint32_t>(player_clips.size());
    add_asset(cartridge, 1, AssetBuilder("permanent", 4, 0));
    add_asset(cartridge, 20, model_file(skater_tracks, clips), "skater model");
    add_asset(cartridge, 22, model_file({"NET_FRAME", "NET_MESH"}, 2), "goal net model");

    std::vector<std::string> events;
    for (const EventName& e : player_events) events.push_back(e.name);
    // Some second-table names are the player set's clips again under the names the game looks
    // up for the bench.
    add_asset(cartridge, 21, animation_set(player_clips, {"BENCH_SIT", "BENCH_STAND"}, events, 0), "player animations");
    add_asset(cartridge, 23, animation_set(second_clips, {}, {second_event.name}, 16), "second animations");
    for (const EventName& e : player_events) {
        cartridge.place_guest(e.address, e.room, std::string("event name ") + e.name).text(0, e.name, e.room);
    }
    cartridge.place_guest(second_event.address, second_event.room, "event name WHISTLE").text(0, second_event.name, second_event.room);

    // The action-state list: states with their first and second clip, ended by id 136; its room
    // in the game's data holds 132 states, so four (the last ones) have none. States go through
    // the clips in groups: movement, shooting, body play, fights, goalie.
    constexpr uint32_t listed = 132;
    Region list = cartridge.place_guest(0x800B2420, 60 * (listed + 1), "action-state list");
    for (uint32_t s = 0; s < listed; ++s) {
        list.s32(60 * s, static_cast<int32_t>(s));
        list.text(60 * s + 4, player_clips[s % clips], 28);
        // Movement states blend into gliding; the others have no second clip.
        list.text(60 * s + 0x20, s % clips < 8 ? std::string("GLIDE") : std::string(), 28);
    }
    list.s32(60 * listed, 136);
    // The second list: 34 clip names of the second set, 60 bytes apart; the ones beyond the set's
    // ten are states it has no clip for.
    Region second = cartridge.place_guest(0x800B4350, 60 * 34, "second clip list");
    for (uint32_t i = 0; i < 34; ++i) second.text(60 * i, i < second_clips.size() ? second_clips[i] : "NONE_" + std::to_string(i), 60);
}

} // namespace brelk::cartridge
