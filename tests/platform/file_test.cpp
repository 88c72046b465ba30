// Tests of the file operations of the safe write, on names outside ASCII.
#include "platform/file.hpp"
#include "platform/file_copy.hpp"
#include "platform/log_file.hpp"
#include "platform/mapped_file.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_all(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

class PlatformFile : public ::testing::Test {
protected:
    void SetUp() override {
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

TEST_F(PlatformFile, ReplaceAndCopyOverworkOnNonAsciiNamesAndExistingTargets) {
    const std::filesystem::path source = folder / u8"\u00FCber.json.temp";
    const std::filesystem::path target = folder / u8"\u00FCber.json";
    const std::filesystem::path backup = folder / u8"\u00FCber.json.bak";
    write_all(target, "old");
    write_all(backup, "older");
    write_all(source, "new");
    std::error_code error;

    ASSERT_TRUE(platform::copy_file_over(target, backup, error)) << error.message();
    EXPECT_EQ(read_all(backup), "old");
    ASSERT_TRUE(platform::flush_file_to_disk(source, error)) << error.message();
    ASSERT_TRUE(platform::replace_file(source, target, error)) << error.message();
    EXPECT_EQ(read_all(target), "new");
    EXPECT_FALSE(std::filesystem::exists(source));

    EXPECT_FALSE(platform::copy_file_over(folder / "absent", backup, error));
    EXPECT_TRUE(error);
    EXPECT_EQ(read_all(backup), "old");
}

TEST_F(PlatformFile, MappedFileOpensANonAsciiName) {
    const std::filesystem::path path = folder / u8"\u30ED\u30E0.z64";
    write_all(path, "cartridge");
    platform::MappedFile mapped;
    ASSERT_TRUE(mapped.open(path));
    ASSERT_EQ(mapped.size(), 9);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(mapped.data()), 9), "cartridge");
}

TEST_F(PlatformFile, OpenLogFileCanBeMovedAsideAndReplacedByTheNextRun) {
    const std::filesystem::path log = folder / "brelk.log";
    const std::filesystem::path older = folder / "brelk.1.log";
    write_all(log, "left from before\n");
    std::FILE* first = platform::create_log_file(log);
    ASSERT_NE(first, nullptr);
    std::fputs("first run\n", first);
    std::fflush(first);
    EXPECT_EQ(read_all(log), "first run\n");

    // What a second run does while the first is still writing.
    std::error_code error;
    std::filesystem::rename(log, older, error);
    ASSERT_FALSE(error) << error.message();
    std::FILE* second = platform::create_log_file(log);
    ASSERT_NE(second, nullptr);
    std::fputs("second run\n", second);
    std::fputs("first run, later\n", first);
    std::fclose(first);
    std::fclose(second);
    EXPECT_EQ(read_all(older), "first run\nfirst run, later\n");
    EXPECT_EQ(read_all(log), "second run\n");
    EXPECT_EQ(platform::create_log_file(folder / "absent" / "brelk.log"), nullptr);
}

} // namespace
