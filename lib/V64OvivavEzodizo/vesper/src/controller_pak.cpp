// The Controller Pak served from host files: a directory file of 16 entries and one data file
// per note in each port's folder. Every call opens and closes the files it needs.
#include "vesper/controller_pak.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "platform/file.hpp"
#include "vesper/controller.hpp"
#include "guest_bytes.hpp"
#include "vesper/guest_memory.hpp"
#include "zirera/save.hpp"

namespace vesper {

namespace {

// Keeps a pak's notes in host files, where a note's index in the directory is also its file number
// for the game and part of its data file's name. pfs_init checks the device, makes the directory
// if needed and stores the channel in the guest's OSPfs record; the later calls read the channel
// back from there, so it has to run first. Allocating, finding and deleting go through the
// directory, while reads and writes go by file number straight to the data file. Notes are not
// cached between calls, so a change on disk is seen by the next one.
constexpr uint32_t entry_size = 32;

// The channel stored in an OSPfs record, or -1 when it names no port.
int32_t pfs_channel(uint8_t* rdram, int32_t pfs) {
    // The same offset at which pfs_init stores the channel. The value lies in guest memory, so it
    // is range-checked again before it becomes part of a host path.
    int32_t channel = static_cast<int32_t>(read_u32(rdram, static_cast<uint32_t>(pfs) + 0x08));
    return channel >= 0 && channel < controller_ports ? channel : -1;
}

bool is_file_number(int32_t file_no) {
    return file_no >= 0 && file_no < pfs_max_files;
}

// Writes the low byte first whatever the host's byte order, so 0x1234 with width 2 becomes 34 12.
// The width may be at most 4, as a larger one would shift a 32-bit value too far.
void put_le(uint8_t* bytes, uint32_t value, int width) {
    for (int i = 0; i < width; i++) {
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

uint32_t get_le(const uint8_t* bytes, int width) {
    uint32_t value = 0;
    for (int i = 0; i < width; i++) {
        // Widened before the shift: a plain byte would be promoted to a signed int, and 0x80 or
        // more shifted by 24 does not fit one.
        value |= uint32_t{bytes[i]} << (8 * i);
    }
    return value;
}

// A note is identified by its two codes and both names together. The names are compared over their
// full fixed length, so bytes after a terminator count as well. Callers turn away zero codes
// first, which keeps a cleared entry from matching.
bool same_note(const ControllerPakFileEntry& entry, uint16_t company_code, uint32_t game_code,
               const uint8_t* game_name, const uint8_t* ext_name) {
    return entry.game_code == game_code && entry.company_code == company_code &&
           std::memcmp(entry.ext_name, ext_name, pfs_ext_name_size) == 0 &&
           std::memcmp(entry.game_name, game_name, pfs_game_name_size) == 0;
}

constexpr uint32_t pak_bytes = uint32_t{pfs_page_count} * pfs_page_size;

// The difference matters to callers: a missing directory stands for a pak without notes, so
// pfs_free_blocks reports the whole pak free, while a damaged one makes that call fail. pfs_init
// accepts nothing but good.
enum class Directory { missing, good, damaged };

// The whole directory file in one read. A missing file reads as all zero (every entry free);
// one that is not a regular file of exactly 512 bytes, or cannot be read, is damaged.
Directory read_directory(int32_t channel, uint8_t (&bytes)[pfs_directory_file_size]) {
    // Cleared before the file is tried, so the early returns below leave zeroed entries instead of
    // uninitialised bytes.
    std::memset(bytes, 0, sizeof bytes);
    std::vector<uint8_t> contents;
    std::error_code error;
    if (!platform::read_regular_file(pfs_header_path(channel), contents, error, pfs_directory_file_size)) {
        return platform::is_missing(error) ? Directory::missing : Directory::damaged;
    }
    // The copy below takes the full 512 bytes, so a shorter file has to be turned away first.
    if (contents.size() != pfs_directory_file_size) {
        return Directory::damaged;
    }
    std::memcpy(bytes, contents.data(), sizeof bytes);
    return Directory::good;
}

// Decodes one 32-byte entry: size at 0, game code at 4, company code at 8, extension name at 10,
// game name at 14, padding at 30. Going field by field keeps the file format independent of how
// the compiler lays out the struct. pfs_write_header_entry must use the same offsets.
ControllerPakFileEntry entry_from(const uint8_t* raw) {
    ControllerPakFileEntry entry;
    entry.file_size = get_le(raw + 0, 4);
    entry.game_code = get_le(raw + 4, 4);
    entry.company_code = static_cast<uint16_t>(get_le(raw + 8, 2));
    std::memcpy(entry.ext_name, raw + 10, sizeof(entry.ext_name));
    std::memcpy(entry.game_name, raw + 14, sizeof(entry.game_name));
    std::memcpy(entry.padding, raw + 30, sizeof(entry.padding));
    return entry;
}

// The entries are filled in whatever the state is, and are zero unless it is good. Code that looks
// for a free entry must therefore check the state too.
struct DirectoryEntries {
    Directory state;
    ControllerPakFileEntry entries[pfs_max_files];
};

DirectoryEntries read_entries(int32_t channel) {
    uint8_t bytes[pfs_directory_file_size];
    // The read happens inside this initialiser, so the bytes are filled before the loop decodes
    // them.
    DirectoryEntries directory{read_directory(channel, bytes), {}};
    for (int32_t index = 0; index < pfs_max_files; index++) {
        directory.entries[index] = entry_from(bytes + entry_size * static_cast<uint32_t>(index));
    }
    return directory;
}

// Index of the first entry naming the note, or -1.
int32_t find_note(const DirectoryEntries& directory, uint16_t company_code, uint32_t game_code,
                  const uint8_t* game_name, const uint8_t* ext_name) {
    for (int32_t index = 0; index < pfs_max_files; index++) {
        // A missing or damaged directory needs no test of its own here: its entries are zero and
        // cannot match the non-zero codes that the callers pass.
        if (same_note(directory.entries[index], company_code, game_code, game_name, ext_name)) {
            return index;
        }
    }
    return -1;
}

// The pages the entries in use occupy, in 64 bits and at most the whole pak. An entry larger
// than the pak cannot be a note of it and is not counted.
int64_t used_pages(const DirectoryEntries& directory) {
    int64_t pages = 0;
    for (const ControllerPakFileEntry& entry : directory.entries) {
        if (entry.in_use() && entry.file_size <= pak_bytes) {
            pages += entry.file_size / pfs_page_size;
        }
    }
    // Without the cap, several entries that each claim a large part of the pak could add up to
    // more than it holds, and pfs_free_blocks would turn a negative remainder into a huge unsigned
    // number.
    return std::min<int64_t>(pages, pfs_page_count);
}

bool data_file_size(int32_t channel, int32_t file_no, uint64_t& size) {
    std::error_code error;
    size = std::filesystem::file_size(pfs_file_path(channel, file_no), error);
    // What file_size gives for something that is not a regular file depends on the platform, so
    // the kind is checked as well. On false, the size must not be used.
    return !error && std::filesystem::is_regular_file(pfs_file_path(channel, file_no), error);
}

} // namespace

std::filesystem::path pfs_folder_path(int32_t channel) {
    // Folders count from 1 while channels count from 0: channel 0 uses controllerpak_port1. File
    // numbers are not shifted, so file 3 of channel 1 is
    // controllerpak_port2/controllerpak_file_3.bin.
    return zirera::get_save_folder_path() / ("controllerpak_port" + std::to_string(channel + 1));
}

std::filesystem::path pfs_header_path(int32_t channel) {
    return pfs_folder_path(channel) / "controllerpak_header.bin";
}

std::filesystem::path pfs_file_path(int32_t channel, int32_t file_no) {
    return pfs_folder_path(channel) / ("controllerpak_file_" + std::to_string(file_no) + ".bin");
}

bool pfs_log_enabled() {
    // The environment is read once, at the first call; later changes to it have no effect. Any
    // value turns the log on, even an empty one.
    static const bool enabled = std::getenv("BRELK_PFS_LOG") != nullptr;
    return enabled;
}

bool pfs_create_header(int32_t channel) {
    std::error_code error;
    // A folder that already exists is no error, so repeated pfs_init calls get past this point.
    std::filesystem::create_directories(pfs_folder_path(channel), error);
    if (error) {
        return false;
    }
    // Created new or not at all: an existing directory file (or anything else under its name,
    // a link included) is left as it is.
    const std::vector<uint8_t> zeros(pfs_directory_file_size, 0);
    // True for an existing file says nothing about its contents, which is why pfs_init reads the
    // directory right after this call.
    return platform::write_new_file(pfs_header_path(channel), zeros, error) || error == std::errc::file_exists;
}

// The entry is assigned on failure too: an index out of range or a directory that is not good
// gives a zeroed one along with false.
bool pfs_read_header_entry(int32_t channel, int32_t index, ControllerPakFileEntry& entry) {
    uint8_t bytes[pfs_directory_file_size];
    const Directory state = read_directory(channel, bytes);
    if (index < 0 || index >= pfs_max_files) {
        entry = ControllerPakFileEntry{};
        return false;
    }
    entry = entry_from(bytes + entry_size * static_cast<uint32_t>(index));
    return state == Directory::good;
}

// Overwrites one entry in place. Opening for both reading and writing neither creates nor
// truncates the file, so the other entries survive and a missing directory gives false. The index
// must be 0 to 15: writing at 16 would lengthen the file past 512 bytes, and read_directory would
// then call it damaged.
bool pfs_write_header_entry(int32_t channel, int32_t index, const ControllerPakFileEntry& entry) {
    uint8_t raw[entry_size] = {};
    put_le(raw + 0, entry.file_size, 4);
    put_le(raw + 4, entry.game_code, 4);
    put_le(raw + 8, entry.company_code, 2);
    std::memcpy(raw + 10, entry.ext_name, sizeof(entry.ext_name));
    std::memcpy(raw + 14, entry.game_name, sizeof(entry.game_name));
    // The padding is written as zeros; nothing reads it.
    std::fstream file(pfs_header_path(channel), std::ios::binary | std::ios::in | std::ios::out);
    if (!file.is_open()) {
        return false;
    }
    // Entry 3 starts at byte 96.
    file.seekp(static_cast<std::streamoff>(entry_size) * index);
    file.write(reinterpret_cast<const char*>(raw), entry_size);
    return file.good();
}

bool pfs_create_data_file(int32_t channel, int32_t index, int32_t size) {
    // Rounded up to whole pages, in 64 bits so that a size near the int32_t limit cannot overflow.
    // A size of 0 gives an empty file and a size of 1 a full page. The size must not be negative;
    // pfs_allocate_file checks that.
    int64_t rounded = (int64_t{size} + pfs_page_size - 1) / pfs_page_size * pfs_page_size;
    // A new file, never written through whatever had the name before.
    const std::filesystem::path path = pfs_file_path(channel, index);
    std::error_code error;
    const std::vector<uint8_t> zeros(static_cast<size_t>(rounded), 0);
    return platform::remove_file(path, error) && platform::write_new_file(path, zeros, error);
}

bool pfs_read_file_bytes(int32_t channel, int32_t file_no, int32_t offset, uint8_t* buffer, int32_t count) {
    std::ifstream file(pfs_file_path(channel, file_no), std::ios::binary);
    if (!file.is_open()) {
        return false;
    }
    file.seekg(offset);
    file.read(reinterpret_cast<char*>(buffer), count);
    // A read that ends exactly at the end of the file is good; one that runs past it sets the fail
    // bit and gives false, though part of the buffer may already be filled.
    return file.good();
}

bool pfs_write_file_bytes(int32_t channel, int32_t file_no, int32_t offset, const uint8_t* buffer, int32_t count) {
    // Opened without creating or truncating, so bytes outside the written range stay and a missing
    // data file gives false. A write past the end would make the file grow; pfs_read_write_file
    // rules that out beforehand.
    std::fstream file(pfs_file_path(channel, file_no), std::ios::binary | std::ios::in | std::ios::out);
    if (!file.is_open()) {
        return false;
    }
    file.seekp(offset);
    file.write(reinterpret_cast<const char*>(buffer), count);
    return file.good();
}

int32_t pfs_init(uint8_t* rdram, int32_t queue, int32_t pfs, int32_t channel) {
    int32_t result = pfs_ok;
    // The frontend is asked about valid ports only. The low half of the answer is the device type
    // and the high half the accessory, and the chain below tests them in that order, so a port
    // without a controller is never reported as lacking a pak.
    uint64_t info = channel >= 0 && channel < controller_ports ? get_connected_device_info(channel) : 0;
    if (channel < 0 || channel >= controller_ports) {
        result = pfs_invalid;
    } else if (static_cast<uint32_t>(info) != 1) {
        result = pfs_no_controller;
    } else if ((info >> 32) == 0) {
        result = pfs_no_accessory;
    } else if ((info >> 32) != 2) {
        result = pfs_other_accessory;
    } else if (!pfs_create_header(channel) || read_entries(channel).state != Directory::good) {
        // The directory file cannot be made, or what is there is no directory of a pak.
        result = pfs_invalid;
    } else {
        // The record is filled in only once the checks have passed. After a failed init it still
        // holds whatever it held before, including an older channel.
        uint32_t record = static_cast<uint32_t>(pfs);
        write_u32(rdram, record + 0x00, 1);
        write_u32(rdram, record + 0x04, static_cast<uint32_t>(queue));
        write_u32(rdram, record + 0x08, static_cast<uint32_t>(channel));
        // Each port's pak has its own identity, so that the game can tell two paks apart.
        for (uint32_t i = 0; i < 32; i++) {
            write_u8(rdram, record + 0x0C + i, i == 0 ? static_cast<uint8_t>(channel + 1) : 0);
            write_u8(rdram, record + 0x2C + i, 0);
        }
        write_u32(rdram, record + 0x4C, 0);
        write_u32(rdram, record + 0x50, pfs_max_files);
        write_u32(rdram, record + 0x54, 8);
        write_u32(rdram, record + 0x58, 16);
        write_u32(rdram, record + 0x5C, 24);
        write_u32(rdram, record + 0x60, 5);
        write_u8(rdram, record + 0x64, 1);
        write_u8(rdram, record + 0x65, 0);
    }
    if (pfs_log_enabled()) {
        std::fprintf(stderr, "[pfs] osPfsInit(channel %d) -> %d\n", channel, result);
    }
    return result;
}

// Takes the first free directory entry for a new note. The names are host pointers that must cover
// their full fixed lengths, while file_no is a guest address, written on success alone.
int32_t pfs_allocate_file(uint8_t* rdram, int32_t pfs, uint16_t company_code, uint32_t game_code,
                          const uint8_t* game_name, const uint8_t* ext_name, int32_t size, int32_t file_no) {
    int32_t channel = pfs_channel(rdram, pfs);
    int32_t result = pfs_ok;
    if (channel < 0 || company_code == 0 || game_code == 0 || size < 0) {
        result = pfs_invalid;
    } else {
        const DirectoryEntries directory = read_entries(channel);
        const int64_t pages = used_pages(directory);
        int32_t free_index = -1;
        for (int32_t index = 0; index < pfs_max_files && free_index < 0; index++) {
            if (!directory.entries[index].in_use()) {
                free_index = index;
            }
        }
        // Tested before the free entry is used, because a damaged directory reads as zeros and
        // would look like an empty pak.
        if (directory.state == Directory::damaged) {
            result = pfs_invalid;
        } else if (free_index < 0) {
            result = pfs_directory_full;
        } else if (pages + (int64_t{size} + pfs_page_size - 1) / pfs_page_size > pfs_page_count) {
            // A note that fills the pak exactly is still accepted, and one of size 0 needs no
            // page.
            result = pfs_pages_full;
        } else {
            ControllerPakFileEntry entry{};
            entry.file_size = static_cast<uint32_t>(size);
            entry.game_code = game_code;
            entry.company_code = company_code;
            std::memcpy(entry.ext_name, ext_name, pfs_ext_name_size);
            std::memcpy(entry.game_name, game_name, pfs_game_name_size);
            // The entry goes first and the data file second, so a failure here leaves no data file
            // behind, and a failure of the second step has just this one entry to clear.
            if (!pfs_write_header_entry(channel, free_index, entry)) {
                result = pfs_invalid;
            } else if (!pfs_create_data_file(channel, free_index, size)) {
                // A note without its data file must not stay listed.
                pfs_write_header_entry(channel, free_index, ControllerPakFileEntry{});
                result = pfs_invalid;
            } else {
                write_u32(rdram, static_cast<uint32_t>(file_no), static_cast<uint32_t>(free_index));
            }
        }
    }
    if (pfs_log_enabled()) {
        std::fprintf(stderr, "[pfs] osPfsAllocateFile(channel %d, %d bytes) -> %d\n", channel, size, result);
    }
    return result;
}

// A bad channel, a zero code and an unknown note share the result pfs_invalid, and in those cases
// the guest word at file_no is left alone.
int32_t pfs_find_file(uint8_t* rdram, int32_t pfs, uint16_t company_code, uint32_t game_code,
                      const uint8_t* game_name, const uint8_t* ext_name, int32_t file_no) {
    int32_t channel = pfs_channel(rdram, pfs);
    int32_t result = pfs_invalid;
    if (channel >= 0 && company_code != 0 && game_code != 0) {
        int32_t index = find_note(read_entries(channel), company_code, game_code, game_name, ext_name);
        if (index >= 0) {
            write_u32(rdram, static_cast<uint32_t>(file_no), static_cast<uint32_t>(index));
            result = pfs_ok;
        }
    }
    if (pfs_log_enabled()) {
        std::fprintf(stderr, "[pfs] osPfsFindFile(channel %d) -> %d\n", channel, result);
    }
    return result;
}

int32_t pfs_delete_file(uint8_t* rdram, int32_t pfs, uint16_t company_code, uint32_t game_code,
                        const uint8_t* game_name, const uint8_t* ext_name) {
    int32_t channel = pfs_channel(rdram, pfs);
    int32_t result = pfs_invalid;
    if (channel >= 0 && company_code != 0 && game_code != 0) {
        int32_t index = find_note(read_entries(channel), company_code, game_code, game_name, ext_name);
        // The entry is cleared before the data file is removed. If clearing fails, the data stays
        // untouched; if the removal fails, the entry is already free although the call reports an
        // error. pfs_create_data_file removes what holds the name before it makes a new file.
        if (index >= 0 && pfs_write_header_entry(channel, index, ControllerPakFileEntry{})) {
            // A data file that is already gone is no error; one that cannot be removed is.
            std::error_code error;
            std::filesystem::remove(pfs_file_path(channel, index), error);
            result = error ? pfs_invalid : pfs_ok;
        }
    }
    if (pfs_log_enabled()) {
        std::fprintf(stderr, "[pfs] osPfsDeleteFile(channel %d) -> %d\n", channel, result);
    }
    return result;
}

int32_t pfs_read_write_file(uint8_t* rdram, int32_t pfs, int32_t file_no, uint8_t flag, int32_t offset,
                            int32_t count, uint8_t* buffer) {
    int32_t channel = pfs_channel(rdram, pfs);
    int32_t result = pfs_invalid;
    uint64_t file_size = 0;
    // The order matters: channel and file number are checked before they form a path, and
    // data_file_size sets the size that the last test needs. ORing offset and count tests both for
    // multiples of 32 at once, so offset 64 with count 32 passes and offset 48 fails. The end is
    // summed in 64 bits to avoid overflow. The directory is not consulted; the data file's own
    // size sets the limit.
    if (channel >= 0 && is_file_number(file_no) && offset >= 0 && count >= 0 &&
        data_file_size(channel, file_no, file_size) && ((offset | count) & 0x1F) == 0 &&
        static_cast<uint64_t>(int64_t{offset} + count) <= file_size) {
        bool good = true;
        if (flag == 1) {
            good = pfs_write_file_bytes(channel, file_no, offset, buffer, count);
        } else if (flag == 0) {
            good = pfs_read_file_bytes(channel, file_no, offset, buffer, count);
        }
        result = good ? pfs_ok : pfs_invalid;
    }
    if (pfs_log_enabled()) {
        std::fprintf(stderr, "[pfs] osPfsReadWriteFile(channel %d, file %d, %s, offset %d, %d bytes) -> %d\n",
                     channel, file_no, flag != 0 ? "write" : "read", offset, count, result);
    }
    return result;
}

int32_t pfs_file_state(uint8_t* rdram, int32_t pfs, int32_t file_no, int32_t state) {
    int32_t channel = pfs_channel(rdram, pfs);
    uint64_t file_size = 0;
    // The data file has to exist even though the values reported come from the directory. The
    // range check also guards the array index further down.
    if (channel < 0 || !is_file_number(file_no) || !data_file_size(channel, file_no, file_size)) {
        return pfs_invalid;
    }
    const DirectoryEntries directory = read_entries(channel);
    if (directory.state == Directory::damaged) {
        return pfs_invalid;
    }
    const ControllerPakFileEntry& entry = directory.entries[file_no];
    uint32_t record = static_cast<uint32_t>(state);
    // The guest record uses the same offsets as a directory entry on disk, up to the end of the
    // game name.
    write_u32(rdram, record + 0x00, entry.file_size);
    write_u32(rdram, record + 0x04, entry.game_code);
    write_u16(rdram, record + 0x08, entry.company_code);
    copy_to_guest(rdram, record + 0x0A, entry.ext_name, pfs_ext_name_size);
    copy_to_guest(rdram, record + 0x0E, entry.game_name, pfs_game_name_size);
    return pfs_ok;
}

int32_t pfs_free_blocks(uint8_t* rdram, int32_t pfs, int32_t bytes_free) {
    int32_t channel = pfs_channel(rdram, pfs);
    if (channel < 0) {
        return pfs_invalid;
    }
    const DirectoryEntries directory = read_entries(channel);
    if (directory.state == Directory::damaged) {
        return pfs_invalid;
    }
    // The result is in bytes, not pages, and cannot be negative because used_pages never exceeds
    // the page count.
    const int64_t free_bytes = (int64_t{pfs_page_count} - used_pages(directory)) * pfs_page_size;
    write_u32(rdram, static_cast<uint32_t>(bytes_free), static_cast<uint32_t>(free_bytes));
    return pfs_ok;
}

} // namespace vesper
