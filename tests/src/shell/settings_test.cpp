// Settings sections: missing, garbage and out-of-range files are normalised, the .bak kept.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "brelk/config.hpp"
#include "test_support.hpp"
#include "zirera/runtime_state.hpp"

namespace settings_test {
namespace {

// Writes damaged or odd settings files into a fresh temporary folder, loads them, and checks the
// result both through the getters and by parsing the files again. Each test first points the
// application folder at its own temporary one and then calls load, because the folder is
// process-wide state that would otherwise still name the previous test's. Reading the files back
// matters as much as the getters: load rewrites what it normalises, and later changes go to disk
// at once.
TEST(Settings, LoadNormalisesMissingGarbageAndOutOfRangeFiles) {
    const std::filesystem::path folder = brelk_test::make_temp_folder();
    zirera::set_app_folder_path(folder);
    // 150 is above the volume's range and "extra" is no known key, so one file covers both
    // clamping and the removal of unknown keys.
    brelk_test::write_file(folder / "sound.json", R"({"master_volume": 150, "extra": 1})");
    brelk_test::write_file(folder / "graphics.json", "{ this is not json");
    brelk_test::write_file(folder / "window.json",
                           R"({"width": 5, "height": 99999, "x": 20000, "has_position": true, "maximized": "no"})");
    brelk::config::load();

    const nlohmann::json sound = nlohmann::json::parse(brelk_test::read_file(folder / "sound.json"));
    // The whole object is compared, so a leftover "extra" or a missing default would fail here,
    // not just a wrong volume.
    EXPECT_EQ(sound, nlohmann::json::parse(R"({"master_volume": 100, "mute_when_unfocused": false})"));
    // The volume is in the low 32 bits of the packed value; the mask keeps the upper bits out of
    // the comparison.
    EXPECT_EQ(brelk::config::get_sound_settings() & 0xFFFFFFFFu, 100u);
    EXPECT_TRUE(std::filesystem::exists(folder / "sound.json.bak"));

    const nlohmann::json graphics = nlohmann::json::parse(brelk_test::read_file(folder / "graphics.json"));
    EXPECT_EQ(graphics.size(), 10u);
    EXPECT_EQ(graphics["resolution"], "Original");
    EXPECT_EQ(graphics["downsampling"], 1);
    EXPECT_EQ(graphics["refresh_rate_manual"], 60);

    // The test wrote no general.json, so this parse succeeds only if load created the file with
    // its defaults.
    const nlohmann::json general = nlohmann::json::parse(brelk_test::read_file(folder / "general.json"));
    EXPECT_EQ(general.size(), 5u);
    EXPECT_EQ(general["pak_port_1"], true);

    const nlohmann::json window = nlohmann::json::parse(brelk_test::read_file(folder / "window.json"));
    // Numbers go to the nearest limit: 5 becomes 320, 99999 becomes 16384 and x 20000 becomes
    // 16384. The string "no" is not a boolean, so maximized reads false.
    EXPECT_EQ(window["width"], 320);
    EXPECT_EQ(window["height"], 16384);
    EXPECT_EQ(window["x"], 16384);
    EXPECT_EQ(window["maximized"], false);
    EXPECT_TRUE(std::filesystem::exists(folder / "window.json.bak"));

    EXPECT_FALSE(brelk::config::pak_port_enabled(4));
    EXPECT_TRUE(brelk::config::pak_port_enabled(0));
}

TEST(Settings, FractionalNumbersAreTruncatedAndSetValueWritesTheFile) {
    const std::filesystem::path folder = brelk_test::make_temp_folder();
    zirera::set_app_folder_path(folder);
    brelk_test::write_file(folder / "graphics.json", R"({"downsampling": 2.7, "window_mode": "FULLSCREEN"})");
    brelk::config::load();
    const nlohmann::json graphics = nlohmann::json::parse(brelk_test::read_file(folder / "graphics.json"));
    // 2.7 becomes 2, where rounding would give 3. The window mode is matched without regard to
    // case and written back in its usual spelling.
    EXPECT_EQ(graphics["downsampling"], 2);
    EXPECT_EQ(graphics["window_mode"], "Fullscreen");
    brelk::config::toggle_fullscreen();
    EXPECT_EQ(nlohmann::json::parse(brelk_test::read_file(folder / "graphics.json"))["window_mode"], "Windowed");
    // Capturing starts after the toggle, so that the exact comparison below sees the output of
    // set_value alone.
    testing::internal::CaptureStderr();
    brelk::config::set_value(brelk::config::sound, "master_volume", zirera::config::ConfigValue(40.0));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[brelk] config: sound.master_volume = 40\n");
    EXPECT_EQ(nlohmann::json::parse(brelk_test::read_file(folder / "sound.json"))["master_volume"], 40);
}

TEST(Settings, SavedPositionOnNoDisplayIsDroppedAndTheWindowCentred) {
    const std::filesystem::path folder = brelk_test::make_temp_folder();
    zirera::set_app_folder_path(folder);
    // 15000 lies within the 16384 limit, so load keeps it and the display check is what rejects
    // the position.
    brelk_test::write_file(folder / "window.json",
                           R"({"has_position": true, "x": 15000, "y": -900, "width": 800, "height": 600})");
    brelk::config::load();
    // No video subsystem here, so no display holds the point.
    testing::internal::CaptureStderr();
    const brelk::config::WindowGeometry geometry = brelk::config::restore_window_geometry();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[brelk] config: saved window position (15000, -900) is off-screen, centring\n");
    EXPECT_FALSE(geometry.has_position);
    EXPECT_EQ(geometry.width, 800);
    EXPECT_EQ(geometry.height, 600);
    // The file keeps what it had until the window moves.
    brelk::config::save_window_geometry();
    // Saving right after the restore must not store the centred fallback over the user's position,
    // so the old values are expected.
    const nlohmann::json window = nlohmann::json::parse(brelk_test::read_file(folder / "window.json"));
    EXPECT_EQ(window["has_position"], true);
    EXPECT_EQ(window["x"], 15000);
    EXPECT_EQ(window["width"], 800);
}

} // namespace
} // namespace settings_test
