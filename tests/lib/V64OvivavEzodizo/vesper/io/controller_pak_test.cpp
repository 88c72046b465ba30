// Controller Pak notes kept in a temporary save folder, driven through the replacements as the
// game calls them.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "guest_fixture.hpp"
#include "vesper/controller.hpp"
#include "vesper/controller_pak.hpp"
#include "vesper/replacements.hpp"
#include "zirera/save.hpp"
#include "zirera/zirera.hpp"

namespace vesper::test::controller_pak_test {
namespace {

namespace fs = std::filesystem;

// Drives the Controller Pak calls through guest registers, stack and memory, then checks the
// result code, the guest memory and the files on disk. The fixture gives each test its own
// temporary save folder and a fake device callback that answers from device_info, so a test can
// change what a port reports. Its helpers load the arguments for one call each and use fixed guest
// addresses for names, outputs and the data buffer. Most tests first run init on a port, which
// fills the guest record and creates the port's folder and directory file that the later calls
// work on.
std::array<uint64_t, 4> device_info{};
uint64_t fake_device_info(int port) { return device_info[port]; }

// The low 32 bits describe the device in the port and the high 32 bits what is plugged into it;
// the first init test varies the two halves separately.
constexpr uint64_t controller_with_pak = 1 | (uint64_t{2} << 32);
constexpr uint32_t queue = 0x80005000;
constexpr uint32_t game_name_address = 0x80030000;
constexpr uint32_t ext_name_address = 0x80030020;
constexpr uint32_t file_no_address = 0x80030040;
constexpr uint32_t state_address = 0x80030080;
constexpr uint32_t free_address = 0x800300C0;
constexpr uint32_t buffer_address = 0x80031000;
constexpr uint16_t company = 0x3459;
constexpr uint32_t game = 0x4E424B45;
// The explicit length keeps the zero bytes after the text. Without it the string would end at the
// first zero, and comparisons over the full 16 or 4 bytes would fail.
const std::string game_name("BRELK SAVE\0\0\0\0\0\0", 16);
const std::string ext_name("A\0\0\0", 4);

// Records lie 0x100 bytes apart, so port 3 uses 0x80020300, well below the names at 0x80030000.
uint32_t pak_record(int channel) { return 0x80020000 + 0x100 * channel; }

// A file that cannot be opened gives an empty string, so a missing file fails a comparison with
// expected contents and does not throw.
std::string file_contents(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

class ControllerPak : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device random;
        // The random number keeps test processes that run at the same time out of each other's
        // folders.
        app_folder = fs::temp_directory_path() / ("vesper_pak_" + std::to_string(random()));
        fs::create_directories(app_folder);
        // The pak folders live in the runtime's save folder, <app folder>/saves.
        zirera::set_app_folder_path(app_folder);
        zirera::change_save_file({}, "pak_test");
        // A failed assertion here skips the test body, so no test writes pak files outside the
        // folder that TearDown removes.
        ASSERT_EQ(zirera::get_save_folder_path(), app_folder / "saves");
        // Ports 0 and 1 carry a pak; ports 2 and 3 report nothing until a test changes their
        // entry.
        device_info = {controller_with_pak, controller_with_pak, 0, 0};
        input::set_callbacks({nullptr, nullptr, nullptr, fake_device_info});
        guest.write_bytes(game_name_address, game_name);
        guest.write_bytes(ext_name_address, ext_name);
    }
    void TearDown() override {
        std::error_code error;
        // The error_code form reports failure without throwing, so the callbacks are still cleared
        // when a file cannot be removed.
        fs::remove_all(app_folder, error);
        input::set_callbacks({});
    }

    int32_t init(int channel) {
        guest.set_args({queue, pak_record(channel), static_cast<uint32_t>(channel)});
        os_pfs_init(guest.rdram(), &guest.ctx);
        return guest.result();
    }
    int32_t allocate(int channel, int32_t size, uint16_t company_code = company, uint32_t game_code = game) {
        guest.set_args({pak_record(channel), company_code, game_code, game_name_address});
        // The first four arguments travel in registers and the rest on the guest stack, in this
        // order. The number of the new note comes back through file_no_address, not in the result.
        guest.set_stack_args({ext_name_address, static_cast<uint32_t>(size), file_no_address});
        os_pfs_allocate_file(guest.rdram(), &guest.ctx);
        return guest.result();
    }
    int32_t find(int channel) {
        guest.set_args({pak_record(channel), company, game, game_name_address});
        guest.set_stack_args({ext_name_address, file_no_address});
        os_pfs_find_file(guest.rdram(), &guest.ctx);
        return guest.result();
    }
    int32_t remove(int channel) {
        guest.set_args({pak_record(channel), company, game, game_name_address});
        guest.set_stack_args({ext_name_address});
        os_pfs_delete_file(guest.rdram(), &guest.ctx);
        return guest.result();
    }
    int32_t read_write(int channel, int32_t file_no, uint32_t flag, int32_t offset, int32_t count,
                       uint32_t buffer = buffer_address) {
        guest.set_args({pak_record(channel), static_cast<uint32_t>(file_no), flag, static_cast<uint32_t>(offset)});
        guest.set_stack_args({static_cast<uint32_t>(count), buffer});
        os_pfs_read_write_file(guest.rdram(), &guest.ctx);
        return guest.result();
    }
    int32_t file_state(int channel, int32_t file_no) {
        guest.set_args({pak_record(channel), static_cast<uint32_t>(file_no), state_address});
        os_pfs_file_state(guest.rdram(), &guest.ctx);
        return guest.result();
    }
    int32_t free_bytes(int channel) {
        guest.set_args({pak_record(channel), free_address});
        os_pfs_free_blocks(guest.rdram(), &guest.ctx);
        EXPECT_EQ(guest.result(), 0);
        return read_s32(guest.rdram(), free_address);
    }
    int32_t file_number() { return read_s32(guest.rdram(), file_no_address); }
    ControllerPakFileEntry entry(int channel, int index) {
        ControllerPakFileEntry result;
        pfs_read_header_entry(channel, index, result);
        return result;
    }
    // Folder names count ports from 1, so channel 0 maps to controllerpak_port1.
    fs::path folder(int channel) { return app_folder / "saves" / ("controllerpak_port" + std::to_string(channel + 1)); }

    GuestMachine guest;
    fs::path app_folder;
};

TEST_F(ControllerPak, InitAnswersForWhatThePortCarriesAndLeavesTheRecordOnFailure) {
    struct Case {
        uint64_t info;
        int32_t result;
    };
    // An empty port gives 4, a controller without a pak 1, and a controller with a different
    // accessory 11. In the last case the device half is 3, which gives 4 even though the accessory
    // half matches a pak.
    for (Case c : {Case{0, 4}, Case{1, 1}, Case{1 | (uint64_t{3} << 32), 11}, Case{3 | (uint64_t{2} << 32), 4}}) {
        device_info[2] = c.info;
        // The 0x5A fill makes a write to any byte of the record visible after the refused call.
        guest.write_bytes(pak_record(2), std::string(pfs_record_size, '\x5A'));
        EXPECT_EQ(init(2), c.result) << c.info;
        EXPECT_EQ(guest.read_bytes(pak_record(2), pfs_record_size), std::string(pfs_record_size, '\x5A'));
    }
    EXPECT_FALSE(fs::exists(folder(2)));
}

TEST_F(ControllerPak, InitRefusesChannelsOutsideTheFourPorts) {
    for (int32_t channel : {-1, 4, 0x40000000}) {
        guest.write_bytes(pak_record(0), std::string(pfs_record_size, '\x5A'));
        // The arguments are set by hand because init() derives the record address from the
        // channel. Here the record stays valid and only the channel is out of range.
        guest.set_args({queue, pak_record(0), static_cast<uint32_t>(channel)});
        os_pfs_init(guest.rdram(), &guest.ctx);
        EXPECT_EQ(guest.result(), pfs_invalid) << channel;
        EXPECT_EQ(guest.read_bytes(pak_record(0), pfs_record_size), std::string(pfs_record_size, '\x5A'));
    }
}

TEST_F(ControllerPak, InitCreatesTheFolderAndAnEmptyDirectoryOnce) {
    ASSERT_EQ(init(0), 0);
    fs::path header = folder(0) / "controllerpak_header.bin";
    // 512 bytes are 16 directory entries of 32 bytes, all unused.
    EXPECT_EQ(file_contents(header), std::string(512, '\0'));
    EXPECT_EQ(read_s32(guest.rdram(), pak_record(0) + 0x00), 1);
    EXPECT_EQ(read_u32(guest.rdram(), pak_record(0) + 0x04), queue);
    // Offset 0x08 holds the channel, which the later calls use to find the port.
    EXPECT_EQ(read_s32(guest.rdram(), pak_record(0) + 0x08), 0);
    EXPECT_EQ(read_s32(guest.rdram(), pak_record(0) + 0x50), 16);
    EXPECT_EQ(read_u8(guest.rdram(), pak_record(0) + 0x64), 1);

    std::string changed(512, '\0');
    // Byte 100 lies in entry 3, as 3 * 32 + 4 = 100. The second init must keep this byte and not
    // write a new empty directory.
    changed[100] = 7;
    std::ofstream(header, std::ios::binary) << changed;
    ASSERT_EQ(init(0), 0);
    EXPECT_EQ(file_contents(header), changed);
}

TEST_F(ControllerPak, TwoPortsHaveTheirOwnIdentityAndTheirOwnNotes) {
    ASSERT_EQ(init(0), 0);
    ASSERT_EQ(init(1), 0);
    EXPECT_NE(guest.read_bytes(pak_record(0) + 0x0C, 32), guest.read_bytes(pak_record(1) + 0x0C, 32));
    ASSERT_EQ(allocate(0, 1792), 0);
    EXPECT_EQ(find(0), 0);
    EXPECT_EQ(find(1), pfs_invalid);
    // 0x7B00 is 31488 bytes, or 123 pages of 256, the free space of an empty pak. The note on port
    // 0 must not reduce it.
    EXPECT_EQ(free_bytes(1), 0x7B00);
}

TEST_F(ControllerPak, AllocatedNoteHasItsEntryAndAZeroDataFile) {
    ASSERT_EQ(init(0), 0);
    // Starting from -1 shows that the 0 read below was written by the call.
    write_s32(guest.rdram(), file_no_address, -1);
    ASSERT_EQ(allocate(0, 1792), 0);
    EXPECT_EQ(file_number(), 0);
    ControllerPakFileEntry first = entry(0, 0);
    EXPECT_EQ(first.file_size, 1792u);
    EXPECT_EQ(first.game_code, game);
    EXPECT_EQ(first.company_code, company);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(first.game_name), 16), game_name);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(first.ext_name), 4), ext_name);
    EXPECT_EQ(file_contents(folder(0) / "controllerpak_file_0.bin"), std::string(1792, '\0'));
    // 31488 - 1792 = 29696.
    EXPECT_EQ(free_bytes(0), 29696);

    ASSERT_EQ(file_state(0, 0), 0);
    EXPECT_EQ(read_u32(guest.rdram(), state_address + 0x00), 1792u);
    EXPECT_EQ(read_u32(guest.rdram(), state_address + 0x04), game);
    EXPECT_EQ(read_u16(guest.rdram(), state_address + 0x08), company);
    EXPECT_EQ(guest.read_bytes(state_address + 0x0A, 4), ext_name);
    EXPECT_EQ(guest.read_bytes(state_address + 0x0E, 16), game_name);
}

TEST_F(ControllerPak, OddSizedNoteGetsWholePagesOnDiskButCountsRoundedDown) {
    ASSERT_EQ(init(0), 0);
    ASSERT_EQ(allocate(0, 300), 0);
    // 300 bytes need two pages, so the file has 512 bytes while the entry keeps 300. Free space
    // divides the other way: 300 / 256 rounds down to 1, so only 256 bytes are taken off.
    EXPECT_EQ(fs::file_size(folder(0) / "controllerpak_file_0.bin"), 512u);
    EXPECT_EQ(entry(0, 0).file_size, 300u);
    EXPECT_EQ(free_bytes(0), 0x7B00 - 256);
}

TEST_F(ControllerPak, AllocationStopsAtSixteenEntriesAndAtTheLastPage) {
    ASSERT_EQ(init(0), 0);
    for (int i = 0; i < 16; i++) {
        ASSERT_EQ(allocate(0, 256), 0);
        EXPECT_EQ(file_number(), i);
    }
    // 107 of the 123 pages are still free here, so the refusal comes from the 16 used entries and
    // not from space.
    EXPECT_EQ(allocate(0, 256), pfs_directory_full);

    ASSERT_EQ(init(1), 0);
    ASSERT_EQ(allocate(1, 120 * 256), 0);
    // 120 pages leave 3 of 123. 769 bytes round up to 4 pages and are refused, while 768 fit
    // exactly.
    EXPECT_EQ(allocate(1, 3 * 256 + 1), pfs_pages_full);
    EXPECT_EQ(allocate(1, 3 * 256), 0);
    // Rounding this size up to whole pages would pass the signed 32-bit range, so the check must
    // not wrap to a small number.
    EXPECT_EQ(allocate(1, 0x7FFFFFFF), pfs_pages_full);
}

TEST_F(ControllerPak, AllocationRefusesMissingCodesAndNegativeSizes) {
    ASSERT_EQ(init(0), 0);
    EXPECT_EQ(allocate(0, 256, 0, game), pfs_invalid);
    EXPECT_EQ(allocate(0, 256, company, 0), pfs_invalid);
    EXPECT_EQ(allocate(0, -256), pfs_invalid);
    EXPECT_FALSE(entry(0, 0).in_use());
}

TEST_F(ControllerPak, FailedDataFileCreationLeavesNoEntryBehind) {
    ASSERT_EQ(init(0), 0);
    // A folder with the data file's name makes creating that file fail, after which the directory
    // must show no trace of the note.
    fs::create_directories(folder(0) / "controllerpak_file_0.bin");
    EXPECT_EQ(allocate(0, 1792), pfs_invalid);
    ControllerPakFileEntry first = entry(0, 0);
    EXPECT_FALSE(first.in_use());
    EXPECT_EQ(first.file_size, 0u);
    EXPECT_EQ(find(0), pfs_invalid);
    EXPECT_EQ(free_bytes(0), 0x7B00);
}

TEST_F(ControllerPak, FindAndDeleteMatchEveryByteOfNameAndExtension) {
    ASSERT_EQ(init(0), 0);
    ASSERT_EQ(allocate(0, 1792), 0);
    // The addresses cover the last extension byte and the first and last name bytes. One bit is
    // flipped and then restored, so each round differs from the note in a single byte.
    for (uint32_t address : {ext_name_address + 3, game_name_address, game_name_address + 15}) {
        uint8_t original = read_u8(guest.rdram(), address);
        write_u8(guest.rdram(), address, original ^ 1);
        EXPECT_EQ(find(0), pfs_invalid) << std::hex << address;
        EXPECT_EQ(remove(0), pfs_invalid) << std::hex << address;
        write_u8(guest.rdram(), address, original);
    }
    // Finding the note again shows that the refused deletes removed nothing.
    EXPECT_EQ(find(0), 0);
}

TEST_F(ControllerPak, ReadsAndWritesAreWholeBlocksInsideTheDataFile) {
    ASSERT_EQ(init(0), 0);
    ASSERT_EQ(allocate(0, 1792), 0);
    EXPECT_EQ(read_write(0, 0, 0, 0x100, 96), 0);
    struct Case {
        int32_t offset, count;
    };
    // 100 is not a multiple of 32; 0x118 is 280, which is 8 * 32 + 24; 1760 + 64 = 1824 runs past
    // 1792; and the last case starts at the end of the file.
    for (Case c : {Case{0, 100}, Case{0x118, 32}, Case{1792 - 32, 64}, Case{1792, 32}}) {
        guest.write_bytes(buffer_address, std::string(128, '\x77'));
        EXPECT_EQ(read_write(0, 0, 0, c.offset, c.count), pfs_invalid) << c.offset << " " << c.count;
        // A refused read of this kind still clears the requested count of bytes, and the bytes
        // after them keep their 0x77.
        EXPECT_EQ(guest.read_bytes(buffer_address, c.count), std::string(c.count, '\0'));
        EXPECT_EQ(guest.read_bytes(buffer_address + c.count, 128 - c.count), std::string(128 - c.count, '\x77'));
    }
}

TEST_F(ControllerPak, FlagOtherThanReadOrWriteSucceedsWithoutTouchingTheBuffer) {
    ASSERT_EQ(init(0), 0);
    ASSERT_EQ(allocate(0, 1792), 0);
    // The buffer address is never followed, so even one outside guest memory does no harm.
    EXPECT_EQ(read_write(0, 0, 2, 0, 1792, 0), 0);
    EXPECT_EQ(read_write(0, 0, 0x102, 0, 32, 0), 0);
    EXPECT_EQ(file_contents(folder(0) / "controllerpak_file_0.bin"), std::string(1792, '\0'));
}

TEST_F(ControllerPak, RefusedArgumentsLeaveFilesAndBufferAlone) {
    ASSERT_EQ(init(0), 0);
    ASSERT_EQ(allocate(0, 1792), 0);
    guest.write_bytes(buffer_address, std::string(64, '\x77'));
    struct Case {
        const char* what;
        int32_t file_no, offset, count;
    };
    // Offsets and counts here are multiples of 32, so block alignment cannot be the cause of a
    // refusal. 0x7FFFFFE0 + 64 is 0x80000020, which turns negative in signed 32-bit arithmetic.
    for (Case c : {Case{"negative count", 0, 0, -32}, Case{"negative offset", 0, -32, 32},
                   Case{"offset + count past the signed range", 0, 0x7FFFFFE0, 64},
                   Case{"file number below 0", -1, 0, 32}, Case{"file number above 15", 16, 0, 32}}) {
        EXPECT_EQ(read_write(0, c.file_no, 1, c.offset, c.count), pfs_invalid) << c.what;
    }
    // With a negative count there is no length to clear, so this refused read leaves the buffer as
    // it was.
    EXPECT_EQ(read_write(0, 0, 0, 0, -32), pfs_invalid);
    EXPECT_EQ(guest.read_bytes(buffer_address, 64), std::string(64, '\x77'));
    EXPECT_EQ(file_contents(folder(0) / "controllerpak_file_0.bin"), std::string(1792, '\0'));
    EXPECT_EQ(file_state(0, -1), pfs_invalid);
    EXPECT_EQ(file_state(0, 16), pfs_invalid);
}

TEST_F(ControllerPak, RecordNamingNoPortIsRefusedByEveryCall) {
    ASSERT_EQ(init(0), 0);
    ASSERT_EQ(allocate(0, 1792), 0);
    for (int32_t channel : {-1, 4}) {
        // Calls after init take the port from this field of the guest record, which a game can
        // overwrite, so each of them has to check its range.
        write_s32(guest.rdram(), pak_record(0) + 0x08, channel);
        EXPECT_EQ(allocate(0, 256), pfs_invalid);
        EXPECT_EQ(find(0), pfs_invalid);
        EXPECT_EQ(remove(0), pfs_invalid);
        EXPECT_EQ(read_write(0, 0, 0, 0, 32), pfs_invalid);
        EXPECT_EQ(file_state(0, 0), pfs_invalid);
        guest.set_args({pak_record(0), free_address});
        os_pfs_free_blocks(guest.rdram(), &guest.ctx);
        EXPECT_EQ(guest.result(), pfs_invalid);
    }
    // With the channel restored the note is found, so the refused calls, the delete among them,
    // left it in place.
    write_s32(guest.rdram(), pak_record(0) + 0x08, 0);
    EXPECT_EQ(find(0), 0);
}

TEST_F(ControllerPak, NoteSurvivesReopeningInGuestByteOrder) {
    ASSERT_EQ(init(0), 0);
    ASSERT_EQ(allocate(0, 1792), 0);
    std::string note;
    for (int i = 0; i < 64; i++) {
        // The values run from 1 to 190 without repeating, so bytes swapped within a word would
        // show up in the comparison.
        note.push_back(static_cast<char>(i * 3 + 1));
    }
    guest.write_bytes(buffer_address, note);
    ASSERT_EQ(read_write(0, 0, 1, 0x40, 64), 0);
    // The file holds the bytes in the order the guest sees them, at the same offset as in the
    // call.
    EXPECT_EQ(file_contents(folder(0) / "controllerpak_file_0.bin").substr(0x40, 64), note);

    GuestMachine fresh;
    // Moving to a new machine's memory drops the record, names and buffer, so the note read below
    // has to come from the files. The names are written again because find compares against them.
    guest.memory = fresh.memory;
    guest.write_bytes(game_name_address, game_name);
    guest.write_bytes(ext_name_address, ext_name);
    ASSERT_EQ(init(0), 0);
    ASSERT_EQ(find(0), 0);
    EXPECT_EQ(file_number(), 0);
    ASSERT_EQ(read_write(0, file_number(), 0, 0x40, 64), 0);
    EXPECT_EQ(guest.read_bytes(buffer_address, 64), note);
}

TEST_F(ControllerPak, DeletedNoteLeavesAZeroEntryAndNoDataFile) {
    ASSERT_EQ(init(0), 0);
    ASSERT_EQ(allocate(0, 1792), 0);
    ASSERT_EQ(remove(0), 0);
    // Deleting clears the whole entry, so the directory equals the one a first init creates.
    EXPECT_EQ(file_contents(folder(0) / "controllerpak_header.bin"), std::string(512, '\0'));
    EXPECT_FALSE(fs::exists(folder(0) / "controllerpak_file_0.bin"));
    EXPECT_EQ(remove(0), pfs_invalid);
    EXPECT_EQ(file_state(0, 0), pfs_invalid);
}

TEST_F(ControllerPak, EntryWithoutDataFileIsFoundButNotReadable) {
    ASSERT_EQ(init(0), 0);
    ASSERT_EQ(allocate(0, 1792), 0);
    fs::remove(folder(0) / "controllerpak_file_0.bin");
    // Finding a note needs only its directory entry; reading it and asking for its state also need
    // the data file.
    EXPECT_EQ(find(0), 0);
    EXPECT_EQ(read_write(0, 0, 0, 0, 32), pfs_invalid);
    EXPECT_EQ(file_state(0, 0), pfs_invalid);
}

// Builds a directory file with 32 bytes per entry: size at 0, game code at 4, company code at 8,
// the rest zero. An empty list gives an all-zero directory. At most 16 pairs may be passed, since
// more would write past the end of the string.
std::string directory_of(const std::vector<std::pair<uint32_t, uint32_t>>& sizes_and_codes) {
    std::string bytes(pfs_directory_file_size, '\0');
    for (std::size_t index = 0; index < sizes_and_codes.size(); index++) {
        const auto [size, code] = sizes_and_codes[index];
        // The low byte comes first, so 1792, which is 0x700, is stored as 00 07 00 00.
        for (int i = 0; i < 4; i++) bytes[32 * index + i] = static_cast<char>(size >> (8 * i));
        for (int i = 0; i < 4; i++) bytes[32 * index + 4 + i] = static_cast<char>(code >> (8 * i));
        bytes[32 * index + 8] = 0x59;  // company code
    }
    return bytes;
}

// Free space comes from the entries that can be notes of the pak, summed without overflow and
// kept inside the pak; a directory file of the wrong size is damaged.
TEST_F(ControllerPak, FreeSpaceCountsValidEntriesOnlyAndStaysInsideThePak) {
    struct Case {
        const char* name;
        std::string directory;
        int32_t result;
        int32_t free;  // when the result is 0
    };
    // Sixteen sizes of 31488 add up to 503808, far more than the pak holds, and free space must
    // then stop at 0 and not go negative.
    std::vector<std::pair<uint32_t, uint32_t>> sixteen_full(16, {0x7B00, game});
    // Sizes above 0x7B00 are left out of the sum. If 0xFFFFFFFF were added to 1792 in 32 bits, the
    // total would wrap to 1791 and look like a valid amount.
    const Case cases[] = {
        {"empty", directory_of({}), 0, 0x7B00},
        {"one note of seven pages", directory_of({{1792, game}}), 0, 0x7B00 - 7 * 256},
        {"bytes all 0xFF", std::string(pfs_directory_file_size, '\xFF'), 0, 0x7B00},
        {"an entry larger than the pak", directory_of({{0xFFFFFFFFu, game}, {1792, game}}), 0, 0x7B00 - 7 * 256},
        {"sixteen entries of the whole pak", directory_of(sixteen_full), 0, 0},
        {"seventeen bytes", std::string(17, '\x01'), pfs_invalid, 0},
        {"too long", std::string(600, '\0'), pfs_invalid, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directories(folder(0));
        // The directory is written directly and init is not called, because init refuses a damaged
        // one. The record therefore needs its channel set by hand below.
        std::ofstream(folder(0) / "controllerpak_header.bin", std::ios::binary | std::ios::trunc) << c.directory;
        write_s32(guest.rdram(), pak_record(0) + 0x08, 0);
        // The -1 stays in place when the call fails, which shows that no free count is written
        // along with an error.
        write_s32(guest.rdram(), free_address, -1);
        guest.set_args({pak_record(0), free_address});
        os_pfs_free_blocks(guest.rdram(), &guest.ctx);
        EXPECT_EQ(guest.result(), c.result);
        if (c.result == 0) { EXPECT_EQ(read_s32(guest.rdram(), free_address), c.free); }
        if (c.result != 0) { EXPECT_EQ(read_s32(guest.rdram(), free_address), -1); }
    }
}

TEST_F(ControllerPak, DamagedDirectoryOrAPortFolderThatIsAFileIsReportedByInit) {
    fs::create_directories(folder(0));
    const std::string damaged(17, '\x01');
    std::ofstream(folder(0) / "controllerpak_header.bin", std::ios::binary) << damaged;
    // The saves folder must exist before a plain file can be put where port 1's folder belongs;
    // that file then keeps init from creating the folder.
    fs::create_directories(folder(1).parent_path());
    std::ofstream(folder(1), std::ios::binary) << "a file where the port folder belongs";
    for (int channel : {0, 1}) {
        SCOPED_TRACE(channel);
        guest.write_bytes(pak_record(channel), std::string(pfs_record_size, '\x5A'));
        EXPECT_EQ(init(channel), pfs_invalid);
        EXPECT_EQ(guest.read_bytes(pak_record(channel), pfs_record_size), std::string(pfs_record_size, '\x5A'));
    }
    // The refused init left 0x5A bytes in the record. Without a valid channel the next calls would
    // be refused for the port number and not for the damaged directory.
    write_s32(guest.rdram(), pak_record(0) + 0x08, 0);
    EXPECT_EQ(allocate(0, 256), pfs_invalid);
    EXPECT_EQ(find(0), pfs_invalid);
    // The damaged file keeps its 17 bytes; neither init nor the refused calls replace it with an
    // empty directory.
    EXPECT_EQ(file_contents(folder(0) / "controllerpak_header.bin"), damaged);
    EXPECT_TRUE(fs::is_regular_file(folder(1)));
}

} // namespace
} // namespace vesper::test::controller_pak_test
