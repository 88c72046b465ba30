// Safe file replacement: first and second saves, the backup read and failed writes.
#include <gtest/gtest.h>

#include "runtime_fakes.hpp"
#include "zirera/safe_file.hpp"

namespace {

using zirera_test::read_file;
using zirera_test::write_file;

// Writes the way callers do: finalize only when the temporary stream stayed good.
bool safe_write(const std::filesystem::path& path, const std::string& contents) {
    std::ofstream stream = zirera::open_output_file_with_backup(path, std::ios_base::binary);
    if (!stream.good()) return false;
    stream << contents;
    stream.close();
    if (stream.fail()) return false;
    return zirera::finalize_output_file_with_backup(path);
}

class SafeFile : public ::testing::Test {
protected:
    void TearDown() override { zirera::set_safe_file_faults({}); }
    zirera_test::ScratchFolder folder;
    std::filesystem::path file = folder.path() / "general.json";
};

TEST_F(SafeFile, FirstSaveMakesNoBackupAndLeavesNoTemporaryFile) {
    ASSERT_TRUE(safe_write(file, "first"));
    EXPECT_EQ(read_file(file), "first");
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "general.json.bak"));
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "general.json.temp"));
}

TEST_F(SafeFile, SecondSaveKeepsFirstContentsAsBackup) {
    ASSERT_TRUE(safe_write(file, "first"));
    ASSERT_TRUE(safe_write(file, "second"));
    EXPECT_EQ(read_file(file), "second");
    EXPECT_EQ(read_file(folder.path() / "general.json.bak"), "first");
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "general.json.temp"));
}

TEST_F(SafeFile, ReadFallsBackToBackupWhenFileIsMissing) {
    write_file(zirera::backup_path_of(file), "backup");
    std::ifstream stream = zirera::open_input_file_with_backup(file);
    ASSERT_TRUE(stream.is_open());
    std::string text;
    stream >> text;
    EXPECT_EQ(text, "backup");
}

TEST_F(SafeFile, ReadPrefersFileOverBackup) {
    write_file(file, "main");
    write_file(zirera::backup_path_of(file), "backup");
    std::ifstream stream = zirera::open_input_file_with_backup(file);
    std::string text;
    stream >> text;
    EXPECT_EQ(text, "main");
}

TEST_F(SafeFile, FailedWriteKeepsOldDataAndIsReported) {
    struct Case {
        const char* name;
        zirera::SafeFileFaults faults;
        const char* backup_after;  // the backup holds either its old or the current contents
    };
    const Case cases[] = {
        {"temporary write", {.fail_temp_write = true}, "older"},
        {"flush", {.fail_flush = true}, "older"},
        {"backup copy", {.fail_backup_copy = true}, "older"},
        {"rename", {.fail_replace = true}, "old"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(file, "old");
        write_file(zirera::backup_path_of(file), "older");
        zirera::set_safe_file_faults(c.faults);
        EXPECT_FALSE(safe_write(file, "new"));
        EXPECT_EQ(read_file(file), "old");
        EXPECT_EQ(read_file(zirera::backup_path_of(file)), c.backup_after);
        if (c.faults.fail_backup_copy || c.faults.fail_replace) {
            EXPECT_EQ(read_file(zirera::temp_path_of(file)), "new");
        }
        zirera::set_safe_file_faults({});
    }
}

TEST_F(SafeFile, WriteAfterFailedWriteSucceeds) {
    write_file(file, "old");
    zirera::set_safe_file_faults({.fail_replace = true});
    ASSERT_FALSE(safe_write(file, "lost"));
    zirera::set_safe_file_faults({});
    ASSERT_TRUE(safe_write(file, "new"));
    EXPECT_EQ(read_file(file), "new");
    EXPECT_EQ(read_file(zirera::backup_path_of(file)), "old");
}

TEST_F(SafeFile, MissingFolderIsReportedAsFailure) {
    EXPECT_FALSE(safe_write(folder.path() / "absent" / "file.json", "x"));
}

} // namespace
