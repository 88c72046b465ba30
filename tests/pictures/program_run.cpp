// Runs of the picture tests' program.
#include "pictures/program_run.hpp"

#include <xxhash.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "cartridge/game_cartridge.hpp"
#include "platform/environment.hpp"
#include "platform/process.hpp"
#include "remove_tree.hpp"

namespace brelk::pictures {

namespace fs = std::filesystem;

namespace {

// How many frames shown before the last one a capture may still show.
constexpr size_t earlier_frames = 3;

// A file that cannot be opened gives an empty string, so a missing log reads like an empty one.
std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

// Prepares the folder, runs the program to its end, then matches each moment with its capture and
// recordings. If the cartridge or a data file cannot be written, it returns early with the reason
// in err and nothing in shown.
ProgramRun run_program(const std::string& program, const fs::path& folder, const ProgramTimeline& timeline) {
    ProgramRun run;
    run.folder = folder;
    // Files left by an earlier run must go first, since the scan of the frames folder below takes
    // in whatever recordings it finds.
    whole_program::remove_tree(folder);
    fs::create_directories(folder);
    const cartridge::Cartridge cartridge = cartridge::build_game_cartridge();
    std::string error;
    if (!cartridge.write_z64((folder / "brelk.z64").string(), error)) {
        run.err = error;
        return run;
    }
    fs::create_directories(folder / "data");
    for (const auto& [name, contents] : timeline.data_files) {
        std::ofstream file(folder / "data" / name, std::ios::binary);
        file << contents;
        if (!file) {
            run.err = (folder / "data" / name).string() + ": cannot be written";
            return run;
        }
    }
    char digest[32];
    std::snprintf(digest, sizeof digest, "0x%016" PRIX64, static_cast<uint64_t>(XXH3_64bits(cartridge.bytes().data(), cartridge.bytes().size())));

    std::string captures, windows;
    for (const Moment& m : timeline.moments) {
        captures += (captures.empty() ? "" : ",") + std::to_string(m.time) + ":" + m.name;
        // Each window reaches from recorded_before ahead of the moment to recorded_after behind
        // it: a moment at 10 with 1 before and 2 after gives 9-12. Windows are joined by commas,
        // and the folder follows after a colon.
        windows += (windows.empty() ? "" : ",") + std::to_string(m.time - timeline.recorded_before) + "-" +
                   std::to_string(m.time + timeline.recorded_after);
    }
    const std::pair<const char*, std::string> environment[] = {
        {"BRELK_TEST_ROM_XXH3", digest},
        {"BRELK_NO_DIALOGS", "1"},
        {"BRELK_INPUT_SCRIPT", timeline.input},
        {"BRELK_CAPTURE", captures},
        {"BRELK_CAPTURE_DIR", (folder / "captures").string()},
        {"BRELK_FRAME_LOG", (folder / "frames.log").string()},
        {"BRELK_RECORD_FRAMES", windows + ":" + (folder / "frames").string()},
        {"VK_INSTANCE_LAYERS", "VK_LAYER_KHRONOS_validation"},
    };
    // The variables are set in this process and inherited by the child. They stay set after the
    // return, and the next run overwrites them.
    for (const auto& [variable, value] : environment) platform::set_environment_variable(variable, value.c_str());
    // An audio driver chosen by the caller is kept.
    if (std::getenv("SDL_AUDIODRIVER") == nullptr) platform::set_environment_variable("SDL_AUDIODRIVER", "dummy");
    // The length is passed in frames at 60 per second, with the fraction cut off: 2.5 seconds
    // become 150 frames.
    const std::string command = program + " --data-dir " + (folder / "data").string() + " --speed " + std::to_string(timeline.speed) +
                                " --frames " + std::to_string(static_cast<long>(timeline.seconds * 60)) + " " +
                                (folder / "brelk.z64").string() + " >" + (folder / "out.txt").string() + " 2>" +
                                (folder / "err.txt").string();
    // The call returns only when the command has ended, so both logs are complete when they are
    // read.
    run.status = platform::system_exit_status(std::system(command.c_str()));
    run.out = read_text(folder / "out.txt");
    run.err = read_text(folder / "err.txt");

    // The recordings, and when each capture was taken.
    std::vector<std::pair<std::string, FrameRecording>> frames;
    // With an error code the iterator does not throw when the folder is missing; the loop then
    // finds no recordings.
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder / "frames", ignored)) {
        if (entry.path().extension() != ".json") continue;
        const std::string base = (entry.path().parent_path() / entry.path().stem()).string();
        FrameRecording frame;
        // A recording that cannot be read is dropped, and the message is not passed on to the
        // caller.
        if (read_recording(base, frame, error)) frames.emplace_back(base, std::move(frame));
    }
    for (const Moment& m : timeline.moments) {
        ShownFrame shown;
        shown.moment = m;
        // The program's log gives the capture's time right after this marker, and strtod stops at
        // the first character that is not part of the number.
        const std::string marker = "[brelk] capture: " + m.name + " at ";
        const size_t at = run.err.find(marker);
        if (at != std::string::npos) shown.captured_at = std::strtod(run.err.c_str() + at + marker.size(), nullptr);
        shown.capture = read_bmp((folder / "captures" / (m.name + ".bmp")).string(), error);
        // The frame on the screen when the capture was taken: the last one shown by then.
        std::vector<const std::pair<std::string, FrameRecording>*> before, around;
        // The lists hold pointers into frames, which must not grow or be reordered while they are
        // in use.
        for (const auto& candidate : frames) {
            const double t = candidate.second.shown_time;
            // The small tolerance keeps a frame whose printed time differs from the capture's by
            // rounding alone. A negative captured_at leaves this list empty.
            if (shown.captured_at >= 0 && t <= shown.captured_at + 1e-6) before.push_back(&candidate);
            if (t >= m.time - timeline.recorded_before - 1e-6 && t <= m.time + timeline.recorded_after + 1e-6) around.push_back(&candidate);
        }
        std::sort(around.begin(), around.end(), [](const auto* a, const auto* b) { return a->second.shown_time < b->second.shown_time; });
        for (const auto* frame : around) shown.around.push_back(frame->first);
        // Newest first. Frames shown at the same time are ordered by game time, so the later game
        // state comes to the front.
        std::sort(before.begin(), before.end(), [](const auto* a, const auto* b) {
            return a->second.shown_time != b->second.shown_time ? a->second.shown_time > b->second.shown_time
                                                                : a->second.game_time > b->second.game_time;
        });
        if (!before.empty()) {
            shown.recording = before.front()->first;
            shown.frame = before.front()->second;
        }
        // Entry 0 is the frame on the screen, so the earlier ones begin at 1: of five candidates,
        // entries 1, 2 and 3 are listed.
        for (size_t i = 1; i < before.size() && i <= earlier_frames; i++) shown.earlier.push_back(before[i]->first);
        run.shown.push_back(std::move(shown));
    }
    return run;
}

} // namespace brelk::pictures
