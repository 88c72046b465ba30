// Safe file replacement: first and second saves, the backup read, failed and killed writes at
// every file call they make, planted links and entries that are no files.
#include <gtest/gtest.h>

#include "platform/file.hpp"
#include "platform/file_faults.hpp"
#include "platform/text.hpp"
#include "runtime_fakes.hpp"
#include "zirera/safe_file.hpp"

namespace safe_file_test {
namespace {

namespace faults = platform::file_faults;
using faults::Call;
using zirera_test::read_file;
using zirera_test::write_file;

bool safe_write(const std::filesystem::path& path, const std::string& contents) {
    return zirera::write_file_with_backup(path, contents);
}

// Drops the returned ReadSource and hands back only the bytes, with a limit argument of 1048576. A
// test that must know which of the two files was used calls read_file_with_backup itself.
std::string read_with_backup(const std::filesystem::path& path) {
    std::vector<uint8_t> bytes;
    zirera::read_file_with_backup(path, bytes, 1 << 20);
    return std::string(bytes.begin(), bytes.end());
}

// The table is indexed by the numeric value of the enumerator, so its order has to match Call. The
// sweeps below cast each index of Counts that has calls to a Call and pass it here, so a new kind
// of call needs a name in the same position.
const char* call_name(Call call) {
    static const char* const names[] = {"create", "write", "flush", "close", "rename", "folder flush", "remove", "read"};
    return names[static_cast<std::size_t>(call)];
}

class SafeFile : public ::testing::Test {
protected:
    // A failed ASSERT leaves a test early, before its own disarm. Disarming here keeps such a
    // fault from reaching the next test.
    void TearDown() override { faults::disarm(); }

    // The file calls of one save over an existing file and backup, by kind.
    faults::Counts calls_of_a_save() {
        // Both files are put in place before arming, so that the setup is not part of the measured
        // save and the save takes the path that also replaces a backup.
        write_file(file, "old");
        write_file(backup, "older");
        // An empty plan names no call to fail, so the save is expected to succeed while its calls
        // are counted.
        faults::arm({});
        EXPECT_TRUE(safe_write(file, "new"));
        faults::disarm();
        return faults::counts();
    }
    void expect_no_temporary_file() {
        EXPECT_FALSE(std::filesystem::exists(zirera::temp_path_of(file)));
        EXPECT_FALSE(std::filesystem::exists(zirera::temp_path_of(backup)));
    }

    // Members are built in the order they are declared: the folder has to come before the two
    // paths derived from it.
    zirera_test::ScratchFolder folder;
    std::filesystem::path file = folder.path() / "general.json";
    std::filesystem::path backup = zirera::backup_path_of(file);
};

TEST_F(SafeFile, FirstSaveMakesNoBackupAndLeavesNoTemporaryFile) {
    ASSERT_TRUE(safe_write(file, "first"));
    EXPECT_EQ(read_file(file), "first");
    // The names are spelled out here instead of taken from backup_path_of and temp_path_of, so a
    // change to the suffixes on disk makes the test fail.
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "general.json.bak"));
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "general.json.temp"));
}

TEST_F(SafeFile, SecondSaveKeepsFirstContentsAsBackup) {
    ASSERT_TRUE(safe_write(file, "first"));
    ASSERT_TRUE(safe_write(file, "second"));
    EXPECT_EQ(read_file(file), "second");
    EXPECT_EQ(read_file(folder.path() / "general.json.bak"), "first");
    expect_no_temporary_file();
}

TEST_F(SafeFile, ReadFallsBackToBackupWhenFileIsMissingOrNoFile) {
    write_file(backup, "backup");
    EXPECT_EQ(read_with_backup(file), "backup");
    // A folder now stands at the path of the main file. It exists but cannot be read as a file,
    // and the read has to treat it like a missing one.
    std::filesystem::create_directories(file);
    EXPECT_EQ(read_with_backup(file), "backup");
}

TEST_F(SafeFile, ReadPrefersFileOverBackup) {
    write_file(file, "main");
    write_file(backup, "backup");
    std::vector<uint8_t> bytes;
    EXPECT_EQ(zirera::read_file_with_backup(file, bytes, 1 << 20), zirera::ReadSource::file);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "main");
}

// The counts guard the tests below: were the write path to bypass the calls the seam sees,
// these tests would fail here rather than pass without injecting anything.
TEST_F(SafeFile, SaveMakesItsFileCallsThroughTheFaultSeam) {
    const faults::Counts counts = calls_of_a_save();
    EXPECT_EQ(counts[static_cast<std::size_t>(Call::Create)], 2) << "the backup's and the file's temporary files";
    EXPECT_EQ(counts[static_cast<std::size_t>(Call::Rename)], 2);
    // A lower bound, unlike the exact counts around it: each of the two files needs at least one
    // write, but may take more.
    EXPECT_GE(counts[static_cast<std::size_t>(Call::Write)], 2);
    EXPECT_EQ(counts[static_cast<std::size_t>(Call::Flush)], 2);
    EXPECT_EQ(counts[static_cast<std::size_t>(Call::Close)], 2);
}

TEST_F(SafeFile, FailureAtAnyFileCallKeepsBothFilesWholeIsLoggedAndLeavesNoTemporaryFile) {
    // A clean save sets the size of the sweep. With two Create calls counted, for example, the
    // loops run Create #1 and Create #2, while a kind with a count of zero is skipped.
    const faults::Counts counts = calls_of_a_save();
    for (std::size_t kind = 0; kind < counts.size(); ++kind) {
        for (int occurrence = 1; occurrence <= counts[kind]; ++occurrence) {
            const Call call = static_cast<Call>(kind);
            SCOPED_TRACE(std::string(call_name(call)) + " #" + std::to_string(occurrence));
            // Each round starts from the same two files, because the round before may already have
            // replaced the backup.
            write_file(file, "old");
            write_file(backup, "older");
            faults::arm({.call = call, .occurrence = occurrence, .error = std::errc::no_space_on_device});
            testing::internal::CaptureStderr();
            EXPECT_FALSE(safe_write(file, "new"));
            const std::string log = testing::internal::GetCapturedStderr();
            EXPECT_TRUE(faults::fired());
            faults::disarm();
            // Only a failed flush of the folder comes after the file is in place.
            EXPECT_EQ(read_file(file), call == Call::FolderFlush && occurrence == 2 ? "new" : "old");
            // Which text is right depends on where the fault fell: before the backup is replaced
            // it is still "older", afterwards it is "old". An empty, cut short or "new" backup
            // fails the check.
            const std::string kept = read_file(backup);
            EXPECT_TRUE(kept == "older" || kept == "old") << kept;
            expect_no_temporary_file();
            EXPECT_NE(log.find("Could not save " + platform::printable_path(file) + ": "), std::string::npos) << log;
            EXPECT_NE(log.find(platform::error_text(std::make_error_code(std::errc::no_space_on_device))),
                      std::string::npos)
                << log;
        }
    }
}

TEST_F(SafeFile, KillAtAnyFileCallLeavesBothFilesWholeAndTheNextSaveCleansUp) {
    const faults::Counts counts = calls_of_a_save();
    for (std::size_t kind = 0; kind < counts.size(); ++kind) {
        for (int occurrence = 1; occurrence <= counts[kind]; ++occurrence) {
            const Call call = static_cast<Call>(kind);
            SCOPED_TRACE(std::string(call_name(call)) + " #" + std::to_string(occurrence));
            write_file(file, "old");
            write_file(backup, "older");
            // From this call on nothing reaches the disk, as when the process is killed there.
            faults::arm({.call = call, .occurrence = occurrence, .halt = true});
            testing::internal::CaptureStderr();
            // The result is left unchecked, since a halted save is judged only by what it left on
            // disk.
            safe_write(file, "new");
            // The text is thrown away, but the call is needed: GoogleTest allows one stderr
            // capture at a time, and the next round starts another.
            testing::internal::GetCapturedStderr();
            faults::disarm();
            const std::string now = read_file(file);
            const std::string kept = read_file(backup);
            EXPECT_TRUE(now == "old" || now == "new") << now;
            EXPECT_TRUE(kept == "older" || kept == "old") << kept;

            // The files are not reset before this save, so it meets whatever the halted one left
            // behind, temporary files included.
            ASSERT_TRUE(safe_write(file, "newer"));
            EXPECT_EQ(read_file(file), "newer");
            // The backup must hold whatever the main file held after the halt. If "old" survived,
            // it is "old"; if the new contents were already in place, it is "new".
            EXPECT_EQ(read_file(backup), now);
            expect_no_temporary_file();
        }
    }
}

TEST_F(SafeFile, WriteAfterFailedWriteSucceeds) {
    write_file(file, "old");
    // No backup exists yet, so the failed save must not leave "lost" anywhere that the next one
    // picks up: the backup checked at the end is "old".
    faults::arm({.call = Call::Rename, .occurrence = 1});
    testing::internal::CaptureStderr();
    ASSERT_FALSE(safe_write(file, "lost"));
    testing::internal::GetCapturedStderr();
    faults::disarm();
    ASSERT_TRUE(safe_write(file, "new"));
    EXPECT_EQ(read_file(file), "new");
    EXPECT_EQ(read_file(backup), "old");
}

TEST_F(SafeFile, MissingFolderIsReportedAsFailure) {
    testing::internal::CaptureStderr();
    // The parent folder does not exist and the save is expected to fail, not to create it. The log
    // has to contain the path.
    EXPECT_FALSE(safe_write(folder.path() / "absent" / "file.json", "x"));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("absent"), std::string::npos);
}

TEST_F(SafeFile, PlantedLinksAreReplacedNotWrittenThrough) {
    const std::filesystem::path outside = folder.path() / "outside";
    std::filesystem::create_directories(outside);
    const std::filesystem::path victims[] = {outside / "a", outside / "b", outside / "c"};
    // Entries pair up by index with victims, so each planted link points at its own file, and the
    // loop bound of 3 has to follow the length of both arrays.
    const std::filesystem::path links[] = {backup, zirera::temp_path_of(file), zirera::temp_path_of(backup)};
    write_file(file, "old");
    for (int i = 0; i < 3; ++i) {
        write_file(victims[i], "precious");
        std::error_code error;
        std::filesystem::create_symlink(victims[i], links[i], error);
        // Some systems refuse to create symbolic links without extra rights. The test is then
        // skipped, as it would have nothing to check.
        if (error) GTEST_SKIP() << "links cannot be made here: " << error.message();
    }
    ASSERT_TRUE(safe_write(file, "new"));
    for (const auto& victim : victims) EXPECT_EQ(read_file(victim), "precious") << victim;
    EXPECT_EQ(read_file(file), "new");
    // read_file follows links, so the contents alone would not show whether the backup is now a
    // regular file.
    EXPECT_FALSE(std::filesystem::is_symlink(backup));
    EXPECT_EQ(read_file(backup), "old");
    expect_no_temporary_file();
}

TEST_F(SafeFile, FileThatIsAFolderIsNeitherBackedUpNorReplaced) {
    // The inner folder makes the target non-empty, and finding it afterwards shows that the folder
    // was neither moved away nor deleted.
    std::filesystem::create_directories(file / "inside");
    write_file(backup, "older");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(safe_write(file, "new"));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Could not save " + platform::printable_path(file)), std::string::npos) << log;
    EXPECT_TRUE(std::filesystem::is_directory(file / "inside"));
    EXPECT_EQ(read_file(backup), "older");
    expect_no_temporary_file();
}

TEST_F(SafeFile, ReplacingWithoutBackupKeepsNoBackup) {
    write_file(file, "old");
    const std::string image(100000, 'R');
    // The span only views the bytes of image, which therefore has to stay alive and unchanged
    // during the call.
    ASSERT_TRUE(zirera::write_file_replacing(
        file, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(image.data()), image.size())));
    EXPECT_EQ(read_file(file), image);
    // The old contents are gone after this kind of save, whereas write_file_with_backup would have
    // kept "old" here.
    EXPECT_FALSE(std::filesystem::exists(backup));
    expect_no_temporary_file();
}

} // namespace
} // namespace safe_file_test
