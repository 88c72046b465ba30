// A run of the picture tests' program on the synthetic cartridge along a timeline: the captures it
// takes, the frames it records around them, and what it printed. The program is the whole-program
// test's with a renderer-context host that records frames (frame_recorder.cpp).
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "pictures/picture.hpp"
#include "pictures/recording.hpp"

namespace brelk::pictures {

struct Moment {
    double time;       // game time of the capture
    std::string name;  // its file name, and the reference's
    // A frame of a match: a 3D scene whose content (the teams the computer chose, where play has
    // gone) differs from run to run, so that no reference can be that of the run's own frame.
    bool scene = false;
    // How many consecutive frames up to the one shown the test keeps for the replays (the
    // interpolation's in-between frames lie between such neighbours); the shown one alone when 0.
    uint32_t kept_in_a_row = 0;
};

struct ProgramTimeline {
    double seconds = 0;     // game time the run lasts
    uint32_t speed = 8;     // --speed
    std::string input;      // BRELK_INPUT_SCRIPT
    std::vector<Moment> moments;
    double recorded_before = 0.6; // each moment's frames are recorded from this long before it
    double recorded_after = 0.25; // and until this long after it
    // Files put into the fresh data folder before the run (name, contents): the player's settings.
    std::vector<std::pair<std::string, std::string>> data_files;
};

struct ShownFrame {
    Moment moment;
    double captured_at = -1;   // the game time the capture was taken at, -1 when it was not
    Picture capture;           // the window as the program's capture saved it
    FrameRecording frame;      // the recorded frame the screen showed then
    std::string recording;     // its files' base name, empty when none was recorded
    // The frames shown just before it, newest first: the window may still show one of them when
    // the capture is taken, since a frame reaches the screen some presents after its list.
    std::vector<std::string> earlier;
    // Every frame recorded around the moment, in the order shown. How far an animation has run
    // at a game time depends on the frames the game could draw before it (under load it drops
    // some), so the frame the moment shows may be one of these in another run.
    std::vector<std::string> around;
};

struct ProgramRun {
    int status = -1;
    std::string out, err;
    std::filesystem::path folder; // the run's files: captures/, frames/, out.txt, err.txt
    std::vector<ShownFrame> shown;  // one per moment, in the timeline's order
};

// Writes the cartridge into `folder` and runs `program` on it along the timeline; the data folder
// is made fresh in `folder`.
ProgramRun run_program(const std::string& program, const std::filesystem::path& folder, const ProgramTimeline& timeline);

} // namespace brelk::pictures
