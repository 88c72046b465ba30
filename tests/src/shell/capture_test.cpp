// Screen capture and the frame log: the schedule, pacing on a fake clock, BMP files of a real
// window under the test display, the hold at a capture point and the frame-log lines.
#include <SDL.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "brelk/devtools.hpp"
#include "brelk/services.hpp"
#include "test_support.hpp"

#include <SDL_syswm.h>

namespace {

using testing::HasSubstr;

// The time the code under test sees, moved by hand. It is a plain double, so a test may change it
// only while no second thread is running.
double fake_time = 0.0;
double fake_clock() { return fake_time; }

// Reads a little-endian number from its highest byte down: 36 00 00 00 gives 0x36, which is 54.
// The cast to uint8_t keeps a byte of 0x80 or more from being sign-extended over the bits already
// gathered.
uint32_t u32_at(const std::string& bytes, std::size_t at) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
    return value;
}

// Runs a shell command; its standard output, or nothing when it failed.
std::string output_of(const std::string& command, bool* ok = nullptr) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    // Here *ok is left as it was, so callers start it at false.
    if (pipe == nullptr) return output;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    const int status = pclose(pipe);
    if (ok != nullptr) *ok = status == 0;
    return output;
}

// Gives each test a clean start: no capture or log variables, both modules reset, the clock at
// zero and a folder of its own. The variables are cleared before the resets, so that nothing set
// by an earlier test or by the calling shell is picked up afterwards.
class ScreenCaptureTest : public testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"BRELK_CAPTURE", "BRELK_CAPTURE_DIR", "BRELK_FRAME_LOG"}) ::unsetenv(name);
        brelk::capture::reset_for_tests();
        brelk::devtools::reset_for_tests();
        brelk::devtools::set_clock_for_tests(fake_clock);
        fake_time = 0.0;
        folder = brelk_test::make_temp_folder();
    }
    void TearDown() override {
        for (const char* name : {"BRELK_CAPTURE", "BRELK_CAPTURE_DIR", "BRELK_FRAME_LOG"}) ::unsetenv(name);
        brelk::capture::reset_for_tests();
        // This closes a frame log that is still open, so it comes before the folder holding the
        // log is removed.
        brelk::devtools::reset_for_tests();
        brelk::devtools::set_clock_for_tests(nullptr);
        std::filesystem::remove_all(folder);
    }

    // The schedule of `value`, taken into `folder`, with or without pacing; its log lines.
    std::string load(const std::string& value, bool pacing = false) {
        ::setenv("BRELK_CAPTURE", value.c_str(), 1);
        ::setenv("BRELK_CAPTURE_DIR", folder.string().c_str(), 1);
        // Only one capture of stderr can be active at a time, so a test must call load() before it
        // starts its own.
        testing::internal::CaptureStderr();
        brelk::capture::load_schedule();
        // Pacing is asked for after the schedule is loaded, because without a schedule the request
        // has no effect.
        brelk::capture::set_pacing(pacing);
        return testing::internal::GetCapturedStderr();
    }

    std::filesystem::path folder;
};

// A shown window painted in known colours: red on the left half, blue on the right, a green
// block at the top left corner.
class ScreenCaptureWindowTest : public ScreenCaptureTest {
protected:
    static constexpr int width = 66;  // not a multiple of 4: the rows are padded
    static constexpr int height = 40;

    // After a skip or a failed assertion here the test body does not run but TearDown still does,
    // so TearDown has to cope with a window that was never made.
    void SetUp() override {
        ScreenCaptureTest::SetUp();
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs a display (tools/run-tests.sh provides one)";
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        window = SDL_CreateWindow("capture test", 0, 0, width, height, SDL_WINDOW_SHOWN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        paint();
    }
    void TearDown() override {
        if (window != nullptr) SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        ScreenCaptureTest::TearDown();
    }

    void paint() {
        // Let the window be mapped first, or the picture is lost.
        for (int i = 0; i < 20; ++i) {
            SDL_PumpEvents();
            SDL_Delay(5);
        }
        SDL_Surface* surface = SDL_GetWindowSurface(window);
        ASSERT_NE(surface, nullptr) << SDL_GetError();
        // With a width of 66, red covers columns 0 to 32 and blue 33 to 65; the block covers
        // columns 0 to 7 and rows 0 to 5. The pixel checks in the tests sit on these borders.
        const SDL_Rect left{0, 0, width / 2, height}, right{width / 2, 0, width - width / 2, height}, block{0, 0, 8, 6};
        SDL_FillRect(surface, &left, SDL_MapRGB(surface->format, 255, 0, 0));
        SDL_FillRect(surface, &right, SDL_MapRGB(surface->format, 0, 0, 255));
        // The block overlaps the red half, so it has to be filled after it.
        SDL_FillRect(surface, &block, SDL_MapRGB(surface->format, 0, 255, 0));
        ASSERT_EQ(SDL_UpdateWindowSurface(window), 0) << SDL_GetError();
        SDL_PumpEvents();
    }

    // The X11 id of the window, for tools outside this process, or 0 when SDL does not run on X11.
    unsigned long window_id() const {
        SDL_SysWMinfo info;
        // SDL reads this version to know the layout of the structure and refuses the query if it
        // is not filled in.
        SDL_VERSION(&info.version);
        if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return 0;
        return info.info.x11.window;
    }

    SDL_Window* window = nullptr;
};

// The table fixes how loose input is read. A time that is no number counts as 0, and an item that
// is empty or has no colon is dropped. The name starts after the first colon, may hold further
// colons and may be empty. Equal times keep their written order: 3:b,1:a,3:c gives a, b, c.
TEST_F(ScreenCaptureTest, ScheduleEntriesAreTimeNamePairsInTimeOrder) {
    const struct {
        const char* value;
        std::vector<std::pair<double, const char*>> entries;
    } cases[] = {
        {"10:title,5:menu", {{5.0, "menu"}, {10.0, "title"}}},
        {"abc:shot", {{0.0, "shot"}}},
        {"nocolon,2.5:x,", {{2.5, "x"}}},
        {",,", {}},
        {"3:b,1:a,3:c", {{1.0, "a"}, {3.0, "b"}, {3.0, "c"}}},
        {"1.5:x:y", {{1.5, "x:y"}}},
        {"7:", {{7.0, ""}}},
    };
    for (const auto& c : cases) {
        const std::vector<brelk::capture::CaptureEntry> entries = brelk::capture::parse_schedule(c.value);
        ASSERT_EQ(entries.size(), c.entries.size()) << c.value;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(entries[i].time, c.entries[i].first) << c.value;
            EXPECT_EQ(entries[i].name, c.entries[i].second) << c.value;
            EXPECT_FALSE(entries[i].done);
        }
    }
}

TEST_F(ScreenCaptureTest, LoadingTheScheduleNamesItsFolderAndCreatesIt) {
    ::setenv("BRELK_CAPTURE", "10:title,5:menu", 1);
    testing::internal::CaptureStderr();
    brelk::capture::load_schedule();
    // With no folder variable the pictures go to the current directory.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[brelk] capture: 2 screenshots -> .\n");

    brelk::capture::reset_for_tests();
    ::setenv("BRELK_CAPTURE_DIR", (folder / "a" / "b").string().c_str(), 1);
    testing::internal::CaptureStderr();
    brelk::capture::load_schedule();
    brelk::capture::set_pacing(true);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[brelk] capture: 2 screenshots -> " + (folder / "a" / "b").string() +
                                                          "\n[brelk] capture: rendering only 0.5s before each capture\n");
    // Neither a nor b existed before, so missing parent folders are created too.
    EXPECT_TRUE(std::filesystem::is_directory(folder / "a" / "b"));
}

TEST_F(ScreenCaptureTest, PacingRendersOnlyHalfASecondBeforeTheNextCapture) {
    // Without pacing everything renders.
    load("5:a,10:b", false);
    for (double t : {0.0, 4.0, 100.0}) {
        fake_time = t;
        EXPECT_TRUE(brelk::capture::should_render()) << t;
    }
    // Pacing asked for without a schedule is no pacing.
    brelk::capture::reset_for_tests();
    testing::internal::CaptureStderr();
    brelk::capture::set_pacing(true);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    fake_time = 1.0;
    // Had the request counted, nothing would be rendered here, as no capture lies ahead.
    EXPECT_TRUE(brelk::capture::should_render());

    brelk::capture::reset_for_tests();
    load("5:a,10:b", true);
    // The next capture is at 5, so rendering starts at 5 - 0.5 = 4.5 and 4.49 is still too early.
    // No screenshot is taken in this test, so that entry stays the next one and 5.0 and 7.0 render
    // as well.
    const struct {
        double time;
        bool render;
    } cases[] = {{0.0, false}, {4.49, false}, {4.5, true}, {5.0, true}, {7.0, true}};
    for (const auto& c : cases) {
        fake_time = c.time;
        EXPECT_EQ(brelk::capture::should_render(), c.render) << c.time;
    }
    // Not at a capture point yet: no hold.
    fake_time = 4.9;
    // The test has no second thread to take the picture, so a hold here would never end.
    brelk::capture::wait_at_capture_point();
}

TEST_F(ScreenCaptureWindowTest, DueEntriesBecomeBmpFilesOfTheWindow) {
    // Rows are padded to a multiple of four bytes: 3 * 66 = 198 becomes 200. With the 54 bytes of
    // headers the file has 54 + 200 * 40 = 8054 bytes.
    const std::size_t row = (3 * width + 3) & ~3;
    std::string bmp, err, difference;
    // Bottom-up rows of blue, green, red: the first row is the window's last. As 0xRRGGBB:
    const auto pixel = [&](int x, int y) {
        // The top row of the window is the last in the file: y = 0 starts at 54 + 200 * 39 = 7854.
        // The index is not checked against the size, so the length of bmp has to be compared
        // before a pixel is read.
        const std::size_t at = 54 + row * static_cast<std::size_t>(height - 1 - y) + 3 * static_cast<std::size_t>(x);
        return static_cast<uint32_t>(static_cast<uint8_t>(bmp[at + 2])) << 16 |
               static_cast<uint32_t>(static_cast<uint8_t>(bmp[at + 1])) << 8 | static_cast<uint8_t>(bmp[at]);
    };
    const std::string imported = (folder / "imported.png").string();
    // The windows of tests running beside this one share the display and may cover this window
    // for a moment: then it is raised, painted and captured again.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // The entries taken by the last attempt are done; after the reset, load() makes them due
        // again.
        brelk::capture::reset_for_tests();
        SDL_RaiseWindow(window);
        paint();
        load("0:first,0:second,5:later", false);
        testing::internal::CaptureStderr();
        brelk::capture::take_due_screenshots(window);
        err = testing::internal::GetCapturedStderr();
        bmp = brelk_test::read_file(folder / "first.bmp");
        // The same window as the X server's own tool sees it.
        bool read_back = false;
        output_of("import -window " + std::to_string(window_id()) + " '" + imported + "' 2>&1", &read_back);
        ASSERT_TRUE(read_back);
        // compare prints the number of differing pixels on its error stream, hence the
        // redirection; \"0\" means the two pictures are equal. The null: target discards the
        // difference image.
        difference = output_of("compare -metric AE '" + (folder / "first.bmp").string() + "' '" + imported + "' null: 2>&1");
        // The size comes first, so that pixel() is not called on a missing or short file. If no
        // attempt succeeds, the results of the fifth go to the checks below, which then report
        // what was wrong.
        if (bmp.size() == 54 + row * height && pixel(0, 0) == 0x00FF00u && pixel(width - 1, height - 1) == 0x0000FFu &&
            brelk_test::read_file(folder / "second.bmp") == bmp && difference == "0") {
            break;
        }
    }
    // One call takes both entries that are due at 0, in schedule order, and leaves the one at 5
    // seconds alone.
    EXPECT_EQ(err, "[brelk] capture: first at 0.00s (game frame 0)\n[brelk] capture: second at 0.00s (game frame 0)\n");
    EXPECT_FALSE(std::filesystem::exists(folder / "later.bmp"));

    ASSERT_EQ(bmp.size(), 54 + row * height);
    EXPECT_EQ(bmp.substr(0, 2), "BM");
    EXPECT_EQ(u32_at(bmp, 2), bmp.size());
    EXPECT_EQ(u32_at(bmp, 10), 54u);
    EXPECT_EQ(u32_at(bmp, 14), 40u);
    EXPECT_EQ(u32_at(bmp, 18), static_cast<uint32_t>(width));
    // A positive height marks the rows as bottom-up, the order that pixel() counts on.
    EXPECT_EQ(u32_at(bmp, 22), static_cast<uint32_t>(height));
    EXPECT_EQ(u32_at(bmp, 26), 1u | 24u << 16);  // one plane, 24 bits
    EXPECT_EQ(u32_at(bmp, 30), 0u);              // no compression
    EXPECT_EQ(pixel(0, 0), 0x00FF00u);           // the green block
    EXPECT_EQ(pixel(8, 0), 0xFF0000u);
    EXPECT_EQ(pixel(width / 2 - 1, height - 1), 0xFF0000u);
    EXPECT_EQ(pixel(width / 2, 0), 0x0000FFu);
    EXPECT_EQ(pixel(width - 1, height - 1), 0x0000FFu);
    EXPECT_TRUE(brelk_test::read_file(folder / "second.bmp") == bmp);
    EXPECT_EQ(difference, "0") << "pixels that differ from import's";

    bool identified = false;
    const std::string identity =
        output_of("identify -format '%m %w %h %z %[channels]' '" + (folder / "first.bmp").string() + "' 2>&1", &identified);
    ASSERT_TRUE(identified) << identity;
    EXPECT_THAT(identity, HasSubstr("BMP"));
    EXPECT_THAT(identity, HasSubstr(" 66 40 8 srgb"));

    // Later entries wait for their time.
    fake_time = 5.0;
    testing::internal::CaptureStderr();
    brelk::capture::take_due_screenshots(window);
    // The first two entries are not taken a second time, though their time has passed as well.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[brelk] capture: later at 5.00s (game frame 0)\n");
    EXPECT_TRUE(std::filesystem::exists(folder / "later.bmp"));
}

// Shows that a failing entry is reported with its reason and does not stop the ones after it:
// inside comes last of the three due at 0 and is still written.
TEST_F(ScreenCaptureWindowTest, NamesOutsideTheFolderAndHiddenWindowsFail) {
    load("0:../escaped,0:/tmp/absolute,0:inside,1:hidden", false);
    testing::internal::CaptureStderr();
    brelk::capture::take_due_screenshots(window);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[brelk] capture: ../escaped at 0.00s (game frame 0) FAILED: the name is not a file name inside the "
              "capture folder\n"
              "[brelk] capture: /tmp/absolute at 0.00s (game frame 0) FAILED: the name is not a file name inside the "
              "capture folder\n"
              "[brelk] capture: inside at 0.00s (game frame 0)\n");
    EXPECT_FALSE(std::filesystem::exists(folder.parent_path() / "escaped.bmp"));
    EXPECT_TRUE(std::filesystem::exists(folder / "inside.bmp"));

    // A window with nothing on the screen has no picture.
    SDL_HideWindow(window);
    SDL_PumpEvents();
    fake_time = 1.0;
    testing::internal::CaptureStderr();
    brelk::capture::take_due_screenshots(window);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[brelk] capture: hidden at 1.00s (game frame 0) FAILED: the window is not shown\n");
    EXPECT_FALSE(std::filesystem::exists(folder / "hidden.bmp"));
    // A failed entry is done: the next pass takes nothing.
    testing::internal::CaptureStderr();
    brelk::capture::take_due_screenshots(window);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// A window partly off the screen (as the default window centred on a smaller screen was) is
// captured whole: asked for before it is drawn, the server keeps its whole picture. Without that,
// the failure says why.
TEST_F(ScreenCaptureWindowTest, WindowPartlyOffTheScreenIsCapturedWhole) {
    const std::size_t row = (3 * width + 3) & ~3;
    std::string bmp;
    const auto pixel = [&](int x, int y) {
        const std::size_t at = 54 + row * static_cast<std::size_t>(height - 1 - y) + 3 * static_cast<std::size_t>(x);
        return static_cast<uint32_t>(static_cast<uint8_t>(bmp[at + 2])) << 16 |
               static_cast<uint32_t>(static_cast<uint8_t>(bmp[at + 1])) << 8 | static_cast<uint8_t>(bmp[at]);
    };
    // Puts the left 20 columns and the top 15 rows off the screen, and with them the whole green
    // block.
    SDL_SetWindowPosition(window, -20, -15);
    for (int i = 0; i < 20; ++i) {
        SDL_PumpEvents();
        SDL_Delay(5);
    }
    load("0:unkept", false);
    testing::internal::CaptureStderr();
    brelk::capture::take_due_screenshots(window);
    const std::string unkept = testing::internal::GetCapturedStderr();
    // The message goes on with the size of the screen, which depends on the display, so only its
    // beginning is compared.
    EXPECT_THAT(unkept, HasSubstr("[brelk] capture: unkept at 0.00s (game frame 0) FAILED: the window lies partly off the "
                                  "screen (66x40 at -20,-15 on a "));

    std::string err;
    for (int attempt = 0; attempt < 5; ++attempt) {
        brelk::capture::reset_for_tests();
        load("0:kept", false);
        testing::internal::CaptureStderr();
        // It runs inside the stderr capture, so a message from this call would break the exact
        // comparison of err below.
        brelk::capture::keep_window_picture(window);
        SDL_RaiseWindow(window);
        paint();
        brelk::capture::take_due_screenshots(window);
        err = testing::internal::GetCapturedStderr();
        bmp = brelk_test::read_file(folder / "kept.bmp");
        if (bmp.size() == 54 + row * height && pixel(0, 0) == 0x00FF00u && pixel(width - 1, height - 1) == 0x0000FFu) break;
    }
    EXPECT_EQ(err, "[brelk] capture: kept at 0.00s (game frame 0)\n");
    ASSERT_EQ(bmp.size(), 54 + row * height);
    EXPECT_EQ(pixel(0, 0), 0x00FF00u);  // the green block, off the screen
    // The last pixel of the block lies at -13,-10 on the screen, so its colour can only come from
    // the kept picture.
    EXPECT_EQ(pixel(7, 5), 0x00FF00u);
    EXPECT_EQ(pixel(8, 0), 0xFF0000u);
    EXPECT_EQ(pixel(width / 2 - 1, height - 1), 0xFF0000u);
    EXPECT_EQ(pixel(width / 2, 0), 0x0000FFu);
    EXPECT_EQ(pixel(width - 1, height - 1), 0x0000FFu);
}

// Two threads take part: one stands at the capture point as the game would, while this one takes
// the screenshots from the thread that owns the window. The hold must end only once the file is
// there.
TEST_F(ScreenCaptureWindowTest, PacedGameHoldsAtTheCapturePointUntilTheFileIsWritten) {
    load("2:held", true);
    fake_time = 2.0;
    // Due, but nobody waits at the capture point: a paced capture is not taken.
    brelk::capture::take_due_screenshots(window);
    EXPECT_FALSE(std::filesystem::exists(folder / "held.bmp"));

    std::atomic<bool> released{false};
    // A plain bool is enough, since it is written before released is set and read only after the
    // join.
    bool file_there_on_release = false;
    std::thread vi_thread([&] {
        brelk::capture::wait_at_capture_point();
        file_there_on_release = std::filesystem::exists(folder / "held.bmp");
        released.store(true);
    });
    testing::internal::CaptureStderr();
    // The other thread may not have reached the capture point yet, and passes made before that
    // take nothing, so the call is repeated until the hold ends.
    while (!released.load()) {
        brelk::capture::take_due_screenshots(window);
        SDL_Delay(1);
    }
    vi_thread.join();
    // However many passes the loop made, the entry is taken and logged once.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[brelk] capture: held at 2.00s (game frame 0)\n");
    EXPECT_TRUE(file_there_on_release);
    // Nothing is left to capture: no more holds and no more rendering.
    fake_time = 3.0;
    // No other thread takes pictures any more, so this call must return by itself or the test
    // would hang.
    brelk::capture::wait_at_capture_point();
    EXPECT_FALSE(brelk::capture::should_render());
}

// Each line is in the file, whole, as soon as it is written: a crash or a quick exit, which close
// nothing, lose none of it.
TEST_F(ScreenCaptureTest, FrameLogHasALinePerDisplayListAndScreenUpdateEachInTheFileAtOnce) {
    std::vector<uint8_t> memory(0x800000);
    // The 0xFF command carries 0x00100000 in its second word, which comes back as the last field
    // of the D line; the field before it is the address of the list. 0xB8 ends the list.
    const uint32_t list[] = {0xFF000000, 0x00100000, 0xBF000000, 0, 0xB8000000, 0};
    std::memcpy(memory.data() + 0x400, list, sizeof list);
    const std::filesystem::path log = folder / "frames.log";
    ::setenv("BRELK_FRAME_LOG", log.string().c_str(), 1);
    // SetUp reset the module before the path was known; resetting it again lets the next log call
    // open this file.
    brelk::devtools::reset_for_tests();
    fake_time = 1.5;
    brelk::devtools::log_dl_frame(memory.data(), 0x400);
    EXPECT_EQ(brelk_test::read_file(log), "D 1.5000 000400 100000\n");
    // The leading A0 of the address is dropped and six digits remain: 0xA0123456 is logged as
    // 123456.
    brelk::devtools::log_screen_frame(0xA0123456);
    EXPECT_EQ(brelk_test::read_file(log), "D 1.5000 000400 100000\nS 1.5000 123456\n");
    // 1/60 is 0.01666..., which the four decimals of the log round to 0.0167. The log takes the
    // clock as it stands, even when it runs backwards.
    fake_time = 1.0 / 60.0;
    brelk::devtools::log_screen_frame(0x00000000);
    EXPECT_EQ(brelk_test::read_file(log), "D 1.5000 000400 100000\nS 1.5000 123456\nS 0.0167 000000\n");
    brelk::devtools::reset_for_tests();  // closes the log

    // A log that cannot be created is no log, silently.
    ::setenv("BRELK_FRAME_LOG", (folder / "missing" / "frames.log").string().c_str(), 1);
    brelk::devtools::reset_for_tests();
    testing::internal::CaptureStderr();
    // The folder named missing is not created, unlike the one for captures, and both calls must
    // simply return.
    brelk::devtools::log_dl_frame(memory.data(), 0x400);
    brelk::devtools::log_screen_frame(0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

} // namespace

namespace {

// Starts the real program twice, at speeds 4 and 1, and reads its error output. The schedule is
// announced both times, the pacing only at speed 4.
TEST(CaptureInTheProgram, WindowCreationLoadsTheScheduleAndPacesFromSpeedTwo) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs a display (tools/run-tests.sh provides one)";
    const struct {
        const char* speed;
        bool paced;
    } cases[] = {{"4", true}, {"1", false}};
    for (const auto& c : cases) {
        const std::filesystem::path folder = brelk_test::make_temp_folder();
        // With this PATH the program can find no outside command by name. The capture folder is
        // relative, and the check below expects it inside the test folder.
        const auto result = brelk_test::run_program(folder, std::string("--speed ") + c.speed + " --data-dir data",
                                                    "PATH=/nonexistent BRELK_CAPTURE=3:a,1:b BRELK_CAPTURE_DIR=shots/x");
        EXPECT_THAT(result.err, HasSubstr("[brelk] capture: 2 screenshots -> shots/x\n")) << result.err;
        // Both sides are truth values, so at speed 1 the test also fails if the pacing line does
        // appear.
        EXPECT_EQ(result.err.find("[brelk] capture: rendering only 0.5s before each capture\n") != std::string::npos, c.paced)
            << c.speed;
        EXPECT_TRUE(std::filesystem::is_directory(folder / "shots" / "x"));
        std::filesystem::remove_all(folder);
    }
}

} // namespace
