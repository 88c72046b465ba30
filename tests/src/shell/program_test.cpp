// The program as a whole: log files, their rotation, console capture, the start under a display
// through the renderer to a clean quit, and its error boxes there.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <set>
#include <thread>

#include "test_support.hpp"

namespace program_test {
namespace {

TEST(LogFiles, RotateOverFourRunsKeepingTheLastThree) {
    const std::filesystem::path folder = brelk_test::make_temp_folder();
    for (int run = 1; run <= 4; ++run) {
        const auto result = brelk_test::run_program(folder, "--data-dir data --frames 5 run" + std::to_string(run) + ".z64");
        ASSERT_EQ(result.status, 1);
    }
    const std::filesystem::path logs = folder / "data" / "logs";
    EXPECT_NE(brelk_test::read_file(logs / "brelk.log").find("run4.z64"), std::string::npos);
    EXPECT_NE(brelk_test::read_file(logs / "brelk.1.log").find("run3.z64"), std::string::npos);
    EXPECT_NE(brelk_test::read_file(logs / "brelk.2.log").find("run2.z64"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(logs / "brelk.3.log"));
}

TEST(LogFiles, EveryLineOfStandardErrorReachesTheLogAndTheCallersStream) {
    const std::filesystem::path folder = brelk_test::make_temp_folder();
    const auto result = brelk_test::run_program(folder, "--data-dir data --frames 5");
    ASSERT_EQ(result.status, 1);
    const std::string log = brelk_test::read_file(folder / "data" / "logs" / "brelk.log");
    ASSERT_FALSE(result.err.empty());
    std::istringstream lines(result.err);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        ++count;
        EXPECT_NE(log.find(line), std::string::npos) << line;
    }
    EXPECT_GE(count, 3);
    EXPECT_NE(log.find("[brelk] Brelk 64: Rekindled"), std::string::npos);
}

TEST(LogFiles, LogsFolderThatCannotBeMadeIsNamedAndTheRunGoesOn) {
    const std::filesystem::path folder = brelk_test::make_temp_folder();
    std::filesystem::create_directories(folder / "data");
    brelk_test::write_file(folder / "data" / "logs", "a file where the folder belongs");
    const auto result = brelk_test::run_program(folder, "--data-dir data --frames 5");
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("[brelk] Cannot create the folder " + (folder / "data" / "logs").string() + ": "),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("No ROM stored yet."), std::string::npos) << result.err;
}

// Standard output of a shell command.
std::string output_of(const std::string& command) {
    std::string output;
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
        ::pclose(pipe);
    }
    return output;
}

// The ids of the dialog windows titled as the program's error box.
std::vector<std::string> error_box_windows() {
    std::vector<std::string> ids;
    std::istringstream tree(output_of("xwininfo -root -tree 2>/dev/null"));
    std::string line;
    while (std::getline(tree, line)) {
        if (line.find("\"Brelk 64: Rekindled\"") == std::string::npos) continue;
        std::istringstream fields(line);
        std::string id;
        fields >> id;
        if (output_of("xprop -id " + id + " _NET_WM_WINDOW_TYPE 2>/dev/null").find("DIALOG") != std::string::npos) {
            ids.push_back(id);
        }
    }
    return ids;
}

// The number of distinct colours of a binary PPM image; 0 when it is none.
std::size_t colours_in_ppm(const std::string& image) {
    std::istringstream in(image);
    std::string magic;
    unsigned width = 0, height = 0, maximum = 0;
    if (!(in >> magic >> width >> height >> maximum) || magic != "P6" || maximum != 255) return 0;
    in.get();
    const std::size_t offset = static_cast<std::size_t>(in.tellg());
    if (image.size() < offset + std::size_t{3} * width * height) return 0;
    std::set<uint32_t> colours;
    for (std::size_t i = offset; i + 2 < offset + std::size_t{3} * width * height; i += 3) {
        colours.insert((uint32_t(uint8_t(image[i])) << 16) | (uint32_t(uint8_t(image[i + 1])) << 8) | uint8_t(image[i + 2]));
    }
    return colours.size();
}

// Whether a statistics line of the run counted screen updates, which only a renderer that was
// set up receives.
bool renderer_running(const std::string& err) { return std::regex_search(err, std::regex("screens=[1-9]")); }

// The id of the program's own window (not one of its dialogs); empty while there is none.
std::string program_window() {
    std::istringstream tree(output_of("xwininfo -root -tree 2>/dev/null"));
    std::string line;
    while (std::getline(tree, line)) {
        if (line.find("\"Brelk 64: Rekindled\"") == std::string::npos) continue;
        std::istringstream fields(line);
        std::string id;
        fields >> id;
        if (output_of("xprop -id " + id + " _NET_WM_WINDOW_TYPE 2>/dev/null").find("DIALOG") == std::string::npos) {
            return id;
        }
    }
    return "";
}

TEST(ProgramEntry, StartsUnderADisplayThroughTheRendererAndEndsCleanlyWhenAskedToQuit) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs a display (tools/run-tests.sh provides one)";
    for (const char* tool : {"xwininfo", "xprop", "import"}) {
        ASSERT_EQ(std::system(("command -v " + std::string(tool) + " >/dev/null").c_str()), 0)
            << tool << " is missing: run tools/setup.sh";
    }
    const std::filesystem::path folder = brelk_test::make_temp_folder();
    // No ROM and no desktop dialog program on the path: the launcher waits for the user, drawn by
    // the renderer in the program's window; the validation layer watches every Vulkan call.
    brelk_test::BackgroundRun run(folder, "--data-dir data",
                                  "PATH=/nonexistent VK_INSTANCE_LAYERS=VK_LAYER_KHRONOS_validation");
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.wait_until([&] { return renderer_running(run.err()); }, 90)) << run.err();

    // The launcher reached the screen: the window's picture is more than one plain colour.
    std::size_t colours = 0;
    const std::filesystem::path shot = folder / "window.ppm";
    run.wait_until(
        [&] {
            const std::string window = program_window();
            if (window.empty()) return false;
            std::filesystem::remove(shot);
            if (std::system(("timeout 20 import -window " + window + " -depth 8 'ppm:" + shot.string() + "' 2>/dev/null").c_str()) != 0) {
                return false;
            }
            colours = colours_in_ppm(brelk_test::read_file(shot));
            return colours >= 3;
        },
        60);
    EXPECT_GE(colours, 3u) << "the window shows nothing drawn";

    EXPECT_EQ(run.stop(), 0) << run.err();
    EXPECT_NE(run.out().find("SDL video driver: "), std::string::npos) << run.out();
    EXPECT_NE(run.err().find("[brelk] audio: driver dummy"), std::string::npos) << run.err();
    for (const std::string& text : {run.out(), run.err()}) {
        EXPECT_EQ(text.find("Validation Error"), std::string::npos) << text;
        EXPECT_EQ(text.find("not part of this build"), std::string::npos) << text;
    }
    const std::string log = brelk_test::read_file(folder / "data" / "logs" / "brelk.log");
    EXPECT_NE(log.find("SDL video driver: "), std::string::npos);
    // The shut-down wrote the window's place.
    for (const char* file : {"general.json", "graphics.json", "sound.json", "window.json"}) {
        EXPECT_TRUE(std::filesystem::exists(folder / "data" / file)) << file;
    }
}

// The X geometry "WxH+X+Y" of the program's window on `display` once it is shown; empty while
// there is none. The window is made hidden and may be listed before it is sized and shown, so
// its place and size are read with its map state, in one query after the listing: a window that
// is viewable by then shows where it was put before it was shown.
std::string window_geometry(const std::string& display) {
    std::istringstream tree(output_of("DISPLAY=" + display + " xwininfo -root -tree 2>/dev/null"));
    std::string line;
    while (std::getline(tree, line)) {
        if (line.find("\"Brelk 64: Rekindled\"") == std::string::npos) continue;
        std::smatch id;
        if (!std::regex_search(line, id, std::regex(R"(^\s*(0x[0-9a-f]+) )"))) continue;
        const std::string state = output_of("DISPLAY=" + display + " xwininfo -id " + id[1].str() + " 2>/dev/null");
        if (state.find("Map State: IsViewable") == std::string::npos) continue;
        std::smatch x, y, width, height;
        if (std::regex_search(state, x, std::regex(R"(Absolute upper-left X: +(-?\d+))")) &&
            std::regex_search(state, y, std::regex(R"(Absolute upper-left Y: +(-?\d+))")) &&
            std::regex_search(state, width, std::regex(R"(\n\s*Width: +(\d+))")) &&
            std::regex_search(state, height, std::regex(R"(\n\s*Height: +(\d+))"))) {
            const auto signed_offset = [](const std::string& v) { return v[0] == '-' ? v : "+" + v; };
            return width[1].str() + "x" + height[1].str() + signed_offset(x[1].str()) + signed_offset(y[1].str());
        }
    }
    return "";
}

// The default 1280x960 window on a screen of 900 lines: made smaller, of the same aspect, to fit
// the screen before it is shown, centred or kept inside the screen at its saved place. (It used
// to be centred at y = -30, partly off the screen.)
TEST(ProgramEntry, WindowThatDoesNotFitTheDisplayOpensScaledDownToFit) {
    brelk_test::PrivateDisplay display(1600, 900);
    if (!display.started()) GTEST_SKIP() << "needs Xvfb for a display of its own";
    const struct {
        const char* name;
        const char* window_json;
        const char* geometry;
    } cases[] = {
        {"centred", nullptr, "1200x900+200+0"},
        {"at its saved place",
         R"({"has_position": true, "x": 100, "y": 50, "width": 1280, "height": 960, "maximized": false})",
         "1200x900+100+0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path folder = brelk_test::make_temp_folder();
        std::filesystem::create_directories(folder / "data");
        if (c.window_json != nullptr) brelk_test::write_file(folder / "data" / "window.json", c.window_json);
        brelk_test::BackgroundRun run(folder, "--data-dir data", "PATH=/nonexistent DISPLAY=" + display.name());
        ASSERT_TRUE(run.started());
        std::string geometry;
        run.wait_until([&] { return !(geometry = window_geometry(display.name())).empty(); }, 60);
        EXPECT_EQ(geometry, c.geometry) << run.err();
        EXPECT_NE(run.err().find("[brelk] window: 1280x960 does not fit the display's usable 1600x900, opening at 1200x900"),
                  std::string::npos)
            << run.err();
        EXPECT_EQ(run.stop(), 0) << run.err();
    }
}

TEST(ProgramEntry, StartUnderADisplayOpensTheLauncherWithoutStartingOrAskingForARom) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs a display (tools/run-tests.sh provides one)";
    const std::filesystem::path folder = brelk_test::make_temp_folder();
    brelk_test::BackgroundRun run(folder, "--data-dir data", "PATH=/nonexistent");
    ASSERT_TRUE(run.started());
    // The overlay and the input layer started with the window and the renderer runs; nothing
    // started the game or opened a file dialog on its own.
    ASSERT_TRUE(run.wait_until([&] { return renderer_running(run.err()); }, 90)) << run.err();
    EXPECT_EQ(run.stop(), 0) << run.err();
    const std::string err = run.err();
    EXPECT_NE(err.find("[brelk] ui: "), std::string::npos) << err;
    EXPECT_NE(err.find("[brelk] controls: keyboard on port 1, deadzone 15%"), std::string::npos) << err;
    EXPECT_EQ(err.find("[brelk] starting the game"), std::string::npos) << err;
    EXPECT_EQ(err.find("ROM picked"), std::string::npos) << err;
    EXPECT_EQ(err.find("No ROM stored yet"), std::string::npos) << err;
    EXPECT_TRUE(std::filesystem::exists(folder / "data" / "controls.json"));
}

// The run's display draws message boxes the way a desktop does, and such a box waits for a click:
// so only the switch that the test runs set keeps every other test from waiting on one.
TEST(ErrorBoxes, TheTestDisplayDrawsThemAndOnlyTheSwitchKeepsARunFromWaiting) {
    if (std::getenv("BRELK_TEST_OWN_DISPLAY") == nullptr || std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "needs the test runner's own display (tools/run-tests.sh), never a desktop's";
    }
    for (const char* tool : {"xwininfo", "xprop", "xdotool", "import"}) {
        ASSERT_EQ(std::system(("command -v " + std::string(tool) + " >/dev/null").c_str()), 0)
            << tool << " is missing: run tools/setup.sh";
    }
    const std::filesystem::path folder = brelk_test::make_temp_folder();
    // Outside smoke mode a bad option ends through the error box; the switch is taken away.
    const std::string command = "cd '" + folder.string() +
                                "' && (env -u BRELK_NO_DIALOGS SDL_AUDIODRIVER=dummy /usr/bin/timeout 60 " BRELK_BINARY
                                " --data-dir data --bogus >out.txt 2>err.txt; echo $? >status.txt) >/dev/null 2>&1 &";
    std::vector<std::string> boxes;
    // A display crowded by a parallel run now and then fails to open the box at all, and the
    // program then ends at once; such a run gets one more try.
    for (int attempt = 0; attempt < 2 && boxes.empty(); ++attempt) {
        std::filesystem::remove(folder / "status.txt");
        ASSERT_EQ(std::system(command.c_str()), 0);
        for (int poll = 0; poll < 600 && boxes.empty(); ++poll) {
            if (std::filesystem::exists(folder / "status.txt")) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            boxes = error_box_windows();
        }
    }
    ASSERT_EQ(boxes.size(), 1u) << "the display showed no error box (X core fonts missing? run tools/setup.sh); "
                                << brelk_test::read_file(folder / "err.txt");
    EXPECT_FALSE(std::filesystem::exists(folder / "status.txt")) << "the program did not wait for the box";

    // Its picture holds more than a plain background: the text and the button were drawn (on a
    // busy display the box may be mapped a moment before it is painted: the capture is taken
    // again until it shows them, for up to five seconds).
    const std::filesystem::path shot = folder / "box.ppm";
    size_t colours = 0;
    for (int capture = 0; capture < 50 && colours < 3; ++capture) {
        if (capture > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(std::system(("timeout 20 import -window " + boxes[0] + " -depth 8 'ppm:" + shot.string() + "'").c_str()), 0);
        colours = colours_in_ppm(brelk_test::read_file(shot));
    }
    EXPECT_GE(colours, 3u);

    // A press of Return dismisses it, and the program ends through its fatal path.
    EXPECT_EQ(std::system(("timeout 20 xdotool windowfocus --sync " + boxes[0] + " key Return").c_str()), 0);
    for (int poll = 0; poll < 600 && !std::filesystem::exists(folder / "status.txt"); ++poll) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(brelk_test::read_file(folder / "status.txt"), "1\n");
    EXPECT_NE(brelk_test::read_file(folder / "err.txt").find("Unknown option: --bogus"), std::string::npos);

    // With the switch, as every test has it, the same run reports the box and ends at once.
    ASSERT_NE(std::getenv("BRELK_NO_DIALOGS"), nullptr);
    const brelk_test::RunResult switched = brelk_test::run_program(folder, "--data-dir data --bogus");
    EXPECT_EQ(switched.status, 1);
    EXPECT_NE(switched.err.find("Unknown option: --bogus"), std::string::npos) << switched.err;
    EXPECT_NE(switched.err.find("[brelk] error box not shown (BRELK_NO_DIALOGS is set)"), std::string::npos)
        << switched.err;
}

} // namespace
} // namespace program_test
