// ROM intake: byte orders, the identity digest, result codes, the stored copy and its checks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <span>

#include "fakes.hpp"
#include "platform/file_faults.hpp"
#include "zirera/game.hpp"
#include "zirera/rom.hpp"

namespace rom_test {
namespace fs = std::filesystem;
using zirera::RomValidationResult;

namespace {

// The stored copy takes its file name from this id: stored_path() adds ".z64" to it, which gives
// test.synthetic.z64.
constexpr const char* game_id = "test.synthetic";
constexpr const char* internal_name = "SYNTHETIC ROM";

// The image is reproducible: std::mt19937 yields the same sequence for the same seed on every
// standard library, so two calls with equal arguments give equal bytes. Size must be at least
// 0x34, because the name field is written at 0x20 to 0x33 without a bounds check.
std::vector<uint8_t> synthetic_image(const std::string& name, uint32_t seed, std::size_t size = 0x2000) {
    std::vector<uint8_t> image(size);
    std::mt19937 random(seed);
    for (auto& byte : image) byte = static_cast<uint8_t>(random());
    // These four bytes are the big-endian (z64) order. After to_v64 they read 37 80 40 12, and
    // after to_n64 they read 40 12 37 80, which is how the three forms differ from their first
    // byte on.
    const uint8_t magic[] = {0x80, 0x37, 0x12, 0x40};
    std::copy(std::begin(magic), std::end(magic), image.begin());
    std::string field = name;
    // resize both pads and cuts: the 13 characters of "SYNTHETIC ROM" gain seven spaces, and a
    // name over 20 characters would lose its end. The copy below therefore writes exactly 20
    // bytes.
    field.resize(20, ' ');
    std::copy(field.begin(), field.end(), image.begin() + 0x20);
    return image;
}

// Swaps the two bytes of each 16-bit unit in its own copy, so the caller's vector stays as it was.
// The bound i + 1 < size leaves a last odd byte in place and copes with an empty vector.
std::vector<uint8_t> to_v64(std::vector<uint8_t> bytes) {
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) std::swap(bytes[i], bytes[i + 1]);
    return bytes;
}

// Reverses each 32-bit unit by swapping its outer and its inner pair: 80 37 12 40 becomes 40 12 37
// 80. One to three bytes left over at the end stay unchanged.
std::vector<uint8_t> to_n64(std::vector<uint8_t> bytes) {
    for (std::size_t i = 0; i + 3 < bytes.size(); i += 4) {
        std::swap(bytes[i], bytes[i + 3]);
        std::swap(bytes[i + 1], bytes[i + 2]);
    }
    return bytes;
}

// Truncation matters because tests write different contents to the same path; a shorter image
// would otherwise keep the tail of the longer one. An empty vector leaves an empty file.
void write_bytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened gives an empty vector rather than an error, so a comparison with a
// non-empty expected image fails by itself when the stored copy is gone.
std::vector<uint8_t> read_bytes(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The digest as the xxHash command-line tool computes it for the file.
uint64_t xxhsum_h3(const fs::path& file) {
    fs::path output = file;
    output += ".xxh3";
    // The tool's output goes to a file beside the input, since std::system gives back a status and
    // no text. The single quotes keep folder names with spaces together in the shell.
    std::string command = std::string(XXHSUM_PROGRAM) + " -H3 '" + file.string() + "' > '" + output.string() + "'";
    if (std::system(command.c_str()) != 0) {
        // ADD_FAILURE is used because the ASSERT macros return without a value and so cannot stand
        // in a function that returns uint64_t.
        ADD_FAILURE() << "xxhsum failed: " << command;
        return 0;
    }
    std::string text = zirera_test::read_text_file(output.string());
    auto equals = text.find("= ");
    if (equals == std::string::npos) {
        ADD_FAILURE() << "unexpected xxhsum output: " << text;
        return 0;
    }
    // The digest follows "= " as 16 hexadecimal digits, which is 64 bits and fills the return
    // type; the newline after it is cut off by the length.
    return std::stoull(text.substr(equals + 2, 16), nullptr, 16);
}

// The temporary folder, the image and the registered game are made once for the suite and shared.
// Each test starts without a stored copy, but what the library remembers about the id carries over
// from test to test, so a test must not expect a fresh validity state.
class RomIntake : public ::testing::Test {
protected:
    // The expected digest comes from the external tool and not from the library, so a wrong digest
    // computation in the library shows up as a rejected image. The z64 file must be written before
    // the tool reads it, and the game registered before a test selects a ROM.
    static void SetUpTestSuite() {
        folder = zirera_test::make_temp_folder();
        zirera::set_app_folder_path(folder);
        image = synthetic_image(internal_name, 1);
        fs::path z64 = folder / "identity.z64";
        write_bytes(z64, image);
        zirera::GameEntry entry;
        entry.rom_hash = xxhsum_h3(z64);
        entry.internal_name = internal_name;
        entry.display_name = "Synthetic";
        entry.game_id = game_id;
        entry.rom_name_tolerant = true;
        zirera::register_game(entry);
    }
    static void TearDownTestSuite() {
        std::error_code ignored;
        // The error_code overload keeps a failed removal from throwing out of the teardown.
        fs::remove_all(folder, ignored);
    }
    void SetUp() override {
        zirera::set_app_folder_path(folder);
        // Removing a path that does not exist is no error, but a non-empty directory here would
        // throw; a test that puts a directory in this place has to clear it itself.
        fs::remove(stored_path());
    }
    static fs::path stored_path() { return folder / (std::string(game_id) + ".z64"); }
    static fs::path file_with(const std::string& name, const std::vector<uint8_t>& bytes) {
        write_bytes(folder / name, bytes);
        return folder / name;
    }

    // Inline statics need no separate definition. They are filled in SetUpTestSuite, so they can
    // be used inside test bodies but not in initializers that run before the suite starts.
    static inline fs::path folder;
    static inline std::vector<uint8_t> image;
};

TEST_F(RomIntake, AllThreeByteOrdersStoreTheSameImage) {
    const std::pair<const char*, std::vector<uint8_t>> forms[] = {
        {"rom.z64", image}, {"rom.v64", to_v64(image)}, {"rom.n64", to_n64(image)}};
    for (const auto& [name, bytes] : forms) {
        // Without this removal the second and third form could pass on the file the first one left
        // behind.
        fs::remove(stored_path());
        EXPECT_EQ(zirera::select_rom(file_with(name, bytes), game_id), RomValidationResult::Stored) << name;
        EXPECT_EQ(read_bytes(stored_path()), image) << name;
        // The += appends to the file name without a separator, giving test.synthetic.z64.temp. A
        // successful store must not leave that file.
        EXPECT_FALSE(fs::exists(fs::path(stored_path()) += ".temp")) << name;
    }
}

TEST_F(RomIntake, RejectedFilesGiveTheirResultAndKeepTheStoredRom) {
    ASSERT_EQ(zirera::select_rom(file_with("good.z64", image), game_id), RomValidationResult::Stored);
    // Same name field, other seed: the header matches the registered game and the contents do not,
    // which is what separates WrongVersion from WrongGame.
    std::vector<uint8_t> same_name = synthetic_image(internal_name, 2);
    std::vector<uint8_t> wrong_magic = image;
    wrong_magic[2] = 0x00;
    std::string text = "This is a plain text file, not a cartridge image.\n";
    // The optional tells "write nothing" apart from "write an empty file": empty.z64 is created
    // with zero bytes, while missing.z64 is not created at all. The two short files mark another
    // border: two bytes cannot hold the magic and give NotN64Rom, whereas the four magic bytes
    // alone pass that step and give WrongGame for want of a name.
    const struct {
        const char* name;
        std::optional<std::vector<uint8_t>> bytes;  // none: the path is used as it is
        const char* id;
        RomValidationResult expected;
    } cases[] = {
        {"missing.z64", std::nullopt, game_id, RomValidationResult::Unreadable},
        {"folder.z64", std::nullopt, game_id, RomValidationResult::Unreadable},
        {"huge.z64", std::nullopt, game_id, RomValidationResult::NotN64Rom},
        {"empty.z64", std::vector<uint8_t>{}, game_id, RomValidationResult::Unreadable},
        {"text.z64", std::vector<uint8_t>(text.begin(), text.end()), game_id, RomValidationResult::NotN64Rom},
        {"short.z64", std::vector<uint8_t>{0x80, 0x37}, game_id, RomValidationResult::NotN64Rom},
        {"bad_magic.z64", wrong_magic, game_id, RomValidationResult::NotN64Rom},
        {"other.z64", synthetic_image("ANOTHER GAME", 3), game_id, RomValidationResult::WrongGame},
        {"other.n64", to_n64(synthetic_image("ANOTHER GAME", 3)), game_id, RomValidationResult::WrongGame},
        {"magic_only.z64", std::vector<uint8_t>{0x80, 0x37, 0x12, 0x40}, game_id, RomValidationResult::WrongGame},
        {"revision.v64", to_v64(same_name), game_id, RomValidationResult::WrongVersion},
        {"lower_case.z64", synthetic_image("synthetic rom", 4), game_id, RomValidationResult::NameOnlyMatch},
        {"unregistered.z64", image, "test.unregistered", RomValidationResult::UnknownGame},
    };
    fs::create_directories(folder / "folder.z64");
    // Sparse: larger than any cartridge, without taking the disk space.
    fs::path huge = file_with("huge.z64", image);
    // The file keeps the valid header of the image and grows to 256 MiB, so NotN64Rom can come
    // from its size alone.
    fs::resize_file(huge, 0x10000000);
    for (const auto& c : cases) {
        fs::path path = c.bytes ? file_with(c.name, *c.bytes) : folder / c.name;
        EXPECT_EQ(zirera::select_rom(path, c.id), c.expected) << c.name;
        // Comparing after every case pins the failure to the file that damaged the stored copy.
        EXPECT_EQ(read_bytes(stored_path()), image) << c.name;
    }
    EXPECT_FALSE(fs::exists(folder / "test.unregistered.z64"));
}

// Both steps of the write can fail: the temporary file cannot be made, or it cannot be put in
// place of the stored ROM. Neither may be reported as success.
TEST_F(RomIntake, FailedWriteIsReportedAndLeavesTheOldStoredRom) {
    fs::path temp = fs::path(stored_path()) += ".temp";
    {
        write_bytes(stored_path(), {1, 2, 3, 4});
        // A directory at the temporary path makes creating the file there fail, while the old
        // four-byte copy stays readable.
        fs::create_directories(temp);
        EXPECT_EQ(zirera::select_rom(file_with("good.z64", image), game_id), RomValidationResult::WriteFailed);
        EXPECT_EQ(read_bytes(stored_path()), (std::vector<uint8_t>{1, 2, 3, 4}));
        fs::remove_all(temp);
    }
    {
        fs::remove(stored_path());
        // A file cannot replace a non-empty directory, so here the temporary file is written and
        // the second step fails; the check below then wants the temporary file gone too.
        fs::create_directories(stored_path() / "occupied");
        EXPECT_EQ(zirera::select_rom(file_with("good.z64", image), game_id), RomValidationResult::WriteFailed);
        EXPECT_FALSE(fs::exists(temp));
        // Needed for later tests, whose SetUp removes this path with fs::remove and would throw on
        // a directory with contents.
        fs::remove_all(stored_path());
    }
}

TEST_F(RomIntake, EditedStoredRomFailsItsCheckAndIsDeleted) {
    ASSERT_EQ(zirera::select_rom(file_with("good.z64", image), game_id), RomValidationResult::Stored);
    zirera::check_all_stored_roms();
    EXPECT_TRUE(zirera::is_rom_valid(game_id));
    const zirera::GameEntry* game = zirera::find_game(game_id);
    ASSERT_NE(game, nullptr);
    EXPECT_TRUE(zirera::check_stored_rom(*game));

    std::vector<uint8_t> edited = image;
    // Offset 0x1000 lies far behind the magic and the name field, so both still match and the
    // digest alone gives the edit away.
    edited[0x1000] ^= 0xFF;
    write_bytes(stored_path(), edited);
    EXPECT_FALSE(zirera::check_stored_rom(*game));
    EXPECT_FALSE(fs::exists(stored_path()));
    // Accepted once in this run, the id stays valid.
    EXPECT_TRUE(zirera::is_rom_valid(game_id));
    // Validity and loading are separate: the id is still valid, yet the copy was deleted above and
    // there is nothing to load.
    EXPECT_FALSE(zirera::load_stored_rom(game_id));
}

// Only a copy read whole whose digest differs is deleted; a failed read or a failed removal
// is reported and changes nothing.
TEST_F(RomIntake, StoredCopyIsKeptWhenItCannotBeReadAndAFailedRemovalIsReported) {
    namespace faults = platform::file_faults;
    ASSERT_EQ(zirera::select_rom(file_with("good.z64", image), game_id), RomValidationResult::Stored);
    const zirera::GameEntry* game = zirera::find_game(game_id);
    ASSERT_NE(game, nullptr);

    faults::arm({.call = faults::Call::Read, .occurrence = 1, .error = std::errc::io_error});
    testing::internal::CaptureStderr();
    EXPECT_FALSE(zirera::check_stored_rom(*game));
    std::string log = testing::internal::GetCapturedStderr();
    // Asked before disarming, this proves that the false result came from the injected read error
    // and not from an earlier way out.
    EXPECT_TRUE(faults::fired());
    faults::disarm();
    EXPECT_EQ(read_bytes(stored_path()), image);
    EXPECT_NE(log.find("could not be read (Input/output error); it is kept"), std::string::npos) << log;

    std::vector<uint8_t> edited = image;
    edited[0x1000] ^= 0xFF;
    write_bytes(stored_path(), edited);
    // The edited copy is read normally this time and found wrong; the injected error hits its
    // removal, so the file must still hold the edited bytes.
    faults::arm({.call = faults::Call::Remove, .occurrence = 1, .error = std::errc::read_only_file_system});
    testing::internal::CaptureStderr();
    EXPECT_FALSE(zirera::check_stored_rom(*game));
    log = testing::internal::GetCapturedStderr();
    faults::disarm();
    EXPECT_EQ(read_bytes(stored_path()), edited);
    EXPECT_NE(log.find("is not the game's image, but it could not be removed: Read-only file system"),
              std::string::npos)
        << log;
}

TEST_F(RomIntake, LoadedStoredRomBecomesTheRomBuffer) {
    // The input is in n64 order, so the comparison below also shows that the buffer holds the
    // converted z64 bytes.
    ASSERT_EQ(zirera::select_rom(file_with("good.n64", to_n64(image)), game_id), RomValidationResult::Stored);
    ASSERT_TRUE(zirera::load_stored_rom(game_id));
    std::span<const uint8_t> rom = zirera::get_rom();
    EXPECT_EQ(std::vector<uint8_t>(rom.begin(), rom.end()), image);
    EXPECT_FALSE(zirera::load_stored_rom("test.unregistered"));
}

TEST(GameTable, SecondRegistrationOfAnIdKeepsTheFirstEntry) {
    zirera::GameEntry first;
    first.game_id = "test.twice";
    first.display_name = "First";
    zirera::GameEntry second = first;
    second.display_name = "Second";
    EXPECT_TRUE(zirera::register_game(first));
    // A repeated id is not an error for the caller: the result is true although the entry is
    // dropped.
    EXPECT_TRUE(zirera::register_game(second));
    ASSERT_NE(zirera::find_game("test.twice"), nullptr);
    EXPECT_EQ(zirera::find_game("test.twice")->display_name, "First");
    EXPECT_EQ(zirera::find_game("test.never"), nullptr);
}

// The display name keeps its default. EXPECT_EXIT runs the call in a child process, so the table
// of the test process gains no entry.
TEST(GameTableDeathTest, EmptyDisplayNameEndsTheProgram) {
    zirera::GameEntry entry;
    entry.game_id = "test.nameless";
    EXPECT_EXIT(zirera::register_game(entry), ::testing::ExitedWithCode(1),
                "Game display name was not set.\nExiting with exit status '1'. Function register_game");
}

} // namespace
} // namespace rom_test
