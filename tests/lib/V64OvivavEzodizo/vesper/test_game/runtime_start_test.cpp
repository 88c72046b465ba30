// The test game boots through the runtime's start and quits with every thread joined.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "platform/clock.hpp"
#include "platform/text.hpp"

#include "test_game.hpp"
#include "zirera/rom.hpp"

namespace runtime_start_test {
namespace {

// A data folder of this process holding the test game's stored ROM; `suffix` (UTF-8) ends its name.
void prepare_game(const std::string& suffix = "") {
    const std::string name = "vesper_test_game_" + std::to_string(::getpid()) + suffix;
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / std::filesystem::path(std::u8string(name.begin(), name.end()));
    // Wine reuses process ids: whatever an earlier process of this id left there goes first.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    std::filesystem::create_directories(folder);
    zirera::set_app_folder_path(folder);
    const std::vector<uint8_t> rom = test_game::synthetic_rom();
    std::ofstream(folder / (std::string(test_game::game_id) + ".z64"), std::ios::binary)
        .write(reinterpret_cast<const char*>(rom.data()), static_cast<std::streamsize>(rom.size()));
    zirera::register_game(test_game::game_entry());
    test_game::register_sections();
    vesper::set_speed_multiplier(20);
}

bool logged_in_order(const std::vector<std::string>& log, const std::vector<std::string>& expected) {
    auto position = log.begin();
    for (const std::string& line : expected) {
        position = std::find(position, log.end(), line);
        if (position == log.end()) return false;
    }
    return true;
}

TEST(RuntimeStart, TestGameRunsItsStepsAndQuitsWithEveryThreadJoined) {
    prepare_game();
    test_game::add_default_steps();
    zirera::start_game(test_game::game_id, "");
    zirera::start(test_game::configuration());

    const test_game::Observations& seen = test_game::observations();
    EXPECT_TRUE(logged_in_order(seen.log, {"main starts", "echo replies sum 5015", "vi messages 3", "timer fired",
                                           "graphics task done", "audio task done", "main done"}))
        << ::testing::PrintToString(seen.log);
    EXPECT_EQ(seen.boot_word_30c, 0u);
    EXPECT_EQ(seen.first_code_byte, static_cast<uint8_t>((0x1000 + 0x40) * 7));
    EXPECT_EQ(seen.display_lists.load(), 1);
    EXPECT_EQ(seen.display_list_address.load(), 0x80300000u);
    EXPECT_EQ(seen.audio_tasks.load(), 1);
    EXPECT_GT(seen.screen_updates.load(), 0);
    EXPECT_GT(seen.vi_callbacks.load(), 0);
    EXPECT_EQ(seen.renderer_shutdowns.load(), 1);
    EXPECT_EQ(seen.renderer_destroyed.load(), 1);
    EXPECT_EQ(vesper::live_guest_threads(), 0u);
    EXPECT_TRUE(zirera::is_rom_valid(test_game::game_id));
}

TEST(RuntimeStart, RendererSetupFailureEndsWithTheMessageAndStatusOne) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            prepare_game();
            zirera::start(test_game::configuration(true));
        },
        ::testing::ExitedWithCode(1), ::testing::Truly([](const std::string& output) {
            // Both lines, in this order (a matcher: the simple regular expressions of Windows
            // builds have no alternation).
            const std::size_t device = output.find("Unable to find compatible graphics device");
            return device != std::string::npos && output.find("Failed to initialize the renderer", device) != std::string::npos;
        }));
}

TEST(RuntimeStart, QuitBeforeAnyGameStartEndsCleanly) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            prepare_game();
            zirera::Configuration config = test_game::configuration();
            config.gfx_callbacks.update_gfx = [](void*) { zirera::quit(); };
            zirera::start(config);
            const bool never_started = zirera::game_status.load() == zirera::game_status_quitting &&
                                       test_game::observations().log.empty();
            std::exit(never_started && vesper::live_guest_threads() == 0 ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(RuntimeStart, ModsThatFailToOpenAreReportedAndStartGoesOn) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            prepare_game();
            const std::filesystem::path mods = zirera::get_app_folder_path() / "mods";
            std::filesystem::create_directories(mods / "good_mod");
            std::ofstream(mods / "good_mod" / "mod.json")
                << R"({"game_id": "other.game", "id": "good_mod", "version": "1.0.0", "display_name": "Good",)"
                   R"( "description": "", "short_description": "", "authors": ["a"], "minimum_zirera_version": "0.0.0"})";
            std::ofstream(mods / "broken.nzm") << "not an archive";
            ::testing::internal::CaptureStdout();
            zirera::Configuration config = test_game::configuration();
            config.gfx_callbacks.update_gfx = [](void*) { zirera::quit(); };
            zirera::start(config);
            const std::string out = ::testing::internal::GetCapturedStdout();
            // No game registers "other.game", and the archive is no zip: both are left out.
            const bool reported = out.find("broken.nzm: Mod is an invalid zip file") != std::string::npos &&
                                  out.find("good_mod: Mod is for a different game (other.game)") != std::string::npos;
            if (!reported) std::fprintf(stderr, "stdout was: %s\n", out.c_str());
            std::exit(reported ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}

// Paths in the scan's report are UTF-8, whatever the C library's locale: a mod or a data folder
// whose name is not ASCII is named, and the start goes on.
TEST(RuntimeStart, ModErrorsNameNonAsciiPathsAndStartGoesOn) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        std::string folder_suffix;
        std::string mod_file;
    };
    const Case cases[] = {
        {"", "Caf\xC3\xA9 mod.nzm"},
        {"_donn\xC3\xA9" "es \xE7\x94\xB0", "broken.nzm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mod_file);
        EXPECT_EXIT(
            {
                prepare_game(c.folder_suffix);
                const std::filesystem::path mods = zirera::get_app_folder_path() / "mods";
                std::filesystem::create_directories(mods);
                const std::filesystem::path mod = mods / std::u8string(c.mod_file.begin(), c.mod_file.end());
                std::ofstream(mod) << "not an archive";
                ::testing::internal::CaptureStdout();
                zirera::Configuration config = test_game::configuration();
                config.gfx_callbacks.update_gfx = [](void*) { zirera::quit(); };
                zirera::start(config);
                const std::string out = ::testing::internal::GetCapturedStdout();
                const std::string expected = platform::path_to_utf8(mod) + ": Mod is an invalid zip file (";
                const bool reported = out.find(expected) != std::string::npos &&
                                      out.find(c.folder_suffix) != std::string::npos &&
                                      out.find(c.mod_file) != std::string::npos;
                if (!reported) std::fprintf(stderr, "stdout was: %s\n", out.c_str());
                std::exit(reported ? 0 : 3);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

// A folder of the mods that cannot be made (a file stands in its place) is named with the reason,
// and the game starts without mods instead of the start ending through terminate.
TEST(RuntimeStart, ModFolderThatCannotBeMadeIsNamedAndStartGoesOnWithoutMods) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const char* blocked : {"mods", "mod_config"}) {
        SCOPED_TRACE(blocked);
        EXPECT_EXIT(
            {
                prepare_game();
                const std::filesystem::path folder = zirera::get_app_folder_path() / blocked;
                // A folder left by an earlier process of the same id (wine reuses them) goes first.
                std::filesystem::remove_all(folder);
                if (!(std::ofstream(folder) << "a file where the folder belongs")) std::exit(4);
                ::testing::internal::CaptureStderr();
                zirera::Configuration config = test_game::configuration();
                config.gfx_callbacks.update_gfx = [](void*) { zirera::quit(); };
                zirera::start(config);
                const std::string err = ::testing::internal::GetCapturedStderr();
                const bool reported =
                    err.find("Cannot create the folder " + platform::path_to_utf8(folder) + ": ") != std::string::npos &&
                    err.find("The game starts without mods.") != std::string::npos;
                if (!reported) std::fprintf(stderr, "stderr was: %s\n", err.c_str());
                std::exit(reported ? 0 : 3);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

// An exception that is no std::exception, thrown on a game thread, ends the run through the
// fatal path with status 1, not through terminate.
TEST(RuntimeStart, ExceptionLeavingAGameThreadEndsThroughTheFatalPath) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            prepare_game();
            test_game::steps().push_back([](const test_game::MainThread&) { throw 42; });
            zirera::start_game(test_game::game_id, "");
            zirera::start(test_game::configuration());
            std::exit(3);
        },
        ::testing::ExitedWithCode(1), ::testing::HasSubstr("Unexpected error on the game thread: an exception of unknown type"));
}

// A start request that cannot start a game leaves the status idle, so a later request can start one.
TEST(RuntimeStart, StartRequestThatCannotStartLeavesTheGameNotStarted) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            prepare_game();
            zirera::Configuration config = test_game::configuration();
            config.error_handling_callbacks.message_box = [](const char*) {};
            config.gfx_callbacks.update_gfx = [](void*) {
                static int calls = 0;
                static bool was_idle_again = false;
                ++calls;
                if (calls == 1) zirera::start_game("no.such.game", "");
                if (calls > 1 && !zirera::is_game_started()) was_idle_again = true;
                if (was_idle_again || calls > 5000) {
                    std::fprintf(stderr, was_idle_again ? "idle again\n" : "still started\n");
                    zirera::quit();
                }
            };
            zirera::start(config);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "idle again");
}

// Start requests that follow the Game Start Thread's return to waiting closely, and the quit
// after them, each wake it: a lost wake-up would leave a request unanswered and the run stuck.
TEST(RuntimeStart, EveryStartRequestAndTheQuitWakeTheGameStartThread) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            prepare_game();
            zirera::Configuration config = test_game::configuration();
            config.error_handling_callbacks.message_box = [](const char*) {};
            config.gfx_callbacks.update_gfx = [](void*) {
                for (int request = 0; request < 2000; ++request) {
                    // Varied delays put the request at every point of the thread's way back to sleep.
                    for (int i = 0; i < request % 64; ++i) std::this_thread::yield();
                    zirera::start_game("no.such.game", "");
                    const uint64_t deadline = platform::monotonic_ns() + 30'000'000'000ull;
                    while (zirera::is_game_started()) {
                        if (platform::monotonic_ns() > deadline) {
                            std::fprintf(stderr, "start request %d was never picked up\n", request);
                            std::fflush(stderr);
                            std::_Exit(4);
                        }
                        std::this_thread::yield();
                    }
                }
                std::thread([] {
                    platform::sleep_ms(30000);
                    std::fprintf(stderr, "the quit never reached the Game Start Thread\n");
                    std::fflush(stderr);
                    std::_Exit(5);
                }).detach();
                zirera::quit();
            };
            zirera::start(config);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace runtime_start_test
