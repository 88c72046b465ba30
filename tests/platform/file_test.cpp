// Tests of the file operations of the safe write and of the readers, on names outside ASCII.
#include "platform/file.hpp"
#include "platform/file_faults.hpp"
#include "platform/log_file.hpp"
#include "platform/mapped_file.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

namespace file_test {
namespace {

// Exercises the platform's file functions on real files in a temporary folder made anew for each
// test. read_all and write_all use the standard streams, so contents are prepared and checked
// independently of the functions under test. Failures that a healthy disk does not produce come
// from file_faults: a test arms one fault, makes the call, looks at whether it fired and disarms
// it before going on. Tests that need links or folder flushes skip themselves where the system has
// none.
std::string read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_all(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Only a view: the text must outlive the call that receives it.
std::span<const uint8_t> bytes(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

class PlatformFile : public ::testing::Test {
protected:
    void SetUp() override {
        // The clock's tick count goes into the folder name to keep runs from meeting in the same
        // folder.
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        // "Brelk データ é" in UTF-8: a folder name that no single-byte code page holds.
        folder = std::filesystem::temp_directory_path() /
                 std::filesystem::path(u8"Brelk \u30C7\u30FC\u30BF \u00E9 " + std::u8string(
                                           reinterpret_cast<const char8_t*>(std::to_string(stamp).c_str())));
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    std::filesystem::path folder;
};

TEST_F(PlatformFile, NewFileReadAndReplaceWorkOnNonAsciiNamesAndExistingTargets) {
    const std::filesystem::path source = folder / u8"\u00FCber.json.temp";
    const std::filesystem::path target = folder / u8"\u00FCber.json";
    write_all(target, "old");
    std::error_code error;

    ASSERT_TRUE(platform::write_new_file(source, bytes("new"), error)) << error.message();
    std::string text;
    ASSERT_TRUE(platform::read_regular_file(source, text, error)) << error.message();
    EXPECT_EQ(text, "new");
    ASSERT_TRUE(platform::replace_file(source, target, error)) << error.message();
    EXPECT_EQ(read_all(target), "new");
    // The source name must be gone: the file is moved over the target, not copied.
    EXPECT_FALSE(std::filesystem::exists(source));

    EXPECT_FALSE(platform::read_regular_file(folder / "absent", text, error));
    EXPECT_TRUE(platform::is_missing(error));
    ASSERT_TRUE(platform::remove_file(target, error)) << error.message();
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_TRUE(platform::remove_file(target, error)) << "a missing file is no error";
}

TEST_F(PlatformFile, ReadRefusesFoldersAndFilesOverTheLimit) {
    std::filesystem::create_directories(folder / "folder.json");
    write_all(folder / "big.json", std::string(100, 'x'));
    // Starts non-empty so that the check below proves a refused read clears the text.
    std::string text = "left";
    std::error_code error;
    EXPECT_FALSE(platform::read_regular_file(folder / "folder.json", text, error));
    EXPECT_EQ(error, std::errc::is_a_directory);
    EXPECT_FALSE(platform::is_missing(error));
    EXPECT_TRUE(text.empty());
    // The limit is inclusive: 100 bytes are refused at 99 and accepted at 100.
    EXPECT_FALSE(platform::read_regular_file(folder / "big.json", text, error, 99));
    EXPECT_EQ(error, std::errc::file_too_large);
    EXPECT_TRUE(platform::read_regular_file(folder / "big.json", text, error, 100)) << error.message();
    EXPECT_EQ(text.size(), 100u);
}

TEST_F(PlatformFile, NewFileRefusesEveryExistingNameAndLeavesItAlone) {
    const std::filesystem::path existing = folder / "existing";
    write_all(existing, "precious");
    std::error_code error;
    EXPECT_FALSE(platform::write_new_file(existing, bytes("new"), error));
    EXPECT_EQ(error, std::errc::file_exists);
    EXPECT_EQ(read_all(existing), "precious");

    std::error_code link_error;
    std::filesystem::create_symlink(existing, folder / "link", link_error);
    std::filesystem::create_symlink(folder / "nowhere", folder / "dangling", link_error);
    // The checks on an ordinary existing file have already run by here, so skipping loses only the
    // link cases.
    if (link_error) GTEST_SKIP() << "links cannot be made here: " << link_error.message();
    // Following the first link would overwrite "existing" and following the second would create
    // "nowhere"; both are checked after the loop.
    for (const char* name : {"link", "dangling"}) {
        EXPECT_FALSE(platform::write_new_file(folder / name, bytes("new"), error)) << name;
        EXPECT_TRUE(std::filesystem::is_symlink(folder / name)) << name;
    }
    EXPECT_EQ(read_all(existing), "precious");
    EXPECT_FALSE(std::filesystem::exists(folder / "nowhere"));
    // Removing a link removes the link only.
    ASSERT_TRUE(platform::remove_file(folder / "link", error)) << error.message();
    EXPECT_EQ(read_all(existing), "precious");
}

TEST_F(PlatformFile, NewFileThatFailsAtAnyCallIsRemovedAndTheErrorReported) {
    namespace faults = platform::file_faults;
    const std::filesystem::path path = folder / "new.bin";
    // Each round breaks a different stage of writing. The file must be gone each time, which also
    // leaves the name free for the next round, since write_new_file refuses existing names.
    for (faults::Call call : {faults::Call::Write, faults::Call::Flush, faults::Call::Close}) {
        SCOPED_TRACE(static_cast<int>(call));
        faults::arm({.call = call, .occurrence = 1, .error = std::errc::no_space_on_device});
        std::error_code error;
        EXPECT_FALSE(platform::write_new_file(path, bytes("contents"), error));
        EXPECT_TRUE(faults::fired());
        faults::disarm();
        EXPECT_EQ(error, std::errc::no_space_on_device);
        EXPECT_FALSE(std::filesystem::exists(path));
    }
}

TEST_F(PlatformFile, ReplaceReportsAFolderThatCouldNotBeFlushed) {
    namespace faults = platform::file_faults;
    write_all(folder / "from", "new");
    faults::arm({.call = faults::Call::FolderFlush, .occurrence = 1});
    std::error_code error;
    const bool replaced = platform::replace_file(folder / "from", folder / "to", error);
    // A count of zero means that replace_file never flushes a folder on this system, so the armed
    // fault had nothing to hit.
    const bool flushes_folders = faults::counts()[static_cast<std::size_t>(faults::Call::FolderFlush)] > 0;
    faults::disarm();
    if (!flushes_folders) GTEST_SKIP() << "this system writes the move through instead";
    EXPECT_FALSE(replaced);
    EXPECT_EQ(error, std::errc::io_error);
    // The move itself has happened by the time the flush fails: false here does not mean that the
    // target still has its old contents.
    EXPECT_EQ(read_all(folder / "to"), "new");
}

TEST_F(PlatformFile, MappedFileOpensANonAsciiName) {
    const std::filesystem::path path = folder / u8"\u30ED\u30E0.z64";
    write_all(path, "cartridge");
    platform::MappedFile mapped;
    ASSERT_TRUE(mapped.open(path));
    ASSERT_EQ(mapped.size(), 9);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(mapped.data()), 9), "cartridge");
}

TEST_F(PlatformFile, ReadOnlyFileReadsAtAnyOffsetAndFallsShortOnlyAtItsEnd) {
    const std::filesystem::path path = folder / u8"\u30ED\u30E0.nzm";
    std::string contents;
    // Running numbers make pieces from different offsets differ, so a read from the wrong place
    // shows up. The resize then cuts the text to exactly 100000 bytes.
    for (int i = 0; contents.size() < 100000; i++) {
        contents += std::to_string(i) + ",";
    }
    contents.resize(100000);
    write_all(path, contents);
    platform::ReadOnlyFile file;
    std::error_code error;
    ASSERT_TRUE(file.open(path, error)) << error.message();
    EXPECT_TRUE(file.is_open());
    EXPECT_EQ(file.size(), contents.size());
    // The expected count is the length cut off at the end of the file: 100000 bytes from offset
    // 50000 give 50000, and 2 from 99999 give 1. Starting at or past the end gives 0 and is still
    // a success.
    struct Case {
        std::uint64_t offset;
        std::size_t length;
        std::size_t expected;
    };
    // Out of order, as an archive reader jumps: its end, then pieces anywhere.
    for (const Case& c : {Case{99990, 10, 10}, Case{0, 30, 30}, Case{50000, 100000, 50000}, Case{99999, 2, 1},
                          Case{100000, 5, 0}, Case{250000, 5, 0}, Case{7, 0, 0}, Case{0, 100000, 100000}}) {
        SCOPED_TRACE(std::to_string(c.offset) + "+" + std::to_string(c.length));
        std::string read(c.length, '\0');
        // Starts at 1 so that an expected 0 must have been written by read_at.
        std::size_t got = 1;
        ASSERT_TRUE(file.read_at(c.offset, read.data(), c.length, got, error)) << error.message();
        ASSERT_EQ(got, c.expected);
        // substr throws when its start lies past the end, as offset 250000 would, hence the
        // minimum.
        EXPECT_EQ(read.substr(0, got), contents.substr(std::min<std::size_t>(c.offset, contents.size()), got));
    }
    file.close();
    EXPECT_FALSE(file.is_open());
}

TEST_F(PlatformFile, ReadOnlyFileRefusesFoldersAndMissingNames) {
    std::filesystem::create_directories(folder / "folder.nzm");
    platform::ReadOnlyFile file;
    std::error_code error;
    EXPECT_FALSE(file.open(folder / "folder.nzm", error));
    EXPECT_EQ(error, std::errc::is_a_directory);
    EXPECT_FALSE(file.open(folder / "absent.nzm", error));
    EXPECT_TRUE(platform::is_missing(error));
    EXPECT_FALSE(file.is_open());
    // Reading with no file open must fail and also reset the count, which starts at 1 to show it.
    std::size_t got = 1;
    char byte;
    EXPECT_FALSE(file.read_at(0, &byte, 1, got, error));
    EXPECT_EQ(got, 0u);
}

// A mod archive is held open while the game runs: the user may still delete it, and a failed
// read leaves the file readable.
TEST_F(PlatformFile, ReadOnlyFileKeepsReadingWhenRemovedAndAfterAFailedRead) {
    namespace faults = platform::file_faults;
    const std::filesystem::path path = folder / "held.nzm";
    write_all(path, "held open");
    platform::ReadOnlyFile file;
    std::error_code error;
    ASSERT_TRUE(file.open(path, error)) << error.message();
    // The name goes away while the file is open; the reads below must work through the open file
    // alone.
    ASSERT_TRUE(platform::remove_file(path, error)) << error.message();

    char read[9] = {};
    std::size_t got = 0;
    faults::arm({.call = faults::Call::Read, .occurrence = 1});
    EXPECT_FALSE(file.read_at(0, read, sizeof read, got, error));
    EXPECT_TRUE(faults::fired());
    faults::disarm();
    EXPECT_EQ(error, std::errc::io_error);
    // The same call succeeds once the fault is gone, with the full contents from offset 0.
    ASSERT_TRUE(file.read_at(0, read, sizeof read, got, error)) << error.message();
    // The nine bytes fill the array and leave no terminator, so the length has to be passed.
    EXPECT_EQ(std::string(read, got), "held open");
}

TEST_F(PlatformFile, OpenLogFileCanBeMovedAsideAndReplacedByTheNextRun) {
    const std::filesystem::path log = folder / "brelk.log";
    const std::filesystem::path older = folder / "brelk.1.log";
    // Older text under the name must vanish: the log starts empty instead of being appended to.
    write_all(log, "left from before\n");
    std::FILE* first = platform::create_log_file(log);
    ASSERT_NE(first, nullptr);
    std::fputs("first run\n", first);
    // Without the flush the line could still sit in the stream's buffer when read_all opens the
    // file.
    std::fflush(first);
    EXPECT_EQ(read_all(log), "first run\n");

    // What a second run does while the first is still writing.
    std::error_code error;
    std::filesystem::rename(log, older, error);
    ASSERT_FALSE(error) << error.message();
    std::FILE* second = platform::create_log_file(log);
    ASSERT_NE(second, nullptr);
    std::fputs("second run\n", second);
    // The first stream follows its file, not the name, so this line must land in the renamed log.
    std::fputs("first run, later\n", first);
    std::fclose(first);
    std::fclose(second);
    EXPECT_EQ(read_all(older), "first run\nfirst run, later\n");
    EXPECT_EQ(read_all(log), "second run\n");
    // A missing parent folder gives a null pointer; the folder is not created.
    EXPECT_EQ(platform::create_log_file(folder / "absent" / "brelk.log"), nullptr);
}

} // namespace
} // namespace file_test
