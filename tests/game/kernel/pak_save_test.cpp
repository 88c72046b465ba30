// The game's pak note on the Controller Pak emulation over a temporary save folder: start,
// open, create, delete, write and re-read, the checks of a note read back, the serial-bus
// hand-over, and the options copied between an image and the live variables.
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "game_fixture.hpp"
#include "kernel/services.hpp"
#include "vesper/controller_pak.hpp"
#include "vesper/replacements.hpp"
#include "vesper/vesper.hpp"
#include "zirera/runtime_state.hpp"
#include "zirera/save.hpp"

extern "C" {
zirera_func_t func_8000869C, func_800086FC, func_800087EC, func_8000892C, func_80008990, func_80008A30, func_8000955C,
    func_8000ABD4, func_8000B5D8, func_8000B6FC, func_8000B750;
}

namespace brelk::test {
namespace {

using namespace brelk::game;
namespace kernel = brelk::game::kernel;
namespace fs = std::filesystem;

// The low word is the device and the high word what is plugged into it: 1 alone is a controller
// without a pak, and 2 in the high word adds the pak.
constexpr uint64_t controller_with_pak = 1 | (uint64_t{2} << 32);
// The callback is a free function with no fixture to reach, so its answers live here. The
// constructor sets them again for each test, and a test may change them between two calls.
std::array<uint64_t, 4> device_info{};
uint64_t fake_device_info(int port) { return device_info[static_cast<std::size_t>(port)]; }

constexpr uint32_t note_size = 1792;
// The pieces add up to 32 bytes: the signature at 0, four zero bytes at 8 for the checksum, the
// version byte 1 at 0x0C, filler to 0x1B and TAIL at 0x1C. The zeros need an explicit count
// because a plain literal would end at the first one. The filler 0x11 differs from the option
// values in the start test, so an option byte written over it can be seen.
const std::string template_header = std::string("BRELKPAK") + std::string(4, '\0') + std::string(1, '\1') +
                                    std::string(15, '\x11') + "TAIL";
constexpr uint32_t user_table = 0x800CA100, user_size = 76;

std::vector<uint8_t> file_bytes(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
}
void write_file_bytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
// The note's checksum worked out again from the host file: the big-endian words after the
// checksum field, summed with wrap-around.
uint32_t file_checksum(const std::vector<uint8_t>& bytes) {
    // The sum starts at 0x0C, so neither the signature nor the stored checksum is part of it, and
    // the last word is the one at 0x6FC. The vector must hold at least note_size bytes, since its
    // length is not checked here.
    uint32_t sum = 0;
    for (std::size_t i = 0x0C; i + 4 <= note_size; i += 4) {
        sum += (uint32_t{bytes[i]} << 24) | (uint32_t{bytes[i + 1]} << 16) | (uint32_t{bytes[i + 2]} << 8) | bytes[i + 3];
    }
    return sum;
}
uint32_t stored_checksum(const std::vector<uint8_t>& bytes) {
    return (uint32_t{bytes[8]} << 24) | (uint32_t{bytes[9]} << 16) | (uint32_t{bytes[10]} << 8) | bytes[11];
}

class PakSaveTest : public GameTest {
protected:
    PakSaveTest() {
        // The random suffix gives each fixture a folder of its own, so tests running side by side
        // do not write into each other's notes.
        std::random_device random;
        folder_ = fs::temp_directory_path() / ("brelk_pak_save_" + std::to_string(random()));
        fs::create_directories(folder_);
        zirera::set_app_folder_path(folder_);
        zirera::change_save_file({}, "pak_save_test");
        device_info = {controller_with_pak, controller_with_pak, 0, 0};
        vesper::input::set_callbacks({nullptr, nullptr, nullptr, fake_device_info});

        load_game_code();
        // A release is counted when the message goes to the serial queue and is the pak release
        // message; other sends succeed uncounted. Tests use the count to see that the bus was
        // handed back.
        fakes_.fake(kernel::os::send_message, [this](uint8_t*, zirera_context* c) {
            if (arg_u32(c, 0) == kernel::serial_event_queue && arg_u32(c, 1) == kernel::pak_release_message) ++releases_;
            set_result(c, 0u);
        });
        // The receive returns at once, so code that waits for the bus goes on without another
        // thread to wake it.
        fakes_.fake(kernel::os::receive_message, [](uint8_t*, zirera_context* c) { set_result(c, 0u); });
        // The pak calls reach the emulation unless a test makes one fail with a result code.
        const std::pair<uint32_t, zirera_func_t*> pak_calls[] = {
            {kernel::os::pfs_find_file, os_pfs_find_file},       {kernel::os::pfs_allocate_file, os_pfs_allocate_file},
            {kernel::os::pfs_delete_file, os_pfs_delete_file},   {kernel::os::pfs_read_write_file, os_pfs_read_write_file},
            {kernel::os::pfs_file_state, os_pfs_file_state},     {kernel::os::pfs_free_blocks, os_pfs_free_blocks}};
        for (auto [address, real] : pak_calls) {
            fakes_.fake(address, [this, address = address, real = real](uint8_t* r, zirera_context* c) {
                // failing_ is looked up at the time of the call, so a test can change it between
                // calls. A listed call returns its code without reaching the emulation, and the
                // notes on disk stay as they were.
                auto failing = failing_.find(address);
                if (failing == failing_.end()) real(r, c);
                else set_result(c, static_cast<uint32_t>(failing->second));
            });
        }
        fakes_.fake(kernel::front_end::merge_pak_records);
        fakes_.fake(kernel::pak_error_dialog, [this](uint8_t*, zirera_context* c) {
            dialog_ports_.push_back(Regs{c}.s7());
            // With the default -1 the answer is 0 for good, meaning try again. With 2, the first
            // two calls answer 0 and the third answers 1; with 0 the very first call gives up.
            set_result(c, dialog_gives_up_after_ >= 0 && static_cast<int>(dialog_ports_.size()) > dialog_gives_up_after_ ? 1u : 0u);
        });
        plant_game_data(kernel::pak_game_name, {'B', 'R', 'E', 'L', 'K', ' ', '6', '4', 0, 0, 0, 0, 0, 0, 0, 0});
        plant_game_data(kernel::pak_extension_name, {'A', 0, 0, 0});
        plant_game_data(kernel::pak_template_header, std::vector<uint8_t>(template_header.begin(), template_header.end()));
        for (uint32_t p = 0; p < 4; ++p) set_status(p, p < 2, p < 2);
    }
    ~PakSaveTest() override {
        // The callbacks are taken back before the folder goes. The removal uses the error-code
        // form because a destructor must not throw.
        vesper::input::set_callbacks({});
        std::error_code error;
        fs::remove_all(folder_, error);
    }

    // Each port has four status bytes: offset 2 tells whether a pak is in, offset 3 is 0 for a
    // controller that answers and 0x08 for one that does not. This is separate from device_info,
    // so a test can make the two disagree.
    void set_status(uint32_t port, bool answers, bool pak) {
        plant_byte(kernel::pad_status + 4 * port + 2, pak ? 1 : 0);
        plant_byte(kernel::pad_status + 4 * port + 3, answers ? 0 : 0x08);
    }
    // The called function takes its port in s6 and the create flag from its caller's stack, so a
    // guest frame has to be open around the call and stay open until it returns.
    void open(uint32_t port, bool create) {
        GuestFrame frame(rdram(), ctx(), 0x20);
        frame.set_outgoing_arg(1, create ? 1u : 0u);
        Regs{ctx()}.s6() = port;
        func_80008A30(rdram(), ctx());
    }
    uint32_t run(zirera_func_t* f, std::vector<uint32_t> args = {}) {
        for (std::size_t i = 0; i < args.size(); ++i) set_arg(ctx(), static_cast<int>(i), args[i]);
        f(rdram(), ctx());
        return result_u32(ctx());
    }
    int8_t error(uint32_t port) const { return read_s8(rdram(), kernel::pak_error_codes + port); }
    int8_t file_number(uint32_t port) const { return read_s8(rdram(), kernel::pak_file_numbers + port); }
    uint8_t present() const { return read_u8(rdram(), kernel::pak_present_mask); }
    std::vector<uint8_t> image(uint32_t port) const {
        std::vector<uint8_t> out(note_size);
        for (uint32_t i = 0; i < note_size; ++i) out[i] = read_u8(rdram(), kernel::pak_game_files.at(port) + i);
        return out;
    }
    // The path is built from the port's current file number, so the game must have opened the note
    // first. When the number is -1 there is no note to name.
    fs::path note_file(uint32_t port) const { return vesper::pfs_file_path(static_cast<int32_t>(port), file_number(port)); }
    // A note with the game's identity and another size, made straight through the emulation.
    void plant_foreign_size_note(uint32_t port, int32_t size) {
        uint32_t record = kernel::pak_records.at(port);
        // The port's record has to be initialised before the allocation can use it. The ASSERT
        // macros return from this helper alone, so after a failure here the calling test still
        // runs on.
        ASSERT_EQ(vesper::pfs_init(rdram(), 0, static_cast<int32_t>(record), static_cast<int32_t>(port)), 0);
        uint8_t name[16] = {'B', 'R', 'E', 'L', 'K', ' ', '6', '4'}, ext[4] = {'A'};
        ASSERT_EQ(vesper::pfs_allocate_file(rdram(), static_cast<int32_t>(record), kernel::pak_company_code, kernel::pak_game_code,
                                            name, ext, size, static_cast<int32_t>(0x80310000)),
                  0);
    }

    fs::path folder_;
    std::map<uint32_t, int32_t> failing_;
    int releases_ = 0;
    std::vector<uint32_t> dialog_ports_;
    int dialog_gives_up_after_ = -1;  // the dialog resolves until this many calls have been made
};

TEST_F(PakSaveTest, FreshPakGetsASevenPageNoteMatchingTheImage) {
    plant_halfword(0x800EA04C, 1);  // the rink-size option goes out with the note
    run(func_8000B750);
    for (uint32_t p = 0; p < 2; ++p) {
        EXPECT_EQ(error(p), 0) << p;
        ASSERT_GE(file_number(p), 0) << p;
        std::vector<uint8_t> bytes = file_bytes(note_file(p));
        ASSERT_EQ(bytes.size(), note_size);
        EXPECT_EQ(bytes, image(p));
        EXPECT_EQ(stored_checksum(bytes), file_checksum(bytes));
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "BRELKPAK");
        EXPECT_EQ(bytes[0x0C], 1);
        EXPECT_EQ(bytes[0x10], 1);
        // Past the 32-byte header a new note must be all zeros; anything else would be leftovers
        // of the image buffer written out as user entries or records.
        for (uint32_t i = 0x20; i < note_size; ++i) ASSERT_EQ(bytes[i], 0) << i;
    }
    // Each emulated pak has its own identity, so both ports keep theirs.
    EXPECT_EQ(present(), 0x03);
    EXPECT_EQ(read_u8(rdram(), kernel::pak_busy_flag), 0);
    EXPECT_GT(releases_, 0);
    EXPECT_TRUE(fakes_.calls_to(kernel::front_end::merge_pak_records).empty());
    // Opened again, the note is read back, checked and merged.
    open(0, false);
    EXPECT_EQ(error(0), 0);
    auto merges = fakes_.calls_to(kernel::front_end::merge_pak_records);
    ASSERT_EQ(merges.size(), 1u);
    EXPECT_EQ(merges[0].a0, 0u);
}

TEST_F(PakSaveTest, ChecksumChangedOnDiskIsReportedAndNothingIsWritten) {
    run(func_8000B750);
    std::vector<uint8_t> bytes = file_bytes(note_file(0));
    // Flipping one bit at 0x300 changes the sum while the stored checksum stays. The note is then
    // opened with creation allowed, to show that a damaged note is reported as -1 and never
    // replaced.
    bytes[0x300] ^= 0x40;
    write_file_bytes(note_file(0), bytes);
    open(0, true);
    EXPECT_EQ(error(0), -1);
    EXPECT_EQ(file_bytes(note_file(0)), bytes);
    EXPECT_EQ(image(0), bytes);  // the image holds the bad data as read
    // A wrong signature is reported the same way.
    bytes[0x300] ^= 0x40;
    // The flip above has been undone and the signature lies before the summed range, so the
    // checksum matches again and the signature is the one thing wrong.
    bytes[2] = 'X';
    write_file_bytes(note_file(0), bytes);
    open(0, true);
    EXPECT_EQ(error(0), -1);
}

TEST_F(PakSaveTest, NoteOfAnotherSizeOrVersionIsMadeAfresh) {
    plant_foreign_size_note(0, 2048);
    // Creation is not asked for here, yet a note of 2048 bytes with the game's identity is
    // replaced by one of 1792. The flag decides about a missing note, not about one that does not
    // fit.
    open(0, false);
    EXPECT_EQ(error(0), 0);
    ASSERT_GE(file_number(0), 0);
    EXPECT_EQ(file_bytes(note_file(0)).size(), note_size);

    std::vector<uint8_t> bytes = file_bytes(note_file(0));
    // The version byte is part of the summed range and the checksum is not brought up to date:
    // this byte and the one at 0x200 put the sum off by 0x9A000000. That the result is 0 and not
    // -1 shows the version being judged before the checksum. The zero found at 0x200 afterwards
    // shows a new note, not a converted one.
    bytes[0x0C] = 2;
    bytes[0x200] = 0x99;
    write_file_bytes(note_file(0), bytes);
    open(0, false);
    EXPECT_EQ(error(0), 0);
    bytes = file_bytes(note_file(0));
    EXPECT_EQ(bytes[0x0C], 1);
    EXPECT_EQ(bytes[0x200], 0);
}

TEST_F(PakSaveTest, EqualPakIdentitiesDropTheEarlierPort) {
    run(func_8000B750);
    ASSERT_EQ(present(), 0x03);
    EXPECT_EQ(read_u8(rdram(), kernel::pak_port_count), 2);
    // Port 1's pak answers with identity byte 2: plant the same identity for port 0.
    uint32_t identity = kernel::pak_records.at(0) + 0x0C;
    fill_bytes(rdram(), identity, 0, 32);
    plant_byte(identity, 2);
    // Opening port 1 compares its identity with that of the port already present. On a match the
    // port opened last stays, and port 0 loses its present bit, its place in the count and its
    // file number.
    open(1, false);
    EXPECT_EQ(present(), 0x02);
    EXPECT_EQ(read_u8(rdram(), kernel::pak_port_count), 1);
    EXPECT_EQ(file_number(0), -1);
    EXPECT_GE(file_number(1), 0);
}

TEST_F(PakSaveTest, PakCallFailuresGiveTheirCodes) {
    struct Case {
        std::map<uint32_t, int32_t> failing;
        bool create;
        int8_t error;
        bool has_file;
    };
    const uint32_t find = kernel::os::pfs_find_file, allocate = kernel::os::pfs_allocate_file;
    const uint32_t state = kernel::os::pfs_file_state, read_write = kernel::os::pfs_read_write_file;
    // All the cases run on one pak, so their order matters: the first creates the note and the
    // last finds it. A missing note without creation is no error, but leaves no file number. Once
    // the note has been found, a failing state or read call keeps the file number and just sets
    // the error, whereas a failing find or allocation leaves it at -1.
    const Case cases[] = {
        {{{find, 5}}, true, 0, true},  // not found: created (the later cases find this note)
        {{{find, 5}}, false, 0, false},
        {{{find, 4}}, true, 4, false},
        {{{find, 11}}, true, 11, false},
        {{{state, 3}}, true, 3, true},
        {{{read_write, 4}}, true, 4, true},
        {{{find, 5}, {allocate, 8}}, true, 8, false},
        {{{find, 5}, {allocate, 7}}, true, 7, false},
        {{}, true, 0, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        failing_ = c.failing;
        releases_ = 0;
        open(1, c.create);
        EXPECT_EQ(error(1), c.error) << "case " << n;
        EXPECT_EQ(file_number(1) >= 0, c.has_file) << "case " << n;
        // Each outcome must hand the bus back exactly once, so a failing path may neither keep it
        // nor release it twice.
        EXPECT_EQ(releases_, 1) << "case " << n;
        EXPECT_EQ(read_u8(rdram(), kernel::pak_busy_flag), 0);
        ++n;
    }
}

TEST_F(PakSaveTest, PakInitFailureAsksForARescan) {
    device_info[1] = 1;  // a controller without a pak
    open(1, true);
    EXPECT_EQ(error(1), 1);
    EXPECT_EQ(read_u8(rdram(), kernel::controller_rescan_request), 1);
    EXPECT_EQ(read_u8(rdram(), kernel::input_skip_request), 1);
    EXPECT_EQ(releases_, 1);
    device_info[1] = 0;
    open(1, true);
    EXPECT_EQ(error(1), 1);  // whatever the call said: the record was not filled
}

// Delete (port in s0, note number in t0): the note's description names it to the pak call; the
// port's file number is forgotten only when it is that note, and the result is the port's error
// code. The caller holds the bus.
TEST_F(PakSaveTest, DeleteNamesTheNoteByItsDescriptionAndForgetsOnlyItsOwnFileNumber) {
    struct Case {
        uint32_t port, note;
        int8_t file_number;
        int32_t result;
        int8_t file_number_after;
    };
    // The first case deletes the port's own note. The second names note 5 while the port's file
    // number is 7, so 7 stays. The third fails with 5 and still forgets the number, because it is
    // the note that was named and not the result that decides.
    const Case cases[] = {{1, 3, 3, 0, -1}, {2, 5, 7, 8, 7}, {0, 15, 15, 5, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note);
        // Descriptions are 32 bytes apart, so note 5 is at 0x800C62D8. The codes planted below
        // contain the note number, and a row read at the wrong index would show in the arguments.
        const uint32_t state = 0x800C6238 + 32 * c.note;
        plant_word(state + 0x04, 0x41424300 + c.note);
        plant_halfword(state + 0x08, static_cast<uint16_t>(0x3100 + c.note));
        for (uint32_t p = 0; p < 4; ++p) {
            plant_byte(0x800C6228 + p, static_cast<uint8_t>(p == c.port ? c.file_number : 9));
            // Starting from 0x77 makes every result a visible change, 0 included; over a zero
            // byte, a successful delete would leave nothing in the list of written ranges.
            plant_byte(0x800C622C + p, 0x77);
        }
        fakes_.fake_returning(kernel::os::pfs_delete_file, static_cast<uint32_t>(c.result));
        fakes_.clear_calls();
        releases_ = 0;
        Regs{ctx()}.s0() = c.port;
        Regs{ctx()}.t0() = c.note;
        // The snapshot comes after all the planting, so whatever differs later was written by the
        // call. The expected ranges are then listed in address order, file number before error
        // code.
        const GuestSnapshot before = snapshot();
        EXPECT_EQ(static_cast<int32_t>(run(func_80008990)), c.result);
        std::vector<ByteRange> written;
        if (c.file_number_after != c.file_number) written.push_back({0x800C6228 + c.port, 1});
        written.push_back({0x800C622C + c.port, 1});
        EXPECT_EQ(written_since(before), written);
        EXPECT_EQ(file_number(c.port), c.file_number_after);
        EXPECT_EQ(error(c.port), c.result);
        const auto deletes = fakes_.calls_to(kernel::os::pfs_delete_file);
        // The order is pak record, company code, game code, name, extension, with the fifth read
        // from the stack. Records are 104 bytes apart, so port 2's is at 0x800C6158.
        ASSERT_EQ(deletes.size(), 1u);
        EXPECT_EQ((std::vector<uint32_t>{deletes[0].a0, deletes[0].a1, deletes[0].a2, deletes[0].a3, deletes[0].arg(4)}),
                  (std::vector<uint32_t>{0x800C6088 + 104 * c.port, 0x3100 + c.note, 0x41424300 + c.note, state + 0x0E, state + 0x0A}));
        EXPECT_EQ(releases_, 0);
        EXPECT_TRUE(fakes_.calls_to(kernel::os::receive_message).empty());
    }
}

TEST_F(PakSaveTest, WriteRetriesThroughTheDialogUntilGivenUp) {
    run(func_8000B750);
    plant_byte(kernel::pak_slot_modified, 1);
    plant_byte(kernel::pak_game_files.at(0) + 0x150, 0xAB);
    EXPECT_EQ(run(func_8000ABD4, {0}), 1u);
    EXPECT_EQ(read_u8(rdram(), kernel::pak_slot_modified), 0);
    std::vector<uint8_t> bytes = file_bytes(note_file(0));
    EXPECT_EQ(bytes, image(0));
    EXPECT_EQ(bytes[0x150], 0xAB);
    EXPECT_EQ(stored_checksum(bytes), file_checksum(bytes));

    failing_ = {{kernel::os::pfs_read_write_file, 3}};
    fakes_.clear_calls();
    // Each failed write is followed by one dialog. Two answers of 0 lead to two more attempts and
    // the third ends the call, so three writes stand against three dialogs and the result is 0
    // with the last error kept.
    dialog_gives_up_after_ = 2;
    EXPECT_EQ(run(func_8000ABD4, {0}), 0u);
    EXPECT_EQ(dialog_ports_, (std::vector<uint32_t>{0, 0, 0}));
    EXPECT_EQ(fakes_.calls_to(kernel::os::pfs_read_write_file).size(), 3u);
    EXPECT_EQ(error(0), 3);
    EXPECT_EQ(run(func_8000ABD4, {static_cast<uint32_t>(-1)}), 0u);
}

TEST_F(PakSaveTest, ReReadUsersTakesTheFirstBytesOfTheirEntries) {
    run(func_8000B750);
    uint32_t entry = kernel::pak_game_files.at(1) + 0x100 + 256 * 2;
    std::vector<uint8_t> bytes = file_bytes(note_file(1));
    // The bytes count up from 1, so each of the first 96 differs from the zero in the fresh image
    // and from its neighbours. The file's checksum is left stale, and the re-read takes the bytes
    // without complaint.
    for (uint32_t i = 0; i < 256; ++i) bytes[0x300 + i] = static_cast<uint8_t>(i + 1);
    write_file_bytes(note_file(1), bytes);
    // The user's slot says which port to read and the word at +0x18 where the entry lies in that
    // port's image. Byte 96 stays 0 although the file holds 97 there, which fixes the length at
    // 96.
    plant_byte(user_table + user_size * 2 + 0x08, 1);
    plant_word(user_table + user_size * 2 + 0x18, entry);
    run(func_8000955C);
    for (uint32_t i = 0; i < 96; ++i) ASSERT_EQ(read_u8(rdram(), entry + i), i + 1) << i;
    EXPECT_EQ(read_u8(rdram(), entry + 96), 0);
    EXPECT_TRUE(dialog_ports_.empty());

    failing_ = {{kernel::os::pfs_read_write_file, 4}};
    dialog_gives_up_after_ = 0;
    run(func_8000955C);
    EXPECT_EQ(dialog_ports_, (std::vector<uint32_t>{1}));
    EXPECT_EQ(error(1), 4);
}

TEST_F(PakSaveTest, StartMarksPortsForTheManager) {
    plant_halfword(kernel::pad_held_buttons + 2, 0x1000);  // START held on port 1
    set_status(2, true, false);                            // port 2 answers without a pak
    plant_halfword(kernel::pad_held_buttons + 6, 0x1000);  // START on port 3, which does not answer
    // The status bytes still show a pak on port 1, so start goes as far as opening it and fails
    // there. Port 1 ends up in both the manager and the failed mask; ports 2 and 3 are never
    // opened and enter neither.
    device_info[1] = 1;                                    // port 1's pak fails to open
    run(func_8000B750);
    EXPECT_EQ(present(), 0x01);
    EXPECT_EQ(read_u8(rdram(), kernel::pak_port_count), 1);
    EXPECT_EQ(read_u8(rdram(), kernel::pak_manager_ports), 0x02);
    EXPECT_EQ(read_u8(rdram(), kernel::pak_failed_ports), 0x02);
    EXPECT_EQ(read_s8(rdram(), kernel::pak_error_port), -1);
    EXPECT_EQ(read_s16(rdram(), kernel::pak_release_message), 7);
    for (uint32_t p = 2; p < 4; ++p) EXPECT_EQ(file_number(p), -1);
}

TEST_F(PakSaveTest, StartTakesTheOptionsOfTheFirstPak) {
    run(func_8000B750);
    plant_halfword(0x800EA04A, 2);
    plant_halfword(0x800EA054, 3);
    ASSERT_EQ(run(func_8000ABD4, {0}), 1u);
    // Start again reads the options back from the note written above, then swaps 0x800EA044
    // with 0x800EA04A and takes the table word of row 0x800EA04A (swapped), column 0x800EA054.
    plant_halfword(0x800EA04A, 0);
    plant_halfword(0x800EA044, 9);
    // Row 9 and column 3 lie at 0x800A6FD0 + 144 + 12. The row is the 9 that stood in 0x800EA044
    // before the swap and the column the 3 read back from the note, so a lookup made before the
    // swap would miss this word.
    plant_game_value<uint32_t>(0x800A6FD0 + 16 * 9 + 4 * 3, 0xCAFE);
    run(func_8000B750);
    EXPECT_EQ(read_u16(rdram(), 0x800EA044), 2);
    EXPECT_EQ(read_u16(rdram(), 0x800EA04A), 9);
    EXPECT_EQ(read_u32(rdram(), 0x800EA058), 0xCAFEu);
}

TEST_F(PakSaveTest, OptionBytesRoundTrip) {
    const uint32_t image = kernel::pak_game_files.at(2);
    struct Option {
        uint32_t address;
        int16_t value;
    };
    // Each of these halfwords is kept as one signed byte: -5 goes out as 0xFB and must come back
    // sign-extended. 127 and -128 are the ends of what fits.
    const Option options[] = {{0x800B84E8, -5}, {0x800B84EA, 7},  {0x800EA04A, 1},   {0x800EA04C, 1}, {0x800EA04E, 100},
                              {0x800EA050, -1}, {0x800EA054, 3},  {0x800EA05E, 127}, {0x800EA060, -128},
                              {0x800EA064, 2},  {0x800EA066, 4},  {0x800EA068, 5},   {0x800EA05C, 6}};
    for (const Option& o : options) plant_halfword(o.address, static_cast<uint16_t>(o.value));
    plant_byte(0x800EA062, 0x0A);
    plant_byte(0x800EA063, 0x05);
    plant_halfword(0x800A39C0, 0x03);
    plant_halfword(0x800A39BC, 0x0F);
    plant_halfword(kernel::options_modified, 1);
    run(func_800086FC, {image});
    EXPECT_EQ(read_u8(rdram(), image + 0x0D), 0xFB);
    // Two values share a byte, the first in the high four bits: 0x0A and 0x05 give 0xA5, and below
    // 0x03 and 0x0F give 0x3F. Either value would spill into the other if it needed more than four
    // bits.
    EXPECT_EQ(read_u8(rdram(), image + 0x16), 0xA5);
    EXPECT_EQ(read_u8(rdram(), image + 0x1A), 0x3F);
    EXPECT_EQ(read_u16(rdram(), kernel::options_modified), 0);
    // The live halfwords are overwritten with a value that fits no signed byte, so the expected
    // ones can only come from the image. The modified flag is set again because both directions
    // have to clear it.
    for (const Option& o : options) plant_halfword(o.address, 0x5555);
    plant_byte(0x800EA062, 0);
    plant_halfword(0x800A39C0, 0);
    plant_halfword(kernel::options_modified, 1);
    run(func_8000B5D8, {image});
    for (const Option& o : options) EXPECT_EQ(read_s16(rdram(), o.address), o.value) << std::hex << o.address;
    EXPECT_EQ(read_u8(rdram(), 0x800EA062), 0x0A);
    EXPECT_EQ(read_u8(rdram(), 0x800EA063), 0x05);
    EXPECT_EQ(read_u16(rdram(), 0x800A39C0), 0x03);
    EXPECT_EQ(read_u16(rdram(), 0x800A39BC), 0x0F);
    EXPECT_EQ(read_u16(rdram(), kernel::options_modified), 0);
}

TEST_F(PakSaveTest, ChecksumAndPortQueries) {
    fill_bytes(rdram(), kernel::pak_game_files.at(3), 0, note_size);
    // The checksum field alone is filled and the sum is still 0, so the field does not count
    // itself. Then the first and last summed words give 0xFFFFFFFF + 2, which wraps to 1.
    plant_word(kernel::pak_game_files.at(3) + 0x08, 0x12345678);
    EXPECT_EQ(run(func_8000869C, {3}), 0u);
    plant_word(kernel::pak_game_files.at(3) + 0x6FC, 0xFFFFFFFF);
    plant_word(kernel::pak_game_files.at(3) + 0x0C, 2);
    EXPECT_EQ(run(func_8000869C, {3}), 1u);
    plant_byte(kernel::pak_present_mask, 0x0A);
    struct Case {
        int32_t n, port;
    };
    // The argument counts present ports from one. With bits 1 and 3 set, the first is port 1 and
    // the second port 3; a third does not exist and 0 names none, so both give -1.
    for (Case c : {Case{1, 1}, Case{2, 3}, Case{3, -1}, Case{0, -1}}) EXPECT_EQ(static_cast<int32_t>(run(func_8000B6FC, {static_cast<uint32_t>(c.n)})), c.port) << c.n;
}

TEST_F(PakSaveTest, BusIsWaitedForOnlyWhileTheControllerThreadReads) {
    for (uint8_t reading : {uint8_t{0}, uint8_t{1}}) {
        fakes_.clear_calls();
        plant_byte(kernel::controller_read_active, reading);
        run(func_8000892C);
        EXPECT_EQ(read_u8(rdram(), kernel::pak_busy_flag), 1);
        auto waits = fakes_.calls_to(kernel::os::receive_message);
        // The flag doubles as the expected number of waits: none while it is 0, one when it is 1.
        // The 1 in a2 makes that receive a blocking one.
        ASSERT_EQ(waits.size(), reading);
        if (reading) {
            EXPECT_EQ(waits[0].a0, kernel::pak_wait_queue);
            EXPECT_EQ(waits[0].a2, 1u);
        }
    }
}

} // namespace
} // namespace brelk::test
