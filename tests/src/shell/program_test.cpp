// The program as a whole: log files, their rotation, console capture and the start under a display.
#include <gtest/gtest.h>

#include <cstdlib>

#include "test_support.hpp"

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

TEST(ProgramEntry, StartsUnderADisplayUpToTheRenderer) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs a display (tools/run-tests.sh provides one)";
    const std::filesystem::path folder = brelk_test::make_temp_folder();
    // No ROM and no desktop dialog program on the path: the run must still reach the window.
    const auto result = brelk_test::run_program(folder, "--data-dir data", "PATH=/nonexistent");
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.out.find("SDL video driver: "), std::string::npos) << result.out;
    EXPECT_NE(result.err.find("[brelk] audio: driver dummy"), std::string::npos) << result.err;
    const std::string log = brelk_test::read_file(folder / "data" / "logs" / "brelk.log");
    EXPECT_NE(log.find("SDL video driver: "), std::string::npos);
    for (const char* file : {"general.json", "graphics.json", "sound.json", "window.json"}) {
        EXPECT_TRUE(std::filesystem::exists(folder / "data" / file)) << file;
    }
}

TEST(ProgramEntry, StartUnderADisplayOpensTheLauncherWithoutStartingOrAskingForARom) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs a display (tools/run-tests.sh provides one)";
    const std::filesystem::path folder = brelk_test::make_temp_folder();
    const auto result = brelk_test::run_program(folder, "--data-dir data", "PATH=/nonexistent");
    // The overlay and the input layer started with the window; nothing started the game or
    // opened a file dialog on its own (the run ends at the renderer, which is not built yet).
    EXPECT_NE(result.err.find("[brelk] ui: "), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("[brelk] controls: keyboard on port 1, deadzone 15%"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("[brelk] starting the game"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("ROM picked"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("No ROM stored yet"), std::string::npos) << result.err;
    EXPECT_TRUE(std::filesystem::exists(folder / "data" / "controls.json"));
}

} // namespace
