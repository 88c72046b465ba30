// Save memory: buffer sizes, clipped transfers, the save writer's bursts, its drain at
// shut-down, the file-change handshake and the backup read.
#include <gtest/gtest.h>

#include <array>
#include <thread>

#include "platform/file_faults.hpp"
#include "platform/text.hpp"
#include "runtime_fakes.hpp"
#include "zirera/runtime_state.hpp"
#include "zirera/safe_file.hpp"
#include "zirera/save.hpp"

namespace save_test {
namespace {

using zirera_test::read_file;
using zirera_test::write_file;

// Gives every test its own scratch folder as the app folder and the two halves of a writer's life:
// start() sets the save type before init_saving, and shut_down() ends and joins the writer. The
// save library keeps its state in globals such as exited, so each test has to leave them as the
// next one expects.
class SaveMemory : public ::testing::Test {
protected:
    void SetUp() override {
        zirera::set_app_folder_path(folder.path());
        zirera_test::clear_message_box_texts();
    }
    void TearDown() override {
        // Runs after every test, so join_saving_thread must accept a writer that was never started
        // and one that was already joined. The writer ends first, so it cannot run on with the
        // faults disarmed or with its folder deleted by the fixture's destructor.
        shut_down();
        platform::file_faults::disarm();
    }

    void start(zirera::SaveType type) {
        zirera::set_save_type(type);
        zirera::init_saving(nullptr, "game");
    }
    // The writer leaves its loop when it sees exited, and joining waits for its last file write.
    // The flag is cleared afterwards because the next test's writer would otherwise find it
    // already set.
    void shut_down() {
        zirera::exited = true;
        zirera::join_saving_thread();
        zirera::exited = false;
    }
    std::filesystem::path save_file() const { return folder.path() / "saves" / "game.bin"; }

    zirera_test::ScratchFolder folder;
};

TEST_F(SaveMemory, SramAllowedOnlyForSramTypes) {
    const std::pair<zirera::SaveType, bool> cases[] = {
        {zirera::SaveType::None, false},  {zirera::SaveType::Eep4k, false},   {zirera::SaveType::Eep16k, false},
        {zirera::SaveType::Sram, true},   {zirera::SaveType::Flashram, false}, {zirera::SaveType::AllowAll, true},
    };
    for (auto [type, allowed] : cases) {
        zirera::set_save_type(type);
        EXPECT_EQ(zirera::sram_allowed(), allowed) << static_cast<int>(type);
    }
}

TEST_F(SaveMemory, TypeNoneNeverWritesAFile) {
    start(zirera::SaveType::None);
    const std::array<uint8_t, 4> data{1, 2, 3, 4};
    zirera::save_write(data.data(), 0, 4);
    // Gives a running writer time to act, so that the missing file is not just a file that has yet
    // to be written.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    shut_down();
    EXPECT_TRUE(std::filesystem::is_directory(folder.path() / "saves"));
    EXPECT_FALSE(std::filesystem::exists(save_file()));
    // The temporary file is checked as well, since a save that was begun but not finished could
    // leave only that one behind.
    EXPECT_FALSE(std::filesystem::exists(zirera::temp_path_of(save_file())));
}

// A transfer moves just the bytes that fit and leaves the rest of the destination alone. With 512
// bytes, offset 504 and count 16 move 512 - 504 = 8 bytes, and offset 512 moves none.
TEST_F(SaveMemory, TransfersAreClippedToTheBuffer) {
    start(zirera::SaveType::Eep4k);  // 512 bytes
    std::array<uint8_t, 16> source;
    source.fill(0xAB);
    struct Case {
        uint32_t offset;
        uint32_t count;
        std::size_t expected;  // bytes that may move
    };
    // Offset 0xFFFFFFF8 plus 16 wraps to 8 in 32 bits, so a bounds check on the plain sum would
    // take that transfer for a valid one.
    const Case cases[] = {
        {0, 16, 16}, {504, 16, 8}, {511, 16, 1}, {512, 16, 0}, {0xFFFFFFF8u, 16, 0}, {100, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        zirera::save_write(source.data(), c.offset, c.count);
        std::array<uint8_t, 16> destination;
        // 0x11 differs from the source's 0xAB, so a byte that save_read did not deliver can be
        // told from one that it did.
        destination.fill(0x11);
        zirera::save_read(destination.data(), c.offset, c.count);
        for (std::size_t i = 0; i < destination.size(); ++i) {
            EXPECT_EQ(destination[i], i < c.expected ? 0xAB : 0x11) << i;
        }
    }
}

// Many small writes may share one file write, but the last of them must still reach the file. Byte
// 199 holds 199 only if the final write of the loop was saved.
TEST_F(SaveMemory, BurstOfWritesGivesAtLeastTwoFileWrites) {
    start(zirera::SaveType::Eep16k);
    for (uint32_t i = 0; i < 200; ++i) {
        const uint8_t value = static_cast<uint8_t>(i);
        zirera::save_write(&value, i, 1);
    }
    shut_down();
    // The first file write made no backup (there was no file yet), so a backup shows a
    // second write.
    EXPECT_TRUE(std::filesystem::exists(zirera::backup_path_of(save_file())));
    const std::string contents = read_file(save_file());
    // The file holds the whole Eep16k buffer of 2048 bytes, although only the first 200 were
    // written.
    ASSERT_EQ(contents.size(), 2048u);
    EXPECT_EQ(static_cast<uint8_t>(contents[199]), 199);
}

TEST_F(SaveMemory, WriteReachesTheFileWhileRunning) {
    start(zirera::SaveType::Eep4k);
    const uint8_t value = 'W';
    zirera::save_write(&value, 3, 1);
    // Generous deadline: this checks that the writer writes on its own, not how fast.
    for (int i = 0; i < 500 && read_file(save_file()).size() != 512; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(read_file(save_file()).substr(3, 1), "W");
}

// Checks the drain: data written after the writer has left its loop but before the join must still
// be saved. The flag is set by hand because shut_down() leaves no gap between the flag and the
// join.
TEST_F(SaveMemory, WritesBeforeShutDownReachTheFile) {
    start(zirera::SaveType::Eep4k);
    zirera::exited = true;
    // Give the writer time to see the flag and leave its loop before the last write.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::array<uint8_t, 3> data{7, 8, 9};
    zirera::save_write(data.data(), 10, 3);
    zirera::join_saving_thread();
    zirera::exited = false;
    const std::string contents = read_file(save_file());
    ASSERT_EQ(contents.size(), 512u);
    EXPECT_EQ(contents.substr(10, 3), "\x07\x08\x09");
}

// Follows the handshake in order: the pending bytes go to the old file, then the buffer is filled
// from the new one. The old file is read straight after change_save_file with no wait, so that
// call may return only once the old data is written.
TEST_F(SaveMemory, ChangeSaveFileWritesOldFileThenReadsNewOne) {
    write_file(folder.path() / "saves" / "profile" / "other.bin", std::string(512, 'B'));
    start(zirera::SaveType::Eep4k);
    const std::array<uint8_t, 4> data{'A', 'A', 'A', 'A'};
    zirera::save_write(data.data(), 0, 4);
    zirera::change_save_file("profile", "other");

    EXPECT_EQ(read_file(save_file()).substr(0, 4), "AAAA");
    std::array<uint8_t, 4> read_back{};
    zirera::save_read(read_back.data(), 0, 4);
    // All four bytes must be B; an A here would mean that the old game's buffer had survived the
    // change and could be saved into the new file.
    EXPECT_EQ(read_back, (std::array<uint8_t, 4>{'B', 'B', 'B', 'B'}));
    EXPECT_EQ(zirera::get_save_file_path(), folder.path() / "saves" / "profile" / "other.bin");
    EXPECT_EQ(zirera::get_save_folder_path(), folder.path() / "saves" / "profile");
}

// No writer thread is left to answer the handshake, so change_save_file must get the old buffer
// written without one instead of waiting forever. An empty subfolder puts the new file directly in
// the saves folder.
TEST_F(SaveMemory, ChangeSaveFileAfterWriterEndedStillWritesOldFile) {
    start(zirera::SaveType::Eep4k);
    shut_down();
    const uint8_t value = 'Z';
    zirera::save_write(&value, 0, 1);
    zirera::change_save_file("", "next");
    EXPECT_EQ(read_file(save_file()).substr(0, 1), "Z");
    EXPECT_EQ(zirera::get_save_file_path(), folder.path() / "saves" / "next.bin");
}

TEST_F(SaveMemory, MissingFileIsReadFromBackup) {
    write_file(zirera::backup_path_of(save_file()), "saved");  // shorter than the buffer
    start(zirera::SaveType::Eep4k);
    std::array<uint8_t, 8> read_back;
    // The 0xFF filling shows that the three zeros after the five backup bytes really come from the
    // save buffer.
    read_back.fill(0xFF);
    zirera::save_read(read_back.data(), 0, 8);
    EXPECT_EQ(read_back, (std::array<uint8_t, 8>{'s', 'a', 'v', 'e', 'd', 0, 0, 0}));
}

TEST_F(SaveMemory, SaveFileThatIsAFolderIsReadFromItsBackup) {
    // Creating a folder below the save file's path turns game.bin itself into a folder, which
    // exists but cannot be read as a file.
    std::filesystem::create_directories(save_file() / "inside");
    write_file(zirera::backup_path_of(save_file()), "saved");
    // The capture surrounds start() because the save file is read, and the failure logged, before
    // init_saving returns.
    testing::internal::CaptureStderr();
    start(zirera::SaveType::Eep4k);
    const std::string log = testing::internal::GetCapturedStderr();
    std::array<uint8_t, 6> read_back;
    zirera::save_read(read_back.data(), 0, 6);
    EXPECT_EQ(read_back, (std::array<uint8_t, 6>{'s', 'a', 'v', 'e', 'd', 0}));
    EXPECT_NE(log.find("Could not read " + platform::printable_path(save_file()) + " (Is a directory)"),
              std::string::npos)
        << log;
}

TEST_F(SaveMemory, SaveFolderThatCannotBeMadeIsReportedAndTheGameStartsEmpty) {
    // A plain file named saves blocks the folder. Starting must still succeed with a zeroed
    // buffer, and the later write must end in a message box without touching the blocking file.
    write_file(folder.path() / "saves", "a file where the folder belongs");
    testing::internal::CaptureStderr();
    start(zirera::SaveType::Eep4k);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Could not create the save folder " + platform::printable_path(folder.path() / "saves")),
              std::string::npos)
        << log;
    std::array<uint8_t, 4> read_back;
    read_back.fill(0xFF);
    zirera::save_read(read_back.data(), 0, 4);
    EXPECT_EQ(read_back, (std::array<uint8_t, 4>{}));
    const uint8_t value = 'N';
    zirera::save_write(&value, 0, 1);
    shut_down();
    EXPECT_FALSE(zirera_test::message_box_texts().empty());
    EXPECT_EQ(read_file(folder.path() / "saves"), "a file where the folder belongs");
}

TEST_F(SaveMemory, FailedFileWriteIsShownAndKeepsOldFile) {
    write_file(save_file(), std::string(512, 'O'));
    // The faults are armed only after start(), so the old file is loaded normally and just the
    // later save fails.
    start(zirera::SaveType::Eep4k);
    // Every file call of the save fails from its first one on.
    platform::file_faults::arm({.call = platform::file_faults::Call::Create, .occurrence = 1, .halt = true});
    const uint8_t value = 'N';
    zirera::save_write(&value, 0, 1);
    // Joining the writer makes sure that the failed attempt is over before the file and the
    // message texts are looked at.
    shut_down();
    EXPECT_EQ(read_file(save_file()), std::string(512, 'O'));
    const auto texts = zirera_test::message_box_texts();
    ASSERT_FALSE(texts.empty());
    // rfind with position 0 matches only at the start of the text, so further detail may follow
    // this sentence.
    EXPECT_EQ(texts.front().rfind("Failed to write to the save file.", 0), 0u);
}

} // namespace
} // namespace save_test
