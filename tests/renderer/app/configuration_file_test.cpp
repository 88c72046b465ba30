// The renderer's settings file: a damaged file is kept aside before the defaults replace it,
// writes are whole, and a missing file is only reported.
#include "app/configuration_file.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace configuration_file_test {
namespace {

using Tessera::ConfigurationFile;
using Tessera::UserConfiguration;

class ConfigurationFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test gets a folder of its own, named after the running test, so that tests do not
        // see each other's files.
        folder = std::filesystem::temp_directory_path() /
                 ("tessera-config-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Clears what a run that ended before TearDown may have left. The settings file itself is
        // not created: MissingFileIsOnlyReported relies on its absence.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        path = folder / "tessera.json";
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    // Reads in binary mode, so comparisons are byte for byte with no newline translation. A file
    // that cannot be opened gives an empty string.
    static std::string contents(const std::filesystem::path& file) {
        std::ifstream stream(file, std::ios::binary);
        std::stringstream text;
        text << stream.rdbuf();
        return text.str();
    }
    std::filesystem::path folder;
    std::filesystem::path path;
};

TEST_F(ConfigurationFileTest, SavedFileLoadsBack) {
    UserConfiguration config;
    config.refreshRateTarget = 144;
    config.developerMode = true;
    ASSERT_TRUE(ConfigurationFile::save(path, config));
    // The save goes through a temporary beside the target, and none may be left after it succeeds.
    EXPECT_FALSE(std::filesystem::exists(folder / "tessera.json.tmp"));
    UserConfiguration loaded;
    EXPECT_EQ(ConfigurationFile::load(path, loaded), ConfigurationFile::LoadResult::Loaded);
    EXPECT_EQ(loaded.refreshRateTarget, 144);
    EXPECT_TRUE(loaded.developerMode);
}

TEST_F(ConfigurationFileTest, MissingFileIsOnlyReported) {
    UserConfiguration config;
    EXPECT_EQ(ConfigurationFile::load(path, config), ConfigurationFile::LoadResult::Missing);
    EXPECT_FALSE(std::filesystem::exists(ConfigurationFile::backupPath(path)));
}

TEST_F(ConfigurationFileTest, UnreadableFileIsKeptAsABackupBeforeTheDefaultsReplaceIt) {
    // Valid JSON up to the point where the value should follow, as if a write had been cut short.
    const std::string damaged = "{\"configuration\": {\"refreshRateTarget\": ";
    { std::ofstream(path, std::ios::binary) << damaged; }
    UserConfiguration config;
    // A value set before the load, so that the comparison below shows the load put the default
    // back over what the caller held.
    config.refreshRateTarget = 30;
    EXPECT_EQ(ConfigurationFile::load(path, config), ConfigurationFile::LoadResult::Unreadable);
    EXPECT_EQ(config.refreshRateTarget, UserConfiguration().refreshRateTarget);
    EXPECT_EQ(contents(ConfigurationFile::backupPath(path)), damaged);
    ASSERT_TRUE(ConfigurationFile::save(path, config));
    UserConfiguration reread;
    EXPECT_EQ(ConfigurationFile::load(path, reread), ConfigurationFile::LoadResult::Loaded);
    // Checked a second time because neither the save nor the good load after it may touch the
    // backup; it still holds the damaged text.
    EXPECT_EQ(contents(ConfigurationFile::backupPath(path)), damaged);
}

TEST_F(ConfigurationFileTest, FailedWriteKeepsThePreviousFile) {
    UserConfiguration config;
    ASSERT_TRUE(ConfigurationFile::save(path, config));
    const std::string before = contents(path);
    // A folder where the temporary would go makes the write fail.
    std::filesystem::create_directories(folder / "tessera.json.tmp" / "blocked");
    // The changed rate makes the content that fails to be written differ from the content on disk,
    // so equality below means the old file was kept.
    config.refreshRateTarget = 75;
    EXPECT_FALSE(ConfigurationFile::save(path, config));
    EXPECT_EQ(contents(path), before);
}

} // namespace
} // namespace configuration_file_test
