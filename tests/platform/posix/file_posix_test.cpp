// What only POSIX file systems can hold: a pipe where a file is expected must not block a read.
#include "platform/file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace file_posix_test {
namespace {

// Opening a pipe that has no writer would normally wait for one, and /dev/zero never reaches an
// end, so both have to be refused by their type before any reading starts.
TEST(PlatformFilePosix, ReadOfAPipeOrDeviceReturnsAtOnceAsNoRegularFile) {
    std::string pattern = (std::filesystem::temp_directory_path() / "platform-fifo-XXXXXX").string();
    // mkdtemp writes the chosen name over the X characters, so it needs the string's own writable
    // buffer.
    const std::filesystem::path folder = ::mkdtemp(pattern.data());
    const std::filesystem::path fifo = folder / "settings.json";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::filesystem::path& path : {fifo, std::filesystem::path("/dev/zero")}) {
        std::string text;
        std::error_code error;
        EXPECT_FALSE(platform::read_regular_file(path, text, error)) << path;
        EXPECT_EQ(error, platform::make_error_code(platform::file_error::not_a_regular_file)) << path;
        EXPECT_EQ(platform::error_text(error), "not a regular file");
        // Opening a file goes through a separate entry point, which must refuse the same paths
        // with the same error.
        platform::ReadOnlyFile file;
        EXPECT_FALSE(file.open(path, error)) << path;
        EXPECT_EQ(error, platform::make_error_code(platform::file_error::not_a_regular_file)) << path;
    }
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace file_posix_test
