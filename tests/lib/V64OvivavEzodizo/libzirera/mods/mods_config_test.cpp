// mods.json reading and writing, and the thread that saves the mods list and configurations.
#include "zirera/mods/context.hpp"
#include "zirera/mods/mods_config.hpp"

#include <functional>
#include <thread>

#include "platform/text.hpp"

#include "test_support.hpp"
#include "zirera/runtime_state.hpp"

namespace mods_config_test {
using namespace zirera::mods;
using namespace mods_test;

namespace {

// Gathers what read_mods_config returns and its three output arguments, so a case can be compared
// field by field.
struct ReadResult {
    bool ok;
    std::string game_mode;
    std::unordered_set<std::string> enabled;
    std::vector<std::string> order;
};

// The mode and the order start as "kept", which tells a key that was left alone from one that was
// read as empty. The enabled set starts empty, so for it the two look the same.
ReadResult read_back(const std::filesystem::path& path) {
    ReadResult result{false, "kept", {}, {"kept"}};
    result.ok = read_mods_config(path, result.game_mode, result.enabled, result.order);
    return result;
}

TEST(ModsList, ReadingTakesEachKeyOnItsOwn) {
    ScratchFolder scratch;
    using Set = std::unordered_set<std::string>;
    using List = std::vector<std::string>;
    struct Case {
        const char* name;
        const char* text;
        bool ok;
        const char* game_mode;
        Set enabled;
        List order;
    };
    // An array with a wrong element empties its output, while a value of the wrong type leaves the
    // order as it was; a numeric game mode still becomes "". One bad key does not spoil the
    // others. Repeated ids in the order are preserved. Text after the object is tolerated here,
    // though mod.json refuses it, and a root array counts as read while giving nothing.
    const std::vector<Case> cases = {
        {"all keys", R"({"enabled_mods": ["a", "b"], "mod_order": ["b", "a", "b"], "latest_game_mode": "m"})", true,
         "m", {"a", "b"}, {"b", "a", "b"}},
        {"non-string enabled id", R"({"enabled_mods": ["a", 3], "mod_order": ["x"], "latest_game_mode": "m"})", true,
         "m", {}, {"x"}},
        {"order that is a string", R"({"mod_order": "a"})", true, "kept", {}, {"kept"}},
        {"order with a number", R"({"mod_order": ["a", 1]})", true, "kept", {}, {}},
        {"numeric game mode", R"({"latest_game_mode": 4})", true, "", {}, {"kept"}},
        {"root array", R"(["a"])", true, "kept", {}, {"kept"}},
        {"stray text after the object", R"({"enabled_mods": ["a"]} trailing)", true, "kept", {"a"}, {"kept"}},
        {"not JSON", R"({"enabled_mods": )", false, "kept", {}, {"kept"}},
    };
    // Each case overwrites the same file. The test writes no backup, so the text that is not JSON
    // has nothing to fall back on and gives false.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(scratch / "mods.json", c.text);
        ReadResult result = read_back(scratch / "mods.json");
        EXPECT_EQ(result.ok, c.ok);
        EXPECT_EQ(result.game_mode, c.game_mode);
        EXPECT_EQ(result.enabled, c.enabled);
        EXPECT_EQ(result.order, c.order);
    }
}

TEST(ModsList, BrokenFileFallsBackToItsBackup) {
    ScratchFolder scratch;
    write_file(scratch / "mods.json", "{ not json");
    write_file(scratch / "mods.json.bak", R"({"enabled_mods": ["from_backup"]})");
    ReadResult result = read_back(scratch / "mods.json");
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.enabled, std::unordered_set<std::string>{"from_backup"});
    // Neither this file nor a backup of it exists, which is the other way to get false.
    EXPECT_FALSE(read_back(scratch / "absent.json").ok);
}

// An unreadable mods.json is named, kept aside as mods.json.unreadable and not given to the
// next write, which would otherwise make it the backup in place of the good one.
TEST(ModsList, UnreadableFileIsNamedAndKeptAsideWhileItsBackupTakesItsPlace) {
    struct Case {
        const char* name;
        // A function rather than a text, because one of the cases puts a folder where the file
        // should be.
        std::function<void(const std::filesystem::path&)> make;
        const char* why;
    };
    const Case cases[] = {
        {"nested far too deep",
         [](const std::filesystem::path& path) { write_file(path, "{\"enabled_mods\": " + std::string(100000, '[')); },
         "nested deeper than 64 levels"},
        {"a folder", [](const std::filesystem::path& path) { std::filesystem::create_directories(path / "inside"); },
         "Is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case: a mods.json.unreadable left by the first would satisfy the
        // check of the second.
        ScratchFolder scratch;
        const std::filesystem::path path = scratch / "mods.json";
        c.make(path);
        write_file(scratch / "mods.json.bak", R"({"enabled_mods": ["from_backup"]})");
        // GoogleTest allows one capture of stderr at a time, so it is opened and closed tightly
        // around the read, before any check can leave the loop.
        testing::internal::CaptureStderr();
        ReadResult result = read_back(path);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(result.ok);
        EXPECT_EQ(result.enabled, std::unordered_set<std::string>{"from_backup"});
        EXPECT_NE(log.find(platform::printable_path(path) + " could not be read (" + c.why + "); its backup " +
                           platform::printable_path(scratch / "mods.json.bak") + " takes its place."),
                  std::string::npos)
            << log;
        EXPECT_TRUE(std::filesystem::exists(scratch / "mods.json.unreadable"));
        // The bad file has been moved away, so this write finds no mods.json to turn into a
        // backup.
        ASSERT_TRUE(write_mods_config(path, "", {"from_backup"}, {}));
        // The backup holds only enabled_mods, while a written list has three keys, so equality
        // shows that the good backup was not replaced. Comparing parsed documents ignores layout.
        EXPECT_EQ(nlohmann::json::parse(read_file(scratch / "mods.json.bak")),
                  nlohmann::json::parse(R"({"enabled_mods": ["from_backup"]})"));
    }
}

// Two writes are needed: the first has no earlier file to preserve, the second has to move the
// first one to the backup.
TEST(ModsList, WrittenFileReadsBackAndKeepsThePreviousAsBackup) {
    ScratchFolder scratch;
    const std::filesystem::path path = scratch / "mods.json";
    ASSERT_TRUE(write_mods_config(path, "", {}, {}));
    nlohmann::json first = nlohmann::json::parse(read_file(path));
    // All three keys are written even when they are empty.
    EXPECT_EQ(first, nlohmann::json::parse(R"({"enabled_mods": [], "latest_game_mode": "", "mod_order": []})"));
    // Checked on the raw text, since parsing would lose the four-space indent.
    EXPECT_NE(read_file(path).find("\n    \"enabled_mods\""), std::string::npos);

    ASSERT_TRUE(write_mods_config(path, "mode", {"x"}, {"y", "x"}));
    ReadResult result = read_back(path);
    EXPECT_EQ(result.game_mode, "mode");
    EXPECT_EQ(result.enabled, std::unordered_set<std::string>{"x"});
    EXPECT_EQ(result.order, (std::vector<std::string>{"y", "x"}));
    EXPECT_EQ(nlohmann::json::parse(read_file(scratch / "mods.json.bak")), first);
    // No temporary file may stay behind once a write has succeeded.
    EXPECT_FALSE(std::filesystem::exists(scratch / "mods.json.temp"));
}

// Lays out two mods in a scratch folder: alpha, enabled by default and with one Bool option, and
// beta, disabled by default.
struct SavingThread : ::testing::Test {
    ScratchFolder scratch;
    void SetUp() override {
        zirera::set_app_folder_path(scratch.path());
        write_file(scratch / "mods/alpha/mod.json",
                   manifest_json("alpha", R"("config_schema": {"options": [{"id": "flag", "name": "F", "type": "Bool"}]})"));
        write_file(scratch / "mods/beta/mod.json", manifest_json("beta", R"("enabled_by_default": false)"));
    }
    // The delay is the quiet period before a save. The game is registered under the id that
    // manifest_json uses by default, and the list is loaded last, after the scan has found the
    // mods. The scan's standard output is captured only to keep it out of the test log.
    std::unique_ptr<ModContext> make_context(std::chrono::milliseconds delay) {
        auto context = std::make_unique<ModContext>(delay);
        context->register_game("brelk64");
        context->set_mods_config_path(scratch / "mods.json");
        context->set_mod_config_directory(scratch / "mod_config");
        testing::internal::CaptureStdout();
        context->scan_mod_folder(scratch / "mods");
        testing::internal::GetCapturedStdout();
        context->load_mods_config();
        return context;
    }
};

TEST_F(SavingThread, ChangesJustBeforeShutDownAreWritten) {
    {
        // A quiet period far longer than the test: only the shut-down can write.
        auto context = make_context(std::chrono::hours(1));
        // The changes are made inside a scope, so the context is destroyed, and its pending saves
        // written, before the files are read below.
        context->enable_mod("beta", true, true);
        // The order in which the scan finds the folders is not assumed; with two mods, alpha is at
        // 1 if it is not at 0.
        const std::size_t alpha = context->get_mod_id(0) == "alpha" ? 0 : 1;
        ASSERT_TRUE(context->set_mod_config_value(alpha, "flag", true));
        context->set_latest_game_mode("custom");
    }
    ReadResult result = read_back(scratch / "mods.json");
    ASSERT_TRUE(result.ok);
    // Alpha was never enabled by a call; it is here through its default.
    EXPECT_EQ(result.enabled, (std::unordered_set<std::string>{"alpha", "beta"}));
    EXPECT_EQ(result.game_mode, "custom");
    // Only the size is checked, because the order follows the scan.
    EXPECT_EQ(result.order.size(), 2u);
    nlohmann::json stored = nlohmann::json::parse(read_file(scratch / "mod_config/alpha.json"));
    EXPECT_EQ(stored["mod_id"], "alpha");
    EXPECT_EQ(stored["mod_version"], "1.0.0");
    EXPECT_EQ(stored["storage"]["flag"], true);
}

TEST_F(SavingThread, BurstOfChangesIsWrittenOnceAfterTheQuietPeriod) {
    auto context = make_context(std::chrono::milliseconds(300));
    // On, off and on again within the quiet period; the file must show the last state.
    context->enable_mod("beta", true, true);
    context->enable_mod("beta", false, true);
    context->enable_mod("beta", true, true);
    // The file is polled for up to 20 seconds, so a slow machine delays the test without failing
    // it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!std::filesystem::exists(scratch / "mods.json") && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(std::filesystem::exists(scratch / "mods.json"));
    // One write of a batch makes no backup; a second write would.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    // The wait above is twice the quiet period, long enough for a second save to have shown
    // itself.
    EXPECT_FALSE(std::filesystem::exists(scratch / "mods.json.bak"));
    EXPECT_TRUE(read_back(scratch / "mods.json").enabled.count("beta"));
}

TEST_F(SavingThread, NothingIsWrittenWithoutARequest) {
    // The context is destroyed at once. Scanning and loading alone do not count as a change to
    // save, not even at shut-down.
    make_context(std::chrono::milliseconds(10)).reset();
    EXPECT_FALSE(std::filesystem::exists(scratch / "mods.json"));
}

} // namespace
} // namespace mods_config_test
