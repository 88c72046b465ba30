// The game's pictures, drawn right: the whole program runs on the synthetic cartridge along a
// timeline and records the frames around chosen moments (the credits, the front end's text pages
// and menus, the HUD and the play of a match). For each moment the oracle works out, from the
// recorded display list and the guest memory it points into alone, what the screen must show;
// that picture must be the committed reference (or, where the game animates, the reference that
// of a frame shown just around the moment), and what the program captured of its window must
// match it within the tolerance. A match's frames change from run to run (the computer chooses
// the teams, and play goes its own way): their references are the oracle's pictures of one run,
// to look at, and each run's capture is judged against the oracle's picture of its own frame.
// The recorded frames stay in the build folder for the tests that replay them with other
// graphics settings (of a match's play, six in a row for the interpolation); the long target
// plays the match once more with the widescreen expansion in a wide window.
//
// BRELK_UPDATE_REFERENCES=1 writes the oracle's pictures as the new references instead (after a
// change of the cartridge or of the game's drawing that is meant), with BRELK_LONG_TIMELINE=1 the
// long timeline's too.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "pictures/compare.hpp"
#include "pictures/oracle.hpp"
#include "pictures/program_run.hpp"
#include "remove_tree.hpp"

namespace {

namespace fs = std::filesystem;
using namespace brelk::pictures;

// Where the recorded frames of each moment are kept for the replays, and the references.
const fs::path kept_frames = BRELK_PICTURE_FRAMES;
const fs::path references = BRELK_PICTURE_REFERENCES;

// The short timeline of `make test`: the credits of the attract loop, then Start, and the title
// menu.
const ProgramTimeline short_timeline = {
    36.0,
    8,
    "31:START",
    {{30.0, "credits"}, {34.0, "title-menu"}},
};
// The long timeline's front-end pages and menus, in `make whole-program-long`, as the
// whole-program test's long timeline walks them: the attract cycle's text page B and title card,
// then Start, down three times to the data menu and down three times again to the Controller
// Pak manager.
const ProgramTimeline long_timeline = {
    123.0,
    8,
    "114:START;116:DD;116.5:DD;117:DD;118:A;119:DD;119.5:DD;120:DD;121:A",
    {{106.0, "page-b"}, {112.5, "title-card"}, {115.0, "title-menu-long"}, {118.8, "data-menu"}, {122.0, "pak-screen"}},
};

// Into an exhibition game of two computer teams as the whole-program test's match segment goes
// (Start at the title, the first item of the title menu, the sign-in as a guest, the team
// selection and the presentation skipped), and two moments of its first minute: the HUD over
// the opening face-off, and a frame of play with skaters, nets and the rink.
const ProgramTimeline match_timeline = {
    62.0,
    8,
    "22:START;28:A;32:A;36:START;40:START",
    {{52.0, "match-hud", true}, {60.0, "match-play", true, 6}},
};

// The same match with the widescreen expansion in a 16:9 window, in the long target: the game
// widens its scissor to the framebuffer's full width and the renderer draws the rink as wide as
// the window, the HUD in its 4:3 place in the middle.
ProgramTimeline widened(ProgramTimeline timeline) {
    timeline.moments = {{60.0, "match-play-wide", true}};
    timeline.data_files = {{"graphics.json", R"({"aspect_ratio": "Expand"})"}, {"window.json", R"({"width": 1280, "height": 720})"}};
    return timeline;
}

// How a capture is judged: the front end's pictures pixel by pixel; a match's scene as far as
// the oracle can judge it (its triangles within their bounds), its HUD and text as the front
// end's.
Tolerance tolerance_of(const Moment& moment) { return moment.scene ? Tolerance::of_a_scene() : Tolerance(); }

// What a match's frame must hold: a scene of triangles and the HUD's rectangles over it.
void expect_a_match_frame(const OracleFrame& drawn) {
    uint32_t triangles = 0, rectangles = 0;
    for (const Draw& d : drawn.draws) {
        if (d.written == 0) continue;
        if (d.kind == Draw::Kind::Triangle) triangles++;
        if (d.kind == Draw::Kind::TextureRectangle) rectangles++;
    }
    // How many the frame draws depends on where the camera looks (back faces culled, the
    // boards' levels of detail): from under 200 to over 1,200 in runs here; a frame without its
    // scene draws none.
    EXPECT_GE(triangles, 100u) << "too few triangles for the rink, the nets and the skaters";
    EXPECT_GE(rectangles, 8u) << "too few rectangles for the HUD's clock and score";
}

bool long_run() {
    const char* value = std::getenv("BRELK_LONG_TIMELINE");
    return value != nullptr && std::string(value) != "0";
}

void keep_recording(const std::string& recording, const std::string& name) {
    for (const char* extension : {".rdram", ".json"}) {
        fs::copy_file(recording + extension, kept_frames / (name + extension), fs::copy_options::overwrite_existing);
    }
}

// The frame shown at the moment, and as many as asked of the frames in a row up to it as
// <name>-<k>, the first one 0.
void keep_frame(const ShownFrame& shown) {
    fs::create_directories(kept_frames);
    keep_recording(shown.recording, shown.moment.name);
    if (shown.moment.kept_in_a_row == 0) return;
    const auto at = std::find(shown.around.begin(), shown.around.end(), shown.recording);
    ASSERT_NE(at, shown.around.end()) << "the shown frame is not among those recorded around the moment";
    const size_t last = size_t(at - shown.around.begin());
    ASSERT_GE(last + 1, size_t(shown.moment.kept_in_a_row)) << "too few frames recorded before the moment";
    const size_t first = last + 1 - shown.moment.kept_in_a_row;
    for (size_t k = first; k <= last; k++) keep_recording(shown.around[k], shown.moment.name + "-" + std::to_string(k - first));
}

// Whether the capture matches one of the few frames shown before the last one (the window had not
// yet shown the last one): each is a whole frame the game's lists asked for, drawn right.
bool shows_an_earlier_frame(const ShownFrame& shown) {
    for (size_t i = 0; i < shown.earlier.size(); i++) {
        FrameRecording frame;
        std::string error;
        if (!read_recording(shown.earlier[i], frame, error)) continue;
        const OracleFrame drawn = draw_display_list(frame.view(), frame.display_list);
        const ColourImage* image = shown_image(drawn, frame);
        if (!drawn.problems.empty() || image == nullptr) continue;
        const Picture capture = at_whole_scale(shown.capture, image->picture.width, image->picture.height);
        if (compare(drawn, *image, capture, Placement::of(image->picture, capture), tolerance_of(shown.moment)).passed) {
            std::printf("%s: the capture shows the frame shown %zu before the last one\n", shown.moment.name.c_str(), i + 1);
            return true;
        }
    }
    return false;
}

// Whether the reference is the picture of a frame shown around the moment, when it is not that of
// the frame shown at it: an animation the game runs by the frames it draws may be a frame ahead or
// behind in a run where the game dropped one.
bool is_a_frame_around(const ShownFrame& shown, const Picture& reference) {
    for (const std::string& recording : shown.around) {
        if (recording == shown.recording) continue;
        FrameRecording frame;
        std::string error;
        if (!read_recording(recording, frame, error)) continue;
        const OracleFrame drawn = draw_display_list(frame.view(), frame.display_list);
        const ColourImage* image = shown_image(drawn, frame);
        if (image != nullptr && reference == image->picture) {
            std::printf("%s: the reference is the picture of the frame shown at %.3f s\n", shown.moment.name.c_str(), frame.shown_time);
            return true;
        }
    }
    return false;
}

// With `wide` every capture is of a window wider than 4:3, whose sides must show the scene.
void check_pictures(const ProgramTimeline& timeline, bool wide = false) {
    const fs::path folder =
        fs::temp_directory_path() / ("brelk-pictures-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    // The program lies beside this test, which runs in its own folder.
    const ProgramRun run = run_program((fs::current_path() / BRELK_PICTURE_PROGRAM).string(), folder, timeline);
    ASSERT_EQ(run.status, 0) << run.err;
    const bool update = std::getenv("BRELK_UPDATE_REFERENCES") != nullptr && std::string(std::getenv("BRELK_UPDATE_REFERENCES")) != "0";
    for (const ShownFrame& shown : run.shown) {
        SCOPED_TRACE(shown.moment.name);
        ASSERT_GE(shown.captured_at, 0) << "no capture was taken";
        ASSERT_FALSE(shown.recording.empty()) << "no recorded frame was on the screen at " << shown.captured_at << " s";
        const OracleFrame drawn = draw_display_list(shown.frame.view(), shown.frame.display_list);
        for (const std::string& problem : drawn.problems) ADD_FAILURE() << "the oracle does not model: " << problem;
        const ColourImage* image = shown_image(drawn, shown.frame);
        ASSERT_NE(image, nullptr) << "the list draws nothing into the shown image";
        keep_frame(shown);

        const std::string reference_file = (references / (shown.moment.name + ".png")).string();
        std::string error;
        if (update) {
            EXPECT_TRUE(write_png(reference_file, image->picture, error)) << error;
            continue;
        }
        const Picture reference = read_png(reference_file, error);
        ASSERT_FALSE(reference.empty()) << error << " (BRELK_UPDATE_REFERENCES=1 writes it)";
        if (shown.moment.scene) {
            expect_a_match_frame(drawn);
        } else if (!(reference == image->picture) && !is_a_frame_around(shown, reference)) {
            write_png((folder / (shown.moment.name + "-listed.png")).string(), image->picture, error);
            ADD_FAILURE() << "the game's list no longer draws the reference picture " << reference_file << " (its picture is in "
                          << folder.string() << "); if that is meant, BRELK_UPDATE_REFERENCES=1 writes the new one";
        }

        ASSERT_FALSE(shown.capture.empty()) << "the capture could not be read";
        const Picture capture = at_whole_scale(shown.capture, image->picture.width, image->picture.height);
        const Placement placement = Placement::of(image->picture, capture);
        if (wide) {
            EXPECT_GT(placement.offset_x, 0u) << "the capture of " << capture.width << "x" << capture.height << " is not wider than 4:3";
            // The game draws the scene to the framebuffer's edges, the renderer goes on with it.
            EXPECT_EQ(continued_beside(image->picture, capture, placement).problem(image->picture.height), "");
        }
        const Comparison comparison = compare(drawn, *image, capture, placement, tolerance_of(shown.moment));
        if (!comparison.passed && shows_an_earlier_frame(shown)) continue;
        if (!comparison.passed) {
            write_png((folder / (shown.moment.name + "-expected.png")).string(), image->picture, error);
            write_png((folder / (shown.moment.name + "-wrong.png")).string(), comparison.marked, error);
            ADD_FAILURE() << comparison.report(&drawn) << "pictures in " << folder.string();
        }
    }
    if (!::testing::Test::HasFailure()) brelk::whole_program::remove_tree(folder);
}

TEST(GamePictures, TheProgramShowsWhatTheGamesListsAskFor) { check_pictures(short_timeline); }

TEST(GamePictures, AlongTheLongTimeline) {
    if (!long_run()) GTEST_SKIP() << "runs in `make whole-program-long`";
    check_pictures(long_timeline);
}

TEST(GamePictures, InAMatch) { check_pictures(match_timeline); }

TEST(GamePictures, InAMatchWidened) {
    if (!long_run()) GTEST_SKIP() << "runs in `make whole-program-long`";
    check_pictures(widened(match_timeline), true);
}

} // namespace
