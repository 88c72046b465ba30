// The motion of a match's figures: the skeleton every player, goalie and referee shares, the
// poses and clips of the skaters' and the goalies' action states, and where they lie in the
// game's data.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "cartridge/cartridge.hpp"

namespace brelk::cartridge::motion {

// The tracks of both model files, in their order. The first fifteen are the parts of the part
// table; the others are nodes the game makes itself: the puck while it is held, the stick point,
// the ice spray shown in some clips and the three pieces of equipment a fighter drops.
enum Track : uint32_t {
    pelvis, torso, head, left_upper_arm, left_forearm, right_upper_arm, right_forearm, stick, blade, left_thigh,
    left_shin, left_skate, right_thigh, right_shin, right_skate, puck_track, stick_point, spray, left_glove,
    right_glove, helmet, track_count
};
constexpr uint32_t part_count = 15;
const std::array<const char*, track_count>& track_names();

struct Part {
    Track parent;  // the part itself for a part under the root
    std::array<float, 3> pivot;  // where its joint is, in the model's frame (the root at the hips)
};
// The parts of the skater, goalie and referee part table (handedness 0; the other mirrors x).
const std::array<Part, part_count>& parts();

// A pose: per track three Euler angles (the game's first order) and a translation added to the
// part's pivot.
struct Joint {
    std::array<float, 3> rotation{};
    std::array<float, 3> translation{};
};
using Pose = std::array<Joint, track_count>;

// A clip of a model file with what the animation set says about starting it.
struct Key {
    uint8_t tick;  // in ticks of a 30th of a second
    Pose pose;
};
struct Clip {
    std::string name;
    uint8_t end_mode = 0;  // 0 stop, 1 loop, 2 bounce
    std::vector<Key> keys;
    // The animation set's start record of the clip: the frame it blends into (0: starts plainly),
    // the blend length in sixtieths, the event it fires and its interrupt level.
    uint8_t start_frame = 0, blend = 0;
    int16_t event = -1;
    uint16_t level = 0;
    // Priority: a start of this clip interrupts clips of level 1.
    bool priority = false;
    std::string follow;  // follow-on clip, empty none
    int16_t follow_event = -1;
    bool waits = false;  // the requested state waits for its end, and the body takes its turn
};

// The skaters' (and the referee's) clips, in the order of the model file and the set's names.
const std::vector<Clip>& skater_clips();
const std::vector<Clip>& goalie_clips();
// The clip of each action state, by state id: the skaters' 136 (empty for the four the game never
// asks for) and the goalies' 34.
const std::vector<std::string>& skater_state_clips();
const std::vector<std::string>& goalie_state_clips();

// Where a track's node is in the model's frame for a pose: its rotation (rows, the game's
// convention of points as rows) and the position of a point given in its frame.
struct Frame {
    std::array<std::array<float, 3>, 3> rows;
    std::array<float, 3> origin;
};
Frame world_frame(const Pose& pose, Track track, bool mirrored = false);
// The first-order Euler angles as the game turns them into a matrix.
std::array<std::array<float, 3>, 3> euler_matrix(const std::array<float, 3>& angles);
// The blade's tip, and the goalie's catching glove, in the model's frame.
std::array<float, 3> blade_tip(const Pose& pose);

// A model file of clips over the skeleton's tracks, in the game's format: the delta tables, the
// key data, the tracks' clip tables, the clips, their key times and the track names.
std::vector<uint8_t> model_file(const std::vector<Clip>& clips);

// The model files and animation sets' asset numbers.
constexpr uint32_t skater_model_asset = 20, skater_set_asset = 21, goalie_model_asset = 22, goalie_set_asset = 23;
// The game's animation constants.
constexpr float seconds_per_tick = 1.0f / 30.0f;
// The event slots: the skater set's events from slot 0, the goalie set's from this one.
constexpr int16_t goalie_first_event_slot = 16;
enum Event : int16_t { step_left, step_right, wind_up, release, swish, impact, reset, forward, backward, drop_gear, punch };

} // namespace brelk::cartridge::motion
