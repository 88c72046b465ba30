// Data folders a user (or something else) can break: each hostile shape gives a message naming
// the file, and no crash, no hang, no write outside the folder, no loss of the good file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <regex>

#include "brelk/shell.hpp"
#include "platform/text.hpp"
#include "test_support.hpp"
#include "zirera/game.hpp"
#include "zirera/rom.hpp"
#include "zirera/runtime_state.hpp"

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace {

namespace fs = std::filesystem;

// Plants broken or hostile files in a data folder, runs the program or the ROM intake on them, and
// checks both the message and what is left on disk. The table test gives each shape its own pair
// of folders, one for the data and one beside it that must stay untouched, and the program runs
// between a case's prepare and check steps. The RomIntakeMessages tests stay in this process: they
// set the app folder and register a small image as the accepted game before calling the intake,
// and that state is shared by the whole process.
std::string nested_arrays_in_an_object(std::size_t depth) {
    return "{\"pak_port_1\": " + std::string(depth, '[') + std::string(depth, ']') + "}";
}

// prepare builds the hostile shape before the program starts, and check looks at the disk after it
// has ended. Both get the same two folders.
struct HostileCase {
    const char* name;
    std::function<void(const fs::path& data, const fs::path& outside)> prepare;
    std::vector<std::string> messages;  // each must appear in standard error ("DATA" is the data folder)
    std::function<void(const fs::path& data, const fs::path& outside)> check;
};

std::string replace_data(std::string text, const fs::path& data) {
    // The log prints paths in this form, so the expected text has to use it too.
    const std::string folder = platform::printable_path(data);
    // The search resumes behind the inserted folder. Starting again at the same place would loop
    // forever if the folder's own path contained "DATA".
    for (std::size_t at = text.find("DATA"); at != std::string::npos; at = text.find("DATA", at + folder.size())) {
        text.replace(at, 4, folder);
    }
    return text;
}

TEST(HostileDataFolder, EveryShapeIsNamedInTheLogAndNothingGoodIsLostOrWrittenOutside) {
    const std::string good_graphics = R"({"resolution": "Auto"})";
    const HostileCase cases[] = {
        {"settings nested far too deep",
         [](const fs::path& data, const fs::path&) {
             // 100000 levels are far beyond the limit of 64 in the expected message. A parser that
             // recursed without a limit could exhaust the stack here.
             brelk_test::write_file(data / "general.json", nested_arrays_in_an_object(100000));
         },
         {"DATA/general.json could not be read (nested deeper than 64 levels); the defaults take its place. The "
          "unreadable file is kept as DATA/general.json.unreadable."},
         [](const fs::path& data, const fs::path&) {
             // The unreadable file must survive byte for byte under its new name, while a fresh
             // file with the defaults takes the old one.
             EXPECT_EQ(brelk_test::read_file(data / "general.json.unreadable"), nested_arrays_in_an_object(100000));
             EXPECT_NE(brelk_test::read_file(data / "general.json").find("\"pak_port_1\": true"), std::string::npos);
         }},
        {"settings file that is a folder",
         [](const fs::path& data, const fs::path&) { fs::create_directories(data / "sound.json" / "inside"); },
         {"DATA/sound.json could not be read (Is a directory); the defaults take its place. The unreadable file is "
          "kept as DATA/sound.json.unreadable."},
         [](const fs::path& data, const fs::path&) {
             // The inner folder shows that the whole tree was moved aside and not emptied or
             // deleted.
             EXPECT_TRUE(fs::is_directory(data / "sound.json.unreadable" / "inside"));
             EXPECT_TRUE(fs::is_regular_file(data / "sound.json"));
         }},
        {"settings file that is a pipe",
         [](const fs::path& data, const fs::path&) { ASSERT_EQ(::mkfifo((data / "window.json").c_str(), 0600), 0); },
         {"DATA/window.json could not be read (not a regular file); the defaults take its place."},
         [](const fs::path& data, const fs::path&) {
             // Opening a pipe for reading normally blocks until a writer appears, so the program
             // has to look at the file type first. The pipe itself is kept, like other unreadable
             // settings.
             EXPECT_EQ(fs::status(data / "window.json.unreadable").type(), fs::file_type::fifo);
             EXPECT_TRUE(fs::is_regular_file(data / "window.json"));
         }},
        {"garbage settings next to a good backup",
         [&](const fs::path& data, const fs::path&) {
             // The expected messages for this case come in two parts, because the parser's own
             // error text stands between them and is not fixed here.
             brelk_test::write_file(data / "graphics.json", "{ this is not json");
             brelk_test::write_file(data / "graphics.json.bak", good_graphics);
         },
         {"DATA/graphics.json could not be read (", "its backup DATA/graphics.json.bak takes its place. The unreadable "
                                                    "file is kept as DATA/graphics.json.unreadable."},
         [](const fs::path& data, const fs::path&) {
             EXPECT_EQ(brelk_test::read_file(data / "graphics.json.unreadable"), "{ this is not json");
             EXPECT_NE(brelk_test::read_file(data / "graphics.json").find("\"resolution\": \"Auto\""), std::string::npos);
             // Recovery must not use up the backup: the good settings have to be in both files
             // afterwards.
             EXPECT_NE(brelk_test::read_file(data / "graphics.json.bak").find("\"resolution\": \"Auto\""),
                       std::string::npos);
         }},
        {"backup and temporary files planted as links to files outside",
         [](const fs::path& data, const fs::path& outside) {
             // These settings are valid, so the run has something to back up, and the check can
             // tell the new backup from the "precious" text by this value.
             brelk_test::write_file(data / "general.json", R"({"pause_when_unfocused": true})");
             for (const char* name : {"general.json.bak", "sound.json.temp", "graphics.json.bak.temp"}) {
                 brelk_test::write_file(outside / name, "precious");
                 // Opening one of these names for writing in the ordinary way would follow the
                 // link and overwrite the file outside.
                 fs::create_symlink(outside / name, data / name);
             }
         },
         {},
         [](const fs::path& data, const fs::path& outside) {
             for (const char* name : {"general.json.bak", "sound.json.temp", "graphics.json.bak.temp"}) {
                 EXPECT_EQ(brelk_test::read_file(outside / name), "precious") << name;
             }
             // The link must have been replaced by a real file. Had the backup been written
             // through it, the name would still be a link.
             EXPECT_FALSE(fs::is_symlink(data / "general.json.bak"));
             EXPECT_NE(brelk_test::read_file(data / "general.json.bak").find("\"pause_when_unfocused\": true"),
                       std::string::npos);
             // symlink_status looks at the link itself, so even a link whose target is gone would
             // count as left behind.
             EXPECT_FALSE(fs::exists(fs::symlink_status(data / "sound.json.temp")));
         }},
        {"stored ROM larger than any cartridge",
         [](const fs::path& data, const fs::path&) {
             brelk_test::write_file(data / "brelk.us.z64", "");
             // 0x10000000 bytes are 256 MiB. Growing an empty file gives it that size without
             // writing the contents.
             fs::resize_file(data / "brelk.us.z64", 0x10000000);
         },
         {"The stored ROM DATA/brelk.us.z64 could not be read (File too large); it is kept"},
         [](const fs::path& data, const fs::path&) { EXPECT_EQ(fs::file_size(data / "brelk.us.z64"), 0x10000000u); }},
        {"stored ROM that is a folder with files in it",
         [](const fs::path& data, const fs::path&) {
             fs::create_directories(data / "brelk.us.z64");
             // A file inside makes a plain remove of the folder fail, so only a recursive delete
             // could lose it, and the check would notice.
             brelk_test::write_file(data / "brelk.us.z64" / "keep", "x");
         },
         {"The stored ROM DATA/brelk.us.z64 could not be read (Is a directory); it is kept"},
         [](const fs::path& data, const fs::path&) { EXPECT_TRUE(fs::exists(data / "brelk.us.z64" / "keep")); }},
    };
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case keeps files set aside by one case from affecting the next.
        const fs::path folder = brelk_test::make_temp_folder();
        const fs::path data = folder / "data";
        const fs::path outside = folder / "outside";
        fs::create_directories(data);
        fs::create_directories(outside);
        c.prepare(data, outside);
        // Smoke mode: settings and the stored ROM are read, then the run ends for want of a ROM.
        const brelk_test::RunResult result = brelk_test::run_program(folder, "--data-dir data --frames 5");
        EXPECT_EQ(result.status, 1) << result.err;
        EXPECT_NE(result.err.find("No ROM stored yet"), std::string::npos) << result.err;
        // A case without messages, such as the planted links, is judged by the common checks and
        // its own check alone.
        for (const std::string& message : c.messages) {
            EXPECT_NE(result.err.find(replace_data(message, data)), std::string::npos) << message << "\n" << result.err;
        }
        c.check(data, outside);
        // No temporary file may remain after any of the cases, whether the program made it or the
        // case planted it as a link.
        for (const char* name : {"general.json", "graphics.json", "sound.json", "window.json"}) {
            EXPECT_FALSE(fs::exists(fs::symlink_status(data / (std::string(name) + ".temp")))) << name;
            EXPECT_FALSE(fs::exists(fs::symlink_status(data / (std::string(name) + ".bak.temp")))) << name;
        }
        fs::remove_all(folder);
    }
}

// Root may write into any folder, so the case needs an ordinary user.
TEST(HostileDataFolder, ReadOnlyFolderWithAStaleStoredRomEndsWithTheMessage) {
    const fs::path folder = brelk_test::make_temp_folder();
    const fs::path data = folder / "data";
    fs::create_directories(data);
    // This run happens while the folder is still writable, and its result is ignored. What it
    // leaves behind is already in place when the folder becomes read-only.
    brelk_test::run_program(folder, "--data-dir data --frames 5");
    brelk_test::write_file(data / "brelk.us.z64", "an old copy that is not the game");
    // Execute permission stays so that files inside can still be reached; without write
    // permission, entries can be neither created nor removed.
    fs::permissions(data, fs::perms::owner_read | fs::perms::owner_exec);
    if (::access(data.c_str(), W_OK) == 0) {
        // The permissions are restored before skipping too, or an ordinary user could not clear
        // the folder away.
        fs::permissions(data, fs::perms::owner_all);
        GTEST_SKIP() << "this user can write into a read-only folder";
    }
    const brelk_test::RunResult result = brelk_test::run_program(folder, "--data-dir data --frames 5");
    // Restored before the checks, so a failing expectation does not leave a locked folder behind.
    fs::permissions(data, fs::perms::owner_all);
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_NE(result.err.find("No ROM stored yet"), std::string::npos) << result.err;
    // Removing a file needs write permission on its folder, not on the file, so the stale copy
    // stays and the log must say why. The run still goes on to its usual end.
    EXPECT_NE(result.err.find("is not the game's image, but it could not be removed: Permission denied"),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("Could not save " + platform::printable_path(data / "general.json")), std::string::npos)
        << result.err;
}

TEST(HostileDataFolder, ModsListThatIsAPipeDoesNotHoldTheStart) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs a display (tools/run-tests.sh provides one)";
    const fs::path folder = brelk_test::make_temp_folder();
    fs::create_directories(folder / "data");
    // With no writer on this pipe, a plain blocking open for reading would stop the start for
    // good.
    ASSERT_EQ(::mkfifo((folder / "data" / "mods.json").c_str(), 0600), 0);
    {
        // The start goes on past the mods to the renderer, whose screen updates the statistics
        // line counts.
        brelk_test::BackgroundRun run(folder, "--data-dir data", "PATH=/nonexistent");
        ASSERT_TRUE(run.started());
        // The pattern asks for a count that starts with 1 to 9, so a statistics line with
        // screens=0 does not end the wait.
        EXPECT_TRUE(run.wait_until([&] { return std::regex_search(run.err(), std::regex("screens=[1-9]")); }, 90))
            << run.err();
        EXPECT_EQ(run.stop(), 0) << run.err();
        EXPECT_NE(run.err().find(platform::printable_path(folder / "data" / "mods.json") +
                                 " could not be read (not a regular file); the mods' defaults take its place."),
                  std::string::npos)
            << run.err();
    }
    // This comes after the inner block, so the background run object is gone before its folder is
    // deleted.
    fs::remove_all(folder);
}

TEST(HostileDataFolder, RomNameWithANewlineCannotForgeALogLine) {
    const fs::path folder = brelk_test::make_temp_folder();
    // The file name holds a real newline followed by text that looks like a log line of its own.
    brelk_test::write_file(folder / "bad\n[brelk] ROM accepted", "not a rom");
    const brelk_test::RunResult result =
        brelk_test::run_program(folder, "--data-dir data --frames 5 'bad\n[brelk] ROM accepted'");
    EXPECT_EQ(result.status, 1);
    // The doubled backslash stands for a backslash and the letter n in the log: the newline has to
    // be printed as two characters, which keeps the whole name on one line.
    EXPECT_NE(result.err.find("[brelk] ROM rejected: bad\\n[brelk] ROM accepted: That file is not an N64 ROM."),
              std::string::npos)
        << result.err;
    // Only a raw newline before the prefix would start a forged line; the escaped form above does
    // not match this search.
    EXPECT_EQ(result.err.find("\n[brelk] ROM accepted"), std::string::npos) << result.err;
}

// The game's entry with the digest of a small image, so that the intake accepts it here.
std::vector<uint8_t> register_test_image() {
    std::vector<uint8_t> image(0x1000, 0x11);
    const uint8_t magic[] = {0x80, 0x37, 0x12, 0x40};
    std::copy(std::begin(magic), std::end(magic), image.begin());
    zirera::GameEntry entry = brelk::make_game_entry();
    // Hashed after the first four bytes are in place. The digest covers the whole image, so
    // hashing the plain 0x11 fill would register a value that the returned image does not have.
    entry.rom_hash = XXH3_64bits(image.data(), image.size());
    zirera::register_game(entry);
    return image;
}

// A build made without the accepted digest (0, the default) takes no dump at all: its rejection
// says so and how to make a build that takes the user's, instead of naming a placeholder digest.
// A build without the supported image's SHA-1 names none.
TEST(RomIntakeMessages, WrongRomTextFollowsWhatTheBuildKnowsOfTheSupportedRom) {
    const std::string sha1 = "0123456789abcdef0123456789abcdef01234567";
    const std::string placeholder(40, '0');
    // The digest decides which text is given. With digest 0 the SHA-1 is left out even when it is
    // known, and with 0x1234 it is named only if the build has one.
    const struct {
        uint64_t digest;
        std::string sha1;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    } cases[] = {
        {0, placeholder,
         {"This build accepts no ROM", "-DBRELK_ROM_XXH3=0x", "XXH3 digest of your ROM in .z64 byte order",
          "\"xxhsum -H3 rom.z64\""},
         {"sha1", "not the right game"}},
        {0, sha1, {"This build accepts no ROM"}, {"sha1"}},
        {0x1234, placeholder, {"That is not the right game or version.", "(.z64, .v64 or .n64)."}, {"sha1", "BRELK_ROM_XXH3"}},
        {0x1234, sha1, {"That is not the right game or version.\n\n", "(sha1 " + sha1 + "; .z64, .v64 or .n64)."}, {}},
    };
    for (const auto& c : cases) {
        const std::string text = brelk::wrong_rom_text(c.digest, c.sha1);
        // The whole text is the trace, so a failed part is shown together with the message it was
        // searched in.
        SCOPED_TRACE(text);
        for (const std::string& part : c.present) EXPECT_NE(text.find(part), std::string::npos) << part;
        for (const std::string& part : c.absent) EXPECT_EQ(text.find(part), std::string::npos) << part;
    }
}

// The intake judges a wrong ROM by the digest the game registered with the runtime.
TEST(RomIntakeMessages, WrongRomOfARegisteredDigestIsTheWrongGame) {
    const fs::path folder = brelk_test::make_temp_folder();
    // The intake is given only the ROM's path, so the data folder and the accepted digest have to
    // be set in the runtime first.
    zirera::set_app_folder_path(folder);
    register_test_image();
    // Same size and same first four bytes as the registered image, with only the fill changed to
    // 0x22. The digest is therefore what sets it apart, and the message must be the one for a
    // wrong game and not the one for a file that is no ROM.
    std::vector<uint8_t> other(0x1000, 0x22);
    const uint8_t magic[] = {0x80, 0x37, 0x12, 0x40};
    std::copy(std::begin(magic), std::end(magic), other.begin());
    brelk_test::write_file(folder / "other.z64", std::string(other.begin(), other.end()));
    // Capturing keeps the expected rejection out of the test output; the captured text is not
    // examined here.
    testing::internal::CaptureStderr();
    const std::string message = brelk::select_rom_file(folder / "other.z64");
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(message.rfind("That is not the right game or version.", 0), 0u) << message;
    EXPECT_EQ(message.find("accepts no ROM"), std::string::npos) << message;
}

TEST(RomIntakeMessages, StoredCopyThatCannotBeWrittenNamesTheFolder) {
    const fs::path folder = brelk_test::make_temp_folder();
    zirera::set_app_folder_path(folder);
    const std::vector<uint8_t> image = register_test_image();
    // This file is exactly the registered image, so it passes the digest check and the failure can
    // only come from storing it.
    brelk_test::write_file(folder / "good.z64", std::string(image.begin(), image.end()));
    // The stored copy's place is taken by a folder with something in it.
    fs::create_directories(folder / (brelk::game_id + ".z64") / "occupied");
    testing::internal::CaptureStderr();
    const std::string message = brelk::select_rom_file(folder / "good.z64");
    const std::string log = testing::internal::GetCapturedStderr();
    // The message has to name the folder, since that is where the user must act; the ROM itself is
    // the right one.
    EXPECT_NE(message.find("could not be stored in the data folder " + platform::printable_path(folder)),
              std::string::npos)
        << message;
    // A failure to store must not be reported as a failure to validate, which would send the user
    // looking for another ROM.
    EXPECT_EQ(message.find("could not be validated"), std::string::npos) << message;
    EXPECT_NE(log.find("[brelk] ROM rejected: " + platform::printable_path(folder / "good.z64") +
                       ": That is the right ROM, but it could not be stored"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Could not save " + platform::printable_path(folder / (brelk::game_id + ".z64"))),
              std::string::npos)
        << log;
    // The temporary file must be gone as well when the final name could not be taken.
    EXPECT_FALSE(fs::exists(folder / (brelk::game_id + ".z64.temp")));
}

} // namespace
