/*
 * Checks how the data folder yields the application's paths, how UTF-8 becomes UTF-16, how the two
 * shader libraries are loaded and how a thread gets its name and priority. Tests that need files
 * work in a TemporaryFolder that removes itself, and diagnostics are read through gtest's stderr
 * capture, which is opened just before the call and closed before the text is compared. The large
 * conversion test sends its inputs to a Python script as hex lines and compares the answers in the
 * same order, so both sides have to agree on one line format. Names and priorities are set on
 * short-lived threads, which keeps them off the test runner's own thread.
 */
#include "common/platform_utilities.hpp"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <thread>

#include "platform/crash_handler.hpp"
#include "platform/executable_path.hpp"
#include "platform/system_info.hpp"
#include "platform/thread.hpp"
#include "test_files.hpp"

namespace platform_utilities_test {
namespace {

namespace fs = std::filesystem;
using Tessera::ApplicationPaths;

TEST(ApplicationPaths, DataFolderGivesTheFourFileAndFolderPaths) {
    ApplicationPaths paths;
    // On a fresh record an empty folder leaves the derived paths empty too. Joining the names
    // regardless would give relative paths such as "games", which point into the working
    // directory.
    paths.set(fs::path());
    EXPECT_TRUE(paths.isEmpty());
    for (const fs::path* derived : {&paths.gamesPath, &paths.userConfigPath, &paths.imguiPath, &paths.logPath}) {
        EXPECT_TRUE(derived->empty());
    }
    const fs::path folder = fs::path("data") / "tessera";
    paths.set(folder);
    EXPECT_FALSE(paths.isEmpty());
    EXPECT_EQ(paths.dataPath, folder);
    EXPECT_EQ(paths.gamesPath, folder / "games");
    EXPECT_EQ(paths.userConfigPath, folder / "tessera.json");
    EXPECT_EQ(paths.imguiPath, folder / "tessera-imgui.ini");
    EXPECT_EQ(paths.logPath, folder / "tessera.log");
    // An empty folder later keeps the paths derived before.
    paths.set(fs::path());
    // The record counts as empty again while its derived paths still hold values, so isEmpty says
    // nothing about whether those are filled.
    EXPECT_TRUE(paths.isEmpty());
    EXPECT_EQ(paths.userConfigPath, folder / "tessera.json");
}

TEST(ApplicationPaths, CreateDataFolderMakesMissingFoldersAndReportsWhatItCannotMake) {
    tessera_test::TemporaryFolder root;
    // This one file serves two failing cases, once as the folder itself and once as the parent of
    // the folder.
    tessera_test::writeText(root.path() / "file", "in the way");
    struct Case {
        const char* label;
        fs::path folder;
        bool result;
        bool exists;
    };
    const Case cases[] = {
        {"existing folder", root.path(), true, true},
        {"new nested folder", root.path() / "a" / "b" / "tessera", true, true},
        {"a file in the way", root.path() / "file", false, false},
        {"a file as a parent", root.path() / "file" / "tessera", false, false},
    };
    for (const Case& c : cases) {
        ApplicationPaths paths;
        paths.set(c.folder);
        testing::internal::CaptureStderr();
        const bool result = paths.createDataFolder();
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, c.result) << c.label;
        // is_directory is needed here rather than exists: in the "file in the way" case the path
        // does exist, but as a file.
        EXPECT_EQ(fs::is_directory(c.folder), c.exists) << c.label;
        if (c.result) {
            EXPECT_EQ(errors, "") << c.label;
        } else {
            // rfind with position 0 can only match at the start, so this is a prefix test: the
            // message has to be the first thing on stderr.
            EXPECT_EQ(errors.rfind("Unable to create the data folder", 0), 0u) << c.label << ": " << errors;
            EXPECT_NE(errors.find("going on without it"), std::string::npos) << c.label;
        }
    }
    // The existing folder gained nothing.
    size_t entries = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(root.path())) entries += entry.exists() ? 1 : 0;
    // The two entries are "file" and "a", the top of the nested folder. A third one would mean
    // that a failing case left something behind.
    EXPECT_EQ(entries, 2u);
    EXPECT_TRUE(fs::is_regular_file(root.path() / "file"));
}

TEST(ApplicationPaths, LocalAppDataPathEndsWithTheApplicationId) {
    const fs::path path = Tessera::localAppDataPath("tessera");
    ASSERT_FALSE(path.empty());
    EXPECT_TRUE(path.is_absolute()) << path;
    EXPECT_EQ(path.filename(), fs::path("tessera"));
}

// ---- UTF-8 to UTF-16 -----------------------------------------------------------------------------

std::string hexOf(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char byte : bytes) {
        hex.push_back(digits[byte >> 4]);
        hex.push_back(digits[byte & 15]);
    }
    return hex;
}

// "ok" and the units in hex, or "error": the reference script's form.
std::string convertedLine(const std::string& bytes) {
    try {
        const std::u16string units = Tessera::Utf8ToUtf16(bytes);
        std::ostringstream line;
        line << "ok";
        for (char16_t unit : units) {
            char word[8];
            // The space, four digits and the terminator take 6 of the 8 bytes. Zero padding keeps
            // the width fixed: "a" gives "ok 0061", an empty input just "ok", and a character
            // above U+FFFF two words, one for each surrogate.
            std::snprintf(word, sizeof word, " %04x", static_cast<unsigned>(unit));
            line << word;
        }
        return line.str();
    } catch (const win32::Utf8ConversionException&) {
        return "error";
    }
}

TEST(Utf8ToUtf16, AcceptsAndConvertsExactlyWhatPythonsStrictDecoderDoes) {
    if (platform::running_under_wine()) GTEST_SKIP() << "the Python reference runs in the Linux build";
    std::vector<std::string> inputs = {
        "", "a", "Tessera Buffer", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x8E\xAE", "\xEF\xBB\xBF",
        "\xC3\x28", "\x80", "\xC3", "\xC0\xAF", "\xC1\xBF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xED\xBF\xBF",
        "\xEE\x80\x80", "\xF4\x8F\xBF\xBF", "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xF8\x88\x80\x80\x80",
        "\xFE", "\xFF", "\xE2\x82", "a\xF0\x9F\x8E", std::string("\0", 1), "\xDF\xBF", "\xE0\xA0\x80",
        "\xEF\xBF\xBF", "\xF0\x90\x80\x80",
    };
    // Random sequences made mostly of plausible lead and continuation bytes.
    std::mt19937 random(64);
    const unsigned char pieces[] = {0x41, 0x7F, 0x80, 0xBF, 0xC2, 0xDF, 0xE0, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF};
    for (int i = 0; i < 3000; i++) {
        std::string bytes;
        const int length = 1 + static_cast<int>(random() % 8);
        for (int k = 0; k < length; k++) {
            // About a third of the bytes are arbitrary and the others come from the table. Purely
            // random bytes would seldom get past the first one or two, while these often fail late
            // in a sequence or form a valid one.
            bytes.push_back(static_cast<char>(random() % 3 == 0 ? random() % 256 : pieces[random() % sizeof pieces]));
        }
        inputs.push_back(bytes);
    }
    tessera_test::TemporaryFolder folder;
    std::string cases;
    // Hex keeps one case on one line even when the input itself holds a newline or a zero byte.
    for (const std::string& input : inputs) cases += hexOf(input) + "\n";
    tessera_test::writeText(folder.path() / "cases.txt", cases);
    ASSERT_TRUE(tessera_test::runReferenceScript("utf8_reference.py", tessera_test::quoted(folder.path() / "cases.txt") +
                                                                          " " + tessera_test::quoted(folder.path() / "out.txt")));
    std::istringstream expected(tessera_test::readText(folder.path() / "out.txt"));
    std::string line;
    for (const std::string& input : inputs) {
        // Stops at once if the script wrote fewer lines than there are inputs, since from there on
        // no answer belongs to its case.
        ASSERT_TRUE(std::getline(expected, line));
        EXPECT_EQ(convertedLine(input), line) << hexOf(input);
    }
}

TEST(Utf8ToUtf16, IllFormedInputRaisesTheNoTranslationError) {
    try {
        Tessera::Utf8ToUtf16("\xC3\x28");
        // Without this a conversion that returns normally would skip the catch block and its
        // checks, and the test would pass.
        FAIL() << "no exception";
    } catch (const win32::Utf8ConversionException& error) {
        EXPECT_STREQ(error.what(), "Invalid UTF-8 sequence found in input string.");
        EXPECT_EQ(error.errorCode(), 1113u);
    }
    EXPECT_EQ(Tessera::Utf8ToUtf16(""), u"");
}

// ---- dynamic libraries ---------------------------------------------------------------------------

class DynamicLibraries : public testing::Test {
protected:
    // A real library of this platform, built beside the test program.
    fs::path module() const { return platform::executable_folder() / TESSERA_TEST_MODULE_NAME; }
};

TEST_F(DynamicLibraries, FolderWithoutTheSecondLibraryNamesItsFullPath) {
    ASSERT_TRUE(fs::exists(module())) << module();
    tessera_test::TemporaryFolder folder;
    // With the first library in place the loader gets as far as the second, which fixes the order:
    // dxil.dll, then dxcompiler.dll. A copy of the test module is enough, because only the loading
    // is checked.
    fs::copy_file(module(), folder.path() / "dxil.dll");
    std::string failed;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(Tessera::DynamicLibraries::loadFrom(folder.path(), &failed));
    const std::string errors = testing::internal::GetCapturedStderr();
    // The caller gets the bare file name, while the line on stderr carries the full path and the
    // error code.
    EXPECT_EQ(failed, "dxcompiler.dll");
    const std::string expected = "LoadLibraryW with path " + (folder.path() / "dxcompiler.dll").string() + " failed with error code 0x";
    EXPECT_EQ(errors.rfind(expected, 0), 0u) << errors;
    EXPECT_EQ(errors.find("dxil.dll"), std::string::npos) << errors;
}

TEST_F(DynamicLibraries, BothLibrariesPresentLoad) {
    tessera_test::TemporaryFolder folder;
    fs::copy_file(module(), folder.path() / "dxil.dll");
    fs::copy_file(module(), folder.path() / "dxcompiler.dll");
    std::string failed;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(Tessera::DynamicLibraries::loadFrom(folder.path(), &failed));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // A successful load reports no name, so an empty string here goes together with the true
    // result.
    EXPECT_EQ(failed, "");
}

TEST_F(DynamicLibraries, ProgramFolderWithoutLibrariesStopsAtTheFirst) {
    std::string failed;
    testing::internal::CaptureStderr();
    // load looks beside the test program, where the module lies under its own name. The first
    // library is therefore missing and the second is not reported.
    EXPECT_FALSE(Tessera::DynamicLibraries::load(&failed));
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(failed, "dxil.dll");
    EXPECT_NE(errors.find((platform::executable_folder() / "dxil.dll").string()), std::string::npos) << errors;
}

// ---- threads -------------------------------------------------------------------------------------

TEST(Thread, NameIsKeptAsFarAsTheSystemAllows) {
    // The names have 14 and 16 characters. The first fits into Linux's 15 bytes, the second comes
    // back there as "Tessera Workloa".
    for (const std::string name : {"Tessera Buffer", "Tessera Workload"}) {
        std::string readBack;
        std::thread([&] {
            Tessera::Thread::setCurrentThreadName(name);
            // The name is read on the thread that set it, since the call answers for the current
            // thread. The join below makes readBack visible here.
            readBack = platform::current_thread_name();
        }).join();
        // Linux keeps 15 bytes, Windows the whole name.
        EXPECT_EQ(name.rfind(readBack, 0), 0u) << readBack;
        // The prefix check alone would accept an empty name. This lower bound asks for 14 and 15
        // characters.
        EXPECT_GE(readBack.size(), std::min<size_t>(name.size(), 15)) << readBack;
    }
}

TEST(Thread, PriorityIndexesSetTheirLevels) {
    using Priority = Tessera::Thread::Priority;
    // The values 7 and -1 stand for indexes outside the known levels: they succeed and give Normal
    // rather than an error.
    const std::pair<Priority, platform::ThreadPriority> cases[] = {
        {Priority::Idle, platform::ThreadPriority::Idle},
        {Priority::Normal, platform::ThreadPriority::Normal},
        {static_cast<Priority>(7), platform::ThreadPriority::Normal},
        {static_cast<Priority>(-1), platform::ThreadPriority::Normal},
        {Priority::Lowest, platform::ThreadPriority::Lowest},
    };
    for (const auto& [priority, level] : cases) {
        // Each on a fresh thread: lowering a thread's priority may be for good without privileges.
        bool set = false;
        // Starts at a level that none of the cases expects, so a value that was not read back
        // cannot pass by chance.
        platform::ThreadPriority readBack = platform::ThreadPriority::Highest;
        std::thread([&] {
            set = Tessera::Thread::setCurrentThreadPriority(priority);
            readBack = platform::current_thread_priority();
        }).join();
        EXPECT_TRUE(set) << static_cast<int>(priority);
        EXPECT_EQ(readBack, level) << static_cast<int>(priority);
    }
}

} // namespace
} // namespace platform_utilities_test
